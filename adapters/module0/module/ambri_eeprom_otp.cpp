// AmbriAD's one-time-programmable NVM (iNVM): its geometry, dword and lock
// programming under the device's unlock value, and the shadow-RAM fill of
// a board without flash.
#include "ambri_i.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalambridev.h"
#include "naldevids.h"
#include "nalos.h"
#include "nalotp.h"

namespace {

constexpr u32 kOtpData = 0x12120;
constexpr u32 kOtpLock = 0x12220;
constexpr u32 kOtpProtection = 0x12114;
constexpr u32 kOtpControl = 0x12324;
constexpr u32 kShadowRamWrite = 0x12018;
constexpr u32 kSrwrStart = 1u << 0;
constexpr u32 kSrwrDone = 1u << 1;
constexpr u32 kShadowRamWords = 2048;
constexpr u32 kReadyMask = 0x5;
constexpr u32 kReadyValue = 0x1;
constexpr u32 kReadyStepUs = 5;
constexpr u32 kRounds = 10;
constexpr NAL_DEBUG_MASK kOtpMask = 0x40000;

const NAL_OTP_INFO& InfoOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->OtpInfo;
}

// The lock word covering a byte offset; false beyond the lock words.
bool LockIndex(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Index) {
  const NAL_OTP_INFO& info = InfoOf(Handle);
  const u32 bytes_per_lock = static_cast<u32>(info.AccessUnitSizeInBytes) * info.AccessUnitsPerLockBit;
  if (bytes_per_lock == 0 || Offset >= NAL_AMBRI_OTP_BYTES) return false;
  *Index = Offset / bytes_per_lock;
  return *Index < NAL_AMBRI_OTP_LOCK_WORDS;
}

}  // namespace

NAL_STATUS _NalAmbriADInitializeOtp(NAL_ADAPTER_HANDLE Handle) {
  NAL_OTP_INFO& info = _NalHandleToStructurePtr(Handle)->OtpInfo;
  info.AccessUnitSizeInBytes = 4;
  info.SizeInAccessUnits = NAL_AMBRI_OTP_BYTES / 4;
  info.AccessUnitsPerLockBit = 2;
  info.OneBitWriteTimeoutUs = 10;
  NalDebugPrint(kOtpMask,
                "_NalAmbriADInitializeOtp:\n\tAccessUnitSizeInBytes\t\t= %08X\n"
                "\tAccessUnitsPerLockBit\t\t=%08X\n\tSizeInAccessUnits\t\t= %08X\n"
                "\tOneBitWriteTimeoutUs\t\t=%08X\n\n",
                info.AccessUnitSizeInBytes, info.AccessUnitsPerLockBit, info.SizeInAccessUnits,
                info.OneBitWriteTimeoutUs);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriIsOtpAvailable(NAL_ADAPTER_HANDLE, BOOLEAN* Available) {
  if (Available != nullptr) *Available = TRUE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADReadOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr || Offset >= NAL_AMBRI_OTP_BYTES) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = NalReadMacRegister32(Handle, kOtpData + (Offset & ~3u), Value);
  NalDebugPrint(kOtpMask, "_NalAmbriADReadOtp32:\n\tByteOffset\t\t= %08X\n\t*Buffer\t\t=%08X\n\n",
                Offset, *Value);
  return status;
}

NAL_STATUS _NalAmbriWaitOtpReady(NAL_ADAPTER_HANDLE Handle, u32 Mask, u32 Value, u32 TimeoutUs,
                                 u32 StepUs) {
  for (u32 waited = 0;; waited += StepUs) {
    if ((NalReadMacRegister32Value(Handle, kOtpControl) & Mask) == Value) return NAL_SUCCESS;
    if (waited >= TimeoutUs || StepUs == 0) return NAL_OTP_ACCESS_FAILED;
    NalDelayMicroseconds(StepUs);
  }
}

NAL_STATUS _NalAmbriADWriteOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset >= NAL_AMBRI_OTP_BYTES) return NAL_INVALID_PARAMETER;
  const u32 timeout = InfoOf(Handle).OneBitWriteTimeoutUs * 384 / 10;
  NalWriteMacRegister32(Handle, kOtpControl, nalids::kAmbriOtpUnlockValue);
  NAL_STATUS result = NAL_SUCCESS;
  u32 read_back = 0;
  for (u32 round = 0; round < kRounds; round++) {
    NalReadOtp32(Handle, Offset & ~3u, &read_back);
    if (read_back == Value) {
      result = NAL_SUCCESS;
      break;
    }
    result = _NalAmbriWaitOtpReady(Handle, kReadyMask, kReadyValue, timeout, kReadyStepUs);
    if (result != NAL_SUCCESS) break;
    NalWriteMacRegister32(Handle, kOtpData + (Offset & ~3u), Value);
    result = _NalAmbriWaitOtpReady(Handle, kReadyMask, kReadyValue, timeout, kReadyStepUs);
    if (result != NAL_SUCCESS) break;
    result = NAL_OTP_ACCESS_FAILED;
  }
  NalWriteMacRegister32(Handle, kOtpControl, 0);
  if (result != NAL_SUCCESS) {
    NalDebugPrint(kOtpMask,
                  "_NalAmbriADWriteOtp32:\t%s\n\tByteOffset\t\t= %08X\n\tBuffer\t\t=%08X\n"
                  "\t\tReg32Value\t\t=%08X\n\n",
                  NalGetStatusCodeDescription(result), Offset, Value, read_back);
  }
  return result;
}

NAL_STATUS _NalAmbriADGetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN* Locked) {
  u32 index = 0;
  if (Locked == nullptr || !LockIndex(Handle, Offset, &index)) return NAL_INVALID_PARAMETER;
  *Locked = (NalReadMacRegister32Value(Handle, kOtpLock + 4 * index) & 1) != 0 ? TRUE : FALSE;
  NalDebugPrint(kOtpMask, "_NalAmbriADGetOtpLockBit:\n\tLockBitIndex\t\t= %08X\n\t*LockBit\t\t=%08X\n",
                index, *Locked);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriADSetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN Lock) {
  u32 index = 0;
  if (!LockIndex(Handle, Offset, &index)) return NAL_INVALID_PARAMETER;
  const u32 short_timeout = InfoOf(Handle).OneBitWriteTimeoutUs * 12 / 10;
  const u32 wanted = Lock ? 1 : 0;
  NalWriteMacRegister32(Handle, kOtpControl, nalids::kAmbriOtpUnlockValue);
  NAL_STATUS result = NAL_SUCCESS;
  BOOLEAN locked = FALSE;
  bool first_wait = true;
  auto wait = [&] {
    const u32 timeout = first_wait ? short_timeout * 32 : short_timeout;
    first_wait = false;
    return _NalAmbriWaitOtpReady(Handle, kReadyMask, kReadyValue, timeout, kReadyStepUs);
  };
  for (u32 round = 0; round < kRounds; round++) {
    NalGetOtpLockBit(Handle, Offset, &locked);
    if ((locked ? 1u : 0u) == wanted) {
      result = NAL_SUCCESS;
      break;
    }
    if ((result = wait()) != NAL_SUCCESS) break;
    NalWriteMacRegister32(Handle, kOtpLock + 4 * index, wanted);
    if ((result = wait()) != NAL_SUCCESS) break;
    result = NAL_OTP_ACCESS_FAILED;
  }
  NalWriteMacRegister32(Handle, kOtpControl, 0);
  if (result != NAL_SUCCESS) {
    NalDebugPrint(kOtpMask,
                  "_NalAmbriADSetOtpLockBit:\t%s\n\tLockBitIndex\t\t= %08X\n\tLockBit\t\t=%08X\n"
                  "\t\tReg32Value\t\t=%08X\n\n",
                  NalGetStatusCodeDescription(result), index, wanted, locked ? 1u : 0u);
  }
  return result;
}

NAL_STATUS _NalAmbriADGetOtpProtectionStatus(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Enabled) {
  if (Enabled == nullptr) return NAL_INVALID_PARAMETER;
  *Enabled = (NalReadMacRegister32Value(Handle, kOtpProtection) & 1) != 0 ? TRUE : FALSE;
  NalDebugPrint(kOtpMask, "_NalAmbriADGetOtpProtectionStatus:\n\tProtectingEnabled\t\t= %08X\n",
                *Enabled);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteShadowRamWordSrwr(NAL_ADAPTER_HANDLE Handle, u32 WordOffset, u16 Value) {
  NalWriteMacRegister32(Handle, kShadowRamWrite,
                        WordOffset << 2 | static_cast<u32>(Value) << 16 | kSrwrStart);
  for (u32 i = 0; i < 100; i++) {
    if (NalReadMacRegister32Value(Handle, kShadowRamWrite) & kSrwrDone) return NAL_SUCCESS;
    NalDelayMicroseconds(5);
  }
  return NAL_INVALID_ADAPTER_HANDLE;
}

NAL_STATUS _NalAmbriWriteOtpToShadowRam(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes) {
  if (Image == nullptr || Bytes > 2 * kShadowRamWords) return NAL_INVALID_PARAMETER;
  for (u32 word = 0; word < kShadowRamWords; word++) {
    const NAL_STATUS status = _NalAmbriWriteShadowRamWordSrwr(Handle, word, 0);
    if (status != NAL_SUCCESS) return status;
  }
  // A last odd byte is the low byte of its word (the high byte stays 0).
  for (u32 word = 0; 2 * word < Bytes; word++) {
    const u32 low = Image[2 * word];
    const u32 high = 2 * word + 1 < Bytes ? Image[2 * word + 1] : 0;
    const NAL_STATUS status = _NalAmbriWriteShadowRamWordSrwr(Handle, word, static_cast<u16>(low | high << 8));
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}
