// The Cirra model at register level.
#include <gtest/gtest.h>

#include "sim/description.h"
#include "sim/models/cirra.h"

namespace cirramodel {
namespace cirra_model_test {
namespace {

TEST(CirraModel, Builds) {
  auto machine = sim::BuildMinimalMachine();
  sim::CirraDevice& d = sim::AddCirra(*machine, {0, 0, 0x16, 0});
  EXPECT_EQ(d.eeprom().size(), 64u);
}

}  // namespace
}  // namespace cirra_model_test
}  // namespace cirramodel
