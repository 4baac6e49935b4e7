// The Harro NVM store and its image builder.
#include "sim/models/harro_nvm.h"

#include <algorithm>
#include <cstring>

namespace sim::harro {
namespace {

// Type ids the firmware reaches through a shadow-RAM pointer word.
bool PointerModule(uint16_t module) { return module == 0x42 || module == 0x44 || module == 0x46; }

// Bounds the end offset of a Read or Write on a module held in stores_, so an update cannot grow a
// store past 64 KB. An end of exactly 0x10000 is still accepted.
constexpr uint32_t kStoreLimit = 0x10000;

}  // namespace

// Returns the value that brings the 16-bit sum of the counted words up to kSrChecksumBase. The
// checksum word itself and the two pointed-to areas are left out, so the stored checksum never
// affects the result. With a base of 0xBABA and words summing to 0x1234 it returns 0xA886.
uint16_t ShadowRamChecksum(std::span<const uint16_t> words) {
  const uint32_t vpd = words.size() > kSrVpdPointerWord ? words[kSrVpdPointerWord] : kSrNoPointer;
  const uint32_t alt = words.size() > kSrPcieAltPointerWord ? words[kSrPcieAltPointerWord] : kSrNoPointer;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < words.size(); i++) {
    if (i == kSrChecksumWord) continue;
    // The pointers were widened to 32 bits, so an area that starts near word 0xFFFF does not wrap
    // round to the low words.
    if (i >= vpd && i < vpd + kSrSkippedAreaWords) continue;
    if (i >= alt && i < alt + kSrSkippedAreaWords) continue;
    sum = static_cast<uint16_t>(sum + words[i]);
  }
  return static_cast<uint16_t>(kSrChecksumBase - sum);
}

// The first value word counts the words including itself, then each word holds two characters with
// the earlier one in the high byte. "ABC" is padded to four characters and gives 3, 0x4142,
// 0x4320.
PfaRecord NvmImage::PbaRecord(const std::string& text) {
  std::string t = text;
  if (t.size() % 2) t.push_back(' ');
  PfaRecord r{.type = kPfaTypePba, .value = {}};
  r.value.push_back(static_cast<uint16_t>(t.size() / 2 + 1));
  for (size_t i = 0; i < t.size(); i += 2) {
    r.value.push_back(static_cast<uint16_t>(uint8_t(t[i]) << 8 | uint8_t(t[i + 1])));
  }
  return r;
}

std::vector<PfaRecord> NvmImage::DefaultPfaRecords(const std::string& part_number, unsigned ports) {
  std::vector<PfaRecord> records;
  records.push_back({.type = 0x10F, .value = {0x0001, 0x0002}});
  records.push_back(PbaRecord(part_number));
  records.push_back({.type = 0x110, .value = {0x0100}});
  PfaRecord ldo{.type = kPfaTypeLinkDefaultOverride, .value = {}};
  for (unsigned p = 0; p < ports; p++) {
    // Each word encodes its port and its index, so a test can tell which one it read: port 1, word
    // 2 is 0x1002.
    for (uint16_t w = 0; w < kLinkDefaultOverrideWordsPerPort; w++) {
      ldo.value.push_back(static_cast<uint16_t>(0x1000 * p + w));
    }
  }
  records.push_back(std::move(ldo));
  records.push_back({.type = 0x11E, .value = {0x0003}});
  records.push_back({.type = 0x133, .value = {0x0000, 0x0000}});
  records.push_back({.type = 0x130, .value = {0x0007}});
  return records;
}

// Later steps overwrite earlier ones, so the order matters: filler, fixed words, preserved-field
// records, module pointers, port configuration, the caller's overrides, then the checksum. Words
// that fall outside the shadow RAM are dropped by set without an error.
std::vector<uint16_t> NvmImage::Words() const {
  const uint32_t size = ShadowRamWords(size_code);
  std::vector<uint16_t> w(size, 0);
  auto set = [&](uint32_t at, uint16_t v) {
    if (at < size) w[at] = v;
  };
  for (uint32_t i = 0x50; i < size; i++) w[i] = static_cast<uint16_t>(i * 0x3B17 + 0x21);
  set(kSrControlWord, kSrControlValid);
  set(kSrVpdPointerWord, vpd_pointer);
  set(kSrPcieAltPointerWord, pcie_alt_pointer);
  // The preserved-field area: its length word, then the records.
  set(kSrPfaPointerWord, pfa_pointer);
  // The area's length is known only once the records are laid out, so its word is skipped here and
  // filled in after the loop. It counts itself: one record with two value words takes four words
  // and gives a length of 5.
  uint32_t at = uint32_t{pfa_pointer} + 1;
  for (const PfaRecord& r : pfa_records) {
    set(at, r.type);
    set(at + 1, static_cast<uint16_t>(r.value.size()));
    for (size_t i = 0; i < r.value.size(); i++) set(at + 2 + static_cast<uint32_t>(i), r.value[i]);
    at += 2 + static_cast<uint32_t>(r.value.size());
  }
  set(pfa_pointer, static_cast<uint16_t>(at - pfa_pointer));
  // The pointer is stored in 4 KB units with bit 15 set, the form ModuleRangeLocked decodes.
  // Offset 0x100000 becomes 0x8100, and offset bits below 4 KB are lost.
  for (const NvmModule& m : modules) {
    set(m.pointer_word, static_cast<uint16_t>(0x8000 | (m.flash_offset >> 12)));
    set(m.pointer_word + 1u, m.sectors);
  }
  // Port configuration: a two-word block at byte +70, then the nibbles.
  set(kSrPortConfigPointerWord, port_config_pointer);
  const uint32_t block = uint32_t{port_config_pointer} + 35;
  set(block, 2);
  set(block + 1, 0);
  set(block + 2, 0);
  set(block + 3, static_cast<uint16_t>(port_config));
  set(block + 4, static_cast<uint16_t>(port_config >> 16));
  // Overrides come before the checksum so that it covers them. To keep a chosen value in the
  // checksum word, fix_checksum must be off.
  for (const auto& [offset, value] : words) set(offset, value);
  if (fix_checksum) set(kSrChecksumWord, ShadowRamChecksum(w));
  return w;
}

// Starts from erased flash (0xFF) and stores the words low byte first in the bank the image
// selects. The other bank gets no shadow RAM, and words beyond the flash size are dropped.
std::vector<uint8_t> NvmImage::Flash(uint32_t bytes) const {
  std::vector<uint8_t> flash(bytes, 0xFF);
  const std::vector<uint16_t> w = Words();
  const uint32_t base = kNvmBankOffset[bank & 1];
  for (size_t i = 0; i < w.size() && base + 2 * i + 1 < flash.size(); i++) {
    flash[base + 2 * i] = static_cast<uint8_t>(w[i]);
    flash[base + 2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
  if (signed_modules) {
    constexpr uint32_t kHeader = 660;
    auto put32 = [&](uint64_t at, uint32_t v) {
      for (unsigned b = 0; b < 4; b++) {
        if (at + b < flash.size()) flash[at + b] = static_cast<uint8_t>(v >> (8 * b));
      }
    };
    for (const NvmModule& m : modules) {
      if (m.pointer_word != 0x42 && m.pointer_word != 0x44) continue;
      const uint32_t bytes = uint32_t{m.sectors} * kNvmSectorBytes;
      // A module shorter than the header is passed over, which keeps the subtraction below from
      // wrapping.
      if (bytes < kHeader) continue;
      const unsigned k = m.pointer_word == 0x42 ? 0 : 1;
      // Module 0x42 carries its header at the start, 0x44 in its last 660 bytes. A 0x44 module of
      // two 4 KB sectors has it at byte 7532 of its range.
      const uint64_t h = m.flash_offset + (k == 0 ? 0 : bytes - kHeader);
      // put32 checks its own bounds, but the direct writes below do not and rely on this test.
      if (h + kHeader > flash.size()) continue;
      put32(h + 24, bytes);
      put32(h + 40, security_revision[k]);
      put32(h + 60, 0x1000u + m.pointer_word);
      for (unsigned i = 0; i < 260; i++) {
        flash[h + 128 + i] = static_cast<uint8_t>(i ^ m.pointer_word);
      }
      flash[h + 644] = static_cast<uint8_t>(signed_device_id);
      flash[h + 645] = static_cast<uint8_t>(signed_device_id >> 8);
    }
  }
  return flash;
}

Nvm::Nvm(const NvmImage& image, uint32_t flash_bytes) { Configure(image, flash_bytes); }

// Replaces the whole state under one lock: flash, pending words, inactive copies, read-only marks,
// configuration fields and stores all start afresh.
void Nvm::Configure(const NvmImage& image, uint32_t flash_bytes) {
  std::lock_guard lock(mu_);
  size_code_ = std::min(image.size_code, 6u);
  // BankWordLocked indexes the flash without a bounds check, so the flash is never made smaller
  // than two banks, whatever size is asked for.
  flash_ = image.Flash(std::max(flash_bytes, 2 * kNvmBankBytes));
  blank_ = false;
  read_only_.clear();
  sr_pending_.clear();
  inactive_.clear();
  config_.clear();
  stores_.clear();
  auto& port = stores_[kNvmPortConfigModule];
  // Two zero bytes come first, then the port configuration low byte first: 0x12345678 is stored as
  // 78 56 34 12 from byte 2.
  port.assign(6, 0);
  for (unsigned i = 0; i < 4; i++) port[2 + i] = static_cast<uint8_t>(image.port_config >> (8 * i));
}

unsigned Nvm::size_code() const {
  std::lock_guard lock(mu_);
  return size_code_;
}

uint32_t Nvm::flash_bytes() const {
  std::lock_guard lock(mu_);
  return static_cast<uint32_t>(flash_.size());
}

// Like the other Locked helpers it takes no lock and expects the caller to hold mu_. It reads
// flash only, never the pending words.
uint16_t Nvm::BankWordLocked(unsigned bank, uint32_t offset) const {
  const size_t at = kNvmBankOffset[bank] + size_t{offset} * 2;
  return static_cast<uint16_t>(flash_[at] | flash_[at + 1] << 8);
}

bool Nvm::BankValid(unsigned bank) const {
  std::lock_guard lock(mu_);
  return (BankWordLocked(bank & 1, kSrControlWord) & kSrControlMask) == kSrControlValid;
}

// Worked out from the control words in flash on every call, so a flash write or erase that touches
// one takes effect at once. Bank 0 wins when both are valid, and -1 means neither is.
int Nvm::ActiveBankLocked() const {
  for (unsigned b = 0; b < 2; b++) {
    if ((BankWordLocked(b, kSrControlWord) & kSrControlMask) == kSrControlValid) return static_cast<int>(b);
  }
  return -1;
}

int Nvm::ActiveBank() const {
  std::lock_guard lock(mu_);
  return ActiveBankLocked();
}

bool Nvm::blank() const {
  std::lock_guard lock(mu_);
  return blank_ || ActiveBankLocked() < 0;
}

// Sets only the flag and leaves the flash bytes alone, so clearing it brings the earlier contents
// back.
void Nvm::SetBlank(bool on) {
  std::lock_guard lock(mu_);
  blank_ = on;
}

// The one place that decides what a shadow-RAM word reads as: 0xFFFF when blank, without a valid
// bank or out of range, otherwise the pending value, and the flash word only if nothing is
// pending.
uint16_t Nvm::WordLocked(uint32_t offset) const {
  const int bank = ActiveBankLocked();
  if (blank_ || bank < 0 || offset >= ShadowRamWords(size_code_)) return 0xFFFF;
  const auto pending = sr_pending_.find(offset);
  if (pending != sr_pending_.end()) return pending->second;
  return BankWordLocked(static_cast<unsigned>(bank), offset);
}

uint16_t Nvm::Word(uint32_t offset) const {
  std::lock_guard lock(mu_);
  return WordLocked(offset);
}

void Nvm::SetWord(uint32_t offset, uint16_t value) {
  std::lock_guard lock(mu_);
  if (offset >= ShadowRamWords(size_code_)) return;
  // A pending value would hide the one written to flash here, so it is dropped first.
  sr_pending_.erase(offset);
  // With no valid bank, -1 becomes 0 and the word goes to bank 0.
  const size_t at = kNvmBankOffset[std::max(ActiveBankLocked(), 0)] + size_t{offset} * 2;
  flash_[at] = static_cast<uint8_t>(value);
  flash_[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint16_t> Nvm::ShadowRam() const {
  std::lock_guard lock(mu_);
  std::vector<uint16_t> w(ShadowRamWords(size_code_));
  for (uint32_t i = 0; i < w.size(); i++) w[i] = WordLocked(i);
  return w;
}

void Nvm::CommitShadowRam() {
  std::lock_guard lock(mu_);
  // The bank is chosen once before the loop, so a pending control word cannot send the remaining
  // words to the other bank.
  const size_t base = kNvmBankOffset[std::max(ActiveBankLocked(), 0)];
  for (const auto& [offset, value] : sr_pending_) {
    flash_[base + size_t{offset} * 2] = static_cast<uint8_t>(value);
    flash_[base + size_t{offset} * 2 + 1] = static_cast<uint8_t>(value >> 8);
  }
  sr_pending_.clear();
}
size_t Nvm::PendingShadowRamWords() const {
  std::lock_guard lock(mu_);
  return sr_pending_.size();
}
// Holds no lock because both calls take mu_ themselves. The sum includes pending words, while the
// checksum word goes straight to flash.
void Nvm::FixChecksum() {
  const std::vector<uint16_t> w = ShadowRam();
  SetWord(kSrChecksumWord, ShadowRamChecksum(w));
}

std::vector<uint8_t> Nvm::FlashBytes(uint32_t offset, uint32_t length) const {
  std::lock_guard lock(mu_);
  std::vector<uint8_t> out;
  if (offset >= flash_.size()) return out;
  const size_t n = std::min<size_t>(length, flash_.size() - offset);
  out.assign(flash_.begin() + offset, flash_.begin() + offset + static_cast<ptrdiff_t>(n));
  return out;
}

// Works below the shadow-RAM layer: read-only marks are not consulted, and a pending word still
// hides new flash bytes beneath it. Data past the end is cut off.
void Nvm::WriteFlash(uint32_t offset, std::span<const uint8_t> data) {
  std::lock_guard lock(mu_);
  if (offset >= flash_.size()) return;
  const size_t n = std::min(data.size(), flash_.size() - offset);
  std::memcpy(flash_.data() + offset, data.data(), n);
}

// Takes a word number, not a byte offset. Write does not look at these marks, so a caller that
// must honour them asks ReadOnly first, as the update command does.
void Nvm::SetReadOnly(uint32_t word, bool on) {
  std::lock_guard lock(mu_);
  if (on) {
    read_only_.insert(word);
  } else {
    read_only_.erase(word);
  }
}

bool Nvm::ReadOnly(uint32_t byte_offset, uint32_t length) const {
  std::lock_guard lock(mu_);
  if (length == 0) return false;
  const auto it = read_only_.lower_bound(byte_offset / 2);
  // The first marked word at or after the range's start is enough to decide. Offset 5 with length
  // 2 touches bytes 5 and 6, so words 2 and 3 are tested.
  return it != read_only_.end() && *it <= (uint64_t{byte_offset} + length - 1) / 2;
}

// Pointer and size are read through WordLocked, so pending shadow-RAM writes move the range before
// they are committed. The outputs are set only on success, with the length cut at the end of the
// flash.
bool Nvm::ModuleRangeLocked(uint16_t module, uint32_t* offset, uint32_t* bytes) const {
  if (!PointerModule(module)) return false;
  const uint16_t pointer = WordLocked(module);
  const uint16_t size = WordLocked(module + 1u);
  if (pointer == kSrNoPointer || pointer == 0x7FFF || pointer == 0) return false;
  // Bit 15 selects 4 KB units, otherwise the pointer is a word address: 0x8100 gives byte
  // 0x100000, 0x1000 gives byte 0x2000.
  const uint64_t start = (pointer & 0x8000) ? uint64_t{pointer & 0x7FFFu} << 12 : uint64_t{pointer} * 2;
  const uint64_t length = uint64_t{size} * kNvmSectorBytes;
  if (start >= flash_.size()) return false;
  *offset = static_cast<uint32_t>(start);
  *bytes = static_cast<uint32_t>(std::min<uint64_t>(length, flash_.size() - start));
  return true;
}

constexpr uint32_t kPfaOutside = 0xFFFFFFFF;  // a submodule range past its end

// Returns true with kPfaOutside when the type exists but the range is too long, so callers refuse
// it instead of falling through to the stores. For a record whose type word is at 0x100, base is
// byte 0x202; with two value words, 6 bytes can be reached.
bool Nvm::PfaSubmoduleLocked(uint16_t type, uint32_t offset, size_t length, uint32_t* base) const {
  if (type == 0 || PointerModule(type) || type == kNvmPortConfigModule) return false;
  const uint32_t words = ShadowRamWords(size_code_);
  const uint32_t p = WordLocked(kSrPfaPointerWord);
  if (p == 0 || p >= words) return false;
  const uint32_t end = std::min<uint32_t>(p + WordLocked(p), words);
  // Both the type and the length word must lie inside the area, and each step moves on by at least
  // two words, so the walk ends even on zeroed records.
  for (uint32_t at = p + 1; at + 1 < end;) {
    const uint32_t n = WordLocked(at + 1);
    if (WordLocked(at) == type) {
      // Byte 0 is the submodule's length word, its data from byte 2.
      *base = uint64_t{offset} + length > 2 * (uint64_t{n} + 1) ? kPfaOutside : 2 * (at + 1);
      return true;
    }
    at += 2 + n;
  }
  return false;
}

bool Nvm::ModuleRange(uint16_t module, uint32_t* offset, uint32_t* bytes) const {
  std::lock_guard lock(mu_);
  return ModuleRangeLocked(module, offset, bytes);
}

// Tries raw flash, then shadow RAM or a preserved-field record, then a pointer module's flash
// range, then the stores. The first match decides, and a range that does not fit there fails
// rather than being shortened.
bool Nvm::Read(uint16_t module, uint32_t offset, std::span<uint8_t> out, bool flash) const {
  std::lock_guard lock(mu_);
  const uint64_t end = uint64_t{offset} + out.size();
  if (module == 0 && flash) {
    if (end > flash_.size()) return false;
    std::memcpy(out.data(), flash_.data() + offset, out.size());
    return true;
  }
  uint32_t base = 0;
  if (module == 0 || PfaSubmoduleLocked(module, offset, out.size(), &base)) {
    if (base == kPfaOutside) return false;
    if (module == 0 && end > uint64_t{ShadowRamWords(size_code_)} * 2) return false;
    for (size_t i = 0; i < out.size(); i++) {
      const uint32_t byte = base + offset + static_cast<uint32_t>(i);
      out[i] = static_cast<uint8_t>(WordLocked(byte / 2) >> (8 * (byte % 2)));
    }
    return true;
  }
  uint32_t start = 0, bytes = 0;
  if (ModuleRangeLocked(module, &start, &bytes)) {
    if (end > bytes) return false;
    std::memcpy(out.data(), flash_.data() + start + offset, out.size());
    return true;
  }
  // A pointer module whose range did not resolve is refused here, not treated as a store.
  if (PointerModule(module) || end > kStoreLimit) return false;
  // Store bytes never written read as 0xFF, and an unknown module id still succeeds.
  std::fill(out.begin(), out.end(), 0xFF);
  const auto it = stores_.find(module);
  if (it == stores_.end() || offset >= it->second.size()) return true;
  const size_t n = std::min(out.size(), it->second.size() - offset);
  std::memcpy(out.data(), it->second.data() + offset, n);
  return true;
}

// Follows the same routing as Read, but without a raw flash path, and checks the range before
// changing anything.
bool Nvm::Write(uint16_t module, uint32_t offset, std::span<const uint8_t> data) {
  std::lock_guard lock(mu_);
  const uint64_t end = uint64_t{offset} + data.size();
  uint32_t base = 0;
  if (module == 0 || PfaSubmoduleLocked(module, offset, data.size(), &base)) {
    if (base == kPfaOutside) return false;
    if (module == 0 && end > uint64_t{ShadowRamWords(size_code_)} * 2) return false;
    // Into the working copy, byte by byte over the words as they read now.
    for (size_t i = 0; i < data.size(); i++) {
      const uint32_t byte = base + offset + static_cast<uint32_t>(i);
      const unsigned shift = 8 * (byte % 2);
      // Read through WordLocked so that the neighbouring byte, perhaps set by the previous pass,
      // survives. Writing 0x12 to the odd byte of 0xABCD leaves 0x12CD pending.
      const uint16_t word = WordLocked(byte / 2);
      sr_pending_[byte / 2] =
          static_cast<uint16_t>((word & ~(0xFFu << shift)) | uint32_t{data[i]} << shift);
    }
    return true;
  }
  uint32_t start = 0, bytes = 0;
  if (ModuleRangeLocked(module, &start, &bytes)) {
    if (end > bytes) return false;
    std::memcpy(InactiveCopyLocked(module, start, bytes).data() + offset, data.data(), data.size());
    return true;
  }
  if (PointerModule(module) || end > kStoreLimit) return false;
  auto& store = stores_[module];
  // Any gap is filled with 0xFF: a first write of 4 bytes at offset 8 makes a 12-byte store whose
  // first 8 bytes are 0xFF.
  if (store.size() < end) store.resize(static_cast<size_t>(end), 0xFF);
  std::memcpy(store.data() + offset, data.data(), data.size());
  return true;
}

// The target decides how far this reaches: module 0 loses its pending words and is cleared in
// flash at once, a pointer module changes only in its inactive copy, and a store is removed whole
// whatever the length.
bool Nvm::Erase(uint16_t module, uint32_t length) {
  std::lock_guard lock(mu_);
  if (module == 0) {
    sr_pending_.clear();
    const size_t base = kNvmBankOffset[std::max(ActiveBankLocked(), 0)];
    std::fill_n(flash_.begin() + static_cast<ptrdiff_t>(base), std::min(length, kNvmBankBytes), 0xFF);
    return true;
  }
  uint32_t start = 0, bytes = 0;
  if (ModuleRangeLocked(module, &start, &bytes)) {
    std::fill_n(InactiveCopyLocked(module, start, bytes).begin(), std::min(length, bytes), 0xFF);
    return true;
  }
  if (PointerModule(module)) return false;
  stores_.erase(module);
  return true;
}

// The copy starts from the current flash bytes, so a partial update keeps the rest of the module.
// The reference points into inactive_ and must be used while mu_ is still held.
std::vector<uint8_t>& Nvm::InactiveCopyLocked(uint16_t module, uint32_t start, uint32_t bytes) {
  auto [it, fresh] = inactive_.try_emplace(module);
  if (fresh) it->second.assign(flash_.begin() + start, flash_.begin() + start + bytes);
  // The module's size word may have grown since the copy began.
  if (it->second.size() < bytes) {
    // Only the added tail comes from flash; bytes already updated in the copy stay.
    it->second.insert(it->second.end(), flash_.begin() + start + it->second.size(),
                      flash_.begin() + start + bytes);
  }
  return it->second;
}

void Nvm::ActivateModule(uint16_t module) {
  std::lock_guard lock(mu_);
  const auto it = inactive_.find(module);
  if (it == inactive_.end()) return;
  uint32_t start = 0, bytes = 0;
  if (ModuleRangeLocked(module, &start, &bytes)) {
    // The range is looked up afresh and may differ from the copy's size, so the shorter of the two
    // is written. The copy is dropped even if the range no longer resolves.
    std::memcpy(flash_.data() + start, it->second.data(), std::min<size_t>(bytes, it->second.size()));
  }
  inactive_.erase(it);
}

// Updates never reached the flash, so dropping the copies is enough. Pending shadow-RAM words are
// kept.
void Nvm::RollBackModules() {
  std::lock_guard lock(mu_);
  inactive_.clear();
}

bool Nvm::HasInactiveCopy(uint16_t module) const {
  std::lock_guard lock(mu_);
  return inactive_.count(module) != 0;
}

bool Nvm::ConfigField(uint16_t id, uint16_t* value) const {
  std::lock_guard lock(mu_);
  const auto it = config_.find(id);
  if (it == config_.end()) return false;
  *value = it->second;
  return true;
}

void Nvm::SetConfigField(uint16_t id, uint16_t value) {
  std::lock_guard lock(mu_);
  config_[id] = value;
}

std::vector<std::pair<uint16_t, uint16_t>> Nvm::ConfigFields() const {
  std::lock_guard lock(mu_);
  return {config_.begin(), config_.end()};
}

}  // namespace sim::harro
