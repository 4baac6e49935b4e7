// PCI Express configuration access (through the kernel driver and through
// the memory-mapped configuration area), capability lookups, the store that
// saves and restores whole configuration spaces, and the slot services of
// hot-plug PCI Express slots.
#pragma once

#include "naldevice.h"
#include "naltypes.h"

inline constexpr u32 NAL_PCIEXP_CONFIG_DWORDS = 1024;
inline constexpr u32 NAL_PCIEXP_CONFIG_BYTES = 4096;
inline constexpr u32 NAL_PCIEXP_CONFIG_STORE_ENTRIES = 32;

// One saved function: its location, then its configuration space. An entry
// is empty while its first configuration dword is 0.
typedef struct _PCI_EXP_CONFIG_STORE_ENTRY {
  NAL_DEVICE_LOCATION Location;
  u32 ConfigSpace[NAL_PCIEXP_CONFIG_DWORDS];
} PCI_EXP_CONFIG_STORE_ENTRY;

extern PCI_EXP_CONFIG_STORE_ENTRY PciExpConfigStore[NAL_PCIEXP_CONFIG_STORE_ENTRIES];

// Zeroes the whole store (library start).
void _NalClearPciExpConfigStore();

// ---- Access through the kernel driver ----

NAL_STATUS NalReadPciExConfigDword(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value);
NAL_STATUS NalReadPciExConfigDwordMasked(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                         u8 ByteEnables, u32* Value);
NAL_STATUS NalWritePciExConfigDword(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value);
NAL_STATUS NalWritePciExConfigDwordMasked(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                          u8 ByteEnables, u32 Value);
NAL_STATUS NalWritePciExConfigWord(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u16 Value);
NAL_STATUS NalWritePciExConfigByte(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u8 Value);
NAL_STATUS NalReadPciExConfigBytes(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                   u8* Buffer);
NAL_STATUS NalWritePciExConfigBytes(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                    u8* Buffer);
NAL_STATUS NalReadPciExConfigSpace(NAL_DEVICE_LOCATION Location, u32* Buffer, u32 DwordCount);

// ---- Capabilities and device properties ----

// The capability in a 256-byte image; NULL when absent or the list loops.
u8* NalFindPciCapability(u8* ConfigImage, u8 CapabilityId, u32* Offset);
// 0, 0xC86A4008 (absent or looping list), or a read failure.
NAL_STATUS NalFindPciCapabilityOffset(NAL_DEVICE_LOCATION* Location, u32 CapabilityId, u32* Offset);
BOOLEAN NalIsMultiFunctionDevice(NAL_DEVICE_LOCATION Location);

// ---- Store and restore ----

// The entry of the function (bus, device, function), else the first empty
// one (*IsNew TRUE); -1 when the store is full.
s32 NalFindStorageForConfigSpace(NAL_DEVICE_LOCATION Location, BOOLEAN* IsNew);
NAL_STATUS _NalStoreConfigSpace(NAL_DEVICE_LOCATION Location);
NAL_STATUS _NalRestoreConfigSpace(NAL_DEVICE_LOCATION Location);

// ---- Memory-mapped access (the area the MCFG table announces) ----

NAL_STATUS NalGetPciExConfigBase(u64* Base);
NAL_STATUS NalReadPciExConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value);
NAL_STATUS NalWritePciExConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value);
NAL_STATUS NalReadPciExConfigspace(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                   u8* Buffer);
NAL_STATUS NalWritePCiExConfigSpace(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                    u8* Buffer);

// ---- Scan of the PCI Express functions ----

NAL_STATUS NalScanPciExDevices(NAL_DEVICE_LOCATION* Locations, u32* Count);
u16 _NalCountPciExDevices();
NAL_STATUS _NalFillPciExDeviceList(NAL_DEVICE_LOCATION* Locations, u16* Count);

// Lowers the larger Max Payload Size of the device and its parent bridge to
// the smaller one.
NAL_STATUS NalAlignPciExMaxPayload(NAL_DEVICE_LOCATION* Location);

// ---- Slot services ----

inline constexpr u32 NAL_PCIEXP_CAP_BLOCK_SIZE = 28;
inline constexpr u32 NAL_PCIEXP_MAX_STORED_LEVELS = 32;

NAL_STATUS NalFindVirtualBridgeAssociatedWithTheSlot(NAL_DEVICE_LOCATION* Location,
                                                     NAL_DEVICE_LOCATION* Bridge);
NAL_STATUS NalGetPciExpCapRegSetOfVBridge(NAL_DEVICE_LOCATION* Location,
                                          BOOLEAN SkipCapabilityCheck, u8* Block,
                                          u32* BridgeLocation, u32* CapabilityOffset);
BOOLEAN NalIsCardPresent(NAL_DEVICE_LOCATION* Location);
BOOLEAN NalIsHotplugCapable(NAL_DEVICE_LOCATION* Location, NAL_DEVICE_LOCATION* Bridge);
NAL_STATUS NalFlashSlotLeds(NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalInitHotPlug(NAL_DEVICE_LOCATION Bridge);
NAL_STATUS NalPowerOffSlot(NAL_DEVICE_LOCATION Location, BOOLEAN StoreConfiguration);
NAL_STATUS NalPowerOnSlot(NAL_DEVICE_LOCATION Location, BOOLEAN RestoreConfiguration);
NAL_STATUS NalFindParentBridge(NAL_DEVICE_LOCATION* Location, NAL_DEVICE_LOCATION* Bridge);
NAL_STATUS NalFindHotplugSlotBridge(NAL_DEVICE_LOCATION* Location, NAL_DEVICE_LOCATION* Bridge,
                                    u8* Block, u32* CapabilityOffset, BOOLEAN StoreConfiguration);
