// Harro flash: identification at open, the flash window, the SPI controller
// of a blank flash (or of debug firmware), size discovery, whole-flash
// erase and image write, the valid-bank checksum over SPI, and the flash
// modules (their place in the device and in a combined image, module and
// whole-flash reads, image types, the netlist version text, verification).
#pragma once

#include "harro_hw.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "nalflash.h"

// ---- Registers and constants ----

inline constexpr u32 HARRO_FLASH_STATUS_REG = 0xB6100;  // GLNVM_GENS
inline constexpr u32 HARRO_FLASH_ACCESS_REG = 0xB6108;  // GLNVM_FLA: bit 6 clear is a blank flash
inline constexpr u32 HARRO_FLASH_WINDOW_REG = 0x9DE74;  // bit 3: the flash is exposed in BAR 0
inline constexpr u32 HARRO_FLASH_WINDOW_EXPOSED = 1u << 3;
inline constexpr u64 HARRO_FLASH_WINDOW_OFFSET = 0x1000000;
inline constexpr u16 HARRO_FLASH_ID = 0xFAFA;

inline constexpr u32 HARRO_SPI_COMMAND = 0xB7020;  // bit 31 busy
inline constexpr u32 HARRO_SPI_STATUS = 0xB7024;   // bit 31 error, bit 30 size mismatch
inline constexpr u32 HARRO_SPI_OPERATION = 0xB70F4;
inline constexpr u32 HARRO_SPI_ADDRESS = 0xB70F8;
inline constexpr u32 HARRO_SPI_LENGTH = 0xB70FC;
inline constexpr u32 HARRO_SPI_WRITE_DATA = 0xB7100;
inline constexpr u32 HARRO_SPI_READ_DATA = 0xB7300;
inline constexpr u32 HARRO_SPI_BUSY = 1u << 31;
inline constexpr u32 HARRO_SPI_ERROR = 1u << 31;
inline constexpr u32 HARRO_SPI_SIZE_MISMATCH = 1u << 30;
inline constexpr u32 HARRO_SPI_OP_READ = 0x11000;
inline constexpr u32 HARRO_SPI_OP_WRITE = 0x21000;
inline constexpr u32 HARRO_SPI_OP_ERASE = 0x41000;
inline constexpr u32 HARRO_SPI_CMD_READ = 0x80000003;
inline constexpr u32 HARRO_SPI_CMD_WRITE = 0xC0000003;
inline constexpr u32 HARRO_SPI_PAGE = 64;
inline constexpr u32 HARRO_SPI_SECTOR = 4096;
inline constexpr u32 HARRO_SPI_ATTEMPTS = 4;

// Image-write flags.
inline constexpr u32 HARRO_FLASH_WRITE_NO_ERASE = 0x1;
inline constexpr u32 HARRO_FLASH_WRITE_KEEP_IMAGE_MAC = 0x2;

// Flash modules of the family.
inline constexpr NAL_FLASH_MODULES HARRO_MODULE_SHADOW_RAM = 0;
inline constexpr NAL_FLASH_MODULES HARRO_MODULE_OROM = 7;
inline constexpr NAL_FLASH_MODULES HARRO_MODULE_NETLIST = 13;
inline constexpr NAL_FLASH_MODULES HARRO_MODULE_NVM = 14;
inline constexpr u32 HARRO_SHADOW_RAM_MODULE_SIZE = 0x10000;

// ---- Flash identification and SPI access ----

NAL_STATUS _NalHarroReadDebugFlashInfo(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroStoreFlashAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroMapAndIdFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalHarroGetFlashAddress(NAL_ADAPTER_HANDLE Handle, u32* VirtualAddress,
                                    u64* PhysicalAddress);

// Waits while the controller is busy; 0 limit or interval take the
// defaults (500000 and 10000 us). TRUE when it became idle.
BOOLEAN _NalHarroSpiWaitIdle(NAL_ADAPTER_HANDLE Handle, u32 LimitUs, u32 IntervalUs);
NAL_STATUS _NalHarroSpiRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, void* Buffer, u8 Length);
NAL_STATUS _NalHarroSpiWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, const void* Buffer, u32 Length);
NAL_STATUS _NalHarroSpiWrite32(NAL_ADAPTER_HANDLE Handle, u32 Offset, const void* Buffer);
NAL_STATUS _NalHarroSpiReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalHarroSpiReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalHarroSpiReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalHarroSpiGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalHarroSpiEraseSector(NAL_ADAPTER_HANDLE Handle, u32 Sector);
NAL_STATUS _NalHarroSpiReadFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer,
                                       u32* Size);
NAL_STATUS _NalHarroSpiWriteFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer,
                                        u32 Size);
NAL_STATUS _NalHarroSpiEraseFlashImage(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroSpiWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                       void (*Progress)(u32 Percent));
NAL_STATUS _NalHarroSpiWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                         void (*Progress)(u32 Percent));
NAL_STATUS _NalHarroSpiGetShadowRamValidBankOffset(NAL_ADAPTER_HANDLE Handle, u32* Offset);
NAL_STATUS _NalHarroSpiCalculateChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalHarroSpiUpdateChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalHarroSpiWriteMacAddressByIndex(NAL_ADAPTER_HANDLE Handle, u32 Type, u8* Address,
                                              u32 Index);
NAL_STATUS _NalHarroSpiWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value);
NAL_STATUS _NalHarroUpdateChecksumInBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize);
NAL_STATUS _NalHarroSetPhyDebugMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable, BOOLEAN Full);

// ---- Flash modules and image reads ----

BOOLEAN _NalHarroIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalHarroIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS _NalHarroGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u8* WordOffset);
NAL_STATUS _NalHarroGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Offset);
NAL_STATUS _NalHarroGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32* Size);
NAL_STATUS _NalHarroGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u16* Image,
                                                 u32 ImageSize, u32* Size);
// The slot's form (u8* image).
NAL_STATUS _NalHarroGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                 NAL_FLASH_MODULES Module, u8* Image, u32 ImageSize,
                                                 u32* Size);
NAL_STATUS _NalHarroGetFlashModuleOffsetFromImage(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageSize, NAL_FLASH_MODULES Module,
                                                  u32* Offset);
NAL_STATUS _NalHarroGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u16* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize);
// The slot's form (u8* image).
NAL_STATUS _NalHarroGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                            u8* Image, u32 ImageSize, u8** ModuleStart,
                                            u32* ModuleSize);
NAL_STATUS _NalHarroReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32 Offset,
                                    u8* Buffer, u32 Length);
NAL_STATUS _NalHarroReadFlashImageByPages(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                          void (*Progress)(u32 Percent));
NAL_STATUS _NalHarroReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                   void (*Progress)(u32 Percent));
NAL_STATUS _NalHarroGetFlashImageType(u8* Image, u32 Size, u32* Type);
NAL_STATUS _NalHarroGetNetlistVersionString(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSize,
                                            char* Buffer);
NAL_STATUS _NalHarroVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u32* FailModule,
                              u32* FailOffset, void (*Progress)(u32 Percent));

// The netlist version text of a netlist module's bytes (the reader behind
// _NalHarroGetNetlistVersionString): 0xC86A200F for a module too short for
// the words it reads. Buffer holds 64 bytes.
NAL_STATUS _NalHarroFormatNetlistVersion(const u8* Module, u32 ModuleSize, char* Buffer);
