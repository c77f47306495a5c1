// The thread class: created suspended, priorities applied to the running
// thread, the terminate flag, waiting, and self-release.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/QelAppHooks.h"
#include "platform/QelExceptions.h"
#include "platform/QelThread.h"
#include "platform/QelUnicode.h"

using namespace qel;
using namespace std::chrono_literals;

namespace {

// A thread whose Execute marks that it ran and then calls the given body; the destructor sets the
// optional flag so that a self-release can be seen, and Nice at 99 and Policy at -1 show a value
// that was never measured.
class Probe : public TThread {
 public:
  explicit Probe(std::function<void(Probe&)> body, std::atomic<bool>* destroyed = nullptr)
      : FBody(std::move(body)), FDestroyed(destroyed) {}
  ~Probe() override {
    if (FDestroyed) FDestroyed->store(true);
  }
  using TThread::Terminated;
  std::atomic<int> Nice{99}, Policy{-1};
  std::atomic<bool> Ran{false};
  // Measures the calling thread: getpriority with its kernel thread id reads that thread's nice
  // value, and sched_getscheduler(0) reads its policy.
  void Measure() {
    Nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    Policy = sched_getscheduler(0);
  }

 protected:
  void Execute() override {
    Ran = true;
    FBody(*this);
  }

 private:
  std::function<void(Probe&)> FBody;
  std::atomic<bool>* FDestroyed;
};

// Polls up to 500 times at 10 ms, about five seconds, then answers the last check.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

}  // namespace

// Lower priorities must give nice 10 and 5; nice values at or below zero may be refused without
// privilege, and the -1 of tpIdle is never compared, since only its SCHED_IDLE policy is checked.
TEST(Thread, PriorityIsTheThreadsNiceValue) {
  const struct {
    TThreadPriority priority;
    int nice, policy;
  } cases[] = {
      {tpIdle, -1, SCHED_IDLE},           {tpLowest, 10, SCHED_OTHER}, {tpLower, 5, SCHED_OTHER},
      {tpNormal, 0, SCHED_OTHER},         {tpHigher, -5, SCHED_OTHER}, {tpHighest, -10, SCHED_OTHER},
      {tpTimeCritical, -20, SCHED_OTHER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.priority));
    // Each case starts a new thread with its priority set before Start, so the priority must be
    // applied when the thread begins.
    Probe t([](Probe& self) { self.Measure(); });
    t.SetPriority(c.priority);
    t.Start();
    t.WaitFor();
    EXPECT_EQ(t.Policy, c.policy);
    if (c.nice > 0) {
      EXPECT_EQ(t.Nice, c.nice);
    }
    // A raise the system refuses (no privilege to lower the nice value) is ignored.
    if (c.nice <= 0 && c.policy == SCHED_OTHER) {
      EXPECT_TRUE(t.Nice == c.nice || t.Nice == getpriority(PRIO_PROCESS, 0));
    }
  }
}

// The body waits until the priority has been changed, so the measure shows a change made to the
// thread while it runs.
TEST(Thread, PriorityChangesReachTheRunningThread) {
  std::atomic<bool> changed{false};
  Probe t([&](Probe& self) {
    while (!changed) std::this_thread::sleep_for(1ms);
    self.Measure();
  });
  t.Start();
  // Waiting for Ran makes sure the thread is running before SetPriority.
  ASSERT_TRUE(WaitUntil([&] { return t.Ran.load(); }));
  t.SetPriority(tpLowest);
  changed = true;
  t.WaitFor();
  EXPECT_EQ(t.Nice, 10);
}

// The body only ends once Terminated is set, so Finished stays false until Terminate.
TEST(Thread, CreatedSuspendedAndEndedByTerminate) {
  Probe t([](Probe& self) {
    while (!self.Terminated()) std::this_thread::sleep_for(1ms);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(t.Ran);  // nothing runs before Start
  t.Start();
  ASSERT_TRUE(WaitUntil([&] { return t.Ran.load(); }));
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

// Leaving the block destroys the running thread; the destructor must set the terminate flag and
// wait, or sawTerminate would still be false.
TEST(Thread, DestroyingARunningThreadTerminatesAndWaits) {
  std::atomic<bool> sawTerminate{false};
  {
    Probe t([&](Probe& self) {
      while (!self.Terminated()) std::this_thread::sleep_for(1ms);
      sawTerminate = true;
    });
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return t.Ran.load(); }));
  }
  EXPECT_TRUE(sawTerminate);
}

TEST(Thread, FreeOnTerminateReleasesItself) {
  std::atomic<bool> destroyed{false}, release{false};
  // Made with new and never deleted here, since the thread deletes itself once its body returns.
  auto* t = new Probe(
      [&](Probe&) {
        while (!release) std::this_thread::sleep_for(1ms);
      },
      &destroyed);
  t->SetFreeOnTerminate(true);
  t->Start();
  t->WaitFor();  // does not wait for a thread that frees itself
  EXPECT_FALSE(destroyed);
  release = true;
  // The thread is destroyed only after its body returns, which release allows.
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
}

// An exception that escapes Execute is handed to the application's handling
// on the thread, before WaitFor returns; one that is not a std::exception
// too.
TEST(Thread, ExceptionsGoToTheThreadExceptionHandler) {
  std::vector<std::string> seen;
  std::vector<TObject*> senders;
  // The handler gets the thread as sender and the exception; a thrown value that is no
  // std::exception arrives as "Unknown exception".
  SetThreadExceptionHandler([&](TObject* Sender, const std::exception& E) {
    seen.push_back(E.what());
    senders.push_back(Sender);
  });
  Probe own([](Probe&) { throw EConvertError(u"bad value"); });
  Probe foreign([](Probe&) { throw 42; });
  for (Probe* p : {&own, &foreign}) {
    p->Start();
    p->WaitFor();
  }
  // The handler captures these local vectors, so it is removed before they go out of scope.
  SetThreadExceptionHandler(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"bad value", "Unknown exception"}));
  EXPECT_EQ(senders, (std::vector<TObject*>{&own, &foreign}));
}
