// The Gallo adapter module: the MAC type from the PCI identity, the open
// (private area, register windows, operations table, flash identification,
// hardware record, bus information, PCIe endpoint number, queue
// bookkeeping), the release that undoes any part of it, start, stop and
// reset, and the endpoint number read from the PCI Vital Product Data.
#include "gallo_i.h"

#include <algorithm>
#include <cstring>

#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmemory.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalpciexp.h"

namespace {

// Debug masks passed to NalDebugPrint. The VPD messages use the same value as the open's, 0x200,
// so selecting one selects the other.
constexpr NAL_DEBUG_MASK kEntryMask = 0x10000;
constexpr NAL_DEBUG_MASK kOpenMask = 0x200;
constexpr NAL_DEBUG_MASK kReleaseMask = 0x400;
constexpr NAL_DEBUG_MASK kStartMask = 0x800;
constexpr NAL_DEBUG_MASK kVpdMask = 0x200;

// Zero would be a valid endpoint number, so "not known" needs its own value. The open stores this
// before the first step that can fail, and _NalGalloGetCachedPepNumber turns it into an error
// instead of handing it out.
constexpr u8 kPepUnknown = 0xFF;
constexpr u8 kVpdCapabilityId = 3;
constexpr u32 kVpdPolls = 10;
constexpr u32 kVpdFlag = 0x80000000;
// The size is in dwords: 1024 times 4 bytes is the 4096-byte configuration space of a PCI Express
// function.
constexpr u32 kConfigSpaceDwords = 1024;

// Translates the hardware code's MAC type to the NAL one. Zero is not a NAL type here: the callers
// read it as "not a device of this module", so a new hardware type stays unclaimed until it gets a
// case.
NAL_MAC_TYPE MacTypeOf(const struct gallo_hw* Hw) {
  switch (Hw->mac_type) {
    case gallo_mac_pf:
      return NAL_GALLO_MAC_PF;
    case gallo_mac_vf:
      return NAL_GALLO_MAC_VF;
    default:
      return 0;
  }
}

void FillIds(struct gallo_hw* Hw, u16 VendorId, u16 DeviceId, u8 RevisionId, u16 SubVendorId,
             u16 SubDeviceId) {
  Hw->vendor_id = VendorId;
  Hw->device_id = DeviceId;
  Hw->revision_id = RevisionId;
  Hw->subsystem_vendor_id = SubVendorId;
  Hw->subsystem_device_id = SubDeviceId;
}

// Format is used with exactly four arguments, in this order: bus, device, function, flags. A new
// format string must keep that order and number, because nothing here checks it against the
// arguments.
void PrintLocation(NAL_DEBUG_MASK Mask, const char* Format, const NAL_DEVICE_LOCATION& Location,
                   u32 Flags) {
  const u32 packed = Location.Pci.Location;
  NalDebugPrint(Mask, Format, NalPciLocationBus(packed), NalPciLocationDevice(packed),
                NalPciLocationFunction(packed), Flags);
}

// Every window the open mapped, each cleared so that a second call finds
// nothing.
void UnmapWindows(NAL_ADAPTER_STRUCTURE* Adapter) {
  // A zero virtual address means "not mapped", so this works after an open that stopped halfway.
  // The sizes given to the unmap call are the ones the open mapped with and must change together
  // with them.
  if (Adapter->RegisterVirtualAddress != 0) {
    NalDebugPrint(kReleaseMask, "Unmapping register set\n");
    _NalUnmapWindow(Adapter->RegisterVirtualAddress, Adapter->RegisterPhysicalAddress,
                    NAL_GALLO_BAR0_SIZE);
  }
  if (Adapter->MsixVirtualAddress != 0) {
    NalDebugPrint(kReleaseMask, "Unmapping Msi-x BAR\n");
    _NalUnmapWindow(Adapter->MsixVirtualAddress, Adapter->MsixPhysicalAddress,
                    NAL_GALLO_MSIX_SIZE);
    Adapter->MsixLength = 0;
  }
  if (Adapter->ExtraVirtualAddress[0] != 0) {
    NalDebugPrint(kReleaseMask, "Unmapping global register set (BAR4)\n");
    _NalUnmapWindow(Adapter->ExtraVirtualAddress[0], Adapter->ExtraPhysicalAddress[0],
                    NAL_GALLO_BAR4_SIZE);
    Adapter->ExtraLength[0] = 0;
  }
}

// The private area with its queue arrays; the adapter's pointer cleared.
void FreePrivateArea(NAL_ADAPTER_STRUCTURE* Adapter) {
  // The queue arrays go first because their only pointers are inside the private area. With no
  // private area there is nothing to do, which lets the failed open and the release both end here.
  auto* gallo = static_cast<NAL_GALLO_ADAPTER*>(Adapter->PrivateData);
  if (gallo == nullptr) return;
  _NalFreeAndClear(gallo->TxQueues);
  _NalFreeAndClear(gallo->RxQueues);
  NalDebugPrint(kReleaseMask, "Freeing Adapter Interface\n");
  NalFreeMemory(gallo, __FILE__, __LINE__);
  Adapter->PrivateData = nullptr;
}

// A failed open leaves nothing behind: no window stays mapped and the
// private area is gone, so the core's clean-up (which calls the release
// once the installer has run) finds nothing to stop or free.
void UndoOpen(NAL_ADAPTER_STRUCTURE* Adapter) {
  UnmapWindows(Adapter);
  FreePrivateArea(Adapter);
}

// Maps memory resource Index of the device record (below 3) when the
// window is not mapped yet and the resource has an address.
void MapMemoryBar(NAL_DEVICE* Device, u32 Index, u32 Length, uintptr_t* Virtual, u64* Physical) {
  // Index counts the memory resources in the device record, not the BAR numbers: the open uses 0
  // for BAR0, 1 for the MSI-X window and 2 for BAR4. An address of zero means the resource is
  // absent and leaves *Virtual at zero, which callers must test, since no status is returned. A
  // window that is already mapped is kept.
  if (Index >= 3) return;
  *Physical = NalGetDeviceResourceAddress(Device, Index, NAL_RESOURCE_TYPE_MEMORY);
  if (*Virtual == 0 && *Physical != 0) *Virtual = _NalMapWindow(*Physical, Length);
}

// The length is recorded only once the window is mapped, so a nonzero MsixLength goes with a
// usable address. Failure is not reported, and the open continues without this window.
void MapMsixBar(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  const u32 size = _NalGalloGetMsixRegisterSpaceSize(Adapter);
  MapMemoryBar(Device, 1, size, &Adapter->MsixVirtualAddress, &Adapter->MsixPhysicalAddress);
  if (Adapter->MsixVirtualAddress != 0) Adapter->MsixLength = size;
}

void ApplyDefaultFeatureParameters(NAL_ADAPTER_HANDLE Handle) {
  // The open calls this after _NalGalloInitOffloadModeCapabilities has stored the supported mask.
  // That mask, 0x10020DD, includes the 0x2000 bit asked about here.
  if (NalIsOffloadModeSupported(Handle, 0x2000)) (void)_NalSetDefaultFeatureParameter(Handle);
}

u32 MaximumPacketSize() {
  // The smaller of two limits: the largest contiguous block the system can allocate and the
  // module's own buffer limit. With 4096 bytes available the result is 4096; with 65536 it is
  // 15360.
  return std::min(NalGetMaximumContiguousAllocationSize(), NAL_GALLO_MAX_BUFFER);
}

// The VPD reader over the device's configuration space.
struct ConfigVpd {
  // Carries the two values _NalGalloReadVpd needs beyond the generic reader's arguments. The walk
  // sees it only as an untyped context pointer, so it can run over any other source of VPD bytes.
  NAL_DEVICE_LOCATION Location;
  u32 CapabilityOffset;
};

NAL_STATUS ReadConfigVpd(void* Context, u16 Address, u32 Count, u8* Out) {
  auto* vpd = static_cast<ConfigVpd*>(Context);
  return _NalGalloReadVpd(vpd->Location, vpd->CapabilityOffset, Address, Count, Out);
}

}  // namespace

// NULL covers both a handle that does not resolve and an adapter without a private area. Callers
// that must tell the two apart have to resolve the handle themselves.
NAL_GALLO_ADAPTER* _NalGalloGetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter == nullptr ? nullptr : static_cast<NAL_GALLO_ADAPTER*>(adapter->PrivateData);
}

// ---- MAC type ----

NAL_MAC_TYPE _NalGalloGetMacTypeFromSharedCode(struct gallo_hw* Hw) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloGetMacTypeFromSharedCode");
  // Cleared first, so a rejected vendor or a failed lookup cannot leave an earlier type in the
  // record. The identity fields must be filled in before the call.
  Hw->mac_type = gallo_mac_unknown;
  if (Hw->vendor_id != nalids::kVendorId) return 0;
  if (gallo_set_mac_type(Hw) != 0) return 0;
  return MacTypeOf(Hw);
}

// Works from the configuration-space image alone, before any adapter structure exists. The
// hardware record is a zeroed scratch copy that is freed before returning. A null image, a failed
// allocation and an unknown device all give 0, so the caller cannot tell them apart.
NAL_MAC_TYPE _NalGalloGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  if (PciDevice == nullptr) return 0;
  struct gallo_hw* hw = _NalAllocateZeroed<struct gallo_hw>(1);
  if (hw == nullptr) return 0;
  FillIds(hw, _NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET),
          _NalPciImageWord(PciDevice, NAL_PCI_DEVICE_ID_OFFSET),
          PciDevice->Bytes[NAL_PCI_REVISION_ID_OFFSET],
          _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET),
          _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_ID_OFFSET));
  NAL_MAC_TYPE mac = 0;
  if (gallo_set_mac_type(hw) == 0) mac = MacTypeOf(hw);
  NalFreeMemory(hw, __FILE__, __LINE__);
  return mac;
}

BOOLEAN _NalGalloIsAdapterSupported(PCI_DEVICE* PciDevice) {
  return _NalGalloGetMacTypeFromPci(PciDevice) != 0 ? TRUE : FALSE;
}

// Uses the identity already stored in the adapter structure, again through a scratch record. The
// private area's own gallo_hw is filled separately, later in the open. MacType is written even
// when the lookup fails, and is then 0.
BOOLEAN _NalGalloDetermineMacType(NAL_ADAPTER_STRUCTURE* Adapter) {
  struct gallo_hw* hw = _NalAllocateZeroed<struct gallo_hw>(1);
  if (hw == nullptr) {
    NalDebugPrint(0x200000, "gallo_hw mem allocation failed!");
    return FALSE;
  }
  FillIds(hw, Adapter->VendorId, Adapter->DeviceId, Adapter->RevisionId,
          Adapter->SubsystemVendorId, Adapter->SubsystemId);
  Adapter->MacType = _NalGalloGetMacTypeFromSharedCode(hw);
  NalFreeMemory(hw, __FILE__, __LINE__);
  return Adapter->MacType != 0 ? TRUE : FALSE;
}

u32 _NalGalloGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_GALLO_MODULE_NUMBER;
}

// ---- Operations table ----

void _NalGalloInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32) {
  // Direct entries come first, then the register, ring and flash installers add theirs to the same
  // table. Since those run last, an entry that one of them also sets replaces the one given here.
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InstallFamily = NalAnyFunc(_NalGalloInstallInterface);
  ops.InitializeAdapter = NalAnyFunc(_NalGalloInitializeAdapter);
  ops.ReleaseAdapter = _NalGalloReleaseAdapter;
  ops.StartAdapter = _NalGalloStartAdapter;
  ops.StopAdapter = _NalGalloStopAdapter;
  ops.ResetAdapter = _NalGalloResetAdapter;
  ops.GetModuleNumber = _NalGalloGetModuleNumber;
  ops.GetRegisterBaseAddress = _NalGalloGetRegisterBaseAddress;
  ops.GetMsixRegisterSpaceSize = _NalGalloGetMsixRegisterSpaceSize;
  ops.GetMsixCapability = _NalGenericGetMsixCapability;
  ops.ReadMsixRegister32 = _NalGenericReadMsixRegister32;
  ops.WriteMsixRegister32 = _NalGenericWriteMsixRegister32;
  ops.GetPepNumber = _NalGalloGetPepNumber;
  ops.GetStoredPepNumber = _NalGalloGetCachedPepNumber;
  ops.UpdateOffloadModeCapabilities = _NalGalloInitOffloadModeCapabilities;
  ops.VerifyFlash = _NalGenericVerifyFlashImage;
  _NalGalloInstallRegisterOperations(ops);
  _NalGalloInstallRingOperations(ops);
  _NalGalloInstallFlashOperations(Adapter, ops);
}

// ---- Open ----

NAL_STATUS _NalGalloInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                      NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  PrintLocation(0x10200, "_NalGalloInitializeAdapter %d:%d.%d flags=0x%08x\n", Location,
                InitFlags);
  if (Device == nullptr || Handle == nullptr) {
    NalDebugPrint(kOpenMask, "Error: Invalid parameters.\n");
    return NAL_INVALID_PARAMETER;
  }
  NalDebugPrint(kOpenMask, "  DeviceInfo      = 0x%p\n", static_cast<void*>(Device));
  NalDebugPrint(kOpenMask, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
  NalDebugPrint(kOpenMask, "  InitFlags       = 0x%08X\n", InitFlags);

  // The handle comes in already pointing at an adapter structure; this function fills that
  // structure and does not create it. Up to the allocation below nothing has been acquired, so
  // these checks may return directly.
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(*Handle);
  if (adapter == nullptr) {
    NalDebugPrint(kOpenMask, "Invalid adapter handle\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  if (InitFlags & NAL_GALLO_INIT_IO_MODES) {
    NalDebugPrint(kOpenMask, "Invalid init options - GALLO does not support IO mode\n");
    return NAL_INVALID_PARAMETER;
  }

  auto* gallo = _NalAllocateZeroed<NAL_GALLO_ADAPTER>(1);
  if (gallo == nullptr) {
    NalDebugPrint(kOpenMask, "Failed to allocate memory for AdapterInterface\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  // Attached to the adapter at once, because from here on UndoOpen finds the area through this
  // pointer. Any later failure has to set status and break; a plain return would skip the clean-up
  // after the loop.
  adapter->PrivateData = gallo;
  gallo->PepNumber = kPepUnknown;

  NAL_STATUS status = NAL_SUCCESS;
  do {
    // The device is identified before its command register or windows are touched, so an
    // unsupported one is turned away without any hardware access by this function.
    if (!_NalGalloDetermineMacType(adapter)) {
      NalDebugPrint(kOpenMask, "Device appears to be a non-supported GALLO device\n");
      status = NAL_INITIALIZATION_BASE_FAILED;
      break;
    }
    if (InitFlags & NAL_GALLO_INIT_PCI_ENABLE) {
      NalDebugPrint(kOpenMask, "Setting up command register through PCI\n");
      (void)NalEnablePciDevice(&adapter->DeviceLocation, TRUE);
    }
    MapMemoryBar(Device, 0, NAL_GALLO_BAR0_SIZE, &adapter->RegisterVirtualAddress,
                 &adapter->RegisterPhysicalAddress);
    NalDebugPrint(kOpenMask, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<u32>(adapter->RegisterPhysicalAddress >> 32),
                  static_cast<u32>(adapter->RegisterPhysicalAddress));
    MapMsixBar(adapter, Device);
    // Only the BAR0 window is required. A missing MSI-X or BAR4 window just leaves its address at
    // zero and the open goes on.
    if (adapter->RegisterVirtualAddress == 0) {
      NalDebugPrint(kOpenMask, "Device could not get mapped memory address\n");
      status = NAL_INITIALIZATION_BASE_FAILED;
      break;
    }

    _NalGalloInstallInterface(adapter, InitFlags);

    // BAR4 only where register 0 grants it, and the flag only once mapped.
    if (_NalGalloIsBar4Enabled(adapter)) {
      MapMemoryBar(Device, 2, NAL_GALLO_BAR4_SIZE, &adapter->ExtraVirtualAddress[0],
                   &adapter->ExtraPhysicalAddress[0]);
      if (adapter->ExtraVirtualAddress[0] != 0) {
        adapter->ExtraLength[0] = NAL_GALLO_BAR4_SIZE;
        // The flash identification and the BAR4 control write further down depend on this flag, so
        // it has to be settled before either of them.
        gallo->Bar4Access = TRUE;
      }
    }
    NalDebugPrint(2, "BAR4: Physical = 0x%016llx, Virtual = 0x%016llx\n",
                  static_cast<unsigned long long>(adapter->ExtraPhysicalAddress[0]),
                  static_cast<unsigned long long>(adapter->ExtraVirtualAddress[0]));

    adapter->EepromInfo.Type = 3;
    adapter->EepromInfo.WordAddressBits = 0;
    adapter->EepromInfo.PageSizeInWords = 0;
    adapter->EepromInfo.Flags = 0;
    adapter->FlashInfo = {};
    // Needs both the caller's request and the BAR4 window. The result is ignored: failing to
    // identify the flash does not fail the open, and FlashInfo has been emptied beforehand so no
    // old data remains.
    if ((InitFlags & NAL_GALLO_INIT_FLASH) && gallo->Bar4Access) {
      NalDebugPrint(0x80200, "Determining FLASH information\n");
      (void)_NalGalloGetFlashInformation(adapter);
    }

    // The register base, the back pointer and the identity must be in the record before
    // gallo_init_shared_code gets it. The memset comes first because it would wipe them.
    std::memset(&gallo->Hw, 0, sizeof(gallo->Hw));
    gallo->Hw.hw_addr = reinterpret_cast<u8*>(adapter->RegisterVirtualAddress);
    gallo->Hw.back = adapter;
    FillIds(&gallo->Hw, adapter->VendorId, adapter->DeviceId, adapter->RevisionId,
            adapter->SubsystemVendorId, adapter->SubsystemId);
    const s32 shared = gallo_init_shared_code(&gallo->Hw);
    if (shared != 0) {
      NalDebugPrint(kOpenMask, "Failed to init Shared Code. Status: 0x%08x\n",
                    static_cast<u32>(shared));
      status = NAL_INITIALIZATION_BASE_FAILED;
      break;
    }
    // Assigned after the shared-code initialization, so this count replaces whatever that call
    // left in the field.
    gallo->Hw.max_queues = NAL_GALLO_QUEUE_COUNT;
    if (gallo_get_bus_info(&gallo->Hw) != 0) {
      NalDebugPrint(kOpenMask, "Failed to get bus information\n");
      status = NAL_INITIALIZATION_BASE_FAILED;
      break;
    }

    u8 pep = kPepUnknown;
    // An unreadable endpoint number is tolerated. The value is set back to unknown because the
    // failed call may already have written to it.
    if (NalGetPepNumber(adapter, &pep) != NAL_SUCCESS) {
      NalDebugPrint(kOpenMask, "Unable to read PEP number\n");
      pep = kPepUnknown;
    }
    gallo->PepNumber = pep;

    if (InitFlags & NAL_GALLO_INIT_TXRX) {
      _NalGalloGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
      gallo->TxQueueCount = NAL_GALLO_QUEUE_COUNT;
      gallo->RxQueueCount = NAL_GALLO_QUEUE_COUNT;
      NalDebugPrint(kOpenMask, "Queue Counts: Tx = %d, Rx = %d\n", gallo->TxQueueCount,
                    gallo->RxQueueCount);
      // One whole record per queue (the records hold pointers and 64-bit
      // fields, so their size is the record's own).
      gallo->TxQueues = _NalAllocateZeroed<NAL_GALLO_QUEUE>(gallo->TxQueueCount);
      gallo->RxQueues = _NalAllocateZeroed<NAL_GALLO_QUEUE>(gallo->RxQueueCount);
      // One of the two arrays may have been allocated when the other failed. Both pointers are in
      // the private area, so UndoOpen frees whichever exists.
      if (gallo->TxQueues == nullptr || gallo->RxQueues == nullptr) {
        NalDebugPrint(kOpenMask, "Error: allocating memory for Tx/Rx control structures\n");
        status = NAL_RESOURCE_ALLOCATION_FAILED;
        break;
      }
      adapter->MaximumPacketSize = MaximumPacketSize();
      (void)_NalGalloInitOffloadModeCapabilities(adapter);
      ApplyDefaultFeatureParameters(adapter);
      (void)_NalGalloSetTxMode(adapter, 0);
      if (gallo->Bar4Access) {
        u32 value = 0;
        // Acts only when the register could be read and bit 3 is still clear. Bit 2 is cleared in
        // a first write, and bit 3 is set in a second one. A value of 0x5 is written as 0x1 and
        // then as 0x9; a value of 0x9 is left alone.
        if (_NalGalloReadMacRegister32(adapter, NAL_GALLO_REG_BAR4_CONTROL, &value) ==
                NAL_SUCCESS &&
            (value & 0x8) == 0) {
          value &= ~0x4u;
          (void)_NalGalloWriteMacRegister32(adapter, NAL_GALLO_REG_BAR4_CONTROL, value);
          (void)_NalGalloWriteMacRegister32(adapter, NAL_GALLO_REG_BAR4_CONTROL, value | 0x8);
        }
      }
      // A freshly opened adapter has no rings set up yet: it counts as
      // stopped, so that the first start programs them.
      adapter->ModuleFlag1 = 1;
    }
  } while (false);

  if (status != NAL_SUCCESS) UndoOpen(adapter);
  return status;
}

// ---- Release, start, stop, reset ----

NAL_STATUS _NalGalloReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_SUCCESS;
  PrintLocation(kEntryMask, "_NalGalloReleaseAdapter %d:%d.%d flags=0x%08x\n",
                adapter->DeviceLocation, adapter->InitFlags);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  // After a failed open there is no private area: nothing to stop or free.
  if (gallo != nullptr && (adapter->InitFlags & NAL_GALLO_INIT_TXRX)) {
    (void)_NalGalloStopAdapter(Handle);
    NalDebugPrint(kReleaseMask, "Freeing tx/rx resources\n");
    // The transmit buffer pool belongs to the adapter and not to the queue array, so it can need
    // freeing even when there are no transmit queues.
    if (gallo->TxQueues != nullptr || adapter->TransmitBufferPool.Entries != nullptr) {
      (void)_NalGalloFreeTransmitResources(Handle);
    }
    if (gallo->RxQueues != nullptr) (void)_NalGalloFreeReceiveResources(Handle);
    // The queue records go only after the ring resources they describe have been freed. The
    // pointers are cleared here, so FreePrivateArea does not free them a second time.
    _NalFreeAndClear(gallo->TxQueues);
    _NalFreeAndClear(gallo->RxQueues);
  }
  UnmapWindows(adapter);
  FreePrivateArea(adapter);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloStartAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloStartAdapter");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (adapter == nullptr || gallo == nullptr) return NAL_SUCCESS;
  // ModuleFlag1 is the "stopped" state: the open and a successful stop set it to 1, and the start
  // clears it. Starting a running adapter therefore does nothing and reports success.
  if (!adapter->ModuleFlag1) return NAL_SUCCESS;  // not stopped
  if (!(adapter->InitFlags & NAL_GALLO_INIT_TXRX)) {
    NalDebugPrint(kStartMask, "NalGalloStartAdapter: Skipping TX/RX register setup.\n");
    adapter->ModuleFlag1 = 0;
    return NAL_SUCCESS;
  }
  const s32 hw_status = gallo_start_hw(&gallo->Hw);
  // Returning here leaves ModuleFlag1 set, so the adapter still counts as stopped and a later
  // start tries the hardware again.
  if (hw_status != 0) {
    NalDebugPrint(kStartMask, "ERROR: Failed to start HW: %d\n", hw_status);
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  u32 value = 0;
  (void)_NalGalloReadMacRegister32(Handle, NAL_GALLO_REG_START_CONTROL, &value);
  (void)_NalGalloWriteMacRegister32(Handle, NAL_GALLO_REG_START_CONTROL, value | 0x80);
  NalDebugPrint(kStartMask, "Setting VLAN_TABLE registers\n");
  // Sets every bit of the table: 128 dwords of 32 bits make 4096 bits, one for each possible VLAN
  // ID.
  for (u32 i = 0; i < NAL_GALLO_VLAN_TABLE_DWORDS; i++) {
    (void)_NalGalloWriteMacRegister32(Handle, NAL_GALLO_REG_VLAN_TABLE + i, 0xFFFFFFFF);
  }

  // Transmit resources, receive resources and ring programming form a chain: each step runs only
  // if the one before succeeded, and the first failure is the status returned.
  NAL_STATUS status = _NalGalloAllocateTransmitResources(Handle, 0xFFFFFFFF, 0);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "%s: ERROR: failed to allocate TX resources\n",
                  "_NalGalloStartAdapter");
  } else {
    status = _NalGalloAllocateReceiveResources(Handle, 0xFFFFFFFF, 0);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kStartMask, "%s: ERROR: failed to allocate RX resources\n",
                    "_NalGalloStartAdapter");
    } else {
      NalDebugPrint(kStartMask,
                    "Setting up tx/rx resources and programming HW descriptor ring locations\n");
      status = _NalGalloSetupTxRxResources(adapter);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kStartMask, "%s: ERROR: failed to setup TX and RX resources\n",
                      "_NalGalloStartAdapter");
      }
    }
  }
  adapter->ModuleFlag1 = 0;
  if (status == NAL_SUCCESS) {
    const u32 mode = _NalGalloGetTxMode(Handle);
    // Queue 0 stands for all queues in this comparison. The adapter's chosen mode is applied to
    // the queues again only when queue 0 reports a different one.
    if (mode != _NalGalloGetTxModeOnQueue(Handle, 0)) {
      status = _NalGalloSetTxModeInAllQueues(Handle, mode);
    }
  }
  return status;
}

NAL_STATUS _NalGalloStopAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(kEntryMask, "Entering %s\n", "_NalGalloStopAdapter");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (adapter == nullptr || gallo == nullptr) return NAL_SUCCESS;
  // Without traffic support the hardware is not touched, and ModuleFlag1 keeps its value, although
  // the call reports success.
  if (!(adapter->InitFlags & NAL_GALLO_INIT_TXRX)) return NAL_SUCCESS;
  const s32 hw_status = gallo_stop_hw(&gallo->Hw);
  // A failed stop leaves ModuleFlag1 unchanged, so an adapter that was running still counts as
  // running.
  if (hw_status != 0) {
    NalDebugPrint(kStartMask, "%s: ERROR: Failed to stop HW: %d\n", "_NalGalloStopAdapter",
                  hw_status);
    return NAL_ADAPTER_STOP_FAILED;
  }
  adapter->ModuleFlag1 = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10800, "Entering %s\n", "_NalGalloResetAdapter");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (adapter == nullptr || gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // The adapter must be stopped before its buffers, link and hardware are reset. If the link or
  // hardware reset then fails, the function returns without restarting, and the caller is left
  // with a stopped adapter.
  NAL_STATUS status = NalStopAdapter(Handle);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "%s: ERROR: Failed to stop adapter: %d\n", "_NalGalloResetAdapter",
                  status);
    return status;
  }
  (void)_NalResetTransmitBuffers(adapter);
  // The stored link settings are overwritten with the defaults before the link is reset, so
  // settings chosen earlier do not survive an adapter reset.
  _NalGalloGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
  status = NalResetLink(Handle, &adapter->LinkSettings, nullptr);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kStartMask, "%s: ERROR: Failed to reset link: %d\n", "_NalGalloResetAdapter",
                  status);
    return status;
  }
  const s32 hw_status = gallo_reset_hw(&gallo->Hw);
  if (hw_status != 0) {
    NalDebugPrint(kStartMask, "%s: ERROR: Failed to reset HW: %d\n", "_NalGalloResetAdapter",
                  hw_status);
    return NAL_ADAPTER_RESET_FAILED;
  }
  adapter->ModuleFlag2 = 0;
  return NalStartAdapter(Handle);
}

uintptr_t _NalGalloGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  // Zeroed before the handle is checked, so the caller gets 0 for both addresses when the handle
  // does not resolve. PhysicalAddress may be null if only the virtual address is wanted.
  if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return 0;
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

u32 _NalGalloGetMsixRegisterSpaceSize(NAL_ADAPTER_HANDLE) {
  return NAL_GALLO_MSIX_SIZE;
}

NAL_STATUS _NalGalloInitOffloadModeCapabilities(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter != nullptr) adapter->OffloadMode.Supported = NAL_GALLO_SUPPORTED_OFFLOADS;
  return NAL_SUCCESS;
}

// ---- PCIe endpoint number ----

NAL_STATUS _NalGalloGetCachedPepNumber(NAL_ADAPTER_HANDLE Handle, u8* PepNumber) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  if (PepNumber == nullptr) return NAL_INVALID_PARAMETER;
  if (gallo == nullptr) return NAL_INVALID_ADAPTER_HANDLE;
  // No device access is made here. An endpoint number that could not be read during the open stays
  // unavailable through this call; _NalGalloGetPepNumber does a fresh read but does not update the
  // stored value.
  if (gallo->PepNumber == kPepUnknown) return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  *PepNumber = gallo->PepNumber;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloGetPepNumber(NAL_ADAPTER_HANDLE Handle, u8* PepNumber) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || PepNumber == nullptr) return NAL_INVALID_PARAMETER;
  u32* space = _NalAllocateZeroed<u32>(kConfigSpaceDwords);
  if (space == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  // The whole configuration space is copied first, so the capability search runs over memory. Only
  // the VPD data itself is then read from the device, using the offset the search found. The copy
  // is freed on every path below.
  NAL_STATUS status = NalReadPciExConfigSpace(adapter->DeviceLocation, space, kConfigSpaceDwords);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kVpdMask, "Failed to read PEP number from PCI config space\n");
  } else {
    u32 offset = 0;
    if (NalFindPciCapability(reinterpret_cast<u8*>(space), kVpdCapabilityId, &offset) == nullptr) {
      NalDebugPrint(kVpdMask, "Failed to read PEP number from PCI config space - VPD not present\n");
      status = NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
    } else {
      status = _NalGalloReadPepNumberFromVpd(adapter->DeviceLocation, offset, PepNumber);
      if (status != NAL_SUCCESS) {
        NalDebugPrint(kVpdMask, "Failed to read PEP number from VPD PCI capability\n");
      }
    }
  }
  NalFreeMemory(space, __FILE__, __LINE__);
  return status;
}

NAL_STATUS _NalGalloReadVpd(NAL_DEVICE_LOCATION Location, u32 CapabilityOffset, u16 Address,
                            u32 Count, u8* Out) {
  // Configuration registers are addressed by dword, hence the divisions. The first dword of the
  // capability holds the ID and next pointer in its lower half and the VPD address in its upper
  // half; the second holds the data. A capability at 0xE0 gives registers 56 and 57.
  const u32 control = CapabilityOffset / 4;
  const u32 data = (CapabilityOffset + 4) / 4;
  const u32 end = u32{Address} + Count;
  // VPD is read in whole aligned dwords, and only the requested bytes are copied out. For Address
  // 5 and Count 2 the loop reads the dword at 4 and stores its bytes 1 and 2 as Out[0] and Out[1].
  for (u32 dword = Address & ~3u; dword < end; dword += 4) {
    u32 value = 0;
    NAL_STATUS status = NalReadPciConfig32(Location, control, &value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kVpdMask, "Failed to read PCI config space\n");
      return status;
    }
    // The lower half is written back as read. The 0x7FFF mask keeps bit 31 clear, which asks the
    // device for a read; the device sets that bit when the data register is ready.
    value = (value & 0xFFFF) | ((dword & 0x7FFF) << 16);
    status = NalWritePciConfig32(Location, control, value);
    if (status != NAL_SUCCESS) {
      NalDebugPrint(kVpdMask, "Failed to write PCI config space\n");
      return status;
    }
    bool ready = false;
    // Waits one millisecond before each check, so a device that never answers costs about ten
    // milliseconds per dword before the read gives up.
    for (u32 poll = 0; poll < kVpdPolls && !ready; poll++) {
      NalDelayMilliseconds(1);
      status = NalReadPciConfig32(Location, control, &value);
      if (status != NAL_SUCCESS) return status;
      ready = (value & kVpdFlag) != 0;
    }
    if (!ready) {
      NalDebugPrint(kVpdMask, "Failed to read PCI config space\n");
      return NAL_PCI_CAPABILITY_NOT_FOUND;
    }
    u32 word = 0;
    status = NalReadPciConfig32(Location, data, &word);
    if (status != NAL_SUCCESS) return status;
    for (u32 b = 0; b < 4; b++) {
      const u32 at = dword + b;
      if (at >= Address && at < end) Out[at - Address] = static_cast<u8>(word >> (8 * b));
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGalloWalkVpdForPep(NAL_GALLO_VPD_READ Read, void* Context, u8* PepNumber) {
  constexpr NAL_STATUS kCorrupted = NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
  // Every read stays inside the VPD space; one that would not is an
  // overrun, i.e. a corrupted structure.
  auto read = [&](u32 Address, u32 Count, u8* Out) -> bool {
    // Count is included, so two bytes at 0x7FFF are refused because 0x8001 exceeds 0x8000. This
    // also means the cast to u16 below loses nothing.
    if (Address + Count > NAL_GALLO_VPD_SPACE) {
      NalDebugPrint(kVpdMask, "PCI VPD capability corrupted\n");
      return false;
    }
    if (Read(Context, static_cast<u16>(Address), Count, Out) != NAL_SUCCESS) {
      NalDebugPrint(kVpdMask, "Failed to read PCI VPD capability data\n");
      return false;
    }
    return true;
  };
  u32 address = 0;
  // Each pass either returns or moves address forward by at least three bytes, so the bound in the
  // read helper ends the loop even on meaningless data.
  for (;;) {
    u8 tag = 0;
    if (!read(address, 1, &tag)) return kCorrupted;
    if (tag == 0x82) {
      u8 length = 0;
      if (!read(address + 1, 1, &length)) return kCorrupted;
      address += 3 + length;
    } else if (tag == 0x90 || tag == 0x91) {
      u8 bytes[2] = {};
      if (!read(address + 1, 2, bytes)) return kCorrupted;
      // The resource length is little-endian and counts the bytes after the three-byte header:
      // bytes 0x20 0x01 give 288. Each field in it has a two-character keyword, a length byte and
      // its data.
      u32 remaining = bytes[0] | u32{bytes[1]} << 8;
      u32 field = address + 3;
      bool resync = false;
      while (remaining != 0) {
        u8 keyword[2] = {};
        if (!read(field, 2, keyword)) return kCorrupted;
        if (keyword[0] == 'V' && keyword[1] == 'P') {
          u8 value[3] = {};
          if (!read(field + 2, 3, value)) return kCorrupted;
          // The value is two characters, a decimal number in ASCII. '1' '2' gives 12, while '3'
          // followed by a zero byte gives 3. *PepNumber is written only on this path.
          if (value[0] == 2) {
            const u8 first = static_cast<u8>(value[1] - '0');
            *PepNumber = value[2] == 0 ? first
                                       : static_cast<u8>(10 * first + (value[2] - '0'));
            return NAL_SUCCESS;
          }
          NalDebugPrint(kVpdMask, "PCI VPD capability structure element is corrupted\n");
          // The walk goes on at the field's length byte, read as a tag.
          address = field + 2;
          resync = true;
          break;
        }
        u8 length = 0;
        if (!read(field + 2, 1, &length)) return kCorrupted;
        // A field takes its three header bytes plus its data, so a length of 10 advances 13 bytes.
        // Checking against remaining before subtracting keeps the unsigned count from wrapping
        // around, which would keep the loop going past the resource.
        const u32 step = 3u + length;
        if (step > remaining) {
          // A field longer than what remains of its resource.
          NalDebugPrint(kVpdMask, "PCI VPD capability corrupted\n");
          return kCorrupted;
        }
        field += step;
        remaining -= step;
      }
      if (!resync) address = field;
    } else if (tag == 0x78) {
      // The end tag. Reaching it means the structure was readable but had no usable "VP" field;
      // the status is the same as for corrupted data, and only the debug message differs.
      NalDebugPrint(kVpdMask, "Structure element containing PEP number not found\n");
      return kCorrupted;
    } else {
      NalDebugPrint(kVpdMask, "PCI VPD capability corrupted\n");
      return kCorrupted;
    }
  }
}

NAL_STATUS _NalGalloReadPepNumberFromVpd(NAL_DEVICE_LOCATION Location, u32 CapabilityOffset,
                                         u8* PepNumber) {
  // The context lives on this stack frame, which is enough because the walk uses it only during
  // the call.
  ConfigVpd vpd = {Location, CapabilityOffset};
  return _NalGalloWalkVpdForPep(ReadConfigVpd, &vpd, PepNumber);
}

BOOLEAN _NalGalloIsBar4Available(NAL_ADAPTER_HANDLE Handle) {
  NAL_GALLO_ADAPTER* gallo = _NalGalloGetAdapter(Handle);
  return gallo != nullptr && gallo->Bar4Access ? TRUE : FALSE;
}
