// A virtual function opened as an adapter: what every family's VF adapter
// does the same way. The VF opens its parent physical function for what
// only the parent owns, reaches its own registers through the parent's
// indirect window where it has to, stops its units the same way, counts
// its packets in 32-bit registers with wrap counts and talks to the parent
// over the mailbox in one request/answer frame. The family gives its
// register offsets and its mailbox access.
#pragma once

#include "naladapter.h"
#include "naldevice.h"

// The wrap counts a VF keeps of its 32-bit counters.
enum : u32 {
  NAL_VF_WRAP_RX_PACKETS,
  NAL_VF_WRAP_TX_PACKETS,
  NAL_VF_WRAP_RX_OCTETS,
  NAL_VF_WRAP_TX_OCTETS,
  NAL_VF_WRAP_COUNT
};

// What a VF adapter keeps of its parent and its counters (a member of the
// family's VF state).
typedef struct _NAL_VF_LINK {
  NAL_DEVICE_LOCATION ParentLocation;
  NAL_ADAPTER_HANDLE ParentHandle;  // NULL until the parent is open
  u32 VfIndex;                      // the function's index on its parent
  u32 Wraps[NAL_VF_WRAP_COUNT];
} NAL_VF_LINK;

// Opens the parent of the VF at Location: its PCI location and its
// handle. On a failure ParentHandle stays NULL and the status is returned.
NAL_STATUS _NalVfOpenParent(const NAL_DEVICE_LOCATION& Location, NAL_VF_LINK* Vf);
// Releases the parent when it is open.
void _NalVfReleaseParent(NAL_VF_LINK* Vf);

// The parent's window onto its VFs' registers: a select register (enable
// bit 31, the VF's index in bits 16 and up, the register's word offset
// times 4) and a data register.
typedef struct _NAL_VF_INDIRECT_WINDOW {
  u32 Select;
  u32 Data;
} NAL_VF_INDIRECT_WINDOW;

NAL_STATUS _NalVfWriteRegisterIndirect(const NAL_VF_LINK& Vf, const NAL_VF_INDIRECT_WINDOW& Window,
                                       u32 Register, u32 Value);
// Value NULL: the data register is not read.
NAL_STATUS _NalVfReadRegisterIndirect(const NAL_VF_LINK& Vf, const NAL_VF_INDIRECT_WINDOW& Window,
                                      u32 Register, u32* Value);

// The stop of a VF adapter: transmit and receive units off, interrupts
// masked, then 500 ms for the queues to drain.
void _NalVfStopUnits(NAL_ADAPTER_HANDLE Handle);

// The function's packet counters (32-bit registers at TxOffset and
// RxOffset) added to the totals.
void _NalVfAccumulatePackets(NAL_ADAPTER_HANDLE Handle, NAL_VF_LINK& Vf, u32 TxOffset, u32 RxOffset,
                             u64& TxTotal, u64& RxTotal, BOOLEAN Transmit, BOOLEAN Receive);

// A VF queue takes advanced descriptors only: a request for another type
// is logged (Direction "Tx" or "Rx") and served as advanced.
void _NalVfNoteForcedDescriptorType(const char* Direction, u32 Type);

// The VF's side of the mailbox: the family's access to its mailbox and the
// polls of the frame.
typedef struct _NAL_VF_MAILBOX {
  BOOLEAN (*Write)(NAL_ADAPTER_HANDLE Handle, u32* Message, u16 Size);
  BOOLEAN (*Read)(NAL_ADAPTER_HANDLE Handle, u32* Message, u16 Size);
  BOOLEAN (*CheckForAck)(NAL_ADAPTER_HANDLE Handle);
  BOOLEAN (*CheckForMessage)(NAL_ADAPTER_HANDLE Handle);
  u32 AckPolls;             // polls for the parent's acknowledgement of a request
  u32 AckPollMilliseconds;  // apart
  u32 MessagePolls;         // polls for an answer, 1 ms apart
} NAL_VF_MAILBOX;

// The mailbox of a family whose hardware code has the usual routines on
// its hardware record (mailbox 0 is the VF's own; Success their success
// code).
template <typename Hw, Hw* (*HwOf)(NAL_ADAPTER_HANDLE), s32 (*WriteMbx)(Hw*, u32*, u16, u16),
          s32 (*ReadMbx)(Hw*, u32*, u16, u16), s32 (*CheckForAck)(Hw*, u16),
          s32 (*CheckForMsg)(Hw*, u16), s32 Success>
constexpr NAL_VF_MAILBOX NalVfMailboxOf(u32 AckPolls, u32 AckPollMilliseconds, u32 MessagePolls) {
  return {[](NAL_ADAPTER_HANDLE Handle, u32* Message, u16 Size) -> BOOLEAN {
            return WriteMbx(HwOf(Handle), Message, Size, 0) == Success ? TRUE : FALSE;
          },
          [](NAL_ADAPTER_HANDLE Handle, u32* Message, u16 Size) -> BOOLEAN {
            return ReadMbx(HwOf(Handle), Message, Size, 0) == Success ? TRUE : FALSE;
          },
          [](NAL_ADAPTER_HANDLE Handle) -> BOOLEAN {
            return CheckForAck(HwOf(Handle), 0) == Success ? TRUE : FALSE;
          },
          [](NAL_ADAPTER_HANDLE Handle) -> BOOLEAN {
            return CheckForMsg(HwOf(Handle), 0) == Success ? TRUE : FALSE;
          },
          AckPolls,
          AckPollMilliseconds,
          MessagePolls};
}

// A request: written, then the acknowledgement polled for. NAL_TIMEOUT_ERROR
// when the write fails or no acknowledgement comes.
NAL_STATUS _NalVfSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, const NAL_VF_MAILBOX& Mailbox,
                                    NAL_MAILBOX_MESSAGE* Message);
// An answer: polled for, then read. NAL_TIMEOUT_ERROR when none comes or
// the read fails.
NAL_STATUS _NalVfReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle, const NAL_VF_MAILBOX& Mailbox,
                                       NAL_MAILBOX_MESSAGE* Message);
