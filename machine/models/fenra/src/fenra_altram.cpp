// The AltRAM: the firmware's dword store that every function of the device
// shares (Shared::altram; a dword never written reads 0).
//   0x0900 write: address 16 = value 20, address 24 = value 28 (an address
//          of 0xFFFFFFFF is skipped)
//   0x0901 indirect write: dword count 20 from the buffer, from address 16
//   0x0902 read: address 16 into 20, address 24 into 28 (0xFFFFFFFF: 0)
//   0x0903 indirect read: dword count 20 from address 16 into the buffer
//          (whatever the descriptor's direction flag says)
//   0x0904 write done: byte 16 bit 1 (reset needed) set when a dword
//          changed since the last write done, or always with param
//          `altram_reset_needed`; closes the AltRAM configuration (the
//          Flex10 status bit 0 of the capabilities)
// Faults: altram.config_stays_open (write done leaves the configuration
// open).
//   0x0905, 0x0906: taken
// An indirect command whose count does not fit the buffer it carries is
// refused (return code 2) and touches nothing.
#include <atomic>
#include <cstring>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kRetRefused = 2;
constexpr uint32_t kNoAddress = 0xFFFFFFFF;
constexpr uint8_t kResetNeeded = 0x02;

class AltramPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "altram"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(0x0900, [this](aq::Command& cmd) {
      std::lock_guard lock(device_.shared().mu);
      Store(cmd.desc.Get32(16), cmd.desc.Get32(20));
      Store(cmd.desc.Get32(24), cmd.desc.Get32(28));
    });
    engine.Handle(0x0901, [this](aq::Command& cmd) {
      const uint32_t address = cmd.desc.Get32(16), count = cmd.desc.Get32(20);
      if (uint64_t{count} * 4 > cmd.buffer.size()) return cmd.desc.set_retval(kRetRefused);
      std::lock_guard lock(device_.shared().mu);
      for (uint32_t i = 0; i < count; i++) {
        uint32_t v = 0;
        std::memcpy(&v, cmd.buffer.data() + 4 * i, 4);
        Store(address + i, v);
      }
    });
    engine.Handle(0x0902, [this](aq::Command& cmd) {
      std::lock_guard lock(device_.shared().mu);
      cmd.desc.Set32(20, Load(cmd.desc.Get32(16)));
      cmd.desc.Set32(28, Load(cmd.desc.Get32(24)));
    });
    engine.Handle(0x0903, [this](aq::Command& cmd) {
      const uint32_t address = cmd.desc.Get32(16), count = cmd.desc.Get32(20);
      if (uint64_t{count} * 4 > cmd.buffer.size()) return cmd.desc.set_retval(kRetRefused);
      std::lock_guard lock(device_.shared().mu);
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t v = Load(address + i);
        std::memcpy(cmd.buffer.data() + 4 * i, &v, 4);
      }
    });
    engine.Handle(0x0904, [this](aq::Command& cmd) {
      std::lock_guard lock(device_.shared().mu);
      const bool reset = changed_ || device_.config().altram_reset_needed;
      cmd.desc.Set8(16, reset ? kResetNeeded : 0);
      changed_ = false;
      if (!config_stays_open_) device_.shared().altram_config_open = false;
    });
    engine.Handle(0x0905, [](aq::Command&) {});
    engine.Handle(0x0906, [](aq::Command&) {});
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("altram.config_stays_open",
                   "AltRAM write done leaves the AltRAM configuration open",
                   [this](bool on) { config_stays_open_ = on; });
  }

 private:
  // Callers hold the shared state's lock.
  void Store(uint32_t address, uint32_t value) {
    if (address == kNoAddress) return;
    auto& store = device_.shared().altram;
    auto it = store.find(address);
    const uint32_t old = it == store.end() ? 0 : it->second;
    if (old != value) changed_ = true;
    store[address] = value;
  }
  uint32_t Load(uint32_t address) const {
    const auto& store = device_.shared().altram;
    auto it = store.find(address);
    return address == kNoAddress || it == store.end() ? 0 : it->second;
  }

  bool changed_ = false;  // guarded by the shared state's lock
  std::atomic<bool> config_stays_open_{false};
};

}  // namespace

std::unique_ptr<Part> MakeAltramPart(FenraDevice& device) {
  return std::make_unique<AltramPart>(device);
}

}  // namespace sim::fenra
