// The Fenra flash store: the part, the BAR control's window and the two
// shadow RAM banks.
#include <algorithm>
#include <utility>

#include "sim/models/fenra_flash.h"

namespace sim::fenra {

// Sizes other than the two smaller ones get the identity of the largest part, but c.size keeps
// what was passed; Configure settles the size first.
SpiFlashConfig FlashPartOf(uint32_t size) {
  SpiFlashConfig c;
  c.size = size;
  switch (size) {
    case 0x200000: c.jedec[0] = 0x1F, c.jedec[1] = 0x46, c.jedec[2] = 0x15; break;
    case 0x400000: c.jedec[0] = 0x1F, c.jedec[1] = 0x47, c.jedec[2] = 0x16; break;
    default: c.jedec[0] = 0x20, c.jedec[1] = 0xBB, c.jedec[2] = 0x17; break;
  }
  return c;
}

// The code is the power of two over 64 KiB that WindowSize undoes: 0x400000 gives 6, and 0x10000
// << 6 is 0x400000 again.
uint32_t FlashSizeCode(uint32_t size) {
  if (size <= 0x200000) return 5;
  if (size <= 0x400000) return 6;
  return 7;
}

Flash::Flash(const FlashConfig& config) : chip_(FlashPartOf(config.size)) { Configure(config); }

// Replaces the chip, so its old contents, pending updates and sector protection are gone.
void Flash::Configure(const FlashConfig& config) {
  std::lock_guard lock(mu_);
  size_ = config.size == 0x200000 || config.size == 0x400000 ? config.size : 0x800000;
  SpiFlashConfig part = FlashPartOf(size_);
  part.status = config.status;
  chip_ = SpiFlash(part);
  pending_.clear();
  // All ones means that no sector is protected.
  protected_sector_ = ~uint64_t{0};
  holds_nvm_ = modules_in_flash_ = false;
  bar_control_ = (config.exposed ? kFlashBarExposed : 0) |
                 (uint32_t{config.steer} & 3) << kFlashBarSteerShift |
                 FlashSizeCode(size_) << kFlashBarSizeShift;
  // Fixed here and not recomputed by set_bar_control, so the BAR keeps its size even if the
  // control value later moves the window.
  high_bar_ = size_ == 0x800000 || (config.steer & 3) == 2;
}

uint32_t Flash::bar_control() const {
  std::lock_guard lock(mu_);
  return bar_control_;
}

void Flash::set_bar_control(uint32_t value) {
  std::lock_guard lock(mu_);
  bar_control_ = value;
}

// Returns 0 for a flash that is not exposed, which WindowRead takes as no window.
uint32_t Flash::WindowOffset() const {
  const uint32_t c = bar_control();
  if (!(c & kFlashBarExposed)) return 0;
  const uint32_t code = (c >> kFlashBarSizeShift) & 7;
  const uint32_t steer = (c >> kFlashBarSteerShift) & 3;
  return code == 7 || steer == 2 ? kFlashWindowHigh : kFlashWindowLow;
}

uint32_t Flash::WindowSize() const {
  return 0x10000u << ((bar_control() >> kFlashBarSizeShift) & 7);
}

uint64_t Flash::BarSize() const {
  std::lock_guard lock(mu_);
  return high_bar_ ? 16ull << 20 : 8ull << 20;
}

// Returns false, leaving *value alone, unless the whole access lies in the window. WindowOffset
// and WindowSize lock mu_ themselves, so they have to run before the lock below. Bytes are joined
// low first, and those past the chip's end read 0xFF.
bool Flash::WindowRead(uint64_t bar_offset, unsigned size, uint64_t* value) {
  const uint32_t base = WindowOffset();
  if (base == 0 || bar_offset < base) return false;
  const uint64_t at = bar_offset - base;
  if (at + size > WindowSize()) return false;
  std::lock_guard lock(mu_);
  uint64_t v = 0;
  for (unsigned i = 0; i < size; i++) {
    const uint64_t byte = at + i;
    const uint8_t b = byte < chip_.memory().size() ? chip_.memory()[byte] : 0xFF;
    v |= uint64_t{b} << (8 * i);
  }
  *value = v;
  return true;
}

// The second ID byte goes on top: the 0x200000 part gives 0x461F.
uint16_t Flash::IdRegister() const {
  const SpiFlashConfig part = FlashPartOf(size_);
  return static_cast<uint16_t>(part.jedec[1] << 8 | part.jedec[0]);
}

uint8_t Flash::Byte(uint32_t offset) const {
  std::lock_guard lock(mu_);
  auto& m = const_cast<SpiFlash&>(chip_).memory();
  return offset < m.size() ? m[offset] : 0xFF;
}

void Flash::Read(uint32_t offset, uint8_t* out, uint32_t length) const {
  std::lock_guard lock(mu_);
  auto& m = const_cast<SpiFlash&>(chip_).memory();
  for (uint32_t i = 0; i < length; i++) {
    const uint64_t at = uint64_t{offset} + i;
    out[i] = at < m.size() ? m[at] : 0xFF;
  }
}

// Bytes past the end are dropped. Data replaces what was there directly, with no erase needed
// first.
void Flash::Write(uint32_t offset, const uint8_t* data, uint32_t length) {
  std::lock_guard lock(mu_);
  auto& m = chip_.memory();
  for (uint32_t i = 0; i < length; i++) {
    const uint64_t at = uint64_t{offset} + i;
    if (at < m.size()) m[at] = data[i];
  }
}

// The caller holds mu_; methods that already have the lock use this form, as Word16 would lock
// again and deadlock. A word reaching past the end reads 0xFFFF.
uint16_t Flash::Word16Locked(uint32_t offset) const {
  auto& m = const_cast<SpiFlash&>(chip_).memory();
  if (uint64_t{offset} + 1 >= m.size()) return 0xFFFF;
  return static_cast<uint16_t>(m[offset] | m[offset + 1] << 8);
}

uint16_t Flash::Word16(uint32_t offset) const {
  std::lock_guard lock(mu_);
  return Word16Locked(offset);
}

// Exactly one bank must carry the valid mark. With both or neither marked there is no telling
// which is current, and the answer is -1.
int Flash::ValidBankLocked() const {
  const bool v0 = (Word16Locked(kBankOffset[0]) & kBankValidMask) == kBankValid;
  const bool v1 = (Word16Locked(kBankOffset[1]) & kBankValidMask) == kBankValid;
  if (v0 == v1) return -1;
  return v0 ? 0 : 1;
}

int Flash::ValidBank() const {
  std::lock_guard lock(mu_);
  return ValidBankLocked();
}

// Fills the whole bank, padding short input with 0xFFFF and cutting long input. Word 0 gets the
// valid mark whatever the caller passed, and the other bank loses its own, so ValidBank then names
// this one. Both happen under one lock, so no reader sees two valid banks.
void Flash::StoreBank(int bank, const std::vector<uint16_t>& words) {
  std::lock_guard lock(mu_);
  auto& m = chip_.memory();
  const uint32_t base = kBankOffset[bank & 1];
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(words.size()), kBankBytes / 2);
  for (uint32_t i = 0; i < kBankBytes / 2; i++) {
    uint16_t w = i < count ? words[i] : 0xFFFF;
    if (i == 0) w = static_cast<uint16_t>((w & ~kBankValidMask) | kBankValid);
    m[base + 2 * i] = static_cast<uint8_t>(w);
    m[base + 2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
  // The old bank's control word loses its valid bits (programmed to 10b).
  const uint32_t other = kBankOffset[(bank & 1) ^ 1];
  m[other] = static_cast<uint8_t>((m[other] & ~kBankValidMask) | 0x80);
}

std::vector<uint16_t> Flash::BankWords(int bank, uint32_t count) const {
  std::lock_guard lock(mu_);
  std::vector<uint16_t> out(std::min<uint32_t>(count, kBankBytes / 2));
  for (uint32_t i = 0; i < out.size(); i++) out[i] = Word16Locked(kBankOffset[bank & 1] + 2 * i);
  return out;
}

// Writes to the bank not in use and makes it current; with no single valid bank it starts at bank
// 0. Returns the bank written.
int Flash::Commit(const std::vector<uint16_t>& words) {
  int target;
  {
    std::lock_guard lock(mu_);
    const int valid = ValidBankLocked();
    target = valid < 0 ? 0 : valid ^ 1;
    const uint32_t after = faults_.keep_bank_after;
    // The counter moves only while the fault is set. With a value of 2, two commits switch banks
    // as usual and the third and later ones rewrite the current bank.
    const bool kept = after != 0 && commits_since_fault_++ >= after;
    if (valid >= 0 && (faults_.commit_keeps_bank || kept)) target = valid;
  }
  // Outside the block above, because StoreBank and set_holds_nvm take mu_ themselves.
  StoreBank(target, words);
  set_holds_nvm(true);
  return target;
}

// The chip is filled with 0xFF first, so a short image leaves the rest reading as erased; a long
// one is cut at the chip's size.
void Flash::Load(const std::vector<uint8_t>& image) {
  std::lock_guard lock(mu_);
  auto& m = chip_.memory();
  std::fill(m.begin(), m.end(), 0xFF);
  std::copy(image.begin(), image.begin() + std::min(image.size(), m.size()), m.begin());
  modules_in_flash_ = true;
  holds_nvm_ = true;
}

bool Flash::modules_in_flash() const {
  std::lock_guard lock(mu_);
  return modules_in_flash_;
}

bool Flash::holds_nvm() const {
  std::lock_guard lock(mu_);
  return holds_nvm_;
}

void Flash::set_holds_nvm(bool on) {
  std::lock_guard lock(mu_);
  holds_nvm_ = on;
}

// Remembers per module pointer how far its area has been written. Ends 0x1000 and then 0x800 in
// one area keep 0x1000; a different area starts again from 0.
void Flash::NotePending(uint8_t pointer, uint8_t area, uint32_t end) {
  std::lock_guard lock(mu_);
  auto& p = pending_[pointer];
  if (p.first != area) p = {area, 0};
  p.second = std::max(p.second, end);
}

// Empties the list as it returns it, so an update is applied at most once.
std::map<uint8_t, std::pair<uint8_t, uint32_t>> Flash::TakePending() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, {});
}

bool Flash::HasPending(uint8_t pointer) const {
  std::lock_guard lock(mu_);
  return pending_.count(pointer) != 0;
}

void Flash::set_protected_sector(uint64_t sector) {
  std::lock_guard lock(mu_);
  protected_sector_ = sector;
}

// Tests whether the range touches the protected 4 KiB sector. Offset 0x1FFF with length 2 covers
// sectors 1 and 2; an empty range touches none. The 64-bit sum keeps the end from wrapping.
bool Flash::Protected(uint32_t offset, uint32_t length) const {
  std::lock_guard lock(mu_);
  if (protected_sector_ == ~uint64_t{0} || length == 0) return false;
  return protected_sector_ >= offset / 0x1000u && protected_sector_ <= (uint64_t{offset} + length - 1) / 0x1000u;
}

// Turns a pointer word into a flash byte offset. With bit 15 set the rest counts 4 KiB sectors, so
// 0x8046 gives 0x46000; otherwise it is a word offset in the valid bank and fails if there is
// none. On false *base is untouched.
bool ModuleBase(const Flash& flash, const Nvm& nvm, uint8_t pointer_word, uint32_t* base) {
  const uint16_t p = nvm.Word(pointer_word);
  if (p == 0xFFFF || p == 0x7FFF) return false;
  if (p & 0x8000) {
    *base = uint32_t{p & 0x7FFFu} << 12;
    return true;
  }
  const int bank = flash.ValidBank();
  if (bank < 0) return false;
  *base = kBankOffset[bank] + 2u * p;
  return true;
}

// Makes the shadow RAM match the valid bank, or blank when there is none.
bool MirrorShadowRam(Flash& flash, Nvm& nvm) {
  const int bank = flash.ValidBank();
  if (bank < 0) {
    nvm.SetBlank(true);
    flash.set_transition_firmware(false);
    return false;
  }
  // Must come before ModuleBase below, which reads its pointer from the image just loaded.
  nvm.SetImage(flash.BankWords(bank, nvm.words()));
  nvm.SetBlank(false);
  uint32_t emp = 0;
  uint8_t id[4] = {};
  if (ModuleBase(flash, nvm, 0x0B, &emp)) flash.Read(emp + 60, id, 4);
  flash.set_transition_firmware((id[0] | id[1] << 8 | id[2] << 16 | uint32_t{id[3]} << 24) ==
                                kTransitionFirmwareId);
  return true;
}

bool Flash::transition_firmware() const {
  std::lock_guard lock(mu_);
  return transition_firmware_;
}

void Flash::set_transition_firmware(bool on) {
  std::lock_guard lock(mu_);
  transition_firmware_ = on;
}

// Maps a module's pointer word to the pointer word of the area its update is staged in. Getting
// the same word back means the module is written in place.
uint8_t ProvisioningArea(const Nvm& nvm, uint8_t pointer) {
  switch (pointer) {
    // Modules 1-3, 5, 6, 10, 11, 16-19 and the read-only update module
    // (pointer byte 1): the area of module 30.
    case 0x01: case 0x03: case 0x04: case 0x09: case 0x0E: case 0x0F:
    case 0x3D: case 0x53: case 0x54: case 0x56: case 0x57:
      return 0x46;
    // Module 7 of the structured layout, modules 8 and 20: module 29's.
    // Module 7 at 0x05 of a flat NVM is a layout change: in place.
    case 0x05: return nvm.Word(0) & 0x1000 ? 0x05 : 0x40;
    case 0x0B: case 0x0C: return 0x40;
    // Module 9 and module 12: module 31's; module 9 of the module-33
    // devices: module 33's.
    case 0x4D: case 0x4F: return 0x44;
    case 0x52: return 0x50;
    default: return pointer;  // module 14, module 7 at 0x44, the areas
  }
}

// The area's size is in the word after its pointer, both in 4 KiB units: 0x8100 and 0x0010 give
// base 0x100000 and size 0x10000. Pointers without bit 15 are refused, since an area is addressed
// by sector.
bool AreaRange(const Nvm& nvm, uint8_t area, uint32_t* base, uint32_t* size) {
  const uint16_t p = nvm.Word(area);
  const uint16_t s = nvm.Word(area + 1u);
  if (p == 0xFFFF || !(p & 0x8000) || s == 0 || s == 0xFFFF) return false;
  *base = uint32_t{p & 0x7FFFu} << 12;
  *size = uint32_t{s} << 12;
  return true;
}

// Copies each staged update from its area to its module, up to the highest end noted but no more
// than the area's size. An update whose area or module cannot be located is dropped, as
// TakePending has already emptied the list.
void FirmwareRestart(Flash& flash, Nvm& nvm) {
  for (const auto& [pointer, pending] : flash.TakePending()) {
    uint32_t from = 0, size = 0, to = 0;
    if (!AreaRange(nvm, pending.first, &from, &size) || !ModuleBase(flash, nvm, pointer, &to)) continue;
    std::vector<uint8_t> bytes(std::min(pending.second, size));
    flash.Read(from, bytes.data(), static_cast<uint32_t>(bytes.size()));
    flash.Write(to, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Comes after the copies, so the firmware ID is read from the updated module.
  if (flash.holds_nvm()) MirrorShadowRam(flash, nvm);
}

}  // namespace sim::fenra
