// Flash, outside-PHY NVM and flash-image operations whose dispatchers are
// written by hand, and the generic flash routines the families install in
// their flash slots.
#pragma once

#include "naladapter.h"
#include "nalcodes.h"
#include "nalflash.h"

// ---- Flash access (dispatchers beyond the common shape) ----

// A window implementation answers 0xC86A200F for an offset it cannot read
// at this width: the value is then assembled from byte reads.
NAL_STATUS NalReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS NalReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS NalEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS NalWriteSharedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                      u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalAcquireFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess);
NAL_STATUS NalReleaseFlashOwnership(NAL_ADAPTER_HANDLE Handle);
// The flash-image-type slot; Handle must be an open adapter's handle.
NAL_STATUS NalGetFlashImageType(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size, u32* Type);

// The part id with the largest serial part of this family, 16 MB; some
// operations refuse it.
inline constexpr u16 NAL_FLASH_ID_LARGE_UNIFORM = 0x0120;
inline constexpr u32 NAL_FLASH_LARGE_UNIFORM_ERASE_LIMIT = 0x20000;

// ---- Outside-PHY flash and EEPROM ----

NAL_STATUS NalAcquirePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalReleasePhyFlashOwnership(NAL_ADAPTER_HANDLE Handle);
// Runs the family's detection once; copies the stored description out.
NAL_STATUS NalDetectPhyFlash(NAL_ADAPTER_HANDLE Handle, NAL_PHY_FLASH_INFO* Info);
NAL_STATUS NalGetPhyFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_PHY_FLASH_INFO* Info);
NAL_STATUS NalGetPhyFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS NalWritePhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS NalReadPhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS NalWritePhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize, u8 EraseFirst,
                                 NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalReadPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize,
                                NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalDetectPhyEeprom(NAL_ADAPTER_HANDLE Handle, NAL_PHY_EEPROM_INFO* Info);
NAL_STATUS NalGetPhyEepromInfo(NAL_ADAPTER_HANDLE Handle, NAL_PHY_EEPROM_INFO* Info);
NAL_STATUS NalGetPhyEepromSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS NalWritePhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS NalReadPhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS NalWritePhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                  u8 EraseFirst, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalReadPhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize,
                                 NAL_FLASH_PROGRESS_CALLBACK Progress);

// ---- Image and NVM module verification (generic device code) ----

NAL_STATUS _NalGenericVerifyFlashImage(NAL_ADAPTER_HANDLE Handle, u32 StartOffset, u8* Image,
                                       u32 ImageSize, u32* FailOffset,
                                       NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGenericVerifyNvmModule(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                      NAL_FLASH_MODULES Module, u32* FailOffset,
                                      NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalGenericWriteShadowRamImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 WordCount, BOOLEAN AllWords, u16* Buffer,
                                                  u32 BufferWordCount);

// ---- Flash through the adapter's flash window ----

NAL_STATUS _NalMemMappedReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalMemMappedReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalMemMappedReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalMemMappedWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalMemMappedWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalMemMappedWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
// The same, holding the flash ownership around the access unless it is held.
NAL_STATUS _NalMemMappedReadFlash8WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalMemMappedReadFlash16WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalMemMappedReadFlash32WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalMemMappedWriteFlash8WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalMemMappedWriteFlash16WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalMemMappedWriteFlash32WithSemaphore(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS NalMemReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, u8* Buffer,
                               NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalMemReadFlashImageWithSemaphore(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalBaseDriverReadRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalBaseDriverWriteRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalBaseDriverReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalBaseDriverReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalBaseDriverReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalBaseDriverWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalBaseDriverWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalBaseDriverWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
// Long flash loops give the ownership up for a moment every this many
// units, so that firmware can reach the flash: the pause releases it, waits
// 5 ms and takes it again (0, or the retake's failure; an ownership the
// module does not implement is tolerated when asked).
inline constexpr u32 NAL_FLASH_PAUSE_EVERY = 4096;
NAL_STATUS _NalPauseFlashOwnership(NAL_ADAPTER_HANDLE Handle, BOOLEAN TolerateNotImplemented);
NAL_STATUS NalGenericVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 Unused, u8* Image, u32 Size,
                                 u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress);

// ---- Image programming ----

// Write flags.
inline constexpr u32 NAL_FLASH_WRITE_ALREADY_ERASED = 0x1;
inline constexpr u32 NAL_FLASH_WRITE_NO_MAC_PRESERVE = 0x2;
inline constexpr u32 NAL_FLASH_WRITE_SKIP_OPTION_ROM = 0x4;

NAL_STATUS NalGenericWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalGenericWriteFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Flags,
                                       NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalGenericWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                      u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalGenericWriteSharedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                           NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS NalGenericWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                             u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalParallelFlashEraseImage(NAL_ADAPTER_HANDLE Handle);
// The erase-region entry installed beside the parallel chip erase.
NAL_STATUS _NalParallelFlashEraseRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS NalGenericVerifyNvm(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32* FailModule,
                               u32* FailOffset, NAL_FLASH_PROGRESS_CALLBACK Progress);

NAL_STATUS _NalParallelFlashWaitToggle(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalParallelFlashWriteImageByByte(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalParallelFlashWriteImageWithVerifyCommand(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                        u32 Size,
                                                        NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalParallelFlashWriteImageByPage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                             NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalSerialFlashWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalSerialFlashUsingBarsWriteImageWithSemaphore(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                           u32 Size, u32 Offset,
                                                           NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalSerialFlashUsingBarsWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                              u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalAtmelSerialFlashWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size,
                                          u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalSstSerialFlashWriteImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u32 Offset,
                                        NAL_FLASH_PROGRESS_CALLBACK Progress);

// ---- Firmware-assisted flash access ----

// Control register fields.
inline constexpr u32 NAL_FLSW_ADDRESS_MASK = 0x00FFFFFF;
inline constexpr u32 NAL_FLSW_OPCODE_MASK = 0x0F000000;
inline constexpr u32 NAL_FLSW_OPCODE_READ = 0x0000000;
inline constexpr u32 NAL_FLSW_OPCODE_WRITE = 0x1000000;
inline constexpr u32 NAL_FLSW_OPCODE_ERASE_SECTOR = 0x2000000;
inline constexpr u32 NAL_FLSW_OPCODE_ERASE_ALL = 0x3000000;
inline constexpr u32 NAL_FLSW_ACCEPTED = 1u << 28;
inline constexpr u32 NAL_FLSW_BUSY = 1u << 29;
inline constexpr u32 NAL_FLSW_DONE = 1u << 30;
inline constexpr u32 NAL_FLSW_FLAG = 1u << 31;
inline constexpr u32 NAL_FLSW_MAX_COUNT = 4096;  // exclusive
inline constexpr u32 NAL_FLSW_SECTOR_SIZE = 4096;

NAL_STATUS _NalFlswWaitReady(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Flag);
NAL_STATUS _NalFlswIssueCommand(NAL_ADAPTER_HANDLE Handle, u32 Opcode, u32 Address);
NAL_STATUS _NalFlswSetByteCount(NAL_ADAPTER_HANDLE Handle, u32 Count);
NAL_STATUS _NalFlswRead(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Width, u32* Value);
NAL_STATUS _NalFlswWrite(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Width, u32 Value);
NAL_STATUS _NalFlswReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalFlswReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalFlswReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalFlswWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalFlswWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalFlswWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
// The write enable and disable entry of flash that needs none.
NAL_STATUS _NalFlashWriteEnableNone(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalFlswEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size);
NAL_STATUS _NalFlswReadFlashImage(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32* Size,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFlswReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, u32* Buffer,
                                 NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFlswWriteFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Size, u32* Data,
                                  NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalFlswWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u32* Data, u32 Size, u32 Offset,
                                    NAL_FLASH_PROGRESS_CALLBACK Progress);

// ---- Outside-PHY NVM code (Aquantia flash, Cortina EEPROM) ----

// The outside PHYs' firmware version record: five fields, bit 31 of each
// set when the field is valid, bits 30:0 its value.
inline constexpr u32 NAL_PHY_FIRMWARE_VERSION_FIELDS = 5;
inline constexpr u32 NAL_PHY_FIRMWARE_VERSION_VALID = 0x80000000;
typedef struct _NAL_PHY_FIRMWARE_VERSION {
  u32 Field[NAL_PHY_FIRMWARE_VERSION_FIELDS];
} NAL_PHY_FIRMWARE_VERSION;

// The device id of the one DataFlash part the outside-PHY flash code
// handles specially.
inline constexpr u32 NAL_PHY_DATAFLASH_DEVICE_ID = 0x2400;
// The MDIO device of the Aquantia NVR interface.
inline constexpr u32 NAL_AQUANTIA_NVR_DEVICE = 0x1E;

NAL_STATUS _NalAquantiaChangePhyNvrConfig(NAL_ADAPTER_HANDLE Handle, u8 DataBytes, u8 DummyBytes,
                                          u8 AddressBytes);
NAL_STATUS _NalAquantiaSetPhyFlashOffset(NAL_ADAPTER_HANDLE Handle, u32 Offset);
NAL_STATUS _NalAquantiaGetPhyFlashControl(NAL_ADAPTER_HANDLE Handle, u16* Status);
NAL_STATUS _NalAquantiaEnablePhyFlashWrite(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _NalAquantiaIsPhyFlashBusy(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalAquantiaIsPhyNvrBusy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaWaitForNvr(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaAcquirePhyFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaSetDataFlashPowerOfTwoPage(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaPreparePhyFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaReleasePhyFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaDetectPhyFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaReadPhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalAquantiaWritePhyFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
// Big-endian wider accesses through the public byte operations.
NAL_STATUS _NalReadPhyFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalReadPhyFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalWritePhyFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalWritePhyFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalAquantiaWritePhyFlashPage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                         u32 PageOffset);
NAL_STATUS _NalAquantiaWritePhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                          u8 EraseFirst, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalAquantiaReadPhyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                         NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalAquantiaErasePhyFlash(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaErasePhyFlashWithoutPreparing(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAquantiaGetExternalPhyFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Version);
NAL_STATUS _NalAquantiaResetPhy(NAL_ADAPTER_HANDLE Handle);

// The Cortina PHY's chip id and the I2C address it usually answers at.
inline constexpr u16 NAL_CORTINA_CHIP_ID = 0x03E5;
inline constexpr u8 NAL_CORTINA_I2C_ADDRESS = 0xBE;
// Its EEPROM is addressed in 16 bits.
inline constexpr u32 NAL_CORTINA_EEPROM_LIMIT = 0x10000;

NAL_STATUS _NalCortinaDetectI2CPhyEeprom(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCortinaDetectMdioPhyEeprom(NAL_ADAPTER_HANDLE Handle);
u32 _NalCortinaGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCortinaReadPhyRegister16I2c(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalCortinaReadPhyRegister16I2cEx(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                             u16* Value);
NAL_STATUS _NalCortinaWritePhyRegister16I2c(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS _NalCortinaWritePhyRegister16I2cEx(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                              u16 Value);
NAL_STATUS _NalCortinaReadPhyRegister16Mdio(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalCortinaWritePhyRegister16Mdio(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
NAL_STATUS _NalCortinaReadPhyEeprom8Unlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u8* Value);
NAL_STATUS _NalCortinaWritePhyEeprom8Unlocked(NAL_ADAPTER_HANDLE Handle, u16 Offset, u8 Value);
// The slot forms: the offset must lie in the EEPROM's 16-bit address space.
NAL_STATUS _NalCortinaReadPhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalCortinaWritePhyEeprom8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
// Sizes above the 16-bit address space are refused with 1.
NAL_STATUS _NalCortinaReadPhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 Size,
                                         NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalCortinaWritePhyEepromImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Size, u8 Unused,
                                          NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalCortinaErasePhyEeprom(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCortinaReloadPhyEeprom(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCortinaGetPhyFirmwareVersion(NAL_ADAPTER_HANDLE Handle, u16* Version);
// Fields: the five fields of a NAL_PHY_FIRMWARE_VERSION record.
NAL_STATUS _NalCortinaGetPhyFirmwareVersionEx(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Fields);
NAL_STATUS _NalCortinaGetPhyFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, u32 Index,
                                                  char* Buffer, u32 BufferSize);
NAL_STATUS _NalMarrowdaleGetPhyFirmwareVersionEx(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Fields);
NAL_STATUS _NalMarrowdaleGetPhyFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, u32 Index,
                                                     char* Buffer, u32 BufferSize);
