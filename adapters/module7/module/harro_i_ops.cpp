// The Harro operations installer: fills the adapter's operations table in
// eight groups, by the adapter's InitFlags word, the flash programming mode,
// the flash window and the register access path. A later store to a slot
// replaces an earlier one; slots no group fills keep the core's empty entry
// (not implemented). The open runs it twice: with what the InitFlags tell,
// then once the flash programming mode and the flash window are known.
#include <type_traits>

#include "harro_eeprom.h"
#include "harro_flash.h"
#include "harro_i.h"
#include "harro_i_aq.h"
#include "harro_i_link.h"
#include "harro_i_misc.h"
#include "harro_stats.h"
#include "harro_txrx.h"
#include "harro_update.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalmodule.h"

namespace {

// Stores Routine in Slot (the slot's type picks an overload).
template <typename Slot>
void Store(Slot& Entry, std::type_identity_t<Slot> Routine) {
  Entry = Routine;
}

// The flash programming modes the installer tells apart.
constexpr u32 kModeBlank = 4;
constexpr u32 kModeDebug = 1;

// 1. Every adapter.
void InstallAlways(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.InstallFamily = NalAnyFunc(_NalHarroInstallInterface);
  Ops.InitializeAdapter = NalAnyFunc(_NalHarroInitializeAdapter);
  Store(Ops.ReleaseAdapter, _NalHarroReleaseAdapter);
  Store(Ops.StartAdapter, _NalHarroStartAdapter);
  Store(Ops.StopAdapter, _NalHarroStopAdapter);
  Store(Ops.ResetAdapter, _NalHarroResetAdapter);
  Store(Ops.ResetAdapterEx, _NalHarroResetAdapterEx);
  Store(Ops.GetModuleNumber, _NalHarroGetModuleNumber);
  Store(Ops.GetRegisterBaseAddress, _NalHarroGetRegisterBaseAddress);
  Store(Ops.ReadMacRegister32, _NalHarroReadMacRegister32);
  Store(Ops.WriteMacRegister32, _NalHarroWriteMacRegister32);
  Store(Ops.ReadMsixRegister32, _NalGenericReadMsixRegister32);
  Store(Ops.WriteMsixRegister32, _NalGenericWriteMsixRegister32);
  Store(Ops.SetInterrupts, _NalHarroSetInterrupts);
  Store(Ops.GetFirmwareStatus, _NalHarroGetFirmwareStatus);
  Store(Ops.BlinkAdapterLeds, _NalHarroBlinkAdapterLeds);
  Store(Ops.BlinkAdapterLedsEx, _NalHarroBlinkAdapterLeds);
  Store(Ops.GetFirmwareRecoveryMode, _NalHarroGetFirmwareRecoveryMode);
  Store(Ops.GetFirmwareVersionString, _NalHarroGetFirmwareVersionString);
  Store(Ops.FindPfaSubmoduleOffsetInBuffer, _NalHarroFindPfaSubmoduleOffsetInBuffer);
  Store(Ops.ValidateImageForUpdate, _NalHarroValidateImageForUpdate);
  Store(Ops.FindPfaSubmoduleOffset, _NalHarroFindPfaSubmoduleOffset);
  Store(Ops.GetPfaSubmoduleLength, _NalHarroGetPfaSubmoduleLength);
  Store(Ops.GetPfaSubmoduleList, _NalHarroGetPfaSubmoduleList);
  Store(Ops.ReadPfa, _NalHarroReadPfaModule);
  Store(Ops.FindPfaSubmoduleInBuffer, _NalHarroFindPfaSubmoduleInBuffer);
  Store(Ops.WriteActivate, _NalHarroWriteActivate);
  Store(Ops.GetFwLog, _NalHarroGetFwLog);
  Store(Ops.SetWakeUpFilters, _NalHarroSetWakeUpFilters);
  Store(Ops.ClearWakeUpStatus, _NalHarroClearWakeUpStatus);
  Store(Ops.GetWakeUpStatus, _NalHarroGetWakeUpStatus);
  Store(Ops.GetFirmwareLockdownSupport, _NalHarroGetFwLockdownSupport);
  Store(Ops.GetFirmwareLockdownStatus, _NalHarroGetFwLockdownStatus);
  Store(Ops.GetMsiCapability, _NalGenericGetMsiCapability);
  Store(Ops.WriteFpxPackage, _NalHarroWriteFpxPackage);
  Store(Ops.ReadFpxPackageSelected, _NalHarroReadFpxPackageSelected);
  Store(Ops.GetFpxPackageInfo, _NalHarroGetFpxPackageInfo);
  Store(Ops.GetFpxPackageInfoFromBuffer, _NalHarroGetFpxPackageInfoFromBuffer);
  Store(Ops.TestFpxPackage, _NalHarroTestFpxPackage);
  Store(Ops.GetFlashProgrammingMode, _NalHarroGetFlashProgrammingMode);
  Store(Ops.FlashImageType, _NalHarroGetFlashImageType);
  Store(Ops.IsOptInSupported, _NalHarroIsOptInSupported);
  Store(Ops.UpdateMinimalSecurityRevision, _NalHarroUpdateMinimalSecurityRevision);
  Store(Ops.ActivateNewFirmware, _NalHarroActivateNewFirmware);
  Store(Ops.IsPendingUpdate, _NalHarroIsPendingUpdate);
  Store(Ops.IsEomDone, _NalHarroIsEomDone);
  Store(Ops.PrepareUpdate, _NalHarroPrepareUpdate);
}

// 2. Admin and control queues (any of the adapter flags 0xF0000000).
void InstallAdminQ(NAL_ADAPTER_INTERFACE& Ops, u32 Mode) {
  if (Mode != kModeBlank) {
    Store(Ops.SetAdapterMacAddress, _NalHarroSetAdapterMacAddressAq);
    Store(Ops.ReadAdapterMacAddress, _NalHarroReadAdapterMacAddressAq);
  }
  Store(Ops.InitializeAdminQ, _NalHarroInitializeAdminQ);
  Store(Ops.ShutdownAdminQ, _NalHarroShutdownAdminQ);
  Store(Ops.SendAdminQCmd, _NalHarroSendAdminQCmd);
  Store(Ops.CleanAdminQ, _NalHarroCleanAdminQ);
  Store(Ops.ReceiveAdminQCmd, _NalHarroReceiveAdminQCmd);
  Store(Ops.WriteNvmFeatureConfig, _NalHarroWriteNvmConfig);
  Store(Ops.ReadNvmFeatureConfig, _NalHarroReadNvmConfig);
  Store(Ops.WriteNvmImmediateConfig, _NalHarroWriteNvmConfigEx);
  Store(Ops.ReadNvmImmediateConfig, _NalHarroReadNvmConfigEx);
  Store(Ops.SaveFactorySettings, _NalHarroSaveFactorySettings);
  Store(Ops.CheckFwApiSupport, _NalHarroCheckFwApiSupport);
  Store(Ops.InitializeControlQ, _NalHarroInitializeControlQ);
  Store(Ops.ShutdownControlQ, _NalHarroShutdownControlQ);
  Store(Ops.SendControlQCmd, _NalHarroSendControlQCmd);
  Store(Ops.CleanControlQ, _NalHarroCleanControlQ);
  Store(Ops.ReceiveControlQCmd, _NalHarroReceiveControlQCmd);
  Store(Ops.IsControlQSupported, _NalHarroIsControlQSupported);
}

// 3. Shadow RAM (adapter flag 0x20000000).
void InstallShadowRam(NAL_ADAPTER_INTERFACE& Ops, u32 Mode) {
  Store(Ops.SetAdapterMacAddress, _NalHarroSetAdapterMacAddress);
  Store(Ops.ReadAdapterMacAddress, _NalHarroReadAdapterMacAddress);
  Store(Ops.GetShadowRamSize, _NalHarroGetShadowRamSize);
  Store(Ops.GetNvmVersionString, _NalHarroGetNvmVersionString);
  Store(Ops.GetNvmVersionStringFromImage, _NalHarroGetNvmVersionStringFromImage);
  // NalIsShadowRamPointerWord: the table has no slot of its own.
  Store(Ops.ReadETrackId, _NalHarroReadETrackId);
  Store(Ops.WriteETrackId, _NalHarroWriteETrackId);
  Store(Ops.ReadPbaString, _NalHarroReadPartNumberString);
  Store(Ops.WriteShadowRam16, _NalHarroWriteShadowRam16);
  Store(Ops.ReadShadowRam16, _NalHarroReadShadowRam16);
  Store(Ops.ReadShadowRamBuffer16, _NalHarroReadShadowRamBuffer16);
  Store(Ops.VerifyShadowRamSwChecksum, _NalHarroVerifyShadowRamSwChecksum);
  Store(Ops.CalculateShadowRamSwChecksum, _NalHarroCalculateShadowRamSwChecksum);
  Store(Ops.WriteShadowRamImage, _NalHarroWriteShadowRamImage);
  Store(Ops.WriteSharedShadowRamImage, _NalHarroWriteSharedShadowRamImage);
  Store(Ops.ReadMacAddressFromEeprom, _NalHarroReadMacAddressFromEeprom);
  Store(Ops.ReadMacAddressByIndex, _NalHarroReadMacAddressByIndex);
  Store(Ops.WriteMacAddressToEeprom, _NalHarroWriteMacAddressToEeprom);
  Store(Ops.GetNetlistVersionString, _NalHarroGetNetlistVersionString);
  if (Mode == kModeBlank) {
    Store(Ops.WriteMacAddressByIndex, _NalHarroSpiWriteMacAddressByIndex);
    Store(Ops.UpdateShadowRamSwChecksum, _NalHarroSpiUpdateChecksum);
    Store(Ops.WriteSharedFlashImageEx, _NalHarroSpiWriteFlashImageEx);
  } else {
    Store(Ops.WriteMacAddressByIndex, _NalHarroWriteMacAddressByIndex);
    Store(Ops.UpdateShadowRamSwChecksum, _NalHarroUpdateShadowRamSwChecksum);
  }
}

// The flash reads through the admin queue.
void InstallAqFlashReads(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.ReadFlash8, _NalHarroReadFlash8);
  Store(Ops.ReadFlash16, _NalHarroReadFlash16);
  Store(Ops.ReadFlash32, _NalHarroReadFlash32);
}

// 4. Flash (adapter flag 0x40000000).
void InstallFlash(NAL_ADAPTER_INTERFACE& Ops, u32 Mode, bool FlashMapped) {
  Store(Ops.AcquireFlashOwnership, _NalHarroAcquireFlashOwnership);
  Store(Ops.ReleaseFlashOwnership, _NalHarroReleaseFlashOwnership);
  Store(Ops.ReadFlashImage, _NalHarroReadFlashImageByPages);
  Store(Ops.VerifyFlash, _NalGenericVerifyFlashImage);
  Store(Ops.IsFlashModuleSupported, _NalHarroIsFlashModuleSupported);
  Store(Ops.IsFlashModuleSigned, _NalHarroIsFlashModuleSigned);
  Store(Ops.GetFlashModuleSizeFromBuffer, _NalHarroGetFlashModuleSizeFromBuffer);
  Store(Ops.GetModuleFromComboImage, _NalHarroGetModuleFromComboImage);
  if (FlashMapped) {
    Store(Ops.ReadFlash8, _NalMemMappedReadFlash8);
    Store(Ops.ReadFlash16, _NalMemMappedReadFlash16);
    Store(Ops.ReadFlash32, _NalMemMappedReadFlash32);
  } else if (Mode == kModeBlank || Mode == kModeDebug) {
    Store(Ops.ReadFlash8, _NalHarroSpiReadFlash8);
    Store(Ops.ReadFlash16, _NalHarroSpiReadFlash16);
    Store(Ops.ReadFlash32, _NalHarroSpiReadFlash32);
  } else {
    InstallAqFlashReads(Ops);
  }
  if (Mode == kModeBlank || Mode == kModeDebug) {
    Store(Ops.GetFlashSize, _NalHarroSpiGetFlashSize);
    Store(Ops.EraseFlashImage, _NalHarroSpiEraseFlashImage);
    Store(Ops.WriteFlashImage, _NalHarroSpiWriteFlashImage);
    Store(Ops.WriteFlashImageEx, _NalHarroSpiWriteFlashImageEx);
  }
  if (Mode == 0 || Mode == kModeDebug) {
    Store(Ops.GetFlashModuleSize, _NalHarroGetFlashModuleSize);
    Store(Ops.GetFlashModulePointerOffset, _NalHarroGetFlashModulePointerOffset);
    Store(Ops.GetFlashModuleOffset, _NalHarroGetFlashModuleOffset);
    Store(Ops.ReadFlashModule, _NalHarroReadFlashModule);
    Store(Ops.UpdateFlashModule, _NalHarroUpdateFlashModule);
    Store(Ops.UpdateFlashModuleEx, _NalHarroUpdateFlashModuleEx);
    Store(Ops.WriteSharedFlashImageEx, _NalHarroWriteSharedFlashImageEx);
    Store(Ops.VerifyNvm, _NalHarroVerifyNvm);
    Store(Ops.VerifyNvmModule, _NalGenericVerifyNvmModule);
    Store(Ops.SaveFactorySettings, _NalHarroSaveFactorySettings);
  }
}

// 5. AltRAM.
void InstallAltRam(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.ReadAltRam32, _NalHarroReadAltRam32);
  Store(Ops.WriteAltRam32, _NalHarroWriteAltRam32);
  Store(Ops.GetAltRamSize, _NalHarroGetAltRamSize);
}

// 6. Register access through the base driver.
void InstallBaseDriverAccess(NAL_ADAPTER_INTERFACE& Ops, u32 AdapterFlags) {
  Store(Ops.ReadMacRegister32, _NalBaseDriverReadRegister32);
  Store(Ops.WriteMacRegister32, _NalBaseDriverWriteRegister32);
  if (AdapterFlags & NAL_HARRO_INIT_FLASH) InstallAqFlashReads(Ops);
}

// 7. Transmit, receive and link queries (adapter flag 0x80000000).
void InstallTxRx(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.GetMaximumPacketSize, _NalHarroGetMaximumPacketSize);
  Store(Ops.AllocateTransmitResources, _NalHarroAllocateTransmitResources);
  Store(Ops.AllocateReceiveResources, _NalHarroAllocateReceiveResources);
  Store(Ops.FreeTransmitResources, _NalHarroFreeTransmitResources);
  Store(Ops.FreeReceiveResources, _NalHarroFreeReceiveResources);
  Store(Ops.FreeReceiveResourcesPerQueue, _NalHarroFreeReceiveResourcesPerQueue);
  Store(Ops.GetTransmitDescriptorRingSize, _NalHarroGetTransmitDescriptorRingSize);
  Store(Ops.GetReceiveDescriptorRingSize, _NalHarroGetReceiveDescriptorRingSize);
  Store(Ops.GetTransmitQueueInfo, _NalHarroGetTransmitQueueStructure);
  Store(Ops.GetReceiveQueueInfo, _NalHarroGetReceiveQueueStructure);
  Store(Ops.GetTransmitQueueInfoOnQueue, _NalHarroGetTransmitQueueStructureOnQueue);
  Store(Ops.GetReceiveQueueInfoOnQueue, _NalHarroGetReceiveQueueStructureOnQueue);
  Store(Ops.SetRxDescriptorType, _NalHarroSetRxDescriptorType);
  Store(Ops.GetRxDescriptorType, _NalHarroGetRxDescriptorType);
  Store(Ops.GetTxQueueCount, _NalHarroGetTxQueueCount);
  Store(Ops.GetRxQueueCount, _NalHarroGetRxQueueCount);
  Store(Ops.GetCurrentTxQueue, _NalHarroGetCurrentTxQueue);
  Store(Ops.GetCurrentRxQueue, _NalHarroGetCurrentRxQueue);
  Store(Ops.SetCurrentTxQueue, _NalHarroSetCurrentTxQueue);
  Store(Ops.SetCurrentRxQueue, _NalHarroSetCurrentRxQueue);
  Store(Ops.DisableRxQueue, _NalHarroDisableRxQueue);
  Store(Ops.IsQueueEnabled, _NalHarroIsQueueEnabled);
  Store(Ops.GetSupportedResourceCalculationMethods,
        _NalHarroGetSupportedResourceCalculationMethods);
  Store(Ops.SetResourceCalculationMethod, _NalHarroSetResourceCalculationMethod);
  Store(Ops.GetTransmitResourceCountOnQueue, _NalGenericGetTransmitResourceCountOnQueue);
  Store(Ops.GetReceiveResourceCountOnQueue, _NalHarroGetReceiveResourceCount);
  Store(Ops.GetTransmitDescriptorCountOnQueue, _NalHarroGetTransmitDescriptorCountOnQueue);
  Store(Ops.SetTransmitUnit, _NalHarroSetTransmitUnit);
  Store(Ops.SetReceiveUnit, _NalHarroSetReceiveUnit);
  Store(Ops.TransmitPackets, _NalHarroTransmitPackets);
  Store(Ops.LoadPackets, _NalHarroLoadPackets);
  Store(Ops.TransmitDataOnQueue, _NalHarroTransmitData);
  Store(Ops.TransmitDescriptorOnQueue, _NalHarroTransmitDescriptorOnQueue);
  Store(Ops.TransmitDataOnQueueAndConfirm, _NalHarroTransmitDataAndConfirm);
  Store(Ops.TransmitDataAndDescriptorOnQueue, _NalHarroTransmitDataAndDescriptorOnQueue);
  Store(Ops.TransmitDataOnQueueAndConfirmEx, _NalHarroTransmitDataOnQueueAndConfirmEx);
  Store(Ops.ReceiveDataOnQueue, _NalHarroReceiveData);
  Store(Ops.ReceiveDataAndDescriptorOnQueue, _NalHarroReceiveDataAndDescriptorOnQueue);
  Store(Ops.GetMaximumPacketSize, _NalHarroGetMaximumPacketSize);
  Store(Ops.GetAdapterStatistics, _NalHarroGetAdapterStatistics);
  Store(Ops.UpdatePacketCounters, _NalHarroUpdatePacketCounters);
  Store(Ops.ClearAdapterStatistics, _NalHarroClearAdapterStatistics);
  Store(Ops.GetLinkMode, _NalHarroGetLinkMode);
  Store(Ops.GetMediaType, _NalHarroGetMediaType);
  Store(Ops.GetSfpType, _NalHarroGetSfpType);
  Store(Ops.GetLinkCapabilities, _NalHarroGetLinkCapabilities);
  Store(Ops.SetPromiscuousMode, _NalHarroSetPromiscuousMode);
  Store(Ops.HasLinkStatusChanged, _NalHarroHasLinkStatusChanged);
}

// 8. Link, PHY, FEC, I2C and side band: every adapter.
void InstallLink(NAL_ADAPTER_INTERFACE& Ops) {
  Store(Ops.ResetLink, _NalHarroResetLink);
  Store(Ops.GetLinkState, _NalHarroGetLinkState);
  Store(Ops.GetLinkSettings, _NalHarroGetLinkSettings);
  Store(Ops.ReadPhyRegister16, _NalHarroReadPhyRegister16);
  Store(Ops.WritePhyRegister16, _NalHarroWritePhyRegister16);
  Store(Ops.ReadPhyRegister16Ex, _NalHarroReadPhyRegister16Ex);
  Store(Ops.WritePhyRegister16Ex, _NalHarroWritePhyRegister16Ex);
  Store(Ops.GetFecMode, _NalHarroGetFecMode);
  Store(Ops.GetFecCapabilities, _NalHarroGetFecCapabilities);
  Store(Ops.SetFecMode, _NalHarroSetFecMode);
  Store(Ops.ReadI2CByte, _NalHarroReadI2CByte);
  Store(Ops.WriteI2CByte, _NalHarroWriteI2CByte);
  Store(Ops.ReadI2CEeprom8, _NalHarroReadI2CEeprom8);
  Store(Ops.WriteI2CEeprom8, _NalHarroWriteI2CEeprom8);
  Store(Ops.ReadSbQuellRegister, _NalHarroReadSbQuellRegister);
  Store(Ops.WriteSbQuellRegister, _NalHarroWriteSbQuellRegister);
}

}  // namespace

void _NalHarroInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  if (Adapter == nullptr) return;
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  harro_hw* hw = static_cast<harro_hw*>(Adapter->PrivateData);

  InstallAlways(ops);
  const u32 mode = NalGetFlashProgrammingMode(Adapter);
  const u32 flags = Adapter->InitFlags;

  if (flags & NAL_HARRO_INIT_AQ_USERS) InstallAdminQ(ops, mode);
  if (flags & NAL_HARRO_INIT_EEPROM) InstallShadowRam(ops, mode);
  if (flags & NAL_HARRO_INIT_FLASH) InstallFlash(ops, mode, Adapter->FlashInfo.VirtualAddress != 0);
  const bool tools_in_csr = hw != nullptr && hw->tools_aq_in_csr;
  if (flags != 0 && (!NalIsDriverlessMode() || tools_in_csr)) InstallAltRam(ops);
  if ((InitFlags & NAL_HARRO_INIT_FORCE_BASE_DRIVER) ||
      ((InitFlags & NAL_HARRO_INIT_BASE_DRIVER_ALLOWED) && Adapter->BaseDriverPresent &&
       NalIsDriverlessMode())) {
    if (hw != nullptr) hw->base_driver_reg_access = 1;
    InstallBaseDriverAccess(ops, flags);
  }
  if (flags & NAL_HARRO_INIT_TXRX) InstallTxRx(ops);
  InstallLink(ops);
}
