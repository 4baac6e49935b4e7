// diaghost's commands against the simulated machine: in-process over the
// agent tests' machine (a Jorva adapter with a network connection whose
// servers are not reached, and test devices); as the program on the
// default machine, on a machine file, and in host mode over a sysfs tree
// of the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "diaghost.h"
#include "diaghost_program.h"
#include "diaghost_trace.h"
#include "osl/iphelper.h"
#include "osl/system.h"
#include "osl/testing.h"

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
  for (const char* word :
       {"adapters", "tests", "run", "result", "clear", "stop", "shell", "then", "--json",
        "JSON lines", "--agent", "--stop-after", "--version", "Ctrl-C", "DIAG_MACHINE",
        "DIAG_MACHINE_FILE", "DIAG_TEMP_DIR", "DIAG_DEBUGGER", "CAP_SYS_ADMIN", "Exit status"})
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
  EXPECT_EQ(Run({}).status, 2);
  EXPECT_EQ(Run({"frobnicate"}).status, 2);
  EXPECT_EQ(Run({"--nonsense", "adapters"}).status, 2);
  Output version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("diaghost ", 0), 0u) << version.out;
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

  // A failing test fails the run; a test the agent has no class for, or a
  // code entry's id, is no test to run: a usage error naming the
  // adapter's tests, and nothing runs.
  Output hw = Run({"run", jorva_, "3"});
  EXPECT_EQ(hw.status, 1);
  EXPECT_NE(hw.out.find("failed"), std::string::npos) << hw.out;
  for (const char* test : {"5", "36.1"}) {
    Output none = Run({"--json", "run", jorva_, test});
    EXPECT_EQ(none.status, 2) << test;
    EXPECT_EQ(none.out, "") << test;
    EXPECT_EQ(none.err, "diaghost: no test \"" + std::string(test) +
                            "\" on Ethernet 3 (it offers none; see: diaghost tests 0000:00:04.0)\n");
  }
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
  // A line chains commands with "then" as the command line does.
  std::string commands = "# a comment\nresult " + jorva_ + " 36\nclear " + jorva_ + " 36 then result " +
                         jorva_ + " 36\n";
  ASSERT_EQ(::write(in, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  ::lseek(in, 0, SEEK_SET);
  int saved_in = ::dup(0);
  ::dup2(in, 0);
  std::cin.clear();
  Output shell = Run({"shell"});
  ::dup2(saved_in, 0);
  ::close(saved_in);
  ::close(in);
  EXPECT_EQ(shell.err, "diaghost: no stored result of test 36 on Ethernet 3\n"
                       "diaghost: no stored result of test 36 on Ethernet 3\n")
      << shell.err;
  EXPECT_EQ(shell.out, "Ethernet 3: no stored result\n") << shell.out;
  EXPECT_EQ(shell.status, 1);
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

// ---- The agent's trace log, as diaghost reads what a run traced ----

// A line of process 0x1a2b's, as the agent writes them.
std::string TraceLine(const std::string& message, const char* pid = "1a2b") {
  return std::string("RaruVEVuvir::\tPID:") + pid + "\tTID:4\t01:46:51.677\t(3710A5B)\tTIER 2\t\t" +
         message + "\r\n";
}

TEST(DiagHostTraceLog, TellsWhatARunSaysFailed) {
  const std::string status = "TOV_ZaroPerformDiagnosticTest complete, testStatus=0x";
  struct Case {
    const char* what;
    std::string text;
    std::string detail;
  } cases[] = {
      {"a hardware test's status", TraceLine(status + "c86b8001"),
       "Register test failed (0xC86B8001)"},
      {"the last status of the run", TraceLine(status + "c86b8002") + TraceLine(status + "c86b8001"),
       "Register test failed (0xC86B8001)"},
      {"a status without text", TraceLine(status + "C86BFFFF"),
       "the library's status (0xC86BFFFF)"},
      {"a passed test", TraceLine(status + "0"), ""},
      {"another process's line", TraceLine(status + "c86b8001", "1a2b3"), ""},
      {"a line cut short", TraceLine(status + "c86b8001").substr(0, 90), ""},
      {"the last line without its end", TraceLine(status + "c86b8001").substr(
                                            0, TraceLine(status + "c86b8001").size() - 2),
       "Register test failed (0xC86B8001)"},
      {"a status of nine digits", TraceLine(status + "1c86b8001"), ""},
      {"a status that is no number", TraceLine(status + "c86b80zz"), ""},
      {"no status", TraceLine(status), ""},
      {"stray bytes", std::string("\0\x01\xff\t\t\n", 6) + TraceLine(status + "c86b8001"),
       "Register test failed (0xC86B8001)"},
      {"the NVM integrity test's failed checks",
       TraceLine("NVM module: PE image") +
           TraceLine("VerifyNvm: RunVerifyNVMIntegrityTest: Signature incorrect") +
           TraceLine("NVM module: EMP image", "99") +
           TraceLine("NVM RSA key verificaton Error: Verification failed"),
       "PE image: VerifyNvm: RunVerifyNVMIntegrityTest: Signature incorrect; PE image: NVM RSA "
       "key verificaton Error: Verification failed"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diaghost::FailureDetail(diaghost::TraceMessages(c.text, 0x1a2b)), c.detail) << c.what;
}

// ---- The program ----

namespace fs = std::filesystem;

// A diaghost process of a test: the settings given (NAME=value) beside a
// temp folder and a registry of the test's own (the suite's installation
// of the program's build, with the trace log in the test's folder), its
// standard output and error in files of the test's.
struct ProcessOptions {
  std::string input;           // standard input (else none)
  bool as_other_user = false;  // as "nobody" when the test runs as root
};
ProcessOptions WithInput(const std::string& input) {
  ProcessOptions o;
  o.input = input;
  return o;
}
ProcessOptions AsOtherUser() {
  ProcessOptions o;
  o.as_other_user = true;
  return o;
}

class Process {
 public:
  using Options = ProcessOptions;
  Process(const fs::path& dir, const std::string& name, const std::vector<std::string>& settings,
          const std::vector<std::string>& args, const Options& options = {})
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    const std::string program = diaghosttest::DiagHostProgram();
    const fs::path registry = dir / (name + ".reg");
    WriteRegistry(fs::path(program).parent_path().parent_path() / "suite" / "install.reg",
                  registry, dir);
    std::vector<std::string> env;
    auto set = [&env](const std::string& setting) {
      const std::string key = setting.substr(0, setting.find('=') + 1);
      env.erase(std::remove_if(env.begin(), env.end(),
                               [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
                env.end());
      env.push_back(setting);
    };
    for (char** e = environ; *e != nullptr; e++) env.push_back(*e);
    set("DIAG_TEMP_DIR=" + dir.string());
    set("DIAG_REGISTRY=" + registry.string());
    for (const std::string& s : settings) set(s);
    const fs::path input = dir / (name + ".in");
    std::ofstream(input) << options.input;

    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open(input.c_str(), O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0)
        ::_exit(kNotStarted);
      if (options.as_other_user && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
           ::setresuid(kNobody, kNobody, kNobody) != 0))
        ::_exit(kNotStarted);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(kNotStarted);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Ctrl-C.
  void Interrupt() { ::kill(pid_, SIGINT); }
  // True once the program has ended (then Wait returns at once).
  bool Ended() {
    if (!ended_ && ::waitpid(pid_, &wait_status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  Output Wait() {
    if (!ended_ && ::waitpid(pid_, &wait_status_, 0) == pid_) ended_ = true;
    Output o;
    o.status = WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
    o.out = Read(out_);
    o.err = Read(err_);
    return o;
  }

  static constexpr int kNotStarted = 125;

 private:
  static constexpr uid_t kNobody = 65534;

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The installation's registry with the suite's install folder (where the
  // agent writes its trace log) moved to the test's folder; the suite's
  // libraries stay where their own keys name them.
  static void WriteRegistry(const fs::path& from, const fs::path& to, const fs::path& dir) {
    std::ifstream in(from);
    std::ofstream out(to);
    bool tov2 = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[')
        tov2 = line == "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\TOV2]";
      if (tov2 && line.rfind("\"InstalledDir\"=", 0) == 0)
        line = "\"InstalledDir\"=\"" + dir.string() + "\"";
      out << line << "\n";
    }
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int wait_status_ = 0;
};

// The echo requests programs send, seen on the test's own network: a raw
// ICMP socket receives every ICMP packet that reaches the namespace.
class EchoWatch {
 public:
  EchoWatch() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
  ~EchoWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Waits until the n-th echo request to the address since the watch
  // began. False when none comes within a minute of real time: a bound only
  // a program that sends none reaches.
  bool WaitForRequest(const std::string& address, int n = 1) {
    in_addr to{};
    if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &to) != 1) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (seen_[to.s_addr] < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
      uint8_t packet[1500];
      const ssize_t got = ::recv(fd_, packet, sizeof packet, 0);
      if (got < 20) continue;
      const size_t header = (packet[0] & 0x0F) * 4u;
      uint32_t destination;
      std::memcpy(&destination, packet + 16, 4);
      if (static_cast<size_t>(got) > header && packet[header] == 8) seen_[destination]++;
    }
    return true;
  }

 private:
  int fd_;
  std::map<uint32_t, int> seen_;
};

class DiagHostProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(osl::testing::ScratchDirectory(
        std::string("diaghost_program_") + CaseName()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs diaghost to its end.
  Output Program(const std::vector<std::string>& settings, const std::vector<std::string>& args,
                 const Process::Options& options = {}) {
    Process p(dir_, "run" + std::to_string(runs_++), settings, args, options);
    return p.Wait();
  }
  std::unique_ptr<Process> Start(const std::vector<std::string>& args,
                                 const std::vector<std::string>& settings = {}) {
    return std::make_unique<Process>(dir_, "run" + std::to_string(runs_++), settings, args);
  }

  // A network namespace of the test's own (the programs inherit it),
  // optionally where echo requests go unanswered; false, with the reason
  // in why_, where there can be none.
  bool OwnNetwork(bool silent = false) {
    if (!osl::testing::EnterOwnNetworkNamespace(&why_)) return false;
    if (silent && !osl::testing::IgnoreEchoRequests()) {
      why_ = "echo requests cannot be made silent";
      return false;
    }
    return true;
  }

  std::string File(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path dir_;
  std::string why_;
  int runs_ = 0;

 private:
  // The case's name as one path component (a parameterised case's holds '/').
  static std::string CaseName() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return name;
  }
};

#define SKIP_WITHOUT(condition) \
  if (!(condition)) GTEST_SKIP() << why_

// The message of a run's first code entry.
std::string FirstMessage(const json& run) {
  const json& entries = run["result"]["entries"];
  return entries.empty() ? "" : entries[0]["message"].get<std::string>();
}

// The default machine is the demo a user meets first: one adapter of each
// family built, each a connection bound to TCP/IP on the loopback network.
TEST_F(DiagHostProgramTest, DefaultMachineHoldsOneBoundAdapterOfEachFamily) {
  // The connection test's echoes go to the loopback addresses of the
  // machine's connections: in a network namespace of the test's own, where
  // they answer (the program inherits it). Without one only the list.
  const bool own_network = OwnNetwork();
  std::vector<std::string> args = {"--json", "adapters"};
  if (own_network) args.insert(args.end(), {"then", "run", "Ethernet 1", "then", "run", "Ethernet 1", "36"});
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
      {"0000:00:0C.0", "7E57:F023", "Ethernet 5"},  // Fenra, FenraA with the Qelt PHY
      {"0000:00:0E.0", "7E57:9720", "Ethernet 13"},  // Harro, HarroB/HarroC
      {"0000:00:10.0", "7E57:9740", "Ethernet 12"},  // Harrox, no test set
      {"0000:00:12.0", "7E57:6600", "Ethernet 10"},  // Gallo, a PF with BAR4 access
      {"0000:00:14.0", "7E57:B000", "Ethernet 6"},  // Bexo, copper, revision 8
      {"0000:00:16.0", "7E57:C210", "Ethernet 9"},  // Cirra, LumarA optics
      {"0000:00:18.0", "5C5C:E410", "Ethernet 7"},  // Elvo, port 0
      {"0000:00:18.1", "5C5C:E410", "Ethernet 8"},  // Elvo, port 1
      {"0000:00:1A.0", "7E57:D047", "Ethernet 11"},  // Dovra, DovraB SFP+ board
  };
  const json& listed = docs[0]["adapters"];
  ASSERT_EQ(listed.size(), std::size(adapters)) << listed;
  for (size_t i = 0; i < std::size(adapters); i++) {
    EXPECT_EQ(listed[i]["location"], adapters[i].location);
    EXPECT_EQ(listed[i]["pci_id"], adapters[i].pci_id);
    EXPECT_EQ(listed[i]["subsystem"],
              std::string(adapters[i].pci_id).rfind("5C5C", 0) == 0 ? "5C5C:0004" : "7E57:0001");
    EXPECT_EQ(listed[i]["name"], adapters[i].name);
  }
  if (!own_network) GTEST_SKIP() << "the runs: " << why_;

  // The Jorva family has no test set: its adapter offers no tests, but its
  // connection is bound too: its gateway answers.
  const json& all = docs[1];
  EXPECT_TRUE(all["errors"].empty()) << all["errors"];
  EXPECT_TRUE(all["runs"].empty()) << all["runs"];
  ASSERT_EQ(all["skipped"].size(), 1u) << all;
  EXPECT_EQ(all["skipped"][0]["name"], "Ethernet 1");
  ASSERT_EQ(docs[2]["runs"].size(), 1u);
  EXPECT_EQ(docs[2]["runs"][0]["verdict"], "passed");
  EXPECT_EQ(FirstMessage(docs[2]["runs"][0]), "The default gateway 127.0.4.1 answered.");
}

// Each test set adapter of the default machine offers its tests in this
// order, and each runs to the verdict the simulated hardware gives. The
// offline cable test measures the AmbriAD's healthy 30 m cable; the AmbriZ
// (an m88 PHY on MAC type 62) has no cable routine, and says so. Only the AmbriAD's flash holds signed modules: it
// alone offers the NVM integrity test, which passes. A case lists one
// adapter's tests, a case runs one test: the runs of one adapter add up to
// minutes under the thread sanitizer, so they run side by side.
struct DefaultAdapterSet {
  const char* adapter;
  const char* gateway;  // the connection test's first message names it
  std::vector<std::pair<const char*, const char*>> verdicts;  // test, verdict
};

const DefaultAdapterSet kDefaultAdapterSets[] = {
    {"Ethernet 2", "127.0.6.1",
     {{"36", "passed"}, {"32", "passed"}, {"34", "passed"}, {"35", "refused"}, {"3", "passed"},
      {"1", "passed"}, {"2", "passed"}, {"4", "passed"}, {"18", "passed"}}},
    {"Ethernet 3", "127.0.8.1",
     {{"36", "passed"}, {"32", "passed"}, {"34", "passed"}, {"35", "refused"}, {"1", "passed"},
      {"3", "passed"}, {"4", "passed"}, {"2", "passed"}, {"18", "passed"}}},
    {"Ethernet 4", "127.0.10.1",
     {{"36", "passed"}, {"32", "passed"}, {"34", "passed"}, {"35", "passed"}, {"3", "passed"},
      {"1", "passed"}, {"2", "passed"}, {"4", "passed"}, {"18", "passed"}, {"64", "passed"}}},
};

// "Ethernet 3" as a case name: "Ethernet3".
std::string CaseName(std::string adapter) {
  adapter.erase(adapter.find(' '), 1);
  return adapter;
}

class DiagHostDefaultAdapterTest : public DiagHostProgramTest,
                                   public testing::WithParamInterface<DefaultAdapterSet> {};

TEST_P(DiagHostDefaultAdapterTest, OffersItsTestsInOrder) {
  const DefaultAdapterSet& set = GetParam();
  Output o = Program({}, {"--json", "tests", set.adapter});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 1u) << o.out << o.err;
  const json& adapters = docs[0]["adapters"];
  ASSERT_EQ(adapters.size(), 1u) << docs[0];
  EXPECT_EQ(adapters[0]["name"], set.adapter);
  const json& tests = adapters[0]["tests"];
  ASSERT_EQ(tests.size(), set.verdicts.size()) << tests;
  for (size_t i = 0; i < set.verdicts.size(); i++) {
    EXPECT_EQ(tests[i]["id"], set.verdicts[i].first) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultMachine, DiagHostDefaultAdapterTest,
                         testing::ValuesIn(kDefaultAdapterSets),
                         [](const testing::TestParamInfo<DefaultAdapterSet>& info) {
                           return CaseName(info.param.adapter);
                         });

struct DefaultAdapterRun {
  const DefaultAdapterSet* set;
  const char* test;
  const char* verdict;
};

void PrintTo(const DefaultAdapterRun& run, std::ostream* os) {
  *os << run.set->adapter << " test " << run.test;
}

std::vector<DefaultAdapterRun> DefaultAdapterRuns() {
  std::vector<DefaultAdapterRun> runs;
  for (const DefaultAdapterSet& set : kDefaultAdapterSets) {
    for (const auto& [test, verdict] : set.verdicts) runs.push_back({&set, test, verdict});
  }
  return runs;
}

class DiagHostDefaultRunTest : public DiagHostProgramTest,
                               public testing::WithParamInterface<DefaultAdapterRun> {};

TEST_P(DiagHostDefaultRunTest, RunsToItsVerdict) {
  SKIP_WITHOUT(OwnNetwork());
  const DefaultAdapterRun& run = GetParam();
  const std::string adapter = run.set->adapter;
  Output o = Program({}, {"--json", "run", adapter, run.test});
  std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 1u) << o.out << o.err;
  const json& all = docs[0];
  EXPECT_TRUE(all["errors"].empty()) << all["errors"];
  EXPECT_TRUE(all["skipped"].empty()) << all["skipped"];
  const json& runs = all["runs"];
  ASSERT_EQ(runs.size(), 1u) << runs;
  EXPECT_EQ(runs[0]["adapter_name"], adapter);
  EXPECT_EQ(runs[0]["test"], run.test);
  EXPECT_EQ(runs[0]["verdict"], run.verdict) << FirstMessage(runs[0]);
  // The run ends after it began.
  EXPECT_LE(runs[0]["result"]["start"], runs[0]["result"]["end"]) << runs[0];
  if (std::string(run.test) == "36") {
    EXPECT_EQ(FirstMessage(runs[0]),
              std::string("The default gateway ") + run.set->gateway + " answered.");
  }
  const bool passed = std::string(run.verdict) == "passed";
  const json& summary = all["summary"];
  EXPECT_EQ(summary["tests"], 1);
  EXPECT_EQ(summary["passed"], passed ? 1 : 0);
  EXPECT_EQ(summary["refused"], std::string(run.verdict) == "refused" ? 1 : 0);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(o.status, passed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(DefaultMachine, DiagHostDefaultRunTest,
                         testing::ValuesIn(DefaultAdapterRuns()),
                         [](const testing::TestParamInfo<DefaultAdapterRun>& info) {
                           return CaseName(info.param.set->adapter) + "_" + info.param.test;
                         });

// The ready machine file of the default machine describes the same machine:
// the same adapters offering the same tests.
TEST_F(DiagHostProgramTest, ExampleOfTheDefaultMachineIsTheDefaultMachine) {
  const std::vector<std::string> args = {"--json", "adapters", "then", "tests"};
  Output built_in = Program({}, args);
  Output file = Program({"DIAG_MACHINE_FILE=" DIAG_EXAMPLES_DIR "/default.json"}, args);
  ASSERT_EQ(built_in.status, 0) << built_in.err;
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, built_in.out);
  EXPECT_EQ(file.err, "");
}

// The ready machine file with a faulty adapter of each family: each test a
// fault is injected for fails, and says what failed where the agent's code
// entry only says "Failed" (the library's status of the run, from the
// agent's trace), in the table, in JSON and in the stored result.
TEST_F(DiagHostProgramTest, ExampleOfAFaultyAdapterOfEachFamilyFailsItsTests) {
  const std::string file = "DIAG_MACHINE_FILE=" DIAG_EXAMPLES_DIR "/faulty.json";
  struct Case {
    const char* adapter;
    const char* test;
    const char* message;  // the table's message
  } cases[] = {
      // Jorva: its connection is bound to no TCP/IP.
      {"1", "36", "The adapter is not bound to TCP/IP."},
      // Ambri: a blank NVM, a register bit stuck, an interrupt cause that
      // never shows.
      {"2", "1", "Failed: EEPROM is unconfigured (0x486B7019)"},
      {"2", "3", "Failed: Register test failed (0xC86B8001)"},
      {"2", "4", "Failed: Interrupt test failed (0xC86B8002)"},
      // Dovra: an NVM checksum that does not match, interrupts that send no
      // message.
      {"3", "1", "Failed: EEPROM test failed (0xC86B8006)"},
      {"3", "4", "Failed: Interrupt test failed (0xC86B8002)"},
      // Bexo: a damaged EEPROM word, a software interrupt that never shows.
      {"{5E7C0000-0000-0000-1400-000000000000}", "1", "Failed: EEPROM test failed (0xC86B8006)"},
      {"{5E7C0000-0000-0000-1400-000000000000}", "4",
       "Failed: Interrupt test failed (0xC86B8002)"},
      // Cirra: a MAC register bit stuck, frames corrupted on the way back.
      {"{5E7C0000-0000-0000-1600-000000000000}", "3",
       "Failed: Register test failed (0xC86B8001)"},
      {"{5E7C0000-0000-0000-1600-000000000000}", "17",
       "Failed: Packet failed validation (0x486B701A)"},
      // Elvo, both ports: an EEPROM section with a bad signature, a PHY that
      // ignores its loopback.
      {"{5E7C0000-0000-0000-1800-000000000000}", "1", "Failed: EEPROM test failed (0xC86B8006)"},
      {"{5E7C0000-0000-0000-1801-000000000000}", "17",
       "Failed: Expected packet was not received (0xC86B7014)"},
  };
  std::vector<std::string> args = {"--json"};
  for (const Case& c : cases) {
    if (args.size() > 1) args.push_back("then");
    args.insert(args.end(), {"run", c.adapter, c.test});
  }
  Output o = Program({file}, args);
  const std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), std::size(cases)) << o.out << o.err;
  EXPECT_EQ(o.status, 1);
  for (size_t i = 0; i < std::size(cases); i++) {
    const json& run = docs[i]["runs"][0];
    EXPECT_EQ(run["verdict"], "failed") << cases[i].test;
    const std::string message = cases[i].message;
    const size_t colon = message.find(": ");
    if (colon == std::string::npos) continue;
    EXPECT_EQ(FirstMessage(run), "Failed");
    EXPECT_EQ(run["result"]["detail"], message.substr(colon + 2)) << run;
  }

  // As text: the table, and the stored result's detail.
  Output text = Program({file}, {"run", "2", "3", "then", "result", "2", "3"});
  EXPECT_NE(text.out.find("Registers  failed   "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Failed: Register test failed (0xC86B8001)\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  Detail:   Register test failed (0xC86B8001)\n"), std::string::npos)
      << text.out;
}

// A bad setting or machine file is one line on standard error and exit 2,
// before anything runs (nothing on standard output).
TEST_F(DiagHostProgramTest, BadSettingsAreRefusedBeforeAnythingRuns) {
  const std::string missing = (dir_ / "missing.json").string();
  const std::string empty = File("empty.json", "");
  const std::string truncated = File("truncated.json", R"({"pci": [{"location": "0000:00:06.0")");
  const std::string binary = File("binary.json", std::string("\x7f" "ELF\x02\x01\x01\n\0\0", 10));
  const std::string unknown = File("unknown.json", R"({"pcix": []})");
  const std::string huge =
      File("huge.json", R"({"memory": {"dma_arena_size": 18446744073709551616}})");
  const std::string duplicate = File("duplicate.json", R"({"pci": [
      {"location": "0000:00:06.0", "model": "ambri"},
      {"location": "0000:00:06.0", "model": "ambri"}]})");
  const std::string key = File("key.json", R"({"pci": [], "pci": []})");
  const std::string no_model = File("no-model.json", R"({"pci": [
      {"location": "0000:00:06.0", "model": "ambri", "params": {"device_id": "0x0000"}}]})");
  struct Case {
    std::string setting;
    std::string error;  // the one line on standard error
  } cases[] = {
      {"DIAG_MACHINE_FILE=" + missing,
       missing + ": cannot open the machine description: No such file or directory"},
      {"DIAG_MACHINE_FILE=" + dir_.string(),
       dir_.string() + ": the machine description is not a regular file"},
      {"DIAG_MACHINE_FILE=" + empty,
       empty + ": parse error at line 1, column 1: syntax error while parsing value - unexpected "
               "end of input; expected '[', '{', or a literal"},
      {"DIAG_MACHINE_FILE=" + truncated,
       truncated + ": parse error at line 1, column 37: syntax error while parsing object - "
                   "unexpected end of input; expected '}'"},
      {"DIAG_MACHINE_FILE=" + binary,
       binary + ": parse error at line 1, column 1: syntax error while parsing value - invalid "
                "literal; last read: '?'"},
      {"DIAG_MACHINE_FILE=" + unknown,
       unknown + ": pcix: unknown field (expected: firmware, memory, pci)"},
      {"DIAG_MACHINE_FILE=" + huge,
       huge + ": memory.dma_arena_size: expected a whole number, got 1.8446744073709552e+19"},
      {"DIAG_MACHINE_FILE=" + duplicate,
       duplicate + ": pci[1]: 0000:00:06.0: the address is already taken"},
      {"DIAG_MACHINE_FILE=" + key, key + ": duplicate key \"pci\""},
      {"DIAG_MACHINE_FILE=" + no_model,
       no_model + ": pci[0].params.device_id: not an Ambri device ID (see docs/machine.md)"},
      {"DIAG_MACHINE=bogus", "DIAG_MACHINE is \"bogus\": expected sim (the default) or host"},
      {"DIAG_MACHINE=HOST", "DIAG_MACHINE is \"HOST\": expected sim (the default) or host"},
      {"DIAG_MACHINE=", "DIAG_MACHINE is \"\": expected sim (the default) or host"},
  };
  for (const Case& c : cases) {
    Output o = Program({c.setting}, {"--json", "adapters"});
    EXPECT_EQ(o.status, 2) << c.setting;
    EXPECT_EQ(o.out, "") << c.setting;
    EXPECT_EQ(o.err, "diaghost: " + c.error + "\n") << c.setting;
  }
}

// Arguments that are wrong: one line on standard error naming what is
// wrong, exit 2, nothing run. A test that is not one of the agent's is named
// with the adapter's tests.
TEST_F(DiagHostProgramTest, UsageErrorsSayWhatIsWrong) {
  const std::string ambri_tests =
      " on Ethernet 2 (its tests: 36, 32, 34, 35, 3, 1, 2, 4, 18; see: diaghost tests "
      "0000:00:06.0)";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"run", "2", "99"}, "no test \"99\"" + ambri_tests},
      {{"run", "2", "abc"}, "no test \"abc\"" + ambri_tests},
      {{"run", "2", "-1"}, "no test \"-1\"" + ambri_tests},
      {{"run", "2", "Connection"}, "no test \"Connection\"" + ambri_tests},
      {{"run", "2", "36.1"}, "no test \"36.1\"" + ambri_tests},
      {{"run", "2", "4294967332"}, "no test \"4294967332\"" + ambri_tests},
      {{"stop", "0000:00:06.0", "99"}, "no test \"99\"" + ambri_tests},
      {{"run", "99", "36"}, "no adapter \"99\" (see: diaghost adapters)"},
      {{"result", "2", "abc"},
       "result: \"abc\" is not a test id (a test number N, or N.k for code entry k of its "
       "result)"},
      {{"result", "all", "36"}, "result needs one adapter"},
      {{"run", "2", "36", "--json"},
       "option --json after the command \"run\": options go before the command (see: "
       "diaghost --help)"},
      {{"run", "2", "36", "then", "adapters", "--json"},
       "option --json after the command \"adapters\": options go before the command (see: "
       "diaghost --help)"},
      {{"run", "2", "36", "extra"}, "usage: run [ADAPTER] [TEST]"},
      {{"run", "then"}, "an empty command (before or after \"then\"; see: diaghost --help)"},
      {{"frobnicate"}, "unknown command \"frobnicate\" (see: diaghost --help)"},
      {{"--agent"}, "--agent needs a value (the agent module's path)"},
      {{"--agent", "--json", "adapters"}, "--agent needs a value (the agent module's path)"},
      {{"--stop-after"}, "--stop-after needs a value (a number of seconds)"},
      {{"--stop-after", "nan", "run"}, "--stop-after needs a positive number of seconds, not nan"},
      {{"--stop-after", "inf", "run"}, "--stop-after needs a positive number of seconds, not inf"},
      {{"--stop-after", "0", "run"}, "--stop-after needs a positive number of seconds, not 0"},
      {{"--stop-after", "1s", "run"}, "--stop-after needs a positive number of seconds, not 1s"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Output o = Program({}, args);
    EXPECT_EQ(o.status, 2) << c.args[0];
    EXPECT_EQ(o.out, "") << c.args[0];
    EXPECT_EQ(o.err, "diaghost: " + c.error + "\n");
  }
}

// Without an administrator's rights: one line saying which right is
// missing, exit 2, on the simulated machine as on the host's.
TEST_F(DiagHostProgramTest, ANonAdministratorIsToldTheRightItLacks) {
  if (::geteuid() != 0 && osl::IsTokenMemberOfAdministrators())
    GTEST_SKIP() << "this user holds CAP_SYS_ADMIN and is not root: no other user to be";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  for (const char* machine : {"DIAG_MACHINE=sim", "DIAG_MACHINE=host"}) {
    Output o = Program({machine}, {"--json", "run", "2", "36"}, AsOtherUser());
    if (o.status == Process::kNotStarted) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(o.status, 2) << machine << ": " << o.err;
    EXPECT_EQ(o.out, "") << machine;
    EXPECT_EQ(o.err,
              "diaghost: the adapter library's driver needs an administrator: run as root or "
              "with CAP_SYS_ADMIN (this user has neither)\n")
        << machine;
  }
}

// stop and clear say what the agent answered, and end with 1 on an adapter
// where nothing was stopped or cleared: one rule for one adapter and all.
// With --json, one JSON document a line, one line per command.
TEST_F(DiagHostProgramTest, StopAndClearSayWhatHappened) {
  Output o = Program({}, {"--json", "stop", "2", "36", "then", "stop", "Ethernet 2", "18", "then",
                          "stop", "all", "36", "then", "clear", "all", "36", "then", "clear",
                          "0000:00:06.0", "36"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 5) << o.out;
  const std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 5u);
  const json& not_running = docs[0]["stops"][0];
  EXPECT_EQ(not_running["requested"], false);
  EXPECT_EQ(not_running["outcome"],
            "nothing stopped: test 36 is not running; the agent answered 0x00000000 (a request "
            "is forgotten when the test next runs)");
  EXPECT_EQ(docs[1]["stops"][0]["outcome"],
            "nothing stopped: test 18 cannot be stopped (only the connection test, 36, can); the "
            "agent answered 0x00000000");
  EXPECT_EQ(docs[2]["stops"].size(), 13u);
  EXPECT_EQ(docs[3]["cleared"].size(), 13u);
  for (const json& c : docs[3]["cleared"]) EXPECT_EQ(c["cleared"], false);
  EXPECT_EQ(docs[4]["cleared"][0]["name"], "Ethernet 2");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stop", "2", "36"}, {"clear", "all", "36"},
        {"clear", "2", "36"}}) {
    Output text = Program({}, args);
    EXPECT_EQ(text.status, 1) << args[0] << " " << args[1];
  }
  Output text = Program({}, {"stop", "2", "36"});
  EXPECT_EQ(text.out,
            "Ethernet 2: nothing stopped: test 36 is not running; the agent answered 0x00000000 "
            "(a request is forgotten when the test next runs)\n");
}

// The commands as a user meets them: adapters named by their PCI location,
// a shell line chained with "then", the version, the summary of a run and
// the simulated time in the table.
TEST_F(DiagHostProgramTest, CommandsAsAUserMeetsThem) {
  Output version = Program({}, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "diaghost 1.0.0\n");

  Output shell = Program({}, {"--json", "shell"},
                         WithInput("tests 0000:00:08.0 then tests 0000:00:0a.0\nadapters\n"));
  EXPECT_EQ(shell.status, 0) << shell.err;
  const std::vector<json> docs = shell.Documents();
  ASSERT_EQ(docs.size(), 3u) << shell.out;
  EXPECT_EQ(docs[0]["adapters"][0]["name"], "Ethernet 3");
  EXPECT_EQ(docs[1]["adapters"][0]["name"], "Ethernet 4");
  EXPECT_EQ(docs[2]["adapters"].size(), 13u);

  // A shell line that is wrong is reported and the shell goes on.
  Output wrong = Program({}, {"shell"}, WithInput("tests then\nadapters --json\nhelp\n"));
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err,
            "diaghost: an empty command (before or after \"then\"; see: diaghost --help)\n"
            "diaghost: option --json after the command \"adapters\": options go before the "
            "command (see: diaghost --help)\n");
  EXPECT_EQ(wrong.out.rfind("usage: diaghost", 0), 0u);

  Output run = Program({}, {"run", "Ethernet 2", "32"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Adapter     Test  Name        Verdict  Sim time  Message\n", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\n1 test: 1 passed, 0 failed, 0 refused; "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" s of wall time\n"), std::string::npos) << run.out;
}

// The first command on each family adapter of the default machine, each in
// a fresh process, gives the verdict a later one does: the adapters' links
// are up when the machine starts.
TEST_F(DiagHostProgramTest, FirstCommandOnEachAdapterGetsItsVerdict) {
  SKIP_WITHOUT(OwnNetwork());
  struct Case {
    const char* adapter;
    const char* test;
    const char* message;
  } cases[] = {
      {"1", "36", "The default gateway 127.0.4.1 answered."},
      {"2", "36", "The default gateway 127.0.6.1 answered."},
      {"2", "32", "The adapter runs at its full speed."},
      {"2", "34", "The cable is about 3 meters long."},
      {"3", "36", "The default gateway 127.0.8.1 answered."},
      {"3", "32", "The adapter runs at its full speed."},  // a 10-gigabit adapter at 10 Gb/s
      {"3", "34", "The cable is about 3 meters long."},
      {"4", "36", "The default gateway 127.0.10.1 answered."},
      {"4", "32", "The adapter runs at its full speed."},
      {"4", "34", "The cable is about 30 meters long."},  // its 30 m cable
  };
  for (const Case& c : cases) {
    Output o = Program({}, {"--json", "run", c.adapter, c.test});
    const std::vector<json> docs = o.Documents();
    ASSERT_EQ(docs.size(), 1u) << o.out << o.err;
    const json& run = docs[0]["runs"][0];
    EXPECT_EQ(run["verdict"], "passed") << "run " << c.adapter << " " << c.test;
    EXPECT_EQ(FirstMessage(run), c.message) << "run " << c.adapter << " " << c.test;
    EXPECT_EQ(o.status, 0);
  }
}

// After a connection test that passed, the stored record keeps the initial
// state (the test sets none when it passes): the run ended all the same.
TEST_F(DiagHostProgramTest, StoredResultOfAPassedConnectionTest) {
  SKIP_WITHOUT(OwnNetwork());
  Output o = Program({}, {"run", "2", "36", "then", "result", "2", "36"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("  State:    ended, no state set by the test (4)\n  Progress: 100%\n"),
            std::string::npos)
      << o.out;
}

// Presses Ctrl-C again and again, a millisecond apart, until the program
// ends.
void HoldCtrlC(Process& p) {
  while (!p.Ended()) {
    p.Interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A run ends after it began, also one whose test gives up at once (the
// NVM integrity test on an adapter whose flash holds no signed modules).
TEST_F(DiagHostProgramTest, ARunEndsAfterItBegan) {
  Output o = Program({}, {"--json", "run", "2", "64"});
  const std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 1u) << o.out << o.err;
  const json& result = docs[0]["runs"][0]["result"];
  EXPECT_EQ(docs[0]["runs"][0]["verdict"], "failed");
  EXPECT_EQ(result["entries"][0]["message"], "The test is not supported on this adapter.");
  EXPECT_NE(result["start"], "");
  EXPECT_LE(result["start"], result["end"]);
}

// Ctrl-C while the connection test pings: the test stops, whenever the
// press comes, as with --stop-after (here with servers that never answer:
// each server kind is pinged for seconds). A press interrupts none of the
// test's waits: held down, it does not hurry the pings to an end before
// the stop is seen.
TEST_F(DiagHostProgramTest, CtrlCStopsTheConnectionTestWheneverPressed) {
  SKIP_WITHOUT(OwnNetwork(true));
  struct Moment {
    const char* what;
    const char* address;  // an echo request to it has been seen
    int request;
    bool held;
  } moments[] = {
      {"at the gateway's first echo request", "127.0.6.1", 1, false},
      {"at the gateway's last echo request", "127.0.6.1", 3, false},
      {"at the DNS server's first echo request", "127.0.6.53", 1, false},
      {"held down from the gateway's first echo request", "127.0.6.1", 1, true},
  };
  for (const Moment& m : moments) {
    EchoWatch echoes;
    ASSERT_TRUE(echoes.ok());
    std::unique_ptr<Process> p = Start({"--json", "run", "2", "36"});
    ASSERT_TRUE(echoes.WaitForRequest(m.address, m.request)) << m.what;
    if (m.held)
      HoldCtrlC(*p);
    else
      p->Interrupt();
    Output o = p->Wait();
    const std::vector<json> docs = o.Documents();
    ASSERT_EQ(docs.size(), 1u) << m.what << ": " << o.out << o.err;
    EXPECT_EQ(docs[0]["runs"][0]["verdict"], "stopped") << m.what;
    EXPECT_EQ(docs[0]["runs"][0]["result"]["state"], kTovStateStopped) << m.what;
    EXPECT_EQ(o.status, 1) << m.what;
    EXPECT_NE(o.err.find("diaghost: stopping 36 Connection on Ethernet 2\n"), std::string::npos)
        << m.what << ": " << o.err;
  }

  // --stop-after does the same.
  Output after = Program({}, {"--json", "--stop-after", "0.5", "run", "2", "36"});
  ASSERT_EQ(after.Documents().size(), 1u) << after.out << after.err;
  EXPECT_EQ(after.Documents()[0]["runs"][0]["verdict"], "stopped");
  EXPECT_EQ(after.status, 1);

  // Any other test runs to its end, and diaghost says so.
  EchoWatch echoes;
  std::unique_ptr<Process> p = Start({"--json", "run", "2", "36", "then", "run", "2", "3"});
  ASSERT_TRUE(echoes.WaitForRequest("127.0.6.1"));
  HoldCtrlC(*p);
  Output o = p->Wait();
  const std::vector<json> docs = o.Documents();
  ASSERT_EQ(docs.size(), 2u) << o.out << o.err;
  EXPECT_EQ(docs[0]["runs"][0]["verdict"], "stopped");
  EXPECT_EQ(docs[1]["runs"][0]["verdict"], "passed");
  EXPECT_NE(o.err.find("diaghost: test 3 cannot be stopped; waiting for it to end\n"),
            std::string::npos)
      << o.err;
}

// Two programs on machines of their own at once: each machine's adapter
// locks are its own, so the second runs while the first holds its lock.
TEST_F(DiagHostProgramTest, TwoProgramsOnSeparateMachinesAtOnce) {
  SKIP_WITHOUT(OwnNetwork(true));
  EchoWatch echoes;
  ASSERT_TRUE(echoes.ok());
  std::unique_ptr<Process> first = Start({"--json", "run", "2", "36"});
  ASSERT_TRUE(echoes.WaitForRequest("127.0.6.1"));  // the first holds Ethernet 2's lock
  Output second = Program({}, {"--json", "run", "2", "32"});
  const std::vector<json> docs = second.Documents();
  ASSERT_EQ(docs.size(), 1u) << second.out << second.err;
  EXPECT_EQ(docs[0]["runs"][0]["verdict"], "passed") << FirstMessage(docs[0]["runs"][0]);
  EXPECT_EQ(second.status, 0);
  // The first goes on with its own: stopped, or failed, its servers never
  // answering, had it ended before the interrupt reached it (it may end
  // between the check and the interrupt).
  const bool running = !first->Ended();
  if (running) first->Interrupt();
  Output o = first->Wait();
  ASSERT_EQ(o.Documents().size(), 1u) << o.out << o.err;
  const json verdict = o.Documents()[0]["runs"][0]["verdict"];
  if (running) {
    EXPECT_TRUE(verdict == "stopped" || verdict == "failed") << verdict;
  } else {
    EXPECT_EQ(verdict, "failed");
  }
}

// A machine file can describe an adapter whose connection is not bound to
// TCP/IP: the connection test fails with the agent's message.
TEST_F(DiagHostProgramTest, ConnectionTestFailsOnAnUnboundAdapter) {
  const std::string path = File("machine.json", R"({"pci": [{"location": "0000:00:06.0",
      "model": "ambri", "params": {"phy": "m88", "phy_id": "0x01410DC0", "nvm_image": "configured"}}]})");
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
  const fs::path devices = dir_ / "sys" / "bus" / "pci" / "devices";
  auto function = [&](const std::string& name, const char* device_id, const char* driver,
                      const std::string& net) {
    const fs::path at = devices / name;
    fs::create_directories(at);
    std::ofstream(at / "vendor") << "0x7e57\n";
    std::ofstream(at / "device") << device_id << "\n";
    std::ofstream(at / "class") << "0x020000\n";
    if (driver) fs::create_directory_symlink(driver, at / "driver");
    if (!net.empty()) fs::create_directories(at / net);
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
