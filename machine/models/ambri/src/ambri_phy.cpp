/*
 * Simulates Ethernet PHYs at register level behind a shared MDIO bus. PhyBusModel picks the Phy
 * that answers at an address, holding its mutex, and hands it the access; the Phy decodes the
 * register, then lets a fitted cable test see the result. Link state is worked out on demand by
 * Resolve from the control register, the partner, the cable and the time since the last link
 * event, and the status registers are built from that answer. Setters that change the partner,
 * cable or power call LinkEvent first, so that a drop is latched and the link timer starts again.
 * The PhyConfig presets decide which paging, status layout and indirect ports a Phy has.
 */
#include "sim/models/ambri_phy.h"

#include <algorithm>

#include "sim/clock.h"

namespace sim::ambri {
namespace {

constexpr uint8_t kControl = 0;
constexpr uint8_t kBasicStatus = 1;
constexpr uint8_t kId1 = 2;
constexpr uint8_t kId2 = 3;
constexpr uint8_t kAdvertisement = 4;
constexpr uint8_t kPartnerAbility = 5;
constexpr uint8_t kGigControl = 9;
constexpr uint8_t kGigStatus = 10;
constexpr uint8_t kMmdControl = 13;
constexpr uint8_t kMmdData = 14;
constexpr uint8_t kFirstPagedReg = 16;
// The same numbers as the first paged registers. They act as the EMI address and data ports only
// when the config enables EMI and the selected page is emi_page, where a negative emi_page accepts
// any page.
constexpr uint8_t kEmiAddress = 16;
constexpr uint8_t kEmiData = 17;

constexpr uint16_t kCtrlSpeed1000 = 0x0040;
constexpr uint16_t kCtrlFullDuplex = 0x0100;
constexpr uint16_t kCtrlRestartAn = 0x0200;
constexpr uint16_t kCtrlPowerDown = 0x0800;
constexpr uint16_t kCtrlAnEnable = 0x1000;
constexpr uint16_t kCtrlSpeed100 = 0x2000;
constexpr uint16_t kCtrlLoopback = 0x4000;
constexpr uint16_t kCtrlReset = 0x8000;
constexpr uint32_t kInterconnectFirstPage = 769;  // 769.16 bit 10: slow MDIO
constexpr uint16_t kSlowMdioMode = 0x0400;
// A control write that changes one of these bits counts as a link event. Reset and restart are
// left out because WriteRegister handles them by themselves.
constexpr uint16_t kCtrlLinkBits = kCtrlSpeed1000 | kCtrlFullDuplex | kCtrlPowerDown |
                                   kCtrlAnEnable | kCtrlSpeed100 | kCtrlLoopback;
// The fixed part of register 1. It leaves 0x0020 and 0x0004 clear, so a read can OR in
// autonegotiation complete and link.
constexpr uint16_t kStatusAbilities = 0x7949;
constexpr uint16_t kStatusAnComplete = 0x0020;
constexpr uint16_t kStatusLink = 0x0004;

constexpr uint32_t kPortControlPage = 769;
constexpr uint32_t kWakeupPage = 800;
constexpr uint32_t kWakeupHostPage = 801;
constexpr uint8_t kWakeupEnableReg = 17;
constexpr uint16_t kWakeupEnableBit = 0x0004;
constexpr uint8_t kWakeupAddressReg = 17;
constexpr uint8_t kWakeupDataReg = 18;
constexpr uint8_t kEnergyDetectReg = 16;  // m88 layout: PHY-specific control, page 0
constexpr uint16_t kEnergyDetectMode = 0x0300;
constexpr uint16_t kEnergyDetectSleep = 0x0010;  // status register 17
constexpr uint32_t kCableDiagPage = 7;
constexpr uint8_t kCableDiagUnitReg = 21;
constexpr uint16_t kMultiGigAdvertisementReg = 0x20;
constexpr uint16_t kMultiGigAdvertise2500 = 0x0080;
constexpr uint32_t kTreskPage = 770;
constexpr uint8_t kTreskDiagReg = 19;
constexpr uint16_t kPcsLockLost = 0x0002;
constexpr uint32_t kStatisticsPage = 778;
constexpr uint16_t kEmiEeeAdvertisement = 0x8001;
constexpr uint16_t kEmiEeeLpAbility = 0x8002;
constexpr uint16_t kEmiEeePcsStatus = 0x9401;
constexpr uint16_t kEeePcsLpiBits = 0x0C00;

// Advertisement register 4 bits and 1000BASE-T control bits by ability.
struct AbilityBit {
  uint16_t ability;
  uint8_t reg;
  uint16_t bit;
};
// LocalAbilities uses every row. The partner ability register uses only the kAdvertisement rows,
// since it reports abilities in the same bit positions as register 4.
constexpr AbilityBit kAbilityBits[] = {
    {kAbility10Half, kAdvertisement, 0x0020},  {kAbility10Full, kAdvertisement, 0x0040},
    {kAbility100Half, kAdvertisement, 0x0080}, {kAbility100Full, kAdvertisement, 0x0100},
    {kAbility1000Half, kGigControl, 0x0100},   {kAbility1000Full, kGigControl, 0x0200},
};

// The best common mode first.
struct Mode {
  uint16_t ability;
  uint32_t speed;
  bool full;
};
// Resolve takes the first row both ends share, so the order is the priority: with 1000 full and
// 100 full in common it picks 1000 full. Each speed and duplex pair appears once, so a forced mode
// matches at most one row.
constexpr Mode kModes[] = {
    {kAbility2500Full, 2500, true}, {kAbility1000Full, 1000, true}, {kAbility1000Half, 1000, false},
    {kAbility100Full, 100, true},   {kAbility100Half, 100, false},  {kAbility10Full, 10, true},
    {kAbility10Half, 10, false},
};

uint64_t Now() {
  return Clock::Get().NowNs();
}

// The m88 parts of the PCI and PCI-X groups, with the 29/30 window.
bool IsWindowM88(uint32_t id) {
  // Expects the low four bits already cleared, as PhyConfig::M88 does. An id such as 0x01410C31
  // would not match unmasked.
  return id == 0x01410C20 || id == 0x01410C30 || id == 0x01410C50;
}
// This register holds the window address and the next one, 30, carries the data.
constexpr uint8_t kWindowPort = 29;

// The first tarn generation's AGC registers (page, register) of channels A
// to D: 0x1172, 0x1272, 0x1472, 0x1872 in the page-encoded form.
constexpr uint32_t kAgcPages[] = {0x1172 >> 5, 0x1272 >> 5, 0x1472 >> 5, 0x1872 >> 5};
constexpr uint8_t kAgcReg = 0x1172 & 0x1F;
constexpr uint8_t kAutonegExpansion = 6;
constexpr uint16_t kExpansionPartnerAutoneg = 0x0001;
constexpr uint16_t kExpansionParallelFault = 0x0010;
// Metres by AGC index (runs of equal lengths), as the first generation's
// cable-length estimate reads them.
constexpr struct {
  // Both columns must stay ascending, because AgcIndex stops at the first run long enough for the
  // cable.
  uint16_t first_index;
  uint16_t metres;
} kAgcRuns[] = {{0, 5},   {17, 10}, {24, 20}, {29, 25}, {36, 30},  {40, 40},   {49, 50},
                {56, 60}, {65, 70}, {71, 80}, {77, 90}, {86, 100}, {100, 110}, {118, 120}};

// The m88 cable-length index (register 17 bits 7-9) of a length.
uint16_t M88CableIndex(uint16_t metres) {
  // Index 4 is not produced: 139 m gives 3 and 140 m gives 5.
  if (metres < 50) return 0;
  if (metres < 80) return 1;
  if (metres < 110) return 2;
  if (metres < 140) return 3;
  return 5;  // 140 m and longer
}

}  // namespace

// ---- Presets ----

PhyConfig PhyConfig::M88(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.id = id;
  c.addresses = {address};
  // The low four bits of the id do not affect the choice. Window parts get port 29/30 in place of
  // the register 22 page select; the full id is still what registers 2 and 3 report.
  if (IsWindowM88(id & ~0xFu))
    c.window_port = kWindowPort;
  else
    c.page_selects = {{.address = -1, .reg = 22, .shift = 0}};
  c.status = PhyStatusKind::kM88;
  return c;
}

PhyConfig PhyConfig::Tarn(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.id = id;
  c.addresses = {address};
  // An address of -1 matches any address. The shift means the host writes the page times 32:
  // 0x1160 in register 31 selects page 0x8B.
  c.page_selects = {{.address = -1, .reg = 31, .shift = 5}};
  c.status = PhyStatusKind::kTarn;
  return c;
}

PhyConfig PhyConfig::Wex(uint32_t id) {
  PhyConfig c;
  c.id = id;
  c.addresses = {1, 2};
  // One Phy answers at both addresses and has a single current page, so a select through either
  // address moves both. Page 769 is 0x6020 in register 31 at address 1, or plain 769 in register
  // 22 at address 2.
  c.page_selects = {{.address = 1, .reg = 31, .shift = 5}, {.address = 2, .reg = 22, .shift = 0}};
  c.status = PhyStatusKind::kM88;
  c.wakeup_page = true;
  return c;
}

PhyConfig PhyConfig::Wex2(uint32_t id) {
  PhyConfig c;
  c.id = id;
  c.addresses = {1};
  // Two selects at one address set the same page: register 22 takes the number as it is, register
  // 31 takes it shifted left by five.
  c.page_selects = {{.address = 1, .reg = 22, .shift = 0}, {.address = 1, .reg = 31, .shift = 5}};
  c.status = PhyStatusKind::kM88;
  c.wakeup_page = true;
  return c;
}

PhyConfig PhyConfig::Dn(uint32_t id, bool ambriphyb) {
  PhyConfig c;
  c.id = id;
  c.addresses = {1, 2};
  c.page_selects = {{.address = -1, .reg = 31, .shift = 5}};
  // The flag picks the status layout, the debug port's register pair (29/30 or 16/17) and whether
  // the EMI ports exist.
  c.status = ambriphyb ? PhyStatusKind::kM88 : PhyStatusKind::kAmbriPhyA;
  c.debug_port = ambriphyb ? 29 : 16;
  c.wakeup_page = true;
  c.emi = !ambriphyb;
  c.emi_page = 0;
  c.dn = true;
  return c;
}

PhyConfig PhyConfig::Tarn3(uint32_t id, uint8_t address) {
  return Tarn(id, address);
}

PhyConfig PhyConfig::Orla(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.id = id;
  c.addresses = {address};
  c.status = PhyStatusKind::kOrla;
  return c;
}

PhyConfig PhyConfig::AmbriPhyA(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.id = id;
  c.addresses = {address};
  c.status = PhyStatusKind::kAmbriPhyA;
  return c;
}

PhyConfig PhyConfig::AmbriPhyE(uint32_t id, uint8_t address) {
  PhyConfig c = M88(id, address);
  return c;
}

PhyConfig PhyConfig::AmbriPhyF(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.id = id;
  c.addresses = {address};
  c.status = PhyStatusKind::kM88;
  // Opens registers 13 and 14 as the way to the MMD registers, and makes PowerOn advertise 2500
  // full.
  c.mmd = true;
  return c;
}

// ---- Phy ----

// The built-in cable test sees every access after the PHY's own handling,
// at the page selected when it was made.
bool Phy::Read(uint8_t address, uint8_t reg, uint16_t* value) {
  const uint32_t page = page_;
  const bool ok = ReadRegister(address, reg, value);
  // Runs after the register has been read, so the test can replace the value the host gets. A
  // powered-down PHY does not reach it.
  if (ok && cable_test_ && !powered_down_) cable_test_->AfterRead(page, reg, value);
  return ok;
}

void Phy::Write(uint8_t address, uint8_t reg, uint16_t value) {
  // Kept before the write, because the write may itself be a page select or a reset, both of which
  // change page_.
  const uint32_t page = page_;
  WriteRegister(address, reg, value);
  if (cable_test_ && !powered_down_) cable_test_->AfterWrite(page, reg, value);
}


Phy::Phy(PhyConfig config) : config_(std::move(config)) {
  PowerOn();
  // PowerOn counts itself as a reset. Clearing the counter here leaves only the resets that come
  // after construction.
  resets_ = 0;
}

bool Phy::AnswersAt(uint8_t address) const {
  return std::find(config_.addresses.begin(), config_.addresses.end(), address) !=
         config_.addresses.end();
}

// Puts the register stores, indirect addresses and page back to defaults and restarts the link
// timer. The partner, cable, power state and latched link drop are left alone, since they are not
// register contents.
void Phy::PowerOn() {
  regs_.clear();
  mmd_.clear();
  emi_.clear();
  emi_address_ = 0;
  debug_.clear();
  window_.clear();
  window_address_ = 0;
  wakeup_.clear();
  page_ = 0;
  debug_address_ = wakeup_address_ = mmd_ctrl_ = mmd_address_ = 0;
  // Comes to 0x1140: autonegotiation on, full duplex, 1000.
  regs_[{0, kControl}] = kCtrlAnEnable | kCtrlFullDuplex | kCtrlSpeed1000;
  regs_[{0, kAdvertisement}] = 0x01E1;  // 10/100 both duplexes, selector 1
  regs_[{0, kGigControl}] = 0x0200;     // 1000 full
  if (config_.mmd) mmd_[{7, kMultiGigAdvertisementReg}] = kMultiGigAdvertise2500;
  if (config_.emi) emi_[kEmiEeeAdvertisement] = 0x0006;
  link_event_ns_ = Now();
  resets_++;
  // Counts how many resets a simulated lock loss survives. With 2, the first reset leaves 1 and
  // lock_lost_ stays as it was; the second reaches 0 and clears it.
  if (lock_loss_resets_ > 0) lock_loss_resets_--;
  if (lock_loss_resets_ == 0) lock_lost_ = false;
}

void Phy::SetGigabitDisabled(bool on) {
  // Without this return, setting the same value again would restart the link timer and drop a
  // working link.
  if (on == gigabit_disabled_) return;
  LinkEvent();
  gigabit_disabled_ = on;
}

void Phy::HardReset() {
  // Has to come before PowerOn, which restarts the timer but does not latch the drop of a link
  // that was up.
  LinkEvent();
  PowerOn();
}

void Phy::SetPoweredDown(bool down) {
  if (down == powered_down_) return;
  // Resolve reports down as soon as powered_down_ is set, so the drop has to be latched first.
  LinkEvent();
  powered_down_ = down;
  // Registers are reset on the way up, not on the way down. In between, reads give 0 and writes
  // are ignored.
  if (!down) PowerOn();
}

// Latches a drop only if the link is up at the time of the call, then restarts the timer that
// Resolve measures from. SetPartner, SetCable and SetPoweredDown therefore call it before their
// change, while Resolve still sees the old state.
void Phy::LinkEvent() {
  if (Resolve().up) latched_down_ = true;
  link_event_ns_ = Now();
}

void Phy::SetPartner(const LinkPartner& partner) {
  LinkEvent();
  partner_ = partner;
}

void Phy::SetCableLength(uint16_t metres) {
  cable_metres_ = metres;
  if (cable_ != nullptr) cable_->SetLength(metres);
}

void Phy::SetCable(Cable* cable) {
  LinkEvent();
  cable_ = cable;
  // The callback holds a bare this pointer, so the Phy must stay at its address and alive for as
  // long as the cable can call it.
  if (cable_ != nullptr) cable_->AddListener([this] { LinkEvent(); });
  if (cable_test_) cable_test_->SetCable(cable_);
}

void Phy::SetCableTest(std::shared_ptr<PhyCableTest> test) {
  cable_test_ = std::move(test);
  // SetCable also passes the cable on, so the test and the cable may be set in either order.
  if (cable_test_ && cable_ != nullptr) cable_test_->SetCable(cable_);
}

LinkPartner Phy::Partner() const {
  return cable_ != nullptr ? cable_->Partner(partner_) : partner_;
}

uint16_t Phy::CableMetres() const {
  // Capped at 254 because 255 is the marker the status reads treat as no length: a 300 m cable
  // reads as 254, not as unmeasured.
  return cable_ != nullptr ? static_cast<uint16_t>(std::min<uint32_t>(cable_->LengthMetres(), 254))
                           : cable_metres_;
}

bool Phy::Mdix() const {
  return mdix_ || (cable_ != nullptr && cable_->Crossover());
}

bool Phy::PolarityReversed() const {
  return polarity_reversed_ || (cable_ != nullptr && cable_->AnyPolarityReversed());
}

bool Phy::Downshifted() const {
  // cable_downshift_ holds what the last Resolve found, so call Resolve first; StatusRegister does
  // so on entry.
  return downshift_ || (cable_ != nullptr && cable_downshift_);
}

// Registers below 16 are shared by all pages and stored under page 0, so register 4 is the same on
// page 0 and page 5. A register not yet written reads 0.
uint16_t Phy::Get(uint32_t page, uint8_t reg) const {
  const auto it = regs_.find({reg < kFirstPagedReg ? 0 : page, reg});
  return it == regs_.end() ? 0 : it->second;
}

void Phy::Set(uint32_t page, uint8_t reg, uint16_t value) {
  regs_[{reg < kFirstPagedReg ? 0 : page, reg}] = value;
}

uint16_t Phy::Mmd(uint8_t device, uint16_t reg) const {
  const auto it = mmd_.find({device, reg});
  return it == mmd_.end() ? 0 : it->second;
}

void Phy::SetMmd(uint8_t device, uint16_t reg, uint16_t value) {
  mmd_[{device, reg}] = value;
}

uint16_t Phy::Emi(uint16_t reg) const {
  const auto it = emi_.find(reg);
  return it == emi_.end() ? 0 : it->second;
}

void Phy::SetEmi(uint16_t reg, uint16_t value) {
  emi_[reg] = value;
}

uint16_t Phy::Debug(uint16_t reg) const {
  const auto it = debug_.find(reg);
  return it == debug_.end() ? 0 : it->second;
}

void Phy::SetDebug(uint16_t reg, uint16_t value) {
  debug_[reg] = value;
}

uint16_t Phy::Window(uint16_t address) const {
  const auto it = window_.find(address);
  return it == window_.end() ? 0 : it->second;
}

void Phy::SetWindow(uint16_t address, uint16_t value) {
  window_[address] = value;
}

// Takes the first run that covers the length: 35 m passes the 30 m run and stops at 40 m, index
// 40. Beyond 120 m the last run's 118 stays, and the clamp turns the 0 of the shortest run into 1.
uint16_t Phy::AgcIndex() const {
  uint16_t index = 0;
  for (const auto& run : kAgcRuns) {
    index = run.first_index;
    if (run.metres >= CableMetres()) break;
  }
  return std::clamp<uint16_t>(index, 1, 126);
}

uint16_t Phy::Wakeup(uint16_t reg, bool host) const {
  // Bit 16 of the key keeps the two pages apart: register 5 is 0x00005 for page 800 and 0x10005
  // for page 801.
  const auto it = wakeup_.find(static_cast<uint32_t>(host) << 16 | reg);
  return it == wakeup_.end() ? 0 : it->second;
}

void Phy::SetWakeup(uint16_t reg, uint16_t value, bool host) {
  wakeup_[static_cast<uint32_t>(host) << 16 | reg] = value;
}

// Returns null if the register is not a page select at this address. The pointer refers into
// config_, so it must not outlive the Phy.
const PageSelect* Phy::PageSelectAt(uint8_t address, uint8_t reg) const {
  for (const PageSelect& p : config_.page_selects)
    if (p.reg == reg && (p.address < 0 || p.address == address)) return &p;
  return nullptr;
}

// Being on page 800 or 801 is not enough; the host must also have set the enable bit in register
// 17 of page 769.
bool Phy::WakeupOpen() const {
  return config_.wakeup_page && (page_ == kWakeupPage || page_ == kWakeupHostPage) &&
         (Get(kPortControlPage, kWakeupEnableReg) & kWakeupEnableBit);
}

uint16_t Phy::LocalAbilities() const {
  uint16_t abilities = 0;
  for (const AbilityBit& a : kAbilityBits)
    if (Get(0, a.reg) & a.bit) abilities |= a.ability;
  if (config_.mmd && (Mmd(7, kMultiGigAdvertisementReg) & kMultiGigAdvertise2500))
    abilities |= kAbility2500Full;
  // Applied last, so it overrides whatever the host advertises without changing the registers it
  // reads back.
  if (gigabit_disabled_) abilities &= ~(kAbility1000Half | kAbility1000Full | kAbility2500Full);
  return abilities;
}

uint16_t Phy::PartnerAbilities() const {
  // A loopback plug returns the PHY's own signal, so the partner offers exactly what this side
  // does.
  return Partner().loopback_plug ? LocalAbilities() : Partner().abilities;
}

// Works the link out afresh on each call. The early returns give a default Link, which stands for
// no link. As a side effect it updates cable_downshift_, which Downshifted reads.
Phy::Link Phy::Resolve() {
  Link link;
  const uint64_t now = Now();
  const uint16_t ctrl = Get(0, kControl);
  if (now < reset_until_ns_ || (ctrl & kCtrlPowerDown) || powered_down_) return link;
  if (CalvaneHoldsLinkDown()) return link;
  // A forced loopback needs no partner; everything else does.
  const bool forced_loopback = (ctrl & kCtrlLoopback) && !(ctrl & kCtrlAnEnable);
  if (!Partner().connected && !forced_loopback) return link;
  const uint64_t elapsed = now - link_event_ns_;
  if (ctrl & kCtrlAnEnable) {
    if (!Partner().autoneg) return link;
    // No signal over pairs A and B: no autonegotiation at all.
    if (cable_ != nullptr && !cable_->GroupCarries(0)) return link;
    link.autoneg_complete = elapsed >= config_.an_ns;
    uint16_t common = LocalAbilities() & PartnerAbilities();
    if (cable_ != nullptr) {
      const uint16_t carried = cable_->AbilityMask(common, downshift_enabled_);
      // A downshift needs both a lost mode and a remaining one. If 1000 full and 100 full are
      // common and the cable carries only 100 full, it is true; if the cable carries neither,
      // there is no link to shift down to.
      cable_downshift_ = (common & ~carried) != 0 && (common & carried) != 0;
      common &= carried;
    }
    for (const Mode& m : kModes) {
      if (!(common & m.ability)) continue;
      link.up = link.autoneg_complete;
      link.speed = m.speed;
      link.full_duplex = m.full;
      break;
    }
    // The loop fills in the speed even before an_ns has passed, so it is cleared while the link is
    // down. full_duplex is not, so check up before using it.
    if (!link.up) link.speed = 0;
    return link;
  }
  // A forced mode: the partner must be able to run it.
  const uint32_t speed = (ctrl & kCtrlSpeed1000) && !(ctrl & kCtrlSpeed100)   ? 1000
                         : (ctrl & kCtrlSpeed100) && !(ctrl & kCtrlSpeed1000) ? 100
                                                                              : 10;
  const bool full = (ctrl & kCtrlFullDuplex) != 0;
  for (const Mode& m : kModes) {
    if (m.speed != speed || m.full != full) continue;
    // Nothing is negotiated here, so a partner lacking this exact mode means no link. Forced
    // loopback and a loopback plug skip the test, as no real partner is involved.
    if (!(ctrl & kCtrlLoopback) && !Partner().loopback_plug && !(Partner().abilities & m.ability))
      return link;
    if (!(ctrl & kCtrlLoopback) && cable_ != nullptr && !(cable_->AbilityMask(m.ability, false) & m.ability))
      return link;
    // A forced link comes up after its own delay, forced_ns, not after an_ns.
    link.up = elapsed >= config_.forced_ns;
    if (link.up) {
      link.speed = speed;
      link.full_duplex = full;
    }
  }
  return link;
}

uint16_t Phy::Control() {
  uint16_t ctrl = Get(0, kControl);
  // The reset bit is not stored. It shows in reads until reset_ns has passed, which lets a polling
  // driver see the reset finish.
  if (Now() < reset_until_ns_) ctrl |= kCtrlReset;
  return ctrl;
}

// The family's status registers on page 0 (and tarn's page-5 polarity).
uint16_t Phy::StatusRegister(uint8_t reg, uint16_t stored) {
  const Link l = Resolve();
  const bool gig = l.up && l.speed == 1000;
  switch (config_.status) {
    case PhyStatusKind::kM88:
      if (page_ != 0 || reg != 17) return stored;
      {
        // A 1000 full link over 60 m with nothing else to report reads 0xAC80: 0x8000 speed,
        // 0x2000 duplex, 0x0C00 resolved and link, and cable index 1 in bit 7.
        uint16_t v = 0;
        if (l.up) {
          v |= l.speed == 1000 ? 0x8000 : l.speed == 100 ? 0x4000 : 0;
          if (l.full_duplex) v |= 0x2000;
          v |= 0x0800 | 0x0400;  // resolved, link
        }
        // Filled in whether or not the link is up, like the crossover, downshift and polarity bits
        // after it.
        v |= static_cast<uint16_t>(M88CableIndex(CableMetres()) << 7);
        if (Mdix()) v |= 0x0040;
        if (Downshifted()) v |= 0x0020;
        if (PolarityReversed()) v |= 0x0002;
        if ((Get(0, kEnergyDetectReg) & kEnergyDetectMode) && !Partner().connected)
          v |= kEnergyDetectSleep;
        return v;
      }
    case PhyStatusKind::kTarn:
      if (page_ == 0 && reg == 17) {
        uint16_t v = 0;
        if (l.up) {
          // Unlike the m88 layout, 10 has a bit of its own here. A 1000 full link gives 0xC600
          // before crossover and polarity.
          v |= l.speed == 1000 ? 0xC000 : l.speed == 100 ? 0x8000 : 0x4000;
          if (l.full_duplex) v |= 0x0200;
          v |= 0x0400;
        }
        if (Mdix()) v |= 0x0800;
        if (PolarityReversed()) v |= 0x0002;
        return v;
      }
      if (page_ == 0 && reg == 19) return Downshifted() ? 0x8000 : 0;
      if (reg == kAgcReg && CableMetres() != 255 &&
          std::find(std::begin(kAgcPages), std::end(kAgcPages), page_) != std::end(kAgcPages)) {
        // The index sits above the low seven bits, which keep their stored value. A 35 m cable has
        // index 40, which adds 0x1400.
        return static_cast<uint16_t>((stored & 0x7F) | AgcIndex() << 7);
      }
      // The four polarity bits are set together, and only on a 1000 link; otherwise they read 0
      // whatever was stored.
      if (page_ == 5 && reg == 20)
        return static_cast<uint16_t>((stored & ~0x0078) | (gig && PolarityReversed() ? 0x0078 : 0));
      return stored;
    case PhyStatusKind::kOrla:
      if (page_ != 0) return stored;
      if (reg == 16)
        return static_cast<uint16_t>((stored & ~0x0100) | (PolarityReversed() ? 0x0100 : 0));
      if (reg == 28) return static_cast<uint16_t>((stored & ~0x0020) | (Mdix() ? 0x0020 : 0));
      return stored;
    case PhyStatusKind::kAmbriPhyA:
      if (page_ != 0) return stored;
      if (reg == 26) {
        uint16_t v = 0;
        if (l.up) v |= l.speed == 1000 ? 0x0200 : l.speed == 100 ? 0x0100 : 0;
        if (l.up) v |= 0x0040;
        // Separate from the link bits: autonegotiation can complete with no common mode, and then
        // this bit is set without 0x0040.
        if (l.autoneg_complete) v |= 0x1000;
        if (Mdix()) v |= 0x0800;
        if (PolarityReversed()) v |= 0x0400;
        return v;
      }
      // The length in metres fills bits 2 to 9, so 100 m reads as 0x0190. The other bits keep
      // their stored value.
      if (reg == 31)
        return static_cast<uint16_t>((stored & ~0x03FC) |
                                     ((std::min<uint16_t>(CableMetres(), 255) << 2) & 0x03FC));
      return stored;
    case PhyStatusKind::kNone:
      return stored;
  }
  return stored;
}

// The first match wins: fixed registers, then the indirect ports, the page select, plain registers
// below 16 and finally the paged ones. Moving a check changes what a register number with two uses
// returns.
bool Phy::ReadRegister(uint8_t address, uint8_t reg, uint16_t* value) {
  // With only the control register's power-down bit set, register 0 stays readable, so the host
  // can find the bit and clear it. With powered_down_ set, register 0 reads 0 as well.
  if (powered_down_ || (reg != kControl && (Get(0, kControl) & kCtrlPowerDown))) {
    *value = 0;
    return true;
  }
  // WriteRegister has no such test, so the host can still set the slow mode bit while its reads
  // return all ones.
  if (config_.slow_mdio && !(Get(kInterconnectFirstPage, 16) & kSlowMdioMode)) {
    *value = 0xFFFF;
    return true;
  }
  switch (reg) {
    case kControl:
      *value = Control();
      return true;
    case kBasicStatus: {
      const Link l = Resolve();
      uint16_t v = kStatusAbilities;
      if (l.autoneg_complete) v |= kStatusAnComplete;
      // A drop since the last read hides the link once, even if it is up again. The next read
      // shows the present state.
      if (l.up && !latched_down_) v |= kStatusLink;
      latched_down_ = false;
      *value = v;
      return true;
    }
    case kId1:
      *value = static_cast<uint16_t>(config_.id >> 16);
      return true;
    case kId2:
      *value = static_cast<uint16_t>(config_.id);
      return true;
    case kPartnerAbility: {
      uint16_t v = 0;
      if (Resolve().autoneg_complete) {
        v = 0x4001;  // acknowledge, selector 1
        for (const AbilityBit& a : kAbilityBits)
          if (a.reg == kAdvertisement && (PartnerAbilities() & a.ability)) v |= a.bit;
        const uint16_t own = Get(0, kAdvertisement);
        // With a loopback plug the PHY sees its own pause bits come back, so they are taken from
        // register 4 and not from the partner.
        if (Partner().loopback_plug ? (own & 0x0400) != 0 : Partner().pause) v |= 0x0400;
        if (Partner().loopback_plug ? (own & 0x0800) != 0 : Partner().asym_pause) v |= 0x0800;
      }
      *value = v;
      return true;
    }
    case kGigStatus: {
      const Link l = Resolve();
      uint16_t v = 0;
      if (config_.status == PhyStatusKind::kTarn) {
        // Hands out at most idle_errors_ per read until the total is used up: 10 per read with 25
        // left gives 10, 10, 5, then 0.
        v = static_cast<uint16_t>(std::min<uint32_t>(idle_errors_, idle_errors_left_));
        idle_errors_left_ -= v;
      }
      if (l.autoneg_complete) {
        if (PartnerAbilities() & kAbility1000Full) v |= 0x0800;
        if (PartnerAbilities() & kAbility1000Half) v |= 0x0400;
        const uint16_t gig = Get(0, kGigControl);
        // Without the manual bit 0x1000 the PHY reports itself master; with it, 0x0800 decides.
        if (!(gig & 0x1000) || (gig & 0x0800)) v |= 0x4000;  // master
        if (l.up && l.speed == 1000) v |= 0x3000;            // local and remote receiver ok
      }
      *value = v;
      return true;
    }
    case kAutonegExpansion:
      if (config_.status != PhyStatusKind::kTarn) break;
      {
        uint16_t v = parallel_fault_ ? kExpansionParallelFault : 0;
        if (Resolve().autoneg_complete && (Partner().autoneg || Partner().loopback_plug))
          v |= kExpansionPartnerAutoneg;
        *value = v;
      }
      return true;
    default:
      break;
  }
  if (config_.window_port && reg == config_.window_port) {
    *value = window_address_;
    return true;
  }
  if (config_.window_port && reg == config_.window_port + 1) {
    *value = Window(window_address_);
    return true;
  }
  if (config_.mmd && reg == kMmdControl) {
    *value = mmd_ctrl_;
    return true;
  }
  if (config_.mmd && reg == kMmdData) {
    *value = (mmd_ctrl_ & 0xC000) ? Mmd(mmd_ctrl_ & 0x1F, mmd_address_) : mmd_address_;
    return true;
  }
  if (config_.emi && (config_.emi_page < 0 || page_ == static_cast<uint32_t>(config_.emi_page)) &&
      (reg == kEmiAddress || reg == kEmiData)) {
    *value = reg == kEmiAddress ? emi_address_ : EmiRead(emi_address_);
    return true;
  }
  if (config_.debug_port && address == 2 && reg == config_.debug_port) {
    *value = debug_address_;
    return true;
  }
  if (config_.debug_port && address == 2 && reg == config_.debug_port + 1) {
    *value = Debug(debug_address_);
    return true;
  }
  if (const PageSelect* p = PageSelectAt(address, reg)) {
    *value = static_cast<uint16_t>(page_ << p->shift);
    return true;
  }
  // From here on only paged registers remain. Lower ones without behaviour of their own are plain
  // page 0 storage, whatever the page.
  if (reg < kFirstPagedReg) {
    *value = Get(0, reg);
    return true;
  }
  // While the enable bit is clear these two registers read 0 and do not fall through to paged
  // storage.
  if (config_.wakeup_page && (page_ == kWakeupPage || page_ == kWakeupHostPage) &&
      (reg == kWakeupAddressReg || reg == kWakeupDataReg)) {
    *value = !WakeupOpen()              ? 0
             : reg == kWakeupAddressReg ? wakeup_address_
                                        : Wakeup(wakeup_address_, page_ == kWakeupHostPage);
    return true;
  }
  // The cable diagnostic of the register-22 paged PHYs: page 7, register
  // 16 + address, in centimetres (register 21 bit 10 clear).
  if (config_.status == PhyStatusKind::kM88 && PageSelectAt(address, 22) &&
      page_ == kCableDiagPage && reg == kFirstPagedReg + address) {
    *value = CableMetres() == 255 ? 0xFFFF : static_cast<uint16_t>(CableMetres() * 100);
    return true;
  }
  if (config_.status == PhyStatusKind::kM88 && PageSelectAt(address, 22) &&
      page_ == kCableDiagPage && reg == kCableDiagUnitReg) {
    *value = static_cast<uint16_t>(Get(page_, reg) & ~0x0400);
    return true;
  }
  if (page_ == kTreskPage && reg == kTreskDiagReg) {
    const Link l = Resolve();
    // The fault shows only once the link is up at 1000. It then stays set, even if the link drops,
    // until enough resets have run through PowerOn.
    if (lock_loss_resets_ > 0 && l.up && l.speed == 1000) lock_lost_ = true;
    *value =
        static_cast<uint16_t>((Get(page_, reg) & ~kPcsLockLost) | (lock_lost_ ? kPcsLockLost : 0));
    return true;
  }
  if (config_.dn && page_ == kStatisticsPage && reg >= 16 && reg <= 30) {
    *value = Get(page_, reg);
    // These counters clear on read, so the value is fetched before this line.
    Set(page_, reg, 0);
    return true;
  }
  if (CalvaneRead(reg, value)) return true;
  *value = StatusRegister(reg, Get(page_, reg));
  return true;
}

// The EMI registers with behaviour: the partner's EEE abilities and the
// EEE PCS status's latched LPI bits.
uint16_t Phy::EmiRead(uint16_t reg) {
  if (reg == kEmiEeeLpAbility) return Partner().connected ? Partner().eee : 0;
  const uint16_t v = Emi(reg);
  // Clears the latched bits in the store only; the caller still gets them in v.
  if (reg == kEmiEeePcsStatus) SetEmi(reg, static_cast<uint16_t>(v & ~kEeePcsLpiBits));
  return v;
}

void Phy::WriteRegister(uint8_t address, uint8_t reg, uint16_t value) {
  if (powered_down_) return;
  switch (reg) {
    case kControl:
      if (value & kCtrlReset) {
        // A software reset keeps the m88 layout's PHY-specific control, and
        // on the dn layouts the debug registers and the interconnect pages
        // (769 on): it resets the PHY core only.
        const bool keep = config_.status == PhyStatusKind::kM88;
        // These copies have to be taken before PowerOn empties the stores.
        const uint16_t specific = Get(0, kEnergyDetectReg);
        auto debug = debug_;
        auto regs = regs_;
        LinkEvent();
        PowerOn();
        if (keep) Set(0, kEnergyDetectReg, specific);
        if (config_.dn) {
          debug_ = std::move(debug);
          for (const auto& [key, v] : regs) {
            if (key.first >= kInterconnectFirstPage) regs_[key] = v;
          }
        }
        // Until this time Resolve reports no link and Control shows the reset bit.
        reset_until_ns_ = Now() + config_.reset_ns;
        // The other bits of the written value are dropped: writing 0x9100 leaves the control
        // register at its 0x1140 default.
        return;
      }
      {
        const uint16_t old = Get(0, kControl);
        // The restart bit acts once and is not stored, so it reads back as 0.
        Set(0, kControl, static_cast<uint16_t>(value & ~kCtrlRestartAn));
        if ((value & kCtrlRestartAn) || ((old ^ value) & kCtrlLinkBits)) LinkEvent();
      }
      return;
    case kBasicStatus:
    case kId1:
    case kId2:
    case kPartnerAbility:
    case kGigStatus:
      return;  // read-only
    default:
      break;
  }
  if (config_.window_port && reg == config_.window_port) {
    window_address_ = value;
    return;
  }
  if (config_.window_port && reg == config_.window_port + 1) {
    SetWindow(window_address_, value);
    return;
  }
  if (config_.mmd && reg == kMmdControl) {
    mmd_ctrl_ = value;
    return;
  }
  // The top two bits of register 13 choose what register 14 means: zero for the address, otherwise
  // data. To write 7.0x20, write 7 to 13, 0x20 to 14, 0x4007 to 13, then the value to 14.
  if (config_.mmd && reg == kMmdData) {
    if (mmd_ctrl_ & 0xC000)
      SetMmd(mmd_ctrl_ & 0x1F, mmd_address_, value);
    else
      mmd_address_ = value;
    return;
  }
  if (config_.emi && (config_.emi_page < 0 || page_ == static_cast<uint32_t>(config_.emi_page)) &&
      (reg == kEmiAddress || reg == kEmiData)) {
    if (reg == kEmiAddress)
      emi_address_ = value;
    else
      SetEmi(emi_address_, value);
    return;
  }
  if (config_.debug_port && address == 2 && reg == config_.debug_port) {
    debug_address_ = value;
    return;
  }
  if (config_.debug_port && address == 2 && reg == config_.debug_port + 1) {
    SetDebug(debug_address_, value);
    return;
  }
  if (const PageSelect* p = PageSelectAt(address, reg)) {
    page_ = static_cast<uint32_t>(value >> p->shift);
    return;
  }
  if (reg >= kFirstPagedReg && config_.wakeup_page &&
      (page_ == kWakeupPage || page_ == kWakeupHostPage) &&
      (reg == kWakeupAddressReg || reg == kWakeupDataReg)) {
    // A write while the area is closed is dropped and does not land in the paged store.
    if (!WakeupOpen()) return;
    if (reg == kWakeupAddressReg)
      wakeup_address_ = value;
    else
      SetWakeup(wakeup_address_, value, page_ == kWakeupHostPage);
    return;
  }
  // Registers 4 and 9 end up here too. LocalAbilities picks up their new bits at the next Resolve.
  Set(page_, reg, value);
  CalvaneWritten(reg, value);
}

// ---- PhyBusModel ----

Phy& PhyBusModel::AddPhy(const PhyConfig& config) {
  std::lock_guard<std::mutex> lock(mu_);
  phys_.push_back(std::make_unique<Phy>(config));
  // The vector holds pointers, so this reference stays valid as more PHYs are added. Calls made
  // through it do not take mu_.
  return *phys_.back();
}

void PhyBusModel::SetAbsent(uint8_t address, bool absent) {
  std::lock_guard<std::mutex> lock(mu_);
  // One bit per address, so address must be below 32 for the shift to be defined.
  absent_ = absent ? absent_ | (1u << address) : absent_ & ~(1u << address);
}

void PhyBusModel::SetPowerDown(bool down) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : phys_) p->SetPoweredDown(down);
}

void PhyBusModel::SetGigabitDisabled(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : phys_) p->SetGigabitDisabled(on);
}

void PhyBusModel::SetFloating(uint8_t address, bool floating) {
  std::lock_guard<std::mutex> lock(mu_);
  floating_ = floating ? floating_ | (1u << address) : floating_ & ~(1u << address);
}

void PhyBusModel::FailRegister(uint8_t address, uint8_t reg, bool fail) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fail)
    failing_.insert({address, reg});
  else
    failing_.erase({address, reg});
}

// The caller must hold mu_. If two PHYs share an address, the one added first answers.
Phy* PhyBusModel::At(uint8_t address) {
  if (address >= 32 || (absent_ & (1u << address))) return nullptr;
  for (auto& p : phys_)
    if (p->AnswersAt(address)) return p.get();
  return nullptr;
}

bool PhyBusModel::Read(uint8_t phy_address, uint8_t reg, uint16_t* value) {
  std::lock_guard<std::mutex> lock(mu_);
  // Floating comes before absent and failing: the read succeeds with all ones and is not logged.
  if (phy_address < 32 && (floating_ & (1u << phy_address))) {
    *value = 0xFFFF;
    return true;
  }
  Phy* p = At(phy_address);
  // On failure *value is left as it was and nothing is logged.
  if (!p || failing_.count({phy_address, reg})) return false;
  const bool ok = p->Read(phy_address, reg, value);
  accesses_.push_back({phy_address, reg, false, *value});
  return ok;
}

bool PhyBusModel::Write(uint8_t phy_address, uint8_t reg, uint16_t value) {
  std::vector<std::vector<uint8_t>> frames;
  FrameSink sink;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A floating address takes the write without error, and no PHY sees it.
    if (phy_address < 32 && (floating_ & (1u << phy_address))) return true;
    Phy* p = At(phy_address);
    if (!p || failing_.count({phy_address, reg})) return false;
    p->Write(phy_address, reg, value);
    accesses_.push_back({phy_address, reg, true, value});
    frames = p->TakeFrames();
    // Copied so that it can be called after the lock is released. A sink that calls back into the
    // bus would otherwise block on mu_.
    sink = sink_;
  }
  // A TDR pulse's echo reaches the MAC outside the bus's lock.
  if (sink) {
    for (const std::vector<uint8_t>& f : frames) sink(f);
  }
  return true;
}

void PhyBusModel::SetFrameSink(FrameSink sink) {
  std::lock_guard<std::mutex> lock(mu_);
  sink_ = std::move(sink);
}

void PhyBusModel::HardReset() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : phys_) p->HardReset();
}

bool PhyBusModel::LineLoopback() {
  constexpr uint16_t kLineLoopbackBit = 1u << 14;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : phys_) {
    // Checks the stored registers of every PHY, whatever its layout. Get has no side effects, so
    // nothing is latched, cleared or logged.
    if ((p->Get(2, 21) | p->Get(0, 20)) & kLineLoopbackBit) return true;
  }
  return false;
}

std::vector<PhyBusModel::Access> PhyBusModel::TakeAccesses() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Access> out;
  // Hands the log over and leaves accesses_ empty, so each access is returned once.
  out.swap(accesses_);
  return out;
}

}  // namespace sim::ambri
