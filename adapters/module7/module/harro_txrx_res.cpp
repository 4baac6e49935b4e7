// Harro queue records and ring resources: allocation and freeing of the
// transmit and receive rings (the core's shared ring routines), the queue
// set-up through the firmware and the context registers, receive-queue
// enable and disable, queue selection, resource methods and the transmit
// completion queue.
#include <algorithm>
#include <cstring>

#include "harro_common.h"
#include "harro_txrx.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalqueues.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x200000;
constexpr u32 kBufferAlignment = 4096;
constexpr u32 kEnablePolls = 21;
constexpr u32 kEnablePollMs = 5;
constexpr u16 kAlreadyExists = 13;
constexpr u16 kAddQueueBufferSize = HARRO_TXQ_GRP_HDR_SIZE + HARRO_TXQ_PERQ_SIZE;

const NAL_RING_LAYOUT& Layout() {
  static const NAL_RING_LAYOUT layout = {NAL_HARRO_DESCRIPTOR_SIZE, kBufferAlignment,
                                         NAL_HARRO_RX_DEFAULT_RING, nullptr};
  return layout;
}

void* AllocatePlain(u64 Bytes) {
  if (Bytes == 0 || Bytes > 0xFFFFFFFF) return nullptr;
  void* memory = NalAllocateMemory(static_cast<u32>(Bytes), __FILE__, __LINE__);
  if (memory != nullptr) std::memset(memory, 0, static_cast<size_t>(Bytes));
  return memory;
}

template <typename T>
void FreePlain(T*& Memory) {
  if (Memory != nullptr) NalFreeMemory(Memory, __FILE__, __LINE__);
  Memory = nullptr;
}

u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, Offset, &value);
  return value;
}

void Write(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  (void)NalWriteMacRegister32(Handle, Offset, Value);
}

bool RxEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  return (Read(Handle, NAL_HARRO_RX_CONTROL + 4 * Queue) & NAL_HARRO_RX_STATUS) != 0;
}

// A ring count asked for: the default for 0 / 0xFFFFFFFF.
u32 RingCount(u32 Count, u32 Default) {
  return _NalIsDefaultRingCount(Count) ? Default : Count;
}

struct harro_port_info* PortOf(struct harro_hw* hw) {
  return hw != nullptr ? hw->port_info : nullptr;
}

bool CompletionMethod(NAL_ADAPTER_HANDLE Handle) {
  return NalGetResourceCalculationMethod(Handle, TRUE) == NAL_RESOURCE_METHOD_COMPLETION_QUEUE;
}

}  // namespace

// ---- Records ----

HARRO_TX_QUEUE* _NalHarroTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || hw->txq == nullptr || Queue >= hw->num_txq) return nullptr;
  return &hw->txq[Queue];
}

HARRO_RX_QUEUE* _NalHarroRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr || hw->rxq == nullptr || Queue >= hw->num_rxq) return nullptr;
  return &hw->rxq[Queue];
}

u32 _NalHarroBufferSize() {
  return std::min(NalGetMaximumContiguousAllocationSize(), NAL_HARRO_BUFFER_LIMIT);
}

// ---- Transmit resources ----

NAL_STATUS _NalHarroAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                              u32 /*BufferSize*/) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = NAL_SUCCESS;
  if (adapter->TransmitBufferPool.Count == 0) {
    const u32 buffers = _NalIsDefaultRingCount(DescriptorCount)
                            ? std::max(NAL_HARRO_TX_DEFAULT_RING, hw->num_txq)
                            : DescriptorCount;
    status = _NalAllocateTransmitBuffers(adapter, buffers, _NalHarroBufferSize(), 0);
    if (status == NAL_RESOURCE_LESS_THAN_REQUESTED) status = NAL_SUCCESS;
    if (status != NAL_SUCCESS) return status;
  }
  if (hw->txq == nullptr) return status;
  for (u32 q = 0; q < hw->num_txq; q++) {
    status = _NalHarroAllocateTransmitResourcesPerQueue(Handle, DescriptorCount, q);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask,
                    "ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                    hw->num_txq, q);
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroAllocateTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                      u32 Queue) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (tx == nullptr) return NAL_INVALID_PARAMETER;
  // Ring (rounded up to a multiple of 8), buffer index table and head
  // write-back word: what exists is kept.
  NAL_STATUS status = _NalAllocateTxRing(Handle, Layout(), NalTxRingFieldsOf(*tx),
                                         RingCount(Count, NAL_HARRO_TX_DEFAULT_RING), TRUE);
  if (status == NAL_SUCCESS && tx->DescriptorCache == nullptr) {
    tx->DescriptorCache = AllocatePlain(u64{tx->DescriptorCount} * NAL_HARRO_DESCRIPTOR_SIZE);
    if (tx->DescriptorCache == nullptr) status = NAL_RESOURCE_ALLOCATION_FAILED;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: TX Recource allocation failed.\n");
    _NalFreeTxRing(Handle, NalTxRingFieldsOf(*tx));
    FreePlain(tx->DescriptorCache);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroFreeTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (tx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  if (tx->RingVirtualAddress != nullptr && tx->QueueTeid != 0) {
    const u16 handle = 0;
    const harro_status s = harro_dis_vsi_txq(PortOf(hw), hw->vsi_num, 0, 1, &handle, &tx->QueueId,
                                             &tx->QueueTeid, HARRO_NO_RESET, 0, nullptr);
    if (s != HARRO_SUCCESS) NalDebugPrint(kMask, "Failed to disable Queue # %d in FW.\n", Queue);
    tx->QueueTeid = 0;
  }
  _NalFreeTxRing(Handle, NalTxRingFieldsOf(*tx));
  FreePlain(tx->DescriptorCache);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS result = NAL_SUCCESS;
  for (u32 q = 0; hw->txq != nullptr && q < hw->num_txq; q++) {
    const NAL_STATUS status = _NalHarroFreeTransmitResourcesPerQueue(Handle, q);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: Could not free resources of Tx queue no %d\n", q);
      result = status;
    }
  }
  const NAL_STATUS pool = _NalFreeTransmitBuffers(adapter);
  return pool != NAL_SUCCESS ? pool : result;
}

// ---- Receive resources ----

NAL_STATUS _NalHarroAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 DescriptorCount,
                                             u32 /*BufferSize*/) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (hw->rxq == nullptr || hw->num_rxq == 0) return NAL_INVALID_PARAMETER;
  return _NalHarroAllocateReceiveResourcesPerQueue(Handle, DescriptorCount, 0);
}

NAL_STATUS _NalHarroAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                     u32 Queue) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  if (rx == nullptr) return NAL_INVALID_PARAMETER;
  const u32 n = RingCount(Count, NAL_HARRO_RX_DEFAULT_RING);
  if (rx->RingVirtualAddress == nullptr) NalDebugPrint(kMask, "RX Resources allocated %d\n", n);
  void* cache = rx->DescriptorCache;
  const NAL_STATUS status = _NalAllocateRxRingSized(Handle, Layout(), NalRxRingFieldsOf(*rx, cache),
                                                    n, _NalHarroBufferSize());
  rx->DescriptorCache = cache;
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: RX Recource allocation failed.\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  if (rx == nullptr) return NAL_RESOURCE_NOT_AVAILABLE;
  if (RxEnabled(Handle, Queue)) {
    NalDebugPrint(kMask,
                  "ERROR: Rx queue no %d is still enabled. Disable queue prior to freeing its "
                  "resources. \n",
                  Queue);
    return NAL_QUEUE_DISABLE_FAILED;
  }
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  (void)harro_clear_rxq_ctx(hw, Queue);
  NalDebugPrint(kMask, "Freeing RX descriptors for Q%d.\n", Queue);
  NalDebugPrint(kMask, "Freeing RX buffers for Q%d.\n", Queue);
  void* cache = rx->DescriptorCache;
  _NalFreeRxRing(Handle, NalRxRingFieldsOf(*rx, cache));
  rx->DescriptorCache = cache;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS result = NAL_SUCCESS;
  for (u32 q = 0; hw->rxq != nullptr && q < hw->num_rxq; q++) {
    NAL_STATUS status = _NalHarroEnableRxQueue(Handle, q, false);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: Could not disable Rx queue no %d\n", q);
      result = status;
      continue;
    }
    status = _NalHarroFreeReceiveResourcesPerQueue(Handle, q);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: Could not free resources of Rx queue no %d\n", q);
      result = status;
    }
  }
  return result;
}

// ---- Queue set-up ----

NAL_STATUS _NalHarroSetupTransmitStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (tx == nullptr || tx->RingVirtualAddress == nullptr) return NAL_INVALID_PARAMETER;
  const bool completion = CompletionMethod(Handle);
  if (completion && !hw->cq_initialized) {
    NalDebugPrint(kMask, "Completion queue is not initialized\n");
    return NAL_INITIALIZATION_FAILED;
  }
  NalKernelMemset(tx->RingVirtualAddress, 0, tx->DescriptorCount * NAL_HARRO_DESCRIPTOR_SIZE);
  tx->NextToUse = 0;
  tx->FreeCount = tx->DescriptorCount;
  _NalClearTxRingBufferTable(NalTxRingFieldsOf(*tx));
  Write(Handle, NAL_HARRO_TX_HEAD + 4 * Queue, 0);
  Write(Handle, NAL_HARRO_TX_TAIL + 4 * Queue, 0);

  struct harro_port_info* pi = PortOf(hw);
  struct harro_tlan_ctx ctx = {};
  ctx.base = tx->RingPhysicalAddress >> 7;
  ctx.f57 = pi != nullptr ? pi->lport : 0;
  ctx.f65 = hw->pf_id;
  ctx.f78 = 2;  // PF
  ctx.f80 = hw->vsi_num;
  ctx.f101 = completion ? 1 : 0;
  ctx.f105 = completion ? static_cast<u16>(hw->cq_id) : 0;
  ctx.f114 = static_cast<u16>(Queue);
  ctx.f135 = tx->DescriptorCount;
  ctx.f152 = 1;  // TSO enable
  ctx.f164 = 1;  // legacy interrupt
  union {
    struct harro_aqc_add_tx_qgrp group;
    u8 bytes[kAddQueueBufferSize];
  } buffer = {};
  buffer.group.num_txqs = 1;
  buffer.group.txqs[0].txq_id = static_cast<u16>(Queue);
  harro_status s = harro_set_ctx(reinterpret_cast<const u8*>(&ctx), buffer.group.txqs[0].txq_ctx,
                                 harro_tlan_ctx_info);
  if (s != HARRO_SUCCESS) {
    NalDebugPrint(kMask, "Cannot set CTX: %d (%d)\n", static_cast<int>(s),
                  static_cast<int>(hw->adminq.sq_last_status));
    return NAL_CONFIGURATION_FAILED;
  }
  s = harro_ena_vsi_txq(pi, hw->vsi_num, 0, 0, 1, &buffer.group, kAddQueueBufferSize, nullptr);
  if (s != HARRO_SUCCESS) {
    if (s == HARRO_ERR_AQ_ERROR && hw->adminq.sq_last_status == kAlreadyExists) {
      return NAL_SUCCESS;
    }
    NalDebugPrint(kMask, "Cannot add LAN txq: %d (%d)\n", static_cast<int>(s),
                  static_cast<int>(hw->adminq.sq_last_status));
    return NAL_CONFIGURATION_FAILED;
  }
  tx->QueueId = buffer.group.txqs[0].txq_id;
  tx->QueueTeid = buffer.group.txqs[0].q_teid;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSetupReceiveStructuresPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (rx == nullptr || rx->RingVirtualAddress == nullptr || rx->DescriptorCache == nullptr ||
      rx->BufferPhysicalAddresses == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  rx->ReadyCount = 0;
  const u32 stride = rx->DescriptorType == 1 ? 2 : 1;
  const u32 descriptors = rx->DescriptorCount / stride;
  const u32 bytes = NAL_HARRO_DESCRIPTOR_SIZE * stride;
  u8* ring = static_cast<u8*>(rx->RingVirtualAddress);
  u8* cache = static_cast<u8*>(rx->DescriptorCache);
  for (u32 i = 0; i < descriptors; i++) {
    u64 words[4] = {rx->BufferPhysicalAddresses[i * stride], 0, 0, 0};
    _NalWriteBackDescriptor(ring + i * bytes, words, stride == 2 ? 4 : 0, FALSE);
    std::memset(cache + i * bytes, 0, bytes);
  }
  const u32 size = _NalHarroBufferSize();
  struct harro_rlan_ctx ctx = {};
  ctx.base = rx->RingPhysicalAddress >> 7;
  ctx.qlen = static_cast<u16>(descriptors);
  ctx.dbuf = static_cast<u16>(size >> 7);
  ctx.dsize = stride == 2 ? 1 : 0;
  ctx.f117 = 1;  // CRC strip
  ctx.rxmax = size;
  ctx.f198 = 1;  // low receive-queue threshold
  harro_status s = harro_clear_rxq_ctx(hw, Queue);
  if (s != HARRO_SUCCESS) NalDebugPrint(kMask, "Cannot clear Rx queue context: %d\n", s);
  s = harro_write_rxq_ctx(hw, &ctx, Queue);
  if (s != HARRO_SUCCESS) {
    NalDebugPrint(kMask, "Cannot write Rx queue context: %d\n", s);
    return NAL_CONFIGURATION_FAILED;
  }
  rx->Tail = descriptors - 1;
  Write(Handle, NAL_HARRO_RX_TAIL + 4 * Queue, 0);
  Write(Handle, NAL_HARRO_RX_TAIL + 4 * Queue, rx->Tail);
  Write(Handle, NAL_HARRO_RX_INIT + 4 * Queue, 1);
  const NAL_STATUS status = _NalHarroEnableRxQueue(Handle, Queue, true);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR - Cannot enable RX Queue: %X\n", status);
    return status;
  }
  rx->NextToClean = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSetupTxRxResources(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  for (u32 q = 0; q < hw->num_txq; q++) {
    const NAL_STATUS status = _NalHarroSetupTransmitStructuresPerQueue(Handle, q);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: Could not setup Tx Resources (queue context).\n");
      return status;
    }
  }
  for (u32 q = 0; q < hw->num_rxq; q++) {
    const NAL_STATUS status = _NalHarroSetupReceiveStructuresPerQueue(Handle, q);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "ERROR: Could not setup Rx Resources (queue context).\n");
      return status;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroEnableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue, bool Enable) {
  const u32 reg = NAL_HARRO_RX_CONTROL + 4 * Queue;
  u32 value = Read(Handle, reg);
  if (((value & NAL_HARRO_RX_STATUS) != 0) == Enable) return NAL_SUCCESS;
  value = Enable ? (value | NAL_HARRO_RX_REQUEST) : (value & ~NAL_HARRO_RX_REQUEST);
  Write(Handle, reg, value);
  for (u32 i = 0; i < kEnablePolls; i++) {
    NalDelayMilliseconds(kEnablePollMs);
    if (((Read(Handle, reg) & NAL_HARRO_RX_STATUS) != 0) == Enable) return NAL_SUCCESS;
  }
  if (Enable) {
    NalDebugPrint(kMask,
                  "ERROR: Could not enable Rx queue no %d, although tried for 100 milliseconds\n",
                  Queue);
    return NAL_QUEUE_ENABLE_FAILED;
  }
  NalDebugPrint(kMask,
                "ERROR: Could not disable Rx queue no %d, although tried for 100 milliseconds\n",
                Queue);
  return NAL_QUEUE_DISABLE_FAILED;
}

NAL_STATUS _NalHarroDisableRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  if (_NalHarroRxQueue(Handle, Queue) == nullptr) return NAL_INVALID_PARAMETER;
  return _NalHarroEnableRxQueue(Handle, Queue, false);
}

// ---- Queue selection and queries ----

NAL_STATUS _NalHarroSetTransmitUnit(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSetReceiveUnit(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroSetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (tx == nullptr) return NAL_INVALID_PARAMETER;
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  hw->current_txq = Queue;
  _NalHandleToStructurePtr(Handle)->CurrentTxQueue = Queue;
  if (tx->RingVirtualAddress != nullptr) return NAL_SUCCESS;
  NAL_STATUS status = _NalHarroAllocateTransmitResourcesPerQueue(Handle, 0xFFFFFFFF, Queue);
  if (status == NAL_SUCCESS) status = _NalHarroSetupTransmitStructuresPerQueue(Handle, Queue);
  return status;
}

NAL_STATUS _NalHarroSetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  if (rx == nullptr) return NAL_INVALID_PARAMETER;
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  hw->current_rxq = Queue;
  _NalHandleToStructurePtr(Handle)->CurrentRxQueue = Queue;
  if (rx->RingVirtualAddress != nullptr) return NAL_SUCCESS;
  NAL_STATUS status = _NalHarroAllocateReceiveResourcesPerQueue(Handle, 0xFFFFFFFF, Queue);
  if (status == NAL_SUCCESS) status = _NalHarroSetupReceiveStructuresPerQueue(Handle, Queue);
  return status;
}

u32 _NalHarroGetCurrentTxQueue(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  return hw != nullptr ? hw->current_txq : 0;
}

u32 _NalHarroGetCurrentRxQueue(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  return hw != nullptr ? hw->current_rxq : 0;
}

u32 _NalHarroGetTxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  return hw != nullptr ? hw->num_txq : 0;
}

u32 _NalHarroGetRxQueueCount(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  return hw != nullptr ? hw->num_rxq : 0;
}

NAL_STATUS _NalHarroGetTransmitDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  HARRO_TX_QUEUE* tx = hw != nullptr ? _NalHarroTxQueue(Handle, hw->current_txq) : nullptr;
  if (tx == nullptr) {
    NalDebugPrint(kMask, "ERROR: Tx Resources not allocated.\n");
    *Count = 0;
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  *Count = tx->DescriptorCount;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetReceiveDescriptorRingSize(NAL_ADAPTER_HANDLE Handle, u32* Count) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  HARRO_RX_QUEUE* rx = hw != nullptr ? _NalHarroRxQueue(Handle, hw->current_rxq) : nullptr;
  if (rx == nullptr) {
    NalDebugPrint(kMask, "ERROR: Rx Resources not allocated.\n");
    *Count = 0;
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  *Count = rx->DescriptorCount;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetMaximumPacketSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  adapter->MaximumPacketSize = _NalHarroBufferSize();
  return adapter->MaximumPacketSize;
}

NAL_STATUS _NalHarroSetRxDescriptorType(NAL_ADAPTER_HANDLE Handle, u32 Type) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Type > 1) return NAL_INVALID_PARAMETER;
  NAL_STATUS result = NAL_INVALID_PARAMETER;
  for (u32 q = 0; hw->rxq != nullptr && q < hw->num_rxq; q++) {
    HARRO_RX_QUEUE* rx = &hw->rxq[q];
    result = NAL_SUCCESS;
    if (rx->DescriptorType == Type) continue;
    NalDebugPrint(kMask, "Setting descriptor type %d in queue %d\n", Type, q);
    rx->DescriptorType = Type;
    if (rx->RingVirtualAddress != nullptr) {
      result = _NalHarroSetupReceiveStructuresPerQueue(Handle, q);
    }
  }
  return result;
}

u32 _NalHarroGetRxDescriptorType(NAL_ADAPTER_HANDLE Handle) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, _NalHarroGetCurrentRxQueue(Handle));
  return rx != nullptr ? rx->DescriptorType : 0;
}

BOOLEAN _NalHarroIsQueueEnabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, BOOLEAN Transmit) {
  if (Transmit) return (Read(Handle, NAL_HARRO_TX_ENABLED) & 1) != 0 ? TRUE : FALSE;
  return RxEnabled(Handle, Queue) ? TRUE : FALSE;
}

NAL_STATUS _NalHarroGetTransmitQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  return _NalHarroGetTransmitQueueStructureOnQueue(Handle, _NalHarroGetCurrentTxQueue(Handle),
                                                   Record);
}

NAL_STATUS _NalHarroGetReceiveQueueStructure(NAL_ADAPTER_HANDLE Handle, u8* Record) {
  return _NalHarroGetReceiveQueueStructureOnQueue(Handle, _NalHarroGetCurrentRxQueue(Handle),
                                                  Record);
}

NAL_STATUS _NalHarroGetTransmitQueueStructureOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                     u8* Record) {
  HARRO_TX_QUEUE* tx = _NalHarroTxQueue(Handle, Queue);
  if (tx == nullptr || Record == nullptr) return NAL_INVALID_PARAMETER;
  std::memcpy(Record, tx, sizeof(*tx));
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetReceiveQueueStructureOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                    u8* Record) {
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(Handle, Queue);
  if (rx == nullptr || Record == nullptr) return NAL_INVALID_PARAMETER;
  std::memcpy(Record, rx, sizeof(*rx));
  return NAL_SUCCESS;
}

u32 _NalHarroTxQueueRecordSize() {
  return sizeof(HARRO_TX_QUEUE);
}

u32 _NalHarroRxQueueRecordSize() {
  return sizeof(HARRO_RX_QUEUE);
}

// ---- Resource methods and the completion queue ----

u32 _NalHarroGetSupportedResourceCalculationMethods(NAL_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit
             ? (NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK | NAL_RESOURCE_METHOD_COMPLETION_QUEUE)
             : NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK;
}

NAL_STATUS _NalHarroSetResourceCalculationMethod(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_RESOURCE_CALCULATION_METHOD Method,
                                                 BOOLEAN Transmit) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (adapter == nullptr || hw == nullptr) return NAL_INVALID_PARAMETER;
  if (Method == NAL_RESOURCE_METHOD_DEFAULT || Method == NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK) {
    if (Transmit) {
      adapter->TxResourceMethod = Method;
      adapter->NalInterface.GetTransmitDescriptorCountOnQueue =
          _NalHarroGetTransmitDescriptorCountOnQueue;
    } else {
      adapter->RxResourceMethod = Method;
    }
    return NAL_SUCCESS;
  }
  if (Method != NAL_RESOURCE_METHOD_COMPLETION_QUEUE || !Transmit) return NAL_INVALID_PARAMETER;
  if (!hw->cq_initialized) {
    const NAL_RESOURCE_CALCULATION_METHOD previous = adapter->TxResourceMethod;
    adapter->TxResourceMethod = Method;
    const NAL_STATUS status = _NalHarroInitializeCompletionQueue(Handle);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Completion Queue initialization failure\n");
      adapter->TxResourceMethod = previous;
      return status;
    }
  }
  adapter->TxResourceMethod = Method;
  adapter->NalInterface.GetTransmitDescriptorCountOnQueue =
      _NalHarroGetTransmitDescriptorCountOnQueueCq;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroInitializeCompletionQueue(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (!CompletionMethod(Handle)) return NAL_RESOURCE_NOT_AVAILABLE;
  if (hw->cq_initialized) {
    NalDebugPrint(kMask, "Completion queue already initialized, skipping...\n");
    return NAL_SUCCESS;
  }
  u32 id = 0;
  while (id < NAL_HARRO_CQ_IDS && (Read(Handle, NAL_HARRO_CQ_BASE_LOW + 4 * id) != 0 ||
                                   Read(Handle, NAL_HARRO_CQ_BASE_HIGH + 4 * id) != 0)) {
    id++;
  }
  if (id == NAL_HARRO_CQ_IDS) return NAL_RESOURCE_NOT_AVAILABLE;
  const u32 port = hw->pf_id;
  if (port >= 8) return NAL_INVALID_PARAMETER;
  Write(Handle, NAL_HARRO_CQ_PORT + 4 * id, (port & 7) | 0x4000);
  u64 physical = 0;
  void* memory = NalAllocateDeviceDmaMemory(Handle, NAL_HARRO_CQ_ENTRIES * NAL_HARRO_CQ_ENTRY_SIZE,
                                            0, &physical, __FILE__, __LINE__);
  if (memory == nullptr || physical == 0) {
    if (memory != nullptr) NalFreeDeviceDmaMemory(Handle, memory, __FILE__, __LINE__);
    Write(Handle, NAL_HARRO_CQ_PORT + 4 * id, 0);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  Write(Handle, NAL_HARRO_CQ_BASE_LOW + 4 * id, static_cast<u32>(physical));
  Write(Handle, NAL_HARRO_CQ_BASE_HIGH + 4 * id, static_cast<u32>(physical >> 32));
  Write(Handle, NAL_HARRO_CQ_LENGTH + 4 * id, NAL_HARRO_CQ_ENTRIES);
  hw->cq_initialized = 1;
  hw->cq_physical = physical;
  hw->cq_memory = memory;
  hw->cq_id = id;
  hw->cq_entries = NAL_HARRO_CQ_ENTRIES;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReleaseCompletionQueue(NAL_ADAPTER_HANDLE Handle) {
  struct harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (!hw->cq_initialized) return NAL_SUCCESS;
  hw->cq_initialized = 0;
  Write(Handle, NAL_HARRO_CQ_BASE_LOW + 4 * hw->cq_id, 0);
  Write(Handle, NAL_HARRO_CQ_BASE_HIGH + 4 * hw->cq_id, 0);
  Write(Handle, NAL_HARRO_CQ_LENGTH + 4 * hw->cq_id, 0);
  if (hw->cq_memory != nullptr) NalFreeDeviceDmaMemory(Handle, hw->cq_memory, __FILE__, __LINE__);
  hw->cq_memory = nullptr;
  hw->cq_physical = 0;
  hw->cq_entries = 0;
  hw->cq_id = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadCompletionTypeFromCompletionQueue(NAL_ADAPTER_HANDLE Handle, u32 Id,
                                                          u32 QueueId, u8 Generation,
                                                          u32* DescriptorIndex, u32* Type) {
  if (_NalHandleToStructurePtr(Handle) == nullptr || Type == nullptr || Generation > 1 ||
      Id >= NAL_HARRO_CQ_IDS) {
    return NAL_INVALID_PARAMETER;
  }
  for (u32 k = 0; k < NAL_HARRO_CQ_CACHE_ENTRIES; k++) {
    u32 entry = 0;
    const NAL_STATUS status =
        NalReadMacRegister32(Handle, NAL_HARRO_CQ_CACHE + 0x800 * k + 4 * Id, &entry);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Cannot read completion queue descriptor from cache: %X\n", status);
      return status;
    }
    if ((entry & 0x3FFF) != (QueueId & 0x3FFF)) continue;
    const u8 generation = static_cast<u8>((entry >> 15) & 1);
    if (generation != Generation) {
      NalDebugPrint(
          kMask, "Found TxQueueID (%d) in the cache, but it has different generation: %d != %d\n",
          QueueId, generation, Generation);
      return NAL_RESOURCE_NOT_AVAILABLE;
    }
    if (DescriptorIndex != nullptr) *DescriptorIndex = (entry >> 16) & 0x1FFF;
    *Type = entry >> 29;
    return NAL_SUCCESS;
  }
  return NAL_SUCCESS;
}
