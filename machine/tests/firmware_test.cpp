// Firmware tables in low memory: where they are, their standard layouts and
// checksums, and the fault options.
#include "sim/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include <cstring>
#include <string>

#include "sim/description.h"
#include "sim/test_device.h"

namespace sim {
namespace {

using namespace firmware;

uint8_t U8(SimMachine& m, uint64_t at) {
  return m.low_memory()[at];
}
uint16_t U16(SimMachine& m, uint64_t at) {
  return static_cast<uint16_t>(U8(m, at) | U8(m, at + 1) << 8);
}
uint32_t U32(SimMachine& m, uint64_t at) {
  return U16(m, at) | uint32_t{U16(m, at + 2)} << 16;
}
std::string Text(SimMachine& m, uint64_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(m.low_memory() + at), n);
}
uint8_t Sum(SimMachine& m, uint64_t at, uint64_t n) {
  uint8_t s = 0;
  for (uint64_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + U8(m, at + i));
  return s;
}
// The first 16-byte step in [from, from + length) holding `signature`.
uint64_t Scan(SimMachine& m, uint64_t from, uint64_t length, const char* signature) {
  size_t n = std::strlen(signature);
  for (uint64_t at = from; at + n <= from + length; at += 16)
    if (std::memcmp(m.low_memory() + at, signature, n) == 0) return at;
  return 0;
}

// The ACPI chain as software follows it: RSDP in the BIOS area, RSDT, then
// the entry with the signature.
uint64_t FindAcpi(SimMachine& m, const char* signature) {
  uint64_t rsdp = Scan(m, kBiosAreaStart, 0x20000, "RSD PTR ");
  if (!rsdp) return 0;
  uint32_t rsdt = U32(m, rsdp + 16);
  if (Text(m, rsdt, 4) != "RSDT") return 0;
  for (uint32_t i = 0; i < (U32(m, rsdt + 4) - 36) / 4; ++i) {
    uint32_t entry = U32(m, rsdt + 36 + 4 * i);
    if (Text(m, entry, 4) == signature) return entry;
  }
  return 0;
}

TEST(Firmware, AcpiChainLeadsToMcfgWithTheEcamBaseAndToAsf) {
  auto m = BuildTestBenchMachine();
  uint64_t rsdp = Scan(*m, kBiosAreaStart, 0x20000, "RSD PTR ");
  ASSERT_EQ(rsdp, kRsdp);
  EXPECT_EQ(Sum(*m, rsdp, 20), 0);
  uint32_t rsdt = U32(*m, rsdp + 16);
  EXPECT_EQ(Text(*m, rsdt, 4), "RSDT");
  EXPECT_EQ(U32(*m, rsdt + 4), 36u + 8);  // two entries
  EXPECT_EQ(Sum(*m, rsdt, U32(*m, rsdt + 4)), 0);

  uint64_t mcfg = FindAcpi(*m, "MCFG");
  ASSERT_NE(mcfg, 0u);
  EXPECT_EQ(U32(*m, mcfg + 4), 60u);
  EXPECT_EQ(Sum(*m, mcfg, 60), 0);
  EXPECT_EQ(U32(*m, mcfg + 44), m->layout().ecam_base);  // base, low half
  EXPECT_EQ(U32(*m, mcfg + 48), 0u);                     // high half
  EXPECT_EQ(U16(*m, mcfg + 52), 0u);                     // segment
  EXPECT_EQ(U8(*m, mcfg + 54), 0u);                      // buses 0-255
  EXPECT_EQ(U8(*m, mcfg + 55), 0xFFu);

  uint64_t asf = FindAcpi(*m, "ASF!");
  ASSERT_NE(asf, 0u);
  EXPECT_EQ(Sum(*m, asf, U32(*m, asf + 4)), 0);
  EXPECT_EQ(U8(*m, asf + 36) & 0x7F, 0u);  // ASF_INFO, the last record
}

TEST(Firmware, SmbiosEntryPointDescribesItsStructureTable) {
  auto m = BuildTestBenchMachine();
  uint64_t entry = Scan(*m, kBiosAreaStart, 0x20000, "_SM_");
  ASSERT_EQ(entry, kSmbiosEntry);
  EXPECT_EQ(U8(*m, entry + 5), 0x1Fu);  // 31 bytes
  EXPECT_EQ(Sum(*m, entry, 31), 0);
  EXPECT_EQ(Text(*m, entry + 0x10, 5), "_DMI_");
  EXPECT_EQ(Sum(*m, entry + 0x10, 15), 0);  // intermediate checksum
  uint16_t length = U16(*m, entry + 0x16);
  uint32_t table = U32(*m, entry + 0x18);
  EXPECT_EQ(U16(*m, entry + 0x1C), 3u);  // BIOS, system, end
  // Walk the structures: formatted part, then strings up to a double NUL.
  uint64_t at = table;
  std::vector<uint8_t> types;
  while (at < table + length) {
    types.push_back(U8(*m, at));
    uint64_t s = at + U8(*m, at + 1);
    while (U8(*m, s) || U8(*m, s + 1)) ++s;
    at = s + 2;
  }
  EXPECT_EQ(at, table + length);
  EXPECT_EQ(types, (std::vector<uint8_t>{0, 1, 127}));
}

TEST(Firmware, IrqRoutingTableHasOneSlotEntryPerDevice) {
  auto m = BuildTestBenchMachine();
  uint64_t pir = Scan(*m, kBiosAreaStart, 0x20000, "$PIR");
  ASSERT_EQ(pir, kPir);
  uint16_t size = U16(*m, pir + 6);
  // 00:02, the family adapters (00:04), 00:19, 00:1C, 10:00
  const unsigned slots = 4 + std::size(kDefaultFamilyAdapters);
  EXPECT_EQ(size, 32u + 16 * slots);
  EXPECT_EQ(size % 16, 0u);
  EXPECT_EQ(Sum(*m, pir, size), 0);
  EXPECT_EQ(U8(*m, pir + 32), 0u);                    // bus of the first entry
  EXPECT_EQ(U8(*m, pir + 33), 2u << 3);               // device 2
  EXPECT_EQ(U8(*m, pir + 32 + 16 * (slots - 1)), kBenchSlotBus);  // the slot device, last
  EXPECT_NE(U8(*m, pir + 34), 0u);                    // INTA routed to a link
}

TEST(Firmware, IbftNamesTheBootNicByItsPciAddressAndMac) {
  auto m = BuildTestBenchMachine();
  uint64_t ibft = Scan(*m, kIbftAreaStart, kAreaEnd - kIbftAreaStart, "iBFT");
  ASSERT_EQ(ibft, kIbft);
  uint32_t length = U32(*m, ibft + 4);
  EXPECT_GE(length, 470u);
  EXPECT_EQ(Sum(*m, ibft, length), 0);
  EXPECT_EQ(Text(*m, ibft + 10, 6), kDefaultIbftOemId);
  EXPECT_EQ(U8(*m, ibft + kIbftControl), 1u);
  EXPECT_EQ(U16(*m, ibft + kIbftControl + 10), kIbftNic[0]);  // NIC 0 offset
  EXPECT_EQ(U16(*m, ibft + kIbftControl + 14), 0u);           // no NIC 1
  EXPECT_EQ(U16(*m, ibft + 0xF8), kBenchSlotBus << 8);      // NIC 1: bus 10, device 0
  EXPECT_EQ(U16(*m, ibft + 0x198), 0u);
  auto* dev = m->ModelAt<TestDevice>(kBenchSlotDevice);
  MacAddress mac = dev->port().PermanentMacAddress();
  EXPECT_EQ(std::memcmp(m->low_memory() + ibft + kIbftNic[0] + 90, mac.data(), 6), 0);
}

TEST(Firmware, DescriptionSetsTheIbftOemIdAndNics) {
  auto m = LoadMachine(R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device"},
                                  {"location": "0000:05:01.2", "model": "sim-test-device"}],
                          "firmware": {"ibft_oem_id": "ACME", "ibft_decoy": true,
                                       "iscsi_nics": ["0000:05:01.2", "0000:00:02.0"]}})");
  // The decoy with another OEM ID comes first in the scan.
  uint64_t first = Scan(*m, kIbftAreaStart, kAreaEnd - kIbftAreaStart, "iBFT");
  EXPECT_EQ(first, kIbftDecoy);
  EXPECT_EQ(Text(*m, first + 10, 6), std::string("OTHERS"));
  EXPECT_EQ(Text(*m, kIbft + 10, 6), std::string("ACME\0\0", 6));
  EXPECT_EQ(U16(*m, kIbft + 0xF8), 0x050Au);  // bus 5, device 1, function 2
  EXPECT_EQ(U16(*m, kIbft + 0x198), 0x0010u);
  EXPECT_EQ(Sum(*m, kIbft, U32(*m, kIbft + 4)), 0);

  // Without boot NICs there is no iBFT.
  auto plain =
      LoadMachine(R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device"}]})");
  EXPECT_EQ(Scan(*plain, kIbftAreaStart, kAreaEnd - kIbftAreaStart, "iBFT"), 0u);
  EXPECT_NE(FindAcpi(*plain, "MCFG"), 0u);
}

struct ChecksumCase {
  const char* table;
  uint64_t at;
  uint64_t length;  // 0: the Length field at +4
};

TEST(Firmware, BadChecksumFaultBreaksOnlyTheNamedTable) {
  for (ChecksumCase c : {ChecksumCase{"RSDP", kRsdp, 20}, ChecksumCase{"RSDT", kRsdt, 0},
                         ChecksumCase{"MCFG", kMcfg, 0}, ChecksumCase{"ASF!", kAsf, 0},
                         ChecksumCase{"SMBIOS", kSmbiosEntry, 31}, ChecksumCase{"$PIR", kPir, 0},
                         ChecksumCase{"iBFT", kIbft, 0}}) {
    SCOPED_TRACE(c.table);
    auto m = BuildTestBenchMachine();
    FirmwareConfig config;
    config.iscsi_nics = {kBenchSlotDevice};
    config.bad_checksum = {c.table};
    InstallFirmwareTables(*m, config);
    auto length = [&](uint64_t at, uint64_t given) -> uint64_t {
      if (given) return given;
      return at == kPir ? U16(*m, at + 6) : U32(*m, at + 4);
    };
    EXPECT_NE(Sum(*m, c.at, length(c.at, c.length)), 0);
    for (ChecksumCase o :
         {ChecksumCase{"RSDP", kRsdp, 20}, ChecksumCase{"MCFG", kMcfg, 0},
          ChecksumCase{"SMBIOS", kSmbiosEntry, 31}, ChecksumCase{"iBFT", kIbft, 0}})
      if (std::string(o.table) != c.table) {
        EXPECT_EQ(Sum(*m, o.at, length(o.at, o.length)), 0) << o.table;
      }
  }
}

TEST(Firmware, LengthSizeAndPlacementFaults) {
  // An RSDT of 36 bytes: no entries, so no MCFG to be found.
  auto m = LoadMachine(R"({"firmware": {"rsdt_length": 36}})");
  EXPECT_EQ(U32(*m, kRsdt + 4), 36u);
  EXPECT_EQ(Sum(*m, kRsdt, 36 + 8), 0);  // the bytes written still sum to 0
  EXPECT_EQ(FindAcpi(*m, "MCFG"), 0u);

  // $PIR with an invalid size.
  m = LoadMachine(R"({"firmware": {"pir_size": 32}})");
  EXPECT_EQ(U16(*m, kPir + 6), 32u);

  // The RSDP at the last 16-byte step of the scanned area.
  m = LoadMachine(R"({"firmware": {"rsdp_address": "0xFFFE0"}})");
  EXPECT_EQ(Scan(*m, kBiosAreaStart, 0x20000, "RSD PTR "), 0xFFFE0u);
  EXPECT_NE(FindAcpi(*m, "MCFG"), 0u);

  // Left out tables; MCFG also goes without ECAM.
  m = LoadMachine(R"({"firmware": {"omit": ["RSDP", "SMBIOS", "$PIR"]}})");
  EXPECT_EQ(Scan(*m, kBiosAreaStart, 0x20000, "RSD PTR "), 0u);
  EXPECT_EQ(Scan(*m, kBiosAreaStart, 0x20000, "_SM_"), 0u);
  EXPECT_EQ(Scan(*m, kBiosAreaStart, 0x20000, "$PIR"), 0u);
  m = LoadMachine(R"({"memory": {"ecam_base": 0}, "firmware": {"omit": ["ASF!"]}})");
  EXPECT_EQ(U32(*m, kRsdt + 4), 36u);
  EXPECT_EQ(FindAcpi(*m, "MCFG"), 0u);
}

TEST(Firmware, TablesAreReachedThroughTheMachinesMapping) {
  auto m = BuildTestBenchMachine();
  Region r;
  ASSERT_TRUE(m->Resolve(kBiosAreaStart, 0x20000, &r));
  ASSERT_NE(r.ram, nullptr);
  EXPECT_EQ(std::memcmp(r.ram + (kRsdp - r.base), "RSD PTR ", 8), 0);
  EXPECT_EQ(m->HostOf(kIbftAreaStart, 0x60000), m->low_memory() + kIbftAreaStart);
}

}  // namespace
}  // namespace sim
