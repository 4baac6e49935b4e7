// PCI configuration access through the kernel driver, capability lookups,
// the configuration-read bus scan and full device locations.
#include <cstring>

#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalpciexp.h"

namespace {

// The lanes of ByteEnables kept, the others cleared.
u32 _NalKeepLanes(u32 Value, u8 ByteEnables) {
  u32 Mask = 0;
  for (u32 Lane = 0; Lane < 4; Lane++) {
    if (ByteEnables & (1u << Lane)) Mask |= 0xFFu << (Lane * 8);
  }
  return Value & Mask;
}

// The devices of the operating system's scan, or NULL (with *Count 0).
NAL_DEVICE_LOCATION* _NalListOsDevices(u32* Count) {
  *Count = NalGetNumberOfDevices();
  if (*Count == 0) return nullptr;
  auto* List = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(*Count * sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (List == nullptr) {
    *Count = 0;
    return nullptr;
  }
  if (_NalGetDeviceListInternal(List, Count) != NAL_SUCCESS) *Count = 0;
  return List;
}

}  // namespace

// ---- Configuration reads and writes ----

NAL_STATUS NalReadPciConfigSpace(NAL_DEVICE_LOCATION Location, u32* Buffer, u32 DwordCount) {
  if (Buffer == nullptr || DwordCount == 0 || DwordCount > NAL_PCI_CONFIG_DWORDS) {
    return NAL_INVALID_PARAMETER;
  }
  std::memset(Buffer, 0, DwordCount * sizeof(u32));
  for (u32 Index = 0; Index < DwordCount; Index++) {
    _NalReadPciConfig32Os(Location, Index, &Buffer[Index]);
  }
  u16 DeviceId = 0;
  if (_NalGetDeviceIdOverride(&Location, &DeviceId) == NAL_SUCCESS) {
    Buffer[0] = static_cast<u32>(DeviceId) << 16 | nalids::kVendorId;
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalReadPciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value) {
  if (Value == nullptr || DwordIndex >= NAL_PCI_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  return _NalReadPciConfig32Os(Location, DwordIndex, Value);
}

NAL_STATUS NalReadPciConfig32Masked(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u8 ByteEnables,
                                    u32* Value) {
  NAL_STATUS Status = NalReadPciConfig32(Location, DwordIndex, Value);
  if (Status == NAL_SUCCESS) *Value = _NalKeepLanes(*Value, ByteEnables);
  return Status;
}

NAL_STATUS NalWritePciConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value) {
  if (DwordIndex >= NAL_PCI_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  return _NalWritePciConfig32Os(Location, DwordIndex, Value);
}

NAL_STATUS NalWritePciConfig32Masked(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u8 ByteEnables,
                                     u32 Value) {
  if (DwordIndex >= NAL_PCI_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  return _NalWritePciConfig32MaskedOs(Location, DwordIndex, ByteEnables, Value);
}

// A word at any offset of the 256 bytes: its own two lanes of the dword, or
// (at offset 3 of a dword) the last lane of one and the first of the next.
NAL_STATUS NalReadPciConfig16(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (ByteOffset > 256 - sizeof(u16)) {
    *Value = 0;
    return NAL_INVALID_PARAMETER;
  }
  u32 Shift = (ByteOffset % 4) * 8;
  if (Shift == 24) {
    u8 Bytes[2] = {0xFF, 0xFF};
    NAL_STATUS Status = _NalReadPciConfigBytesOs(Location, ByteOffset, 2, Bytes);
    *Value = static_cast<u16>(Bytes[0] | Bytes[1] << 8);
    return Status;
  }
  u32 Dword = 0;
  NAL_STATUS Status = NalReadPciConfig32Masked(Location, ByteOffset / 4,
                                               static_cast<u8>(0x3 << (Shift / 8)), &Dword);
  *Value = static_cast<u16>((Dword >> Shift) & 0xFFFF);
  return Status;
}

NAL_STATUS NalWritePciConfig16(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u16 Value) {
  if (ByteOffset > 256 - sizeof(u16)) return NAL_INVALID_PARAMETER;
  u32 Shift = (ByteOffset % 4) * 8;
  if (Shift == 24) {
    u8 Bytes[2] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8)};
    return _NalWritePciConfigBytesOs(Location, ByteOffset, 2, Bytes);
  }
  return NalWritePciConfig32Masked(Location, ByteOffset / 4, static_cast<u8>(0x3 << (Shift / 8)),
                                   static_cast<u32>(Value) << Shift);
}

// ---- Capabilities ----

BOOLEAN NalIsPciCapabilityPresent(NAL_DEVICE_LOCATION* Location, u8 CapabilityId, u32* Offset) {
  if (Location == nullptr) return FALSE;
  NAL_DEVICE_LOCATION Copy;
  if (NalIsFullDeviceLocation(Location)) {
    Copy = _NalPackedOnly(Location->Pci.Location);
  } else {
    Copy = *Location;
  }
  PCI_DEVICE Image;
  if (NalReadPciConfigSpace(Copy, Image.Dwords, NAL_PCI_CONFIG_DWORDS) != NAL_SUCCESS) return FALSE;
  return NalFindPciCapability(Image.Bytes, CapabilityId, Offset) != nullptr ? TRUE : FALSE;
}

BOOLEAN NalIsPciXDevice(NAL_DEVICE_LOCATION* Location) {
  return NalIsPciCapabilityPresent(Location, NAL_PCI_CAP_ID_PCIX, nullptr);
}

NAL_STATUS NalFindPciExpressCapability(NAL_DEVICE_LOCATION* Location) {
  return NalFindPciCapabilityOffset(Location, NAL_PCI_CAP_ID_PCI_EXPRESS, nullptr);
}

u32 NalGetPhysicalSlotNumber(NAL_DEVICE_LOCATION* Location) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalGetPhysicalSlotNumber \n");
  u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
  if (NalGetPciExpCapRegSetOfVBridge(Location, FALSE, Block, nullptr, nullptr) != NAL_SUCCESS) {
    return 0xFFFFFFFF;
  }
  u32 SlotCapabilities = 0;
  std::memcpy(&SlotCapabilities, Block + 0x14, sizeof(SlotCapabilities));
  if (SlotCapabilities == 0) return 0xFFFFFFFF;
  return SlotCapabilities >> 19;
}

// ---- Full locations ----

BOOLEAN NalIsFullDeviceLocation(NAL_DEVICE_LOCATION* Location) {
  return Location != nullptr && Location->Pci.Signature == NAL_DEVICE_LOCATION_SIGNATURE;
}

NAL_STATUS _NalGetFullDeviceLocation(NAL_DEVICE_LOCATION* Location,
                                     NAL_DEVICE_LOCATION* FullLocation) {
  if (Location == nullptr || FullLocation == nullptr) return NAL_INVALID_PARAMETER;
  if (NalIsFullDeviceLocation(Location)) {
    *FullLocation = *Location;
    return NAL_SUCCESS;
  }
  constexpr u32 kBusDeviceFunctionSegment = 0xFF00FFFF;
  u32 Count = 0;
  NAL_DEVICE_LOCATION* List = _NalListOsDevices(&Count);
  NAL_STATUS Status = NAL_NOT_A_VALID_PCI_SLOT;
  for (u32 i = 0; i < Count; i++) {
    if ((List[i].Pci.Location & kBusDeviceFunctionSegment) ==
        (Location->Pci.Location & kBusDeviceFunctionSegment)) {
      *FullLocation = List[i];
      Status = NAL_SUCCESS;
      break;
    }
  }
  if (List != nullptr) NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

NAL_STATUS NalGetDeviceLocationFromPciLocation(u32 PackedLocation, NAL_DEVICE_LOCATION* Location) {
  if (Location == nullptr) return NAL_INVALID_PARAMETER;
  constexpr u32 kBusDeviceFunction = 0x0000FFFF;
  u32 Count = 0;
  NAL_DEVICE_LOCATION* List = _NalListOsDevices(&Count);
  NAL_STATUS Status = NAL_NOT_A_VALID_PCI_SLOT;
  for (u32 i = 0; i < Count; i++) {
    if ((List[i].Pci.Location & kBusDeviceFunction) == (PackedLocation & kBusDeviceFunction)) {
      *Location = List[i];
      Status = NAL_SUCCESS;
      break;
    }
  }
  if (List != nullptr) NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

BOOLEAN NalIsSameDeviceLocation(NAL_DEVICE_LOCATION* First, NAL_DEVICE_LOCATION* Second) {
  if (First == nullptr || Second == nullptr) return FALSE;
  return std::memcmp(First->Raw, Second->Raw, 8) == 0 ? TRUE : FALSE;
}
