// diaghost's commands against the simulated machine: in-process over the
// agent tests' machine (a Jorva adapter with a network connection whose
// servers are not reached, and test devices); as the program on the
// default machine, on a machine file, and in host mode over a sysfs tree
// of the test's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "diaghost.h"
#include "osl/iphelper.h"

namespace {

using agenttest::kJorva;
using agenttest::kPlain;
using agenttest::Narrow;
using agenttest::SetAdapterFact;
using nlohmann::json;

struct Output {
  int status = -1;
  std::string out, err;
  // One JSON document a line.
  std::vector<json> Documents() const {
    std::vector<json> docs;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (end > start) docs.push_back(json::parse(out.substr(start, end - start)));
      start = end + 1;
    }
    return docs;
  }
};

std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

class DiagHostTest : public agenttest::AgentTest {
 protected:
  // Runs the command line in this process, with its output captured.
  Output Run(std::vector<std::string> args) {
    args.insert(args.begin(), "diaghost");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    int out_fd = ::open((dir_ / "out.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    int err_fd = ::open((dir_ / "err.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    Output o;
    o.status = DiagHostMain(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    o.out = ReadAll(out_fd);
    o.err = ReadAll(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    return o;
  }

  const std::string jorva_ = Narrow(kJorva);
};

TEST_F(DiagHostTest, HelpDescribesEveryCommand) {
  Output o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* word : {"adapters", "tests", "run", "result", "clear", "stop", "shell", "--json",
                           "--agent", "--stop-after", "Ctrl-C", "Exit status"})
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
  EXPECT_EQ(Run({}).status, 2);
  EXPECT_EQ(Run({"frobnicate"}).status, 2);
  EXPECT_EQ(Run({"--nonsense", "adapters"}).status, 2);
}

TEST_F(DiagHostTest, ListsAdaptersFromTheMachinesConnections) {
  Output o = Run({"--json", "adapters"});
  ASSERT_EQ(o.status, 0) << o.err;
  json doc = json::parse(o.out);
  ASSERT_EQ(doc["adapters"].size(), 5u);
  const json& jorva = doc["adapters"][2];
  EXPECT_EQ(jorva["id"], jorva_);
  EXPECT_EQ(jorva["location"], "0000:00:04.0");
  EXPECT_EQ(jorva["pci_id"], "7E57:15FE");
  EXPECT_EQ(jorva["index"], 3);

  Output table = Run({"adapters"});
  EXPECT_NE(table.out.find("Adapter id"), std::string::npos);
  EXPECT_NE(table.out.find(jorva_), std::string::npos);
}

TEST_F(DiagHostTest, ListsTestsWithNamesAndDescriptions) {
  SetAdapterFact(kPlain, "Eit", 1);
  SetAdapterFact(kPlain, "Capability43", 1);
  Output o = Run({"--json", "tests", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  json doc = json::parse(o.out);
  ASSERT_EQ(doc["adapters"].size(), 1u);
  const json& tests = doc["adapters"][0]["tests"];
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0]["id"], "36");
  EXPECT_EQ(tests[0]["name"], "Connection");
  EXPECT_FALSE(tests[0]["description"].get<std::string>().empty());

  // The Jorva family has no tests in the diagnostics library: the agent
  // offers none, which is no failure.
  Output jorva = Run({"--json", "tests", jorva_});
  EXPECT_EQ(jorva.status, 0);
  EXPECT_EQ(json::parse(jorva.out)["adapters"][0]["error"], "0xFFFFFFFF");
  // A node that does not open is an error too.
  Output maker = Run({"--json", "tests", "2"});
  EXPECT_EQ(maker.status, 1);
  EXPECT_EQ(json::parse(maker.out)["adapters"][0]["error"], "0x8FFF1004");
}

TEST_F(DiagHostTest, RunsATestToItsVerdict) {
  SetAdapterFact(kJorva, "ThermalMonitoring", 2);
  Output o = Run({"--json", "run", "Ethernet 3", "69"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  json doc = json::parse(o.out);
  ASSERT_EQ(doc["runs"].size(), 1u);
  const json& run = doc["runs"][0];
  EXPECT_EQ(run["adapter"], jorva_);
  EXPECT_EQ(run["test"], "69");
  EXPECT_EQ(run["verdict"], "passed");
  ASSERT_EQ(run["result"]["entries"].size(), 1u);
  EXPECT_EQ(run["result"]["entries"][0]["passed"], true);
  EXPECT_EQ(run["result"]["progress"], 100);

  // A failing test, and one the agent has no class for: both fail the run.
  Output hw = Run({"run", jorva_, "3"});
  EXPECT_EQ(hw.status, 1);
  EXPECT_NE(hw.out.find("failed"), std::string::npos) << hw.out;
  Output none = Run({"--json", "run", jorva_, "5"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(json::parse(none.out)["runs"][0]["verdict"], "error");
}

TEST_F(DiagHostTest, ShowsAndClearsResultsInOneRun) {
  SKIP_WITHOUT_OWN_NETWORK();
  Output o =
      Run({"--json", "run",  jorva_, "36",    "then", "result", jorva_, "36",     "then", "result",
           jorva_,   "36.1", "then", "clear", jorva_, "36",     "then", "result", jorva_, "36"});
  std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 5u) << o.out;
  EXPECT_EQ(docs[0]["runs"][0]["verdict"], "failed") << "no server answers";
  const json& stored = docs[1];
  EXPECT_EQ(stored["adapter"], jorva_);
  EXPECT_EQ(stored["category"], "Connection");
  ASSERT_GE(stored["entries"].size(), 1u);
  const json& entry = docs[2];
  ASSERT_EQ(entry["entries"].size(), 0u) << "a combined record has no entries of its own";
  EXPECT_EQ(entry["name"], stored["entries"][0]["name"]);
  EXPECT_EQ(docs[3]["cleared"][0]["cleared"], true);
  EXPECT_TRUE(docs[4].contains("error"));
  EXPECT_EQ(o.status, 1);

  // The same in the shell, reading commands from standard input.
  int in = ::open((dir_ / "commands.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string commands = "# a comment\nresult " + jorva_ + " 36\nclear " + jorva_ + " 36\n";
  ASSERT_EQ(::write(in, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  ::lseek(in, 0, SEEK_SET);
  int saved_in = ::dup(0);
  ::dup2(in, 0);
  std::cin.clear();
  Output shell = Run({"shell"});
  ::dup2(saved_in, 0);
  ::close(saved_in);
  ::close(in);
  EXPECT_NE(shell.err.find("no stored result"), std::string::npos) << shell.err;
  EXPECT_NE(shell.out.find("no stored result"), std::string::npos) << shell.out;
}

TEST_F(DiagHostTest, StopsTheConnectionTestAfterTheGivenTime) {
  SKIP_WITHOUT_OWN_NETWORK();
  ASSERT_TRUE(agenttest::SilentGateway());
  Output o = Run({"--json", "--stop-after", "0.05", "run", jorva_, "36"});
  EXPECT_EQ(o.status, 1);
  json doc = json::parse(o.out);
  EXPECT_EQ(doc["runs"][0]["verdict"], "stopped") << o.out;
  EXPECT_EQ(doc["runs"][0]["result"]["state"], kTovStateStopped);
  EXPECT_NE(o.err.find("stopping"), std::string::npos);
}

void CountInterrupt(int) {}

TEST_F(DiagHostTest, CtrlCStopsOnlyTheConnectionTest) {
  SKIP_WITHOUT_OWN_NETWORK();
  // Ctrl-C pressed again and again while the command runs (diaghost counts
  // the presses; its monitor thread passes them on to the running test).
  ::signal(SIGINT, CountInterrupt);
  std::atomic<bool> done{false};
  auto keep_pressing = [&done] {
    return std::thread([&done] {
      while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(::getpid(), SIGINT);
      }
    });
  };
  ASSERT_TRUE(agenttest::SilentGateway());
  std::thread press = keep_pressing();
  Output o = Run({"--json", "run", jorva_, "36"});
  done.store(true);
  press.join();
  EXPECT_EQ(json::parse(o.out)["runs"][0]["verdict"], "stopped") << o.out << o.err;

  SetAdapterFact(kJorva, "ThermalMonitoring", 2);
  done.store(false);
  press = keep_pressing();
  Output thermal = Run({"--json", "run", jorva_, "69"});
  done.store(true);
  press.join();
  EXPECT_NE(thermal.err.find("cannot be stopped"), std::string::npos) << thermal.err;
  EXPECT_EQ(json::parse(thermal.out)["runs"][0]["verdict"], "passed");
}

// ---- The program ----

// diaghost as a program, with the build's installation and a temp folder of
// its own (the adapter locks of runs in other tests).
class DiagHostProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("diaghost_program_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs diaghost with the given settings (NAME=value) and arguments.
  Output Program(const std::vector<std::string>& settings, const std::vector<std::string>& args) {
    auto quoted = [](const std::string& text) {
      std::string out = "'";
      for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
      return out + "'";
    };
    std::string command = "env DIAG_TEMP_DIR=" + quoted(dir_.string());
    for (const std::string& s : settings) command += " " + quoted(s);
    command += " " + quoted(DIAGHOST_PATH);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>" + quoted((dir_ / "err.txt").string());
    Output o;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return o;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
    const int status = ::pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(dir_ / "err.txt");
    o.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return o;
  }

  std::filesystem::path dir_;
};

// The message of a run's first code entry.
std::string FirstMessage(const json& run) {
  const json& entries = run["result"]["entries"];
  return entries.empty() ? "" : entries[0]["message"].get<std::string>();
}

// The default machine is the demo a user meets first: one adapter of each
// family built, each a connection bound to TCP/IP on the loopback network;
// every test offered runs to the verdict the simulated hardware gives. (The
// whole main job: some seconds of real time under the sanitizers.)
TEST_F(DiagHostProgramTest, DefaultMachineHoldsOneBoundAdapterOfEachFamily) {
  // The connection test's echoes go to the loopback addresses of the
  // machine's connections: in a network namespace of the test's own, where
  // they answer (the program inherits it). Without one only the list.
  std::string why;
  const bool own_network = osl::testing::EnterOwnNetworkNamespace(&why);
  std::vector<std::string> args = {"--json", "adapters"};
  if (own_network) args.insert(args.end(), {"then", "run", "then", "run", "Ethernet 1", "36"});
  Output o = Program({}, args);
  std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), own_network ? 3u : 1u) << o.out << o.err;

  struct Adapter {
    const char* location;
    const char* pci_id;
    const char* name;
  } adapters[] = {
      {"0000:00:04.0", "7E57:15FE", "Ethernet 1"},  // Jorva
      {"0000:00:06.0", "7E57:A1E0", "Ethernet 2"},  // Ambri, AmbriZ group
      {"0000:00:08.0", "7E57:D040", "Ethernet 3"},  // Dovra, DovraB backplane
      {"0000:00:0A.0", "7E57:A220", "Ethernet 4"},  // Ambri, AmbriAD group, signed flash
  };
  const json& listed = docs[0]["adapters"];
  ASSERT_EQ(listed.size(), std::size(adapters)) << listed;
  for (size_t i = 0; i < std::size(adapters); i++) {
    EXPECT_EQ(listed[i]["location"], adapters[i].location);
    EXPECT_EQ(listed[i]["pci_id"], adapters[i].pci_id);
    EXPECT_EQ(listed[i]["subsystem"], "7E57:0001");
    EXPECT_EQ(listed[i]["name"], adapters[i].name);
  }
  if (!own_network) GTEST_SKIP() << "the runs: " << why;

  // The Jorva family has no test set: its adapter offers no tests. The
  // Ambri and Dovra adapters run their whole sets; the offline cable test
  // needs a routine of the modules not built yet (cable quality), and says
  // so; the Dovra set has no interrupt test yet, so test 4 fails there.
  // Only the AmbriAD's flash holds signed modules: it alone offers the NVM
  // integrity test, which passes.
  const json& all = docs[1];
  EXPECT_TRUE(all["errors"].empty()) << all["errors"];
  ASSERT_EQ(all["skipped"].size(), 1u);
  EXPECT_EQ(all["skipped"][0]["name"], "Ethernet 1");
  struct Verdict {
    const char* adapter;
    const char* test;
    const char* verdict;
  } expected[] = {
      {"Ethernet 2", "36", "passed"}, {"Ethernet 2", "32", "passed"},
      {"Ethernet 2", "34", "passed"}, {"Ethernet 2", "35", "refused"},
      {"Ethernet 2", "3", "passed"},  {"Ethernet 2", "1", "passed"},
      {"Ethernet 2", "2", "passed"},  {"Ethernet 2", "4", "passed"},
      {"Ethernet 2", "18", "passed"}, {"Ethernet 3", "36", "passed"},
      {"Ethernet 3", "32", "passed"}, {"Ethernet 3", "34", "passed"},
      {"Ethernet 3", "35", "refused"}, {"Ethernet 3", "1", "passed"},
      {"Ethernet 3", "3", "passed"},  {"Ethernet 3", "4", "passed"},
      {"Ethernet 3", "2", "passed"},  {"Ethernet 3", "18", "passed"},
      {"Ethernet 4", "36", "passed"},
      {"Ethernet 4", "32", "passed"}, {"Ethernet 4", "34", "passed"},
      {"Ethernet 4", "35", "refused"}, {"Ethernet 4", "3", "passed"},
      {"Ethernet 4", "1", "passed"},  {"Ethernet 4", "2", "passed"},
      {"Ethernet 4", "4", "passed"},  {"Ethernet 4", "18", "passed"},
      {"Ethernet 4", "64", "passed"}};
  const json& runs = all["runs"];
  ASSERT_EQ(runs.size(), std::size(expected)) << runs;
  for (size_t i = 0; i < std::size(expected); i++) {
    EXPECT_EQ(runs[i]["adapter_name"], expected[i].adapter);
    EXPECT_EQ(runs[i]["test"], expected[i].test);
    EXPECT_EQ(runs[i]["verdict"], expected[i].verdict)
        << "test " << expected[i].test << ": " << FirstMessage(runs[i]);
  }
  EXPECT_EQ(FirstMessage(runs[0]), "The default gateway 127.0.6.1 answered.");
  EXPECT_EQ(o.status, 1);  // not every test passed

  // The Jorva's connection is bound too: its gateway answers.
  ASSERT_EQ(docs[2]["runs"].size(), 1u);
  EXPECT_EQ(docs[2]["runs"][0]["verdict"], "passed");
  EXPECT_EQ(FirstMessage(docs[2]["runs"][0]), "The default gateway 127.0.4.1 answered.");
}

// A machine file can describe an adapter whose connection is not bound to
// TCP/IP: the connection test fails with the agent's message.
TEST_F(DiagHostProgramTest, ConnectionTestFailsOnAnUnboundAdapter) {
  const std::string path = (dir_ / "machine.json").string();
  std::ofstream(path) << R"({"pci": [{"location": "0000:00:06.0", "model": "ambri",
      "params": {"phy": "m88", "phy_id": "0x01410DC0", "nvm_image": "configured"}}]})";
  Output o = Program({"DIAG_MACHINE_FILE=" + path}, {"--json", "run", "Ethernet 1", "36"});
  const std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 1u) << o.out << o.err;
  ASSERT_EQ(docs[0]["runs"].size(), 1u) << o.out;
  const json& run = docs[0]["runs"][0];
  EXPECT_EQ(run["verdict"], "failed");
  EXPECT_EQ(FirstMessage(run), "The adapter is not bound to TCP/IP.");
  EXPECT_EQ(o.status, 1);
}

// Host mode names a network function Linux serves by its interface, read
// from sysfs: here a tree of the test's own, laid out as
// /sys/bus/pci/devices is (a virtio function's interface sits under its
// child device).
TEST_F(DiagHostProgramTest, HostModeNamesConnectionsByTheirLinuxInterface) {
  const std::filesystem::path devices = dir_ / "sys" / "bus" / "pci" / "devices";
  auto function = [&](const std::string& name, const char* device_id, const char* driver,
                      const std::string& net) {
    const std::filesystem::path at = devices / name;
    std::filesystem::create_directories(at);
    std::ofstream(at / "vendor") << "0x7e57\n";
    std::ofstream(at / "device") << device_id << "\n";
    std::ofstream(at / "class") << "0x020000\n";
    if (driver) std::filesystem::create_directory_symlink(driver, at / "driver");
    if (!net.empty()) std::filesystem::create_directories(at / net);
  };
  function("0000:00:03.0", "0x1041", "../../../bus/pci/drivers/virtio-pci", "virtio2/net/eth0");
  function("0000:00:19.0", "0x15fe", "../../../bus/pci/drivers/jorva", "net/enp0s25");
  function("0000:00:1f.6", "0xa1e0", "../../../bus/pci/drivers/ambri", "");
  function("0000:02:00.0", "0xa1e0", nullptr, "");  // no driver: no connection
  Output o = Program({"DIAG_MACHINE=host", "DIAG_SYSFS=" + (dir_ / "sys").string()},
                     {"--json", "adapters"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  std::vector<std::pair<std::string, std::string>> named;
  const json doc = json::parse(o.out);
  for (const json& a : doc["adapters"]) named.emplace_back(a["location"], a["name"]);
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                       {"0000:00:03.0", "eth0"},
                       {"0000:00:19.0", "enp0s25"},
                       {"0000:00:1F.6", "Ethernet 3"},  // no interface: the suite's name
                   }));
}

}  // namespace
