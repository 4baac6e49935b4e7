// The Fenra installer on simulated boards of each device group: the
// supported-test list per group, the slots kept for the Qelt-PHY and
// FenraA Aquantia-PHY devices and the partitioned port, the default
// loopback mode and link settings, the statistics buffer, summary and
// counters, and the family wait for link.
#include <string>
#include <algorithm>
#include <vector>

#include "fenra_d_fixture.h"
#include "sim/models/fenra_lan.h"
#include "sim/models/fenra_phy.h"

namespace fenra_d_install_test {
namespace {

namespace ids = nalids::fenra;
using fenradiag::FenraDiagTest;
using fenradiag::kNodeFlags;
using Ids = std::vector<u32>;

constexpr u16 kPlain = nalids::FenraDeviceId(1, 0);
constexpr u16 kFenraB = nalids::FenraDeviceId(3, 0);

Ids operator+(Ids a, const Ids& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The list's parts in its order (63: the flash window is mapped).
const Ids kBase = {1, 3, 55, 49, 63};
const Ids kTail = {57, 58, 59, 60, 66, 23, 22};
const Ids kOffloads = {19, 20, 21, 41};

struct GroupCase {
  const char* name;
  u16 device_id;
  nlohmann::json params;
  Ids expected;
  u32 loopback_mode;
  bool qelt_slots;   // FIFO, HW alarm and PCS PHY loopback filled
  bool cable_slot;   // the FenraA Aquantia cable quality filled
  bool responder;    // the responder slot filled
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

const GroupCase kGroupCases[] = {
    {"PlainFenraA", kPlain, nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 5, 8, 12, 31} + kOffloads + Ids{46} + kTail, 1, false, false, true},
    {"QeltFenraA", ids::kQeltPhy[0], nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 5, 8, 6, 65, 47, 2, 12, 31} + kOffloads + Ids{46} + kTail, 1, true,
     false, true},
    // The FenraA Aquantia device without an external loopback.
    {"AquantiaFenraA", ids::kAquantiaPhy[0], nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 5, 12, 31} + kOffloads + Ids{46} + kTail, 1, false, true, true},
    // Marrowdale: PHY loopback, no wake-up filters.
    {"MarrowdaleFenraA", ids::kFenraAMarrowdalePhy, nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 5, 8, 6, 12, 31} + kOffloads + kTail, 1, false, true, true},
    // A further PHY and PCS loopback device.
    {"PcsLoopbackFenraA", ids::kPcsLoopback[2], nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 5, 8, 6, 65, 12, 31} + kOffloads + Ids{46} + kTail, 1, false, false,
     true},
    {"FenraB", kFenraB, nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 8, 12} + kOffloads + kTail + Ids{62}, 6, false, false, true},
    {"CortinaFenraB", ids::kCortinaPhy, nlohmann::json::object(),
     kBase + Ids{11, 4, 56, 12} + kOffloads + kTail + Ids{62}, 6, false, false, true},
    // A partitioned port: no link test, none of the per-port tests, switch
    // loopback by default and so no wake-up filters; no responder.
    {"NparPort", kPlain, {{"caps_npar", 1}},
     kBase + Ids{4, 56, 31} + kOffloads + kTail, 6, false, false, false},
    {"Flex10Port", kPlain, {{"caps_flex10", 1}}, kBase + Ids{11, 4}, 6, false, false, true},
    {"WakeUpExcludedVendor", kPlain,
     {{"subsystem_vendor_id", ids::kWakeUpExcludedSubsystemVendor}},
     kBase + Ids{11, 4, 56, 5, 8, 12, 31} + kOffloads + kTail, 1, false, false, true},
};

class GroupTest : public FenraDiagTest, public testing::WithParamInterface<GroupCase> {
 protected:
  Ids Supported(u32 capacity = 64, ZARO_STATUS* status = nullptr) {
    Ids ids(capacity, 0xFFFFFFFF);
    u32 count = capacity;
    const ZARO_STATUS s = slots().ZaroFuncGetSupportedTests(node(), &count, ids.data());
    if (status != nullptr) *status = s;
    ids.resize(std::min(count, capacity));
    ids.push_back(count);  // the count reported, last
    return ids;
  }
};

TEST_P(GroupTest, SupportedListAndDefaults) {
  const GroupCase& c = GetParam();
  OpenBoard(c.device_id, c.params);
  ASSERT_NE(node(), nullptr);
  ZARO_STATUS status = 1;
  Ids list = Supported(64, &status);
  EXPECT_EQ(status, NAL_SUCCESS);
  const u32 count = list.back();
  list.pop_back();
  EXPECT_EQ(list, c.expected);
  EXPECT_EQ(count, c.expected.size());
  EXPECT_EQ(node()->LoopbackMode, c.loopback_mode);

  // The Qelt-only tests answer "not implemented" elsewhere.
  EXPECT_EQ(slots().ZaroFuncTestFifo != nullptr, c.qelt_slots);
  EXPECT_EQ(slots().ZaroFuncTestPcsPhyLoopback,
            c.qelt_slots ? _ZaroFenraTestPcsPhyLoopback : nullptr);
  EXPECT_EQ(slots().ZaroFuncTestOverheatingAlarm,
            c.qelt_slots ? _ZaroFenraTestPhyTemperatureAlarm : nullptr);
  if (!c.qelt_slots) {
    EXPECT_EQ(Perform(2), ZARO_FENRA_NOT_IMPLEMENTED);
    EXPECT_EQ(Perform(47), NAL_SUCCESS);  // no alarm to test: the entry passes
  }
  EXPECT_EQ(slots().ZaroFuncGetCableQuality, c.cable_slot ? _ZaroFenraGetCableQualityAq : nullptr);
  EXPECT_EQ(slots().ZaroFuncTestResponder != nullptr, c.responder);
  // Every group: the receive-queue test is not implemented.
  EXPECT_EQ(Perform(26), ZARO_FENRA_NOT_IMPLEMENTED);
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupTest, testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A FenraB node gets no wake-up filter test even when its default loopback
// mode is not the switch loopback (the MAC type alone excludes it).
TEST_F(GroupTest, FenraBNeverListsTheWakeUpTest) {
  OpenBoard(kFenraB);
  ASSERT_NE(node(), nullptr);
  node()->LoopbackMode = 1;
  Ids list = Supported();
  list.pop_back();
  EXPECT_EQ(std::find(list.begin(), list.end(), 46u), list.end());
}

TEST_F(GroupTest, FourEntryBufferGetsTheFirstFourAndTheFullCount) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  const u32 all = static_cast<u32>(Supported().back());
  ZARO_STATUS status = 0;
  const Ids four = Supported(4, &status);
  EXPECT_EQ(status, ZARO_FENRA_NOT_ENOUGH_SPACE);
  EXPECT_EQ(four, (Ids{1, 3, 55, 49, all}));
  EXPECT_GT(all, 4u);
}

// A node opened without flash access has no flash window: no flash test.
TEST_F(GroupTest, FlashTestNeedsTheFlashWindow) {
  OpenBoard(kPlain, nlohmann::json::object(), fenradiag::kTxRx);
  ASSERT_NE(node(), nullptr);
  const Ids list = Supported();
  EXPECT_EQ(std::count(list.begin(), list.end() - 1, 63u), 0);
}

// ---- Default link settings ----

TEST_F(GroupTest, DefaultLinkSettingsAdvertiseTheLinkCapabilities) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  NAL_LINK_SETTINGS s;
  std::memset(&s, 0xA5, sizeof(s));
  ASSERT_EQ(slots().ZaroFuncGetDefaultLinkSettings(node(), &s), NAL_SUCCESS);
  u32 capabilities = 0;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &capabilities), NAL_SUCCESS);
  EXPECT_EQ(s.Size, 36u);
  EXPECT_EQ(s.AutoNegEnabled, 1);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, capabilities);
  EXPECT_EQ(s.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(s.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(s.LoopbackMode, 0u);
  EXPECT_EQ(s.Reserved1, 1);
  EXPECT_EQ(s.Reserved2, 0u);
  EXPECT_EQ(s.FecMode, 0u);
}

TEST_F(GroupTest, DefaultLinkSettingsFallBackTo10GbWithoutCapabilities) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  adapter()->NalInterface.GetLinkCapabilities = [](NAL_ADAPTER_HANDLE, u32*) -> NAL_STATUS {
    return NAL_AQ_COMMAND_FAILED;
  };
  NAL_LINK_SETTINGS s = {};
  ASSERT_EQ(slots().ZaroFuncGetDefaultLinkSettings(node(), &s), NAL_SUCCESS);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 0x80u);
  EXPECT_EQ(s.ForcedSpeedDuplex, 0xFFFFu);
}

// ---- Statistics ----

class StatisticsTest : public FenraDiagTest {};

// The seven counters as the module's block holds them after the model's
// counters were set: [0] 96, [1] 13, [2] 15, [3] 1 + 2 + 3, [4] 7 + 8 + 9,
// [5] 93 + 94 + 95, [6] 99 + 100 + 101.
TEST_F(StatisticsTest, SummarySumsTheNamedCounters) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  ASSERT_NE(node()->AdapterStatisticsBuffer, nullptr);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  const u32 vsi = 8 * record()->MainVsi.vsi_number;
  sim::fenra::StatsControl& stats = sim::fenra::StatsOf(model());
  const struct {
    u32 offset;
    u64 value;
  } sets[] = {
      {0x310000 + vsi, 7},                                              // 96
      {0x300080, 11},                                                   // 13
      {0x3000C0, 13},                                                   // 15
      {0x3005A0, 100}, {0x3005C0, 200}, {0x3005E0, 300},                // 1-3
      {0x3009C0, 1000}, {0x3009E0, 2000}, {0x300A00, 3000},             // 7-9
      {0x36C000 + vsi, 10}, {0x36CC00 + vsi, 20}, {0x36D800 + vsi, 30}, // 93-95
      {0x33C000 + vsi, 40}, {0x33CC00 + vsi, 50}, {0x33D800 + vsi, 60}, // 99-101
  };
  for (const auto& s : sets) stats.SetCounter(s.offset, stats.CounterValue(s.offset) + s.value);
  ZARO_FENRA_STATISTICS_SUMMARY summary;
  std::memset(&summary, 0xA5, sizeof(summary));
  ASSERT_EQ(ZaroGetGeneralStatistics(node(), &summary), NAL_SUCCESS);
  EXPECT_EQ(summary.Counter[0], 7u);
  EXPECT_EQ(summary.Counter[1], 11u);
  EXPECT_EQ(summary.Counter[2], 13u);
  EXPECT_EQ(summary.Counter[3], 600u);
  EXPECT_EQ(summary.Counter[4], 6000u);
  EXPECT_EQ(summary.Counter[5], 60u);
  EXPECT_EQ(summary.Counter[6], 150u);
  EXPECT_EQ(_ZaroFenraGetStatisticsSummary(node(), nullptr), 1u);
}

// The byte counters are the main VSI's as the last packet-counter update
// stored them; the transmitted-packet count refreshes them.
TEST_F(StatisticsTest, ByteAndPacketCountersFollowTheLastUpdate) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  const u32 vsi = 8 * record()->MainVsi.vsi_number;
  sim::fenra::StatsControl& stats = sim::fenra::StatsOf(model());
  const auto add = [&](u32 offset, u64 n) {
    stats.SetCounter(offset, stats.CounterValue(offset) + n);
  };
  add(0x328000 + vsi, 4096);  // transmitted bytes
  add(0x358000 + vsi, 2048);  // received bytes
  add(0x33C000 + vsi, 3);
  add(0x33CC00 + vsi, 2);
  add(0x33D800 + vsi, 1);
  u64 tx = 99, rx = 99;
  ASSERT_EQ(slots().ZaroFuncGetTransmittedByteCount(node(), &tx), NAL_SUCCESS);
  EXPECT_EQ(tx, 0u) << "not refreshed by the read";
  ASSERT_EQ(slots().ZaroFuncCountTransmittedPacket(node(), nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 6u);
  ASSERT_EQ(slots().ZaroFuncGetTransmittedByteCount(node(), &tx), NAL_SUCCESS);
  EXPECT_EQ(tx, 4096u);
  ASSERT_EQ(slots().ZaroFuncGetReceivedByteCount(node(), &rx), NAL_SUCCESS);
  EXPECT_EQ(rx, 0u) << "the transmit update leaves the receive counters";
  ASSERT_EQ(NalUpdatePacketCounters(handle(), FALSE, TRUE), NAL_SUCCESS);
  ASSERT_EQ(slots().ZaroFuncGetReceivedByteCount(node(), &rx), NAL_SUCCESS);
  EXPECT_EQ(rx, 2048u);
}

TEST_F(StatisticsTest, BufferIs832ZeroedBytes) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  const u8* buffer = static_cast<const u8*>(node()->AdapterStatisticsBuffer);
  ASSERT_NE(buffer, nullptr);
  for (u32 i = 0; i < ZARO_FENRA_STATISTICS_SIZE; i++) ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(_ZaroFenraAllocateStatisticsBuffer(nullptr), 1u);
}

// ---- Wait for link ----

class WaitForLinkTest : public FenraDiagTest {
 protected:
  u64 NowMs() { return sim::Clock::Get().NowNs() / 1000000; }
};

TEST_F(WaitForLinkTest, IgnoredLinkIsTrueAfterFiveSeconds) {
  OpenBoard(kPlain);
  ASSERT_NE(node(), nullptr);
  sim::fenra::PhyOf(model()).Edit(0, [](sim::fenra::PhyRecord& r) { r.partner = false; });
  ZARO_EVENT stop = 0;
  model().firmware().ClearLog();
  model().function(0).SetTracing(true);
  (void)Trace();
  const u64 start = NowMs();
  EXPECT_EQ(_ZaroFenraWaitForLink(node(), &stop, 0, 1), TRUE);
  EXPECT_GE(NowMs() - start, 5000u);
  EXPECT_LT(NowMs() - start, 5100u);
  // The link is not read: no command, no register access.
  EXPECT_TRUE(model().firmware().Log().empty());
  EXPECT_TRUE(Trace().empty());
}

// Without a partner the link never comes up: the default time-out is 20 s,
// 120 s on the long-wait device; a stop request ends the wait at once. (The
// link checks take virtual time of their own: the upper bounds allow it.)
struct WaitCase {
  const char* name;
  u16 device_id;
  u32 timeout_ms;
  bool stop;
  u64 min_ms, max_ms;
};

const WaitCase kWaitCases[] = {
    {"Default", kPlain, 0, false, 20000, 25000},
    {"LongWaitDevice", ids::kLongLinkWait, 0, false, 120000, 130000},
    {"CallersTimeout", ids::kLongLinkWait, 700, false, 700, 2000},
    {"Stopped", kPlain, 0, true, 0, 200},
};

class WaitTimeoutTest : public WaitForLinkTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTimeoutTest, NoLinkWaitsForTheTimeout) {
  const WaitCase& c = GetParam();
  OpenBoard(c.device_id);
  ASSERT_NE(node(), nullptr);
  sim::fenra::PhyOf(model()).Edit(0, [](sim::fenra::PhyRecord& r) { r.partner = false; });
  ZARO_EVENT stop = c.stop ? 1 : 0;
  const u64 start = NowMs();
  EXPECT_EQ(_ZaroFenraWaitForLink(node(), &stop, c.timeout_ms, 0), FALSE);
  EXPECT_GE(NowMs() - start, c.min_ms);
  EXPECT_LT(NowMs() - start, c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitTimeoutTest, testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fenra_d_install_test
