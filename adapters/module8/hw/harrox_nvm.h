// The Harrox NVM in the hardware code: its geometry, shadow-RAM word and
// buffer access through the firmware's NVM commands, NVM ownership, the
// software checksum and the raw NVM commands.
#pragma once

#include "harrox_hw.h"

inline constexpr u32 HARROX_GLNVM_GENS = 0x000B6100;  // bits 5-7: shadow-RAM size code
inline constexpr u32 HARROX_GLNVM_FLA = 0x000B6108;   // bit 6 clear: blank NVM
inline constexpr u32 HARROX_SR_SIZE_SHIFT = 5;
inline constexpr u32 HARROX_FLA_LOCKED = 0x40;

inline constexpr u16 HARROX_AQC_NVM_READ = 0x0701;
inline constexpr u16 HARROX_AQC_NVM_ERASE = 0x0702;
inline constexpr u16 HARROX_AQC_NVM_UPDATE = 0x0703;
inline constexpr u16 HARROX_AQC_NVM_CFG_READ = 0x0704;
inline constexpr u16 HARROX_AQC_NVM_CFG_WRITE = 0x0705;
inline constexpr u16 HARROX_AQC_NVM_CHECKSUM = 0x0706;
inline constexpr u8 HARROX_NVM_LAST_CMD = 0x01;
inline constexpr u8 HARROX_NVM_CHECKSUM_VERIFY = 1;
inline constexpr u8 HARROX_NVM_CHECKSUM_RECALC = 2;
inline constexpr u16 HARROX_NVM_CHECKSUM_CORRECT = 0xBABA;
inline constexpr u32 HARROX_NVM_MAX_OFFSET = 0xFFFFFF;
inline constexpr u8 HARROX_SR_MODULE = 0;

// Shadow-RAM words with a fixed role.
inline constexpr u16 HARROX_SR_BOOT_CONFIG_PTR = 0x17;
inline constexpr u16 HARROX_SR_DEV_STARTER_VER = 0x18;
inline constexpr u16 HARROX_SR_NVM_VER_LO = 0x29;
inline constexpr u16 HARROX_SR_NVM_VER_HI = 0x2A;
inline constexpr u16 HARROX_SR_ETRACK_LO = 0x2D;
inline constexpr u16 HARROX_SR_ETRACK_HI = 0x2E;
inline constexpr u16 HARROX_SR_VPD_PTR = 0x2F;
inline constexpr u16 HARROX_SR_PCIE_ALT_PTR = 0x3E;
inline constexpr u16 HARROX_SR_SW_CHECKSUM = 0x3F;
inline constexpr u16 HARROX_SR_OEM_VER_HI_OFFSET = 131;  // from the boot configuration
inline constexpr u16 HARROX_SR_OEM_VER_LO_OFFSET = 132;
inline constexpr u32 HARROX_SR_SECTOR_WORDS = 2048;
inline constexpr u32 HARROX_SR_AREA_WORDS = 512;  // the VPD and PCIe alternate areas

harrox_status harrox_init_nvm(struct harrox_hw* hw);
harrox_status harrox_acquire_nvm(struct harrox_hw* hw, u16 access);
void harrox_release_nvm(struct harrox_hw* hw);

harrox_status harrox_read_sr_word(struct harrox_hw* hw, u16 offset, u16* value);
harrox_status harrox_read_sr_word_locked(struct harrox_hw* hw, u16 offset, u16* value);
harrox_status __harrox_write_sr_word(struct harrox_hw* hw, u32 offset, const u16* value);
harrox_status harrox_check_sr_access(struct harrox_hw* hw, u32 offset, u16 words);
harrox_status harrox_read_sr_aq(struct harrox_hw* hw, u32 offset, u16 words, u16* data, bool last);
harrox_status harrox_write_sr_aq(struct harrox_hw* hw, u32 offset, u16 words, const u16* data,
                                 bool last);
harrox_status harrox_read_sr_word_aq(struct harrox_hw* hw, u16 offset, u16* value);
harrox_status harrox_read_sr_buf_aq(struct harrox_hw* hw, u16 offset, u16* words, u16* data);
harrox_status harrox_read_sr_buf(struct harrox_hw* hw, u16 offset, u16* words, u16* data);

harrox_status harrox_aq_read_nvm(struct harrox_hw* hw, u8 module, u32 offset, u16 length,
                                 void* data, bool last, struct harrox_sq_cd* cd);
harrox_status harrox_aq_erase_nvm(struct harrox_hw* hw, u8 module, struct harrox_sq_cd* cd);
harrox_status harrox_aq_update_nvm(struct harrox_hw* hw, u8 module, u32 offset, u16 length,
                                   void* data, bool last, struct harrox_sq_cd* cd);
harrox_status harrox_aq_read_nvm_cfg(struct harrox_hw* hw, u8 cmd_flags, u16 field_id, void* data,
                                     u16 size, u16* elements, struct harrox_sq_cd* cd);
harrox_status harrox_aq_write_nvm_cfg(struct harrox_hw* hw, u8 cmd_flags, void* data, u16 size,
                                      u16 elements, struct harrox_sq_cd* cd);
harrox_status harrox_aq_nvm_checksum(struct harrox_hw* hw, u8 action, struct harrox_sq_cd* cd);

harrox_status harrox_calc_sr_checksum(struct harrox_hw* hw, u16* checksum);
harrox_status harrox_update_sr_checksum(struct harrox_hw* hw);
harrox_status harrox_validate_sr_checksum(struct harrox_hw* hw, u16* checksum);
harrox_status harrox_nvm_validate_checksum(struct harrox_hw* hw);
