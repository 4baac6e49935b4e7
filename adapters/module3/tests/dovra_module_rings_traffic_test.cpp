// Frames through the transmit and receive rings in MAC loopback, on every
// model and both descriptor layouts.
#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace dovra_module_rings_traffic_test {
namespace {

struct Layout {
  const char* name;
  u32 tx, rx;
};
constexpr Layout kLayouts[] = {
    {"Legacy", kLegacy, kLegacy},
    {"Advanced", kAdvanced, kAdvanced},
    {"LegacyToAdvanced", kLegacy, kAdvanced},
    {"AdvancedToLegacy", kAdvanced, kLegacy},
};

class DovraRingsTrafficTest
    : public DovraRingsTest,
      public testing::WithParamInterface<std::tuple<dovramodule::Model, Layout>> {};

TEST_P(DovraRingsTrafficTest, FramesComeBackUnchangedInMacLoopback) {
  const auto& [model, layout] = GetParam();
  Bring(model.device_id, layout.tx, layout.rx);
  MacLoopback();
  for (u32 size : {60u, 64u, 1514u, 9000u}) {
    std::vector<u8> f = Frame(size, static_cast<u8>(size));
    ASSERT_EQ(Send(f), NAL_SUCCESS) << size;
    u32 flags = 0;
    EXPECT_EQ(Take(&flags), f) << size;
    EXPECT_EQ(flags, 0x1u) << size;  // end of packet, no error
  }
  // Nothing more came.
  EXPECT_TRUE(Take().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Models, DovraRingsTrafficTest,
    testing::Combine(testing::ValuesIn(dovramodule::kModels), testing::ValuesIn(kLayouts)),
    [](const testing::TestParamInfo<DovraRingsTrafficTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace dovra_module_rings_traffic_test
}  // namespace dovrarings
