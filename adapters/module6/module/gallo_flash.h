// The Gallo module's SPI flash (gallo_flash.cpp) and its modular NVM
// (gallo_nvm.cpp). The flash is reached only through the switch-global
// window (BAR4) of an endpoint that has access to it: a hardware lock
// shared with the switch firmware, and an SPI controller driven command by
// command.
#pragma once

#include "nalapi.h"
#include "naladapter.h"
#include "nalflash.h"
#include "nalmodule.h"

// BAR4 register indices (register number 0x80000000 | index).
inline constexpr u32 NAL_GALLO_BAR4 = 0x80000000;
inline constexpr u32 NAL_GALLO_FLASH_LOCK = NAL_GALLO_BAR4 | 0x800;
inline constexpr u32 NAL_GALLO_FLASH_SAVED_LOW = NAL_GALLO_BAR4 | 0x442;
inline constexpr u32 NAL_GALLO_FLASH_SAVED_HIGH = NAL_GALLO_BAR4 | 0x443;
inline constexpr u32 NAL_GALLO_SPI_DATA_OUT = NAL_GALLO_BAR4 | 0xC26;
inline constexpr u32 NAL_GALLO_SPI_DATA_IN = NAL_GALLO_BAR4 | 0xC27;
inline constexpr u32 NAL_GALLO_SPI_HEADER = NAL_GALLO_BAR4 | 0xC28;
inline constexpr u32 NAL_GALLO_SPI_CONTROL = NAL_GALLO_BAR4 | 0xC29;

// SPI control register.
inline constexpr u32 NAL_GALLO_SPI_CLOCK_MASK = 0x3FF;
inline constexpr u32 NAL_GALLO_SPI_ENABLE = 1u << 10;
inline constexpr u32 NAL_GALLO_SPI_KEPT_BITS = 0x7FF;
inline constexpr u32 NAL_GALLO_SPI_BUSY = 1u << 21;
inline constexpr u32 NAL_GALLO_SPI_TRANSFER_CLEAR = 0x7800;
inline constexpr u32 NAL_GALLO_SPI_START = 0x800;
inline constexpr u32 NAL_GALLO_SPI_DATA = 0x2000;
inline constexpr u32 NAL_GALLO_SPI_END = 0x4000;
inline constexpr u32 NAL_GALLO_SPI_ONE_BYTE_COMMAND = 0xC800;
inline constexpr u32 NAL_GALLO_SPI_WRITE_STATUS = 0x14800;
inline constexpr u32 NAL_GALLO_SPI_READ_ID = 0xE800;
inline constexpr u32 NAL_GALLO_SPI_ATMEL_STATUS = 0x2E800;
inline constexpr u32 NAL_GALLO_SPI_ADDRESS_COMMAND = 0x4800;
inline constexpr u32 NAL_GALLO_SPI_SINGLE = 0x6800;
inline constexpr u32 NAL_GALLO_SPI_POLL = 0x22000;
inline constexpr u32 NAL_GALLO_SPI_POLL_FIRST = 0x8800;
inline constexpr u32 NAL_GALLO_SPI_SIZE_1 = 0x20000;
inline constexpr u32 NAL_GALLO_SPI_SIZE_2 = 0x40000;
inline constexpr u32 NAL_GALLO_SPI_CHUNK_SHIFT = 19;

inline constexpr u8 NAL_GALLO_ATMEL_MANUFACTURER = 0x1F;
inline constexpr u32 NAL_GALLO_ATMEL_PAGE_512_COMMAND = 0x3D2A80A6;
inline constexpr u32 NAL_GALLO_FLASH_SECTOR = 4096;
inline constexpr u32 NAL_GALLO_ETRACK_ID_OFFSET = 0x54;

// What this module keeps in the flash description's module words (the
// lock's saved registers are in the private area).
inline constexpr u32 NAL_GALLO_FLASH_WORD_MARKER = 0;  // 0x100000 once identified
inline constexpr u32 NAL_GALLO_FLASH_WORD_FLAGS = 2;
inline constexpr u32 NAL_GALLO_FLASH_FLAG_PAGE_528 = 0x2;  // DataFlash in 528-byte pages

// NVM modules of the family.
inline constexpr NAL_FLASH_MODULES NAL_GALLO_MODULE_BASE = 22;
inline constexpr NAL_FLASH_MODULES NAL_GALLO_MODULE_MAC = 23;
inline constexpr NAL_FLASH_MODULES NAL_GALLO_MODULE_24 = 24;
inline constexpr NAL_FLASH_MODULES NAL_GALLO_MODULE_BANK_B = 25;
inline constexpr NAL_FLASH_MODULES NAL_GALLO_MODULE_BANK_A = 26;
inline constexpr NAL_FLASH_MODULES NAL_GALLO_MODULE_ACTIVE_BANK = 28;
inline constexpr u32 NAL_GALLO_BASE_MODULE_SIZE = 4096;
inline constexpr u16 NAL_GALLO_CHECKSUM_BASE = 0xBABA;

// Defined by the adapter open: TRUE when this endpoint may use BAR4 and
// the window is mapped.
BOOLEAN _NalGalloIsBar4Available(NAL_ADAPTER_HANDLE Handle);

// Fills the flash and NVM slots of the operations table.
void _NalGalloInstallFlashOperations(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops);

// ---- SPI flash (gallo_flash.cpp) ----

NAL_STATUS _NalGalloGetFlashInformation(NAL_ADAPTER_STRUCTURE* Adapter);
// The flash size the JEDEC word's codes give (manufacturer in bits 24-31);
// 0 for codes no part has: a DataFlash density code below 2, a capacity
// code of 32 or more.
u32 _NalGalloFlashSizeFromJedec(u32 Word);
NAL_STATUS _NalGalloAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess);
NAL_STATUS _NalGalloReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloFlashWriteEnable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloFlashWriteDisable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloSetSpiControlRegister(NAL_ADAPTER_HANDLE Handle, u32 Value);
u32 _NalGalloIsFlashBusy(NAL_ADAPTER_HANDLE Handle);
void _NalGalloEnableSpiAccess(NAL_ADAPTER_HANDLE Handle);
void _NalGalloDisableSpiAccess(NAL_ADAPTER_HANDLE Handle);
// Size codes 0, 1, 2: one, two and four bytes, least-significant byte at the
// offset.
NAL_STATUS _NalGalloReadFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value, u32 SizeCode);
NAL_STATUS _NalGalloWriteFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value, u32 SizeCode);
NAL_STATUS _NalGalloReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalGalloReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalGalloReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalGalloWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalGalloWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalGalloWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalGalloReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Buffer, u32* Size,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                   NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloEraseFlashImage(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloEraseFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloEraseFlashAtmel(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalGalloWriteWholeFlash(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteFlashAtmel(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32 Offset,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteFlashRegionEx(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                       u32 Offset, u32 Flags,
                                       NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteStatusRegister(NAL_ADAPTER_HANDLE Handle, u8 Mode);
NAL_STATUS _NalGalloReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId);
NAL_STATUS _NalGalloWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId);
NAL_STATUS _NalGalloGetETrackIdOffset(u32* Offset);
NAL_STATUS _NalGalloGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Buffer);

// ---- Modular NVM (gallo_nvm.cpp) ----

BOOLEAN _NalGalloIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalGalloIsBankAActive(NAL_ADAPTER_HANDLE Handle);
u32 _NalGalloGetModuleSizeOffset(NAL_FLASH_MODULES Module);
u32 _NalGalloGetModuleChecksumOffset(NAL_FLASH_MODULES Module);
NAL_STATUS _NalGalloGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32* Size);
NAL_STATUS _NalGalloGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* Image,
                                                 u32 ImageSize, u32* Size);
NAL_STATUS _NalGalloGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u8* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize);
NAL_STATUS _NalGalloGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle,
                                                NAL_FLASH_MODULES Module, u8* Offset);
NAL_STATUS _NalGalloGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Offset);
NAL_STATUS _NalGalloReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                    u32 Offset, u8* Buffer, u32 Size);
NAL_STATUS _NalGalloUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 Offset, u8* Buffer, u32 Size);
NAL_STATUS _NalGalloUpdateFlashModuleChecksum(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS _NalGalloUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalGalloValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Flags, u8* Image,
                                           u32 Size);
NAL_STATUS _NalGalloVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32* FailModule,
                              u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloVerifyNvmModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                    NAL_FLASH_MODULES Module, u32* FailOffset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                      NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGalloWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                            u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
// Checksum of a module held in Buffer (BufferSize bytes).
NAL_STATUS _NalGalloCalculateModuleChecksum(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            const u8* Buffer, u32 BufferSize, u32 AreaSize,
                                            u16* Checksum);
NAL_STATUS _NalGalloGetModuleChecksum(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u16* Checksum);
NAL_STATUS _NalGalloPreserveMacAddresses(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size);
NAL_STATUS _NalGalloValidateImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size);
