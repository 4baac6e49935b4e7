// The Fenra flash: mapping and identification, the three read families,
// byte writes and 4 KB sectors, flash modules through the firmware and the
// base driver, combined images (direct, flat, structured, transitions),
// validation, verification, the blank-flash routines, the FenraB SPI
// controller and the NVM ownership. The slot routines are declared in
// fenra_i.h (their rows of the operations table); the rest are here.
#pragma once

#include "fenra_eeprom.h"
#include "fenra_i.h"
#include "nalflash.h"

// ---- Registers ----

inline constexpr u32 NAL_FENRA_FLASH_BAR_CONTROL = 0xBE484;  // bit 3 exposed, 8:6 size code
inline constexpr u32 NAL_FENRA_FLASHID = 0xB6104;
inline constexpr u32 NAL_FENRA_FLASH_CONTROL = 0xB6108;
inline constexpr u32 NAL_FENRA_EMP_WRITE_CONTROL = 0xB6120;
inline constexpr u32 NAL_FENRA_EMP_WRITE_DATA = 0xB6124;
// The FenraB SPI controller.
inline constexpr u32 NAL_TNH_SPI_START = 0xB7020;
inline constexpr u32 NAL_TNH_SPI_RESULT = 0xB7024;
inline constexpr u32 NAL_TNH_SPI_COMMAND = 0xB70F4;
inline constexpr u32 NAL_TNH_SPI_ADDRESS = 0xB70F8;
inline constexpr u32 NAL_TNH_SPI_COUNT = 0xB70FC;
inline constexpr u32 NAL_TNH_SPI_WRITE_DATA = 0xB7100;
inline constexpr u32 NAL_TNH_SPI_READ_DATA = 0xB7300;
inline constexpr u32 NAL_TNH_SPI_MAX_BYTES = 64;

inline constexpr u32 NAL_FENRA_FLASH_SECTOR = 4096;
inline constexpr u16 NAL_FENRA_FLASH_ID_UNKNOWN = 0xFEFE;
// The admin-queue register that the shared image write raises for its run.
inline constexpr u32 NAL_FENRA_RESET_DELAY_REGISTER = 0xB8180;

// Image-write flags.
inline constexpr u32 NAL_FENRA_IMAGE_NO_ERASE = 0x1;
inline constexpr u32 NAL_FENRA_IMAGE_NO_DEVICE_FIELDS = 0x2;
inline constexpr u32 NAL_FENRA_IMAGE_SKIP_MODULE7 = 0x4;
inline constexpr u32 NAL_FENRA_IMAGE_NO_FEATURE_CONFIG = 0x8;
inline constexpr u32 NAL_FENRA_IMAGE_NO_VALIDATION = 0x20;
inline constexpr u32 NAL_FENRA_IMAGE_NO_PRESERVATION = 0x80000000;

// Status of a failed module write of the structured image write (OR the
// module number).
inline constexpr NAL_STATUS NAL_FENRA_MODULE_UPDATE_FAILED = 0xC86A2F00;

// ---- Mapping, identification and reads ----

NAL_STATUS _NalFenraSerialFlashBeginAccessStatus(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalFenraSerialFlashBeginAccess(void* Adapter);
void _NalFenraSerialFlashEndAccess(void* Adapter);
// Direct register access: no forced base-driver mode, no base driver that
// keeps the registers away.
bool _NalFenraHasDirectRegisterAccess(const NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Byte writes and sectors ----

NAL_STATUS _NalFenraReadFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer, u32* Size);
NAL_STATUS _NalFenraEraseFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector);
NAL_STATUS _NalFenraWriteFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Buffer, u32 Size);

// ---- Controller access and ownership ----

BOOLEAN _NalFenraIsFlashBusy(NAL_ADAPTER_HANDLE Handle, u32 TimeoutMs, u32 PollMs);
NAL_STATUS _NalFenraRequestFlashAccess(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraReleaseFlashAccess(NAL_ADAPTER_HANDLE Handle);
void _NalFenraUnprotectFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalTnhDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalTnhEraseFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector);
NAL_STATUS _NalTnhWriteFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Data, u32 Count);
NAL_STATUS _NalTnhReadFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Buffer, u8 Count);
NAL_STATUS _NalTnhWriteFlashSector(NAL_ADAPTER_HANDLE Handle, u32 Sector, u8* Data, u32 Size);
NAL_STATUS _NalTnhWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalTnhReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalTnhReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalTnhProbeFlash(NAL_ADAPTER_HANDLE Handle, u32 Offset);
NAL_STATUS _NalFenraGetFlashMapping(NAL_ADAPTER_HANDLE Handle, uintptr_t* WindowAddress,
                                    u64* PhysicalAddress);
NAL_STATUS _NalFenraBlankFlashGetSectionWord(NAL_ADAPTER_HANDLE Handle, u32 Section, u8* Word);

// ---- Flash modules ----

NAL_STATUS _NalFenraEraseFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS _NalFenraWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u8 Preservation, u8* Buffer, u32* Bytes);
NAL_STATUS _NalFenraUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                        u32 Preservation, u32 Offset, u8* Buffer, u32 Size);
NAL_STATUS _NalFenraBaseDriverUpdateFlashModuleEx(NAL_ADAPTER_HANDLE Handle,
                                                  NAL_FLASH_MODULES Module, u32 Preservation,
                                                  u32 Offset, u8* Buffer, u32 Size);
NAL_STATUS _NalFenraBaseDriverWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                               u32 Preservation, u32 Offset, u8* Buffer, u32 Size);
NAL_STATUS _NalFenraBaseDriverEraseFpa(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS _NalFenraGetFpaType(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module, u32* FpaType);

// ---- The base-driver path ----

NAL_STATUS _NalTnhBaseDriverDiscoverFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalFenraGetBaseDriverStatus(NAL_ADAPTER_HANDLE Handle, u8* Block, u32* Size);
NAL_STATUS _NalFenraBaseDriverGetFlashState(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraBaseDriverResetFlashWrite(NAL_ADAPTER_HANDLE Handle, u8 Module);
// The busy budget of every request to the base driver.
inline constexpr u32 NAL_FENRA_BD_BUSY_PAUSE_US = 100000;
inline constexpr u64 NAL_FENRA_BD_BUSY_BUDGET_US = 180000000;

// ---- Combined images ----

NAL_STATUS _NalFenraWriteFlatFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                        NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraGetMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                               u32* Revision);
NAL_STATUS _NalFenraIsAdaptiveNvmEnabled(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                                         u8* InImage, u8* InFlash);
NAL_STATUS _NalFenraWriteStructuredFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                                              u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraPreUpdateEmpImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes);
NAL_STATUS _NalFenraGetRequiredUpdateType(NAL_ADAPTER_HANDLE Handle, u32* Type, u8* Image,
                                          u32 ImageBytes);
NAL_STATUS _NalFenraTransitionToFlatNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageBytes,
                                        u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFenraTransitionToStructuredNvm(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                              u32 ImageBytes, u32 Flags,
                                              NAL_FLASH_PROGRESS_CALLBACK Progress);
BOOLEAN _NalFenraIsTransitionFwAvailable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalFenraRearrangeFlash(NAL_ADAPTER_HANDLE Handle, u8 Flags);
NAL_STATUS _NalFenraSwitchNvmBank(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalFenraIsFlashModulePointer(NAL_ADAPTER_HANDLE Handle, u32 FirmwareVersion, u32 Word);

// ---- Blank flash ----

NAL_STATUS _NalFenraBlankFlashCalculateChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalFenraBlankFlashPreserve40GbMacField(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                   u32 ImageWords, u32 Table, u16* Copy,
                                                   u32 CopyWords);
NAL_STATUS _NalFenraBlankFlashWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value);

// The NVM layout, shadow RAM and MAC-address routines used here: fenra_eeprom.h.
