// Thin register helpers over an adapter handle that the family code shares:
// a read as a value, a write, bits set or cleared or both, and a 32-bit
// counter register kept as a 64-bit count. The ones in nalreg go through
// the public operations (handle check, debug line); the ones in
// nalreg::slot straight to the adapter's register routines, for code whose
// handle is known good (no check, no debug line; an empty slot reads 0).
#pragma once

#include "nalapi.h"
#include "nalapi_gen.h"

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

}  // namespace slot

}  // namespace nalreg
