// The PHY bus, the link registers and the module cage's bus of a Dovra
// port.
//
//   MDI command 0x425C / data 0x4260  clause-45 address, write and read
//             frames to the PHYs (dovra_phy.h) at their addresses, and
//             clause-22 frames (start code bit 28, read 0x08000000, write
//             0x04000000, register bits 20:16, address 25:21; the read data
//             in bits 31:16 of the data register), busy bit
//             30 clearing after kMdiCycleNs; an address without a PHY reads
//             0xFFFF (phy.mdi_never_completes; phy.mdi_cycles_stuck: the
//             next <value> frames never complete). A device reset forgets
//             the register addresses.
//   I2C control (0x28, or 0x15F5C with the output-enable and bit-bang
//             bits on the DovraD row)  the module cage's bus
//             (sim::I2cBus): the SFP EEPROM at 0xA0 and its page 0xA2, or
//             a QSFP+ EEPROM at 0xA0, while a module is seated; an empty
//             cage acknowledges nothing. On DovraA the cage sits behind the
//             NL PHY instead, and the I2C bus has no module on it. A device
//             reset resets the bus.
//   LINKS 0x42A4  the link against the port's partner: on DovraA bit 30
//             link, bit 29 10 Gb/s and bit 31 KX/KX4 autonegotiation
//             complete (kKxAnNs after an AUTOC restart in link mode 0x8000
//             or 0xC000, with the advertised bits 31 KX4 and 30 KX;
//             phy.autoneg_never_completes); link mode 0x2000 links at 10 Gb/s,
//             0x0000 and 0x4000 at 1 Gb/s; a copper port follows its PHY,
//             an NL port its module and partner. On the later rows the
//             generic encoding: bits 29:28 speed (01 100 Mb/s, 10 1 Gb/s,
//             11 10 Gb/s), bit 27 the non-standard speeds (ForceLinks for
//             any value). ANLP1 0x42B0 holds the backplane partner's pause
//             bits 10 and 11, PCS 0x420C / 0x421C a 1 Gb/s fiber partner's
//             autonegotiation and pause bits. The partner the description
//             gives was connected before the machine started: the link the
//             power-on settings train is up from the start (SetPartner
//             connects one now)
//   DovraB link  worked out again from the link mode (AUTOC bits 15:13)
//             and the partner at every restart: in the backplane modes
//             0x8000, 0xC000 and 0xE000 the best of the advertised KR (bit
//             16), KX4 (31) and KX (30) the partner has, kKxAnNs after the
//             restart (a partner whose KR fails completes autonegotiation
//             on KR without a link); 0x2000 KX4 and 0x6000 with AUTOC2
//             serial field 0 KR, 0x0000 and 0x4000 KX, without
//             autonegotiation; on fiber 0x6000 gives 10 Gb/s and 0x0000 /
//             0x4000 (bit 9 clear) 1 Gb/s, linking when the partner runs
//             that speed and the module takes it. ANLP1 bits 19:16 (the
//             autonegotiation state) read nonzero kAnStateNs after a
//             restart (phy.an_state_never_starts). Pins: bit 3 disables the
//             laser, and switching it on again restarts the partner's
//             autotry; on the QSFP+ board bit 1 grants the module bus while
//             bit 0 requests it (phy.i2c_grant_withheld). Board defaults:
//             backplane AUTOC 0xC000 with KR, KX4 and KX against a
//             KR/KX4/KX partner; fiber, QSFP+, multispeed and emulation
//             AUTOC 0x6000 with AUTOC2 SFI 0x20000
//   phy.link_never_up: the port's link stays down whatever its partner,
//             PHY, module or internal link block say (a cable that never
//             trains); loopback paths inside the port are not affected
//   phy.loopback_ignored: a PHY set up for its loopback (clause-45 PCS
//             0 bit 14, DovraD's system loopback, clause-22 register 0
//             bit 14) keeps the bits but sends the frames on to the wire
// The link itself (the partner, the PHYs, the cage and when the link last
// restarted) stays the port's: the loopback, side-band link and firmware
// PHY parts read it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/models/dovra.h"
#include "sim/models/model_part.h"

namespace sim::dovra {

class PhyPart final : public ModelPart {
 public:
  explicit PhyPart(Port& port) : port_(port) {}

  std::string_view Name() const override { return "phy"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;
  void AddFaults(FaultRegistry& faults) override;

  // phy.autoneg_never_completes, which the port's link reads.
  bool autoneg_never() const { return kx_an_never_; }
  // phy.i2c_grant_withheld, which the pins read.
  bool i2c_grant_withheld() const { return i2c_grant_withheld_; }
  // phy.link_never_up, which the port's link reads.
  bool link_never_up() const { return link_never_up_; }
  // phy.loopback_ignored, which the port's frame routing reads.
  bool loopback_ignored() const { return loopback_ignored_; }

 private:
  void MdiCycle(HookContext& ctx, uint32_t command);
  // The lines as the master drives them.
  void I2cWritten(HookContext& ctx, uint32_t value);
  uint32_t I2cRead(HookContext& ctx, uint32_t value);

  Port& port_;
  // Under the register file's lock.
  std::map<std::pair<uint8_t, uint8_t>, uint16_t> mdi_address_;  // (PHY, device) -> register
  bool mdi_never_ = false;
  uint32_t mdi_stuck_cycles_ = 0;
  bool an_state_never_ = false;
  // Read by the link outside the PHY rows' hooks too.
  std::atomic<bool> kx_an_never_{false};
  std::atomic<bool> i2c_grant_withheld_{false};
  std::atomic<bool> link_never_up_{false};
  std::atomic<bool> loopback_ignored_{false};
};

}  // namespace sim::dovra
