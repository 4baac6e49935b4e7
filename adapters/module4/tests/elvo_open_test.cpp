// The Elvo module's open: the device check and MAC type, the open and
// release of both ports through the library's real open, the window bounds
// and the index/data pair each port and the MDIO register use.
#include <cstring>

#include "elvo_family.h"
#include "elvo_queues.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalmodule.h"
#include "nalpci.h"

namespace elvomodule {
namespace elvo_open_test {
namespace {

using elvofamily::IndexedAccess;

PCI_DEVICE Header(u16 vendor, u16 device) {
  PCI_DEVICE image = {};
  u8* bytes = reinterpret_cast<u8*>(&image);
  std::memcpy(bytes + NAL_PCI_VENDOR_ID_OFFSET, &vendor, 2);
  std::memcpy(bytes + NAL_PCI_DEVICE_ID_OFFSET, &device, 2);
  return image;
}

TEST(ElvoMacType, OnlyTheFamilyVendorAndItsTwoDeviceIds) {
  struct Case {
    const char* what;
    u16 vendor;
    u16 device;
    NAL_MAC_TYPE mac;
  } cases[] = {
      {"first device ID", nalids::kElvoVendorId, nalids::kElvoDeviceIds[0], NAL_ELVO_MAC_TYPE},
      {"second device ID", nalids::kElvoVendorId, nalids::kElvoDeviceIds[1], NAL_ELVO_MAC_TYPE},
      {"a third device ID", nalids::kElvoVendorId,
       static_cast<u16>(nalids::kElvoDeviceIds[1] + 1), 0},
      {"the maker's vendor ID", nalids::kVendorId, nalids::kElvoDeviceIds[0], 0},
  };
  for (const Case& c : cases) {
    const NAL_PCI_IDS ids = {c.vendor, c.device, 0, 0, 0};
    EXPECT_EQ(_NalElvoGetMacTypeFromIds(&ids), c.mac) << c.what;
    PCI_DEVICE header = Header(c.vendor, c.device);
    EXPECT_EQ(_NalElvoIsAdapterSupported(&header), c.mac != 0 ? TRUE : FALSE) << c.what;
  }
  EXPECT_EQ(_NalElvoIsAdapterSupported(nullptr), FALSE);
  EXPECT_EQ(_NalElvoGetMacTypeFromIds(nullptr), 0u);
}

class ElvoOpen : public naltest::FamilyAdapterTest<elvofamily::Traits> {};

// Both ports are claimed by module 4 and open and close through the
// library's real open; each record knows its port.
TEST_F(ElvoOpen, BothPortsOpenAndRelease) {
  StartMachine(nlohmann::json::object());
  for (u32 f = 0; f < 2; ++f) {
    ASSERT_EQ(Open(0, f), NAL_SUCCESS) << f;
    NAL_ADAPTER_HANDLE h = function_handle(f);
    EXPECT_EQ(_NalHandleToStructurePtr(h)->MacType, NAL_ELVO_MAC_TYPE);
    EXPECT_EQ(NalGetModuleNumber(h), 4u);
    EXPECT_EQ(NalElvoRecord(h)->Port, f);
    EXPECT_EQ(NalElvoRecord(h)->DeviceId, nalids::kElvoDeviceIds[0]);
    EXPECT_EQ(NalElvoRecord(h)->VendorId, nalids::kElvoVendorId);
    u64 physical = 0;
    EXPECT_NE(NalGetRegisterBaseAddress(h, &physical), 0u);
    EXPECT_EQ(physical, model().function(f).BarAddress(0));
    EXPECT_EQ(_NalHandleToStructurePtr(h)->TransmitBufferPool.BufferSize, 2048u);
    EXPECT_EQ(_NalHandleToStructurePtr(h)->MsixVirtualAddress, 0u) << "no generic registers";
    // The default link settings: autonegotiation of the PHY's capabilities.
    NAL_LINK_SETTINGS settings = {};
    EXPECT_EQ(NalGetLinkSettings(h, &settings), NAL_SUCCESS);
    EXPECT_EQ(settings.Size, NAL_LINK_RECORD_SIZE);
    EXPECT_EQ(settings.AutoNegEnabled, TRUE);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, NAL_SPEED_DUPLEX_10G_FULL);
    EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
    EXPECT_EQ(settings.LoopbackMode, 0u);
  }
  for (u32 f = 0; f < 2; ++f) EXPECT_EQ(NalReleaseAdapter(function_handle(f)), NAL_SUCCESS);
}

// InitFlags 0x08000000 enables the function's memory space and bus
// mastering at open.
TEST_F(ElvoOpen, OpenEnablesThePciDeviceWhenAsked) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(0, 0), NAL_SUCCESS);
  EXPECT_EQ(model().function(0).ConfigRead32(4) & 0x6, 0x2u) << "as firmware left it";
  ASSERT_EQ(Open(NAL_ELVO_INIT_ENABLE_PCI, 1), NAL_SUCCESS);
  EXPECT_EQ(model().function(1).ConfigRead32(4) & 0x6, 0x6u);
}

TEST_F(ElvoOpen, WindowAccessStaysInsideTheWindow) {
  StartMachine(nlohmann::json::object());
  ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
  u32 value = 0;
  NalWriteMacRegister32(handle(), 4092, 0x12345678);
  EXPECT_EQ(NalReadMacRegister32(handle(), 4092, &value), NAL_SUCCESS) << "the last window word";
  for (u32 offset : {4093u, 4095u, 4096u, 0xFFFFFFFCu}) {
    EXPECT_EQ(NalReadMacRegister32(handle(), offset, &value), NAL_INVALID_MAC_REGISTER) << offset;
    EXPECT_EQ(NalWriteMacRegister32(handle(), offset, 1), NAL_INVALID_MAC_REGISTER) << offset;
  }
  EXPECT_EQ(NalReadMacRegister32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  NalWriteMacRegister32(handle(), NAL_ELVO_RESET_CONTROL, 0x2D);
  EXPECT_EQ(model().registers().Peek(sim::elvo::WindowAt(1, sim::elvo::kResetControl)), 0x2Du)
      << "port 1's own window";
}

// Port 1 reaches every index through its pair (0x58/0x5C) but the MDIO
// register through pair 0; port 0 uses pair 0 throughout.
TEST_F(ElvoOpen, EachPortUsesItsPairAndMdioUsesPairZero) {
  StartMachine(nlohmann::json::object());
  for (u32 f = 0; f < 2; ++f) {
    ASSERT_EQ(Open(0, f), NAL_SUCCESS);
    NAL_ADAPTER_HANDLE h = function_handle(f);
    model().function(f).SetTracing(true);
    Trace(f);
    EXPECT_EQ(NalWriteIndexedRegister32(h, NAL_ELVO_RX_ADDRESS_LOW, 0xA0 + f), NAL_SUCCESS);
    u32 value = 0;
    EXPECT_EQ(NalReadIndexedRegister32(h, NAL_ELVO_RX_ADDRESS_LOW, &value), NAL_SUCCESS);
    EXPECT_EQ(value, 0xA0 + f);
    NalWriteIndexedRegister32(h, NAL_ELVO_MDIO, 0x20000);
    const std::vector<IndexedAccess> expected = {
        {f, NAL_ELVO_RX_ADDRESS_LOW, true, 0xA0 + f},
        {f, NAL_ELVO_RX_ADDRESS_LOW, false, 0xA0 + f},
        {0, NAL_ELVO_MDIO, true, 0x20000},
    };
    EXPECT_EQ(elvofamily::IndexedAccesses(Trace(f)), expected) << "port " << f;
    model().function(f).SetTracing(false);
  }
  EXPECT_EQ(NalReadIndexedRegister32(function_handle(0), 0, nullptr), NAL_INVALID_PARAMETER);
}

// Blank NVM (EEPROM word 0 or the flash value at offset 5 reading 0xFFFF)
// opens the adapter without hardware access: start then creates nothing. A
// read that fails does not count as blank.
TEST_F(ElvoOpen, BlankNvmOpensWithoutHardwareAccess) {
  struct Case {
    const char* what;
    nlohmann::json params;
    const char* fault;
    bool full_access;
  } cases[] = {
      {"factory NVM", nlohmann::json::object(), nullptr, true},
      {"blank EEPROM", {{"eeprom_blank", true}}, nullptr, false},
      {"blank flash", {{"flash_blank", true}}, nullptr, false},
      {"EEPROM that never answers", nlohmann::json::object(), "eeprom.stuck_busy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartMachine(c.params);
    if (c.fault != nullptr) model().faults().Set(c.fault);
    ASSERT_EQ(Open(NAL_ELVO_INIT_FULL_ACCESS, 1), NAL_SUCCESS);
    EXPECT_EQ((adapter()->InitFlags & NAL_ELVO_INIT_FULL_ACCESS) != 0, c.full_access);
    if (!c.full_access) {
      model().function(1).SetTracing(true);
      Trace(1);
      EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
      EXPECT_EQ(NalElvoRecord(handle())->QpTable, nullptr);
      EXPECT_TRUE(Trace(1).empty()) << "start touched the hardware";
      EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    }
    CloseMachine();
  }
}

// The receive address goes in as the adapter's MAC address, byte 2 high in
// the low register and the valid bit beside bytes 0 and 1; each port sets
// its own bit in the filter enables.
TEST_F(ElvoOpen, ReceiveAddressAndFilterBitsOfEachPort) {
  StartMachine({{"mac_address", "00:AA:BB:CC:DD:EE"}});
  for (u32 f = 0; f < 2; ++f) {
    ASSERT_EQ(Open(0, f), NAL_SUCCESS);
    _NalElvoSetupReceiveAddress(function_handle(f));
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_RX_ADDRESS_LOW), f == 0 ? 0xBBCCDDEEu : 0xBBCCDDEFu);
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_RX_ADDRESS_HIGH), 0x001000AAu);
  }
  for (u32 index : {0x6010u, 0x6018u, 0x6020u, 0x6028u, 0x6030u}) {
    EXPECT_EQ(model().ReadIndexed(index), 3u) << std::hex << index;
  }
  EXPECT_EQ(model().ReadIndexed(0x6000), 0x44u);
}

// The port reset by PHY type and reset-register bit 8, then the hardware
// set-up of a reset that finds the adapter not started (and the reset
// state ready); stop turns transmit and receive off and keeps the queues.
TEST_F(ElvoOpen, ResetProgramsThePortAndTheHardware) {
  struct Case {
    u32 type;
    u32 reset_register;  // 0x30 before
    u32 after;           // 0x30 after
  } cases[] = {
      {4, 0x00330100, 0x0000012D},
      {4, 0x00330000, 0x0022002D},
      {1, 0x00330000, 0xB0EE286D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " 0x30 " << std::hex << c.reset_register);
    StartMachine({{"phy_type", c.type}, {"phy_firmware_running", true}});
    ASSERT_EQ(Open(NAL_ELVO_INIT_FULL_ACCESS, 1), NAL_SUCCESS);
    model().registers().Poke(sim::elvo::WindowAt(1, sim::elvo::kResetControl), c.reset_register);
    EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(model().registers().Peek(sim::elvo::WindowAt(1, sim::elvo::kResetControl)), c.after);
    const u32 p = NalElvoPortBlock(1);
    const std::pair<u32, u32> expected[] = {
        {NAL_ELVO_RX_SETUP, 0x10001},       {NAL_ELVO_LANE_SETUP2 + p, 0x11110000},
        {NAL_ELVO_TX_ENABLE + p, 1},        {NAL_ELVO_PORT_SETUP + p, 0xFFFF},
        {NAL_ELVO_RX_ENABLE + p, 1},        {NAL_ELVO_PORT_SETUP2 + p, 0x3C1},
        {NAL_ELVO_GLOBAL_SETUP, 0x81800000}, {0x5008, 0x1F1F1F1F},
        {0x5020, 0x1F1F1F1F},               {NAL_ELVO_GLOBAL_SETUP2, 3},
        {0x60C0, 0x28E},                    {0x60B8, 3},
        {0x60C8, 0x20},                     {NAL_ELVO_LANE_SETUP, c.type == 1 ? 0xFFu : 0u},
        {NAL_ELVO_LANE_SETUP + p, c.type == 1 ? 0xFFu : 0u},
    };
    for (const auto& [index, value] : expected) {
      EXPECT_EQ(model().ReadIndexed(index), value) << std::hex << index;
    }
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_TX_ENABLE), 0u) << "port 0 untouched";
    EXPECT_NE(NalElvoRecord(handle())->QpTable, nullptr) << "restarted";

    EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_TX_ENABLE + p), 0u);
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_RX_ENABLE + p), 0u);
    EXPECT_NE(NalElvoRecord(handle())->QpTable->SendRing, nullptr) << "the queues stay";
    model().function(1).SetTracing(true);
    Trace(1);
    EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    EXPECT_TRUE(Trace(1).empty()) << "a started adapter starts again without a reset";
    model().function(1).SetTracing(false);
    CloseMachine();
  }
}

// The reset-pending flag makes one reset of a started adapter set the
// hardware up again; that reset clears it, so the next one does not.
TEST_F(ElvoOpen, ResetPendingSetsTheHardwareUpOnce) {
  StartMachine({{"phy_type", 1u}});
  ASSERT_EQ(Open(NAL_ELVO_INIT_FULL_ACCESS, 0), NAL_SUCCESS);
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);  // not started: the set-up runs
  for (bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    model().registers().Poke(sim::elvo::IndexedAt(NAL_ELVO_GLOBAL_SETUP), 0);
    if (pending) NalElvoRecord(handle())->ResetPending = 1;
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_GLOBAL_SETUP), pending ? 0x81800000u : 0u);
    EXPECT_EQ(NalElvoRecord(handle())->ResetPending, 0);
  }
}

// A 10-gigabit PHY whose firmware is ready counts as reset without a link
// (status 0x30); one that never gets there fails.
TEST_F(ElvoOpen, PhyResetNeedsReadinessNotLink) {
  StartMachine({{"phy_type", 4u}, {"phy_firmware_running", true}, {"link_partner", false}});
  ASSERT_EQ(Open(NAL_ELVO_INIT_FULL_ACCESS, 1), NAL_SUCCESS);
  NalDelayMilliseconds(30);  // past the firmware's boot
  EXPECT_EQ(_NalElvoResetPhy(handle()), NAL_SUCCESS);
}

// A reset that finds the reset state other than 0x80 leaves the hardware
// set-up out.
TEST_F(ElvoOpen, ResetSkipsTheSetUpUnlessTheResetStateIsReady) {
  StartMachine({{"phy_type", 1u}});
  ASSERT_EQ(Open(NAL_ELVO_INIT_FULL_ACCESS, 0), NAL_SUCCESS);
  model().registers().Poke(sim::elvo::IndexedAt(sim::elvo::kResetState), 0x40);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(model().ReadIndexed(NAL_ELVO_RX_SETUP), 0u);
  EXPECT_EQ(model().ReadIndexed(NAL_ELVO_GLOBAL_SETUP), 0u);
}

}  // namespace
}  // namespace elvo_open_test
}  // namespace elvomodule
