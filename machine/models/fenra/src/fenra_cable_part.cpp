// The Aquantia PHY's cable diagnostic (sim/models/fenra_cable.h).
#include <mutex>

#include "fenra_parts.h"
#include "sim/clock.h"
#include "sim/models/fenra_cable.h"

namespace sim::fenra {
namespace {

constexpr uint8_t kVendor = 30;
constexpr uint16_t kControl = 0xC470, kStart = 0x0010, kCodes = 0xC800, kPairA = 0xC801;
constexpr uint64_t kRunNs = 300'000'000;

// A start bit written to kControl begins one timed run of tdr_ over cable_; Read then answers
// busy, and later the codes and lengths, from tdr_ and the simulated clock. The register methods
// and the fault handlers touch tdr_ only under mu_.
class CableDiagPart : public Part, public CableDiagControl {
 public:
  explicit CableDiagPart(FenraDevice& device) : Part(device), cable_("cable", CableSpec{}) {
    tdr_.test_ns = kRunNs;
  }
  std::string_view Name() const override { return "cablediag"; }

  void AddFaults(FaultRegistry& faults) override {
    cable_.AddFaults(faults);
    faults.AddFlag("cablediag.never_completes", "the cable diagnostic's start bit never clears",
                   [this](bool on) {
                     std::lock_guard lock(mu_);
                     tdr_.never_completes = on;
                   });
    faults.Add("cablediag.failing_pair", "value pair + 1: that pair's test fails (code 1)",
               [this](uint64_t v) {
                 std::lock_guard lock(mu_);
                 // Value 0 gives -1, which is no pair's index; value 3 makes pair 2 fail.
                 tdr_.failing_pair = static_cast<int>(v) - 1;
               });
  }

  std::optional<uint16_t> Read(uint8_t dev, uint16_t reg, uint16_t stored) override {
    if (dev != kVendor) return std::nullopt;
    std::lock_guard lock(mu_);
    const bool busy = tdr_.Busy(Clock::Get().NowNs());
    if (reg == kControl) {
      // The start bit follows the clock and not the stored value, so a written start reads back
      // set and clears by itself when the run ends.
      return static_cast<uint16_t>(busy ? stored | kStart : stored & ~kStart);
    }
    // Results stay hidden during a run and before the first one.
    if (busy || tdr_.runs == 0) return std::nullopt;
    if (reg == kCodes) return tdr_.codes;
    // Pair lengths sit at every second register: 0xC805 is offset 4, so pair 2, and its length
    // goes in the high byte.
    if (reg >= kPairA && reg < kPairA + 8 && (reg - kPairA) % 2 == 0) {
      return static_cast<uint16_t>(tdr_.lengths[(reg - kPairA) / 2] << 8);
    }
    return std::nullopt;
  }

  void Written(uint8_t dev, uint16_t reg, uint16_t value) override {
    if (dev != kVendor || reg != kControl || !(value & kStart)) return;
    std::lock_guard lock(mu_);
    tdr_.Start(Clock::Get().NowNs(), &cable_, false);
  }

  Cable& cable() override { return cable_; }
  uint32_t runs() override {
    std::lock_guard lock(mu_);
    return tdr_.runs;
  }

 private:
  std::mutex mu_;
  Cable cable_;
  CopperTdr tdr_;
};

bool HasAquantiaPhy(uint16_t id) {
  for (uint16_t a : nalids::fenra::kAquantiaPhy) {
    if (a == id) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Part> MakeCableDiagPart(FenraDevice& device) {
  if (!HasAquantiaPhy(device.device_id())) return nullptr;
  return std::make_unique<CableDiagPart>(device);
}

CableDiagControl* FindCableDiag(FenraDevice& device) {
  // The cast gives null for a null part.
  return dynamic_cast<CableDiagPart*>(device.FindPart("cablediag"));
}

}  // namespace sim::fenra
