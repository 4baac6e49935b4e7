// The Dovra adapter module: the MAC type from the PCI identity, the open
// (register windows, access mode, hardware record, bookkeeping), the
// release that undoes any part of it, and the register access routines.
#include "dovra_i.h"

#include <cstring>

#include "dovra_common.h"
#include "dovra_mbx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalmemory.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr u32 kStatusRegister = 0x8;
// Flash presence: DovraB and DovraC read 0x110F4, DovraD and later 0x11048.
constexpr u32 kFlashPresenceBC = 0x110F4;
constexpr u32 kFlashPresenceBCMask = 0x700 | 0x2000;  // bits 8-10, bit 13
constexpr u32 kFlashPresenceD = 0x11048;
constexpr u32 kFlashPresenceDMask = 0x1C0 | 0x4;  // bits 6-8, bit 2
constexpr u32 kSkipSemaphoreProbe = 0x5010;

// Offload-capability words by model.
constexpr u32 kOffloadBase = 0x10205D;
constexpr u32 kOffloadLater = 0x0FFFE05D;
constexpr u32 kOffloadDovraBRev2 = 0x7FFFE05D;
constexpr u32 kOffloadDovraD = 0x5FFFE05D;

// NAL MAC type of each hardware-code MAC type (index: dovra_mac_type).
constexpr NAL_MAC_TYPE kNalMacType[dovra_num_macs] = {
    NAL_DOVRA_MAC_NONE, NAL_DOVRAA, NAL_DOVRAB, NAL_DOVRA_VF, NAL_DOVRAC,   NAL_DOVRA_VF,
    NAL_DOVRAD,         NAL_DOVRAE, NAL_DOVRAF, NAL_DOVRA_VF, NAL_DOVRA_VF, NAL_DOVRA_VF,
};

void* AllocateRecords(u32 RecordSize, u32 Count) {
  const u64 bytes = u64{RecordSize} * Count;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  void* memory = NalAllocateMemory(static_cast<u32>(bytes), __FILE__, __LINE__);
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return memory;
}

// The MAC type of a record whose five PCI identifiers are filled.
NAL_MAC_TYPE MacTypeOfIdentity(u16 VendorId, u16 DeviceId, u8 RevisionId, u16 SubsystemVendorId,
                               u16 SubsystemId) {
  struct dovra_hw* hw = _NalAllocateZeroed<struct dovra_hw>(1);
  if (hw == nullptr) {
    NalDebugPrint(0x200000, "dovra_hw mem allocation failed!\n");
    return NAL_DOVRA_MAC_NONE;
  }
  hw->mac.type = dovra_mac_unknown;
  hw->device_id = DeviceId;
  hw->revision_id = RevisionId;
  hw->vendor_id = VendorId;
  hw->subsystem_device_id = SubsystemId;
  hw->subsystem_vendor_id = SubsystemVendorId;
  const NAL_MAC_TYPE mac = _NalDovraGetMacTypeFromSharedCode(hw);
  NalFreeMemory(hw, __FILE__, __LINE__);
  return mac;
}

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

}  // namespace

// ---- MAC type ----

NAL_MAC_TYPE _NalDovraGetMacTypeFromSharedCode(struct dovra_hw* Hw) {
  NalDebugPrint(0x10000, "Entering _NalDovraGetMacTypeFromSharedCode\n");
  Hw->mac.type = dovra_mac_unknown;
  if (Hw->vendor_id != nalids::kVendorId) return NAL_DOVRA_MAC_NONE;
  (void)dovra_set_mac_type(Hw);
  return Hw->mac.type < dovra_num_macs ? kNalMacType[Hw->mac.type] : NAL_DOVRA_MAC_NONE;
}

NAL_MAC_TYPE _NalDovraGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  NalDebugPrint(0x10000, "Entering _NalDovraGetMacTypeFromPci\n");
  if (PciDevice == nullptr) return NAL_DOVRA_MAC_NONE;
  return MacTypeOfIdentity(_NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET),
                           _NalPciImageWord(PciDevice, NAL_PCI_DEVICE_ID_OFFSET),
                           reinterpret_cast<const u8*>(PciDevice)[NAL_PCI_REVISION_ID_OFFSET],
                           _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET),
                           _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_ID_OFFSET));
}

BOOLEAN _NalDovraIsAdapterSupported(PCI_DEVICE* PciDevice) {
  return _NalDovraGetMacTypeFromPci(PciDevice) != NAL_DOVRA_MAC_NONE;
}

NAL_MAC_TYPE _NalDovraSetMacType(NAL_ADAPTER_STRUCTURE* Adapter) {
  Adapter->MacType = MacTypeOfIdentity(Adapter->VendorId, Adapter->DeviceId, Adapter->RevisionId,
                                       Adapter->SubsystemVendorId, Adapter->SubsystemId);
  return Adapter->MacType;
}

// ---- Register access ----

NAL_STATUS _NalDovraReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  // The whole dword lies inside the window.
  if (Offset > _NalDovraRegisterSize(adapter->MacType) - sizeof(u32)) {
    return NAL_INVALID_MAC_REGISTER;
  }
  *Value = NalReadRegister32(static_cast<u32>(adapter->RegisterVirtualAddress + Offset));
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (Offset > _NalDovraRegisterSize(adapter->MacType) - sizeof(u32)) {
    return NAL_INVALID_MAC_REGISTER;
  }
  NalWriteRegister32(static_cast<u32>(adapter->RegisterVirtualAddress + Offset), Value);
  return NAL_SUCCESS;
}

// The I/O BAR: the offset goes to the address port, the data port at
// base + 4 reads or writes the register.
NAL_STATUS _NalDovraReadMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter->IoBaseAddress == 0) return NAL_IO_FAILURE;
  if (Offset > _NalDovraRegisterSize(adapter->MacType) - sizeof(u32)) {
    return NAL_INVALID_MAC_REGISTER;
  }
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  NalWritePort32(adapter->IoBaseAddress, Offset);
  *Value = NalReadPort32(adapter->IoBaseAddress + 4);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraWriteMacRegister32Io(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter->IoBaseAddress == 0) return NAL_IO_FAILURE;
  if (Offset > _NalDovraRegisterSize(adapter->MacType) - sizeof(u32)) {
    return NAL_INVALID_MAC_REGISTER;
  }
  NalWritePort32(adapter->IoBaseAddress, Offset);
  NalWritePort32(adapter->IoBaseAddress + 4, Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraSetRegisterAccessMethod(NAL_ADAPTER_HANDLE Handle, u32 Method, u32 Flag) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (adapter == nullptr) return NAL_NOT_IMPLEMENTED;
  NAL_ADAPTER_INTERFACE& ops = adapter->NalInterface;
  if (Method == 1) {
    ops.ReadMacRegister32 = _NalDovraReadMacRegister32Io;
    ops.WriteMacRegister32 = _NalDovraWriteMacRegister32Io;
  } else {
    ops.ReadMacRegister32 = _NalDovraReadMacRegister32;
    ops.WriteMacRegister32 = _NalDovraWriteMacRegister32;
  }
  return Flag == 1 ? NAL_NOT_IMPLEMENTED : NAL_SUCCESS;
}

uintptr_t _NalDovraGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

u32 _NalDovraGetIoBaseAddress(NAL_ADAPTER_HANDLE Handle) {
  return AdapterOf(Handle)->IoBaseAddress;
}

u32 _NalDovraGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE) {
  return NAL_DOVRA_MSIX_SIZE;
}

u32 _NalDovraGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_DOVRA_MODULE_NUMBER;
}

NAL_STATUS _NalDovraReadAnalogRegister8(NAL_ADAPTER_HANDLE Handle, u32 Register, u8* Value) {
  if (!_NalIsHandleValid(Handle) || Value == nullptr) return NAL_INVALID_PARAMETER;
  return static_cast<NAL_STATUS>(dovra_read_analog_reg8(_NalDovraGetHw(Handle), Register, Value));
}

NAL_STATUS _NalDovraWriteAnalogRegister8(NAL_ADAPTER_HANDLE Handle, u32 Register, u8 Value) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_PARAMETER;
  return static_cast<NAL_STATUS>(dovra_write_analog_reg8(_NalDovraGetHw(Handle), Register, Value));
}

NAL_STATUS _NalDovraTestRegisterAccess(NAL_ADAPTER_HANDLE Handle) {
  u32 value = 0;
  const NAL_STATUS status = _NalDovraReadMacRegister32(Handle, kStatusRegister, &value);
  if (status == NAL_SUCCESS && value == 0xFFFFFFFF) {
    NalDebugPrint(0x200,
                  "_NalDovraTestRegisterAccess: Cannot access to registers - the read register "
                  "value is 0x%X\n",
                  value);
    return NAL_REGISTERS_NOT_ACCESSIBLE;
  }
  return status;
}

// ---- Open helpers ----

void _NalDovraMapRegisters(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  const u64 physical = NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY);
  Adapter->RegisterPhysicalAddress = physical;
  const u32 size = _NalDovraRegisterSize(Adapter->MacType);
  if (Adapter->RegisterVirtualAddress == 0 && physical != 0) {
    Adapter->RegisterVirtualAddress = _NalMapWindow(physical, size);
  }
  if (Adapter->RegisterVirtualAddress == 0 || _NalDovraTestRegisterAccess(Adapter) != NAL_SUCCESS) {
    _NalUnmapWindow(Adapter->RegisterVirtualAddress, physical, size);
    Adapter->RegisterPhysicalAddress = 0;
  }
}

namespace {

void MapMsixTable(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  u64 physical = 0;
  if (Adapter->MacType == NAL_DOVRAA) {
    physical = NalGetDeviceResourceAddress(Device, 2, NAL_RESOURCE_TYPE_MEMORY);
    if (physical == 0) physical = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  } else {
    physical = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  }
  if (physical == 0 || Adapter->MsixVirtualAddress != 0) return;
  Adapter->MsixVirtualAddress = _NalMapWindow(physical, NAL_DOVRA_MSIX_SIZE);
  if (Adapter->MsixVirtualAddress != 0) {
    Adapter->MsixPhysicalAddress = physical;
    Adapter->MsixLength = NAL_DOVRA_MSIX_SIZE;
  }
}

// Settles how the registers are reached when the mapped window cannot
// serve (or another way was asked for); the flags that stand are returned
// through InitFlags.
NAL_STATUS DecideAccessMode(NAL_ADAPTER_STRUCTURE* Adapter, u32* InitFlags) {
  u32 flags = *InitFlags;
  if (Adapter->RegisterVirtualAddress != 0 && (flags & NAL_DOVRA_INIT_CSR_MASK) == 0) {
    return NAL_SUCCESS;
  }
  if ((flags & NAL_DOVRA_INIT_FORCE_BASE_DRIVER) ||
      ((flags & NAL_DOVRA_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent)) {
    return NAL_SUCCESS;
  }
  NalDebugPrint(0x200,
                "Device could not get mapped memory address or access CSR via PCI I/O or Port "
                "I/O was forced\n");
  flags = (flags & ~NAL_DOVRA_INIT_CSR_PORT_IO) | NAL_DOVRA_INIT_CSR_PCI_IO;
  _NalDovraInstallInterface(Adapter, flags);
  if (NalIsPciIoCsrAccessAllowed(Adapter)) {
    Adapter->InitFlags = flags;
    *InitFlags = flags;
    return NAL_SUCCESS;
  }
  flags = (flags & ~NAL_DOVRA_INIT_CSR_PCI_IO) | NAL_DOVRA_INIT_CSR_PORT_IO;
  _NalDovraInstallInterface(Adapter, flags);
  if (!NalIsPortIoAvailable() || Adapter->IoBaseAddress == 0 ||
      NalRequestPortIoAccess(Adapter->IoBaseAddress) != NAL_SUCCESS) {
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  Adapter->InitFlags = flags;
  *InitFlags = flags;
  return NAL_SUCCESS;
}

// The hardware record as open leaves it for the hardware code.
void InitializeHardwareRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct dovra_hw* hw = &static_cast<NAL_DOVRA_PRIVATE_DATA*>(Adapter->PrivateData)->Hw;
  std::memset(static_cast<void*>(hw), 0, sizeof(*hw));
  hw->hw_addr = reinterpret_cast<u8*>(Adapter->RegisterVirtualAddress);
  hw->back = Adapter;
  hw->adapter_stopped = true;
  hw->device_id = Adapter->DeviceId;
  hw->vendor_id = Adapter->VendorId;
  hw->subsystem_device_id = Adapter->SubsystemId;
  hw->subsystem_vendor_id = Adapter->SubsystemVendorId;
  hw->revision_id = Adapter->RevisionId;
  hw->fc.disable_fc_autoneg = true;
  // Neither of the SmartSpeed modes that choose the SmartSpeed link set-up.
  hw->phy.smart_speed = 2;
  hw->force_full_reset = true;

  (void)dovra_init_shared_code(hw);
  if (hw->phy.ops.init != nullptr) (void)hw->phy.ops.init(hw);
  (void)dovra_init_mbx_params_pf(hw);
  hw->eeprom.semaphore_delay = 0;
  hw->allow_unsupported_sfp = true;
}

// DovraC opened for flash: a register 0x5010 that takes its complement
// tells that the semaphores are not needed.
void ProbeSkipSemaphores(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  const u32 first = NalReadMacRegister32Value(Adapter, kSkipSemaphoreProbe);
  NalWriteMacRegister32(Adapter, kSkipSemaphoreProbe, ~first);
  const u32 second = NalReadMacRegister32Value(Adapter, kSkipSemaphoreProbe);
  if (second != first) {
    hw->mac.semaphore_bypass = true;
    NalWriteMacRegister32(Adapter, kSkipSemaphoreProbe, first);
  }
}

void SetBookkeeping(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_DOVRA_PRIVATE_DATA* data = static_cast<NAL_DOVRA_PRIVATE_DATA*>(Adapter->PrivateData);
  data->TxPacketBufferMode = 0;
  data->RxPacketBufferMode = 0;
  _NalDovraSetDefaultPacketBufferSizes(Adapter);
  if (Adapter->MacType == NAL_DOVRAA) {
    data->TxDescriptorCacheSize = 1024 * data->TxQueueCount;
    data->RxDescriptorCacheSize = 1024 * data->RxQueueCount;
  } else {
    data->TxDescriptorCacheSize = 0x14000;
    data->RxDescriptorCacheSize = 0x870;
  }
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  Adapter->MaximumPacketSize = largest < 16384 ? largest : 16384;
}

}  // namespace

NAL_STATUS _NalDovraGetFlashPhysicalAddress(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  const NAL_MAC_TYPE mac = Adapter->MacType;
  u64 physical = 0;
  NAL_STATUS status = NAL_SUCCESS;
  if (mac >= NAL_DOVRAD && mac != NAL_DOVRA_VF) {
    if (NalReadMacRegister32Value(Adapter, kFlashPresenceD) & kFlashPresenceDMask) {
      physical = Adapter->RegisterPhysicalAddress + 0x40000;
    } else {
      status = NAL_FLASH_DOES_NOT_EXIST;
    }
  } else if (mac == NAL_DOVRAB || mac == NAL_DOVRAC) {
    if (NalReadMacRegister32Value(Adapter, kFlashPresenceBC) & kFlashPresenceBCMask) {
      physical = Adapter->RegisterPhysicalAddress + 0x20000;
    } else {
      status = NAL_FLASH_DOES_NOT_EXIST;
    }
  } else if (mac == NAL_DOVRAA && Device != nullptr) {
    physical = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  }
  Adapter->FlashInfo.PhysicalAddressLow = static_cast<u32>(physical);
  Adapter->FlashInfo.PhysicalAddressHigh = static_cast<u32>(physical >> 32);
  NalDebugPrint(0x80200, "Flash Physical Address: %08X'%08X\n",
                Adapter->FlashInfo.PhysicalAddressHigh, Adapter->FlashInfo.PhysicalAddressLow);
  return status;
}

void _NalDovraSetDefaultLinkSettings(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  u32 speeds = 0;
  bool autoneg = false;
  (void)dovra_get_link_capabilities(_NalDovraGetHw(Handle), &speeds, &autoneg);
  NAL_LINK_SETTINGS& settings = adapter->LinkSettings;
  settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = autoneg ? TRUE : FALSE;
  settings.AutoNegAdvertisedSpeedDuplex = autoneg ? speeds : NAL_LINK_VALUE_NONE;
  settings.ForcedSpeedDuplex = autoneg ? NAL_LINK_VALUE_NONE : speeds;
  settings.AutoNegAdvertisedFlowControl = 0;
  settings.LoopbackMode = 0;
}

void _NalDovraSetDefaultPacketBufferSizes(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_DOVRA_PRIVATE_DATA* data = static_cast<NAL_DOVRA_PRIVATE_DATA*>(Adapter->PrivateData);
  const NAL_MAC_TYPE mac = Adapter->MacType;
  data->TxPacketBufferSize = mac == NAL_DOVRAA ? 0x50000 : 0x28000;
  data->RxPacketBufferSize = _NalDovraIsDovraCOrLater(mac) ? 0x60000 : 0x80000;
}

NAL_STATUS _NalDovraSetupOffloadCapabilities(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  const NAL_MAC_TYPE mac = adapter->MacType;
  u32 word = kOffloadBase;
  if (mac == NAL_DOVRAB && adapter->RevisionId == 2) {
    word = kOffloadDovraBRev2;
  } else if (mac == NAL_DOVRAD) {
    word = kOffloadDovraD;
  } else if (mac >= NAL_DOVRAB && mac <= NAL_DOVRAF) {
    word = kOffloadLater;
  }
  adapter->OffloadMode.Supported = word;
  return NAL_SUCCESS;
}


// ---- Open ----

NAL_STATUS _NalDovraInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  (void)Location;
  NalDebugPrint(0x10200, "Entering _NalDovraInitializeAdapter\n");
  if (Handle == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (_NalDovraIsVirtualFunctionDevice(adapter->DeviceId)) {
    InitFlags &= 0xFF;
    adapter->InitFlags = InitFlags;  // release must not act on the dropped bits either
  }
  if ((InitFlags & NAL_DOVRA_INIT_CSR_MASK) == NAL_DOVRA_INIT_CSR_MASK) {
    return NAL_INVALID_PARAMETER;
  }

  NAL_DOVRA_PRIVATE_DATA* data = _NalAllocateZeroed<NAL_DOVRA_PRIVATE_DATA>(1);
  if (data == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  adapter->PrivateData = data;
  // From here on a failed open is undone by the release.
  adapter->NalInterface.ReleaseAdapter = _NalDovraReleaseAdapter;

  if (_NalDovraSetMacType(adapter) == NAL_DOVRA_MAC_NONE) return NAL_INITIALIZATION_BASE_FAILED;
  const NAL_MAC_TYPE mac = adapter->MacType;

  if (InitFlags & NAL_DOVRA_INIT_PCI_COMMAND) NalEnablePciDevice(&adapter->DeviceLocation, FALSE);

  _NalDovraMapRegisters(adapter, Device);
  NalDebugPrint(0x200, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<u32>(adapter->RegisterPhysicalAddress >> 32),
                static_cast<u32>(adapter->RegisterPhysicalAddress));
  MapMsixTable(adapter, Device);
  NalGetIoBaseAddressFromDevice(adapter, Device, &adapter->IoBaseAddress);
  NalDebugPrint(0x200, "Hardware Port I/O address: 0x%04x\n", adapter->IoBaseAddress);

  const NAL_STATUS access = DecideAccessMode(adapter, &InitFlags);
  if (access != NAL_SUCCESS) return access;
  _NalDovraInstallInterface(adapter, InitFlags);

  std::memset(data->Statistics, 0, sizeof(data->Statistics));
  if (_NalDovraIsDovraCOrLater(mac) &&
      (InitFlags & (NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH))) {
    InitFlags |= NAL_DOVRA_INIT_NVM_ACCESS | NAL_DOVRA_INIT_FLASH;
    adapter->InitFlags = InitFlags;
  }

  InitializeHardwareRecord(adapter);
  if ((InitFlags & NAL_DOVRA_INIT_FLASH) && mac == NAL_DOVRAC) ProbeSkipSemaphores(adapter);
  _NalDovraSetDefaultLinkSettings(adapter);

  std::memset(&adapter->FlashInfo, 0, sizeof(adapter->FlashInfo));
  (void)_NalDovraGetFlashPhysicalAddress(adapter, Device);
  if ((InitFlags & NAL_DOVRA_INIT_FLASH)) {
    NalDebugPrint(0x200, "Mapping the flash\n");
    (void)_NalDovraMapAndIdFlash(adapter);
  }

  struct dovra_hw* hw = &data->Hw;
  data->TxQueueCount = dovra_get_num_of_tx_queues(hw);
  data->RxQueueCount = dovra_get_num_of_rx_queues(hw);
  NalDebugPrint(0x200, "Queue Counts: Tx = %d, Rx = %d\n", data->TxQueueCount, data->RxQueueCount);
  // One zeroed record per queue; without the rings linked in a record is
  // a placeholder byte.
  const u32 tx_record = _NalDovraTxQueueRecordSize();
  const u32 rx_record = _NalDovraRxQueueRecordSize();
  data->TxQueues =
      static_cast<struct _DOVRA_TX_QUEUE*>(AllocateRecords(tx_record, data->TxQueueCount));
  data->RxQueues =
      static_cast<struct _DOVRA_RX_QUEUE*>(AllocateRecords(rx_record, data->RxQueueCount));
  if ((data->TxQueueCount != 0 && data->TxQueues == nullptr) ||
      (data->RxQueueCount != 0 && data->RxQueues == nullptr)) {
    NalDebugPrint(0x200, "Failed to allocate the queue records\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  SetBookkeeping(adapter);

  if (InitFlags & NAL_DOVRA_INIT_TXRX) {
    _NalDovraSetDriverLoaded(adapter, TRUE);
    (void)dovra_set_phy_power(hw, true);
  }
  _NalDovraSetupOffloadCapabilities(adapter);
  if ((InitFlags & NAL_DOVRA_INIT_TXRX)) {
    _NalDovraSetupOffloadDefaults(adapter);
  }
  _NalDovraInitializeBypass(adapter);
  if (mac == NAL_DOVRAE || mac == NAL_DOVRAF) adapter->SideBandAccessSupported = TRUE;
  (void)dovra_get_bus_info(hw);
  return NAL_SUCCESS;
}

// ---- Release ----

NAL_STATUS _NalDovraReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  NAL_DOVRA_PRIVATE_DATA* data = static_cast<NAL_DOVRA_PRIVATE_DATA*>(adapter->PrivateData);
  const u32 size = _NalDovraRegisterSize(adapter->MacType);

  // The adapter was brought up only once open filled in the hardware
  // record (its back pointer): a partial open has nothing to stop.
  if (data != nullptr && data->Hw.back != nullptr && (adapter->InitFlags & NAL_DOVRA_INIT_TXRX)) {
    NalDebugPrint(0x400, "Stopping adapter\n");
    _NalDovraStopAdapter(Handle);
    NalDelayMilliseconds(10);
    NalDebugPrint(0x400, "Resetting adapter\n");
    NalResetAdapter(Handle);
    _NalDovraSetDriverLoaded(Handle, FALSE);
  }

  if (data != nullptr) {
    NalDebugPrint(0x400, "Freeing tx/rx resources\n");
    if (data->TxQueues != nullptr) {
      _NalDovraFreeTransmitResources(Handle);
    }
    if (data->RxQueues != nullptr) {
      _NalDovraFreeReceiveResources(Handle);
    }
    _NalFreeAndClear(data->TxQueues);
    _NalFreeAndClear(data->RxQueues);
  }

  NalDebugPrint(0x400, "Unmapping register set\n");
  _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress, size);
  _NalUnmapWindow(adapter->MsixVirtualAddress, adapter->MsixPhysicalAddress, NAL_DOVRA_MSIX_SIZE);
  NalDebugPrint(0x400, "Unmapping flash BAR\n");
  const u64 flash_physical =
      u64{adapter->FlashInfo.PhysicalAddressHigh} << 32 | adapter->FlashInfo.PhysicalAddressLow;
  _NalUnmapWindow(adapter->FlashInfo.VirtualAddress, flash_physical, adapter->FlashInfo.FlashSize);

  if (adapter->IpSecSaTable.Sa != nullptr) {
    _NalFreeAndClear(adapter->IpSecSaTable.Sa);
    NalDebugPrint(0x400, "Freed IpSec Sa Info structures.\n");
  }
  // The filter entries the offload defaults and the filter set-ups stored.
  _NalFreeAndClear(adapter->TupleFilterConfig.Filters);
  _NalFreeAndClear(adapter->StreamSortFilterConfig.Filters);
  NalDebugPrint(0x400, "Freeing Adapter Interface\n");
  if (data != nullptr) {
    NalFreeMemory(data, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
  }
  if (adapter->CsrConfigWindow.EnableMask != 0) {
    NalUninitializeSpinLock(&adapter->CsrConfigWindow.Lock);
    adapter->CsrConfigWindow = {};
  }
  return NAL_SUCCESS;
}
