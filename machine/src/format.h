// Text helpers of the machine's messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

// "0x1F".
inline std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace sim
