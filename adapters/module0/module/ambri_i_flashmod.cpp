// The flash modules of AmbriAD and AmbriAF, whose firmware owns the flash:
// where each module lies (in the flash and in an image), its size, reading
// it, refusing writes into the running firmware, and the install of the
// models' flash routines once the flash was identified.
//
// Module pointers are NVM words: bit 15 set counts 4 KB units, clear gives
// the address itself; 0 and 0xFFFF are empty.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kDebugModule = 0x80000;

// The module's flash modes (NalGetFlashProgrammingMode).
constexpr NAL_FLASH_MODE kModeProtected = 0;
constexpr NAL_FLASH_MODE kModeNoFlash = 2;

constexpr NAL_FLASH_MODULES kShadowRamModule = NAL_FLASH_MODULE_SHADOW_RAM;
constexpr NAL_FLASH_MODULES kOptionRomModule = NAL_FLASH_MODULE_OPTION_ROM;
constexpr NAL_FLASH_MODULES kFirmwareModule = NAL_FLASH_MODULE_FIRMWARE;
constexpr NAL_FLASH_MODULES kFreeAreaModule = NAL_FLASH_MODULE_FREE_AREA;
constexpr NAL_FLASH_MODULES kSecuredModule = 35;

// NVM words.
constexpr u16 kFirmwarePointerWord = 0x10;
constexpr u16 kFreeAreaPointerWord = 0x40;
constexpr u16 kFreeAreaSizeWord = 0x41;
constexpr u16 kOptionRomPointerWord = 0x4A;
constexpr u16 kSecuredPointerWord = 0x7F0;  // module 35 without an option ROM pointer

constexpr u32 kBankBytes = 4096;
constexpr u32 kBankSignatureByte = 37;  // high byte of word 0x12 of bank 0
constexpr u8 kBankSignatureMask = 0xC0;
constexpr u8 kBankSignatureValid = 0x40;
constexpr u32 kOptionRomOffset = 8192;
constexpr u32 kProtectedBelow = 8192;  // the shadow-RAM banks
constexpr u32 kLargeFlash = 0x100000;
constexpr u16 kFirmwareRightAfterBanks = 0x8002;  // 8192 in 4 KB units: no option ROM

// AmbriAF: the firmware module lies below its pointer by the option ROM's
// share, and it and the areas beside it have fixed sizes.
constexpr u32 kAFFirmwareShiftWithOptionRom = 0xA0000;
constexpr u32 kAFFirmwareShift = 0x20000;
constexpr u32 kAFModuleSizeWithOptionRom = 0xFB000;
constexpr u32 kAFModuleSize = 0x7B000;
constexpr u32 kAFOptionRomSize = 0x80000;

constexpr u32 kEecd = 0x10;
constexpr u32 kEecdSecondBank = 1u << 25;

constexpr u32 kOwnershipAttempts = 10;
constexpr u32 kOwnershipRetryMs = 800;

bool IsEmptyPointer(u16 Word) {
  return Word == 0 || Word == 0xFFFF;
}

bool IsLargeFlash(NAL_ADAPTER_HANDLE Handle) {
  u32 size = 0;
  return NalGetFlashSize(Handle, &size) == NAL_SUCCESS && size > kLargeFlash;
}

// Where the device's words come from: its shadow RAM or an image buffer.
struct WordSource {
  NAL_ADAPTER_HANDLE Handle;
  const u8* Image;  // nullptr: the shadow RAM
  u32 ImageSize;

  // A word beyond the image is a bad image; one the shadow RAM does not
  // give is a corrupted pointer.
  NAL_STATUS Read(u16 Word, u16* Value) const {
    if (Image == nullptr) {
      return NalReadShadowRam16(Handle, Word, Value) == NAL_SUCCESS
                 ? NAL_SUCCESS
                 : NAL_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    if (2 * static_cast<u64>(Word) + 2 > ImageSize) return NAL_FLASH_BAD_IMAGE;
    *Value = static_cast<u16>(Image[2 * Word] | Image[2 * Word + 1] << 8);
    return NAL_SUCCESS;
  }
};

// Reads a word that must hold a pointer (message on failure).
NAL_STATUS ReadPointer(const WordSource& Source, u16 Word, const char* Message, u16* Value) {
  const NAL_STATUS status = Source.Read(Word, Value);
  if (status == NAL_FLASH_BAD_IMAGE) return status;
  if (status != NAL_SUCCESS || IsEmptyPointer(*Value)) {
    NalDebugPrint(kDebugModule, "%s", Message);
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  return NAL_SUCCESS;
}

// Word 0x4A: TRUE in *Present when it holds an option ROM pointer.
NAL_STATUS ReadOptionRomPresence(const WordSource& Source, bool* Present) {
  u16 value = 0;
  const NAL_STATUS status = Source.Read(kOptionRomPointerWord, &value);
  if (status == NAL_FLASH_BAD_IMAGE) return status;
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugModule, "Could not read correct OROM pointer!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Present = !IsEmptyPointer(value);
  return NAL_SUCCESS;
}

// Both the firmware and the free-area pointers are there.
NAL_STATUS CheckFirmwareAndFreeArea(const WordSource& Source, u32* Lower) {
  u16 firmware = 0;
  u16 free_area = 0;
  NAL_STATUS status =
      ReadPointer(Source, kFirmwarePointerWord, "Could not read correct FW pointer!\n", &firmware);
  if (status == NAL_SUCCESS) {
    status = ReadPointer(Source, kFreeAreaPointerWord,
                         "Could not read correct Free Area pointer!\n", &free_area);
  }
  if (status == NAL_SUCCESS && Lower != nullptr) {
    *Lower = std::min(_NalAmbriDecodeFlashPointer(firmware), _NalAmbriDecodeFlashPointer(free_area));
  }
  return status;
}

// The free-area size word (4 KB units) must not be empty.
NAL_STATUS ReadFreeAreaSize(const WordSource& Source, const char* Message, u32* Size) {
  u16 value = 0;
  const NAL_STATUS status = ReadPointer(Source, kFreeAreaSizeWord, Message, &value);
  if (status == NAL_SUCCESS) *Size = static_cast<u32>(value) << 12;
  return status;
}

// The option ROM of AmbriAD lies from 8192 up to the firmware or the free
// area, whichever comes first.
NAL_STATUS ADOptionRomSize(const WordSource& Source, u32* Size) {
  u32 lower = 0;
  const NAL_STATUS status = CheckFirmwareAndFreeArea(Source, &lower);
  if (status != NAL_SUCCESS) return status;
  if (lower < kOptionRomOffset) {
    NalDebugPrint(kDebugModule, "Could not read correct FW pointer!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = lower - kOptionRomOffset;
  return NAL_SUCCESS;
}

// The module sizes of both models, from the shadow RAM or an image (whose
// empty size word has its own message).
NAL_STATUS ModuleSize(bool AF, NAL_FLASH_MODULES Module, const WordSource& Source, u32* Size) {
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  const bool buffer = Source.Image != nullptr;
  const char* size_message =
      buffer ? "Shadow RAM FPA size offset corrupted!\n" : "Shadow RAM FPA size corrupted!\n";
  if (Module == kShadowRamModule) {
    *Size = kBankBytes;
    return NAL_SUCCESS;
  }
  if (!AF) {
    if (Module == kOptionRomModule) return ADOptionRomSize(Source, Size);
    if (Module == kFirmwareModule || Module == kFreeAreaModule) {
      return ReadFreeAreaSize(Source, size_message, Size);
    }
    return NAL_INVALID_PARAMETER;
  }
  bool option_rom = false;
  NAL_STATUS status = NAL_SUCCESS;
  switch (Module) {
    case kOptionRomModule:
      status = ReadOptionRomPresence(Source, &option_rom);
      if (status == NAL_SUCCESS) *Size = option_rom ? kAFOptionRomSize : 0;
      return status;
    case kFirmwareModule:
      status = CheckFirmwareAndFreeArea(Source, nullptr);
      break;
    case kFreeAreaModule:
      status = ReadFreeAreaSize(Source, size_message, Size);
      break;
    case kSecuredModule:
      // In the flash the free-area size must be there; an image needs none.
      if (!buffer) status = ReadFreeAreaSize(Source, size_message, Size);
      break;
    default:
      return NAL_INVALID_PARAMETER;
  }
  if (status == NAL_SUCCESS) status = ReadOptionRomPresence(Source, &option_rom);
  if (status == NAL_SUCCESS) *Size = option_rom ? kAFModuleSizeWithOptionRom : kAFModuleSize;
  return status;
}

// The pointer word of a module of either model.
NAL_STATUS PointerWord(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u16* Word) {
  if (!AF) {
    u8 word = 0;
    const NAL_STATUS status = _NalAmbriGetFlashModulePointerOffset(Handle, Module, &word);
    *Word = word;
    return status;
  }
  return _NalAmbriAFGetFlashModulePointerWord(Handle, Module, Word);
}

// The bank of the image whose signature is valid.
NAL_STATUS ImageBankOffset(const u8* Image, u32 ImageSize, u32* Offset) {
  for (u32 bank = 0; bank < 2; bank++) {
    const u32 at = bank * kBankBytes + kBankSignatureByte;
    if (at < ImageSize && (Image[at] & kBankSignatureMask) == kBankSignatureValid) {
      *Offset = bank * kBankBytes;
      return NAL_SUCCESS;
    }
  }
  NalDebugPrint(kDebugModule, "No valid Shadow RAM bank found in image!\n");
  return NAL_FLASH_BAD_IMAGE;
}

// AmbriAF's firmware module: its pointer less the option ROM's share.
NAL_STATUS AFFirmwareOffset(const WordSource& Source, NAL_FLASH_MODULES Module, u16 Word,
                            u32* Offset) {
  if (!IsLargeFlash(Source.Handle)) return NAL_FLASH_REGION_EMPTY;
  const bool buffer = Source.Image != nullptr;
  u16 pointer = 0;
  NAL_STATUS status = Source.Read(Word, &pointer);
  if (!buffer && (status != NAL_SUCCESS || IsEmptyPointer(pointer))) {
    NalDebugPrint(kDebugModule, "Shadow RAM FPA pointer corrupted!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  if (status == NAL_SUCCESS && IsEmptyPointer(pointer)) {
    NalDebugPrint(kDebugModule, "Pointer for module %d is empty\n", Module);
    return NAL_FLASH_REGION_EMPTY;
  }
  bool option_rom = false;
  if (status == NAL_SUCCESS) status = ReadOptionRomPresence(Source, &option_rom);
  if (status != NAL_SUCCESS) return status;
  const u32 shift = option_rom ? kAFFirmwareShiftWithOptionRom : kAFFirmwareShift;
  const u32 decoded = _NalAmbriDecodeFlashPointer(pointer);
  if (decoded < shift) {
    NalDebugPrint(kDebugModule, "Shadow RAM FPA pointer corrupted!\n");
    return buffer ? NAL_FLASH_BAD_IMAGE : NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Offset = decoded - shift;
  return NAL_SUCCESS;
}

NAL_STATUS FlashModuleOffset(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                             u32* Offset) {
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == kShadowRamModule) {
    *Offset = (NalReadMacRegister32Value(Handle, kEecd) & kEecdSecondBank) != 0 ? kBankBytes : 0;
    return NAL_SUCCESS;
  }
  if (!AF && Module == kOptionRomModule) {
    if (!IsLargeFlash(Handle)) return NAL_FLASH_REGION_EMPTY;
    *Offset = kOptionRomOffset;
    return NAL_SUCCESS;
  }
  const WordSource source = {Handle, nullptr, 0};
  if (AF && Module == kFirmwareModule)
    return AFFirmwareOffset(source, Module, kFirmwarePointerWord, Offset);
  u16 word = 0;
  NAL_STATUS status = PointerWord(AF, Handle, Module, &word);
  if (status != NAL_SUCCESS) return status;
  u16 pointer = 0;
  status = source.Read(word, &pointer);
  // An empty pointer places nothing: taking it as address 0 would point
  // into the shadow-RAM banks.
  if (status != NAL_SUCCESS || IsEmptyPointer(pointer)) {
    NalDebugPrint(kDebugModule, "Shadow RAM FPA pointer corrupted!\n");
    return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Offset = _NalAmbriDecodeFlashPointer(pointer);
  return NAL_SUCCESS;
}

NAL_STATUS BufferModuleOffset(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                              const u8* Image, u32 ImageSize, u32* Offset) {
  if (Image == nullptr || Offset == nullptr) return NAL_INVALID_PARAMETER;
  if (Module == kShadowRamModule) return ImageBankOffset(Image, ImageSize, Offset);
  if (!AF && Module == kOptionRomModule) return FlashModuleOffset(AF, Handle, Module, Offset);
  const WordSource source = {Handle, Image, ImageSize};
  u16 word = 0;
  NAL_STATUS status = PointerWord(AF, Handle, Module, &word);
  if (status != NAL_SUCCESS) return status;
  if (AF && (Module == kOptionRomModule || Module == kFirmwareModule)) {
    return AFFirmwareOffset(source, Module, word, Offset);
  }
  u16 pointer = 0;
  status = source.Read(word, &pointer);
  if (status != NAL_SUCCESS) return status;
  if (IsEmptyPointer(pointer)) {
    NalDebugPrint(kDebugModule, "Pointer for module %d is empty\n", Module);
    return NAL_FLASH_REGION_EMPTY;
  }
  *Offset = _NalAmbriDecodeFlashPointer(pointer);
  return NAL_SUCCESS;
}

bool IsSupported(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return (AF ? _NalAmbriAFIsFlashModuleSupported(Handle, Module)
             : _NalAmbriADIsFlashModuleSupported(Handle, Module)) != FALSE;
}

NAL_STATUS LocateInComboImage(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                              u8* Image, u32 ImageSize, u8** ModuleStart, u32* ModuleSize) {
  *ModuleStart = nullptr;
  NAL_STATUS status = NalGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageSize, ModuleSize);
  if (status != NAL_SUCCESS) return status;
  u32 offset = 0;
  const bool from_flash = Module == kOptionRomModule || (AF && Module == kFirmwareModule);
  if (Module == kShadowRamModule && ImageSize < 2 * kBankBytes) {
    NalDebugPrint(kDebugModule, "Given image is too small!\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  if (from_flash) {
    status = NalGetFlashModuleOffset(Handle, Module, &offset);
    u16 firmware = 0;
    if (status == NAL_SUCCESS) {
      status = WordSource{Handle, Image, ImageSize}.Read(kFirmwarePointerWord, &firmware);
    }
    if (status == NAL_SUCCESS && firmware == kFirmwareRightAfterBanks) {
      status = NAL_FLASH_REGION_EMPTY;
    }
  } else {
    status =
        AF ? _NalAmbriAFGetFlashModuleOffsetFromBuffer(Handle, Module, Image, ImageSize, &offset)
           : _NalAmbriADGetFlashModuleOffsetFromBuffer(Handle, Module, Image, ImageSize, &offset);
  }
  if (status != NAL_SUCCESS) return status;
  if (static_cast<u64>(offset) + *ModuleSize > ImageSize) {
    *ModuleSize = 0;
    NalDebugPrint(kDebugModule,
                  "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
    return NAL_FLASH_BAD_IMAGE;
  }
  *ModuleStart = Image + offset;
  return NAL_SUCCESS;
}

NAL_STATUS ModuleFromComboImage(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                u8* Image, u32 ImageSize, u8** ModuleStart, u32* ModuleSize) {
  if (Image == nullptr || ModuleStart == nullptr || ModuleSize == nullptr ||
      !IsSupported(AF, Handle, Module)) {
    return NAL_INVALID_PARAMETER;
  }
  const NAL_STATUS status =
      LocateInComboImage(AF, Handle, Module, Image, ImageSize, ModuleStart, ModuleSize);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugModule, "Error: %s returned %x\n",
                  AF ? "_NalAmbriAFGetModuleFromComboImage" : "_NalAmbriADGetModuleFromComboImage",
                  status);
  }
  return status;
}

NAL_STATUS ReadModuleBytes(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 OffsetInModule,
                           u8* Buffer, u32 Length) {
  u32 size = 0;
  if (NalGetFlashModuleSize(Handle, Module, &size) != NAL_SUCCESS || OffsetInModule >= size) {
    return NAL_INVALID_PARAMETER;
  }
  std::memset(Buffer, 0xFF, Length);
  if (Length > size - OffsetInModule) {
    Length = size - OffsetInModule;
    NalDebugPrint(kDebugModule,
                  "Warning: Requested Offset+BufferSize overlaps module size.\n"
                  "Read size reduced to %d\n",
                  Length);
  }
  u32 module_offset = 0;
  NAL_STATUS status = NalGetFlashModuleOffset(Handle, Module, &module_offset);
  if (status != NAL_SUCCESS) return status;
  NalDebugPrint(kDebugModule, "Requested to read Module=%d of size=0x%X from offset=0x%X\n", Module,
                Length, OffsetInModule);
  const u64 start = static_cast<u64>(module_offset) + OffsetInModule;
  u32 flash_size = 0;
  // A read may end at the flash's last byte.
  if (NalGetFlashSize(Handle, &flash_size) != NAL_SUCCESS || start + Length > flash_size) {
    NalDebugPrint(kDebugModule, "Error: Requested read region overlaps flash size!\n");
    return NAL_INVALID_PARAMETER;
  }
  status = NalAcquireFlashOwnership(Handle, FALSE);
  if (status != NAL_SUCCESS) return status;
  const u32 at = static_cast<u32>(start);
  u32 done = 0;
  for (; Length - done >= 4 && status == NAL_SUCCESS; done += 4) {
    u32 value = 0;
    if (NalReadFlash32(Handle, at + done, &value) != NAL_SUCCESS) {
      status = NAL_FLASH_READ_FAILED;
      break;
    }
    for (u32 i = 0; i < 4; i++) Buffer[done + i] = static_cast<u8>(value >> (8 * i));
  }
  for (; done < Length && status == NAL_SUCCESS; done++) {
    if (NalReadFlash8(Handle, at + done, &Buffer[done]) != NAL_SUCCESS) {
      Buffer[done] = 0xFF;
      status = NAL_FLASH_READ_FAILED;
    }
  }
  NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS ReadModule(bool AF, NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                      u32 OffsetInModule, u8* Buffer, u32 Length) {
  if (Buffer == nullptr || !IsSupported(AF, Handle, Module)) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = ReadModuleBytes(Handle, Module, OffsetInModule, Buffer, Length);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugModule, "Error: %s returned %x\n",
                  AF ? "_NalAmbriAFReadFlashModule" : "_NalAmbriADReadFlashModule", status);
  }
  return status;
}

BOOLEAN IsProtectedRegion(bool AF, NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Length) {
  if (Offset < kProtectedBelow) return TRUE;
  u32 start = 0;
  u32 size = 0;
  const NAL_STATUS located = AF ? _NalAmbriAFGetFlashModuleOffset(Handle, kFirmwareModule, &start)
                                : _NalAmbriADGetFlashModuleOffset(Handle, kFirmwareModule, &start);
  if (located != NAL_SUCCESS) {
    NalDebugPrint(kDebugModule, "Error reading FLASH module offset");
    return TRUE;
  }
  const NAL_STATUS sized = AF ? _NalAmbriAFGetFlashModuleSize(Handle, kFirmwareModule, &size)
                              : _NalAmbriADGetFlashModuleSize(Handle, kFirmwareModule, &size);
  if (sized != NAL_SUCCESS) {
    NalDebugPrint(kDebugModule, "Error reading FLASH module size");
    return TRUE;
  }
  const u64 end = static_cast<u64>(start) + size;  // exclusive
  const u64 write_end = static_cast<u64>(Offset) + Length;
  NalDebugPrint(kDebugModule, "Protected module Start 0x%x, End 0x%x\n", start,
                static_cast<u32>(end - 1));
  NalDebugPrint(kDebugModule, "Tried to write from 0x%x to 0x%x\n", Offset,
                static_cast<u32>(write_end - 1));
  if (size != 0 && Length != 0 && Offset < end && write_end > start) {
    NalDebugPrint(kDebugModule, "Tried to write to protected region!\n");
    return TRUE;
  }
  return FALSE;
}

NAL_STATUS WriteProtectedRegion(bool AF, NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Length,
                                u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  if (IsProtectedRegion(AF, Handle, Offset, Length)) {
    NalDebugPrint(kDebugModule, "ERROR: Trying to write to protected region\n");
    return NAL_FLASH_REGION_PROTECTED;
  }
  return _NalFlswWriteFlashRegion(Handle, reinterpret_cast<u32*>(Data), Length, Offset, Progress);
}

// The core's FLSW image read and region write in the shapes of their slots.
NAL_STATUS FlswReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                              NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return _NalFlswReadFlashImage(Handle, reinterpret_cast<u32*>(Buffer), Size, Progress);
}

NAL_STATUS FlswWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Length, u32 Offset,
                                NAL_FLASH_PROGRESS_CALLBACK Progress) {
  return _NalFlswWriteFlashRegion(Handle, reinterpret_cast<u32*>(Data), Length, Offset, Progress);
}

bool IsWholeImageBoard(u16 DeviceId) {
  return std::find(std::begin(nalids::kAmbriWholeImageFlashDeviceIds),
                   std::end(nalids::kAmbriWholeImageFlashDeviceIds),
                   DeviceId) != std::end(nalids::kAmbriWholeImageFlashDeviceIds);
}

// The module-level access: off without a flash and on the whole-image boards.
void ClearModuleAccess(NAL_ADAPTER_INTERFACE& ops) {
  ops.IsFlashModuleSupported = nullptr;
  ops.GetFlashModuleSize = nullptr;
  ops.ReadFlashModule = nullptr;
  ops.UpdateFlashModule = nullptr;
  ops.VerifyFlash = nullptr;
  ops.VerifyNvm = nullptr;
  ops.VerifyNvmModule = nullptr;
}

void InstallFlashRoutines(NAL_ADAPTER_STRUCTURE* Adapter, bool AF) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.ReadFlash8 = _NalFlswReadFlash8;
  ops.ReadFlash16 = _NalFlswReadFlash16;
  ops.ReadFlash32 = _NalFlswReadFlash32;
  ops.WriteFlash8 = _NalFlswWriteFlash8;
  ops.WriteFlash16 = _NalFlswWriteFlash16;
  ops.WriteFlash32 = _NalFlswWriteFlash32;
  ops.FlashWriteEnable = _NalFlashWriteEnableNone;
  ops.FlashWriteDisable = _NalFlashWriteEnableNone;
  ops.EraseFlashImage = _NalAmbriADEraseFlashmage;
  ops.EraseFlashRegion = NalFlswEraseFlashRegion;
  ops.ReadFlashImage = FlswReadFlashImage;
  ops.WriteFlashImage = _NalAmbriWriteFlashImageAmbriAD;
  ops.WriteSharedFlashImageEx =
      AF ? _NalAmbriAFWriteSharedFlashImageEx : _NalAmbriADWriteSharedFlashImageEx;
  ops.WriteFlashRegion = FlswWriteFlashRegion;
  ops.VerifyFlash = AF ? _NalAmbriAFVerifyProtectedFlashImage : _NalGenericVerifyFlashImage;
  ops.IsFlashModuleSupported =
      AF ? _NalAmbriAFIsFlashModuleSupported : _NalAmbriADIsFlashModuleSupported;
  ops.GetFlashModuleSize = AF ? _NalAmbriAFGetFlashModuleSize : _NalAmbriADGetFlashModuleSize;
  ops.GetFlashModuleSizeFromBuffer =
      AF ? _NalAmbriAFGetFlashModuleSizeFromBuffer : _NalAmbriADGetFlashModuleSizeFromBuffer;
  ops.GetModuleFromComboImage =
      AF ? _NalAmbriAFGetModuleFromComboImage : _NalAmbriADGetModuleFromComboImage;
  ops.GetFlashModuleOffset = AF ? _NalAmbriAFGetFlashModuleOffset : _NalAmbriADGetFlashModuleOffset;
  ops.ReadFlashModule = AF ? _NalAmbriAFReadFlashModule : _NalAmbriADReadFlashModule;
  ops.UpdateFlashModule = AF ? _NalAmbriAFUpdateFlashModule : _NalAmbriADUpdateFlashModule;
  if (!AF) ops.IsFlashModuleSigned = _NalAmbriADIsFlashModuleSigned;
  ops.GetFlashModulePointerOffset = _NalAmbriGetFlashModulePointerOffset;
  if (AF) ops.Reserved131 = reinterpret_cast<NAL_ANY_FUNC>(_NalAmbriAFGetFlashModulePointerWord);
  ops.AcquireFlashOwnership = _NalAmbriAcquireFlashOwnershipAmbriAD;
  ops.ReleaseFlashOwnership = _NalAmbriReleaseFlashOwnershipAmbriAD;
  ops.VerifyNvm = AF ? _NalAmbriAFVerifyNvm : _NalAmbriADVerifyNvm;
  ops.VerifyNvmModule = _NalGenericVerifyNvmModule;

  const NAL_FLASH_MODE mode = NalGetFlashProgrammingMode(Adapter);
  if (mode == kModeNoFlash) {
    ops.ReadFlash8 = nullptr;
    ops.ReadFlash16 = nullptr;
    ops.ReadFlash32 = nullptr;
    ops.WriteFlash8 = nullptr;
    ops.WriteFlash16 = nullptr;
    ops.WriteFlash32 = nullptr;
    ops.FlashWriteEnable = nullptr;
    ops.FlashWriteDisable = nullptr;
    ops.EraseFlashImage = nullptr;
    ops.EraseFlashRegion = nullptr;
    ops.WriteFlashImage = nullptr;
    ops.WriteSharedFlashImageEx = nullptr;
    ops.WriteFlashRegion = nullptr;
    ClearModuleAccess(ops);
  }
  if (IsWholeImageBoard(Adapter->DeviceId)) {
    ClearModuleAccess(ops);
    ops.WriteSharedFlashImageEx = _NalAmbriADWriteFlashImage;
    return;
  }
  if (mode == kModeProtected) {
    ops.EraseFlashImage = nullptr;
    ops.WriteFlashImage = nullptr;
    ops.WriteFlashRegion = AF ? _NalAmbriAFWriteFlashRegion : _NalAmbriADWriteFlashRegion;
    ops.VerifyFlash =
        AF ? _NalAmbriAFVerifyProtectedFlashImage : _NalAmbriADVerifyProtectedFlashImage;
  }
}

}  // namespace

// ---- Module support ----

BOOLEAN _NalAmbriADIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  switch (Module) {
    case kShadowRamModule:
    case kFirmwareModule:
    case kFreeAreaModule:
      return TRUE;
    case kOptionRomModule:
      if (IsLargeFlash(Handle)) return TRUE;
      break;
    default:
      break;
  }
  NalDebugPrint(kDebugModule, "Flash module not supported: %d\n", Module);
  return FALSE;
}

BOOLEAN _NalAmbriAFIsFlashModuleSupported(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module) {
  return Module == kShadowRamModule || Module == kFirmwareModule || Module == kFreeAreaModule ||
         Module == kSecuredModule;
}

BOOLEAN _NalAmbriADIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  return _NalAmbriADIsFlashModuleSupported(Handle, Module) && Module == kFirmwareModule;
}

// ---- Pointer words ----

NAL_STATUS _NalAmbriGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE, NAL_FLASH_MODULES Module,
                                                u8* WordOffset) {
  if (WordOffset == nullptr) return NAL_INVALID_PARAMETER;
  switch (Module) {
    case kFirmwareModule:
      *WordOffset = kFirmwarePointerWord;
      return NAL_SUCCESS;
    case kFreeAreaModule:
      *WordOffset = kFreeAreaPointerWord;
      return NAL_SUCCESS;
    default:
      return NAL_INVALID_PARAMETER;
  }
}

NAL_STATUS _NalAmbriAFGetFlashModulePointerWord(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u16* WordOffset) {
  if (WordOffset == nullptr) return NAL_INVALID_PARAMETER;
  switch (Module) {
    case kFirmwareModule:
      *WordOffset = kFirmwarePointerWord;
      break;
    case kFreeAreaModule:
      *WordOffset = kFreeAreaPointerWord;
      break;
    case kSecuredModule:
      *WordOffset = kOptionRomPointerWord;
      break;
    default:
      return NAL_INVALID_PARAMETER;
  }
  if (_NalHandleToStructurePtr(Handle)->MacType == NAL_AMBRIAF &&
      *WordOffset == kOptionRomPointerWord) {
    u16 value = 0;
    if (NalReadShadowRam16(Handle, kOptionRomPointerWord, &value) != NAL_SUCCESS) {
      NalDebugPrint(kDebugModule, "Could not read correct OROM pointer!\n");
      return NAL_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    if (IsEmptyPointer(value)) *WordOffset = kSecuredPointerWord;
  }
  return NAL_SUCCESS;
}

// ---- Offsets and sizes ----

NAL_STATUS _NalAmbriADGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                           u32* Offset) {
  return FlashModuleOffset(false, Handle, Module, Offset);
}

NAL_STATUS _NalAmbriAFGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                           u32* Offset) {
  return FlashModuleOffset(true, Handle, Module, Offset);
}

NAL_STATUS _NalAmbriADGetFlashModuleOffsetFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                     NAL_FLASH_MODULES Module, const u8* Image,
                                                     u32 ImageSize, u32* Offset) {
  return BufferModuleOffset(false, Handle, Module, Image, ImageSize, Offset);
}

NAL_STATUS _NalAmbriAFGetFlashModuleOffsetFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                     NAL_FLASH_MODULES Module, const u8* Image,
                                                     u32 ImageSize, u32* Offset) {
  return BufferModuleOffset(true, Handle, Module, Image, ImageSize, Offset);
}

NAL_STATUS _NalAmbriADGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Size) {
  return ModuleSize(false, Module, WordSource{Handle, nullptr, 0}, Size);
}

NAL_STATUS _NalAmbriAFGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Size) {
  return ModuleSize(true, Module, WordSource{Handle, nullptr, 0}, Size);
}

NAL_STATUS _NalAmbriADGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                   NAL_FLASH_MODULES Module, u8* Image,
                                                   u32 ImageSize, u32* Size) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  return ModuleSize(false, Module, WordSource{Handle, Image, ImageSize}, Size);
}

NAL_STATUS _NalAmbriAFGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                   NAL_FLASH_MODULES Module, u8* Image,
                                                   u32 ImageSize, u32* Size) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  return ModuleSize(true, Module, WordSource{Handle, Image, ImageSize}, Size);
}

// ---- Modules of an image ----

NAL_STATUS _NalAmbriADGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                              u8* Image, u32 ImageSize, u8** ModuleStart,
                                              u32* ModuleSize) {
  return ModuleFromComboImage(false, Handle, Module, Image, ImageSize, ModuleStart, ModuleSize);
}

NAL_STATUS _NalAmbriAFGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                              u8* Image, u32 ImageSize, u8** ModuleStart,
                                              u32* ModuleSize) {
  return ModuleFromComboImage(true, Handle, Module, Image, ImageSize, ModuleStart, ModuleSize);
}

// ---- Reading a module ----

NAL_STATUS _NalAmbriADReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 OffsetInModule, u8* Buffer, u32 BufferSize) {
  return ReadModule(false, Handle, Module, OffsetInModule, Buffer, BufferSize);
}

NAL_STATUS _NalAmbriAFReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 OffsetInModule, u8* Buffer, u32 BufferSize) {
  return ReadModule(true, Handle, Module, OffsetInModule, Buffer, BufferSize);
}

// ---- Writes beside the running firmware ----

BOOLEAN _NalAmbriADIsProtectedRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Length) {
  return IsProtectedRegion(false, Handle, Offset, Length);
}

BOOLEAN _NalAmbriAFIsProtectedRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Length) {
  return IsProtectedRegion(true, Handle, Offset, Length);
}

NAL_STATUS _NalAmbriADWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Length, u32 Offset,
                                       void (*Progress)(u32 Percent)) {
  return WriteProtectedRegion(false, Handle, Data, Length, Offset, Progress);
}

NAL_STATUS _NalAmbriAFWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Length, u32 Offset,
                                       void (*Progress)(u32 Percent)) {
  return WriteProtectedRegion(true, Handle, Data, Length, Offset, Progress);
}

// ---- Flash ownership: the NVM semaphore, for writes only ----

NAL_STATUS _NalAmbriAcquireFlashOwnershipAmbriAD(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess) {
  if (!WriteAccess) return NAL_SUCCESS;
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  for (u32 attempt = 0; attempt < kOwnershipAttempts; attempt++) {
    if (attempt != 0) NalDelayMilliseconds(kOwnershipRetryMs);
    if (hw->nvm.ops.acquire != nullptr && hw->nvm.ops.acquire(hw) == AMBR_SUCCESS) {
      return NAL_SUCCESS;
    }
  }
  NalDebugPrint(kDebugModule, "Error: Unable to acquire SW semaphore\n");
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalAmbriReleaseFlashOwnershipAmbriAD(NAL_ADAPTER_HANDLE Handle) {
  struct ambr_hw* hw = _NalAmbriGetHw(Handle);
  if (hw->nvm.ops.release != nullptr) hw->nvm.ops.release(hw);
  return NAL_SUCCESS;
}

// ---- Install (after the flash was identified) ----

void _NalAmbriInstallFlashRoutinesAmbriAD(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->MacType == NAL_AMBRIAD) InstallFlashRoutines(Adapter, false);
}

void _NalAmbriInstallFlashRoutinesAmbriAF(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->MacType == NAL_AMBRIAF) InstallFlashRoutines(Adapter, true);
}
