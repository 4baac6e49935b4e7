// The Dovra module's flash reads in base-driver mode: the image and a range,
// read in dwords through the flash accessors the mode installs, the
// ownership paused every 4096 dwords.
#include "dovra_flash.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"

NAL_STATUS _NalDovraBaseDriverReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size,
                                            u32* Buffer, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering _NalDovraBaseDriverReadFlashData\n");
  if (!_NalIsHandleValid(Handle)) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Invalid adapter handle!");
    return NAL_INVALID_PARAMETER;
  }
  if (Buffer == nullptr ||
      static_cast<u64>(Offset) + Size > _NalHandleToStructurePtr(Handle)->FlashInfo.FlashChipSize) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Trying to read beyond flash size!");
    return NAL_INVALID_PARAMETER;
  }
  u32 window = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &window);
  if (status != NAL_SUCCESS) return status;
  if (static_cast<u64>(Offset) + Size > window) {
    if (Offset >= window) {
      NalDebugPrint(NAL_DEBUG_FLASH, "FlashSize lower then offset");
      return NAL_FLASH_BAD_INDEX;
    }
    Size = window - Offset;
    NalDebugPrint(NAL_DEBUG_FLASH, "FlashSize %x", window);
  }
  status = NalAcquireFlashOwnership(Handle, FALSE);
  if (status != NAL_SUCCESS && status != NAL_NOT_IMPLEMENTED) return status;
  status = NAL_SUCCESS;
  const u32 dwords = Size / 4;
  for (u32 i = 0; i < dwords; i++) {
    if (i != 0 && i % NAL_FLASH_PAUSE_EVERY == 0) {
      if (Progress != nullptr) Progress(static_cast<u32>(static_cast<u64>(i) * 400 / Size));
      status = _NalPauseFlashOwnership(Handle, TRUE);
      if (status != NAL_SUCCESS) break;
    }
    status = NalReadFlash32(Handle, Offset + 4 * i, &Buffer[i]);
    if (status != NAL_SUCCESS) break;
  }
  NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalDovraBaseDriverReadFlashImage(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32* Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering _NalDovraBaseDriverReadFlashImage\n");
  if (!_NalIsHandleValid(Handle) || Buffer == nullptr || Size == nullptr) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Invalid adapter handle!");
    return NAL_INVALID_PARAMETER;
  }
  const u32 chip = _NalHandleToStructurePtr(Handle)->FlashInfo.FlashChipSize;
  if (*Size > chip) {
    *Size = chip;
    return NAL_INVALID_PARAMETER;
  }
  u32 window = 0;
  const NAL_STATUS status = NalGetFlashSize(Handle, &window);
  if (status != NAL_SUCCESS) return status;
  if (*Size < window) {
    *Size = window;
    return NAL_NOT_ENOUGH_SPACE;
  }
  return _NalDovraBaseDriverReadFlashData(Handle, 0, *Size, Buffer, Progress);
}
