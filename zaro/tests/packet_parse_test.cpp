// Frame parsing: Ethernet-level classes, the IP layer, header signatures,
// dumps, packet files and dotted addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "naldebug.h"
#include "osl/testing.h"
#include "packet_fixture.h"

namespace packet_test {
namespace {

using ::testing::HasSubstr;

using ParseTest = PacketTest;

TEST(PacketParse, ClassifiesEthernetLevelHeaders) {
  struct Case {
    std::vector<uint8_t> Bytes12;  // from offset 12
    uint32_t Code;
    uint16_t Length;
    uint16_t PtpOffset;
  };
  const Case cases[] = {
      {{0x88, 0x87}, 2, 48, 0},
      {{0x08, 0x00}, 3, 14, 0},
      {{0x86, 0xDD}, 3, 14, 0},
      {{0x88, 0xF7}, 27, 48, 14},
      {{0x81, 0x00, 0x00, 0x01, 0x05, 0xDC, 0x00}, 25, 18, 0},
      {{0x81, 0x00, 0x00, 0x01, 0x00, 0x40, 0xAA}, 26, 26, 4},
      {{0x81, 0x00, 0x00, 0x01, 0x88, 0xF7}, 28, 52, 18},
      {{0x81, 0x00, 0x00, 0x01, 0x89, 0x06}, 10, 64, 0},
      {{0x81, 0x00, 0x00, 0x01, 0x08, 0x00}, 25, 18, 4},
      {{0x00, 0x40, 0xAA, 0xAA, 0x03}, 4, 22, 0},
      {{0x00, 0x40, 0xAA, 0xAA, 0x00}, 1, 14, 0},
  };
  for (const Case& c : cases) {
    uint8_t frame[64] = {};
    memcpy(frame + 12, c.Bytes12.data(), c.Bytes12.size());
    uint32_t code = 0;
    EXPECT_EQ(_ZaroClassifyL2Header(frame, &code), c.Length) << c.Code;
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(_ZaroGetPtpHeaderOffset(frame, &code), c.PtpOffset) << c.Code;
  }
}

TEST(PacketParse, HostOrderEthernetLength) {
  uint8_t frame[64] = {};
  struct Case {
    uint16_t Value;
    uint16_t Inner;
    uint8_t Byte14;
    uint8_t Byte18;
    uint16_t Length;
  };
  for (Case c : {Case{0x0800, 0, 0, 0, 14}, Case{0x88F7, 0, 0, 0, 48}, Case{0x8100, 100, 0, 0, 18},
                 Case{0x8100, 100, 0, 0xAA, 26}, Case{0x8100, 0x88F7, 0, 0, 52},
                 Case{0x8100, 0x8906, 0, 0, 64}, Case{0x8100, 0x0800, 0, 0, 18},
                 Case{64, 0, 0xAA, 0, 22}, Case{64, 0, 0, 0, 14}}) {
    memcpy(frame + 12, &c.Value, 2);
    memcpy(frame + 16, &c.Inner, 2);
    frame[14] = c.Byte14;
    frame[18] = c.Byte18;
    EXPECT_EQ(_ZaroGetL2HeaderLength(frame), c.Length) << std::hex << c.Value;
  }
}

TEST_F(ParseTest, SignaturesOfBuiltFrames) {
  struct Case {
    uint32_t Format;
    uint64_t Signature;
    uint16_t Payload;
  };
  for (Case c :
       {Case{6, 0x03'1F'24, 54}, Case{8, 0x03'1F'25, 42}, Case{5, 0x03'20'24, 74},
        Case{24, 0x03'20'25, 62}, Case{31, 0x03'1F, 34}, Case{3, 0x03, 14}, Case{2, 0x02, 48}}) {
    uint16_t size = Build(c.Format, 200);
    ASSERT_NE(size, 0) << c.Format;
    uint64_t signature = 0;
    EXPECT_EQ(_ZaroGetPacketHeaderSignature(frame(), size, &signature), c.Payload) << c.Format;
    EXPECT_EQ(signature, c.Signature) << c.Format;
  }
}

TEST_F(ParseTest, L3InfoAndIpVersion) {
  uint16_t size = Build(6, 100);
  ASSERT_EQ(size, 100);
  u16 ip = 0, payload = 0, header = 0;
  u8 protocol = 0;
  u32 l2 = 0, l3 = 0;
  EXPECT_TRUE(_ZaroGetL3Info(frame(), &ip, &protocol, &payload, &header, &l2, &l3));
  EXPECT_EQ(ip, 14);
  EXPECT_EQ(protocol, 6);
  EXPECT_EQ(payload, 34);
  EXPECT_EQ(header, 20);
  EXPECT_EQ(l3, ZARO_HEADER_IPV4);
  EXPECT_EQ(_ZaroGetIpVersion(frame(), 0), 4u);
  Build(5, 100);
  EXPECT_EQ(_ZaroGetIpVersion(frame(), 0), 6u);
  // The same frames in host order, as the stack holds them before its
  // final byte-order pass.
  for (auto [format, version] : {std::pair{6u, 4u}, std::pair{5u, 6u}}) {
    Build(format, 100);
    _ZaroConvertHeadersToHostOrder(node(), _ZaroGetPacketHeaderCount(area()), frame());
    EXPECT_EQ(_ZaroGetIpVersion(frame(), 1), version) << format;
  }
  // A single Ethernet II header of type 0x8888 has no IP layer.
  Build(3, 100);
  EXPECT_FALSE(_ZaroGetL3Info(frame(), &ip, &protocol, &payload, &header, &l2, &l3));
  EXPECT_EQ(payload, 14);
  Build(2, 100);
  EXPECT_FALSE(_ZaroGetL3Info(frame(), &ip, &protocol, &payload, &header, &l2, &l3));
  EXPECT_EQ(payload, 48);
}

// Hand-built network-order frames behind one Ethernet II header: the walk
// goes through IP in IP (4 and 41) and takes ESP (50) as 16 bytes before a
// TCP header, without a signature byte for the ESP header.
TEST(PacketParse, WalksThroughIpInIpAndEsp) {
  struct Layer {
    enum Kind { kIpv4, kIpv4Options, kIpv6, kEsp, kTcp, kTcpOptions, kUdp } What;
    uint8_t Next;  // the protocol or next header of an IP layer
  };
  struct Case {
    const char* What;
    std::vector<Layer> Layers;
    uint16_t Transport;  // offset of the transport header
    uint64_t Signature;
    uint16_t Payload;
  };
  const Case cases[] = {
      {"IPv4, ESP", {{Layer::kIpv4, 50}, {Layer::kEsp, 0}, {Layer::kTcp, 0}}, 50, 0x03'1F, 70},
      {"IPv4 in IPv4, UDP",
       {{Layer::kIpv4, 4}, {Layer::kIpv4, 17}, {Layer::kUdp, 0}},
       54,
       0x03'1F'25,
       62},
      // The inner header's own length (IHL 6: 4 bytes of options).
      {"IPv4 in IPv4 with options, UDP",
       {{Layer::kIpv4, 4}, {Layer::kIpv4Options, 17}, {Layer::kUdp, 0}},
       58,
       0x03'1F'25,
       66},
      {"IPv6 in IPv4, TCP",
       {{Layer::kIpv4, 41}, {Layer::kIpv6, 6}, {Layer::kTcp, 0}},
       74,
       0x03'1F'24,
       94},
      {"IPv6, ESP", {{Layer::kIpv6, 50}, {Layer::kEsp, 0}, {Layer::kTcp, 0}}, 70, 0x03'20, 90},
      {"IPv4, TCP with options", {{Layer::kIpv4, 6}, {Layer::kTcpOptions, 0}}, 34, 0x03'1F'24, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> frame(ZARO_PACKET_BUFFER_SIZE, 0);  // the walks' buffer size
    const bool v6 = c.Layers[0].What == Layer::kIpv6;
    frame[12] = v6 ? 0x86 : 0x08;
    frame[13] = v6 ? 0xDD : 0x00;
    size_t at = 14;
    for (const Layer& l : c.Layers) {
      switch (l.What) {
        case Layer::kIpv4:
          frame[at] = 0x45;
          frame[at + 9] = l.Next;
          at += 20;
          break;
        case Layer::kIpv4Options:
          frame[at] = 0x46;
          frame[at + 9] = l.Next;
          at += 24;
          break;
        case Layer::kIpv6:
          frame[at] = 0x60;
          frame[at + 6] = l.Next;
          at += 40;
          break;
        case Layer::kEsp:
          memset(&frame[at], 0xE5, 16);
          at += 16;
          break;
        case Layer::kTcp:
          frame[at + 12] = 0x50;  // data offset 5
          at += 20;
          break;
        case Layer::kTcpOptions:
          frame[at + 12] = 0x80;  // data offset 8: 12 bytes of options
          at += 32;
          break;
        case Layer::kUdp:
          at += 8;
          break;
      }
    }
    u32 transport = 0;
    u64 walked = v6 ? 0x03'20 : 0x03'1F;
    const u16 l4 = v6 ? _ZaroGetIpv6PayloadOffset(frame.data(), &transport, &walked)
                      : _ZaroGetIpv4PayloadOffset(frame.data(), &transport, &walked);
    EXPECT_EQ(l4, c.Transport);
    EXPECT_EQ(transport, c.Layers.back().What == Layer::kUdp ? ZARO_HEADER_UDP : ZARO_HEADER_TCP);
    (void)at;
    u64 signature = 0;
    EXPECT_EQ(_ZaroGetPacketHeaderSignature(frame.data(), 200, &signature), c.Payload);
    EXPECT_EQ(signature, c.Signature);
  }
}

// Only a frame whose IP version reads 4 or 6 has an IP layer, and an
// 802.3 length frame has none whatever its byte 14 holds; behind a SNAP
// header an IPv4 header counts.
TEST(PacketParse, L3InfoOfFramesWithoutAnEtherTypeForIp) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes12;  // from offset 12
    uint32_t HeaderLength;         // where the classification ends: 0x45 there
    bool Ip;
    uint16_t Payload;
  };
  const Case cases[] = {
      {"802.3 length", {0x00, 0x40}, 14, false, 14},
      {"SNAP", {0x00, 0x40, 0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00}, 22, true, 42},
      {"diagnostic frame", {0x88, 0x87}, 48, false, 48},
      {"FCoE behind a VLAN tag", {0x81, 0x00, 0x00, 0x01, 0x89, 0x06}, 64, false, 64},
      {"Ethernet II 0x8888", {0x88, 0x88}, 14, false, 14},
      {"Ethernet II 0x0800", {0x08, 0x00}, 14, true, 34},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(ZARO_PACKET_BUFFER_SIZE, 0);
    uint8_t* frame = buffer.data();
    memcpy(frame + 12, c.Bytes12.data(), c.Bytes12.size());
    frame[c.HeaderLength] = 0x45;
    u16 ip = 0, payload = 0, header = 0;
    u8 protocol = 0;
    u32 l2 = 0, l3 = 0;
    EXPECT_EQ(_ZaroGetL3Info(frame, &ip, &protocol, &payload, &header, &l2, &l3) == TRUE, c.Ip)
        << c.What;
    EXPECT_EQ(payload, c.Payload) << c.What;
    EXPECT_EQ(l3, c.Ip ? ZARO_HEADER_IPV4 : ZARO_HEADER_NONE) << c.What;
  }
  // Behind a SNAP header or EtherType 0x0800 only versions 4 and 6 count.
  for (uint8_t version : {uint8_t{0x00}, uint8_t{0x55}}) {
    std::vector<uint8_t> buffer(ZARO_PACKET_BUFFER_SIZE, 0);
    buffer[12] = 0x08;
    buffer[14] = version;
    u16 payload = 0;
    EXPECT_FALSE(_ZaroGetL3Info(buffer.data(), nullptr, nullptr, &payload, nullptr, nullptr, nullptr))
        << int{version};
    EXPECT_EQ(payload, 14) << int{version};
  }
}

TEST(PacketParse, DumpPrintsSixteenBytesALine) {
  NalSetDebugPrintMask(0x20);
  osl::testing::TakeDebuggerOutput();
  uint8_t bytes[20];
  for (int i = 0; i < 20; i++) bytes[i] = static_cast<uint8_t>(i);
  _ZaroDumpPacket(bytes, 20);
  // Each print carries its own prefix of mask and time.
  std::string out = std::regex_replace(osl::testing::TakeDebuggerOutput(),
                                       std::regex("[0-9A-F]{8}:[0-9]+: "), "");
  EXPECT_THAT(out, HasSubstr("PacketLength = 20\n"));
  EXPECT_THAT(out, HasSubstr("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n10 11 12 13 "));
}

TEST(PacketParse, Ipv4Addresses) {
  struct Case {
    const char* Text;
    uint32_t Address;
  };
  for (Case c :
       {Case{"10.1.2.3", 0x0A010203}, Case{"10.1.300.3", 0}, Case{"1.2.3.256", 0},
        Case{"192.168.0.1", 0xC0A80001},
        Case{"10.1", 0x0A010000}, Case{"", 0}, Case{"255.255.255.255", 0xFFFFFFFF}}) {
    EXPECT_EQ(_ZaroParseIpv4Address(c.Text), c.Address) << c.Text;
  }
}

class PacketFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (file_ != nullptr) _ZaroClosePacketFile(file_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  ZARO_PACKET_FILE* Open(const std::string& Text) {
    char name[] = "/tmp/zaro_packets_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
    close(fd);
    path_ = name;
    file_ = _ZaroOpenPacketFile(name);
    return file_;
  }
  std::vector<uint8_t> Read(uint32_t Count) {
    std::vector<uint8_t> out(Count + 8, 0xEE);
    uint16_t n = _ZaroReadHexBytes(file_, out.data(), Count);
    for (size_t i = Count; i < out.size(); i++) EXPECT_EQ(out[i], 0xEE) << "written past the count";
    out.resize(n);
    return out;
  }
  std::string path_;
  ZARO_PACKET_FILE* file_ = nullptr;
};

TEST_F(PacketFileTest, FramesEndAtSemicolonsAndTheFileRepeats) {
  ASSERT_NE(Open("00 11 22;33 44;"), nullptr);
  EXPECT_EQ(Read(100), (std::vector<uint8_t>{0x00, 0x11, 0x22}));
  EXPECT_EQ(Read(100), (std::vector<uint8_t>{0x33, 0x44}));
  EXPECT_EQ(Read(100), (std::vector<uint8_t>{0x00, 0x11, 0x22}));
}

TEST_F(PacketFileTest, CountLimitsTheBytes) {
  ASSERT_NE(Open("0a 0B;ff"), nullptr);
  EXPECT_EQ(Read(4), (std::vector<uint8_t>{0x0A, 0x0B}));
}

TEST_F(PacketFileTest, FrameLongerThanTheBufferIsCutAndSkipped) {
  NalSetDebugPrintMask(0x20);
  osl::testing::TakeDebuggerOutput();
  ASSERT_NE(Open("01 02 03 04\n05 06;07;"), nullptr);
  EXPECT_EQ(Read(3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Read(3), (std::vector<uint8_t>{7}));
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(), HasSubstr("line 2: frame cut at 3 bytes"));
}

TEST_F(PacketFileTest, EmptyFileGivesNothing) {
  ASSERT_NE(Open(""), nullptr);
  EXPECT_TRUE(Read(64).empty());
  EXPECT_TRUE(Read(64).empty());
}

TEST_F(PacketFileTest, FileWithoutDigitsEndsAfterTenCharactersPerByte) {
  ASSERT_NE(Open("xyz "), nullptr);
  EXPECT_TRUE(Read(8).empty());
}

// 80 characters for 8 bytes: 50 skipped, 0102, 26 skipped after the
// rewind; the rounds after it are not read.
TEST_F(PacketFileTest, TenCharactersPerByteCountAcrossTheRewind) {
  ASSERT_NE(Open(std::string(50, 'x') + "0102"), nullptr);
  EXPECT_EQ(Read(8), (std::vector<uint8_t>{0x01, 0x02}));
}

TEST_F(PacketFileTest, MalformedLinesAreReportedWithTheirNumber) {
  NalSetDebugPrintMask(0x20);
  osl::testing::TakeDebuggerOutput();
  ASSERT_NE(Open("00 11\n2g 33\n4;"), nullptr);
  EXPECT_EQ(Read(16), (std::vector<uint8_t>{0x00, 0x11, 0x23, 0x34}));
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(), HasSubstr("line 2: character 'g' skipped"));
}

TEST_F(PacketFileTest, MissingFileAndZeroCount) {
  EXPECT_EQ(_ZaroOpenPacketFile("/nonexistent/zaro/packets.txt"), nullptr);
  ASSERT_NE(Open("11;"), nullptr);
  EXPECT_TRUE(Read(0).empty());
  EXPECT_EQ(_ZaroReadHexBytes(nullptr, nullptr, 4), 0);
}

}  // namespace
}  // namespace packet_test
