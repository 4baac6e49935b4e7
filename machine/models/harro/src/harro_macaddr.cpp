// The Harro firmware's MAC-address commands (sim/models/harro_link.h):
//   0x0107 read: entries of 8 bytes (u8 port, u8 type: 0 LAN, 1 permanent,
//          6-byte address), the count at 20 and the LAN-valid flag 0x10 at
//          16; a single-port function answers its port's LAN and permanent
//          entries, a multi-port device one LAN entry per logical port
//   0x0108 write: the LAN address from 18-19 (byte 19 = address byte 0)
//          and 20-23 (byte 23 = address byte 2); on a multi-port device
//          byte 17 bit 2 set names the port in byte 16
// Named faults: "mac.no_lan_valid" (the flag withheld), "mac.count_overrun"
// (the count reads n more than the entries listed).
// A port's permanent address is 02:7E:57:70:<function>:<port>, locally administered.
#include <algorithm>
#include <array>
#include <mutex>

#include "harro_parts.h"
#include "sim/models/harro_link.h"

namespace sim::harro {
namespace {

constexpr uint16_t kOpMacRead = 0x0107, kOpMacWrite = 0x0108;
constexpr uint16_t kLanValid = 0x10;
constexpr size_t kEntrySize = 8;
constexpr uint8_t kTypeLan = 0, kTypePermanent = 1;

using Mac = std::array<uint8_t, 6>;

class MacAddressPart : public Part {
 public:
  explicit MacAddressPart(HarroDevice& device) : Part(device) {
    for (unsigned port = 0; port < kMaxPorts; port++) {
      permanent_[port] = {0x02, 0x7E, 0x57, 0x70, 0x00, static_cast<uint8_t>(port)};
      lan_[port] = permanent_[port];
    }
  }

  std::string_view Name() const override { return "mac"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpMacRead, [this](aq::Command& cmd) { Read(cmd); });
    engine.Handle(kOpMacWrite, [this](aq::Command& cmd) { Write(cmd); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("mac.no_lan_valid", "the address read withholds the LAN-valid flag",
                   [this](bool on) {
                     std::lock_guard<std::mutex> lock(mu_);
                     no_lan_valid_ = on;
                   });
    faults.Add("mac.count_overrun", "the address read's count reads n more than it listed",
               [this](uint64_t v) {
                 std::lock_guard<std::mutex> lock(mu_);
                 overrun_ = static_cast<uint8_t>(v);
               });
  }

 private:
  void Read(aq::Command& cmd) {
    std::vector<std::pair<uint8_t, std::pair<uint8_t, Mac>>> entries;
    std::lock_guard<std::mutex> lock(mu_);
    if (device_.multi_port()) {
      for (unsigned port = 0; port < device_.config().link.lports; port++) {
        entries.push_back({static_cast<uint8_t>(port), {kTypeLan, lan_[port]}});
      }
    } else {
      const unsigned port = cmd.function;
      entries.push_back({static_cast<uint8_t>(port), {kTypeLan, lan_[port]}});
      entries.push_back({static_cast<uint8_t>(port), {kTypePermanent, permanent_[port]}});
    }
    const size_t fits = cmd.buffer.size() / kEntrySize;
    const size_t n = std::min(fits, entries.size());
    for (size_t i = 0; i < n; i++) {
      uint8_t* e = cmd.buffer.data() + i * kEntrySize;
      e[0] = entries[i].first;
      e[1] = entries[i].second.first;
      std::copy(entries[i].second.second.begin(), entries[i].second.second.end(), e + 2);
    }
    cmd.desc.Set16(16, no_lan_valid_ ? 0 : kLanValid);
    cmd.desc.Set8(20, static_cast<uint8_t>(n + overrun_));
    cmd.desc.set_datalen(static_cast<uint16_t>(n * kEntrySize));
  }

  void Write(aq::Command& cmd) {
    const Mac mac = {cmd.desc.Get8(19), cmd.desc.Get8(18), cmd.desc.Get8(23),
                     cmd.desc.Get8(22), cmd.desc.Get8(21), cmd.desc.Get8(20)};
    unsigned port = cmd.function;
    if (device_.multi_port() && (cmd.desc.Get8(17) & 0x04) != 0) port = cmd.desc.Get8(16);
    if (port >= kMaxPorts) {
      cmd.desc.set_retval(aq::kRetInvalid);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    lan_[port] = mac;
  }

  std::mutex mu_;
  std::array<Mac, kMaxPorts> lan_{}, permanent_{};
  bool no_lan_valid_ = false;
  uint8_t overrun_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeMacAddressPart(HarroDevice& device) {
  return std::make_unique<MacAddressPart>(device);
}

}  // namespace sim::harro
