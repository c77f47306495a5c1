/*
 * Implements the queue. Every change happens under FLock, and condition variables are notified
 * after the lock is dropped. Push, Finished, SubHeld and UnholdFd each decide under the lock
 * whether a sleeper now has work, and wake only then. Helpers loop in TakeForHelper and the
 * releasing thread in TakeForReleaser; Abandon, Drop and Quit end or prune the walk.
 */
#include "search/QelWalkQueue.h"

#include <chrono>
#include <thread>

namespace qel {

// Caller holds FLock. Taken stays set after the unit is done, so Drop and TakeForReleaser can tell
// a unit that someone has had.
TQelWalkUnit* TQelWalkQueue::Take(TQelWalkUnit* Unit) {
  FUnits.erase(Unit);
  Unit->Queued = false;
  Unit->Taken = true;
  return Unit;
}

void TQelWalkQueue::Push(TQelWalkUnit& Unit) {
  bool wakeHelper, wakeReleaser;
  {
    std::lock_guard<std::mutex> g(FLock);
    // After Abandon, a pushed unit is neither queued nor taken.
    if (FAbandoned) return;
    FUnits.insert(&Unit);
    Unit.Queued = true;
    // Only the awaited unit wakes the releaser. No helper is woken for it, since TakeForHelper
    // skips that unit anyway.
    wakeReleaser = FReleaserSleeps && &Unit == FAwaited;
    wakeHelper = !wakeReleaser && FSleeping > 0 && !OverBound();
  }
  if (wakeHelper) FWork.notify_one();
  if (wakeReleaser) FReleaser.notify_one();
}

void TQelWalkQueue::TakeAtOnce(TQelWalkUnit& Unit) {
  std::lock_guard<std::mutex> g(FLock);
  // The unit is never queued; Taken alone marks it as under way for Drop and TakeForReleaser.
  Unit.Taken = true;
}

TQelWalkUnit* TQelWalkQueue::TakeForHelper() {
  std::unique_lock<std::mutex> lk(FLock);
  for (;;) {
    if (FQuit || FAbandoned) return nullptr;
    // The first unit but the one the releasing thread is about to take.
    TQelWalkUnit* u = nullptr;
    if (!OverBound()) {
      auto it = FUnits.begin();
      // The awaited unit is skipped only when it is first. With queue {A, B} and A awaited, the
      // helper gets B.
      if (it != FUnits.end() && *it == FAwaited) ++it;
      if (it != FUnits.end()) u = *it;
    }
    if (u) {
      ++FBusy;
      return Take(u);
    }
    // FSleeping tells Push, SubHeld and UnholdFd whether a notify is needed.
    ++FSleeping;
    FWork.wait(lk);
    --FSleeping;
  }
}

TQelWalkUnit* TQelWalkQueue::TakeForReleaser(TQelWalkUnit& Awaited, int PollMs) {
  std::unique_lock<std::mutex> lk(FLock);
  for (;;) {
    if (Awaited.Done.load(std::memory_order_acquire)) {
      FAwaited = nullptr;
      return nullptr;
    }
    // Set on every pass so Push knows to wake this thread when the unit is queued.
    FAwaited = &Awaited;
    if (Awaited.Queued) return Take(&Awaited);
    FReleaserSleeps = true;
    // A wake only means the loop checks again. A timeout while another thread has the unit returns
    // null, so the caller can release what that thread has published so far.
    const bool woken = FReleaser.wait_for(lk, std::chrono::milliseconds(PollMs)) == std::cv_status::no_timeout;
    FReleaserSleeps = false;
    if (!woken && Awaited.Taken) return nullptr;
  }
}

void TQelWalkQueue::Finished(TQelWalkUnit& Unit, bool ByHelper) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(FLock);
    // Stored under the lock with release order, so an acquire load of Done sees the unit's
    // results.
    Unit.Done.store(true, std::memory_order_release);
    if (ByHelper) --FBusy;
    // Also wakes Abandon, which sleeps on FReleaser until the last busy helper finishes.
    wake = FReleaserSleeps && (&Unit == FAwaited || (FAbandoned && FBusy == 0));
  }
  if (wake) FReleaser.notify_one();
}

void TQelWalkQueue::AddHeld(std::size_t Bytes) {
  std::lock_guard<std::mutex> g(FLock);
  FHeld += Bytes;
}

void TQelWalkQueue::SubHeld(std::size_t Bytes) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(FLock);
    const bool was = OverBound();
    FHeld -= Bytes;
    // Wakes only on the crossing from over to under the bound; all helpers, since several may now
    // take units.
    wake = was && !OverBound() && !FUnits.empty() && FSleeping > 0;
  }
  if (wake) FWork.notify_all();
}

bool TQelWalkQueue::TryHoldFd(bool Releaser) {
  std::lock_guard<std::mutex> g(FLock);
  // The releaser may go FReleaserFds past the limit. With FMaxFds 8 and FReleaserFds 2, a helper
  // is refused at 8 held, the releaser at 10.
  if (FFds >= FMaxFds + (Releaser ? FReleaserFds : 0)) return false;
  ++FFds;
  return true;
}

void TQelWalkQueue::UnholdFd() {
  bool wake;
  {
    std::lock_guard<std::mutex> g(FLock);
    const bool was = OverBound();
    --FFds;
    wake = was && !OverBound() && !FUnits.empty() && FSleeping > 0;
  }
  if (wake) FWork.notify_one();
}

void TQelWalkQueue::Abandon() {
  std::unique_lock<std::mutex> lk(FLock);
  FAbandoned = true;
  for (TQelWalkUnit* u : FUnits) u->Queued = false;
  FUnits.clear();
  FAwaited = nullptr;
  FWork.notify_all();
  // Each busy helper calls Finished; the one that brings FBusy to zero wakes this wait.
  while (FBusy > 0) {
    FReleaserSleeps = true;
    FReleaser.wait(lk);
    FReleaserSleeps = false;
  }
}

void TQelWalkQueue::Drop(const TQelWalkTask& Dir) {
  const auto inside = [&Dir](const TQelWalkTask* t) {
    // A unit belongs to the subtree when Dir is among its task's ancestors, itself included.
    for (; t; t = t->Parent)
      if (t == &Dir) return true;
    return false;
  };
  // Units under way may make more units of the subtree: drop what is
  // queued until nothing is queued or under way there. Rare (a directory
  // that turns out not to be walked after all), so it polls.
  std::unique_lock<std::mutex> lk(FLock);
  for (;;) {
    for (auto it = FUnits.begin(); it != FUnits.end();) {
      if (inside((*it)->Dir)) {
        (*it)->Queued = false;
        it = FUnits.erase(it);
      } else {
        ++it;
      }
    }
    bool busy = false;
    std::vector<const TQelWalkTask*> stack{&Dir};
    while (!stack.empty() && !busy) {
      const TQelWalkTask* t = stack.back();
      stack.pop_back();
      const auto underWay = [](const TQelWalkUnit& u) { return u.Taken && !u.Done.load(std::memory_order_acquire); };
      // A directory's chunks and subdirectories are made by its opening.
      busy = underWay(t->Open);
      // An opening not yet done has made no chunks or children, so nothing below it needs
      // checking.
      if (busy || !t->Open.Done.load(std::memory_order_acquire)) continue;
      for (std::uint32_t c = 0; c < t->ChunkCount(); ++c) busy = busy || underWay(t->Chunk(c).Unit);
      for (const auto& c : t->Children) stack.push_back(c.get());
    }
    if (!busy) return;
    lk.unlock();
    // Sleeps with the lock released so the units under way can finish and call Finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lk.lock();
  }
}

void TQelWalkQueue::Quit() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FQuit = true;
  }
  // Wakes every helper; each sees FQuit and returns null.
  FWork.notify_all();
}

}  // namespace qel
