// The SPI flash behind an outside Aquantia PHY, reached through the PHY's
// NVR interface in MDIO device 0x1E: taking the interface from the PHY's
// firmware and giving it back, detection, byte, page and image access,
// erase, the firmware id and the PHY's soft reset.
#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"
#include "nalprivate.h"

namespace {

constexpr u32 kDevice = NAL_AQUANTIA_NVR_DEVICE;

// NVR interface registers.
constexpr u32 kStandardControl = 0x0000;
constexpr u32 kFirmwareId = 0x0020;
constexpr u32 kCommand = 0x0100;
constexpr u32 kAddressHigh = 0x0102;
constexpr u32 kAddressLow = 0x0103;
constexpr u32 kDataHigh = 0x0104;
constexpr u32 kDataLow = 0x0105;
constexpr u32 kGlobalControl2 = 0xC001;
constexpr u32 kNvrResetControl = 0xC006;
constexpr u32 kNvrConfig1 = 0xC450;
constexpr u32 kProvisioning2 = 0xC451;
constexpr u32 kProvisioning3 = 0xC452;

constexpr u16 kCommandBusy = 0x0100;
constexpr u16 kCommandKeepOpen = 0x0400;
constexpr u16 kCommandExecute = 0x8000;

constexpr u16 kReadJedecId = 0x809F;
constexpr u16 kReadData = 0x800B;
constexpr u16 kProgram = 0xC002;
constexpr u16 kProgramDataFlash = 0xC082;
constexpr u16 kReadStatus = 0x8005;
constexpr u16 kReadStatusDataFlash = 0x80D7;
constexpr u16 kWriteEnable = 0xC006;
constexpr u16 kWriteDisable = 0xC004;
constexpr u16 kChipErase = 0xC0C7;
constexpr u16 kPowerOfTwoPage = 0xC03D;

constexpr u32 kPageSize = 256;
// The bound of every wait on a command to finish: 3000 polls 10 us apart.
constexpr u32 kCommandPolls = 3000;
constexpr u32 kCommandPollUs = 10;

constexpr NAL_DEBUG_MASK kMask = 0x80180;

NAL_PHY_FLASH_INFO& Info(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->PhyFlashInfo;
}

bool IsDataFlash(NAL_ADAPTER_HANDLE Handle) {
  return Info(Handle).DeviceId == NAL_PHY_DATAFLASH_DEVICE_ID;
}

NAL_STATUS Read(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  return NalReadPhyRegister16Ex(Handle, kDevice, Register, Value);
}

NAL_STATUS Write(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  return NalWritePhyRegister16Ex(Handle, kDevice, Register, Value);
}

// The names of the registers the ownership routines report failures on.
const char* RegisterName(u32 Register) {
  switch (Register) {
    case kStandardControl:
      return "standard control";
    case kCommand:
      return "NVR control";
    case kGlobalControl2:
      return "global control 2";
    case kNvrResetControl:
      return "NVR global reset control";
    case kProvisioning2:
      return "NVR provisioning 2";
    case kProvisioning3:
      return "provisioning 3";
    default:
      return "control";
  }
}

// Register access that names the register when it fails.
NAL_STATUS ReadNamed(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  const NAL_STATUS status = Read(Handle, Register, Value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PHY %s register.\n", RegisterName(Register));
  }
  return status;
}

NAL_STATUS WriteNamed(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  const NAL_STATUS status = Write(Handle, Register, Value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write PHY %s register.\n", RegisterName(Register));
  }
  return status;
}

// Read-modify-write: Register := (Register | Set) & ~Clear. Named tells
// whether a failure names the register or reports a control register.
NAL_STATUS Modify(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Set, u16 Clear, bool Named) {
  u16 value = 0;
  NAL_STATUS status = Named ? ReadNamed(Handle, Register, &value) : Read(Handle, Register, &value);
  if (status != NAL_SUCCESS) {
    if (!Named) NalDebugPrint(kMask, "Can't read control register.\n");
    return status;
  }
  value = static_cast<u16>((value | Set) & ~Clear);
  status = Named ? WriteNamed(Handle, Register, value) : Write(Handle, Register, value);
  if (status != NAL_SUCCESS && !Named) NalDebugPrint(kMask, "Can't write control register.\n");
  return status;
}

// Waits until the command register's Mask bits are clear, within the
// bounded poll; a failing read ends the wait with its status.
NAL_STATUS WaitCommand(NAL_ADAPTER_HANDLE Handle, u16 Mask) {
  for (u32 poll = 0; poll < kCommandPolls; poll++) {
    u16 value = 0;
    const NAL_STATUS status = Read(Handle, kCommand, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read data from PHY.\n");
      return status;
    }
    if ((value & Mask) == 0) return NAL_SUCCESS;
    NalDelayMicroseconds(kCommandPollUs);
  }
  return NAL_TIMEOUT_ERROR;
}

// Takes the ownership unless held; *Taken tells whether it was taken here.
NAL_STATUS TakeUnlessHeld(NAL_ADAPTER_HANDLE Handle, bool* Taken) {
  *Taken = false;
  if (Info(Handle).OwnershipHeld) return NAL_SUCCESS;
  const NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  *Taken = status == NAL_SUCCESS;
  return status;
}

u16 ProgramCommand(NAL_ADAPTER_HANDLE Handle) {
  return IsDataFlash(Handle) ? kProgramDataFlash : kProgram;
}

// Size of a part from its JEDEC reply; 0 for a part not known.
u32 SizeFromJedec(u32 Manufacturer, u32 DeviceId) {
  if (Manufacturer == 0x1F) {
    switch ((DeviceId >> 8) & 0x1F) {
      case 3:
        return 0x40000;
      case 4:
        return 0x80000;
      case 5:
        return 0x100000;
      case 6:
        return 0x200000;
      default:
        return 0;
    }
  }
  if (Manufacturer == 0x20 || Manufacturer == 0xC2 || Manufacturer == 0xEF) {
    const u32 capacity = DeviceId & 0xFF;
    if (capacity == 0xFF || capacity == 0x15) return 0x200000;
    if (capacity == 0x13) return 0x80000;
  }
  return 0;
}

}  // namespace

// ---- Interface primitives ----

NAL_STATUS _NalAquantiaChangePhyNvrConfig(NAL_ADAPTER_HANDLE Handle, u8 DataBytes, u8 DummyBytes,
                                          u8 AddressBytes) {
  _NalTraceEntry(__func__);
  u16 value = 0;
  NAL_STATUS status = Read(Handle, kNvrConfig1, &value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PHY NVR configuration register 1.\n");
    return status;
  }
  value = static_cast<u16>((value & ~0x0773) | (DataBytes & 0x7) << 8 | (DummyBytes & 0x7) << 4 |
                           (AddressBytes & 0x3));
  status = Write(Handle, kNvrConfig1, value);
  if (status != NAL_SUCCESS)
    NalDebugPrint(kMask, "Can't write PHY NVR configuration register 1.\n");
  return status;
}

NAL_STATUS _NalAquantiaSetPhyFlashOffset(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = Write(Handle, kAddressHigh, static_cast<u16>(Offset >> 16));
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't set required offset - high word.\n");
    return status;
  }
  status = Write(Handle, kAddressLow, static_cast<u16>(Offset));
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set required offset - low word.\n");
  return status;
}

NAL_STATUS _NalAquantiaGetPhyFlashControl(NAL_ADAPTER_HANDLE Handle, u16* Status) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = _NalAquantiaChangePhyNvrConfig(Handle, 1, 0, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't change NVR configuration.\n");
    return status;
  }
  status = Write(Handle, kCommand, IsDataFlash(Handle) ? kReadStatusDataFlash : kReadStatus);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write command to external PHY.\n");
    return status;
  }
  status = WaitCommand(Handle, kCommandExecute);
  if (status != NAL_SUCCESS) return status;
  u16 data = 0;
  status = Read(Handle, kDataLow, &data);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read flash status register from external PHY.\n");
    return status;
  }
  *Status = data & 0xFF;
  return NAL_SUCCESS;
}

BOOLEAN _NalAquantiaIsPhyFlashBusy(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  u16 status = 0;
  if (_NalAquantiaGetPhyFlashControl(Handle, &status) != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PHY flash control register.\n");
    return TRUE;
  }
  return IsDataFlash(Handle) ? (status & 0x80) == 0 : (status & 0x01) != 0;
}

BOOLEAN _NalAquantiaIsPhyNvrBusy(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  u16 value = 0;
  if (Read(Handle, kCommand, &value) != NAL_SUCCESS) return TRUE;
  return (value & kCommandBusy) != 0;
}

NAL_STATUS _NalAquantiaEnablePhyFlashWrite(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = _NalAquantiaChangePhyNvrConfig(Handle, 0, 0, 0);
  if (status != NAL_SUCCESS) return status;
  status = Write(Handle, kCommand, Enable ? kWriteEnable : kWriteDisable);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write command.\n");
    return status;
  }
  u16 flash_status = 0;
  status = _NalAquantiaGetPhyFlashControl(Handle, &flash_status);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PHY flash control word.\n");
    return status;
  }
  if (((flash_status & 0x02) != 0) != (Enable != FALSE)) {
    NalDebugPrint(kMask, "Can't change flash write state.\n");
    return NAL_CONFIGURATION_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAquantiaWaitForNvr(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  constexpr u32 kPolls = 300;
  for (u32 poll = 0; poll < kPolls; poll++) {
    if (!_NalAquantiaIsPhyNvrBusy(Handle)) return NAL_SUCCESS;
    NalDelayMilliseconds(10);
  }
  NalDebugPrint(kMask, "Timeout, PHY NVR is busy.\n");
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalAquantiaAcquirePhyFlash(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = WriteNamed(Handle, kProvisioning3, 0x0003);
  if (status == NAL_SUCCESS) status = Modify(Handle, kCommand, 0x2000, 0, true);
  if (status == NAL_SUCCESS) status = Modify(Handle, kGlobalControl2, 0x0041, 0, true);
  u16 value = 0;
  if (status == NAL_SUCCESS) status = ReadNamed(Handle, kNvrResetControl, &value);
  if (status == NAL_SUCCESS && value == 0) status = WriteNamed(Handle, kNvrResetControl, 0x4000);
  if (status == NAL_SUCCESS) status = Modify(Handle, kStandardControl, 0x8000, 0, true);
  if (status == NAL_SUCCESS) status = ReadNamed(Handle, kStandardControl, &value);
  if (status == NAL_SUCCESS && (value & 0x8000) != 0) {
    status = WriteNamed(Handle, kStandardControl, static_cast<u16>(value & ~0x8000));
  }
  if (status != NAL_SUCCESS) return status;
  NalDelayMilliseconds(100);
  status = ReadNamed(Handle, kNvrResetControl, &value);
  if (status == NAL_SUCCESS && (value & 0x4000) != 0) {
    status = WriteNamed(Handle, kNvrResetControl, static_cast<u16>(value & ~0x4000));
  }
  if (status != NAL_SUCCESS) return status;
  return WriteNamed(Handle, kProvisioning2, 0x01FF);
}

NAL_STATUS _NalAquantiaSetDataFlashPowerOfTwoPage(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = _NalAquantiaChangePhyNvrConfig(Handle, 3, 0, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't change NVR configuration.\n");
    return status;
  }
  status = Write(Handle, kDataLow, 0x802A);
  if (status == NAL_SUCCESS) status = Write(Handle, kDataHigh, 0x00A6);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write data low word.\n");
    return status;
  }
  status = Write(Handle, kCommand, kPowerOfTwoPage);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write command.\n");
  return status;
}

// ---- Ownership ----

NAL_STATUS _NalAquantiaPreparePhyFlash(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = _NalAquantiaWaitForNvr(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.\n");
    return status;
  }
  status = _NalAquantiaAcquirePhyFlash(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't acquire PHY flash.\n");
    return status;
  }
  if (IsDataFlash(Handle)) {
    u16 flash_status = 0;
    status = _NalAquantiaGetPhyFlashControl(Handle, &flash_status);
    if (status != NAL_SUCCESS) return status;
    if ((flash_status & 0x01) == 0) {
      // The page size is a one-time setting that takes effect at power-on.
      NalDebugPrint(kMask, "PHY flash page size is not supported.\n");
      _NalAquantiaSetDataFlashPowerOfTwoPage(Handle);
      NalDebugPrint(kMask, "PHY flash page size is changed.\n");
      NalDebugPrint(kMask, "PowerOn reset is required.\n");
      return NAL_FLASH_WRITE_FAILED;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAquantiaReleasePhyFlash(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  u16 v = 0;
  NAL_STATUS status = ReadNamed(Handle, kGlobalControl2, &v);
  if (status != NAL_SUCCESS) return status;
  v = static_cast<u16>((v & ~0x8000) | 0x0041);
  status = WriteNamed(Handle, kGlobalControl2, v);
  v |= 0x8000;
  if (status == NAL_SUCCESS) status = WriteNamed(Handle, kGlobalControl2, v);
  if (status != NAL_SUCCESS) return status;
  NalDelayMilliseconds(250);
  v = static_cast<u16>(v & ~0x8001);
  status = WriteNamed(Handle, kGlobalControl2, v);
  u16 command = 0;
  if (status == NAL_SUCCESS) status = ReadNamed(Handle, kCommand, &command);
  if (status == NAL_SUCCESS) status = WriteNamed(Handle, kCommand, command);
  if (status == NAL_SUCCESS) status = WriteNamed(Handle, kProvisioning3, 0);
  if (status != NAL_SUCCESS) return status;
  NalDelayMilliseconds(200);
  v = static_cast<u16>(v & ~0x0040);
  return WriteNamed(Handle, kGlobalControl2, v);
}

// ---- Detection ----

NAL_STATUS _NalAquantiaDetectPhyFlash(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  u32 phy_id = 0;
  NalGetPhyId(Handle, &phy_id);
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.");
    NalReleasePhyFlashOwnership(Handle);
    return status;
  }
  status = _NalAquantiaChangePhyNvrConfig(Handle, 4, 0, 0);
  if (status == NAL_SUCCESS) status = Write(Handle, kCommand, kReadJedecId);
  if (status == NAL_SUCCESS) {
    status = NAL_FLASH_DOES_NOT_EXIST;
    for (u32 poll = 0; poll < 500; poll++) {
      u16 value = 0;
      const NAL_STATUS read = Read(Handle, kCommand, &value);
      if (read != NAL_SUCCESS) {
        status = read;
        break;
      }
      if ((value & (kCommandBusy | kCommandExecute)) == 0) {
        status = NAL_SUCCESS;
        break;
      }
      NalDelayMilliseconds(1);
    }
    if (status == NAL_FLASH_DOES_NOT_EXIST) NalDebugPrint(kMask, "NVR command timed out.\n");
  }
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't execute NVR command.\n");
  u16 low = 0;
  u16 high = 0;
  if (status == NAL_SUCCESS) {
    status = Read(Handle, kDataLow, &low);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't read PHY NVR data low register.\n");
  }
  if (status == NAL_SUCCESS) status = Read(Handle, kDataHigh, &high);
  if (status == NAL_SUCCESS) {
    NAL_PHY_FLASH_INFO& info = Info(Handle);
    info.ManufacturerId = low & 0xFF;
    info.DeviceId = (low & 0xFF00) | (high & 0x00FF);
    info.Size = SizeFromJedec(info.ManufacturerId, info.DeviceId);
    if (info.Size == 0) {
      NalDebugPrint(kMask, "PHY flash is not available.\n");
      status = NAL_FLASH_DOES_NOT_EXIST;
    } else {
      info.Detected = 1;
    }
  }
  NalReleasePhyFlashOwnership(Handle);
  return status;
}

// ---- Byte access ----

NAL_STATUS _NalAquantiaReadPhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  _NalTraceEntry(__func__);
  if (!NAL_HANDLE_VALID(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  bool taken = false;
  NAL_STATUS status = TakeUnlessHeld(Handle, &taken);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.\n");
    return status;
  }
  status = _NalAquantiaChangePhyNvrConfig(Handle, 1, 1, 3);
  if (status == NAL_SUCCESS) {
    status = _NalAquantiaSetPhyFlashOffset(Handle, Offset);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set required offset for read.\n");
  }
  if (status == NAL_SUCCESS) {
    status = Write(Handle, kCommand, kReadData);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Command write to NVR failed.\n");
  }
  if (status == NAL_SUCCESS) status = WaitCommand(Handle, kCommandBusy | kCommandExecute);
  if (status == NAL_SUCCESS) {
    u16 data = 0;
    status = Read(Handle, kDataLow, &data);
    if (status == NAL_SUCCESS) {
      *Value = static_cast<u8>(data);
    } else {
      NalDebugPrint(kMask, "Can't read data from NVR interface.\n");
    }
  }
  if (taken) NalReleasePhyFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalAquantiaWritePhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  _NalTraceEntry(__func__);
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_PARAMETER;
  bool taken = false;
  NAL_STATUS status = TakeUnlessHeld(Handle, &taken);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "ERROR: Failed to acquire PHY NVM ownership\n");
    return status;
  }
  const bool dataflash = IsDataFlash(Handle);
  bool enabled = false;
  status = _NalAquantiaChangePhyNvrConfig(Handle, 1, 0, 3);
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't change NVR configuration.\n");
  u32 size = 0;
  if (status == NAL_SUCCESS) {
    status = NalGetPhyFlashSize(Handle, &size);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't get flash size.\n");
  }
  if (status == NAL_SUCCESS && Offset >= size) {
    NalDebugPrint(kMask, "Specified offset is not in range of flash.\n");
    status = NAL_INVALID_PARAMETER;
  }
  if (status == NAL_SUCCESS && !dataflash) {
    status = _NalAquantiaEnablePhyFlashWrite(Handle, TRUE);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't enable write in PHY flash.\n");
    enabled = status == NAL_SUCCESS;
    // The write enable leaves the status read's configuration behind: the
    // program command needs its three address bytes again.
    if (status == NAL_SUCCESS) status = _NalAquantiaChangePhyNvrConfig(Handle, 1, 0, 3);
  }
  if (status == NAL_SUCCESS) {
    status = _NalAquantiaSetPhyFlashOffset(Handle, Offset);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set required offset for write.\n");
  }
  if (status == NAL_SUCCESS) {
    status = Write(Handle, kDataLow, Value);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set data to write - low word.\n");
  }
  if (status == NAL_SUCCESS) {
    status = Write(Handle, kCommand, ProgramCommand(Handle));
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Command write to NVR failed.\n");
  }
  if (status == NAL_SUCCESS) status = WaitCommand(Handle, kCommandExecute);
  if (enabled) _NalAquantiaEnablePhyFlashWrite(Handle, FALSE);
  if (taken) NalReleasePhyFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalWritePhyFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = NalWritePhyFlash8(Handle, Offset, static_cast<u8>(Value >> 8));
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write data to PHY flash - high byte.\n");
    return status;
  }
  status = NalWritePhyFlash8(Handle, Offset + 1, static_cast<u8>(Value));
  if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write data to PHY flash - low byte.\n");
  return status;
}

NAL_STATUS _NalWritePhyFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  _NalTraceEntry(__func__);
  const NAL_STATUS status = NalWritePhyFlash16(Handle, Offset, static_cast<u16>(Value >> 16));
  if (status != NAL_SUCCESS) return status;
  return NalWritePhyFlash16(Handle, Offset + 2, static_cast<u16>(Value));
}

NAL_STATUS _NalReadPhyFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  _NalTraceEntry(__func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u8 high = 0;
  u8 low = 0;
  NAL_STATUS status = NalReadPhyFlash8(Handle, Offset, &high);
  if (status == NAL_SUCCESS) status = NalReadPhyFlash8(Handle, Offset + 1, &low);
  if (status == NAL_SUCCESS) *Value = static_cast<u16>(high << 8 | low);
  return status;
}

NAL_STATUS _NalReadPhyFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  _NalTraceEntry(__func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u16 high = 0;
  u16 low = 0;
  NAL_STATUS status = NalReadPhyFlash16(Handle, Offset, &high);
  if (status == NAL_SUCCESS) status = NalReadPhyFlash16(Handle, Offset + 2, &low);
  if (status == NAL_SUCCESS) *Value = static_cast<u32>(high) << 16 | low;
  return status;
}

// ---- Pages and images ----

NAL_STATUS _NalAquantiaWritePhyFlashPage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                         u32 PageOffset) {
  if (Image == nullptr) return NAL_INVALID_PARAMETER;
  auto byte_at = [&](u64 i) -> u16 { return i < ImageSize ? Image[i] : 0xFF; };
  const u16 program = ProgramCommand(Handle);
  for (u32 k = 0; k < kPageSize; k += 4) {
    const u64 at = static_cast<u64>(PageOffset) + k;
    const u16 low = static_cast<u16>(byte_at(at) | byte_at(at + 1) << 8);
    const u16 high = static_cast<u16>(byte_at(at + 2) | byte_at(at + 3) << 8);
    const u16 command = k + 4 < kPageSize ? static_cast<u16>(program | kCommandKeepOpen) : program;
    NAL_STATUS status = Write(Handle, kDataLow, low);
    if (status == NAL_SUCCESS) status = Write(Handle, kDataHigh, high);
    if (status == NAL_SUCCESS) status = Write(Handle, kCommand, command);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write command to NVR.");
      return status;
    }
    status = WaitCommand(Handle, kCommandExecute);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "NVR command error.");
      return status;
    }
  }
  for (u32 poll = 0; poll < 60; poll++) {
    if (!_NalAquantiaIsPhyFlashBusy(Handle)) return NAL_SUCCESS;
    NalDelayMicroseconds(100);
  }
  return NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalAquantiaWritePhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                          u8 EraseFirst, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  _NalTraceEntry(__func__);
  if (!NAL_HANDLE_VALID(Handle) || Image == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.\n");
    return status;
  }
  const bool dataflash = IsDataFlash(Handle);
  if (EraseFirst == 1) {
    status = _NalAquantiaErasePhyFlashWithoutPreparing(Handle);
    if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't erase PHY flash.\n");
  }
  const u32 pages = ImageSize / kPageSize + (ImageSize % kPageSize != 0 ? 1 : 0);
  for (u32 i = 0; i < pages && status == NAL_SUCCESS; i++) {
    if (!dataflash) {
      status = _NalAquantiaEnablePhyFlashWrite(Handle, TRUE);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kMask, "Can't enable write in PHY flash.\n");
        break;
      }
    }
    status = _NalAquantiaChangePhyNvrConfig(Handle, 4, 0, 3);
    if (status == NAL_SUCCESS) {
      status = _NalAquantiaSetPhyFlashOffset(Handle, i * kPageSize);
      if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set required offset for write.\n");
    }
    if (status == NAL_SUCCESS) {
      status = _NalWriteAquantiaPhyFlashPage(Handle, Image, ImageSize, i * kPageSize);
      if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't set write PHY flash page 0x%X.\n", i);
    }
    if (Progress != nullptr) {
      Progress(static_cast<u32>(static_cast<u64>(i) * kPageSize * 100 / ImageSize));
    }
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  if (!dataflash) _NalAquantiaEnablePhyFlashWrite(Handle, FALSE);
  NalReleasePhyFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalAquantiaReadPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                         NAL_FLASH_PROGRESS_CALLBACK Progress) {
  _NalTraceEntry(__func__);
  if (!NAL_HANDLE_VALID(Handle) || Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.\n");
    return status;
  }
  status = _NalAquantiaChangePhyNvrConfig(Handle, 4, 1, 3);
  if (status == NAL_SUCCESS) status = _NalAquantiaSetPhyFlashOffset(Handle, 0);
  for (u32 offset = 0; offset < Size && status == NAL_SUCCESS; offset += 4) {
    status = Write(Handle, kCommand, kReadData);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't write command to NVR.");
      break;
    }
    status = WaitCommand(Handle, kCommandBusy | kCommandExecute);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "PHY flash read error.");
      break;
    }
    u16 low = 0;
    u16 high = 0;
    status = Read(Handle, kDataLow, &low);
    if (status == NAL_SUCCESS) status = Read(Handle, kDataHigh, &high);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read data from PHY flash.");
      break;
    }
    const u8 bytes[4] = {static_cast<u8>(low), static_cast<u8>(low >> 8), static_cast<u8>(high),
                         static_cast<u8>(high >> 8)};
    for (u32 b = 0; b < 4 && offset + b < Size; b++) Buffer[offset + b] = bytes[b];
    if (Progress != nullptr && offset % kPageSize == 0) {
      Progress(static_cast<u32>(static_cast<u64>(offset) * 100 / Size));
    }
  }
  if (status == NAL_SUCCESS && Progress != nullptr) Progress(100);
  NalReleasePhyFlashOwnership(Handle);
  return status;
}

// ---- Erase ----

NAL_STATUS _NalAquantiaErasePhyFlashWithoutPreparing(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  NAL_STATUS status;
  if (IsDataFlash(Handle)) {
    status = _NalAquantiaChangePhyNvrConfig(Handle, 3, 0, 0);
    if (status == NAL_SUCCESS) {
      status = Write(Handle, kDataLow, 0x8094);
      if (status != NAL_SUCCESS) NalDebugPrint(kMask, "Can't write data low word.\n");
    }
    if (status == NAL_SUCCESS) status = Write(Handle, kDataHigh, 0x009A);
  } else {
    status = _NalAquantiaEnablePhyFlashWrite(Handle, TRUE);
    if (status == NAL_SUCCESS) status = _NalAquantiaChangePhyNvrConfig(Handle, 0, 0, 0);
  }
  if (status != NAL_SUCCESS) return status;
  status = Write(Handle, kCommand, kChipErase);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't write command.\n");
    return status;
  }
  status = WaitCommand(Handle, kCommandExecute);
  if (status != NAL_SUCCESS) return status;
  bool busy = true;
  for (u32 poll = 0; poll < 150 && busy; poll++) {
    busy = _NalAquantiaIsPhyFlashBusy(Handle);
    if (busy) NalDelayMilliseconds(100);
  }
  if (busy) return NAL_TIMEOUT_ERROR;
  u16 flash_status = 0;
  status = _NalAquantiaGetPhyFlashControl(Handle, &flash_status);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Can't read PHY flash control register.\n");
    return status;
  }
  if ((flash_status & 0x20) != 0) {
    NalDebugPrint(kMask, "Erase error.\n");
    return NAL_FLASH_ERASE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalAquantiaErasePhyFlash(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kMask, "Waiting for NVR interface timeout.");
  } else {
    status = _NalAquantiaErasePhyFlashWithoutPreparing(Handle);
  }
  _NalAquantiaEnablePhyFlashWrite(Handle, FALSE);
  NalReleasePhyFlashOwnership(Handle);
  return status;
}

// ---- Firmware id and reset ----

NAL_STATUS _NalAquantiaGetExternalPhyFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Version) {
  _NalTraceEntry(__func__);
  if (Version == nullptr) return NAL_INVALID_PARAMETER;
  return Read(Handle, kFirmwareId, Version);
}

NAL_STATUS _NalAquantiaResetPhy(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = Modify(Handle, kProvisioning3, 0x0001, 0x0002, false);
  if (status == NAL_SUCCESS) status = Modify(Handle, kGlobalControl2, 0x8000, 0, false);
  if (status != NAL_SUCCESS) return status;
  NalDelayMilliseconds(250);
  status = Modify(Handle, kProvisioning3, 0, 0x0003, false);
  if (status == NAL_SUCCESS) status = Modify(Handle, kStandardControl, 0x8000, 0, false);
  if (status != NAL_SUCCESS) return status;
  for (u32 read = 0; read < 15; read++) {
    u16 value = 0;
    status = NalReadPhyRegister16Ex(Handle, 1, 0, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kMask, "Can't read control register.\n");
      return status;
    }
    if ((value & 0x8000) == 0) {
      NalDelayMilliseconds(500);
      NalDebugPrint(kMask, "GlobalControlRegister check: PHY reset is done after %d ms.\n",
                    read * 100);
      return NAL_SUCCESS;
    }
    NalDelayMilliseconds(100);
  }
  return NAL_TIMEOUT_ERROR;
}
