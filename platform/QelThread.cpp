#include "platform/QelThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/QelAppHooks.h"
#include "platform/QelExceptions.h"

namespace qel {

namespace {

constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
// Generous, for handlers and expression code run on the worker; the walk
// itself is a loop and needs no stack per directory level.
constexpr std::size_t kStackSize = 64u << 20;

}  // namespace

unsigned ProcessorCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

TThread::TThread() = default;

TThread::~TThread() {
  if (FStarted && !FJoined && !FFreeOnTerminate) {
    Terminate();
    WaitFor();
  }
}

void TThread::Start() {
  if (FStarted) return;
  FStarted = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  if (FFreeOnTerminate) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int err = pthread_create(&FHandle, &attr, &TThread::Trampoline, this);
  pthread_attr_destroy(&attr);
  if (err) {
    FStarted = false;
    RaiseLastOSError(err);
  }
}

void* TThread::Trampoline(void* Self) {
  auto* t = static_cast<TThread*>(Self);
  t->FTid.store(pid_t(::syscall(SYS_gettid)));
  t->ApplyPriority();
  // An exception ends the thread's run; nobody waits for it here, so it goes
  // to the application's handling. A failing handler has nowhere to go.
  try {
    try {
      t->Execute();
    } catch (const std::exception& e) {
      HandleThreadException(t, e);
    } catch (...) {
      HandleThreadException(t, Exception(u"Unknown exception"));
    }
  } catch (...) {}
  const bool freeIt = t->FFreeOnTerminate;
  t->FFinished.store(true);
  if (freeIt) delete t;
  return nullptr;
}

void TThread::SetPriority(TThreadPriority Value) {
  if (FPriority.exchange(Value) != Value) ApplyPriority();
}

void TThread::ApplyPriority() {
  const pid_t tid = FTid.load();
  if (!tid) return;  // applied when the thread starts
  const TThreadPriority p = FPriority.load();
  struct sched_param sp {};
  if (p == tpIdle) {
    ::sched_setscheduler(tid, SCHED_IDLE, &sp);
  } else {
    ::sched_setscheduler(tid, SCHED_OTHER, &sp);
    ::setpriority(PRIO_PROCESS, id_t(tid), kNice[p]);
  }
}

void TThread::WaitFor() {
  if (!FStarted || FJoined || FFreeOnTerminate) return;
  pthread_join(FHandle, nullptr);
  FJoined = true;
}

void TThread::Yield() { ::sched_yield(); }

void TThread::Synchronize(const std::function<void()>& Method) { RunOnMainThread(Method); }

}  // namespace qel
