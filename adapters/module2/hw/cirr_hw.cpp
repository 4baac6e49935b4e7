// The Cirra family's hardware code: global reset and hardware
// initialisation, the adapter stop, the link and bad-link checks, loopback,
// the receive-address, multicast and VLAN tables, flow control, the bus
// information, clause-45 MDIO to the optics module and its identification,
// the LED and the statistics clear.
#include "cirr_hw.h"

#include <cstdarg>

#include "nalapi.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kEntry = NAL_DEBUG_FUNCTION_ENTRY;
// With the 8-bit poll counter of cirr_link_reset, 8 rounds make 1,800 polls; at 13 microseconds
// each, a link that stays down costs at least 23.4 ms.
constexpr u32 kLinkRounds = 8;
constexpr u32 kLinkPollUs = 13;
// One MDIO phase waits at most 10 x 10 = 100 microseconds, and a register access takes two phases.
constexpr u32 kMdioPolls = 10;
constexpr u32 kMdioPollUs = 10;
constexpr u32 kBadLinkMargin = 250;
// First of five consecutive registers that cirr_identify_xpak_vendor compares, one character in
// each.
constexpr u32 kVendorRegister = 0x803A;

#define CIRR_ENTER() NalDebugPrint(kEntry, "Entering %s\n", __func__)

// The link counts as good when the status register reports it up and the XPCSS register reports
// alignment. The second register is not read if the first test fails.
bool LinkGood(struct cirr_hw* hw) {
  return (cirr_read_reg(hw, CIRR_STATUS) & CIRR_STATUS_LINK_UP) &&
         (cirr_read_reg(hw, CIRR_XPCSS) & CIRR_XPCSS_ALIGNED);
}

void ZeroMta(struct cirr_hw* hw) {
  for (u32 i = 0; i < CIRR_TABLE_SIZE; ++i) cirr_write_reg(hw, CIRR_MTA + 4 * i, 0);
}

// An entry is two dwords, hence the step of 8. Zeroing the high one also clears its valid bit.
void ZeroRar(struct cirr_hw* hw, u32 index) {
  cirr_write_reg(hw, CIRR_RAR_LOW + 8 * index, 0);
  cirr_write_reg(hw, CIRR_RAR_HIGH + 8 * index, 0);
}

// One MDIO phase: start it and wait up to 10 polls for bit 30 to clear. A
// time-out is not reported (the caller reads the data register anyway).
void MdioCycle(struct cirr_hw* hw, u32 command) {
  cirr_write_reg(hw, CIRR_MDIO_COMMAND, command);
  for (u32 i = 0; i < kMdioPolls; ++i) {
    // The delay comes before the first read, so the device has time to act on the command.
    NalDelayMicroseconds(kMdioPollUs);
    if (!(cirr_read_reg(hw, CIRR_MDIO_COMMAND) & CIRR_MDIO_START)) break;
  }
}

// Register in the low 16 bits, device type from bit 16, address from bit 21. Register 0x803A of
// device type 1 at address 0 gives 0x1803A. Nothing is masked, so a register number above 0xFFFF
// would spill into the device type.
u32 MdioCommand(u32 reg, u32 phy_address, u32 device_type) {
  return device_type << 16 | reg | phy_address << 21;
}

}  // namespace

// The order matters, not just the set: the diagnostics tests expect entries 2, 22 and 25 of the
// record's register statistics to stand for 0x2008, 0x2068 and 0x2080. The offsets step by 4 in
// some runs and by 8 in others, so they cannot be computed from the index.
const u32 cirr_statistics_registers[CIRR_REGISTER_STATISTICS] = {
    0x2000, 0x2004, 0x2008, 0x200C, 0x2010, 0x2014, 0x2018, 0x201C, 0x2020, 0x2024,
    0x2028, 0x202C, 0x2030, 0x2034, 0x2038, 0x203C, 0x2040, 0x2044, 0x2048, 0x2050,
    0x2058, 0x2060, 0x2068, 0x2070, 0x2078, 0x2080, 0x2100, 0x2104, 0x2108, 0x210C,
    0x2110, 0x2114, 0x2118, 0x211C, 0x2120, 0x2124, 0x2128, 0x212C, 0x2130, 0x2134,
    0x2138, 0x213C, 0x2140, 0x2144, 0x2148, 0x2150, 0x2170, 0x2178, 0x2180, 0x2188,
    0x2190, 0x2198, 0x21A0, 0x21A8, 0x21B0, 0x21B8, 0x21C0, 0x21C8, 0x21D0, 0x21D8};

// Register access goes through the adapter handle in hw->back, which must be set before any
// function that touches the hardware is called.
u32 cirr_read_reg(struct cirr_hw* hw, u32 reg) {
  return nalreg::Read(hw->back, reg);
}

void cirr_write_reg(struct cirr_hw* hw, u32 reg, u32 value) {
  nalreg::Write(hw->back, reg, value);
}

void cirr_debug(const char* routine, const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  NalPrintStringFormattedVaList(text, sizeof(text), format, arguments);
  va_end(arguments);
  // The finished text is passed as an argument, not as the format, so a percent sign in it is not
  // interpreted again.
  NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: %s", routine, text);
}

// ---- Reset and initialisation ----

u32 cirr_global_reset(struct cirr_hw* hw) {
  // A plain write, not a read-modify-write: the other control bits are replaced as well, so
  // settings such as loopback and flow control must be made again after a reset.
  cirr_write_reg(hw, CIRR_CTRL, CIRR_CTRL_GLOBAL_RESET);
  NalDelayMilliseconds(1);
  const u32 ctrl = cirr_read_reg(hw, CIRR_CTRL);
  // Uses the optics type from an earlier identification. During cirr_init_hw that is the record's
  // old value, as cirr_identify_phy runs after this reset.
  if (hw->optics_type == CIRR_OPTICS_LUMARA) cirr_reset_optics(hw);
  return ctrl;
}

void cirr_reset_optics(struct cirr_hw* hw) {
  // Bit 15 of register 0 is the clause-45 reset bit, here of device type 1. The read that follows
  // discards its value, and nothing waits for the bit to clear.
  cirr_write_phy_reg(hw, 0, 0, 1, 0x8000);
  cirr_read_phy_reg(hw, 0, 0, 1);
}

// The steps depend on each other: the EEPROM image supplies the device ID, the device ID picks the
// optics, and the image may supply the MAC address. FALSE means a bad image or no usable MAC
// address; a link that is down does not fail the call.
BOOLEAN cirr_init_hw(struct cirr_hw* hw) {
  CIRR_ENTER();
  cirr_debug(__func__, "Issuing a global reset to MAC\n");
  cirr_global_reset(hw);
  cirr_debug(__func__, "Issuing an EE reset to MAC\n");
  cirr_write_reg(hw, CIRR_CTRL1, CIRR_CTRL1_EEPROM_RESET);
  NalDelayMilliseconds(10);
  // A failure here or at the MAC check returns before adapter_stopped is cleared, so an adapter
  // that was stopped stays marked as stopped.
  if (!cirr_get_eeprom_data(hw)) return FALSE;
  hw->device_id = cirr_get_ee_device_id(hw);
  hw->optics_type = cirr_identify_phy(hw);
  cirr_init_rx_addrs(hw);
  if (!mac_addr_valid(hw->mac_addr)) {
    cirr_debug(__func__, "MAC address invalid after cirr_init_rx_addrs\n");
    return FALSE;
  }
  // Must come before cirr_clear_hw_cntrs, which returns without reading a counter while the
  // adapter is marked as stopped.
  hw->adapter_stopped = 0;
  cirr_get_bus_info(hw);
  cirr_debug(__func__, "Zeroing the MTA\n");
  ZeroMta(hw);
  cirr_clear_vfta(hw);
  cirr_clear_hw_cntrs(hw);
  const BOOLEAN result = cirr_setup_fc(hw);
  // The outcome goes to hw->link_up. With no link this call can add more than 23 ms to the
  // initialisation.
  cirr_check_for_link(hw);
  return result;
}

// Quiets the adapter before resetting it: interrupts masked, both units off, then 10 ms for work
// in progress to end. A second call does nothing until cirr_init_hw clears the flag. Both paths
// return FALSE, so callers should look at hw->adapter_stopped instead.
BOOLEAN cirr_adapter_stop(struct cirr_hw* hw) {
  CIRR_ENTER();
  if (hw->adapter_stopped) {
    cirr_debug(__func__, "Exiting because the adapter is already stopped!!!\n");
    return FALSE;
  }
  hw->adapter_stopped = 1;
  cirr_debug(__func__, "Masking off all interrupts\n");
  cirr_write_reg(hw, CIRR_IMC, 0xFFFFFFFF);
  nalreg::ClearBits(hw->back, CIRR_RCTL, CIRR_UNIT_ENABLE);
  nalreg::ClearBits(hw->back, CIRR_TCTL, CIRR_UNIT_ENABLE);
  NalDelayMilliseconds(10);
  cirr_debug(__func__, "Issuing a global reset to MAC\n");
  cirr_global_reset(hw);
  cirr_debug(__func__, "Masking off all interrupts\n");
  // Repeated because the global reset lies between, and the mask set before it cannot be relied on
  // afterwards.
  cirr_write_reg(hw, CIRR_IMC, 0xFFFFFFFF);
  // The value is dropped; the cause register is read for the effect of the read on the device.
  cirr_read_reg(hw, CIRR_ICR);
  return FALSE;
}

// ---- Link ----

BOOLEAN cirr_link_reset(struct cirr_hw* hw) {
  // The poll count is one 8-bit counter set once: 8 polls in the first
  // round, 256 in each later one (it wraps from 0), 1,800 in all.
  u8 polls = 8;
  for (u32 round = 0; round < kLinkRounds; ++round) {
    // The reset bit is set again at the start of each round, and the polls then watch for the link
    // to return.
    nalreg::SetBits(hw->back, CIRR_CTRL, CIRR_CTRL_LINK_RESET);
    do {
      NalDelayMicroseconds(kLinkPollUs);
      if (LinkGood(hw)) return TRUE;
      --polls;
    } while (polls != 0);
  }
  return FALSE;
}

// A good link costs two register reads. Otherwise the link is reset, which blocks until it returns
// or the polls run out, and hw->link_up takes the result.
void cirr_check_for_link(struct cirr_hw* hw) {
  CIRR_ENTER();
  const u32 xpcss = cirr_read_reg(hw, CIRR_XPCSS);
  const u32 status = cirr_read_reg(hw, CIRR_STATUS);
  if ((xpcss & CIRR_XPCSS_ALIGNED) && (status & CIRR_STATUS_LINK_UP)) {
    hw->link_up = 1;
    return;
  }
  // A link reported up without alignment is logged and then handled like a link that is down.
  if (status & CIRR_STATUS_LINK_UP) {
    cirr_debug(__func__, "XPCSS Not Aligned while Status:LU is set.\n");
  }
  hw->link_up = cirr_link_reset(hw) ? 1 : 0;
}

// Compares the growth of two counters since the previous call, so the result depends on how often
// it is called. Other optics return FALSE without reading the counters.
BOOLEAN cirr_check_for_bad_link(struct cirr_hw* hw) {
  if (hw->optics_type != CIRR_OPTICS_LUMARA) return FALSE;
  const u32 lfc = cirr_read_reg(hw, CIRR_LFC);
  const u32 rfc = cirr_read_reg(hw, CIRR_RFC);
  BOOLEAN bad = FALSE;
  // The test is strict: with a last value of 100, a count of 350 passes and 351 is bad. One
  // counter over the margin is enough.
  if (lfc > hw->last_lfc + kBadLinkMargin || rfc > hw->last_rfc + kBadLinkMargin) {
    cirr_debug(__func__, "BAD LINK! too many LFC/RFC since last check\n");
    bad = TRUE;
  }
  // The new counts become the baseline even after a bad result, so the same burst is not reported
  // twice.
  hw->last_lfc = lfc;
  hw->last_rfc = rfc;
  return bad;
}

// FALSE means the mode was refused, and in that case no register has been written.
BOOLEAN cirr_set_loopback_mode(struct cirr_hw* hw, u32 mode) {
  CIRR_ENTER();
  switch (mode) {
    case CIRR_LBM_NONE:
      cirr_debug(__func__, "Removing loopback mode.\n");
      nalreg::ClearBits(hw->back, CIRR_CTRL, CIRR_CTRL_MAC_LOOPBACK);
      return TRUE;
    case CIRR_LBM_MAC:
      cirr_debug(__func__, "Setting mac loopback mode.\n");
      return cirr_set_mac_loopback(hw);
    case CIRR_LBM_INVALID:
      cirr_debug(__func__, "Loopback mode \"cirr_lbm_invalid\" specified - not setting loopback.");
      return FALSE;
    default:
      cirr_debug(__func__, "Invalid loopback mode 0x%x specified.\n", mode);
      return FALSE;
  }
}

BOOLEAN cirr_set_mac_loopback(struct cirr_hw* hw) {
  CIRR_ENTER();
  nalreg::SetBits(hw->back, CIRR_MAC_LOOPBACK_CONTROL, CIRR_MAC_LOOPBACK_BIT);
  nalreg::SetBits(hw->back, CIRR_CTRL, CIRR_CTRL_MAC_LOOPBACK);
  // TRUE says that the writes were made, not that the device took the bits. A caller that depends
  // on loopback has to read the control register back.
  return TRUE;
}

// ---- Receive addresses, multicast and VLAN tables ----

BOOLEAN mac_addr_valid(const u8 address[6]) {
  CIRR_ENTER();
  // The lowest bit of the first byte marks a group address, so this also rejects the broadcast
  // address.
  if (address[0] & 1) {
    cirr_debug(__func__, "MAC address is multicast\n");
    return FALSE;
  }
  for (u32 i = 0; i < 6; ++i) {
    if (address[i] != 0) return TRUE;
  }
  cirr_debug(__func__, "MAC address is all zeros\n");
  return FALSE;
}

// The first address byte goes into the lowest byte of the low dword: 02 7E 57 00 16 01 gives low
// 0x00577E02 and high 0x0116 plus the valid bit. The high dword is written last, so an entry that
// was clear becomes valid once its low half is in place.
void cirr_rar_set(struct cirr_hw* hw, const u8 address[6], u32 index) {
  CIRR_ENTER();
  const u32 low = u32{address[0]} | u32{address[1]} << 8 | u32{address[2]} << 16 |
                  u32{address[3]} << 24;
  const u32 high = u32{address[4]} | u32{address[5]} << 8 | CIRR_RAR_VALID;
  cirr_write_reg(hw, CIRR_RAR_LOW + 8 * index, low);
  cirr_write_reg(hw, CIRR_RAR_HIGH + 8 * index, high);
}

// A valid address already in the record wins over the EEPROM and is written to entry 0. Otherwise
// the record takes the EEPROM's address and entry 0 is not written. With an invalid image the
// record keeps what it had, which is why cirr_init_hw checks the address again.
void cirr_init_rx_addrs(struct cirr_hw* hw) {
  CIRR_ENTER();
  const u8* m = hw->mac_addr;
  if (mac_addr_valid(hw->mac_addr)) {
    cirr_debug(__func__, "Overriding MAC Address in RAR[0]\n");
    cirr_debug(__func__, " New MAC Addr =%.2X %.2X %.2X ", m[0], m[1], m[2]);
    cirr_debug(__func__, "%.2X %.2X %.2X\n", m[3], m[4], m[5]);
    cirr_rar_set(hw, hw->mac_addr, 0);
  } else {
    cirr_get_ee_mac_addr(hw, hw->mac_addr);
    cirr_debug(__func__, " Keeping Permanent MAC Addr =%.2X %.2X %.2X ", m[0], m[1], m[2]);
    cirr_debug(__func__, "%.2X %.2X %.2X\n", m[3], m[4], m[5]);
  }
  cirr_debug(__func__, "Clearing RAR[1-15]\n");
  // Entry 0 holds the adapter's own address and is left out. The EEPROM fuzz target traps on
  // writes past entry 2, so CIRR_RAR_ENTRIES must not grow beyond the entries that exist.
  for (u32 i = 1; i < CIRR_RAR_ENTRIES; ++i) ZeroRar(hw, i);
}

// Replaces the whole multicast filter. The first addresses get exact entries from 1 upward, and
// those that no longer fit go into the hash table, where different addresses can share a bit. A
// count of 0 just clears both.
void cirr_mc_addr_list_update(struct cirr_hw* hw, const u8* list, u32 count, u32 pad) {
  CIRR_ENTER();
  hw->num_mc_addrs = count;
  cirr_debug(__func__, " Clearing RAR[1-15]\n");
  for (u32 i = 1; i < CIRR_RAR_ENTRIES; ++i) ZeroRar(hw, i);
  cirr_debug(__func__, " Clearing MTA\n");
  ZeroMta(hw);
  u32 rar = 1;
  for (u32 i = 0; i < count; ++i) {
    // The pad is the number of bytes between addresses: with a pad of 2, address 3 starts at byte
    // 24.
    const u8* a = list + i * (6 + pad);
    cirr_debug(__func__, " Adding the multicast addresses:\n");
    cirr_debug(__func__, " MC Addr #%d =%.2X %.2X %.2X %.2X %.2X %.2X\n", i, a[0], a[1], a[2],
               a[3], a[4], a[5]);
    if (rar < CIRR_RAR_ENTRIES) {
      cirr_rar_set(hw, a, rar);
      cirr_debug(__func__, "Added a multicast address to RAR[%d]\n", rar);
      ++rar;
    } else {
      const u32 hash = cirr_hash_mc_addr(hw, a);
      cirr_debug(__func__, " Hash value = 0x%03X\n", hash);
      cirr_mta_set(hw, hash);
    }
  }
  cirr_debug(__func__, "MC Update Complete\n");
}

// Takes 12 bits from the last two address bytes, the filter type choosing which. For bytes 0x16
// and 0x01, types 0 to 3 give 0x011, 0x022, 0x045 and 0x116. The type must match the device's own
// filter setting, or the wrong table bits are set.
u32 cirr_hash_mc_addr(struct cirr_hw* hw, const u8 address[6]) {
  CIRR_ENTER();
  const u32 b4 = address[4];
  const u32 b5 = address[5];
  switch (hw->mc_filter_type) {
    case 0:
      return (b4 >> 4 | b5 << 4) & 0xFFF;
    case 1:
      return (b4 >> 3 | b5 << 5) & 0xFFF;
    case 2:
      return (b4 >> 2 | b5 << 6) & 0xFFF;
    case 3:
      return (b4 | b5 << 8) & 0xFFF;
    default:
      cirr_debug(__func__, "MC filter type param set incorrectly\n");
      // An unknown type hashes every address to 0, so they share the first bit of the table.
      return 0;
  }
}

void cirr_mta_set(struct cirr_hw* hw, u32 hash) {
  CIRR_ENTER();
  // Bits 5 to 11 of the hash pick one of 128 registers and bits 0 to 4 the bit in it: 0x116 is
  // register 8, bit 22. The old value is kept by the OR, since other addresses may use the same
  // register.
  const u32 reg = CIRR_MTA + 4 * ((hash >> 5) & 0x7F);
  cirr_write_reg(hw, reg, cirr_read_reg(hw, reg) | 1u << (hash & 31));
}

void cirr_write_vfta(struct cirr_hw* hw, u32 index, u32 value) {
  CIRR_ENTER();
  // The index wraps at 128 instead of writing past the table: 128 lands on entry 0.
  cirr_write_reg(hw, CIRR_VFTA + 4 * (index & 0x7F), value);
}

void cirr_clear_vfta(struct cirr_hw* hw) {
  CIRR_ENTER();
  for (u32 i = 0; i < CIRR_TABLE_SIZE; ++i) cirr_write_reg(hw, CIRR_VFTA + 4 * i, 0);
}

// ---- Flow control, bus ----

BOOLEAN cirr_setup_fc(struct cirr_hw* hw) {
  CIRR_ENTER();
  // Both pause bits start cleared, so a mode that sets one does not inherit the other from an
  // earlier set-up. The remaining control bits are kept.
  u32 ctrl = cirr_read_reg(hw, CIRR_CTRL) & ~(CIRR_CTRL_RX_PAUSE | CIRR_CTRL_TX_PAUSE);
  u16 pause = 0;
  bool pause_taken = false;
  switch (hw->fc) {
    case CIRR_FC_NONE:
      ctrl |= CIRR_CTRL_FC_OFF;
      break;
    case CIRR_FC_RX_PAUSE:
      ctrl |= CIRR_CTRL_RX_PAUSE;
      break;
    case CIRR_FC_TX_PAUSE:
      ctrl |= CIRR_CTRL_TX_PAUSE;
      pause = hw->fc_pause_time;
      pause_taken = true;
      break;
    case CIRR_FC_FULL:
      ctrl |= CIRR_CTRL_RX_PAUSE | CIRR_CTRL_TX_PAUSE;
      pause = hw->fc_pause_time;
      pause_taken = true;
      break;
    default:
      // An unknown mode is just logged: the control register is still written, with both pause
      // bits off, and the function returns TRUE.
      cirr_debug(__func__, "Flow control param set incorrectly\n");
      break;
  }
  cirr_write_reg(hw, CIRR_CTRL, ctrl);
  // A pause time of 0 leaves the register at its present value.
  if (pause_taken && pause != 0) cirr_write_reg(hw, CIRR_PAUSE_TIME, pause);
  // The thresholds matter when this side sends pause frames. This tests a bit, not the whole mode,
  // so a combined mode that contains the bit gets them too.
  if (hw->fc & CIRR_FC_TX_PAUSE) {
    // Bit 31 carries the fc_send_xon choice next to the threshold.
    cirr_write_reg(hw, CIRR_FCRTH, hw->fc_threshold_108 | (hw->fc_send_xon ? 0x80000000u : 0));
    cirr_write_reg(hw, CIRR_FCRTL, hw->fc_threshold_110);
  } else {
    cirr_write_reg(hw, CIRR_FCRTH, 0);
    cirr_write_reg(hw, CIRR_FCRTL, 0);
  }
  return TRUE;
}

void cirr_get_bus_info(struct cirr_hw* hw) {
  CIRR_ENTER();
  const u32 status = cirr_read_reg(hw, CIRR_STATUS);
  if (status & CIRR_STATUS_PCIX) {
    hw->bus_type = CIRR_BUS_TYPE_PCIX;
    // The speed codes overlap: 2 can be PCI with the 66 bit set or the lowest PCI-X speed, so
    // bus_speed means something only together with bus_type. A PCI-X field of 1 gives 3.
    hw->bus_speed = 2 + ((status & CIRR_STATUS_PCIX_SPEED) >> 14);
  } else {
    hw->bus_type = CIRR_BUS_TYPE_PCI;
    hw->bus_speed = (status & CIRR_STATUS_PCI66) ? 2 : 1;
  }
  // A code, not a bit count: 2 stands for the 64-bit bus, 1 for the narrower one.
  hw->bus_width = (status & CIRR_STATUS_BUS64) ? 2 : 1;
}

// ---- MDIO and the optics ----

u16 cirr_read_phy_reg(struct cirr_hw* hw, u32 reg, u32 phy_address, u32 device_type) {
  CIRR_ENTER();
  const u32 command = MdioCommand(reg, phy_address, device_type);
  // Clause 45 needs two phases: the first, with no operation bit, sends the register address, and
  // the second does the read.
  MdioCycle(hw, command | CIRR_MDIO_START);
  MdioCycle(hw, command | CIRR_MDIO_START | CIRR_MDIO_READ);
  // Read data sits in the upper half of the data register, while cirr_write_phy_reg puts its value
  // in the lower half.
  return static_cast<u16>(cirr_read_reg(hw, CIRR_MDIO_DATA) >> 16);
}

void cirr_write_phy_reg(struct cirr_hw* hw, u32 reg, u32 phy_address, u32 device_type,
                        u16 value) {
  CIRR_ENTER();
  const u32 command = MdioCommand(reg, phy_address, device_type);
  // The data has to be in place before the second phase starts, as that phase sends it.
  cirr_write_reg(hw, CIRR_MDIO_DATA, value);
  MdioCycle(hw, command | CIRR_MDIO_START);
  MdioCycle(hw, command | CIRR_MDIO_START | CIRR_MDIO_WRITE);
}

// Returns 0 for a match and 1 at the first register that differs.
u32 cirr_identify_xpak_vendor(struct cirr_hw* hw) {
  CIRR_ENTER();
  for (u32 i = 0; i < 5; ++i) {
    const u16 value = cirr_read_phy_reg(hw, kVendorRegister + i, 0, 1);
    // The cast keeps a character above 0x7F from being sign-extended. The whole 16-bit value is
    // compared, so a register with a nonzero upper byte does not match.
    if (value != static_cast<u8>(nalids::cirra::kOpticsVendor[i])) return 1;
  }
  return 0;
}

// Relies on hw->device_id, which cirr_init_hw takes from the EEPROM. MDIO is used for one device
// ID alone, where two optics share the ID and the vendor registers decide.
u32 cirr_identify_phy(struct cirr_hw* hw) {
  CIRR_ENTER();
  const u16 id = hw->device_id;
  if (id == nalids::cirra::kDeviceIds[0]) {
    cirr_debug(__func__, "Identified LumarA optics\n");
    return CIRR_OPTICS_LUMARA;
  }
  if (id == nalids::cirra::kDeviceIds[2]) {
    // Nonzero means the vendor characters did not match.
    if (cirr_identify_xpak_vendor(hw) != 0) {
      cirr_debug(__func__, "Identified G6005 optics\n");
      return CIRR_OPTICS_G6005;
    }
    cirr_debug(__func__, "Identified LumarB optics\n");
    return CIRR_OPTICS_LUMARB;
  }
  if (id == nalids::cirra::kDeviceIds[3]) {
    cirr_debug(__func__, "Identified G6104 optics\n");
    return CIRR_OPTICS_G6104;
  }
  cirr_debug(__func__, "Unknown physical layer module\n");
  return CIRR_OPTICS_NONE;
}

// ---- LED, counters ----

void cirr_led_on(struct cirr_hw* hw) {
  CIRR_ENTER();
  // The control bit turns the LED off, so switching it on means clearing the bit.
  nalreg::ClearBits(hw->back, CIRR_CTRL, CIRR_CTRL_LED_OFF);
}

void cirr_led_off(struct cirr_hw* hw) {
  CIRR_ENTER();
  nalreg::SetBits(hw->back, CIRR_CTRL, CIRR_CTRL_LED_OFF);
}

// Clears the counters by reading each listed register and dropping the value, so counts not yet
// collected are lost. A stopped adapter is left alone.
void cirr_clear_hw_cntrs(struct cirr_hw* hw) {
  CIRR_ENTER();
  if (hw->adapter_stopped) {
    cirr_debug(__func__, "Exiting because the adapter is stopped!!!\n");
    return;
  }
  for (u32 reg : cirr_statistics_registers) cirr_read_reg(hw, reg);
}
