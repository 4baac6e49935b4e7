// The supported list of a Harro node while the adapter library runs without
// its kernel driver: the two loopback tests (5 and 8) are left out. The OS
// glue's driverless answer is this executable's.
#include <gtest/gtest.h>

#include "harro_d.h"

BOOLEAN _NalIsDriverlessModeOs() {
  return TRUE;
}

namespace harro_d_driverless_test {
namespace {

TEST(HarroDriverlessList, SixIdsWithoutTheLoopbacks) {
  ASSERT_EQ(NalIsDriverlessMode(), TRUE);
  ADAPTER_NODE node = {};
  u32 ids[8] = {};
  u32 count = 8;
  EXPECT_EQ(_ZaroHarroGetSupportedTests(&node, &count, ids), NAL_SUCCESS);
  ASSERT_EQ(count, 6u);
  const u32 expected[6] = {3, 1, 12, 11, 46, 4};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(ids[i], expected[i]) << i;
  count = 2;
  EXPECT_EQ(_ZaroHarroGetSupportedTests(&node, &count, ids), 0xC86A0002u);
  EXPECT_EQ(count, 6u);
}

}  // namespace
}  // namespace harro_d_driverless_test
