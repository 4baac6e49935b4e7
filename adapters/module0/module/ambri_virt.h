// The virtual functions of the Ambri module: SR-IOV enable and the list of
// the functions on AmbriZ, their device records, the virtual-function
// adapter, and the physical function's side of the mailbox.
#pragma once

#include "ambri_i.h"
#include "naladapter.h"
#include "naldevice.h"
#include "nalvfadapter.h"

// What a virtual-function adapter keeps beside the private data (its
// ModuleBuffer).
typedef struct _AMBRI_VF_STATE {
  NAL_VF_LINK Link;  // the parent, the function's index, the counters' wrap counts
  u8 LastLinkUp;     // the link the last HasLinkStatusChanged saw
} AMBRI_VF_STATE;

inline constexpr u32 NAL_AMBRI_VF_WINDOW_SIZE = 0x4000;
inline constexpr u32 NAL_AMBRI_MAX_VFS = 8;          // mailboxes and pools of the hardware
inline constexpr u32 NAL_AMBRI_VF_INDEX_NONE = 0xFFFFFFFF;

// ---- Module entries and the device record ----

BOOLEAN _NalAmbriIsVirtualFunctionLocation(NAL_DEVICE_LOCATION* Location);
// The function's index from its location and its parent's capability
// (First VF Offset and VF Stride); NAL_AMBRI_VF_INDEX_NONE when it names none.
u32 _NalAmbriGetVfIndexFromLocation(const NAL_DEVICE_LOCATION* Location);
NAL_STATUS _NalAmbriGetVirtualDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
NAL_STATUS _NalAmbriVirtInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                          NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);

// ---- Physical function ----

NAL_STATUS _NalAmbriEnableVirtualDevices(NAL_ADAPTER_HANDLE Handle, u32 Count, BOOLEAN Enable);
NAL_STATUS _NalAmbriGetVirtualDeviceList(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE_LOCATION* List,
                                         u32* Count);
NAL_STATUS _NalAmbriSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message);
NAL_STATUS _NalAmbriReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message);
u32 _NalAmbriGetNumOfSupportedVfs(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetVfConfigDword(NAL_ADAPTER_HANDLE Handle, u32* Value);
// The installer's part that fills the physical function's slots of these
// routines: _NalAmbriInstallVirtualOperations (ambri_i.h).

// ---- Virtual-function adapter ----

void _NalAmbriVirtInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriVirtReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalAmbriVirtWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
BOOLEAN _NalAmbriVirtInitHardware(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriVirtSetupQueues(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriVirtSetupReceiveControl(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue);
NAL_STATUS _NalAmbriVirtSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriVirtSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriVirtSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
NAL_STATUS _NalAmbriVirtSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
BOOLEAN _NalAmbriVirtIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalAmbriVirtReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address);
NAL_STATUS _NalAmbriVirtUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmitted,
                                             BOOLEAN Received);
NAL_STATUS _NalAmbriVirtGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
NAL_STATUS _NalAmbriVirtGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalAmbriVirtGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Capabilities);
u32 _NalAmbriVirtGetMediaType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                                  NAL_LINK_STATE* State);
BOOLEAN _NalAmbriVirtHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtInitOffloadCapabilities(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriVirtSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message);
NAL_STATUS _NalAmbriVirtReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle,
                                              NAL_MAILBOX_MESSAGE* Message);
NAL_STATUS _NalAmbriVirtWriteRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalAmbriVirtReadRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
BOOLEAN _NalAmbriIsAmbriZOrLater(NAL_DEVICE* Device);
