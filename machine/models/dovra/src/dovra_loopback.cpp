// The Dovra model's loopback routing: which loopback turns a transmitted
// frame around, the plug and the wire, DovraB's banked analog registers,
// the external-loopback PHY state and DovraE/F's self-clearing link-mode
// restart bit.
#include <mutex>

#include "sim/clock.h"

#include "dovra_phy_part.h"
#include "sim/models/dovra.h"

namespace sim {

namespace {

constexpr uint32_t kMacA = 1, kMacB = 2, kMacD = 6, kMacE = 7, kMacF = 8;
constexpr uint32_t kMacControl = 0x04240;
constexpr uint32_t kMacLoopback = 1u << 15;
constexpr uint8_t kPma = 1, kPcs = 3, kAn = 7, kVendor = 0x1E;
constexpr uint16_t kExternalLoopbackReg = 0xE400, kExternalLoopback = 0x8000;
constexpr uint16_t kPhyStateReg = 51216;
// Bits 13:9, that is 0x3E00.
constexpr uint16_t kPhyStateField = 0x1F << 9;
constexpr uint16_t kSystemLoopbackReg = 0xC47A;
constexpr uint32_t kSbPortStride = 0x4000;
constexpr uint32_t kSbLinkMode = 0x5054;
constexpr uint32_t kSbRestart = 0x80000000;

bool IsClause45Copper(const dovra::Phy& p) {
  const dovra::PhyKind k = p.config().kind;
  return k == dovra::PhyKind::kTn || k == dovra::PhyKind::kCopper || k == dovra::PhyKind::kExtT;
}

}  // namespace

// ---- DovraE/F: the link mode's restart bit ----

struct DovraDevice::LinkModeRestart {
  // Guards both fields below, which the side-band write and read hooks and the setter share.
  std::mutex mu;
  std::array<uint64_t, 2> set_ns{};  // when a write last set bit 31
  bool never = false;
};

// Defined below the struct because delete needs the complete type.
void DovraDevice::LinkModeRestartDeleter::operator()(LinkModeRestart* r) const {
  delete r;
}

void DovraDevice::InstallLinkModeRestart() {
  link_mode_restart_.reset(new LinkModeRestart());
  // Maps target 0 address 0x5054 to port 0 and 0x9054 to port 1; -1 tells the hooks that the
  // access is not theirs.
  auto port_of = [](uint32_t target, uint32_t address) -> int {
    if (target != 0) return -1;
    if (address == kSbLinkMode) return 0;
    if (address == kSbLinkMode + kSbPortStride) return 1;
    return -1;
  };
  OnSidebandWrite([this, port_of](uint32_t target, uint32_t address, uint32_t value) {
    const int p = port_of(target, address);
    // Only a write with the bit set stamps the time, so a second restart begins the wait anew and
    // a write without the bit leaves the stamp alone.
    if (p < 0 || !(value & kSbRestart)) return;
    std::lock_guard<std::mutex> lock(link_mode_restart_->mu);
    link_mode_restart_->set_ns[p] = Clock::Get().NowNs();
  });
  // The stored bit stays as written; it reads clear once the restart is
  // done, so the read-modify-write that follows stores it clear.
  OnSidebandRead([this, port_of](uint32_t target, uint32_t address,
                                 uint32_t stored) -> std::optional<uint32_t> {
    const int p = port_of(target, address);
    if (p < 0 || !(stored & kSbRestart)) return std::nullopt;
    std::lock_guard<std::mutex> lock(link_mode_restart_->mu);
    if (link_mode_restart_->never ||
        Clock::Get().NowNs() < link_mode_restart_->set_ns[p] + dovra::kSbRestartNs)
      return std::nullopt;
    return stored & ~kSbRestart;
  });
}

// Has no effect before InstallLinkModeRestart has run.
void DovraDevice::SetLinkModeRestartNeverClears(bool on) {
  if (!link_mode_restart_) return;
  std::lock_guard<std::mutex> lock(link_mode_restart_->mu);
  link_mode_restart_->never = on;
}

namespace dovra {

// ---- DovraB's banked analog registers ----

void Port::BankedAnalogWritten(Register& reg, uint32_t v) {
  // Bits 15:8 name the register, bits 7:0 are the data and bit 16 marks a read. With bank 7
  // selected, 0x00340 stores 0x40 under key 0x0703.
  const uint8_t index = static_cast<uint8_t>(v >> 8);
  if (v & 0x10000) {
    const auto it = banked_analog_.find(static_cast<uint16_t>(analog_bank_ << 8 | index));
    // Register 1 is the bank select itself and reads back the current bank; a register not yet
    // written reads 0.
    const uint8_t value = index == 1 ? analog_bank_ : it != banked_analog_.end() ? it->second : 0;
    reg.value = (v & ~0xFFu) | value;
    return;
  }
  // The bank select is kept apart from the stored registers, so it changes the key of later
  // accesses and adds no entry to the map.
  if (index == 1) {
    analog_bank_ = static_cast<uint8_t>(v);
    return;
  }
  banked_analog_[static_cast<uint16_t>(analog_bank_ << 8 | index)] = static_cast<uint8_t>(v);
  SerialSignalWritten(analog_bank_, index, static_cast<uint8_t>(v));
}

// Takes the bank as an argument, so a lookup neither depends on nor disturbs the bank selected
// through the register.
uint8_t Port::analog(uint8_t bank, uint8_t reg) const {
  const auto it = banked_analog_.find(static_cast<uint16_t>(bank << 8 | reg));
  return it != banked_analog_.end() ? it->second : 0;
}

// ---- The external-loopback PHY state ----

uint16_t Port::LoopbackPhyRead(uint8_t address, uint8_t device, uint16_t reg, uint16_t value) {
  Phy* p = phy(address);
  if (p == nullptr || device != kAn || reg != kPhyStateReg || !IsClause45Copper(*p)) return value;
  // Both the PHY's loopback setting and the plug are needed; either alone reports state 2 instead
  // of 4.
  const bool established = (p->Get(kPma, kExternalLoopbackReg) & kExternalLoopback) && plug_.load();
  // Only the state field is replaced: 0xFFFF reads as 0xC9FF when established and 0xC5FF when not.
  return static_cast<uint16_t>((value & ~kPhyStateField) | (established ? 4u : 2u) << 9);
}

// ---- Routing ----

Port::Loopback Port::ActiveLoopback(HookContext& ctx) {
  const uint32_t mac = device_.mac_type_;
  // The checks run from the MAC outwards and the first match wins, so a frame turned around in the
  // MAC is not credited to a PHY or plug that is also set to loop.
  if (ctx.Get(kMacControl) & kMacLoopback) return Loopback::kMac;

  Phy* p = phy();
  const bool c45 = p != nullptr && IsClause45Copper(*p);
  const bool c22 = p != nullptr && p->config().kind == PhyKind::kClause22;
  // phy.loopback_ignored: the PHY keeps its loopback bits but sends on.
  const bool phy_loops = !phy_part_->loopback_ignored();
  if (phy_loops && c45 && (p->Get(kPcs, 0) & 0x4000)) return Loopback::kPhy;
  // All three bits of 0x0803 must be set; a partial setting does not loop.
  if (phy_loops && c45 && mac == kMacD &&
      (p->Get(kVendor, kSystemLoopbackReg) & 0x0803) == 0x0803)
    return Loopback::kPhy;
  if (phy_loops && c22 && (p->Get(0, 0) & 0x4000)) return Loopback::kPhy;

  // Port 1's blocks lie 0x4000 above port 0's, so its 0x4010 register is at 0x8010.
  const uint32_t block = kSbPortStride * index_;
  if (mac == kMacA && (analog_[0x24] & 0x01)) return Loopback::kTransceiver;
  if (mac == kMacB && (analog(4, 0x86) & 0x02)) return Loopback::kTransceiver;
  if (mac == kMacF && (device_.SidebandGet(0, 0x4010 + block) & 0xC00))
    return Loopback::kTransceiver;
  if (mac == kMacE && (device_.SidebandGet(0, 0x4E08 + block) & (1u << 17)))
    return Loopback::kTransceiver;
  if ((mac == kMacE || mac == kMacF) && (device_.SidebandGet(1, 0x4000 + block) & 0x20))
    return Loopback::kTransceiver;

  // No internal loopback is active from here on, so without a plug the frame goes to the wire.
  if (!plug_.load()) return Loopback::kNone;
  // The plug returns the frames of a port set up for it.
  if (c45)
    return (p->Get(kPma, kExternalLoopbackReg) & kExternalLoopback) ? Loopback::kExternal
                                                                    : Loopback::kNone;
  // The register number packs 6 into the high byte and 18 into the low one, giving 0x0612.
  if (c22) return (p->Get(0, 6 << 8 | 18) & 0x0008) ? Loopback::kExternal : Loopback::kNone;
  if (mac == kMacB && device_.device_id_ == nalids::dovra::kDeviceBSfp)
    return analog(7, 0x03) == 0x40 ? Loopback::kExternal : Loopback::kNone;
  // Ports that matched none of the cases above need no setup for the plug to return their frames.
  return Loopback::kExternal;
}

// Returns this port for a loopback, the wire peer otherwise, or null when the frame reaches
// nobody.
Port* Port::RouteTransmittedFrame(HookContext& ctx, std::span<const uint8_t> frame) {
  (void)frame;
  if (ActiveLoopback(ctx) != Loopback::kNone) return this;
  // Counts frames that leave the port, including those lost at the plug or for want of a peer.
  wire_frames_.fetch_add(1);
  if (plug_.load()) return nullptr;  // the plug of a port not set up for it
  return wire_peer_.load();
}

void Port::InstallLoopbackRoute() {
  // Only a frame that comes back to its sender is offered to HoldForCoalescing; when that returns
  // true, it is not received here. Frames for a peer are delivered at once.
  SetTransmitRoute([this](HookContext& ctx, std::span<const uint8_t> frame) {
    Port* to = RouteTransmittedFrame(ctx, frame);
    if (to != nullptr && (to != this || !HoldForCoalescing(ctx, frame))) (void)to->ReceiveFrame(frame);
  });
}

// Keeps the peer links mutual: if a was wired to c, connecting a to b clears c's link first, and
// b's former peer is released likewise. A null b just unplugs a.
void Port::ConnectWire(Port* a, Port* b) {
  if (a == nullptr) return;
  if (Port* old = a->wire_peer_.exchange(b); old != nullptr && old != b)
    old->wire_peer_.store(nullptr);
  if (b != nullptr) {
    if (Port* old = b->wire_peer_.exchange(a); old != nullptr && old != a)
      old->wire_peer_.store(nullptr);
  }
}

}  // namespace dovra

}  // namespace sim
