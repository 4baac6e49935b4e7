// The link code of the DovraEF group: the internal link block's recipes
// behind the side-band fabric (KR, KX4, iXFI, SGMII, SFP speed), the SFP
// boards' set-up with the CS4227 retimer and its port expander, and the
// external copper PHYs (link, alarms, low-power link-up, LEDs, clause-22
// access).
#pragma once

#include "dovra_models.h"

// The registers and fields of this code, in a namespace of their own so
// that the other DovraEF files can name the same registers beside them.
namespace dovraef {

// ---- Internal link block (side-band target 0; port 1 adds 0x4000) ----

inline constexpr u32 DOVRA_SB_TARGET_INTERNAL_LINK = 0;
inline constexpr u32 DOVRA_SB_TARGET_KX4 = 2;
inline constexpr u32 DOVRA_SB_PORT_STRIDE = 0x4000;

inline constexpr u32 DOVRA_KRM_LINK_CTRL_1 = 0x420C;
inline constexpr u32 DOVRA_KRM_AN_CNTL_1 = 0x422C;
inline constexpr u32 DOVRA_KRM_LINK_S1 = 0x4200;
inline constexpr u32 DOVRA_KRM_LP_BASE_PAGE_HIGH = 0x436C;
inline constexpr u32 DOVRA_KRM_SGMII_CTRL = 0x42A0;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MASK_ST20 = 0x5054;
inline constexpr u32 DOVRA_KRM_RX_TRN_LINKUP_CTRL = 0x4B00;
inline constexpr u32 DOVRA_KRM_DSP_TXFFE_STATE_4 = 0x4634;
inline constexpr u32 DOVRA_KRM_DSP_TXFFE_STATE_5 = 0x4638;
inline constexpr u32 DOVRA_KRM_TX_COEFF_CTRL_1 = 0x5520;
inline constexpr u32 DOVRA_KRM_PORT_CAR_GEN_CTRL = 0x4010;
inline constexpr u32 DOVRA_KRM_PMD_DFX_BURNIN = 0x4E00;
inline constexpr u32 DOVRA_KX4_LINK_CNTL_1 = 0x4C;

// Link control bits.
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_RESTART = 0x80000000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_AN_EN = 0x20000000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_AN_CAP_KR = 0x00040000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_AN_CAP_KX = 0x00010000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_SGMII_MASK = 0x00003000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_SPEED_MASK = 0x00000700;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_SPEED_1G = 0x00000200;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_SPEED_10G = 0x00000400;
// SGMII control bits.
inline constexpr u32 DOVRA_KRM_SGMII_CTRL_BITS = 0x00081000;  // 19 and 12
// Link mode (DovraF).
inline constexpr u32 DOVRA_KRM_PMD_FLX_RESTART = 0x80000000;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_MASK = 0x7E000000;  // bits 30:25
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_SHIFT = 25;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_KR_AN = 0x24;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_SGMII = 0x13;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_SGMII_FW = 0x23;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_SFP_1G = 0x10;
inline constexpr u32 DOVRA_KRM_PMD_FLX_MODE_SFP_10G = 0x18;
inline constexpr u32 DOVRA_KRM_PMD_FLX_SFP_MASK = 0x00300000;  // bits 21:20
inline constexpr u32 DOVRA_KRM_PMD_FLX_SFP_NOT_LINEAR = 0x00100000;
// KX4 register bits.
inline constexpr u32 DOVRA_KX4_RESTART = 0x80000000;
inline constexpr u32 DOVRA_KX4_FORCE_2_5G = 0x40000000;
inline constexpr u32 DOVRA_KX4_AN_EN = 0x20000000;
inline constexpr u32 DOVRA_KX4_AN_CAP_10G = 0x00020000;
inline constexpr u32 DOVRA_KX4_AN_CAP_1G = 0x00010000;
inline constexpr u32 DOVRA_KX4_SPEED_MASK = 0x00000700;


// ---- CS4227 retimer and port expander ----

inline constexpr u8 DOVRA_CS4227 = 0xBE;
inline constexpr u16 DOVRA_CS4227_SCRATCH = 0x0002;
inline constexpr u16 DOVRA_CS4227_RESET_PENDING = 0x1357;
inline constexpr u16 DOVRA_CS4227_RESET_COMPLETE = 0x5AA5;
inline constexpr u16 DOVRA_CS4227_GLOBAL_ID_LSB = 0x0181;
inline constexpr u16 DOVRA_CS4227_EFUSE_STATUS = 0x5001;  // bit 0: EEPROM loaded
inline constexpr u16 DOVRA_CS4227_LINE_SPARE22_MSB = 0x12AD;
inline constexpr u16 DOVRA_CS4227_LINE_SPARE24_LSB = 0x12B0;
inline constexpr u16 DOVRA_CS4227_HOST_SPARE22_MSB = 0x1AAD;
inline constexpr u16 DOVRA_CS4227_HOST_SPARE24_LSB = 0x1AB0;
inline constexpr u16 DOVRA_CS4227_PORT_STRIDE = 0x1000;
inline constexpr u16 DOVRA_CS4227_EDC_MODE_CX1 = 5;  // linear (direct-attach) module
inline constexpr u16 DOVRA_CS4227_EDC_MODE_SR = 9;
inline constexpr u16 DOVRA_CS4227_SPEED_1G = 0x8000;
inline constexpr u32 DOVRA_CS4227_RESET_HOLD_US = 500;
inline constexpr u32 DOVRA_CS4227_RESET_DELAY_MS = 450;
inline constexpr u32 DOVRA_CS4227_RETRIES = 15;
inline constexpr u32 DOVRA_CS4227_CHECK_DELAY_MS = 30;

inline constexpr u8 DOVRA_PE = 0xE0;
inline constexpr u8 DOVRA_PE_OUTPUT = 1;
inline constexpr u8 DOVRA_PE_CONFIG = 3;
inline constexpr u8 DOVRA_PE_BIT1 = 0x02;  // the CS4227's reset line

// The line register of the DovraF SFP-behind-PHY board's external PHY.
inline constexpr u16 DOVRA_PHY_LINE_NUMBERING = 0x019F;
inline constexpr u16 DOVRA_PHY_LINE_NUMBERING_BY_INSTANCE = 0x10;
inline constexpr u16 DOVRA_PHY_LINE_MODULE = 0x12B0;  // + 0x1000 n
inline constexpr u16 DOVRA_PHY_LINE_MODULE_MASK = 0x000D;  // bits 3:2 and bit 0

// ---- External copper PHY (MMD, register) ----

inline constexpr u32 DOVRA_MDIO_PMA_PMD_DEV = 1;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_DEV = 7;
inline constexpr u32 DOVRA_MDIO_VENDOR_DEV = 0x1E;

inline constexpr u16 DOVRA_MDIO_AUTO_NEG_LINK_STATUS = 0x0004;
inline constexpr u16 DOVRA_MII_10GBASE_T_AUTONEG_CTRL = 0x0020;
inline constexpr u16 DOVRA_MII_AUTONEG_VENDOR_PROVISION_1 = 0xC400;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_STAT = 0xC800;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_STATUS_SPEED_MASK = 0x0007;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_STATUS_1GB = 0x0005;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_STATUS_10GB = 0x0007;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_SPEED_BITS = 0x0006;  // bits 2:1
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_SPEED_1GB = 0x0004;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_SPEED_10GB = 0x0006;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_TX_ALARM = 0xCC00;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VENDOR_TX_ALARM2 = 0xCC01;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_LINK_STATE_CHANGE = 0x0001;
inline constexpr u16 DOVRA_MDIO_PMA_TX_VEN_LASI_INT_MASK = 0xD401;
inline constexpr u16 DOVRA_MDIO_PMA_TX_VEN_LASI_INT_EN = 0x0001;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_LP_STATUS = 0xE820;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_LP_1000BASE_CAP = 0x8000;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VEN_LSC = 0xFC00;
inline constexpr u16 DOVRA_MDIO_AUTO_NEG_VEN_LSC_ALARM = 0x0200;  // bit 9

inline constexpr u16 DOVRA_MDIO_GLOBAL_LED_PROV = 0xC430;  // + n
inline constexpr u16 DOVRA_MDIO_GLOBAL_LED_MANUAL_SET = 0x0100;
inline constexpr u32 DOVRA_EXT_T_LED_COUNT = 3;
inline constexpr u16 DOVRA_MDIO_GLOBAL_ALARM_1 = 0xCC00;
inline constexpr u16 DOVRA_MDIO_GLOBAL_ALM_1_HI_TMP_FAIL = 0x4000;
inline constexpr u16 DOVRA_MDIO_GLOBAL_ALM_1_DEV_FAULT = 0x0010;
inline constexpr u16 DOVRA_MDIO_GLOBAL_FAULT_MSG = 0xC850;
inline constexpr u16 DOVRA_MDIO_GLOBAL_FAULT_MSG_HI_TMP = 0x8007;
inline constexpr u16 DOVRA_MDIO_GLOBAL_INT_MASK = 0xD400;
inline constexpr u16 DOVRA_MDIO_GLOBAL_INT_HI_TEMP_EN = 0x4000;
inline constexpr u16 DOVRA_MDIO_GLOBAL_INT_DEV_FAULT_EN = 0x0010;
inline constexpr u16 DOVRA_MDIO_GLOBAL_CHIP_STD_INT_FLAG = 0xFC00;
inline constexpr u16 DOVRA_MDIO_GLOBAL_STD_ALM2_INT = 0x0001;
inline constexpr u16 DOVRA_MDIO_GLOBAL_INT_CHIP_VEN_FLAG = 0xFC01;
inline constexpr u16 DOVRA_MDIO_GLOBAL_VEN_ALM_INT_EN = 0x1000;  // bit 12
inline constexpr u16 DOVRA_MDIO_GLOBAL_AN_VEN_ALM_INT_EN = 0x0004;  // bit 2
inline constexpr u16 DOVRA_MDIO_GLOBAL_INT_CHIP_STD_MASK = 0xFF00;
inline constexpr u16 DOVRA_MDIO_GLOBAL_INT_CHIP_VEN_MASK = 0xFF01;

// NVM word 0x38 (`eeprom.ctrl_word_3`).
inline constexpr u16 DOVRA_EEPROM_CTRL_4 = 0x38;
inline constexpr u16 DOVRA_EEPROM_CCD_BIT = 0x0008;       // LPLU enabled
inline constexpr u16 DOVRA_EEPROM_DISABLE_10G_LPLU = 0x0040;
inline constexpr u16 DOVRA_EEPROM_DISABLE_10G_LPLU_P1 = 0x0100;

// Fuse group 0 (DOVRA_FUSES0_GROUP0): bits 7:6 keep the DovraE copper
// board out of LPLU.
inline constexpr u32 DOVRA_FUSES0_LPLU_MASK = 0x000000C0;

// Clause-22 frames on the MDI command register.
inline constexpr u32 DOVRA_MDIO_CMD_BUSY = 0x40000000;
inline constexpr u32 DOVRA_MDIO_CMD_CL22_START = 0x10000000;
inline constexpr u32 DOVRA_MDIO_CMD_CL22_READ = 0x08000000;
inline constexpr u32 DOVRA_MDIO_CMD_CL22_WRITE = 0x04000000;
inline constexpr u32 DOVRA_MDIO_CMD_REG_SHIFT = 16;
inline constexpr u32 DOVRA_MDIO_CMD_PHY_ADDR_SHIFT = 21;
inline constexpr u32 DOVRA_MDIO_COMMAND_POLLS = 100;
inline constexpr u32 DOVRA_MDIO_CL22_MAX_REG = 31;

}  // namespace dovraef

// ---- Internal link set-up ----

s32 dovra_restart_an_internal_phy_dovraef(struct dovra_hw* hw);
s32 dovra_setup_kr_speeds_DovraEf(struct dovra_hw* hw, u32 speed);
s32 dovra_setup_backplane_kr_DovraEf(struct dovra_hw* hw);
s32 dovra_setup_backplane_kx4_DovraEf(struct dovra_hw* hw);
s32 dovra_setup_internal_ixfi_DovraEf(struct dovra_hw* hw, u32* speed);
s32 dovra_tune_ixfi_DovraE(struct dovra_hw* hw);
s32 dovra_setup_sgmii_link_dovraf(struct dovra_hw* hw, u32 speed, bool autoneg_wait);
s32 dovra_setup_sgmii_fw_link_dovraf(struct dovra_hw* hw, u32 speed, bool autoneg_wait);
s32 dovra_setup_sfp_speed_dovraf(struct dovra_hw* hw, u32* speed);
s32 dovra_force_internal_link_10g_DovraEf(struct dovra_hw* hw);

// ---- SFP boards, retimer and port expander ----

s32 dovra_setup_sfp_link_DovraE(struct dovra_hw* hw, u32 speed, bool autoneg_wait);
s32 dovra_setup_mac_link_sfp_dovraf(struct dovra_hw* hw, u32 speed, bool autoneg_wait);
void dovra_check_cs4227(struct dovra_hw* hw);
s32 dovra_reset_cs4227(struct dovra_hw* hw);
s32 dovra_cs4227_read(struct dovra_hw* hw, u16 reg, u16* value);
s32 dovra_cs4227_write(struct dovra_hw* hw, u16 reg, u16 value);
s32 dovra_read_pe(struct dovra_hw* hw, u8 reg, u8* value);
s32 dovra_write_pe(struct dovra_hw* hw, u8 reg, u8 value);

// ---- External copper PHY ----

s32 dovra_get_ext_t_phy_alarms_DovraEf(struct dovra_hw* hw, bool* lsc);
s32 dovra_enable_ext_t_lasi_DovraEf(struct dovra_hw* hw);
s32 dovra_handle_ext_t_lasi_DovraEf(struct dovra_hw* hw);
s32 dovra_reset_ext_t_phy_DovraEf(struct dovra_hw* hw);
s32 dovra_read_ext_t_link_DovraEf(struct dovra_hw* hw, bool* link_up);
s32 dovra_setup_internal_link_t_DovraEf(struct dovra_hw* hw);
s32 dovra_setup_mac_link_t_DovraEf(struct dovra_hw* hw, u32 speed, bool autoneg_wait);
s32 dovra_check_link_ext_t_DovraEf(struct dovra_hw* hw, u32* speed, bool* link_up,
                                   bool link_up_wait);
s32 dovra_get_lplu_speed_t_DovraEf(struct dovra_hw* hw, u32* lcd_speed);
s32 dovra_enter_lplu_ext_t_DovraEf(struct dovra_hw* hw);
s32 dovra_led_on_t_DovraEf(struct dovra_hw* hw, u32 led_idx);
s32 dovra_led_off_t_DovraEf(struct dovra_hw* hw, u32 led_idx);
s32 dovra_read_phy_reg_mdi_22(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data);
s32 dovra_write_phy_reg_mdi_22(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data);
