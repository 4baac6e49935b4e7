// The network, multi-speed and responder entries over stand-ins for the
// responder engine (built later): the network test's three tries and its
// sender restarts, the dispatcher's link settings for test 12, and the
// multi-speed walk.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "zaroapi_entries_responder.h"
#include "zaroentries.h"

namespace {

struct Seen {
  std::vector<ZARO_STATUS> find_results;    // per call, the last repeats
  std::vector<ZARO_STATUS> sender_results;  // per call, the last repeats
  int find_calls = 0;
  int sender_calls = 0;
  int resets = 0;
  int stops = 0;
  u32 phase_in_find = 0, phase_in_sender = 0;
  NAL_LINK_SETTINGS find_settings{};
  std::vector<u32> sender_packets;
  std::vector<u32> advertised;  // per run, what the sender's link was reset to
  u32 link_speed = 0;           // last advertised speed given to a link reset
  bool wrong_speed = false;     // the link comes up at another speed
  u32 capabilities = 0;
  u32 module = 0;
  u8 dongle = 0;
  NAL_LINK_SETTINGS counted_settings{};
  ZARO_TXRX_PARAMETERS counted_params{};
};
Seen g;

ZARO_STATUS Pick(const std::vector<ZARO_STATUS>& results, int call) {
  if (results.empty()) return NAL_SUCCESS;
  const size_t i = static_cast<size_t>(call - 1);
  return results[i < results.size() ? i : results.size() - 1];
}

}  // namespace

// Stand-ins for the responder engine.
ZARO_STATUS _ZaroFindResponder(ADAPTER_NODE* Node, u8* ResponderAddress,
                               NAL_LINK_SETTINGS* LinkSettings, ZARO_EVENT*) {
  g.find_calls++;
  g.phase_in_find = Node->TestRunning;
  if (LinkSettings != nullptr) g.find_settings = *LinkSettings;
  ResponderAddress[0] = 0x02;
  return Pick(g.find_results, g.find_calls);
}

ZARO_STATUS _ZaroRunSenderLockStep(ADAPTER_NODE* Node, u32 PacketCount, void*, u16, u8*,
                                   u32 PacketFormat, u8* DestinationAddress, ZARO_EVENT*) {
  g.sender_calls++;
  g.phase_in_sender = Node->TestRunning;
  g.sender_packets.push_back(PacketCount);
  g.advertised.push_back(g.link_speed);
  EXPECT_EQ(PacketFormat, 0xFF020001u);
  EXPECT_EQ(DestinationAddress[0], 0x02);
  return Pick(g.sender_results, g.sender_calls);
}

ZARO_STATUS _ZaroSendCommandPacket(ADAPTER_NODE*, u8*, u32, u8*, u32) {
  return NAL_NOT_IMPLEMENTED;
}
ZARO_STATUS _ZaroGenericTestPeerSenderResponder(ADAPTER_NODE*, ADAPTER_NODE*, ZARO_TXRX_PARAMETERS*,
                                                ZARO_EVENT*) {
  return NAL_NOT_IMPLEMENTED;
}
ZARO_STATUS _ZaroGenericTestDualAdapterSenderResponder(ADAPTER_NODE*, ADAPTER_NODE*,
                                                       ZARO_TXRX_PARAMETERS*, NAL_LINK_SETTINGS*,
                                                       u16, u8*, ZARO_EVENT*, u32) {
  return NAL_NOT_IMPLEMENTED;
}
ZARO_STATUS _ZaroCountedTransmitter(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                    ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT*) {
  g.counted_settings = *LinkSettings;
  g.counted_params = *Params;
  g.phase_in_sender = Node->TestRunning;
  return NAL_SUCCESS;
}
ZARO_STATUS _ZaroCountedReceiver(ADAPTER_NODE* Node, NAL_LINK_SETTINGS* LinkSettings,
                                 ZARO_TXRX_PARAMETERS* Params, ZARO_EVENT* Stop, void*) {
  return _ZaroCountedTransmitter(Node, LinkSettings, Params, Stop);
}
ZARO_STATUS _ZaroRunMultipleAdapterTxRx(ZARO_TXRX_PARAMETERS*, NAL_LINK_SETTINGS*, u16, u8*,
                                        ZARO_EVENT*) {
  return NAL_NOT_IMPLEMENTED;
}
ZARO_STATUS _ZaroLaunchMultipleAdapterExternalLoopback(ZARO_TXRX_PARAMETERS*, u32, ZARO_EVENT*) {
  return NAL_NOT_IMPLEMENTED;
}
ZARO_STATUS _ZaroGenericMultiQueueReceive(ADAPTER_NODE*, ZARO_EVENT*) {
  return NAL_NOT_IMPLEMENTED;
}
u32 _ZaroGenericTestTimeToLink(ADAPTER_NODE*, NAL_LINK_SETTINGS*, ZARO_EVENT*) {
  return 1234;
}

namespace {

class NetworkTest : public testing::Test {
 protected:
  void SetUp() override {
    g = {};
    auto& slots = machine_.adapter().slots();
    slots.ResetAdapter = [](NAL_ADAPTER_HANDLE) {
      g.resets++;
      return NAL_SUCCESS;
    };
    slots.StopAdapter = [](NAL_ADAPTER_HANDLE) {
      g.stops++;
      return NAL_SUCCESS;
    };
    slots.ResetLink = [](NAL_ADAPTER_HANDLE, NAL_LINK_SETTINGS* settings, NAL_LINK_STATE*) {
      g.link_speed = settings->AutoNegAdvertisedSpeedDuplex;
      return NAL_SUCCESS;
    };
    slots.GetLinkState = [](NAL_ADAPTER_HANDLE, NAL_LINK_STATE* state) {
      state->LinkEstablished = 1;
      state->LinkSpeedDuplex = g.wrong_speed ? 0x8000 : g.link_speed;
      return NAL_SUCCESS;
    };
    slots.GetLinkCapabilities = [](NAL_ADAPTER_HANDLE, u32* capabilities) {
      *capabilities = g.capabilities;
      return NAL_SUCCESS;
    };
    slots.GetModuleNumber = [](NAL_ADAPTER_HANDLE) { return g.module; };
    slots.ReadI2CEeprom8 = [](NAL_ADAPTER_HANDLE, u8, u8* value) {
      *value = g.dongle;
      return NAL_SUCCESS;
    };
    node_.FamilyTests.ZaroFuncGetDefaultLinkSettings = [](ADAPTER_NODE*,
                                                          NAL_LINK_SETTINGS* settings) {
      settings->Size = NAL_LINK_RECORD_SIZE;
      settings->AutoNegEnabled = 1;
      return NAL_SUCCESS;
    };
    node_.AdapterHandle = machine_.handle();
  }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
  ZARO_EVENT stop_ = 0;
};

constexpr ZARO_STATUS kNotFound = 0x486B7001;

TEST_F(NetworkTest, ThreeTriesToFindAResponder) {
  g.find_results = {kNotFound};
  EXPECT_EQ(ZaroTestNetwork(&node_, nullptr, &stop_), kNotFound);
  EXPECT_EQ(g.find_calls, 3);
  EXPECT_EQ(g.sender_calls, 0);
  EXPECT_EQ(g.phase_in_find, 3u);
  EXPECT_EQ(g.stops, 3);
  // Found on the second try: the sender's status is the result.
  g = {};
  g.find_results = {kNotFound, NAL_SUCCESS};
  g.sender_results = {0xC86B0042};
  EXPECT_EQ(ZaroTestNetwork(&node_, nullptr, &stop_), 0xC86B0042u);
  EXPECT_EQ(g.find_calls, 2);
  EXPECT_EQ(g.sender_calls, 1);
  EXPECT_EQ(g.phase_in_sender, 4u);
  EXPECT_EQ(g.sender_packets, std::vector<u32>{5000});
  // Any other search failure ends the test at once.
  g = {};
  g.find_results = {NAL_NO_LINK};
  EXPECT_EQ(ZaroTestNetwork(&node_, nullptr, &stop_), NAL_NO_LINK);
  EXPECT_EQ(g.find_calls, 1);
}

TEST_F(NetworkTest, MissingPacketsRestartTheSenderFiveTimes) {
  g.sender_results = {ZARO_PACKET_NOT_RECEIVED};
  EXPECT_EQ(_ZaroRunNetworkTest(&node_, nullptr, 0, 1, &stop_), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(g.sender_calls, 6);
  EXPECT_EQ(g.sender_packets.front(), 20000u);  // 0 selects the default
  g = {};
  g.sender_results = {ZARO_PACKET_NOT_RECEIVED, NAL_SUCCESS};
  EXPECT_EQ(_ZaroRunNetworkTest(&node_, nullptr, 10, 1, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g.sender_calls, 2);
  g = {};
  g.sender_results = {ZARO_PACKET_NOT_RECEIVED};
  EXPECT_EQ(_ZaroRunNetworkTest(&node_, nullptr, 10, 0, &stop_), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(g.sender_calls, 1);
  EXPECT_EQ(_ZaroRunNetworkTest(&node_, nullptr, 10, 0, nullptr), 1u);
}

TEST_F(NetworkTest, DispatcherAsksTheNetworkTestForTheCallersSpeed) {
  u32 speed = NAL_SPEED_DUPLEX_100_FULL;
  EXPECT_EQ(ZaroPerformDiagnosticTest(&node_, nullptr, 0, 12, &stop_, &speed, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(g.find_settings.AutoNegAdvertisedSpeedDuplex, NAL_SPEED_DUPLEX_100_FULL);
  EXPECT_EQ(g.find_settings.AutoNegEnabled, 1);
}

TEST_F(NetworkTest, MultispeedWalksTheSpeedsInOrder) {
  g.capabilities = 0x2F;
  EXPECT_EQ(ZaroTestMultispeed(&node_, 0, 1, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g.advertised, (std::vector<u32>{0x1, 0x2, 0x4, 0x8, 0x20}));
  EXPECT_EQ(g.sender_packets, (std::vector<u32>{2000, 2000, 5000, 5000, 15000}));
  // A packet count of the caller is used at every speed.
  g = {};
  g.capabilities = 0x420;
  EXPECT_EQ(ZaroTestMultispeed(&node_, 7, 1, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g.advertised, (std::vector<u32>{0x20, 0x400}));
  EXPECT_EQ(g.sender_packets, (std::vector<u32>{7, 7}));
}

TEST_F(NetworkTest, MultispeedEdgeCases) {
  // 0xFFFF counts as no capabilities: nothing runs and the test passes.
  g.capabilities = 0xFFFF;
  EXPECT_EQ(ZaroTestMultispeed(&node_, 0, 1, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g.sender_calls, 0);
  // A link at another speed fails the test and ends the walk.
  g = {};
  g.capabilities = 0x3;
  g.wrong_speed = true;
  EXPECT_EQ(ZaroTestMultispeed(&node_, 0, 1, &stop_), ZARO_LINK_TEST_FAILED);
  EXPECT_EQ(g.sender_calls, 1);
  // Module 7 with dongle 17 skips 10 Gb.
  g = {};
  g.capabilities = 0xA0;
  g.module = 7;
  g.dongle = 17;
  EXPECT_EQ(ZaroTestMultispeed(&node_, 0, 1, &stop_), NAL_SUCCESS);
  EXPECT_EQ(g.advertised, std::vector<u32>{0x20});
  EXPECT_EQ(ZaroTestMultispeed(&node_, 0, 1, nullptr), 1u);
}

TEST_F(NetworkTest, TimeToLinkFallsBackToTheGenericMeasurement) {
  EXPECT_EQ(ZaroTestTimeToLink(&node_, nullptr, &stop_), 1234u);
  node_.FamilyTests.ZaroFuncTestTimeToLink = [](ADAPTER_NODE*, NAL_LINK_SETTINGS*, ZARO_EVENT*,
                                                u32* result) {
    *result = 55;
    return NAL_SUCCESS;
  };
  EXPECT_EQ(ZaroTestTimeToLink(&node_, nullptr, &stop_), 55u);
  EXPECT_EQ(ZaroTestTimeToLink(nullptr, nullptr, &stop_), 0u);
}

struct CountedCase {
  u32 speed;
  u32 advertised;
  u32 pacing;
};

TEST_F(NetworkTest, CountedTransmitAndReceiveRecords) {
  const CountedCase cases[] = {{1, 2, 500}, {2, 2, 500}, {4, 8, 300}, {8, 8, 300}, {32, 32, 2}};
  for (const CountedCase& c : cases) {
    SCOPED_TRACE(c.speed);
    ASSERT_EQ(ZaroTestCountedTransmit(&node_, c.speed, &stop_), NAL_SUCCESS);
    EXPECT_EQ(g.counted_settings.AutoNegEnabled, 1);
    EXPECT_EQ(g.counted_settings.LoopbackMode, 0u);
    EXPECT_EQ(g.counted_settings.AutoNegAdvertisedSpeedDuplex, c.advertised);
    EXPECT_EQ(g.counted_params.PacketPacingMicrosecondValue, c.pacing);
    EXPECT_EQ(g.counted_params.PacketFormat, 0xFF010001u);
    EXPECT_EQ(g.counted_params.PacketSize, 1024u);
    EXPECT_EQ(g.counted_params.ConfirmEveryTransmit + g.counted_params.DisableK1 +
                  g.counted_params.AcceptBroadcastPackets +
                  g.counted_params.GenerateRandomPacketData,
              4);
    EXPECT_EQ(g.phase_in_sender, 1u);
  }
  u8 results[64];
  ASSERT_EQ(ZaroTestCountedReceive(&node_, 8, 300, &stop_, results), NAL_SUCCESS);
  EXPECT_EQ(g.counted_settings.AutoNegAdvertisedSpeedDuplex, 8u);
  EXPECT_EQ(g.counted_params.PacketsToSend, 300u);
  EXPECT_EQ(g.counted_params.PacketsToReceive, 300u);
  EXPECT_EQ(g.counted_params.ConfirmEveryTransmit, 0);
  EXPECT_EQ(ZaroTestCountedReceive(&node_, 8, 300, &stop_, nullptr), 1u);
  EXPECT_EQ(node_.TestRunning, 0u);
  EXPECT_EQ(g.resets, 6);  // each reads the link settings and resets the adapter
}

TEST_F(NetworkTest, RefusalsOfTheMultiAdapterAndMultiQueueEntries) {
  ZaroClearMultiAdapterList();
  ZARO_TXRX_PARAMETERS params{};
  EXPECT_EQ(ZaroTestMultiAdapterTransmitAndReceive(&params, nullptr, 0, nullptr, &stop_),
            ZARO_MULTI_ADAPTER_LIST_EMPTY);
  u8 mac[6] = {};
  ASSERT_EQ(ZaroAddAdapterToMultiAdapterList(&node_, mac, 0), NAL_SUCCESS);
  EXPECT_EQ(ZaroTestMultiAdapterTransmitAndReceive(nullptr, nullptr, 0, nullptr, &stop_), 1u);
  ZaroClearMultiAdapterList();
  // Multi-queue receive needs an enabled queue.
  ZARO_RX_QUEUE_COUNTER counters[1] = {};
  node_.RxQueueCounters = counters;
  EXPECT_EQ(ZaroMultiQueueReceive(&node_, nullptr, &stop_), 1u);
  counters[0].InUse = 1;
  EXPECT_EQ(ZaroMultiQueueReceive(&node_, nullptr, &stop_),
            NAL_NOT_IMPLEMENTED);  // the stand-in's answer
  EXPECT_EQ(ZaroMultiQueueReceive(&node_, nullptr, nullptr), 1u);
  node_.RxQueueCounters = nullptr;
  // A peer that cannot be opened (the test device has no module).
  NAL_DEVICE_LOCATION peer{};
  peer.Pci.Location = node_.DeviceLocation.Pci.Location;
  EXPECT_NE(ZaroTestPeerSenderResponder(&node_, &peer, &stop_), NAL_SUCCESS);
  EXPECT_EQ(ZaroTestPeerSenderResponder(&node_, &peer, nullptr), 1u);
}

}  // namespace
