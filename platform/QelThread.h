// The toolkit's thread class on POSIX threads.
//
// A thread object is created suspended and runs Execute once Start is called
// (the most-derived constructor or the creator calls it, so Execute never
// runs on a half-built object). With FreeOnTerminate the object deletes itself
// when Execute returns; otherwise WaitFor joins it and the destructor waits.
// The seven priorities map to nice values of the thread (tpIdle runs under
// SCHED_IDLE); a raise the system refuses is ignored. An exception that
// escapes Execute ends the run and goes to HandleThreadException
// (QelAppHooks.h) on the thread, before the object is freed or WaitFor
// returns.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <functional>

#include "platform/QelObject.h"

namespace qel {

// The processors this process may run on (at least 1).
unsigned ProcessorCount();

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
 public:
  QEL_CLASS_NAME(TThread)
  TThread();
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { FTerminated.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return FTerminated.load(std::memory_order_relaxed); }
  TThreadPriority Priority() const { return FPriority.load(); }
  void SetPriority(TThreadPriority Value);
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  // Waits for Execute to return (threads that do not free themselves only).
  void WaitFor();
  bool Finished() const { return FFinished.load(); }

  // Gives up the rest of the calling thread's time slice.
  static void Yield();
  // Runs Method on the main thread and waits for it (through the
  // application's hook; inline when there is none).
  static void Synchronize(const std::function<void()>& Method);

 protected:
  virtual void Execute() = 0;

 private:
  static void* Trampoline(void* Self);
  void ApplyPriority();

  pthread_t FHandle{};
  bool FStarted = false;
  bool FJoined = false;
  bool FFreeOnTerminate = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<TThreadPriority> FPriority{tpNormal};
  std::atomic<pid_t> FTid{0};
};

}  // namespace qel
