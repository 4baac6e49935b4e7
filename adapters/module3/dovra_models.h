// The Dovra model groups: the board roles by device ID and the routines each
// model's operation table installs. DovraA here; the later models add their
// own sections.
#pragma once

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
