// The external copper PHYs of the DovraEF boards: the 10GBASE-T PHY's
// alarms, vendor status and reset-done bits, and the clause-22 1GBASE-T PHY.
#include <limits>

#include "sim/models/dovra.h"
#include "sim/models/dovra_phy.h"

namespace sim::dovra {

namespace {

constexpr uint8_t kPma = 1, kAn = 7, kVendor = 0x1E;
constexpr uint16_t kResetDone = 0xCC02;
constexpr uint16_t kVendorStatus = 0xC800, kPartnerStatus = 0xE820;
constexpr uint16_t kAnAlarm2 = 0xCC01, kAnFlags = 0xFC00;
constexpr uint16_t kGlobalAlarm1 = 0xCC00, kFaultMessage = 0xC850;
// The same number as kAnFlags, but in the vendor device 0x1E rather than device 7; ExtTRead tells
// them apart by device.
constexpr uint16_t kStdFlags = 0xFC00, kVendorFlags = 0xFC01;
constexpr uint16_t kHighTemperature = 0x4000, kDeviceFault = 0x0010;
// Bit 11 in the vendor device's register 0 and equally in clause-22 register 0, so Write22 can
// copy it across unshifted.
constexpr uint16_t kLowPower = 0x0800;

// 0 is kept for a link that is down; a speed not listed, such as 100, reads 3.
uint16_t SpeedCode(const PhyLink& link) {
  if (!link.up) return 0;
  switch (link.speed_mbps) {
    case 10000:
      return 7;
    case 5000:
      return 1;
    case 2500:
      return 2;
    case 1000:
      return 5;
    default:
      return 3;
  }
}

}  // namespace

PhyConfig PhyConfig::ExtT(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.kind = PhyKind::kExtT;
  c.id = id;
  c.address = address;
  return c;
}

PhyConfig PhyConfig::Clause22(uint32_t id, uint8_t address) {
  PhyConfig c;
  c.kind = PhyKind::kClause22;
  c.id = id;
  c.address = address;
  c.speed_ability = 0x0030;  // 1G, 100M
  c.ext_ability = 0x00A0;
  return c;
}

// The alarm and message latch when the heat starts. Switching it off clears only
// over_temperature_; the alarm bit stays until a read of kGlobalAlarm1.
void Phy::SetOverTemperature(bool on) {
  over_temperature_ = on;
  if (on && config_.kind == PhyKind::kExtT) {
    global_alarm_ |= kHighTemperature;
    fault_message_ = 0x8007;
  }
}

// The speed outlasts a lost link: after 10000 the result stays 10000 while the link is down, and
// falls to 0 only during a reset or in low power.
uint32_t Phy::SystemSideMbps(uint64_t now_ns) {
  if (now_ns < reset_until_ns_ || (Get(kVendor, 0) & kLowPower)) {
    system_mbps_ = 0;
    return 0;
  }
  const PhyLink link = Resolve(now_ns);
  if (link.up) system_mbps_ = link.speed_mbps;
  return system_mbps_;
}

// Alarm bits accumulate, but only the latest message is kept.
void Phy::RaiseDeviceFault(uint16_t message) {
  global_alarm_ |= kDeviceFault;
  fault_message_ = message;
}

// Every call first compares the link with the last one seen, whichever register is asked for, so
// link_changed_ is current before any flag is reported. An empty result means the register is not
// answered here.
std::optional<uint16_t> Phy::ExtTRead(uint64_t now_ns, const PhyLink& link, uint8_t device,
                                      uint16_t reg) {
  // A link that came, went or moved to another speed since the last look.
  if (link.up != alarm_link_up_ || link.speed_mbps != alarm_link_mbps_) {
    alarm_link_up_ = link.up;
    alarm_link_mbps_ = link.speed_mbps;
    link_changed_ = true;
  }
  if (device == kPma && reg == kResetDone)
    return reset_seen_ && now_ns >= reset_until_ns_ ? 0x0003 : 0;
  if (device == kAn) {
    switch (reg) {
      case kVendorStatus:
        return SpeedCode(link);
      case kPartnerStatus:
        return link.autoneg_complete && (partner_.abilities & kAbility1000Full) ? 0x8000 : 0;
      // Reading this alarm clears the link change; the flag registers kAnFlags, kStdFlags and
      // kVendorFlags only report it.
      case kAnAlarm2: {
        const uint16_t v = link_changed_ ? 0x0001 : 0;
        link_changed_ = false;
        return v;
      }
      case kAnFlags:
        return link_changed_ ? 0x0200 : 0;
      default:
        return std::nullopt;
    }
  }
  if (device == kVendor) {
    switch (reg) {
      // Clears on read, which also drops the alarm part of the two vendor flag registers. The
      // fault message stays readable.
      case kGlobalAlarm1: {
        const uint16_t v = global_alarm_;
        global_alarm_ = 0;
        return v;
      }
      case kFaultMessage:
        return fault_message_;
      case kStdFlags:
        return global_alarm_ != 0 || link_changed_ ? 0x0001 : 0;
      case kVendorFlags:
        return static_cast<uint16_t>((global_alarm_ != 0 ? 0x1000 : 0) |
                                     (link_changed_ ? 0x0004 : 0));
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

uint16_t Phy::Read22(uint64_t now_ns, uint8_t reg) {
  // Register 22 selects the page of the others; pages other than 0 are
  // storage (page 6 register 18 holds the external-loopback bit 3).
  if (const uint16_t page = Get(0, 22) & 0xFF; page != 0 && reg != 22)
    return Get(0, static_cast<uint16_t>(page << 8 | reg));
  // Page 0 from here, or register 22 itself, which must stay reachable on every page to switch
  // back. Page 6 register 18 was answered above from storage at 0x612.
  switch (reg) {
    case 0:
      return Get(0, 0);
    case 1: {
      PhyLink link = Resolve(now_ns);
      if (Get(0, 0) & kLowPower) link = PhyLink{};
      uint16_t v = 0x0008;  // autonegotiation ability
      if (link.autoneg_complete) v |= 0x0020;
      // With autonegotiation complete and the link up, the status reads 0x002C.
      if (link.up) v |= 0x0004;
      return v;
    }
    case 2:
      return static_cast<uint16_t>(config_.id >> 16);
    case 3:
      return static_cast<uint16_t>(config_.id);
    default:
      return Get(0, reg);
  }
}

void Phy::Write22(uint64_t now_ns, uint8_t reg, uint16_t value) {
  // Logged before any decoding, so paged and ignored writes are recorded too.
  writes_[0].emplace_back(reg, value);
  if (const uint16_t page = Get(0, 22) & 0xFF; page != 0 && reg != 22) {
    Set(0, static_cast<uint16_t>(page << 8 | reg), value);
    return;
  }
  // Read-only on page 0 only; on other pages these numbers are plain storage, handled above.
  if (reg == 2 || reg == 3 || reg == 1) return;
  if (reg == 0) {
    // Reset wins over a restart of autonegotiation (bit 9) in the same write, and autonegotiation
    // then starts when the reset ends.
    if (value & 0x8000) {
      PowerOn();
      resets_++;
      reset_until_ns_ = now_ns + config_.reset_ns;
      an_started_ns_ = now_ns + config_.reset_ns;
    } else if (value & 0x0200) {
      an_started_ns_ = now_ns;
    }
    // Power down (bit 11) drops the link as low power does.
    Set(kVendor, 0, static_cast<uint16_t>(value & kLowPower));
    // Stored after PowerOn, without the self-clearing bits 15 and 9: a write of 0x9140 resets the
    // PHY and leaves 0x1140.
    Set(0, 0, static_cast<uint16_t>(value & ~0x8200));
    return;
  }
  Set(0, reg, value);
}

// Runs one management cycle: 0x48220000 reads register 2 of address 1 and leaves the command at
// 0x08220000.
void Port::MdiClause22Cycle(HookContext& ctx, uint32_t command) {
  const uint8_t reg = (command >> 16) & 0x1F;
  const uint8_t address = (command >> 21) & 0x1F;
  const uint32_t op = (command >> 26) & 0x3;
  Phy* p = phy(address);
  // A PHY of another kind counts as absent: writes are lost and reads give 0xFFFF.
  if (p != nullptr && p->config().kind != PhyKind::kClause22) p = nullptr;
  const uint64_t now = ctx.NowNs();
  if (op == 1) {
    if (p != nullptr) p->Write22(now, reg, static_cast<uint16_t>(ctx.Get(kMdiData)));
  } else if (op == 2) {
    const uint16_t data = p != nullptr ? p->Read22(now, reg) : 0xFFFF;
    // Read data goes in the upper half; the lower half, which holds write data, is preserved.
    ctx.Set(kMdiData, static_cast<uint32_t>(data) << 16 | (ctx.Get(kMdiData) & 0xFFFF));
  }
  // Bit 30 is cleared last and for every op, even when no PHY answers, so the cycle always ends
  // with its result in place.
  ctx.Set(kMdiCmd, command & ~(1u << 30));
}

}  // namespace sim::dovra
