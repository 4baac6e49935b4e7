// The Toeplitz hash of the receive-side scaling the Ambri and Dovra models
// compute: a 40-byte key held in ten register dwords (key bytes 4i to 4i + 3
// little-endian in dword i), the input's bits from the first byte's most
// significant on, each set bit adding the 32 key bits that start at its
// position (key bits past the end are 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::ring {

inline uint32_t ToeplitzHash(std::span<const uint32_t> key_words, std::span<const uint8_t> input) {
  auto key_byte = [key_words](size_t byte) -> uint32_t {
    return byte / 4 < key_words.size() ? (key_words[byte / 4] >> (8 * (byte % 4))) & 0xFF : 0;
  };
  uint32_t window = key_byte(0) << 24 | key_byte(1) << 16 | key_byte(2) << 8 | key_byte(3);
  uint32_t hash = 0;
  for (size_t byte = 0; byte < input.size(); byte++) {
    const uint32_t next = key_byte(byte + 4);
    for (int bit = 7; bit >= 0; bit--) {
      if (input[byte] & (1u << bit)) hash ^= window;
      window = window << 1 | ((next >> bit) & 1);
    }
  }
  return hash;
}

}  // namespace sim::ring
