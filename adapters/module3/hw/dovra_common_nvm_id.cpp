// The identity words of the NVM: device capabilities, the alternative WWN
// prefixes, the FCoE boot status and the version record (NVM, ETrack,
// option ROM and PHY firmware versions).
#include "dovra_common.h"
#include "dovra_nvm_id.h"

namespace {

constexpr u16 kAltSanMacBlockPtr = 0x27;
constexpr u16 kAltSanMacCapsAltWwn = 0x0001;
constexpr u16 kAltSanMacWwnnOffset = 0x7;
constexpr u16 kAltSanMacWwpnOffset = 0x8;
constexpr u16 kFcoeCapsWord = 0x33;
constexpr u16 kFcoeCapsOffloads = 0x0020;
constexpr u16 kIscsiFcoeBlockPtr = 0x17;  // also the option ROM block
constexpr u16 kFcoeFlagsEnabled = 0x0001;
constexpr u16 kNvmVersionDovraA = 0x2A;
constexpr u16 kNvmVersion1 = 0x18;
constexpr u16 kNvmVersion2 = 0x19;
constexpr u16 kNvmVersion3 = 0x29;
constexpr u16 kNvmWord = 0x2A;
constexpr u16 kEtkIdLow = 0x2D;
constexpr u16 kEtkIdHigh = 0x2E;
constexpr u16 kEtkIdHighFirst = 0x8000;
constexpr u16 kOromLow = 0x83;
constexpr u16 kOromHigh = 0x84;

bool Absent(u16 pointer) {
  return pointer == 0 || pointer == 0xFFFF;
}

// A word through the API read; one that cannot be read is 0xFFFF.
u16 WordOr0xFFFF(struct dovra_hw* hw, u16 offset) {
  u16 word = 0;
  return dovra_read_eeprom(hw, offset, &word) == DOVRA_SUCCESS ? word : 0xFFFF;
}

}  // namespace

s32 dovra_get_device_caps_generic(struct dovra_hw* hw, u16* device_caps) {
  NAL_DEBUGFUNC();
  (void)hw->eeprom.ops.read(hw, DOVRA_DEVICE_CAPS, device_caps);
  return DOVRA_SUCCESS;
}

s32 dovra_get_wwn_prefix_generic(struct dovra_hw* hw, u16* wwnn_prefix, u16* wwpn_prefix) {
  NAL_DEBUGFUNC();
  *wwnn_prefix = 0xFFFF;
  *wwpn_prefix = 0xFFFF;
  const char* const routine = __func__;
  const auto read = [hw, routine](u16 offset, u16* word) {
    if (hw->eeprom.ops.read(hw, offset, word) == DOVRA_SUCCESS) return true;
    NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: eeprom read at offset %d failed\n", routine, offset);
    return false;
  };
  u16 block = 0, caps = 0;
  if (!read(kAltSanMacBlockPtr, &block) || Absent(block)) return DOVRA_SUCCESS;
  if (!read(block, &caps) || !(caps & kAltSanMacCapsAltWwn)) return DOVRA_SUCCESS;
  (void)read(static_cast<u16>(block + kAltSanMacWwnnOffset), wwnn_prefix);
  (void)read(static_cast<u16>(block + kAltSanMacWwpnOffset), wwpn_prefix);
  return DOVRA_SUCCESS;
}

s32 dovra_get_fcoe_boot_status_generic(struct dovra_hw* hw, u16* bs) {
  NAL_DEBUGFUNC();
  *bs = 0xFFFF;
  u16 caps = 0, block = 0, flags = 0;
  s32 status = hw->eeprom.ops.read(hw, kFcoeCapsWord, &caps);
  if (status != DOVRA_SUCCESS) return status;
  if (!(caps & kFcoeCapsOffloads)) return DOVRA_SUCCESS;
  status = hw->eeprom.ops.read(hw, kIscsiFcoeBlockPtr, &block);
  if (status != DOVRA_SUCCESS) return status;
  if (Absent(block)) return DOVRA_SUCCESS;
  status = hw->eeprom.ops.read(hw, block, &flags);
  if (status != DOVRA_SUCCESS) return status;
  *bs = (flags & kFcoeFlagsEnabled) ? 1 : 0;
  return DOVRA_SUCCESS;
}

void dovra_get_etk_id(struct dovra_hw* hw, struct dovra_nvm_version* nvm_ver) {
  const u16 low = WordOr0xFFFF(hw, kEtkIdLow);
  const u16 high = WordOr0xFFFF(hw, kEtkIdHigh);
  nvm_ver->etk_id = (high & kEtkIdHighFirst) ? static_cast<u32>(high) << 16 | low
                                             : static_cast<u32>(low) << 16 | high;
}

void dovra_get_orom_version(struct dovra_hw* hw, struct dovra_nvm_version* nvm_ver) {
  nvm_ver->or_valid = false;
  u16 block = 0;
  if (dovra_read_eeprom(hw, kIscsiFcoeBlockPtr, &block) != DOVRA_SUCCESS || Absent(block)) return;
  const u16 low = WordOr0xFFFF(hw, static_cast<u16>(block + kOromLow));
  const u16 high = WordOr0xFFFF(hw, static_cast<u16>(block + kOromHigh));
  if ((low == 0 && high == 0) || low == 0xFFFF || high == 0xFFFF) return;
  nvm_ver->or_major = static_cast<u8>(low >> 8);
  nvm_ver->or_build = static_cast<u16>(low << 8 | high >> 8);
  nvm_ver->or_patch = static_cast<u8>(high);
  nvm_ver->or_valid = true;
}

void dovra_get_nvm_version(struct dovra_hw* hw, struct dovra_nvm_version* nvm_ver) {
  NAL_DEBUGFUNC();
  *nvm_ver = {};
  const auto split = [](u16 word, u8* major, u16* minor, u8* id) {
    *major = static_cast<u8>(word >> 12);
    *minor = static_cast<u16>((word >> 4) & 0xFF);
    *id = static_cast<u8>(word & 0xF);
  };
  switch (hw->mac.type) {
    case dovra_mac_DovraA:
      split(WordOr0xFFFF(hw, kNvmVersionDovraA), &nvm_ver->nvm_major, &nvm_ver->nvm_minor,
            &nvm_ver->nvm_id);
      break;
    case dovra_mac_DovraC:
    case dovra_mac_DovraD:
    case dovra_mac_DovraE:
    case dovra_mac_DovraF:
      split(WordOr0xFFFF(hw, kNvmVersion1), &nvm_ver->nvm_major, &nvm_ver->nvm_minor,
            &nvm_ver->nvm_id);
      split(WordOr0xFFFF(hw, kNvmVersion2), &nvm_ver->ver2_major, &nvm_ver->ver2_minor,
            &nvm_ver->ver2_id);
      break;
    default:
      break;
  }
  dovra_get_etk_id(hw, nvm_ver);
  const u16 ver3 = WordOr0xFFFF(hw, kNvmVersion3);
  nvm_ver->ver3_major = static_cast<u8>(ver3 >> 12);
  nvm_ver->ver3_id = static_cast<u8>(ver3 & 0xF);
  nvm_ver->nvm_word = WordOr0xFFFF(hw, kNvmWord);
  u16 phy_fw = 0;
  if (dovra_get_phy_firmware_version(hw, &phy_fw) != DOVRA_SUCCESS) phy_fw = 0xFFFF;
  nvm_ver->phy_fw_major = static_cast<u8>(phy_fw >> 8);
  nvm_ver->phy_fw_minor = static_cast<u8>(phy_fw);
  dovra_get_orom_version(hw, nvm_ver);
}
