// The agent's hardware tests end to end on the default machine's Dovra
// adapter: diaghost runs them through the agent module, the diagnostics
// library and the adapter library, in this process over a machine the test
// builds with the default board, and as the program over the default
// machine. A healthy board passes; a board with the fault that each test
// looks for fails that test.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "diaghost_dovra_fixture.h"
#include "diaghost_program.h"
#include "osl/testing.h"

namespace {

using diaghostdovra::DiagHostDovraTest;
using diaghostdovra::kAdapter;
using nlohmann::json;

// The hardware tests of the set.
constexpr uint32_t kHardwareTests[] = {1, 2, 3, 4, 17, 18};

// The agent offers the extended loopback in place of the plain one.
TEST_F(DiagHostDovraTest, OffersTheHardwareTests) {
  const std::vector<uint32_t> offered = Offered();
  for (uint32_t test : {1u, 2u, 3u, 4u, 18u})
    EXPECT_NE(std::find(offered.begin(), offered.end(), test), offered.end()) << "test " << test;
}

class DiagHostDovraHealthyTest : public DiagHostDovraTest,
                                 public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostDovraHealthyTest, HealthyAdapterPassesTheTest) {
  EXPECT_EQ(Verdict(GetParam()), "passed");
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostDovraHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// Each hardware test against the fault it exists to find.
struct FaultCase {
  uint32_t test;
  const char* fault;
  std::function<void(sim::DovraDevice&)> inject;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "test " << c.test << ", " << c.fault;
}

class DiagHostDovraFaultTest : public DiagHostDovraTest,
                               public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostDovraFaultTest, FaultyAdapterFailsTheTest) {
  GetParam().inject(model());
  EXPECT_EQ(Verdict(GetParam().test), "failed") << GetParam().fault;
}

const FaultCase kFaults[] = {
    {1, "a damaged NVM word (checksum wrong)",
     [](sim::DovraDevice& m) { m.nvm().words()[0x20] ^= 0x0100; }},
    {2, "a packet-buffer dword stuck",
     [](sim::DovraDevice& m) {
       m.port().faults().Set("stats.fifo_dword_stuck", sim::dovra::StuckDword(8, 0x10));
     }},
    {3, "a register bit stuck at 0",
     [](sim::DovraDevice& m) { m.registers().InjectFault(0x3204, {.stuck_at_0 = 0x2}); }},
    {4, "interrupt messages never delivered",
     [](sim::DovraDevice& m) { m.port().faults().Set("interrupts.silenced"); }},
    {17, "a loopback that loses every 500th frame",
     [](sim::DovraDevice& m) {
       m.port().faults().Set("dma.periodic_loss", sim::dovra::FrameLoss(500));
     }},
    {18, "a loopback that corrupts every frame",
     [](sim::DovraDevice& m) { m.port().faults().Set("dma.receive_corruption"); }},
};

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostDovraFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Test" + std::to_string(info.param.test);
                         });

// The program itself on the default machine (no machine file).
TEST(DiagHostDovraProgramTest, DefaultMachineAdapterPassesTheLoopbackTest) {
  // A temporary directory of its own: the adapter locks live there, and a
  // program run by another test at the same time must not hold this one's.
  const std::string temp = osl::testing::ScratchDirectory("diaghost_dovra_program");
  std::string command = "env DIAG_TEMP_DIR='" + temp + "' " + diaghosttest::DiagHostProgram() +
                        " --json run " + kAdapter + " 17 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  std::vector<std::string> verdicts;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const json doc = json::parse(out.substr(start, end - start), nullptr, false);
    if (!doc.is_discarded() && doc.contains("runs") && doc["runs"].size() == 1)
      verdicts.push_back(doc["runs"][0]["verdict"]);
    start = end + 1;
  }
  EXPECT_EQ(verdicts, (std::vector<std::string>{"passed"})) << out;
}

}  // namespace
