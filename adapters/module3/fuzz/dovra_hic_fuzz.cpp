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

#include "dovra_fuzz_window.h"
#include "dovra_hic.h"
#include "dovra_models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u32 caller_words = 1u + data[0];
  const bool return_data = data[1] & 1;
  data += 2;
  size -= 2;
  dovrafuzz::LoadWindow(data, size);

  dovra_hw hw;
  dovrafuzz::Bind(hw);

  // Exactly the caller's words, so a copy past them is caught.
  std::vector<u32> buffer(caller_words, 0);
  buffer[0] = dovrafuzz::g_window.empty() ? 0 : dovrafuzz::g_window[0];
  const s32 status = dovra_host_interface_command(&hw, buffer.data(), 4 * caller_words,
                                                  DOVRA_HI_COMMAND_TIMEOUT, return_data);
  if (status != DOVRA_SUCCESS && status != DOVRA_ERR_HOST_INTERFACE_COMMAND &&
      status != DOVRA_ERR_INVALID_ARGUMENT)
    __builtin_trap();
  (void)dovra_get_hi_status(&hw, nullptr);
  (void)dovra_set_fw_drv_ver_generic(&hw, 1, 2, 3, 4, 0, nullptr);
  return 0;
}
