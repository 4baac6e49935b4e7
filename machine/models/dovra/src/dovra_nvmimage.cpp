// The configured image's firmware section and the CRC-8 bytes that protect
// its modules or sub-sections (layout in dovra_nvm.h).
#include <cstdint>
#include <vector>

#include "sim/models/dovra_nvm.h"

namespace sim::dovra {

uint8_t NvmCrc8(std::span<const uint16_t> words, bool first_high_byte_zero) {
  uint8_t crc = 0;
  auto feed = [&crc](uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) {
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
  };
  for (size_t i = 0; i < words.size(); i++) {
    feed(static_cast<uint8_t>(words[i]));
    feed(i == 0 && first_high_byte_zero ? 0 : static_cast<uint8_t>(words[i] >> 8));
  }
  return crc;
}

namespace {

// Section words of DovraA to DovraC's module pointers and their modules'
// lengths; section word 10 is empty.
struct ModuleRow {
  uint16_t section_word;
  uint16_t at;  // from the section start
  uint16_t length;
};
constexpr ModuleRow kModules[] = {
    {0, 0x10, 4}, {5, 0x18, 3}, {6, 0x20, 5}, {7, 0x28, 2}, {8, 0x30, 1},
};
constexpr uint16_t kSectionLength = 0x0C;

void PlaceModules(std::vector<uint16_t>& w, uint32_t s) {
  for (uint32_t i = 0; i <= 10; i++) w[s + i] = 0;
  w[s + 10] = 0xFFFF;
  for (const ModuleRow& m : kModules) {
    const uint32_t p = s + m.at;
    w[s + m.section_word] = static_cast<uint16_t>(p);
    w[p] = m.length;
    for (uint32_t i = 1; i < m.length; i++) w[p + i] = static_cast<uint16_t>(0x1111 * m.section_word + i);
    const uint8_t crc = NvmCrc8(std::span<const uint16_t>(&w[p], m.length), true);
    w[p] = static_cast<uint16_t>(crc << 8 | m.length);
  }
}

// A length word L, L - 1 data words, and the CRC-8 word after them.
void PlaceCrcSection(std::vector<uint16_t>& w, uint32_t start, uint16_t length) {
  w[start] = length;
  const uint8_t crc = NvmCrc8(std::span<const uint16_t>(&w[start], length), false);
  w[start + length] = static_cast<uint16_t>(crc << 8);
}

void PlaceSubSections(std::vector<uint16_t>& w, uint32_t s, uint32_t entries) {
  for (uint32_t i = 1; i < kSectionLength; i++) w[s + i] = static_cast<uint16_t>(0x0A00 + i);
  for (uint32_t i = 1; i < entries; i++) {
    if (i == 2) {
      w[s + i] = 0xFFFF;
      continue;
    }
    const uint32_t start = s + 0x10 + 0x10 * i;
    w[s + i] = static_cast<uint16_t>(start - s - i);
    const uint16_t length = static_cast<uint16_t>(4 + i % 3);
    for (uint32_t j = 1; j < length; j++) w[start + j] = static_cast<uint16_t>(0x0B00 + 0x10 * i + j);
    PlaceCrcSection(w, start, length);
  }
  PlaceCrcSection(w, s, kSectionLength);
}

}  // namespace

void PlaceFwSection(std::vector<uint16_t>& w, FwSection kind, uint32_t at) {
  if (kind == FwSection::kNone) return;
  w[0x0F] = static_cast<uint16_t>(at);
  if (kind == FwSection::kModules) {
    PlaceModules(w, at);
  } else {
    PlaceSubSections(w, at, kind == FwSection::kSubSections8 ? 8 : 9);
  }
}

}  // namespace sim::dovra
