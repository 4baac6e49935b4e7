// The test bed of the agent's hardware tests on a simulated Dovra adapter:
// the default machine's Dovra board (its model parameters as the machine
// description gives them, at its location), and diaghost run in this
// process on it (the Ambri test bed's runner, with this machine).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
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

class DiagHostDovraTest : public diaghostambri::DiagHostAmbriTest {
 protected:
  void InstallMachine() override {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    const json board = DefaultBoardParams();
    sim::Params params(board, "dovra");
    model_ = static_cast<sim::DovraDevice*>(
        &machine->AddModel(std::make_unique<sim::DovraDevice>(kDovraAt, params)));
    sim::Machine::Install(std::move(machine));
  }

  std::string Verdict(uint32_t test) { return DiagHostAmbriTest::Verdict(test, kAdapter); }
  std::vector<uint32_t> Offered() { return DiagHostAmbriTest::Offered(kAdapter); }
  sim::DovraDevice& model() { return *model_; }

 private:
  sim::DovraDevice* model_ = nullptr;
};

}  // namespace diaghostdovra
