// The firmware's receive-side scaling, UDP tunnel and transmit-scheduler
// commands.
//   0x0B02/0x0B04 set/get RSS key: 52 bytes kept per function and VSI
//   0x0B03/0x0B05 set/get RSS lookup table: kept per function, VSI and
//          PF-table flag (18 bit 0), as many bytes as the host sent; a get
//          answers the kept bytes (0 for the rest of the buffer); a PF
//          table set also goes into the PF's lookup-table registers
//          (0x240000 + 128 n, four entries each, 128 registers)
//          The VSI field (16): bits 0-9 the VSI, bit 15 valid; without the
//          valid bit the command is refused (return code 2).
//   0x0B00 add UDP tunnel: port 16, protocol 21; the filter index (the
//          lowest of 16 free ones) in 18; a port already added or no free
//          index: return code 2
//   0x0B01 delete UDP tunnel: index 18; an index not in use: return code 2
//   0x0408, 0x040A, 0x0418-0x041A scheduler reads: the buffer answered
//          with the seid (16) in bytes 0-1 and the opcode's low byte in 2,
//          the rest 0
//   the bandwidth limits (0x0400, 0x0410) and the other scheduler
//          commands are taken with success
// Every answer goes into the buffer whatever the descriptor's direction
// flag says.
#include <algorithm>
#include <map>
#include <tuple>

#include "fenra_lan_internal.h"
#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kRetRefused = 2;
constexpr unsigned kTunnelFilters = 16;
constexpr uint32_t kPfLut = 0x240000;
constexpr size_t kPfLutRegisters = 128;

class RssPart : public Part, public RssTables {
 public:
  using Part::Part;
  std::string_view Name() const override { return "rss"; }

  bool Tables(unsigned fn, unsigned vsi, uint32_t* key_words, uint8_t* lut,
              size_t* lut_size) override {
    std::lock_guard lock(mu_);
    auto it = luts_.find({fn, static_cast<int>(vsi), 0});
    if (it == luts_.end() || it->second.empty()) it = luts_.find({fn, static_cast<int>(vsi), 1});
    if (it == luts_.end() || it->second.empty()) return false;
    *lut_size = std::min(it->second.size(), kMaxLut);
    std::copy_n(it->second.begin(), *lut_size, lut);
    std::fill_n(key_words, 10, 0u);
    const auto key = keys_.find({fn, static_cast<int>(vsi)});
    if (key != keys_.end()) {
      for (size_t i = 0; i < 40 && i < key->second.size(); i++) {
        key_words[i / 4] |= uint32_t{key->second[i]} << (8 * (i % 4));
      }
    }
    return true;
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(0x0B02, [this](aq::Command& cmd) { Key(cmd, true); });
    engine.Handle(0x0B04, [this](aq::Command& cmd) { Key(cmd, false); });
    engine.Handle(0x0B03, [this](aq::Command& cmd) { Lut(cmd, true); });
    engine.Handle(0x0B05, [this](aq::Command& cmd) { Lut(cmd, false); });
    engine.Handle(0x0B00, [this](aq::Command& cmd) { AddTunnel(cmd); });
    engine.Handle(0x0B01, [this](aq::Command& cmd) { DeleteTunnel(cmd); });
    for (uint16_t op : {0x0408, 0x040A, 0x0418, 0x0419, 0x041A}) {
      engine.Handle(op, [](aq::Command& cmd) { SchedulerRead(cmd); });
    }
  }

  void ResetFunction(HookContext&, unsigned fn) override {
    std::lock_guard lock(mu_);
    std::erase_if(keys_, [fn](const auto& e) { return std::get<0>(e.first) == fn; });
    std::erase_if(luts_, [fn](const auto& e) { return std::get<0>(e.first) == fn; });
    tunnels_[fn] = {};
  }

  bool IsTunnelPort(unsigned fn, uint16_t port) override {
    std::lock_guard lock(mu_);
    if (fn >= tunnels_.size()) return false;
    const auto& table = tunnels_[fn];
    return std::any_of(table.begin(), table.end(),
                       [port](const Tunnel& t) { return t.used && t.port == port; });
  }

 private:
  struct Tunnel {
    bool used = false;
    uint16_t port = 0;
    uint8_t protocol = 0;
  };

  // The VSI of an RSS command, or -1 without the valid bit.
  static int Vsi(const aq::Command& cmd) {
    const uint16_t field = cmd.desc.Get16(16);
    return (field & 0x8000) != 0 ? field & 0x3FF : -1;
  }

  static void Answer(aq::Command& cmd, const std::vector<uint8_t>& kept) {
    std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
    std::copy_n(kept.begin(), std::min(kept.size(), cmd.buffer.size()), cmd.buffer.begin());
  }

  void Key(aq::Command& cmd, bool set) {
    const int vsi = Vsi(cmd);
    if (vsi < 0) return cmd.desc.set_retval(kRetRefused);
    std::lock_guard lock(mu_);
    std::vector<uint8_t>& key = keys_[{cmd.function, vsi}];
    key.resize(52);
    if (set) {
      std::fill(key.begin(), key.end(), 0);
      std::copy_n(cmd.buffer.begin(), std::min<size_t>(cmd.buffer.size(), 52), key.begin());
    } else {
      Answer(cmd, key);
    }
  }

  void Lut(aq::Command& cmd, bool set) {
    const int vsi = Vsi(cmd);
    if (vsi < 0) return cmd.desc.set_retval(kRetRefused);
    const bool pf_table = (cmd.desc.Get16(18) & 1) != 0;
    {
      std::lock_guard lock(mu_);
      std::vector<uint8_t>& lut = luts_[{cmd.function, vsi, pf_table ? 1 : 0}];
      if (!set) return Answer(cmd, lut);
      lut = cmd.buffer;
    }
    // The PF table is the one the PF's lookup-table registers show.
    if (!pf_table) return;
    for (size_t n = 0; n < kPfLutRegisters && 4 * n < cmd.buffer.size(); n++) {
      uint32_t word = 0;
      for (size_t b = 0; b < 4 && 4 * n + b < cmd.buffer.size(); b++) {
        word |= uint32_t{cmd.buffer[4 * n + b]} << (8 * b);
      }
      cmd.regs.Write(kPfLut + 128 * n, 4, word);
    }
  }

  void AddTunnel(aq::Command& cmd) {
    const uint16_t port = cmd.desc.Get16(16);
    std::lock_guard lock(mu_);
    auto& table = tunnels_[cmd.function];
    const bool taken = std::any_of(table.begin(), table.end(),
                                   [port](const Tunnel& t) { return t.used && t.port == port; });
    auto free = std::find_if(table.begin(), table.end(), [](const Tunnel& t) { return !t.used; });
    if (taken || free == table.end()) return cmd.desc.set_retval(kRetRefused);
    *free = {true, port, cmd.desc.Get8(21)};
    cmd.desc.Set8(18, static_cast<uint8_t>(free - table.begin()));
  }

  void DeleteTunnel(aq::Command& cmd) {
    const uint8_t index = cmd.desc.Get8(18);
    std::lock_guard lock(mu_);
    auto& table = tunnels_[cmd.function];
    if (index >= table.size() || !table[index].used) return cmd.desc.set_retval(kRetRefused);
    table[index] = {};
  }

  static void SchedulerRead(aq::Command& cmd) {
    const uint16_t seid = cmd.desc.Get16(16);
    std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
    const uint8_t answer[] = {static_cast<uint8_t>(seid), static_cast<uint8_t>(seid >> 8),
                              static_cast<uint8_t>(cmd.desc.opcode())};
    std::copy_n(answer, std::min(sizeof(answer), cmd.buffer.size()), cmd.buffer.begin());
  }

  std::mutex mu_;
  std::map<std::tuple<unsigned, int>, std::vector<uint8_t>> keys_;
  std::map<std::tuple<unsigned, int, int>, std::vector<uint8_t>> luts_;
  std::array<std::array<Tunnel, kTunnelFilters>, kMaxFunctions> tunnels_{};
};

}  // namespace

std::unique_ptr<Part> MakeRssPart(FenraDevice& device) {
  return std::make_unique<RssPart>(device);
}

RssTables* RssTablesOf(FenraDevice& device) {
  return dynamic_cast<RssPart*>(device.FindPart("rss"));
}

}  // namespace sim::fenra
