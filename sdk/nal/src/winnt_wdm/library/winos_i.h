// Process-wide state of the OS layer that library start sets up.
#pragma once

#include "naltypes.h"

// The calling process's id, recorded at start for the driver requests that
// carry it (DMA memory, physical addresses).
extern u32 Global_ProcessId;

// Clears the 32 periodic-callback slots (library start). Threads still
// running from an earlier start keep working on their own records.
void _NalClearTimerCallbackSlots();
