// The Bexo operations installer: the lifecycle, identity and register-access
// slots (the memory-mapped or the I/O-port set), then each area's part. The
// installer is re-entrant: the register-access method runs it again.
#include "bexo_i.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalmodule.h"

void _NalBexoInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 Flags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InstallFamily = NalAnyFunc(_NalBexoInstallInterface);
  ops.InitializeAdapter = NalAnyFunc(NalBexoInitializeAdapter);
  ops.ReleaseAdapter = _NalBexoReleaseAdapter;
  ops.StartAdapter = NalBexoStartAdapter;
  ops.StopAdapter = NalBexoStopAdapter;
  ops.ResetAdapter = _NalBexoResetAdapter;
  ops.GetRegisterBaseAddress = _NalBexoGetRegisterBaseAddress;
  ops.SetRegisterAccessMethod = _NalBexoSetRegisterAccessMethod;
  ops.GetModuleNumber = _NalBexoGetModuleNumber;
  ops.GetIoBaseAddress = _NalBexoGetIoBaseAddress;
  ops.SetInterrupts = _NalBexoSetInterrupts;
  if (Flags & NAL_BEXO_INIT_IO_PORTS) {
    ops.ReadMacRegister32 = _NalBexoReadIoRegister32;
    ops.ReadMacRegister16 = _NalBexoReadIoRegister16;
    ops.ReadMacRegister8 = _NalBexoReadIoRegister8;
    ops.WriteMacRegister32 = _NalBexoWriteIoRegister32;
    ops.WriteMacRegister16 = _NalBexoWriteIoRegister16;
    ops.WriteMacRegister8 = _NalBexoWriteIoRegister8;
  } else {
    ops.ReadMacRegister32 = _NalBexoReadMacRegister32;
    ops.ReadMacRegister16 = _NalBexoReadMacRegister16;
    ops.ReadMacRegister8 = _NalBexoReadMacRegister8;
    ops.WriteMacRegister32 = _NalBexoWriteMacRegister32;
    ops.WriteMacRegister16 = _NalBexoWriteMacRegister16;
    ops.WriteMacRegister8 = _NalBexoWriteMacRegister8;
  }
  ops.GetFirmwareVersionString = nullptr;

  // The areas.
  _NalBexoInstallPhyOperations(ops);
  _NalBexoInstallTxRxOperations(ops);
  _NalBexoInstallDataOperations(ops);
  _NalBexoInstallEepromOperations(ops);
}
