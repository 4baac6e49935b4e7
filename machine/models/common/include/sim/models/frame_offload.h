// Transmit offloads the families' DMA engines apply to a gathered frame:
// the Internet checksum, CRC-32 and CRC-32c, the IP, TCP/UDP and SCTP
// checksum insertion at the places an advanced context descriptor names,
// and TCP segmentation. Byte order is the wire's (big-endian) for the
// header fields; the SCTP CRC is stored as the little-endian word the
// receiver checks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::offload {

inline constexpr uint32_t kCrc32Poly = 0xEDB88320, kCrc32cPoly = 0x82F63B78;

// CRC-32 (reflected, initial all ones, final complement) of poly.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t poly);

// The Internet checksum's ones' complement sum, unfolded, and its fold.
uint32_t OnesSum(const uint8_t* p, size_t n, uint32_t sum = 0);
uint16_t Fold(uint32_t sum);

// Where the offloads of a frame act.
struct Offload {
  uint32_t ip_start = 0, ip_csum = 0, ip_end = 0;  // ip_end inclusive
  uint32_t l4_start = 0, l4_csum = 0, l4_end = 0;  // l4_end inclusive, 0: to the end
  bool ipv4 = false;
  int l4 = 0;  // 0 UDP, 1 TCP, 2 SCTP
  uint32_t header = 0, mss = 0;
};

// The advanced context descriptor (16 bytes, little-endian): word 0 IP
// header length bits 8:0, MAC header length 15:9; word 2 bit 10 IPv4,
// bits 12:11 the layer-4 type; word 3 layer-4 header length 15:8, MSS
// 31:16.
Offload ParseAdvancedContext(const uint8_t* context);

void InsertIpChecksum(std::vector<uint8_t>& f, const Offload& o);
// The checksum field holds the pseudo-header sum the software seeded;
// extra is added to it (the segment length of a segmentation). SCTP gets
// its CRC-32c instead.
void InsertL4Checksum(std::vector<uint8_t>& f, const Offload& o, uint32_t extra);

// Whether o describes a TCP frame f can be cut into segments of.
inline bool CanSegment(const Offload& o, size_t frame_size) {
  return o.l4 == 1 && o.mss != 0 && o.header > o.l4_start && frame_size > o.header;
}

// TCP segmentation: the header is repeated before every MSS of payload
// with its lengths, sequence number, identification and checksums fixed;
// emit(segment, index) sees each segment in turn (segment is scratch
// storage the caller keeps). Only for CanSegment(o, f.size()).
void PrepareSegment(const std::vector<uint8_t>& f, const Offload& o, uint32_t offset,
                    uint32_t index, std::vector<uint8_t>& segment);
template <typename Emit>
void SegmentTcp(const std::vector<uint8_t>& f, const Offload& o, std::vector<uint8_t>& segment,
                Emit&& emit) {
  const uint32_t payload = static_cast<uint32_t>(f.size()) - o.header;
  uint32_t index = 0;
  for (uint32_t off = 0; off < payload; off += o.mss, index++) {
    PrepareSegment(f, o, off, index, segment);
    emit(std::span<const uint8_t>(segment), static_cast<int>(index));
  }
}

}  // namespace sim::offload
