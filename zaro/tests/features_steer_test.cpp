// The steering feature tests against the library's test family: the
// congestion-notification filters and tag, the receive addresses and
// promiscuous modes, the five-tuple and Streamsort filters and RSS, each
// passing on the healthy family, failing with its status on the matching
// fault, and leaving the adapter as it found it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features_family_fixture.h"

namespace wiretest {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr u32 kRxFilters = 31;
constexpr u32 kBcnTx = 34;
constexpr u32 kBcnRxFilter4 = 35;
constexpr u32 kBcnRxAllFilters = 36;
constexpr u32 kTuple = 32;
constexpr u32 kRss = 41;
constexpr u32 kStreamsort = 45;

using SteerTest = FamilyTest;

// ---- Congestion notification ----

TEST_F(SteerTest, BcnRxFramesLandOnEveryQueueThroughTheFilter) {
  for (u32 id : {kBcnRxFilter4, kBcnRxAllFilters}) {
    port_.sent.clear();
    EXPECT_EQ(Perform(id), NAL_SUCCESS) << id;
    const u32 filters = id == kBcnRxFilter4 ? 1 : 8;
    EXPECT_EQ(Sent().size(), filters * port_.queues) << id;
    for (u32 f = 0; f < 8; f++) EXPECT_FALSE(Family().EtherTypeFilterOn(f)) << f;
  }
  // A frame on the wrong queue, or through the wrong filter, fails.
  Family().Faults.EtherTypeWrongQueue = true;
  EXPECT_EQ(Perform(kBcnRxFilter4), ZARO_PACKET_FAILED_VALIDATION);
  Family().Faults.EtherTypeWrongQueue = false;
  Family().Faults.EtherTypeWrongIndex = true;
  EXPECT_EQ(Perform(kBcnRxFilter4), ZARO_PACKET_FAILED_VALIDATION);
}

// Only the index field of the flags counts: a stripped VLAN tag in the
// high bits of the same word leaves a good frame good.
TEST_F(SteerTest, BcnRxFilterIndexIgnoresTheOtherFlagBits) {
  port_.receive_model = [](Port& Self, const Frame& F) {
    Frame tagged = F;
    tagged.status |= 0xAB000000;  // a VLAN tag's bits 24-31, beside index 4 in bits 20-22
    FeatureFamily::Family(Self);
    Self.rx[0].push_back(tagged);
  };
  // Every frame lands on queue 0 with index 0 plus the tag bits: queue 0
  // through filter 0 passes, queue 1 is missed.
  port_.queues = 1;
  ZARO_TXRX_PARAMETERS p = {};
  p.AcceptBroadcastPackets = 1;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroGenericTestBcnRx(Node(), &p, 0, &stop), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGenericTestBcnRx(Node(), &p, 4, &stop), ZARO_PACKET_FAILED_VALIDATION);
}

TEST_F(SteerTest, BcnRxWithoutQueuesPassesAndTurnsTheFilterOff) {
  port_.queues = 0;
  ZARO_TXRX_PARAMETERS p = {};
  ZARO_EVENT stop = 0;
  EXPECT_EQ(NalConfigureBcn(Handle(), 0, 4, 0x8886, TRUE), NAL_SUCCESS);
  EXPECT_EQ(_ZaroGenericTestBcnRx(Node(), &p, 4, &stop), NAL_SUCCESS);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(Family().EtherTypeFilterOn(4));
}

// The receive test gives up its receive resources and leaves queue 0
// current both ways on every path: without link (nothing sent), with a
// frame that comes back different, and after a run over every queue.
TEST_F(SteerTest, BcnRxFailuresLeaveQueueZeroAndNoResources) {
  ZARO_EVENT stop = 0;
  const auto healthy = port_.receive_model;
  struct Case {
    const char* What;
    bool Link;
    bool Corrupt;
    ZARO_STATUS Status;
    size_t Sent;
  };
  for (Case c : {Case{"no link", false, false, NAL_NO_LINK, 0},
                 Case{"a payload byte changed", true, true, ZARO_PACKET_FAILED_VALIDATION, 1},
                 Case{"healthy", true, false, NAL_SUCCESS, 8}}) {
    SCOPED_TRACE(c.What);
    port_.link = c.Link;
    port_.sent.clear();
    Log() = {};
    port_.receive_model = healthy;
    if (c.Corrupt) {
      port_.receive_model = [healthy](Port& Self, const Frame& F) {
        Frame changed = F;
        changed.bytes[50] ^= 0x01;  // compared from byte 44
        healthy(Self, changed);
      };
    }
    ZARO_TXRX_PARAMETERS p = {};
    p.AcceptBroadcastPackets = 1;
    NalSetCurrentTxQueue(Handle(), 3);
    NalSetCurrentRxQueue(Handle(), 5);
    EXPECT_EQ(_ZaroGenericTestBcnRx(Node(), &p, 2, &stop), c.Status);
    EXPECT_EQ(Sent().size(), c.Sent);
    EXPECT_EQ(Log().FreedAll, 1u);
    EXPECT_EQ(port_.rx_queue, 0u);
    EXPECT_EQ(port_.tx_queue, 0u);
    EXPECT_FALSE(Family().EtherTypeFilterOn(2));
    if (c.Status == NAL_SUCCESS) {
      EXPECT_EQ(p.RxQueueNumber, port_.queues - 1);
    }
  }
}

// One transmit queue sends 10 frames whose tag ends in 0xFF; two queues
// send 20, queue 1's ending in 0xFE.
TEST_F(SteerTest, BcnTxTagsEveryFrameOfTheFirstTwoQueues) {
  struct Case {
    u32 Queues;
    u32 Frames;
  };
  for (Case c : {Case{1, 10}, Case{2, 20}, Case{4, 20}}) {
    port_.queues = c.Queues;
    port_.sent.clear();
    EXPECT_EQ(Perform(kBcnTx), NAL_SUCCESS) << c.Queues;
    ASSERT_EQ(Sent().size(), c.Frames);
    for (u32 n = 0; n < c.Frames; n++) {
      const std::vector<u8>& f = Sent()[n].bytes;
      EXPECT_THAT(std::vector<u8>(f.begin() + 16, f.begin() + 20),
                  ElementsAre(0x88, 0x86, 0x00, n < 10 ? 0xFF : 0xFE));
    }
    EXPECT_EQ(OffloadMode(), 0u);
  }
  const u32 stops = port_.stops;
  Family().Faults.NoCmTag = true;
  EXPECT_EQ(Perform(kBcnTx), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(port_.stops, stops + 1) << "stopped on the failing path too";
  Family().Faults.NoCmTag = false;
  Family().Faults.CmTagShifted = true;
  EXPECT_EQ(Perform(kBcnTx), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(OffloadMode(), 0u);
  // The right tag in its place, but written over the frame: the frame
  // did not grow by the tag's four bytes.
  Family().Faults.CmTagShifted = false;
  Family().Faults.CmTagOverwrites = true;
  port_.sent.clear();
  EXPECT_EQ(Perform(kBcnTx), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Sent().size(), 1u);
}

// A link that cannot be set up (no loopback mode for the node and no link
// settings) ends the transmit test before any frame; frames that never come
// back end it at the first. The adapter is stopped with offloads off.
TEST_F(SteerTest, BcnTxFailuresStopTheAdapter) {
  struct Case {
    const char* What;
    u32 LoopbackMode;
    bool Drop;
    ZARO_STATUS Status;
    size_t Sent;
  };
  for (Case c : {Case{"no link set-up", 0, false, NAL_NOT_IMPLEMENTED, 0},
                 Case{"frames lost", ZARO_LOOPBACK_MAC, true, ZARO_PACKET_FAILED_VALIDATION, 1}}) {
    SCOPED_TRACE(c.What);
    Node()->LoopbackMode = c.LoopbackMode;
    if (c.Drop) port_.receive_model = [](Port&, const Frame&) {};
    port_.sent.clear();
    const u32 stops = port_.stops;
    ZARO_TXRX_PARAMETERS p = {};
    p.EnableOffloads = 0x80000;
    p.AcceptBroadcastPackets = 1;
    ZARO_EVENT stop = 0;
    EXPECT_EQ(_ZaroGenericTestBcnTx(Node(), &p, nullptr, &stop), c.Status);
    EXPECT_EQ(Sent().size(), c.Sent);
    EXPECT_EQ(port_.stops, stops + 1);
    EXPECT_EQ(OffloadMode(), 0u);
  }
}

// ---- Receive addresses ----

// Six addresses in entries 0 to 5 and seven frames per pass, unicast then
// multicast: the six arrive, the seventh only once promiscuous mode 1 (then
// 2) lets it in. Every path leaves the station address in entry 0, entries
// 1 to 5 empty, no promiscuous mode and the adapter stopped.
TEST_F(SteerTest, RxFiltersReceiveTheProgrammedAddressesAndThePromiscuousFrame) {
  Family().FilterAddresses = true;
  struct Case {
    const char* What;
    void (*Fault)(FamilyFaults&);
    bool Link;
    NAL_STATUS Transmit;
    ZARO_STATUS Status;
    size_t Sent;
    std::vector<u32> Modes;
  };
  const Case cases[] = {
      {"healthy", [](FamilyFaults&) {}, true, NAL_SUCCESS, NAL_SUCCESS, 16, {0, 1, 0, 2, 0}},
      {"an unprogrammed address let through", [](FamilyFaults& f) { f.OpenAddresses = true; },
       true, NAL_SUCCESS, ZARO_UNEXPECTED_PACKETS, 8, {0, 1, 0}},
      {"an entry that never matches", [](FamilyFaults& f) { f.IgnoredEntry = 3; }, true,
       NAL_SUCCESS, ZARO_PACKET_NOT_RECEIVED, 8, {0, 1, 0}},
      {"promiscuous mode without effect", [](FamilyFaults& f) { f.PromiscuousIgnored = true; },
       true, NAL_SUCCESS, ZARO_PACKET_NOT_RECEIVED, 8, {0, 1, 0}},
      {"no link", [](FamilyFaults&) {}, false, NAL_SUCCESS, NAL_NO_LINK, 0, {}},
      {"a refused transmit", [](FamilyFaults&) {}, true, NAL_INVALID_PARAMETER,
       NAL_INVALID_PARAMETER, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Family().Faults = {};
    c.Fault(Family().Faults);
    Family().PromiscuousModes.clear();
    port_.link = c.Link;
    port_.transmit_status = c.Transmit;
    port_.sent.clear();
    for (auto& queue : port_.rx) queue.clear();
    const u32 stops = port_.stops;
    EXPECT_EQ(Perform(kRxFilters), c.Status);
    EXPECT_EQ(Sent().size(), c.Sent);
    EXPECT_EQ(Family().PromiscuousModes, c.Modes);
    EXPECT_GE(port_.stops, stops + 1);
    if (c.Link) {
      EXPECT_EQ(memcmp(Family().Address(0), Node()->MacAddress, 6), 0);
      const u8 none[6] = {};
      for (u32 k = 1; k < 6; k++) EXPECT_EQ(memcmp(Family().Address(k), none, 6), 0) << k;
      EXPECT_EQ(Family().Promiscuous(), 0u);
      EXPECT_TRUE(port_.rx[0].empty()) << "the frames counted are taken";
    }
  }
}

// ---- Five-tuple filters ----

TEST_F(SteerTest, TupleTestSendsTwoFramesPerFilterToTheirQueues) {
  for (u32 filters : {1u, 4u, 7u}) {
    ForgetFilters();
    Family().TupleFilters = filters;
    port_.sent.clear();
    Log() = {};
    const u32 stops = port_.stops;
    EXPECT_EQ(Perform(kTuple), NAL_SUCCESS) << filters;
    EXPECT_EQ(Sent().size(), 2 * filters);
    // Queue 0 is never allocated or disabled; the last queue is given up.
    for (const auto& [queue, count] : Log().Allocated) EXPECT_NE(queue, 0u);
    EXPECT_THAT(Log().Disabled, Not(Contains(0u)));
    ASSERT_FALSE(Log().Freed.empty());
    EXPECT_EQ(Log().Freed.back(), Log().Disabled.back());
    // Each new expected queue gets a ring the size of the previous one's
    // number and the previous one is disabled, from queue 1 on.
    for (size_t k = 0; k < Log().Allocated.size(); k++) {
      const u32 previous = k == 0 ? 1 : Log().Allocated[k - 1].first;
      EXPECT_EQ(Log().Allocated[k].second, previous) << k;
      ASSERT_LT(k, Log().Disabled.size());
      EXPECT_EQ(Log().Disabled[k], previous) << k;
    }
    EXPECT_EQ(OffloadMode(), 0u);
    EXPECT_EQ(port_.stops, stops + 1);
    EXPECT_EQ(port_.rx_queue, 0u);
  }
  Family().Faults.TupleWrongQueue = true;
  EXPECT_EQ(Perform(kTuple), ZARO_PACKET_NOT_RECEIVED);
}

// The caller's parameters come back with broadcast frames accepted and no
// offloads; a frame that cannot be sent ends the test with 0xC86B7004.
TEST_F(SteerTest, TupleTestParametersAndARefusedSend) {
  ZARO_TXRX_PARAMETERS p = {};
  p.EnableOffloads = 0x4000000;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroGenericTestTupleFilters(Node(), &p, nullptr, &stop), NAL_SUCCESS);
  EXPECT_EQ(p.AcceptBroadcastPackets, 1);
  EXPECT_EQ(p.EnableOffloads, 0u);
  port_.transmit_status = NAL_INVALID_PARAMETER;
  port_.sent.clear();
  EXPECT_EQ(Perform(kTuple), ZARO_TRANSMIT_FAILURE);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(OffloadMode(), 0u);
}

TEST_F(SteerTest, TupleTestWithoutFiltersIsNotImplemented) {
  Family().TupleFilters = 0;
  EXPECT_EQ(Perform(kTuple), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(Sent().empty());
  // No family routine for the test filters: the same status, nothing sent,
  // and the clean-up of every path.
  Family().TupleFilters = 4;
  Node()->FamilyTests.ZaroFuncSetupTupleFilters = nullptr;
  ZARO_TXRX_PARAMETERS p = {};
  p.EnableOffloads = 0x4000000;
  ZARO_EVENT stop = 0;
  Log() = {};
  const u32 stops = port_.stops;
  EXPECT_EQ(_ZaroGenericTestTupleFilters(Node(), &p, nullptr, &stop), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(p.EnableOffloads, 0u);
  EXPECT_EQ(Log().Freed, std::vector<u32>{1});
  EXPECT_EQ(Log().Disabled, std::vector<u32>{1});
  EXPECT_EQ(port_.stops, stops + 1);
}

// ---- Streamsort ----

// Pass 0 sends the table's N frames, pass 1 (the fixed flows on) 2N; entry
// i's queue is (i + 1) mod R.
TEST_F(SteerTest, StreamsortPassesSendNThenTwoN) {
  struct Case {
    u32 Filters;
    u32 Queues;
  };
  for (Case c : {Case{6, 8}, Case{6, 4}, Case{3, 1}}) {
    ForgetFilters();
    Family().StreamsortFilters = c.Filters;
    port_.queues = c.Queues;
    port_.sent.clear();
    Log() = {};
    EXPECT_EQ(Perform(kStreamsort), NAL_SUCCESS) << c.Filters << "/" << c.Queues;
    EXPECT_EQ(Sent().size(), 3 * c.Filters);
    const NAL_STREAMSORT_FILTER_CONFIG& config = port_.adapter->StreamSortFilterConfig;
    // The test entries as the set-up fills them.
    for (u32 i = 0; i < c.Filters; i++) {
      const NAL_STREAMSORT_FILTER& f = config.Filters[i];
      EXPECT_EQ(f.Queue, (i + 1) % c.Queues) << i;
      EXPECT_EQ(f.EntryFlag, i + 1) << i;
      EXPECT_EQ(f.SourceAddress[NAL_STREAMSORT_IPV4_WORD], i + 1) << i;
      EXPECT_EQ(f.DestinationAddress[NAL_STREAMSORT_IPV4_WORD], i + 257) << i;
      EXPECT_EQ(f.SourcePort, 257) << i;  // one for all, or neighbours share a signature
      EXPECT_EQ(f.DestinationPort, i + 1) << i;
      EXPECT_EQ(f.FlexBytes, 0x0800) << i;
      EXPECT_EQ(f.FlowType, i & 1) << i;
      EXPECT_EQ(f.Action, 0) << i;
    }
    EXPECT_EQ(config.FlowTypeMask, 7);
    EXPECT_EQ(config.DefaultQueue, 0u);
    EXPECT_EQ(config.Reinitialize, 1);
    EXPECT_EQ(OffloadMode(), 0u);
  }
  port_.queues = 8;
  Family().Faults.StreamsortWrongQueue = true;
  EXPECT_EQ(Perform(kStreamsort), ZARO_PACKET_NOT_RECEIVED);
  // A frame found on the default queue instead still fails.
  Family().Faults = {};
  Family().Faults.StreamsortToDefault = true;
  EXPECT_EQ(Perform(kStreamsort), ZARO_PACKET_NOT_RECEIVED);
}

// Each pass gives up its last queue; the adapter is stopped once the
// filters were set up; a refused send ends the test with 0xC86A0002.
TEST_F(SteerTest, StreamsortReleasesItsQueuesAndStops) {
  Log() = {};
  u32 stops = port_.stops;
  EXPECT_EQ(Perform(kStreamsort), NAL_SUCCESS);
  ASSERT_EQ(Log().Freed.size(), 2u);
  EXPECT_EQ(Log().Disabled.back(), Log().Freed.back());
  EXPECT_NE(Log().Freed[0], 0u);
  EXPECT_NE(Log().Freed[1], 0u);
  EXPECT_EQ(port_.stops, stops + 1);
  port_.transmit_status = NAL_INVALID_PARAMETER;
  stops = port_.stops;
  EXPECT_EQ(Perform(kStreamsort), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(port_.stops, stops + 1);
}

// ---- RSS ----

// Every row's expected hash is the Toeplitz hash of its own fields; rows 0
// to 4 are the published examples, whose hashes (with TCP) are known.
TEST(RssVectorTest, ExpectedHashesAreTheRowsOwn) {
  constexpr u32 kPublished[5] = {0x51CCC178, 0xC626B0EA, 0x5C2B394A, 0xAFC7327F, 0x10E828A2};
  for (u32 r = 0; r < ZARO_RSS_TEST_VECTORS; r++) {
    const ZARO_RSS_TEST_VECTOR& v = kZaroRssTestVectors[r];
    std::vector<u8> input;
    const bool v6 = v.PacketType == 3 || v.PacketType == 5;
    for (const u32* address : {v.SourceAddress, v.DestinationAddress}) {
      for (u32 w = v6 ? 0 : 3; w < 4; w++) {
        const u32 word = address[w];
        if (v6) {
          for (u32 group : {word & 0xFFFF, word >> 16}) {
            input.push_back(static_cast<u8>(group >> 8));
            input.push_back(static_cast<u8>(group));
          }
        } else {
          for (int b = 3; b >= 0; b--) input.push_back(static_cast<u8>(word >> (8 * b)));
        }
      }
    }
    if (v.PacketType == 1 || v.PacketType == 3) {
      for (u16 port : {v.SourcePort, v.DestinationPort}) {
        input.push_back(static_cast<u8>(port >> 8));
        input.push_back(static_cast<u8>(port));
      }
    }
    EXPECT_EQ(v.ExpectedHash, Toeplitz(input)) << r;
    if (r < 5) {
      EXPECT_EQ(v.ExpectedHash, kPublished[r]) << r;
    }
  }
  EXPECT_EQ(kZaroRssTestVectors[0].SourcePort, 2794);
}

TEST_F(SteerTest, RssSendsOneFramePerTableEntry) {
  struct Case {
    u32 Table;
    u32 Queues;
  };
  // Three queues: a table of 128 keeps the hash's low seven bits, so bit 7
  // does not move a frame to another queue.
  for (Case c : {Case{128, 4}, Case{64, 8}, Case{128, 1}, Case{128, 3}}) {
    Family().RssTable = c.Table;
    port_.queues = c.Queues;
    port_.sent.clear();
    Log() = {};
    EXPECT_EQ(Perform(kRss), NAL_SUCCESS) << c.Table << "/" << c.Queues;
    ASSERT_EQ(Sent().size(), c.Table);
    // A table of 128 entries reuses rows 0 to 39: frame 88 + r carries row
    // r's addresses, and its ports where they are hashed (TCP rows).
    for (u32 n = 88; n < c.Table; n++) {
      const Layers now = Family().ParseTagged(Sent()[n].bytes, 0);
      const Layers row = Family().ParseTagged(Sent()[n - 88].bytes, 0);
      ASSERT_TRUE(now.Ip && row.Ip) << n;
      const size_t from = now.V6 ? 8 : 12;
      const u32 type = kZaroRssTestVectors[n - 88].PacketType;
      const size_t to = type == 1 || type == 3 ? now.L4 + 4 : now.L4;
      const std::vector<u8>& f = Sent()[n].bytes;
      const std::vector<u8>& g = Sent()[n - 88].bytes;
      EXPECT_TRUE(std::equal(f.begin() + now.L3 + from, f.begin() + to, g.begin() + row.L3 + from))
          << n;
    }
    // Queues 1 to Q - 1 are disabled and freed afterwards.
    for (u32 q = 1; q < c.Queues; q++) EXPECT_THAT(Log().Disabled, Contains(q));
    EXPECT_THAT(Log().Disabled, Not(Contains(0u)));
    EXPECT_EQ(OffloadMode(), 0u);
  }
}

TEST_F(SteerTest, RssFaultsFailWithTheTrafficStatus) {
  port_.queues = 4;
  // A wrong hash, a wrong type (also one wrong only in the type field's
  // top bit), a frame on another queue.
  for (bool FamilyFaults::*fault :
       {&FamilyFaults::RssWrongHash, &FamilyFaults::RssWrongType, &FamilyFaults::RssTypeHighBit,
        &FamilyFaults::RssWrongQueue}) {
    Family().Faults = {};
    Family().Faults.*fault = true;
    EXPECT_EQ(Perform(kRss), ZARO_PACKET_FAILED_VALIDATION);
  }
  Family().Faults = {};
  // A redirection table that disagrees with the software's queue.
  port_.adapter.slots().GetRssRedirectionTableEntry = [](NAL_ADAPTER_HANDLE, u32 Hash) {
    return (Hash + 1) % 4;
  };
  EXPECT_EQ(Perform(kRss), ZARO_HW_CONFIGURATION_FAILURE);
}

// A link that cannot be set up, or a receive queue that cannot be selected,
// ends the test before its frames, the adapter stopped.
TEST_F(SteerTest, RssSetUpFailuresSendNothing) {
  port_.queues = 4;
  Node()->LoopbackMode = 0;  // and no link settings: nothing to set up
  u32 stops = port_.stops;
  EXPECT_EQ(Perform(kRss), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(port_.stops, stops + 1);
  Node()->LoopbackMode = ZARO_LOOPBACK_MAC;
  port_.adapter.slots().SetCurrentRxQueue = [](NAL_ADAPTER_HANDLE h, u32 Queue) {
    if (Queue == 2) return NAL_INVALID_PARAMETER;
    P(h).rx_queue = Queue;
    return NAL_SUCCESS;
  };
  stops = port_.stops;
  EXPECT_EQ(Perform(kRss), NAL_NOT_ENOUGH_SPACE);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(port_.stops, stops + 1);
}

TEST_F(SteerTest, RssWithoutQueuesOrTableSendsNothing) {
  for (u32 queues : {0u, 4u}) {
    port_.queues = queues;
    Family().RssTable = queues == 0 ? 128 : 0;
    port_.sent.clear();
    EXPECT_EQ(Perform(kRss), 1u) << queues;
    EXPECT_TRUE(Sent().empty());
  }
}

// The switch-tag rounds of the RSS preset hash the IP header behind the tag.
TEST_F(SteerTest, RssRoundsBehindSwitchTags) {
  port_.queues = 4;
  Family().SetTagRegisters(ZARO_TAG_CTSL2, 3u << 18, 0x9100, {18, 0, 0});
  Family().SetTagRegisters(ZARO_TAG_CTSL3, 0x11223344, 1u << 19 | 0x5A, {19, 0, 0});
  Family().SetTagRegisters(ZARO_TAG_SIA, 2u << 18, 0, {18, 16, 17});
  port_.adapter->OffloadMode.Supported = 0xFFFFFFFF;
  port_.sent.clear();
  EXPECT_EQ(Perform(kRss), NAL_SUCCESS);
  EXPECT_EQ(Sent().size(), 4u * 128u);  // the plain round and the three tagged ones
}

}  // namespace
}  // namespace wiretest
