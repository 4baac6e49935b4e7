// The Fenra PHY and link code: the admin-queue commands for PHY abilities,
// PHY and MAC configuration, link restart and link information, loopback,
// event masks, the advertisement registers, the PHY command and PHY
// registers through the firmware; the link status kept in fenra_hw and the
// media type derived from it; flow-control and EEE set-up; direct MDIO
// access to the external PHY; the port LED pins and the external PHY's
// LED; the copper-PHY pair's status, counters and durations.
#pragma once

#include "fenra_hw.h"

// Opcodes.
inline constexpr u16 FENRA_AQC_OPC_GET_PHY_ABILITIES = 0x0600;
inline constexpr u16 FENRA_AQC_OPC_SET_PHY_CONFIG = 0x0601;
inline constexpr u16 FENRA_AQC_OPC_SET_MAC_CONFIG = 0x0603;
inline constexpr u16 FENRA_AQC_OPC_SET_LINK = 0x0605;
inline constexpr u16 FENRA_AQC_OPC_GET_LINK_INFO = 0x0607;
inline constexpr u16 FENRA_AQC_OPC_SET_PHY_INT_MASK = 0x0613;
inline constexpr u16 FENRA_AQC_OPC_ADVERTISEMENT_0614 = 0x0614;
inline constexpr u16 FENRA_AQC_OPC_ADVERTISEMENT_0616 = 0x0616;
inline constexpr u16 FENRA_AQC_OPC_SET_LB_MODES = 0x0618;
inline constexpr u16 FENRA_AQC_OPC_SET_PHY_DEBUG = 0x0622;
inline constexpr u16 FENRA_AQC_OPC_PHY_COMMAND_0626 = 0x0626;
inline constexpr u16 FENRA_AQC_OPC_SET_PHY_REGISTER = 0x0628;
inline constexpr u16 FENRA_AQC_OPC_GET_PHY_REGISTER = 0x0629;

// The PHY abilities answer (536 bytes, written by the firmware).
struct fenra_aq_get_phy_abilities_resp {
  u32 phy_type;         // 0
  u8 link_speed;        // 4
  u8 abilities;         // 5: bits 0-1 pause, 0x08/0x10 link and auto-negotiation
  u16 eee_capability;   // 6
  u32 eeer_val;         // 8
  u8 d3_lpan;           // 12: low-power control
  u8 phy_type_ext;      // 13
  u8 fec_cfg_mod_info;  // 14: FEC and module information
  u8 reserved_15[5];    // 15-19
  u8 module_type[3];    // 20-22
  u8 reserved_23[513];  // 23-535
};
static_assert(sizeof(fenra_aq_get_phy_abilities_resp) == 536);

// Abilities bits.
inline constexpr u8 FENRA_AQ_PHY_FLAG_PAUSE_TX = 0x01;
inline constexpr u8 FENRA_AQ_PHY_FLAG_PAUSE_RX = 0x02;
inline constexpr u8 FENRA_AQ_PHY_FLAG_LINK = 0x08;
inline constexpr u8 FENRA_AQ_PHY_FLAG_AN = 0x10;
inline constexpr u8 FENRA_AQ_PHY_FLAG_ATOMIC_LINK = 0x20;

// The PHY configuration record (the parameter block of 0x0601).
struct fenra_phy_config_record {
  u32 phy_type;
  u8 link_speed;
  u8 abilities;
  u16 eee_capability;
  u32 eeer;
  u8 low_power_ctrl;
  u8 phy_type_ext;
  u8 fec_config;  // low 5 bits
  u8 reserved;
};
static_assert(sizeof(fenra_phy_config_record) == 16);

// Link-info bits and auto-negotiation bits.
inline constexpr u8 FENRA_AQ_LINK_UP = 0x01;
inline constexpr u8 FENRA_AQ_MEDIA_AVAILABLE = 0x40;
inline constexpr u8 FENRA_AQ_LINK_PAUSE_TX = 0x20;
inline constexpr u8 FENRA_AQ_LINK_PAUSE_RX = 0x40;

// Flow-control modes (fenra_hw::fc).
inline constexpr u32 FENRA_FC_NONE = 0;
inline constexpr u32 FENRA_FC_RX_PAUSE = 1;
inline constexpr u32 FENRA_FC_TX_PAUSE = 2;
inline constexpr u32 FENRA_FC_FULL = 3;

// Failure bits of fenra_apply_flow_control.
inline constexpr u8 FENRA_SET_FC_AQ_FAIL_GET = 0x1;
inline constexpr u8 FENRA_SET_FC_AQ_FAIL_SET = 0x2;
inline constexpr u8 FENRA_SET_FC_AQ_FAIL_UPDATE = 0x4;

// MDIO registers of MDIO port p.
inline constexpr u32 FENRA_MDIO_COMMAND = 0x8818C;    // + 4 x p
inline constexpr u32 FENRA_MDIO_DATA = 0x8819C;       // + 4 x p; read value in bits 16-31
inline constexpr u32 FENRA_MDIO_PHY_ADDRESS = 0x881C0;  // + 4 x p
inline constexpr u32 FENRA_MDIO_BUSY = 1u << 30;
inline constexpr u32 FENRA_MDIO_CLAUSE45 = 1u << 31;
inline constexpr u32 FENRA_MDIO_POLLS = 1000;  // 10 us apart

// Port LED pins.
inline constexpr u32 FENRA_GPIO_CTL = 0x88100;  // + 4 x pin
inline constexpr u32 FENRA_LED_FIRST_PIN = 22;
inline constexpr u32 FENRA_LED_LAST_PIN = 29;

// The external PHY's LED registers (device 30).
inline constexpr u8 FENRA_PHY_LED_DEVICE = 0x1E;
inline constexpr u16 FENRA_PHY_LED_FIRST = 0xC430;
inline constexpr u16 FENRA_PHY_LED_LAST = 0xC432;
inline constexpr u16 FENRA_PHY_LED_LINK_MASK = 0x00F0;
inline constexpr u16 FENRA_PHY_LED_MANUAL_ON = 0x0100;
inline constexpr u32 FENRA_PHY_LED_MODE_ORIG = 0x80000000u;

// Registers of the copper-PHY status and counters.
inline constexpr u32 FENRA_PHY_STATUS_REG = 0x1E4320;
inline constexpr u32 FENRA_PHY_RX_COUNTER_REG = 0x1E43A0;
inline constexpr u32 FENRA_PHY_TX_COUNTER_REG = 0x1E43C0;

// Two flags of fenra_get_phy_status_bits.
struct fenra_phy_status_bits {
  u8 first;   // bit 9 of the PHY's register 3.1, or bit 31 of 0x1E4320
  u8 second;  // bit 8 of the PHY's register 3.1, or bit 30 of 0x1E4320
};

// The record fenra_get_phy_durations reads: the two counters kept by the
// caller.
struct fenra_phy_duration_record {
  u32 tx_counter;
  u32 rx_counter;
};

// ---- Admin-queue commands ----

fenra_status fenra_aq_get_phy_capabilities(struct fenra_hw* hw, bool qualified_modules,
                                           bool report_init,
                                           fenra_aq_get_phy_abilities_resp* abilities,
                                           fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_phy_config(struct fenra_hw* hw, const fenra_phy_config_record* config,
                                     fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_mac_config(struct fenra_hw* hw, u16 max_frame_size, bool crc_en,
                                     u16 pacing, bool auto_drop_blocking_packets,
                                     fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_link_0605(struct fenra_hw* hw, bool enable_link,
                                    fenra_asq_cmd_details* details);
fenra_status fenra_aq_get_link_info(struct fenra_hw* hw, bool enable_lse, fenra_link_status* link,
                                    fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_phy_int_mask(struct fenra_hw* hw, u16 mask,
                                       fenra_asq_cmd_details* details);
fenra_status fenra_aq_read_0614(struct fenra_hw* hw, u64* value, fenra_asq_cmd_details* details);
fenra_status fenra_aq_write_0614(struct fenra_hw* hw, u64 value, fenra_asq_cmd_details* details);
fenra_status fenra_aq_read_0616(struct fenra_hw* hw, u64* value, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_lb_modes(struct fenra_hw* hw, u8 mode, u8 level, u8 type,
                                   fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_phy_debug(struct fenra_hw* hw, u8 cmd_flags,
                                    fenra_asq_cmd_details* details);
fenra_status fenra_aq_phy_command_0626(struct fenra_hw* hw, u16 cmd_id, u32 cmd_code, u32* status,
                                       u32* data0, u32* data1, fenra_asq_cmd_details* details);
fenra_status fenra_aq_set_phy_register(struct fenra_hw* hw, u8 phy_select, u8 dev_addr,
                                       bool page_change, bool set_mdio, u8 mdio_num, u32 reg_addr,
                                       u32 reg_val, fenra_asq_cmd_details* details);
fenra_status fenra_aq_get_phy_register(struct fenra_hw* hw, u8 phy_select, u8 dev_addr,
                                       bool page_change, bool set_mdio, u8 mdio_num, u32 reg_addr,
                                       u32* reg_val, fenra_asq_cmd_details* details);

// ---- Link state ----

u32 fenra_media_type_from_phy(struct fenra_hw* hw);
fenra_status fenra_update_link_info(struct fenra_hw* hw);
fenra_status fenra_get_link_status(struct fenra_hw* hw, bool* link_up);
u32 fenra_current_link_speed(struct fenra_hw* hw);
fenra_status fenra_apply_flow_control(struct fenra_hw* hw, u8* aq_failures, bool atomic_restart);
fenra_status fenra_set_eee(struct fenra_hw* hw, bool enable);

// ---- External PHY through MDIO ----

fenra_status fenra_read_phy_register(struct fenra_hw* hw, u8 page, u16 reg, u8 phy_addr,
                                     u16* value);
fenra_status fenra_write_phy_register(struct fenra_hw* hw, u8 page, u16 reg, u8 phy_addr,
                                      u16 value);
fenra_status fenra_mdio_read_c22(struct fenra_hw* hw, u16 reg, u8 phy_addr, u16* value);
fenra_status fenra_mdio_write_c22(struct fenra_hw* hw, u16 reg, u8 phy_addr, u16 value);
fenra_status fenra_mdio_read_c45(struct fenra_hw* hw, u8 dev_addr, u16 reg, u8 phy_addr,
                                 u16* value);
fenra_status fenra_mdio_write_c45(struct fenra_hw* hw, u8 dev_addr, u16 reg, u8 phy_addr,
                                  u16 value);
u8 fenra_phy_address_of_port(struct fenra_hw* hw, u8 port);

// ---- LEDs ----

u32 fenra_led_pin_value(struct fenra_hw* hw, u32 pin);
u32 fenra_get_led_mode(struct fenra_hw* hw);
void fenra_led_set(struct fenra_hw* hw, u32 mode, bool blink);
fenra_status fenra_get_phy_led(struct fenra_hw* hw, u16* led_addr, u16* value);
fenra_status fenra_set_phy_led(struct fenra_hw* hw, bool on, u16 led_addr, u32 mode);
fenra_status fenra_read_phy_led_register(struct fenra_hw* hw, u16 led_addr, u32* value);
fenra_status fenra_write_phy_led_register(struct fenra_hw* hw, u16 led_addr, u32 value);
fenra_status fenra_blink_phy_link_led(struct fenra_hw* hw, u32 time, u32 interval);

// ---- Copper-PHY pair status, counters and durations ----

fenra_status fenra_get_phy_status_bits(struct fenra_hw* hw, fenra_phy_status_bits* bits);
fenra_status fenra_get_phy_counters(struct fenra_hw* hw, u32* tx_counter, u32* rx_counter,
                                    u8* register_statistic);
fenra_status fenra_get_phy_counter_stats(struct fenra_hw* hw, bool offsets_loaded, u64* tx_offset,
                                         u64* tx_stat, u64* rx_offset, u64* rx_stat);
fenra_status fenra_get_phy_durations(struct fenra_hw* hw, const fenra_phy_duration_record* record,
                                     u64* tx_duration, u64* rx_duration);
