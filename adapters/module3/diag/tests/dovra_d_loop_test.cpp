// The Dovra loopback tests on simulated boards of each model: the engine
// and its recovery loop against a model that loses or corrupts frames,
// the loopback modes, the preconfigured loopback tests 17 and 18 through
// the library's dispatcher, and the external loopback per speed.
#include <cstring>
#include <string>
#include <vector>

#include "dovra_d_fixture.h"
#include "zaroapi_entries_frame.h"

namespace dovradiag {
namespace {

namespace ids = nalids::dovra;

// A short lock-step run of random frames of 64 to 4,096 bytes, each
// confirmed, received and compared whole.
ZARO_TXRX_PARAMETERS ShortRun(u64 frames) {
  ZARO_TXRX_PARAMETERS p = {};
  p.PacketsToSend = frames;
  p.PacketSize = 1008;
  p.ClearStatsCounts = TRUE;
  p.VerifyReceiveData = TRUE;
  p.PacketVerifyPercentage = 100;
  p.GenerateRandomPacketData = TRUE;
  p.GenerateRandomPayloadData = TRUE;
  p.GenerateRandomPacketSize = TRUE;
  p.MinRandomPacketSize = 64;
  p.MaxRandomPacketSize = 4096;
  p.PacketFormat = 0xFF020001;
  p.ConfirmEveryTransmit = TRUE;
  return p;
}

// The stop flag as slot 0's untyped argument.
void* Untyped(ZARO_EVENT* stop) {
  return const_cast<u32*>(stop);
}

class DovraLoopTest : public DovraDiagTest {
 protected:
  ZARO_STATUS MacLoopback(ZARO_TXRX_PARAMETERS params) {
    SentFrames();
    ZARO_EVENT stop = 0;
    return ZaroTestMacLoopback(node(), params, nullptr, 0, nullptr, &stop);
  }
  ZARO_STATUS RunTest(u32 test) {
    ZARO_EVENT stop = 0;
    char message[80] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, test, &stop, nullptr, message);
  }
  // After a test the port turns no frame around.
  bool LoopbackLeft() { return port().ActiveLoopback() != sim::dovra::Port::Loopback::kNone; }
};

class DovraLoopModelTest : public DovraLoopTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraLoopModelTest, MacLoopbackPassesOnAHealthyPort) {
  OpenDevice(GetParam().device_id, {}, kTxRx);
  EXPECT_EQ(MacLoopback(ShortRun(300)), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 300u);
  EXPECT_EQ(node()->HardwareStats.PacketsFailedValidation, 0u);
  EXPECT_EQ(SentFrames(), 300u);
  EXPECT_FALSE(LoopbackLeft());
}

TEST_P(DovraLoopModelTest, CorruptedFramesFailTheLoopback) {
  OpenDevice(GetParam().device_id, {}, kTxRx);
  port().SetReceiveCorruption(true);
  EXPECT_EQ(MacLoopback(ShortRun(300)), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  EXPECT_FALSE(LoopbackLeft());
}

INSTANTIATE_TEST_SUITE_P(Models, DovraLoopModelTest, testing::ValuesIn(kModels), ModelName);

// ---- The recovery loop ----

// Frames lost every `period` frames (at most `losses` times, 0: no end):
// after each loss the engine resets and runs another pass, until a pass
// gets through or its budget of resets (PacketsToSend / 5,000, at least
// 3) is spent.
TEST_F(DovraLoopTest, RecoveryLoopResetsWithinItsBudget) {
  const struct {
    u64 frames;
    u32 period;
    u32 losses;
    ZARO_STATUS status;
    u64 sent;
  } kCases[] = {
      // One loss after 500 frames: a reset, then a whole pass.
      {2000, 500, 1, NAL_SUCCESS, 500 + 2000},
      // Budget 3 (10,000 frames): the fourth reset ends the run.
      {10000, 40, 0, ZARO_DOVRA_PACKET_NOT_RECEIVED, 4 * 40},
      // Budget 10 (50,000 frames): the eleventh.
      {50000, 40, 0, ZARO_DOVRA_PACKET_NOT_RECEIVED, 11 * 40},
  };
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  for (const auto& c : kCases) {
    port().SetPeriodicFrameLoss(c.period, c.losses);
    EXPECT_EQ(MacLoopback(ShortRun(c.frames)), c.status) << c.frames << " frames";
    EXPECT_EQ(SentFrames(), c.sent) << c.frames << " frames";
  }
}

// Each reset starts the adapter again, the last one too, which spends the
// budget: a run with one loss resets the link more often than a run
// without, and a run with four resets four times as much more.
TEST_F(DovraLoopTest, EachResetStartsTheAdapterAgain) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  auto link_resets = [&](u64 frames, u32 losses) {
    port().SetPeriodicFrameLoss(losses == ~0u ? 0 : 40, losses == ~0u ? 0 : losses);
    const u32 before = port().link_resets();
    MacLoopback(ShortRun(frames));
    return port().link_resets() - before;
  };
  const u32 healthy = link_resets(2000, ~0u);
  const u32 one = link_resets(2000, 1) - healthy;
  const u32 four = link_resets(10000, 0) - healthy;  // budget 3: the fourth ends it
  EXPECT_GT(one, 0u);
  EXPECT_EQ(four, 4 * one);
}

// With StopOnHwStatError the passes end once the CRC errors (here the lost
// frames, arriving damaged) exceed the threshold; without it the budget
// ends them.
TEST_F(DovraLoopTest, HardwareErrorsPastTheirThresholdEndTheRecoveryLoop) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  const struct {
    BOOLEAN stop_on_errors;
    u32 threshold;
    u64 sent;
  } kCases[] = {{FALSE, 1, 4 * 40}, {TRUE, 1, 2 * 40}, {TRUE, 0, 40}, {TRUE, 2, 3 * 40}};
  for (const auto& c : kCases) {
    port().SetPeriodicFrameLoss(40);
    port().SetLostFramesDamaged(true);
    ZARO_TXRX_PARAMETERS params = ShortRun(10000);
    params.StopOnHwStatError = c.stop_on_errors;
    params.HwStatErrorThreshold = c.threshold;
    EXPECT_EQ(MacLoopback(params), ZARO_DOVRA_PACKET_NOT_RECEIVED) << c.threshold;
    EXPECT_EQ(SentFrames(), c.sent) << int{c.stop_on_errors} << " " << c.threshold;
  }
}

// ClearStatsCounts starts every run at zero: a second run sends its frames
// again. A run asked for no frames transfers none.
TEST_F(DovraLoopTest, EveryRunStartsFromClearedCounters) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  for (int run = 0; run < 2; run++) {
    EXPECT_EQ(MacLoopback(ShortRun(300)), NAL_SUCCESS) << run;
    EXPECT_EQ(SentFrames(), 300u) << run;
  }
}

// The engine on its own (slot 0) ends with both units off and the node's
// family statistics buffer holding the run's counters.
TEST_F(DovraLoopTest, EngineLeavesTheUnitsOffAndItsCountersRead) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  ZARO_TXRX_PARAMETERS params = ShortRun(200);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle(), &settings);
  settings.LoopbackMode = ZARO_DOVRA_LOOPBACK_MAC;
  ZARO_EVENT stop = 0;
  ASSERT_EQ(_ZaroRunFamilyLoopback(node(), &params, &settings, nullptr, nullptr, Untyped(&stop)),
            NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x3000) & 1, 0u) << "receive unit";
  EXPECT_EQ(NalIsQueueEnabled(handle(), 0, TRUE), FALSE) << "transmit queue 0";
  const auto* block = static_cast<const u64*>(node()->AdapterStatisticsBuffer);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[81], 200u) << "frames sent";
  settings.LoopbackMode = 0;
  NalResetLink(handle(), &settings, nullptr);
}

// The 10 Gb/s PHYs (TN and AQ) leave low power (PMA control bit 11) before
// the run.
TEST_F(DovraLoopTest, EngineTakesTheTenGigabitPhysOutOfLowPower) {
  for (u16 device_id : {ids::kBTn, ids::kBCopper}) {
    OpenDevice(device_id, {}, kTxRx);
    u16 control = 0;
    ASSERT_EQ(NalReadPhyRegister16Ex(handle(), 1, 0, &control), NAL_SUCCESS);
    NalWritePhyRegister16Ex(handle(), 1, 0, static_cast<u16>(control | 0x800));
    EXPECT_EQ(MacLoopback(ShortRun(50)), NAL_SUCCESS) << std::hex << device_id;
    NalReadPhyRegister16Ex(handle(), 1, 0, &control);
    EXPECT_EQ(control & 0x800, 0) << std::hex << device_id;
    CloseNode();
  }
}

TEST_F(DovraLoopTest, PassThatSendsOneFrameEndsTheRecoveryLoop) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  port().DropSentFrames(1);
  EXPECT_EQ(MacLoopback(ShortRun(10000)), ZARO_DOVRA_PACKET_NOT_RECEIVED);
  EXPECT_EQ(SentFrames(), 1u);
}

TEST_F(DovraLoopTest, ContinueOnMissingPacketRidesOutTheLosses) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  port().SetPeriodicFrameLoss(30);
  ZARO_TXRX_PARAMETERS params = ShortRun(1000);
  params.ContinueOnMissingPacket = TRUE;
  EXPECT_EQ(MacLoopback(params), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 1000u);
}

// With ContinueOnMissingPacket a pass runs on past each lost frame and
// sends all it was asked for; when every frame is lost the resets after
// the passes still end the run once past the budget (3): four passes.
// Without it the first lost frame ends a pass that sent one frame.
TEST_F(DovraLoopTest, ContinueOnMissingPacketStillEndsAfterTheResetBudget) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  for (const BOOLEAN go_on : {TRUE, FALSE}) {
    port().DropSentFrames(1000);
    ZARO_TXRX_PARAMETERS params = ShortRun(20);
    params.ContinueOnMissingPacket = go_on;
    EXPECT_EQ(MacLoopback(params), ZARO_DOVRA_PACKET_NOT_RECEIVED) << int{go_on};
    EXPECT_EQ(SentFrames(), go_on ? 4u * 20 : 1u) << int{go_on};
  }
}

// A DovraF port in PHY or transceiver loopback waits for link; behind a
// 1 Gb/s PHY (types 8 and 28; the DovraF boards carry 28) it then waits
// 5 s more before the first frame. Other modes and MACs start at once.
// (The model's external 1 Gb/s PHY on a DovraF board turns no frame
// around: only its wait counts there.)
TEST_F(DovraLoopTest, DovraFOneGigabitPhysWaitFiveSecondsBeforeTheFirstPass) {
  const struct {
    const char* name;
    u16 device_id;
    const char* phy;
    u32 phy_type;
    u32 mode;
    bool waits;
    ZARO_STATUS status;
  } kCases[] = {
      {"DovraF firmware PHY", ids::kF1GT, "clause22", dovra_phy_fw, ZARO_DOVRA_LOOPBACK_PHY,
       true, NAL_SUCCESS},
      {"DovraF firmware PHY, MAC loopback", ids::kF1GT, "clause22", dovra_phy_fw,
       ZARO_DOVRA_LOOPBACK_MAC, false, NAL_SUCCESS},
      {"DovraF external 1G PHY", ids::kF10GT, "clause22", dovra_phy_ext_1g_t,
       ZARO_DOVRA_LOOPBACK_PHY, true, ZARO_DOVRA_PACKET_NOT_RECEIVED},
      {"DovraE external 1G PHY", ids::kE1GT, "clause22", dovra_phy_ext_1g_t,
       ZARO_DOVRA_LOOPBACK_PHY, false, NAL_SUCCESS},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nlohmann::json params = nlohmann::json::object();
    if (c.phy != nullptr) params["phy"] = c.phy;
    OpenDevice(c.device_id, params, kTxRx);
    ASSERT_EQ(_ZaroDovraPhyType(node()), c.phy_type);
    ZARO_EVENT stop = 0;
    ZARO_TXRX_PARAMETERS run = ShortRun(10);
    const u64 start = sim::Clock::Get().NowNs();
    EXPECT_EQ(_ZaroDovraLoopbackWithMode(node(), &run, nullptr, 0, nullptr, &stop, c.mode),
              c.status);
    const u64 elapsed = sim::Clock::Get().NowNs() - start;
    if (c.waits) {
      EXPECT_GE(elapsed, 5'000'000'000ull);
    } else {
      EXPECT_LT(elapsed, 5'000'000'000ull);
    }
    CloseNode();
  }
}

TEST_F(DovraLoopTest, EngineRefusesMissingRecordsAndAModeNotEstablished) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  ZARO_TXRX_PARAMETERS params = ShortRun(10);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle(), &settings);
  ZARO_EVENT stop = 0;
  // Slot 0 with no link settings or no parameters.
  EXPECT_EQ(_ZaroRunFamilyLoopback(node(), &params, nullptr, nullptr, nullptr, Untyped(&stop)), 1u);
  EXPECT_EQ(_ZaroRunFamilyLoopback(node(), nullptr, &settings, nullptr, nullptr, Untyped(&stop)),
            1u);
  // The backplane board has no PHY to loop back in.
  settings.LoopbackMode = ZARO_DOVRA_LOOPBACK_PHY;
  EXPECT_EQ(_ZaroRunFamilyLoopback(node(), &params, &settings, nullptr, nullptr, Untyped(&stop)),
            ZARO_DOVRA_LOOPBACK_NOT_ESTABLISHED);
  EXPECT_EQ(SentFrames(), 0u);
}

// Each fixed-mode slot runs the engine in its own mode: the backplane board
// loops back in its MAC and its transceiver but has no PHY to loop back in.
TEST_F(DovraLoopTest, EachFixedModeSlotRunsItsOwnMode) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  const struct {
    const char* name;
    ZaroFuncTestMacLoopback_FUNC slot;
    ZARO_STATUS status;
  } kCases[] = {
      {"MAC", slots().ZaroFuncTestMacLoopback, NAL_SUCCESS},
      {"PHY", _ZaroDovraTestPhyLoopback, ZARO_DOVRA_LOOPBACK_NOT_ESTABLISHED},
      {"transceiver", slots().ZaroFuncTestTcvrLoopback, NAL_SUCCESS},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.slot, nullptr);
    ZARO_TXRX_PARAMETERS run = ShortRun(10);
    ZARO_EVENT stop = 0;
    EXPECT_EQ(c.slot(node(), &run, nullptr, 0, nullptr, &stop), c.status);
  }
}

// ---- Tests 17 and 18 through the dispatcher ----

TEST_F(DovraLoopTest, LoopbackTestsPassHealthyAndFailOnLostFrames) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  SentFrames();
  EXPECT_EQ(RunTest(17), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 50000u);
  EXPECT_FALSE(LoopbackLeft());
  // Every 1,000th frame lost: the 50,000-frame run spends its budget.
  port().SetPeriodicFrameLoss(1000);
  EXPECT_EQ(RunTest(17), ZARO_DOVRA_PACKET_NOT_RECEIVED);
  port().SetPeriodicFrameLoss(0);
  port().SetReceiveCorruption(true);
  EXPECT_NE(RunTest(18), NAL_SUCCESS);
  EXPECT_FALSE(LoopbackLeft());
}

// With tso set the TSO test runs whatever side is asked. A stop flag
// already set tells it apart: the TSO test refuses it (1) before sending,
// where the loopback entries clear the flag and run.
TEST_F(DovraLoopTest, PreconfiguredTestWithTsoRunsTheTsoTestOnEitherSide) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  for (const u32 which : {0u, 1u}) {
    ZARO_EVENT stop = ZARO_STOP_REQUESTED;
    EXPECT_EQ(_ZaroDovraPreconfiguredLoopbackWithTso(node(), which, &stop), 1u) << which;
    EXPECT_EQ(SentFrames(), 0u) << which;
    EXPECT_FALSE(LoopbackLeft()) << which;
  }
}

// ---- External loopback ----

class DovraExternalLoopTest : public DovraLoopTest {
 protected:
  ZARO_STATUS External(const u32 (&counts)[6], char* message, ZARO_EVENT* stop) {
    SentFrames();
    return _ZaroDovraExternalLoopbackTest(node(), const_cast<u32*>(counts), message, stop);
  }
  u32 Capabilities() {
    u32 capabilities = 0;
    NalGetLinkCapabilities(handle(), &capabilities);
    return capabilities;
  }
};

TEST_F(DovraExternalLoopTest, RunsEachSupportedSpeedWithFramesAndSkipsTheRest) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  port().SetLoopbackPlug(true);
  ASSERT_EQ(Capabilities() & 0xAA, 0xA0u);  // 1 and 10 Gb/s
  char message[80] = "stale";
  ZARO_EVENT stop = 0;
  // The 1 and 10 Gb/s passes run; speeds the port lacks are skipped, and
  // so are counts of zero.
  EXPECT_EQ(External({3, 5, 7, 0, 0, 25}, message, &stop), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 7u + 25u);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(External({3, 5, 0, 0, 0, 25}, message, &stop), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 25u);
  EXPECT_EQ(External({3, 5, 0, 0, 0, 0}, message, &stop), NAL_SUCCESS);
  EXPECT_EQ(SentFrames(), 0u);
  // No count at all.
  EXPECT_EQ(External({0, 0, 0, 7, 7, 0}, message, &stop), 1u);
}

TEST_F(DovraExternalLoopTest, FailsWithoutThePlugOrOnCorruptFramesAndStopsOnRequest) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  char message[80] = {};
  ZARO_EVENT stop = 0;
  EXPECT_EQ(External({0, 0, 0, 0, 0, 25}, message, &stop), ZARO_DOVRA_PACKET_NOT_RECEIVED);
  EXPECT_STREQ(message, "External Loopback Test failed loopback at 10000Mbps.\n");
  port().SetLoopbackPlug(true);
  // Frames that come back corrupted.
  port().SetReceiveCorruption(true);
  EXPECT_EQ(External({0, 0, 0, 0, 0, 25}, message, &stop), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  EXPECT_STREQ(message, "External Loopback Test failed loopback at 10000Mbps.\n");
  port().SetReceiveCorruption(false);
  stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(External({0, 0, 0, 0, 0, 25}, message, &stop), ZARO_DOVRA_TEST_CANCELLED);
  EXPECT_STREQ(message, "External Loopback Test cancelled by user during 10000Mbps test.\n");
}

// A stop requested while a speed runs (by the caller's progress callback)
// cancels that speed with its message; the faster speed never runs.
TEST_F(DovraExternalLoopTest, AStopDuringASpeedCancelsItAndEndsTheTest) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  port().SetLoopbackPlug(true);
  ZARO_EVENT stop = 0;
  node()->TxRxCallback.PeriodMs = 1;
  node()->TxRxCallback.Context = Untyped(&stop);
  node()->TxRxCallback.Callback = [](void* context) {
    *static_cast<ZARO_EVENT*>(context) = ZARO_STOP_REQUESTED;
  };
  char message[80] = {};
  EXPECT_EQ(External({0, 0, 500, 0, 0, 500}, message, &stop), ZARO_DOVRA_TEST_CANCELLED);
  EXPECT_STREQ(message, "External Loopback Test cancelled by user during 1000Mbps test.\n");
  EXPECT_LT(SentFrames(), 500u);
}

// A transfer that reports success is not enough: the data-verification
// counters must show compares that passed and none that failed.
TEST_F(DovraExternalLoopTest, SuccessWithoutValidDataFails) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  port().SetLoopbackPlug(true);
  // A caller's monitor that counts a verification failure while the
  // transfer itself sees only good frames.
  node()->TxRxCallback.PeriodMs = 1;
  node()->TxRxCallback.Context = node();
  node()->TxRxCallback.Callback = [](void* context) {
    static_cast<ADAPTER_NODE*>(context)->HardwareStats.PacketsFailedValidation = 1;
  };
  char message[80] = {};
  ZARO_EVENT stop = 0;
  EXPECT_EQ(External({0, 0, 0, 0, 0, 25}, message, &stop), ZARO_DOVRA_EXTERNAL_LOOPBACK_FAILED);
  EXPECT_STREQ(message, "External Loopback Test failed loopback at 10000Mbps.\n");
  EXPECT_EQ(node()->HardwareStats.DataComparesPassed, 25u);
}

// The message a caller hands over is 80 characters in all: what it held
// stays, the failure text is cut to what room is left.
TEST_F(DovraExternalLoopTest, MessageStaysWithinItsEightyCharacters) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  char message[96];
  memset(message, '#', sizeof(message));
  const std::string held(60, 'x');
  memcpy(message, held.c_str(), held.size() + 1);
  EXPECT_EQ(_ZaroDovraPerformExternalLoopback(node(), 10000, 5, message, nullptr),
            ZARO_DOVRA_PACKET_NOT_RECEIVED);
  EXPECT_EQ(strnlen(message, sizeof(message)), 79u);
  EXPECT_EQ(std::string(message, 60), held);
  EXPECT_EQ(std::string(message + 60),
            std::string("External Loopback Test failed loopback at 10000Mbps.\n", 19));
  EXPECT_EQ(message[80], '#');
}

}  // namespace
}  // namespace dovradiag

namespace dovradiag {
namespace {

// The statistics routines after a short MAC loopback run: the counters of
// the frames the port sent and received, every word of the records
// written.
TEST_F(DovraLoopTest, StatisticsRecordsAfterTraffic) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  ASSERT_EQ(MacLoopback(ShortRun(120)), NAL_SUCCESS);
  u64 hardware[6];
  memset(hardware, 0xA5, sizeof(hardware));
  EXPECT_EQ(_ZaroDovraGetHardwareStatistics(node(), hardware), NAL_SUCCESS);
  // Good frames received, the error sums, the total received.
  EXPECT_EQ(std::vector<u64>(hardware, hardware + 6), (std::vector<u64>{120, 0, 0, 0, 0, 120}));
  u64 summary[7];
  memset(summary, 0xA5, sizeof(summary));
  EXPECT_EQ(_ZaroDovraGetStatisticsSummary(node(), summary), NAL_SUCCESS);
  EXPECT_EQ(std::vector<u64>(summary, summary + 7),
            (std::vector<u64>{0, 0, 0, 120, 120, 120, 120}));
  // The octet counters of the frames: at least 64 bytes each.
  u64 first = 0, second = 0;
  EXPECT_EQ(_ZaroDovraGetFirstRateCounter(node(), &first), NAL_SUCCESS);
  EXPECT_EQ(_ZaroDovraGetSecondRateCounter(node(), &second), NAL_SUCCESS);
  EXPECT_GE(first, 120u * 64);
  EXPECT_EQ(second, first);
  // The packet counter update takes the transmitted total.
  node()->HardwareStats.PacketsTransmitted = 0;
  EXPECT_EQ(ZARO_SLOT(node(), ZaroFuncCountTransmittedPacket, nullptr), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 120u);
}

// The default link settings: the port's capabilities advertised with
// autonegotiation, nothing forced, no loopback.
TEST_F(DovraLoopTest, DefaultLinkSettingsAdvertiseTheCapabilities) {
  OpenDevice(ids::kBBackplane[0], {}, kTxRx);
  NAL_LINK_SETTINGS s;
  memset(&s, 0xA5, sizeof(s));
  EXPECT_EQ(ZARO_SLOT(node(), ZaroFuncGetDefaultLinkSettings, &s), NAL_SUCCESS);
  EXPECT_EQ(s.Size, sizeof(NAL_LINK_SETTINGS));
  EXPECT_EQ(s.AutoNegEnabled, TRUE);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 0xA0u);  // 1 and 10 Gb/s
  EXPECT_EQ(s.ForcedSpeedDuplex, 0u);
  EXPECT_EQ(s.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(s.LoopbackMode, 0u);
  EXPECT_EQ(s.Reserved1, 0u);
}

}  // namespace
}  // namespace dovradiag
