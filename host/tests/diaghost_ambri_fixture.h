// The test bed of the agent's hardware tests on a simulated Ambri adapter:
// an AmbriI copper board (its PHY on the management bus, a factory NVM
// image) or the machine a subclass installs, and diaghost run in this
// process on it (DiagHostRunner, which the other families' test beds share).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "ambr_phy.h"
#include "ambri_family.h"
#include "diaghost.h"
#include "family_fixture.h"
#include "naldevids.h"
#include "sim/description.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_phy.h"
#include "sim/sim_machine.h"

namespace diaghostambri {

using nlohmann::json;

inline constexpr sim::PciAddress kAmbriAt = ambrifamily::Traits::kAt;
inline constexpr uint16_t kAmbriI = nalids::AmbriDeviceId(13, 0);
// The connection the machine gives the adapter's location.
inline constexpr char kAdapter[] = "{5E7C0000-0000-0000-0600-000000000000}";

inline std::string ReadAll(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// A factory image: the signature bits of the configuration words set.
inline std::vector<uint16_t> FactoryImage(sim::AmbriDevice& model) {
  std::vector<uint16_t> words(model.nvm().words().begin(), model.nvm().words().begin() + 0x3F);
  words[0x0A] = static_cast<uint16_t>((words[0x0A] & 0x3FFF) | 0x4000);
  words[0x12] = static_cast<uint16_t>((words[0x12] & 0x3FFF) | 0x4000);
  words[0x13] = static_cast<uint16_t>((words[0x13] & 0x3FFF) | 0x8000);
  return words;
}

// Diaghost run in this process on the machine the test bed installs.
class DiagHostRunner : public agenttest::AgentTest {
 protected:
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
  std::string Verdict(uint32_t test, const char* adapter) {
    int status = 0;
    const json doc = RunJson({"run", adapter, std::to_string(test)}, &status);
    if (doc.is_discarded() || doc["runs"].size() != 1) return "no run: " + doc.dump();
    last_run_ = doc["runs"][0];
    const std::string verdict = last_run_["verdict"];
    EXPECT_EQ(status, verdict == "passed" ? 0 : 1);
    return verdict;
  }
  // The last run Verdict saw.
  const json& last_run() const { return last_run_; }

  // The test numbers diaghost lists for the adapter.
  std::vector<uint32_t> Offered(const char* adapter) {
    std::vector<uint32_t> numbers;
    const json doc = RunJson({"tests", adapter});
    if (doc.is_discarded() || doc["adapters"].size() != 1) return numbers;
    for (const json& t : doc["adapters"][0]["tests"]) numbers.push_back(t["number"]);
    return numbers;
  }

 private:
  json last_run_;
};

class DiagHostAmbriTest : public naltest::FamilyAdapterTest<ambrifamily::Traits, DiagHostRunner> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    InstallMachine();
  }
  // An AmbriI copper board with its PHY and a factory image.
  virtual void InstallMachine() {
    FamilyAdapterTest::InstallMachine(
        nlohmann::json{{"device_id", kAmbriI}}, [this](sim::SimMachine&) {
          phy_bus_.AddPhy(sim::ambri::PhyConfig::Tarn(AMBR_PHY_ID_TARN));
          model().AttachPhy(&phy_bus_);
          model().LoadNvm(FactoryImage(model()));
        });
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    FamilyAdapterTest::TearDown();
  }

  std::string Verdict(uint32_t test, const char* adapter = kAdapter) {
    return DiagHostRunner::Verdict(test, adapter);
  }

 private:
  sim::ambri::PhyBusModel phy_bus_;
};

}  // namespace diaghostambri
