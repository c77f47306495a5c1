// How many descriptors a parallel walk may hold, so that a low open-file
// limit slows the walk and never loses a file. Read from the limit and the
// descriptors already open when the walk starts, less a reserve for the rest
// of the program (a front end that reads a found file, a window's preview).
//
// Each thread needs at most three at a time: a directory it lists or goes
// down to (two while it goes down from one to the next) and a file it reads.
// Those are never waited for: the thread count is cut to what the limit
// allows, leaving some to hold. What is left may be held by directories for
// their users to come (the subdirectories still to open from them, their
// files still to test). The walk queue counts them (TQelWalkQueue::TryHoldFd):
// while all are held the other threads take no new work, so they never run
// further ahead of the sink than the held descriptors reach; a directory
// that cannot hold its descriptor all the same (the releasing thread's own
// work) closes it and a later user opens it again from an ancestor.
#pragma once

namespace qel {

class TQelDescriptorBudget {
 public:
  // Threads: the threads wanted (at least 1).
  explicit TQelDescriptorBudget(unsigned Threads);

  // The threads the limit allows, 1 to Threads.
  unsigned Threads() const { return FThreads; }
  // Descriptors directories may hold; the releasing thread may hold
  // kReleaserHeld more (the directories it opens itself, about to be heard).
  int MaxHeld() const { return FMaxHeld; }

  // Descriptors per thread, kept for the rest of the program, left to hold
  // before a thread is added (fewer only when one thread leaves fewer), and
  // the releasing thread's own.
  static constexpr int kPerThread = 3;
  static constexpr int kReserve = 8;
  static constexpr int kLeastHeld = 16;
  static constexpr int kReleaserHeld = 8;

 private:
  unsigned FThreads = 1;
  int FMaxHeld = 0;
};

}  // namespace qel
