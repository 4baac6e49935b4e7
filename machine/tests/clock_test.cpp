#include "sim/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

uint64_t RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TEST(Clock, LongSleepCostsNoRealTimeWhenAlone) {
  sim::Clock& c = sim::Clock::Get();
  uint64_t real0 = RealMs();
  uint64_t t0 = c.NowNs();
  c.SleepForMs(20000);
  EXPECT_GE(c.NowNs() - t0, 20000ull * 1000000);
  EXPECT_LT(RealMs() - real0, 1000u);
}

TEST(Clock, WaitersWakeInDeadlineOrder) {
  sim::Clock& c = sim::Clock::Get();
  uint64_t t0 = c.NowNs();
  uint64_t woke_a = 0, woke_b = 0;
  std::thread a = c.Spawn([&] {
    c.SleepForMs(3000);
    woke_a = c.NowNs();
  });
  std::thread b = c.Spawn([&] {
    c.SleepForMs(1000);
    woke_b = c.NowNs();
  });
  {
    sim::IdleScope idle;
    a.join();
    b.join();
  }
  EXPECT_GE(woke_b - t0, 1000ull * 1000000);
  EXPECT_GE(woke_a - t0, 3000ull * 1000000);
  EXPECT_LT(woke_b, woke_a);
}

TEST(Clock, BusyThreadKeepsRealTime) {
  sim::Clock& c = sim::Clock::Get();
  std::atomic<bool> stop{false};
  std::thread spinner = c.Spawn([&] {  // known to the clock, never waits
    while (!stop.load()) {
    }
  });
  uint64_t real0 = RealMs();
  c.SleepForMs(50);
  stop = true;
  spinner.join();
  EXPECT_GE(RealMs() - real0, 45u);
}

TEST(Clock, SlowedClockKeepsItsTimeAndRunsAtItsRate) {
  sim::Clock& c = sim::Clock::Get();
  c.SleepForMs(5000);
  const uint64_t before = c.NowNs();
  c.SetRealRate(0.01);
  EXPECT_GE(c.NowNs(), before);  // no step back at the change
  const uint64_t t0 = c.NowNs();
  const uint64_t real0 = RealMs();
  while (RealMs() - real0 < 100) {
  }
  const uint64_t spun = c.NowNs() - t0;
  EXPECT_GT(spun, 0u);
  EXPECT_LT(spun, 50ull * 1000000);  // 100 ms of spinning is about 1 ms
  c.SleepForMs(20000);               // waits still jump
  EXPECT_GE(c.NowNs() - t0, 20000ull * 1000000);
  c.SetRealRate(1.0);
}

TEST(Clock, WaitsOnlyScopeCountsTheWaitsAndNoRunningTime) {
  sim::Clock& c = sim::Clock::Get();
  c.SetRealRate(0.5);
  {
    sim::WaitsOnlyScope waits_only;
    const uint64_t t0 = c.NowNs();
    const uint64_t real0 = RealMs();
    while (RealMs() - real0 < 20) {
    }
    EXPECT_EQ(c.NowNs(), t0);  // running costs no time
    c.SleepForNs(100'000);
    EXPECT_EQ(c.NowNs() - t0, 100'000u);
    // A second thread's wait moves time too, once every thread waits.
    std::thread sleeper = c.Spawn([&] { c.SleepForMs(30); });
    {
      sim::IdleScope idle;
      sleeper.join();
    }
    EXPECT_EQ(c.NowNs() - t0, 30'100'000u);
  }
  EXPECT_EQ(c.RealRate(), 0.5);  // the rate before it
  c.SetRealRate(1.0);
}

TEST(Clock, EventTimesOutOnVirtualClockAndWakesWhenSet) {
  sim::Clock& c = sim::Clock::Get();
  sim::Event ev;
  uint64_t t0 = c.NowNs();
  EXPECT_FALSE(ev.WaitForNs(5ull * 1000000000));
  EXPECT_GE(c.NowNs() - t0, 5ull * 1000000000);
  std::thread setter = c.Spawn([&] {
    c.SleepForMs(10);
    ev.Set();
  });
  EXPECT_TRUE(ev.WaitForNs(sim::kForever));
  setter.join();
}

TEST(Clock, RealModeNeverJumps) {
  sim::Clock& c = sim::Clock::Get();
  c.SetVirtual(false);
  uint64_t real0 = RealMs();
  c.SleepForMs(30);
  c.SetVirtual(true);
  EXPECT_GE(RealMs() - real0, 25u);
}

TEST(Clock, StopRequestEndsThreadAtItsNextWait) {
  sim::Clock& c = sim::Clock::Get();
  auto stop = std::make_shared<sim::StopFlag>();
  std::atomic<bool> finished_sleep{false};
  std::thread t = c.Spawn(
      [&] {
        c.SleepForMs(sim::kForever / 2000000);
        finished_sleep = true;
      },
      stop);
  c.SleepForMs(1);
  c.RequestStop(*stop);
  {
    sim::IdleScope idle;
    t.join();
  }
  EXPECT_FALSE(finished_sleep.load());
}

// Inside a hold no wait ends the thread, whether the stop was asked before
// the wait or while it was blocked in it, and a time read ends it nowhere:
// the stop comes at the first wait after the last hold.
TEST(Clock, StopWaitsForTheEndOfTheLastHold) {
  sim::Clock& c = sim::Clock::Get();
  auto stop = std::make_shared<sim::StopFlag>();
  std::atomic<int> reached{0};
  std::atomic<uint64_t> slept_ns{0};
  std::thread t = c.Spawn(
      [&] {
        {
          sim::HoldScope outer;
          const uint64_t t0 = c.NowNs();
          c.SleepForMs(1000);  // the stop is asked before or while it blocks here
          slept_ns = c.NowNs() - t0;
          reached = 1;
          {
            sim::HoldScope inner;
            c.SleepForMs(10);
          }
          reached = 2;
          sim::Event never;
          EXPECT_FALSE(never.WaitForNs(1000000));
          reached = 3;
        }
        c.NowNs();
        reached = 4;
        c.SleepForMs(10);
        reached = 5;
      },
      stop);
  c.SleepForMs(1);
  c.RequestStop(*stop);
  {
    sim::IdleScope idle;
    t.join();
  }
  EXPECT_EQ(reached.load(), 4);
  EXPECT_GE(slept_ns.load(), 1000ull * 1000000);  // the held sleep ran its whole time
}

TEST(Clock, SpawningThreadHoldsTimeUntilItWaitsItself) {
  // The spawner may not have read the clock yet: it becomes known at Spawn,
  // so the new thread's long sleep cannot jump time while the spawner runs.
  sim::Clock& c = sim::Clock::Get();
  std::atomic<bool> woke{false};
  std::thread sleeper = c.Spawn([&] {
    c.SleepForMs(10000);
    woke = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // busy outside the clock
  EXPECT_FALSE(woke.load());
  {
    sim::IdleScope idle;
    sleeper.join();
  }
  EXPECT_TRUE(woke.load());
}

TEST(Clock, ReleasedWaiterHoldsTimeUntilItRuns) {
  // A thread released by Event::Set no longer counts as waiting: another
  // thread's sleep cannot jump time past the release before it runs.
  sim::Clock& c = sim::Clock::Get();
  sim::Event ev;
  std::atomic<uint64_t> woke{0};
  std::thread waiter = c.Spawn([&] {
    ev.WaitForNs(sim::kForever);
    woke = c.NowNs();
  });
  c.SleepForMs(1);
  uint64_t set_at = c.NowNs();
  ev.Set();
  c.SleepForMs(60000);  // may only jump once the released thread waits again or ends
  {
    sim::IdleScope idle;
    waiter.join();
  }
  EXPECT_LT(woke.load() - set_at, 1000ull * 1000000);
}

}  // namespace
