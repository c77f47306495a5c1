#include "platform/QelPlatformTimer.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace qel {

namespace {

std::uint64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}

class TDefaultTimer;

struct TDefaultTimers {
  std::vector<TDefaultTimer*> Started;
  std::function<std::uint64_t()> Clock;
  std::uint64_t Now() const { return Clock ? Clock() : MonotonicMs(); }
};

// Only the main thread uses timers; the count lets ProcessMessages on any
// thread return at once while none is started.
TDefaultTimers& Timers() {
  static TDefaultTimers t;
  return t;
}
std::atomic<int> gStarted{0};

std::mutex gFactoryLock;
TPlatformTimerFactory gFactory;

class TDefaultTimer final : public TPlatformTimer {
 public:
  explicit TDefaultTimer(TPlatformTimerTick Tick) : FTick(std::move(Tick)) {}
  ~TDefaultTimer() override { Stop(); }

  bool Start(std::uint32_t PeriodMs) override {
    if (PeriodMs == 0) return false;
    Stop();
    FPeriod = PeriodMs;
    FDue = Timers().Now() + PeriodMs;
    Timers().Started.push_back(this);
    gStarted.fetch_add(1);
    return true;
  }

  void Stop() override {
    auto& list = Timers().Started;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    gStarted.fetch_sub(1);
  }

  bool Active() const override {
    const auto& list = Timers().Started;
    return std::find(list.begin(), list.end(), this) != list.end();
  }

  // Ticks when due; the next deadline is set first, so a tick handler that
  // processes messages does not see this timer due again.
  void CheckDue(std::uint64_t Now) {
    if (Now < FDue) return;
    FDue += FPeriod;
    if (FDue <= Now) FDue = Now + FPeriod;
    FTick();
  }

 private:
  TPlatformTimerTick FTick;
  std::uint32_t FPeriod = 0;
  std::uint64_t FDue = 0;
};

}  // namespace

void InstallPlatformTimerFactory(TPlatformTimerFactory Factory) {
  std::lock_guard<std::mutex> g(gFactoryLock);
  gFactory = std::move(Factory);
}

std::unique_ptr<TPlatformTimer> CreatePlatformTimer(TPlatformTimerTick Tick) {
  TPlatformTimerFactory factory;
  {
    std::lock_guard<std::mutex> g(gFactoryLock);
    factory = gFactory;
  }
  if (factory) return factory(std::move(Tick));
  return std::make_unique<TDefaultTimer>(std::move(Tick));
}

void DispatchDefaultTimers() {
  if (gStarted.load(std::memory_order_relaxed) == 0) return;
  // A tick may start or stop timers: walk a snapshot and skip any that has
  // stopped meanwhile.
  const std::vector<TDefaultTimer*> snapshot = Timers().Started;
  const std::uint64_t now = Timers().Now();
  for (TDefaultTimer* t : snapshot) {
    const auto& list = Timers().Started;
    if (std::find(list.begin(), list.end(), t) != list.end()) t->CheckDue(now);
  }
}

int ActiveDefaultTimers() { return gStarted.load(); }

void SetDefaultTimerClock(std::function<std::uint64_t()> NowMs) { Timers().Clock = std::move(NowMs); }

}  // namespace qel
