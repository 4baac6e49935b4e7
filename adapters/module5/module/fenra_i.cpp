// The Fenra adapter module: the MAC type from the PCI identity, the open
// (record, register access mode, hardware record, operations table, flash,
// admin queue, Tx/Rx structures, outside PHY) and the release that undoes
// any part of it.
#include "fenra_i.h"

#include <cstring>

#include "fenra_reset.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr NAL_DEBUG_MASK kOpenMask = 0x200;
constexpr NAL_DEBUG_MASK kReleaseMask = 0x400;

u64 FlashPhysical(const NAL_ADAPTER_STRUCTURE* Adapter) {
  return u64{Adapter->FlashInfo.PhysicalAddressHigh} << 32 | Adapter->FlashInfo.PhysicalAddressLow;
}

// The windows the open mapped, and the configuration-space window's lock.
void UnmapWindows(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(kReleaseMask, "Unmapping register set\n");
  _NalUnmapWindow(Adapter->RegisterVirtualAddress, Adapter->RegisterPhysicalAddress,
              NAL_FENRA_REGISTER_WINDOW);
  NalDebugPrint(kReleaseMask, "Unmapping Msi-x BAR\n");
  _NalUnmapWindow(Adapter->MsixVirtualAddress, Adapter->MsixPhysicalAddress,
              _NalFenraGetMsixRegisterSpaceSize(Adapter));
  Adapter->MsixLength = 0;
  NalDebugPrint(kReleaseMask, "Unmapping flash BAR\n");
  _NalUnmapWindow(Adapter->FlashInfo.VirtualAddress, FlashPhysical(Adapter),
              Adapter->FlashInfo.FlashSize);
  // The window's lock was initialised by the access check; it is held by
  // no one now, so it is given back (freed), not unlocked.
  if (Adapter->CsrConfigWindow.EnableMask != 0) {
    NalUninitializeSpinLock(&Adapter->CsrConfigWindow.Lock);
    Adapter->CsrConfigWindow = {};
  }
}

// The record and everything hung on it; the adapter's pointer cleared.
void FreeRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  auto* record = static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(Adapter->PrivateData);
  if (record == nullptr) return;
  _NalFreeAndClear(record->TxQueues);
  _NalFreeAndClear(record->RxQueues);
  _NalFreeAndClear(record->SwitchConfiguration);
  NalDebugPrint(kReleaseMask, "Freeing PE SC structure\n");
  if (record->RdmaScDevice != nullptr) {
    _NalFreeAndClear(record->RdmaScDevice->Hw);
    _NalFreeAndClear(record->RdmaScDevice);
  }
  NalDebugPrint(kReleaseMask, "Freeing Adapter Interface\n");
  NalFreeMemory(record, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

// A failed open gives back what it brought up: the admin queue (its rings,
// buffers and the firmware's registers), the windows and the lock, the
// record. The core's clean-up then calls the release, which finds nothing.
void UndoOpen(NAL_ADAPTER_STRUCTURE* Adapter) {
  auto* record = static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(Adapter->PrivateData);
  if (record != nullptr && record->AqRunning) {
    NalDebugPrint(kReleaseMask, "Shutting down AQ\n");
    (void)NalShutdownAdminQ(Adapter);
    // Whatever the shutdown routine left: the rings and buffers go.
    if (record->Hw.aq.asq.count != 0) (void)fenra_shutdown_asq(&record->Hw);
    if (record->Hw.aq.arq.count != 0) (void)fenra_shutdown_arq(&record->Hw);
    record->AqRunning = 0;
  }
  UnmapWindows(Adapter);
  FreeRecord(Adapter);
}

// The temporary record of the MAC-type check.
NAL_MAC_TYPE MacTypeOfIdentity(u16 VendorId, u16 DeviceId, u8 RevisionId, u16 SubsystemVendorId,
                               u16 SubsystemId) {
  struct fenra_hw* hw = _NalAllocateZeroed<struct fenra_hw>(1);
  if (hw == nullptr) return NAL_FENRA_MAC_NONE;
  hw->vendor_id = VendorId;
  hw->device_id = DeviceId;
  hw->revision_id = RevisionId;
  hw->subsystem_vendor_id = SubsystemVendorId;
  hw->subsystem_device_id = SubsystemId;
  NAL_MAC_TYPE mac = NAL_FENRA_MAC_NONE;
  if (fenra_set_mac_type(hw) == FENRA_SUCCESS) {
    switch (hw->mac_type) {
      case FENRA_MAC_A:
        mac = NAL_FENRAA;
        break;
      case FENRA_MAC_B:
        mac = NAL_FENRAB;
        break;
      case FENRA_MAC_A_VF:
      case FENRA_MAC_B_VF:
        mac = NAL_FENRA_VF;
        break;
      default:
        break;
    }
  }
  NalFreeMemory(hw, __FILE__, __LINE__);
  return mac;
}

// The hardware record as the open leaves it for the hardware code.
void FillHardwareRecord(NAL_ADAPTER_STRUCTURE* Adapter, NAL_FENRA_ADAPTER_INTERFACE* Record) {
  struct fenra_hw& hw = Record->Hw;
  hw.hw_addr = reinterpret_cast<u8*>(Adapter->RegisterVirtualAddress);
  hw.back = Adapter;
  hw.adapter_stopped = 1;
  hw.vendor_id = Adapter->VendorId;
  hw.device_id = Adapter->DeviceId;
  hw.subsystem_vendor_id = Adapter->SubsystemVendorId;
  hw.subsystem_device_id = Adapter->SubsystemId;
  hw.revision_id = Adapter->RevisionId;
  hw.bus_device = static_cast<u16>((Adapter->DeviceLocation.Pci.Location >> 8) & 0x1F);
  hw.bus_func = static_cast<u16>((Adapter->DeviceLocation.Pci.Location >> 13) & 0x7);
  hw.get_link_info = 1;
  hw.debug_mask = 0xFFFFFFFF;
  hw.aq.num_arq_entries = NAL_FENRA_AQ_ENTRIES;
  hw.aq.num_asq_entries = NAL_FENRA_AQ_ENTRIES;
  hw.aq.arq_buf_size = NAL_FENRA_AQ_BUFFER_SIZE;
  hw.aq.asq_buf_size = NAL_FENRA_AQ_BUFFER_SIZE;
  Record->AqRunning = 0;
}

// Steps 5 of the open: the record and the two RDMA records, all zeroed;
// nothing stays allocated when one fails.
NAL_STATUS AllocateRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  auto* record = _NalAllocateZeroed<NAL_FENRA_ADAPTER_INTERFACE>(1);
  if (record == nullptr) {
    NalDebugPrint(kOpenMask, "Failed to allocate adapter interface\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  record->RdmaScDevice = _NalAllocateZeroed<NAL_FENRA_RDMA_SC_DEVICE>(1);
  if (record->RdmaScDevice == nullptr) {
    NalDebugPrint(kOpenMask, "Failed to allocate RDMA SC interface\n");
    NalFreeMemory(record, __FILE__, __LINE__);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  record->RdmaScDevice->Hw = _NalAllocateZeroed<NAL_FENRA_RDMA_SC_HW>(1);
  if (record->RdmaScDevice->Hw == nullptr) {
    NalDebugPrint(kOpenMask, "Failed to allocate RDMA SC (HW part) interface\n");
    _NalFreeAndClear(record->RdmaScDevice);
    NalFreeMemory(record, __FILE__, __LINE__);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  record->RdmaScDevice->Hw->Adapter = Adapter;
  Adapter->PrivateData = record;
  return NAL_SUCCESS;
}

// Steps 6 to 25 of the open, on an adapter whose record exists.
NAL_STATUS OpenWithRecord(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device, u32 InitFlags) {
  auto* record = static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(Adapter->PrivateData);

  if (InitFlags & NAL_FENRA_INIT_PCI_ENABLE) NalEnablePciDevice(&Adapter->DeviceLocation, TRUE);
  if (InitFlags & NAL_FENRA_INIT_NVM_OR_FLASH) {
    InitFlags |= NAL_FENRA_INIT_NVM_OR_FLASH;
    Adapter->InitFlags = InitFlags;
  }
  if (!_NalFenraIsMacSupported(Adapter)) {
    NalDebugPrint(kOpenMask, "Mac not supported\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  if (Adapter->MacType == NAL_FENRAB) Adapter->SideBandAccessSupported = TRUE;

  // Register access mode.
  if (!(InitFlags & NAL_FENRA_INIT_CSR_PCI_IO)) {
    _NalFenraGetMemoryAddress(Adapter, Device, &Adapter->RegisterVirtualAddress,
                              &Adapter->RegisterPhysicalAddress);
    if (Adapter->RegisterVirtualAddress == 0 && !_NalFenraIsRegisterAccessOff(Adapter, InitFlags)) {
      NalDebugPrint(kOpenMask,
                    "Device could not get mapped memory address, we switch to PCI Configuration "
                    "Space I/O mode\n");
      InitFlags |= NAL_FENRA_INIT_CSR_PCI_IO;
      Adapter->InitFlags = InitFlags;
    }
  } else {
    NalDebugPrint(kOpenMask, "Access to the CSR via PCI Configuration Space I/O is forced\n");
  }

  _NalFenraInstallInterface(Adapter, InitFlags);

  if (!(InitFlags & NAL_FENRA_INIT_CSR_PCI_IO)) {
    NalDebugPrint(kOpenMask, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<u32>(Adapter->RegisterPhysicalAddress >> 32),
                  static_cast<u32>(Adapter->RegisterPhysicalAddress));
    _NalFenraMapMsixBar(Adapter, Device);
  } else if (!NalIsPciIoCsrAccessAllowed(Adapter)) {
    NalDebugPrint(kOpenMask, "PCI CSR access not supported\n");
    if (!NalIsDriverlessMode()) return NAL_INITIALIZATION_BASE_FAILED;
  }

  FillHardwareRecord(Adapter, record);
  struct fenra_hw* hw = &record->Hw;
  if ((InitFlags & NAL_FENRA_INIT_NVM_OR_FLASH) && !(InitFlags & NAL_FENRA_INIT_NO_TOOLS_AQ)) {
    NalDebugPrint(kOpenMask, "Switch to Tools AQ for EEPROM/NVM access\n");
    hw->aq.tools_aq = 1;
  }
  if (fenra_init_shared_code(hw) == FENRA_ERR_DEVICE_NOT_SUPPORTED) {
    NalDebugPrint(kOpenMask, "Device not supported by SharedCode.\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  // The debug-firmware flag is the hardware code's direct-access byte.
  u32 debug = 0;
  (void)NalReadMacRegister32(Adapter, NAL_FENRA_DEBUG_FIRMWARE_REGISTER, &debug);
  hw->direct_register_access = static_cast<u8>(debug & 1);
  if (_NalFenraIsRegisterAccessOff(Adapter, InitFlags)) {
    hw->nvm.sr_size = 0x8000;
    hw->nvm.timeout = 18000;
    hw->nvm.blank_nvm_mode = 0;
    hw->direct_register_access = 0;
    if (_NalFenraIsCortinaPhyDevice(Adapter->DeviceId)) {
      Adapter->ExternalPhyEepromDetected = TRUE;
      Adapter->PhyEepromInfo.Detected = 1;
      Adapter->PhyEepromInfo.Size = 0xFFFF;
    }
  }

  _NalFenraInstallInterface(Adapter, InitFlags);

  if (InitFlags & NAL_FENRA_INIT_FLASH) {
    _NalFenraStoreFlashAddress(Adapter);
    _NalFenraSetSerialFlashRegisters(Adapter);
    const NAL_STATUS flash = _NalFenraMapAndIdFlash(Adapter);
    if (flash != NAL_SUCCESS) {
      NalDebugPrint(kOpenMask, "ERROR: Flash init/mapping failed.\n");
      return flash;
    }
  }

  _NalFenraInstallInterface(Adapter, InitFlags);

  if ((InitFlags & NAL_FENRA_INIT_TXRX) && _NalFenraIsFirmwareInRecoveryMode != nullptr &&
      _NalFenraIsFirmwareInRecoveryMode(Adapter)) {
    return NAL_ADAPTER_IN_RECOVERY_MODE;
  }

  NAL_STATUS status = NAL_SUCCESS;
  if (NalIsDriverlessMode()) {
    status = _NalFenraInitializeBaseDriverMode != nullptr
                 ? _NalFenraInitializeBaseDriverMode(Adapter)
                 : NAL_INITIALIZATION_BASE_FAILED;
  } else {
    if (Adapter->InitFlags & NAL_FENRA_INIT_AQ_USERS) {
      status = _NalFenraInitializeAdminQAndCapabilities(Adapter);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kOpenMask, "ERROR: Failed to initialized AQ or get capabilities.\n");
        return status;
      }
    }
    const bool blank = _NalFenraIsBlankNvmMode(Adapter) != 0;
    if ((InitFlags & NAL_FENRA_INIT_FLASH) && NalGetMacType(Adapter) == NAL_FENRAB && !blank &&
        _NalFenraAqDiscoverFlashSize(Adapter, &Adapter->FlashInfo.FlashChipSize) ==
            NAL_SUCCESS) {
      NalDebugPrint(0x80200, "Flash size updated to: 0x%X.\n", Adapter->FlashInfo.FlashChipSize);
      _NalUnmapWindow(Adapter->FlashInfo.VirtualAddress, FlashPhysical(Adapter),
                  Adapter->FlashInfo.FlashSize);
      Adapter->FlashInfo.FlashSize = Adapter->FlashInfo.FlashChipSize;
      Adapter->FlashInfo.VirtualAddress =
          _NalMapWindow(FlashPhysical(Adapter), Adapter->FlashInfo.FlashSize);
      NalDebugPrint(0x80200, "%s: Flash was re-mapped.\n", __func__);
    }
    status = _NalFenraInitializeTxRxStructures(Adapter);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kOpenMask, "ERROR: Failed to initialized Tx/Rx structures.\n");
      return status;
    }
  }

  if (status == NAL_SUCCESS) {
    const NAL_STATUS phy = _NalFenraFillExternalPhyInfo(Adapter);
    if (phy != NAL_SUCCESS) {
      NalDebugPrint(kOpenMask, "Warning: Unable to retrieve external PHY information.\n");
    }
  }
  return status;
}

}  // namespace

// ---- MAC type ----

NAL_MAC_TYPE _NalFenraGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  if (PciDevice == nullptr) return NAL_FENRA_MAC_NONE;
  return MacTypeOfIdentity(_NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET),
                           _NalPciImageWord(PciDevice, NAL_PCI_DEVICE_ID_OFFSET),
                           reinterpret_cast<const u8*>(PciDevice)[NAL_PCI_REVISION_ID_OFFSET],
                           _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET),
                           _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_ID_OFFSET));
}

BOOLEAN _NalFenraIsAdapterSupported(PCI_DEVICE* PciDevice) {
  return _NalFenraGetMacTypeFromPci(PciDevice) != NAL_FENRA_MAC_NONE;
}

BOOLEAN _NalFenraIsMacSupported(NAL_ADAPTER_STRUCTURE* Adapter) {
  Adapter->MacType = MacTypeOfIdentity(Adapter->VendorId, Adapter->DeviceId, Adapter->RevisionId,
                                       Adapter->SubsystemVendorId, Adapter->SubsystemId);
  return Adapter->MacType != NAL_FENRA_MAC_NONE;
}

BOOLEAN _NalFenraIsFenraBVfDevice(u16 DeviceId) {
  return DeviceId == nalids::fenra::kFenraBVf;
}

bool _NalFenraIsRegisterAccessOff(const NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  return (InitFlags & NAL_FENRA_INIT_FORCE_BASE_DRIVER) ||
         ((InitFlags & NAL_FENRA_INIT_BASE_DRIVER_IF_PRESENT) && Adapter->BaseDriverPresent);
}

// ---- Windows ----

void _NalFenraGetMemoryAddress(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device,
                               uintptr_t* VirtualAddress, u64* PhysicalAddress) {
  const u64 physical = NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY);
  *PhysicalAddress = physical;
  if (*VirtualAddress == 0 && physical != 0) {
    *VirtualAddress = _NalMapWindow(physical, NAL_FENRA_REGISTER_WINDOW);
  }
  NalDebugPrint(kOpenMask, "%s: PhysicalAddress=0x%p (0x%p), VirtualAddress=0x%p\n", __func__,
                reinterpret_cast<void*>(static_cast<uintptr_t>(physical)),
                static_cast<void*>(PhysicalAddress), reinterpret_cast<void*>(*VirtualAddress));
  (void)Adapter;
}

void _NalFenraMapMsixBar(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  Adapter->MsixPhysicalAddress = NalGetDeviceResourceAddress(Device, 1, NAL_RESOURCE_TYPE_MEMORY);
  if (Adapter->MsixPhysicalAddress == 0 || Adapter->MsixVirtualAddress != 0) return;
  const u32 size = _NalFenraGetMsixRegisterSpaceSize(Adapter);
  Adapter->MsixVirtualAddress = _NalMapWindow(Adapter->MsixPhysicalAddress, size);
  if (Adapter->MsixVirtualAddress != 0) Adapter->MsixLength = size;
}

u32 _NalFenraGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE) {
  return NAL_FENRA_MSIX_SIZE;
}

// ---- Open ----

NAL_STATUS _NalFenraInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering %s: PF%d\n", __func__,
                static_cast<int>((Location.Pci.Location >> 13) & 0x7));
  NAL_ADAPTER_STRUCTURE* adapter = Handle != nullptr ? _NalHandleToStructurePtr(*Handle) : nullptr;
  if (adapter == nullptr) {
    NalDebugPrint(kOpenMask, "Invalid adapter handle\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (Device != nullptr && _NalFenraIsFenraBVfDevice(Device->DeviceId)) {
    InitFlags &= 0xFF;
    adapter->InitFlags = InitFlags;  // the release must not act on the dropped bits either
  }
  if (InitFlags & NAL_FENRA_INIT_NO_OPEN) return NAL_INVALID_PARAMETER;

  const NAL_STATUS allocated = AllocateRecord(adapter);
  if (allocated != NAL_SUCCESS) return allocated;
  auto* record = static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(adapter->PrivateData);
  record->Opening = 1;
  const NAL_STATUS status = OpenWithRecord(adapter, Device, InitFlags);
  if (status != NAL_SUCCESS) {
    UndoOpen(adapter);
    return status;
  }
  record->Opening = 0;
  return NAL_SUCCESS;
}

// ---- Release ----

NAL_STATUS _NalFenraReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10000, "Entering %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_SUCCESS;
  auto* record = static_cast<NAL_FENRA_ADAPTER_INTERFACE*>(adapter->PrivateData);

  if (record != nullptr && (adapter->InitFlags & NAL_FENRA_INIT_TXRX)) {
    if (!record->Hw.emulation_platform) {
      if (adapter->InitFlags & NAL_FENRA_INIT_LOOPBACK_SETUP) {
        NalDebugPrint(kReleaseMask, "Resetting link before release\n");
        u32 capabilities = 0;
        (void)NalGetLinkCapabilities(Handle, &capabilities);
        if (capabilities == 0) capabilities = 0x8000;
        u32 fec = 0;
        (void)NalGetFecMode(Handle, &fec);
        NAL_LINK_SETTINGS settings = {};
        settings.Size = NAL_LINK_RECORD_SIZE;
        settings.AutoNegEnabled = TRUE;
        settings.AutoNegAdvertisedSpeedDuplex = capabilities;
        settings.ForcedSpeedDuplex = 0;
        settings.LoopbackMode = 0;
        settings.FecMode = fec;
        (void)NalResetLink(Handle, &settings, nullptr);
        NalDebugPrint(kReleaseMask, "Link reset done.\n");
      } else {
        (void)_NalFenraSetLoopbackMode(Handle, 0);
      }
    }
    NalDebugPrint(kReleaseMask, "Stopping adapter\n");
    (void)NalStopAdapter(Handle);
    NalDebugPrint(kReleaseMask, "Freeing tx/rx resources\n");
    (void)NalFreeTransmitResources(Handle);
    _NalFreeAndClear(record->TxQueues);
    (void)NalFreeReceiveResources(Handle);
    _NalFreeAndClear(record->RxQueues);
  }

  if (record != nullptr) {
    _NalFreeAndClear(record->SwitchConfiguration);
    if (record->AqRunning) {
      NalDebugPrint(kReleaseMask, "Shutting down AQ\n");
      (void)NalShutdownAdminQ(Handle);
    }
    // The rings the shutdown routine did not take down.
    if (record->Hw.aq.asq.count != 0) (void)fenra_shutdown_asq(&record->Hw);
    if (record->Hw.aq.arq.count != 0) (void)fenra_shutdown_arq(&record->Hw);
  }
  UnmapWindows(adapter);
  FreeRecord(adapter);
  return NAL_SUCCESS;
}
