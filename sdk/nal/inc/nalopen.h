// Opening and releasing adapters.
#pragma once

#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

// Opens the device at Location. DeviceRecord is NULL, a NAL_DEVICE or a
// PCI_DEVICE image (then the record is read from the location). On success
// *Handle holds the new handle; a failed open keeps nothing and leaves
// *Handle NULL once an entry had been taken (unchanged before that).
NAL_STATUS NalInitializeAdapter(NAL_DEVICE_LOCATION Location, void* DeviceRecord,
                                NAL_ADAPTER_HANDLE* Handle, u32 InitFlags);
NAL_STATUS NalReleaseAdapter(NAL_ADAPTER_HANDLE Handle);
NAL_STATUS NalClearAdapterInUse(NAL_ADAPTER_HANDLE Handle);

// Takes the lowest free handle-table entry with a zeroed structure, its
// private table and a copy of Location.
NAL_STATUS _NalAllocateAdapterStructure(NAL_DEVICE_LOCATION Location,
                                        NAL_ADAPTER_STRUCTURE** Adapter);
