// Elvo transmit and receive on the NIC queue pair (send and receive WQEs,
// pool buffers, receive buffers and their reposting), the queue
// bookkeeping operations, the unit enables and the statistics block.
#include <cstring>

#include "elvo_i.h"
#include "elvo_queues.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr u32 kDefaultTxBuffers = 32;
constexpr u32 kAll = 0xFFFFFFFFu;
constexpr u32 kSendBit = 0x1000000u;
constexpr u32 kValid = 0x80000000u;
constexpr u32 kSendWqeSignalled = 0x80000000u;

NAL_ELVO_ADAPTER* Elvo(NAL_ADAPTER_HANDLE Handle) {
  return NalElvoRecord(Handle);
}

NAL_ADAPTER_STRUCTURE* Adapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

u32 P(NAL_ADAPTER_HANDLE Handle) {
  return Elvo(Handle)->Port * 0x200u;
}

u32 BufferSize() {
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  return largest < NAL_ELVO_RECEIVE_BUFFER_SIZE ? largest : NAL_ELVO_RECEIVE_BUFFER_SIZE;
}

u32 Indexed(NAL_ADAPTER_HANDLE Handle, u32 Index) {
  u32 v = 0;
  NalReadIndexedRegister32(Handle, Index, &v);
  return v;
}

// The NIC QP when it has its rings.
NAL_ELVO_QP_ENTRY* LiveQp(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (elvo->QpTable == nullptr || elvo->QpTable[0].SendRing == nullptr ||
      elvo->QpTable[0].SendRingSize == 0) {
    return nullptr;
  }
  return &elvo->QpTable[0];
}

void RingSendDoorbell(NAL_ADAPTER_HANDLE Handle, const NAL_ELVO_QP_ENTRY& Qp, u32 Count) {
  NalWriteMacRegister32(Handle, NAL_ELVO_WORK_DOORBELL,
                        (Qp.QpId & 0x3FFFF) | 0x800000u | Count << 24);
}

void RingReceiveDoorbell(NAL_ADAPTER_HANDLE Handle, const NAL_ELVO_QP_ENTRY& Qp, u32 Count) {
  NalWriteMacRegister32(Handle, NAL_ELVO_WORK_DOORBELL, (Qp.QpId & 0x3FFFF) | Count << 24);
}

void WriteSendWqe(NAL_ELVO_QP_ENTRY& Qp, u32 Word0, u32 Length, u64 Physical) {
  u32 wqe[16] = {};
  wqe[0] = Word0;
  wqe[1] = Length;
  wqe[3] = Length << 16;
  wqe[6] = static_cast<u32>(Physical);
  wqe[7] = static_cast<u32>(Physical >> 32);
  NalUserToKernelMemcpy(static_cast<u8*>(Qp.SendRing) + Qp.SendNextIndex * NAL_ELVO_WQE_SIZE,
                        wqe, sizeof(wqe));
}

void AdvanceSend(NAL_ELVO_QP_ENTRY& Qp) {
  Qp.SendNextIndex = (Qp.SendNextIndex + 1) % Qp.SendRingSize;
}

// The pool's free buffers and the queue's free descriptors, whichever is
// fewer (0 when the query fails).
u32 TransmitRoom(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  u32 room = 0;
  if (NalGetTransmitResourceCountOnQueue(Handle, Queue, &room) != NAL_SUCCESS) return 0;
  return room;
}

u64 Read64(NAL_ADAPTER_HANDLE Handle, u32 Low) {
  const u64 lo = Indexed(Handle, Low);
  const u64 hi = Indexed(Handle, Low + 4);
  return lo + (hi << 32);
}

struct StatRow {
  u32 counter;
  u32 reg;
  bool wide;
};
constexpr StatRow kTransmitRows[] = {{14, 0x2108, true}, {15, 0x2138, false}, {18, 0x2118, false}};
constexpr StatRow kReceiveRows[] = {{0, 0x2180, false}, {1, 0x2184, false}, {2, 0x2144, true},
                                    {7, 0x217C, false}, {9, 0x2154, false}, {10, 0x2188, false}};
constexpr StatRow kReadRows[] = {{3, 0x214C, false}, {4, 0x2150, false},  {5, 0x213C, true},
                                 {6, 0x2174, false}, {8, 0x2178, false},  {13, 0x2100, true},
                                 {16, 0x2114, false}, {17, 0x2110, false}};
constexpr u32 kTotalReceived = 11;
constexpr u32 kTotalTransmitted = 12;

void AddRows(NAL_ADAPTER_HANDLE Handle, const StatRow* Rows, u32 Count, u32 Total) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  const u32 p = P(Handle);
  for (u32 i = 0; i < Count; i++) {
    const u64 v = Rows[i].wide ? Read64(Handle, Rows[i].reg + p) : Indexed(Handle, Rows[i].reg + p);
    elvo->Statistics[Rows[i].counter] += v;
    if (Total < NAL_ELVO_STATISTICS_COUNT) elvo->Statistics[Total] += v;
  }
}

}  // namespace

NAL_STATUS _NalElvoAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  if (adapter->TransmitBufferPool.Entries == nullptr || adapter->TransmitBufferPool.Count == 0) {
    const u32 buffers = Count == 0 || Count == kAll ? kDefaultTxBuffers : Count;
    status = _NalAllocateTransmitBuffers(adapter, buffers, BufferSize(), NAL_ELVO_DMA_ALIGNMENT);
  }
  if (elvo->QpTable != nullptr && elvo->CurrentTxQueue < elvo->TxQueueCount) {
    NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[elvo->CurrentTxQueue];
    if (qp.BufferMap == nullptr) {
      u32 entries = Count == 0 || Count == kAll ? NAL_ELVO_TX_MAP_ENTRIES : Count;
      // The map is indexed by send slot: never fewer entries than slots.
      if (entries < NAL_ELVO_RING_ENTRIES) entries = NAL_ELVO_RING_ENTRIES;
      qp.BufferMap = _NalAllocateZeroed<u32>(entries);
      if (qp.BufferMap != nullptr) {
        for (u32 i = 0; i < entries; i++) qp.BufferMap[i] = NAL_TRANSMIT_BUFFER_NONE;
        qp.BufferMapCount = entries;
      } else if (status == NAL_SUCCESS) {
        status = NAL_RESOURCE_ALLOCATION_FAILED;
      }
    }
  }
  return status;
}

NAL_STATUS _NalElvoAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  if (Elvo(Handle)->QpTable == nullptr) return NAL_SUCCESS;
  return _NalElvoAllocateReceiveBuffers(Handle, Count, 0, 0);
}

NAL_STATUS _NalElvoFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (elvo->QpTable != nullptr) {
    for (u32 q = 0; q < elvo->TxQueueCount; q++) {
      _NalFreeAndClear(elvo->QpTable[q].BufferMap);
      elvo->QpTable[q].BufferMapCount = 0;
    }
  }
  return _NalFreeTransmitBuffers(Adapter(Handle));
}

NAL_STATUS _NalElvoFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  for (u32 q = 0; q < elvo->RxQueueCount; q++) _NalElvoFreeReceiveBuffers(Handle, q);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoAllocateReceiveBuffers(NAL_ADAPTER_HANDLE Handle, u32 Count, u32, u32 Queue) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (elvo->QpTable == nullptr || Queue >= elvo->RxQueueCount) return NAL_RESOURCE_NOT_AVAILABLE;
  NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[Queue];
  if (qp.ReceiveBuffers != nullptr) return NAL_SUCCESS;
  u32 count = Count == 0 || Count == kAll ? NAL_ELVO_RING_ENTRIES : Count;
  // Every receive slot is posted with its own buffer.
  if (count < NAL_ELVO_RING_ENTRIES) count = NAL_ELVO_RING_ENTRIES;
  qp.ReceiveBufferPhysical = _NalAllocateZeroed<u64>(count);
  qp.ReceiveBuffers = _NalAllocateZeroed<void*>(count);
  if (qp.ReceiveBufferPhysical == nullptr || qp.ReceiveBuffers == nullptr) {
    NalDebugPrint(0x200000, "RX buffers count is zero - skipping allocation.\n");
    _NalFreeAndClear(qp.ReceiveBufferPhysical);
    _NalFreeAndClear(qp.ReceiveBuffers);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  qp.ReceiveBufferCount = count;
  qp.ReceiveBufferSize = BufferSize();
  for (u32 i = 0; i < count; i++) {
    qp.ReceiveBuffers[i] = NalAllocateDeviceDmaMemory(Handle, qp.ReceiveBufferSize,
                                                      NAL_ELVO_DMA_ALIGNMENT,
                                                      &qp.ReceiveBufferPhysical[i], __FILE__,
                                                      __LINE__);
    if (qp.ReceiveBuffers[i] == nullptr) {
      NalDebugPrint(0x200000, "NalElvoAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      _NalElvoFreeReceiveBuffers(Handle, Queue);
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    NalKernelMemset(qp.ReceiveBuffers[i], 0, qp.ReceiveBufferSize);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoFreeReceiveBuffers(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (elvo->QpTable == nullptr || Queue >= elvo->RxQueueCount) return NAL_RESOURCE_NOT_AVAILABLE;
  NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[Queue];
  NalDebugPrint(0x200000, "Freeing RX buffers.\n");
  if (qp.ReceiveBuffers != nullptr) {
    for (u32 i = 0; i < qp.ReceiveBufferCount; i++) {
      if (qp.ReceiveBuffers[i] != nullptr) {
        NalFreeDeviceDmaMemory(Handle, qp.ReceiveBuffers[i], __FILE__, __LINE__);
      }
    }
  }
  _NalFreeAndClear(qp.ReceiveBuffers);
  _NalFreeAndClear(qp.ReceiveBufferPhysical);
  qp.ReceiveBufferCount = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoPostReceiveBuffers(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (elvo->QpTable == nullptr || Queue >= elvo->RxQueueCount) return NAL_RESOURCE_NOT_AVAILABLE;
  NAL_ELVO_QP_ENTRY& qp = elvo->QpTable[Queue];
  if (qp.ReceiveRing == nullptr || qp.ReceiveBuffers == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  for (u32 i = 0; i < qp.ReceiveRingSize && i < qp.ReceiveBufferCount; i++) {
    u32 wqe[16] = {};
    wqe[0] = qp.ReceiveBufferSize;
    wqe[2] = static_cast<u32>(qp.ReceiveBufferPhysical[i]);
    wqe[3] = static_cast<u32>(qp.ReceiveBufferPhysical[i] >> 32);
    NalUserToKernelMemcpy(static_cast<u8*>(qp.ReceiveRing) + i * NAL_ELVO_WQE_SIZE, wqe,
                          sizeof(wqe));
  }
  qp.ReceiveNextIndex = 0;
  RingReceiveDoorbell(Handle, qp, 30);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalWriteIndexedRegister32(Handle, NAL_ELVO_TX_ENABLE + P(Handle), Enable ? 1 : 0);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalWriteIndexedRegister32(Handle, NAL_ELVO_RX_ENABLE + P(Handle), Enable ? 1 : 0);
  return NAL_SUCCESS;
}

u32 _NalElvoGetTxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  return Elvo(Handle)->TxQueueCount;
}

u32 _NalElvoGetRxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  return Elvo(Handle)->RxQueueCount;
}

NAL_STATUS _NalElvoSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (Queue >= elvo->TxQueueCount || elvo->QpTable == nullptr) return NAL_INVALID_PARAMETER;
  elvo->CurrentTxQueue = Queue;
  const NAL_STATUS status = _NalElvoAllocateTransmitResources(Handle, kAll, 0);
  return elvo->QpTable[Queue].SendRing != nullptr ? NAL_SUCCESS : status;
}

NAL_STATUS _NalElvoSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (Queue >= elvo->RxQueueCount || elvo->QpTable == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  elvo->CurrentRxQueue = Queue;
  return _NalElvoAllocateReceiveBuffers(Handle, kAll, 0, Queue);
}

NAL_STATUS _NalElvoGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (elvo->QpTable == nullptr) {
    *Size = 0;
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  *Size = elvo->QpTable[0].SendRingSize;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetTransmitDescriptorCountOnQueue(NAL_ADAPTER_HANDLE, u32, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = NAL_ELVO_RING_ENTRIES;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetReceiveResourceCount(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32* Count) {
  NAL_ELVO_ADAPTER* elvo = Elvo(Handle);
  if (Count == nullptr || Queue >= elvo->RxQueueCount) return NAL_INVALID_PARAMETER;
  // The count is set, not added to: a caller's stale value never leaks in.
  *Count = 0;
  if (elvo->CqTable == nullptr) return NAL_SUCCESS;
  const NAL_ELVO_CQ_ENTRY& cq = elvo->CqTable[Queue + 1];
  if (cq.Ring == nullptr) return NAL_SUCCESS;
  for (u32 i = 0; i < cq.EntryCount; i++) {
    u32 w3 = 0;
    NalKernelToUserMemcpy(&w3, static_cast<const u8*>(cq.Ring) + i * NAL_ELVO_NIC_CQE_SIZE + 12, 4);
    if (!(w3 & kValid) || ((w3 >> 16) & 0xFF) != 0) continue;
    if (w3 & kSendBit) {
      NalDebugPrint(0x100000, "Transmit CQE found\n");
    } else {
      NalDebugPrint(0x20, "Receive CQE found\n");
      (*Count)++;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoPostSendWqe(NAL_ADAPTER_HANDLE Handle, u32 Queue, const u8* Buffer, u32 Size,
                               u32* Flags) {
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  NAL_ELVO_QP_ENTRY* qp = LiveQp(Handle);
  if (qp == nullptr || qp->BufferMap == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  if (Buffer == nullptr || Size == 0) return NAL_INVALID_PARAMETER;
  // A frame that does not fit a pool buffer is refused before any copy.
  if (Size > adapter->TransmitBufferPool.BufferSize || Size > 0xFFFF) return NAL_INVALID_PARAMETER;
  u32 index = _NalAcquireTransmitBuffer(adapter, Queue);
  if (index == NAL_TRANSMIT_BUFFER_NONE) return NAL_RESOURCE_NOT_AVAILABLE;
  NAL_TRANSMIT_BUFFER_ENTRY* entry = &adapter->TransmitBufferPool.Entries[index];
  NalUserToKernelMemcpy(entry->VirtualAddress, Buffer, Size);
  const u32 word0 = Flags != nullptr && (*Flags & 0x8) ? kSendWqeSignalled : 0;
  if (qp->SendNextIndex < qp->BufferMapCount) qp->BufferMap[qp->SendNextIndex] = index;
  WriteSendWqe(*qp, word0, Size, entry->PhysicalAddress);
  RingSendDoorbell(Handle, *qp, 1);
  AdvanceSend(*qp);
  qp->OutstandingSends++;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoTransmitData(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Size,
                                u32* Flags) {
  return NalTransmitDataOnQueueAndConfirm(Handle, Queue, Buffer, Size, 500, Flags);
}

NAL_STATUS _NalElvoTransmitDataAndConfirm(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer,
                                          u32 Size, u32, u32* Flags) {
  u32 flags = (Flags != nullptr ? *Flags : 0) | 0x8;
  const NAL_STATUS status = _NalElvoPostSendWqe(Handle, Queue, Buffer, Size, &flags);
  if (status != NAL_SUCCESS) return status;
  return _NalElvoCheckTransmitCompletion(Handle, _NalElvoNicBase(Handle), TRUE);
}

NAL_STATUS _NalElvoReceiveData(NAL_ADAPTER_HANDLE Handle, u32, u8* Buffer, u32* Size, u32*) {
  NalDebugPrint(0x20, "In NalReceiveDataAndDescriptorOnQueue function\n");
  NAL_ELVO_QP_ENTRY* qp = LiveQp(Handle);
  if (qp == nullptr || qp->ReceiveBuffers == nullptr || qp->ReceiveRingSize == 0) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  u32 length = 0;
  const NAL_STATUS status =
      _NalElvoCheckReceiveCompletion(Handle, _NalElvoNicBase(Handle), &length);
  if (status != NAL_SUCCESS) return status;
  const u32 slot = qp->ReceiveNextIndex;
  qp->ReceiveNextIndex = (qp->ReceiveNextIndex + 1) % qp->ReceiveRingSize;
  if (Buffer != nullptr && Size != nullptr && *Size > 0 && slot < qp->ReceiveBufferCount) {
    u32 n = *Size;
    if (n > length) n = length;
    const u32 limit = Adapter(Handle)->MaximumPacketSize;
    if (limit != 0 && n > limit) n = limit;
    // The length comes from the device: never read past the slot's buffer.
    if (n > qp->ReceiveBufferSize) n = qp->ReceiveBufferSize;
    NalKernelToUserMemcpy(Buffer, qp->ReceiveBuffers[slot], n);
    NalKernelMemset(qp->ReceiveBuffers[slot], 0, qp->ReceiveBufferSize);
    *Size = n;
    NalDebugPrint(0x20, "%d) Length of packet = %d\n", slot, length);
  }
  RingReceiveDoorbell(Handle, *qp, 1);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoLoadPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Length,
                               u32 PacketSize, u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  NAL_ELVO_QP_ENTRY* qp = LiveQp(Handle);
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  if (qp == nullptr || qp->BufferMap == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  if (Buffer == nullptr || PacketSize == 0 || Length < PacketSize) return NAL_INVALID_PARAMETER;
  if (PacketSize > adapter->TransmitBufferPool.BufferSize || PacketSize > 0xFFFF) {
    return NAL_INVALID_PARAMETER;
  }
  const u32 room = TransmitRoom(Handle, Queue);
  if (room == 0) {
    *Count = 0;
    return NAL_SUCCESS;
  }
  u32 count = *Count == kAll ? qp->SendRingSize : (*Count < room ? *Count : room);
  if (count > qp->SendRingSize) count = qp->SendRingSize;
  // Each distinct packet of the buffer gets a pool buffer of its own; a
  // packet loaded again adds a reference to its buffer.
  u32 owned[NAL_ELVO_RING_ENTRIES];
  for (u32& o : owned) o = NAL_TRANSMIT_BUFFER_NONE;
  u32 loaded = 0;
  u32 offset = 0;
  for (u32 i = 0; i < count; i++) {
    if (offset + PacketSize > Length) offset = 0;
    const u32 packet = offset / PacketSize;
    u32 index = NAL_TRANSMIT_BUFFER_NONE;
    if (packet < NAL_ELVO_RING_ENTRIES && owned[packet] != NAL_TRANSMIT_BUFFER_NONE) {
      index = owned[packet];
      if (_NalReferenceTransmitBuffer(adapter, index, Queue) != NAL_SUCCESS) break;
    } else {
      index = _NalAcquireTransmitBuffer(adapter, Queue);
      if (index == NAL_TRANSMIT_BUFFER_NONE) break;  // nothing is posted without a buffer
      NalDebugPrint(0x20, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                    offset, qp->SendNextIndex, PacketSize);
      NalUserToKernelMemcpy(adapter->TransmitBufferPool.Entries[index].VirtualAddress,
                            Buffer + offset, PacketSize);
      if (packet < NAL_ELVO_RING_ENTRIES) owned[packet] = index;
    }
    if (qp->SendNextIndex < qp->BufferMapCount) qp->BufferMap[qp->SendNextIndex] = index;
    WriteSendWqe(*qp, kSendWqeSignalled, PacketSize,
                 adapter->TransmitBufferPool.Entries[index].PhysicalAddress);
    AdvanceSend(*qp);
    loaded++;
    offset += PacketSize;
  }
  *Count = loaded;
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoTransmitPackets(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Buffer, u32 Length,
                                   u32 PacketSize, u32* Count) {
  NAL_ELVO_QP_ENTRY* qp = LiveQp(Handle);
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  if (qp == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  NAL_STATUS status = NAL_SUCCESS;
  u32 count = *Count;
  if (Buffer != nullptr) {
    status = _NalElvoLoadPackets(Handle, Queue, Buffer, Length, PacketSize, &count);
    NalDebugPrint(0x20, "Packet Count from NalLoadPackets = %d\n", count);
    if (status != NAL_SUCCESS) count = 0;
  } else {
    const u32 room = TransmitRoom(Handle, Queue);
    if (count > room) count = room;
    NalDebugPrint(0x20, "Packet Count = %d\n", count);
  }
  if (count == qp->SendRingSize) count = qp->SendRingSize - 1;
  if (count > qp->SendRingSize) count = qp->SendRingSize;
  for (u32 i = 0; i < count; i++) {
    RingSendDoorbell(Handle, *qp, 1);
    qp->OutstandingSends++;
  }
  *Count = count;
  return status;
}

NAL_STATUS _NalElvoUpdatePacketCounters(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                        BOOLEAN Receive) {
  if (Transmit) AddRows(Handle, kTransmitRows, 3, kTotalTransmitted);
  if (Receive) AddRows(Handle, kReceiveRows, 6, kTotalReceived);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size) {
  if (Size < NAL_ELVO_STATISTICS_SIZE) return NAL_NOT_ENOUGH_SPACE;
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  _NalElvoUpdatePacketCounters(Handle, TRUE, TRUE);
  AddRows(Handle, kReadRows, 8, NAL_ELVO_STATISTICS_COUNT);
  std::memcpy(Buffer, Elvo(Handle)->Statistics, NAL_ELVO_STATISTICS_SIZE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalElvoClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle) {
  static constexpr u32 kCleared[] = {0x2110, 0x2114, 0x214C, 0x2150, 0x213C, 0x2140, 0x2100,
                                     0x2104, 0x2108, 0x210C, 0x2118, 0x2138, 0x2144, 0x2148,
                                     0x2154, 0x217C, 0x2180, 0x2184, 0x2188};
  const u32 p = P(Handle);
  for (u32 reg : kCleared) Indexed(Handle, reg + p);
  std::memset(Elvo(Handle)->Statistics, 0, sizeof(Elvo(Handle)->Statistics));
  return NAL_SUCCESS;
}

void _NalElvoInstallTxRxOperations(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.AllocateTransmitResources = _NalElvoAllocateTransmitResources;
  ops.AllocateReceiveResources = _NalElvoAllocateReceiveResources;
  ops.FreeTransmitResources = _NalElvoFreeTransmitResources;
  ops.FreeReceiveResources = _NalElvoFreeReceiveResources;
  ops.SetTransmitUnit = _NalElvoSetTransmitUnit;
  ops.SetReceiveUnit = _NalElvoSetReceiveUnit;
  ops.TransmitDataOnQueue = _NalElvoTransmitData;
  ops.TransmitDataOnQueueAndConfirm = _NalElvoTransmitDataAndConfirm;
  ops.ReceiveDataOnQueue = _NalElvoReceiveData;
  ops.LoadPackets = _NalElvoLoadPackets;
  ops.TransmitPackets = _NalElvoTransmitPackets;
  ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
  ops.GetReceiveResourceCountOnQueue = _NalElvoGetReceiveResourceCount;
  ops.GetTransmitDescriptorRingSize = _NalElvoGetTransmitDescriptorRingSize;
  ops.GetTransmitDescriptorCountOnQueue = _NalElvoGetTransmitDescriptorCountOnQueue;
  ops.GetTxQueueCount = _NalElvoGetTxQueueCount;
  ops.GetRxQueueCount = _NalElvoGetRxQueueCount;
  ops.SetCurrentTxQueue = _NalElvoSetCurrentTxQueue;
  ops.SetCurrentRxQueue = _NalElvoSetCurrentRxQueue;
  ops.GetAdapterStatistics = _NalElvoGetAdapterStatistics;
  ops.ClearAdapterStatistics = _NalElvoClearAdapterStatistics;
  ops.UpdatePacketCounters = _NalElvoUpdatePacketCounters;
}
