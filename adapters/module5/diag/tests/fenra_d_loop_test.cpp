// The Fenra loopback tests on the Fenra model: the loopback core in each
// mode the boards have, its restarts after a lost frame within the retry
// budget the caller's frame count gives, corrupted frames, a run that
// transmits nothing and a stop request; the preconfigured MAC loopback and
// TSO runs; the external loopback per speed with its message lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "family_fixture.h"
#include "fenra_d.h"
#include "fenra_family.h"
#include "naldevids.h"
#include "sim/models/fenra.h"
#include "sim/models/fenra_phy.h"

namespace fenra_d_loop_test {
namespace {

namespace ids = nalids::fenra;

// The agent's flags for a traffic test's node.
constexpr u32 kTxRx = 0xFF000000;
constexpr u16 kQelt = ids::kDefaultBoard;
const u16 kFenraB = nalids::FenraDeviceId(3, 0);

ZARO_TXRX_PARAMETERS Frames(u64 frames) {
  ZARO_TXRX_PARAMETERS p = {};
  p.PacketsToSend = frames;
  p.PacketSize = 256;
  p.PacketFormat = 0xFF020001;
  p.VerifyReceiveData = TRUE;
  p.PacketVerifyPercentage = 100;
  p.ConfirmEveryTransmit = TRUE;
  return p;
}

// The transmitted-frame counting slot of the runs below: it counts as the
// library does and loses the frame after every `period` frames, `losses`
// times; with `stop_after` it counts nothing and asks the run to stop.
struct Counting {
  sim::FenraDevice* model = nullptr;
  u32 period = 0;
  u32 losses = 0;
  u32 lost = 0;
  u32 stop_after = 0;
  ZARO_EVENT* stop = nullptr;
  u32 seen = 0;
};
Counting g_counting;

ZARO_STATUS CountingSlot(ADAPTER_NODE* Node, ZARO_TXRX_PARAMETERS*) {
  Counting& c = g_counting;
  ++c.seen;
  if (c.stop_after != 0) {
    if (c.seen >= c.stop_after) ZaroSetEvent(c.stop, ZARO_STOP_REQUESTED);
    return NAL_SUCCESS;
  }
  ++Node->HardwareStats.PacketsTransmitted;
  if (c.period != 0 && c.lost < c.losses && c.seen % c.period == 0) {
    ++c.lost;
    c.model->faults().Set("lanq.drop", 1);
  }
  return NAL_SUCCESS;
}

class FenraLoopTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void Open(u16 device_id, nlohmann::json params = nlohmann::json::object()) {
    OpenDevice(device_id, std::move(params), kTxRx);
  }
  void TearDown() override {
    g_counting = {};
    FamilyAdapterTest::TearDown();
  }
  ZARO_STATUS Loopback(ZARO_TXRX_PARAMETERS params, u32 mode, ZARO_EVENT* stop = nullptr) {
    ZARO_EVENT local = 0;
    return _ZaroFenraTestLoopback(node(), &params, nullptr, 0, nullptr,
                                  stop != nullptr ? stop : &local, mode);
  }
  void CountWith(const Counting& c) {
    g_counting = c;
    g_counting.model = &model();
    node()->FamilyTests.ZaroFuncCountTransmittedPacket = CountingSlot;
  }
  u8 PhyLoopback() { return sim::fenra::PhyOf(model()).Record(0).loopback_mode; }
};

// ---- The loopback core in each mode ----

struct Mode {
  const char* name;
  u16 device_id;
  u32 mode;
};
const Mode kModes[] = {
    {"QeltMac", kQelt, ZARO_FENRA_LOOPBACK_MAC},
    {"QeltPhy", kQelt, ZARO_FENRA_LOOPBACK_PHY},
    {"QeltPcsPhy", kQelt, ZARO_FENRA_LOOPBACK_PCS_PHY},
    {"QeltSwitch", kQelt, ZARO_FENRA_LOOPBACK_SWITCH},
    {"FenraBSwitch", kFenraB, ZARO_FENRA_LOOPBACK_SWITCH},
};

class FenraLoopModeTest : public FenraLoopTest, public testing::WithParamInterface<Mode> {};

TEST_P(FenraLoopModeTest, EachAttemptSendsFiveThousandFramesAndTheLoopbackIsUndone) {
  Open(GetParam().device_id);
  // The caller's count only sets the retry budget: one attempt of 5000.
  EXPECT_EQ(Loopback(Frames(100), GetParam().mode), NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 5000u);
  EXPECT_EQ(node()->HardwareStats.PacketsFailedValidation, 0u);
  EXPECT_EQ(PhyLoopback(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FenraLoopModeTest, testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Restarts after a lost frame ----

struct Budget {
  u64 frames;  // the caller's PacketsToSend
  u32 losses;  // frames lost, one every 400 frames
  ZARO_STATUS expected;
};
constexpr Budget kBudgets[] = {
    {10000, 3, NAL_SUCCESS},              // budget 3 (the minimum)
    {10000, 4, 0xC86B7014},
    {40000, 8, NAL_SUCCESS},              // budget 8
    {40000, 9, 0xC86B7014},
};

TEST_F(FenraLoopTest, LostFramesRestartTheRunWithinTheRetryBudget) {
  for (const Budget& b : kBudgets) {
    SCOPED_TRACE(std::to_string(b.frames) + " frames, " + std::to_string(b.losses) + " losses");
    Open(kQelt);
    CountWith({.period = 400, .losses = b.losses});
    ZARO_TXRX_PARAMETERS p = Frames(b.frames);
    p.UseZaroHardwareStats = TRUE;
    EXPECT_EQ(Loopback(p, ZARO_FENRA_LOOPBACK_MAC), b.expected);
    EXPECT_EQ(g_counting.lost, b.losses);
    if (b.expected == NAL_SUCCESS) {
      // The last attempt, after the last loss, ran its 5000 frames.
      EXPECT_GE(node()->HardwareStats.PacketsReceived, 5000u + 399u * b.losses);
    }
    EXPECT_EQ(PhyLoopback(), 0u);
    CloseMachine();
  }
}

TEST_F(FenraLoopTest, LossWithinTheFirstTwoFramesOfAnAttemptEndsTheRun) {
  Open(kQelt);
  model().faults().Set("lanq.drop", 1);
  EXPECT_EQ(Loopback(Frames(40000), ZARO_FENRA_LOOPBACK_MAC), 0xC86B7014u);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 1u);
}

TEST_F(FenraLoopTest, HardwareErrorsPastTheThresholdEndTheRestarts) {
  Open(kQelt);
  CountWith({.period = 300, .losses = 1});
  model().faults().Set("lanq.crc_errors", 2);
  ZARO_TXRX_PARAMETERS p = Frames(40000);
  p.UseZaroHardwareStats = TRUE;
  p.StopOnHwStatError = TRUE;
  p.HwStatErrorThreshold = 1;
  EXPECT_EQ(Loopback(p, ZARO_FENRA_LOOPBACK_MAC), 0xC86B7014u);
  // No restart: the attempt that lost a frame was the last.
  EXPECT_LT(node()->HardwareStats.PacketsTransmitted, 400u);
}

TEST_F(FenraLoopTest, CorruptedFrameFailsValidation) {
  Open(kQelt);
  model().faults().Set("lanq.corrupt", 1);
  EXPECT_EQ(Loopback(Frames(100), ZARO_FENRA_LOOPBACK_MAC), 0x486B701Au);
  EXPECT_EQ(PhyLoopback(), 0u);
}

TEST_F(FenraLoopTest, RunThatCountsNoFrameEndsWithNoPacketsTransferred) {
  Open(kQelt);
  ZARO_EVENT stop = 0;
  CountWith({.stop_after = 20, .stop = &stop});
  ZARO_TXRX_PARAMETERS p = Frames(100);
  p.UseZaroHardwareStats = TRUE;
  EXPECT_EQ(Loopback(p, ZARO_FENRA_LOOPBACK_MAC, &stop), 0xC86B701Cu);
}

TEST_F(FenraLoopTest, StopDuringALostFrameEndsWithoutRestart) {
  Open(kQelt);
  ZARO_EVENT stop = 0;
  CountWith({.period = 100, .losses = 1});
  ZARO_TXRX_PARAMETERS p = Frames(40000);
  p.UseZaroHardwareStats = TRUE;
  ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
  const ZARO_STATUS status = Loopback(p, ZARO_FENRA_LOOPBACK_MAC, &stop);
  EXPECT_NE(status, NAL_SUCCESS);
  EXPECT_EQ(g_counting.lost, 0u);
  EXPECT_LT(node()->HardwareStats.PacketsTransmitted, 2u);
}

// ---- Preconfigured runs (tests 17 and 18 on a FenraA) ----

TEST_F(FenraLoopTest, PreconfiguredMacAndTsoRunsPassAndLeaveNoLoopback) {
  Open(kQelt);
  node()->FamilyTests.ZaroFuncTestMacLoopback = _ZaroFenraTestMacLoopback;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroFenraPreconfiguredLoopbackTest(node(), 0, &stop), NAL_SUCCESS);
  EXPECT_EQ(PhyLoopback(), 0u);
  EXPECT_EQ(_ZaroFenraPreconfiguredLoopbackTsoTest(node(), 0, &stop), NAL_SUCCESS);
  EXPECT_EQ(PhyLoopback(), 0u);
}

// The PHY flag picks the PHY loopback (set in the outside PHY); without it,
// MAC loopback; the TSO run passes as well.
TEST_F(FenraLoopTest, PreconfiguredFlagsPickTheRun) {
  Open(kQelt);
  node()->FamilyTests.ZaroFuncTestMacLoopback = _ZaroFenraTestMacLoopback;
  node()->FamilyTests.ZaroFuncTestPhyLoopback = _ZaroFenraTestPhyLoopback;
  // Whether the run reached the outside PHY (its loopback is set there).
  const auto phy_level = [&] { return !sim::fenra::PhyOf(model()).TakeWrites().empty(); };
  (void)sim::fenra::PhyOf(model()).TakeWrites();
  ZARO_EVENT stop = 0;
  model().firmware().ClearLog();
  EXPECT_EQ(_ZaroFenraPerformPreconfiguredLoopbackTest(node(), 1, 0, &stop), NAL_SUCCESS);
  EXPECT_TRUE(phy_level());
  EXPECT_EQ(_ZaroFenraPerformPreconfiguredLoopbackTest(node(), 0, 0, &stop), NAL_SUCCESS);
  EXPECT_FALSE(phy_level());
  EXPECT_EQ(_ZaroFenraPerformPreconfiguredLoopbackTest(node(), 0, 1, &stop), NAL_SUCCESS);
}

// ---- External loopback ----

class FenraExternalTest : public FenraLoopTest {
 protected:
  ZARO_STATUS External(const u32 (&counts)[9], char* message, ZARO_EVENT* stop = nullptr) {
    ZARO_EVENT local = 0;
    return _ZaroFenraExternalLoopbackTest(node(), const_cast<u32*>(counts), message,
                                          stop != nullptr ? stop : &local);
  }
};

// The Qelt board's port offers 10 and 40 Gb/s (capabilities 0x280): counts
// for other speeds are skipped.
constexpr u32 kCounts[9] = {0, 0, 50, 0, 0, 50, 0, 0, 50};

TEST_F(FenraExternalTest, PlugPassesEverySupportedSpeedWithACount) {
  Open(kQelt, {{"loopback_plug", true}});
  char message[ZARO_FENRA_MESSAGE_SIZE] = "old";
  EXPECT_EQ(External(kCounts, message), NAL_SUCCESS);
  EXPECT_STREQ(message, "");
  // 10 and 40 Gb/s ran; 1 Gb/s is not a capability of the port.
  EXPECT_EQ(node()->HardwareStats.DataComparesPassed, 50u);  // counters cleared per speed
  EXPECT_EQ(node()->HardwareStats.PacketsFailedValidation, 0u);
}

TEST_F(FenraExternalTest, NoCountsIsAnInvalidParameterAndNothingRuns) {
  Open(kQelt, {{"loopback_plug", true}});
  const u32 counts[9] = {50, 0, 0, 0, 0, 0, 50, 50, 0};  // words the test does not read
  char message[ZARO_FENRA_MESSAGE_SIZE] = "kept";
  EXPECT_EQ(External(counts, message), 1u);
  EXPECT_STREQ(message, "kept");
  EXPECT_EQ(_ZaroFenraExternalLoopbackTest(node(), nullptr, message, nullptr), 1u);
}

// A plug that fails at one speed: the first failing speed ends the test
// and its line names it.
struct PlugFault {
  const char* name;
  bool plug;
  u64 fails_at;  // link-speed bits of the plug fault
  const char* line;
};
constexpr PlugFault kPlugFaults[] = {
    {"NoPlug", false, 0, "External Loopback Test failed loopback at 10000Mbps.\n"},
    {"FailsAt10G", true, 0x08, "External Loopback Test failed loopback at 10000Mbps.\n"},
    {"FailsAt40G", true, 0x10, "External Loopback Test failed loopback at 40000Mbps.\n"},
};

TEST_F(FenraExternalTest, SpeedWhereNothingComesBackFailsAndNamesTheSpeed) {
  for (const PlugFault& f : kPlugFaults) {
    SCOPED_TRACE(f.name);
    Open(kQelt, {{"loopback_plug", f.plug}});
    if (f.fails_at != 0) model().faults().Set("lanq.plug_fails_at", f.fails_at);
    char message[ZARO_FENRA_MESSAGE_SIZE] = {};
    EXPECT_EQ(External(kCounts, message), 0xC86B7014u);
    EXPECT_STREQ(message, f.line);
    EXPECT_EQ(sim::fenra::PhyOf(model()).Record(0).loopback_mode, 0u);
    CloseMachine();
  }
}

TEST_F(FenraExternalTest, CancelledRunReturnsOperatorTerminationWithItsLine) {
  Open(kQelt, {{"loopback_plug", true}});
  char message[ZARO_FENRA_MESSAGE_SIZE] = {};
  ZARO_EVENT stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(External(kCounts, message, &stop), 0x486B6004u);
  EXPECT_STREQ(message, "External Loopback Test cancelled by user during 10000Mbps test.\n");
}

TEST_F(FenraExternalTest, LinesStayWithinTheCallersEightyCharacters) {
  Open(kQelt);
  char message[ZARO_FENRA_MESSAGE_SIZE + 8];
  memset(message, '#', sizeof(message));
  memset(message, 'x', 60);
  message[60] = '\0';
  // The test clears the buffer first; the speed routine appends to what is there.
  EXPECT_NE(_ZaroFenraExternalLoopbackAtSpeed(node(), 0x80, 20, message, nullptr), NAL_SUCCESS);
  EXPECT_EQ(strlen(message), ZARO_FENRA_MESSAGE_SIZE - 1);
  for (u32 i = ZARO_FENRA_MESSAGE_SIZE; i < sizeof(message); ++i) EXPECT_EQ(message[i], '#');
}

TEST_F(FenraExternalTest, SpeedBitsAreNamedInMegabits) {
  const std::pair<u32, u32> kNames[] = {{0x8, 100},     {0x4, 100},     {0x20, 1000},
                                        {0x400, 2500},  {0x800, 5000},  {0x80, 10000},
                                        {0x1000, 25000}, {0x2000, 50000}, {0x200, 40000},
                                        {0x4000, 100000}, {0x280, 40000}, {0x1, 0}};
  for (const auto& [bit, mbps] : kNames) EXPECT_EQ(_ZaroFenraSpeedBitToMbps(bit), mbps) << bit;
}

}  // namespace
}  // namespace fenra_d_loop_test
