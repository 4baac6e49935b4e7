// The firmware's FPX commands.
//   0x0270 write: the buffer is one register block (section type 0x0800 or
//          0x1800 at bytes 4-7) or an information record (type 0x0010),
//          for the track id in 20. A block is taken (the command log shows
//          the order); a record with operation byte 1 (24) enters the
//          device's profile list. A buffer shorter
//          than a section header or of another type is refused with return
//          code 2, error offset 0 and info 1.
//   0x0271 list: the buffer gets the profile count (u32) and then 48 bytes
//          per profile (the record's bytes 16-63: track id, version,
//          operation, name), as many as fit.
// Fault "fpx.write_error" (value: error offset | info << 32): the next
// write is refused with return code 2, that offset in 16 and that info in
// 20, and nothing is kept.
#include <algorithm>
#include <cstring>
#include <utility>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kRetRefused = 2;
constexpr size_t kSectionHeader = 16;
constexpr size_t kRecordSize = 64;
constexpr size_t kListEntry = 48;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class FpxPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "fpx"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(0x0270, [this](aq::Command& cmd) { Write(cmd); });
    engine.Handle(0x0271, [this](aq::Command& cmd) { List(cmd); });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("fpx.write_error",
               "the next FPX write is refused with this error offset | info << 32",
               [this](uint64_t value) {
                 std::lock_guard lock(mu_);
                 write_error_ = value;
               });
  }

 private:
  static void Refuse(aq::Command& cmd, uint32_t offset, uint32_t info) {
    cmd.desc.set_retval(kRetRefused);
    cmd.desc.Set32(16, offset);
    cmd.desc.Set32(20, info);
  }

  void Write(aq::Command& cmd) {
    std::lock_guard lock(mu_);
    if (write_error_ != 0) {
      const uint64_t error = std::exchange(write_error_, 0);
      return Refuse(cmd, static_cast<uint32_t>(error), static_cast<uint32_t>(error >> 32));
    }
    if (cmd.buffer.size() < kSectionHeader) return Refuse(cmd, 0, 1);
    const uint32_t type = Le32(cmd.buffer, 4);
    if (type == 0x0800 || type == 0x1800) return;
    if (type != 0x0010 || cmd.buffer.size() < kRecordSize) return Refuse(cmd, 0, 1);
    if (cmd.buffer[24] == 1) {
      profiles_.emplace_back(cmd.buffer.begin() + kSectionHeader, cmd.buffer.begin() + kRecordSize);
    }
  }

  void List(aq::Command& cmd) {
    std::lock_guard lock(mu_);
    std::vector<uint8_t> answer(4 + kListEntry * profiles_.size());
    const uint32_t count = static_cast<uint32_t>(profiles_.size());
    std::memcpy(answer.data(), &count, 4);
    for (size_t i = 0; i < profiles_.size(); i++) {
      std::copy(profiles_[i].begin(), profiles_[i].end(), answer.begin() + 4 + kListEntry * i);
    }
    std::fill(cmd.buffer.begin(), cmd.buffer.end(), 0);
    std::copy_n(answer.begin(), std::min(answer.size(), cmd.buffer.size()), cmd.buffer.begin());
  }

  std::mutex mu_;
  uint64_t write_error_ = 0;
  std::vector<std::vector<uint8_t>> profiles_;
};

}  // namespace

std::unique_ptr<Part> MakeFpxPart(FenraDevice& device) {
  return std::make_unique<FpxPart>(device);
}

}  // namespace sim::fenra
