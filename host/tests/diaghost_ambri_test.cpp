// The agent's hardware tests end to end on a simulated Ambri adapter:
// diaghost runs them through the agent module, the diagnostics library and
// the adapter library against an AmbriI copper board (its PHY on the
// management bus, a factory NVM image), in this process over a machine the
// test builds, and as the program over a machine file. A healthy board
// passes; a board with the fault that each test looks for fails that test.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "diaghost_ambri_fixture.h"
#include "ambr_phy.h"
#include "diaghost.h"
#include "diaghost_program.h"
#include "naldevids.h"
#include "sim/description.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_phy.h"
#include "sim/sim_machine.h"

namespace {

using diaghostambri::DiagHostAmbriTest;
using diaghostambri::kAdapter;
using diaghostambri::kAmbriI;
using nlohmann::json;

TEST_F(DiagHostAmbriTest, HealthyAdapterPassesTheHardwareTests) {
  for (uint32_t test : {1u, 2u, 3u, 4u, 17u, 18u})
    EXPECT_EQ(Verdict(test), "passed") << "test " << test;
}

// Each hardware test against the fault it exists to find.
struct FaultCase {
  uint32_t test;
  const char* fault;
  std::function<void(sim::AmbriDevice&)> inject;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "test " << c.test << ", " << c.fault;
}

class DiagHostAmbriFaultTest : public DiagHostAmbriTest,
                               public testing::WithParamInterface<FaultCase> {};

TEST_P(DiagHostAmbriFaultTest, FaultyAdapterFailsTheTest) {
  GetParam().inject(model());
  EXPECT_EQ(Verdict(GetParam().test), "failed") << GetParam().fault;
}

const FaultCase kFaults[] = {
    {1, "a damaged NVM word (checksum wrong)",
     [](sim::AmbriDevice& m) { m.nvm().words()[0x20] ^= 0x0100; }},
    {2, "a packet-buffer bit stuck at 0",
     [](sim::AmbriDevice& m) {
       m.registers().InjectFault(sim::ambri::kFifoWindow + 0x40, {.stuck_at_0 = 0x00010000});
     }},
    {3, "a ring-base bit stuck at 1",
     [](sim::AmbriDevice& m) { m.registers().InjectFault(0x2804, {.stuck_at_1 = 0x10}); }},
    {4, "an interrupt cause that never shows",
     [](sim::AmbriDevice& m) { m.registers().InjectFault(0x00C0, {.stuck_at_0 = 0x1}); }},
    {17, "a receiver that never turns on",
     [](sim::AmbriDevice& m) {
       m.registers().InjectFault(sim::ambri::kRctl, {.stuck_at_0 = 0x2});
     }},
    {18, "a receiver that never turns on",
     [](sim::AmbriDevice& m) {
       m.registers().InjectFault(sim::ambri::kRctl, {.stuck_at_0 = 0x2});
     }},
};

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostAmbriFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return "Test" + std::to_string(info.param.test);
                         });

// The program itself against machine files: an AmbriI board as the
// description gives it (no PHY on its management bus, so the tests that
// need none), healthy and with register faults the description names.
class DiagHostAmbriProgramTest : public testing::Test {
 protected:
  // The verdicts of the FIFO and interrupt tests, in order.
  std::vector<std::string> Verdicts(const std::string& faults) {
    return Verdicts(R"({"device_id": ")" + std::to_string(kAmbriI) + R"("})", faults, {2, 4});
  }
  // The verdicts of the given tests on a board of the given model parameters.
  std::vector<std::string> Verdicts(const std::string& params, const std::string& faults,
                                    const std::vector<int>& tests) {
    // The program's own temp folder: the adapter locks of another run on a
    // board at the same location stay out of its way.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("diaghost_ambri_" + std::to_string(::getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "machine.json").string();
    std::ofstream(path) << R"({"pci": [{"location": "0000:00:06.0", "model": "ambri", "params": )"
                        << params << R"(, "faults": [)" << faults << "]}]}";
    std::string command = "DIAG_MACHINE_FILE=" + path + " DIAG_TEMP_DIR=" + dir.string() + " " +
                          diaghosttest::DiagHostProgram() + " --json";
    for (size_t i = 0; i < tests.size(); i++) {
      command += (i == 0 ? " run " : " then run ") + std::string(kAdapter) + " " +
                 std::to_string(tests[i]);
    }
    command += " 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::vector<std::string> verdicts;
    if (p == nullptr) return verdicts;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      const json doc = json::parse(out.substr(start, end - start), nullptr, false);
      if (!doc.is_discarded() && doc.contains("runs") && doc["runs"].size() == 1)
        verdicts.push_back(doc["runs"][0]["verdict"]);
      start = end + 1;
    }
    return verdicts;
  }
};

TEST_F(DiagHostAmbriProgramTest, MachineFileChoosesAHealthyOrAFaultyBoard) {
  EXPECT_EQ(Verdicts(""), (std::vector<std::string>{"passed", "passed"}));
  // A packet-buffer bit stuck at 0 and an interrupt cause that never shows.
  EXPECT_EQ(Verdicts(R"({"register": "PACKET_BUFFER", "index": 16, "stuck_at_0": "0x10000"},
                        {"register": "ICR", "stuck_at_0": "0x1"})"),
            (std::vector<std::string>{"failed", "failed"}));
}

// The default machine's board: its PHY and configured NVM image chosen by
// the description, the EEPROM and register tests (the PHY check) pass; an
// AmbriZ without them fails both.
TEST_F(DiagHostAmbriProgramTest, MachineFileChoosesThePhyAndTheNvmImage) {
  const std::string ambriz = std::to_string(nalids::AmbriDeviceId(30, 0));
  EXPECT_EQ(Verdicts(R"({"device_id": ")" + ambriz +
                         R"(", "phy": "m88", "phy_id": "0x01410DC0", "nvm_image": "configured"})",
                     "", {1, 3}),
            (std::vector<std::string>{"passed", "passed"}));
  EXPECT_EQ(Verdicts(R"({"device_id": ")" + ambriz + R"("})", "", {1, 3}),
            (std::vector<std::string>{"failed", "failed"}));
}

}  // namespace

namespace {

// A board of an older or chipset-integrated group, described by a machine
// file with its PHY: the hardware tests 1, 2, 3, 4, 17 and 18 through the
// program, on the healthy board and on one carrying a fault for each (a
// blank NVM image where the NVM is the adapter's own, a packet-buffer bit,
// a register bit, an interrupt cause, a receiver that never turns on).
struct Board {
  const char* name;
  unsigned mac_type;
  const char* phy;
  const char* phy_id;
  bool own_nvm;  // the chipset groups keep theirs in the platform flash
  // The register test's fault: a pattern-table bit, or on AmbriR (no
  // table) a register space that does not answer.
  const char* register_fault = R"({"register": "0x2804", "stuck_at_1": "0x10"})";
};

const Board kBoards[] = {
    {"AmbriC", 3, "m88", "0x01410C30", true},
    {"AmbriE_Type6", 6, "m88", "0x01410C20", true},
    {"AmbriG", 9, "tarn", "0x7E570100", true},
    {"AmbriO", 19, "tarn3", "0x7E570110", false},
    {"AmbriR", 22, "ambriphyb", "0x7E570500", false,
     R"({"register": "CTRL", "stuck_at_0": "0xFFFFFFFF"})"},
    {"AmbriU", 25, "ambriphyc", "0x7E570700", false},
};

class DiagHostAmbriBoardTest : public DiagHostAmbriProgramTest,
                               public testing::WithParamInterface<Board> {
 protected:
  std::string Params(bool blank) {
    const Board& b = GetParam();
    return R"({"device_id": ")" + std::to_string(nalids::AmbriDeviceId(b.mac_type, 0)) +
           R"(", "phy": ")" + b.phy + R"(", "phy_id": ")" + b.phy_id +
           R"(", "nvm_image": ")" + (blank ? "blank" : "configured") + R"("})";
  }
};

TEST_P(DiagHostAmbriBoardTest, HardwareTestsPassHealthyAndFailFaulty) {
  const std::vector<int> tests = {1, 2, 3, 4, 17, 18};
  EXPECT_EQ(Verdicts(Params(false), "", tests), std::vector<std::string>(6, "passed"));
  const std::vector<std::string> faulty =
      Verdicts(Params(GetParam().own_nvm),
               R"({"register": "PACKET_BUFFER", "index": 16, "stuck_at_0": "0x10000"},
                  {"register": "ICR", "stuck_at_0": "0x1"},
                  {"register": "RCTL", "stuck_at_0": "0x2"}, )" +
                   std::string(GetParam().register_fault),
               tests);
  ASSERT_EQ(faulty.size(), 6u);
  if (GetParam().own_nvm) {
    EXPECT_EQ(faulty[0], "failed");
  }
  EXPECT_EQ(std::vector<std::string>(faulty.begin() + 1, faulty.end()),
            std::vector<std::string>(5, "failed"));
}

INSTANTIATE_TEST_SUITE_P(Boards, DiagHostAmbriBoardTest, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
