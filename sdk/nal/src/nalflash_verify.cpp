// Generic verification of a written flash image and of one NVM module, and
// the copy of a shadow-RAM image into a caller's buffer.
#include <algorithm>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalflashserial.h"

namespace {

// Progress is reported every this many bytes of the first pass.
constexpr u32 kProgressEveryBytes = 1000;

u32 Percent(u64 Done, u64 Total) {
  return Total == 0 ? 100 : static_cast<u32>(Done * 100 / Total);
}

}  // namespace

NAL_STATUS _NalGenericVerifyFlashImage(NAL_ADAPTER_HANDLE Handle, u32 StartOffset, u8* Image,
                                       u32 ImageSize, u32* FailOffset,
                                       NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || FailOffset == nullptr) return NAL_INVALID_PARAMETER;
  u32 window = 0;
  u32 chip = 0;
  NalGetFlashSize(Handle, &window);
  NalGetFlashChipSize(Handle, &chip);
  if (chip < ImageSize) return NAL_FLASH_TOO_SMALL;

  // Leading bytes the family leaves out, then the caller's start.
  u32 skip = 0;
  const auto verify_offset = NalSlots(Handle).GetVerifyOffset;
  if (verify_offset != nullptr) {
    const NAL_STATUS status = verify_offset(Handle, Image, ImageSize, &skip);
    if (status != NAL_SUCCESS && status != NAL_NOT_IMPLEMENTED) return status;
  }
  // Every byte from the first one compared up to the image's end is compared
  // (in 64 bits, so that a large skip cannot wrap).
  const u64 first = static_cast<u64>(skip) + StartOffset;
  const u64 end = ImageSize;

  NAL_STATUS status = NalAcquireFlashOwnership(Handle, FALSE);
  if (status != NAL_SUCCESS && status != NAL_NOT_IMPLEMENTED) return status;
  status = NAL_SUCCESS;

  u64 i = first;
  for (; i < end && i < window; i++) {
    if (Progress != nullptr && i % kProgressEveryBytes == 0) Progress(Percent(i, end));
    u8 byte = 0;
    if (NalReadFlash8(Handle, static_cast<u32>(i), &byte) != NAL_SUCCESS) {
      *FailOffset = static_cast<u32>(i);
      status = NAL_FLASH_READ_FAILED;
      break;
    }
    if (byte != Image[i]) {
      *FailOffset = static_cast<u32>(i);
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
  }
  NalReleaseFlashOwnership(Handle);

  // Beyond the window: one bit-banged read of the rest.
  if (status == NAL_SUCCESS && end > window) {
    const u32 count = static_cast<u32>(end - window);
    u8* beyond = static_cast<u8*>(NalAllocateMemory(count, __FILE__, __LINE__));
    if (beyond == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
    i = std::max<u64>(i, window);
    if (_NalSerialFlashReadBlock(Handle, count, beyond, window, Progress, Percent(i, end)) !=
        NAL_SUCCESS) {
      *FailOffset = static_cast<u32>(i);
      status = NAL_FLASH_READ_FAILED;
    }
    for (; status == NAL_SUCCESS && i < end; i++) {
      if (beyond[i - window] != Image[i]) {
        *FailOffset = static_cast<u32>(i);
        status = NAL_FLASH_BAD_IMAGE;
      }
    }
    NalFreeMemory(beyond, __FILE__, __LINE__);
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  return status;
}

NAL_STATUS _NalGenericVerifyNvmModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                      NAL_FLASH_MODULES Module, u32* FailOffset,
                                      NAL_FLASH_PROGRESS_CALLBACK Progress) {
  static const char kName[] = "_NalGenericVerifyNvmModule";
  if (Handle == nullptr || Image == nullptr || FailOffset == nullptr || ImageSize == 0) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error: Invalid parameter\n", kName);
    return NAL_INVALID_PARAMETER;
  }
  if (!NalIsFlashModuleSupported(Handle, Module)) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error: Module %d is not supported\n", kName, Module);
    return NAL_WRONG_MODULE_FOR_DEVICE;
  }
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashModuleSize(Handle, Module, &flash_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "Error: Unable to get module size\n");
    return status;
  }
  u8* module = nullptr;
  u32 module_size = 0;
  status = NalGetModuleFromComboImage(Handle, Module, Image, ImageSize, &module, &module_size);
  if (status == NAL_FLASH_REGION_EMPTY) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error 0x%X - Empty module %d pointer\n", kName, status,
                  Module);
    return status;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error 0x%X - Problem getting module %d from combo image\n",
                  kName, status, Module);
    return status;
  }
  if (module_size > flash_size) {
    NalDebugPrint(NAL_DEBUG_FLASH,
                  "%s: Error: Mismatch between sizes of module %d in flash (%d bytes) and file "
                  "(%d bytes)\n",
                  kName, Module, flash_size, module_size);
    return NAL_EEPROM_SIZE_INCORRECT;
  }
  u8* from_flash = static_cast<u8*>(NalAllocateMemory(module_size, __FILE__, __LINE__));
  if (from_flash == nullptr) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error: Unable to allocate ModuleBufferFromFlash memory\n",
                  kName);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  status = NalReadFlashModule(Handle, Module, 0, from_flash, module_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "%s: Error 0x%X - read module %d failed\n", kName, status,
                  Module);
  } else {
    const u32 tenth = std::max<u32>(module_size / 10, 1);
    for (u32 offset = 0; offset < module_size; offset++) {
      if (from_flash[offset] != module[offset]) {
        *FailOffset = offset;
        status = NAL_FLASH_BAD_IMAGE;
        NalDebugPrint(NAL_DEBUG_FLASH,
                      "%s: Error 0x%X - module %d verification failed on offset 0x%X\n", kName,
                      status, Module, offset);
        break;
      }
      if (Progress != nullptr && offset % tenth == 0) {
        Progress(Percent(static_cast<u64>(offset) + 1, module_size));
      }
    }
  }
  NalFreeMemory(from_flash, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalGenericWriteShadowRamImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 WordCount, BOOLEAN AllWords, u16* Buffer,
                                                  u32 BufferWordCount) {
  if (Handle == nullptr) return NAL_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return NAL_EEPROM_BAD_IMAGE;
  const u32 count = std::min(WordCount, BufferWordCount);
  NalUpdateEepromSizeWord(Handle, Image, count, nullptr);
  for (u32 i = AllWords ? 0 : 3; i < count; i++) Buffer[i] = Image[i];
  return NAL_SUCCESS;
}
