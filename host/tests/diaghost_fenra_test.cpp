// The agent's hardware tests end to end on the default machine's Fenra
// adapter (a FenraA board with the Qelt PHY): diaghost runs them through the
// agent module, the diagnostics library and the adapter library, in this
// process over a machine the test builds with the default board, and as the
// program over a machine file. A healthy board passes; a board with the
// fault that each test looks for fails that test.
//
// The family's list for the board holds neither loopback id: the agent
// offers the EEPROM (1), FIFO (2), register (3) and interrupt (4) tests and,
// as the extended loopback is not listed, the plain loopback (17); the
// extended loopback (18) runs when asked by its id.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "fenra_family.h"
#include "sim/models/fenra.h"

namespace diaghostfenra {
namespace {

using nlohmann::json;

// The connection the machine gives the adapter's location.
const char* const kAdapter = "{5E7C0000-0000-0000-0C00-000000000000}";
constexpr uint32_t kHardwareTests[] = {1, 2, 3, 4, 17, 18};

class DiagHostFenraTest : public diaghosttest::FamilyDiagHostTest<fenrafamily::Traits> {};

TEST_F(DiagHostFenraTest, OffersTheHardwareTestsWithThePlainLoopback) {
  const std::vector<uint32_t> offered = Offered(kAdapter);
  for (uint32_t test : {1u, 2u, 3u, 4u, 17u}) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), test), offered.end()) << "test " << test;
  }
  EXPECT_EQ(std::find(offered.begin(), offered.end(), 18u), offered.end());
}

class DiagHostFenraHealthyTest : public DiagHostFenraTest,
                                 public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostFenraHealthyTest, HealthyAdapterPassesTheTest) {
  EXPECT_EQ(Verdict(GetParam(), kAdapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostFenraHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// The hardware tests one after the other in one process, on one board: each
// leaves the link as the next one can reset it (the FIFO test resets the
// link into PHY loopback after the loopback tests' resets).
TEST_F(DiagHostFenraTest, HardwareTestsPassOneAfterAnother) {
  for (uint32_t test : {17u, 2u, 3u, 2u, 18u, 4u, 2u, 17u}) {
    EXPECT_EQ(Verdict(test, kAdapter), "passed") << "test " << test << ": " << last_run().dump();
  }
}

// Each hardware test against the fault it exists to find, as a named fault
// of the model (the same names a machine file sets).
struct FaultCase {
  uint32_t test;
  const char* what;
  const char* fault;
  uint64_t value;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << "test " << c.test << ", " << c.what; }

const FaultCase kFaults[] = {
    {1, "a damaged NVM word (checksum wrong)", "nvm.bad_checksum", 1},
    {2, "no backpressure", "backpressure.none", 1},
    {3, "a register bit stuck at 0", "regtest.stuck", uint64_t{0x38000} << 32 | 0x4},
    {4, "an interrupt cause that never shows", "interrupts.cause_never_shows", 1},
    {17, "a receiver that never turns on", "lanq.queue_never_enables", UINT64_MAX},
    {18, "a receiver that never turns on", "lanq.queue_never_enables", UINT64_MAX},
};

class DiagHostFenraFaultTest : public DiagHostFenraTest,
                               public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostFenraFaultTest, FaultyAdapterFailsTheTest) {
  model().faults().Set(GetParam().fault, GetParam().value);
  EXPECT_EQ(Verdict(GetParam().test, kAdapter), "failed") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostFenraFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Test" + std::to_string(info.param.test);
                         });

// The program itself over a machine file holding the default board, and the
// same board with faults.
class DiagHostFenraProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostFenraProgramTest()
      : BoardProgramTest("0000:00:0C.0", "fenra",
                         json::parse(naltest::DefaultBoardParams(sim::kFenraModel).dump())) {}
};

TEST_F(DiagHostFenraProgramTest, HealthyAdapterPasses) {
  const std::string file = MachineFile("healthy.json", json::array());
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 2, 3, 4, 17, 18}),
            (std::vector<std::string>(6, "passed")));
}

TEST_F(DiagHostFenraProgramTest, FaultyAdapterFails) {
  json faults = json::array();
  for (const FaultCase& c : kFaults) {
    if (c.test == 18) continue;  // one fault fails both loopbacks
    faults.push_back({{"name", c.fault}, {"value", c.value}});
  }
  const std::string file = MachineFile("faulty.json", faults);
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 2, 3, 4, 17, 18}),
            (std::vector<std::string>(6, "failed")));
}

}  // namespace
}  // namespace diaghostfenra
