#include "osl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "osl/errors.h"
#include "osl/system.h"
#include "osl/testing.h"
#include "sim/clock.h"

namespace osl {
namespace {

using Steady = std::chrono::steady_clock;

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetAll(); }
};

uint64_t ClockMs() {
  return sim::Clock::Get().NowNs() / 1000000;
}

// Sleeps the number of milliseconds it is given, then returns 7.
uint32_t SleepThenSeven(void* ms) {
  Sleep(*static_cast<uint32_t*>(ms));
  return 7;
}

// Sleeps in short steps until it is stopped.
uint32_t SleepForever(void*) {
  for (;;) Sleep(10);
}

TEST_F(ThreadTest, ExitCodeIsStillActiveUntilTheRoutineReturns) {
  uint32_t ms = 500, id = 0, code = 0;
  Handle t = CreateThread(SleepThenSeven, &ms, &id);
  ASSERT_NE(t, kNullHandle);
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, kStillActive);
  EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  // The handle stays valid after the end, until closed.
  EXPECT_EQ(WaitForThread(t, 0), kWaitObject0);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_FALSE(GetExitCodeThread(t, &code));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_EQ(WaitForThread(t, 0), kWaitFailed);
  EXPECT_EQ(CreateThread(nullptr, nullptr, &id), kNullHandle);
}

TEST_F(ThreadTest, ThreadIdsMatchInsideAndOut) {
  static std::atomic<uint32_t> inside{0};
  uint32_t id = 0;
  Handle t = CreateThread(
      [](void*) -> uint32_t {
        inside = GetCurrentThreadId();
        return 0;
      },
      nullptr, &id);
  WaitForThread(t, kInfinite);
  EXPECT_EQ(inside.load(), id);
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  CloseHandle(t);
}

// Waits on the clock: with every thread waiting, clock time jumps, so long
// waits cost next to no real time.
TEST_F(ThreadTest, WaitsAreClockWaits) {
  uint32_t ms = 60000;
  auto real_start = Steady::now();
  uint64_t start = ClockMs();
  Handle t = CreateThread(SleepThenSeven, &ms, nullptr);
  EXPECT_EQ(WaitForThread(t, 1000), kWaitTimeout);
  EXPECT_GE(ClockMs() - start, 1000u);
  EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
  uint64_t waited = ClockMs() - start;
  EXPECT_GE(waited, 60000u);
  auto real_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - real_start).count();
  EXPECT_LT(static_cast<uint64_t>(real_ms), waited / 2);
  CloseHandle(t);

  start = ClockMs();
  Sleep(30000);
  EXPECT_GE(ClockMs() - start, 30000u);
}

TEST_F(ThreadTest, TerminateEndsAThreadAtItsNextClockCall) {
  Handle t = CreateThread(SleepForever, nullptr, nullptr);
  EXPECT_EQ(WaitForThread(t, 100), kWaitTimeout);
  ASSERT_TRUE(TerminateThread(t, 77));
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(WaitForThread(t, 0), kWaitObject0);
  // A second termination finds it ended.
  EXPECT_FALSE(TerminateThread(t, 78));
  EXPECT_EQ(LastError(), kErrAccessDenied);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 77u);
  CloseHandle(t);
  EXPECT_FALSE(TerminateThread(t, 0));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
}

TEST_F(ThreadTest, TerminateReachesEveryKindOfClockWait) {
  // Blocked in a wait for another thread, and polling the stop request.
  static Handle sleeper;
  uint32_t ms = 1000000;
  sleeper = CreateThread(SleepThenSeven, &ms, nullptr);
  Handle waiter = CreateThread(
      [](void*) -> uint32_t {
        WaitForThread(sleeper, kInfinite);
        return 1;
      },
      nullptr, nullptr);
  static std::atomic<bool> polling{false};
  Handle poller = CreateThread(
      [](void*) -> uint32_t {
        polling = true;
        while (!ThreadStopRequested()) {
        }
        return 1;  // the exit code is the one TerminateThread gave
      },
      nullptr, nullptr);
  while (!polling) {
  }
  for (auto [h, code] : {std::pair{waiter, 11u}, {poller, 12u}, {sleeper, 13u}}) {
    ASSERT_TRUE(TerminateThread(h, code));
    uint32_t got = 0;
    GetExitCodeThread(h, &got);
    EXPECT_EQ(got, code);
    CloseHandle(h);
  }
}

TEST_F(ThreadTest, TerminateOfASpinningThreadGivesUpAfterASecond) {
  static std::atomic<bool> release{false};
  Handle t = CreateThread(
      [](void*) -> uint32_t {
        while (!release) {
        }
        Sleep(0);  // the first clock call ends it
        return 1;
      },
      nullptr, nullptr);
  EXPECT_FALSE(TerminateThread(t, 5));
  EXPECT_EQ(LastError(), kErrTimeout);
  uint32_t code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, kStillActive);
  release = true;
  EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 5u);  // the request stayed
  CloseHandle(t);
}

// A thread that holds something ends only after its last hold: the call
// gives up after its second, and the request stays for the thread's first
// wait after the hold.
TEST_F(ThreadTest, TerminateWaitsForTheEndOfTheThreadsHold) {
  static std::atomic<bool> held{false};
  static std::atomic<bool> release{false};
  static std::atomic<int> reached{0};
  Handle t = CreateThread(
      [](void*) -> uint32_t {
        {
          HoldScope hold;
          held = true;
          while (!release) Sleep(10);
          reached = 1;
        }
        Sleep(10);
        reached = 2;
        return 1;
      },
      nullptr, nullptr);
  while (!held) Sleep(1);
  EXPECT_FALSE(TerminateThread(t, 21));
  EXPECT_EQ(LastError(), kErrTimeout);
  uint32_t code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, kStillActive);
  release = true;
  EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
  EXPECT_EQ(reached.load(), 1);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 21u);
  CloseHandle(t);
}

TEST_F(ThreadTest, ThreadCanTerminateItself) {
  static Handle self;
  static std::atomic<bool> returned{false};
  static std::atomic<bool> go{false};
  self = CreateThread(
      [](void*) -> uint32_t {
        while (!go) {
        }
        returned = TerminateThread(self, 9);
        Sleep(1);
        return 1;
      },
      nullptr, nullptr);
  go = true;
  EXPECT_EQ(WaitForThread(self, kInfinite), kWaitObject0);
  EXPECT_TRUE(returned);
  uint32_t code = 0;
  GetExitCodeThread(self, &code);
  EXPECT_EQ(code, 9u);
  CloseHandle(self);
}

TEST_F(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  static std::atomic<bool> done{false};
  Handle t = CreateThread(
      [](void*) -> uint32_t {
        Sleep(200);
        done = true;
        return 0;
      },
      nullptr, nullptr);
  EXPECT_TRUE(CloseHandle(t));
  while (!done) Sleep(10);
}

TEST_F(ThreadTest, CriticalSectionIsRecursiveAndWaitsOnTheClock) {
  static CriticalSection cs;
  cs.Enter();
  cs.Enter();  // recursive
  static std::atomic<int> tried{-1};
  Handle t = CreateThread(
      [](void*) -> uint32_t {
        tried = cs.TryEnter();
        return 0;
      },
      nullptr, nullptr);
  WaitForThread(t, kInfinite);
  CloseHandle(t);
  EXPECT_EQ(tried.load(), 0);
  cs.Leave();
  cs.Leave();

  // A holder sleeping on the clock: the blocked thread lets time jump.
  static std::atomic<bool> held{false};
  t = CreateThread(
      [](void*) -> uint32_t {
        cs.Enter();
        held = true;
        Sleep(20000);
        cs.Leave();
        return 0;
      },
      nullptr, nullptr);
  while (!held) Sleep(1);
  uint64_t start = ClockMs();
  cs.Enter();
  EXPECT_GE(ClockMs() - start, 19000u);
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  cs.Leave();
  WaitForThread(t, kInfinite);
  CloseHandle(t);
}

}  // namespace
}  // namespace osl
