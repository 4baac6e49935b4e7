// An independent decoder of test frames for the packet builder's tests: it
// reads a network-order frame from the wire bytes and checks every length
// and checksum it carries without any code of the builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packet_test {

struct DecodedLayer {
  std::string
      Name;  // "eth", "vlan", "snap", "8023", "ipv4", "ipv6", "ipv6ext", "ah", "esp", "tcp", "udp",
             // "nvgre", "vxlan", "ptp"
  size_t Offset = 0;
  size_t Length = 0;
};

struct DecodedFrame {
  std::vector<DecodedLayer> Layers;
  std::vector<std::string> Errors;  // every length or checksum that does not hold
  size_t PayloadOffset = 0;
};

// Decodes Frame[0..Size) from its outermost header inward, through AH and
// ESP headers and NVGRE and VXLAN tunnels, and verifies IPv4 header
// checksums, IPv4 total and IPv6 payload lengths, UDP lengths and the TCP
// and UDP checksums.
DecodedFrame DecodeFrame(const uint8_t* Frame, size_t Size);

// The Internet checksum (RFC 1071) of bytes read as big-endian words.
uint16_t InternetChecksum(const uint8_t* Bytes, size_t Size, uint32_t Initial = 0);

// A bitwise reflected CRC (not table-driven).
uint32_t BitwiseCrc(const uint8_t* Bytes, size_t Size, uint32_t Polynomial);

}  // namespace packet_test
