// Routines the Ambri module's own files share: open helpers, hardware
// set-up, register access tests and the operation routines installed in
// the adapter's table.
#pragma once

#include "ambri_i.h"

// ---- Open helpers ----

NAL_MAC_TYPE _NalAmbriGetMacTypeFromPci(PCI_DEVICE* PciDevice);
void _NalAmbriMapRegisterSpace(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device,
                               uintptr_t* Mapped, u64* Physical);
void _NalAmbriMapMsixSpace(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device);
void _NalAmbriSetQueueCounts(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
void _NalAmbriGetDefaultLinkSettings(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings);
void _NalAmbriApplyLinkSettings(NAL_LINK_SETTINGS* Settings, struct ambr_hw* Hw);
NAL_STATUS _NalAmbriTestRegisterAccess(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriTestRegisterPortIoAccess(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Set-up helpers and capability answers ----

NAL_STATUS _NalAmbriSetupSharedCode(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
NAL_STATUS _NalAmbriReadBusInfo(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetDriverLoaded(NAL_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
NAL_STATUS _NalAmbriInitOffloadCapabilities(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriInitFeatures(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetMsixVectorMask(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetModuleNumber(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalAmbriCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalAmbriIsType52Or62Plus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriInitPhyParams(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriSetupSgmiiPhyOps(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Start, stop, reset ----

NAL_STATUS _NalAmbriStartAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriStopAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriResetAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriNoReset(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriResetPhy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriSetAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 RegisterMethod, u32 FlashMethod);
BOOLEAN _NalAmbriInitHardware(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriPerformHardwareReset(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Reload);

// ---- Register, PHY and SFP access ----

NAL_STATUS _NalAmbriReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalAmbriWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
uintptr_t _NalAmbriGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress);
u32 _NalAmbriGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetPhyAddress(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetPhyAddress(NAL_ADAPTER_HANDLE Handle, u32 Address);
NAL_STATUS _NalAmbriGetPhyId(NAL_ADAPTER_HANDLE Handle, u32* PhyId);
NAL_STATUS _NalAmbriReadPhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16* Value);
NAL_STATUS _NalAmbriWritePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Value);
BOOLEAN _NalAmbriIsPhyPageSelectRegister(NAL_ADAPTER_STRUCTURE* Adapter, u32 Register, u16* Value);
NAL_STATUS _NalAmbriReadI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8* Value);
NAL_STATUS _NalAmbriWriteI2CEeprom8(NAL_ADAPTER_HANDLE Handle, u8 Offset, u8 Value);

// ---- Link ----

NAL_STATUS _NalAmbriResetLink(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings,
                              NAL_LINK_STATE* State);
NAL_STATUS _NalAmbriGetLinkState(NAL_ADAPTER_HANDLE Handle, NAL_LINK_STATE* State);
NAL_STATUS _NalAmbriGetLinkSettings(NAL_ADAPTER_HANDLE Handle, NAL_LINK_SETTINGS* Settings);
NAL_STATUS _NalAmbriGetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, u32* Mode, u32 MediaHint);
NAL_STATUS _NalAmbriGetLinkCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Speeds);
BOOLEAN _NalAmbriHasLinkStatusChanged(NAL_ADAPTER_HANDLE Handle);
u32 _NalAmbriGetMediaType(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32* Value);
NAL_STATUS _NalAmbriSetFlowControlPauseTime(NAL_ADAPTER_HANDLE Handle, u32 Value);
// ---- Loopback ----

BOOLEAN _NalAmbriSetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings);
BOOLEAN _NalAmbriSetMacLoopback(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN ambr_set_phy_loopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetM88PhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetTarnaPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
void _NalAmbriSetM88LoopbackSettings(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- Packet buffer and statistics ----

u32 _NalAmbriGetFifoSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetPba(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalAmbriGetAdapterStatistics(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalAmbriClearAdapterStatistics(NAL_ADAPTER_HANDLE Handle);

// ---- NVM detection and words ----

void _NalAmbriInitNvmParams(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriDetectAndIdEeprom(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Force);
BOOLEAN _NalAmbriAreStoredSettingsWorkable(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriLoadEepromSettings(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriDetermineEepromType(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriSetEepromSettings(NAL_ADAPTER_STRUCTURE* Adapter, u32 Interface, u32 AddressBits);
BOOLEAN _NalAmbriDoesEepromAccessWork(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriUpdateEecdForEepromType(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriDetectSpiEepromSize(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriIsChecksumValid(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords);
NAL_STATUS _NalAmbriRedetectEeprom(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalAmbriIsEepromPresent(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalAmbriReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer);
NAL_STATUS _NalAmbriWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalAmbriCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalAmbriVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriUpdateImageBlockChecksum(u8* Block);
NAL_STATUS _NalAmbriReloadEeprom(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriComputeEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Value, const u16* Image,
                                          u32 ImageWords);
NAL_STATUS _NalAmbriCalculateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Value);
NAL_STATUS _NalAmbriUpdateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                         BOOLEAN* Changed);
NAL_STATUS _NalAmbriVerifyEepromSizeWord(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriWriteWord12(NAL_ADAPTER_HANDLE Handle, u16 Value, u32 NvmWords);
NAL_STATUS _NalAmbriEraseEeprom(NAL_ADAPTER_HANDLE Handle);

// ---- LEDs and MAC address ----

NAL_STATUS _NalAmbriSetLed(NAL_ADAPTER_HANDLE Handle, BOOLEAN On);
NAL_STATUS _NalAmbriBlinkLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 IntervalMs);
NAL_STATUS _NalAmbriCycleLeds(NAL_ADAPTER_HANDLE Handle, u32 Seconds, u32 PeriodMs);
NAL_STATUS _NalAmbriReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* Address);

// ---- Further register paths ----

NAL_STATUS _NalAmbriReadMacRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value);
NAL_STATUS _NalAmbriWriteMacRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value);
NAL_STATUS _NalAmbriConfigurePciIoCsrAccess(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalAmbriIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetFlashAccessOffset(NAL_ADAPTER_HANDLE Handle, u32* Offset);

// ---- Link modes ----

NAL_LINK_MODE _NalAmbriGetLinkMode(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetLinkMode(NAL_ADAPTER_HANDLE Handle, NAL_LINK_MODE Mode);
NAL_STATUS _NalAmbriGetSupportedLinkMode(NAL_ADAPTER_HANDLE Handle, u32* Modes, u32* Count);

// ---- Packet FIFO and descriptor-cache windows (ambri_i_fifo.cpp) ----
// One member per model group; indexes and ranges are in dwords.

NAL_STATUS _NalAmbriGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start, u32* End);
NAL_STATUS _NalAmbriReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalAmbriWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
u32 _NalAmbriZGetFifoSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriZGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                        u32* End);
NAL_STATUS _NalAmbriZReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalAmbriZWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
u32 _NalAmbriAAGetFifoSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriAAGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                         u32* End);
NAL_STATUS _NalAmbriAAReadFifoRegion32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Region,
                                       u32* Value);
NAL_STATUS _NalAmbriAAReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalAmbriAAWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
u32 _NalAmbriADGetFifoSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriADGetFifoRegionRange(NAL_ADAPTER_HANDLE Handle, u32 Region, u32* Start,
                                         u32* End);
NAL_STATUS _NalAmbriADReadFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
NAL_STATUS _NalAmbriADWriteFifo32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Value);
NAL_STATUS _NalAmbriADReadFifoRegion32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32 Region,
                                       u32* Value);
u32 _NalAmbriGetDescriptorCacheSize(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetDescriptorCacheRange(NAL_ADAPTER_HANDLE Handle, BOOLEAN Transmit, u32* Start,
                                            u32* End);
NAL_STATUS _NalAmbriReadDescriptorCache32(NAL_ADAPTER_HANDLE Handle, u32 Index, u32* Value);
