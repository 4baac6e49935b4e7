// The switch tags over the adapter's custom tag configuration (a bare
// adapter whose configuration the test sets): their layouts, lengths and
// limits, the SIA configuration written back, the double-VLAN switch, the
// headers behind them checked by the independent decoder, and the copies
// refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "nalapi_feat.h"
#include "naldebug.h"
#include "osl/testing.h"
#include "open_support.h"
#include "packet_decoder.h"
#include "packet_fixture.h"

namespace packet_test {
namespace packet_tags_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct TagConfig {
  u32 First = 0;
  u32 Second = 0;
  u32 Shift[3] = {18, 16, 17};
};
std::map<u32, TagConfig> g_tags;
std::vector<std::pair<u32, u32>> g_sia_writes;
std::vector<BOOLEAN> g_extended_vlan;

NAL_STATUS GetTags(NAL_ADAPTER_HANDLE, u32 Kind, u32* First, u32* Second, u32* S0, u32* S1,
                   u32* S2) {
  const TagConfig& c = g_tags[Kind];
  *First = c.First;
  *Second = c.Second;
  *S0 = c.Shift[0];
  if (S1 != nullptr) *S1 = c.Shift[1];
  if (S2 != nullptr) *S2 = c.Shift[2];
  return NAL_SUCCESS;
}
NAL_STATUS SetTags(NAL_ADAPTER_HANDLE, u32 First, u32 Second) {
  g_sia_writes.emplace_back(First, Second);
  return NAL_SUCCESS;
}
NAL_STATUS ExtendedVlan(NAL_ADAPTER_HANDLE, BOOLEAN Enable) {
  g_extended_vlan.push_back(Enable);
  return NAL_SUCCESS;
}
NAL_STATUS StoreContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  _NalHandleToStructurePtr(Handle)->TransmitContext = *Context;
  return NAL_SUCCESS;
}

class TagTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    g_tags.clear();
    g_sia_writes.clear();
    g_extended_vlan.clear();
    adapter_ = std::make_unique<opentest::BareAdapter>();
    adapter_->slots().GetCustomTagConfiguration = GetTags;
    adapter_->slots().SetCustomTagConfiguration = SetTags;
    adapter_->slots().EnableExtendedVlan = ExtendedVlan;
    adapter_->slots().SetTransmitContext = StoreContext;
    node()->AdapterHandle = adapter_->handle();
  }
  void TearDown() override {
    node()->AdapterHandle = nullptr;
    adapter_.reset();
    PacketTest::TearDown();
  }
  // A frame of Format with the VLAN tag count the seeds give: the first
  // seed from Seed whose tag draw comes out as Tags.
  uint16_t BuildWithTags(uint32_t Format, u32 Tags) {
    for (u32 seed = 1; seed < 200; seed++) {
      _ZaroSetRandomSeed(seed);
      if (_ZaroRandom() % 3 != Tags) continue;
      _ZaroSetRandomSeed(seed);
      return Build(Format, 0);
    }
    ADD_FAILURE() << "no seed draws " << Tags << " tags";
    return 0;
  }
  static std::vector<uint8_t> Bytes(const uint8_t* At, size_t Count) {
    return std::vector<uint8_t>(At, At + Count);
  }
  std::unique_ptr<opentest::BareAdapter> adapter_;
};

// CTSL2 over IPv4/TCP: node address, broadcast, tags, the tag EtherType,
// the command words (little-endian 0, 1, 2, ...) and the inner type; a
// length above 31, or one shifted by 32, counts as 0.
TEST_F(TagTest, Ctsl2LayoutOverConfigurations) {
  struct Case {
    u32 Words;
    u32 Shift;
    u32 Expected;  // command words in the header
  };
  for (Case c : {Case{0, 18, 0}, Case{5, 18, 5}, Case{31, 18, 31}, Case{31, 32, 0}}) {
    for (u32 tags : {0u, 1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "words " << c.Words << " shift " << c.Shift << " tags "
                                      << tags);
      g_tags[ZARO_TAG_CTSL2] = {c.Words << 18, 0x9100, {c.Shift, 0, 0}};
      const uint16_t size = BuildWithTags(19, tags);
      const u32 length = 16 + 4 * tags + 2 * c.Expected;
      ASSERT_EQ(slot(2)->Length, length);
      EXPECT_THAT(Bytes(frame(), 6), testing::ElementsAreArray(kNodeMac));
      EXPECT_THAT(Bytes(frame() + 6, 6), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
      for (u32 t = 0; t < tags; t++) {
        EXPECT_EQ(Be16(frame() + 12 + 4 * t), 0x8100);
        EXPECT_EQ(Be16(frame() + 14 + 4 * t), tags == 2 && t == 0 ? 30 : 100);
      }
      const uint8_t* type = frame() + 12 + 4 * tags;
      EXPECT_EQ(Be16(type), 0x9100);
      for (u32 w = 0; w < c.Expected; w++) {
        EXPECT_EQ(type[2 + 2 * w], w);
        EXPECT_EQ(type[3 + 2 * w], 0);
      }
      EXPECT_EQ(Be16(frame() + length - 2), 0x0800);
      const DecodedFrame d = DecodeFromIp(frame(), size, length);
      EXPECT_THAT(d.Errors, IsEmpty());
      ASSERT_EQ(d.Layers.size(), 2u);
      EXPECT_EQ(d.Layers[1].Name, "tcp");
      ASSERT_FALSE(g_extended_vlan.empty());
      EXPECT_EQ(g_extended_vlan.back(), tags == 2 ? TRUE : FALSE);
    }
  }
  // 40 words (the field shifted by 17): the error texts and no command tag.
  g_tags[ZARO_TAG_CTSL2] = {40u << 17, 0x9100, {17, 0, 0}};
  NalSetDebugPrintMask(0x900000);
  osl::testing::TakeDebuggerOutput();
  BuildWithTags(19, 0);
  EXPECT_EQ(slot(2)->Length, 16u);
  const std::string output = osl::testing::TakeDebuggerOutput();
  NalSetDebugPrintMask(0);
  EXPECT_NE(output.find("CTSL2 CMD Tag Length exceed the maximum allowed"), std::string::npos);
  EXPECT_NE(output.find("CmdTagLength = 40"), std::string::npos);
}

TEST_F(TagTest, Ctsl3WordsBehindIpv4) {
  g_tags[ZARO_TAG_CTSL3] = {0xC0FFEE01, 3u << 19 | 0x5A, {19, 0, 0}};
  params_.MaxRandomPacketSize = 1500;  // no room kept for a trailer
  const uint16_t size = Build(20, 200);
  ASSERT_EQ(size, 200);
  const uint8_t* tag = frame() + 34;
  EXPECT_EQ(frame()[23], 50);  // the IPv4 protocol that announces the tag
  EXPECT_EQ(Be32(tag), 0xC0FFEE01u);
  EXPECT_EQ(Be32(tag + 4), 0x02DA5487u);
  EXPECT_EQ(Be32(tag + 8), 0x5A000000u);
  EXPECT_EQ(Be32(tag + 12), 0x02DA5487u);
  EXPECT_EQ(Be32(tag + 16), 0x06000001u);
  EXPECT_EQ(Be32(tag + 20), 1u);
  EXPECT_EQ(Be32(tag + 24), 2u);
  EXPECT_EQ(slot(1)->Length, 16u + 12u);
  EXPECT_EQ(Be16(frame() + 16), 200 - 14);  // the IPv4 total length covers the tag
  // 15 words at most; above, none.
  g_tags[ZARO_TAG_CTSL3] = {0, 15u << 19, {19, 0, 0}};
  Build(20, 200);
  EXPECT_EQ(slot(1)->Length, 16u + 60u);
  for (u32 words : {16u, 20u}) {
    g_tags[ZARO_TAG_CTSL3] = {0, words << 18, {18, 0, 0}};
    Build(20, 200);
    EXPECT_EQ(slot(1)->Length, 16u) << words;
  }
}

// SIA: EtherType 0x8847, skip words and the trailer; with the multicast
// flag the IP header again (GRE, TTL 255) and the label word; without the
// trailer flag no trailer. The configuration is written back.
TEST_F(TagTest, SiaVariants) {
  struct Case {
    bool Multicast;
    bool NoTrailer;
    u32 Skip;
  };
  for (Case c : {Case{false, false, 3}, Case{true, false, 3}, Case{false, true, 0},
                 Case{true, true, 29}}) {
    for (u32 tags : {0u, 2u}) {
      SCOPED_TRACE(testing::Message() << "multicast " << c.Multicast << " no trailer "
                                      << c.NoTrailer << " skip " << c.Skip << " tags " << tags);
      const u32 first = 0xAB000000 | c.Skip << 18 | (c.Multicast ? 0x10000 : 0) |
                        (c.NoTrailer ? 0x20000 : 0);
      g_tags[ZARO_TAG_SIA] = {first, 0x70000000, {18, 16, 17}};
      g_sia_writes.clear();
      const uint16_t size = BuildWithTags(21, tags);
      const u32 length = 14 + 4 * tags + 2 * c.Skip + (c.Multicast ? 24 : 0) + (c.NoTrailer ? 0 : 2);
      ASSERT_EQ(slot(2)->Length, length);
      const uint8_t* type = frame() + 12 + 4 * tags;
      EXPECT_EQ(Be16(type), c.Multicast ? 0x0800 : 0x8847);
      u32 at = 12 + 4 * tags + 2;
      if (c.Multicast) {
        const uint8_t* copy = frame() + at;
        EXPECT_EQ(copy[0], 0x45);
        EXPECT_EQ(copy[8], 255);
        EXPECT_EQ(copy[9], 47);
        EXPECT_EQ(Be32(copy + 12), Be32(frame() + length + 12));  // the real header's source
        EXPECT_EQ(Be32(frame() + at + 20), 0x00008848u);
        at += 24;
      }
      for (u32 w = 0; w < c.Skip; w++) EXPECT_EQ(frame()[at + 2 * w], w);
      if (!c.NoTrailer) {
        EXPECT_EQ(Be16(frame() + length - 2), 0x0800);
      }
      const DecodedFrame d = DecodeFromIp(frame(), size, length);
      EXPECT_THAT(d.Errors, IsEmpty());
      ASSERT_EQ(g_sia_writes.size(), 1u);
      EXPECT_EQ(g_sia_writes[0].first, (first & 0xFFFF0000) | (c.Multicast ? 0x8848u : 0u));
      EXPECT_EQ(g_sia_writes[0].second,
                0x70000000u | (tags != 0 ? 100u : 0u) << 16 | (c.Multicast ? 0x0800u : 0x8847u));
    }
  }
}

// The RSS test frame behind the tag its offload mode asks for: CTSL2 ahead
// of SIA in place of the Ethernet header, its second address the
// destination given (or its own first address), CTSL3 between IPv4 and
// TCP (IPv4 protocol 50); without a tag an Ethernet header to the
// destination or the node itself.
TEST_F(TagTest, RssFramesBehindTheTagsOfTheirMode) {
  g_tags[ZARO_TAG_CTSL2] = {0, 0x9100, {18, 0, 0}};
  g_tags[ZARO_TAG_SIA] = {0, 0, {18, 16, 17}};
  g_tags[ZARO_TAG_CTSL3] = {0, 0, {19, 0, 0}};
  ZARO_RSS_TEST_VECTOR vector = {};
  vector.SourceAddress[3] = 0x0A000001;
  vector.DestinationAddress[3] = 0x0A000002;
  vector.SourcePort = 2794;
  vector.DestinationPort = 1766;
  vector.PacketType = 1;
  const uint8_t to[6] = {0x02, 0x7E, 0x57, 0x00, 0x00, 0x44};
  struct Case {
    u32 Mode;
    bool GiveDestination;
    u16 TypeAt12;  // the EtherType behind the addresses and VLAN tags
    const uint8_t* Second;
  };
  const Case cases[] = {
      {0x1000000, true, 0x0800, nullptr},
      {0x1000000, false, 0x0800, nullptr},
      {0x1000000 | 0x10000000, true, 0x9100, to},
      {0x1000000 | 0x10000000, false, 0x9100, kNodeMac},
      {0x1000000 | 0x10000000 | 0x40000000, true, 0x9100, to},
      {0x1000000 | 0x40000000, true, 0x8847, to},
      {0x1000000 | 0x40000000, false, 0x8847, kNodeMac},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Mode << " " << c.GiveDestination);
    adapter_->get()->OffloadMode.Current = c.Mode;
    params_.PacketSize = 200;
    const uint16_t size = _ZaroBuildRssTestPacket(node(), &params_, &vector, 0,
                                                  c.GiveDestination ? const_cast<u8*>(to) : nullptr,
                                                  frame());
    ASSERT_EQ(size, 200);
    // Behind the addresses and the VLAN tags the tag drew.
    u32 at = 12;
    while (c.TypeAt12 != 0x0800 && at < 20 && Be16(frame() + at) == 0x8100) at += 4;
    EXPECT_EQ(Be16(frame() + at), c.TypeAt12);
    if (c.Second != nullptr) {
      EXPECT_THAT(Bytes(frame(), 6), testing::ElementsAreArray(kNodeMac));
      EXPECT_THAT(Bytes(frame() + 6, 6), testing::ElementsAreArray(c.Second, 6));
    } else {
      EXPECT_THAT(Bytes(frame(), 6),
                  testing::ElementsAreArray(c.GiveDestination ? to : kNodeMac, 6));
    }
  }
  // CTSL3 sits between IPv4 and TCP.
  adapter_->get()->OffloadMode.Current = 0x1000000 | 0x20000000;
  params_.PacketSize = 200;
  ASSERT_EQ(_ZaroBuildRssTestPacket(node(), &params_, &vector, 0, nullptr, frame()), 200);
  EXPECT_EQ(frame()[14 + 9], 50);
  // A frame whose vector does not count without the RSS bit: zero flows.
  adapter_->get()->OffloadMode.Current = 0;
  ASSERT_EQ(_ZaroBuildRssTestPacket(node(), &params_, &vector, 0, nullptr, frame()), 200);
  EXPECT_EQ(Be32(frame() + 14 + 12), 0u);
  EXPECT_EQ(Be16(frame() + 34), 0);
}

TEST_F(TagTest, TagsThatDoNotFitTheirHeadersAreRefused) {
  g_tags[ZARO_TAG_CTSL2] = {0, 0x9100, {18, 0, 0}};
  g_tags[ZARO_TAG_CTSL3] = {0, 1u << 19, {19, 0, 0}};
  auto build = [&](std::initializer_list<ZARO_PACKET_HEADER_TYPE> Types) {
    _ZaroClearPacketHeaders(node());
    for (ZARO_PACKET_HEADER_TYPE t : Types) _ZaroAddPacketHeader(node(), t);
    params_.PacketFormat = 0xFF370000;
    params_.PacketSize = 100;
    const uint16_t size = _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
    return size == 0 ? _ZaroGetLastBuildStatus() : NAL_SUCCESS;
  };
  // CTSL2 straight over UDP (no IP header inside).
  EXPECT_EQ(build({ZARO_HEADER_UDP, ZARO_HEADER_CTSL2}), ZARO_UNSUPPORTED_HEADER);
  // CTSL3 with no IP header outside it.
  EXPECT_EQ(build({ZARO_HEADER_TCP, ZARO_HEADER_CTSL3}), ZARO_UNSUPPORTED_HEADER);
  // An SIA header whose EtherType was changed; the check holds with the
  // preset-lengths flag too.
  for (u8 preset : {0, 1}) {
    _ZaroClearPacketHeaders(node());
    _ZaroAddPacketHeader(node(), ZARO_HEADER_IPV4);
    ZARO_PACKET_HEADER* sia = _ZaroAddPacketHeader(node(), ZARO_HEADER_SIA);
    const u32 type_at = Be16(sia->Header.Bytes + 12) == 0x8100 ? (Be16(sia->Header.Bytes + 16) == 0x8100 ? 20 : 16) : 12;
    sia->Header.Bytes[type_at] = 0x12;
    area()->PresetLengths = preset;
    u32 copied = 0;
    EXPECT_EQ(_ZaroCopyPacketHeader(node(), 1, frame(), 0, &copied), ZARO_UNSUPPORTED_HEADER);
  }
  area()->PresetLengths = 0;
}

// More than 29 skip words are none.
TEST_F(TagTest, SiaSkipAbove29IsNone) {
  g_tags[ZARO_TAG_SIA] = {30u << 18, 0x70000000, {18, 16, 17}};
  BuildWithTags(21, 0);
  EXPECT_EQ(slot(2)->Length, 14u + 2u);
}

// The largest tag fits its slot: SIA with two VLAN tags, 29 skip words, the
// IPv6 copy and the trailer.
TEST_F(TagTest, LargestSiaTagFitsItsSlot) {
  g_tags[ZARO_TAG_SIA] = {29u << 18 | 0x10000, 0, {18, 16, 17}};
  for (u32 seed = 1; seed < 200; seed++) {
    _ZaroSetRandomSeed(seed);
    if (_ZaroRandom() % 3 != 2) continue;
    _ZaroSetRandomSeed(seed);
    _ZaroClearPacketHeaders(node());
    for (ZARO_PACKET_HEADER_TYPE t : {ZARO_HEADER_TCP, ZARO_HEADER_IPV6, ZARO_HEADER_SIA})
      _ZaroAddPacketHeader(node(), t);
    ASSERT_EQ(slot(2)->Length, 126u);
    params_.PacketFormat = 0xFF370000;
    params_.PacketSize = 300;
    const uint16_t size = _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
    ASSERT_EQ(size, 300);
    EXPECT_EQ(frame()[20 + 2 + 6], 47);  // the IPv6 copy's next header
    EXPECT_THAT(DecodeFromIp(frame(), size, 126).Errors, IsEmpty());
    return;
  }
  FAIL() << "no seed draws two tags";
}

}  // namespace
}  // namespace packet_tags_test
}  // namespace packet_test
