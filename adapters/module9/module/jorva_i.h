// The Jorva adapter module (module 9): one model whose register set is a
// single 4 KiB window.
#pragma once

#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

struct jorva_hw;

inline constexpr NAL_MAC_TYPE NAL_JORVA_MAC_TYPE = 0x90001;
inline constexpr u32 NAL_JORVA_MODULE_NUMBER = 9;
// InitFlags bit that declares the adapter's protected flash.
inline constexpr u32 NAL_INIT_FLAG_JORVA_PROTECTED_FLASH = 0x40000000;
// InitFlags bit that enables the device's PCI command bits first.
inline constexpr u32 NAL_INIT_FLAG_ENABLE_PCI_DEVICE = 0x8000000;
// The protected flash the module declares.
inline constexpr u16 NAL_JORVA_FLASH_ID = 0xFEFE;
inline constexpr u32 NAL_JORVA_FLASH_SIZE = 0x100000;

BOOLEAN _NalJorvaIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalJorvaGetMacTypeFromPci(PCI_DEVICE* PciDevice);
NAL_MAC_TYPE _NalJorvaGetMacTypeFromSharedCode(struct jorva_hw* Hw);
NAL_STATUS _NalJorvaInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
void _NalJorvaInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
NAL_STATUS _NalJorvaSetProtectedFlashInfo(NAL_ADAPTER_STRUCTURE* Adapter);

NAL_STATUS _NalJorvaReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalJorvaResetAdapter(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalJorvaGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
u32 _NalJorvaGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalJorvaReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalJorvaWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
