// The shared steps of a virtual function opened as an adapter.
#include "nalvfadapter.h"

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalopen.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalregbits.h"

namespace {

constexpr NAL_DEBUG_MASK kDebugStart = 0x800;
constexpr NAL_DEBUG_MASK kDebugMailbox = 0x100000;
constexpr u32 kIndirectEnable = 0x80000000;
constexpr u32 kStopDrainMilliseconds = 500;

u32 SelectWord(const NAL_VF_LINK& Vf, u32 Register) {
  return kIndirectEnable | Vf.VfIndex << 16 | Register << 2;
}

}  // namespace

NAL_STATUS _NalVfOpenParent(const NAL_DEVICE_LOCATION& Location, NAL_VF_LINK* Vf) {
  NAL_STATUS status =
      NalGetDeviceLocationFromPciLocation(Location.Vf.ParentLocation, &Vf->ParentLocation);
  if (status == NAL_SUCCESS) {
    status = NalInitializeAdapter(Vf->ParentLocation, nullptr, &Vf->ParentHandle, 0);
  }
  if (status != NAL_SUCCESS) Vf->ParentHandle = nullptr;
  return status;
}

void _NalVfReleaseParent(NAL_VF_LINK* Vf) {
  if (Vf->ParentHandle == nullptr) return;
  NalReleaseAdapter(Vf->ParentHandle);
  Vf->ParentHandle = nullptr;
}

NAL_STATUS _NalVfWriteRegisterIndirect(const NAL_VF_LINK& Vf, const NAL_VF_INDIRECT_WINDOW& Window,
                                       u32 Register, u32 Value) {
  nalreg::Write(Vf.ParentHandle, Window.Select, SelectWord(Vf, Register));
  nalreg::Write(Vf.ParentHandle, Window.Data, Value);
  nalreg::Write(Vf.ParentHandle, Window.Select, 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalVfReadRegisterIndirect(const NAL_VF_LINK& Vf, const NAL_VF_INDIRECT_WINDOW& Window,
                                      u32 Register, u32* Value) {
  nalreg::Write(Vf.ParentHandle, Window.Select, SelectWord(Vf, Register));
  if (Value != nullptr) *Value = nalreg::Read(Vf.ParentHandle, Window.Data);
  nalreg::Write(Vf.ParentHandle, Window.Select, 0);
  return NAL_SUCCESS;
}

void _NalVfStopUnits(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kDebugStart,
                "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  NalSetTransmitUnit(Handle, FALSE);
  NalSetReceiveUnit(Handle, FALSE);
  NalSetInterrupts(Handle, FALSE);
  NalDelayMilliseconds(kStopDrainMilliseconds);
}

void _NalVfAccumulatePackets(NAL_ADAPTER_HANDLE Handle, NAL_VF_LINK& Vf, u32 TxOffset, u32 RxOffset,
                             u64& TxTotal, u64& RxTotal, BOOLEAN Transmit, BOOLEAN Receive) {
  if (Transmit) nalreg::Accumulate(Handle, TxOffset, TxTotal, Vf.Wraps[NAL_VF_WRAP_TX_PACKETS]);
  if (Receive) nalreg::Accumulate(Handle, RxOffset, RxTotal, Vf.Wraps[NAL_VF_WRAP_RX_PACKETS]);
}

void _NalVfNoteForcedDescriptorType(const char* Direction, u32 Type) {
  if (Type == 1) return;
  NalDebugPrint(kDebugStart,
                "Set%sDescriptorType forcing advanced descriptor type. %d was requested.\n",
                Direction, Type);
}

NAL_STATUS _NalVfSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, const NAL_VF_MAILBOX& Mailbox,
                                    NAL_MAILBOX_MESSAGE* Message) {
  if (Message == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kDebugMailbox, "VF Sending Msg: Size = %d\t Data = %8.8x\n", Message->Size,
                Message->Data[0]);
  NAL_STATUS status = NAL_TIMEOUT_ERROR;
  if (Mailbox.Write(Handle, Message->Data, Message->Size)) {
    NalDebugPrint(kDebugMailbox, "Waiting for ACK\n");
    for (u32 i = 0; i < Mailbox.AckPolls; i++) {
      if (Mailbox.CheckForAck(Handle)) {
        status = NAL_SUCCESS;
        break;
      }
      NalDelayMilliseconds(Mailbox.AckPollMilliseconds);
    }
  }
  NalDebugPrint(kDebugMailbox, "Status = %8.8x\n", status);
  return status;
}

NAL_STATUS _NalVfReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle, const NAL_VF_MAILBOX& Mailbox,
                                       NAL_MAILBOX_MESSAGE* Message) {
  if (Message == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kDebugMailbox, "VF Receiving Message\n");
  bool pending = false;
  for (u32 i = 0; i < Mailbox.MessagePolls && !pending; i++) {
    pending = Mailbox.CheckForMessage(Handle) != FALSE;
    if (!pending) NalDelayMilliseconds(1);
  }
  if (!pending) return NAL_TIMEOUT_ERROR;
  return Mailbox.Read(Handle, Message->Data, Message->Size) ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
}
