// PCI configuration access through the kernel driver, capability lookups,
// the configuration-read bus scan and full device locations.
#pragma once

#include "naldevice.h"
#include "naltypes.h"

inline constexpr u32 NAL_PCI_CONFIG_DWORDS = 64;
inline constexpr u8 NAL_PCI_CAP_ID_PCIX = 0x07;
inline constexpr u8 NAL_PCI_CAP_ID_PCI_EXPRESS = 0x10;

// Dword indexes count 32-bit words from the start of configuration space;
// byte enables select lanes (bit n = bits 8n to 8n + 7).
NAL_STATUS NalReadPciConfigSpace(NAL_DEVICE_LOCATION Location, u32* Buffer, u32 DwordCount);
NAL_STATUS NalReadPciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value);
NAL_STATUS NalReadPciConfig32Masked(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u8 ByteEnables,
                                    u32* Value);
NAL_STATUS NalWritePciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value);
NAL_STATUS NalWritePciConfig32Masked(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u8 ByteEnables,
                                     u32 Value);
NAL_STATUS NalReadPciConfig16(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u16* Value);
NAL_STATUS NalWritePciConfig16(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u16 Value);

// The driver's requests themselves. A failed read leaves 0xFFFFFFFF.
NAL_STATUS _NalReadPciConfig32Os(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value);
NAL_STATUS _NalWritePciConfig32Os(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value);
NAL_STATUS _NalWritePciConfig32MaskedOs(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                        u8 ByteEnables, u32 Value);
// Byte-granular access over the whole (extended) configuration space.
NAL_STATUS _NalReadPciConfigBytesOs(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                    u8* Buffer);
NAL_STATUS _NalWritePciConfigBytesOs(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                     u8* Buffer);
// The driver's permission to work with the device: 0, 0xC86A8029 or another
// status.
NAL_STATUS _NalPermitPciDevice(NAL_DEVICE_LOCATION Location);

BOOLEAN NalIsPciCapabilityPresent(NAL_DEVICE_LOCATION* Location, u8 CapabilityId, u32* Offset);
BOOLEAN NalIsPciXDevice(NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalFindPciExpressCapability(NAL_DEVICE_LOCATION* Location);
// 0xFFFFFFFF when the slot number cannot be read.
u32 NalGetPhysicalSlotNumber(NAL_DEVICE_LOCATION* Location);

// Probes every bus, device and function. With a NULL array: *Count receives
// the number found and the result is 0xC86A0002. With an array: fills the
// packed word of at most *Count records (*Count is not changed).
NAL_STATUS NalScanPciBus(NAL_DEVICE_LOCATION* Locations, u32* Count);
NAL_STATUS NalGetHighestPciFunctionNumber(NAL_DEVICE_LOCATION* Location, u32* Highest);

BOOLEAN NalIsFullDeviceLocation(NAL_DEVICE_LOCATION* Location);
NAL_STATUS _NalGetFullDeviceLocation(NAL_DEVICE_LOCATION* Location,
                                     NAL_DEVICE_LOCATION* FullLocation);
NAL_STATUS NalGetDeviceLocationFromPciLocation(u32 PackedLocation, NAL_DEVICE_LOCATION* Location);
BOOLEAN NalIsSameDeviceLocation(NAL_DEVICE_LOCATION* First, NAL_DEVICE_LOCATION* Second);
