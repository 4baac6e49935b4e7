// The Fenra hardware record as far as the module reads it today, and its
// admin-queue debug register write (opcode 0xFF04), sent through the
// adapter's admin-queue send slot. The record sits behind the adapter's
// PrivateData.
#pragma once

#include "nalapi.h"

typedef struct fenra_hw {
  NAL_ADAPTER_HANDLE Adapter;
  u8 DirectRegisterAccess;  // 1: registers are written directly
} fenra_hw;

inline constexpr u16 FENRA_AQ_OPCODE_DEBUG_WRITE_REGISTER = 0xFF04;
inline constexpr u32 FENRA_AQ_DESCRIPTOR_SIZE = 32;

// 0 when the firmware completed the command.
int fenra_aq_debug_write_register(fenra_hw* Hw, u32 Register, u64 Value, void* CommandDetails);

// The module's register write through the admin queue: taken (TRUE, *Status
// its result) in direct programming mode without direct register access;
// otherwise left to the direct write.
BOOLEAN _NalFenraWriteRegisterViaAq(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value,
                                    NAL_STATUS* Status);
