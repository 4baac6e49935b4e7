// The Fenra flash store: the part, the BAR control's window and the two
// shadow RAM banks.
#include <algorithm>

#include "sim/models/fenra_flash.h"

namespace sim::fenra {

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

uint32_t FlashSizeCode(uint32_t size) {
  if (size <= 0x200000) return 5;
  if (size <= 0x400000) return 6;
  return 7;
}

Flash::Flash(const FlashConfig& config) : chip_(FlashPartOf(config.size)) { Configure(config); }

void Flash::Configure(const FlashConfig& config) {
  std::lock_guard lock(mu_);
  size_ = config.size == 0x200000 || config.size == 0x400000 ? config.size : 0x800000;
  chip_ = SpiFlash(FlashPartOf(size_));
  bar_control_ = (config.exposed ? kFlashBarExposed : 0) |
                 (uint32_t{config.steer} & 3) << kFlashBarSteerShift |
                 FlashSizeCode(size_) << kFlashBarSizeShift;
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

void Flash::Write(uint32_t offset, const uint8_t* data, uint32_t length) {
  std::lock_guard lock(mu_);
  auto& m = chip_.memory();
  for (uint32_t i = 0; i < length; i++) {
    const uint64_t at = uint64_t{offset} + i;
    if (at < m.size()) m[at] = data[i];
  }
}

uint16_t Flash::Word16Locked(uint32_t offset) const {
  auto& m = const_cast<SpiFlash&>(chip_).memory();
  if (uint64_t{offset} + 1 >= m.size()) return 0xFFFF;
  return static_cast<uint16_t>(m[offset] | m[offset + 1] << 8);
}

uint16_t Flash::Word16(uint32_t offset) const {
  std::lock_guard lock(mu_);
  return Word16Locked(offset);
}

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

int Flash::Commit(const std::vector<uint16_t>& words) {
  int target;
  {
    std::lock_guard lock(mu_);
    const int valid = ValidBankLocked();
    target = valid < 0 ? 0 : valid ^ 1;
  }
  StoreBank(target, words);
  return target;
}

void Flash::Load(const std::vector<uint8_t>& image) {
  std::lock_guard lock(mu_);
  auto& m = chip_.memory();
  std::fill(m.begin(), m.end(), 0xFF);
  std::copy(image.begin(), image.begin() + std::min(image.size(), m.size()), m.begin());
  modules_in_flash_ = true;
}

bool Flash::modules_in_flash() const {
  std::lock_guard lock(mu_);
  return modules_in_flash_;
}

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

bool MirrorShadowRam(const Flash& flash, Nvm& nvm) {
  const int bank = flash.ValidBank();
  if (bank < 0) {
    nvm.SetBlank(true);
    return false;
  }
  nvm.SetImage(flash.BankWords(bank, nvm.words()));
  nvm.SetBlank(false);
  return true;
}

}  // namespace sim::fenra
