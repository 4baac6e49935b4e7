// DovraD, DovraE and DovraF: the shadow RAM reached through the firmware's
// host interface with its checksum and flash commit, the firmware-run PHY
// of the DovraF 1GBASE-T boards, the DovraEF flow-control set-up and
// negotiation, DMA coalescing, energy-efficient Ethernet, malicious-driver
// detection and the pool filters. The operation tables of these models
// install the routines.
#pragma once

#include "dovra_DovraEf_link.h"
#include "dovra_models.h"
#include "dovra_protected.h"

// ---- Shadow RAM through the firmware ----

inline constexpr u8 DOVRA_HOST_INTERFACE_SHADOW_RAM_WRITE_CMD = 0x33;
inline constexpr u8 DOVRA_HOST_INTERFACE_SHADOW_RAM_DUMP_CMD = 0x36;
inline constexpr u8 DOVRA_HOST_INTERFACE_NO_CHECKSUM = 0xFF;
inline constexpr u32 DOVRA_HOST_INTERFACE_READ_LEN = 6;    // address and length
inline constexpr u32 DOVRA_HOST_INTERFACE_WRITE_LEN = 10;  // address, length, pad and word
// The first window word a shadow-RAM read leaves its words in (after the
// reply's 12-byte header).
inline constexpr u32 DOVRA_FLEX_MNG_READ_DATA = 0x1580C;
inline constexpr u16 DOVRA_HOST_INTERFACE_MAX_READ_WORDS = 0x200;
inline constexpr u16 DOVRA_CHECKSUM_SECTION_CHUNK = 256;
inline constexpr u16 DOVRA_NVM_HEADER_WORDS = 0x42;  // words 0x00 to 0x41
inline constexpr u16 DOVRA_NVM_PCIE_GENERAL_SIZE = 0x24;
inline constexpr u16 DOVRA_NVM_PCIE_CONFIG0_PTR = 0x07;
inline constexpr u16 DOVRA_NVM_PCIE_CONFIG1_PTR = 0x08;
inline constexpr u16 DOVRA_NVM_PCIE_CONFIG_SIZE = 8;

s32 dovra_init_eeprom_params_DovraD(struct dovra_hw* hw);
s32 dovra_read_ee_hostif_DovraD(struct dovra_hw* hw, u16 offset, u16* data);
s32 dovra_read_ee_hostif_buffer_DovraD(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_write_ee_hostif_DovraD(struct dovra_hw* hw, u16 offset, u16 data);
s32 dovra_write_ee_hostif_buffer_DovraD(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_write_ee_hostif_data_DovraD(struct dovra_hw* hw, u16 offset, u16 data);
s32 dovra_calc_device_checksum_DovraD(struct dovra_hw* hw);
s32 dovra_calc_checksum_DovraD(struct dovra_hw* hw, u16* buffer, u32 buffer_size);
s32 dovra_checksum_ptr_dovrad(struct dovra_hw* hw, u16 ptr, u16 size, u16* csum, u16* buffer,
                              u32 buffer_size);
s32 dovra_validate_eeprom_checksum_DovraD(struct dovra_hw* hw, u16* checksum_val);
s32 dovra_update_eeprom_checksum_DovraD(struct dovra_hw* hw);
s32 dovra_update_flash_DovraD(struct dovra_hw* hw);

// ---- The firmware-run PHY and flow control ----

inline constexpr u8 DOVRA_FW_PHY_ACT_REQ_CMD = 0x05;
inline constexpr u8 DOVRA_FW_PHY_ACT_REQ_LEN = 0x14;
inline constexpr u32 DOVRA_FW_PHY_ACT_REQ_BYTES = 24;
inline constexpr u32 DOVRA_FW_PHY_ACT_DATA_COUNT = 4;
inline constexpr u32 DOVRA_FW_PHY_ACT_RETRIES = 50;
inline constexpr u32 DOVRA_FW_PHY_ACT_RETRY_US = 20;
inline constexpr u16 DOVRA_FW_PHY_ACT_INIT_PHY = 1;
inline constexpr u16 DOVRA_FW_PHY_ACT_SETUP_LINK = 2;
inline constexpr u16 DOVRA_FW_PHY_ACT_GET_LINK_INFO = 3;
inline constexpr u16 DOVRA_FW_PHY_ACT_FORCE_LINK_DOWN = 4;
inline constexpr u16 DOVRA_FW_PHY_ACT_PHY_SW_RESET = 5;
inline constexpr u16 DOVRA_FW_PHY_ACT_GET_PHY_INFO = 7;
// Set-up word of activity 2.
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_PAUSE_RX = 0x00020000;
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_PAUSE_TX = 0x00010000;
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_PAUSE_RXTX = 0x00030000;
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_LP = 0x00080000;
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_EEE = 0x00100000;
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_AN = 0x00400000;
inline constexpr u32 DOVRA_FW_PHY_ACT_SETUP_LINK_RSP_DOWN = 1;
// Link information of activity 3.
inline constexpr u32 DOVRA_FW_PHY_ACT_GET_LINK_INFO_AN_COMPLETE = 0x01000000;
inline constexpr u32 DOVRA_FW_PHY_ACT_GET_LINK_INFO_TEMP = 0x02000000;
inline constexpr u32 DOVRA_FW_PHY_ACT_GET_LINK_INFO_FC_TX = 0x00100000;
inline constexpr u32 DOVRA_FW_PHY_ACT_GET_LINK_INFO_FC_RX = 0x00200000;
inline constexpr u32 DOVRA_FW_PHY_ACT_GET_LINK_INFO_LP_FC_TX = 0x10000000;
inline constexpr u32 DOVRA_FW_PHY_ACT_GET_LINK_INFO_LP_FC_RX = 0x20000000;
// PHY information of activity 7.
inline constexpr u32 DOVRA_FW_PHY_INFO_SPEED_MASK = 0x00000FFF;
inline constexpr u32 DOVRA_FW_PHY_INFO_ID_HI_MASK = 0xFFFF0000;
inline constexpr u32 DOVRA_FW_PHY_INFO_ID_LO_MASK = 0x0000FFF0;
inline constexpr u32 DOVRA_FW_PHY_INFO_REV_MASK = 0x0000000F;
// Flow control on the internal link (side-band target 0, port 0's offsets;
// port 1 adds 0x4000).
inline constexpr u32 DOVRA_KRM_PORT_STRIDE = 0x4000;
inline constexpr u32 DOVRA_KRM_LINK_S1 = 0x4200;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1 = 0x420C;
inline constexpr u32 DOVRA_KRM_AN_CNTL_1 = 0x422C;
inline constexpr u32 DOVRA_KRM_LP_BASE_PAGE_HIGH = 0x436C;
inline constexpr u32 DOVRA_KRM_LINK_S1_MAC_AN_COMPLETE = 0x10000000;
inline constexpr u32 DOVRA_KRM_AN_CNTL_1_SYM_PAUSE = 0x10000000;
inline constexpr u32 DOVRA_KRM_AN_CNTL_1_ASM_PAUSE = 0x20000000;
inline constexpr u32 DOVRA_KRM_LP_BASE_PAGE_HIGH_SYM_PAUSE = 0x400;
inline constexpr u32 DOVRA_KRM_LP_BASE_PAGE_HIGH_ASM_PAUSE = 0x800;
// A register of the port's internal link block.
inline u32 dovra_krm_reg(const struct dovra_hw* hw, u32 port0_offset) {
  return port0_offset + DOVRA_KRM_PORT_STRIDE * hw->bus.lan_id;
}

// data: DOVRA_FW_PHY_ACT_DATA_COUNT words, sent and (on success) answered.
s32 dovra_fw_phy_request(struct dovra_hw* hw, u16 activity, u32* data);
s32 dovra_read_fw_phy_id(struct dovra_hw* hw);
s32 dovra_identify_fw_phy(struct dovra_hw* hw);
s32 dovra_setup_fw_link(struct dovra_hw* hw);
s32 dovra_reset_fw_phy(struct dovra_hw* hw);
s32 dovra_check_fw_phy_overtemp(struct dovra_hw* hw);
s32 dovra_power_down_fw_phy(struct dovra_hw* hw);
s32 dovra_setup_fc_fw_phy(struct dovra_hw* hw);
s32 dovra_setup_eee_fw_phy(struct dovra_hw* hw, bool enable_eee);
void dovra_fc_autoneg_sgmii_dovraf(struct dovra_hw* hw);
s32 dovra_setup_fc_DovraEf(struct dovra_hw* hw);
s32 dovra_setup_fc_backplane_dovraf(struct dovra_hw* hw);
void dovra_fc_autoneg_backplane_dovraf(struct dovra_hw* hw);
void dovra_fc_autoneg_sfp_dovraf(struct dovra_hw* hw);

// ---- DMA coalescing, EEE, MDD and pool filters ----

inline constexpr u32 DOVRA_DMACR = 0x02400;
inline constexpr u32 DOVRA_DMACR_DMAC_EN = 0x80000000;
inline constexpr u32 DOVRA_DMACR_LX_COAL_IND = 0x10000000;
inline constexpr u32 DOVRA_DMACR_HIGH_PRI_MASK = 0xFF000000;
inline constexpr u32 DOVRA_DMACR_DMACWT_MASK = 0x0000FFFF;
inline constexpr u32 DOVRA_DMACR_TCFCOE_SHIFT = 16;
inline constexpr u32 DOVRA_DMACR_TCFCOE_MASK = 0x00FF0000;
inline u32 DOVRA_DMCTH(u32 tc) {
  return 0x03300 + 4 * tc;
}
inline constexpr u32 DOVRA_DMCTH_DMACRXT_MASK = 0x000001FF;
inline constexpr u32 DOVRA_RXPBSIZE_SHIFT = 10;
inline constexpr u32 DOVRA_RXPBSIZE_MASK = 0x000FFC00;
inline constexpr u32 DOVRA_MAXFRS = 0x04268;
inline constexpr u32 DOVRA_MHADD_MFS_SHIFT = 16;
inline constexpr u32 DOVRA_EEE_SU = 0x043A0;
inline constexpr u32 DOVRA_EEE_TX_LPI_EN = 0x00010000;
inline constexpr u32 DOVRA_EEE_RX_LPI_EN = 0x00020000;
inline constexpr u32 DOVRA_DMATXCTL = 0x04A80;
inline constexpr u32 DOVRA_DMATXCTL_MDP_EN = 0x00000020;
inline constexpr u32 DOVRA_DMATXCTL_MBINTEN = 0x00000040;
inline constexpr u32 DOVRA_RDRXCTL = 0x02F00;
inline constexpr u32 DOVRA_RDRXCTL_MDP_EN = 0x10000000;
inline constexpr u32 DOVRA_RDRXCTL_MBINTEN = 0x20000000;
inline constexpr u32 DOVRA_MRQC = 0x05818;
inline constexpr u32 DOVRA_MRQC_MRQE_MASK = 0xF;
inline u32 DOVRA_LVMMC_TX(u32 i) {
  return 0x08130 + 4 * i;
}
inline u32 DOVRA_LVMMC_RX(u32 i) {
  return 0x02FB0 + 4 * i;
}
inline constexpr u32 DOVRA_MDD_EVENT_WORDS = 4;
inline constexpr u32 DOVRA_PFFLPL = 0x050B0;
inline constexpr u32 DOVRA_PFFLPH = 0x050B4;
inline constexpr u32 DOVRA_SPOOF_ETHERTYPEAS_SHIFT = 16;
inline constexpr u32 DOVRA_MAX_POOLS = 64;
// The EEE advertisement of the DovraD copper PHY (MMD 7).
inline constexpr u32 DOVRA_MDIO_EEE_ADVT = 0x003C;
inline constexpr u16 DOVRA_MDIO_EEE_ADVT_1000T = 0x0004;
inline constexpr u16 DOVRA_MDIO_EEE_ADVT_10GT = 0x0008;
// EEE bits of the internal link control (side-band 0x420C).
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_EEE_CAP_KX = 0x01000000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_EEE_CAP_KR = 0x04000000;
inline constexpr u32 DOVRA_KRM_LINK_CTRL_1_EEE_NO_LPI = 0x00008000;

s32 dovra_dmac_config_DovraD(struct dovra_hw* hw);
s32 dovra_dmac_config_tcs_DovraD(struct dovra_hw* hw);
s32 dovra_dmac_update_tcs_DovraD(struct dovra_hw* hw);
s32 dovra_setup_eee_DovraD(struct dovra_hw* hw, bool enable_eee);
s32 dovra_eee_enable_DovraD(struct dovra_hw* hw);
s32 dovra_eee_disable_DovraD(struct dovra_hw* hw);
void dovra_disable_mdd_DovraD(struct dovra_hw* hw);
void dovra_enable_mdd_DovraD(struct dovra_hw* hw);
void dovra_mdd_event_DovraD(struct dovra_hw* hw, u32* vf_bitmap);
void dovra_restore_mdd_vf_DovraD(struct dovra_hw* hw, u32 vf);
void dovra_set_source_pruning_DovraD(struct dovra_hw* hw, bool enable, u32 pool);
void dovra_set_ethertype_anti_spoofing_DovraD(struct dovra_hw* hw, bool enable, s32 vf);
