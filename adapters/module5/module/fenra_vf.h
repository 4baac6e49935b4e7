// The Fenra virtual-function personality: a PF opens one of its virtual
// functions as a light-weight VF adapter (not a NAL adapter) with a
// hardware record of its own, whose admin queue the PF programs in its own
// register space, and whose queues are PF queues lent to it through a VSI
// of its own on a VEB of the PF. Its routines fill the module-private
// operations table.
#pragma once

#include "fenra_hw.h"
#include "fenra_switch.h"
#include "nalprivate.h"

// The VF hardware record: the VF's fenra_hw and what the PF lent it.
typedef struct _NAL_FENRA_VF_INTERFACE {
  struct fenra_hw Hw;
  struct fenra_vsi_context Vsi;
  u32 VfNumber;
  u32 FirstQueue;
  u32 QueueCount;
  u32 CurrentQueue;
  u8 AqSetUp;  // the VF admin queue's registers were set up
} NAL_FENRA_VF_INTERFACE;

// The VF handle record: the library's VF handle, then the VF's MAC address
// (set by the caller before the transmit resources are allocated; the
// VF's MAC filter carries it).
typedef struct _NAL_FENRA_VF_ADAPTER {
  NAL_VF_HANDLE Handle;
  u8 MacAddress[6];
} NAL_FENRA_VF_ADAPTER;

inline NAL_FENRA_VF_INTERFACE* _NalFenraGetVfInterface(NAL_VF_HANDLE* Vf) {
  return Vf != nullptr ? static_cast<NAL_FENRA_VF_INTERFACE*>(Vf->ModuleData) : nullptr;
}

// The VF admin-queue registers in the PF's space (+ 4 x VF number).
inline constexpr u32 NAL_FENRA_VF_ASQ_BAL = 0x80800;
inline constexpr u32 NAL_FENRA_VF_ASQ_BAH = 0x81000;
inline constexpr u32 NAL_FENRA_VF_ASQ_LEN = 0x81800;
inline constexpr u32 NAL_FENRA_VF_ASQ_HEAD = 0x82000;
inline constexpr u32 NAL_FENRA_VF_ASQ_TAIL = 0x82800;
inline constexpr u32 NAL_FENRA_VF_ARQ_BAL = 0x80C00;
inline constexpr u32 NAL_FENRA_VF_ARQ_BAH = 0x81400;
inline constexpr u32 NAL_FENRA_VF_ARQ_LEN = 0x81C00;
inline constexpr u32 NAL_FENRA_VF_ARQ_HEAD = 0x82400;
inline constexpr u32 NAL_FENRA_VF_ARQ_TAIL = 0x82C00;

// The VF's message to its PF: an admin command on the VF's send queue
// carrying the message as its buffer. The firmware hands it to the PF as a
// receive-queue event with the same opcode whose 32-bit word at byte 8 is
// NAL_FENRA_VF_MESSAGE_KIND and whose buffer is the message.
inline constexpr u16 NAL_FENRA_AQC_OPC_SEND_MSG_TO_PF = 0x0801;
inline constexpr u32 NAL_FENRA_VF_MESSAGE_KIND = 1;
inline constexpr u32 NAL_FENRA_VF_MESSAGE_POLLS = 10;
inline constexpr u32 NAL_FENRA_VF_MESSAGE_POLL_MS = 10;

// Builds the VF's send and receive queues (no head or tail is written);
// 0xC86A8001 when the queue exists already or has no entries or buffers.
NAL_STATUS _NalFenraVfInitializeAsq(NAL_VF_HANDLE* Vf);
NAL_STATUS _NalFenraVfInitializeArq(NAL_VF_HANDLE* Vf);
