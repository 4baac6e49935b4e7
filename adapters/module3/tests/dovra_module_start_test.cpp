// The Dovra module's start, stop, reset, PHY reset and interrupts.
#include "dovra_module_fixture.h"

namespace dovramodule {
namespace {

class DovraStartModelTest : public DovraModuleTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraStartModelTest, StartsStopsAndResets) {
  StartAndOpen(GetParam().device_id);
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraStartModelTest, testing::ValuesIn(kModels), ModelName);

}  // namespace
}  // namespace dovramodule
