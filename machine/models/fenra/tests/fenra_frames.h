// Test frames for the Fenra LAN model tests, built and checked here
// without the model's code: IPv4 with TCP, UDP or SCTP, the Internet
// checksum, CRC-32c and the Toeplitz hash written out from their
// definitions.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fenra_frames {

inline uint16_t Get16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f.at(at) << 8 | f.at(at + 1));
}
inline void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f.at(at) = static_cast<uint8_t>(v >> 8);
  f.at(at + 1) = static_cast<uint8_t>(v);
}
inline uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{Get16(f, at)} << 16 | Get16(f, at + 2);
}

// The ones' complement sum of 16-bit big-endian words (an odd last byte
// padded with 0), folded.
inline uint16_t OnesComplementSum(const uint8_t* p, size_t n, uint32_t start = 0) {
  uint64_t sum = start;
  for (size_t i = 0; i < n; i += 2) {
    sum += static_cast<uint32_t>(p[i]) << 8 | (i + 1 < n ? p[i + 1] : 0);
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// CRC-32c bit by bit (reflected polynomial 0x82F63B78).
inline uint32_t Crc32c(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0);
  }
  return ~crc;
}

// The Toeplitz hash of input under a 40-byte key.
inline uint32_t Toeplitz(const std::array<uint8_t, 40>& key, const std::vector<uint8_t>& input) {
  uint32_t hash = 0;
  for (size_t bit = 0; bit < input.size() * 8; bit++) {
    if (!(input[bit / 8] & (0x80 >> (bit % 8)))) continue;
    uint32_t window = 0;
    for (int k = 0; k < 32; k++) {
      const size_t kb = bit + k;
      const bool set = kb / 8 < key.size() && (key[kb / 8] & (0x80 >> (kb % 8)));
      window = window << 1 | (set ? 1 : 0);
    }
    hash ^= window;
  }
  return hash;
}

enum class L4 { kTcp = 6, kUdp = 17, kSctp = 132 };

struct Ip {
  std::array<uint8_t, 6> dst{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  std::array<uint8_t, 4> src_ip{10, 0, 0, 1}, dst_ip{10, 0, 0, 2};
  uint16_t src_port = 1234, dst_port = 5678;
  uint16_t id = 0x100;
  uint32_t seq = 1000;
};

inline constexpr size_t kEth = 14, kIp = 20;

inline size_t L4Header(L4 l4) {
  return l4 == L4::kTcp ? 20 : l4 == L4::kUdp ? 8 : 12;
}
inline size_t L4Checksum(L4 l4) {
  return l4 == L4::kTcp ? 16 : l4 == L4::kUdp ? 6 : 8;
}

// An Ethernet + IPv4 + L4 frame with `payload` bytes, its IPv4 header
// checksum 0 and its L4 checksum field seeded with the pseudo-header sum
// (segment length included unless tso: then left out), as software hands
// it to the checksum offloads; SCTP's field 0.
inline std::vector<uint8_t> IpFrame(L4 l4, size_t payload, const Ip& ip = {}, bool tso = false) {
  const size_t l4h = L4Header(l4);
  std::vector<uint8_t> f(kEth + kIp + l4h + payload, 0);
  std::memcpy(f.data(), ip.dst.data(), 6);
  const uint8_t src[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(f.data() + 6, src, 6);
  Put16(f, 12, 0x0800);
  f[kEth] = 0x45;
  Put16(f, kEth + 2, static_cast<uint16_t>(kIp + l4h + payload));
  Put16(f, kEth + 4, ip.id);
  f[kEth + 8] = 64;
  f[kEth + 9] = static_cast<uint8_t>(l4);
  std::memcpy(&f[kEth + 12], ip.src_ip.data(), 4);
  std::memcpy(&f[kEth + 16], ip.dst_ip.data(), 4);
  const size_t l = kEth + kIp;
  Put16(f, l, ip.src_port);
  Put16(f, l + 2, ip.dst_port);
  if (l4 == L4::kTcp) {
    Put16(f, l + 4, static_cast<uint16_t>(ip.seq >> 16));
    Put16(f, l + 6, static_cast<uint16_t>(ip.seq));
    f[l + 12] = 0x50;
    f[l + 13] = 0x18;  // PSH, ACK
  } else if (l4 == L4::kUdp) {
    Put16(f, l + 4, static_cast<uint16_t>(l4h + payload));
  }
  for (size_t i = 0; i < payload; i++) f[l + l4h + i] = static_cast<uint8_t>(i * 7 + 3);
  if (l4 != L4::kSctp) {
    const uint32_t length = tso ? 0 : static_cast<uint32_t>(l4h + payload);
    uint32_t pseudo = OnesComplementSum(&f[kEth + 12], 8) + static_cast<uint32_t>(l4) + length;
    Put16(f, l + L4Checksum(l4), OnesComplementSum(nullptr, 0, pseudo));
  }
  return f;
}

// Whether a frame's IPv4 header checksum holds.
inline bool IpChecksumGood(const std::vector<uint8_t>& f, size_t ip = kEth) {
  return OnesComplementSum(&f[ip], (f[ip] & 0xF) * 4u) == 0xFFFF;
}
// Whether its TCP or UDP checksum holds (pseudo-header from its IPv4
// header), or its SCTP CRC-32c (stored as the little-endian word).
inline bool L4ChecksumGood(const std::vector<uint8_t>& f, size_t ip = kEth) {
  const size_t ihl = (f[ip] & 0xF) * 4u;
  const size_t total = Get16(f, ip + 2);
  const size_t l = ip + ihl, n = total - ihl;
  const uint8_t proto = f[ip + 9];
  if (proto == 132) {
    std::vector<uint8_t> copy(f.begin() + static_cast<long>(l), f.begin() + static_cast<long>(l + n));
    const uint32_t stored = copy[8] | copy[9] << 8 | copy[10] << 16 | uint32_t{copy[11]} << 24;
    std::memset(&copy[8], 0, 4);
    return Crc32c(copy.data(), copy.size()) == stored;
  }
  const uint32_t pseudo =
      OnesComplementSum(&f[ip + 12], 8) + proto + static_cast<uint32_t>(n);
  return OnesComplementSum(&f[l], n, pseudo) == 0xFFFF;
}

}  // namespace fenra_frames
