// TQelTimerPool: any number of logical timers on one platform timer. The
// platform timer ticks every MinInterval milliseconds; a timer of interval
// n x MinInterval fires on every n-th tick (ticks counted from 1 when the
// pool starts), calling its own callback or the pool's OnTimer. A timer may
// be limited to a number of firings (CallCount), after which it disables
// itself and its CallCount reads 0, so that enabling it again has no effect
// until a new CallCount is set.
//
// Everything runs on the main thread: ticks arrive from the platform timer
// (QelPlatformTimer.h) through message processing. A tick that arrives
// while another is processed (a callback that processes messages) is
// dropped; while the update flag is set (during RemoveTimer) ticks are
// skipped; an exception from a callback goes to the application's
// exception handler and the pool keeps ticking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/QelExceptions.h"
#include "component/QelSearchBase.h"

namespace qel {

class TPlatformTimer;
class TQelTimerPool;

using TQelTimerInterval = std::uint16_t;
// A timer's own callback: its data word and the pool.
using TQelTimerProc = void (*)(std::uintptr_t Data, TQelTimerPool* Pool);
using TQelTimerPoolEvent = std::function<void(TObject* Sender, std::uint16_t Ident, std::uint32_t Count)>;

class EQelTimerError : public Exception {
  using Exception::Exception;
};
// The platform refused a timer.
class EOutOfResources : public EQelTimerError {
  using EQelTimerError::EQelTimerError;
};

class TQelTimerItem : public TObject {
 public:
  QEL_CLASS_NAME(TQelTimerItem)
  // Fails with "<class>: Invalid Owner or List" without both.
  TQelTimerItem(TQelTimerPool* aOwner, std::uint16_t Ident, std::vector<TQelTimerItem*>* List);
  ~TQelTimerItem() override;  // leaves its list

  std::uint16_t Ident() const { return FIdent; }
  TQelTimerInterval Interval() const { return FInterval; }
  // Ignored when equal or not a multiple of MinInterval; 0 is MinInterval.
  void SetInterval(TQelTimerInterval Value);
  std::int32_t CallCount() const { return FCallCount; }
  // Below -1 is -1 (unlimited); 0 also disables.
  void SetCallCount(std::int32_t Value);
  bool Enabled() const { return FEnabled; }
  // Ignored when equal, or when enabling with CallCount 0.
  void SetEnabled(bool Value);
  std::uint32_t Divisor() const { return FDivisor; }
  std::uint32_t FireCount() const { return FCount; }
  void SetCallback(TQelTimerProc Proc, std::uintptr_t Data) {
    FOnTimer = Proc;
    FData = Data;
  }

  // One firing.
  void Timer();

 private:
  TQelTimerPool* FOwner;
  std::vector<TQelTimerItem*>* FList;
  std::uint16_t FIdent;
  TQelTimerInterval FInterval = 0;
  std::uint32_t FDivisor = 1;
  std::int32_t FCallCount = -1;
  std::uint32_t FCount = 0;
  bool FEnabled = true;
  TQelTimerProc FOnTimer = nullptr;
  std::uintptr_t FData = 0;
};

class TQelTimerPool : public TQelCustomComponent {
 public:
  QEL_CLASS_NAME(TQelTimerPool)
  explicit TQelTimerPool(TComponent* AOwner = nullptr);
  // The same with the given minimum interval.
  static TQelTimerPool* CreateRunTime(TComponent* aOwner, TQelTimerInterval MinInterval);
  ~TQelTimerPool() override;

  TQelTimerInterval MinInterval() const { return FMinInterval; }
  // Takes effect only while the pool is being loaded (between BeginLoading
  // and EndLoading); at run time it does nothing.
  void SetMinInterval(TQelTimerInterval Value);
  void BeginLoading() { FLoading = true; }
  void EndLoading() { FLoading = false; }
  TQelTimerPoolEvent OnTimer;

  const TPropList& PublishedProperties() const override;

  int Count() const { return int(FItems.size()); }
  int ActiveTimers() const;
  // nullptr when no timer has that identifier.
  TQelTimerItem* GetTimer(std::uint16_t Ident) const;
  TQelTimerItem* Timers(std::uint16_t Ident) const { return GetTimer(Ident); }

  // Index of the new timer. A used identifier fails (EQelTimerError), an
  // interval below MinInterval or not a multiple of it fails with
  // "Interval not compatible with MinInterval property!", a refused
  // platform timer with "Not enough timers available" (EOutOfResources).
  int AddTimer(std::uint16_t Ident, TQelTimerInterval wInterval, TQelTimerProc CallProc, std::uintptr_t Data);
  int AddTimerExt(std::uint16_t Ident, TQelTimerInterval wInterval, TQelTimerProc CallProc, std::uintptr_t Data,
                  bool bEnabled, std::int32_t iCallCount);
  void RemoveTimer(std::uint16_t Ident);
  void ClearTimers();
  int IndexOf(std::uint16_t Ident) const;
  bool HasTimerProc() const { return static_cast<bool>(OnTimer); }

  // State, for callers and tests.
  bool Active() const { return FActive; }
  bool Busy() const { return FBusy; }
  bool Updating() const { return FUpdating; }
  std::uint32_t TickCounter() const { return FTickCounter; }
  bool PlatformTimerActive() const;

  // One platform timer tick (what the hidden window's timer message does).
  void Tick();

 private:
  friend class TQelTimerItem;
  void Activate(bool Start);

  TQelTimerInterval FMinInterval = 1000;
  std::vector<TQelTimerItem*> FItems;
  std::uint32_t FTickCounter = 0;
  bool FActive = false;
  bool FBusy = false;
  bool FUpdating = false;
  bool FLoading = false;
  std::unique_ptr<TPlatformTimer> FPlatformTimer;  // the hidden window, made on first use
};

}  // namespace qel
