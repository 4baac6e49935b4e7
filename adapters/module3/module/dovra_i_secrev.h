// DovraD and later: signed-module security revisions, the firmware's
// minimal-revision commands, NVM feature configuration and immediate fields,
// the forced register access to the flash, and the validated and
// firmware-authenticated module update.
#pragma once

#include "dovra_i.h"
#include "nalapi_flash.h"

// Flash modules (NAL_FLASH_MODULES values) the signed-module routines name.
inline constexpr u32 NAL_DOVRA_MODULE_OPTION_ROM = 7;
inline constexpr u32 NAL_DOVRA_MODULE_PHY_FIRMWARE = 9;
inline constexpr u32 NAL_DOVRA_MODULE_FIRMWARE = 20;
// The modules whose minimal revision the firmware updates: 7, 9 and 20.
inline constexpr u64 NAL_DOVRA_SECURITY_REVISION_MODULES = 0x100280;

// ---- Security revision and host-interface commands (dovra_i_secrev.cpp) ----

NAL_STATUS _NalDovraDGetMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle,
                                                NAL_FLASH_MODULES Module, u32 Unused,
                                                u32* Revision);
BOOLEAN _NalDovraDIsOptInSupported(NAL_ADAPTER_HANDLE Handle);
// The module mask is SecondModules << 32 | FirstModules.
NAL_STATUS _NalDovraDUpdateMinimalSecurityRevision(NAL_ADAPTER_HANDLE Handle, u32 FirstModules,
                                                   u32 SecondModules);
NAL_STATUS _NalDovraSendHostInterfaceCmd(NAL_ADAPTER_HANDLE Handle, u32* Buffer, u32 Length);
NAL_DOVRA_INSTALLER(_NalDovraInstallSecurityRevisionOperations);

// ---- Feature configuration, immediate fields, forced flash access
// (dovra_i_nvmcfg.cpp) ----
//
// A feature-configuration entry in the caller's form: 4 bytes, the id's
// high and low byte, then the value's.
NAL_STATUS _NalDovraReadNvmConfig(NAL_ADAPTER_HANDLE Handle, u8* Entries, u32* Count);
NAL_STATUS _NalDovraReadNvmConfigFromBuffer(NAL_ADAPTER_HANDLE Handle, const u16* Image,
                                            u32 ImageWords, u8* Entries, u32* Count);
NAL_STATUS _NalDovraWriteNvmConfigToBuffer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                           const u8* Entries, u32 Count);
NAL_STATUS _NalDovraPreserveFeatureConfig(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords);
// Image NULL: the device's NVM; otherwise the image's own words.
NAL_STATUS _NalDovraWriteImmediateField(NAL_ADAPTER_HANDLE Handle, u16 Id, u16 Value, u16* Image,
                                        u32 ImageWords);
// The firmware's NVM configuration write (command 0x3A; Flag 0 or 1).
NAL_STATUS _NalDovraWriteNvmConfiguration(NAL_ADAPTER_HANDLE Handle, const u32* Data, u16 Length,
                                          u16 Second, u8 Flag);
NAL_STATUS _NalDovraWriteNvmConfigurationPlain(NAL_ADAPTER_HANDLE Handle, u32* Data, u16 Length,
                                               u16 Second);
NAL_STATUS _NalDovraWriteNvmConfigurationEx(NAL_ADAPTER_HANDLE Handle, u32* Data, u16 Length,
                                            u16 Second);
NAL_STATUS _NalDovraForceAccessToFlashByRegisters(NAL_ADAPTER_HANDLE Handle, u32 InitFlags);

// ---- Image validation and the authenticated module update
// (dovra_flash_auth.cpp) ----

// Checks of the image validation.
inline constexpr u32 NAL_DOVRA_CHECK_SECURITY_REVISION = 0x1;
inline constexpr u32 NAL_DOVRA_CHECK_PROVISIONING_SIZE = 0x2;
inline constexpr u32 NAL_DOVRA_CHECK_LAD_ID = 0x4;
inline constexpr u32 NAL_DOVRA_CHECK_MODULE_SIZE = 0x8;
inline constexpr u32 NAL_DOVRA_CHECK_DEVICE_ID = 0x10;
inline constexpr u32 NAL_DOVRA_CHECK_KEY = 0x20;

NAL_STATUS _NalDovraDValidateImageForUpdate(NAL_ADAPTER_HANDLE Handle, u32 Checks, u8* Image,
                                            u32 Bytes);
// The firmware takes the module written into the provisioning area; the
// firmware module (20) is activated at once.
NAL_STATUS _NalDovraDAuthenticateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
// The firmware's update behaviour (3: older security revisions allowed);
// 1 when the firmware does not answer.
u8 _NalDovraDReadUpdateBehavior(NAL_ADAPTER_HANDLE Handle);

// The NVM image type of the firmware-section checksums (their area).
u32 _NalDovraGetNvmImageType(NAL_ADAPTER_HANDLE Handle);
