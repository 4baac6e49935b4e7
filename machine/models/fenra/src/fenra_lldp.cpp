// The firmware's LLDP agent and DCB commands, per function.
//   0x0A00 get MIB: type byte 16 (bits 0-1 MIB type: 0 local, 1 remote;
//          bits 2-3 bridge type); the MIB's bytes into the buffer, the local
//          and remote MIB lengths in 18 and 20
//   0x0A02 add TLV: the buffer's first TLV length (18) bytes appended to
//          the local MIB
//   0x0A03 update TLV: old length 18 bytes at offset 20 replaced by the
//          buffer's first new length (22) bytes
//   0x0A04 delete TLV: the first occurrence of the buffer's first TLV
//          length (18) bytes removed from the local MIB
//          The three answer the local MIB's new length in datalen; an
//          offset or length outside the MIB, or a TLV not found: return
//          code 2, nothing changed.
//   0x0A05 stop agent: byte 16 bit 0 stops it, bit 1 also stores "off" as
//          its persistent setting
//   0x0A06 start agent: starts it; bit 1 stores "on" as the persistent
//          setting
//   0x0A0A restore: byte 16 bit 0 puts the persistent setting back to its
//          default (on); the answer's byte 16 bit 0 is the setting
//   0x0A08 set MIB: the buffer becomes the local MIB
//   0x0A07 read: the local MIB into the buffer
//   0x0301 DCB: byte 16 answered with the traffic-class map it was sent
//   0x0302, 0x0303, 0x0A01, 0x0A09: taken
// The remote MIB is empty (no partner agent); a function reset restarts the
// agent with an empty local MIB and keeps the persistent setting.
#include <algorithm>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kRetRefused = 2;

class LldpPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "lldp"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(0x0A00, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      const Agent& a = agents_.at(cmd.function);
      static const std::vector<uint8_t> kNoRemote;
      const std::vector<uint8_t>& mib = (cmd.desc.Get8(16) & 0x3) == 1 ? kNoRemote : a.local;
      std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
      std::copy_n(mib.begin(), std::min(mib.size(), cmd.buffer.size()), cmd.buffer.begin());
      cmd.desc.Set16(18, static_cast<uint16_t>(a.local.size()));
      cmd.desc.Set16(20, 0);
    });
    engine.Handle(0x0A02, [this](aq::Command& cmd) {
      Edit(cmd, [&](std::vector<uint8_t>& mib) {
        const size_t length = cmd.desc.Get16(18);
        if (length > cmd.buffer.size()) return false;
        mib.insert(mib.end(), cmd.buffer.begin(), cmd.buffer.begin() + static_cast<long>(length));
        return true;
      });
    });
    engine.Handle(0x0A03, [this](aq::Command& cmd) {
      Edit(cmd, [&](std::vector<uint8_t>& mib) {
        const size_t old_length = cmd.desc.Get16(18), offset = cmd.desc.Get16(20),
                     new_length = cmd.desc.Get16(22);
        if (offset + old_length > mib.size() || new_length > cmd.buffer.size()) return false;
        auto at = mib.begin() + static_cast<long>(offset);
        at = mib.erase(at, at + static_cast<long>(old_length));
        mib.insert(at, cmd.buffer.begin(), cmd.buffer.begin() + static_cast<long>(new_length));
        return true;
      });
    });
    engine.Handle(0x0A04, [this](aq::Command& cmd) {
      Edit(cmd, [&](std::vector<uint8_t>& mib) {
        const size_t length = cmd.desc.Get16(18);
        if (length == 0 || length > cmd.buffer.size()) return false;
        auto tlv_end = cmd.buffer.begin() + static_cast<long>(length);
        auto at = std::search(mib.begin(), mib.end(), cmd.buffer.begin(), tlv_end);
        if (at == mib.end()) return false;
        mib.erase(at, at + static_cast<long>(length));
        return true;
      });
    });
    engine.Handle(0x0A05, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      Agent& a = agents_.at(cmd.function);
      const uint8_t command = cmd.desc.Get8(16);
      if (command & 0x1) a.running = false;
      if (command & 0x2) a.persistent_on = false;
    });
    engine.Handle(0x0A06, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      Agent& a = agents_.at(cmd.function);
      a.running = true;
      if (cmd.desc.Get8(16) & 0x2) a.persistent_on = true;
    });
    engine.Handle(0x0A0A, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      Agent& a = agents_.at(cmd.function);
      if (cmd.desc.Get8(16) & 0x1) a.persistent_on = true;
      cmd.desc.Set8(16, a.persistent_on ? 1 : 0);
    });
    engine.Handle(0x0A08, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      agents_.at(cmd.function).local = cmd.buffer;
    });
    engine.Handle(0x0A07, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      const std::vector<uint8_t>& mib = agents_.at(cmd.function).local;
      std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
      std::copy_n(mib.begin(), std::min(mib.size(), cmd.buffer.size()), cmd.buffer.begin());
    });
    engine.Handle(0x0301, [](aq::Command&) {});  // byte 16 is answered as sent
  }

  void ResetFunction(HookContext&, unsigned fn) override {
    std::lock_guard lock(mu_);
    const bool persistent_on = agents_.at(fn).persistent_on;
    agents_.at(fn) = {};
    agents_.at(fn).persistent_on = persistent_on;  // kept in the NVM
  }

 private:
  struct Agent {
    bool running = true;
    bool persistent_on = true;
    std::vector<uint8_t> local;
  };

  template <class F>
  void Edit(aq::Command& cmd, F edit) {
    std::lock_guard lock(mu_);
    std::vector<uint8_t> mib = agents_.at(cmd.function).local;
    if (!edit(mib)) return cmd.desc.set_retval(kRetRefused);
    agents_.at(cmd.function).local = std::move(mib);
    cmd.desc.set_datalen(static_cast<uint16_t>(agents_.at(cmd.function).local.size()));
  }

  std::mutex mu_;
  std::array<Agent, kMaxFunctions> agents_{};
};

}  // namespace

std::unique_ptr<Part> MakeLldpPart(FenraDevice& device) {
  return std::make_unique<LldpPart>(device);
}

}  // namespace sim::fenra
