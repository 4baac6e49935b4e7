// Harro transmit: single packets and caller-built descriptors, the confirm
// poll, pre-loaded packet blasts and the free-descriptor counts.
#include <algorithm>
#include <cstring>

#include "harro_txrx.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x200000;
constexpr u32 kCompletionFirst = 1, kCompletionLast = 3;  // the transmit completed

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

u8 Generation(NAL_ADAPTER_HANDLE Handle, struct harro_hw* hw) {
  return static_cast<u8>(Read(Handle, NAL_HARRO_CQ_GENERATION + 4 * hw->cq_id) & 1);
}

NAL_RESOURCE_CALCULATION_METHOD TxMethod(NAL_ADAPTER_HANDLE Handle) {
  return NalGetResourceCalculationMethod(Handle, TRUE);
}

// The larger packets a pool buffer cannot hold are refused before anything
// is queued: the copy would run past the buffer and the size field keeps
// only 14 bits.
bool FitsPoolBuffer(NAL_ADAPTER_HANDLE Handle, u32 Size) {
  const u32 pool = _NalHandleToStructurePtr(Handle)->TransmitBufferPool.BufferSize;
  const u32 limit = pool != 0 ? pool : _NalHarroBufferSize();
  return Size <= limit && Size <= (NAL_HARRO_TXD_SIZE_MASK >> NAL_HARRO_TXD_SIZE_SHIFT);
}

// Free descriptors and buffers behind the head register (methods 0 and 4,
// and the completion queue, whose hardware moves the head too).
NAL_STATUS HeadCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (tx == nullptr || tx->RingVirtualAddress == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 head = Read(Handle, NAL_HARRO_TX_HEAD + 4 * Queue);
  u32 free = 0;
  if (!_NalHarroHeadFree(head, tx->NextToUse, tx->DescriptorCount, &free)) {
    NalDebugPrint(kMask,
                  "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n",
                  head, tx->DescriptorCount);
    *Count = 0;
    return NAL_HEAD_WRITEBACK_FAILED;
  }
  // The pool's walk withholds the tail's own slot; this ring counts it.
  (void)_NalReleaseTransmitBuffersBehindHead(_NalHandleToStructurePtr(Handle), tx->BufferIndexTable,
                                             head, tx->NextToUse, tx->DescriptorCount, Queue);
  *Count = free > NAL_HARRO_TX_HEAD_RESERVE ? free - NAL_HARRO_TX_HEAD_RESERVE : 0;
  return NAL_SUCCESS;
}

}  // namespace

bool _NalHarroHeadFree(u32 Head, u32 NextToUse, u32 Count, u32* Free) {
  if (Head >= Count) return false;
  *Free = Head <= NextToUse ? Count - (NextToUse - Head) : Head - NextToUse;
  return true;
}

// ---- Free descriptor counts ----

NAL_STATUS _NalHarroGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_RESOURCE_CALCULATION_METHOD method = TxMethod(Handle);
  if (method == NAL_RESOURCE_METHOD_COMPLETION_QUEUE) return NAL_INVALID_PARAMETER;
  if (method == NAL_RESOURCE_METHOD_DEFAULT || method == NAL_RESOURCE_METHOD_HEAD_WRITEBACK) {
    return HeadCount(Handle, Queue, Count);
  }
  *Count = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetTransmitDescriptorCountOnQueueCq(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                        u32* Count) {
  if (_NalHarroGetHw(Handle) == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  if (TxMethod(Handle) != NAL_RESOURCE_METHOD_COMPLETION_QUEUE) {
    NalDebugPrint(kMask, "ResourceMethod is not set to Completion Queue!\n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  return HeadCount(Handle, Queue, Count);
}

// ---- One descriptor ----

NAL_STATUS _NalHarroTransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Buffer, u32 Size, u32* /*Options*/,
                                                     u8* Descriptor) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) {
    NalDebugPrint(kMask, "NULL pointer passed as Adapter Handle in %s\n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (tx == nullptr || tx->RingVirtualAddress == nullptr || Descriptor == nullptr) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Buffer != nullptr && !FitsPoolBuffer(Handle, Size)) {
    NalDebugPrint(kMask, "Packet of %d bytes does not fit a transmit buffer\n", Size);
    return NAL_INVALID_PARAMETER;
  }
  u64 d[2];
  std::memcpy(d, Descriptor, sizeof(d));
  const bool context = (d[1] & NAL_HARRO_TXD_TYPE_MASK) == NAL_HARRO_TXD_TYPE_CONTEXT;
  u32 free = 0;
  const NAL_STATUS status = Buffer != nullptr
                                ? _NalGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                : NalGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  if (status != NAL_SUCCESS) return status;
  tx->FreeCount = free;
  if (free < NAL_HARRO_TX_MIN_FREE) return NAL_RESOURCE_NOT_AVAILABLE;
  if (!context && Buffer != nullptr) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) return NAL_RESOURCE_NOT_AVAILABLE;
    tx->BufferIndexTable[tx->NextToUse] = index;
    NAL_TRANSMIT_BUFFER_ENTRY& entry = adapter->TransmitBufferPool.Entries[index];
    NalUserToKernelMemcpy(entry.VirtualAddress, Buffer, Size);
    d[1] = (d[1] & ~NAL_HARRO_TXD_SIZE_MASK) | (u64{Size & 0x3FFF} << NAL_HARRO_TXD_SIZE_SHIFT);
    d[0] = entry.PhysicalAddress;
  }
  d[1] &= ~NAL_HARRO_TXD_CLEARED;
  u8* slot = static_cast<u8*>(tx->RingVirtualAddress) + tx->NextToUse * NAL_HARRO_DESCRIPTOR_SIZE;
  _NalWriteBackDescriptor(slot, d, 0, FALSE);
  tx->NextToUse = tx->NextToUse + 1 == tx->DescriptorCount ? 0 : tx->NextToUse + 1;
  if (!context) {
    (void)NalWriteMacRegister32(Handle, NAL_HARRO_TX_TAIL + 4 * Queue, tx->NextToUse);
    if (TxMethod(Handle) == NAL_RESOURCE_METHOD_COMPLETION_QUEUE && hw->cq_initialized) {
      hw->cq_generation = Generation(Handle, hw);
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroTransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                              u8* Descriptor) {
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

NAL_STATUS _NalHarroTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                 u32* Options) {
  u64 d[2] = {0, 0};
  const NAL_RESOURCE_CALCULATION_METHOD method = TxMethod(Handle);
  if (method == NAL_RESOURCE_METHOD_DEFAULT || method == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    d[1] |= NAL_HARRO_TXD_RS;
  }
  if (Options == nullptr) {
    d[1] |= NAL_HARRO_TXD_EOP;
  } else if ((*Options & 1) != 0) {
    d[1] |= NAL_HARRO_TXD_EOP | NAL_HARRO_TXD_RS;
  }
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Options,
                                             reinterpret_cast<u8*>(d));
}

// ---- Confirm ----

NAL_STATUS _NalHarroConfirmTransmit(NAL_ADAPTER_HANDLE Handle, HARRO_TX_QUEUE* Tx, u32 Queue,
                                    u32 Polls) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr || Tx == nullptr) return NAL_INVALID_PARAMETER;
  const u32 last = Tx->NextToUse == 0 ? Tx->DescriptorCount - 1 : Tx->NextToUse - 1;
  const bool completion = TxMethod(Handle) == NAL_RESOURCE_METHOD_COMPLETION_QUEUE;
  u8* slot = static_cast<u8*>(Tx->RingVirtualAddress) + last * NAL_HARRO_DESCRIPTOR_SIZE;
  for (u32 poll = 0; poll <= Polls; poll++) {
    if (!completion) {
      u64 local[2];
      const u64* d = static_cast<const u64*>(_NalFetchDescriptor(slot, local, 0, TRUE));
      if ((d[1] & NAL_HARRO_TXD_TYPE_MASK) == NAL_HARRO_TXD_TYPE_DONE) {
        if (Tx->BufferIndexTable[last] != NAL_TRANSMIT_BUFFER_NONE) {
          (void)_NalReleaseTransmitBuffer(adapter, &Tx->BufferIndexTable[last], Queue);
        }
        return NAL_SUCCESS;
      }
    } else if (hw->cq_initialized) {
      const u8 generation = Generation(Handle, hw);
      if (generation != hw->cq_generation) {
        u32 type = 7;
        const NAL_STATUS status = _NalHarroReadCompletionTypeFromCompletionQueue(
            Handle, hw->cq_id, Tx->QueueId, generation, nullptr, &type);
        if (status != NAL_SUCCESS) {
          NalDebugPrint(kMask, "Cannot read completion type: %X\n", status);
          return status;
        }
        if (type >= kCompletionFirst && type <= kCompletionLast) return NAL_SUCCESS;
        NalDebugPrint(kMask, "Transmission completion type: %d\n", type);
      }
    }
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

NAL_STATUS _NalHarroTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Polls, u32* Options) {
  const NAL_STATUS status = NalTransmitDataOnQueue(Handle, Queue, Buffer, Size, Options);
  if (status != NAL_SUCCESS) return status;
  return _NalHarroConfirmTransmit(Handle, _NalHarroTxQueue(Handle, Queue), Queue, Polls);
}

NAL_STATUS _NalHarroTransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Buffer, u32 Size, u32 Polls, u32 Options,
                                                    u32* Descriptor) {
  const NAL_STATUS status = NalTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Buffer, Size, &Options, reinterpret_cast<u8*>(Descriptor));
  if (status != NAL_SUCCESS) return status;
  return _NalHarroConfirmTransmit(Handle, _NalHarroTxQueue(Handle, Queue), Queue, Polls);
}

// ---- Packet blasts ----

NAL_STATUS _NalHarroLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (adapter == nullptr || tx == nullptr || tx->DescriptorCache == nullptr || Packets == nullptr ||
      Count == nullptr || PacketSize == 0) {
    return NAL_INVALID_PARAMETER;
  }
  const u32 packets = TotalSize / PacketSize;
  if (packets == 0) return NAL_INVALID_PARAMETER;
  if (!FitsPoolBuffer(Handle, PacketSize)) {
    NalDebugPrint(kMask, "Packet of %d bytes does not fit a transmit buffer\n", PacketSize);
    return NAL_INVALID_PARAMETER;
  }
  u32 free = 0;
  const NAL_STATUS status = NalGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (status != NAL_SUCCESS || free == 0) return NAL_RESOURCE_NOT_AVAILABLE;
  u32* table = static_cast<u32*>(NalAllocateMemory(packets * sizeof(u32), __FILE__, __LINE__));
  if (table == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  const u32 count = *Count == 0xFFFFFFFF ? tx->DescriptorCount : std::min(*Count, free);
  u32 loaded = 0;
  for (; loaded < packets; loaded++) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) break;
    table[loaded] = index;
    NalUserToKernelMemcpy(adapter->TransmitBufferPool.Entries[index].VirtualAddress,
                          Packets + u64{loaded} * PacketSize, PacketSize);
  }
  if (loaded < packets) {
    if (loaded == 0) {
      NalDebugPrint(kMask,
                    "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                    loaded, packets);
      NalFreeMemory(table, __FILE__, __LINE__);
      return NAL_RESOURCE_NOT_AVAILABLE;
    }
    NalDebugPrint(kMask,
                  "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                  "assigned buf will be transmitted\n",
                  loaded, packets);
  }
  const u64 word1 =
      NAL_HARRO_TXD_EOP | NAL_HARRO_TXD_RS | (u64{PacketSize} << NAL_HARRO_TXD_SIZE_SHIFT);
  u64* cache = static_cast<u64*>(tx->DescriptorCache);
  u32 at = tx->NextToUse;
  for (u32 k = 0; k < count; k++) {
    const u32 index = table[k % loaded];
    if (k >= loaded) (void)_NalReferenceTransmitBuffer(adapter, index, Queue);
    cache[2 * at] = adapter->TransmitBufferPool.Entries[index].PhysicalAddress;
    cache[2 * at + 1] = word1;
    tx->BufferIndexTable[at] = index;
    at = at + 1 == tx->DescriptorCount ? 0 : at + 1;
  }
  // Packets loaded beyond the descriptors filled would hold their buffers
  // with no descriptor to give them back.
  for (u32 k = count; k < loaded; k++) (void)_NalReleaseTransmitBuffer(adapter, &table[k], Queue);
  NalFreeMemory(table, __FILE__, __LINE__);
  *Count = count;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (tx == nullptr || tx->RingVirtualAddress == nullptr || tx->DescriptorCache == nullptr ||
      Count == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u32 count = *Count;
  if (Packets != nullptr) {
    const NAL_STATUS status = NalLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, &count);
    if (status != NAL_SUCCESS) return status;
    if (count == tx->DescriptorCount) count = tx->DescriptorCount - 2;
  } else {
    u32 free = 0;
    const NAL_STATUS status = NalGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    if (status != NAL_SUCCESS) return status;
    count = std::min(count, free);
  }
  count = std::min(count, tx->DescriptorCount);
  const u8* cache = static_cast<const u8*>(tx->DescriptorCache);
  u8* ring = static_cast<u8*>(tx->RingVirtualAddress);
  u32 at = tx->NextToUse;
  for (u32 k = 0; k < count; k++) {
    _NalWriteBackDescriptor(ring + at * NAL_HARRO_DESCRIPTOR_SIZE,
                            cache + at * NAL_HARRO_DESCRIPTOR_SIZE, 0, FALSE);
    at = at + 1 == tx->DescriptorCount ? 0 : at + 1;
  }
  if (count > 0) {
    const u32 head = Read(Handle, NAL_HARRO_TX_HEAD + 4 * Queue);
    // The tail never stops one short of the head: the ring would read full.
    if ((at + 1) % tx->DescriptorCount == head % tx->DescriptorCount) {
      at = at == 0 ? tx->DescriptorCount - 1 : at - 1;
    }
    (void)NalWriteMacRegister32(Handle, NAL_HARRO_TX_TAIL + 4 * Queue, at);
    tx->NextToUse = at;
  }
  *Count = count;
  return NAL_SUCCESS;
}
