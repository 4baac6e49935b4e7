// Feeds arbitrary module identification pages and NVM images to the module
// identification, its physical layer, the init-sequence lookup and the NVM
// checksum: each must end with a status and stay inside what it was given.
//
// Input: one byte of settings, then the module's 256-byte page (a short
// input ends the page: reads past it fail as an absent module does), then
// the NVM as little-endian words (reads past them fail).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dovra_common.h"
#include "dovra_phy.h"

namespace {

struct Input {
  const uint8_t* page;
  size_t page_size;
  const uint8_t* nvm;
  size_t nvm_words;
  u32 media;
  u16 caps;
};

Input g_input;

s32 ReadModule(struct dovra_hw*, u8 offset, u8* value) {
  if (offset >= g_input.page_size) return DOVRA_ERR_I2C;
  *value = g_input.page[offset];
  return DOVRA_SUCCESS;
}

s32 ReadNvm(struct dovra_hw*, u16 offset, u16* value) {
  if (offset >= g_input.nvm_words) return DOVRA_ERR_EEPROM;
  *value = static_cast<u16>(g_input.nvm[2 * offset] | g_input.nvm[2 * offset + 1] << 8);
  return DOVRA_SUCCESS;
}

u32 MediaType(struct dovra_hw*) {
  return g_input.media;
}
void SetLanId(struct dovra_hw*) {}
s32 DeviceCaps(struct dovra_hw*, u16* caps) {
  *caps = g_input.caps;
  return DOVRA_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u8 settings = data[0];
  data++;
  size--;
  g_input.page = data;
  g_input.page_size = size < 256 ? size : 256;
  g_input.nvm = data + g_input.page_size;
  g_input.nvm_words = (size - g_input.page_size) / 2;
  g_input.media = settings & 1 ? dovra_media_type_fiber_qsfp : dovra_media_type_fiber;
  g_input.caps = settings & 2 ? DOVRA_DEVICE_CAPS_ALLOW_ANY_SFP : 0;

  dovra_hw hw{};
  hw.mac.type = settings & 4 ? dovra_mac_DovraA : dovra_mac_DovraD;
  hw.bus.lan_id = (settings >> 3) & 1;
  hw.allow_unsupported_sfp = (settings & 0x10) != 0;
  if (settings & 0x20) hw.phy.type = dovra_phy_nl;
  hw.mac.ops.get_media_type = MediaType;
  hw.mac.ops.set_lan_id = SetLanId;
  hw.mac.ops.get_device_caps = DeviceCaps;
  hw.phy.ops.read_i2c_eeprom = ReadModule;
  hw.phy.ops.identify_sfp = dovra_identify_module_generic;
  hw.eeprom.ops.read = ReadNvm;
  hw.eeprom.word_size = static_cast<u16>(g_input.nvm_words > 0xFFFF ? 0xFFFF : g_input.nvm_words);

  (void)dovra_get_supported_phy_sfp_layer_generic(&hw);
  const u32 sfp_type = hw.phy.sfp_type;
  if (sfp_type > dovra_sfp_type_er_core1 && sfp_type != dovra_sfp_type_not_present &&
      sfp_type != dovra_sfp_type_unknown) {
    __builtin_trap();  // a module kind no table knows
  }

  u16 list_offset = 0, data_offset = 0;
  if (dovra_get_sfp_init_sequence_offsets(&hw, &list_offset, &data_offset) == DOVRA_SUCCESS) {
    // The answer points into the image and at a real block.
    if (list_offset >= g_input.nvm_words || data_offset == 0 || data_offset == 0xFFFF)
      __builtin_trap();
  }
  (void)dovra_calc_eeprom_checksum_generic(&hw);
  return 0;
}
