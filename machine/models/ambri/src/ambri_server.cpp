/*
 * Models what sets the server MAC types apart: their EECD bits, flash commits, PCS link, I2C lines
 * and NVM access. The constructor sorts the device into a group, AddRows declares that group's
 * registers, and Attach hooks behaviour onto them. Slow operations hold a finish time or schedule
 * a callback on the simulated clock, so drivers have to poll as on hardware. A reset comes in two
 * halves: BeforeReset saves fields from the live registers, and Reset puts them back.
 */
#include "sim/models/ambri_server.h"

#include <algorithm>
#include <bit>
#include <span>

#include "naldevids.h"
#include "sim/models/ambri_flash.h"  // kFlashLockState


namespace sim::ambri {

namespace {

constexpr uint32_t kEecdLargePart = 1u << 10;
constexpr uint32_t kEecdSizeShift = 11;
// Both bits set mark a flash; a single one gives a serial part's address width, as below.
// EecdWritten also uses this value as the field's mask.
constexpr uint32_t kEecdFlashKind = 3u << 15;
constexpr uint32_t kEecdAddress8 = 1u << 15, kEecdAddress16 = 2u << 15;
constexpr uint32_t kEecdFlashUpdate = 1u << 19;
constexpr uint32_t kEecdSec1Val = 1u << 20;
// The same bit starts an update on AmbriI and AmbriN, so check group_ before testing or setting
// it.
constexpr uint32_t kEecdFlashDetected = 1u << 19;     // AmbriAD
constexpr uint32_t kEecdFlashUpdateStart = 1u << 23;  // AmbriAD
constexpr uint32_t kEecdFlashUpdateDone = 1u << 26;   // AmbriAD
constexpr uint32_t kMdioOwnership = 1u << 5;
constexpr uint32_t kConfigDone = 1u << 18;
constexpr uint32_t kRwStart = 0x1, kRwDone = 0x2;

constexpr uint32_t kAmbriI = 13, kAmbriK = 15, kAmbriM = 17, kAmbriN = 18, kAmbriY = 29, kAmbriAB = 32,
                   kAmbriAC = 33, kAmbriAD = 34, kAmbriAE = 35, kAmbriAF = 36;
constexpr uint32_t kEecdSecondBank = 1u << 25;  // AmbriAF

// Link, reset and power of AmbriY to AmbriAF.
constexpr uint32_t kCtrlMacReset = 1u << 26;
constexpr uint32_t kStatusResetDone = 1u << 20;
constexpr uint32_t kStatus2500 = 1u << 12;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kCtrlExtLinkMode = 3u << 22;
constexpr uint32_t kCtrlExtSfpTxDisable = 1u << 7;
constexpr uint32_t kPcsPowered = 1u << 3;
constexpr uint32_t kPcsLctl = 0x4208, kPcsLinkStatus = 0x420C, kPcsLpAbility = 0x421C;
constexpr uint32_t kLctlSpeed100 = 1u << 1, kLctlSpeed1000 = 1u << 2, kLctlFullDuplex = 1u << 3;
constexpr uint32_t kLctlAnEnable = 1u << 16, kLctlAnRestart = 1u << 17;
constexpr uint32_t kPcsLinkUp = 1u << 0, kPcsSpeed100 = 1u << 1, kPcsSpeed1000 = 1u << 2,
                   kPcsFullDuplex = 1u << 3, kPcsAnComplete = 1u << 16;
constexpr uint32_t kLpPause = 1u << 7, kLpAsymPause = 1u << 8;
constexpr uint32_t kLinkModeSgmii = 2u << 22;
constexpr uint32_t kControlReady = 1u << 31;
constexpr uint32_t kControlRegisters[] = {0x0024, 0x5B44, 0x5B48, 0x5B4C};
constexpr uint32_t kConfigDoneAllPorts = 0xFu << 18;

constexpr uint32_t kI2cEnable = 0x0100, kI2cClkOut = 0x0200, kI2cDataOut = 0x0400;
constexpr uint32_t kI2cDataRelease = 0x0800, kI2cDataIn = 0x1000, kI2cClkIn = 0x4000;

bool ClockOut(uint32_t v) {
  return !(v & kI2cEnable) || (v & kI2cClkOut);
}
// This side pulls data low only when enabled with both the release and the output bit clear.
bool DataOut(uint32_t v) {
  return !(v & kI2cEnable) || (v & kI2cDataRelease) || (v & kI2cDataOut);
}

}  // namespace

ServerPart::ServerPart(uint16_t device_id, Params& params, Eeprom& nvm, uint32_t nvm_address_bits)
    : nvm_(nvm) {
  i2c_.SetStretchNs(kI2cStretchNs);
  thermal_sensor_ = &i2c_.AddDevice(kThermalSensorAddress);
  mac_type_ = nalids::AmbriMacTypeOf(device_id);
  if (mac_type_ >= kAmbriI && mac_type_ <= kAmbriM) group_ = Group::kAmbriI;
  if (mac_type_ == kAmbriN) group_ = Group::kAmbriN;
  if (mac_type_ >= kAmbriAD && mac_type_ <= kAmbriAF) group_ = Group::kAmbriAD;
  if (mac_type_ == kAmbriAB) group_ = Group::kAmbriAB;
  if (mac_type_ >= kAmbriY && mac_type_ <= kAmbriAC && mac_type_ != kAmbriAB) {
    group_ = Group::kAmbriY;
  }
  // Cuts across the groups: AmbriY, AmbriAB and AmbriAD parts all have the link registers, so link
  // code tests this flag and not group_.
  link_part_ = mac_type_ >= kAmbriY && mac_type_ <= kAmbriAF;
  flash_ = params.Bool("nvm_flash", mac_type_ == kAmbriAD || mac_type_ == kAmbriAF);
  // Expects a power-of-two size, as countr_zero counts trailing zero bits: 16384 words are 2^14,
  // giving 14 - 6 = 8. The cap of 15 below keeps the field in bits 11 to 14, clear of the
  // flash-kind bits.
  const uint32_t field = static_cast<uint32_t>(std::countr_zero(nvm.size_in_words())) - 6;
  if (group_ == Group::kAmbriAD) {
    if (flash_ && mac_type_ == kAmbriAE) params.Fail("nvm_flash", "AmbriAE has no flash");
    eecd_fixed_ = std::min<uint32_t>(field, 15) << kEecdSizeShift;  // the shadow RAM's size
    return;
  }
  if (group_ != Group::kAmbriI && group_ != Group::kAmbriN) return;
  eecd_fixed_ = std::min<uint32_t>(field, 15) << kEecdSizeShift;
  if (nvm_address_bits > 8) eecd_fixed_ |= kEecdLargePart;
  if (flash_) eecd_fixed_ |= kEecdFlashKind;
  sec1val_ = flash_;
  // Only these types without flash get a writable address-width field. A strap that differs from
  // the part's own width sets up the mismatch that HardwareReadWord and HardwareWriteWord play
  // out.
  if (mac_type_ >= kAmbriK && mac_type_ <= kAmbriM && !flash_) {
    addressing_field_ = true;
    part_address_bits_ = nvm_address_bits > 8 ? 16 : 8;
    const uint32_t strap = params.U32("nvm_addressing_strap", part_address_bits_);
    if (strap != 8 && strap != 16) params.Fail("nvm_addressing_strap", "8 or 16");
    addressing_strap_ = strap == 16 ? kEecdAddress16 : kEecdAddress8;
    addressing_ = addressing_strap_;
  }
}

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;

// AmbriN's own registers.
constexpr RegisterSpec kAmbriNRows[] = {
    {.offset = kTreskCtrl, .name = "TRESK_CTRL", .writable = kAll},
    {.offset = 0x0404, .name = "COLLISION_DIST", .writable = kAll},
    {.offset = kMngCfgStatus, .name = "MNG_CFG_STATUS", .reset = kConfigDone | kConfigDone << 1},
    {.offset = 0x4100, .name = "STATISTICS_2", .clear_on_read = kAll, .count = 10},
    {.offset = 0x5F04, .name = "REG_5F04", .writable = kAll},
};
// AmbriI to AmbriM (0x0024, the transmit queues and 0x5008 are the DMA
// engine's, FLOP the diagnostics part's).
constexpr RegisterSpec kAmbriIRows[] = {
    {.offset = kExtcnfCtrl, .name = "EXTCNF_CTRL", .writable = kAll},
    {.offset = 0x0F10, .name = "PHY_POWER_CTRL", .writable = kAll},
    {.offset = kMngCfgStatus, .name = "MNG_CFG_STATUS", .reset = kConfigDone},
    {.offset = 0x1100, .name = "REG_1100", .writable = kAll},
    {.offset = 0x4100, .name = "STATISTICS_2", .clear_on_read = kAll, .count = 10},
    {.offset = 0x5B58, .name = "SMBI_CLEARED", .writable = kAll},
    {.offset = 0x5B64, .name = "REG_5B64", .writable = kAll},
};
// AmbriAD to AmbriAF: the shadow RAM and the iNVM (MDICNFG is the link
// rows', the wake-up control the DMA engine's).
constexpr RegisterSpec kAmbriAdRows[] = {
    {.offset = kMngCfgStatus, .name = "MNG_CFG_STATUS", .reset = kConfigDone},
    {.offset = kShadowRamWrite, .name = "SHADOW_RAM_WRITE", .writable = kAll & ~kRwDone},
    {.offset = 0x12024, .name = "INVM_AUTOLOAD", .writable = kAll},
    {.offset = kInvmData, .name = "INVM_DATA", .count = kInvmDwords},
};
constexpr RegisterSpec kAmbriAfRows[] = {
    {.offset = kFlashLockState, .name = "FLASH_LOCK_STATE", .writable = kAll},
};
// The link part of AmbriY to AmbriAF.
constexpr RegisterSpec kLinkRows[] = {
    {.offset = 0x0404, .name = "COLLISION_DIST", .writable = kAll},
    {.offset = kMdicnfg, .name = "MDICNFG", .writable = kAll},
    {.offset = 0x0E14, .name = "PHY_POWER_MGMT", .writable = kAll},
    {.offset = 0x4100, .name = "STATISTICS_2", .clear_on_read = kAll, .count = 10},
    {.offset = kPcsCfg, .name = "PCS_CFG", .reset = kPcsPowered, .writable = kAll},
    {.offset = 0x4228, .name = "STATISTICS_SERDES", .clear_on_read = kAll},
    {.offset = 0x5004, .name = "REG_5004", .writable = kAll},
    {.offset = 0x5B44, .name = "CONTROL_5B44", .writable = kAll},
    {.offset = 0x5B48, .name = "CONTROL_5B48", .writable = kAll},
    {.offset = 0x5B4C, .name = "CONTROL_5B4C", .writable = kAll},
};
// Where AmbriAD's own rows leave it open.
constexpr RegisterSpec kLinkConfigStatus = {
    .offset = kMngCfgStatus, .name = "MNG_CFG_STATUS", .reset = kConfigDoneAllPorts};
// AmbriY's unicast table is the address-filter part's.
constexpr RegisterSpec kLinkUta = {.offset = 0xA000, .name = "UTA", .writable = kAll, .count = 128};

void Append(std::vector<RegisterSpec>& rows, std::span<const RegisterSpec> added) {
  rows.insert(rows.end(), added.begin(), added.end());
}

}  // namespace

// The CTRL row must already be in the list when this runs; the loop edits it in place and does
// nothing if it is absent.
void ServerPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (group_ == Group::kAmbriN) Append(rows, kAmbriNRows);
  if (group_ == Group::kAmbriI) Append(rows, kAmbriIRows);
  if (group_ == Group::kAmbriAD) Append(rows, kAmbriAdRows);
  if (mac_type_ == kAmbriAF) Append(rows, kAmbriAfRows);
  if (!link_part_) return;
  for (RegisterSpec& r : rows) {
    if (r.offset == 0x0000) {  // CTRL: the device reset clears itself like bit 26
      r.writable &= ~uint64_t{kCtrlDeviceReset};
      r.self_clear |= kCtrlDeviceReset;
    }
  }
  Append(rows, kLinkRows);
  // AmbriAD's own rows already cover this offset, so adding it there would give the register two
  // rows.
  if (group_ != Group::kAmbriAD) rows.push_back(kLinkConfigStatus);
  if (mac_type_ != kAmbriY) rows.push_back(kLinkUta);
}

void ServerPart::AddLinkHooks(RegisterFile& regs) {
  regs.OnWrite(0x0008, [this](HookContext&, Register&, const WriteEvent& ev) {
    // Write one to clear: a write without bit 20 leaves the flag that BeforeReset raised.
    if (ev.written & kStatusResetDone) status_bit20_ = false;
  });
  regs.OnWrite(kPcsLctl, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    // Negotiation starts over on the restart bit or when enable goes from 0 to 1. A rewrite with
    // enable already set must not move the start time, or updates of other bits would keep pushing
    // completion back.
    const bool enabled = (ev.written & kLctlAnEnable) && !(ev.old_value & kLctlAnEnable);
    if ((ev.written & kLctlAnRestart) || enabled) an_started_ns_ = ctx.NowNs();
    reg.value &= ~uint64_t{kLctlAnRestart};
  });
  regs.OnRead(kPcsLinkStatus, [this](HookContext& ctx, Register& reg) {
    if (!(ctx.Get(kCtrlExt) & kCtrlExtLinkMode)) return;
    const PcsState pcs = Pcs(ctx);
    uint32_t v = pcs.up ? kPcsLinkUp : 0;
    if (pcs.up && pcs.speed == 100) v |= kPcsSpeed100;
    // 2500 also shows as 1000 here, and StatusBits tells them apart on AmbriAC. At 10 neither
    // speed bit is set.
    if (pcs.up && pcs.speed >= 1000) v |= kPcsSpeed1000;
    if (pcs.up && pcs.full_duplex) v |= kPcsFullDuplex;
    if (pcs.an_complete) v |= kPcsAnComplete;
    reg.value = v;
  });
  regs.OnRead(kPcsLpAbility, [this](HookContext& ctx, Register& reg) {
    if (!(ctx.Get(kCtrlExt) & kCtrlExtLinkMode)) return;
    uint32_t v = 0;
    if (Pcs(ctx).an_complete) {
      v = (partner_.pause ? kLpPause : 0) | (partner_.asym_pause ? kLpAsymPause : 0);
    }
    reg.value = v;
  });
  for (uint32_t offset : kControlRegisters) {
    // On AmbriAC 0x0024 is the mPHY's address register (ambri_mphy.h).
    if (offset == 0x0024 && mac_type_ == kAmbriAC) continue;
    regs.OnWrite(offset, [this](HookContext&, Register& reg, const WriteEvent& ev) {
      // Bits 15 to 8 and 7 to 0 are logged apart, so 0x1234 is kept as 0x12 and 0x34 until
      // TakeControlWrites empties the log. Ready is set in the same step, so a polling driver need
      // not wait.
      control_writes_.push_back(
          {reg.offset, static_cast<uint8_t>(ev.written >> 8), static_cast<uint8_t>(ev.written)});
      reg.value |= kControlReady;
    });
  }
}

// Works the link out from the partner, the registers and the clock at each call and caches
// nothing, so a status read follows a pulled cable or a changed register at once.
ServerPart::PcsState ServerPart::Pcs(HookContext& ctx) {
  PcsState s;
  const uint32_t lctl = static_cast<uint32_t>(ctx.Get(kPcsLctl));
  const uint32_t ctrl_ext = static_cast<uint32_t>(ctx.Get(kCtrlExt));
  if (!partner_.connected || !(ctx.Get(kPcsCfg) & kPcsPowered) ||
      (ctrl_ext & kCtrlExtSfpTxDisable)) {
    return s;
  }
  if (lctl & kLctlAnEnable) {
    // Before kPcsAnNs has passed, or with a partner that does not negotiate, the default state is
    // returned; the forced speed bits are not a fallback.
    if (!partner_.autoneg || ctx.NowNs() < an_started_ns_ + kPcsAnNs) return s;
    s.up = s.an_complete = true;
    const bool sgmii = (ctrl_ext & kCtrlExtLinkMode) == kLinkModeSgmii;
    // SGMII follows the partner's speed and duplex. Other modes run at 1000 full duplex, except
    // that AmbriAC keeps 2500: a partner at 100 gives 1000, one at 2500 gives 2500 on AmbriAC and
    // 1000 elsewhere.
    s.speed = sgmii || mac_type_ == kAmbriAC ? partner_.speed : 1000;
    s.full_duplex = sgmii ? partner_.full_duplex : true;
    if (!sgmii && s.speed != 2500) s.speed = 1000;
    return s;
  }
  // Forced mode uses this side's bits whatever the partner's speed; the 1000 bit wins over the 100
  // bit.
  s.up = true;
  s.speed = (lctl & kLctlSpeed1000) ? 1000 : (lctl & kLctlSpeed100) ? 100 : 10;
  s.full_duplex = (lctl & kLctlFullDuplex) != 0;
  return s;
}

uint32_t ServerPart::StatusBits(HookContext& ctx) {
  if (!link_part_) return 0;
  uint32_t v = status_bit20_ ? kStatusResetDone : 0;
  if (mac_type_ == kAmbriAC && (ctx.Get(kCtrlExt) & kCtrlExtLinkMode)) {
    const PcsState pcs = Pcs(ctx);
    if (pcs.up && pcs.speed == 2500) v |= kStatus2500;
  }
  return v;
}

std::vector<ControlWrite> ServerPart::TakeControlWrites() {
  std::vector<ControlWrite> out;
  out.swap(control_writes_);
  return out;
}

// Has to run while the registers still hold their values from before the reset, as Reset restores
// what is saved here. With both reset bits set, only the device reset is counted.
void ServerPart::BeforeReset(HookContext& ctx, uint32_t ctrl_written) {
  if (!link_part_) return;
  kept_link_mode_ = static_cast<uint32_t>(ctx.Get(kCtrlExt)) & kCtrlExtLinkMode;
  kept_mdicnfg_ = static_cast<uint32_t>(ctx.Get(kMdicnfg));
  if (ctrl_written & kCtrlDeviceReset) {
    device_resets_++;
    status_bit20_ = true;
  } else if (ctrl_written & kCtrlMacReset) {
    mac_resets_++;
  }
}

void ServerPart::Attach(RegisterFile& regs) {
  if (link_part_) AddLinkHooks(regs);
  if (group_ == Group::kAmbriAB) {
    regs.OnWrite(kI2cParams, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
      I2cWritten(ctx, static_cast<uint32_t>(ev.old_value), static_cast<uint32_t>(reg.value));
    });
    regs.OnRead(kI2cParams, [this](HookContext& ctx, Register& reg) {
      reg.value = I2cRead(ctx, static_cast<uint32_t>(reg.value));
    });
  }
  if (!active()) return;
  // AmbriN reports two done bits from bit 18 up, AmbriY and AmbriAB four, the others one.
  const uint64_t config_done = group_ == Group::kAmbriN ? kConfigDone | kConfigDone << 1
                               : group_ == Group::kAmbriY || group_ == Group::kAmbriAB
                                   ? kConfigDoneAllPorts
                                   : kConfigDone;
  regs.OnRead(kMngCfgStatus, [this, config_done](HookContext&, Register& reg) {
    reg.value = config_never_done_ ? 0 : config_done;
  });
  if (group_ == Group::kAmbriY || group_ == Group::kAmbriAB) return;
  if (group_ == Group::kAmbriN) {
    regs.OnWrite(kTreskCtrl, [this](HookContext&, Register& reg, const WriteEvent&) {
      // Indirect access: bits 16 to 20 pick the entry and bit 21 asks for a read. Writing
      // 0x00050123 stores 0x0123 in entry 5; writing 0x00250000 then leaves 0x00250123 to be read
      // back.
      const uint32_t v = static_cast<uint32_t>(reg.value);
      const uint32_t index = (v >> 16) & 0x1F;
      if (v & 0x00200000) {
        reg.value = (v & 0x003F0000) | tresk_[index];
      } else {
        tresk_[index] = static_cast<uint16_t>(v);
      }
    });
    return;
  }
  if (group_ == Group::kAmbriI) {
    regs.OnRead(kExtcnfCtrl, [this](HookContext&, Register& reg) {
      // While mdio_held_ is set, a driver that claims ownership reads the bit back as 0, as if
      // another agent had the bus.
      if (mdio_held_) reg.value &= ~uint64_t{kMdioOwnership};
    });
    regs.OnRead(kFlop, [this](HookContext&, Register& reg) { reg.value = flop_; });
    regs.OnWrite(kFlop, [this](HookContext&, Register& reg, const WriteEvent& ev) {
      // The value lives in flop_ because LoadFlopFromNvm sets it too. The mask keeps the bits a
      // narrower write did not touch.
      flop_ = static_cast<uint32_t>((flop_ & ~ev.mask) | (ev.written & ev.mask));
      reg.value = flop_;
    });
    return;
  }
  regs.OnWrite(kShadowRamWrite, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    // Done is cleared first and set only after the NVM holds the word, so a driver that sees it
    // can read the new data. For 0xABCD0041 bit 0 starts the write, bits 2 to 15 give word 0x10
    // and the upper half is the data 0xABCD. Both are captured by value, so a later register write
    // does not alter a pending one.
    reg.value &= ~uint64_t{kRwDone};
    if (!(ev.written & kRwStart) || shadow_never_done_) return;
    const uint32_t address = static_cast<uint32_t>(reg.value >> 2) & 0x3FFF;
    const uint16_t data = static_cast<uint16_t>(reg.value >> 16);
    ctx.After(kShadowWriteNs, [this, address, data](HookContext& c) {
      nvm_.Write(address, data);
      c.Set(kShadowRamWrite, c.Get(kShadowRamWrite) | kRwDone);
    });
  });
}

// The lines act as open drain: each reads high only if neither this side nor the device pulls it
// low. A released clock can still read low while the device stretches it, hence the time argument.
uint32_t ServerPart::I2cRead(HookContext& ctx, uint32_t value) {
  value &= ~(kI2cDataIn | kI2cClkIn);
  if (DataOut(value) && !i2c_.pulls_data()) value |= kI2cDataIn;
  if (ClockOut(value) && !i2c_.holds_clock(ctx.NowNs())) value |= kI2cClkIn;
  return value;
}

void ServerPart::I2cWritten(HookContext& ctx, uint32_t, uint32_t value) {
  i2c_.Drive(ctx.NowNs(), ClockOut(value), DataOut(value));
}

// Fills the whole iNVM: dwords missing from a short list become 0, and those past kInvmDwords are
// ignored.
void ServerPart::SetInvm(RegisterFile& regs, const std::vector<uint32_t>& dwords) {
  for (uint32_t i = 0; i < kInvmDwords; i++) {
    regs.Poke(kInvmData + 4 * i, i < dwords.size() ? dwords[i] : 0);
  }
}

// The groups report an update in opposite senses: AmbriAD shows a done bit while idle, AmbriI and
// AmbriN an update bit while busy.
uint32_t ServerPart::EecdBits(HookContext& ctx) {
  const bool busy = flash_update_stuck_ || ctx.NowNs() < flash_busy_until_ns_;
  if (group_ == Group::kAmbriAD) {
    uint32_t v = eecd_fixed_ | (flash_ ? kEecdFlashDetected : 0);
    if (second_bank_) v |= kEecdSecondBank;
    if (!busy) v |= kEecdFlashUpdateDone;
    return v;
  }
  if (group_ != Group::kAmbriI && group_ != Group::kAmbriN) return 0;
  uint32_t v = eecd_fixed_ | addressing_;
  if (sec1val_) v |= kEecdSec1Val;
  if (busy) v |= kEecdFlashUpdate;
  return v;
}

void ServerPart::EecdWritten(HookContext& ctx, uint32_t written) {
  const uint32_t start = group_ == Group::kAmbriAD ? kEecdFlashUpdateStart : kEecdFlashUpdate;
  // Writing the bit as 0 clears it; writing 1 does not set it again.
  if (group_ == Group::kAmbriI && !(written & kEecdSec1Val)) sec1val_ = false;
  if (addressing_field_) addressing_ = written & kEecdFlashKind;
  // A start during a running update is ignored: it neither counts as a commit nor extends the
  // wait.
  if (active() && (written & start) && flash_ && ctx.NowNs() >= flash_busy_until_ns_) {
    flash_commits_++;
    flash_busy_until_ns_ = ctx.NowNs() + kFlashUpdateNs;
  }
}

// Serves AmbriK to AmbriM with flash. An NVM too short, control bits 15 and 14 other than 01, or a
// clear bit 7 leaves flop_ as it was.
void ServerPart::LoadFlopFromNvm() {
  constexpr uint32_t kWordFlopOpcodes = 0x11, kWordFlopControl = 0x12, kWordFlopPart = 0x4A;
  if (group_ != Group::kAmbriI || !flash_ || mac_type_ < kAmbriK) return;
  if (nvm_.size_in_words() <= kWordFlopPart) return;
  const uint16_t control = nvm_.Read(kWordFlopControl);
  if ((control & 0xC000) != 0x4000 || !(control & 0x0080)) return;
  const uint16_t opcodes = nvm_.Read(kWordFlopOpcodes);
  const uint16_t part = nvm_.Read(kWordFlopPart);
  // With part 0x0320, control 0x4084 and opcodes 0xD812 the four terms are 0x40000, 0x10000,
  // 0xD800 and 0x03, so flop_ becomes 0x5D803.
  flop_ = ((part & 0x0020) ? 1u << 18 : 0u) | (((control >> 2) & 0x3) == 1 ? 1u << 16 : 0u) |
          (opcodes & 0xFF00u) | static_cast<uint32_t>(part >> 8);
}

// Needs BeforeReset to have run for this same reset; otherwise stale link-mode and MDICNFG values
// are written back. The flash's busy time ends and the address width returns to the strap.
void ServerPart::Reset(HookContext& ctx) {
  flash_busy_until_ns_ = 0;
  addressing_ = addressing_strap_;
  LoadFlopFromNvm();
  if (!link_part_) return;
  ctx.Set(kCtrlExt, (ctx.Get(kCtrlExt) & ~uint64_t{kCtrlExtLinkMode}) | kept_link_mode_);
  ctx.Set(kMdicnfg, kept_mdicnfg_);
}

// The serial part decodes the address bytes it is sent: one byte short (8-bit
// addressing of a 16-bit part) it takes the first data byte clocked as the
// low address byte, and the hardware samples idle bits before the part's
// first byte; one byte long (16-bit addressing of an 8-bit part) it takes the
// low address byte as data (a read's data starts a byte early).
uint16_t ServerPart::HardwareReadWord(uint32_t word) {
  // A field that names neither width falls back to the part's own, which makes the access a plain
  // one.
  const uint32_t bits = addressing_ == kEecdAddress8    ? 8
                        : addressing_ == kEecdAddress16 ? 16
                                                        : part_address_bits_;
  if (!addressing_field_ || bits == part_address_bits_) return nvm_.Read(word);
  const uint32_t bytes = nvm_.size_in_words() * 2;
  const auto byte = [&](uint32_t at) {
    at %= bytes;
    return static_cast<uint16_t>((nvm_.Read(at / 2) >> (8 * (at & 1))) & 0xFF);
  };
  const uint32_t b = 2 * word;
  // Word 5 is byte address 0x000A. The part takes 0x0A as its high address byte and the clocked 0
  // as the low one, so the byte at 0x0A00 lands above an idle 0xFF.
  if (bits == 8) return static_cast<uint16_t>(0x00FF | byte((b & 0xFF) << 8) << 8);
  // Word 0x83 is byte address 0x106: the part sees address 1, its first byte passes while the low
  // address byte is sent, and bytes 2 and 3 form the result.
  const uint32_t at = b >> 8;
  return static_cast<uint16_t>(byte(at + 1) | byte(at + 2) << 8);
}

void ServerPart::HardwareWriteWord(uint32_t word, uint16_t data) {
  const uint32_t bits = addressing_ == kEecdAddress8    ? 8
                        : addressing_ == kEecdAddress16 ? 16
                                                        : part_address_bits_;
  if (!addressing_field_ || bits == part_address_bits_) {
    nvm_.Write(word, data);
    return;
  }
  const uint32_t bytes = nvm_.size_in_words() * 2;
  const auto put = [&](uint32_t at, uint8_t value) {
    at %= bytes;
    // The NVM is written by whole words, so the neighbouring byte is read and put back.
    const uint16_t old = nvm_.Read(at / 2);
    const uint32_t shift = 8 * (at & 1);
    nvm_.Write(at / 2, static_cast<uint16_t>((old & ~(0xFF << shift)) | value << shift));
  };
  const uint32_t b = 2 * word;
  if (bits == 8) {
    // Word 5 with data 0x1234 writes one byte: 0x0A and 0x34 are taken as the address, and 0x12
    // goes to 0x0A34.
    put((b & 0xFF) << 8 | (data & 0xFF), static_cast<uint8_t>(data >> 8));
    return;
  }
  // Word 5 with data 0x1234 puts 0x0A, 0x34 and 0x12 into bytes 0 to 2. Reading word 5 back in
  // this mode still gives 0x1234, so a read-back does not reveal that words 0 and 1 were
  // overwritten.
  const uint32_t at = b >> 8;
  put(at, static_cast<uint8_t>(b));
  put(at + 1, static_cast<uint8_t>(data));
  put(at + 2, static_cast<uint8_t>(data >> 8));
}

}  // namespace sim::ambri

namespace sim::ambri {

void ServerPart::AddFaults(FaultRegistry& faults) {
  // The handlers capture this, so the part must outlive any use of the flags.
  faults.AddFlag("server.flash_update_never_done", "the flash update never finishes",
                 [this](bool on) { SetFlashUpdateNeverDone(on); });
  faults.AddFlag("server.config_never_done", "the configuration load never finishes",
                 [this](bool on) { SetConfigNeverDone(on); });
  faults.AddFlag("server.shadow_write_never_done", "a shadow-RAM write never finishes",
                 [this](bool on) { SetShadowWriteNeverDone(on); });
  faults.AddFlag("server.thermal_sensor_absent", "the thermal sensor answers nothing",
                 [this](bool on) { SetThermalSensorAbsent(on); });
}

}  // namespace sim::ambri
