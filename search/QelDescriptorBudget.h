// How many descriptors a parallel walk may hold, so that a low open-file
// limit slows the walk and never loses a file. Read from the limit and the
// descriptors already open when the walk starts, less a reserve for the rest
// of the program (a front end that reads a found file, a window's preview).
//
// Each thread needs at most three at a time: a directory it lists or goes
// down to (two while it goes down from one to the next) and a file it reads.
// Those are never waited for: the thread count is cut to what the limit
// allows. What is left may be held by directories for their users to come
// (the subdirectories still to open from them, their files still to test);
// once it is spent a directory closes its descriptor and a later user opens
// it again from an ancestor.
#pragma once

#include <atomic>

namespace qel {

class TQelDescriptorBudget {
 public:
  // Threads: the threads wanted (at least 1).
  explicit TQelDescriptorBudget(unsigned Threads);

  // The threads the limit allows, 1 to Threads.
  unsigned Threads() const { return FThreads; }
  // Takes one descriptor to hold; false when none is left.
  bool TryHold();
  void Unhold() { FHeld.fetch_sub(1, std::memory_order_relaxed); }
  int MaxHeld() const { return FMaxHeld; }

  // Descriptors per thread, and kept for the rest of the program.
  static constexpr int kPerThread = 3;
  static constexpr int kReserve = 8;

 private:
  unsigned FThreads = 1;
  int FMaxHeld = 0;
  std::atomic<int> FHeld{0};
};

}  // namespace qel
