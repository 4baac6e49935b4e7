// The Harro module's small device services: side-band register access,
// I2C and module-EEPROM bytes, the identification LED, the firmware version
// text, AltRAM and the per-PF alternate MAC address kept there, the NVM
// configuration fields, the wake-up filters and the firmware lockdown
// flags.
#pragma once

#include "harro_hw.h"
#include "naladapter.h"
#include "naltypes.h"

inline constexpr u32 NAL_HARRO_SB_ENABLE_REGISTER = 0x2300F0;  // 0xFF or more: enabled
inline constexpr u32 NAL_HARRO_SB_ENABLE_VALUE = 0xFF;
inline constexpr u32 NAL_HARRO_SB_DESTINATIONS = 16;

inline constexpr u8 NAL_HARRO_MODULE_EEPROM_ADDRESS = 0xA0;
inline constexpr u8 NAL_HARRO_MODULE_EEPROM_PAGES = 5;  // device addresses 0-4 select a page

inline constexpr u32 NAL_HARRO_ALTRAM_DWORDS = 2048;
inline constexpr u32 NAL_HARRO_ALTRAM_PF_STRIDE = 64;  // dwords per PF's alternate MAC
inline constexpr u32 NAL_HARRO_ALTRAM_MAC_VALID = 0x80000000;

inline constexpr u32 NAL_HARRO_FW_VERSION_TEXT_SIZE = 64;

inline constexpr u32 NAL_HARRO_WAKE_UP_CONTROL = 0xB8080;        // bit 0
inline constexpr u32 NAL_HARRO_WAKE_UP_PCI_CONTROL = 0x9DC80;    // bit 5
inline constexpr u32 NAL_HARRO_WAKE_UP_FILTER_ENABLE = 0x9DEE4;  // bits 16-23
inline constexpr u32 NAL_HARRO_WAKE_UP_FILTER_SELECT = 0x9DC00;
inline constexpr u32 NAL_HARRO_WAKE_UP_STATUS = 0x9DB80;  // bit 2 valid, bits 0-1 causes

// ---- Public operations ----

NAL_STATUS _NalHarroReadSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                        u32* Value);
NAL_STATUS _NalHarroWriteSbQuellRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Target,
                                         u32 Value);
NAL_STATUS _NalHarroReadI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                u8* Value);
NAL_STATUS _NalHarroWriteI2CByte(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 DeviceAddress,
                                 u8 Value);
NAL_STATUS _NalHarroReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8* Value);
NAL_STATUS _NalHarroWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 ByteOffset, u8 Value);
// Both LED slots; the interval is not read.
NAL_STATUS _NalHarroBlinkAdapterLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs);
NAL_STATUS _NalHarroGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer);
NAL_STATUS _NalHarroReadAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Value);
NAL_STATUS _NalHarroWriteAltRam32(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Value);
NAL_STATUS _NalHarroGetAltRamSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalHarroReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                  u16* Count);
NAL_STATUS _NalHarroReadNvmConfigEx(NAL_ADAPTER_HANDLE Handle, u32 FieldId, void* Buffer, u16 Size,
                                    u16* Count);
NAL_STATUS _NalHarroWriteNvmConfig(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count);
NAL_STATUS _NalHarroWriteNvmConfigEx(NAL_ADAPTER_HANDLE Handle, void* Buffer, u16 Size, u16 Count);
NAL_STATUS _NalHarroSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters);
NAL_STATUS _NalHarroClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status);
NAL_STATUS _NalHarroGetFwLockdownSupport(NAL_ADAPTER_HANDLE Handle, u8* Supported);
NAL_STATUS _NalHarroGetFwLockdownStatus(NAL_ADAPTER_HANDLE Handle, u8* Status);

// ---- Support ----

// The alternate MAC address of the adapter's PF (AltRAM dwords 64 x PF id
// and the next); 0x886A205C with the bytes returned when it is not valid.
NAL_STATUS _NalHarroReadAltRamMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address);
// The address in the two AltRAM dwords, as above.
NAL_STATUS _NalHarroAltRamMacOf(u32 Low, u32 High, u8* Address);
// The version text of a firmware version (at most 63 characters and the
// terminator in a 64-byte buffer).
void _NalHarroFormatFirmwareVersion(const harro_hw* Hw, bool Debug, char* Buffer);
