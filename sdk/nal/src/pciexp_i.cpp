// PCI Express configuration access: through the kernel driver and through
// the memory-mapped configuration area, capability lookups, the scan of the
// PCI Express functions, the configuration-space store, the Max Payload
// alignment and the slot services of hot-plug slots.
#include <cstring>

#include "nalbios.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nalos.h"
#include "nalpci.h"
#include "nalpciexp.h"

PCI_EXP_CONFIG_STORE_ENTRY PciExpConfigStore[NAL_PCIEXP_CONFIG_STORE_ENTRIES];

void _NalClearPciExpConfigStore() {
  std::memset(PciExpConfigStore, 0, sizeof(PciExpConfigStore));
}

namespace {

constexpr u32 kBusDeviceFunction = 0x0000FFFF;
constexpr u32 kMultiFunctionBit = 0x00800000;
constexpr u32 kScanAttempts = 5;

// Registers of the PCI Express capability, from its start.
constexpr u32 kDeviceControl = 0x08;
constexpr u32 kSlotCapabilities = 0x14;
constexpr u32 kSlotControl = 0x18;
constexpr u32 kSlotStatus = 0x1A;

constexpr u32 kSlotCapPowerController = 1u << 1;
constexpr u32 kSlotCapPowerIndicator = 1u << 4;
constexpr u32 kSlotCapHotPlugCapable = 1u << 6;
constexpr u16 kSlotCtlHotPlugInterrupt = 1u << 5;
constexpr u16 kSlotCtlPowerIndicatorMask = 0x3u << 8;
constexpr u16 kSlotCtlPowerIndicatorBlink = 0x2u << 8;
constexpr u16 kSlotCtlPowerIndicatorOff = 0x3u << 8;
constexpr u16 kSlotCtlPowerOff = 1u << 10;
constexpr u16 kSlotStsPresence = 1u << 6;
constexpr u16 kMaxPayloadMask = 0xE0;

NAL_DEVICE_LOCATION _NalWithFunction(NAL_DEVICE_LOCATION Location, u32 Function) {
  Location.Pci.Location = (Location.Pci.Location & ~(0x7u << 13)) | (Function & 0x7) << 13;
  return Location;
}

u32 _NalBlockDword(const u8* Block, u32 Offset) {
  u32 Value = 0;
  std::memcpy(&Value, Block + Offset, sizeof(Value));
  return Value;
}
u16 _NalBlockWord(const u8* Block, u32 Offset) {
  u16 Value = 0;
  std::memcpy(&Value, Block + Offset, sizeof(Value));
  return Value;
}
void _NalSetBlockWord(u8* Block, u32 Offset, u16 Value) {
  std::memcpy(Block + Offset, &Value, sizeof(Value));
}

// Slot changes write back only the slot-control register: the status
// registers of the block hold write-1-to-clear bits that a write of the
// whole block would clear.
NAL_STATUS _NalWriteSlotControl(NAL_DEVICE_LOCATION Bridge, u32 CapabilityOffset, u8* Block) {
  return NalWritePciExConfigBytes(Bridge, CapabilityOffset + kSlotControl, 2, Block + kSlotControl);
}

// The stored-level list: the locations whose configuration a power-off
// climb saved, in climbing order (the device first).
NAL_DEVICE_LOCATION Global_StoredLevels[NAL_PCIEXP_MAX_STORED_LEVELS];
u32 Global_StoredLevelCount = 0;

}  // namespace

// ---- Access through the kernel driver ----

NAL_STATUS NalReadPciExConfigDword(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value) {
  if (Value == nullptr || DwordIndex >= NAL_PCIEXP_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  return _NalReadPciConfig32Os(Location, DwordIndex, Value);
}

NAL_STATUS NalReadPciExConfigDwordMasked(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                         u8 ByteEnables, u32* Value) {
  NAL_STATUS Status = NalReadPciExConfigDword(Location, DwordIndex, Value);
  if (Status == NAL_SUCCESS) {
    u32 Mask = 0;
    for (u32 Lane = 0; Lane < 4; Lane++) {
      if (ByteEnables & (1u << Lane)) Mask |= 0xFFu << (Lane * 8);
    }
    *Value &= Mask;
  }
  return Status;
}

NAL_STATUS NalWritePciExConfigDword(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value) {
  if (DwordIndex >= NAL_PCIEXP_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  return _NalWritePciConfig32Os(Location, DwordIndex, Value);
}

NAL_STATUS NalWritePciExConfigDwordMasked(NAL_DEVICE_LOCATION Location, u32 DwordIndex,
                                          u8 ByteEnables, u32 Value) {
  if (DwordIndex >= NAL_PCIEXP_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  u32 Offset = DwordIndex * 4;
  switch (ByteEnables & 0xF) {
    case 0xF:
      return _NalWritePciConfig32Os(Location, DwordIndex, Value);
    case 0x3:
      return NalWritePciExConfigWord(Location, Offset, static_cast<u16>(Value));
    case 0xC:
      return NalWritePciExConfigWord(Location, Offset + 2, static_cast<u16>(Value >> 16));
    default:
      break;
  }
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  for (u32 Lane = 0; Lane < 4; Lane++) {
    if (ByteEnables & (1u << Lane)) {
      Status =
          NalWritePciExConfigByte(Location, Offset + Lane, static_cast<u8>(Value >> (Lane * 8)));
    }
  }
  return Status;
}

NAL_STATUS NalWritePciExConfigWord(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u16 Value) {
  if (ByteOffset >= NAL_PCIEXP_CONFIG_BYTES - 1) return NAL_INVALID_PARAMETER;
  u8 Bytes[2] = {static_cast<u8>(Value), static_cast<u8>(Value >> 8)};
  return _NalWritePciConfigBytesOs(Location, ByteOffset, 2, Bytes);
}

NAL_STATUS NalWritePciExConfigByte(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u8 Value) {
  if (ByteOffset >= NAL_PCIEXP_CONFIG_BYTES) return NAL_INVALID_PARAMETER;
  return _NalWritePciConfigBytesOs(Location, ByteOffset, 1, &Value);
}

NAL_STATUS NalReadPciExConfigBytes(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                   u8* Buffer) {
  return _NalReadPciConfigBytesOs(Location, ByteOffset, ByteCount, Buffer);
}

NAL_STATUS NalWritePciExConfigBytes(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                    u8* Buffer) {
  return _NalWritePciConfigBytesOs(Location, ByteOffset, ByteCount, Buffer);
}

NAL_STATUS NalReadPciExConfigSpace(NAL_DEVICE_LOCATION Location, u32* Buffer, u32 DwordCount) {
  if (Buffer == nullptr || DwordCount == 0 || DwordCount > NAL_PCIEXP_CONFIG_DWORDS) {
    return NAL_INVALID_PARAMETER;
  }
  std::memset(Buffer, 0, DwordCount * sizeof(u32));
  NAL_STATUS Status = NAL_SUCCESS;
  for (u32 Index = 0; Index < DwordCount; Index++) {
    Status = NalReadPciExConfigDword(Location, Index, &Buffer[Index]);
    if (Status != NAL_SUCCESS) break;
  }
  u16 DeviceId = 0;
  if (_NalGetDeviceIdOverride(&Location, &DeviceId) == NAL_SUCCESS) {
    Buffer[0] = static_cast<u32>(DeviceId) << 16 | nalids::kVendorId;
  }
  return Status;
}

// ---- Capabilities and device properties ----

u8* NalFindPciCapability(u8* ConfigImage, u8 CapabilityId, u32* Offset) {
  if (ConfigImage == nullptr || CapabilityId == 0) return nullptr;
  if ((_NalBlockWord(ConfigImage, 0x06) & 0x10) == 0) return nullptr;
  bool Seen[256] = {};
  u8 Pointer = ConfigImage[0x34];
  while (Pointer != 0 && Pointer != 0xFF) {
    if (Seen[Pointer]) return nullptr;
    Seen[Pointer] = true;
    if (ConfigImage[Pointer] == CapabilityId) {
      if (Offset != nullptr) *Offset = Pointer;
      return ConfigImage + Pointer;
    }
    Pointer = ConfigImage[Pointer + 1];
  }
  return nullptr;
}

NAL_STATUS NalFindPciCapabilityOffset(NAL_DEVICE_LOCATION* Location, u32 CapabilityId,
                                      u32* Offset) {
  if (Location == nullptr) return NAL_INVALID_PARAMETER;
  NAL_DEVICE_LOCATION Copy =
      NalIsFullDeviceLocation(Location) ? _NalPackedOnly(Location->Pci.Location) : *Location;
  bool Seen[256] = {};
  u32 Pointer = 0x34;
  for (;;) {
    u32 Dword = 0;
    NAL_STATUS Status = NalReadPciExConfigDword(Copy, Pointer / 4, &Dword);
    if (Status != NAL_SUCCESS) return Status;
    u32 Capability = (Dword >> ((Pointer % 4) * 8)) & 0xFF;
    if (Capability == 0 || Capability == 0xFF || Seen[Capability]) {
      return NAL_PCI_CAPABILITY_NOT_FOUND;
    }
    Seen[Capability] = true;
    Status = NalReadPciExConfigDword(Copy, Capability / 4, &Dword);
    if (Status != NAL_SUCCESS) return Status;
    if (((Dword >> ((Capability % 4) * 8)) & 0xFF) == CapabilityId) {
      if (Offset != nullptr) *Offset = Capability;
      return NAL_SUCCESS;
    }
    Pointer = Capability + 1;
  }
}

BOOLEAN NalIsMultiFunctionDevice(NAL_DEVICE_LOCATION Location) {
  u32 Header = 0;
  if (NalReadPciExConfigDword(Location, 3, &Header) != NAL_SUCCESS) return FALSE;
  return (Header & kMultiFunctionBit) != 0 ? TRUE : FALSE;
}

// ---- Store and restore ----

s32 NalFindStorageForConfigSpace(NAL_DEVICE_LOCATION Location, BOOLEAN* IsNew) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalFindStorageForConfigSpace \n");
  u32 Wanted = Location.Pci.Location & kBusDeviceFunction;
  u32 Index = 0;
  for (; Index < NAL_PCIEXP_CONFIG_STORE_ENTRIES; Index++) {
    const PCI_EXP_CONFIG_STORE_ENTRY& Entry = PciExpConfigStore[Index];
    if (Entry.ConfigSpace[0] != 0 && (Entry.Location.Pci.Location & kBusDeviceFunction) == Wanted) {
      NalDebugPrint(NAL_DEBUG_PCI, "found a match in PciExpConfigStore\n");
      if (IsNew != nullptr) *IsNew = FALSE;
      NalDebugPrint(NAL_DEBUG_PCI, "Index at the end of NalfindStorageForConfigSpace %d\n", Index);
      return static_cast<s32>(Index);
    }
  }
  NalDebugPrint(NAL_DEBUG_PCI, "Now we will try to find an empty spot in PciExpConfigStore\n");
  for (Index = 0; Index < NAL_PCIEXP_CONFIG_STORE_ENTRIES; Index++) {
    if (PciExpConfigStore[Index].ConfigSpace[0] == 0) {
      if (IsNew != nullptr) *IsNew = TRUE;
      break;
    }
  }
  NalDebugPrint(NAL_DEBUG_PCI, "Index at the end of NalfindStorageForConfigSpace %d\n", Index);
  return Index < NAL_PCIEXP_CONFIG_STORE_ENTRIES ? static_cast<s32>(Index) : -1;
}

namespace {

NAL_STATUS _NalStoreOneFunction(NAL_DEVICE_LOCATION Location, NAL_STATUS Status) {
  s32 Index = NalFindStorageForConfigSpace(Location, nullptr);
  NalDebugPrint(NAL_DEBUG_PCI, "Index returned from NalFindStorageForConfigSpace %d\n", Index);
  if (Index == -1) return Status;
  PCI_EXP_CONFIG_STORE_ENTRY& Entry = PciExpConfigStore[Index];
  Status = NalReadPciExConfigSpace(Location, Entry.ConfigSpace, NAL_PCIEXP_CONFIG_DWORDS);
  Entry.Location = Location;
  NalDebugPrint(NAL_DEBUG_PCI, "Status returned from nalgetPciExdevInfo %d\n", Status);
  return Status;
}

// Matches by bus, device and function among the used entries.
PCI_EXP_CONFIG_STORE_ENTRY* _NalFindStoredEntry(NAL_DEVICE_LOCATION Location) {
  BOOLEAN IsNew = TRUE;
  s32 Index = NalFindStorageForConfigSpace(Location, &IsNew);
  if (Index == -1 || IsNew) return nullptr;
  return &PciExpConfigStore[Index];
}

NAL_STATUS _NalWriteBackEntry(NAL_DEVICE_LOCATION Location, PCI_EXP_CONFIG_STORE_ENTRY* Entry) {
  auto* Bytes = reinterpret_cast<u8*>(Entry->ConfigSpace);
  NalDebugPrint(NAL_DEBUG_PCI, "about to write vendor id %x%x, device id %x%x\n", Bytes[0],
                Bytes[1], Bytes[2], Bytes[3]);
  return NalWritePciExConfigBytes(Location, 0, NAL_PCIEXP_CONFIG_BYTES, Bytes);
}

}  // namespace

NAL_STATUS _NalStoreConfigSpace(NAL_DEVICE_LOCATION Location) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: _NalStoreConfigSpace \n");
  NAL_STATUS Status = NAL_NOT_ENOUGH_SPACE;
  if (NalIsMultiFunctionDevice(Location)) {
    NalDebugPrint(NAL_DEBUG_PCI, "Multiport adapter\n");
    for (u32 Function = 0; Function < 8; Function++) {
      NAL_DEVICE_LOCATION Each = _NalWithFunction(Location, Function);
      u32 Id = 0xFFFFFFFF;
      NalReadPciExConfigDword(Each, 0, &Id);
      if (Id == 0xFFFFFFFF) continue;
      NalDebugPrint(NAL_DEBUG_PCI, "Function %d is implemented\n", Function);
      Status = _NalStoreOneFunction(Each, Status);
    }
  } else {
    Status = _NalStoreOneFunction(Location, Status);
  }
  return Status;
}

NAL_STATUS _NalRestoreConfigSpace(NAL_DEVICE_LOCATION Location) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: _NalRestoreConfigSpace \n");
  PCI_EXP_CONFIG_STORE_ENTRY* Entry = _NalFindStoredEntry(Location);
  if (Entry == nullptr) {
    NalDebugPrint(NAL_DEBUG_PCI, "The Config space is missing in the store, cannot be restored\n");
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  NAL_STATUS Status = _NalWriteBackEntry(Location, Entry);
  if (NalIsMultiFunctionDevice(Location)) {
    NalDebugPrint(NAL_DEBUG_PCI,
                  "Multiport device, need to write back config for all other functions !!\n");
    u32 Own = NalPciLocationFunction(Location.Pci.Location);
    for (u32 Function = 0; Function < 8; Function++) {
      if (Function == Own) {
        NalDebugPrint(NAL_DEBUG_PCI, "skipping the original function this time");
        continue;
      }
      NAL_DEVICE_LOCATION Each = _NalWithFunction(Location, Function);
      PCI_EXP_CONFIG_STORE_ENTRY* Other = _NalFindStoredEntry(Each);
      if (Other != nullptr) Status = _NalWriteBackEntry(Each, Other);
    }
  }
  return Status;
}

// ---- Memory-mapped access ----

namespace {

// Maps the function's 4 KiB of configuration; *Status receives the lookup's
// or the mapping's status. 0 when nothing was mapped.
u32 _NalMapFunctionConfig(NAL_DEVICE_LOCATION Location, u64* Physical, NAL_STATUS* Status) {
  *Physical = 0;
  *Status = NalGetPciExpressBaseAddress(Location, Physical);
  if (*Status != NAL_SUCCESS) return 0;
  if (*Physical == 0) {
    *Status = NAL_INVALID_PARAMETER;
    return 0;
  }
  u32 Virtual = 0;
  u32 Length = NAL_PCIEXP_CONFIG_BYTES;
  *Status =
      NalMmap(&Virtual, static_cast<u32>(*Physical), static_cast<u32>(*Physical >> 32), &Length);
  return *Status == NAL_SUCCESS ? Virtual : 0;
}

void _NalUnmapFunctionConfig(u32 Virtual, u64 Physical) {
  NalUnmap(Virtual, static_cast<u32>(Physical), static_cast<u32>(Physical >> 32),
           NAL_PCIEXP_CONFIG_BYTES);
}

void* _NalMapped(u32 Virtual, u32 Offset) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(Virtual) + Offset);
}

}  // namespace

NAL_STATUS NalGetPciExConfigBase(u64* Base) {
  if (Base == nullptr) return NAL_INVALID_PARAMETER;
  return NalGetPciExpressBaseAddress(_NalPackedOnly(0), Base);
}

NAL_STATUS NalReadPciExConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32* Value) {
  if (Value == nullptr || DwordIndex >= NAL_PCIEXP_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  u64 Physical = 0;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  NalDebugPrint(NAL_DEBUG_PCI, "NalReadPciExConfig32\n");
  u32 Virtual = _NalMapFunctionConfig(Location, &Physical, &Status);
  if (Virtual != 0) {
    NalKernelToUserMemcpy(Value, _NalMapped(Virtual, DwordIndex * 4), sizeof(u32));
    _NalUnmapFunctionConfig(Virtual, Physical);
  }
  return Status;
}

NAL_STATUS NalWritePciExConfig32(NAL_DEVICE_LOCATION Location, u32 DwordIndex, u32 Value) {
  if (DwordIndex >= NAL_PCIEXP_CONFIG_DWORDS) return NAL_INVALID_PARAMETER;
  u64 Physical = 0;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  u32 Virtual = _NalMapFunctionConfig(Location, &Physical, &Status);
  if (Physical != 0) {
    NalDebugPrint(NAL_DEBUG_PCI,
                  "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08llx - PCI-E Base: 0x%08llx, "
                  "PCI-E Byte Offset: 0x%08x\n",
                  Value, DwordIndex, static_cast<unsigned long long>(Physical) + DwordIndex * 4,
                  static_cast<unsigned long long>(Physical), DwordIndex * 4);
  }
  if (Virtual != 0) {
    NalUserToKernelMemcpy(_NalMapped(Virtual, DwordIndex * 4), &Value, sizeof(u32));
    _NalUnmapFunctionConfig(Virtual, Physical);
  }
  return Status;
}

NAL_STATUS NalReadPciExConfigspace(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                   u8* Buffer) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalReadPciExConfigspace\n");
  if (Buffer == nullptr || ByteOffset >= NAL_PCIEXP_CONFIG_BYTES ||
      ByteCount > NAL_PCIEXP_CONFIG_BYTES - ByteOffset) {
    return NAL_INVALID_PARAMETER;
  }
  u64 Physical = 0;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  u32 Virtual = _NalMapFunctionConfig(Location, &Physical, &Status);
  if (Virtual != 0) {
    if (ByteCount % 4 == 0 && ByteOffset % 4 == 0) {
      for (u32 i = 0; i < ByteCount; i += 4) {
        NalKernelToUserMemcpy(Buffer + i, _NalMapped(Virtual, ByteOffset + i), 4);
      }
    } else {
      NalKernelToUserMemcpy(Buffer, _NalMapped(Virtual, ByteOffset), ByteCount);
    }
    _NalUnmapFunctionConfig(Virtual, Physical);
  }
  return Status;
}

NAL_STATUS NalWritePCiExConfigSpace(NAL_DEVICE_LOCATION Location, u32 ByteOffset, u32 ByteCount,
                                    u8* Buffer) {
  if (Buffer == nullptr || ByteOffset >= NAL_PCIEXP_CONFIG_BYTES ||
      ByteCount > NAL_PCIEXP_CONFIG_BYTES - ByteOffset) {
    return NAL_INVALID_PARAMETER;
  }
  u64 Physical = 0;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  NalDebugPrint(NAL_DEBUG_PCI, "NalWritePCiExConfigSpace\n");
  u32 Virtual = _NalMapFunctionConfig(Location, &Physical, &Status);
  if (Virtual != 0) {
    NalUserToKernelMemcpy(_NalMapped(Virtual, ByteOffset), Buffer, ByteCount);
    _NalUnmapFunctionConfig(Virtual, Physical);
  }
  return Status;
}

// ---- Scan of the PCI Express functions ----

namespace {

bool _NalPciExFunctionPresent(u32 Packed) {
  u32 Id = 0xFFFFFFFF;
  NalReadPciExConfigDword(_NalPackedOnly(Packed), 0, &Id);
  return Id != 0xFFFFFFFF && Id != 0;
}

template <typename Visitor>
void _NalWalkPciExFunctions(Visitor Visit) {
  for (u32 Bus = 0; Bus < 256; Bus++) {
    for (u32 Device = 0; Device < 32; Device++) {
      u32 Packed = NalMakePciLocation(0, Bus, Device, 0);
      if (!_NalPciExFunctionPresent(Packed)) continue;
      if (!Visit(Packed)) return;
      u32 Header = 0;
      NalReadPciExConfigDword(_NalPackedOnly(Packed), 3, &Header);
      if (Header == 0xFFFFFFFF || (Header & kMultiFunctionBit) == 0) continue;
      for (u32 Function = 1; Function < 8; Function++) {
        Packed = NalMakePciLocation(0, Bus, Device, Function);
        if (_NalPciExFunctionPresent(Packed) && !Visit(Packed)) return;
      }
    }
  }
}

}  // namespace

u16 _NalCountPciExDevices() {
  u16 Count = 0;
  _NalWalkPciExFunctions([&](u32) {
    Count++;
    return true;
  });
  return Count;
}

NAL_STATUS _NalFillPciExDeviceList(NAL_DEVICE_LOCATION* Locations, u16* Count) {
  u16 Capacity = *Count;
  u16 Written = 0;
  if (Capacity != 0) {
    _NalWalkPciExFunctions([&](u32 Packed) {
      Locations[Written].Pci.Location =
          (Locations[Written].Pci.Location & ~kBusDeviceFunction) | Packed;
      Written++;
      return Written < Capacity;
    });
  }
  *Count = Written;
  return NAL_SUCCESS;
}

NAL_STATUS NalScanPciExDevices(NAL_DEVICE_LOCATION* Locations, u32* Count) {
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = NAL_SUCCESS;
  for (u32 Attempt = 0; Attempt < kScanAttempts; Attempt++) {
    u32 Found = 0;
    if (Locations == nullptr) {
      *Count = _NalCountPciExDevices();
      Found = *Count;
      Status = NAL_NOT_ENOUGH_SPACE;
    } else {
      u16 Written = static_cast<u16>(*Count & 0xFFFF);
      Status = _NalFillPciExDeviceList(Locations, &Written);
      *Count = Written;
      Found = Written;
    }
    if (Found != 0) break;
    NalDebugPrint(NAL_DEBUG_PCI, "Reattempting scan of PCI bus - no devices were located.\n");
  }
  return Status;
}

// ---- Max Payload Size ----

NAL_STATUS NalAlignPciExMaxPayload(NAL_DEVICE_LOCATION* Location) {
  if (Location == nullptr) return NAL_INVALID_PARAMETER;
  NAL_DEVICE_LOCATION Bridge;
  std::memset(&Bridge, 0, sizeof(Bridge));
  NAL_STATUS Status = NalFindParentBridge(Location, &Bridge);
  if (Status != NAL_SUCCESS) return Status;

  PCI_DEVICE Image;
  u32 DeviceCap = 0;
  Status = NalReadPciExConfigSpace(*Location, Image.Dwords, 64);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_PCI, "PCIe Init Error: cannot get PCI device information\n");
    return Status;
  }
  if (NalFindPciCapability(Image.Bytes, NAL_PCI_CAP_ID_PCI_EXPRESS, &DeviceCap) == nullptr) {
    NalDebugPrint(NAL_DEBUG_PCI, "PCIe Init Error: cannot get PCI capability structure\n");
    return NAL_PCI_CAPABILITY_NOT_FOUND;
  }
  u16 DeviceControl = _NalBlockWord(Image.Bytes, DeviceCap + kDeviceControl);

  u32 BridgeCap = 0;
  Status = NalReadPciExConfigSpace(Bridge, Image.Dwords, 64);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_PCI, "PCIe Init Error: cannot get Bridge device information\n");
    return Status;
  }
  if (NalFindPciCapability(Image.Bytes, NAL_PCI_CAP_ID_PCI_EXPRESS, &BridgeCap) == nullptr) {
    NalDebugPrint(NAL_DEBUG_PCI, "PCIe Init Error: cannot get Bridge capability structure\n");
    return NAL_PCI_CAPABILITY_NOT_FOUND;
  }
  u16 BridgeControl = _NalBlockWord(Image.Bytes, BridgeCap + kDeviceControl);

  u16 DevicePayload = DeviceControl & kMaxPayloadMask;
  u16 BridgePayload = BridgeControl & kMaxPayloadMask;
  if (DevicePayload == BridgePayload) return NAL_SUCCESS;
  NalDebugPrint(NAL_DEBUG_PCI,
                "PCIe Init: MAX Payload misalignment found (Bridge: 0x%X, NIC: 0x%X). Align to "
                "lower value.\n",
                BridgePayload >> 5, DevicePayload >> 5);
  // Only the control half is written: the status half holds write-1-to-clear
  // bits.
  if (DevicePayload > BridgePayload) {
    u16 Control = static_cast<u16>((DeviceControl & ~kMaxPayloadMask) | BridgePayload);
    return NalWritePciExConfigWord(*Location, DeviceCap + kDeviceControl, Control);
  }
  u16 Control = static_cast<u16>((BridgeControl & ~kMaxPayloadMask) | DevicePayload);
  return NalWritePciExConfigWord(Bridge, BridgeCap + kDeviceControl, Control);
}

// ---- Slot services ----

NAL_STATUS NalFindVirtualBridgeAssociatedWithTheSlot(NAL_DEVICE_LOCATION* Location,
                                                     NAL_DEVICE_LOCATION* Bridge) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalFindVirtualBridgeAssociatedWithTheSlot \n");
  if (Location == nullptr || Bridge == nullptr) return NAL_INVALID_PARAMETER;
  u32 Target = NalPciLocationBus(Location->Pci.Location);
  u32 Count = NalGetNumberOfDevices();
  if (Count == 0) {
    NalDebugPrint(NAL_DEBUG_PCI, "Bridge was not found\n");
    return NAL_NOT_A_VALID_PCI_SLOT;
  }
  auto* List = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(Count * sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (List == nullptr) {
    NalDebugPrint(NAL_DEBUG_PCI, "Unable to allocate memory for scanning the bus\n");
    return NAL_NOT_A_VALID_PCI_SLOT;
  }
  NAL_STATUS Status = NAL_NOT_A_VALID_PCI_SLOT;
  if (NalGetDeviceList(List, &Count) != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_PCI, "Unable to scan the bus\n");
    Count = 0;
  }
  for (u32 i = 0; i < Count; i++) {
    u32 Id = 0, Header = 0, Buses = 0;
    if (NalReadPciExConfigDword(List[i], 0, &Id) != NAL_SUCCESS) {
      NalDebugPrint(NAL_DEBUG_PCI, "Error: PciEx header reading failed!\n");
      continue;
    }
    NalReadPciExConfigDword(List[i], 3, &Header);
    NalReadPciExConfigDword(List[i], 6, &Buses);
    if ((Id & 0xFFFF) == 0xFFFF || (Id >> 16) == 0xFFFF) continue;
    if (((Header >> 16) & 0xF) != 1 || ((Buses >> 8) & 0xFF) != Target) continue;
    u32 Packed = List[i].Pci.Location;
    NalDebugPrint(NAL_DEBUG_PCI, "The Virtual Bridge  Bus %x, Dev %x and Function %x\n",
                  NalPciLocationBus(Packed), NalPciLocationDevice(Packed),
                  NalPciLocationFunction(Packed));
    Bridge->Pci.Location =
        (Bridge->Pci.Location & ~kBusDeviceFunction) | (Packed & kBusDeviceFunction);
    Status = NAL_SUCCESS;
    break;
  }
  if (Status != NAL_SUCCESS) NalDebugPrint(NAL_DEBUG_PCI, "Bridge was not found\n");
  NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

NAL_STATUS NalGetPciExpCapRegSetOfVBridge(NAL_DEVICE_LOCATION* Location,
                                          BOOLEAN SkipCapabilityCheck, u8* Block,
                                          u32* BridgeLocation, u32* CapabilityOffset) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalGetPciExpCapRegSetOfVBridge \n");
  if (Location == nullptr || Block == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status;
  if (!SkipCapabilityCheck) {
    Status = NalFindPciCapabilityOffset(Location, NAL_PCI_CAP_ID_PCI_EXPRESS, nullptr);
    if (Status != NAL_SUCCESS) {
      u32 Packed = Location->Pci.Location;
      NalDebugPrint(NAL_DEBUG_PCI, "Adapter at %d.%d.%d not PCI Express Capable\n",
                    NalPciLocationBus(Packed), NalPciLocationDevice(Packed),
                    NalPciLocationFunction(Packed));
      return Status;
    }
  }
  NAL_DEVICE_LOCATION Bridge = _NalPackedOnly(0);
  Status = NalFindVirtualBridgeAssociatedWithTheSlot(Location, &Bridge);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_PCI, "Could not find Virtual Bridge associated with slot\n");
    return Status;
  }
  if (BridgeLocation != nullptr) *BridgeLocation = Bridge.Pci.Location;
  u32 Offset = 0;
  Status = NalFindPciCapabilityOffset(&Bridge, NAL_PCI_CAP_ID_PCI_EXPRESS, &Offset);
  if (Status != NAL_SUCCESS) return Status;
  Status = NalReadPciExConfigBytes(Bridge, Offset, NAL_PCIEXP_CAP_BLOCK_SIZE, Block);
  if (CapabilityOffset != nullptr) *CapabilityOffset = Offset;
  return Status;
}

BOOLEAN NalIsCardPresent(NAL_DEVICE_LOCATION* Location) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalIsCardPresent \n");
  if (Location == nullptr) return FALSE;
  u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
  if (NalGetPciExpCapRegSetOfVBridge(Location, FALSE, Block, nullptr, nullptr) != NAL_SUCCESS) {
    return FALSE;
  }
  return (_NalBlockWord(Block, kSlotStatus) & kSlotStsPresence) != 0 ? TRUE : FALSE;
}

BOOLEAN NalIsHotplugCapable(NAL_DEVICE_LOCATION* Location, NAL_DEVICE_LOCATION* Bridge) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalIsHotplugCapable \n");
  if (Location == nullptr) return FALSE;
  NAL_DEVICE_LOCATION Current = *Location;
  // A climb ends at bus 0 at the latest; the bound guards a bus topology
  // whose bridges name each other.
  for (u32 Level = 0; Level < 256; Level++) {
    if (NalPciLocationBus(Current.Pci.Location) == 0) return FALSE;
    NAL_DEVICE_LOCATION Parent = _NalPackedOnly(0);
    if (NalFindParentBridge(&Current, &Parent) != NAL_SUCCESS) return FALSE;
    if (Bridge != nullptr) *Bridge = Parent;
    u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
    if (NalGetPciExpCapRegSetOfVBridge(Location, FALSE, Block, nullptr, nullptr) == NAL_SUCCESS &&
        (_NalBlockDword(Block, kSlotCapabilities) & kSlotCapHotPlugCapable) != 0) {
      return TRUE;
    }
    Current = Parent;
  }
  return FALSE;
}

NAL_STATUS NalFlashSlotLeds(NAL_DEVICE_LOCATION* Location) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalFlashSlotLeds \n");
  u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
  u32 BridgeWord = 0;
  u32 Offset = 0;
  NAL_STATUS Status = NalGetPciExpCapRegSetOfVBridge(Location, FALSE, Block, &BridgeWord, &Offset);
  if (Status != NAL_SUCCESS) return Status;
  if ((_NalBlockDword(Block, kSlotCapabilities) & kSlotCapPowerIndicator) == 0) {
    return NAL_NOT_IMPLEMENTED;
  }
  NAL_DEVICE_LOCATION Bridge = _NalPackedOnly(BridgeWord);
  u16 Control = _NalBlockWord(Block, kSlotControl);
  _NalSetBlockWord(
      Block, kSlotControl,
      static_cast<u16>((Control & ~kSlotCtlPowerIndicatorMask) | kSlotCtlPowerIndicatorBlink));
  _NalWriteSlotControl(Bridge, Offset, Block);
  NalDelayMilliseconds(10000);
  _NalSetBlockWord(
      Block, kSlotControl,
      static_cast<u16>((Control & ~kSlotCtlPowerIndicatorMask) | kSlotCtlPowerIndicatorOff));
  _NalWriteSlotControl(Bridge, Offset, Block);
  return NAL_SUCCESS;
}

NAL_STATUS NalInitHotPlug(NAL_DEVICE_LOCATION Bridge) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalInitHotPlug \n");
  u32 Offset = 0;
  NAL_STATUS Status = NalFindPciCapabilityOffset(&Bridge, NAL_PCI_CAP_ID_PCI_EXPRESS, &Offset);
  if (Status != NAL_SUCCESS) return Status;
  u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
  Status = NalReadPciExConfigBytes(Bridge, Offset, NAL_PCIEXP_CAP_BLOCK_SIZE, Block);
  if (Status != NAL_SUCCESS) return Status;
  _NalSetBlockWord(
      Block, kSlotControl,
      static_cast<u16>(_NalBlockWord(Block, kSlotControl) & ~kSlotCtlHotPlugInterrupt));
  _NalWriteSlotControl(Bridge, Offset, Block);
  NalDelayMilliseconds(500);
  return Status;
}

NAL_STATUS NalFindParentBridge(NAL_DEVICE_LOCATION* Location, NAL_DEVICE_LOCATION* Bridge) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalFindParentBridge \n");
  if (Location == nullptr || Bridge == nullptr) return NAL_INVALID_PARAMETER;
  u32 Target = NalPciLocationBus(Location->Pci.Location);
  u32 Count = NalGetNumberOfDevices();
  if (Count == 0) return NAL_INVALID_PCI_SLOT;
  auto* List = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(Count * sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (List == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  if (NalGetDeviceList(List, &Count) != NAL_SUCCESS) Count = 0;
  NAL_STATUS Status = NAL_INVALID_PCI_SLOT;
  for (u32 i = 0; i < Count; i++) {
    PCI_DEVICE Image;
    if (NalReadPciConfigSpace(List[i], Image.Dwords, 64) != NAL_SUCCESS) continue;
    if (NalFindPciCapability(Image.Bytes, NAL_PCI_CAP_ID_PCI_EXPRESS, nullptr) == nullptr) continue;
    if ((Image.Dwords[2] >> 24) != 0x06) continue;
    u32 Packed = List[i].Pci.Location;
    NalDebugPrint(NAL_DEBUG_PCI, "%d.%d.%d has PCI Express Capability\n", NalPciLocationBus(Packed),
                  NalPciLocationDevice(Packed), NalPciLocationFunction(Packed));
    if (((Image.Dwords[6] >> 8) & 0xFF) == Target) {
      *Bridge = List[i];
      Status = NAL_SUCCESS;
      break;
    }
  }
  NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

NAL_STATUS NalFindHotplugSlotBridge(NAL_DEVICE_LOCATION* Location, NAL_DEVICE_LOCATION* Bridge,
                                    u8* Block, u32* CapabilityOffset, BOOLEAN StoreConfiguration) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalFindHotplugSlotBridge \n");
  if (Location == nullptr || Bridge == nullptr || Block == nullptr || CapabilityOffset == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  NAL_DEVICE_LOCATION Current = *Location;
  NAL_STATUS Status = NAL_SUCCESS;
  // Each level climbs to a lower bus; the bound guards a topology whose
  // bridges name each other.
  for (u32 Level = 0; Level < 256; Level++) {
    NAL_DEVICE_LOCATION Parent = _NalPackedOnly(0);
    Status = NalFindParentBridge(&Current, &Parent);
    if (Status != NAL_SUCCESS) break;
    if (StoreConfiguration) {
      _NalStoreConfigSpace(Current);
      if (Global_StoredLevelCount < NAL_PCIEXP_MAX_STORED_LEVELS) {
        Global_StoredLevels[Global_StoredLevelCount++] = Current;
      }
    }
    u32 Offset = 0;
    if (NalFindPciCapabilityOffset(&Parent, NAL_PCI_CAP_ID_PCI_EXPRESS, &Offset) != NAL_SUCCESS) {
      Current = Parent;
      continue;
    }
    Status = NalReadPciExConfigBytes(Parent, Offset, NAL_PCIEXP_CAP_BLOCK_SIZE, Block);
    if (Status != NAL_SUCCESS) break;
    if ((_NalBlockDword(Block, kSlotCapabilities) & kSlotCapHotPlugCapable) != 0) {
      *Bridge = Parent;
      *CapabilityOffset = Offset;
      return NAL_SUCCESS;
    }
    Current = Parent;
  }
  Global_StoredLevelCount = 0;
  return Status == NAL_SUCCESS ? NAL_PCI_CAPABILITY_NOT_FOUND : Status;
}

NAL_STATUS NalPowerOffSlot(NAL_DEVICE_LOCATION Location, BOOLEAN StoreConfiguration) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalPowerOffSlot \n");
  NAL_DEVICE_LOCATION Bridge = _NalPackedOnly(0);
  u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
  u32 Offset = 0;
  NAL_STATUS Status =
      NalFindHotplugSlotBridge(&Location, &Bridge, Block, &Offset, StoreConfiguration);
  if (Status != NAL_SUCCESS) return Status;
  NalDebugPrint(NAL_DEBUG_PCI,
                "we need to turn off Hotplug interrupt, since the card is Hotplug capable\n");
  Status = NalInitHotPlug(Bridge);
  if (Status != NAL_SUCCESS) return Status;
  NalDebugPrint(NAL_DEBUG_PCI, "Found Virtual bridge\n");
  if ((_NalBlockDword(Block, kSlotCapabilities) & kSlotCapPowerController) == 0) {
    NalDebugPrint(NAL_DEBUG_PCI,
                  "The slot does not have Power controller present, cannot switch off power\n");
    return NAL_NOT_IMPLEMENTED;
  }
  u16 Control = _NalBlockWord(Block, kSlotControl);
  NalDebugPrint(NAL_DEBUG_PCI, (Control & kSlotCtlPowerOff) == 0 ? "power is on!!!!!\n"
                                                                 : "power is already off\n");
  // The hot-plug interrupt stays disabled as NalInitHotPlug left it.
  _NalSetBlockWord(Block, kSlotControl,
                   static_cast<u16>((Control | kSlotCtlPowerOff) & ~kSlotCtlHotPlugInterrupt));
  _NalWriteSlotControl(Bridge, Offset, Block);
  NalDebugPrint(NAL_DEBUG_PCI, "Wrote 1 to turn off power\n");
  NalDelayMilliseconds(200);
  NalReadPciExConfigBytes(Bridge, Offset, NAL_PCIEXP_CAP_BLOCK_SIZE, Block);
  if ((_NalBlockWord(Block, kSlotControl) & kSlotCtlPowerOff) == 0) {
    NalDebugPrint(NAL_DEBUG_PCI, "power is still on!!!!!\n");
    return NAL_NOT_IMPLEMENTED;
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalPowerOnSlot(NAL_DEVICE_LOCATION Location, BOOLEAN RestoreConfiguration) {
  NalDebugPrint(NAL_DEBUG_PCI, " FUNC: NalPowerOnSlot \n");
  NAL_DEVICE_LOCATION Bridge = _NalPackedOnly(0);
  u8 Block[NAL_PCIEXP_CAP_BLOCK_SIZE] = {};
  u32 Offset = 0;
  NAL_STATUS Status = NalFindHotplugSlotBridge(&Location, &Bridge, Block, &Offset, FALSE);
  if (Status != NAL_SUCCESS) return Status;
  _NalSetBlockWord(Block, kSlotControl,
                   static_cast<u16>(_NalBlockWord(Block, kSlotControl) & ~kSlotCtlPowerOff));
  _NalWriteSlotControl(Bridge, Offset, Block);
  NalDelayMilliseconds(1000);
  NalDebugPrint(NAL_DEBUG_PCI, "Wrote 0 to turn on power\n");
  NalReadPciExConfigBytes(Bridge, Offset, NAL_PCIEXP_CAP_BLOCK_SIZE, Block);
  if ((_NalBlockWord(Block, kSlotControl) & kSlotCtlPowerOff) != 0) {
    NalDebugPrint(NAL_DEBUG_PCI, "power is still off!!!!!\n");
    return NAL_NOT_IMPLEMENTED;
  }
  NalDebugPrint(NAL_DEBUG_PCI, "power is back and on\n");
  if (!RestoreConfiguration) return NAL_SUCCESS;
  // The levels come back from the top (nearest the slot) down to the
  // device, so every bridge is configured before what lies below it.
  for (u32 Pass = Global_StoredLevelCount; Pass > 0; Pass--) {
    Status = _NalRestoreConfigSpace(Global_StoredLevels[Global_StoredLevelCount - 1]);
    NalDebugPrint(NAL_DEBUG_PCI, "Status from restore config space %d\n", Status);
    if (Status != NAL_SUCCESS) break;
    NalDelayMilliseconds(1000);
    if (Global_StoredLevelCount > 0) Global_StoredLevelCount--;
  }
  return Status;
}
