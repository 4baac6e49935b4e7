// Thin register helpers over an adapter handle that the family code shares:
// a read as a value, a write, bits set or cleared, and a 32-bit counter
// register kept as a 64-bit count.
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

// The counter register at Offset added to Counter (Wraps counts its wraps).
inline u64 Accumulate(NAL_ADAPTER_HANDLE Handle, u32 Offset, u64& Counter, u32& Wraps) {
  return _NalAccumulateCounter32(Read(Handle, Offset), Counter, Wraps);
}

}  // namespace nalreg
