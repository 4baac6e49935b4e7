// The firmware's NVM configuration fields (read 0x0704, write 0x0705, the
// current and the default set) under the Tools AQ or under the NVM lock,
// whether the NVM offers them, and the feature-configuration list the
// shadow RAM points to, on the device and inside an NVM image.
#include <vector>

#include "fenra_eeprom.h"
#include "fenra_i_aq.h"
#include "fenra_nvm_cmd.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

// 0x0704: bit 0 all fields (id 0), bit 1 the default set; 0x0705: 2 for
// the default set.
u8 ReadFlags(u32 FieldId, u8 Default) {
  return static_cast<u8>((FieldId == 0 ? 0x1 : 0) | (Default ? 0x2 : 0));
}
u8 WriteFlags(u8 Default) { return Default ? 0x2 : 0; }

NAL_STATUS SendRead(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size, u16* Count,
                    u8 Default) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return fenra_aq_read_nvm_config(hw, ReadFlags(FieldId, Default), FieldId, Buffer, Size, Count,
                                  nullptr) == FENRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_AQ_COMMAND_FAILED;
}
NAL_STATUS SendWrite(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count, u8 Default) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return fenra_aq_write_nvm_config(hw, WriteFlags(Default), Buffer, Size, Count, nullptr) ==
                 FENRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_AQ_COMMAND_FAILED;
}

// The list's first word from a feature-configuration pointer (bits 14:0 a
// word, or with bit 15 a 2048-word unit); false when there is no list.
bool ListStart(u16 Pointer, u32* Start) {
  if ((Pointer & 0x7FFF) == 0x7FFF) return false;
  *Start = (Pointer & 0x8000) != 0 ? u32{Pointer & 0x7FFFu} * 2048 : Pointer;
  return true;
}

void WordsToEntry(u16 First, u16 Second, u8* Entry) {
  Entry[0] = static_cast<u8>(First >> 8);
  Entry[1] = static_cast<u8>(First);
  Entry[2] = static_cast<u8>(Second >> 8);
  Entry[3] = static_cast<u8>(Second);
}

}  // namespace

NAL_STATUS _NalFenraReadNvmConfigUnderToolsAq(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                              void* Buffer, u16 Size, u16* Count, u8 Default) {
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, TRUE);
  if (status != NAL_SUCCESS) return status;
  status = SendRead(Handle, FieldId, Buffer, Size, Count, Default);
  _NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS _NalFenraWriteNvmConfigUnderToolsAq(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size,
                                               u16 Count, u8 Default) {
  NAL_STATUS status = _NalFenraAcquireToolsAq(Handle, TRUE);
  if (status != NAL_SUCCESS) return status;
  status = SendWrite(Handle, Buffer, Size, Count, Default);
  _NalFenraReleaseToolsAq(Handle);
  return status;
}

NAL_STATUS _NalFenraReadNvmConfigUnderNvmLock(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                              void* Buffer, u16 Size, u16* Count, u8 Default) {
  NalFenraNvmOwnership ownership(Handle, FALSE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  return SendRead(Handle, FieldId, Buffer, Size, Count, Default);
}

NAL_STATUS _NalFenraWriteNvmConfigUnderNvmLock(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size,
                                               u16 Count, u8 Default) {
  NalFenraNvmOwnership ownership(Handle, TRUE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  return SendWrite(Handle, Buffer, Size, Count, Default);
}

NAL_STATUS _NalFenraReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                  u16* Count) {
  return _NalFenraReadNvmConfigUnderToolsAq(Handle, FieldId, Buffer, Size, Count, 0);
}
NAL_STATUS _NalFenraWriteNvmConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count) {
  return _NalFenraWriteNvmConfigUnderToolsAq(Handle, Buffer, Size, Count, 0);
}
NAL_STATUS _NalFenraReadNvmDefaultConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer,
                                         u16 Size, u16* Count) {
  return _NalFenraReadNvmConfigUnderToolsAq(Handle, FieldId, Buffer, Size, Count, 1);
}
NAL_STATUS _NalFenraWriteNvmDefaultConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size,
                                          u16 Count) {
  return _NalFenraWriteNvmConfigUnderToolsAq(Handle, Buffer, Size, Count, 1);
}
NAL_STATUS _NalFenraReadNvmConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                                void* Buffer, u16 Size, u16* Count) {
  return _NalFenraReadNvmConfigUnderNvmLock(Handle, FieldId, Buffer, Size, Count, 0);
}
NAL_STATUS _NalFenraWriteNvmConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, void* Buffer,
                                                 u16 Size, u16 Count) {
  return _NalFenraWriteNvmConfigUnderNvmLock(Handle, Buffer, Size, Count, 0);
}
NAL_STATUS _NalFenraReadNvmDefaultConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, u32 FieldId,
                                                       void* Buffer, u16 Size, u16* Count) {
  return _NalFenraReadNvmConfigUnderNvmLock(Handle, FieldId, Buffer, Size, Count, 1);
}
NAL_STATUS _NalFenraWriteNvmDefaultConfigBaseDriverMode(NAL_ADAPTER_HANDLE Handle, void* Buffer,
                                                        u16 Size, u16 Count) {
  return _NalFenraWriteNvmConfigUnderNvmLock(Handle, Buffer, Size, Count, 1);
}

BOOLEAN _NalFenraIsNvmConfigAccessSupported(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return FALSE;
  if (adapter->MacType == NAL_FENRAB) return TRUE;
  if (adapter->MacType != NAL_FENRAA) return FALSE;
  if (!_NalFenraDeviceIn(adapter->DeviceId, nalids::fenra::kNvmConfig)) return FALSE;
  for (const u32 word : {NAL_FENRA_SR_FEATURE_CONFIG_POINTER, NAL_FENRA_SR_METADATA_POINTER,
                         NAL_FENRA_SR_IMMEDIATE_FIELDS_POINTER}) {
    u16 value = 0;
    if (NalReadShadowRam16(Handle, word, &value) != NAL_SUCCESS) return FALSE;
    if (NalFenraIsPointerAbsent(value)) return FALSE;
  }
  return TRUE;
}

NAL_STATUS _NalFenraReadFeatureConfigFromDevice(NAL_ADAPTER_HANDLE Handle, u8* Entries,
                                                u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  u16 pointer = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, NAL_FENRA_SR_FEATURE_CONFIG_POINTER, &pointer);
  if (status != NAL_SUCCESS) return status;
  u32 start = 0;
  if (!ListStart(pointer, &start)) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  u16 length = 0;
  status = NalReadShadowRam16(Handle, start, &length);
  if (status != NAL_SUCCESS) return status;
  const u32 entries = length / 2u;
  if (Entries == nullptr) {
    *Count = entries;
    return NAL_SUCCESS;
  }
  if (entries > *Count) {
    *Count = entries;
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (entries == 0) {
    *Count = 0;
    return NAL_SUCCESS;
  }
  std::vector<u16> words;
  try {
    words.resize(2u * entries);
  } catch (...) {
    return NAL_NOT_ENOUGH_SPACE;
  }
  status = NalReadShadowRamBuffer16(Handle, start + 1, 2u * entries, words.data());
  if (status == NAL_SUCCESS) {
    for (u32 i = 0; i < entries; i++) WordsToEntry(words[2 * i], words[2 * i + 1], Entries + 4 * i);
    *Count = entries;
  }
  return status;
}

NAL_STATUS _NalFenraReadFeatureConfigFromImage(NAL_ADAPTER_HANDLE, u16* Image, u32 ImageWords,
                                               u8* Entries, u32* Count) {
  if (Image == nullptr || Count == nullptr || ImageWords <= NAL_FENRA_SR_FEATURE_CONFIG_POINTER) {
    return NAL_INVALID_PARAMETER;
  }
  u32 start = 0;
  if (!ListStart(Image[NAL_FENRA_SR_FEATURE_CONFIG_POINTER], &start)) {
    *Count = 0;
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  if (start >= ImageWords) {
    *Count = 0;
    return NAL_FLASH_BAD_IMAGE;
  }
  const u32 entries = Image[start] / 2u;
  if (Entries == nullptr) {
    *Count = entries;
    return NAL_SUCCESS;
  }
  if (entries > *Count) {
    *Count = entries;
    return NAL_NOT_ENOUGH_SPACE;
  }
  for (u32 i = 0; i < entries; i++) {
    const u32 second = start + 2 * i + 2;
    if (second >= ImageWords) {
      *Count = i;
      return NAL_FLASH_BAD_IMAGE;
    }
    WordsToEntry(Image[second - 1], Image[second], Entries + 4 * i);
  }
  *Count = entries;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteFeatureConfigToImage(NAL_ADAPTER_HANDLE, u16* Image, u32 ImageWords,
                                              u8* Entries, u32 Count) {
  if (Image == nullptr || (Entries == nullptr && Count != 0) ||
      ImageWords <= NAL_FENRA_SR_FEATURE_CONFIG_POINTER) {
    return NAL_INVALID_PARAMETER;
  }
  u32 start = 0;
  if (!ListStart(Image[NAL_FENRA_SR_FEATURE_CONFIG_POINTER], &start)) return NAL_FEATURE_NOT_ENABLED_IN_HW;
  if (start >= ImageWords) return NAL_FLASH_BAD_IMAGE;
  if (Count > Image[start] / 2u) return NAL_INVALID_PARAMETER;
  // The whole list must fit before anything is written, so that a list
  // that runs off the image leaves it unchanged.
  if (u64{start} + 2u * Count >= ImageWords) return NAL_FLASH_BAD_IMAGE;
  Image[start] = static_cast<u16>(2 * Count);
  for (u32 i = 0; i < Count; i++) {
    const u8* e = Entries + 4 * i;
    Image[start + 2 * i + 1] = static_cast<u16>(e[0] << 8 | e[1]);
    Image[start + 2 * i + 2] = static_cast<u16>(e[2] << 8 | e[3]);
  }
  return NAL_SUCCESS;
}
