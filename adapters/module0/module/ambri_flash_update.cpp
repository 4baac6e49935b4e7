// Writing new NVM images into the flash of AmbriAD and AmbriAF and checking
// them afterwards. The firmware runs from the flash, so a new firmware goes
// into the free provisioning area, the firmware authenticates it, and the
// area pointers of the shadow RAM move so that the old firmware's place is
// the next free area.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_nvm.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflashserial.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kMask = 0x80000;
constexpr u32 kFirmwareState = 0x5B54;
constexpr u32 kFirmwareValid = 1u << 15;
constexpr u32 kEecd = 0x0010;
constexpr u32 kEecdDumpDone = 1u << 26;
constexpr u32 kFlswRetry = 0x12044;
constexpr u32 kFlswRetryBit = 1u << 19;
constexpr u32 kFwUpdate = 0x12108;
constexpr u32 kFwUpdateStart = 1u << 31;
constexpr u32 kFwUpdateRejected = 1u << 30;
constexpr u32 kFwUpdateDone = 1u << 29;
constexpr u32 kFlagErased = 0x1;
constexpr u32 kFlagNoMacPreserve = 0x2;
constexpr u32 kFlagSkipOptionRom = 0x4;
constexpr NAL_FLASH_MODULES kSecuredModule = 35;
constexpr u16 kFirmwarePointerWord = 0x10;
constexpr u16 kFreeAreaWord = 0x40;
constexpr u16 kFreeAreaSizeWord = 0x41;
constexpr u32 kOptionRomOffset = 8192;

using Progress = void (*)(u32 Percent);

struct Model {
  bool AF;
  const char* Name;  // of the protected-image write, for its closing line
  NAL_FLASH_MODULES Firmware;
  NAL_STATUS (*ModuleOffset)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32*);
  NAL_STATUS (*BufferOffset)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, const u8*, u32, u32*);
  NAL_STATUS (*ModuleSize)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32*);
  NAL_STATUS (*BufferSize)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u8*, u32, u32*);
  NAL_STATUS (*FromCombo)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u8*, u32, u8**, u32*);
  BOOLEAN (*Supported)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES);
  NAL_STATUS (*Update)(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES, u32, u8*, u32);
};

const Model kAD = {false,
                   "_NalAmbriADWriteProtectedFlashImageEx",
                   NAL_FLASH_MODULE_FIRMWARE,
                   _NalAmbriADGetFlashModuleOffset,
                   _NalAmbriADGetFlashModuleOffsetFromBuffer,
                   _NalAmbriADGetFlashModuleSize,
                   _NalAmbriADGetFlashModuleSizeFromBuffer,
                   _NalAmbriADGetModuleFromComboImage,
                   _NalAmbriADIsFlashModuleSupported,
                   _NalAmbriADUpdateFlashModule};
const Model kAF = {true,
                   "_NalAmbriAFWriteProtectedFlashImageEx",
                   kSecuredModule,
                   _NalAmbriAFGetFlashModuleOffset,
                   _NalAmbriAFGetFlashModuleOffsetFromBuffer,
                   _NalAmbriAFGetFlashModuleSize,
                   _NalAmbriAFGetFlashModuleSizeFromBuffer,
                   _NalAmbriAFGetModuleFromComboImage,
                   _NalAmbriAFIsFlashModuleSupported,
                   _NalAmbriAFUpdateFlashModule};

void Report(Progress Callback, u32 Percent) {
  if (Callback != nullptr) Callback(Percent);
}

NAL_STATUS UpdateModule(const Model& M, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                        u32 Offset, u8* Data, u32 Length) {
  const char* name = M.AF ? "_NalAmbriAFUpdateFlashModule" : "_NalAmbriADUpdateFlashModule";
  NAL_STATUS status = NAL_SUCCESS;
  std::vector<u8> buffer;
  u32 target = 0;
  if (!M.Supported(Handle, Module) || Data == nullptr || Length == 0) {
    NalDebugPrint(kMask, "Error: Flash module not supported.\n");
    return NAL_INVALID_PARAMETER;
  }
  if (Offset == 0) {
    buffer.assign(Data, Data + Length);
  } else {
    u32 size = 0;
    status = M.ModuleSize(Handle, Module, &size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error reading module size.\n");
      return status;
    }
    // The data must lie inside the module: a longer buffer would spill
    // over whatever follows the module in the flash.
    if (Offset >= size || static_cast<u64>(Offset) + Length > size) {
      NalDebugPrint(kMask, "Error: Requested Offset is bigger than BufferSize.\n");
      return NAL_INVALID_PARAMETER;
    }
    buffer.assign(size, 0xFF);
    status = NalReadFlashModule(Handle, Module, 0, buffer.data(), size);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error reading module %d.\n", Module);
      return status;
    }
    std::memcpy(buffer.data() + Offset, Data, Length);
  }
  const bool firmware = Module == NAL_FLASH_MODULE_FIRMWARE || (M.AF && Module == kSecuredModule);
  status = M.ModuleOffset(Handle, firmware ? NAL_FLASH_MODULE_FREE_AREA : Module, &target);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get flash module offset.\n");
  } else {
    u32 size = static_cast<u32>(buffer.size());
    status = _NalAmbriADWriteFlashModule(Handle, Module, target, buffer.data(), &size);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error writing module %d.\n", Module);
  }
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: %s returned %x\n", name, status);
  return status;
}

// Steps shared by both models: the new firmware's place (never over the
// running firmware), the pointer words, the update with authentication.
NAL_STATUS PlaceFirmware(const Model& M, NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                         u8* Firmware, u32 FirmwareSize) {
  u32 device_offset = 0, image_firmware = 0, image_free = 0;
  if (M.ModuleOffset(Handle, M.Firmware, &device_offset) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get flash module offset.\n");
    return NAL_FLASH_BAD_INDEX;
  }
  if (M.BufferOffset(Handle, M.Firmware, Image, ImageSize, &image_firmware) != NAL_SUCCESS ||
      M.BufferOffset(Handle, NAL_FLASH_MODULE_FREE_AREA, Image, ImageSize, &image_free) !=
          NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get flash module offset from buffer.\n");
    return NAL_FLASH_BAD_INDEX;
  }
  const u32 low = std::min(image_firmware, image_free);
  u32 device_size = 0;
  NAL_STATUS status = M.ModuleSize(Handle, M.Firmware, &device_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get flash module size.\n");
    return status;
  }
  u32 place = low;
  const u64 running_end = static_cast<u64>(device_offset) + device_size;
  const bool overlaps = static_cast<u64>(low) < running_end &&
                        static_cast<u64>(low) + FirmwareSize > device_offset;
  if (overlaps) {
    place = static_cast<u32>(std::max<u64>(running_end, static_cast<u64>(low) + FirmwareSize));
    u32 flash_size = 0;
    if (NalGetFlashSize(Handle, &flash_size) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Could not get correct flash size\n");
      return NAL_FLASH_TOO_SMALL;
    }
    u32 mdns = FirmwareSize >= 84 ? static_cast<u32>(Firmware[82] | Firmware[83] << 8) : 0;
    if (mdns == 0 || mdns == 0xFFFF) {
      NalDebugPrint(kMask, "mDNS size is incorrect\n");
      mdns = 0;
    }
    if (static_cast<u64>(place) + FirmwareSize + mdns > flash_size) {
      NalDebugPrint(kMask, "Flash device too small\n");
      return NAL_FLASH_TOO_SMALL;
    }
  }
  NalDebugPrint(kMask, "New FW pointer: %x\n", place);
  status = NalWriteShadowRam16(Handle, kFreeAreaWord, static_cast<u16>((place >> 12) | 0x8000));
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "New FPA pointer write failed.\n");
    return status;
  }
  status = M.Update(Handle, M.Firmware, 0, Firmware, FirmwareSize);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Problem updating module %x\n", M.Firmware);
    return status;
  }
  const u32 free_area = place == low ? low + FirmwareSize : low;
  NalDebugPrint(kMask, "New FPA pointer: %x\n", free_area);
  status = NalWriteShadowRam16(Handle, kFreeAreaWord, static_cast<u16>((free_area >> 12) | 0x8000));
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Writing FPA pointer failed.\n");
    return status;
  }
  status = NalWriteShadowRam16(Handle, kFreeAreaSizeWord, static_cast<u16>(FirmwareSize >> 12));
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Writing new FPA size failed.\n");
  return status;
}

NAL_STATUS WriteProtectedImageAD(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32 Flags,
                                 Progress Callback) {
  const Model& M = kAD;
  NAL_STATUS status = NAL_SUCCESS;
  bool rom_done = false;
  u8* rom = nullptr;
  u32 rom_size = 0;
  Report(Callback, 0);
  if (!M.Supported(Handle, NAL_FLASH_MODULE_OPTION_ROM) || (Flags & kFlagSkipOptionRom)) {
    rom_done = true;
  } else {
    status = M.FromCombo(Handle, NAL_FLASH_MODULE_OPTION_ROM, Image, ImageSize, &rom, &rom_size);
    if (status == NAL_FLASH_REGION_EMPTY) {
      NalDebugPrint(kMask, "Warning: Empty module pointer %x\n", NAL_FLASH_MODULE_OPTION_ROM);
      status = NAL_SUCCESS;
      rom_done = true;
    } else if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Problem getting module %x from combo image\n",
                    NAL_FLASH_MODULE_OPTION_ROM);
    } else {
      u32 device_rom = 0;
      status = M.ModuleSize(Handle, NAL_FLASH_MODULE_OPTION_ROM, &device_rom);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "Error: Could not get module size: %x\n", status);
      } else if (rom_size <= device_rom) {
        status = M.Update(Handle, NAL_FLASH_MODULE_OPTION_ROM, 0, rom, rom_size);
        if (status != NAL_SUCCESS) {
          NalDebugPrint(kMask, "Error: Problem updating module %x\n", NAL_FLASH_MODULE_OPTION_ROM);
        }
        rom_done = true;
      }
    }
  }
  if (rom_done && status == NAL_SUCCESS) Report(Callback, 30);
  u8* firmware = nullptr;
  u32 firmware_size = 0;
  if (status == NAL_SUCCESS) {
    status = M.FromCombo(Handle, M.Firmware, Image, ImageSize, &firmware, &firmware_size);
    if (status == NAL_FLASH_REGION_EMPTY) {
      NalDebugPrint(kMask, "Warning: Empty module pointer %x\n", M.Firmware);
      return NAL_SUCCESS;
    }
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error: Problem getting module %x from combo image\n", M.Firmware);
    }
  }
  if (status == NAL_SUCCESS) status = PlaceFirmware(M, Handle, Image, ImageSize, firmware, firmware_size);
  if (status == NAL_SUCCESS) {
    Report(Callback, 40 + (rom_done ? 30 : 0));
    if (!rom_done) {
      status = M.Update(Handle, NAL_FLASH_MODULE_OPTION_ROM, 0, rom, rom_size);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "Error: Problem updating module %x\n", NAL_FLASH_MODULE_OPTION_ROM);
      } else {
        Report(Callback, 70);
      }
    }
  }
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: %s returned %x\n", M.Name, status);
  return status;
}

NAL_STATUS WriteProtectedImageAF(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32,
                                 Progress Callback) {
  const Model& M = kAF;
  Report(Callback, 0);
  u32 image_size = 0, device_size = 0;
  NAL_STATUS status = M.BufferSize(Handle, kSecuredModule, Image, std::min(ImageSize, 2048u), &image_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get secured module size from buffer.\n");
  } else if ((status = M.ModuleSize(Handle, kSecuredModule, &device_size)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Could not get module size: %x\n", status);
  } else if (image_size != device_size) {
    NalDebugPrint(kMask,
                  "Error: Secured module size from buffer does not match Current secured module "
                  "size\n");
    status = NAL_FLASH_BAD_INDEX;
  }
  u8* firmware = nullptr;
  u32 firmware_size = 0;
  if (status == NAL_SUCCESS) {
    Report(Callback, 30);
    status = M.FromCombo(Handle, kSecuredModule, Image, ImageSize, &firmware, &firmware_size);
    if (status == NAL_FLASH_REGION_EMPTY) {
      NalDebugPrint(kMask, "Warning: Empty module pointer %x\n", kSecuredModule);
      status = NAL_NVM_UPDATE_FAILED;
    }
  }
  if (status == NAL_SUCCESS) status = PlaceFirmware(M, Handle, Image, ImageSize, firmware, firmware_size);
  if (status == NAL_SUCCESS) Report(Callback, 70);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: %s returned %x\n", M.Name, status);
  return status;
}

NAL_STATUS WriteSharedImage(const Model& M, NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                            u32 Flags, Progress Callback) {
  const char* name =
      M.AF ? "_NalAmbriAFWriteSharedFlashImageEx" : "_NalAmbriADWriteSharedFlashImageEx";
  NAL_STATUS status = M.AF ? WriteProtectedImageAF(Handle, Image, ImageSize, Flags, Callback)
                           : WriteProtectedImageAD(Handle, Image, ImageSize, Flags, Callback);
  if (status != NAL_SUCCESS) return status;
  u8* bank = nullptr;
  u32 bank_size = 0;
  status = M.FromCombo(Handle, NAL_FLASH_MODULE_SHADOW_RAM, Image, ImageSize, &bank, &bank_size);
  if (status == NAL_FLASH_REGION_EMPTY) {
    NalDebugPrint(kMask, "Warning: Empty module pointer %x\n", NAL_FLASH_MODULE_SHADOW_RAM);
    return NAL_SUCCESS;
  }
  if (status == NAL_SUCCESS) {
    std::vector<u16> words(bank_size / 2);
    for (u32 i = 0; i < words.size(); i++) words[i] = static_cast<u16>(bank[2 * i] | bank[2 * i + 1] << 8);
    if (words.size() > kFreeAreaSizeWord) {
      NalReadShadowRam16(Handle, kFreeAreaWord, &words[kFreeAreaWord]);
      NalReadShadowRam16(Handle, kFreeAreaSizeWord, &words[kFreeAreaSizeWord]);
      // The firmware pointer is the device's as its authentication left it.
      NalReadShadowRam16(Handle, kFirmwarePointerWord, &words[kFirmwarePointerWord]);
    }
    NalDebugPrint(0xC0000, "Writing EEPROM portion of shared flash image.\n");
    status = NalWriteShadowRamImage(Handle, words.data(), static_cast<u32>(words.size()),
                                    (Flags & kFlagNoMacPreserve) ? TRUE : FALSE, nullptr);
    if (status == NAL_SUCCESS) Report(Callback, 100);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: Problem updating module %x\n", NAL_FLASH_MODULE_SHADOW_RAM);
    NalDebugPrint(kMask, "Error: %s returned %x\n", name, status);
  }
  return status;
}

// The flash byte at Offset, and the image byte at Offset within its size.
bool FlashByte(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  return NalReadFlash8(Handle, Offset, Value) == NAL_SUCCESS;
}

struct VerifyWords {
  const u16* List;
  size_t Count;
  bool SkipBytes;  // bytes 499 and 504 (AmbriAD)
};
constexpr u16 kSkipAD[] = {0, 1, 2, 16, 17, 18, 48, 49, 63, 64, 65, 55, 10};
constexpr u16 kSkipAF[] = {0,  1,  2,  3,  8,  9,  13, 14, 16, 17, 18, 23, 32, 34, 35, 36,
                           37, 38, 39, 40, 42, 43, 44, 45, 47, 48, 49, 52, 53, 55, 56, 57,
                           58, 60, 61, 63, 64, 65, 68, 69, 70, 71, 72, 74, 80, 81};

// Compares Size bytes of the flash from FlashAt with the image from
// ImageAt; every comparison stays inside the image (a short image fails).
NAL_STATUS CompareRange(NAL_ADAPTER_HANDLE Handle, const u8* Image, u32 ImageSize, u32 FlashAt,
                        u32 ImageAt, u32 Size, u32* FailOffset, NAL_STATUS Difference) {
  for (u32 i = 0; i < Size; i++) {
    u8 value = 0;
    if (static_cast<u64>(ImageAt) + i >= ImageSize) {
      if (FailOffset != nullptr) *FailOffset = FlashAt + i;
      NalDebugPrint(kMask, "Flash verify error at offset 0x%x\n", FlashAt + i);
      return Difference;
    }
    if (!FlashByte(Handle, FlashAt + i, &value)) {
      if (FailOffset != nullptr) *FailOffset = FlashAt + i;
      NalDebugPrint(kMask, "Flash read error at offset 0x%x\n", FlashAt + i);
      return NAL_FLASH_READ_FAILED;
    }
    if (value != Image[ImageAt + i]) {
      if (FailOffset != nullptr) *FailOffset = FlashAt + i;
      NalDebugPrint(kMask, "Flash verify error at offset 0x%x\n", FlashAt + i);
      return Difference;
    }
  }
  return NAL_SUCCESS;
}

// Steps 1 to 3 of both verifies: the shadow-RAM bank against the image's.
NAL_STATUS VerifyBank(NAL_ADAPTER_HANDLE Handle, const VerifyWords& Skip, const u8* Image,
                      u32 ImageSize, u32* FailOffset, Progress Callback) {
  u16 area = 0, mac_block = 0, bank_word = 0;
  for (auto [word, value] : {std::pair<u16, u16*>{0x2F, &area}, {0x37, &mac_block}}) {
    if (NalReadShadowRam16(Handle, word, value) != NAL_SUCCESS) {
      if (FailOffset != nullptr) *FailOffset = word;
      NalDebugPrint(kMask, "Flash read error at offset 0x%x\n", word);
      return NAL_FLASH_READ_FAILED;
    }
  }
  u32 bank_size = 0;
  NAL_STATUS status = _NalAmbriADGetFlashModuleSize(Handle, NAL_FLASH_MODULE_SHADOW_RAM, &bank_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error reading flash Shadow Ram module size\n");
    return status;
  }
  if (NalReadFlash16(Handle, 36, &bank_word) != NAL_SUCCESS) {
    if (FailOffset != nullptr) *FailOffset = 36;
    return NAL_FLASH_READ_FAILED;
  }
  const u32 device_base = (bank_word >> 14) == 0x1 ? 0 : bank_size;
  const u32 image_base = ImageSize > 37 && (Image[37] & 0xC0) == 0x40 ? 0 : bank_size;
  for (u32 i = 0; i < bank_size; i++) {
    const u32 word = i / 2;
    bool skip = std::find(Skip.List, Skip.List + Skip.Count, word) != Skip.List + Skip.Count;
    skip = skip || (Skip.SkipBytes && (i == 499 || i == 504));
    skip = skip || (area != 0xFFFF && i >= 2u * area && i < 2u * area + 1024);
    skip = skip || (mac_block != 0xFFFF && i >= 2u * mac_block && i < 2u * mac_block + 6);
    if (!skip) {
      status = CompareRange(Handle, Image, ImageSize, device_base + i, image_base + i, 1, FailOffset,
                            NAL_FLASH_READ_FAILED);
      if (status != NAL_SUCCESS) return status;
    }
    if (i % 1000 == 0 && Callback != nullptr && ImageSize != 0) {
      Callback(static_cast<u32>(static_cast<u64>(i) * 100 / ImageSize));
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS VerifyProtectedAD(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailOffset,
                             Progress Callback) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = VerifyBank(Handle, {kSkipAD, std::size(kSkipAD), true}, Image, ImageSize,
                                 FailOffset, Callback);
  if (status != NAL_SUCCESS) return status;
  u16 free_word = 0, firmware_word = 0;
  for (auto [word, value] : {std::pair<u16, u16*>{kFreeAreaWord, &free_word},
                             {kFirmwarePointerWord, &firmware_word}}) {
    if (NalReadShadowRam16(Handle, word, value) != NAL_SUCCESS || *value == 0xFFFF) {
      NalDebugPrint(kMask, *value == 0xFFFF ? "Shadow RAM FW pointer corrupted!\n"
                                            : "Eeprom read error at offset 0x%x\n",
                    word);
      if (FailOffset != nullptr) *FailOffset = word;
      return NAL_FLASH_READ_FAILED;
    }
  }
  if (_NalAmbriDecodeFlashPointer(free_word) != kOptionRomOffset && _NalAmbriDecodeFlashPointer(firmware_word) != kOptionRomOffset) {
    u32 device_rom = 0, image_rom = 0;
    if (_NalAmbriADGetFlashModuleSize(Handle, NAL_FLASH_MODULE_OPTION_ROM, &device_rom) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error reading flash module size!\n");
      return NAL_FLASH_READ_FAILED;
    }
    if (_NalAmbriADGetFlashModuleSizeFromBuffer(Handle, NAL_FLASH_MODULE_OPTION_ROM, Image, ImageSize,
                                                &image_rom) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Error reading flash module size from buffer!\n");
      return NAL_FLASH_READ_FAILED;
    }
    if (image_rom != 0 && image_rom != device_rom) {
      NalDebugPrint(kMask, "Option ROM in file has different size than Option ROM in NVM!\n");
      if (FailOffset != nullptr) *FailOffset = kOptionRomOffset;
      return NAL_INVALID_PARAMETER;
    }
    status = CompareRange(Handle, Image, ImageSize, kOptionRomOffset, kOptionRomOffset, image_rom,
                          FailOffset, NAL_INVALID_PARAMETER);
    if (status != NAL_SUCCESS) return status;
  } else {
    NalDebugPrint(kMask, "Option ROM not present in Flash ");
  }
  // The firmware: from the device's pointer in the flash, from the image's
  // word 0x10 in the image.
  if (ImageSize < 2 * (kFirmwarePointerWord + 1)) return NAL_INVALID_PARAMETER;
  const u16 image_word = static_cast<u16>(Image[2 * kFirmwarePointerWord] | Image[2 * kFirmwarePointerWord + 1] << 8);
  u32 firmware_size = 0;
  if (_NalAmbriADGetFlashModuleSize(Handle, NAL_FLASH_MODULE_FIRMWARE, &firmware_size) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error reading FLASH FW module size");
    return NAL_FLASH_READ_FAILED;
  }
  status = CompareRange(Handle, Image, ImageSize, _NalAmbriDecodeFlashPointer(firmware_word), _NalAmbriDecodeFlashPointer(image_word),
                        firmware_size, FailOffset, NAL_INVALID_PARAMETER);
  if (status == NAL_SUCCESS) Report(Callback, 100);
  return status;
}

NAL_STATUS VerifyProtectedAF(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailOffset,
                             Progress Callback) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = VerifyBank(Handle, {kSkipAF, std::size(kSkipAF), false}, Image, ImageSize,
                                 FailOffset, Callback);
  if (status != NAL_SUCCESS) return status;
  u32 device_offset = 0, image_offset = 0, device_size = 0, image_size = 0;
  if (_NalAmbriAFGetFlashModuleOffset(Handle, kSecuredModule, &device_offset) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get flash module offset from NVM on platform.\n");
    return NAL_FLASH_READ_FAILED;
  }
  if (_NalAmbriAFGetFlashModuleOffsetFromBuffer(Handle, kSecuredModule, Image, std::min(ImageSize, 4096u),
                                                &image_offset) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get secured module offset from buffer.\n");
    return NAL_FLASH_READ_FAILED;
  }
  if (_NalAmbriAFGetFlashModuleSize(Handle, kSecuredModule, &device_size) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error reading FLASH secured module size");
    return NAL_FLASH_READ_FAILED;
  }
  if (_NalAmbriAFGetFlashModuleSizeFromBuffer(Handle, kSecuredModule, Image, std::min(ImageSize, 2048u),
                                              &image_size) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Could not get secured module size from buffer.\n");
    return NAL_FLASH_READ_FAILED;
  }
  if (device_size != image_size) {
    // Another secured module than the flash's: the image does not verify.
    NalDebugPrint(kMask, "Secured module in Platform NVM is defferent from the NVM on the file.\n");
    return NAL_INVALID_PARAMETER;
  }
  status = CompareRange(Handle, Image, ImageSize, device_offset, image_offset, device_size, FailOffset,
                        NAL_INVALID_PARAMETER);
  if (status == NAL_SUCCESS) Report(Callback, 100);
  return status;
}

}  // namespace

NAL_STATUS _NalAmbriADEraseFlashmage(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x90000, "Entering _NalAmbriADEraseFlashmage\n");
  NAL_STATUS status = NAL_SUCCESS;
  bool retry = false;
  BOOLEAN flag = FALSE;
  if ((NalReadMacRegister32Value(Handle, kFirmwareState) & kFirmwareValid) == 0) {
    NalDebugPrint(kMask, "Firmware is corrupted!.\n");
    retry = true;
  } else if ((status = _NalFlswWaitReady(Handle, &flag)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Flash not ready!\n");
  } else if ((status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_ERASE_ALL, 0)) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Command not valid!\n");
  } else if ((status = _NalFlswWaitReady(Handle, &flag)) == NAL_SUCCESS) {
    NalDebugPrint(kMask, "Flash erased successfully.\n");
    return NAL_SUCCESS;
  } else {
    NalDebugPrint(kMask, "Flash erase timed out Retrying.\n");
    retry = true;
  }
  if (retry) {
    _NalAmbriUpdateMacRegister(Handle, kFlswRetry, 0, kFlswRetryBit);
    if ((status = _NalFlswIssueCommand(Handle, NAL_FLSW_OPCODE_ERASE_ALL, 0)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Command not valid!\n");
    } else if ((status = _NalFlswWaitReady(Handle, &flag)) != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Flash erase timed out.\n");
    } else {
      return NAL_SUCCESS;
    }
  }
  NalDebugPrint(kMask, "Erase operation failed using FLSW! Trying to erase using Bit-banging\n");
  return _NalSerialFlashEraseEntireFlash(Handle);
}

NAL_STATUS _NalAmbriADWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                      u32 Flags, void (*Progress)(u32 Percent)) {
  NalDebugPrint(0x10000, "Entering _NalAmbriADWriteFlashImage\n");
  u32 flash_size = 0;
  NAL_STATUS status = NalGetFlashSize(Handle, &flash_size);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "Flash size cannot be defined\n");
    return status;
  }
  if (Image == nullptr || ImageSize == 0 || ImageSize > flash_size) {
    NalDebugPrint(0x880000, "Flash image doesn't fit flash device\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if ((Flags & kFlagNoMacPreserve) == 0) {
    NalDebugPrint(kMask, "MAC address preservation not supported.\n");
    return NAL_NOT_IMPLEMENTED;
  }
  if ((Flags & kFlagErased) == 0) {
    status = NalEraseFlashImage(Handle);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(0x880000, "Flash region cannot be erased\n");
      return status;
    }
  }
  // FLSW writes whole dwords: a copy padded with erased bytes.
  std::vector<u32> data((ImageSize + 3) / 4, 0xFFFFFFFF);
  std::memcpy(data.data(), Image, ImageSize);
  status = _NalFlswWriteFlashData(Handle, 0, ImageSize, data.data(), Progress);
  if (status != NAL_SUCCESS) NalDebugPrint(0x880000, "Flash region cannot be written\n");
  return status;
}

NAL_STATUS _NalAmbriWriteFlashImageAmbriAD(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                           void (*Progress)(u32 Percent)) {
  return _NalAmbriADWriteFlashImage(Handle, Image, ImageSize, kFlagNoMacPreserve, Progress);
}

NAL_STATUS _NalAmbriADWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 FlashOffset, u8* Data, u32* Size) {
  NAL_STATUS status = NAL_SUCCESS;
  const bool firmware = Module == NAL_FLASH_MODULE_FIRMWARE || Module == kSecuredModule;
  if (Data == nullptr || Size == nullptr || *Size == 0 || !NalIsFlashModuleIdValid(Module)) {
    NalDebugPrint(kMask, "Flash module not supported.\n");
    return NAL_INVALID_PARAMETER;
  }
  if (!firmware) {
    status = NalWriteFlashRegion(Handle, Data, *Size, FlashOffset, nullptr);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Writing flash region failed.\n");
  } else {
    u8 address[6] = {};
    NalDebugPrint(kMask, "Upgrading EMP Image - redirecting writes to 1st free area\n");
    if ((NalReadMacRegister32Value(Handle, kFwUpdate) & kFwUpdateDone) == 0) {
      NalDebugPrint(kMask, "Previous FW update not succeeded.\n");
      status = NAL_FIRMWARE_AUTHENTICATION_FAILED;
    } else if (NalDebugPrint(kMask, "Previous FW update succeeded.\n"),
               (NalReadMacRegister32Value(Handle, kEecd) & kEecdDumpDone) == 0) {
      // Nothing is written: the caller must not move the area pointers.
      NalDebugPrint(kMask, "Previous EEPROM dump not succeeded.\n");
      status = NAL_NVM_UPDATE_FAILED;
    } else {
      NalDebugPrint(kMask, "Previous EEPROM dump succeeded.\n");
      NalDebugPrint(kMask, "Storing current MAC address.\n");
      status = NalReadMacAddressFromEeprom(Handle, 0, address);
      if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Error: Cannot read MAC address!\n");
    }
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kMask, "Writing new image to free area\n");
      status = NalWriteFlashRegion(Handle, Data, *Size, FlashOffset, nullptr);
      if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Writing flash region failed.\n");
    }
    if (status == NAL_SUCCESS) {
      NalDebugPrint(kMask, "Triggering the update\n");
      const u32 control = NalReadMacRegister32Value(Handle, kFwUpdate);
      NalWriteMacRegister32(Handle, kFwUpdate, (control | kFwUpdateStart) & ~kFwUpdateDone);
      NalDelayMilliseconds(200);
      NalDebugPrint(kMask, "Waiting for authentication\n");
      u32 value = 0;
      bool finished = false;
      for (u32 waited = 0; waited < 5000; waited += 200) {
        value = NalReadMacRegister32Value(Handle, kFwUpdate);
        if (value & kFwUpdateDone) {
          NalDebugPrint(kMask, "FW Image authentication finished.\n");
          finished = true;
          break;
        }
        NalDelayMilliseconds(200);
      }
      if (!finished) {
        NalDebugPrint(kMask, "FW authentication timeout.\n");
        status = NAL_FIRMWARE_AUTHENTICATION_TIMEOUT;
      } else if (value & kFwUpdateRejected) {
        NalDebugPrint(kMask, "Bad FW image!\n");
        status = NAL_FLASH_AUTHENTICATION_FAILED;
      } else {
        NalDebugPrint(kMask, "FW image authenticated.\n");
        NalDebugPrint(kMask, "Reverting MAC Address\n");
        status = NalWriteMacAddressToEeprom(Handle, 0, address);
        if (status == NAL_SUCCESS) status = NalUpdateEepromChecksums(Handle);
      }
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Error: _NalAmbriADWriteFlashModule returned %x\n", status);
  }
  return status;
}

NAL_STATUS _NalAmbriADUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 OffsetInModule, u8* Buffer, u32 BufferSize) {
  return UpdateModule(kAD, Handle, Module, OffsetInModule, Buffer, BufferSize);
}

NAL_STATUS _NalAmbriAFUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 OffsetInModule, u8* Buffer, u32 BufferSize) {
  return UpdateModule(kAF, Handle, Module, OffsetInModule, Buffer, BufferSize);
}

NAL_STATUS _NalAmbriADWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                 u32 ImageSize, u32 Flags,
                                                 void (*Progress)(u32 Percent)) {
  return WriteProtectedImageAD(Handle, Image, ImageSize, Flags, Progress);
}

NAL_STATUS _NalAmbriAFWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                 u32 ImageSize, u32 Flags,
                                                 void (*Progress)(u32 Percent)) {
  return WriteProtectedImageAF(Handle, Image, ImageSize, Flags, Progress);
}

NAL_STATUS _NalAmbriADWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                              u32 Flags, void (*Progress)(u32 Percent)) {
  return WriteSharedImage(kAD, Handle, Image, ImageSize, Flags, Progress);
}

NAL_STATUS _NalAmbriAFWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                              u32 Flags, void (*Progress)(u32 Percent)) {
  return WriteSharedImage(kAF, Handle, Image, ImageSize, Flags, Progress);
}

NAL_STATUS _NalAmbriADVerifyProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u32, u8* Image,
                                                u32 ImageSize, u32* FailOffset,
                                                void (*Progress)(u32 Percent)) {
  return VerifyProtectedAD(Handle, Image, ImageSize, FailOffset, Progress);
}

NAL_STATUS _NalAmbriAFVerifyProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u32, u8* Image,
                                                u32 ImageSize, u32* FailOffset,
                                                void (*Progress)(u32 Percent)) {
  return VerifyProtectedAF(Handle, Image, ImageSize, FailOffset, Progress);
}

NAL_STATUS _NalAmbriADVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32*,
                                u32* FailOffset, void (*Progress)(u32 Percent)) {
  return VerifyProtectedAD(Handle, Image, ImageSize, FailOffset, Progress);
}

NAL_STATUS _NalAmbriAFVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32*,
                                u32* FailOffset, void (*Progress)(u32 Percent)) {
  return VerifyProtectedAF(Handle, Image, ImageSize, FailOffset, Progress);
}

NAL_STATUS _NalAmbriSaveMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Buffer, BOOLEAN Save) {
  u8 address[6] = {};
  const NAL_STATUS status = NalReadMacAddressFromEeprom(Handle, 0, address);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "MAC Address cannot be saved\n");
    return status;
  }
  const bool zeros = std::all_of(address, address + 6, [](u8 b) { return b == 0x00; });
  const bool ones = std::all_of(address, address + 6, [](u8 b) { return b == 0xFF; });
  if (zeros || ones || !Save || Buffer == nullptr) return NAL_SUCCESS;
  std::memcpy(Buffer, address, sizeof(address));
  return NAL_SUCCESS;
}
