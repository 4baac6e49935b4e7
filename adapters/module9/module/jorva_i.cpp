// The Jorva adapter module: recognises the model from its PCI IDs, opens it
// by mapping its register window and installs its seven operations.
#include "jorva_i.h"

#include <cstring>

#include "jorva_hw.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalflash.h"
#include "nalmodule.h"
#include "nalos.h"

namespace {

// The register window is the device's third memory resource.
constexpr u32 kRegisterMemoryIndex = 2;
constexpr u32 kLastRegisterOffset = JORVA_REGISTER_WINDOW_SIZE - sizeof(u32);

struct jorva_hw* AllocateHw() {
  return static_cast<struct jorva_hw*>(
      NalAllocateMemory(sizeof(struct jorva_hw), __FILE__, __LINE__));
}

void FreeHw(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->PrivateData != nullptr) NalFreeMemory(Adapter->PrivateData, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

// The register window lies below 4 GiB (the driver maps it there).
u32 RegisterAddress(NAL_ADAPTER_STRUCTURE* Adapter, u32 Offset) {
  return static_cast<u32>(Adapter->RegisterVirtualAddress + Offset);
}

}  // namespace

NAL_MAC_TYPE _NalJorvaGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", "_NalJorvaGetMacTypeFromPci");
  struct jorva_hw* hw = AllocateHw();
  if (hw == nullptr) return 0;
  NAL_PCI_IDS ids = {};
  _NalPciIdsFromPciDevice(PciDevice, &ids);
  hw->device_id = ids.DeviceId;
  hw->revision_id = ids.RevisionId;
  hw->vendor_id = ids.VendorId;
  hw->subsystem_device_id = ids.SubsystemId;
  hw->subsystem_vendor_id = ids.SubsystemVendorId;
  const NAL_MAC_TYPE mac_type = _NalJorvaGetMacTypeFromSharedCode(hw);
  NalFreeMemory(hw, __FILE__, __LINE__);
  return mac_type;
}

NAL_MAC_TYPE _NalJorvaGetMacTypeFromSharedCode(struct jorva_hw* Hw) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering %s\n", "_NalJorvaGetMacTypeFromSharedCode");
  Hw->mac_type = JORVA_MAC_NONE;
  if (Hw->vendor_id == nalids::kVendorId) jorva_set_mac_type(Hw);
  return Hw->mac_type == JORVA_MAC_JORVA ? NAL_JORVA_MAC_TYPE : 0;
}

BOOLEAN _NalJorvaIsAdapterSupported(PCI_DEVICE* PciDevice) {
  return _NalJorvaGetMacTypeFromPci(PciDevice) != 0;
}

NAL_STATUS _NalJorvaInitializeAdapter(NAL_DEVICE_LOCATION, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering %s\n", "_NalJorvaInitializeAdapter");
  if (Handle == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;

  struct jorva_hw* hw = AllocateHw();
  if (hw == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  adapter->PrivateData = hw;

  // A failed open takes its record back: the release slot is not installed
  // yet, so nothing else would free it.
  PCI_DEVICE image = {};
  const NAL_PCI_IDS ids = {adapter->VendorId, adapter->DeviceId, adapter->SubsystemVendorId,
                           adapter->SubsystemId, adapter->RevisionId};
  _NalPciDeviceFromIds(&ids, &image);
  adapter->MacType = _NalJorvaGetMacTypeFromPci(&image);
  if (adapter->MacType == 0) {
    FreeHw(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }

  if (InitFlags & NAL_INIT_FLAG_ENABLE_PCI_DEVICE) {
    NalEnablePciDevice(&adapter->DeviceLocation, TRUE);
  }

  adapter->RegisterPhysicalAddress =
      NalGetDeviceResourceAddress(Device, kRegisterMemoryIndex, NAL_RESOURCE_TYPE_MEMORY);
  if (adapter->RegisterVirtualAddress == 0) {
    adapter->RegisterVirtualAddress =
        _NalMapWindow(adapter->RegisterPhysicalAddress, JORVA_REGISTER_WINDOW_SIZE);
  }
  if (adapter->RegisterVirtualAddress == 0) {
    NalDebugPrint(0x200, "Register set address is NULL. Cannot continue init\n");
    FreeHw(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  NalDebugPrint(0x200, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<u32>(adapter->RegisterPhysicalAddress >> 32),
                static_cast<u32>(adapter->RegisterPhysicalAddress));

  adapter->MsixVirtualAddress = 0;

  hw->hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
  hw->adapter = *Handle;
  hw->vendor_id = adapter->VendorId;
  hw->device_id = adapter->DeviceId;
  hw->subsystem_device_id = adapter->SubsystemId;
  hw->subsystem_vendor_id = adapter->SubsystemVendorId;
  hw->revision_id = adapter->RevisionId;

  _NalJorvaInstallInterface(adapter, InitFlags);
  if (InitFlags & NAL_INIT_FLAG_JORVA_PROTECTED_FLASH) _NalJorvaSetProtectedFlashInfo(adapter);
  return NAL_SUCCESS;
}

void _NalJorvaInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InstallFamily = reinterpret_cast<NAL_ANY_FUNC>(_NalJorvaInstallInterface);
  ops.InitializeAdapter = reinterpret_cast<NAL_ANY_FUNC>(_NalJorvaInitializeAdapter);
  ops.ReleaseAdapter = _NalJorvaReleaseAdapter;
  ops.ResetAdapter = _NalJorvaResetAdapter;
  ops.GetRegisterBaseAddress = _NalJorvaGetRegisterBaseAddress;
  ops.GetModuleNumber = _NalJorvaGetModuleNumber;
  ops.ReadMacRegister32 = _NalJorvaReadMacRegister32;
  ops.WriteMacRegister32 = _NalJorvaWriteMacRegister32;
}

NAL_STATUS _NalJorvaSetProtectedFlashInfo(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter->MacType != NAL_JORVA_MAC_TYPE) return NAL_SUCCESS;
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  flash.FlashId = NAL_JORVA_FLASH_ID;
  flash.FlashSize = NAL_JORVA_FLASH_SIZE;
  flash.FlashChipSize = NAL_JORVA_FLASH_SIZE;
  flash.Part = {};
  flash.Part.FlashId = NAL_JORVA_FLASH_ID;
  flash.Part.FlashSize = NAL_JORVA_FLASH_SIZE;
  flash.Part.SmallSectorSize = 0;
  flash.Part.LargeBlockSize = 0x10000;
  flash.Part.Name = "Protected Flash";
  flash.Part.WriteStrategy = NAL_FLASH_STRATEGY_PROTECTED;
  flash.Identified = 0;
  return NAL_SUCCESS;
}

NAL_STATUS _NalJorvaReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->RegisterVirtualAddress != 0) {
    NalUnmap(static_cast<u32>(adapter->RegisterVirtualAddress),
             static_cast<u32>(adapter->RegisterPhysicalAddress),
             static_cast<u32>(adapter->RegisterPhysicalAddress >> 32), JORVA_REGISTER_WINDOW_SIZE);
    adapter->RegisterVirtualAddress = 0;
  }
  FreeHw(adapter);
  return NAL_SUCCESS;
}

NAL_STATUS _NalJorvaResetAdapter(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

uintptr_t _NalJorvaGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

u32 _NalJorvaGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_JORVA_MODULE_NUMBER;
}

NAL_STATUS _NalJorvaReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset > kLastRegisterOffset) return NAL_INVALID_MAC_REGISTER;
  *Value = NalReadRegister32(RegisterAddress(_NalHandleToStructurePtr(Handle), Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalJorvaWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset > kLastRegisterOffset) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(RegisterAddress(_NalHandleToStructurePtr(Handle), Offset), Value);
  return NAL_SUCCESS;
}
