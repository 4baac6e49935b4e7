// Fenra register access: the mapped window (BAR 0), the configuration-space
// window when BAR 0 cannot be mapped or the caller forces it, the no-access
// pair when a base driver owns the device, and the safe read that asks the
// firmware. Every path refuses offsets from the 4 MB window's end on.
#include "fenra_i.h"

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

bool OutsideWindow(u32 Offset) {
  return Offset >= NAL_FENRA_REGISTER_WINDOW;
}

}  // namespace

uintptr_t _NalFenraGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

NAL_STATUS _NalFenraReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister32(static_cast<u32>(AdapterOf(Handle)->RegisterVirtualAddress + Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(static_cast<u32>(AdapterOf(Handle)->RegisterVirtualAddress + Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReadMacRegister32NoAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  *Value = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraWriteMacRegister32NoAccess(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  return NAL_SUCCESS;
}

NAL_STATUS _NalFenraReadMacRegister32ViaPciIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  return _NalReadCsrThroughConfigSpace(Handle, Offset, Value);
}

NAL_STATUS _NalFenraWriteMacRegister32ViaPciIo(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  return _NalWriteCsrThroughConfigSpace(Handle, Offset, Value);
}

BOOLEAN _NalFenraIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x200,
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_CSR_CONFIG_WINDOW& window = adapter->CsrConfigWindow;
  // A second check (the open asks once, a caller may ask again) keeps the
  // lock it already has.
  if (window.EnableMask == 0) NalInitializeSpinLock(&window.Lock);
  window.AddressRegister = NAL_FENRA_CSR_ADDRESS_DWORD;
  window.DataRegister = NAL_FENRA_CSR_DATA_DWORD;
  window.EnableMask = NAL_FENRA_CSR_ENABLE;
  u32 value = 0;
  const NAL_STATUS status = NalReadMacRegister32(Handle, NAL_FENRA_CSR_PROBE_REGISTER, &value);
  NalDebugPrint(0x200, "CSR via PCI I/O: STATUS #%08X\n", value);
  if (status != NAL_SUCCESS || value == 0xFFFFFFFF || value == 0) {
    NalDebugPrint(0x200, "CSR via PCI I/O: STATUS RD error (#%08x)\n", status);
    return FALSE;
  }
  return TRUE;
}

NAL_STATUS _NalFenraReadMacRegister32Safe(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (OutsideWindow(Offset)) return NAL_INVALID_MAC_REGISTER;
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (_NalFenraIsFlashProgrammingMode(Handle) || _NalFenraIsDebugFirmware(Handle)) {
    return NalReadMacRegister32(Handle, Offset, Value);
  }
  struct fenra_hw* hw = _NalFenraGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u64 value = 0;
  if (fenra_aq_debug_read_register(hw, Offset, &value, nullptr) != FENRA_SUCCESS) {
    return NAL_AQ_COMMAND_FAILED;
  }
  *Value = static_cast<u32>(value);
  return NAL_SUCCESS;
}

bool _NalFenraIsFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  // The blank-NVM routine answers the operation; until it is installed the
  // hardware record's flag is the answer.
  if (AdapterOf(Handle)->NalInterface.GetFlashProgrammingMode != nullptr) {
    return NalGetFlashProgrammingMode(Handle) != 0;
  }
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  return hw != nullptr && hw->nvm.blank_nvm_mode != 0;
}

u8 _NalFenraGetPfNumber(NAL_ADAPTER_HANDLE Handle) {
  const struct fenra_hw* hw = _NalFenraGetHw(Handle);
  return hw != nullptr ? hw->pf_id : 0;
}

NAL_FENRA_INSTALLER(_NalFenraInstallRegisterOperations) {
  (void)Adapter;
  // Direct access through BAR 0 ...
  Ops.GetRegisterBaseAddress = _NalFenraGetRegisterBaseAddress;
  Ops.ReadMacRegister32 = _NalFenraReadMacRegister32;
  Ops.WriteMacRegister32 = _NalFenraWriteMacRegister32;
  // ... or through the configuration-space window ...
  if (State.ArgumentFlags & NAL_FENRA_INIT_CSR_PCI_IO) {
    Ops.ReadMacRegister32 = _NalFenraReadMacRegister32ViaPciIo;
    Ops.WriteMacRegister32 = _NalFenraWriteMacRegister32ViaPciIo;
    Ops.IsPciIoCsrAccessAllowed = _NalFenraIsPciIoCsrAccessAllowed;
  }
  // ... or none while a base driver owns the registers.
  if (_NalFenraIsRegisterAccessOff(Adapter, State.InitFlags)) {
    Ops.ReadMacRegister32 = _NalFenraReadMacRegister32NoAccess;
    Ops.WriteMacRegister32 = _NalFenraWriteMacRegister32NoAccess;
  }
}
