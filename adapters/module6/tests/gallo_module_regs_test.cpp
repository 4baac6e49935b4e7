// The Gallo module's registers, link, offloads, VLAN table and MAC address on
// the simulated endpoint.
#include <cstring>
#include <vector>

#include "gallo_family.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "sim/models/gallo_flash.h"
#include "nalcodes.h"

namespace gallofamily {
namespace gallo_module_regs_test {
namespace {

// Checks register access, link handling, offloads, VLAN filtering and address reading by calling
// the public functions and then looking at the simulated endpoint's own registers. Each fixture
// test opens an adapter with JSON parameters that set the PCIe link, MAC address or endpoint
// number, and reads the results back through Peek or the adapter structure. Some calls go through
// the adapter's NalInterface table, which reaches the module's function directly. The speed table
// test calls a plain function and needs no adapter.
class GalloRegsTest : public GalloTest {};

TEST_F(GalloRegsTest, RegisterNumbersStayInsideTheirWindows) {
  OpenPf();
  struct Case {
    u32 reg;
    NAL_STATUS status;
  } cases[] = {
      {0xFFFFF, NAL_SUCCESS},                                      // last BAR0 register
      {0x100000, NAL_INVALID_MAC_REGISTER},                        // byte offset 0x400000
      {0x40000000, NAL_INVALID_MAC_REGISTER},                      // wraps to offset 0
      {0x80000000 | (0x4000000 / 4 - 1), NAL_SUCCESS},             // last BAR4 register
      {0x80000000 | 0x1000000, NAL_INVALID_MAC_REGISTER},          // past BAR4
      {0xC0000000, NAL_INVALID_MAC_REGISTER},                      // wraps in BAR4
  };
  // Bit 31 selects BAR4 and the remaining bits are a dword number. Register 0xFFFFF is byte offset
  // 0x3FFFFC, the last dword of 4 MiB, while 0x40000000 times 4 is 2^32, which becomes 0 in 32
  // bits. The range check therefore has to hold before or without that multiplication.
  for (const Case& c : cases) {
    u32 value = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), c.reg, &value), c.status) << std::hex << c.reg;
    // Writes must obey the same limits as reads, so each number is tried both ways.
    EXPECT_EQ(NalWriteMacRegister32(handle(), c.reg, 0), c.status) << std::hex << c.reg;
  }
  EXPECT_EQ(_NalGalloReadMacRegister32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  // Both windows reach the model's registers.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 7, 0x1234ABCD), NAL_SUCCESS);
  EXPECT_EQ(Peek(7), 0x1234ABCDu);
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x80000003, 0x5A5A0000), NAL_SUCCESS);
  // Register 3 of BAR4 is looked up in the global register block, separate from the one that Peek
  // reads, so a write sent to the wrong window would show.
  EXPECT_EQ(model().global_registers().Peek(sim::gallo::Off(3)), 0x5A5A0000u);
}

TEST_F(GalloRegsTest, ThePlatformFlagMakesBar4NumbersByteOffsets) {
  OpenPf(nlohmann::json{{"platform_flag", 1u}});
  // With the platform flag the low bits are a byte offset: 0xC is 12, the same place as register 3
  // in the plain numbering.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x8000000C, 0x77665544), NAL_SUCCESS);
  EXPECT_EQ(model().global_registers().Peek(sim::gallo::Off(3)), 0x77665544u);
  u32 value = 0;
  // Offset 0x3FFFFFC is the last whole dword of the 64 MiB window. Two bytes further on, the dword
  // would end 2 bytes outside.
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x80000000 | (0x4000000 - 4), &value), NAL_SUCCESS);
  // A dword that would end past the window is refused.
  EXPECT_EQ(NalReadMacRegister32(handle(), 0x80000000 | (0x4000000 - 2), &value),
            NAL_INVALID_MAC_REGISTER);
}

TEST(GalloSpeedTableTest, SpeedAndWidthGiveTheirSpeedBits) {
  const u32 speeds[] = {2500, 5000, 8000};
  const u32 widths[] = {1, 2, 4, 8};
  // Rows are speeds and columns are widths. Each row is the one above moved one column to the
  // left, since doubling the speed equals doubling the width: 5000 x8 and 8000 x4 both give
  // 0x1000. The bits do not grow with the speed, as 0x80 comes after 0x800, so they cannot be
  // compared by size.
  const u32 table[3][4] = {
      {0x20, 0x400, 0x800, 0x80}, {0x400, 0x800, 0x80, 0x1000}, {0x800, 0x80, 0x1000, 0x2000}};
  for (u32 s = 0; s < 3; s++) {
    for (u32 w = 0; w < 4; w++) {
      EXPECT_EQ(_NalGalloSpeedBits(speeds[s], widths[w]), table[s][w]) << speeds[s] << " x" << widths[w];
    }
  }
  // A speed or width outside the table gives 0, which stands for no speed, and not the nearest
  // entry.
  EXPECT_EQ(_NalGalloSpeedBits(0, 8), 0u);
  EXPECT_EQ(_NalGalloSpeedBits(8000, 16), 0u);
  EXPECT_EQ(_NalGalloSpeedBits(16000, 8), 0u);
}

TEST_F(GalloRegsTest, TheLinkStateFollowsThePcieLink) {
  struct Case {
    nlohmann::json params;
    BOOLEAN up;
    u32 speed;
    NAL_STATUS capabilities;
  } cases[] = {
      {{}, TRUE, 0x2000, NAL_SUCCESS},
      {{{"pcie_speed", 1u}, {"pcie_width", 1u}}, TRUE, 0x20, NAL_SUCCESS},
      {{{"pcie_speed", 2u}, {"pcie_width", 4u}}, TRUE, 0x80, NAL_SUCCESS},
      {{{"pcie_trained", false}}, FALSE, 0, NAL_PCI_CAPABILITY_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // The empty braces of the first case make a null JSON value, which is replaced by an empty
    // object so that the defaults apply.
    OpenPf(c.params.is_object() ? c.params : nlohmann::json::object());
    NAL_LINK_STATE state = {};
    ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    EXPECT_EQ(state.Size, 36u);
    EXPECT_EQ(state.LinkEstablished, c.up);
    // The default link reports 0x2000, the table's entry for 8 GT/s x8.
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed);
    EXPECT_EQ(state.LinkFlowControl, 0u);
    u32 capabilities = 0;
    // An untrained link is a valid state, so NalGetLinkState succeeds and reports it down with
    // speed 0. The capabilities call fails instead, and its output must still be 0.
    EXPECT_EQ(NalGetLinkCapabilities(handle(), &capabilities), c.capabilities);
    EXPECT_EQ(capabilities, c.speed);
    CloseMachine();
  }
}

TEST_F(GalloRegsTest, LinkResetsAcceptSupportedSpeedsAndSwitchTheLoopback) {
  OpenPf(nlohmann::json{{"pcie_speed", 2u}, {"pcie_width", 8u}});  // 5 GT/s x8: 0x1000
  struct Case {
    BOOLEAN autoneg;
    u32 advertised, forced, loopback;
    NAL_STATUS status;
    bool loopback_on;
  } cases[] = {
      {FALSE, 0xFFFF, 0x2000, 0, NAL_INVALID_PARAMETER, false},
      {FALSE, 0xFFFF, 0x1000, 0, NAL_SUCCESS, false},
      {TRUE, 0x1000, 0xFFFF, 0, NAL_SUCCESS, false},
      {TRUE, 0x3000, 0xFFFF, 0, NAL_INVALID_PARAMETER, false},
      {FALSE, 0xFFFF, 0x1001, 0, NAL_INVALID_PARAMETER, false},  // one bit outside
      {FALSE, 0xFFFF, 0x2000, 6, NAL_SUCCESS, true},  // loopback skips the speed check
      {FALSE, 0xFFFF, 0x1000, 0, NAL_SUCCESS, false},  // and back off
  };
  // The cases share one adapter and run in order: the last one shows that the loopback turned on
  // by the one before is turned off again. Every requested bit has to be supported, so 0x3000
  // fails because of 0x2000 although 0x1000 alone passes.
  for (const Case& c : cases) {
    NAL_LINK_SETTINGS s = {};
    s.Size = 36;
    s.AutoNegEnabled = c.autoneg;
    // The field that is not in use holds 0xFFFF in the cases, so checking the wrong one of the two
    // would refuse a valid request.
    s.AutoNegAdvertisedSpeedDuplex = c.advertised;
    s.ForcedSpeedDuplex = c.forced;
    s.LoopbackMode = c.loopback;
    NAL_LINK_STATE state = {};
    EXPECT_EQ(NalResetLink(handle(), &s, &state), c.status) << std::hex << c.forced;
    // Bit 2 of register 1 is the loopback switch. It must also stay clear after a refused request.
    EXPECT_EQ((Peek(1) & 0x4) != 0, c.loopback_on);
    EXPECT_EQ(state.LoopbackMode, c.loopback_on ? 6u : 0u);
    // The settings are kept whatever the outcome.
    NAL_LINK_SETTINGS kept = {};
    ASSERT_EQ(NalGetLinkSettings(handle(), &kept), NAL_SUCCESS);
    EXPECT_EQ(kept.ForcedSpeedDuplex, c.forced);
  }
  EXPECT_EQ(NalGetLinkSettings(handle(), nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(GalloRegsTest, OffloadChangesProgramRssOnlyWhenItsBitChanges) {
  OpenPf();
  NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  // The function compares the requested mode with Current, so each step sets Current by hand to
  // choose which bits count as changed.
  adapter()->OffloadMode.Current = 0;
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0x1000080), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x2100), 0x33u);
  EXPECT_EQ(Peek(0x38), 0x07000000u);
  EXPECT_EQ(Peek(0x3F), 0x07000000u);
  // Each dword holds four one-byte entries, lowest first, and entry n names queue n. Entries 0 to
  // 3 give 0x03020100, and the 32nd dword holds entries 124 to 127.
  EXPECT_EQ(Peek(0x1000), 0x03020100u);
  EXPECT_EQ(Peek(0x101F), 0x7F7E7D7Cu);
  for (u32 n : {0u, 5u, 127u, 128u + 9u}) {
    // Entry numbers wrap at the table size: 137 reads entry 9.
    EXPECT_EQ(NalGetRssRedirectionTableEntry(handle(), n), n % 128);
  }
  adapter()->OffloadMode.Current = 0x1000080;
  // Only the RSS bit, 0x1000000, goes away here, and the control register is cleared as a result.
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0x80), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x2100), 0u);
  adapter()->OffloadMode.Current = 0x84;
  // Bit 0x4 is dropped while 0x80 stays; a change without the RSS bit is accepted.
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0x80), NAL_SUCCESS);
  // RSS alone is programmed; a plain bit alone programs nothing.
  adapter()->OffloadMode.Current = 0;
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0x1000000), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x2100), 0x33u);
  adapter()->OffloadMode.Current = 0x1000000;
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x2100), 0u);
  adapter()->OffloadMode.Current = 0;
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0x4), NAL_SUCCESS);
  EXPECT_EQ(Peek(0x2100), 0u);
  // A bit that needs work this module does not do is not supported.
  adapter()->OffloadMode.Current = 0;
  EXPECT_EQ(ops.SetOffloadMode(handle(), 0x100000), NAL_FEATURE_NOT_SUPPORTED);
  u32 queues = 0, table = 0;
  EXPECT_EQ(NalGetRssHwSpecs(handle(), &queues, &table), NAL_SUCCESS);
  EXPECT_EQ(queues, 128u);
  EXPECT_EQ(table, 128u);
  EXPECT_FALSE(NalGetOffloadCapabilityBit17(handle()));
}

TEST_F(GalloRegsTest, VlanFilteringBlocksTheSecondAndLastDwords) {
  OpenPf();
  // Filtering can only be switched on through this call; a request to switch it off is refused.
  EXPECT_EQ(NalEnableVlanFiltering(handle(), FALSE), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalEnableVlanFiltering(handle(), TRUE), NAL_SUCCESS);
  struct Case {
    u32 vlan;
    BOOLEAN enabled;
  } cases[] = {{0, TRUE},     {31, TRUE},    {32, FALSE},   {63, FALSE},  {64, TRUE},
               {4063, TRUE}, {4064, FALSE}, {4095, FALSE}};
  // The table has 32 VLANs to a dword, so dword 1 holds 32 to 63 and dword 127 holds 4064 to 4095.
  // The cases sit on both sides of these edges.
  for (const Case& c : cases) EXPECT_EQ(NalIsVlanIdEnabled(handle(), c.vlan), c.enabled) << c.vlan;
}

TEST_F(GalloRegsTest, AnInvalidHardwareMacAddressIsReplaced) {
  struct Case {
    std::string mac;
    u8 expected[6];
  } cases[] = {
      {"00:1B:21:0A:0B:0C", {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}},
      {"01:00:5E:00:00:01", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"00:00:00:00:00:00", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
  };
  // The second address is multicast, as the lowest bit of its first byte is set, and the third is
  // all zeros. Neither can identify a station, so both give way to the same fixed address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    OpenPf(nlohmann::json{{"mac", c.mac}});
    u8 mac[6] = {};
    ASSERT_EQ(NalReadAdapterMacAddress(handle(), mac), NAL_SUCCESS);
    EXPECT_EQ(std::memcmp(mac, c.expected, 6), 0);
    // The private hardware structure has to hold the replacement too, not only the value handed to
    // the caller.
    EXPECT_EQ(std::memcmp(gallo()->Hw.addr, c.expected, 6), 0);
    CloseMachine();
  }
}

TEST_F(GalloRegsTest, StubsAnswerAsTheFamilyHasThem) {
  OpenPf();
  u32 id = 0;
  EXPECT_EQ(NalGetPhyId(handle(), &id), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalSetInterrupts(handle(), TRUE), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalSetPromiscuousMode(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(NalHasLinkStatusChanged(handle()), FALSE);
  EXPECT_EQ(NalGetExtendedInterruptMask(handle()), 0xFFFFFFFFu);
  const NAL_LINK_MODE copper = NalGetLinkMode(handle());
  EXPECT_EQ(copper, 2u);
  EXPECT_EQ(NalSetLinkMode(handle(), copper), NAL_SUCCESS);
  // Called through the table to reach the module's own check: the current mode is accepted,
  // another value is not.
  EXPECT_EQ(adapter()->NalInterface.SetLinkMode(handle(), copper + 1), NAL_INVALID_PARAMETER);
  // The statistics block is 10,368 bytes: a byte less is too small.
  std::vector<u8> block(NAL_GALLO_STATISTICS_SIZE);
  EXPECT_EQ(NalGetAdapterStatistics(handle(), block.data(), NAL_GALLO_STATISTICS_SIZE - 1),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(NalGetAdapterStatistics(handle(), block.data(), NAL_GALLO_STATISTICS_SIZE),
            NAL_SUCCESS);
}

}  // namespace
}  // namespace gallo_module_regs_test
}  // namespace gallofamily

namespace gallofamily {
namespace gallo_module_regs_test {
namespace {

class GalloNvmMacTest : public GalloTest {
 protected:
  // Flash is set up at open only when its flag is given, and the address is read from flash.
  static constexpr u32 kFlashFlags = NAL_GALLO_INIT_TXRX | NAL_GALLO_INIT_FLASH;
};

TEST_F(GalloNvmMacTest, TheEndpointsEntryOfModule23GivesItsAddress) {
  for (u32 pep : {0u, 2u, 5u}) {
    SCOPED_TRACE(pep);
    OpenPf(nlohmann::json{{"pep", pep}}, kFlashFlags);
    // A distinct entry for this endpoint, right in the part.
    const u32 entry = sim::gallo::kNvmModule23 + 8 * pep + 8;
    // The bytes go straight into the simulated chip, so the driver's write path plays no part in
    // the result.
    std::vector<uint8_t>& memory = model().flash().chip().memory();
    // The pattern differs for each endpoint: endpoint 2 gets 0x30 to 0x37 at module offset 24.
    // Reading a neighbour's entry would give a different address.
    for (u32 i = 0; i < 8; i++) memory[entry + i] = static_cast<uint8_t>(0x10 * (pep + 1) + i);
    u32 high = 0, low = 0;
    // The expected address is built from the driver's own dword reads, so the test does not depend
    // on the byte order that flash reads use.
    ASSERT_EQ(NalReadFlash32(handle(), entry, &high), NAL_SUCCESS);
    ASSERT_EQ(NalReadFlash32(handle(), entry + 4, &low), NAL_SUCCESS);
    // The address takes the three low bytes of the second dword, then the three high bytes of the
    // first. The other two bytes of the entry are not part of it.
    const u8 expected[6] = {static_cast<u8>(low), static_cast<u8>(low >> 8),
                            static_cast<u8>(low >> 16), static_cast<u8>(high >> 8),
                            static_cast<u8>(high >> 16), static_cast<u8>(high >> 24)};
    u8 mac[6] = {};
    ASSERT_EQ(NalReadMacAddressFromEeprom(handle(), 0, mac), NAL_SUCCESS);
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    CloseMachine();
  }
}

TEST_F(GalloNvmMacTest, AnUnknownEndpointOrAnEmptyPointerGivesNoAddress) {
  u8 mac[6] = {};
  OpenPf(nlohmann::json{{"pep", "absent"}}, kFlashFlags);
  // An unknown endpoint number gives no entry to look up. It is reported differently from the
  // empty pointer below, where the flash region itself is missing.
  EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), 0, mac), NAL_FLASH_READ_FAILED);
  CloseMachine();
  OpenPf(nlohmann::json{{"nvm_empty_pointer", true}}, kFlashFlags);
  EXPECT_EQ(NalReadMacAddressFromEeprom(handle(), 0, mac), NAL_FLASH_REGION_EMPTY);
}

}  // namespace
}  // namespace gallo_module_regs_test
}  // namespace gallofamily
