// The header stack: adds, lengths, length fields, copy checks, checksums,
// byte order, frame check sequence and IPv6 extension headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packet_decoder.h"
#include "packet_fixture.h"

namespace packet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StackTest : public PacketTest {
 protected:
  // Builds the node's own stack (format 55) with a payload of Payload bytes.
  uint16_t BuildStack(uint32_t Payload) {
    params_.PacketFormat = ZaroMakePacketFormat(ZARO_FORMAT_CALLER_STACK, 0);
    u32 headers = 0;
    _ZaroSetPacketHeaderLengths(node(), &headers);
    params_.PacketSize = headers + Payload;
    return _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
  }
  ZARO_PACKET_HEADER* Add(ZARO_PACKET_HEADER_TYPE Type) {
    return _ZaroAddPacketHeader(node(), Type);
  }
};

TEST_F(StackTest, TcpOverIpv4OverEthernet) {
  Add(ZARO_HEADER_TCP);
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET);
  ASSERT_EQ(BuildStack(6), 60);
  EXPECT_EQ(Be16(frame() + 12), 0x0800);
  EXPECT_EQ(Be16(frame() + 16), 46);  // IPv4 total length
  EXPECT_EQ(frame()[14], 0x45);
  EXPECT_EQ(frame()[23], 6);
  EXPECT_EQ(frame()[46] >> 4, 5);  // TCP data offset
  EXPECT_EQ(Be16(frame() + 34), 1021);
  EXPECT_EQ(Be16(frame() + 36), 1022);
  EXPECT_THAT(DecodeFrame(frame(), 60).Errors, IsEmpty());
  EXPECT_EQ(_ZaroGetLastBuildStatus(), 0u);
}

TEST_F(StackTest, NinthAddChangesNothing) {
  for (int i = 0; i < 8; i++) ASSERT_NE(Add(ZARO_HEADER_UDP), nullptr);
  std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(area()),
                              reinterpret_cast<uint8_t*>(area()) + sizeof(*area()));
  EXPECT_EQ(Add(ZARO_HEADER_IPV4), nullptr);
  EXPECT_EQ(memcmp(before.data(), area(), sizeof(*area())), 0);
  EXPECT_EQ(_ZaroGetPacketHeaderCount(area()), 8);
  EXPECT_EQ(_ZaroAddPacketHeader(nullptr, ZARO_HEADER_UDP), nullptr);
}

TEST_F(StackTest, TypeWithoutInitialiserLeavesTheSlotFree) {
  ZARO_PACKET_HEADER* first = Add(ZARO_HEADER_8023_PLAIN);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Type, 0u);
  EXPECT_EQ(Add(ZARO_HEADER_UDP), first);
  EXPECT_EQ(BuildStack(0), 0);  // UDP alone is below nothing
}

TEST_F(StackTest, EmptyStackBuildsNothing) {
  EXPECT_EQ(BuildStack(10), 0);
  uint32_t sequence = area()->PacketSequence;
  EXPECT_EQ(_ZaroBuildPacket(node(), &params_, nullptr, 0, frame()), 0);
  EXPECT_EQ(area()->PacketSequence, sequence);
}

TEST_F(StackTest, EthernetTypeChecks) {
  Add(ZARO_HEADER_ETHERNET);
  ASSERT_EQ(BuildStack(50), 64);
  EXPECT_EQ(Be16(frame() + 12), 0x8888);
  EXPECT_THAT(DecodeFrame(frame(), 64).Errors, IsEmpty());

  // Above an IPv4 header the EtherType must name it.
  _ZaroClearPacketHeaders(node());
  Add(ZARO_HEADER_TCP);
  Add(ZARO_HEADER_IPV4);
  ZARO_PACKET_HEADER* eth = Add(ZARO_HEADER_ETHERNET);
  eth->Header.Ethernet.EtherType = 0x1234;
  uint32_t copied = 0;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 2, frame(), 0, &copied), ZARO_PACKET_FAILED_VALIDATION);
  eth->Header.Ethernet.EtherType = 0x0800;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 2, frame(), 0, &copied), 0u);
  EXPECT_EQ(copied, 14u);
}

TEST_F(StackTest, CopyChecksRefuseBadHeaders) {
  struct Case {
    const char* What;
    void (*Spoil)(ZARO_PACKET_HEADER* Slots);
    uint32_t Status;
  };
  const Case cases[] = {
      {"IPv4 protocol not the header inside",
       [](ZARO_PACKET_HEADER* s) { s[1].Header.Ipv4.TtlProtocol = 0xFF11; },
       ZARO_PACKET_FAILED_VALIDATION},
      {"IPv4 type of service",
       [](ZARO_PACKET_HEADER* s) { s[1].Header.Ipv4.VersionLengthTos = 0x4501; },
       ZARO_PACKET_FAILED_VALIDATION},
      {"IPv4 checksum preset", [](ZARO_PACKET_HEADER* s) { s[1].Header.Ipv4.Checksum = 1; },
       ZARO_PACKET_FAILED_VALIDATION},
      {"TCP SYN and FIN", [](ZARO_PACKET_HEADER* s) { s[0].Header.Tcp.OffsetFlags = 0x5003; },
       ZARO_PACKET_FAILED_VALIDATION},
      {"TCP reserved bits", [](ZARO_PACKET_HEADER* s) { s[0].Header.Tcp.OffsetFlags = 0x5100; },
       ZARO_PACKET_FAILED_VALIDATION},
      {"VLAN id 0", [](ZARO_PACKET_HEADER* s) { s[2].Header.Vlan.TagControl = 0x2000; },
       ZARO_PACKET_FAILED_VALIDATION},
      {"VLAN id 4095", [](ZARO_PACKET_HEADER* s) { s[2].Header.Vlan.TagControl = 0x0FFF; },
       ZARO_PACKET_FAILED_VALIDATION},
  };
  for (const Case& c : cases) {
    _ZaroClearPacketHeaders(node());
    Add(ZARO_HEADER_TCP);
    Add(ZARO_HEADER_IPV4);
    Add(ZARO_HEADER_VLAN);
    c.Spoil(area()->Slots);
    EXPECT_EQ(BuildStack(10), 0) << c.What;
    EXPECT_EQ(_ZaroGetLastBuildStatus(), c.Status) << c.What;
  }
}

TEST_F(StackTest, Ipv4OptionsArePaddedAndChecksummed) {
  Add(ZARO_HEADER_UDP);
  ZARO_PACKET_HEADER* ip = Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET);
  const uint8_t options[] = {0x01, 0x01, 0x01, 0x00};
  memcpy(ip->OptionBytes, options, sizeof(options));
  EXPECT_EQ(_ZaroGetPaddedOptionLength(ip->OptionBytes), 4u);
  uint16_t size = BuildStack(20);
  ASSERT_EQ(size, 14 + 24 + 8 + 20);
  EXPECT_EQ(frame()[14], 0x46);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 34, frame() + 38), ElementsAre(1, 1, 1, 0));
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

// A header length that does not match the options copies nothing (a build
// then finds fewer header bytes than it expects and fails validation).
TEST_F(StackTest, Ipv4HeaderLengthNotMatchingItsOptionsCopiesNothing) {
  Add(ZARO_HEADER_UDP);
  ZARO_PACKET_HEADER* ip = Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET);
  ip->OptionBytes[0] = 0x07;                  // padded to 4 bytes
  ip->Header.Ipv4.VersionLengthTos = 0x4700;  // 28 bytes
  ip->Header.Ipv4.TotalLength = 40;
  u32 total = 0;
  ASSERT_EQ(_ZaroSetPacketHeaderLengths(node(), &total), 0u);
  EXPECT_EQ(ip->Length, 24u);
  uint32_t copied = 99;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 1, frame(), 14, &copied), 0u);
  EXPECT_EQ(copied, 0u);
  ip->Header.Ipv4.VersionLengthTos = 0x4600;
  EXPECT_EQ(_ZaroCopyPacketHeader(node(), 1, frame(), 14, &copied), 0u);
  EXPECT_EQ(copied, 24u);
}

TEST_F(StackTest, TcpBehindEspKeepsItsPortsAndChecksum) {
  Add(ZARO_HEADER_TCP);
  Add(ZARO_HEADER_ESP);
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET);
  uint16_t size = BuildStack(40);
  ASSERT_EQ(size, 14 + 20 + 16 + 20 + 40);
  const uint8_t* ip = frame() + 14;
  const uint8_t* tcp = ip + 20 + 16;
  EXPECT_EQ(ip[9], 50);
  EXPECT_EQ(Be16(tcp), 1021);
  EXPECT_EQ(Be16(tcp + 2), 1022);
  uint32_t pseudo = Be16(ip + 12) + Be16(ip + 14) + Be16(ip + 16) + Be16(ip + 18) + 6 + 60;
  EXPECT_EQ(InternetChecksum(tcp, 60, pseudo), 0);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, TcpOptionsArePadded) {
  ZARO_PACKET_HEADER* tcp = Add(ZARO_HEADER_TCP);
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET);
  const uint8_t options[] = {0x02, 0x04, 0x05, 0xB4, 0x01, 0x00};  // MSS, NOP, end
  memcpy(tcp->OptionBytes, options, sizeof(options));
  uint16_t size = BuildStack(33);
  ASSERT_EQ(size, 14 + 20 + 28 + 33);
  EXPECT_EQ(frame()[46] >> 4, 7);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, VxlanOuterLengthsCoverTheInnerFrame) {
  params_.PacketFormat = ZaroMakePacketFormat(16, 0);
  params_.PacketSize = 200;
  uint16_t size = _ZaroBuildTestPacket(node(), &params_, nullptr, 0, nullptr, frame());
  ASSERT_EQ(size, 200);
  const uint8_t* outer_ip = frame() + 18;
  EXPECT_EQ(Be16(outer_ip + 2), 200 - 18);
  const uint8_t* outer_udp = outer_ip + 20;
  EXPECT_EQ(Be16(outer_udp + 2), 1023);
  EXPECT_EQ(Be16(outer_udp + 4), 200 - 18 - 20);
  EXPECT_EQ(outer_udp[8], 0x08);
  const uint8_t* inner_ip = outer_udp + 8 + 8 + 18;
  EXPECT_EQ(Be16(inner_ip + 2), 200 - 18 - 20 - 8 - 8 - 18);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, UdpAndTcpPortsFollowTheHeaderInside) {
  Add(ZARO_HEADER_VXLAN);
  EXPECT_EQ(Add(ZARO_HEADER_UDP)->Header.Udp.DestinationPort, 1023);
  _ZaroClearPacketHeaders(node());
  EXPECT_EQ(Add(ZARO_HEADER_UDP)->Header.Udp.DestinationPort, 1022);
  EXPECT_EQ(Add(ZARO_HEADER_IPV4)->Header.Ipv4.TtlProtocol & 0xFF, 17);
}

// AH is 36 bytes under IPv4 and 40 under IPv6; the transport checksum
// behind it lands in its own field either way.
TEST_F(StackTest, AhUnderIpv4AndIpv6) {
  struct Case {
    ZARO_PACKET_HEADER_TYPE Ip;
    ZARO_PACKET_HEADER_TYPE Transport;
    uint32_t IpLength;
    uint32_t AhLength;
    uint32_t TransportLength;
  };
  const Case cases[] = {
      {ZARO_HEADER_IPV4, ZARO_HEADER_TCP, 20, 36, 20},
      {ZARO_HEADER_IPV4, ZARO_HEADER_UDP, 20, 36, 8},
      {ZARO_HEADER_IPV6, ZARO_HEADER_TCP, 40, 40, 20},
      {ZARO_HEADER_IPV6, ZARO_HEADER_UDP, 40, 40, 8},
  };
  for (const Case& c : cases) {
    const bool v6 = c.Ip == ZARO_HEADER_IPV6;
    const char* name = v6 ? "IPv6" : "IPv4";
    _ZaroClearPacketHeaders(node());
    Add(c.Transport);
    Add(ZARO_HEADER_AH);
    Add(c.Ip);
    Add(ZARO_HEADER_ETHERNET);
    uint16_t size = BuildStack(10);
    ASSERT_EQ(size, 14 + c.IpLength + c.AhLength + c.TransportLength + 10) << name;
    EXPECT_EQ(slot(1)->Length, c.AhLength) << name;
    const uint8_t* ip = frame() + 14;
    const uint8_t* ah = ip + c.IpLength;
    const uint8_t* l4 = ah + c.AhLength;
    EXPECT_EQ(ip[v6 ? 6 : 9], 51) << name;
    EXPECT_EQ(ah[0], c.Transport == ZARO_HEADER_TCP ? 6 : 17) << name;
    EXPECT_EQ(ah[1], v6 ? 8 : 7) << name;
    EXPECT_EQ(Be32(ah + 4), 1u) << name;
    if (v6) {
      EXPECT_THAT(std::vector<uint8_t>(ah + 36, ah + 40), ElementsAre(0, 1, 2, 3));
    }
    if (c.Transport == ZARO_HEADER_TCP) {
      EXPECT_EQ(l4[12] >> 4, 5) << name << ": TCP data offset";
    } else {
      EXPECT_EQ(Be16(l4 + 2), 1022) << name << ": UDP destination port";
    }
    DecodedFrame decoded = DecodeFrame(frame(), size);
    EXPECT_THAT(decoded.Errors, IsEmpty()) << name;
    EXPECT_EQ(decoded.PayloadOffset, size - 10u) << name;
    // The received frame's walk finds the transport header behind AH too.
    uint32_t type = 0;
    uint64_t signature = 0;
    const uint16_t walked = v6 ? _ZaroGetIpv6PayloadOffset(frame(), &type, &signature)
                               : _ZaroGetIpv4PayloadOffset(frame(), &type, &signature);
    EXPECT_EQ(walked, l4 - frame()) << name;
  }
}

TEST_F(StackTest, PtpSequenceIdIsLittleEndianOnTheWire) {
  _ZaroAddPtpHeader(node(), 0, 0x1234);
  Add(ZARO_HEADER_ETHERNET);
  uint16_t size = BuildStack(10);
  ASSERT_EQ(size, 14 + 34 + 10);
  const uint8_t* ptp = frame() + 14;
  EXPECT_EQ(Be16(frame() + 12), 0x88F7);
  EXPECT_EQ(ptp[0], 0);
  EXPECT_EQ(ptp[1], 2);
  EXPECT_EQ(Be16(ptp + 2), 10 + 30);
  EXPECT_EQ(Be16(ptp + 28), 0x0140);
  EXPECT_EQ(ptp[30], 0x34);
  EXPECT_EQ(ptp[31], 0x12);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, LengthFramesCountUpTo64) {
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_SNAP);
  uint16_t size = BuildStack(4);
  ASSERT_EQ(size, 22 + 20 + 4);
  // 8 + 20 + 4 counted, raised by what a 64-byte frame would hold more.
  EXPECT_EQ(Be16(frame() + 12), 32 + (64 - 46));
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, AppendedFrameCheckSequenceMatchesTheWire) {
  Add(ZARO_HEADER_UDP);
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET)->AppendFcs = 1;
  uint16_t size = BuildStack(30);
  ASSERT_EQ(size, 72);
  uint32_t fcs = frame()[size] | frame()[size + 1] << 8 | frame()[size + 2] << 16 |
                 static_cast<uint32_t>(frame()[size + 3]) << 24;
  EXPECT_EQ(fcs, BitwiseCrc(frame(), size, 0xEDB88320));
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, SequenceNumbersAdvance) {
  ZARO_PACKET_HEADER* tcp = Add(ZARO_HEADER_TCP);
  tcp->AdvanceSequence = 1;
  tcp->Header.Tcp.SequenceNumber = 1000;
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_ETHERNET);
  uint32_t sequence = area()->PacketSequence;
  ASSERT_EQ(BuildStack(100), 154);
  EXPECT_THAT(DecodeFrame(frame(), 154).Errors, IsEmpty());
  EXPECT_EQ(area()->NextTcpSequence, 1100u);
  EXPECT_EQ(area()->PacketSequence, sequence + 1);
  // A new TCP header starts where the last one ended.
  _ZaroClearPacketHeaders(node());
  EXPECT_EQ(Add(ZARO_HEADER_TCP)->Header.Tcp.SequenceNumber, 1100u);
}

TEST_F(StackTest, Ipv6ExtensionHeaderPadding) {
  struct Case {
    uint8_t DataLength;
    uint16_t Size;
    std::vector<uint8_t> Padding;
  };
  for (Case c : {Case{3, 8, {0x01, 0x01, 0x00}}, Case{6, 8, {}}, Case{5, 8, {0x00}},
                 Case{10, 16, {0x01, 0x02, 0, 0}}}) {
    _ZaroClearPacketHeaders(node());
    Add(ZARO_HEADER_TCP);
    ZARO_PACKET_HEADER* ip = Add(ZARO_HEADER_IPV6);
    uint8_t data[16];
    memset(data, 0xEE, sizeof(data));
    ASSERT_EQ(_ZaroAddIpv6ExtensionHeader(ip, c.DataLength, data, ZARO_IPV6_EXT_DESTINATION), ip);
    EXPECT_EQ(ip->ExtensionLength, c.Size);
    EXPECT_EQ(ip->Length, 40u + c.Size);
    EXPECT_EQ(ip->Header.Ipv6.NextHeader, 60);
    EXPECT_EQ(ip->Data[0], 6);  // the former next header
    EXPECT_EQ(ip->Data[1], c.DataLength);
    std::vector<uint8_t> padding(ip->Data + 2 + c.DataLength, ip->Data + c.Size);
    EXPECT_EQ(padding, c.Padding) << int(c.DataLength);
  }
}

TEST_F(StackTest, Ipv6ExtensionsChainAndTheFrameDecodes) {
  Add(ZARO_HEADER_TCP);
  ZARO_PACKET_HEADER* ip = Add(ZARO_HEADER_IPV6);
  Add(ZARO_HEADER_ETHERNET);
  uint8_t data[14] = {};
  _ZaroAddIpv6ExtensionHeader(ip, 6, data, ZARO_IPV6_EXT_HOP_BY_HOP);
  _ZaroAddIpv6ExtensionHeader(ip, 14, data, ZARO_IPV6_EXT_ROUTING);
  EXPECT_EQ(ip->Header.Ipv6.NextHeader, 0);
  EXPECT_EQ(ip->Data[0], 43);
  EXPECT_EQ(ip->Data[8], 6);
  EXPECT_EQ(_ZaroGetLastIpv6ExtensionOffset(ip, 0), 8);
  uint16_t size = BuildStack(25);
  ASSERT_EQ(size, 14 + 40 + 24 + 20 + 25);
  uint8_t protocol = 0;
  EXPECT_EQ(_ZaroGetIpv6HeaderLength(frame(), 14, &protocol), 64);
  EXPECT_EQ(protocol, 6);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
}

TEST_F(StackTest, Ipv6ExtensionsStayInsideTheirArea) {
  ZARO_PACKET_HEADER* ip = Add(ZARO_HEADER_IPV6);
  uint8_t data[255] = {};
  int added = 0;
  while (_ZaroAddIpv6ExtensionHeader(ip, 254, data, ZARO_IPV6_EXT_DESTINATION) != nullptr) added++;
  EXPECT_EQ(added, 8);
  EXPECT_LE(ip->ExtensionLength, ZARO_MAX_IPV6_EXTENSION_BYTES);
}

TEST_F(StackTest, HeaderHelpers) {
  Add(ZARO_HEADER_TCP);
  Add(ZARO_HEADER_IPV4);
  Add(ZARO_HEADER_NVGRE);
  Add(ZARO_HEADER_IPV6);
  EXPECT_EQ(_ZaroGetInnerEtherType(node(), 2), 0x0800);
  EXPECT_EQ(_ZaroGetInnerEtherType(node(), 0), 0x8888);
  EXPECT_EQ(_ZaroGetInnerIpProtocol(node(), 1), 6);
  EXPECT_EQ(_ZaroGetInnerIpProtocol(node(), 3), 47);
  EXPECT_EQ(_ZaroGetInnerIpProtocol(node(), 0), 253);
  EXPECT_EQ(_ZaroGetInnerHeaderKind(node(), 1), 6);
  EXPECT_EQ(_ZaroGetInnerHeaderKind(node(), 2), 0x0800);
  u32 tunnel = 0;
  EXPECT_TRUE(_ZaroFindTunnelHeader(area()->Slots, 4, &tunnel));
  EXPECT_EQ(tunnel, ZARO_HEADER_NVGRE);
  EXPECT_FALSE(_ZaroHasEspHeader(area()->Slots, 4));
  EXPECT_FALSE(_ZaroFindSctpHeader(area()->Slots));
  // NVGRE is no IPv6 next header: the header keeps its own (zero) byte.
  EXPECT_EQ(slot(3)->Header.Ipv6.NextHeader, 0);
}

}  // namespace
}  // namespace packet_test
