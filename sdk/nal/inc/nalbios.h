// Firmware-table lookups in physical memory: the ACPI RSDP, RSDT, MCFG and
// ASF! tables, the SMBIOS entry point, the PCI IRQ routing table and the
// iSCSI boot firmware table. Every table is read through mappings of the
// kernel driver, never outside the table's own length.
#pragma once

#include "naldevice.h"
#include "naltypes.h"

inline constexpr u32 NAL_SMBIOS_ENTRY_POINT_SIZE = 31;

// The memory-mapped configuration address of the location's function (the
// MCFG base with bus << 20, device << 15, function << 12): 0 or 0xC86A1002.
// The base keeps all 64 bits of the table's field.
NAL_STATUS NalGetPciExpressBaseAddress(NAL_DEVICE_LOCATION Location, u64* Address);
NAL_STATUS NalCheckMcfgTable();
NAL_STATUS NalCheckAsfTable();
BOOLEAN NalIsIscsiBootAdapter(NAL_DEVICE_LOCATION* Location);
NAL_STATUS NalGetSmbiosTable(u8* EntryPoint, u8* Table, u32* Size);
NAL_STATUS NalGetIrqRoutingTable(u8* Buffer, u32* Size);

u64 _NalScanForRsdp(u64 StartAddress);
u64 _NalFindMcfgBaseAddress(u64 RsdpScanStart);
u32 _NalFindAsfTable(u32* TableLength, u64 RsdpScanStart);
u64 _NalFindSmbiosEntryPoint();
uintptr_t _NalFindIrqRoutingTable(uintptr_t MappedE0000);
u64 _NalFindIbftTable();
u64 _NalSearchIbftChunk(u64 Start, u32 Size);
u32 _NalReadMappedDword(uintptr_t MappedAddress);
