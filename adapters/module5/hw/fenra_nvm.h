// Fenra NVM access: the shadow RAM through its control register or through
// the firmware's NVM commands under the NVM lock, NVM module data, and the
// shadow RAM software checksum.
#pragma once

#include "fenra_hw.h"

// Registers.
inline constexpr u32 FENRA_GLNVM_GENS = 0xB6100;   // bits 5-7 shadow RAM size code
inline constexpr u32 FENRA_GLNVM_FLA = 0xB6108;    // bit 6: normal (not blank) mode
inline constexpr u32 FENRA_GLNVM_SRCTL = 0xB6110;  // bit 31 done, bit 30 start, address from bit 14
inline constexpr u32 FENRA_GLNVM_SRDATA = 0xB6114; // read word in bits 16-31
inline constexpr u32 FENRA_GLVFGEN_TIMER = 0x881BC;  // free-running timer (microseconds)

inline constexpr u32 FENRA_GLNVM_GENS_SR_SIZE_SHIFT = 5;
inline constexpr u32 FENRA_GLNVM_GENS_SR_SIZE_MASK = 0x7u << FENRA_GLNVM_GENS_SR_SIZE_SHIFT;
inline constexpr u32 FENRA_GLNVM_FLA_LOCKED = 0x1u << 6;
inline constexpr u32 FENRA_GLNVM_SRCTL_DONE = 0x1u << 31;
inline constexpr u32 FENRA_GLNVM_SRCTL_START = 0x1u << 30;
inline constexpr u32 FENRA_GLNVM_SRCTL_ADDR_SHIFT = 14;
inline constexpr u32 FENRA_GLNVM_SRDATA_RDDATA_SHIFT = 16;

// Shadow RAM words and limits.
inline constexpr u16 FENRA_SR_SW_CHECKSUM_WORD = 0x3F;
inline constexpr u16 FENRA_SR_VPD_PTR = 0x2F;
inline constexpr u16 FENRA_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;
inline constexpr u16 FENRA_SR_VPD_MODULE_MAX_SIZE = 512;
inline constexpr u16 FENRA_SR_PCIE_ALT_MODULE_MAX_SIZE = 512;
inline constexpr u16 FENRA_SR_SECTOR_SIZE_IN_WORDS = 0x800;
inline constexpr u16 FENRA_SR_SW_CHECKSUM_BASE = 0xBABA;
inline constexpr u32 FENRA_SRRD_SRCTL_ATTEMPTS = 100000;
inline constexpr u32 FENRA_MAX_NVM_TIMEOUT = 18000;  // ms
inline constexpr u32 FENRA_NVM_ACQUIRE_WAIT_UNITS = 18000000;  // timer units

fenra_status fenra_init_nvm(struct fenra_hw* hw);
fenra_status fenra_acquire_nvm(struct fenra_hw* hw, u32 access);
void fenra_release_nvm(struct fenra_hw* hw);

fenra_status fenra_read_nvm_word(struct fenra_hw* hw, u16 offset, u16* data);
fenra_status fenra_read_nvm_word_by_mode(struct fenra_hw* hw, u16 offset, u16* data);
fenra_status fenra_read_nvm_buffer(struct fenra_hw* hw, u16 offset, u16* words, u16* data);
fenra_status fenra_read_nvm_buffer_by_mode(struct fenra_hw* hw, u16 offset, u16* words, u16* data);
fenra_status fenra_read_nvm_buffer_locked(struct fenra_hw* hw, u16 offset, u16* words, u16* data);

fenra_status fenra_poll_sr_srctl_done_bit(struct fenra_hw* hw);
fenra_status fenra_read_nvm_word_srctl(struct fenra_hw* hw, u16 offset, u16* data);
fenra_status fenra_read_nvm_buffer_srctl(struct fenra_hw* hw, u16 offset, u16* words, u16* data);

fenra_status fenra_read_nvm_aq(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 words,
                               void* data, bool last_command);
fenra_status fenra_read_nvm_word_aq(struct fenra_hw* hw, u16 offset, u16* data);
fenra_status fenra_read_nvm_buffer_aq(struct fenra_hw* hw, u16 offset, u16* words, u16* data);
fenra_status fenra_write_nvm_aq(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 words,
                                void* data, bool last_command);
fenra_status __fenra_write_nvm_word(struct fenra_hw* hw, u32 offset, void* data);
fenra_status __fenra_write_nvm_buffer(struct fenra_hw* hw, u8 module_pointer, u32 offset, u16 words,
                                      void* data);

fenra_status fenra_read_nvm_module_section(struct fenra_hw* hw, u8 module_pointer, u16 module_offset,
                                           u16 data_offset, u16 words, u16* data);

fenra_status fenra_calc_nvm_checksum(struct fenra_hw* hw, u16* checksum);
fenra_status fenra_update_nvm_checksum(struct fenra_hw* hw);
fenra_status fenra_validate_nvm_checksum(struct fenra_hw* hw, u16* checksum);
