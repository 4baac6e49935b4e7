// The serial test flags of the IEEE entries: bits 25 to 28 of MAC register
// 0x42B8 on a module-3 adapter, got as four bytes and set from four bytes,
// the register's other bits kept.
#include "dovra_d_fixture.h"

namespace dovra_d_ieee_flags_test {

using dovradiag::DovraDiagTest;

class DovraIeeeFlagsTest : public DovraDiagTest {};

TEST_F(DovraIeeeFlagsTest, GetAndSetBitsTwentyFiveToTwentyEight) {
  OpenDevice(nalids::dovra::kACopper);
  regs().Poke(0x42B8, 0xE2000801);  // bit 25 set, 26 to 28 clear; others kept
  u8 flags[4] = {9, 9, 9, 9};
  ASSERT_EQ(ZaroGetIeeeTestControl(node(), flags), NAL_SUCCESS);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 0);
  // Bytes 0 and 2 non-zero: bits 25 and 27; 26 and 28 cleared.
  ASSERT_EQ(ZaroSetIeeeTestControl(node(), 0x00070080), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x42B8), 0xEA000801u);
  ASSERT_EQ(ZaroGetIeeeTestControl(node(), flags), NAL_SUCCESS);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[3], 0);
}

}  // namespace dovra_d_ieee_flags_test
