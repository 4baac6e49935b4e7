// The external PHYs behind a Dovra MAC's MDIO interface: clause-45 register
// files per MMD (device) at one address each.
//
// Every PHY has:
//   1:2, 1:3      the identifier (read-only)
//   1:4           speed ability (bit 0 10G, bit 4 1G, bit 5 100M)
//   1:0xB         extended ability (bit 2 10GBASE-T, bit 5 1000BASE-T,
//                 bit 7 100BASE-TX)
//   4:0           PHY XS control: bit 15 resets the PHY (every register back
//                 to its power-on value) and reads 1 for reset_ns
//                 (SetResetStuck: for good)
//   7:0           autonegotiation control: bit 9 restarts autonegotiation
//                 (reads 0)
//   7:0x10        advertisement: bit 8 100M, bit 10 pause, bit 11 asymmetric
//                 pause; 7:0x20 bit 12 10G; 7:0xC400 bit 15 1G, bit 10 2.5G,
//                 bit 11 5G (the TN PHY advertises 1G in 7:0x17 bit 14)
//   7:0x13        the partner's pause bits (10, 11) once negotiated
//   7:1           autonegotiation status: bit 5 complete, bit 2 link
//                 (latched low: a link that went down reads down once)
//   0x1E:0        vendor control, bit 11 low power (no link while set)
//   0x1E:0x20     firmware version (the TN PHY's at 0x1E:0xB)
// Every other register reads back what was written (the registers an
// initialisation script writes are kept for the test).
// The TN PHY also has 0x1E:1, vendor status (bit 3 link, bit 4 at 1 Gb/s),
// and 1:0x9005, alarms (bit 3 over temperature, SetOverTemperature).
// The NL PHY also has the module access: a write of 1:0xC30A (device
// address << 8 | byte, with bit 8 the read bit) reads that byte of the
// module in the cage behind it: 1:0xC30C bits 1:0 read 3 (in progress) for
// module_read_ns, then 1 with the byte in bits 15:8 of 1:0xC30B, or 2 when
// no module answers (a command without the read bit reads nothing: status
// and data stay); its link is 1:0xC79F bit 0 set and 1:0xC00C bit 0 clear
// (the module seated, its laser on, the fiber partner there;
// SetNlFaultStuck keeps 0xC00C bit 0 set whatever the link).
//
// The external 10GBASE-T PHY (kExtT) also has: 1:0xCC02 bits 1:0 set once a
// reset is done (clear from power-on until the first reset); 0x1E:0xC479
// bit 15 set by every reset (the PHY's hold, cleared by a write); 7:0xC800 the resolved speed in bits 2:0 (7 10 Gb/s, 5
// 1 Gb/s, 2 2.5 Gb/s, 1 5 Gb/s, 3 100 Mb/s, 0 no link); 7:0xE820 bit 15 the
// partner can do 1000BASE-T; 7:0xCC01 bit 0 a link-state change (read to
// clear) and 7:0xFC00 bit 9 while one is pending; 0x1E:0xCC00 global alarm
// 1 (bit 14 high temperature, bit 4 device fault; read to clear) with the
// fault message 0x1E:0xC850; 0x1E:0xFC00 bit 0 while any of them is
// pending, 0x1E:0xFC01 bit 12 for a global alarm and bit 2 for a link
// change. A PHY in low power (0x1E:0 bit 11) loses its link.
// The clause-22 PHY (kClause22) answers clause-22 frames: registers 2 and 3
// the identifier, 1 the status (bit 2 link, bit 5 autonegotiation
// complete), 0 the control (bit 15 reset, bit 11 power down: no link, bit 9
// restart); the others stored. Register 22 selects the page of the others:
// on pages other than 0 they are storage (page 6 register 18 bit 3 is the
// external loopback, dovra_loopback.cpp). It links at 1 Gb/s against a
// 1000BASE-T partner.
// The copper link: autonegotiation starts at a restart, a reset or a new
// partner and completes an_ns later at the highest speed both sides
// advertise (SetAutonegNeverCompletes: never); the partner's pause bits
// come back in 7:0x13.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sim/models/cable.h"
#include "sim/models/dovra_tdr.h"
#include "sim/models/link_partner.h"

namespace sim::dovra {

enum class PhyKind { kTn, kNl, kCopper, kUnknown, kExtT, kClause22 };

struct PhyConfig {
  PhyKind kind = PhyKind::kCopper;
  uint32_t id = 0;  // register 2 << 16 | register 3
  uint8_t address = 1;
  uint16_t speed_ability = 0x0031;  // 10G, 1G, 100M
  uint16_t ext_ability = 0x00A4;    // 10GBASE-T, 1000BASE-T, 100BASE-TX
  uint16_t firmware_version = 0x0102;
  uint64_t reset_ns = 50'000'000;
  uint64_t an_ns = 100'000'000;
  uint64_t module_read_ns = 2'000'000;

  static PhyConfig Tn(uint8_t address = 1);
  static PhyConfig Nl(uint8_t address = 1);
  static PhyConfig Copper(uint32_t id, uint8_t address = 1);
  // An identifier no table knows, with or without the copper T abilities.
  static PhyConfig Unknown(bool copper_abilities, uint8_t address = 1);
  // The external 10GBASE-T PHY of the DovraEF copper boards (its alarms,
  // vendor status and LEDs: dovra_extphy.cpp).
  static PhyConfig ExtT(uint32_t id = 0x01540240, uint8_t address = 1);
  // A 1GBASE-T PHY on clause-22 frames.
  static PhyConfig Clause22(uint32_t id = 0x01410DD0, uint8_t address = 1);
};

// The link a PHY has resolved.
struct PhyLink {
  bool up = false;
  uint32_t speed_mbps = 0;  // 100, 1000, 2500, 5000, 10000
  bool autoneg_complete = false;
};

class Phy {
 public:
  // now: the virtual clock. module_byte: reads a byte of the module in the
  // cage (device address, offset), empty when no module answers; fiber_up:
  // the fiber link the NL PHY sees.
  struct Board {
    std::function<std::optional<uint8_t>(uint8_t, uint8_t)> module_byte;
    std::function<bool()> fiber_up;
  };
  Phy(const PhyConfig& config, Board board);

  const PhyConfig& config() const { return config_; }
  uint16_t Read(uint64_t now_ns, uint8_t device, uint16_t reg);
  void Write(uint64_t now_ns, uint8_t device, uint16_t reg, uint16_t value);

  // Test side (between accesses).
  void SetPartner(uint64_t now_ns, const LinkPartner& partner);
  const LinkPartner& partner() const { return partner_; }
  // The port's copper cable (sim/models/cable.h): its far end and pairs
  // decide the link beside the partner (downshifting to 100 Mb/s when only
  // pairs C or D fail); a change restarts autonegotiation.
  void SetCable(Cable* cable);
  Cable* cable() const { return cable_; }
  // The TN PHY's alarm bit; on the external 10GBASE-T PHY it latches the
  // high-temperature alarm.
  void SetOverTemperature(bool on);
  // External 10GBASE-T PHY: latches the device-fault alarm with this fault
  // message (0x8007: over temperature).
  void RaiseDeviceFault(uint16_t message);
  // Clause-22 register access (register 0 to 31).
  uint16_t Read22(uint64_t now_ns, uint8_t reg);
  void Write22(uint64_t now_ns, uint8_t reg, uint16_t value);
  void SetResetStuck(bool on) { reset_stuck_ = on; }
  void SetAutonegNeverCompletes(bool on) { an_never_ = on; }
  // The extended abilities PMA register 0xB reports.
  void SetExtAbility(uint16_t value) { config_.ext_ability = value; }
  // The time an NL module read takes (long: it stays in progress).
  void SetModuleReadNs(uint64_t ns) { config_.module_read_ns = ns; }
  void SetNlFaultStuck(bool on) { nl_fault_stuck_ = on; }
  uint16_t Get(uint8_t device, uint16_t reg) const;
  void Set(uint8_t device, uint16_t reg, uint16_t value);
  // The writes that reached a device's registers, in order: (register, value).
  const std::vector<std::pair<uint16_t, uint16_t>>& writes(uint8_t device) const;
  uint32_t resets() const { return resets_; }
  PhyLink Resolve(uint64_t now_ns) const;
  // The external 10GBASE-T PHY's system interface towards the MAC: the
  // speed its line last ran, kept while the line is down (the MAC's side
  // stays trained), none from a reset or power down until the line is up.
  uint32_t SystemSideMbps(uint64_t now_ns);
  // The cable tests' timing and faults (dovra_tdr.h); they measure cable().
  CopperTdr& tdr() { return tdr_; }

 private:
  bool TdrRead(uint64_t now_ns, uint8_t device, uint16_t reg, uint16_t* value) const;
  void TdrWritten(uint64_t now_ns, uint8_t device, uint16_t reg, uint16_t value);
  void PowerOn();
  uint16_t Advertised() const;  // in the link-partner ability layout
  // The external 10GBASE-T PHY's own registers (nullopt: the common ones).
  std::optional<uint16_t> ExtTRead(uint64_t now_ns, const PhyLink& link, uint8_t device,
                                   uint16_t reg);

  PhyConfig config_;
  Board board_;
  LinkPartner partner_;
  bool has_partner_ = false;
  std::map<std::pair<uint8_t, uint16_t>, uint16_t> regs_;
  std::map<uint8_t, std::vector<std::pair<uint16_t, uint16_t>>> writes_;
  uint64_t reset_until_ns_ = 0;
  uint64_t an_started_ns_ = 0;
  bool latched_down_ = false;
  bool was_up_ = false;
  Cable* cable_ = nullptr;
  bool over_temperature_ = false;
  bool reset_stuck_ = false;
  bool an_never_ = false;
  uint32_t resets_ = 0;
  uint32_t system_mbps_ = 0;
  // External 10GBASE-T alarms: global alarm 1 (latched, read to clear),
  // the fault message, a link-state change not yet read.
  uint16_t global_alarm_ = 0;
  bool reset_seen_ = false;  // 1:0xCC02 reads 0 until the first reset
  uint16_t fault_message_ = 0;
  bool link_changed_ = false;
  bool alarm_link_up_ = false;
  uint32_t alarm_link_mbps_ = 0;
  // NL module access.
  uint64_t module_done_ns_ = 0;
  std::optional<uint8_t> module_result_;
  bool module_pending_ = false;
  bool nl_fault_stuck_ = false;
  CopperTdr tdr_;
};

}  // namespace sim::dovra
