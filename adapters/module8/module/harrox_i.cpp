// The Harrox adapter module: the device check, the open with the optional
// hardware bring-up, the operations table, register and admin-queue
// access, resets and the release.
#include "harrox_i.h"

#include <algorithm>
#include <cstring>

#include "harrox_common.h"
#include "harrox_controlq.h"
#include "harrox_hw.h"
#include "harrox_nvm.h"
#include "harrox_osdep.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalmemory.h"
#include "nalmodule.h"
#include "nalos.h"

namespace {

constexpr u32 kDescriptorSize = 32;
constexpr u32 kEventBufferSize = 4096;
constexpr u32 kUnreachable = 0xDEADBEEF;

NAL_STATUS FailOpen(NAL_ADAPTER_STRUCTURE* Adapter, NAL_STATUS Status) {
  _NalFreeAndClear(Adapter->PrivateData);
  NalDebugPrint(0x200, "Exiting %s with status 0x%08X\n", "_NalHarroxInitializeAdapter", Status);
  return Status;
}

u32 Window(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  return static_cast<u32>(_NalHandleToStructurePtr(Handle)->RegisterVirtualAddress + Offset);
}

NAL_STATUS MapRegisters(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE* Device) {
  Adapter->RegisterPhysicalAddress =
      Device != nullptr ? NalGetDeviceResourceAddress(Device, 0, NAL_RESOURCE_TYPE_MEMORY) : 0;
  if (Adapter->RegisterVirtualAddress == 0) {
    Adapter->RegisterVirtualAddress =
        _NalMapWindow(Adapter->RegisterPhysicalAddress, NAL_HARROX_REGISTER_WINDOW);
  }
  NalDebugPrint(0x200, "PhysicalAddress=%p (0x%lx), VirtualAddress=0x%lx\n",
                reinterpret_cast<void*>(static_cast<uintptr_t>(Adapter->RegisterPhysicalAddress)),
                static_cast<unsigned long>(Adapter->RegisterPhysicalAddress),
                static_cast<unsigned long>(Adapter->RegisterVirtualAddress));
  if (Adapter->RegisterVirtualAddress == 0) {
    NalDebugPrint(0x200, "ERROR: No PCIe resources assigned\n");
    return NAL_INITIALIZATION_BASE_FAILED;
  }
  return NAL_SUCCESS;
}

}  // namespace

struct harrox_hw* _NalHarroxGetHw(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  return adapter != nullptr ? static_cast<struct harrox_hw*>(adapter->PrivateData) : nullptr;
}

// ---- Device check ----

NAL_MAC_TYPE _NalHarroxGetMacTypeFromPci(PCI_DEVICE* PciDevice) {
  struct harrox_hw* hw = _NalAllocateZeroed<struct harrox_hw>(1);
  if (hw == nullptr) return 0;
  NAL_PCI_IDS ids = {};
  _NalPciIdsFromPciDevice(PciDevice, &ids);
  hw->vendor_id = ids.VendorId;
  hw->device_id = ids.DeviceId;
  hw->subsystem_vendor_id = ids.SubsystemVendorId;
  hw->subsystem_device_id = ids.SubsystemId;
  hw->revision_id = ids.RevisionId;
  const harrox_status status = harrox_set_mac_type(hw);
  const NAL_MAC_TYPE mac =
      status == HARROX_SUCCESS && hw->mac_type == HARROX_MAC_HARROX ? NAL_HARROX_MAC_TYPE : 0;
  _NalFreeAndClear(hw);
  return mac;
}

BOOLEAN _NalHarroxIsAdapterSupported(PCI_DEVICE* PciDevice) {
  return _NalHarroxGetMacTypeFromPci(PciDevice) != 0;
}

// ---- Open ----

NAL_STATUS _NalHarroxInitializeAdapter(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                       NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  NalDebugPrint(0x10200, "Entering %s: PF%d\n", "_NalHarroxInitializeAdapter",
                static_cast<int>((Location.Pci.Location >> 13) & 0x7));
  if (InitFlags & NAL_HARROX_INIT_REFUSED) return NAL_INVALID_PARAMETER;
  NalDebugPrint(0x200, "Simulator support built in\n");
  NAL_ADAPTER_STRUCTURE* adapter = Handle != nullptr ? _NalHandleToStructurePtr(*Handle) : nullptr;
  if (adapter == nullptr) {
    NalDebugPrint(0x200, "Invalid adapter handle\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  struct harrox_hw* hw = _NalAllocateZeroed<struct harrox_hw>(1);
  if (hw == nullptr) {
    NalDebugPrint(0x200, "Failed to allocate adapter interface\n");
    return NAL_RESOURCE_ALLOCATION_FAILED;
  }
  adapter->PrivateData = hw;

  if (InitFlags & NAL_HARROX_INIT_ENABLE_PCI) NalEnablePciDevice(&adapter->DeviceLocation, TRUE);

  PCI_DEVICE image = {};
  const NAL_PCI_IDS ids = {adapter->VendorId, adapter->DeviceId, adapter->SubsystemVendorId,
                           adapter->SubsystemId, adapter->RevisionId};
  _NalPciDeviceFromIds(&ids, &image);
  adapter->MacType = _NalHarroxGetMacTypeFromPci(&image);
  if (adapter->MacType == 0) {
    NalDebugPrint(0x200, "Mac not supported\n");
    return FailOpen(adapter, NAL_INITIALIZATION_BASE_FAILED);
  }
  NAL_STATUS status = MapRegisters(adapter, Device);
  if (status != NAL_SUCCESS) return FailOpen(adapter, status);

  _NalHarroxInstallInterface(adapter, InitFlags);

  hw->back = *Handle;
  hw->vendor_id = adapter->VendorId;
  hw->device_id = adapter->DeviceId;
  hw->subsystem_vendor_id = adapter->SubsystemVendorId;
  hw->subsystem_device_id = adapter->SubsystemId;
  hw->revision_id = adapter->RevisionId;
  hw->aq.num_sq_entries = NAL_HARROX_AQ_ENTRIES;
  hw->aq.num_rq_entries = NAL_HARROX_AQ_ENTRIES;
  hw->aq.sq_buf_size = NAL_HARROX_AQ_BUFFER_SIZE;
  hw->aq.rq_buf_size = NAL_HARROX_AQ_BUFFER_SIZE;
  hw->aq_initialized = 0;
  hw->aq_brought_up = 0;
  hw->debug_fw = 0;

  if (InitFlags == 0) {
    if (harrox_set_mac_type(hw) != HARROX_SUCCESS) {
      NalDebugPrint(0x200, "ERROR: Set MAC Type failed.\n");
      _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress,
                      NAL_HARROX_REGISTER_WINDOW);
      return FailOpen(adapter, NAL_INITIALIZATION_BASE_FAILED);
    }
    hw->pf_id = static_cast<u8>(harrox_rd32(hw, HARROX_PF_ID) & HARROX_PF_ID_MASK);
  } else {
    if (harrox_init_hw(hw) != HARROX_SUCCESS) {
      NalDebugPrint(0x200, "Device not supported by SharedCode.\n");
      _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress,
                      NAL_HARROX_REGISTER_WINDOW);
      return FailOpen(adapter, NAL_INITIALIZATION_BASE_FAILED);
    }
    hw->aq_initialized = 1;
    // The shadow RAM gets its size here: without it every shadow-RAM
    // operation is refused by its range check. A blank or unreadable NVM
    // does not fail the open: the size comes from the register before any
    // word is read, and the adapter stays usable.
    if (InitFlags & NAL_HARROX_INIT_EEPROM) {
      const harrox_status nvm = harrox_init_nvm(hw);
      if (nvm != HARROX_SUCCESS) {
        NalDebugPrint(0x200, "NVM initialization failed (HW status: %d)\n", nvm);
      }
    }
  }
  NalDebugPrint(0x200, "Exiting %s with status 0x%08X\n", "_NalHarroxInitializeAdapter",
                NAL_SUCCESS);
  return NAL_SUCCESS;
}

void _NalHarroxInstallInterface(NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NAL_ADAPTER_INTERFACE& ops = Adapter->NalInterface;
  ops.InitializeAdapter = reinterpret_cast<NAL_ANY_FUNC>(_NalHarroxInitializeAdapter);
  ops.InstallFamily = reinterpret_cast<NAL_ANY_FUNC>(_NalHarroxInstallInterface);
  ops.ReleaseAdapter = _NalHarroxReleaseAdapter;
  ops.StartAdapter = _NalHarroxStartAdapter;
  ops.StopAdapter = _NalHarroxStopAdapter;
  ops.GetModuleNumber = _NalHarroxGetModuleNumber;
  ops.GetRegisterBaseAddress = _NalHarroxGetRegisterBaseAddress;
  ops.ReadMacRegister32 = _NalHarroxReadMacRegister32;
  ops.WriteMacRegister32 = _NalHarroxWriteMacRegister32;
  ops.ResetAdapter = _NalHarroxResetAdapter;
  ops.ResetAdapterEx = _NalHarroxResetAdapterEx;
  ops.GetFlashProgrammingMode = _NalHarroxGetFlashProgrammingMode;
  if (InitFlags & NAL_HARROX_INIT_HARDWARE) {
    ops.InitializeAdminQ = _NalHarroxInitializeAdminQ;
    ops.ShutdownAdminQ = _NalHarroxShutdownAdminQ;
    ops.SendAdminQCmd = _NalHarroxSendAdminQCmd;
    ops.ReceiveAdminQCmd = _NalHarroxReceiveAdminQCmd;
  }
  if (InitFlags & NAL_HARROX_INIT_EEPROM) _NalHarroxInstallEepromOperations(Adapter);
}

// ---- Lifecycle ----

NAL_STATUS _NalHarroxReleaseAdapter(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x10400, "Entering %s\n", "_NalHarroxReleaseAdapter");
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (hw != nullptr && hw->aq_initialized) {
    NalDebugPrint(0x400, "Shutting down AQ\n");
    NalShutdownAdminQ(Handle);
  }
  // The record and the window belong to this open: without these each open
  // and release would leak both.
  _NalUnmapWindow(adapter->RegisterVirtualAddress, adapter->RegisterPhysicalAddress,
                  NAL_HARROX_REGISTER_WINDOW);
  _NalFreeAndClear(adapter->PrivateData);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroxStartAdapter(NAL_ADAPTER_HANDLE) {
  return NAL_NOT_IMPLEMENTED;
}

NAL_STATUS _NalHarroxStopAdapter(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}

u32 _NalHarroxGetModuleNumber(NAL_ADAPTER_HANDLE) {
  return NAL_HARROX_MODULE_NUMBER;
}

uintptr_t _NalHarroxGetRegisterBaseAddress(NAL_ADAPTER_HANDLE Handle, u64* PhysicalAddress) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->RegisterPhysicalAddress;
  return adapter->RegisterVirtualAddress;
}

NAL_STATUS _NalHarroxReadMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset >= NAL_HARROX_REGISTER_WINDOW) {
    NalDebugPrint(0x800000, "Cannot access register 0x%08X - Offset is out of the range\n", Offset);
    return NAL_INVALID_MAC_REGISTER;
  }
  *Value = NalReadRegister32(Window(Handle, Offset));
  if (*Value == kUnreachable) {
    NalDebugPrint(0x800000,
                  "Cannot access register 0x%08X - (Register returned 0xDEADBEEF value)\n", Offset);
    return NAL_INVALID_MAC_REGISTER;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroxWriteMacRegister32(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Value) {
  if (Offset >= NAL_HARROX_REGISTER_WINDOW) return NAL_INVALID_MAC_REGISTER;
  NalWriteRegister32(Window(Handle, Offset), Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroxResetAdapter(NAL_ADAPTER_HANDLE Handle) {
  return _NalHarroxResetAdapterEx(Handle, NAL_HARROX_RESET_PF);
}

NAL_STATUS _NalHarroxResetAdapterEx(NAL_ADAPTER_HANDLE Handle, u32 ResetKind) {
  u32 request = 0;
  switch (ResetKind) {
    case NAL_HARROX_RESET_EMP:
      request = HARROX_RESET_KIND_EMP;
      break;
    case NAL_HARROX_RESET_GLOBAL:
      request = HARROX_RESET_KIND_GLOBAL;
      break;
    case NAL_HARROX_RESET_CORE:
      request = HARROX_RESET_KIND_CORE;
      break;
    case NAL_HARROX_RESET_PF:
      request = HARROX_RESET_PF;
      break;
    default:
      // An unknown kind is refused before the adapter is touched.
      return NAL_NOT_IMPLEMENTED;
  }
  NAL_STATUS status = NalStopAdapter(Handle);
  if (status != NAL_SUCCESS) return status;
  status = NalShutdownAdminQ(Handle);
  if (status != NAL_SUCCESS) return status;
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  const harrox_status hw_status = harrox_request_reset(hw, request);
  if (hw_status != HARROX_SUCCESS) {
    NalDebugPrint(0x800, "ERROR: Failed to reset adapter (HW status: %x)\n", hw_status);
    return NAL_ADAPTER_RESET_FAILED;
  }
  status = NalInitializeAdminQ(Handle, hw->aq.num_rq_entries);
  if (status != NAL_SUCCESS) return status;
  if (_NalHandleToStructurePtr(Handle)->InitFlags & NAL_HARROX_INIT_TXRX) {
    return NalStartAdapter(Handle);
  }
  return NAL_SUCCESS;
}

NAL_FLASH_MODE _NalHarroxGetFlashProgrammingMode(NAL_ADAPTER_HANDLE Handle) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (hw->nvm.blank_nvm_mode) return NAL_FLASH_MODE_PROTECTED_CORRUPTED;
  return hw->debug_fw ? NAL_FLASH_MODE_PROTECTED : NAL_FLASH_MODE_DIRECT;
}

// ---- Admin queue ----

NAL_STATUS _NalHarroxInitializeAdminQ(NAL_ADAPTER_HANDLE Handle, u32 Entries) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (hw->aq_initialized) {
    NalDebugPrint(0x800000, "ERROR: Failed to initialize AQ - AQ is already running\n");
    return NAL_AQ_ALREADY_INITIALIZED;
  }
  if ((_NalHandleToStructurePtr(Handle)->InitFlags & NAL_HARROX_INIT_HARDWARE) == 0) {
    NalDebugPrint(0x800000,
                  "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less "
                  "mode\n");
    return NAL_AQ_INIT_FAILED;
  }
  hw->aq.num_sq_entries = static_cast<u16>(Entries);
  hw->aq.num_rq_entries = static_cast<u16>(Entries);
  const harrox_status status = harrox_init_ctrlq(hw, HARROX_CTL_Q_ADMIN);
  if (status != HARROX_SUCCESS) {
    harrox_wr32(hw, HARROX_ATQ_LEN, 0);
    harrox_wr32(hw, HARROX_ARQ_LEN, 0);
    NalDebugPrint(0x800000, "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n", status);
    return status == HARROX_ERR_FW_API_VERSION ? NAL_AQ_API_VERSION_NOT_SUPPORTED
                                               : NAL_AQ_INIT_FAILED;
  }
  NalDebugPrint(0x200, "Admin Queue initialized successfully\n");
  hw->aq_initialized = 1;
  hw->aq_brought_up = 1;
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroxShutdownAdminQ(NAL_ADAPTER_HANDLE Handle) {
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (hw->aq_initialized) {
    harrox_shutdown_ctrlq(hw, HARROX_CTL_Q_ADMIN);
    hw->aq_initialized = 0;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalHarroxSendAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor, u32 DescriptorSize,
                                   void* Buffer, u32 BufferSize, u8) {
  if (DescriptorSize != kDescriptorSize) return NAL_INVALID_PARAMETER;
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  if (!hw->aq_initialized || (harrox_rd32(hw, HARROX_ATQ_LEN) & HARROX_CTL_Q_LEN_ENABLE) == 0) {
    return NAL_FEATURE_NOT_ENABLED_IN_HW;
  }
  struct harrox_aq_desc desc;
  std::memcpy(&desc, Descriptor, sizeof(desc));
  // A size beyond 16 bits is not cut short: it stays too large for the
  // queue's buffers.
  const u16 size = static_cast<u16>(std::min<u32>(BufferSize, 0xFFFF));
  const harrox_status status = harrox_ctrlq_send_command(hw, &hw->aq, &desc, Buffer, size, nullptr);
  std::memcpy(Descriptor, &desc, sizeof(desc));
  if (status == HARROX_SUCCESS) return NAL_SUCCESS;
  if (status == HARROX_ERR_AQ_TIMEOUT) {
    NalDebugPrint(0x800000, "ERROR: Send Admin Queue timeout\n");
    return NAL_AQ_COMMAND_TIMEOUT;
  }
  if (status == HARROX_ERR_AQ_ERROR) {
    NalDebugPrint(0x800000, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n", desc.retval);
    return NAL_AQ_COMMAND_FAILED;
  }
  NalDebugPrint(0x800000, "ERROR: Send Admin Queue command failed (HW error 0x%X)\n", status);
  return NAL_AQ_SEND_COMMAND_FAILED;
}

NAL_STATUS _NalHarroxReceiveAdminQCmd(NAL_ADAPTER_HANDLE Handle, void* Descriptor,
                                      u32 DescriptorSize, void* Buffer, u32 BufferSize,
                                      u32* Pending) {
  if (DescriptorSize != kDescriptorSize) return NAL_INVALID_PARAMETER;
  struct harrox_hw* hw = _NalHarroxGetHw(Handle);
  u8* message = static_cast<u8*>(NalAllocateMemory(kEventBufferSize, __FILE__, __LINE__));
  if (message == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  struct harrox_rq_event_info event = {};
  event.buf_len = static_cast<u16>(kEventBufferSize);
  event.msg_buf = message;
  u16 pending = 0;
  const harrox_status hw_status = harrox_ctrlq_receive_event(hw, &hw->aq, &event, &pending);
  NAL_STATUS status = NAL_SUCCESS;
  if (hw_status == HARROX_ERR_AQ_NO_WORK) {
    status = NAL_NO_RECEIVE_PENDING;
  } else if (hw_status != HARROX_SUCCESS) {
    status = NAL_AQ_COMMAND_FAILED;
  }
  std::memcpy(Descriptor, &event.desc, sizeof(event.desc));
  if (Buffer != nullptr && BufferSize != 0) {
    std::memcpy(Buffer, message, std::min(BufferSize, kEventBufferSize));
  }
  if (Pending != nullptr) *Pending = pending;
  NalFreeMemory(message, __FILE__, __LINE__);
  return status;
}
