// Time of the OS stand-in: the simulated machine's clock. In virtual mode its
// time jumps ahead while every thread it knows of waits on it (sleeps and
// thread waits are in osl/thread.h); on the host machine it runs at real
// speed.
#pragma once

#include <cstdint>

namespace osl {

// The performance counter: ticks since the system started, and their
// frequency (fixed, 10 MHz).
uint64_t QueryPerformanceCounter();
uint64_t QueryPerformanceFrequency();

// Milliseconds since the system started.
uint64_t GetTickCount64();

// The local time: the wall time at which the clock was first read here,
// moved on by the clock, so virtual time moves it too.
struct SystemTime {
  uint16_t year;
  uint16_t month;        // 1 to 12
  uint16_t day_of_week;  // 0 = Sunday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
void GetLocalTime(SystemTime* time);

// Marks the calling thread, for its lifetime, as blocked outside the clock
// on another thread (a join of a foreign thread): the clock counts it as
// waiting, so time may jump meanwhile instead of falling back to real time.
// Not for a wait whose time-out is real time (a socket's): time must not
// jump while it runs. One scope at a time per thread.
class IdleScope {
 public:
  IdleScope();
  ~IdleScope();
  IdleScope(const IdleScope&) = delete;
  IdleScope& operator=(const IdleScope&) = delete;

 private:
  alignas(8) unsigned char scope_[8];  // the clock's own scope, built in place
};

}  // namespace osl
