// The Harro adapter module: the MAC type from the PCI identity, the open
// (record, register window, access path, Tools-queue choice, bring-up of the
// hardware code, recovery and firmware checks, Tx/Rx bookkeeping), release,
// start, stop, the reset kinds, the global reset, interrupts, the 32-bit
// register access and the small queries the other Harro files use.
#include "harro_i.h"
#include "harro_flash.h"
#include "harro_i_aq.h"
#include "harro_stats.h"
#include "harro_update.h"

#include <cstring>
#include <initializer_list>
#include <optional>

#include "harro_common.h"
#include "harro_controlq.h"
#include "harro_dcb.h"
#include "harro_flex_pipe.h"
#include "harro_osdep.h"
#include "harro_sched.h"
#include "harro_switch.h"
#include "harro_txrx.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr NAL_DEBUG_MASK kOpenMask = 0x200;
constexpr NAL_DEBUG_MASK kReleaseMask = 0x400;
constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kResetMask = 0x800;
constexpr NAL_DEBUG_MASK kStartMask = 0xA00;
constexpr NAL_DEBUG_MASK kStopMask = 0x800800;
constexpr NAL_DEBUG_MASK kVsiMask = 0x18;
constexpr NAL_DEBUG_MASK kRegisterMask = 0xA00202;

// NAL control-queue types the open and the resets bring up and down.
constexpr u32 kAdminQueueType = 1;
constexpr u32 kSecondQueueType = 4;

// The event mask that leaves only link-up and link-down events unmasked.
constexpr u16 kStopEventMask = 0x0FFE;

// The resets' NAL kinds as the hardware code's requests.
u32 RequestOfKind(u32 Kind) {
  switch (Kind) {
    case NAL_HARRO_RESET_EMP:
      return HARRO_RESET_EMPR;
    case NAL_HARRO_RESET_GLOBAL:
      return HARRO_RESET_GLOBR;
    case NAL_HARRO_RESET_CORE:
      return HARRO_RESET_CORER;
    case NAL_HARRO_RESET_PF:
      return HARRO_RESET_PFR;
    default:
      return 0;
  }
}

u64 FlashPhysical(const NAL_ADAPTER_STRUCTURE* Adapter) {
  return u64{Adapter->FlashInfo.PhysicalAddressHigh} << 32 | Adapter->FlashInfo.PhysicalAddressLow;
}

u8 Running(harro_hw* Hw, u32 Type) {
  const u8* flag = _NalHarroControlQRunningFlag(Hw, Type);
  return flag != nullptr ? *flag : 0;
}
void SetRunning(harro_hw* Hw, u32 Type, u8 Value) {
  u8* flag = _NalHarroControlQRunningFlag(Hw, Type);
  if (flag != nullptr) *flag = Value;
}

// In Tools-AQ mode every admin command goes through the Tools queue, which
// is given back after each use: the transmit/receive set-up, start and stop
// hold it for their commands (the VSI and link set-ups they call nest
// inside). Without Tools-AQ mode nothing is taken.
class ToolsQueueHold {
 public:
  ToolsQueueHold(NAL_ADAPTER_HANDLE Handle, const harro_hw* Hw) : handle_(Handle) {
    held_ = Hw->tools_aq_mode && _NalHarroAcquireToolsAq(Handle) == NAL_SUCCESS;
  }
  ~ToolsQueueHold() {
    if (held_) (void)_NalHarroReleaseToolsAq(handle_);
  }
  ToolsQueueHold(const ToolsQueueHold&) = delete;
  ToolsQueueHold& operator=(const ToolsQueueHold&) = delete;

 private:
  NAL_ADAPTER_HANDLE handle_;
  bool held_ = false;
};

// The NAL MAC type of a PCI identity, through a temporary record.
NAL_MAC_TYPE MacTypeOfIdentity(u16 VendorId, u16 DeviceId, u8 RevisionId, u16 SubsystemVendorId,
                               u16 SubsystemId) {
  harro_hw* hw = _NalAllocateZeroed<harro_hw>(1);
  if (hw == nullptr) return NAL_HARRO_MAC_NONE;
  hw->vendor_id = VendorId;
  hw->device_id = DeviceId;
  hw->revision_id = RevisionId;
  hw->subsystem_vendor_id = SubsystemVendorId;
  hw->subsystem_device_id = SubsystemId;
  NAL_MAC_TYPE mac = NAL_HARRO_MAC_NONE;
  if (harro_set_mac_type(hw) == HARRO_SUCCESS) {
    if (hw->mac_type == HARRO_MAC_SINGLE || hw->mac_type == HARRO_MAC_BC) mac = NAL_HARRO_MAC_BC;
    if (hw->mac_type == HARRO_MAC_A) mac = NAL_HARRO_MAC_A;
  }
  NalFreeMemory(hw, __FILE__, __LINE__);
  return mac;
}

// What the bring-up of the hardware code and the Tx/Rx set-up built, given
// back: queue records, port records, scheduler trees and layers, the
// aggregator list, pipeline tables, the package copy, VSI contexts and the
// switch record. Each routine finds nothing on a record that never had it.
void FreeBringUp(harro_hw* Hw) {
  _NalFreeAndClear(Hw->txq);
  _NalFreeAndClear(Hw->rxq);
  Hw->num_txq = 0;
  Hw->num_rxq = 0;
  harro_sched_cleanup_all(Hw);
  harro_sched_clear_agg(Hw);
  if (Hw->port_info != nullptr) harro_free(Hw, Hw->port_info);
  Hw->port_info = nullptr;
  Hw->num_port_info = 0;
  harro_free_package_copy(Hw);
  harro_free_hw_tables(Hw);
  harro_clear_all_vsi_ctx(Hw);
  harro_free_switch_info(Hw);
}

// The admin queue shut down through the operations table when the record
// says it runs; a queue still live afterwards (no shutdown routine, or one
// that failed) is taken down here, so none is left and none goes twice.
void ShutdownQueues(NAL_ADAPTER_STRUCTURE* Adapter, harro_hw* Hw) {
  if (Running(Hw, kAdminQueueType)) {
    NalDebugPrint(kReleaseMask, "Shutting down AQ\n");
    (void)NalShutdownAdminQ(Adapter);
  }
  for (const u32 type : {HARRO_CTL_Q_ADMIN, HARRO_CTL_Q_SB}) {
    struct harro_ctl_q_info* cq = harro_get_ctl_q(Hw, type);
    if (cq != nullptr && (cq->sq.count != 0 || cq->rq.count != 0)) harro_shutdown_ctrlq(Hw, type);
  }
  SetRunning(Hw, kAdminQueueType, 0);
}

void UnmapWindows(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(kReleaseMask, "Unmapping register set\n");
  _NalUnmapWindow(Adapter->RegisterVirtualAddress, Adapter->RegisterPhysicalAddress,
                  NAL_HARRO_REGISTER_WINDOW);
  NalDebugPrint(kReleaseMask, "Unmapping flash BAR\n");
  _NalUnmapWindow(Adapter->FlashInfo.VirtualAddress, FlashPhysical(Adapter),
                  Adapter->FlashInfo.FlashSize);
}

void FreeRecord(NAL_ADAPTER_STRUCTURE* Adapter) {
  auto* hw = static_cast<harro_hw*>(Adapter->PrivateData);
  if (hw == nullptr) return;
  NalDebugPrint(kReleaseMask, "Freeing Adapter Interface\n");
  NalFreeMemory(hw, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

// A failed open gives back everything it built (the core then calls the
// release, which finds no record and nothing mapped).
void UndoOpen(NAL_ADAPTER_STRUCTURE* Adapter) {
  auto* hw = static_cast<harro_hw*>(Adapter->PrivateData);
  if (hw != nullptr) {
    ShutdownQueues(Adapter, hw);
    FreeBringUp(hw);
  }
  UnmapWindows(Adapter);
  FreeRecord(Adapter);
}

// Step 11 of the open: the record's identity and queue sizes, the module
// flags cleared (the blank-flash flag the flash code just noted stays).
void FillRecord(NAL_ADAPTER_STRUCTURE* Adapter, harro_hw* Hw) {
  const u8 blank = Hw->blank_flash_mode;
  Hw->back = Adapter;
  Hw->vendor_id = Adapter->VendorId;
  Hw->device_id = Adapter->DeviceId;
  Hw->subsystem_vendor_id = Adapter->SubsystemVendorId;
  Hw->subsystem_device_id = Adapter->SubsystemId;
  Hw->revision_id = Adapter->RevisionId;
  Hw->bus_device = static_cast<u16>((Adapter->DeviceLocation.Pci.Location >> 8) & 0x1F);
  Hw->bus_func = static_cast<u8>((Adapter->DeviceLocation.Pci.Location >> 13) & 0x7);
  Hw->debug_mask = ~u64{0};
  for (const u32 type : {HARRO_CTL_Q_ADMIN, HARRO_CTL_Q_MAILBOX, HARRO_CTL_Q_SB, HARRO_CTL_Q_TYPE6,
                         HARRO_CTL_Q_TYPE7, HARRO_CTL_Q_TYPE8, HARRO_CTL_Q_TYPE9}) {
    struct harro_ctl_q_info* cq = harro_get_ctl_q(Hw, type);
    if (cq == nullptr) continue;
    cq->num_sq_entries = NAL_HARRO_CTLQ_ENTRIES;
    cq->num_rq_entries = NAL_HARRO_CTLQ_ENTRIES;
    cq->sq_buf_size = NAL_HARRO_CTLQ_BUFFER_SIZE;
    cq->rq_buf_size = NAL_HARRO_CTLQ_BUFFER_SIZE;
  }
  Hw->tools_aq_mode = 0;
  Hw->tools_aq_in_csr = 0;
  Hw->recovery_mode = 0;
  Hw->multi_port_mode = 0;
  Hw->emulation = 0;
  Hw->no_reset_at_init = 0;
  Hw->txrx_enabled = 0;
  Hw->debug_fw_mode = 0;
  Hw->legacy_fw = 0;
  Hw->started = 0;
  std::memset(Hw->ctlq_running, 0, sizeof(Hw->ctlq_running));
  Hw->adminq_brought_up = 0;
  Hw->flash_owned = 0;
  Hw->blank_flash_mode = blank;
}

// Steps 6 to 21 of the open, on an adapter whose record exists.
NAL_STATUS OpenWithRecord(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device, u32 InitFlags) {
  auto* hw = static_cast<harro_hw*>(Adapter->PrivateData);

  if (InitFlags & NAL_HARRO_INIT_PCI_ENABLE) NalEnablePciDevice(&Adapter->DeviceLocation, TRUE);
  if (InitFlags & NAL_HARRO_INIT_NVM) {
    InitFlags |= NAL_HARRO_INIT_NVM;
    Adapter->InitFlags = InitFlags;
  }
  Adapter->MacType = MacTypeOfIdentity(Adapter->VendorId, Adapter->DeviceId, Adapter->RevisionId,
                                       Adapter->SubsystemVendorId, Adapter->SubsystemId);
  if (Adapter->MacType == NAL_HARRO_MAC_NONE) {
    NalDebugPrint(kOpenMask, "Mac not supported\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  hw->platform = Adapter->MacType == NAL_HARRO_MAC_BC;

  const bool base_driver = (InitFlags & NAL_HARRO_INIT_FORCE_BASE_DRIVER) ||
                           ((InitFlags & NAL_HARRO_INIT_BASE_DRIVER_ALLOWED) &&
                            Adapter->BaseDriverPresent && NalIsDriverlessMode());
  hw->own_register_mapping = !base_driver;
  if (hw->own_register_mapping) {
    _NalHarroGetMemoryAddress(Adapter, Device, &Adapter->RegisterVirtualAddress,
                              &Adapter->RegisterPhysicalAddress);
    if (Adapter->RegisterVirtualAddress == 0) {
      NalDebugPrint(kOpenMask, "ERROR: No PCIe resources assigned\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
  }
  if ((InitFlags & NAL_HARRO_INIT_FORCE_BASE_DRIVER) && !hw->base_driver_loaded) {
    NalDebugPrint(kOpenMask,
                  "ERROR: Base driver mode was forced when base driver is not loaded.\n");
    return NAL_CONNECTION_TO_DRIVER_FAILED;
  }

  _NalHarroInstallInterface(Adapter, InitFlags);
  (void)_NalHarroReadDebugFlashInfo(Adapter);
  NalDebugPrint(kOpenMask, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<u32>(Adapter->RegisterPhysicalAddress >> 32),
                static_cast<u32>(Adapter->RegisterPhysicalAddress));
  FillRecord(Adapter, hw);
  const bool blank = hw->blank_flash_mode != 0;
  const u32 flags = Adapter->InitFlags;

  if ((flags & NAL_HARRO_INIT_TXRX) && !blank) {
    hw->txrx_enabled = 1;
  } else {
    hw->txrx_enabled = 0;
    hw->no_reset_at_init = 1;
  }

  if ((flags & NAL_HARRO_INIT_NVM) && !(flags & NAL_HARRO_INIT_NO_TOOLS_AQ)) {
    NalDebugPrint(kOpenMask, "Switch to Tools AQ for EEPROM/NVM access\n");
    hw->tools_aq_mode = 1;
    hw->no_reset_at_init = 1;
    u32 revision = Adapter->RevisionId;
    if (hw->platform) {
      if (NalReadMacRegister32(Adapter, NAL_HARRO_REVISION_REGISTER, &revision) != NAL_SUCCESS) {
        return NAL_INVALID_MAC_REGISTER;
      }
    }
    if (revision >= 1) {
      NalDebugPrint(kOpenMask, "Revision ID is more or equal to 1, Tools Queue in CSR \n");
      hw->tools_aq_in_csr = 1;
    }
    // The hardware code tells the CSR queue by the record's revision: the
    // revision that decided is the record's, the register's on the platform
    // even when it is 0.
    hw->revision_id = static_cast<u8>(revision);
  }

  hw->recovery_mode = _NalHarroIsInRecoveryMode(Adapter) ? 1 : 0;

  harro_status shared = HARRO_SUCCESS;
  if (flags == 0 || blank) {
    if (harro_set_mac_type(hw) != HARRO_SUCCESS) {
      NalDebugPrint(kOpenMask, "ERROR: Set MAC Type failed.\n");
      return NAL_INITIALIZATION_BASE_FAILED;
    }
    u32 pf = 0;
    (void)NalReadMacRegister32(Adapter, NAL_HARRO_PF_ID_REGISTER, &pf);
    hw->pf_id = static_cast<u8>(pf & 0x7);
  } else {
    shared = harro_init_hw(hw);
    if (shared != HARRO_SUCCESS) {
      NalDebugPrint(kOpenMask, "SharedStatus: %d\n", static_cast<int>(shared));
    } else {
      SetRunning(hw, kAdminQueueType, 1);
      hw->adminq_brought_up = 1;
      SetRunning(hw, kSecondQueueType, 1);
      const NAL_STATUS api = _NalHarroCheckFwApiSupport(Adapter);
      if (api != NAL_SUCCESS) {
        NalDebugPrint(kOpenMask, "Cannot check FW API version: %d\n", static_cast<int>(api));
        return NAL_INITIALIZATION_BASE_FAILED;
      }
      (void)_NalHarroReleaseToolsAq(Adapter);
    }
  }

  if (hw->recovery_mode) {
    if (hw->pf_id != 0) {
      NalDebugPrint(kOpenMask, "Device is in recovery mode and PF context is not equal to zero.\n");
      return NAL_RECOVERY_MODE_PF_CONTEXT;
    }
    if (flags & NAL_HARRO_INIT_TXRX) {
      NalDebugPrint(kOpenMask, "Device is in recovery mode.\n");
      return NAL_ADAPTER_IN_RECOVERY_MODE;
    }
  }
  if (shared != HARRO_SUCCESS) {
    NalDebugPrint(kOpenMask, "Device not supported by SharedCode.\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }

  u32 debug = 0;
  if (NalReadMacRegister32(Adapter, NAL_HARRO_DEBUG_FIRMWARE_REGISTER, &debug) != NAL_SUCCESS) {
    debug = 0;
  }
  hw->debug_fw_mode = static_cast<u8>(debug & 1);

  if (flags & NAL_HARRO_INIT_FLASH) {
    (void)_NalHarroStoreFlashAddress(Adapter);
    (void)_NalHarroMapAndIdFlash(Adapter);
  }

  _NalHarroSetInternalFlags(Adapter);
  _NalHarroInstallInterface(Adapter, InitFlags);

  if (hw->txrx_enabled) {
    const NAL_STATUS txrx = _NalHarroInitializeAdapterTxRx(Adapter);
    if (txrx != NAL_SUCCESS) {
      NalDebugPrint(kOpenMask, "ERROR: Failed to initialized Tx/Rx structures.\n");
      return txrx;
    }
  }
  return NAL_SUCCESS;
}

}  // namespace

// ---- Device check and MAC type ----

NAL_MAC_TYPE _NalHarroGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return NAL_HARRO_MAC_NONE;
  return MacTypeOfIdentity(_NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET),
                           _NalPciImageWord(PciDevice, NAL_PCI_DEVICE_ID_OFFSET),
                           PciDevice->Bytes[NAL_PCI_REVISION_ID_OFFSET],
                           _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET),
                           _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_ID_OFFSET));
}

BOOLEAN _NalHarroIsAdapterSupported(PCI_DEVICE* PciDevice) {
  return _NalHarroGetMacTypeFromPci(PciDevice) != NAL_HARRO_MAC_NONE;
}

// ---- Open ----

void _NalHarroGetMemoryAddress(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE* Device,
                               uintptr_t* VirtualAddress, u64* PhysicalAddress) {
  (void)Handle;
  const u64 physical =
      Device != nullptr ? NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY) : 0;
  *PhysicalAddress = physical;
  if (*VirtualAddress == 0 && physical != 0) {
    *VirtualAddress = _NalMapWindow(physical, NAL_HARRO_REGISTER_WINDOW);
  }
  NalDebugPrint(kOpenMask, "PhysicalAddress=%p (0x%lx), VirtualAddress=0x%lx\n",
                static_cast<void*>(PhysicalAddress), static_cast<unsigned long>(physical),
                static_cast<unsigned long>(*VirtualAddress));
}

NAL_STATUS _NalHarroInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering %s: PF%d\n", __func__,
                static_cast<int>((Location.Pci.Location >> 13) & 0x7));
  if (InitFlags & (NAL_HARRO_INIT_CSR_IO | NAL_HARRO_INIT_CSR_PCI)) return NAL_INVALID_PARAMETER;
  NalDebugPrint(kOpenMask, "FPGA support defined!\n");
  NAL_ADAPTER_STRUCTURE* adapter = Handle != nullptr ? _NalHandleToStructurePtr(*Handle) : nullptr;
  if (adapter == nullptr) {
    NalDebugPrint(kOpenMask, "Invalid adapter handle\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  harro_hw* hw = _NalAllocateZeroed<harro_hw>(1);
  if (hw == nullptr) {
    NalDebugPrint(kOpenMask, "Failed to allocate adapter interface\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  hw->back = adapter;  // the flash code's first look may reach registers through it
  adapter->PrivateData = hw;
  const NAL_STATUS status = OpenWithRecord(adapter, Device, InitFlags);
  if (status != NAL_SUCCESS) UndoOpen(adapter);
  return status;
}

// ---- Release ----

NAL_STATUS _NalHarroReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_SUCCESS;
  auto* hw = static_cast<harro_hw*>(adapter->PrivateData);
  if (hw != nullptr) {
    std::optional<ToolsQueueHold> tools;
    tools.emplace(Handle, hw);
    if (NalStopAdapter(Handle) != NAL_SUCCESS) {
      NalDebugPrint(kReleaseMask, "Stopping adapter failed\n");
    }
    if (!NalIsDriverlessMode() && (adapter->InitFlags & NAL_HARRO_INIT_TXRX)) {
      NAL_LINK_SETTINGS settings = {};
      settings.Size = NAL_LINK_RECORD_SIZE;
      settings.AutoNegEnabled = TRUE;
      settings.AutoNegAdvertisedSpeedDuplex = 0x8000;
      settings.ForcedSpeedDuplex = 0x8000;
      settings.AutoNegAdvertisedFlowControl = 3;
      settings.LoopbackMode = 0;
      settings.Reserved1 = 1;
      settings.Reserved2 = 5;
      settings.FecMode = 1;
      if (NalResetLink(Handle, &settings, nullptr) != NAL_SUCCESS) {
        NalDebugPrint(kReleaseMask, "Link reset on release failed \n");
      }
    }
    tools.reset();  // given back before the queues go down
    // Rings a queue selection allocated outside a start (after a reset
    // whose start failed) go too: the stop frees only a started adapter's.
    if (adapter->InitFlags & NAL_HARRO_INIT_TXRX) {
      (void)NalFreeTransmitResources(Handle);
      (void)NalFreeReceiveResources(Handle);
    }
    // The completion queue and everything the bring-up built go in every
    // mode, the Tools-queue one included.
    const NAL_STATUS cq = _NalHarroReleaseCompletionQueue(Handle);
    if (cq != NAL_SUCCESS) {
      NalDebugPrint(kReleaseMask, "Error during release of completion queue: %s\n",
                    NalGetStatusCodeDescription(cq));
    }
    ShutdownQueues(adapter, hw);
    FreeBringUp(hw);
  }
  UnmapWindows(adapter);
  FreeRecord(adapter);
  return NAL_SUCCESS;
}

// ---- Start and stop ----

NAL_STATUS _NalHarroStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  if (hw->started) return NAL_SUCCESS;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (!(adapter->InitFlags & NAL_HARRO_INIT_TXRX)) {
    hw->started = 1;
    return NAL_SUCCESS;
  }
  const ToolsQueueHold tools(Handle, hw);
  NAL_STATUS status = NalAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "ERROR: Failed to allocate TX resources 0x%X\n", status);
    (void)NalFreeTransmitResources(Handle);
    return status;
  }
  // A later failure gives back what the start took: the adapter stays not
  // started, so no stop will.
  bool vsi = false;
  const auto fail = [&](NAL_STATUS Status) {
    if (vsi) (void)_NalHarroDeinitializeVsi(Handle);
    (void)NalFreeReceiveResources(Handle);
    (void)NalFreeTransmitResources(Handle);
    return Status;
  };
  status = NalAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "ERROR: Failed to allocate RX resources 0x%X\n", status);
    return fail(status);
  }
  status = _NalHarroSetupVsi(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kVsiMask, "ERROR: Could not set default Vsi context.\n");
    return fail(status);
  }
  vsi = true;
  NalDebugPrint(kStartMask,
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  status = _NalHarroSetupTxRxResources(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "ERROR: Setup TX and RX resources failed: %s\n",
                  NalGetStatusCodeDescription(status));
    return fail(status);
  }
  const harro_status shared = harro_aq_set_mac_config(hw, NAL_HARRO_MAX_FRAME_SIZE, nullptr);
  if (shared != HARRO_SUCCESS) {
    NalDebugPrint(kStartMask, "ERROR: Failed to set mac config (SC %d)\n",
                  static_cast<int>(shared));
    return fail(NAL_AQ_COMMAND_FAILED);
  }
  status = NalSetPromiscuousMode(Handle, 7);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "ERROR: Setup promiscuous mode failed 0x%X\n", status);
    if (!hw->emulation) return fail(status);
  }
  hw->started = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (!hw->started || !(adapter->InitFlags & NAL_HARRO_INIT_TXRX)) {
    hw->started = 0;
    return NAL_SUCCESS;
  }
  const ToolsQueueHold tools(Handle, hw);
  NAL_STATUS status = NalSetPromiscuousMode(Handle, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStopMask, "ERROR: Disable promiscuous mode failed 0x%X\n", status);
  }
  status = NalFreeTransmitResources(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStopMask, "Error during release of transmit resources: %s\n",
                  NalGetStatusCodeDescription(status));
  }
  status = NalFreeReceiveResources(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStopMask, "Error during release of receive resources: %s\n",
                  NalGetStatusCodeDescription(status));
  }
  status = _NalHarroDeinitializeVsi(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStopMask, "Error during cleanup VSI state: %s\n",
                  NalGetStatusCodeDescription(status));
  }
  if (Running(hw, kAdminQueueType)) {
    const harro_status shared = harro_aq_set_event_mask(hw, 0, kStopEventMask, nullptr);
    if (shared != HARRO_SUCCESS) {
      NalDebugPrint(kStopMask, "Error while setting link event mask %d\n",
                    static_cast<int>(shared));
    }
  }
  hw->started = 0;
  return status;
}

// ---- Resets ----

NAL_STATUS _NalHarroResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", __func__);
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  u32 kind = NAL_HARRO_RESET_PF;
  if (NalGetFlashProgrammingMode(Handle) == 4) {
    kind = NAL_HARRO_RESET_GLOBAL;
  } else if (hw->multi_port_mode) {
    kind = NAL_HARRO_RESET_CORE;
  }
  return NalResetAdapterEx(Handle, kind);
}

namespace {

NAL_STATUS ResetRequestResult(harro_status Result) {
  if (Result == HARRO_ERR_RESET_FAILED) return NAL_ADAPTER_RESET_FAILED;
  return Result != HARRO_SUCCESS ? NAL_INVALID_PARAMETER : NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalHarroResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetKind) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (hw->multi_port_mode && ResetKind == NAL_HARRO_RESET_PF) {
    NalDebugPrint(kResetMask,
                  "PFR reset requested for Brackwater in Switch Mode. No reset performed.\n");
    return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  const u32 flags = adapter->InitFlags;
  if (flags == 0) return ResetRequestResult(harro_request_reset(hw, RequestOfKind(ResetKind)));

  (void)NalStopAdapter(Handle);
  if (ResetKind == NAL_HARRO_RESET_ACTIVATE_FIRMWARE) {
    if (!Running(hw, kAdminQueueType)) {
      NalDebugPrint(kResetMask, "Admin Q is not enabled \n");
      return NAL_SUCCESS;
    }
    const NAL_STATUS activated = _NalHarroActivateNewFirmware(Handle);
    if (activated != NAL_SUCCESS) {
      NalDebugPrint(kResetMask, "EMP Reset was not successfull - new FW was not activated.\n");
      return activated;
    }
    if (hw->tools_aq_in_csr) return NAL_SUCCESS;
  }

  const bool driverless = NalIsDriverlessMode();
  bool admin_down = false;
  bool second_down = false;
  if (!driverless) {
    if (Running(hw, kAdminQueueType)) {
      const NAL_STATUS down = NalShutdownControlQ(Handle, kAdminQueueType);
      if (down != NAL_SUCCESS) return down;
      admin_down = true;
    }
    if (Running(hw, kSecondQueueType)) {
      const NAL_STATUS down = NalShutdownControlQ(Handle, kSecondQueueType);
      if (down != NAL_SUCCESS) return down;
      second_down = true;
    }
  }

  if (ResetKind != NAL_HARRO_RESET_ACTIVATE_FIRMWARE) {
    const NAL_STATUS reset = ResetRequestResult(harro_request_reset(hw, RequestOfKind(ResetKind)));
    if (reset != NAL_SUCCESS) return reset;
  }

  if (!driverless) {
    if (admin_down) {
      const NAL_STATUS up = NalInitializeAdminQ(Handle, hw->adminq.num_sq_entries);
      if (up != NAL_SUCCESS) return up;
    }
    if (second_down) {
      struct harro_ctl_q_info* cq = harro_get_ctl_q(hw, HARRO_CTL_Q_SB_ALT);  // NAL type 4
      const u32 entries = cq != nullptr ? cq->num_sq_entries : NAL_HARRO_CTLQ_ENTRIES;
      const NAL_STATUS up = NalInitializeControlQ(Handle, kSecondQueueType, entries);
      if (up != NAL_SUCCESS) return up;
    }
  }

  NAL_STATUS status = NAL_SUCCESS;
  if (flags & NAL_HARRO_INIT_TXRX) {
    // The reset gave the ports a new scheduler topology (new element ids):
    // the cached tree is read again, so that the start's VSI nodes find
    // their parents.
    if (ResetKind != NAL_HARRO_RESET_ACTIVATE_FIRMWARE && hw->port_info != nullptr) {
      const u32 ports = hw->multi_port_mode != 0 ? hw->num_port_info : 1;
      for (u32 i = 0; i < ports; i++) {
        harro_sched_clear_port(&hw->port_info[i]);
        if (harro_sched_init_port(&hw->port_info[i]) != HARRO_SUCCESS) {
          NalDebugPrint(kResetMask, "Scheduler topology of port %d not read again\n",
                        static_cast<int>(i));
        }
      }
    }
    hw->current_txq = 0;
    hw->current_rxq = 0;
    adapter->CurrentTxQueue = 0;
    adapter->CurrentRxQueue = 0;
    (void)_NalResetTransmitBuffers(adapter);
    status = NalStartAdapter(Handle);
    (void)NalSetCurrentTxQueue(Handle, 0);
    (void)NalSetCurrentRxQueue(Handle, 0);
  }
  return status;
}

NAL_STATUS _NalHarroGlobalReset(NAL_ADAPTER_HANDLE Handle) {
  NAL_STATUS status = NalWriteMacRegister32(Handle, NAL_HARRO_GLOBAL_RESET_REGISTER, 2);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kResetMask, "Cannot perform global reset: %s\n",
                  NalGetStatusCodeDescription(status));
    return status;
  }
  // The firmware's eleven modules come back within seconds; the wait ends
  // after NAL_HARRO_GLOBAL_RESET_LIMIT_MS of elapsed (virtual) time.
  const u64 start = NalGetTimeStamp();
  const u64 per_ms = NalGetTimeStampsPerMillisecond();
  for (;;) {
    u32 ready = 0;
    status = NalReadMacRegister32(Handle, NAL_HARRO_MODULES_READY_REGISTER, &ready);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kResetMask, "Cannot perform global reset: %s\n",
                    NalGetStatusCodeDescription(status));
      return status;
    }
    if ((ready & NAL_HARRO_MODULES_READY_MASK) == NAL_HARRO_MODULES_READY_MASK) return NAL_SUCCESS;
    NalDebugPrintSupport(kStopMask, __func__, __LINE__,
                         "Reset adapter failed because at least one of modules did not get up: "
                         "0x%X\n",
                         ready);
    const u64 elapsed = per_ms != 0 ? (NalGetTimeStamp() - start) / per_ms : 0;
    if (elapsed >= NAL_HARRO_GLOBAL_RESET_LIMIT_MS) return NAL_ADAPTER_RESET_FAILED;
    NalDelayMilliseconds(100);
  }
}

// ---- Transmit/receive set-up at open ----

NAL_STATUS _NalHarroInitializeAdapterTxRx(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  (void)_NalHarroGetMaximumPacketSize(Handle);
  if (!(adapter->InitFlags & NAL_HARRO_INIT_TXRX)) return NAL_SUCCESS;
  const ToolsQueueHold tools(Handle, hw);

  for (u32 i = 0; i < NAL_HARRO_QUEUE_INIT_COUNT; i++) {
    (void)NalWriteMacRegister32(Handle, NAL_HARRO_QUEUE_INIT_REGISTER + 4 * i,
                                NAL_HARRO_QUEUE_INIT_VALUE);
  }
  const NAL_STATUS pxe = _NalHarroSetPxeMode(Handle, 0);
  if (pxe != NAL_SUCCESS) {
    NalDebugPrint(kVsiMask, "Cannot set PXE mode\n");
    return pxe;
  }

  u32 tx = 0;
  u32 rx = 0;
  (void)NalReadMacRegister32(Handle, NAL_HARRO_TX_QALLOC_REGISTER, &tx);
  (void)NalReadMacRegister32(Handle, NAL_HARRO_RX_QALLOC_REGISTER, &rx);
  if (!(tx & NAL_HARRO_QALLOC_VALID) || !(rx & NAL_HARRO_QALLOC_VALID)) {
    adapter->InitFlags &= ~NAL_HARRO_INIT_TXRX;
    NalDebugPrint(kOpenMask, "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
    return NAL_CONFIGURATION_FAILED;
  }
  NalDebugPrint(kOpenMask, "Read PFLAN_TX_QALLOC 0x%x\n", tx);
  NalDebugPrint(kOpenMask, "Read PFLAN_RX_QALLOC 0x%x\n", rx);
  hw->first_txq = tx & 0x3FFF;
  hw->first_rxq = rx & 0x7FF;
  if (hw->func_caps.common_cap.num_txq != 0) {
    hw->num_txq = 1;
    hw->num_rxq = 1;
  } else {
    // A last queue below the first leaves the range empty.
    const u32 tx_last = (tx >> 16) & 0x3FFF;
    const u32 rx_last = (rx >> 16) & 0x7FF;
    hw->num_txq = tx_last >= hw->first_txq ? tx_last - hw->first_txq + 1 : 0;
    hw->num_rxq = rx_last >= hw->first_rxq ? rx_last - hw->first_rxq + 1 : 0;
  }
  NalDebugPrint(kOpenMask, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(hw->num_txq),
                static_cast<int>(hw->num_rxq));

  _NalFreeAndClear(hw->txq);
  _NalFreeAndClear(hw->rxq);
  hw->txq = _NalAllocateZeroed<HARRO_TX_QUEUE>(hw->num_txq);
  hw->rxq = _NalAllocateZeroed<HARRO_RX_QUEUE>(hw->num_rxq);
  if ((hw->num_txq != 0 && hw->txq == nullptr) || (hw->num_rxq != 0 && hw->rxq == nullptr)) {
    _NalFreeAndClear(hw->txq);
    _NalFreeAndClear(hw->rxq);
    NalDebugPrint(kOpenMask, "ERROR: allocating memory for Tx/Rx control structures\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }

  (void)_NalHarroSetDefaultLinkSettings(Handle, &adapter->LinkSettings);
  if (harro_aq_stop_lldp(hw, false, false, nullptr) != HARRO_SUCCESS) {
    NalDebugPrint(kOpenMask, "ERROR: disable LLDP agent failed\n");
  }
  if (harro_aq_set_event_mask(hw, 0, 0, nullptr) != HARRO_SUCCESS) {
    NalDebugPrint(kVsiMask, "Cannot clear Link Status Event masks.\n");
  }
  const NAL_STATUS started = NalStartAdapter(Handle);
  if (started != NAL_SUCCESS) {
    NalDebugPrint(kOpenMask, "ERROR: Starting adapter failed\n");
    return started;
  }
  return NAL_SUCCESS;
}

// ---- Internal flags ----

void _NalHarroSetInternalFlags(NAL_ADAPTER_HANDLE Handle) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  hw->legacy_fw = 0;
  NalDebugPrint(kEntryMask, "%s: MacType %X FW %d.%d.%d\n", __func__, adapter->MacType,
                hw->fw_maj_ver, hw->fw_min_ver, hw->fw_patch);
  if (hw->fw_maj_ver != 1) return;
  if (adapter->MacType == NAL_HARRO_MAC_BC && hw->fw_min_ver < 17) hw->legacy_fw = 1;
  if (adapter->MacType == NAL_HARRO_MAC_A &&
      (hw->fw_min_ver < 15 || (hw->fw_min_ver == 15 && hw->fw_patch < 2))) {
    hw->legacy_fw = 1;
  }
}

// ---- Interrupts ----

NAL_STATUS _NalHarroSetInterrupts(NAL_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (hw == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  u16 command = 0;
  NAL_STATUS status = NalReadPciConfig16(adapter->DeviceLocation, 4, &command);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kEntryMask, "ERROR: Couldn't read command register from pci config space \n");
  }
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, NAL_HARRO_LEGACY_INTERRUPT_REGISTER, &value);
  if (Enable) {
    command = static_cast<u16>(command & ~0x400);
    value |= 0x4;
  } else {
    command = static_cast<u16>(command | 0x400);
    value &= ~u32{0x4};
  }
  status = NalWritePciConfig16(adapter->DeviceLocation, 4, command);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kEntryMask, "ERROR: Failed to enable legacy interrupts in pci config space \n");
  }
  status = NalWriteMacRegister32(Handle, NAL_HARRO_LEGACY_INTERRUPT_REGISTER, value);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kEntryMask, "ERROR: Failed to enable MSI interrupts for PF %x\n", hw->pf_id);
  }
  return status;
}

// ---- Register access ----

NAL_STATUS _NalHarroReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset >= NAL_HARRO_REGISTER_WINDOW) {
    NalDebugPrintSupport(kRegisterMask, __func__, __LINE__,
                         "Cannot access register 0x%08X - Offset is out of the range\n", Offset);
    return NAL_INVALID_MAC_REGISTER;
  }
  const uintptr_t base = _NalHandleToStructurePtr(Handle)->RegisterVirtualAddress;
  *Value = NalReadRegister32(static_cast<u32>(base + Offset));
  if (*Value == NAL_HARRO_BAD_REGISTER_VALUE) {
    NalDebugPrintSupport(kRegisterMask, __func__, __LINE__,
                         "Cannot access register 0x%08X - (Register returned 0xDEADBEEF value)\n",
                         Offset);
    return NAL_INVALID_MAC_REGISTER;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset >= NAL_HARRO_REGISTER_WINDOW) return NAL_INVALID_MAC_REGISTER;
  const uintptr_t base = _NalHandleToStructurePtr(Handle)->RegisterVirtualAddress;
  NalWriteRegister32(static_cast<u32>(base + Offset), Value);
  return NAL_SUCCESS;
}

// ---- Small queries ----

NAL_STATUS _NalHarroGetFirmwareStatus(NAL_ADAPTER_HANDLE Handle, u32* Status) {
  harro_hw* hw = _NalHarroGetHw(Handle);
  if (Status != nullptr) {
    *Status = hw != nullptr && hw->adminq_brought_up && Running(hw, kAdminQueueType) ? 0 : 1;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroGetFirmwareRecoveryMode(NAL_ADAPTER_HANDLE Handle, u32* Mode) {
  u32 mode = NAL_HARRO_RECOVERY_NONE;
  u32 state = 0;
  if (NalReadMacRegister32(Handle, NAL_HARRO_FW_STATE_REGISTER, &state) == NAL_SUCCESS) {
    switch ((state >> 16) & 0xFF) {
      case 11:
      case 48:
        mode = 1;
        break;
      case 12:
      case 49:
        mode = 2;
        break;
      case 51:
        mode = 4;
        break;
      default:
        break;
    }
  }
  if (mode == NAL_HARRO_RECOVERY_NONE) {
    u32 bits = 0;
    if (NalReadMacRegister32(Handle, NAL_HARRO_FW_RECOVERY_REGISTER, &bits) == NAL_SUCCESS) {
      if (bits & 0x4) {
        mode = NAL_HARRO_RECOVERY_NOT_IN_RECOVERY;
      } else if (bits & 0x2) {
        mode = 6;
      }
    }
  }
  if (Mode != nullptr) *Mode = mode;
  return NAL_SUCCESS;
}

BOOLEAN _NalHarroIsInRecoveryMode(NAL_ADAPTER_HANDLE Handle) {
  u32 mode = NAL_HARRO_RECOVERY_NONE;
  (void)_NalHarroGetFirmwareRecoveryMode(Handle, &mode);
  return mode != NAL_HARRO_RECOVERY_NONE && mode != NAL_HARRO_RECOVERY_NOT_IN_RECOVERY;
}

u8 _NalHarroGetPfNumber(NAL_ADAPTER_HANDLE Handle) {
  const harro_hw* hw = _NalHarroGetHw(Handle);
  return hw != nullptr ? hw->pf_id : 0;
}

u8 _NalHarroGetPhysicalPortNumber(NAL_ADAPTER_HANDLE Handle) {
  u32 value = 0xFFFFFFFF;
  if (NalReadMacRegister32(Handle,
                           NAL_HARRO_PHYSICAL_PORT_REGISTER + 4u * _NalHarroGetPfNumber(Handle),
                           &value) != NAL_SUCCESS) {
    value = 0xFFFFFFFF;
  }
  return static_cast<u8>(value & 0x7);
}

uintptr_t _NalHarroGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return 0;
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

u32 _NalHarroGetModuleNumber(NAL_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return NAL_HARRO_MODULE_NUMBER;
}
