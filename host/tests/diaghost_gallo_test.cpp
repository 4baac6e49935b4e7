// The agent's hardware tests end to end on the default machine's Gallo
// endpoint: diaghost runs the register test (3) and the loopback test (17,
// the switch loopback) through the agent module, the diagnostics library
// and the adapter library, in this process over a machine the test builds
// with the default board, and as the program over a machine file. A healthy
// endpoint passes; one with the fault a test looks for fails it.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "gallo_family.h"
#include "sim/models/gallo.h"

namespace diaghostgallo {
namespace {

using nlohmann::json;

// The connection the machine gives the endpoint's location.
const char* const kAdapter = "{5E7C0000-0000-0000-1200-000000000000}";
constexpr uint32_t kHardwareTests[] = {3, 17};

// Byte offset of a register index.
constexpr uint32_t Off(uint32_t index) {
  return index * 4;
}
// The transmit ring address low register of queue 7.
constexpr uint32_t kQueue7TxBaseLow = 0x8000 + 0x40 * 7;
// Register 1 bit 2: switch loopback.
constexpr uint32_t kSwitchLoopbackRegister = 1;
constexpr uint32_t kSwitchLoopbackBit = 0x4;

class DiagHostGalloTest : public diaghosttest::FamilyDiagHostTest<galloFamily::Traits> {};

class DiagHostGalloHealthyTest : public DiagHostGalloTest,
                                 public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostGalloHealthyTest, HealthyEndpointPassesTheTest) {
  const std::vector<uint32_t> offered = Offered(kAdapter);
  EXPECT_NE(std::find(offered.begin(), offered.end(), GetParam()), offered.end());
  EXPECT_EQ(Verdict(GetParam(), kAdapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostGalloHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// A stuck bit in a queue base register fails the register test; a switch
// loopback that does not take, or a loopback that drops frames, fails the
// loopback test.
TEST_F(DiagHostGalloTest, StuckQueueBaseBitFailsTheRegisterTest) {
  regs().InjectFault(Off(kQueue7TxBaseLow), sim::RegisterFault{.stuck_at_0 = 0x100});
  EXPECT_EQ(Verdict(3, kAdapter), "failed");
}

TEST_F(DiagHostGalloTest, SwitchLoopbackThatIsNotTakenFailsTheLoopbackTest) {
  regs().InjectFault(Off(kSwitchLoopbackRegister),
                     sim::RegisterFault{.stuck_at_0 = kSwitchLoopbackBit});
  EXPECT_EQ(Verdict(17, kAdapter), "failed");
}

TEST_F(DiagHostGalloTest, LoopbackThatDropsFramesFailsTheLoopbackTest) {
  model().faults().Set("queue.loopback_drops", 500);
  EXPECT_EQ(Verdict(17, kAdapter), "failed");
}

// The program itself over a machine file holding the default board, and the
// same board with faults.
class DiagHostGalloProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostGalloProgramTest()
      : BoardProgramTest("0000:00:12.0", "gallo",
                         json::parse(naltest::DefaultBoardParams(sim::kGalloModel).dump())) {}
};

TEST_F(DiagHostGalloProgramTest, HealthyEndpointPasses) {
  const std::string file = MachineFile("healthy.json", json::array());
  EXPECT_EQ(Verdicts(file, kAdapter, {3, 17}), (std::vector<std::string>{"passed", "passed"}));
}

TEST_F(DiagHostGalloProgramTest, FaultyEndpointFails) {
  const std::string file =
      MachineFile("faulty.json", json::array({{{"name", "queue.loopback_drops"}, {"value", 500}}}));
  EXPECT_EQ(Verdicts(file, kAdapter, {17}), (std::vector<std::string>{"failed"}));
}

}  // namespace
}  // namespace diaghostgallo
