// The Ambri family's PHY code: the management paths (MDIC, I2CCMD, tresk,
// mPHY), PHY identification, the paged register schemes of the PHY
// families, copper link set-up, and PHY status, cable length, resets and
// power. The generic installer, the link poll and the downshift check are
// declared with the record in ambr_hw.h.
#pragma once

#include "ambr_hw.h"

// ---- PHY identifiers ----

// The maker's own PHYs: the identifier each reports in clause-22 registers
// 2 and 3 (revision bits clear). Values chosen once, here.
inline constexpr u32 AMBR_PHY_ID_TARN = 0x7E570100;
inline constexpr u32 AMBR_PHY_ID_TARN_3 = 0x7E570110;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYD = 0x7E570200;
inline constexpr u32 AMBR_PHY_ID_ORLA_A = 0x7E570300;
inline constexpr u32 AMBR_PHY_ID_ORLA_B = 0x7E570310;
inline constexpr u32 AMBR_PHY_ID_ORLA_C = 0x7E570320;
inline constexpr u32 AMBR_PHY_ID_ORLA_D = 0x7E570330;
inline constexpr u32 AMBR_PHY_ID_WEX = 0x7E570400;
inline constexpr u32 AMBR_PHY_ID_WEX_R2 = 0x7E570410;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYB = 0x7E570500;  // and the two above it
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYB_B = 0x7E570540;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYA = 0x7E570600;  // and the three above it
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYC = 0x7E570700;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYG = 0x7E570710;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYH = 0x7E570720;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYE = 0x7E570800;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYF = 0x7E570810;
// The same two PHYs as other boards carry them, under their makers'
// identifiers (a Marvell part and a 0x67C9 part): identified alike.
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYE_MARVELL = 0x01410C00;
inline constexpr u32 AMBR_PHY_ID_AMBRIPHYF_67C9 = 0x67C9DC00;
// Consecutive identifiers of one PHY kind differ in register 3 above the
// revision bits.
inline constexpr u32 AMBR_PHY_ID_STEP = 0x10;
inline constexpr u32 AMBR_PHY_REVISION_MASK = 0xF;

// ---- MAC registers of the management paths ----

inline constexpr u32 AMBR_MPHY_ADDR_CTRL = 0x0024;
inline constexpr u32 AMBR_TRESK_CTRL = 0x0034;
inline constexpr u32 AMBR_MPHY_DATA = 0x0E10;
inline constexpr u32 AMBR_PHY_CTRL = 0x0F10;  // the MAC's PHY control register
inline constexpr u32 AMBR_I2CCMD = 0x1028;

inline constexpr u32 AMBR_MDIC_DATA_MASK = 0x0000FFFF;
inline constexpr u32 AMBR_MDIC_REG_SHIFT = 16;
inline constexpr u32 AMBR_MDIC_REG_MASK = 0x001F0000;
inline constexpr u32 AMBR_MDIC_PHY_SHIFT = 21;
inline constexpr u32 AMBR_MDIC_OP_WRITE = 0x04000000;
inline constexpr u32 AMBR_MDIC_OP_READ = 0x08000000;
inline constexpr u32 AMBR_MDIC_READY = 0x10000000;
inline constexpr u32 AMBR_MDIC_ERROR = 0x40000000;
inline constexpr u32 AMBR_MAX_PHY_REG_ADDRESS = 0x1F;

inline constexpr u32 AMBR_I2CCMD_REG_SHIFT = 16;
inline constexpr u32 AMBR_I2CCMD_PHY_SHIFT = 24;
inline constexpr u32 AMBR_I2CCMD_OPCODE_READ = 0x08000000;
inline constexpr u32 AMBR_I2CCMD_READY = 0x20000000;
inline constexpr u32 AMBR_I2CCMD_ERROR = 0x80000000;
inline constexpr u32 AMBR_I2CCMD_SFP_DATA_ADDR_MAX = 0x200;

inline constexpr u32 AMBR_TRESK_REG_SHIFT = 16;
inline constexpr u32 AMBR_TRESK_REG_MASK = 0x001F0000;
inline constexpr u32 AMBR_TRESK_READ_ENABLE = 0x00200000;

inline constexpr u32 AMBR_MPHY_ADDRESS_MASK = 0x0000FFFF;
inline constexpr u32 AMBR_MPHY_BUSY = 0x00010000;
inline constexpr u32 AMBR_MPHY_ADDRESS_FNC_OVERRIDE = 0x20000000;
inline constexpr u32 AMBR_MPHY_ENA_ACCESS = 0x40000000;
inline constexpr u32 AMBR_MPHY_DIS_ACCESS = 0x80000000;

inline constexpr u32 AMBR_MNG_CTRL_BLK_PHY_RESET = 0x00040000;
inline constexpr u32 AMBR_PHY_CTRL_GBE_DISABLE = 0x00000040;

// ---- Clause-22 PHY registers and bits ----

inline constexpr u32 AMBR_PHY_CONTROL = 0;
inline constexpr u32 AMBR_PHY_STATUS = 1;
inline constexpr u32 AMBR_PHY_ID1 = 2;
inline constexpr u32 AMBR_PHY_ID2 = 3;
inline constexpr u32 AMBR_PHY_AUTONEG_ADV = 4;
inline constexpr u32 AMBR_PHY_1000T_CTRL = 9;
inline constexpr u32 AMBR_PHY_1000T_STATUS = 10;
inline constexpr u32 AMBR_PHY_MMD_CTRL = 13;
inline constexpr u32 AMBR_PHY_MMD_DATA = 14;

inline constexpr u16 AMBR_MII_CR_FULL_DUPLEX = 0x0100;
inline constexpr u16 AMBR_MII_CR_RESTART_AUTO_NEG = 0x0200;
inline constexpr u16 AMBR_MII_CR_POWER_DOWN = 0x0800;
inline constexpr u16 AMBR_MII_CR_AUTO_NEG_EN = 0x1000;
inline constexpr u16 AMBR_MII_CR_SPEED_100 = 0x2000;
inline constexpr u16 AMBR_MII_CR_LOOPBACK = 0x4000;
inline constexpr u16 AMBR_MII_CR_RESET = 0x8000;
inline constexpr u16 AMBR_MII_CR_SPEED_1000 = 0x0040;
inline constexpr u16 AMBR_MII_SR_LINK_STATUS = 0x0004;
inline constexpr u16 AMBR_MII_SR_AUTONEG_COMPLETE = 0x0020;

inline constexpr u16 AMBR_NWAY_AR_10T_HD = 0x0020;
inline constexpr u16 AMBR_NWAY_AR_10T_FD = 0x0040;
inline constexpr u16 AMBR_NWAY_AR_100TX_HD = 0x0080;
inline constexpr u16 AMBR_NWAY_AR_100TX_FD = 0x0100;
inline constexpr u16 AMBR_NWAY_AR_PAUSE = 0x0400;
inline constexpr u16 AMBR_NWAY_AR_ASM_DIR = 0x0800;
inline constexpr u16 AMBR_CR_1000T_HD_CAPS = 0x0100;
inline constexpr u16 AMBR_CR_1000T_FD_CAPS = 0x0200;
inline constexpr u16 AMBR_CR_1000T_MS_VALUE = 0x0800;
inline constexpr u16 AMBR_CR_1000T_MS_ENABLE = 0x1000;
inline constexpr u16 AMBR_SR_1000T_REMOTE_RX_STATUS = 0x1000;
inline constexpr u16 AMBR_SR_1000T_LOCAL_RX_STATUS = 0x2000;

// The speed/duplex mask of `autoneg_advertised` and `autoneg_mask`.
inline constexpr u16 AMBR_ADVERTISE_10_HALF = 0x01;
inline constexpr u16 AMBR_ADVERTISE_10_FULL = 0x02;
inline constexpr u16 AMBR_ADVERTISE_100_HALF = 0x04;
inline constexpr u16 AMBR_ADVERTISE_100_FULL = 0x08;
inline constexpr u16 AMBR_ADVERTISE_1000_HALF = 0x10;
inline constexpr u16 AMBR_ADVERTISE_1000_FULL = 0x20;
inline constexpr u16 AMBR_ADVERTISE_2500_HALF = 0x40;
inline constexpr u16 AMBR_ADVERTISE_2500_FULL = 0x80;

// MMD 7 register 0x20 of AmbriPhyF: the 2.5 Gb/s advertisement.
inline constexpr u32 AMBR_PHY_MULTIGIG_CTRL = 0x00070020;
inline constexpr u16 AMBR_MULTIGIG_ADVERTISE_2500 = 0x0080;

// The m88 family's registers.
inline constexpr u32 AMBR_M88_PHY_SPEC_CTRL = 16;
inline constexpr u32 AMBR_M88_PHY_SPEC_STATUS = 17;
inline constexpr u32 AMBR_M88_EXT_PHY_SPEC_CTRL = 20;
inline constexpr u32 AMBR_M88_PAGE_SELECT = 22;
inline constexpr u32 AMBR_M88_PHY_GEN_CONTROL = 24;  // written after an FPGA board's reset
inline constexpr u32 AMBR_M88_PHY_PAGE_ADDR = 29;
inline constexpr u32 AMBR_M88_PHY_PAGE_DATA = 30;
inline constexpr u16 AMBR_M88_PSCR_POLARITY_REVERSAL = 0x0002;
inline constexpr u16 AMBR_M88_PSCR_MDIX_MASK = 0x0060;
inline constexpr u16 AMBR_M88_PSSR_REV_POLARITY = 0x0002;
inline constexpr u16 AMBR_M88_PSSR_DOWNSHIFT = 0x0020;
inline constexpr u16 AMBR_M88_PSSR_MDIX = 0x0040;
inline constexpr u16 AMBR_M88_PSSR_CABLE_LENGTH = 0x0380;
inline constexpr u16 AMBR_M88_PSSR_SPEED = 0xC000;
inline constexpr u16 AMBR_M88_PSSR_1000MBS = 0x8000;

// The tarn family's registers (page-encoded offsets above 31).
inline constexpr u32 AMBR_TARN_PORT_CONFIG = 16;
inline constexpr u32 AMBR_TARN_PORT_STATUS = 17;
inline constexpr u32 AMBR_TARN_PORT_CTRL = 18;
inline constexpr u32 AMBR_TARN_LINK_HEALTH = 19;
inline constexpr u32 AMBR_TARN_POWER_MGMT = 25;
inline constexpr u32 AMBR_TARN_PAGE_SELECT = 31;
inline constexpr u32 AMBR_TARN_PCS_INIT = 0x00B4;  // page 5, register 20
inline constexpr u16 AMBR_TARN_SMART_SPEED = 0x0080;
inline constexpr u16 AMBR_TARN_PSSR_SPEED = 0xC000;
inline constexpr u16 AMBR_TARN_PSSR_1000MBPS = 0xC000;
inline constexpr u16 AMBR_TARN_PSSR_MDIX = 0x0800;
inline constexpr u16 AMBR_TARN_PSSR_POLARITY_REVERSED = 0x0002;
inline constexpr u16 AMBR_TARN_PHY_POLARITY_MASK = 0x0078;
inline constexpr u16 AMBR_TARN_PSCR_AUTO_MDIX = 0x1000;
inline constexpr u16 AMBR_TARN_PSCR_FORCE_MDI_MDIX = 0x2000;
inline constexpr u16 AMBR_TARN_PLHR_SS_DOWNGRADE = 0x8000;
inline constexpr u16 AMBR_TARN_PM_D3_LPLU = 0x0004;
// The four AGC registers of tarn_2, one per channel (index in bits 9-15).
inline constexpr u32 AMBR_TARN2_AGC_A = 0x11B1;
inline constexpr u32 AMBR_TARN2_AGC_B = 0x12B1;
inline constexpr u32 AMBR_TARN2_AGC_C = 0x14B1;
inline constexpr u32 AMBR_TARN2_AGC_D = 0x18B1;
inline constexpr u32 AMBR_TARN2_AGC_LENGTH_SHIFT = 9;
inline constexpr u16 AMBR_TARN2_AGC_LENGTH_MASK = 0x7F;
inline constexpr u32 AMBR_TARN2_AGC_LENGTH_TABLE_SIZE = 113;

// The orla family's registers.
inline constexpr u32 AMBR_ORLA_PHY_SPEC_CTRL = 16;
inline constexpr u32 AMBR_ORLA_PHY_SPEC_STATUS = 17;
inline constexpr u32 AMBR_ORLA_MDIX_CTRL = 28;
inline constexpr u16 AMBR_ORLA_PSCR_POLARITY_REVERSED = 0x0100;
inline constexpr u16 AMBR_ORLA_PSSR_AUTO_POLARITY_DISABLED = 0x0010;
inline constexpr u16 AMBR_ORLA_PSSR_FORCED_POLARITY_REVERSED = 0x0020;
inline constexpr u16 AMBR_ORLA_MDIX_IN_FORCE = 0x0020;

// The AmbriPhyA family's registers (AmbriPhyA, C, G, H).
inline constexpr u32 AMBR_AMBRIPHYA_CTRL_2 = 18;
inline constexpr u32 AMBR_AMBRIPHYA_CFG = 22;
inline constexpr u32 AMBR_AMBRIPHYA_STATUS = 26;
inline constexpr u32 AMBR_AMBRIPHYA_DIAG_STATUS = 31;
inline constexpr u16 AMBR_AMBRIPHYA_STATUS_SPEED = 0x0300;
inline constexpr u16 AMBR_AMBRIPHYA_STATUS_1000 = 0x0200;
inline constexpr u16 AMBR_AMBRIPHYA_STATUS_MDIX = 0x0800;
inline constexpr u16 AMBR_AMBRIPHYA_STATUS_REV_POLARITY = 0x0400;
inline constexpr u16 AMBR_AMBRIPHYA_CABLE_LENGTH = 0x03FC;
inline constexpr u32 AMBR_AMBRIPHYA_CABLE_LENGTH_SHIFT = 2;

// The pages and ports of the paged schemes.
inline constexpr u32 AMBR_PHY_PAGE_SHIFT = 5;
inline constexpr u32 AMBR_PHY_REG_MASK = 0x1F;
inline constexpr u32 AMBR_MAX_PHY_MULTI_PAGE_REG = 0xF;
inline constexpr u32 AMBR_WEX_PAGE_SELECT = 22;  // at PHY address 2, and on wex2
inline constexpr u32 AMBR_PORT_CTRL_PAGE = 769;
inline constexpr u32 AMBR_WAKEUP_PAGE = 800;
inline constexpr u32 AMBR_PHY_ADDR_SHARED_PAGE = 768;  // pages from here: PHY address 1
inline constexpr u32 AMBR_WAKEUP_ENABLE_REG = 17;      // on page 769
inline constexpr u16 AMBR_WAKEUP_ENABLE_BIT = 0x0004;
inline constexpr u16 AMBR_WAKEUP_HOST_BITS = 0x0030;  // cleared while access is on
inline constexpr u32 AMBR_WAKEUP_ADDRESS_OPCODE = 17;
inline constexpr u32 AMBR_WAKEUP_DATA_OPCODE = 18;
inline constexpr u32 AMBR_DN_ADDRESS_PORT = 16;
inline constexpr u32 AMBR_DN_ADDRESS_PORT_AMBRIPHYB = 29;
inline constexpr u32 AMBR_DN_DEBUG_POWER_DOWN_WORKAROUND = 0x43;
inline constexpr u32 AMBR_AMBRIPHYE_PAGE_SELECT = 22;
inline constexpr u16 AMBR_MMD_FUNC_DATA = 0x4000;

// ---- Operation table and null operations ----

s32 ambr_null_read_reg(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_null_write_reg(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_null_set_page(struct ambr_hw* hw, u16 page);
s32 ambr_null_lplu_state(struct ambr_hw* hw, bool active);
void ambr_null_phy_generic(struct ambr_hw* hw);
s32 ambr_read_i2c_byte_null(struct ambr_hw* hw, u8 byte_offset, u8 dev_addr, u8* data);
s32 ambr_write_i2c_byte_null(struct ambr_hw* hw, u8 byte_offset, u8 dev_addr, u8 data);

// ---- Management paths ----

s32 ambr_read_phy_reg_mdic(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_mdic(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_i2c(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_i2c(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_sfp_data_byte(struct ambr_hw* hw, u16 offset, u8* data);
s32 ambr_write_sfp_data_byte(struct ambr_hw* hw, u16 offset, u8 data);
s32 __ambr_read_tresk_reg(struct ambr_hw* hw, u32 offset, u16* data, bool locked);
s32 __ambr_write_tresk_reg(struct ambr_hw* hw, u32 offset, u16 data, bool locked);
s32 ambr_read_tresk_reg_generic(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_read_tresk_reg_locked(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_tresk_reg_generic(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_write_tresk_reg_locked(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_tresk_reg(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_tresk_reg(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_mphy(struct ambr_hw* hw, u16 address, u32* data);
s32 ambr_write_phy_reg_mphy(struct ambr_hw* hw, u16 address, u32 data, bool line_override);
bool ambr_is_mphy_ready(struct ambr_hw* hw);

// ---- Identification ----

s32 ambr_get_phy_id(struct ambr_hw* hw);
enum ambr_phy_type ambr_get_phy_type_from_id(u32 phy_id);
s32 ambr_determine_phy_address(struct ambr_hw* hw);

// ---- Paged register access ----

s32 ambr_read_phy_reg_m88(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_m88(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_set_page_tarn(struct ambr_hw* hw, u16 page);
s32 __ambr_read_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16* data, bool locked);
s32 __ambr_write_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16 data, bool locked);
s32 ambr_read_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_tarn_locked(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_tarn_locked(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_wex(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_wex(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_wex2(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_wex2(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_enable_phy_wakeup_reg_access_wex(struct ambr_hw* hw, u16* saved);
s32 ambr_disable_phy_wakeup_reg_access_wex(struct ambr_hw* hw, u16* saved);
s32 ambr_access_phy_wakeup_reg_wex(struct ambr_hw* hw, u32 offset, u16* data, bool read,
                                   bool page_set);
u32 ambr_get_phy_addr_for_wex_page(u32 page, u32 offset);
s32 __ambr_read_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16* data, bool locked, bool page_set);
s32 __ambr_write_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16 data, bool locked, bool page_set);
s32 ambr_read_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_dn_locked(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_dn_locked(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_page_dn(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_page_dn(struct ambr_hw* hw, u32 offset, u16 data);
u32 ambr_get_phy_addr_for_dn_page(u32 page);
s32 ambr_access_phy_debug_regs_dn(struct ambr_hw* hw, u32 offset, u16* data, bool read);
s32 ambr_read_phy_reg_AmbriPhyE(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_AmbriPhyE(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_phy_reg_AmbriPhyF(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg_AmbriPhyF(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_read_xmdio_reg(struct ambr_hw* hw, u16 address, u8 dev_addr, u16* data);
s32 ambr_write_xmdio_reg(struct ambr_hw* hw, u16 address, u8 dev_addr, u16 data);
s32 __ambr_access_xmdio_reg(struct ambr_hw* hw, u16 address, u8 dev_addr, u16* data, bool read);

// ---- Copper link set-up ----

s32 ambr_phy_setup_autoneg(struct ambr_hw* hw);
s32 ambr_copper_link_autoneg(struct ambr_hw* hw);
s32 ambr_wait_autoneg(struct ambr_hw* hw);
s32 ambr_setup_copper_link_generic(struct ambr_hw* hw);
s32 ambr_set_master_slave_mode(struct ambr_hw* hw);
s32 ambr_copper_link_setup_tarn(struct ambr_hw* hw);
s32 ambr_copper_link_setup_m88(struct ambr_hw* hw);
s32 ambr_copper_link_setup_m88_gen2(struct ambr_hw* hw);
s32 ambr_copper_link_setup_AmbriPhyA(struct ambr_hw* hw);
void ambr_phy_force_speed_duplex_setup(struct ambr_hw* hw, u16* phy_ctrl);
s32 ambr_phy_force_speed_duplex_tarn(struct ambr_hw* hw);
s32 ambr_phy_force_speed_duplex_m88(struct ambr_hw* hw);
s32 ambr_phy_force_speed_duplex_orla(struct ambr_hw* hw);
s32 ambr_phy_force_speed_duplex_AmbriPhyA(struct ambr_hw* hw);
s32 ambr_link_stall_workaround_dn(struct ambr_hw* hw);

// ---- PHY status, cable length, resets and power ----

// Cable length in metres by the 3-bit index of the m88 status register (7
// entries) and by the 7-bit AGC index of tarn_2 (113 entries).
extern const u16 ambr_m88_cable_length_table[7];
extern const u16 ambr_tarn2_cable_length_table[AMBR_TARN2_AGC_LENGTH_TABLE_SIZE];

s32 ambr_check_polarity_m88(struct ambr_hw* hw);
s32 ambr_check_polarity_tarn(struct ambr_hw* hw);
s32 ambr_check_polarity_orla(struct ambr_hw* hw);
s32 ambr_check_polarity_AmbriPhyA(struct ambr_hw* hw);
s32 ambr_get_cable_length_m88(struct ambr_hw* hw);
s32 ambr_get_cable_length_m88_gen2(struct ambr_hw* hw);
s32 ambr_get_cable_length_tarn_2(struct ambr_hw* hw);
s32 ambr_get_cable_length_AmbriPhyA(struct ambr_hw* hw);
s32 ambr_get_phy_info_m88(struct ambr_hw* hw);
s32 ambr_get_phy_info_tarn(struct ambr_hw* hw);
s32 ambr_get_phy_info_orla(struct ambr_hw* hw);
s32 ambr_get_phy_info_AmbriPhyA(struct ambr_hw* hw);
s32 ambr_check_downshift(struct ambr_hw* hw);
s32 ambr_check_reset_block_generic(struct ambr_hw* hw);
s32 ambr_get_cfg_done_generic(struct ambr_hw* hw);
s32 ambr_phy_sw_reset_generic(struct ambr_hw* hw);
s32 ambr_phy_hw_reset_generic(struct ambr_hw* hw);
s32 ambr_phy_reset_dsp_generic(struct ambr_hw* hw);
s32 ambr_set_d3_lplu_state_generic(struct ambr_hw* hw, bool active);
void ambr_power_up_phy_copper(struct ambr_hw* hw);
void ambr_power_down_phy_copper(struct ambr_hw* hw);
s32 ambr_phy_init_script_tarn3(struct ambr_hw* hw);
