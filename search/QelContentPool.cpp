#include "search/QelContentPool.h"

#include <cerrno>
#include <chrono>
#include <new>

namespace qel {

namespace {

constexpr int kPausePollMs = 5;
// Jobs queued before a sleeping thread is woken: a small file costs a few
// microseconds, about what waking a thread costs, so a thread woken per
// file spends as much on waking as on the file.
constexpr std::size_t kBatch = 16;

}  // namespace

TQelContentPool::TQelContentPool(unsigned Threads, const TMakeTest& Make, TQelWalkControl& Control)
    : FControl(Control) {
  if (Threads == 0) Threads = 1;
  for (unsigned i = 0; i < Threads; ++i) FTests.push_back(Make([this] { return StopCheck(); }));
  try {
    for (unsigned i = 0; i < Threads; ++i) FThreads.emplace_back([this, i] { Run(i); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQuit = true;
    }
    FWork.notify_all();
    for (std::thread& t : FThreads) t.join();
    throw;
  }
}

TQelContentPool::~TQelContentPool() {
  Abandon();
  {
    std::lock_guard<std::mutex> g(FLock);
    FQuit = true;
  }
  FWork.notify_all();
  for (std::thread& t : FThreads) t.join();
}

// Waits by polling: a thread blocked on the pause lock could not be
// abandoned by a walking thread that holds it (a search on the main thread).
bool TQelContentPool::StopCheck() {
  for (;;) {
    if (FAbandon.load(std::memory_order_relaxed)) return true;
    if (!FControl.PausedNow()) return FControl.Cancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
  }
}

void TQelContentPool::Submit(TJob& Job) {
  std::size_t queued;
  {
    std::lock_guard<std::mutex> g(FLock);
    FQueue.push_back(&Job);
    queued = FQueue.size();
  }
  if (queued >= kBatch) FWork.notify_one();
}

void TQelContentPool::Kick() {
  bool any;
  {
    std::lock_guard<std::mutex> g(FLock);
    any = !FQueue.empty();
  }
  if (any) FWork.notify_all();
}

bool TQelContentPool::WaitDone(const TJob& Job, int Ms) {
  if (Job.Done.load(std::memory_order_acquire)) return true;
  Kick();
  std::unique_lock<std::mutex> lk(FLock);
  FAwaited = &Job;
  const bool done =
      FDone.wait_for(lk, std::chrono::milliseconds(Ms), [&Job] { return Job.Done.load(std::memory_order_acquire); });
  FAwaited = nullptr;
  return done;
}

void TQelContentPool::Abandon() {
  std::unique_lock<std::mutex> lk(FLock);
  FAbandon.store(true, std::memory_order_relaxed);
  for (TJob* job : FQueue) {
    job->Result = {TQelContentVerdict::Cancelled};
    job->Done.store(true, std::memory_order_release);
  }
  FQueue.clear();
  FAwaitIdle = true;
  FDone.wait(lk, [this] { return FRunning == 0; });
  FAwaitIdle = false;
  FAbandon.store(false, std::memory_order_relaxed);
}

void TQelContentPool::Run(unsigned Thread) {
  TQelContentTest& test = *FTests[Thread];
  std::unique_lock<std::mutex> lk(FLock);
  for (;;) {
    FWork.wait(lk, [this] { return FQuit || !FQueue.empty(); });
    if (FQueue.empty()) return;  // quitting
    TJob* job = FQueue.front();
    FQueue.pop_front();
    ++FRunning;
    lk.unlock();
    // A paused walk starts no file; a cancelled one tests no more.
    TQelContentResult result{TQelContentVerdict::Cancelled};
    try {
      if (!StopCheck())
        result = job->Hits ? test.TestWithHits(job->DirFd, job->Name, *job->Hits) : test.Test(job->DirFd, job->Name);
    } catch (const std::bad_alloc&) {
      result = {TQelContentVerdict::Error, ENOMEM};
    } catch (...) {
      result = {TQelContentVerdict::Error, EIO};
    }
    lk.lock();
    job->Result = result;
    job->Done.store(true, std::memory_order_release);
    --FRunning;
    // Only the job waited for wakes the walk: not every file's end.
    if (job == FAwaited || (FAwaitIdle && FRunning == 0)) FDone.notify_all();
  }
}

}  // namespace qel
