// The traffic test entries over a small test family: the frame each entry
// puts around its slot (queues, reset, running flag, statistics), the
// validation override of the loopbacks, the lock-step retries and operator
// stop, the link-speed records, and the packet and parameter helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/testing.h"
#include "zaroentries.h"
#include "zarofeatures.h"

namespace {

// What the adapter and the family saw.
struct Seen {
  int resets = 0;
  std::vector<u32> tx_queues, rx_queues;
  std::vector<NAL_LINK_SETTINGS> link_resets;
  int slot_calls = 0;
  u32 running_during_call = 0;
  ZARO_TXRX_PARAMETERS params{};  // the record the slot got
  NAL_LINK_SETTINGS settings{};   // the link settings the slot got
  u32 loopback_mode = 0;
  std::vector<ZARO_STATUS> results;  // slot results in call order (last one repeats)
  bool link_up = true;
  ZARO_EVENT* stop_at_call = nullptr;  // set to 1 by the slot on its second call
};
Seen g_seen;

ZARO_STATUS NextResult() {
  const size_t i = static_cast<size_t>(g_seen.slot_calls - 1);
  if (g_seen.results.empty()) return NAL_SUCCESS;
  return g_seen.results[i < g_seen.results.size() ? i : g_seen.results.size() - 1];
}

void Record(ADAPTER_NODE* node, ZARO_TXRX_PARAMETERS* params) {
  g_seen.slot_calls++;
  g_seen.running_during_call = node->TestRunning;
  if (params != nullptr) g_seen.params = *params;
}

ZARO_STATUS LoopbackSlot(ADAPTER_NODE* node, ZARO_TXRX_PARAMETERS* params, NAL_LINK_SETTINGS*, u16,
                         u8*, ZARO_EVENT*) {
  Record(node, params);
  return NextResult();
}

ZARO_STATUS ModeLoopbackSlot(ADAPTER_NODE* node, ZARO_TXRX_PARAMETERS* params, NAL_LINK_SETTINGS*,
                             u16, u8*, ZARO_EVENT*, u32 mode) {
  Record(node, params);
  g_seen.loopback_mode = mode;
  return NextResult();
}

ZARO_STATUS LockStepSlot(ADAPTER_NODE* node, ZARO_TXRX_PARAMETERS* params, u8*, u16, u8*,
                         ZARO_EVENT* stop) {
  Record(node, params);
  if (g_seen.stop_at_call != nullptr && g_seen.slot_calls == 2) *stop = 1;
  return NextResult();
}

ZARO_STATUS SpeedSlot(ADAPTER_NODE* node, NAL_LINK_SETTINGS* settings, ZARO_TXRX_PARAMETERS* params,
                      ZARO_EVENT*) {
  Record(node, params);
  g_seen.settings = *settings;
  return NAL_SUCCESS;
}

class TrafficTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen = {};
    auto& slots = machine_.adapter().slots();
    slots.ResetAdapter = [](NAL_ADAPTER_HANDLE) {
      g_seen.resets++;
      return NAL_SUCCESS;
    };
    slots.SetCurrentTxQueue = [](NAL_ADAPTER_HANDLE, u32 queue) {
      g_seen.tx_queues.push_back(queue);
      return NAL_SUCCESS;
    };
    slots.SetCurrentRxQueue = [](NAL_ADAPTER_HANDLE, u32 queue) {
      g_seen.rx_queues.push_back(queue);
      return NAL_SUCCESS;
    };
    slots.ResetLink = [](NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* settings, NAL_LINK_STATE*) {
      g_seen.link_resets.push_back(*settings);
      return NAL_SUCCESS;
    };
    slots.GetLinkState = [](NAL_ADAPTER_HANDLE, NAL_LINK_STATE* state) {
      state->LinkEstablished = g_seen.link_up ? 1 : 0;
      return NAL_SUCCESS;
    };
    slots.GetLinkSettings = [](NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* settings) {
      settings->AutoNegEnabled = 0;
      settings->AutoNegAdvertisedSpeedDuplex = 0x2F;
      settings->ForcedSpeedDuplex = 0x77;
      return NAL_SUCCESS;
    };
    node_.AdapterHandle = machine_.handle();
    params_.TxQueueNumber = 2;
    params_.RxQueueNumber = 3;
  }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
  ZARO_TXRX_PARAMETERS params_{};
  ZARO_EVENT stop_ = 1;
};

using LoopbackEntry = ZARO_STATUS (*)(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS, NAL_LINK_SETTINGS*, u16,
                                      u8*, ZARO_EVENT*);

struct LoopbackCase {
  const char* name;
  LoopbackEntry entry;
  std::function<void(ZARO_FAMILY_TESTS&)> fill;
};

TEST_F(TrafficTest, LoopbackEntriesFrameTheirSlot) {
  const LoopbackCase cases[] = {
      {"phy", ZaroTestPhyLoopback, [](auto& t) { t.ZaroFuncTestPhyLoopback = LoopbackSlot; }},
      {"mac", ZaroTestMacLoopback, [](auto& t) { t.ZaroFuncTestMacLoopback = LoopbackSlot; }},
      {"pcs", ZaroTestPcsPhyLoopback, [](auto& t) { t.ZaroFuncTestPcsPhyLoopback = LoopbackSlot; }},
      {"switch", ZaroTestSwitchLoopback,
       [](auto& t) { t.ZaroFuncTestSwitchLoopback = LoopbackSlot; }},
      {"tcvr", ZaroTestTcvrLoopback, [](auto& t) { t.ZaroFuncTestTcvrLoopback = LoopbackSlot; }},
      {"mode", ZaroTestLoopback, [](auto& t) { t.ZaroFuncTestLoopback = ModeLoopbackSlot; }},
  };
  for (const LoopbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    node_.FamilyTests = {};
    g_seen = {};
    EXPECT_EQ(c.entry(&node_, params_, nullptr, 0, nullptr, &stop_), NAL_NOT_IMPLEMENTED);
    EXPECT_EQ(c.entry(nullptr, params_, nullptr, 0, nullptr, &stop_), 1u);
    c.fill(node_.FamilyTests);

    // Reset, queues, running flag; the slot's status comes back.
    g_seen = {};
    g_seen.results = {0xC86B1234};
    stop_ = 1;
    EXPECT_EQ(c.entry(&node_, params_, nullptr, 0, nullptr, &stop_), 0xC86B1234u);
    EXPECT_EQ(stop_, 0u);
    EXPECT_EQ(g_seen.resets, 1);
    EXPECT_EQ(g_seen.tx_queues, std::vector<u32>{2});
    EXPECT_EQ(g_seen.rx_queues, std::vector<u32>{3});
    EXPECT_EQ(g_seen.running_during_call, 1u);
    EXPECT_EQ(node_.TestRunning, 0u);
    EXPECT_EQ(g_seen.params.RxQueueNumber, 3u);

    // No reset asked; statistics cleared; a counted validation failure
    // turns a pass into the validation warning only with VerifyReceiveData.
    ZARO_TXRX_PARAMETERS params = params_;
    params.DontResetAdapter = 1;
    params.ClearStatsCounts = 1;
    g_seen = {};
    node_.HardwareStats.PacketsFailedValidation = 5;
    EXPECT_EQ(c.entry(&node_, params, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
    EXPECT_EQ(g_seen.resets, 0);
    EXPECT_EQ(node_.HardwareStats.PacketsFailedValidation, 0u);
    node_.FamilyTests.ZaroFuncTestPhyLoopback = LoopbackSlot;
    params.ClearStatsCounts = 0;
    node_.HardwareStats.PacketsFailedValidation = 1;
    EXPECT_EQ(c.entry(&node_, params, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
    params.VerifyReceiveData = 1;
    EXPECT_EQ(c.entry(&node_, params, nullptr, 0, nullptr, &stop_), ZARO_PACKET_FAILED_VALIDATION);
    node_.HardwareStats.PacketsFailedValidation = 0;
  }
}

TEST_F(TrafficTest, LoopbackByModeTakesTheSettingsOrTheNodesMode) {
  node_.FamilyTests.ZaroFuncTestLoopback = ModeLoopbackSlot;
  node_.LoopbackMode = ZARO_LOOPBACK_SWITCH;
  EXPECT_EQ(ZaroTestLoopback(&node_, params_, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.loopback_mode, ZARO_LOOPBACK_SWITCH);
  NAL_LINK_SETTINGS settings{};
  settings.LoopbackMode = ZARO_LOOPBACK_PHY;
  EXPECT_EQ(ZaroTestLoopback(&node_, params_, &settings, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.loopback_mode, ZARO_LOOPBACK_PHY);
}

TEST_F(TrafficTest, TransmitRefusesCallersDataWithoutData) {
  node_.FamilyTests.ZaroFuncTestTransmit = [](ADAPTER_NODE* n, ZARO_TXRX_PARAMETERS* p,
                                              NAL_LINK_SETTINGS*, u8*, u16, u8*, ZARO_EVENT*) {
    Record(n, p);
    return NAL_SUCCESS;
  };
  ZARO_TXRX_PARAMETERS params = params_;
  params.PacketFormat = 0xFF020003;  // the caller's data
  u8 data[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZaroTestTransmit(&node_, params, nullptr, nullptr, 0, data, &stop_), 1u);
  EXPECT_EQ(ZaroTestTransmit(&node_, params, nullptr, nullptr, 4, nullptr, &stop_), 1u);
  EXPECT_EQ(g_seen.resets, 0);  // the adapter is not touched
  EXPECT_EQ(g_seen.slot_calls, 0);
  EXPECT_EQ(ZaroTestTransmit(&node_, params, nullptr, nullptr, 4, data, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.slot_calls, 1);
  EXPECT_EQ(g_seen.running_during_call, 1u);
  EXPECT_EQ(g_seen.tx_queues, std::vector<u32>{2});
  EXPECT_EQ(g_seen.resets, 1);  // the adapter start
}

TEST_F(TrafficTest, ReceiveResetsOnlyWhenAskedAndSetsTheReceiveQueue) {
  node_.FamilyTests.ZaroFuncTestReceive = LoopbackSlot;
  NAL_LINK_SETTINGS settings{};
  settings.AutoNegAdvertisedSpeedDuplex = 0x20;
  EXPECT_EQ(ZaroTestReceive(&node_, params_, &settings, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.resets, 1);
  ASSERT_EQ(g_seen.link_resets.size(), 1u);
  EXPECT_EQ(g_seen.link_resets[0].AutoNegAdvertisedSpeedDuplex, 0x20u);
  EXPECT_TRUE(g_seen.tx_queues.empty());
  EXPECT_EQ(g_seen.rx_queues, std::vector<u32>{3});
  ZARO_TXRX_PARAMETERS params = params_;
  params.DontResetAdapter = 1;
  EXPECT_EQ(ZaroTestReceive(&node_, params, &settings, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.resets, 1);
  EXPECT_EQ(g_seen.link_resets.size(), 1u);
}

TEST_F(TrafficTest, LockStepRetriesMissingPacketsUntilStopped) {
  node_.FamilyTests.ZaroFuncTestTransmitAndReceiveLockStep = LockStepSlot;
  ZARO_TXRX_PARAMETERS params = params_;
  // Without ContinueOnMissingPacket the first miss ends the test.
  g_seen.results = {ZARO_PACKET_NOT_RECEIVED};
  EXPECT_EQ(ZaroTestLockStep(&node_, params, nullptr, nullptr, 0, nullptr, &stop_),
            ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(g_seen.slot_calls, 1);
  // With it the test runs again until a run ends otherwise.
  params.ContinueOnMissingPacket = 1;
  g_seen = {};
  g_seen.results = {ZARO_PACKET_NOT_RECEIVED, ZARO_PACKET_NOT_RECEIVED, 0xC86B0001};
  EXPECT_EQ(ZaroTestLockStep(&node_, params, nullptr, nullptr, 0, nullptr, &stop_), 0xC86B0001u);
  EXPECT_EQ(g_seen.slot_calls, 3);
  EXPECT_EQ(g_seen.running_during_call, 1u);
  EXPECT_EQ(node_.TestRunning, 0u);
  // An operator stop during the second run ends the retries and is a pass.
  g_seen = {};
  g_seen.results = {ZARO_PACKET_NOT_RECEIVED};
  g_seen.stop_at_call = &stop_;
  EXPECT_EQ(ZaroTestLockStep(&node_, params, nullptr, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.slot_calls, 2);
  EXPECT_EQ(ZaroTestLockStep(&node_, params, nullptr, nullptr, 0, nullptr, nullptr), 1u);
}

TEST_F(TrafficTest, LockStepWithoutLinkFails) {
  node_.FamilyTests.ZaroFuncTestTransmitAndReceiveLockStep = LockStepSlot;
  g_seen.link_up = false;
  EXPECT_EQ(ZaroTestLockStep(&node_, params_, nullptr, nullptr, 0, nullptr, &stop_), NAL_NO_LINK);
  EXPECT_EQ(g_seen.slot_calls, 0);
  // IgnoreLinkStatus waits and goes on.
  ZARO_TXRX_PARAMETERS params = params_;
  params.IgnoreLinkStatus = 1;
  EXPECT_EQ(ZaroTestLockStep(&node_, params, nullptr, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.slot_calls, 1);
}

struct SpeedCase {
  u32 speed;
  u8 auto_negotiation;
  u32 advertised;
  u32 forced;
  u32 pacing;
};

TEST_F(TrafficTest, SpeedEntriesSetLinkAndPacing) {
  node_.FamilyTests.ZaroFuncTestSpeedTransmit = SpeedSlot;
  node_.FamilyTests.ZaroFuncTestSpeedReceive = SpeedSlot;
  // The adapter's settings read first: advertised 0x2F, forced 0x77.
  const SpeedCase transmit[] = {
      {1, 0, 1, 1, 500},   {2, 0, 2, 2, 500},    {4, 1, 4, 0x77, 300},     {8, 1, 8, 0x77, 300},
      {16, 1, 0x2F, 0, 0}, {32, 1, 32, 0x77, 2}, {1024, 1, 1024, 0x77, 2}, {0x80, 1, 0x2F, 0, 0},
  };
  for (const SpeedCase& c : transmit) {
    SCOPED_TRACE(c.speed);
    g_seen = {};
    ASSERT_EQ(ZaroTestSpeedTransmit(&node_, c.speed, 77, &stop_), NAL_SUCCESS);
    EXPECT_EQ(g_seen.resets, 1);
    EXPECT_EQ(g_seen.running_during_call, 1u);
    EXPECT_EQ(g_seen.settings.AutoNegEnabled, c.auto_negotiation);
    EXPECT_EQ(g_seen.settings.AutoNegAdvertisedSpeedDuplex, c.advertised);
    EXPECT_EQ(g_seen.settings.ForcedSpeedDuplex, c.forced);
    EXPECT_EQ(g_seen.params.PacketPacingMicrosecondValue, c.pacing);
    EXPECT_EQ(g_seen.params.PacketsToSend, 77u);
    EXPECT_EQ(g_seen.params.PacketFormat, 0xFF010001u);
    EXPECT_EQ(g_seen.params.PacketSize, 1024u);
    EXPECT_EQ(g_seen.params.GenerateRandomPacketData, 1);
  }
  const SpeedCase receive[] = {
      {2, 0, 2, 2, 0},          {8, 1, 4, 4, 0},       {16, 1, 32, 32, 0},
      {1024, 1, 1024, 1024, 0}, {0x80, 1, 0x2F, 0, 0},
  };
  for (const SpeedCase& c : receive) {
    SCOPED_TRACE(c.speed);
    g_seen = {};
    ASSERT_EQ(ZaroTestSpeedReceive(&node_, c.speed, 88, &stop_), NAL_SUCCESS);
    EXPECT_EQ(g_seen.settings.AutoNegEnabled, c.auto_negotiation);
    EXPECT_EQ(g_seen.settings.AutoNegAdvertisedSpeedDuplex, c.advertised);
    EXPECT_EQ(g_seen.settings.ForcedSpeedDuplex, c.forced);
    EXPECT_EQ(g_seen.params.PacketsToReceive, 88u);
    EXPECT_EQ(g_seen.params.PacketsToSend, 0u);
  }
  EXPECT_EQ(ZaroTestSpeedReceive(nullptr, 2, 1, &stop_), 1u);
}

TEST_F(TrafficTest, ExternalLoopbackClearsStatisticsAndPassesTheMessage) {
  char message[32];
  node_.FamilyTests.ZaroFuncTestExternalLoopback = [](ADAPTER_NODE* n, void*, char* m,
                                                      ZARO_EVENT* stop) -> ZARO_STATUS {
    Record(n, nullptr);
    strcpy(m, "ok");
    return *stop;  // 0: cleared by the entry
  };
  node_.HardwareStats.PacketsReceived = 9;
  u32 argument = 0;
  EXPECT_EQ(ZaroTestExternalLoopback(&node_, &argument, message, nullptr), NAL_SUCCESS);
  EXPECT_STREQ(message, "ok");
  EXPECT_EQ(node_.HardwareStats.PacketsReceived, 0u);
  EXPECT_EQ(g_seen.running_during_call, 1u);
}

TEST_F(TrafficTest, MultiQueueReceiveFlags) {
  machine_.adapter().slots().GetRxQueueCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 4; };
  EXPECT_EQ(ZaroEnableMultiQueueReceive(&node_, 0), 1u);  // no counters
  ZARO_RX_QUEUE_COUNTER counters[4] = {};
  node_.RxQueueCounters = counters;
  EXPECT_EQ(ZaroEnableMultiQueueReceive(&node_, -1), NAL_SUCCESS);
  for (const auto& c : counters) EXPECT_EQ(c.InUse, 1);
  EXPECT_EQ(ZaroEnableMultiQueueReceive(&node_, -2), NAL_SUCCESS);
  for (const auto& c : counters) EXPECT_EQ(c.InUse, 0);
  EXPECT_EQ(ZaroEnableMultiQueueReceive(&node_, 3), NAL_SUCCESS);
  EXPECT_EQ(counters[3].InUse, 1);
  EXPECT_EQ(ZaroEnableMultiQueueReceive(&node_, 4), 1u);
  EXPECT_EQ(ZaroEnableMultiQueueReceive(&node_, -3), 1u);
  counters[2].FramesReceived = 42;
  EXPECT_EQ(ZaroGetRxQueuePacketCount(&node_, 2), 42u);
  EXPECT_EQ(ZaroGetRxQueuePacketCount(&node_, 4), 0u);
  node_.RxQueueCounters = nullptr;
}

TEST_F(TrafficTest, ParameterHelpers) {
  ZARO_TXRX_PARAMETERS* params = ZaroAllocateTxRxParameters(1);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->ClearStatsCounts, 1);
  EXPECT_EQ(params->PacketFormat, 0xFF020000u);
  EXPECT_EQ(params->PacketsToSend, 0u);
  NalFreeMemory(params, __FILE__, __LINE__);
  params = ZaroAllocateTxRxParameters(0);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->PacketFormat, 0u);

  auto& slots = machine_.adapter().slots();
  slots.GetRxQueueCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 4; };
  slots.GetTxQueueCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 8; };
  params->Threads = 8;
  EXPECT_EQ(ZaroGetTxRxThreadCount(&node_, params), 1u);  // threads not enabled
  params->EnableThreadedTxrx = 1;
  const u32 cpus = NalGetLogicalCpuCount();
  EXPECT_EQ(ZaroGetTxRxThreadCount(&node_, params), cpus < 4 ? cpus : 4u);
  params->Threads = 1;
  EXPECT_EQ(ZaroGetTxRxThreadCount(&node_, params), 1u);
  NalFreeMemory(params, __FILE__, __LINE__);

  u8 buffer[ZARO_PACKET_BUFFER_SIZE];
  EXPECT_EQ(ZaroBuildPacket(nullptr, &params_, nullptr, 0, nullptr, buffer), 0u);
  EXPECT_EQ(ZaroBuildPacket(&node_, &params_, nullptr, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(ZaroCreateTestPacket(&node_, nullptr, 0, 0, 64, nullptr, 0, nullptr), 0u);
}

TEST_F(TrafficTest, OtherEntriesReachTheirSlots) {
  node_.FamilyTests.ZaroFuncTestResponder = [](ADAPTER_NODE* n, ZARO_TXRX_PARAMETERS* p, u32,
                                               ZARO_EVENT*) {
    Record(n, p);
    return NAL_SUCCESS;
  };
  node_.FamilyTests.ZaroFuncTestContinuousCompare = node_.FamilyTests.ZaroFuncTestResponder;
  node_.FamilyTests.ZaroFuncTestSender = [](ADAPTER_NODE* n, u32, NAL_LINK_SETTINGS*, u16, u8*,
                                            ZARO_EVENT*) {
    Record(n, nullptr);
    return NAL_SUCCESS;
  };
  EXPECT_EQ(ZaroTestResponder(&node_, params_, 0, &stop_), NAL_SUCCESS);
  EXPECT_EQ(ZaroTestContinuousCompare(&node_, params_, 0, &stop_), NAL_SUCCESS);
  NAL_LINK_SETTINGS settings{};
  EXPECT_EQ(ZaroTestSender(&node_, 10, &settings, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g_seen.slot_calls, 3);
  EXPECT_EQ(g_seen.link_resets.size(), 1u);
  EXPECT_EQ(g_seen.tx_queues, (std::vector<u32>{2, 2}));
  EXPECT_EQ(ZaroTestCustomBlast(&node_, params_, nullptr, nullptr, nullptr, &stop_),
            NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroTestTransmitAndReceive(&node_, params_, nullptr, nullptr, 0, nullptr, &stop_),
            NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroTransmitAndReceiveSamePacket(&node_, &params_, nullptr, 0, nullptr, &stop_),
            NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroTransmitAndReceiveSamePacket(nullptr, &params_, nullptr, 0, nullptr, &stop_), 1u);
}

ZARO_STATUS TimesyncSlot(ADAPTER_NODE* n, ZARO_TIMESYNC_PARAMETERS* p, ZARO_EVENT*) {
  Record(n, &p->TxRx);
  return p->TimesyncMode == 0 ? ZARO_STATUS{0xC86B0010} : ZARO_STATUS{0xC86B0011};
}

TEST_F(TrafficTest, TimesyncRunsMasterOrSlave) {
  node_.FamilyTests.ZaroFuncTestTimesyncMaster = TimesyncSlot;
  node_.FamilyTests.ZaroFuncTestTimesyncSlave = TimesyncSlot;
  ZARO_TIMESYNC_PARAMETERS params{};
  params.TxRx.TxQueueNumber = 2;
  EXPECT_EQ(ZaroTestTimesync(&node_, &params, &stop_), ZARO_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(g_seen.slot_calls, 0);
  machine_.adapter()->OffloadMode.Supported = 0x8010000;
  EXPECT_EQ(ZaroTestTimesync(&node_, &params, &stop_), 0xC86B0010u);
  params.TimesyncMode = 1;
  params.SdpEnabled = 1;  // the pin period cannot be set here: the pin stays off
  EXPECT_EQ(ZaroTestTimesync(&node_, &params, &stop_), 0xC86B0011u);
  EXPECT_EQ(params.SdpEnabled, 0);
  EXPECT_EQ(g_seen.running_during_call, 1u);
  EXPECT_EQ(g_seen.tx_queues, (std::vector<u32>{2, 2}));
  EXPECT_EQ(ZaroTestTimesync(nullptr, &params, &stop_), 1u);
}

TEST(ParameterDump, OneLineAFieldInThreeGroups) {
  ZARO_TXRX_PARAMETERS p{};
  p.PacketSize = 1008;
  p.PacketsToSend = 0xFFFFFFFF;
  p.PacketFormat = 0xFF020001;
  p.ExpectedSourceAddress[0] = 0x02;
  p.ExpectedSourceAddress[5] = 0xAB;
  p.VerifyReceiveData = 1;
  p.DropBadPackets = 2;  // only 1 is TRUE
  NalSetDebugPrintMask(0x18);
  osl::testing::TakeDebuggerOutput();
  _ZaroDumpTxRxParameters(&p);
  NalSetDebugPrintMask(0);
  const std::string out = osl::testing::TakeDebuggerOutput();
  for (const char* line :
       {"           ZARO_TXRX_PARAMETERS\n", "--- Packet tx/rx options ---\n",
        "--- Miscellaneous tx/rx options ---\n", "--- Packet/data verification options ---\n",
        "TxrxParameters->PacketSize..................... 1008\n",
        "TxrxParameters->PacketsToSend.................. -1\n",
        "TxrxParameters->PacketFormat................... 0xff020001\n",
        "TxrxParameters->ExpectedSourceAddress.......... 02-00-00-00-00-ab\n",
        "TxrxParameters->VerifyReceiveData.............. TRUE\n",
        "TxrxParameters->DropBadPackets................. FALSE\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // GenerateRandomPacketSize comes before GenerateRandomPayloadData.
  EXPECT_LT(out.find("GenerateRandomPacketSize"), out.find("GenerateRandomPayloadData"));
  EXPECT_LT(out.find("PacketsToReceive"), out.find("PacketsToSend"));
}

}  // namespace
