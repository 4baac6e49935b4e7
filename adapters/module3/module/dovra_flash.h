// The Dovra module's flash: the window mapping and identification, the
// bit-banged access record, the programming mode, flash ownership, write
// enable, sector and region erases, recovery mode, the external-PHY restart
// and the flash routines of DovraD and later (dovra_flash.cpp); the flash
// modules and combined images (dovra_flash_modules.cpp). The flash write,
// firmware-path and validation areas include this header for the shared
// routines and the routine choice.
#pragma once

#include "dovra_i.h"
#include "nalflash.h"

// Flash programming modes as this module reports them.
inline constexpr NAL_FLASH_MODE NAL_DOVRA_FLASH_MODE_PROTECTED = 0;  // the firmware owns it
inline constexpr NAL_FLASH_MODE NAL_DOVRA_FLASH_MODE_DIRECT = 1;
inline constexpr NAL_FLASH_MODE NAL_DOVRA_FLASH_MODE_NO_FLASH = 2;
inline constexpr NAL_FLASH_MODE NAL_DOVRA_FLASH_MODE_DIRECT_INVALID_FW = 4;

// Flash access register bits (the row's FLA entry).
inline constexpr u32 NAL_DOVRA_FLA_REQUEST = 1u << 4;
inline constexpr u32 NAL_DOVRA_FLA_GRANT = 1u << 5;
inline constexpr u32 NAL_DOVRA_FLA_PROTECTED = 1u << 6;
inline constexpr u32 NAL_DOVRA_FLA_SECTOR_SHIFT = 20;
inline constexpr u32 NAL_DOVRA_FLA_SECTOR_MASK = 0x1FFu << 20;
inline constexpr u32 NAL_DOVRA_FLA_SECTOR_ERASE = 1u << 29;
inline constexpr u32 NAL_DOVRA_FLA_BUSY = 1u << 30;
inline constexpr u32 NAL_DOVRA_FLA_DEVICE_ERASE = 1u << 31;
// EEPROM/flash control register bits (the row's EEC entry).
inline constexpr u32 NAL_DOVRA_EEC_FLASH_WRITE_FIELD = 0x30;
inline constexpr u32 NAL_DOVRA_EEC_FLASH_WRITE_ENABLE = 0x20;
inline constexpr u32 NAL_DOVRA_EEC_FLASH_WRITE_DISABLE = 0x10;
inline constexpr u32 NAL_DOVRA_EEC_FLASH_PRESENT = 1u << 8;
inline constexpr u32 NAL_DOVRA_EEC_MODULE0_BANK = 1u << 25;
// The image-update flag of the synchronisation register (the row's
// SW_FW_SYNC entry): set while a module update runs. It is no ownership bit.
inline constexpr u32 NAL_DOVRA_SWFW_UPDATE_FLAG = 1u << 9;
// Firmware status register bits (the row's FWSM entry).
inline constexpr u32 NAL_DOVRA_FWSM_RECOVERY_MODE = 1u << 5;
inline constexpr u32 NAL_DOVRA_FWSM_FW_VALID = 1u << 15;

inline constexpr u32 NAL_DOVRA_FLASH_SECTOR_SIZE = 4096;
inline constexpr u32 NAL_DOVRA_FLASH_SECTOR_ALL = 0xFFFFFFFF;  // the whole device
inline constexpr u32 NAL_DOVRA_FLASH_OPCODE_REGISTER = 0x1013C;
inline constexpr u16 NAL_DOVRA_FLASH_ID_PROTECTED = 0xFAFA;

// The installer part of the flash slots (called from the NVM part).
NAL_DOVRA_INSTALLER(_NalDovraInstallFlashOperations);

// ---- Map, identify and size (dovra_flash.cpp) ----

// The access record of the core's bit-banged routines.
void _NalDovraInitSerialFlashAccess(NAL_ADAPTER_STRUCTURE* Adapter);
// Around each bit-banged transaction: take read ownership and the pins;
// give both back.
void _NalDovraAcquireSerialFlash(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalDovraReleaseSerialFlash(NAL_ADAPTER_STRUCTURE* Adapter);
// The acquire's outcome for callers that need it: 0, the ownership status,
// or 0xC86A0004 when the pins are never granted (ownership given back).
NAL_STATUS _NalDovraAcquireSerialFlashStatus(NAL_ADAPTER_STRUCTURE* Adapter);
// Asks the firmware for the flash's size and id (0xFAFA when it names none)
// and applies the part; 0 also when the command failed.
NAL_STATUS _NalDovraIdentifyFlashThroughFirmware(NAL_ADAPTER_STRUCTURE* Adapter);

NAL_STATUS _NalDovraGetFlashAddress(NAL_ADAPTER_HANDLE Handle, u32* VirtualAddress,
                                    u64* PhysicalAddress);
NAL_STATUS _NalDovraGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalDovraGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId);
NAL_STATUS _NalDovraGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* FlashInfo);
u32 _NalDovraGetEepromFlashSize(NAL_ADAPTER_HANDLE Handle);

// ---- Mode, ownership, write enable, erase ----

NAL_FLASH_MODE _NalDovraGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);
// The software/firmware semaphore (mask 1): up to ten tries, 800 ms apart,
// while the flash is not busy; 0xC86A0004 when none took it.
NAL_STATUS _NalDovraAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess);
NAL_STATUS _NalDovraReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraFlashWriteEnable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraFlashWriteDisable(NAL_ADAPTER_HANDLE Handle);
// Sector 0 to 511, or NAL_DOVRA_FLASH_SECTOR_ALL; the control register is
// restored on every path. 0xC86A2051 when the busy bit never clears.
NAL_STATUS _NalDovraEraseFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector);
NAL_STATUS _NalDovraEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalDovraEraseFlashImage(NAL_ADAPTER_HANDLE Handle);

// ---- Firmware and PHY ----

NAL_STATUS _NalDovraDGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalDovraGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* State);
NAL_STATUS _NalDovraRestartExternalPhy(NAL_ADAPTER_HANDLE Handle);

// ---- The flash routines of DovraD and later ----

// Exchanges the flash slots by programming mode after identification;
// nothing below DovraD. Also run by the forced register access.
void _NalDovraDSetFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Flash modules and combined images (dovra_flash_modules.cpp) ----

// The installer part of the module slots (DovraC; the combined-image lookup
// of DovraD and later), called from the flash part.
NAL_DOVRA_INSTALLER(_NalDovraInstallFlashModuleOperations);
// A module's number in host-interface commands (0 for modules without one).
u8 _NalDovraGetFlashModuleHostInterfaceId(NAL_FLASH_MODULES Module);
NAL_STATUS _NalDovraCGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32* Size);
NAL_STATUS _NalDovraCGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                  NAL_FLASH_MODULES Module, u8* Image,
                                                  u32 ImageSize, u32* Size);
NAL_STATUS _NalDovraCGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* WordOffset);
NAL_STATUS _NalDovraCGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                          u32* Offset);
// The module's start and size inside a combined image (start null on
// failure).
NAL_STATUS _NalDovraCGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                             u8* Image, u32 ImageSize, u8** ModuleStart,
                                             u32* ModuleSize);
NAL_STATUS _NalDovraDGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                             u8* Image, u32 ImageSize, u8** ModuleStart,
                                             u32* ModuleSize);
// The verification start of DovraC: past the two shadow-RAM banks.
NAL_STATUS _NalDovraCAdjustVerifyStart(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                       u32* StartOffset);

BOOLEAN _NalDovraCIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalDovraDIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalDovraEFIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalDovraIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS _NalDovraDGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32* Size);
NAL_STATUS _NalDovraDGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                  NAL_FLASH_MODULES Module, u8* Image,
                                                  u32 ImageSize, u32* Size);
NAL_STATUS _NalDovraDGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* WordOffset);
NAL_STATUS _NalDovraDGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                          u32* Offset);

// ---- Routines of the flash write, firmware-path and validation areas ----

// Flash through the firmware.
NAL_STATUS _NalDovraHostIfReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalDovraHostIfReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalDovraHostIfReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalDovraHostIfWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalDovraHostIfWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalDovraHostIfWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalDovraHostIfEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalDovraHostIfReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* BufferSize,
                                         void (*Progress)(u32 Percent));
NAL_STATUS _NalDovraHostIfWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize,
                                           u32 Offset, void (*Progress)(u32 Percent));
// Image and module writes.
NAL_STATUS _NalDovraDWriteProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                              void (*Progress)(u32 Percent));
NAL_STATUS _NalDovraDWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                     void (*Progress)(u32 Percent));
NAL_STATUS _NalDovraDVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 StartOffset, u8* Image,
                                 u32 ImageSize, u32* FailOffset, void (*Progress)(u32 Percent));
NAL_STATUS _NalDovraDWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                             u32 Flags, void (*Progress)(u32 Percent));
NAL_STATUS _NalDovraDReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u32 OffsetInModule, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalDovraDUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 OffsetInModule, u8* Buffer, u32 BufferSize);
// Image validation.
NAL_STATUS _NalDovraDValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Module, u8* Image,
                                            u32 ImageSize);
