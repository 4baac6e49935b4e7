// The module's EEE settings of the server models through the public
// operations: each setting's field in the EEE registers, the read-only and
// unknown settings, the defaults, and the third register of AmbriAF.
#include <gmock/gmock.h>

#include "ambri_i.h"
#include "ambri_module_fixture.h"

namespace ambrimodule {
namespace {

constexpr u32 kE1 = 0x0E30, kE2 = 0x0E34, kE3 = 0x0E3C;

class AmbriEeeSettingTest : public AmbriModuleTest {
 protected:
  void Open(ambr_mac_type type) {
    StartMachine(DeviceIdOf(type));
    ASSERT_EQ(AmbriModuleTest::Open(), NAL_SUCCESS);
  }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void Clear() {
    regs().Poke(kE1, 0);
    regs().Poke(kE2, 0);
  }
};

TEST_F(AmbriEeeSettingTest, EachSettingOwnsItsFieldAndTakesTheValuesLowBits) {
  Open(ambr_AmbriAB);
  struct Case {
    u32 setting, value;
    u32 reg, mask;  // the register and the setting's field
    u32 read_back;  // the field's value after the write
  };
  const Case cases[] = {
      {1, 0xFF, kE1, 1u << 16, 1},       {2, 0xFF, kE1, 1u << 17, 1},
      {3, 0xFF, kE1, 1u << 18, 1},       {4, 0xFF, kE1, 1u << 19, 1},
      {5, 0xFF, kE1, 1u << 28, 1},       {9, 0x1AB, kE2, 0xFFu << 8, 0xAB},
      {10, 0x1CD, kE2, 0xFFu, 0xCD},     {11, 0xEA, kE2, 0x3Fu << 16, 0x2A},
      {12, 0xFF, kE2, 1u << 22, 1},      {13, 0xFF, kE2, 1u << 23, 1},
      {14, 0x6, kE2, 3u << 24, 2},       {15, 0x41, kE2, 0x3Fu << 26, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const u32 shift = static_cast<u32>(__builtin_ctz(c.mask));
    Clear();
    ASSERT_EQ(NalSetEeeSetting(handle(), c.setting, c.value), NAL_SUCCESS);
    EXPECT_EQ(Reg(c.reg), c.read_back << shift);
    EXPECT_EQ(Reg(c.reg == kE1 ? kE2 : kE1), 0u) << "the other register";
    u32 value = 0;
    ASSERT_EQ(NalGetEeeSetting(handle(), c.setting, &value), NAL_SUCCESS);
    EXPECT_EQ(value, c.read_back);
    // Setting the field to 0 clears it and nothing else.
    const u32 ones = c.reg == kE1 ? 0x7FFFFFFF : 0xFFFFFFFF;
    regs().Poke(c.reg, ones);
    ASSERT_EQ(NalSetEeeSetting(handle(), c.setting, 0), NAL_SUCCESS);
    EXPECT_EQ(Reg(c.reg) & ones, ones & ~c.mask) << "bit 31 of E1 is the idle state";
  }
}

TEST_F(AmbriEeeSettingTest, ReadOnlyAndUnknownSettingsAreRefused) {
  Open(ambr_AmbriAB);
  for (const u32 setting : {6u, 7u, 8u, 16u, 17u, 18u, 0u}) {
    SCOPED_TRACE(setting);
    regs().Poke(kE1, 0x12345678 & ~(1u << 31));
    regs().Poke(kE2, 0x9ABCDEF0);
    EXPECT_EQ(NalSetEeeSetting(handle(), setting, 1), NAL_INVALID_PARAMETER);
    EXPECT_EQ(Reg(kE1), 0x12345678u & ~(1u << 31));
    EXPECT_EQ(Reg(kE2), 0x9ABCDEF0u);
  }
  // The read-only bits read back; settings 16 and 17 (not AmbriAF) do not exist.
  regs().Poke(kE1, 1u << 29 | 1u << 30);
  u32 value = 0;
  ASSERT_EQ(NalGetEeeSetting(handle(), 6, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(NalGetEeeSetting(handle(), 8, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(NalGetEeeSetting(handle(), 16, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetEeeSetting(handle(), 17, &value), NAL_INVALID_PARAMETER);
}

TEST_F(AmbriEeeSettingTest, DefaultsAndTheThirdRegisterOfAmbriAF) {
  for (const ambr_mac_type type : {ambr_AmbriAB, ambr_AmbriAF}) {
    SCOPED_TRACE(type);
    Open(type);
    Clear();
    if (type == ambr_AmbriAF) regs().Poke(kE3, 0xFFFFFF00);
    ASSERT_EQ(NalSetEeeDefaults(handle()), NAL_SUCCESS);
    EXPECT_EQ(Reg(kE2), 60u | 0u << 16 | 1u << 22 | 1u << 23 | 3u << 24 | 2u << 26);
    EXPECT_EQ(Reg(kE1), 0u);
    if (type == ambr_AmbriAF) {
      EXPECT_EQ(Reg(kE3), 0xFFFFFF00u | 59);
      ASSERT_EQ(NalSetEeeSetting(handle(), 17, 0x1A5), NAL_SUCCESS);
      EXPECT_EQ(Reg(kE3), 0xFFFFFFA5u);
      u32 value = 0;
      ASSERT_EQ(NalGetEeeSetting(handle(), 17, &value), NAL_SUCCESS);
      EXPECT_EQ(value, 0xA5u);
    }
    CloseMachine();
  }
}

TEST_F(AmbriEeeSettingTest, EnablingEeeSetsTheRecordsFlag) {
  Open(ambr_AmbriAB);
  ASSERT_EQ(NalEnableEee(handle(), FALSE), NAL_SUCCESS);
  EXPECT_TRUE(hw()->dev_spec.AmbriY.eee_disable);
  ASSERT_EQ(NalEnableEee(handle(), TRUE), NAL_SUCCESS);
  EXPECT_FALSE(hw()->dev_spec.AmbriY.eee_disable);
}

}  // namespace
}  // namespace ambrimodule
