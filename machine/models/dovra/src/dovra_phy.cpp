/*
 * Simulates an Ethernet PHY chip as seen through its numbered device and register addresses.
 * Written values go into a sparse map, while status registers are computed when read. Resolve
 * derives the link from the time passed in, the stored registers, the partner and the cable, so no
 * timer runs here: a reset or negotiation is just a recorded time that later calls compare
 * against. SetPartner, Write and the cable listener move those times. They also share a latch with
 * Read, so a link drop between two polls is still reported once.
 */
#include "sim/models/dovra_phy.h"

#include <limits>

#include "sim/clock.h"

namespace sim::dovra {

namespace {

constexpr uint8_t kPma = 1, kPhyXs = 4, kAn = 7, kVendor = 0x1E;
constexpr uint16_t kIdHigh = 2, kIdLow = 3, kSpeedAbility = 4, kExtAbility = 0xB;
constexpr uint16_t kXsReset = 0x8000;
constexpr uint16_t kExtTResetHold = 0xC479, kExtTHoldBit = 0x8000;
constexpr uint16_t kAnRestart = 0x0200;
constexpr uint16_t kAnStatus = 1, kAnAdvert = 0x10, kAn10GControl = 0x20, kAnXnpTx = 0x17;
constexpr uint16_t kAnPartner = 0x13, kAnProvision = 0xC400;
constexpr uint16_t kLowPower = 0x0800;
constexpr uint16_t kTnStatus = 1, kTnFirmware = 0xB, kTnAlarm = 0x9005;
constexpr uint16_t kFirmware = 0x20;
constexpr uint16_t kNlCommand = 0xC30A, kNlData = 0xC30B, kNlStatus = 0xC30C;
constexpr uint16_t kNlReadBit = 0x0100;
constexpr uint16_t kNlLink = 0xC79F, kNlFault = 0xC00C;

struct Mode {
  uint16_t ability;
  uint32_t mbps;
};
// Highest first.
constexpr Mode kModes[] = {{kAbility10GFull, 10000},
                           {kAbility5000Full, 5000},
                           {kAbility2500Full, 2500},
                           {kAbility1000Full, 1000},
                           {kAbility100Full, 100}};

}  // namespace

PhyConfig PhyConfig::Tn(uint8_t address) {
  PhyConfig c;
  c.kind = PhyKind::kTn;
  c.id = 0x00A19410;
  c.address = address;
  return c;
}

PhyConfig PhyConfig::Nl(uint8_t address) {
  PhyConfig c;
  c.kind = PhyKind::kNl;
  c.id = 0x03429050;
  c.address = address;
  c.speed_ability = 0x0001;
  c.ext_ability = 0;
  return c;
}

PhyConfig PhyConfig::Copper(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.kind = PhyKind::kCopper;
  c.id = id;
  c.address = address;
  return c;
}

PhyConfig PhyConfig::Unknown(bool copper_abilities, uint8_t address) {
  PhyConfig c;
  c.kind = PhyKind::kUnknown;
  c.id = 0x7E5700A0;
  c.address = address;
  c.ext_ability = copper_abilities ? 0x00A4 : 0;
  return c;
}

Phy::Phy(const PhyConfig& config, Board board) : config_(config), board_(std::move(board)) {
  PowerOn();
}

// Clears the map, then seeds the four autonegotiation registers Advertised reads, so both must
// agree on registers and bits. Partner, cable, times and latches are left alone; the reset branch
// of Write sets those it needs itself. With speed ability 0x0020 present, the last line stores
// 0x0100 | 0x0C01 = 0x0D01.
void Phy::PowerOn() {
  regs_.clear();
  // Everything it can run is advertised at power-on.
  const uint16_t speeds = config_.speed_ability;
  regs_[{kAn, kAn10GControl}] = (speeds & 0x0001) ? 0x1000 : 0;
  regs_[{kAn, kAnProvision}] = (speeds & 0x0010) ? 0x8000 : 0;
  regs_[{kAn, kAnXnpTx}] = config_.kind == PhyKind::kTn && (speeds & 0x0010) ? 0x4000 : 0;
  regs_[{kAn, kAnAdvert}] = static_cast<uint16_t>(((speeds & 0x0020) ? 0x0100 : 0) | 0x0C01);
}

uint16_t Phy::Advertised() const {
  uint16_t a = 0;
  if (Get(kAn, kAn10GControl) & 0x1000) a |= kAbility10GFull;
  const uint16_t provision = Get(kAn, kAnProvision);
  // The 1 Gb/s bit sits in a different register on kTn, so 0x8000 in the provisioning register has
  // no effect there.
  const bool gig =
      config_.kind == PhyKind::kTn ? (Get(kAn, kAnXnpTx) & 0x4000) != 0 : (provision & 0x8000) != 0;
  if (gig) a |= kAbility1000Full;
  if (provision & 0x0400) a |= kAbility2500Full;
  if (provision & 0x0800) a |= kAbility5000Full;
  if (Get(kAn, kAnAdvert) & 0x0100) a |= kAbility100Full;
  return a;
}

// Changes nothing, so callers may ask for the link before and after a change. During a reset or in
// low power it returns an untouched PhyLink.
PhyLink Phy::Resolve(uint64_t now_ns) const {
  PhyLink link;
  if (now_ns < reset_until_ns_ || (Get(kVendor, 0) & kLowPower)) return link;
  // This kind does not negotiate: the link follows the board's callback, and an unset callback
  // counts as down.
  if (config_.kind == PhyKind::kNl) {
    link.up = board_.fiber_up && board_.fiber_up();
    link.speed_mbps = link.up ? 10000 : 0;
    return link;
  }
  const LinkPartner partner = cable_ != nullptr ? cable_->Partner(partner_) : partner_;
  if (!has_partner_ || !partner.connected || !partner.autoneg) return link;
  if (cable_ != nullptr && !cable_->GroupCarries(0)) return link;
  // The end time is inclusive: started at 1000 with an_ns of 500, negotiation is complete at 1500.
  link.autoneg_complete = !an_never_ && now_ns >= an_started_ns_ + config_.an_ns;
  // A loopback plug returns the PHY's own abilities, so its best advertised mode wins. The cable
  // mask is ANDed in and can remove modes but not add them.
  uint16_t common = Advertised() & (partner.loopback_plug ? Advertised() : partner.abilities);
  if (cable_ != nullptr) common &= cable_->AbilityMask(common, true);
  // Stops at the first shared mode, so the table's order decides the speed. Without a shared mode,
  // negotiation can complete while the link stays down.
  for (const Mode& m : kModes) {
    if (!(common & m.ability)) continue;
    link.up = link.autoneg_complete;
    link.speed_mbps = link.up ? m.mbps : 0;
    break;
  }
  return link;
}

// Uses find rather than operator[], so reading an unwritten register gives 0 without creating an
// entry.
uint16_t Phy::Get(uint8_t device, uint16_t reg) const {
  const auto it = regs_.find({device, reg});
  return it == regs_.end() ? 0 : it->second;
}

void Phy::Set(uint8_t device, uint16_t reg, uint16_t value) {
  regs_[{device, reg}] = value;
}

// The static empty list gives a device without writes something valid to refer to.
const std::vector<std::pair<uint16_t, uint16_t>>& Phy::writes(uint8_t device) const {
  static const std::vector<std::pair<uint16_t, uint16_t>> kNone;
  const auto it = writes_.find(device);
  return it == writes_.end() ? kNone : it->second;
}

// The cable must not be null, and the listener keeps this pointer, so the PHY must stay in place
// while the cable can call it. The listener goes by was_up_, the state recorded by Read.
void Phy::SetCable(Cable* cable) {
  cable_ = cable;
  cable->AddListener([this] {
    if (was_up_) latched_down_ = true;
    an_started_ns_ = Clock::Get().NowNs();
  });
}

void Phy::SetPartner(uint64_t now_ns, const LinkPartner& partner) {
  (void)SystemSideMbps(now_ns);  // the speed the line ran until now
  // Must run before partner_ is replaced, or the loss of the old link would be missed. Connecting
  // an identical partner restarts negotiation too.
  if (Resolve(now_ns).up) latched_down_ = true;
  partner_ = partner;
  has_partner_ = true;
  an_started_ns_ = now_ns;
}

// Reading has side effects: the link state is recorded first, whatever the register. Then the
// cable test, the kExtT registers and the computed registers get their turn, and the stored value
// answers last.
uint16_t Phy::Read(uint64_t now_ns, uint8_t device, uint16_t reg) {
  const PhyLink link = Resolve(now_ns);
  if (was_up_ && !link.up) latched_down_ = true;
  was_up_ = link.up;
  if (uint16_t tdr = 0; TdrRead(now_ns, device, reg, &tdr)) return tdr;
  if (config_.kind == PhyKind::kExtT) {
    if (const std::optional<uint16_t> v = ExtTRead(now_ns, link, device, reg)) return *v;
  }
  if (device == kPma) {
    switch (reg) {
      // The identifier is split across two registers: 0x00A19410 reads as 0x00A1 here and 0x9410
      // in the next.
      case kIdHigh:
        return static_cast<uint16_t>(config_.id >> 16);
      case kIdLow:
        return static_cast<uint16_t>(config_.id);
      case kSpeedAbility:
        return config_.speed_ability;
      case kExtAbility:
        return config_.ext_ability;
      default:
        break;
    }
    if (config_.kind == PhyKind::kTn && reg == kTnAlarm) return over_temperature_ ? 0x0008 : 0;
    if (config_.kind == PhyKind::kNl) {
      switch (reg) {
        case kNlStatus:
          // Reads 3 while the module access runs, then 1 if a byte came back or 2 if none did. The
          // byte itself is returned in the upper half of kNlData.
          if (module_pending_ && now_ns < module_done_ns_) return 0x3;
          module_pending_ = false;
          return module_result_ ? 0x1 : 0x2;
        case kNlData:
          return module_result_ ? static_cast<uint16_t>(*module_result_ << 8) : 0;
        case kNlLink:
          return link.up ? 0x1 : 0x0;
        case kNlFault:
          return link.up && !nl_fault_stuck_ ? 0x0 : 0x1;
        default:
          break;
      }
    }
  }
  if (device == kPhyXs && reg == 0) {
    const uint16_t stored = Get(kPhyXs, 0);
    // The reset bit comes from the time, not from the map, so a polling driver sees it clear once
    // reset_until_ns_ is reached.
    return static_cast<uint16_t>(now_ns < reset_until_ns_ ? stored | kXsReset : stored & ~kXsReset);
  }
  if (device == kAn) {
    if (reg == kAnStatus) {
      uint16_t v = 0;
      if (link.autoneg_complete) v |= 0x0020;
      // The link bit latches low. After a drop and recovery the first read gives 0x0020 and clears
      // the latch, and the second gives 0x0024.
      if (link.up && !latched_down_) v |= 0x0004;
      latched_down_ = false;
      return v;
    }
    if (reg == kAnPartner) {
      if (!link.autoneg_complete) return 0;
      uint16_t v = 0;
      if (partner_.pause) v |= 0x0400;
      if (partner_.asym_pause) v |= 0x0800;
      if (partner_.abilities & kAbility100Full) v |= 0x0100;
      return v;
    }
  }
  if (device == kVendor) {
    if (config_.kind == PhyKind::kTn && reg == kTnStatus) {
      uint16_t v = 0;
      if (link.up) v |= 0x0008;
      if (link.up && link.speed_mbps == 1000) v |= 0x0010;
      return v;
    }
    if (reg == (config_.kind == PhyKind::kTn ? kTnFirmware : kFirmware))
      return config_.firmware_version;
  }
  return Get(device, reg);
}

void Phy::Write(uint64_t now_ns, uint8_t device, uint16_t reg, uint16_t value) {
  // Logged before any filtering, so writes() also shows writes to the identification registers,
  // which are then dropped.
  writes_[device].emplace_back(reg, value);
  TdrWritten(now_ns, device, reg, value);
  if (device == kPma &&
      (reg == kIdHigh || reg == kIdLow || reg == kSpeedAbility || reg == kExtAbility)) {
    return;
  }
  if (device == kPhyXs && reg == 0 && (value & kXsReset)) {
    global_alarm_ = 0;
    link_changed_ = false;
    // Asked before PowerOn and the new times take the link down, otherwise the drop would not be
    // latched.
    if (Resolve(now_ns).up) latched_down_ = true;
    PowerOn();
    resets_++;
    tdr_.busy = false;  // a reset ends a running cable test
    system_mbps_ = 0;
    // The maximum time keeps a stuck reset from ending: the reset bit stays set and Resolve
    // reports no link.
    reset_until_ns_ =
        reset_stuck_ ? std::numeric_limits<uint64_t>::max() : now_ns + config_.reset_ns;
    // Negotiation starts when the reset ends, so the link needs reset_ns plus an_ns from here.
    an_started_ns_ = now_ns + config_.reset_ns;
    regs_[{kPhyXs, 0}] = static_cast<uint16_t>(value & ~kXsReset);
    if (config_.kind == PhyKind::kExtT) {
      reset_seen_ = true;
      // Has to follow PowerOn, which would erase the bit.
      regs_[{kVendor, kExtTResetHold}] |= kExtTHoldBit;
    }
    return;
  }
  // The restart bit clears itself: the other bits are stored without it.
  if (device == kAn && reg == 0 && (value & kAnRestart)) {
    if (Resolve(now_ns).up) latched_down_ = true;
    an_started_ns_ = now_ns;
    regs_[{kAn, 0}] = static_cast<uint16_t>(value & ~kAnRestart);
    return;
  }
  if (config_.kind == PhyKind::kNl && device == kPma && reg == kNlCommand) {
    regs_[{device, reg}] = value;
    if (!(value & kNlReadBit)) return;
    module_pending_ = true;
    module_done_ns_ = now_ns + config_.module_read_ns;
    // For 0xA105 the read bit is set, the address is 0xA1 & 0xFE = 0xA0 and the offset is 0x05.
    // The byte is fetched now but stays hidden behind the busy status until module_done_ns_.
    const uint8_t address = static_cast<uint8_t>((value >> 8) & 0xFE);
    const uint8_t offset = static_cast<uint8_t>(value);
    module_result_ = board_.module_byte ? board_.module_byte(address, offset) : std::nullopt;
    return;
  }
  regs_[{device, reg}] = value;
}

}  // namespace sim::dovra
