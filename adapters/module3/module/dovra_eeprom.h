// The Dovra module's NVM: the EEPROM or shadow RAM as a run of 16-bit
// words (kind, size, detection, word and buffer access, checksums, the size
// word), the NVM addresses and versions, and the firmware-section checksums.
// Everything goes through the hardware code's EEPROM operations.
#pragma once

#include "dovra_i.h"

// Word numbers of the NVM layout the module relies on.
inline constexpr u16 NAL_DOVRA_NVM_CONTROL_WORD = 0;
inline constexpr u16 NAL_DOVRA_NVM_PORT_SWAP_WORD = 1;  // DovraD onwards: bit 15
inline constexpr u16 NAL_DOVRA_NVM_GENERAL_PTR = 6;
inline constexpr u16 NAL_DOVRA_NVM_LAN0_PTR = 9;
inline constexpr u16 NAL_DOVRA_NVM_LAN1_PTR = 10;
inline constexpr u16 NAL_DOVRA_NVM_FIRMWARE_PTR = 15;
inline constexpr u16 NAL_DOVRA_NVM_VERSION_WORD = 24;
inline constexpr u16 NAL_DOVRA_NVM_SAN_SECTION_PTR = 39;
inline constexpr u16 NAL_DOVRA_NVM_VERSION_LOW = 41;
inline constexpr u16 NAL_DOVRA_NVM_VERSION_HIGH = 42;
inline constexpr u16 NAL_DOVRA_NVM_ETRACK_LOW = 45;
inline constexpr u16 NAL_DOVRA_NVM_ETRACK_HIGH = 46;
inline constexpr u16 NAL_DOVRA_NVM_ALT_MAC_PTR = 55;
inline constexpr u16 NAL_DOVRA_NVM_CHECKSUM_WORD = 63;

// NAL_EEPROM_INFO's kinds and flags as this module fills them.
inline constexpr u32 NAL_DOVRA_NVM_KIND_SPI = 1;
inline constexpr u32 NAL_DOVRA_NVM_KIND_SHADOW_RAM = 2;
inline constexpr u32 NAL_DOVRA_NVM_KIND_NONE = 3;
inline constexpr u32 NAL_DOVRA_NVM_FLAG_FIRST = 0x1;
inline constexpr u32 NAL_DOVRA_NVM_FLAG_SECOND = 0x2;
inline constexpr u32 NAL_DOVRA_NVM_FLAG_DETECTED = 0x4;

// A pointer word of 0 or 0xFFFF points at nothing.
inline bool _NalDovraIsNvmPointerEmpty(u16 Pointer) {
  return Pointer == 0x0000 || Pointer == 0xFFFF;
}

// ---- EEPROM and shadow RAM (dovra_eeprom.cpp) ----

NAL_STATUS _NalDovraGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords);
NAL_STATUS _NalDovraReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalDovraReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer);
NAL_STATUS _NalDovraWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalDovraWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                           u16* Buffer);
NAL_STATUS _NalDovraUpdateEepromChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalDovraVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalDovraIsEepromChecksumValid(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraCalculateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* SizeWord);
NAL_STATUS _NalDovraUpdateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                         BOOLEAN* Changed);
NAL_STATUS _NalDovraVerifyEepromSizeWord(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraManuallyDetectEeprom(NAL_ADAPTER_HANDLE Handle);

void _NalDovraFillEepromInfo(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalDovraSetSharedCodeEepromSettings(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalDovraAreStoredSettingsWorkable(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalDovraDetermineEepromType(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalDovraSetEepromMode(NAL_ADAPTER_STRUCTURE* Adapter, u16 AddressBits);
BOOLEAN _NalDovraDoesEepromAccessWork(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- NVM addresses, port number and versions (dovra_eeprom_addr.cpp) ----

// MAC address kinds of the library's address operations.
inline constexpr u32 NAL_DOVRA_MAC_KIND_LAN = 0;
inline constexpr u32 NAL_DOVRA_MAC_KIND_SAN = 1;
inline constexpr u32 NAL_DOVRA_MAC_KIND_SERIAL = 5;
inline constexpr u32 NAL_DOVRA_MAC_KIND_ALTERNATE = 6;

u32 _NalDovraGetPciFunction(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalDovraIsLanPortSwapped(NAL_ADAPTER_HANDLE Handle);
u32 _NalDovraGetLanPortNumber(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalDovraReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
NAL_STATUS _NalDovraWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
NAL_STATUS _NalDovraGetMacAddressByKind(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
// The first word of the PCIe serial-number address in the image (or, with
// no image, the device); *Found is FALSE when the pointer is empty or too
// large.
NAL_STATUS _NalDovraGetSerialMacAddressLocation(NAL_ADAPTER_HANDLE Handle, const u16* Image,
                                                u32 ImageWords, u32* Location, BOOLEAN* Found);
NAL_STATUS _NalDovraReadSerialMacAddress(NAL_ADAPTER_HANDLE Handle, const u16* Image,
                                         u32 ImageWords, u8* Address);
NAL_STATUS _NalDovraWriteSerialMacAddress(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                          const u8* Address);
NAL_STATUS _NalDovraGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalDovraReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId);
NAL_STATUS _NalDovraWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId);
BOOLEAN _NalDovraIsNvmModuleIdSupported(NAL_ADAPTER_HANDLE Handle, u32 ModuleId);
NAL_STATUS _NalDovraGetNvmPrivateValue(NAL_ADAPTER_HANDLE Handle, u32* Value);

// ---- Firmware-section checksums (dovra_eeprom_csum.cpp) ----

// Stores (Update) or checks the CRC-8 of every module or sub-section of the
// firmware section behind word 15, in Image (Words long) or, with a null
// Image, in the device.
NAL_STATUS _NalDovraUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN Update);
// The CRC-8 of the module at Pointer of a DovraC shadow-RAM bank held in
// memory, and its store or check.
NAL_STATUS _NalDovraCalculateModuleCrc8(const u16* Bank, u32 BankWords, u16 Pointer, u8* Crc);
NAL_STATUS _NalDovraCheckModuleCrc8(u16* Bank, u32 BankWords, u16 Pointer, BOOLEAN Update);
// The NVM image type of every Dovra adapter.
u32 _NalDovraGetNvmImageType(NAL_ADAPTER_HANDLE Handle);

// ---- NVM image writes with preservation (dovra_eeprom_image.cpp) ----

struct dovra_protected_block;

// Identity: the device's LAN, SAN and PCIe serial-number addresses go into
// the image and its alternate addresses are cleared.
void _NalDovraMergeDeviceIdentityIntoImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);
// On flash-backed shadow RAM: the device's pointers of the provisioning
// area and firmware module, words 4 and 5 and the size bits of word 0.
void _NalDovraApplySharedImageFixups(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);
NAL_STATUS _NalDovraWriteSharedShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN KeepImageIdentity, BOOLEAN SkipFixups,
                                              u16* PreviousImage);
NAL_STATUS _NalDovraWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                        BOOLEAN KeepImageIdentity, u16* PreviousImage);
NAL_STATUS _NalDovraWriteEepromImageToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                             BOOLEAN KeepImageIdentity, u16* Output,
                                             u32 OutputWords);
// Carries the protected blocks of CategoryMask from SourceImage (or, when
// null, the device) into Image and, when Write, writes Image. Blocks: the
// caller's table of Rows rows, or null to list them here.
NAL_STATUS NalDovraWriteEepromImageKeepConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN Write, u16* SourceImage, u32 CategoryMask,
                                              struct dovra_protected_block* Blocks, u16 Rows);
// Drops from Blocks (*Rows rows) the blocks the new image lacks; a block
// whose length changed refuses the merge.
NAL_STATUS _NalDovraMergeProtectedBlocks(NAL_ADAPTER_HANDLE Handle,
                                         struct dovra_protected_block* Blocks, u16* Rows,
                                         u16* NewImage, u32 Words);
NAL_STATUS _NalDovraWriteEepromImageKeepConfigSlot(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                   u32 Words, BOOLEAN Write, u16* SourceImage,
                                                   u32 CategoryMask, u32* Blocks, u16 Rows);
NAL_DOVRA_INSTALLER(_NalDovraInstallNvmImageOperations);
