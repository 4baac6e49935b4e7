// DovraF's NVM feature configuration (a section of (id, value) word pairs
// behind NVM word 0x49) read from the device or an image and carried from
// the device into an image; the immediate fields behind word 0x4E; the
// firmware's NVM configuration write; and the forced flash access through
// memory-mapped registers.
#include <algorithm>

#include "dovra_eeprom.h"
#include "dovra_flash.h"
#include "dovra_hic.h"
#include "dovra_i_secrev.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr u32 kEntryMask = 0x10000;
constexpr u32 kErrorMask = 0x80000;
constexpr u32 kFeatureConfigPointer = 0x49;
constexpr u32 kImmediateFieldPointer = 0x4E;
constexpr u16 kNoSection = 0x7FFF;
constexpr u16 kEndOfList = 0xFFFF;
constexpr u32 kEntryBytes = 4;

constexpr u8 kCmdNvmConfiguration = 0x3A;
constexpr u32 kConfigHeaderBytes = 12;
// The block the firmware takes: the host-interface memory after the header.
constexpr u32 kConfigDataBytes = DOVRA_HI_MAX_BLOCK_BYTE_LENGTH - kConfigHeaderBytes;
constexpr u32 kHicTimeoutMs = 500;

// The section's first word: bit 15 counts the pointer in 4 KB units.
u32 SectionStart(u16 Pointer) {
  return (Pointer & 0x8000) ? static_cast<u32>(Pointer & 0x7FFF) * 2048 : Pointer;
}

// Entries 0 to n - 1 of a section's words (after the length) in the
// caller's form, up to an id of 0xFFFF; the count converted.
u32 ToEntries(const u16* Words, u32 Entries, u8* Out) {
  u32 k = 0;
  for (; k < Entries; k++) {
    const u16 id = Words[2 * k];
    const u16 value = Words[2 * k + 1];
    if (id == kEndOfList) break;
    Out[kEntryBytes * k] = static_cast<u8>(id >> 8);
    Out[kEntryBytes * k + 1] = static_cast<u8>(id);
    Out[kEntryBytes * k + 2] = static_cast<u8>(value >> 8);
    Out[kEntryBytes * k + 3] = static_cast<u8>(value);
  }
  return k;
}

u16 BigEndian16(const u8* Bytes) {
  return static_cast<u16>(Bytes[0] << 8 | Bytes[1]);
}

// The section start in an image: 0xC86A0005 without a section, 0xC86A2010
// when the pointer word or the section start is outside the image.
NAL_STATUS ImageSectionStart(const u16* Image, u32 ImageWords, u32* Start) {
  if (Image == nullptr || ImageWords <= kFeatureConfigPointer) return NAL_FLASH_BAD_IMAGE;
  const u16 pointer = Image[kFeatureConfigPointer];
  if ((pointer & kNoSection) == kNoSection) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  *Start = SectionStart(pointer);
  return *Start >= ImageWords ? NAL_FLASH_BAD_IMAGE : NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u8* Entries, u32* Count) {
  NalDebugPrint(kEntryMask, "Entering _NalDovraReadNvmConfig\n");
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  u16 pointer = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, kFeatureConfigPointer, &pointer);
  if (status != NAL_SUCCESS) return status;
  if ((pointer & kNoSection) == kNoSection) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  const u32 start = SectionStart(pointer);
  u16 length = 0;
  status = NalReadShadowRam16(Handle, start, &length);
  if (status != NAL_SUCCESS) return status;
  const u32 n = length / 2u;
  if (n == 0) {
    NalDebugPrint(kErrorMask, "No preservation of Feature Configuration on device.\n");
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  if (*Count < n || Entries == nullptr) {
    *Count = n;
    return NAL_NOT_ENOUGH_SPACE;
  }
  u16* words = _NalAllocateZeroed<u16>(length);
  if (words == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  status = NalReadShadowRamBuffer16(Handle, start + 1, length, words);
  if (status == NAL_SUCCESS) *Count = ToEntries(words, n, Entries);
  _NalFreeAndClear(words);
  return status;
}

NAL_STATUS _NalDovraReadNvmConfigFromBuffer(NAL_ADAPTER_HANDLE, const u16* Image, u32 ImageWords,
                                            u8* Entries, u32* Count) {
  NalDebugPrint(kEntryMask, "Entering _NalDovraReadNvmConfigFromBuffer\n");
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  u32 start = 0;
  const NAL_STATUS status = ImageSectionStart(Image, ImageWords, &start);
  if (status != NAL_SUCCESS) return status;
  const u32 n = Image[start] / 2u;
  if (n == 0) {
    NalDebugPrint(kErrorMask, "No preservation of Feature Configuration in the image.\n");
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  if (*Count < n || Entries == nullptr) {
    *Count = n;
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (u64{start} + 1 + 2 * u64{n} > ImageWords) return NAL_FLASH_BAD_IMAGE;
  *Count = ToEntries(Image + start + 1, n, Entries);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteNvmConfigToBuffer(NAL_ADAPTER_HANDLE, u16* Image, u32 ImageWords,
                                           const u8* Entries, u32 Count) {
  NalDebugPrint(kEntryMask, "Entering _NalDovraWriteNvmConfigToBuffer\n");
  u32 start = 0;
  const NAL_STATUS status = ImageSectionStart(Image, ImageWords, &start);
  if (status != NAL_SUCCESS) return status;
  const u32 length = Image[start];
  if (u64{start} + 1 + length > ImageWords) return NAL_FLASH_BAD_IMAGE;
  // No more entries than the section holds.
  if (Count > length / 2u) return NAL_FLASH_BAD_IMAGE;
  if (Count != 0 && Entries == nullptr) return NAL_INVALID_PARAMETER;
  for (u32 k = 0; k < Count; k++) {
    Image[start + 1 + 2 * k] = BigEndian16(Entries + kEntryBytes * k);
    Image[start + 2 + 2 * k] = BigEndian16(Entries + kEntryBytes * k + 2);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraPreserveFeatureConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords) {
  NalDebugPrint(kEntryMask, "Entering _NalDovraPreserveFeatureConfig\n");
  u32 device_count = 0;
  NAL_STATUS status = _NalDovraReadNvmConfig(Handle, nullptr, &device_count);
  if (status != NAL_NOT_ENOUGH_SPACE) return status;
  u8* device = _NalAllocateZeroed<u8>(kEntryBytes * device_count);
  u8* image = nullptr;
  u32 image_count = 0;
  if (device == nullptr) {
    status = NAL_RESOURCE_ALLOCATION_FAILED;
  } else if (status = _NalDovraReadNvmConfig(Handle, device, &device_count);
             status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "Error: Cannot read ANVM Feature Configuration from device.\n");
  } else if (status = _NalDovraReadNvmConfigFromBuffer(Handle, Image, ImageWords, nullptr,
                                                       &image_count);
             status != NAL_NOT_ENOUGH_SPACE) {
    NalDebugPrint(kErrorMask, "Error: Cannot read ANVM Feature Configuration from image.\n");
  } else if (image = _NalAllocateZeroed<u8>(kEntryBytes * image_count); image == nullptr) {
    status = NAL_RESOURCE_ALLOCATION_FAILED;
  } else if (status = _NalDovraReadNvmConfigFromBuffer(Handle, Image, ImageWords, image,
                                                       &image_count);
             status != NAL_SUCCESS) {
    NalDebugPrint(kErrorMask, "Error: Cannot read ANVM Feature Configuration from image.\n");
  } else {
    // Each device value goes into the image's first entry of the same id;
    // ids on one side only keep the image as it is.
    for (u32 d = 0; d < device_count; d++) {
      const u8* from = device + kEntryBytes * d;
      for (u32 i = 0; i < image_count; i++) {
        u8* to = image + kEntryBytes * i;
        if (to[0] == from[0] && to[1] == from[1]) {
          to[2] = from[2];
          to[3] = from[3];
          break;
        }
      }
    }
    status = _NalDovraWriteNvmConfigToBuffer(Handle, Image, ImageWords, image, image_count);
    if (status != NAL_SUCCESS)
      NalDebugPrint(kErrorMask, "Error: Feature Configuration preservation failed.\n");
  }
  _NalFreeAndClear(device);
  _NalFreeAndClear(image);
  return status;
}

NAL_STATUS _NalDovraWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value, u16* Image,
                                        u32 ImageWords) {
  NalDebugPrint(kEntryMask, "Entering _NalDovraWriteImmediateField\n");
  // Given an image, the pointer and the section are the image's own words.
  const auto read = [&](u32 Word, u16* Out) -> NAL_STATUS {
    if (Image == nullptr) return _NalDovraReadShadowRam16(Handle, Word, Out);
    if (Word >= ImageWords) return NAL_FLASH_BAD_IMAGE;
    *Out = Image[Word];
    return NAL_SUCCESS;
  };
  u16 pointer = 0;
  NAL_STATUS status = read(kImmediateFieldPointer, &pointer);
  if (status != NAL_SUCCESS) return status;
  if (pointer == 0xFFFF || pointer == kNoSection) {
    NalDebugPrint(kErrorMask, "ERROR: Invalid Immediate Field module pointer\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  u16 length = 0;
  status = read(pointer, &length);
  if (status != NAL_SUCCESS) return status;
  for (u32 i = 0; i < length; i += 2) {
    u16 id = 0;
    status = read(pointer + 1 + i, &id);
    if (status != NAL_SUCCESS) return status;
    if (id != Id) continue;
    const u32 at = pointer + 2 + i;
    if (Image == nullptr) return NalWriteShadowRam16(Handle, at, Value);
    if (at >= ImageWords) return NAL_FLASH_BAD_IMAGE;
    Image[at] = Value;
    return NAL_SUCCESS;
  }
  NalDebugPrint(kErrorMask, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", Id);
  return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
}

NAL_STATUS _NalDovraWriteNvmConfiguration(NAL_ADAPTER_HANDLE Handle, const u32* Data, u16 Length,
                                          u16 /*Second*/, u8 Flag) {
  NalDebugPrint(kEntryMask, "Entering _NalDovraWriteNvmConfiguration\n");
  // The block is the host-interface memory after the header: the caller's
  // bytes, zeros after them; a block that does not fit is refused.
  if ((Data == nullptr && Length != 0) || Length > kConfigDataBytes) return NAL_INVALID_PARAMETER;
  const u8* bytes = reinterpret_cast<const u8*>(Data);
  for (u32 at = 0; at < kConfigDataBytes; at += 4) {
    u32 word = 0;
    for (u32 b = 0; b < 4 && at + b < Length; b++) word |= static_cast<u32>(bytes[at + b]) << (8 * b);
    NalWriteMacRegister32(Handle, DOVRA_FLEX_MNG + kConfigHeaderBytes + at, word);
  }
  const u32 total = Length + kConfigHeaderBytes;
  alignas(4) u8 header[kConfigHeaderBytes] = {kCmdNvmConfiguration,
                                              static_cast<u8>(total >> 8),
                                              static_cast<u8>(total),
                                              0xFF,
                                              Flag,
                                              0,
                                              0,
                                              0,
                                              static_cast<u8>(Length >> 8),
                                              static_cast<u8>(Length),
                                              0,
                                              0};
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (dovra_host_interface_command(hw, reinterpret_cast<u32*>(header), 4, kHicTimeoutMs, FALSE) !=
          0 ||
      dovra_get_hi_status(hw, nullptr) != 0) {
    NalDebugPrint(kErrorMask, "Failed to write byte 0x%X, breaking!\n", 0u);
    return NAL_FLASH_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteNvmConfigurationPlain(NAL_ADAPTER_HANDLE Handle, u32* Data, u16 Length,
                                               u16 Second) {
  return _NalDovraWriteNvmConfiguration(Handle, Data, Length, Second, 0);
}

NAL_STATUS _NalDovraWriteNvmConfigurationEx(NAL_ADAPTER_HANDLE Handle, u32* Data, u16 Length,
                                            u16 Second) {
  return _NalDovraWriteNvmConfiguration(Handle, Data, Length, Second, 1);
}

NAL_STATUS _NalDovraForceAccessToFlashByRegisters(NAL_ADAPTER_HANDLE Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering _NalDovraForceAccessToFlashByRegisters\n");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_STATUS status = NAL_SUCCESS;
  if (adapter == nullptr) {
    NalDebugPrint(0x200, "Returning early, parameter invalid\n");
    status = NAL_INVALID_PARAMETER;
  } else {
    status = [&] {
      NAL_DEVICE device = {};
      NAL_STATUS result = NalGetDeviceInformation(adapter->DeviceLocation, &device);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(0x200, "NalGetDeviceInformation error\n");
        return result;
      }
      // Memory-mapped register access from here on.
      const u32 flags = InitFlags & ~NAL_DOVRA_INIT_CSR_MASK;
      NAL_FLASH_INFO& flash = adapter->FlashInfo;
      if (flash.VirtualAddress != 0) {
        const u64 physical = u64{flash.PhysicalAddressHigh} << 32 | flash.PhysicalAddressLow;
        NalUnmap(static_cast<u32>(flash.VirtualAddress), static_cast<u32>(physical),
                 static_cast<u32>(physical >> 32), flash.FlashSize);
        flash.VirtualAddress = 0;
        flash.FlashSize = 0;
        flash.FlashChipSize = 0;
        flash.ModuleWords[0] = 0;
      }
      _NalResetFlashAccessOs();
      _NalDovraMapRegisters(adapter, &device);
      _NalDovraGetHw(Handle)->hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
      result = _NalDovraGetFlashPhysicalAddress(adapter, &device);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(0x200, "_NalDovraStoreFlashAddress failed 0x%X\n", result);
        return result;
      }
      result = _NalDovraMapAndIdFlash(adapter);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(0x200, "_NalDovraMapAndIdFlash\n");
        return result;
      }
      _NalDovraInstallInterface(adapter, flags);
      _NalDovraDSetFlashOperations(adapter);  // nothing below DovraD
      return NAL_SUCCESS;
    }();
  }
  NalDebugPrint(0x10200, "_NalReInitializeAdapter returning %x\n", status);
  return status;
}
