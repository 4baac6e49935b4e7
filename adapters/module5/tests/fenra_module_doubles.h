// Doubles of the adapter module's routines the Fenra hardware code reaches
// through weak references (the base-driver command, the Tools-AQ acquire
// and release, the firmware-reset wait, the Tools-AQ fields), for the tests
// until the module is built. Each test sets what it needs and resets the
// record in its set-up.
#pragma once

#include <functional>
#include <vector>

#include "fenra_hw.h"

namespace fenratest {

struct ModuleDoubles {
  // Base driver: the calls' opcodes, long-command flags and sizes; the
  // answer returned.
  std::vector<u16> driver_opcodes;
  std::vector<u8> driver_long;
  std::vector<u16> driver_sizes;
  NAL_STATUS driver_answer = NAL_SUCCESS;

  // Tools AQ: the module's fields (reported when `has_fields`), the
  // acquire's answer and flags seen, the calls of each routine.
  bool has_fields = false;
  u8 acquired = 0;
  s32 owners = 0;
  NAL_STATUS acquire_answer = NAL_SUCCESS;
  std::vector<u8> acquire_flags;
  unsigned releases = 0;
  unsigned emp_waits = 0;
  // Run by the firmware-reset wait and by the acquire (the reset finishing,
  // the module reprogramming the queue).
  std::function<void()> on_emp_wait;
  std::function<void()> on_acquire;
};

extern ModuleDoubles g_module;

inline void ResetModuleDoubles() {
  g_module = ModuleDoubles{};
}

}  // namespace fenratest
