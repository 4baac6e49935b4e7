// The Dovra operations installer: fills the adapter's operations table by
// access mode, MAC type, revision, device ID and PCI function. It fills the
// lifecycle, register-access and core slots itself and then calls each
// area's part; a later assignment overwrites an earlier
// one, so the area parts (called last) hold their own slots.
#include "dovra_i.h"

#include <initializer_list>

#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalflashaccess.h"
#include "nalflashserial.h"
#include "nalpci.h"

namespace {

template <typename F>
NAL_ANY_FUNC AnyFunc(F Function) {
  return reinterpret_cast<NAL_ANY_FUNC>(Function);
}

// DovraB has no flash semaphore: taking and giving back ownership does
// nothing.
NAL_STATUS AcquireFlashOwnershipNoOp(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}
NAL_STATUS ReleaseFlashOwnershipNoOp(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

// Base-driver mode: the flash image comes through the base driver in
// dwords; the flash starts 0x20000 into the driver's view.
NAL_STATUS BaseDriverReadFlashImage(NAL_ADAPTER_HANDLE Handle, u8* Buffer, u32* Size,
                                    void (*Progress)(u32 Percent)) {
  return _NalDovraBaseDriverReadFlashImage(Handle, reinterpret_cast<u32*>(Buffer), Size, Progress);
}
NAL_STATUS BaseDriverFlashOffset(NAL_ADAPTER_HANDLE, u32* Offset) {
  if (Offset == nullptr) return NAL_INVALID_PARAMETER;
  *Offset = 0x20000;
  return NAL_SUCCESS;
}

bool BaseDriverMode(const NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  return (InitFlags & NAL_DOVRA_INIT_FORCE_BASE_DRIVER) ||
         ((InitFlags & NAL_DOVRA_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent);
}

// Lifecycle, register access and identity.
void InstallLifecycle(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.InstallFamily = AnyFunc(_NalDovraInstallInterface);
  Ops.InitializeAdapter = AnyFunc(_NalDovraInitializeAdapter);
  Ops.ReleaseAdapter = _NalDovraReleaseAdapter;
  Ops.StartAdapter = NalDovraStartAdapter;
  Ops.StopAdapter = _NalDovraStopAdapter;
  Ops.ResetAdapter = _NalDovraResetAdapter;
  Ops.ResetPhy = _NalDovraResetPhy;
  Ops.SetInterrupts = _NalDovraSetInterrupts;
  Ops.SetRegisterAccessMethod = _NalDovraSetRegisterAccessMethod;
  Ops.GetRegisterBaseAddress = _NalDovraGetRegisterBaseAddress;
  Ops.ReadMacRegister32 = _NalDovraReadMacRegister32;
  Ops.WriteMacRegister32 = _NalDovraWriteMacRegister32;
  Ops.GetIoBaseAddress = _NalDovraGetIoBaseAddress;
  Ops.GetMsixRegisterSpaceSize = _NalDovraGetMsixRegisterSpaceSize;
  Ops.GetModuleNumber = _NalDovraGetModuleNumber;
  Ops.UpdateOffloadModeCapabilities = _NalDovraSetupOffloadCapabilities;
  Ops.ReadMsixRegister32 = _NalGenericReadMsixRegister32;
  Ops.WriteMsixRegister32 = _NalGenericWriteMsixRegister32;
  Ops.GetMsixCapability = _NalGenericGetMsixCapability;
  Ops.GetMsiCapability = _NalGenericGetMsiCapability;
  Ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
  Ops.VerifyNvm = NalGenericVerifyNvm;
  Ops.VerifyNvmModule = _NalGenericVerifyNvmModule;
  Ops.SerialFlashWriteStatusRegister = AnyFunc(_NalSerialFlashWriteStatusRegister);
}

// The flash slots the core's routines serve (the NVM area adds the
// module's own).
void InstallFlash(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops, u32 InitFlags) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  if (_NalDovraIsDovraCOrLater(mac)) {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_WINDOW_SEMAPHORE);
    Ops.ReadFlashImage = NalMemReadFlashImageWithSemaphore;
  } else {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_WINDOW);
  }
  // DovraB and DovraC through the configuration window or port I/O, and
  // driverless mode without direct DMA memory below DovraD, bit-bang the
  // SPI part.
  const bool indirect =
      (mac == NAL_DOVRAB || mac == NAL_DOVRAC) && (InitFlags & NAL_DOVRA_INIT_CSR_MASK) != 0;
  const bool driverless = NalIsDriverlessMode() && !NalIsDmaMemoryDirectlyAccessible() &&
                          mac < NAL_DOVRAD && Adapter->DriverlessChannel < 0;
  if (indirect || driverless) _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_SERIAL);
  Ops.EraseFlashImage = _NalSerialFlashEraseEntireFlash;
  Ops.EraseFlashRegion = _NalSerialFlashEraseFlashRegion;
  Ops.WriteFlashImage = NalGenericWriteFlashImage;
  Ops.WriteFlashImageEx = NalGenericWriteFlashImageEx;
  Ops.WriteFlashRegionEx = NalGenericWriteFlashRegion;
  Ops.VerifyFlash = _NalGenericVerifyFlashImage;
  if (mac >= NAL_DOVRAD && mac != NAL_DOVRA_VF) {
    Ops.WriteSharedFlashImageEx = NalGenericWriteSharedFlashImageEx;
  }
  if (mac >= NAL_DOVRAB) Ops.ReadFlashImage = NalMemReadFlashImageWithSemaphore;
  if (mac == NAL_DOVRAB) {
    Ops.AcquireFlashOwnership = AcquireFlashOwnershipNoOp;
    Ops.ReleaseFlashOwnership = ReleaseFlashOwnershipNoOp;
  }
}

// The outside PHYs' flash, EEPROM, version and register routines of the
// core.
void InstallOutsidePhy(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops) {
  const u16 device = Adapter->DeviceId;
  if (_NalDovraDeviceIn(device, DOVRA_DEVICE_EF_10G_T)) {
    Adapter->ExternalPhyNvmType = 2;
    Ops.WritePhyFlash8 = _NalAquantiaWritePhyFlash8;
    Ops.WritePhyFlash16 = _NalWritePhyFlash16;
    Ops.WritePhyFlash32 = _NalWritePhyFlash32;
    Ops.WritePhyFlashImage = _NalAquantiaWritePhyFlashImage;
    Ops.ReadPhyFlash8 = _NalAquantiaReadPhyFlash8;
    Ops.ReadPhyFlash16 = _NalReadPhyFlash16;
    Ops.ReadPhyFlash32 = _NalReadPhyFlash32;
    Ops.ReadPhyFlashImage = _NalAquantiaReadPhyFlashImage;
    Ops.ErasePhyFlash = _NalAquantiaErasePhyFlash;
    Ops.DetectPhyFlash = _NalAquantiaDetectPhyFlash;
    Ops.AcquirePhyFlashOwnership = _NalAquantiaPreparePhyFlash;
    Ops.ReleasePhyFlashOwnership = _NalAquantiaReleasePhyFlash;
    Ops.GetPhyFirmwareVersion = _NalAquantiaGetExternalPhyFirmwareVersion;
    Ops.GetPhyFirmwareVersionEx = _NalMarrowdaleGetPhyFirmwareVersionEx;
    Ops.GetPhyFirmwareVersionString = _NalMarrowdaleGetPhyFirmwareVersionString;
  }
  const bool e_cortina = device == DOVRA_DEVICE_E_SFP_CORTINA;
  const bool f_cortina = device == DOVRA_DEVICE_F_SFP_CORTINA;
  if (e_cortina || f_cortina) {
    Adapter->ExternalPhyNvmType = 1;
    Ops.WritePhyEeprom8 = _NalCortinaWritePhyEeprom8;
    Ops.WritePhyEepromImage = _NalCortinaWritePhyEepromImage;
    Ops.ReadPhyEeprom8 = _NalCortinaReadPhyEeprom8;
    Ops.ReadPhyEepromImage = _NalCortinaReadPhyEepromImage;
    Ops.ErasePhyEeprom = _NalCortinaErasePhyEeprom;
    Ops.GetPhyFirmwareVersion = _NalCortinaGetPhyFirmwareVersion;
    Ops.GetPhyFirmwareVersionEx = _NalCortinaGetPhyFirmwareVersionEx;
    Ops.GetPhyFirmwareVersionString = _NalCortinaGetPhyFirmwareVersionString;
  }
  if (e_cortina) {
    Ops.ReadPhyRegister16 = _NalCortinaReadPhyRegister16I2c;
    Ops.WritePhyRegister16 = _NalCortinaWritePhyRegister16I2c;
    Ops.ReadPhyRegister16Ex = _NalCortinaReadPhyRegister16I2cEx;
    Ops.WritePhyRegister16Ex = _NalCortinaWritePhyRegister16I2cEx;
    Ops.GetPhyAddress = _NalCortinaGetPhyAddress;
    Ops.DetectPhyEeprom = _NalCortinaDetectI2CPhyEeprom;
  }
  if (f_cortina) {
    Ops.ReadPhyRegister16 = _NalCortinaReadPhyRegister16Mdio;
    Ops.WritePhyRegister16 = _NalCortinaWritePhyRegister16Mdio;
    Ops.DetectPhyEeprom = _NalCortinaDetectMdioPhyEeprom;
  }
}

// Register access by access mode; base-driver mode replaces both the
// register and the flash routines.
void InstallAccessMode(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& Ops, u32 InitFlags) {
  const u32 mode = InitFlags & NAL_DOVRA_INIT_CSR_MASK;
  if (mode == NAL_DOVRA_INIT_CSR_PORT_IO) {
    Ops.ReadMacRegister32 = _NalDovraReadMacRegister32Io;
    Ops.WriteMacRegister32 = _NalDovraWriteMacRegister32Io;
  } else if (mode == NAL_DOVRA_INIT_CSR_PCI_IO && _NalDovraIsDovraCOrLater(Adapter->MacType)) {
    NalDebugPrint(0x200, "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    Ops.ReadMacRegister32 = _NalReadCsrThroughConfigSpace;
    Ops.WriteMacRegister32 = _NalWriteCsrThroughConfigSpace;
    Ops.IsPciIoCsrAccessAllowed = _NalDovraIsPciIoCsrAccessAllowed;
  }
  if (BaseDriverMode(Adapter, InitFlags)) {
    _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_BASE_DRIVER);
    Ops.ReadFlashImage = BaseDriverReadFlashImage;
    Ops.ReadMacRegister32 = _NalBaseDriverReadRegister32;
    Ops.WriteMacRegister32 = _NalBaseDriverWriteRegister32;
    Ops.VerifyFlash = NalGenericVerifyFlash;
    Ops.GetBaseDriverFlashOffset = BaseDriverFlashOffset;
  }
}

}  // namespace

void _NalDovraInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  InstallLifecycle(ops);
  InstallFlash(Adapter, ops, InitFlags);
  InstallOutsidePhy(Adapter, ops);
  // Left empty: the core names the flash part by its id.
  ops.FlashPartName = nullptr;

  // The areas' parts, each filling its own slots.
  for (auto part : {_NalDovraInstallLinkOperations, _NalDovraInstallStatisticsOperations,
                    _NalDovraInstallLoopbackOperations, _NalDovraInstallSecurityOperations,
                    _NalDovraInstallFilterOperations, _NalDovraInstallTimesyncOperations,
                    _NalDovraInstallTransmitReceiveOperations, _NalDovraInstallOffloadOperations,
                    _NalDovraInstallNvmOperations, _NalDovraInstallVirtualOperations}) {
    part(Adapter, ops, InitFlags);
  }

  // What the access mode and the device decide last. The configuration
  // window's check stays empty unless that window is chosen (its
  // dispatcher then answers FALSE).
  ops.IsPciIoCsrAccessAllowed = nullptr;
  InstallAccessMode(Adapter, ops, InitFlags);
  if (_NalDovraIsVirtualFunctionDevice(Adapter->DeviceId)) {
    ops.ResetAdapter = _NalDovraResetAdapterNoOp;
  }
}
