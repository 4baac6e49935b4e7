// The chipset-integrated model groups AmbriO to AmbriX: the platform flash
// that holds their NVM in two banks, the software flag, the MAC, link, PHY
// and power routines of the groups and the NVM operations on the flash.
#pragma once

#include "ambr_hw.h"
#include "ambr_models.h"
#include "ambr_phy.h"

// ---- Platform flash window (offsets from flash_address) ----

inline constexpr u32 AMBR_FLASH_REGION = 0x00;
inline constexpr u32 AMBR_FLASH_STATUS = 0x04;
inline constexpr u32 AMBR_FLASH_CTRL = 0x06;
inline constexpr u32 AMBR_FLASH_ADDR = 0x08;
inline constexpr u32 AMBR_FLASH_DATA = 0x10;
// AmbriU and later: the flash window inside the register space.
inline constexpr u32 AMBR_FLASH_WINDOW_IN_REGISTERS = 0xE000;

inline constexpr u16 AMBR_FLASH_STATUS_DONE = 0x0001;
inline constexpr u16 AMBR_FLASH_STATUS_ERROR = 0x0002;
inline constexpr u16 AMBR_FLASH_STATUS_ACCESS_ERROR = 0x0004;
inline constexpr u16 AMBR_FLASH_STATUS_BLOCK_SIZE = 0x0018;
inline constexpr u32 AMBR_FLASH_STATUS_BLOCK_SIZE_SHIFT = 3;
inline constexpr u16 AMBR_FLASH_STATUS_IN_PROGRESS = 0x0020;
inline constexpr u16 AMBR_FLASH_STATUS_DESCRIPTOR_VALID = 0x4000;

inline constexpr u16 AMBR_FLASH_CTRL_GO = 0x0001;
inline constexpr u16 AMBR_FLASH_CTRL_CYCLE = 0x0006;
inline constexpr u16 AMBR_FLASH_CTRL_READ = 0x0000;
inline constexpr u16 AMBR_FLASH_CTRL_WRITE = 0x0004;
inline constexpr u16 AMBR_FLASH_CTRL_ERASE = 0x0006;
inline constexpr u16 AMBR_FLASH_CTRL_COUNT = 0x0300;
inline constexpr u32 AMBR_FLASH_CTRL_COUNT_SHIFT = 8;

inline constexpr u32 AMBR_FLASH_CYCLE_POLLS = 10000000;
inline constexpr u32 AMBR_FLASH_CYCLE_ATTEMPTS = 11;
inline constexpr u32 AMBR_FLASH_WRITE_RETRIES = 100;
inline constexpr u32 AMBR_FLASH_ERASE_ATTEMPTS = 10;
inline constexpr u32 AMBR_FLASH_LINEAR_ADDRESS_MASK = 0x00FFFFFF;
inline constexpr u32 AMBR_FLASH_SECTOR_SIZE = 4096;

// NVM words of the bank layout.
inline constexpr u16 AMBR_NVM_SIGNATURE_WORD = 0x13;
inline constexpr u16 AMBR_NVM_SIGNATURE_MASK = 0xC000;
inline constexpr u16 AMBR_NVM_SIGNATURE_VALID = 0x8000;
inline constexpr u8 AMBR_NVM_SIGNATURE_BYTE_MASK = 0xC0;
inline constexpr u8 AMBR_NVM_SIGNATURE_BYTE_VALID = 0x80;
inline constexpr u16 AMBR_NVM_K1_CONFIG_WORD = 0x1B;
inline constexpr u16 AMBR_LED_DEFAULT_AMBRIO = 0x1981;

// ---- MAC registers of these groups ----

inline constexpr u32 AMBR_STRAP = 0x000C;
inline constexpr u32 AMBR_K1_BEACON = 0x0024;
inline constexpr u32 AMBR_EXTCNF_FEATURE = 0x0028;  // FC_ADDR_LOW on the other models
inline constexpr u32 AMBR_PHY_CONFIG_TIMER = 0x003C;
inline constexpr u32 AMBR_OBFF_CTRL = 0x00F0;
inline constexpr u32 AMBR_OBFF_THRESHOLD = 0x00F4;
inline constexpr u32 AMBR_LTR_VALUE = 0x00F8;
inline constexpr u32 AMBR_TIPG = 0x0410;
inline constexpr u32 AMBR_EXTCNF_SIZE = 0x0F08;
inline constexpr u32 AMBR_PCIE_ANALOG = 0x0F18;
inline constexpr u32 AMBR_PBS = 0x1008;
inline constexpr u32 AMBR_PBECCSTS = 0x100C;
inline constexpr u32 AMBR_TX_BIAS = 0x3004;
inline constexpr u32 AMBR_RX_FILTER_DEBUG = 0x5F04;
inline constexpr u32 AMBR_FC_REFRESH = 0x5F40;
inline constexpr u32 AMBR_RAICC = 0x5F50;  // + 4 n: CRC of receive address n
inline constexpr u32 AMBR_SHRA_LOW(u32 n) {
  return 0x05430 + 8 * n;
}
inline constexpr u32 AMBR_SHRA_HIGH(u32 n) {
  return 0x05434 + 8 * n;
}

inline constexpr u32 AMBR_CTRL_LANPHYPC_OVERRIDE = 0x00010000;
inline constexpr u32 AMBR_CTRL_LANPHYPC_VALUE = 0x00020000;
inline constexpr u32 AMBR_CTRL_MEHE = 0x00080000;  // memory-error handling
inline constexpr u32 AMBR_CTRL_SPEED_MASK = 0x00000300;
inline constexpr u32 AMBR_CTRL_FRCSPD = 0x00000800;
inline constexpr u32 AMBR_CTRL_FRCDPX = 0x00001000;
inline constexpr u32 AMBR_STATUS_LAN_INIT_DONE = 0x00000200;
inline constexpr u32 AMBR_STATUS_PHYRA = 0x00000400;
inline constexpr u32 AMBR_EECD_SEC1VAL_VALID = 0x00000300;  // AmbriO, AmbriP: bits 8 and 9
inline constexpr u32 AMBR_EECD_SEC1VAL = 0x00400000;
inline constexpr u32 AMBR_EECD_PLL_CLOCK_REQUEST = 0x00000100;  // AmbriT and later
inline constexpr u32 AMBR_EECD_K1_ENTRY = 0x00000200;
inline constexpr u32 AMBR_EECD_K1_OFF_ENABLE = 0x80000000;
inline constexpr u32 AMBR_CTRL_EXT_LPCD = 0x00000004;  // LANPHYPC cycle done
inline constexpr u32 AMBR_CTRL_EXT_FORCE_SMBUS = 0x00000800;
inline constexpr u32 AMBR_CTRL_EXT_SPD_BYPS = 0x00008000;
inline constexpr u32 AMBR_CTRL_EXT_RO_DIS = 0x00020000;
inline constexpr u32 AMBR_CTRL_EXT_PHYPDEN = 0x00100000;
inline constexpr u32 AMBR_CTRL_EXT_BIT22 = 0x00400000;
inline constexpr u32 AMBR_CTRL_EXT_JUMBO = 0x00001000;  // set by the module's jumbo switch
inline constexpr u32 AMBR_EXTCNF_CTRL_OEM_WRITE_ENABLE = 0x00000001;
inline constexpr u32 AMBR_EXTCNF_CTRL_LCD_WRITE_ENABLE = 0x00000008;
inline constexpr u32 AMBR_EXTCNF_CTRL_SWFLAG = 0x00000020;
inline constexpr u32 AMBR_EXTCNF_CTRL_GATE_PHY_CFG = 0x00000080;
inline constexpr u32 AMBR_EXTCNF_CTRL_POINTER_MASK = 0x0FFF0000;
inline constexpr u32 AMBR_EXTCNF_CTRL_POINTER_SHIFT = 16;
inline constexpr u32 AMBR_EXTCNF_SIZE_LENGTH_MASK = 0x00FF0000;
inline constexpr u32 AMBR_EXTCNF_SIZE_LENGTH_SHIFT = 16;
inline constexpr u32 AMBR_EXTCNF_FEATURE_LCD_AMBRIO_AB = 0x00000001;
inline constexpr u32 AMBR_EXTCNF_FEATURE_LCD = 0x08000000;
inline constexpr u32 AMBR_PHY_POWER_CTRL_NOND0A_GBE_DISABLE = 0x00000008;
inline constexpr u32 AMBR_PHY_POWER_CTRL_GBE_DISABLE = 0x00000040;
inline constexpr u32 AMBR_FWSM_RSPCIPHY = 0x00000040;  // PHY reset allowed
inline constexpr u32 AMBR_FWSM_MODE_MASK = 0x0000000E;
inline constexpr u32 AMBR_FWSM_MODE_IAMT = 0x00000004;
inline constexpr u32 AMBR_FWSM_WLOCK_MAC_MASK = 0x00000380;
inline constexpr u32 AMBR_FWSM_WLOCK_MAC_SHIFT = 7;
inline constexpr u32 AMBR_PBECCSTS_ECC_ENABLE = 0x00010000;
inline constexpr u32 AMBR_RCTL_SECRC = 0x04000000;

// ---- PHY registers (page.register in the dn encoding) ----

inline constexpr u32 AMBR_DN_REG(u32 page, u32 reg) {
  return page << AMBR_PHY_PAGE_SHIFT | reg;
}
inline constexpr u32 AMBR_OEM_BITS = AMBR_DN_REG(768, 25);
inline constexpr u32 AMBR_SMBUS_ADDR = AMBR_DN_REG(768, 26);
inline constexpr u32 AMBR_LED_CONFIG = AMBR_DN_REG(768, 30);
inline constexpr u32 AMBR_TRESK_MODE_CTRL = AMBR_DN_REG(769, 16);
inline constexpr u32 AMBR_PORT_GEN_CFG = AMBR_DN_REG(769, 17);
inline constexpr u32 AMBR_RX_PATH_CTRL = AMBR_DN_REG(769, 20);
inline constexpr u32 AMBR_SMBUS_CTRL = AMBR_DN_REG(769, 23);
inline constexpr u32 AMBR_PREAMBLE_CTRL = AMBR_DN_REG(769, 25);
inline constexpr u32 AMBR_PAUSE_TIME_COPY = AMBR_DN_REG(769, 27);
inline constexpr u32 AMBR_SLEEP_CTRL = AMBR_DN_REG(769, 28);
inline constexpr u32 AMBR_TRESK_FIFO_CTRL = AMBR_DN_REG(770, 16);
inline constexpr u32 AMBR_PM_CTRL = AMBR_DN_REG(770, 17);
inline constexpr u32 AMBR_INBAND_CTRL = AMBR_DN_REG(770, 18);
inline constexpr u32 AMBR_TRESK_DIAG = AMBR_DN_REG(770, 19);
inline constexpr u32 AMBR_LPI_GPIO_CTRL = AMBR_DN_REG(772, 18);
inline constexpr u32 AMBR_LPI_CTRL = AMBR_DN_REG(772, 20);
inline constexpr u32 AMBR_MEMORY_POWER = AMBR_DN_REG(772, 26);
inline constexpr u32 AMBR_PLL_CLOCK_GATE = AMBR_DN_REG(772, 28);
inline constexpr u32 AMBR_PHY_CONFIG_REG = AMBR_DN_REG(772, 29);
inline constexpr u32 AMBR_VOLTAGE_REG_CTRL = AMBR_DN_REG(776, 18);
inline constexpr u32 AMBR_TX_PTR_GAP = AMBR_DN_REG(776, 20);
inline constexpr u32 AMBR_JUMBO_REG_776_23 = AMBR_DN_REG(776, 23);
inline constexpr u32 AMBR_PHY_STATS_PAGE = 778;
inline constexpr u32 AMBR_PHY_STATS_PAGE_SELECT = 0x6140;  // page 778 << 5
// A register of the wake-up page: register bits above 4 travel from bit 21.
inline constexpr u32 AMBR_WAKEUP_REG(u32 reg) {
  return (reg & 0xFFE0) << 16 | AMBR_WAKEUP_PAGE << AMBR_PHY_PAGE_SHIFT | (reg & 0x1F);
}
inline constexpr u32 AMBR_WAKEUP_MTA(u32 i, u32 half) {  // half 0: bits 0-15, 1: bits 16-31
  return AMBR_WAKEUP_REG(0x80 + 2 * i + half);
}
inline constexpr u32 AMBR_WAKEUP_RAR(u32 n, u32 word) {  // four registers per address
  return AMBR_WAKEUP_REG(16 + 4 * n + word);
}
inline constexpr u32 AMBR_WAKEUP_PROXY_CTRL = AMBR_WAKEUP_REG(70);
static_assert(AMBR_WAKEUP_PROXY_CTRL == 0x406406);
inline constexpr u16 AMBR_OEM_BITS_LPLU = 0x0004;
inline constexpr u16 AMBR_OEM_BITS_GBE_DISABLE = 0x0040;
inline constexpr u16 AMBR_OEM_BITS_RESTART_AN = 0x0400;
inline constexpr u16 AMBR_PM_CTRL_K1_CLOCK_REQUEST = 0x0200;
inline constexpr u16 AMBR_PM_CTRL_K1_ENABLE = 0x4000;
inline constexpr u16 AMBR_TRESK_DIAG_PCS_LOCK_LOST = 0x0002;
inline constexpr u16 AMBR_LPI_CTRL_100_ENABLE = 0x2000;
inline constexpr u16 AMBR_LPI_CTRL_1000_ENABLE = 0x4000;
inline constexpr u16 AMBR_MDIO_SLOW_MODE = 0x0400;

// EMI registers (through the EMI window at PHY registers 16/17).
inline constexpr u16 AMBR_EMI_RX_CONFIG_AMBRIS = 0x3412;
inline constexpr u16 AMBR_EMI_RX_CONFIG = 0xB20C;
inline constexpr u16 AMBR_EMI_EEE_ADVERTISEMENT = 0x8001;
inline constexpr u16 AMBR_EMI_EEE_LP_ABILITY = 0x8002;
inline constexpr u16 AMBR_EMI_EEE_PCS_STATUS = 0x9401;
inline constexpr u16 AMBR_EEE_100_SUPPORTED = 0x0002;
inline constexpr u16 AMBR_EEE_1000_SUPPORTED = 0x0004;

// tresk registers of these groups.
inline constexpr u32 AMBR_TRESK_CTRL_REG = 0x01;
inline constexpr u32 AMBR_TRESK_DIAGNOSTICS = 0x03;
inline constexpr u32 AMBR_TRESK_TIMEOUTS = 0x04;
inline constexpr u32 AMBR_TRESK_K1_CONFIG = 0x07;
inline constexpr u32 AMBR_TRESK_INBAND_PARAM = 0x09;
inline constexpr u32 AMBR_TRESK_HD_CTRL = 0x10;
inline constexpr u16 AMBR_TRESK_K1_ENABLE = 0x0002;
inline constexpr u16 AMBR_TRESK_NEAR_END_LOOPBACK = 0x1000;

// ---- Platform flash access and software flag ----

s32 ambr_valid_nvm_bank_detect_AmbriO(struct ambr_hw* hw, u32* bank);
s32 ambr_flash_cycle_init_AmbriO(struct ambr_hw* hw);
s32 ambr_flash_cycle_AmbriO(struct ambr_hw* hw, u32 limit);
s32 ambr_read_flash_data_AmbriO(struct ambr_hw* hw, u32 offset, u8 size, u16* data);
s32 ambr_read_flash_data32_AmbriO(struct ambr_hw* hw, u32 offset, u32* data);
s32 ambr_write_flash_data_AmbriO(struct ambr_hw* hw, u32 offset, u8 size, u16 data);
s32 ambr_write_flash_data32_AmbriO(struct ambr_hw* hw, u32 offset, u32 data);
s32 ambr_read_flash_byte_AmbriO(struct ambr_hw* hw, u32 offset, u8* data);
s32 ambr_read_flash_word_AmbriO(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_read_flash_dword_AmbriO(struct ambr_hw* hw, u32 offset, u32* data);
s32 ambr_write_flash_byte_AmbriO(struct ambr_hw* hw, u32 offset, u8 data);
s32 ambr_write_flash_word_AmbriO(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_retry_write_flash_byte_AmbriO(struct ambr_hw* hw, u32 offset, u8 data);
s32 ambr_retry_write_flash_dword_AmbriO(struct ambr_hw* hw, u32 offset, u32 data);
s32 ambr_erase_flash_bank_AmbriO(struct ambr_hw* hw, u32 bank);
// The erase blocks making up [offset, offset + size) of the NVM region
// (byte offsets; -1 unless both ends fall on erase-block boundaries inside
// the region).
s32 ambr_erase_flash_range_AmbriO(struct ambr_hw* hw, u32 offset, u32 size);
s32 ambr_acquire_swflag_AmbriO(struct ambr_hw* hw);
void ambr_release_swflag_AmbriO(struct ambr_hw* hw);
s32 ambr_acquire_swflag_AmbriO_bq(struct ambr_hw* hw);
void ambr_release_swflag_AmbriO_bq(struct ambr_hw* hw);

// ---- MAC set-up, reset and MAC operations ----

s32 ambr_init_mac_params_AmbriO(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriO(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriO(struct ambr_hw* hw);
void ambr_initialize_hw_bits_AmbriO(struct ambr_hw* hw);
s32 ambr_get_cfg_done_AmbriO(struct ambr_hw* hw);
void ambr_lan_init_done_AmbriO(struct ambr_hw* hw);
s32 ambr_get_bus_info_AmbriO(struct ambr_hw* hw);
bool ambr_check_mng_mode_AmbriO(struct ambr_hw* hw);
bool ambr_check_mng_mode_AmbriR(struct ambr_hw* hw);
s32 ambr_rar_set_AmbriS(struct ambr_hw* hw, u8* address, u32 index);
s32 ambr_rar_set_AmbriT(struct ambr_hw* hw, u8* address, u32 index);
void ambr_update_mc_addr_list_AmbriS(struct ambr_hw* hw, u8* addresses, u32 count);
s32 ambr_cleanup_led_AmbriO(struct ambr_hw* hw);
s32 ambr_led_on_AmbriO(struct ambr_hw* hw);
s32 ambr_led_off_AmbriO(struct ambr_hw* hw);
s32 ambr_id_led_init_AmbriR(struct ambr_hw* hw);
s32 ambr_setup_led_AmbriR(struct ambr_hw* hw);
s32 ambr_cleanup_led_AmbriR(struct ambr_hw* hw);
s32 ambr_led_on_AmbriR(struct ambr_hw* hw);
s32 ambr_led_off_AmbriR(struct ambr_hw* hw);
void ambr_clear_hw_cntrs_AmbriO(struct ambr_hw* hw);

// ---- Link, K1, EEE and platform power management ----

s32 ambr_setup_link_AmbriO(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriO(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriT(struct ambr_hw* hw);
s32 ambr_check_for_copper_link_AmbriO(struct ambr_hw* hw);
s32 ambr_get_link_up_info_AmbriO(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_configure_k1_AmbriO(struct ambr_hw* hw, bool enable);
s32 ambr_k1_gig_workaround_dn(struct ambr_hw* hw, bool link);
s32 ambr_k1_workaround_rowan(struct ambr_hw* hw);
s32 ambr_k1_speed_workaround_AmbriT(struct ambr_hw* hw, bool link);
s32 ambr_set_eee_AmbriR(struct ambr_hw* hw);
s32 ambr_platform_pm_AmbriT(struct ambr_hw* hw, bool link);
// Nanoseconds of an encoded latency (value bits 0-9, scale bits 10-12).
u64 ambr_ltr_to_ns(u16 latency);
s32 ambr_set_obff_timer_AmbriT(struct ambr_hw* hw, u32 interval);
void ambr_set_tresk_lock_loss_workaround_AmbriO(struct ambr_hw* hw, bool on);
bool ambr_get_tresk_lock_loss_workaround_AmbriO(struct ambr_hw* hw);
s32 ambr_tresk_lock_loss_workaround_AmbriO(struct ambr_hw* hw);
void ambr_gig_downshift_workaround_AmbriO(struct ambr_hw* hw);

// ---- PHY set-up, reset and PHY workarounds ----

s32 ambr_init_phy_params_AmbriO(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriR(struct ambr_hw* hw);
bool ambr_phy_is_accessible_AmbriR(struct ambr_hw* hw);
void ambr_toggle_lanphypc_AmbriT(struct ambr_hw* hw);
s32 ambr_init_phy_workarounds_AmbriR(struct ambr_hw* hw);
void ambr_gate_hw_phy_config_AmbriO(struct ambr_hw* hw, bool gate);
s32 ambr_check_reset_block_AmbriO(struct ambr_hw* hw);
s32 ambr_phy_hw_reset_AmbriO(struct ambr_hw* hw);
s32 ambr_post_phy_reset_AmbriO(struct ambr_hw* hw);
s32 ambr_dn_phy_workarounds_AmbriO(struct ambr_hw* hw);
s32 ambr_rowan_phy_workarounds_AmbriO(struct ambr_hw* hw);
s32 ambr_dn_phy_tuning_workaround_AmbriO(struct ambr_hw* hw);
s32 ambr_set_mdio_slow_mode_dn(struct ambr_hw* hw);
s32 ambr_sw_lcd_config_AmbriO(struct ambr_hw* hw);
s32 ambr_oem_bits_config_AmbriO(struct ambr_hw* hw, bool d0_state);
s32 ambr_write_smbus_addr(struct ambr_hw* hw);
s32 __ambr_access_emi_reg_locked(struct ambr_hw* hw, u16 address, u16* data, bool read);
s32 ambr_read_emi_reg_locked(struct ambr_hw* hw, u16 address, u16* data);
s32 ambr_write_emi_reg_locked(struct ambr_hw* hw, u16 address, u16 data);
void ambr_power_down_phy_AmbriO(struct ambr_hw* hw);

// ---- PHY power states and jumbo frames ----

s32 ambr_set_lplu_state_AmbriR(struct ambr_hw* hw, bool active);
s32 ambr_set_d0_lplu_state_AmbriO(struct ambr_hw* hw, bool active);
s32 ambr_set_d3_lplu_state_AmbriO(struct ambr_hw* hw, bool active);
void ambr_suspend_workarounds_AmbriO(struct ambr_hw* hw);
s32 ambr_resume_workarounds_AmbriR(struct ambr_hw* hw);
void ambr_tarn3_phy_powerdown_workaround_AmbriO(struct ambr_hw* hw);
s32 ambr_dn_phy_powerdown_workaround_AmbriO(struct ambr_hw* hw);
s32 ambr_rowan_jumbo_workaround_AmbriO(struct ambr_hw* hw, bool enable);
void ambr_copy_rx_addrs_to_phy_AmbriO(struct ambr_hw* hw);
u32 ambr_calc_rx_da_crc(const u8 address[6]);

// ---- NVM operations over the platform flash ----

s32 ambr_init_nvm_params_AmbriO(struct ambr_hw* hw);
s32 ambr_acquire_nvm_AmbriO(struct ambr_hw* hw);
void ambr_release_nvm_AmbriO(struct ambr_hw* hw);
s32 ambr_read_nvm_AmbriO(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_nvm_AmbriU(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm_AmbriO(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_update_nvm_checksum_AmbriO(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum_AmbriU(struct ambr_hw* hw);
s32 ambr_validate_nvm_checksum_AmbriO(struct ambr_hw* hw);
s32 ambr_valid_led_default_AmbriO(struct ambr_hw* hw, u16* data);
// Every shadow entry back to {0xFFFF, not modified}.
void ambr_clear_shadow_ram_AmbriO(struct ambr_hw* hw);
