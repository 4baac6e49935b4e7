// The internal link blocks of DovraE and DovraF behind the side-band
// fabric: the registers the link recipes program and the link a restart
// brings up against the backplane partner or the device beyond the block.
#include <mutex>

#include "sim/models/dovra.h"

namespace sim {

namespace {

constexpr uint32_t kMacE = 7, kMacF = 8;
constexpr uint32_t kLinkCtrl = 0x420C, kStatus = 0x4200, kPartnerAbility = 0x436C;
constexpr uint32_t kLinkMode = 0x5054, kKx4 = 0x4C;
constexpr uint32_t kRestart = 0x80000000;
constexpr uint32_t kAnEnable = 0x20000000, kAdvKr = 0x00040000, kAdvKx = 0x00010000;
constexpr uint32_t kKx4Force25 = 0x40000000, kKx4Adv10G = 0x00020000, kKx4Adv1G = 0x00010000;
constexpr uint32_t kAnComplete = 0x10000000;

}  // namespace

struct DovraDevice::InternalLink {
  std::mutex mu;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> regs;  // (target, offset)
  struct PortState {
    bool restarted = false;
    bool by_kx4 = false;  // the last restart came through the KX4 register
    uint64_t restart_ns = 0;
    uint32_t kx4 = 0;
  };
  std::array<PortState, 2> ports{};

  uint32_t Get(uint32_t port, uint32_t offset) {
    return regs[{0, offset + 0x4000 * port}];
  }
};

void DovraDevice::InternalLinkDeleter::operator()(InternalLink* l) const {
  delete l;
}

namespace {

// The port whose block a target-0 offset is in.
uint32_t BlockPort(uint32_t offset) {
  return offset >= 0x8000 ? 1 : 0;
}

}  // namespace

uint32_t DovraDevice::SidebandRead(uint32_t port, uint32_t target, uint32_t offset,
                                   uint64_t now_ns) {
  if (!internal_link_) internal_link_.reset(new InternalLink());
  if (target == 2 && offset == kKx4) {
    std::lock_guard<std::mutex> lock(internal_link_->mu);
    return internal_link_->ports.at(port & 1).kx4;
  }
  if (target == 0) {
    const uint32_t p = BlockPort(offset);
    const uint32_t local = offset - 0x4000 * p;
    if (local == kStatus || local == kPartnerAbility) {
      // Worked out from the link, which takes the port's own lock.
      if (p >= ports()) return 0;
      const dovra::Port& owner = *ports_[p];
      const dovra::Partner& far = owner.partner();
      const std::optional<dovra::Port::LinkState> link = ports_[p]->InternalLink(now_ns);
      const bool complete = link && link->kx_an_complete;
      std::lock_guard<std::mutex> lock(internal_link_->mu);
      uint32_t v = internal_link_->regs[{0, offset}];
      if (local == kStatus) return complete ? v | kAnComplete : v & ~kAnComplete;
      if (!complete) return 0;
      return (far.link.pause ? 0x400u : 0) | (far.link.asym_pause ? 0x800u : 0);
    }
  }
  std::lock_guard<std::mutex> lock(internal_link_->mu);
  return internal_link_->regs[{target, offset}];
}

void DovraDevice::SidebandWrite(uint32_t port, uint32_t target, uint32_t offset, uint32_t value,
                                uint64_t now_ns) {
  if (!internal_link_) internal_link_.reset(new InternalLink());
  std::lock_guard<std::mutex> lock(internal_link_->mu);
  InternalLink& l = *internal_link_;
  if (target == 2 && offset == kKx4) {
    InternalLink::PortState& st = l.ports.at(port & 1);
    st.kx4 = value & ~kRestart;
    // A forced 2.5 Gb/s link needs no restart.
    if ((value & kRestart) || (value & kKx4Force25)) {
      st.restarted = true;
      st.by_kx4 = true;
      st.restart_ns = now_ns;
    }
    return;
  }
  if (target == 0) {
    const uint32_t p = BlockPort(offset);
    const uint32_t local = offset - 0x4000 * p;
    if ((local == kLinkCtrl || local == kLinkMode) && (value & kRestart)) {
      l.ports.at(p).restarted = true;
      l.ports.at(p).by_kx4 = false;
      l.ports.at(p).restart_ns = now_ns;
      value &= ~kRestart;
    }
  }
  l.regs[{target, offset}] = value;
}

std::optional<dovra::Port::LinkState> dovra::Port::InternalLink(uint64_t now) {
  const uint32_t type = device_.mac_type_;
  if ((type != kMacE && type != kMacF) || !device_.internal_link_) return std::nullopt;
  DovraDevice::InternalLink::PortState st;
  uint32_t link_ctrl = 0, mode = 0;
  {
    std::lock_guard<std::mutex> lock(device_.internal_link_->mu);
    st = device_.internal_link_->ports.at(index_ & 1);
    link_ctrl = device_.internal_link_->Get(index_, kLinkCtrl);
    mode = (device_.internal_link_->Get(index_, kLinkMode) >> 25) & 0x3F;
  }
  if (!st.restarted) return std::nullopt;

  LinkState link;
  const LinkPartner& lp = partner_.link;
  const bool backplane = partner_.medium == Medium::kBackplane && lp.connected;
  const bool an_done = !kx_an_never_ && now >= st.restart_ns + kKxAnNs;
  const bool forced_done = now >= st.restart_ns + kLinkNs;
  Phy* p = phy();
  const PhyLink phy_link = p != nullptr ? p->Resolve(now) : PhyLink{};
  // Whether the far side runs a speed: the external PHY, the module with
  // its fiber partner, or (neither) the retimer or device on the board.
  auto far_runs = [&](uint32_t mbps) {
    if (p != nullptr) return phy_link.up && phy_link.speed_mbps == mbps;
    if (seated_ || partner_.medium == Medium::kFiber)
      return FiberUp() && partner_.fiber_mbps == mbps;
    return true;
  };
  auto up_at = [&](uint32_t mbps, bool done, bool autoneg) {
    link.kx_an_complete = autoneg && done;
    link.up = done && mbps != 0;
    link.mbps = link.up ? mbps : 0;
  };

  if (st.by_kx4) {
    if (!backplane) return link;
    if (st.kx4 & kKx4Force25) {
      up_at(2500, forced_done, false);
    } else if (st.kx4 & kAnEnable) {
      uint32_t mbps = 0;
      if ((st.kx4 & kKx4Adv10G) && (lp.abilities & kAbilityKx4))
        mbps = 10000;
      else if ((st.kx4 & kKx4Adv1G) && (lp.abilities & kAbilityKx))
        mbps = 1000;
      up_at(mbps, an_done && lp.autoneg, true);
    }
    return link;
  }

  const bool autoneg = (link_ctrl & kAnEnable) && (type == kMacE || mode == 0x24);
  if (autoneg) {
    uint32_t mbps = 0;
    // Without a PHY or a module beyond the block its partner is the
    // backplane's.
    if (p == nullptr && !seated_ && partner_.medium != Medium::kFiber) {
      if ((link_ctrl & kAdvKr) && (lp.abilities & kAbilityKr))
        mbps = 10000;
      else if ((link_ctrl & kAdvKx) && (lp.abilities & kAbilityKx))
        mbps = 1000;
      if (!backplane) return link;
      up_at(mbps, an_done && lp.autoneg, true);
      return link;
    }
    // KR towards the external PHY or the retimer: the far side's speed.
    if ((link_ctrl & kAdvKr) && far_runs(10000))
      mbps = 10000;
    else if ((link_ctrl & kAdvKx) && far_runs(1000))
      mbps = 1000;
    up_at(mbps, an_done, true);
    return link;
  }

  uint32_t mbps = 0;
  if (type == kMacF) {
    switch (mode) {
      case 0x10:
        mbps = 1000;
        break;
      case 0x18:
        mbps = 10000;
        break;
      case 0x13:
      case 0x23:
        // SGMII runs at the PHY's speed (1 Gb/s without one).
        mbps = p != nullptr ? (phy_link.up ? phy_link.speed_mbps : 0) : 1000;
        break;
      default:
        break;
    }
  } else {
    const uint32_t field = (link_ctrl >> 8) & 0x7;
    mbps = field == 2 ? 1000 : field == 4 ? 10000 : 0;
  }
  if (mbps != 0 && !far_runs(mbps) && !(type == kMacF && (mode == 0x13 || mode == 0x23))) mbps = 0;
  up_at(mbps, forced_done, false);
  return link;
}

}  // namespace sim
