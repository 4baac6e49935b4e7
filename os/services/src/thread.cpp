// Threads on the simulated machine's clock, and critical sections.
//
// Linux threads cannot be killed safely, so TerminateThread is cooperative:
// it asks the clock to stop the thread, whose next wait outside every
// HoldScope then throws sim::ThreadStopped; the exception unwinds the
// routine and is caught here, at the thread's top, where the exit code given
// to TerminateThread is set.
#include "osl/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "internal.h"
#include "osl/errors.h"
#include "osl/system.h"
#include "sim/clock.h"

namespace osl {

namespace {

constexpr auto kTerminateWait = std::chrono::seconds(1);  // real time

std::atomic<uint32_t> g_next_thread_id{4};
thread_local uint32_t t_thread_id = 0;

uint32_t NewThreadId() {
  return g_next_thread_id.fetch_add(4);
}

class ThreadObject : public internal::KernelObject {
 public:
  explicit ThreadObject(uint32_t id) : id_(id) {}

  uint32_t id() const { return id_; }
  sim::StopFlag& stop() { return *stop_; }
  const std::shared_ptr<sim::StopFlag>& stop_ptr() const { return stop_; }
  sim::Event& done() { return done_; }

  // Ends the thread: a termination requested before this wins over the
  // routine's own result. The exit code is fixed first, then clock waiters
  // are woken, then TerminateThread, whose caller so finds the thread ended.
  void Finish(uint32_t code) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      exit_code_ = terminate_requested_ ? terminate_code_ : code;
      ended_ = true;
    }
    done_.Set();
    {
      std::lock_guard<std::mutex> lock(mu_);
      finished_ = true;
    }
    finished_cv_.notify_all();
  }

  // False when the thread has already ended.
  bool RequestTermination(uint32_t code) {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_) return false;
    terminate_requested_ = true;
    terminate_code_ = code;
    return true;
  }

  bool WaitFinishedRealTime() {
    std::unique_lock<std::mutex> lock(mu_);
    return finished_cv_.wait_for(lock, kTerminateWait, [this] { return finished_; });
  }

  uint32_t exit_code() {
    std::lock_guard<std::mutex> lock(mu_);
    return exit_code_;
  }

 private:
  const uint32_t id_;
  std::shared_ptr<sim::StopFlag> stop_ = std::make_shared<sim::StopFlag>();
  sim::Event done_{true};
  std::mutex mu_;
  std::condition_variable finished_cv_;
  bool ended_ = false;     // exit code fixed
  bool finished_ = false;  // and waiters woken
  bool terminate_requested_ = false;
  uint32_t terminate_code_ = 0;
  uint32_t exit_code_ = kStillActive;
};

thread_local ThreadObject* t_self = nullptr;

}  // namespace

uint32_t GetCurrentThreadId() {
  if (t_thread_id == 0) t_thread_id = NewThreadId();
  return t_thread_id;
}

Handle CreateThread(ThreadRoutine routine, void* context, uint32_t* thread_id) {
  if (!routine) {
    SetLastError(kErrInvalidParameter);
    return kNullHandle;
  }
  auto self = std::make_shared<ThreadObject>(NewThreadId());
  try {
    sim::Clock::Get()
        .Spawn(
            [self, routine, context] {
              t_self = self.get();
              t_thread_id = self->id();
              uint32_t code = 0;
              try {
                code = routine(context);
              } catch (const sim::ThreadStopped&) {
                // terminated: Finish takes the code TerminateThread gave
              }
              t_self = nullptr;
              self->Finish(code);
            },
            self->stop_ptr())
        .detach();
  } catch (const std::system_error&) {
    SetLastError(kErrNotEnoughMemory);
    return kNullHandle;
  }
  if (thread_id) *thread_id = self->id();
  return internal::InsertHandle(self);
}

bool GetExitCodeThread(Handle thread, uint32_t* code) {
  auto t = internal::LookupHandleAs<ThreadObject>(thread);
  if (!t || !code) {
    SetLastError(t ? kErrInvalidParameter : kErrInvalidHandle);
    return false;
  }
  *code = t->exit_code();
  return true;
}

uint32_t WaitForThread(Handle thread, uint32_t timeout_ms) {
  auto t = internal::LookupHandleAs<ThreadObject>(thread);
  if (!t) {
    SetLastError(kErrInvalidHandle);
    return kWaitFailed;
  }
  uint64_t ns = timeout_ms == kInfinite ? sim::kForever : uint64_t{timeout_ms} * 1000000;
  return t->done().WaitForNs(ns) ? kWaitObject0 : kWaitTimeout;
}

bool TerminateThread(Handle thread, uint32_t exit_code) {
  auto t = internal::LookupHandleAs<ThreadObject>(thread);
  if (!t) {
    SetLastError(kErrInvalidHandle);
    return false;
  }
  if (!t->RequestTermination(exit_code)) {
    SetLastError(kErrAccessDenied);  // already ended
    return false;
  }
  sim::Clock::Get().RequestStop(t->stop());
  if (t.get() == t_self) return true;  // ends at its own next wait
  // Not an idle wait: a forced end takes no clock time beyond the real time
  // it lasts, so other threads' clock waits must not run out meanwhile.
  if (!t->WaitFinishedRealTime()) {
    SetLastError(kErrTimeout);  // still runs; ends at its next wait outside a hold
    return false;
  }
  return true;
}

HoldScope::HoldScope() {
  sim::HoldScope::Enter();
}

HoldScope::~HoldScope() {
  sim::HoldScope::Leave();
}

bool ThreadStopRequested() {
  return t_self && t_self->stop().requested.load(std::memory_order_relaxed);
}

void Sleep(uint32_t ms) {
  sim::Clock::Get().SleepForMs(ms);
}

struct CriticalSection::Impl {
  std::recursive_mutex mu;
};

CriticalSection::CriticalSection() : impl_(new Impl) {}
CriticalSection::~CriticalSection() {
  delete impl_;
}

void CriticalSection::Enter() {
  if (impl_->mu.try_lock()) return;
  sim::IdleScope idle;  // blocked outside the clock until the holder leaves
  impl_->mu.lock();
}

void CriticalSection::Leave() {
  impl_->mu.unlock();
}

bool CriticalSection::TryEnter() {
  return impl_->mu.try_lock();
}

}  // namespace osl
