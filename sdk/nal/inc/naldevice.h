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

// The form of a location that names a virtual function (written by the
// family modules' virtual-device lists).
typedef struct _NAL_VF_DEVICE_LOCATION {
  u32 Location;  // packed PCI location of the virtual function
  u32 Reserved;
  u32 ParentLocation;  // packed PCI location of its parent function
  u16 ModuleNumber;    // the owning adapter module
  u8 IsVirtualFunction;
  u8 Reserved2[245];
  u32 Signature;  // NAL_DEVICE_LOCATION_SIGNATURE
} NAL_VF_DEVICE_LOCATION;
static_assert(offsetof(NAL_VF_DEVICE_LOCATION, ModuleNumber) == 12);
static_assert(offsetof(NAL_VF_DEVICE_LOCATION, IsVirtualFunction) == 14);

// Marks Entry as the location of a parent's virtual function with routing
// number Number (bits 8-14; bit 15 takes the parent's function bit 13), as
// the families' virtual-device lists write them; other fields are kept.
inline void _NalSetVfDeviceLocation(u32 ParentPacked, u32 Number, u16 ModuleNumber,
                                    NAL_VF_DEVICE_LOCATION* Entry) {
  Entry->Location = (ParentPacked & ~0xFF00u) | (Number & 0x7F) << 8 | (ParentPacked & 0x2000u) << 2;
  Entry->ParentLocation = ParentPacked;
  Entry->ModuleNumber = ModuleNumber;
  Entry->IsVirtualFunction = 1;
  Entry->Signature = NAL_DEVICE_LOCATION_SIGNATURE;
}

typedef union _NAL_DEVICE_LOCATION {
  NAL_PCI_DEVICE_LOCATION Pci;
  NAL_VF_DEVICE_LOCATION Vf;
  u8 Raw[NAL_DEVICE_LOCATION_SIZE];
} NAL_DEVICE_LOCATION;
static_assert(sizeof(NAL_DEVICE_LOCATION) == NAL_DEVICE_LOCATION_SIZE);
static_assert(sizeof(NAL_VF_DEVICE_LOCATION) == NAL_DEVICE_LOCATION_SIZE);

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
// A location that names a device by its packed word alone (every other byte
// zero), as the configuration-read scans build them.
inline NAL_DEVICE_LOCATION _NalPackedOnly(u32 Packed) {
  NAL_DEVICE_LOCATION Location = {};
  Location.Pci.Location = Packed;
  return Location;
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

// ---- Device records ----

inline constexpr u32 NAL_DEVICE_SIGNATURE = 0xA55A5AA5;
inline constexpr u32 NAL_MAX_DEVICE_RESOURCES = 6;
inline constexpr u32 NAL_RESOURCE_TYPE_IO = 1;
inline constexpr u32 NAL_RESOURCE_TYPE_MEMORY = 2;

#pragma pack(push, 1)
typedef struct _NAL_DEVICE_RESOURCE {
  u32 Type;  // NAL_RESOURCE_TYPE_IO or NAL_RESOURCE_TYPE_MEMORY
  u64 BaseAddress;
} NAL_DEVICE_RESOURCE;

// A device as the operating system (or its configuration space) describes
// it. Packed: the fields follow each other without gaps.
typedef struct _NAL_DEVICE {
  u32 Signature;  // NAL_DEVICE_SIGNATURE
  u16 VendorId;
  u16 DeviceId;
  u16 SubsystemId;
  u16 SubsystemVendorId;
  u8 Revision;
  u32 Class;  // base class code in the low byte
  u8 SubClass;
  u32 ResourceCount;  // 0 to 6
  NAL_DEVICE_RESOURCE Resources[NAL_MAX_DEVICE_RESOURCES];
  u8 InterruptValid;
  u32 InterruptLine;
  u32 InterruptVector;
  u32 InterruptLevel;
  u32 InterruptAffinity;
  u32 Reserved1;
  u64 Reserved2;
  NAL_DEVICE_LOCATION Location;
  u8 ResourcesAllocated;  // 1: a driver of the system runs the device
} NAL_DEVICE;
#pragma pack(pop)
static_assert(sizeof(NAL_DEVICE_RESOURCE) == 12);
static_assert(sizeof(NAL_DEVICE) == 124 + NAL_DEVICE_LOCATION_SIZE);

// A 256-byte configuration-space image (standard header layout). Its first
// dword is the vendor/device ID pair, never NAL_DEVICE_SIGNATURE.
typedef union _PCI_DEVICE {
  u8 Bytes[256];
  u16 Words[128];
  u32 Dwords[64];
} PCI_DEVICE;
static_assert(sizeof(PCI_DEVICE) == 256);

// Lists the present PCI devices of the operating system into Locations (or
// counts them when Locations is NULL). *Count: in, the capacity; out, the
// number written or found. 0xC86A0002 when counting or when the capacity was
// reached, 1 when nothing was found.
NAL_STATUS _NalScanForDevices(NAL_DEVICE_LOCATION* Locations, u32* Count);
// Fills a record from the operating system's device registry; falls back to
// configuration space when the registry has no resources.
NAL_STATUS _NalFillDeviceStructure(NAL_DEVICE_LOCATION* Location, NAL_DEVICE* Device);
NAL_STATUS _NalFillDeviceFromConfigSpace(NAL_DEVICE_LOCATION* Location, NAL_DEVICE* Device);
NAL_STATUS _NalConvertNalDeviceToPciDevice(NAL_DEVICE* Device, PCI_DEVICE* PciDevice);
// The Index-th resource of type Type (1 I/O, 2 memory); 0 when none.
u64 NalGetDeviceResourceAddress(NAL_DEVICE* Device, u32 Index, u32 Type);
NAL_STATUS NalGetDeviceLocationFromPciDevice(PCI_DEVICE* PciDevice, NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalGetDeviceLocationFromNalDevice(NAL_DEVICE* Device, NAL_DEVICE_LOCATION* Location);
// Record is a PCI_DEVICE image or a NAL_DEVICE (told apart by the
// signature), or NULL; its IDs are set to the override.
NAL_STATUS _NalSetDeviceIdOverride(NAL_DEVICE_LOCATION* Location, u16 DeviceId, void* Record);
NAL_STATUS _NalGetDeviceIdOverride(NAL_DEVICE_LOCATION* Location, u16* DeviceId);

// ---- Device list and device information (no adapter handle needed) ----

NAL_STATUS NalGetDeviceList(NAL_DEVICE_LOCATION* Locations, u32* Count);
NAL_STATUS _NalGetDeviceListInternal(NAL_DEVICE_LOCATION* Locations, u32* Count);
u32 NalGetNumberOfDevices();
NAL_STATUS NalGetDeviceInformation(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
NAL_STATUS NalConvertNalDeviceToPciDevice(NAL_DEVICE* Device, PCI_DEVICE* PciDevice);
// TRUE when the record is a NAL_DEVICE (Record is either kind).
BOOLEAN NalIsNalDeviceStructure(const void* Record);

// Virtual-function device information: the filler of the module the
// location names, which a module registers with its module record
// (GetVfDeviceInformation); a module without one answers 1. A filler set
// here takes the place of the record's (NULL: none) for modules 0 to 9.
typedef NAL_STATUS (*NAL_VF_DEVICE_INFO_FUNC)(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device);
void _NalSetVirtualDeviceInformationFiller(u32 ModuleNumber, NAL_VF_DEVICE_INFO_FUNC Filler);
