// Offload frames without an adapter: the offload variants of the formats,
// IPsec frames, software TCP segmentation and the RSS frame's defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packet_decoder.h"
#include "packet_fixture.h"

namespace packet_test {
namespace {

using ::testing::IsEmpty;

class OffloadTest : public PacketTest {
 protected:
  // A TCP/IPv4/Ethernet frame of Payload bytes with segment size Mss.
  uint16_t BuildTcpFrame(uint32_t Payload, uint32_t Mss) {
    _ZaroClearPacketHeaders(node());
    ZARO_PACKET_HEADER* tcp = _ZaroAddPacketHeader(node(), ZARO_HEADER_TCP);
    tcp->MaximumSegmentSize = Mss;
    tcp->Header.Tcp.SequenceNumber = 5000;
    tcp->Header.Tcp.OffsetFlags = 0x5018;  // ACK and PSH
    ZARO_PACKET_HEADER* ip = _ZaroAddPacketHeader(node(), ZARO_HEADER_IPV4);
    ip->Header.Ipv4.Identification = 70;
    _ZaroAddPacketHeader(node(), ZARO_HEADER_ETHERNET);
    params_.PacketFormat = ZaroMakePacketFormat(ZARO_FORMAT_CALLER_STACK, 0);
    params_.PacketSize = 54 + Payload;
    return _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
  }
};

TEST_F(OffloadTest, SegmentationCutsThePayload) {
  struct Case {
    uint32_t Payload;
    uint32_t Mss;
    std::vector<uint32_t> Chunks;
  };
  for (const Case& c :
       {Case{1500, 600, {600, 600, 300}}, Case{1200, 600, {600, 600}}, Case{100, 600, {100}}}) {
    uint16_t size = BuildTcpFrame(c.Payload, c.Mss);
    ASSERT_EQ(size, 54 + c.Payload);
    std::vector<uint8_t> output(c.Chunks.size() * (54 + c.Mss));
    std::vector<uint32_t> sizes(c.Chunks.size());
    uint32_t count = 0;
    ASSERT_EQ(_ZaroSegmentTcpPacket(node(), frame(), size, output.data(), sizes.data(), &count),
              0u);
    ASSERT_EQ(count, c.Chunks.size());
    for (uint32_t k = 0; k < count; k++) {
      const uint8_t* segment = output.data() + k * (54 + c.Mss);
      EXPECT_EQ(sizes[k], 54 + c.Chunks[k]);
      EXPECT_EQ(Be32(segment + 38), 5000 + k * c.Mss) << k;
      EXPECT_EQ(Be16(segment + 18), 70 + k) << k;
      EXPECT_EQ(Be16(segment + 16), 40 + c.Chunks[k]) << k;
      bool last = k + 1 == count;
      EXPECT_EQ(segment[47] & ZARO_TCP_PSH, last ? ZARO_TCP_PSH : 0) << k;
      EXPECT_EQ(segment[47] & ZARO_TCP_ACK, ZARO_TCP_ACK);
      // The payload bytes continue the original frame's.
      EXPECT_EQ(segment[54], frame()[54 + k * c.Mss]) << k;
      EXPECT_THAT(DecodeFrame(segment, sizes[k]).Errors, IsEmpty()) << k;
    }
  }
}

TEST_F(OffloadTest, SegmentationRefusesWhatItCannotCut) {
  uint16_t size = BuildTcpFrame(500, 0);
  uint8_t output[2048];
  uint32_t sizes[4];
  uint32_t count = 0;
  EXPECT_EQ(_ZaroSegmentTcpPacket(node(), frame(), size, output, sizes, &count), 1u);
  _ZaroClearPacketHeaders(node());
  _ZaroAddPacketHeader(node(), ZARO_HEADER_UDP);
  _ZaroAddPacketHeader(node(), ZARO_HEADER_IPV4);
  EXPECT_EQ(_ZaroSegmentTcpPacket(node(), frame(), size, output, sizes, &count), 1u);
}

TEST_F(OffloadTest, OffloadFormatsWithoutOffloadsMatchTheDefaults) {
  for (uint32_t format : {6u, 7u, 8u, 9u, 13u, 14u, 16u, 17u}) {
    params_.PacketFormat = ZaroMakePacketFormat(format, 0);
    params_.PacketSize = 300;
    uint16_t size = _ZaroBuildOffloadTestPacket(node(), &params_, nullptr, 0, nullptr, frame());
    ASSERT_EQ(size, 300) << format;
    // Self-addressed (the 802.3 forms keep broadcast).
    bool snap = format == 7 || format == 9;
    EXPECT_EQ(memcmp(frame(), snap ? (const uint8_t*)"\xFF\xFF\xFF\xFF\xFF\xFF" : kNodeMac, 6), 0)
        << format;
    EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty()) << format;
  }
  params_.PacketFormat = ZaroMakePacketFormat(2, 0);
  EXPECT_EQ(_ZaroBuildOffloadTestPacket(node(), &params_, nullptr, 0, nullptr, frame()), 300);
  EXPECT_EQ(Be16(frame() + 12), 0x8887);
}

TEST_F(OffloadTest, IpsecFrameWithoutAssociationUsesAh) {
  params_.PacketFormat = ZaroMakePacketFormat(33, 0);
  params_.PacketSize = 200;
  uint16_t size = _ZaroBuildTestPacket(node(), &params_, nullptr, 0, nullptr, frame());
  // 21 bytes are kept back for a trailer that frames above the random
  // maximum might get.
  ASSERT_EQ(size, 179);
  EXPECT_EQ(frame()[14 + 9], 51);  // IPv4 protocol: AH
  const uint8_t* ah = frame() + 34;
  EXPECT_EQ(ah[0], 6);
  EXPECT_EQ(Be32(ah + 8), 1u);  // the association's sequence counter + 1
  const uint8_t* tcp = ah + 36;
  EXPECT_EQ(Be16(tcp), 1025);
  EXPECT_EQ(Be16(tcp + 2), 23);
  EXPECT_EQ(Be32(tcp + 8), 45u);
}

TEST_F(OffloadTest, RssFrameWithoutVectorsIsTcpOverIpv4) {
  params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  params_.PacketSize = 100;
  ZARO_RSS_TEST_VECTOR vectors[1] = {};
  vectors[0].PacketType = 2;
  uint16_t size = _ZaroBuildRssTestPacket(node(), &params_, vectors, 0, nullptr, frame());
  ASSERT_EQ(size, 100);
  EXPECT_EQ(params_.PacketFormat, ZARO_DEFAULT_PACKET_FORMAT);
  EXPECT_EQ(frame()[14 + 9], 6);  // without the RSS offload the vector is not read
  EXPECT_EQ(Be16(frame() + 14 + 6), 0x4000);
  EXPECT_EQ(memcmp(frame(), kNodeMac, 6), 0);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

}  // namespace
}  // namespace packet_test
