// Dovra bulk transmit: rings preloaded with equal-size packets, and the
// blast queues that pack many packets into each pool buffer and hand every
// queue's ring over with one tail write.
#include <cstring>

#include "dovra_txrx_offload.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "dovra_txrx.h"

NAL_STATUS _NalDovraPlanTxBlast(NAL_MAC_TYPE Mac, u32 Queues, u32 PacketSize, u32 Count,
                                u32 MaximumAllocation, NAL_DOVRA_BLAST_PLAN* Plan) {
  const u64 buffer = MaximumAllocation < NAL_DOVRA_BLAST_BUFFER_LIMIT
                         ? MaximumAllocation
                         : NAL_DOVRA_BLAST_BUFFER_LIMIT;
  const u64 slot = (u64{PacketSize} + 63) / 64 * 64;
  // A slot of 0 bytes, or one larger than a pool buffer, packs nothing.
  if (Plan == nullptr || slot == 0 || slot > buffer) return NAL_INVALID_PARAMETER;
  NAL_DOVRA_BLAST_PLAN p = {};
  p.BufferSize = static_cast<u32>(buffer);
  p.SlotSize = static_cast<u32>(slot);
  p.SlotsPerBuffer = static_cast<u32>(buffer / slot);
  const u64 per_queue = Queues == 0 ? 0 : (u64{Count} + Queues - 1) / Queues;
  const u64 descriptors = (per_queue + 7) / 8 * 8;
  const u64 limit = Mac == NAL_DOVRAA ? 65536 : 8192;
  const bool fits = descriptors <= limit && descriptors * 16 <= MaximumAllocation;
  p.DescriptorsPerQueue = static_cast<u32>(fits ? descriptors : 0);
  p.TotalCount = static_cast<u32>(u64{Queues} * p.DescriptorsPerQueue);
  p.BufferCount = static_cast<u32>((u64{p.DescriptorsPerQueue} + p.SlotsPerBuffer - 1) /
                                   p.SlotsPerBuffer * Queues);
  *Plan = p;
  if (!fits) {
    NalDebugPrint(0x200000,
                  "Error in _NalDovraAllocateTxBlastResources: Cannot allocate so many desriptors "
                  "(%d) in a Q\n",
                  static_cast<u32>(descriptors));
    return NAL_NOT_ENOUGH_SPACE;
  }
  return NAL_SUCCESS;
}

namespace {

constexpr u32 kBulkMask = 0x200000;
constexpr u32 kLegacyLoaded = 0x0B000000, kAdvancedLoaded = 0x2B300000;
constexpr u32 kStatTxBytes = 63, kStatTxPackets = 61;

using Descriptor = NalDovraDescriptor;

u32 Next(u32 Index, u32 Count) {
  return Index + 1 >= Count ? 0 : Index + 1;
}

// A loaded descriptor: done already set, so that a loaded slot counts as
// free until the transmit step hands it over.
Descriptor Loaded(const DOVRA_TX_QUEUE& tx, u64 Address, u32 Size) {
  Descriptor d;
  d.SetAddress(Address);
  d.Word[2] = tx.DescriptorType == 1 ? kAdvancedLoaded | (Size & 0xFFFF) : kLegacyLoaded | Size;
  d.Word[3] = 1;
  return d;
}

u32 ReadTail(NAL_ADAPTER_HANDLE Handle, const DOVRA_TX_QUEUE& tx) {
  return NalDovraRead(Handle, tx.TailOffset);
}

}  // namespace

// The load of both descriptor forms (Inverted: DovraA revision 0).
NAL_STATUS _NalDovraLoadPacketsInForm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                      u32 TotalSize, u32 PacketSize, u32* Count, bool Inverted) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  NAL_TRANSMIT_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  // A packet of 0 bytes divides nothing; one larger than a pool buffer
  // would be copied past it.
  if (tx == nullptr || Packets == nullptr || Count == nullptr || PacketSize == 0 ||
      PacketSize > pool.BufferSize) {
    return NAL_INVALID_PARAMETER;
  }
  u32 packets = TotalSize / PacketSize;
  u32 free = 0;
  NalGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (packets == 0) return 1;
  if (free == 0) return NAL_RESOURCE_NOT_AVAILABLE;
  u32* buffers = static_cast<u32*>(NalAllocateMemory(packets * sizeof(u32), __FILE__, __LINE__));
  if (buffers == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  *Count = *Count == 0xFFFFFFFF ? tx->DescriptorCount : (*Count < free ? *Count : free);
  for (u32 i = 0; i < packets; i++) {
    buffers[i] = _NalAcquireTransmitBuffer(adapter, Queue);
    if (buffers[i] == NAL_TRANSMIT_BUFFER_NONE) {
      if (i == 0) {
        NalDebugPrint(kBulkMask,
                      "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", i,
                      packets);
        NalFreeMemory(buffers, __FILE__, __LINE__);
        return NAL_RESOURCE_NOT_AVAILABLE;
      }
      NalDebugPrint(kBulkMask,
                    Inverted ? "Not enough buffers (%d) to transmit all packets (%d).Only pakets "
                               "that have assigned buffer will be transmitted\n"
                             : "Not enough buffers (%d) to transmit all packets (%d).Only pakets "
                               "that have assigned buffer will be transmited\n",
                    i, packets);
      packets = i;
      break;
    }
    NalUserToKernelMemcpy(pool.Entries[buffers[i]].VirtualAddress, Packets + u64{i} * PacketSize,
                          PacketSize);
  }
  ReadTail(Handle, *tx);
  u32 slot = 0, packet = 0;
  for (u32 k = 0; k < *Count; k++) {
    NalDebugPrint(kBulkMask, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                  packet * PacketSize, slot, PacketSize);
    if (k >= packets) _NalReferenceTransmitBuffer(adapter, buffers[packet], Queue);
    tx->BufferIndexTable[slot] = buffers[packet];
    _NalDovraStoreDescriptor(Handle, tx->RingVirtualAddress, slot,
                             Loaded(*tx, pool.Entries[buffers[packet]].PhysicalAddress, PacketSize));
    slot = Next(slot, tx->DescriptorCount);
    packet = packet + 1 == packets ? 0 : packet + 1;
  }
  NalFreeMemory(buffers, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets, u32 TotalSize,
                                u32 PacketSize, u32* Count) {
  return _NalDovraLoadPacketsInForm(Handle, Queue, Packets, TotalSize, PacketSize, Count, false);
}

// The release of loaded packets. The revision-0 variant bounds the count by
// descriptors and pool buffers and reads the tail once; the descriptor
// helpers keep its slots in inverted form.
NAL_STATUS _NalDovraTransmitPacketsInForm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                          u32 TotalSize, u32 PacketSize, u32* Count,
                                          bool Inverted) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  if (tx == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NAL_SUCCESS;
  if (Packets != nullptr) {
    status = NalLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, Count);
    NalDebugPrint(kBulkMask, "Packet Count from NalLoadPackets = %d\n", *Count);
  } else {
    u32 free = 0;
    if (Inverted) {
      NalGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    } else {
      NalGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    }
    if (*Count > free) *Count = free;
    NalDebugPrint(kBulkMask, "Packet Count = %d\n", *Count);
  }
  if (status != NAL_SUCCESS) return status;
  const u32 n = tx->DescriptorCount;
  if (*Count == n) *Count = n - 1;
  u32 tail = ReadTail(Handle, *tx);
  for (u32 i = 0; !Inverted && i < 20 && tail > n; i++) {
    NalDebugPrint(0x800000, "Index was invalid at %d re-reading Tail Offset\n", tail);
    tail = ReadTail(Handle, *tx);
  }
  // A tail outside the ring names no slot to hand over.
  if (tail >= n) return NAL_HARDWARE_FAILURE;
  NAL_DOVRA_PRIVATE_DATA* p = _NalDovraGetPrivateData(Handle);
  for (u32 k = 0; k < *Count && k < n; k++) {
    Descriptor d = _NalDovraFetchDescriptor(Handle, tx->RingVirtualAddress, tail);
    d.Word[3] &= ~1u;
    if (adapter->IsVirtualFunction) {
      p->Statistics[kStatTxBytes] += d.Word[2] & 0xFFFF;
      p->Statistics[kStatTxPackets] += 1;
    }
    _NalDovraStoreDescriptor(Handle, tx->RingVirtualAddress, tail, d);
    tail = Next(tail, n);
  }
  NalDovraWrite(Handle, tx->TailOffset, tail);
  tx->NextToUse = tail;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Packets,
                                    u32 TotalSize, u32 PacketSize, u32* Count) {
  return _NalDovraTransmitPacketsInForm(Handle, Queue, Packets, TotalSize, PacketSize, Count,
                                        false);
}

NAL_STATUS _NalDovraAllocateTxBlastResources(NAL_ADAPTER_HANDLE Handle, u32 PacketSize,
                                             u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* p = _NalDovraGetPrivateData(Handle);
  if (Count == nullptr || p == nullptr) return NAL_INVALID_PARAMETER;
  const u32 queues = p->TxQueues != nullptr ? p->TxQueueCount : 0;
  NAL_DOVRA_BLAST_PLAN plan = {};
  // Sized before anything is freed: a request that cannot be laid out
  // leaves the rings in place.
  const NAL_STATUS sizing = _NalDovraPlanTxBlast(adapter->MacType, queues, PacketSize, *Count,
                                                 NalGetMaximumContiguousAllocationSize(), &plan);
  if (sizing != NAL_SUCCESS) return sizing;
  *Count = plan.TotalCount;
  NalDebugPrint(kBulkMask,
                "In _NalDovraAllocateTxBlastResources: Going to allocate (%d) Buffers for (%d) "
                "Descriptor Per (%d)for custom Blasting Q\n",
                plan.BufferCount, plan.DescriptorsPerQueue, queues);
  _NalDovraFreeTransmitResources(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 q = 0; q < queues && status == NAL_SUCCESS; q++) {
    status = _NalDovraAllocateTransmitQueueResources(Handle, plan.DescriptorsPerQueue,
                                                     &p->TxQueues[q]);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kBulkMask,
                    "Error in _NalDovraAllocateTxBlastResources: Cannot allocate so many queus "
                    "stopped at Q %i\n",
                    q);
    }
  }
  if (status == NAL_SUCCESS) {
    status = _NalAllocateTransmitBuffers(adapter, plan.BufferCount, plan.BufferSize, 0);
    if (status != NAL_SUCCESS && status != NAL_RESOURCE_ALLOCATION_FAILED) {
      status = NAL_RESOURCE_ALLOCATION_FAILED;  // a partial pool holds too few slots
    }
  }
  if (status != NAL_SUCCESS) {
    _NalDovraFreeTransmitResources(Handle);
    _NalDovraAllocateTransmitResources(Handle, 0, 0);
    return status;
  }
  auto* record = static_cast<NAL_DOVRA_BLAST_RECORD*>(
      NalAllocateMemory(sizeof(NAL_DOVRA_BLAST_RECORD), __FILE__, __LINE__));
  if (record != nullptr) {
    *record = {0, plan.SlotsPerBuffer, plan.SlotSize};
    adapter->TransmitBufferPool.FamilyRecord = record;
  }
  adapter->TransmitBufferPool.Next = 0;
  p->CurrentTxQueue = 0;
  adapter->CurrentTxQueue = 0;
  return NAL_SUCCESS;
}

// One packet into the next slot of the current pool buffer and the next
// descriptor of the current queue. Refused, with nothing written, without
// a blast record, once every queue is full, or for a packet larger than a
// slot.
NAL_STATUS _NalDovraLoadPacket(NAL_ADAPTER_HANDLE Handle, u8* Packet, u32 Size) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_DOVRA_PRIVATE_DATA* p = _NalDovraGetPrivateData(Handle);
  NAL_TRANSMIT_BUFFER_POOL& pool = adapter->TransmitBufferPool;
  auto* blast = static_cast<NAL_DOVRA_BLAST_RECORD*>(pool.FamilyRecord);
  if (Packet == nullptr || Size == 0) return NAL_INVALID_PARAMETER;
  if (blast == nullptr || p == nullptr || pool.Entries == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  if (Size > blast->SlotSize) return NAL_INVALID_PARAMETER;
  const u32 c = p->CurrentTxQueue;
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, c);
  const u32 j = pool.Next;
  if (tx == nullptr || j >= pool.Count) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 s = tx->NextToUse;
  const u32 offset = blast->CurrentSlot * blast->SlotSize;
  tx->BufferIndexTable[s] = s;
  NalDebugPrint(kBulkMask, "Reading Packet #%d to Buffer #%d offset #%d packets in the Buffer\n",
                s, j, blast->CurrentSlot);
  NalUserToKernelMemcpy(static_cast<u8*>(pool.Entries[j].VirtualAddress) + offset, Packet, Size);
  const u64 address = pool.Entries[j].PhysicalAddress + offset;
  _NalDovraStoreDescriptor(Handle, tx->RingVirtualAddress, s, Loaded(*tx, address, Size));
  NalDebugPrint(kBulkMask,
                "Updating desc #%d Phyaddr  0x%016llX to Buffer #%d in offset #%d Phyadd 0x%016llX\n",
                s, static_cast<unsigned long long>(address), j, offset,
                static_cast<unsigned long long>(pool.Entries[j].PhysicalAddress));
  NalDebugPrint(kBulkMask,
                "Assigen descriptor #%d from Q #%d Phy addr: 0x%016llX Virt addr: 0x%016llX\n", s, c,
                static_cast<unsigned long long>(tx->RingPhysicalAddress),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tx->RingVirtualAddress)));
  if (blast->CurrentSlot + 1 >= blast->SlotsPerBuffer) {
    blast->CurrentSlot = 0;
    pool.Next = j + 1;
  } else {
    blast->CurrentSlot++;
  }
  tx->NextToUse = Next(s, tx->DescriptorCount);
  if (tx->NextToUse == 0) p->CurrentTxQueue = c + 1;
  return NAL_SUCCESS;
}

// Every descriptor of the queue but one is handed to the hardware: the
// tail goes one behind the head.
NAL_STATUS _NalDovraTransmitLoadedPacketsOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                 u32* Handed) {
  DOVRA_TX_QUEUE* tx = _NalDovraTxQueue(Handle, Queue);
  if (tx == nullptr || Handed == nullptr || tx->HeadWriteBackVirtualAddress == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u32 head = 0;
  NalKernelToUserMemcpy(&head, tx->HeadWriteBackVirtualAddress, sizeof(head));
  const u32 n = tx->DescriptorCount;
  head %= n;
  const u32 tail = (head + n - 1) % n;
  NalDovraWrite(Handle, tx->TailOffset, tail);
  tx->NextToUse = tail;
  *Handed = (tail - head + n) % n;
  return NAL_SUCCESS;
}
