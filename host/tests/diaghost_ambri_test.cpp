// The agent's hardware tests end to end on a simulated Ambri adapter:
// diaghost runs them through the agent module, the diagnostics library and
// the adapter library against an AmbriI copper board (its PHY on the
// management bus, a factory NVM image), in this process over a machine the
// test builds, and as the program over a machine file. A healthy board
// passes; a board with the fault that each test looks for fails that test.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "ambr_phy.h"
#include "diaghost.h"
#include "nalapi.h"
#include "nallibrary.h"
#include "naldevids.h"
#include "sim/description.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_phy.h"
#include "sim/sim_machine.h"
#include "zaroapi.h"
#include "zaroapi_entries_frame.h"
#include "zaroentries.h"

namespace {

using nlohmann::json;

constexpr sim::PciAddress kAmbriAt{0, 0, 6, 0};
constexpr uint16_t kAmbriI = nalids::AmbriDeviceId(13, 0);
// The connection the machine gives the adapter's location.
const char kAdapter[] = "{5E7C0000-0000-0000-0600-000000000000}";

std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// A factory image: the signature bits of the configuration words set.
std::vector<uint16_t> FactoryImage(sim::AmbriDevice& model) {
  std::vector<uint16_t> words(model.nvm().words().begin(), model.nvm().words().begin() + 0x3F);
  words[0x0A] = static_cast<uint16_t>((words[0x0A] & 0x3FFF) | 0x4000);
  words[0x12] = static_cast<uint16_t>((words[0x12] & 0x3FFF) | 0x4000);
  words[0x13] = static_cast<uint16_t>((words[0x13] & 0x3FFF) | 0x8000);
  return words;
}

class DiagHostAmbriTest : public agenttest::AgentTest {
 protected:
  void SetUp() override {
    agenttest::AgentTest::SetUp();
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    model_ = &sim::AddAmbri(*machine, kAmbriAt, kAmbriI);
    phy_bus_.AddPhy(sim::ambri::PhyConfig::Tarn(AMBR_PHY_ID_TARN));
    model_->AttachPhy(&phy_bus_);
    model_->LoadNvm(FactoryImage(*model_));
    sim::Machine::Install(std::move(machine));
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    agenttest::AgentTest::TearDown();
  }

  // Runs one test on the adapter through diaghost, in this process; the
  // run's verdict.
  std::string Verdict(uint32_t test) {
    std::vector<std::string> args = {"diaghost", "--json", "run", kAdapter, std::to_string(test)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const int out_fd = ::open((dir_ / "out.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int saved_out = ::dup(1);
    ::dup2(out_fd, 1);
    const int status = DiagHostMain(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::close(saved_out);
    const std::string out = ReadAll(out_fd);
    ::close(out_fd);
    const json doc = json::parse(out, nullptr, false);
    if (doc.is_discarded() || doc["runs"].size() != 1) return "no run: " + out;
    const std::string verdict = doc["runs"][0]["verdict"];
    EXPECT_EQ(status, verdict == "passed" ? 0 : 1);
    return verdict;
  }

  sim::AmbriDevice& model() { return *model_; }
  sim::RegisterFile& regs() { return model_->registers(); }

 private:
  sim::AmbriDevice* model_ = nullptr;
  sim::ambri::PhyBusModel phy_bus_;
};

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
                          DIAGHOST_PATH + " --json";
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

// The default machine's AmbriZ with two virtual functions: the diagnostics
// library opens them as nodes and runs its virtual-function tests on them;
// once they are switched off, the physical function has its BAR 1 back and
// passes the agent's hardware tests through diaghost.
class DiagHostAmbriVfTest : public DiagHostAmbriTest {
 protected:
  void SetUp() override {
    DiagHostAmbriTest::SetUp();
    std::unique_ptr<sim::SimMachine> machine = sim::BuildDefaultMachine();
    z_ = machine->ModelAt<sim::AmbriDevice>(kAmbriAt);
    sim::Machine::Install(std::move(machine));
    ASSERT_NE(z_, nullptr);
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location = NalMakePciLocation(0, 0, kAmbriAt.device, 0);
    ASSERT_EQ(ZaroInitializeAdapterNode(location, nullptr, 1,
                                        ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC,
                                        &pf_),
              NAL_SUCCESS);
    bar1_ = static_cast<uint32_t>(z_->function().BarAddress(1));
  }
  void TearDown() override {
    if (list_ != nullptr) ZaroFreeAdapterList(&list_);
    if (pf_.AdapterHandle != nullptr) ZaroReleaseAdapter(&pf_);
    NalExitOs();
    DiagHostAmbriTest::TearDown();
  }
  // The functions opened as nodes.
  std::vector<ADAPTER_NODE*> Functions(uint32_t count) {
    EXPECT_EQ(NalEnableVirtualDevices(pf_.AdapterHandle, count, TRUE), NAL_SUCCESS);
    list_ = ZaroInitializeVirtualAdapters(&pf_, count);
    std::vector<ADAPTER_NODE*> nodes;
    for (uint32_t i = 0; i < count; i++) {
      ADAPTER_NODE* node = ZaroGetNthAdapter(list_, i);
      EXPECT_NE(node, nullptr);
      if (node == nullptr || node->AdapterHandle == nullptr) return {};
      nodes.push_back(node);
    }
    return nodes;
  }
  void SwitchOff() {
    ZaroFreeAdapterList(&list_);
    ASSERT_EQ(NalEnableVirtualDevices(pf_.AdapterHandle, 0, FALSE), NAL_SUCCESS);
    ZaroReleaseAdapter(&pf_);
    NalExitOs();
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);  // the teardown's exit
  }

  sim::AmbriDevice* z_ = nullptr;
  ADAPTER_NODE pf_{};
  ADAPTER_LIST* list_ = nullptr;
  uint32_t bar1_ = 0;
};

TEST_F(DiagHostAmbriVfTest, FunctionsPassTheirTestsAndThePfGetsItsRangeBack) {
  const std::vector<ADAPTER_NODE*> vfs = Functions(2);
  ASSERT_EQ(vfs.size(), 2u);
  ZARO_EVENT stop = 0;
  for (ADAPTER_NODE* node : vfs) {
    EXPECT_EQ(NalGetMacType(node->AdapterHandle), 63u);
    EXPECT_EQ(ZaroTestIovTransmitAndReceive(node, &stop), NAL_SUCCESS);
  }
  EXPECT_EQ(ZARO_SLOT(&pf_, ZaroFuncTestIovMailbox, vfs[1], &stop), NAL_SUCCESS);

  // A frame from function 0 reaches function 1.
  std::vector<uint8_t> frame(128, 0x5A);
  std::memcpy(frame.data(), vfs[1]->MacAddress, 6);
  frame[12] = 0x88;
  frame[13] = 0xB5;
  ASSERT_EQ(NalStartAdapter(vfs[0]->AdapterHandle), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(vfs[1]->AdapterHandle), NAL_SUCCESS);
  for (ADAPTER_NODE* node : vfs) {
    ASSERT_EQ(NalSetTransmitUnit(node->AdapterHandle, TRUE), NAL_SUCCESS);
    ASSERT_EQ(NalSetReceiveUnit(node->AdapterHandle, TRUE), NAL_SUCCESS);
  }
  ASSERT_EQ(NalTransmitDataOnQueue(vfs[0]->AdapterHandle, 0, frame.data(), 128, nullptr),
            NAL_SUCCESS);
  std::vector<uint8_t> got(16384);
  uint32_t size = static_cast<uint32_t>(got.size()), status = 0;
  ASSERT_EQ(NalReceiveDataOnQueue(vfs[1]->AdapterHandle, 0, got.data(), &size, &status),
            NAL_SUCCESS);
  got.resize(size);
  EXPECT_EQ(got, frame);

  SwitchOff();
  EXPECT_EQ(z_->function().ConfigRead32(0x14), bar1_);
  EXPECT_EQ(z_->vf()->enabled_vfs(), 0u);
  for (uint32_t test : {1u, 2u, 3u, 4u, 17u, 18u})
    EXPECT_EQ(Verdict(test), "passed") << "test " << test;
  // And the faults the hardware tests exist for still fail them.
  z_->registers().InjectFault(0x2804, {.stuck_at_1 = 0x10});
  EXPECT_EQ(Verdict(3), "failed");
  z_->registers().ClearFaults();
  z_->registers().InjectFault(sim::ambri::kRctl, {.stuck_at_0 = 0x2});
  EXPECT_EQ(Verdict(17), "failed");
}

TEST_F(DiagHostAmbriVfTest, AFunctionWhoseReceiveQueueNeverTurnsOnFailsItsTest) {
  z_->vf()->SetReceiveQueueStuckOff(true);
  const std::vector<ADAPTER_NODE*> vfs = Functions(2);
  ASSERT_EQ(vfs.size(), 2u);
  ZARO_EVENT stop = 0;
  EXPECT_NE(ZaroTestIovTransmitAndReceive(vfs[0], &stop), NAL_SUCCESS);
}
