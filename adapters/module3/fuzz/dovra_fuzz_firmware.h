// The stand-in adapter of the firmware fuzz targets: the host interface is
// enabled and always done with status valid, its window holds the input's
// words (the rest reads 0), writes change nothing (the firmware's reply
// stays as the input gives it), and the semaphore is always granted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_hic.h"
#include "naladapter.h"

namespace dovrafuzz {

inline std::vector<u32> g_window;
// Registers outside the host interface read this (0 by default).
inline u32 (*g_other_register)(u32 offset) = nullptr;

inline NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (offset == DOVRA_HICR) {
    *value = DOVRA_HICR_EN | DOVRA_HICR_SV;
  } else if (offset >= DOVRA_FLEX_MNG && offset < DOVRA_FLEX_MNG + 4 * 448) {
    const u32 index = (offset - DOVRA_FLEX_MNG) / 4;
    if (index < g_window.size()) *value = g_window[index];
  } else if (g_other_register != nullptr) {
    *value = g_other_register(offset);
  }
  return NAL_SUCCESS;
}

inline NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;
}

inline s32 Acquire(struct dovra_hw*, u32) {
  return DOVRA_SUCCESS;
}
inline void Release(struct dovra_hw*, u32) {}

// The window from the input's bytes, as little-endian words.
inline void LoadWindow(const uint8_t* data, size_t size) {
  g_window.assign(size / 4 < 448 ? size / 4 : 448, 0);
  for (size_t i = 0; i < g_window.size(); i++)
    g_window[i] = static_cast<u32>(data[4 * i]) | static_cast<u32>(data[4 * i + 1]) << 8 |
                  static_cast<u32>(data[4 * i + 2]) << 16 | static_cast<u32>(data[4 * i + 3]) << 24;
}

// A record bound to the stand-in adapter with the semaphore slots filled.
inline dovra_hw Record() {
  static NAL_ADAPTER_STRUCTURE* adapter = DovraFuzzAdapter(ReadRegister, WriteRegister);
  dovra_hw hw{};
  hw.back = adapter;
  hw.mac.ops.acquire_swfw_sync = Acquire;
  hw.mac.ops.release_swfw_sync = Release;
  return hw;
}

}  // namespace dovrafuzz
