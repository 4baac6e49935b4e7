// Descriptor-ring resources of the families' queue records.
#include "nalqueues.h"

#include <cstring>

#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kResourceMask = 0x200000;
constexpr NAL_DEBUG_MASK kSetupMask = 0x8;
constexpr u32 kRingAlignment = 4096;
constexpr u32 kHeadWriteBackAlignment = 16;
constexpr u32 kLargestBuffer = 0x4000;

// Count rounded up to a multiple of 8; 0 where that does not fit.
u32 RoundUp8(u32 Count) {
  return Count > 0xFFFFFFF8 ? 0 : (Count + 7) & ~7u;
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

void PrintPhysical(const char* What, u64 Physical) {
  NalDebugPrint(kResourceMask, "%s at physical addr: 0x%08X'%08X\n", What,
                static_cast<u32>(Physical >> 32), static_cast<u32>(Physical));
}

// A ring of Count descriptors rounded up to a multiple of 8 (the count
// kept in the record, 0 where it does not round); the byte size must fit
// the allocator's.
bool AllocateRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout, u32 Count,
                  const char* Direction, void** Ring, u64* Physical, u32* DescriptorCount) {
  const u32 n = RoundUp8(Count);
  *DescriptorCount = n;
  if (n == 0) {
    NalDebugPrint(kResourceMask, "%s descriptor count is zero - skipping allocation.\n", Direction);
    return false;
  }
  const u64 bytes = u64{n} * Layout.DescriptorSize;
  if (bytes > 0xFFFFFFFF) return false;
  *Ring = NalAllocateDeviceDmaMemory(Handle, static_cast<u32>(bytes), kRingAlignment, Physical,
                                     __FILE__, __LINE__);
  if (*Ring == nullptr) return false;
  NalDebugPrint(kResourceMask, "%s descriptor ring at physical addr: 0x%08X'%08X\n", Direction,
                static_cast<u32>(*Physical >> 32), static_cast<u32>(*Physical));
  return true;
}

template <typename T>
void FreeDma(NAL_ADAPTER_HANDLE Handle, T*& Address, u64* Physical) {
  if (Address != nullptr) NalFreeDeviceDmaMemory(Handle, Address, __FILE__, __LINE__);
  Address = nullptr;
  if (Physical != nullptr) *Physical = 0;
}

}  // namespace

u32 _NalRingBufferSize() {
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  return largest < kLargestBuffer ? largest : kLargestBuffer;
}

BOOLEAN _NalIsDefaultRingCount(u32 Count) {
  return Count == 0 || Count == 0xFFFFFFFF ? TRUE : FALSE;
}

u32 _NalTxRingCount(u32 Count, u32 Queue) {
  if (!_NalIsDefaultRingCount(Count)) return Count;
  return Queue == 0 ? NAL_RING_TX_QUEUE0_DEFAULT : NAL_RING_TX_OTHER_DEFAULT;
}

u32 _NalRxRingCount(const NAL_RING_LAYOUT& Layout, u32 Count, u32 Queue) {
  if (!_NalIsDefaultRingCount(Count)) return Count;
  return Queue == 0 ? NAL_RING_RX_QUEUE0_DEFAULT : Layout.RxOtherDefault;
}

NAL_STATUS _NalAllocateRingTransmitPool(NAL_ADAPTER_STRUCTURE* Adapter, u32 Count, u32 Queues) {
  if (Adapter->TransmitBufferPool.Count != 0) return NAL_SUCCESS;
  if (_NalIsDefaultRingCount(Count)) {
    Count = Queues > NAL_RING_TX_POOL_DEFAULT ? Queues : NAL_RING_TX_POOL_DEFAULT;
  }
  const NAL_STATUS status = _NalAllocateTransmitBuffers(Adapter, Count, _NalRingBufferSize(), 0);
  return status == NAL_RESOURCE_LESS_THAN_REQUESTED ? NAL_SUCCESS : status;
}

// ---- Transmit ----

NAL_STATUS _NalAllocateTxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                              const NAL_TX_RING_FIELDS& Tx, u32 Count, BOOLEAN HeadWriteBack) {
  if (_NalIsDefaultRingCount(Count)) Count = NAL_RING_TX_SINGLE_DEFAULT;
  bool failed = false;
  if (*Tx.RingVirtualAddress == nullptr) {
    NalDebugPrint(kResourceMask, "AllocateTransmitResources: AllocationAmount is %d", Count);
    failed = !AllocateRing(Handle, Layout, Count, "TX", Tx.RingVirtualAddress,
                           Tx.RingPhysicalAddress, Tx.DescriptorCount);
    if (!failed) {
      *Tx.BufferIndexTable =
          static_cast<u32*>(AllocatePlain(u64{*Tx.DescriptorCount} * sizeof(u32)));
      failed = *Tx.BufferIndexTable == nullptr;
      if (!failed) _NalClearTxRingBufferTable(Tx);
    }
  }
  if (!failed && HeadWriteBack && *Tx.HeadWriteBackVirtualAddress == nullptr) {
    *Tx.HeadWriteBackVirtualAddress = static_cast<u32*>(
        NalAllocateDeviceDmaMemory(Handle, sizeof(u32), kHeadWriteBackAlignment,
                                   Tx.HeadWriteBackPhysicalAddress, __FILE__, __LINE__));
    failed = *Tx.HeadWriteBackVirtualAddress == nullptr;
    if (!failed) PrintPhysical("TX head writeback", *Tx.HeadWriteBackPhysicalAddress);
  }
  if (failed) {
    _NalFreeTxRing(Handle, Tx);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

void _NalFreeTxRing(NAL_ADAPTER_HANDLE Handle, const NAL_TX_RING_FIELDS& Tx) {
  if (*Tx.RingVirtualAddress != nullptr) {
    NalDebugPrint(kResourceMask, "Freeing TX descriptors.\n");
    FreeDma(Handle, *Tx.RingVirtualAddress, Tx.RingPhysicalAddress);
  }
  if (*Tx.HeadWriteBackVirtualAddress != nullptr) {
    NalDebugPrint(kResourceMask, "Freeing TX Head write-back memory.\n");
    FreeDma(Handle, *Tx.HeadWriteBackVirtualAddress, Tx.HeadWriteBackPhysicalAddress);
  }
  FreePlain(*Tx.BufferIndexTable);
}

void _NalClearTxRingBufferTable(const NAL_TX_RING_FIELDS& Tx) {
  u32* table = *Tx.BufferIndexTable;
  if (table == nullptr) return;
  for (u32 i = 0; i < *Tx.DescriptorCount; i++) table[i] = NAL_RING_BUFFER_NONE;
}

// ---- Receive ----

NAL_STATUS _NalAllocateRxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                              const NAL_RX_RING_FIELDS& Rx, u32 Count) {
  return _NalAllocateRxRingSized(Handle, Layout, Rx, Count, _NalRingBufferSize());
}

NAL_STATUS _NalAllocateRxRingSized(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                                   const NAL_RX_RING_FIELDS& Rx, u32 Count, u32 BufferSize) {
  bool failed = false;
  if (*Rx.RingVirtualAddress == nullptr) {
    failed = !AllocateRing(Handle, Layout, Count, "RX", Rx.RingVirtualAddress,
                           Rx.RingPhysicalAddress, Rx.DescriptorCount);
    if (!failed) {
      *Rx.Shadow = AllocatePlain(u64{*Rx.DescriptorCount} * Layout.DescriptorSize);
      failed = *Rx.Shadow == nullptr;
    }
  }
  if (!failed && *Rx.BufferVirtualAddresses == nullptr && *Rx.BufferPhysicalAddresses == nullptr) {
    const u32 n = *Rx.DescriptorCount;
    *Rx.BufferPhysicalAddresses = static_cast<u64*>(AllocatePlain(u64{n} * sizeof(u64)));
    *Rx.BufferVirtualAddresses = static_cast<void**>(AllocatePlain(u64{n} * sizeof(void*)));
    failed = *Rx.BufferPhysicalAddresses == nullptr || *Rx.BufferVirtualAddresses == nullptr;
    if (failed) {
      NalDebugPrint(kResourceMask, "RX buffers count is zero - skipping allocation.\n");
    } else {
      *Rx.BufferCount = n;
      const u32 size = BufferSize;
      for (u32 i = 0; i < n; i++) {
        void* buffer =
            NalAllocateDeviceDmaMemory(Handle, size, Layout.RxBufferAlignment,
                                       &(*Rx.BufferPhysicalAddresses)[i], __FILE__, __LINE__);
        (*Rx.BufferVirtualAddresses)[i] = buffer;
        if (buffer == nullptr) {
          NalDebugPrint(kResourceMask, "AllocateReceiveResources: Rx Buffer Alloc Failed\n");
          failed = true;
          break;
        }
        NalKernelMemset(buffer, 0, size);
      }
    }
  }
  if (failed) {
    _NalFreeRxRing(Handle, Rx);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  return NAL_SUCCESS;
}

void _NalFreeRxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RX_RING_FIELDS& Rx) {
  if (*Rx.RingVirtualAddress != nullptr) {
    NalDebugPrint(kResourceMask, "Freeing RX descriptors.\n");
    FreeDma(Handle, *Rx.RingVirtualAddress, Rx.RingPhysicalAddress);
  }
  void** virtuals = *Rx.BufferVirtualAddresses;
  u64* physicals = *Rx.BufferPhysicalAddresses;
  if (virtuals != nullptr || physicals != nullptr) {
    NalDebugPrint(kResourceMask, "Freeing RX buffers.\n");
    for (u32 i = 0; i < *Rx.BufferCount; i++) {
      if (virtuals != nullptr)
        FreeDma(Handle, virtuals[i], physicals != nullptr ? &physicals[i] : nullptr);
      if (physicals != nullptr) physicals[i] = 0;
    }
  }
  FreePlain(*Rx.BufferPhysicalAddresses);
  FreePlain(*Rx.BufferVirtualAddresses);
  FreePlain(*Rx.Shadow);
  *Rx.BufferCount = 0;
}

// ---- Ring registers ----

void _NalProgramRingBase(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                         const NAL_RING_REGISTERS& Registers, u64 Physical, u32 DescriptorCount) {
  Layout.Write(Handle, Registers.BaseLow, static_cast<u32>(Physical));
  Layout.Write(Handle, Registers.BaseHigh, static_cast<u32>(Physical >> 32));
  Layout.Write(Handle, Registers.Length, DescriptorCount * Layout.DescriptorSize);
}

BOOLEAN _NalProgramTxRing(NAL_ADAPTER_HANDLE Handle, const NAL_RING_LAYOUT& Layout,
                          const NAL_RING_REGISTERS& Registers, const NAL_TX_RING_FIELDS& Tx,
                          BOOLEAN HeadWriteBack) {
  _NalProgramRingBase(Handle, Layout, Registers, *Tx.RingPhysicalAddress, *Tx.DescriptorCount);
  Layout.Write(Handle, Registers.Head, 0);
  Layout.Write(Handle, Registers.Tail, 0);
  if (!HeadWriteBack || *Tx.HeadWriteBackVirtualAddress == nullptr) return FALSE;
  NalDebugPrint(kSetupMask, "Turning on head write-back feature.\n");
  const u32 low = static_cast<u32>(*Tx.HeadWriteBackPhysicalAddress) | 1;
  const u32 high = static_cast<u32>(*Tx.HeadWriteBackPhysicalAddress >> 32);
  Layout.Write(Handle, Registers.HeadWriteBackLow, low);
  Layout.Write(Handle, Registers.HeadWriteBackHigh, high);
  NalDebugPrint(kSetupMask, "Wrote 0x%08X'0x%08X to the head write-back address\n", high, low);
  return TRUE;
}

NAL_STATUS _NalSetRingResourceMethod(NAL_ADAPTER_STRUCTURE* Adapter,
                                     NAL_RESOURCE_CALCULATION_METHOD Method, BOOLEAN Transmit,
                                     BOOLEAN HeadWriteBack) {
  const char* name = nullptr;
  switch (Method) {
    case NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK:
      name = "descriptor writeback";
      break;
    case NAL_RESOURCE_METHOD_HEAD_TAIL:
      name = "head/tail math";
      break;
    case NAL_RESOURCE_METHOD_DEFAULT:
      name = "default";
      break;
    case NAL_RESOURCE_METHOD_HEAD_WRITEBACK:
      if (!Transmit || !HeadWriteBack) return NAL_INVALID_PARAMETER;
      name = "head writeback";
      break;
    default:
      return NAL_INVALID_PARAMETER;
  }
  NalDebugPrint(kSetupMask, "Setting %s resource calculation method to %s\n",
                Transmit ? "transmit" : "receive", name);
  (Transmit ? Adapter->TxResourceMethod : Adapter->RxResourceMethod) = Method;
  return NAL_SUCCESS;
}
