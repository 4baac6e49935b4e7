// The MAC's backpressure check (sim/models/fenra_backpressure.h).
#include <array>
#include <mutex>

#include "fenra_parts.h"
#include "sim/models/fenra_backpressure.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kLowBit = 0x4, kHighBit = 0x1000;
constexpr uint32_t kPortField = 0x3, kExcluded = 0x8;

// Arms a check per function through BP_CONTROL and reports back in the same register: software
// writes the function's bit, reads 0, and finds the bit set once a large enough burst has passed.
class BackpressurePart : public Part, public BackpressureControl {
 public:
  using Part::Part;
  std::string_view Name() const override { return "backpressure"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    // The signal bits live in the GPIO status register, whose row (read-only)
    // the outside-PHY part declares with its reset pins' levels.
    rows.push_back({.offset = kBackpressureControl, .name = "BP_CONTROL", .writable = 0xFFFFFFFF});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    // The written value is consumed, not kept. Clearing it means a bit read later can only come
    // from a burst; writing without the function's bit disarms the check.
    regs.OnWrite(kBackpressureControl, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      const uint32_t bit = CheckBit(ctx, fn);
      std::lock_guard lock(mu_);
      armed_[fn] = (r.value & bit) != 0;
      r.value = 0;
    });
  }

  void ResetFunction(HookContext& ctx, unsigned fn) override {
    Reset(ctx);
    std::lock_guard lock(mu_);
    armed_[fn] = false;
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("backpressure.none", "the MAC never sees backpressure", [this](bool on) {
      std::lock_guard lock(mu_);
      none_ = on;
    });
    faults.AddFlag("backpressure.signal_stuck", "the backpressure signal stays active",
                   [this](bool on) {
                     std::lock_guard lock(mu_);
                     signal_stuck_ = on;
                   });
  }

  // Bursts below the threshold leave no trace, and with backpressure.none set larger ones are not
  // even counted. The count goes up whether or not the check is armed.
  void Burst(HookContext& ctx, unsigned fn, uint32_t descriptors) override {
    if (descriptors < kBackpressureBurst) return;
    const uint32_t bit = CheckBit(ctx, fn);
    std::lock_guard lock(mu_);
    if (none_) return;
    bursts_++;
    // ORed in, so bits already reported stay.
    if (armed_[fn]) ctx.Set(kBackpressureControl, ctx.Get(kBackpressureControl) | bit);
    // The signal rises for the burst and drops once it is through.
    if (signal_stuck_) ctx.Set(kBackpressureSignal, ctx.Get(kBackpressureSignal) | bit);
  }

  uint32_t bursts() override {
    std::lock_guard lock(mu_);
    return bursts_;
  }

 private:
  // Picks the bit by the port register: value 1 gives function 1 the low bit 0x4 and the others
  // 0x1000; value 9 has the excluded bit, so all functions use 0x1000.
  static uint32_t CheckBit(HookContext& ctx, unsigned fn) {
    const auto gpio = static_cast<uint32_t>(ctx.Get(kBackpressurePort));
    return (gpio & kPortField) == fn && !(gpio & kExcluded) ? kLowBit : kHighBit;
  }

  std::mutex mu_;
  std::array<bool, kMaxFunctions> armed_{};
  bool none_ = false;
  bool signal_stuck_ = false;
  uint32_t bursts_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeBackpressurePart(FenraDevice& device) {
  return std::make_unique<BackpressurePart>(device);
}

// Null when the device has no part of that name.
BackpressureControl* FindBackpressure(FenraDevice& device) {
  return dynamic_cast<BackpressurePart*>(device.FindPart("backpressure"));
}

}  // namespace sim::fenra
