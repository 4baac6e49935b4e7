// What the virtual-function tests of every family do alike: a function
// adapter started with both units on, and the frames sent between
// functions (a locally administered source, ether type 0x88B5, payload
// byte i = seed + i).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "nalapi.h"
#include "nalcodes.h"

namespace naltest {

// Handle started, transmit and receive units on; Handle back (a null
// handle, a function that did not open, stays null).
inline NAL_ADAPTER_HANDLE StartWithUnits(NAL_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr) return nullptr;
  EXPECT_EQ(NalStartAdapter(Handle), NAL_SUCCESS);
  EXPECT_EQ(NalSetTransmitUnit(Handle, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalSetReceiveUnit(Handle, TRUE), NAL_SUCCESS);
  return Handle;
}

// A Size-byte frame to Dst from 02:7E:57:00:00:SourceLast.
inline std::vector<u8> FunctionFrame(const u8* Dst, u8 SourceLast, u8 Seed, size_t Size) {
  std::vector<u8> f(Size);
  std::memcpy(f.data(), Dst, 6);
  const u8 src[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, SourceLast};
  std::memcpy(f.data() + 6, src, 6);
  f[12] = 0x88;
  f[13] = 0xB5;
  for (size_t i = 14; i < Size; i++) f[i] = static_cast<u8>(Seed + i);
  return f;
}

}  // namespace naltest
