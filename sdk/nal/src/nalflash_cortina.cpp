// The EEPROM of an outside Cortina PHY, reached through the PHY's EEPROM
// command registers over I2C or MDIO: finding the PHY, register access at
// the address found, byte and image access, erase and reload; and the
// firmware version records of the outside PHYs.
#include <cstdio>

#include "device_ops_i.h"
#include "nalapi.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kChipId = 0x0000;
constexpr u32 kReload = 0x000D;
constexpr u32 kImageWriting = 0x0011;
constexpr u32 kImageWritten = 0x0014;
constexpr u32 kFirmwareVersion = 0x0024;
constexpr u32 kEepromCommand = 0x5005;
constexpr u32 kEepromStatus = 0x5006;
constexpr u32 kEepromAddress = 0x5007;
constexpr u32 kEepromReadData = 0x5008;
constexpr u32 kEepromWriteData = 0x5009;

constexpr u16 kCommandRead = 1;
constexpr u16 kCommandWrite = 2;
constexpr u32 kStatusPolls = 500;
constexpr u32 kPauseEvery = 512;
constexpr u32 kProgressEvery = 256;
constexpr u32 kMdioAddresses = 32;
constexpr u32 kI2cAddresses = 256;

NAL_PHY_EEPROM_INFO& Info(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle)->PhyEepromInfo;
}

void Found(NAL_ADAPTER_HANDLE Handle, u32 Address) {
  NAL_PHY_EEPROM_INFO& info = Info(Handle);
  info.PhyAddress = Address;
  info.Size = 0xFFFF;
  info.Detected = 1;
  NalDebugPrint(0x200, "Detected Cortina PHY at address 0x%04X\n", Address);
}

NAL_STATUS NotFound() {
  NalDebugPrint(0x200, "Unable to detect Cortina PHY!\n");
  return NAL_HARDWARE_FAILURE;
}

// Waits for the EEPROM command to finish: 0, Timeout, or a register failure.
NAL_STATUS WaitEepromDone(NAL_ADAPTER_HANDLE Handle, NAL_STATUS Timeout) {
  for (u32 poll = 0; poll < kStatusPolls; poll++) {
    u16 status = 0;
    const NAL_STATUS read = NalReadPhyRegister16(Handle, kEepromStatus, &status);
    if (read != NAL_SUCCESS) return read;
    if ((status & 0x1) != 0) return NAL_SUCCESS;
    NalDelayMilliseconds(1);
  }
  return Timeout;
}

// Gives the ownership up for 5 ms and takes it again.
NAL_STATUS PauseOwnership(NAL_ADAPTER_HANDLE Handle) {
  NalReleasePhyFlashOwnership(Handle);
  NalDelayMilliseconds(5);
  return NalAcquirePhyFlashOwnership(Handle);
}

void FormatFields(const u32* Fields, u32 Count, char* Buffer, u32 BufferSize) {
  if (Buffer == nullptr || BufferSize == 0) return;
  u32 values[NAL_PHY_FIRMWARE_VERSION_FIELDS] = {};
  for (u32 i = 0; i < Count; i++) values[i] = Fields[i] & ~NAL_PHY_FIRMWARE_VERSION_VALID;
  if (Count == 3) {
    snprintf(Buffer, BufferSize, "%X.%X.%X", values[0], values[1], values[2]);
  } else {
    snprintf(Buffer, BufferSize, "%X.%X.%X.%X.%X", values[0], values[1], values[2], values[3],
             values[4]);
  }
}

}  // namespace

// ---- Detection ----

NAL_STATUS _NalCortinaDetectI2CPhyEeprom(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  u32 phy_id = 0;
  NalGetPhyId(Handle, &phy_id);
  u16 id = 0;
  if (NalReadI2CCombined(Handle, kChipId, &id, NAL_CORTINA_I2C_ADDRESS) == NAL_SUCCESS &&
      id == NAL_CORTINA_CHIP_ID) {
    Found(Handle, NAL_CORTINA_I2C_ADDRESS);
    return NAL_SUCCESS;
  }
  for (u32 address = 0; address < kI2cAddresses; address += 2) {
    id = 0;
    if (NalReadI2CCombined(Handle, kChipId, &id, static_cast<u8>(address)) == NAL_SUCCESS &&
        id == NAL_CORTINA_CHIP_ID) {
      Found(Handle, address);
      return NAL_SUCCESS;
    }
  }
  return NotFound();
}

NAL_STATUS _NalCortinaDetectMdioPhyEeprom(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  u32 phy_id = 0;
  NalGetPhyId(Handle, &phy_id);
  u16 id = 0;
  if (NalReadPhyRegister16Ex(Handle, 0, kChipId, &id) == NAL_SUCCESS && id == NAL_CORTINA_CHIP_ID) {
    Found(Handle, NalGetPhyAddress(Handle));
    return NAL_SUCCESS;
  }
  for (u32 address = 0; address < kMdioAddresses; address++) {
    NalSetPhyAddress(Handle, address);
    id = 0;
    if (NalReadPhyRegister16Ex(Handle, 0, kChipId, &id) == NAL_SUCCESS &&
        id == NAL_CORTINA_CHIP_ID) {
      Found(Handle, address);
      return NAL_SUCCESS;
    }
  }
  return NotFound();
}

u32 _NalCortinaGetPhyAddress(NAL_ADAPTER_HANDLE Handle) {
  NAL_PHY_EEPROM_INFO info = {};
  NalGetPhyEepromInfo(Handle, &info);
  return NAL_HANDLE_VALID(Handle) ? Info(Handle).PhyAddress : 0;
}

// ---- Register access at the PHY's address ----

NAL_STATUS _NalCortinaReadPhyRegister16I2c(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  return NalReadI2CCombined(Handle, static_cast<u16>(Register), Value,
                            static_cast<u8>(Info(Handle).PhyAddress));
}

NAL_STATUS _NalCortinaReadPhyRegister16I2cEx(NAL_ADAPTER_HANDLE Handle, u32, u32 Register,
                                             u16* Value) {
  return _NalCortinaReadPhyRegister16I2c(Handle, Register, Value);
}

NAL_STATUS _NalCortinaWritePhyRegister16I2c(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  return NalWriteI2CCombined(Handle, static_cast<u16>(Register), Value,
                             static_cast<u8>(Info(Handle).PhyAddress));
}

NAL_STATUS _NalCortinaWritePhyRegister16I2cEx(NAL_ADAPTER_HANDLE Handle, u32, u32 Register,
                                              u16 Value) {
  return _NalCortinaWritePhyRegister16I2c(Handle, Register, Value);
}

NAL_STATUS _NalCortinaReadPhyRegister16Mdio(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_STATUS status = NalSetPhyAddress(Handle, Info(Handle).PhyAddress);
  if (status != NAL_SUCCESS) return status;
  return NalReadPhyRegister16Ex(Handle, 0, Register, Value);
}

NAL_STATUS _NalCortinaWritePhyRegister16Mdio(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value) {
  if (!NAL_HANDLE_VALID(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_STATUS status = NalSetPhyAddress(Handle, Info(Handle).PhyAddress);
  if (status != NAL_SUCCESS) return status;
  return NalWritePhyRegister16Ex(Handle, 0, Register, Value);
}

// ---- EEPROM bytes ----

NAL_STATUS _NalCortinaReadPhyEeprom8Unlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u8* Value) {
  _NalTraceEntry(__func__);
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalWritePhyRegister16(Handle, kEepromAddress, Offset);
  if (status == NAL_SUCCESS) status = NalWritePhyRegister16(Handle, kEepromCommand, kCommandRead);
  if (status == NAL_SUCCESS) status = WaitEepromDone(Handle, NAL_EEPROM_READ_FAILED);
  u16 data = 0;
  if (status == NAL_SUCCESS) status = NalReadPhyRegister16(Handle, kEepromReadData, &data);
  if (status == NAL_SUCCESS) *Value = static_cast<u8>(data);
  return status;
}

NAL_STATUS _NalCortinaWritePhyEeprom8Unlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u8 Value) {
  _NalTraceEntry(__func__);
  NAL_STATUS status = NalWritePhyRegister16(Handle, kEepromAddress, Offset);
  if (status == NAL_SUCCESS) status = NalWritePhyRegister16(Handle, kEepromWriteData, Value);
  if (status == NAL_SUCCESS) status = NalWritePhyRegister16(Handle, kEepromCommand, kCommandWrite);
  if (status == NAL_SUCCESS) status = WaitEepromDone(Handle, NAL_EEPROM_WRITE_FAILED);
  return status;
}

NAL_STATUS _NalCortinaReadPhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value) {
  if (Offset >= NAL_CORTINA_EEPROM_LIMIT) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) return status;
  const NAL_STATUS read =
      _NalCortinaReadPhyEeprom8Unlocked(Handle, static_cast<u16>(Offset), Value);
  NalReleasePhyFlashOwnership(Handle);
  return read;
}

NAL_STATUS _NalCortinaWritePhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  if (Offset >= NAL_CORTINA_EEPROM_LIMIT) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) return status;
  const NAL_STATUS write =
      _NalCortinaWritePhyEeprom8Unlocked(Handle, static_cast<u16>(Offset), Value);
  NalReleasePhyFlashOwnership(Handle);
  return write;
}

// ---- Images ----

NAL_STATUS _NalCortinaReadPhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                         NAL_FLASH_PROGRESS_CALLBACK Progress) {
  _NalTraceEntry(__func__);
  if (Buffer == nullptr || Size > NAL_CORTINA_EEPROM_LIMIT) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) return status;
  for (u32 offset = 0; offset < Size; offset++) {
    status = _NalCortinaReadPhyEeprom8Unlocked(Handle, static_cast<u16>(offset), &Buffer[offset]);
    if (status != NAL_SUCCESS) break;
    if (Progress != nullptr && offset % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(offset) * 100 / Size));
    }
    if (offset % kPauseEvery == 0) {
      status = PauseOwnership(Handle);
      if (status != NAL_SUCCESS) break;
    }
  }
  NalReleasePhyFlashOwnership(Handle);
  return status;
}

NAL_STATUS _NalCortinaWritePhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                          u8 /*Unused*/, NAL_FLASH_PROGRESS_CALLBACK Progress) {
  _NalTraceEntry(__func__);
  if (Image == nullptr || Size == 0 || Size > NAL_CORTINA_EEPROM_LIMIT) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_STATUS status = NalAcquirePhyFlashOwnership(Handle);
  if (status != NAL_SUCCESS) {
    NalReleasePhyFlashOwnership(Handle);
    return status;
  }
  status = NalWritePhyRegister16(Handle, kImageWriting, 1);
  // Byte 0 stays 0 until the rest is written, so that the PHY never loads a
  // half-written image.
  if (status == NAL_SUCCESS) status = _NalCortinaWritePhyEeprom8Unlocked(Handle, 0, 0);
  for (u32 offset = 1; offset < Size && status == NAL_SUCCESS; offset++) {
    status = _NalCortinaWritePhyEeprom8Unlocked(Handle, static_cast<u16>(offset), Image[offset]);
    if (status != NAL_SUCCESS) break;
    if (Progress != nullptr && offset % kProgressEvery == 0) {
      Progress(static_cast<u32>(static_cast<u64>(offset) * 100 / Size));
    }
    if (offset % kPauseEvery == 0) status = PauseOwnership(Handle);
  }
  if (status == NAL_SUCCESS) status = _NalCortinaWritePhyEeprom8Unlocked(Handle, 0, Image[0]);
  if (Progress != nullptr) Progress(100);
  NalWritePhyRegister16(Handle, kImageWriting, 0);
  NalWritePhyRegister16(Handle, kImageWritten, 0xD232);
  NalReleasePhyFlashOwnership(Handle);
  return status == NAL_SUCCESS ? _NalCortinaReloadPhyEeprom(Handle) : status;
}

NAL_STATUS _NalCortinaErasePhyEeprom(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  return _NalCortinaWritePhyEeprom8(Handle, 0, 0);
}

NAL_STATUS _NalCortinaReloadPhyEeprom(NAL_ADAPTER_HANDLE Handle) {
  _NalTraceEntry(__func__);
  NalDelayMilliseconds(100);
  const NAL_STATUS status = NalWritePhyRegister16(Handle, kReload, 0xDEAD);
  if (status == NAL_SUCCESS) NalDelayMilliseconds(500);
  return status;
}

// ---- Firmware versions ----

NAL_STATUS _NalCortinaGetPhyFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Version) {
  _NalTraceEntry(__func__);
  if (!NAL_HANDLE_VALID(Handle) || Version == nullptr) return NAL_INVALID_PARAMETER;
  const auto detect = NalSlots(Handle).DetectPhyEeprom;
  if (detect == nullptr) return NAL_INVALID_PARAMETER;
  detect(Handle);
  return NalReadPhyRegister16Ex(Handle, 0, kFirmwareVersion, Version);
}

NAL_STATUS _NalCortinaGetPhyFirmwareVersionEx(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Fields) {
  _NalTraceEntry(__func__);
  if (Index != 0 || Fields == nullptr) return NAL_INVALID_PARAMETER;
  u16 v = 0;
  const NAL_STATUS status = _NalCortinaGetPhyFirmwareVersion(Handle, &v);
  if (status != NAL_SUCCESS) return status;
  Fields[0] = NAL_PHY_FIRMWARE_VERSION_VALID | ((v >> 12) & 0xF);
  Fields[1] = NAL_PHY_FIRMWARE_VERSION_VALID | ((v >> 8) & 0xF);
  Fields[2] = NAL_PHY_FIRMWARE_VERSION_VALID | (v & 0xFF);
  Fields[3] &= ~NAL_PHY_FIRMWARE_VERSION_VALID;
  Fields[4] &= ~NAL_PHY_FIRMWARE_VERSION_VALID;
  return NAL_SUCCESS;
}

NAL_STATUS _NalCortinaGetPhyFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, u32 Index,
                                                  char* Buffer, u32 BufferSize) {
  NAL_PHY_FIRMWARE_VERSION record = {};
  if (_NalCortinaGetPhyFirmwareVersionEx(Handle, Index, record.Field) == NAL_SUCCESS) {
    FormatFields(record.Field, 3, Buffer, BufferSize);
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalMarrowdaleGetPhyFirmwareVersionEx(NAL_ADAPTER_HANDLE Handle, u32 Index,
                                                 u32* Fields) {
  _NalTraceEntry(__func__);
  if (Index != 0 || Fields == nullptr) return NAL_INVALID_PARAMETER;
  u16 a = 0;
  u16 b = 0;
  u16 c = 0;
  NAL_STATUS status = NalReadPhyRegister16Ex(Handle, NAL_AQUANTIA_NVR_DEVICE, 0x0020, &a);
  if (status == NAL_SUCCESS)
    status = NalReadPhyRegister16Ex(Handle, NAL_AQUANTIA_NVR_DEVICE, 0xC885, &b);
  if (status == NAL_SUCCESS)
    status = NalReadPhyRegister16Ex(Handle, NAL_AQUANTIA_NVR_DEVICE, 0xC88F, &c);
  if (status != NAL_SUCCESS) return status;
  Fields[0] = NAL_PHY_FIRMWARE_VERSION_VALID | (a >> 8);
  Fields[1] = NAL_PHY_FIRMWARE_VERSION_VALID | (a & 0xFF);
  Fields[2] = NAL_PHY_FIRMWARE_VERSION_VALID | ((b & 0xF0) >> 4);
  Fields[3] = NAL_PHY_FIRMWARE_VERSION_VALID | (b & 0x0F);
  Fields[4] = NAL_PHY_FIRMWARE_VERSION_VALID | (c & 0xFF);
  return NAL_SUCCESS;
}

NAL_STATUS _NalMarrowdaleGetPhyFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, u32 Index,
                                                     char* Buffer, u32 BufferSize) {
  NAL_PHY_FIRMWARE_VERSION record = {};
  if (_NalMarrowdaleGetPhyFirmwareVersionEx(Handle, Index, record.Field) == NAL_SUCCESS) {
    FormatFields(record.Field, NAL_PHY_FIRMWARE_VERSION_FIELDS, Buffer, BufferSize);
  }
  return NAL_SUCCESS;
}
