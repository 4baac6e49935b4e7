// Text answers about an adapter: its branding name (from an open adapter, a
// device location, a configuration image or PCI IDs), its flash part's name,
// its supported physical layer's name and its network connection name.
//
// Size convention: *Size holds the buffer's capacity in bytes on entry and
// the full text's length (without its terminator) on return.
#pragma once

#include "naladapter.h"
#include "naldevice.h"
#include "naltypes.h"

NAL_STATUS NalGetAdapterBrandingString(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size);
NAL_STATUS NalGetDeviceBrandingString(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size);
NAL_STATUS NalGetPciDeviceBrandingString(PCI_DEVICE* PciDevice, char* Buffer, u32* Size);
NAL_STATUS NalGetBrandingStringFromPciIds(NAL_PCI_IDS* Ids, char* Buffer, u32* Size);
NAL_STATUS NalGetAdapterFlashName(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size);
// Buffer may be NULL: only the length is reported.
NAL_STATUS NalGetSupportedPhysicalLayerName(NAL_ADAPTER_HANDLE Handle, char* Buffer, u32* Size);
NAL_STATUS NalGetAdapterConnectionName(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size);

// The text of a supported-physical-layer value: "None" for a value (or
// combination) the map does not list.
const char* _NalGetPhysicalLayerText(u64 PhysicalLayer);
