// The Ambri family's hardware code: the per-adapter hardware record, its
// four operation tables, the enumerations and status codes, the register
// access and debug-print conventions, and the generic routines every model
// group builds on.
#pragma once

#include "naladapter.h"
#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "naltypes.h"

struct ambr_hw;

// ---- Status codes ----

inline constexpr s32 AMBR_SUCCESS = 0;
inline constexpr s32 AMBR_ERR_NVM = -1;
inline constexpr s32 AMBR_ERR_PHY = -2;
inline constexpr s32 AMBR_ERR_CONFIG = -3;
inline constexpr s32 AMBR_ERR_PARAM = -4;
inline constexpr s32 AMBR_ERR_MAC_INIT = -5;
inline constexpr s32 AMBR_ERR_PHY_TYPE = -6;
inline constexpr s32 AMBR_ERR_TX_FIFO_NOT_READY = -8;
inline constexpr s32 AMBR_ERR_CFG_CYCLE_NOT_DONE = -9;
inline constexpr s32 AMBR_ERR_MASTER_REQUESTS_PENDING = -10;
inline constexpr s32 AMBR_ERR_HOST_INTERFACE_COMMAND = -11;
inline constexpr s32 AMBR_ERR_SWFW_SYNC = -13;
inline constexpr s32 AMBR_ERR_NOT_SUPPORTED = -14;
inline constexpr s32 AMBR_ERR_MBX = -15;
inline constexpr s32 AMBR_ERR_INVALID_ARGUMENT = -16;
inline constexpr s32 AMBR_ERR_NO_SPACE = -17;
inline constexpr s32 AMBR_ERR_NVM_PBA_SECTION = -18;
inline constexpr s32 AMBR_ERR_INVM_VALUE_NOT_FOUND = -20;
// Positive results some routines give; like every nonzero status they are
// failures, so callers test `status != AMBR_SUCCESS`, never `status < 0`.
inline constexpr s32 AMBR_BLK_PHY_RESET = 12;

// ---- Enumerations ----

// Code compares MAC types by range, so the order is fixed.
enum ambr_mac_type : u32 {
  ambr_undefined = 0,
  ambr_AmbriA,
  ambr_AmbriB,
  ambr_AmbriC,
  ambr_AmbriD,
  ambr_AmbriE,
  ambr_AmbriE_2,
  ambr_AmbriF,
  ambr_AmbriF_2,
  ambr_AmbriG,
  ambr_AmbriG_2,
  ambr_AmbriH,
  ambr_AmbriH_2,
  ambr_AmbriI,
  ambr_AmbriJ,
  ambr_AmbriK,
  ambr_AmbriL,
  ambr_AmbriM,
  ambr_AmbriN,
  ambr_AmbriO,
  ambr_AmbriP,
  ambr_AmbriQ,
  ambr_AmbriR,
  ambr_AmbriS,
  ambr_AmbriT,
  ambr_AmbriU,
  ambr_AmbriV,
  ambr_AmbriW,
  ambr_AmbriX,
  ambr_AmbriY,
  ambr_AmbriZ,
  ambr_AmbriAA,
  ambr_AmbriAB,
  ambr_AmbriAC,
  ambr_AmbriAD,
  ambr_AmbriAE,
  ambr_AmbriAF,
  ambr_vf_AmbriZ,
  ambr_vf_AmbriAB,
  ambr_num_macs
};

enum ambr_media_type : u32 {
  ambr_media_type_unknown = 0,
  ambr_media_type_copper = 1,
  ambr_media_type_fiber = 2,
  ambr_media_type_internal_serdes = 3,
};

enum ambr_phy_type : u32 {
  ambr_phy_unknown = 0,
  ambr_phy_none,
  ambr_phy_m88,
  ambr_phy_tarn,
  ambr_phy_tarn_2,
  ambr_phy_AmbriPhyD,
  ambr_phy_tarn_3,
  ambr_phy_orla,
  ambr_phy_wex,
  ambr_phy_AmbriPhyB,
  ambr_phy_AmbriPhyA,
  ambr_phy_AmbriPhyC,
  ambr_phy_AmbriPhyG,
  ambr_phy_AmbriPhyH,
  ambr_phy_vf,
  ambr_phy_AmbriPhyE,
  ambr_phy_AmbriPhyF,
};

enum ambr_nvm_type : u32 {
  ambr_nvm_unknown = 0,
  ambr_nvm_none,
  ambr_nvm_eeprom_spi,
  ambr_nvm_eeprom_microwire,
  ambr_nvm_flash_hw,
  ambr_nvm_invm,
  ambr_nvm_flash_sw,
};

// Size override of the per-model NVM set-up (`nvm.override`).
enum ambr_nvm_override : u32 {
  ambr_nvm_override_none = 0,
  ambr_nvm_override_spi_small,
  ambr_nvm_override_spi_large,
  ambr_nvm_override_microwire_small,
  ambr_nvm_override_microwire_large,
};

enum ambr_bus_type : u32 {
  ambr_bus_type_unknown = 0,
  ambr_bus_type_pci,
  ambr_bus_type_pcix,
  ambr_bus_type_pci_express,
  ambr_bus_type_virtual,
};

enum ambr_bus_speed : u32 {
  ambr_bus_speed_unknown = 0,
  ambr_bus_speed_33 = 1,
  ambr_bus_speed_66 = 2,
  ambr_bus_speed_100 = 3,
  ambr_bus_speed_133 = 5,
  ambr_bus_speed_2500 = 6,
  ambr_bus_speed_5000 = 7,
  ambr_bus_speed_reserved = 8,
};

// From 1 up: the lanes of a PCI Express link.
enum ambr_bus_width : u32 {
  ambr_bus_width_unknown = 0,
  ambr_bus_width_pcie_x1 = 1,
  ambr_bus_width_pcie_x2 = 2,
  ambr_bus_width_pcie_x4 = 4,
  ambr_bus_width_pcie_x8 = 8,
  ambr_bus_width_32 = 9,
  ambr_bus_width_64 = 10,
};

enum ambr_fc_mode : u32 {
  ambr_fc_none = 0,
  ambr_fc_rx_pause = 1,
  ambr_fc_tx_pause = 2,
  ambr_fc_full = 3,
  ambr_fc_default = 0xFF,
};

// Receiver status (`phy.local_rx`, `phy.remote_rx`).
enum ambr_rx_status : u32 {
  ambr_rx_status_not_ok = 0,
  ambr_rx_status_ok = 1,
  ambr_rx_status_undefined = 0xFF,
};

// Master/slave mode (`phy.ms_type`, `phy.saved_ms_type`).
enum ambr_ms_type : u32 {
  ambr_ms_hw_default = 0,
  ambr_ms_force_master = 1,
  ambr_ms_force_slave = 2,
  ambr_ms_auto = 3,
};

enum ambr_rev_polarity : u32 {
  ambr_rev_polarity_normal = 0,
  ambr_rev_polarity_reversed = 1,
  ambr_rev_polarity_undefined = 0xFF,
};

enum ambr_smart_speed : u32 {
  ambr_smart_speed_default = 0,
  ambr_smart_speed_on = 1,
  ambr_smart_speed_off = 2,
};

// Forced speed/duplex bits (`mac.forced_speed_duplex`) and the speed and
// duplex values the link routines report.
inline constexpr u8 AMBR_FORCED_10_HALF = 0x01;
inline constexpr u8 AMBR_FORCED_10_FULL = 0x02;
inline constexpr u8 AMBR_FORCED_100_HALF = 0x04;
inline constexpr u8 AMBR_FORCED_100_FULL = 0x08;
inline constexpr u16 AMBR_SPEED_10 = 10;
inline constexpr u16 AMBR_SPEED_100 = 100;
inline constexpr u16 AMBR_SPEED_1000 = 1000;
inline constexpr u16 AMBR_SPEED_2500 = 2500;
inline constexpr u16 AMBR_HALF_DUPLEX = 1;
inline constexpr u16 AMBR_FULL_DUPLEX = 2;

// ---- Device IDs (values chosen in naldevids.h) ----

// The n-th device ID of a MAC type.
inline constexpr u16 AMBR_DEV_ID(u32 mac_type, u32 n) {
  return nalids::AmbriDeviceId(mac_type, n);
}
inline constexpr u16 AMBR_DEV_ID_AMBRIB_FIBER = AMBR_DEV_ID(ambr_AmbriB, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIC_FIBER = AMBR_DEV_ID(ambr_AmbriC, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIE_FIBER = AMBR_DEV_ID(ambr_AmbriE, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIE_T6_FIBER = AMBR_DEV_ID(ambr_AmbriE_2, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIE_T6_SERDES = AMBR_DEV_ID(ambr_AmbriE_2, 2);
inline constexpr u16 AMBR_DEV_ID_AMBRIF_FIBER = AMBR_DEV_ID(ambr_AmbriF, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIF_T8_FIBER = AMBR_DEV_ID(ambr_AmbriF_2, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIF_T8_FIBER_B = AMBR_DEV_ID(ambr_AmbriF_2, 2);
inline constexpr u16 AMBR_DEV_ID_AMBRIF_T8_QUAD_COPPER = AMBR_DEV_ID(ambr_AmbriF_2, 3);
inline constexpr u16 AMBR_DEV_ID_AMBRIF_T8_QUAD_COPPER_B = AMBR_DEV_ID(ambr_AmbriF_2, 4);
inline constexpr u16 AMBR_DEV_ID_AMBRIF_T8_SERDES = AMBR_DEV_ID(ambr_AmbriF_2, 5);
inline constexpr u16 AMBR_DEV_ID_AMBRII_FIBER_A = AMBR_DEV_ID(ambr_AmbriI, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRII_FIBER_B = AMBR_DEV_ID(ambr_AmbriI, 2);
inline constexpr u16 AMBR_DEV_ID_AMBRII_FIBER_C = AMBR_DEV_ID(ambr_AmbriI, 3);
inline constexpr u16 AMBR_DEV_ID_AMBRII_FIBER_D = AMBR_DEV_ID(ambr_AmbriI, 4);
inline constexpr u16 AMBR_DEV_ID_AMBRII_SERDES_A = AMBR_DEV_ID(ambr_AmbriI, 5);
inline constexpr u16 AMBR_DEV_ID_AMBRII_SERDES_B = AMBR_DEV_ID(ambr_AmbriI, 6);
inline constexpr u16 AMBR_DEV_ID_AMBRII_SERDES_C = AMBR_DEV_ID(ambr_AmbriI, 7);
inline constexpr u16 AMBR_DEV_ID_AMBRIJ_FIBER = AMBR_DEV_ID(ambr_AmbriJ, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIJ_SERDES = AMBR_DEV_ID(ambr_AmbriJ, 2);
inline constexpr u16 AMBR_DEV_ID_AMBRIL_FPGA = AMBR_DEV_ID(ambr_AmbriL, 2);
inline constexpr u16 AMBR_DEV_ID_AMBRIN_SERDES = AMBR_DEV_ID(ambr_AmbriN, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIO_A = AMBR_DEV_ID(ambr_AmbriO, 0);
inline constexpr u16 AMBR_DEV_ID_AMBRIO_B = AMBR_DEV_ID(ambr_AmbriO, 1);
inline constexpr u16 AMBR_DEV_ID_CHIPSET_FPGA_1 = AMBR_DEV_ID(ambr_AmbriO, 5);
inline constexpr u16 AMBR_DEV_ID_CHIPSET_FPGA_2 = AMBR_DEV_ID(ambr_AmbriO, 6);
inline constexpr u16 AMBR_DEV_ID_CHIPSET_FPGA_3 = AMBR_DEV_ID(ambr_AmbriO, 7);
inline constexpr u16 AMBR_DEV_ID_AMBRIT_A = AMBR_DEV_ID(ambr_AmbriT, 0);
inline constexpr u16 AMBR_DEV_ID_AMBRIT_B = AMBR_DEV_ID(ambr_AmbriT, 1);
inline constexpr u16 AMBR_DEV_ID_AMBRIT_C = AMBR_DEV_ID(ambr_AmbriT, 2);
inline constexpr u16 AMBR_DEV_ID_AMBRIT_D = AMBR_DEV_ID(ambr_AmbriT, 3);
inline constexpr u16 AMBR_DEV_ID_AMBRIAA_SGMII_NOFLUSH = AMBR_DEV_ID(ambr_AmbriAA, 5);

// ---- Registers ----

inline constexpr u32 AMBR_CTRL = 0x0000;
inline constexpr u32 AMBR_STATUS = 0x0008;
inline constexpr u32 AMBR_EECD = 0x0010;
inline constexpr u32 AMBR_EERD = 0x0014;  // EEPROM_READ
inline constexpr u32 AMBR_CTRL_EXT = 0x0018;
inline constexpr u32 AMBR_MDIC = 0x0020;
inline constexpr u32 AMBR_FC_ADDR_LOW = 0x0028;
inline constexpr u32 AMBR_FC_ADDR_HIGH = 0x002C;
inline constexpr u32 AMBR_FC_TYPE = 0x0030;
inline constexpr u32 AMBR_IMC = 0x00D8;
inline constexpr u32 AMBR_RCTL = 0x0100;
inline constexpr u32 AMBR_FC_TX_TIMER = 0x0170;
inline constexpr u32 AMBR_TX_CONFIG_WORD = 0x0178;
inline constexpr u32 AMBR_RX_CONFIG_WORD = 0x0180;
inline constexpr u32 AMBR_TX_CTRL = 0x0400;
inline constexpr u32 AMBR_ADAPTIVE_IFS = 0x0458;
inline constexpr u32 AMBR_VF_MBX_MEM = 0x0800;   // + 4 i
inline constexpr u32 AMBR_PF_MBX_MEM = 0x0800;   // + 64 v + 4 i
inline constexpr u32 AMBR_PF_MBX_CTRL = 0x0C00;  // + 4 v
inline constexpr u32 AMBR_VF_MBX_CTRL = 0x0C40;
inline constexpr u32 AMBR_PF_MBX_VF_CAUSE = 0x0C80;
inline constexpr u32 AMBR_PF_VF_RESET_EVENTS = 0x0C88;
inline constexpr u32 AMBR_LED_CTRL = 0x0E00;
inline constexpr u32 AMBR_EEWR = 0x102C;
inline constexpr u32 AMBR_FW_RESET_STATUS = 0x1500;
inline constexpr u32 AMBR_FC_RX_THRESH_LOW = 0x2160;
inline constexpr u32 AMBR_FC_RX_THRESH_HIGH = 0x2168;
inline constexpr u32 AMBR_STATISTICS_BASE = 0x4000;  // 0x4000-0x40F4, read to clear
inline constexpr u32 AMBR_PCS_LCTL = 0x4208;
inline constexpr u32 AMBR_PCS_LINK_STATUS = 0x420C;
inline constexpr u32 AMBR_PCS_AN_ADV = 0x4218;
inline constexpr u32 AMBR_PCS_LP_ABILITY = 0x421C;
inline constexpr u32 AMBR_MTA = 0x5200;
inline constexpr u32 AMBR_RX_ADDR_LOW = 0x5400;   // entries 0-15; 16 on at 0x54E0
inline constexpr u32 AMBR_RX_ADDR_HIGH = 0x5404;  // bit 31: address valid
inline constexpr u32 AMBR_RX_ADDR_LOW_16 = 0x54E0;
inline constexpr u32 AMBR_VLAN_FILTER = 0x5600;  // 128 words
inline constexpr u32 AMBR_MNG_CTRL = 0x5820;
inline constexpr u32 AMBR_PCIE_CTRL = 0x5B00;
inline constexpr u32 AMBR_MNG_FUNC_STATE = 0x5B30;
inline constexpr u32 AMBR_SW_SEMAPHORE = 0x5B50;
inline constexpr u32 AMBR_FWSM = 0x5B54;
inline constexpr u32 AMBR_SW_FW_SYNC = 0x5B5C;
inline constexpr u32 AMBR_HOST_IF_RAM = 0x8800;  // + 4 i
inline constexpr u32 AMBR_HICR = 0x8F00;
inline constexpr u32 AMBR_HOST_IF_WINDOW = 0x8F40;

// The register space of every model (offsets below it are valid).
inline constexpr u32 AMBR_REGISTER_SPACE_SIZE = 0x20000;

// `RX_ADDR_LOW`/`RX_ADDR_HIGH` of entry n.
inline constexpr u32 AMBR_RAL(u32 n) {
  return n < 16 ? AMBR_RX_ADDR_LOW + 8 * n : AMBR_RX_ADDR_LOW_16 + 8 * (n - 16);
}
inline constexpr u32 AMBR_RAH(u32 n) {
  return AMBR_RAL(n) + 4;
}
inline constexpr u32 AMBR_RAH_AV = 0x80000000;  // address valid

inline constexpr u32 AMBR_CTRL_FD = 0x00000001;  // full duplex
inline constexpr u32 AMBR_CTRL_MASTER_DISABLE = 0x00000004;
inline constexpr u32 AMBR_CTRL_LRST = 0x00000008;     // link reset
inline constexpr u32 AMBR_CTRL_SLU = 0x00000040;      // set link up (force link)
inline constexpr u32 AMBR_CTRL_SWDPIN0 = 0x00040000;  // bit 18, fiber LED
inline constexpr u32 AMBR_CTRL_SWDPIN1 = 0x00080000;  // bit 19, fiber signal
inline constexpr u32 AMBR_CTRL_SWDPIO0 = 0x00400000;  // bit 22, fiber LED
inline constexpr u32 AMBR_CTRL_RST = 0x04000000;      // device reset
inline constexpr u32 AMBR_CTRL_RFCE = 0x08000000;     // receive pause enable
inline constexpr u32 AMBR_CTRL_TFCE = 0x10000000;     // transmit pause enable
inline constexpr u32 AMBR_CTRL_PHY_RST = 0x80000000;

inline constexpr u32 AMBR_STATUS_FD = 0x00000001;
inline constexpr u32 AMBR_STATUS_LU = 0x00000002;
inline constexpr u32 AMBR_STATUS_FUNC_MASK = 0x0000000C;
inline constexpr u32 AMBR_STATUS_FUNC_SHIFT = 2;
inline constexpr u32 AMBR_STATUS_SPEED_100 = 0x00000040;
inline constexpr u32 AMBR_STATUS_SPEED_1000 = 0x00000080;
inline constexpr u32 AMBR_STATUS_PCI66 = 0x00000800;
inline constexpr u32 AMBR_STATUS_BUS64 = 0x00001000;
inline constexpr u32 AMBR_STATUS_PCIX_MODE = 0x00002000;
inline constexpr u32 AMBR_STATUS_PCIX_SPEED = 0x0000C000;
inline constexpr u32 AMBR_STATUS_PCIX_SPEED_SHIFT = 14;
inline constexpr u32 AMBR_STATUS_GIO_MASTER_ENABLE = 0x00080000;  // requests pending
inline constexpr u32 AMBR_STATUS_SPEED_2500 = 0x00400000;

inline constexpr u32 AMBR_EECD_SK = 0x00000001;  // serial clock
inline constexpr u32 AMBR_EECD_CS = 0x00000002;  // chip select
inline constexpr u32 AMBR_EECD_DI = 0x00000004;  // data to the EEPROM
inline constexpr u32 AMBR_EECD_DO = 0x00000008;  // data from the EEPROM
inline constexpr u32 AMBR_EECD_REQ = 0x00000040;
inline constexpr u32 AMBR_EECD_GNT = 0x00000080;
inline constexpr u32 AMBR_EECD_AUTO_RD = 0x00000200;

inline constexpr u32 AMBR_NVM_RW_REG_START = 0x1;
inline constexpr u32 AMBR_NVM_RW_REG_DONE = 0x2;
inline constexpr u32 AMBR_NVM_RW_ADDR_SHIFT = 2;
inline constexpr u32 AMBR_NVM_RW_REG_DATA_SHIFT = 16;
inline constexpr u32 AMBR_NVM_POLL_READ = 0;
inline constexpr u32 AMBR_NVM_POLL_WRITE = 1;

inline constexpr u32 AMBR_CTRL_EXT_EE_RST = 0x00002000;  // reload the NVM

inline constexpr u32 AMBR_TXCW_ANE = 0x80000000;
inline constexpr u32 AMBR_RXCW_IV = 0x08000000;  // invalid symbols
inline constexpr u32 AMBR_RXCW_C = 0x20000000;   // /C/ ordered sets
inline constexpr u32 AMBR_RXCW_SYNCH = 0x40000000;

inline constexpr u32 AMBR_SWSM_SMBI = 0x1;     // held by another agent
inline constexpr u32 AMBR_SWSM_SWESMBI = 0x2;  // this program's claim

// NVM words the generic code reads, and the checksum rule.
inline constexpr u16 AMBR_NVM_ALT_MAC_ADDR_PTR = 0x0037;
inline constexpr u16 AMBR_NVM_ID_LED_SETTINGS = 0x0004;
inline constexpr u16 AMBR_NVM_INIT_CONTROL2_REG = 0x000F;
inline constexpr u16 AMBR_NVM_CHECKSUM_REG = 0x003F;
inline constexpr u16 AMBR_NVM_SUM = 0xBABA;

// ---- Operation tables ----

// Each slot takes the record first; bool results are 8-bit.
struct ambr_mac_ops {
  s32 (*init_params)(struct ambr_hw*);
  s32 (*id_led_init)(struct ambr_hw*);
  s32 (*blink_led)(struct ambr_hw*);
  bool (*check_mng_mode)(struct ambr_hw*);
  s32 (*check_for_link)(struct ambr_hw*);
  s32 (*cleanup_led)(struct ambr_hw*);
  void (*clear_hw_cntrs)(struct ambr_hw*);
  void (*clear_vfta)(struct ambr_hw*);
  s32 (*get_bus_info)(struct ambr_hw*);
  void (*set_lan_id)(struct ambr_hw*);
  s32 (*get_link_up_info)(struct ambr_hw*, u16* speed, u16* duplex);
  s32 (*led_on)(struct ambr_hw*);
  s32 (*led_off)(struct ambr_hw*);
  void (*update_mc_addr_list)(struct ambr_hw*, u8* addresses, u32 count);
  s32 (*reset_hw)(struct ambr_hw*);
  s32 (*init_hw)(struct ambr_hw*);
  void (*shutdown_serdes)(struct ambr_hw*);
  void (*power_up_serdes)(struct ambr_hw*);
  s32 (*setup_link)(struct ambr_hw*);
  s32 (*setup_physical_interface)(struct ambr_hw*);
  s32 (*setup_led)(struct ambr_hw*);
  void (*write_vfta)(struct ambr_hw*, u32 offset, u32 value);
  void (*config_collision_dist)(struct ambr_hw*);
  s32 (*rar_set)(struct ambr_hw*, u8* address, u32 index);
  s32 (*read_mac_addr)(struct ambr_hw*);
  s32 (*validate_mdi_setting)(struct ambr_hw*);
  void (*get_mac_addr)(struct ambr_hw*, u8* address);
  s32 (*set_obff_timer)(struct ambr_hw*, u32 timer);
  s32 (*get_thermal_sensor_data)(struct ambr_hw*);
  s32 (*init_thermal_sensor_thresh)(struct ambr_hw*);
  s32 (*acquire_swfw_sync)(struct ambr_hw*, u16 mask);
  void (*release_swfw_sync)(struct ambr_hw*, u16 mask);
};

struct ambr_phy_ops {
  s32 (*init_params)(struct ambr_hw*);
  s32 (*acquire)(struct ambr_hw*);
  s32 (*cfg_on_link_up)(struct ambr_hw*);
  s32 (*check_polarity)(struct ambr_hw*);
  s32 (*check_reset_block)(struct ambr_hw*);
  s32 (*commit)(struct ambr_hw*);
  s32 (*force_speed_duplex)(struct ambr_hw*);
  s32 (*get_cfg_done)(struct ambr_hw*);
  s32 (*get_cable_length)(struct ambr_hw*);
  s32 (*get_info)(struct ambr_hw*);
  s32 (*set_page)(struct ambr_hw*, u16 page);
  s32 (*read_reg)(struct ambr_hw*, u32 offset, u16* data);
  s32 (*read_reg_locked)(struct ambr_hw*, u32 offset, u16* data);
  s32 (*read_reg_page)(struct ambr_hw*, u32 offset, u16* data);
  void (*release)(struct ambr_hw*);
  s32 (*reset)(struct ambr_hw*);
  s32 (*set_d0_lplu_state)(struct ambr_hw*, bool active);
  s32 (*set_d3_lplu_state)(struct ambr_hw*, bool active);
  s32 (*write_reg)(struct ambr_hw*, u32 offset, u16 data);
  s32 (*write_reg_locked)(struct ambr_hw*, u32 offset, u16 data);
  s32 (*write_reg_page)(struct ambr_hw*, u32 offset, u16 data);
  void (*power_up)(struct ambr_hw*);
  void (*power_down)(struct ambr_hw*);
  s32 (*read_i2c_byte)(struct ambr_hw*, u8 byte_offset, u8 dev_addr, u8* data);
  s32 (*write_i2c_byte)(struct ambr_hw*, u8 byte_offset, u8 dev_addr, u8 data);
};

struct ambr_protected_block;

struct ambr_nvm_ops {
  s32 (*init_params)(struct ambr_hw*);
  s32 (*acquire)(struct ambr_hw*);
  s32 (*read)(struct ambr_hw*, u16 offset, u16 words, u16* data);
  void (*release)(struct ambr_hw*);
  void (*reload)(struct ambr_hw*);
  s32 (*update)(struct ambr_hw*);
  s32 (*valid_led_default)(struct ambr_hw*, u16* data);
  s32 (*validate)(struct ambr_hw*);
  s32 (*write)(struct ambr_hw*, u16 offset, u16 words, u16* data);
  s32 (*get_protected_block_size)(struct ambr_hw*, struct ambr_protected_block* block, u16* image,
                                  u32 image_words);
  s32 (*get_protected_blocks)(struct ambr_hw*, struct ambr_protected_block* blocks, u16* count,
                              u32 class_mask, u16* image, u32 image_words);
  s32 (*read_protected_blocks)(struct ambr_hw*, struct ambr_protected_block* blocks, u16 count,
                               u16* image, u32 image_words);
  s32 (*write_protected_blocks)(struct ambr_hw*, struct ambr_protected_block* blocks, u16 count,
                                u16* image, u32 image_words);
};

struct ambr_mbx_ops {
  s32 (*init_params)(struct ambr_hw*);
  s32 (*read)(struct ambr_hw*, u32* msg, u16 size, u16 mbx_id);
  s32 (*write)(struct ambr_hw*, u32* msg, u16 size, u16 mbx_id);
  s32 (*read_posted)(struct ambr_hw*, u32* msg, u16 size, u16 mbx_id);
  s32 (*write_posted)(struct ambr_hw*, u32* msg, u16 size, u16 mbx_id);
  s32 (*check_for_msg)(struct ambr_hw*, u16 mbx_id);
  s32 (*check_for_ack)(struct ambr_hw*, u16 mbx_id);
  s32 (*check_for_rst)(struct ambr_hw*, u16 mbx_id);
};

// ---- The record ----

struct ambr_thermal_sensor {
  u8 location;
  u8 temp;
  u8 caution_thresh;
  u8 max_op_thresh;
};

inline constexpr u32 AMBR_MAX_SENSORS = 3;
inline constexpr u32 AMBR_MTA_SHADOW_WORDS = 128;

struct ambr_mac_info {
  struct ambr_mac_ops ops;
  u8 addr[6];
  u8 perm_addr[6];
  enum ambr_mac_type type;
  u32 collision_delta;
  u32 led_ctrl_default;
  u32 led_ctrl_mode1;
  u32 led_ctrl_mode2;
  u32 mc_filter_type;
  u32 tx_packet_delta;
  u32 tx_config_word;
  u16 current_ifs_val;
  u16 ifs_max_val;
  u16 ifs_min_val;
  u16 ifs_ratio;
  u16 ifs_step_size;
  u16 mta_reg_count;
  u16 uta_reg_count;
  u32 mta_shadow[AMBR_MTA_SHADOW_WORDS];
  u16 rar_entry_count;
  u8 forced_speed_duplex;
  bool adaptive_ifs;
  bool has_fwsm_reg;
  bool arc_subsystem_valid;
  bool mng_fw_present;
  bool autoneg;
  bool autoneg_failed;
  bool hw_init_bits_disabled;
  bool get_link_status;
  bool in_ifs_mode;
  bool report_tx_early;
  u32 serdes_link_state;
  bool serdes_has_link;
  bool tx_pkt_filtering;
  bool fpga_platform;
  u32 max_frame_size;
  struct ambr_thermal_sensor thermal_sensor_data[AMBR_MAX_SENSORS];
};

struct ambr_fc_info {
  u32 high_water;
  u32 low_water;
  u16 pause_time;
  u16 refresh_time;
  bool send_xon;
  enum ambr_fc_mode current_mode;
  enum ambr_fc_mode requested_mode;
};

struct ambr_phy_info {
  struct ambr_phy_ops ops;
  enum ambr_phy_type type;
  enum ambr_rx_status local_rx;
  enum ambr_rx_status remote_rx;
  enum ambr_ms_type ms_type;
  enum ambr_ms_type saved_ms_type;
  enum ambr_rev_polarity cable_polarity;
  enum ambr_smart_speed smart_speed;
  u32 addr;
  u32 id;
  u32 reset_delay_us;
  u32 revision;
  enum ambr_media_type media_type;
  u16 autoneg_advertised;
  u16 autoneg_mask;
  u16 cable_length;
  u16 max_cable_length;
  u16 min_cable_length;
  u8 mdix;
  bool disable_polarity_correction;
  bool is_mdix;
  bool polarity_correction;
  bool reset_disable;
  bool speed_downgraded;
  bool autoneg_wait_to_complete;
};

struct ambr_nvm_info {
  struct ambr_nvm_ops ops;
  enum ambr_nvm_type type;
  enum ambr_nvm_override override;
  u32 flash_bank_size;
  u32 flash_base_addr;
  u32 write_delay_ms;
  u16 word_size;
  u16 delay_usec;
  u16 address_bits;
  u16 opcode_bits;
  u16 page_size;
};

struct ambr_bus_info {
  enum ambr_bus_type type;
  enum ambr_bus_speed speed;
  enum ambr_bus_width width;
  u16 func;
  u16 pci_cmd_word;
};

struct ambr_mbx_info {
  struct ambr_mbx_ops ops;
  u32 msgs_tx;
  u32 msgs_rx;
  u32 acks;
  u32 reqs;
  u32 rsts;
  u32 timeout;
  u32 usec_delay;
  u16 size;
};

// Device-specific members: each model group's Part names its fields; the
// groups add theirs here.
struct ambr_dev_spec_AmbriA {
  bool ctrl_priority_flag;
};

// AmbriB and AmbriC.
struct ambr_dev_spec_AmbriB {
  u32 tbi_compatibility;   // bit 0 the TBI workaround is on, bit 1 it engaged store-bad-packets
  bool init_phy_disabled;  // the PHY parameter set-up leaves the PHY unreset
};

// AmbriD to AmbriF keep no state of their own.
struct ambr_dev_spec_AmbriD {
  u32 reserved;
};

struct ambr_dev_spec_AmbriG {
  u32 dsp_config;
  u32 ffe_config;
  u32 tx_fifo_head;
  u32 tx_fifo_start;
  u32 tx_fifo_size;
  u16 ttl_counter;
  u16 saved_phy_reg_20;
  bool phy_init_script;
  bool ttl_workaround;
};

struct ambr_dev_spec_AmbriI {
  bool laa_state;
  u32 smbi_timeouts;
};

struct ambr_dev_spec_AmbriN {
  bool mdic_page_verify;  // verify every PHY page write, with waits around each step
};

struct ambr_shadow_ram {
  u16 value;
  bool modified;
};

inline constexpr u32 AMBR_SHADOW_RAM_WORDS = 2048;

struct ambr_dev_spec_AmbriO {
  bool tresk_lock_loss_workaround_enabled;
  struct ambr_shadow_ram shadow_ram[AMBR_SHADOW_RAM_WORDS];
  bool nvm_k1_enabled;
  u16 eee_lp_ability;
};

// Also the member of AmbriAD..AmbriAF.
struct ambr_dev_spec_AmbriY {
  bool clear_semaphore_once;
  bool eee_disable;
  bool sgmii_active;         // the PHY sits behind an SGMII link
  bool global_device_reset;  // the next reset uses the device-reset bit
  bool module_plugged;       // an SFP or soldered module was identified
  u32 mtu;
  u8 sfp_eth_flags;  // the module's Ethernet compliance byte
  u8 media_port;     // page of a two-port PHY that last showed link (0: none)
  bool media_changed;
};

struct ambr_dev_spec_vf {
  u32 reserved;
  u32 v2p_mailbox;  // latched VF_MBX_CTRL bits 4, 5 and 7
};

union ambr_dev_spec {
  struct ambr_dev_spec_AmbriA AmbriA;
  struct ambr_dev_spec_AmbriB AmbriB;
  struct ambr_dev_spec_AmbriD AmbriD;
  struct ambr_dev_spec_AmbriG AmbriG;
  struct ambr_dev_spec_AmbriI AmbriI;
  struct ambr_dev_spec_AmbriN AmbriN;
  struct ambr_dev_spec_AmbriO AmbriO;
  struct ambr_dev_spec_AmbriY AmbriY;
  struct ambr_dev_spec_vf vf;
};

struct ambr_hw {
  NAL_ADAPTER_HANDLE back;  // every register access goes through it
  u8* hw_addr;              // mapped register base
  u8* flash_address;        // flash register window (chipset-integrated models)
  u32 io_base;

  struct ambr_mac_info mac;
  struct ambr_fc_info fc;
  struct ambr_phy_info phy;
  struct ambr_nvm_info nvm;
  struct ambr_bus_info bus;
  struct ambr_mbx_info mbx;

  u8 mng_cookie[16];

  union ambr_dev_spec dev_spec;

  u16 device_id;
  u16 subsystem_vendor_id;
  u16 subsystem_device_id;
  u16 vendor_id;
  u8 revision_id;
};

// ---- Register access ----

u32 ambr_translate_register_AmbriA(u32 reg);

// The offset as this record's model sees it (AmbriA moves 26 registers).
inline u32 ambr_reg_offset(const struct ambr_hw* hw, u32 reg) {
  return hw->mac.type < ambr_AmbriB ? ambr_translate_register_AmbriA(reg) : reg;
}

inline u32 ambr_read_reg(struct ambr_hw* hw, u32 reg) {
  return NalReadMacRegister32Value(hw->back, ambr_reg_offset(hw, reg));
}

inline void ambr_write_reg(struct ambr_hw* hw, u32 reg, u32 value) {
  NalWriteMacRegister32(hw->back, ambr_reg_offset(hw, reg), value);
}

// Array registers: the base is translated, the element offset added after.
inline u32 ambr_read_reg_array(struct ambr_hw* hw, u32 base, u32 index) {
  return NalReadMacRegister32Value(hw->back, ambr_reg_offset(hw, base) + 4 * index);
}

inline void ambr_write_reg_array(struct ambr_hw* hw, u32 base, u32 index, u32 value) {
  NalWriteMacRegister32(hw->back, ambr_reg_offset(hw, base) + 4 * index, value);
}

// Receive address n (word 0 its low register, 1 its high one). Entries
// 0-15 are one array of register pairs whose base moves with the AmbriA
// map; the entries from 16 on are not in that map.
inline u32 ambr_rar_offset(const struct ambr_hw* hw, u32 n, u32 word) {
  const u32 entry = n < 16 ? ambr_reg_offset(hw, AMBR_RX_ADDR_LOW) + 8 * n : AMBR_RAL(n);
  return entry + 4 * word;
}

inline u32 ambr_read_rar(struct ambr_hw* hw, u32 n, u32 word) {
  return NalReadMacRegister32Value(hw->back, ambr_rar_offset(hw, n, word));
}

inline void ambr_write_rar(struct ambr_hw* hw, u32 n, u32 word, u32 value) {
  NalWriteMacRegister32(hw->back, ambr_rar_offset(hw, n, word), value);
}

// Posted writes reach the device before a read returns.
inline void ambr_write_flush(struct ambr_hw* hw) {
  (void)ambr_read_reg(hw, AMBR_STATUS);
}

// ---- Debug print ----

inline constexpr NAL_DEBUG_MASK AMBR_DEBUG_FUNCTION = 0x10000;
inline constexpr NAL_DEBUG_MASK AMBR_DEBUG_MESSAGE = 0x40;

// "Entering <routine>" on entry of every named routine.
#define AMBR_DEBUGFUNC() NalDebugPrint(AMBR_DEBUG_FUNCTION, "Entering %s\n", __func__)
// A message whose format starts with "%s" for the routine's name.
#define AMBR_DEBUGOUT(format, ...) \
  NalDebugPrint(AMBR_DEBUG_MESSAGE, format, __func__ __VA_OPT__(, ) __VA_ARGS__)
// The same for a helper that prints on behalf of the routine named.
#define AMBR_DEBUGOUT_AS(name, format, ...) \
  NalDebugPrint(AMBR_DEBUG_MESSAGE, format, name __VA_OPT__(, ) __VA_ARGS__)

// ---- Null operations ----

s32 ambr_null_ops_generic(struct ambr_hw* hw);
void ambr_null_mac_generic(struct ambr_hw* hw);
s32 ambr_null_link_info(struct ambr_hw* hw, u16* speed, u16* duplex);
bool ambr_null_mng_mode(struct ambr_hw* hw);
void ambr_null_update_mc(struct ambr_hw* hw, u8* addresses, u32 count);
void ambr_null_write_vfta(struct ambr_hw* hw, u32 offset, u32 value);
s32 ambr_null_rar_set(struct ambr_hw* hw, u8* address, u32 index);
s32 ambr_null_set_obff_timer(struct ambr_hw* hw, u32 timer);
void ambr_null_mac_addr(struct ambr_hw* hw, u8* address);

// ---- Model decision and set-up ----

s32 ambr_set_mac_type(struct ambr_hw* hw);
s32 ambr_setup_init_funcs(struct ambr_hw* hw, bool init_device);
s32 ambr_init_mac_params(struct ambr_hw* hw);
s32 ambr_init_nvm_params(struct ambr_hw* hw);
s32 ambr_init_phy_params(struct ambr_hw* hw);
s32 ambr_init_mbx_params(struct ambr_hw* hw);

// The model installers of the groups, each defined by its group's code.
typedef void (*ambr_model_installer)(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriA(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriB(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriD(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriG(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriI(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriN(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriO(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriY(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriAD(struct ambr_hw* hw);
void ambr_init_function_pointers_AmbriAF(struct ambr_hw* hw);
void ambr_init_function_pointers_vf(struct ambr_hw* hw);
// The installer for a MAC type (null: the type has no group or is outside
// 1..38).
ambr_model_installer ambr_model_installer_for(u32 mac_type);

// ---- OS glue ----

u32 ambr_read_flash_reg32(NAL_ADAPTER_HANDLE handle, u8* base, u32 offset);
void ambr_write_flash_reg32(NAL_ADAPTER_HANDLE handle, u8* base, u32 offset, u32 value);
u16 ambr_read_flash_reg16(NAL_ADAPTER_HANDLE handle, u8* base, u32 offset);
void ambr_write_flash_reg16(NAL_ADAPTER_HANDLE handle, u8* base, u32 offset, u16 value);
u8 ambr_read_flash_reg8(NAL_ADAPTER_HANDLE handle, u8* base, u32 offset);
void ambr_write_flash_reg8(NAL_ADAPTER_HANDLE handle, u8* base, u32 offset, u8 value);
u32 ambr_read_mac_reg_port_io(NAL_ADAPTER_HANDLE handle, u32 reg);
void ambr_write_mac_reg_port_io(NAL_ADAPTER_HANDLE handle, u32 reg, u32 value);
u32 ambr_read_io_port(struct ambr_hw* hw, u32 port);
void ambr_write_io_port(struct ambr_hw* hw, u32 port, u32 value);
void ambr_set_pci_mwi(struct ambr_hw* hw);
void ambr_clear_pci_mwi(struct ambr_hw* hw);
void ambr_read_pci_config_word(struct ambr_hw* hw, u32 offset, u16* value);
void ambr_write_pci_config_word(struct ambr_hw* hw, u16 offset, u16* value);
s32 ambr_read_pcie_capability(struct ambr_hw* hw, u32 offset, u16* value);

// The module's MAC register access through the I/O-port window (defined
// by the adapter module).
NAL_STATUS _NalAmbriReadMacRegister32PortIo(NAL_ADAPTER_HANDLE handle, u32 reg, u32* value);
NAL_STATUS _NalAmbriWriteMacRegister32PortIo(NAL_ADAPTER_HANDLE handle, u32 reg, u32 value);

// ---- Generic MAC: link and flow control ----

void ambr_init_mac_ops_generic(struct ambr_hw* hw);
s32 ambr_check_for_copper_link_generic(struct ambr_hw* hw);
s32 ambr_check_for_fiber_link_generic(struct ambr_hw* hw);
s32 ambr_check_for_serdes_link_generic(struct ambr_hw* hw);
s32 ambr_setup_link_generic(struct ambr_hw* hw);
s32 ambr_setup_fiber_serdes_link_generic(struct ambr_hw* hw);
s32 ambr_poll_fiber_serdes_link_generic(struct ambr_hw* hw);
s32 ambr_commit_fc_settings_generic(struct ambr_hw* hw);
s32 ambr_force_mac_fc_generic(struct ambr_hw* hw);
s32 ambr_config_fc_after_link_up_generic(struct ambr_hw* hw);
s32 ambr_set_default_fc_generic(struct ambr_hw* hw);
s32 ambr_set_fc_watermarks_generic(struct ambr_hw* hw);
s32 ambr_get_speed_and_duplex_copper_generic(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_get_speed_and_duplex_fiber_serdes_generic(struct ambr_hw* hw, u16* speed, u16* duplex);
s32 ambr_force_mac_fc(struct ambr_hw* hw);

// ---- Generic MAC: addresses, LEDs, statistics and bus ----

s32 ambr_rar_set_generic(struct ambr_hw* hw, u8* address, u32 index);
void ambr_get_mac_addr_generic(struct ambr_hw* hw, u8* address);
void ambr_init_rx_addrs_generic(struct ambr_hw* hw, u16 rar_count);
s32 ambr_check_alt_mac_addr_generic(struct ambr_hw* hw);
s32 ambr_read_mac_addr_generic(struct ambr_hw* hw);
u32 ambr_hash_mc_addr_generic(struct ambr_hw* hw, u8* address);
void ambr_update_mc_addr_list_generic(struct ambr_hw* hw, u8* addresses, u32 count);
void ambr_clear_vfta_generic(struct ambr_hw* hw);
void ambr_write_vfta_generic(struct ambr_hw* hw, u32 offset, u32 value);
s32 ambr_id_led_init_generic(struct ambr_hw* hw);
s32 ambr_valid_led_default_generic(struct ambr_hw* hw, u16* data);
s32 ambr_setup_led_generic(struct ambr_hw* hw);
s32 ambr_cleanup_led_generic(struct ambr_hw* hw);
s32 ambr_led_on_generic(struct ambr_hw* hw);
s32 ambr_led_off_generic(struct ambr_hw* hw);
s32 ambr_blink_led_generic(struct ambr_hw* hw);
// Fills the six LED slots with the generic LED routines.
void ambr_set_led_ops_generic(struct ambr_mac_info* mac);
void ambr_clear_hw_cntrs_base_generic(struct ambr_hw* hw);
s32 ambr_get_hw_semaphore_generic(struct ambr_hw* hw);
void ambr_put_hw_semaphore_generic(struct ambr_hw* hw);
s32 ambr_get_auto_rd_done_generic(struct ambr_hw* hw);
s32 ambr_get_bus_info_pci_generic(struct ambr_hw* hw);
s32 ambr_get_bus_info_pcie_generic(struct ambr_hw* hw);
void ambr_set_lan_id_from_status(struct ambr_hw* hw);
void ambr_set_lan_id_fixed_zero(struct ambr_hw* hw);
void ambr_set_lan_id_pci_multifunction(struct ambr_hw* hw);
s32 ambr_disable_pcie_master_generic(struct ambr_hw* hw);
s32 ambr_enable_pcie_master_generic(struct ambr_hw* hw);
void ambr_set_pcie_no_snoop_generic(struct ambr_hw* hw, u32 no_snoop);
void ambr_pcix_mmrbc_workaround_generic(struct ambr_hw* hw);
void ambr_reset_adaptive_generic(struct ambr_hw* hw);
void ambr_update_adaptive_generic(struct ambr_hw* hw);
void ambr_config_collision_dist_generic(struct ambr_hw* hw);
s32 ambr_validate_mdi_setting_generic(struct ambr_hw* hw);
s32 ambr_validate_mdi_setting_crossover_generic(struct ambr_hw* hw);
s32 ambr_write_8bit_ctrl_reg_generic(struct ambr_hw* hw, u32 reg, u32 offset, u8 data);
void ambr_stop_adapter(struct ambr_hw* hw, bool* adapter_stopped);
s32 ambr_disable_pcie_master(struct ambr_hw* hw);
u32 ambr_hash_mc_addr(struct ambr_hw* hw, u8* address);
void ambr_reset_adaptive(struct ambr_hw* hw);
void ambr_update_adaptive(struct ambr_hw* hw);
s32 ambr_write_8bit_ctrl_reg(struct ambr_hw* hw, u32 reg, u32 offset, u8 data);

// ---- Mailbox ----

s32 ambr_read_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_write_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_read_posted_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_write_posted_mbx(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_check_for_msg(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_check_for_ack(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_check_for_rst(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_poll_for_msg(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_poll_for_ack(struct ambr_hw* hw, u16 mbx_id);
void ambr_init_mbx_ops_generic(struct ambr_hw* hw);
s32 ambr_init_mbx_params_vf(struct ambr_hw* hw);
s32 ambr_init_mbx_params_pf(struct ambr_hw* hw);
s32 ambr_null_mbx_transact(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_null_mbx_check_for_flag(struct ambr_hw* hw, u16 mbx_id);
u32 ambr_read_vf_mbx_ctrl(struct ambr_hw* hw);
s32 ambr_check_vf_mbx_bit(struct ambr_hw* hw, u32 mask);
s32 ambr_check_for_msg_vf(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_check_for_ack_vf(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_check_for_rst_vf(struct ambr_hw* hw, u16 mbx_id);
s32 ambr_obtain_mbx_lock_vf(struct ambr_hw* hw);
s32 ambr_write_mbx_vf(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_read_mbx_vf(struct ambr_hw* hw, u32* msg, u16 size, u16 mbx_id);
s32 ambr_check_pf_mbx_bit(struct ambr_hw* hw, u32 mask);
s32 ambr_check_for_msg_pf(struct ambr_hw* hw, u16 vf_number);
s32 ambr_check_for_ack_pf(struct ambr_hw* hw, u16 vf_number);
s32 ambr_check_for_rst_pf(struct ambr_hw* hw, u16 vf_number);
s32 ambr_obtain_mbx_lock_pf(struct ambr_hw* hw, u16 vf_number);
s32 ambr_write_mbx_pf(struct ambr_hw* hw, u32* msg, u16 size, u16 vf_number);
s32 ambr_read_mbx_pf(struct ambr_hw* hw, u32* msg, u16 size, u16 vf_number);

// ---- Virtual function (ambr_vf.cpp) ----

s32 ambr_init_mac_params_vf(struct ambr_hw* hw);
s32 ambr_init_nvm_params_vf(struct ambr_hw* hw);
s32 ambr_init_phy_params_vf(struct ambr_hw* hw);
s32 ambr_acquire_refused_vf(struct ambr_hw* hw);
void ambr_release_none_vf(struct ambr_hw* hw);
s32 ambr_reset_hw_vf(struct ambr_hw* hw);
s32 ambr_init_hw_vf(struct ambr_hw* hw);
s32 ambr_check_for_link_vf(struct ambr_hw* hw);
s32 ambr_setup_link_vf(struct ambr_hw* hw);
s32 ambr_get_bus_info_pcie_vf(struct ambr_hw* hw);
s32 ambr_get_link_up_info_vf(struct ambr_hw* hw, u16* speed, u16* duplex);
void ambr_update_mc_addr_list_vf(struct ambr_hw* hw, u8* addresses, u32 count);
u32 ambr_hash_mc_addr_vf(struct ambr_hw* hw, u8* address);
s32 ambr_rar_set_vf(struct ambr_hw* hw, u8* address, u32 index);
s32 ambr_read_mac_addr_vf(struct ambr_hw* hw);
void ambr_send_msg_vf(struct ambr_hw* hw, u32* message, u16 words);
void ambr_set_vlan_vf(struct ambr_hw* hw, u16 vid, bool add);
void ambr_set_max_frame_vf(struct ambr_hw* hw, u16 max_size);
s32 ambr_set_promisc_vf(struct ambr_hw* hw, u32 mode);

// ---- Operation wrappers ----

s32 ambr_get_bus_info(struct ambr_hw* hw);
void ambr_clear_vfta(struct ambr_hw* hw);
void ambr_write_vfta(struct ambr_hw* hw, u32 offset, u32 value);
s32 ambr_check_for_link(struct ambr_hw* hw);
s32 ambr_reset_hw(struct ambr_hw* hw);
s32 ambr_init_hw(struct ambr_hw* hw);
s32 ambr_setup_link(struct ambr_hw* hw);
s32 ambr_get_speed_and_duplex(struct ambr_hw* hw, u16* speed, u16* duplex);
void ambr_config_collision_dist(struct ambr_hw* hw);
s32 ambr_rar_set(struct ambr_hw* hw, u8* address, u32 index);
void ambr_update_mc_addr_list(struct ambr_hw* hw, u8* addresses, u32 count);
s32 ambr_setup_led(struct ambr_hw* hw);
s32 ambr_cleanup_led(struct ambr_hw* hw);
s32 ambr_blink_led(struct ambr_hw* hw);
s32 ambr_led_on(struct ambr_hw* hw);
s32 ambr_led_off(struct ambr_hw* hw);
s32 ambr_id_led_init(struct ambr_hw* hw);
s32 ambr_validate_mdi_setting(struct ambr_hw* hw);
s32 ambr_read_mac_addr(struct ambr_hw* hw);
bool ambr_check_mng_mode(struct ambr_hw* hw);
s32 ambr_get_thermal_sensor_data(struct ambr_hw* hw);
s32 ambr_init_thermal_sensor_thresh(struct ambr_hw* hw);
void ambr_get_mac_addr(struct ambr_hw* hw, u8* address);
void ambr_clear_hw_cntrs(struct ambr_hw* hw);
void ambr_shutdown_serdes_link(struct ambr_hw* hw);
void ambr_power_up_serdes_link(struct ambr_hw* hw);
s32 ambr_set_obff_timer(struct ambr_hw* hw, u32 timer);
s32 ambr_check_reset_block(struct ambr_hw* hw);
s32 ambr_get_cable_length(struct ambr_hw* hw);
s32 ambr_read_phy_reg(struct ambr_hw* hw, u32 offset, u16* data);
s32 ambr_write_phy_reg(struct ambr_hw* hw, u32 offset, u16 data);
s32 ambr_get_phy_info(struct ambr_hw* hw);
void ambr_release_phy(struct ambr_hw* hw);
s32 ambr_acquire_phy(struct ambr_hw* hw);
s32 ambr_cfg_on_link_up(struct ambr_hw* hw);
s32 ambr_phy_hw_reset(struct ambr_hw* hw);
s32 ambr_phy_commit(struct ambr_hw* hw);
void ambr_power_up_phy(struct ambr_hw* hw);
void ambr_power_down_phy(struct ambr_hw* hw);
s32 ambr_set_d3_lplu_state(struct ambr_hw* hw, bool active);
s32 ambr_set_d0_lplu_state(struct ambr_hw* hw, bool active);
s32 ambr_check_polarity(struct ambr_hw* hw);
void ambr_reload_nvm(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum(struct ambr_hw* hw);
s32 ambr_validate_nvm_checksum(struct ambr_hw* hw);
s32 ambr_read_nvm(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_get_protected_block_size(struct ambr_hw* hw, struct ambr_protected_block* block,
                                  u16* image, u32 image_words);
s32 ambr_get_protected_blocks(struct ambr_hw* hw, struct ambr_protected_block* blocks, u16* count,
                              u32 class_mask, u16* image, u32 image_words);
s32 ambr_read_protected_blocks(struct ambr_hw* hw, struct ambr_protected_block* blocks, u16 count,
                               u16* image, u32 image_words);
s32 ambr_write_protected_blocks(struct ambr_hw* hw, struct ambr_protected_block* blocks, u16 count,
                                u16* image, u32 image_words);

// ---- Generic PHY routines the MAC code calls (defined with the PHY code) ----

void ambr_init_phy_ops_generic(struct ambr_hw* hw);
s32 ambr_phy_has_link_generic(struct ambr_hw* hw, u32 iterations, u32 usec_interval, bool* success);
s32 ambr_check_downshift_generic(struct ambr_hw* hw);

// ---- Generic NVM access ----

void ambr_init_nvm_ops_generic(struct ambr_hw* hw);
s32 ambr_null_read_nvm(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_null_write_nvm(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_null_led_default(struct ambr_hw* hw, u16* data);
void ambr_null_nvm_generic(struct ambr_hw* hw);
s32 ambr_acquire_nvm_generic(struct ambr_hw* hw);
void ambr_release_nvm_generic(struct ambr_hw* hw);
s32 ambr_read_nvm_spi(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm_spi(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_nvm_microwire(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_write_nvm_microwire(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_read_nvm_eerd(struct ambr_hw* hw, u16 offset, u16 words, u16* data);
s32 ambr_poll_eerd_eewr_done(struct ambr_hw* hw, u32 ee_reg);
// The words are not all inside the NVM (or there are none).
bool ambr_nvm_out_of_bounds(struct ambr_hw* hw, u16 offset, u16 words);
s32 ambr_validate_nvm_checksum_generic(struct ambr_hw* hw);
s32 ambr_update_nvm_checksum_generic(struct ambr_hw* hw);
void ambr_reload_nvm_generic(struct ambr_hw* hw);
void ambr_raise_eec_clock(struct ambr_hw* hw, u32* eecd);
void ambr_lower_eec_clock(struct ambr_hw* hw, u32* eecd);
void ambr_shift_out_eec_bits(struct ambr_hw* hw, u16 data, u16 count);
u16 ambr_shift_in_eec_bits(struct ambr_hw* hw, u16 count);
void ambr_standby_nvm(struct ambr_hw* hw);
void ambr_stop_nvm(struct ambr_hw* hw);
s32 ambr_ready_nvm_eeprom(struct ambr_hw* hw);

// ---- NVM protected blocks ----

struct ambr_protected_block {
  u32 word_address;
  u32 block_class;
  bool is_pointer;
  u32 offset;
  u32 size;
  u16 mask;
  u16* data;
};

inline constexpr u32 AMBR_PROTECTED_CLASS_MAC_ADDRESS = 0x0001;
inline constexpr u32 AMBR_PROTECTED_CLASS_LENGTH_IN_WORD = 0x0080;  // length in bytes, next word
inline constexpr u32 AMBR_PROTECTED_CLASS_LENGTH_IN_HIGH_BYTE = 0x1000;
inline constexpr u16 AMBR_PROTECTED_SIGNATURE = 0x4C56;  // first word of a class-0x1000 block

s32 ambr_get_protected_block_size_generic(struct ambr_hw* hw, struct ambr_protected_block* block,
                                          u16* image, u32 image_words);
s32 ambr_read_protected_block_generic(struct ambr_hw* hw, struct ambr_protected_block* block,
                                      u16* image, u32 image_words);
s32 ambr_read_protected_blocks_generic(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                       u16 count, u16* image, u32 image_words);
s32 ambr_write_protected_block_generic(struct ambr_hw* hw, struct ambr_protected_block* block,
                                       u16* image, u32 image_words);
s32 ambr_write_protected_blocks_generic(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                        u16 count, u16* image, u32 image_words);
s32 ambr_get_protected_blocks_from_table(struct ambr_hw* hw, struct ambr_protected_block* table,
                                         u16 table_entries, struct ambr_protected_block* blocks,
                                         u16* count, u32 class_mask, u16* image, u32 image_words);
s32 ambr_get_protected_blocks_AmbriZ(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                     u16* count, u32 class_mask, u16* image, u32 image_words);
s32 ambr_get_protected_blocks_AmbriAA(struct ambr_hw* hw, struct ambr_protected_block* blocks,
                                      u16* count, u32 class_mask, u16* image, u32 image_words);
s32 ambr_validate_protected_block(struct ambr_hw* hw, struct ambr_protected_block* block,
                                  u16* image, u32 image_words, u8* skip);

// ---- Manageability and host interface ----

inline constexpr u32 AMBR_HI_MAX_BLOCK_BYTE_LENGTH = 1792;  // commands
inline constexpr u32 AMBR_HI_MAX_DATA_LENGTH = 1784;        // RAM writes end here
inline constexpr u32 AMBR_HI_FW_MAX_LENGTH = 65536;
inline constexpr u32 AMBR_MNG_DHCP_COOKIE_OFFSET = 0x6F0;
inline constexpr u32 AMBR_FLEX_MNG_SIZE = 2048;
inline constexpr u8 AMBR_MNG_DHCP_TX_PAYLOAD_CMD = 0x40;

struct ambr_host_mng_command_header {
  u8 command_id;
  u8 checksum;
  u16 reserved1;
  u16 reserved2;
  u16 command_length;
};

bool ambr_check_mng_mode_generic(struct ambr_hw* hw);
bool ambr_enable_tx_pkt_filtering_generic(struct ambr_hw* hw);
s32 ambr_mng_enable_host_if_generic(struct ambr_hw* hw);
s32 ambr_mng_host_if_write_generic(struct ambr_hw* hw, u8* buffer, u16 length, u16 offset, u8* sum);
s32 ambr_mng_write_cmd_header_generic(struct ambr_hw* hw,
                                      struct ambr_host_mng_command_header* header);
s32 ambr_mng_write_dhcp_info_generic(struct ambr_hw* hw, u8* buffer, u16 length);
bool ambr_enable_mng_pass_thru(struct ambr_hw* hw);
u8 ambr_calculate_checksum(u8* buffer, u32 length);
s32 ambr_host_interface_command(struct ambr_hw* hw, u32* buffer, u32 length);
s32 ambr_load_firmware(struct ambr_hw* hw, u8* image, u32 length);
s32 ambr_flex_read(struct ambr_hw* hw, u32 offset, u8* data, u32 length);
s32 ambr_flex_write(struct ambr_hw* hw, u32 offset, u8* data, u32 length);
bool ambr_enable_tx_pkt_filtering(struct ambr_hw* hw);
s32 ambr_mng_enable_host_if(struct ambr_hw* hw);
s32 ambr_mng_host_if_write(struct ambr_hw* hw, u8* buffer, u16 length, u16 offset, u8* sum);
s32 ambr_mng_write_cmd_header(struct ambr_hw* hw, struct ambr_host_mng_command_header* header);
s32 ambr_mng_write_dhcp_info(struct ambr_hw* hw, u8* buffer, u16 length);
