// Typed allocations of the adapter library's memory, as the modules keep
// their per-adapter records: zeroed arrays, and frees that clear the
// pointer so a later release finds nothing to free twice.
#pragma once

#include <cstring>

#include "nalos.h"

// Count zeroed records of T; NULL for a count of 0 or when memory is short.
template <typename T>
T* _NalAllocateZeroed(u32 Count) {
  if (Count == 0) return nullptr;
  void* memory = NalAllocateMemory(static_cast<u32>(sizeof(T) * Count), __FILE__, __LINE__);
  if (memory != nullptr) std::memset(memory, 0, sizeof(T) * Count);
  return static_cast<T*>(memory);
}

// The hardware code's copies and fills that know which side is device-DMA
// memory. Directions: 0 plain to plain, 1 plain to DMA, 2 DMA to DMA, 3 DMA
// to plain; kinds: 0 plain, 1 DMA. The destination, or null (nothing done)
// for a null pointer or another direction or kind.
inline void* _NalCopyByDirection(void* Destination, const void* Source, u32 Size, u32 Direction) {
  if (Destination == nullptr || Source == nullptr) return nullptr;
  switch (Direction) {
    case 0:
      return NalMemoryCopy(Destination, Source, Size);
    case 1:
      return NalUserToKernelMemcpy(Destination, Source, Size);
    case 2:
      return NalKernelToKernelMemcpy(Destination, Source, Size);
    case 3:
      return NalKernelToUserMemcpy(Destination, Source, Size);
    default:
      return nullptr;
  }
}

inline void* _NalFillByKind(void* Destination, int Value, u32 Size, u32 Kind) {
  if (Destination == nullptr) return nullptr;
  switch (Kind) {
    case 0:
      return std::memset(Destination, Value, Size);
    case 1:
      return NalKernelMemset(Destination, Value, Size);
    default:
      return nullptr;
  }
}

template <typename T>
void _NalFreeAndClear(T*& Memory) {
  if (Memory != nullptr) NalFreeMemory(Memory, __FILE__, __LINE__);
  Memory = nullptr;
}
