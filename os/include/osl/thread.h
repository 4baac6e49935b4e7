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

// Starts at once; kNullHandle on failure. The handle stays valid after the
// thread ends until CloseHandle.
Handle CreateThread(ThreadRoutine routine, void* context, uint32_t* thread_id);
// The exit code, kStillActive while running.
bool GetExitCodeThread(Handle thread, uint32_t* code);
// kWaitObject0 when the thread ended, kWaitTimeout, kWaitFailed.
uint32_t WaitForThread(Handle thread, uint32_t timeout_ms);
// Forced end, done cooperatively: the thread's stop request is set and it
// ends at its next clock wait or stop check (ThreadStopRequested), with the
// given exit code. Returns false for an unknown or ended thread.
bool TerminateThread(Handle thread, uint32_t exit_code);
// True in a thread whose termination was requested.
bool ThreadStopRequested();
// Sleep on the clock.
void Sleep(uint32_t ms);

// A recursive critical section (the agent's locks).
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  void Enter();
  void Leave();
  bool TryEnter();
 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace osl
