// Feeds arbitrary firmware replies to the host-interface command: the reply
// copy must stay inside the caller's buffer whatever lengths the reply
// claims, and the driver-information command must end with a status.
//
// Input: one byte for the caller's buffer (1 to 256 words), one byte of
// settings (bit 0: the command asks for the reply), then the window the
// firmware leaves, as little-endian words (the rest reads 0).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dovra_fuzz_adapter.h"
#include "dovra_hic.h"
#include "dovra_models.h"
#include "naladapter.h"

namespace {

std::vector<u32> g_window;

NAL_STATUS ReadRegister(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  *value = 0;
  if (offset == DOVRA_HICR) {
    *value = DOVRA_HICR_EN | DOVRA_HICR_SV;  // done, status valid
  } else if (offset >= DOVRA_FLEX_MNG && offset < DOVRA_FLEX_MNG + 4 * 448) {
    const u32 index = (offset - DOVRA_FLEX_MNG) / 4;
    if (index < g_window.size()) *value = g_window[index];
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteRegister(NAL_ADAPTER_HANDLE, u32, u32) {
  return NAL_SUCCESS;  // the firmware's reply stays as the input gives it
}

s32 Acquire(struct dovra_hw*, u32) {
  return DOVRA_SUCCESS;
}
void Release(struct dovra_hw*, u32) {}

NAL_ADAPTER_STRUCTURE* Adapter() {
  static NAL_ADAPTER_STRUCTURE* adapter = DovraFuzzAdapter(ReadRegister, WriteRegister);
  return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u32 caller_words = 1u + data[0];
  const bool return_data = data[1] & 1;
  data += 2;
  size -= 2;
  g_window.assign(size / 4 < 448 ? size / 4 : 448, 0);
  for (size_t i = 0; i < g_window.size(); i++)
    g_window[i] = static_cast<u32>(data[4 * i]) | static_cast<u32>(data[4 * i + 1]) << 8 |
                  static_cast<u32>(data[4 * i + 2]) << 16 | static_cast<u32>(data[4 * i + 3]) << 24;

  dovra_hw hw{};
  hw.back = Adapter();
  hw.mac.ops.acquire_swfw_sync = Acquire;
  hw.mac.ops.release_swfw_sync = Release;

  // Exactly the caller's words, so a copy past them is caught.
  std::vector<u32> buffer(caller_words, 0);
  buffer[0] = g_window.empty() ? 0 : g_window[0];
  const s32 status = dovra_host_interface_command(&hw, buffer.data(), 4 * caller_words,
                                                  DOVRA_HI_COMMAND_TIMEOUT, return_data);
  if (status != DOVRA_SUCCESS && status != DOVRA_ERR_HOST_INTERFACE_COMMAND &&
      status != DOVRA_ERR_INVALID_ARGUMENT)
    __builtin_trap();
  (void)dovra_get_hi_status(&hw, nullptr);
  (void)dovra_set_fw_drv_ver_generic(&hw, 1, 2, 3, 4, 0, nullptr);
  return 0;
}
