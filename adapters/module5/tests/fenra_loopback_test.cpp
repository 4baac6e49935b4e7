// The Fenra module's loopback modes against the model: the firmware's
// set-loopback on FenraA from firmware 6.0, the register method below it
// (the MAC configuration kept per adapter, the port and lane registers),
// the switch loopback with and without a VEB, the Bcm and FenraB device
// types, the line loopback, the emulation platform and the link state the
// registers give.
#include <cstring>

#include "fenra_link_fixture.h"
#include "sim/models/fenra_switch.h"
#include "nalapi_feat.h"

namespace fenralink {
namespace fenra_loopback_test {

namespace ids = nalids::fenra;

constexpr u16 kOpLoopback = 0x0618, kOpAddVeb = 0x0230, kOpDeleteElement = 0x0243,
              kOpUpdateVsi = 0x0211;
constexpr u32 kMacConfig = 0x8C260, kMacLoopbackA = 0x1E2000, kMacLoopbackB = 0x1E3050;

class FenraLoopbackTest : public FenraLinkTest {
 protected:
  u32 Mode(unsigned fn = 0) {
    u32 mode = 0xFFFF;
    EXPECT_EQ(_NalFenraGetLoopbackMode(function_handle(fn), &mode), NAL_SUCCESS);
    return mode;
  }
  BOOLEAN Set(u32 mode, unsigned fn = 0) { return _NalFenraSetLoopbackMode(function_handle(fn), mode); }
  // The set-loopback commands of the log as (mode, type).
  std::vector<std::pair<u8, u8>> LoopbackCommands() {
    std::vector<std::pair<u8, u8>> out;
    for (const auto& c : Of(TakeLog(), kOpLoopback)) out.push_back({c.desc.Get8(16), c.desc.Get8(18)});
    return out;
  }
  // Firmware below 6.0: the register method.
  static nlohmann::json OldFirmware() { return {{"fw_major", 5u}, {"fw_minor", 2u}}; }
  // The offset the registers are reached at through the firmware.
  u32 PortOffset(unsigned fn = 0) { return 4 * _NalFenraGetHw(function_handle(fn))->port; }
};

using Commands = std::vector<std::pair<u8, u8>>;

// FenraA from firmware 6.0: MAC loopback is the firmware's (type 1) and
// reads back from link information; off sends type 0; a mode already in
// force is answered without a command; modes the board lacks are refused.
TEST_F(FenraLoopbackTest, FirmwareMacLoopbackOnFenraA) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
  EXPECT_EQ(LoopbackCommands(), (Commands{{1, 0}}));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_MAC);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
  EXPECT_TRUE(LoopbackCommands().empty()) << "already in force";
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(LoopbackCommands(), (Commands{{0, 0}}));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);

  for (u32 mode : {NAL_FENRA_LOOPBACK_PHY, NAL_FENRA_LOOPBACK_EXTERNAL, NAL_FENRA_LOOPBACK_PCS, 3u,
                   5u, 8u}) {
    EXPECT_FALSE(Set(mode)) << mode;
  }
  EXPECT_TRUE(LoopbackCommands().empty());
  model().firmware().AnswerWith(kOpLoopback, 1, 1);
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_MAC)) << "a refused command";
}

// Going from one loopback to another first switches the old one off; when
// that fails nothing else is sent.
TEST_F(FenraLoopbackTest, ChangingModesClearsTheOldFirst) {
  OpenBoard(ids::kBcmPhy[0]);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
  EXPECT_EQ(LoopbackCommands(), (Commands{{6, 0}}));
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_PCS));
  EXPECT_EQ(LoopbackCommands(), (Commands{{0, 0}, {5, 0}}));
  model().firmware().AnswerWith(kOpLoopback, 1, 1);
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
  EXPECT_EQ(LoopbackCommands(), (Commands{{0, 0}})) << "the failed clear only";
}

// The Bcm-PHY devices: PHY and PCS loopback both send type 5, which reads
// back as PCS; external sends 6; MAC local carries type 1 on the one
// device that takes it.
TEST_F(FenraLoopbackTest, BcmDeviceTypes) {
  OpenBoard(ids::kBcmPhy[0]);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_PHY));
  EXPECT_EQ(LoopbackCommands(), (Commands{{5, 0}}));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_PCS);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_EXTERNAL);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);

  for (const u16 device : {ids::kBcmPhy[0], ids::kBcmMacLoopbackType1}) {
    OpenBoard(device);
    EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
    const u8 type = device == ids::kBcmMacLoopbackType1 ? 1 : 0;
    EXPECT_EQ(LoopbackCommands(), (Commands{{1, type}})) << device;
  }
}

// The two FenraB devices with an outside PHY of their own: external
// loopback through the firmware (8 on, 0x10 off) from firmware 3.1,
// read back from the PHY's registers.
TEST_F(FenraLoopbackTest, FenraBExternalLoopback) {
  for (const u16 device : {ids::kClause22Phy, ids::kFenraBAquantiaPhy}) {
    SCOPED_TRACE(device);
    OpenBoard(device);
    EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
    EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
    EXPECT_EQ(LoopbackCommands(), (Commands{{8, 0}}));
    EXPECT_TRUE(PhyRecord().external_loopback);
    EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_EXTERNAL);
    EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
    EXPECT_EQ(LoopbackCommands(), (Commands{{0x10, 0}}));
    EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
  }
  OpenBoard(ids::kClause22Phy, {{"fw_major", 3u}, {"fw_minor", 0u}});
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_EXTERNAL)) << "firmware below 3.1";
  EXPECT_TRUE(LoopbackCommands().empty());
}

// Below firmware 6.0 MAC loopback is the register method: the MAC
// configuration (bit 30 on, bits 29 and 8-10 cleared, mode 4), register A's
// bit 15, the port's loopback control; off restores bit 29 and the mode
// field as they were, and the switch's local loopback goes with it.
TEST_F(FenraLoopbackTest, RegisterMacLoopbackRestoresTheConfiguration) {
  OpenBoard(nalids::FenraDeviceId(1, 0), OldFirmware());
  const u32 before = 0x20000500 | 0x3;
  Poke(kMacConfig, before);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
  EXPECT_TRUE(LoopbackCommands().empty());
  EXPECT_EQ(Peek(kMacConfig), (before & ~0x20000700u) | 0x40000000u | 0x400u);
  EXPECT_EQ(Peek(kMacLoopbackA) & 0x8000, 0x8000u);
  EXPECT_EQ(Peek(0x8E040), 7u);
  const auto vsi = fw::SwitchOf(model()).Vsi(512);
  EXPECT_EQ(vsi.properties[3] & 0x40, 0x40) << "the VSI's local loopback";
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_MAC);

  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(Peek(kMacConfig), before & ~0x40000000u);
  EXPECT_EQ(Peek(kMacLoopbackA) & 0x8000, 0u);
  EXPECT_EQ(Peek(0x8E040), 1u);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
}

// The saved MAC configuration is each adapter's own: two ports switched on
// one after the other each get their own configuration back.
TEST_F(FenraLoopbackTest, EachAdapterRestoresItsOwnConfiguration) {
  OpenBoard(nalids::FenraDeviceId(1, 0), {{"fw_major", 5u}, {"functions", 2u}});
  OpenFunction(1);
  // Through the firmware each function reaches its port's register.
  Poke(kMacConfig, 0x20000100, 0);
  Poke(kMacConfig + 4, 0x00000600, 1);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC, 0));
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC, 1));
  EXPECT_EQ(Peek(0x8E044, 1), 7u) << "port 1's control";
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE, 0));
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE, 1));
  EXPECT_EQ(Peek(kMacConfig, 0), 0x20000100u);
  EXPECT_EQ(Peek(kMacConfig + 4, 1), 0x00000600u);
}

// Ports 2 and 3 switch their lanes through the select register: port 2
// bits 1-2, port 3 bits 4-5 of the lane data, cleared again when off.
TEST_F(FenraLoopbackTest, LaneBitsOfPortsTwoAndThree) {
  for (const unsigned fn : {2u, 3u}) {
    SCOPED_TRACE(fn);
    Start(nalids::FenraDeviceId(1, 0), {{"fw_major", 5u}, {"functions", 4u}});
    OpenFunction(fn);
    const u32 bits = fn == 2 ? 0x6 : 0x30;
    Poke(fw::kLaneSelect, 0xF0009038, fn);
    regs(fn).Write(fw::kLaneData, 4, 0x100);
    ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC, fn));
    EXPECT_EQ(Peek(fw::kLaneSelect, fn), 0xF0009038u);
    EXPECT_EQ(regs(fn).Read(fw::kLaneData, 4), 0x100u | bits);
    ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE, fn));
    EXPECT_EQ(regs(fn).Read(fw::kLaneData, 4), 0x100u);
    CloseMachine();
  }
}

// Switch loopback: on FenraB (and for every mode but MAC) a VEB between the
// uplink and the main VSI, the allow- and local-loopback bits; off deletes
// the VEB. FenraA's MAC loopback below 6.0 uses no VEB.
TEST_F(FenraLoopbackTest, SwitchLoopback) {
  OpenBoard(nalids::FenraDeviceId(3, 0));
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_SWITCH));
  auto log = TakeLog();
  ASSERT_EQ(Of(log, kOpAddVeb).size(), 1u);
  EXPECT_EQ(Of(log, kOpAddVeb)[0].desc.Get16(16), 2) << "uplink";
  EXPECT_EQ(Of(log, kOpAddVeb)[0].desc.Get16(18), 512) << "the main VSI";
  const u16 veb = record()->VebSeid;
  EXPECT_NE(veb, 0);
  EXPECT_TRUE(fw::SwitchOf(model()).HasElement(veb));
  EXPECT_EQ(record()->SwitchLoopback, 1);
  EXPECT_EQ(fw::SwitchOf(model()).Vsi(512).properties[3] & 0x60, 0x60);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_SWITCH);

  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(Of(TakeLog(), kOpDeleteElement).size(), 1u);
  EXPECT_FALSE(fw::SwitchOf(model()).HasElement(veb));
  EXPECT_EQ(record()->VebSeid, 0);
  EXPECT_EQ(record()->SwitchLoopback, 0);
  EXPECT_EQ(fw::SwitchOf(model()).Vsi(512).properties[3] & 0x20, 0);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);

  OpenBoard(nalids::FenraDeviceId(1, 0), OldFirmware());
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
  EXPECT_TRUE(Of(TakeLog(), kOpAddVeb).empty()) << "FenraA's MAC loopback: no VEB";
}

// Switching the switch loopback off: a VEB the firmware no longer knows is
// forgotten with a warning and the VSI bits still cleared; a VSI update the
// firmware refuses leaves the loopback on and is a failure.
TEST_F(FenraLoopbackTest, SwitchLoopbackOffFailures) {
  OpenBoard(nalids::FenraDeviceId(3, 0));
  ASSERT_EQ(_NalFenraSetLoopbackOnSwitch(handle(), NAL_FENRA_LOOPBACK_SWITCH, 1), NAL_SUCCESS);
  record()->VebSeid = 0x3FF;  // unknown to the firmware
  EXPECT_EQ(_NalFenraSetLoopbackOnSwitch(handle(), NAL_FENRA_LOOPBACK_SWITCH, 0), NAL_SUCCESS);
  EXPECT_TRUE(Of(TakeLog(), kOpDeleteElement).empty());
  EXPECT_EQ(record()->VebSeid, 0);
  EXPECT_EQ(fw::SwitchOf(model()).Vsi(512).properties[3] & 0x20, 0);

  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_SWITCH));
  model().firmware().AnswerWith(kOpUpdateVsi, 1, 1);
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(record()->SwitchLoopback, 1) << "still on";
  model().firmware().AnswerWith(0x0212, 1, 1);
  EXPECT_EQ(_NalFenraSetLoopbackOnSwitch(handle(), NAL_FENRA_LOOPBACK_SWITCH, 0),
            NAL_CONFIGURATION_FAILED);
}

// An adapter opened without flash access (no flash-module read) still
// reads and sets its loopback, on the version the admin queue reported.
TEST_F(FenraLoopbackTest, WithoutFlashAccessTheQueueVersionCounts) {
  OpenBoard(nalids::FenraDeviceId(1, 0), nlohmann::json::object(), NAL_FENRA_INIT_NO_TOOLS_AQ);
  ASSERT_EQ(adapter()->NalInterface.ReadFlashModule, nullptr);
  u32 version = 0;
  EXPECT_EQ(_NalFenraGetLoopbackFirmwareVersion(handle(), &version), NAL_SUCCESS);
  EXPECT_EQ(version, 0x60001u);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
  EXPECT_EQ(LoopbackCommands(), (Commands{{1, 0}})) << "the firmware's method";
}

// The Marrowdale PHY of FenraA: external loopback sets 1.0xE400 bit 15 with
// the firmware's link management off on every port and the MAC
// configuration of the loopback, and counts once the PHY shows it (4.0xE812
// 0x3310, 7.0x0001 bits 2 and 5); PHY loopback writes 4.0xC444 and counts
// once the link status register shows it; off undoes each.
TEST_F(FenraLoopbackTest, MarrowdaleLoopbacks) {
  OpenBoard(ids::kMarrowdalePhy[0]);
  constexpr u8 kPhy = fw::kDefaultPhyAddressBase;
  phy().SetPhyRegister(kPhy, 1, 0xE400, 0x0011);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
  EXPECT_EQ(phy().PhyRegister(kPhy, 1, 0xE400), 0x8011);
  EXPECT_EQ(Peek(kMacConfig), 0x80000404u);
  EXPECT_FALSE(PhyRecord().link_managed);
  EXPECT_EQ(PhyRecord().phy_debug, 0x30);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_EXTERNAL);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(phy().PhyRegister(kPhy, 1, 0xE400), 0x0011);
  EXPECT_TRUE(PhyRecord().link_managed);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);

  EditPhy([](fw::PhyRecord& r) { r.partner = false; });
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_PHY));
  EXPECT_EQ(phy().PhyRegister(kPhy, 4, 0xC444), 0x803);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_PHY);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(phy().PhyRegister(kPhy, 4, 0xC444), 0);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
}

// A Marrowdale external loopback the PHY never shows is given up after ten
// checks a second apart and switched off again.
TEST_F(FenraLoopbackTest, MarrowdaleExternalLoopbackGivesUp) {
  OpenBoard(ids::kMarrowdalePhy[0]);
  constexpr u8 kPhy = fw::kDefaultPhyAddressBase;
  model().faults().Set("extphy.loopback_not_shown", 1);
  const u64 start = NalGetTimeStamp();
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
  const u64 ms = (NalGetTimeStamp() - start) / NalGetTimeStampsPerMillisecond();
  EXPECT_GE(ms, 9000u);
  EXPECT_LT(ms, 11000u);
  EXPECT_EQ(phy().PhyRegister(kPhy, 1, 0xE400) & 0x8000, 0) << "switched off again";
  EXPECT_TRUE(PhyRecord().link_managed);
}

// The Qelt-PHY devices: PHY loopback is the PMA loopback (1.0 bit 0), PCS
// loopback the PCS registers' bit 14; each reads back, going from one to
// the other clears the first.
TEST_F(FenraLoopbackTest, QeltLoopbacks) {
  OpenBoard(ids::kQeltPhy[0]);
  constexpr u8 kPhy = fw::kDefaultPhyAddressBase;
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_PHY));
  EXPECT_EQ(phy().PhyRegister(kPhy, 1, 0) & 1, 1);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_PHY);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_PCS));
  EXPECT_EQ(phy().PhyRegister(kPhy, 1, 0) & 1, 0);
  EXPECT_EQ(phy().PhyRegister(kPhy, 3, 0x2000) & 0x4000, 0x4000);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_PCS);
  ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(phy().PhyRegister(kPhy, 3, 0x2000) & 0x4000, 0);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_EXTERNAL));
}

// MAC loopback on the Qelt-PHY devices: firmware type 2 on the PHY types
// that need it (the last of them 23), 0 on others.
TEST_F(FenraLoopbackTest, QeltMacLoopbackTypeByPhyType) {
  OpenBoard(ids::kQeltPhy[0]);
  for (const auto& [phy_type, type] : {std::pair<u8, u8>{23, 2}, {2, 2}, {24, 0}}) {
    EditPhy([&](fw::PhyRecord& r) { r.phy_type = phy_type; });
    ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC)) << int{phy_type};
    EXPECT_EQ(LoopbackCommands(), (Commands{{1, type}})) << int{phy_type};
    ASSERT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
    (void)LoopbackCommands();
  }
}

// The line loopback sets and clears its two bits, leaving the others.
TEST_F(FenraLoopbackTest, LineLoopback) {
  OpenBoard(nalids::FenraDeviceId(1, 0));
  Poke(fw::kLineLoopbackA, 0x1000);
  Poke(fw::kLineLoopbackB, 0x1000);
  EXPECT_EQ(NalSetLineLoopback(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Peek(fw::kLineLoopbackA), 0x1002u);
  EXPECT_EQ(Peek(fw::kLineLoopbackB), 0x1001u);
  EXPECT_EQ(NalSetLineLoopback(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Peek(fw::kLineLoopbackA), 0x1000u);
  EXPECT_EQ(Peek(fw::kLineLoopbackB), 0x1000u);
}

// The emulation platform knows MAC loopback alone, in register A.
TEST_F(FenraLoopbackTest, EmulationPlatform) {
  OpenBoard(ids::kEmulation[0]);
  EXPECT_FALSE(Set(NAL_FENRA_LOOPBACK_PHY));
  EXPECT_EQ(Peek(kMacLoopbackA), 0u);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_MAC));
  EXPECT_EQ(Peek(kMacLoopbackA), 0x8000u);
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_MAC);
  EXPECT_TRUE(Set(NAL_FENRA_LOOPBACK_NONE));
  EXPECT_EQ(Mode(), NAL_FENRA_LOOPBACK_NONE);
}

// The link state from the registers (an open without the admin-queue link
// readers): link, speed and the loopback in force.
TEST_F(FenraLoopbackTest, LinkStateFromRegisters) {
  const struct {
    u16 device;
    u8 speeds;
    u32 nal;
  } cases[] = {{nalids::FenraDeviceId(1, 0), 0x10, 0x200}, {nalids::FenraDeviceId(1, 0), 0x08, 0x80},
               {nalids::FenraDeviceId(1, 0), 0x20, 0x100}, {nalids::FenraDeviceId(3, 0), 0x08, 0x80},
               {nalids::FenraDeviceId(3, 0), 0x01, 0x400}, {nalids::FenraDeviceId(3, 0), 0x80, 0x800}};
  for (const auto& c : cases) {
    OpenBoard(c.device, {}, NAL_FENRA_INIT_NVM_ACCESS);
    EditPhy([&](fw::PhyRecord& r) { r.config.link_speeds = c.speeds; });
    NAL_LINK_STATE state = {};
    ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_EQ(state.LinkSpeedDuplex, c.nal) << std::hex << int{c.speeds};
    EXPECT_EQ(state.LoopbackMode, 0u);
  }
  EditPhy([](fw::PhyRecord& r) { r.partner = false; });
  NAL_LINK_STATE state = {};
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 0);
}

}  // namespace fenra_loopback_test
}  // namespace fenralink
