// The units of a parallel walk waiting for a thread, handed out in the
// walk's order (the first one first), and the bound on the work done ahead
// of the sink.
//
// Two kinds of takers. Helpers take the first unit but the one the
// releasing thread is about to take; while the listings held ahead of the
// sink are over the bound, or every descriptor directories may hold is
// held, they take none: a file that takes long holds back a bounded amount
// of finished work, and the work ahead never outruns the descriptors that
// serve it (a directory that cannot hold its descriptor is opened again
// from an ancestor, which costs the more the deeper the tree). The releasing thread waits for one unit
// at a time, and takes that unit itself when nobody has: it never sits in
// a file that is not the next thing the sink hears of.
//
// A thread sleeps on a condition variable and is woken only when there is
// something for it: units queued while helpers sleep, the unit the releaser
// waits for done, the held work back under its bound. One lock guards the
// queue; it is taken once per unit, never per file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

#include "search/QelWalkTask.h"

namespace qel {

class TQelWalkQueue {
 public:
  // Bound: bytes of listings held ahead of the sink before helpers wait;
  // MaxFds: descriptors directories may hold (0: helpers do not wait for
  // them), and ReleaserFds more for the releasing thread.
  TQelWalkQueue(std::size_t Bound, int MaxFds, int ReleaserFds)
      : FBound(Bound), FMaxFds(MaxFds), FReleaserFds(ReleaserFds) {}

  void Push(TQelWalkUnit& Unit);
  // Unit is taken by the thread that makes it (a directory's first chunk,
  // run by the thread that opened the directory).
  void TakeAtOnce(TQelWalkUnit& Unit);
  // A helper's next unit; null once the walk ends (Quit).
  TQelWalkUnit* TakeForHelper();
  // Awaited, when nobody has taken it yet; else null once it is done, or
  // after PollMs (what the thread that has it publishes can go to the sink).
  TQelWalkUnit* TakeForReleaser(TQelWalkUnit& Awaited, int PollMs);
  // Unit's work is done; a helper is free again.
  void Finished(TQelWalkUnit& Unit, bool ByHelper);

  void AddHeld(std::size_t Bytes);
  void SubHeld(std::size_t Bytes);
  // Takes one descriptor to hold; false when all are held. A helper takes
  // a unit only while each busy helper can still hold one more, so the
  // directories opened ahead of the sink keep theirs.
  bool TryHoldFd(bool Releaser);
  void UnholdFd();

  // Drops every queued unit (they will not be done), refuses new ones and
  // waits until no helper is busy; the helpers leave.
  void Abandon();
  // Queued units of Dir's subtree are dropped; waits until the subtree's
  // units under way are done.
  void Drop(const TQelWalkTask& Dir);
  // The helpers leave.
  void Quit();

 private:
  struct Before {
    bool operator()(const TQelWalkUnit* A, const TQelWalkUnit* B) const { return WalkOrderBefore(*A, *B); }
  };
  TQelWalkUnit* Take(TQelWalkUnit* Unit);
  bool OverBound() const { return FHeld > FBound || (FMaxFds > 0 && FFds + int(FBusy) >= FMaxFds); }

  const std::size_t FBound;
  const int FMaxFds, FReleaserFds;
  int FFds = 0;
  std::mutex FLock;
  std::condition_variable FWork;      // helpers: units to take, or the end
  std::condition_variable FReleaser;  // the releasing thread
  std::set<TQelWalkUnit*, Before> FUnits;
  std::size_t FHeld = 0;
  unsigned FSleeping = 0;            // helpers waiting on FWork
  unsigned FBusy = 0;                // helpers with a unit
  TQelWalkUnit* FAwaited = nullptr;  // what the releasing thread waits for
  bool FReleaserSleeps = false;
  bool FAbandoned = false;
  bool FQuit = false;
};

}  // namespace qel
