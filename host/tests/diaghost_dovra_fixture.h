// The test bed of the agent's hardware tests on a simulated Dovra adapter:
// the default machine's Dovra board (its model parameters as the machine
// description gives them, at its location), and diaghost run in this
// process on it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "diaghost.h"
#include "naldevids.h"
#include "sim/description.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"

namespace diaghostdovra {

using nlohmann::json;

inline constexpr sim::PciAddress kDovraAt{0, 0, 8, 0};
// The connection the machine gives the adapter's location.
inline constexpr char kAdapter[] = "{5E7C0000-0000-0000-0800-000000000000}";

// The default machine's Dovra board: its model parameters.
inline json DefaultBoardParams() {
  for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
    if (std::string(adapter.model) == "dovra") return json::parse(adapter.params);
  }
  return json::object();
}

inline std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

class DiagHostDovraTest : public agenttest::AgentTest {
 protected:
  void SetUp() override {
    agenttest::AgentTest::SetUp();
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    const json board = DefaultBoardParams();
    sim::Params params(board, "dovra");
    model_ = static_cast<sim::DovraDevice*>(
        &machine->AddModel(std::make_unique<sim::DovraDevice>(kDovraAt, params)));
    sim::Machine::Install(std::move(machine));
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    agenttest::AgentTest::TearDown();
  }

  // Runs diaghost with --json and the arguments, in this process; its JSON
  // output (discarded when it is not JSON) and, in *status, its exit status.
  json RunJson(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), {"diaghost", "--json"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const int out_fd = ::open((dir_ / "out.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const int saved_out = ::dup(1);
    ::dup2(out_fd, 1);
    const int exit_status = DiagHostMain(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::close(saved_out);
    const std::string out = ReadAll(out_fd);
    ::close(out_fd);
    if (status) *status = exit_status;
    return json::parse(out, nullptr, false);
  }

  // Runs one test on the adapter through diaghost, in this process; the
  // run's verdict.
  std::string Verdict(uint32_t test) {
    int status = 0;
    const json doc = RunJson({"run", kAdapter, std::to_string(test)}, &status);
    if (doc.is_discarded() || doc["runs"].size() != 1) return "no run: " + doc.dump();
    const std::string verdict = doc["runs"][0]["verdict"];
    EXPECT_EQ(status, verdict == "passed" ? 0 : 1);
    return verdict;
  }

  // The test numbers diaghost lists for the adapter.
  std::vector<uint32_t> Offered() {
    std::vector<uint32_t> numbers;
    const json doc = RunJson({"tests", kAdapter});
    if (doc.is_discarded() || doc["adapters"].size() != 1) return numbers;
    for (const json& t : doc["adapters"][0]["tests"]) numbers.push_back(t["number"]);
    return numbers;
  }

  sim::DovraDevice& model() { return *model_; }

 private:
  sim::DovraDevice* model_ = nullptr;
};

}  // namespace diaghostdovra
