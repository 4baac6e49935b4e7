// Latency tolerance and buffer flushing of AmbriT and later against the
// model: the LTR value from the packet buffer, frame size and speed, the
// platform's limit compared in nanoseconds, the high-water mark, and the
// OBFF timer clamped to its field.
#include <gmock/gmock.h>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_ltr_test {
namespace {

using namespace ambrichipsettest;

constexpr u32 kPacketBufferAllocation = 0x1000;

s32 Gigabit(struct ambr_hw*, u16* speed, u16* duplex) {
  *speed = 1000;
  *duplex = 2;
  return AMBR_SUCCESS;
}

class LtrTest : public ChipsetTest {
 protected:
  // AmbriT with the platform's latency limits, a 26 KB receive buffer and
  // 1522-byte frames at 1000 Mb/s.
  void StartLimits(u16 snoop, u16 no_snoop) {
    StartChipset(ambr_AmbriT, {{"ltr_snoop_max", u32{snoop}}, {"ltr_no_snoop_max", u32{no_snoop}}});
    hw()->mac.max_frame_size = 1522;
    hw()->mac.ops.get_link_up_info = Gigabit;
    ambr_write_reg(hw(), kPacketBufferAllocation, 26);
  }
  u32 Snoop() { return Reg(AMBR_LTR_VALUE) & 0x1FFF; }
  u32 NoSnoop() { return (Reg(AMBR_LTR_VALUE) >> 16) & 0x1FFF; }
  u32 HighWater() { return Reg(AMBR_OBFF_THRESHOLD) & 0x1F; }
};

TEST_F(LtrTest, LatencyFromTheBufferAndTheHighWaterMark) {
  StartLimits(0x1003, 0x1003);
  ASSERT_EQ(ambr_platform_pm_AmbriT(hw(), true), AMBR_SUCCESS);
  // (26624 - 3044) x 8000 / 1000 = 188,640 ns: scale 2, value 185.
  EXPECT_EQ(Snoop(), 0x08B9u);
  EXPECT_EQ(NoSnoop(), 0x08B9u);
  EXPECT_EQ(HighWater(), 3u);
  EXPECT_EQ(Reg(AMBR_OBFF_CTRL) & 0x1001, 0x1001u);
}

// The whole register: the requirement bits of both latencies with link,
// the send bit; without link no requirement and no latency.
TEST_F(LtrTest, TheRequestCarriesBothRequirementsOnlyWithLink) {
  StartLimits(0x1003, 0x1003);
  ASSERT_EQ(ambr_platform_pm_AmbriT(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_LTR_VALUE), 0xC0008000u | 0x08B9u << 16 | 0x08B9u);
  ASSERT_EQ(ambr_platform_pm_AmbriT(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_LTR_VALUE), 0x40000000u);
  EXPECT_EQ(HighWater(), 0u);
}

s32 Speed100(struct ambr_hw*, u16* speed, u16* duplex) {
  *speed = 100;
  *duplex = 2;
  return AMBR_SUCCESS;
}

// At 100 Mb/s the buffer drains ten times slower: 1,886,400 ns, scale 3,
// value 58; the high-water mark stays 3 KB.
TEST_F(LtrTest, LatencyFollowsTheSpeed) {
  StartLimits(0x1003, 0x1003);
  hw()->mac.ops.get_link_up_info = Speed100;
  ASSERT_EQ(ambr_platform_pm_AmbriT(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Snoop(), 0x0C3Au);
  EXPECT_EQ(HighWater(), 3u);
}

TEST_F(LtrTest, APlatformLimitOfAHigherScaleMayStandForLessTime) {
  // 0x0C05 is 5 x 32,768 = 163,840 ns: below the device's 188,640 ns
  // although its code is larger, so it bounds the latency.
  StartLimits(0x0C05, 0x0C05);
  ASSERT_EQ(ambr_platform_pm_AmbriT(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Snoop(), 0x0C05u);
  EXPECT_EQ(HighWater(), 26u - 20u);
}

TEST_F(LtrTest, TheLargerLimitIsTheOneOfMoreTime) {
  // 0x0BFF (1,047,552 ns) is more time than 0x0C01 (32,768 ns).
  StartLimits(0x0C01, 0x0BFF);
  ASSERT_EQ(ambr_platform_pm_AmbriT(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Snoop(), 0x08B9u);
}

TEST_F(LtrTest, LatenciesOfTheLargestScalesDoNotOverflow) {
  EXPECT_EQ(ambr_ltr_to_ns(0x17FF), u64{1023} << 25);
  EXPECT_EQ(ambr_ltr_to_ns(0x1BFF), u64{1023} << 30);
  EXPECT_EQ(ambr_ltr_to_ns(0x1FFF), u64{1023} << 35);
}

TEST_F(LtrTest, MissingFrameSizeOrSpeedWritesNothing) {
  StartLimits(0x1003, 0x1003);
  hw()->mac.max_frame_size = 0;
  EXPECT_EQ(ambr_platform_pm_AmbriT(hw(), true), AMBR_ERR_CONFIG);
  EXPECT_EQ(Reg(AMBR_LTR_VALUE), 0u);
}

TEST_F(LtrTest, ObffTimerIsClampedToItsField) {
  StartLimits(0x1003, 0x1003);
  ASSERT_EQ(ambr_set_obff_timer_AmbriT(hw(), 3906), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_OBFF_CTRL) >> 16, 999u);
  // 268,435 us does not fit 16 bits: the longest timer, not its low bits.
  ASSERT_EQ(ambr_set_obff_timer_AmbriT(hw(), 0xFFFFF), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_OBFF_CTRL) >> 16, 0xFFFFu);
}

}  // namespace
}  // namespace ambri_chipset_ltr_test
