// The agent's hardware tests end to end on the default machine's Cirra
// adapter: diaghost runs the EEPROM test (1), the register test (3), the
// interrupt test (4) and the loopback test (17, here the MAC loopback)
// through the agent module, the diagnostics library and the adapter
// library, in this process over a machine the test builds with the default
// board, and as the program over a machine file. A healthy adapter passes;
// one with the fault a test looks for fails it.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "cirra_family.h"
#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "sim/models/cirra.h"

namespace diaghostcirra {
namespace {

using nlohmann::json;

// The connection the machine gives the adapter's location.
const char* const kAdapter = "{5E7C0000-0000-0000-1600-000000000000}";
constexpr uint32_t kHardwareTests[] = {1, 3, 4, 17};

class DiagHostCirraTest : public diaghosttest::FamilyDiagHostTest<cirrafamily::Traits> {};

class DiagHostCirraHealthyTest : public DiagHostCirraTest,
                                 public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostCirraHealthyTest, HealthyAdapterPassesTheTest) {
  const std::vector<uint32_t> offered = Offered(kAdapter);
  EXPECT_NE(std::find(offered.begin(), offered.end(), GetParam()), offered.end());
  EXPECT_EQ(Verdict(GetParam(), kAdapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostCirraHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// Each hardware test against the faults it exists to find.
struct FaultCase {
  uint32_t test;
  const char* fault;
  const char* name;
  uint64_t value;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "test " << c.test << ", " << c.fault;
}

const FaultCase kFaults[] = {
    {1, "a damaged EEPROM word (checksum wrong)", "eeprom.damaged_word", 1},
    {3, "a stuck bit in the VLAN table", "mac.stuck_bit", 0x400},
    {4, "a cause that never latches", "mac.cause_never_latches", 0x200},
    {17, "a loopback that corrupts every frame", "dma.corrupt_frames", UINT64_MAX},
};

class DiagHostCirraFaultTest : public DiagHostCirraTest,
                               public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostCirraFaultTest, FaultyAdapterFailsTheTest) {
  model().faults().Set(GetParam().name, GetParam().value);
  EXPECT_EQ(Verdict(GetParam().test, kAdapter), "failed") << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostCirraFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Case" + std::to_string(info.index) + "Test" +
                                  std::to_string(info.param.test);
                         });

// A control register that never takes the MAC loopback bit: the loopback
// test fails without sending.
TEST_F(DiagHostCirraTest, LoopbackThatIsNotTakenFails) {
  regs().InjectFault(0, sim::RegisterFault{.stuck_at_0 = 0x20});
  EXPECT_EQ(Verdict(17, kAdapter), "failed");
  EXPECT_EQ(model().dma().FramesSent(), 0u);
}

// The program itself over a machine file holding the default board, and the
// same board with faults.
class DiagHostCirraProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostCirraProgramTest()
      : BoardProgramTest("0000:00:16.0", "cirra",
                         json::parse(naltest::DefaultBoardParams(sim::kCirraModel).dump())) {}
};

TEST_F(DiagHostCirraProgramTest, HealthyAdapterPasses) {
  const std::string file = MachineFile("healthy.json", json::array());
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 3, 4, 17}),
            (std::vector<std::string>{"passed", "passed", "passed", "passed"}));
}

TEST_F(DiagHostCirraProgramTest, FaultyAdapterFails) {
  const std::string file =
      MachineFile("faulty.json", json::array({{{"name", "eeprom.damaged_word"}},
                                              {{"name", "mac.stuck_bit"}, {"value", 0x400}},
                                              {{"name", "mac.cause_never_latches"}, {"value", 0x200}},
                                              {{"name", "dma.corrupt_frames"}, {"value", UINT64_MAX}}}));
  EXPECT_EQ(Verdicts(file, kAdapter, {1, 3, 4, 17}),
            (std::vector<std::string>{"failed", "failed", "failed", "failed"}));
}

}  // namespace
}  // namespace diaghostcirra
