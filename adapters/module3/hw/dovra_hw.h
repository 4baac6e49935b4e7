// The Dovra family's hardware code: the per-adapter hardware record with its
// five operation tables, the enumerations, status codes and register-offset
// table shared by the whole family, the register access and debug-print
// conventions, the model decision and the API wrappers through which the
// adapter module reaches the table slots.
#pragma once

#include "naladapter.h"
#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "naltypes.h"

struct dovra_hw;
struct dovra_protected_block;

// ---- Status codes ----

inline constexpr s32 DOVRA_SUCCESS = 0;
inline constexpr s32 DOVRA_ERR_EEPROM = -1;
inline constexpr s32 DOVRA_ERR_EEPROM_CHECKSUM = -2;
inline constexpr s32 DOVRA_ERR_PHY = -3;
inline constexpr s32 DOVRA_ERR_CONFIG = -4;
inline constexpr s32 DOVRA_ERR_PARAM = -5;
inline constexpr s32 DOVRA_ERR_LINK_SETUP = -8;
inline constexpr s32 DOVRA_ERR_INVALID_MAC_ADDR = -10;
inline constexpr s32 DOVRA_ERR_DEVICE_NOT_SUPPORTED = -11;
inline constexpr s32 DOVRA_ERR_MASTER_REQUESTS_PENDING = -12;
inline constexpr s32 DOVRA_ERR_INVALID_LINK_SETTINGS = -13;
inline constexpr s32 DOVRA_ERR_AUTONEG_NOT_COMPLETE = -14;
inline constexpr s32 DOVRA_ERR_RESET_FAILED = -15;
inline constexpr s32 DOVRA_ERR_SWFW_SYNC = -16;
inline constexpr s32 DOVRA_ERR_PHY_ADDR_INVALID = -17;
inline constexpr s32 DOVRA_ERR_I2C = -18;
inline constexpr s32 DOVRA_ERR_SFP_NOT_SUPPORTED = -19;
inline constexpr s32 DOVRA_ERR_SFP_NOT_PRESENT = -20;
inline constexpr s32 DOVRA_ERR_SFP_NO_INIT_SEQ = -21;
inline constexpr s32 DOVRA_ERR_NO_SAN_ADDR_PTR = -22;
inline constexpr s32 DOVRA_ERR_SSORT_REINIT_FAILED = -23;
inline constexpr s32 DOVRA_ERR_EEPROM_VERSION = -24;
inline constexpr s32 DOVRA_ERR_NO_SPACE = -25;
inline constexpr s32 DOVRA_ERR_OVERTEMP = -26;
inline constexpr s32 DOVRA_ERR_FC_NOT_NEGOTIATED = -27;
inline constexpr s32 DOVRA_ERR_SFP_SETUP_NOT_COMPLETE = -30;
inline constexpr s32 DOVRA_ERR_PBA_SECTION = -31;
inline constexpr s32 DOVRA_ERR_INVALID_ARGUMENT = -32;
inline constexpr s32 DOVRA_ERR_HOST_INTERFACE_COMMAND = -33;
inline constexpr s32 DOVRA_ERR_OUT_OF_MEM = -34;
inline constexpr s32 DOVRA_ERR_BYPASS_VERIFY = -35;
inline constexpr s32 DOVRA_ERR_THERMAL_SENSOR_DISABLED = -36;
inline constexpr s32 DOVRA_ERR_SSORT_CMD_INCOMPLETE = -38;
inline constexpr s32 DOVRA_ERR_FW_RESP_INVALID = -39;
inline constexpr s32 DOVRA_ERR_TOKEN_RETRY = -40;
inline constexpr s32 DOVRA_ERR_MBX = -100;
// Returned by the API wrappers for an operation the MAC type does not have.
inline constexpr s32 DOVRA_NOT_IMPLEMENTED = 0x7FFFFFFF;

// ---- Enumerations ----

// Code compares MAC types by range (6 and above: DovraD and later; 7 and 8:
// the DovraEF group), so the order is fixed.
enum dovra_mac_type : u32 {
  dovra_mac_unknown = 0,
  dovra_mac_DovraA = 1,
  dovra_mac_DovraB = 2,
  dovra_mac_DovraB_vf = 3,
  dovra_mac_DovraC = 4,
  dovra_mac_DovraC_vf = 5,
  dovra_mac_DovraD = 6,
  dovra_mac_DovraE = 7,
  dovra_mac_DovraF = 8,
  dovra_mac_DovraD_vf = 9,
  dovra_mac_DovraE_vf = 10,
  dovra_mac_DovraF_vf = 11,
  dovra_num_macs = 12,
};

enum dovra_media_type : u32 {
  dovra_media_type_unknown = 0,
  dovra_media_type_fiber = 1,
  dovra_media_type_fiber_fixed = 2,  // one multispeed DovraB board
  dovra_media_type_fiber_qsfp = 3,
  dovra_media_type_copper = 4,
  dovra_media_type_backplane = 5,
  dovra_media_type_cx4 = 6,  // fiber of a third kind (DovraA and DovraB boards)
};

enum dovra_eeprom_type : u32 {
  dovra_eeprom_uninitialized = 0,
  dovra_eeprom_spi = 1,
  dovra_flash = 2,
  dovra_eeprom_none = 3,
};

enum dovra_bus_type : u32 {
  dovra_bus_type_unknown = 0,
  dovra_bus_type_pci_express = 3,
  dovra_bus_type_internal = 4,
};

enum dovra_bus_width : u32 {
  dovra_bus_width_unknown = 0,
  dovra_bus_width_pcie_x1 = 1,
  dovra_bus_width_pcie_x2 = 2,
  dovra_bus_width_pcie_x4 = 4,
  dovra_bus_width_pcie_x8 = 8,
};

enum dovra_bus_speed : u32 {
  dovra_bus_speed_unknown = 0,
  dovra_bus_speed_2500 = 2500,
  dovra_bus_speed_5000 = 5000,
  dovra_bus_speed_8000 = 8000,
};

enum dovra_fc_mode : u32 {
  dovra_fc_none = 0,
  dovra_fc_rx_pause = 1,
  dovra_fc_tx_pause = 2,
  dovra_fc_full = 3,
  dovra_fc_default = 4,
};

// Link-speed mask (all full duplex); 0: unknown or no link.
inline constexpr u32 DOVRA_LINK_SPEED_UNKNOWN = 0;
inline constexpr u32 DOVRA_LINK_SPEED_10_FULL = 0x2;
inline constexpr u32 DOVRA_LINK_SPEED_100_FULL = 0x8;
inline constexpr u32 DOVRA_LINK_SPEED_1GB_FULL = 0x20;
inline constexpr u32 DOVRA_LINK_SPEED_10GB_FULL = 0x80;
inline constexpr u32 DOVRA_LINK_SPEED_2_5GB_FULL = 0x400;
inline constexpr u32 DOVRA_LINK_SPEED_5GB_FULL = 0x800;

// ---- Register-offset table (`mvals`) ----

enum dovra_mval_index : u32 {
  DOVRA_MV_EEC = 0,
  DOVRA_MV_FLA = 1,
  DOVRA_MV_GRC = 2,
  DOVRA_MV_PHY_CTRL = 3,
  DOVRA_MV_FACTPS = 4,  // function-active register; bit 30: the LAN functions are swapped
  DOVRA_MV_SWSM = 5,
  DOVRA_MV_SWFW_SYNC = 6,
  DOVRA_MV_FWSM = 7,
  DOVRA_MV_SDP0_GPIEN = 8,
  DOVRA_MV_SDP1_GPIEN = 9,
  DOVRA_MV_SDP2_GPIEN = 10,
  DOVRA_MV_EICR_GPI_SDP0 = 11,
  DOVRA_MV_EICR_GPI_SDP1 = 12,
  DOVRA_MV_EICR_GPI_SDP2 = 13,
  DOVRA_MV_CIAA = 14,
  DOVRA_MV_CIAD = 15,
  DOVRA_MV_I2C_CLK_IN = 16,
  DOVRA_MV_I2C_CLK_OUT = 17,
  DOVRA_MV_I2C_DATA_IN = 18,
  DOVRA_MV_I2C_DATA_OUT = 19,
  DOVRA_MV_I2C_DATA_OE_N_EN = 20,
  DOVRA_MV_I2C_BB_EN = 21,
  DOVRA_MV_I2C_CLK_OE_N_EN = 22,
  DOVRA_MV_I2CCTL = 23,
  DOVRA_MV_COUNT = 24,
};

// The rows: 0 DovraA, DovraB and the DovraB VF (also the row of a device
// not served); 1 DovraC and its VF; 2 DovraD, DovraE and their VFs; 3
// DovraF and its VF.
extern const u32 dovra_mvals_table[4][DOVRA_MV_COUNT];
// The row of a MAC type.
const u32* dovra_mvals_for(u32 mac_type);

// ---- Operation tables ----

typedef u8* (*dovra_mc_addr_itr)(struct dovra_hw* hw, u8** mc_addr_ptr, u32* vmdq);

struct dovra_mac_ops {
  s32 (*init_hw)(struct dovra_hw*);
  s32 (*reset_hw)(struct dovra_hw*);
  s32 (*start_hw)(struct dovra_hw*);
  s32 (*clear_hw_cntrs)(struct dovra_hw*);
  void (*enable_relaxed_ordering)(struct dovra_hw*);
  u32 (*get_media_type)(struct dovra_hw*);
  u64 (*get_supported_physical_layer)(struct dovra_hw*);
  s32 (*get_mac_addr)(struct dovra_hw*, u8*);
  s32 (*get_san_mac_addr)(struct dovra_hw*, u8*);
  s32 (*set_san_mac_addr)(struct dovra_hw*, const u8*);
  s32 (*get_device_caps)(struct dovra_hw*, u16*);
  s32 (*get_wwn_prefix)(struct dovra_hw*, u16*, u16*);
  s32 (*get_fcoe_boot_status)(struct dovra_hw*, u16*);
  s32 (*stop_adapter)(struct dovra_hw*);
  s32 (*get_bus_info)(struct dovra_hw*);
  void (*set_lan_id)(struct dovra_hw*);
  s32 (*read_analog_reg8)(struct dovra_hw*, u32, u8*);
  s32 (*write_analog_reg8)(struct dovra_hw*, u32, u8);
  s32 (*setup_sfp)(struct dovra_hw*);
  s32 (*enable_rx_dma)(struct dovra_hw*, u32);
  s32 (*disable_sec_rx_path)(struct dovra_hw*);
  s32 (*enable_sec_rx_path)(struct dovra_hw*);
  s32 (*acquire_swfw_sync)(struct dovra_hw*, u32);
  void (*release_swfw_sync)(struct dovra_hw*, u32);
  void (*init_swfw_sync)(struct dovra_hw*);
  s32 (*read_autoneg_control)(struct dovra_hw*, bool*, u32*);
  s32 (*write_autoneg_control)(struct dovra_hw*, u32, bool);
  void (*disable_tx_laser)(struct dovra_hw*);
  void (*enable_tx_laser)(struct dovra_hw*);
  void (*flap_tx_laser)(struct dovra_hw*);
  s32 (*setup_link)(struct dovra_hw*, u32, bool);
  s32 (*setup_mac_link)(struct dovra_hw*, u32, bool);
  s32 (*check_link)(struct dovra_hw*, u32*, bool*, bool);
  s32 (*get_link_capabilities)(struct dovra_hw*, u32*, bool*);
  void (*set_rate_select_speed)(struct dovra_hw*, u32);
  void (*setup_rx_packet_buffers)(struct dovra_hw*, s32, u32, s32);
  s32 (*led_on)(struct dovra_hw*, u32);
  s32 (*led_off)(struct dovra_hw*, u32);
  s32 (*blink_led_start)(struct dovra_hw*, u32);
  s32 (*blink_led_stop)(struct dovra_hw*, u32);
  s32 (*init_led_link_act)(struct dovra_hw*);
  s32 (*set_rar)(struct dovra_hw*, u32, const u8*, u32, u32);
  s32 (*set_uc_addr)(struct dovra_hw*, u32, u8*);
  s32 (*clear_rar)(struct dovra_hw*, u32);
  s32 (*insert_mac_addr)(struct dovra_hw*, u8*, u32);
  s32 (*set_quepart)(struct dovra_hw*, u32, u32);
  s32 (*set_quepart_san_mac)(struct dovra_hw*, u32);
  s32 (*clear_quepart)(struct dovra_hw*, u32, u32);
  s32 (*init_rx_addrs)(struct dovra_hw*);
  s32 (*update_uc_addr_list)(struct dovra_hw*, u8*, u32, dovra_mc_addr_itr);
  s32 (*update_mc_addr_list)(struct dovra_hw*, u8*, u32, dovra_mc_addr_itr, bool);
  s32 (*enable_mc)(struct dovra_hw*);
  s32 (*disable_mc)(struct dovra_hw*);
  s32 (*clear_vfta)(struct dovra_hw*);
  s32 (*set_vfta)(struct dovra_hw*, u32, u32, bool, bool);
  s32 (*set_vlvf)(struct dovra_hw*, u32, u32, bool, u32*, u32, bool);
  s32 (*init_uta_tables)(struct dovra_hw*);
  void (*set_mac_anti_spoofing)(struct dovra_hw*, bool, s32);
  void (*set_vlan_anti_spoofing)(struct dovra_hw*, bool, s32);
  s32 (*toggle_pool_tx_queues)(struct dovra_hw*, u32);
  s32 (*fc_enable)(struct dovra_hw*);
  s32 (*setup_fc)(struct dovra_hw*);
  void (*fc_autoneg)(struct dovra_hw*);
  s32 (*set_fw_drv_ver)(struct dovra_hw*, u8, u8, u8, u8, u16, const char*);
  s32 (*get_thermal_sensor_data)(struct dovra_hw*);
  s32 (*init_thermal_sensor_thresh)(struct dovra_hw*);
  s32 (*bypass_rw)(struct dovra_hw*, u32, u32*);
  bool (*bypass_valid_rd)(u32, u32);
  s32 (*bypass_set)(struct dovra_hw*, u32, u32, u32);
  s32 (*bypass_rd_eep)(struct dovra_hw*, u32, u8*);
  void (*get_up_to_tc_map)(struct dovra_hw*, u8*);
  void (*disable_rx)(struct dovra_hw*);
  void (*enable_rx)(struct dovra_hw*);
  void (*set_source_pruning)(struct dovra_hw*, bool, u32);
  void (*set_ethertype_anti_spoofing)(struct dovra_hw*, bool, s32);
  s32 (*dmac_update_tcs)(struct dovra_hw*);
  s32 (*dmac_config_tcs)(struct dovra_hw*);
  s32 (*dmac_config)(struct dovra_hw*);
  s32 (*setup_eee)(struct dovra_hw*, bool);
  s32 (*read_quell_sb_reg)(struct dovra_hw*, u32, u32, u32*);
  s32 (*write_quell_sb_reg)(struct dovra_hw*, u32, u32, u32);
  void (*disable_mdd)(struct dovra_hw*);
  void (*enable_mdd)(struct dovra_hw*);
  void (*mdd_event)(struct dovra_hw*, u32*);
  void (*restore_mdd_vf)(struct dovra_hw*, u32);
};

struct dovra_phy_ops {
  s32 (*identify)(struct dovra_hw*);
  s32 (*identify_sfp)(struct dovra_hw*);
  s32 (*init)(struct dovra_hw*);
  s32 (*reset)(struct dovra_hw*);
  s32 (*read_reg)(struct dovra_hw*, u32, u32, u16*);
  s32 (*write_reg)(struct dovra_hw*, u32, u32, u16);
  s32 (*read_reg_mdi)(struct dovra_hw*, u32, u32, u16*);
  s32 (*write_reg_mdi)(struct dovra_hw*, u32, u32, u16);
  s32 (*setup_link)(struct dovra_hw*);
  s32 (*setup_internal_link)(struct dovra_hw*);
  s32 (*setup_link_speed)(struct dovra_hw*, u32, bool);
  s32 (*check_link)(struct dovra_hw*, u32*, bool*);
  s32 (*get_firmware_version)(struct dovra_hw*, u16*);
  s32 (*read_i2c_byte)(struct dovra_hw*, u8, u8, u8*);
  s32 (*write_i2c_byte)(struct dovra_hw*, u8, u8, u8);
  s32 (*read_i2c_sff8472)(struct dovra_hw*, u8, u8*);
  s32 (*read_i2c_eeprom)(struct dovra_hw*, u8, u8*);
  s32 (*write_i2c_eeprom)(struct dovra_hw*, u8, u8);
  void (*i2c_bus_clear)(struct dovra_hw*);
  s32 (*check_overtemp)(struct dovra_hw*);
  s32 (*set_phy_power)(struct dovra_hw*, bool);
  s32 (*enter_lplu)(struct dovra_hw*);
  s32 (*handle_lasi)(struct dovra_hw*);
  s32 (*read_i2c_byte_unlocked)(struct dovra_hw*, u8, u8, u8*);
  s32 (*write_i2c_byte_unlocked)(struct dovra_hw*, u8, u8, u8);
};

struct dovra_link_ops {
  s32 (*read_link)(struct dovra_hw*, u8, u16, u16*);
  s32 (*read_link_unlocked)(struct dovra_hw*, u8, u16, u16*);
  s32 (*write_link)(struct dovra_hw*, u8, u16, u16);
  s32 (*write_link_unlocked)(struct dovra_hw*, u8, u16, u16);
};

struct dovra_eeprom_ops {
  s32 (*init_params)(struct dovra_hw*);
  s32 (*read)(struct dovra_hw*, u16, u16*);
  s32 (*read_buffer)(struct dovra_hw*, u16, u16, u16*);
  s32 (*write)(struct dovra_hw*, u16, u16);
  s32 (*write_buffer)(struct dovra_hw*, u16, u16, u16*);
  s32 (*validate_checksum)(struct dovra_hw*, u16*);
  s32 (*update_checksum)(struct dovra_hw*);
  s32 (*calc_checksum)(struct dovra_hw*);
  s32 (*get_protected_block_size)(struct dovra_hw*, struct dovra_protected_block*, u16*, u32);
  s32 (*get_protected_blocks)(struct dovra_hw*, struct dovra_protected_block*, u16*, u32, u16*,
                              u32);
  s32 (*read_protected_blocks)(struct dovra_hw*, struct dovra_protected_block*, u16, u16*, u32);
  s32 (*write_protected_blocks)(struct dovra_hw*, struct dovra_protected_block*, u16, u16*, u32);
};

struct dovra_mbx_ops {
  s32 (*init_params)(struct dovra_hw*);
  s32 (*read)(struct dovra_hw*, u32*, u16, u16);
  s32 (*write)(struct dovra_hw*, u32*, u16, u16);
  s32 (*read_posted)(struct dovra_hw*, u32*, u16, u16);
  s32 (*write_posted)(struct dovra_hw*, u32*, u16, u16);
  s32 (*check_for_msg)(struct dovra_hw*, u16);
  s32 (*check_for_ack)(struct dovra_hw*, u16);
  s32 (*check_for_rst)(struct dovra_hw*, u16);
  s32 (*clear)(struct dovra_hw*, u16);
};

// ---- The record ----

inline constexpr u32 DOVRA_MAX_TRAFFIC_CLASS = 8;
inline constexpr u32 DOVRA_MAX_SENSORS = 3;
inline constexpr u32 DOVRA_MTA_WORDS = 128;

struct dovra_thermal_diode_data {
  u8 location;
  u8 temp;
  u8 caution_thresh;
  u8 max_op_thresh;
};

struct dovra_thermal_sensor_data {
  struct dovra_thermal_diode_data sensor[DOVRA_MAX_SENSORS];
};

struct dovra_dmac_config {
  u16 watchdog_timer;
  bool fcoe_en;
  u32 link_speed;
  u8 fcoe_tc;
  u8 num_tcs;
};

struct dovra_mac_info {
  struct dovra_mac_ops ops;
  u32 type;  // dovra_mac_type
  u8 addr[6];
  u8 perm_addr[6];
  u8 san_addr[6];
  u16 wwnn_prefix;
  u16 wwpn_prefix;
  u32 mta_shadow[DOVRA_MTA_WORDS];
  u32 mc_filter_type;
  u32 mcft_size;
  u32 vft_size;
  u32 num_rar_entries;
  u32 rar_highwater;
  u32 rx_pb_size;
  u32 max_tx_queues;
  u32 max_rx_queues;
  u32 orig_autoc;
  u8 san_mac_rar_index;
  bool get_link_status;
  u32 orig_autoc2;
  u16 max_msix_vectors;
  bool mng_fw_enabled;
  bool orig_link_settings_stored;
  bool autotry_restart;
  u8 flags;  // bit 0: a second reset is required
  struct dovra_thermal_sensor_data thermal_sensor_data;
  bool thermal_sensor_enabled;
  bool semaphore_bypass;
  bool emulation_mode;
  struct dovra_dmac_config dmac_config;
  bool set_lben;
  u32 max_link_up_time;  // in steps of 100 ms
  u8 led_link_act;
};

inline constexpr u8 DOVRA_FLAGS_DOUBLE_RESET_REQUIRED = 0x01;

struct dovra_addr_filter_info {
  u32 num_mc_addrs;
  u32 rar_used_count;
  u32 mta_in_use;
  u32 overflow_promisc;
  bool user_set_promisc;
};

struct dovra_fc_info {
  u32 high_water[DOVRA_MAX_TRAFFIC_CLASS];  // KB
  u32 low_water[DOVRA_MAX_TRAFFIC_CLASS];   // KB
  u16 pause_time;
  bool send_xon;
  bool strict_ieee;
  bool disable_fc_autoneg;
  bool fc_was_autonegged;
  u32 current_mode;    // dovra_fc_mode
  u32 requested_mode;  // dovra_fc_mode
};

struct dovra_phy_info {
  struct dovra_phy_ops ops;
  u32 type;  // dovra_phy_type
  u32 addr;
  u32 id;
  u32 sfp_type;  // dovra_sfp_type
  bool sfp_setup_needed;
  u32 revision;
  u32 media_type;  // dovra_media_type
  u32 phy_semaphore_mask;
  bool reset_disable;
  u32 autoneg_advertised;
  u32 speeds_supported;
  u32 eee_speeds_supported;
  u32 eee_speeds_advertised;
  u32 smart_speed;
  bool smart_speed_active;
  bool multispeed_fiber;
  bool reset_if_overtemp;
  bool qsfp_shared_i2c_bus;
  u32 nw_mng_if_sel;
};

struct dovra_link_info {
  struct dovra_link_ops ops;
  u8 addr;
};

struct dovra_eeprom_info {
  struct dovra_eeprom_ops ops;
  u32 type;  // dovra_eeprom_type
  u32 semaphore_delay;
  u16 word_size;
  u16 address_bits;
  u16 word_page_size;
  u16 ctrl_word_3;
};

struct dovra_bus_info {
  u32 speed;  // dovra_bus_speed
  u32 width;  // dovra_bus_width
  u32 type;   // dovra_bus_type
  u16 func;
  u8 lan_id;
  u16 instance_id;
};

struct dovra_mbx_stats {
  u32 msgs_tx;
  u32 msgs_rx;
  u32 acks;
  u32 reqs;
  u32 rsts;
};

struct dovra_mbx_info {
  struct dovra_mbx_ops ops;
  struct dovra_mbx_stats stats;
  u32 timeout;
  u32 usec_delay;
  u32 v2p_mailbox;
  u16 size;
};

struct dovra_hw {
  NAL_ADAPTER_HANDLE back;
  struct dovra_mac_info mac;
  struct dovra_addr_filter_info addr_ctrl;
  struct dovra_fc_info fc;
  struct dovra_phy_info phy;
  struct dovra_link_info link;
  struct dovra_eeprom_info eeprom;
  struct dovra_bus_info bus;
  struct dovra_mbx_info mbx;
  const u32* mvals;
  u16 device_id;
  u16 vendor_id;
  u16 subsystem_device_id;
  u16 subsystem_vendor_id;
  u8 revision_id;
  bool adapter_stopped;
  bool force_full_reset;
  bool allow_unsupported_sfp;
  bool wol_enabled;
  bool need_crosstalk_fix;
  // What the adapter module keeps here besides: the mapped register window
  // (BAR 0) and the virtual-function marker the VF operation set sets.
  u8* hw_addr;
  u8 is_vf;
};

// ---- Register access ----

inline constexpr u32 DOVRA_CTRL = 0x00000;
inline constexpr u32 DOVRA_STATUS = 0x00008;

inline u32 dovra_read_reg(struct dovra_hw* hw, u32 reg) {
  return NalReadMacRegister32Value(hw->back, reg);
}

inline void dovra_write_reg(struct dovra_hw* hw, u32 reg, u32 value) {
  NalWriteMacRegister32(hw->back, reg, value);
}

// Posted writes reach the device before a read returns.
inline void dovra_write_flush(struct dovra_hw* hw) {
  (void)dovra_read_reg(hw, DOVRA_STATUS);
}

// An entry of the MAC type's register-offset table.
inline u32 dovra_mval(const struct dovra_hw* hw, u32 index) {
  return hw->mvals[index];
}

// ---- Debug print ----

inline constexpr NAL_DEBUG_MASK DOVRA_DEBUG_FUNCTION = 0x10000;
inline constexpr NAL_DEBUG_MASK DOVRA_DEBUG_MESSAGE = 0x40;

// "Entering <routine>" on entry of every named routine.
#define DOVRA_DEBUGFUNC() NalDebugPrint(DOVRA_DEBUG_FUNCTION, "Entering %s\n", __func__)
// A message whose format starts with "%s" for the routine's name.
#define DOVRA_DEBUGOUT(format, ...) \
  NalDebugPrint(DOVRA_DEBUG_MESSAGE, format, __func__ __VA_OPT__(, ) __VA_ARGS__)

// ---- Model decision and set-up ----

s32 dovra_init_shared_code(struct dovra_hw* hw);
s32 dovra_set_mac_type(struct dovra_hw* hw);
// The register-offset row of a device ID's MAC type (0 for the first row).
u32 dovra_mvals_row_of(u32 mac_type);

// The model inits, each defined by its model group's code.
typedef s32 (*dovra_model_init)(struct dovra_hw* hw);
s32 dovra_init_ops_DovraA(struct dovra_hw* hw);
s32 dovra_init_ops_DovraB(struct dovra_hw* hw);
s32 dovra_init_ops_DovraC(struct dovra_hw* hw);
s32 dovra_init_ops_DovraD(struct dovra_hw* hw);
s32 dovra_init_ops_DovraE(struct dovra_hw* hw);
s32 dovra_init_ops_DovraF(struct dovra_hw* hw);
s32 dovra_init_ops_vf(struct dovra_hw* hw);
// The init of a MAC type; null when the type is not a model.
dovra_model_init dovra_model_init_for(u32 mac_type);

// ---- API wrappers ----

s32 dovra_init_hw(struct dovra_hw* hw);
s32 dovra_reset_hw(struct dovra_hw* hw);
s32 dovra_start_hw(struct dovra_hw* hw);
s32 dovra_clear_hw_cntrs(struct dovra_hw* hw);
void dovra_enable_relaxed_ordering(struct dovra_hw* hw);
u32 dovra_get_media_type(struct dovra_hw* hw);
u64 dovra_get_supported_physical_layer(struct dovra_hw* hw);
s32 dovra_get_mac_addr(struct dovra_hw* hw, u8* mac_addr);
s32 dovra_get_san_mac_addr(struct dovra_hw* hw, u8* san_mac_addr);
s32 dovra_set_san_mac_addr(struct dovra_hw* hw, const u8* san_mac_addr);
s32 dovra_get_device_caps(struct dovra_hw* hw, u16* device_caps);
s32 dovra_get_wwn_prefix(struct dovra_hw* hw, u16* wwnn_prefix, u16* wwpn_prefix);
s32 dovra_get_fcoe_boot_status(struct dovra_hw* hw, u16* bs);
s32 dovra_stop_adapter(struct dovra_hw* hw);
s32 dovra_get_bus_info(struct dovra_hw* hw);
s32 dovra_read_analog_reg8(struct dovra_hw* hw, u32 reg, u8* val);
s32 dovra_write_analog_reg8(struct dovra_hw* hw, u32 reg, u8 val);
s32 dovra_enable_rx_dma(struct dovra_hw* hw, u32 regval);
s32 dovra_disable_sec_rx_path(struct dovra_hw* hw);
s32 dovra_enable_sec_rx_path(struct dovra_hw* hw);
s32 dovra_acquire_swfw_semaphore(struct dovra_hw* hw, u32 mask);
void dovra_release_swfw_semaphore(struct dovra_hw* hw, u32 mask);
void dovra_init_swfw_semaphore(struct dovra_hw* hw);
void dovra_disable_tx_laser(struct dovra_hw* hw);
void dovra_enable_tx_laser(struct dovra_hw* hw);
void dovra_flap_tx_laser(struct dovra_hw* hw);
s32 dovra_setup_link(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_setup_mac_link(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_check_link(struct dovra_hw* hw, u32* speed, bool* link_up, bool link_up_wait_to_complete);
s32 dovra_get_link_capabilities(struct dovra_hw* hw, u32* speed, bool* autoneg);
void dovra_set_rate_select_speed(struct dovra_hw* hw, u32 speed);
s32 dovra_led_on(struct dovra_hw* hw, u32 index);
s32 dovra_led_off(struct dovra_hw* hw, u32 index);
s32 dovra_blink_led_start(struct dovra_hw* hw, u32 index);
s32 dovra_blink_led_stop(struct dovra_hw* hw, u32 index);
s32 dovra_set_rar(struct dovra_hw* hw, u32 index, const u8* addr, u32 vmdq, u32 enable_addr);
s32 dovra_clear_rar(struct dovra_hw* hw, u32 index);
s32 dovra_insert_mac_addr(struct dovra_hw* hw, u8* addr, u32 vmdq);
s32 dovra_set_quepart(struct dovra_hw* hw, u32 rar, u32 vmdq);
s32 dovra_set_quepart_san_mac(struct dovra_hw* hw, u32 vmdq);
s32 dovra_clear_quepart(struct dovra_hw* hw, u32 rar, u32 vmdq);
s32 dovra_init_rx_addrs(struct dovra_hw* hw);
s32 dovra_update_uc_addr_list(struct dovra_hw* hw, u8* addr_list, u32 addr_count,
                              dovra_mc_addr_itr func);
s32 dovra_update_mc_addr_list(struct dovra_hw* hw, u8* mc_addr_list, u32 mc_addr_count,
                              dovra_mc_addr_itr func, bool clear);
s32 dovra_enable_mc(struct dovra_hw* hw);
s32 dovra_disable_mc(struct dovra_hw* hw);
s32 dovra_clear_vfta(struct dovra_hw* hw);
s32 dovra_set_vfta(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
s32 dovra_set_vlvf(struct dovra_hw* hw, u32 vlan, u32 vind, bool vlan_on, u32* vfta_delta, u32 vfta,
                   bool vlvf_bypass);
s32 dovra_init_uta_tables(struct dovra_hw* hw);
s32 dovra_toggle_pool_tx_queues(struct dovra_hw* hw, u32 pool);
s32 dovra_fc_enable(struct dovra_hw* hw);
s32 dovra_setup_fc(struct dovra_hw* hw);
s32 dovra_set_fw_drv_ver(struct dovra_hw* hw, u8 maj, u8 min, u8 build, u8 sub, u16 len,
                         const char* driver_ver);
s32 dovra_get_thermal_sensor_data(struct dovra_hw* hw);
s32 dovra_init_thermal_sensor_thresh(struct dovra_hw* hw);
s32 dovra_bypass_rw(struct dovra_hw* hw, u32 cmd, u32* status);
bool dovra_bypass_valid_rd(struct dovra_hw* hw, u32 in_reg, u32 out_reg);
s32 dovra_bypass_set(struct dovra_hw* hw, u32 cmd, u32 event, u32 action);
s32 dovra_bypass_rd_eep(struct dovra_hw* hw, u32 addr, u8* value);
void dovra_get_up_to_tc_map(struct dovra_hw* hw, u8* map);
void dovra_disable_rx(struct dovra_hw* hw);
void dovra_enable_rx(struct dovra_hw* hw);
void dovra_set_source_pruning(struct dovra_hw* hw, bool enable, u32 pool);
void dovra_set_ethertype_anti_spoofing(struct dovra_hw* hw, bool enable, s32 vf);
s32 dovra_dmac_update_tcs(struct dovra_hw* hw);
s32 dovra_dmac_config_tcs(struct dovra_hw* hw);
s32 dovra_dmac_config(struct dovra_hw* hw);
s32 dovra_setup_eee(struct dovra_hw* hw, bool enable_eee);
s32 dovra_read_quell_sb_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32* data);
s32 dovra_write_quell_sb_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u32 data);
void dovra_disable_mdd(struct dovra_hw* hw);
void dovra_enable_mdd(struct dovra_hw* hw);
void dovra_mdd_event(struct dovra_hw* hw, u32* vf_bitmap);
void dovra_restore_mdd_vf(struct dovra_hw* hw, u32 vf);

s32 dovra_identify_phy(struct dovra_hw* hw);
s32 dovra_reset_phy(struct dovra_hw* hw);
s32 dovra_read_phy_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16* phy_data);
s32 dovra_write_phy_reg(struct dovra_hw* hw, u32 reg_addr, u32 device_type, u16 phy_data);
s32 dovra_setup_phy_link(struct dovra_hw* hw);
s32 dovra_setup_internal_phy(struct dovra_hw* hw);
s32 dovra_setup_phy_link_speed(struct dovra_hw* hw, u32 speed, bool autoneg_wait_to_complete);
s32 dovra_check_phy_link(struct dovra_hw* hw, u32* speed, bool* link_up);
s32 dovra_get_phy_firmware_version(struct dovra_hw* hw, u16* firmware_version);
s32 dovra_read_i2c_byte(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data);
s32 dovra_write_i2c_byte(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data);
s32 dovra_read_i2c_byte_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8* data);
s32 dovra_write_i2c_byte_unlocked(struct dovra_hw* hw, u8 byte_offset, u8 dev_addr, u8 data);
s32 dovra_read_i2c_eeprom(struct dovra_hw* hw, u8 byte_offset, u8* eeprom_data);
s32 dovra_write_i2c_eeprom(struct dovra_hw* hw, u8 byte_offset, u8 eeprom_data);
s32 dovra_set_phy_power(struct dovra_hw* hw, bool on);
s32 dovra_enter_lplu(struct dovra_hw* hw);
s32 dovra_handle_lasi(struct dovra_hw* hw);

s32 dovra_read_link(struct dovra_hw* hw, u8 addr, u16 reg, u16* val);
s32 dovra_read_link_unlocked(struct dovra_hw* hw, u8 addr, u16 reg, u16* val);
s32 dovra_write_link(struct dovra_hw* hw, u8 addr, u16 reg, u16 val);
s32 dovra_write_link_unlocked(struct dovra_hw* hw, u8 addr, u16 reg, u16 val);

s32 dovra_init_eeprom_params(struct dovra_hw* hw);
s32 dovra_read_eeprom(struct dovra_hw* hw, u16 offset, u16* data);
s32 dovra_read_eeprom_buffer(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_write_eeprom(struct dovra_hw* hw, u16 offset, u16 data);
s32 dovra_write_eeprom_buffer(struct dovra_hw* hw, u16 offset, u16 words, u16* data);
s32 dovra_validate_eeprom_checksum(struct dovra_hw* hw, u16* checksum_val);
s32 dovra_update_eeprom_checksum(struct dovra_hw* hw);
s32 dovra_get_protected_block_size(struct dovra_hw* hw, struct dovra_protected_block* block,
                                   u16* buffer, u32 buffer_size);
s32 dovra_get_protected_blocks(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                               u16* blocks_size, u32 block_type_mask, u16* buffer, u32 buffer_size);
s32 dovra_read_protected_blocks(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                u16 blocks_size, u16* buffer, u32 buffer_size);
s32 dovra_write_protected_blocks(struct dovra_hw* hw, struct dovra_protected_block* blocks,
                                 u16 blocks_size, u16* buffer, u32 buffer_size);

s32 dovra_read_pba_num(struct dovra_hw* hw, u32* pba_num);
s32 dovra_read_pba_string(struct dovra_hw* hw, u8* pba_num, u32 pba_num_size);

// Accessors without a slot.
u32 dovra_get_num_of_tx_queues(struct dovra_hw* hw);
u32 dovra_get_num_of_rx_queues(struct dovra_hw* hw);
u32 dovra_get_num_rar_entries(struct dovra_hw* hw);

// The PBA routines the two PBA wrappers call.
s32 dovra_read_pba_num_generic(struct dovra_hw* hw, u32* pba_num);
s32 dovra_read_pba_string_generic(struct dovra_hw* hw, u8* pba_num, u32 pba_num_size);
