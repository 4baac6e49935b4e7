// Operations of the generic device code (auxiliary windows, virtual devices and receive pools,
// the transmit buffer pool and descriptor copies, IPsec defaults and the current SA, further
// generic operations) and their hand-written dispatchers.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"

// ---- Auxiliary register windows ----

// The index's byte offset (4 x Index) must lie below NalGetMsixRegisterSpaceSize; a space of
// size 0 answers 0xC86A0003.
NAL_STATUS NalReadMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS NalWriteMsixRegister32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);

// AltRAM by dword address: a bad handle, a NULL pointer or a start address not below
// NalGetAltRamSize answers 1; the family checks the rest of a block.
NAL_STATUS NalReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value);
NAL_STATUS NalWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value);
NAL_STATUS NalReadAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer);
NAL_STATUS NalWriteAltRam(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Count, u32* Buffer);

// Side-band fabric registers; 0xC86A2026 without side-band access.
NAL_STATUS NalReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target, u32* Value);
NAL_STATUS NalWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target, u32 Value);

// ---- Receive pools ----

// Each non-NULL output is set to 1 (TRUE) first, then the family writes its layout. A bad
// handle and a family without pools both answer 0 with those placeholders, so a status of 0
// is no capability: callers check the handle (and the family) before taking the outputs.
NAL_STATUS NalGetQuepartCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Pools, u32* QueuesPerPool,
                                     BOOLEAN* QueueIndexScaled);

// ---- Transmit buffer pool ----
//
// The pool routines take the adapter structure; the families call them from their start,
// stop, reset and transmit code. Acquire, reference and release take the pool's lock;
// allocation, free, reset and the free count are called while no transmission runs.

inline constexpr u32 NAL_TRANSMIT_BUFFER_NONE = 0xFFFFFFFF;
// A partial pool of at least this many buffers is kept.
inline constexpr u32 NAL_TRANSMIT_BUFFER_MINIMUM = 8;

// Count zeroed DMA buffers of Size bytes. 0xC86A2013 (empty pool) when the entry array or
// fewer than 8 buffers could be made; 0xC86A202E when at least 8 but not all were (the pool
// keeps them). A pool that still holds buffers gives them back first, and an entry array
// smaller than Count is replaced, so the pool never holds fewer entries than its count.
NAL_STATUS _NalAllocateTransmitBuffers(NAL_ADAPTER_STRUCTURE* Adapter, u32 Count, u32 Size,
                                       u32 Alignment);
// Frees the buffers, the entry array and the family's record; 1 for a NULL adapter.
NAL_STATUS _NalFreeTransmitBuffers(NAL_ADAPTER_STRUCTURE* Adapter);
// Every entry free again, buffers kept; 0xC86A2003 when the pool has no entries.
NAL_STATUS _NalResetTransmitBuffers(NAL_ADAPTER_STRUCTURE* Adapter);
// The index of a free entry, now owned by Queue with one reference, or
// NAL_TRANSMIT_BUFFER_NONE.
u32 _NalAcquireTransmitBuffer(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue);
// One more reference to an entry Queue owns; 1 for an index outside the pool or another owner.
NAL_STATUS _NalReferenceTransmitBuffer(NAL_ADAPTER_STRUCTURE* Adapter, u32 Index, u32 Queue);
// Drops one reference (the owner is cleared at 0) and sets *Index to NAL_TRANSMIT_BUFFER_NONE;
// 1 when refused or when the entry holds no reference.
NAL_STATUS _NalReleaseTransmitBuffer(NAL_ADAPTER_STRUCTURE* Adapter, u32* Index, u32 Queue);
u32 _NalGetFreeTransmitBufferCount(NAL_ADAPTER_STRUCTURE* Adapter);
// The free descriptors of a transmit ring of Count slots whose hardware owns
// Head to Tail - 1, the tail's own slot withheld (both inside the ring); the
// completed slots behind Head give their pool buffers back (BufferIndexTable
// one entry per slot, or NULL), newest first, up to the first that holds
// none. The counts are logged at debug mask 0x20.
u32 _NalReleaseTransmitBuffersBehindHead(NAL_ADAPTER_STRUCTURE* Adapter, u32* BufferIndexTable,
                                         u32 Head, u32 Tail, u32 Count, u32 Queue);

// The lesser of the queue's free descriptors (NalGetTransmitDescriptorCountOnQueue) and the
// free pool buffers; the descriptor query's status.
NAL_STATUS _NalGenericGetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count);

// ---- Counters ----

// A 32-bit running count kept as a 64-bit counter: Wraps counts the
// readings below the previous low word. Returns the counter.
inline u64 _NalAccumulateCounter32(u32 Reading, u64& Counter, u32& Wraps) {
  if (Reading < static_cast<u32>(Counter)) Wraps++;
  Counter = u64{Wraps} << 32 | Reading;
  return Counter;
}

// ---- Descriptor copies ----

// Descriptor types below 4 are 16 bytes long, the others 32.
inline constexpr u32 NalDescriptorSize(u32 Type) {
  return Type < 4 ? 16 : 32;
}
// Where the descriptor can be read: the descriptor itself when Direct is asked and DMA memory
// is directly accessible, else Local holding a copy.
void* _NalFetchDescriptor(void* Descriptor, void* Local, u32 Type, BOOLEAN Direct);
// Copies Local back into the descriptor unless the direct case applies.
void _NalWriteBackDescriptor(void* Descriptor, const void* Local, u32 Type, BOOLEAN Direct);
void* _NalGetDescriptorAddress(void* Local, u32 Type);
void _NalPrintDescriptor(const void* Descriptor, u32 Type);

// ---- IPsec defaults, current SA, transmit context, derived addresses ----

// Builds NalGetMaxIpSecSaCount SAs, SA 0 the built-in test association, and installs them
// with NalSetIpSecSaTable; 0 when there is nothing to build.
NAL_STATUS _NalSetDefaultIpSecSaTable(NAL_ADAPTER_HANDLE Handle);
// Installs the default five-tuple set with NalSetTupleFilters: the clear-all
// flag and NalGetMaxFilterCount(handle, 1) entries, all zero but entry 0
// (addresses and ports 20 and 21, protocol 0, queue 1, priority 1, enabled,
// flagged for removal). Nothing when there are no filters or no memory.
void _NalSetDefaultTupleFilterSet(NAL_ADAPTER_HANDLE Handle);
// The Macshield tests' default key (the setting DIAG_MACSHIELD_TEST_KEY when
// it holds 32 hex digits, else a fixed test pattern).
void _NalGetMacshieldTestKey(u32 Key[4]);
// The feature parameter 560.
NAL_STATUS _NalSetDefaultFeatureParameter(NAL_ADAPTER_HANDLE Handle);
// Copies the selected SA into *Sa and returns its index. A bad handle returns 0; with no SA
// array or a selected index not below the SA count *Sa is zeroed.
u8 NalGetCurrentIpSecSa(NAL_ADAPTER_HANDLE Handle, NAL_IPSEC_SA* Sa);
// Selects SA Index and copies it into *Sa. A NULL Sa changes nothing (0); 0xC86A2001 for a
// bad handle; 1 without an SA array or for an index not below the SA count.
NAL_STATUS NalSetCurrentIpSecSa(NAL_ADAPTER_HANDLE Handle, u8 Index, NAL_IPSEC_SA* Sa);
NAL_STATUS NalGetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context);
// Base with Index added to its third byte (wrapping); 1 for an index of 255 or more or a NULL
// address.
NAL_STATUS NalDeriveMacAddress(const u8* Base, u32 Index, u8* Derived);

// ---- Further generic operations ----

// Logs its outcome; a bad handle and a NULL buffer are not logged.
NAL_STATUS NalLoadFirmware(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size);
// 'a' to 'z' in place; NULL is ignored.
void _NalToUpperString(char* Text);
