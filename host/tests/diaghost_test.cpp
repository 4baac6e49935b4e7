// diaghost's commands against the simulated machine: in-process over the
// agent tests' machine (a Jorva adapter with a network connection whose
// servers never answer, and test devices), and as the program on the
// default machine.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "diaghost.h"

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
  agenttest::SlowGateways();
  Output o = Run({"--json", "--stop-after", "0.05", "run", jorva_, "36"});
  EXPECT_EQ(o.status, 1);
  json doc = json::parse(o.out);
  EXPECT_EQ(doc["runs"][0]["verdict"], "stopped") << o.out;
  EXPECT_EQ(doc["runs"][0]["result"]["state"], kTovStateStopped);
  EXPECT_NE(o.err.find("stopping"), std::string::npos);
}

void CountInterrupt(int) {}

TEST_F(DiagHostTest, CtrlCStopsOnlyTheConnectionTest) {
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
  agenttest::SlowGateways();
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

// The program itself, on the default machine and the build's installation.
TEST(DiagHostProgramTest, RunsOnTheDefaultMachine) {
  std::string command = std::string(DIAGHOST_PATH) + " --json run 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  // The agent offers the simulation's four test devices no tests; the
  // Ambri adapter runs its tests, and the exit status says whether one
  // failed.
  json doc = json::parse(out);
  EXPECT_TRUE(doc["errors"].empty());
  EXPECT_EQ(doc["skipped"].size(), 4u);
  ASSERT_FALSE(doc["runs"].empty());
  bool all_passed = true;
  for (const json& run : doc["runs"]) {
    EXPECT_EQ(run["adapter_name"], "Ethernet 5");
    if (run["verdict"] != "passed") all_passed = false;
  }
  EXPECT_EQ(WEXITSTATUS(status), all_passed ? 0 : 1);
}

}  // namespace
