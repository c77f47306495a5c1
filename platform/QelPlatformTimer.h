// The platform timer: one periodic tick delivered on the main thread, the
// stand-in for a timer message sent to a hidden window. A front end installs
// a factory that makes timers on its own event loop (the windows use
// QTimer); without one, timers are deadlines on the monotonic clock that
// ProcessMessages checks, so the timer pool runs, and is tested, without a
// front end.
//
// Missed periods are not queued: a check after several periods late ticks
// once, as timer messages are coalesced. A timer is used on the thread that
// created it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace qel {

class TPlatformTimer {
 public:
  virtual ~TPlatformTimer() = default;
  // (Re)starts with the given period in milliseconds; false when the
  // platform refuses a timer.
  virtual bool Start(std::uint32_t PeriodMs) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

using TPlatformTimerTick = std::function<void()>;
using TPlatformTimerFactory = std::function<std::unique_ptr<TPlatformTimer>(TPlatformTimerTick Tick)>;

// Installs the front end's factory (empty: back to the default timers).
void InstallPlatformTimerFactory(TPlatformTimerFactory Factory);
std::unique_ptr<TPlatformTimer> CreatePlatformTimer(TPlatformTimerTick Tick);

// The default timers: ticks every started timer whose period has passed
// since its last tick. ProcessMessages calls it when no front end processes
// messages.
void DispatchDefaultTimers();
// Number of started default timers.
int ActiveDefaultTimers();
// Replaces the monotonic clock of the default timers (milliseconds); empty
// restores it. For tests.
void SetDefaultTimerClock(std::function<std::uint64_t()> NowMs);

}  // namespace qel
