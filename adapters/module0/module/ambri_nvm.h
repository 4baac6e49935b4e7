// The Ambri module's NVM image operations and the answers built on NVM
// words: MAC addresses, LAN port, ETrack ID and version texts; section and
// module checksums; the image writes that keep the device's words and
// configuration; the AmbriAD OTP; the thermal, firmware and PBA answers;
// the AmbriAD/AmbriAF firmware update and verify. Each routine has the
// signature of the operations-table slot it fills.
#pragma once

#include "ambr_hw.h"
#include "naladapter.h"
#include "naltypes.h"

// ---- MAC addresses, LAN port and version words (ambri_eeprom_mac.cpp) ----

// Address kinds of the MAC-address operations.
inline constexpr u32 NAL_AMBRI_MAC_KIND_LAN = 0;
inline constexpr u32 NAL_AMBRI_MAC_KIND_ALTERNATE = 2;
inline constexpr u32 NAL_AMBRI_MAC_KIND_POINTED = 6;  // the block word 0x37 points to

u32 _NalAmbriGetLanPortNumber(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriReadMacAddressFromEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
NAL_STATUS _NalAmbriWriteMacAddressToEeprom(NAL_ADAPTER_HANDLE Handle, u32 Kind, u8* Address);
NAL_STATUS _NalAmbriReadMacAddressFromEepromAmbriAA(NAL_ADAPTER_HANDLE Handle, u32 Kind,
                                                    u8* Address);
NAL_STATUS _NalAmbriWriteMacAddressToEepromAmbriAA(NAL_ADAPTER_HANDLE Handle, u32 Kind,
                                                   u8* Address);
NAL_STATUS _NalAmbriReadETrackId(NAL_ADAPTER_HANDLE Handle, u32* ETrackId);
NAL_STATUS _NalAmbriWriteETrackId(NAL_ADAPTER_HANDLE Handle, u32 ETrackId);
// Text holds 64 characters.
NAL_STATUS _NalAmbriGetEepromVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalAmbriGetInvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
// The PCI function number of the adapter's location.
u32 _NalAmbriGetPciFunction(NAL_ADAPTER_HANDLE Handle);
// Word 0x37 as a pointer: FALSE for 0 and 0xFFFF (no alternate blocks).
inline bool NalAmbriIsNvmPointer(u16 Word) {
  return Word != 0 && Word != 0xFFFF;
}

// ---- Section checksums and layout type (ambri_eeprom_csum.cpp) ----

NAL_STATUS _NalAmbriUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                              BOOLEAN Update);
u32 _NalAmbriGetEepromLayoutType(NAL_ADAPTER_HANDLE Handle);
// The slot of the layout type (NalGetEepromImageChecksumKind): the image
// is not looked at.
u32 _NalAmbriGetEepromLayoutTypeSlot(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);

// ---- Thermal sensor, firmware status and version text, PBA (ambri_i_thermal.cpp) ----

// Thermal sensor states.
inline constexpr u32 NAL_AMBRI_THERMAL_NORMAL = 0;
inline constexpr u32 NAL_AMBRI_THERMAL_STATUS_BIT1 = 1;
inline constexpr u32 NAL_AMBRI_THERMAL_STATUS_BIT0 = 2;
inline constexpr u32 NAL_AMBRI_THERMAL_THRESHOLD_CROSSED = 3;
inline constexpr u32 NAL_AMBRI_THERMAL_NOT_COPPER = 4;

NAL_STATUS _NalAmbriCheckOverheating(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Overheated);
NAL_STATUS _NalAmbriGetThermalSensorState(NAL_ADAPTER_HANDLE Handle, u32* State);
NAL_STATUS _NalAmbriABReadThermalData(NAL_ADAPTER_HANDLE Handle, NAL_THERMAL_SENSOR_DATA* Data);
// Text holds 30 characters with the terminator.
NAL_STATUS _NalAmbriGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalAmbriADGetFirmwareVersionString(NAL_ADAPTER_HANDLE Handle, char* Text);
NAL_STATUS _NalAmbriADGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Corrupted);
NAL_STATUS _NalAmbriLoadFirmware(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Length);
NAL_STATUS _NalAmbriReadPbaString(NAL_ADAPTER_HANDLE Handle, u8* Text, u32* Size);

// ---- AmbriAD OTP (ambri_eeprom_otp.cpp) ----

inline constexpr u32 NAL_AMBRI_OTP_BYTES = 256;
inline constexpr u32 NAL_AMBRI_OTP_LOCK_WORDS = 32;

NAL_STATUS _NalAmbriADInitializeOtp(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriIsOtpAvailable(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Available);
NAL_STATUS _NalAmbriADReadOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalAmbriADWriteOtp32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalAmbriADGetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN* Locked);
NAL_STATUS _NalAmbriADSetOtpLockBit(NAL_ADAPTER_HANDLE Handle, u32 Offset, BOOLEAN Lock);
NAL_STATUS _NalAmbriADGetOtpProtectionStatus(NAL_ADAPTER_HANDLE Handle, BOOLEAN* Enabled);
NAL_STATUS _NalAmbriWaitOtpReady(NAL_ADAPTER_HANDLE Handle, u32 Mask, u32 Value, u32 TimeoutUs,
                                 u32 StepUs);
NAL_STATUS _NalAmbriWriteOtpToShadowRam(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes);
NAL_STATUS _NalAmbriWriteShadowRamWordSrwr(NAL_ADAPTER_HANDLE Handle, u32 WordOffset, u16 Value);

// ---- The installer of these routines (ambri_nvm_ops.cpp) ----

// Called by the operations installer after the flash slots are set.
void _NalAmbriInstallNvmImageOps(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);

// ---- Image writes with kept words and configuration (ambri_eeprom_image.cpp) ----

// The number of MAC-address blocks (three words at 0, 0x80, 0xC0, 0x100)
// the model keeps.
u32 _NalAmbriGetMacAddressBlockCount(NAL_MAC_TYPE Mac);
void _NalAmbriKeepDeviceWords(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);
u32 _NalAmbriClearAlternateMacAddresses(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words);
NAL_STATUS _NalAmbriClearAlternateMacAddressesInNvm(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                        BOOLEAN AsIs, u16* CurrentImage);
NAL_STATUS _NalAmbriWriteShadowRamImageAmbriAA(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                               BOOLEAN AsIs, u16* CurrentImage);
// NalPrepareEepromImage (the slot of NalWriteShadowRamImageToBuffer).
NAL_STATUS _NalAmbriPrepareEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                       BOOLEAN AsIs, u16* Output, u32 OutputWords);
// Blocks: the caller's table of the hardware code's protected-block
// records, or NULL.
NAL_STATUS _NalAmbriWriteEepromImageKeepConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                               BOOLEAN Write, u16* CurrentImage, u32 BlockMask,
                                               void* Blocks, u16 BlockCount);
// NalWriteEepromImageKeepConfig, in the slot of
// NalWriteShadowRamImageKeepConfig (the slot types its block table as u32*).
NAL_STATUS _NalAmbriWriteEepromImageKeepConfigSlot(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                                   BOOLEAN Write, u16* CurrentImage, u32 BlockMask,
                                                   u32* Blocks, u16 BlockCount);
NAL_STATUS _NalAmbriMergeConfigBlocks(NAL_ADAPTER_HANDLE Handle, struct ambr_protected_block* Blocks,
                                      u16* Count, u16* NewImage, u32 Words);

// ---- AmbriAD and AmbriAF firmware image update and verify (ambri_flash_update.cpp) ----
// The slot routines are declared in ambri_i.h; these serve them.

NAL_STATUS _NalAmbriADWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 FlashOffset, u8* Data, u32* Size);
NAL_STATUS _NalAmbriADWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                 u32 ImageSize, u32 Flags,
                                                 void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriAFWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image,
                                                 u32 ImageSize, u32 Flags,
                                                 void (*Progress)(u32 Percent));
// Reads the port's MAC address into Buffer when Save and the address is
// neither all zeros nor all ones.
NAL_STATUS _NalAmbriSaveMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Buffer, BOOLEAN Save);
