// Fenra transmit and receive ring resources: descriptor rings, their plain
// copies, head write-back words, receive buffers and the adapter's
// transmit buffer pool.
#include <algorithm>
#include <cstring>

#include "fenra_txrx.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalqueues.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x200000;
constexpr u32 kRingAlignment = 4096;
constexpr u32 kBufferAlignment = 4096;

void TxContextCleared(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw != nullptr) {
    (void)fenra_clear_lan_tx_queue_context(hw, static_cast<u16>(Queue));
  }
}

void RxContextCleared(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw != nullptr) {
    (void)fenra_clear_lan_rx_queue_context(hw, static_cast<u16>(Queue));
  }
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

const NAL_RING_LAYOUT& Layout() {
  static const NAL_RING_LAYOUT layout = {NAL_FENRA_DESCRIPTOR_SIZE, kBufferAlignment, 64, nullptr};
  return layout;
}

bool Enabled(NAL_ADAPTER_HANDLE Handle, u32 Queue, bool Transmit) {
  u32 value = 0;
  (void)NalReadMacRegister32(
      Handle, (Transmit ? NAL_FENRA_TX_ENABLE : NAL_FENRA_RX_ENABLE) + 4 * Queue, &value);
  return (value & NAL_FENRA_QUEUE_STATUS) != 0;
}

}  // namespace

// ---- Transmit ----

NAL_STATUS _NalFenraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Hint) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS status = NAL_SUCCESS;
  if (adapter->TransmitBufferPool.Count == 0) {
    const bool by_default = Count == 0 || Count == 0xFFFFFFFF;
    const u32 buffers = by_default ? std::max<u32>(64, record->TxQueueCount) : Count;
    status = _NalAllocateTransmitBuffers(adapter, buffers, _NalFenraBufferSize(), 0);
    if (status != NAL_SUCCESS && status != NAL_RESOURCE_LESS_THAN_REQUESTED) return status;
  }
  if (record->TxQueues == nullptr || record->TxQueueCount == 0) return status;
  return _NalFenraAllocateTransmitResourcesPerQueue(Handle, Count, Hint, 0);
}

NAL_STATUS _NalFenraAllocateTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                      u32 /*Hint*/, u32 Queue) {
  FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, Queue);
  if (tx == nullptr) return NAL_INVALID_PARAMETER;
  if (Count == 0 || Count == 0xFFFFFFFF) Count = 64;
  if (tx->RingVirtualAddress == nullptr) {
    NalDebugPrint(kMask, "_NalFenraAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n",
                  Count);
    const u32 n = _NalFenraTxRingCount(Count);
    if (n == 0) {
      NalDebugPrint(kMask, "TX descriptor count is zero - skipping allocation.\n");
      (void)_NalFenraFreeTransmitResourcesPerQueue(Handle, Queue);
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
  }
  // Ring, buffer-index array and head write-back word: what exists is kept.
  const NAL_STATUS status =
      _NalAllocateTxRing(Handle, Layout(), NalTxRingFieldsOf(*tx), _NalFenraTxRingCount(Count), TRUE);
  if (status == NAL_SUCCESS && tx->RingCopy == nullptr) {
    tx->RingCopy = AllocatePlain(u64{tx->DescriptorCount} * NAL_FENRA_DESCRIPTOR_SIZE);
  }
  // A queue without its ring copy or index array would be written through
  // NULL by the load and transmit paths.
  if (status != NAL_SUCCESS || tx->RingCopy == nullptr || tx->BufferIndexTable == nullptr) {
    (void)_NalFenraFreeTransmitResourcesPerQueue(Handle, Queue);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (adapter == nullptr || record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  bool stuck = false;
  if (record->TxQueues != nullptr) {
    for (u32 q = 0; q < record->TxQueueCount; q++) {
      if (_NalFenraDisableQueue(Handle, q, 1) != NAL_SUCCESS) {
        NalDebugPrint(kMask,
                      "Error in _NalFenraFreeTransmitResources: Could not disable Tx queue no %d\n",
                      q);
        stuck = true;
      }
      (void)_NalFenraFreeTransmitResourcesPerQueue(Handle, q);
    }
  }
  // A queue still enabled keeps descriptors pointing at pool buffers: the
  // pool stays.
  if (stuck) return NAL_QUEUE_DISABLE_FAILED;
  return _NalFreeTransmitBuffers(adapter);
}

NAL_STATUS _NalFenraFreeTransmitResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  FENRA_TX_QUEUE* tx = _NalFenraTxQueueRecord(Handle, Queue);
  if (tx == nullptr) return NAL_INVALID_PARAMETER;
  if (Enabled(Handle, Queue, true)) {
    NalDebugPrint(kMask,
                  "Error in _NalFenraFreeTransmitResourcesPerQueue: Tx queue no %d is still "
                  "enabled. Disable queue prior to freeing its resources. \n",
                  Queue);
    return NAL_QUEUE_DISABLE_FAILED;
  }
  TxContextCleared(Handle, Queue);
  _NalFreeTxRing(Handle, NalTxRingFieldsOf(*tx));
  FreePlain(tx->RingCopy);
  return NAL_SUCCESS;
}

// ---- Receive ----

NAL_STATUS _NalFenraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Hint) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (record->RxQueues == nullptr || record->RxQueueCount == 0) return NAL_INVALID_PARAMETER;
  return _NalFenraAllocateReceiveResourcesPerQueue(Handle, Count, Hint, 0);
}

NAL_STATUS _NalFenraAllocateReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Count,
                                                     u32 /*Hint*/, u32 Queue) {
  FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  if (rx == nullptr) return NAL_INVALID_PARAMETER;
  if (Count == 0 || Count == 0xFFFFFFFF) Count = 64;
  NAL_STATUS status = NAL_SUCCESS;
  if (rx->RingVirtualAddress == nullptr) {
    rx->SlotCount = _NalFenraRxRingCount(Count);
    const u64 bytes = u64{rx->SlotCount} * NAL_FENRA_DESCRIPTOR_SIZE;
    if (bytes != 0 && bytes <= 0xFFFFFFFF) {
      rx->RingVirtualAddress =
          NalAllocateDeviceDmaMemory(Handle, static_cast<u32>(bytes), kRingAlignment,
                                     &rx->RingPhysicalAddress, __FILE__, __LINE__);
    }
    if (rx->RingVirtualAddress != nullptr) {
      NalDebugPrint(kMask, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                    static_cast<u32>(rx->RingPhysicalAddress >> 32),
                    static_cast<u32>(rx->RingPhysicalAddress));
      rx->RingCopy = AllocatePlain(bytes);
    }
    if (rx->RingVirtualAddress == nullptr || rx->RingCopy == nullptr) {
      status = NAL_RESOURCE_ALLOCATION_FAILED;
    }
  }
  if (status == NAL_SUCCESS && rx->BufferVirtualAddresses == nullptr) {
    const u32 n = std::max(Count, rx->SlotCount);
    rx->BufferPhysicalAddresses = static_cast<u64*>(AllocatePlain(u64{n} * sizeof(u64)));
    rx->BufferVirtualAddresses = static_cast<void**>(AllocatePlain(u64{n} * sizeof(void*)));
    rx->BufferArrayEntries = n;
    rx->BufferCount = rx->SlotCount;
    if (rx->BufferCount == 0 || rx->BufferPhysicalAddresses == nullptr ||
        rx->BufferVirtualAddresses == nullptr) {
      NalDebugPrint(kMask, "RX buffers count is zero - skipping allocation.\n");
      status = NAL_RESOURCE_ALLOCATION_FAILED;
    }
    const u32 size = _NalFenraBufferSize();
    for (u32 i = 0; status == NAL_SUCCESS && i < rx->BufferCount; i++) {
      void* buffer = NalAllocateDeviceDmaMemory(Handle, size, kBufferAlignment,
                                                &rx->BufferPhysicalAddresses[i], __FILE__,
                                                __LINE__);
      rx->BufferVirtualAddresses[i] = buffer;
      if (buffer == nullptr) {
        NalDebugPrint(kMask, "_NalFenraAllocateReceiveResourcesPerQueue: Rx Buffer Alloc Failed\n");
        status = NAL_RESOURCE_ALLOCATION_FAILED;
      } else {
        NalKernelMemset(buffer, 0, size);
      }
    }
  }
  if (status != NAL_SUCCESS) (void)_NalFenraFreeReceiveResourcesPerQueue(Handle, Queue);
  return status;
}

// Moves the ring and buffers prepared on queue Source to queue Queue. Both
// must be queues of the adapter, the target must have no ring of its own
// (it would be lost) and the source must hold a complete set; otherwise
// nothing changes.
NAL_STATUS _NalFenraAllocateReceiveResourcesFromQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32 Source) {
  FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  FENRA_RX_QUEUE* source = _NalFenraRxQueueRecord(Handle, Source);
  if (rx == nullptr || source == nullptr || rx->RingVirtualAddress != nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  if (source->BufferVirtualAddresses == nullptr || source->RingVirtualAddress == nullptr) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  if (source->BufferCount == 0) {
    NalDebugPrint(kMask, "RX buffers count is zero - skipping allocation.\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  for (u32 i = 0; i < source->BufferCount; i++) {
    if (source->BufferVirtualAddresses[i] == nullptr) {
      NalDebugPrint(kMask, "NalFenraAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
  }
  *rx = *source;
  *source = {};
  const u32 size = _NalFenraBufferSize();
  for (u32 i = 0; i < rx->BufferCount; i++) NalKernelMemset(rx->BufferVirtualAddresses[i], 0, size);
  (void)_NalFenraConfigureRxQueue(Handle, Queue);
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  record->CurrentRxQueue = Queue;
  _NalHandleToStructurePtr(Handle)->CurrentRxQueue = Queue;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_STATUS result = NAL_SUCCESS;
  if (record->RxQueues == nullptr) return result;
  for (u32 q = 0; q < record->RxQueueCount; q++) {
    if (_NalFenraDisableQueue(Handle, q, 0) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error in _NalFenraFreeReceiveResources: Could not disable Rx queue no %d\n",
                    q);
      result = NAL_QUEUE_DISABLE_FAILED;
      continue;
    }
    (void)_NalFenraFreeReceiveResourcesPerQueue(Handle, q);
  }
  return result;
}

NAL_STATUS _NalFenraFreeReceiveResourcesPerQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue) {
  FENRA_RX_QUEUE* rx = _NalFenraRxQueueRecord(Handle, Queue);
  if (rx == nullptr) return NAL_INVALID_PARAMETER;
  if (Enabled(Handle, Queue, false)) {
    NalDebugPrint(kMask,
                  "Error in _NalFenraFreeReceiveResourcesPerQueue: Rx queue no %d is still "
                  "enabled. Disable queue prior to freeing its resources. \n",
                  Queue);
    return NAL_QUEUE_DISABLE_FAILED;
  }
  RxContextCleared(Handle, Queue);
  if (rx->RingVirtualAddress != nullptr) {
    NalDebugPrint(kMask, "Freeing RX descriptors.\n");
    NalFreeDeviceDmaMemory(Handle, rx->RingVirtualAddress, __FILE__, __LINE__);
    rx->RingVirtualAddress = nullptr;
    rx->RingPhysicalAddress = 0;
  }
  if (rx->BufferVirtualAddresses != nullptr) {
    NalDebugPrint(kMask, "Freeing RX buffers.\n");
    for (u32 i = 0; i < rx->BufferArrayEntries; i++) {
      if (rx->BufferVirtualAddresses[i] != nullptr) {
        NalFreeDeviceDmaMemory(Handle, rx->BufferVirtualAddresses[i], __FILE__, __LINE__);
      }
      rx->BufferVirtualAddresses[i] = nullptr;
      if (rx->BufferPhysicalAddresses != nullptr) rx->BufferPhysicalAddresses[i] = 0;
    }
    FreePlain(rx->BufferVirtualAddresses);
  }
  FreePlain(rx->BufferPhysicalAddresses);
  FreePlain(rx->RingCopy);
  rx->BufferCount = 0;
  rx->BufferArrayEntries = 0;
  return NAL_SUCCESS;
}
