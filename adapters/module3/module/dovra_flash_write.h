// The Dovra module's flash writes: the flash reached through the firmware's
// host-interface commands (DovraD onwards, while the firmware owns the
// flash), and the combined-image and module writes and module reads of
// DovraC onwards.
#pragma once

#include "dovra_i.h"
#include "nalflash.h"

// ---- Flash through the firmware (dovra_flash_fw.cpp) ----

NAL_STATUS _NalDovraHostIfReadFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bytes,
                                        u8* Buffer, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraHostIfWriteFlashData(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bytes,
                                         u8* Data, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraHostIfEraseFlashRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Bytes);
NAL_STATUS _NalDovraHostIfReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Bytes,
                                         NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraHostIfWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Bytes,
                                           u32 Offset, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraHostIfReadFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalDovraHostIfReadFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalDovraHostIfReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalDovraHostIfWriteFlash32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalDovraHostIfWriteFlash16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalDovraHostIfWriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);

// ---- Combined images, module writes and reads (dovra_flash_write.cpp) ----

NAL_STATUS _NalDovraCWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                             u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraCWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                                u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraCUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 Offset, u8* Data, u32 Bytes);
NAL_STATUS _NalDovraCWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u8* Data, u32* Bytes);
NAL_STATUS _NalDovraCReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u32 Offset, u8* Buffer, u32 Bytes);

NAL_STATUS _NalDovraDWriteSharedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                             u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraDWriteProtectedFlashImageEx(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                                u32 Flags, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraDWriteProtectedFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                              NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraDWriteFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 Bytes,
                                     NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraDVerifyFlash(NAL_ADAPTER_HANDLE Handle, u32 Start, u8* Image, u32 Bytes,
                                 u32* FirstDifference, NAL_FLASH_PROGRESS_CALLBACK Progress);
NAL_STATUS _NalDovraDUpdateFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                       u32 Offset, u8* Data, u32 Bytes);
NAL_STATUS _NalDovraDWriteFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u8* Data, u32* Bytes);
NAL_STATUS _NalDovraDReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                     u32 Offset, u8* Buffer, u32 Bytes);

// The slots of these routines (called by the NVM installer part).
NAL_DOVRA_INSTALLER(_NalDovraInstallFlashWriteOperations);
