// The modular NVM image of the Gallo model's flash.
#include <algorithm>

#include "sim/models/gallo_flash.h"

namespace sim::gallo {

std::vector<uint8_t> BuildNvmImage(uint32_t size, const FlashConfig& config,
                                   const MacAddress& base_mac) {
  (void)config;
  (void)base_mac;
  return std::vector<uint8_t>(size, 0xFF);
}

}  // namespace sim::gallo
