// The module doubles of fenra_module_doubles.h.
#include "fenra_module_doubles.h"

#include <cstring>

namespace fenratest {
// Stands in for the adapter module by logging each call's details or count in one shared record
// and answering from values the test sets there beforehand.
ModuleDoubles g_module;
}  // namespace fenratest

using fenratest::g_module;

NAL_STATUS _NalFenraBaseDriverExecuteAqCommand(NAL_ADAPTER_HANDLE Handle, fenra_aq_desc* Desc,
                                               void* Buffer, u16* BufferSize, u8 LongCommand) {
  (void)Handle;
  (void)Buffer;
  g_module.driver_opcodes.push_back(Desc->opcode);
  g_module.driver_long.push_back(LongCommand);
  // A null size pointer is logged as 0xFFFF, so it stays distinct from a size of 0.
  g_module.driver_sizes.push_back(BufferSize != nullptr ? *BufferSize : 0xFFFF);
  return g_module.driver_answer;
}

NAL_STATUS _NalFenraAcquireToolsAq(NAL_ADAPTER_HANDLE Handle, u8 SetPfContext) {
  (void)Handle;
  g_module.acquire_flags.push_back(SetPfContext);
  // Runs before the answer is read, so the hook can still change acquire_answer for this call.
  if (g_module.on_acquire) g_module.on_acquire();
  return g_module.acquire_answer;
}

NAL_STATUS _NalFenraReleaseToolsAq(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  g_module.releases++;
  // Drops the count to zero however many owners there were; `acquired` keeps its value.
  g_module.owners = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWaitForEmpReset(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  g_module.emp_waits++;
  if (g_module.on_emp_wait) g_module.on_emp_wait();
  return NAL_SUCCESS;
}

BOOLEAN _NalFenraGetToolsAqFields(NAL_ADAPTER_HANDLE Handle, u8** Acquired, s32** OwnerCount) {
  (void)Handle;
  // On FALSE the caller's pointers stay unwritten; otherwise they point into the record itself, so
  // writes through them show up in the test.
  if (!g_module.has_fields) return FALSE;
  *Acquired = &g_module.acquired;
  *OwnerCount = &g_module.owners;
  return TRUE;
}
