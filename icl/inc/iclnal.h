// What the image-check library uses of the adapter library's core: the
// flash-module ids and modes and the operations that describe, read and
// locate an adapter's flash modules.
//
// The core declares these operations with the rest of its public operations;
// until its header exists they are declared here, with the core's names and
// signatures, and the library's users link the core (the tests link a fake
// core of their own).
#pragma once

#include "naldevice.h"
#include "naltypes.h"

// NVM module ids: 0 to 35, and 37.
typedef u32 NAL_FLASH_MODULES;
inline constexpr NAL_FLASH_MODULES NAL_FLASH_MODULE_COUNT = 36;  // ids the library walks

// Flash programming mode; 0 is the mode the image check requires.
typedef u32 NAL_FLASH_MODE;

// The init-flags word the adapter was opened with.
NAL_STATUS NalGetAdapterInitFlags(NAL_ADAPTER_HANDLE Handle, u32* InitFlags);
// The NAL MAC type: module number << 16 | model; 0 for an invalid handle.
u32 NalGetMacType(NAL_ADAPTER_HANDLE Handle);
NAL_FLASH_MODE NalGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);
// TRUE when the module exists on this device.
BOOLEAN NalIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
// TRUE when the module carries a CSS header and signature on this device.
BOOLEAN NalIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
NAL_STATUS NalGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                 u32* SizeInBytes);
NAL_STATUS NalReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                              u32 OffsetInModule, u8* Buffer, u32 BufferSize);
// Locates the module inside a whole-flash image: *ModuleStart points into
// Image. Non-zero when the module is not found.
NAL_STATUS NalGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u8* Image, u32 ImageSize, u8** ModuleStart, u32* ModuleSize);
// NVM word offset of the module's pointer word.
NAL_STATUS NalGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                          u8* WordOffset);
NAL_STATUS NalReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 WordOffset, u16* Value);
