// The Dovra module's open: MAC type, access mode, refusals and release,
// bookkeeping, the operations table and register access.
#include "dovra_module_fixture.h"

namespace dovramodule {
namespace {

class DovraOpenModelTest : public DovraModuleTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraOpenModelTest, OpensThroughTheModuleWithItsMacType) {
  StartAndOpen(GetParam().device_id);
  EXPECT_EQ(adapter()->MacType, GetParam().mac);
  EXPECT_EQ(NalGetModuleNumber(handle()), 3u);
  EXPECT_NE(adapter()->RegisterVirtualAddress, 0u);
  EXPECT_EQ(hw()->back, adapter());
  EXPECT_EQ(hw()->device_id, GetParam().device_id);
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x8, &value), NAL_SUCCESS);
  EXPECT_NE(value, 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraOpenModelTest, testing::ValuesIn(kModels), ModelName);

}  // namespace
}  // namespace dovramodule
