// The identity words of the NVM and the version record.
#pragma once

#include "dovra_hw.h"

struct dovra_nvm_version {
  u32 etk_id;
  u8 nvm_major;
  u16 nvm_minor;
  u8 nvm_id;
  bool oem_valid;
  u8 oem_major;
  u8 oem_minor;
  u16 oem_release;
  bool or_valid;
  u8 or_major;
  u16 or_build;
  u8 or_patch;
  u8 ver2_major;
  u16 ver2_minor;
  u8 ver2_id;
  u8 ver3_major;
  u8 ver3_id;
  u16 nvm_word;
  u8 phy_fw_major;
  u8 phy_fw_minor;
};

s32 dovra_get_device_caps_generic(struct dovra_hw* hw, u16* device_caps);
s32 dovra_get_wwn_prefix_generic(struct dovra_hw* hw, u16* wwnn_prefix, u16* wwpn_prefix);
s32 dovra_get_fcoe_boot_status_generic(struct dovra_hw* hw, u16* bs);
void dovra_get_nvm_version(struct dovra_hw* hw, struct dovra_nvm_version* nvm_ver);
void dovra_get_etk_id(struct dovra_hw* hw, struct dovra_nvm_version* nvm_ver);
void dovra_get_orom_version(struct dovra_hw* hw, struct dovra_nvm_version* nvm_ver);

// ---- Product board assembly number ----

// NVM words 0x15 and 0x16 hold the PBA number, or the marker 0xFAFA and the
// offset of the PBA section (its length word, counting itself, then the
// text, two characters a word, the high byte first).
inline constexpr u16 DOVRA_PBANUM0_PTR = 0x15;
inline constexpr u16 DOVRA_PBANUM1_PTR = 0x16;
inline constexpr u16 DOVRA_PBANUM_PTR_GUARD = 0xFAFA;
inline constexpr u32 DOVRA_PBANUM_LENGTH = 11;  // text of a number, with its zero

struct dovra_pba {
  u16 word[2];
  u16* pba_block;
};

s32 dovra_get_pba_block_size(struct dovra_hw* hw, u16* eeprom_buf, u32 eeprom_buf_size,
                             u16* pba_block_size);
s32 dovra_read_pba_raw(struct dovra_hw* hw, u16* eeprom_buf, u32 eeprom_buf_size,
                       u16 max_pba_block_size, struct dovra_pba* pba);
s32 dovra_write_pba_raw(struct dovra_hw* hw, u16* eeprom_buf, u32 eeprom_buf_size,
                        struct dovra_pba* pba);
