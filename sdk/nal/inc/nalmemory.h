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

template <typename T>
void _NalFreeAndClear(T*& Memory) {
  if (Memory != nullptr) NalFreeMemory(Memory, __FILE__, __LINE__);
  Memory = nullptr;
}
