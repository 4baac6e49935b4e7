// Devices as the operating system reports them: the scan of the present PCI
// devices, device records from the device registry (identifiers, class,
// resource lists, raw or translated) or from configuration space, the
// device-ID override table and the translated-resources probe.
#include <cstring>
#include <string>
#include <vector>

#include "naladapter.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nalnetdrv.h"
#include "nalos.h"
#include "nalpci.h"
#include "osl/devsetup.h"
#include "osl/errors.h"
#include "osl/registry.h"
#include "winnaldriver_i.h"
#include "winnetdriver_i.h"

NAL_DEVICE_ID_OVERRIDE Global_DeviceIdOverrideTable[NAL_MAX_DEVICE_ID_OVERRIDES];

u8 Global_UsesTranslatedResources = 0;

void _NalClearDeviceIdOverrides() {
  std::memset(Global_DeviceIdOverrideTable, 0, sizeof(Global_DeviceIdOverrideTable));
}

namespace {

constexpr const char* kEnumPciKey = "System\\CurrentControlSet\\Enum\\PCI";
constexpr const char* kEnumPciFallbackKey = "Devices\\CurrentControlSet\\Enum\\PCI";
constexpr const char* kResourceMapKey = "Hardware\\Resourcemap\\PnP Manager\\PnpManager";
constexpr u32 kInstancePrefixLength = 4;  // "PCI\"
constexpr u32 kMaxInstanceIdLength = 256;
constexpr u32 kMaxLocationTextLength = 256;
constexpr u32 kMaxCompatibleIdsBytes = 256;
constexpr u32 kMaxValueNameLength = 256;

// ---- Present PCI devices ----

struct PciInstance {
  std::string InstanceId;  // "PCI\..."
  std::string LocationText;
  bool HasLocation = false;
};

// The present devices of the enumerator "PCI" (all classes) in enumeration
// order, with their location texts; instance ids longer than 256 characters
// are left out.
std::vector<PciInstance> _NalEnumeratePresentPciDevices() {
  std::vector<PciInstance> Instances;
  osl::DevInfoSet Set = osl::SetupGetClassDevs("", "PCI", osl::kDigcPresent | osl::kDigcAllClasses);
  if (Set == osl::kInvalidDevInfoSet) return Instances;
  osl::DevInfoData Element;
  Element.size = osl::kDevInfoDataSize;
  for (u32 Index = 0; osl::SetupEnumDeviceInfo(Set, Index, &Element); Index++) {
    PciInstance Entry;
    if (!osl::SetupGetDeviceInstanceId(Set, Element, kMaxInstanceIdLength + 1, &Entry.InstanceId)) {
      continue;
    }
    osl::RegValue Location;
    if (osl::SetupGetDeviceRegistryProperty(Set, Element, osl::kSpdrpLocationInformation,
                                            kMaxLocationTextLength, &Location)) {
      Entry.LocationText.assign(Location.data.begin(), Location.data.end());
      Entry.HasLocation = true;
    }
    Instances.push_back(std::move(Entry));
  }
  osl::SetupDestroyDeviceInfoList(Set);
  return Instances;
}

bool _NalIsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "PCI bus 3, device 0, function 0" (or with a leading segment): up to four
// runs of at most three decimal digits.
u32 _NalParseLocationInformation(const std::string& Text) {
  NalDebugPrint(NAL_DEBUG_OS, "LocationInformation from registry = '%s'\n", Text.c_str());
  u32 Runs[4] = {};
  u32 RunCount = 0;
  size_t i = 0;
  while (i < Text.size() && RunCount < 4) {
    if (!_NalIsDigit(Text[i])) {
      i++;
      continue;
    }
    u32 Value = 0;
    u32 Digits = 0;
    for (; i < Text.size() && _NalIsDigit(Text[i]); i++) {
      if (Digits < 3) Value = Value * 10 + static_cast<u32>(Text[i] - '0');
      Digits++;
    }
    Runs[RunCount++] = Value;
  }
  if (RunCount == 4) return NalMakePciLocation(Runs[0], Runs[1], Runs[2], Runs[3]);
  return NalMakePciLocation(0, Runs[0], Runs[1], Runs[2]);
}

// ---- Reading the instance id ----

u32 _NalHexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<u32>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<u32>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<u32>(c - 'A' + 10);
  return 0;
}

// Digits at [Position, Position + Count) of a NUL-terminated text of at most
// Size bytes; places past the end count as 0.
u32 _NalHexAt(const char* Text, u32 Size, u32 Position, u32 Count) {
  u32 Length = static_cast<u32>(strnlen(Text, Size));
  u32 Value = 0;
  for (u32 i = 0; i < Count; i++) {
    u32 At = Position + i;
    Value = Value << 4 | (At < Length ? _NalHexDigit(Text[At]) : 0);
  }
  return Value;
}

// ---- Resource lists ----
//
// The binary layout of a resource list: a u32 count of full descriptors;
// each full descriptor is {u32 interface type, u32 bus number, u16 version,
// u16 revision, u32 count} followed by its partial descriptors of 16 bytes
// each: {u8 type, u8 share disposition, u16 flags, 12 bytes of data}. Data
// of a port (type 1) or memory range (type 3): {u64 start, u32 length};
// of an interrupt (type 2): {u32 level, u32 vector, u32 affinity}.
constexpr u32 kFullDescriptorHeaderSize = 16;
constexpr u32 kPartialDescriptorSize = 16;
constexpr u8 kResourcePort = 1;
constexpr u8 kResourceInterrupt = 2;
constexpr u8 kResourceMemory = 3;

u32 _NalGet32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
u64 _NalGet64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

bool _NalResourcesEqual(const NAL_DEVICE& Raw, const NAL_DEVICE& Translated) {
  bool Equal = Raw.ResourceCount == Translated.ResourceCount &&
               Raw.ResourceCount <= NAL_MAX_DEVICE_RESOURCES &&
               Raw.InterruptVector == Translated.InterruptVector;
  u32 Differing = 0;
  for (u32 i = 0; Equal && i < Raw.ResourceCount; i++) {
    bool Found = false;
    for (u32 j = 0; j < Translated.ResourceCount && !Found; j++) {
      Found = Raw.Resources[i].BaseAddress == Translated.Resources[j].BaseAddress;
    }
    if (!Found) {
      Equal = false;
      Differing = i;
    }
  }
  if (!Equal) {
    NalDebugPrint(NAL_DEBUG_OS, "Resources differ Raw=%d, Trans=%d, Resource=%x\n",
                  Raw.ResourceCount, Translated.ResourceCount, Differing);
  }
  return Equal;
}

bool _NalReadBinary(osl::RegKeyHandle Key, const std::string& Name, std::vector<u8>* Data) {
  osl::RegValue Value;
  if (osl::RegQueryValue(Key, Name, &Value) != osl::kErrSuccess) return false;
  *Data = std::move(Value.data);
  return true;
}

// Calls Visit(base name) for each "...NTPNP...Raw..." value of the resource
// map, the name cut at its last "."; Visit returns true to stop.
template <typename Visitor>
void _NalWalkResourceMap(Visitor Visit) {
  osl::RegKeyHandle Map = 0;
  if (osl::RegOpenKey(osl::RegRoot::kLocalMachine, kResourceMapKey, osl::kRegRead, &Map) !=
      osl::kErrSuccess) {
    return;
  }
  std::string Name;
  for (u32 i = 0; osl::RegEnumValue(Map, i, &Name) == osl::kErrSuccess; i++) {
    bool TooLong = Name.size() >= kMaxValueNameLength;
    if (TooLong) Name.resize(kMaxValueNameLength - 1);
    if (Name.find("NTPNP") != std::string::npos && Name.find("Raw") != std::string::npos) {
      size_t Dot = Name.rfind('.');
      if (Dot != std::string::npos) Name.resize(Dot);
      if (Visit(Map, Name)) break;
    }
    if (TooLong) break;
  }
  osl::RegCloseKey(Map);
}

// Replaces the record's raw resources by the translated list whose raw list
// equals them.
NAL_STATUS _NalTranslateResources(NAL_DEVICE* Device) {
  NAL_STATUS Status = NAL_RESOURCE_NOT_AVAILABLE;
  _NalWalkResourceMap([&](osl::RegKeyHandle Map, const std::string& Base) {
    std::vector<u8> Raw;
    if (!_NalReadBinary(Map, Base + ".Raw", &Raw)) return false;
    NAL_DEVICE Scratch = {};
    _NalParseResourceList(Raw.data(), static_cast<u32>(Raw.size()), &Scratch);
    if (!_NalResourcesEqual(*Device, Scratch)) return false;
    std::vector<u8> Translated;
    if (!_NalReadBinary(Map, Base + ".Translated", &Translated)) return false;
    NalDebugPrint(NAL_DEBUG_OS, "Found a matching translated resource. Filling\n");
    _NalParseResourceList(Translated.data(), static_cast<u32>(Translated.size()), Device);
    Status = NAL_SUCCESS;
    return true;
  });
  return Status;
}

bool _NalSameBusDeviceFunctionSegment(const NAL_DEVICE_LOCATION& a, const NAL_DEVICE_LOCATION& b) {
  constexpr u32 kMask = 0xFF00FFFF;
  return (a.Pci.Location & kMask) == (b.Pci.Location & kMask);
}

}  // namespace

void _NalParseResourceList(const u8* List, u32 Size, NAL_DEVICE* Device) {
  Device->ResourceCount = 0;
  std::memset(Device->Resources, 0, sizeof(Device->Resources));
  Device->InterruptValid = 0;
  Device->InterruptLine = Device->InterruptVector = Device->InterruptLevel = 0;
  Device->InterruptAffinity = 0;
  Device->Reserved1 = 0;
  Device->Reserved2 = 0;
  if (List == nullptr || Size < 4) return;
  u32 FullCount = _NalGet32(List);
  u32 At = 4;
  for (u32 f = 0; f < FullCount; f++) {
    if (Size - At < kFullDescriptorHeaderSize) return;
    u32 PartialCount = _NalGet32(List + At + 12);
    At += kFullDescriptorHeaderSize;
    for (u32 p = 0; p < PartialCount; p++) {
      if (Size - At < kPartialDescriptorSize) return;
      const u8* Descriptor = List + At;
      At += kPartialDescriptorSize;
      const u8* Data = Descriptor + 4;
      switch (Descriptor[0]) {
        case kResourcePort:
        case kResourceMemory:
          if (Device->ResourceCount < NAL_MAX_DEVICE_RESOURCES) {
            NAL_DEVICE_RESOURCE& Resource = Device->Resources[Device->ResourceCount++];
            Resource.Type =
                Descriptor[0] == kResourcePort ? NAL_RESOURCE_TYPE_IO : NAL_RESOURCE_TYPE_MEMORY;
            Resource.BaseAddress = _NalGet64(Data);
          }
          break;
        case kResourceInterrupt:
          Device->InterruptValid = 1;
          Device->InterruptLevel = _NalGet32(Data);
          Device->InterruptVector = _NalGet32(Data + 4);
          Device->InterruptLine = Device->InterruptVector;
          Device->InterruptAffinity = _NalGet32(Data + 8);
          break;
        default:
          break;
      }
    }
  }
}

// ---- Scan ----

NAL_STATUS _NalScanForDevices(NAL_DEVICE_LOCATION* Locations, u32* Count) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Entering _NalScanForDevices\n");
  if (Count == nullptr) return NAL_INVALID_PARAMETER;
  u32 Capacity = *Count;
  *Count = 0;
  NAL_STATUS Status = NAL_INVALID_PARAMETER;
  for (const PciInstance& Instance : _NalEnumeratePresentPciDevices()) {
    if (Instance.InstanceId.size() > kMaxInstanceIdLength) continue;
    if (Locations == nullptr) {
      (*Count)++;
      Status = NAL_NOT_ENOUGH_SPACE;
      continue;
    }
    if (*Count >= Capacity) {
      Status = NAL_NOT_ENOUGH_SPACE;
      break;
    }
    NAL_DEVICE_LOCATION& Record = Locations[*Count];
    std::memset(&Record, 0, sizeof(Record));
    NalStringCopySafe(Record.Pci.InstanceId, sizeof(Record.Pci.InstanceId),
                      Instance.InstanceId.c_str() + kInstancePrefixLength,
                      sizeof(Record.Pci.InstanceId) - 1);
    if (!Instance.HasLocation) continue;
    Record.Pci.Location = _NalParseLocationInformation(Instance.LocationText);
    Record.Pci.Signature = NAL_DEVICE_LOCATION_SIGNATURE;
    (*Count)++;
    Status = NAL_SUCCESS;
  }
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY, "Exiting _NalScanForDevices\n");
  return Status;
}

// ---- Device records ----

NAL_STATUS _NalFillDeviceStructure(NAL_DEVICE_LOCATION* Location, NAL_DEVICE* Device) {
  if (Location == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  std::memset(Device, 0, sizeof(*Device));
  Device->Signature = NAL_DEVICE_SIGNATURE;
  const char* Instance = Location->Pci.InstanceId;
  const u32 Size = sizeof(Location->Pci.InstanceId);
  Device->VendorId = static_cast<u16>(_NalHexAt(Instance, Size, 4, 4));
  Device->DeviceId = static_cast<u16>(_NalHexAt(Instance, Size, 13, 4));
  Device->SubsystemId = static_cast<u16>(_NalHexAt(Instance, Size, 25, 4));
  Device->SubsystemVendorId = static_cast<u16>(_NalHexAt(Instance, Size, 29, 4));
  Device->Revision = static_cast<u8>(_NalHexAt(Instance, Size, 38, 2));

  std::string InstanceText(Instance, strnlen(Instance, Size));
  std::string KeyPath = std::string(kEnumPciKey) + "\\" + InstanceText;
  osl::RegKeyHandle Key = 0;
  u32 Error = osl::RegOpenKey(osl::RegRoot::kLocalMachine, KeyPath, osl::kRegRead, &Key);
  if (Error != osl::kErrSuccess) {
    NalDebugPrint(NAL_DEBUG_OS, "_NalFillDeviceStructure: Fallback for WCOS\n");
    KeyPath = std::string(kEnumPciFallbackKey) + "\\" + InstanceText;
    Error = osl::RegOpenKey(osl::RegRoot::kLocalMachine, KeyPath, osl::kRegRead, &Key);
  }
  if (Error != osl::kErrSuccess) {
    NalDebugPrint(NAL_DEBUG_OS,
                  "_NalFillDeviceStructure: Register open failed: %#x, KeyToOpen = %s, PrimaryKey "
                  "= %s\n",
                  Error, KeyPath.c_str(), InstanceText.c_str());
    return NAL_IO_FAILURE;
  }

  osl::RegValue Compatible;
  if (osl::RegQueryValue(Key, "CompatibleIDs", &Compatible) == osl::kErrSuccess) {
    size_t Length = Compatible.data.size() < kMaxCompatibleIdsBytes ? Compatible.data.size()
                                                                    : kMaxCompatibleIdsBytes;
    const char* Text = reinterpret_cast<const char*>(Compatible.data.data());
    for (size_t i = 0; i + 3 + 4 <= Length; i++) {
      if (std::memcmp(Text + i, "CC_", 3) == 0) {
        Device->Class = _NalHexDigit(Text[i + 3]) << 4 | _NalHexDigit(Text[i + 4]);
        Device->SubClass =
            static_cast<u8>(_NalHexDigit(Text[i + 5]) << 4 | _NalHexDigit(Text[i + 6]));
        break;
      }
    }
  }

  std::vector<u8> List;
  bool HaveList = false;
  osl::RegKeyHandle Sub = 0;
  if (osl::RegOpenSubKey(Key, "Control", osl::kRegRead, &Sub) == osl::kErrSuccess) {
    HaveList = _NalReadBinary(Sub, "AllocConfig", &List);
    osl::RegCloseKey(Sub);
    if (HaveList) Device->ResourcesAllocated = 1;
  }
  if (!HaveList && osl::RegOpenSubKey(Key, "LogConf", osl::kRegRead, &Sub) == osl::kErrSuccess) {
    HaveList = _NalReadBinary(Sub, "BootConfig", &List);
    osl::RegCloseKey(Sub);
  }
  osl::RegCloseKey(Key);

  bool Filled = false;
  if (HaveList) {
    _NalParseResourceList(List.data(), static_cast<u32>(List.size()), Device);
    Filled = true;
  } else {
    NalDebugPrint(NAL_DEBUG_OS,
                  "Unable to read PCI resources from OS, use PCI Config Space instead\n");
    u32 Id = 0xFFFFFFFF;
    NalReadPciConfig32(*Location, 0, &Id);
    if (Id != 0xFFFFFFFF) {
      u8 Allocated = Device->ResourcesAllocated;
      Filled = _NalFillDeviceFromConfigSpace(Location, Device) == NAL_SUCCESS;
      Device->ResourcesAllocated = Allocated;
    }
  }
  if (!Filled) {
    Device->ResourceCount = 0;
  } else if (Global_UsesTranslatedResources && _NalTranslateResources(Device) == NAL_SUCCESS) {
    u32 Packed = Location->Pci.Location;
    NalDebugPrint(NAL_DEBUG_OS, "Resources for device %04x%04x at %d/%d/%d:\n", Device->VendorId,
                  Device->DeviceId, NalPciLocationBus(Packed), NalPciLocationDevice(Packed),
                  NalPciLocationFunction(Packed));
    for (u32 i = 0; i < Device->ResourceCount && i < NAL_MAX_DEVICE_RESOURCES; i++) {
      u64 Base = Device->Resources[i].BaseAddress;
      NalDebugPrint(NAL_DEBUG_OS, "  Resource %d: %08X'%08X\n", i, static_cast<u32>(Base >> 32),
                    static_cast<u32>(Base));
    }
  }
  std::memcpy(&Device->Location, Location, sizeof(NAL_DEVICE_LOCATION));  // a packed field
  return NAL_SUCCESS;
}

NAL_STATUS _NalFillDeviceFromConfigSpace(NAL_DEVICE_LOCATION* Location, NAL_DEVICE* Device) {
  if (Location == nullptr || Device == nullptr) return NAL_INVALID_PARAMETER;
  PCI_DEVICE Image;
  NAL_STATUS Status = NalReadPciConfigSpace(*Location, Image.Dwords, 16);
  if (Status != NAL_SUCCESS) return Status;
  std::memset(Device, 0, sizeof(*Device));
  Device->Signature = NAL_DEVICE_SIGNATURE;
  Device->VendorId = Image.Words[0];
  Device->DeviceId = Image.Words[1];
  Device->Revision = Image.Bytes[8];
  Device->Class = Image.Bytes[11];
  Device->SubClass = Image.Bytes[10];
  Device->SubsystemVendorId = Image.Words[0x2C / 2];
  Device->SubsystemId = Image.Words[0x2E / 2];
  Device->InterruptValid = 1;
  Device->InterruptLine = Image.Bytes[0x3C];
  std::memcpy(&Device->Location, Location, sizeof(NAL_DEVICE_LOCATION));  // a packed field
  for (u32 Bar = 0; Bar < 6; Bar++) {
    u32 Value = Image.Dwords[4 + Bar];
    if (Value == 0 && Bar != 0) continue;
    NAL_DEVICE_RESOURCE& Resource = Device->Resources[Device->ResourceCount];
    if (Value & 1) {
      Resource.Type = NAL_RESOURCE_TYPE_IO;
      Resource.BaseAddress = Value & ~0xFu;
    } else if (((Value >> 1) & 0x3) == 2) {
      if (Bar == 5) continue;
      Resource.Type = NAL_RESOURCE_TYPE_MEMORY;
      Resource.BaseAddress = static_cast<u64>(Image.Dwords[4 + Bar + 1]) << 32 | (Value & ~0xFu);
      Bar++;
    } else {
      Resource.Type = NAL_RESOURCE_TYPE_MEMORY;
      Resource.BaseAddress = Value & ~0xFu;
    }
    Device->ResourceCount++;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalConvertNalDeviceToPciDevice(NAL_DEVICE* Device, PCI_DEVICE* PciDevice) {
  if (Device == nullptr || PciDevice == nullptr) return NAL_INVALID_PARAMETER;
  std::memset(PciDevice, 0, sizeof(*PciDevice));
  PciDevice->Words[0] = Device->VendorId;
  PciDevice->Words[1] = Device->DeviceId;
  PciDevice->Words[0x2C / 2] = Device->SubsystemVendorId;
  PciDevice->Words[0x2E / 2] = Device->SubsystemId;
  PciDevice->Bytes[8] = Device->Revision;
  PciDevice->Bytes[11] = static_cast<u8>(Device->Class);
  PciDevice->Bytes[10] = Device->SubClass;
  PciDevice->Bytes[0x3C] = Device->InterruptValid ? static_cast<u8>(Device->InterruptLine) : 0;
  u16 Command = 0x0004;  // bus master
  u32 Count = Device->ResourceCount;
  if (Count > NAL_MAX_DEVICE_RESOURCES) Count = NAL_MAX_DEVICE_RESOURCES;
  bool Wide = false;
  for (u32 i = 0; i < Count; i++) Wide = Wide || (Device->Resources[i].BaseAddress >> 32) != 0;
  u32 Bar = 0;
  for (u32 i = 0; i < NAL_MAX_DEVICE_RESOURCES && Bar < 6; i++) {
    u32* Registers = &PciDevice->Dwords[4];
    if (i >= Count) {
      Registers[Bar++] = 0;
      if (Wide && Bar < 6) Registers[Bar++] = 0;
      continue;
    }
    const NAL_DEVICE_RESOURCE& Resource = Device->Resources[i];
    u32 Low = static_cast<u32>(Resource.BaseAddress);
    u32 High = static_cast<u32>(Resource.BaseAddress >> 32);
    if (Resource.Type == NAL_RESOURCE_TYPE_MEMORY) {
      Command |= 0x0002;
      Registers[Bar++] = Wide ? Low | 0x4 : Low;
      if (Wide && Bar < 6) Registers[Bar++] = High;
    } else {
      Command |= 0x0001;
      Registers[Bar++] = Low | 1;
      if (Wide && Bar < 6) Registers[Bar++] = 0;
    }
  }
  PciDevice->Words[2] = Command;
  return NAL_SUCCESS;
}

u64 NalGetDeviceResourceAddress(NAL_DEVICE* Device, u32 Index, u32 Type) {
  if (Device == nullptr || Device->Signature != NAL_DEVICE_SIGNATURE) return 0;
  u32 Seen = 0;
  for (u32 i = 0; i < Device->ResourceCount && i < NAL_MAX_DEVICE_RESOURCES; i++) {
    if (Device->Resources[i].Type != Type) continue;
    if (Seen == Index) return Device->Resources[i].BaseAddress;
    Seen++;
  }
  return 0;
}

NAL_STATUS NalGetDeviceLocationFromPciDevice(PCI_DEVICE* PciDevice, NAL_DEVICE_LOCATION* Location) {
  if (PciDevice == nullptr || Location == nullptr) return NAL_INVALID_PARAMETER;
  u32 Count = NalGetNumberOfDevices();
  if (Count == 0) return NAL_NOT_A_VALID_PCI_SLOT;
  auto* List = static_cast<NAL_DEVICE_LOCATION*>(
      NalAllocateMemory(Count * sizeof(NAL_DEVICE_LOCATION), __FILE__, __LINE__));
  if (List == nullptr) return NAL_NOT_ENOUGH_SPACE;
  NAL_STATUS Status = NAL_NOT_A_VALID_PCI_SLOT;
  if (NalGetDeviceList(List, &Count) != NAL_SUCCESS) Count = 0;
  for (u32 i = 0; i < Count; i++) {
    NAL_DEVICE Device;
    if (NalGetDeviceInformation(List[i], &Device) != NAL_SUCCESS) break;
    if (Device.DeviceId == PciDevice->Words[1] && Device.VendorId == PciDevice->Words[0] &&
        Device.SubsystemVendorId == PciDevice->Words[0x2C / 2] &&
        Device.SubsystemId == PciDevice->Words[0x2E / 2] &&
        Device.Revision == PciDevice->Bytes[8]) {
      *Location = List[i];
      Status = NAL_SUCCESS;
      break;
    }
  }
  NalFreeMemory(List, __FILE__, __LINE__);
  return Status;
}

NAL_STATUS NalGetDeviceLocationFromNalDevice(NAL_DEVICE* Device, NAL_DEVICE_LOCATION* Location) {
  if (Device == nullptr || Location == nullptr) return NAL_INVALID_PARAMETER;
  if (Device->Signature != NAL_DEVICE_SIGNATURE) return NAL_NOT_A_VALID_PCI_SLOT;
  std::memcpy(Location, &Device->Location, sizeof(NAL_DEVICE_LOCATION));  // a packed field
  return NAL_SUCCESS;
}

// ---- Device-ID overrides ----

NAL_STATUS _NalSetDeviceIdOverride(NAL_DEVICE_LOCATION* Location, u16 DeviceId, void* Record) {
  if (Location == nullptr || DeviceId == 0) return NAL_INVALID_PARAMETER;
  NAL_DEVICE_ID_OVERRIDE* Row = nullptr;
  for (NAL_DEVICE_ID_OVERRIDE& Each : Global_DeviceIdOverrideTable) {
    if (Each.DeviceId == 0 || _NalSameBusDeviceFunctionSegment(Each.Location, *Location)) {
      Row = &Each;
      break;
    }
  }
  if (Row == nullptr) return NAL_NOT_ENOUGH_SPACE;
  Row->DeviceId = DeviceId;
  Row->Location = *Location;
  if (Record != nullptr) {
    if (NalIsNalDeviceStructure(Record)) {
      auto* Device = static_cast<NAL_DEVICE*>(Record);
      Device->DeviceId = DeviceId;
      if (Device->VendorId != nalids::kElvoVendorId) Device->VendorId = nalids::kVendorId;
    } else {
      auto* Image = static_cast<PCI_DEVICE*>(Record);
      Image->Words[1] = DeviceId;
      Image->Words[0] = nalids::kVendorId;
    }
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalGetDeviceIdOverride(NAL_DEVICE_LOCATION* Location, u16* DeviceId) {
  if (Location == nullptr || DeviceId == nullptr) return NAL_INVALID_PARAMETER;
  for (const NAL_DEVICE_ID_OVERRIDE& Row : Global_DeviceIdOverrideTable) {
    if (Row.DeviceId != 0 && std::memcmp(Row.Location.Raw, Location->Raw, 8) == 0) {
      *DeviceId = Row.DeviceId;
      return NAL_SUCCESS;
    }
  }
  return NAL_NOT_A_VALID_PCI_SLOT;
}

// ---- Translated resources ----

BOOLEAN _NalIsSystemUsingTranslatedResources() {
  BOOLEAN Translated = FALSE;
  _NalWalkResourceMap([&](osl::RegKeyHandle Map, const std::string& Base) {
    std::vector<u8> Raw, Trans;
    if (!_NalReadBinary(Map, Base + ".Raw", &Raw) ||
        !_NalReadBinary(Map, Base + ".Translated", &Trans)) {
      return false;
    }
    NAL_DEVICE RawRecord = {}, TransRecord = {};
    _NalParseResourceList(Raw.data(), static_cast<u32>(Raw.size()), &RawRecord);
    _NalParseResourceList(Trans.data(), static_cast<u32>(Trans.size()), &TransRecord);
    if (!_NalResourcesEqual(RawRecord, TransRecord)) Translated = TRUE;
    return Translated == TRUE;
  });
  return Translated;
}

// ---- Binding of an opened adapter to the operating system ----

namespace {
// Prints of the adapter open.
constexpr NAL_DEBUG_MASK kDebugAdapterInit = 0x200;
}  // namespace

NAL_STATUS _NalInitializeAdapterOs(NAL_DEVICE_LOCATION Location, NAL_DEVICE* Device,
                                   NAL_ADAPTER_STRUCTURE* Adapter, u32 InitFlags) {
  NalDebugPrint(NAL_DEBUG_FUNCTION_ENTRY | kDebugAdapterInit,
                "Entering Windows _NalInitializeAdapterOs\n");
  if (Adapter == nullptr) return NAL_INVALID_PARAMETER;
  NAL_STATUS Status = _NalPermitPciDevice(Location);
  if (Status == NAL_DEVICE_NOT_SUPPORTED_BY_BQ_DRIVER) {
    NalDebugPrint(kDebugAdapterInit,
                  "_NalInitializeAdapterOs error: Device is not supported in the BQ driver\n");
    return Status;
  }
  if (Status == NAL_IO_DRIVER_CALL_FAILED) {
    NalDebugPrint(kDebugAdapterInit,
                  "_NalInitializeAdapterOs error: BQ driver failure at _NalPermitPciDevice\n");
    return Status;
  }
  Adapter->DriverlessChannel = -1;
  if ((InitFlags & (NAL_INIT_FLAG_TXRX | NAL_INIT_FLAG_TAKE_FROM_OS)) != 0 &&
      _NalDriverQueryAdapterLocation(Location)) {
    NalDebugPrint(kDebugAdapterInit,
                  "_NalInitializeAdapterOs failing - early adapter already in use\n");
    return NAL_ADAPTER_IN_USE;
  }
  if (_NalIsDeviceDisabledOs(Adapter)) {
    NalDebugPrint(kDebugAdapterInit,
                  "_NalInitializeAdapterOs failing - This device is disabled. (Code 22)\n");
    return NAL_MMAP_FAILED;
  }
  auto* Details =
      static_cast<OsDeviceDetails*>(NalAllocateMemory(sizeof(OsDeviceDetails), __FILE__, __LINE__));
  if (Details == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  Adapter->OsDeviceDetails = Details;
  _NalInitializeOsDeviceDetails(Location, Details);
  if ((InitFlags & NAL_INIT_FLAG_TAKE_FROM_OS) == 0) return NAL_SUCCESS;
  if (!NalIsNalDeviceStructure(Device)) {
    NalDebugPrint(kDebugAdapterInit,
                  "_NalInitializeAdapterOs error - given device is not a NAL device ");
    return NAL_INITIALIZATION_FAILED;
  }
  if (!_NalSetAdapterInUseOs(Adapter, Location, TRUE)) return NAL_ADAPTER_IN_USE;
  if (!Device->ResourcesAllocated) {
    NalDebugPrint(kDebugAdapterInit, "NDIS device driver not detected. No need to stop it\n");
    Details->Claimed = TRUE;
    return NAL_SUCCESS;
  }
  NalDebugPrint(kDebugAdapterInit, "Detected NDIS driver running. Stopping the driver\n");
  Status = _NalStopWindowsDriver(Adapter, Details);
  if (Status != NAL_SUCCESS) {
    NalDebugPrint(kDebugAdapterInit,
                  "Could not stop NDIS. Failing init and marking adapter not in use.\n");
    _NalSetAdapterInUseOs(Adapter, Location, FALSE);
    return Status;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalPostInitializeAdapterOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  (void)Adapter;
  return NAL_SUCCESS;
}

NAL_STATUS _NalInitializeOsDeviceDetails(NAL_DEVICE_LOCATION Location, OsDeviceDetails* Details) {
  if (Details == nullptr) return NAL_SUCCESS;
  Details->DriverEntry = _NalDriverNewAdapterEntry();
  Details->InterfacePath[0] = '\0';
  if (NalIsFullDeviceLocation(&Location)) {
    char Link[256] = {};
    if (_NalGetDeviceSymbolicLinkFromRegistry(&Location, Link) == NAL_SUCCESS) {
      NalStringCopySafe(Details->InterfacePath, sizeof(Details->InterfacePath), Link,
                        sizeof(Details->InterfacePath) - 1);
    }
    Details->Claimed = FALSE;
    return NAL_SUCCESS;
  }
  _NalDriverRegisterAdapterEntry(Details->DriverEntry, Location.Pci.Location);
  char Name[NAL_OS_INTERFACE_PATH_SIZE] = {};
  _NalDriverGetAdapterEntryName(Details->DriverEntry, Name, sizeof(Name));
  if (strnlen(Name, sizeof(Name)) > 3) {
    NalStringCopySafe(Details->InterfacePath, sizeof(Details->InterfacePath), Name,
                      sizeof(Details->InterfacePath) - 1);
    Details->InterfacePath[0] = '\\';
    Details->InterfacePath[1] = '\\';
  }
  Details->Claimed = FALSE;
  return NAL_SUCCESS;
}

BOOLEAN _NalSetAdapterInUseOs(NAL_ADAPTER_STRUCTURE* Adapter, NAL_DEVICE_LOCATION Location,
                              BOOLEAN InUse) {
  (void)Adapter;
  return _NalDriverMarkAdapterInUse(Location, InUse);
}

BOOLEAN _NalIsDeviceDisabledOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return FALSE;
  osl::DevInfoSet Set =
      osl::SetupGetClassDevs(osl::kNetLanInterfaceGuid, "", osl::kDigcDeviceInterface);
  if (Set == osl::kInvalidDevInfoSet) return FALSE;
  BOOLEAN Disabled = FALSE;
  osl::DevInfoData Element;
  const NAL_DEVICE_LOCATION& Location = Adapter->DeviceLocation;
  std::string Instance =
      Location.Pci.Signature == NAL_DEVICE_LOCATION_SIGNATURE
          ? std::string(Location.Pci.InstanceId,
                        strnlen(Location.Pci.InstanceId, sizeof(Location.Pci.InstanceId)))
          : std::string();
  if (_NalFindDeviceInfoByInstanceId(Instance.c_str(), Set, &Element) == NAL_SUCCESS) {
    u32 Status = 0, Problem = 0;
    if (osl::CmGetDevNodeStatus(Element.devinst, &Status, &Problem) == osl::kCrSuccess &&
        (Status & osl::kDnHasProblem) != 0 && Problem == osl::kProblemDisabled) {
      Disabled = TRUE;
    }
  }
  osl::SetupDestroyDeviceInfoList(Set);
  return Disabled;
}

NAL_STATUS _NalReleaseAdapterOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return NAL_SUCCESS;
  BOOLEAN Restart = TRUE;
  if (NalIsFullDeviceLocation(&Adapter->DeviceLocation)) {
    NAL_DEVICE Device = {};  // a virtual function's location may fill nothing
    NalGetDeviceInformation(Adapter->DeviceLocation, &Device);
    if (NalIsNalDeviceStructure(&Device)) Restart = Device.ResourcesAllocated;
  }
  OsDeviceDetails* Details = Adapter->OsDeviceDetails;
  if (Details != nullptr && Details->Claimed) {
    NalDebugPrint(NAL_DEBUG_ADAPTER_RELEASE, "Mark adapter available for use\n");
    _NalSetAdapterInUseOs(Adapter, Adapter->DeviceLocation, FALSE);
    if (Restart) {
      NalDebugPrint(NAL_DEBUG_ADAPTER_RELEASE, "Start the windows driver\n");
      _NalStartWindowsDriver(Adapter, Details);
    } else {
      Details->Claimed = FALSE;
    }
  }
  NalDebugPrint(NAL_DEBUG_ADAPTER_RELEASE, "Free device context and OsDeviceDetails structures\n");
  _NalDriverReleaseAdapterEntry(Details != nullptr ? Details->DriverEntry : 0);
  if (Details != nullptr) NalFreeMemory(Details, __FILE__, __LINE__);
  return NAL_SUCCESS;
}

NAL_STATUS _NalStopWindowsDriver(NAL_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details) {
  NAL_STATUS Status = _NalIssueWindowsOid(Adapter, Details != nullptr ? Details->InterfacePath : "",
                                          NAL_OID_VENDOR_STOP, nullptr);
  if (Status != NAL_SUCCESS) Status = _NalWmiStopDriver(Adapter);
  if (Details != nullptr) Details->Claimed = TRUE;
  return Status;
}

NAL_STATUS _NalStartWindowsDriver(NAL_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details) {
  NAL_STATUS Status = _NalIssueWindowsOid(Adapter, Details != nullptr ? Details->InterfacePath : "",
                                          NAL_OID_VENDOR_START, nullptr);
  if (Status != NAL_SUCCESS) Status = _NalWmiStartDriver(Adapter);
  if (Status == NAL_SUCCESS && Details != nullptr) Details->Claimed = FALSE;
  return Status;
}

namespace {

// TRUE when the adapter's full location names a device without a loaded
// driver of the system.
bool _NalHasNoSystemDriver(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (!NalIsFullDeviceLocation(&Adapter->DeviceLocation)) return false;
  NAL_DEVICE Device = {};
  NalGetDeviceInformation(Adapter->DeviceLocation, &Device);
  return NalIsNalDeviceStructure(&Device) && !Device.ResourcesAllocated;
}

}  // namespace

NAL_STATUS _NalStopBaseDriverOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return NAL_INVALID_PARAMETER;
  if (_NalHasNoSystemDriver(Adapter)) {
    if (Adapter->OsDeviceDetails != nullptr) Adapter->OsDeviceDetails->Claimed = TRUE;
    return NAL_SUCCESS;
  }
  return _NalStopWindowsDriver(Adapter, Adapter->OsDeviceDetails);
}

BOOLEAN _NalStartBaseDriverOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return FALSE;
  if (_NalHasNoSystemDriver(Adapter)) {
    if (Adapter->OsDeviceDetails != nullptr) Adapter->OsDeviceDetails->Claimed = FALSE;
    return TRUE;
  }
  return _NalStartWindowsDriver(Adapter, Adapter->OsDeviceDetails) == NAL_SUCCESS ? TRUE : FALSE;
}

void* _NalAllocateDeviceDmaMemoryOs(NAL_ADAPTER_STRUCTURE* Adapter, u32 Size, u32 Alignment,
                                    u64* PhysicalAddress) {
  (void)Adapter;
  return NalAllocateDmaMemory(Size, Alignment, PhysicalAddress, __FILE__, __LINE__);
}

void _NalFreeDeviceDmaMemoryOs(NAL_ADAPTER_STRUCTURE* Adapter, void* Address) {
  (void)Adapter;
  NalFreeDmaMemory(Address, __FILE__, __LINE__);
}

// ---- OS hooks this layer leaves empty ----

NAL_STATUS _NalInitializeInterruptsOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  (void)Adapter;
  return NAL_NOT_IMPLEMENTED;
}
NAL_STATUS _NalUninitializeInterruptsOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  (void)Adapter;
  return NAL_NOT_IMPLEMENTED;
}
BOOLEAN _NalHasInterruptOccurredOs(NAL_ADAPTER_STRUCTURE* Adapter) {
  (void)Adapter;
  return FALSE;
}
BOOLEAN _NalIsDriverlessModeOs() {
  return FALSE;
}
void _NalForceBaseDriverModeOs() {}
NAL_STATUS _NalIsBaseDriverPresentOs(NAL_DEVICE* Device, BOOLEAN* Present) {
  (void)Device;
  (void)Present;
  return NAL_FEATURE_NOT_SUPPORTED_IN_MODE;
}
NAL_STATUS _NalStopStartDriverAlt(NAL_ADAPTER_STRUCTURE* Adapter, BOOLEAN Stop, u32 Reserved) {
  (void)Adapter;
  (void)Stop;
  (void)Reserved;
  return NAL_NOT_IMPLEMENTED;
}
NAL_STATUS _NalStopDriverAlt(NAL_ADAPTER_STRUCTURE* Adapter) {
  return _NalStopStartDriverAlt(Adapter, TRUE, 0);
}
NAL_STATUS _NalStartDriverAlt(NAL_ADAPTER_STRUCTURE* Adapter) {
  return _NalStopStartDriverAlt(Adapter, FALSE, 0);
}
