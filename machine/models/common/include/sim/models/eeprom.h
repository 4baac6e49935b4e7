// A serial EEPROM part of 16-bit words for the family device models to embed
// (behind an EEPROM-read register or bit-banged pins). Like the real parts it
// decodes only the address bits it has, so an address at or above its size
// wraps onto a lower word.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Eeprom {
 public:
  // size_in_words must be a power of two; every word starts as fill.
  explicit Eeprom(uint32_t size_in_words, uint16_t fill = 0xFFFF);

  uint32_t size_in_words() const { return static_cast<uint32_t>(words_.size()); }
  // Address bits the part decodes (log2 of its size).
  uint32_t address_bits() const { return address_bits_; }

  uint16_t Read(uint32_t address) const { return words_[address & mask_]; }
  void Write(uint32_t address, uint16_t value) { words_[address & mask_] = value; }

  // The part's contents, for loading an image and inspecting it in tests.
  std::vector<uint16_t>& words() { return words_; }
  const std::vector<uint16_t>& words() const { return words_; }

 private:
  std::vector<uint16_t> words_;
  uint32_t mask_;
  uint32_t address_bits_ = 0;
};

}  // namespace sim
