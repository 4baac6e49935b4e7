// Builds small FPX packages for the tests and the fuzz target's seeds: a
// package header, optional other segments, and one profile segment with its
// device table, dword list and sections (register blocks, command
// sections, roll-back blocks), all offsets computed from what was added.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fenrafpx {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; i++) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* b) {
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t Get32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

struct Section {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// A register block with `size` data bytes, each filled with `fill`.
inline Section Registers(uint32_t type, uint32_t size, uint8_t fill) {
  return {type, std::vector<uint8_t>(size, fill)};
}

// A command section: opcode, flags to add, 16 parameter bytes, data.
inline Section Command(uint16_t opcode, uint16_t flags, const std::vector<uint8_t>& params,
                       const std::vector<uint8_t>& data = {}, uint32_t type = 0x0801) {
  std::vector<uint8_t> d(22 + data.size(), 0);
  Put16(d, 0, opcode);
  Put16(d, 2, flags);
  if (!params.empty())
    std::memcpy(d.data() + 4, params.data(), params.size() < 16 ? params.size() : 16);
  Put16(d, 20, static_cast<uint16_t>(data.size()));
  if (!data.empty()) std::memcpy(d.data() + 22, data.data(), data.size());
  return {type, d};
}

struct Profile {
  std::vector<uint32_t> devices;  // vendor << 16 | device
  std::vector<uint32_t> dwords;   // the list after the device table
  std::vector<Section> sections;
  uint32_t version = 0x01020304;
  std::string name = "test profile";
  uint32_t other_segments = 0;  // segments of another type before it

  // Offsets inside the profile segment of each section header (after
  // Build).
  std::vector<uint32_t> section_at;
  uint32_t segment_at = 0;

  std::vector<uint8_t> Segment() {
    std::vector<uint8_t> s(84 + 8 * devices.size() + 4 + 4 * dwords.size() + 4 +
                           4 * sections.size());
    Put32(s, 0, 0x11);
    Put32(s, 4, 1);
    std::memcpy(s.data() + 12, "segment", 7);
    Put32(s, 44, version);
    std::memcpy(s.data() + 48, name.data(), name.size() < 32 ? name.size() : 32);
    Put32(s, 80, static_cast<uint32_t>(devices.size()));
    size_t at = 84;
    for (uint32_t d : devices) {
      Put32(s, at, d);
      Put32(s, at + 4, 0);
      at += 8;
    }
    Put32(s, at, static_cast<uint32_t>(dwords.size()));
    at += 4;
    for (uint32_t d : dwords) {
      Put32(s, at, d);
      at += 4;
    }
    Put32(s, at, static_cast<uint32_t>(sections.size()));
    at += 4;
    const size_t table = at;
    section_at.clear();
    for (size_t i = 0; i < sections.size(); i++) {
      const uint32_t offset = static_cast<uint32_t>(s.size());
      section_at.push_back(offset);
      Put32(s, table + 4 * i, offset);
      std::vector<uint8_t> header(16, 0);
      Put16(header, 0, 1);
      Put16(header, 2, static_cast<uint16_t>(16 + sections[i].data.size()));
      Put32(header, 4, sections[i].type);
      Put32(header, 8, 16);
      Put32(header, 12, static_cast<uint32_t>(sections[i].data.size()));
      s.insert(s.end(), header.begin(), header.end());
      s.insert(s.end(), sections[i].data.begin(), sections[i].data.end());
    }
    Put32(s, 8, static_cast<uint32_t>(s.size()));
    return s;
  }

  // The whole package: header, the other segments (8 bytes each), the
  // profile segment last.
  std::vector<uint8_t> Package() {
    const uint32_t count = other_segments + 1;
    std::vector<uint8_t> p(8 + 4 * count, 0);
    Put32(p, 0, 1);
    Put32(p, 4, count);
    for (uint32_t i = 0; i < other_segments; i++) {
      Put32(p, 8 + 4 * i, static_cast<uint32_t>(p.size()));
      std::vector<uint8_t> other(8, 0);
      Put32(other, 0, 0x10 + 0x100 * (i + 1));
      p.insert(p.end(), other.begin(), other.end());
    }
    segment_at = static_cast<uint32_t>(p.size());
    Put32(p, 8 + 4 * other_segments, segment_at);
    const std::vector<uint8_t> s = Segment();
    p.insert(p.end(), s.begin(), s.end());
    return p;
  }
};

}  // namespace fenrafpx
