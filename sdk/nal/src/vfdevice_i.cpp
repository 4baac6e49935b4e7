// The device record of a virtual function made from its parent's.
#include "nalvfdevice.h"

#include "nalcodes.h"
#include "naldebug.h"
#include "nalpci.h"

namespace {
constexpr u32 kDebugVf = 0x400000;
}  // namespace

NAL_STATUS _NalGetVfParentDevice(const NAL_DEVICE_LOCATION& Location,
                                 NAL_DEVICE_LOCATION* ParentLocation, NAL_DEVICE* Parent) {
  NAL_STATUS status = NalGetDeviceLocationFromPciLocation(Location.Vf.ParentLocation, ParentLocation);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kDebugVf, "NalGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
  } else if ((status = NalGetDeviceInformation(*ParentLocation, Parent)) != NAL_SUCCESS) {
    NalDebugPrint(kDebugVf, "NalGetDeviceInformation for parent device failed 0x%08x\n", status);
  }
  return status;
}

void _NalFillVfDeviceRecord(NAL_DEVICE* Device, const NAL_DEVICE& Parent, u16 DeviceId,
                            const NAL_DEVICE_LOCATION& Location) {
  Device->Signature = NAL_DEVICE_SIGNATURE;
  Device->VendorId = Parent.VendorId;
  Device->DeviceId = DeviceId;
  Device->SubsystemId = Parent.SubsystemId;
  Device->SubsystemVendorId = Parent.SubsystemVendorId;
  Device->Revision = Parent.Revision;
  Device->Class = 2;
  Device->SubClass = Parent.SubClass;
  Device->ResourceCount = 2;
  Device->Location = Location;
  Device->ResourcesAllocated = 0;
}
