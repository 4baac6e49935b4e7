// The virtual functions of the Dovra module (DovraB onwards): SR-IOV
// enabling and the list of functions on the PF, the VF device record, and
// the VF opened as an adapter over its parent PF, with its side of the
// mailbox and the reset handshake.
#pragma once

#include "dovra_i.h"
#include "naladapter.h"
#include "naldevice.h"
#include "nalvfadapter.h"

// What a VF adapter keeps beside the PF's private block; its private data
// is one zeroed NAL_DOVRA_VF_PRIVATE_DATA, so PrivateData is still the
// module's block and the `dovra_hw*`.
typedef struct _NAL_DOVRA_VF_STATE {
  // The parent, the counters' wrap counts and the VF index, the index of
  // register translation and of the parent's address entry.
  NAL_VF_LINK Link;
  u32 VfNumber;            // from the location: VF index + 16
  u8 HardwareInitialized;  // the hardware initialisation ran since open or reset
  u8 Stopped;              // 1 after a stop, 0 after a start
  u8 LastLinkChange;       // the link-change bit the last check saw
} NAL_DOVRA_VF_STATE;

typedef struct _NAL_DOVRA_VF_PRIVATE_DATA {
  NAL_DOVRA_PRIVATE_DATA Pf;
  NAL_DOVRA_VF_STATE Vf;
} NAL_DOVRA_VF_PRIVATE_DATA;
static_assert(offsetof(NAL_DOVRA_VF_PRIVATE_DATA, Pf) == 0);

inline constexpr u32 NAL_DOVRA_MAX_VFS = 64;
// The first routing number a VF location carries (bits 8-14): VF index 0.
inline constexpr u32 NAL_DOVRA_FIRST_VF_NUMBER = 16;

// ---- PF side: SR-IOV enabling and the list ----

NAL_STATUS _NalDovraEnableVirtualDevices(NAL_ADAPTER_HANDLE Handle, u32 Count, BOOLEAN Enable);
NAL_STATUS _NalDovraGetVirtualDeviceList(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE_LOCATION* List,
                                         u32* Count);
// (((location >> 8) & 0x7F) - 16) >> 1, computed signed: negative for a
// routing number below 16.
s32 _NalDovraGetVfNumber(u32 PackedLocation);

// ---- Module entries and the device record ----

BOOLEAN _NalDovraIsVfLocation(NAL_DEVICE_LOCATION* Location);
NAL_STATUS _NalDovraGetVfDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
NAL_STATUS _NalDovraVirtInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                          NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);

// ---- The VF adapter ----

void _NalDovraVfInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalDovraVirtReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraVirtStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraVirtStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraVirtResetAdapter(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalDovraVirtInitHardware(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalDovraVirtReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalDovraVirtWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalDovraWriteVfRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value);
NAL_STATUS _NalDovraReadVfRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value);
NAL_STATUS _NalDovraVirtSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalDovraVirtSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _NalDovraVirtIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalDovraVirtSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraVirtSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraVirtSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
NAL_STATUS _NalDovraVirtSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
NAL_STATUS _NalDovraVirtResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                                  NAL_LINK_STATE* State);
NAL_STATUS _NalDovraVirtGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalDovraVirtGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
BOOLEAN _NalDovraVirtHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraVirtGetMediaType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraVirtReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address);
NAL_STATUS _NalDovraVirtUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                             BOOLEAN Receive);
NAL_STATUS _NalDovraVirtGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
NAL_STATUS _NalDovraVirtSetupOffloadCapabilities(NAL_ADAPTER_HANDLE Handle);
// The VF's ring programming (`_NalDovraVfSetupReceiveStructuresPerQueue`,
// `_NalDovraVfProgramTransmitQueue`) is declared with the rings, which
// choose it for a VF adapter.

// ---- Mailbox and reset handshake (the VF's side, mailbox 0) ----

NAL_STATUS _NalDovraVirtSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message);
NAL_STATUS _NalDovraVirtReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle,
                                              NAL_MAILBOX_MESSAGE* Message);
NAL_STATUS _NalDovraVirtResetHardware(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalDovraVirtCheckForReset(NAL_ADAPTER_STRUCTURE* Adapter);
