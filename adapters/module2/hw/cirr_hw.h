// The Cirra family's hardware code: the hardware record `cirr_hw`, the
// registers and bits it uses, and the routines that reset and initialise
// the MAC, check the link, set loopback, the receive-address, multicast and
// VLAN tables, flow control, the bus information, the clause-45 MDIO access
// to the optics module, the LED, the statistics clear and the EEPROM.
// Every register access goes through the adapter handle in the record
// (NalReadMacRegister32Value / NalWriteMacRegister32).
#pragma once

#include "naladapter.h"
#include "naltypes.h"

// Registers.
inline constexpr u32 CIRR_CTRL = 0x0000;
inline constexpr u32 CIRR_CTRL1 = 0x0008;
inline constexpr u32 CIRR_STATUS = 0x0010;
inline constexpr u32 CIRR_EEC = 0x0018;
inline constexpr u32 CIRR_REG_20 = 0x0020;
inline constexpr u32 CIRR_ICR = 0x0080;
inline constexpr u32 CIRR_ICS = 0x0088;
inline constexpr u32 CIRR_IMS = 0x0090;
inline constexpr u32 CIRR_IMC = 0x0098;
inline constexpr u32 CIRR_RCTL = 0x0100;
inline constexpr u32 CIRR_FCRTH = 0x0108;  // threshold, bit 31 sends XON
inline constexpr u32 CIRR_FCRTL = 0x0110;
inline constexpr u32 CIRR_RDBAL = 0x0118;
inline constexpr u32 CIRR_RDBAH = 0x011C;
inline constexpr u32 CIRR_RDLEN = 0x0120;
inline constexpr u32 CIRR_RDH = 0x0128;
inline constexpr u32 CIRR_RDT = 0x0130;
inline constexpr u32 CIRR_RAR_LOW = 0x0180;  // + 8 n
inline constexpr u32 CIRR_RAR_HIGH = 0x0184;
inline constexpr u32 CIRR_RAR_ENTRIES = 3;
inline constexpr u32 CIRR_RAR_VALID = 0x80000000;
inline constexpr u32 CIRR_MTA = 0x0200;   // + 4 n
inline constexpr u32 CIRR_VFTA = 0x0400;  // + 4 n
inline constexpr u32 CIRR_TABLE_SIZE = 128;
inline constexpr u32 CIRR_TCTL = 0x0600;
inline constexpr u32 CIRR_TDBAL = 0x0608;
inline constexpr u32 CIRR_TDBAH = 0x060C;
inline constexpr u32 CIRR_TDLEN = 0x0610;
inline constexpr u32 CIRR_TDH = 0x0618;
inline constexpr u32 CIRR_TDT = 0x0620;
inline constexpr u32 CIRR_PAUSE_TIME = 0x0640;
inline constexpr u32 CIRR_XPCSS = 0x0720;
inline constexpr u32 CIRR_MDIO_COMMAND = 0x0758;
inline constexpr u32 CIRR_MDIO_DATA = 0x0760;
inline constexpr u32 CIRR_RFC = 0x2188;
inline constexpr u32 CIRR_LFC = 0x2190;
inline constexpr u32 CIRR_MAC_LOOPBACK_CONTROL = 0x4050;

// Bits.
inline constexpr u32 CIRR_CTRL_LINK_RESET = 0x8;
inline constexpr u32 CIRR_CTRL_UNIT_ENABLE = 0x10;
inline constexpr u32 CIRR_CTRL_MAC_LOOPBACK = 0x20;
inline constexpr u32 CIRR_CTRL_FC_OFF = 0x80;
inline constexpr u32 CIRR_CTRL_LED_OFF = 0x40000;
inline constexpr u32 CIRR_CTRL_RX_PAUSE = 0x08000000;
inline constexpr u32 CIRR_CTRL_TX_PAUSE = 0x10000000;
inline constexpr u32 CIRR_CTRL_GLOBAL_RESET = 0x07F40000;
inline constexpr u32 CIRR_CTRL1_EEPROM_RESET = 0x2000;
inline constexpr u32 CIRR_STATUS_LINK_UP = 0x2;
inline constexpr u32 CIRR_STATUS_PCI66 = 0x800;
inline constexpr u32 CIRR_STATUS_BUS64 = 0x1000;
inline constexpr u32 CIRR_STATUS_PCIX = 0x2000;
inline constexpr u32 CIRR_STATUS_PCIX_SPEED = 0xC000;
inline constexpr u32 CIRR_XPCSS_ALIGNED = 0x1000;
inline constexpr u32 CIRR_UNIT_ENABLE = 0x2;  // transmit and receive control
inline constexpr u32 CIRR_RCTL_STORE_BAD = 0x4;
inline constexpr u32 CIRR_MAC_LOOPBACK_BIT = 0x400;
inline constexpr u32 CIRR_MDIO_START = 0x40000000;
inline constexpr u32 CIRR_MDIO_WRITE = 0x04000000;
inline constexpr u32 CIRR_MDIO_READ = 0x08000000;
inline constexpr u32 CIRR_EEC_SK = 0x1;
inline constexpr u32 CIRR_EEC_CS = 0x2;
inline constexpr u32 CIRR_EEC_DI = 0x4;
inline constexpr u32 CIRR_EEC_DO = 0x8;

// Enumerations.
inline constexpr u32 CIRR_MAC_NONE = 0;
inline constexpr u32 CIRR_MAC_CIRRA = 1;
inline constexpr u32 CIRR_OPTICS_NONE = 0;
inline constexpr u32 CIRR_OPTICS_G6005 = 1;
inline constexpr u32 CIRR_OPTICS_G6104 = 2;
inline constexpr u32 CIRR_OPTICS_LUMARB = 3;
inline constexpr u32 CIRR_OPTICS_LUMARA = 4;
inline constexpr u32 CIRR_FC_NONE = 0;
inline constexpr u32 CIRR_FC_RX_PAUSE = 1;
inline constexpr u32 CIRR_FC_TX_PAUSE = 2;
inline constexpr u32 CIRR_FC_FULL = 3;
inline constexpr u32 CIRR_BUS_TYPE_PCI = 1;
inline constexpr u32 CIRR_BUS_TYPE_PCIX = 2;
inline constexpr u32 CIRR_LBM_NONE = 0;
inline constexpr u32 CIRR_LBM_MAC = 1;
inline constexpr u32 CIRR_LBM_INVALID = 0xFF;

// The EEPROM.
inline constexpr u32 CIRR_EEPROM_WORDS = 64;
inline constexpr u16 CIRR_EEPROM_SUM = 0xBABA;
inline constexpr u16 CIRR_EEPROM_CHECKSUM_WORD = 63;
inline constexpr u16 CIRR_EEPROM_SIGNATURE_WORD = 10;
inline constexpr u16 CIRR_EEPROM_DEVICE_ID_WORD = 13;
inline constexpr u16 CIRR_EEPROM_FLASH_SIZE_WORD = 15;
inline constexpr u16 CIRR_EEPROM_SIGNATURE_MASK = 0xC000;
inline constexpr u16 CIRR_EEPROM_SIGNATURE = 0x4000;

inline constexpr u32 CIRR_REGISTER_STATISTICS = 60;
inline constexpr u32 CIRR_STATISTICS = 42;

// A ring of 16-byte descriptors and its buffers.
struct cirr_tx_ring {
  u64 physical;            // the descriptor ring
  uintptr_t mapped;
  u32 count;               // descriptors
  u32 next_to_clean;
  u32 next_to_use;
  u32 free_count;          // free descriptors at the last transmit
  u64* buffer_physical;    // one per descriptor
  uintptr_t* buffer;       // one per descriptor
  u32 buffer_count;
};

struct cirr_rx_ring {
  u64 physical;
  uintptr_t mapped;
  u32 count;
  u32 next_to_check;
  u32 received_count;      // at the last resource count
  u64* buffer_physical;
  uintptr_t* buffer;
  u32 buffer_count;
};

struct cirr_hw {
  u8* hw_addr;                  // the mapped register set
  NAL_ADAPTER_HANDLE back;      // every register access goes through it
  u32 fc_threshold_110;         // flow-control thresholds (nothing sets them)
  u32 fc_threshold_108;
  u16 fc_pause_time;
  u8 fc_send_xon;
  u32 fc;                       // CIRR_FC_*
  u32 bus_speed;                // 1 to 5
  u32 bus_width;                // 1 or 2
  u32 bus_type;                 // CIRR_BUS_TYPE_*
  u32 phy_id;                   // nothing sets it
  u32 mdio_device_type;         // 1, 3 or 4; 0 until set
  u32 mac_type;                 // CIRR_MAC_*
  u32 optics_type;              // CIRR_OPTICS_*
  u32 mc_filter_type;           // 0 to 3
  u32 num_mc_addrs;
  u8 mac_addr[6];               // the current MAC address
  u8 link_up;
  u8 adapter_stopped;
  u16 device_id;                // from EEPROM word 13
  u16 eeprom[CIRR_EEPROM_WORDS];
  u32 last_lfc;
  u32 last_rfc;
  struct cirr_tx_ring tx;
  struct cirr_rx_ring rx;
  u64 register_statistics[CIRR_REGISTER_STATISTICS];
  u64 statistics[CIRR_STATISTICS];
};

// ---- Register access and messages ----

u32 cirr_read_reg(struct cirr_hw* hw, u32 reg);
void cirr_write_reg(struct cirr_hw* hw, u32 reg, u32 value);
// A message of the hardware code: "%s: " and the routine's name, category
// 0x40.
void cirr_debug(const char* routine, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Reset, initialisation, link, filters (cirr_hw.cpp) ----

BOOLEAN cirr_init_hw(struct cirr_hw* hw);
BOOLEAN cirr_adapter_stop(struct cirr_hw* hw);
u32 cirr_global_reset(struct cirr_hw* hw);
void cirr_reset_optics(struct cirr_hw* hw);
void cirr_check_for_link(struct cirr_hw* hw);
BOOLEAN cirr_link_reset(struct cirr_hw* hw);
BOOLEAN cirr_check_for_bad_link(struct cirr_hw* hw);
BOOLEAN cirr_set_loopback_mode(struct cirr_hw* hw, u32 mode);
BOOLEAN cirr_set_mac_loopback(struct cirr_hw* hw);
void cirr_rar_set(struct cirr_hw* hw, const u8 address[6], u32 index);
void cirr_init_rx_addrs(struct cirr_hw* hw);
BOOLEAN mac_addr_valid(const u8 address[6]);
void cirr_mc_addr_list_update(struct cirr_hw* hw, const u8* list, u32 count, u32 pad);
u32 cirr_hash_mc_addr(struct cirr_hw* hw, const u8 address[6]);
void cirr_mta_set(struct cirr_hw* hw, u32 hash);
void cirr_write_vfta(struct cirr_hw* hw, u32 index, u32 value);
void cirr_clear_vfta(struct cirr_hw* hw);
BOOLEAN cirr_setup_fc(struct cirr_hw* hw);
void cirr_get_bus_info(struct cirr_hw* hw);
u32 cirr_identify_phy(struct cirr_hw* hw);
u32 cirr_identify_xpak_vendor(struct cirr_hw* hw);
u16 cirr_read_phy_reg(struct cirr_hw* hw, u32 reg, u32 phy_address, u32 device_type);
void cirr_write_phy_reg(struct cirr_hw* hw, u32 reg, u32 phy_address, u32 device_type, u16 value);
void cirr_led_on(struct cirr_hw* hw);
void cirr_led_off(struct cirr_hw* hw);
void cirr_clear_hw_cntrs(struct cirr_hw* hw);

// The statistics registers the counter clear reads, in order (60).
extern const u32 cirr_statistics_registers[CIRR_REGISTER_STATISTICS];

// ---- EEPROM (cirr_eeprom.cpp) ----

u16 cirr_read_eeprom(struct cirr_hw* hw, u16 offset);
// FALSE when the part never signalled the end of its write cycle.
BOOLEAN cirr_write_eeprom(struct cirr_hw* hw, u16 offset, u16 value);
BOOLEAN cirr_get_eeprom_data(struct cirr_hw* hw);
BOOLEAN cirr_validate_eeprom_checksum(struct cirr_hw* hw);
BOOLEAN cirr_update_eeprom_checksum(struct cirr_hw* hw);
BOOLEAN cirr_eeprom_valid(struct cirr_hw* hw);
void cirr_get_ee_mac_addr(struct cirr_hw* hw, u8 mac[6]);
u16 cirr_get_eeprom_word(struct cirr_hw* hw, u32 offset);
u16 cirr_get_ee_device_id(struct cirr_hw* hw);
u16 cirr_get_ee_compat(struct cirr_hw* hw);       // word 3
u16 cirr_get_ee_init_ctrl_1(struct cirr_hw* hw);  // word 10
u16 cirr_get_ee_init_ctrl_2(struct cirr_hw* hw);  // word 11
u16 cirr_get_ee_subsystem_id(struct cirr_hw* hw);  // word 12
u16 cirr_get_ee_subvendor_id(struct cirr_hw* hw);  // word 14
u16 cirr_get_ee_init_ctrl_3(struct cirr_hw* hw);  // word 15
u16 cirr_get_ee_word_32(struct cirr_hw* hw);
u32 cirr_get_ee_pba(struct cirr_hw* hw);           // words 8 (low) and 9
u8 cirr_get_ee_word_34_low(struct cirr_hw* hw);
u8 cirr_get_ee_word_34_high(struct cirr_hw* hw);
