// The Fenra test set's outside-PHY tests on the Fenra model: the Aquantia
// PHY's cable diagnostic graded over scripted cables, and the Qelt PHY's
// temperature alarm with the threshold lowered and restored.
#include <gtest/gtest.h>

#include "fenra_d_fd3_fixture.h"
#include "naladapter.h"
#include "nalapi_feat.h"
#include "sim/models/fenra_cable.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_phy.h"
#include "zarodiag.h"

namespace fenradiag3 {
namespace {

constexpr ZARO_STATUS kCableFailed = 0xC86B6010;
constexpr ZARO_STATUS kAlarmFailed = 0xC86B8021;
constexpr ZARO_STATUS kPhyBusy = 0xC86A0009;
// The firmware's PHY debug command, through which the PHY interface is taken.
constexpr u16 kOpPhyDebug = 0x0622;

// A PHY interface the firmware will not give up.
u64 RefusedPhyDebug() { return kOpPhyDebug | u64{12} << 16 | u64{UINT32_MAX} << 32; }

// ---- Cable ----

struct PairScript {
  int pair;  // cable pair 0-3 (A-D); the diagnostic reports pair D first
  sim::PairFault fault;
  u32 metres;
};

struct CableCase {
  const char* name;
  std::vector<PairScript> pairs;
  int failing_pair;  // the diagnostic's own failure on that pair, -1 none
  ZARO_STATUS result;
  u32 quality;
  u32 cable_status, distance, faults;
  u32 entry_status[4];
  u32 entry_distance[4];
};

class FenraCableTest : public FenraDiagTest, public testing::WithParamInterface<CableCase> {
 protected:
  sim::fenra::CableDiagControl& diag() { return *sim::fenra::FindCableDiag(model()); }
};

TEST_P(FenraCableTest, GradesEachPair) {
  const CableCase& c = GetParam();
  Open(kAquantia);
  diag().cable().SetLength(200);
  for (const PairScript& p : c.pairs) diag().cable().SetPair(p.pair, {p.fault, p.metres});
  if (c.failing_pair >= 0) Fault("cablediag.failing_pair", u64(c.failing_pair + 1));
  u32 quality = 0xEE;
  ZARO_CABLE_DETAILS d{};
  EXPECT_EQ(_ZaroFenraGetCableQualityAq(node(), &quality, &d), c.result);
  EXPECT_EQ(quality, c.quality);
  EXPECT_EQ(d.CableStatus, c.cable_status);
  EXPECT_EQ(d.FaultDistance, c.distance);
  EXPECT_EQ(d.FaultCount, c.faults);
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(d.Pair[i].PairStatus, c.entry_status[i]) << "entry " << i;
    EXPECT_EQ(d.Pair[i].PairDistance, c.entry_distance[i]) << "entry " << i;
  }
  EXPECT_EQ(diag().runs(), 1u);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned) << "the interface goes back";
}

using sim::PairFault;
const CableCase kCables[] = {
    {"Good", {}, -1, 0, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    // A fault found only beyond the 100 m the diagnostic judges is counted
    // and makes the cable status 0, the record's nearest fault unchanged.
    // Entry i is the diagnostic's pair 3 - i.
    {"OpenPairD", {{3, PairFault::kOpen, 12}}, -1, 0, 0, 2, 12, 1, {2, 0, 0, 0}, {12, 0, 0, 0}},
    {"ShortPairA", {{0, PairFault::kShort, 7}}, -1, 0, 0, 1, 7, 1, {0, 0, 0, 1}, {0, 0, 0, 7}},
    {"NearestOfTwoFaults",
     {{3, PairFault::kShort, 30}, {1, PairFault::kOpen, 20}},
     -1, 0, 0, 2, 20, 2, {1, 0, 2, 0}, {30, 0, 20, 0}},
    {"AFaultBeyondTheJudgedLength", {{2, PairFault::kOpen, 150}}, -1, 0, 0, 0, 100, 1,
     {0, 2, 0, 0}, {0, 150, 0, 0}},
    // A failed pair reads the cable's length.
    {"OnlyATestErrorEndsTheScan", {}, 2, kCableFailed, 0, 3, 200, 1, {0, 3, 0, 0},
     {0, 200, 0, 0}},
    {"AShortBeforeATestErrorTakesPrecedence", {{3, PairFault::kShort, 40}}, 0, 0, 0, 1, 40, 1,
     {1, 0, 0, 3}, {40, 0, 0, 200}},
    {"AMismatchIsGood", {{1, PairFault::kMismatch, 9}}, -1, 0, 9, 0, 0, 0, {0, 0, 0, 0},
     {0, 0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Cables, FenraCableTest, testing::ValuesIn(kCables),
                         [](const auto& info) { return std::string(info.param.name); });

class FenraCableFailureTest : public FenraDiagTest {};

TEST_F(FenraCableFailureTest, ADiagnosticThatNeverEndsOrAnInterfaceNotGivenFails) {
  Open(kAquantia);
  Fault("cablediag.never_completes");
  u32 quality = 0;
  ZARO_CABLE_DETAILS d{};
  EXPECT_EQ(_ZaroFenraGetCableQualityAq(node(), &quality, &d), kCableFailed);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
  CloseMachine();

  Open(kAquantia);
  Fault("aq.answer", RefusedPhyDebug());
  std::string texts;
  EXPECT_EQ(Printing(0x900000, &texts,
                     [&] { return _ZaroFenraGetCableQualityAq(node(), &quality, &d); }),
            kCableFailed);
  EXPECT_NE(texts.find("Can't disable FW link management for Cable Test!\n"), std::string::npos)
      << texts;
  EXPECT_EQ(sim::fenra::FindCableDiag(model())->runs(), 0u);
}

TEST_F(FenraCableFailureTest, AnInterfaceTheCallerHeldStaysHeld) {
  Open(kAquantia);
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  u32 quality = 0;
  ZARO_CABLE_DETAILS d{};
  EXPECT_EQ(_ZaroFenraGetCableQualityAq(node(), &quality, &d), 0u);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
  NalReleasePhyInterfaceOwnership(handle());
}

// ---- PHY temperature alarm ----

class FenraTemperatureTest : public FenraDiagTest {
 protected:
  // The threshold field of 31.0xF707 (the threshold + 75).
  u16 ThresholdField() {
    const u32 addr = (regs().Peek(sim::fenra::kMdioPhyAddress) >> 5) & 0x1F;
    return sim::fenra::PhyOf(model()).PhyRegister(static_cast<u8>(addr), 31, 0xF707) >> 8;
  }
};

TEST_F(FenraTemperatureTest, TheAlarmSetsClearsOnReadAndGoesWithTheThreshold) {
  Open(kQelt);
  const u16 before = ThresholdField();
  EXPECT_EQ(_ZaroFenraTestPhyTemperatureAlarm(node()), 0u);
  EXPECT_EQ(ThresholdField(), before);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
}

struct AlarmFault {
  const char* name;
  const char* fault;
  const char* text;
};

class FenraTemperatureFaultTest : public FenraTemperatureTest,
                                  public testing::WithParamInterface<AlarmFault> {};

TEST_P(FenraTemperatureFaultTest, FailsAndRestoresTheThreshold) {
  Open(kQelt);
  const u16 before = ThresholdField();
  Fault(GetParam().fault);
  std::string texts;
  EXPECT_EQ(Printing(0x180, &texts, [&] { return _ZaroFenraTestPhyTemperatureAlarm(node()); }),
            kAlarmFailed);
  EXPECT_NE(texts.find(GetParam().text), std::string::npos) << texts;
  EXPECT_EQ(ThresholdField(), before);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
}

const AlarmFault kAlarmFaults[] = {
    {"NeverSet", "extphy.alarm_never_set", "Alarm bit is not set in control register"},
    {"NotClearedOnRead", "extphy.alarm_kept_on_read", "Alarm bit is not cleared in control"},
    {"KeptAfterRestore", "extphy.alarm_kept_after_restore",
     "Alarm bit should go back to normal state"},
};
INSTANTIATE_TEST_SUITE_P(Faults, FenraTemperatureFaultTest, testing::ValuesIn(kAlarmFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A PHY interface the firmware keeps: the test did not run, says so, and
// leaves the threshold alone.
TEST_F(FenraTemperatureTest, AnInterfaceNotGivenIsNotAPass) {
  Open(kQelt);
  const u16 before = ThresholdField();
  Fault("aq.answer", RefusedPhyDebug());
  EXPECT_EQ(_ZaroFenraTestPhyTemperatureAlarm(node()), kPhyBusy);
  EXPECT_EQ(ThresholdField(), before);
}

TEST_F(FenraTemperatureTest, AnInterfaceTheCallerHeldStaysHeld) {
  Open(kQelt);
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(_ZaroFenraTestPhyTemperatureAlarm(node()), 0u);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
  NalReleasePhyInterfaceOwnership(handle());
}

}  // namespace
}  // namespace fenradiag3
