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
// The ring, queue and traffic slots of the operations table.
void _NalAmbriInstallTransmitReceive(NAL_ADAPTER_INTERFACE& Ops);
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
// 2 no module plugged (server models), else 0 copper, 1 fibre or SerDes, 3 unknown.
u32 _NalAmbriGetMediaClass(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriGetLinkSettingsFromHardware(const struct ambr_hw* Hw, NAL_LINK_SETTINGS* Settings);
// ---- Loopback ----

BOOLEAN _NalAmbriSetLoopbackMode(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings);
BOOLEAN _NalAmbriSetMacLoopback(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN ambr_set_phy_loopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetM88PhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetTarnaPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
void _NalAmbriSetM88LoopbackSettings(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriClearM88LoopbackSettings(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriSetFenwoldPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetPellmoorPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetHexleyPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetCorvickPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetOrlaPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriPhyLoopbackWorkaroundAmbriB(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriPhyLoopbackPrepareAmbriB(NAL_ADAPTER_STRUCTURE* Adapter);
// Read-modify-writes: the Clear bits cleared, then the Set bits set.
void _NalAmbriUpdateMacRegister(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Set, u32 Clear);
void _NalAmbriUpdatePhyRegister16(NAL_ADAPTER_HANDLE Handle, u32 Register, u16 Set, u16 Clear);
void _NalAmbriUpdatePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register, u16 Set,
                                    u16 Clear);

// ---- Loopback scripts (ambri_i_loopscript.cpp) ----

// ForcedSpeedDuplex asking for the fastest speed a script knows.
inline constexpr u32 NAL_AMBRI_SPEED_MAX = 0x8000;
BOOLEAN _NalAmbriSetExternalLoopback(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings);
BOOLEAN _NalAmbriAFSetExternalLoopback(NAL_ADAPTER_STRUCTURE* Adapter, NAL_LINK_SETTINGS* Settings);
void _NalAmbriSetTarnExternalLoopback(NAL_ADAPTER_HANDLE Handle);
void _NalAmbriSetTarn2ExternalLoopback(NAL_ADAPTER_HANDLE Handle);
BOOLEAN _NalAmbriSetSerdesLoopback(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriSetPhyLoopbackChipset(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriSetPhyLoopbackAmbriPhyB(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriADSetPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
BOOLEAN _NalAmbriAFSetPhyLoopback(NAL_ADAPTER_STRUCTURE* Adapter, u16 Speed);
NAL_STATUS _NalAmbriSetLineLoopback(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriSetPhyLineLoopbackBit(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Enable, u32 Page,
                                          u32 Register);

// ---- Paged PHY, wake-up pages and mPHY (ambri_i_phypage.cpp) ----

NAL_STATUS _NalAmbriReadPhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                        u16* Value);
NAL_STATUS _NalAmbriWritePhyRegister16Ex(NAL_ADAPTER_HANDLE Handle, u32 Page, u32 Register,
                                         u16 Value);
// Pages 800 (Host FALSE) and 801 (Host TRUE) of the wex PHY.
NAL_STATUS _NalAmbriAccessWakeUpPhyRegister(NAL_ADAPTER_STRUCTURE* Adapter, u16 Register,
                                            u16* Value, BOOLEAN Read, BOOLEAN Host);
NAL_STATUS _NalAmbriReadMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Address, u32* Data);
NAL_STATUS _NalAmbriWriteMphyRegister(NAL_ADAPTER_HANDLE Handle, u32 Address, u32 Data,
                                      BOOLEAN Flag);
NAL_STATUS _NalAmbriInitMphy(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriApplyMphyGbeSettings(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetMphyGbeMode(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetPhyMediaMode(NAL_ADAPTER_HANDLE Handle, u16 Mode);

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
BOOLEAN _NalAmbriWaitEerdDone(NAL_ADAPTER_STRUCTURE* Adapter);
u16 _NalAmbriReadEerdWord(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset, BOOLEAN* Done);
NAL_STATUS _NalAmbriReadShadowRam16Eerd(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalAmbriCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum);
NAL_STATUS _NalAmbriVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriUpdateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle);
// AmbriL: the NVM words that load FLOP at reset made to match the flash part.
void _NalAmbriCheckFlashOpcodeWords(NAL_ADAPTER_HANDLE Handle);
// AmbriK and AmbriL: FLOP and its NVM words set from one opcode set, the
// shadow RAM committed, and the bank markers read back.
NAL_STATUS _NalAmbriFillAndCommitShadowRam(NAL_ADAPTER_STRUCTURE* Adapter, u8 DeviceErase,
                                           u8 SectorErase, u32 SectorSize, u8 NotSst);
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

// ---- Flash window and identification (ambri_i_flash.cpp) ----

NAL_STATUS _NalAmbriSetupFlashBar(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device);
void _NalAmbriSetupSerialFlashRegisters(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriSetupFlswRegisters(NAL_ADAPTER_STRUCTURE* Adapter);
// The before- and after-access hooks of the bit-banged serial-flash code.
void _NalAmbriRequestFlashAccess(NAL_ADAPTER_STRUCTURE* Adapter);
void _NalAmbriReleaseFlashAccess(NAL_ADAPTER_STRUCTURE* Adapter);
// Idempotent: every flash routine calls it first.
NAL_STATUS NalAmbriMapAndIdFlash(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriIsNvmInFlash(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalAmbriIsEepromValid(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalAmbriIdProtectedFlash(NAL_ADAPTER_STRUCTURE* Adapter);
// Unmaps the flash window (identification then maps it again).
void _NalAmbriReleaseFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter);
// AmbriAD and AmbriAF put their own flash routines in the table.
void _NalAmbriInstallModelFlashRoutines(NAL_ADAPTER_STRUCTURE* Adapter);

// ---- AmbriAD and AmbriAF flash modules (ambri_i_flashmod.cpp) ----

BOOLEAN _NalAmbriADIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalAmbriAFIsFlashModuleSupported(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
BOOLEAN _NalAmbriADIsFlashModuleSigned(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module);
// The NVM word holding the module's pointer.
NAL_STATUS _NalAmbriGetFlashModulePointerOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u8* WordOffset);
NAL_STATUS _NalAmbriAFGetFlashModulePointerWord(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                                u16* WordOffset);
NAL_STATUS _NalAmbriADGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                           u32* Offset);
NAL_STATUS _NalAmbriAFGetFlashModuleOffset(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                           u32* Offset);
NAL_STATUS _NalAmbriADGetFlashModuleOffsetFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                     NAL_FLASH_MODULES Module, const u8* Image,
                                                     u32 ImageSize, u32* Offset);
NAL_STATUS _NalAmbriAFGetFlashModuleOffsetFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                     NAL_FLASH_MODULES Module, const u8* Image,
                                                     u32 ImageSize, u32* Offset);
NAL_STATUS _NalAmbriADGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Size);
NAL_STATUS _NalAmbriAFGetFlashModuleSize(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                         u32* Size);
NAL_STATUS _NalAmbriADGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                   NAL_FLASH_MODULES Module, u8* Image,
                                                   u32 ImageSize, u32* Size);
NAL_STATUS _NalAmbriAFGetFlashModuleSizeFromBuffer(NAL_ADAPTER_HANDLE Handle,
                                                   NAL_FLASH_MODULES Module, u8* Image,
                                                   u32 ImageSize, u32* Size);
NAL_STATUS _NalAmbriADGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                              u8* Image, u32 ImageSize, u8** ModuleStart,
                                              u32* ModuleSize);
NAL_STATUS _NalAmbriAFGetModuleFromComboImage(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                              u8* Image, u32 ImageSize, u8** ModuleStart,
                                              u32* ModuleSize);
NAL_STATUS _NalAmbriADReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 OffsetInModule, u8* Buffer, u32 BufferSize);
NAL_STATUS _NalAmbriAFReadFlashModule(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_MODULES Module,
                                      u32 OffsetInModule, u8* Buffer, u32 BufferSize);
// TRUE when a write of Length bytes at Offset would touch the running
// firmware (or the shadow-RAM banks below 8192).
BOOLEAN _NalAmbriADIsProtectedRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Length);
BOOLEAN _NalAmbriAFIsProtectedRegion(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Length);
NAL_STATUS _NalAmbriADWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Length, u32 Offset,
                                       void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriAFWriteFlashRegion(NAL_ADAPTER_HANDLE Handle, u8* Data, u32 Length, u32 Offset,
                                       void (*Progress)(u32 Percent));
NAL_STATUS _NalAmbriAcquireFlashOwnershipAmbriAD(NAL_ADAPTER_HANDLE Handle, BOOLEAN WriteAccess);
NAL_STATUS _NalAmbriReleaseFlashOwnershipAmbriAD(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetFlashMappedAddress(NAL_ADAPTER_HANDLE Handle, u32* VirtualAddress,
                                          u64* PhysicalAddress);
NAL_STATUS _NalAmbriGetFlashInfo(NAL_ADAPTER_HANDLE Handle, NAL_FLASH_INFO* FlashInfo);
NAL_STATUS _NalAmbriGetFlashSize(NAL_ADAPTER_HANDLE Handle, u32* Size);
NAL_STATUS _NalAmbriGetFlashId(NAL_ADAPTER_HANDLE Handle, u16* FlashId);
u32 _NalAmbriGetEepromFlashSize(NAL_ADAPTER_HANDLE Handle);
// 0 protected, 1 not protected, 2 no flash, 4 not protected and firmware corrupted.
NAL_FLASH_MODE _NalAmbriGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriFlashWriteEnable(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriFlashWriteDisable(NAL_ADAPTER_HANDLE Handle);
// The verification-offset slot: adds the leading flash bytes a verify skips.
NAL_STATUS _NalAmbriVerifyFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Image, u32 ImageSize,
                                     u32* StartOffset);
NAL_STATUS _NalAmbriReadFlash8PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8* Value);
NAL_STATUS _NalAmbriReadFlash16PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value);
NAL_STATUS _NalAmbriReadFlash32PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value);
NAL_STATUS _NalAmbriWriteFlash8PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value);
NAL_STATUS _NalAmbriWriteFlash16PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value);
NAL_STATUS _NalAmbriWriteFlash32PortIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value);
NAL_STATUS _NalAmbriForceAccessToFlashByRegisters(NAL_ADAPTER_HANDLE Handle, u32 InitFlags);
BOOLEAN _NalAmbriHasSfpModule(NAL_ADAPTER_HANDLE Handle);

// ---- Manageability host interface (ambri_i_hostif.cpp) ----

NAL_STATUS _NalAmbriHostInterfaceCommand(NAL_ADAPTER_STRUCTURE* Adapter, u8 Command);
NAL_STATUS _NalAmbriSendHostInterfaceSequence(NAL_ADAPTER_STRUCTURE* Adapter);
// 0 minus the 8-bit sum of the first Length bytes.
u8 _NalAmbriHostInterfaceChecksum(const u8* Buffer, u16 Length);

// ---- Receive filters, RSS, BCN, wake-up filters, station addresses (ambri_i_filters.cpp) ----
// _NalAmbriSetupTupleFilters, _NalAmbriEnableRss and _NalAmbriEnableBcn are
// declared with the offload routines (ambri_txrx.h), _NalAmbriSetDefaultTupleFilters
// with the open's feature defaults (ambri_i.h).

NAL_STATUS _NalAmbriGetRssHwSpecs(NAL_ADAPTER_HANDLE Handle, u32* QueueCount, u32* TableSize);
u32 _NalAmbriGetRssRedirectionTableEntry(NAL_ADAPTER_HANDLE Handle, u32 Index);
NAL_STATUS _NalAmbriConfigureBcn(NAL_ADAPTER_HANDLE Handle, u8 Queue, u8 Filter, u16 EtherType,
                                 BOOLEAN Enable);
u32 _NalAmbriGetMaxFilterCount(NAL_ADAPTER_HANDLE Handle, u32 Kind);
NAL_STATUS _NalAmbriSetWakeUpFilters(NAL_ADAPTER_HANDLE Handle, u32 Filters);
NAL_STATUS _NalAmbriClearWakeUpStatus(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriGetWakeUpStatus(NAL_ADAPTER_HANDLE Handle, u32* Status);
NAL_STATUS _NalAmbriSetAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address);
BOOLEAN _NalAmbriIsReceiveAddressPresent(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Pool);
u32 _NalAmbriGetReceiveAddressCount(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS _NalAmbriSetTransmitContext(NAL_ADAPTER_HANDLE Handle, NAL_TRANSMIT_CONTEXT* Context);

// ---- Receive addresses, pools, VLAN filter, promiscuous modes (ambri_i_rxpool.cpp) ----

// 1 for an index past the hardware's 32 pairs.
NAL_STATUS _NalAmbriSetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u8* Address, u32 Index);
// 1 for an index at or beyond the receive-address count (outputs untouched).
NAL_STATUS _NalAmbriGetReceiveAddress(NAL_ADAPTER_HANDLE Handle, u32 Index, u8* Address, u64* Pool,
                                      BOOLEAN* Valid);
NAL_STATUS _NalAmbriSetQuepartMode(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
NAL_STATUS _NalAmbriGetQuepartCapabilities(NAL_ADAPTER_HANDLE Handle, u32* Pools,
                                           u32* QueuesPerPool, BOOLEAN* QueueIndexScaled);
NAL_STATUS _NalAmbriEnableVlanFiltering(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _NalAmbriIsVlanIdEnabled(NAL_ADAPTER_HANDLE Handle, u32 VlanId);
NAL_STATUS _NalAmbriSetPromiscuousMode(NAL_ADAPTER_HANDLE Handle, u32 Mode);
NAL_STATUS _NalAmbriSetStoreBadPacket(NAL_ADAPTER_HANDLE Handle, BOOLEAN KeepBadFrames);
NAL_STATUS _NalAmbriEnableMultiplePacketBuffers(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                u32* BufferCount);

// The K1 power state of the chipset-integrated models, from their group's
// hardware code when it is built in.
s32 ambr_configure_k1_AmbriO(struct ambr_hw* hw, bool enable);

// A flash pointer word of the NVM: bit 15 set counts the low 15 bits in
// 4 KB sectors, else the word is the byte offset.
inline u32 _NalAmbriDecodeFlashPointer(u16 Word) {
  return (Word & 0x8000) != 0 ? static_cast<u32>(Word & 0x7FFF) << 12 : Word;
}
