// The device operations that need no adapter handle: the device list, the
// device count, device information and the record conversions.
#include <cstring>

#include "nalcodes.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nalmodule.h"

namespace {

// Fillers set in place of the ones the module records register, by module
// number.
struct VfFillerOverride {
  bool Set;
  NAL_VF_DEVICE_INFO_FUNC Filler;
};
VfFillerOverride Global_VfDeviceInfoOverrides[NAL_MODULE_COUNT];

// The module's filler: the one set in its place, else its record's; NULL
// when it has none or the number names no module.
NAL_VF_DEVICE_INFO_FUNC VfDeviceInfoFiller(u32 ModuleNumber) {
  if (ModuleNumber >= NAL_MODULE_COUNT) return nullptr;
  if (Global_VfDeviceInfoOverrides[ModuleNumber].Set) {
    return Global_VfDeviceInfoOverrides[ModuleNumber].Filler;
  }
  const NAL_MODULE_FAMILY* Family = _NalGetModuleFamily(ModuleNumber);
  return Family != nullptr ? Family->GetVfDeviceInformation : nullptr;
}

}  // namespace

void _NalSetVirtualDeviceInformationFiller(u32 ModuleNumber, NAL_VF_DEVICE_INFO_FUNC Filler) {
  if (ModuleNumber < NAL_MODULE_COUNT) {
    Global_VfDeviceInfoOverrides[ModuleNumber] = {true, Filler};
  }
}

NAL_STATUS _NalGetDeviceListInternal(NAL_DEVICE_LOCATION* Locations, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = _NalScanForDevices(Locations, Count);
  if (Status != NAL_SUCCESS && *Count > 0) return NAL_SUCCESS;
  return Status;
}

NAL_STATUS NalGetDeviceList(NAL_DEVICE_LOCATION* Locations, u32* Count) {
  return _NalGetDeviceListInternal(Locations, Count);
}

u32 NalGetNumberOfDevices() {
  u32 Count = 0;
  return _NalScanForDevices(nullptr, &Count) == NAL_NOT_ENOUGH_SPACE ? Count : 0;
}

NAL_STATUS NalGetDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device) {
  if (Device == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  if (Location.Vf.IsVirtualFunction == 1) {
    const NAL_VF_DEVICE_INFO_FUNC Filler = VfDeviceInfoFiller(Location.Vf.ModuleNumber);
    if (Filler != nullptr) Status = Filler(Location, Device);
  } else {
    Status = _NalFillDeviceStructure(&Location, Device);
  }
  u16 DeviceId = 0;
  if (_NalGetDeviceIdOverride(&Location, &DeviceId) == NAL_SUCCESS) {
    Device->DeviceId = DeviceId;
    if (Device->VendorId != nalids::kElvoVendorId) Device->VendorId = nalids::kVendorId;
  }
  return Status;
}

NAL_STATUS NalConvertNalDeviceToPciDevice(NAL_DEVICE* Device, PCI_DEVICE* PciDevice) {
  if (Device == nullptr || PciDevice == nullptr || Device->Signature != NAL_DEVICE_SIGNATURE) {
    return NAL_INVALID_PARAMETER;
  }
  return _NalConvertNalDeviceToPciDevice(Device, PciDevice);
}

BOOLEAN NalIsNalDeviceStructure(const void* Record) {
  if (Record == nullptr) return FALSE;
  u32 First = 0;
  std::memcpy(&First, Record, sizeof(First));
  return First == NAL_DEVICE_SIGNATURE ? TRUE : FALSE;
}
