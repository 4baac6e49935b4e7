// The Ambri module's flash window and identification: where the flash is
// seen (BAR or register window), the register layout of the bit-banged
// serial-flash code, the identification that fills the adapter's flash
// description, and the small flash information operations.
#include <cstring>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalflash.h"
#include "nalflashaccess.h"
#include "nalflashserial.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kDebugFlash = 0x80200;
constexpr u32 kDebugEntry = 0x10200;

constexpr u32 kCtrl = 0x0000;
constexpr u32 kEecd = 0x0010;
constexpr u32 kCtrlExt = 0x0018;
constexpr u32 kFla = 0x001C;
constexpr u32 kFlaServer = 0x1201C;  // AmbriAD, AmbriAF
constexpr u32 kFlashIdRegister = 0x12068;
constexpr u32 kFlashConfigAmbriAA = 0x5BBC;
constexpr u32 kFlashConfig = 0x5BFC;
constexpr u32 kFwsm = 0x5B54;

constexpr u32 kFlaRequest = 1u << 4;
constexpr u32 kFlaGrant = 1u << 5;
constexpr u32 kGrantPolls = 10000;
constexpr u32 kGrantPollUs = 100;

constexpr u32 kEecdFlashWriteField = 0x30;  // bits 4-5
constexpr u32 kEecdFlashWriteEnable = 0x20;
constexpr u32 kEecdFlashWriteDisable = 0x10;
constexpr u32 kEecdEepromValid = 1u << 8;
constexpr u32 kEecdFlashPresent = 1u << 19;
constexpr u32 kEecdFlashUnprotected = 1u << 25;
constexpr u32 kFlaProtectedMode = 1u << 6;
constexpr u32 kFwsmFirmwareValid = 1u << 15;

constexpr u32 kFlashConfigSizeField = 0x700;  // bits 8-10
constexpr u32 kFlashConfigFullSize = 0x2000;  // bit 13
constexpr u32 kServerFlashOffset = 0x20000;   // BAR 0 + 128 KB

// Flash programming modes as this module reports them.
constexpr NAL_FLASH_MODE kModeProtected = 0;
constexpr NAL_FLASH_MODE kModeUnprotected = 1;
constexpr NAL_FLASH_MODE kModeNoFlash = 2;
constexpr NAL_FLASH_MODE kModeUnprotectedCorrupted = 4;

constexpr u32 kChipsetFlashWindowSize = 0xA0;
constexpr u32 kChipsetFlashWindowInRegisters = 0xE000;  // MAC 57 to 60
constexpr u32 kStrap = 0x000C;  // MAC 57 to 60: bits 1-5 the NVM region size
constexpr u32 kProbeMapLength = 0x5555;
constexpr u32 kPageSize = 0x1000;
constexpr u16 kChipsetFlashId = 0xA086;
constexpr u16 kProtectedFlashId = 0xFAFA;
constexpr u16 kNoFlashId = 0xFFFF;
constexpr u32 kSharedFlashSize = 0x80000;
constexpr u32 kAmbriLNvmBytes = 8192;
constexpr u32 kIoFlashAddressBase = 0x80000;

NAL_AMBRI_PRIVATE_DATA* DataOf(NAL_ADAPTER_STRUCTURE* Adapter) {
  return static_cast<NAL_AMBRI_PRIVATE_DATA*>(Adapter->PrivateData);
}

using nalreg::Read;

void SetWindowAddress(NAL_FLASH_INFO& Flash, u64 Address) {
  Flash.PhysicalAddressLow = static_cast<u32>(Address);
  Flash.PhysicalAddressHigh = static_cast<u32>(Address >> 32);
}

// The fields a model without usable flash reports.
void ClearToNoFlash(NAL_FLASH_INFO& Flash) {
  Flash.FlashSize = 0;
  Flash.FlashChipSize = 0;
  Flash.FlashId = kNoFlashId;
  Flash.Part.FlashId = kNoFlashId;
  Flash.ModuleWords[0] = 0;
}

NAL_STATUS MapFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter, u32* Length) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  u32 mapped = 0;
  const NAL_STATUS status =
      NalMmap(&mapped, flash.PhysicalAddressLow, flash.PhysicalAddressHigh, Length);
  if (status != NAL_SUCCESS) return status;
  flash.VirtualAddress = mapped;
  DataOf(Adapter)->FlashMappedLength = *Length;
  return NAL_SUCCESS;
}

void UnmapFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  if (flash.VirtualAddress == 0) return;
  NalUnmap(static_cast<u32>(flash.VirtualAddress), flash.PhysicalAddressLow,
           flash.PhysicalAddressHigh, DataOf(Adapter)->FlashMappedLength);
  flash.VirtualAddress = 0;
  DataOf(Adapter)->FlashMappedLength = 0;
}

// The flash-configuration register of AmbriAA and later.
u32 FlashConfigRegister(NAL_MAC_TYPE Mac) {
  return Mac == NAL_AMBRIAA ? kFlashConfigAmbriAA : kFlashConfig;
}

bool ConfigShowsFlash(u32 Config) {
  return (Config & (kFlashConfigSizeField | kFlashConfigFullSize)) != 0;
}

// The chipset-integrated models: the flash controller's registers are
// mapped and the size comes from its region register (register 0).
NAL_STATUS IdentifyChipsetFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  const u64 address = _NalFlashWindowAddress(flash);
  NalDebugPrint(kDebugFlash, "Flash Address: %08X'%08X\n", flash.PhysicalAddressHigh,
                flash.PhysicalAddressLow);
  if (address == 0) return NAL_FLASH_DOES_NOT_EXIST;
  NalDebugPrint(kDebugFlash, "Mapping Stellan8 Flash Controller\n");
  u32 length = kChipsetFlashWindowSize;
  const NAL_STATUS status = MapFlashWindow(Adapter, &length);
  if (status != NAL_SUCCESS) return status;
  struct ambr_hw* hw = &DataOf(Adapter)->Hw;
  // From MAC 57 the hardware code keeps its own window in the register
  // mapping; the identification does not replace it.
  if (Adapter->MacType < 57 || hw->flash_address == nullptr) {
    hw->flash_address = reinterpret_cast<u8*>(flash.VirtualAddress);
  }
  NalDebugPrint(kDebugFlash, "Stellan8 Flash Controller Registers Mapped to: %8.8x",
                static_cast<u32>(flash.VirtualAddress));
  u32 size = 0;
  if (Adapter->MacType >= 57) {
    // The region register has no limit on these models: the strap register
    // gives the region's size.
    size = (((Read(Adapter, kStrap) >> 1) & 0x1F) + 1) * 4096;
  } else {
    NalDebugPrint(kDebugFlash, "Reading flash size from Stellan8 flash controller register 0\n");
    const u32 region = ambr_read_flash_reg32(Adapter, hw->flash_address, 0);
    const u32 base = region & 0x1FFF;
    const u32 limit = (region >> 16) & 0x1FFF;
    // A limit below the base describes no region.
    size = limit >= base ? (limit - base + 1) * 4096 : 0;
  }
  NalDebugPrint(kDebugFlash, "Flash Size = 0x%08x\n", size);
  flash.FlashSize = size;
  flash.FlashChipSize = size;
  flash.FlashId = kChipsetFlashId;
  flash.ModuleWords[0] = 0;
  flash.Part.FlashId = kNoFlashId;
  return NAL_SUCCESS;
}

// AmbriK and AmbriL with the NVM in flash whose identification failed: an
// unprotected part is asked again, a shared and protected part is described
// by the register set.
void IdentifyQuenbyFlash(NAL_ADAPTER_STRUCTURE* Adapter, u32* Size, u16* Id) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  if (Read(Adapter, kEecd) & kEecdFlashUnprotected) {
    flash.Part.Unprotect = 1;
    _NalSerialFlashUnprotect(Adapter);
    if (_NalAmbriIsEepromValid(Adapter)) {
      _NalAmbriGetConfiguredQuenbyFlashIdAndSize(Adapter, Size, Id);
    } else {
      _NalAmbriGetQuenbyFlashIdAndSize(Adapter, Size, Id);
    }
    return;
  }
  *Id = nalids::kVendorId;
  *Size = kSharedFlashSize;
  flash.FlashId = *Id;
  flash.FlashSize = 0;
  flash.Identified = 0;
  NalDebugPrint(kDebugFlash,
                "Shared and protected flash. Reading configuration data from register set\n");
  _NalAmbriIdFlashFromRegisterSet(Adapter);
  u32 words = 0;
  NalGetShadowRamSize(Adapter, &words);
  NalDebugPrint(kDebugFlash, "Validating and correcting EEPROM checksum\n");
  ambr_validate_nvm_checksum(&DataOf(Adapter)->Hw);
}

// The flash size the adapter's NVM settings allow.
u32 SizeLimit(NAL_ADAPTER_STRUCTURE* Adapter, u32 Size) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == NAL_AMBRIK || mac == NAL_AMBRIL) return Size;
  if (mac < NAL_AMBRIAA) return _NalAmbriGetEepromFlashSize(Adapter);
  const u32 config = Read(Adapter, FlashConfigRegister(mac));
  u32 limit = 0x10000u << ((config & kFlashConfigSizeField) >> 8);
  if (!(config & kFlashConfigFullSize) && limit >= 0x40000) limit -= 0x20000;
  return limit;
}

}  // namespace

// ---- Set-up at open ----

NAL_STATUS _NalAmbriSetupFlashBar(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  NAL_STATUS status = NAL_FLASH_DOES_NOT_EXIST;
  u64 address = 0;
  const auto bar = [Device](u32 Index) {
    return NalGetDeviceResourceAddress(Device, Index, NAL_RESOURCE_TYPE_MEMORY);
  };
  const auto server_window = [&](u32 Config) {
    if (ConfigShowsFlash(Config)) {
      address = bar(0) + kServerFlashOffset;
      status = NAL_SUCCESS;
    }
  };
  if (mac >= NAL_AMBRIAD) {
    const u32 id = Read(Adapter, kFlashIdRegister);
    if ((id & 0xFF) == 0xFF || (id >> 8) == 0xFFFFFF) {
      flash.FlashId = kNoFlashId;
    } else {
      status = NAL_SUCCESS;
      const u32 maker = (id >> 8) & 0xFF;
      const u32 type = maker == 0xBF ? id >> 24 : (id >> 16) & 0xFF;
      flash.FlashId = static_cast<u16>(maker << 8 | type);
      server_window(Read(Adapter, kFlashConfig));
    }
  } else if (mac >= 57 && mac <= NAL_AMBRIX) {
    // The flash controller's window lies inside the register space.
    const u64 registers = bar(0);
    if (registers != 0) address = registers + kChipsetFlashWindowInRegisters;
  } else if ((mac >= NAL_AMBRIY && mac <= NAL_AMBRIZ_VF) || mac == NAL_AMBRIL) {
    if (bar(2) != 0) address = bar(1);
  } else if (mac >= NAL_AMBRIAA) {
    server_window(Read(Adapter, FlashConfigRegister(mac)));
  } else {
    address = bar(1);
  }
  SetWindowAddress(flash, address);
  if (address != 0) status = NAL_SUCCESS;
  return status;
}

void _NalAmbriSetupSerialFlashRegisters(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& f = Adapter->FlashInfo;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  f.BeforeAccess = reinterpret_cast<NAL_FLASH_ACCESS_HOOK>(_NalAmbriRequestFlashAccess);
  f.AfterAccess = reinterpret_cast<NAL_FLASH_ACCESS_HOOK>(_NalAmbriReleaseFlashAccess);
  if (mac == NAL_AMBRID) {
    f.ControlRegister = kCtrlExt;
    f.ClockMask = 0x40;
    f.ChipSelectMask = 0x80;
    f.DataRegister = kCtrl;
    f.DataOutMask = 0x80000;
    f.DataInMask = 0x40000;
    f.DataInShift = 18;
    return;
  }
  const u32 fla = mac == NAL_AMBRIAD || mac == NAL_AMBRIAF ? kFlaServer : kFla;
  f.ControlRegister = fla;
  f.ClockMask = 0x1;
  f.ChipSelectMask = 0x2;
  f.DataRegister = fla;
  f.DataOutMask = 0x4;
  f.DataInMask = 0x8;
  f.DataInShift = 3;
}

void _NalAmbriSetupFlswRegisters(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& f = Adapter->FlashInfo;
  const bool flsw = Adapter->MacType == NAL_AMBRIAD || Adapter->MacType == NAL_AMBRIAF;
  f.FirmwareControlRegister = flsw ? 0x12048 : 0;
  f.FirmwareDataRegister = flsw ? 0x1204C : 0;
  f.FirmwareCountRegister = flsw ? 0x12050 : 0;
}

// ---- Flash access hooks of the bit-banged code ----

void _NalAmbriRequestFlashAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->MacType == NAL_AMBRID) {
    _NalSerialFlashSetChipSelect(Adapter, 1);
    _NalSerialFlashSetDataOut(Adapter, 0);
    _NalSerialFlashLowerClock(Adapter);
    const u32 ctrl = (Read(Adapter, kCtrl) & ~(1u << 22)) | 1u << 23;
    const u32 ext = Read(Adapter, kCtrlExt) | 1u << 10 | 1u << 11;
    NalWriteMacRegister32(Adapter, kCtrl, ctrl);
    NalWriteMacRegister32(Adapter, kCtrlExt, ext);
    NalWriteMacRegister32(Adapter, kCtrlExt, ext | kFlaRequest);
    return;
  }
  const u32 fla = Adapter->FlashInfo.ControlRegister;
  NalWriteMacRegister32(Adapter, fla, Read(Adapter, fla) | kFlaRequest);
  for (u32 poll = 0; poll < kGrantPolls; poll++) {
    if (Read(Adapter, fla) & kFlaGrant) break;
    NalDelayMicroseconds(kGrantPollUs);
  }
  _NalSerialFlashSetChipSelect(Adapter, 1);
  _NalSerialFlashSetDataOut(Adapter, 0);
  _NalSerialFlashLowerClock(Adapter);
}

void _NalAmbriReleaseFlashAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->MacType == NAL_AMBRID) {
    _NalSerialFlashSetChipSelect(Adapter, 1);
    _NalSerialFlashSetDataOut(Adapter, 0);
    _NalSerialFlashLowerClock(Adapter);
    NalWriteMacRegister32(Adapter, kCtrlExt,
                          Read(Adapter, kCtrlExt) & ~(kFlaRequest | 1u << 10 | 1u << 11));
    NalWriteMacRegister32(Adapter, kCtrl, Read(Adapter, kCtrl) & ~(1u << 23));
    return;
  }
  const u32 fla = Adapter->FlashInfo.ControlRegister;
  NalWriteMacRegister32(Adapter, fla, Read(Adapter, fla) & ~kFlaRequest);
}

// ---- Identification ----

BOOLEAN _NalAmbriIsNvmInFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  return (mac == NAL_AMBRIK || mac == NAL_AMBRIL) &&
         DataOf(Adapter)->Hw.nvm.type == ambr_nvm_flash_hw;
}

BOOLEAN _NalAmbriIsEepromValid(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(kDebugEntry, "Entering _NalAmbriIsEepromValid\n");
  if (_NalAmbriIsNvmInFlash(Adapter)) return (Read(Adapter, kEecd) & kEecdEepromValid) != 0;
  NalDebugPrint(0x200, "Validating EEPROM checksum\n");
  u16 checksum = 0;
  u16 stored = 0;
  if (_NalAmbriCalculateShadowRamSwChecksum(Adapter, &checksum) != NAL_SUCCESS) return FALSE;
  if (NalReadShadowRam16(Adapter, 0x3F, &stored) != NAL_SUCCESS) return FALSE;
  return checksum == stored;
}

NAL_STATUS _NalAmbriIdProtectedFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  NAL_FLASH_PART* part = nullptr;
  u16 id = flash.FlashId;
  _NalLookupFlashPartById(&id, &part);  // an unknown id gives the generic row
  u16 protected_id = kProtectedFlashId;
  NAL_FLASH_PART* protected_part = nullptr;
  u32 size = 0;
  if (_NalLookupFlashPartById(&protected_id, &protected_part) && protected_part->FlashSize == 0) {
    part = protected_part;
    size = 0x10000u << ((Read(Adapter, kFla) & 0xE0000) >> 17);
  } else {
    size = part->FlashSize;
  }
  _NalSetFlashPartInfo(Adapter, part, size);
  return NAL_SUCCESS;
}

NAL_STATUS NalAmbriMapAndIdFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  NalDebugPrint(kDebugEntry, "Entering NalAmbriMapAndIdFlash, MacType: %x\n", mac);
  if (mac == NAL_AMBRIAC || !(Adapter->InitFlags & NAL_AMBRI_INIT_FLASH)) {
    ClearToNoFlash(flash);
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  const bool own_flash_routines = mac == NAL_AMBRIAD || mac == NAL_AMBRIAF;
  const NAL_FLASH_MODE mode =
      mac >= NAL_AMBRIAD ? _NalAmbriGetFlashProgrammingMode(Adapter) : kModeProtected;
  if (own_flash_routines && mode != kModeNoFlash && flash.FlashSize != 0) {
    return NAL_SUCCESS;
  }
  if (flash.VirtualAddress != 0) return NAL_SUCCESS;
  if (mac == NAL_AMBRIAD && mode == kModeNoFlash) {
    ClearToNoFlash(flash);
    return NAL_SUCCESS;
  }
  const bool quenby = mac == NAL_AMBRIK || mac == NAL_AMBRIL;
  if (quenby && !_NalAmbriIsNvmInFlash(Adapter)) {
    flash.FlashChipSize = 0;
    flash.FlashId = 0;
    flash.FlashSize = 0;
    return NAL_SUCCESS;
  }
  if (NalAmbriIsChipsetMac(mac)) return IdentifyChipsetFlash(Adapter);

  NalDebugPrint(kDebugFlash, "Flash Address: %08X'%08X\n", flash.PhysicalAddressHigh,
                flash.PhysicalAddressLow);
  const bool has_address = _NalFlashWindowAddress(flash) != 0;
  if (!has_address && !own_flash_routines) return NAL_FLASH_DOES_NOT_EXIST;
  if (has_address) {
    // A mapping covers whole pages: the parallel command address 0x5555
    // lies inside it.
    u32 length = (kProbeMapLength + kPageSize - 1) & ~(kPageSize - 1);
    const NAL_STATUS status = MapFlashWindow(Adapter, &length);
    if (status != NAL_SUCCESS) return status;
    flash.FlashSize = length;
  }

  // Identify.
  NAL_STATUS status = NAL_FLASH_DOES_NOT_EXIST;
  u32 size = 0;
  u16 id = 0;
  const bool parallel = mac < NAL_AMBRIG && mac != NAL_AMBRID;
  if (parallel) {
    // The autoselect cycles go through the window just mapped: its access
    // routines must be in the table first.
    if (has_address) _NalAmbriInstallInterface(Adapter, Adapter->InitFlags);
    status = _NalGetFlashIdAndSize(Adapter, &size, &id);
  } else {
    status = mac >= NAL_AMBRIAD && mode == kModeProtected ? _NalAmbriIdProtectedFlash(Adapter)
                                                          : _NalGenericIdentifyFlash(Adapter);
    size = flash.FlashChipSize;
    id = flash.FlashId;
    if (mac == NAL_AMBRIN && status != NAL_SUCCESS) {
      status = _NalGetFlashIdAndSize(Adapter, &size, &id);
    }
    if (status == NAL_SUCCESS && mac >= NAL_AMBRIY) {
      _NalAmbriSetFlashOpcodesInRegisterSet(Adapter);
    }
  }
  if (quenby) {
    if (status != NAL_SUCCESS) {
      // The trial and error reaches the flash through the window just
      // mapped: its access routines must be in the table first.
      if (has_address) _NalAmbriInstallInterface(Adapter, Adapter->InitFlags);
      IdentifyQuenbyFlash(Adapter, &size, &id);
    } else if (!_NalAmbriIsEepromValid(Adapter)) {
      _NalAmbriSetFlashOpcodesInRegisterSet(Adapter);
    }
  }

  flash.Part.FlashSize = size;
  if (has_address) {
    NalDebugPrint(kDebugFlash, "Flash ID: %04X Size: %08X\n", id, size);
    UnmapFlashWindow(Adapter);
  }

  const u32 limit = SizeLimit(Adapter, size);
  flash.FlashChipSize = size;
  if (limit < size) {
    NalDebugPrint(kDebugFlash,
                  "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                  limit);
    size = limit;
  }
  if (size == 0) {
    flash.FlashSize = 0;  // not the probe mapping's length
    flash.FlashChipSize = 0;
    SetWindowAddress(flash, 0);
    flash.FlashId = 0;
    flash.VirtualAddress = 0;
    NalDebugPrint(0x4000, "_NalAmbriMapAndIdFlash: Cannot detect flash size (it is 0!)\n");
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  if (has_address) {
    u32 length = size;
    const NAL_STATUS map = MapFlashWindow(Adapter, &length);
    if (map != NAL_SUCCESS) return map;
  }
  flash.FlashId = id;
  flash.FlashSize = size;
  flash.ModuleWords[0] = 0;

  if (mac == NAL_AMBRIAA && flash.VirtualAddress != 0) {
    u8 value = 0;
    const NAL_STATUS read = NalReadFlash8(Adapter, 0, &value);
    NalDebugPrint(kDebugFlash, "Workaround for first FLASH read: value 0x%02X (0x%08x)\n", value,
                  read);
  }
  if (own_flash_routines) {
    _NalAmbriInstallModelFlashRoutines(Adapter);
    UnmapFlashWindow(Adapter);
    flash.FlashSize = flash.FlashChipSize;
  }
  return NAL_SUCCESS;
}

void _NalAmbriReleaseFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter) {
  UnmapFlashWindow(Adapter);
  DataOf(Adapter)->Hw.flash_address = nullptr;
}

void _NalAmbriInstallModelFlashRoutines(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->MacType == NAL_AMBRIAD) {
    _NalAmbriInstallFlashRoutinesAmbriAD(Adapter);
  } else if (Adapter->MacType == NAL_AMBRIAF) {
    _NalAmbriInstallFlashRoutinesAmbriAF(Adapter);
  }
}

// ---- Sizes and modes ----

u32 _NalAmbriGetEepromFlashSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (!_NalAmbriIsEepromValid(adapter)) return 0x10000;
  const NAL_MAC_TYPE mac = adapter->MacType;
  const auto word = [adapter](u32 Offset) {
    u16 value = 0;
    NalReadShadowRam16(adapter, Offset, &value);
    return value;
  };
  u32 field = 0;
  if (mac == NAL_AMBRIAB) {
    field = (word(0x28) & 0xE) >> 1;
  } else if (mac < NAL_AMBRIAD) {
    field = (word(0x0F) & 0x700u) >> (mac >= NAL_AMBRII ? 8 : 9);
  } else {
    field = word(0x11) & 7;
    field = field < 3 ? 0 : field;
  }
  u32 size = 0x10000u << field;
  bool full = true;
  if (mac == NAL_AMBRIAA) {
    full = (word(0x0F) & 0x20) != 0;
  } else if (mac >= NAL_AMBRIAB) {
    full = (word(0x28) & 0x1) != 0;
  }
  if (!full && size >= 0x40000) size -= 0x20000;
  return size;
}

NAL_FLASH_MODE _NalAmbriGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  if (!(NalReadMacRegister32Value(Handle, kEecd) & kEecdFlashPresent)) {
    return kModeNoFlash;
  }
  if (NalReadMacRegister32Value(Handle, kFla) & kFlaProtectedMode) return kModeProtected;
  const bool corrupted = (NalReadMacRegister32Value(Handle, kFwsm) & kFwsmFirmwareValid) == 0;
  return corrupted ? kModeUnprotectedCorrupted : kModeUnprotected;
}

// ---- Information operations ----

// The flash queries map and identify the part first.
NAL_STATUS _NalAmbriGetFlashMappedAddress(NAL_ADAPTER_HANDLE Handle, u32* VirtualAddress,
                                          u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalQueryFlashAddress(
      adapter->FlashInfo, [adapter] { return NalAmbriMapAndIdFlash(adapter); }, VirtualAddress,
      PhysicalAddress);
}

NAL_STATUS _NalAmbriGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* FlashInfo) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalQueryFlashInfo(
      adapter->FlashInfo, [adapter] { return NalAmbriMapAndIdFlash(adapter); }, FlashInfo);
}

NAL_STATUS _NalAmbriGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalQueryFlashSize(
      adapter->FlashInfo, DataOf(adapter)->FlashIdentified,
      [adapter] { return NalAmbriMapAndIdFlash(adapter); }, Size);
}

NAL_STATUS _NalAmbriGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalQueryFlashId(
      adapter->FlashInfo, [adapter] { return NalAmbriMapAndIdFlash(adapter); }, FlashId);
}

NAL_STATUS _NalAmbriVerifyFlashImage(NAL_ADAPTER_HANDLE Handle, u8*, u32, u32* StartOffset) {
  if (StartOffset != nullptr && _NalHandleToStructurePtr(Handle)->MacType == NAL_AMBRIL) {
    *StartOffset += kAmbriLNvmBytes;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriFlashWriteEnable(NAL_ADAPTER_HANDLE Handle) {
  const u32 eecd = NalReadMacRegister32Value(Handle, kEecd);
  return NalWriteMacRegister32(Handle, kEecd,
                               (eecd & ~kEecdFlashWriteField) | kEecdFlashWriteEnable);
}

NAL_STATUS _NalAmbriFlashWriteDisable(NAL_ADAPTER_HANDLE Handle) {
  const u32 eecd = NalReadMacRegister32Value(Handle, kEecd);
  return NalWriteMacRegister32(Handle, kEecd,
                               (eecd & ~kEecdFlashWriteField) | kEecdFlashWriteDisable);
}

// ---- Flash through the I/O window: address at the I/O base, data at +4 ----

namespace {

u32 IoFlashSelect(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NalAmbriMapAndIdFlash(adapter);
  NalWritePort32(adapter->IoBaseAddress, kIoFlashAddressBase + Offset);
  return adapter->IoBaseAddress + 4;
}

}  // namespace

NAL_STATUS _NalAmbriReadFlash8PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = NalReadPort8(IoFlashSelect(Handle, Offset) + (Offset & 3));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadFlash16PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = NalReadPort16(IoFlashSelect(Handle, Offset) + (Offset & 1));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriReadFlash32PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  *Value = NalReadPort32(IoFlashSelect(Handle, Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlash8PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  NalWritePort8(IoFlashSelect(Handle, Offset) + (Offset & 3), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlash16PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  NalWritePort16(IoFlashSelect(Handle, Offset) + (Offset & 1), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteFlash32PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NalWritePort32(IoFlashSelect(Handle, Offset), Value);
  return NAL_SUCCESS;
}
