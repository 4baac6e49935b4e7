// The adapter's network driver: the library's binding of an opened adapter
// to the operating system, queries to the network driver, its connection
// names, and its stop and start (by vendor request, else through WMI).
#pragma once

#include "naldevice.h"
#include "naltypes.h"

struct _NAL_ADAPTER_STRUCTURE;
typedef struct _NAL_ADAPTER_STRUCTURE NAL_ADAPTER_STRUCTURE;

// ---- Binding of an opened adapter ----

inline constexpr u32 NAL_INIT_FLAG_TAKE_FROM_OS = 0x10000000;
inline constexpr u32 NAL_INIT_FLAG_TXRX = 0x80000000;
inline constexpr u32 NAL_OS_INTERFACE_PATH_SIZE = 260;

// The per-adapter record of the binding; the adapter structure points to it.
typedef struct _OsDeviceDetails {
  char InterfacePath[NAL_OS_INTERFACE_PATH_SIZE];  // empty when none was found
  BOOLEAN Claimed;  // marked in use and the network driver stopped (or absent)
  u32 DriverEntry;  // the kernel driver's adapter entry
} OsDeviceDetails;

NAL_STATUS _NalInitializeAdapterOs(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                   NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags);
NAL_STATUS _NalPostInitializeAdapterOs(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalReleaseAdapterOs(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalSetAdapterInUseOs(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE_LOCATION Location,
                              BOOLEAN InUse);
BOOLEAN _NalIsDeviceDisabledOs(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalInitializeOsDeviceDetails(NAL_DEVICE_LOCATION Location, OsDeviceDetails* Details);
NAL_STATUS _NalStopWindowsDriver(NAL_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details);
NAL_STATUS _NalStartWindowsDriver(NAL_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details);
NAL_STATUS _NalStopBaseDriverOs(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalStartBaseDriverOs(NAL_ADAPTER_STRUCTURE* Adapter);
void* _NalAllocateDeviceDmaMemoryOs(NAL_ADAPTER_STRUCTURE* Adapter, u32 Size, u32 Alignment,
                                    u64* PhysicalAddress);
void _NalFreeDeviceDmaMemoryOs(NAL_ADAPTER_STRUCTURE* Adapter, void* Address);

// OS hooks this layer leaves empty.
NAL_STATUS _NalInitializeInterruptsOs(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalUninitializeInterruptsOs(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalHasInterruptOccurredOs(NAL_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _NalIsDriverlessModeOs();
void _NalForceBaseDriverModeOs();
NAL_STATUS _NalIsBaseDriverPresentOs(NAL_DEVICE* Device, BOOLEAN* Present);
NAL_STATUS _NalStopDriverAlt(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalStartDriverAlt(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalStopStartDriverAlt(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Stop, u32 Reserved);

// ---- Network-driver queries and connection names ----

inline constexpr u32 NAL_OID_VENDOR_STOP = 0xFF0201F6;
inline constexpr u32 NAL_OID_VENDOR_START = 0xFF0201F5;

NAL_STATUS _NalIssueWindowsOid(NAL_ADAPTER_STRUCTURE* Adapter, const char* DriverName, u32 Oid,
                               u32* Answer);
BOOLEAN _NalGetNdisLinkState(NAL_ADAPTER_STRUCTURE* Adapter, const char* DriverName);
NAL_STATUS _NalGetAdapterNetCfgInstanceFromRegistry(const char* InstanceText, u32 InstanceSize,
                                                    char* NetCfgInstanceId, u32 NetCfgSize,
                                                    char* Description, u32 DescriptionSize,
                                                    char* FriendlyName, u32 FriendlyNameSize);
NAL_STATUS _NalStringToLower(char* Text);
NAL_STATUS _NalReadRegistryString(const char* KeyPath, const char* ValueName, char* Buffer,
                                  u32 Size);
NAL_STATUS _NalGetDeviceSymbolicLinkFromRegistry(NAL_DEVICE_LOCATION* Location, char* Buffer);
NAL_STATUS _NalGetAdapterConnectionNameOs(NAL_DEVICE_LOCATION* Location, char* Buffer, u32* Size);

// ---- Stop and start through WMI ----

// A connection to the management namespace of the driver's classes; zeroed
// by the caller before connecting.
typedef struct _NAL_WMI_CONTEXT {
  uintptr_t Locator;
  uintptr_t Services;
  BOOLEAN ComInitialized;  // this context initialised the component model
} NAL_WMI_CONTEXT;

NAL_STATUS _NalWmiConnectNamespace(NAL_WMI_CONTEXT* Context);
void _NalWmiDisconnectNamespace(NAL_WMI_CONTEXT* Context);

NAL_STATUS _NalWmiStopDriver(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalWmiStartDriver(NAL_ADAPTER_STRUCTURE* Adapter);
NAL_STATUS _NalWmiStopStartDriver(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Stop, u32 Reserved);
