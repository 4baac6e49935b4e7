// The Ambri module's other register paths: the indirect window of the
// chipset-integrated models and the register window in PCI configuration
// space, and the flash access offset of the base-driver mode.
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kIndirectCommand = 0x5B60;
constexpr u32 kIndirectAddress = 0x5B64;
constexpr u32 kIndirectReadData = 0x5B68;
constexpr u32 kIndirectWriteData = 0x5B6C;
constexpr u32 kIndirectRead = 1;
constexpr u32 kIndirectWrite = 3;
constexpr u32 kIndirectDone = 1u << 2;
constexpr u32 kIndirectPolls = 50;

// The configuration-space window: address and data dwords, and the enable
// flag ORed into every address.
constexpr u32 kCsrWindowAddressDword = 38;  // offset 0x98
constexpr u32 kCsrWindowDataDword = 39;     // offset 0x9C
constexpr u32 kCsrWindowEnable = 0x80000000;

constexpr u32 kBaseDriverFlashOffset = 0x20000;

bool WaitIndirectDone(NAL_ADAPTER_HANDLE Handle) {
  for (u32 poll = 0; poll < kIndirectPolls; poll++) {
    if (NalReadMacRegister32Value(Handle, kIndirectCommand) & kIndirectDone) return true;
    NalDelayMicroseconds(2);
  }
  return false;
}

}  // namespace

NAL_STATUS _NalAmbriReadMacRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32* Value) {
  if (!NalAmbriIsChipsetMac(_NalHandleToStructurePtr(Handle)->MacType)) {
    return NalReadMacRegister32(Handle, Register, Value);
  }
  NalWriteMacRegister32(Handle, kIndirectAddress, Register);
  NalWriteMacRegister32(Handle, kIndirectCommand, kIndirectRead);
  if (!WaitIndirectDone(Handle)) return NAL_TIMEOUT_ERROR;
  *Value = NalReadMacRegister32Value(Handle, kIndirectReadData);
  return NAL_SUCCESS;
}

NAL_STATUS _NalAmbriWriteMacRegisterIndirect(NAL_ADAPTER_HANDLE Handle, u32 Register, u32 Value) {
  if (!NalAmbriIsChipsetMac(_NalHandleToStructurePtr(Handle)->MacType)) {
    return NalWriteMacRegister32(Handle, Register, Value);
  }
  NalWriteMacRegister32(Handle, kIndirectAddress, Register);
  NalWriteMacRegister32(Handle, kIndirectWriteData, Value);
  NalWriteMacRegister32(Handle, kIndirectCommand, kIndirectWrite);
  return WaitIndirectDone(Handle) ? NAL_SUCCESS : NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalAmbriConfigurePciIoCsrAccess(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  if (!((mac >= 54 && mac <= 60) || mac >= NAL_AMBRIAA)) return NAL_RESOURCE_NOT_AVAILABLE;
  NalDebugPrint(0x200,
                "Registers for access to the CSR via PCI I/O Configuration Space - configured\n");
  adapter->CsrConfigWindow.AddressRegister = kCsrWindowAddressDword;
  adapter->CsrConfigWindow.DataRegister = kCsrWindowDataDword;
  adapter->CsrConfigWindow.EnableMask = kCsrWindowEnable;
  NalInitializeSpinLock(&adapter->CsrConfigWindow.Lock);
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriIsPciIoCsrAccessAllowed(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x200,
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  if (_NalAmbriConfigurePciIoCsrAccess(Handle) == NAL_RESOURCE_NOT_AVAILABLE) {
    NalDebugPrint(0x200, "Access to CSR via I/O PCI is not supported for this device\n");
    return FALSE;
  }
  u32 value = 0;
  const NAL_STATUS status = NalReadMacRegister32(Handle, AMBR_STATUS, &value);
  NalDebugPrint(0x200, "CSR via PCI I/O: STATUS #%08X\n", value);
  if (status != NAL_SUCCESS || value == 0xFFFFFFFF || value == 0) {
    NalDebugPrint(0x200, "CSR via PCI I/O: STATUS RD error (#%08x)\n", status);
    return FALSE;
  }
  return TRUE;
}

NAL_STATUS _NalAmbriGetFlashAccessOffset(NAL_ADAPTER_HANDLE, u32* Offset) {
  if (Offset != nullptr) *Offset = kBaseDriverFlashOffset;
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriHasSfpModule(NAL_ADAPTER_HANDLE Handle) {
  if (_NalHandleToStructurePtr(Handle)->MacType < NAL_AMBRIY) return FALSE;
  return _NalAmbriGetHw(Handle)->dev_spec.AmbriY.module_plugged ? TRUE : FALSE;
}

// Switches the adapter back to memory-mapped register access and
// identifies its flash again; the operations table follows.
NAL_STATUS _NalAmbriForceAccessToFlashByRegisters(NAL_ADAPTER_HANDLE Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering _NalAmbriForceAccessToFlashByRegisters\n");
  NAL_STATUS status = NAL_SUCCESS;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) {
    NalDebugPrint(0x200, "Returning early, parameter invalid\n");
    status = NAL_INVALID_PARAMETER;
  } else {
    status = [&] {
      NAL_DEVICE device = {};
      NAL_STATUS result = NalGetDeviceInformation(adapter->DeviceLocation, &device);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(0x200, "NalGetDeviceInformation error\n");
        return result;
      }
      const u32 flags = InitFlags & ~NAL_AMBRI_INIT_CSR_MASK;
      adapter->FlashInfo.FlashSize = 0;
      adapter->FlashInfo.ModuleWords[0] = 0;
      adapter->FlashInfo.ModuleWords[1] = 0;
      // A window still mapped would make the identification below return
      // at once, leaving the flash with no size.
      _NalAmbriReleaseFlashWindow(adapter);
      _NalResetFlashAccessOs();
      _NalAmbriMapRegisterSpace(adapter, &device, &adapter->RegisterVirtualAddress,
                                &adapter->RegisterPhysicalAddress);
      _NalAmbriGetHw(Handle)->hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
      result = NalAmbriMapAndIdFlash(adapter);
      if (result != NAL_SUCCESS) {
        NalDebugPrint(0x200, "_NalAmbriMapAndIdFlash\n");
        return result;
      }
      _NalAmbriInstallInterface(adapter, flags);
      _NalAmbriInstallModelFlashRoutines(adapter);
      return NAL_SUCCESS;
    }();
  }
  NalDebugPrint(0x10200, "_NalReInitializeAdapter returning %x\n", status);
  return status;
}
