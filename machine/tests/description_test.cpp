/*
 * Checks that a JSON machine description becomes the machine it describes, that a wrong one is
 * refused with a message naming the field at fault, and which machine Machine::Current() hands
 * out. LoadMachine and LoadMachineFile give a SimMachine or throw MachineError, and the tests look
 * at the result through configuration space, BAR windows, network ports and the DMA arena. The
 * tests of the current machine share the installed machine and the DIAG_MACHINE_FILE variable
 * across the process, so they set or clear what they depend on before they ask. A small model
 * registered near the end shows a description reaching named faults inside a model.
 */
#include "sim/description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <tuple>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/faults.h"
#include "sim/model.h"
#include "sim/test_device.h"

namespace sim {
namespace {

// Reads a register of a function's BAR through the physical address space.
uint64_t ReadBar(SimMachine& m, const PciAddress& at, int bar, uint32_t offset) {
  // Null when no function sits at the address; the check below tests it before the first use.
  PciDevice* f = m.DeviceAt(at);
  Region r;
  // Resolve finds the region that holds the physical address. A region without a register target,
  // such as plain memory, counts as a failure too.
  if (!f || !m.Resolve(f->BarAddress(bar) + offset, 4, &r) || !r.mmio) {
    // Marks the test as failed but does not leave it. The 0 returned next may equal what the
    // caller expects, so this report is what keeps a missing window from passing unnoticed.
    ADD_FAILURE() << "no register window at " << FormatPciAddress(at);
    return 0;
  }
  // The target takes offsets from the start of its region, not physical addresses. With a BAR and
  // region at 0xD0020000, offset 0x10 becomes 0xD0020010 - 0xD0020000 = 0x10.
  return r.mmio->Read(f->BarAddress(bar) + offset - r.base, 4);
}

// The process ID in the name keeps test programs that run at the same time from overwriting each
// other's files. The caller has to unlink the file.
std::string TempFile(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + name + "." + std::to_string(getpid());
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the path is returned.
  std::ofstream(path) << text;
  return path;
}

// The first device takes the defaults throughout; the second overrides its identity and BAR and
// sits at the highest device and function number. Numbers appear as hexadecimal strings, strings
// with a size suffix and plain JSON numbers. The three faults name their register in three ways:
// by name, by name and element, and by BAR and offset.
constexpr char kFull[] = R"({
  "memory": {
    "dma_arena_base": "0x80000000",
    "dma_arena_size": "16M",
    "mmio_base": "0xD0000000",
    "mmio_size": "256M",
    "dma_faults": {"fail_next": 1}
  },
  "pci": [
    {"location": "0000:00:02.0", "model": "sim-test-device"},
    {"location": "0001:3a:1f.7", "model": "sim-test-device",
     "params": {"device_id": "0x00F0", "subsystem_id": 7, "bar0_size": "8K",
                "bar0_64bit": false},
     "faults": [{"register": "SCRATCH", "stuck_at_1": "0x80000000"},
                {"register": "TABLE", "index": 3, "fail": true},
                {"bar": 0, "register": 16, "stuck_at_0": "0x1"}],
     "trace": true}
  ]
})";

// Follows the fields of kFull through to the finished machine. The DMA part comes last and depends
// on no allocation having been made before it, since fail_next counts allocations.
TEST(Description, FullFileBuildsWhatItSays) {
  std::unique_ptr<SimMachine> m = LoadMachine(kFull);
  EXPECT_EQ(m->layout().dma_arena_base, 0x80000000u);
  EXPECT_EQ(m->layout().dma_arena_size, 16u << 20);
  // An ASSERT, because the checks below make no sense unless both entries became functions.
  ASSERT_EQ(m->PciFunctions().size(), 2u);

  PciAddress second{1, 0x3A, 0x1F, 7};
  PciDevice* f = m->DeviceAt(second);
  ASSERT_NE(f, nullptr);
  // Configuration dword 0 is the device ID above the vendor ID: 0x00F0 comes from the description,
  // and 0x7E57 is the default vendor that the entry leaves alone.
  EXPECT_EQ(f->ConfigRead32(0), 0x00F07E57u);
  // The dword at 0x2C holds the subsystem vendor in its lower half and the subsystem ID in its
  // upper half, hence the shift.
  EXPECT_EQ(f->ConfigRead32(0x2C) >> 16, 7u);
  EXPECT_EQ(f->bar_spec(0).kind, BarKind::kMemory32);
  EXPECT_EQ(f->bar_spec(0).size, 8192u);
  // BARs are placed from mmio_base upward. The first device's default BAR takes 0x20000 bytes from
  // 0xD0000000, which puts the second device's BAR at 0xD0020000.
  EXPECT_EQ(m->DeviceAt({0, 0, 2, 0})->BarAddress(0), 0xD0000000u);
  EXPECT_EQ(f->BarAddress(0), 0xD0020000u);

  // The device's own ID register has the halves the other way round from configuration space:
  // vendor above, device below.
  EXPECT_EQ(ReadBar(*m, second, 0, testdev::kId), 0x7E5700F0u);
  // SCRATCH resets to 0 and nothing has written it, so what reads back is bit 31, stuck at 1.
  EXPECT_EQ(ReadBar(*m, second, 0, testdev::kScratch), 0x80000000u);
  // TABLE elements are 4 bytes apart, so element 3, the failing one, is at byte 12. A failing
  // register reads as all ones.
  EXPECT_EQ(ReadBar(*m, second, 0, testdev::kTable + 12), 0xFFFFFFFFu);
  EXPECT_EQ(ReadBar(*m, {0, 0, 2, 0}, 0, testdev::kScratch), 0u);  // faults are per device
  // The entry asks for a trace, so the accesses made above must have left something in it.
  EXPECT_FALSE(f->TakeTrace().empty());

  void* host;
  uint64_t phys;
  // A count of 1 uses itself up on this call, so the same request succeeds on the next line.
  EXPECT_FALSE(m->AllocateDma(64, 64, &host, &phys));  // fail_next
  // An ASSERT, because phys has a meaning only after a successful allocation.
  ASSERT_TRUE(m->AllocateDma(64, 64, &host, &phys));
  EXPECT_GE(phys, 0x80000000u);
}

// A model of several functions placed by one entry: the functions after
// the first take their connections from more_networks, in order.
TEST(Description, MoreNetworksGiveTheFurtherFunctionsTheirConnections) {
  // One entry with three functions fills 0000:00:05.0 to 0000:00:05.2. The entry's own network
  // block goes to function 0, and element i of more_networks goes to function i + 1.
  std::unique_ptr<SimMachine> m = LoadMachine(R"({"pci": [
      {"location": "0000:00:05.0", "model": "sim-test-device", "params": {"functions": 3},
       "network": {"connection_name": "First"},
       "more_networks": [{"connection_name": "Second"}, {"connection_name": "Third"}]}]})");
  // Indexed by function number, so a swapped or shifted assignment shows up as a wrong name.
  const char* names[] = {"First", "Second", "Third"};
  for (uint8_t f = 0; f < 3; ++f) {
    PciDevice* device = m->DeviceAt({0, 0, 5, f});
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->network_port()->config().connection_name, names[f]);
  }
}

TEST(Description, EmptyObjectIsAMachineWithoutDevices) {
  // Both top-level sections the other tests use are absent here, so the whole layout must come
  // from defaults.
  std::unique_ptr<SimMachine> m = LoadMachine("{}");
  EXPECT_TRUE(m->PciFunctions().empty());
  // Compared with a default-constructed layout instead of a number, so a new default size needs no
  // change here.
  EXPECT_EQ(m->layout().dma_arena_size, MachineLayout{}.dma_arena_size);
}

// One row of the refusal table: a description with a mistake in it and the text its error has to
// contain.
struct BadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  const char* json;
  const char* message;  // what the error must contain after "test.json: "
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

// Carries no state; it gives TEST_P a fixture whose GetParam() returns the current row.
class BadDescription : public testing::TestWithParam<BadCase> {};

// Runs once for each row. An exception other than MachineError is not caught here and fails the
// test through GoogleTest.
TEST_P(BadDescription, IsRefusedNamingTheField) {
  try {
    // The second argument stands in for a file name and comes back as the prefix of the error.
    LoadMachine(GetParam().json, "test.json");
    // Reached when LoadMachine returns, which means the bad description was taken as good.
    ADD_FAILURE() << "accepted";
  } catch (const MachineError& e) {
    std::string what = e.what();
    // Searching backwards from position 0 can match at position 0 alone, so this is a test for a
    // prefix, not for the text somewhere in the message.
    EXPECT_EQ(what.rfind("test.json: ", 0), 0u) << what;
    // A substring match: a row may give just the telling part of a long message, such as an
    // unknown model error without the list of known models.
    EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
  }
}

// The expected text begins in most rows with the path to the field, with array elements numbered
// from 0, as in pci[0].faults[0].register. Rows with a malformed location also lack a model, so
// they depend on the location being checked first. Some rows sit just past a limit: element 16 of
// TABLE, whose last is 15, device 20 where 1F is the highest, and 9 functions of at most 8.
// BarDoesNotFit shrinks the window to 64 KiB, below the default BAR of 0x20000 bytes, which is 128
// KiB. A new row needs its own name.
INSTANTIATE_TEST_SUITE_P(
    Table, BadDescription,
    testing::Values(
        BadCase{"NotJson", "{memory}", "parse error at line 1, column 2"},
        BadCase{"NotAnObject", "[]", "must be a JSON object"},
        BadCase{"DuplicateKey", R"({"pci": [], "pci": []})", "duplicate key \"pci\""},
        BadCase{
            "TooDeep",
            R"({"pci": [{"params": {"a": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}}]})",
            "nested deeper than 32 levels"},
        BadCase{"UnknownTopLevelField", R"({"memroy": {}})",
                "memroy: unknown field (expected: firmware, memory, pci)"},
        BadCase{"MemoryNotAnObject", R"({"memory": 5})", "memory: expected an object"},
        BadCase{"MoreNetworksThanFunctions",
                R"({"pci": [{"location": "0000:00:05.0", "model": "sim-test-device",
                             "more_networks": [{"connection_name": "Ethernet 9"}]}]})",
                "pci[0].more_networks: the model has no function 1 with a network port"},
        BadCase{"SizeNotANumber", R"({"memory": {"dma_arena_size": "12Q"}})",
                "memory.dma_arena_size: expected a number, got \"12Q\""},
        BadCase{"NegativeNumber", R"({"memory": {"dma_arena_size": -1}})",
                "memory.dma_arena_size: expected a number of at least 0"},
        BadCase{"FractionalNumber", R"({"memory": {"mmio_base": 1.5}})",
                "memory.mmio_base: expected a whole number, got 1.5"},
        BadCase{"NumberTooLarge", R"({"memory": {"mmio_base": "0x10000000000000000"}})",
                "memory.mmio_base: \"0x10000000000000000\" is too large"},
        BadCase{"ArenaSizeOdd", R"({"memory": {"dma_arena_size": 1000}})",
                "memory.dma_arena_size: must be a non-zero multiple of 4 KiB"},
        BadCase{"ArenaOverLowMemory", R"({"memory": {"dma_arena_base": "0x80000"}})",
                "memory.dma_arena_base: the arena overlaps low memory"},
        BadCase{"UnknownDmaFault", R"({"memory": {"dma_faults": {"fail_nxt": 1}}})",
                "memory.dma_faults.fail_nxt: unknown field (expected: cap, fail_after, "
                "fail_next)"},
        BadCase{"PciNotAnArray", R"({"pci": {}})", "pci: expected an array, got an object"},
        BadCase{"PciEntryNotAnObject", R"({"pci": [3]})", "pci[0]: expected an object"},
        BadCase{"LocationMissing", R"({"pci": [{"model": "sim-test-device"}]})",
                "pci[0].location: missing"},
        BadCase{"LocationShort", R"({"pci": [{"location": "00:02.0"}]})",
                "pci[0].location: expected \"SSSS:BB:DD.F\" in hexadecimal, got \"00:02.0\""},
        BadCase{"LocationNotHex", R"({"pci": [{"location": "0000:0g:02.0"}]})",
                "pci[0].location: expected \"SSSS:BB:DD.F\""},
        BadCase{"DeviceTooHigh", R"({"pci": [{"location": "0000:00:20.0"}]})",
                "pci[0].location: the device number must be at most 1F"},
        BadCase{"FunctionTooHigh", R"({"pci": [{"location": "0000:00:02.8"}]})",
                "pci[0].location: the function number must be at most 7"},
        BadCase{"ModelMissing", R"({"pci": [{"location": "0000:00:02.0"}]})",
                "pci[0].model: missing"},
        BadCase{"ModelUnknown", R"({"pci": [{"location": "0000:00:02.0", "model": "nope"}]})",
                "pci[0].model: \"nope\": unknown model \"nope\" (known: "},
        BadCase{"ParamOutOfRange",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"device_id": "0x10000"}}]})",
                "pci[0].params.device_id: \"0x10000\" is too large (at most 0xFFFF)"},
        BadCase{"ParamRefusedByTheModel",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"bar0_size": "4K"}}]})",
                "pci[0].params.bar0_size: must be a power of two from 8 KiB to 256 MiB"},
        BadCase{"ParamMisspelt",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"bar0_sise": "8K"}}]})",
                "pci[0].params.bar0_sise: unknown field (expected: bar0_64bit, bar0_size, "
                "capabilities, class_code, device_id, functions, link_speed, link_up, "
                "mac_address, revision, subsystem_id, subsystem_vendor_id, vendor_id)"},
        BadCase{"ParamsNotAnObject",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": []}]})",
                "pci[0].params: expected an object, got an array"},
        BadCase{"AddressTaken",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device"},
                            {"location": "0000:00:02.0", "model": "sim-test-device"}]})",
                "pci[1]: 0000:00:02.0: the address is already taken"},
        BadCase{"BarDoesNotFit",
                R"({"memory": {"mmio_size": "64K"},
                    "pci": [{"location": "0000:00:02.0", "model": "sim-test-device"}]})",
                "pci[0]: 0000:00:02.0: BAR 0 of 0x20000 bytes does not fit in the MMIO window"},
        BadCase{"TraceNotABoolean",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "trace": "yes"}]})",
                "pci[0].trace: expected true or false, got a string"},
        BadCase{"UnknownEntryField",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "fault": []}]})",
                "pci[0].fault: unknown field"},
        BadCase{"FaultUnknownRegister",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "NOPE", "fail": true}]}]})",
                "pci[0].faults[0].register: no register \"NOPE\" with element 0"},
        BadCase{"FaultElementPastTheArray",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "TABLE", "index": 16, "fail": true}]}]})",
                "pci[0].faults[0].register: no register \"TABLE\" with element 16"},
        BadCase{"FaultNoRegisterAtOffset",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "0x30", "fail": true}]}]})",
                "pci[0].faults[0].register: no register at that offset"},
        BadCase{"FaultOnABarWithoutTable",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"bar": 2, "register": "ID", "fail": true}]}]})",
                "pci[0].faults[0].bar: BAR 2 has no register table"},
        BadCase{"FaultWithoutEffect",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "ID"}]}]})",
                "pci[0].faults[0].register: the fault changes nothing"},
        BadCase{"FaultContradicting",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "ID", "stuck_at_0": 1,
                                         "stuck_at_1": 1}]}]})",
                "pci[0].faults[0].register: register ID at 0x0: bits cannot be stuck at 0 "
                "and at 1 at once"},
        BadCase{"FaultNeverClearOnPlainBits",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "SCRATCH", "never_clear": 1}]}]})",
                "never-clear bits must be self-clearing bits"},
        BadCase{"FaultMisspelt",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "faults": [{"register": "ID", "stuck_at_l": 1}]}]})",
                "pci[0].faults[0].stuck_at_l: unknown field"},
        // Topology, capabilities, network blocks and firmware tables.
        BadCase{"BridgeSecondaryBelowItsBus",
                R"({"pci": [{"location": "0000:02:00.0", "model": "sim-pci-bridge",
                             "params": {"secondary_bus": 1}}]})",
                "pci[0].params.secondary_bus: must be above the bridge's own bus"},
        BadCase{"BridgeSubordinateBelowSecondary",
                R"({"pci": [{"location": "0000:00:01.0", "model": "sim-pci-bridge",
                             "params": {"secondary_bus": 3, "subordinate_bus": 2}}]})",
                "pci[0].params.subordinate_bus: must be at least the secondary bus"},
        BadCase{"SlotOnAPlainBridge",
                R"({"pci": [{"location": "0000:00:01.0", "model": "sim-pci-bridge",
                             "params": {"pcie": false, "slot": true}}]})",
                "pci[0].params.slot: only a PCI Express port has a slot"},
        BadCase{"UnknownCapability",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"capabilities": ["msi", "agp"]}}]})",
                "pci[0].params.capabilities[1]: unknown capability \"agp\""},
        BadCase{"MsiXInASmallBar",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"capabilities": ["msi-x"], "bar0_size": "8K"}}]})",
                "pci[0].params.capabilities: msi-x needs a BAR 0 of 16 KiB or more"},
        BadCase{"TooManyFunctions",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"functions": 9}}]})",
                "pci[0].params.functions: 9 is too large (at most 0x8)"},
        BadCase{"BadMacAddress",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "params": {"mac_address": "02:7E:57:00:02"}}]})",
                "pci[0].params.mac_address: expected six hexadecimal bytes"},
        BadCase{"NetworkOnABridge",
                R"({"pci": [{"location": "0000:00:01.0", "model": "sim-pci-bridge",
                             "network": {"connection_name": "x"}}]})",
                "pci[0].network: the function at 0000:00:01.0 carries no network port"},
        BadCase{"NetworkBadGuid",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "network": {"guid": "{1234}"}}]})",
                "pci[0].network.guid: expected \"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\""},
        BadCase{"NetworkBadAddress",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "network": {"ipv4_addresses": ["10.0.0.1", "fe80::1"]}}]})",
                "pci[0].network.ipv4_addresses[1]: \"fe80::1\" is not an IPv4 address"},
        BadCase{"NetworkAddressNotAString",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "network": {"dns_servers": [8]}}]})",
                "pci[0].network.dns_servers[0]: expected a string, got a number"},
        BadCase{"NetworkUnknownField",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "network": {"name": "x"}}]})",
                "pci[0].network.name: unknown field"},
        BadCase{"ConnectionNameTwice",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device",
                             "network": {"connection_name": "LAN"}},
                            {"location": "0000:00:03.0", "model": "sim-test-device",
                             "network": {"connection_name": "LAN"}}]})",
                "pci[1]: 0000:00:03.0: the connection name \"LAN\" is already taken"},
        BadCase{"CapabilityLoopWithoutCapabilities",
                R"({"pci": [{"location": "0000:00:01.0", "model": "sim-pci-bridge",
                             "params": {"pcie": false}, "capability_loop": true}]})",
                "pci[0].capability_loop: a capability loop needs at least one capability"},
        BadCase{"EcamMisaligned", R"({"memory": {"ecam_base": "0xB8000000"}})",
                "memory.ecam_base: must be a multiple of 256 MiB below 4 GiB"},
        BadCase{"EcamOverMmio", R"({"memory": {"ecam_base": "0xE0000000"}})",
                "memory.ecam_base: the ECAM area overlaps the MMIO window"},
        BadCase{"FirmwareUnknownTable", R"({"firmware": {"omit": ["XSDT"]}})",
                "firmware.omit: no table \"XSDT\""},
        BadCase{"FirmwareBadChecksumUnknownTable", R"({"firmware": {"bad_checksum": ["DSDT"]}})",
                "firmware.bad_checksum: no table \"DSDT\""},
        BadCase{"FirmwareOemIdTooLong", R"({"firmware": {"ibft_oem_id": "SEVENCH"}})",
                "firmware.ibft_oem_id: must be 1 to 6 characters"},
        BadCase{"FirmwareNicNotThere", R"({"firmware": {"iscsi_nics": ["0000:04:00.0"]}})",
                "firmware.iscsi_nics: no function at 0000:04:00.0"},
        BadCase{"FirmwareThreeNics",
                R"({"pci": [{"location": "0000:00:02.0", "model": "sim-test-device"},
                            {"location": "0000:00:03.0", "model": "sim-test-device"},
                            {"location": "0000:00:04.0", "model": "sim-test-device"}],
                    "firmware": {"iscsi_nics": ["0000:00:02.0", "0000:00:03.0",
                                                "0000:00:04.0"]}})",
                "firmware.iscsi_nics: the iBFT has room for 2 NICs"},
        BadCase{"FirmwareNicBadLocation", R"({"firmware": {"iscsi_nics": ["4:0.0"]}})",
                "firmware.iscsi_nics[0]: expected \"SSSS:BB:DD.F\""},
        BadCase{"FirmwareRsdpOutsideTheBiosArea", R"({"firmware": {"rsdp_address": "0x9F000"}})",
                "firmware.rsdp_address: must be 16-byte aligned in 0xE0000-0xFFFE0"},
        BadCase{"FirmwareRsdpOverAnotherTable", R"({"firmware": {"rsdp_address": "0xF1000"}})",
                "firmware.rsdp_address: the table at 0xF1000 overlaps the one at 0xF1000"},
        BadCase{"FirmwareMisspelt", R"({"firmware": {"omitt": []}})",
                "firmware.omitt: unknown field"},
        // A family model's device ID names one of its boards: no module
        // would claim another.
        BadCase{"AmbriIdOutsideTheFamily",
                R"({"pci": [{"location": "0000:00:06.0", "model": "ambri", "params": {"device_id": 0}}]})",
                "pci[0].params.device_id: not an Ambri device ID"},
        BadCase{"DovraIdOutsideTheFamily",
                R"({"pci": [{"location": "0000:00:08.0", "model": "dovra",
                             "params": {"device_id": "0xD000"}}]})",
                "pci[0].params.device_id: not a Dovra device ID"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(Description, LoadsFromAFileAndNamesTheFileInErrors) {
  // The device is on bus 5, away from the usual bus 0, so finding it there shows that the file's
  // content was used.
  std::string good = TempFile("good.json", R"({"pci": [{"location": "0000:05:00.0",
                                                        "model": "sim-test-device"}]})");
  // The machine is a temporary that lives to the end of this statement. The pointer may be
  // compared with null here but not kept.
  EXPECT_NE(LoadMachineFile(good)->DeviceAt({0, 5, 0, 0}), nullptr);
  std::string bad = TempFile("bad.json", R"({"pci": 1})");
  // The same mistake as in a string description, so that the prefix is the one thing that differs:
  // here it is the path of the file.
  try {
    LoadMachineFile(bad);
    ADD_FAILURE() << "accepted";
  } catch (const MachineError& e) {
    // Compares the whole message, so extra text before the path or after the reason would fail as
    // well.
    EXPECT_EQ(std::string(e.what()), bad + ": pci: expected an array, got a number");
  }
  // A file that does not exist must give the same exception type as one with bad content, so
  // callers need a single handler.
  EXPECT_THROW(LoadMachineFile(testing::TempDir() + "no-such-machine.json"), MachineError);
  // A directory opens but is no description; a device could be read forever.
  for (const std::string& not_a_file : {testing::TempDir(), std::string("/dev/zero")}) {
    // The try block is inside the loop so that a failure for the directory does not keep the
    // device from being tested.
    try {
      LoadMachineFile(not_a_file);
      ADD_FAILURE() << not_a_file << " accepted";
    } catch (const MachineError& e) {
      // The name appears exactly as it was passed in, and the reason is the same for a directory
      // and a device.
      EXPECT_EQ(std::string(e.what()),
                not_a_file + ": the machine description is not a regular file");
    }
  }
  // The checks above are EXPECTs, which carry on after a failure, so the files are removed then
  // too.
  unlink(good.c_str());
  unlink(bad.c_str());
}

TEST(CurrentMachine, IsTheDefaultMachineWithoutASetting) {
  // An earlier test or the environment may have set the variable, and it would take the place of
  // the default machine.
  unsetenv("DIAG_MACHINE_FILE");
  // Drops the installed machine, so the next Current() has to choose and build one anew instead of
  // returning what another test left.
  Machine::Install(nullptr);
  Machine& m = Machine::Current();
  // The family adapters (every model is linked), in location order.
  ASSERT_EQ(m.PciFunctions().size(), DefaultFamilyFunctionCount());
  EXPECT_EQ(m.PciFunctions()[0]->Address(), kDefaultFamilyAdapters[0].address);
  EXPECT_EQ(&Machine::Current(), &m);  // built once
}

// The demo machine: one adapter of each family, each a connection bound to
// TCP/IP on the loopback network.
TEST(CurrentMachine, DefaultMachineAdaptersAreBoundConnections) {
  struct {
    PciAddress at;
    uint32_t ids;  // device << 16 | vendor
    const char* name;
    const char* address;
    const char* gateway;
    const char* dns;
  } expected[] = {
      {{0, 0, 0x04, 0}, 0x15FE7E57, "Ethernet 1", "127.0.4.10", "127.0.4.1", "127.0.4.53"},
      {{0, 0, 0x06, 0}, 0xA1E07E57, "Ethernet 2", "127.0.6.10", "127.0.6.1", "127.0.6.53"},
      {{0, 0, 0x08, 0}, 0xD0407E57, "Ethernet 3", "127.0.8.10", "127.0.8.1", "127.0.8.53"},
      {{0, 0, 0x0A, 0}, 0xA2207E57, "Ethernet 4", "127.0.10.10", "127.0.10.1", "127.0.10.53"},
      {{0, 0, 0x0C, 0}, 0xF0237E57, "Ethernet 5", "127.0.12.10", "127.0.12.1", "127.0.12.53"},
      {{0, 0, 0x14, 0}, 0xB0007E57, "Ethernet 6", "127.0.20.10", "127.0.20.1", "127.0.20.53"},
      {{0, 0, 0x18, 0}, 0xE4105C5C, "Ethernet 7", "127.0.24.10", "127.0.24.1", "127.0.24.53"},
      {{0, 0, 0x18, 1}, 0xE4105C5C, "Ethernet 8", "127.0.24.11", "127.0.24.1", "127.0.24.53"},
      {{0, 0, 0x16, 0}, 0xC2107E57, "Ethernet 9", "127.0.22.10", "127.0.22.1", "127.0.22.53"},
      {{0, 0, 0x12, 0}, 0x66007E57, "Ethernet 10", "127.0.18.10", "127.0.18.1", "127.0.18.53"},
      {{0, 0, 0x1A, 0}, 0xD0477E57, "Ethernet 11", "127.0.26.10", "127.0.26.1", "127.0.26.53"},
      {{0, 0, 0x10, 0}, 0x97407E57, "Ethernet 12", "127.0.16.10", "127.0.16.1", "127.0.16.53"},
      {{0, 0, 0x0E, 0}, 0x97207E57, "Ethernet 13", "127.0.14.10", "127.0.14.1", "127.0.14.53"},
  };
  // Built directly, without Machine::Current(), so neither the variable nor an installed machine
  // can affect this test.
  std::unique_ptr<SimMachine> m = BuildDefaultMachine();
  // Together with the lookups below, this shows that the machine has no function beyond the ones
  // listed.
  ASSERT_EQ(m->PciFunctions().size(), std::size(expected));
  for (const auto& e : expected) {
    // Adds the connection name to the failure messages of this iteration, which would otherwise
    // not tell which row failed.
    SCOPED_TRACE(e.name);
    PciDevice* f = m->DeviceAt(e.at);
    // An ASSERT, since the lines below use the pointer.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ConfigRead32(0x00), e.ids);
    ASSERT_NE(f->network_port(), nullptr);
    // A reference into the port, valid while the machine m lives.
    const NetworkConfig& c = f->network_port()->config();
    EXPECT_EQ(c.connection_name, e.name);
    // The expected GUID is computed from the location alone, so it does not depend on the order in
    // which adapters are built.
    EXPECT_EQ(c.guid, DefaultConnectionGuid(e.at));
    EXPECT_TRUE(c.driver_bound);
    // Comparing whole vectors also checks the count: a second address would fail. The gateway and
    // name server checks work the same way.
    EXPECT_EQ(c.ipv4_addresses, std::vector<std::string>{e.address});
    EXPECT_EQ(c.gateways, std::vector<std::string>{e.gateway});
    EXPECT_EQ(c.dns_servers, std::vector<std::string>{e.dns});
  }
  // The test bench carries the same adapters unbound.
  std::unique_ptr<SimMachine> bench = BuildTestBenchMachine();
  // No count is compared for the bench, because it also holds other devices, such as a root port
  // and the card in its slot.
  for (const auto& e : expected) {
    PciDevice* f = bench->DeviceAt(e.at);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->network_port(), nullptr);
    // This loop has no SCOPED_TRACE, so the name is added to the message by hand.
    EXPECT_TRUE(f->network_port()->config().ipv4_addresses.empty()) << e.name;
  }
}

// Shows the way from the variable to the file to the machine. The device's bus 7 tells this
// machine apart from the default one, whose functions are on bus 0.
TEST(CurrentMachine, ComesFromTheFileTheSettingNames) {
  std::string path = TempFile("current.json", R"({"pci": [{"location": "0000:07:00.0",
                                                          "model": "sim-test-device"}]})");
  // The final 1 makes setenv replace a value that is already there. The variable stays set after
  // this test, so one that wants the default machine has to unset it first.
  setenv("DIAG_MACHINE_FILE", path.c_str(), 1);
  // Needed after the variable is set: while a machine is installed, Current() returns that one and
  // does not look at the file.
  Machine::Install(nullptr);
  // Goes through FindPci because Current() returns the general Machine, not a SimMachine with
  // DeviceAt.
  EXPECT_NE(Machine::Current().FindPci({0, 7, 0, 0}), nullptr);
  // The file can go now, since the machine has already been built from it.
  unlink(path.c_str());
}

// A setting that names a bad file must not fall back to the default machine, which would hide the
// mistake from the user.
TEST(CurrentMachine, BadFileIsAClearErrorAndNoMachine) {
  // The entry has a valid location but no model, so the file parses as JSON and fails on its
  // content.
  std::string path = TempFile("broken.json", R"({"pci": [{"location": "0000:07:00.0"}]})");
  setenv("DIAG_MACHINE_FILE", path.c_str(), 1);
  // Clears the machine installed by an earlier test, which would otherwise be returned without
  // reading the broken file.
  Machine::Install(nullptr);
  std::string error;
  // TryCurrent reports the failure as a null pointer and a text instead of an exception.
  EXPECT_EQ(Machine::TryCurrent(&error), nullptr);
  EXPECT_EQ(error, path + ": pci[0].model: missing");
  // Asking again after the failed attempt still fails, this time with an exception, because
  // Current() returns a reference and has no way to say that there is no machine.
  EXPECT_THROW(Machine::Current(), MachineError);
  unlink(path.c_str());
}

TEST(CurrentMachine, InstalledMachineWins) {
  unsetenv("DIAG_MACHINE_FILE");
  // An empty machine is easy to tell from the default one, which has the family adapters.
  auto mine = LoadMachine("{}");
  // Taken before the move below, after which mine is null. Install takes over ownership, and raw
  // serves just for the comparison.
  Machine* raw = mine.get();
  Machine::Install(std::move(mine));
  // Compares addresses: the very object that was installed must come back, not one built like it.
  EXPECT_EQ(&Machine::Current(), raw);
  EXPECT_TRUE(Machine::Current().PciFunctions().empty());
}


// A model whose only behaviour is one named fault, to show descriptions
// reaching a model's faults by name.
std::atomic<uint64_t> g_fault_value{0};

// Has one function with a bare type 0 header and no BARs, so its two faults are all that a
// description can act on besides its location. A value passed to part.value ends up in
// g_fault_value.
class FaultyModel : public DeviceModel {
 public:
  explicit FaultyModel(const PciAddress& at) {
    Type0Header header;
    header.vendor_id = 0x1234;
    header.device_id = 0x0001;
    AddFunction(at).BuildType0(header);
    // Add registers a fault that takes a number. The handler stores it in a global because the
    // test below discards the machine at once and could not ask the model afterwards.
    mutable_faults().Add("part.value", "stores its value", [](uint64_t v) { g_fault_value = v; });
    // AddFlag registers a switch. Its handler does nothing, as the test needs no more than that
    // the name is accepted without a value.
    mutable_faults().AddFlag("part.flag", "a switch", [](bool) {});
  }
};

// Registered while static objects are constructed, before main runs the tests. The string is what
// a description gives as "model", so it must differ from the names of the linked models.
const ModelRegistrar kFaultyModel("description-test-faulty", [](ModelContext& ctx) {
  return std::make_unique<FaultyModel>(ctx.address);
});

TEST(Description, ModelFaultsAreSwitchedByName) {
  // The global outlives a test, so without this a repeated run in the same process would find the
  // 7 of the run before and pass even if the fault were not set.
  g_fault_value = 0;
  // The returned machine is not kept and is destroyed at the end of the statement; the effect to
  // check is in the global. The second fault gives no value, which a switch allows.
  LoadMachine(R"({"pci": [{"location": "0000:00:03.0", "model": "description-test-faulty",
                  "model_faults": [{"name": "part.value", "value": 7}, {"name": "part.flag"}]}]})",
              "test.json");
  EXPECT_EQ(g_fault_value.load(), 7u);

  // Three ways to get an entry wrong: a name the model does not have, a misspelt field beside a
  // good name, and no name at all.
  for (const char* bad : {R"({"name": "part.nothing"})", R"({"name": "part.value", "valu": 1})",
                          R"({"value": 1})"}) {
    // Wraps the bad entry in an otherwise valid description, so it becomes element 0 of
    // model_faults and any refusal comes from it.
    std::string json = std::string(R"({"pci": [{"location": "0000:00:03.0", "model": "description-test-faulty", "model_faults": [)") +
                       bad + "]}]}";
    try {
      LoadMachine(json, "test.json");
      ADD_FAILURE() << "accepted " << bad;
    } catch (const MachineError& e) {
      // The three messages differ after this path, so just the common part is compared. The final
      // dot requires that a field of the entry is named, not the entry as a whole.
      EXPECT_NE(std::string(e.what()).find("pci[0].model_faults[0]."), std::string::npos) << e.what();
    }
  }
}

TEST(FaultRegistry, RefusesBadAndDuplicateNamesAndListsTheKnownOnes) {
  // Used on its own, without a model or machine, so the rules for names are tested apart from the
  // JSON reader.
  FaultRegistry faults;
  faults.AddFlag("nvm.grant_withheld", "the grant never comes", [](bool) {});
  // The first registration stays in force; a second one under the same name is an error and does
  // not replace its handler.
  EXPECT_THROW(faults.AddFlag("nvm.grant_withheld", "again", [](bool) {}), MachineError);
  // Names with upper case letters are refused, and so is the empty name on the next line.
  EXPECT_THROW(faults.AddFlag("Nvm.Upper", "upper case", [](bool) {}), MachineError);
  EXPECT_THROW(faults.AddFlag("", "empty", [](bool) {}), MachineError);
  try {
    // The start of a registered name is not enough: nvm.grant must not select nvm.grant_withheld.
    faults.Set("nvm.grant");
    ADD_FAILURE();
  } catch (const MachineError& e) {
    // The error lists the registered names, so someone who mistypes one can find the right
    // spelling in it.
    EXPECT_NE(std::string(e.what()).find("known: nvm.grant_withheld"), std::string::npos) << e.what();
  }
  // The three refused registrations must have left nothing behind, so one name remains.
  ASSERT_EQ(faults.List().size(), 1u);
  EXPECT_TRUE(faults.Has("nvm.grant_withheld"));
}

}  // namespace
}  // namespace sim
