// Process-wide state of the OS layer that library start sets up.
#pragma once

#include "nalcodes.h"
#include "naldebug.h"
#include "naltypes.h"

// The answer of a service this OS layer does not offer.
inline NAL_STATUS _NalNotImplemented(const char* Name) {
  NalDebugPrint(NAL_DEBUG_OS, "%s: Function not implemented\n", Name);
  return NAL_NOT_IMPLEMENTED;
}

// The calling process's id, recorded at start for the driver requests that
// carry it (DMA memory, physical addresses).
extern u32 Global_ProcessId;

// Clears the 32 periodic-callback slots (library start). Threads still
// running from an earlier start keep working on their own records.
void _NalClearTimerCallbackSlots();
