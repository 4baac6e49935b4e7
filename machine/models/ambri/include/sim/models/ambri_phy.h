// The copper PHYs behind an Ambri MAC's management interface: a PhyBus
// that holds one or more PHYs, each answering at one or more addresses.
//
// Every PHY has the clause-22 base registers 0-15 and paged registers 16-31:
//   0  control   bit 15 reset (self-clearing after reset_ns; every register
//                back to its power-on value), bit 9 restart autonegotiation
//                (self-clearing), bit 12 autonegotiation enable, bit 11 power
//                down, bit 14 loopback, bits 13/6 forced speed, bit 8 duplex
//   1  status    abilities, bit 5 autonegotiation complete, bit 2 link up,
//                latched low: a link that went down since the last read
//                reads down once
//   2, 3         the identifier (read-only)
//   4, 9         advertisement, 1000BASE-T control (read-write)
//   5, 10        link partner ability, 1000BASE-T status (from the partner)
//   13, 14       clause-45 access (Annex 22D) to MMD registers, when enabled
//   16, 17       the EMI window, when enabled: the address, then the data of
//                the extended register it names (on every page)
// Paging: page-select registers (a register at an address or at every
// address, holding page << shift) pick the page of registers 16-31; the
// page-select register itself is not paged. Optional: the debug-register
// window at address 2 (an address port and the data port after it), and
// the wake-up pages 800 and 801 (the host's; address register 17, data
// register 18) that open while bit 2 of register 17 on page 769 is set.
// The family's own status register (m88 17, tarn 17/19, orla 16/17/28,
// AmbriPhyA 26/31) reports speed, duplex, link, crossover, polarity,
// downshift and the cable-length field from the resolved link. On the
// m88-layout PHYs register 17 bit 4 (energy-detect sleep) is set while
// energy-detect power-down is enabled (register 16 bits 8-9) and no
// partner is connected; a software reset (control bit 15) keeps register
// 16, a hardware reset clears it.
// The m88 parts of the PCI and PCI-X groups (identifiers 0x01410C20,
// 0x01410C30, 0x01410C50) have no page select: register 29 holds an address
// and register 30 the extended register it names (the window; pages 4, 5,
// 0x0B and 0x19 of those groups are such addresses); register 26 is plain.
// The tarn layout also answers, on the pages of the first tarn generation:
// the AGC index of channels A to D (0x1172, 0x1272, 0x1472, 0x1872, bits
// 7-15) derived from the cable length while one is set (the first index of
// the cable-length table whose length reaches it, 1 to 126), else as
// stored; register 10 bits 0-7, the idle-error count every read reports
// (SetIdleErrors; with a total, the reads stop counting once that many
// errors were reported); register 6, bit 0 the partner autonegotiates (once
// autonegotiation completed) and bit 4 a parallel-detection fault
// (SetParallelDetectionFault).
// Power-down: while control bit 11 is set the link is down and every
// register but the control register reads 0. While the bus is powered
// down (PhyBusModel::SetPowerDown, the MAC's PHY power-down line) every
// PHY on it reads 0, ignores writes and has no link; power returning is a
// power-on reset.
// Chipset groups: the MAC's gigabit-disabled bit removes 1000 Mb/s from the
// PHY's abilities; page 770 register 19 bit 1 (PCS lock lost) reads 1 once
// the link has come up at 1000 Mb/s and stays 1, though the resets drop the
// link, until the PHY has had SetLockLossResets resets; on the dn layouts
// a software reset resets the PHY core only (the debug registers and the
// pages from 769 on keep their values), page 778 registers 16-30
// (statistics) clear on read, and the EMI window
// gives 0x8001 (EEE advertisement, 0x0006 at power-on), 0x8002 (the
// partner's EEE abilities) and 0x9401 (EEE PCS status, whose LPI bits 10
// and 11 clear on read).
// Loopback: control bit 14 loops the MAC's frames back (at the forced
// speed, without a partner); page 2 register 21 bit 14 and page 0
// register 20 bit 14 are the line-loopback bits the PHYs keep as written.
//
// The link: with autonegotiation, the partner's abilities meet the
// advertisement and the best common mode (2500 full, 1000 full, 1000 half,
// 100 full, ... 10 half) comes up an_ns after autonegotiation (re)started;
// pause and asymmetric pause are exchanged in register 5. A forced mode
// comes up forced_ns after it was set when the partner can run it.
//
// An external loopback plug (LinkPartner::loopback_plug) is a partner that
// is the PHY itself: it autonegotiates with the PHY's own advertisement
// (and pause bits), so the link comes up at the best mode advertised, and
// runs any forced mode. The frames coming back are the DMA engine's part
// (AmbriDma::SetExternalPlug).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "sim/models/ambri.h"
#include "sim/models/ambri_tdr.h"
#include "sim/models/cable.h"
#include "sim/models/link_partner.h"
#include "sim/models/phy_cable_test.h"

namespace sim::ambri {

// The abilities and the link partner are the shared ones (link_partner.h).
using sim::kAbility1000Full;
using sim::kAbility1000Half;
using sim::kAbility100Full;
using sim::kAbility100Half;
using sim::kAbility10Full;
using sim::kAbility10Half;
using sim::kAbility2500Full;
using sim::kAbilityAll;

// The layout of the family's status register(s).
enum class PhyStatusKind { kM88, kTarn, kOrla, kAmbriPhyA, kNone };

struct PageSelect {
  int address = -1;  // -1: at every address of the PHY
  uint8_t reg = 31;
  uint8_t shift = 5;  // the register holds page << shift
};

struct PhyConfig {
  uint32_t id = 0;  // register 2 << 16 | register 3 (revision in bits 0-3)
  std::vector<uint8_t> addresses = {1};
  std::vector<PageSelect> page_selects;
  PhyStatusKind status = PhyStatusKind::kNone;
  uint8_t debug_port = 0;   // address port of the window at address 2 (0: none)
  uint8_t window_port = 0;  // address port of the extended-register window (0: none)
  bool wakeup_page = false;
  bool mmd = false;
  bool emi = false;
  int emi_page = -1;  // the page whose registers 16/17 are the EMI window; -1: every page
  // The dn generation of the chipset groups: the statistics of page 778
  // clear on read.
  bool dn = false;
  // A dn PHY that reads back all ones at full MDIO speed: every read gives
  // 0xFFFF until the interconnect's slow MDIO mode (769.16 bit 10) is set.
  bool slow_mdio = false;
  uint64_t reset_ns = 0;
  uint64_t an_ns = 1'000'000'000;
  uint64_t forced_ns = 100'000'000;

  // The families, as their registers are laid out.
  // Page select 22; the parts of the PCI and PCI-X groups the 29/30 window.
  static PhyConfig M88(uint32_t id, uint8_t address = 1);
  static PhyConfig Tarn(uint32_t id, uint8_t address = 1);  // page select 31
  static PhyConfig Wex(uint32_t id);   // 31 at address 1, 22 at 2; wake-up page
  static PhyConfig Wex2(uint32_t id);  // 22 at address 1; wake-up page
  // Addresses 1 and 2, page select 31 (at every address), debug window
  // (ports 29/30 on AmbriPhyB, else 16/17), wake-up page, and on the
  // AmbriPhyA layouts (AmbriPhyA, C, G) the EMI window on page 0.
  static PhyConfig Dn(uint32_t id, bool ambriphyb);
  static PhyConfig Tarn3(uint32_t id, uint8_t address = 1);  // tarn layout
  static PhyConfig Orla(uint32_t id, uint8_t address = 1);
  static PhyConfig AmbriPhyA(uint32_t id, uint8_t address = 1);  // no paging
  static PhyConfig AmbriPhyE(uint32_t id, uint8_t address = 1);  // page select 22
  static PhyConfig AmbriPhyF(uint32_t id, uint8_t address = 1);  // MMD access
};

using sim::Cable;
using sim::LinkPartner;

class Phy {
 public:
  explicit Phy(PhyConfig config);

  const PhyConfig& config() const { return config_; }
  bool AnswersAt(uint8_t address) const;
  bool Read(uint8_t address, uint8_t reg, uint16_t* value);
  void Write(uint8_t address, uint8_t reg, uint16_t value);
  void HardReset();

  // Device side, for tests (between accesses).
  void SetPartner(const LinkPartner& partner);
  void SetCableLength(uint16_t metres);  // 255: unknown
  // The port's cable (sim/models/cable.h): the link follows it, the status
  // registers report its length, crossover and polarity, and the cable
  // tests measure it. Without one the partner and SetCableLength stand.
  void SetCable(Cable* cable);
  Cable* cable() const { return cable_; }
  // The PHY drops to 100 Mb/s when the cable's pairs C and D fail (on by
  // default); off, it keeps trying 1000 Mb/s and has no link.
  void SetDownshiftEnabled(bool on) { downshift_enabled_ = on; }
  void SetMdix(bool on) { mdix_ = on; }
  void SetPolarityReversed(bool on) { polarity_reversed_ = on; }
  void SetDownshift(bool on) { downshift_ = on; }
  void SetIdleErrors(uint8_t count, uint32_t total = UINT32_MAX) {
    idle_errors_ = count;
    idle_errors_left_ = total;
  }
  void SetParallelDetectionFault(bool on) { parallel_fault_ = on; }
  // The PHY's built-in cable test (phy_cable_test.h), measuring the cable
  // above; none by default.
  void SetCableTest(std::shared_ptr<PhyCableTest> test);
  PhyCableTest* cable_test() const { return cable_test_.get(); }
  // The extended register behind the 29/30 window.
  uint16_t Window(uint16_t address) const;
  void SetWindow(uint16_t address, uint16_t value);
  uint16_t Get(uint32_t page, uint8_t reg) const;  // as stored
  void Set(uint32_t page, uint8_t reg, uint16_t value);
  uint16_t Mmd(uint8_t device, uint16_t reg) const;
  void SetMmd(uint8_t device, uint16_t reg, uint16_t value);
  uint16_t Emi(uint16_t reg) const;
  void SetEmi(uint16_t reg, uint16_t value);
  uint16_t Debug(uint16_t reg) const;
  void SetDebug(uint16_t reg, uint16_t value);
  // Wake-up registers: page 800, or with host the host's page 801.
  uint16_t Wakeup(uint16_t reg, bool host = false) const;
  void SetWakeup(uint16_t reg, uint16_t value, bool host = false);
  uint32_t page() const { return page_; }
  uint32_t resets() const { return resets_; }
  // The bus's power-down line (PhyBusModel::SetPowerDown).
  void SetPoweredDown(bool down);
  bool powered_down() const { return powered_down_; }
  // The MAC keeps the PHY below 1000 Mb/s.
  void SetGigabitDisabled(bool on);
  // At 1000 Mb/s the interconnect's PCS lock is lost (770.19 bit 1) until
  // the PHY has been reset this many times.
  void SetLockLossResets(uint32_t resets) { lock_loss_resets_ = resets; }

  struct Link {
    bool up = false;
    uint32_t speed = 0;  // 10, 100, 1000, 2500
    bool full_duplex = false;
    bool autoneg_complete = false;
  };
  Link Resolve();

  // The tarn PHYs' Calvane capture (ambri_tdr.h) and the frames its pulses
  // produced, for the bus to hand to the MAC.
  CalvaneCapture& calvane() { return calvane_; }
  std::vector<std::vector<uint8_t>> TakeFrames();

 private:
  bool ReadRegister(uint8_t address, uint8_t reg, uint16_t* value);
  void WriteRegister(uint8_t address, uint8_t reg, uint16_t value);
  bool CalvaneHoldsLinkDown() const;
  bool CalvaneRead(uint8_t reg, uint16_t* value) const;
  void CalvaneWritten(uint8_t reg, uint16_t value);
  void PowerOn();
  void LinkEvent();  // the link restarts (and drops, if it was up)
  const PageSelect* PageSelectAt(uint8_t address, uint8_t reg) const;
  bool WakeupOpen() const;
  uint16_t Control();
  uint16_t StatusRegister(uint8_t reg, uint16_t stored);
  uint16_t EmiRead(uint16_t reg);
  uint16_t AgcIndex() const;  // tarn: the AGC index of the cable length
  LinkPartner Partner() const;  // the configured partner as the cable's far end makes it
  uint16_t CableMetres() const;
  bool Mdix() const;
  bool PolarityReversed() const;
  bool Downshifted() const;
  uint16_t LocalAbilities() const;
  uint16_t PartnerAbilities() const;  // the partner's, or the PHY's own with a plug

  PhyConfig config_;
  LinkPartner partner_;
  std::map<std::pair<uint32_t, uint8_t>, uint16_t> regs_;  // (page, reg); base regs page 0
  std::map<std::pair<uint8_t, uint16_t>, uint16_t> mmd_;
  std::map<uint16_t, uint16_t> emi_;
  uint16_t emi_address_ = 0;
  std::map<uint16_t, uint16_t> debug_;
  std::map<uint16_t, uint16_t> window_;
  uint16_t window_address_ = 0;
  uint8_t idle_errors_ = 0;
  uint32_t idle_errors_left_ = UINT32_MAX;
  bool parallel_fault_ = false;
  std::map<uint32_t, uint16_t> wakeup_;  // (host << 16 | reg)
  uint32_t page_ = 0;
  uint16_t debug_address_ = 0;
  uint16_t wakeup_address_ = 0;
  uint16_t mmd_ctrl_ = 0;
  uint16_t mmd_address_ = 0;
  uint64_t reset_until_ns_ = 0;
  uint64_t link_event_ns_ = 0;
  bool latched_down_ = false;
  uint16_t cable_metres_ = 255;
  bool mdix_ = false;
  bool polarity_reversed_ = false;
  bool downshift_ = false;
  Cable* cable_ = nullptr;
  bool downshift_enabled_ = true;
  bool cable_downshift_ = false;  // the last resolve dropped to 100 Mb/s for the cable
  uint32_t resets_ = 0;
  bool powered_down_ = false;
  bool gigabit_disabled_ = false;
  uint32_t lock_loss_resets_ = 0;
  bool lock_lost_ = false;
  std::shared_ptr<PhyCableTest> cable_test_;
  CalvaneCapture calvane_;
  std::vector<std::vector<uint8_t>> frames_;
};

// The management bus: the PHYs and the addresses where nothing answers.
class PhyBusModel : public PhyBus {
 public:
  Phy& AddPhy(const PhyConfig& config);
  Phy& phy(size_t index = 0) { return *phys_.at(index); }

  // Faults: the address answers nothing (or, floating, all ones).
  void SetAbsent(uint8_t address, bool absent);
  void SetFloating(uint8_t address, bool floating);
  // Cycles to one register at an address get no answer.
  void FailRegister(uint8_t address, uint8_t reg, bool fail);
  // The MAC's PHY power-down line: every PHY on the bus loses power.
  void SetPowerDown(bool down) override;
  void SetGigabitDisabled(bool on) override;

  bool Read(uint8_t phy_address, uint8_t reg, uint16_t* value) override;
  bool Write(uint8_t phy_address, uint8_t reg, uint16_t value) override;
  void HardReset() override;
  bool LineLoopback() override;
  void SetFrameSink(FrameSink sink) override;

  // Cycles that reached a PHY, for tests: (address, reg, write, value).
  struct Access {
    uint8_t address;
    uint8_t reg;
    bool write;
    uint16_t value;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> TakeAccesses();

 private:
  Phy* At(uint8_t address);

  std::mutex mu_;
  std::vector<std::unique_ptr<Phy>> phys_;
  uint32_t absent_ = 0;    // bit per address
  uint32_t floating_ = 0;  // bit per address
  std::set<std::pair<uint8_t, uint8_t>> failing_;
  std::vector<Access> accesses_;
  FrameSink sink_;
};

}  // namespace sim::ambri
