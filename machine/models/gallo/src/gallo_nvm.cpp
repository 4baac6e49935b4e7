// The modular NVM image of the Gallo model's flash.
//
//   0x000000  module 22, the Base Configuration module (4 KiB): bytes 1-3
//             the active bank's address (big-endian), byte 4-7 the NVM
//             version (bytes 5-7: 0x04, 0x01, 0x23, "01.23.4"), byte 11 bit 0
//             the active bank (0 bank A), bytes 12/13-15, 16/17-19, 20/21-23
//             and 24/25-27 the size (4 KiB units) and address of modules 23,
//             24, 26 (bank A) and 25 (bank B), the E-track id at 0x54,
//             bytes 126-127 the checksum of the module and the active bank
//   0x001000  module 23 (4 KiB): MAC entries at 8 + 8 n (n < 9, one per
//             endpoint: dword H with MAC bytes 3-5 in its bytes 1-3, dword
//             L with MAC bytes 0-2 in its bytes 0-2) and 92 + 8 n (n < 4),
//             checksum word at 4094
//   0x002000  module 24 (4 KiB), checksum word at 4
//   0x010000  module 26, bank A (64 KiB)
//   0x020000  module 25, bank B (64 KiB), the same contents
// A module's checksum is 0xBABA plus the sum of the bytes of its area (bytes
// 0-125 of module 22, the whole module otherwise) without its own checksum
// word; module 22 stores its checksum plus the active bank's minus 0xBABA.
// The endpoint's own entry (its PEP number) holds the model's MAC address,
// entry n that address with its last byte moved by n - PEP.
#include <algorithm>

#include "sim/models/gallo_flash.h"

namespace sim::gallo {
namespace {

void Put24(std::vector<uint8_t>& m, uint32_t at, uint32_t v) {
  m[at] = static_cast<uint8_t>(v >> 16);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
  m[at + 2] = static_cast<uint8_t>(v);
}

uint16_t Checksum(const std::vector<uint8_t>& m, uint32_t start, uint32_t length, int skip) {
  uint16_t sum = 0xBABA;
  for (uint32_t i = 0; i < length; ++i) {
    if (skip >= 0 && (i == static_cast<uint32_t>(skip) || i == static_cast<uint32_t>(skip) + 1))
      continue;
    sum = static_cast<uint16_t>(sum + m[start + i]);
  }
  return sum;
}

void PutLe16(std::vector<uint8_t>& m, uint32_t at, uint16_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutMac(std::vector<uint8_t>& m, uint32_t at, const MacAddress& mac) {
  m[at] = 0;
  m[at + 1] = mac[3];
  m[at + 2] = mac[4];
  m[at + 3] = mac[5];
  m[at + 4] = mac[0];
  m[at + 5] = mac[1];
  m[at + 6] = mac[2];
  m[at + 7] = 0;
}

}  // namespace

std::vector<uint8_t> BuildNvmImage(uint32_t size, const FlashConfig& config,
                                   const MacAddress& base_mac, int pep) {
  std::vector<uint8_t> m(size, 0xFF);
  if (size < kNvmBankB + kNvmBankSize) return m;
  // Module 22.
  std::fill_n(m.begin(), 128, 0);
  m[4] = 0x00;
  m[5] = 0x04;
  m[6] = 0x01;
  m[7] = 0x23;
  m[11] = config.bank_b_active ? 1 : 0;
  Put24(m, 1, config.bank_b_active ? kNvmBankB : kNvmBankA);
  m[12] = 1;
  Put24(m, 13, config.empty_pointer ? 0xFFFFFF : kNvmModule23);
  m[16] = 1;
  Put24(m, 17, kNvmModule24);
  m[20] = kNvmBankSize / 0x1000;
  Put24(m, 21, kNvmBankA);
  m[24] = kNvmBankSize / 0x1000;
  Put24(m, 25, kNvmBankB);
  m[0x54] = 0x34;
  m[0x55] = 0x12;
  m[0x56] = 0x00;
  m[0x57] = 0x80;
  // Module 23: the endpoints' addresses.
  std::fill_n(m.begin() + kNvmModule23, 0x1000, 0);
  const int own = pep >= 0 ? pep : 0;
  for (int n = 0; n < 9; ++n) {
    MacAddress mac = base_mac;
    mac[5] = static_cast<uint8_t>(mac[5] + n - own);
    PutMac(m, kNvmModule23 + 8 + 8 * n, mac);
  }
  for (int n = 0; n < 4; ++n) {
    MacAddress mac = base_mac;
    mac[4] = static_cast<uint8_t>(mac[4] ^ 0x80);
    mac[5] = static_cast<uint8_t>(mac[5] + n);
    PutMac(m, kNvmModule23 + 92 + 8 * n, mac);
  }
  PutLe16(m, kNvmModule23 + 4094, Checksum(m, kNvmModule23, 0x1000, 4094));
  // Module 24.
  for (uint32_t i = 0; i < 0x1000; ++i) m[kNvmModule24 + i] = static_cast<uint8_t>(i * 7);
  PutLe16(m, kNvmModule24 + 4, Checksum(m, kNvmModule24, 0x1000, 4));
  // Banks A and B hold the same code.
  for (uint32_t i = 0; i < kNvmBankSize; ++i) {
    const auto b = static_cast<uint8_t>(i ^ (i >> 8) ^ 0x5A);
    m[kNvmBankA + i] = b;
    m[kNvmBankB + i] = b;
  }
  const uint32_t active = config.bank_b_active ? kNvmBankB : kNvmBankA;
  const uint16_t base = Checksum(m, 0, 126, -1);
  const uint16_t bank = Checksum(m, active, kNvmBankSize, -1);
  uint16_t word = static_cast<uint16_t>(base + bank - 0xBABA);
  if (config.broken_checksum) word = static_cast<uint16_t>(word + 1);
  PutLe16(m, 126, word);
  return m;
}

}  // namespace sim::gallo
