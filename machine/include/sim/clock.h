// The process-wide clock of the simulated machine.
//
// Every delay, sleep, time stamp and time-out of the stack reads this clock.
// In virtual mode (the default) its time is the real time elapsed since the
// clock started plus a skipped amount. The skipped amount grows whenever every
// thread the clock knows of is waiting in a clock wait: time then jumps to the
// earliest deadline, so a wait of 20 s costs microseconds. A thread that spins
// instead of waiting keeps the clock at real speed. In real mode (the host
// machine) time never jumps.
//
// A thread becomes known to the clock the first time it reads or waits on it
// and is forgotten when it exits. A known thread that blocks outside the clock
// (joining a foreign thread, reading a console) wraps that call in IdleScope,
// or the clock falls back to real time while it blocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sim {

inline constexpr uint64_t kForever = UINT64_MAX;

// Thrown by the waits of a thread that was asked to stop (StopFlag), and
// caught at the top of a thread started with Clock::Spawn: the forced end of
// a thread happens at its next wait (sleep or clock wait) outside every
// HoldScope. Reading the time never ends a thread.
struct ThreadStopped {};

// Shared between a spawned thread and whoever may ask it to stop.
struct StopFlag {
  std::atomic<bool> requested{false};
};

class Clock {
 public:
  static Clock& Get();

  // Nanoseconds since the clock started. Monotonic.
  uint64_t NowNs();
  uint64_t NowUs() { return NowNs() / 1000; }

  void SleepForNs(uint64_t ns);
  void SleepForUs(uint64_t us) { SleepForNs(us * 1000); }
  void SleepForMs(uint64_t ms) { SleepForNs(ms * 1000000); }

  // Virtual mode lets time jump; real mode (host machine) never does.
  void SetVirtual(bool on);
  bool IsVirtual();

  // Starts a thread that the clock knows of from the start, so that time
  // cannot jump between its creation and its first clock call. The calling
  // thread becomes known too.
  // With a stop flag, RequestStop makes the thread's next wait outside every
  // HoldScope throw ThreadStopped, which ends the thread.
  std::thread Spawn(std::function<void()> body, std::shared_ptr<StopFlag> stop = nullptr);
  void RequestStop(StopFlag& stop);

  // How fast time runs while some known thread is not waiting: 1 is real
  // speed (the default). A test whose thread must keep pace with a device
  // (a transmit queue to be fed in time) slows it, so that its result does not
  // depend on how loaded the host is. At 0 time moves only by clock waits
  // (WaitsOnlyScope). Set it while no other thread reads the clock.
  void SetRealRate(double rate);
  double RealRate();

  // Number of threads the clock knows of, and how many of them wait.
  int Participants();
  int Waiting();

 private:
  friend class Event;
  friend class IdleScope;
  friend struct ThreadSeat;
  Clock();

  uint64_t RealNs() const;
  uint64_t ElapsedNs() const;
  void AttachLocked();
  void DetachThread();
  // A thread in a clock wait. It counts as waiting (and its deadline as a
  // deadline) only while it is blocked; whoever makes its wait end early
  // (Event::Set) unblocks it at once, so time cannot jump past the moment it
  // was released while it has not yet run.
  struct Waiter {
    bool counted = false;
    bool has_seat = false;
    std::multiset<uint64_t>::iterator seat;
  };
  void BlockLocked(Waiter& w, uint64_t deadline);
  void UnblockLocked(Waiter& w);
  // Waits until pred() holds or the deadline passes; returns pred().
  template <typename Pred>
  bool WaitLocked(std::unique_lock<std::mutex>& lock, uint64_t deadline, Pred pred, Waiter& w);
  void MaybeAdvanceLocked();
  static bool StopDue();
  static void CheckStop();

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t start_real_ns_;
  double real_rate_ = 1.0;
  std::atomic<uint64_t> skipped_ns_{0};  // grows under mu_, read lock-free
  std::atomic<bool> virtual_{true};
  int participants_ = 0;
  int waiting_ = 0;
  std::multiset<uint64_t> deadlines_;
};

// Marks the calling thread as waiting outside the clock for its lifetime.
class IdleScope {
 public:
  IdleScope();
  ~IdleScope();
  IdleScope(const IdleScope&) = delete;
  IdleScope& operator=(const IdleScope&) = delete;
};

// Marks the calling thread, for its lifetime, as holding something by hand
// across its waits (a lock, an allocation, a call into the driver, a run
// under way): a stop requested meanwhile is not taken at those waits but at
// the first wait after the last such scope has ended. Scopes nest.
class HoldScope {
 public:
  HoldScope() { Enter(); }
  ~HoldScope() { Leave(); }
  HoldScope(const HoldScope&) = delete;
  HoldScope& operator=(const HoldScope&) = delete;
  // The same without a scope object, for a wrapper of this one.
  static void Enter();
  static void Leave();
};

// While it lives, time moves only by clock waits: the real time that threads
// spend running is not counted (real rate 0), so a window of a few
// microseconds between two steps of a test holds however loaded the host is.
// For a test that drives a model itself. Every known thread must then wait
// on the clock (or in an IdleScope) for time to move at all: a thread that
// spins until the clock passes a deadline never gets there. Set it while no
// other thread reads the clock; the rate before it comes back at its end.
class WaitsOnlyScope {
 public:
  WaitsOnlyScope() : rate_(Clock::Get().RealRate()) { Clock::Get().SetRealRate(0); }
  ~WaitsOnlyScope() { Clock::Get().SetRealRate(rate_); }
  WaitsOnlyScope(const WaitsOnlyScope&) = delete;
  WaitsOnlyScope& operator=(const WaitsOnlyScope&) = delete;

 private:
  double rate_;
};

// An event whose waits are clock waits: a waiter counts as waiting, with the
// time-out as its deadline.
class Event {
 public:
  explicit Event(bool manual_reset = true) : manual_(manual_reset) {}
  void Set();
  void Reset();
  bool IsSet();
  // True when the event was set before the time-out (kForever: no time-out).
  bool WaitForNs(uint64_t timeout_ns);

 private:
  bool manual_;
  bool signalled_ = false;  // guarded by the clock's mutex, as is waiters_
  std::vector<Clock::Waiter*> waiters_;
};

}  // namespace sim
