// The Fenra shadow RAM through the OS base driver (driverless mode): word
// reads and writes, runs of words in 4 KB pages (word by word on a page
// that holds protected words), the checksum commit and check, and the
// shared image write. Every base-driver call is repeated while the driver
// answers busy, for 180 s at most.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fenra_eeprom.h"
#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kMask = 0x80000;
constexpr u32 kBusyRetryUs = 100000;
constexpr u32 kBusyRetries = 180000000 / kBusyRetryUs;  // 180 s
constexpr u32 kPage = 4096;
constexpr u32 kWordModeStart = 0xF000;  // the last 4 KB of the shadow RAM
constexpr u32 kFirmwareVersionOffset = 968;

template <typename Call>
NAL_STATUS RetryBusy(Call&& call) {
  NAL_STATUS status = call();
  for (u32 i = 0; status == NAL_FLASH_BUSY && i < kBusyRetries; i++) {
    NalDelayMicroseconds(kBusyRetryUs);
    status = call();
  }
  return status;
}

NAL_STATUS WaitForCompletion(NAL_ADAPTER_HANDLE Handle, u32 TimeoutMs, u32 IntervalUs) {
  return _NalFenraBaseDriverWaitForCompletion(Handle, TimeoutMs, IntervalUs);
}

bool CompletionOk(NAL_STATUS Status) { return Status == NAL_SUCCESS || Status == NAL_FLASH_WRITE_ACTIVE; }

NAL_STATUS ShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  if (NalGetShadowRamSize(Handle, Size) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Can not retrieve Eeprom size.\n");
    return NAL_EEPROM_SIZE_INCORRECT;
  }
  return NAL_SUCCESS;
}

NAL_STATUS WriteWord(NAL_ADAPTER_HANDLE Handle, u32 Flags, u32 Offset, u16 Value) {
  return RetryBusy([&] { return _NalBaseDriverWriteEeprom16(Handle, Flags, Offset, Value); });
}

NAL_STATUS WriteBytes(NAL_ADAPTER_HANDLE Handle, u32 Mode, u32 Offset, u8* Data, u32 Bytes) {
  return RetryBusy([&] { return _NalBaseDriverWriteFlash(Handle, Mode, 0, 0, Offset, Data, Bytes); });
}

}  // namespace

NAL_STATUS _NalFenraBaseDriverReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) {
    NalDebugPrint(kMask, "Error: Invalid parameter.\n");
    return NAL_INVALID_PARAMETER;
  }
  u32 size = 0;
  NAL_STATUS status = ShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (Offset >= size) {
    NalDebugPrint(kMask, "Error: Offset is beyond Eeprom/Shadow RAM limit.\n");
    return NAL_INVALID_PARAMETER;
  }
  return RetryBusy([&] { return _NalBaseDriverReadEeprom16(Handle, Offset, Value); });
}

NAL_STATUS _NalFenraBaseDriverReadEepromBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Words,
                                                 u16* Buffer) {
  if (Buffer == nullptr || Words == 0) {
    NalDebugPrint(kMask, "Error: Invalid parameter.\n");
    return NAL_INVALID_PARAMETER;
  }
  u32 size = 0;
  NAL_STATUS status = ShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (Offset >= size || Words > size - Offset) {
    NalDebugPrint(kMask, "Error: Offset is beyond Eeprom limit.\n");
    return NAL_INVALID_PARAMETER;
  }
  return NalReadFlashModule(Handle, NAL_FLASH_MODULE_SHADOW_RAM, 2 * Offset,
                            reinterpret_cast<u8*>(Buffer), 2 * Words);
}

NAL_STATUS _NalFenraBaseDriverWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  u32 size = 0;
  NAL_STATUS status = ShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  if (Offset >= size) {
    NalDebugPrint(kMask, "Error: Offset is beyond Eeprom limit.\n");
    return NAL_INVALID_PARAMETER;
  }
  status = WriteWord(Handle, 3, Offset, Value);
  if (status == NAL_SUCCESS) WaitForCompletion(Handle, 180000, 100000);
  return status;
}

NAL_STATUS _NalFenraBaseDriverWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset,
                                                     u32 Words, u16* Buffer) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  if (NalGetShadowRamSize(Handle, &size) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Can not retrieve Eeprom size.\n");
    return NAL_EEPROM_SIZE_INCORRECT;
  }
  if (Words > size) {
    NalDebugPrint(kMask, "Error: Buffer to write is bigger than Shadow RAM size.\n");
    return NAL_INVALID_PARAMETER;
  }
  if (Words == 0 || Offset >= size || Words > size - Offset) {
    NalDebugPrint(kMask, "Error: Offset is beyond Eeprom limit.\n");
    return NAL_EEPROM_BAD_INDEX;
  }
  std::vector<u8> bytes;
  try {
    bytes.resize(2u * Words);
  } catch (...) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  std::memcpy(bytes.data(), Buffer, bytes.size());
  const u32 total = static_cast<u32>(bytes.size());
  u32 mode = total > kPage ? 1 : 3;
  u32 piece = total > kPage ? kPage : total;
  u32 interval = 20000;
  bool words = false;
  u32 words_from = 0;  // where word-by-word writing began
  NAL_STATUS status = NAL_SUCCESS;
  for (u32 p = 0; p < total;) {
    if (words && p % kPage == 0 && p != words_from) {
      words = false;
      piece = kPage;
      interval = 20000;
    }
    u32 length = std::min(piece, total - p);
    u32 this_mode = mode;
    if (mode == 1 && p + length >= total) this_mode = 2;  // the last piece
    status = WriteBytes(Handle, this_mode, 2 * Offset + p, bytes.data() + p, length);
    if (status == NAL_FLASH_REGION_PROTECTED) {
      if (length > 2) {
        NalDebugPrint(kMask,
                      "Read Only word detected on page at address %d, switch to writing word by "
                      "word.\n",
                      2 * Offset + p);
        words = true;
        words_from = p;
        mode = 1;
        piece = 2;
        interval = 1000;
        status = NAL_SUCCESS;
        continue;  // the same position again, word by word
      }
      status = NAL_SUCCESS;  // a protected word stays as it is
      p += length;
      continue;
    }
    if (status != NAL_SUCCESS) break;
    const NAL_STATUS done = WaitForCompletion(Handle, 4000, interval);
    if (!CompletionOk(done)) {
      status = done;
      break;
    }
    p += length;
  }
  return status;
}

NAL_STATUS _NalFenraBaseDriverUpdateSRChecksum(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = WriteWord(Handle, 1, NAL_FENRA_SR_CHECKSUM, FENRA_SR_SW_CHECKSUM_BASE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Timeout while sending IOCLT.\n");
    return status;
  }
  status = WaitForCompletion(Handle, 180000, 100000);
  if (!CompletionOk(status)) {
    NalDebugPrint(kMask, "Error: Waiting for completion timeout.\n");
    return status;
  }
  u8 value = static_cast<u8>(FENRA_SR_SW_CHECKSUM_BASE);
  status = WriteBytes(Handle, 4, 0, &value, 1);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Can't update EEPROM checksum.\n");
    return status;
  }
  status = WaitForCompletion(Handle, 180000, 100000);
  if (!CompletionOk(status)) {
    NalDebugPrint(kMask, "Error: Waiting for checksum update completion timeout.\n");
    return status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBaseDriverUpdateEepromChecksum(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = _NalFenraBaseDriverUpdateSRChecksum(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: EEPROM checksum update.\n");
    return status;
  }
  if (NalVerifyShadowRamSwChecksum(Handle) == NAL_SUCCESS) {
    NalDebugPrint(kMask, "EEPROM checksum updated.\n");
    return NAL_SUCCESS;
  }
  status = _NalFenraBaseDriverUpdateSRChecksum(Handle);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: EEPROM checksum update again.\n");
  return status;
}

NAL_STATUS _NalFenraBaseDriverVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  u32 size = 0;
  NAL_STATUS status = ShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  std::vector<u16> words;
  try {
    words.resize(size);
  } catch (...) {
    NalDebugPrint(0x240000, "Can't allocate memory for Shadoe RAM module\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  if (size == 0) return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  u16 stored = 0;
  u16 vpd = 0;
  u16 alt = 0;
  if ((status = NalReadShadowRam16(Handle, NAL_FENRA_SR_CHECKSUM, &stored)) != NAL_SUCCESS ||
      (status = NalReadShadowRam16(Handle, NAL_FENRA_SR_VPD_POINTER, &vpd)) != NAL_SUCCESS ||
      (status = NalReadShadowRam16(Handle, NAL_FENRA_SR_PCIE_ALT_POINTER, &alt)) != NAL_SUCCESS ||
      (status = NalReadShadowRamBuffer16(Handle, 0, size, words.data())) != NAL_SUCCESS) {
    return status;
  }
  u16 sum = 0;
  for (u32 i = 0; i < size; i++) {
    if (i == NAL_FENRA_SR_CHECKSUM) continue;
    if (i >= vpd && i < u32{vpd} + FENRA_SR_VPD_MODULE_MAX_SIZE) continue;
    if (i >= alt && i < u32{alt} + FENRA_SR_PCIE_ALT_MODULE_MAX_SIZE) continue;
    sum = static_cast<u16>(sum + words[i]);
  }
  return static_cast<u16>(FENRA_SR_SW_CHECKSUM_BASE - sum) == stored ? NAL_SUCCESS
                                                                      : NAL_EEPROM_ASF_CRC_CALC_FAILED;
}

NAL_STATUS _NalFenraBaseDriverWriteSharedEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                     u32 ImageWords, BOOLEAN KeepImageMacs,
                                                     BOOLEAN KeepImagePointers, u16* Reference) {
  (void)KeepImagePointers;  // pointer words are never copied on this path
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || !(adapter->InitFlags & NAL_FENRA_INIT_NVM_ACCESS)) {
    NalDebugPrint(kMask,
                  "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper "
                  "init level.\n",
                  __func__);
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  u32 version = 0;
  u8 raw[4] = {};
  if (_NalFenraGetFirmwareVersionFromFlash(Handle, &version) != NAL_SUCCESS ||
      NalReadFlashModule(Handle, NAL_FLASH_MODULE_FIRMWARE, kFirmwareVersionOffset, raw,
                         sizeof(raw)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read flash module.\n");
    return NAL_FLASH_READ_FAILED;
  }
  version = u32{raw[2]} | u32{raw[3]} << 8 | u32{raw[0]} << 16 | u32{raw[1]} << 24;
  NalDebugPrint(kMask, "FW version from flash: %X.\n", version);
  NAL_STATUS status = NAL_SUCCESS;
  if (!KeepImageMacs) {
    status = _NalFenraWriteMacAddressToImage(Handle, Image, ImageWords);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "%s: Can not update image to write", __func__);
      return status;
    }
  }
  const u32 total = 2 * ImageWords;
  u8* bytes = reinterpret_cast<u8*>(Image);
  u32 piece = 2;
  u32 interval = 1000;
  u32 flag = 0;
  bool read_only_met = false;
  for (u32 p = 0; p < total;) {
    if (p == kWordModeStart) {
      piece = 2;
      interval = 1000;
    } else if (p >= kPage && p % kPage == 0 && p < kWordModeStart && !read_only_met) {
      piece = kPage;
      interval = 20000;
    }
    read_only_met = false;
    const u32 length = std::min(piece, total - p);
    if (length <= 2) {
      const u32 word = p / 2;
      if ((Reference != nullptr && Reference[word] == Image[word]) ||
          _NalFenraIsFlashModulePointer(Handle, version, word)) {
        p += length;
        continue;
      }
    }
    NalDebugPrint(kMask, "Write offset: 0x%X, data size %d.\n", p, length);
    status = WriteBytes(Handle, flag, p, bytes + p, length);
    flag = 1;
    if (status == NAL_FLASH_REGION_PROTECTED) {
      status = NAL_SUCCESS;
      if (length > 2) {
        NalDebugPrint(kMask,
                      "Read Only word detected on page at address %d, switch to writing word by "
                      "word.\n",
                      p);
        piece = 2;
        interval = 1000;
        read_only_met = true;
        continue;
      }
      p += length;
      continue;
    }
    if (status != NAL_SUCCESS) {
      _NalFenraBaseDriverResetFlashWrite(Handle, NAL_FLASH_MODULE_SHADOW_RAM);
      NalDebugPrint(kMask, "Error: Can not write Shadow RAM, offset: %d.\n", p);
      return status;
    }
    const NAL_STATUS done = WaitForCompletion(Handle, 4000, interval);
    if (!CompletionOk(done)) return done;
    p += length;
  }
  status = NalUpdateShadowRamSwChecksum(Handle);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: Can not update Shadow RAM checksum in flash.\n");
  return status;
}
