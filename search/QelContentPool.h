// Content tests on a small pool of threads. Each thread owns its own test
// object (its reading buffers and prepared matcher), made on the creating
// thread by the caller's factory, so a wrapper of the content test plugs in
// per thread as it does for a walk on one thread. Jobs are started in the
// order they are given; the caller keeps a job, its name and its directory
// descriptor alive until the job is done.
//
// A test asks, between its chunks, the stop check the factory handed it: it
// waits there while the walk is paused (asking the control's PausedNow) and
// stops once the walk is cancelled or the pool abandons its jobs. A thread
// asks the same check before it starts a job, so a paused or cancelled walk
// starts no file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "search/QelContentTest.h"
#include "search/QelWalkControl.h"

namespace qel {

class TQelContentPool {
 public:
  using TMakeTest = std::function<std::unique_ptr<TQelContentTest>(std::function<bool()> StopCheck)>;

  struct TJob {
    int DirFd = -1;
    const char* Name = nullptr;
    TQelFoundHits* Hits = nullptr;  // when set, the test reports the hits into it
    TQelContentResult Result;
    std::atomic<bool> Done{false};  // Result is set once this is
  };

  // Threads: at least 1. Control must outlive the pool; its Cancelled and
  // PausedNow are asked on the pool's threads.
  TQelContentPool(unsigned Threads, const TMakeTest& Make, TQelWalkControl& Control);
  ~TQelContentPool();
  TQelContentPool(const TQelContentPool&) = delete;
  TQelContentPool& operator=(const TQelContentPool&) = delete;

  unsigned Threads() const { return unsigned(FTests.size()); }
  TQelContentTest& Test(unsigned Thread) { return *FTests[Thread]; }

  // Queues Job. Sleeping threads are woken once a batch is queued, by Kick,
  // or by a wait for a job.
  void Submit(TJob& Job);
  // Wakes the threads for whatever is queued (the walk moves on to another
  // directory, or is about to wait).
  void Kick();
  // Waits until Job is done, at most Ms milliseconds; true when it is.
  bool WaitDone(const TJob& Job, int Ms);
  // Every job given so far is done on return: those not started are marked
  // cancelled, those running stop at their next chunk.
  void Abandon();

 private:
  void Run(unsigned Thread);
  bool StopCheck();

  TQelWalkControl& FControl;
  std::vector<std::unique_ptr<TQelContentTest>> FTests;
  std::vector<std::thread> FThreads;
  std::mutex FLock;
  std::condition_variable FWork;   // a job was queued, or the pool ends
  std::condition_variable FDone;   // a job is done
  std::deque<TJob*> FQueue;        // under FLock
  unsigned FRunning = 0;           // under FLock
  bool FQuit = false;              // under FLock
  const TJob* FAwaited = nullptr;  // under FLock: the job WaitDone waits for
  bool FAwaitIdle = false;         // under FLock: Abandon waits for the running jobs
  std::atomic<bool> FAbandon{false};
};

}  // namespace qel
