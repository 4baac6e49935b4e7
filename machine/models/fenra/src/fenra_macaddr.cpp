// The firmware's MAC-address commands and leaving PXE mode.
//   0x0107 read: a 24-byte buffer with the LAN address (the port's current
//          address) at 0 and the port address (its permanent one) at 12;
//          flags at 16: 0x10 LAN address valid, 0x40 port address valid
//   0x0108 write: the LAN address from 18 (bytes 0-1, byte 0 high) and 20
//          (bytes 2-5, byte 2 in the top byte) becomes the port's address
//   0x0110 leave PXE mode (byte 16 = 2)
//   0x12A500  a plain register the host sets when PXE mode is left
//
// Named faults:
//   mac.no_lan_address   the read withholds flag 0x10
//   mac.no_port_address  the read withholds flag 0x40
//   mac.read_error       the read still fills the buffer and the flags but
//                        is answered with this return code (0: off)
#include <atomic>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kOpMacRead = 0x0107, kOpMacWrite = 0x0108, kOpClearPxe = 0x0110;
constexpr uint16_t kLanValid = 0x10, kPortValid = 0x40;
constexpr uint32_t kPxeRegister = 0x12A500;
constexpr size_t kMacBuffer = 24;

class MacAddressPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "mac"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kPxeRegister, .name = "PXE_MODE", .writable = 0xFFFFFFFF});
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpMacRead, [this](aq::Command& cmd) {
      if (cmd.buffer.size() < kMacBuffer) {
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
      const MacAddress lan = device_.port(cmd.function).CurrentMacAddress();
      const MacAddress port = device_.port(cmd.function).PermanentMacAddress();
      for (unsigned i = 0; i < 6; i++) {
        cmd.buffer[i] = lan[i];
        cmd.buffer[12 + i] = port[i];
      }
      uint16_t flags = 0;
      if (!no_lan_) flags |= kLanValid;
      if (!no_port_) flags |= kPortValid;
      cmd.desc.Set16(16, flags);
      if (const uint16_t error = read_error_.load(); error != 0) cmd.desc.set_retval(error);
    });
    engine.Handle(kOpMacWrite, [this](aq::Command& cmd) {
      const uint16_t high = cmd.desc.Get16(18);
      const uint32_t low = cmd.desc.Get32(20);
      const MacAddress mac = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
                              static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(low >> 16),
                              static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)};
      device_.port(cmd.function).SetCurrentMacAddress(mac);
    });
    engine.Handle(kOpClearPxe, [](aq::Command& cmd) {
      if (cmd.desc.Get8(16) != 2) {
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("mac.no_lan_address", "the address read withholds the LAN-address flag",
                   [this](bool on) { no_lan_ = on; });
    faults.AddFlag("mac.no_port_address", "the address read withholds the port-address flag",
                   [this](bool on) { no_port_ = on; });
    faults.Add("mac.read_error", "the address read is answered with this return code",
               [this](uint64_t v) { read_error_ = static_cast<uint16_t>(v); });
  }

 private:
  std::atomic<bool> no_lan_{false};
  std::atomic<bool> no_port_{false};
  std::atomic<uint16_t> read_error_{0};
};

}  // namespace

std::unique_ptr<Part> MakeMacAddressPart(FenraDevice& device) {
  return std::make_unique<MacAddressPart>(device);
}

}  // namespace sim::fenra
