// Fenra transmit and receive queues: the per-queue records, the hardware
// descriptor formats, the queue contexts the set-up writes, the ring
// resources and the transmit, receive, filter and statistics routines of
// the module. Descriptors are handled as two (or four) little-endian
// 64-bit words; the bit positions below are those words' bits.
#pragma once

#include "fenra_i.h"
#include "fenra_hmc.h"

// ---- Queue records ----

typedef struct _FENRA_TX_QUEUE {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  void* RingCopy;            // NalLoadPackets prepares descriptors here
  u32 DescriptorCount;       // a multiple of 32
  u32 SetupWord1;
  u32 NextToUse;
  u32 FreeDescriptors;
  u32 SetupWord2;
  u32* BufferIndexTable;  // per descriptor: the pool buffer, 0xFFFFFFFF none
  u64 HeadWriteBackPhysicalAddress;
  u32* HeadWriteBackVirtualAddress;
} FENRA_TX_QUEUE;

typedef struct _FENRA_RX_QUEUE {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  void* RingCopy;            // each returned descriptor is copied here
  u32 SlotCount;             // 16-byte slots (a 32-byte descriptor takes two)
  u32 NextToClean;           // in descriptors
  u32 ReadyDescriptors;
  u64* BufferPhysicalAddresses;
  void** BufferVirtualAddresses;
  u32 BufferCount;  // = SlotCount
  u32 Tail;
  u32 DescriptorType;  // 0: 16-byte, 1: 32-byte descriptors
  u32 BufferArrayEntries;  // entries of the two buffer arrays
} FENRA_RX_QUEUE;

struct _FENRA_TX_QUEUE;
struct _FENRA_RX_QUEUE;

// ---- Registers ----

inline constexpr u32 NAL_FENRA_TX_ENABLE = 0x100000;   // + 4 q: bit 0 request, bit 2 status
inline constexpr u32 NAL_FENRA_RX_ENABLE = 0x120000;   // + 4 q
inline constexpr u32 NAL_FENRA_TX_PREDISABLE = 0xE6500;  // + 4 (a / 128)
inline constexpr u32 NAL_FENRA_TX_CONTROL = 0x104000;  // + 4 q
inline constexpr u32 NAL_FENRA_TX_TAIL = 0x108000;     // + 4 q
inline constexpr u32 NAL_FENRA_TX_HEAD = 0xE4000;      // + 4 q
inline constexpr u32 NAL_FENRA_RX_TAIL = 0x128000;     // + 4 q
inline constexpr u32 NAL_FENRA_QUEUE_REQUEST = 0x1;
inline constexpr u32 NAL_FENRA_QUEUE_STATUS = 0x4;
inline constexpr u32 NAL_FENRA_STORE_BAD_PACKETS_REGISTER = 0x256BE0;
inline constexpr u32 NAL_FENRA_MAX_FRAME_REGISTER = 0x1E2140;  // bits 16-31
inline constexpr u32 NAL_FENRA_INTERRUPT_LINK_REGISTER = 0x347FC;  // + 4 x vector

// ---- Descriptor formats ----

inline constexpr u32 NAL_FENRA_DESCRIPTOR_SIZE = 16;
inline constexpr u32 NAL_FENRA_BUFFER_LIMIT = 9728;

struct FenraDescriptor {
  u64 Qw[2];
};
struct FenraRxDescriptor32 {
  u64 Qw[4];
};

// Transmit data descriptor, word 1.
inline constexpr u64 NAL_FENRA_TXD_TYPE_MASK = 0xF;
inline constexpr u64 NAL_FENRA_TXD_TYPE_DATA = 0x0;
inline constexpr u64 NAL_FENRA_TXD_TYPE_CONTEXT = 0x1;
inline constexpr u64 NAL_FENRA_TXD_TYPE_DONE = 0xF;
inline constexpr u64 NAL_FENRA_TXD_EOP = 1ull << 4;
inline constexpr u64 NAL_FENRA_TXD_RS = 1ull << 5;
inline constexpr u64 NAL_FENRA_TXD_ICRC = 1ull << 6;
inline constexpr u64 NAL_FENRA_TXD_IL2TAG1 = 1ull << 7;
inline constexpr u32 NAL_FENRA_TXD_IPT_SHIFT = 9;    // 2 bits: 1 IPv6, 2 IPv4, 3 IPv4 + checksum
inline constexpr u32 NAL_FENRA_TXD_L4T_SHIFT = 12;   // 2 bits: 1 TCP, 2 SCTP, 3 UDP
inline constexpr u32 NAL_FENRA_TXD_MACLEN_SHIFT = 16;  // 7 bits, 2-byte units
inline constexpr u32 NAL_FENRA_TXD_IPLEN_SHIFT = 23;   // 7 bits, 4-byte units
inline constexpr u32 NAL_FENRA_TXD_L4LEN_SHIFT = 30;   // 4 bits, 4-byte units
inline constexpr u32 NAL_FENRA_TXD_SIZE_SHIFT = 34;    // 14 bits
inline constexpr u64 NAL_FENRA_TXD_SIZE_MASK = 0x3FFFull << NAL_FENRA_TXD_SIZE_SHIFT;
inline constexpr u32 NAL_FENRA_TXD_VLAN_SHIFT = 48;    // 16 bits

// Transmit context descriptor.
inline constexpr u64 NAL_FENRA_TXC_TSO = 1ull << 4;           // word 1
inline constexpr u32 NAL_FENRA_TXC_TSO_LEN_SHIFT = 30;        // word 1, 18 bits
inline constexpr u32 NAL_FENRA_TXC_MSS_SHIFT = 50;            // word 1, 14 bits
inline constexpr u64 NAL_FENRA_TXC_OUTER_IPV4 = 0x3;          // word 0 bits 0-1
inline constexpr u64 NAL_FENRA_TXC_TUNNEL_BIT9 = 1ull << 9;   // word 0
inline constexpr u64 NAL_FENRA_TXC_TUNNEL_BIT10 = 1ull << 10;
inline constexpr u32 NAL_FENRA_TXC_TUNNEL_LEN_SHIFT = 12;     // word 0, 7 bits, 2-byte units

// Receive write-back.
inline constexpr u32 NAL_FENRA_RXD_L2TAG1_SHIFT = 16;  // word 0
inline constexpr u32 NAL_FENRA_RXD_RSS_SHIFT = 32;     // word 0
inline constexpr u64 NAL_FENRA_RXD_DD = 1ull << 0;     // word 1
inline constexpr u64 NAL_FENRA_RXD_EOP = 1ull << 1;
inline constexpr u64 NAL_FENRA_RXD_L2TAG1P = 1ull << 2;
inline constexpr u32 NAL_FENRA_RXD_FLTSTAT_SHIFT = 12;  // 2 bits
inline constexpr u32 NAL_FENRA_RXD_ERROR_SHIFT = 19;    // 8 bits
inline constexpr u32 NAL_FENRA_RXD_PTYPE_SHIFT = 30;    // 8 bits
inline constexpr u32 NAL_FENRA_RXD_LENGTH_SHIFT = 38;   // 14 bits
inline constexpr u64 NAL_FENRA_RXD_L2TAG2P = 1ull << 0;  // word 2 (32-byte form)
inline constexpr u32 NAL_FENRA_RXD_L2TAG2_SHIFT = 48;    // word 2

// ---- Pure helpers (tested alone) ----

// Buffer size B: the largest contiguous allocation, at most 9728 bytes.
u32 _NalFenraBufferSize();
// Transmit descriptor count for a requested count (0 / 0xFFFFFFFF: 64),
// rounded up to a multiple of 32; 0 where that does not fit.
u32 _NalFenraTxRingCount(u32 Requested);
// Receive slot count: the request (64 for 0 / 0xFFFFFFFF), rounded up to a
// multiple of 32 only above 32.
u32 _NalFenraRxRingCount(u32 Requested);
// The contexts the queue set-up writes.
void _NalFenraBuildTxContext(struct fenra_hmc_obj_txq* Context, u64 RingPhysical,
                             u32 DescriptorCount, bool Timesync, bool HeadWriteBack,
                             u64 HeadWriteBackPhysical, u16 ReadyList);
void _NalFenraBuildRxContext(struct fenra_hmc_obj_rxq* Context, u64 RingPhysical,
                             u32 Descriptors, u32 BufferSize, bool Descriptor32);
// The receive status word of a written-back descriptor (words 0-1, and
// word 2 for the 32-byte form or NULL): end of packet, errors, VLAN tags;
// the packet class is added by the RSS decode.
u32 _NalFenraRxStatusWord(const u64* Words, bool Descriptor32);
// The free descriptors of a ring of Count whose device head (written back)
// is Head and whose tail is Tail; false, with 0, when either lies outside
// the ring.
bool _NalFenraHeadWriteBackFree(u32 Head, u32 Tail, u32 Count, u32* Free);
// The packet class bits for packet type Type.
u32 _NalFenraPacketClass(u32 Type);
// A counter's value since its baseline at its width (48 bits for the
// register pairs, 32 for the singles): a reading below the baseline has
// wrapped once.
u64 _NalFenraCounterDelta(u64 Value, u64 Baseline, u32 Bits);

// ---- Queue records and operations (fenra_txrx_queues.cpp) ----

FENRA_TX_QUEUE* _NalFenraTxQueueRecord(NAL_ADAPTER_HANDLE Handle, u32 Queue);
FENRA_RX_QUEUE* _NalFenraRxQueueRecord(NAL_ADAPTER_HANDLE Handle, u32 Queue);
u32 _NalFenraTxQueueRecordSize();
u32 _NalFenraRxQueueRecordSize();

NAL_STATUS _NalFenraEnableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalFenraDisableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalFenraConfigureTxQueue(NAL_ADAPTER_HANDLE Handle, FENRA_TX_QUEUE* Tx, u32 Queue);
NAL_STATUS _NalFenraConfigureRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalFenraConfigureAllTxQueues(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraConfigureQueues(NAL_ADAPTER_HANDLE Handle);

u32 _NalFenraGetTxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetRxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle);
u32 _NalFenraGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalFenraSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalFenraGetTxQueueStructure(NAL_ADAPTER_HANDLE Handle, u32 Queue, FENRA_TX_QUEUE* Out);
NAL_STATUS _NalFenraGetRxQueueStructure(NAL_ADAPTER_HANDLE Handle, u32 Queue, FENRA_RX_QUEUE* Out);
NAL_STATUS _NalFenraGetCurrentTxQueueStructure(NAL_ADAPTER_HANDLE Handle, FENRA_TX_QUEUE* Out);
NAL_STATUS _NalFenraGetCurrentRxQueueStructure(NAL_ADAPTER_HANDLE Handle, FENRA_RX_QUEUE* Out);
BOOLEAN _NalFenraIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalFenraDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalFenraSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
u32 _NalFenraGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalFenraGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalFenraSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit);
u32 _NalFenraGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
NAL_STATUS _NalFenraSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalFenraSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// ---- Ring resources (fenra_txrx_resources.cpp) ----

NAL_STATUS _NalFenraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Hint);
NAL_STATUS _NalFenraAllocateTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                      u32 Hint, u32 Queue);
NAL_STATUS _NalFenraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraFreeTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalFenraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Hint);
NAL_STATUS _NalFenraAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                     u32 Hint, u32 Queue);
NAL_STATUS _NalFenraAllocateReceiveResourcesFromQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32 Source);
NAL_STATUS _NalFenraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);

// ---- Transmit (fenra_txrx_tx.cpp) ----

NAL_STATUS _NalFenraGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Free);
NAL_STATUS _NalFenraLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Total,
                                u32 Size, u32* Count);
NAL_STATUS _NalFenraTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Data, u32 Total,
                                    u32 Size, u32* Count);
NAL_STATUS _NalFenraTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options);
NAL_STATUS _NalFenraTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Wait, u32* Options);
NAL_STATUS _NalFenraTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Wait, u32 Options,
                                                    u32* Descriptor);
NAL_STATUS _NalFenraTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* Options,
                                                     u8* Descriptor);
NAL_STATUS _NalFenraTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor);
NAL_STATUS _NalFenraSetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context);
NAL_STATUS _NalFenraGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraWaitForTransmitDone(NAL_ADAPTER_HANDLE Handle, FENRA_TX_QUEUE* Tx, u32 Wait,
                                        u32 Queue);
void _NalFenraBuildTxOffloadDescriptors(NAL_ADAPTER_HANDLE Handle, FenraDescriptor* Data,
                                        FenraDescriptor* Context, u8* Needed);
void _NalFenraSetTxOffloadFields(NAL_ADAPTER_HANDLE Handle, FenraDescriptor* Data);

// ---- Receive (fenra_txrx_rx.cpp) ----

NAL_STATUS _NalFenraGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Ready);
NAL_STATUS _NalFenraReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32* Size, u32* Status,
                                                    u8* Descriptor);
NAL_STATUS _NalFenraReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* Status);
NAL_STATUS _NalFenraSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN Store);
void _NalFenraReturnRxDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Index);
NAL_STATUS _NalFenraDecodeRxPacketType(NAL_ADAPTER_HANDLE Handle, const u64* Words, u32* Status);

// ---- Filters, VLANs, statistics, link defaults (fenra_txrx_filters.cpp) ----

NAL_STATUS _NalFenraSetPromiscueousMode(NAL_ADAPTER_HANDLE Handle, u32 Flags);
NAL_STATUS _NalFenraSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Mac);
NAL_STATUS _NalFenraReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Mac);
BOOLEAN _NalFenraIsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId);
NAL_STATUS _NalFenraEnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalFenraSetupVlanFilteringEx(NAL_ADAPTER_HANDLE Handle, u8 Enable, u8 PortVlan,
                                         u16 FirstId);
NAL_STATUS _NalFenraChangeVlanTag(NAL_ADAPTER_HANDLE Handle, u16 VlanId);
NAL_STATUS _NalFenraRemoveMacSaDaFilter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
NAL_STATUS _NalFenraClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive);
u32 _NalFenraGetHwStatFailures(NAL_ADAPTER_HANDLE Handle);
void _NalFenraReadStatCounter(NAL_ADAPTER_HANDLE Handle, u32 Low, u32 High, u64* Out,
                              u64 Baseline);
inline constexpr u32 NAL_FENRA_STATISTICS_BYTES = 832;
