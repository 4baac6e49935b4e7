// Opening and releasing adapters: the device is matched to its module, takes
// a handle-table entry with a fresh adapter structure, is bound to the
// operating system and handed to the module's initialize operation.
#include <cstring>

#include "naladapter.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "nalmodule.h"
#include "nalnetdrv.h"
#include "nalopen.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr NAL_DEBUG_MASK kOpenMask = 0x200;
constexpr u32 kInitFlagExclusiveResources = 0x1000;

// Frees what _NalAllocateAdapterStructure took: the private table, the
// structure and its handle-table entry.
void FreeAdapterStructure(NAL_ADAPTER_STRUCTURE* Adapter) {
  _NalRemoveAdapterHandle(Adapter);
  if (Adapter->PrivateInterface != nullptr) {
    NalFreeMemory(Adapter->PrivateInterface, __FILE__, __LINE__);
    Adapter->PrivateInterface = nullptr;
  }
  _NalFreeAdapterStructure(Adapter);
}

}  // namespace

NAL_STATUS _NalAllocateAdapterStructure(NAL_DEVICE_LOCATION Location,
                                        NAL_ADAPTER_STRUCTURE** Adapter) {
  *Adapter = nullptr;
  NAL_ADAPTER_STRUCTURE* adapter = _NalAllocateAdapterStructure();
  if (adapter == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  if (!_NalAddAdapterHandle(adapter)) {
    _NalFreeAdapterStructure(adapter);
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  adapter->PrivateInterface = static_cast<NAL_PRIVATE_INTERFACE*>(
      NalAllocateMemory(sizeof(NAL_PRIVATE_INTERFACE), __FILE__, __LINE__));
  if (adapter->PrivateInterface == nullptr) {
    // The caller never receives this structure: give its entry back.
    FreeAdapterStructure(adapter);
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  std::memcpy(&adapter->DeviceLocation, &Location, sizeof(Location));
  *Adapter = adapter;
  return NAL_SUCCESS;
}

NAL_STATUS NalInitializeAdapter(NAL_DEVICE_LOCATION Location, void* DeviceRecord,
                                NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NAL_STATUS status = NAL_SUCCESS;
  NalDebugPrint(0x10200, "Entering NalInitializeAdapter\n");

  NAL_DEVICE_LOCATION full = Location;
  NAL_DEVICE local_device = {};
  NAL_DEVICE* device = nullptr;
  NAL_ADAPTER_STRUCTURE* adapter = nullptr;
  u32 module = 0;
  u32 flags = 0;
  BOOLEAN present = FALSE;
  BOOLEAN os_bound = TRUE;

  if (Handle == nullptr) {
    NalDebugPrint(kOpenMask, "Returning early, parameter invalid\n");
    status = NAL_INVALID_PARAMETER;
    goto done;
  }
  if ((InitFlags & NAL_INIT_FLAG_TXRX) && NalIsDriverlessMode()) {
    NalDebugPrint(kOpenMask,
                  "Adapter cannot be initialized in Driverless Mode and with TX/RX enabled.\n");
    status = NAL_CONNECTION_TO_DRIVER_FAILED;
    goto done;
  }

  // A short location of a scanned device becomes its full location.
  if (!NalIsFullDeviceLocation(&Location)) {
    NAL_DEVICE_LOCATION scanned = {};
    if (_NalGetFullDeviceLocation(&Location, &scanned) == NAL_SUCCESS) full = scanned;
  }

  if (DeviceRecord == nullptr) {
    NalDebugPrint(kOpenMask, "DeviceInfo was NULL - read device from location.\n");
    NalGetDeviceInformation(full, &local_device);
    device = &local_device;
  } else if (NalIsNalDeviceStructure(DeviceRecord)) {
    NalDebugPrint(kOpenMask, "NAL_DEVICE detected\n");
    device = static_cast<NAL_DEVICE*>(DeviceRecord);
  } else {
    NalDebugPrint(kOpenMask, "PCI_DEVICE detected\n");
    NalGetDeviceInformation(full, &local_device);
    device = &local_device;
  }

  if (!NalIsDeviceSupported(&full)) {
    NalDebugPrint(
        kOpenMask,
        "Returning Early. Device is not supported; returns NAL_WRONG_MODULE_FOR_DEVICE\n");
    status = NAL_WRONG_MODULE_FOR_DEVICE;
    goto done;
  }

  if (_NalAllocateAdapterStructure(full, &adapter) != NAL_SUCCESS || adapter == nullptr) {
    NalDebugPrint(kOpenMask,
                  "Internal memory structures full, returning early code NAL_NO_SLOT_AVAILABLE\n");
    status = 0xFFFFFFFF;
    goto done;
  }

  *Handle = adapter;
  adapter->ResetDelayMs = 0;
  InitFlags &= ~NAL_INIT_FLAG_FORCE_BASE_DRIVER;
  adapter->InitFlags = InitFlags;
  NalDebugPrint(kOpenMask, "InitFlags: 0x%08x\n", InitFlags);

  adapter->MacType = 0;
  adapter->RegisterVirtualAddress = 0;
  adapter->RegisterPhysicalAddress = 0;
  adapter->IoBaseAddress = 0;
  adapter->ModuleFlag1 = 0;
  adapter->ModuleFlag2 = 0;
  adapter->OsDeviceDetails = nullptr;
  adapter->Signature = _NalGetAdapterSignature(adapter);
  std::memset(&adapter->FlashInfo, 0, sizeof(adapter->FlashInfo));
  adapter->VendorId = device->VendorId;
  adapter->DeviceId = device->DeviceId;
  adapter->SubsystemVendorId = device->SubsystemVendorId;
  adapter->SubsystemId = device->SubsystemId;
  adapter->RevisionId = device->Revision;
  _NalSetDefaultLinkSettings(&adapter->LinkSettings);
  _NalClearAdapterInterface(adapter);

  flags = InitFlags;
  if (full.Vf.IsVirtualFunction == 1) flags &= ~NAL_INIT_FLAG_TAKE_FROM_OS;

  std::memset(&adapter->TransmitBufferPool, 0, sizeof(adapter->TransmitBufferPool));
  NalInitializeSpinLock(&adapter->TransmitBufferPool.Lock);

  status = _NalInitializeAdapterOs(full, device, adapter, flags);
  if (status != NAL_SUCCESS) {
    os_bound = FALSE;
    goto failed;
  }

  status = _NalIsBaseDriverPresentOs(device, &present);
  if (status == NAL_FEATURE_NOT_SUPPORTED_IN_MODE) {
    status = NAL_SUCCESS;
    present = FALSE;
  }
  if (status == NAL_SUCCESS && present) {
    adapter->BaseDriverPresent = TRUE;
    if (flags & kInitFlagExclusiveResources) status = NAL_PCI_RESOURCES_EXCLUSIVE;
    if (!NalIsBqDriverConnected()) _NalHandleMissingDriverOs();
  }

  NalDebugPrint(kOpenMask, "Driver mode: %s\n",
                NalIsDriverlessMode() ? "BQ driverless" : "BQ driver");

  if (status == NAL_SUCCESS) {
    if (NalGetModuleNumberFromDeviceLocation(&full, &module)) {
      status = _NalInitializeAdapterByModule(full, device, Handle, flags, module);
    } else {
      status = NAL_WRONG_MODULE_FOR_DEVICE;
    }
  }

  if (status == NAL_SUCCESS) {
    status = _NalPostInitializeAdapterOs(adapter);
    if (status == NAL_SUCCESS) goto done;
  }

failed:
  // A failed open gives back everything it took, so that no caller is left
  // holding an entry it does not know about: the family releases what it
  // attached, the OS layer the binding, then the structure and its entry.
  if (adapter->NalInterface.ReleaseAdapter != nullptr) {
    adapter->NalInterface.ReleaseAdapter(adapter);
  }
  if (os_bound) _NalReleaseAdapterOs(adapter);
  NalUninitializeSpinLock(&adapter->TransmitBufferPool.Lock);
  FreeAdapterStructure(adapter);
  *Handle = nullptr;

done:
  NalDebugPrint(kOpenMask, "NalInitializeAdapter returning %x\n", status);
  return status;
}

NAL_STATUS NalReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);

  NAL_STATUS status = NAL_NOT_IMPLEMENTED;
  if (adapter->NalInterface.ReleaseAdapter != nullptr) {
    status = adapter->NalInterface.ReleaseAdapter(Handle);
  }
  NalDebugPrint(NAL_DEBUG_ADAPTER_RELEASE, "Starting _NalReleaseAdapterOs\n");
  _NalReleaseAdapterOs(adapter);
  NalUninitializeSpinLock(&adapter->TransmitBufferPool.Lock);

  if (_NalIsAdapterHandleValid(Handle, __FILE__, __LINE__)) {
    FreeAdapterStructure(adapter);
    return NAL_SUCCESS;
  }
  return status;
}

NAL_STATUS NalClearAdapterInUse(NAL_ADAPTER_HANDLE Handle) {
  if (!_NalIsHandleValid(Handle)) {
    NalPrintMessage("Invalid Adapter Handle - Couldnt mark adapter\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (!_NalSetAdapterInUseOs(adapter, adapter->DeviceLocation, FALSE)) return NAL_ADAPTER_IN_USE;
  return NAL_SUCCESS;
}
