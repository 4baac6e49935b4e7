// The Fenra NVM layout and module map, shadow RAM word access (through the
// firmware's update-NVM command, or the SRCTL/SRDATA registers in blank
// mode) and the shadow RAM software checksum.
#include "fenra_eeprom.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fenra_flash.h"
#include "fenra_i_aq.h"
#include "fenra_nvm.h"
#include "fenra_nvm_cmd.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kNvmMask = 0x80000;
constexpr u32 kSrMask = 0x40000;
constexpr u32 kSrSectorWords = 0x800;  // 4 KB
constexpr u32 kSrPieceWords = 2048;
constexpr u32 kSrctlPolls = 500;
constexpr u32 kSrctlPollUs = 10;
constexpr u16 kUpdateNvmOpcode = 0x0703;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}
NAL_MAC_TYPE MacTypeOf(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter != nullptr ? adapter->MacType : NAL_FENRA_MAC_NONE;
}
bool IsFenraB(NAL_ADAPTER_HANDLE Handle) { return MacTypeOf(Handle) == NAL_FENRAB; }
bool IsFenraA(NAL_ADAPTER_HANDLE Handle) { return MacTypeOf(Handle) == NAL_FENRAA; }
u16 DeviceIdOf(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter != nullptr ? adapter->DeviceId : 0;
}
bool HasShadowRamAccess(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  return adapter != nullptr && (adapter->InitFlags & NAL_FENRA_INIT_NVM_ACCESS) != 0;
}
u8 TransitionFlag(NAL_ADAPTER_HANDLE Handle) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  return record != nullptr ? record->TransitionFlag : 0;
}

// The pointer words of the adapter's MAC type (FenraB without 0x03).
constexpr u8 kPointerWords[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38,
                                0x3A, 0x3B, 0x3C, 0x40, 0x46, 0x44, 0x42, 0x48, 0x49, 0x4D, 0x4E};

// The module map's fixed rows: pointer word (0: none) and size in bytes (0:
// none; sizes that depend on the layout are worked out in ModuleSize).
struct ModuleRow {
  u8 pointer;
  u32 size;
};
ModuleRow FixedRow(NAL_FLASH_MODULES Module) {
  switch (Module) {
    case 1: return {0x03, 0x2000};
    case 2: return {0x04, 0x2000};
    case 3: return {0x09, 0x2000};
    case 5: return {0x0E, 0x2000};
    case 6: return {0x0F, 0x2000};
    case 8: return {0x0C, 0};
    case 12: return {0x4D, 0x20000};
    case 16: return {0x04, 0x2000};
    case 17: return {0x54, 0x2000};
    case 18: return {0x56, 0x2000};
    case 19: return {0x57, 0x2000};
    case 20: return {0x0B, 0};
    case 29: return {0x40, 0};
    case 30: return {0x46, 0};
    case 31: return {0x44, 0};
    case 32: return {0x42, 0};
    case 33: return {0x50, 0};
    default: return {0, 0};
  }
}
// The size word of the modules whose size the shadow RAM gives.
u8 SizeWordOf(NAL_FLASH_MODULES Module) {
  switch (Module) {
    case 14: return 0x43;
    case 29: return 0x41;
    case 30: return 0x47;
    case 31: return 0x45;
    case 32: return 0x43;
    case 33: return 0x51;
    default: return 0;
  }
}

bool IsFlat(NAL_ADAPTER_HANDLE Handle) {
  u8 flat = 0;
  if (_NalFenraIsNvmFlat(Handle, &flat, nullptr, 0) != NAL_SUCCESS) return false;
  return flat != 0;
}

// Module 7's pointer word under the layout flags.
u8 OptionRomPointer(bool flat, bool transition) { return flat != transition ? 0x44 : 0x05; }

u32 LargeModuleSize(NAL_ADAPTER_HANDLE Handle) { return IsFenraB(Handle) ? 0x138000 : 0x122000; }

NAL_STATUS ReadSizeWord(NAL_ADAPTER_HANDLE Handle, u8 Word, u32* Bytes) {
  u16 value = 0;
  const NAL_STATUS status = NalReadShadowRam16(Handle, Word, &value);
  if (status != NAL_SUCCESS) return status;
  *Bytes = u32{value} << 12;
  return NAL_SUCCESS;
}

// The words of [Offset, Offset + Words) lie inside a shadow RAM of Size
// words (no wrap for huge counts).
bool RangeInside(u32 Offset, u32 Words, u32 Size) {
  return Words != 0 && Offset < Size && Words <= Size - Offset;
}

u32 FirstPieceWords(u32 Offset, u32 Remaining) {
  // A piece ends at the next 4 KB sector boundary: the firmware takes a
  // piece only inside one sector.
  const u32 to_boundary = kSrSectorWords - Offset % kSrSectorWords;
  return std::min({Remaining, kSrPieceWords, to_boundary});
}

NAL_STATUS SrctlWaitDone(struct fenra_hw* hw) {
  for (u32 i = 0; i < kSrctlPolls; i++) {
    if (fenra_rd32(hw, FENRA_GLNVM_SRCTL) & FENRA_GLNVM_SRCTL_DONE) return NAL_SUCCESS;
    NalDelayMicroseconds(kSrctlPollUs);
  }
  return NAL_EEPROM_WRITE_FAILED;
}

// One word through SRCTL/SRDATA (blank mode).
NAL_STATUS SrctlWriteWord(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  NAL_STATUS status = SrctlWaitDone(hw);
  if (status == NAL_SUCCESS) {
    const u32 control = fenra_rd32(hw, FENRA_GLNVM_SRCTL);
    fenra_wr32(hw, FENRA_GLNVM_SRDATA, Value);
    fenra_wr32(hw, FENRA_GLNVM_SRCTL,
               (control & 0xE0003FFF) | ((Offset << 14) & 0x1FFFC000) | 0x40000000 | 0x20000000);
    status = SrctlWaitDone(hw);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "%s: Failed to write the Shadow RAM word (timeout) 0x%x\n", __func__,
                  Offset);
  }
  return status;
}

// The size and range checks of the buffer writers.
NAL_STATUS CheckBufferRange(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Words) {
  u32 size = 0;
  if (NalGetShadowRamSize(Handle, &size) != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "Error: Can not retrieve Eeprom size.\n");
    return NAL_EEPROM_SIZE_INCORRECT;
  }
  if (Words > size) {
    NalDebugPrint(kNvmMask, "Error: Buffer to write is bigger than Shadow RAM size.\n");
    return NAL_INVALID_PARAMETER;
  }
  if (Offset >= size || Words > size - Offset) {
    NalDebugPrint(kNvmMask, "Error: Offset is beyond Eeprom limit.\n");
    return NAL_EEPROM_BAD_INDEX;
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- NVM ownership ----

NalFenraNvmOwnership::NalFenraNvmOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN Write)
    : handle_(Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) {
    status_ = NAL_INVALID_ADAPTER_HANDLE;
    return;
  }
  const NAL_FLASH_INFO& flash = adapter->FlashInfo;
  if (flash.WriteOwnership || (!Write && flash.ReadOwnership)) return;
  restore_read_ = Write && flash.ReadOwnership;
  status_ = NalAcquireFlashOwnership(Handle, Write);
  taken_ = status_ == NAL_SUCCESS;
  if (!taken_ && restore_read_) {
    NalAcquireFlashOwnership(Handle, FALSE);
    restore_read_ = false;
  }
}

NAL_STATUS NalFenraNvmOwnership::Release() {
  if (!taken_) return NAL_SUCCESS;
  taken_ = false;
  NAL_STATUS status = NalReleaseFlashOwnership(handle_);
  if (restore_read_) {
    restore_read_ = false;
    const NAL_STATUS again = NalAcquireFlashOwnership(handle_, FALSE);
    if (status == NAL_SUCCESS) status = again;
  }
  return status;
}

// ---- Blank mode ----

u32 _NalFenraIsBlankNvmMode(NAL_ADAPTER_HANDLE Handle) {
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  return hw != nullptr && hw->nvm.blank_nvm_mode == 1 ? 1 : 0;
}

// ---- Layout and module map ----

NAL_STATUS _NalFenraGetNvmMapVersion(NAL_ADAPTER_HANDLE Handle, u32* MapVersion,
                                     u16* LayoutVersion, u16* Image, u32 ImageWords) {
  if (MapVersion == nullptr && LayoutVersion == nullptr) {
    NalDebugPrint(kNvmMask, "ERROR %s: invalid input parameter\n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = NAL_SUCCESS;
  if (MapVersion != nullptr) {
    u16 map = 0;
    status = _NalFenraReadWordFromImageOrDevice(Handle, NAL_FENRA_SR_MAP_VERSION, &map, Image,
                                                ImageWords);
    if (status == NAL_SUCCESS && map == 0xFFFF) status = NAL_FLASH_BAD_INDEX;
    if (status == NAL_SUCCESS && map == NAL_FENRA_MAP_VERSION_EXTENDED) {
      u16 minor = 0;
      u16 major = 0;
      status = _NalFenraReadWordFromImageOrDevice(Handle, NAL_FENRA_SR_MAP_MINOR, &minor, Image,
                                                  ImageWords);
      if (status == NAL_SUCCESS) {
        status = _NalFenraReadWordFromImageOrDevice(Handle, NAL_FENRA_SR_MAP_MAJOR, &major, Image,
                                                    ImageWords);
      }
      if (status == NAL_SUCCESS) *MapVersion = u32{major} << 12 | (minor & 0xFFu);
    } else if (status == NAL_SUCCESS) {
      *MapVersion = map;
    }
  }
  if (status == NAL_SUCCESS && LayoutVersion != nullptr) {
    u16 layout = 0;
    status = _NalFenraReadWordFromImageOrDevice(Handle, NAL_FENRA_SR_LAYOUT_VERSION, &layout,
                                                Image, ImageWords);
    if (status == NAL_SUCCESS) *LayoutVersion = layout == 0xFFFF ? 0 : layout;
  }
  if (status != NAL_SUCCESS) NalDebugPrint(kNvmMask, "ERROR: Failed to read recognize NVM map version\n");
  return status;
}

namespace {
NAL_STATUS VersionString(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords, char* Text) {
  if (Text == nullptr) return NAL_INVALID_PARAMETER;
  u16 version = 0;
  u32 map = 0;
  NAL_STATUS status =
      _NalFenraReadWordFromImageOrDevice(Handle, NAL_FENRA_SR_NVM_VERSION, &version, Image, ImageWords);
  if (status == NAL_SUCCESS) status = _NalFenraGetNvmMapVersion(Handle, &map, nullptr, Image, ImageWords);
  if (status != NAL_SUCCESS) return status;
  NalPrintStringFormatted(Text, 64, "%.1x.%02x MAP%.1x.%02x", version >> 12, version & 0xFF,
                          (map & 0xFFFF000) >> 12, map & 0xFF);
  return NAL_SUCCESS;
}
}  // namespace

NAL_STATUS _NalFenraGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  return VersionString(Handle, nullptr, 0, Text);
}

NAL_STATUS _NalFenraGetNvmVersionStringFromBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageWords, char* Text) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  return VersionString(Handle, Image, ImageWords, Text);
}

NAL_STATUS _NalFenraReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* Id) {
  if (Id == nullptr) return NAL_INVALID_PARAMETER;
  u16 low = 0;
  u16 high = 0;
  NalReadShadowRam16(Handle, NAL_FENRA_SR_ETRACK_LOW, &low);
  NalReadShadowRam16(Handle, NAL_FENRA_SR_ETRACK_HIGH, &high);
  *Id = u32{high} << 16 | low;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 Id) {
  NAL_STATUS status = NalWriteShadowRam16(Handle, NAL_FENRA_SR_ETRACK_LOW, static_cast<u16>(Id));
  if (status == NAL_SUCCESS) {
    status = NalWriteShadowRam16(Handle, NAL_FENRA_SR_ETRACK_HIGH, static_cast<u16>(Id >> 16));
  }
  if (status == NAL_SUCCESS) status = NalUpdateShadowRamSwChecksum(Handle);
  return status;
}

BOOLEAN _NalFenraIsShadowRamWordListed(NAL_ADAPTER_HANDLE Handle, u32 Word) {
  const bool fenra_b = IsFenraB(Handle);
  for (const u8 listed : kPointerWords) {
    if (fenra_b && listed == 0x03) continue;
    if (listed == Word) return TRUE;
  }
  return FALSE;
}

NAL_STATUS _NalFenraGetImageValidBank(const u16* Image, u32 ImageBytes, u32* BankOffset) {
  if (Image == nullptr || BankOffset == nullptr) return NAL_INVALID_PARAMETER;
  for (const u32 bank : NAL_FENRA_BANK_OFFSET) {
    if (bank + 2 <= ImageBytes && NalFenraIsBankValid(Image[bank / 2])) {
      *BankOffset = bank;
      return NAL_SUCCESS;
    }
  }
  return NAL_INVALID_PARAMETER;
}

NAL_STATUS _NalFenraIsNvmFlat(NAL_ADAPTER_HANDLE Handle, u8* Flat, u16* Image, u32 ImageBytes) {
  if (Flat == nullptr) return NAL_INVALID_PARAMETER;
  *Flat = 0;
  if (!IsFenraB(Handle)) return NAL_SUCCESS;
  u16 control = 0;
  NAL_STATUS status = NAL_SUCCESS;
  if (Image == nullptr) {
    status = NalReadShadowRam16(Handle, NAL_FENRA_SR_CONTROL_WORD, &control);
    if (status != NAL_SUCCESS) NalDebugPrint(kNvmMask, "Error: Can't read NVM control word from device.\n");
  } else {
    u32 bank = 0;
    status = _NalFenraGetImageValidBank(Image, ImageBytes, &bank);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kNvmMask, "Error: Both SR basic banks are invalid.\n");
    } else {
      control = Image[bank / 2];
    }
  }
  if (status == NAL_SUCCESS) *Flat = (control & NAL_FENRA_CONTROL_FLAT) != 0 ? 1 : 0;
  return status;
}

bool _NalFenraIsNewNvmLayout(NAL_ADAPTER_HANDLE Handle) {
  if (IsFenraA(Handle)) return true;
  if (!IsFenraB(Handle)) return false;
  u32 map = 0;
  if (_NalFenraGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0) != NAL_SUCCESS) map = 0;
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  const u8 revision = hw != nullptr ? hw->revision_id : 0;
  if (revision == 0) return map >= 0x1035;
  if (revision == 1) return map >= 0x1025;
  return false;
}

BOOLEAN _NalFenraIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  const bool flat = IsFlat(Handle);
  const bool transition = TransitionFlag(Handle) != 0;
  if (flat && !transition) return Module == 0 || Module == 7 || Module == 14;
  if (!flat && transition) {
    return Module == 0 || Module == 7 || Module == 14 || Module == 20 || Module == 29;
  }
  const u16 device = DeviceIdOf(Handle);
  switch (Module) {
    case 0: case 3: case 5: case 6: case 7: case 20: case 29: case 30: case 31: case 32:
      return TRUE;
    case 1: case 2:
      return IsFenraA(Handle);
    case 8: case 10:
      return IsFenraB(Handle);
    case 9:
      return _NalFenraDeviceIn(device, nalids::fenra::kModule9);
    case 33:
      return _NalFenraDeviceIn(device, nalids::fenra::kModule33);
    case 11:
      return _NalFenraIsNewNvmLayout(Handle);
    case 12: {
      u32 version = 0;
      if (_NalFenraGetFirmwareVersionFromFlash(Handle, &version) != NAL_SUCCESS) {
        NalDebugPrint(kNvmMask, "Can't read flash module.\n");
        return FALSE;
      }
      NalDebugPrint(kNvmMask, "FW version from: structure: %X, flash: %X.\n", version, version);
      if (IsFenraB(Handle) || (IsFenraA(Handle) && version >= 0x40016)) return TRUE;
      NalDebugPrint(kNvmMask,
                    "WARNING: FW do not support ANVM images skipping Metadata module update.\n");
      return FALSE;
    }
    case 16: case 17: case 18: case 19: {
      if (!IsFenraB(Handle)) return FALSE;
      u32 map = 0;
      if (_NalFenraGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0) != NAL_SUCCESS) return FALSE;
      return map >= 0x1088;
    }
    case 37: {
      if (!IsFenraA(Handle)) return FALSE;
      u32 version = 0;
      if (_NalFenraGetFirmwareVersionFromFlash(Handle, &version) != NAL_SUCCESS) {
        NalDebugPrint(kNvmMask, "Can't read flash module.\n");
        return FALSE;
      }
      return version >= 0x60000;
    }
    default:
      return FALSE;
  }
}

BOOLEAN _NalFenraIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module) {
  if (!_NalFenraIsFlashModuleSupported(Handle, Module)) return FALSE;
  switch (Module) {
    case 1: case 2: return IsFenraA(Handle);
    case 16: case 17: case 18: case 19: return IsFenraB(Handle);
    case 7: case 8: case 14: case 20: case 37: return TRUE;
    default: return FALSE;
  }
}

NAL_STATUS _NalFenraGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                NAL_FLASH_MODULES Module, u8* Word) {
  if (Word == nullptr || !_NalFenraIsFlashModuleSupported(Handle, Module)) return NAL_INVALID_PARAMETER;
  u8 pointer = 0;
  switch (Module) {
    case 7: pointer = OptionRomPointer(IsFlat(Handle), TransitionFlag(Handle) != 0); break;
    case 9: pointer = _NalFenraDeviceIn(DeviceIdOf(Handle), nalids::fenra::kModule33) ? 0x52 : 0x4F; break;
    case 10: pointer = _NalFenraIsNewNvmLayout(Handle) ? 0x53 : 0x3D; break;
    case 11: pointer = _NalFenraIsNewNvmLayout(Handle) ? 0x3D : 0; break;
    case 14: pointer = 0x42; break;
    default: pointer = FixedRow(Module).pointer; break;
  }
  if (pointer == 0) return NAL_INVALID_PARAMETER;
  *Word = pointer;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32* Bytes) {
  if (Bytes == nullptr) return NAL_INVALID_PARAMETER;
  const bool flat = IsFlat(Handle);
  const bool transition = TransitionFlag(Handle) != 0;
  switch (Module) {
    case 0: *Bytes = NAL_FENRA_BANK_BYTES; return NAL_SUCCESS;
    case 7:
      if (flat && !transition) return ReadSizeWord(Handle, 0x45, Bytes);
      *Bytes = transition && !flat ? 0x96000 : LargeModuleSize(Handle);
      return NAL_SUCCESS;
    case 8: case 20: *Bytes = LargeModuleSize(Handle); return NAL_SUCCESS;
    case 9:
      *Bytes = _NalFenraDeviceIn(DeviceIdOf(Handle), nalids::fenra::kModule33) ? 0x40000 : 0x20000;
      return NAL_SUCCESS;
    case 10: case 11: case 37: *Bytes = 0x2000; return NAL_SUCCESS;
    case 14:
      if (transition && !flat) {
        *Bytes = 0x1F9000;
        return NAL_SUCCESS;
      }
      return ReadSizeWord(Handle, 0x43, Bytes);
    default: break;
  }
  if (const u8 word = SizeWordOf(Module); word != 0) return ReadSizeWord(Handle, word, Bytes);
  const ModuleRow row = FixedRow(Module);
  if (row.size == 0) return NAL_INVALID_PARAMETER;
  *Bytes = row.size;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* Image,
                                                 u32 ImageBytes, u32* Bytes) {
  if (Bytes == nullptr) return NAL_INVALID_PARAMETER;
  const u8 word = Module == 14 ? 0x43 : (Module >= 29 && Module <= 33 ? SizeWordOf(Module) : 0);
  if (word == 0) return _NalFenraGetFlashModuleSize(Handle, Module, Bytes);
  // The size word is read from the image only when it lies inside it.
  if (Image == nullptr || 2u * word + 2 > ImageBytes) return NAL_INVALID_PARAMETER;
  u16 value = 0;
  std::memcpy(&value, Image + 2u * word, sizeof(value));
  *Bytes = u32{value} << 12;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Offset) {
  if (Offset == nullptr || !_NalFenraIsFlashModuleSupported(Handle, Module)) return NAL_INVALID_PARAMETER;
  u16 controls[2] = {};
  NAL_STATUS status = NalReadFlash16(Handle, NAL_FENRA_BANK_OFFSET[0], &controls[0]);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "%s: ERROR - failed to read first basic bank control word\n", __func__);
    return status;
  }
  status = NalReadFlash16(Handle, NAL_FENRA_BANK_OFFSET[1], &controls[1]);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "%s: ERROR - failed to read second basic bank control word\n", __func__);
    return status;
  }
  u32 bank = 0;
  if (NalFenraIsBankValid(controls[0])) {
    bank = NAL_FENRA_BANK_OFFSET[0];
  } else if (NalFenraIsBankValid(controls[1])) {
    bank = NAL_FENRA_BANK_OFFSET[1];
  } else {
    // Without a valid bank no module has a place.
    return NAL_FLASH_BAD_INDEX;
  }
  if (Module == NAL_FLASH_MODULE_SHADOW_RAM) {
    *Offset = bank;
    return NAL_SUCCESS;
  }
  u8 word = 0;
  status = _NalFenraGetFlashModulePointerOffset(Handle, Module, &word);
  if (status != NAL_SUCCESS) return status;
  u16 pointer = 0;
  status = NalReadShadowRam16(Handle, word, &pointer);
  if (status != NAL_SUCCESS) return status;
  *Offset = NalFenraPointerToOffset(pointer, bank);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlankFlashIsSectionInShadowRam(NAL_ADAPTER_HANDLE, u16 Pointer, u32* Sector) {
  if (Sector == nullptr) {
    NalDebugPrint(kNvmMask, "%s: invalid parameter\n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  *Sector = Pointer > 0x7FFF ? Pointer & 0x7FFFu : 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlankFlashGetShadowRamBank(NAL_ADAPTER_HANDLE Handle, u32* BankOffset) {
  if (BankOffset == nullptr) {
    NalDebugPrint(kNvmMask, "ERROR: Invalid parameter\n");
    return NAL_INVALID_PARAMETER;
  }
  u16 first = 0;
  u16 second = 0;
  if (NalReadFlash16(Handle, NAL_FENRA_BANK_OFFSET[0], &first) != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "ERROR: Flash read failed\n");
    return NAL_FLASH_BAD_INDEX;
  }
  if (NalReadFlash16(Handle, NAL_FENRA_BANK_OFFSET[1], &second) != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "ERROR: flash read failed\n");
    return NAL_FLASH_BAD_INDEX;
  }
  const bool one = NalFenraIsBankValid(first);
  const bool two = NalFenraIsBankValid(second);
  if (one == two) {
    NalDebugPrint(kNvmMask, "ERROR: both banks marked %s\n", one ? "valid" : "not valid");
    return NAL_FLASH_BAD_INDEX;
  }
  *BankOffset = one ? NAL_FENRA_BANK_OFFSET[0] : NAL_FENRA_BANK_OFFSET[1];
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraBlankFlashGetSectionPointer(NAL_ADAPTER_HANDLE Handle, u32 Section,
                                                u32* FlashOffset) {
  if (FlashOffset == nullptr) {
    NalDebugPrint(kNvmMask, "%s: invalid parameter\n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  u32 bank = 0;
  NAL_STATUS status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "%s: failed to get Shadow RAM pointer\n", __func__);
    return status;
  }
  u8 word = 0;
  status = _NalFenraBlankFlashGetSectionWord(Handle, Section, &word);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "%s: failed to get Auto Generated Pointers module pointer\n", __func__);
    return status;
  }
  u16 pointer = 0;
  status = NalReadFlash16(Handle, bank + 2u * word, &pointer);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "%s: flash read failed\n", __func__);
    return status;
  }
  u32 sector = 0;
  status = _NalFenraBlankFlashIsSectionInShadowRam(Handle, pointer, &sector);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmMask, "%s: error recognizing module pointer\n", __func__);
    return status;
  }
  *FlashOffset = NalFenraPointerToOffset(pointer, bank);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraFindPfaSection(NAL_ADAPTER_HANDLE, u16 Type, u16* Pfa, u16 PfaWords,
                                   u16** Section, u16* SectionWords) {
  if (Type == 0xFFFF || Pfa == nullptr || Section == nullptr || SectionWords == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  // Both header words of a section must lie inside the PFA before they
  // are read, and its data too before it is handed out.
  u32 index = 1;
  while (index + 1 < PfaWords) {
    const u16 type = Pfa[index];
    const u16 length = Pfa[index + 1];
    if (length == 0 || length >= PfaWords) return NAL_EEPROM_BAD_IMAGE;
    if (type == Type) {
      if (index + 2u + length > PfaWords) return NAL_EEPROM_BAD_IMAGE;
      *Section = Pfa + index;
      *SectionWords = length;
      return NAL_SUCCESS;
    }
    if (type == 0xFFFF) return NAL_INVALID_PARAMETER;
    index += length + 2u;
  }
  return NAL_INVALID_PARAMETER;
}

NAL_STATUS _NalFenraGetNvmExtraValue(NAL_ADAPTER_HANDLE, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = 52;
  return NAL_SUCCESS;
}

// ---- Shadow RAM access ----

NAL_STATUS _NalFenraGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* Words) {
  if (Words == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (adapter == nullptr || hw == nullptr || !HasShadowRamAccess(Handle)) {
    NalDebugPrint(kSrMask,
                  "_NalFenraGetShadowRamSize: Access to the Shadow RAM (aka EEPROM) was not "
                  "initialized. Use the proper init level.\n");
    *Words = 0;
    return NAL_SUCCESS;
  }
  *Words = hw->nvm.sr_size;
  adapter->EepromInfo.SizeInWords = hw->nvm.sr_size;
  adapter->EepromInfo.Type = 2;
  adapter->EepromInfo.Flags |= 0x3;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  _NalFenraGetShadowRamSize(Handle, &size);
  if (Offset >= size) {
    NalDebugPrint(kSrMask, "%s: Offset is beyond Shadow RAM limit.\n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  NalFenraNvmOwnership ownership(Handle, FALSE);
  if (ownership.status() != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "_NalFenraReadShadowRam16: Failed to acquire NVM ownership\n");
    return ownership.status();
  }
  NAL_STATUS result = NAL_SUCCESS;
  if (fenra_read_nvm_word(_NalFenraGetHw(Handle), static_cast<u16>(Offset), Value) != FENRA_SUCCESS) {
    NalDebugPrint(kSrMask, "_NalFenraReadShadowRam16: Failed to read the Shadow RAM word 0x%x\n",
                  Offset);
    result = NAL_EEPROM_READ_FAILED;
  }
  const NAL_STATUS released = ownership.Release();
  return result != NAL_SUCCESS ? result : released;
}

NAL_STATUS _NalFenraReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Words,
                                          u16* Buffer) {
  u32 size = 0;
  NalGetShadowRamSize(Handle, &size);
  if (Buffer == nullptr || !RangeInside(Offset, Words, size)) return NAL_INVALID_PARAMETER;
  NalFenraNvmOwnership ownership(Handle, FALSE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  NAL_STATUS result = NAL_SUCCESS;
  // The hardware code takes at most 0xFFFF words per call.
  for (u32 done = 0; done < Words && result == NAL_SUCCESS;) {
    u16 words = static_cast<u16>(std::min<u32>(Words - done, 0x8000));
    const fenra_status read =
        fenra_read_nvm_buffer(_NalFenraGetHw(Handle), static_cast<u16>(Offset + done), &words,
                              Buffer + done);
    if (read == FENRA_NOT_SUPPORTED) {
      result = NAL_NOT_IMPLEMENTED;
    } else if (read != FENRA_SUCCESS || words == 0) {
      result = NAL_EEPROM_READ_FAILED;
    }
    done += words;
  }
  const NAL_STATUS released = ownership.Release();
  return result != NAL_SUCCESS ? result : released;
}

void _NalFenraDrainAdminEvents(NAL_ADAPTER_HANDLE Handle) {
  _NalFenraWaitForAqEvent(Handle, 0, 0, nullptr, 0);
}

NAL_STATUS _NalFenraWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  u32 size = 0;
  _NalFenraGetShadowRamSize(Handle, &size);
  if (Offset >= size) {
    NalDebugPrint(kSrMask, "%s: word offset \n", __func__);
    return NAL_INVALID_PARAMETER;
  }
  if (_NalFenraIsBlankNvmMode(Handle) == 1) {
    NalDebugPrint(kSrMask, "%s: working in the blank NVM programming mode\n", __func__);
    return SrctlWriteWord(Handle, Offset, Value);
  }
  NalDebugPrint(kSrMask, "%s: working in the normal NVM programming mode\n", __func__);
  NalFenraNvmOwnership ownership(Handle, TRUE);
  if (ownership.status() != NAL_SUCCESS) {
    NalDebugPrint(kSrMask, "%s: Failed to aquire NVM ownership\n", __func__);
    return ownership.status();
  }
  NAL_STATUS status = NAL_SUCCESS;
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  _NalFenraDrainAdminEvents(Handle);
  u16 data = Value;
  if (__fenra_write_nvm_word(hw, Offset, &data) == FENRA_SUCCESS) {
    status = _NalFenraWaitForNvmUpdateCompletion(Handle, 0, 0, 2 * Offset, 2);
  } else if (hw->aq.asq_last_status == 1) {
    NalDebugPrint(kSrMask, "%s: Failed to write the Shadow RAM RO word 0x%x\n", __func__, Offset);
    status = NAL_WRITE_RO_WORD_FAILED;
  } else {
    NalDebugPrint(kSrMask, "%s: Failed to write the Shadow RAM word 0x%x\n", __func__, Offset);
    status = NAL_EEPROM_WRITE_FAILED;
  }
  ownership.Release();
  return status;
}

NAL_STATUS _NalFenraWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Words,
                                           u16* Buffer) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = CheckBufferRange(Handle, Offset, Words);
  if (status != NAL_SUCCESS) return status;
  std::vector<u16> work;
  try {
    work.resize(kSrPieceWords);
  } catch (...) {
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  for (u32 done = 0; done < Words && status == NAL_SUCCESS;) {
    const u32 start = Offset + done;
    const u32 words = FirstPieceWords(start, Words - done);
    std::memcpy(work.data(), Buffer + done, words * sizeof(u16));
    NalFenraNvmOwnership ownership(Handle, TRUE);
    if (ownership.status() != NAL_SUCCESS) {
      NalDebugPrint(kNvmMask, "%s: Failed to acquire NVM ownership\n", __func__);
      status = ownership.status();
      break;
    }
    _NalFenraDrainAdminEvents(Handle);
    if (__fenra_write_nvm_buffer(hw, 0, start, static_cast<u16>(words), work.data()) != FENRA_SUCCESS) {
      ownership.Release();
      for (u32 i = 0; i < words && status == NAL_SUCCESS; i++) {
        status = NalWriteShadowRam16(Handle, start + i, Buffer[done + i]);
        if (status == NAL_WRITE_RO_WORD_FAILED) status = NAL_SUCCESS;
      }
    } else {
      status = _NalFenraWaitForNvmUpdateCompletion(Handle, 0, 0, 2 * start,
                                                   static_cast<u16>(2 * words));
      ownership.Release();
    }
    done += words;
  }
  NalDebugPrint(0x50000, "Exiting %s - status 0x%08X\n", __func__, status);
  return status;
}

NAL_STATUS _NalFenraSrRegWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Words,
                                                u16* Buffer) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = CheckBufferRange(Handle, Offset, Words);
  if (status != NAL_SUCCESS) return status;
  for (u32 i = 0; i < Words && status == NAL_SUCCESS; i++) {
    if (Offset + i > 0x7FFF) {
      status = NAL_EEPROM_WRITE_FAILED;
      break;
    }
    status = SrctlWriteWord(Handle, Offset + i, Buffer[i]);
  }
  NalDebugPrint(0x50000, "Exiting %s - status 0x%08X\n", __func__, status);
  return status;
}

NAL_STATUS _NalFenraWaitForNvmUpdateCompletion(NAL_ADAPTER_HANDLE Handle, u32 Module,
                                               u8 ModulePointer, u32 ByteOffset,
                                               u16 ByteLength) {
  NAL_FENRA_ADAPTER_INTERFACE* record = _NalFenraGetAdapterInterface(Handle);
  if (record == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const u64 timeout = record->Hw.emulation_platform ? 200000 : 80000;
  u8 event[32] = {};
  NAL_STATUS status = _NalFenraWaitForAqEvent(Handle, kUpdateNvmOpcode, timeout, event, sizeof(event));
  if (status == NAL_SUCCESS) {
    const u16 length = static_cast<u16>(event[18] | event[19] << 8);
    const u32 offset = u32{event[20]} | u32{event[21]} << 8 | u32{event[22]} << 16 |
                       u32{event[23]} << 24;
    if (event[17] != ModulePointer || offset != ByteOffset || length != ByteLength) {
      status = NAL_AQ_COMMAND_FAILED;
    } else if (Module == 14) {
      record->UpdateResultState = event[16] == 0 ? 1 : (event[16] == 1 ? 2 : 0);
    }
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(0x880000, "Function %s returned error 0x%X - %s\n", __func__, status,
                  NalGetStatusCodeDescription(status));
  }
  return status;
}

NAL_STATUS _NalFenraReadWordFromImageOrDevice(NAL_ADAPTER_HANDLE Handle, u32 WordOffset,
                                              u16* Value, u16* Image, u32 ImageWords) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Image != nullptr) {
    if (WordOffset >= ImageWords) return NAL_EEPROM_BAD_INDEX;
    *Value = Image[WordOffset];
    return NAL_SUCCESS;
  }
  if (_NalFenraIsBlankNvmMode(Handle) == 1) {
    u32 bank = 0;
    const NAL_STATUS status = _NalFenraBlankFlashGetShadowRamBank(Handle, &bank);
    if (status != NAL_SUCCESS) return status;
    return NalReadFlash16(Handle, bank + 2 * WordOffset, Value);
  }
  return NalReadShadowRam16(Handle, WordOffset, Value);
}

// ---- Checksum ----

namespace {
NAL_STATUS CommitChecksum(NAL_ADAPTER_HANDLE Handle, u16 Checksum, const char* WriteError,
                          const char* WaitError) {
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  _NalFenraDrainAdminEvents(Handle);
  u16 data = Checksum;
  if (fenra_write_nvm_aq(hw, 0, NAL_FENRA_SR_CHECKSUM, 1, &data, true) != FENRA_SUCCESS) {
    NalDebugPrint(kSrMask, "%s", WriteError);
    return NAL_EEPROM_WRITE_FAILED;
  }
  const NAL_STATUS status =
      _NalFenraWaitForNvmUpdateCompletion(Handle, 0, 0, 2 * NAL_FENRA_SR_CHECKSUM, 2);
  if (status != NAL_SUCCESS) NalDebugPrint(kSrMask, "%s", WaitError);
  return status;
}
}  // namespace

NAL_STATUS _NalFenraUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalFenraNvmOwnership ownership(Handle, TRUE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  u16 first = 0;
  if (fenra_calc_nvm_checksum(hw, &first) != FENRA_SUCCESS) return NAL_EEPROM_WRITE_FAILED;
  NAL_STATUS status = CommitChecksum(Handle, first, "ERROR: Failed to update checksum\n",
                                     "ERROR: Failed to update completion checksum\n");
  if (status != NAL_SUCCESS) return status;
  u16 second = 0;
  if (fenra_calc_nvm_checksum(hw, &second) != FENRA_SUCCESS) return NAL_EEPROM_WRITE_FAILED;
  if (second != first) {
    status = CommitChecksum(Handle, second, "ERROR: Failed to update recalculated checksum\n",
                            "ERROR: Failed to update completion recalculate checksum\n");
  }
  return status;
}

NAL_STATUS _NalFenraCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  if (Checksum == nullptr) return NAL_INVALID_PARAMETER;
  NalFenraNvmOwnership ownership(Handle, FALSE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  return fenra_calc_nvm_checksum(_NalFenraGetHw(Handle), Checksum) == FENRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_ASF_CRC_CALC_FAILED;
}

NAL_STATUS _NalFenraVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalFenraNvmOwnership ownership(Handle, FALSE);
  if (ownership.status() != NAL_SUCCESS) return ownership.status();
  return fenra_validate_nvm_checksum(_NalFenraGetHw(Handle), nullptr) == FENRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_ASF_CRC_CALC_FAILED;
}
