// The agent's hardware tests end to end on the default machine's Harro
// adapter (a HarroB/HarroC board, one 100 Gb/s port): diaghost runs them
// through the agent module, the diagnostics library and the adapter
// library, in this process over a machine the test builds with the default
// board, and as the program over a machine file. A healthy board passes the
// EEPROM (1), register (3), interrupt (4) and loopback (17) tests; a board
// with the fault each test looks for fails it with the test's failure code.
// The family's test set has no FIFO test and no extended loopback: the
// agent offers neither 2 nor 18.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "harro_family.h"
#include "sim/models/harro.h"

namespace diaghostharro {
namespace {

using nlohmann::json;

// The connection the machine gives the adapter's location.
const char* const kAdapter = "{5E7C0000-0000-0000-0E00-000000000000}";
constexpr uint32_t kHardwareTests[] = {1, 3, 4, 17};

class DiagHostHarroTest : public diaghosttest::FamilyDiagHostTest<harrofamily::Traits> {
 protected:
  // The failure code of the last run's failed entry (empty when none).
  std::string FailedCode() {
    const json& run = last_run();
    if (!run.contains("result")) return "";
    for (const json& e : run["result"]["entries"]) {
      if (!e.value("passed", true)) return e.value("code", "");
    }
    return "";
  }
};

TEST_F(DiagHostHarroTest, OffersTheFourHardwareTestsAndNeitherFifoNorExtendedLoopback) {
  const std::vector<uint32_t> offered = Offered(kAdapter);
  for (uint32_t test : kHardwareTests) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), test), offered.end()) << "test " << test;
  }
  for (uint32_t test : {2u, 18u}) {
    EXPECT_EQ(std::find(offered.begin(), offered.end(), test), offered.end()) << "test " << test;
  }
}

class DiagHostHarroHealthyTest : public DiagHostHarroTest,
                                 public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostHarroHealthyTest, HealthyAdapterPassesTheTest) {
  EXPECT_EQ(Verdict(GetParam(), kAdapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostHarroHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// The hardware tests one after the other on one board: each leaves the
// adapter as the next one can take it (the loopback test leaves MAC
// loopback off, the interrupt test stops the adapter).
TEST_F(DiagHostHarroTest, HardwareTestsPassOneAfterAnother) {
  for (uint32_t test : {17u, 4u, 1u, 3u, 17u, 1u}) {
    EXPECT_EQ(Verdict(test, kAdapter), "passed") << "test " << test << ": " << last_run().dump();
  }
}

// Each hardware test against the fault it exists to find, as a named fault
// of the model (the same names a machine file sets), and the code it fails
// with.
struct FaultCase {
  uint32_t test;
  const char* what;
  const char* fault;
  uint64_t value;
  const char* code;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "test " << c.test << ", " << c.what;
}

const FaultCase kFaults[] = {
    {1, "a shadow RAM whose checksum is wrong", "board.bad_checksum", 1, "0x0500003A"},
    {3, "a PFGEN_STATE bit stuck at 0", "intr.state_stuck", 0x4, "0x0500003C"},
    {4, "a software interrupt that raises nothing", "intr.no_interrupt", 1, "0x0500003D"},
    {17, "a MAC loopback that loses every frame", "txrx.loopback_drop", 100000000, "0x0500003E"},
};

class DiagHostHarroFaultTest : public DiagHostHarroTest,
                               public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostHarroFaultTest, FaultyAdapterFailsTheTest) {
  model().faults().Set(GetParam().fault, GetParam().value);
  EXPECT_EQ(Verdict(GetParam().test, kAdapter), "failed") << GetParam().what;
  EXPECT_EQ(FailedCode(), GetParam().code) << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostHarroFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Test" + std::to_string(info.param.test);
                         });

// The program itself over a machine file holding the default board, and the
// same board with the faults.
class DiagHostHarroProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostHarroProgramTest()
      : BoardProgramTest("0000:00:0E.0", "harro",
                         json::parse(naltest::DefaultBoardParams(sim::kHarroModel).dump())) {}
};

TEST_F(DiagHostHarroProgramTest, HealthyAdapterPasses) {
  const std::string file = MachineFile("healthy.json", json::array());
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 3, 4, 17}), (std::vector<std::string>(4, "passed")));
}

TEST_F(DiagHostHarroProgramTest, FaultyAdapterFails) {
  json faults = json::array();
  for (const FaultCase& c : kFaults) faults.push_back({{"name", c.fault}, {"value", c.value}});
  const std::string file = MachineFile("faulty.json", faults);
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 3, 4, 17}), (std::vector<std::string>(4, "failed")));
}

}  // namespace
}  // namespace diaghostharro
