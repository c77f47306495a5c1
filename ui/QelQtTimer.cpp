/*
 * Adapts QTimer to the platform timer interface: each timeout calls the stored tick, with precise
 * timing.
 */
#include "ui/QelQtTimer.h"

#include <QTimer>

namespace qel {

namespace {

class TQtPlatformTimer final : public TPlatformTimer {
 public:
  explicit TQtPlatformTimer(TPlatformTimerTick Tick) {
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [Tick = std::move(Tick)] { Tick(); });
  }
  bool Start(std::uint32_t PeriodMs) override {
    // A zero period returns false and leaves the timer as it was; otherwise the result tells
    // whether QTimer became active.
    if (PeriodMs == 0) return false;
    FTimer.start(int(PeriodMs));
    return FTimer.isActive();
  }
  void Stop() override { FTimer.stop(); }
  bool Active() const override { return FTimer.isActive(); }

 private:
  QTimer FTimer;
};

}  // namespace

std::unique_ptr<TPlatformTimer> CreateQtPlatformTimer(TPlatformTimerTick Tick) {
  return std::make_unique<TQtPlatformTimer>(std::move(Tick));
}

}  // namespace qel
