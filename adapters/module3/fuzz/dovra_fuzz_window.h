// The firmware side of the Dovra fuzz targets: a bare adapter whose
// host-interface control reads done with status valid and whose window
// holds the words the input gives (the rest reads 0); writes are dropped,
// so the firmware's answer stays as given. The semaphore is always granted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dovra_hic.h"
#include "naladapter.h"

namespace dovrafuzz {

inline std::vector<u32> g_window;

inline NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (offset == DOVRA_HICR) {
    *value = DOVRA_HICR_EN | DOVRA_HICR_SV;  // done, status valid
  } else if (offset >= DOVRA_FLEX_MNG && offset < DOVRA_FLEX_MNG + 4 * 448) {
    const u32 index = (offset - DOVRA_FLEX_MNG) / 4;
    if (index < g_window.size()) *value = g_window[index];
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

inline NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = [] {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    a->Signature = _NalGetAdapterSignature(a);
    a->NalInterface.ReadMacRegister32 = ReadRegister;
    a->NalInterface.WriteMacRegister32 = WriteRegister;
    (void)_NalAddAdapterHandle(a);
    return a;
  }();
  return adapter;
}

// The window from the input's little-endian words (at most 448).
inline void LoadWindow(const uint8_t* data, size_t size) {
  g_window.assign(size / 4 < 448 ? size / 4 : 448, 0);
  for (size_t i = 0; i < g_window.size(); i++)
    g_window[i] = static_cast<u32>(data[4 * i]) | static_cast<u32>(data[4 * i + 1]) << 8 |
                  static_cast<u32>(data[4 * i + 2]) << 16 | static_cast<u32>(data[4 * i + 3]) << 24;
}

// A zeroed record on the adapter with the semaphore granted.
inline void Bind(dovra_hw& hw) {
  hw = dovra_hw{};
  hw.back = Adapter();
  hw.mac.ops.acquire_swfw_sync = Acquire;
  hw.mac.ops.release_swfw_sync = Release;
}

}  // namespace dovrafuzz
