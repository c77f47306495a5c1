#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "FixtureTree.h"
#include "platform/QelAppHooks.h"
#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelSearchThread.h"
#include "platform/QelLocks.h"

using namespace qel;
using namespace std::chrono_literals;

namespace {

// Collects the events of a threaded search and lets the test wait for OnEnd.
struct ThreadedRecorder {
  TQelSearchFileGrep* grep = new TQelSearchFileGrep;
  std::mutex lock;
  std::condition_variable ended;
  std::vector<std::string> events;
  int found = 0;
  bool done = false;
  std::thread::id eventThread;

  explicit ThreadedRecorder(const std::string& dirs) {
    grep->SetDirs(FromUtf8(dirs));
    grep->SetAttributes({});
    grep->OnFound = [this](TObject*, PQelFsFileRecord) {
      std::lock_guard<std::mutex> g(lock);
      ++found;
      eventThread = std::this_thread::get_id();
    };
    grep->OnFinished = [this](TObject*) { Push("finished"); };
    grep->OnCancel = [this](TObject*) { Push("cancel"); };
    grep->OnEnd = [this](TObject*) {
      std::lock_guard<std::mutex> g(lock);
      events.push_back("end");
      done = true;
      ended.notify_all();
    };
  }
  ~ThreadedRecorder() { delete grep; }

  void Push(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
  bool WaitEnd() {
    std::unique_lock<std::mutex> g(lock);
    return ended.wait_for(g, 30s, [this] { return done; });
  }
  int Found() {
    std::lock_guard<std::mutex> g(lock);
    return found;
  }
};

void ManyFiles(const FixtureTree& t, int n) {
  for (int i = 0; i < n; ++i) t.file("f" + std::to_string(i));
}

}  // namespace

TEST(ThreadedSearch, RunsOnAWorkerAndFillsTheFoundList) {
  FixtureTree t;
  ManyFiles(t, 20);
  ThreadedRecorder r(t.root());
  r.grep->Execute();
  ASSERT_TRUE(r.WaitEnd());
  EXPECT_EQ(r.Found(), 20);
  EXPECT_NE(r.eventThread, std::this_thread::get_id());
  EXPECT_EQ(r.events, (std::vector<std::string>{"finished", "end"}));
  r.grep->FileNames()->LockList();
  EXPECT_EQ(r.grep->FileNames()->Count(), 20);
  r.grep->FileNames()->UnlockList();
}

TEST(ThreadedSearch, PauseHoldsTheWorkerAndASecondExecuteIsIgnored) {
  FixtureTree t;
  ManyFiles(t, 5);
  ThreadedRecorder r(t.root());
  r.grep->SetPaused(true);
  r.grep->Execute();
  EXPECT_TRUE(r.grep->Running());
  r.grep->Execute();  // ignored: one search at a time
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.Found(), 0);
  r.grep->SetThreadPriority(tpIdle);  // applies to the recorded worker
  r.grep->SetPaused(false);
  ASSERT_TRUE(r.WaitEnd());
  EXPECT_EQ(r.Found(), 5);
  EXPECT_EQ(r.events, (std::vector<std::string>{"finished", "end"}));
  EXPECT_FALSE(r.grep->Running());
}

TEST(ThreadedSearch, CancelEndsWithOnCancelAndKeepsWhatWasFound) {
  FixtureTree t;
  ManyFiles(t, 50);
  ThreadedRecorder r(t.root());
  r.grep->OnFound = [&](TObject*, PQelFsFileRecord) {
    {
      std::lock_guard<std::mutex> g(r.lock);
      ++r.found;
    }
    r.grep->Cancel();
  };
  r.grep->Execute();
  ASSERT_TRUE(r.WaitEnd());
  EXPECT_EQ(r.Found(), 1);
  EXPECT_EQ(r.events, (std::vector<std::string>{"cancel", "end"}));
  EXPECT_EQ(r.grep->FileNames()->Count(), 1);
}

TEST(ThreadedSearch, CancelWhilePausedTakesEffectWhenResumed) {
  FixtureTree t;
  ManyFiles(t, 10);
  ThreadedRecorder r(t.root());
  r.grep->SetPaused(true);
  r.grep->Execute();
  r.grep->Cancel();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(r.events.empty());
  r.grep->SetPaused(false);
  ASSERT_TRUE(r.WaitEnd());
  EXPECT_EQ(r.events, (std::vector<std::string>{"cancel", "end"}));
}

TEST(ThreadedSearch, LockedListHoldsTheWorkersAdd) {
  FixtureTree t;
  ManyFiles(t, 3);
  ThreadedRecorder r(t.root());
  r.grep->FileNames()->LockList();
  r.grep->Execute();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.Found(), 0);  // OnFound follows the locked add
  r.grep->FileNames()->UnlockList();
  ASSERT_TRUE(r.WaitEnd());
  EXPECT_EQ(r.Found(), 3);
}

TEST(ThreadedSearch, DestroyingTheComponentWhileItsWorkerRunsIsSafe) {
  FixtureTree t;
  ManyFiles(t, 10);
  for (int round = 0; round < 3; ++round) {
    auto* grep = new TQelSearchFileGrep;
    grep->SetDirs(t.rootText());
    std::atomic<int> ends{0};
    grep->OnEnd = [&](TObject*) { ++ends; };
    if (round == 0) grep->SetPaused(true);  // destroyed while the worker waits in a pause
    grep->Execute();
    delete grep;  // cancels, releases the pause, waits for the worker
    EXPECT_EQ(ends.load(), 1);
  }
}

TEST(ThreadedSearch, AnExceptionOnTheWorkerReturnsToIdle) {
  FixtureTree t;
  ManyFiles(t, 3);
  ThreadedRecorder r(t.root());
  r.grep->OnFound = [](TObject*, PQelFsFileRecord) { throw std::runtime_error("handler failed"); };
  r.grep->Execute();
  ASSERT_TRUE(r.WaitEnd());
  EXPECT_EQ(r.events, std::vector<std::string>{"end"});
  EXPECT_FALSE(r.grep->Running());
}

// The worker as the component creates it: suspended, so nothing runs before
// Start. SyncAddFound hands the add to the main thread and waits for it; the
// walk itself adds through the found list's own lock and never calls it.
TEST(ThreadedSearch, WorkerCreatedSuspendedAndSyncAddFound) {
  TQelSearchFileGrep grep;
  auto* worker = new TQelSSearchThread(&grep, true);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(worker->Finished());
  EXPECT_TRUE(worker->FreeOnTerminate());

  int handedOver = 0;  // a front end's hook would run the call on its main thread
  TApplicationHooks hooks;
  hooks.RunOnMainThread = [&](const std::function<void()>& Call) {
    ++handedOver;
    Call();
  };
  InstallApplicationHooks(hooks);
  std::thread caller([&] { worker->SyncAddFound(u"/found/a"); });
  caller.join();
  ResetApplicationHooks();
  EXPECT_EQ(handedOver, 1);
  ASSERT_EQ(grep.FileNames()->Count(), 1);
  EXPECT_EQ((*grep.FileNames())[0], u"/found/a");
  delete worker;  // never started
}

// After the component is idle again, the exception goes on to the
// application's handling on the worker, with the thread as its sender.
TEST(ThreadedSearch, AnExceptionOnTheWorkerReachesTheApplication) {
  FixtureTree t;
  ManyFiles(t, 3);
  std::promise<std::string> handled;
  SetThreadExceptionHandler([&](TObject* Sender, const std::exception& E) {
    handled.set_value(ToUtf8(Sender->ClassName()) + ": " + E.what());
  });
  {
    ThreadedRecorder r(t.root());
    r.grep->OnFound = [](TObject*, PQelFsFileRecord) { throw std::runtime_error("handler failed"); };
    r.grep->Execute();
    ASSERT_TRUE(r.WaitEnd());
  }  // the component may go while the thread still reports
  auto answer = handled.get_future();
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "TQelSSearchThread: handler failed");
  SetThreadExceptionHandler(nullptr);
}

TEST(Locks, CriticalSectionTryEnter) {
  TQelCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // held by the caller
  cs.Leave();
  bool other = true;
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);
  cs.Leave();
  std::thread([&] {
    other = cs.TryEnter();
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);
}

TEST(Locks, MutexWaitsTimeoutsAndOwnership) {
  TQelMutex m(false);
  std::promise<void> taken, release;
  std::thread owner([&] {
    m.GraspIt();
    taken.set_value();
    release.get_future().wait();
    m.ReleaseIt();
  });
  taken.get_future().wait();
  EXPECT_EQ(m.WaitFor(0), wsTimeout);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m.WaitFor(60), wsTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_THROW(m.ReleaseIt(), EOSError);  // not the owner
  release.set_value();
  owner.join();
  EXPECT_EQ(m.WaitFor(0), wsSignaled);
  EXPECT_EQ(m.WaitFor(-1), wsSignaled);  // recursive for its owner
  m.ReleaseIt();
  m.ReleaseIt();
}

TEST(Locks, MutexOfAThreadThatDiedIsAbandoned) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes";
#endif
  TQelMutex m(false);
  std::thread([&] { m.GraspIt(); }).join();
  EXPECT_EQ(m.WaitFor(1000), wsAbandoned);
  m.ReleaseIt();
  EXPECT_EQ(m.WaitFor(0), wsSignaled);
  m.ReleaseIt();
}

TEST(Locks, NamedMutexIsSharedAcrossProcesses) {
  const String name = u"qel-test-" + FromUtf8(std::to_string(getpid()));
  TQelMutex m(true, name);  // initially owned by this thread
  const pid_t child = fork();
  if (child == 0) {
    int code = 3;
    try {
      TQelMutex other(false, name);
      code = other.WaitFor(0) == wsTimeout ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  m.ReleaseIt();
}
