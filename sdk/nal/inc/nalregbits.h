// Thin register helpers over an adapter handle that the family code shares:
// a read as a value, a write, bits set or cleared or both, and a 32-bit
// counter register kept as a 64-bit count. The ones in nalreg go through
// the public operations (handle check, debug line); the ones in
// nalreg::slot straight to the adapter's register routines, for code whose
// handle is known good (no check; no debug line but in the Traced pair the
// hardware code uses; an empty slot reads 0).
#pragma once

#include "nalapi.h"
#include "nalapi_gen.h"
#include "naldebug.h"

namespace nalreg {

inline u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return NalReadMacRegister32Value(Handle, Offset);
}

inline void Write(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalWriteMacRegister32(Handle, Offset, Value);
}

inline void SetBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bits) {
  Write(Handle, Offset, Read(Handle, Offset) | Bits);
}

inline void ClearBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bits) {
  Write(Handle, Offset, Read(Handle, Offset) & ~Bits);
}

// Clear's bits cleared, then Set's set, in one read and one write.
inline void ChangeBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Clear, u32 Set) {
  Write(Handle, Offset, (Read(Handle, Offset) & ~Clear) | Set);
}

// The counter register at Offset added to Counter (Wraps counts its wraps).
inline u64 Accumulate(NAL_ADAPTER_HANDLE Handle, u32 Offset, u64& Counter, u32& Wraps) {
  return _NalAccumulateCounter32(Read(Handle, Offset), Counter, Wraps);
}

namespace slot {

inline u32 Read(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u32 value = 0;
  const auto read = _NalHandleToStructurePtr(Handle)->NalInterface.ReadMacRegister32;
  if (read != nullptr) read(Handle, Offset, &value);
  return value;
}

inline void Write(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  const auto write = _NalHandleToStructurePtr(Handle)->NalInterface.WriteMacRegister32;
  if (write != nullptr) write(Handle, Offset, Value);
}

inline void ChangeBits(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Clear, u32 Set) {
  Write(Handle, Offset, (Read(Handle, Offset) & ~Clear) | Set);
}

// The hardware code's register access: the slot routine without the handle
// check, with the debug line of a completed access; a handle that names no
// adapter, an empty slot or a failed read reads 0.
inline u32 TracedRead(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return 0;
  const auto read = adapter->NalInterface.ReadMacRegister32;
  u32 value = 0;
  if (read == nullptr || read(Handle, Offset, &value) != NAL_SUCCESS) return 0;
  NAL_DEBUG_MAC_READ32(Offset, value);
  return value;
}

inline void TracedWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return;
  const auto write = adapter->NalInterface.WriteMacRegister32;
  if (write != nullptr && write(Handle, Offset, Value) == NAL_SUCCESS) {
    NAL_DEBUG_MAC_WRITE32(Offset, Value);
  }
}

}  // namespace slot

}  // namespace nalreg
