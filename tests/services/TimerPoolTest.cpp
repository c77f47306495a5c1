// The timer pool on the default platform timer, driven by a fake clock
// through message processing; the application object's timer slots.
#include <gtest/gtest.h>

#include <vector>

#include "platform/QelAppHooks.h"
#include "platform/QelPlatformTimer.h"
#include "services/QelApplication.h"
#include "services/QelTimerPool.h"
#include "ServicesFixture.h"

using namespace qel;

namespace {

std::uint64_t gNow = 0;

struct Fired {
  std::vector<std::uint32_t> Ticks;  // the pool's tick counter at each firing
};

void Record(std::uintptr_t Data, TQelTimerPool* Pool) {
  reinterpret_cast<Fired*>(Data)->Ticks.push_back(Pool->TickCounter());
}

class TimerPoolTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    gNow = 0;
    SetDefaultTimerClock([] { return gNow; });
  }
  void TearDown() override { SetDefaultTimerClock(nullptr); }
  // Advances the clock in Step-millisecond stages, processing messages
  // after each, as a message loop would.
  static void Run(std::uint64_t Ms, std::uint64_t Step = 10) {
    for (std::uint64_t t = 0; t < Ms; t += Step) {
      gNow += Step;
      ProcessMessages();
    }
  }
};

}  // namespace

TEST_F(TimerPoolTest, IntervalsAreWholeMultiplesOfTheMinimum) {
  std::unique_ptr<TQelTimerPool> pool(TQelTimerPool::CreateRunTime(nullptr, 50));
  Fired f150, f50;
  pool->AddTimer(1, 150, Record, reinterpret_cast<std::uintptr_t>(&f150));
  pool->AddTimer(2, 50, Record, reinterpret_cast<std::uintptr_t>(&f50));
  Run(460);
  EXPECT_EQ(f150.Ticks, (std::vector<std::uint32_t>{3, 6, 9}));
  EXPECT_EQ(f50.Ticks.size(), 9u);
  for (TQelTimerInterval bad : {120, 40, 0, 75}) {
    try {
      pool->AddTimer(3, bad, Record, 0);
      ADD_FAILURE() << bad;
    } catch (const EQelTimerError& e) {
      EXPECT_EQ(e.Message(), String(u"Interval not compatible with MinInterval property!"));
    }
  }
  EXPECT_THROW(pool->AddTimer(1, 100, Record, 0), EQelTimerError);  // identifier in use
  EXPECT_EQ(pool->GetTimer(1)->Interval(), 150);                    // the first stays
  EXPECT_EQ(pool->Count(), 2);
}

TEST_F(TimerPoolTest, CallCountsDisableAndEnablingWaitsForANewCount) {
  std::unique_ptr<TQelTimerPool> pool(TQelTimerPool::CreateRunTime(nullptr, 50));
  std::vector<std::pair<std::uint16_t, std::uint32_t>> events;
  pool->OnTimer = [&](TObject*, std::uint16_t Ident, std::uint32_t Count) { events.emplace_back(Ident, Count); };
  pool->AddTimerExt(7, 100, nullptr, 0, true, 3);
  Run(1000);
  EXPECT_EQ(events, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{7, 1}, {7, 2}, {7, 3}}));
  TQelTimerItem* t = pool->GetTimer(7);
  EXPECT_FALSE(t->Enabled());
  t->SetEnabled(true);  // the count is spent
  EXPECT_FALSE(t->Enabled());
  EXPECT_EQ(pool->ActiveTimers(), 0);
  EXPECT_TRUE(pool->PlatformTimerActive());  // keeps ticking with all disabled
  t->SetCallCount(0);
  t->SetCallCount(1);
  t->SetEnabled(true);
  Run(200);
  EXPECT_EQ(events.size(), 4u);
  // Setters that do nothing.
  t->SetInterval(120);
  EXPECT_EQ(t->Interval(), 100);
  t->SetInterval(0);
  EXPECT_EQ(t->Interval(), 50);
  t->SetCallCount(-5);
  EXPECT_EQ(t->CallCount(), -1);
}

TEST_F(TimerPoolTest, RemovingTheLastTimerStopsThePlatformTimer) {
  std::unique_ptr<TQelTimerPool> pool(TQelTimerPool::CreateRunTime(nullptr, 50));
  Fired f;
  pool->AddTimer(1, 50, Record, reinterpret_cast<std::uintptr_t>(&f));
  pool->AddTimer(2, 100, Record, reinterpret_cast<std::uintptr_t>(&f));
  EXPECT_EQ(ActiveDefaultTimers(), 1);  // one platform timer for both
  pool->RemoveTimer(99);                // not in the pool: nothing
  pool->RemoveTimer(1);
  EXPECT_TRUE(pool->PlatformTimerActive());
  pool->RemoveTimer(2);
  EXPECT_FALSE(pool->PlatformTimerActive());
  EXPECT_EQ(ActiveDefaultTimers(), 0);
  f.Ticks.clear();
  Run(200);
  EXPECT_TRUE(f.Ticks.empty());
  EXPECT_THROW(TQelTimerItem(nullptr, 1, nullptr), EQelTimerError);
  try {
    TQelTimerItem item(pool.get(), 1, nullptr);
  } catch (const EQelTimerError& e) {
    EXPECT_EQ(e.Message(), String(u"TQelTimerItem: Invalid Owner or List"));
  }
}

TEST_F(TimerPoolTest, BusyDropsNestedTicksAndExceptionsGoToTheHandler) {
  std::unique_ptr<TQelTimerPool> pool(TQelTimerPool::CreateRunTime(nullptr, 50));
  static int calls;
  static bool sawBusy;
  calls = 0;
  sawBusy = false;
  pool->AddTimer(
      1, 50,
      [](std::uintptr_t, TQelTimerPool* p) {
        ++calls;
        sawBusy = p->Busy();
        // A callback that processes messages: the tick due meanwhile is dropped.
        gNow += 50;
        ProcessMessages();
        if (calls == 2) throw EQelTimerError(u"callback failed");
      },
      0);
  std::vector<String> handled;
  SetApplicationExceptionHandler([&](TObject* Sender, const std::exception& E) {
    EXPECT_EQ(Sender, pool.get());
    handled.push_back(static_cast<const Exception&>(E).Message());
  });
  Run(50);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sawBusy);
  Run(50);
  EXPECT_EQ(handled, std::vector<String>{u"callback failed"});
  Run(50);
  EXPECT_EQ(calls, 3);  // still ticking
  SetApplicationExceptionHandler(nullptr);
}

TEST_F(TimerPoolTest, MinIntervalChangesOnlyWhileLoading) {
  TQelTimerPool pool;
  EXPECT_EQ(pool.MinInterval(), 1000);
  pool.SetMinInterval(10);
  EXPECT_EQ(pool.MinInterval(), 1000);
  pool.BeginLoading();
  pool.SetMinInterval(10);
  pool.EndLoading();
  EXPECT_EQ(pool.MinInterval(), 10);
}

TEST_F(TimerPoolTest, ApplicationTimerIdentifiersStartAt0xFD01AndAreReused) {
  TQelApplication app;
  EXPECT_EQ(app.TimerPool()->MinInterval(), 50);
  static int fired;
  fired = 0;
  auto proc = [](std::uintptr_t, TQelTimerPool*) { ++fired; };
  EXPECT_EQ(app.AddTimer(100, proc, 0), 0xFD01);
  EXPECT_EQ(app.AddTimer(100, proc, 0), 0xFD02);
  EXPECT_EQ(app.AddTimerExt(150, 2, proc, 0, true), 0xFD03);
  app.RemoveTimer(0xFD02);
  EXPECT_EQ(app.GetTimer(0xFD02), nullptr);
  EXPECT_EQ(app.AddTimer(50, proc, 0), 0xFD02);  // the freed slot
  app.RemoveTimer(5);                            // not an application timer
  EXPECT_THROW(app.AddTimer(70, proc, 0), EQelTimerError);
  EXPECT_EQ(app.AddTimer(100, proc, 0), 0xFD04);
  Run(300);
  // 0xFD01 and 0xFD04 three times each, 0xFD02 six times, 0xFD03 twice.
  EXPECT_EQ(fired, 3 + 6 + 2 + 3);
  app.RemoveTimer(0xFD01);
  app.RemoveTimer(0xFD02);
  app.RemoveTimer(0xFD03);
  app.RemoveTimer(0xFD04);
  EXPECT_FALSE(app.TimerPool()->PlatformTimerActive());
  for (int i = 0; i < TQelApplication::kTimerSlots; ++i) ASSERT_EQ(app.AddTimer(50, proc, 0), 0xFD01 + i);
  EXPECT_EQ(app.AddTimer(50, proc, 0), 0);  // every slot taken
}

// Two decisions the design leaves to the pool: a tick whose callback threw
// still counts (the next firing is on the next tick number), and a timer
// the platform refuses is taken out of the list again.
TEST_F(TimerPoolTest, ThrowingCallbackStillCountsItsTickAndARefusedTimerIsRemoved) {
  std::unique_ptr<TQelTimerPool> pool(TQelTimerPool::CreateRunTime(nullptr, 50));
  static std::vector<std::uint32_t> ticks;
  ticks.clear();
  pool->AddTimer(
      1, 50,
      [](std::uintptr_t, TQelTimerPool* p) {
        ticks.push_back(p->TickCounter());
        if (ticks.size() == 2) throw EQelTimerError(u"callback failed");
      },
      0);
  SetApplicationExceptionHandler([](TObject*, const std::exception&) {});
  Run(150, 50);
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1, 2, 3}));

  struct TRefused : TPlatformTimer {
    bool Start(std::uint32_t) override { return false; }
    void Stop() override {}
    bool Active() const override { return false; }
  };
  InstallPlatformTimerFactory([](TPlatformTimerTick) { return std::make_unique<TRefused>(); });
  TQelTimerPool refusing;
  refusing.BeginLoading();
  refusing.SetMinInterval(50);
  refusing.EndLoading();
  try {
    refusing.AddTimer(7, 50, nullptr, 0);
    ADD_FAILURE() << "the refused timer was added";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), String(u"Not enough timers available"));
  }
  EXPECT_EQ(refusing.Count(), 0);
  EXPECT_EQ(refusing.IndexOf(7), -1);
  // The identifier is free: a second try is refused by the platform again,
  // not as a duplicate.
  EXPECT_THROW(refusing.AddTimer(7, 50, nullptr, 0), EOutOfResources);
  InstallPlatformTimerFactory(nullptr);
}
