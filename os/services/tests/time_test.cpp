#include "osl/time.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <future>

#include "osl/thread.h"
#include "sim/clock.h"

namespace osl {
namespace {

constexpr uint64_t kHourMs = 3600 * 1000;

int SecondOfDay(const SystemTime& t) {
  return (t.hour * 60 + t.minute) * 60 + t.second;
}

// Counter, tick count and local time all follow the clock, skipped time
// included.
TEST(TimeTest, CounterTickCountAndLocalTimeMoveWithVirtualTime) {
  ::setenv("TZ", "UTC0", 1);  // no daylight-saving change within the hour
  ::tzset();
  const uint64_t frequency = QueryPerformanceFrequency();
  ASSERT_EQ(frequency, 10000000u);
  SystemTime before{}, after{};
  GetLocalTime(&before);
  const uint64_t counter = QueryPerformanceCounter();
  const uint64_t tick = GetTickCount64();
  Sleep(kHourMs);
  GetLocalTime(&after);
  const uint64_t elapsed_ticks = QueryPerformanceCounter() - counter;
  EXPECT_GE(elapsed_ticks, 3600 * frequency);
  EXPECT_LT(elapsed_ticks, 3610 * frequency);
  EXPECT_GE(GetTickCount64() - tick, kHourMs);
  const int moved = (SecondOfDay(after) - SecondOfDay(before) + 86400) % 86400;
  EXPECT_GE(moved, 3600);
  EXPECT_LE(moved, 3610);
  EXPECT_GE(after.month, 1);
  EXPECT_LE(after.month, 12);
  EXPECT_LT(after.milliseconds, 1000);
}

uint32_t SleepAnHourThenSignal(void* context) {
  Sleep(kHourMs);
  static_cast<std::promise<void>*>(context)->set_value();
  return 0;
}

// A thread known to the clock that blocks outside it within an IdleScope
// counts as waiting: another thread's hour-long sleep is skipped instead of
// taking an hour, and the count falls back once the scope ends.
TEST(TimeTest, IdleScopeLetsTimeJumpWhileBlockedOutsideTheClock) {
  std::promise<void> signal;
  std::future<void> signalled = signal.get_future();
  const uint64_t start = GetTickCount64();  // this thread is now known
  const auto real_start = std::chrono::steady_clock::now();
  Handle thread = CreateThread(SleepAnHourThenSignal, &signal, nullptr);
  ASSERT_NE(thread, kNullHandle);
  {
    IdleScope idle;
    signalled.wait();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::minutes(1));
  EXPECT_GE(GetTickCount64() - start, kHourMs);
  EXPECT_EQ(WaitForThread(thread, kInfinite), kWaitObject0);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(sim::Clock::Get().Waiting(), 0);
}

}  // namespace
}  // namespace osl
