// Receive descriptors the device completes: its status (legacy byte 12,
// advanced dword 2) is the last thing it writes, so a copy taken while it
// writes may hold the done bit with older fields.
#pragma once

#include "naltypes.h"

// After a copy of the descriptor at Slot showed the done bit: an acquire
// load of the status, so that a second copy holds every field the device
// wrote before it.
inline void _NalAcquireReceiveStatus(void* Slot, BOOLEAN Legacy) {
  u8* const status = static_cast<u8*>(Slot) + (Legacy ? 12 : 8);
  if (Legacy) {
    (void)__atomic_load_n(status, __ATOMIC_ACQUIRE);
  } else {
    (void)__atomic_load_n(reinterpret_cast<u32*>(status), __ATOMIC_ACQUIRE);
  }
}
