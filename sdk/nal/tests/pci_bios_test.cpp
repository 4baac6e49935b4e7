// Firmware-table lookups over tables placed in the simulated machine's low
// memory: RSDP, RSDT, MCFG, ASF!, the SMBIOS entry point, the PCI IRQ
// routing table and the iSCSI boot firmware table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nalbios.h"
#include "nalpciexp.h"
#include "pci_machine.h"

namespace {

using namespace pcitest;

constexpr u32 kRsdt = 0x80000;
constexpr u32 kMcfg = 0x81000;
constexpr u32 kAsf = 0x82000;
constexpr u32 kOther = 0x84000;
constexpr u32 kSmbiosTable = 0x83000;

class PciBiosTest : public TopologyTest {
 protected:
  void SetUp() override {
    TopologyTest::SetUp();
    Start({});
    low_ = machine_->low_memory();
  }
  void Put32(u32 at, u32 v) { std::memcpy(low_ + at, &v, 4); }
  void Put16(u32 at, u16 v) { std::memcpy(low_ + at, &v, 2); }
  void Put64(u32 at, u64 v) { std::memcpy(low_ + at, &v, 8); }
  void PutText(u32 at, const char* text) { std::memcpy(low_ + at, text, std::strlen(text)); }

  void PlaceRsdp(u32 at, u32 rsdt) {
    PutText(at, "RSD PTR ");
    Put32(at + 16, rsdt);
  }
  // An RSDT of the given length listing the entries (as many as fit).
  void PlaceRsdt(u32 length, const std::vector<u32>& entries) {
    PutText(kRsdt, "RSDT");
    Put32(kRsdt + 4, length);
    for (size_t i = 0; i < entries.size(); i++) Put32(kRsdt + 36 + 4 * i, entries[i]);
  }
  void PlaceAcpiTables(u64 mcfg_base) {
    PlaceRsdp(0xE0010, kRsdt);
    PlaceRsdt(36 + 12, {kOther, kAsf, kMcfg});
    PutText(kOther, "FACP");
    Put32(kOther + 4, 36);
    PutText(kAsf, "ASF!");
    Put32(kAsf + 4, 0x58);
    PutText(kMcfg, "MCFG");
    Put32(kMcfg + 4, 60);
    Put64(kMcfg + 44, mcfg_base);
  }

  u8* low_ = nullptr;
};

TEST_F(PciBiosTest, RsdpIsFoundOnlyInsideItsRange) {
  EXPECT_EQ(_NalScanForRsdp(0x40000), 0u);
  PlaceRsdp(0x60000, kRsdt);  // start + 128 KiB: outside
  EXPECT_EQ(_NalScanForRsdp(0x40000), 0u);
  PlaceRsdp(0x5FFF0, kRsdt);  // the last step
  EXPECT_EQ(_NalScanForRsdp(0x40000), 0x5FFF0u);
  EXPECT_EQ(NalCheckMcfgTable(), NAL_RSDP_TABLE_NOT_FOUND);
}

TEST_F(PciBiosTest, McfgKeepsAllBitsOfItsBase) {
  PlaceAcpiTables(0x2C0000000ull);
  EXPECT_EQ(NalCheckMcfgTable(), NAL_SUCCESS);
  EXPECT_EQ(_NalFindMcfgBaseAddress(0xE0000), 0x2C0000000ull);
  u64 address = 0;
  ASSERT_EQ(NalGetPciExpressBaseAddress(Packed({1, 2, 3, 4}), &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0x2C0000000ull | 2u << 20 | 3u << 15 | 4u << 12);
  u64 base = 0;
  ASSERT_EQ(NalGetPciExConfigBase(&base), NAL_SUCCESS);
  EXPECT_EQ(base, 0x2C0000000ull);

  u32 length = 0;
  EXPECT_EQ(_NalFindAsfTable(&length, 0xE0000), kAsf);
  EXPECT_EQ(length, 0x58u);
  EXPECT_EQ(NalCheckAsfTable(), NAL_SUCCESS);
}

TEST_F(PciBiosTest, McfgMissingIsNotCached) {
  PlaceAcpiTables(0);
  PutText(kMcfg, "XXXX");
  u64 address = 0;
  EXPECT_EQ(NalGetPciExpressBaseAddress(Packed({}), &address), NAL_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(NalCheckMcfgTable(), NAL_ACPI_TABLE_NOT_FOUND);
  u32 value = 0;
  EXPECT_EQ(NalReadPciExConfig32(Packed({}), 0, &value), NAL_ACPI_TABLE_NOT_FOUND);
  PutText(kMcfg, "MCFG");
  Put64(kMcfg + 44, 0xB0000000);
  ASSERT_EQ(NalGetPciExpressBaseAddress(Packed({}), &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0xB0000000u);
}

// Memory-mapped configuration: each function's 4 KiB at base | bus << 20 |
// device << 15 | function << 12 (here a stretch of low memory stands for
// the area).
TEST_F(PciBiosTest, MappedConfigurationAccessReachesTheFunctionsPage) {
  PlaceAcpiTables(0x40000);
  const u32 page = 0x40000 | 1u << 15 | 2u << 12;
  NAL_DEVICE_LOCATION fn = Packed({0, 0, 1, 2});
  Put32(page + 0x10, 0xFEEDBEEF);
  u32 value = 0;
  ASSERT_EQ(NalReadPciExConfig32(fn, 4, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xFEEDBEEFu);
  EXPECT_EQ(NalReadPciExConfig32(fn, 1024, &value), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalWritePciExConfig32(fn, 1023, 0x01020304), NAL_SUCCESS);
  EXPECT_EQ(low_[page + 4092], 0x04);

  u8 bytes[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(NalWritePCiExConfigSpace(fn, 0x101, 6, bytes), NAL_SUCCESS);
  u8 back[8] = {};
  ASSERT_EQ(NalReadPciExConfigspace(fn, 0x100, 8, back), NAL_SUCCESS);
  EXPECT_EQ(back[1], 1);
  EXPECT_EQ(back[6], 6);
  EXPECT_EQ(NalReadPciExConfigspace(fn, 4090, 8, back), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePCiExConfigSpace(fn, 4096, 1, bytes), NAL_INVALID_PARAMETER);
}

// The walk never reads past the table: a length that holds no entries, or
// one below the header's own, finds nothing.
TEST_F(PciBiosTest, RsdtLengthsWithoutEntries) {
  for (u32 length : {36u, 35u, 20u, 0u}) {
    SCOPED_TRACE(length);
    PlaceAcpiTables(0xB0000000);
    PlaceRsdt(length, {kMcfg});
    EXPECT_EQ(_NalFindMcfgBaseAddress(0xE0000), 0u);
    EXPECT_EQ(_NalFindAsfTable(nullptr, 0xE0000), 0u);
  }
  PlaceRsdt(40, {kMcfg});
  EXPECT_EQ(_NalFindMcfgBaseAddress(0xE0000), 0xB0000000u);
}

TEST_F(PciBiosTest, SmbiosTableFollowsTheSizeProtocol) {
  u8 entry[NAL_SMBIOS_ENTRY_POINT_SIZE];
  EXPECT_EQ(NalGetSmbiosTable(entry, nullptr, nullptr), NAL_NOT_IMPLEMENTED);
  PutText(0xF0020, "_SM_");
  Put16(0xF0020 + 0x16, 0x40);
  Put32(0xF0020 + 0x18, kSmbiosTable);
  for (u32 i = 0; i < 0x40; i++) low_[kSmbiosTable + i] = static_cast<u8>(i + 1);
  EXPECT_EQ(_NalFindSmbiosEntryPoint(), 0xF0020u);

  EXPECT_EQ(NalGetSmbiosTable(nullptr, nullptr, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetSmbiosTable(entry, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(entry, "_SM_", 4), 0);
  u32 size = 0;
  EXPECT_EQ(NalGetSmbiosTable(entry, nullptr, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x40u);
  u8 table[0x40] = {};
  size = 0x3F;
  EXPECT_EQ(NalGetSmbiosTable(entry, table, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(NalGetSmbiosTable(entry, table, nullptr), NAL_INVALID_PARAMETER);
  size = sizeof(table);
  ASSERT_EQ(NalGetSmbiosTable(entry, table, &size), NAL_SUCCESS);
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[0x3F], 0x40);
}

TEST_F(PciBiosTest, IrqRoutingTablesWithBadSizesAreSkipped) {
  u32 size = 0;
  EXPECT_EQ(NalGetIrqRoutingTable(nullptr, &size), NAL_NOT_IMPLEMENTED);
  PutText(0xF1000, "$PIR");
  Put16(0xF1000 + 6, 32);  // no slots
  PutText(0xF2000, "$PIR");
  Put16(0xF2000 + 6, 0x38);  // not whole slots
  PutText(0xF3000, "$PIR");
  Put16(0xF3000 + 6, 0x40);
  low_[0xF3000 + 0x3F] = 0x99;

  EXPECT_EQ(NalGetIrqRoutingTable(nullptr, nullptr), NAL_INVALID_PARAMETER);
  size = 0x10;
  EXPECT_EQ(NalGetIrqRoutingTable(nullptr, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x40u);
  EXPECT_EQ(NalGetIrqRoutingTable(nullptr, &size), NAL_INVALID_PARAMETER);
  u8 table[0x40] = {};
  ASSERT_EQ(NalGetIrqRoutingTable(table, &size), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(table, "$PIR", 4), 0);
  EXPECT_EQ(table[0x3F], 0x99);
}

TEST_F(PciBiosTest, IscsiBootTableOfTheMakerNamesTheAdapters) {
  NAL_DEVICE_LOCATION nic = Packed({0, 2, 0, 1});
  EXPECT_FALSE(NalIsIscsiBootAdapter(&nic));
  // Another maker's table first, then the maker's own.
  PutText(0xB0000, "iBFT");
  PutText(0xB0000 + 10, "OTHER1");
  Put16(0xB0000 + 0xF8, 2 << 8 | 0 << 3 | 1);
  EXPECT_EQ(_NalFindIbftTable(), 0u);
  EXPECT_FALSE(NalIsIscsiBootAdapter(&nic));

  PutText(0xC0000, "iBFT");
  PutText(0xC0000 + 10, nalids::kIbftOemId);
  Put16(0xC0000 + 0xF8, 7 << 8);
  Put16(0xC0000 + 0x198, 2 << 8 | 0 << 3 | 1);
  EXPECT_EQ(_NalFindIbftTable(), 0xC0000u);
  EXPECT_TRUE(NalIsIscsiBootAdapter(&nic));
  NAL_DEVICE_LOCATION other = Packed({0, 2, 0, 0});
  EXPECT_FALSE(NalIsIscsiBootAdapter(&other));
}

}  // namespace
