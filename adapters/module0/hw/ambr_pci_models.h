// The PCI and PCI-X model groups of the Ambri family, AmbriA to AmbriH:
// their registers, the PHY identifiers they accept and their model
// routines.
#pragma once

#include "ambr_hw.h"
#include "ambr_models.h"
#include "ambr_phy.h"

// ---- Registers of these groups ----

inline constexpr u32 AMBR_CTRL_DUP = 0x0004;  // takes the device reset on MAC types 6 and 8
inline constexpr u32 AMBR_VLAN_ETHERTYPE = 0x0038;
inline constexpr u32 AMBR_ICS = 0x00C8;
inline constexpr u32 AMBR_IMS = 0x00D0;
inline constexpr u32 AMBR_PBA = 0x1000;
inline constexpr u32 AMBR_TX_FIFO_HEAD = 0x3410;
inline constexpr u32 AMBR_TX_FIFO_TAIL = 0x3418;
inline constexpr u32 AMBR_TX_FIFO_SAVED_HEAD = 0x3420;
inline constexpr u32 AMBR_TX_FIFO_SAVED_TAIL = 0x3428;
inline constexpr u32 AMBR_TX_DESC_HEAD = 0x3810;
inline constexpr u32 AMBR_TX_DESC_TAIL = 0x3818;

inline constexpr u32 AMBR_CTRL_PRIORITY = 0x00000004;  // AmbriA: bit 2
inline constexpr u32 AMBR_CTRL_SPEED_MASK = 0x00000300;
inline constexpr u32 AMBR_CTRL_SPEED_100 = 0x00000100;
inline constexpr u32 AMBR_CTRL_SPEED_1000 = 0x00000200;
inline constexpr u32 AMBR_CTRL_FRCSPD = 0x00000800;
inline constexpr u32 AMBR_CTRL_FRCDPX = 0x00001000;
inline constexpr u32 AMBR_CTRL_SWDPIN2 = 0x00100000;  // MDIO data (AmbriB)
inline constexpr u32 AMBR_CTRL_SWDPIN3 = 0x00200000;  // MDC (AmbriB)
inline constexpr u32 AMBR_CTRL_SWDPIO2 = 0x01000000;  // MDIO driven by the MAC
inline constexpr u32 AMBR_CTRL_SWDPIO3 = 0x02000000;
inline constexpr u32 AMBR_CTRL_EXT_SDP4_DATA = 0x00000010;  // PHY reset line, low = reset
inline constexpr u32 AMBR_CTRL_EXT_SDP4_DIR = 0x00000100;
inline constexpr u32 AMBR_CTRL_EXT_QUAD_COPPER = 0x00020000;
inline constexpr u32 AMBR_EECD_MICROWIRE_LARGE = 0x00000200;  // AmbriD to AmbriF: 256 words
inline constexpr u32 AMBR_EECD_SIZE_LARGE = 0x00000400;       // AmbriG/AmbriH
inline constexpr u32 AMBR_EECD_TYPE_SPI = 0x00002000;         // AmbriG/AmbriH
inline constexpr u32 AMBR_MNG_CTRL_KEEP_PHY_POWER = 0x00000001;
inline constexpr u32 AMBR_MNG_CTRL_BIT13 = 0x00002000;  // cleared at every reset
inline constexpr u32 AMBR_RCTL_SBP = 0x00000004;        // store bad packets
inline constexpr u32 AMBR_TX_CTRL_RESET_VALUE = 0x00000008;
inline constexpr u32 AMBR_TX_CTRL_EN = 0x00000002;
inline constexpr u32 AMBR_IMS_LEGACY_ENABLE = 0x0000009D;
inline constexpr u32 AMBR_ICR_LSC = 0x00000004;

// The statistics registers these groups clear after the generic base set:
// the size bins of both directions (the twelve of AmbriA), then the further
// ones of AmbriB/AmbriC (eighteen) and of AmbriD to AmbriH (21).
inline constexpr u32 AMBR_PCI_STATISTICS[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8,
    0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC,
};
inline constexpr u32 AMBR_PCI_STATISTICS_AMBRIA = 12;
inline constexpr u32 AMBR_PCI_STATISTICS_AMBRIB = 18;
inline constexpr u32 AMBR_PCI_STATISTICS_AMBRID = 21;
// Reads the first count registers of the list above (after the base set).
void ambr_clear_pci_statistics(struct ambr_hw* hw, u32 count);
// NVM words 0-2 into `mac.perm_addr`, low byte first; a failed read is
// reported under the caller's name and returned.
s32 ambr_read_perm_addr_from_nvm(struct ambr_hw* hw, const char* name);
// Powers the copper PHY down unless manageability keeps it powered
// (`MNG_CTRL` bit 0).
void ambr_power_down_phy_unless_managed(struct ambr_hw* hw);
// The Microwire EEPROM of these groups: 64 words (6 address bits) or, when
// large, 256 (8), 50 us per bit, 3 opcode bits; the read, write, checksum
// update and validation slots.
void ambr_set_microwire_nvm_pci(struct ambr_hw* hw, bool large);
// The m88 PHY of AmbriB to AmbriF at address 1: polarity, info, cable
// length, commit, configuration done and power-up slots, the
// autonegotiation mask and the reset delay.
void ambr_set_m88_phy_pci(struct ambr_hw* hw);

// PHY identifiers of the m88 parts of these groups.
inline constexpr u32 AMBR_PHY_ID_M88_AMBRIB = 0x01410C50;
inline constexpr u32 AMBR_PHY_ID_M88_AMBRIC = 0x01410C30;
inline constexpr u32 AMBR_PHY_ID_M88_AMBRID = 0x01410C20;

// ---- AmbriA ----

s32 ambr_init_mac_params_AmbriA(struct ambr_hw* hw);
s32 ambr_init_nvm_params_AmbriA(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriA(struct ambr_hw* hw);
s32 ambr_get_bus_info_AmbriA(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriA(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriA(struct ambr_hw* hw);
s32 ambr_setup_link_AmbriA(struct ambr_hw* hw);
s32 ambr_led_on_AmbriA(struct ambr_hw* hw);
s32 ambr_led_off_AmbriA(struct ambr_hw* hw);
s32 ambr_rar_set_AmbriA(struct ambr_hw* hw, u8* address, u32 index);
void ambr_clear_hw_cntrs_AmbriA(struct ambr_hw* hw);
s32 ambr_read_mac_addr_AmbriA(struct ambr_hw* hw);

// ---- AmbriB and AmbriC ----

// The statistics record the TBI correction works on: unsigned 64-bit
// counters by position.
inline constexpr u32 AMBR_TBI_STAT_CRC_ERRORS = 0;
inline constexpr u32 AMBR_TBI_STAT_RX_64 = 20;  // 20-25: 64 to 1024-1522 bytes
inline constexpr u32 AMBR_TBI_STAT_RX_GOOD = 26;
inline constexpr u32 AMBR_TBI_STAT_RX_BROADCAST = 27;
inline constexpr u32 AMBR_TBI_STAT_RX_MULTICAST = 28;
inline constexpr u32 AMBR_TBI_STAT_RX_GOOD_OCTETS = 30;
inline constexpr u32 AMBR_TBI_STAT_RX_OVERSIZE = 35;
inline constexpr u32 AMBR_TBI_STAT_COUNT = 36;

s32 ambr_init_mac_params_AmbriB(struct ambr_hw* hw);
s32 ambr_init_nvm_params_AmbriB(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriB(struct ambr_hw* hw);
s32 ambr_read_phy_reg_AmbriB(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_AmbriB(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_phy_hw_reset_AmbriB(struct ambr_hw* hw);
s32 ambr_phy_force_speed_duplex_AmbriB(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriB(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriB(struct ambr_hw* hw);
s32 ambr_setup_link_AmbriB(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriB(struct ambr_hw* hw);
s32 ambr_setup_fiber_link_AmbriB(struct ambr_hw* hw);
s32 ambr_check_for_copper_link_AmbriB(struct ambr_hw* hw);
s32 ambr_check_for_fiber_link_AmbriB(struct ambr_hw* hw);
s32 ambr_config_mac_to_phy_AmbriB(struct ambr_hw* hw);
s32 ambr_forced_10_link_cycle_AmbriB(struct ambr_hw* hw);
s32 ambr_led_on_AmbriB(struct ambr_hw* hw);
s32 ambr_led_off_AmbriB(struct ambr_hw* hw);
void ambr_write_vfta_AmbriB(struct ambr_hw* hw, u32 offset, u32 value);
void ambr_clear_hw_cntrs_AmbriB(struct ambr_hw* hw);
void ambr_set_tbi_compatibility_AmbriB(struct ambr_hw* hw, bool state);
bool ambr_tbi_compatibility_enabled_AmbriB(struct ambr_hw* hw);
bool ambr_tbi_sbp_enabled_AmbriB(struct ambr_hw* hw);
void ambr_set_tbi_sbp_AmbriB(struct ambr_hw* hw, bool state);
void ambr_tbi_fix_rx_stats_AmbriB(struct ambr_hw* hw, u64* stats, u32 frame_length,
                                  const u8* destination, u32 max_frame_size);
void ambr_disable_init_phy_AmbriB(struct ambr_hw* hw, bool state);
bool ambr_init_phy_disabled_AmbriB(struct ambr_hw* hw);

// ---- AmbriD, AmbriE and AmbriF ----

s32 ambr_init_mac_params_AmbriD(struct ambr_hw* hw);
s32 ambr_init_nvm_params_AmbriD(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriD(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriD(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriD(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriD(struct ambr_hw* hw);
s32 ambr_setup_fiber_serdes_link_AmbriD(struct ambr_hw* hw);
s32 ambr_set_phy_mode_AmbriD(struct ambr_hw* hw);
s32 ambr_set_vco_speed_AmbriD(struct ambr_hw* hw);
s32 ambr_adjust_serdes_amplitude_AmbriD(struct ambr_hw* hw);
s32 ambr_read_mac_addr_AmbriD(struct ambr_hw* hw);
void ambr_clear_hw_cntrs_AmbriD(struct ambr_hw* hw);
void ambr_power_down_phy_copper_AmbriD(struct ambr_hw* hw);

// ---- AmbriG and AmbriH ----

// DSP and FFE states (`dsp_config`, `ffe_config`).
inline constexpr u32 AMBR_DSP_CONFIG_DISABLED = 0;
inline constexpr u32 AMBR_DSP_CONFIG_ENABLED = 1;
inline constexpr u32 AMBR_DSP_CONFIG_ACTIVATED = 2;
inline constexpr u32 AMBR_FFE_CONFIG_ENABLED = 0;
inline constexpr u32 AMBR_FFE_CONFIG_ACTIVE = 1;

// The tarn registers these groups use (page-encoded above 31).
inline constexpr u32 AMBR_TARN_AUTONEG_EXPANSION = 6;
inline constexpr u32 AMBR_TARN_POWER_CTRL_20 = 20;
inline constexpr u16 AMBR_TARN_REG20_D3_LPLU = 0x0010;
inline constexpr u16 AMBR_TARN_REG20_LED_BIT = 0x0020;
inline constexpr u16 AMBR_TARN_EXPANSION_PARALLEL_FAULT = 0x0010;
inline constexpr u32 AMBR_TARN_DSP_A = 0x1171;  // channels B to D: 0x1271, 0x1471, 0x1871
inline constexpr u32 AMBR_TARN_AGC_A = 0x1172;  // channels B to D: 0x1272, 0x1472, 0x1872
inline constexpr u32 AMBR_TARN_TTL = 0x1F33;
inline constexpr u32 AMBR_TARN_FFE = 0x1F35;
inline constexpr u32 AMBR_TARN_SCRIPT_HOLD = 0x2F5B;
inline constexpr u32 AMBR_TARN_CAL_STATUS = 0x20D1;
inline constexpr u32 AMBR_TARN_CAL_VALUE = 0x20D0;
inline constexpr u32 AMBR_TARN_CAL_OVERRIDE = 0x20DC;
inline constexpr u32 AMBR_TARN_CAL_APPLY = 0x20DE;
inline constexpr u16 AMBR_TARN_AGC_INDEX_SHIFT = 7;
inline constexpr u32 AMBR_TARN_CABLE_TABLE_SIZE = 128;
extern const u16 ambr_tarn_cable_length_table[AMBR_TARN_CABLE_TABLE_SIZE];

s32 ambr_init_mac_params_AmbriG(struct ambr_hw* hw);
s32 ambr_init_nvm_params_AmbriG(struct ambr_hw* hw);
s32 ambr_init_phy_params_AmbriG(struct ambr_hw* hw);
s32 ambr_reset_hw_AmbriG(struct ambr_hw* hw);
s32 ambr_init_hw_AmbriG(struct ambr_hw* hw);
s32 ambr_phy_hw_reset_AmbriG(struct ambr_hw* hw);
s32 ambr_setup_copper_link_AmbriG(struct ambr_hw* hw);
s32 ambr_check_for_link_AmbriG(struct ambr_hw* hw);
s32 ambr_get_link_up_info_AmbriG(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_config_dsp_after_link_change_AmbriG(struct ambr_hw* hw, bool link_up);
s32 ambr_phy_init_script_AmbriG(struct ambr_hw* hw);
s32 ambr_get_cable_length_tarn_AmbriG(struct ambr_hw* hw);
s32 ambr_set_d3_lplu_state_AmbriG(struct ambr_hw* hw, bool active);
s32 ambr_setup_led_AmbriG(struct ambr_hw* hw);
s32 ambr_cleanup_led_AmbriG(struct ambr_hw* hw);
void ambr_clear_hw_cntrs_AmbriG(struct ambr_hw* hw);
void ambr_power_down_phy_copper_AmbriG(struct ambr_hw* hw);
void ambr_init_script_state_AmbriG(struct ambr_hw* hw, bool state);
void ambr_get_dsp_config_AmbriG(struct ambr_hw* hw, u32* out);
void ambr_set_dsp_config_AmbriG(struct ambr_hw* hw, u32 value);
void ambr_get_ffe_config_AmbriG(struct ambr_hw* hw, u32* out);
void ambr_set_ffe_config_AmbriG(struct ambr_hw* hw, u32 value);
s32 ambr_fifo_workaround_AmbriH(struct ambr_hw* hw, u16 length);
void ambr_update_tx_fifo_head_AmbriH(struct ambr_hw* hw, u32 length);
void ambr_set_ttl_workaround_state_AmbriG(struct ambr_hw* hw, bool state);
bool ambr_ttl_workaround_enabled_AmbriG(struct ambr_hw* hw);
s32 ambr_tarn_ttl_workaround_AmbriH(struct ambr_hw* hw);
