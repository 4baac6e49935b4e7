// Threads of the OS stand-in, on the simulated machine's clock: their waits
// are clock waits, so virtual time can move while they wait.
#pragma once

#include <cstdint>

#include "osl/handle.h"

namespace osl {

inline constexpr uint32_t kStillActive = 259;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

using ThreadRoutine = uint32_t (*)(void* context);

// Starts at once, known to the clock from birth (sim::Clock::Spawn), as
// the calling thread then is too; kNullHandle on failure. The handle stays
// valid after the thread ends until CloseHandle; closing it does not end the
// thread.
Handle CreateThread(ThreadRoutine routine, void* context, uint32_t* thread_id);
// The exit code, kStillActive while running.
bool GetExitCodeThread(Handle thread, uint32_t* code);
// A clock wait: kWaitObject0 when the thread ended, kWaitTimeout (timeout in
// ms of clock time, kInfinite = none), kWaitFailed.
uint32_t WaitForThread(Handle thread, uint32_t timeout_ms);
// Forced end, done cooperatively (Linux threads cannot be killed safely):
// the thread's stop request is set and it ends at its next wait made where
// it holds nothing (a sleep or clock wait outside every HoldScope throws
// sim::ThreadStopped, which unwinds it), or when it returns after seeing
// ThreadStopRequested; its exit code is then the one given. Time reads
// never end a thread, nor do the waits of the adapter stack, which hold
// their scope. The call waits up to 1 s of real time for that and returns
// true. False with kErrTimeout when the thread has not ended by then (it
// spins, or waits inside a HoldScope; the request stays, so it still ends
// at its next such wait), kErrInvalidHandle for an unknown handle,
// kErrAccessDenied for a thread that had already ended. A thread
// terminating itself gets true at once and ends at its next such wait.
bool TerminateThread(Handle thread, uint32_t exit_code);
// Marks the calling thread, for its lifetime, as holding something by hand
// across its waits (a lock, an allocation, a run under way): a forced end
// requested meanwhile waits for the end of the last such scope. Scopes
// nest.
class HoldScope {
 public:
  HoldScope();
  ~HoldScope();
  HoldScope(const HoldScope&) = delete;
  HoldScope& operator=(const HoldScope&) = delete;
};
// True in a thread whose termination was requested.
bool ThreadStopRequested();
// Sleep on the clock.
void Sleep(uint32_t ms);

// A recursive critical section (the agent's locks). A thread blocked in
// Enter counts as waiting for the clock.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  void Leave();
  bool TryEnter();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace osl
