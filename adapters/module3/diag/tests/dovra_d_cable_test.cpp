// The Dovra cable-quality routines on the PHY models' cable tests: the TN
// PHY's TDR, the Aquantia diagnostic with its 100 m reach, and the serial
// link's signal grade, each over healthy and faulty cables and the tests'
// fault paths.
#include <cstring>
#include <optional>

#include "dovra_d.h"
#include "dovra_d_fixture.h"
#include "sim/models/cable.h"
#include "sim/models/dovra_phy.h"

namespace dovradiag {
namespace dovra_d_cable_test {
namespace {

namespace ids = nalids::dovra;
using sim::CableSpec;
using sim::PairFault;

constexpr u32 kFailed = 0xC86B6010;

class DovraCableTest : public DovraDiagTest {
 protected:
  void Open(u16 device_id, const CableSpec& cable) {
    OpenDevice(device_id, {}, kTxRx, [&] { port().cable().Set(cable); });
  }
  sim::dovra::Phy& phy() { return *port().phy(); }

 public:
  struct Run {
    ZARO_STATUS status;
    u32 quality;
    ZARO_CABLE_DETAILS d;
  };
  Run Measure() {
    Run r{};
    r.quality = 77;
    std::memset(&r.d, 0xEE, sizeof(r.d));
    r.d.CableStatus = 66;
    r.status = slots().ZaroFuncGetCableQuality(node(), &r.quality, &r.d);
    return r;
  }
};

using Run = DovraCableTest::Run;

struct Expected {
  ZARO_STATUS status;
  u32 quality, cable_status, fault_distance, fault_count;
  u32 pair_status[4];
  u32 pair_distance[4];
};

void Check(const char* what, const DovraCableTest::Run& r, const Expected& e) {
  EXPECT_EQ(r.status, e.status) << what;
  EXPECT_EQ(r.quality, e.quality) << what;
  EXPECT_EQ(r.d.CableStatus, e.cable_status) << what;
  EXPECT_EQ(r.d.FaultDistance, e.fault_distance) << what;
  EXPECT_EQ(r.d.FaultCount, e.fault_count) << what;
  for (u32 p = 0; p < 4; p++) {
    EXPECT_EQ(r.d.Pair[p].PairStatus, e.pair_status[p]) << what << " pair " << p;
    EXPECT_EQ(r.d.Pair[p].PairDistance, e.pair_distance[p]) << what << " pair " << p;
  }
}

TEST_F(DovraCableTest, TnTdrOverCables) {
  CableSpec unplugged = CableSpec::Healthy(30);
  unplugged.far_end = sim::FarEnd::kNothing;
  const struct {
    const char* what;
    CableSpec cable;
    Expected e;
  } kCases[] = {
      {"healthy", CableSpec::Healthy(40), {0, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"pair B short at 25 m", CableSpec::Healthy(40).WithFault(1, PairFault::kShort, 25),
       {0, 0, 1, 25, 1, {0, 1, 0, 0}, {40, 25, 40, 40}}},
      // Equal distances: the earlier pair stays the reported one.
      {"A open and C short at 10 m",
       CableSpec::Healthy(40).WithFault(0, PairFault::kOpen, 10).WithFault(2, PairFault::kShort, 10),
       {0, 0, 2, 10, 2, {2, 0, 1, 0}, {10, 40, 10, 40}}},
      {"nearest fault wins",
       CableSpec::Healthy(90).WithFault(0, PairFault::kOpen, 70).WithFault(3, PairFault::kShort, 8),
       {0, 0, 1, 8, 2, {2, 0, 0, 1}, {70, 90, 90, 8}}},
      {"unplugged", unplugged, {0, 0, 2, 30, 4, {2, 2, 2, 2}, {30, 30, 30, 30}}},
  };
  for (const auto& c : kCases) {
    Open(ids::kBTn, c.cable);
    ASSERT_EQ(slots().ZaroFuncGetCableQuality, &_ZaroDovraGetCableQuality);
    Check(c.what, Measure(), c.e);
    CloseNode();
  }
}

// The codes register as the TN PHY reports a short on pair B, and the
// runs the routine makes before a completed all-good one.
TEST_F(DovraCableTest, TnCodesAndRetries) {
  Open(ids::kBTn, CableSpec::Healthy(40).WithFault(1, PairFault::kShort, 25));
  Run r = Measure();
  u16 codes = 0;
  NalReadPhyRegister16Ex(handle(), 30, 17, &codes);
  EXPECT_EQ(codes, 0x0030);
  EXPECT_EQ(phy().tdr().runs, 5u);  // a bad cable is measured five times
  CloseNode();

  // Two runs that never finish, then a good one: the third run decides.
  Open(ids::kBTn, CableSpec::Healthy(40));
  phy().tdr().failed_runs = 2;
  r = Measure();
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.quality, 9u);
  EXPECT_EQ(phy().tdr().runs, 3u);
  CloseNode();

  // A TDR that never completes: the failure, FaultDistance already 300,
  // nothing else written, and the PHY still reset.
  Open(ids::kBTn, CableSpec::Healthy(40));
  phy().tdr().never_completes = true;
  const u32 resets = phy().resets();
  r = Measure();
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.quality, 77u);
  EXPECT_EQ(r.d.FaultDistance, 300u);
  EXPECT_EQ(r.d.CableStatus, 66u);
  EXPECT_EQ(phy().tdr().runs, 5u);
  EXPECT_GT(phy().resets(), resets);
  u16 control = 0;
  NalReadPhyRegister16Ex(handle(), 30, 0, &control);
  EXPECT_EQ(control & 0x1000, 0) << "the PHY was left in its TDR";
}

TEST_F(DovraCableTest, AquantiaDiagnosticOverCables) {
  // The diagnostic's entry k is pair 3 - k (its distances run from pair D).
  const struct {
    const char* what;
    CableSpec cable;
    Expected e;
  } kCases[] = {
      {"healthy", CableSpec::Healthy(40), {0, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {"pair A short at 30 m", CableSpec::Healthy(40).WithFault(0, PairFault::kShort, 30),
       {0, 0, 1, 30, 1, {0, 0, 0, 1}, {0, 0, 0, 30}}},
      {"pair C open at 12 m, pair D short at 50 m",
       CableSpec::Healthy(60).WithFault(2, PairFault::kOpen, 12).WithFault(3, PairFault::kShort, 50),
       {0, 0, 2, 12, 2, {1, 2, 0, 0}, {50, 12, 0, 0}}},
      // A reflection beyond the diagnostic's 100 m is the cable's far end.
      {"pair B open at 150 m", CableSpec::Healthy(200).WithFault(1, PairFault::kOpen, 150),
       {0, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 150, 0}}},
      // The window's edge: 100 m is already beyond it, 99 m inside.
      {"pair B open at 100 m", CableSpec::Healthy(200).WithFault(1, PairFault::kOpen, 100),
       {0, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 100, 0}}},
      {"pair B open at 99 m", CableSpec::Healthy(200).WithFault(1, PairFault::kOpen, 99),
       {0, 0, 2, 99, 1, {0, 0, 2, 0}, {0, 0, 99, 0}}},
      // Mismatches read as a code the diagnostic counts as good.
      {"mismatch on every pair",
       CableSpec::Healthy(40)
           .WithFault(0, PairFault::kMismatch, 5)
           .WithFault(1, PairFault::kMismatch, 6)
           .WithFault(2, PairFault::kMismatch, 7)
           .WithFault(3, PairFault::kMismatch, 8),
       {0, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const auto& c : kCases) {
    Open(ids::kBCopper, c.cable);
    ASSERT_EQ(slots().ZaroFuncGetCableQuality, &_ZaroDovraGetCableQualityAq);
    Check(c.what, Measure(), c.e);
    CloseNode();
  }
}

TEST_F(DovraCableTest, AquantiaFaultPaths) {
  // A pair whose test failed before any short or open ends the scan.
  Open(ids::kBCopper, CableSpec::Healthy(40).WithFault(0, PairFault::kOpen, 20));
  phy().tdr().failing_pair = 3;  // entry 0
  Run r = Measure();
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.quality, 0u);
  EXPECT_EQ(r.d.CableStatus, 3u);
  EXPECT_EQ(r.d.FaultCount, 1u);
  EXPECT_EQ(r.d.Pair[0].PairStatus, 3u);
  CloseNode();

  // After a short or open, a failed pair only writes its entry.
  Open(ids::kBCopper, CableSpec::Healthy(40).WithFault(3, PairFault::kOpen, 20));
  phy().tdr().failing_pair = 0;  // entry 3
  r = Measure();
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.d.CableStatus, 2u);
  EXPECT_EQ(r.d.FaultDistance, 20u);
  EXPECT_EQ(r.d.FaultCount, 1u);
  EXPECT_EQ(r.d.Pair[3].PairStatus, 3u);
  CloseNode();

  Open(ids::kBCopper, CableSpec::Healthy(40));
  phy().tdr().never_completes = true;
  const u32 resets = phy().resets();
  r = Measure();
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.quality, 77u);
  EXPECT_EQ(r.d.FaultDistance, 100u);
  EXPECT_EQ(r.d.CableStatus, 66u);
  EXPECT_GT(phy().resets(), resets);
  u16 control = 0;
  NalReadPhyRegister16Ex(handle(), 30, 0xC470, &control);
  EXPECT_EQ(control & 0x10, 0) << "the PHY was left in its diagnostic";
}

// DovraC resets its link (control bit 3, then the adapter) before the
// diagnostic and again after it.
TEST_F(DovraCableTest, AquantiaOnDovraCResetsTheLinkAroundTheDiagnostic) {
  Open(ids::kCCopper[0], CableSpec::Healthy(40).WithFault(2, PairFault::kShort, 33));
  ASSERT_EQ(slots().ZaroFuncGetCableQuality, &_ZaroDovraGetCableQualityAq);
  model().function().SetTracing(true);
  model().function().TakeTrace();
  const Run r = Measure();
  u32 link_resets = 0;
  for (const sim::AccessRecord& a : model().function().TakeTrace()) {
    link_resets += a.kind == sim::AccessKind::kMmioWrite && a.bar == 0 && a.offset == 0 &&
                   (a.value & 0x8) != 0;
  }
  EXPECT_EQ(link_resets, 2u);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.d.CableStatus, 1u);
  EXPECT_EQ(r.d.FaultDistance, 33u);
  EXPECT_EQ(r.d.Pair[1].PairStatus, 1u);
}

// The grade of a signal level on each scale, strictly above each bound.
TEST(DovraSignalGrade, GradesAtTheBounds) {
  const struct {
    double db;
    u32 layers;
    u32 grade;
    bool graded;
  } kCases[] = {
      {19.0, 0x800, 4, true},  {19.01, 0x800, 5, true}, {17.5, 0x8, 3, true},
      {15.01, 0x2000, 2, true}, {14.0, 0x800, 0, true},  {19.0, 0x40, 3, true},
      {21.01, 0x10, 5, true},  {16.0, 0x20, 0, true},   {16.5, 0x40, 1, true},
      // Both groups: the electrical scale.
      {19.0, 0x840, 4, true},
      // Neither group: no scale.
      {25.0, 0x1, 0, false},
  };
  for (const auto& c : kCases) {
    BOOLEAN graded = 2;
    EXPECT_EQ(_ZaroDovraGradeSignalLevel(c.db, c.layers, &graded), c.grade) << c.db << " " << c.layers;
    EXPECT_EQ(graded != FALSE, c.graded) << c.db << " " << c.layers;
  }
}

}  // namespace
}  // namespace dovra_d_cable_test
}  // namespace dovradiag

namespace dovradiag {
namespace dovra_d_cable_test {
namespace {

// The serial link of DovraB's SFP board: the signal device's level graded
// on the module's scale, CableStatus 5; no level, an error and nothing
// written.
TEST_F(DovraCableTest, SerialLinkGradesTheSignal) {
  const struct {
    const char* module;
    std::optional<double> db;
    ZARO_STATUS status;
    u32 quality, cable_status;
  } kCases[] = {
      {"sr", 19.0, 0, 3, 5},        {"sr", 21.5, 0, 5, 5},         {"passive", 19.0, 0, 4, 5},
      {"passive", 19.05, 0, 5, 5},  {"passive", 13.0, 0, 0, 5},    {"sr", std::nullopt, 0xC86A2006, 77, 66},
  };
  for (const auto& c : kCases) {
    OpenDevice(ids::kBFiber[0], {{"module", c.module}}, kTxRx);
    ASSERT_EQ(slots().ZaroFuncGetCableQuality, &_ZaroDovraGetCableQualitySerialLink) << c.module;
    port().SetSerialSignalDb(c.db);
    const Run r = Measure();
    EXPECT_EQ(r.status, c.status) << c.module << " " << c.db.value_or(0);
    EXPECT_EQ(r.quality, c.quality) << c.module << " " << c.db.value_or(0);
    EXPECT_EQ(r.d.CableStatus, c.cable_status) << c.module << " " << c.db.value_or(0);
    CloseNode();
  }
}

}  // namespace
}  // namespace dovra_d_cable_test
}  // namespace dovradiag
