// The Cirra model's MDIO part: the clause-45 command and data registers and
// the optics module at PHY address 0.
#include "sim/models/cirra.h"

namespace sim::cirra {

namespace {

constexpr uint32_t kVendorRegister = 0x803A;
constexpr uint16_t kOpticsReset = 0x8000;

}  // namespace

MdioPart::MdioPart(const Config& config) {
  for (uint32_t i = 0; i < 5; ++i) {
    // The first five characters of the vendor string go into consecutive registers of device 1,
    // one letter in each.
    Reg(1, kVendorRegister + i) = static_cast<uint8_t>(config.optics_vendor[i]);
  }
}

// Looks the register up under device << 16 | reg, so device 3 register 0x20 has key 0x30020. One
// not seen before is added with value 0, so even a read can grow the list.
uint16_t& MdioPart::Reg(uint32_t device, uint32_t reg) {
  const uint32_t key = device << 16 | reg;
  for (auto& [k, v] : regs_) {
    if (k == key) return v;
  }
  regs_.emplace_back(key, 0);
  return regs_.back().second;
}

void MdioPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kMdioCommand, .name = "MDIO_COMMAND", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kMdioData, .name = "MDIO_DATA", .writable = 0xFFFF});
}

void MdioPart::Complete(HookContext& ctx, uint32_t command) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint32_t reg = command & 0xFFFF;
  const uint32_t device = command >> 16 & 0x1F;
  const uint32_t phy = command >> 21 & 0x1F;
  // The cycle is logged before the PHY address is checked, so cycles to an absent PHY appear in
  // the log too.
  cycles_.push_back(command & ~kMdioStart);
  if (command & kMdioWrite) {
    if (phy != 0) return;
    const uint16_t value = static_cast<uint16_t>(ctx.Get(kMdioData));
    // The reset bit is acted on but not stored, so writing 0x8000 reads back as 0 and raises the
    // count by one.
    if (device == 1 && address_[device] == 0 && (value & kOpticsReset)) {
      ++optics_resets_;
      Reg(1, 0) = value & ~kOpticsReset;
      return;
    }
    Reg(device, address_[device]) = value;
  } else if (command & kMdioRead) {
    // An absent PHY answers a read with all ones.
    const uint16_t value = phy == 0 ? Reg(device, address_[device]) : 0xFFFF;
    // Read data goes in the upper half and the host's write data stays in the lower half: 0x42
    // read over 0x1234 gives 0x00421234.
    ctx.Set(kMdioData, (ctx.Get(kMdioData) & 0xFFFF) | uint64_t{value} << 16);
  } else if (phy == 0) {
    address_[device] = reg;
  }
}

void MdioPart::Attach(RegisterFile& regs) {
  regs.OnWrite(kMdioCommand, [this](HookContext& ctx, Register& r, const WriteEvent& ev) {
    if (!(ev.written & kMdioStart)) return;
    // A start while a cycle is still pending finishes the old one first, so its address latch or
    // data is not lost.
    if (ev.old_value & kMdioStart) Complete(ctx, pending_);
    pending_ = static_cast<uint32_t>(r.value);
    busy_reads_ = kMdioBusyPolls;
  });
  regs.OnRead(kMdioCommand, [this](HookContext& ctx, Register& r) {
    if (!(r.value & kMdioStart) || busy_forever_) return;
    if (busy_reads_ > 0) {
      --busy_reads_;
      return;
    }
    // The cycle takes effect on the poll after the busy reads run out, and its data is in place
    // before the start bit is seen clear.
    Complete(ctx, pending_);
    r.value = r.value & ~uint64_t{kMdioStart};
  });
}

void MdioPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("mdio.busy_forever", "MDIO bit 30 never clears",
                 [this](bool on) { busy_forever_ = on; });
}

uint16_t MdioPart::Peek(uint32_t device, uint32_t reg) {
  // The lock is needed even to look, because Reg may add an entry.
  std::lock_guard<std::mutex> lock(mu_);
  return Reg(device, reg);
}

std::vector<uint32_t> MdioPart::Cycles() {
  std::lock_guard<std::mutex> lock(mu_);
  return cycles_;
}

uint32_t MdioPart::optics_resets() {
  std::lock_guard<std::mutex> lock(mu_);
  return optics_resets_;
}

}  // namespace sim::cirra
