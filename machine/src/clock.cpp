#include "sim/clock.h"

#include <time.h>

#include <algorithm>
#include <type_traits>

namespace sim {

// One seat per thread: attaching on first use, detaching at thread exit.
// Plain data, so that its accesses (a HoldScope on every driver call) need
// no initialization check; the detach at exit is armed when it attaches.
struct ThreadSeat {
  bool attached = false;
  int holds = 0;  // HoldScopes open on the thread
  StopFlag* stop = nullptr;
  static void Attached();
};
static_assert(std::is_trivially_destructible_v<ThreadSeat>);

namespace {
thread_local ThreadSeat t_seat __attribute__((tls_model("initial-exec")));
}  // namespace

void ThreadSeat::Attached() {
  t_seat.attached = true;
  struct Release {
    ~Release() {
      if (t_seat.attached) Clock::Get().DetachThread();
    }
  };
  static thread_local Release release;
  (void)release;
}

namespace {
constexpr uint64_t kSliceNs = 100'000'000;
}  // namespace

Clock& Clock::Get() {
  // Never destroyed: threads may detach during process exit.
  static Clock* clock = new Clock();
  return *clock;
}

Clock::Clock() : start_real_ns_(RealNs()) {}

uint64_t Clock::RealNs() const {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t Clock::ElapsedNs() const {
  const uint64_t real = RealNs() - start_real_ns_;
  return (real_rate_ == 1.0 ? real
                            : static_cast<uint64_t>(static_cast<double>(real) * real_rate_)) +
         skipped_ns_.load(std::memory_order_acquire);
}

void Clock::SetRealRate(double rate) {
  std::lock_guard<std::mutex> lock(mu_);
  // The time so far is kept: it becomes the skipped amount of a clock that
  // starts again now at the new rate.
  const uint64_t now = ElapsedNs();
  start_real_ns_ = RealNs();
  skipped_ns_.store(now, std::memory_order_release);
  real_rate_ = rate >= 0 ? rate : 1.0;
}

double Clock::RealRate() {
  std::lock_guard<std::mutex> lock(mu_);
  return real_rate_;
}

bool Clock::StopDue() {
  return t_seat.stop && t_seat.holds == 0 && t_seat.stop->requested.load(std::memory_order_relaxed);
}

void Clock::CheckStop() {
  if (StopDue()) throw ThreadStopped{};
}

void HoldScope::Enter() {
  ++t_seat.holds;
}

void HoldScope::Leave() {
  --t_seat.holds;
}

// Not a place to end a thread: device models read the time in the middle
// of a register access, the library in every polling loop.
uint64_t Clock::NowNs() {
  if (!t_seat.attached) {
    std::lock_guard<std::mutex> lock(mu_);
    AttachLocked();
  }
  return ElapsedNs();
}

void Clock::AttachLocked() {
  if (t_seat.attached) return;
  ThreadSeat::Attached();
  ++participants_;
}

void Clock::DetachThread() {
  std::lock_guard<std::mutex> lock(mu_);
  t_seat.attached = false;
  --participants_;
  MaybeAdvanceLocked();
}

std::thread Clock::Spawn(std::function<void()> body, std::shared_ptr<StopFlag> stop) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    AttachLocked();   // the caller runs on: time must not jump under it either
    ++participants_;  // the new thread's seat, taken before it runs
  }
  try {
    return std::thread([body = std::move(body), stop = std::move(stop)] {
      ThreadSeat::Attached();
      t_seat.stop = stop.get();
      try {
        body();
      } catch (const ThreadStopped&) {
      }
      t_seat.stop = nullptr;
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(mu_);
    --participants_;  // the thread never ran: give its seat back
    throw;
  }
}

void Clock::RequestStop(StopFlag& stop) {
  std::lock_guard<std::mutex> lock(mu_);
  stop.requested.store(true);
  cv_.notify_all();
}

void Clock::SetVirtual(bool on) {
  virtual_.store(on);
}
bool Clock::IsVirtual() {
  return virtual_.load();
}

int Clock::Participants() {
  std::lock_guard<std::mutex> lock(mu_);
  return participants_;
}

int Clock::Waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

// With every known thread waiting, jump to the earliest finite deadline.
void Clock::MaybeAdvanceLocked() {
  if (!virtual_.load(std::memory_order_relaxed) || waiting_ < participants_ || deadlines_.empty())
    return;
  uint64_t now = ElapsedNs();
  uint64_t earliest = *deadlines_.begin();
  if (earliest > now) skipped_ns_.fetch_add(earliest - now, std::memory_order_release);
  cv_.notify_all();
}

void Clock::BlockLocked(Waiter& w, uint64_t deadline) {
  if (w.counted) return;
  ++waiting_;
  if (deadline != kForever) {
    w.seat = deadlines_.insert(deadline);
    w.has_seat = true;
  }
  w.counted = true;
}

void Clock::UnblockLocked(Waiter& w) {
  if (!w.counted) return;
  --waiting_;
  if (w.has_seat) deadlines_.erase(w.seat);
  w.has_seat = false;
  w.counted = false;
}

template <typename Pred>
bool Clock::WaitLocked(std::unique_lock<std::mutex>& lock, uint64_t deadline, Pred pred,
                       Waiter& w) {
  AttachLocked();
  bool result;
  for (;;) {
    if (StopDue()) {
      UnblockLocked(w);
      throw ThreadStopped{};
    }
    if ((result = pred())) break;
    uint64_t now = ElapsedNs();
    if (now >= deadline) break;
    BlockLocked(w, deadline);  // again, after a release that did not satisfy pred
    MaybeAdvanceLocked();
    now = ElapsedNs();
    if (now >= deadline) continue;
    if (deadline == kForever)
      cv_.wait(lock);
    else  // bounded slices: chrono overflows on huge spans; the loop re-checks
      cv_.wait_for(lock, std::chrono::nanoseconds(std::min<uint64_t>(deadline - now, kSliceNs)));
  }
  UnblockLocked(w);
  return result;
}

void Clock::SleepForNs(uint64_t ns) {
  std::unique_lock<std::mutex> lock(mu_);
  AttachLocked();
  // Every other thread waits and no deadline is pending: time moves on by
  // exactly the sleep, with no read of the real clock (polling loops sleep
  // a few microseconds at a time, and the read costs more than the rest).
  // No waiter has a deadline, so the jump makes none due: nobody to wake
  // (a wake-up of every waiter per sleep costs two thread switches each).
  if (virtual_.load(std::memory_order_relaxed) && waiting_ + 1 == participants_ &&
      deadlines_.empty() && ns < kForever / 4) {
    CheckStop();
    skipped_ns_.fetch_add(ns, std::memory_order_release);
    return;
  }
  uint64_t now = ElapsedNs();
  uint64_t deadline = ns >= kForever - now ? kForever - 1 : now + ns;
  // Every other thread waits and none is due earlier: time jumps to this
  // deadline at once, as the wait below would make it, without a seat. The
  // waiters are woken only when one of them is due at this deadline.
  if (virtual_.load(std::memory_order_relaxed) && waiting_ + 1 == participants_ &&
      (deadlines_.empty() || *deadlines_.begin() >= deadline)) {
    CheckStop();
    now = ElapsedNs();
    if (deadline > now) {
      skipped_ns_.fetch_add(deadline - now, std::memory_order_release);
      if (!deadlines_.empty() && *deadlines_.begin() <= deadline) cv_.notify_all();
    }
    return;
  }
  Waiter w;
  WaitLocked(
      lock, deadline, [] { return false; }, w);
}

IdleScope::IdleScope() {
  Clock& c = Clock::Get();
  std::lock_guard<std::mutex> lock(c.mu_);
  c.AttachLocked();
  ++c.waiting_;
  c.MaybeAdvanceLocked();
}

IdleScope::~IdleScope() {
  Clock& c = Clock::Get();
  std::lock_guard<std::mutex> lock(c.mu_);
  --c.waiting_;
}

void Event::Set() {
  Clock& c = Clock::Get();
  std::lock_guard<std::mutex> lock(c.mu_);
  signalled_ = true;
  for (Clock::Waiter* w : waiters_) c.UnblockLocked(*w);
  c.cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(Clock::Get().mu_);
  signalled_ = false;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> lock(Clock::Get().mu_);
  return signalled_;
}

bool Event::WaitForNs(uint64_t timeout_ns) {
  Clock& c = Clock::Get();
  std::unique_lock<std::mutex> lock(c.mu_);
  uint64_t now = c.ElapsedNs();
  uint64_t deadline = timeout_ns >= kForever - now ? kForever : now + timeout_ns;
  Clock::Waiter w;
  waiters_.push_back(&w);
  bool ok;
  try {
    ok = c.WaitLocked(
        lock, deadline, [this] { return signalled_; }, w);
  } catch (...) {
    std::erase(waiters_, &w);
    throw;
  }
  std::erase(waiters_, &w);
  if (ok && !manual_) signalled_ = false;
  return ok;
}

}  // namespace sim
