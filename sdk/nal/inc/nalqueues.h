// Descriptor-ring resources of a family's queue records: a queue's ring, its
// head write-back word, its per-descriptor buffer tables and receive
// buffers, allocated and given back the same way by every family. A family
// keeps its own queue records (their layout is its own); it hands the
// routines here the record's resource fields and its ring layout
// (descriptor size, receive-buffer alignment, default ring sizes, its
// register write).
#pragma once

#include "nalapi.h"

// A per-descriptor buffer-table entry with no pool buffer attached.
inline constexpr u32 NAL_RING_BUFFER_NONE = 0xFFFFFFFF;

// Ring sizes asked for with 0 or 0xFFFFFFFF take the defaults.
inline constexpr u32 NAL_RING_TX_SINGLE_DEFAULT = 64;  // one queue allocated alone
inline constexpr u32 NAL_RING_TX_QUEUE0_DEFAULT = 32;  // queue 0 when all are allocated
inline constexpr u32 NAL_RING_TX_OTHER_DEFAULT = 8;
inline constexpr u32 NAL_RING_TX_POOL_DEFAULT = 64;  // at least one pool buffer per queue
inline constexpr u32 NAL_RING_RX_QUEUE0_DEFAULT = 64;

typedef void (*NAL_RING_WRITE)(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);

// What a family's rings differ in.
typedef struct _NAL_RING_LAYOUT {
  u32 DescriptorSize;     // bytes of one descriptor (ring, shadow entry)
  u32 RxBufferAlignment;  // alignment of each receive buffer
  u32 RxOtherDefault;     // default ring size of a receive queue other than 0
  NAL_RING_WRITE Write;   // the family's register write, for the ring registers
} NAL_RING_LAYOUT;

// A queue's ring registers (offsets in the family's register space).
typedef struct _NAL_RING_REGISTERS {
  u32 BaseLow;
  u32 BaseHigh;
  u32 Length;
  u32 Head;
  u32 Tail;
  u32 HeadWriteBackLow;  // transmit rings
  u32 HeadWriteBackHigh;
} NAL_RING_REGISTERS;

// The resource fields of a transmit queue record.
typedef struct _NAL_TX_RING_FIELDS {
  u64* RingPhysicalAddress;
  void** RingVirtualAddress;  // NULL: not allocated
  u32* DescriptorCount;
  u64* HeadWriteBackPhysicalAddress;
  u32** HeadWriteBackVirtualAddress;  // NULL: none
  u32** BufferIndexTable;             // per descriptor: the pool buffer, NAL_RING_BUFFER_NONE
} NAL_TX_RING_FIELDS;

// The resource fields of a receive queue record; it owns its ring, its
// shadow (one descriptor-sized entry per slot) and its buffers.
typedef struct _NAL_RX_RING_FIELDS {
  u64* RingPhysicalAddress;
  void** RingVirtualAddress;  // NULL: not allocated
  void** Shadow;
  u32* DescriptorCount;
  u64** BufferPhysicalAddresses;
  void*** BufferVirtualAddresses;
  u32* BufferCount;  // = DescriptorCount once buffers exist
} NAL_RX_RING_FIELDS;

// The fields of a record that names them as the routines do.
template <typename Record>
NAL_TX_RING_FIELDS NalTxRingFieldsOf(Record& R) {
  return {&R.RingPhysicalAddress,          &R.RingVirtualAddress,          &R.DescriptorCount,
          &R.HeadWriteBackPhysicalAddress, &R.HeadWriteBackVirtualAddress, &R.BufferIndexTable};
}
template <typename Record>
NAL_RX_RING_FIELDS NalRxRingFieldsOf(Record& R, void*& Shadow) {
  return {&R.RingPhysicalAddress,     &R.RingVirtualAddress,     &Shadow,       &R.DescriptorCount,
          &R.BufferPhysicalAddresses, &R.BufferVirtualAddresses, &R.BufferCount};
}

// Pool and receive buffers: the largest contiguous allocation, at most 16 KB.
u32 _NalRingBufferSize();
BOOLEAN _NalIsDefaultRingCount(u32 Count);
// Count, or the default of queue Queue when all transmit queues are allocated.
u32 _NalTxRingCount(u32 Count, u32 Queue);
// Count, or the default of receive queue Queue.
u32 _NalRxRingCount(const NAL_RING_LAYOUT& Layout, u32 Count, u32 Queue);

// The adapter's transmit buffer pool when it has none: Count buffers, by
// default one per queue and at least NAL_RING_TX_POOL_DEFAULT. A pool
// smaller than asked for is no failure.
NAL_STATUS _NalAllocateRingTransmitPool(NAL_ADAPTER_STRUCTURE* Adapter, u32 Count, u32 Queues);

// A transmit queue's ring (Count rounded up to a multiple of 8, the single
// queue's default for 0 or 0xFFFFFFFF) with its buffer table, and its head
// write-back word when HeadWriteBack; what already exists is kept. A failure
// gives back all the queue holds and answers NAL_RESOURCE_ALLOCATION_FAILED.
NAL_STATUS _NalAllocateTxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                              const NAL_TX_RING_FIELDS& Tx, u32 Count, BOOLEAN HeadWriteBack);
void _NalFreeTxRing(NAL_ADAPTER_HANDLE Handle, const NAL_TX_RING_FIELDS& Tx);
// Every buffer-table entry of the queue back to NAL_RING_BUFFER_NONE.
void _NalClearTxRingBufferTable(const NAL_TX_RING_FIELDS& Tx);

// A receive queue's ring of Count descriptors (rounded up to a multiple of
// 8; the caller resolves defaults) with its shadow, its buffer tables and
// one zeroed buffer per descriptor; what already exists is kept. A failure
// gives back all the queue holds and answers NAL_RESOURCE_ALLOCATION_FAILED.
NAL_STATUS _NalAllocateRxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                              const NAL_RX_RING_FIELDS& Rx, u32 Count);
// The same with receive buffers of BufferSize bytes (a family whose
// contexts hold a smaller buffer size than _NalRingBufferSize).
NAL_STATUS _NalAllocateRxRingSized(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                                   const NAL_RX_RING_FIELDS& Rx, u32 Count, u32 BufferSize);
void _NalFreeRxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RX_RING_FIELDS& Rx);

// The ring's base address and length in bytes to the queue's registers.
void _NalProgramRingBase(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                         const NAL_RING_REGISTERS& Registers, u64 Physical, u32 DescriptorCount);
// A transmit ring to its registers: base and length, head and tail 0, and
// with HeadWriteBack the head write-back word's address (bit 0 of the low
// word enables it) when the queue has one. TRUE when the word was
// programmed.
BOOLEAN _NalProgramTxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                          const NAL_RING_REGISTERS& Registers, const NAL_TX_RING_FIELDS& Tx,
                          BOOLEAN HeadWriteBack);

// The transmit or receive resource-calculation method. Head write-back is
// a transmit method, and only where the family's queues have the word
// (HeadWriteBack); other methods outside the four are refused
// (NAL_INVALID_PARAMETER).
NAL_STATUS _NalSetRingResourceMethod(NAL_ADAPTER_STRUCTURE* Adapter,
                                     NAL_RESOURCE_CALCULATION_METHOD Method, BOOLEAN Transmit,
                                     BOOLEAN HeadWriteBack);
