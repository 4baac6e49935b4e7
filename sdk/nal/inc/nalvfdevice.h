// The device record of a virtual function, made from its parent's: the
// pieces the families' VF device-record fillers share.
#pragma once

#include "naldevice.h"

// The parent of a VF location: its PCI location and its device record. The
// failing step is logged (mask 0x400000) and its status returned.
NAL_STATUS _NalGetVfParentDevice(const NAL_DEVICE_LOCATION& Location,
                                 NAL_DEVICE_LOCATION* ParentLocation, NAL_DEVICE* Parent);

// A VF's record from its parent's: the signature, the parent's vendor,
// subsystem and revision, DeviceId, network class with the parent's
// subclass, two resources (the caller fills them), the VF's location and
// nothing allocated.
void _NalFillVfDeviceRecord(NAL_DEVICE* Device, const NAL_DEVICE& Parent, u16 DeviceId,
                            const NAL_DEVICE_LOCATION& Location);
