// The EMP reset of an NVM update with EMP reset (0x0709, counted by the NVM
// part): for kResetBusyNs of virtual time after it the reset status 0xB8188
// reads bits 0-1 busy, then clear again, and the CSR enable 0x82044 bit 0
// reads clear until then. It runs after the reset part, whose own requests
// it leaves as they are.
#include <mutex>
#include <vector>

#include "harro_parts.h"
#include "sim/clock.h"
#include "sim/models/harro_nvm.h"

namespace sim::harro {
namespace {

constexpr uint32_t kResetBusyBits = 0x3;
constexpr uint32_t kCsrEnableBit = 0x1;

class NvmUpdatePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "nvm_update"; }

  void BeforeRead(unsigned fn, uint32_t offset) override {
    if (offset != kResetStatus && offset != kCsrEnable) return;
    const NvmActivity activity = NvmActivityOf(device_);
    if (activity.empr_updates == 0) return;
    const bool busy = Clock::Get().NowNs() < activity.empr_at_ns + kResetBusyNs;
    RegisterFile& regs = device_.registers(fn);
    if (offset == kResetStatus) {
      if (busy) regs.Poke(kResetStatus, regs.Peek(kResetStatus) | kResetBusyBits);
      return;
    }
    // The CSR mechanism is down while the firmware restarts; only the bit
    // this part cleared comes back (the csr.disabled fault keeps its own).
    std::lock_guard lock(mu_);
    if (csr_down_.size() <= fn) csr_down_.resize(fn + 1, false);
    if (busy && (regs.Peek(kCsrEnable) & kCsrEnableBit)) {
      regs.Poke(kCsrEnable, regs.Peek(kCsrEnable) & ~uint64_t{kCsrEnableBit});
      csr_down_[fn] = true;
    } else if (!busy && csr_down_[fn]) {
      regs.Poke(kCsrEnable, regs.Peek(kCsrEnable) | kCsrEnableBit);
      csr_down_[fn] = false;
    }
  }

 private:
  std::mutex mu_;
  std::vector<bool> csr_down_;  // by function
};

}  // namespace

std::unique_ptr<Part> MakeNvmUpdatePart(HarroDevice& device) {
  return std::make_unique<NvmUpdatePart>(device);
}

}  // namespace sim::harro
