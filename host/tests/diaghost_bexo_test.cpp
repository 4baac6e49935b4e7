// The agent's hardware tests end to end on the default machine's Bexo
// adapter: diaghost runs the EEPROM test (1), the register test with its
// self-test (3), the interrupt test (4) and the extended loopback test (18,
// here the PHY loopback) through the agent module, the diagnostics library
// and the adapter library, in this process over a machine the test builds
// with the default board, and as the program over a machine file. A healthy
// adapter passes; one with the fault a test looks for fails it.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "bexo_family.h"
#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "sim/models/bexo.h"

namespace diaghostbexo {
namespace {

using nlohmann::json;

// The connection the machine gives the adapter's location.
constexpr char kAdapter[] = "{5E7C0000-0000-0000-1400-000000000000}";
constexpr uint32_t kHardwareTests[] = {1, 3, 4, 18};

class DiagHostBexoTest : public diaghosttest::FamilyDiagHostTest<bexofamily::Traits> {};

class DiagHostBexoHealthyTest : public DiagHostBexoTest,
                                public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostBexoHealthyTest, HealthyAdapterPassesTheTest) {
  const std::vector<uint32_t> offered = Offered(kAdapter);
  EXPECT_NE(std::find(offered.begin(), offered.end(), GetParam()), offered.end());
  EXPECT_EQ(Verdict(GetParam(), kAdapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostBexoHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// Each hardware test against the faults it exists to find.
struct FaultCase {
  uint32_t test;
  const char* fault;
  const char* name;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "test " << c.test << ", " << c.fault;
}

const FaultCase kFaults[] = {
    {1, "a damaged EEPROM word (checksum wrong)", "eeprom.damaged_word"},
    {3, "a self-test with a non-zero result", "port.self_test_fails"},
    {3, "a self-test without a ROM signature", "port.zero_signature"},
    {4, "a software interrupt that never shows", "scb.software_interrupt_silent"},
    {18, "a loopback that corrupts the frames", "rx.corrupts_frames"},
};

class DiagHostBexoFaultTest : public DiagHostBexoTest,
                              public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostBexoFaultTest, FaultyAdapterFailsTheTest) {
  model().faults().Set(GetParam().name);
  EXPECT_EQ(Verdict(GetParam().test, kAdapter), "failed") << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostBexoFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Case" + std::to_string(info.index) + "Test" +
                                  std::to_string(info.param.test);
                         });

// The program itself over a machine file holding the default board, and the
// same board with faults.
class DiagHostBexoProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostBexoProgramTest()
      : BoardProgramTest("0000:00:14.0", "bexo",
                         json::parse(naltest::DefaultBoardParams(sim::kBexoModel).dump())) {}
};

TEST_F(DiagHostBexoProgramTest, HealthyAdapterPasses) {
  const std::string file = MachineFile("healthy.json", json::array());
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 3, 4, 18}),
            (std::vector<std::string>{"passed", "passed", "passed", "passed"}));
}

TEST_F(DiagHostBexoProgramTest, FaultyAdapterFails) {
  const std::string file = MachineFile(
      "faulty.json", json::array({{{"name", "eeprom.damaged_word"}},
                                  {{"name", "port.self_test_fails"}},
                                  {{"name", "scb.software_interrupt_silent"}},
                                  {{"name", "rx.corrupts_frames"}}}));
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 3, 4, 18}),
            (std::vector<std::string>{"failed", "failed", "failed", "failed"}));
}

}  // namespace
}  // namespace diaghostbexo
