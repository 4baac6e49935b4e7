/*
 * Does a network card's transmit offload work on frames in memory: CRCs, ones' complement sums,
 * decoding of an advanced context and cutting a large frame into segments. PrepareSegment ties
 * these together: it copies the headers and one slice of payload, patches the per-segment fields,
 * and inserts the checksums after the fields they cover.
 */
#include "sim/models/frame_offload.h"

#include <cstring>

#include "sim/models/ring_dma.h"

namespace sim::offload {
namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}
uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}

// Eight tables of a reflected polynomial: entry [k][b] is the register
// after byte b followed by k zero bytes, so eight bytes take one step.
struct CrcTables {
  uint32_t t[8][256];
};
constexpr CrcTables MakeCrcTables(uint32_t poly) {
  CrcTables tables{};
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (poly & (0u - (crc & 1)));
    tables.t[0][b] = crc;
  }
  for (int k = 1; k < 8; k++) {
    for (uint32_t b = 0; b < 256; b++) {
      const uint32_t prev = tables.t[k - 1][b];
      tables.t[k][b] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
    }
  }
  return tables;
}
constexpr CrcTables kCrc32Tables = MakeCrcTables(kCrc32Poly);
constexpr CrcTables kCrc32cTables = MakeCrcTables(kCrc32cPoly);

}  // namespace

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t poly) {
  const CrcTables& c = poly == kCrc32cPoly ? kCrc32cTables : kCrc32Tables;
  uint32_t crc = 0xFFFFFFFF;
  for (; n >= 8; p += 8, n -= 8) {
    // The register mixes with the first four bytes only. Byte 0 has seven bytes after it and so
    // uses table 7; byte 7 uses table 0.
    const uint32_t low = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = c.t[7][low & 0xFF] ^ c.t[6][(low >> 8) & 0xFF] ^ c.t[5][(low >> 16) & 0xFF] ^
          c.t[4][low >> 24] ^ c.t[3][p[4]] ^ c.t[2][p[5]] ^ c.t[1][p[6]] ^ c.t[0][p[7]];
  }
  for (; n > 0; p++, n--) crc = (crc >> 8) ^ c.t[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

uint32_t OnesSum(const uint8_t* p, size_t n, uint32_t sum) {
  size_t i = 0;
  for (; i + 1 < n; i += 2) sum += Be16(p + i);
  // An odd last byte counts as the high half of a zero-padded word: 12 34 56 adds 0x1234 + 0x5600
  // = 0x6834.
  if (i < n) sum += static_cast<uint32_t>(p[i]) << 8;
  return sum;
}

// Loops because a fold can carry again: 0x1FFFF becomes 0x10000, then 1.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// ip_end is inclusive. With a 14-byte MAC header, a 20-byte IP header and l4 of 1, ip_start is 14,
// ip_csum 24, ip_end 33, l4_start 34 and l4_csum 50.
Offload ParseAdvancedContext(const uint8_t* c) {
  const uint32_t d0 = Load32(c), d2 = Load32(c + 8), d3 = Load32(c + 12);
  Offload o;
  o.mss = d3 >> 16;
  const uint32_t ip_len = d0 & 0x1FF, mac_len = (d0 >> 9) & 0x7F;
  o.ipv4 = d2 & 0x400;
  o.l4 = (d2 >> 11) & 3;
  o.ip_start = mac_len;
  o.ip_csum = mac_len + 10;
  o.ip_end = mac_len + ip_len - 1;
  o.l4_start = mac_len + ip_len;
  o.l4_csum = o.l4_start + (o.l4 == 1 ? 16 : o.l4 == 2 ? 8 : 6);
  o.header = mac_len + ip_len + ((d3 >> 8) & 0xFF);
  return o;
}

void InsertIpChecksum(std::vector<uint8_t>& f, const Offload& o) {
  if (o.ip_end <= o.ip_start || o.ip_end >= f.size() || o.ip_csum + 2 > f.size()) return;
  // The field lies inside the summed range, so it must be zero before the sum is taken.
  PutBe16(&f[o.ip_csum], 0);
  PutBe16(&f[o.ip_csum],
          static_cast<uint16_t>(~Fold(OnesSum(&f[o.ip_start], o.ip_end - o.ip_start + 1))));
}

// An l4_end of 0 means the end of the frame; otherwise it is inclusive. Outside the CRC32c case
// the checksum field is not cleared, so a pseudo-header sum already stored there counts, and extra
// adds what that sum lacks.
void InsertL4Checksum(std::vector<uint8_t>& f, const Offload& o, uint32_t extra) {
  if (o.l4_start >= f.size()) return;
  const size_t end = o.l4_end != 0 ? std::min<size_t>(o.l4_end + 1, f.size()) : f.size();
  if (o.l4 == 2) {
    if (o.l4_csum + 4 > end) return;
    Store32(&f[o.l4_csum], 0);
    Store32(&f[o.l4_csum], Crc32(&f[o.l4_start], end - o.l4_start, kCrc32cPoly));
    return;
  }
  if (o.l4_csum + 2 > end) return;
  uint16_t sum = static_cast<uint16_t>(~Fold(OnesSum(&f[o.l4_start], end - o.l4_start, extra)));
  // In UDP a zero checksum means none was computed, so a computed zero is sent as 0xFFFF.
  if (sum == 0 && o.l4 == 0) sum = 0xFFFF;
  PutBe16(&f[o.l4_csum], sum);
}

// The frame must be at least o.header long and off must not pass the payload, or the unsigned
// subtractions wrap. A 3000-byte payload with an mss of 1460 is cut at 0, 1460 and 2920, the last
// piece being 80 bytes.
void PrepareSegment(const std::vector<uint8_t>& f, const Offload& o, uint32_t off, uint32_t index,
                    std::vector<uint8_t>& s) {
  const uint32_t payload = static_cast<uint32_t>(f.size()) - o.header;
  const uint32_t n = std::min(o.mss, payload - off);
  ring::Assign(s, {f.data(), o.header});
  ring::Append(s, f.data() + o.header + off, n);
  if (o.ipv4) {
    PutBe16(&s[o.ip_start + 2], o.header - o.ip_start + n);
    PutBe16(&s[o.ip_start + 4], static_cast<uint16_t>(Be16(&f[o.ip_start + 4]) + index));
    InsertIpChecksum(s, o);
  } else {
    // The IPv6 payload length leaves out the 40-byte fixed header.
    PutBe16(&s[o.ip_start + 4], o.header - o.ip_start - 40 + n);
  }
  PutBe32(&s[o.l4_start + 4], Be32(&f[o.l4_start + 4]) + off);
  if (off + n < payload) s[o.l4_start + 13] = f[o.l4_start + 13] & ~0x09;  // FIN and PSH on the last only
  // The copied checksum field cannot include a length that differs between segments, so this one's
  // L4 length goes in as extra.
  InsertL4Checksum(s, o, static_cast<uint32_t>(s.size()) - o.l4_start);
}

}  // namespace sim::offload
