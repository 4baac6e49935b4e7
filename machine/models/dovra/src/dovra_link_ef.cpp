// The internal link blocks of DovraE and DovraF behind the side-band
// fabric: the registers the link recipes program and the link a restart
// brings up against the backplane partner or the device beyond the block.
#include <mutex>

#include "sim/clock.h"

#include "dovra_phy_part.h"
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
  struct PortState {
    bool restarted = false;
    bool by_kx4 = false;  // the last restart came through the KX4 register
    uint64_t restart_ns = 0;
  };
  std::array<PortState, 2> ports{};
};

void DovraDevice::InternalLinkDeleter::operator()(InternalLink* l) const {
  delete l;
}

namespace {

// The port whose block a target-0 address is in (0x4000 + offset is port
// 0's, 0x8000 + offset port 1's).
uint32_t BlockPort(uint32_t address) {
  return address >= 0x8000 ? 1 : 0;
}

}  // namespace

void DovraDevice::InstallInternalLink() {
  internal_link_.reset(new InternalLink());
  // A write with the restart bit starts the link again (the bit is kept as
  // written).
  OnSidebandWrite([this](uint32_t target, uint32_t address, uint32_t value) {
    const bool kx4 = target == 2 && address == kKx4;
    const uint32_t local = address - 0x4000 * BlockPort(address);
    const bool block = target == 0 && (local == kLinkCtrl || local == kLinkMode);
    // A forced 2.5 Gb/s KX4 link needs no restart.
    const bool restart = (value & kRestart) || (kx4 && (value & kKx4Force25));
    if (!(kx4 || block) || !restart) return;
    {
      std::lock_guard<std::mutex> lock(internal_link_->mu);
      for (uint32_t p = 0; p < 2; p++) {
        if (block && p != BlockPort(address)) continue;
        internal_link_->ports[p] = {true, kx4, Clock::Get().NowNs()};
      }
    }
  });
  // Status and partner ability follow the link.
  OnSidebandRead([this](uint32_t target, uint32_t address,
                        uint32_t stored) -> std::optional<uint32_t> {
    if (target != 0) return std::nullopt;
    const uint32_t p = BlockPort(address);
    const uint32_t local = address - 0x4000 * p;
    if ((local != kStatus && local != kPartnerAbility) || p >= ports()) return std::nullopt;
    const std::optional<dovra::Port::LinkState> link = ports_[p]->InternalLink(Clock::Get().NowNs());
    const bool complete = link && link->kx_an_complete;
    if (local == kStatus) return complete ? stored | kAnComplete : stored & ~kAnComplete;
    if (!complete) return 0u;
    const dovra::Partner& far = ports_[p]->partner();
    return (far.link.pause ? 0x400u : 0) | (far.link.asym_pause ? 0x800u : 0);
  });
}

std::optional<dovra::Port::LinkState> dovra::Port::InternalLink(uint64_t now) {
  const uint32_t type = device_.mac_type_;
  if ((type != kMacE && type != kMacF) || !device_.internal_link_) return std::nullopt;
  DovraDevice::InternalLink::PortState st;
  {
    std::lock_guard<std::mutex> lock(device_.internal_link_->mu);
    st = device_.internal_link_->ports.at(index_ & 1);
  }
  if (!st.restarted) return std::nullopt;
  const uint32_t base = 0x4000 * index_;
  const uint32_t link_ctrl = device_.SidebandGet(0, kLinkCtrl + base);
  const uint32_t mode = (device_.SidebandGet(0, kLinkMode + base) >> 25) & 0x3F;
  const uint32_t kx4 = device_.SidebandGet(2, kKx4);

  LinkState link;
  const LinkPartner& lp = partner_.link;
  const bool backplane = partner_.medium == Medium::kBackplane && lp.connected;
  const bool an_done = !phy_part_->autoneg_never() && now >= st.restart_ns + kKxAnNs;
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
    if (kx4 & kKx4Force25) {
      up_at(2500, forced_done, false);
    } else if (kx4 & kAnEnable) {
      uint32_t mbps = 0;
      if ((kx4 & kKx4Adv10G) && (lp.abilities & kAbilityKx4))
        mbps = 10000;
      else if ((kx4 & kKx4Adv1G) && (lp.abilities & kAbilityKx))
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
  // A forced link towards the external 10GBASE-T PHY runs against its
  // system interface, which keeps its speed while the line is down.
  auto far_forced = [&](uint32_t speed) {
    if (p != nullptr && p->config().kind == PhyKind::kExtT) return p->SystemSideMbps(now) == speed;
    return far_runs(speed);
  };
  const bool sgmii = type == kMacF && (mode == 0x13 || mode == 0x23);
  if (mbps != 0 && !far_forced(mbps) && !sgmii) mbps = 0;
  up_at(mbps, forced_done, false);
  return link;
}

}  // namespace sim
