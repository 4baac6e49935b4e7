// The offload feature tests against the library's test family: receive-side
// coalescing, FCoE, the NVGRE and VXLAN tunnels, the SCTP CRC offloads, the
// wake-up filters, time sync and EEE with flash security. Each passes on the
// healthy family, fails with its status on the matching fault and leaves the
// adapter as it found it; the frames the port sent are read back with the
// independent decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features_family_fixture.h"
#include "packet_decoder.h"

namespace wiretest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr u32 kTimesync = 30;
constexpr u32 kSctpTx = 33;
constexpr u32 kRsc = 37;
constexpr u32 kFcoe = 39;
constexpr u32 kSctpRx = 40;
constexpr u32 kWakeUp = 46;
constexpr u32 kEee = 48;
constexpr u32 kFlashSecurity = 55;
constexpr u32 kNvgreFiltering = 57;
constexpr u32 kNvgreOffload = 58;
constexpr u32 kVxlanFiltering = 59;
constexpr u32 kVxlanOffload = 60;

packet_test::DecodedFrame Decode(const Frame& F) {
  return packet_test::DecodeFrame(F.bytes.data(), F.bytes.size());
}

bool HasLayer(const packet_test::DecodedFrame& D, const std::string& Name) {
  for (const auto& l : D.Layers) {
    if (l.Name == Name) return true;
  }
  return false;
}

// The name of the innermost layer below the tunnel, "" for a plain frame.
std::string InnerTransport(const packet_test::DecodedFrame& D) {
  bool inside = false;
  std::string transport;
  for (const auto& l : D.Layers) {
    if (l.Name == "nvgre" || l.Name == "vxlan") inside = true;
    if (inside && (l.Name == "tcp" || l.Name == "udp" || l.Name == "sctp")) transport = l.Name;
  }
  return transport;
}

using OffloadFeatureTest = FamilyTest;

// ---- Receive-side coalescing ----

TEST_F(OffloadFeatureTest, RscMergesTheInterleavedSegmentsOfThreeFlows) {
  EXPECT_EQ(Perform(kRsc), NAL_SUCCESS);
  // Three flows, each cut into the same number of segments, sent round robin.
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(Sent().size() % 3, 0u);
  EXPECT_GT(Sent().size(), 3u);
  for (size_t n = 0; n + 2 < Sent().size(); n += 3) {
    std::vector<u8> sources;
    for (size_t f = 0; f < 3; f++) {
      const packet_test::DecodedFrame d = Decode(Sent()[n + f]);
      EXPECT_THAT(d.Errors, IsEmpty()) << n + f;
      sources.push_back(Sent()[n + f].bytes[29]);
    }
    EXPECT_THAT(sources, ElementsAre(2, 3, 4)) << n;
  }
  EXPECT_EQ(OffloadMode(), 0u);
  EXPECT_EQ(Family().Throttle, 0u);
}

// The merged count is bits 17-20 of the first descriptor word: a frame
// that reports 8 merged segments (bit 20 alone) is coalesced.
TEST_F(OffloadFeatureTest, RscCountTakesAllFourBits) {
  for (u32 count : {1u, 8u, 15u}) {
    Family().Faults = {};
    Family().Faults.ReportedMergeCount = count;
    EXPECT_EQ(Perform(kRsc), NAL_SUCCESS) << count;
  }
  Family().Faults = {};
}

TEST_F(OffloadFeatureTest, RscFaultsFailWithTheirStatus) {
  struct Case {
    bool FamilyFaults::*Fault;
    ZARO_STATUS Expected;
  };
  for (Case c : {Case{&FamilyFaults::NoCoalescing, ZARO_NOT_COALESCED},
                 Case{&FamilyFaults::CoalescedCorrupt, ZARO_PACKET_FAILED_VALIDATION}}) {
    Family().Faults = {};
    Family().Faults.*c.Fault = true;
    const u32 stops = port_.stops;
    EXPECT_EQ(Perform(kRsc), c.Expected);
    EXPECT_EQ(port_.stops, stops + 1) << "stopped on the failing path";
    EXPECT_EQ(OffloadMode(), 0u);
    EXPECT_EQ(Family().Throttle, 0u);
  }
  // Nothing arrives: the link drops every frame (and what the failed runs
  // left on the queues is gone).
  Family().Faults = {};
  for (auto& queue : port_.rx) queue.clear();
  port_.on_send = [](Port&, u32, Frame&) {};
  EXPECT_EQ(Perform(kRsc), ZARO_PACKET_NOT_RECEIVED);
}

// A merged frame that matches no flow ends the look at the frames, even
// when good merged frames follow; the compare starts at byte 55, so a
// corrupted byte 60 counts.
TEST_F(OffloadFeatureTest, RscStopsAtTheFirstMergedFrameThatMatchesNoFlow) {
  Family().Faults.FirstMergedCorruptAt = 60;
  EXPECT_EQ(Perform(kRsc), ZARO_PACKET_FAILED_VALIDATION);
}

// The test's own failures: frames whose segments do not fit the flow's
// records, a refused send and an adapter whose offloads cannot be set, each
// before any frame arrives; the adapter is stopped each time.
TEST_F(OffloadFeatureTest, RscRefusalsBeforeTheFrames) {
  ZARO_EVENT stop = 0;
  ZARO_TXRX_PARAMETERS p = {};
  p.PacketSize = 16300;  // 28 segments of 600: their headers exceed 18,252 bytes
  p.PacketFormat = 0xFF060001;
  p.EnableOffloads = 0x20000;
  u32 stops = port_.stops;
  EXPECT_EQ(_ZaroGenericTestRsc(Node(), &p, nullptr, &stop), 1u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(port_.stops, stops + 1);

  port_.transmit_status = NAL_INVALID_PARAMETER;
  stops = port_.stops;
  EXPECT_EQ(Perform(kRsc), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(port_.stops, stops + 1);
  EXPECT_EQ(Family().Throttle, 0u);

  port_.transmit_status = NAL_SUCCESS;
  port_.adapter.slots().SetOffloadMode = [](NAL_ADAPTER_HANDLE, u32) { return NAL_NOT_IMPLEMENTED; };
  stops = port_.stops;
  EXPECT_EQ(Perform(kRsc), 1u);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(port_.stops, stops + 1);
}

// ---- FCoE ----

// The redirection modes by adapter, the frames sent 8 bytes short and
// completed by the adapter with a good FC CRC, queue k mod 7 for frame k.
TEST_F(OffloadFeatureTest, FcoeRunsTheModesOfTheAdapter) {
  struct Case {
    NAL_MAC_TYPE Mac;
    u8 Revision;
    bool Legacy;             // the hardware's redirection before the test
    std::vector<u32> Modes;  // the modes run: 0 legacy, 1 default
    std::vector<bool> Calls;
  };
  const Case cases[] = {
      {0x30002, 0, true, {0}, {}},                   // before DovraC: legacy only, no call
      {0x30003, 0, true, {0}, {true}},               // DovraC rev 0: legacy, called
      {0x30003, 1, false, {0, 1}, {true, false}},    // DovraC rev 1: legacy then default
      {0x30004, 0, false, {1}, {}},                  // DovraD: default, no call
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Mac << " rev " << int(c.Revision));
    port_.adapter->MacType = c.Mac;
    port_.adapter->RevisionId = c.Revision;
    NalSetFcoeLegacyMode(Handle(), c.Legacy ? TRUE : FALSE);
    Family().LegacyModeCalls.clear();
    port_.sent.clear();
    Log() = {};
    EXPECT_EQ(Perform(kFcoe), NAL_SUCCESS);
    EXPECT_EQ(Family().LegacyModeCalls, c.Calls);
    ASSERT_EQ(Sent().size(), c.Modes.size() * 2000);
    for (size_t n = 0; n < Sent().size(); n += 97) {
      const packet_test::DecodedFrame d = Decode(Sent()[n]);
      EXPECT_THAT(d.Errors, IsEmpty()) << n;
      const u32 k = static_cast<u32>(n % 1000);
      const bool first_pass = n % 2000 < 1000;
      EXPECT_EQ(d.Fields.at("fcoe.sof"), first_pass ? 0x0Du : 0x0Eu) << n;
      EXPECT_EQ((d.Fields.at("fc.f_ctl") & 0x800000) != 0, first_pass) << n;
      // The second pass of legacy mode carries the queue in RX_ID.
      const bool by_rx = !first_pass && c.Modes[n / 2000] == 0;
      const u64 id = by_rx ? d.Fields.at("fc.rx_id") : d.Fields.at("fc.ox_id");
      EXPECT_EQ(id & 7, k % 7) << n;
    }
    // The last frame built went out completed to its built size.
    EXPECT_EQ(Sent().back().bytes.size(), port_.adapter->FcoeFrameLength);
    // Queues 1 to 7 are given up, the redirection is off.
    for (u32 q = 1; q < 8; q++) {
      EXPECT_THAT(Log().Freed, Contains(q));
      EXPECT_THAT(Log().Disabled, Contains(q));
    }
    EXPECT_FALSE(Family().FcoeFilteringOn());
  }
}

TEST_F(OffloadFeatureTest, FcoeFaultsFailWithTheirStatus) {
  Family().Faults.FcCrcWrong = true;
  EXPECT_EQ(Perform(kFcoe), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Sent().size(), 1u) << "the first bad frame ends the test";
  EXPECT_FALSE(Family().FcoeFilteringOn());
  Family().Faults = {};
  Family().Faults.FcoeWrongQueue = true;
  EXPECT_EQ(Perform(kFcoe), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_FALSE(Family().FcoeFilteringOn());
  // An adapter without the redirection sends nothing.
  port_.sent.clear();
  port_.adapter.slots().EnableRxFcoeFiltering = nullptr;
  EXPECT_EQ(Perform(kFcoe), NAL_NOT_IMPLEMENTED);
  EXPECT_THAT(Sent(), IsEmpty());
}

// ---- NVGRE and VXLAN ----

// 500 frames: k mod 7 a TCP tunnel, else k mod 5 a UDP tunnel, else k mod 3
// not zero a plain frame, else an SCTP tunnel; every tunnel lands on queue
// 1, plain frames on queue 0.
TEST_F(OffloadFeatureTest, TunnelFilteringSteersTunnelsToQueueOne) {
  for (u32 id : {kNvgreFiltering, kVxlanFiltering}) {
    SCOPED_TRACE(id);
    port_.sent.clear();
    Log() = {};
    const u32 calls = Family().CloudFilterCalls;
    const u32 stops = port_.stops;
    EXPECT_EQ(Perform(id), NAL_SUCCESS);
    ASSERT_EQ(Sent().size(), 500u);
    std::map<std::string, u32> kinds;
    for (size_t k = 0; k < Sent().size(); k++) {
      const packet_test::DecodedFrame d = Decode(Sent()[k]);
      EXPECT_THAT(d.Errors, IsEmpty()) << k;
      EXPECT_EQ(HasLayer(d, id == kNvgreFiltering ? "nvgre" : "vxlan"), k % 7 == 0 || k % 5 == 0 ||
                                                                             k % 3 == 0)
          << k;
      kinds[InnerTransport(d)]++;
    }
    EXPECT_EQ(kinds["tcp"], 72u);
    EXPECT_EQ(kinds["udp"], 85u);
    EXPECT_EQ(kinds["sctp"], 114u);
    EXPECT_EQ(kinds[""], 229u);
    // The filters were set twice (before the frames were built and after
    // the start), and nothing of the set-up is left.
    EXPECT_EQ(Family().CloudFilterCalls, calls + 2);
    EXPECT_FALSE(Family().CloudFiltersOn());
    EXPECT_EQ(Family().TunnelPort(), 0);
    EXPECT_EQ(OffloadMode(), 0u);
    EXPECT_THAT(Log().Freed, ElementsAre(0u, 1u));
    EXPECT_EQ(port_.stops, stops + 1);
  }
}

TEST_F(OffloadFeatureTest, TunnelFilteringFailuresLeaveNothingBehind) {
  enum Break { kQueue0, kNoLink, kTransmitRefused };
  struct Case {
    const char* What;
    Break How;
    ZARO_STATUS Expected;
  };
  const Case cases[] = {
      {"tunnels on queue 0", kQueue0, ZARO_PACKET_NOT_RECEIVED},
      {"no link", kNoLink, NAL_NO_LINK},
      {"transmit refused", kTransmitRefused, ZARO_TRANSMIT_FAILED},
  };
  for (u32 id : {kNvgreFiltering, kVxlanFiltering}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << id << " " << c.What);
      Family().Faults = {};
      Family().Faults.TunnelsToQueue0 = c.How == kQueue0;
      port_.link = c.How != kNoLink;
      port_.transmit_status = c.How == kTransmitRefused ? NAL_TRANSMIT_TIMEOUT : NAL_SUCCESS;
      EXPECT_EQ(Perform(id), c.Expected);
      EXPECT_FALSE(Family().CloudFiltersOn());
      EXPECT_EQ(Family().TunnelPort(), 0);
      EXPECT_EQ(OffloadMode(), 0u);
    }
  }
  // A refused tunnel port fails VXLAN with the configuration status; NVGRE
  // needs none.
  Family().Faults = {};
  port_.link = true;
  port_.transmit_status = NAL_SUCCESS;
  port_.adapter.slots().AddUdpTunnel = [](NAL_ADAPTER_HANDLE, u16, u8, u8*) {
    return NAL_INVALID_PARAMETER;
  };
  EXPECT_EQ(Perform(kVxlanFiltering), ZARO_HW_CONFIGURATION_FAILURE);
  EXPECT_FALSE(Family().CloudFiltersOn());
  EXPECT_EQ(Perform(kNvgreFiltering), NAL_SUCCESS);
  // A tunnel port that cannot be deleted fails the filtering and offload
  // tests alike; a family without tunnel ports (not implemented) passes.
  family_ = std::make_unique<FeatureFamily>(port_);
  port_.adapter.slots().DelUdpTunnel = [](NAL_ADAPTER_HANDLE, u8) { return NAL_INVALID_PARAMETER; };
  EXPECT_EQ(Perform(kVxlanFiltering), ZARO_HW_CONFIGURATION_FAILURE);
  EXPECT_EQ(Perform(kVxlanOffload), ZARO_HW_CONFIGURATION_FAILURE);
  port_.adapter.slots().AddUdpTunnel = nullptr;
  port_.adapter.slots().DelUdpTunnel = nullptr;
  port_.adapter.slots().ConfigureVxlanUdpPortHandle = nullptr;
  EXPECT_EQ(Perform(kVxlanFiltering), NAL_SUCCESS);
  // No cloud filters in the family: nothing is sent.
  port_.sent.clear();
  Node()->FamilyTests.ZaroFuncSetCloudFilters = nullptr;
  EXPECT_EQ(Perform(kNvgreFiltering), NAL_NOT_IMPLEMENTED);
  EXPECT_THAT(Sent(), IsEmpty());
}

// Pass 0 sends the frames with their inner checksums unfilled (offloads
// off) and expects both error flags; pass 1 lets the adapter fill them.
TEST_F(OffloadFeatureTest, TunnelOffloadFillsAndJudgesTheInnerChecksums) {
  for (u32 id : {kNvgreOffload, kVxlanOffload}) {
    SCOPED_TRACE(id);
    port_.sent.clear();
    Log() = {};
    const u32 stops = port_.stops;
    EXPECT_EQ(Perform(id), NAL_SUCCESS);
    ASSERT_EQ(Sent().size(), 200u);
    std::map<std::string, u32> kinds;
    for (size_t n = 0; n < Sent().size(); n++) {
      const packet_test::DecodedFrame d = Decode(Sent()[n]);
      kinds[InnerTransport(d)]++;
      // The second pass's frames leave with every checksum right.
      if (n >= 100) {
        EXPECT_THAT(d.Errors, IsEmpty()) << n;
      } else {
        EXPECT_THAT(d.Errors, Not(IsEmpty())) << n;
      }
    }
    // Each pass gives up queue 0 and ends with offloads off; the adapter
    // is stopped once.
    EXPECT_THAT(Log().Freed, ElementsAre(0u, 0u));
    EXPECT_THAT(Log().Disabled, ElementsAre(0u, 0u));
    EXPECT_EQ(port_.stops, stops + 1);
    // k mod 5 TCP, else k mod 3 UDP, else SCTP: per pass 20, 27, 53.
    EXPECT_EQ(kinds["tcp"], 40u);
    EXPECT_EQ(kinds["udp"], 54u);
    EXPECT_EQ(kinds["sctp"], 106u);
    EXPECT_EQ(Family().TunnelPort(), 0);
    EXPECT_EQ(OffloadMode(), 0u);
  }
  Family().Faults.NoInnerChecksums = true;
  EXPECT_EQ(Perform(kVxlanOffload), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Family().TunnelPort(), 0);
  Family().Faults = {};
  Family().Faults.NoChecksumFlags = true;
  port_.sent.clear();
  EXPECT_EQ(Perform(kNvgreOffload), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Sent().size(), 1u) << "pass 0 fails on its first frame";
  // Pass 1 needs both checksums filled: an inner IPv4 checksum left
  // unfilled fails it.
  Family().Faults = {};
  Family().Faults.InnerFillsDropped = 0x1;
  EXPECT_EQ(Perform(kNvgreOffload), ZARO_PACKET_FAILED_VALIDATION);
  // Pass 0 needs both error flags: either one alone fails it too.
  for (u32 dropped : {0x20u, 0x40u}) {
    Family().Faults = {};
    Family().Faults.ChecksumFlagsDropped = dropped;
    port_.sent.clear();
    EXPECT_EQ(Perform(kVxlanOffload), ZARO_PACKET_FAILED_VALIDATION) << dropped;
    EXPECT_EQ(Sent().size(), 1u) << dropped;
  }
}

// ---- SCTP CRC offloads ----

TEST_F(OffloadFeatureTest, SctpTxCrcIsFilledByTheAdapter) {
  port_.sent.clear();
  EXPECT_EQ(Perform(kSctpTx), NAL_SUCCESS);
  ASSERT_EQ(Sent().size(), 100u);
  for (const Frame& f : Sent()) {
    const packet_test::DecodedFrame d = Decode(f);
    EXPECT_TRUE(HasLayer(d, "sctp"));
    EXPECT_THAT(d.Errors, IsEmpty());
  }
  EXPECT_EQ(OffloadMode(), 0u);
  Family().Faults.SctpNoCrcInsertion = true;
  EXPECT_EQ(Perform(kSctpTx), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(OffloadMode(), 0u);
}

TEST_F(OffloadFeatureTest, SctpRxCrcVerdictsOfGoodAndCorruptedFrames) {
  port_.sent.clear();
  EXPECT_EQ(Perform(kSctpRx), NAL_SUCCESS);
  ASSERT_EQ(Sent().size(), 200u);
  for (size_t n = 0; n < Sent().size(); n++) {
    const packet_test::DecodedFrame d = Decode(Sent()[n]);
    EXPECT_EQ(d.Errors.empty(), n < 100) << n;
    // The second pass adds 1 to the CRC field's first byte (frame byte 42).
    const u64 crc = d.Fields.at("sctp.crc_computed");
    EXPECT_EQ(d.Fields.at("sctp.crc"), n < 100 ? crc : (crc & ~0xFFull) | ((crc + 1) & 0xFF)) << n;
  }
  for (bool FamilyFaults::*fault :
       {&FamilyFaults::SctpBadCrcUnflagged, &FamilyFaults::SctpGoodCrcFlagged}) {
    Family().Faults = {};
    Family().Faults.*fault = true;
    EXPECT_EQ(Perform(kSctpRx), ZARO_PACKET_FAILED_VALIDATION);
  }
  // A family without the judge has nothing to judge with.
  Family().Faults = {};
  Node()->FamilyTests.ZaroFuncCheckSctpCrc = nullptr;
  EXPECT_EQ(Perform(kSctpRx), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Perform(kSctpTx), NAL_NOT_IMPLEMENTED);
}

// Two frames for another station arrive ahead of each test frame: the
// search takes every waiting frame and judges only this node's.
TEST_F(OffloadFeatureTest, SctpJudgesOnlyTheFrameForThisNode) {
  port_.receive_model = [healthy = port_.receive_model](Port& Self, const Frame& F) {
    Frame foreign = F;
    const u8 stranger[6] = {0x02, 0x7E, 0x57, 0x00, 0x09, 0x99};
    std::copy(stranger, stranger + 6, foreign.bytes.begin());
    foreign.bytes[12] = 0x88;  // no IP, so no SCTP marks
    foreign.bytes[13] = 0xB5;
    for (int n = 0; n < 2; n++) healthy(Self, foreign);
    healthy(Self, F);
  };
  for (u32 id : {kSctpTx, kSctpRx}) {
    port_.sent.clear();
    EXPECT_EQ(Perform(id), NAL_SUCCESS) << id;
    EXPECT_EQ(Sent().size(), id == kSctpTx ? 100u : 200u);
  }
  // Only foreign frames: no frame of this node is found, the first ends
  // the test.
  port_.receive_model = [healthy = port_.receive_model](Port& Self, const Frame& F) {
    Frame foreign = F;
    foreign.bytes[0] ^= 0x40;
    healthy(Self, foreign);
  };
  for (u32 id : {kSctpTx, kSctpRx}) {
    port_.sent.clear();
    EXPECT_EQ(Perform(id), ZARO_PACKET_FAILED_VALIDATION) << id;
    EXPECT_EQ(Sent().size(), 1u);
  }
}

// With the switch-tag capabilities the presets add a CTSL2 and an SIA
// round, whose frames carry the SCTP packet behind the tag.
TEST_F(OffloadFeatureTest, SctpRoundsBehindSwitchTags) {
  Family().SetTagRegisters(ZARO_TAG_CTSL2, 3u << 18, 0x9100, {18, 0, 0});
  Family().SetTagRegisters(ZARO_TAG_SIA, 2u << 18, 0, {18, 16, 17});
  port_.adapter->OffloadMode.Supported |= 0x50000000;
  for (u32 id : {kSctpTx, kSctpRx}) {
    SCOPED_TRACE(id);
    port_.sent.clear();
    EXPECT_EQ(Perform(id), NAL_SUCCESS);
    const size_t per_round = id == kSctpTx ? 100 : 200;
    ASSERT_EQ(Sent().size(), 3 * per_round);
    // The plain round decodes from the Ethernet header; the tagged rounds
    // hold the IPv4 header behind the tag.
    for (size_t round = 1; round < 3; round++) {
      const Frame& f = Sent()[round * per_round];
      const Layers l = Family().ParseTagged(f.bytes, round == 1 ? ZARO_TAG_CTSL2 : ZARO_TAG_SIA);
      ASSERT_TRUE(l.Ip) << round;
      EXPECT_EQ(l.Protocol, 132u) << round;
      const size_t ip = l.L3;
      const packet_test::DecodedFrame d =
          packet_test::DecodeFromIp(f.bytes.data(), f.bytes.size(), ip);
      EXPECT_TRUE(HasLayer(d, "sctp")) << round;
      if (id == kSctpTx) {
        EXPECT_THAT(d.Errors, IsEmpty()) << round;
      }
    }
  }
}

// ---- EEE and flash security ----

TEST_F(OffloadFeatureTest, EeeRestsInLowPowerIdleAroundTheTraffic) {
  // EEE off before: off after; on before: on after.
  for (bool initially : {false, true}) {
    NalEnableEee(Handle(), initially ? TRUE : FALSE);
    const u64 start = sim::Clock::Get().NowNs();
    EXPECT_EQ(Perform(kEee), NAL_SUCCESS) << initially;
    u32 value = 0;
    NalGetEeeSetting(Handle(), 1, &value);
    EXPECT_EQ(value != 0, initially);
    NalGetEeeSetting(Handle(), 5, &value);
    EXPECT_EQ(value, 0u) << "forced auto-negotiation released";
    EXPECT_EQ(port_.last_settings.LoopbackMode, 2u) << "PHY loopback";
    EXPECT_EQ(Node()->TxRxCallback.PeriodMs, 0u) << "callback removed";
    EXPECT_LT(sim::Clock::Get().NowNs() - start, 5'000'000'000ull);
  }
}

TEST_F(OffloadFeatureTest, EeeWithoutLowPowerIdleFails) {
  Family().Faults.LpiNeverEntered = true;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroTestEee(Node(), nullptr, &stop), ZARO_NO_LOW_POWER_IDLE);
  EXPECT_EQ(stop, 0u) << "the callback's stop request is the test's own";
  // A link that never leaves LPI: the traffic ends after just over 30 s.
  Family().Faults = {};
  Family().Faults.LpiNeverLeft = true;
  const u64 start = sim::Clock::Get().NowNs();
  EXPECT_EQ(ZaroTestEee(Node(), nullptr, &stop), ZARO_NO_LOW_POWER_IDLE);
  const u64 took = sim::Clock::Get().NowNs() - start;
  EXPECT_GT(took, 30'000'000'000ull);
  EXPECT_LT(took, 33'000'000'000ull);
  EXPECT_EQ(stop, 0u);
  // An adapter without EEE settings.
  port_.adapter.slots().GetEeeSetting = nullptr;
  EXPECT_EQ(ZaroTestEee(Node(), nullptr, &stop), NAL_NOT_IMPLEMENTED);
}

// No low power idle before the traffic, or none after it, fails the test.
TEST_F(OffloadFeatureTest, EeeWithoutLowPowerIdleOnOneSideOfTheTrafficFails) {
  for (auto missing : {&FamilyFaults::LpiLatchedLow, &FamilyFaults::LpiNeverReturns}) {
    family_ = std::make_unique<FeatureFamily>(port_);
    Family().Faults.*missing = true;
    ZARO_EVENT stop = 0;
    EXPECT_EQ(ZaroTestEee(Node(), nullptr, &stop), ZARO_NO_LOW_POWER_IDLE);
    EXPECT_EQ(stop, 0u);
  }
}

// A failed LPI read counts as low power idle: the traffic goes on to the
// time limit.
TEST_F(OffloadFeatureTest, EeeFailedLpiReadDuringTheTrafficCountsAsLowPowerIdle) {
  Family().Faults.LpiReadFailsOutside = true;
  ZARO_EVENT stop = 0;
  const u64 start = sim::Clock::Get().NowNs();
  EXPECT_EQ(ZaroTestEee(Node(), nullptr, &stop), ZARO_NO_LOW_POWER_IDLE);
  EXPECT_GT(sim::Clock::Get().NowNs() - start, 30'000'000'000ull);
}

// A caller's loopback word 4 forces auto-negotiation too; word 1 does not.
TEST_F(OffloadFeatureTest, EeeForcesAutonegotiationOnlyInPhyOrExternalLoopback) {
  static std::vector<u32> forced;
  port_.adapter.slots().SetEeeSetting = [](NAL_ADAPTER_HANDLE, u32 Index, u32 Value) {
    if (Index == 5) forced.push_back(Value);
    return NAL_SUCCESS;
  };
  for (u32 loopback : {4u, 1u}) {
    forced.clear();
    NAL_LINK_SETTINGS settings = {};
    settings.Size = NAL_LINK_RECORD_SIZE;
    settings.LoopbackMode = loopback;
    ZARO_EVENT stop = 0;
    EXPECT_EQ(ZaroTestEee(Node(), &settings, &stop), NAL_SUCCESS) << loopback;
    const std::vector<u32> expected = loopback == 4 ? std::vector<u32>{1, 0} : std::vector<u32>{};
    EXPECT_EQ(forced, expected) << loopback;
  }
}

// ---- Wake-up filters ----

// The three frames raise what they can: a broadcast magic packet, a magic
// packet to the station, a plain broadcast; the filters stay armed.
TEST_F(OffloadFeatureTest, WakeUpFramesRaiseTheirOwnCauses) {
  EXPECT_EQ(Perform(kWakeUp), NAL_SUCCESS);
  EXPECT_THAT(Family().WakeUpReads, ElementsAre(0x2u | 0x8 | 0x10, 0x2u | 0x4, 0x8u | 0x10));
  EXPECT_EQ(Family().WakeUpFilters(), 0xF00FFu);
  EXPECT_EQ(Family().WakeUpStatus(), 0x8u | 0x10);
  EXPECT_EQ(port_.stops, 1u);
}

// A cause the frame cannot raise fails the pass that sees it first.
TEST_F(OffloadFeatureTest, WakeUpCauseAFrameCannotRaiseFailsItsPass) {
  struct Case {
    u32 Extra;
    size_t FramesSent;
  };
  for (Case c : {Case{0x4, 1}, Case{0x1, 1}, Case{0x10, 2}, Case{0x8, 2}, Case{0x2, 3}}) {
    Family().Faults.ExtraWakeCauses = c.Extra;
    port_.sent.clear();
    const u32 stops = port_.stops;
    EXPECT_EQ(Perform(kWakeUp), ZARO_WAKE_UP_CAUSE_UNEXPECTED) << c.Extra;
    EXPECT_EQ(Sent().size(), c.FramesSent) << c.Extra;
    EXPECT_EQ(port_.stops, stops + 1) << c.Extra;
  }
}

// A failing wake-up operation ends the test with its status.
TEST_F(OffloadFeatureTest, WakeUpOperationFailuresEndTheTest) {
  NAL_ADAPTER_INTERFACE& s = port_.adapter.slots();
  s.GetWakeUpStatus = nullptr;
  EXPECT_EQ(Perform(kWakeUp), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(Sent().size(), 1u);
  port_.sent.clear();
  s.ClearWakeUpStatus = nullptr;
  EXPECT_EQ(Perform(kWakeUp), NAL_NOT_IMPLEMENTED);
  EXPECT_THAT(Sent(), IsEmpty());
}

// ---- Time sync ----

// 256 frames, each with its stamps checked, on advanced descriptors; the
// adapter is left with legacy descriptors and no offloads.
TEST_F(OffloadFeatureTest, TimesyncChecksTheStampsOf256Frames) {
  EXPECT_EQ(Perform(kTimesync), NAL_SUCCESS);
  EXPECT_EQ(Sent().size(), 256u);
  EXPECT_EQ(OffloadMode(), 0u);
  using T = std::pair<char, u32>;
  EXPECT_THAT(Family().DescriptorTypes, ElementsAre(T{'t', 1}, T{'r', 1}, T{'t', 0}, T{'r', 0}));
  EXPECT_EQ(port_.stops, 1u);
}

// A lost frame ends the test; the clean-up still runs.
TEST_F(OffloadFeatureTest, TimesyncEndsAtALostFrame) {
  port_.on_send = [](Port& To, u32 n, Frame& F) {
    if (n != 5) To.Deliver(F);
  };
  EXPECT_EQ(Perform(kTimesync), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(Sent().size(), 6u);
  EXPECT_EQ(OffloadMode(), 0u);
  EXPECT_EQ(Family().DescriptorTypes.back(), std::make_pair('r', 0u));
  EXPECT_EQ(port_.stops, 1u);
}

TEST_F(OffloadFeatureTest, FlashSecurityJudgesTheProgrammingMode) {
  static NAL_FLASH_MODE mode = 0;
  port_.adapter.slots().GetFlashProgrammingMode = [](NAL_ADAPTER_HANDLE) { return mode; };
  struct Case {
    NAL_FLASH_MODE Mode;
    ZARO_STATUS Expected;
  };
  for (Case c : {Case{NAL_FLASH_MODE_DIRECT, NAL_SUCCESS},
                 Case{NAL_FLASH_MODE_PROTECTED, ZARO_FLASH_SECURITY_FAILED},
                 Case{NAL_FLASH_MODE_NO_FLASH, ZARO_FLASH_SECURITY_FAILED},
                 Case{NAL_FLASH_MODE_NOT_REPORTED, ZARO_FEATURE_NOT_SUPPORTED},
                 Case{NAL_FLASH_MODE_PROTECTED_CORRUPTED, ZARO_FLASH_SECURITY_FAILED}}) {
    mode = c.Mode;
    EXPECT_EQ(Perform(kFlashSecurity), c.Expected) << c.Mode;
  }
}

}  // namespace
}  // namespace wiretest
