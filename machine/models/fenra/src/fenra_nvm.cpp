// The Fenra NVM store and its configured image.
#include "sim/models/fenra_nvm.h"

#include <algorithm>
#include <cstring>

namespace sim::fenra {

// Keeps a simulated NVM: a shadow RAM of 16-bit words, byte-addressed modules and two sets of
// config fields. Configure installs the image from BuildNvmImage and drops earlier state; Read and
// Write then treat module 0 as the shadow RAM and other numbers as growable byte arrays. Signature
// and checksum faults are applied as words are read, so the stored words stay intact. Neither
// SetWord nor Write updates the checksum, so a caller that wants it valid must finish with
// FixChecksum. One mutex guards all the state.
uint16_t NvmChecksum(std::span<const uint16_t> words) {
  const uint32_t vpd = words.size() > kNvmVpdPointerWord ? words[kNvmVpdPointerWord] : 0;
  const uint32_t alt = words.size() > kNvmPcieAltPointerWord ? words[kNvmPcieAltPointerWord] : 0;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < words.size(); i++) {
    // This word holds the result, so counting it would make the sum depend on itself.
    if (i == kNvmChecksumWord) continue;
    if (i >= vpd && i < vpd + kNvmSkippedAreaWords) continue;
    if (i >= alt && i < alt + kNvmSkippedAreaWords) continue;
    sum = static_cast<uint16_t>(sum + words[i]);
  }
  // Arithmetic wraps at 16 bits, so the covered words plus the stored checksum add up to
  // kNvmChecksumBase. Covered words 0xFFFF and 0x0003, for example, sum to 0x0002.
  return static_cast<uint16_t>(kNvmChecksumBase - sum);
}

std::vector<uint16_t> BuildNvmImage(const NvmImageOptions& options) {
  const uint32_t size = ShadowRamWords(options.size_code);
  std::vector<uint16_t> w(size);
  // A repeatable filler, so words no block claims still differ from one another: word 0x40 becomes
  // 0xC795. The blocks below overwrite their own parts of it.
  for (uint32_t i = 0x40; i < size; i++) {
    w[i] = static_cast<uint16_t>(i * 0x2F1D + 0x55);
  }
  w[0] = 0x0040;
  w[0x18] = kNvmVersion;
  w[0x2D] = static_cast<uint16_t>(kNvmEetrack);
  w[0x2E] = static_cast<uint16_t>(kNvmEetrack >> 16);
  // The blocks need room past 0xA00 words (size code 1 and up); a 512-word
  // shadow RAM keeps the header words with unset pointers.
  if (size < 0x0A00) {
    for (uint16_t p : {0x16, 0x17, 0x2F, 0x30, 0x31, 0x37, 0x3E}) w[p] = 0xFFFF;
    w[kNvmPbaFlagWord] = 0;
    w[kNvmChecksumWord] = NvmChecksum(w);
    return w;
  }
  // PBA block: its size word, then the part number two characters a word.
  w[kNvmPbaFlagWord] = 0xFAFA;
  w[kNvmPbaPointerWord] = kNvmPbaBlock;
  const std::string part = kNvmPartNumber;
  // The size counts its own word: ten characters take five words and give 6. The first character
  // of each pair goes in the high byte.
  w[kNvmPbaBlock] = static_cast<uint16_t>(part.size() / 2 + 1);
  for (size_t i = 0; i < part.size() / 2; i++) {
    w[kNvmPbaBlock + 1 + i] = static_cast<uint16_t>((uint8_t(part[2 * i]) << 8) | uint8_t(part[2 * i + 1]));
  }
  // OEM block: length in bytes in its second word, the version near its end.
  w[0x17] = kNvmOemBlock;
  w[kNvmOemBlock] = 0x0001;
  // The length is 0x120 bytes, or 0x90 words, which takes in the version at 0x83 and 0x84. That
  // version is stored high half first, unlike kNvmEetrack above.
  w[kNvmOemBlock + 1] = 0x0090 << 1;
  w[kNvmOemBlock + 0x83] = static_cast<uint16_t>(kNvmOemVersion >> 16);
  w[kNvmOemBlock + 0x84] = static_cast<uint16_t>(kNvmOemVersion);
  // The skipped areas.
  w[kNvmVpdPointerWord] = kNvmVpdArea;
  w[kNvmPcieAltPointerWord] = kNvmPcieAltArea;
  // Configuration blocks: a length word, then that many words.
  const uint16_t lengths[3] = {0x000F, 0x0007, 0x0003};
  const uint16_t pointers[3] = {0x30, 0x31, 0x37};
  for (int b = 0; b < 3; b++) {
    w[pointers[b]] = kNvmConfigBlock[b];
    w[kNvmConfigBlock[b]] = lengths[b];
  }
  w[0x33] = 0x1234;
  // This comes last because the sum covers the words set above and finds its skipped areas through
  // their pointers.
  w[kNvmChecksumWord] = NvmChecksum(w);
  return w;
}

void WriteFactoryTables(Nvm& nvm, unsigned pf, const uint8_t (&mac)[6]) {
  constexpr uint32_t kAuto = 0x7000, kPortWords = 0x7090, kPortHigh = 0x70B0, kPfPorts = 0x70D8;
  constexpr uint32_t kPfTable = 0x7200, kLan = 0x7240;
  // A shadow RAM too small for the tables is left wholly unchanged, checksum included.
  if (nvm.words() <= kPfTable + 0x100) return;
  nvm.SetWord(0x29, kNvmFactoryMap);
  nvm.SetWord(0x2B, 0x2001);
  nvm.SetWord(0x07, kAuto);
  const std::pair<uint32_t, uint16_t> pointers[] = {
      {0x0B, 0x7080}, {0x0C, 0x0010}, {0x0D, 0x70A0}, {0x0E, 0x0010},
      {0x15, 0x0008}, {0x16, 0x70D0}};
  for (const auto& [at, value] : pointers) nvm.SetWord(kAuto + at, value);
  // The earlier byte goes in the low half: 0x02 then 0x1B gives 0x1B02.
  const auto pair = [&mac](unsigned i) { return static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8); };
  const uint16_t count = static_cast<uint16_t>(nvm.Word(kPortWords - 1) >> 5);
  if (pf + 1 > count) nvm.SetWord(kPortWords - 1, static_cast<uint16_t>((pf + 1) << 5));
  // Entries are two words apart and this table is 0x20 words long, so pf must stay below 16 or its
  // entry lands on the kPortHigh table.
  nvm.SetWord(kPortWords + 2 * pf, pair(0));
  nvm.SetWord(kPortWords + 2 * pf + 1, pair(1));
  nvm.SetWord(kPortHigh + 2 * pf, pair(2));
  nvm.SetWord(kPfPorts + 2 * pf, static_cast<uint16_t>(pf));
  nvm.SetWord(kPfPorts + 2 * pf + 1, 0);
  nvm.SetWord(0x48, kPfTable);
  // This pointer is relative to its own position: 0x7240 - 0x7218 = 0x28.
  nvm.SetWord(kPfTable + 0x18, kLan - (kPfTable + 0x18));
  // Each function has four words here; the first is left as it was and the address fills the other
  // three.
  for (unsigned i = 0; i < 3; i++) nvm.SetWord(kLan + 4 * pf + 1 + i, pair(i));
  nvm.FixChecksum();
}

Nvm::Nvm(const NvmImageOptions& options) { Configure(options); }

void Nvm::Configure(const NvmImageOptions& options) {
  std::lock_guard lock(mu_);
  size_code_ = options.size_code & 7;
  shadow_ = BuildNvmImage(options);
  bad_checksum_ = bad_signature_ = blank_ = false;
  modules_.clear();
  for (auto& set : config_) set.clear();
  auto& port_config = modules_[kNvmPortConfigModule];
  port_config.assign(0x100, 0);
  const uint16_t word = options.four_port ? 0x8000 : 0x0000;
  // The module is bytes, so the word is split low byte first; the four-port setting ends up as
  // 0x80 in the second byte.
  port_config[kNvmPortConfigOffset] = static_cast<uint8_t>(word);
  port_config[kNvmPortConfigOffset + 1] = static_cast<uint8_t>(word >> 8);
}

namespace {
constexpr uint16_t kSignatureMask = 0x00C0;
constexpr uint16_t kBadSignature = 0x0080;
}  // namespace

// The caller must hold mu_. Read does so already, which is why it calls this and not Word.
uint16_t Nvm::WordLocked(uint32_t offset) const {
  if (offset >= shadow_.size()) return 0xFFFF;
  uint16_t word = shadow_[offset];
  const uint16_t w0 = shadow_[0];
  const uint16_t bad0 = static_cast<uint16_t>((w0 & ~kSignatureMask) | kBadSignature);
  if (bad_signature_ && offset == 0) word = bad0;
  if (offset == kNvmChecksumWord) {
    // Moves the checksum against the change in word 0, so a bad signature alone does not also
    // break the sum. With word 0 going from 0x0040 to 0x0080, the checksum reads 0x40 lower.
    if (bad_signature_) word = static_cast<uint16_t>(word - (bad0 - w0));
    if (bad_checksum_) word = static_cast<uint16_t>(word ^ 0x5A5A);
  }
  return word;
}

uint16_t Nvm::Word(uint32_t offset) const {
  std::lock_guard lock(mu_);
  return WordLocked(offset);
}

void Nvm::SetWord(uint32_t offset, uint16_t value) {
  std::lock_guard lock(mu_);
  if (offset < shadow_.size()) shadow_[offset] = value;
}

std::vector<uint16_t> Nvm::Image() const {
  std::lock_guard lock(mu_);
  return shadow_;
}

void Nvm::SetImage(std::vector<uint16_t> words) {
  std::lock_guard lock(mu_);
  // The shadow RAM keeps its configured size: a short image is padded with 0xFFFF and a long one
  // is cut. The checksum is taken as given.
  words.resize(shadow_.size(), 0xFFFF);
  shadow_ = std::move(words);
}

void Nvm::SetBadChecksum(bool on) {
  std::lock_guard lock(mu_);
  bad_checksum_ = on;
}

void Nvm::SetBadSignature(bool on) {
  std::lock_guard lock(mu_);
  bad_signature_ = on;
}

void Nvm::SetBlank(bool on) {
  std::lock_guard lock(mu_);
  // Only the flag changes; Word and Read answer as before.
  blank_ = on;
}

bool Nvm::blank() const {
  std::lock_guard lock(mu_);
  return blank_;
}

void Nvm::FixChecksum() {
  std::lock_guard lock(mu_);
  // Computed from the stored words, so a checksum or signature fault that is switched on still
  // shows in later reads.
  if (shadow_.size() > kNvmChecksumWord) shadow_[kNvmChecksumWord] = NvmChecksum(shadow_);
}

bool Nvm::Read(uint8_t module, uint32_t offset, std::span<uint8_t> out) const {
  std::lock_guard lock(mu_);
  if (module == 0) {
    // The sum is done in 64 bits so a large offset cannot wrap past the check. A range that runs
    // over the end fails before any byte is copied.
    if (uint64_t{offset} + out.size() > uint64_t{shadow_.size()} * 2) return false;
    for (size_t i = 0; i < out.size(); i++) {
      const uint32_t byte = offset + static_cast<uint32_t>(i);
      // Even bytes are the low half of a word: byte 3 is the high half of word 1.
      out[i] = static_cast<uint8_t>(WordLocked(byte / 2) >> (8 * (byte % 2)));
    }
    return true;
  }
  // Unwritten bytes read as 0xFF, and an unknown module is still a success. Reading 0x20 bytes at
  // 0xF0 of a 0x100-byte module gives 16 stored bytes, then 16 of 0xFF.
  std::fill(out.begin(), out.end(), 0xFF);
  const auto it = modules_.find(module);
  if (it == modules_.end() || offset >= it->second.size()) return true;
  const size_t n = std::min(out.size(), it->second.size() - offset);
  std::memcpy(out.data(), it->second.data() + offset, n);
  return true;
}

bool Nvm::Write(uint8_t module, uint32_t offset, std::span<const uint8_t> data) {
  std::lock_guard lock(mu_);
  if (module == 0) {
    if (uint64_t{offset} + data.size() > uint64_t{shadow_.size()} * 2) return false;
    for (size_t i = 0; i < data.size(); i++) {
      const uint32_t byte = offset + static_cast<uint32_t>(i);
      uint16_t& word = shadow_[byte / 2];
      const unsigned shift = 8 * (byte % 2);
      // Replaces one half and keeps the other: 0xAB written to the odd byte of 0x1234 gives
      // 0xAB34.
      word = static_cast<uint16_t>((word & ~(0xFF << shift)) | (data[i] << shift));
    }
    return true;
  }
  // Checked before the map is indexed, so a refused write creates no empty module.
  if (uint64_t{offset} + data.size() > kNvmModuleLimit) return false;
  auto& bytes = modules_[module];
  // Modules only grow, and any gap before the new data is filled with 0xFF.
  if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), 0xFF);
  std::memcpy(bytes.data() + offset, data.data(), data.size());
  return true;
}

bool Nvm::Erase(uint8_t module, uint32_t offset, uint32_t length) {
  const std::vector<uint8_t> blank(length, 0xFF);
  // Erasing follows the bounds of Write, and past the end of a module it extends it with 0xFF.
  return Write(module, offset, blank);
}

bool Nvm::ConfigField(uint32_t id, uint16_t* value, bool defaults) const {
  std::lock_guard lock(mu_);
  const auto& set = config_[defaults ? 1 : 0];
  const auto it = set.find(id);
  // There is no fallback from one set to the other, and a missing id leaves the caller's value
  // untouched.
  if (it == set.end()) return false;
  *value = it->second;
  return true;
}

void Nvm::SetConfigField(uint32_t id, uint16_t value, bool defaults) {
  std::lock_guard lock(mu_);
  config_[defaults ? 1 : 0][id] = value;
}

std::vector<std::pair<uint32_t, uint16_t>> Nvm::ConfigFields(bool defaults) const {
  std::lock_guard lock(mu_);
  const auto& set = config_[defaults ? 1 : 0];
  return {set.begin(), set.end()};
}

}  // namespace sim::fenra
