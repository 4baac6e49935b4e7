// The work shared by the ten modules' entry points: claiming a device through
// the family's adapter check, opening it through the family's initializer,
// the NAL MAC type, the scan filter and the device-table branding lookup.
#include <cstring>

#include "nalcodes.h"
#include "naldevice.h"
#include "nalmodule.h"
#include "nalos.h"
#include "nalpci.h"

namespace {

constexpr const char kUnknownDevice[] = "Unknown Device";

void Set_NalPciImageWord(PCI_DEVICE* Image, u32 Offset, u16 Value) {
  Image->Bytes[Offset] = static_cast<u8>(Value);
  Image->Bytes[Offset + 1] = static_cast<u8>(Value >> 8);
}

PCI_DEVICE* AllocatePciImage() {
  return static_cast<PCI_DEVICE*>(NalAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
}

NAL_STATUS ReadPciHeader(NAL_DEVICE_LOCATION* Location, PCI_DEVICE* Image) {
  return NalReadPciConfigSpace(*Location, Image->Dwords, NAL_PCI_HEADER_DWORDS);
}

BOOLEAN IsVirtualFunctionLocation(NAL_DEVICE_LOCATION* Location) {
  return NalIsFullDeviceLocation(Location) && Location->Vf.IsVirtualFunction == 1;
}

}  // namespace

uintptr_t _NalMapWindow(u64 Physical, u32 Length) {
  if (Physical == 0) return 0;
  u32 mapped = 0;
  u32 length = Length;
  if (NalMmap(&mapped, static_cast<u32>(Physical), static_cast<u32>(Physical >> 32), &length) !=
      NAL_SUCCESS) {
    return 0;
  }
  return mapped;
}

void _NalUnmapWindow(uintptr_t& Virtual, u64 Physical, u32 Length) {
  if (Virtual == 0) return;
  NalUnmap(static_cast<u32>(Virtual), static_cast<u32>(Physical), static_cast<u32>(Physical >> 32),
           Length);
  Virtual = 0;
}

NAL_STATUS _NalCopyBrandingText(const char* Text, u32 Length, char* Buffer, u32* Size) {
  const u32 capacity = *Size;
  if (capacity > 0) {
    Buffer[0] = '\0';
    NalStringCopySafe(Buffer, capacity, Text, Length);
    Buffer[capacity - 1] = '\0';
  }
  *Size = Length;
  return capacity > Length ? NAL_SUCCESS : NAL_NOT_ENOUGH_SPACE;
}

void _NalPciDeviceFromIds(const NAL_PCI_IDS* Ids, PCI_DEVICE* PciDevice) {
  Set_NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET, Ids->VendorId);
  Set_NalPciImageWord(PciDevice, NAL_PCI_DEVICE_ID_OFFSET, Ids->DeviceId);
  PciDevice->Bytes[NAL_PCI_REVISION_ID_OFFSET] = Ids->RevisionId;
  Set_NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET, Ids->SubsystemVendorId);
  Set_NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_ID_OFFSET, Ids->SubsystemId);
}

void _NalPciIdsFromPciDevice(const PCI_DEVICE* PciDevice, NAL_PCI_IDS* Ids) {
  Ids->VendorId = _NalPciImageWord(PciDevice, NAL_PCI_VENDOR_ID_OFFSET);
  Ids->DeviceId = _NalPciImageWord(PciDevice, NAL_PCI_DEVICE_ID_OFFSET);
  Ids->RevisionId = PciDevice->Bytes[NAL_PCI_REVISION_ID_OFFSET];
  Ids->SubsystemVendorId = _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET);
  Ids->SubsystemId = _NalPciImageWord(PciDevice, NAL_PCI_SUBSYSTEM_ID_OFFSET);
}

// ---- Device tables ----

const char* _NalLookupBrandingString(const NAL_PCI_IDS* Ids, u32* Length,
                                     const NAL_DEVICE_TABLE_ENTRY* Table, u32 RowCount) {
  const char* text = kUnknownDevice;
  for (u32 i = 0; Table != nullptr && i < RowCount; i++) {
    const NAL_DEVICE_TABLE_ENTRY& row = Table[i];
    if (row.VendorId == Ids->VendorId && row.DeviceId == Ids->DeviceId &&
        (row.RevisionId == NAL_DEVICE_TABLE_ANY_REVISION || row.RevisionId == Ids->RevisionId) &&
        (row.SubsystemVendorId == NAL_DEVICE_TABLE_ANY_ID ||
         row.SubsystemVendorId == Ids->SubsystemVendorId) &&
        (row.SubsystemId == NAL_DEVICE_TABLE_ANY_ID || row.SubsystemId == Ids->SubsystemId)) {
      if (row.BrandingString != nullptr) text = row.BrandingString;
      break;
    }
  }
  if (Length != nullptr) *Length = static_cast<u32>(std::strlen(text));
  return text;
}

NAL_STATUS _NalGetBrandingStringFromTable(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size,
                                          const NAL_DEVICE_TABLE_ENTRY* Table, u32 RowCount) {
  if (Location == nullptr || Buffer == nullptr || Size == nullptr || Table == nullptr ||
      RowCount == 0) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_PCI_IDS ids = {};
  if (NalIsFullDeviceLocation(Location)) {
    auto* device =
        static_cast<NAL_DEVICE*>(NalAllocateMemory(sizeof(NAL_DEVICE), __FILE__, __LINE__));
    if (device != nullptr) {
      if (NalGetDeviceInformation(*Location, device) == NAL_SUCCESS) {
        ids.VendorId = device->VendorId;
        ids.DeviceId = device->DeviceId;
        ids.SubsystemVendorId = device->SubsystemVendorId;
        ids.SubsystemId = device->SubsystemId;
        ids.RevisionId = device->Revision;
      }
      NalFreeMemory(device, __FILE__, __LINE__);
    }
  } else {
    PCI_DEVICE* image = AllocatePciImage();
    if (image != nullptr) {
      if (ReadPciHeader(Location, image) == NAL_SUCCESS) _NalPciIdsFromPciDevice(image, &ids);
      NalFreeMemory(image, __FILE__, __LINE__);
    }
  }
  u32 length = 0;
  const char* text = _NalLookupBrandingString(&ids, &length, Table, RowCount);
  return _NalCopyBrandingText(text, length, Buffer, Size);
}

// ---- Family work of the entry points ----

BOOLEAN _NalFamilyIsDeviceSupported(const NAL_MODULE_FAMILY* Family,
                                    NAL_DEVICE_LOCATION* Location) {
  // A family that is not built claims nothing: no need to read the device.
  if (Family->IsAdapterSupported == nullptr && !Family->ClaimsOwnVirtualFunctions) return FALSE;
  auto* device =
      static_cast<NAL_DEVICE*>(NalAllocateMemory(sizeof(NAL_DEVICE), __FILE__, __LINE__));
  PCI_DEVICE* image = AllocatePciImage();
  BOOLEAN supported = FALSE;
  if (Location != nullptr && device != nullptr && image != nullptr) {
    const BOOLEAN own_vf = Family->ClaimsOwnVirtualFunctions && IsVirtualFunctionLocation(Location);
    if (own_vf) {
      // A virtual function is claimed by its owning module, without a read.
      supported = Location->Vf.ModuleNumber == Family->ModuleNumber;
    } else {
      // A failed fill leaves the image zeroed, which no family claims.
      if (NalIsFullDeviceLocation(Location)) {
        if (NalGetDeviceInformation(*Location, device) == NAL_SUCCESS) {
          NalConvertNalDeviceToPciDevice(device, image);
        }
      } else {
        ReadPciHeader(Location, image);
      }
      supported = Family->IsAdapterSupported != nullptr && Family->IsAdapterSupported(image);
    }
  }
  if (device != nullptr) NalFreeMemory(device, __FILE__, __LINE__);
  if (image != nullptr) NalFreeMemory(image, __FILE__, __LINE__);
  return supported ? TRUE : FALSE;
}

BOOLEAN _NalFamilyIsDeviceSupportedFromPciIds(const NAL_MODULE_FAMILY* Family, NAL_PCI_IDS* Ids) {
  if (Ids == nullptr || Family->IsAdapterSupported == nullptr) return FALSE;
  PCI_DEVICE* image = AllocatePciImage();
  if (image == nullptr) return FALSE;
  _NalPciDeviceFromIds(Ids, image);
  const BOOLEAN supported = Family->IsAdapterSupported(image) ? TRUE : FALSE;
  NalFreeMemory(image, __FILE__, __LINE__);
  return supported;
}

NAL_STATUS _NalFamilyInitializeAdapter(const NAL_MODULE_FAMILY* Family,
                                       NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                       NAL_ADAPTER_HANDLE* Handle, u32 InitFlags) {
  if (!_NalFamilyIsDeviceSupported(Family, &Location)) return NAL_WRONG_MODULE_FOR_DEVICE;
  if (Family->VfInitializeAdapter != nullptr && IsVirtualFunctionLocation(&Location) &&
      (Family->IsVfLocation == nullptr || Family->IsVfLocation(&Location))) {
    return Family->VfInitializeAdapter(Location, Device, Handle, InitFlags);
  }
  if (Family->InitializeAdapter == nullptr) return NAL_WRONG_MODULE_FOR_DEVICE;
  return Family->InitializeAdapter(Location, Device, Handle, InitFlags);
}

NAL_STATUS _NalFamilyGetBrandingString(const NAL_MODULE_FAMILY* Family,
                                       NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size) {
  if (!_NalFamilyIsDeviceSupported(Family, Location)) return NAL_WRONG_MODULE_FOR_DEVICE;
  return _NalGetBrandingStringFromTable(Location, Buffer, Size, Family->DeviceTable,
                                        Family->DeviceTableRows);
}

NAL_STATUS _NalFamilyGetBrandingStringFromPciIds(const NAL_MODULE_FAMILY* Family, NAL_PCI_IDS* Ids,
                                                 char* Buffer, u32* Size) {
  if (Ids == nullptr || Buffer == nullptr || Size == nullptr) return NAL_INVALID_PARAMETER;
  u32 length = 0;
  const char* text =
      _NalLookupBrandingString(Ids, &length, Family->DeviceTable, Family->DeviceTableRows);
  return _NalCopyBrandingText(text, length, Buffer, Size);
}

NAL_STATUS _NalFamilyGetDeviceInformation(const NAL_MODULE_FAMILY* Family,
                                          NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device) {
  if (Family->GetDeviceInformation == nullptr) return NAL_SUCCESS;
  return Family->GetDeviceInformation(Location, Device);
}

NAL_STATUS _NalFamilyGetMacType(const NAL_MODULE_FAMILY* Family, NAL_DEVICE_LOCATION* Location,
                                u32* MacType) {
  if (Family->FixedMacType != 0) {
    if (MacType != nullptr) *MacType = Family->FixedMacType;
    return NAL_SUCCESS;
  }
  if (MacType == nullptr) return NAL_INVALID_PARAMETER;
  *MacType = 0;
  if (Location == nullptr) return NAL_INVALID_PCI_SLOT;
  PCI_DEVICE* image = AllocatePciImage();
  if (image == nullptr) return NAL_INVALID_PCI_SLOT;
  const NAL_STATUS status = ReadPciHeader(Location, image);
  if (status == NAL_SUCCESS && Family->GetMacTypeFromPci != nullptr) {
    *MacType = Family->GetMacTypeFromPci(image);
  }
  NalFreeMemory(image, __FILE__, __LINE__);
  return status;
}

BOOLEAN _NalFamilyIsDeviceInScanFilter(const NAL_MODULE_FAMILY* Family,
                                       NAL_DEVICE_LOCATION* Location) {
  if (Family->IsInScanFilter == nullptr || Location == nullptr) return FALSE;
  NAL_DEVICE device = {};
  if (NalGetDeviceInformation(*Location, &device) != NAL_SUCCESS) return FALSE;
  return Family->IsInScanFilter(device.DeviceId) ? TRUE : FALSE;
}
