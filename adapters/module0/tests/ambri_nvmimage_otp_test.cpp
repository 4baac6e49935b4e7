// AmbriAD's OTP against the model's programming cycle: detection values,
// dword and lock programming under the unlock value, faults, and the
// shadow-RAM fill of a board without flash.
#include "ambri_nvmimage_fixture.h"
#include "sim/models/ambri_otp.h"

namespace ambrimodule {
namespace {

class AmbriOtpTest : public AmbriNvmImageTest {
 protected:
  void OpenOtp(nlohmann::json params = {}, u32 flags = NAL_AMBRI_INIT_NVM_ACCESS) {
    OpenWithWords(ambr_AmbriAD, {}, params, flags);
  }
  u32 Dword(u32 n) { return static_cast<u32>(regs().Peek(sim::ambri::kOtpData + 4 * n)); }
  u32 Control() { return static_cast<u32>(regs().Peek(sim::ambri::kOtpControl)); }
};

TEST_F(AmbriOtpTest, DetectionSetsTheGeometry) {
  OpenOtp();
  ASSERT_EQ(NalDetectOtp(handle()), NAL_SUCCESS);
  NAL_OTP_INFO info = {};
  ASSERT_EQ(NalGetOtpInfoStructure(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.AccessUnitSizeInBytes, 4);
  EXPECT_EQ(info.SizeInAccessUnits, 64);
  EXPECT_EQ(info.AccessUnitsPerLockBit, 2);
  EXPECT_EQ(info.OneBitWriteTimeoutUs, 10u);
  u32 size = 0;
  ASSERT_EQ(NalGetOtpSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 256u);
}

TEST_F(AmbriOtpTest, DwordIsProgrammedAndReadBackAndTheControlRelocked) {
  OpenOtp();
  ASSERT_EQ(NalDetectOtp(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalWriteOtp32(handle(), 8, 0x00A5005A), NAL_SUCCESS);
  EXPECT_EQ(Dword(2), 0x00A5005Au);
  u32 value = 0;
  ASSERT_EQ(NalReadOtp32(handle(), 8, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x00A5005Au);
  EXPECT_EQ(Control(), 0u);
  // A dword that already holds the value is not written again.
  const u32 writes = model().otp().data_writes();
  ASSERT_EQ(NalWriteOtp32(handle(), 8, 0x00A5005A), NAL_SUCCESS);
  EXPECT_EQ(model().otp().data_writes(), writes);
  EXPECT_EQ(Control(), 0u);
}

TEST_F(AmbriOtpTest, BitThatWillNotProgramFailsAfterTenRoundsAndRelocks) {
  OpenOtp();
  ASSERT_EQ(NalDetectOtp(handle()), NAL_SUCCESS);
  model().faults().Set("otp.stuck_bits", uint64_t{1} << 32 | 0x1);
  EXPECT_EQ(NalWriteOtp32(handle(), 4, 0x3), NAL_OTP_ACCESS_FAILED);
  EXPECT_EQ(model().otp().data_writes(), 10u);
  EXPECT_EQ(Dword(1), 0x2u);
  EXPECT_EQ(Control(), 0u);
}

TEST_F(AmbriOtpTest, NeverReadyFailsWithoutWritingAndRelocks) {
  OpenOtp();
  ASSERT_EQ(NalDetectOtp(handle()), NAL_SUCCESS);
  model().faults().Set("otp.never_ready");
  EXPECT_EQ(NalWriteOtp32(handle(), 0, 0x1), NAL_OTP_ACCESS_FAILED);
  EXPECT_EQ(Dword(0), 0u);
  EXPECT_EQ(Control(), 0u);
  EXPECT_EQ(NalSetOtpLockBit(handle(), 0, TRUE), NAL_OTP_ACCESS_FAILED);
  EXPECT_EQ(Control(), 0u);
}

TEST_F(AmbriOtpTest, ProgrammingWithoutTheUnlockValueChangesNothing) {
  OpenOtp();
  NalWriteMacRegister32(handle(), sim::ambri::kOtpData, 0xFF);
  EXPECT_EQ(Dword(0), 0u);
  EXPECT_EQ(model().otp().refused_writes(), 1u);
}

TEST_F(AmbriOtpTest, LockBitsCoverEightBytesAndALockedGroupRefusesProgramming) {
  OpenOtp();
  ASSERT_EQ(NalDetectOtp(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalSetOtpLockBit(handle(), 4, TRUE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::ambri::kOtpLock) & 1, 1u);
  for (u32 offset : {0u, 4u}) {
    BOOLEAN locked = FALSE;
    ASSERT_EQ(NalGetOtpLockBit(handle(), offset, &locked), NAL_SUCCESS);
    EXPECT_TRUE(locked) << offset;
  }
  BOOLEAN locked = TRUE;
  ASSERT_EQ(NalGetOtpLockBit(handle(), 8, &locked), NAL_SUCCESS);
  EXPECT_FALSE(locked);
  EXPECT_EQ(NalWriteOtp32(handle(), 0, 0x1), NAL_OTP_ACCESS_FAILED);
  EXPECT_EQ(Dword(0), 0u);
  ASSERT_EQ(NalWriteOtp32(handle(), 8, 0x1), NAL_SUCCESS);
}

TEST_F(AmbriOtpTest, OffsetsBeyondTheOtpAreRefusedBeforeAnyAccess) {
  OpenOtp();
  ASSERT_EQ(NalDetectOtp(handle()), NAL_SUCCESS);
  u32 value = 0;
  BOOLEAN locked = FALSE;
  EXPECT_EQ(_NalAmbriADReadOtp32(handle(), 256, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriADWriteOtp32(handle(), 256, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriADGetOtpLockBit(handle(), 256, &locked), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalAmbriADSetOtpLockBit(handle(), 256, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(regs().Peek(sim::ambri::kOtpLock), 0u);
  EXPECT_EQ(Control(), 0u);
}

TEST_F(AmbriOtpTest, ProtectionStatusIsBitZero) {
  OpenOtp();
  BOOLEAN enabled = TRUE;
  ASSERT_EQ(NalGetOtpProtectionStatus(handle(), &enabled), NAL_SUCCESS);
  EXPECT_FALSE(enabled);
  model().otp().SetProtected(regs(), true);
  ASSERT_EQ(NalGetOtpProtectionStatus(handle(), &enabled), NAL_SUCCESS);
  EXPECT_TRUE(enabled);
}

TEST_F(AmbriOtpTest, OtpSlotsNeedNvmAccess) {
  OpenOtp({}, 0);
  EXPECT_EQ(NalDetectOtp(handle()), NAL_NOT_IMPLEMENTED);
}

TEST_F(AmbriOtpTest, ShadowRamFillTakesAWholeImageAndRefusesALargerOne) {
  OpenOtp({{"nvm_flash", false}});
  std::vector<u8> image(4096);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 3);
  std::vector<u16> before = nvm();
  std::vector<u8> larger(4098, 0xAB);
  EXPECT_EQ(_NalAmbriWriteOtpToShadowRam(handle(), larger.data(), larger.size()),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(nvm(), before);
  ASSERT_NE(adapter()->NalInterface.WriteOtpSecondStage, nullptr);
  ASSERT_EQ(adapter()->NalInterface.WriteOtpSecondStage(handle(), image.data(), image.size()),
            NAL_SUCCESS);
  EXPECT_EQ(Word(0), 0x0300);
  EXPECT_EQ(Word(2047), static_cast<u16>(static_cast<u8>(4094 * 3) | static_cast<u8>(4095 * 3) << 8));
  // An odd last byte is its word's low byte.
  u8 odd[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(_NalAmbriWriteOtpToShadowRam(handle(), odd, 3), NAL_SUCCESS);
  EXPECT_EQ(Word(1), 0x0033);
  EXPECT_EQ(Word(2), 0x0000);
}

}  // namespace
}  // namespace ambrimodule
