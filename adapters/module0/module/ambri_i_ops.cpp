// The Ambri operations installer: fills the adapter's operations table by
// NAL MAC type, InitFlags and what the open found. Every call overwrites
// only the slots it names.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_nvm.h"
#include "ambri_virt.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalflashaccess.h"
#include "nalflashserial.h"
#include "nalmodule.h"
#include "nalpci.h"

namespace {

// Private slot 26: answers 0 in its output word.
NAL_STATUS PrivateZeroAnswer(NAL_ADAPTER_HANDLE, u32* Value) {
  if (Value != nullptr) *Value = 0;
  return NAL_SUCCESS;
}
constexpr u32 kPrivateZeroAnswerSlot = 26;

// The size word is the hardware's only on some models; the others answer 0.
NAL_STATUS SizeWordNotUsed(NAL_ADAPTER_HANDLE, u16*) {
  return NAL_SUCCESS;
}
NAL_STATUS SizeWordUpdateNotUsed(NAL_ADAPTER_HANDLE, u16*, u32, BOOLEAN*) {
  return NAL_SUCCESS;
}
NAL_STATUS SizeWordVerifyNotUsed(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

bool UsesPciIoWindowRoutines(NAL_MAC_TYPE Mac) {
  return Mac == 54 || Mac == 55 || (Mac >= 57 && Mac <= 60) || Mac >= NAL_AMBRIAA;
}

void InstallRegisterAccess(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  ops.ReadMacRegister32 = _NalAmbriReadMacRegister32;
  ops.WriteMacRegister32 = _NalAmbriWriteMacRegister32;
  switch (InitFlags & NAL_AMBRI_INIT_CSR_MASK) {
    case NAL_AMBRI_INIT_CSR_PCI_IO:
      if (UsesPciIoWindowRoutines(mac)) {
        NalDebugPrint(0x200, "Access to the CSR via PCI I/O Configuration Space - enabled\n");
        ops.ReadMacRegister32 = _NalReadCsrThroughConfigSpace;
        ops.WriteMacRegister32 = _NalWriteCsrThroughConfigSpace;
        ops.IsPciIoCsrAccessAllowed = _NalAmbriIsPciIoCsrAccessAllowed;
      }
      break;
    case NAL_AMBRI_INIT_CSR_PORT_IO:
      ops.ReadMacRegister32 = _NalAmbriReadMacRegister32PortIo;
      ops.WriteMacRegister32 = _NalAmbriWriteMacRegister32PortIo;
      break;
    default:
      break;
  }
  ops.ReadMacRegister16 = nullptr;
  ops.ReadMacRegister8 = nullptr;
  ops.WriteMacRegister16 = nullptr;
  ops.WriteMacRegister8 = nullptr;
}

void InstallTransmitReceiveSlots(NAL_ADAPTER_INTERFACE& ops) {
  ops.AllocateTransmitResources = _NalAmbriAllocateTransmitResources;
  ops.AllocateReceiveResources = _NalAmbriAllocateFirstReceiveQueue;
  ops.FreeTransmitResources = _NalAmbriFreeTransmitResources;
  ops.FreeReceiveResources = _NalAmbriFreeReceiveResources;
  ops.AllocateReceiveResourcesPerQueue = _NalAmbriAllocateReceiveResourcesPerQueue;
  ops.FreeReceiveResourcesPerQueue = _NalAmbriFreeReceiveResourcesPerQueue;
  ops.SetTransmitUnit = _NalAmbriSetTransmitUnit;
  ops.SetReceiveUnit = _NalAmbriSetReceiveUnit;
  ops.DisableRxQueue = _NalAmbriDisableRxQueue;
  ops.IsQueueEnabled = _NalAmbriIsQueueEnabled;
  ops.SetInterrupts = _NalAmbriSetInterrupts;
  ops.TransmitDataOnQueue = _NalAmbriTransmitData;
  ops.TransmitDataOnQueueAndConfirm = _NalAmbriTransmitDataAndConfirm;
  ops.TransmitDataOnQueueAndConfirmEx = _NalAmbriTransmitDataOnQueueAndConfirmEx;
  ops.TransmitDescriptorOnQueue = _NalAmbriTransmitDescriptorOnQueue;
  ops.TransmitDataAndDescriptorOnQueue = _NalAmbriTransmitDataAndDescriptorOnQueue;
  ops.LoadPackets = _NalAmbriLoadPackets;
  ops.TransmitPackets = _NalAmbriTransmitPackets;
  ops.ReceiveDataOnQueue = _NalAmbriReceiveData;
  ops.ReceiveDataAndDescriptorOnQueue = NalAmbriReceiveDataAndDescriptor;
  ops.SetRxDescriptorType = _NalAmbriSetRxDescriptorType;
  ops.GetRxDescriptorType = _NalAmbriGetRxDescriptorType;
  ops.SetTxDescriptorType = _NalAmbriSetTxDescriptorType;
  ops.GetTxDescriptorType = _NalAmbriGetTxDescriptorType;
  ops.GetTransmitBufferAddress = _NalAmbriGetTransmitBufferAddress;
  ops.GetReceiveBufferAddress = _NalAmbriGetReceiveBufferAddress;
  ops.ReturnReceiveDescriptor = _NalAmbriReleaseReceiveDescriptor;
  ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
  ops.GetReceiveResourceCountOnQueue = _NalAmbriGetReceiveResourceCount;
  ops.SetResourceCalculationMethod = _NalAmbriSetResourceCalculationMethod;
  ops.GetSupportedResourceCalculationMethods = _NalAmbriGetSupportedResourceCalculationMethods;
  ops.GetTransmitDescriptorCountOnQueue = _NalAmbriGetTransmitDescriptorCountOnQueue;
  ops.SetCurrentTxQueue = _NalAmbriSetCurrentTxQueue;
  ops.SetCurrentRxQueue = _NalAmbriSetCurrentRxQueue;
  ops.GetCurrentTxQueue = _NalAmbriGetCurrentTxQueue;
  ops.GetCurrentRxQueue = _NalAmbriGetCurrentRxQueue;
  ops.GetTxQueueCount = _NalAmbriGetTxQueueCount;
  ops.GetRxQueueCount = _NalAmbriGetRxQueueCount;
  ops.GetTransmitDescriptorRingSize = _NalAmbriGetTransmitDescriptorRingSize;
  ops.GetReceiveDescriptorRingSize = _NalAmbriGetReceiveDescriptorRingSize;
  ops.SetOffloadMode = _NalAmbriSetOffloadMode;
}

// The packet FIFO windows of the model's group, and the descriptor cache.
void InstallFifo(NAL_ADAPTER_INTERFACE& ops, NAL_MAC_TYPE mac) {
  if (mac >= NAL_AMBRIAD) {
    ops.GetFifoSize = _NalAmbriADGetFifoSize;
    ops.ReadFifo32 = _NalAmbriADReadFifo32;
    ops.WriteFifo32 = _NalAmbriADWriteFifo32;
    ops.ReadFifo32Ex = _NalAmbriADReadFifoRegion32;
    ops.GetFifoRegion = _NalAmbriADGetFifoRegionRange;
  } else if (mac >= NAL_AMBRIAA) {
    ops.GetFifoSize = _NalAmbriAAGetFifoSize;
    ops.ReadFifo32 = _NalAmbriAAReadFifo32;
    ops.WriteFifo32 = _NalAmbriAAWriteFifo32;
    ops.ReadFifo32Ex = _NalAmbriAAReadFifoRegion32;
    ops.GetFifoRegion = _NalAmbriAAGetFifoRegionRange;
  } else if (mac == NAL_AMBRIZ) {
    ops.GetFifoSize = _NalAmbriZGetFifoSize;
    ops.ReadFifo32 = _NalAmbriZReadFifo32;
    ops.WriteFifo32 = _NalAmbriZWriteFifo32;
    ops.GetFifoRegion = _NalAmbriZGetFifoRegionRange;
  } else {
    ops.GetFifoSize = _NalAmbriGetFifoSize;
    ops.ReadFifo32 = _NalAmbriReadFifo32;
    ops.WriteFifo32 = _NalAmbriWriteFifo32;
    ops.GetFifoRegion = _NalAmbriGetFifoRegionRange;
  }
  if (mac >= NAL_AMBRIY) {
    ops.GetDescriptorCacheSize = _NalAmbriGetDescriptorCacheSize;
    ops.GetDescriptorCacheRange = _NalAmbriGetDescriptorCacheRange;
    ops.ReadDescriptorCache32 = _NalAmbriReadDescriptorCache32;
  }
}

// The IEEE 1588 clock and time stamps of the models that have them.
void InstallTimesync(NAL_ADAPTER_INTERFACE& ops, NAL_MAC_TYPE mac) {
  if (!(mac == NAL_AMBRIL || mac == 52 || mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA)) return;
  ops.GetTimesyncClock = _NalAmbriGetTimesyncClock;
  ops.GetTimesyncTxTimestamp = _NalAmbriGetTimesyncTxTimestamp;
  ops.GetTimesyncRxTimestamp = _NalAmbriGetTimesyncRxTimestamp;
  ops.CheckTimesyncTxTimestamp = _NalAmbriCheckTimesyncTxTimestamp;
  ops.CheckTimesyncRxTimestamp = _NalAmbriCheckTimesyncRxTimestamp;
  if (mac < NAL_AMBRIAD) ops.GetTimesyncRxSequenceId = _NalAmbriGetTimesyncRxSequenceId;
  ops.AdjustTimesyncClock =
      mac >= NAL_AMBRIAD ? _NalAmbriADAdjustTimesyncClock : _NalAmbriAdjustTimesyncClock;
  ops.SetTimesyncTargetTime = _NalAmbriSetTimesyncTargetTime;
  ops.SetTimesyncIncrement =
      mac >= NAL_AMBRIAA ? _NalAmbriAASetTimesyncIncrement : _NalAmbriSetTimesyncIncrement;
  ops.SetTimesyncTickPeriod =
      mac >= NAL_AMBRIAA ? _NalAmbriAASetTimesyncClockPeriod : _NalAmbriSetTimesyncClockPeriod;
  ops.VerifyTimesyncTimestamps = _NalAmbriVerifyTimesyncTimestamps;
}

// The byte, word and dword flash routines of one access path.
const NAL_FLASH_ACCESS kPortIoFlashAccess = {
    _NalAmbriReadFlash8PortIo,  _NalAmbriReadFlash16PortIo,  _NalAmbriReadFlash32PortIo,
    _NalAmbriWriteFlash8PortIo, _NalAmbriWriteFlash16PortIo, _NalAmbriWriteFlash32PortIo};
const NAL_FLASH_ACCESS kChipsetFlashAccess = {
    _NalAmbriReadFlash8AmbriO,  _NalAmbriReadFlash16AmbriO,  _NalAmbriReadFlash32AmbriO,
    _NalAmbriWriteFlash8AmbriO, _NalAmbriWriteFlash16AmbriO, _NalAmbriWriteFlash32AmbriO};

// The flash identification, information, access and erase slots.
void InstallFlash(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  const NAL_MAC_TYPE mac = Adapter->MacType;
  ops.MapAndIdFlash = _NalAmbriForceAccessToFlashByRegisters;
  if (mac != NAL_AMBRIAE) {
    ops.GetFlashInfo = _NalAmbriGetFlashInfo;
    ops.GetFlashSize = _NalAmbriGetFlashSize;
    ops.GetFlashId = _NalAmbriGetFlashId;
    ops.GetEepromFlashSize = _NalAmbriGetEepromFlashSize;
    ops.VerifyFlash = _NalGenericVerifyFlashImage;
  }
  ops.GetVerifyOffset = _NalAmbriVerifyFlashImage;
  ops.GetFlashBaseAddress = _NalAmbriGetFlashMappedAddress;
  ops.FlashWriteEnable = _NalAmbriFlashWriteEnable;
  ops.FlashWriteDisable = _NalAmbriFlashWriteDisable;
  ops.WriteFlashImage = NalGenericWriteFlashImage;
  if (mac == NAL_AMBRIL && _NalAmbriWriteFlashImageAmbriL != nullptr) {
    ops.WriteFlashImage = _NalAmbriWriteFlashImageAmbriL;
  }
  if (mac >= NAL_AMBRIAD) ops.GetFlashProgrammingMode = _NalAmbriGetFlashProgrammingMode;
  ops.SerialFlashWriteStatusRegister = NalAnyFunc(_NalSerialFlashWriteStatusRegister);

  // Byte, word and dword access.
  if (InitFlags & NAL_AMBRI_INIT_CSR_MASK) {
    _NalSetFlashAccess(ops, NAL_FLASH_ACCESS_SERIAL);
  } else if ((InitFlags & NAL_AMBRI_INIT_FLASH_PORT_IO) ||
             (mac == NAL_AMBRIC && NalIsPciXDevice(&Adapter->DeviceLocation))) {
    _NalSetFlashAccess(ops, kPortIoFlashAccess);
  } else if (Adapter->FlashInfo.VirtualAddress != 0) {
    _NalSetFlashAccess(ops, NAL_FLASH_ACCESS_WINDOW);
  } else if (mac >= NAL_AMBRIAD) {
    _NalSetFlashAccess(ops, NAL_FLASH_ACCESS{});
  } else {
    _NalSetFlashAccess(ops, NAL_FLASH_ACCESS_SERIAL);
  }
  if (NalAmbriIsChipsetMac(mac)) {
    _NalSetFlashAccess(ops, kChipsetFlashAccess);
  } else if (mac == NAL_AMBRIN) {
    ops.WriteFlash8 = _NalSerialFlashWrite8;
    ops.WriteFlash16 = _NalSerialFlashWrite16;
    ops.WriteFlash32 = _NalSerialFlashWrite32;
  }

  // Erases.
  if (mac == NAL_AMBRIA || mac == NAL_AMBRIB || mac == NAL_AMBRIC || mac == NAL_AMBRIE) {
    ops.EraseFlashImage = _NalParallelFlashEraseImage;
    ops.EraseFlashRegion = _NalParallelFlashEraseRegion;
  } else if (NalAmbriIsChipsetMac(mac)) {
    ops.EraseFlashImage = _NalAmbriEraseFlashImageAmbriO;
    ops.EraseFlashRegion = _NalAmbriEraseFlashRegionAmbriO;
  } else {
    ops.EraseFlashImage = mac == NAL_AMBRIK   ? _NalAmbriEraseFlashImageAmbriK
                          : mac == NAL_AMBRIL ? _NalAmbriEraseFlashImageAmbriL
                          : mac >= NAL_AMBRIY ? _NalAmbriEraseFlashImageAmbriY
                                              : _NalSerialFlashEraseEntireFlash;
    ops.EraseFlashRegion = _NalSerialFlashEraseFlashRegion;
  }

  // A model whose flash mode says no part is present gets no programming.
  const bool no_flash =
      mac >= NAL_AMBRIAD && _NalAmbriGetFlashProgrammingMode(Adapter) == NAL_FLASH_MODE_NO_FLASH;
  if (no_flash) {
    ops.WriteFlash8 = nullptr;
    ops.WriteFlash16 = nullptr;
    ops.WriteFlash32 = nullptr;
    ops.EraseFlashImage = nullptr;
    ops.EraseFlashRegion = nullptr;
    ops.WriteFlashImage = nullptr;
    ops.WriteFlashRegion = nullptr;
    ops.FlashWriteEnable = nullptr;
    ops.FlashWriteDisable = nullptr;
    ops.IsFlashModuleSupported = nullptr;
    ops.IsFlashModuleSigned = nullptr;
    ops.GetFlashModuleSize = nullptr;
    ops.ReadFlashModule = nullptr;
    ops.UpdateFlashModule = nullptr;
    ops.VerifyFlash = nullptr;
  }
}

}  // namespace

void _NalAmbriInstallTransmitReceive(NAL_ADAPTER_INTERFACE& Ops) {
  InstallTransmitReceiveSlots(Ops);
}

void _NalAmbriInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  const NAL_MAC_TYPE mac = Adapter->MacType;

  // Lifecycle and access.
  ops.InstallFamily = NalAnyFunc(_NalAmbriInstallInterface);
  ops.InitializeAdapter = NalAnyFunc(_NalAmbriInitializeAdapter);
  ops.ReleaseAdapter = _NalAmbriReleaseAdapter;
  ops.StartAdapter = _NalAmbriStartAdapter;
  ops.StopAdapter = _NalAmbriStopAdapter;
  ops.ResetAdapter = _NalAmbriResetAdapter;
  ops.ResetPhy = _NalAmbriResetPhy;
  ops.SetRegisterAccessMethod = _NalAmbriSetAccessMethod;
  ops.GetRegisterBaseAddress = _NalAmbriGetRegisterBaseAddress;
  ops.GetIoBaseAddress = _NalAmbriGetIoBaseAddress;
  InstallRegisterAccess(Adapter, InitFlags);
  ops.ReadMsixRegister32 = _NalGenericReadMsixRegister32;
  ops.WriteMsixRegister32 = _NalGenericWriteMsixRegister32;
  ops.GetMsixRegisterSpaceSize = _NalAmbriGetMsixRegisterSpaceSize;
  if (mac >= NAL_AMBRII) ops.GetMsiCapability = _NalGenericGetMsiCapability;
  if (mac >= NAL_AMBRIY || mac == NAL_AMBRIL) ops.GetMsixCapability = _NalGenericGetMsixCapability;
  ops.GetExtendedInterruptMask = _NalAmbriGetMsixVectorMask;
  ops.GetModuleNumber = _NalAmbriGetModuleNumber;
  ops.SetLed = _NalAmbriSetLed;
  ops.BlinkAdapterLeds = _NalAmbriBlinkLeds;
  if (mac >= NAL_AMBRIAB) ops.BlinkAdapterLedsEx = _NalAmbriCycleLeds;
  ops.ReadAdapterMacAddress = _NalAmbriReadAdapterMacAddress;

  // PHY and SFP.
  ops.GetPhyAddress = _NalAmbriGetPhyAddress;
  ops.SetPhyAddress = _NalAmbriSetPhyAddress;
  ops.GetPhyId = _NalAmbriGetPhyId;
  ops.ReadPhyRegister16 = _NalAmbriReadPhyRegister16;
  ops.WritePhyRegister16 = _NalAmbriWritePhyRegister16;
  ops.ReadPhyRegister16Ex = _NalAmbriReadPhyRegister16Ex;
  ops.WritePhyRegister16Ex = _NalAmbriWritePhyRegister16Ex;
  ops.ReadI2CEeprom8 = _NalAmbriReadI2CEeprom8;
  ops.WriteI2CEeprom8 = _NalAmbriWriteI2CEeprom8;
  if (mac != NAL_AMBRIAC) {
    ops.ReadMphyRegister = nullptr;
    ops.WriteMphyRegister = nullptr;
    ops.ApplyMphyGbeSettings = nullptr;
    ops.SetMphyGbeMode = nullptr;
    ops.ApplyMphyNvmSettings = nullptr;
  } else {
    ops.ReadMphyRegister = _NalAmbriReadMphyRegister;
    ops.WriteMphyRegister = _NalAmbriWriteMphyRegister;
    ops.ApplyMphyNvmSettings = _NalAmbriInitMphy;  // NalInitializeMphy
    ops.ApplyMphyGbeSettings = _NalAmbriApplyMphyGbeSettings;
    ops.SetMphyGbeMode = _NalAmbriSetMphyGbeMode;
  }

  // Link and media.
  ops.ResetLink = _NalAmbriResetLink;
  ops.GetLinkState = _NalAmbriGetLinkState;
  ops.GetLinkSettings = _NalAmbriGetLinkSettings;
  ops.GetFlowControlPauseTime = _NalAmbriGetFlowControlPauseTime;
  ops.SetFlowControlPauseTime = _NalAmbriSetFlowControlPauseTime;
  ops.GetLinkCapabilities = _NalAmbriGetLinkCapabilities;
  ops.HasLinkStatusChanged = _NalAmbriHasLinkStatusChanged;
  ops.GetMediaType = _NalAmbriGetMediaType;
  ops.GetMediaClass = _NalAmbriGetMediaClass;
  ops.GetLinkMode = _NalAmbriGetLinkMode;
  ops.SetLinkMode = _NalAmbriSetLinkMode;
  ops.GetSupportedLinkMode = _NalAmbriGetSupportedLinkMode;
  ops.SetLineLoopback = _NalAmbriSetLineLoopback;
  if (mac >= 54) ops.EnableK1 = _NalAmbriEnableK1;
  // The public NalEnableJumboFrameWorkaround.
  if (mac >= 54 && mac <= 58) ops.SetJumboFramesWorkaround = _NalAmbriEnableJumboWorkaround;

  _NalAmbriInstallTransmitReceive(ops);
  ops.GetAdapterStatistics = _NalAmbriGetAdapterStatistics;
  ops.ClearAdapterStatistics = _NalAmbriClearAdapterStatistics;
  ops.UpdatePacketCounters = _NalAmbriUpdatePacketCounters;
  ops.GetHwStatFailures = _NalAmbriGetHwStatFailures;
  ops.SetReceiveAddress = _NalAmbriSetReceiveAddress;
  ops.GetReceiveAddress = _NalAmbriGetReceiveAddress;
  ops.SetPromiscuousMode = _NalAmbriSetPromiscuousMode;
  ops.SetStoreBadPacket = _NalAmbriSetStoreBadPacket;
  ops.IsVlanIdEnabled = _NalAmbriIsVlanIdEnabled;
  ops.EnableVlanFiltering = _NalAmbriEnableVlanFiltering;
  if (mac >= NAL_AMBRIY || mac == 52) ops.SetQuepartMode = _NalAmbriSetQuepartMode;
  if (mac >= 52) ops.GetQuepartCapabilities = _NalAmbriGetQuepartCapabilities;
  if (mac == NAL_AMBRIZ) ops.EnableMultiplePacketBuffers = _NalAmbriEnableMultiplePacketBuffers;
  InstallFifo(ops, mac);
  if (mac >= 55) ops.ConfigureFifoAccess = _NalAmbriConfigureFifoAccess;
  ops.GetMaximumPacketSize = _NalAmbriGetMaximumPacketSize;

  // NVM words, checksum and size word.
  ops.GetShadowRamSize = _NalAmbriGetShadowRamSize;
  ops.ManuallyDetectEeprom = _NalAmbriRedetectEeprom;
  ops.IsEepromPresent = _NalAmbriIsEepromPresent;
  ops.ReadShadowRam16 = _NalAmbriReadShadowRam16;
  ops.ReadShadowRamBuffer16 = _NalAmbriReadShadowRamBuffer16;
  ops.WriteShadowRam16 = _NalAmbriWriteShadowRam16;
  ops.CalculateShadowRamSwChecksum = _NalAmbriCalculateShadowRamSwChecksum;
  ops.VerifyShadowRamSwChecksum = _NalAmbriVerifyShadowRamSwChecksum;
  ops.UpdateShadowRamSwChecksum = _NalAmbriUpdateShadowRamSwChecksum;
  ops.EraseEeprom = _NalAmbriEraseEeprom;
  if (mac >= NAL_AMBRIH && mac <= NAL_AMBRII) {
    ops.CalculateEepromSizeWord = _NalAmbriCalculateEepromSizeWord;
    ops.UpdateEepromSizeWord = _NalAmbriUpdateEepromSizeWord;
    ops.VerifyEepromSizeWord = _NalAmbriVerifyEepromSizeWord;
  } else {
    ops.CalculateEepromSizeWord = SizeWordNotUsed;
    ops.UpdateEepromSizeWord =
        mac >= NAL_AMBRIY ? _NalAmbriUpdateEepromSizeWord : SizeWordUpdateNotUsed;
    ops.VerifyEepromSizeWord = SizeWordVerifyNotUsed;
  }
  if (mac >= NAL_AMBRIAD) ops.UpdateFlashImageChecksum = _NalAmbriUpdateImageBlockChecksum;
  ops.FamilyQuery249 = NalAnyFunc(_NalAmbriIsType52Or62Plus);
  ops.UpdateOffloadModeCapabilities = _NalAmbriInitOffloadCapabilities;
  ops.GetMaxIpSecSaCount = _NalAmbriGetMaxIpSecSaCount;
  ops.GetUsedIpSecSaCount = _NalAmbriGetUsedIpSecSaCount;
  InstallTimesync(ops, mac);
  ops.GetHardwareInfoRecord = _NalAmbriGetHardwareIdRecord;

  // Energy-efficient Ethernet of the server models.
  if (mac >= 65) ops.EnableEee = _NalAmbriEnableEee;
  const bool eee_settings = mac >= 65 && mac != NAL_AMBRIAC;
  ops.SetEeeSetting = eee_settings ? _NalAmbriSetEeeSetting : nullptr;
  ops.GetEeeSetting = eee_settings ? _NalAmbriGetEeeSetting : nullptr;
  ops.SetEeeDefaults = eee_settings ? _NalAmbriSetEeeDefaults : nullptr;
  ops.GetEeeAdvertisement = mac == NAL_AMBRIAC ? _NalAmbriACGetEeeAdvertisement : nullptr;

  // Receive filters, RSS, congestion notification, wake-up and addresses.
  if (mac == NAL_AMBRIZ || mac >= NAL_AMBRIAA) ops.GetMaxFilterCount = _NalAmbriGetMaxFilterCount;
  ops.ConfigureBcn = _NalAmbriConfigureBcn;
  ops.SetTransmitContext = _NalAmbriSetTransmitContext;
  ops.GetReceiveAddressCount = _NalAmbriGetReceiveAddressCount;
  ops.IsReceiveAddressPresent = _NalAmbriIsReceiveAddressPresent;
  ops.SetAdapterMacAddress = _NalAmbriSetAdapterMacAddress;
  if (mac >= NAL_AMBRIAA) {
    ops.GetRssHwSpecs = _NalAmbriGetRssHwSpecs;
    ops.GetRssRedirectionTableEntry = _NalAmbriGetRssRedirectionTableEntry;
    ops.SetWakeUpFilters = _NalAmbriSetWakeUpFilters;
    ops.ClearWakeUpStatus = _NalAmbriClearWakeUpStatus;
    ops.GetWakeUpStatus = _NalAmbriGetWakeUpStatus;
  }

  InstallFlash(Adapter, InitFlags);
  _NalAmbriInstallNvmImageOps(Adapter, InitFlags);

  // Base-driver mode reaches the registers through the network driver.
  const bool base_driver =
      (InitFlags & NAL_AMBRI_INIT_FORCE_BASE_DRIVER) ||
      ((InitFlags & NAL_AMBRI_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent == 1);
  if (base_driver) {
    ops.ReadMacRegister32 = _NalBaseDriverReadRegister32;
    ops.WriteMacRegister32 = _NalBaseDriverWriteRegister32;
    ops.GetBaseDriverFlashOffset = _NalAmbriGetFlashAccessOffset;
    _NalSetFlashAccess(ops, NAL_FLASH_ACCESS_BASE_DRIVER);
  }

  if (mac >= NAL_AMBRIY || mac == NAL_AMBRIL) {
    ops.CheckIfPhyResetIsBlocked = _NalAmbriCheckIfPhyResetIsBlocked;
  }
  _NalAmbriInstallVirtualFunctionSupport(Adapter);
  if (_NalAmbriIsVirtualFunctionDevice(Adapter->DeviceId)) ops.ResetAdapter = _NalAmbriNoReset;
  if (Adapter->PrivateInterface != nullptr) {
    Adapter->PrivateInterface->Slots[kPrivateZeroAnswerSlot] = NalAnyFunc(PrivateZeroAnswer);
  }
}
