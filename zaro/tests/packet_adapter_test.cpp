// The builders that read and write the adapter: its offload mode, IPsec
// association, filter set-ups, transmit context and fabric-tag flag, on a
// bare adapter structure entered in the handle table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "open_support.h"
#include "packet_decoder.h"
#include "packet_fixture.h"

namespace packet_test {
namespace packet_adapter_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

NAL_STATUS StoreTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context) {
  _NalHandleToStructurePtr(Handle)->TransmitContext = *Context;
  return NAL_SUCCESS;
}

u32 FourFilters(NAL_ADAPTER_HANDLE, u32) {
  return 4;
}
u32 OneSa(NAL_ADAPTER_HANDLE) {
  return 1;
}

class AdapterPacketTest : public PacketTest {
 protected:
  void SetUp() override {
    PacketTest::SetUp();
    adapter_ = std::make_unique<opentest::BareAdapter>();
    adapter_->slots().SetTransmitContext = StoreTransmitContext;
    adapter_->slots().GetMaxFilterCount = FourFilters;
    adapter_->slots().GetMaxIpSecSaCount = OneSa;
    node()->AdapterHandle = adapter_->handle();
  }
  void TearDown() override {
    NAL_ADAPTER_STRUCTURE* a = adapter();
    a->IpSecSaTable.Sa = nullptr;
    a->TupleFilterConfig.Filters = nullptr;
    a->StreamSortFilterConfig.Filters = nullptr;
    node()->AdapterHandle = nullptr;
    adapter_.reset();
    PacketTest::TearDown();
  }
  NAL_ADAPTER_STRUCTURE* adapter() { return adapter_->get(); }
  void SetOffloadMode(u32 Mode) { adapter()->OffloadMode.Current = Mode; }

  std::unique_ptr<opentest::BareAdapter> adapter_;
};

TEST_F(AdapterPacketTest, TransmitContextDescribesTheFrame) {
  ASSERT_EQ(Build(6, 200), 200);
  const NAL_TRANSMIT_CONTEXT& c = adapter()->TransmitContext;
  EXPECT_EQ(c.Flags, 0x40 | 0x02 | 0x10);
  EXPECT_EQ(c.MacHeaderLength, 14);
  EXPECT_EQ(c.IpHeaderLength, 20);
  EXPECT_EQ(c.OuterIpHeaderLength, 20);
  EXPECT_EQ(c.Ipv4, 1);
  EXPECT_EQ(c.L4HeaderLength, 20);
  EXPECT_EQ(c.L4Type, 1);
  EXPECT_EQ(c.L4Offset, 34);
  EXPECT_EQ(c.ChecksumOffset, 50);
  EXPECT_EQ(c.PayloadLength, 200 - 54);
  EXPECT_EQ(c.IpChecksumOffset, 10);

  ASSERT_EQ(Build(16, 300), 300);
  const NAL_TRANSMIT_CONTEXT& t = adapter()->TransmitContext;
  EXPECT_EQ(t.Flags & 0x1000, 0x1000);
  EXPECT_EQ(t.OuterIpHeaderLength, 20);
  EXPECT_EQ(t.TunnelHeaderLength, 8 + 8 + 18);  // VXLAN, its UDP, the inner VLAN Ethernet
}

TEST_F(AdapterPacketTest, FabricTagFlagFollowsTheLastFrame) {
  params_.AddFabricTag = 1;
  Build(2, 64);
  EXPECT_EQ(adapter()->FabricTagEnabled, 1);
  params_.AddFabricTag = 0;
  Build(2, 64);
  EXPECT_EQ(adapter()->FabricTagEnabled, 0);
}

TEST_F(AdapterPacketTest, SegmentSizeOfNewTcpHeaders) {
  SetOffloadMode(0x20000);
  EXPECT_EQ(_ZaroAddPacketHeader(node(), ZARO_HEADER_TCP)->MaximumSegmentSize, 600u);
  SetOffloadMode(0);
  u32 parameter = 560;
  NalSetFeatureParameter(adapter_->handle(), &parameter);
  _ZaroClearPacketHeaders(node());
  EXPECT_EQ(_ZaroAddPacketHeader(node(), ZARO_HEADER_TCP)->MaximumSegmentSize, 560u);
}

TEST_F(AdapterPacketTest, SegmentationOffloadFrame) {
  SetOffloadMode(0x2000);
  params_.PacketFormat = ZaroMakePacketFormat(6, 0);
  params_.PacketSize = 1000;
  ASSERT_EQ(_ZaroBuildOffloadTestPacket(node(), &params_, nullptr, 0, nullptr, frame()), 1000);
  const uint8_t* ip = frame() + 14;
  EXPECT_EQ(Be16(ip + 6), 0x4000);
  EXPECT_EQ(Be32(ip + 12), 0xC0440001u);
  EXPECT_EQ(Be32(ip + 16), 0xC0440002u);
  EXPECT_EQ(Be16(ip + 10), 0);  // left to the adapter
  const uint8_t* tcp = ip + 20;
  EXPECT_EQ(Be16(tcp), 1025);
  EXPECT_EQ(Be16(tcp + 2), 23);
  EXPECT_EQ(tcp[13] & ZARO_TCP_ACK, ZARO_TCP_ACK);
  // The pseudo-header sum without the length, not complemented.
  uint32_t pseudo = 0xC044 + 0x0001 + 0xC044 + 0x0002 + 6;
  EXPECT_EQ(Be16(tcp + 16), (pseudo & 0xFFFF) + (pseudo >> 16));
}

TEST_F(AdapterPacketTest, EspFrameGetsItsTrailer) {
  NAL_IPSEC_SA sa[1] = {};
  sa[0].Mode = 1;
  sa[0].Spi = 0x1234;
  sa[0].IpAddress[3] = 0x0A000002;
  sa[0].TcpSequence = 777;
  sa[0].SequenceCounter = 5;
  adapter()->IpSecSaTable.Sa = sa;
  adapter()->IpSecSaTable.SaCount = 1;
  params_.PacketFormat = ZaroMakePacketFormat(34, 0);
  params_.PacketSize = 97;
  params_.MaxRandomPacketSize = 2000;
  uint16_t size = _ZaroBuildTestPacket(node(), &params_, nullptr, 0, nullptr, frame());
  ASSERT_EQ(size, 118);
  EXPECT_THAT(std::vector<uint8_t>(frame() + 97, frame() + 102), ElementsAre(0, 1, 2, 3, 6));
  for (int i = 102; i < 118; i++) EXPECT_EQ(frame()[i], 0) << i;
  const uint8_t* ip = frame() + 14;
  EXPECT_EQ(ip[9], 50);
  EXPECT_EQ(Be16(ip + 2), 97 - 14 + 21);
  EXPECT_EQ(Be32(ip + 16), 0x0A000002u);
  EXPECT_EQ(InternetChecksum(ip, 20), 0);
  const uint8_t* esp = ip + 20;
  EXPECT_EQ(Be32(esp), 0x1234u);
  EXPECT_EQ(Be32(esp + 4), 6u);
  EXPECT_EQ(Be32(esp + 16 + 4), 777u);  // the TCP sequence of the association
  EXPECT_EQ(sa[0].SequenceCounter, 6u);
  EXPECT_EQ(sa[0].TcpSequence, 777u);
  EXPECT_EQ(adapter()->TransmitContext.IpSecTrailerLength, 21);
}

TEST_F(AdapterPacketTest, TupleFiltersCycleAndSkipDisabledKinds) {
  NAL_TUPLE_FILTER filters[4] = {};
  for (uint32_t i = 0; i < 4; i++) {
    filters[i].Protocol = static_cast<u8>(i % 2);  // TCP, UDP, TCP, UDP
    filters[i].SourceAddress = 0x0A000000 + i;
    filters[i].DestinationAddress = 0x0B000000 + i;
    filters[i].SourcePort = static_cast<u16>(100 + i);
    filters[i].DestinationPort = static_cast<u16>(200 + i);
  }
  adapter()->TupleFilterConfig.Filters = filters;
  adapter()->TupleFilterConfig.ProtocolMask = 0x2;  // UDP only
  SetOffloadMode(0x4000000);
  for (uint32_t packet = 0; packet < 8; packet++) {
    _ZaroClearPacketHeaders(node());
    ASSERT_EQ(_ZaroApplyTupleFilterToPacket(node(), &params_, packet), 0u);
    EXPECT_EQ(adapter()->TupleFilterConfig.CurrentFilter, packet % 4);
    EXPECT_EQ(ZaroFrameFormat(params_.PacketFormat), ZARO_FORMAT_CALLER_STACK);
    uint32_t used = packet % 2 == 0 ? (packet + 1) % 4 : packet % 4;  // a TCP entry moves on
    ASSERT_EQ(slot(0)->Type, ZARO_HEADER_UDP);
    EXPECT_EQ(slot(0)->Header.Udp.SourcePort, 100 + used);
    EXPECT_EQ(slot(1)->Header.Ipv4.DestinationAddress, 0x0B000000 + used);
    EXPECT_EQ(memcmp(slot(2)->Header.Ethernet.Destination, kNodeMac, 6), 0);
  }
  params_.PacketSize = 100;
  uint16_t size = _ZaroBuildPacket(node(), &params_, nullptr, 0, frame());
  ASSERT_EQ(size, 100);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());

  // No enabled entry: nothing is stacked and the format stays.
  adapter()->TupleFilterConfig.ProtocolMask = 0x4;
  _ZaroClearPacketHeaders(node());
  params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  EXPECT_EQ(_ZaroApplyTupleFilterToPacket(node(), &params_, 0), 0u);
  EXPECT_EQ(_ZaroGetPacketHeaderCount(area()), 0);
  EXPECT_EQ(params_.PacketFormat, ZARO_DEFAULT_PACKET_FORMAT);
}

// The fixed flows (mode 1) and the random flows (mode 2) step a kind the
// mask does not enable on to the next kind, at most twice; any other
// non-zero mode stacks a TCP flow of zeros whatever the mask.
TEST_F(AdapterPacketTest, FixedAndRandomFlowsStepTwiceToAnEnabledKind) {
  NAL_TUPLE_FILTER filters[4] = {};
  NAL_TUPLE_FILTER_CONFIG& config = adapter()->TupleFilterConfig;
  config.Filters = filters;
  for (uint32_t i = 0; i < NAL_DEFAULT_FILTER_COUNT; i++) {
    config.DefaultFilters[i].Protocol = static_cast<u8>(i % 2);  // TCP, UDP, ...
    config.DefaultFilters[i].SourcePort = static_cast<u16>(300 + i);
  }
  SetOffloadMode(0x4000000);
  auto stacked = [&](uint32_t Source, uint32_t Mask, uint32_t Packet) {
    config.TupleSource = Source;
    config.ProtocolMask = Mask;
    _ZaroClearPacketHeaders(node());
    EXPECT_EQ(_ZaroApplyTupleFilterToPacket(node(), &params_, Packet), 0u);
    return slot(0)->Type;
  };
  struct Case {
    uint32_t Source;
    uint32_t Mask;
    uint32_t Packet;  // kind: fixed flow (packet mod 4) mod 2, random packet mod 3
    ZARO_PACKET_HEADER_TYPE Stacked;
  };
  const Case cases[] = {
      {NAL_FILTER_SOURCE_DEFAULTS, 0x1, 0, ZARO_HEADER_TCP},
      {NAL_FILTER_SOURCE_DEFAULTS, 0x2, 0, ZARO_HEADER_UDP},   // one step
      {NAL_FILTER_SOURCE_DEFAULTS, 0x4, 0, ZARO_HEADER_SCTP},  // two steps
      {NAL_FILTER_SOURCE_DEFAULTS, 0x1, 1, ZARO_HEADER_TCP},   // UDP, SCTP, TCP
      {NAL_FILTER_SOURCE_DEFAULTS, 0x0, 0, ZARO_HEADER_SCTP},  // no third step
      {NAL_FILTER_SOURCE_RANDOM, 0x7, 1, ZARO_HEADER_UDP},     // kind = packet mod 3
      {NAL_FILTER_SOURCE_RANDOM, 0x7, 2, ZARO_HEADER_SCTP},
      {NAL_FILTER_SOURCE_RANDOM, 0x7, 3, ZARO_HEADER_TCP},
      {NAL_FILTER_SOURCE_RANDOM, 0x1, 1, ZARO_HEADER_TCP},
      {NAL_FILTER_SOURCE_RANDOM, 0x2, 2, ZARO_HEADER_UDP},     // SCTP, TCP, UDP
      {NAL_FILTER_SOURCE_RANDOM, 0x4, 2, ZARO_HEADER_SCTP},
      {3, 0x2, 1, ZARO_HEADER_TCP},
  };
  for (const Case& c : cases) {
    params_.PacketFormat = ZaroMakePacketFormat(2, 5);
    EXPECT_EQ(stacked(c.Source, c.Mask, c.Packet), c.Stacked)
        << "source " << c.Source << " mask " << c.Mask << " packet " << c.Packet;
    // The caller's stack, with the data pattern the caller chose.
    EXPECT_EQ(params_.PacketFormat, 0xFF370005u);
    // An SCTP flow carries one DATA chunk, unordered, beginning and end.
    if (c.Stacked == ZARO_HEADER_SCTP) {
      EXPECT_EQ(slot(0)->ChunkCount, 1u);
      EXPECT_EQ(slot(0)->Data[0], 0);
      EXPECT_EQ(slot(0)->Data[1], 7);
    }
  }
  // The fixed flow's own fields come with it; mode 3 has none.
  stacked(NAL_FILTER_SOURCE_DEFAULTS, 0x2, 1);
  EXPECT_EQ(slot(0)->Header.Udp.SourcePort, 301);
  stacked(3, 0x1, 1);
  EXPECT_EQ(slot(0)->Header.Tcp.SourcePort, 0);
}

TEST_F(AdapterPacketTest, FiltersNeedTheirOffloadBit) {
  NAL_STREAMSORT_FILTER filters[4] = {};
  adapter()->StreamSortFilterConfig.Filters = filters;
  adapter()->StreamSortFilterConfig.FlowTypeMask = 0x7;
  params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  EXPECT_EQ(_ZaroApplyFlowFilterToPacket(node(), &params_, 3), 0u);
  EXPECT_EQ(_ZaroGetPacketHeaderCount(area()), 0);
  SetOffloadMode(0x2000000);
  EXPECT_EQ(_ZaroApplyFlowFilterToPacket(node(), &params_, 3), 0u);
  EXPECT_EQ(adapter()->StreamSortFilterConfig.CurrentFilter, 3);
  EXPECT_EQ(slot(0)->Type, ZARO_HEADER_TCP);
}

TEST_F(AdapterPacketTest, RssVectors) {
  SetOffloadMode(0x1000000);
  ZARO_RSS_TEST_VECTOR vectors[3] = {};
  vectors[0].SourceAddress[3] = 0x42C60A00;
  vectors[0].DestinationAddress[3] = 0xA18E6450;
  vectors[0].PacketType = 2;
  vectors[1].SourceAddress[0] = 0x0DB83FFE;  // groups 3FFE:0DB8 ...
  vectors[1].DestinationAddress[0] = 0x00203FFE;
  vectors[1].SourcePort = 2794;
  vectors[1].DestinationPort = 1766;
  vectors[1].PacketType = 3;
  params_.PacketSize = 120;
  params_.PacketFormat = ZARO_DEFAULT_PACKET_FORMAT;
  uint16_t size = _ZaroBuildRssTestPacket(node(), &params_, vectors, 0, nullptr, frame());
  EXPECT_EQ(params_.PacketFormat, ZARO_DEFAULT_PACKET_FORMAT) << "the caller's format is kept";
  ASSERT_EQ(size, 120);
  EXPECT_EQ(frame()[14 + 9], 253);  // IPv4 with nothing inside
  EXPECT_EQ(Be32(frame() + 14 + 12), 0x42C60A00u);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
  size = _ZaroBuildRssTestPacket(node(), &params_, vectors, 1, nullptr, frame());
  ASSERT_EQ(size, 120);
  EXPECT_EQ(Be16(frame() + 12), 0x86DD);
  EXPECT_EQ(Be16(frame() + 14 + 8), 0x3FFE);
  EXPECT_EQ(Be16(frame() + 14 + 10), 0x0DB8);
  EXPECT_EQ(Be16(frame() + 54), 2794);
  EXPECT_THAT(DecodeFrame(frame(), size).Errors, IsEmpty());
  // The TCP header: sequence and acknowledgement 1, window 0x8000, ACK.
  const uint8_t* tcp = frame() + 54;
  EXPECT_EQ(Be32(tcp + 4), 1u);
  EXPECT_EQ(Be32(tcp + 8), 1u);
  EXPECT_EQ(tcp[13] & ZARO_TCP_ACK, ZARO_TCP_ACK);
  EXPECT_EQ(Be16(tcp + 14), 0x8000);
  // The payload is random data (pattern 1), not the counting bytes of 0.
  bool counting = true;
  for (uint32_t i = 0; i < 16; i++) counting = counting && frame()[74 + i] == i;
  EXPECT_FALSE(counting);
  // Types 4 and 5 are IPv6 alone: no TCP header behind it.
  for (uint32_t type : {4u, 5u}) {
    vectors[2] = vectors[1];
    vectors[2].PacketType = type;
    size = _ZaroBuildRssTestPacket(node(), &params_, vectors, 2, nullptr, frame());
    ASSERT_EQ(size, 120) << type;
    EXPECT_EQ(Be16(frame() + 12), 0x86DD) << type;
    EXPECT_EQ(frame()[14 + 6], 59) << type;  // no next header
  }
}

}  // namespace
}  // namespace packet_adapter_test
}  // namespace packet_test
