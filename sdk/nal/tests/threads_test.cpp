// Spin locks, atomics, periodic callbacks, worker threads, and debug output
// from several threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nallibrary.h"
#include "nalos.h"
#include "osl/handle.h"
#include "osl/testing.h"
#include "osl/thread.h"
#include "sim/clock.h"

namespace {

using naltest::NalTest;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr u64 kTicksPerMs = 10000;

class ThreadsTest : public NalTest {
 protected:
  void WaitFor(NAL_THREAD* thread) {
    ASSERT_EQ(osl::WaitForThread(thread->Thread, osl::kInfinite), osl::kWaitObject0);
  }
};

// ---- Spin locks and atomics ----

struct LockedCounter {
  NAL_SPIN_LOCK lock;
  u64 count = 0;  // guarded by lock
};

u32 CountUnderLock(void* context) {
  auto* counter = static_cast<LockedCounter*>(context);
  for (int i = 0; i < 2000; i++) {
    NalAcquireSpinLock(&counter->lock);
    counter->count++;
    NalReleaseSpinLock(&counter->lock);
  }
  return 0;
}

TEST_F(ThreadsTest, SpinLockSerialisesThreads) {
  ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);  // the waits go through the driver
  LockedCounter counter;
  NalInitializeSpinLock(&counter.lock);
  EXPECT_EQ(counter.lock.Initialized, 1);
  EXPECT_EQ(counter.lock.Lock, 0u);

  NAL_THREAD threads[4];
  for (NAL_THREAD& thread : threads) {
    ASSERT_EQ(NalCreateThread(CountUnderLock, &counter, &thread), NAL_SUCCESS);
  }
  for (NAL_THREAD& thread : threads) WaitFor(&thread);
  EXPECT_EQ(counter.count, 4u * 2000);
  EXPECT_EQ(counter.lock.Lock, 0u);
  EXPECT_EQ(counter.lock.Held, 0);
  NalExitOs();
}

TEST_F(ThreadsTest, SpinLockStates) {
  NAL_SPIN_LOCK lock = {};
  NalAcquireSpinLock(&lock);  // not initialised: nothing happens
  EXPECT_EQ(lock.Lock, 0u);
  EXPECT_EQ(lock.Held, 0);

  NalInitializeSpinLock(&lock);
  NalAcquireSpinLock(&lock);
  EXPECT_EQ(lock.Lock, 1u);
  EXPECT_EQ(lock.Held, 1);
  NalReleaseSpinLock(&lock);
  EXPECT_EQ(lock.Lock, 0u);
  EXPECT_EQ(lock.Held, 0);
  NalReleaseSpinLock(&lock);  // not held: nothing happens
  EXPECT_EQ(lock.Lock, 0u);

  NalAcquireSpinLock(&lock);
  NalUninitializeSpinLock(&lock);
  EXPECT_EQ(lock.Lock, 0u);
  EXPECT_EQ(lock.Initialized, 0);
  EXPECT_EQ(lock.Held, 0);

  NalInitializeSpinLock(nullptr);
  NalAcquireSpinLock(nullptr);
  NalReleaseSpinLock(nullptr);
  NalUninitializeSpinLock(nullptr);
}

TEST_F(ThreadsTest, Atomics) {
  u32 value = 5;
  EXPECT_EQ(NalAtomicIncrement32(&value), 6u);
  EXPECT_EQ(NalAtomicDecrement32(&value), 5u);
  EXPECT_EQ(NalAtomicTestSet32(&value, 4, 9), 5u);  // not 4: unchanged
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(NalAtomicTestSet32(&value, 5, 9), 5u);
  EXPECT_EQ(value, 9u);
  u32 zero = 0;
  EXPECT_EQ(NalAtomicDecrement32(&zero), 0xFFFFFFFFu);
  EXPECT_EQ(NalAtomicIncrement32(nullptr), 0u);
  EXPECT_EQ(NalAtomicDecrement32(nullptr), 0u);
  EXPECT_EQ(NalAtomicTestSet32(nullptr, 0, 1), 0u);

  // Increments from several threads are not lost.
  struct Shared {
    u32 value = 0;
  } shared;
  auto routine = [](void* context) -> u32 {
    for (int i = 0; i < 5000; i++) NalAtomicIncrement32(&static_cast<Shared*>(context)->value);
    return 0;
  };
  NAL_THREAD threads[4];
  for (NAL_THREAD& thread : threads) ASSERT_EQ(NalCreateThread(routine, &shared, &thread), 0u);
  for (NAL_THREAD& thread : threads) WaitFor(&thread);
  EXPECT_EQ(shared.value, 20000u);
}

// ---- Periodic callbacks ----

struct CallbackLog {
  std::atomic<int> calls{0};
  std::atomic<u64> first_call{0};
  u64 block_ms = 0;  // time each call takes
};

void RecordCall(void* context) {
  auto* log = static_cast<CallbackLog*>(context);
  u64 expected = 0;
  log->first_call.compare_exchange_strong(expected, NalGetTimeStamp());
  log->calls++;
  if (log->block_ms != 0) sim::Clock::Get().SleepForMs(log->block_ms);
}

TEST_F(ThreadsTest, CallbackComesEveryIntervalOnItsOwnThread) {
  // Time moves by the threads' waits only, not by the real time the
  // callback thread takes to start.
  sim::WaitsOnlyScope waits_only;
  CallbackLog log;
  u32 interval = 100;
  u32 slot = 99;
  const u64 registered = NalGetTimeStamp();
  ASSERT_EQ(NalRegisterTimerCallback(RecordCall, &interval, &log, &slot), NAL_SUCCESS);
  EXPECT_EQ(slot, 0u);
  sim::Clock::Get().SleepForMs(150);
  ASSERT_EQ(log.calls.load(), 1);
  const u64 first = log.first_call.load() - registered;
  EXPECT_GE(first, 100 * kTicksPerMs);  // one interval after registration
  EXPECT_LT(first, 150 * kTicksPerMs);

  sim::Clock::Get().SleepForMs(1000);
  const int calls = log.calls.load();
  EXPECT_GE(calls, 10);
  EXPECT_LE(calls, 12);
  EXPECT_EQ(NalUnregisterTimerCallback(slot), NAL_SUCCESS);
  const int after = log.calls.load();
  sim::Clock::Get().SleepForMs(1000);
  EXPECT_EQ(log.calls.load(), after);  // the thread has ended
}

TEST_F(ThreadsTest, ThirtyTwoSlots) {
  CallbackLog log;
  u32 interval = 60000;
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  for (u32 i = 0; i < NAL_MAX_TIMER_CALLBACKS; i++) {
    u32 slot = 99;
    ASSERT_EQ(NalRegisterTimerCallback(RecordCall, &interval, &log, &slot), NAL_SUCCESS);
    EXPECT_EQ(slot, i);
  }
  osl::testing::TakeDebuggerOutput();
  // Full: refused whatever the arguments.
  EXPECT_EQ(NalRegisterTimerCallback(nullptr, nullptr, nullptr, nullptr),
            NAL_TIMER_CALLBACK_FAILED);
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
              HasSubstr("Callback registration return code: c86a800c\n"));

  EXPECT_EQ(NalUnregisterTimerCallback(31), NAL_SUCCESS);
  EXPECT_EQ(NalUnregisterTimerCallback(31), NAL_INVALID_PARAMETER);  // twice
  EXPECT_EQ(NalUnregisterTimerCallback(32), NAL_INVALID_PARAMETER);
  // A free slot again: the arguments are checked.
  u32 slot = 0;
  EXPECT_EQ(NalRegisterTimerCallback(RecordCall, nullptr, &log, &slot), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalRegisterTimerCallback(RecordCall, &interval, &log, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalRegisterTimerCallback(nullptr, &interval, &log, &slot), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalRegisterTimerCallback(RecordCall, &interval, &log, &slot), NAL_SUCCESS);
  EXPECT_EQ(slot, 31u);

  for (u32 i = 0; i < NAL_MAX_TIMER_CALLBACKS; i++) {
    EXPECT_EQ(NalUnregisterTimerCallback(i), NAL_SUCCESS);
  }
}

TEST_F(ThreadsTest, SlowCallbackNeverReachesItsReusedSlot) {
  // The first callback takes 10 s: unregistering gives up after 3 intervals.
  CallbackLog slow;
  slow.block_ms = 10000;
  u32 interval = 100;
  u32 slot = 99;
  ASSERT_EQ(NalRegisterTimerCallback(RecordCall, &interval, &slow, &slot), NAL_SUCCESS);
  sim::Clock::Get().SleepForMs(150);
  ASSERT_EQ(slow.calls.load(), 1);  // now inside its callback

  const u64 before = NalGetTimeStamp();
  EXPECT_EQ(NalUnregisterTimerCallback(slot), NAL_SUCCESS);
  const u64 waited = NalGetTimeStamp() - before;
  EXPECT_GE(waited, 300 * kTicksPerMs);
  EXPECT_LT(waited, 1000 * kTicksPerMs);

  // The slot is handed out again while the old thread still runs.
  CallbackLog fresh;
  u32 fresh_slot = 99;
  ASSERT_EQ(NalRegisterTimerCallback(RecordCall, &interval, &fresh, &fresh_slot), NAL_SUCCESS);
  EXPECT_EQ(fresh_slot, slot);
  sim::Clock::Get().SleepForMs(20000);  // the slow call has long returned
  EXPECT_EQ(slow.calls.load(), 1);      // the old thread ended after its call
  EXPECT_GE(fresh.calls.load(), 150);   // only the new thread calls the new callback
  EXPECT_EQ(NalUnregisterTimerCallback(fresh_slot), NAL_SUCCESS);
}

// ---- Worker threads ----

struct Worker {
  sim::Event release;
  std::atomic<bool> started{false};
};

u32 WaitForRelease(void* context) {
  auto* worker = static_cast<Worker*>(context);
  worker->started = true;
  worker->release.WaitForNs(sim::kForever);
  return 7;
}

// Waits in the library's delays until released, then in its own sleeps.
struct Waiter {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
};

u32 DelayThenSleep(void* context) {
  auto* waiter = static_cast<Waiter*>(context);
  waiter->started = true;
  while (!waiter->release) NalDelayMilliseconds(10);
  for (;;) osl::Sleep(1000);
}

TEST_F(ThreadsTest, WorkerThreadRunsAndEnds) {
  Worker worker;
  NAL_THREAD thread = {};
  ASSERT_EQ(NalCreateThread(WaitForRelease, &worker, &thread), NAL_SUCCESS);
  EXPECT_NE(thread.Thread, 0u);
  EXPECT_NE(thread.ThreadId, 0u);
  EXPECT_TRUE(NalIsThreadRunning(&thread));
  worker.release.Set();
  WaitFor(&thread);
  EXPECT_TRUE(worker.started.load());
  EXPECT_FALSE(NalIsThreadRunning(&thread));
  u32 code = 0;
  ASSERT_TRUE(osl::GetExitCodeThread(thread.Thread, &code));
  EXPECT_EQ(code, 7u);
  osl::CloseHandle(thread.Thread);

  NAL_THREAD untouched = {123, 456};
  EXPECT_EQ(NalCreateThread(nullptr, &worker, &untouched), NAL_INVALID_PARAMETER);
  EXPECT_EQ(untouched.Thread, 123u);
  EXPECT_EQ(untouched.ThreadId, 456u);
  EXPECT_EQ(NalCreateThread(WaitForRelease, &worker, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_FALSE(NalIsThreadRunning(nullptr));
}

// A worker that waits in the library's delays is not ended there: the
// library holds what it took across its waits (a driver call, a lock, a
// hardware semaphore). The request stays; the worker ends, with code 0, at
// its first wait of its own.
TEST_F(ThreadsTest, TerminatedThreadEndsAtItsOwnWaitWithCodeZero) {
  ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
  Waiter waiter;
  NAL_THREAD thread = {};
  ASSERT_EQ(NalCreateThread(DelayThenSleep, &waiter, &thread), NAL_SUCCESS);
  while (!waiter.started.load()) sim::Clock::Get().SleepForMs(1);
  EXPECT_EQ(NalTerminateThread(&thread), NAL_RESOURCE_NOT_AVAILABLE);  // not ended in 1 s
  EXPECT_TRUE(NalIsThreadRunning(&thread));
  waiter.release = true;
  WaitFor(&thread);
  EXPECT_FALSE(NalIsThreadRunning(&thread));
  u32 code = 99;
  ASSERT_TRUE(osl::GetExitCodeThread(thread.Thread, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(NalTerminateThread(&thread), NAL_RESOURCE_NOT_AVAILABLE);  // already ended
  EXPECT_EQ(NalTerminateThread(nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  osl::CloseHandle(thread.Thread);

  // Ended at once when it already waits in its own sleep.
  Waiter sleeper;
  sleeper.release = true;
  ASSERT_EQ(NalCreateThread(DelayThenSleep, &sleeper, &thread), NAL_SUCCESS);
  while (!sleeper.started.load()) sim::Clock::Get().SleepForMs(1);
  EXPECT_EQ(NalTerminateThread(&thread), NAL_SUCCESS);
  EXPECT_FALSE(NalIsThreadRunning(&thread));
  ASSERT_TRUE(osl::GetExitCodeThread(thread.Thread, &code));
  EXPECT_EQ(code, 0u);
  osl::CloseHandle(thread.Thread);
  NalExitOs();
}

// Each wait of the library made by a thread whose end was asked before it:
// none ends the thread, whose own next wait then does.
struct LibraryWaits {
  NAL_THREAD self = {};
  std::atomic<bool> go{false};
  std::atomic<int> done{0};  // waits passed
  std::atomic<bool> after{false};
};

void NoteCall(void*) {}

u32 WaitInTheLibrary(void* context) {
  auto* w = static_cast<LibraryWaits*>(context);
  while (!w->go) {
  }
  EXPECT_EQ(NalTerminateThread(&w->self), NAL_SUCCESS);  // its own: at once
  NalDelayMicroseconds(50);
  w->done++;
  NalDelayMilliseconds(20);
  w->done++;
  NalGetTimeStamp();
  w->done++;
  u32 interval = 10, slot = 0;
  if (NalRegisterTimerCallback(NoteCall, &interval, nullptr, &slot) == NAL_SUCCESS) {
    EXPECT_EQ(NalUnregisterTimerCallback(slot), NAL_SUCCESS);  // waits for the slot's thread
    w->done++;
  }
  osl::Sleep(1);
  w->after = true;
  return 5;
}

TEST_F(ThreadsTest, LibraryWaitsDoNotEndAThreadWhoseEndWasAsked) {
  ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
  LibraryWaits waits;
  ASSERT_EQ(NalCreateThread(WaitInTheLibrary, &waits, &waits.self), NAL_SUCCESS);
  waits.go = true;
  WaitFor(&waits.self);
  EXPECT_EQ(waits.done.load(), 4);
  EXPECT_FALSE(waits.after.load());
  u32 code = 99;
  ASSERT_TRUE(osl::GetExitCodeThread(waits.self.Thread, &code));
  EXPECT_EQ(code, 0u);
  osl::CloseHandle(waits.self.Thread);
  NalExitOs();
}

// ---- Debug output from several threads ----

u32 PrintLines(void* context) {
  const int id = static_cast<int>(reinterpret_cast<intptr_t>(context));
  for (int i = 0; i < 200; i++) {
    NalDebugPrint(NAL_DEBUG_OS, "thread %d line %03d %s\n", id, i, "....................");
  }
  return 0;
}

TEST_F(ThreadsTest, LinesOfSeveralThreadsStayWhole) {
  ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  const std::string path = Path("threads.log");
  ASSERT_EQ(NalOpenDebugLogFile(path.c_str()), NAL_SUCCESS);
  NAL_THREAD threads[4];
  for (int t = 0; t < 4; t++) {
    ASSERT_EQ(
        NalCreateThread(PrintLines, reinterpret_cast<void*>(static_cast<intptr_t>(t)), &threads[t]),
        NAL_SUCCESS);
  }
  for (NAL_THREAD& thread : threads) WaitFor(&thread);
  NalCloseDebugLogFile();
  NalExitOs();

  std::ifstream in(path);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    if (line.find(" line ") == std::string::npos) continue;
    EXPECT_THAT(line, MatchesRegex("00004000:[0-9]{5}: thread [0-3] line [0-9]{3} \\.{20}"));
    lines++;
  }
  EXPECT_EQ(lines, 800);
}

}  // namespace
