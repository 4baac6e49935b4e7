/*
 * Sets up an EEPROM's words, address mask and address width.
 */
#include "sim/models/eeprom.h"

#include <bit>
#include <stdexcept>

namespace sim {

Eeprom::Eeprom(uint32_t size_in_words, uint16_t fill)
    : words_(size_in_words, fill), mask_(size_in_words - 1) {
  // Size minus one is an all-ones mask only for a power of two: 64 words give mask 63 and 6
  // address bits.
  if (!std::has_single_bit(size_in_words)) {
    throw std::invalid_argument("EEPROM size must be a power of two words");
  }
  address_bits_ = static_cast<uint32_t>(std::countr_zero(size_in_words));
}

}  // namespace sim
