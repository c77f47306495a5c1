/*
 * Keeps a list of timer items and drives them all from one platform timer, which is made on first
 * use. Activate starts that timer at MinInterval milliseconds when some item is enabled. Each Tick
 * walks the items by index and fires those whose divisor divides the tick counter. Items erase
 * themselves from the pool's list in their destructor, so RemoveTimer, ClearTimers and a failed
 * AddTimer take an item out just by deleting it. FBusy makes Tick drop a tick while another is
 * being processed, and FUpdating makes it skip the items while a timer is being removed.
 */
#include "services/QelTimerPool.h"

#include <algorithm>

#include "platform/QelAppHooks.h"
#include "platform/QelPlatformTimer.h"
#include "component/QelPublished.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

constexpr const char16_t* SIntervalNotCompatible = u"Interval not compatible with MinInterval property!";
constexpr const char16_t* SNoTimers = u"Not enough timers available";

}  // namespace

// --- item ---

TQelTimerItem::TQelTimerItem(TQelTimerPool* aOwner, std::uint16_t Ident, std::vector<TQelTimerItem*>* List)
    : FOwner(aOwner), FList(List), FIdent(Ident) {
  // Both are required because the destructor and SetInterval use FList and FOwner without checking
  // them.
  if (!aOwner || !List) throw EQelTimerError(ClassName() + u": Invalid Owner or List");
}

// Erasing itself is the only way an item leaves FItems, and the loop in ClearTimers ends only
// because each delete shrinks the list.
TQelTimerItem::~TQelTimerItem() {
  auto it = std::find(FList->begin(), FList->end(), this);
  if (it != FList->end()) FList->erase(it);
}

// Divisor is the number of pool ticks per firing. With MinInterval 250, a value of 1000 gives
// divisor 4, so the item fires on ticks 4, 8, 12 and so on. A value of 600 is not a multiple of
// 250 and leaves the interval unchanged.
void TQelTimerItem::SetInterval(TQelTimerInterval Value) {
  const TQelTimerInterval min = FOwner->MinInterval();
  if (Value == 0) Value = min;
  if (Value == FInterval || min == 0 || Value % min != 0) return;
  FInterval = Value;
  FDivisor = Value / min;
  FCount = 0;
}

// -1 means unlimited firings. A count of 0 disables the item, and SetEnabled keeps it disabled
// until another count is set.
void TQelTimerItem::SetCallCount(std::int32_t Value) {
  if (Value < -1) Value = -1;
  if (Value == FCallCount) return;
  FCallCount = Value;
  if (Value == 0) FEnabled = false;
}

void TQelTimerItem::SetEnabled(bool Value) {
  if (Value == FEnabled || (Value && FCallCount == 0)) return;
  FEnabled = Value;
  FCount = 0;
}

void TQelTimerItem::Timer() {
  if (!FEnabled) return;
  ++FCount;  // wraps to 0 past 2^32 - 1
  // With CallCount 3 after enabling, the third firing matches here, disables the item and sets
  // CallCount to 0. That third firing still calls its callback below.
  if (FCallCount >= 0 && FCount == std::uint32_t(FCallCount)) {
    // Spent: enabling again takes a new CallCount.
    FEnabled = false;
    FCallCount = 0;
  }
  // The item's own procedure takes precedence. The pool's OnTimer is called only when the item has
  // none, and it receives the identifier and the firing count.
  if (FOnTimer) {
    FOnTimer(FData, FOwner);
  } else if (FOwner->OnTimer) {
    FOwner->OnTimer(FOwner, FIdent, FCount);
  }
}

// --- pool ---

TQelTimerPool::TQelTimerPool(TComponent* AOwner) : TQelCustomComponent(AOwner) {}

// Sets the field directly, because SetMinInterval would ignore the value outside loading.
TQelTimerPool* TQelTimerPool::CreateRunTime(TComponent* aOwner, TQelTimerInterval MinInterval) {
  auto* pool = new TQelTimerPool(aOwner);
  pool->FMinInterval = MinInterval;
  return pool;
}

TQelTimerPool::~TQelTimerPool() {
  ClearTimers();
  FPlatformTimer.reset();
}

const TPropList& TQelTimerPool::PublishedProperties() const {
  using C = TQelTimerPool;
  static const TPropList props =
      InheritProps(TQelCustomComponent::PublishedProperties(),
                   {MakeProp<C, TQelTimerInterval>("MinInterval", TPropKind::Integer, "TQelTimerInterval", 1000LL,
                                                   &C::MinInterval, &C::SetMinInterval),
                    EventProp("OnTimer", "TQelTimerPoolEvent")});
  return props;
}

void TQelTimerPool::SetMinInterval(TQelTimerInterval Value) {
  if (FLoading) FMinInterval = Value;
}

int TQelTimerPool::ActiveTimers() const {
  return int(std::count_if(FItems.begin(), FItems.end(), [](const TQelTimerItem* t) { return t->Enabled(); }));
}

int TQelTimerPool::IndexOf(std::uint16_t Ident) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Ident() == Ident) return int(i);
  return -1;
}

TQelTimerItem* TQelTimerPool::GetTimer(std::uint16_t Ident) const {
  const int i = IndexOf(Ident);
  return i < 0 ? nullptr : FItems[std::size_t(i)];
}

bool TQelTimerPool::PlatformTimerActive() const { return FPlatformTimer && FPlatformTimer->Active(); }

int TQelTimerPool::AddTimer(std::uint16_t Ident, TQelTimerInterval wInterval, TQelTimerProc CallProc,
                            std::uintptr_t Data) {
  if (IndexOf(Ident) >= 0)
    throw EQelTimerError(u"A timer with the identifier " + FromUtf8(std::to_string(Ident)) + u" already exists");
  // MinInterval 0 is refused before the remainder test, so that test never divides by zero.
  if (FMinInterval == 0 || wInterval < FMinInterval || wInterval % FMinInterval != 0)
    throw EQelTimerError(SIntervalNotCompatible);
  auto* item = new TQelTimerItem(this, Ident, &FItems);
  item->SetInterval(1000);
  item->SetInterval(wInterval);
  item->SetCallback(CallProc, Data);
  // The item is listed before Activate so that ActiveTimers counts it. New items start enabled
  // with CallCount -1.
  FItems.push_back(item);
  try {
    Activate(true);
  } catch (...) {
    delete item;
    throw;
  }
  return int(FItems.size()) - 1;
}

int TQelTimerPool::AddTimerExt(std::uint16_t Ident, TQelTimerInterval wInterval, TQelTimerProc CallProc,
                               std::uintptr_t Data, bool bEnabled, std::int32_t iCallCount) {
  const int index = AddTimer(Ident, wInterval, CallProc, Data);
  TQelTimerItem* item = FItems[std::size_t(index)];
  // CallCount is set before Enabled: SetCallCount(0) disables the item, and SetEnabled then
  // ignores enabling while the count is 0.
  item->SetCallCount(iCallCount);
  item->SetEnabled(bEnabled);
  return index;
}

void TQelTimerPool::RemoveTimer(std::uint16_t Ident) {
  FUpdating = true;
  if (TQelTimerItem* item = GetTimer(Ident)) {
    item->SetEnabled(false);
    item->SetCallback(nullptr, 0);
    delete item;
    // Only removing the last item stops the platform timer.
    if (FItems.empty()) Activate(false);
  }
  FUpdating = false;
}

void TQelTimerPool::ClearTimers() {
  Activate(false);
  while (!FItems.empty()) delete FItems.back();
}

void TQelTimerPool::Activate(bool Start) {
  // Cleared first, so a stop, a start with nothing enabled and a refused start all leave Active
  // false.
  FActive = false;
  // Stopping a timer never made needs none (a pool freed after the front
  // end's event loop is gone must not make one).
  if (!FPlatformTimer && !Start) return;
  if (!FPlatformTimer) FPlatformTimer = CreatePlatformTimer([this] { Tick(); });
  // Stopping before any restart gives a fresh period with the tick counter back at 1.
  FPlatformTimer->Stop();
  if (!Start || ActiveTimers() == 0) return;
  if (!FPlatformTimer->Start(FMinInterval)) throw EOutOfResources(SNoTimers);
  FTickCounter = 1;
  FActive = true;
}

void TQelTimerPool::Tick() {
  // A callback that processes messages can deliver another tick, and this returns early for it.
  if (FBusy) return;
  FBusy = true;
  if (!FUpdating) {
    try {
      // By index: a callback may add or remove timers.
      for (std::size_t i = 0; i < FItems.size(); ++i) {
        TQelTimerItem* item = FItems[i];
        // An item with divisor 1, whose interval equals MinInterval, fires on every tick.
        if (item->Enabled() && FTickCounter % item->Divisor() == 0) item->Timer();
      }
    } catch (const std::exception& e) {
      // Still busy: a message box shown by the handler drops the ticks
      // that arrive meanwhile instead of stacking up more boxes.
      try {
        HandleApplicationException(this, e);
      } catch (...) {
        // A handler that fails must not stop the pool for good.
      }
    }
    // Counted even when a callback threw, so the other items keep their schedule.
    ++FTickCounter;  // wraps to 0
  }
  FBusy = false;
}

}  // namespace qel
