// Combined flash images and single modules written into DovraC and later
// adapters without losing the adapter's own data, and module reads. A new
// module never overwrites the running one: it goes to the free
// provisioning area, and then the pointers are swapped (DovraC) or the
// firmware authenticates it and takes it into place (DovraD onwards). The
// shadow-RAM bank of a combined image goes through the shared shadow-RAM
// write.
#include <algorithm>
#include <cstring>

#include "dovra_DovraDef_fw.h"
#include "dovra_eeprom.h"
#include "dovra_flash_write.h"
#include "dovra_i_secrev.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kDebugFlash = 0x80000;
constexpr NAL_DEBUG_MASK kDebugShadowRam = 0xC0000;

constexpr u32 kFlagKeepImageIdentity = 0x2;
constexpr u32 kFlagSkipOptionRom = 0x4;
constexpr u32 kFlagSkipValidation = 0x20;
constexpr u32 kValidateEverything = 0xFFFFFFFF;

constexpr NAL_FLASH_MODULES kBank = NAL_FLASH_MODULE_SHADOW_RAM;
constexpr NAL_FLASH_MODULES kOptionRom = NAL_FLASH_MODULE_OPTION_ROM;
constexpr NAL_FLASH_MODULES kPhyModule = 9;
constexpr NAL_FLASH_MODULES kFirmware = 20;
constexpr NAL_FLASH_MODULES kProvisioning = NAL_FLASH_MODULE_FREE_AREA;
constexpr NAL_FLASH_MODULES kFirstListed = 1;
constexpr NAL_FLASH_MODULES kLastListed = 26;

constexpr u16 kProvisioningPointerWord = 64;
constexpr u16 kProvisioningSizeWord = 65;
constexpr u16 kPhyConfigWord = 25;
constexpr u32 kPhyConfigByte = 1534;  // big-endian word of the PHY module's data
constexpr u16 kChecksumWord = 63;

constexpr NAL_STATUS kModuleUpdateFailed = 0xC86A2F00;

// Bit 9 of the synchronisation register: a module write is in progress.
constexpr u32 kUpdateControlD = 0x10160;
constexpr u32 kUpdateControlF = 0x15F78;
constexpr u32 kUpdateInProgress = 1u << 9;

bool IsDovraF(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType == NAL_DOVRAF;
}
u32 UpdateControlRegister(NAL_ADAPTER_HANDLE Handle) {
  return IsDovraF(Handle) ? kUpdateControlF : kUpdateControlD;
}

// The supported modules among 1 to 26, in increasing order.
u32 ListModules(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES* Modules) {
  u32 count = 0;
  for (NAL_FLASH_MODULES m = kFirstListed; m <= kLastListed; m++)
    if (NalIsFlashModuleSupported(Handle, m) == TRUE) Modules[count++] = m;
  return count;
}

// The shadow-RAM bank of a combined image as words (little-endian byte
// pairs); freed by its owner.
struct BankWords {
  u16* Words = nullptr;
  u32 Count = 0;
  ~BankWords() { _NalFreeAndClear(Words); }
  NAL_STATUS Take(const u8* Start, u32 Bytes) {
    Count = Bytes / 2;
    Words = _NalAllocateZeroed<u16>(Count);
    if (Words == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
    for (u32 i = 0; i < Count; i++)
      Words[i] = static_cast<u16>(Start[2 * i] | Start[2 * i + 1] << 8);
    return NAL_SUCCESS;
  }
};

// Words 64 and 65 (the provisioning area's pointer and size) as the device
// has them.
NAL_STATUS KeepDeviceProvisioningWords(NAL_ADAPTER_HANDLE Handle, BankWords& Bank) {
  for (u16 word : {kProvisioningPointerWord, kProvisioningSizeWord}) {
    if (word >= Bank.Count) continue;
    const NAL_STATUS status = NalReadShadowRam16(Handle, word, &Bank.Words[word]);
    if (status != NAL_SUCCESS) return status;
  }
  return NAL_SUCCESS;
}

using ModuleUpdate = NAL_STATUS (*)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32, u8*, u32);

// Every listed module of the image through the module update, from its
// start; an empty pointer in the image is skipped. Failures: 0xC86A2010
// for a module the image does not give, 0xC86A2F00 | id for one that could
// not be written, or (Keep) the failure itself.
NAL_STATUS WriteListedModules(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes, u32 Flags,
                              NAL_FLASH_PROGRESS_CALLBACK Progress, ModuleUpdate Update,
                              bool Keep, NAL_FLASH_MODULES* Failed) {
  NAL_FLASH_MODULES modules[kLastListed] = {};
  const u32 count = ListModules(Handle, modules);
  if (Progress != nullptr) Progress(0);
  for (u32 n = 0; n < count; n++) {
    const NAL_FLASH_MODULES module = modules[n];
    if (module == kOptionRom && (Flags & kFlagSkipOptionRom) != 0) continue;
    *Failed = module;
    u8* start = nullptr;
    u32 size = 0;
    NAL_STATUS status = NalGetModuleFromComboImage(Handle, module, Image, Bytes, &start, &size);
    if (status == NAL_FLASH_REGION_EMPTY) {
      NalDebugPrint(kDebugFlash, "Warning: Empty module pointer %x\n", module);
      continue;
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", module);
      return Keep ? status : NAL_FLASH_BAD_IMAGE;
    }
    status = Update(Handle, module, 0, start, size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", module);
      return Keep ? status : kModuleUpdateFailed | module;
    }
    if (Progress != nullptr) Progress((n + 1) * 100 / count);
  }
  return NAL_SUCCESS;
}

// The NVM pointer word of a module, read; its failures are read failures.
NAL_STATUS ReadPointer(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Word, u16* Value) {
  if (NalGetFlashModulePointerOffset(Handle, Module, Word) != NAL_SUCCESS ||
      NalReadShadowRam16(Handle, *Word, Value) != NAL_SUCCESS)
    return NAL_EEPROM_READ_FAILED;
  return NAL_SUCCESS;
}

// The module's pointer gets the provisioning area's and the area's pointer
// the module's old one, then the checksums.
NAL_STATUS SwapPointers(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                        NAL_FLASH_MODULES Target) {
  u8 module_word = 0, target_word = 0;
  u16 module_pointer = 0, target_pointer = 0;
  NAL_STATUS status = ReadPointer(Handle, Module, &module_word, &module_pointer);
  if (status == NAL_SUCCESS) status = ReadPointer(Handle, Target, &target_word, &target_pointer);
  if (status != NAL_SUCCESS) return status;
  if (NalWriteShadowRam16(Handle, module_word, target_pointer) != NAL_SUCCESS ||
      NalWriteShadowRam16(Handle, target_word, module_pointer) != NAL_SUCCESS)
    return NAL_EEPROM_WRITE_FAILED;
  return NalUpdateEepromChecksums(Handle) == NAL_SUCCESS ? NAL_SUCCESS
                                                          : NAL_EEPROM_ASF_CRC_CALC_FAILED;
}

using ModuleWrite = NAL_STATUS (*)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u8*, u32*);

// The update of both families: the caller's bytes at an offset into the
// module. A patch reads the whole module first and writes all of it back
// from its start.
NAL_STATUS UpdateModuleBody(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Offset,
                            u8* Data, u32 Bytes, ModuleWrite Write) {
  if (NalIsFlashModuleSupported(Handle, Module) != TRUE) return NAL_WRONG_MODULE_FOR_DEVICE;
  u32 size = 0;
  if (NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "Error reading module size.\n");
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  if (Offset >= size || Bytes > size - Offset) {
    NalDebugPrint(kDebugFlash, "Error: Requested Offset+BufferSize overlaps module size.\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  u8* patch = nullptr;
  u8* data = Data;
  u32 length = Bytes;
  if (Offset != 0) {
    patch = _NalAllocateZeroed<u8>(size);
    if (patch == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
    std::memset(patch, 0xFF, size);
    if (NalReadFlashModule(Handle, Module, 0, patch, size) != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Error reading module %d.\n", Module);
      _NalFreeAndClear(patch);
      return NAL_FLASH_READ_FAILED;
    }
    if (Bytes != 0) std::memcpy(patch + Offset, Data, Bytes);
    data = patch;
    length = size;
  }
  NAL_STATUS status = Write(Handle, Module, data, &length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "Error writing module %d.\n", Module);
    status = NAL_FLASH_WRITE_FAILED;
  }
  _NalFreeAndClear(patch);
  return status;
}

// A family's routine result, reported under its name when it failed.
NAL_STATUS Reported(NAL_STATUS Status, const char* Name) {
  if (Status != NAL_SUCCESS) NalDebugPrint(kDebugFlash, "Error: %s returned %x\n", Name, Status);
  return Status;
}

NAL_STATUS UpdateModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Offset, u8* Data,
                        u32 Bytes, ModuleWrite Write, const char* Name) {
  return Reported(UpdateModuleBody(Handle, Module, Offset, Data, Bytes, Write), Name);
}

// The read of both families, clipped to the module; the flash range is
// checked whole before anything is read.
NAL_STATUS ReadModuleBody(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Offset,
                          u8* Buffer, u32 Bytes, bool ThroughFirmware) {
  u32 size = 0;
  if (NalIsFlashModuleSupported(Handle, Module) != TRUE || Buffer == nullptr ||
      NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS || Offset >= size)
    return NAL_INVALID_PARAMETER;
  std::memset(Buffer, 0xFF, Bytes);
  u32 length = Bytes;
  if (Bytes > size - Offset) {
    length = size - Offset;
    NalDebugPrint(kDebugFlash,
                  "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced "
                  "to %d\n",
                  length);
  }
  u32 module_offset = 0;
  NAL_STATUS status = NalGetFlashModuleOffset(Handle, Module, &module_offset);
  if (status != NAL_SUCCESS) return status;
  NalDebugPrint(kDebugFlash, "Requested to read Module=%d of size=0x%X from offset=0x%X\n", Module,
                size, module_offset);
  u32 flash_size = 0;
  const u64 start = static_cast<u64>(module_offset) + Offset;
  if (NalGetFlashSize(Handle, &flash_size) != NAL_SUCCESS || start + length > flash_size) {
    NalDebugPrint(kDebugFlash, "Error: Requested read region overlaps flash size!\n");
    return NAL_INVALID_PARAMETER;
  }
  const u32 at = static_cast<u32>(start);
  if (!ThroughFirmware) return NalMemReadFlashData(Handle, at, length, Buffer, nullptr);
  // The firmware reads whole dwords; the 1 to 3 bytes after them one by one.
  const u32 aligned = length & ~3u;
  status = _NalDovraHostIfReadFlashData(Handle, at, aligned, Buffer, nullptr);
  for (u32 i = aligned; i < length && status == NAL_SUCCESS; i++)
    status = _NalDovraHostIfReadFlash8(Handle, at + i, Buffer + i);
  return status;
}

NAL_STATUS ReadModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Offset, u8* Buffer,
                      u32 Bytes, bool ThroughFirmware, const char* Name) {
  return Reported(ReadModuleBody(Handle, Module, Offset, Buffer, Bytes, ThroughFirmware), Name);
}

// DovraD onwards: the image's bank with the device's identity and a fresh
// checksum, written back into the image.
NAL_STATUS PrepareFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes) {
  u8* start = nullptr;
  u32 size = 0;
  NAL_STATUS status = NalGetModuleFromComboImage(Handle, kBank, Image, Bytes, &start, &size);
  if (status != NAL_SUCCESS) return status;
  BankWords bank;
  status = bank.Take(start, size);
  if (status != NAL_SUCCESS) return status;
  _NalDovraMergeDeviceIdentityIntoImage(Handle, bank.Words, bank.Count);
  const s32 checksum = dovra_calc_checksum_DovraD(_NalDovraGetHw(Handle), bank.Words, bank.Count);
  if (checksum < 0) return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  bank.Words[kChecksumWord] = static_cast<u16>(checksum);
  for (u32 i = 0; i < bank.Count; i++) {
    start[2 * i] = static_cast<u8>(bank.Words[i]);
    start[2 * i + 1] = static_cast<u8>(bank.Words[i] >> 8);
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- DovraC ----

NAL_STATUS _NalDovraCWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u8* Data, u32* Bytes) {
  NAL_STATUS status = NAL_SUCCESS;
  do {
    if (NalIsFlashModuleSupported(Handle, Module) != TRUE || Data == nullptr || Bytes == nullptr ||
        *Bytes == 0) {
      status = NAL_INVALID_PARAMETER;
      break;
    }
    const NAL_FLASH_MODULES target =
        Module == kOptionRom || Module == kPhyModule ? Module : kProvisioning;
    u32 target_offset = 0, target_size = 0;
    if (NalGetFlashModuleOffset(Handle, target, &target_offset) != NAL_SUCCESS) {
      status = NAL_RESOURCE_NOT_AVAILABLE;
      break;
    }
    if (NalGetFlashModuleSize(Handle, target, &target_size) != NAL_SUCCESS) {
      status = NAL_FLASH_BAD_IMAGE;
      break;
    }
    if (*Bytes > target_size) {
      NalDebugPrint(kDebugFlash, "Module too big for provisioning area.\n");
      status = NAL_FLASH_TOO_SMALL;
      break;
    }
    NalDebugPrint(kDebugFlash, "Writing new image to free area\n");
    if (NalWriteFlashRegion(Handle, Data, *Bytes, target_offset, nullptr) != NAL_SUCCESS) {
      status = NAL_FLASH_WRITE_FAILED;
      break;
    }
    if (Module != kBank && Module != kOptionRom) status = SwapPointers(Handle, Module, target);
    if (status == NAL_SUCCESS && Module == kPhyModule) NalRestartExternalPhy(Handle);
  } while (false);
  if (status != NAL_SUCCESS)
    NalDebugPrint(kDebugFlash, "Error: _NalDovraCWriteFlashModule returned %x\n", status);
  return status;
}

NAL_STATUS _NalDovraCUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 Offset, u8* Data, u32 Bytes) {
  return UpdateModule(Handle, Module, Offset, Data, Bytes, _NalDovraCWriteFlashModule,
                      "_NalDovraCUpdateFlashModule");
}

NAL_STATUS _NalDovraCReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u32 Offset, u8* Buffer, u32 Bytes) {
  return ReadModule(Handle, Module, Offset, Buffer, Bytes, false, "_NalDovraCReadFlashModule");
}

NAL_STATUS _NalDovraCWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                                u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_FLASH_MODULES failed = kBank;
  const NAL_STATUS status = WriteListedModules(Handle, Image, Bytes, Flags, Progress,
                                               _NalDovraCUpdateFlashModule, false, &failed);
  if (status != NAL_SUCCESS)
    NalDebugPrint(kDebugFlash, "Error: _NalDovraCWriteProtectedFlashImageEx returned %x\n", status);
  return status;
}

NAL_STATUS _NalDovraCWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                             u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  const BOOLEAN keep_identity = (Flags & kFlagKeepImageIdentity) != 0;
  u32 firmware_offset = 0;
  // Pointers the device cannot follow: the whole image goes in as it is.
  if (NalGetFlashModuleOffset(Handle, kFirmware, &firmware_offset) ==
      NAL_SHADOW_RAM_POINTERS_CORRUPTED)
    return NalGenericWriteSharedFlashImage(Handle, Image, Bytes, Progress);
  NAL_STATUS status = _NalDovraCWriteProtectedFlashImageEx(Handle, Image, Bytes, Flags, Progress);
  BankWords bank;
  u8* start = nullptr;
  u32 size = 0;
  if (status == NAL_SUCCESS &&
      NalGetModuleFromComboImage(Handle, kBank, Image, Bytes, &start, &size) != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", kBank);
    status = NAL_FLASH_BAD_IMAGE;
  }
  if (status == NAL_SUCCESS) status = bank.Take(start, size);
  if (status == NAL_SUCCESS) {
    NalDebugPrint(kDebugShadowRam, "Writing EEPROM portion of shared flash image.\n");
    if (NalWriteSharedShadowRamImage(Handle, bank.Words, size / 2, keep_identity, FALSE,
                                     nullptr) != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", kBank);
      status = NAL_EEPROM_WRITE_FAILED;
    }
  }
  if (status != NAL_SUCCESS)
    NalDebugPrint(kDebugFlash, "Error: _NalDovraCWriteSharedFlashImageEx returned %x\n", status);
  return status;
}

// ---- DovraD onwards ----

NAL_STATUS _NalDovraDWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u8* Data, u32* Bytes) {
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (Module == kPhyModule && hw->is_vf) return NAL_SUCCESS;
  NAL_STATUS status = NAL_SUCCESS;
  u16* saved = nullptr;
  u32 saved_words = 0;
  do {
    // The PHY module's data carries NVM word 25 at bytes 1534-1535.
    if (NalIsFlashModuleSupported(Handle, Module) != TRUE || Data == nullptr || Bytes == nullptr ||
        *Bytes == 0 || (Module == kPhyModule && *Bytes < kPhyConfigByte + 2)) {
      status = NAL_INVALID_PARAMETER;
      break;
    }
    u32 area_offset = 0, area_size = 0;
    if (NalGetFlashModuleOffset(Handle, kProvisioning, &area_offset) != NAL_SUCCESS) {
      status = NAL_RESOURCE_NOT_AVAILABLE;
      break;
    }
    if (NalGetFlashModuleSize(Handle, kProvisioning, &area_size) != NAL_SUCCESS) {
      status = NAL_FLASH_DOES_NOT_EXIST;
      break;
    }
    if (*Bytes > area_size) {
      NalDebugPrint(kDebugFlash, "Module too big for provisioning area.\n");
      status = NAL_FLASH_TOO_SMALL;
      break;
    }
    NalDebugPrint(kDebugFlash, "Upgrading NVM module - redirecting writes to 1st free area\n");
    if (Module == kFirmware) {
      status = NalGetShadowRamSize(Handle, &saved_words);
      if (status != NAL_SUCCESS) break;
      saved = _NalAllocateZeroed<u16>(saved_words);
      if (saved == nullptr) {
        status = NAL_NOT_ENOUGH_SPACE;
        break;
      }
      status = NalReadShadowRamBuffer16(Handle, 0, saved_words, saved);
      if (status != NAL_SUCCESS) break;
    }
    NalDebugPrint(kDebugFlash, "Writing new image to free area\n");
    const u32 control = UpdateControlRegister(Handle);
    const u32 value = NalReadMacRegister32Value(Handle, control);
    if ((value & kUpdateInProgress) != 0) {
      NalDebugPrint(kDebugFlash,
                    "Another image update in progress, wait until it's finished and retry\n");
      status = NAL_UPDATE_IN_PROGRESS;
      break;
    }
    NalWriteMacRegister32(Handle, control, value | kUpdateInProgress);
    status = NalWriteFlashRegion(Handle, Data, *Bytes, area_offset, nullptr);
    NalWriteMacRegister32(Handle, control,
                          NalReadMacRegister32Value(Handle, control) & ~kUpdateInProgress);
    if (status != NAL_SUCCESS) {
      status = NAL_FLASH_WRITE_FAILED;
      break;
    }
    status = _NalDovraDAuthenticateFlashModule(Handle, Module);
    if (status != NAL_SUCCESS) break;
    if (Module == kFirmware) {
      NalDebugPrint(kDebugFlash, "Reverting MAC Address and RW words\n");
      status = NalWriteSharedShadowRamImage(Handle, saved, saved_words, TRUE, FALSE, nullptr);
    } else if (Module == kPhyModule) {
      // Word 25 is under the checksum: the checksums are brought up to date
      // and the shadow RAM committed, as after the other NVM writes.
      const u16 word = static_cast<u16>(Data[kPhyConfigByte] << 8 | Data[kPhyConfigByte + 1]);
      status = NalWriteShadowRam16(Handle, kPhyConfigWord, word);
      if (status == NAL_SUCCESS && NalUpdateEepromChecksums(Handle) != NAL_SUCCESS)
        status = NAL_EEPROM_ASF_CRC_CALC_FAILED;
      if (status == NAL_SUCCESS) NalRestartExternalPhy(Handle);
    }
  } while (false);
  _NalFreeAndClear(saved);
  if (status != NAL_SUCCESS)
    NalDebugPrint(kDebugFlash, "Error: _NalDovraDWriteFlashModule returned %x\n", status);
  return status;
}

NAL_STATUS _NalDovraDUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 Offset, u8* Data, u32 Bytes) {
  return UpdateModule(Handle, Module, Offset, Data, Bytes, _NalDovraDWriteFlashModule,
                      "_NalDovraDUpdateFlashModule");
}

NAL_STATUS _NalDovraDReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u32 Offset, u8* Buffer, u32 Bytes) {
  return ReadModule(Handle, Module, Offset, Buffer, Bytes, true, "_NalDovraDReadFlashModule");
}

NAL_STATUS _NalDovraDWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                                u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  NAL_FLASH_MODULES failed = kBank;
  NAL_STATUS status = WriteListedModules(Handle, Image, Bytes, Flags, Progress,
                                         _NalDovraDUpdateFlashModule, true, &failed);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlash, "Error: _NalDovraDWriteProtectedFlashImageEx returned %x\n", status);
    status = kModuleUpdateFailed | failed;
  }
  return status;
}

NAL_STATUS _NalDovraDWriteProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                              NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return _NalDovraDWriteProtectedFlashImageEx(Handle, Image, Bytes, 0, Progress);
}

NAL_STATUS _NalDovraDWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                             u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  const BOOLEAN keep_identity = (Flags & kFlagKeepImageIdentity) != 0;
  NAL_STATUS status = NAL_SUCCESS;
  BankWords bank;
  // The bank with the device's provisioning-area words, through the shared
  // shadow-RAM write.
  const auto write_bank = [&]() {
    NAL_STATUS result = KeepDeviceProvisioningWords(Handle, bank);
    if (result != NAL_SUCCESS) return result;
    NalDebugPrint(kDebugShadowRam, "Writing EEPROM portion of shared flash image.\n");
    result = NalWriteSharedShadowRamImage(Handle, bank.Words, bank.Count, keep_identity, FALSE,
                                          nullptr);
    if (result != NAL_SUCCESS) NalDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", kBank);
    return result;
  };
  do {
    if (NalGetFlashProgrammingMode(Handle) == NAL_FLASH_MODE_DIRECT &&
        (Flags & kFlagSkipValidation) == 0) {
      status = NalValidateImageForUpdate(Handle, kValidateEverything, Image, Bytes);
      if (status != NAL_SUCCESS) break;
    }
    u8* start = nullptr;
    u32 size = 0;
    status = NalGetModuleFromComboImage(Handle, kBank, Image, Bytes, &start, &size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlash, "Error: Problem updating module %x\n", kBank);
      break;
    }
    status = bank.Take(start, size);
    if (status != NAL_SUCCESS) break;
    status = write_bank();
    if (status != NAL_SUCCESS) break;
    status = _NalDovraDWriteProtectedFlashImageEx(Handle, Image, Bytes, Flags, Progress);
    if (status != NAL_SUCCESS) break;
    status = write_bank();
  } while (false);
  if (status != NAL_SUCCESS)
    NalDebugPrint(kDebugFlash, "Error: _NalDovraDWriteSharedFlashImageEx returned %x\n", status);
  return status;
}

NAL_STATUS _NalDovraDWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress) {
  const NAL_STATUS status = PrepareFlashImage(Handle, Image, Bytes);
  if (status != NAL_SUCCESS) return status;
  return NalGenericWriteFlashImage(Handle, Image, Bytes, Progress);
}

NAL_STATUS _NalDovraDVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 Start, u8* Image, u32 Bytes,
                                 u32* FirstDifference, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  const NAL_STATUS status = PrepareFlashImage(Handle, Image, Bytes);
  if (status != NAL_SUCCESS) return status;
  return _NalGenericVerifyFlashImage(Handle, Start, Image, Bytes, FirstDifference, Progress);
}

// The region write without flags: the core's region write, erasing first.
static NAL_STATUS WriteFlashRegionErasingFirst(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Bytes, u32 Offset,
                                        void (*Progress)(u32 Percent)) {
  return NalGenericWriteFlashRegion(Handle, Data, Bytes, Offset, 0, Progress);
}

// The region write every model gets (the firmware path replaces it once
// the flash is identified), and DovraC's combined-image and module slots;
// DovraD's are chosen with its other flash routines.
NAL_DOVRA_INSTALLER(_NalDovraInstallFlashWriteOperations) {
  (void)InitFlags;
  if (Adapter->MacType == NAL_DOVRA_VF) return;
  Ops.WriteFlashRegion = WriteFlashRegionErasingFirst;
  if (Adapter->MacType != NAL_DOVRAC) return;
  Ops.WriteSharedFlashImageEx = _NalDovraCWriteSharedFlashImageEx;
  Ops.ReadFlashModule = _NalDovraCReadFlashModule;
  Ops.UpdateFlashModule = _NalDovraCUpdateFlashModule;
}
