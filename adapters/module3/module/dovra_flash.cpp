// The Dovra module's flash access: the window mapping and identification,
// the bit-banged access record and its acquire/release, the programming
// mode, flash ownership, write enable, sector and region erases, the
// firmware version text and recovery state, the external-PHY restart, and
// the flash routines of DovraD and later.
#include "dovra_flash.h"

#include <cstdio>
#include <cstring>

#include "dovra_eeprom.h"
#include "dovra_hic.h"
#include "dovra_i_link.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflashaccess.h"
#include "nalflashserial.h"
#include "nalos.h"
#include "nalregbits.h"

namespace {

constexpr u32 kDebugFlash = 0x80200;
constexpr u32 kDebugFlashLow = 0x80000;
constexpr u32 kDebugFlashAccess = 0x880000;
constexpr u32 kDebugFirmware = 0x840000;

constexpr u32 kProbeMapLength = 0x5555;
constexpr u32 kOwnershipTries = 10;
constexpr u32 kOwnershipRetryMs = 800;
constexpr u32 kFlashSemaphore = 0x1;
constexpr u32 kGrantPolls = 10000;
constexpr u32 kGrantPollUs = 100;
constexpr u32 kErasePolls = 100000;
constexpr u32 kLastSector = 511;
constexpr u32 kRegionReacquireSectors = 4;
constexpr u32 kRegionReacquireMs = 5;
constexpr u32 kNvmSizeBC = 0x110F4;
constexpr u32 kNvmSizeD = 0x11048;
constexpr u32 kNvmSizeBCField = 0x700;  // bits 10:8
constexpr u32 kNvmSizeBCFull = 1u << 13;
constexpr u32 kNvmSizeDField = 0x1C0;  // bits 8:6
constexpr u32 kNvmSizeDFull = 1u << 2;
constexpr u32 kSize64K = 0x10000;
constexpr u32 kSize128K = 0x20000;
constexpr u32 kSize256K = 0x40000;
constexpr u32 kIdentifyTimeoutMs = 500;
constexpr u8 kIdentifyCommand = 0x37;
constexpr u32 kFirmwareModule = 20;
constexpr u32 kFirmwareRevisionOffset = 0x290;
constexpr u32 kFirmwareTextSize = 64;
constexpr u32 kExternalPhyResetLine = 1u << 6;
constexpr u32 kExternalPhyDevice = 30;
constexpr u32 kExternalPhyResetRegister = 0xC474;
constexpr u32 kExternalPhyStartRegister = 0xC442;
constexpr u32 kExternalPhySettleMs = 1000;

// ModuleWords[1] of the flash record: what the serial-flash acquire holds,
// so that its release gives back only that.
constexpr u32 kSerialHeldPins = 0x1;
constexpr u32 kSerialHeldOwnership = 0x2;

struct dovra_hw* HwOf(NAL_ADAPTER_STRUCTURE* Adapter) {
  return static_cast<struct dovra_hw*>(Adapter->PrivateData);
}

u32 Register(NAL_ADAPTER_STRUCTURE* Adapter, u32 Index) {
  return dovra_mval(HwOf(Adapter), Index);
}

using nalreg::Read;

bool IsDOrLater(NAL_MAC_TYPE Mac) {
  return Mac >= NAL_DOVRAD && Mac != NAL_DOVRA_VF;
}

void ClearToNoFlash(NAL_FLASH_INFO& Flash) {
  Flash.FlashChipSize = 0;
  Flash.FlashSize = 0;
  Flash.FlashId = 0xFFFF;
  Flash.Part.FlashId = 0xFFFF;
  Flash.ModuleWords[0] = 0;
}

// The window is mapped with the length in use, so that release unmaps it
// with FlashSize.
NAL_STATUS MapWindow(NAL_ADAPTER_STRUCTURE* Adapter, u32 Length) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  u32 mapped = 0;
  const NAL_STATUS status =
      NalMmap(&mapped, flash.PhysicalAddressLow, flash.PhysicalAddressHigh, &Length);
  flash.VirtualAddress = status == NAL_SUCCESS ? mapped : 0;
  flash.FlashSize = Length;
  return status;
}

void UnmapWindow(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  if (flash.VirtualAddress == 0) return;
  NalUnmap(static_cast<u32>(flash.VirtualAddress), flash.PhysicalAddressLow,
           flash.PhysicalAddressHigh, flash.FlashSize);
  flash.VirtualAddress = 0;
}

u16 ShadowWord(NAL_ADAPTER_STRUCTURE* Adapter, u32 Word) {
  u16 value = 0;
  if (NalReadShadowRam16(Adapter, Word, &value) != NAL_SUCCESS) return 0;
  return value;
}

// The word seven words into the section word 6 points to.
u16 GeneralSectionWord(NAL_ADAPTER_STRUCTURE* Adapter) {
  return ShadowWord(Adapter, u32{ShadowWord(Adapter, NAL_DOVRA_NVM_GENERAL_PTR)} + 7);
}

u32 LessWhenNotWhole(u32 Size, bool Whole, u32 Reserved) {
  return !Whole && Size > Reserved ? Size - Reserved : Size;
}

// The flash size the NVM or the size register declares, for map-and-identify.
u32 DeclaredFlashSize(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (mac == NAL_DOVRAA) {
    if (!_NalDovraIsEepromChecksumValid(Adapter)) return kSize64K;
    return kSize64K << ((GeneralSectionWord(Adapter) & 0x700) >> 8);
  }
  if (mac == NAL_DOVRAB || mac == NAL_DOVRAC) {
    const u32 reg = Read(Adapter, kNvmSizeBC);
    const u32 size = kSize64K << ((reg & kNvmSizeBCField) >> 8);
    return LessWhenNotWhole(size, (reg & kNvmSizeBCFull) != 0, kSize128K);
  }
  const u32 reg = Read(Adapter, kNvmSizeD);
  const u32 size = kSize64K << ((reg & kNvmSizeDField) >> 6);
  return LessWhenNotWhole(size, (reg & kNvmSizeDFull) != 0, kSize256K);
}

// The flash opcode register holds the part's erase opcodes.
void SetOpcodeRegister(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_FLASH_PART& part = Adapter->FlashInfo.Part;
  const u32 second =
      _NalDovraIsDovraCOrLater(Adapter->MacType) ? part.SectorEraseOpcode : part.BlockEraseOpcode;
  const u32 desired = u32{part.ChipEraseOpcode} << 8 | second;
  if (Read(Adapter, NAL_DOVRA_FLASH_OPCODE_REGISTER) == desired) return;
  NalWriteMacRegister32(Adapter, NAL_DOVRA_FLASH_OPCODE_REGISTER, desired);
  NalDebugPrint(kDebugFlashLow, "Wrote %X to FLOP register\n", desired);
}

NAL_STATUS WriteEnableField(NAL_ADAPTER_HANDLE Handle, u32 Field) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 eec = Register(adapter, DOVRA_MV_EEC);
  NalWriteMacRegister32(adapter, eec,
                        (Read(adapter, eec) & ~NAL_DOVRA_EEC_FLASH_WRITE_FIELD) | Field);
  return NAL_SUCCESS;
}

NAL_STATUS DoNothing(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

template <typename Slot, typename Routine>
void Fill(Slot& SlotRef, Routine* Function) {
  if (Function != nullptr) SlotRef = Function;
}

}  // namespace

// ---- Access record ----

void _NalDovraInitSerialFlashAccess(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& f = Adapter->FlashInfo;
  const u32 fla = Register(Adapter, DOVRA_MV_FLA);
  f.ControlRegister = fla;
  f.ClockMask = 0x1;
  f.ChipSelectMask = 0x2;
  f.DataRegister = fla;
  f.DataOutMask = 0x4;
  f.DataInMask = 0x8;
  f.DataInShift = 3;
  f.BeforeAccess = reinterpret_cast<NAL_FLASH_ACCESS_HOOK>(_NalDovraAcquireSerialFlash);
  f.AfterAccess = reinterpret_cast<NAL_FLASH_ACCESS_HOOK>(_NalDovraReleaseSerialFlash);
}

NAL_STATUS _NalDovraAcquireSerialFlashStatus(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& f = Adapter->FlashInfo;
  f.ModuleWords[1] = 0;
  const NAL_STATUS owned = NalAcquireFlashOwnership(Adapter, FALSE);
  if (owned != NAL_SUCCESS && owned != NAL_NOT_IMPLEMENTED) return owned;
  const u32 fla = f.ControlRegister;
  NalWriteMacRegister32(Adapter, fla, Read(Adapter, fla) | NAL_DOVRA_FLA_REQUEST);
  bool granted = false;
  for (u32 poll = 0; poll < kGrantPolls && !granted; poll++) {
    granted = (Read(Adapter, fla) & NAL_DOVRA_FLA_GRANT) != 0;
    if (!granted) NalDelayMicroseconds(kGrantPollUs);
  }
  if (!granted) {
    // Nothing to bit-bang: take the request back and give ownership back.
    NalWriteMacRegister32(Adapter, fla, Read(Adapter, fla) & ~NAL_DOVRA_FLA_REQUEST);
    if (owned == NAL_SUCCESS) NalReleaseFlashOwnership(Adapter);
    NalDebugPrint(kDebugFlashLow, "Flash access was not granted\n");
    return NAL_TIMEOUT_ERROR;
  }
  f.ModuleWords[1] = kSerialHeldPins | (owned == NAL_SUCCESS ? kSerialHeldOwnership : 0);
  _NalSerialFlashSetChipSelect(Adapter, 1);
  _NalSerialFlashSetDataOut(Adapter, 0);
  _NalSerialFlashLowerClock(Adapter);
  return NAL_SUCCESS;
}

void _NalDovraAcquireSerialFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  (void)_NalDovraAcquireSerialFlashStatus(Adapter);
}

void _NalDovraReleaseSerialFlash(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& f = Adapter->FlashInfo;
  const u32 held = f.ModuleWords[1];
  f.ModuleWords[1] = 0;
  if (!(held & kSerialHeldPins)) return;
  const u32 fla = f.ControlRegister;
  NalWriteMacRegister32(Adapter, fla, Read(Adapter, fla) & ~NAL_DOVRA_FLA_REQUEST);
  if (held & kSerialHeldOwnership) NalReleaseFlashOwnership(Adapter);
}

// ---- Identification ----

NAL_STATUS _NalDovraIdentifyFlashThroughFirmware(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct dovra_hw* hw = HwOf(Adapter);
  u32 buffer[3] = {u32{kIdentifyCommand} | 0xFFu << 24, 0, 0};
  const s32 sent = dovra_host_interface_command(hw, buffer, sizeof(buffer), kIdentifyTimeoutMs, 1);
  u8 hi_status = 0;
  const bool answered =
      sent == DOVRA_SUCCESS && dovra_get_hi_status(hw, &hi_status) == DOVRA_SUCCESS;
  u8 reply[sizeof(buffer)];
  std::memcpy(reply, buffer, sizeof(reply));
  u32 size = 0;
  u16 id = NAL_DOVRA_FLASH_ID_PROTECTED;
  if (answered) {
    size = u32{reply[4]} << 24 | u32{reply[5]} << 16 | u32{reply[6]} << 8 | reply[7];
    if (reply[8] & 0x80) id = static_cast<u16>(reply[9] << 8 | reply[10]);
  }
  NAL_FLASH_PART* part = nullptr;
  _NalLookupFlashPartById(&id, &part);
  _NalSetFlashPartInfo(Adapter, part, size);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraMapAndIdFlash(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_FLASH_INFO& flash = adapter->FlashInfo;
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (!(adapter->InitFlags & NAL_DOVRA_INIT_FLASH)) {
    ClearToNoFlash(flash);
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  if (flash.VirtualAddress != 0) return NAL_SUCCESS;
  _NalDovraInitSerialFlashAccess(adapter);
  const bool later = IsDOrLater(mac);
  const NAL_FLASH_MODE mode =
      later ? _NalDovraGetFlashProgrammingMode(Handle) : NAL_DOVRA_FLASH_MODE_DIRECT;
  if (later && mode != NAL_DOVRA_FLASH_MODE_NO_FLASH && flash.FlashSize != 0) return NAL_SUCCESS;

  NalDebugPrint(kDebugFlash, "Flash Address: %08X'%08X\n", flash.PhysicalAddressHigh,
                flash.PhysicalAddressLow);
  if (_NalFlashWindowAddress(flash) == 0) return NAL_FLASH_DOES_NOT_EXIST;
  NAL_STATUS status = MapWindow(adapter, kProbeMapLength);
  if (status != NAL_SUCCESS) return status;

  const bool through_firmware = mac == NAL_DOVRAF || ((mac == NAL_DOVRAD || mac == NAL_DOVRAE) &&
                                                      mode == NAL_DOVRA_FLASH_MODE_PROTECTED);
  if (through_firmware) {
    _NalDovraIdentifyFlashThroughFirmware(adapter);
  } else {
    _NalGenericIdentifyFlash(adapter);
  }
  NalDebugPrint(kDebugFlash, "Flash ID: %04X Size: %08X\n", flash.FlashId, flash.FlashChipSize);
  SetOpcodeRegister(adapter);
  UnmapWindow(adapter);

  const u32 declared = DeclaredFlashSize(adapter);
  u32 size = flash.FlashChipSize;
  if (size > declared) {
    NalDebugPrint(kDebugFlash,
                  "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                  declared);
    size = declared;
  }
  // A part that identified without a size leaves nothing to map.
  flash.FlashSize = 0;
  if (size != 0) {
    status = MapWindow(adapter, size);
    if (status != NAL_SUCCESS) return status;
  }
  flash.ModuleWords[0] = 0;

  if (later && mode != NAL_DOVRA_FLASH_MODE_DIRECT_INVALID_FW) {
    _NalDovraDSetFlashOperations(adapter);
    UnmapWindow(adapter);
    flash.FlashSize = flash.FlashChipSize;
  }
  return NAL_SUCCESS;
}

// The flash queries map and identify the part first; they answer from the
// flash record whatever the mapping answered.
NAL_STATUS _NalDovraGetFlashAddress(NAL_ADAPTER_HANDLE Handle, u32* VirtualAddress,
                                    u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  return _NalQueryFlashAddress(
      adapter->FlashInfo, [Handle] { _NalDovraMapAndIdFlash(Handle); }, VirtualAddress,
      PhysicalAddress);
}

NAL_STATUS _NalDovraGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return _NalQueryFlashSize(
      adapter->FlashInfo, _NalDovraGetPrivateData(Handle)->FlashIdentified,
      [Handle] {
        _NalDovraMapAndIdFlash(Handle);
        return NAL_SUCCESS;
      },
      Size);
}

NAL_STATUS _NalDovraGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId) {
  return _NalQueryFlashId(
      _NalHandleToStructurePtr(Handle)->FlashInfo, [Handle] { _NalDovraMapAndIdFlash(Handle); },
      FlashId);
}

NAL_STATUS _NalDovraGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* FlashInfo) {
  return _NalQueryFlashInfo(
      _NalHandleToStructurePtr(Handle)->FlashInfo, [Handle] { _NalDovraMapAndIdFlash(Handle); },
      FlashInfo);
}

u32 _NalDovraGetEepromFlashSize(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (mac == NAL_DOVRAA || mac == NAL_DOVRAB) {
    if (!_NalDovraIsEepromChecksumValid(Handle)) return kSize64K;
    const u16 word = GeneralSectionWord(adapter);
    const u32 size = kSize64K << ((word & 0x700) >> 8);
    return mac == NAL_DOVRAB ? LessWhenNotWhole(size, (word & 0x2000) != 0, kSize128K) : size;
  }
  const u32 size = kSize64K << ((ShadowWord(adapter, NAL_DOVRA_NVM_CONTROL_WORD) & 0x700) >> 8);
  if (mac == NAL_DOVRAC) {
    return LessWhenNotWhole(size, (GeneralSectionWord(adapter) & 0x2000) != 0, kSize128K);
  }
  return LessWhenNotWhole(size, (Read(adapter, kNvmSizeD) & kNvmSizeDFull) != 0, kSize256K);
}

// ---- Mode, ownership, write enable, erase ----

NAL_FLASH_MODE _NalDovraGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (!(Read(adapter, Register(adapter, DOVRA_MV_EEC)) & NAL_DOVRA_EEC_FLASH_PRESENT)) {
    return NAL_DOVRA_FLASH_MODE_NO_FLASH;
  }
  if (Read(adapter, Register(adapter, DOVRA_MV_FLA)) & NAL_DOVRA_FLA_PROTECTED) {
    return NAL_DOVRA_FLASH_MODE_PROTECTED;
  }
  u32 corrupted = 0;
  _NalDovraGetFirmwareStatus(Handle, &corrupted);
  return corrupted ? NAL_DOVRA_FLASH_MODE_DIRECT_INVALID_FW : NAL_DOVRA_FLASH_MODE_DIRECT;
}

NAL_STATUS _NalDovraAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess) {
  (void)WriteAccess;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct dovra_hw* hw = HwOf(adapter);
  const u32 fla = Register(adapter, DOVRA_MV_FLA);
  for (u32 attempt = 0; attempt < kOwnershipTries; attempt++) {
    if (!(Read(adapter, fla) & NAL_DOVRA_FLA_BUSY) && hw->mac.ops.acquire_swfw_sync != nullptr &&
        hw->mac.ops.acquire_swfw_sync(hw, kFlashSemaphore) == DOVRA_SUCCESS) {
      return NAL_SUCCESS;
    }
    NalDelayMilliseconds(kOwnershipRetryMs);
  }
  NalDebugPrint(kDebugFlashLow, "Error: Unable to acquire SW semaphore\n");
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalDovraReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle) {
  struct dovra_hw* hw = _NalDovraGetHw(Handle);
  if (hw->mac.ops.release_swfw_sync != nullptr) hw->mac.ops.release_swfw_sync(hw, kFlashSemaphore);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraFlashWriteEnable(NAL_ADAPTER_HANDLE Handle) {
  return WriteEnableField(Handle, NAL_DOVRA_EEC_FLASH_WRITE_ENABLE);
}

NAL_STATUS _NalDovraFlashWriteDisable(NAL_ADAPTER_HANDLE Handle) {
  return WriteEnableField(Handle, NAL_DOVRA_EEC_FLASH_WRITE_DISABLE);
}

NAL_STATUS _NalDovraEraseFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector) {
  if (Sector > kLastSector && Sector != NAL_DOVRA_FLASH_SECTOR_ALL) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 fla_offset = Register(adapter, DOVRA_MV_FLA);
  const u32 eec_offset = Register(adapter, DOVRA_MV_EEC);
  u32 fla = Read(adapter, fla_offset);
  if (Sector == NAL_DOVRA_FLASH_SECTOR_ALL) {
    fla |= NAL_DOVRA_FLA_DEVICE_ERASE;
  } else {
    fla = (fla & ~NAL_DOVRA_FLA_SECTOR_MASK) | Sector << NAL_DOVRA_FLA_SECTOR_SHIFT |
          NAL_DOVRA_FLA_SECTOR_ERASE;
  }
  const u32 eec = Read(adapter, eec_offset);
  NalWriteMacRegister32(adapter, eec_offset, eec & ~NAL_DOVRA_EEC_FLASH_WRITE_FIELD);
  NalWriteMacRegister32(adapter, fla_offset, fla);
  NAL_STATUS status = NAL_FLASH_WRITE_FAILED;
  for (u32 poll = 0; poll < kErasePolls; poll++) {
    if (!(Read(adapter, fla_offset) & NAL_DOVRA_FLA_BUSY)) {
      status = NAL_SUCCESS;
      break;
    }
    NalDelayMilliseconds(1);
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlashLow,
                  "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
  }
  // The control register goes back on both paths.
  NalWriteMacRegister32(adapter, eec_offset, eec);
  return status;
}

NAL_STATUS _NalDovraEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size) {
  if (Offset % NAL_DOVRA_FLASH_SECTOR_SIZE != 0) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquireFlashOwnership(Handle, TRUE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlashAccess, "Unable to acquire access!\n");
    return status;
  }
  const u64 first = Offset / NAL_DOVRA_FLASH_SECTOR_SIZE;
  const u64 end =
      first + (u64{Size} + NAL_DOVRA_FLASH_SECTOR_SIZE - 1) / NAL_DOVRA_FLASH_SECTOR_SIZE;
  for (u64 sector = first; sector < end; sector++) {
    status = _NalDovraEraseFlashSector(Handle, static_cast<u32>(sector));
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kDebugFlashAccess, "Unable to erase sector %x!\n", static_cast<u32>(sector));
      break;
    }
    if (sector != 0 && sector % kRegionReacquireSectors == 0) {
      // Let the firmware in between.
      NalReleaseFlashOwnership(Handle);
      NalDelayMilliseconds(kRegionReacquireMs);
      status = NalAcquireFlashOwnership(Handle, TRUE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kDebugFlashAccess, "Lost flash access!\n");
        return status;
      }
    }
  }
  NalReleaseFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalDovraEraseFlashImage(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = NalAcquireFlashOwnership(Handle, TRUE);
  if (status != NAL_SUCCESS) return status;
  status = _NalDovraEraseFlashSector(Handle, NAL_DOVRA_FLASH_SECTOR_ALL);
  NalReleaseFlashOwnership(Handle);
  return status;
}

// ---- Firmware and PHY ----

NAL_STATUS _NalDovraDGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return NAL_INVALID_PARAMETER;
  if (_NalDovraGetFlashProgrammingMode(Handle) == NAL_DOVRA_FLASH_MODE_NO_FLASH) {
    NalDebugPrint(kDebugFirmware, "Flash not present");
    return NAL_FLASH_DOES_NOT_EXIST;
  }
  u32 offset = 0;
  NAL_STATUS status = NalGetFlashModuleOffset(Handle, kFirmwareModule, &offset);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFirmware, "Error reading EEPROM");
    return status;
  }
  u16 revision = 0;
  status = NalReadFlash16(Handle, offset + kFirmwareRevisionOffset, &revision);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugFlashAccess, "Error reading FLASH");
    return status;
  }
  std::snprintf(Text, kFirmwareTextSize, "REV:%d.%d", revision >> 8, revision & 0xFF);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* State) {
  if (State == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (Read(adapter, Register(adapter, DOVRA_MV_FWSM)) & NAL_DOVRA_FWSM_RECOVERY_MODE) {
    *State = 4;
    NalDebugPrint(kDebugFlash, "WARNING: Firmware is in recovery mode NVM");
  } else {
    *State = 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraRestartExternalPhy(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const u32 phy_ctrl = Register(adapter, DOVRA_MV_PHY_CTRL);
  NalWriteMacRegister32(adapter, phy_ctrl, Read(adapter, phy_ctrl) | kExternalPhyResetLine);
  NalWriteMacRegister32(adapter, phy_ctrl, Read(adapter, phy_ctrl) & ~kExternalPhyResetLine);
  u16 value = 0;
  NalReadPhyRegister16Ex(Handle, kExternalPhyDevice, kExternalPhyResetRegister, &value);
  NalWritePhyRegister16Ex(Handle, kExternalPhyDevice, kExternalPhyResetRegister, value & ~1u);
  value = 0;
  NalReadPhyRegister16Ex(Handle, kExternalPhyDevice, kExternalPhyStartRegister, &value);
  NalWritePhyRegister16Ex(Handle, kExternalPhyDevice, kExternalPhyStartRegister, value | 1u);
  NalDelayMilliseconds(kExternalPhySettleMs);
  return NAL_SUCCESS;
}

// ---- The flash routines of DovraD and later ----

void _NalDovraDSetFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (!IsDOrLater(mac)) return;
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  const NAL_FLASH_MODE mode = _NalDovraGetFlashProgrammingMode(Adapter);
  // DovraF, and mode 0 on the others, reach the flash through the firmware.
  const bool direct =
      (mac == NAL_DOVRAD || mac == NAL_DOVRAE) && mode != NAL_DOVRA_FLASH_MODE_PROTECTED;
  Fill(ops.ReadFlash32, _NalDovraHostIfReadFlash32);
  Fill(ops.ReadFlash16, _NalDovraHostIfReadFlash16);
  Fill(ops.ReadFlash8, _NalDovraHostIfReadFlash8);
  Fill(ops.WriteFlash32, _NalDovraHostIfWriteFlash32);
  Fill(ops.WriteFlash16, _NalDovraHostIfWriteFlash16);
  Fill(ops.WriteFlash8, _NalDovraHostIfWriteFlash8);
  ops.FlashWriteEnable = DoNothing;
  ops.FlashWriteDisable = DoNothing;
  Fill(ops.GetFlashModuleSizeFromBuffer, _NalDovraDGetFlashModuleSizeFromBuffer);
  Fill(ops.EraseFlashRegion, _NalDovraHostIfEraseFlashRegion);
  Fill(ops.ReadFlashImage, _NalDovraHostIfReadFlashImage);
  Fill(ops.WriteFlashRegion, _NalDovraHostIfWriteFlashRegion);
  Fill(ops.IsFlashModuleSupported, mac == NAL_DOVRAE || mac == NAL_DOVRAF
                                       ? _NalDovraEFIsFlashModuleSupported
                                       : _NalDovraDIsFlashModuleSupported);
  Fill(ops.GetFlashModuleSize, _NalDovraDGetFlashModuleSize);
  Fill(ops.GetFlashModulePointerOffset, _NalDovraDGetFlashModulePointerOffset);
  Fill(ops.GetFlashModuleOffset, _NalDovraDGetFlashModuleOffset);
  Fill(ops.IsFlashModuleSigned, _NalDovraIsFlashModuleSigned);
  ops.VerifyFlash = _NalGenericVerifyFlashImage;
  Fill(ops.WriteFlashImage, _NalDovraDWriteProtectedFlashImage);
  if (direct) {
    if (mode == NAL_DOVRA_FLASH_MODE_DIRECT_INVALID_FW) {
      ops.WriteFlash8 = _NalMemMappedWriteFlash8;
      ops.ReadFlash8 = _NalMemMappedReadFlash8;
    } else {
      ops.WriteFlash8 = _NalSerialFlashWrite8;
      ops.ReadFlash8 = _NalSerialFlashRead8;
    }
    Fill(ops.WriteFlashImage, _NalDovraDWriteFlashImage);
    Fill(ops.VerifyFlash, _NalDovraDVerifyFlash);
    ops.EraseFlashImage = _NalSerialFlashEraseEntireFlash;
  }
  Fill(ops.WriteSharedFlashImageEx, _NalDovraDWriteSharedFlashImageEx);
  Fill(ops.ValidateImageForUpdate, _NalDovraDValidateImageForUpdate);
  Fill(ops.ReadFlashModule, _NalDovraDReadFlashModule);
  Fill(ops.UpdateFlashModule, _NalDovraDUpdateFlashModule);
}

// ---- Installer part ----

NAL_DOVRA_INSTALLER(_NalDovraInstallFlashOperations) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  Ops.GetFlashBaseAddress = _NalDovraGetFlashAddress;
  Ops.GetFlashSize = _NalDovraGetFlashSize;
  Ops.GetFlashId = _NalDovraGetFlashId;
  Ops.GetFlashInfo = _NalDovraGetFlashInfo;
  Ops.GetEepromFlashSize = _NalDovraGetEepromFlashSize;
  Ops.FlashWriteEnable = _NalDovraFlashWriteEnable;
  Ops.FlashWriteDisable = _NalDovraFlashWriteDisable;
  if (mac == NAL_DOVRAC) {
    Ops.EraseFlashImage = _NalDovraEraseFlashImage;
    Ops.EraseFlashRegion = _NalDovraEraseFlashRegion;
  }
  if (mac >= NAL_DOVRAC && mac != NAL_DOVRA_VF) {
    Ops.AcquireFlashOwnership = _NalDovraAcquireFlashOwnership;
    Ops.ReleaseFlashOwnership = _NalDovraReleaseFlashOwnership;
  }
  if (IsDOrLater(mac)) {
    Ops.GetFlashProgrammingMode = _NalDovraGetFlashProgrammingMode;
    Ops.GetFirmwareVersionString = _NalDovraDGetFirmwareVersionString;
    Ops.GetFirmwareRecoveryMode = _NalDovraGetFirmwareRecoveryMode;
  }
  if (mac == NAL_DOVRAC || mac == NAL_DOVRAD) Ops.RestartExternalPhy = _NalDovraRestartExternalPhy;
  _NalDovraInstallFlashModuleOperations(Adapter, Ops, InitFlags);
}
