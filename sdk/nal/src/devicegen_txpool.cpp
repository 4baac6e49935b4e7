// The adapter's pool of DMA-able transmit buffers, the count of packets that can be sent on a
// queue, and the copies of DMA descriptors into process memory and back.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kPoolMask = 0x200000;
constexpr NAL_DEBUG_MASK kDescriptorMask = 0x20;

// The free count is changed under the pool's lock and read without it.
void SetFreeCount(NAL_TRANSMIT_BUFFER_POOL& Pool, u32 Count) {
  std::atomic_ref<u32>(Pool.FreeCount).store(Count, std::memory_order_relaxed);
}

u32 FreeCountOf(NAL_TRANSMIT_BUFFER_POOL& Pool) {
  return std::atomic_ref<u32>(Pool.FreeCount).load(std::memory_order_relaxed);
}

// Gives back the DMA buffers the pool holds; the entry array stays.
void FreePoolBuffers(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  for (u32 i = 0; i < Pool.Count; i++) {
    NalFreeDeviceDmaMemory(Adapter, Pool.Entries[i].VirtualAddress, __FILE__, __LINE__);
    Pool.Entries[i] = NAL_TRANSMIT_BUFFER_ENTRY{};
  }
  Pool.Count = 0;
  SetFreeCount(Pool, 0);
}

// An entry the caller may reference or release: inside the pool and owned by Queue.
bool OwnedBy(const NAL_TRANSMIT_BUFFER_POOL& Pool, u32 Index, u32 Queue) {
  return Pool.Entries != nullptr && Index < Pool.Count && Pool.Entries[Index].Owner == Queue + 1;
}

}  // namespace

NAL_STATUS _NalAllocateTransmitBuffers(NAL_ADAPTER_STRUCTURE* Adapter, u32 Count, u32 Size,
                                       u32 Alignment) {
  if (Adapter == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  // Buffers still held would be lost when their entries are rewritten, and an array made for
  // fewer entries cannot hold the new pool.
  if (Pool.Entries != nullptr) {
    FreePoolBuffers(Adapter);
    if (Pool.Capacity < Count) {
      NalFreeMemory(Pool.Entries, __FILE__, __LINE__);
      Pool.Entries = nullptr;
      Pool.Capacity = 0;
    }
  }
  if (Pool.Entries == nullptr && Count != 0) {
    const u64 Bytes = u64{Count} * sizeof(NAL_TRANSMIT_BUFFER_ENTRY);
    if (Bytes > 0xFFFFFFFF) {
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    Pool.Entries = static_cast<NAL_TRANSMIT_BUFFER_ENTRY*>(
        NalAllocateMemory(static_cast<u32>(Bytes), __FILE__, __LINE__));
    if (Pool.Entries == nullptr) {
      return NAL_RESOURCE_ALLOCATION_FAILED;
    }
    Pool.Capacity = Count;
  }
  std::fill_n(Pool.Entries, Count, NAL_TRANSMIT_BUFFER_ENTRY{});

  u32 Made = 0;
  for (; Made < Count; Made++) {
    NAL_TRANSMIT_BUFFER_ENTRY& Entry = Pool.Entries[Made];
    Entry.VirtualAddress = NalAllocateDeviceDmaMemory(Adapter, Size, Alignment,
                                                      &Entry.PhysicalAddress, __FILE__, __LINE__);
    if (Entry.VirtualAddress == nullptr) {
      Entry.PhysicalAddress = 0;
      NalDebugPrint(kPoolMask, "_NalAllocateTransmitBuffers: Buffer allocation Failed\n");
      break;
    }
    NalKernelMemset(Entry.VirtualAddress, 0, Size);
  }
  Pool.Count = Made;
  SetFreeCount(Pool, Made);
  Pool.Next = 0;
  Pool.BufferSize = Size;
  if (Made == Count) {
    return NAL_SUCCESS;
  }
  if (Made < NAL_TRANSMIT_BUFFER_MINIMUM) {
    _NalFreeTransmitBuffers(Adapter);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  NalDebugPrint(kPoolMask,
                "_NalAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated "
                "%d buffers\n",
                static_cast<int>(Made));
  return NAL_RESOURCE_LESS_THAN_REQUESTED;
}

NAL_STATUS _NalFreeTransmitBuffers(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  NalDebugPrint(kPoolMask, "_NalFreeTransmitBuffers Freeing TX buffers.\n");
  if (Pool.Entries != nullptr) {
    FreePoolBuffers(Adapter);
    NalFreeMemory(Pool.Entries, __FILE__, __LINE__);
  }
  NalFreeMemory(Pool.FamilyRecord, __FILE__, __LINE__);
  Pool.FamilyRecord = nullptr;
  Pool.Entries = nullptr;
  Pool.Capacity = 0;
  Pool.Count = 0;
  SetFreeCount(Pool, 0);
  Pool.Next = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalResetTransmitBuffers(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  if (Pool.Entries == nullptr) {
    return NAL_ADAPTER_START_REQUIRED;
  }
  for (u32 i = 0; i < Pool.Count; i++) {
    Pool.Entries[i].ReferenceCount = 0;
    Pool.Entries[i].Owner = 0;
  }
  SetFreeCount(Pool, Pool.Count);
  Pool.Next = 0;
  return NAL_SUCCESS;
}

u32 _NalAcquireTransmitBuffer(NAL_ADAPTER_STRUCTURE* Adapter, u32 Queue) {
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  u32 Taken = NAL_TRANSMIT_BUFFER_NONE;
  NalAcquireSpinLock(&Pool.Lock);
  if (Pool.Entries != nullptr && Pool.Count != 0) {
    const u32 Start = Pool.Next < Pool.Count ? Pool.Next : 0;
    for (u32 Step = 0; Step < Pool.Count; Step++) {
      const u32 Index = Start + Step < Pool.Count ? Start + Step : Start + Step - Pool.Count;
      NAL_TRANSMIT_BUFFER_ENTRY& Entry = Pool.Entries[Index];
      if (Entry.ReferenceCount == 0) {
        Entry.Owner = Queue + 1;
        Entry.ReferenceCount = 1;
        SetFreeCount(Pool, FreeCountOf(Pool) - 1);
        // The next search starts one further than this one did, not after the entry taken.
        Pool.Next = Start + 1 < Pool.Count ? Start + 1 : 0;
        Taken = Index;
        break;
      }
    }
  }
  NalReleaseSpinLock(&Pool.Lock);
  return Taken;
}

NAL_STATUS _NalReferenceTransmitBuffer(NAL_ADAPTER_STRUCTURE* Adapter, u32 Index, u32 Queue) {
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  NalAcquireSpinLock(&Pool.Lock);
  if (OwnedBy(Pool, Index, Queue)) {
    Pool.Entries[Index].ReferenceCount++;
    Status = NAL_SUCCESS;
  }
  NalReleaseSpinLock(&Pool.Lock);
  return Status;
}

NAL_STATUS _NalReleaseTransmitBuffer(NAL_ADAPTER_STRUCTURE* Adapter, u32* Index, u32 Queue) {
  if (Index == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  NalAcquireSpinLock(&Pool.Lock);
  if (OwnedBy(Pool, *Index, Queue) && Pool.Entries[*Index].ReferenceCount != 0) {
    NAL_TRANSMIT_BUFFER_ENTRY& Entry = Pool.Entries[*Index];
    if (--Entry.ReferenceCount == 0) {
      Entry.Owner = 0;
      SetFreeCount(Pool, FreeCountOf(Pool) + 1);
    }
    *Index = NAL_TRANSMIT_BUFFER_NONE;
    Status = NAL_SUCCESS;
  }
  NalReleaseSpinLock(&Pool.Lock);
  return Status;
}

u32 _NalGetFreeTransmitBufferCount(NAL_ADAPTER_STRUCTURE* Adapter) {
  u32 Free = 0;
  const NAL_TRANSMIT_BUFFER_POOL& Pool = Adapter->TransmitBufferPool;
  for (u32 i = 0; Pool.Entries != nullptr && i < Pool.Count; i++) {
    Free += Pool.Entries[i].ReferenceCount == 0 ? 1 : 0;
  }
  return Free;
}

u32 _NalReleaseTransmitBuffersBehindHead(NAL_ADAPTER_STRUCTURE* Adapter, u32* BufferIndexTable,
                                         u32 Head, u32 Tail, u32 Count, u32 Queue) {
  constexpr NAL_DEBUG_MASK kPathMask = 0x20;
  u32 Free = 0;
  if (Head > Tail) {
    Free = Head - Tail - 1;
    NalDebugPrint(kPathMask, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                  Tail, Head, Count, Free);
  } else {
    Free = Count - (Tail - Head) - 1;
    NalDebugPrint(kPathMask,
                  "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n", Tail,
                  Head, Count, Free);
  }
  u32 i = Head == 0 ? Count - 1 : Head - 1;
  for (u32 k = 0; k < Free && BufferIndexTable != nullptr &&
                  BufferIndexTable[i] != NAL_TRANSMIT_BUFFER_NONE;
       k++) {
    _NalReleaseTransmitBuffer(Adapter, &BufferIndexTable[i], Queue);
    i = i == 0 ? Count - 1 : i - 1;
  }
  return Free;
}

NAL_STATUS _NalGenericGetTransmitResourceCountOnQueue(NAL_ADAPTER_HANDLE Handle, u32 Queue,
                                                      u32* Count) {
  if (Count == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  u32 FreeDescriptors = 0;
  const NAL_STATUS Status = NalGetTransmitDescriptorCountOnQueue(Handle, Queue, &FreeDescriptors);
  if (Status == NAL_SUCCESS) {
    // The smaller of the free descriptors and the free buffers.
    const u32 FreeBuffers = FreeCountOf(_NalHandleToStructurePtr(Handle)->TransmitBufferPool);
    *Count = FreeBuffers < FreeDescriptors ? FreeBuffers : FreeDescriptors;
  }
  return Status;
}

// ---- Descriptor copies ----

void* _NalFetchDescriptor(void* Descriptor, void* Local, u32 Type, BOOLEAN Direct) {
  if (Direct && NalIsDmaMemoryDirectlyAccessible()) {
    return Descriptor;
  }
  NalKernelToUserMemcpy(Local, Descriptor, NalDescriptorSize(Type));
  return Local;
}

void _NalWriteBackDescriptor(void* Descriptor, const void* Local, u32 Type, BOOLEAN Direct) {
  if (Direct && NalIsDmaMemoryDirectlyAccessible()) {
    return;
  }
  NalUserToKernelMemcpy(Descriptor, Local, NalDescriptorSize(Type));
}

void* _NalGetDescriptorAddress(void* Local, u32 /*Type*/) {
  return Local;
}

void _NalPrintDescriptor(const void* Descriptor, u32 Type) {
  u32 Words[8] = {};
  std::memcpy(Words, Descriptor, NalDescriptorSize(Type));
  if (NalDescriptorSize(Type) == 32) {
    NalDebugPrint(kDescriptorMask, " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n", Words[0],
                  Words[1]);
    NalDebugPrint(kDescriptorMask, " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n", Words[2],
                  Words[3]);
    NalDebugPrint(kDescriptorMask, " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n",
                  Words[4], Words[5]);
    NalDebugPrint(kDescriptorMask, " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n",
                  Words[6], Words[7]);
  } else {
    NalDebugPrint(kDescriptorMask, " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n", Words[0],
                  Words[1]);
    NalDebugPrint(kDescriptorMask, " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n",
                  Words[2], Words[3]);
  }
}
