// The Fenra model's PHY and link part: what its firmware answers to the
// PHY and link commands, the per-port MDIO registers with the external PHY
// behind them, the LED pins and the copper-PHY status and counter
// registers. Tests reach its state through PhyOf.
//
// Commands (descriptor offsets):
//   0x0600 PHY abilities (536-byte buffer): 0 u32 PHY type bits, 4 link
//          speeds, 5 abilities, 6 u16 EEE capability, 8 u32 EEE value,
//          12 low-power byte, 13 extended type bits, 14 FEC and module
//          byte, 20-22 module type. Byte 16 bit 1 asks for the initial
//          abilities, else the current configuration is reported; the
//          abilities byte's auto-negotiation bit 0x10 is the PHY's in both
//          (what the PHY can do, whatever the configuration asked for).
//   0x0601 PHY configuration: bytes 16-31 kept as the current
//          configuration (reported by 0x0600), the FEC byte as sent.
//   0x0603 MAC configuration: 16 u16 max frame, 18 bit 2 CRC, bits 3-6
//          pacing, bit 7 drop mode; kept and reflected in link info; the
//          max frame also goes into 0x1E2140 bits 16-31.
//   0x0605 link restart: byte 16 bit 2 enables the link (kept), else down.
//   0x0607 link information: in 16 bit 0 switches link status events on;
//          out 16 bit 0 LSE, 18 PHY type, 19 link speed (0 when down), 20
//          link info (bit 0 up, 0x40 media available), 21 pause bits 0x20
//          (tx) and 0x40 (rx) of the configuration while up, 22 0, 23
//          loopback mode, 24 u16 max frame, 26 FEC bits 0-1, CRC bit 2,
//          pacing bits 3-6, 27 u32 PHY type bits, 31 extended type bits.
//          The link is up when a loopback is set (0x0618), or the link is
//          enabled and a partner is present; the function's network
//          port shows this link (speed codes 0x01 2.5G, 0x02 100M, 0x04
//          1G, 0x08 10G, 0x10 40G, 0x20 20G, 0x40 25G, 0x80 5G; the
//          code is the highest bit of the configured speeds). With LSE
//          on, a link change
//          posts a 0x0607 event with these fields on the PF queue.
//   0x0613 event mask: 24 u16 kept.
//   0x0614 advertisement: a nonzero value (16 u32, 20 u16) is kept; the
//          kept value is answered in the same fields.
//   0x0616 the partner's advertisement (0 without a partner).
//   0x0618 loopback: 16 mode, 17 level, 18 type kept; link information
//          byte 23 reads mode bits 0-5 | level << 6. On FenraB devices with
//          an external PHY, mode 8 sets (0x10 clears) the PHY's external
//          loopback bit (clause-22: page 6 register 18 bit 3, kept as
//          device 6; clause-45: 1.0xE400 bit 15), the kept mode unchanged.
//   0x0622 PHY debug: 16 kept; flags 0x10 take link management from the
//          firmware on the sender's port, 0x30 on every port, 0 gives it
//          back (on every port when the sender took every port).
//   0x0626 PHY command (17 u16 id, 20 u32 code) on the copper-PHY pair:
//          id 16 code 0x801B answers status 4 (20), the transmit and
//          receive counters (24, 28); code 0x1801B the two durations;
//          code 0x801A status 4 and the durations cleared. Anything else:
//          status 0. Fault phy.command_status s: every one answers status
//          s instead.
//   0x0628/0x0629 PHY register write/read: 16 PHY select (1 external),
//          17 device, 18 flags, 20 register, 24 value, reaching the external
//          PHY of the sending function's port (its address in 0x881C0), or
//          of MDIO port (18 bits 2-3) when 18 bit 1 is set.
//
// Registers of each function (p the MDIO port, 0-3):
//   0x8818C + 4p MDIO command: a write with bit 30 runs the cycle; bit 30
//          clears 3 us later (fault phy.mdio_stuck_busy: never;
//          phy.mdio_stuck_cycle n: never for the n-th cycle from now)
//   0x8819C + 4p MDIO data: bits 0-15 written (a write cycle sends what
//          they hold when the cycle starts), bits 16-31 the value read
//   0x881C0 + 4p PHY addresses: port n's in bits (n + 1) x 5, reset 8 + n
//   0x88100 + 4 x pin, pins 0-29: GPIO control (bits 0-1 port, bit 3
//          excluded, bits 7-9 function, bits 12-16 LED mode); pins 0-21
//          reset 0, pins 22-29 port (pin - 22) / 2, even pins LED mode 10,
//          odd pins mode 3
//   0x1E4320 bits 30-31, 0x1E43A0 receive and 0x1E43C0 transmit counter.
//
// External PHY (one per PHY address, shared by the functions): on the
// clause-22 device a clause-22 register file (reset 0 0x1140, 1 0x796D,
// 2 0x0141, 3 0x0CC2), on the clause-45 devices a clause-45 one (device 1
// registers 2 and 3 the id, device 3 register 1 = 0x0204, device 30
// registers 0xC430 0, 0xC431 0x0030 (the link LED), 0xC432 0). A cycle of
// the other clause, or any cycle on a device of neither set, reads 0xFFFF.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/models/fenra.h"

namespace sim::fenra {

inline constexpr uint32_t kMdioCommand = 0x8818C, kMdioData = 0x8819C, kMdioPhyAddress = 0x881C0;
inline constexpr uint32_t kGpioControl = 0x88100;
inline constexpr uint32_t kPhyStatusReg = 0x1E4320, kPhyRxCounterReg = 0x1E43A0,
                          kPhyTxCounterReg = 0x1E43C0;
inline constexpr uint8_t kFirstLedPin = 22, kLastLedPin = 29, kGpioPins = 30;
inline constexpr uint8_t kDefaultPhyAddressBase = 8;

// The PHY's abilities or configuration as 0x0600 reports them.
struct PhyAbilities {
  uint32_t phy_type_bits = 0;
  uint8_t link_speeds = 0;
  uint8_t abilities = 0;
  uint16_t eee_capability = 0;
  uint32_t eee_value = 0;
  uint8_t low_power = 0;
  uint8_t phy_type_ext = 0;
  uint8_t fec = 0;
};

// What the firmware keeps of one function's PHY and link commands.
struct PhyRecord {
  PhyAbilities initial;
  PhyAbilities config;
  std::array<uint8_t, 3> module_type{};
  uint8_t phy_type = 0;  // the link information's PHY type code
  bool link_enabled = true;
  bool partner = true;
  bool lse = false;
  uint16_t max_frame = 9728;
  bool crc = true;
  uint8_t pacing = 0;
  bool drop_mode = false;
  uint8_t loopback_mode = 0, loopback_level = 0, loopback_type = 0;
  uint16_t event_mask = 0;
  uint8_t phy_debug = 0;        // flags of the last 0x0622 this function sent
  bool link_managed = true;     // the firmware manages this port's link (0x0622)
  bool external_loopback = false;  // FenraB: 0x0618 mode 8 (on) / 0x10 (off)
  uint64_t advertisement = 0;
  uint32_t tx_counter = 0x1111, rx_counter = 0x2222;
  uint32_t tx_duration = 0x33, rx_duration = 0x44;
  uint32_t status_reg = 0x80000000u;  // 0x1E4320
  unsigned config_writes = 0;         // 0x0601 commands taken
};

// One write that reached the external PHY (by MDIO or the firmware).
struct PhyWrite {
  uint8_t phy_addr = 0, dev = 0;
  uint16_t reg = 0, value = 0;
  bool operator==(const PhyWrite&) const = default;
};

class PhyControl {
 public:
  virtual ~PhyControl() = default;
  virtual PhyRecord Record(unsigned fn) = 0;
  // Edits function fn's record; a link change posts its event as the
  // firmware would.
  virtual void Edit(unsigned fn, const std::function<void(PhyRecord&)>& edit) = 0;
  // The external PHY's registers, raw (dev ignored on the clause-22 PHY).
  virtual uint16_t PhyRegister(uint8_t phy_addr, uint8_t dev, uint16_t reg) = 0;
  virtual void SetPhyRegister(uint8_t phy_addr, uint8_t dev, uint16_t reg, uint16_t value) = 0;
  // The next reads of a register (the firmware's PHY register command, MDIO)
  // answer these readings in turn, then its own value again: a PHY whose
  // readings change between reads.
  virtual void ScriptReadings(uint8_t phy_addr, uint8_t dev, uint16_t reg,
                              std::vector<uint16_t> readings) = 0;
  // Function fn's link as link information reports it (up, the speed of
  // its code, full duplex); its network port shows this.
  virtual LinkStatus Link(unsigned fn) = 0;
  // The writes that reached the external PHY since the last call, in order.
  virtual std::vector<PhyWrite> TakeWrites() = 0;
};

PhyControl& PhyOf(FenraDevice& device);

}  // namespace sim::fenra
