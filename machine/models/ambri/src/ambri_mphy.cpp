// The mPHY of the Ambri model (see ambri_mphy.h).
#include "sim/models/ambri_mphy.h"

#include "naldevids.h"

namespace sim::ambri {
namespace {

constexpr unsigned kTypeAmbriAC = 33;
constexpr uint32_t kAddressMask = 0xFFFF;

}  // namespace

// For other MAC types present_ is false, and AddRows and Attach then do nothing.
MphyPart::MphyPart(uint16_t device_id)
    : present_(nalids::AmbriMacTypeOf(device_id) == kTypeAmbriAC) {}

void MphyPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!present_) return;
  rows.push_back({.offset = kMphyData, .name = "MPHY_DATA", .writable = 0xFFFFFFFF});
}

void MphyPart::Attach(RegisterFile& regs) {
  if (!present_) return;
  regs.OnWrite(kMphyAddrCtrl, [this](HookContext&, Register& reg, const WriteEvent& ev) {
    // mu_ covers open_, never_ready_ and regs_, which the hooks and the direct accessors share.
    std::lock_guard<std::mutex> lock(mu_);
    // Enable wins if both bits are written; a write with neither leaves the window as it was.
    if (ev.written & kMphyEnableAccess) {
      open_ = true;
    } else if (ev.written & kMphyDisableAccess) {
      open_ = false;
    }
    // Rebuilt from open_, so the access bits read back the window's state and not what was
    // written.
    reg.value = (reg.value & (kAddressMask | kMphyOverride)) |
                (open_ ? kMphyEnableAccess : kMphyDisableAccess);
  });
  regs.OnRead(kMphyAddrCtrl, [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    // Busy is worked out afresh at each read, so it disappears on the first read after the fault
    // is switched off.
    reg.value = (reg.value & (kAddressMask | kMphyOverride)) |
                (open_ ? kMphyEnableAccess : kMphyDisableAccess) | (never_ready_ ? kMphyBusy : 0);
  });
  regs.OnRead(kMphyData, [this](HookContext& ctx, Register& reg) {
    // The address is fetched before locking because the read hook of that register takes the same
    // mutex, which one thread cannot lock twice.
    const auto address = static_cast<uint16_t>(ctx.Get(kMphyAddrCtrl) & kAddressMask);
    std::lock_guard<std::mutex> lock(mu_);
    // A closed window reads 0, and so does an address nobody has written.
    reg.value = open_ ? regs_[address] : 0;
  });
  regs.OnWrite(kMphyData, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const auto address = static_cast<uint16_t>(ctx.Get(kMphyAddrCtrl) & kAddressMask);
    std::lock_guard<std::mutex> lock(mu_);
    // Writes through a closed window are dropped.
    if (open_) regs_[address] = static_cast<uint32_t>(reg.value);
  });
}

// Get and Set bypass the window, so they work whether or not it is open.
uint32_t MphyPart::Get(uint16_t address) {
  std::lock_guard<std::mutex> lock(mu_);
  return regs_[address];
}

void MphyPart::Set(uint16_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  regs_[address] = value;
}

bool MphyPart::Loopback() {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = regs_.find(kMphyLoopbackRegister);
  // Uses find so that the query adds no entry; all the loopback bits must be set, not just some.
  return it != regs_.end() && (it->second & kMphyLoopbackBits) == kMphyLoopbackBits;
}

void MphyPart::SetNeverReady(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  never_ready_ = on;
}

}  // namespace sim::ambri

namespace sim::ambri {

void MphyPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("mphy.never_ready", "the window's busy bit stays set",
                 [this](bool on) { SetNeverReady(on); });
}

}  // namespace sim::ambri
