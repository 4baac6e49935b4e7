// The Elvo operations installer: fills the lifecycle, identity and
// register-access slots, the slots the core's generic routines serve, then
// each area's part. Every other slot keeps the library's empty entry.
#include "elvo_i.h"
#include "elvo_queues.h"

#include "elvo_eeprom.h"
#include "elvo_flash.h"

#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalflashserial.h"
#include "nalmodule.h"

void _NalElvoInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InstallFamily = NalAnyFunc(_NalElvoInstallInterface);
  ops.InitializeAdapter = NalAnyFunc(_NalElvoInitializeAdapter);
  ops.ReleaseAdapter = _NalElvoReleaseAdapter;
  ops.StartAdapter = NalElvoStartAdapter;
  ops.StopAdapter = _NalElvoStopAdapter;
  ops.ResetAdapter = _NalElvoResetAdapter;
  ops.GetModuleNumber = _NalElvoGetModuleNumber;
  ops.GetRegisterBaseAddress = _NalElvoGetRegisterBaseAddress;
  ops.ReadMacRegister32 = _NalElvoReadMacRegister32;
  ops.WriteMacRegister32 = _NalElvoWriteMacRegister32;
  ops.ReadIndexedRegister32 = _NalElvoReadIndexedRegister32;
  ops.WriteIndexedRegister32 = _NalElvoWriteIndexedRegister32;

  // The core's generic routines.
  ops.VerifyFlash = _NalGenericVerifyFlashImage;
  ops.SerialFlashWriteStatusRegister = NalAnyFunc(_NalSerialFlashWriteStatusRegister);
  ops.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;

  // The areas.
  _NalElvoInstallEepromOperations(Adapter, ops, InitFlags);
  _NalElvoInstallFlashOperations(Adapter, ops, InitFlags);
  _NalElvoInstallPhyOperations(ops);
  _NalElvoInstallTxRxOperations(Adapter);
}
