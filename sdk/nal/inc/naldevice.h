// Device locations, the adapter handle and the process-wide device tables
// that library start clears.
#pragma once

#include "naltypes.h"

// ---- NAL_DEVICE_LOCATION ----
//
// The 264-byte name of a device on its bus, passed by value. Its first word
// is the packed PCI location: bus in bits 0-7, device in bits 8-12, function
// in bits 13-15, segment in bits 24-31 (bits 16-23 reserved, 0). A full
// location (made by the operating system's device scan) also carries the
// device's instance id and the signature in its last word.

inline constexpr u32 NAL_DEVICE_LOCATION_SIGNATURE = 0xA55A5AA5;
inline constexpr u32 NAL_DEVICE_LOCATION_SIZE = 264;

typedef struct _NAL_PCI_DEVICE_LOCATION {
  u32 Location;          // packed PCI location
  char InstanceId[256];  // instance id without the enumerator prefix, NUL-terminated
  u32 Signature;         // NAL_DEVICE_LOCATION_SIGNATURE in a full location
} NAL_PCI_DEVICE_LOCATION;

typedef union _NAL_DEVICE_LOCATION {
  NAL_PCI_DEVICE_LOCATION Pci;
  u8 Raw[NAL_DEVICE_LOCATION_SIZE];
} NAL_DEVICE_LOCATION;
static_assert(sizeof(NAL_DEVICE_LOCATION) == NAL_DEVICE_LOCATION_SIZE);

inline constexpr u32 NalMakePciLocation(u32 Segment, u32 Bus, u32 Device, u32 Function) {
  return (Segment & 0xFF) << 24 | (Function & 0x7) << 13 | (Device & 0x1F) << 8 | (Bus & 0xFF);
}
inline constexpr u32 NalPciLocationBus(u32 Location) {
  return Location & 0xFF;
}
inline constexpr u32 NalPciLocationDevice(u32 Location) {
  return (Location >> 8) & 0x1F;
}
inline constexpr u32 NalPciLocationFunction(u32 Location) {
  return (Location >> 13) & 0x7;
}
inline constexpr u32 NalPciLocationSegment(u32 Location) {
  return Location >> 24;
}

// ---- Adapter handles ----
//
// A handle is the address of its adapter structure; it is valid only while
// it stands in the handle table (0 marks a free entry). The table has no
// lock and no count.

typedef void* NAL_ADAPTER_HANDLE;

inline constexpr u32 NAL_MAX_ADAPTER_HANDLES = 128;
extern NAL_ADAPTER_HANDLE Global_AdapterHandleTable[NAL_MAX_ADAPTER_HANDLES];

// Sets every entry to 0 without freeing what is listed (library start).
void _NalClearAdapterHandleTable();

// ---- Device-ID overrides ----
//
// A location listed here reports the maker's vendor ID and the row's device
// ID wherever its identifiers are read. A row with device ID 0 is free.

typedef struct _NAL_DEVICE_ID_OVERRIDE {
  u16 DeviceId;
  NAL_DEVICE_LOCATION Location;
} NAL_DEVICE_ID_OVERRIDE;

inline constexpr u32 NAL_MAX_DEVICE_ID_OVERRIDES = 128;
extern NAL_DEVICE_ID_OVERRIDE Global_DeviceIdOverrideTable[NAL_MAX_DEVICE_ID_OVERRIDES];

void _NalClearDeviceIdOverrides();

// ---- Translated resources ----
//
// 1 when the operating system reports device resources in translated form;
// set by library start from _NalIsSystemUsingTranslatedResources.
extern u8 Global_UsesTranslatedResources;

BOOLEAN _NalIsSystemUsingTranslatedResources();
