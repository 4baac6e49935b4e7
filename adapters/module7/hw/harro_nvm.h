// Harro NVM access: NVM ownership, the firmware's NVM commands, shadow-RAM
// word access in sector-bounded runs, the software shadow-RAM checksum, the
// register pass-through of update tools, and the preserved-field records
// with the part number.
#pragma once

#include "harro_common.h"
#include "harro_hw.h"

// Registers.
inline constexpr u32 HARRO_GLNVM_GENS = 0xB6100;  // bits 5-7 shadow-RAM size code
inline constexpr u32 HARRO_GLNVM_FLA = 0xB6108;   // bit 6 clear: blank flash
inline constexpr u32 HARRO_GLNVM_GENS_SR_SIZE_SHIFT = 5;
inline constexpr u32 HARRO_GLNVM_GENS_SR_SIZE_MASK = 0xE0;
inline constexpr u32 HARRO_GLNVM_FLA_LOCKED = 0x40;

// Shadow-RAM words and limits.
inline constexpr u16 HARRO_SR_VPD_PTR = 0x2F;
inline constexpr u16 HARRO_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;
inline constexpr u16 HARRO_SR_SW_CHECKSUM_WORD = 0x3F;
inline constexpr u16 HARRO_SR_PFA_PTR = 0x40;
inline constexpr u16 HARRO_SR_PORT_CFG_PTR = 0x48;
inline constexpr u16 HARRO_SR_VPD_SIZE_WORDS = 512;
inline constexpr u16 HARRO_SR_PCIE_ALT_SIZE_WORDS = 512;
inline constexpr u16 HARRO_SR_SECTOR_SIZE_IN_WORDS = 0x800;
inline constexpr u16 HARRO_SR_SW_CHECKSUM_BASE = 0xBABA;
inline constexpr u16 HARRO_SR_WORDS_IN_1KB = 512;
inline constexpr u32 HARRO_NVM_TIMEOUT = 360000;  // ms
inline constexpr u32 HARRO_AQ_NVM_MAX_OFFSET = 0xFFFFFF;
// The module of the port-configuration nibbles (four bytes at byte 2).
inline constexpr u16 HARRO_NVM_PORT_CFG_MODULE = 0x129;

// NVM command flags (descriptor byte 19).
inline constexpr u8 HARRO_AQ_NVM_LAST_CMD = 0x01;
inline constexpr u8 HARRO_AQ_NVM_PCIR_REQ = 0x01;  // on an update completion: PCIe reset needed
inline constexpr u8 HARRO_AQ_NVM_SPECIAL_UPDATE = 0x40;
inline constexpr u8 HARRO_AQ_NVM_FLASH_ONLY = 0x80;
// Checksum command (byte 16) and its answer (bytes 18-19).
inline constexpr u8 HARRO_AQC_NVM_CHECKSUM_VERIFY = 0x01;
inline constexpr u8 HARRO_AQC_NVM_CHECKSUM_RECALC = 0x02;
inline constexpr u16 HARRO_AQC_NVM_CHECKSUM_CORRECT = 0xBABA;
// Package data (byte 19).
inline constexpr u8 HARRO_AQC_NVM_PKG_DELETE = 0x01;

// Opcodes.
inline constexpr u16 harro_aqc_opc_nvm_read = 0x0701;
inline constexpr u16 harro_aqc_opc_nvm_erase = 0x0702;
inline constexpr u16 harro_aqc_opc_nvm_cfg_read = 0x0704;
inline constexpr u16 harro_aqc_opc_nvm_cfg_write = 0x0705;
inline constexpr u16 harro_aqc_opc_nvm_checksum = 0x0706;
inline constexpr u16 harro_aqc_opc_nvm_write_activate = 0x0707;
inline constexpr u16 harro_aqc_opc_nvm_sr_dump = 0x0708;
inline constexpr u16 harro_aqc_opc_nvm_update_empr = 0x0709;
inline constexpr u16 harro_aqc_opc_nvm_pkg_data = 0x070A;
inline constexpr u16 harro_aqc_opc_nvm_pass_component_tbl = 0x070B;
inline constexpr u16 harro_aqc_opc_fw_logging_get = 0xFF11;

// The register pass-through of update tools.
inline constexpr u32 HARRO_NVM_CMD_READ = 11;
inline constexpr u32 HARRO_NVM_CMD_WRITE = 12;
inline constexpr u32 HARRO_NVM_CFG_MODULE_M = 0xFF;
inline constexpr u32 HARRO_NVM_CFG_FLAGS_S = 8;
inline constexpr u32 HARRO_NVM_CFG_FLAGS_M = 0xF << HARRO_NVM_CFG_FLAGS_S;
inline constexpr u32 HARRO_NVM_CFG_RESERVED_M = 0xF000;
inline constexpr u32 HARRO_NVM_CFG_DEVICE_ID_S = 16;
inline constexpr u32 HARRO_NVM_CFG_EXT_FLAGS_MODULE = 14;
inline constexpr u32 HARRO_NVM_CFG_EXT_FLAGS_ALL = 15;
inline constexpr u32 HARRO_NVM_REG_RW_MODULE = 0;
inline constexpr u32 HARRO_NVM_REG_RW_FLAGS = 1;
inline constexpr u8 HARRO_NVM_FEATURE_REG_ACCESS = 2;

struct harro_nvm_access_cmd {
  u32 command;
  u32 config;
  u32 offset;
  u32 data_size;
};

struct harro_nvm_features {
  u8 major;
  u8 minor;
  u16 size;
  u8 features[12];
};
static_assert(sizeof(harro_nvm_features) == 16);

// Ownership.
harro_status harro_acquire_nvm(struct harro_hw* hw, enum harro_aq_res_access_type access);
void harro_release_nvm(struct harro_hw* hw);

// Commands.
harro_status harro_aq_read_nvm(struct harro_hw* hw, u16 module_typeid, u32 offset, u16 length,
                               void* data, bool last_command, bool read_shadow_ram,
                               struct harro_sq_cd* cd);
harro_status harro_aq_update_nvm(struct harro_hw* hw, u16 module_typeid, u32 offset, u16 length,
                                 void* data, bool last_command, bool special_update, u8 command_flags,
                                 struct harro_sq_cd* cd);
harro_status harro_aq_erase_nvm(struct harro_hw* hw, u16 module_typeid, struct harro_sq_cd* cd);
harro_status harro_aq_read_nvm_cfg(struct harro_hw* hw, u8 cmd_flags, u16 field_id, void* data,
                                   u16 buf_size, u16* elem_count, struct harro_sq_cd* cd);
harro_status harro_aq_write_nvm_cfg(struct harro_hw* hw, u8 cmd_flags, void* data, u16 buf_size,
                                    u16 elem_count, struct harro_sq_cd* cd);
harro_status harro_aq_nvm_checksum(struct harro_hw* hw, bool recalculate, struct harro_sq_cd* cd);
harro_status harro_nvm_validate_checksum(struct harro_hw* hw);
harro_status harro_nvm_write_activate(struct harro_hw* hw, u8 cmd_flags);
harro_status harro_nvm_save_factory_settings(struct harro_hw* hw);
harro_status harro_aq_nvm_update_empr(struct harro_hw* hw);
harro_status harro_nvm_set_package_data(struct harro_hw* hw, bool del_pkg_data_flag, u8* data, u16 length,
                                        struct harro_sq_cd* cd);
harro_status harro_nvm_pass_component_table(struct harro_hw* hw, u8* data, u16 length, u8 transfer_flag,
                                            u8* comp_response, u8* comp_response_code,
                                            struct harro_sq_cd* cd);
harro_status harro_aq_get_fw_log(struct harro_hw* hw, u16 size, void* buffer, struct harro_sq_cd* cd);

// Shadow RAM (word offsets and counts).
harro_status harro_check_sr_access(struct harro_hw* hw, u32 offset, u16 words);
harro_status harro_read_sr_aq(struct harro_hw* hw, u32 offset, u16 words, u16* data, bool last_command);
harro_status harro_write_sr_aq(struct harro_hw* hw, u32 offset, u16 words, const u16* data,
                               bool last_command);
harro_status harro_read_sr_word_aq(struct harro_hw* hw, u16 offset, u16* data);
harro_status harro_read_sr_word(struct harro_hw* hw, u16 offset, u16* data);
harro_status harro_read_sr_buf_aq(struct harro_hw* hw, u16 offset, u16* words, u16* data);
harro_status harro_nvm_read_word(struct harro_hw* hw, u16 offset, u16* data);
harro_status harro_nvm_read_buf(struct harro_hw* hw, u16 offset, u16* words, u16* data);
harro_status __harro_write_sr_word(struct harro_hw* hw, u32 offset, const void* data);
harro_status __harro_write_sr_buf(struct harro_hw* hw, u32 offset, u16 words, const void* data);
harro_status harro_calc_sr_checksum(struct harro_hw* hw, u16* checksum);
harro_status harro_update_sr_checksum(struct harro_hw* hw);
harro_status harro_validate_sr_checksum(struct harro_hw* hw, u16* checksum);
harro_status harro_init_nvm(struct harro_hw* hw);
harro_status harro_read_nvm_versions(struct harro_hw* hw, u8* oem_major, u16* oem_build, u8* oem_patch,
                                     u8* ver_hi, u8* ver_lo);
harro_status harro_read_port_cfg_nibble(struct harro_hw* hw, u32* nibble);
harro_status harro_read_port_cfg_nibble_sr(struct harro_hw* hw, u32* nibble);

// Register pass-through.
harro_status harro_handle_nvm_access(struct harro_hw* hw, struct harro_nvm_access_cmd* cmd, u8* data);
harro_status harro_nvm_access_get_features(struct harro_nvm_access_cmd* cmd, u8* data);
harro_status harro_nvm_access_read(struct harro_hw* hw, struct harro_nvm_access_cmd* cmd, u8* data);
harro_status harro_nvm_access_write(struct harro_hw* hw, struct harro_nvm_access_cmd* cmd, u8* data);

// Preserved-field records and the part number.
inline constexpr u16 HARRO_SR_PBA_BLOCK_TLV = 0x16;
inline constexpr u16 HARRO_SR_LINK_DEFAULT_OVERRIDE_TLV = 0x134;
harro_status harro_find_pfa_tlv(struct harro_hw* hw, u16* module_tlv, u16* module_tlv_len, u16 module_type);
harro_status harro_read_pba_string(struct harro_hw* hw, u8* pba_num, u32 pba_num_size);
