// The Bexo module's flash: write enable and disable (flash control, CSR byte
// 12), detection of the flash window and its mapping and identification.
// The window is mapped with the detected size capped at 64 KiB; the core's
// mapped-window routines do the rest.
#pragma once

#include "bexo_i.h"

inline constexpr u8 NAL_BEXO_FLASH_WRITE_ENABLE = 0x01;
inline constexpr u8 NAL_BEXO_FLASH_WRITE_DISABLE = 0x02;

NAL_STATUS _NalBexoFlashWriteEnable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalBexoFlashWriteDisable(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalBexoIsMiniPciSubsystem(u16 SubsystemId);
// TRUE for the first LOM device at PCI revision 15 or 16 outside its two
// excluded subsystems, and for the second LOM device.
BOOLEAN _NalBexoIsMiniPciLomDevice(NAL_ADAPTER_STRUCTURE* Adapter);
// The flash window's physical address into the adapter's flash record;
// 0xC86A200D when there is none.
NAL_STATUS _NalBexoDetectFlash(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device);
NAL_STATUS _NalBexoMapAndIdFlash(NAL_ADAPTER_STRUCTURE* Adapter);
// Unmaps the flash window (release puts back the expansion ROM BAR).
void _NalBexoUnmapFlash(NAL_ADAPTER_STRUCTURE* Adapter);
