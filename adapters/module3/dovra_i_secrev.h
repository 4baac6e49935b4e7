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
