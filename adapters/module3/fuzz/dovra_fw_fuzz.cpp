// Feeds arbitrary firmware answers to the DovraD/E/F shadow-RAM reads, the
// device checksum that walks the sections those answers point to, and the
// firmware-run PHY's requests; and any NVM image to the image checksum.
// Every copy must stay in the caller's buffers and every walk must end with
// a value or a status.
//
// Input: two bytes of the NVM size in words (little-endian), then the
// window the firmware leaves, as little-endian words (the rest reads 0);
// the same bytes after the size are the image of the image checksum.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dovra_DovraDef_fw.h"
#include "dovra_fuzz_firmware.h"

namespace {

s32 LinkUp(struct dovra_hw*, u32* speed, bool* up, bool) {
  *speed = DOVRA_LINK_SPEED_1GB_FULL;
  *up = true;
  return DOVRA_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u16 nvm_words = static_cast<u16>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  dovrafuzz::LoadWindow(data, size);

  dovra_hw hw = dovrafuzz::Record();
  hw.mac.type = dovra_mac_DovraF;
  hw.mac.ops.check_link = LinkUp;
  hw.eeprom.type = dovra_flash;
  hw.eeprom.word_size = nvm_words;
  hw.eeprom.ops.init_params = dovra_init_eeprom_params_DovraD;

  // Exactly the words asked for, so a copy past them is caught.
  std::vector<u16> words(0x201, 0);
  (void)dovra_read_ee_hostif_buffer_DovraD(&hw, 0, 0x201, words.data());
  u16 word = 0;
  (void)dovra_read_ee_hostif_DovraD(&hw, 0, &word);
  const s32 device = dovra_calc_checksum_DovraD(&hw, nullptr, 0);
  if (device > 0xFFFF) __builtin_trap();

  // One spare word, so that an empty image is still an image (not null).
  const u32 image_words = static_cast<u32>(size / 2);
  std::vector<u16> image(image_words + 1, 0);
  for (size_t i = 0; i < image_words; i++)
    image[i] = static_cast<u16>(data[2 * i] | data[2 * i + 1] << 8);
  const s32 checksum = dovra_calc_checksum_DovraD(&hw, image.data(), image_words);
  if (checksum > 0xFFFF || (checksum < 0 && checksum != DOVRA_ERR_PARAM)) __builtin_trap();

  u32 request[DOVRA_FW_PHY_ACT_DATA_COUNT] = {1, 2, 3, 4};
  (void)dovra_fw_phy_request(&hw, DOVRA_FW_PHY_ACT_GET_LINK_INFO, request);
  (void)dovra_read_fw_phy_id(&hw);
  (void)dovra_check_fw_phy_overtemp(&hw);
  dovra_fc_autoneg_sgmii_dovraf(&hw);
  if (hw.fc.current_mode > dovra_fc_default) __builtin_trap();
  return 0;
}
