// The Fenra module's outside-PHY support on the model: the PHY type and
// fields filled at open, the PHY interface ownership through the firmware's
// PHY debug command, the module-cage I2C paths (firmware, command register),
// the SFP type, the bit-banged combined I2C against the combined-protocol
// device, and the PHY-ID NVM.
#include <cstring>
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_module_fixture.h"
#include "nalapi_feat.h"
#include "nali2c.h"
#include "sim/models/fenra_i2c.h"
#include "sim/models/fenra_phy.h"

namespace fenra_external_phy_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

constexpr u16 kOpPhyDebug = 0x0622, kOpSetPhyRegister = 0x0628, kOpGetPhyRegister = 0x0629;
constexpr u16 kPlainA = nalids::FenraDeviceId(1, 0);
constexpr u16 kPlainB = nalids::FenraDeviceId(3, 0);

class FenraExternalPhyTest : public FenraModuleTest {
 protected:
  // The board opened with an admin queue of its own.
  void OpenBoard(u16 device_id, nlohmann::json params = nlohmann::json::object(),
                 u32 function = 0) {
    Start(device_id, params);
    ASSERT_EQ(Open(NAL_FENRA_INIT_NO_TOOLS_AQ, function), NAL_SUCCESS);
    EnsureAdminQ();
    firmware().ClearLog();
  }
  // Until the module's own bring-up does it: the queue and the function's
  // capabilities (its MDIO port) straight from the hardware code.
  void EnsureAdminQ() {
    fenra_hw* r = hw();
    if (r->aq.asq.count != 0) return;
    ASSERT_EQ(fenra_init_adminq(r), FENRA_SUCCESS);
    std::vector<u8> buffer(4096);
    u16 size = 0;
    ASSERT_EQ(fenra_aq_discover_capabilities(r, buffer.data(), 4096, &size, FENRA_AQC_LIST_FUNC_CAP,
                                             nullptr),
              FENRA_SUCCESS);
  }
  sim::aq::Engine& firmware() { return model().firmware(); }
  // The commands of an opcode the firmware took since the log was cleared.
  std::vector<sim::aq::Descriptor> Sent(u16 opcode) {
    std::vector<sim::aq::Descriptor> out;
    for (const sim::aq::LoggedCommand& c : firmware().Log()) {
      if (c.desc.opcode() == opcode) out.push_back(c.desc);
    }
    return out;
  }
  std::vector<u8> DebugFlags() {
    std::vector<u8> out;
    for (const auto& d : Sent(kOpPhyDebug)) out.push_back(d.Get8(16));
    return out;
  }
  fw::I2cControl& i2c() { return fw::I2cOf(model()); }
  u8 DeviceByte(unsigned port, u8 address, u8 offset) {
    u8 v = 0;
    i2c().WithBus(port, [&](sim::I2cBus& bus) { v = bus.device(address)->bytes[offset]; });
    return v;
  }
  void SetDeviceByte(unsigned port, u8 address, u8 offset, u8 value) {
    i2c().WithBus(port, [&](sim::I2cBus& bus) { bus.device(address)->bytes[offset] = value; });
  }
  void TearDown() override {
    // The admin queue this test brought up goes down before the release.
    if (handle() != nullptr && hw() != nullptr && record()->AqRunning == 0) {
      if (hw()->aq.asq.count != 0) (void)fenra_shutdown_adminq(hw());
    }
    FenraModuleTest::TearDown();
  }
};

// ---- Identification ----

TEST_F(FenraExternalPhyTest, TypeAndFieldsFilledAtOpen) {
  struct Case {
    const char* name;
    u16 device;
    u32 type;  // 0: outside the table
  } cases[] = {
      {"Aquantia (FenraA)", nalids::fenra::kAquantiaPhy[0], 19},
      {"Aquantia (FenraB)", nalids::fenra::kFenraBAquantiaPhy, 19},
      {"first Bcm", nalids::fenra::kBcmPhy[0], 19},
      {"second Bcm", nalids::fenra::kBcmPhy[1], 49},
      {"Cortina", nalids::fenra::kCortinaPhy, 3},
      {"PHY-flash ownership", nalids::fenra::kPhyFlashOwnership[1], 18},
      {"Qelt", nalids::fenra::kQeltPhy[1], 31},
      {"none", kPlainA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.device);
    ASSERT_EQ(Open(0), NAL_SUCCESS) << "the open never fails on the outside PHY";
    const NAL_FENRA_EXTERNAL_PHY& phy = record()->ExternalPhy;
    EXPECT_EQ(phy.InfoValid, c.type != 0 ? 1 : 0);
    EXPECT_EQ(phy.ExternalPhyType, c.type);
    if (c.type != 0) {
      EXPECT_EQ(phy.PhyIdCache, NAL_FENRA_PHY_ID_NOT_READ);
    }
    u32 type = 0;
    EXPECT_EQ(_NalFenraGetExternalPhyType(handle(), &type),
              c.type != 0 ? NAL_SUCCESS : NAL_INVALID_PARAMETER);
    CloseMachine();
  }
}

TEST_F(FenraExternalPhyTest, PhyAddressFieldsOfTheSelectRegister) {
  OpenBoard(kPlainA);
  regs().Poke(0x881C0 + 4 * 2, 0x1Fu << 20 | 0x3u << 15 | 0x11u << 5);
  u32 address = 0;
  EXPECT_EQ(_NalFenraGetExternalPhyAddress(handle(), 2, 3, &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0x1Fu);
  EXPECT_EQ(_NalFenraGetExternalPhyAddress(handle(), 2, 2, &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0x3u);
  EXPECT_EQ(_NalFenraGetExternalPhyAddress(handle(), 2, 0, &address), NAL_SUCCESS);
  EXPECT_EQ(address, 0x11u);
  EXPECT_EQ(_NalFenraGetExternalPhyAddress(handle(), 4, 0, &address), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraGetExternalPhyAddress(handle(), 0, 4, &address), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraGetExternalPhyAddress(handle(), 0, 0, nullptr), NAL_INVALID_PARAMETER);
}

// ---- PHY interface ownership ----

TEST_F(FenraExternalPhyTest, InterfaceOwnershipFlagsByDevice) {
  struct Case {
    const char* name;
    u16 device;
    u8 flags;
  } cases[] = {
      {"plain", kPlainA, 0x10},
      {"Qelt", nalids::fenra::kQeltPhy[0], 0x10},
      {"Aquantia", nalids::fenra::kAquantiaPhy[0], 0x30},
      {"PHY-flash ownership", nalids::fenra::kPhyFlashOwnership[1], 0x30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBoard(c.device);
    ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
    EXPECT_TRUE(adapter()->PhyInterfaceOwned);
    EXPECT_EQ(fw::PhyOf(model()).Record(0).phy_debug, c.flags);
    // Nested: nothing more is sent.
    ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
    ASSERT_EQ(NalReleasePhyInterfaceOwnership(handle()), NAL_SUCCESS);
    EXPECT_FALSE(adapter()->PhyInterfaceOwned);
    EXPECT_EQ(DebugFlags(), (std::vector<u8>{c.flags, 0x00}));
    CloseMachine();
  }
}

TEST_F(FenraExternalPhyTest, DebugModeFlagsAndFailure) {
  OpenBoard(kPlainA);
  struct Case {
    u8 enable, all, flags;
  } cases[] = {{1, 0, 0x10}, {0, 0, 0x00}, {1, 1, 0x30}, {0, 1, 0x30}};
  for (const Case& c : cases) {
    firmware().ClearLog();
    EXPECT_EQ(_NalFenraSetPhyDebugMode(handle(), c.enable, c.all), NAL_SUCCESS);
    EXPECT_EQ(DebugFlags(), std::vector<u8>{c.flags}) << int(c.enable) << int(c.all);
  }
  // A refused command: the failure status, and the ownership is not taken.
  model().faults().Set("aq.answer", kOpPhyDebug | 2ull << 16 | 1ull << 32);
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
}

// Stand-ins of the NVM ownership pair (its routines come with the NVM code).
int g_nvm_holds = 0;
NAL_STATUS TakeNvm(NAL_ADAPTER_HANDLE, BOOLEAN) {
  g_nvm_holds++;
  return NAL_SUCCESS;
}
NAL_STATUS GiveNvm(NAL_ADAPTER_HANDLE) {
  g_nvm_holds--;
  return NAL_SUCCESS;
}

// With the NVM ownership granted, a refused link-management switch gives
// the NVM back before the failure is returned; a granted one keeps both
// until the release.
TEST_F(FenraExternalPhyTest, FlashOwnershipGivesTheNvmBackWhenTheLinkStaysManaged) {
  OpenBoard(nalids::fenra::kCortinaPhy);
  adapter()->NalInterface.AcquireFlashOwnership = TakeNvm;
  adapter()->NalInterface.ReleaseFlashOwnership = GiveNvm;
  g_nvm_holds = 0;
  model().faults().Set("aq.answer", kOpPhyDebug | 2ull << 16 | 1ull << 32);
  EXPECT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_AQ_COMMAND_FAILED);
  EXPECT_EQ(g_nvm_holds, 0) << "the NVM given back";
  EXPECT_FALSE(adapter()->ExternalPhyFlashOwned);
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(g_nvm_holds, 1);
  EXPECT_TRUE(adapter()->ExternalPhyFlashOwned);
  ASSERT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(g_nvm_holds, 0);
  EXPECT_FALSE(adapter()->ExternalPhyFlashOwned);
}

TEST_F(FenraExternalPhyTest, FlashOwnershipOnCortinaNeedsTheNvmOwnership) {
  // With InitFlags 0 the Cortina device still has the PHY flash pair; the
  // NVM ownership is not there, so nothing is taken.
  OpenBoard(nalids::fenra::kCortinaPhy);
  EXPECT_EQ(adapter()->NalInterface.AcquirePhyFlashOwnership, _NalFenraAcquirePhyFlashOwnership);
  EXPECT_NE(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
  EXPECT_FALSE(adapter()->ExternalPhyFlashOwned);
  EXPECT_TRUE(Sent(kOpPhyDebug).empty());
  EXPECT_EQ(adapter()->ExternalPhyNvmType, 1u);
}

// ---- Module I2C ----

// Firmware 6.0 and later on FenraA: bytes through the PHY register command
// (PHY select 2, the device field as device AND 7).
TEST_F(FenraExternalPhyTest, FirmwarePathOnFenraA) {
  OpenBoard(kPlainA, {{"module_identifier", 0x0Du}});
  u8 value = 0;
  ASSERT_EQ(NalReadI2CEeprom8(handle(), 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0D);
  ASSERT_EQ(NalWriteI2CByte(handle(), 7, 0xA2, 0x42), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(0, 0xA2, 7), 0x42);
  EXPECT_EQ(DeviceByte(0, 0xA2, 8), static_cast<u8>(0xFF - 8)) << "one byte only";
  const auto writes = Sent(kOpSetPhyRegister);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Get8(16), 2);
  EXPECT_EQ(writes[0].Get8(17), 2);
  EXPECT_EQ(Sent(kOpGetPhyRegister).size(), 1u);
  EXPECT_EQ(i2c().Commands(0), 0u);
  // A refused command.
  model().faults().Set("aq.answer", kOpGetPhyRegister | 5ull << 16 | 1ull << 32);
  EXPECT_EQ(NalReadI2CByte(handle(), 0, 0xA0, &value), NAL_INVALID_PHY_REGISTER);
}

// The command register path (FenraA below firmware 6.0, FenraB): a byte is
// written with the byte after it, read first; the last byte with the one
// before it; the PHY interface is owned around it and given back.
TEST_F(FenraExternalPhyTest, CommandPathWritesWholeWords) {
  struct Case {
    const char* name;
    u16 device;
    nlohmann::json params;
  } cases[] = {
      {"FenraA firmware 5", kPlainA, {{"fw_major", 5u}}},
      {"FenraB", kPlainB, nlohmann::json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBoard(c.device, c.params);
    SetDeviceByte(0, 0xA2, 6, 0x66);
    ASSERT_EQ(NalWriteI2CByte(handle(), 5, 0xA2, 0x55), NAL_SUCCESS);
    EXPECT_EQ(DeviceByte(0, 0xA2, 5), 0x55);
    EXPECT_EQ(DeviceByte(0, 0xA2, 6), 0x66);
    SetDeviceByte(0, 0xA0, 0xFE, 0x11);
    SetDeviceByte(0, 0xA0, 0x00, 0x03);
    ASSERT_EQ(NalWriteI2CEeprom8(handle(), 0xFF, 0x99), NAL_SUCCESS);
    EXPECT_EQ(DeviceByte(0, 0xA0, 0xFF), 0x99);
    EXPECT_EQ(DeviceByte(0, 0xA0, 0xFE), 0x11);
    EXPECT_EQ(DeviceByte(0, 0xA0, 0x00), 0x03) << "byte 0 is not the byte after 0xFF";
    u8 value = 0;
    ASSERT_EQ(NalReadI2CByte(handle(), 0xFF, 0xA0, &value), NAL_SUCCESS);
    EXPECT_EQ(value, 0x99);
    EXPECT_TRUE(Sent(kOpSetPhyRegister).empty());
    EXPECT_FALSE(adapter()->PhyInterfaceOwned);
    const std::vector<u8> flags = DebugFlags();
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.front(), 0x10);
    EXPECT_EQ(flags.back(), 0x00);
    CloseMachine();
  }
}

// The device field covers 0xA0 to 0xAE on every path: a byte for 0xA8 is
// not written to the module EEPROM at 0xA0.
TEST_F(FenraExternalPhyTest, CommandPathReachesEveryDeviceField) {
  OpenBoard(kPlainB, {{"phy_id_nvm_port", 0u}});
  SetDeviceByte(0, 0xA0, 4, 0x44);
  ASSERT_EQ(NalWriteI2CByte(handle(), 4, 0xA8, 0x12), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(0, 0xA8, 4), 0x12);
  EXPECT_EQ(DeviceByte(0, 0xA0, 4), 0x44);
}

TEST_F(FenraExternalPhyTest, QeltUsesTheNextPortAndRefusesPortFour) {
  OpenBoard(nalids::fenra::kQeltPhy[0], {{"fw_major", 5u}});
  ASSERT_EQ(NalWriteI2CByte(handle(), 2, 0xA0, 0x21), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(1, 0xA0, 2), 0x21);
  EXPECT_NE(DeviceByte(0, 0xA0, 2), 0x21);
  CloseMachine();
  // Function 3 has MDIO port 3: port 4 does not exist, on either path.
  OpenBoard(nalids::fenra::kQeltPhy[0], {{"fw_major", 5u}, {"functions", 4u}}, 3);
  EXPECT_EQ(hw()->func_caps.mdio_port_num, 3u);
  u8 value = 0;
  EXPECT_EQ(NalReadI2CByte(handle(), 0, 0xA0, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteI2CByte(handle(), 0, 0xA0, 1), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(Sent(kOpPhyDebug).empty()) << "refused before any ownership";
}

TEST_F(FenraExternalPhyTest, CommandPathFailures) {
  OpenBoard(kPlainB);
  u8 value = 0;
  // Nothing answers: the error bit.
  model().faults().Set("i2c.no_ack", 1);
  EXPECT_EQ(NalReadI2CByte(handle(), 0, 0xA0, &value), NAL_IO_FAILURE);
  // The write stops when the byte after cannot be read: no write command.
  const u32 before = i2c().Commands(0);
  EXPECT_EQ(NalWriteI2CByte(handle(), 3, 0xA0, 0x01), NAL_IO_FAILURE);
  EXPECT_EQ(i2c().Commands(0), before + 1) << "only the read of the byte after";
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
  model().faults().Set("i2c.no_ack", 0);
  // A command that never gets ready.
  model().faults().Set("i2c.command_never_ready", 1);
  EXPECT_EQ(NalReadI2CByte(handle(), 0, 0xA0, &value), NAL_TIMEOUT_ERROR);
  model().faults().Set("i2c.command_never_ready", 0);
  // A port above 3.
  u16 word = 0;
  EXPECT_EQ(_NalFenraReadI2CWordByMdioPort(handle(), 0, 0xA0, 4, &word), NAL_INVALID_PARAMETER);
}

TEST_F(FenraExternalPhyTest, ByteByMdioPortReplacesHalfTheWord) {
  OpenBoard(kPlainB);
  SetDeviceByte(2, 0xA0, 4, 0x40);
  SetDeviceByte(2, 0xA0, 5, 0x50);
  ASSERT_EQ(_NalFenraWriteI2CByteByMdioPort(handle(), 5, 0xA0, 2, 0x5A), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(2, 0xA0, 4), 0x40);
  EXPECT_EQ(DeviceByte(2, 0xA0, 5), 0x5A);
  ASSERT_EQ(_NalFenraWriteI2CByteByMdioPort(handle(), 4, 0xA0, 2, 0x4A), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(2, 0xA0, 4), 0x4A);
  EXPECT_EQ(DeviceByte(2, 0xA0, 5), 0x5A);
  u8 value = 0;
  ASSERT_EQ(NalReadI2CByteByMdioPort(handle(), 5, 0xA0, 2, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
}

TEST_F(FenraExternalPhyTest, SfpType) {
  struct Case {
    u8 phy_type;
    u8 identifier;
    u32 sfp;
  } cases[] = {
      {1, 0x03, 1}, {35, 0x03, 1}, {25, 0x00, 1}, {10, 0x03, 0}, {49, 0x03, 0},
      {0, 0x03, 3}, {0, 0x0C, 3},  {0, 0x0D, 3},  {0, 0x11, 2},  {40, 0x0B, 2},
  };
  for (const Case& c : cases) {
    OpenBoard(kPlainA, {{"module_identifier", c.identifier}});
    fw::PhyOf(model()).Edit(0, [&](fw::PhyRecord& r) { r.phy_type = c.phy_type; });
    EXPECT_EQ(NalGetSfpType(handle()), c.sfp) << int(c.phy_type) << " " << int(c.identifier);
    CloseMachine();
  }
}

// ---- Combined I2C ----

u16 CombinedWord(fw::I2cControl& i2c, unsigned port, u16 reg) {
  u16 v = 0;
  i2c.WithBus(port, [&](sim::I2cBus& bus) { v = bus.device(fw::kCombinedAddress)->words[reg]; });
  return v;
}

TEST_F(FenraExternalPhyTest, CombinedWriteAndReadBack) {
  OpenBoard(kPlainB);
  ASSERT_EQ(NalWriteI2CCombined(handle(), 0x0123, 0xCAFE, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(CombinedWord(i2c(), 0, 0x0123), 0xCAFE);
  u16 value = 0;
  ASSERT_EQ(NalReadI2CCombined(handle(), 0x0123, &value, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFE);
  // Bit 15 of the offset is not sent.
  ASSERT_EQ(NalReadI2CCombined(handle(), 0x8123, &value, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFE);
  // A value of 0xBADA with its own checksum is a value.
  i2c().WithBus(0, [](sim::I2cBus& bus) { bus.device(fw::kCombinedAddress)->words[7] = 0xBADA; });
  ASSERT_EQ(NalReadI2CCombined(handle(), 7, &value, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(value, 0xBADA);
  // The locked forms gave the ownership back; the lines are released.
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
  u32 params = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), fw::kI2cParams, &params), NAL_SUCCESS);
  EXPECT_EQ(params & 0x100, 0u);
}

TEST_F(FenraExternalPhyTest, CombinedRetriesAfterRefusals) {
  OpenBoard(kPlainB);
  u32 refused_before = 0;
  auto refused = [&] {
    u32 n = 0;
    i2c().WithBus(0, [&](sim::I2cBus& bus) { n = bus.device(fw::kCombinedAddress)->refused; });
    return n - refused_before;
  };
  u16 value = 0;
  // Two refusals: the third attempt reads.
  i2c().WithBus(0, [](sim::I2cBus& bus) { bus.device(fw::kCombinedAddress)->words[9] = 0x1234; });
  model().faults().Set("i2c.refuse_checksum", 2);
  EXPECT_EQ(NalReadI2CCombined(handle(), 9, &value, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(refused(), 2u);
  // Three: the read fails, the write too.
  refused_before += 2;
  model().faults().Set("i2c.refuse_checksum", 3);
  EXPECT_EQ(NalReadI2CCombined(handle(), 9, &value, 0xBE), NAL_IO_FAILURE);
  EXPECT_EQ(refused(), 3u);
  refused_before += 3;
  model().faults().Set("i2c.refuse_checksum", 3);
  EXPECT_EQ(NalWriteI2CCombined(handle(), 9, 0x4321, 0xBE), NAL_IO_FAILURE);
  EXPECT_EQ(refused(), 3u);
  EXPECT_EQ(CombinedWord(i2c(), 0, 9), 0x1234);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
}

TEST_F(FenraExternalPhyTest, CombinedBusFaults) {
  OpenBoard(kPlainB);
  u16 value = 0;
  // No acknowledge: every attempt stops at the device address.
  model().faults().Set("i2c.no_ack", 1);
  EXPECT_EQ(NalReadI2CCombined(handle(), 1, &value, 0xBE), NAL_IO_FAILURE);
  EXPECT_EQ(NalWriteI2CCombined(handle(), 1, 2, 0xBE), NAL_IO_FAILURE);
  model().faults().Set("i2c.no_ack", 0);
  // A data line held low: the first attempt fails, the bus clear frees it.
  i2c().WithBus(0, [](sim::I2cBus& bus) { bus.device(fw::kCombinedAddress)->words[1] = 0x0101; });
  model().faults().Set("i2c.data_stuck", 0x1);
  EXPECT_EQ(NalReadI2CCombined(handle(), 1, &value, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0101);
  // Clock stretching is waited for.
  i2c().WithBus(0, [](sim::I2cBus& bus) { bus.SetStretchNs(30'000); });
  EXPECT_EQ(NalWriteI2CCombined(handle(), 2, 0x0202, 0xBE), NAL_SUCCESS);
  EXPECT_EQ(CombinedWord(i2c(), 0, 2), 0x0202);
}

// A write is taken only on status 0xFF: a refusal answered with 0xFE fails
// as one answered with 0. An acknowledge is sampled until it shows: one
// that comes a few microseconds after its clock rose is taken, one later
// than the ten samples is missing.
TEST_F(FenraExternalPhyTest, CombinedWriteStatusAndLateAcknowledge) {
  OpenBoard(kPlainB);
  ASSERT_EQ(NalWriteI2CCombined(handle(), 9, 0x1234, 0xBE), NAL_SUCCESS);
  i2c().WithBus(0,
                [](sim::I2cBus& bus) { bus.device(fw::kCombinedAddress)->refused_status = 0xFE; });
  model().faults().Set("i2c.refuse_checksum", 3);
  EXPECT_EQ(NalWriteI2CCombined(handle(), 9, 0x4321, 0xBE), NAL_IO_FAILURE);
  EXPECT_EQ(CombinedWord(i2c(), 0, 9), 0x1234);

  const struct {
    u64 delay_ns;
    NAL_STATUS status;
  } cases[] = {{7'000, NAL_SUCCESS}, {60'000, NAL_IO_FAILURE}};
  for (const auto& c : cases) {
    i2c().WithBus(0, [&](sim::I2cBus& bus) { bus.SetAckDelayNs(c.delay_ns); });
    u16 value = 0;
    EXPECT_EQ(NalWriteI2CCombined(handle(), 9, 0x5678, 0xBE), c.status) << c.delay_ns;
    EXPECT_EQ(NalReadI2CCombined(handle(), 9, &value, 0xBE), c.status) << c.delay_ns;
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(value, 0x5678);
    }
  }
}

TEST_F(FenraExternalPhyTest, CombinedChecksumAddition) {
  EXPECT_EQ(_NalFenraI2CChecksumAdd(0x01, 0x02), 0x03);
  EXPECT_EQ(_NalFenraI2CChecksumAdd(0xFF, 0x01), 0x01);
  EXPECT_EQ(_NalFenraI2CChecksumAdd(0xBA, 0xDA), 0x95);
}

// ---- PHY-ID NVM ----

TEST_F(FenraExternalPhyTest, PhyIdNvmDetection) {
  struct Case {
    const char* name;
    u16 device;
    nlohmann::json params;
    BOOLEAN supported;
    u8 port;
  } cases[] = {
      {"FenraA", kPlainA, {{"phy_id_nvm_port", 1u}}, FALSE, 0},
      {"FenraB port 1", kPlainB, {{"phy_id_nvm_port", 1u}}, TRUE, 1},
      {"FenraB port 3", kPlainB, {{"phy_id_nvm_port", 3u}}, TRUE, 3},
      {"FenraB without", kPlainB, nlohmann::json::object(), FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBoard(c.device, c.params);
    EXPECT_EQ(NalIsPhyIdNvmSupported(handle()), c.supported);
    const NAL_FENRA_PHY_ID_NVM& nvm = record()->ExternalPhy.PhyIdNvm;
    EXPECT_EQ(nvm.Present, c.supported ? 1 : 0);
    if (c.supported) {
      EXPECT_EQ(nvm.Port, c.port);
      EXPECT_EQ(nvm.DeviceAddress, 0xA8);
      EXPECT_EQ(nvm.Size, 256u);
    }
    EXPECT_EQ(_NalFenraGetPhyIdNvmConfiguration(handle()),
              c.device == kPlainA ? NAL_INVALID_PARAMETER : NAL_SUCCESS);
    CloseMachine();
  }
}

TEST_F(FenraExternalPhyTest, PhyIdNvmBytesOnlyWhereFound) {
  OpenBoard(kPlainB, {{"phy_id_nvm_port", 3u}});
  u8 value = 0;
  // The routine called before any configuration (the public operation
  // always configures first): nothing is known, nothing is touched.
  const u8 eeprom = DeviceByte(0, 0xA0, 1);
  EXPECT_EQ(_NalFenraWritePhyIdNvm8(handle(), 1, 0x77), NAL_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(DeviceByte(0, 0xA0, 1), eeprom);
  ASSERT_EQ(NalWritePhyIdNvmByte(handle(), 1, 0x77), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(3, 0xA8, 1), 0x77);
  EXPECT_EQ(DeviceByte(3, 0xA8, 0), 0xFF);
  ASSERT_EQ(NalReadPhyIdNvmByte(handle(), 1, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x77);
}

std::vector<u32> g_progress;
void Progress(u32 percent) {
  g_progress.push_back(percent);
}

TEST_F(FenraExternalPhyTest, PhyIdNvmImages) {
  OpenBoard(kPlainB, {{"phy_id_nvm_port", 1u}});
  std::vector<u8> image(256);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 7 + 3);
  const u32 commands = i2c().Commands(1);
  const uint64_t start = sim::Clock::Get().NowNs();
  g_progress.clear();
  ASSERT_EQ(NalWritePhyIdNvm(handle(), image.data(), 256, Progress), NAL_SUCCESS);
  EXPECT_EQ(i2c().Commands(1) - commands, 1u + 128u) << "the configuration's read, 128 words";
  EXPECT_GE(sim::Clock::Get().NowNs() - start, 128u * 10'000'000u);
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 19, 39, 58, 78, 97})) << "every tenth of the image";
  std::vector<u8> back(256);
  ASSERT_EQ(NalReadPhyIdNvm(handle(), back.data(), 256, nullptr), NAL_SUCCESS);
  EXPECT_EQ(back, image);
  // An odd size moves its last byte alone and keeps the device's next one;
  // a read of it fills exactly the caller's bytes.
  std::vector<u8> odd = {1, 2, 3, 4, 5};
  g_progress.clear();
  ASSERT_EQ(NalWritePhyIdNvm(handle(), odd.data(), 5, Progress), NAL_SUCCESS);
  EXPECT_EQ(DeviceByte(1, 0xA8, 4), 5);
  EXPECT_EQ(DeviceByte(1, 0xA8, 5), image[5]);
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 40, 80})) << "a small image still reports";
  std::vector<u8> five(5);
  ASSERT_EQ(NalReadPhyIdNvm(handle(), five.data(), 5, nullptr), NAL_SUCCESS);
  EXPECT_EQ(five, odd);
  // More than the NVM holds would wrap onto its start.
  std::vector<u8> big(512);
  EXPECT_EQ(NalWritePhyIdNvm(handle(), big.data(), 512, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePhyIdNvm(handle(), big.data(), 257, nullptr), NAL_INVALID_PARAMETER)
      << "one byte more than the NVM";
  EXPECT_EQ(NalReadPhyIdNvm(handle(), big.data(), 257, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(DeviceByte(1, 0xA8, 0), 1);
  // An NVM that stops answering ends the image with its status (the
  // routine, as the public operation would no longer find the NVM), the
  // ownership given back.
  model().faults().Set("i2c.no_ack", 1);
  EXPECT_EQ(_NalFenraReadPhyIdNvmImage(handle(), back.data(), 256, nullptr), NAL_IO_FAILURE);
  EXPECT_EQ(NalReadPhyIdNvm(handle(), back.data(), 256, nullptr),
            NAL_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
}

}  // namespace
}  // namespace fenra_external_phy_test
