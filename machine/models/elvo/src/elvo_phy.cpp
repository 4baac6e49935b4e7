// The Elvo model's MDIO bus, the PHYs of the ports and the link.
#include <algorithm>

#include "sim/clock.h"
#include "sim/models/elvo.h"

namespace sim::elvo {

namespace {

// Frame fields.
constexpr uint32_t Start(uint32_t f) {
  return f >> 30;
}
constexpr uint32_t Op(uint32_t f) {
  return (f >> 28) & 3;
}
constexpr uint32_t Address(uint32_t f) {
  return (f >> 23) & 0x1F;
}
constexpr uint32_t Field(uint32_t f) {
  return (f >> 18) & 0x1F;
}

// When the log reaches 65536 frames, Frame drops the oldest 32768 in one go, so the cost of
// shifting the rest is paid rarely and not on each frame.
constexpr size_t kFramesKept = 1 << 16;
constexpr uint32_t kClause22 = 1;
constexpr uint32_t kC22Write = 1, kC22Read = 2;
constexpr uint32_t kC45Address = 0, kC45Write = 1, kC45ReadIncrement = 2, kC45Read = 3;

// Puts the device above the 16 bits of the register, so (3, 0xD7FD) becomes 0x3D7FD. A reg wider
// than 16 bits would spill into the device part.
constexpr uint32_t Key(uint32_t device, uint32_t reg) {
  return device << 16 | reg;
}

// Clause-45 registers with a meaning.
constexpr uint32_t kPmaControl = Key(1, 0);
constexpr uint32_t kPhyId1 = Key(1, 2);
constexpr uint32_t kPhyId2 = Key(1, 3);
constexpr uint32_t kFirmwareControl = Key(1, 0xC300);
constexpr uint32_t kLinkRegister = Key(3, 0x21);
constexpr uint32_t kHeartbeat = Key(3, 0xD7EE);
constexpr uint32_t kFirmwareStatus = Key(3, 0xD7FD);
constexpr uint32_t kKick = Key(3, 0xE854);
constexpr uint16_t kLoopbackBit = 0x4000;
constexpr uint32_t kSpeed = Key(7, 0x30);

// Clause-22 reset values.
constexpr uint16_t kC22Control = 0x1140;
constexpr uint16_t kC22Status = 0x7949;
constexpr uint16_t kC22StatusLink = 0x0004;
constexpr uint16_t kC22Advertise = 0x01E1;

}  // namespace

// For these types ReadyLocked waits until the firmware has been started and has booted. Other
// clause-45 types are ready at once.
bool HasFirmware(uint32_t type) {
  return type == 3 || type == 4 || type == 8 || type == 9;
}

PhyPart::PhyPart(const Config& config) : config_(config), wired_(config.ports_wired) {
  for (uint32_t p = 0; p < config.functions; ++p) {
    Phy& phy = phys_[p];
    phy.type = config.phy_type[p];
    phy.clause22 = IsClause22Type(phy.type);
    // A clause-45 PHY answers at the configured address plus its port number: address 1 on port 2
    // becomes 3. A clause-22 PHY uses the configured address as it stands.
    phy.bus_address = config.phy_address[p] + (phy.clause22 ? 0 : p);
    phy.partner = config.link_partner;
    phy.plug = config.loopback_plug;
    ResetPhy(phy);
    // This must follow ResetPhy, which clears the flag. The start time stays 0, so the boot delay
    // counts from the clock's zero.
    if (config.firmware_running && !phy.clause22) phy.firmware = true;
  }
}

// Restores registers and firmware state only. The type, bus address, partner and plug describe how
// the port is built and cabled, so they survive a reset the driver asks for.
void PhyPart::ResetPhy(Phy& phy) {
  phy.c22 = {};
  phy.c22[0] = kC22Control;
  phy.c22[1] = kC22Status;
  // The identifier is split over two registers, high half first: 0x12345678 reads as 0x1234 in
  // register 2 and 0x5678 in register 3.
  phy.c22[2] = static_cast<uint16_t>(config_.phy_id >> 16);
  phy.c22[3] = static_cast<uint16_t>(config_.phy_id);
  phy.c22[4] = kC22Advertise;
  phy.c45_address = {};
  phy.c45.clear();
  phy.firmware = false;
  phy.firmware_since_ns = 0;
  phy.kick = 0;
}

void PhyPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = IndexedAt(kMdio), .name = "MDIO", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = IndexedAt(kMdioStatus), .name = "MDIO_STATUS", .w1c = 0x1});
  for (uint32_t p = 0; p < config_.functions; ++p) {
    rows.push_back({.offset = IndexedAt(kLinkStatus + PortBlock(p)), .name = "LINK_STATUS"});
    rows.push_back({.offset = IndexedAt(kLaneStatus + PortBlock(p)), .name = "LANE_STATUS"});
  }
}

void PhyPart::Attach(RegisterFile& regs) {
  regs.OnWrite(IndexedAt(kMdio), [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    Frame(ctx, static_cast<uint32_t>(reg.value));
  });
  for (uint32_t p = 0; p < config_.functions; ++p) {
    // The link is worked out at each read, so a change of cable, fault or firmware state needs no
    // push into the register file.
    regs.OnRead(IndexedAt(kLinkStatus + PortBlock(p)), [this, p](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      reg.value = LinkUpLocked(p, Now()) ? kLinkStatusInSync : 0;
    });
    regs.OnRead(IndexedAt(kLaneStatus + PortBlock(p)), [this, p](HookContext&, Register& reg) {
      std::lock_guard<std::mutex> lock(mu_);
      reg.value = LinkUpLocked(p, Now()) ? kLaneStatusInSync : 0;
    });
  }
}

void PhyPart::AddFaults(FaultRegistry& faults) {
  // Builds a setter that takes mu_, because Frame and the read hooks read these flags under the
  // same lock. It keeps a pointer into this object, which must stay in place while the registry
  // can call it.
  auto flag = [this](bool* target) {
    return [this, target](bool on) {
      std::lock_guard<std::mutex> lock(mu_);
      *target = on;
    };
  };
  faults.AddFlag("phy.not_responding", "MDIO frames are never completed (0x21F0 reads 0)",
                 flag(&not_responding_));
  faults.AddFlag("phy.no_heartbeat", "the 10-gigabit PHY firmware's heartbeat stands still",
                 flag(&no_heartbeat_));
  faults.AddFlag("phy.reset_stuck", "the clause-22 PHY's reset bit never clears",
                 flag(&reset_stuck_));
  faults.AddFlag("phy.status_needs_kick",
                 "the firmware status reads 0 until (3,0xE854) is written 0xC0 then 0x40",
                 flag(&needs_kick_));
  faults.AddFlag("phy.loopback_ignored", "PHY loopback reads back but loops nothing",
                 flag(&loopback_ignored_));
}

uint64_t PhyPart::Now() const {
  return Clock::Get().NowNs();
}

// Runs a whole MDIO frame inside the register write, so the answer and the done bit are there when
// the write returns. For example, 0x308C0000 has start 0, op 3 (clause-45 read), address 1 and
// device 3.
void PhyPart::Frame(HookContext& ctx, uint32_t frame) {
  std::lock_guard<std::mutex> lock(mu_);
  if (frames_.size() >= kFramesKept) frames_.erase(frames_.begin(), frames_.begin() + kFramesKept / 2);
  frames_.push_back(frame);
  // The frame is logged before this test, so Frames() also shows the ones that got no answer.
  // Neither register changes here.
  if (not_responding_) return;
  const uint64_t now = Now();
  Phy* phy = nullptr;
  uint32_t port = 0;
  // The first match wins: if two ports share a bus address, the lower port answers.
  for (uint32_t p = 0; p < config_.functions; ++p) {
    if (phys_[p].bus_address == Address(frame)) {
      phy = &phys_[p];
      port = p;
      break;
    }
  }
  const uint16_t data = static_cast<uint16_t>(frame);
  uint16_t answer = data;
  if (Start(frame) == kClause22) {
    const uint32_t reg = Field(frame);
    // A read that no clause-22 PHY answers gives 0xFFFF and still completes. A write leaves its
    // own data in the answer.
    if (Op(frame) == kC22Read) answer = phy != nullptr && phy->clause22 ? Read22(*phy, reg, now) : 0xFFFF;
    if (Op(frame) == kC22Write && phy != nullptr && phy->clause22) Write22(*phy, reg, data, now);
  } else if (Start(frame) == 0) {
    const uint32_t device = Field(frame);
    const bool here = phy != nullptr && !phy->clause22;
    switch (Op(frame)) {
      case kC45Address:
        // Each device keeps its own latched register address, so an address frame for device 3
        // does not disturb one sent earlier for device 1. The data frames that follow use this
        // latch.
        if (here) phy->c45_address[device] = data;
        break;
      case kC45Write:
        if (here) Write45(*phy, device, phy->c45_address[device], data, now);
        break;
      case kC45Read:
      case kC45ReadIncrement:
        answer = here ? Read45(*phy, port, device, phy->c45_address[device], now) : 0xFFFF;
        // The address moves on after the read, so repeated frames of this kind walk through
        // consecutive registers.
        if (here && Op(frame) == kC45ReadIncrement) phy->c45_address[device]++;
        break;
    }
  }
  ctx.Set(IndexedAt(kMdio), (frame & 0xFFFF0000u) | answer);
  // The done bit is only set here. The driver clears it by writing 1, as the w1c mask in AddRows
  // declares.
  ctx.Set(IndexedAt(kMdioStatus), ctx.Get(IndexedAt(kMdioStatus)) | 1);
}

// Finds a register by linear search and adds it with value 0 if it has never been touched, so even
// a read can grow the list. Don't hold the reference for long: later calls can append, and
// ResetPhy empties the list.
uint16_t& PhyPart::Reg45(Phy& phy, uint32_t device, uint32_t reg) {
  const uint32_t key = Key(device, reg);
  for (auto& [k, v] : phy.c45) {
    if (k == key) return v;
  }
  phy.c45.emplace_back(key, uint16_t{0});
  return phy.c45.back().second;
}

// The caller holds mu_. A clause-22 PHY is ready once its reset time has passed, even if the reset
// bit still reads as set, so the link returns without the driver polling register 0.
bool PhyPart::ReadyLocked(const Phy& phy, uint64_t now) const {
  if (phy.clause22) return now >= phy.c22_reset_until_ns || !(phy.c22[0] & 0x8000);
  if (!HasFirmware(phy.type)) return true;
  if (!phy.firmware) return false;
  if (needs_kick_ && phy.kick < 2) return false;
  return now - phy.firmware_since_ns >= kFirmwareBootNs;
}

bool PhyPart::LoopbackLocked(uint32_t port) {
  Phy& phy = phys_[port];
  if (phy.clause22 || loopback_ignored_) return false;
  return (Reg45(phy, 4, 0xC000) & kLoopbackBit) != 0;
}

// Readiness comes first: no cable or loopback brings up a PHY that is still booting. A wire counts
// here without a look at its far end, which Destination checks for itself.
bool PhyPart::LinkUpLocked(uint32_t port, uint64_t now) {
  const Phy& phy = phys_[port];
  if (!ReadyLocked(phy, now)) return false;
  return phy.partner || phy.plug || wired_ || LoopbackLocked(port);
}

uint16_t PhyPart::Read45(Phy& phy, uint32_t port, uint32_t device, uint32_t reg, uint64_t now) {
  const uint32_t key = Key(device, reg);
  switch (key) {
    case kPmaControl:
      // Write45 finishes a reset within the write, so the reset bit reads as clear straight away.
      return static_cast<uint16_t>(Reg45(phy, device, reg) & ~0x8000);
    case kPhyId1:
      return static_cast<uint16_t>(config_.phy_id >> 16);
    case kPhyId2:
      return static_cast<uint16_t>(config_.phy_id);
    case kHeartbeat:
      if (!phy.firmware || no_heartbeat_) return 0;
      // Milliseconds since the firmware started, cut to 16 bits: 2,500,000 ns reads as 2, and the
      // count wraps after 65,536 ms.
      return static_cast<uint16_t>((now - phy.firmware_since_ns) / 1'000'000);
    case kFirmwareStatus:
      // The status climbs with the boot: 0 while stopped or waiting for the kick, 0x10 while
      // booting, 0x30 when ready without a link, 0x70 with one.
      if (!phy.firmware || (needs_kick_ && phy.kick < 2)) return 0;
      if (!ReadyLocked(phy, now)) return 0x10;
      return LinkUpLocked(port, now) ? 0x70 : 0x30;
    case kLinkRegister:
      return static_cast<uint16_t>((Reg45(phy, device, reg) & 0x7FFF) |
                                   (LinkUpLocked(port, now) ? 0x8000 : 0));
    case kSpeed:
      return LinkUpLocked(port, now) ? config_.phy_speed_code : 0;
    default:
      return Reg45(phy, device, reg);
  }
}

void PhyPart::Write45(Phy& phy, uint32_t device, uint32_t reg, uint16_t value, uint64_t now) {
  const uint32_t key = Key(device, reg);
  // A reset drops the rest of the written value and also stops the firmware, so the driver has to
  // start it again and wait for the boot.
  if (key == kPmaControl && (value & 0x8000)) {
    ResetPhy(phy);
    return;
  }
  if (key == kFirmwareControl) {
    // Writing 2 again while the firmware runs does not restart the boot timer.
    if (value == 2 && !phy.firmware) {
      phy.firmware = true;
      phy.firmware_since_ns = now;
    } else if (value == 0) {
      phy.firmware = false;
    }
  }
  // The order counts: 0xC0 first, then 0x40. A 0x40 alone changes nothing, and a new 0xC0 after a
  // finished sequence takes it back to step 1.
  if (key == kKick) {
    if (value == 0xC0) {
      phy.kick = 1;
    } else if (value == 0x40 && phy.kick >= 1) {
      phy.kick = 2;
    }
  }
  Reg45(phy, device, reg) = value;
}

uint16_t PhyPart::Read22(Phy& phy, uint32_t reg, uint64_t now) {
  // No timer clears the reset bit; the first read of register 0 after the reset time does it.
  if (reg == 0 && (phy.c22[0] & 0x8000) && !reset_stuck_ && now >= phy.c22_reset_until_ns) {
    phy.c22[0] = static_cast<uint16_t>(phy.c22[0] & ~0x8000);
  }
  if (reg == 1) {
    // The port comes from the PHY's position in phys_, so phy must be an element of that array and
    // not a copy.
    const uint32_t port = static_cast<uint32_t>(&phy - phys_.data());
    // The link bit is live, not latched: with the reset value, 0x7949 reads as 0x794D while the
    // link is up.
    return static_cast<uint16_t>((phy.c22[1] & ~kC22StatusLink) |
                                 (LinkUpLocked(port, now) ? kC22StatusLink : 0));
  }
  return phy.c22[reg];
}

void PhyPart::Write22(Phy& phy, uint32_t reg, uint16_t value, uint64_t now) {
  // The status and the two identifier registers are read-only, so writes to them are dropped.
  if (reg == 2 || reg == 3 || reg == 1) return;
  if (reg == 0 && (value & 0x8000)) {
    // The reset restores the standard registers; the vendor ones (16 and
    // up) keep their values.
    const std::array<uint16_t, 32> kept = phy.c22;
    ResetPhy(phy);
    std::copy(kept.begin() + 16, kept.end(), phy.c22.begin() + 16);
    // Register 0 reads 0x9140 until the reset time has passed, which lets a polling driver see the
    // reset in progress.
    phy.c22[0] = static_cast<uint16_t>(kC22Control | 0x8000);
    phy.c22_reset_until_ns = now + kC22ResetNs;
    return;
  }
  phy.c22[reg] = value;
}

// Tells where a frame sent on this port arrives. PHY loopback is tried before the link, so it
// works even while the PHY isn't ready. A port whose only connection is the partner gets no
// destination, because the partner is not a port here.
std::optional<uint32_t> PhyPart::Destination(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  if (port >= config_.functions) return std::nullopt;
  if (LoopbackLocked(port)) return port;
  if (!LinkUpLocked(port, Now())) return std::nullopt;
  if (phys_[port].plug) return port;
  if (wired_) {
    const uint32_t other = port ^ 1;  // the wire joins ports 0 and 1, 2 and 3
    // The far end must be up as well, since a wire alone makes this end's link count as up.
    if (LinkUpLocked(other, Now())) return other;
  }
  return std::nullopt;
}

bool PhyPart::LinkUp(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return LinkUpLocked(port, Now());
}

bool PhyPart::PhyLoopback(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return LoopbackLocked(port);
}

void PhyPart::SetLinkPartner(uint32_t port, bool connected) {
  std::lock_guard<std::mutex> lock(mu_);
  phys_.at(port).partner = connected;
}

void PhyPart::SetLoopbackPlug(uint32_t port, bool plugged) {
  std::lock_guard<std::mutex> lock(mu_);
  phys_.at(port).plug = plugged;
}

void PhyPart::SetPortsWired(bool wired) {
  std::lock_guard<std::mutex> lock(mu_);
  wired_ = wired;
}

// Goes through Read45, so it returns the computed value a driver would read, and may add an
// untouched register as 0.
uint16_t PhyPart::Peek45(uint32_t port, uint32_t device, uint32_t reg) {
  std::lock_guard<std::mutex> lock(mu_);
  Phy& phy = phys_.at(port);
  return Read45(phy, port, device, reg, Now());
}

uint16_t PhyPart::Peek22(uint32_t port, uint32_t reg) {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns the stored value without Read22: register 1 lacks the live link bit, and a finished
  // reset may still show in register 0.
  return phys_.at(port).c22.at(reg);
}

bool PhyPart::FirmwareRunning(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return phys_.at(port).firmware;
}

std::vector<uint32_t> PhyPart::Frames() {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

}  // namespace sim::elvo
