// Cable quality and TDR of the Ambri test set: the report rules as pure
// computation, then each cable routine on its PHY model's built-in cable
// test, the installer's cable cases and the TDR test routines.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ambri_d_cable.h"
#include "ambri_d_calvane.h"
#include "ambri_d_fixture.h"
#include "sim/models/ambri_phy_cable.h"
#include "sim/models/phy_cable_test.h"

namespace ambridiag {
namespace {

using Fault = sim::PairFault;
using sim::CableSpec;

// ---- The report rules ----

TEST(CableDistance, M88AndEc022FormulasClampAndTruncate) {
  struct Case {
    u32 raw;
    double offset;
    u32 metres;
  };
  const Case cases[] = {
      {0, ZARO_M88_DISTANCE_OFFSET, 0},    {35, ZARO_M88_DISTANCE_OFFSET, 0},
      {36, ZARO_M88_DISTANCE_OFFSET, 0},   {37, ZARO_M88_DISTANCE_OFFSET, 0},
      {38, ZARO_M88_DISTANCE_OFFSET, 1},   {40, ZARO_M88_DISTANCE_OFFSET, 3},
      {255, ZARO_M88_DISTANCE_OFFSET, 175}, {0, ZARO_88EC022_DISTANCE_OFFSET, 0},
      {11, ZARO_88EC022_DISTANCE_OFFSET, 0}, {12, ZARO_88EC022_DISTANCE_OFFSET, 0},
      {13, ZARO_88EC022_DISTANCE_OFFSET, 1}, {255, ZARO_88EC022_DISTANCE_OFFSET, 195},
      // Only bits 7:0 are the distance.
      {0x6128, ZARO_M88_DISTANCE_OFFSET, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_ZaroCableDistanceFromRaw(c.raw, c.offset), c.metres) << c.raw << " " << c.offset;
  }
}

struct RuleCase {
  const char* name;
  u32 status[4];
  u32 distance[4];
  ZARO_STATUS result;
  u32 quality;  // starts at 77: a value the rule does not write stays
  u32 cable_status, fault_distance, fault_count;
  std::vector<u32> pair_status;  // 99: the entry stays as the caller left it
};

TEST(CableFaultRule, NearestFaultWinsAndATestErrorFirstEndsTheScan) {
  const RuleCase cases[] = {
      {"four good", {0, 0, 0, 0}, {5, 5, 5, 5}, 0, 77, 99, 300, 0, {0, 0, 0, 0}},
      {"pairs 1 and 3 open", {0, 2, 0, 2}, {9, 19, 9, 3}, 0, 0, 2, 3, 2, {0, 2, 0, 2}},
      {"nearest short", {2, 1, 0, 0}, {40, 12, 0, 0}, 0, 0, 1, 12, 2, {2, 1, 0, 0}},
      {"equal distance: the earlier pair", {1, 2, 0, 0}, {20, 20, 0, 0}, 0, 0, 1, 20, 2,
       {1, 2, 0, 0}},
      {"test error first stops", {3, 2, 0, 0}, {0, 10, 0, 0}, ZARO_CABLE_DIAGNOSTIC_FAILED, 0, 3,
       0, 1, {3, 99, 99, 99}},
      {"test error after an open", {2, 0, 3, 0}, {30, 0, 0, 0}, 0, 0, 2, 30, 1, {2, 0, 3, 0}},
      {"fault beyond 300 m is counted only", {2, 0, 0, 0}, {310, 0, 0, 0}, 0, 77, 99, 300, 1,
       {2, 0, 0, 0}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZARO_CABLE_DETAILS d;
    d.CableStatus = 99;
    d.FaultDistance = 99;
    d.FaultCount = 99;
    for (ZARO_CABLE_PAIR& p : d.Pair) p = {99, 99};
    u32 quality = 77;
    EXPECT_EQ(_ZaroReportNearestCableFault(&quality, &d, c.status, c.distance), c.result);
    EXPECT_EQ(quality, c.quality);
    EXPECT_EQ(d.CableStatus, c.cable_status);
    EXPECT_EQ(d.FaultDistance, c.fault_distance);
    EXPECT_EQ(d.FaultCount, c.fault_count);
    for (u32 p = 0; p < 4; ++p) {
      EXPECT_EQ(d.Pair[p].PairStatus, c.pair_status[p]) << "pair " << p;
      if (c.pair_status[p] != 99) {
        EXPECT_EQ(d.Pair[p].PairDistance, c.distance[p]);
      }
    }
  }
}

// ---- The routines on the PHY models ----

// One board with its copper PHY as the machine description names it.
struct Board {
  const char* name;
  ambr_mac_type type;
  const char* phy;
  u32 phy_id;
};
constexpr Board kM88Plain{"AmbriD_m88", ambr_AmbriD, "m88", AMBR_PHY_ID_M88_AMBRID};
constexpr Board kM88Paged{"AmbriAD_m88", ambr_AmbriAD, "m88", 0x01410DC0};
constexpr Board kPhyD{"AmbriN_AmbriPhyD", ambr_AmbriN, "m88", AMBR_PHY_ID_AMBRIPHYD};
constexpr Board kWex{"AmbriQ_wex", ambr_AmbriQ, "wex", AMBR_PHY_ID_WEX};
constexpr Board kLsiC{"AmbriT_AmbriPhyC", ambr_AmbriT, "ambriphyc", AMBR_PHY_ID_AMBRIPHYC};
constexpr Board kLsiA{"AmbriU_AmbriPhyA", ambr_AmbriU, "ambriphya", AMBR_PHY_ID_AMBRIPHYA};
constexpr Board kPhyG{"AmbriV_AmbriPhyG", ambr_AmbriV, "ambriphyg", AMBR_PHY_ID_AMBRIPHYG};
constexpr Board kPhyB{"AmbriR_AmbriPhyB", ambr_AmbriR, "ambriphyb", AMBR_PHY_ID_AMBRIPHYB};
constexpr Board kOrla{"AmbriP_orla", ambr_AmbriP, "orla", AMBR_PHY_ID_ORLA_A};

// Cables (the port's cable part): every pair good at the length, faults on
// some pairs, nothing at the far end.
CableSpec Good(u32 metres) {
  return CableSpec::Healthy(metres);
}
CableSpec With(CableSpec c, int pair, Fault fault, u32 metres) {
  c.WithFault(pair, fault, metres);
  return c;
}
CableSpec Unplugged(u32 metres) {
  CableSpec c = CableSpec::Healthy(metres);
  c.far_end = sim::FarEnd::kNothing;
  return c;
}

// The PHY test's faults a row scripts.
struct Faults {
  bool never_completes = false;
  int failing_pair = -1;
  int busy_pair = -1;
  u32 invalid_runs = 0;
  bool jitter = false;
};

struct Expect {
  ZARO_STATUS result;
  u32 quality;
  u32 cable_status, fault_distance, fault_count;
  // Per pair: status, distance; a distance of 999 is not checked.
  u32 pairs[4][2];
};

struct Row {
  const char* name;
  Board board;
  CableSpec cable;
  Faults faults;
  Expect expect;
};

constexpr u32 kAny = 999;

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

// Opened as the agent opens a node: with transmit and receive, and with the
// driver-unloaded bit the chipset boards' PHY bring-up needs.
constexpr u32 kTxRx = NAL_AMBRI_INIT_TXRX | NAL_AMBRI_INIT_DRIVER_UNLOADED;

class CableBed : public AmbriDiagTest {
 protected:
  // Opens the board with transmit and receive (the media is then known)
  // and its PHY's cable test scripted.
  sim::PhyCableTest& Open(const Board& b, const CableSpec& cable, const Faults& f = {}) {
    OpenDevice(AMBR_DEV_ID(b.type, 0), {{"phy", b.phy}, {"phy_id", b.phy_id}}, kTxRx);
    sim::PhyCableTest* test = model().own_phy()->phy().cable_test();
    EXPECT_NE(test, nullptr);
    model().cable()->Set(cable);
    test->SetNeverCompletes(f.never_completes);
    test->SetFailingPair(f.failing_pair);
    test->SetBusyPair(f.busy_pair);
    test->SetInvalidRuns(f.invalid_runs);
    test->SetJitter(f.jitter);
    return *test;
  }
};

class CableTest : public CableBed, public testing::WithParamInterface<Row> {};

TEST_P(CableTest, ReportsTheCableInTheRecord) {
  const Row& r = GetParam();
  Open(r.board, r.cable, r.faults);
  ASSERT_NE(slots().ZaroFuncGetCableQuality, nullptr);
  u32 quality = 77;
  ZARO_CABLE_DETAILS d;
  std::memset(&d, 0, sizeof(d));
  EXPECT_EQ(ZaroGetCableQuality(node(), &quality, &d), r.expect.result);
  EXPECT_EQ(quality, r.expect.quality);
  EXPECT_EQ(d.CableStatus, r.expect.cable_status);
  if (r.expect.fault_distance != kAny) {
    EXPECT_EQ(d.FaultDistance, r.expect.fault_distance);
  }
  EXPECT_EQ(d.FaultCount, r.expect.fault_count);
  for (u32 p = 0; p < 4; ++p) {
    EXPECT_EQ(d.Pair[p].PairStatus, r.expect.pairs[p][0]) << "pair " << p;
    if (r.expect.pairs[p][1] != kAny) {
      EXPECT_EQ(d.Pair[p].PairDistance, r.expect.pairs[p][1]) << "pair " << p;
    }
  }
}

const Expect kAllGood{0, 9, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
constexpr ZARO_STATUS kFailed = ZARO_CABLE_DIAGNOSTIC_FAILED;

const Row kRows[] = {
    // m88, plain (MAC types 7, 8, 30).
    {"m88_good", kM88Plain, Good(30), {}, kAllGood},
    {"m88_pair1_open_pair3_short", kM88Plain,
     With(With(Good(50), 1, Fault::kOpen, 40), 3, Fault::kShort, 12), {},
     {0, 0, 1, 12, 2, {{0, 50}, {2, 40}, {0, 50}, {1, 12}}}},
    {"m88_mismatch_reads_good", kM88Plain, With(Good(30), 2, Fault::kMismatch, 8), {}, kAllGood},
    {"m88_unplugged", kM88Plain, Unplugged(20), {},
     {0, 0, 2, 20, 4, {{2, 20}, {2, 20}, {2, 20}, {2, 20}}}},
    // Not completed: every pair test-failed, never four good pairs.
    {"m88_never_completes", kM88Plain, Good(30), {.never_completes = true},
     {kFailed, 0, 3, 0, 1, {{3, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    {"m88_pair0_fails_pair1_open", kM88Plain, With(Good(30), 1, Fault::kOpen, 10),
     {.failing_pair = 0}, {kFailed, 0, 3, 30, 1, {{3, 30}, {0, 0}, {0, 0}, {0, 0}}}},
    {"m88_pair0_open_pair2_fails", kM88Plain, With(Good(30), 0, Fault::kOpen, 25),
     {.failing_pair = 2}, {0, 0, 2, 25, 1, {{2, 25}, {0, 30}, {3, 30}, {0, 30}}}},
    // m88, paged (MAC types 67 and up).
    {"paged_good", kM88Paged, Good(30), {}, kAllGood},
    {"paged_pair2_open", kM88Paged, With(Good(30), 2, Fault::kOpen, 12), {},
     {0, 0, 2, 12, 1, {{0, 30}, {0, 30}, {2, 12}, {0, 30}}}},
    {"paged_pair0_short", kM88Paged, With(Good(50), 0, Fault::kShort, 7), {},
     {0, 0, 1, 7, 1, {{1, 7}, {0, 50}, {0, 50}, {0, 50}}}},
    {"paged_pair1_busy", kM88Paged, Good(30), {.busy_pair = 1},
     {kFailed, 0, 3, 30, 1, {{0, 30}, {3, 30}, {0, 0}, {0, 0}}}},
    {"paged_never_completes", kM88Paged, Good(30), {.never_completes = true},
     {kFailed, 0, 3, 0, 1, {{3, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    {"paged_unplugged", kM88Paged, Unplugged(25), {},
     {0, 0, 2, 25, 4, {{2, 25}, {2, 25}, {2, 25}, {2, 25}}}},
    // 88EC022.
    {"wex_good", kWex, Good(30), {}, kAllGood},
    {"wex_pair3_open", kWex, With(Good(50), 3, Fault::kOpen, 45), {},
     {0, 0, 2, 45, 1, {{0, 0}, {0, 0}, {0, 0}, {2, 45}}}},
    {"wex_pairs_0_short_2_open", kWex,
     With(With(Good(80), 0, Fault::kShort, 60), 2, Fault::kOpen, 20), {},
     {0, 0, 2, 20, 2, {{1, 60}, {0, 0}, {2, 20}, {0, 0}}}},
    {"wex_data_invalid", kWex, Good(30), {.invalid_runs = 1},
     {kFailed, 77, 0, 300, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    {"wex_never_completes", kWex, Good(30), {.never_completes = true},
     {kFailed, 77, 0, 300, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    // AmbriPhyD on MAC type 40: its own test in the m88 format.
    {"phyd_good", kPhyD, Good(30), {}, kAllGood},
    {"phyd_pair1_short", kPhyD, With(Good(40), 1, Fault::kShort, 33), {},
     {0, 0, 1, 33, 1, {{0, 0}, {1, 33}, {0, 0}, {0, 0}}}},
    {"phyd_never_completes", kPhyD, Good(30), {.never_completes = true},
     {kFailed, 77, 0, 300, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    // Dornick LSI kinds: the last counted pair wins, PairDistance stays 0,
    // mismatches grade the quality 7 - n.
    {"lsi_good", kLsiC, Good(30), {}, kAllGood},
    {"lsi_pairs_0_2_mismatched", kLsiC,
     With(With(Good(30), 0, Fault::kMismatch, 5), 2, Fault::kMismatch, 17), {},
     {0, 5, 4, 17, 2, {{4, 0}, {0, 0}, {4, 0}, {0, 0}}}},
    {"lsi_pair1_open_pair3_mismatch", kLsiC,
     With(With(Good(30), 1, Fault::kOpen, 9), 3, Fault::kMismatch, 21), {},
     {0, 0, 4, 21, 2, {{0, 0}, {2, 0}, {0, 0}, {4, 0}}}},
    {"lsi_a_pair3_mismatch", kLsiA, With(Good(30), 3, Fault::kMismatch, 19), {},
     {0, 6, 4, 19, 1, {{0, 0}, {0, 0}, {0, 0}, {4, 0}}}},
    {"lsi_unplugged", kLsiC, Unplugged(40), {},
     {0, 0, 2, 40, 4, {{2, 0}, {2, 0}, {2, 0}, {2, 0}}}},
    {"lsi_short_reads_open", kLsiC, With(Good(30), 2, Fault::kShort, 14), {},
     {0, 0, 2, 14, 1, {{0, 0}, {0, 0}, {2, 0}, {0, 0}}}},
    {"lsi_invalid_first_runs_retried", kLsiC, With(Good(30), 1, Fault::kOpen, 11),
     {.invalid_runs = 2}, {0, 0, 2, 11, 1, {{0, 0}, {2, 0}, {0, 0}, {0, 0}}}},
    {"lsi_never_valid", kLsiC, Good(30), {.invalid_runs = 3},
     {kFailed, 9, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    // AmbriPhyG's indirect test (a mismatch reads as a good code).
    {"phyg_good", kPhyG, Good(30), {}, kAllGood},
    {"phyg_pair0_open_pair3_short", kPhyG,
     With(With(Good(30), 0, Fault::kOpen, 16), 3, Fault::kShort, 4), {},
     {0, 0, 2, 16, 1, {{2, 0}, {0, 0}, {0, 0}, {1, 0}}}},
    {"phyg_mismatch_reads_good", kPhyG, With(Good(30), 1, Fault::kMismatch, 6), {}, kAllGood},
    // An invalid code fails the check but leaves all-good set: the report
    // stays the good one.
    {"phyg_pair2_invalid", kPhyG, Good(30), {.failing_pair = 2},
     {kFailed, 9, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    // AmbriPhyB (Atheros): an open clears the quality, shorts grade it.
    {"phyb_good", kPhyB, Good(30), {}, kAllGood},
    {"phyb_pair0_short", kPhyB, With(Good(30), 0, Fault::kShort, 13), {},
     {0, 6, 1, 13, 1, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    {"phyb_pair2_open", kPhyB, With(Good(30), 2, Fault::kOpen, 27), {},
     {0, 0, 2, 27, 1, {{0, 0}, {0, 0}, {2, 0}, {0, 0}}}},
    {"phyb_pair2_never_valid", kPhyB, Good(30), {.failing_pair = 2},
     {kFailed, 9, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    // orla: two runs, one per MDI pair setting.
    {"orla_good", kOrla, Good(30), {}, {0, 9, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    {"orla_pair0_open", kOrla, With(Good(30), 0, Fault::kOpen, 12), {},
     {0, 0, 2, 12, 1, {{2, 12}, {0, 0}, {0, 0}, {0, 0}}}},
    {"orla_pair1_short_second_run", kOrla, With(Good(50), 1, Fault::kShort, 40), {},
     {0, 0, 1, 40, 1, {{1, 40}, {0, 0}, {0, 0}, {0, 0}}}},
    {"orla_unplugged", kOrla, Unplugged(35), {},
     {0, 0, 2, 35, 1, {{2, 35}, {0, 0}, {0, 0}, {0, 0}}}},
    {"orla_never_settles", kOrla, With(Good(30), 0, Fault::kOpen, 20), {.jitter = true},
     {0, 0, 2, kAny, 1, {{2, kAny}, {0, 0}, {0, 0}, {0, 0}}}},
    {"orla_open_and_short_is_no_fault", kOrla, Good(30), {.invalid_runs = 1000},
     {0, 9, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
};

INSTANTIATE_TEST_SUITE_P(Phys, CableTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Driver details the record does not show ----

class CableDriverTest : public CableBed {};

// The plain driver leaves page 0 selected before the reset, the paged one
// puts MAC register 0x0E14 back; both reset the PHY.
TEST_F(CableDriverTest, DriversRestoreWhatTheyChanged) {
  Open(kM88Plain, With(Good(30), 3, Fault::kOpen, 10));
  u32 results[4] = {};
  const u32 resets = model().own_phy()->phy().resets();
  EXPECT_FALSE(_ZaroM88RunTdr(node(), results));
  EXPECT_EQ(model().own_phy()->phy().Get(0, 22), 0u);
  EXPECT_GT(model().own_phy()->phy().resets(), resets);
  EXPECT_EQ((results[3] >> 13) & 3, 2u);
  CloseNode();

  // Page 0 is selected again after the pair reads and before the reset.
  Open(kM88Plain, Good(30));
  model().own_phy()->TakeAccesses();
  EXPECT_TRUE(_ZaroM88RunTdr(node(), results));
  const auto accesses = model().own_phy()->TakeAccesses();
  int last_page_zero = -1, reset = -1;
  for (size_t i = 0; i < accesses.size(); ++i) {
    const auto& a = accesses[i];
    if (a.write && a.reg == 22 && a.value == 0) last_page_zero = static_cast<int>(i);
    if (a.write && a.reg == 0 && (a.value & 0x8000)) reset = static_cast<int>(i);
  }
  ASSERT_GE(reset, 0);
  EXPECT_GT(last_page_zero, 0);
  EXPECT_LT(last_page_zero, reset);
  for (int i = last_page_zero; i < reset; ++i) EXPECT_NE(accesses[static_cast<size_t>(i)].reg, 28);
  CloseNode();

  Open(kM88Paged, Good(30));
  _ZaroAmbriWriteRegister(node(), ZARO_AMBRI_PHY_POWER_MANAGEMENT, 0x0000002D);
  EXPECT_TRUE(_ZaroM88RunTdrPaged(node(), results));
  EXPECT_EQ(_ZaroAmbriReadRegister(node(), ZARO_AMBRI_PHY_POWER_MANAGEMENT) & 0x2F, 0x2Du);
}

// ---- The installer's cable cases ----

TEST_F(CableDriverTest, InstallerCasesFollowPhyMacTypeAndMedia) {
  using Slot = ZaroFuncGetCableQuality_FUNC;
  using Tdr = ZaroFuncTestTdr_FUNC;
  struct Case {
    Board board;
    u32 flags;
    Slot quality;
    Tdr tdr;
  };
  const Case cases[] = {
      // tarn: the Calvane capture, with the PHY tests on copper.
      {{"AmbriI_tarn", ambr_AmbriI, "tarn", AMBR_PHY_ID_TARN}, kTxRx,
       _ZaroAmbriCalvaneGetCableQuality, _ZaroAmbriTdrSlot},
      {{"AmbriI_tarn", ambr_AmbriI, "tarn", AMBR_PHY_ID_TARN}, 0, nullptr, nullptr},
      {kM88Plain, kTxRx, _ZaroM88GetCableQuality, _ZaroAmbriM88TdrTest},
      {kPhyD, kTxRx, _ZaroAmbriPhyDGetCableQuality, _ZaroAmbriTdrSlot},
      {kWex, kTxRx, _ZaroAmbri88EC022GetCableQuality, _ZaroAmbriTdrSlot},
      {kLsiC, kTxRx, _ZaroDnLsiGetCableQuality, _ZaroAmbriTdrSlot},
      {kLsiA, kTxRx, _ZaroDnLsiGetCableQuality, _ZaroAmbriTdrSlot},
      {kPhyG, kTxRx, _ZaroDnLsiGetCableQuality, _ZaroAmbriTdrSlot},
      {kPhyB, kTxRx, _ZaroDnAthGetCableQuality, _ZaroAmbriTdrSlot},
      {kOrla, kTxRx, _ZaroOrlaGetCableQuality, _ZaroOrlaTdrTest},
      // From MAC type 67 on the m88 routine replaces every case.
      {kM88Paged, kTxRx, _ZaroM88GetCableQuality, _ZaroAmbriTdrSlot},
      {{"AmbriAC_m88", ambr_AmbriAC, "m88", 0x01410DC0}, kTxRx, _ZaroM88GetCableQuality,
       _ZaroAmbriTdrSlot},
      {{"AmbriAD_tarn", ambr_AmbriAD, "tarn", AMBR_PHY_ID_TARN}, kTxRx,
       _ZaroM88GetCableQuality, _ZaroAmbriTdrSlot},
      // An m88 PHY on MAC type 62 is case 8: nothing.
      {{"AmbriZ_m88", ambr_AmbriZ, "m88", 0x01410DC0}, kTxRx, nullptr, nullptr},
      // Opened without transmit and receive the media is unknown.
      {kM88Plain, 0, nullptr, nullptr},
      {kM88Paged, 0, nullptr, nullptr},
      {kWex, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.board.name) + (c.flags ? " txrx" : " plain"));
    OpenDevice(AMBR_DEV_ID(c.board.type, 0), {{"phy", c.board.phy}, {"phy_id", c.board.phy_id}},
               c.flags);
    EXPECT_EQ(slots().ZaroFuncGetCableQuality, c.quality);
    EXPECT_EQ(slots().ZaroFuncTestTdr, c.tdr);
    // The wex PHY has its PHY tests whatever the media, once its type is
    // known (the traffic set-up reads it); tarn on copper has them too.
    const std::string phy = c.board.phy;
    const bool phy_tests =
        c.flags != 0 && (phy == "wex" || (phy == "tarn" && c.board.type == ambr_AmbriI));
    EXPECT_EQ(slots().ZaroFuncTestPhyPowerDown != nullptr, phy_tests);
    EXPECT_EQ(slots().ZaroFuncTestPhyLinkDisconnect != nullptr, phy_tests);
    CloseNode();
  }
}

// ---- TDR tests ----

struct TdrRow {
  const char* name;
  Board board;
  CableSpec cable;
  Faults faults;
  ZARO_STATUS result;
  const char* text;  // nullptr: left as it was ("earlier")
};

void PrintTo(const TdrRow& r, std::ostream* os) {
  *os << r.name;
}

class TdrTest : public CableBed {};
class TdrRowTest : public CableBed, public testing::WithParamInterface<TdrRow> {};

TEST_P(TdrRowTest, JudgesTheCableAndWritesItsText) {
  const TdrRow& r = GetParam();
  Open(r.board, r.cable, r.faults);
  ASSERT_NE(slots().ZaroFuncTestTdr, nullptr);
  char text[ZARO_TDR_TEXT_SIZE + 8];
  std::memset(text, '#', sizeof(text));
  std::strcpy(text, "earlier");
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTestTdr(node(), text, &stop), r.result);
  EXPECT_STREQ(text, r.text == nullptr ? "earlier" : r.text);
  EXPECT_LT(std::strlen(text), ZARO_TDR_TEXT_SIZE);
  // Nothing was written past the text's 80 characters.
  for (size_t i = ZARO_TDR_TEXT_SIZE; i < sizeof(text); ++i) EXPECT_EQ(text[i], '#');
}

const TdrRow kTdrRows[] = {
    {"m88_good", kM88Plain, Good(30), {}, 0, ""},
    {"m88_pair0_short_passes_listed", kM88Plain, With(Good(30), 0, Fault::kShort, 20), {}, 0,
     "TDR Test located problems on pair(s):\n   Pair 0 - Short [0x203D]\n"},
    {"m88_pair3_open_fails_cut_to_80", kM88Plain, With(Good(30), 3, Fault::kOpen, 3), {},
     ZARO_CABLE_NOT_FOUND,
     "TDR Test located problems on pair(s):\n   Pair 3 - Open [0x4028]\nConnection test"},
    // A fault on pair 2 or 3 fails the test even beside good pairs.
    {"m88_pair2_short_fails", kM88Plain, With(Good(30), 2, Fault::kShort, 20), {},
     ZARO_CABLE_NOT_FOUND,
     "TDR Test located problems on pair(s):\n   Pair 2 - Short [0x203D]\nConnection tes"},
    {"m88_never_completes_fails", kM88Plain, Good(30), {.never_completes = true},
     ZARO_CABLE_NOT_FOUND,
     "TDR Test located problems on pair(s):\n   Pair 0 - Internal TDR Test Error [0x60"},
    {"paged_good", kM88Paged, Good(30), {}, 0, ""},
    {"paged_open", kM88Paged, With(Good(30), 1, Fault::kOpen, 12), {}, kFailed, " Cable is OPEN\n"},
    {"paged_never_completes", kM88Paged, Good(30), {.never_completes = true}, kFailed,
     " Cable TEST ERROR\n"},
    {"wex_short", kWex, With(Good(60), 2, Fault::kShort, 50), {}, kFailed, " Cable is SHORT\n"},
    {"wex_never_completes", kWex, Good(30), {.never_completes = true}, kFailed,
     " Cable UNDETERMINED\n"},
    // A lesser fault passes.
    {"lsi_mismatch_passes", kLsiC, With(Good(30), 1, Fault::kMismatch, 8), {}, 0, ""},
    {"phyb_short_passes", kPhyB, With(Good(30), 3, Fault::kShort, 8), {}, 0, ""},
    {"orla_good_keeps_text", kOrla, Good(30), {}, 0, nullptr},
    {"orla_open", kOrla, With(Good(30), 1, Fault::kOpen, 8), {}, kFailed,
     "TDR Test located problem: Open\n"},
    {"orla_short", kOrla, With(Good(30), 0, Fault::kShort, 8), {}, kFailed,
     "TDR Test located problem: Short\n"},
};

INSTANTIATE_TEST_SUITE_P(Phys, TdrRowTest, testing::ValuesIn(kTdrRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The m88 TDR test: a stop flag on a good cable cancels; the text may be
// absent.
TEST_F(TdrTest, M88TdrTestCancelledByTheStopFlag) {
  Open(kM88Plain, Good(30));
  char text[ZARO_TDR_TEXT_SIZE] = "x";
  ZARO_EVENT stop = 1;
  EXPECT_EQ(_ZaroAmbriM88TdrTest(node(), text, &stop), ZARO_AMBRI_TEST_CANCELLED);
  EXPECT_STREQ(text, "Connection test cancelled by user.\n");
  EXPECT_EQ(_ZaroAmbriM88TdrTest(node(), nullptr, nullptr), 0u);
  EXPECT_EQ(_ZaroAmbriTdrTest(node(), nullptr), 0u);
}

// A cable-quality slot that answers success without writing the quality
// passes on the first try; one that keeps failing costs three tries.
TEST_F(TdrTest, AmbriTdrTestTriesThreeTimes) {
  Open(kWex, Good(30));
  static u32 calls;
  calls = 0;
  slots().ZaroFuncGetCableQuality = [](ADAPTER_NODE*, u32*, ZARO_CABLE_DETAILS*) -> ZARO_STATUS {
    ++calls;
    return 0;
  };
  EXPECT_EQ(_ZaroAmbriTdrTest(node(), nullptr), 0u);
  EXPECT_EQ(calls, 1u);
  calls = 0;
  slots().ZaroFuncGetCableQuality = [](ADAPTER_NODE*, u32* q, ZARO_CABLE_DETAILS* d) -> ZARO_STATUS {
    ++calls;
    *q = 0;
    d->CableStatus = 7;
    return 0;
  };
  char text[ZARO_TDR_TEXT_SIZE] = "old";
  EXPECT_EQ(_ZaroAmbriTdrTest(node(), text), kFailed);
  EXPECT_EQ(calls, 3u);
  EXPECT_STREQ(text, " Cable UNDETERMINED\n");
}

// The orla routines refuse what they cannot work without.
TEST_F(CableDriverTest, OrlaRefusesAMissingNodeQualityOrRecord) {
  Open(kOrla, Good(30));
  u32 quality = 0;
  ZARO_CABLE_DETAILS d;
  EXPECT_EQ(_ZaroOrlaGetCableQuality(nullptr, &quality, &d), 1u);
  EXPECT_EQ(_ZaroOrlaGetCableQuality(node(), nullptr, &d), 1u);
  EXPECT_EQ(_ZaroOrlaGetCableQuality(node(), &quality, nullptr), 1u);
  EXPECT_EQ(ZaroGetCableQuality(node(), &quality, nullptr), 1u);
  EXPECT_EQ(_ZaroOrlaTdrTest(nullptr, nullptr, nullptr), 1u);
  // The routine puts the control and MDI registers back.
  const u16 control = model().own_phy()->phy().Get(0, 0);
  model().own_phy()->phy().Set(0, 28, 0x0003);
  EXPECT_EQ(_ZaroOrlaGetCableQuality(node(), &quality, &d), 0u);
  EXPECT_EQ(model().own_phy()->phy().Get(0, 0), control);
  EXPECT_EQ(model().own_phy()->phy().Get(0, 28), 0x0003u);
  EXPECT_EQ(model().own_phy()->phy().Get(0, 29), 0u);
}

}  // namespace
}  // namespace ambridiag
