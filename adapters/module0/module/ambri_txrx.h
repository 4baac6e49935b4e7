// The Ambri module's descriptor rings: queue records and DMA resources, ring
// set-up and queue control, the descriptor layouts, the transmit and receive
// paths, resource counting and the offload modes. The routines installed in
// the operations table are declared in ambri_i.h; this header adds those the
// module's own code calls.
#pragma once

#include "ambri_i.h"
#include "naldevids.h"

// ---- Queue registers ----

// Offsets of queue q's registers: q below 4 at 0x2800/0x3800 + 0x100 q, from
// 4 on at 0xC000/0xE000 + 0x40 q.
inline constexpr u32 NalAmbriRxQueueRegister(u32 Queue, u32 Register) {
  return (Queue < 4 ? 0x2800 + 0x100 * Queue : 0xC000 + 0x40 * Queue) + Register;
}
inline constexpr u32 NalAmbriTxQueueRegister(u32 Queue, u32 Register) {
  return (Queue < 4 ? 0x3800 + 0x100 * Queue : 0xE000 + 0x40 * Queue) + Register;
}
inline constexpr u32 NAL_AMBRI_RDBAL = 0x00, NAL_AMBRI_RDBAH = 0x04, NAL_AMBRI_RDLEN = 0x08,
                     NAL_AMBRI_SRRCTL = 0x0C, NAL_AMBRI_RDH = 0x10, NAL_AMBRI_RDT = 0x18,
                     NAL_AMBRI_RXDCTL = 0x28;
inline constexpr u32 NAL_AMBRI_TDBAL = 0x00, NAL_AMBRI_TDBAH = 0x04, NAL_AMBRI_TDLEN = 0x08,
                     NAL_AMBRI_TDH = 0x10, NAL_AMBRI_TDT = 0x18, NAL_AMBRI_TXDCTL = 0x28,
                     NAL_AMBRI_TDWBAL = 0x38, NAL_AMBRI_TDWBAH = 0x3C, NAL_AMBRI_TARC = 0x40;
// AmbriA's queue-0 transmit head and tail.
inline constexpr u32 NAL_AMBRI_OLD_TDH = 0x0430, NAL_AMBRI_OLD_TDT = 0x0438;

inline constexpr u32 NAL_AMBRI_RCTL = 0x0100;
inline constexpr u32 NAL_AMBRI_TCTL = 0x0400;
inline constexpr u32 NAL_AMBRI_TIPG = 0x0410;
inline constexpr u32 NAL_AMBRI_RXCSUM = 0x5000;
inline constexpr u32 NAL_AMBRI_RFCTL = 0x5008;
inline constexpr u32 NAL_AMBRI_MRQC = 0x5818;
inline constexpr u32 NAL_AMBRI_VMOLR = 0x5AD0;  // + 4 q

// The AmbriY board whose receive unit switch also clears bit 12 of 0x2814.
inline constexpr u16 NAL_AMBRI_RX_MISC_DEVICE_ID = nalids::AmbriDeviceId(29, 3);

// Register access through the adapter's own register slots (the callers
// hold a checked handle).
inline u32 NalAmbriReadRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  const auto slot = _NalHandleToStructurePtr(Handle)->NalInterface.ReadMacRegister32;
  if (slot != nullptr) slot(Handle, Offset, &value);
  return value;
}
inline void NalAmbriWriteRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  const auto slot = _NalHandleToStructurePtr(Handle)->NalInterface.WriteMacRegister32;
  if (slot != nullptr) slot(Handle, Offset, Value);
}

// ---- Ring set-up (called by the start code) ----

NAL_STATUS _NalAmbriSetupTransmitAndReceiveStructures(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriSetupReceiveStructuresPerQueue(NAL_ADAPTER_STRUCTURE* Adapter,
                                             AMBRI_RX_CONTROL* RxControl, u32 Queue);
void _NalAmbriSetupTransmitStructuresPerQueue(NAL_ADAPTER_STRUCTURE* Adapter,
                                              AMBRI_TX_CONTROL* TxControl, u32 Queue);
NAL_STATUS _NalAmbriSetupTransmitControl(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriSetupReceiveControl(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue);
// The current transmit queue's record (NULL without records).
NAL_STATUS _NalAmbriGetCurrentTxControlPointer(NAL_ADAPTER_HANDLE Handle,
                                               AMBRI_TX_CONTROL** TxControl);

// ---- Transmit and receive helpers ----

NAL_STATUS _NalAmbriWaitForTransmitCompletion(NAL_ADAPTER_HANDLE Handle,
                                              AMBRI_TX_CONTROL* TxControl, u32 WaitLimit,
                                              u32 Queue);
void _NalAmbriRearmReceiveDescriptor(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue, u32 Index);
NAL_STATUS _NalAmbriDecodeIpSecReceiveStatus(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8** Descriptor,
                                             u32* Flags);
NAL_STATUS _NalAmbriDecodeMacshieldReceiveStatus(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                 u8** Descriptor, u32* Flags);
NAL_STATUS _NalAmbriDecodeRssReceiveStatus(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8** Descriptor,
                                           u32* Flags);
// The counts of the current queue (installed in no slot).
NAL_STATUS _NalAmbriGetReceiveResourceCountOnCurrentQueue(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalAmbriGetTransmitResourceCountOnCurrentQueue(NAL_ADAPTER_HANDLE Handle, u32* Count);

// ---- Offloads ----

NAL_STATUS _NalAmbriBuildOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                            u8* Context, BOOLEAN* ContextNeeded);
NAL_STATUS _NalAmbriBuildChecksumContext(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                         u8* Context, BOOLEAN* ContextNeeded);
NAL_STATUS _NalAmbriBuildAdvancedContext(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                         u8* Context, BOOLEAN* ContextNeeded);
NAL_STATUS _NalAmbriBuildLegacyContext(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u8* Context,
                                       BOOLEAN* ContextNeeded);
NAL_STATUS _NalAmbriSetMacshieldTransmitBits(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data);
NAL_STATUS _NalAmbriBuildIpSecContext(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u8* Context);
NAL_STATUS _NalAmbriSetTimesyncTransmitBits(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data);
NAL_STATUS _NalAmbriSetBcnTransmitBits(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u8* Context);

// Feature switches of other areas that a change of the offload mode runs.
NAL_STATUS _NalAmbriConfigureMacshield(NAL_ADAPTER_HANDLE Handle, BOOLEAN SetDefaults,
                                       BOOLEAN Enable);
NAL_STATUS _NalAmbriConfigureIpSec(NAL_ADAPTER_HANDLE Handle, BOOLEAN SetDefaults, BOOLEAN Enable);
NAL_STATUS _NalAmbriEnableTimesync(NAL_ADAPTER_HANDLE Handle, BOOLEAN SetDefaults, BOOLEAN Enable);
NAL_STATUS _NalAmbriEnableBcn(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriEnableRss(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriSetupTupleFilters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The transmit mode word of the adapter's Macshield settings.
u32 _NalAmbriGetMacshieldTransmitMode(NAL_ADAPTER_HANDLE Handle);
