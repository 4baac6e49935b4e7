// The agent's hardware tests end to end on the default machine's Elvo
// adapter, on both of its ports: diaghost runs the EEPROM test (1) and the
// loopback test (17, here the PHY loopback) through the agent module, the
// diagnostics library and the adapter library, in this process over a
// machine the test builds with the default board, and as the program over a
// machine file. A healthy adapter passes; one with the fault a test looks
// for fails it.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "elvo_family.h"
#include "family_fixture.h"
#include "sim/models/elvo.h"

namespace diaghostelvo {
namespace {

using nlohmann::json;

// The connections the machine gives the two ports' locations.
const char* const kPorts[] = {"{5E7C0000-0000-0000-1800-000000000000}",
                              "{5E7C0000-0000-0000-1801-000000000000}"};
constexpr uint32_t kHardwareTests[] = {1, 17};

class DiagHostElvoTest : public diaghosttest::FamilyDiagHostTest<elvofamily::Traits> {};

struct PortTest {
  uint32_t port;
  uint32_t test;
};

std::vector<PortTest> PortTests() {
  std::vector<PortTest> out;
  for (uint32_t port = 0; port < 2; ++port) {
    for (uint32_t test : kHardwareTests) out.push_back({port, test});
  }
  return out;
}

std::string PortTestName(const testing::TestParamInfo<PortTest>& info) {
  return "Port" + std::to_string(info.param.port) + "Test" + std::to_string(info.param.test);
}

class DiagHostElvoHealthyTest : public DiagHostElvoTest,
                                public testing::WithParamInterface<PortTest> {};

TEST_P(DiagHostElvoHealthyTest, HealthyAdapterPassesTheTest) {
  const char* adapter = kPorts[GetParam().port];
  const std::vector<uint32_t> offered = Offered(adapter);
  EXPECT_NE(std::find(offered.begin(), offered.end(), GetParam().test), offered.end());
  EXPECT_EQ(Verdict(GetParam().test, adapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostElvoHealthyTest, testing::ValuesIn(PortTests()),
                         PortTestName);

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
    {1, "section 2 with a wrong signature", "eeprom.bad_signature", 2},
    {1, "section 5 with a wrong signature", "eeprom.bad_signature", 5},
    {17, "a PHY loopback that does not take", "phy.loopback_ignored", 1},
    {17, "a loopback that drops every frame", "queues.drop_frames", UINT64_MAX},
};

class DiagHostElvoFaultTest : public DiagHostElvoTest,
                              public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostElvoFaultTest, FaultyAdapterFailsTheTestOnBothPorts) {
  model().faults().Set(GetParam().name, GetParam().value);
  for (const char* adapter : kPorts) {
    EXPECT_EQ(Verdict(GetParam().test, adapter), "failed") << GetParam().fault << " " << adapter;
  }
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostElvoFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Case" + std::to_string(info.index) + "Test" +
                                  std::to_string(info.param.test);
                         });

// The program itself over a machine file holding the default board, and the
// same board with faults.
class DiagHostElvoProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostElvoProgramTest()
      : BoardProgramTest("0000:00:18.0", "elvo",
                         json::parse(naltest::DefaultBoardParams(sim::kElvoModel).dump())) {}
};

TEST_F(DiagHostElvoProgramTest, HealthyAdapterPassesOnBothPorts) {
  const std::string file = MachineFile("healthy.json", json::array());
  for (const char* adapter : kPorts) {
    EXPECT_EQ(Verdicts(file, adapter, {1, 17}), (std::vector<std::string>{"passed", "passed"}))
        << adapter;
  }
}

TEST_F(DiagHostElvoProgramTest, FaultyAdapterFailsOnBothPorts) {
  const std::string file =
      MachineFile("faulty.json", json::array({{{"name", "eeprom.bad_signature"}, {"value", 2u}},
                                              {{"name", "phy.loopback_ignored"}}}));
  for (const char* adapter : kPorts) {
    EXPECT_EQ(Verdicts(file, adapter, {1, 17}), (std::vector<std::string>{"failed", "failed"}))
        << adapter;
  }
}

}  // namespace
}  // namespace diaghostelvo
