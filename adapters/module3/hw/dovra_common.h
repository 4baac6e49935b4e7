// The common MAC code of the Dovra family: the generic operation tables and
// the routines every model builds on (init, start, stop, counters, bus
// information, EEPROM, filters, VLANs, flow control, semaphores, LEDs and
// the shared configuration recipes), with the registers they use.
#pragma once

#include "dovra_hw.h"
#include "dovra_protected.h"

// ---- Registers ----

inline constexpr u32 DOVRA_CTRL_LNK_RST = 0x00000008;
inline constexpr u32 DOVRA_CTRL_GIO_DIS = 0x00000004;
inline constexpr u32 DOVRA_CTRL_RST = 0x04000000;
inline constexpr u32 DOVRA_CTRL_RST_MASK = DOVRA_CTRL_LNK_RST | DOVRA_CTRL_RST;
inline constexpr u32 DOVRA_STATUS_LAN_ID = 0x0000000C;
inline constexpr u32 DOVRA_STATUS_LAN_ID_SHIFT = 2;
inline constexpr u32 DOVRA_STATUS_LAN_ID_1 = 0x00000004;
inline constexpr u32 DOVRA_STATUS_GIO = 0x00080000;
inline constexpr u32 DOVRA_FACTPS_LFS = 0x40000000;

inline constexpr u32 DOVRA_CTRL_EXT = 0x00018;
inline constexpr u32 DOVRA_CTRL_EXT_NS_DIS = 0x00010000;
inline constexpr u32 DOVRA_ESDP = 0x00020;
inline constexpr u32 DOVRA_I2CCTL_DovraA = 0x00028;
inline constexpr u32 DOVRA_LEDCTL = 0x00200;
inline constexpr u32 DOVRA_EICR = 0x00800;
inline constexpr u32 DOVRA_EIMC = 0x00888;
inline constexpr u32 DOVRA_EERD = 0x10014;
inline constexpr u32 DOVRA_EEWR = 0x10018;
inline constexpr u32 DOVRA_GCR_EXT = 0x11050;
inline constexpr u32 DOVRA_GCR_EXT_VT_MODE_MASK = 0x00000003;
inline constexpr u32 DOVRA_GCR_EXT_BUFFERS_CLEAR = 0x40000000;

inline constexpr u32 DOVRA_RXCTRL = 0x03000;
inline constexpr u32 DOVRA_RXCTRL_RXEN = 0x00000001;
inline constexpr u32 DOVRA_UP2TC = 0x03020;
inline constexpr u32 DOVRA_RXPBSIZE0 = 0x03C00;  // + 4 i
inline constexpr u32 DOVRA_TXPBSIZE0 = 0x0CC00;  // + 4 i
inline constexpr u32 DOVRA_TXPBTHRESH0 = 0x04950;
inline constexpr u32 DOVRA_FCCFG = 0x03D00;
inline constexpr u32 DOVRA_FCTTV0 = 0x03200;  // + 4 i, i < 4
inline constexpr u32 DOVRA_FCRTL0 = 0x03220;  // + 4 i
inline constexpr u32 DOVRA_FCRTH0 = 0x03260;  // + 4 i
inline constexpr u32 DOVRA_FCRTV = 0x032A0;
inline constexpr u32 DOVRA_MFLCN = 0x04294;
inline constexpr u32 DOVRA_PCS1GLCTL = 0x04208;
inline constexpr u32 DOVRA_PCS1GLSTA = 0x0420C;
inline constexpr u32 DOVRA_PCS1GANA = 0x04218;
inline constexpr u32 DOVRA_PCS1GANLP = 0x0421C;
inline constexpr u32 DOVRA_HLREG0 = 0x04240;
inline constexpr u32 DOVRA_HLREG0_LPBK = 0x00008000;
inline constexpr u32 DOVRA_MDI_CMD = 0x0425C;
inline constexpr u32 DOVRA_MDI_DATA = 0x04260;
inline constexpr u32 DOVRA_AUTOC = 0x042A0;
inline constexpr u32 DOVRA_LINKS = 0x042A4;
inline constexpr u32 DOVRA_AUTOC2 = 0x042A8;
inline constexpr u32 DOVRA_ANLP1 = 0x042B0;
inline constexpr u32 DOVRA_LINKS2 = 0x04324;
inline constexpr u32 DOVRA_MMNGC = 0x042D0;
inline constexpr u32 DOVRA_TDTQ2TCCR_QSEL = 0x04904;  // transmit-queue select
inline constexpr u32 DOVRA_RTTBCNRC = 0x04984;        // transmit rate limiter
inline constexpr u32 DOVRA_FCTRL = 0x05080;
inline constexpr u32 DOVRA_FCTRL_UPE = 0x00000200;
inline constexpr u32 DOVRA_MCSTCTRL = 0x05090;
inline constexpr u32 DOVRA_MCSTCTRL_MFE = 0x00000004;
inline constexpr u32 DOVRA_VT_CTL = 0x051B0;
inline constexpr u32 DOVRA_VT_CTL_VT_ENABLE = 0x00000001;
inline constexpr u32 DOVRA_MTA = 0x05200;  // + 4 i
inline constexpr u32 DOVRA_MANC = 0x05820;
inline constexpr u32 DOVRA_MANC_RCV_TCO_EN = 0x00020000;
inline constexpr u32 DOVRA_PFVFSPOOF = 0x08200;  // + 4 (vf / 8)
inline constexpr u32 DOVRA_PFDTXGSWC = 0x08220;
inline constexpr u32 DOVRA_PFDTXGSWC_VT_LBEN = 0x00000001;
inline constexpr u32 DOVRA_SECRXCTRL = 0x08D00;
inline constexpr u32 DOVRA_SECRXCTRL_RX_DIS = 0x00000002;
inline constexpr u32 DOVRA_SECRXSTAT = 0x08D04;
inline constexpr u32 DOVRA_SECRXSTAT_SECRX_RDY = 0x00000001;
inline constexpr u32 DOVRA_VFTA = 0x0A000;      // + 4 i
inline constexpr u32 DOVRA_MPSAR_LO = 0x0A600;  // + 8 i
inline constexpr u32 DOVRA_MPSAR_HI = 0x0A604;
inline constexpr u32 DOVRA_VLVF = 0x0F100;   // + 4 i
inline constexpr u32 DOVRA_VLVFB = 0x0F200;  // + 4 (2 i + k)
inline constexpr u32 DOVRA_UTA = 0x0F400;
inline constexpr u32 DOVRA_VLVF_ENTRIES = 64;
inline constexpr u32 DOVRA_VLVF_VIEN = 0x80000000;
inline constexpr u32 DOVRA_UTA_WORDS = 128;

// Receive address entry i: below 16 in the first bank.
inline u32 DOVRA_RAL(u32 i) {
  return i <= 15 ? 0x05400 + 8 * i : 0x0A200 + 8 * i;
}
inline u32 DOVRA_RAH(u32 i) {
  return i <= 15 ? 0x05404 + 8 * i : 0x0A204 + 8 * i;
}
inline constexpr u32 DOVRA_RAH_AV = 0x80000000;
inline constexpr u32 DOVRA_CLEAR_VMDQ_ALL = 0xFFFFFFFF;

// Transmit and receive queue registers.
inline u32 DOVRA_TXDCTL(u32 q) {
  return 0x06028 + 0x40 * q;
}
inline u32 DOVRA_RXDCTL(u32 q) {
  return q < 64 ? 0x01028 + 0x40 * q : 0x0D028 + 0x40 * (q - 64);
}
inline constexpr u32 DOVRA_TXDCTL_ENABLE = 0x02000000;
inline constexpr u32 DOVRA_TXDCTL_SWFLSH = 0x04000000;
inline constexpr u32 DOVRA_RXDCTL_ENABLE = 0x02000000;
inline constexpr u32 DOVRA_RXDCTL_SWFLSH = 0x04000000;
inline u32 DOVRA_DCA_TXCTRL(u32 q) {
  return 0x0600C + 0x40 * q;
}
inline u32 DOVRA_DCA_RXCTRL(u32 q) {
  return q < 16 ? 0x02200 + 4 * q : q < 64 ? 0x0100C + 0x40 * q : 0x0D00C + 0x40 * (q - 64);
}
inline constexpr u32 DOVRA_DCA_TXCTRL_DESC_WRO_EN = 0x00000800;
inline constexpr u32 DOVRA_DCA_RXCTRL_DATA_WRO_EN = 0x00002000;
inline constexpr u32 DOVRA_DCA_RXCTRL_HEAD_WRO_EN = 0x00008000;

// EEPROM control (entry 0 of mvals).
inline constexpr u32 DOVRA_EEC_SK = 0x00000001;
inline constexpr u32 DOVRA_EEC_CS = 0x00000002;
inline constexpr u32 DOVRA_EEC_DI = 0x00000004;
inline constexpr u32 DOVRA_EEC_DO = 0x00000008;
inline constexpr u32 DOVRA_EEC_REQ = 0x00000040;
inline constexpr u32 DOVRA_EEC_GNT = 0x00000080;
inline constexpr u32 DOVRA_EEC_PRES = 0x00000100;
inline constexpr u32 DOVRA_EEC_ADDR_SIZE = 0x00000400;
inline constexpr u32 DOVRA_EEC_SIZE = 0x00007800;
inline constexpr u32 DOVRA_EEC_SIZE_SHIFT = 11;
inline constexpr u32 DOVRA_EEPROM_WORD_SIZE_SHIFT = 6;
inline constexpr u32 DOVRA_EEPROM_RW_REG_DATA = 16;
inline constexpr u32 DOVRA_EEPROM_RW_REG_DONE = 2;
inline constexpr u32 DOVRA_EEPROM_RW_REG_START = 1;
inline constexpr u32 DOVRA_EEPROM_RW_ADDR_SHIFT = 2;
inline constexpr u32 DOVRA_NVM_POLL_READ = 0;
inline constexpr u32 DOVRA_NVM_POLL_WRITE = 1;
inline constexpr u32 DOVRA_EEPROM_CHECKSUM = 0x3F;
inline constexpr u16 DOVRA_EEPROM_SUM = 0xBABA;
// The NVM size an EEC value names: 1 << (size field + 6) words. A field of
// 10 or more names 65,536 words or more, which the 16-bit `eeprom.word_size`
// cannot hold (1 << 16 would store as 0 and fail every access): such a part
// is taken as 0xFFFF words, every word a 16-bit offset reaches but the last.
inline u16 dovra_eeprom_words_of_eec(u32 eec) {
  const u32 shift = ((eec & DOVRA_EEC_SIZE) >> DOVRA_EEC_SIZE_SHIFT) + DOVRA_EEPROM_WORD_SIZE_SHIFT;
  return shift >= 16 ? 0xFFFF : static_cast<u16>(1u << shift);
}

// Software semaphore (entry 5 of mvals).
inline constexpr u32 DOVRA_SWSM_SMBI = 0x00000001;
inline constexpr u32 DOVRA_SWSM_SWESMBI = 0x00000002;

// SW/FW synchronisation masks.
inline constexpr u32 DOVRA_GSSR_EEP_SM = 0x0001;
inline constexpr u32 DOVRA_GSSR_PHY0_SM = 0x0002;
inline constexpr u32 DOVRA_GSSR_PHY1_SM = 0x0004;
inline constexpr u32 DOVRA_GSSR_MAC_CSR_SM = 0x0008;
inline constexpr u32 DOVRA_GSSR_FLASH_SM = 0x0010;
inline constexpr u32 DOVRA_GSSR_SW_MNG_SM = 0x0400;  // the manageability host interface

// LEDs.
inline constexpr u32 DOVRA_LED_MODE_MASK_BASE = 0x0000000F;
inline constexpr u32 DOVRA_LED_BLINK_BASE = 0x00000080;
inline constexpr u32 DOVRA_LED_ON = 0xE;
inline constexpr u32 DOVRA_LED_OFF = 0xF;
inline constexpr u32 DOVRA_LED_LINK_ACTIVE = 0x4;
inline u32 DOVRA_LED_OFFSET(u32 base, u32 i) {
  return base << (8 * i);
}
inline u32 DOVRA_LED_MODE_MASK(u32 i) {
  return DOVRA_LED_OFFSET(DOVRA_LED_MODE_MASK_BASE, i);
}
inline u32 DOVRA_LED_BLINK(u32 i) {
  return DOVRA_LED_OFFSET(DOVRA_LED_BLINK_BASE, i);
}

// Autonegotiation control and link status.
inline constexpr u32 DOVRA_AUTOC_FLU = 0x00000001;
inline constexpr u32 DOVRA_AUTOC_AN_RESTART = 0x00001000;
inline constexpr u32 DOVRA_AUTOC_SYM_PAUSE = 0x10000000;
inline constexpr u32 DOVRA_AUTOC_ASM_PAUSE = 0x20000000;
inline constexpr u32 DOVRA_LINKS_KX_AN_COMP = 0x80000000;
inline constexpr u32 DOVRA_LINKS_UP = 0x40000000;
inline constexpr u32 DOVRA_LINKS_SPEED_10G_DovraA = 0x20000000;
inline constexpr u32 DOVRA_LINKS_SPEED_MASK = 0x30000000;
inline constexpr u32 DOVRA_LINKS_SPEED_NON_STD = 0x08000000;
inline constexpr u32 DOVRA_LINKS_SPEED_10G = 0x30000000;
inline constexpr u32 DOVRA_LINKS_SPEED_1G = 0x20000000;
inline constexpr u32 DOVRA_LINKS_SPEED_100 = 0x10000000;
inline constexpr u32 DOVRA_LINKS_SPEED_10 = 0x00000000;

// Flow control.
inline constexpr u32 DOVRA_PCS1GANA_SYM_PAUSE = 0x80;
inline constexpr u32 DOVRA_PCS1GANA_ASM_PAUSE = 0x100;
inline constexpr u32 DOVRA_PCS1GLCTL_AN_1G_TIMEOUT_EN = 0x00040000;
inline constexpr u32 DOVRA_PCS1GLSTA_AN_COMPLETE = 0x00010000;
inline constexpr u32 DOVRA_PCS1GLSTA_AN_TIMED_OUT = 0x00040000;
inline constexpr u32 DOVRA_ANLP1_SYM_PAUSE = 0x400;
inline constexpr u32 DOVRA_ANLP1_ASM_PAUSE = 0x800;
inline constexpr u32 DOVRA_LINKS2_AN_SUPPORTED = 0x00000040;
inline constexpr u32 DOVRA_TAF_SYM_PAUSE = 0x400;
inline constexpr u32 DOVRA_TAF_ASM_PAUSE = 0x800;
inline constexpr u32 DOVRA_MFLCN_PMCF = 0x00000002;
inline constexpr u32 DOVRA_MFLCN_RFCE = 0x00000008;
inline constexpr u32 DOVRA_MFLCN_RPFCE_MASK = 0x00000FF4;
inline constexpr u32 DOVRA_FCCFG_TFCE_802_3X = 0x00000008;
inline constexpr u32 DOVRA_FCCFG_TFCE_MASK = 0x00000018;
inline constexpr u32 DOVRA_FCRTL_XONE = 0x80000000;
inline constexpr u32 DOVRA_FCRTH_FCEN = 0x80000000;
inline constexpr u32 DOVRA_DEVICE_CAPS_NO_CROSSTALK_WR = 0x0080;
inline constexpr u32 DOVRA_DEVICE_CAPS_ALLOW_ANY_SFP = 0x0001;

// PHY register numbers and MDIO device types the MAC code uses.
inline constexpr u32 DOVRA_MDIO_PMA_PMD_DEV_TYPE = 0x1;
inline constexpr u32 DOVRA_MDIO_PCS_DEV_TYPE = 0x3;
inline constexpr u32 DOVRA_MDIO_PHY_XS_DEV_TYPE = 0x4;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_DEV_TYPE = 0x7;
inline constexpr u32 DOVRA_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE = 0x1E;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_ADVT = 0x10;
inline constexpr u32 DOVRA_MDIO_AUTO_NEG_LP = 0x13;

// NVM words.
inline constexpr u16 DOVRA_PCIE_GENERAL_PTR = 0x06;
inline constexpr u16 DOVRA_PCIE_CTRL2 = 0x05;  // from the PCIe general block
inline constexpr u16 DOVRA_SAN_MAC_ADDR_PTR = 0x28;
inline constexpr u16 DOVRA_PHY_INIT_OFFSET_NL = 0x2B;
inline constexpr u16 DOVRA_DEVICE_CAPS = 0x2C;
inline constexpr u16 DOVRA_INSTANCE_ID_WORD = 0x45;

// PCI configuration words of the function (through _NalReadPciExWord).
inline constexpr u32 DOVRA_PCI_DEVICE_STATUS = 0xAA;
inline constexpr u16 DOVRA_PCI_DEVICE_STATUS_TRANSACTION_PENDING = 0x0020;
inline constexpr u32 DOVRA_PCI_LINK_STATUS = 0xB2;
inline constexpr u32 DOVRA_PCI_DEVICE_CONTROL2 = 0xC8;
inline constexpr u16 DOVRA_PCI_DEVICE_CONTROL2_16ms = 0x0005;
inline constexpr u32 DOVRA_PCIE_MSIX_DovraA_CAPS = 0x62;
inline constexpr u32 DOVRA_PCIE_MSIX_CAPS = 0x72;

// Polls of the Parts.
inline constexpr u32 DOVRA_PCI_MASTER_DISABLE_TIMEOUT = 800;
inline constexpr u32 DOVRA_EERD_EEWR_ATTEMPTS = 100000;
inline constexpr u32 DOVRA_EEPROM_RD_BUFFER_MAX_COUNT = 256;
inline constexpr u32 DOVRA_EEPROM_WR_BUFFER_MAX_COUNT = 256;
inline constexpr u32 DOVRA_EEPROM_PAGE_SIZE_MAX = 128;

// ---- Generic MAC ----

s32 dovra_init_ops_generic(struct dovra_hw* hw);
s32 dovra_init_hw_generic(struct dovra_hw* hw);
s32 dovra_start_hw_generic(struct dovra_hw* hw);
s32 dovra_start_hw_gen2(struct dovra_hw* hw);
s32 dovra_clear_hw_cntrs_generic(struct dovra_hw* hw);
s32 dovra_get_mac_addr_generic(struct dovra_hw* hw, u8* mac_addr);
s32 dovra_get_bus_info_generic(struct dovra_hw* hw);
void dovra_set_bus_info_from_link_status(struct dovra_hw* hw, u16 link_status);
void dovra_set_lan_id_multi_port_pcie(struct dovra_hw* hw);
u16 dovra_get_pcie_msix_count_generic(struct dovra_hw* hw);
s32 dovra_stop_adapter_generic(struct dovra_hw* hw);
s32 dovra_disable_pcie_master(struct dovra_hw* hw);
s32 dovra_enable_rx_dma_generic(struct dovra_hw* hw, u32 regval);
s32 dovra_disable_sec_rx_path_generic(struct dovra_hw* hw);
s32 dovra_enable_sec_rx_path_generic(struct dovra_hw* hw);
s32 dovra_read_autoneg_control_generic(struct dovra_hw* hw, bool* locked, u32* reg_val);
s32 dovra_write_autoneg_control_generic(struct dovra_hw* hw, u32 reg_val, bool locked);
// The link bit of LINKS (`links`, as read): with `wait`, read again every
// 100 ms until it is set, for at most mac.max_link_up_time tries. Returns
// the value last read.
u32 dovra_wait_links_up(struct dovra_hw* hw, u32 links, bool wait, bool* link_up);
s32 dovra_check_mac_link_generic(struct dovra_hw* hw, u32* speed, bool* link_up,
                                 bool link_up_wait_to_complete);

// ---- Generic EEPROM ----

s32 dovra_init_eeprom_params_generic(struct dovra_hw* hw);
s32 dovra_read_eerd_generic(struct dovra_hw* hw, u16 offset, u16* data);
s32 dovra_read_eerd_buffer_generic(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_write_eewr_generic(struct dovra_hw* hw, u16 offset, u16 data);
s32 dovra_write_eewr_buffer_generic(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_read_eeprom_bit_bang_generic(struct dovra_hw* hw, u16 offset, u16* data);
s32 dovra_read_eeprom_buffer_bit_bang_generic(struct dovra_hw* hw, u16 offset, u16 words,
                                              u16* data);
s32 dovra_write_eeprom_generic(struct dovra_hw* hw, u16 offset, u16 data);
s32 dovra_write_eeprom_buffer_bit_bang_generic(struct dovra_hw* hw, u16 offset, u16 words,
                                               u16* data);
s32 dovra_calc_eeprom_checksum_generic(struct dovra_hw* hw);
s32 dovra_validate_eeprom_checksum_generic(struct dovra_hw* hw, u16* checksum_val);
s32 dovra_update_eeprom_checksum_generic(struct dovra_hw* hw);
s32 dovra_poll_eerd_eewr_done(struct dovra_hw* hw, u32 ee_reg);
// The words [offset, offset + words) are not all inside the NVM.
bool dovra_eeprom_out_of_range(struct dovra_hw* hw, u16 offset, u16 words);

// The SPI EEPROM on the EEC pins.
s32 dovra_acquire_eeprom(struct dovra_hw* hw);
void dovra_release_eeprom(struct dovra_hw* hw);
s32 dovra_get_eeprom_semaphore(struct dovra_hw* hw);
void dovra_release_eeprom_semaphore(struct dovra_hw* hw);
s32 dovra_ready_eeprom(struct dovra_hw* hw);
void dovra_standby_eeprom(struct dovra_hw* hw);
void dovra_shift_out_eeprom_bits(struct dovra_hw* hw, u16 data, u16 count);
u16 dovra_shift_in_eeprom_bits(struct dovra_hw* hw, u16 count);
void dovra_raise_eeprom_clk(struct dovra_hw* hw, u32* eec);
void dovra_lower_eeprom_clk(struct dovra_hw* hw, u32* eec);
s32 dovra_read_eeprom_buffer_bit_bang(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_write_eeprom_buffer_bit_bang(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_detect_eeprom_page_size_generic(struct dovra_hw* hw, u16 offset);

// ---- Receive addresses, multicast, pools, SAN address ----

s32 dovra_set_rar_generic(struct dovra_hw* hw, u32 index, const u8* addr, u32 vmdq,
                          u32 enable_addr);
s32 dovra_clear_rar_generic(struct dovra_hw* hw, u32 index);
s32 dovra_init_rx_addrs_generic(struct dovra_hw* hw);
s32 dovra_update_uc_addr_list_generic(struct dovra_hw* hw, u8* addr_list, u32 addr_count,
                                      dovra_mc_addr_itr next);
s32 dovra_update_mc_addr_list_generic(struct dovra_hw* hw, u8* mc_addr_list, u32 mc_addr_count,
                                      dovra_mc_addr_itr next, bool clear);
s32 dovra_enable_mc_generic(struct dovra_hw* hw);
s32 dovra_disable_mc_generic(struct dovra_hw* hw);
s32 dovra_set_quepart_generic(struct dovra_hw* hw, u32 rar, u32 vmdq);
s32 dovra_set_quepart_san_mac_generic(struct dovra_hw* hw, u32 vmdq);
s32 dovra_clear_quepart_generic(struct dovra_hw* hw, u32 rar, u32 vmdq);
s32 dovra_insert_mac_addr_generic(struct dovra_hw* hw, u8* addr, u32 vmdq);
s32 dovra_validate_mac_addr(const u8* mac_addr);
s32 dovra_get_san_mac_addr_generic(struct dovra_hw* hw, u8* san_mac_addr);
s32 dovra_set_san_mac_addr_generic(struct dovra_hw* hw, const u8* san_mac_addr);
// The pointer to the SAN address block (NVM word 0x28), an identity word.
s32 dovra_get_san_mac_addr_offset(struct dovra_hw* hw, u16* san_mac_offset);

// ---- VLAN filters, unicast hash table, pool transmit queues ----

s32 dovra_init_uta_tables_generic(struct dovra_hw* hw);
s32 dovra_clear_vfta_generic(struct dovra_hw* hw);
s32 dovra_set_vfta_generic(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
s32 dovra_set_vlvf_generic(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, u32* vfta_delta,
                           u32 vfta, bool vlvf_bypass);
s32 dovra_find_vlvf_slot(struct dovra_hw* hw, u32 vlan, bool vlvf_bypass);
s32 dovra_toggle_pool_tx_queues_generic(struct dovra_hw* hw, u32 pool);

// ---- Flow control ----

s32 dovra_setup_fc_generic(struct dovra_hw* hw);
void dovra_fc_autoneg(struct dovra_hw* hw);
s32 dovra_fc_enable_generic(struct dovra_hw* hw);
bool dovra_device_supports_autoneg_fc(struct dovra_hw* hw);
s32 dovra_negotiate_fc(struct dovra_hw* hw, u32 adv_reg, u32 lp_reg, u32 adv_sym, u32 adv_asm,
                       u32 lp_sym, u32 lp_asm);
s32 dovra_fc_autoneg_fiber(struct dovra_hw* hw);
s32 dovra_fc_autoneg_backplane(struct dovra_hw* hw);
s32 dovra_fc_autoneg_copper(struct dovra_hw* hw);
bool dovra_need_crosstalk_fix(struct dovra_hw* hw);
s32 dovra_setup_mac_link_multispeed_fiber(struct dovra_hw* hw, u32 speed,
                                          bool autoneg_wait_to_complete);
void dovra_set_soft_rate_select_speed(struct dovra_hw* hw, u32 speed);

// ---- SW/FW synchronisation and LEDs ----

s32 dovra_acquire_swfw_sync(struct dovra_hw* hw, u32 mask);
void dovra_release_swfw_sync(struct dovra_hw* hw, u32 mask);
s32 dovra_led_on_generic(struct dovra_hw* hw, u32 index);
s32 dovra_led_off_generic(struct dovra_hw* hw, u32 index);
s32 dovra_blink_led_start_generic(struct dovra_hw* hw, u32 index);
s32 dovra_blink_led_stop_generic(struct dovra_hw* hw, u32 index);
s32 dovra_init_led_link_act_generic(struct dovra_hw* hw);

// ---- Shared configuration recipes ----

void dovra_set_mac_anti_spoofing(struct dovra_hw* hw, bool enable, s32 vf);
void dovra_set_vlan_anti_spoofing(struct dovra_hw* hw, bool enable, s32 vf);
void dovra_set_rxpba_generic(struct dovra_hw* hw, s32 num_pb, u32 headroom, s32 strategy);
void dovra_enable_relaxed_ordering_gen2(struct dovra_hw* hw);
void dovra_disable_rx_generic(struct dovra_hw* hw);
void dovra_enable_rx_generic(struct dovra_hw* hw);
void dovra_dcb_get_up_to_tc_map(struct dovra_hw* hw, u8* map);
void dovra_clear_tx_pending(struct dovra_hw* hw);
u32 dovra_pcie_timeout_poll(struct dovra_hw* hw);
bool dovra_mng_present(struct dovra_hw* hw);
bool dovra_mng_enabled(struct dovra_hw* hw);
void dovra_add_uc_addr(struct dovra_hw* hw, u8* addr, u32 vmdq);
void dovra_set_mta(struct dovra_hw* hw, u8* mc_addr);
u32 dovra_mta_vector(struct dovra_hw* hw, u8* mc_addr);

inline constexpr u32 DOVRA_RXPBA_EQUAL = 0;
inline constexpr u32 DOVRA_RXPBA_WEIGHTED = 1;
inline constexpr u32 DOVRA_TXPBSIZE_MAX = 0x00028000;  // 160 KB
inline constexpr u32 DOVRA_TXPKT_SIZE_MAX = 0xA;       // KB

// ---- Device roles ----

// The device ID is one of the IDs listed.
template <size_t N>
inline bool dovra_device_in(u16 device_id, const u16 (&ids)[N]) {
  for (u16 id : ids)
    if (id == device_id) return true;
  return false;
}

// ---- External thermal sensor (DovraB) ----

s32 dovra_init_thermal_sensor_thresh_generic(struct dovra_hw* hw);
s32 dovra_get_thermal_sensor_data_generic(struct dovra_hw* hw);

// ---- Bypass controller (DovraB and DovraC bypass boards) ----

s32 dovra_bypass_rw_generic(struct dovra_hw* hw, u32 cmd, u32* status);
bool dovra_bypass_valid_rd_generic(u32 in_reg, u32 out_reg);
s32 dovra_bypass_set_generic(struct dovra_hw* hw, u32 cmd, u32 event, u32 action);
s32 dovra_bypass_rd_eep_generic(struct dovra_hw* hw, u32 addr, u8* value);
