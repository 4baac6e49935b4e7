// The Harro firmware's shared resources: request (0x0008) and release
// (0x0009) of the NVM (1), the change lock (3) and the global configuration
// lock (4), held on the virtual clock (sim/models/harro_link.h).
#include <map>
#include <mutex>

#include "harro_parts.h"
#include "sim/models/harro_link.h"

namespace sim::harro {
namespace {

// Two command handlers arbitrate locks by keeping, for each resource, an owner and an absolute
// expiry time. Both handlers take the mutex and bring the hold table up to the command's time
// before judging ownership, so time moves only when commands arrive. Test controls and fault
// switches set state under the same mutex, and the next request sees it. Expired holds are not
// swept; they just stop counting.
constexpr uint16_t kOpRequest = 0x0008, kOpRelease = 0x0009;
constexpr uint16_t kGlobalLock = 4;
constexpr uint16_t kRetBusy = 12, kRetNoEntry = 2;
constexpr uint16_t kAcquired = 0, kNotAcquired = 1, kNoWork = 2;
constexpr uint64_t kNsPerMs = 1000000;
constexpr unsigned kForeign = ~0u;

bool Known(uint16_t id) {
  return id == 1 || id == 3 || id == kGlobalLock;
}

struct Hold {
  unsigned owner = 0;
  uint64_t expires_ns = 0;
};

class ResourcePart : public Part, public ResourceControl {
 public:
  using Part::Part;
  std::string_view Name() const override { return "resource"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpRequest, [this](aq::Command& cmd) { Request(cmd); });
    engine.Handle(kOpRelease, [this](aq::Command& cmd) { Release(cmd); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("resource.global_no_work",
                   "the global configuration lock answers status 2 (no work to do)",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     no_work_ = on;
                   });
    faults.Add("resource.global_refused",
               "the global configuration lock is refused with this return code and "
               "status 1 (not acquired), no holder time",
               [this](uint64_t code) {
                 std::lock_guard<std::mutex> lock(mu_);
                 refused_rc_ = static_cast<uint16_t>(code);
               });
  }

  // A zero duration drops the current hold whoever owns it, as well as one still waiting to start.
  void HoldForeign(uint16_t resource, uint32_t ms) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (ms == 0) {
      holds_.erase(resource);
      foreign_pending_.erase(resource);
      return;
    }
    // The hold starts at the next command's time (the clock the firmware
    // sees).
    foreign_pending_[resource] = ms;
  }

  void SetGlobalWorkDone(bool done) override {
    std::lock_guard<std::mutex> lock(mu_);
    work_done_ = done;
  }

  // This compares against the time of the last settled command, not a live clock, so a hold seems
  // to last until a later command moves last_ns_ past its expiry.
  bool HeldBy(uint16_t resource, unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = holds_.find(resource);
    return it != holds_.end() && it->second.owner == fn && last_ns_ < it->second.expires_ns;
  }

 private:
  // The caller must hold mu_. Each pending foreign hold replaces the existing entry and runs from
  // this command: 5 ms settled at 2,000,000 ns expires at 7,000,000 ns. Clearing the pending map
  // afterwards stops later commands from restarting it.
  void Settle(uint64_t now_ns) {
    last_ns_ = now_ns;
    for (auto& [res, ms] : foreign_pending_) {
      holds_[res] = Hold{kForeign, now_ns + uint64_t{ms} * kNsPerMs};
    }
    foreign_pending_.clear();
  }

  void Request(aq::Command& cmd) {
    const uint16_t res = cmd.desc.Get16(16);
    if (!Known(res)) {
      cmd.desc.set_retval(kRetNoEntry);
      return;
    }
    const uint32_t hold_ms = device_.config().link.res_hold_ms;
    std::lock_guard<std::mutex> lock(mu_);
    Settle(cmd.now_ns);
    // The no-work answer comes before the refusal and the ownership test, so it wins even while
    // another function holds the lock, and it records no hold.
    if (res == kGlobalLock && (no_work_ || work_done_)) {
      cmd.desc.Set32(20, 0);
      cmd.desc.Set16(28, kNoWork);
      return;
    }
    if (res == kGlobalLock && refused_rc_ != 0) {
      cmd.desc.set_retval(refused_rc_);
      cmd.desc.Set32(20, 0);
      cmd.desc.Set16(28, kNotAcquired);
      return;
    }
    auto it = holds_.find(res);
    // The owner passes this test and gets a fresh full period, so a repeated request renews the
    // lock.
    if (it != holds_.end() && it->second.owner != cmd.function &&
        cmd.now_ns < it->second.expires_ns) {
      const uint64_t left_ns = it->second.expires_ns - cmd.now_ns;
      cmd.desc.set_retval(kRetBusy);
      // The remaining time is rounded up, so 1,500,000 ns is reported as 2 ms and a live hold is
      // never reported as 0.
      cmd.desc.Set32(20, static_cast<uint32_t>((left_ns + kNsPerMs - 1) / kNsPerMs));
      if (res == kGlobalLock) cmd.desc.Set16(28, kNotAcquired);
      return;
    }
    holds_[res] = Hold{cmd.function, cmd.now_ns + uint64_t{hold_ms} * kNsPerMs};
    cmd.desc.Set32(20, hold_ms);
    if (res == kGlobalLock) cmd.desc.Set16(28, kAcquired);
  }

  void Release(aq::Command& cmd) {
    const uint16_t res = cmd.desc.Get16(16);
    std::lock_guard<std::mutex> lock(mu_);
    Settle(cmd.now_ns);
    auto it = holds_.find(res);
    // A release by a non-owner changes nothing and sets no error code.
    if (it != holds_.end() && it->second.owner == cmd.function) holds_.erase(it);
  }

  std::mutex mu_;
  std::map<uint16_t, Hold> holds_;
  std::map<uint16_t, uint32_t> foreign_pending_;
  uint64_t last_ns_ = 0;
  bool no_work_ = false;
  uint16_t refused_rc_ = 0;  // non-zero: the global lock is refused with it
  bool work_done_ = false;   // set by the package download
};

}  // namespace

std::unique_ptr<Part> MakeResourcePart(HarroDevice& device) {
  return std::make_unique<ResourcePart>(device);
}

}  // namespace sim::harro
