// Firmware-table lookups in physical memory through the kernel driver's
// mapping service: the ACPI RSDP, RSDT, MCFG and ASF! tables, the SMBIOS
// entry point and structure table, the PCI IRQ routing table and the iSCSI
// boot firmware table. Every copy stays inside the mapping it reads.
#include <cstring>

#include "nalbios.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naldevids.h"
#include "nalos.h"

namespace {

// Prints of the iSCSI boot table search.
constexpr NAL_DEBUG_MASK kDebugIbft = 0x200;
constexpr u64 kBiosArea = 0xE0000;
constexpr u32 kBiosAreaSize = 0x20000;
constexpr u32 kAcpiHeaderSize = 36;
constexpr u32 kMcfgReadSize = 52;
constexpr u32 kMcfgBaseOffset = 44;
constexpr u32 kPirHeaderSize = 32;
constexpr u64 kIbftAreaStart = 0xA0000;
constexpr u64 kIbftAreaEnd = 0x100000;
constexpr u32 kIbftReadSize = 470;
constexpr u32 kIbftHeaderSize = 48;
constexpr u32 kIbftOemIdOffset = 10;
constexpr u32 kIbftNic1Offset = 0xF8;
constexpr u32 kIbftNic2Offset = 0x198;

// The MCFG base, found once.
bool Global_McfgFound = false;
u64 Global_McfgBase = 0;

// A mapping of physical memory; Address is 0 when nothing is mapped.
struct Mapping {
  u64 Physical = 0;
  u32 Length = 0;
  u32 Address = 0;
};

bool _NalMap(u64 Physical, u32 Length, Mapping* Map) {
  Map->Physical = Physical;
  Map->Length = Length;
  Map->Address = 0;
  u32 Asked = Length;
  NAL_STATUS Status =
      NalMmap(&Map->Address, static_cast<u32>(Physical), static_cast<u32>(Physical >> 32), &Asked);
  if (Status != NAL_SUCCESS) Map->Address = 0;
  return Map->Address != 0;
}

void _NalUnmapIt(Mapping* Map) {
  if (Map->Address == 0) return;
  NalUnmap(Map->Address, static_cast<u32>(Map->Physical), static_cast<u32>(Map->Physical >> 32),
           Map->Length);
  Map->Address = 0;
}

const void* _NalAt(const Mapping& Map, u32 Offset) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(Map.Address) + Offset);
}

// Copies Size bytes at Physical; false when the mapping fails.
bool _NalCopyPhysical(u64 Physical, void* Destination, u32 Size) {
  Mapping Map;
  if (!_NalMap(Physical, Size, &Map)) return false;
  NalKernelToUserMemcpy(Destination, _NalAt(Map, 0), Size);
  _NalUnmapIt(&Map);
  return true;
}

u32 _NalLe32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

enum class AcpiWalk { kMcfg, kAsf };

// The physical address of the RSDT, 0 when the RSDP found through Rsdp does
// not lead to one.
u64 _NalRsdtOf(u64 Rsdp, u8* Header) {
  if (Rsdp == 0) return 0;
  NalDebugPrint(NAL_DEBUG_PCI, "Rsdp entry found in SMBIOS table, address 0x%x!!\n",
                static_cast<u32>(Rsdp));
  u32 Rsdt = 0;
  Mapping Map;
  if (!_NalMap(Rsdp + 16, 4, &Map)) return 0;
  Rsdt = _NalReadMappedDword(Map.Address);
  _NalUnmapIt(&Map);
  NalDebugPrint(NAL_DEBUG_PCI, "the physical addres for RSD table is 0x%x\n", Rsdt);
  if (Rsdt == 0 || !_NalCopyPhysical(Rsdt, Header, kAcpiHeaderSize)) return 0;
  return std::memcmp(Header, "RSDT", 4) == 0 ? Rsdt : 0;
}

// The address of the table with the walk's signature among the RSDT's
// entries, 0 when none.
u64 _NalFindAcpiTable(u64 ScanStart, AcpiWalk Walk) {
  const char* Signature = Walk == AcpiWalk::kMcfg ? "MCFG" : "ASF!";
  u8 Header[kAcpiHeaderSize];
  u64 Rsdt = _NalRsdtOf(_NalScanForRsdp(ScanStart), Header);
  if (Rsdt == 0) Rsdt = _NalRsdtOf(_NalGetRsdpAddressOs(), Header);
  if (Rsdt == 0) return 0;
  u32 Length = _NalLe32(Header + 4);
  // A length below the header's own holds no entries.
  u32 Entries = Length > kAcpiHeaderSize ? (Length - kAcpiHeaderSize) / 4 : 0;
  NalDebugPrint(NAL_DEBUG_PCI,
                Walk == AcpiWalk::kAsf ? "max entries 0x%x\n" : "max entries in hex %x\n", Entries);
  if (Entries == 0) return 0;
  auto* Copy = static_cast<u8*>(NalAllocateMemory(Length, __FILE__, __LINE__));
  if (Copy == nullptr) return 0;
  u64 Found = 0;
  if (_NalCopyPhysical(Rsdt, Copy, Length)) {
    for (u32 i = 0; i < Entries; i++) {
      u32 Entry = _NalLe32(Copy + kAcpiHeaderSize + i * 4);
      NalDebugPrint(NAL_DEBUG_PCI,
                    Walk == AcpiWalk::kAsf ? "The physical address of Entry no. %d is %08x\n"
                                           : "The physical address of Entry no. %d is 0x%08x\n",
                    i, Entry);
      char Name[4] = {};
      if (!_NalCopyPhysical(Entry, Name, 4) || Name[0] == 0) continue;
      NalDebugPrint(NAL_DEBUG_PCI, "Some signature found\n");
      if (std::memcmp(Name, Signature, 4) != 0) {
        NalDebugPrint(NAL_DEBUG_PCI, Walk == AcpiWalk::kAsf ? "ASF signature doesnt match.\n"
                                                            : "ASF signature does not match\n");
        continue;
      }
      Found = Entry;
      break;
    }
  }
  NalFreeMemory(Copy, __FILE__, __LINE__);
  return Found;
}

}  // namespace

u32 _NalReadMappedDword(uintptr_t MappedAddress) {
  if (MappedAddress == 0) return 0;
  u32 Value = 0;
  NalKernelToUserMemcpy(&Value, reinterpret_cast<const void*>(MappedAddress), sizeof(Value));
  return Value;
}

u64 _NalScanForRsdp(u64 StartAddress) {
  for (u64 Address = StartAddress; Address < StartAddress + kBiosAreaSize; Address += 16) {
    char Bytes[8];
    if (!_NalCopyPhysical(Address, Bytes, sizeof(Bytes))) return 0;
    if (std::memcmp(Bytes, "RSD PTR ", 8) == 0) return Address;
  }
  return 0;
}

u64 _NalFindMcfgBaseAddress(u64 RsdpScanStart) {
  u64 Table = _NalFindAcpiTable(RsdpScanStart, AcpiWalk::kMcfg);
  if (Table == 0) return 0;
  u8 Mcfg[kMcfgReadSize];
  if (!_NalCopyPhysical(Table, Mcfg, sizeof(Mcfg))) return 0;
  u64 Base = 0;
  std::memcpy(&Base, Mcfg + kMcfgBaseOffset, sizeof(Base));
  return Base;
}

u32 _NalFindAsfTable(u32* TableLength, u64 RsdpScanStart) {
  u64 Table = _NalFindAcpiTable(RsdpScanStart, AcpiWalk::kAsf);
  if (Table != 0 && TableLength != nullptr) {
    u8 Length[4] = {};
    if (_NalCopyPhysical(Table + 4, Length, 4)) *TableLength = _NalLe32(Length);
  }
  return static_cast<u32>(Table);
}

NAL_STATUS NalGetPciExpressBaseAddress(NAL_DEVICE_LOCATION Location, u64* Address) {
  if (Address == nullptr) return NAL_INVALID_PARAMETER;
  if (!Global_McfgFound) {
    u64 Base = _NalFindMcfgBaseAddress(kBiosArea);
    if (Base == 0) {
      NalDebugPrint(NAL_DEBUG_PCI, "Mcfg ACPI table not found\n");
      return NAL_ACPI_TABLE_NOT_FOUND;
    }
    NalDebugPrint(NAL_DEBUG_PCI, "Mcfg ACPI table Base Address = %llX\n",
                  static_cast<unsigned long long>(Base));
    Global_McfgBase = Base;
    Global_McfgFound = true;
  } else {
    NalDebugPrint(NAL_DEBUG_PCI, "Mcfg ACPI table Base Address was already found = %llX\n",
                  static_cast<unsigned long long>(Global_McfgBase));
  }
  u32 Packed = Location.Pci.Location;
  *Address = Global_McfgBase | static_cast<u64>(NalPciLocationBus(Packed)) << 20 |
             static_cast<u64>(NalPciLocationDevice(Packed)) << 15 |
             static_cast<u64>(NalPciLocationFunction(Packed)) << 12;
  NalDebugPrint(NAL_DEBUG_PCI, "PCI-E Base Address for current adapter = %llX\n",
                static_cast<unsigned long long>(*Address));
  return NAL_SUCCESS;
}

NAL_STATUS NalCheckMcfgTable() {
  if (_NalScanForRsdp(kBiosArea) == 0) return NAL_RSDP_TABLE_NOT_FOUND;
  if (_NalFindMcfgBaseAddress(kBiosArea) == 0) {
    NalDebugPrint(NAL_DEBUG_PCI, "Mcfg table not found\n");
    return NAL_ACPI_TABLE_NOT_FOUND;
  }
  return NAL_SUCCESS;
}

NAL_STATUS NalCheckAsfTable() {
  u64 Rsdp = _NalScanForRsdp(kBiosArea);
  if (Rsdp == 0) return NAL_RSDP_TABLE_NOT_FOUND;
  u32 Length = 0;
  if (_NalFindAsfTable(&Length, Rsdp) == 0) return NAL_ACPI_TABLE_NOT_FOUND;
  return NAL_SUCCESS;
}

u64 _NalFindSmbiosEntryPoint() {
  Mapping Map;
  if (!_NalMap(kBiosArea, kBiosAreaSize, &Map)) return 0;
  u64 Found = 0;
  for (u32 Offset = 0; Offset + 4 <= kBiosAreaSize; Offset += 16) {
    if (std::memcmp(_NalAt(Map, Offset), "_SM_", 4) == 0) {
      Found = kBiosArea + Offset;
      break;
    }
  }
  _NalUnmapIt(&Map);
  return Found;
}

NAL_STATUS NalGetSmbiosTable(u8* EntryPoint, u8* Table, u32* Size) {
  u64 Entry = _NalFindSmbiosEntryPoint();
  if (Entry == 0) return NAL_NOT_IMPLEMENTED;
  if (EntryPoint == nullptr) return NAL_INVALID_PARAMETER;
  if (!_NalCopyPhysical(Entry, EntryPoint, NAL_SMBIOS_ENTRY_POINT_SIZE)) return NAL_MMAP_FAILED;
  u16 Length = 0;
  u32 Address = 0;
  std::memcpy(&Length, EntryPoint + 0x16, sizeof(Length));
  std::memcpy(&Address, EntryPoint + 0x18, sizeof(Address));
  if (Table == nullptr && Size == nullptr) return NAL_SUCCESS;
  if (Table == nullptr) {
    *Size = Length;
    return NAL_NOT_ENOUGH_SPACE;
  }
  if (Size == nullptr) return NAL_INVALID_PARAMETER;
  if (*Size < Length) {
    *Size = Length;
    return NAL_NOT_ENOUGH_SPACE;
  }
  Mapping Map;
  u32 Asked = Length;
  Map.Physical = Address;
  Map.Length = Length;
  NAL_STATUS Status = NalMmap(&Map.Address, Address, 0, &Asked);
  if (Status == NAL_SUCCESS && Map.Address != 0) {
    NalKernelToUserMemcpy(Table, _NalAt(Map, 0), Length);
    *Size = Length;
    _NalUnmapIt(&Map);
  }
  return Status;
}

uintptr_t _NalFindIrqRoutingTable(uintptr_t MappedE0000) {
  if (MappedE0000 == 0) return 0;
  for (u32 Offset = 0; Offset + kPirHeaderSize <= kBiosAreaSize; Offset += 16) {
    const auto* At = reinterpret_cast<const u8*>(MappedE0000 + Offset);
    if (std::memcmp(At, "$PIR", 4) != 0) continue;
    u8 Header[kPirHeaderSize];
    NalKernelToUserMemcpy(Header, At, sizeof(Header));
    u16 TableSize = 0;
    std::memcpy(&TableSize, Header + 6, sizeof(TableSize));
    // Valid: larger than its header, whole 16-byte slots, inside the area.
    if (TableSize > kPirHeaderSize && TableSize % 16 == 0 && Offset + TableSize <= kBiosAreaSize) {
      return MappedE0000 + Offset;
    }
    NalDebugPrint(NAL_DEBUG_PCI, "IRQ table size of %d bytes not valid.\n", TableSize);
  }
  return 0;
}

NAL_STATUS NalGetIrqRoutingTable(u8* Buffer, u32* Size) {
  auto* Header = static_cast<u8*>(NalAllocateMemory(kPirHeaderSize, __FILE__, __LINE__));
  if (Header == nullptr) return NAL_RESOURCE_ALLOCATION_FAILED;
  Mapping Map;
  Map.Physical = kBiosArea;
  Map.Length = kBiosAreaSize;
  u32 Asked = kBiosAreaSize;
  NAL_STATUS Status = NalMmap(&Map.Address, static_cast<u32>(kBiosArea), 0, &Asked);
  if (Status != NAL_SUCCESS || Map.Address == 0) {
    NalFreeMemory(Header, __FILE__, __LINE__);
    return Status != NAL_SUCCESS ? Status : NAL_MMAP_FAILED;
  }
  uintptr_t Table = _NalFindIrqRoutingTable(Map.Address);
  if (Table == 0) {
    Status = NAL_NOT_IMPLEMENTED;
  } else {
    NalKernelToUserMemcpy(Header, reinterpret_cast<const void*>(Table), kPirHeaderSize);
    u16 TableSize = 0;
    std::memcpy(&TableSize, Header + 6, sizeof(TableSize));
    if (Size == nullptr) {
      Status = NAL_INVALID_PARAMETER;
    } else if (*Size < TableSize) {
      *Size = TableSize;
      Status = NAL_NOT_ENOUGH_SPACE;
    } else if (Buffer == nullptr) {
      *Size = TableSize;
      Status = NAL_INVALID_PARAMETER;
    } else {
      *Size = TableSize;
      NalKernelToUserMemcpy(Buffer, reinterpret_cast<const void*>(Table), TableSize);
      Status = NAL_SUCCESS;
    }
  }
  NalFreeMemory(Header, __FILE__, __LINE__);
  _NalUnmapIt(&Map);
  return Status;
}

u64 _NalSearchIbftChunk(u64 Start, u32 Size) {
  if (Size <= kIbftReadSize) return 0;
  Mapping Map;
  if (!_NalMap(Start, Size, &Map)) return 0;
  u64 Found = 0;
  for (u32 Offset = 0; Offset < Size - kIbftReadSize; Offset += 16) {
    if (std::memcmp(_NalAt(Map, Offset), "iBFT", 4) != 0) continue;
    NalDebugPrint(kDebugIbft,
                  "Found a match for the table's signature. Checking for VELMAR OEM ID\n");
    u8 Header[kIbftHeaderSize];
    NalKernelToUserMemcpy(Header, _NalAt(Map, Offset), sizeof(Header));
    if (std::memcmp(Header + kIbftOemIdOffset, nalids::kIbftOemId, 5) == 0) {
      NalDebugPrint(kDebugIbft, "OEM ID Matched. Returning address of the table.\n");
      Found = Start + Offset;
      break;
    }
    char OemId[7] = {};
    std::memcpy(OemId, Header + kIbftOemIdOffset, 6);
    NalDebugPrint(kDebugIbft, "OEM ID did not match (%s)\n", OemId);
  }
  _NalUnmapIt(&Map);
  return Found;
}

u64 _NalFindIbftTable() {
  u32 Chunk = 0x60000;
  bool Mapped = false;
  while (Chunk > kIbftReadSize) {
    Mapping Map;
    if (_NalMap(kIbftAreaStart, Chunk, &Map)) {
      _NalUnmapIt(&Map);
      Mapped = true;
      break;
    }
    Chunk /= 2;
  }
  NalDebugPrint(kDebugIbft, "Scanning low mem for iBFT table in %d byte chunks\n", Chunk);
  if (!Mapped) {
    NalDebugPrint(kDebugIbft, "NalMmapFailed, cannot look for iSCSI table\n");
    return 0;
  }
  for (u64 Start = kIbftAreaStart; Start < kIbftAreaEnd - kIbftReadSize; Start += Chunk) {
    u64 Found = _NalSearchIbftChunk(Start, Chunk);
    if (Found != 0) {
      NalDebugPrint(kDebugIbft, "Found iSCSI table at address 0x%08x\n", static_cast<u32>(Found));
      return Found;
    }
  }
  return 0;
}

BOOLEAN NalIsIscsiBootAdapter(NAL_DEVICE_LOCATION* Location) {
  if (Location == nullptr) return FALSE;
  auto* Table = static_cast<u8*>(NalAllocateMemory(kIbftReadSize, __FILE__, __LINE__));
  if (Table == nullptr) return FALSE;
  NalDebugPrint(kDebugIbft, "Testing adapter for iSCSI boot\n");
  BOOLEAN Found = FALSE;
  u64 Ibft = _NalFindIbftTable();
  if (Ibft != 0) {
    NalDebugPrint(kDebugIbft, "Table was found. Comparing bus/dev/funcs.\n");
    if (_NalCopyPhysical(Ibft, Table, kIbftReadSize)) {
      u32 Packed = Location->Pci.Location;
      const u32 Offsets[2] = {kIbftNic1Offset, kIbftNic2Offset};
      const char* Texts[2] = {"Testing against nic 1 @ b/d/f = %d/%d/%d\n",
                              "Testing against nic 2 @ b/d/f = %d/%d/%d\n"};
      for (u32 Nic = 0; Nic < 2 && !Found; Nic++) {
        u16 Address = 0;
        std::memcpy(&Address, Table + Offsets[Nic], sizeof(Address));
        u32 Bus = Address >> 8, Device = (Address >> 3) & 0x1F, Function = Address & 0x7;
        NalDebugPrint(kDebugIbft, Texts[Nic], Bus, Device, Function);
        Found = Bus == NalPciLocationBus(Packed) && Device == NalPciLocationDevice(Packed) &&
                Function == NalPciLocationFunction(Packed);
      }
      NalDebugPrint(kDebugIbft, "iSCSI table was %s\n", Found ? "Found" : "Not Found");
    }
  }
  NalFreeMemory(Table, __FILE__, __LINE__);
  return Found;
}
