// Fenra receive filters, VLAN set-up, statistics, default link settings
// and the start's clean-up on the model.
#include "fenra_txrx_fixture.h"
#include "sim/models/fenra_switch.h"

namespace fenramodule {
namespace {

constexpr u16 kOpAddMacVlan = 0x0250, kOpRemoveMacVlan = 0x0251, kOpMacConfig = 0x0603;

class FenraTxRxFilterTest : public FenraTxRxTest {
 protected:
  void SetUp() override {
    FenraTxRxTest::SetUp();
    OpenForTraffic(nalids::FenraDeviceId(1, 0));
    ASSERT_EQ(NalReadAdapterMacAddress(handle(), station_), NAL_SUCCESS);
  }
  sim::fenra::VsiRecord MainVsi() {
    return sim::fenra::SwitchOf(model()).Vsi(record()->MainVsi.seid);
  }
  // A frame to `mac`, with the VLAN tags given (outermost first).
  static std::vector<u8> FrameTo(const u8* mac, std::vector<u16> tags = {}, u32 size = 80) {
    std::vector<u8> f = Frame(size, 7);
    std::memcpy(f.data(), mac, 6);
    for (size_t i = tags.size(); i-- > 0;) {
      const u8 tag[4] = {0x81, 0x00, static_cast<u8>(tags[i] >> 8), static_cast<u8>(tags[i])};
      f.insert(f.begin() + 12, tag, tag + 4);
    }
    return f;
  }
  std::vector<u16> MacVlanCounts(u16 opcode) {
    std::vector<u16> counts;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == opcode) counts.push_back(c.desc.Get16(16));
    }
    return counts;
  }
  u8 station_[6] = {};
};

// Promiscuous flags 7 and 0 on the main VSI, and what a frame to another
// station meets: dropped without them, taken with unicast promiscuous or a
// filter for its address.
TEST_F(FenraTxRxFilterTest, PromiscuousFlagsAndStationFilters) {
  EXPECT_EQ(MainVsi().promiscuous & 0x7, 0x7) << "the loopback start opens all three";
  const u8 other[6] = {0x00, 0x1B, 0x21, 0x55, 0x66, 0x77};
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(MainVsi().promiscuous & 0x7, 0);
  ASSERT_EQ(Send(FrameTo(other)), NAL_SUCCESS);
  EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(MainVsi().promiscuous & 0x7, 0x1);
  ASSERT_EQ(Send(FrameTo(other)), NAL_SUCCESS);
  EXPECT_EQ(Receive().data, FrameTo(other));
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);
  u8 address[6];
  std::memcpy(address, other, 6);
  ASSERT_EQ(NalSetAdapterMacAddress(handle(), 0, address), NAL_SUCCESS);
  ASSERT_EQ(Send(FrameTo(other)), NAL_SUCCESS);
  EXPECT_EQ(Receive().data, FrameTo(other)) << "a filter for the address";
}

// Each promiscuous flag alone opens its own kind of frame only: 1 unicast
// to another station, 2 multicast, 4 broadcast.
TEST_F(FenraTxRxFilterTest, EachPromiscuousFlagOpensItsKind) {
  const u8 unicast[6] = {0x00, 0x1B, 0x21, 0x55, 0x66, 0x77};
  const u8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u8* kinds[3] = {unicast, multicast, broadcast};
  for (u32 flag : {1u, 2u, 4u}) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(NalSetPromiscuousMode(handle(), flag), NAL_SUCCESS);
    EXPECT_EQ(MainVsi().promiscuous & 0x7, flag);
    for (u32 k = 0; k < 3; k++) {
      ASSERT_EQ(Send(FrameTo(kinds[k])), NAL_SUCCESS);
      EXPECT_EQ(Receive().status == NAL_SUCCESS, flag == 1u << k) << "kind " << k;
    }
  }
}

// VLAN filtering: 127 filters for VLANs 1-127 with 32-byte descriptors;
// enabling twice removes the first call's filters and adds them again;
// both tags of a double-tagged frame are reported; disabling removes them.
TEST_F(FenraTxRxFilterTest, VlanFilteringEnabledTwiceAndTwoTags) {
  ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalGetRxDescriptorType(handle()), 1u);
  EXPECT_TRUE(NalIsVlanIdEnabled(handle(), 5));
  EXPECT_FALSE(NalIsVlanIdEnabled(handle(), 200));
  model().firmware().ClearLog();
  ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(MacVlanCounts(kOpRemoveMacVlan), (std::vector<u16>{127}));
  EXPECT_EQ(MacVlanCounts(kOpAddMacVlan), (std::vector<u16>{127}));
  u32 vlan_filters = 0;
  for (const auto& f : MainVsi().macvlan) {
    if (f.vlan >= 1 && f.vlan <= 127 && std::memcmp(f.mac.data(), station_, 6) == 0) vlan_filters++;
  }
  EXPECT_EQ(vlan_filters, 127u);
  EXPECT_EQ(MainVsi().properties[10], 3) << "accept tagged and untagged, strip";

  ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);
  const std::vector<u8> tagged = FrameTo(station_, {5, 7});
  // A port outside double-VLAN mode (as the start leaves it) strips the
  // outer tag only; in double-VLAN mode both are reported and stripped.
  for (const bool double_vlan : {false, true}) {
    SCOPED_TRACE(double_vlan ? "double VLAN" : "single VLAN");
    ASSERT_EQ(fenra_aq_set_port_parameters(hw(), record()->MainVsi.seid, true, true, double_vlan,
                                           nullptr),
              FENRA_SUCCESS);
    ASSERT_EQ(Send(tagged), NAL_SUCCESS);
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS);
    u64 words[4];
    std::memcpy(words, r.descriptor, sizeof(words));
    EXPECT_EQ((words[0] >> 16) & 0xFFFF, 5u) << "the first tag";
    if (double_vlan) {
      EXPECT_EQ(r.rx_status >> 16, 7u) << "the second tag replaces it";
      EXPECT_EQ(r.data, FrameTo(station_)) << "both tags stripped";
    } else {
      EXPECT_EQ(r.rx_status >> 16, 5u);
      EXPECT_EQ(r.data, FrameTo(station_, {7})) << "the inner tag kept";
    }
  }
  // With VLAN filtering on, a VLAN the filters lack stays out, also by a
  // VLAN-ignoring element of the station and by the promiscuous flags.
  ASSERT_EQ(NalSetAdapterMacAddress(handle(), 0, station_), NAL_SUCCESS);
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 7), NAL_SUCCESS);
  ASSERT_EQ(Send(FrameTo(station_, {200})), NAL_SUCCESS);
  EXPECT_NE(Receive().status, NAL_SUCCESS) << "VLAN 200 is not enabled";
  ASSERT_EQ(Send(FrameTo(station_, {6})), NAL_SUCCESS);
  EXPECT_EQ(Receive().status, NAL_SUCCESS) << "VLAN 6 is";
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);

  ASSERT_EQ(NalEnableVlanFiltering(handle(), FALSE), NAL_SUCCESS);
  EXPECT_FALSE(NalIsVlanIdEnabled(handle(), 5));
  for (const auto& f : MainVsi().macvlan) EXPECT_FALSE(f.vlan >= 1 && f.vlan <= 127) << f.vlan;
}

// A port VLAN: one filter, the id inserted into frames sent untagged.
TEST_F(FenraTxRxFilterTest, PortVlanInserted) {
  ASSERT_EQ(_NalFenraSetupVlanFilteringEx(handle(), 1, 1, 10), NAL_SUCCESS);
  const sim::fenra::VsiRecord vsi = MainVsi();
  EXPECT_EQ(vsi.properties[10], 31);
  EXPECT_EQ(vsi.properties[8] | vsi.properties[9] << 8, 10);
  EXPECT_EQ(vsi.properties[6] & 0x6, 0) << "anti-spoof checks off";
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 0), NAL_SUCCESS);
  ASSERT_EQ(Send(FrameTo(station_)), NAL_SUCCESS);
  const Received r = Receive();
  ASSERT_EQ(r.status, NAL_SUCCESS);
  EXPECT_EQ(r.data, FrameTo(station_, {10}));
  ASSERT_EQ(_NalFenraChangeVlanTag(handle(), 11), NAL_SUCCESS);
  EXPECT_EQ(MainVsi().properties[8], 11);
}

// Store-bad-packets: the register bits, and a frame with a bad CRC kept
// (error bit 0) or dropped.
TEST_F(FenraTxRxFilterTest, StoreBadPackets) {
  regs().Poke(NAL_FENRA_STORE_BAD_PACKETS_REGISTER, 0x1FF);
  ASSERT_EQ(NalSetStoreBadPacket(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_FENRA_STORE_BAD_PACKETS_REGISTER), 0x80000000u);
  model().faults().Set("lanq.crc_errors", 1);
  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  const Received kept = Receive();
  ASSERT_EQ(kept.status, NAL_SUCCESS);
  EXPECT_EQ(kept.rx_status & (1u << 20), 1u << 20);
  ASSERT_EQ(NalSetStoreBadPacket(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_FENRA_STORE_BAD_PACKETS_REGISTER), 0u);
  model().faults().Set("lanq.crc_errors", 1);
  ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
}

struct Stats {
  u64 c[NAL_FENRA_STATISTICS_BYTES / 8];
  u64 at(u32 offset) const { return c[offset / 8]; }
};

// Counters after frames, after a clear, across a wrap; the buffer size
// check; CRC errors as hardware-statistics failures.
TEST_F(FenraTxRxFilterTest, Statistics) {
  Stats s = {};
  EXPECT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(&s), sizeof(s) - 1),
            NAL_NOT_ENOUGH_SPACE);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(&s), sizeof(s)), NAL_SUCCESS);
  for (u32 offset : {0u, 8u, 48u, 56u, 104u, 736u, 784u}) EXPECT_EQ(s.at(offset), 0u) << offset;
  EXPECT_EQ(NalGetHwStatFailures(handle()), 0u);

  for (u32 i = 0; i < 3; i++) {
    ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
    ASSERT_EQ(Receive().status, NAL_SUCCESS);
  }
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(&s), sizeof(s)), NAL_SUCCESS);
  EXPECT_EQ(s.at(56), 3u) << "port unicast sent";
  EXPECT_EQ(s.at(8), 3u) << "port unicast received";
  EXPECT_GE(s.at(48), 3u * 64) << "port bytes sent";
  EXPECT_EQ(s.at(0), s.at(48)) << "port bytes received";
  EXPECT_EQ(s.at(792), 3u) << "VSI unicast sent";
  EXPECT_EQ(s.at(744), 3u) << "VSI unicast received";

  // A counter below its baseline has wrapped once, at its width: 48 bits
  // for a pair, 32 for a single.
  sim::fenra::StatsControl& counters = sim::fenra::StatsOf(model());
  counters.SetCounter(0x300000, 0xFFFFFFFFFFF0ull);
  counters.SetCounter(0x3000E0, 0xFFFFFFF0u);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  counters.SetCounter(0x300000, 0x10);
  counters.SetCounter(0x3000E0, 0x10);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(&s), sizeof(s)), NAL_SUCCESS);
  EXPECT_EQ(s.at(0), 0x20u);
  EXPECT_EQ(s.at(112), 0x20u);

  model().faults().Set("lanq.crc_errors", 2);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  for (u32 i = 0; i < 2; i++) ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  EXPECT_EQ(NalGetHwStatFailures(handle()), 2u);
  while (Receive().status == NAL_SUCCESS) {
  }
}

// A start that fails after the cache was built leaves no cache behind;
// the next start builds it again and frames loop.
TEST_F(FenraTxRxTest, FailedStartShutsTheCacheDown) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(kTrafficFlags), NAL_SUCCESS);
  model().faults().Set("aq.answer", kOpMacConfig | u64{5} << 16 | u64{1} << 32);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_FALSE(fenra_lan_hmc_is_set_up(hw()));
  EXPECT_EQ(hw()->adapter_stopped, 1);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  started_ = true;
  ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), NAL_FENRA_LOOPBACK_MAC));
  const std::vector<u8> frame = Frame(64, 1);
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  EXPECT_EQ(Receive().data, frame);
}

// Default link settings at the Tx/Rx set-up: FEC 10 on the Qelt-PHY
// boards, 1 elsewhere; the emulation platform advertises 32 with
// auto-negotiation on.
TEST_F(FenraTxRxTest, DefaultLinkSettings) {
  struct Case {
    u16 device_id;
    u32 fec;
    bool emulation;
  };
  const Case cases[] = {
      {nalids::fenra::kQeltPhy[0], 10, false},
      {nalids::FenraDeviceId(3, 0), 1, false},
      {nalids::fenra::kEmulation[0], 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_id);
    Start(c.device_id);
    ASSERT_EQ(Open(kTrafficFlags), NAL_SUCCESS);
    const NAL_LINK_SETTINGS& s = adapter()->LinkSettings;
    EXPECT_EQ(s.Size, NAL_LINK_RECORD_SIZE);
    EXPECT_EQ(s.FecMode, c.fec);
    EXPECT_EQ(s.Reserved1, 1);
    EXPECT_EQ(s.LoopbackMode, 0u);
    if (c.emulation) {
      EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 32u);
      EXPECT_EQ(s.ForcedSpeedDuplex, 128u);
      EXPECT_EQ(s.AutoNegEnabled, 1);
    } else {
      EXPECT_NE(s.AutoNegAdvertisedSpeedDuplex, 0u);
      EXPECT_EQ(s.ForcedSpeedDuplex, s.AutoNegAdvertisedSpeedDuplex);
    }
    CloseMachine();
  }
}

}  // namespace
}  // namespace fenramodule
