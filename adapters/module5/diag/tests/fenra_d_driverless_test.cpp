// The supported list of a Fenra node while the adapter library runs
// driverless: nothing without init flag bit 28, the list with it. The OS
// glue's driverless answer is this executable's.
#include <gtest/gtest.h>

#include "fenra_d.h"

namespace fenra_d_driverless_test {
namespace {
bool g_driverless = true;
}  // namespace
}  // namespace fenra_d_driverless_test

BOOLEAN _NalIsDriverlessModeOs() { return fenra_d_driverless_test::g_driverless ? TRUE : FALSE; }

namespace fenra_d_driverless_test {
namespace {

TEST(FenraDriverlessList, NothingWithoutBit28) {
  ASSERT_EQ(NalIsDriverlessMode(), TRUE);
  ADAPTER_NODE node = {};
  u32 ids[8] = {};
  u32 count = 8;
  node.InitFlags = 0xE0000000;
  EXPECT_EQ(_ZaroFenraGetSupportedTests(&node, &count, ids), NAL_SUCCESS);
  EXPECT_EQ(count, 0u);
  // With bit 28 the list starts as on any node.
  node.InitFlags |= ZARO_FENRA_INIT_DRIVERLESS_TESTS;
  count = 8;
  EXPECT_EQ(_ZaroFenraGetSupportedTests(&node, &count, ids), ZARO_FENRA_NOT_ENOUGH_SPACE);
  EXPECT_GT(count, 8u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[3], 49u);
}

}  // namespace
}  // namespace fenra_d_driverless_test
