// The Dovra model groups: the board roles by device ID and the routines each
// model's operation table installs. DovraA here; the later models add their
// own sections.
#pragma once

#include "dovra_hic.h"
#include "dovra_nvm_id.h"
#include "dovra_phy.h"

// ---- DovraA ----

// Board roles (the IDs are chosen in naldevids.h).
inline constexpr const u16 (&DOVRA_DEV_ID_DovraA_BACKPLANE)[2] = nalids::dovra::kABackplane;
inline constexpr u16 DOVRA_DEV_ID_DovraA_COPPER = nalids::dovra::kACopper;
inline constexpr u16 DOVRA_DEV_ID_DovraA_COPPER_T = nalids::dovra::kACopperT;
inline constexpr const u16 (&DOVRA_DEV_ID_DovraA_MEDIA6)[2] = nalids::dovra::kAMedia6;
inline constexpr const u16 (&DOVRA_DEV_ID_DovraA_SR)[2] = nalids::dovra::kASr;
inline constexpr u16 DOVRA_DEV_ID_DovraA_SFP_LOM = nalids::dovra::kASfpLom;
inline constexpr u16 DOVRA_DEV_ID_DovraA_DA = nalids::dovra::kADa;
inline constexpr u16 DOVRA_DEV_ID_DovraA_LR = nalids::dovra::kALr;
inline constexpr u16 DOVRA_DEV_ID_DovraA_FIBER = nalids::dovra::kAFiber;
inline constexpr u16 DOVRA_DEV_ID_DovraB_TN = nalids::dovra::kBTn;

// The media type and the physical layer a DovraA board's role gives (0: the
// board has no forced physical layer; media 0: not a DovraA board).
struct dovra_board_role_DovraA {
  u32 media_type;
  u64 physical_layer;
};
dovra_board_role_DovraA dovra_board_role_of_DovraA(u16 device_id);

// Registers of DovraA.
inline constexpr u32 DOVRA_ATLAS_PDN_CTL = 0x04800;  // analog-block control
inline constexpr u32 DOVRA_ATLAS_CTL_READ = 0x00010000;
inline constexpr u32 DOVRA_GCR = 0x11000;
inline constexpr u32 DOVRA_GCR_CMPL_TMOUT_MASK = 0x0000F000;
inline constexpr u32 DOVRA_GCR_CMPL_TMOUT_10ms = 0x00001000;
inline constexpr u32 DOVRA_GCR_CMPL_TMOUT_RESEND = 0x00010000;
inline constexpr u32 DOVRA_GCR_CAP_VER2 = 0x00040000;
inline constexpr u32 DOVRA_PBA_FIXUP = 0x110B0;
inline constexpr u32 DOVRA_PBA_FIXUP_BITS = 0x00240240;  // bits 21, 18, 9 and 6
inline u32 DOVRA_DCA_TXCTRL_DovraA(u32 q) {
  return 0x07200 + 4 * q;
}
inline constexpr u32 DOVRA_FCRTL_DovraA0 = 0x03220;  // + 8 i
inline constexpr u32 DOVRA_FCRTH_DovraA0 = 0x03260;  // + 8 i
inline constexpr u32 DOVRA_FCTRL_RPFCE = 0x00004000;
inline constexpr u32 DOVRA_FCTRL_RFCE = 0x00008000;
inline constexpr u32 DOVRA_FCTRL_DPF = 0x00002000;
inline constexpr u32 DOVRA_RAH_VIND_MASK = 0x003C0000;
inline constexpr u32 DOVRA_RAH_VIND_SHIFT = 18;
inline constexpr u32 DOVRA_VFTAVIND = 0x0A200;  // four arrays of 128 words, 0x200 apart

// AUTOC fields of DovraA.
inline constexpr u32 DOVRA_AUTOC_LMS_MASK = 0x0000E000;
inline constexpr u32 DOVRA_AUTOC_LMS_1G_LINK_NO_AN = 0x00000000;
inline constexpr u32 DOVRA_AUTOC_LMS_10G_LINK_NO_AN = 0x00002000;
inline constexpr u32 DOVRA_AUTOC_LMS_1G_AN = 0x00004000;
inline constexpr u32 DOVRA_AUTOC_LMS_KX4_AN = 0x00008000;
inline constexpr u32 DOVRA_AUTOC_LMS_KX4_AN_1G_AN = 0x0000C000;
inline constexpr u32 DOVRA_AUTOC_10G_PMA_PMD_MASK = 0x00000180;
inline constexpr u32 DOVRA_AUTOC_10G_XAUI = 0x00000000;
inline constexpr u32 DOVRA_AUTOC_10G_KX4 = 0x00000080;
inline constexpr u32 DOVRA_AUTOC_10G_CX4 = 0x00000100;
inline constexpr u32 DOVRA_AUTOC_1G_KX = 0x00000200;
inline constexpr u32 DOVRA_AUTOC_KX_SUPP = 0x40000000;
inline constexpr u32 DOVRA_AUTOC_KX4_SUPP = 0x80000000;
inline constexpr u32 DOVRA_AUTOC_KX4_KX_SUPP_MASK = 0xC0000000;

// NL PHY module access and link (device 1).
inline constexpr u32 DOVRA_I2C_EEPROM_DEV_ADDR_NL_CMD = 0xC30A;
inline constexpr u32 DOVRA_I2C_EEPROM_DATA_NL = 0xC30B;
inline constexpr u32 DOVRA_I2C_EEPROM_STATUS_NL = 0xC30C;
inline constexpr u32 DOVRA_I2C_EEPROM_STATUS_MASK = 0x3;
inline constexpr u32 DOVRA_I2C_EEPROM_STATUS_PASS = 0x1;
inline constexpr u32 DOVRA_I2C_EEPROM_STATUS_IN_PROGRESS = 0x3;
inline constexpr u32 DOVRA_I2C_EEPROM_READ_NL = 0x100;
inline constexpr u32 DOVRA_NL_LINK_STATUS = 0xC79F;
inline constexpr u32 DOVRA_NL_LINK_FAULT = 0xC00C;

s32 dovra_init_ops_DovraA(struct dovra_hw* hw);
s32 dovra_init_phy_ops_DovraA(struct dovra_hw* hw);
u32 dovra_get_media_type_DovraA(struct dovra_hw* hw);
u64 dovra_get_supported_physical_layer_DovraA(struct dovra_hw* hw);
s32 dovra_get_link_capabilities_DovraA(struct dovra_hw* hw, u32* speed, bool* autoneg);
s32 dovra_start_mac_link_DovraA(struct dovra_hw* hw, bool autoneg_wait_to_complete);
s32 dovra_setup_mac_link_DovraA(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_setup_copper_link_DovraA(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_check_mac_link_DovraA(struct dovra_hw* hw, u32* speed, bool* link_up,
                                bool link_up_wait_to_complete);
s32 dovra_validate_link_ready(struct dovra_hw* hw);
void dovra_set_lan_id_multi_port_pcie_DovraA(struct dovra_hw* hw);
s32 dovra_read_analog_reg8_DovraA(struct dovra_hw* hw, u32 reg, u8* val);
s32 dovra_write_analog_reg8_DovraA(struct dovra_hw* hw, u32 reg, u8 val);
s32 dovra_enable_rx_dma_DovraA(struct dovra_hw* hw, u32 regval);
s32 dovra_read_i2c_phy_DovraA(struct dovra_hw* hw, u8 dev_addr, u8 byte_offset, u8* data);
s32 dovra_read_i2c_eeprom_DovraA(struct dovra_hw* hw, u8 byte_offset, u8* eeprom_data);
s32 dovra_read_i2c_sff8472_DovraA(struct dovra_hw* hw, u8 byte_offset, u8* sff8472_data);

s32 dovra_reset_hw_DovraA(struct dovra_hw* hw);
s32 dovra_reset_hw_rev_0_DovraA(struct dovra_hw* hw);
s32 dovra_start_hw_DovraA(struct dovra_hw* hw);
void dovra_enable_relaxed_ordering_DovraA(struct dovra_hw* hw);
void dovra_set_pcie_completion_timeout_DovraA(struct dovra_hw* hw);

s32 dovra_fc_enable_DovraA(struct dovra_hw* hw);
s32 dovra_set_quepart_DovraA(struct dovra_hw* hw, u32 rar, u32 vmdq);
s32 dovra_clear_quepart_DovraA(struct dovra_hw* hw, u32 rar, u32 vmdq);
s32 dovra_set_vfta_DovraA(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
s32 dovra_clear_vfta_DovraA(struct dovra_hw* hw);
void dovra_set_rxpba_DovraA(struct dovra_hw* hw, s32 num_pb, u32 headroom, s32 strategy);

// ---- DovraB ----

inline constexpr const u16 (&DOVRA_DEV_ID_DovraB_BACKPLANE)[7] = nalids::dovra::kBBackplane;
inline constexpr const u16 (&DOVRA_DEV_ID_DovraB_FIBER)[6] = nalids::dovra::kBFiber;
inline constexpr u16 DOVRA_DEV_ID_DovraB_EMU = nalids::dovra::kBEmu;
inline constexpr u16 DOVRA_DEV_ID_DovraB_CX4 = nalids::dovra::kBCx4;
inline constexpr u16 DOVRA_DEV_ID_DovraB_COPPER = nalids::dovra::kBCopper;
inline constexpr u16 DOVRA_DEV_ID_DovraB_QSFP = nalids::dovra::kBQsfp;
inline constexpr u16 DOVRA_DEV_ID_DovraB_MULTISPEED = nalids::dovra::kBMultispeed;

// The media type of a DovraB board's role (unknown: not a DovraB board).
u32 dovra_board_media_of_DovraB(u16 device_id);

// Registers and fields of DovraB.
inline constexpr u32 DOVRA_CORECTL_DovraB = 0x14F00;  // the core analog window
inline constexpr u32 DOVRA_CORECTL_WRITE_CMD = 0x00010000;
inline constexpr u32 DOVRA_DovraB_REV0_REG = 0x02F08;
inline constexpr u32 DOVRA_ESDP_SDP0 = 0x00000001;  // QSFP+ I2C bus request
inline constexpr u32 DOVRA_ESDP_SDP1 = 0x00000002;  // QSFP+ I2C bus grant
inline constexpr u32 DOVRA_ESDP_SDP3 = 0x00000008;  // transmit laser disable
inline constexpr u32 DOVRA_ESDP_SDP5 = 0x00000020;  // rate select
inline constexpr u32 DOVRA_ESDP_SDP0_DIR = 0x00000100;
inline constexpr u32 DOVRA_ESDP_SDP1_DIR = 0x00000200;
inline constexpr u32 DOVRA_ESDP_SDP5_DIR = 0x00002000;
inline constexpr u32 DOVRA_ESDP_SDP0_NATIVE = 0x00010000;
inline constexpr u32 DOVRA_ESDP_SDP1_NATIVE = 0x00020000;
inline constexpr u32 DOVRA_AUTOC_LMS_10G_SERIAL = 0x00006000;
inline constexpr u32 DOVRA_AUTOC_LMS_SGMII_1G_100M = 0x0000A000;
inline constexpr u32 DOVRA_AUTOC_LMS_KX4_KX_KR_SGMII = 0x0000E000;
inline constexpr u32 DOVRA_AUTOC_KR_SUPP = 0x00010000;
inline constexpr u32 DOVRA_AUTOC2_10G_SERIAL_PMA_PMD_MASK = 0x00030000;
inline constexpr u32 DOVRA_AUTOC2_10G_SFI = 0x00020000;
inline constexpr u32 DOVRA_AUTOC2_UPPER_MASK = 0xFFFF0000;
inline constexpr u32 DOVRA_AUTOC2_RESET_CLEAR = 0x70000000;  // bits 30:28
inline constexpr u32 DOVRA_AUTOC2_LINK_DISABLE_ON_D3 = 0x50000000;
inline constexpr u32 DOVRA_ANLP1_AN_STATE_MASK = 0x000F0000;
// NVM words of the firmware the DovraB code reads.
inline constexpr u16 DOVRA_FW_PTR = 0x0F;
inline constexpr u16 DOVRA_FW_LESM_PARAMETER_PTR = 0x2;
inline constexpr u16 DOVRA_FW_LESM_STATE_1 = 0x1;
inline constexpr u16 DOVRA_FW_LESM_STATE_ENABLED = 0x8000;
inline constexpr u16 DOVRA_FW_PATCH_VERSION_4 = 0x7;
inline constexpr u16 DOVRA_FW_PASSTHROUGH_PATCH_CONFIG_PTR = 0x4;
// The last word the EERD path of DovraB reaches.
inline constexpr u16 DOVRA_EERD_MAX_ADDR_DovraB = 0x3FFF;

void dovra_init_ops_gen2(struct dovra_hw* hw);
void dovra_reset_addresses_gen2(struct dovra_hw* hw);
s32 dovra_init_ops_DovraB(struct dovra_hw* hw);
s32 dovra_init_phy_ops_DovraB(struct dovra_hw* hw);
s32 dovra_identify_phy_DovraB(struct dovra_hw* hw);
s32 dovra_reset_hw_DovraB(struct dovra_hw* hw);
s32 dovra_start_hw_DovraB(struct dovra_hw* hw);
s32 dovra_start_hw_rev0_DovraB(struct dovra_hw* hw);
u32 dovra_get_media_type_DovraB(struct dovra_hw* hw);
u64 dovra_get_supported_physical_layer_DovraB(struct dovra_hw* hw);
s32 dovra_enable_rx_dma_DovraB(struct dovra_hw* hw, u32 regval);
s32 dovra_read_analog_reg8_DovraB(struct dovra_hw* hw, u32 reg, u8* val);
s32 dovra_write_analog_reg8_DovraB(struct dovra_hw* hw, u32 reg, u8 val);
bool dovra_verify_lesm_fw_enabled_DovraB(struct dovra_hw* hw);
s32 dovra_read_autoneg_control_DovraB(struct dovra_hw* hw, bool* locked, u32* reg_val);
s32 dovra_write_autoneg_control_DovraB(struct dovra_hw* hw, u32 reg_val, bool locked);
s32 dovra_verify_fw_version_DovraB(struct dovra_hw* hw);
s32 dovra_read_eeprom_DovraB(struct dovra_hw* hw, u16 offset, u16* data);
s32 dovra_read_eeprom_buffer_DovraB(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_read_i2c_byte_DovraB(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data);
s32 dovra_write_i2c_byte_DovraB(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data);
void dovra_stop_mac_link_on_d3_DovraB(struct dovra_hw* hw);

// DovraB link set-up.
void dovra_init_mac_link_ops_DovraB(struct dovra_hw* hw);
s32 dovra_get_link_capabilities_DovraB(struct dovra_hw* hw, u32* speed, bool* autoneg);
void dovra_disable_tx_laser_multispeed_fiber(struct dovra_hw* hw);
void dovra_enable_tx_laser_multispeed_fiber(struct dovra_hw* hw);
void dovra_flap_tx_laser_multispeed_fiber(struct dovra_hw* hw);
void dovra_set_hard_rate_select_speed(struct dovra_hw* hw, u32 speed);
s32 dovra_setup_mac_link_DovraB(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_setup_mac_link_smartspeed(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_start_mac_link_DovraB(struct dovra_hw* hw, bool autoneg_wait_to_complete);
s32 dovra_setup_copper_link_DovraB(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_reset_pipeline_DovraB(struct dovra_hw* hw);
s32 dovra_setup_sfp_modules_DovraB(struct dovra_hw* hw);

// ---- DovraC ----

inline constexpr const u16 (&DOVRA_DEV_ID_DovraC_COPPER)[4] = nalids::dovra::kCCopper;
inline constexpr u16 DOVRA_DEV_ID_DovraC_EMU = nalids::dovra::kCEmu;

inline constexpr u32 DOVRA_MACC = 0x04330;  // MAC control
inline constexpr u32 DOVRA_MACC_FLU = 0x00000001;
inline constexpr u32 DOVRA_MACC_FSV_10G = 0x00030000;
inline constexpr u32 DOVRA_MACC_FS = 0x00040000;
inline constexpr u32 DOVRA_MACC_BLINK_MASK = DOVRA_MACC_FLU | DOVRA_MACC_FSV_10G | DOVRA_MACC_FS;
inline constexpr u32 DOVRA_RXPBSIZE_384KB = 0x00060000;
inline constexpr u32 DOVRA_FWSM_TS_ENABLED = 0x1;
inline constexpr u32 DOVRA_STATUS_LAN_ID_PORT1 = 0x4;  // the second port
inline constexpr u32 DOVRA_EEC_FLUP = 0x00800000;      // start a flash update
inline constexpr u32 DOVRA_EEC_SEC1VAL = 0x02000000;   // the flash bank
inline constexpr u32 DOVRA_EEC_FLUDONE = 0x04000000;   // no flash update running
inline constexpr u32 DOVRA_FLUDONE_ATTEMPTS = 20000;
// PHY registers of the internal copper PHY (device 0x1E).
inline constexpr u32 DOVRA_TEMP_STATUS_ADDR_DovraC = 0xC820;
inline constexpr u32 DOVRA_TEMP_PROV_2_ADDR_DovraC = 0xC421;  // caution threshold
inline constexpr u32 DOVRA_TEMP_PROV_4_ADDR_DovraC = 0xC423;  // maximum operating threshold
// SW/FW synchronisation of DovraC and later.
inline constexpr u32 DOVRA_GSSR_SHARED_I2C_SM = 0x1806;
inline constexpr u32 DOVRA_GSSR_I2C_MASK = 0x1800;
inline constexpr u32 DOVRA_GSSR_NVM_PHY_MASK = 0x000F;
inline constexpr u32 DOVRA_GSSR_HW_SM = 0x0010;
inline constexpr u32 DOVRA_GSSR_FW_SHIFT = 5;
inline constexpr u32 DOVRA_GSSR_I2C_FW_SHIFT = 2;
inline constexpr u32 DOVRA_SWFW_REGSMP = 0x80000000;

s32 dovra_init_ops_DovraC(struct dovra_hw* hw);
s32 dovra_reset_hw_DovraC(struct dovra_hw* hw);
s32 dovra_start_hw_DovraC(struct dovra_hw* hw);
u32 dovra_get_media_type_DovraC(struct dovra_hw* hw);
u64 dovra_get_supported_physical_layer_DovraC(struct dovra_hw* hw);
s32 dovra_get_link_capabilities_DovraC(struct dovra_hw* hw, u32* speed, bool* autoneg);
s32 dovra_setup_mac_link_DovraC(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_blink_led_start_DovraC(struct dovra_hw* hw, u32 index);
s32 dovra_blink_led_stop_DovraC(struct dovra_hw* hw, u32 index);
s32 dovra_get_thermal_sensor_data_DovraC(struct dovra_hw* hw);
s32 dovra_init_thermal_sensor_thresh_DovraC(struct dovra_hw* hw);

// The SW/FW semaphore of DovraC and later.
s32 dovra_get_swfw_sync_semaphore(struct dovra_hw* hw);
void dovra_release_swfw_sync_semaphore(struct dovra_hw* hw);
s32 dovra_acquire_swfw_sync_DovraC(struct dovra_hw* hw, u32 mask);
void dovra_release_swfw_sync_DovraC(struct dovra_hw* hw, u32 mask);
void dovra_init_swfw_sync_DovraC(struct dovra_hw* hw);

// The shadow RAM of DovraC and later, and its commit to flash.
s32 dovra_init_eeprom_params_DovraC(struct dovra_hw* hw);
s32 dovra_read_eerd_DovraC(struct dovra_hw* hw, u16 offset, u16* data);
s32 dovra_read_eerd_buffer_DovraC(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_write_eewr_DovraC(struct dovra_hw* hw, u16 offset, u16 data);
s32 dovra_write_eewr_buffer_DovraC(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_calc_eeprom_checksum_DovraC(struct dovra_hw* hw);
s32 dovra_validate_eeprom_checksum_DovraC(struct dovra_hw* hw, u16* checksum_val);
s32 dovra_update_eeprom_checksum_DovraC(struct dovra_hw* hw);
s32 dovra_update_flash_DovraC(struct dovra_hw* hw);
s32 dovra_poll_flash_update_done_DovraC(struct dovra_hw* hw);

// ---- DovraD, DovraE and DovraF ----

inline constexpr const u16 (&DOVRA_DEV_ID_DovraD_COPPER)[2] = nalids::dovra::kDCopper;
inline constexpr u16 DOVRA_DEV_ID_DovraD_BACKPLANE = nalids::dovra::kDBackplane;
inline constexpr u16 DOVRA_DEV_ID_DovraD_EMU = nalids::dovra::kDEmu;
inline constexpr u16 DOVRA_DEV_ID_DovraE_KR = nalids::dovra::kEKr;
inline constexpr u16 DOVRA_DEV_ID_DovraE_KR_B = nalids::dovra::kEKrB;
inline constexpr u16 DOVRA_DEV_ID_DovraE_KX4 = nalids::dovra::kEKx4;
inline constexpr u16 DOVRA_DEV_ID_DovraE_XFI = nalids::dovra::kEXfi;
inline constexpr u16 DOVRA_DEV_ID_DovraE_SFP = nalids::dovra::kESfp;
inline constexpr u16 DOVRA_DEV_ID_DovraE_10G_T = nalids::dovra::kE10GT;
inline constexpr u16 DOVRA_DEV_ID_DovraE_1G_T = nalids::dovra::kE1GT;
inline constexpr u16 DOVRA_DEV_ID_DovraE_EMU = nalids::dovra::kEEmu;
inline constexpr u16 DOVRA_DEV_ID_DovraF_KR = nalids::dovra::kFKr;
inline constexpr u16 DOVRA_DEV_ID_DovraF_KR_1G = nalids::dovra::kFKr1G;
inline constexpr u16 DOVRA_DEV_ID_DovraF_SFP = nalids::dovra::kFSfp;
inline constexpr u16 DOVRA_DEV_ID_DovraF_SFP_PHY = nalids::dovra::kFSfpPhy;
inline constexpr u16 DOVRA_DEV_ID_DovraF_SGMII = nalids::dovra::kFSgmii;
inline constexpr u16 DOVRA_DEV_ID_DovraF_SGMII_B = nalids::dovra::kFSgmiiB;
inline constexpr u16 DOVRA_DEV_ID_DovraF_10G_T = nalids::dovra::kF10GT;
inline constexpr u16 DOVRA_DEV_ID_DovraF_FIBER = nalids::dovra::kFFiber;
inline constexpr u16 DOVRA_DEV_ID_DovraF_FIBER_B = nalids::dovra::kFFiberB;
inline constexpr u16 DOVRA_DEV_ID_DovraF_1G_T = nalids::dovra::kF1GT;
inline constexpr u16 DOVRA_DEV_ID_DovraF_1G_T_B = nalids::dovra::kF1GTB;
inline constexpr u16 DOVRA_DEV_ID_DovraF_EMU = nalids::dovra::kFEmu;

// Physical layers of the embedded boards only.
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10BASE_T = 0x08000;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_2500BASE_KX = 0x10000;

// Network-management interface select: what the firmware leaves for the
// driver about the board's external devices.
inline constexpr u32 DOVRA_NW_MNG_IF_SEL = 0x11178;
inline constexpr u32 DOVRA_NW_MNG_IF_SEL_MDIO_ACT = 0x00000002;  // DovraF: address valid
inline constexpr u32 DOVRA_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT = 3;
inline constexpr u32 DOVRA_NW_MNG_IF_SEL_MDIO_PHY_ADD = 0x000000F8;
inline constexpr u32 DOVRA_NW_MNG_IF_SEL_PHY_SPEED_2_5G = 0x00100000;
inline constexpr u32 DOVRA_NW_MNG_IF_SEL_INT_PHY_MODE = 0x01000000;  // KR towards the device
inline constexpr u32 DOVRA_FUSES0_GROUP0 = 0x11158;
inline constexpr u32 DOVRA_FUSES0_300MHZ = 0x00000040;
inline constexpr u32 DOVRA_FUSES0_REV_MASK = 0x000000C0;
inline constexpr u32 DOVRA_HLREG0_MDCSPD = 0x00010000;  // MDIO clock select
inline constexpr u32 DOVRA_ESDP_SDP1_NATIVE_BIT = 0x00020000;
inline constexpr u32 DOVRA_CS4227_I2C_ADDR = 0xBE;

// The side-band fabric to the internal link logic.
inline constexpr u32 DOVRA_SB_IOSF_INDIRECT_CTRL = 0x11144;
inline constexpr u32 DOVRA_SB_IOSF_INDIRECT_DATA = 0x11148;
inline constexpr u32 DOVRA_SB_IOSF_TARGET_SHIFT = 28;
inline constexpr u32 DOVRA_SB_IOSF_CTRL_BUSY = 0x80000000;
inline constexpr u32 DOVRA_SB_IOSF_CTRL_RESP_STAT_SHIFT = 18;
inline constexpr u32 DOVRA_SB_IOSF_CTRL_RESP_STAT_MASK = 0x000C0000;
inline constexpr u32 DOVRA_SB_IOSF_CTRL_CMPL_ERR_SHIFT = 20;
inline constexpr u32 DOVRA_SB_IOSF_CTRL_CMPL_ERR_MASK = 0x0FF00000;
inline constexpr u32 DOVRA_SB_IOSF_TARGET_KR_PHY = 0;
inline constexpr u32 DOVRA_SB_IOSF_TARGET_KX4_PCS = 2;
inline constexpr u32 DOVRA_SB_IOSF_POLLS = 100;
inline constexpr u32 DOVRA_SB_IOSF_POLL_US = 10;
// The PHY token the firmware grants (not a semaphore bit).
inline constexpr u32 DOVRA_GSSR_TOKEN_SM = 0x40000000;
inline constexpr u32 DOVRA_TOKEN_ATTEMPTS = 1000;
// Firmware commands of this group.
inline constexpr u8 DOVRA_FW_INT_PHY_REQ_CMD = 0x0B;
inline constexpr u8 DOVRA_FW_INT_PHY_REQ_LEN = 0x0A;
inline constexpr u8 DOVRA_FW_PHY_TOKEN_REQ_CMD = 0x0A;
inline constexpr u8 DOVRA_FW_PHY_TOKEN_REQ_LEN = 2;
inline constexpr u8 DOVRA_FW_PHY_TOKEN_REQ = 0;
inline constexpr u8 DOVRA_FW_PHY_TOKEN_REL = 1;
inline constexpr u8 DOVRA_FW_PHY_TOKEN_OK = 1;
inline constexpr u8 DOVRA_FW_PHY_TOKEN_RETRY = 0x80;
inline constexpr u8 DOVRA_FW_DISABLE_RXEN_CMD = 0xDE;
inline constexpr u8 DOVRA_FW_DISABLE_RXEN_LEN = 1;
inline constexpr u32 DOVRA_FW_DRV_INFO_BYTES = 48;
inline constexpr u32 DOVRA_FW_DRV_INFO_TEXT_MAX = 39;

// The board role's physical identity, for the choices by device ID.
bool dovra_is_fw_phy_1g_t_DovraF(u16 device_id);  // the two firmware-run 1GBASE-T IDs
bool dovra_is_sgmii_DovraF(u16 device_id);        // the two SGMII IDs

// The tables (each layer over the one below).
s32 dovra_init_ops_DovraD(struct dovra_hw* hw);
s32 dovra_init_ops_DovraEF(struct dovra_hw* hw);
s32 dovra_init_ops_DovraE(struct dovra_hw* hw);
s32 dovra_init_ops_DovraF(struct dovra_hw* hw);
s32 dovra_init_phy_ops_DovraEf(struct dovra_hw* hw);
void dovra_init_mac_link_ops_DovraEf(struct dovra_hw* hw);

// Identification.
u32 dovra_get_media_type_DovraEf(struct dovra_hw* hw);
s32 dovra_get_link_capabilities_DovraEf(struct dovra_hw* hw, u32* speed, bool* autoneg);
u64 dovra_get_supported_physical_layer_DovraEf(struct dovra_hw* hw);
s32 dovra_get_bus_info_DovraEf(struct dovra_hw* hw);
s32 dovra_read_mng_if_sel_dovraef(struct dovra_hw* hw);
s32 dovra_setup_sfp_modules_DovraEf(struct dovra_hw* hw);
s32 dovra_supported_sfp_modules_DovraEf(struct dovra_hw* hw, bool* linear);
s32 dovra_identify_phy_by_device_DovraEf(struct dovra_hw* hw);
s32 dovra_identify_sfp_module_DovraEf(struct dovra_hw* hw);
s32 dovra_phy_reg_stub_read_DovraEf(struct dovra_hw* hw, u32 reg_addr, u32 device_type,
                                    u16* phy_data);
s32 dovra_phy_reg_stub_write_DovraEf(struct dovra_hw* hw, u32 reg_addr, u32 device_type,
                                     u16 phy_data);
s32 dovra_link_read_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16* val);
s32 dovra_link_read_unlocked_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16* val);
s32 dovra_link_write_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16 val);
s32 dovra_link_write_unlocked_DovraE(struct dovra_hw* hw, u8 addr, u16 reg, u16 val);

// The side-band fabric, the semaphores with the multiplexer and the PHY
// token, and the firmware commands of the group.
s32 dovra_quell_wait(struct dovra_hw* hw, u32* ctrl);
s32 dovra_read_quell_sb_reg_dovrad(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32* data);
s32 dovra_write_quell_sb_reg_dovrad(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32 data);
s32 dovra_read_fw_sb_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32* data);
s32 dovra_write_fw_sb_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32 data);
s32 dovra_acquire_swfw_sync_DovraEf(struct dovra_hw* hw, u32 mask);
void dovra_release_swfw_sync_DovraEf(struct dovra_hw* hw, u32 mask);
s32 dovra_acquire_swfw_sync_DovraF(struct dovra_hw* hw, u32 mask);
void dovra_release_swfw_sync_DovraF(struct dovra_hw* hw, u32 mask);
s32 dovra_get_phy_token(struct dovra_hw* hw);
s32 dovra_put_phy_token(struct dovra_hw* hw);
s32 dovra_read_phy_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data);
s32 dovra_write_phy_reg_dovraf(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 dovra_set_fw_drv_ver_dovrad(struct dovra_hw* hw, u8 maj, u8 min, u8 build, u8 sub, u16 len,
                                const char* driver_ver);
void dovra_disable_rx_dovrad(struct dovra_hw* hw);

// The MAC reset of DovraE and DovraF with its pin and clock helpers.
s32 dovra_reset_hw_DovraEf(struct dovra_hw* hw);
s32 dovra_start_ext_t_phy_DovraEf(struct dovra_hw* hw);
void dovra_set_mdio_clock_DovraEf(struct dovra_hw* hw);
void dovra_select_i2c_mux_DovraEf(struct dovra_hw* hw);
void dovra_toggle_i2c_mux_DovraEf(struct dovra_hw* hw, bool select);
inline constexpr u32 DOVRA_EXT_T_TX_ALARM = 0xCC02;  // MMD 1: bits 1:0 PHY reset
inline constexpr u32 DOVRA_EXT_T_TX_ALARM_RESET = 0x0003;
inline constexpr u32 DOVRA_EXT_T_GLOBAL_RESET_HOLD = 0xC479;  // MMD 0x1E
inline constexpr u32 DOVRA_EXT_T_GLOBAL_RESET_HOLD_BIT = 0x8000;
