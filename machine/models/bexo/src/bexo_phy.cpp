// The Bexo model's MDI control register, its PHY and the link against the
// partner, the external plug or the PHY's own loopback.
#include "sim/models/bexo.h"

namespace sim::bexo {

namespace {

constexpr uint16_t kControlReset = 0x8000;
constexpr uint16_t kControlLoopback = 0x4000;
constexpr uint16_t kControlSpeed100 = 0x2000;
constexpr uint16_t kControlAutoNeg = 0x1000;
constexpr uint16_t kControlRestart = 0x0200;
constexpr uint16_t kControlFullDuplex = 0x0100;
constexpr uint16_t kStatusLink = 0x0004;
constexpr uint16_t kStatusAutoNegDone = 0x0020;
constexpr uint16_t kOverrideFlag = 0x8000;

// Mode bits as the advertisement carries them from bit 5: 10H, 10F, 100H,
// 100F.
constexpr uint16_t kMode10Half = 1;
constexpr uint16_t kMode10Full = 2;
constexpr uint16_t kMode100Half = 4;
constexpr uint16_t kMode100Full = 8;

// A partner offers each mode up to its best: 100 full gives 0xF, 100 half gives 0x5, 10 full gives
// 0x3.
uint16_t PartnerModes(uint32_t speed, bool full) {
  uint16_t modes = kMode10Half;
  if (full) modes |= kMode10Full;
  if (speed >= 100) {
    modes |= kMode100Half;
    if (full) modes |= kMode100Full;
  }
  return modes;
}

}  // namespace

PhyPart::PhyPart(const Config& config)
    : config_(config), cable_test_(std::make_shared<PhyCableTest>(CableTestKind::kOrla)) {
  partner_ = config.link_partner;
  plug_ = config.loopback_plug;
  ResetPhy();
  // Must follow ResetPhy, because LinkLocked reads the control and advertisement registers.
  // Starting from the present state keeps the first NoteLinkLocked from reporting a change that
  // never happened.
  last_link_ = LinkLocked().up;
}

void PhyPart::ResetPhy() {
  regs_ = {};
  regs_[0] = kControlSpeed100 | kControlAutoNeg | kControlFullDuplex;
  regs_[1] = 0x7809;
  regs_[2] = static_cast<uint16_t>(config_.phy_id >> 16);
  regs_[3] = static_cast<uint16_t>(config_.phy_id);
  // Bits 5 to 8 are all set, so the PHY advertises all four modes.
  regs_[4] = 0x01E1;
  regs_[27] = config_.phy_override ? kOverrideFlag : 0;
  link_latch_ = false;
  an_latch_ = false;
}

void PhyPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kMdiControl, .name = "MDI_CONTROL", .writable = 0x0FFFFFFF});
  rows.push_back({.offset = kLinkChange, .name = "LINK_CHANGE", .w1c = kLinkChangeBit});
}

void PhyPart::Attach(RegisterFile& regs) {
  // One write carries a whole MDI operation: data in bits 0-15, register in 16-20, PHY address in
  // 21-25, opcode in 26-27. For instance 0x00210000 names register 1 of PHY 1. The operation is
  // done at once; only the ready bit is delayed.
  regs.OnWrite(kMdiControl, [this](HookContext& ctx, Register&, const WriteEvent& e) {
    const auto frame = static_cast<uint32_t>(e.written);
    const uint32_t reg = (frame >> 16) & 0x1F;
    const uint32_t address = (frame >> 21) & 0x1F;
    const uint32_t opcode = frame & 0x0C000000;
    uint16_t data = static_cast<uint16_t>(frame);
    std::lock_guard lock(mu_);
    // At an address with no PHY a read gives all ones and a write is lost, yet the operation still
    // becomes ready, so a host scanning addresses does not hang.
    if (address != config_.phy_address()) {
      if (opcode == kMdiRead) data = 0xFFFF;
    } else if (opcode == kMdiWrite) {
      WriteLocked(reg, data);
      // A register write can bring the link up or down, so the change is noted right after it.
      NoteLinkLocked(ctx);
    } else if (opcode == kMdiRead) {
      data = ReadLocked(reg);
    }
    ctx.Set(kMdiControl, (frame & 0x0FFF0000) | data);
    // A count of 0 makes the read hook return early, so ready never appears. The fault is looked
    // at only here: an operation already counting down still completes.
    polls_left_ = never_ready_ ? 0 : kMdiPolls;
  });
  regs.OnRead(kMdiControl, [this](HookContext&, Register& r) {
    std::lock_guard lock(mu_);
    if (polls_left_ == 0) return;
    // Ready shows in the very read that takes the count to 0; the reads before it return the
    // register without it.
    if (--polls_left_ == 0) r.value |= kMdiReady;
  });
}

void PhyPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("phy.mdi_never_ready", "the MDI control register never shows ready",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   never_ready_ = on;
                 });
}

bool PhyPart::PlugLocked() const {
  if (cable_ == nullptr) return plug_;
  return cable_->Partner({.connected = partner_ || plug_, .loopback_plug = plug_}).loopback_plug;
}

bool PhyPart::FarEndLocked() const {
  if (cable_ == nullptr) return partner_ || plug_;
  // 10 and 100 Mb/s run on pairs A and B.
  return cable_->Partner({.connected = partner_ || plug_, .loopback_plug = plug_}).connected &&
         cable_->GroupCarries(0);
}

// The order decides: PHY loopback gives a link with nothing attached, then a far end is required,
// and only then do negotiation or the forced mode count.
PhyPart::Link PhyPart::LinkLocked() const {
  const uint16_t control = regs_[0];
  if (control & kControlLoopback) {
    return {true, (control & kControlSpeed100) ? 100u : 10u, (control & kControlFullDuplex) != 0};
  }
  if (!FarEndLocked()) return {};
  const bool plug = PlugLocked();
  if (control & kControlAutoNeg) {
    const uint16_t ours = (regs_[4] >> 5) & 0xF;
    // A plug returns the PHY's own advertisement, so the best mode advertised wins. Against a 100
    // half partner, 0xF & 0x5 leaves 100 half; with no mode in common there is no link.
    const uint16_t theirs =
        plug ? ours : PartnerModes(config_.partner_speed, config_.partner_full_duplex);
    const uint16_t common = ours & theirs;
    if (common & kMode100Full) return {true, 100, true};
    if (common & kMode100Half) return {true, 100, false};
    if (common & kMode10Full) return {true, 10, true};
    if (common & kMode10Half) return {true, 10, false};
    return {};
  }
  const uint32_t speed = (control & kControlSpeed100) ? 100 : 10;
  // Forced to 100 against a 10 partner there is no link. Forced to 10 against a 100 partner the
  // link runs at 10, with the duplex taken from the control register.
  if (!plug && speed > config_.partner_speed) return {};
  return {true, speed, (control & kControlFullDuplex) != 0};
}

uint16_t PhyPart::CodeLocked(const Link& link) const {
  if (link.speed_mbps >= 100) return link.full_duplex ? kCode100Full : kCode100Half;
  return link.full_duplex ? kCode10Full : kCode10Half;
}

// Raises the link change bit only when the state differs from the last one noted. SetLinkPartner
// and the cable listener have no context and leave last_link_ alone, so their change is reported
// at the next call if it still holds then.
void PhyPart::NoteLinkLocked(HookContext& ctx) {
  const bool up = LinkLocked().up;
  if (!up) {
    link_latch_ = false;
    an_latch_ = false;
  }
  if (up != last_link_) ctx.Set(kLinkChange, ctx.Get(kLinkChange) | kLinkChangeBit);
  last_link_ = up;
}

bool PhyPart::HasCableTest() const {
  return config_.phy_id == nalids::bexo::kCablePhyIdF || config_.phy_id == nalids::bexo::kCablePhyId10;
}

// The orla PHY's cable test sees each access after the PHY's own handling.
uint16_t PhyPart::ReadLocked(uint32_t reg) {
  uint16_t value = ReadRegisterLocked(reg);
  if (HasCableTest()) cable_test_->AfterRead(0, static_cast<uint8_t>(reg), &value);
  return value;
}

void PhyPart::WriteLocked(uint32_t reg, uint16_t value) {
  WriteRegisterLocked(reg, value);
  if (HasCableTest()) cable_test_->AfterWrite(0, static_cast<uint8_t>(reg), value);
}

uint16_t PhyPart::ReadRegisterLocked(uint32_t reg) {
  const Link link = LinkLocked();
  const bool autoneg = (regs_[0] & kControlAutoNeg) && !(regs_[0] & kControlLoopback);
  switch (reg) {
    case 1: {
      // Link and negotiation-done latch low: the value uses the latches as they stood, then
      // reloads them. After a drop and recovery the first read shows link down and the second
      // shows it up, so reading has a side effect.
      uint16_t value = regs_[1] & ~(kStatusLink | kStatusAutoNegDone);
      if (link_latch_ && link.up) value |= kStatusLink;
      if (an_latch_ && link.up && autoneg) value |= kStatusAutoNegDone;
      link_latch_ = link.up;
      an_latch_ = link.up && autoneg;
      return value;
    }
    case 5:
      if (!autoneg || !link.up || PlugLocked()) return 0;
      // A 100 full partner reads as 0x41E1, a 100 half one as 0x40A1.
      return static_cast<uint16_t>(
          PartnerModes(config_.partner_speed, config_.partner_full_duplex) << 5 | 0x4001);
    case 16:
      return static_cast<uint16_t>((regs_[16] & ~3u) | (link.up ? CodeLocked(link) : 0));
    case 17:
      if (!config_.alternate_phy()) return regs_[17];
      return static_cast<uint16_t>((regs_[17] & ~0x6400u) | (link.up ? 0x0400 : 0) |
                                   (link.up ? CodeLocked(link) << 13 : 0));
    default:
      return regs_[reg];
  }
}

void PhyPart::WriteRegisterLocked(uint32_t reg, uint16_t value) {
  switch (reg) {
    case 0:
      if (value & kControlReset) {
        // Control back to its reset value and the status latches low; the
        // advertisement and the other registers keep what was written.
        regs_[0] = kControlSpeed100 | kControlAutoNeg | kControlFullDuplex;
        link_latch_ = false;
        an_latch_ = false;
        return;
      }
      // The restart bit is not stored, so it reads back 0. Nothing needs restarting, because
      // LinkLocked works out the negotiation each time it is asked.
      regs_[0] = value & ~kControlRestart;
      return;
    case 1:
    case 2:
    case 3:
    case 5:
      return;  // read only
    case 27:
      // The override flag mirrors the board's configuration; the host can change only the other
      // bits.
      regs_[27] = static_cast<uint16_t>((value & ~kOverrideFlag) |
                                        (config_.phy_override ? kOverrideFlag : 0));
      return;
    default:
      regs_[reg] = value;
  }
}

PhyPart::Link PhyPart::LinkNow() {
  std::lock_guard lock(mu_);
  return LinkLocked();
}

bool PhyPart::PhyLoopback() {
  std::lock_guard lock(mu_);
  return (regs_[0] & kControlLoopback) != 0;
}

bool PhyPart::PlugIn() {
  std::lock_guard lock(mu_);
  return PlugLocked();
}

// The cable must not be null, though the link code copes with having none. The lock is released
// before the listener is added, as the listener takes mu_ itself.
void PhyPart::SetCable(Cable* cable) {
  {
    std::lock_guard lock(mu_);
    cable_ = cable;
    // Clearing the latches here records the loss even if no register is read before the link
    // returns.
    if (!LinkLocked().up) link_latch_ = an_latch_ = false;
  }
  cable_test_->SetCable(cable);
  cable->AddListener([this] {
    std::lock_guard lock(mu_);
    if (!LinkLocked().up) link_latch_ = an_latch_ = false;
  });
}

void PhyPart::SetLinkPartner(bool connected) {
  std::lock_guard lock(mu_);
  partner_ = connected;
  if (!LinkLocked().up) link_latch_ = an_latch_ = false;
}

void PhyPart::SetLoopbackPlug(bool plugged) {
  std::lock_guard lock(mu_);
  plug_ = plugged;
  if (!LinkLocked().up) link_latch_ = an_latch_ = false;
}

// Gives the stored value: computed bits such as link status are missing and the latches do not
// move. A register outside the array throws.
uint16_t PhyPart::Peek(uint32_t reg) {
  std::lock_guard lock(mu_);
  return regs_.at(reg);
}

// Bypasses the read-only registers and the reset bit, and neither notes a link change nor clears
// the latches.
void PhyPart::Poke(uint32_t reg, uint16_t value) {
  std::lock_guard lock(mu_);
  regs_.at(reg) = value;
}

}  // namespace sim::bexo
