// The Ambri operations installer: fills the adapter's operations table by
// NAL MAC type, InitFlags and what the open found. It fills the lifecycle,
// register-access and identity slots itself and calls each area's part
// (ambri_i_ops_<area>.cpp, the virtual functions' in ambri_virt.cpp); the
// parts fill slots of their own, and what the access mode and the device
// decide comes last.
#include <initializer_list>

#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "ambri_virt.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "nalflashaccess.h"

namespace {

template <typename F>
NAL_ANY_FUNC AnyFunc(F Function) {
  return reinterpret_cast<NAL_ANY_FUNC>(Function);
}

// Private slot 26: answers 0 in its output word.
NAL_STATUS PrivateZeroAnswer(NAL_ADAPTER_HANDLE, u32* Value) {
  if (Value != nullptr) *Value = 0;
  return NAL_SUCCESS;
}
constexpr u32 kPrivateZeroAnswerSlot = 26;

bool UsesPciIoWindowRoutines(NAL_MAC_TYPE Mac) {
  return Mac == 54 || Mac == 55 || (Mac >= 57 && Mac <= 60) || Mac >= NAL_AMBRIAA;
}

// Lifecycle, interrupts capabilities, LEDs and identity.
void InstallLifecycle(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& ops) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  ops.InstallFamily = AnyFunc(_NalAmbriInstallInterface);
  ops.InitializeAdapter = AnyFunc(_NalAmbriInitializeAdapter);
  ops.ReleaseAdapter = _NalAmbriReleaseAdapter;
  ops.StartAdapter = _NalAmbriStartAdapter;
  ops.StopAdapter = _NalAmbriStopAdapter;
  ops.ResetAdapter = _NalAmbriResetAdapter;
  ops.ResetPhy = _NalAmbriResetPhy;
  ops.SetRegisterAccessMethod = _NalAmbriSetAccessMethod;
  ops.GetRegisterBaseAddress = _NalAmbriGetRegisterBaseAddress;
  ops.GetIoBaseAddress = _NalAmbriGetIoBaseAddress;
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
  ops.FamilyQuery249 = AnyFunc(_NalAmbriIsType52Or62Plus);
  ops.GetHardwareInfoRecord = _NalAmbriGetHardwareIdRecord;
}

void InstallRegisterAccess(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& ops,
                           u32 InitFlags) {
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

// Base-driver mode reaches the registers and the flash through the network
// driver.
void InstallBaseDriver(NAL_ADAPTER_STRUCTURE* Adapter, NAL_ADAPTER_INTERFACE& ops, u32 InitFlags) {
  const bool base_driver =
      (InitFlags & NAL_AMBRI_INIT_FORCE_BASE_DRIVER) ||
      ((InitFlags & NAL_AMBRI_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent == 1);
  if (!base_driver) return;
  ops.ReadMacRegister32 = _NalBaseDriverReadRegister32;
  ops.WriteMacRegister32 = _NalBaseDriverWriteRegister32;
  ops.GetBaseDriverFlashOffset = _NalAmbriGetFlashAccessOffset;
  _NalSetFlashAccess(ops, NAL_FLASH_ACCESS_BASE_DRIVER);
}

}  // namespace

void _NalAmbriInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  InstallLifecycle(Adapter, ops);
  InstallRegisterAccess(Adapter, ops, InitFlags);

  // The areas' parts, each filling its own slots.
  for (auto part : {_NalAmbriInstallPhyOperations, _NalAmbriInstallLinkOperations,
                    _NalAmbriInstallTransmitReceiveOperations, _NalAmbriInstallStatisticsOperations,
                    _NalAmbriInstallFilterOperations, _NalAmbriInstallOffloadOperations,
                    _NalAmbriInstallTimesyncOperations, _NalAmbriInstallNvmOperations,
                    _NalAmbriInstallFlashOperations, _NalAmbriInstallVirtualOperations}) {
    part(Adapter, ops, InitFlags);
  }

  // What the access mode and the device decide last.
  InstallBaseDriver(Adapter, ops, InitFlags);
  if (_NalAmbriIsVirtualFunctionDevice(Adapter->DeviceId)) ops.ResetAdapter = _NalAmbriNoReset;
  if (Adapter->PrivateInterface != nullptr) {
    Adapter->PrivateInterface->Slots[kPrivateZeroAnswerSlot] = AnyFunc(PrivateZeroAnswer);
  }
}
