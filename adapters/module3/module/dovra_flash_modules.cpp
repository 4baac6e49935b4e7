// The Dovra module's flash modules: which modules a model has, their
// pointer words, offsets and sizes in the device and in combined images
// (whole flash images that start with the two shadow-RAM banks), which
// carry a signature, and how a module is found inside a combined image.
#include <cstring>

#include "dovra_eeprom.h"
#include "dovra_flash.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr u32 kDebugFlash = 0x80000;
constexpr u32 kDebugEntry = 0x10000;

constexpr NAL_FLASH_MODULES kBank = 0;
constexpr NAL_FLASH_MODULES kOptionRom = 7;
constexpr NAL_FLASH_MODULES kPhyModule = 9;
constexpr NAL_FLASH_MODULES kModule12 = 12;
constexpr NAL_FLASH_MODULES kFirmware = 20;
constexpr NAL_FLASH_MODULES kModule21 = 21;
constexpr NAL_FLASH_MODULES kProvisioning = 29;

constexpr u32 kBankSizeC = 4096;
constexpr u32 kBankSizeD = 16384;
constexpr u32 kOptionRomSizeC = 0x80000;
constexpr u32 kModuleSizeC = 0x40000;
constexpr u32 kModule12Size = 2048;
constexpr u32 kModule21Size = 8192;
constexpr u32 kProvisioningSizeWord = 65;
constexpr u32 kProvisioningUnit = 4096;
constexpr u32 kModule21PointerWord = 64;  // read at the image start
constexpr u32 kOptionRomAbsentWord = 16;  // DovraD onwards: bit 11
constexpr u16 kOptionRomAbsentBit = 1u << 11;
constexpr u16 kPointerInSectors = 0x8000;

constexpr u8 kNoPointer = 0;

bool IsDOrLater(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAD && Mac != NAL_DOVRA_VF;
}

NAL_MAC_TYPE MacOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->MacType;
}

u32 BankSize(NAL_MAC_TYPE Mac) {
  return IsDOrLater(Mac) ? kBankSizeD : kBankSizeC;
}

// The NVM word holding a module's pointer on a model; 0 for none.
u8 PointerWord(NAL_MAC_TYPE Mac, NAL_FLASH_MODULES Module) {
  const bool c = Mac == NAL_DOVRAC;
  const bool d = Mac == NAL_DOVRAD;
  const bool ef = Mac == NAL_DOVRAE || Mac == NAL_DOVRAF;
  switch (Module) {
    case kOptionRom:
      return c || d || ef ? 5 : kNoPointer;
    case kPhyModule:
      return c || d ? 4 : kNoPointer;
    case kModule12:
      return d ? 77 : kNoPointer;
    case kFirmware:
      return c ? 15 : (d || ef) ? 58 : kNoPointer;
    case kModule21:
      return ef ? kModule21PointerWord : kNoPointer;
    case kProvisioning:
      return c ? 62 : (d || ef) ? 64 : kNoPointer;
    default:
      return kNoPointer;
  }
}

// A pointer word as a byte offset: with bit 15 a count of 4 KB sectors.
u32 PointerToOffset(u16 Pointer) {
  return (Pointer & kPointerInSectors) ? u32{Pointer & 0x7FFFu} << 12 : Pointer;
}

u16 LittleEndianWord(const u8* Bytes) {
  return static_cast<u16>(Bytes[0] | Bytes[1] << 8);
}

NAL_STATUS ModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32* Offset) {
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (Module == kBank) {
    const u32 eec =
        NalReadMacRegister32Value(Handle, dovra_mval(_NalDovraGetHw(Handle), DOVRA_MV_EEC));
    *Offset = (eec & NAL_DOVRA_EEC_MODULE0_BANK) ? BankSize(mac) : 0;
    return NAL_SUCCESS;
  }
  const u8 word = PointerWord(mac, Module);
  // Module 21's pointer is an image's, not the device's.
  if (word == kNoPointer || (Module == kModule21 && IsDOrLater(mac))) return NAL_INVALID_PARAMETER;
  u16 pointer = 0xFFFF;
  const NAL_STATUS status = NalReadShadowRam16(Handle, word, &pointer);
  if (status != NAL_SUCCESS) return status;
  if (pointer == 0xFFFF || (mac == NAL_DOVRAC && pointer == 0)) {
    NalDebugPrint(kDebugFlash, "Shadow RAM pointer corrupted!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Offset = PointerToOffset(pointer);
  return NAL_SUCCESS;
}

NAL_STATUS PointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* WordOffset) {
  if (WordOffset == nullptr) return NAL_INVALID_PARAMETER;
  const u8 word = PointerWord(MacOf(Handle), Module);
  if (word == kNoPointer) return NAL_INVALID_PARAMETER;
  *WordOffset = word;
  return NAL_SUCCESS;
}

BOOLEAN IsSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  if (Module == kBank) return TRUE;
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (PointerWord(mac, Module) == kNoPointer) return FALSE;
  if (Module == kOptionRom && IsDOrLater(mac)) {
    u32 offset = 0;
    return ModuleOffset(Handle, Module, &offset) == NAL_SUCCESS ? TRUE : FALSE;
  }
  return TRUE;
}

// The provisioning size of DovraD and later: NVM word 65 in 4 KB units.
NAL_STATUS ProvisioningSize(u16 Word, const char* Message, u32* Size) {
  if (Word == 0 || Word == 0xFFFF) {
    NalDebugPrint(kDebugFlash, "%s", Message);
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = u32{Word} * kProvisioningUnit;
  return NAL_SUCCESS;
}

bool IsProvisionedModule(NAL_FLASH_MODULES Module) {
  return Module == kOptionRom || Module == kPhyModule || Module == kFirmware ||
         Module == kProvisioning;
}

NAL_STATUS SizeC(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Limit, u32* Size) {
  switch (Module) {
    case kBank:
      *Size = kBankSizeC;
      return NAL_SUCCESS;
    case kOptionRom: {
      u32 offset = 0;
      const NAL_STATUS status = ModuleOffset(Handle, kOptionRom, &offset);
      if (status != NAL_SUCCESS) return status;
      *Size = kOptionRomSizeC;
      if (u64{offset} + kOptionRomSizeC > Limit) {
        *Size = offset < Limit ? Limit - offset : 0;
        NalDebugPrint(kDebugFlash, "Warning! OROM size decreased to 0x%x", *Size);
      }
      return NAL_SUCCESS;
    }
    case kPhyModule:
    case kFirmware:
    case kProvisioning:
      *Size = kModuleSizeC;
      return NAL_SUCCESS;
    default:
      return NAL_INVALID_PARAMETER;
  }
}

NAL_STATUS FixedSizeD(NAL_FLASH_MODULES Module, u32* Size) {
  switch (Module) {
    case kBank:
      *Size = kBankSizeD;
      return NAL_SUCCESS;
    case kModule12:
      *Size = kModule12Size;
      return NAL_SUCCESS;
    case kModule21:
      *Size = kModule21Size;
      return NAL_SUCCESS;
    default:
      return NAL_INVALID_PARAMETER;
  }
}

NAL_STATUS SizeFromBuffer(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Image,
                          u32 ImageSize, u32* Size);

// The combined-image lookup both model groups share; Name is the routine
// the failure message names.
NAL_STATUS ModuleFromImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Image,
                           u32 ImageSize, u8** ModuleStart, u32* ModuleSize) {
  if (Image == nullptr || ModuleStart == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_MAC_TYPE mac = MacOf(Handle);
  const bool later = IsDOrLater(mac);
  if (!IsSupported(Handle, Module)) return NAL_INVALID_PARAMETER;
  *ModuleStart = nullptr;
  u32 size = 0;
  NAL_STATUS status = SizeFromBuffer(Handle, Module, Image, ImageSize, &size);
  if (status != NAL_SUCCESS) return status;
  const u32 bank_size = BankSize(mac);
  if (ImageSize < 2 * bank_size) {
    NalDebugPrint(kDebugFlash, "Given image is too small!\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  const auto valid = [](const u8* Bank) { return ((Bank[0] >> 6) & 0x3) == 0x1; };
  u8* bank = valid(Image) ? Image : valid(Image + bank_size) ? Image + bank_size : nullptr;
  if (bank == nullptr) {
    NalDebugPrint(kDebugFlash, "No valid Shadow RAM bank found in image!\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if (ModuleSize != nullptr) *ModuleSize = size;
  if (Module == kBank) {
    *ModuleStart = bank;
    return NAL_SUCCESS;
  }
  if (later && Module == kOptionRom &&
      (LittleEndianWord(bank + 2 * kOptionRomAbsentWord) & kOptionRomAbsentBit)) {
    return NAL_FLASH_REGION_EMPTY;
  }
  const u8 word = PointerWord(mac, Module);
  const u8* words = Module == kModule21 ? Image : bank;
  const u64 last_byte = static_cast<u64>(words - Image) + 2u * word + 1;
  if (last_byte >= ImageSize) return NAL_FLASH_BAD_IMAGE;
  const u16 pointer = LittleEndianWord(words + 2 * word);
  if (_NalDovraIsNvmPointerEmpty(pointer)) {
    if (ModuleSize != nullptr) *ModuleSize = 0;
    NalDebugPrint(kDebugFlash, "Pointer for module %d is empty\n", Module);
    return NAL_FLASH_REGION_EMPTY;
  }
  const u32 offset = PointerToOffset(pointer);
  if (u64{offset} + size > ImageSize) {
    if (ModuleSize != nullptr) *ModuleSize = 0;
    NalDebugPrint(kDebugFlash,
                  "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if (later && Module == kModule21 && Image[offset] == 0xFF) {
    if (ModuleSize != nullptr) *ModuleSize = 0;
    NalDebugPrint(kDebugFlash, "Pointer for module %d is empty\n", Module);
    return NAL_FLASH_REGION_EMPTY;
  }
  *ModuleStart = Image + offset;
  return NAL_SUCCESS;
}

NAL_STATUS SizeFromBuffer(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Image,
                          u32 ImageSize, u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (!IsDOrLater(MacOf(Handle))) return SizeC(Handle, Module, ImageSize, Size);
  if (!IsProvisionedModule(Module)) return FixedSizeD(Module, Size);
  // The bank must be there; the size word is read at the image start.
  u8* bank = nullptr;
  const NAL_STATUS status = ModuleFromImage(Handle, kBank, Image, ImageSize, &bank, nullptr);
  if (status != NAL_SUCCESS) return status;
  return ProvisioningSize(LittleEndianWord(Image + 2 * kProvisioningSizeWord),
                          "Shadow RAM FPA size offset corrupted!\n", Size);
}

NAL_STATUS ReportedModuleFromImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u8* Image,
                                   u32 ImageSize, u8** ModuleStart, u32* ModuleSize,
                                   const char* Name) {
  const NAL_STATUS status =
      ModuleFromImage(Handle, Module, Image, ImageSize, ModuleStart, ModuleSize);
  if (status != NAL_SUCCESS) NalDebugPrint(kDebugFlash, "Error: %s returned %x\n", Name, status);
  return status;
}

}  // namespace

u8 _NalDovraGetFlashModuleHostInterfaceId(NAL_FLASH_MODULES Module) {
  switch (Module) {
    case kBank:
      return 0xFF;
    case kOptionRom:
      return 0xFE;
    case kPhyModule:
      return 5;
    case kModule12:
      return 6;
    case kFirmware:
      return 1;
    case kModule21:
      return 4;
    default:
      return 0;
  }
}

// ---- Support and signedness ----

BOOLEAN _NalDovraCIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return IsSupported(Handle, Module);
}

BOOLEAN _NalDovraDIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return IsSupported(Handle, Module);
}

BOOLEAN _NalDovraEFIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return IsSupported(Handle, Module);
}

BOOLEAN _NalDovraIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  NalDebugPrint(kDebugEntry, "Entering function %s\n", "_NalDovraIsFlashModuleSigned");
  const NAL_MAC_TYPE mac = MacOf(Handle);
  if (!IsDOrLater(mac) || !IsSupported(Handle, Module)) return FALSE;
  const bool is_signed =
      Module == kOptionRom || Module == kFirmware || (Module == kPhyModule && mac == NAL_DOVRAD);
  return is_signed ? TRUE : FALSE;
}

// ---- DovraC ----

NAL_STATUS _NalDovraCGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  return SizeC(Handle, Module, _NalHandleToStructurePtr(Handle)->FlashInfo.FlashChipSize, Size);
}

NAL_STATUS _NalDovraCGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                  NAL_FLASH_MODULES Module, u8* Image,
                                                  u32 ImageSize, u32* Size) {
  return SizeFromBuffer(Handle, Module, Image, ImageSize, Size);
}

NAL_STATUS _NalDovraCGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* WordOffset) {
  return PointerOffset(Handle, Module, WordOffset);
}

NAL_STATUS _NalDovraCGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                          u32* Offset) {
  return ModuleOffset(Handle, Module, Offset);
}

NAL_STATUS _NalDovraCGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                             u8* Image, u32 ImageSize, u8** ModuleStart,
                                             u32* ModuleSize) {
  return ReportedModuleFromImage(Handle, Module, Image, ImageSize, ModuleStart, ModuleSize,
                                 "_NalDovraCGetModuleFromComboImage");
}

NAL_STATUS _NalDovraCAdjustVerifyStart(NAL_ADAPTER_HANDLE, u8*, u32, u32* StartOffset) {
  // The two shadow-RAM banks are the NVM's, not the image's to verify.
  if (StartOffset != nullptr) *StartOffset += 2 * kBankSizeC;
  return NAL_SUCCESS;
}

// ---- DovraD and later ----

NAL_STATUS _NalDovraDGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (!IsProvisionedModule(Module)) return FixedSizeD(Module, Size);
  u16 word = 0;
  const NAL_STATUS status = NalReadShadowRam16(Handle, kProvisioningSizeWord, &word);
  if (status != NAL_SUCCESS) return status;
  return ProvisioningSize(word, "Shadow RAM FPA size corrupted!\n", Size);
}

NAL_STATUS _NalDovraDGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                  NAL_FLASH_MODULES Module, u8* Image,
                                                  u32 ImageSize, u32* Size) {
  return SizeFromBuffer(Handle, Module, Image, ImageSize, Size);
}

NAL_STATUS _NalDovraDGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* WordOffset) {
  return PointerOffset(Handle, Module, WordOffset);
}

NAL_STATUS _NalDovraDGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                          u32* Offset) {
  return ModuleOffset(Handle, Module, Offset);
}

NAL_STATUS _NalDovraDGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                             u8* Image, u32 ImageSize, u8** ModuleStart,
                                             u32* ModuleSize) {
  return ReportedModuleFromImage(Handle, Module, Image, ImageSize, ModuleStart, ModuleSize,
                                 "_NalDovraDGetModuleFromComboImage");
}

// ---- Installer part ----

NAL_DOVRA_INSTALLER(_NalDovraInstallFlashModuleOperations) {
  (void)InitFlags;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == NAL_DOVRAC) {
    Ops.IsFlashModuleSupported = _NalDovraCIsFlashModuleSupported;
    Ops.IsFlashModuleSigned = _NalDovraIsFlashModuleSigned;
    Ops.GetFlashModuleSize = _NalDovraCGetFlashModuleSize;
    Ops.GetFlashModuleSizeFromBuffer = _NalDovraCGetFlashModuleSizeFromBuffer;
    Ops.GetModuleFromComboImage = _NalDovraCGetModuleFromComboImage;
    Ops.GetFlashModulePointerOffset = _NalDovraCGetFlashModulePointerOffset;
    Ops.GetFlashModuleOffset = _NalDovraCGetFlashModuleOffset;
    Ops.GetVerifyOffset = _NalDovraCAdjustVerifyStart;
  }
  if (IsDOrLater(mac)) Ops.GetModuleFromComboImage = _NalDovraDGetModuleFromComboImage;
}
