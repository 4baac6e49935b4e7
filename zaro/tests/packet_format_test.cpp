// The test frame formats: fixed layouts, data patterns, sizes, the fabric
// tag, command and flow-control frames, and stacked formats checked by an
// independent decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "packet_decoder.h"
#include "packet_fixture.h"

namespace packet_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using FormatTest = PacketTest;

TEST_F(FormatTest, DiagnosticFrameLayoutAndSequence) {
  for (uint32_t expected_sequence = 1; expected_sequence <= 3; expected_sequence++) {
    ASSERT_EQ(Build(ZARO_FORMAT_DIAGNOSTIC, 60), 60);
    const uint8_t* f = frame();
    EXPECT_THAT(std::vector<uint8_t>(f, f + 6), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(std::vector<uint8_t>(f + 6, f + 12), ElementsAreArray(kNodeMac));
    EXPECT_EQ(Be16(f + 12), 0x8887);
    EXPECT_EQ(Be32(f + 14), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 18), 18), "ADAPTER DIAGNOSTIC");
    EXPECT_EQ(Be32(f + 36), 46u);
    EXPECT_EQ(Be32(f + 40), expected_sequence);
    EXPECT_EQ(Be32(f + 44), 0u);
    for (int i = 0; i < 12; i++) EXPECT_EQ(f[48 + i], i) << i;
  }
}

TEST_F(FormatTest, DiagnosticFrameDataCrc) {
  params_.CalculatePacketDataCrc = 1;
  uint8_t destination[6] = {0x02, 0, 0, 0, 0, 0x42};
  params_.PacketFormat = ZaroMakePacketFormat(ZARO_FORMAT_DIAGNOSTIC, 1);
  params_.PacketSize = 1514;
  ASSERT_EQ(_ZaroBuildTestPacket(node(), &params_, destination, 0, nullptr, frame()), 1514);
  EXPECT_EQ(frame()[5], 0x42);
  uint32_t stored = Be32(frame() + 44);
  memset(frame() + 44, 0, 4);
  EXPECT_EQ(stored, BitwiseCrc(frame(), 1514, 0xEDB88320));
}

TEST_F(FormatTest, LengthFrameCarriesBigEndianLength) {
  ASSERT_EQ(Build(ZARO_FORMAT_8023_LENGTH, 100, 5), 100);
  EXPECT_EQ(Be16(frame() + 12), 86);
  EXPECT_EQ(frame()[14], 0xFF);
  EXPECT_EQ(frame()[99], 0xFF);
}

TEST_F(FormatTest, SizeBelowFormatMinimumIsRaisedAndWrittenBack) {
  struct Case {
    uint32_t Format;
    uint32_t Minimum;
  };
  for (Case c : {Case{1, 14}, Case{2, 48}}) {
    EXPECT_EQ(Build(c.Format, 10), c.Minimum) << c.Format;
    EXPECT_EQ(params_.PacketSize, c.Minimum) << c.Format;
  }
  // The stacked formats take their headers' length without writing it back.
  for (Case c : {Case{3, 14}, Case{6, 54}, Case{5, 74}, Case{13, 104}}) {
    EXPECT_EQ(Build(c.Format, 10), c.Minimum) << c.Format;
    EXPECT_EQ(params_.PacketSize, 10u) << c.Format;
  }
}

// A size from the caller never writes past the 16 KB buffer (the fixture's
// guard zone checks it).
TEST_F(FormatTest, OversizedFramesStayInsideTheBuffer) {
  for (uint32_t format : {0u, 1u, 2u, 6u, 16u, 24u}) {
    uint16_t size = Build(format, 60000);
    EXPECT_EQ(size, ZARO_MAX_FRAME_SIZE) << format;
    EXPECT_TRUE(GuardIntact()) << format;
  }
  params_.GenerateRandomPacketSize = 1;
  params_.MinRandomPacketSize = 20000;
  params_.MaxRandomPacketSize = 65000;
  for (int i = 0; i < 20; i++) EXPECT_LE(Build(2, 0), ZARO_MAX_FRAME_SIZE);
  params_.AddFabricTag = 1;
  EXPECT_EQ(Build(2, 0), ZARO_MAX_FRAME_SIZE + 8);
}

TEST_F(FormatTest, RandomSize) {
  params_.MinRandomPacketSize = 64;
  params_.MaxRandomPacketSize = 64;
  for (int i = 0; i < 50; i++) EXPECT_EQ(_ZaroGetRandomPacketSize(&params_), 64);
  params_.MinRandomPacketSize = 60;
  params_.MaxRandomPacketSize = 1514;
  for (int i = 0; i < 500; i++) {
    uint16_t size = _ZaroGetRandomPacketSize(&params_);
    ASSERT_GE(size, 60);
    ASSERT_LE(size, 1514);
  }
  // Every size of a small span is drawn, the maximum included.
  params_.MinRandomPacketSize = 64;
  params_.MaxRandomPacketSize = 67;
  std::set<uint16_t> drawn;
  for (int i = 0; i < 400; i++) drawn.insert(_ZaroGetRandomPacketSize(&params_));
  EXPECT_EQ(drawn, (std::set<uint16_t>{64, 65, 66, 67}));
  // A minimum above the maximum gives no wrapped span.
  params_.MinRandomPacketSize = 1000;
  params_.MaxRandomPacketSize = 100;
  for (int i = 0; i < 50; i++) EXPECT_EQ(_ZaroGetRandomPacketSize(&params_), 100);
}

TEST_F(FormatTest, RandomSizeBelowMinimumRaisesTheMinimum) {
  params_.GenerateRandomPacketSize = 1;
  params_.MinRandomPacketSize = 20;
  params_.MaxRandomPacketSize = 30;
  EXPECT_EQ(Build(ZARO_FORMAT_DIAGNOSTIC, 0), 48);
  EXPECT_EQ(params_.MinRandomPacketSize, 48u);
}

TEST_F(FormatTest, SeededRandomFramesRepeat) {
  params_.GenerateRandomPacketSize = 1;
  params_.MinRandomPacketSize = 60;
  params_.MaxRandomPacketSize = 1514;
  _ZaroSetRandomSeed(99);
  uint16_t first = Build(ZARO_FORMAT_DIAGNOSTIC, 0, 1);
  std::vector<uint8_t> a(frame() + 48, frame() + first);
  _ZaroSetRandomSeed(99);
  uint16_t second = Build(ZARO_FORMAT_DIAGNOSTIC, 0, 1);
  std::vector<uint8_t> b(frame() + 48, frame() + second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a, b);
}

// Random data walks the node's table from a random entry by a random stride
// (a new one every 250 bytes), wrapping at 251 entries; a stride of 251
// stays on one entry.
TEST_F(FormatTest, RandomDataWalksTheNodeTable) {
  for (uint32_t i = 0; i < 256; i++) node()->RandomDataTable[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint32_t format = ZaroMakePacketFormat(ZARO_FORMAT_DIAGNOSTIC, 1);
  auto check = [&](uint16_t length, uint32_t seed) {
    _ZaroSetRandomSeed(seed);
    std::vector<uint8_t> got(length + 1u, 0xEE);
    EXPECT_EQ(_ZaroFillPacketData(node(), format, got.data(), length, nullptr, 0), length);
    const uint32_t after_fill = _ZaroRandom();
    _ZaroSetRandomSeed(seed);
    auto draw_stride = [] {
      const uint32_t stride = static_cast<uint8_t>(_ZaroRandom());
      return stride == 0 ? 1u : stride;
    };
    uint32_t index = static_cast<uint8_t>(_ZaroRandom());
    uint32_t stride = draw_stride();
    std::vector<uint8_t> want(length + 1u, 0xEE);
    for (uint32_t k = 0; k < length; k++) {
      if (k != 0 && k % 250 == 0) stride = draw_stride();
      want[k] = node()->RandomDataTable[index % 251];
      index = index % 251 + stride;
    }
    EXPECT_EQ(got, want) << length << " from seed " << seed;
    EXPECT_EQ(_ZaroRandom(), after_fill) << length << ": the same random numbers are drawn";
  };
  for (uint16_t length : {0, 3, 12, 249, 250, 251, 254, 1001, 4096}) check(length, length + 1u);
  // A seed whose first stride is 251.
  uint32_t seed = 1;
  for (;; seed++) {
    _ZaroSetRandomSeed(seed);
    _ZaroRandom();
    if (static_cast<uint8_t>(_ZaroRandom()) == 251) break;
  }
  check(600, seed);
  // Another table: the walks follow it.
  for (uint32_t i = 0; i < 256; i++) node()->RandomDataTable[i] = static_cast<uint8_t>(255 - i);
  check(1001, 5);
}

TEST_F(FormatTest, FabricTagComesFirst) {
  area()->FabricTag[0] = 0x11223344;
  area()->FabricTag[1] = 0x55667788;
  params_.AddFabricTag = 1;
  ASSERT_EQ(Build(ZARO_FORMAT_DIAGNOSTIC, 60), 68);
  EXPECT_EQ(params_.PacketSize, 68u);
  EXPECT_THAT(std::vector<uint8_t>(frame(), frame() + 8),
              ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88));
  EXPECT_EQ(Be16(frame() + 8 + 12), 0x8887);
}

TEST_F(FormatTest, DataPatterns) {
  struct Case {
    uint32_t Pattern;
    uint16_t Length;
    std::vector<uint8_t> Head;
  };
  const Case cases[] = {
      {0, 300, {0, 1, 2, 3}},
      {4, 8, {0, 0, 0, 0}},
      {5, 8, {0xFF, 0xFF}},
      {6, 8, {0xAA, 0xAA}},
      {7, 8, {0x5A, 0x5A}},
      {8, 8, {0x0A, 0x0C, 0x0E, 0x05, 0x03, 0x0A, 0x0C, 0x0E}},
      {9, 300, {0x2C, 0x01, 0x2C, 0x01}},
      {10, 7, {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}},
      {11, 3, {0x55, 0x55, 0x55}},
      {14, 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x7E, 0x57, 0x00,
                0x00, 0x09, 0x02, 0x7E, 0x57, 0x00, 0x00, 0x09, 0x02, 0x7E}},
      {13, 4, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.Length, 0x99);
    EXPECT_EQ(_ZaroFillPacketData(node(), ZaroMakePacketFormat(0, c.Pattern), out.data(), c.Length,
                                  nullptr, 0),
              c.Length);
    EXPECT_THAT(std::vector<uint8_t>(out.begin(), out.begin() + c.Head.size()),
                ElementsAreArray(c.Head))
        << "pattern " << c.Pattern;
  }
  uint8_t out[20];
  EXPECT_EQ(_ZaroFillPacketData(nullptr, ZaroMakePacketFormat(0, 14), out, 20, nullptr, 0), 6);
}

TEST_F(FormatTest, CallerDataPattern) {
  uint8_t data[3] = {1, 2, 3};
  uint8_t out[8] = {};
  EXPECT_EQ(_ZaroFillPacketData(node(), ZaroMakePacketFormat(0, 3), out, 8, data, 3), 8);
  EXPECT_THAT(out, ElementsAre(1, 2, 3, 1, 2, 3, 1, 2));
  EXPECT_EQ(_ZaroFillPacketData(node(), ZaroMakePacketFormat(0, 3), out, 2, data, 3), 2);
  uint8_t untouched[4] = {};
  EXPECT_EQ(_ZaroFillPacketData(node(), ZaroMakePacketFormat(0, 3), untouched, 4, nullptr, 0), 0);
  EXPECT_THAT(untouched, ElementsAre(0, 0, 0, 0));
}

TEST_F(FormatTest, RandomPatternUsesTheNodeTable) {
  std::vector<uint8_t> out(1000);
  _ZaroFillPacketData(node(), ZaroMakePacketFormat(0, 1), out.data(), 1000, nullptr, 0);
  // Every byte comes from the first 251 table entries.
  std::vector<bool> allowed(256, false);
  for (int i = 0; i < 251; i++) allowed[node()->RandomDataTable[i]] = true;
  for (uint8_t byte : out) ASSERT_TRUE(allowed[byte]);
}

TEST_F(FormatTest, CommandFrame) {
  uint8_t stats[48];
  for (int i = 0; i < 48; i++) stats[i] = static_cast<uint8_t>(i + 1);
  uint8_t destination[6] = {0x02, 1, 2, 3, 4, 5};
  ASSERT_EQ(_ZaroBuildCommandPacket(node(), destination, ZARO_COMMAND_GET_IEEE_STATISTICS, stats,
                                    48, frame()),
            100);
  EXPECT_EQ(frame()[12], 0x64);
  EXPECT_EQ(frame()[13], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame() + 14), 12), "ZARO COMMAND");
  EXPECT_EQ(frame()[30], 1);
  EXPECT_EQ(frame()[77], 48);
  EXPECT_EQ(frame()[78], 0);
  EXPECT_EQ(_ZaroGetPacketCommand(frame()), 6u);
  frame()[20] = 'X';
  EXPECT_EQ(_ZaroGetPacketCommand(frame()), 0u);
  ASSERT_EQ(Build(ZARO_FORMAT_DIAGNOSTIC, 60), 60);
  EXPECT_EQ(_ZaroGetPacketCommand(frame()), 0u);
}

TEST_F(FormatTest, FlowControlFrames) {
  memset(frame(), 0x77, 64);
  ASSERT_EQ(_ZaroBuildPauseFrame(node(), nullptr, 0x1234, frame()), 60);
  EXPECT_EQ(Be16(frame() + 12), 0x8808);
  EXPECT_EQ(Be16(frame() + 14), 0x0001);
  EXPECT_EQ(Be16(frame() + 16), 0x1234);
  for (int i = 18; i < 60; i++) ASSERT_EQ(frame()[i], 0) << i;
  EXPECT_EQ(frame()[60], 0x77);  // 60 bytes copied, no more

  uint16_t words[9] = {0x00FF, 1, 2, 3, 4, 5, 6, 7, 0x8000};
  ASSERT_EQ(_ZaroBuildPfcFrame(node(), nullptr, words, frame()), 60);
  EXPECT_EQ(Be16(frame() + 14), 0x0101);
  EXPECT_EQ(Be16(frame() + 16), 0x00FF);
  EXPECT_EQ(Be16(frame() + 18), 1);
  EXPECT_EQ(Be16(frame() + 32), 0x8000);
  EXPECT_EQ(frame()[34], 0);

  ASSERT_EQ(_ZaroBuildBcnFrame(node(), nullptr, frame()), 60);
  EXPECT_EQ(Be16(frame() + 12), 0x8100);
  EXPECT_EQ(Be16(frame() + 14), 0);
  EXPECT_EQ(Be16(frame() + 16), 0x8886);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 32, frame() + 36),
              ElementsAre(0x88, 0x86, 0x00, 0x00));

  ASSERT_EQ(_ZaroBuildFlowControlFrame(node(), nullptr, 9, words, frame()), 60);
  EXPECT_EQ(Be16(frame() + 14), 0x0001);
  EXPECT_EQ(Be16(frame() + 16), 0);
  EXPECT_EQ(_ZaroBuildFlowControlFrame(node(), nullptr, 0, nullptr, nullptr), 0);
}

// A sample of the stacked formats at several sizes, each decoded without
// the builder's code: every length and checksum must hold.
TEST_F(FormatTest, StackedFormatsDecodeIndependently) {
  struct Case {
    uint32_t Format;
    std::vector<std::string> Layers;
  };
  const Case cases[] = {
      {3, {"eth"}},
      {5, {"eth", "ipv6", "tcp"}},
      {6, {"eth", "ipv4", "tcp"}},
      {7, {"8023", "snap", "ipv4", "tcp"}},
      {8, {"eth", "ipv4", "udp"}},
      {9, {"8023", "snap", "ipv4", "udp"}},
      {13, {"vlan", "ipv4", "nvgre", "vlan", "ipv4", "tcp"}},
      {14, {"vlan", "ipv4", "nvgre", "vlan", "ipv4", "udp"}},
      {16, {"vlan", "ipv4", "udp", "vxlan", "vlan", "ipv4", "tcp"}},
      {17, {"vlan", "ipv4", "udp", "vxlan", "vlan", "ipv4", "udp"}},
      {24, {"eth", "ipv6", "udp"}},
      {25, {"vlan"}},
      {27, {"eth", "ptp"}},
      {29, {"8023"}},
      {32, {"eth", "ipv6"}},
      {36, {"eth", "ipv4", "tcp"}},
      {37, {"eth", "ipv4", "udp"}},
  };
  for (const Case& c : cases) {
    for (uint32_t size : {0u, 61u, 64u, 500u, 1514u}) {
      uint16_t built = Build(c.Format, size, size % 2 ? 1 : 0);
      ASSERT_NE(built, 0) << "format " << c.Format << " size " << size;
      EXPECT_GE(built, size);
      DecodedFrame decoded = DecodeFrame(frame(), built);
      std::vector<std::string> names;
      for (const auto& layer : decoded.Layers) names.push_back(layer.Name);
      EXPECT_EQ(names, c.Layers) << "format " << c.Format;
      EXPECT_THAT(decoded.Errors, ::testing::IsEmpty())
          << "format " << c.Format << " size " << size;
    }
  }
}

TEST_F(FormatTest, CustomProtocolInfoIsAppliedWhereMarked) {
  params_.CustomProtocolInfo.UseDefaultHeaderValues = 0;
  params_.CustomProtocolInfo.Ipv4SourceAddress = 0x0A000001;
  params_.CustomProtocolInfo.Ipv4DestinationAddress = 0x0A000002;
  params_.CustomProtocolInfo.TimeToLive = 0x2040;
  params_.CustomProtocolInfo.SourcePort = 5000;
  params_.CustomProtocolInfo.DestinationPort = 6000;
  params_.CustomProtocolInfo.TcpFlags = 0x5018;
  uint16_t size = Build(6, 100);
  ASSERT_EQ(size, 100);
  const uint8_t* ip = frame() + 14;
  EXPECT_EQ(ip[8], 0x20);
  EXPECT_EQ(Be32(ip + 12), 0x0A000001u);
  EXPECT_EQ(Be32(ip + 16), 0x0A000002u);
  EXPECT_EQ(Be16(ip + 20), 5000);
  EXPECT_EQ(Be16(ip + 22), 6000);
  EXPECT_EQ(Be16(ip + 32), 0x5018);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, ::testing::IsEmpty());
  // Format 36 marks nothing: the defaults stay.
  size = Build(36, 100);
  EXPECT_EQ(Be32(frame() + 14 + 12), 0xC0A80001u);
}

TEST_F(FormatTest, FormatsWithoutStackBuildNothing) {
  for (uint32_t format : {28u, 30u, 35u, 41u, 44u, 53u, 54u})
    EXPECT_EQ(Build(format, 100), 0) << format;
}

TEST_F(FormatTest, CreateTestPacketDefaultsToBroadcast) {
  EXPECT_EQ(_ZaroCreateTestPacket(node(), nullptr, 2, 0, 64, nullptr, 0, frame()), 64);
  EXPECT_EQ(Be16(frame() + 12), 0x8887);
  EXPECT_EQ(frame()[0], 0xFF);
  EXPECT_EQ(_ZaroCreateTestPacket(nullptr, nullptr, 2, 0, 64, nullptr, 0, frame()), 0);
}

// The builder of the IEEE traffic mode: a format's minimum frame though the
// size asks for less, broadcast unless addressed, the size kept within the
// 16 KB buffer, nothing without a node or buffer.
TEST_F(FormatTest, BuildPacketToBufferBuildsOneFrameWithinTheBuffer) {
  const struct {
    u32 format, pattern, size;
    u16 want;
  } cases[] = {
      {1, 0, 60, 60},                          // 802.3 length frame as asked
      {1, 0, 0, 14},                           // its header at least
      {2, 0, 20, 48},                          // the diagnostic frame's minimum
      {0, 5, 1514, 1514},                      // bare payload
      {1, 0, 70000, 0},                        // 0: within the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    memset(frame(), 0x11, ZARO_PACKET_BUFFER_SIZE);
    const u16 built =
        _ZaroBuildPacketToBuffer(node(), nullptr, c.format, c.pattern, c.size, 0, 0, frame());
    if (c.want == 0) {
      EXPECT_GT(built, 1514);
      EXPECT_LE(built, ZARO_PACKET_BUFFER_SIZE);
      continue;  // the fixture checks the guard behind the buffer
    }
    EXPECT_EQ(built, c.want);
    if (c.format == 1) {
      EXPECT_EQ(frame()[0], 0xFF);  // broadcast
      EXPECT_EQ(Be16(frame() + 12), c.want - 14);
    }
    if (c.format == 0) {
      EXPECT_EQ(frame()[c.want - 1], 0xFF);  // pattern 5: all ones
    }
  }
  u8 to[6] = {0x02, 0x7E, 0x57, 1, 2, 3};
  ASSERT_EQ(_ZaroBuildPacketToBuffer(node(), to, 1, 0, 64, 0, 0, frame()), 64);
  EXPECT_EQ(memcmp(frame(), to, 6), 0);
  // Caller data cannot be passed: a data-copy pattern builds no payload.
  EXPECT_EQ(_ZaroBuildPacketToBuffer(node(), nullptr, 0, 3, 64, 0, 0xFFFF, frame()), 64);
  EXPECT_EQ(_ZaroBuildPacketToBuffer(nullptr, nullptr, 1, 0, 64, 0, 0, frame()), 0);
  EXPECT_EQ(_ZaroBuildPacketToBuffer(node(), nullptr, 1, 0, 64, 0, 0, nullptr), 0);
}

}  // namespace
}  // namespace packet_test
