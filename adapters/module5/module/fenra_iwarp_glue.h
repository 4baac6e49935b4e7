// What the two iWARP units share: record fields that hold addresses as
// pointers or integers, and zeroed device DMA memory.
#pragma once

#include <cstdint>
#include <type_traits>

#include "nalapi.h"
#include "nalmemory.h"
#include "nalos.h"

namespace fenra_iwarp_glue {

// Stores an address into a record field of whatever pointer or integer
// type the engine gives it.
template <typename Field>
void Store(Field& Target, const void* Value) {
  if constexpr (std::is_pointer_v<Field>) {
    Target = static_cast<Field>(const_cast<void*>(Value));
  } else {
    Target = static_cast<Field>(reinterpret_cast<uintptr_t>(Value));
  }
}

// The address a record field holds, as a pointer.
template <typename Field>
void* Address(const Field& Value) {
  if constexpr (std::is_pointer_v<Field>) {
    return const_cast<void*>(static_cast<const void*>(Value));
  } else {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Value));
  }
}

inline void* DmaAllocate(NAL_ADAPTER_HANDLE Handle, u32 Size, u32 Alignment, u64* Physical) {
  void* memory = NalAllocateDeviceDmaMemory(Handle, Size, Alignment, Physical, __FILE__, __LINE__);
  if (memory != nullptr) NalKernelMemset(memory, 0, Size);
  return memory;
}

inline void DmaFree(NAL_ADAPTER_HANDLE Handle, void* Memory) {
  if (Memory != nullptr) NalFreeDeviceDmaMemory(Handle, Memory, __FILE__, __LINE__);
}

}  // namespace fenra_iwarp_glue
