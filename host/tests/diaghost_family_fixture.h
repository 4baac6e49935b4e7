// A family's default board installed alone, for in-process runs of the
// agent through diaghost's runner: the family end-to-end tests derive their
// fixtures from it.
#pragma once

#include "diaghost_ambri_fixture.h"
#include "family_fixture.h"
#include "sim/machine.h"

namespace diaghosttest {

template <typename Traits>
class FamilyDiagHostTest
    : public naltest::FamilyAdapterTest<Traits, diaghostambri::DiagHostRunner> {
 protected:
  using Base = naltest::FamilyAdapterTest<Traits, diaghostambri::DiagHostRunner>;
  void SetUp() override {
    Base::SetUp();
    this->InstallMachine(this->DefaultBoardParams());
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    Base::TearDown();
  }
};

}  // namespace diaghosttest
