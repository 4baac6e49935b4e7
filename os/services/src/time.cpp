// The system's time on the simulated machine's clock.
#include "osl/time.h"

#include <chrono>
#include <ctime>
#include <new>

#include "sim/clock.h"

namespace osl {

namespace {

constexpr uint64_t kCounterFrequency = 10000000;
// 1000000000 / 10000000 gives 100 ns per tick. The division must stay exact, or the counter and
// the reported frequency drift apart.
constexpr uint64_t kNsPerTick = 1000000000 / kCounterFrequency;

}  // namespace

uint64_t QueryPerformanceCounter() {
  return sim::Clock::Get().NowNs() / kNsPerTick;
}

uint64_t QueryPerformanceFrequency() {
  return kCounterFrequency;
}

uint64_t GetTickCount64() {
  return sim::Clock::Get().NowNs() / 1000000;
}

void GetLocalTime(SystemTime* time) {
  using namespace std::chrono;
  if (!time) return;
  // The wall time at which the clock read 0, taken once.
  static const int64_t base_ns = [] {
    int64_t wall = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return wall - static_cast<int64_t>(sim::Clock::Get().NowNs());
  }();
  // Wall time is read just once, so local time then moves with the simulated clock and ignores
  // later changes to the host's clock.
  const int64_t now_ns = base_ns + static_cast<int64_t>(sim::Clock::Get().NowNs());
  const std::time_t seconds = static_cast<std::time_t>(now_ns / 1000000000);
  std::tm local = {};
  ::localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  time->year = static_cast<uint16_t>(local.tm_year + 1900);
  time->month = static_cast<uint16_t>(local.tm_mon + 1);
  time->day_of_week = static_cast<uint16_t>(local.tm_wday);
  time->day = static_cast<uint16_t>(local.tm_mday);
  time->hour = static_cast<uint16_t>(local.tm_hour);
  time->minute = static_cast<uint16_t>(local.tm_min);
  time->second = static_cast<uint16_t>(local.tm_sec);
  // For 1234567890123 ns the first division gives 1234567 ms, and the remainder is 567.
  time->milliseconds = static_cast<uint16_t>(now_ns / 1000000 % 1000);
}

IdleScope::IdleScope() {
  // The object is built inside the raw bytes of scope_, so the build must stop if it no longer
  // fits or needs stricter alignment.
  static_assert(sizeof(sim::IdleScope) <= sizeof(scope_) && alignof(sim::IdleScope) <= 8);
  ::new (static_cast<void*>(scope_)) sim::IdleScope;
}

IdleScope::~IdleScope() {
  // An object made by placement new is not destroyed with its storage, so its destructor is called
  // by hand.
  std::launder(reinterpret_cast<sim::IdleScope*>(scope_))->~IdleScope();
}

}  // namespace osl
