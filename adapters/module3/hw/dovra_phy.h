// The PHY and module code of the Dovra family: PHY identification and
// clause-45 register access through the MDI command registers, pluggable
// SFP+ and QSFP+ module identification, the bit-banged I2C engine and the
// routines of the TN and NL PHYs.
#pragma once

#include "dovra_common.h"

enum dovra_phy_type : u32 {
  dovra_phy_unknown = 0,
  dovra_phy_none = 1,
  dovra_phy_tn = 2,
  dovra_phy_aq = 3,
  dovra_phy_int_kr = 4,
  dovra_phy_int_kx4 = 5,
  dovra_phy_int_xfi = 6,
  dovra_phy_ext_t = 7,
  dovra_phy_ext_1g_t = 8,
  dovra_phy_cu_unknown = 9,
  dovra_phy_ext_0043a400 = 10,
  dovra_phy_reserved_11 = 11,
  dovra_phy_nl = 12,
  dovra_phy_sfp_passive_407600 = 13,
  dovra_phy_sfp_passive_unknown = 14,
  dovra_phy_sfp_active_unknown = 15,
  dovra_phy_sfp_176a00 = 16,
  dovra_phy_sfp_906500 = 17,
  dovra_phy_sfp_906500_active = 18,
  dovra_phy_sfp_unknown = 19,
  dovra_phy_sfp_velmar = 20,
  dovra_phy_qsfp_passive_unknown = 21,
  dovra_phy_qsfp_active_unknown = 22,
  dovra_phy_qsfp_velmar = 23,
  dovra_phy_qsfp_unknown = 24,
  dovra_phy_sfp_unsupported = 25,
  dovra_phy_sfp_unidentified = 26,
  dovra_phy_sgmii = 27,
  dovra_phy_fw = 28,
  dovra_phy_generic = 29,
};

enum dovra_sfp_type : u32 {
  dovra_sfp_type_da_cu = 0,
  dovra_sfp_type_sr = 1,
  dovra_sfp_type_lr = 2,
  dovra_sfp_type_da_cu_core0 = 3,
  dovra_sfp_type_da_cu_core1 = 4,
  dovra_sfp_type_srlr_core0 = 5,
  dovra_sfp_type_srlr_core1 = 6,
  dovra_sfp_type_da_act_lmt_core0 = 7,
  dovra_sfp_type_da_act_lmt_core1 = 8,
  dovra_sfp_type_1g_cu_core0 = 9,
  dovra_sfp_type_1g_cu_core1 = 10,
  dovra_sfp_type_1g_sx_core0 = 11,
  dovra_sfp_type_1g_sx_core1 = 12,
  dovra_sfp_type_1g_lx_core0 = 13,
  dovra_sfp_type_1g_lx_core1 = 14,
  dovra_sfp_type_er_core0 = 15,
  dovra_sfp_type_er_core1 = 16,
  dovra_sfp_type_not_present = 0xFFFE,
  dovra_sfp_type_unknown = 0xFFFF,
};

// PHY identifiers of the table.
inline constexpr u32 DOVRA_TN_PHY_ID = 0x00A19410;
inline constexpr u32 DOVRA_NL_PHY_ID = 0x03429050;
inline constexpr u32 DOVRA_AQ_DEFAULT_PHY_ID = 0x01540223;
inline constexpr u32 DOVRA_PHY_REVISION_MASK = 0x0000000F;
inline constexpr u32 DOVRA_MAX_PHY_ADDR = 32;

// MDIO registers (clause 45).
inline constexpr u32 DOVRA_MDIO_PHY_ID_HIGH = 0x2;
inline constexpr u32 DOVRA_MDIO_PHY_ID_LOW = 0x3;
inline constexpr u32 DOVRA_MDIO_PHY_SPEED_ABILITY = 0x4;
inline constexpr u32 DOVRA_MDIO_PHY_EXT_ABILITY = 0xB;
inline constexpr u32 DOVRA_MDIO_PHY_XS_CONTROL = 0x0;
inline constexpr u32 DOVRA_MDIO_PHY_XS_RESET = 0x8000;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_CONTROL = 0x0;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_STATUS = 0x1;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_RESTART = 0x0200;
inline constexpr u32 DOVRA_MII_10GBASE_T_AUTONEG_CTRL_REG = 0x20;
inline constexpr u32 DOVRA_MII_AUTONEG_VENDOR_PROVISION_1_REG = 0xC400;
inline constexpr u32 DOVRA_MII_AUTONEG_XNP_TX_REG = 0x17;
inline constexpr u32 DOVRA_MII_10GBASE_T_ADVERTISE = 0x1000;
inline constexpr u32 DOVRA_MII_1GBASE_T_ADVERTISE_XNP_TX = 0x4000;
inline constexpr u32 DOVRA_MII_1GBASE_T_ADVERTISE = 0x8000;
inline constexpr u32 DOVRA_MII_2_5GBASE_T_ADVERTISE = 0x0400;
inline constexpr u32 DOVRA_MII_5GBASE_T_ADVERTISE = 0x0800;
inline constexpr u32 DOVRA_MII_100BASE_T_ADVERTISE = 0x0100;
inline constexpr u32 DOVRA_MII_100BASE_T_ADVERTISE_HALF = 0x0080;
inline constexpr u32 DOVRA_MDIO_PHY_SPEED_10G = 0x0001;
inline constexpr u32 DOVRA_MDIO_PHY_SPEED_1G = 0x0010;
inline constexpr u32 DOVRA_MDIO_PHY_SPEED_100M = 0x0020;
inline constexpr u32 DOVRA_MDIO_PHY_10GBASET_ABILITY = 0x0004;
inline constexpr u32 DOVRA_MDIO_PHY_1000BASET_ABILITY = 0x0020;
inline constexpr u32 DOVRA_MDIO_PHY_100BASETX_ABILITY = 0x0080;
inline constexpr u32 DOVRA_MDIO_PHY_SET_LOW_POWER_MODE = 0x0800;
inline constexpr u32 DOVRA_MDIO_PMA_PMD_VENDOR_ALARMS = 0xCC02;
inline constexpr u32 DOVRA_PHY_FW_VERSION_REG = 0x20;

// MDI command register.
inline constexpr u32 DOVRA_MSCA_NP_ADDR_SHIFT = 0;
inline constexpr u32 DOVRA_MSCA_DEV_TYPE_SHIFT = 16;
inline constexpr u32 DOVRA_MSCA_PHY_ADDR_SHIFT = 21;
inline constexpr u32 DOVRA_MSCA_ADDR_CYCLE = 0x00000000;
inline constexpr u32 DOVRA_MSCA_WRITE = 0x04000000;
inline constexpr u32 DOVRA_MSCA_READ = 0x0C000000;
inline constexpr u32 DOVRA_MSCA_MDI_COMMAND = 0x40000000;
inline constexpr u32 DOVRA_MDIO_COMMAND_TIMEOUT = 100;
inline constexpr u32 DOVRA_MSRWD_READ_DATA_SHIFT = 16;
inline constexpr u32 DOVRA_MAX_MDIO_DEVICE = 31;
inline constexpr u32 DOVRA_MAX_MDIO_REGISTER = 0xFFFF;

// TN PHY.
inline constexpr u32 DOVRA_MDIO_VENDOR_SPECIFIC_1_STATUS = 0x1;
inline constexpr u32 DOVRA_MDIO_VENDOR_SPECIFIC_1_LINK_STATUS = 0x0008;
inline constexpr u32 DOVRA_MDIO_VENDOR_SPECIFIC_1_SPEED_STATUS = 0x0010;
inline constexpr u32 DOVRA_TN_FW_REV = 0xB;
inline constexpr u32 DOVRA_TN_LASI_STATUS_REG = 0x9005;
inline constexpr u32 DOVRA_TN_LASI_STATUS_TEMP_ALARM = 0x0008;

// NL PHY.
inline constexpr u32 DOVRA_NL_CONTROL_DELAY = 0x0;
inline constexpr u32 DOVRA_NL_CONTROL_DATA = 0x1;
inline constexpr u32 DOVRA_NL_CONTROL_CONTROL = 0xF;
inline constexpr u32 DOVRA_NL_CONTROL_EOL = 0x0FFF;
inline constexpr u32 DOVRA_NL_CONTROL_SOL = 0x0000;

// I2C devices of a module.
inline constexpr u8 DOVRA_I2C_EEPROM_DEV_ADDR = 0xA0;
inline constexpr u8 DOVRA_I2C_EEPROM_DEV_ADDR2 = 0xA2;
inline constexpr u8 DOVRA_I2C_EEPROM_READ_MASK = 0x01;

// Physical-layer mask bits.
inline constexpr u64 DOVRA_PHYSICAL_LAYER_UNKNOWN = 0;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_T = 0x00001;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_1000BASE_T = 0x00002;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_100BASE_TX = 0x00004;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_SFP_PLUS_CU = 0x00008;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_LR = 0x00010;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_LRM = 0x00020;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_SR = 0x00040;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_KX4 = 0x00080;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_CX4 = 0x00100;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_1000BASE_KX = 0x00200;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_1000BASE_BX = 0x00400;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_KR = 0x00800;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_10GBASE_XAUI = 0x01000;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_SFP_ACTIVE_DA = 0x02000;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_1000BASE_SX = 0x04000;
// DovraD adds these two to its copper layers.
inline constexpr u64 DOVRA_PHYSICAL_LAYER_2500BASE_T = 0x20000;
inline constexpr u64 DOVRA_PHYSICAL_LAYER_5000BASE_T = 0x40000;

// ---- PHY identification and access ----

s32 dovra_init_phy_ops_generic(struct dovra_hw* hw);
s32 dovra_identify_phy_generic(struct dovra_hw* hw);
bool dovra_probe_phy(struct dovra_hw* hw, u16 phy_addr);
bool dovra_validate_phy_addr(struct dovra_hw* hw, u32 phy_addr);
s32 dovra_get_phy_id(struct dovra_hw* hw);
u32 dovra_get_phy_type_from_id(u32 phy_id);
s32 dovra_reset_phy_generic(struct dovra_hw* hw);
bool dovra_check_reset_blocked(struct dovra_hw* hw);
s32 dovra_read_phy_reg_mdi(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data);
s32 dovra_write_phy_reg_mdi(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 dovra_read_phy_reg_generic(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data);
s32 dovra_write_phy_reg_generic(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 dovra_get_copper_speeds_supported(struct dovra_hw* hw);
s32 dovra_get_copper_link_capabilities_generic(struct dovra_hw* hw, u32* speed, bool* autoneg);
s32 dovra_setup_phy_link_generic(struct dovra_hw* hw);
// Read-modify-write of an autonegotiation register: clears `bit`, and sets
// it again when `on`.
void dovra_update_an_bit(struct dovra_hw* hw, u32 reg, u16 bit, bool on);
// Restarts autonegotiation, unless manageability blocks PHY resets.
void dovra_restart_an_unless_blocked(struct dovra_hw* hw);
s32 dovra_setup_phy_link_speed_generic(struct dovra_hw* hw, u32 speed,
                                       bool autoneg_wait_to_complete);
s32 dovra_set_copper_phy_power(struct dovra_hw* hw, bool on);
s32 dovra_get_phy_firmware_version_generic(struct dovra_hw* hw, u16* firmware_version);

// ---- Module identification ----

s32 dovra_identify_module_generic(struct dovra_hw* hw);
s32 dovra_identify_sfp_module_generic(struct dovra_hw* hw);
s32 dovra_identify_qsfp_module_generic(struct dovra_hw* hw);
u64 dovra_get_supported_phy_sfp_layer_generic(struct dovra_hw* hw);
s32 dovra_get_sfp_init_sequence_offsets(struct dovra_hw* hw, u16* list_offset, u16* data_offset);

// ---- I2C engine ----

s32 dovra_read_i2c_byte_generic_int(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data,
                                    bool lock);
s32 dovra_write_i2c_byte_generic_int(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data,
                                     bool lock);
s32 dovra_read_i2c_byte_generic(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data);
s32 dovra_write_i2c_byte_generic(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data);
s32 dovra_read_i2c_byte_generic_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr,
                                         u8* data);
s32 dovra_write_i2c_byte_generic_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr,
                                          u8 data);
s32 dovra_read_i2c_eeprom_generic(struct dovra_hw* hw, u8 byte_offset, u8* eeprom_data);
s32 dovra_write_i2c_eeprom_generic(struct dovra_hw* hw, u8 byte_offset, u8 eeprom_data);
s32 dovra_read_i2c_sff8472_generic(struct dovra_hw* hw, u8 byte_offset, u8* sff8472_data);
s32 dovra_read_i2c_combined_generic_int(struct dovra_hw* hw, u8 addr, u16 reg, u16* val, bool lock);
s32 dovra_write_i2c_combined_generic_int(struct dovra_hw* hw, u8 addr, u16 reg, u16 val, bool lock);
void dovra_i2c_bus_clear(struct dovra_hw* hw);
void dovra_i2c_start(struct dovra_hw* hw);
void dovra_i2c_stop(struct dovra_hw* hw);
s32 dovra_clock_out_i2c_byte(struct dovra_hw* hw, u8 data);
s32 dovra_clock_in_i2c_byte(struct dovra_hw* hw, u8* data);
s32 dovra_clock_out_i2c_byte_ack(struct dovra_hw* hw, u8 data);
s32 dovra_clock_in_i2c_byte_ack(struct dovra_hw* hw, u8* data);
s32 dovra_get_i2c_ack(struct dovra_hw* hw);
s32 dovra_clock_out_i2c_bit(struct dovra_hw* hw, bool data);
s32 dovra_clock_in_i2c_bit(struct dovra_hw* hw, bool* data);
void dovra_raise_i2c_clk(struct dovra_hw* hw, u32* i2cctl);
void dovra_lower_i2c_clk(struct dovra_hw* hw, u32* i2cctl);
s32 dovra_set_i2c_data(struct dovra_hw* hw, u32* i2cctl, bool data);
bool dovra_get_i2c_data(struct dovra_hw* hw, u32* i2cctl);
bool dovra_is_sfp_probe(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr);
u8 dovra_i2c_ones_comp_add(u8 a, u8 b);

// ---- TN and NL PHYs ----

s32 dovra_check_phy_link_tnx(struct dovra_hw* hw, u32* speed, bool* link_up);
s32 dovra_setup_phy_link_tnx(struct dovra_hw* hw);
s32 dovra_get_phy_firmware_version_tnx(struct dovra_hw* hw, u16* firmware_version);
s32 dovra_tn_check_overtemp(struct dovra_hw* hw);
s32 dovra_reset_phy_nl(struct dovra_hw* hw);
