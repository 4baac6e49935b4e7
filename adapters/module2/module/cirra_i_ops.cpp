// The Cirra operations installer: fills the lifecycle, identity, register
// access, unit, ring and flash slots and the slots the core's generic
// routines serve, then each area's part; empties the slots the family does
// not serve. Every other slot keeps the library's entry.
#include "cirra_i.h"
#include "cirra_txrx.h"

#include "nalapi_flash.h"
#include "nalflashserial.h"
#include "nalmodule.h"

void _NalCirraInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InstallFamily = NalAnyFunc(_NalCirraInstallInterface);
  ops.InitializeAdapter = NalAnyFunc(_NalCirraInitializeAdapter);
  ops.ReleaseAdapter = _NalCirraReleaseAdapter;
  ops.StartAdapter = NalCirraStartAdapter;
  ops.StopAdapter = _NalCirraStopAdapter;
  ops.ResetAdapter = _NalCirraResetAdapter;
  ops.SetRegisterAccessMethod = _NalCirraSetRegisterAccessMethod;
  ops.GetModuleNumber = _NalCirraGetModuleNumber;
  ops.GetRegisterBaseAddress = _NalCirraGetRegisterBaseAddress;
  ops.GetIoBaseAddress = _NalCirraGetIoBaseAddress;
  ops.SetStoreBadPacket = _NalCirraSetStoreBadPacket;
  if (InitFlags & NAL_CIRRA_INIT_IO_PORTS) {
    ops.ReadMacRegister32 = _NalCirraReadMacRegister32Io;
    ops.WriteMacRegister32 = _NalCirraWriteMacRegister32Io;
  } else {
    ops.ReadMacRegister32 = _NalCirraReadMacRegister32;
    ops.WriteMacRegister32 = _NalCirraWriteMacRegister32;
  }
  ops.AllocateTransmitResources = _NalCirraAllocateTransmitResources;
  ops.AllocateReceiveResources = _NalCirraAllocateReceiveResources;
  ops.FreeTransmitResources = _NalCirraFreeTransmitResources;
  ops.FreeReceiveResources = _NalCirraFreeReceiveResources;
  ops.SetTransmitUnit = _NalCirraSetTransmitUnit;
  ops.SetReceiveUnit = _NalCirraSetReceiveUnit;
  ops.SetInterrupts = _NalCirraSetInterrupts;
  ops.GetMediaType = _NalCirraGetMediaType;

  // Flash: the mapped window's generic accesses and the generic image
  // routines.
  ops.GetFlashBaseAddress = _NalCirraGetFlashBaseAddress;
  ops.FlashWriteEnable = _NalCirraFlashWriteEnable;
  ops.FlashWriteDisable = _NalCirraFlashWriteDisable;
  ops.ReadFlash32 = _NalMemMappedReadFlash32;
  ops.ReadFlash16 = _NalMemMappedReadFlash16;
  ops.ReadFlash8 = _NalMemMappedReadFlash8;
  ops.WriteFlash32 = _NalMemMappedWriteFlash32;
  ops.WriteFlash16 = _NalMemMappedWriteFlash16;
  ops.WriteFlash8 = _NalMemMappedWriteFlash8;
  ops.EraseFlashImage = _NalParallelFlashEraseImage;
  ops.WriteFlashImage = NalGenericWriteFlashImage;
  ops.VerifyFlash = _NalGenericVerifyFlashImage;
  ops.SerialFlashWriteStatusRegister = NalAnyFunc(_NalSerialFlashWriteStatusRegister);

  // The slots the family does not serve: their public operations answer
  // not implemented, or the adapter's own flash record.
  ops.ReadMacRegister16 = nullptr;
  ops.ReadMacRegister8 = nullptr;
  ops.WriteMacRegister16 = nullptr;
  ops.WriteMacRegister8 = nullptr;
  ops.GetFlashSize = nullptr;
  ops.GetFlashId = nullptr;
  ops.FlashPartName = nullptr;
  ops.GetReceiveQueueInfoOnQueue = nullptr;
  ops.GetTransmitQueueInfoOnQueue = nullptr;

  // The areas.
  _NalCirraInstallHwOperations(ops);
  _NalCirraInstallEepromOperations(ops);
  _NalCirraInstallTxRxOperations(ops);
}
