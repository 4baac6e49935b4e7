// Gallo packet transmit and receive: descriptors built in local copies and
// written to the ring (and in push mode into the queue's window), frame data
// in the adapter's transmit pool, completion by the done bit, the free and
// ready descriptor counts, blast loads and sends of preloaded packets, and
// receive with its status word.
#include <algorithm>
#include <cstring>

#include "gallo_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kPathMask = 0x20;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Register) {
  u32 value = 0;
  (void)_NalGalloReadMacRegister32(Handle, Register, &value);
  return value;
}

void Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  (void)_NalGalloWriteMacRegister32(Handle, Register, Value);
}

u32 Next(u32 Index, u32 Count) {
  return Index + 1 >= Count ? 0 : Index + 1;
}

NAL_GALLO_QUEUE* TxRing(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_GALLO_QUEUE* q = _NalGalloTxQueue(Handle, Queue);
  return q != nullptr && q->RingVirtualAddress != nullptr ? q : nullptr;
}

NAL_GALLO_QUEUE* RxRing(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_GALLO_QUEUE* q = _NalGalloRxQueue(Handle, Queue);
  return q != nullptr && q->RingVirtualAddress != nullptr && q->BufferVirtualAddresses != nullptr
             ? q
             : nullptr;
}

bool IsClean(const GalloTxDescriptor& D) {
  return (D.Dw[0] | D.Dw[1] | D.Dw[2] | D.Dw[3]) == 0;
}

void ReleaseSlot(NAL_ADAPTER_STRUCTURE* Adapter, NAL_GALLO_QUEUE* Q, u32 Index, u32 Queue) {
  if (Q->BufferIndexTable == nullptr || Q->BufferIndexTable[Index] == NAL_RING_BUFFER_NONE) return;
  (void)_NalReleaseTransmitBuffer(Adapter, &Q->BufferIndexTable[Index], Queue);
  Q->BufferIndexTable[Index] = NAL_RING_BUFFER_NONE;
}

u16 Word(const u8* Bytes, u32 At) {
  return static_cast<u16>(Bytes[At] | Bytes[At + 1] << 8);
}

u32 Dword(const u8* Bytes, u32 At) {
  return Bytes[At] | u32{Bytes[At + 1]} << 8 | u32{Bytes[At + 2]} << 16 | u32{Bytes[At + 3]} << 24;
}

// ---- Offloads ----

NAL_STATUS SetupOffloadInDescriptor(NAL_ADAPTER_STRUCTURE* Adapter, GalloTxDescriptor* D) {
  const u32 mode = Adapter->OffloadMode.Current;
  const NAL_TRANSMIT_CONTEXT& c = Adapter->TransmitContext;
  if ((mode & (0x2000 | 0x20000)) != 0 && (c.Flags & 0x10) != 0) {
    const u32 header = u32{c.MacHeaderLength} + c.IpHeaderLength + c.L4HeaderLength;
    if (header <= 168 && c.SegmentSize > 64) {
      D->Dw[3] |= NAL_GALLO_TXD_OFFLOAD_A | NAL_GALLO_TXD_OFFLOAD_B;
      D->Dw[3] = (D->Dw[3] & 0xFF000000) | (header & 0xFF) << 16 | (c.SegmentSize & 0xFFFF);
      return NAL_SUCCESS;
    }
    return NAL_INVALID_PARAMETER;
  }
  if (((mode & 0x4) && (c.Flags & 0x10)) || ((mode & 0x8) && (c.Flags & 0x20)) ||
      ((mode & 0x1) && (c.Flags & 0x3))) {
    D->Dw[3] |= NAL_GALLO_TXD_OFFLOAD_A;
    return NAL_SUCCESS;
  }
  return (mode & 0x1000000) != 0 ? NAL_SUCCESS : NAL_INVALID_PARAMETER;
}

NAL_STATUS SetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Context == nullptr) return NAL_INVALID_PARAMETER;
  // The comparison leaves out the flags word, the word at byte 24 and the
  // changed byte itself.
  NAL_TRANSMIT_CONTEXT before = adapter->TransmitContext;
  NAL_TRANSMIT_CONTEXT after = *Context;
  for (NAL_TRANSMIT_CONTEXT* c : {&before, &after}) {
    c->Flags = 0;
    c->PayloadLength = 0;
    c->Changed = 0;
  }
  const bool changed = std::memcmp(&before, &after, sizeof(before)) != 0;
  adapter->TransmitContext = *Context;
  if (changed) adapter->TransmitContext.Changed = 1;
  return NAL_SUCCESS;
}

// ---- Transmit ----

NAL_STATUS TransmitDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                            u32 Size, u32*, u8* Descriptor) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloTransmitDataAndDescriptorOnQueue");
  if (Descriptor == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  NAL_GALLO_QUEUE* q = TxRing(Handle, Queue);
  if (adapter == nullptr || gallo == nullptr || q == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  GalloTxDescriptor d;
  std::memcpy(&d, Descriptor, sizeof(d));
  // A frame larger than a pool buffer is refused before anything is queued.
  if (Buffer != nullptr && Size > adapter->TransmitBufferPool.BufferSize) {
    NalDebugPrint(kPathMask, "Error: frame of %d bytes exceeds the transmit buffer size %d\n",
                  Size, adapter->TransmitBufferPool.BufferSize);
    return NAL_INVALID_PARAMETER;
  }
  const bool push = gallo->TxMode != 0;
  if (push && q->NextToUse >= NAL_GALLO_PUSH_SLOTS) {
    NalDebugPrint(kPathMask, "Error: Descriptor index too large in push mode (%d).\n",
                  q->NextToUse);
    return NAL_INVALID_PARAMETER;
  }
  u32 free = 0;
  (void)_NalGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  q->FreeDescriptors = free;
  const u32 needed = (d.Dw[3] & NAL_GALLO_TXD_BIT30) != 0 ? 3 : 4;
  if (free < needed) return NAL_RESOURCE_NOT_AVAILABLE;

  const u32 slot = q->NextToUse;
  if (Buffer != nullptr) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) return NAL_RESOURCE_NOT_AVAILABLE;
    ReleaseSlot(adapter, q, slot, Queue);
    q->BufferIndexTable[slot] = index;
    const NAL_TRANSMIT_BUFFER_ENTRY& entry = adapter->TransmitBufferPool.Entries[index];
    NalUserToKernelMemcpy(entry.VirtualAddress, Buffer, Size);
    d.Dw[0] = static_cast<u32>(entry.PhysicalAddress);
    d.Dw[1] = static_cast<u32>(entry.PhysicalAddress >> 32);
    d.Dw[2] = (d.Dw[2] & 0xFFFF0000) | (Size & 0xFFFF);
    if (adapter->FabricTagEnabled) {
      NalDebugPrint(kPathMask, "Setting FTAG bit in TX descriptor\n");
      d.Dw[3] |= NAL_GALLO_TXD_FTAG;
    }
    d.Dw[3] &= ~NAL_GALLO_TXD_DONE;
  }
  _NalGalloStoreTx(q, slot, d);
  q->NextToUse = Next(slot, q->DescriptorCount);
  if (push) return _NalGalloPushTransmitDescriptor(Handle, Queue, slot, d);
  return _NalGalloWriteMacRegister32(Handle, q->TailRegister, q->NextToUse);
}

NAL_STATUS TransmitDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                               u32* Options) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloTransmitDataOnQueue");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  GalloTxDescriptor d = {};
  d.Dw[3] = NAL_GALLO_TXD_TEMPLATE;
  if (Options != nullptr) {
    const u32 options = *Options;
    if (options & 0x4) d.Dw[2] |= options & 0xFFFF0000;
    if (options & 0x10) d.Dw[3] &= ~NAL_GALLO_TXD_OFFLOAD_A;
    if (options & 0x1) d.Dw[3] |= NAL_GALLO_TXD_BIT30;
  }
  u32 context_head = 0;
  std::memcpy(&context_head, &adapter->TransmitContext, sizeof(context_head));
  if ((adapter->OffloadMode.Current & 0x2200D) != 0 && context_head != 0) {
    const NAL_STATUS status = SetupOffloadInDescriptor(adapter, &d);
    if (status != NAL_SUCCESS) return status;
  }
  return NalTransmitDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Options,
                                             reinterpret_cast<u8*>(&d));
}

NAL_STATUS TransmitDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Descriptor) {
  return TransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

NAL_STATUS WaitForTransmitDone(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Limit) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_QUEUE* q = TxRing(Handle, Queue);
  if (adapter == nullptr || q == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 last = q->NextToUse == 0 ? q->DescriptorCount - 1 : q->NextToUse - 1;
  (void)Read(Handle, q->TailRegister);
  for (u32 i = 0; i < Limit; i++) {
    if ((_NalGalloFetchTx(q, last).Dw[3] & NAL_GALLO_TXD_DONE) != 0) {
      ReleaseSlot(adapter, q, last, Queue);
      return NAL_SUCCESS;
    }
    NalDelayMicroseconds(1);
  }
  return NAL_TRANSMIT_TIMEOUT;
}

NAL_STATUS TransmitDataOnQueueAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                         u32 Size, u32 Limit, u32* Options) {
  const NAL_STATUS status = TransmitDataOnQueue(Handle, Queue, Buffer, Size, Options);
  return status != NAL_SUCCESS ? status : WaitForTransmitDone(Handle, Queue, Limit);
}

NAL_STATUS TransmitDataOnQueueAndConfirmEx(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32 Size, u32 Limit, u32, u32* Descriptor) {
  const NAL_STATUS status = TransmitDataAndDescriptorOnQueue(
      Handle, Queue, Buffer, Size, nullptr, reinterpret_cast<u8*>(Descriptor));
  return status != NAL_SUCCESS ? status : WaitForTransmitDone(Handle, Queue, Limit);
}

// ---- Counts ----

NAL_STATUS GetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  NalDebugPrint(kEntryMask, "Entering %s: (TX Queue = %X)\n",
                "_NalGalloGetTransmitDescriptorCountOnQueue", Queue);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_QUEUE* q = TxRing(Handle, Queue);
  if (adapter == nullptr || q == nullptr) {
    NalDebugPrint(kPathMask, "%s: ERROR: no descriptors allocated for Queue %d\n",
                  "_NalGalloGetTransmitDescriptorCountOnQueue", Queue);
    return NAL_SUCCESS;
  }
  const u32 count = q->DescriptorCount;
  u32 free = 0;
  if (adapter->TxResourceMethod == NAL_RESOURCE_METHOD_HEAD_TAIL) {
    NalDebugPrint(kPathMask, "Using Head/Tail position for TX resource count\n");
    const u32 head = Read(Handle, q->HeadRegister);
    const u32 tail = Read(Handle, q->TailRegister);
    if (head >= count || tail >= count) {
      NalDebugPrint(kPathMask, "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n",
                    head, count);
      return NAL_HEAD_WRITEBACK_FAILED;
    }
    free = _NalReleaseTransmitBuffersBehindHead(adapter, q->BufferIndexTable, head, tail, count,
                                               Queue);
  } else {
    NalDebugPrint(kPathMask, "Using Writeback for TX resource count\n");
    u32 i = q->NextToUse;
    for (u32 k = 0; k < count; k++) {
      const GalloTxDescriptor d = _NalGalloFetchTx(q, i);
      if (!IsClean(d) && (d.Dw[3] & NAL_GALLO_TXD_DONE) == 0) {
        NalDebugPrint(kPathMask,
                      "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x "
                      "0x%08x'0x%08x\n",
                      i, free, d.Dw[3], d.Dw[2], d.Dw[1], d.Dw[0]);
        break;
      }
      if ((d.Dw[3] & NAL_GALLO_TXD_DONE) != 0) ReleaseSlot(adapter, q, i, Queue);
      free++;
      i = Next(i, count);
    }
    if (free != 0) free--;
  }
  q->FreeDescriptors = free;
  if (Count != nullptr) {
    NalDebugPrint(kPathMask, "%d TX resources available\n", free);
    *Count = free;
  }
  return NAL_SUCCESS;
}

NAL_STATUS GetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_QUEUE* q = TxRing(Handle, Queue);
  if (adapter == nullptr || q == nullptr) {
    NalDebugPrint(kPathMask, "%s: ERROR: no descriptors allocated for Queue %d\n",
                  "_NalGalloGetTransmitResourceCountOnQueue", Queue);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  const u32 count = q->DescriptorCount;
  u32 n = 0;
  if (adapter->TxResourceMethod == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    u32 i = q->NextToUse;
    for (u32 k = 0; k < count; k++) {
      const GalloTxDescriptor d = _NalGalloFetchTx(q, i);
      if (!IsClean(d) && (d.Dw[3] & NAL_GALLO_TXD_DONE) == 0) {
        NalDebugPrint(kPathMask, "Desc index %d not clean, TX resources available: %d\n", i, n);
        break;
      }
      n++;
      i = Next(i, count);
    }
  } else {
    const u32 tail = Read(Handle, q->TailRegister);
    const u32 head = Read(Handle, q->HeadRegister);
    n = head <= tail ? count - (tail - head) : head - tail;
    if (n > count) n = 0;  // registers outside the ring
  }
  *Count = n;
  return NAL_SUCCESS;
}

NAL_STATUS GetReceiveResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_QUEUE* q = RxRing(Handle, Queue);
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  if (adapter == nullptr || q == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 count = q->DescriptorCount;
  u32 n = 0;
  const u32 method = adapter->RxResourceMethod;
  if (method == NAL_RESOURCE_METHOD_DEFAULT || method == NAL_RESOURCE_METHOD_HEAD_TAIL) {
    const u32 head = Read(Handle, q->HeadRegister);
    const u32 tail = Read(Handle, q->TailRegister);
    n = tail < head ? head - tail : count - (tail - head);
    if (n > count) n = 0;  // registers outside the ring
  } else {
    auto* ring = static_cast<u8*>(q->RingVirtualAddress);
    u32 i = q->NextToExamine;
    for (; n < count; n++) {
      u8 local[NAL_GALLO_RX_DESCRIPTOR_SIZE];
      const auto* d = static_cast<const u8*>(_NalFetchDescriptor(
          ring + i * NAL_GALLO_RX_DESCRIPTOR_SIZE, local, NAL_GALLO_RX_DESCRIPTOR_TYPE, TRUE));
      if ((Word(d, 8) & NAL_GALLO_RXD_DONE) == 0) break;
      i = Next(i, count);
    }
  }
  *Count = n;
  q->LastReceivedCount = n;
  return NAL_SUCCESS;
}

// ---- Blast ----

NAL_STATUS LoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                       u32 PacketSize, u32* Count) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloLoadPackets");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_QUEUE* q = TxRing(Handle, Queue);
  if (adapter == nullptr || q == nullptr || q->BufferIndexTable == nullptr) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Packets == nullptr || Count == nullptr || PacketSize == 0) return NAL_INVALID_PARAMETER;
  // A packet larger than a pool buffer is refused before anything is loaded.
  if (PacketSize > adapter->TransmitBufferPool.BufferSize) return NAL_INVALID_PARAMETER;
  u32 packets = TotalSize / PacketSize;
  if (packets == 0) return NAL_SUCCESS;
  u32 free = 0;
  (void)GetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (free == 0) return NAL_SUCCESS;
  const u32 descriptors = *Count == 0xFFFFFFFF ? q->DescriptorCount : std::min(*Count, free);
  packets = std::min(packets, std::max(descriptors, 1u));
  u32* list = _NalAllocateZeroed<u32>(packets);
  if (list == nullptr) return NAL_SUCCESS;

  u32 taken = 0;
  for (; taken < packets; taken++) {
    const u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
    if (index == NAL_TRANSMIT_BUFFER_NONE) break;
    list[taken] = index;
    NalUserToKernelMemcpy(adapter->TransmitBufferPool.Entries[index].VirtualAddress,
                          Packets + taken * PacketSize, PacketSize);
  }
  if (taken == 0) {
    NalDebugPrint(kPathMask,
                  "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", taken,
                  packets);
    NalFreeMemory(list, __FILE__, __LINE__);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (taken < packets) {
    NalDebugPrint(kPathMask,
                  "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                  "assigned buffer will be transmitted\n",
                  taken, packets);
    packets = taken;
  }

  GalloTxDescriptor d = {};
  d.Dw[2] = PacketSize & 0xFFFF;
  d.Dw[3] = NAL_GALLO_TXD_TEMPLATE | NAL_GALLO_TXD_DONE;
  if (adapter->FabricTagEnabled) {
    NalDebugPrint(kPathMask, "Setting FTAG bit in TX descriptor\n");
    d.Dw[3] |= NAL_GALLO_TXD_FTAG;
  }
  u32 slot = Read(Handle, q->TailRegister);
  if (slot >= q->DescriptorCount) slot = 0;
  for (u32 i = 0; i < descriptors; i++) {
    const u32 packet = i % packets;
    const u32 index = list[packet];
    NalDebugPrint(kPathMask, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  packet * PacketSize, slot, PacketSize);
    if (i >= packets) (void)_NalReferenceTransmitBuffer(adapter, index, Queue);
    ReleaseSlot(adapter, q, slot, Queue);
    q->BufferIndexTable[slot] = index;
    const u64 physical = adapter->TransmitBufferPool.Entries[index].PhysicalAddress;
    d.Dw[0] = static_cast<u32>(physical);
    d.Dw[1] = static_cast<u32>(physical >> 32);
    _NalGalloStoreTx(q, slot, d);
    slot = Next(slot, q->DescriptorCount);
  }
  *Count = descriptors;
  NalFreeMemory(list, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

NAL_STATUS TransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                           u32 PacketSize, u32* Count) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloTransmitPackets");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  NAL_GALLO_QUEUE* q = TxRing(Handle, Queue);
  if (adapter == nullptr || gallo == nullptr || q == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Packets != nullptr) {
    status = NalLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, Count);
    NalDebugPrint(kPathMask, "Packet Count from NalLoadPackets = %d\n", *Count);
    if (status != NAL_SUCCESS) return status;
  } else {
    u32 free = 0;
    (void)NalGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    *Count = std::min(*Count, free);
    NalDebugPrint(kPathMask, "TX Packet Count = %d\n", *Count);
  }
  u32 count = *Count;
  if (count >= q->DescriptorCount) count = q->DescriptorCount - 1;
  const bool push = gallo->TxMode != 0;
  u32 slot = q->NextToUse;
  for (u32 i = 0; i < count; i++) {
    GalloTxDescriptor d = _NalGalloFetchTx(q, slot);
    d.Dw[3] &= ~NAL_GALLO_TXD_DONE;
    if (adapter->FabricTagEnabled) d.Dw[3] |= NAL_GALLO_TXD_FTAG;
    NalDebugPrint(kPathMask, "Setting TX descriptor to: 0x%08x'%08x (Queue=%4d, Packet=%4d)\n",
                  d.Dw[3], d.Dw[2], Queue, i);
    _NalGalloStoreTx(q, slot, d);
    if (push) {
      const NAL_STATUS pushed = _NalGalloPushTransmitDescriptor(Handle, Queue, slot, d);
      if (pushed != NAL_SUCCESS) {
        status = pushed;
        break;
      }
    }
    slot = Next(slot, q->DescriptorCount);
  }
  q->NextToUse = slot;
  if (!push) Write(Handle, q->TailRegister, slot);
  return status;
}

// ---- Receive ----

NAL_STATUS ReceiveDataAndDescriptorOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                           u32* Size, u32* RxStatus, u8* Descriptor) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_QUEUE* q = RxRing(Handle, Queue);
  if (adapter == nullptr || q == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 index = q->NextToExamine;
  u8* slot = static_cast<u8*>(q->RingVirtualAddress) + index * NAL_GALLO_RX_DESCRIPTOR_SIZE;
  u8 d[NAL_GALLO_RX_DESCRIPTOR_SIZE];
  std::memcpy(d, _NalFetchDescriptor(slot, d, NAL_GALLO_RX_DESCRIPTOR_TYPE, TRUE), sizeof(d));
  const u16 status = Word(d, 8);
  if ((status & NAL_GALLO_RXD_DONE) == 0) {
    NalDebugPrint(kPathMask,
                  "%s: Resource not available (Queue = %d). Descriptor Physical:  %08X'%08X\n",
                  "_NalGalloReceiveDataAndDescriptorOnQueue", Queue,
                  static_cast<u32>(q->RingPhysicalAddress >> 32),
                  static_cast<u32>(q->RingPhysicalAddress + index * NAL_GALLO_RX_DESCRIPTOR_SIZE));
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  const u16 header_info = Word(d, 2);
  const u32 length = Word(d, 12);
  const u32 header_length = (header_info >> 5) & 0x3FF;
  const bool small = (header_info & NAL_GALLO_RXD_SMALL) != 0;
  const u16 vlan = Word(d, 14);
  NalDebugPrint(kPathMask,
                "RX descriptor: status = 0x%04x, packet length = %d, hdr length = %d, small = %d\n",
                status, length, header_length, small ? 1 : 0);

  if (RxStatus != nullptr) {
    u32 word = 0;
    if (status & NAL_GALLO_RXD_EOP) {
      word = 1;
      if (status & (1u << 13)) word |= 0x100000;
      if (status & (1u << 10)) word |= 0x400000;
      if (status & ((1u << 15) | (1u << 12))) word |= 0x40;
      if (status & ((1u << 14) | (1u << 11))) word |= 0x20;
    }
    if (word & 1) {
      const u32 type = d[0] & 0xF;
      if (type != 0) {
        word += type << 23;
        adapter->LastReceiveHash = Dword(d, 4);
      }
    }
    if (vlan != 0) {
      word |= u32{vlan} << 16;
      NalDebugPrint(kPathMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", vlan);
    }
    *RxStatus = word;
  }

  if (Buffer != nullptr && Size != nullptr && *Size != 0) {
    const u32 buffer_size = _NalGalloBufferSize();
    u32 size = std::min({*Size, length, adapter->MaximumPacketSize, buffer_size});
    if (small) {
      // The header length is capped at the caller's buffer as well.
      size = std::min({header_length, *Size, buffer_size});
      NalDebugPrint(kPathMask, "%d) Length of the small packet = %d\n", index, size);
    } else {
      NalDebugPrint(kPathMask, "%d) Length of the packet = %d\n", index, size);
      if (length > NAL_GALLO_MAX_BUFFER) {
        NalDebugPrint(kPathMask, "Error: too large packet received (length = %d)\n", length);
      }
      if (length < 15) {
        NalDebugPrint(kPathMask, "Error: too small packet received (length = %d)\n", length);
      }
    }
    NalKernelToUserMemcpy(Buffer, q->BufferVirtualAddresses[index], size);
    *Size = size;
    NalDebugPrint(kPathMask, "%d) Buffer Address: %08X\n", index,
                  static_cast<u32>(q->BufferPhysicalAddresses[index]));
  }
  if (Descriptor != nullptr) std::memcpy(Descriptor, d, sizeof(d));

  // The descriptor goes back to the hardware with its buffer.
  if (q->HostCopy != nullptr) {
    std::memcpy(static_cast<u8*>(q->HostCopy) + index * NAL_GALLO_RX_DESCRIPTOR_SIZE, d,
                sizeof(d));
  }
  GalloRxDescriptor fresh = {};
  fresh.PacketAddress = q->BufferPhysicalAddresses[index];
  fresh.HeaderAddress = q->BufferPhysicalAddresses[index];
  _NalWriteBackDescriptor(slot, &fresh, NAL_GALLO_RX_DESCRIPTOR_TYPE, TRUE);
  Write(Handle, q->TailRegister, index);
  q->NextToExamine = Next(index, q->DescriptorCount);
  return NAL_SUCCESS;
}

NAL_STATUS ReceiveDataOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32* Size,
                              u32* RxStatus) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloReceiveDataOnQueue");
  return NalReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, RxStatus, nullptr);
}

}  // namespace

void _NalGalloInstallTrafficOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.SetTransmitContext = SetTransmitContext;
  Ops.TransmitDataOnQueue = TransmitDataOnQueue;
  Ops.TransmitDataAndDescriptorOnQueue = TransmitDataAndDescriptorOnQueue;
  Ops.TransmitDescriptorOnQueue = TransmitDescriptorOnQueue;
  Ops.TransmitDataOnQueueAndConfirm = TransmitDataOnQueueAndConfirm;
  Ops.TransmitDataOnQueueAndConfirmEx = TransmitDataOnQueueAndConfirmEx;
  Ops.LoadPackets = LoadPackets;
  Ops.TransmitPackets = TransmitPackets;
  Ops.GetTransmitResourceCountOnQueue = GetTransmitResourceCountOnQueue;
  Ops.GetTransmitDescriptorCountOnQueue = GetTransmitDescriptorCountOnQueue;
  Ops.GetReceiveResourceCountOnQueue = GetReceiveResourceCountOnQueue;
  Ops.ReceiveDataAndDescriptorOnQueue = ReceiveDataAndDescriptorOnQueue;
  Ops.ReceiveDataOnQueue = ReceiveDataOnQueue;
}
