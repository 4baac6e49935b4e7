// The Fenra operations installer: fills the adapter's operations table by
// access mode, InitFlags, driverless mode, MAC type, device ID and NVM
// state. It writes the lifecycle rows, calls the areas' parts in a fixed
// order (a later assignment overwrites an earlier one), then writes the
// rows of the core's routines and of the routines later work brings. The
// open calls it three times; each call writes every row again.
#include "fenra_i.h"

#include "fenra_eeprom.h"

#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalflashserial.h"
#include "nalmodule.h"
#include "nalprivate.h"

namespace {

// The conditions of the table, settled once per call.
NAL_FENRA_INSTALL_STATE StateOf(NAL_ADAPTER_STRUCTURE* Adapter, u32 ArgumentFlags) {
  NAL_FENRA_INSTALL_STATE state = {};
  state.ArgumentFlags = ArgumentFlags;
  state.InitFlags = Adapter->InitFlags;
  state.Driverless = NalIsDriverlessMode();
  state.OwnAdminQ = state.InitFlags != 0 && !state.Driverless;
  state.BaseDriverChannel = state.Driverless && Adapter->DriverlessChannel >= 0;
  state.BlankNvm =
      Adapter->PrivateData != nullptr && _NalFenraIsBlankNvmMode(Adapter) == 1;
  state.DebugFirmware = _NalFenraIsDebugFirmware(Adapter) == 1;
  state.FlashMapped = Adapter->FlashInfo.VirtualAddress != 0;
  state.MacType = Adapter->MacType;
  state.DeviceId = Adapter->DeviceId;
  return state;
}

// The rows every adapter gets that belong to the open and to the core.
void InstallLifecycle(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.InstallFamily = NalAnyFunc(_NalFenraInstallInterface);
  Ops.InitializeAdapter = NalAnyFunc(_NalFenraInitializeAdapter);
  Ops.ReleaseAdapter = _NalFenraReleaseAdapter;
  Ops.GetMsixRegisterSpaceSize = _NalFenraGetMsixRegisterSpaceSize;
  Ops.ReadMsixRegister32 = _NalGenericReadMsixRegister32;
  Ops.WriteMsixRegister32 = _NalGenericWriteMsixRegister32;
  Ops.SerialFlashWriteStatusRegister = NalAnyFunc(_NalSerialFlashWriteStatusRegister);
}

// The areas' parts, in the order of fenra_i.h.
void InstallAreas(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                  const NAL_FENRA_INSTALL_STATE& State) {
  using Installer = void (*)(NAL_ADAPTER_STRUCTURE*, NAL_ADAPTER_INTERFACE&,
                             const NAL_FENRA_INSTALL_STATE&);
  const Installer areas[] = {
      _NalFenraInstallAdminQOperations,   _NalFenraInstallSwitchOperations,
      _NalFenraInstallMiscOperations,     _NalFenraInstallPhyOperations,
      _NalFenraInstallLinkOperations,     _NalFenraInstallLinkModeOperations,
      _NalFenraInstallLoopbackOperations, _NalFenraInstallI2cOperations,
      _NalFenraInstallExternalPhyOperations,
  };
  for (const Installer area : areas) {
    if (area != nullptr) area(Adapter, Ops, State);
  }
}

// The flash write enable and disable of a Fenra flash: nothing to do.
NAL_STATUS FlashWriteNoOp(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

// The rows of the core's routines the operations table gives and of the
// routines later work brings, under the table's conditions, in its order
// (the outside-PHY rows after the areas' PHY rows they overwrite).
void InstallLaterRows(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops,
                      const NAL_FENRA_INSTALL_STATE& state) {
  (void)Adapter;
  {
    Ops.ValidateImageForUpdate = _NalFenraValidateImageForUpdate;
  }
  if (state.OwnAdminQ || state.BaseDriverChannel) {
    Ops.RunOemPostUpdate = _NalFenraRunOemPostUpdate;
  }
  // NVM configuration fields: the current set in the feature-configuration
  // slots, the default set in the immediate-configuration slots; under the
  // Tools AQ with the module's own queue, under the NVM lock through the
  // base driver's channel.
  if (state.OwnAdminQ) {
    Ops.ReadNvmFeatureConfig = _NalFenraReadNvmConfig;
    Ops.WriteNvmFeatureConfig = _NalFenraWriteNvmConfig;
    Ops.ReadNvmImmediateConfig = _NalFenraReadNvmDefaultConfig;
    Ops.WriteNvmImmediateConfig = _NalFenraWriteNvmDefaultConfig;
  }
  if (state.BaseDriverChannel) {
    Ops.ReadNvmFeatureConfig = _NalFenraReadNvmConfigBaseDriverMode;
    Ops.WriteNvmFeatureConfig = _NalFenraWriteNvmConfigBaseDriverMode;
    Ops.ReadNvmImmediateConfig = _NalFenraReadNvmDefaultConfigBaseDriverMode;
    Ops.WriteNvmImmediateConfig = _NalFenraWriteNvmDefaultConfigBaseDriverMode;
  }
  {
    Ops.GetPhyFirmwareVersion = _NalAquantiaGetExternalPhyFirmwareVersion;
  }
  if (_NalFenraIsAquantiaPhyDevice(state.DeviceId)) {
    Ops.WritePhyFlash8 = _NalFenraWritePhyFlash8;
    Ops.ReadPhyFlash8 = _NalFenraReadPhyFlash8;
    Ops.WritePhyFlashImage = _NalFenraWritePhyFlashImage;
    Ops.ReadPhyFlashImage = _NalFenraReadPhyFlashImage;
    Ops.ErasePhyFlash = _NalFenraErasePhyFlash;
    Ops.DetectPhyFlash = _NalFenraDetectPhyFlash;
    Ops.WritePhyFlash16 = _NalWritePhyFlash16;
    Ops.WritePhyFlash32 = _NalWritePhyFlash32;
    Ops.ReadPhyFlash16 = _NalReadPhyFlash16;
    Ops.ReadPhyFlash32 = _NalReadPhyFlash32;
    Ops.AcquirePhyFlashOwnership = _NalFenraAqantiaAcquirePhyFlashOwnership;
    Ops.ReleasePhyFlashOwnership = _NalFenraAqantiaReleasePhyFlashOwnership;
    Ops.ResetPhy = _NalFenraAquantiaResetPhy;
  }
  if (_NalFenraIsMarrowdalePhyDevice(state.DeviceId)) {
    Ops.GetPhyFirmwareVersionEx = _NalFenraMarrowdaleGetPhyFirmwareVersionEx;
    Ops.GetPhyFirmwareVersionString = _NalFenraMarrowdaleGetPhyFirmwareVersionString;
  }
  if (_NalFenraIsCortinaPhyDevice(state.DeviceId)) {
    Ops.ReadPhyEeprom8 = _NalCortinaReadPhyEeprom8;
    Ops.WritePhyEeprom8 = _NalCortinaWritePhyEeprom8;
    Ops.ErasePhyEeprom = _NalCortinaErasePhyEeprom;
    Ops.ReadPhyEepromImage = _NalFenraCortinaReadPhyEepromImage;
    Ops.WritePhyEepromImage = _NalFenraCortinaWritePhyEepromImage;
    Ops.DetectPhyEeprom = _NalFenraCortinaDetectI2CPhyEeprom;
    Ops.ResetPhy = _NalFenraCortinaResetPhy;
    Ops.GetPhyAddress = _NalCortinaGetPhyAddress;
    Ops.GetPhyFirmwareVersion = _NalCortinaGetPhyFirmwareVersion;
    Ops.GetPhyFirmwareVersionEx = _NalCortinaGetPhyFirmwareVersionEx;
    Ops.GetPhyFirmwareVersionString = _NalCortinaGetPhyFirmwareVersionString;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS)) {
    Ops.GetShadowRamSize = _NalFenraGetShadowRamSize;
    Ops.GetNvmVersionString = _NalFenraGetNvmVersionString;
    Ops.GetNvmVersionStringFromImage = _NalFenraGetNvmVersionStringFromBuffer;
    Ops.ReadMacAddressFromEeprom = _NalFenraReadMacAddressFromEeprom;
    Ops.WriteMacAddressToEeprom = _NalFenraWriteMacAddressToEeprom;
    Ops.ReadMacAddressByIndex = _NalFenraReadMacAddressByIndex;
    Ops.WriteShadowRamImage = _NalFenraWriteShadowRamImage;
    Ops.WriteShadowRamImageToBuffer = _NalFenraWriteShadowRamImageToBuffer;
    Ops.WriteShadowRamImageKeepConfig = _NalFenraWriteShadowRamImageKeepConfig;
    Ops.WriteSharedShadowRamImage = _NalFenraWriteSharedShadowRamImage;
    Ops.ReadETrackId = _NalFenraReadETrackId;
    Ops.WriteETrackId = _NalFenraWriteETrackId;
    Ops.WriteShadowRam16 = _NalFenraWriteShadowRam16;
    Ops.ReadShadowRam16 = _NalFenraReadShadowRam16;
    Ops.ReadShadowRamBuffer16 = _NalFenraReadShadowRamBuffer16;
    Ops.VerifyShadowRamSwChecksum = _NalFenraVerifyShadowRamSwChecksum;
    Ops.CalculateShadowRamSwChecksum = _NalFenraCalculateShadowRamSwChecksum;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && state.BlankNvm) {
    Ops.WriteShadowRamBuffer16 = _NalFenraSrRegWriteShadowRamBuffer16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && !state.BlankNvm) {
    Ops.WriteShadowRamBuffer16 = _NalFenraWriteShadowRamBuffer16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && state.BlankNvm) {
    Ops.WriteMacAddressByIndex = _NalFenraBlankFlashWriteMacAddressByIndex;
    Ops.UpdateShadowRamSwChecksum = _NalFenraBlankFlashUpdateChecksum;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && !state.BlankNvm) {
    Ops.WriteMacAddressByIndex = _NalFenraWriteMacAddressByIndex;
    Ops.UpdateShadowRamSwChecksum = _NalFenraUpdateShadowRamSwChecksum;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && state.BaseDriverChannel) {
    Ops.WriteShadowRam16 = _NalFenraBaseDriverWriteEeprom16;
    Ops.ReadShadowRam16 = _NalFenraBaseDriverReadEeprom16;
    Ops.ReadShadowRamBuffer16 = _NalFenraBaseDriverReadEepromBuffer16;
    Ops.UpdateShadowRamSwChecksum = _NalFenraBaseDriverUpdateEepromChecksum;
    Ops.WriteSharedShadowRamImage = _NalFenraBaseDriverWriteSharedEepromImage;
    Ops.VerifyShadowRamSwChecksum = _NalFenraBaseDriverVerifyShadowRamSwChecksum;
    Ops.WriteShadowRamBuffer16 = _NalFenraBaseDriverWriteShadowRamBuffer16;
    Ops.VerifyNvm = _NalFenraVerifyNvm;
    Ops.VerifyNvmModule = _NalGenericVerifyNvmModule;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.FlashMapped) {
    Ops.ReadFlash32 = _NalFenraMemMappedReadFlash32;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.FlashMapped && state.BlankNvm) {
    Ops.ReadFlash32 = _NalFenraSerialReadFlash32;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.FlashMapped && !state.BlankNvm) {
    Ops.ReadFlash32 = _NalFenraAqReadFlash32;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.FlashMapped) {
    Ops.ReadFlash16 = _NalFenraMemMappedReadFlash16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.FlashMapped && state.BlankNvm) {
    Ops.ReadFlash16 = _NalFenraSerialReadFlash16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.FlashMapped && !state.BlankNvm) {
    Ops.ReadFlash16 = _NalFenraAqReadFlash16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.FlashMapped) {
    Ops.ReadFlash8 = _NalFenraMemMappedReadFlash8;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.FlashMapped && state.BlankNvm) {
    Ops.ReadFlash8 = _NalFenraSerialReadFlash8;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.FlashMapped && !state.BlankNvm) {
    Ops.ReadFlash8 = _NalFenraAqReadFlash8;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH)) {
    Ops.ReadFlashImage = _NalFenraReadFlashImage;
    Ops.GetFlashSize = _NalFenraGetFlashSize;
    Ops.GetFlashId = _NalFenraGetFlashId;
    Ops.GetFlashInfo = _NalFenraGetFlashInfo;
    Ops.AcquireFlashOwnership = _NalFenraAcquireFlashOwnership;
    Ops.ReleaseFlashOwnership = _NalFenraReleaseFlashOwnership;
    Ops.IsNvmConfigSupported = _NalFenraIsNvmConfigAccessSupported;
    Ops.IsOptInSupported = _NalFenraIsOptInSupported;
    Ops.UpdateMinimalSecurityRevision = _NalFenraUpdateMinimalSecurityRevision;
    Ops.FlashWriteEnable = FlashWriteNoOp;
    Ops.FlashWriteDisable = FlashWriteNoOp;
    Ops.VerifyFlash = _NalGenericVerifyFlashImage;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType == NAL_FENRAB) {
    Ops.GetFlashSize = _NalTnhGetFlashSize;
    Ops.EraseFlashImage = _NalTnhEraseFlashImage;
    Ops.WriteFlashImage = _NalTnhWriteFlashImage;
    Ops.WriteFlashImageEx = _NalTnhWriteFlashImageEx;
    Ops.WriteSharedFlashImageEx = _NalTnhWriteFlashImageEx;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB) {
    Ops.EraseFlashImage = _NalFenraEraseFlashImage;
    Ops.EraseFlashRegion = _NalFenraEraseFlashRegion;
    Ops.WriteFlashImage = _NalFenraWriteFlashImage;
    Ops.WriteFlashImageEx = _NalFenraWriteFlashImageEx;
    Ops.WriteSharedFlashImageEx = _NalFenraWriteFlashImageEx;
    Ops.WriteFlashRegion = _NalFenraWriteFlashRegion;
    Ops.WriteFlashRegionEx = _NalFenraWriteFlashRegionEx;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB && state.FlashMapped && state.BlankNvm) {
    Ops.WriteFlash32 = _NalFenraMemMappedWriteFlash32;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB && !(state.FlashMapped && state.BlankNvm)) {
    Ops.WriteFlash32 = _NalFenraEmpWriteFlash32;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB && state.FlashMapped && state.BlankNvm) {
    Ops.WriteFlash16 = _NalFenraMemMappedWriteFlash16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB && !(state.FlashMapped && state.BlankNvm)) {
    Ops.WriteFlash16 = _NalFenraEmpWriteFlash16;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB && state.FlashMapped && state.BlankNvm) {
    Ops.WriteFlash8 = _NalFenraMemMappedWriteFlash8;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && (state.BlankNvm || state.DebugFirmware) && state.MacType != NAL_FENRAB && !(state.FlashMapped && state.BlankNvm)) {
    Ops.WriteFlash8 = _NalFenraEmpWriteFlash8;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && !state.BlankNvm) {
    Ops.IsFlashModuleSupported = _NalFenraIsFlashModuleSupported;
    Ops.IsFlashModuleSigned = _NalFenraIsFlashModuleSigned;
    Ops.GetFlashModuleSize = _NalFenraGetFlashModuleSize;
    Ops.GetFlashModuleSizeFromBuffer = _NalFenraGetFlashModuleSizeFromBuffer;
    Ops.GetFlashModulePointerOffset = _NalFenraGetFlashModulePointerOffset;
    Ops.GetFlashModuleOffset = _NalFenraGetFlashModuleOffset;
    Ops.GetModuleFromComboImage = _NalFenraGetModuleFromComboImage;
    Ops.WriteSharedFlashImageEx = _NalFenraWriteSharedFlashImageEx;
    Ops.ReadFlashModule = _NalFenraReadFlashModule;
    Ops.UpdateFlashModule = _NalFenraUpdateFlashModule;
    Ops.VerifyNvm = _NalFenraVerifyNvm;
    Ops.VerifyNvmModule = _NalGenericVerifyNvmModule;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.BaseDriverChannel) {
    Ops.ReadFlash32 = _NalFenraBaseDriverReadFlash32;
    Ops.ReadFlash16 = _NalFenraBaseDriverReadFlash16;
    Ops.ReadFlash8 = _NalFenraBaseDriverReadFlash8;
    Ops.ReadFlashImage = _NalFenraBaseDriverReadFlashImage;
    Ops.ReadFlashModule = _NalFenraBaseDriverReadFlashModule;
    Ops.AcquireFlashOwnership = _NalFenraBaseDriverAcquireFlashOwnership;
    Ops.ReleaseFlashOwnership = _NalFenraBaseDriverReleaseFlashOwnership;
    Ops.UpdateFlashModule = _NalFenraBaseDriverUpdateFlashModule;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.BaseDriverChannel && state.MacType == NAL_FENRAB) {
    Ops.GetFlashSize = _NalTnhBaseDriverGetFlashSize;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.BaseDriverChannel && state.MacType != NAL_FENRAB) {
    Ops.GetFlashSize = _NalFenraBaseDriverGetFlashSize;
  }
  if ((state.InitFlags & NAL_FENRA_INIT_FLASH) && state.BaseDriverChannel) {
    Ops.VerifyNvm = _NalFenraVerifyNvm;
    Ops.VerifyNvmModule = _NalGenericVerifyNvmModule;
    Ops.WriteSharedFlashImageEx = _NalFenraWriteSharedFlashImageEx;
  }
  {
    Ops.SetPromiscuousMode = _NalFenraSetPromiscueousMode;
    Ops.ReadAdapterMacAddress = _NalFenraReadAdapterMacAddress;
    Ops.SetAdapterMacAddress = _NalFenraSetAdapterMacAddress;
    Ops.SetStoreBadPacket = _NalFenraSetStoreBadPacket;
    Ops.AllocateTransmitResources = _NalFenraAllocateTransmitResources;
    Ops.AllocateReceiveResources = _NalFenraAllocateReceiveResources;
    Ops.FreeTransmitResources = _NalFenraFreeTransmitResources;
    Ops.FreeReceiveResources = _NalFenraFreeReceiveResources;
    Ops.FreeReceiveResourcesPerQueue = _NalFenraFreeReceiveResourcesPerQueue;
    Ops.AllocateReceiveResourcesPerQueue = _NalFenraAllocateReceiveResourcesFromQueue;
    Ops.GetTransmitDescriptorRingSize = _NalFenraGetTransmitDescriptorRingSize;
    Ops.GetReceiveDescriptorRingSize = _NalFenraGetReceiveDescriptorRingSize;
    Ops.GetReceiveResourceCountOnQueue = _NalFenraGetReceiveResourceCount;
    Ops.GetTransmitDescriptorCountOnQueue = _NalFenraGetTransmitDescriptorCountOnQueue;
    Ops.GetTxQueueCount = _NalFenraGetTxQueueCount;
    Ops.GetRxQueueCount = _NalFenraGetRxQueueCount;
    Ops.GetCurrentTxQueue = _NalFenraGetCurrentTxQueue;
    Ops.GetCurrentRxQueue = _NalFenraGetCurrentRxQueue;
    Ops.SetCurrentTxQueue = _NalFenraSetCurrentTxQueue;
    Ops.SetCurrentRxQueue = _NalFenraSetCurrentRxQueue;
    Ops.DisableRxQueue = _NalFenraDisableRxQueue;
    Ops.IsQueueEnabled = _NalFenraIsQueueEnabled;
    Ops.SetTransmitUnit = _NalFenraSetTransmitUnit;
    Ops.SetReceiveUnit = _NalFenraSetReceiveUnit;
    Ops.SetRxDescriptorType = _NalFenraSetRxDescriptorType;
    Ops.GetRxDescriptorType = _NalFenraGetRxDescriptorType;
    Ops.GetSupportedResourceCalculationMethods = _NalFenraGetSupportedResourceCalculationMethods;
    Ops.SetResourceCalculationMethod = _NalFenraSetResourceCalculationMethod;
    Ops.GetAdapterStatistics = _NalFenraGetAdapterStatistics;
    Ops.UpdatePacketCounters = _NalFenraUpdatePacketCounters;
    Ops.ClearAdapterStatistics = _NalFenraClearAdapterStatistics;
    Ops.GetHwStatFailures = _NalFenraGetHwStatFailures;
    Ops.SetTransmitContext = _NalFenraSetTransmitContext;
    Ops.LoadPackets = _NalFenraLoadPackets;
    Ops.TransmitPackets = _NalFenraTransmitPackets;
    Ops.TransmitDataOnQueue = _NalFenraTransmitData;
    Ops.TransmitDescriptorOnQueue = _NalFenraTransmitDescriptorOnQueue;
    Ops.TransmitDataOnQueueAndConfirm = _NalFenraTransmitDataAndConfirm;
    Ops.TransmitDataAndDescriptorOnQueue = _NalFenraTransmitDataAndDescriptorOnQueue;
    Ops.TransmitDataOnQueueAndConfirmEx = _NalFenraTransmitDataOnQueueAndConfirmEx;
    Ops.GetMaximumPacketSize = _NalFenraGetMaximumPacketSize;
    Ops.ReceiveDataOnQueue = _NalFenraReceiveData;
    Ops.ReceiveDataAndDescriptorOnQueue = _NalFenraReceiveDataAndDescriptorOnQueue;
    Ops.SetOffloadMode = _NalFenraSetOffloadMode;
    Ops.IsVlanIdEnabled = _NalFenraIsVlanIdEnabled;
    Ops.EnableVlanFiltering = _NalFenraEnableVlanFiltering;
    Ops.GetTimesyncClock = _NalFenraGetTimesyncClock;
    Ops.GetTimesyncTxTimestamp = _NalFenraGetTimesyncTxTimestamp;
    Ops.GetTimesyncRxTimestamp = _NalFenraGetTimesyncRxTimestamp;
    Ops.CheckTimesyncTxTimestamp = _NalFenraCheckTimesyncTxTimestamp;
    Ops.CheckTimesyncRxTimestamp = _NalFenraCheckTimesyncRxTimestamp;
    Ops.SetTimesyncIncrement = _NalFenraSetTimesyncIncrement;
    Ops.SetTimesyncTickPeriod = _NalFenraApplyTimesyncClockPeriod;
    Ops.AdjustTimesyncClock = _NalFenraAdjustTimesyncClock;
  }
  if (_NalFenraIsQeltPhyDevice(state.DeviceId)) {
    Ops.UploadFirmwareModule = _NalFenraQeltUploadFirmwareModule;
    Ops.GetPhyFirmwareVersionEx = _NalFenraQeltGetFirmwareVersionEx;
    Ops.GetPhyFirmwareVersionString = _NalFenraQeltGetFirmwareVersionString;
    Ops.DetectPhyEeprom = _NalFenraQeltDetectEeprom;
    Ops.ReadPhyEeprom8 = _NalFenraQeltReadPhyEeprom8;
    Ops.WritePhyEeprom8 = _NalFenraQeltWritePhyEeprom8;
    Ops.ReadPhyEepromImage = _NalFenraQeltReadPhyEepromImage;
    Ops.WritePhyEepromImage = _NalFenraQeltWritePhyEepromImage;
    Ops.ErasePhyEeprom = _NalFenraQeltErasePhyEeprom;
    Ops.AcquirePhyFlashOwnership = _NalFenraQeltPrepareEepromAccess;
    Ops.ReleasePhyFlashOwnership = _NalFenraQeltReleaseEepromAccess;
  }
  if (_NalFenraIsBcmPhyDevice(state.DeviceId)) {
    Ops.ResetPhy = _NalFenraBcmResetPhy;
    Ops.UploadFirmwareModule = _NalFenraBcmUploadFirmwareModule;
  }
}

// The module-private table, entry by entry; entries 6 and 14 and those
// after the feature-configuration entry stay empty.
void InstallPrivateTable(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->PrivateInterface == nullptr) return;
  _NalSetPrivateSlot(Adapter, NAL_PRIV_ENABLE_QUEUE, _NalFenraEnableQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_DISABLE_QUEUE, _NalFenraDisableQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_INITIALIZE_ADAPTER, _NalFenra_VfInitializeAdapter);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_RELEASE_ADAPTER, _NalFenraVfReleaseAdapter);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_INITIALIZE_ADMINQ, _NalFenraVfInitializeAdminQ);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_SHUTDOWN_ADMINQ, _NalFenraVfShutdownAdminQ);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_OPERATION_7, _NalFenraVfNotImplemented);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_SEND_MESSAGE_FROM_VF_TO_PF, _NalFenraSendMessageFromVfToPf);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_RECEIVE_MESSAGE_FROM_VF, _NalFenraReceiveMessageFromVf);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_SEND_MESSAGE_FROM_PF_TO_VF, _NalFenraVfNotImplemented);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_RECEIVE_MESSAGE_FROM_PF, _NalFenraReceiveMessageFromPf);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_GET_CURRENT_TX_QUEUE, _NalFenraVfGetCurrentTxQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_GET_CURRENT_RX_QUEUE, _NalFenraVfGetCurrentRxQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_OPERATION_15, _NalFenraVfNotImplemented);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_ENABLE_QUEUE, _NalFenraVfEnableQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_DISABLE_QUEUE, _NalFenraVfDisableQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_ALLOCATE_TX_RESOURCES,
                     _NalFenraVfAllocateTransmitResources);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_ALLOCATE_TX_RESOURCES_PER_QUEUE,
                     _NalFenraVfAllocateTransmitResourcesPerQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_ALLOCATE_RX_RESOURCES,
                     _NalFenraVfAllocateReceiveResources);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_ALLOCATE_RX_RESOURCES_PER_QUEUE,
                     _NalFenraVfAllocateReceiveResourcesPerQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_FREE_TX_RESOURCES, _NalFenraVfFreeTransmitResources);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_FREE_TX_RESOURCES_PER_QUEUE,
                     _NalFenraVfFreeTransmitResourcesPerQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_FREE_RX_RESOURCES, _NalFenraVfFreeReceiveResources);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_VF_FREE_RX_RESOURCES_PER_QUEUE,
                     _NalFenraVfFreeReceiveResourcesPerQueue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_GET_MODULE_PRIVATE_VALUE, _NalFenraGetNvmExtraValue);
  _NalSetPrivateSlot(Adapter, NAL_PRIV_PRESERVE_FEATURE_CONFIG,
                     _NalFenraPreserveFeatureConfiguration);
}

// Every extended interrupt cause: the core's MSI-X reader gives the
// diagnostics one vector per bit.
u32 AllInterruptCauses(NAL_ADAPTER_HANDLE) { return 0xFFFFFFFF; }

// The flash-programming-mode row, and the core's MSI routines.
void InstallCoreRows(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.GetFlashProgrammingMode = _NalFenraIsBlankNvmMode;
  Ops.GetExtendedInterruptMask = AllInterruptCauses;
  Ops.GetMsiCapability = _NalGenericGetMsiCapability;
  Ops.GetMsixCapability = _NalGenericGetMsixCapability;
  Ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
}

}  // namespace

void _NalFenraInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  const NAL_FENRA_INSTALL_STATE state = StateOf(Adapter, InitFlags);
  InstallLifecycle(ops);
  _NalFenraInstallRegisterOperations(Adapter, ops, state);
  _NalFenraInstallStartOperations(Adapter, ops, state);
  _NalFenraInstallSidebandOperations(Adapter, ops, state);
  InstallAreas(Adapter, ops, state);
  InstallLaterRows(Adapter, ops, state);
  InstallCoreRows(ops);
  InstallPrivateTable(Adapter);
  // The outside PHY's kind (the outside-PHY code reads it).
  if (_NalFenraIsAquantiaPhyDevice(state.DeviceId)) Adapter->ExternalPhyNvmType = 2;
  if (_NalFenraIsCortinaPhyDevice(state.DeviceId)) Adapter->ExternalPhyNvmType = 1;
  // EEPROM access through a base-driver channel: no register access while
  // the base driver is present.
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && state.BaseDriverChannel &&
      Adapter->BaseDriverPresent) {
    ops.ReadMacRegister32 = _NalFenraReadMacRegister32NoAccess;
    ops.WriteMacRegister32 = _NalFenraWriteMacRegister32NoAccess;
  }
}
