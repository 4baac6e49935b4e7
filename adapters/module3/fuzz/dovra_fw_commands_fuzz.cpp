// Feeds arbitrary firmware replies to the firmware commands of DovraD to
// DovraF: the PHY token, the internal-PHY request (side-band read and write
// through the firmware), driver information and receive disable. Each must
// end with one of its statuses, and a read must leave the caller's value
// alone unless it succeeded.
//
// Input: the window the firmware leaves, as little-endian words (the rest
// reads 0).
#include <cstddef>
#include <cstdint>

#include "dovra_fuzz_firmware.h"
#include "dovra_hic.h"
#include "dovra_models.h"

namespace {

u32 OtherRegister(u32 offset) {
  return offset == DOVRA_RXCTRL ? DOVRA_RXCTRL_RXEN : 0;  // receive on
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool HostStatus(s32 status) {
  return status == DOVRA_SUCCESS || status == DOVRA_ERR_HOST_INTERFACE_COMMAND ||
         status == DOVRA_ERR_INVALID_ARGUMENT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dovrafuzz::g_other_register = OtherRegister;
  dovrafuzz::LoadWindow(data, size);
  dovra_hw hw = dovrafuzz::Record();
  hw.mac.type = dovra_mac_DovraF;

  const s32 token = dovra_get_phy_token(&hw);
  Check(HostStatus(token) || token == DOVRA_ERR_TOKEN_RETRY || token == DOVRA_ERR_FW_RESP_INVALID);
  const s32 put = dovra_put_phy_token(&hw);
  Check(HostStatus(put) || put == DOVRA_ERR_FW_RESP_INVALID);

  u32 value = 0x5A5A5A5A;
  const s32 read = dovra_read_fw_sb_reg_dovraf(&hw, 0x420C, 0, &value);
  Check(HostStatus(read));
  if (read != DOVRA_SUCCESS) Check(value == 0x5A5A5A5A);
  Check(HostStatus(dovra_write_fw_sb_reg_dovraf(&hw, 0x420C, 0, 1)));

  Check(HostStatus(dovra_set_fw_drv_ver_dovrad(&hw, 1, 2, 3, 4, 5, "x.y.z")));
  dovra_disable_rx_dovrad(&hw);
  return 0;
}
