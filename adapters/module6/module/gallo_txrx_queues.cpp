// Gallo transmit and receive rings: per-queue resources through the shared
// ring routines, the programming of the queue blocks, queue enable and
// disable, queue selection, the transmit modes (pull through the tail, push
// into the queue's window), the resource-count methods and the receive
// descriptor type.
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
constexpr NAL_DEBUG_MASK kRingMask = 0x200000;
constexpr NAL_DEBUG_MASK kSetupMask = 0x8;
constexpr u32 kDisableReads = 21;
constexpr u32 kDisableWaitMs = 5;

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Register) {
  u32 value = 0;
  (void)_NalGalloReadMacRegister32(Handle, Register, &value);
  return value;
}

void Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  (void)_NalGalloWriteMacRegister32(Handle, Register, Value);
}

void RingWrite(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  Write(Handle, Register, Value);
}

const NAL_RING_LAYOUT kTxLayout = {NAL_GALLO_TX_DESCRIPTOR_SIZE, 4096, NAL_GALLO_RX_DEFAULT_RING,
                                   RingWrite};
const NAL_RING_LAYOUT kRxLayout = {NAL_GALLO_RX_DESCRIPTOR_SIZE, 4096, NAL_GALLO_RX_DEFAULT_RING,
                                   RingWrite};

NAL_RX_RING_FIELDS RxFields(NAL_GALLO_QUEUE& Q) {
  return NalRxRingFieldsOf(Q, Q.HostCopy);
}

bool IsDefault(u32 Count) {
  return Count == 0 || Count == 0xFFFFFFFF;
}

void FreeTxQueue(NAL_ADAPTER_HANDLE Handle, NAL_GALLO_QUEUE& Q) {
  _NalFreeTxRing(Handle, NalTxRingFieldsOf(Q));
  _NalFreeAndClear(Q.HostCopy);
  Q.DescriptorCount = 0;
  Q.NextToUse = 0;
  Q.FreeDescriptors = 0;
}

NAL_GALLO_QUEUE* Records(NAL_ADAPTER_HANDLE Handle, bool Transmit, u32* Count) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  *Count = 0;
  if (gallo == nullptr) return nullptr;
  *Count = Transmit ? gallo->TxQueueCount : gallo->RxQueueCount;
  return Transmit ? gallo->TxQueues : gallo->RxQueues;
}

NAL_STATUS CopyQueueInfo(NAL_GALLO_QUEUE* Q, u8* Record) {
  if (Record == nullptr) return NAL_INVALID_PARAMETER;
  if (Q == nullptr) return NAL_INVALID_PARAMETER;
  NAL_GALLO_QUEUE_INFO info = {};
  info.RingPhysicalAddress = Q->RingPhysicalAddress;
  info.DescriptorCount = Q->DescriptorCount;
  info.NextToExamine = Q->NextToExamine;
  info.NextToUse = Q->NextToUse;
  info.LastReceivedCount = Q->LastReceivedCount;
  info.FreeDescriptors = Q->FreeDescriptors;
  info.HeadRegister = Q->HeadRegister;
  info.TailRegister = Q->TailRegister;
  info.BufferCount = Q->BufferCount;
  info.DescriptorType = Q->DescriptorType;
  info.HasRing = Q->RingVirtualAddress != nullptr ? 1 : 0;
  std::memcpy(Record, &info, sizeof(info));
  return NAL_SUCCESS;
}

// ---- Queue selection and counts ----

NAL_STATUS SetCurrentQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, bool Transmit) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  const NAL_STATUS refused = Transmit ? NAL_INVALID_PARAMETER : NAL_INVALID_ADAPTER_HANDLE;
  u32 count = 0;
  NAL_GALLO_QUEUE* records = Records(Handle, Transmit, &count);
  if (gallo == nullptr || records == nullptr || Queue >= count) return refused;
  (Transmit ? gallo->CurrentTxQueue : gallo->CurrentRxQueue) = Queue;
  NAL_GALLO_QUEUE& q = records[Queue];
  if (q.RingVirtualAddress == nullptr) {
    NAL_STATUS status =
        Transmit ? _NalGalloAllocateTransmitResourcesPerQueue(Handle, 0xFFFFFFFF, Queue)
                 : _NalGalloAllocateReceiveResourcesPerQueue(Handle, 0xFFFFFFFF, Queue);
    if (status != NAL_SUCCESS) return status;
    status = Transmit ? _NalGalloSetupTransmitStructuresPerQueue(Handle, Queue)
                      : _NalGalloSetupReceiveStructuresPerQueue(Handle, Queue);
    if (status != NAL_SUCCESS) return status;
  }
  if (!_NalGalloIsQueueEnabled(Handle, Queue, Transmit ? TRUE : FALSE)) {
    const u32 reg = Transmit ? NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL)
                             : NalGalloRxRegister(Queue, NAL_GALLO_Q_CONTROL);
    Write(Handle, reg, Read(Handle, reg) | (Transmit ? NAL_GALLO_TX_ENABLE : NAL_GALLO_RX_ENABLE));
  }
  return NAL_SUCCESS;
}

NAL_STATUS SetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloSetCurrentTxQueue");
  return SetCurrentQueue(Handle, Queue, true);
}

NAL_STATUS SetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return SetCurrentQueue(Handle, Queue, false);
}

u32 GetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  return gallo != nullptr ? gallo->CurrentTxQueue : 0;
}

u32 GetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  return gallo != nullptr ? gallo->CurrentRxQueue : 0;
}

u32 GetQueueCount(NAL_ADAPTER_HANDLE) {
  return NAL_GALLO_QUEUE_COUNT;
}

NAL_STATUS RingSize(NAL_ADAPTER_HANDLE Handle, u32* Count, bool Transmit) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  *Count = 0;
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  u32 n = 0;
  NAL_GALLO_QUEUE* records = Records(Handle, Transmit, &n);
  if (gallo == nullptr || records == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 current = Transmit ? gallo->CurrentTxQueue : gallo->CurrentRxQueue;
  if (current < n) *Count = records[current].DescriptorCount;
  return NAL_SUCCESS;
}

NAL_STATUS GetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  return RingSize(Handle, Count, true);
}

NAL_STATUS GetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  return RingSize(Handle, Count, false);
}

NAL_STATUS GetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 size = std::min(NalGetMaximumContiguousAllocationSize(), NAL_GALLO_MAX_BUFFER);
  if (adapter != nullptr) adapter->MaximumPacketSize = size;
  return size;
}

NAL_STATUS QueueInfo(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record, bool Transmit) {
  u32 count = 0;
  NAL_GALLO_QUEUE* records = Records(Handle, Transmit, &count);
  if (records == nullptr || Queue >= count) return NAL_INVALID_PARAMETER;
  return CopyQueueInfo(&records[Queue], Record);
}

NAL_STATUS GetTransmitQueueInfo(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  return QueueInfo(Handle, GetCurrentTxQueue(Handle), Record, true);
}

NAL_STATUS GetReceiveQueueInfo(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  return QueueInfo(Handle, GetCurrentRxQueue(Handle), Record, false);
}

NAL_STATUS GetTransmitQueueInfoOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record) {
  return QueueInfo(Handle, Queue, Record, true);
}

NAL_STATUS GetReceiveQueueInfoOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u8* Record) {
  return QueueInfo(Handle, Queue, Record, false);
}

// ---- Units ----

NAL_STATUS SetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalDebugPrint(kEntryMask, "Entering %s (to %s)\n", "_NalGalloSetTransmitUnit",
                Enable ? "Enable" : "DISABLE");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u32 control = Read(Handle, NAL_GALLO_REG_DMA_CONTROL);
  if (!Enable) {
    for (u32 q = 0; q < gallo->TxQueueCount; q++) (void)_NalGalloDisableQueue(Handle, q, TRUE);
    control &= ~0x1u;
  } else {
    (void)NalSetCurrentTxQueue(Handle, gallo->CurrentTxQueue);
    control |= 0x1;
  }
  Write(Handle, NAL_GALLO_REG_DMA_CONTROL, control);
  return NAL_SUCCESS;
}

NAL_STATUS SetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  NalDebugPrint(kEntryMask, "Entering %s (to %s)\n", "_NalGalloSetReceiveUnit",
                Enable ? "Enable" : "DISABLE");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u32 control = Read(Handle, NAL_GALLO_REG_DMA_CONTROL);
  if (!Enable) {
    for (u32 q = 0; q < gallo->TxQueueCount; q++) (void)_NalGalloDisableQueue(Handle, q, FALSE);
    control &= ~0x10u;
    Write(Handle, NAL_GALLO_REG_DMA_CONTROL, control);
  } else {
    (void)NalSetCurrentRxQueue(Handle, gallo->CurrentRxQueue);
    control |= 0x10;
    Write(Handle, NAL_GALLO_REG_DMA_CONTROL, control);
    NAL_GALLO_QUEUE* q = _NalGalloRxQueue(Handle, gallo->CurrentRxQueue);
    if (q != nullptr && q->DescriptorCount != 0) {
      Write(Handle, NalGalloRxRegister(gallo->CurrentRxQueue, NAL_GALLO_Q_TAIL),
            q->DescriptorCount - 1);
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS DisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloDisableRxQueue");
  return _NalGalloDisableQueue(Handle, Queue, FALSE);
}

BOOLEAN IsQueueEnabledSlot(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  return _NalGalloIsQueueEnabled(Handle, Queue, Transmit);
}

// ---- Modes ----

NAL_STATUS SetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                        NAL_RESOURCE_CALCULATION_METHOD Method, BOOLEAN Transmit) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // No queue register takes a head write-back address, so that method is
  // not offered.
  return _NalSetRingResourceMethod(adapter, Method, Transmit, FALSE);
}

u32 GetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK | NAL_RESOURCE_METHOD_HEAD_TAIL;
}

NAL_STATUS SetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  u32 count = 0;
  NAL_GALLO_QUEUE* records = Records(Handle, false, &count);
  if (Type != 1 || records == nullptr) return NAL_INVALID_PARAMETER;
  for (u32 q = 0; q < count; q++) {
    if (records[q].DescriptorType == 1) continue;
    NalDebugPrint(kSetupMask, "Setting descriptor type %d in queue %d\n", Type, q);
    records[q].DescriptorType = 1;
    if (records[q].RingVirtualAddress != nullptr) {
      (void)_NalGalloSetupReceiveStructuresPerQueue(Handle, q);
    }
  }
  return NAL_SUCCESS;
}

u32 GetRxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  const u32 current = GetCurrentRxQueue(Handle);
  NAL_GALLO_QUEUE* q = _NalGalloRxQueue(Handle, current);
  const u32 type = q != nullptr ? q->DescriptorType : 0;
  NalDebugPrint(kSetupMask, "Getting RX descriptor type %d for queue %d\n", type, current);
  return type;
}

NAL_STATUS SetStoreBadPacket(NAL_ADAPTER_HANDLE, BOOLEAN) {
  NalDebugPrint(0x10018, "Entering ***EMPTY*** %s\n", "_NalGalloSetStoreBadPacket");
  return NAL_NOT_IMPLEMENTED;
}

}  // namespace

// ---- Records ----

NAL_GALLO_QUEUE* _NalGalloTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  u32 count = 0;
  NAL_GALLO_QUEUE* records = Records(Handle, true, &count);
  return records != nullptr && Queue < count ? &records[Queue] : nullptr;
}

NAL_GALLO_QUEUE* _NalGalloRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  u32 count = 0;
  NAL_GALLO_QUEUE* records = Records(Handle, false, &count);
  return records != nullptr && Queue < count ? &records[Queue] : nullptr;
}

u32 _NalGalloBufferSize() {
  return std::min(NalGetMaximumContiguousAllocationSize(), NAL_GALLO_MAX_BUFFER);
}

GalloTxDescriptor _NalGalloFetchTx(const NAL_GALLO_QUEUE* Queue, u32 Index) {
  GalloTxDescriptor local = {};
  u8* slot = static_cast<u8*>(Queue->RingVirtualAddress) + Index * NAL_GALLO_TX_DESCRIPTOR_SIZE;
  const void* where = _NalFetchDescriptor(slot, &local, NAL_GALLO_TX_DESCRIPTOR_TYPE, TRUE);
  GalloTxDescriptor d;
  std::memcpy(&d, where, sizeof(d));
  return d;
}

void _NalGalloStoreTx(NAL_GALLO_QUEUE* Queue, u32 Index, const GalloTxDescriptor& Descriptor) {
  u8* slot = static_cast<u8*>(Queue->RingVirtualAddress) + Index * NAL_GALLO_TX_DESCRIPTOR_SIZE;
  _NalWriteBackDescriptor(slot, &Descriptor, NAL_GALLO_TX_DESCRIPTOR_TYPE, TRUE);
}

NAL_STATUS _NalGalloPushTransmitDescriptor(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Slot,
                                           const GalloTxDescriptor& Descriptor) {
  if (Slot >= NAL_GALLO_PUSH_SLOTS) {
    NalDebugPrint(0x20, "Error: Descriptor index too large in push mode (%d).\n", Slot);
    return NAL_INVALID_PARAMETER;
  }
  const u32 base = NAL_GALLO_PUSH_WINDOW + NAL_GALLO_PUSH_STRIDE * Queue + 4 * Slot;
  for (u32 i = 0; i < 4; i++) {
    const NAL_STATUS status = _NalGalloWriteMacRegister32(Handle, base + i, Descriptor.Dw[i]);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

// ---- Resources ----

NAL_STATUS _NalGalloAllocateTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                      u32 Queue) {
  NAL_GALLO_QUEUE* q = _NalGalloTxQueue(Handle, Queue);
  if (q == nullptr) return NAL_INVALID_PARAMETER;
  if (q->RingVirtualAddress != nullptr) return NAL_SUCCESS;
  const u32 count = IsDefault(Count) ? NAL_GALLO_TX_DEFAULT_RING : Count;
  NalDebugPrint(kRingMask, "_NalGalloAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n",
                count);
  NAL_STATUS status = _NalAllocateTxRing(Handle, kTxLayout, NalTxRingFieldsOf(*q), count, FALSE);
  if (status == NAL_SUCCESS) {
    q->HostCopy = _NalAllocateZeroed<GalloTxDescriptor>(q->DescriptorCount);
    if (q->HostCopy == nullptr) status = NAL_RESOURCE_ALLOCATION_FAILED;
  }
  if (status != NAL_SUCCESS) {
    FreeTxQueue(Handle, *q);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                     u32 Queue) {
  NalDebugPrint(kRingMask, "Entering %s (Queue=%4d)\n", "_NalGalloAllocateReceiveResourcesPerQueue",
                Queue);
  NAL_GALLO_QUEUE* q = _NalGalloRxQueue(Handle, Queue);
  if (q == nullptr) return NAL_INVALID_PARAMETER;
  const u32 count = IsDefault(Count) ? NAL_GALLO_RX_DEFAULT_RING : Count;
  // A DMA arena that runs out gives back all the queue took.
  const NAL_STATUS status = _NalAllocateRxRing(Handle, kRxLayout, RxFields(*q), count);
  if (status != NAL_SUCCESS) {
    q->DescriptorCount = 0;
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (adapter == nullptr || gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u32 ring = Count;
  u32 pool = Count;
  if (IsDefault(Count)) {
    ring = NAL_GALLO_TX_DEFAULT_RING;
    pool = gallo->TxQueueCount > 31 ? gallo->TxQueueCount : 32;
  }
  NAL_STATUS status = NAL_SUCCESS;
  if (adapter->TransmitBufferPool.Count == 0) {
    status = _NalAllocateTransmitBuffers(adapter, pool, _NalGalloBufferSize(), 0);
    if (status != NAL_SUCCESS && status != NAL_RESOURCE_LESS_THAN_REQUESTED) return status;
  }
  if (gallo->TxQueues == nullptr) return status;
  for (u32 q = 0; q < gallo->TxQueueCount; q++) {
    const NAL_STATUS per_queue = _NalGalloAllocateTransmitResourcesPerQueue(Handle, ring, q);
    if (per_queue != NAL_SUCCESS) {
      NalDebugPrint(kRingMask, "%s: ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                    "_NalGalloAllocateTransmitResources", gallo->TxQueueCount, q);
      return per_queue;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (gallo->RxQueues == nullptr) return NAL_SUCCESS;
  return _NalGalloAllocateReceiveResourcesPerQueue(Handle, Count, 0);
}

NAL_STATUS _NalGalloFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (adapter == nullptr || gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = _NalFreeTransmitBuffers(adapter);
  if (status != NAL_SUCCESS || gallo->TxQueues == nullptr) {
    NalDebugPrint(kRingMask, "%s: ERROR No resourcess allocated\n", "_NalGalloFreeTransmitResources");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  for (u32 q = 0; q < gallo->TxQueueCount; q++) {
    status = _NalGalloDisableQueue(Handle, q, TRUE);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kRingMask, "%s: ERROR disable queue %d failed\n",
                    "_NalGalloFreeTransmitResources", q);
    }
    FreeTxQueue(Handle, gallo->TxQueues[q]);
  }
  return status;
}

NAL_STATUS _NalGalloFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr || gallo->RxQueues == nullptr) {
    NalDebugPrint(kRingMask, "%s: ERROR No resourcess allocated\n", "_NalGalloFreeReceiveResources");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  for (u32 q = 0; q < gallo->RxQueueCount; q++) {
    _NalFreeRxRing(Handle, RxFields(gallo->RxQueues[q]));
    gallo->RxQueues[q].DescriptorCount = 0;
  }
  return NAL_SUCCESS;
}

// ---- Programming ----

NAL_STATUS _NalGalloSetupTransmitStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  NAL_GALLO_QUEUE* q = _NalGalloTxQueue(Handle, Queue);
  if (gallo == nullptr || q == nullptr || q->RingVirtualAddress == nullptr) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  NalKernelMemset(q->RingVirtualAddress, 0, q->DescriptorCount * NAL_GALLO_TX_DESCRIPTOR_SIZE);
  q->NextToUse = 0;
  q->NextToExamine = 0;
  q->FreeDescriptors = q->DescriptorCount;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (q->BufferIndexTable != nullptr) {
    for (u32 i = 0; i < q->DescriptorCount; i++) {
      // A buffer still recorded goes back to the pool.
      if (q->BufferIndexTable[i] != NAL_RING_BUFFER_NONE) {
        (void)_NalReleaseTransmitBuffer(adapter, &q->BufferIndexTable[i], Queue);
      }
      q->BufferIndexTable[i] = NAL_RING_BUFFER_NONE;
    }
  }
  const NAL_RING_REGISTERS regs = {NalGalloTxRegister(Queue, NAL_GALLO_Q_BASE_LOW),
                                   NalGalloTxRegister(Queue, NAL_GALLO_Q_BASE_HIGH),
                                   NalGalloTxRegister(Queue, NAL_GALLO_Q_LENGTH),
                                   NalGalloTxRegister(Queue, NAL_GALLO_Q_HEAD),
                                   NalGalloTxRegister(Queue, NAL_GALLO_Q_TAIL),
                                   0,
                                   0};
  q->HeadRegister = regs.Head;
  q->TailRegister = regs.Tail;
  (void)_NalProgramTxRing(Handle, kTxLayout, regs, NalTxRingFieldsOf(*q), FALSE);
  Write(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_SPARE3), 0);
  Write(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_TX_SPARE_E), 1);
  Write(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL2), 0);
  Write(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_TX_GLORT), (Queue * 8) | 0x50000);
  (void)_NalGalloSetTxModeOnQueue(Handle, Queue, gallo->TxMode);
  const u32 control = NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL);
  Write(Handle, control, Read(Handle, control) | NAL_GALLO_TX_ENABLE);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  NalDebugPrint(kSetupMask, "Entering %s (Queue=%4d)\n", "_NalGalloSetupReceiveStructuresPerQueue",
                Queue);
  NAL_GALLO_QUEUE* q = _NalGalloRxQueue(Handle, Queue);
  if (q == nullptr || q->RingVirtualAddress == nullptr || q->BufferPhysicalAddresses == nullptr) {
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  q->LastReceivedCount = 0;
  q->DescriptorType = 1;
  Write(Handle, NAL_GALLO_REG_DMA_CONTROL, Read(Handle, NAL_GALLO_REG_DMA_CONTROL) | 0x110);
  auto* ring = static_cast<u8*>(q->RingVirtualAddress);
  for (u32 i = 0; i < q->DescriptorCount; i++) {
    GalloRxDescriptor d = {};
    d.PacketAddress = q->BufferPhysicalAddresses[i];
    d.HeaderAddress = q->BufferPhysicalAddresses[i];
    _NalWriteBackDescriptor(ring + i * NAL_GALLO_RX_DESCRIPTOR_SIZE, &d,
                            NAL_GALLO_RX_DESCRIPTOR_TYPE, TRUE);
  }
  if (q->HostCopy != nullptr) {
    std::memset(q->HostCopy, 0, q->DescriptorCount * NAL_GALLO_RX_DESCRIPTOR_SIZE);
  }
  const NAL_RING_REGISTERS regs = {NalGalloRxRegister(Queue, NAL_GALLO_Q_BASE_LOW),
                                   NalGalloRxRegister(Queue, NAL_GALLO_Q_BASE_HIGH),
                                   NalGalloRxRegister(Queue, NAL_GALLO_Q_LENGTH),
                                   NalGalloRxRegister(Queue, NAL_GALLO_Q_HEAD),
                                   NalGalloRxRegister(Queue, NAL_GALLO_Q_TAIL),
                                   0,
                                   0};
  _NalProgramRingBase(Handle, kRxLayout, regs, q->RingPhysicalAddress, q->DescriptorCount);
  const u32 buffer_control = (_NalGalloBufferSize() >> 8) | 0x8100;
  NalDebugPrint(kSetupMask, "Setting PCIE_SRRCTL to 0x%08x (sizeof(NAL_DESCRIPTOR)=%d)\n",
                buffer_control, NAL_GALLO_RX_DESCRIPTOR_SIZE);
  Write(Handle, NalGalloRxRegister(Queue, NAL_GALLO_Q_RX_BUFFER_SIZE), buffer_control);
  Write(Handle, NalGalloRxRegister(Queue, NAL_GALLO_Q_CONTROL2), 0x301);
  q->HeadRegister = regs.Head;
  q->TailRegister = regs.Tail;
  Write(Handle, regs.Head, 0);
  Write(Handle, regs.Tail, q->DescriptorCount - 1);
  q->NextToExamine = 0;
  Write(Handle, NalGalloRxRegister(Queue, NAL_GALLO_Q_SPARE3), 0);
  const u32 control = NalGalloRxRegister(Queue, NAL_GALLO_Q_CONTROL);
  Write(Handle, control, Read(Handle, control) | NAL_GALLO_RX_SETUP_BITS);
  Write(Handle, regs.Tail, q->DescriptorCount - 1);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloSetupTxRxResources(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloSetupTxRxResources");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Adapter);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(kSetupMask, "%s: initializing receive structures for all RX queues\n",
                "_NalGalloSetupReceiveStructures");
  for (u32 q = 0; q < gallo->RxQueueCount; q++) {
    (void)_NalGalloSetupReceiveStructuresPerQueue(Adapter, q);
  }
  NalDebugPrint(kSetupMask, "Setting DGLORTMAP registers\n");
  for (u32 i = 0; i < 8; i++) Write(Adapter, NAL_GALLO_REG_DGLORT_MAP + i, 0xFFFF0000);
  NalDebugPrint(kSetupMask, "_NalGalloSetupTxRxResources: Set TX mode on all queues to %s\n",
                gallo->TxMode ? "Push" : "Pull");
  NalDebugPrint(kSetupMask, "%s: initializing transmit structures for all TX queues\n",
                "_NalGalloSetupTransmitStructures");
  for (u32 q = 0; q < gallo->TxQueueCount; q++) {
    (void)_NalGalloSetupTransmitStructuresPerQueue(Adapter, q);
  }
  return NAL_SUCCESS;
}

// ---- Enable, disable, modes ----

BOOLEAN _NalGalloIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  const u32 reg = Transmit ? NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL)
                           : NalGalloRxRegister(Queue, NAL_GALLO_Q_CONTROL);
  const u32 bit = Transmit ? NAL_GALLO_TX_ENABLE : NAL_GALLO_RX_ENABLE;
  u32 value = 0;
  if (Queue >= NAL_GALLO_QUEUE_COUNT || _NalGalloReadMacRegister32(Handle, reg, &value) != 0) {
    return FALSE;
  }
  return (value & bit) != 0 ? TRUE : FALSE;
}

NAL_STATUS _NalGalloDisableQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  NalDebugPrint(kEntryMask, "Entering %s. Disabling %5d %s queue.\n", "_NalGalloDisableQueue",
                Queue, Transmit ? "Transmit" : "Receive");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u32 count = Transmit ? gallo->TxQueueCount : gallo->RxQueueCount;
  if (Queue >= count) return NAL_INVALID_PARAMETER;
  const u32 reg = Transmit ? NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL)
                           : NalGalloRxRegister(Queue, NAL_GALLO_Q_CONTROL);
  const u32 bit = Transmit ? NAL_GALLO_TX_ENABLE : NAL_GALLO_RX_ENABLE;
  const u32 value = Read(Handle, reg);
  if ((value & bit) == 0) return NAL_SUCCESS;
  if (Transmit) {
    const u32 head = Read(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_HEAD));
    const u32 tail = Read(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_TAIL));
    if (head != tail) {
      NalDebugPrint(0x20, "_NalGalloDisableQueue: Warning: TDH = %d, TDT = %d.\n", head, tail);
    }
  }
  Write(Handle, reg, value & ~bit);
  for (u32 i = 0; i < kDisableReads; i++) {
    NalDelayMilliseconds(kDisableWaitMs);
    if ((Read(Handle, reg) & bit) == 0) return NAL_SUCCESS;
  }
  NalDebugPrint(0x800000, "%s: Error could not disable the %s queue no %d\n",
                "_NalGalloDisableQueue", Transmit ? "Tx" : "Rx", Queue);
  return NAL_QUEUE_DISABLE_FAILED;
}

u32 _NalGalloGetTxMode(NAL_ADAPTER_HANDLE Handle) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  return gallo != nullptr ? gallo->TxMode : 0;
}

NAL_STATUS _NalGalloSetTxMode(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NalDebugPrint(kSetupMask, "Set the default TX mode to %s\n", Mode ? "Push" : "Pull");
  gallo->TxMode = Mode;
  return NAL_SUCCESS;
}

u32 _NalGalloGetTxModeOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  u32 value = 0;
  if (_NalGalloReadMacRegister32(Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL), &value) !=
      NAL_SUCCESS) {
    return 2;
  }
  return (value & NAL_GALLO_TX_PUSH) != 0 ? 1 : 0;
}

NAL_STATUS _NalGalloSetTxModeOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, u32 Mode) {
  const u32 current = _NalGalloGetTxModeOnQueue(Handle, Queue);
  if (current == 2 || current == (Mode != 0 ? 1u : 0u)) return NAL_SUCCESS;
  const NAL_STATUS status = _NalGalloWriteMacRegister32(
      Handle, NalGalloTxRegister(Queue, NAL_GALLO_Q_CONTROL), Mode != 0 ? NAL_GALLO_TX_PUSH : 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSetupMask, "Error: Setting TX mode = %s on queue %d failed.\n",
                  Mode ? "Push" : "Pull", Queue);
  }
  return status;
}

NAL_STATUS _NalGalloSetTxModeInAllQueues(NAL_ADAPTER_HANDLE Handle, u32 Mode) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloSetTxModeInAllQueues");
  NalDebugPrint(kSetupMask, "_NalGalloSetTxModeInAllQueues: Set TX mode on all queues to %s\n",
                Mode ? "Push" : "Pull");
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 q = 0; q < gallo->TxQueueCount && status == NAL_SUCCESS; q++) {
    status = _NalGalloSetTxModeOnQueue(Handle, q, Mode);
  }
  const u32 queue0 = _NalGalloGetTxModeOnQueue(Handle, 0);
  NalDebugPrint(kSetupMask, "Queue 0 is in %s mode.\n", queue0 == 1 ? "Push" : "Pull");
  if (queue0 != (Mode != 0 ? 1u : 0u)) {
    NalDebugPrint(kSetupMask, "Error: queue 0 TX mode=%s is different than TxMode to set = %s\n",
                  queue0 == 1 ? "Push" : "Pull", Mode ? "Push" : "Pull");
  }
  return status;
}

void _NalGalloInstallRingOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.AllocateTransmitResources = _NalGalloAllocateTransmitResources;
  Ops.AllocateReceiveResources = _NalGalloAllocateReceiveResources;
  Ops.FreeTransmitResources = _NalGalloFreeTransmitResources;
  Ops.FreeReceiveResources = _NalGalloFreeReceiveResources;
  Ops.DisableRxQueue = DisableRxQueue;
  Ops.SetTransmitUnit = SetTransmitUnit;
  Ops.SetReceiveUnit = SetReceiveUnit;
  Ops.GetTxMode = _NalGalloGetTxMode;
  Ops.SetTxMode = _NalGalloSetTxMode;
  Ops.SetRxDescriptorType = SetRxDescriptorType;
  Ops.GetRxDescriptorType = GetRxDescriptorType;
  Ops.SetResourceCalculationMethod = SetResourceCalculationMethod;
  Ops.GetSupportedResourceCalculationMethods = GetSupportedResourceCalculationMethods;
  Ops.SetCurrentTxQueue = SetCurrentTxQueue;
  Ops.SetCurrentRxQueue = SetCurrentRxQueue;
  Ops.GetCurrentTxQueue = GetCurrentTxQueue;
  Ops.GetCurrentRxQueue = GetCurrentRxQueue;
  Ops.GetTxQueueCount = GetQueueCount;
  Ops.GetRxQueueCount = GetQueueCount;
  Ops.IsQueueEnabled = IsQueueEnabledSlot;
  Ops.GetTransmitQueueInfo = GetTransmitQueueInfo;
  Ops.GetReceiveQueueInfo = GetReceiveQueueInfo;
  Ops.GetTransmitQueueInfoOnQueue = GetTransmitQueueInfoOnQueue;
  Ops.GetReceiveQueueInfoOnQueue = GetReceiveQueueInfoOnQueue;
  Ops.GetTransmitDescriptorRingSize = GetTransmitDescriptorRingSize;
  Ops.GetReceiveDescriptorRingSize = GetReceiveDescriptorRingSize;
  Ops.GetMaximumPacketSize = GetMaximumPacketSize;
  Ops.SetStoreBadPacket = SetStoreBadPacket;
  _NalGalloInstallTrafficOperations(Ops);
}
