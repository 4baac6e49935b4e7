// The Cirra adapter module (module 2): the first 10-gigabit family. The
// adapter's family record is the hardware code's `cirr_hw` (hw/cirr_hw.h),
// allocated at open and freed at release.
//
// Adapter-structure fields the module keeps: ModuleValue1 is the
// hardware-initialised word, ModuleFlag2 the PCI-X byte, LinkSettings the
// settings of the last link reset, TransmitBufferPool.BufferSize the
// maximum buffer size, FlashInfo.ModuleWords[0] the further flash word.
#pragma once

#include "cirr_hw.h"
#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

inline constexpr NAL_MAC_TYPE NAL_CIRRA_MAC_TYPE = 0x20001;
inline constexpr u32 NAL_CIRRA_MODULE_NUMBER = 2;

// InitFlags bits the module honours.
inline constexpr u32 NAL_CIRRA_INIT_IO_PORTS = 0x4;
inline constexpr u32 NAL_CIRRA_INIT_ENABLE_PCI = 0x08000000;
inline constexpr u32 NAL_CIRRA_INIT_FLASH = 0x40000000;
inline constexpr u32 NAL_CIRRA_INIT_TXRX = 0x80000000;

inline constexpr u32 NAL_CIRRA_REGISTER_SET_SIZE = 0x20000;
inline constexpr u32 NAL_CIRRA_DEFAULT_RING_SIZE = 64;
inline constexpr u32 NAL_CIRRA_DESCRIPTOR_SIZE = 16;
inline constexpr u32 NAL_CIRRA_MAX_BUFFER_SIZE = 16384;
inline constexpr u32 NAL_CIRRA_PCI_DWORD_39 = 0x39;

inline struct cirr_hw* NalCirraHw(NAL_ADAPTER_HANDLE Handle) {
  return static_cast<struct cirr_hw*>(_NalHandleToStructurePtr(Handle)->PrivateData);
}

// ---- Open, lifecycle and register access (cirra_i.cpp) ----

BOOLEAN _NalCirraIsAdapterSupported(PCI_DEVICE* PciDevice);
NAL_STATUS _NalCirraSetMacType(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalCirraInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
void _NalCirraInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
NAL_STATUS _NalCirraMapFlash(NAL_ADAPTER_HANDLE Handle);
void _NalCirraSetDefaultLinkSettings(NAL_ADAPTER_STRUCTURE* Adapter);

NAL_STATUS _NalCirraReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalCirraStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraResetAdapter(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalCirraInitializeHardware(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraSetRegisterAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 Access, u32 Selector);
u32 _NalCirraGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
uintptr_t _NalCirraGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
u32 _NalCirraGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN Store);
NAL_STATUS _NalCirraReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalCirraWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalCirraReadMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalCirraWriteMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalCirraSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalCirraSetTransmitUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalCirraSetReceiveUnit(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalCirraGetFlashBaseAddress(NAL_ADAPTER_HANDLE Handle, u32* Mapped, u64* Physical);
NAL_STATUS _NalCirraFlashWriteEnable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraFlashWriteDisable(NAL_ADAPTER_HANDLE Handle);
u32 _NalCirraGetMediaType(NAL_ADAPTER_HANDLE Handle);

// Rings.
NAL_STATUS _NalCirraAllocateTransmitResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Unused);
NAL_STATUS _NalCirraAllocateReceiveResources(NAL_ADAPTER_HANDLE Handle, u32 Count, u32 Unused);
NAL_STATUS _NalCirraFreeTransmitResources(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraFreeReceiveResources(NAL_ADAPTER_HANDLE Handle);
void _NalCirraSetupReceiveRing(NAL_ADAPTER_HANDLE Handle);
void _NalCirraSetupTransmitRing(NAL_ADAPTER_HANDLE Handle);

// ---- The hardware-code operations (cirra_i_hw.cpp) ----

NAL_STATUS _NalCirraSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalCirraReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalCirraWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
// The family's own operation for NalSetPhyDeviceType (no slot of its
// name): selects MDIO device 1, 3 or 4; 1 for any other device.
NAL_STATUS _NalCirraSetPhyDeviceType(NAL_ADAPTER_HANDLE Handle, u32 Device);
u32 _NalCirraGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId);

// ---- EEPROM (cirra_i_eeprom.cpp) ----

NAL_STATUS _NalCirraGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* Words);
NAL_STATUS _NalCirraReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalCirraWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalCirraCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalCirraUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalCirraWriteShadowRamImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                        BOOLEAN WriteMac, u16* Current);
NAL_STATUS _NalCirraReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Mac);

// The areas' install calls.
void _NalCirraInstallHwOperations(NAL_ADAPTER_INTERFACE& Ops);
void _NalCirraInstallEepromOperations(NAL_ADAPTER_INTERFACE& Ops);
