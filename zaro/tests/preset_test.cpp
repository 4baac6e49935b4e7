// The preset tests over a small test family: the record each preset hands
// its slot, the offload refusals, the rounds chosen by the offload
// capabilities, the generic loopback fall-backs and the BCN filter walk.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "zaroentries.h"

namespace {

// The slot functions capture nothing and are handed no fixture, so they report through this
// global, and the tests steer them through it as well. Assigning {} clears the recordings and also
// puts result, fail_at_call and media back to their defaults, so set those after a reset.
struct Seen {
  // Stored by value: an entry keeps what its call was handed even if a preset reuses one record
  // for the next round.
  std::vector<ZARO_TXRX_PARAMETERS> records;  // one per slot call
  std::vector<u32> indexes;                   // BCN filter indexes
  std::vector<u32> kinds;                     // preset loopback kinds
  ZARO_STATUS result = NAL_SUCCESS;
  int fail_at_call = 0;  // 1-based; 0: none fails
  u32 media = 0;
};
Seen g_seen;

// Call it only after the record has been pushed, because the vector's size serves as the 1-based
// number of the current call. With fail_at_call 2, the first call sees size 1 and returns result,
// the second sees size 2 and returns 0xC86B0BAD. The size is then at least 1, so a fail_at_call of
// 0 matches no call.
ZARO_STATUS Next() {
  const int call = static_cast<int>(g_seen.records.size());
  return call == g_seen.fail_at_call ? 0xC86B0BADu : g_seen.result;
}

ZARO_STATUS FeatureSlot(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS* p, NAL_LINK_SETTINGS*, ZARO_EVENT*) {
  g_seen.records.push_back(*p);
  return Next();
}

// Records like FeatureSlot under the longer loopback signature. One function serves the MAC,
// transceiver and switch slots, so a record shows that a generic loopback ran but not which of
// them.
ZARO_STATUS LoopbackSlot(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS* p, NAL_LINK_SETTINGS*, u16, u8*,
                         ZARO_EVENT*) {
  g_seen.records.push_back(*p);
  return Next();
}

class PresetTest : public testing::Test {
 protected:
  void SetUp() override {
    // The global outlives each fixture object, so without this a test would start with the records
    // of the one before.
    g_seen = {};
    auto& slots = machine_.adapter().slots();
    slots.ResetAdapter = [](NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; };
    // The BCN filter test needs this operation to be present; the last part of the BCN test
    // removes it to get the refusal.
    slots.ConfigureBcn = [](NAL_ADAPTER_HANDLE, u8, u8, u16, BOOLEAN) { return NAL_SUCCESS; };
    // Reads the field at call time, so a test can change the medium after SetUp simply by setting
    // g_seen.media.
    slots.GetMediaType = [](NAL_ADAPTER_HANDLE) { return g_seen.media; };
    machine_.adapter()->MaximumPacketSize = 1522;
    node_.AdapterHandle = machine_.handle();
  }
  // Replaces the whole capability word instead of adding to it, so Supports(0) withdraws
  // everything granted before.
  void Supports(u32 capabilities) { machine_.adapter()->OffloadMode.Supported = capabilities; }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
  ZARO_EVENT stop_ = 0;
};

using Preset = ZARO_STATUS (*)(ADAPTER_NODE*, NAL_LINK_SETTINGS*, ZARO_EVENT*);
using FeatureMember = ZaroFuncTestVlan_FUNC ZARO_FAMILY_TESTS::*;

// The fields the presets set beside the offload base set, and the base set
// itself where the preset uses it.
struct Expected {
  // The table rows fill these by position: packets, min, max, format, offloads, broadcast. A row
  // that stops after offloads expects broadcast 0.
  u64 packets = 0;
  u32 min = 0, max = 0, format = 0, offloads = 0;
  u8 broadcast = 0;
};

struct PresetCase {
  const char* name;
  Preset entry;
  // A member pointer lets one loop install FeatureSlot in whichever slot the row names. It works
  // because these slots all share the function type of the VLAN slot.
  FeatureMember slot;
  // What the adapter must offer, which is not the same as what the record enables: the macshield
  // row needs 0x4000 but expects EnableOffloads 0, while the timesync row has 0x10000 in both
  // places.
  u32 mask;  // 0: none needed
  Expected expected;
  // The status expected when the mask is not offered. The two SCTP rows override it, and the
  // null-node check at the end of the loop also uses it to tell those rows from the others.
  ZARO_STATUS refusal = ZARO_FEATURE_NOT_SUPPORTED;
};

#define SLOT(Member) &ZARO_FAMILY_TESTS::Member

// Each row goes through the same sequence: empty slot, missing capability, a successful run whose
// record is compared, then a null node. The order matters because each step changes the slot or
// the capabilities that the next one relies on.
TEST_F(PresetTest, OffloadPresetsHandTheirSlotTheirRecord) {
  const PresetCase cases[] = {
      {"vlan", ZaroTestVlan, SLOT(ZaroFuncTestVlan), 0, {0, 64, 1518, 0xFF020001, 0}},
      {"portvlan", ZaroTestPortVlan, SLOT(ZaroFuncTestPortVlan), 0, {0, 64, 1518, 0xFF020001, 0}},
      {"quepart", ZaroTestQuepart, SLOT(ZaroFuncTestQuepart), 0, {0, 64, 4096, 0xFF190001, 0}},
      {"dce", ZaroTestDce, SLOT(ZaroFuncTestDce), 0, {0, 64, 4096, 0xFF030001, 0}},
      {"rxqueues", ZaroTestRxQueues, SLOT(ZaroFuncTestRxQueues), 0, {0, 64, 4096, 0xFF030001, 0}},
      {"nfs", ZaroTestNfs, SLOT(ZaroFuncTestNfs), 0, {0, 512, 4096, 0, 0}},
      {"macshield",
       ZaroTestMacshield,
       SLOT(ZaroFuncTestMacshield),
       0x4000,
       {0, 64, 1842, 0xFF060001, 0}},
      {"ipsec", ZaroTestIpSec, SLOT(ZaroFuncTestIpSec), 0x8000, {0, 91, 1842, 0, 0}},
      {"ipsectso", ZaroTestIpSecTso, SLOT(ZaroFuncTestIpSecTso), 0xA000, {0, 91, 1842, 0, 0}},
      {"timesync",
       ZaroTestTimesyncSupport,
       SLOT(ZaroFuncTestTimesync),
       0x10000,
       {0, 64, 1400, 0, 0x10000}},
      {"bcntx", ZaroTestBcnTx, SLOT(ZaroFuncTestBcnTx), 0x80000, {0, 64, 1842, 0, 0x80000}},
      {"tuple",
       ZaroTestTupleFilters,
       SLOT(ZaroFuncTestTupleFilters),
       0x4000000,
       {0, 74, 1522, 0, 0x4000000}},
      {"fcoe", ZaroTestFcoe, SLOT(ZaroFuncTestFcoe), 0x800000, {0, 64, 1008, 0, 0x800000, 1}},
      {"streamsort",
       ZaroTestStreamsort,
       SLOT(ZaroFuncTestStreamsort),
       0x2000000,
       {0, 74, 1522, 0, 0x2000000, 1}},
      {"nvgrefilter",
       ZaroTestNvgreFiltering,
       SLOT(ZaroFuncTestNvgreFiltering),
       0,
       {0, 74, 1522, 0, 0, 1}},
      {"vxlanfilter",
       ZaroTestVxlanFiltering,
       SLOT(ZaroFuncTestVxlanFiltering),
       0,
       {0, 74, 1522, 0, 0, 1}},
      {"nvgreoffload",
       ZaroTestNvgreOffload,
       SLOT(ZaroFuncTestNvgreOffload),
       0,
       {15000, 64, 1522, 0, 0}},
      {"vxlanoffload",
       ZaroTestVxlanOffload,
       SLOT(ZaroFuncTestVxlanOffload),
       0,
       {15000, 64, 1522, 0, 0}},
      {"sctptx",
       ZaroTestSctpTxCrc,
       SLOT(ZaroFuncTestSctpTxCrc),
       0x200000,
       {0, 64, 1008, 0, 0x200000, 1},
       NAL_NOT_IMPLEMENTED},
      {"sctprx",
       ZaroTestSctpRxCrc,
       SLOT(ZaroFuncTestSctpRxCrc),
       0x400000,
       {0, 64, 1008, 0, 0x400000, 1},
       NAL_NOT_IMPLEMENTED},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the slot installed by the previous row, so the next call really finds its own slot
    // empty.
    node_.FamilyTests = {};
    // Granted before the empty-slot call, so that a row whose refusal is
    // ZARO_FEATURE_NOT_SUPPORTED cannot fail for the capability and must report the empty slot.
    Supports(c.mask);
    EXPECT_EQ(c.entry(&node_, nullptr, &stop_), NAL_NOT_IMPLEMENTED);  // empty slot
    node_.FamilyTests.*c.slot = FeatureSlot;
    g_seen = {};
    if (c.mask != 0) {
      Supports(0);
      EXPECT_EQ(c.entry(&node_, nullptr, &stop_), c.refusal);
      // A refusal has to come before the slot is called, not be derived from the slot's answer.
      EXPECT_TRUE(g_seen.records.empty());
      Supports(c.mask);
    }
    ASSERT_EQ(c.entry(&node_, nullptr, &stop_), NAL_SUCCESS);
    // Asserted, not just expected, because the next line indexes the first record.
    ASSERT_EQ(g_seen.records.size(), 1u);
    const ZARO_TXRX_PARAMETERS& p = g_seen.records[0];
    EXPECT_EQ(p.PacketsToSend, c.expected.packets);
    EXPECT_EQ(p.MinRandomPacketSize, c.expected.min);
    EXPECT_EQ(p.MaxRandomPacketSize, c.expected.max);
    EXPECT_EQ(p.PacketFormat, c.expected.format);
    EXPECT_EQ(p.EnableOffloads, c.expected.offloads);
    EXPECT_EQ(p.AcceptBroadcastPackets, c.expected.broadcast);
    // The offload base set.
    EXPECT_EQ(p.PacketSize, 1008u);
    EXPECT_EQ(p.ClearStatsCounts, 1);
    EXPECT_EQ(p.VerifyReceiveData, 1);
    EXPECT_EQ(p.PacketVerifyPercentage, 100u);
    // The sum reaches 3 when all three flags are 1, so a single check covers them; a failure does
    // not tell which flag is off.
    EXPECT_EQ(p.GenerateRandomPacketData + p.GenerateRandomPayloadData + p.GenerateRandomPacketSize,
              3);
    EXPECT_EQ(p.ConfirmEveryTransmit, 1);
    EXPECT_EQ(p.DontResetAdapter, 0);
    // A null node gives status 1 for most presets, but NAL_NOT_IMPLEMENTED for the SCTP pair,
    // which are picked out by their refusal status.
    EXPECT_EQ(c.entry(nullptr, nullptr, &stop_),
              c.refusal == NAL_NOT_IMPLEMENTED ? NAL_NOT_IMPLEMENTED : 1u);
  }
}

TEST_F(PresetTest, TupleFiltersAcceptEitherOffloadAndRscResetsFirst) {
  node_.FamilyTests.ZaroFuncTestTupleFilters = FeatureSlot;
  // A different bit from the 0x4000000 that the tuple row of the table uses, yet this preset ends
  // in the same tuple filter slot.
  Supports(0x40000);
  EXPECT_EQ(ZaroTestFiveTupleOffload(&node_, nullptr, &stop_), NAL_SUCCESS);
  node_.FamilyTests.ZaroFuncTestRsc = FeatureSlot;
  // This replaces 0x40000, so the RSC preset has to be satisfied by 0x20000 alone.
  Supports(0x20000);
  EXPECT_EQ(ZaroTestRsc(&node_, nullptr, &stop_), NAL_SUCCESS);
  ASSERT_EQ(g_seen.records.size(), 2u);
  // The tuple call left record 0, so the RSC record is the second one. It departs from the base
  // set checked above: 1800 bytes instead of 1008, no receive verification, no random sizes and
  // DontResetAdapter set.
  const ZARO_TXRX_PARAMETERS& rsc = g_seen.records[1];
  EXPECT_EQ(rsc.PacketSize, 1800u);
  EXPECT_EQ(rsc.VerifyReceiveData, 0);
  EXPECT_EQ(rsc.GenerateRandomPacketSize, 0);
  EXPECT_EQ(rsc.DontResetAdapter, 1);
  EXPECT_EQ(rsc.PacketFormat, 0xFF060001u);
  EXPECT_EQ(rsc.EnableOffloads, 0x20000u);
}

struct RoundCase {
  const char* name;
  Preset entry;
  FeatureMember slot;
  u32 capabilities;
  // One entry per slot call, in order. In the "sctp all" row the first round carries 0x400000
  // alone, then each offered bit is added: 0x400000 | 0x10000000 gives 0x10400000 and 0x400000 |
  // 0x40000000 gives 0x40400000. Bit 29 is not offered there, so no 0x20400000 round is expected.
  std::vector<u32> offloads;  // per round
  // Expected in every round of the row. For the transmit checksum it depends on the rounds: 15000
  // for the single round, 3500 for each of the four.
  u64 packets;
};

TEST_F(PresetTest, RoundsFollowTheOffloadCapabilities) {
  // The bits that decide on extra rounds. With 28 and 29 but not 30, the transmit checksum preset
  // runs its one basic round; with all three it runs four.
  constexpr u32 k28 = 1u << 28, k29 = 1u << 29, k30 = 1u << 30;
  const RoundCase cases[] = {
      {"tx one",
       ZaroTestTxChecksumOffload,
       SLOT(ZaroFuncTestTxChecksumOffload),
       k28 | k29,
       {1},
       15000},
      {"tx all",
       ZaroTestTxChecksumOffload,
       SLOT(ZaroFuncTestTxChecksumOffload),
       k28 | k29 | k30,
       {1, 0x10000000, 0x20000000, 0x40000000},
       3500},
      {"rx all",
       ZaroTestRxChecksumOffload,
       SLOT(ZaroFuncTestRxChecksumOffload),
       k28 | k29 | k30,
       {16, 0x10000000, 0x20000000, 0x40000000},
       3500},
      {"sctp one", ZaroTestSctpTxCrc, SLOT(ZaroFuncTestSctpTxCrc), 0x200000 | k28, {0x200000}, 0},
      {"sctp all",
       ZaroTestSctpRxCrc,
       SLOT(ZaroFuncTestSctpRxCrc),
       0x400000 | k28 | k30,
       {0x400000, 0x10400000, 0x40400000},
       0},
      {"rss",
       ZaroTestRss,
       SLOT(ZaroFuncTestRss),
       0x1000000 | k28 | k30,
       {0x1000000, 0x11000000, 0x41000000},
       0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    node_.FamilyTests = {};
    node_.FamilyTests.*c.slot = FeatureSlot;
    Supports(c.capabilities);
    g_seen = {};
    ASSERT_EQ(c.entry(&node_, nullptr, &stop_), NAL_SUCCESS);
    std::vector<u32> offloads;
    for (const auto& p : g_seen.records) {
      offloads.push_back(p.EnableOffloads);
      EXPECT_EQ(p.PacketsToSend, c.packets);
    }
    // Comparing whole vectors checks the number of rounds and their order along with the values.
    EXPECT_EQ(offloads, c.offloads);
  }
  // The receive rounds change the frame format; a failing round ends the test.
  node_.FamilyTests = {};
  node_.FamilyTests.ZaroFuncTestRxChecksumOffload = FeatureSlot;
  Supports(k28 | k29 | k30);
  g_seen = {};
  // Has to follow the reset above, which would set it back to 0.
  g_seen.fail_at_call = 2;
  EXPECT_EQ(ZaroTestRxChecksumOffload(&node_, nullptr, &stop_), 0xC86B0BADu);
  // The same capabilities gave four rounds in the table, so two records show that the third and
  // fourth were not started.
  ASSERT_EQ(g_seen.records.size(), 2u);
  EXPECT_EQ(g_seen.records[0].PacketFormat, 0xFF1F0001u);
  EXPECT_EQ(g_seen.records[1].PacketFormat, 0xFF2D0001u);
}

void ExpectLoopbackSet(const ZARO_TXRX_PARAMETERS& p) {
  EXPECT_EQ(p.PacketsToSend, 50000u);
  EXPECT_EQ(p.PacketSize, 1008u);
  EXPECT_EQ(p.MinRandomPacketSize, 100u);
  EXPECT_EQ(p.MaxRandomPacketSize, 1024u);
  EXPECT_EQ(p.PacketFormat, 0xFF020001u);
  EXPECT_EQ(p.VerifyReceiveData, 1);
  EXPECT_EQ(p.PacketVerifyPercentage, 100u);
  // Four flags in one check: the sum is 4 when each of them is 1.
  EXPECT_EQ(p.ConfirmEveryTransmit + p.ContinueOnMissingPacket + p.StopOnHwStatError +
                p.StopOnDescWbError,
            4);
  EXPECT_EQ(p.HwStatErrorThreshold, 1u);
}

// Notes which kind was asked for, then declines, which is what sends the caller on to the generic
// loopback slot.
ZARO_STATUS NotImplementedPreset(ADAPTER_NODE*, u32 kind, ZARO_EVENT*) {
  g_seen.kinds.push_back(kind);
  return NAL_NOT_IMPLEMENTED;
}

TEST_F(PresetTest, LoopbackPresetsFallBackToTheGenericLoopbacks) {
  node_.FamilyTests.ZaroFuncPreconfiguredLoopbackTest = NotImplementedPreset;
  node_.FamilyTests.ZaroFuncTestMacLoopback = LoopbackSlot;
  node_.FamilyTests.ZaroFuncTestTcvrLoopback = LoopbackSlot;
  node_.FamilyTests.ZaroFuncTestSwitchLoopback = LoopbackSlot;
  // MAC; PHY on fiber goes to the transceiver loopback.
  EXPECT_EQ(ZaroPreconfiguredMacLoopbackTest(&node_, &stop_), NAL_SUCCESS);
  g_seen.media = 1;
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, nullptr, 0, 6, &stop_, nullptr, nullptr),
            NAL_SUCCESS);
  // The family preset was asked first both times, with kind 0 for MAC and kind 1 for PHY, before
  // the generic slots ran.
  EXPECT_EQ(g_seen.kinds, (std::vector<u32>{0, 1}));
  ASSERT_EQ(g_seen.records.size(), 2u);
  for (const auto& p : g_seen.records) ExpectLoopbackSet(p);
  // A family preset that answers is taken as it is.
  node_.FamilyTests.ZaroFuncPreconfiguredLoopbackTest = [](ADAPTER_NODE*, u32, ZARO_EVENT*) {
    return ZARO_STATUS{0xC86B0001};
  };
  EXPECT_EQ(ZaroPreconfiguredMacLoopbackTest(&node_, &stop_), 0xC86B0001u);
  // Still the two records from before: an answer other than NAL_NOT_IMPLEMENTED, even a failing
  // one, keeps the generic loopback from running.
  EXPECT_EQ(g_seen.records.size(), 2u);
  // A stop already asked for refuses the start.
  stop_ = 1;
  EXPECT_EQ(ZaroPreconfiguredMacLoopbackTest(&node_, &stop_), 1u);
  // A null stop event is refused with the same status 1 as an event that is already set.
  EXPECT_EQ(ZaroPreconfiguredMacLoopbackTest(&node_, nullptr), 1u);
  stop_ = 0;
  // Test 17 by the node's loopback mode: switch, then MAC only when test 5 is listed.
  g_seen = {};
  node_.LoopbackMode = ZARO_LOOPBACK_SWITCH;
  // The family preset still answers 0xC86B0001 here, so success together with one record shows
  // that switch mode reached a generic slot.
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, nullptr, 0, 17, &stop_, nullptr, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(g_seen.records.size(), 1u);
  node_.LoopbackMode = ZARO_LOOPBACK_MAC;
  // No slot lists the supported tests yet, so test 5 counts as not listed and MAC mode is refused.
  EXPECT_EQ(ZaroPreconfiguredLoopbackTest(&node_, &stop_), NAL_NOT_IMPLEMENTED);
  node_.FamilyTests.ZaroFuncGetSupportedTests = [](ADAPTER_NODE*, u32* count, u32* ids) {
    ids[0] = 5;
    *count = 1;
    return NAL_SUCCESS;
  };
  // With test 5 listed, the call gets through to the MAC preset, and the status is the one the
  // family preset above returns.
  EXPECT_EQ(ZaroPreconfiguredLoopbackTest(&node_, &stop_), 0xC86B0001u);
  // The extended loopback has no generic form.
  EXPECT_EQ(ZaroPreconfiguredExtendedLoopbackTest(&node_, &stop_), NAL_NOT_IMPLEMENTED);
}

TEST_F(PresetTest, TsoAndWakeUpRecords) {
  // This slot type takes one more trailing u32 than LoopbackSlot, so it needs a recorder of its
  // own.
  node_.FamilyTests.ZaroFuncTestLoopback = [](ADAPTER_NODE*, ZARO_TXRX_PARAMETERS* p,
                                              NAL_LINK_SETTINGS*, u16, u8*, ZARO_EVENT*, u32) {
    g_seen.records.push_back(*p);
    return NAL_SUCCESS;
  };
  node_.FamilyTests.ZaroFuncTestWakeUpFilters = FeatureSlot;
  EXPECT_EQ(ZaroPreconfiguredTsoTest(&node_, &stop_), NAL_SUCCESS);
  EXPECT_EQ(ZaroPreconfiguredWakeUpFiltersTest(&node_, &stop_), NAL_SUCCESS);
  ASSERT_EQ(g_seen.records.size(), 2u);
  const ZARO_TXRX_PARAMETERS& tso = g_seen.records[0];
  EXPECT_EQ(tso.EnableOffloads, 0x2000u);
  EXPECT_EQ(tso.PacketFormat, 0xFF060001u);
  EXPECT_EQ(tso.MaxRandomPacketSize, 1522u);
  EXPECT_EQ(tso.DontResetAdapter, 1);
  EXPECT_EQ(tso.PacketsToSend, 50000u);
  const ZARO_TXRX_PARAMETERS& wake = g_seen.records[1];
  EXPECT_EQ(wake.PacketSize, 1008u);
  EXPECT_EQ(wake.AcceptBroadcastPackets, 1);
  EXPECT_EQ(wake.PacketsToSend, 0u);
}

ZARO_STATUS BcnSlot(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS* p, u32 index, ZARO_EVENT*) {
  g_seen.records.push_back(*p);
  g_seen.indexes.push_back(index);
  // Index 7 fails with a status of its own, after being recorded, so the walk's result can be
  // traced to that very index.
  return index == 7 ? ZARO_STATUS{0xC86B0007} : NAL_SUCCESS;
}

TEST_F(PresetTest, BcnFiltersWalkTheirIndexes) {
  node_.FamilyTests.ZaroFuncTestBcnRxFilters = BcnSlot;
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, nullptr, 0, 35, &stop_, nullptr, nullptr),
            NAL_SUCCESS);
  // Test 35 runs the single index 4, whereas test 36 below walks 0 to 7.
  EXPECT_EQ(g_seen.indexes, std::vector<u32>{4});
  g_seen = {};
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, nullptr, 0, 36, &stop_, nullptr, nullptr),
            0xC86B0007u);
  EXPECT_EQ(g_seen.indexes, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(g_seen.records[0].PacketSize, 60u);
  EXPECT_EQ(g_seen.records[0].PacketCountLimit, 100u);
  // The running mark is cleared even though the walk has just ended in a failure.
  EXPECT_EQ(node_.TestRunning, 0u);
  // Without the BCN operation the test ends before it starts.
  machine_.adapter().slots().ConfigureBcn = nullptr;
  g_seen = {};
  EXPECT_EQ(ZaroTestBcnRxFilters(&node_, nullptr, 2, &stop_), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(g_seen.indexes.empty());
}

TEST_F(PresetTest, IovTransmitAndReceiveStopsAtAFailedStep) {
  int stops = 0;
  // Static, so that the lambda can reach it without a capture. It points at a local, so it is set
  // anew on each run and is valid only within this test.
  static int* g_stops;
  g_stops = &stops;
  auto& slots = machine_.adapter().slots();
  slots.StopAdapter = [](NAL_ADAPTER_HANDLE) {
    (*g_stops)++;
    return NAL_SUCCESS;
  };
  slots.ResetAdapter = [](NAL_ADAPTER_HANDLE) { return NAL_STATUS{0xC86A2001}; };
  // The reset status 0xC86A2001 is not passed on; the caller gets ZARO_ADAPTER_NOT_READY instead.
  EXPECT_EQ(ZaroTestIovTransmitAndReceive(&node_, &stop_), ZARO_ADAPTER_NOT_READY);
  // A working reset lets the second call get past that step and fail at the next one.
  slots.ResetAdapter = [](NAL_ADAPTER_HANDLE) { return NAL_SUCCESS; };
  // The transmit unit cannot be enabled (no such operation here).
  EXPECT_EQ(ZaroTestIovTransmitAndReceive(&node_, &stop_), ZARO_ADAPTER_NOT_READY);
  EXPECT_EQ(stops, 2);  // the adapter is stopped either way
}

}  // namespace
