// Harro transmit and receive: the per-queue records, the descriptor and
// register layout, the ring resources, the transmit and receive routines and
// the three ways of counting free and ready descriptors (head write-back,
// descriptor write-back, a completion queue). Descriptors are handled as two
// (or four) little-endian 64-bit words; bit positions are those words'.
#pragma once

#include "harro_hw.h"
#include "harro_i.h"
#include "nalapi.h"

// ---- Queue records (the layout callers of the queue-structure copies see) ----

typedef struct harro_tx_queue {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  void* DescriptorCache;     // NalLoadPackets prepares descriptors here
  u32 DescriptorCount;
  u32 NextToUse;
  u32 FreeCount;          // entries after set-up; the count seen by the last transmit
  u32* BufferIndexTable;  // per descriptor: the pool buffer, 0xFFFFFFFF none
  u64 HeadWriteBackPhysicalAddress;
  u32* HeadWriteBackVirtualAddress;
  u16 QueueId;  // returned by the add-queue command
  u32 QueueTeid;
} HARRO_TX_QUEUE;

typedef struct harro_rx_queue {
  u64 RingPhysicalAddress;
  void* RingVirtualAddress;  // NULL: not allocated
  void* DescriptorCache;     // each handed-back descriptor is copied here
  u32 DescriptorCount;       // 16-byte units
  u32 NextToClean;           // in descriptors
  u32 ReadyCount;
  u64* BufferPhysicalAddresses;
  void** BufferVirtualAddresses;
  u32 BufferCount;  // = DescriptorCount
  u32 Tail;
  u32 DescriptorType;  // 0: 16-byte, 1: 32-byte descriptors
} HARRO_RX_QUEUE;

// ---- Registers ----

inline constexpr u32 NAL_HARRO_TX_HEAD = 0xE0000;      // + 4q
inline constexpr u32 NAL_HARRO_TX_TAIL = 0x2C0000;     // + 4q
inline constexpr u32 NAL_HARRO_TX_ENABLED = 0xBC82C;   // bit 0, every queue
inline constexpr u32 NAL_HARRO_RX_CONTROL = 0x120000;  // + 4q: bit 0 request, bit 2 status
inline constexpr u32 NAL_HARRO_RX_TAIL = 0x290000;     // + 4q
inline constexpr u32 NAL_HARRO_RX_INIT = 0x292000;     // + 4q, written 1 at set-up
inline constexpr u32 NAL_HARRO_RX_REQUEST = 0x1, NAL_HARRO_RX_STATUS = 0x4;
inline constexpr u32 NAL_HARRO_CQ_BASE_LOW = 0xF0800;  // + 4 id
inline constexpr u32 NAL_HARRO_CQ_BASE_HIGH = 0xF1000;
inline constexpr u32 NAL_HARRO_CQ_LENGTH = 0xF1800;
inline constexpr u32 NAL_HARRO_CQ_GENERATION = 0xF2000;
inline constexpr u32 NAL_HARRO_CQ_PORT = 0xF2800;
inline constexpr u32 NAL_HARRO_CQ_CACHE = 0xF3800;  // + 0x800 k + 4 id
inline constexpr u32 NAL_HARRO_CQ_IDS = 512, NAL_HARRO_CQ_CACHE_ENTRIES = 16;
inline constexpr u32 NAL_HARRO_CQ_ENTRIES = 32, NAL_HARRO_CQ_ENTRY_SIZE = 64;

// ---- Descriptors ----

inline constexpr u32 NAL_HARRO_DESCRIPTOR_SIZE = 16;
inline constexpr u32 NAL_HARRO_BUFFER_LIMIT = 9728;
inline constexpr u32 NAL_HARRO_TX_DEFAULT_RING = 128;
inline constexpr u32 NAL_HARRO_RX_DEFAULT_RING = 64;
inline constexpr u32 NAL_HARRO_TX_MIN_FREE = 4;
inline constexpr u32 NAL_HARRO_TX_HEAD_RESERVE = 10;

inline constexpr u64 NAL_HARRO_TXD_TYPE_MASK = 0xF;
inline constexpr u64 NAL_HARRO_TXD_TYPE_CONTEXT = 0x1;
inline constexpr u64 NAL_HARRO_TXD_TYPE_DONE = 0xF;
inline constexpr u64 NAL_HARRO_TXD_EOP = 1ull << 4;
inline constexpr u64 NAL_HARRO_TXD_RS = 1ull << 5;
inline constexpr u64 NAL_HARRO_TXD_CLEARED = (1ull << 6) | (1ull << 11) | (1ull << 15);
inline constexpr u32 NAL_HARRO_TXD_SIZE_SHIFT = 34;
inline constexpr u64 NAL_HARRO_TXD_SIZE_MASK = 0x3FFFull << NAL_HARRO_TXD_SIZE_SHIFT;

inline constexpr u64 NAL_HARRO_RXD_DD = 1ull << 0;  // word 1
inline constexpr u64 NAL_HARRO_RXD_EOP = 1ull << 1;
inline constexpr u64 NAL_HARRO_RXD_L2TAG1P = 1ull << 2;
inline constexpr u32 NAL_HARRO_RXD_L2TAG1_SHIFT = 16;    // word 0
inline constexpr u32 NAL_HARRO_RXD_ERROR_SHIFT = 19;     // 8 bits
inline constexpr u32 NAL_HARRO_RXD_LENGTH_SHIFT = 38;    // 26 bits
inline constexpr u64 NAL_HARRO_RXD_L2TAG2P = 1ull << 0;  // word 2 (32-byte form)
inline constexpr u32 NAL_HARRO_RXD_L2TAG2_SHIFT = 48;

// ---- Pure helpers ----

// The receive and pool buffer size: the largest contiguous allocation, at
// most 9728 bytes.
u32 _NalHarroBufferSize();
// The receive status word of a written-back descriptor (words 0-1, and word
// 2 for the 32-byte form or NULL).
u32 _NalHarroRxStatusWord(const u64* Words, bool Descriptor32);
// Free descriptors by the head register: FALSE when Head is outside the ring.
bool _NalHarroHeadFree(u32 Head, u32 NextToUse, u32 Count, u32* Free);

// ---- Records and the module's own calls ----

HARRO_TX_QUEUE* _NalHarroTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
HARRO_RX_QUEUE* _NalHarroRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);

NAL_STATUS _NalHarroSetupTxRxResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroSetupTransmitStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalHarroSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalHarroAllocateTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                      u32 Queue);
NAL_STATUS _NalHarroAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                     u32 Queue);
NAL_STATUS _NalHarroFreeTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalHarroEnableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, bool Enable);
NAL_STATUS _NalHarroInitializeCompletionQueue(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroReleaseCompletionQueue(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroReadCompletionTypeFromCompletionQueue(NAL_ADAPTER_HANDLE Handle, u32 Id,
                                                          u32 QueueId, u8 Generation,
                                                          u32* DescriptorIndex, u32* Type);
NAL_STATUS _NalHarroConfirmTransmit(NAL_ADAPTER_HANDLE Handle, HARRO_TX_QUEUE* Tx, u32 Queue,
                                    u32 Polls);

// ---- Slots (the installer's names) ----

NAL_STATUS _NalHarroAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 BufferSize);
NAL_STATUS _NalHarroAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 BufferSize);
NAL_STATUS _NalHarroFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalHarroDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalHarroSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalHarroSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalHarroSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
NAL_STATUS _NalHarroSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue);
u32 _NalHarroGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle);
u32 _NalHarroGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle);
u32 _NalHarroGetTxQueueCount(NAL_ADAPTER_HANDLE Handle);
u32 _NalHarroGetRxQueueCount(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalHarroGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count);
NAL_STATUS _NalHarroGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type);
u32 _NalHarroGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalHarroIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit);
NAL_STATUS _NalHarroSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit);
u32 _NalHarroGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
// Copies of the queue records (HARRO_TX_QUEUE / HARRO_RX_QUEUE as stored),
// and the records' sizes for the open that allocates the arrays.
NAL_STATUS _NalHarroGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS _NalHarroGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record);
NAL_STATUS _NalHarroGetTransmitQueueStructureOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Record);
NAL_STATUS _NalHarroGetReceiveQueueStructureOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Record);
u32 _NalHarroTxQueueRecordSize();
u32 _NalHarroRxQueueRecordSize();

NAL_STATUS _NalHarroTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options);
NAL_STATUS _NalHarroTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Polls, u32* Options);
NAL_STATUS _NalHarroTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Polls, u32 Options,
                                                    u32* Descriptor);
NAL_STATUS _NalHarroTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Descriptor);
NAL_STATUS _NalHarroTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* Options,
                                                     u8* Descriptor);
NAL_STATUS _NalHarroLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count);
NAL_STATUS _NalHarroTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count);
NAL_STATUS _NalHarroGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count);
NAL_STATUS _NalHarroGetTransmitDescriptorCountOnQueueCq(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                        u32* Count);

NAL_STATUS _NalHarroReceiveData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                                u32* Status);
NAL_STATUS _NalHarroReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32* Size, u32* Status,
                                                    u8* Descriptor);
NAL_STATUS _NalHarroGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count);
