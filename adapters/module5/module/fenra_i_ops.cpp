// The Fenra operations installer: fills the adapter's operations table by
// access mode, InitFlags, driverless mode, MAC type, device ID and NVM
// state. It writes the lifecycle rows, calls the areas' parts in a fixed
// order (a later assignment overwrites an earlier one), then writes the
// rows of the core's routines and of the routines later work brings. The
// open calls it three times; each call writes every row again.
#include "fenra_i.h"

#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalflashserial.h"
#include "nalmodule.h"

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
      Adapter->PrivateData != nullptr && _NalFenraIsBlankNvmMode != nullptr &&
      _NalFenraIsBlankNvmMode(Adapter) == 1;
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

// The flash-programming-mode row, and the core's MSI routines.
void InstallCoreRows(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.GetFlashProgrammingMode = _NalFenraIsBlankNvmMode;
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
  InstallCoreRows(ops);
  // EEPROM access through a base-driver channel: no register access while
  // the base driver is present.
  if ((state.InitFlags & NAL_FENRA_INIT_NVM_ACCESS) && state.BaseDriverChannel &&
      Adapter->BaseDriverPresent) {
    ops.ReadMacRegister32 = _NalFenraReadMacRegister32NoAccess;
    ops.WriteMacRegister32 = _NalFenraWriteMacRegister32NoAccess;
  }
}
