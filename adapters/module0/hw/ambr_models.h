// The PCI Express and server model groups of the Ambri family: their
// registers, the PHY identifiers they accept and their model routines.
#pragma once

#include "ambr_hw.h"
#include "ambr_phy.h"

// ---- AmbriI to AmbriM ----

inline constexpr u32 AMBR_SERDES_SETUP_REG = 0x0024;  // written before fiber/SerDes set-up
inline constexpr u32 AMBR_EXTCNF_CTRL = 0x0F00;
inline constexpr u32 AMBR_PHY_POWER_CTRL = 0x0F10;
inline constexpr u32 AMBR_MNG_CFG_STATUS = 0x1010;
inline constexpr u32 AMBR_FLOP = 0x103C;
inline constexpr u32 AMBR_AMBRII_REG_1100 = 0x1100;
inline constexpr u32 AMBR_TXQ_CTRL0 = 0x3828;  // one per transmit queue
inline constexpr u32 AMBR_TXQ_CTRL1 = 0x3928;
inline constexpr u32 AMBR_TXQ_ARB0 = 0x3840;
inline constexpr u32 AMBR_TXQ_ARB1 = 0x3940;
inline constexpr u32 AMBR_RX_REG_5008 = 0x5008;
inline constexpr u32 AMBR_SMBI_CLEARED = 0x5B58;  // bit 1: a stuck SMBI was cleared once
inline constexpr u32 AMBR_PCIE_REG_5B64 = 0x5B64;

inline constexpr u32 AMBR_EECD_LARGE_PART = 0x00000400;  // large SPI part
inline constexpr u32 AMBR_EECD_SIZE_MASK = 0x00007800;
inline constexpr u32 AMBR_EECD_SIZE_SHIFT = 11;
inline constexpr u32 AMBR_EECD_TYPE_MASK = 0x00018000;     // 3: flash
inline constexpr u32 AMBR_EECD_FLASH_UPDATE = 0x00080000;  // flash update
inline constexpr u32 AMBR_EECD_BIT20 = 0x00100000;

inline constexpr u32 AMBR_EXTCNF_CTRL_MDIO_OWNED = 0x00000020;
inline constexpr u32 AMBR_MNG_CFG_STATUS_DONE = 0x00040000;
inline constexpr u32 AMBR_PHY_POWER_CTRL_LPLU_D0 = 0x00000002;
inline constexpr u32 AMBR_PHY_POWER_CTRL_LPLU_D3 = 0x00000004;

// PHY identifiers of the m88 parts of AmbriK and of the FPGA board.
inline constexpr u32 AMBR_PHY_ID_M88_AMBRIK = 0x01410CC0;
inline constexpr u32 AMBR_PHY_ID_M88_FPGA = 0x01410CD0;

// SerDes link states (`mac.serdes_link_state`).
inline constexpr u32 AMBR_SERDES_LINK_DOWN = 0;
inline constexpr u32 AMBR_SERDES_LINK_AUTONEG_PROGRESS = 1;
inline constexpr u32 AMBR_SERDES_LINK_AUTONEG_COMPLETE = 2;
inline constexpr u32 AMBR_SERDES_LINK_FORCED_UP = 3;

s32 ambr_init_mac_params_AmbriI(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriI(struct ambr_hw* hw);
// The SPI part's geometry (opcode bits, delay, page size, address bits)
// from the override or the EECD large-part bit; shared by the SPI groups.
void ambr_set_spi_nvm_geometry(struct ambr_hw* hw, u32 eecd);
s32 ambr_init_nvm_params_AmbriI(struct ambr_hw* hw);
s32 ambr_get_phy_id_AmbriI(struct ambr_hw* hw);
s32 ambr_get_cfg_done_AmbriI(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriI(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriI(struct ambr_hw* hw);
void ambr_initialize_hw_bits_AmbriI(struct ambr_hw* hw);
s32 ambr_setup_link_AmbriI(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriI(struct ambr_hw* hw);
s32 ambr_setup_fiber_serdes_link_AmbriI(struct ambr_hw* hw);
s32 ambr_check_for_serdes_link_AmbriI(struct ambr_hw* hw);
s32 ambr_set_d0_lplu_state_AmbriI(struct ambr_hw* hw, bool active);
s32 ambr_set_d0_lplu_state_AmbriL(struct ambr_hw* hw, bool active);
s32 ambr_set_d3_lplu_state_AmbriL(struct ambr_hw* hw, bool active);
s32 ambr_led_on_AmbriL(struct ambr_hw* hw);
bool ambr_check_mng_mode_AmbriL(struct ambr_hw* hw);
void ambr_clear_vfta_AmbriI(struct ambr_hw* hw);
void ambr_clear_hw_cntrs_AmbriI(struct ambr_hw* hw);
s32 ambr_read_mac_addr_AmbriI(struct ambr_hw* hw);
void ambr_power_down_phy_copper_AmbriI(struct ambr_hw* hw);
bool ambr_get_laa_state_AmbriI(struct ambr_hw* hw);
void ambr_set_laa_state_AmbriI(struct ambr_hw* hw, bool state);
bool ambr_check_phy_AmbriL(struct ambr_hw* hw);

s32 ambr_get_hw_semaphore_AmbriI(struct ambr_hw* hw);
void ambr_put_hw_semaphore_AmbriI(struct ambr_hw* hw);
s32 ambr_get_hw_semaphore_AmbriK(struct ambr_hw* hw);
void ambr_put_hw_semaphore_AmbriK(struct ambr_hw* hw);
s32 ambr_get_hw_semaphore_AmbriL(struct ambr_hw* hw);
void ambr_put_hw_semaphore_AmbriL(struct ambr_hw* hw);
s32 ambr_acquire_nvm_AmbriI(struct ambr_hw* hw);
void ambr_release_nvm_AmbriI(struct ambr_hw* hw);
s32 ambr_write_nvm_AmbriI(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm_eewr_AmbriI(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
void ambr_validate_nvm_bits_AmbriI(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_update_nvm_checksum_AmbriI(struct ambr_hw* hw);
s32 ambr_validate_nvm_checksum_AmbriI(struct ambr_hw* hw);
s32 ambr_fix_nvm_checksum_AmbriI(struct ambr_hw* hw);
s32 ambr_valid_led_default_AmbriI(struct ambr_hw* hw, u16* data);

// ---- NVM identity data ----

struct ambr_pba {
  u16 word[2];     // NVM words 8 and 9
  u16* pba_block;  // text form: the block, its word 0 the length in words
};

struct ambr_nvm_version {
  u32 etrack_id;
  u16 image_major;
  u16 image_minor;
  u16 image_build;
  u8 invm_major;
  u8 invm_minor;
  u8 invm_image_type;
  u8 orom_valid;
  u16 orom_major;
  u16 orom_build;
  u16 orom_patch;
};

inline constexpr u16 AMBR_NVM_PBA_WORD_0 = 0x0008;
inline constexpr u16 AMBR_NVM_PBA_WORD_1 = 0x0009;
inline constexpr u16 AMBR_NVM_PBA_TEXT_MARK = 0xFAFA;  // word 8 of the text form
inline constexpr u32 AMBR_PBA_HEX_TEXT_LENGTH = 11;    // the hex form as text
// A PBA buffer too small for the hex form (positive; the adapter module
// answers with the size it needs).
inline constexpr s32 AMBR_PBA_BUFFER_TOO_SMALL = 17;

s32 ambr_read_pba_num_generic(struct ambr_hw* hw, u32* pba_num);
s32 ambr_read_pba_string_generic(struct ambr_hw* hw, u8* buffer, u32 size);
s32 ambr_read_pba_length_generic(struct ambr_hw* hw, u32* size);
s32 ambr_read_pba_num(struct ambr_hw* hw, u32* pba_num);
s32 ambr_read_pba_string(struct ambr_hw* hw, u8* buffer, u32 size);
s32 ambr_read_pba_length(struct ambr_hw* hw, u32* size);
s32 ambr_get_pba_block_size(struct ambr_hw* hw, u16* image, u32 image_words, u16* block_words);
s32 ambr_read_pba_raw(struct ambr_hw* hw, u16* image, u32 image_words, u16 max_block_words,
                      struct ambr_pba* pba);
s32 ambr_write_pba_raw(struct ambr_hw* hw, u16* image, u32 image_words, struct ambr_pba* pba);
void ambr_get_fw_version(struct ambr_hw* hw, struct ambr_nvm_version* version);

// ---- AmbriAD and AmbriAE ----

inline constexpr u32 AMBR_MDICNFG = 0x0E04;
inline constexpr u32 AMBR_WAKE_CTRL = 0x5800;
inline constexpr u32 AMBR_SHADOW_RAM_WRITE = 0x12018;
inline constexpr u32 AMBR_INVM_AUTOLOAD = 0x12024;
inline constexpr u32 AMBR_INVM_DATA_BASE = 0x12120;
inline constexpr u32 AMBR_INVM_SIZE = 64;  // dwords
inline constexpr u32 AMBR_INVM_DATA(u32 i) {
  return AMBR_INVM_DATA_BASE + 4 * i;
}

inline constexpr u32 AMBR_EECD_FLASH_DETECTED_AMBRIAD = 0x00080000;
inline constexpr u32 AMBR_EECD_FLASH_UPDATE_AMBRIAD = 0x00800000;
inline constexpr u32 AMBR_EECD_FLASH_UPDATE_DONE_AMBRIAD = 0x04000000;
inline constexpr u32 AMBR_MDICNFG_BIT31 = 0x80000000;
inline constexpr u16 AMBR_SWFW_NVM_MASK = 0x0001;
// A failed NVM acquire in the chunked shadow RAM access and the checksum
// routines (positive, a failure all the same).
inline constexpr s32 AMBR_NVM_NOT_ACQUIRED = 13;
inline constexpr u32 AMBR_SHADOW_RAM_CHUNK_WORDS = 512;  // words per NVM hold

// iNVM records.
inline constexpr u32 AMBR_INVM_RECORD_TYPE_MASK = 0x7;
inline constexpr u32 AMBR_INVM_RECORD_NONE = 0;
inline constexpr u32 AMBR_INVM_RECORD_WORD = 1;
inline constexpr u32 AMBR_INVM_RECORD_ONE_MORE = 2;    // one more dword
inline constexpr u32 AMBR_INVM_RECORD_EIGHT_MORE = 4;  // eight more dwords
inline constexpr u32 AMBR_INVM_RECORD_ONE_MORE_DWORDS = 1;
inline constexpr u32 AMBR_INVM_RECORD_EIGHT_MORE_DWORDS = 8;
inline constexpr u32 AMBR_INVM_VERSION_FIELD_1 = 0x00001FF8;
inline constexpr u32 AMBR_INVM_VERSION_FIELD_2 = 0x007FE000;
inline constexpr u32 AMBR_INVM_IMAGE_TYPE_FIELD = 0x1F800000;
inline constexpr u32 AMBR_INVM_RECORD_ADDRESS(u32 dword) {
  return (dword & 0xFE00) >> 9;
}
inline constexpr u16 AMBR_INVM_RECORD_VALUE(u32 dword) {
  return static_cast<u16>(dword >> 16);
}

bool ambr_get_flash_presence_AmbriAD(struct ambr_hw* hw);
s32 ambr_acquire_nvm_AmbriAD(struct ambr_hw* hw);
void ambr_release_nvm_AmbriAD(struct ambr_hw* hw);
s32 ambr_acquire_swfw_sync_AmbriAD(struct ambr_hw* hw, u16 mask);
void ambr_release_swfw_sync_AmbriAD(struct ambr_hw* hw, u16 mask);
s32 ambr_get_hw_semaphore_AmbriAD(struct ambr_hw* hw);
s32 ambr_write_nvm_srwr(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_nvm_srrd_AmbriAD(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm_srwr_AmbriAD(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_pool_flash_update_done_AmbriAD(struct ambr_hw* hw);
s32 ambr_update_flash_AmbriAD(struct ambr_hw* hw);
s32 ambr_validate_nvm_checksum_AmbriAD(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum_AmbriAD(struct ambr_hw* hw);
s32 ambr_read_invm_word_AmbriAD(struct ambr_hw* hw, u8 address, u16* data);
s32 ambr_read_invm_AmbriAD(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_invm_version(struct ambr_hw* hw, struct ambr_nvm_version* version);
s32 ambr_valid_led_default_AmbriAD(struct ambr_hw* hw, u16* data);
s32 ambr_get_cfg_done_AmbriAD(struct ambr_hw* hw);
s32 ambr_pll_workaround_AmbriAD(struct ambr_hw* hw);

// ---- I2C bit-bang and thermal sensor ----

inline constexpr u32 AMBR_I2C_PARAMS = 0x102C;  // EEWR on the older models
inline constexpr u32 AMBR_I2C_BITBANG = 0x0100;
inline constexpr u32 AMBR_I2C_CLOCK_OUT = 0x0200;
inline constexpr u32 AMBR_I2C_DATA_OUT = 0x0400;
inline constexpr u32 AMBR_I2C_DATA_RELEASE = 0x0800;
inline constexpr u32 AMBR_I2C_DATA_IN = 0x1000;
inline constexpr u32 AMBR_I2C_CLOCK_RELEASE = 0x2000;
inline constexpr u32 AMBR_I2C_CLOCK_IN = 0x4000;
inline constexpr u32 AMBR_CTRL_EXT_I2C_ENABLED = 0x02000000;
inline constexpr u16 AMBR_SWFW_I2C_MASK = 0x0002;  // the I2C bus, on every port

inline constexpr u32 AMBR_THERMAL_TEMP = 0x8100;            // temperature
inline constexpr u32 AMBR_THERMAL_MAX_OP = 0x8104;          // maximum operating threshold
inline constexpr u32 AMBR_THERMAL_CAUTION = 0x810C;         // caution threshold
inline constexpr u16 AMBR_NVM_THERMAL_CONFIG_PTR = 0x003E;  // sensor configuration pointer
inline constexpr u8 AMBR_THERMAL_SENSOR_ADDRESS = 0xF8;

// Results of this area (positive, failures all the same).
inline constexpr s32 AMBR_I2C_NO_SEMAPHORE = 13;
inline constexpr s32 AMBR_I2C_NOT_SUPPORTED = 14;
inline constexpr s32 AMBR_ERR_I2C = 19;

s32 ambr_set_i2c_bb(struct ambr_hw* hw);
s32 ambr_read_i2c_byte_generic(struct ambr_hw* hw, u8 byte_offset, u8 dev_addr, u8* data);
s32 ambr_write_i2c_byte_generic(struct ambr_hw* hw, u8 byte_offset, u8 dev_addr, u8 data);
void ambr_i2c_start(struct ambr_hw* hw);
void ambr_i2c_stop(struct ambr_hw* hw);
void ambr_i2c_bus_clear(struct ambr_hw* hw);
s32 ambr_clock_out_i2c_byte(struct ambr_hw* hw, u8 data);
s32 ambr_clock_out_i2c_bit(struct ambr_hw* hw, bool data);
s32 ambr_get_i2c_ack(struct ambr_hw* hw);
void ambr_clock_in_i2c_byte(struct ambr_hw* hw, u8* data);
void ambr_clock_in_i2c_bit(struct ambr_hw* hw, u8* bit);
void ambr_raise_i2c_clk(struct ambr_hw* hw, u32* i2cctl);
void ambr_lower_i2c_clk(struct ambr_hw* hw, u32* i2cctl);
s32 ambr_set_i2c_data(struct ambr_hw* hw, u32* i2cctl, bool data);
bool ambr_get_i2c_data(u32* i2cctl);
s32 ambr_get_thermal_sensor_data_generic(struct ambr_hw* hw);
s32 ambr_init_thermal_sensor_thresh_generic(struct ambr_hw* hw);

// ---- AmbriAF ----

inline constexpr u32 AMBR_PHY_POWER_MGMT = 0x0E14;
inline constexpr u32 AMBR_EEE_LPI_CTRL = 0x0E30;
inline constexpr u32 AMBR_EEE_SETUP = 0x0E34;
inline constexpr u32 AMBR_EEE_ADVERTISE = 0x0E38;
inline constexpr u32 AMBR_FLSW_CTRL = 0x12048;
inline constexpr u32 AMBR_FLSW_DATA = 0x1204C;
inline constexpr u32 AMBR_FLSW_COUNT = 0x12050;
inline constexpr u32 AMBR_FLASH_LOCK_STATE = 0x12114;

inline constexpr u32 AMBR_EECD_SECOND_BANK_AMBRIAF = 0x02000000;  // second shadow RAM bank
inline constexpr u32 AMBR_FWSM_FIRMWARE_VALID = 0x00008000;
inline constexpr u32 AMBR_FLASH_LOCK_SW_UPDATE = 0x00000004;
inline constexpr u32 AMBR_FLSW_WRITE = 0x01000000;
inline constexpr u32 AMBR_FLSW_ERASE_SECTOR = 0x02000000;
inline constexpr u32 AMBR_FLSW_CTRL_ACCEPTED = 0x10000000;  // command accepted
inline constexpr u32 AMBR_FLSW_CTRL_DONE = 0x40000000;
inline constexpr u32 AMBR_FLSW_MAX_BURST = 4096;
inline constexpr u32 AMBR_FLASH_BANK_WORDS = 0x1000;  // the second bank's word base
inline constexpr u32 AMBR_PHY_POWER_MGMT_D0_LPLU = 0x0840;
inline constexpr u32 AMBR_PHY_POWER_MGMT_D3_LPLU = 0x1208;
inline constexpr u32 AMBR_PHY_POWER_MGMT_BIT5 = 0x0020;
inline constexpr u32 AMBR_EEE_LPI_ENABLES = 0x00070000;
inline constexpr u32 AMBR_EEE_SETUP_CLOCK_STOP = 0x00800000;
// A refused FLSW command or burst count (positive, a failure all the same).
inline constexpr s32 AMBR_FLSW_REFUSED = 16;

s32 ambr_acquire_nvm_AmbriAF(struct ambr_hw* hw);
void ambr_release_nvm_AmbriAF(struct ambr_hw* hw);
s32 ambr_acquire_swfw_sync_AmbriAF(struct ambr_hw* hw, u16 mask);
void ambr_release_swfw_sync_AmbriAF(struct ambr_hw* hw, u16 mask);
s32 ambr_get_hw_semaphore_AmbriAF(struct ambr_hw* hw);
s32 __ambr_write_nvm_srwr(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_nvm_srrd_AmbriAF(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm_srwr_AmbriAF(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_validate_nvm_checksum_AmbriAF(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum_AmbriAF(struct ambr_hw* hw);
bool ambr_get_flash_presence_AmbriAF(struct ambr_hw* hw);
s32 ambr_pool_flash_update_done_AmbriAF(struct ambr_hw* hw);
s32 ambr_update_flash_AmbriAF(struct ambr_hw* hw);
s32 ambr_read_invm_word_AmbriAF(struct ambr_hw* hw, u8 address, u16* data);
s32 ambr_read_invm_AmbriAF(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_invm_version_AmbriAF(struct ambr_hw* hw, struct ambr_nvm_version* version);
s32 ambr_valid_led_default_AmbriAF(struct ambr_hw* hw, u16* data);
s32 ambr_get_cfg_done_AmbriAF(struct ambr_hw* hw);
s32 ambr_pll_workaround_AmbriAF(struct ambr_hw* hw);
s32 ambr_set_flsw_flash_burst_counter_AmbriAF(struct ambr_hw* hw, u32 count);
s32 ambr_write_erase_flash_command_AmbriAF(struct ambr_hw* hw, u32 command, u32 address);
s32 ambr_setup_copper_link_AmbriAF(struct ambr_hw* hw);
s32 ambr_set_d0_lplu_state_AmbriAF(struct ambr_hw* hw, bool active);
s32 ambr_set_d3_lplu_state_AmbriAF(struct ambr_hw* hw, bool active);
s32 ambr_set_eee_AmbriAF(struct ambr_hw* hw, bool adv_a, bool adv_b, bool adv_c);

// ---- AmbriN ----

inline constexpr u32 AMBR_COLLISION_DIST = 0x0404;
inline constexpr u32 AMBR_AMBRIN_REG_0410 = 0x0410;
inline constexpr u32 AMBR_AMBRIN_REG_5F04 = 0x5F04;
inline constexpr u32 AMBR_MNG_CFG_STATUS_DONE_PORT1 = 0x00080000;
inline constexpr u16 AMBR_SWFW_PHY0_MASK = 0x0002;
inline constexpr u16 AMBR_SWFW_PHY1_MASK = 0x0004;
inline constexpr u16 AMBR_SWFW_MAC_CSR_MASK = 0x0008;

// tresk registers.
inline constexpr u32 AMBR_TRESK_FAR_END_LOOPBACK = 0x09;  // bit 0x0200 disables it
inline constexpr u32 AMBR_TRESK_SPEED = 0x10;
inline constexpr u32 AMBR_TRESK_MODE = 0x1F;  // bits 2-3: operating mode

// AmbriPhyD registers: (page << 5) | register.
inline constexpr u32 AMBR_AMBRIPHYD_PAGE_SELECT = 22;
inline constexpr u32 AMBR_AMBRIPHYD_ALT_PAGE_SELECT = 29;
inline constexpr u32 AMBR_AMBRIPHYD_PSCR = 16;
inline constexpr u32 AMBR_AMBRIPHYD_REG_26 = 26;
inline constexpr u32 AMBR_AMBRIPHYD_MODE = 85;           // 2.21
inline constexpr u32 AMBR_AMBRIPHYD_CABLE_LENGTH = 186;  // 5.26
inline constexpr u32 AMBR_AMBRIPHYD_DUPLEX = 6192;       // 193.16
inline constexpr u32 AMBR_AMBRIPHYD_NO_MNG = 6196;       // 193.20
inline constexpr u32 AMBR_AMBRIPHYD_REG_6226 = 6226;     // 194.18

s32 ambr_init_mac_params_AmbriN(struct ambr_hw* hw);
s32 ambr_init_nvm_params_AmbriN(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriN(struct ambr_hw* hw);
s32 ambr_acquire_swfw_sync_AmbriN(struct ambr_hw* hw, u16 mask);
void ambr_release_swfw_sync_AmbriN(struct ambr_hw* hw, u16 mask);
s32 ambr_acquire_phy_AmbriN(struct ambr_hw* hw);
void ambr_release_phy_AmbriN(struct ambr_hw* hw);
s32 ambr_acquire_nvm_AmbriN(struct ambr_hw* hw);
void ambr_release_nvm_AmbriN(struct ambr_hw* hw);
s32 ambr_acquire_mac_csr_AmbriN(struct ambr_hw* hw);
void ambr_release_mac_csr_AmbriN(struct ambr_hw* hw);
s32 ambr_read_phy_reg_AmbriPhyD_AmbriN(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_AmbriPhyD_AmbriN(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_tresk_reg_AmbriN(struct ambr_hw* hw, u32 index, u16* data);
s32 ambr_write_tresk_reg_AmbriN(struct ambr_hw* hw, u32 index, u16 data);
s32 ambr_cfg_on_link_up_AmbriN(struct ambr_hw* hw);
s32 ambr_cfg_tresk_10_100_AmbriN(struct ambr_hw* hw, u16 duplex);
s32 ambr_cfg_tresk_1000_AmbriN(struct ambr_hw* hw);
s32 ambr_get_cfg_done_AmbriN(struct ambr_hw* hw);
s32 ambr_phy_force_speed_duplex_AmbriN(struct ambr_hw* hw);
s32 ambr_get_cable_length_AmbriN(struct ambr_hw* hw);
s32 ambr_get_link_up_info_AmbriN(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_reset_hw_AmbriN(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriN(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriN(struct ambr_hw* hw);
s32 ambr_copper_link_setup_AmbriPhyD_AmbriN(struct ambr_hw* hw);
void ambr_clear_hw_cntrs_AmbriN(struct ambr_hw* hw);
void ambr_initialize_hw_bits_AmbriN(struct ambr_hw* hw);
s32 ambr_read_mac_addr_AmbriN(struct ambr_hw* hw);
void ambr_power_down_phy_copper_AmbriN(struct ambr_hw* hw);
s32 ambr_write_nvm_AmbriN(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
void ambr_validate_nvm_bits_AmbriN(struct ambr_hw* hw, u16 offset, u16 words, u16* data);

// ---- AmbriY to AmbriAC ----

inline constexpr u32 AMBR_CTRL_EXT_LINK_MODE_MASK = 0x00C00000;
inline constexpr u32 AMBR_CTRL_EXT_LINK_MODE_PHY = 0x00000000;
inline constexpr u32 AMBR_CTRL_EXT_LINK_MODE_KX = 0x00400000;
inline constexpr u32 AMBR_CTRL_EXT_LINK_MODE_SGMII = 0x00800000;
inline constexpr u32 AMBR_CTRL_EXT_LINK_MODE_SERDES = 0x00C00000;
inline constexpr u32 AMBR_CTRL_EXT_SDP3_DATA = 0x00000080;
inline constexpr u32 AMBR_MDIC_DEST = 0x80000000;
inline constexpr u32 AMBR_MDIC_PHY_ADDR_MASK = 0x03E00000;
inline constexpr u32 AMBR_MDIC_PHY_ADDR_SHIFT = 21;
inline constexpr u32 AMBR_MDICNFG_BIT30 = 0x40000000;
inline constexpr u32 AMBR_EECD_PRESENT = 0x00000100;
inline constexpr u32 AMBR_EECD_BITBANG_ERROR_AMBRIAB = 0x00038000;
inline constexpr u32 AMBR_EECD_BITBANG_CLEAR_AMBRIAB = 0x00040000;
inline constexpr u32 AMBR_EECD_BITBANG_ERROR_AMBRIAA = 0x00008000;
inline constexpr u16 AMBR_SWFW_PHY2_MASK_AMBRIY = 0x0020;
inline constexpr u16 AMBR_SWFW_PHY3_MASK_AMBRIY = 0x0040;
// Marvell PHYs these models drive.
inline constexpr u32 AMBR_PHY_ID_M88_1 = 0x01410C90;
inline constexpr u32 AMBR_PHY_ID_M88E1512 = 0x01410DD0;
inline constexpr u32 AMBR_PHY_ID_M88E1543 = 0x01410EA0;
inline constexpr u16 AMBR_PHY_VENDOR_MARVELL = 0x0141;

s32 ambr_get_media_type_AmbriY(struct ambr_hw* hw);
s32 ambr_set_sfp_media_type_AmbriY(struct ambr_hw* hw);
bool ambr_sgmii_active_AmbriY(struct ambr_hw* hw);
bool ambr_sgmii_uses_mdio_AmbriY(struct ambr_hw* hw);
s32 ambr_get_phy_id_AmbriY(struct ambr_hw* hw);
s32 ambr_read_phy_reg_sgmii_AmbriY(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_sgmii_AmbriY(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_AmbriAA(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_AmbriAA(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_initialize_M88E1512_phy(struct ambr_hw* hw);
s32 ambr_initialize_M88E1543_phy(struct ambr_hw* hw);
s32 ambr_acquire_swfw_sync_AmbriY(struct ambr_hw* hw, u16 mask);
void ambr_release_swfw_sync_AmbriY(struct ambr_hw* hw, u16 mask);
s32 ambr_acquire_phy_AmbriY(struct ambr_hw* hw);
void ambr_release_phy_AmbriY(struct ambr_hw* hw);
s32 ambr_acquire_nvm_AmbriY(struct ambr_hw* hw);
void ambr_release_nvm_AmbriY(struct ambr_hw* hw);
s32 ambr_get_cfg_done_AmbriY(struct ambr_hw* hw);
void ambr_power_down_phy_copper_AmbriY(struct ambr_hw* hw);
s32 ambr_init_mac_params_AmbriY(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriY(struct ambr_hw* hw);
s32 ambr_reset_mdicnfg_AmbriAA(struct ambr_hw* hw);
s32 ambr_phy_hw_reset_sgmii_AmbriY(struct ambr_hw* hw);

// The second identifiers of the tarn_3 and AmbriPhyH PHYs.
inline constexpr u32 AMBR_PHY_ID_TARN_3_B = AMBR_PHY_ID_TARN_3 + AMBR_PHY_ID_STEP;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYH_B = AMBR_PHY_ID_AMBRIPHYH + AMBR_PHY_ID_STEP;
// Marvell PHYs of the second generation (cable length from page 5).
inline constexpr u32 AMBR_PHY_ID_M88_2 = 0x01410DC0;
inline constexpr u32 AMBR_PHY_ID_M88_3 = 0x01410DF0;
// The FPGA boards of these models.
inline constexpr u16 AMBR_DEV_IDS_FPGA_AMBRIY[] = {
    AMBR_DEV_ID(ambr_AmbriY, 6),  AMBR_DEV_ID(ambr_AmbriZ, 8),  AMBR_DEV_ID(ambr_AmbriAA, 10),
    AMBR_DEV_ID(ambr_AmbriAB, 6), AMBR_DEV_ID(ambr_AmbriAB, 7), AMBR_DEV_ID(ambr_AmbriAC, 3),
};

// Link, reset and power.
inline constexpr u32 AMBR_CTRL_DEV_RST = 0x20000000;       // device reset
inline constexpr u32 AMBR_CTRL_SERDES_FORCE = 0x00001A01;  // 1000 full, forced
inline constexpr u32 AMBR_CTRL_SPEED_DUPLEX_FORCE = 0x00001800;
inline constexpr u32 AMBR_STATUS_DEV_RST_SET = 0x00100000;    // the device reset was used
inline constexpr u32 AMBR_STATUS_2500_SKU = 0x00001000;       // AmbriAC
inline constexpr u32 AMBR_STATUS_2500_SKU_OVER = 0x00002000;  // AmbriAC
inline constexpr u32 AMBR_ICR = 0x00C0;
inline constexpr u32 AMBR_RXDCTL(u32 queue) {
  return 0x2828 + 0x100 * queue;
}
inline constexpr u32 AMBR_RXDCTL_QUEUE_ENABLE = 0x02000000;
inline constexpr u32 AMBR_PCS_CFG0 = 0x4200;
inline constexpr u32 AMBR_PCS_CFG0_PCS_EN = 0x00000008;
inline constexpr u32 AMBR_PCS_LCTL_CLEAR_ON_SETUP = 0x00010031;
inline constexpr u32 AMBR_PCS_LCTL_AN = 0x00030000;   // enable and restart
inline constexpr u32 AMBR_PCS_LCTL_FSD = 0x00000010;  // forced speed and duplex
inline constexpr u32 AMBR_PCS_LCTL_FORCE_FCTRL = 0x00000080;
inline constexpr u32 AMBR_PCS_LCTL_FORCED_1000_FULL = 0x0000000C;
inline constexpr u32 AMBR_PCS_LCTL_AN_TIMEOUT = 0x00040000;
inline constexpr u32 AMBR_PCS_LSTS_LINK_OK = 0x01;
inline constexpr u32 AMBR_PCS_LSTS_SPEED_100 = 0x02;
inline constexpr u32 AMBR_PCS_LSTS_SPEED_1000 = 0x04;
inline constexpr u32 AMBR_PCS_LSTS_FULL_DUPLEX = 0x08;
inline constexpr u32 AMBR_PCS_AN_ADV_PAUSE = 0x0080;
inline constexpr u32 AMBR_PCS_AN_ADV_ASM_DIR = 0x0100;
inline constexpr u32 AMBR_RX_REG_5004 = 0x5004;
inline constexpr u32 AMBR_RX_REG_5008_BIT16 = 0x00010000;
inline constexpr u32 AMBR_RX_REG_5008_BIT18 = 0x00040000;
inline constexpr u32 AMBR_MNG_CTRL_RCV_TCO_EN = 0x00020000;
inline constexpr u32 AMBR_PCIE_CTRL_CPL_TIMEOUT_MASK = 0x0000F000;
inline constexpr u32 AMBR_PCIE_CTRL_CPL_TIMEOUT_10MS = 0x00001000;
inline constexpr u32 AMBR_PCIE_CTRL_CPL_TIMEOUT_RESEND = 0x00010000;
inline constexpr u32 AMBR_PCIE_CTRL_CAP_VER2 = 0x00040000;
inline constexpr u32 AMBR_UTA = 0xA000;
inline constexpr u16 AMBR_SWFW_RESET_MASK = 0x0100;      // held during a device reset
inline constexpr u32 AMBR_PHY_POWER_MGMT_SPD_EN = 0x01;  // smart speed
inline constexpr u32 AMBR_PHY_POWER_MGMT_D0_LPLU_AMBRIAA = 0x02;
inline constexpr u32 AMBR_PHY_POWER_MGMT_D3_LPLU_AMBRIAA = 0x04;

s32 ambr_check_for_link_AmbriY(struct ambr_hw* hw);
s32 ambr_check_for_link_media_swap(struct ambr_hw* hw);
s32 ambr_get_link_up_info_AmbriY(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_get_pcs_speed_and_duplex_AmbriY(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_setup_copper_link_AmbriY(struct ambr_hw* hw);
s32 ambr_setup_serdes_link_AmbriY(struct ambr_hw* hw);
void ambr_shutdown_serdes_link_AmbriY(struct ambr_hw* hw);
void ambr_power_up_serdes_link_AmbriY(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriY(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriAA(struct ambr_hw* hw);
s32 ambr_set_pcie_completion_timeout_AmbriY(struct ambr_hw* hw);
s32 ambr_reset_init_script_AmbriY(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriY(struct ambr_hw* hw);
void ambr_rx_fifo_flush_AmbriY(struct ambr_hw* hw);
s32 ambr_set_d0_lplu_state_AmbriY(struct ambr_hw* hw, bool active);
s32 ambr_set_d0_lplu_state_AmbriAA(struct ambr_hw* hw, bool active);
s32 ambr_set_d3_lplu_state_AmbriAA(struct ambr_hw* hw, bool active);
void ambr_clear_hw_cntrs_AmbriY(struct ambr_hw* hw);
void ambr_config_collision_dist_AmbriY(struct ambr_hw* hw);
s32 ambr_read_mac_addr_AmbriY(struct ambr_hw* hw);
s32 ambr_valid_led_default_AmbriY(struct ambr_hw* hw, u16* data);

// The parameter and init routines of AmbriAD..AmbriAF.
s32 ambr_init_nvm_params_AmbriAD(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriAD(struct ambr_hw* hw);
s32 ambr_init_nvm_params_AmbriAF(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriAF(struct ambr_hw* hw);

// NVM set-up and per-port checksums of AmbriY to AmbriAC.
inline constexpr u16 AMBR_NVM_COMPATIBILITY = 0x0003;
inline constexpr u16 AMBR_NVM_COMPAT_ALL_PORT_CHECKSUMS = 0x8000;  // AmbriAA
inline constexpr u16 AMBR_NVM_PORT_SECTIONS = 4;
// The first word of port n's 64-word section (its checksum is the last).
inline constexpr u16 AMBR_NVM_PORT_SECTION(u32 port) {
  return port == 0 ? 0 : static_cast<u16>(0x40 + 0x40 * port);
}

s32 ambr_init_nvm_params_AmbriY(struct ambr_hw* hw);
s32 ambr_validate_nvm_checksum_with_offset(struct ambr_hw* hw, u16 offset);
s32 ambr_update_nvm_checksum_with_offset(struct ambr_hw* hw, u16 offset);
s32 ambr_validate_nvm_checksum_AmbriAA(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum_AmbriAA(struct ambr_hw* hw);
s32 ambr_validate_nvm_checksum_AmbriAB(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum_AmbriAB(struct ambr_hw* hw);

// EEE, VLAN filter, EMI access and register helpers of AmbriY to AmbriAC.
inline constexpr u32 AMBR_MODEL_CTRL_AMBRIZ = 0x3500;
inline constexpr u32 AMBR_MODEL_CTRL_AMBRIAB = 0x5ACC;
inline constexpr u32 AMBR_CTRL_581C = 0x581C;
inline constexpr u32 AMBR_CTRL_581C_BIT30 = 0x40000000;
inline constexpr u32 AMBR_EEE_ADV_100 = 0x00000004;
inline constexpr u32 AMBR_EEE_ADV_1000 = 0x00000008;
inline constexpr u32 AMBR_EMI_ADDRESS = 0x10;  // PHY registers of the EMI window
inline constexpr u32 AMBR_EMI_DATA = 0x11;
inline constexpr u32 AMBR_VLAN_FILTER_WORDS = 128;

// The MAC side of an EEE set-up: the advertisement bits of mask as advertised
// (all cleared while EEE is disabled) and the LPI enables.
s32 ambr_write_eee_mac(struct ambr_hw* hw, u32 mask, u32 advertised);
s32 ambr_set_eee_AmbriAB(struct ambr_hw* hw, bool adv1G, bool adv100M);
s32 ambr_set_eee_AmbriAC(struct ambr_hw* hw, bool adv1G, bool adv100M);
s32 ambr_get_eee_status_AmbriAC(struct ambr_hw* hw, bool* status);
void ambr_write_vfta_AmbriAB(struct ambr_hw* hw, u32 offset, u32 value);
void ambr_clear_vfta_AmbriAB(struct ambr_hw* hw);
s32 __ambr_access_emi_reg(struct ambr_hw* hw, u16 address, u16* data, bool read);
s32 ambr_read_emi_reg(struct ambr_hw* hw, u16 address, u16* data);
void ambr_set_model_ctrl_bit31(struct ambr_hw* hw, bool set);
void ambr_set_model_ctrl_low_bits(struct ambr_hw* hw, bool set, u32 n);
void ambr_set_ctrl_581c_bit30(struct ambr_hw* hw, bool set);
u16 ambr_lookup_size_code(u32 code);
