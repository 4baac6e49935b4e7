/*
 * Runs the PHY and I2C transactions that writes to MDIC and I2CCMD start. The write hook clears
 * the old ready and error bits and hands the command to Cycle, which finishes kMdicCycleNs later
 * by moving the data and setting the register again with its status. PHY commands go to the
 * device's PHY bus; I2C commands go to that bus or to the SFP byte array, depending on i2c_phy_.
 * Both registers share the same fault state.
 */
#include "sim/models/ambri_mdic.h"

#include "sim/models/ambri.h"

namespace sim::ambri {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMdicReady = 1u << 28, kMdicError = 1u << 30;
constexpr uint32_t kMdicOpWrite = 1u << 26, kMdicOpRead = 1u << 27;
constexpr uint32_t kI2cRead = 1u << 27, kI2cReady = 1u << 29, kI2cError = 1u << 31;

// The status bits are left out of the writable masks, so a register write cannot fake a finished
// cycle.
constexpr RegisterSpec kRows[] = {
    {.offset = kMdic, .name = "MDIC", .writable = kAll & ~(kMdicReady | kMdicError)},
    {.offset = kI2cCmd, .name = "I2CCMD", .writable = kAll & ~(kI2cReady | kI2cError)},
};

}  // namespace

MdicPart::MdicPart(AmbriDevice& device) : device_(device), sfp_(kSfpBytes, 0) {}

void MdicPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void MdicPart::AddFaults(FaultRegistry& f) {
  f.AddFlag("mdic.never_ready", "MDIC and I2CCMD cycles never end",
            [this](bool on) { never_ready_ = on; });
  f.AddFlag("mdic.error", "every MDIC and I2CCMD cycle ends in error",
            [this](bool on) { error_ = on; });
  // The count is used up when a cycle ends, not when its command is written, and both registers
  // draw on it.
  f.Add("mdic.fail_next_cycles", "the next n MDIC or I2CCMD cycles end in error",
        [this](uint64_t n) { failing_cycles_ = static_cast<uint32_t>(n); });
}

void MdicPart::Attach(RegisterFile& r) {
  r.OnWrite(kMdic, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    // Ready has to drop at once, or a driver polling after this write would take the previous
    // cycle's status for its own.
    reg.value &= ~uint64_t{kMdicReady | kMdicError};
    Cycle(ctx, kMdic, static_cast<uint32_t>(reg.value));
  });
  r.OnWrite(kI2cCmd, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value &= ~uint64_t{kI2cReady | kI2cError};
    Cycle(ctx, kI2cCmd, static_cast<uint32_t>(reg.value));
  });
}

void MdicPart::Cycle(HookContext& ctx, uint32_t reg, uint32_t command) {
  // The command then stays without ready. The flag is tested at the start, so a cycle already
  // scheduled still ends normally.
  if (never_ready_) return;
  ctx.After(kMdicCycleNs, [this, reg, command](HookContext& c) {
    AmbriDevice& d = device_;
    // A cycle counted as failing still moves its data; only the error bit
    // tells (a transient bus error).
    const bool failing = failing_cycles_ > 0;
    if (failing) failing_cycles_--;
    bool ok = false;
    // Starts as the command's own data, so a write cycle reads back what was sent.
    uint32_t data = command & 0xFFFF;
    // A PHY held in reset looks like a missing bus: ok stays false and the cycle ends in error.
    PhyBus* const phy_bus = d.pci_->phy_held() ? nullptr : d.phy_;
    if (reg == kMdic) {
      // A PHY address in MDICNFG (bits 21-25) sends the cycle there instead.
      const uint32_t routed =
          d.regs_->HasRegisterAt(kMdicnfg) ? (c.Get(kMdicnfg) >> 21) & 0x1F : 0;
      // Zero in MDICNFG means no routing. MDICNFG 0x00600000 gives address 3, which replaces the
      // one in the command.
      const uint8_t phy = static_cast<uint8_t>(routed != 0 ? routed : (command >> 21) & 0x1F);
      const uint8_t r = (command >> 16) & 0x1F;
      uint16_t value = 0;
      // A PHY the interconnect cannot reach answers nothing.
      const bool reachable = d.chipset_->PhyReachable(c);
      // Read wins if both operation bits are set. With neither set nothing is accessed and the
      // cycle ends in error.
      if (phy_bus != nullptr && reachable && (command & kMdicOpRead)) {
        ok = phy_bus->Read(phy, r, &value);
        data = value;
      } else if (phy_bus != nullptr && reachable && (command & kMdicOpWrite)) {
        ok = phy_bus->Write(phy, r, static_cast<uint16_t>(data));
      }
      const bool error = !ok || error_ || failing;
      // The address fields and the operation are kept from the command. A read of PHY 1 register 2
      // (0x08220000) that yields 0x1234 leaves 0x18221234.
      c.Set(kMdic, (command & 0x03FF0000) | (command & (kMdicOpRead | kMdicOpWrite)) | data |
                       kMdicReady | (error ? kMdicError : 0));
      return;
    }
    const uint8_t device = (command >> 24) & 0x7;
    const uint8_t offset = (command >> 16) & 0xFF;
    const bool read = command & kI2cRead;
    if (i2c_phy_) {
      uint16_t value = 0;
      if (d.phy_ != nullptr && read) {
        ok = d.phy_->Read(device, offset, &value);
        // I2CCMD carries the two bytes in swapped order: a PHY value of 0x1234 shows as 0x3412,
        // and the write below swaps back.
        data = static_cast<uint32_t>((value >> 8) | (value & 0xFF) << 8);
      } else if (d.phy_ != nullptr) {
        ok = d.phy_->Write(device, offset, static_cast<uint16_t>((data >> 8) | (data & 0xFF) << 8));
      }
    } else if (device <= 1) {
      // Devices 0 and 1 select two pages of 256 bytes, so device 1 offset 2 is byte 0x102. Higher
      // device numbers leave ok false.
      const uint32_t at = (device & 1) << 8 | offset;
      if (read) {
        // A read returns two neighbouring bytes, the lower address in the low half, and wraps at
        // the end of the array. A write stores one byte.
        data = sfp_[at] | static_cast<uint32_t>(sfp_[(at + 1) % kSfpBytes]) << 8;
      } else {
        sfp_[at] = static_cast<uint8_t>(data);
      }
      ok = true;
    }
    const bool error = !ok || error_ || failing;
    c.Set(kI2cCmd, (command & 0x0FFF0000) | (data & 0xFFFF) | kI2cReady | (error ? kI2cError : 0));
  });
}

}  // namespace sim::ambri
