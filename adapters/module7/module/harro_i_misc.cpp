// The Harro module's small device services, each a register access or one
// firmware command (most of them with the Tools queue held around it).
#include "harro_i_misc.h"
#include "harro_i_aq.h"

#include <cstdio>
#include <cstring>

#include "harro_common.h"
#include "harro_controlq.h"
#include "harro_i.h"
#include "harro_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr NAL_DEBUG_MASK kSidebandMask = 0x810080;
constexpr NAL_DEBUG_MASK kI2cMask = 0x100;
constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kVersionMask = 0x200;
constexpr NAL_DEBUG_MASK kAltRamMask = 0x800000;
constexpr NAL_DEBUG_MASK kAltRamSizeMask = 0x1;
constexpr NAL_DEBUG_MASK kAltMacMask = 0x840000;
constexpr NAL_DEBUG_MASK kAltMacSizeMask = 0x40000;
constexpr NAL_DEBUG_MASK kFlashMask = 0x80000;

constexpr u8 kLegacyI2cRead = 0xA1;   // option byte: one byte, read
constexpr u8 kLegacyI2cWrite = 0x01;  // one byte
constexpr u32 kTopologyLink = 0x26;

constexpr u8 kNvmCfgExFlag = 2;
constexpr u8 kNvmCfgAllFieldsFlag = 1;

harro_hw* Hw(NAL_ADAPTER_HANDLE Handle) {
  return _NalIsHandleValid(Handle) ? _NalHarroGetHw(Handle) : nullptr;
}

NAL_STATUS AcquireTools(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroAcquireToolsAq(Handle);
}
void ReleaseTools(NAL_ADAPTER_HANDLE Handle) {
  (void)_NalHarroReleaseToolsAq(Handle);
}

// The side-band enable: at least 0xFF, written once when it is not.
NAL_STATUS EnableSideband(NAL_ADAPTER_HANDLE Handle) {
  u32 value = 0;
  NAL_STATUS status = NalReadMacRegister32(Handle, NAL_HARRO_SB_ENABLE_REGISTER, &value);
  if (status == NAL_SUCCESS && value < NAL_HARRO_SB_ENABLE_VALUE) {
    status = NalWriteMacRegister32(Handle, NAL_HARRO_SB_ENABLE_REGISTER, NAL_HARRO_SB_ENABLE_VALUE);
    if (status == NAL_SUCCESS) {
      status = NalReadMacRegister32(Handle, NAL_HARRO_SB_ENABLE_REGISTER, &value);
    }
  }
  if (status != NAL_SUCCESS || value < NAL_HARRO_SB_ENABLE_VALUE) {
    NalDebugPrint(kSidebandMask, "Could not enable RW to SB_QUELL targets!");
    return NAL_QUELL_ACCESS_FAILED;
  }
  return NAL_SUCCESS;
}

harro_sbq_msg_input SidebandMessage(u32 Offset, u32 Target, u8 Opcode, u32 Data) {
  harro_sbq_msg_input msg = {};
  msg.dest_dev = static_cast<u8>(Target);
  msg.opcode = Opcode;
  msg.msg_addr_low = static_cast<u16>(Offset & 0xFFFF);
  msg.msg_addr_high = Offset >> 16;
  msg.data = Data;
  return msg;
}

// One I2C byte, read or written, by the firmware generation's command.
NAL_STATUS I2cByte(NAL_ADAPTER_HANDLE Handle, u8 Register, u8 DeviceAddress, u8* Value,
                   bool Write) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr || hw->port_info == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  bool tools = false;
  if (hw->ctlq_running[0] == 0) {
    const NAL_STATUS status = AcquireTools(Handle);
    if (status != NAL_SUCCESS) return status;
    tools = true;
  }
  const u8 lport = hw->port_info->lport;
  if (!Write) NalDebugPrint(kEntryMask, "%s lport:%X\n", "_NalHarroReadI2CByte", lport);
  u8 data = Write ? *Value : 0;
  harro_status hs = HARRO_SUCCESS;
  if (hw->legacy_fw != 0) {
    const u32 topology = lport | (1u << 8) | (kTopologyLink << 16);
    hs = Write ? harro_aq_write_i2c(hw, topology, 0, DeviceAddress, Register, kLegacyI2cWrite,
                                    &data, nullptr)
               : harro_aq_read_i2c(hw, topology, 0, DeviceAddress, Register, kLegacyI2cRead, &data,
                                   nullptr);
  } else {
    const bool paged = DeviceAddress < NAL_HARRO_MODULE_EEPROM_PAGES;
    const u8 bus = paged ? NAL_HARRO_MODULE_EEPROM_ADDRESS : DeviceAddress;
    const u8 page = paged ? DeviceAddress : 0;
    hs = harro_aq_sff_eeprom(hw, 0, bus, Register, page, paged ? 1 : 0, &data, 1, Write, nullptr);
  }
  if (!Write) *Value = data;
  if (tools) ReleaseTools(Handle);
  if (hs != HARRO_SUCCESS) {
    NalDebugPrint(kI2cMask, Write ? "ERROR: can't write PHY register via AQ command.\n"
                                  : "ERROR: can't read PHY register via AQ command.\n");
    return NAL_AQ_COMMAND_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS NvmConfigOwnership(NAL_ADAPTER_HANDLE Handle, harro_hw* hw, bool Write, bool* Taken) {
  *Taken = false;
  if (hw->flash_owned != 0) return NAL_SUCCESS;
  const NAL_STATUS status = NalAcquireFlashOwnership(Handle, Write ? TRUE : FALSE);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
    return status;
  }
  *Taken = true;
  return NAL_SUCCESS;
}

void NvmConfigRelease(NAL_ADAPTER_HANDLE Handle, bool Taken) {
  if (!Taken) return;
  NalDebugPrint(kFlashMask, "Releasing FLASH ownership\n");
  (void)NalReleaseFlashOwnership(Handle);
}

NAL_STATUS ReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size, u16* Count,
                         bool Ex) {
  if (Buffer == nullptr || Count == nullptr) return NAL_INVALID_PARAMETER;
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u8 flags = Ex ? kNvmCfgExFlag : 0;
  if (FieldId == 0) flags = static_cast<u8>(flags | kNvmCfgAllFieldsFlag);
  bool taken = false;
  NAL_STATUS status = NvmConfigOwnership(Handle, hw, false, &taken);
  if (status != NAL_SUCCESS) return status;
  if (harro_aq_read_nvm_cfg(hw, flags, static_cast<u16>(FieldId), Buffer, Size, Count, nullptr) !=
      HARRO_SUCCESS) {
    status = NAL_AQ_COMMAND_FAILED;
  }
  NvmConfigRelease(Handle, taken);
  return status;
}

NAL_STATUS WriteNvmConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count, bool Ex) {
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  bool taken = false;
  NAL_STATUS status = NvmConfigOwnership(Handle, hw, true, &taken);
  if (status != NAL_SUCCESS) return status;
  if (harro_aq_write_nvm_cfg(hw, Ex ? kNvmCfgExFlag : 0, Buffer, Size, Count, nullptr) !=
      HARRO_SUCCESS) {
    status = NAL_AQ_COMMAND_FAILED;
  }
  NvmConfigRelease(Handle, taken);
  return status;
}

NAL_STATUS OrRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bits) {
  u32 value = 0;
  NAL_STATUS status = NalReadMacRegister32(Handle, Offset, &value);
  if (status == NAL_SUCCESS) status = NalWriteMacRegister32(Handle, Offset, value | Bits);
  return status;
}

NAL_STATUS Lockdown(NAL_ADAPTER_HANDLE Handle, u8* Out, bool Support) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Out == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = _NalHarroRefreshCapabilities(Handle);
  if (status != NAL_SUCCESS) return status;
  *Out = Support ? hw->dev_caps.common_cap.fw_lockdown_support
                 : hw->dev_caps.common_cap.fw_lockdown_status;
  return NAL_SUCCESS;
}

}  // namespace

// ---- Side band ----

NAL_STATUS _NalHarroReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value) {
  if (Target >= NAL_HARRO_SB_DESTINATIONS || Value == nullptr) return NAL_INVALID_PARAMETER;
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_STATUS status = EnableSideband(Handle);
  if (status != NAL_SUCCESS) return status;
  harro_sbq_msg_input msg = SidebandMessage(Offset, Target, HARRO_SBQ_MSG_OPCODE_READ, 0);
  if (harro_sbq_rw_reg(hw, &msg) != HARRO_SUCCESS) {
    NalDebugPrint(kSidebandMask, "Error reading from SB QUELL");
    return NAL_QUELL_ACCESS_FAILED;
  }
  *Value = msg.data;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value) {
  if (Target >= NAL_HARRO_SB_DESTINATIONS) return NAL_INVALID_PARAMETER;
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  const NAL_STATUS status = EnableSideband(Handle);
  if (status != NAL_SUCCESS) return status;
  harro_sbq_msg_input msg = SidebandMessage(Offset, Target, HARRO_SBQ_MSG_OPCODE_WRITE, Value);
  if (harro_sbq_rw_reg(hw, &msg) != HARRO_SUCCESS) return NAL_QUELL_ACCESS_FAILED;
  return NAL_SUCCESS;
}

// ---- I2C and module EEPROM ----

NAL_STATUS _NalHarroReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                u8* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  return I2cByte(Handle, ByteOffset, DeviceAddress, Value, false);
}

NAL_STATUS _NalHarroWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                 u8 Value) {
  return I2cByte(Handle, ByteOffset, DeviceAddress, &Value, true);
}

NAL_STATUS _NalHarroReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8* Value) {
  NalDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  return _NalHarroReadI2CByte(Handle, ByteOffset, NAL_HARRO_MODULE_EEPROM_ADDRESS, Value);
}

NAL_STATUS _NalHarroWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 Value) {
  NalDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  return _NalHarroWriteI2CByte(Handle, ByteOffset, NAL_HARRO_MODULE_EEPROM_ADDRESS, Value);
}

// ---- Identification LED ----

NAL_STATUS _NalHarroBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs) {
  (void)IntervalMs;
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr || hw->port_info == nullptr) {
    NalDebugPrint(kEntryMask, "Cannot access shared structures.\n");
    return NAL_RESOURCE_NOT_AVAILABLE;
  }
  NAL_STATUS status = AcquireTools(Handle);
  if (status != NAL_SUCCESS) return status;
  if (harro_aq_set_port_id_led(hw->port_info, false, nullptr) != HARRO_SUCCESS) {
    status = NAL_AQ_SEND_COMMAND_FAILED;
  } else {
    for (u32 s = 0; s < Seconds; s++) NalDelayMilliseconds(1000);
    if (harro_aq_set_port_id_led(hw->port_info, true, nullptr) != HARRO_SUCCESS) {
      status = NAL_AQ_SEND_COMMAND_FAILED;
    }
  }
  ReleaseTools(Handle);
  return status;
}

// ---- Firmware version ----

void _NalHarroFormatFirmwareVersion(const harro_hw* Hw, bool Debug, char* Buffer) {
  std::snprintf(Buffer, NAL_HARRO_FW_VERSION_TEXT_SIZE, "FW:%d.%d API:%d.%d.%d %s", Hw->fw_maj_ver,
                Hw->fw_min_ver, Hw->api_maj_ver, Hw->api_min_ver, Hw->api_patch,
                Debug ? "DBG" : "");
}

NAL_STATUS _NalHarroGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS status = AcquireTools(Handle);
  if (status != NAL_SUCCESS) return status;
  u32 debug = 0;
  if (NalReadMacRegister32(Handle, NAL_HARRO_DEBUG_FIRMWARE_REGISTER, &debug) != NAL_SUCCESS) {
    debug = 0;
  }
  if (harro_aq_get_firmware_version(hw, nullptr) != HARRO_SUCCESS) {
    Buffer[0] = '\0';
    NalDebugPrint(kVersionMask, "Failed to fetch firmware version\n");
    status = NAL_AQ_COMMAND_FAILED;
  } else {
    _NalHarroFormatFirmwareVersion(hw, (debug & 1) != 0, Buffer);
    NalDebugPrint(kVersionMask, "%s\n", Buffer);
  }
  ReleaseTools(Handle);
  return status;
}

// ---- AltRAM ----

NAL_STATUS _NalHarroGetAltRamSize(NAL_ADAPTER_HANDLE Handle, u32* Size) {
  (void)Handle;
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  *Size = NAL_HARRO_ALTRAM_DWORDS;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  if (NalGetAltRamSize(Handle, &size) != NAL_SUCCESS) {
    NalDebugPrint(kAltRamSizeMask, "Failed to get AltRam size\n");
    return NAL_ALTRAM_READ_FAILED;
  }
  if (Address >= size) {
    NalDebugPrint(kAltRamMask, "_NalHarroReadAltRam32: address: %x is beyond AltRAM size\n",
                  Address);
    return NAL_ALTRAM_READ_FAILED;
  }
  u32 unused = 0;
  if (harro_aq_alternate_read(hw, Address, Value, HARRO_ALT_ADDR_NONE, &unused) != HARRO_SUCCESS) {
    NalDebugPrint(kAltRamMask, "_NalHarroReadAltRam32: read failed at address: %x\n", Address);
    return NAL_ALTRAM_READ_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u32 size = 0;
  if (NalGetAltRamSize(Handle, &size) != NAL_SUCCESS) {
    NalDebugPrint(kAltRamSizeMask, "Failed to get AltRam size\n");
    return NAL_ALTRAM_WRITE_FAILED;
  }
  if (Address >= size) {
    NalDebugPrint(kAltRamMask, "_NalHarroWriteAltRam32: address: %x is beyond AltRAM size\n",
                  Address);
    return NAL_ALTRAM_WRITE_FAILED;
  }
  if (harro_aq_alternate_write(hw, Address, Value, HARRO_ALT_ADDR_NONE, 0) != HARRO_SUCCESS) {
    NalDebugPrint(kAltRamMask, "_NalHarroWriteAltRam32: write failed at address: %x\n", Address);
    return NAL_ALTRAM_WRITE_FAILED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroReadAltRamMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address) {
  harro_hw* hw = Hw(Handle);
  if (hw == nullptr || Address == nullptr) return NAL_INVALID_PARAMETER;
  u32 size = 0;
  if (NalGetAltRamSize(Handle, &size) != NAL_SUCCESS) {
    NalDebugPrint(kAltMacSizeMask, "Failed to get AltRam size\n");
    return NAL_ALTRAM_READ_FAILED;
  }
  const u32 at = static_cast<u32>(hw->pf_id) * NAL_HARRO_ALTRAM_PF_STRIDE;
  if (at >= size) {
    NalDebugPrint(kAltMacMask, "_NalHarroReadAltRamMacAddress: address: %x is beyond AltRAM size\n",
                  at);
    return NAL_ALTRAM_READ_FAILED;
  }
  u32 low = 0, high = 0;
  if (harro_aq_alternate_read(hw, at, &low, at + 1, &high) != HARRO_SUCCESS) {
    NalDebugPrint(kAltMacMask,
                  "_NalHarroReadAltRamMacAddress: Failed to read alternate MAC address at "
                  "address: %x\n",
                  at);
    return NAL_ALTRAM_READ_FAILED;
  }
  return _NalHarroAltRamMacOf(low, high, Address);
}

NAL_STATUS _NalHarroAltRamMacOf(u32 Low, u32 High, u8* Address) {
  for (int i = 0; i < 4; i++) Address[i] = static_cast<u8>(Low >> (8 * i));
  Address[4] = static_cast<u8>(High);
  Address[5] = static_cast<u8>(High >> 8);
  return (High & NAL_HARRO_ALTRAM_MAC_VALID) != 0 ? NAL_SUCCESS : NAL_ALTRAM_MAC_ADDRESS_INVALID;
}

// ---- NVM configuration fields ----

NAL_STATUS _NalHarroReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                  u16* Count) {
  return ReadNvmConfig(Handle, FieldId, Buffer, Size, Count, false);
}

NAL_STATUS _NalHarroReadNvmConfigEx(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                    u16* Count) {
  return ReadNvmConfig(Handle, FieldId, Buffer, Size, Count, true);
}

NAL_STATUS _NalHarroWriteNvmConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count) {
  return WriteNvmConfig(Handle, Buffer, Size, Count, false);
}

NAL_STATUS _NalHarroWriteNvmConfigEx(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count) {
  return WriteNvmConfig(Handle, Buffer, Size, Count, true);
}

// ---- Wake-up ----

NAL_STATUS _NalHarroSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters) {
  (void)OrRegister(Handle, NAL_HARRO_WAKE_UP_CONTROL, 0x1);
  (void)OrRegister(Handle, NAL_HARRO_WAKE_UP_PCI_CONTROL, 0x20);
  (void)OrRegister(Handle, NAL_HARRO_WAKE_UP_FILTER_ENABLE, 0x00FF0000);
  u32 select = 1;
  if (Filters == 2) {
    select = 2;
  } else if (Filters == 0xF00FF) {
    select = 11;
  }
  (void)NalWriteMacRegister32(Handle, NAL_HARRO_WAKE_UP_FILTER_SELECT, select);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle) {
  return NalWriteMacRegister32(Handle, NAL_HARRO_WAKE_UP_STATUS, 0xFFFFFFFF);
}

NAL_STATUS _NalHarroGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) {
  if (Status == nullptr) return NAL_INVALID_PARAMETER;
  u32 value = 0;
  const NAL_STATUS status = NalReadMacRegister32(Handle, NAL_HARRO_WAKE_UP_STATUS, &value);
  if (status != NAL_SUCCESS) return status;
  if (value & 0x4) {
    if (value & 0x1) *Status |= 1;
    if (value & 0x2) *Status |= 2;
  }
  return NAL_SUCCESS;
}

// ---- Firmware lockdown ----

NAL_STATUS _NalHarroGetFwLockdownSupport(NAL_ADAPTER_HANDLE Handle, u8* Supported) {
  return Lockdown(Handle, Supported, true);
}

NAL_STATUS _NalHarroGetFwLockdownStatus(NAL_ADAPTER_HANDLE Handle, u8* Status) {
  return Lockdown(Handle, Status, false);
}
