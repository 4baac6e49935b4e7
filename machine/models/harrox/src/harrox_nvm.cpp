// The Harrox model's NVM: the geometry registers, the shadow RAM with its
// factory image and read-only words, and the NVM commands on it.
#include <algorithm>
#include <cstring>

#include "harrox_parts.h"

namespace sim::harrox {
namespace {

// Serves the NVM admin commands from a vector of 16-bit words that the constructor fills with a
// factory image. AddRows, AddCommands and AddFaults tie it to the register file, the command
// engine and the fault list; commands then arrive through the engine, while the public accessors
// reach the same words directly. One mutex guards the words, the read-only set, the update log and
// the fault state. Commands count in bytes and the vector in words, so Range converts and checks
// before Read or Update touches a word.
constexpr uint16_t kPbaFlagsWord = 0x15, kPbaPointerWord = 0x16, kBootPointerWord = 0x17,
                   kStarterWord = 0x18, kNvmVersionLo = 0x29, kNvmVersionHi = 0x2A,
                   kETrackLo = 0x2D, kETrackHi = 0x2E, kVpdPointerWord = 0x2F,
                   kPcieAltPointerWord = 0x3E, kChecksumWord = 0x3F;
constexpr uint16_t kPbaValid = 0xFAFA, kPbaInvalid = 0x0BAD;
constexpr uint32_t kAreaWords = 512;
constexpr uint16_t kChecksumBase = 0xBABA;
constexpr uint8_t kVerify = 1, kRecalculate = 2;

}  // namespace

NvmPart::NvmPart(HarroxDevice& device) : Part(device) {
  // Code 0 gives 512 words, code 3 gives 512 << 3 = 4096.
  const size_t words = size_t{512} << device.config().nvm_size_code;
  shadow_.assign(words, 0);
  // The filler differs from word to word, so a read at a wrong offset shows; word 0x40 starts as
  // 0x5A1A.
  for (size_t i = 0x40; i < words; i++) shadow_[i] = static_cast<uint16_t>(i ^ 0x5A5A);
  // Drops words past the end, so one image serves every size: with 512 words, index 512 and up has
  // no storage.
  auto put = [&](uint32_t at, uint16_t value) {
    if (at < words) shadow_[at] = value;
  };
  for (uint32_t i = 0; i < kAreaWords; i++) {
    put(kVpdArea + i, 0xFFFF);
    put(kPcieAltArea + i, static_cast<uint16_t>(0xA000 + i));
  }
  put(kPbaFlagsWord, kPbaValid);
  put(kPbaPointerWord, kPbaBlock);
  const size_t text = sizeof(kPartNumber) - 1;
  put(kPbaBlock, static_cast<uint16_t>(text / 2 + 1));
  for (size_t i = 0; i < text / 2; i++) {
    // The first character of a pair takes the high byte: 'H', 'X' become 0x4858.
    put(static_cast<uint32_t>(kPbaBlock + 1 + i),
        static_cast<uint16_t>(kPartNumber[2 * i] << 8 | kPartNumber[2 * i + 1]));
  }
  put(kBootPointerWord, kBootConfig);
  put(kBootConfig + 131, 0x0001);
  put(kBootConfig + 132, 0x0203);
  put(kStarterWord, 0x0105);
  put(kNvmVersionLo, 0x1010);
  put(kNvmVersionHi, 0x2005);
  put(kETrackLo, 0x1234);
  put(kETrackHi, 0x8000);
  put(kVpdPointerWord, kVpdArea);
  put(kPcieAltPointerWord, kPcieAltArea);
  // Must come after the puts: the sum covers those words and finds its skipped areas through the
  // two pointer words.
  shadow_[kChecksumWord] = ExpectedLocked();
  read_only_.insert(kStarterWord);
}

void NvmPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kGlnvmGens,
                  .name = "GLNVM_GENS",
                  .reset = uint64_t{device_.config().nvm_size_code} << 5});
  rows.push_back({.offset = kGlnvmFla, .name = "GLNVM_FLA", .reset = kFlaValid});
}

void NvmPart::AddCommands(aq::Engine& engine) {
  engine.Handle(kOpNvmRead, [this](aq::Command& cmd) { Read(cmd); });
  engine.Handle(kOpNvmUpdate, [this](aq::Command& cmd) { Update(cmd); });
  engine.Handle(kOpNvmChecksum, [this](aq::Command& cmd) { Checksum(cmd); });
}

void NvmPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("nvm.blank", "0xB6108 bit 6 reads clear: a blank NVM", [this](bool on) {
    RegisterFault fault;
    fault.stuck_at_0 = on ? kFlaValid : 0;
    device_.registers().InjectFault(kGlnvmFla, fault);
  });
  faults.AddFlag("nvm.pba_flag_invalid", "shadow-RAM word 0x15 reads 0x0BAD", [this](bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    // Only Read applies this flag; Word() and the checksum keep using the stored word.
    pba_flag_invalid_ = on;
  });
  faults.AddFlag("nvm.no_completion", "finished NVM updates post no completion event",
                 [this](bool on) {
                   std::lock_guard<std::mutex> lock(mu_);
                   no_completion_ = on;
                 });
  faults.Add("nvm.read_fails", "value n: the n-th NVM read from now is refused with code 2",
             [this](uint64_t n) {
               std::lock_guard<std::mutex> lock(mu_);
               read_fails_in_ = n;
             });
}

bool NvmPart::Range(const aq::Command& cmd, uint32_t& first, uint32_t& words) {
  const uint32_t length = cmd.desc.Get16(18);
  const uint32_t offset = cmd.desc.Get32(20);
  // Byte 17 selects a module, and only module 0 is served. Odd offsets or lengths would split a
  // word.
  if (cmd.desc.Get8(17) != 0 || (offset & 1) != 0 || (length & 1) != 0 || length == 0) {
    return false;
  }
  first = offset / 2;
  words = length / 2;
  // Comparing with the space left avoids overflow in first + words. With 4096 words, byte offset
  // 8190 and length 4 give first 4095 and words 2, but one word is left, so it fails.
  return first < shadow_.size() && words <= shadow_.size() - first && cmd.buffer.size() >= length;
}

void NvmPart::Read(aq::Command& cmd) {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts down before the range check, so a malformed read uses up a count too. Set to 2, the
  // first read leaves 1 and is answered, the second reaches 0 and is refused, and 0 then means
  // off.
  if (read_fails_in_ != 0 && --read_fails_in_ == 0) {
    cmd.desc.set_retval(kRetNoEntry);
    return;
  }
  uint32_t first = 0, words = 0;
  if (!Range(cmd, first, words)) {
    cmd.desc.set_retval(kRetNoEntry);
    return;
  }
  for (uint32_t i = 0; i < words; i++) {
    uint16_t w = shadow_[first + i];
    if (first + i == kPbaFlagsWord && pba_flag_invalid_) w = kPbaInvalid;
    cmd.buffer[2 * i] = static_cast<uint8_t>(w);
    cmd.buffer[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
}

void NvmPart::Update(aq::Command& cmd) {
  std::lock_guard<std::mutex> lock(mu_);
  uint32_t first = 0, words = 0;
  if (!Range(cmd, first, words)) {
    cmd.desc.set_retval(kRetNoEntry);
    return;
  }
  // Logged in bytes and before the read-only check, so Updates() also lists updates refused with
  // kRetEperm.
  updates_.emplace_back(first * 2, words * 2);
  // The whole range is checked before the first store, so a refused update changes nothing.
  for (uint32_t i = 0; i < words; i++) {
    if (read_only_.count(first + i) != 0) {
      cmd.desc.set_retval(kRetEperm);
      return;
    }
  }
  for (uint32_t i = 0; i < words; i++) {
    shadow_[first + i] = static_cast<uint16_t>(cmd.buffer[2 * i] | cmd.buffer[2 * i + 1] << 8);
  }
  // The words are already written here; the fault withholds only the event.
  if (no_completion_) return;
  aq::Event done;
  done.desc.set_opcode(kOpNvmUpdate);
  // Bytes 17 to 23 hold module, length and offset, which let the receiver match the event to its
  // command.
  for (unsigned at = 17; at < 24; at++) done.desc.Set8(at, cmd.desc.Get8(at));
  cmd.PostEvent(std::move(done));
}

void NvmPart::Checksum(aq::Command& cmd) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint8_t action = cmd.desc.Get8(16);
  const uint16_t expected = ExpectedLocked();
  if (action == kRecalculate) {
    // An update does not refresh this word, so it stays stale until a recalculation or a direct
    // write.
    shadow_[kChecksumWord] = expected;
    cmd.desc.Set16(18, kChecksumBase);
  } else if (action == kVerify) {
    cmd.desc.Set16(18, shadow_[kChecksumWord] == expected ? kChecksumBase : 0);
  } else {
    cmd.desc.set_retval(kRetNoEntry);
  }
}

// Callers hold mu_, except the constructor. The result is the value that brings the 16-bit sum of
// the covered words, checksum included, to 0xBABA; if the others add up to 0xBABB, it wraps to
// 0xFFFF.
uint16_t NvmPart::ExpectedLocked() {
  // Read from the image, so changing a pointer word moves the area that is skipped.
  const uint32_t vpd = shadow_[kVpdPointerWord];
  const uint32_t alt = shadow_[kPcieAltPointerWord];
  uint16_t sum = 0;
  for (uint32_t i = 0; i < shadow_.size(); i++) {
    if (i == kChecksumWord) continue;
    if (i >= vpd && i < vpd + kAreaWords) continue;
    if (i >= alt && i < alt + kAreaWords) continue;
    sum = static_cast<uint16_t>(sum + shadow_[i]);
  }
  return static_cast<uint16_t>(kChecksumBase - sum);
}

size_t NvmPart::Words() {
  std::lock_guard<std::mutex> lock(mu_);
  return shadow_.size();
}

uint16_t NvmPart::Word(uint32_t offset) {
  std::lock_guard<std::mutex> lock(mu_);
  return shadow_.at(offset);
}

void NvmPart::SetWord(uint32_t offset, uint16_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  // Bypasses the read-only set, the update log and the checksum; an offset past the end throws
  // std::out_of_range.
  shadow_.at(offset) = value;
}

void NvmPart::SetReadOnly(uint32_t offset, bool read_only) {
  std::lock_guard<std::mutex> lock(mu_);
  if (read_only) {
    read_only_.insert(offset);
  } else {
    read_only_.erase(offset);
  }
}

uint16_t NvmPart::ExpectedChecksum() {
  std::lock_guard<std::mutex> lock(mu_);
  return ExpectedLocked();
}

std::vector<std::pair<uint32_t, uint32_t>> NvmPart::Updates() {
  std::lock_guard<std::mutex> lock(mu_);
  return updates_;
}

}  // namespace sim::harrox
