// The test bed of the agent's hardware tests on a simulated Dovra adapter:
// the default machine's Dovra board (its model parameters as the machine
// description gives them, at its location), and diaghost run in this
// process on it (the runner of the Ambri test bed).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "dovra_family.h"
#include "family_fixture.h"
#include "sim/description.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"

namespace diaghostdovra {

using nlohmann::json;

inline constexpr sim::PciAddress kDovraAt = dovrafamily::Traits::kAt;
// The connection the machine gives the adapter's location.
inline constexpr char kAdapter[] = "{5E7C0000-0000-0000-0800-000000000000}";

class DiagHostDovraTest
    : public naltest::FamilyAdapterTest<dovrafamily::Traits, diaghostambri::DiagHostRunner> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    InstallMachine(DefaultBoardParams());
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    FamilyAdapterTest::TearDown();
  }

  std::string Verdict(uint32_t test) { return DiagHostRunner::Verdict(test, kAdapter); }
  std::vector<uint32_t> Offered() { return DiagHostRunner::Offered(kAdapter); }
};

}  // namespace diaghostdovra
