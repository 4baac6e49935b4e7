// SR-IOV on AmbriZ: enabling the virtual functions, listing them, building
// their device records, and the physical function's mailbox operations.
#include <cstring>

#include "ambri_i_priv.h"
#include "ambri_virt.h"
#include "nalapi.h"
#include "nalapi_gen.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalpciexp.h"
#include "nalvfdevice.h"

namespace {

// The SR-IOV capability at its fixed place in extended configuration space.
constexpr u32 kSriovHeader = 0x160;
constexpr u32 kSriovControl = 0x168;
constexpr u32 kSriovTotalVfs = 0x16C;  // bits 16-31
constexpr u32 kSriovNumVfs = 0x170;
constexpr u32 kSriovOffsetStride = 0x174;
constexpr u32 kSriovPageSize = 0x180;
constexpr u32 kSriovVfBar0 = 0x184;
constexpr u32 kSriovVfBar3 = 0x190;
constexpr u32 kSriovCapabilityId = 0x10;
constexpr u32 kVfEnable = 0x1, kVfMemoryEnable = 0x8, kAriCapable = 0x10;
constexpr u32 kBar1 = 0x14;
constexpr u32 kMinStride = 0x4000;
constexpr u32 kConfigBytes = 4096;

constexpr u32 kMrqc = 0x5818;
constexpr u32 kMrqcModeMask = 0x7, kMrqcPools = 0x3;
constexpr u32 kRxAddrHigh = 0x5404;  // + 8 i
constexpr u32 kPcieControl = 0x5B00;
constexpr u32 kCtrlExt = 0x0018;
constexpr u32 kCtrlExtPools = 0x4000;
constexpr u32 kPfMbxCause = 0x0C80;
constexpr u32 kMailboxPolls = 1000;

constexpr u32 kDebugVf = 0x400000;

u32 Dword(const u8* Config, u32 Offset) {
  u32 value = 0;
  std::memcpy(&value, Config + Offset, sizeof(value));
  return value;
}

u32 Stride(u32 PageSize) {
  const u32 stride = PageSize << 12;
  return stride < kMinStride ? kMinStride : stride;
}

// Index i of the functions at First VF Offset and VF Stride: N = (offset >>
// 3) + i x stride (the list's numbering), so i = (N - (offset >> 3)) / stride.
u32 IndexOfNumber(u32 Number, u32 OffsetStride) {
  const u32 first = (OffsetStride & 0xFFFF) >> 3, stride = OffsetStride >> 16;
  if (stride == 0 || Number < first || (Number - first) % stride != 0) return NAL_AMBRI_VF_INDEX_NONE;
  const u32 index = (Number - first) / stride;
  return index < NAL_AMBRI_MAX_VFS ? index : NAL_AMBRI_VF_INDEX_NONE;
}

u32 NumberOfLocation(const NAL_DEVICE_LOCATION* Location) {
  return (Location->Vf.Location >> 8) & 0x7F;
}

// The size BAR 1 decodes (0 when it cannot be told): all ones written, the
// size mask read, the value put back.
u32 ProbeBar1Size(NAL_DEVICE_LOCATION Location, u32 Value) {
  NalWritePciExConfigDword(Location, kBar1 / 4, 0xFFFFFFFF);
  u32 mask = 0;
  const NAL_STATUS status = NalReadPciExConfigDword(Location, kBar1 / 4, &mask);
  NalWritePciExConfigDword(Location, kBar1 / 4, Value);
  mask &= ~0xFu;
  return status != NAL_SUCCESS || mask == 0 ? 0 : ~mask + 1;
}

// While the functions hold BAR 1's range, the flash window mapped at open
// would reach their registers: it is unmapped and its address cleared.
void LendFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  if (flash.VirtualAddress != 0) {
    NalUnmap(static_cast<u32>(flash.VirtualAddress), flash.PhysicalAddressLow,
             flash.PhysicalAddressHigh, _NalAmbriGetPrivateData(Adapter)->FlashMappedLength);
    flash.VirtualAddress = 0;
  }
  flash.PhysicalAddressLow = 0;
  flash.PhysicalAddressHigh = 0;
}

// The range is back at Bar1: the window is mapped there again.
void RestoreFlashWindow(NAL_ADAPTER_STRUCTURE* Adapter, u32 Bar1) {
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  if (flash.PhysicalAddressLow != 0 || flash.VirtualAddress != 0) return;
  flash.PhysicalAddressLow = Bar1 & ~0xFu;
  flash.PhysicalAddressHigh = 0;
  u32 length = _NalAmbriGetPrivateData(Adapter)->FlashMappedLength;
  if (length == 0) return;
  u32 mapped = 0;
  if (NalMmap(&mapped, flash.PhysicalAddressLow, 0, &length) == NAL_SUCCESS) {
    flash.VirtualAddress = mapped;
  }
}

// The receive addresses of the pools: address i (and i + 8) is the PF's
// address derived for pool i, in pool i.
void ProgramPools(NAL_ADAPTER_HANDLE Handle) {
  const u32 mrqc = NalReadMacRegister32Value(Handle, kMrqc);
  NalWriteMacRegister32(Handle, kMrqc, (mrqc & ~kMrqcModeMask) | kMrqcPools);
  u8 mac[6] = {};
  NalReadAdapterMacAddress(Handle, mac);
  for (u32 i = 0; i < 2 * NAL_AMBRI_MAX_VFS; i++) {
    const u32 pool = i % NAL_AMBRI_MAX_VFS;
    u8 address[6] = {};
    NalDeriveMacAddress(mac, pool, address);
    NalSetReceiveAddress(Handle, address, i);
    const u32 high = kRxAddrHigh + 8 * i;
    NalWriteMacRegister32(Handle, high, NalReadMacRegister32Value(Handle, high) | 1u << (18 + pool));
  }
  NalWriteMacRegister32(Handle, kPcieControl, NalReadMacRegister32Value(Handle, kPcieControl) | 1);
  NalWriteMacRegister32(Handle, kCtrlExt,
                        NalReadMacRegister32Value(Handle, kCtrlExt) | kCtrlExtPools);
}

void DisableFunctions(NAL_ADAPTER_STRUCTURE* Adapter, const u8* Config) {
  const NAL_DEVICE_LOCATION location = Adapter->DeviceLocation;
  NalWritePciExConfigDword(location, kSriovControl / 4, Dword(Config, kSriovControl) & ~kVfEnable);
  NalWritePciExConfigDword(location, kSriovNumVfs / 4, Dword(Config, kSriovNumVfs) & ~0xFu);
  const u32 bar = Dword(Config, kSriovVfBar0);
  NalWritePciExConfigDword(location, kBar1 / 4, bar);
  RestoreFlashWindow(Adapter, bar);
}

}  // namespace

// ---- SR-IOV enable ----

// The count is written as it is (functions enabled with another count are
// switched off first), it must fit TotalVFs, the eight pools and BAR 1's
// range, and a missing capability or buffer is reported.
NAL_STATUS _NalAmbriEnableVirtualDevices(NAL_ADAPTER_HANDLE Handle, u32 Count, BOOLEAN Enable) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_DEVICE_LOCATION location = adapter->DeviceLocation;
  auto* config = static_cast<u8*>(NalAllocateMemory(kConfigBytes, __FILE__, __LINE__));
  if (config == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  auto read = [&] { return NalReadPciExConfigBytes(location, 0, kConfigBytes, config); };
  NAL_STATUS status = read();
  const u32 header = status == NAL_SUCCESS ? Dword(config, kSriovHeader) : 0;
  NalDebugPrint(kDebugVf, "_NalAmbriEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n",
                header);
  if ((header & 0xFFFF) != kSriovCapabilityId) {
    NalFreeMemory(config, __FILE__, __LINE__);
    return status != NAL_SUCCESS ? status : NAL_FEATURE_NOT_SUPPORTED;
  }
  const u32 current = Dword(config, kSriovNumVfs) & 0xF;
  status = NAL_SUCCESS;
  if (!Enable) {
    if (current != 0 || (Dword(config, kSriovControl) & kVfEnable)) DisableFunctions(adapter, config);
  } else if (Count == 0 || Count > NAL_AMBRI_MAX_VFS || Count > Dword(config, kSriovTotalVfs) >> 16) {
    status = NAL_INVALID_PARAMETER;
  } else {
    if (current != Count) {
      if (current != 0) {
        DisableFunctions(adapter, config);
        status = read();
      }
      const u32 stride = Stride(Dword(config, kSriovPageSize));
      const u32 bar1 = Dword(config, kBar1);
      const u32 size = status == NAL_SUCCESS ? ProbeBar1Size(location, bar1) : 0;
      // Each function's register window, and its MSI-X window at twice the
      // stride from VF BAR3, lie inside BAR 1's range.
      if (status == NAL_SUCCESS && (bar1 & ~0xFu) != 0 && u64{3} * Count * stride <= size) {
        NalWritePciExConfigDword(location, kSriovVfBar0 / 4, bar1);
        NalWritePciExConfigDword(location, kSriovVfBar3 / 4, Count * stride + bar1);
        LendFlashWindow(adapter);
        NalWritePciExConfigDword(location, kBar1 / 4, 0);
        NalWritePciExConfigDword(location, kSriovNumVfs / 4,
                                 (Dword(config, kSriovNumVfs) & ~0xFFFFu) | Count);
        const u32 control = Dword(config, kSriovControl) & ~kVfEnable;
        NalWritePciExConfigDword(location, kSriovControl / 4, control | kVfMemoryEnable | kAriCapable);
        NalDelayMilliseconds(5);
        NalWritePciExConfigDword(location, kSriovControl / 4,
                                 control | kVfMemoryEnable | kAriCapable | kVfEnable);
      } else if (status == NAL_SUCCESS) {
        status = NAL_INVALID_PARAMETER;
      }
    }
    if (status == NAL_SUCCESS) ProgramPools(Handle);
  }
  NalFreeMemory(config, __FILE__, __LINE__);
  return status;
}

// ---- The list of functions ----

NAL_STATUS _NalAmbriGetVirtualDeviceList(NAL_ADAPTER_HANDLE Handle, NAL_DEVICE_LOCATION* List,
                                         u32* Count) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  const NAL_DEVICE_LOCATION parent = adapter->DeviceLocation;
  u32 numvfs = 0;
  NalReadPciExConfigDword(parent, kSriovNumVfs / 4, &numvfs);
  const u32 n = numvfs & 0xF;
  if (List == nullptr || *Count < n) {
    *Count = n;
    return NAL_NOT_ENOUGH_SPACE;
  }
  *Count = n;
  for (u32 i = 0; i < n; i++) {
    u32 offset_stride = 0;
    NalReadPciExConfigDword(parent, kSriovOffsetStride / 4, &offset_stride);
    const u32 number = ((offset_stride & 0xFFFF) >> 3) + i * (offset_stride >> 16);
    std::memset(&List[i], 0, sizeof(List[i]));
    _NalSetVfDeviceLocation(parent.Pci.Location, number, NAL_AMBRI_MODULE_NUMBER, &List[i].Vf);
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalAmbriIsVirtualFunctionLocation(NAL_DEVICE_LOCATION* Location) {
  return Location != nullptr && NalIsFullDeviceLocation(Location) &&
         Location->Vf.IsVirtualFunction == 1;
}

u32 _NalAmbriGetVfIndexFromLocation(const NAL_DEVICE_LOCATION* Location) {
  NAL_DEVICE_LOCATION parent = {};
  if (NalGetDeviceLocationFromPciLocation(Location->Vf.ParentLocation, &parent) != NAL_SUCCESS) {
    return NAL_AMBRI_VF_INDEX_NONE;
  }
  u32 offset_stride = 0;
  if (NalReadPciExConfigDword(parent, kSriovOffsetStride / 4, &offset_stride) != NAL_SUCCESS) {
    return NAL_AMBRI_VF_INDEX_NONE;
  }
  return IndexOfNumber(NumberOfLocation(Location), offset_stride);
}

// ---- The device record of a function ----

NAL_STATUS _NalAmbriGetVirtualDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device) {
  if (Device == nullptr) return NAL_INVALID_PARAMETER;
  auto* parent = static_cast<NAL_DEVICE*>(NalAllocateMemory(sizeof(NAL_DEVICE), __FILE__, __LINE__));
  auto* image = static_cast<PCI_DEVICE*>(NalAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
  auto* hw = static_cast<struct ambr_hw*>(
      NalAllocateMemory(sizeof(struct ambr_hw), __FILE__, __LINE__));
  NAL_STATUS status = NAL_SUCCESS;
  NAL_DEVICE_LOCATION parent_location = {};
  if (parent == nullptr || image == nullptr || hw == nullptr) {
    status = NAL_RESOURCE_ALLOCATION_FAILED;
  } else if (Location.Vf.IsVirtualFunction != 1) {
    status = NAL_INVALID_PCI_SLOT;
  } else {
    std::memset(Device, 0, sizeof(NAL_DEVICE));
    std::memset(parent, 0, sizeof(NAL_DEVICE));
    std::memset(image, 0, sizeof(PCI_DEVICE));
    std::memset(hw, 0, sizeof(struct ambr_hw));
    status = _NalGetVfParentDevice(Location, &parent_location, parent);
  }
  if (status == NAL_SUCCESS) {
    const u16 vendor = parent->VendorId, device_id = parent->DeviceId;
    const u16 subsystem_vendor = parent->SubsystemVendorId, subsystem = parent->SubsystemId;
    const NAL_PCI_IDS ids = {vendor, device_id, subsystem_vendor, subsystem, parent->Revision};
    _NalPciDeviceFromIds(&ids, image);
    const u32 index = _NalAmbriGetVfIndexFromLocation(&Location);
    if (_NalAmbriGetMacIdFromPci(image, hw) != NAL_AMBRIZ) {
      NalDebugPrint(kDebugVf, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                    device_id);
      status = NAL_INVALID_PCI_SLOT;
    } else if (index == NAL_AMBRI_VF_INDEX_NONE) {
      status = NAL_INVALID_PCI_SLOT;
    } else {
      u32 page = 0, bar0 = 0, bar3 = 0;
      NalReadPciExConfigDword(parent_location, kSriovPageSize / 4, &page);
      NalReadPciExConfigDword(parent_location, kSriovVfBar0 / 4, &bar0);
      NalReadPciExConfigDword(parent_location, kSriovVfBar3 / 4, &bar3);
      const u64 stride = Stride(page);
      _NalFillVfDeviceRecord(Device, *parent, nalids::AmbriDeviceId(ambr_vf_AmbriZ, 0), Location);
      Device->Resources[0] = {NAL_RESOURCE_TYPE_MEMORY, (bar0 & ~7u) + index * stride};
      Device->Resources[1] = {NAL_RESOURCE_TYPE_MEMORY, (bar3 & ~7u) + 2 * index * stride};
    }
  }
  if (parent != nullptr) NalFreeMemory(parent, __FILE__, __LINE__);
  if (image != nullptr) NalFreeMemory(image, __FILE__, __LINE__);
  if (hw != nullptr) NalFreeMemory(hw, __FILE__, __LINE__);
  return status;
}

namespace {
// The module's filler of virtual-function device records.
const bool kFillerInstalled =
    (_NalSetVirtualDeviceInformationFiller(NAL_VF_MODULE_AMBRI, _NalAmbriGetVirtualDeviceInformation),
     true);
}  // namespace

// ---- Mailbox of the physical function ----

// A mailbox id names one of the hardware's eight mailboxes; others would
// reach the registers after them.
NAL_STATUS _NalAmbriSendMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message) {
  if (Message == nullptr || Message->MailboxId >= NAL_AMBRI_MAX_VFS) return NAL_INVALID_PARAMETER;
  return ambr_write_mbx(_NalAmbriGetHw(Handle), Message->Data, Message->Size,
                        Message->MailboxId) == AMBR_SUCCESS
             ? NAL_SUCCESS
             : NAL_TIMEOUT_ERROR;
}

NAL_STATUS _NalAmbriReceiveMailboxMessage(NAL_ADAPTER_HANDLE Handle, NAL_MAILBOX_MESSAGE* Message) {
  if (Message == nullptr || Message->MailboxId >= NAL_AMBRI_MAX_VFS) return NAL_INVALID_PARAMETER;
  const u32 bit = 1u << Message->MailboxId;
  for (u32 i = 0; i < kMailboxPolls; i++) {
    if (NalReadMacRegister32Value(Handle, kPfMbxCause) & bit) {
      return ambr_read_mbx(_NalAmbriGetHw(Handle), Message->Data, Message->Size,
                           Message->MailboxId) == AMBR_SUCCESS
                 ? NAL_SUCCESS
                 : NAL_TIMEOUT_ERROR;
    }
    NalDelayMilliseconds(1);
  }
  return NAL_TIMEOUT_ERROR;
}

u32 _NalAmbriGetNumOfSupportedVfs(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->MacType != NAL_AMBRIZ) return 0;
  u32 total = 0;
  NalReadPciExConfigDword(adapter->DeviceLocation, kSriovTotalVfs / 4, &total);
  const u32 offered = total >> 16;
  const u32 blocks = _NalAmbriGetEepromFlashSize(Handle) / 0x10000;
  if (blocks == 0) {
    NalDebugPrint(0x100000, " _NalAmbriGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
    return 0;
  }
  return offered < blocks ? offered : blocks;
}

NAL_STATUS _NalAmbriGetVfConfigDword(NAL_ADAPTER_HANDLE Handle, u32* Value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter->MacType != NAL_AMBRIZ) return NAL_INVALID_PARAMETER;
  return NalReadPciExConfigDword(adapter->DeviceLocation, kSriovNumVfs / 4, Value);
}

NAL_AMBRI_INSTALLER(_NalAmbriInstallVirtualOperations) {
  (void)InitFlags;
  NAL_ADAPTER_INTERFACE& ops = Ops;
  ops.SendMessageToVirtualDevice = _NalAmbriSendMailboxMessage;
  ops.ReceiveMessageFromVirtualDevice = _NalAmbriReceiveMailboxMessage;
  if (Adapter->MacType == NAL_AMBRIZ) {
    ops.EnableVirtualDevices = _NalAmbriEnableVirtualDevices;
    ops.GetVirtualDeviceList = _NalAmbriGetVirtualDeviceList;
    ops.GetNumOfSupportedVfs = _NalAmbriGetNumOfSupportedVfs;
    ops.GetVfConfigurationDword = _NalAmbriGetVfConfigDword;
  }
}
