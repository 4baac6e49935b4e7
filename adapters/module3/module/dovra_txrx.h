// The Dovra module's descriptor rings: the queue records, the ring
// registers, the descriptor layouts and the transmit, receive and queue
// routines the module's files share.
#pragma once

#include <cstring>

#include "dovra_i.h"
#include "nalapi_gen.h"

// ---- Queue records ----

// One transmit queue (an array of TxQueueCount in the private block).
typedef struct _DOVRA_TX_QUEUE {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  u32 DescriptorCount;       // a multiple of 8
  u32 NextToUse;             // the software tail
  u32 FreeCount;             // free descriptors last counted
  u32 HeadOffset;            // register offsets of the queue's head and tail
  u32 TailOffset;
  u64 HeadWriteBackPhysicalAddress;
  u32* HeadWriteBackVirtualAddress;  // NULL: none
  u32 DescriptorType;                // 0 legacy, 1 advanced
  u32* BufferIndexTable;  // per descriptor: the pool buffer it carries, NAL_DOVRA_BUFFER_NONE
} DOVRA_TX_QUEUE;

// One receive queue; it owns its ring, shadow and buffers.
typedef struct _DOVRA_RX_QUEUE {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  void* Shadow;              // DescriptorCount 16-byte entries: each slot's last completed form
  u32 DescriptorCount;       // a multiple of 8
  u32 NextToClean;
  u32 ReadyCount;  // ready descriptors last counted
  u64* BufferPhysicalAddresses;
  void** BufferVirtualAddresses;
  u32 BufferCount;  // = DescriptorCount once buffers exist
  u32 HeadOffset;
  u32 TailOffset;
  u32 DescriptorType;  // 0 legacy, 1 advanced
} DOVRA_RX_QUEUE;

inline constexpr u32 NAL_DOVRA_DESCRIPTOR_SIZE = 16;
inline constexpr u32 NAL_DOVRA_BUFFER_NONE = 0xFFFFFFFF;

// ---- Ring registers ----

// Receive queue q's block: 0x1000 + 0x40 q, from 64 on 0xD000 + 0x40 (q - 64).
inline constexpr u32 NalDovraRxQueueRegister(u32 Queue, u32 Register) {
  return (Queue < 64 ? 0x1000 + 0x40 * Queue : 0xD000 + 0x40 * (Queue - 64)) + Register;
}
inline constexpr u32 NalDovraTxQueueRegister(u32 Queue, u32 Register) {
  return 0x6000 + 0x40 * Queue + Register;
}
// SRRCTL: 0x2100 + 4 q below 16, else in the queue's block.
inline constexpr u32 NalDovraSrrctl(u32 Queue) {
  return Queue < 16 ? 0x2100 + 4 * Queue : NalDovraRxQueueRegister(Queue, 0x14);
}
inline constexpr u32 NAL_DOVRA_RDBAL = 0x00, NAL_DOVRA_RDBAH = 0x04, NAL_DOVRA_RDLEN = 0x08,
                     NAL_DOVRA_RDH = 0x10, NAL_DOVRA_RDT = 0x18, NAL_DOVRA_RXDCTL = 0x28;
inline constexpr u32 NAL_DOVRA_TDBAL = 0x00, NAL_DOVRA_TDBAH = 0x04, NAL_DOVRA_TDLEN = 0x08,
                     NAL_DOVRA_TDH = 0x10, NAL_DOVRA_TDT = 0x18, NAL_DOVRA_TXDCTL = 0x28,
                     NAL_DOVRA_TDWBAL = 0x38, NAL_DOVRA_TDWBAH = 0x3C;
inline constexpr u32 NAL_DOVRA_QUEUE_ENABLE = 1u << 25;  // receive and transmit queue control

inline constexpr u32 NAL_DOVRA_RXCTRL = 0x3000;
inline constexpr u32 NAL_DOVRA_FCTRL = 0x5080;
inline constexpr u32 NAL_DOVRA_VMOLR = 0xF000;  // + 4 i
inline constexpr u32 NAL_DOVRA_DMATXCTL = 0x4A80;
inline constexpr u32 NAL_DOVRA_HLREG0 = 0x4240;
inline constexpr u32 NAL_DOVRA_MHADD = 0x4268;
inline constexpr u32 NAL_DOVRA_TXPBSIZE = 0xCC00;  // + 4 i
inline constexpr u32 NAL_DOVRA_RXPBSIZE = 0x3C00;  // + 4 i
inline constexpr u32 NAL_DOVRA_CRCERRS = 0x4000;
inline constexpr u32 NAL_DOVRA_TPR = 0x40D0;
inline constexpr u32 NAL_DOVRA_TPT = 0x40D4;

// ---- Descriptors ----

// Transmit word 2: the kind (AND 0x20F00000), the fixed command words and
// the command bits.
inline constexpr u32 NAL_DOVRA_TX_KIND_MASK = 0x20F00000;
inline constexpr u32 NAL_DOVRA_TX_KIND_CONTEXT = 0x20200000;
inline constexpr u32 NAL_DOVRA_TX_KIND_DATA = 0x20300000;
inline constexpr u32 NAL_DOVRA_TX_LEGACY_COMMAND = 0x0A000000;    // insert FCS, report status
inline constexpr u32 NAL_DOVRA_TX_ADVANCED_COMMAND = 0x2A300000;  // + advanced, type data
inline constexpr u32 NAL_DOVRA_TX_EOP = 0x01000000;
inline constexpr u32 NAL_DOVRA_TX_LEGACY_VLAN = 0x40000000;

// A descriptor as four little-endian words.
struct NalDovraDescriptor {
  u32 Word[4];
  u64 Address() const { return u64{Word[1]} << 32 | Word[0]; }
  void SetAddress(u64 Address) {
    Word[0] = static_cast<u32>(Address);
    Word[1] = static_cast<u32>(Address >> 32);
  }
};
static_assert(sizeof(NalDovraDescriptor) == NAL_DOVRA_DESCRIPTOR_SIZE);

// ---- Shared helpers ----

// DovraA of PCI revision 0 keeps its rings, and the hardware its
// write-backs, with every bit complemented. Descriptors are read as a copy
// turned into normal form when in inverted form (buffer address top byte
// 0xFF), and written inverted on such an adapter.
inline bool _NalDovraHasInvertedRings(NAL_ADAPTER_HANDLE Handle) {
  const NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter->MacType == NAL_DOVRAA && adapter->RevisionId == 0;
}
inline void _NalDovraInvertDescriptor(NalDovraDescriptor& Descriptor) {
  for (u32& word : Descriptor.Word) word = ~word;
}
// The revision-0 half (dovra_txrx_DovraA_rev0.cpp): the copy in normal
// form, logged.
void _NalDovraDovraARev0NormalForm(NalDovraDescriptor& Descriptor);
inline NalDovraDescriptor _NalDovraFetchDescriptor(NAL_ADAPTER_HANDLE Handle, void* Ring,
                                                   u32 Index) {
  u8* slot = static_cast<u8*>(Ring) + u64{Index} * NAL_DOVRA_DESCRIPTOR_SIZE;
  NalDovraDescriptor d;
  std::memcpy(&d, _NalFetchDescriptor(slot, &d, 0, FALSE), sizeof(d));
  if (_NalDovraHasInvertedRings(Handle)) _NalDovraDovraARev0NormalForm(d);
  return d;
}
inline void _NalDovraStoreDescriptor(NAL_ADAPTER_HANDLE Handle, void* Ring, u32 Index,
                                     const NalDovraDescriptor& Descriptor) {
  u8* slot = static_cast<u8*>(Ring) + u64{Index} * NAL_DOVRA_DESCRIPTOR_SIZE;
  if (!_NalDovraHasInvertedRings(Handle)) {
    _NalWriteBackDescriptor(slot, &Descriptor, 0, FALSE);
    return;
  }
  NalDovraDescriptor d = Descriptor;
  _NalDovraInvertDescriptor(d);
  _NalWriteBackDescriptor(slot, &d, 0, FALSE);
}

// Register access through the public operations (a VF's map to its parent).
inline u32 NalDovraRead(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  NalReadMacRegister32(Handle, Offset, &value);
  return value;
}
inline void NalDovraWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalWriteMacRegister32(Handle, Offset, Value);
}
// Pool and receive buffers: min(16384, the largest contiguous allocation).
u32 _NalDovraBufferSize();
// The queue's record when it exists and has its ring (NULL otherwise).
DOVRA_TX_QUEUE* _NalDovraTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
DOVRA_RX_QUEUE* _NalDovraRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
// DovraB and later (the PF models above DovraA).
inline bool _NalDovraIsDovraBOrLater(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAB;
}

// ---- Transmit and receive (dovra_txrx.cpp) ----

NAL_STATUS _NalDovraTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Flags);
NAL_STATUS _NalDovraTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 WaitLimit, u32* Flags);
NAL_STATUS _NalDovraTransmitDescriptorAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                                 u32 Size, u32 WaitLimit, u32 Unused,
                                                 u32* Descriptor);
NAL_STATUS _NalDovraTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor);
NAL_STATUS _NalDovraTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* Unused,
                                                     u8* Descriptor);
NAL_STATUS _NalDovraWaitForTransmitDone(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx,
                                        u32 WaitLimit, u32 Queue);
NAL_STATUS _NalDovraReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* Flags);
NAL_STATUS _NalDovraReceiveDataAndDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                             u32* Size, u32* Flags, u8* Descriptor);
void _NalDovraReturnRxDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Index);
// The caller's flag word of a completed receive descriptor (type 0 legacy,
// 1 advanced), without the security and RSS results.
u32 _NalDovraReceiveFlags(NAL_MAC_TYPE Mac, BOOLEAN VirtualFunction, u32 Type,
                          const NalDovraDescriptor& Descriptor);
NAL_STATUS _NalDovraGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count);
NAL_STATUS _NalDovraGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
NAL_STATUS _NalDovraUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive);
u32 _NalDovraGetHwStatFailures(NAL_ADAPTER_HANDLE Handle);

// The offload parts' routines (dovra_txrx_offload.cpp). Not linked: a send
// builds no context and a receive reports no security or RSS result.
// Fill the data descriptor D (and the context C) for the current offload
// mode; *ContextNeeded asks for C to be sent first.
NAL_STATUS _NalDovraSetupOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data,
                                            u8* Context, BOOLEAN* ContextNeeded);
NAL_STATUS _NalDovraGetRxIpSecStatus(NAL_ADAPTER_HANDLE Handle, u32 Queue, const u8* Descriptor,
                                     u32* Flags);
NAL_STATUS _NalDovraGetRxMacshieldStatus(NAL_ADAPTER_HANDLE Handle, u32 Queue, const u8* Descriptor,
                                         u32* Flags);
NAL_STATUS _NalDovraGetRxRssStatus(NAL_ADAPTER_HANDLE Handle, u32 Queue, const u8* Descriptor,
                                   u32* Flags);

// ---- Queue resources and programming (dovra_txrx_queues.cpp) ----

NAL_STATUS _NalDovraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Unused);
NAL_STATUS _NalDovraAllocateTransmitQueueResources(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                   DOVRA_TX_QUEUE* Tx);
NAL_STATUS _NalDovraFreeTransmitQueueResources(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx);
NAL_STATUS _NalDovraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Unused);
NAL_STATUS _NalDovraAllocateReceiveQueueResources(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                  u32 Queue);
NAL_STATUS _NalDovraMoveReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Source);
NAL_STATUS _NalDovraFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetupRings(NAL_ADAPTER_HANDLE Handle);
void _NalDovraSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
void _NalDovraSetupReceiveBufferControl(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraResetTransmitQueue(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx, u32 Queue);
NAL_STATUS _NalDovraSetTxFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalDovraSetRxFifoSize(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS NalDovraSetupTxDefaults(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalDovraSetupRxDefaults(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
u32 _NalDovraGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetTxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetRxQueueCount(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalDovraIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalDovraSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalDovraSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalDovraDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
NAL_STATUS _NalDovraSetTxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
u32 _NalDovraGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetTxDescriptorType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit);
u32 _NalDovraGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
NAL_STATUS _NalDovraGetCurrentRxQueueInfo(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS _NalDovraGetRxQueueInfo(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record);
NAL_STATUS _NalDovraGetCurrentTxQueueInfo(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS _NalDovraGetTxQueueInfo(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record);
NAL_STATUS _NalDovraGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalDovraGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalDovraGetCurrentTxQueueRecord(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE** Record);
NAL_STATUS _NalDovraGetTxFifoMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
NAL_STATUS _NalDovraGetRxFifoMode(NAL_ADAPTER_HANDLE Handle, u32* Mode);
// The VF's ring programming.
void _NalDovraVfSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalDovraVfProgramTransmitQueue(NAL_ADAPTER_HANDLE Handle, DOVRA_TX_QUEUE* Tx,
                                           u32 Queue);
