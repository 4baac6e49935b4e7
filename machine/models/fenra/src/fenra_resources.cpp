// The firmware's resource semaphores: request (0x0008) and release
// (0x0009). Resource 1, the NVM, is one lock shared by the functions: it is
// held until its holder releases it or until its hold time runs out on the
// virtual clock; another function asking meanwhile is answered busy (12)
// with the time left in ms at offset 20. A grant reports the hold time
// there. Other resources are granted at once and not kept.
//
// Named faults:
//   resource.denied  the next n requests (value n; UINT64_MAX: every
//                    request) are answered access denied (10)
#include <mutex>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kOpRequestResource = 0x0008, kOpReleaseResource = 0x0009;
constexpr uint16_t kNvmResource = 1;
constexpr uint16_t kRetBusy = 12, kRetDenied = 10;
constexpr uint64_t kNsPerMs = 1000000;

class ResourcePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "resource"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpRequestResource, [this](aq::Command& cmd) { Request(cmd); });
    engine.Handle(kOpReleaseResource, [this](aq::Command& cmd) { Release(cmd); });
  }

  void ResetFunction(HookContext& ctx, unsigned fn) override {
    (void)ctx;
    Shared& shared = device_.shared();
    std::lock_guard<std::mutex> lock(shared.mu);
    if (shared.nvm_lock.owner == fn) shared.nvm_lock = Shared::NvmLock{};
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("resource.denied", "the next n resource requests are answered access denied",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 denied_ = v;
               });
  }

 private:
  bool TakeDenied() {
    std::lock_guard<std::mutex> lock(mu_);
    if (denied_ == 0) return false;
    if (denied_ != UINT64_MAX) denied_--;
    return true;
  }

  void Request(aq::Command& cmd) {
    if (TakeDenied()) {
      cmd.desc.set_retval(kRetDenied);
      return;
    }
    if (cmd.desc.Get16(16) != kNvmResource) {
      cmd.desc.Set32(20, 0);
      return;
    }
    const uint64_t hold_ns = uint64_t{device_.config().nvm_hold_ms} * kNsPerMs;
    Shared& shared = device_.shared();
    std::lock_guard<std::mutex> lock(shared.mu);
    Shared::NvmLock& nvm = shared.nvm_lock;
    if (nvm.held && nvm.owner != cmd.function && cmd.now_ns < nvm.expires_ns) {
      const uint64_t left_ns = nvm.expires_ns - cmd.now_ns;
      cmd.desc.set_retval(kRetBusy);
      cmd.desc.Set32(20, static_cast<uint32_t>((left_ns + kNsPerMs - 1) / kNsPerMs));
      return;
    }
    nvm.held = true;
    nvm.owner = cmd.function;
    nvm.access = cmd.desc.Get16(18);
    nvm.expires_ns = cmd.now_ns + hold_ns;
    cmd.desc.Set32(20, device_.config().nvm_hold_ms);
  }

  void Release(aq::Command& cmd) {
    if (cmd.desc.Get16(16) != kNvmResource) return;
    Shared& shared = device_.shared();
    std::lock_guard<std::mutex> lock(shared.mu);
    if (shared.nvm_lock.held && shared.nvm_lock.owner == cmd.function) {
      shared.nvm_lock = Shared::NvmLock{};
    }
  }

  std::mutex mu_;
  uint64_t denied_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeResourcePart(FenraDevice& device) {
  return std::make_unique<ResourcePart>(device);
}

}  // namespace sim::fenra
