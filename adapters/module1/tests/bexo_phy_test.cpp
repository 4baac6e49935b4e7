// The Bexo configuration map, PHY access, link set-up and state, loopback,
// the LED and the link getters, on the model's PHY against its partner.
#include <cstring>
#include <vector>

#include "bexo_family.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace bexomodule {
namespace bexo_phy_test {
namespace {

using bexofamily::BoardParams;
using bexofamily::kBoards;

constexpr u32 kFull = NAL_BEXO_INIT_TXRX | NAL_BEXO_INIT_EEPROM;

class BexoPhy : public naltest::FamilyAdapterTest<bexofamily::Traits> {
 protected:
  void OpenBoard(const nlohmann::json& params, u32 flags = kFull) {
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  void OpenStarted(const nlohmann::json& params) {
    OpenBoard(params);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  }
  NAL_BEXO_ADAPTER* record() { return NalBexoRecord(handle()); }
  static NAL_LINK_SETTINGS Settings(BOOLEAN autoneg, u32 forced, u32 loopback,
                                    u32 advertised = 15, u32 flow = 0) {
    NAL_LINK_SETTINGS s = {};
    s.Size = NAL_LINK_RECORD_SIZE;
    s.AutoNegEnabled = autoneg;
    s.AutoNegAdvertisedSpeedDuplex = advertised;
    s.AutoNegAdvertisedFlowControl = flow;
    s.ForcedSpeedDuplex = forced;
    s.LoopbackMode = loopback;
    return s;
  }
  // The map the controller took with its last configure command.
  std::array<uint8_t, 32> DeviceMap() { return model().scb().config_map(); }
};

TEST_F(BexoPhy, DefaultMapByMacType) {
  struct Case {
    const char* what;
    nlohmann::json params;
    u8 byte0;
  } cases[] = {
      {"MAC type 0x10008", BoardParams(kBoards[0]), 0x18},
      {"MAC type 0x10005", BoardParams(kBoards[1]), 0x16},
  };
  for (const Case& c : cases) {
    OpenStarted(c.params);
    const u8 expected[32] = {c.byte0, 0x08, 0, 0, 0, 0, 0x32, 0x07, 0x01, 0, 0x2B, 0,
                             0x60,    0,    0xF2, 0x49, 0, 0x40, 0xF2, 0x80, 0x3F, 0x05};
    u8 map[32] = {};
    u32 size = 32;
    ASSERT_EQ(NalGetConfigurationByteMap(handle(), map, &size), NAL_SUCCESS);
    EXPECT_EQ(std::memcmp(map, expected, 32), 0) << c.what;
    const std::array<uint8_t, 32> device = DeviceMap();
    EXPECT_EQ(std::memcmp(device.data(), expected, 32), 0) << c.what << ": sent at start";
    u32 pause = 0;
    EXPECT_EQ(NalGetFlowControlPauseTime(handle(), &pause), NAL_SUCCESS);
    EXPECT_EQ(pause, 0x4000u) << c.what;
    CloseMachine();
  }
}

TEST_F(BexoPhy, MapAccessChecksAndSet) {
  OpenStarted(BoardParams(kBoards[0]));
  u8 map[32] = {};
  u32 size = 31;
  EXPECT_EQ(NalGetConfigurationByteMap(handle(), map, &size), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(NalSetConfigurationByteMap(handle(), map, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetConfigurationByteMap(handle(), nullptr, &size), NAL_INVALID_ADAPTER_HANDLE);
  ASSERT_EQ(NalGetConfigurationByteMap(handle(), map, &size), NAL_SUCCESS);
  map[16] = 0x34;
  map[17] = 0x12;
  ASSERT_EQ(NalSetConfigurationByteMap(handle(), map, &size), NAL_SUCCESS);
  EXPECT_EQ(DeviceMap()[16], 0x34);
  u32 pause = 0;
  ASSERT_EQ(NalGetFlowControlPauseTime(handle(), &pause), NAL_SUCCESS);
  EXPECT_EQ(pause, 0x1234u) << "the pause time of the last configure command";
  EXPECT_EQ(NalSetFlowControlPauseTime(handle(), 0x99), NAL_SUCCESS);
  EXPECT_EQ(record()->RequestedPauseTime, 0x99);
  ASSERT_EQ(NalGetFlowControlPauseTime(handle(), &pause), NAL_SUCCESS);
  EXPECT_EQ(pause, 0x1234u);
}

// Register numbers above 31 do not fit the MDI field: refused, never masked
// onto another register (so a paged access to a page above 0 is refused).
TEST_F(BexoPhy, PhyRegisterRangeAndTimeOut) {
  OpenBoard(BoardParams(kBoards[0]), 0);
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  EXPECT_EQ(value, nalids::bexo::kPlainPhyId >> 16);
  model().phy().Poke(0, 0x1100);
  EXPECT_EQ(NalReadPhyRegister16(handle(), 32, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePhyRegister16(handle(), 32, 0x8000), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePhyRegister16(handle(), 0x20 | 4, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(model().phy().Peek(0), 0x1100) << "register 0 untouched";
  EXPECT_EQ(model().phy().Peek(4), 0x01E1) << "register 4 untouched";
  u32 id = 0;
  EXPECT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, nalids::bexo::kPlainPhyId);
  EXPECT_EQ(NalGetPhyAddress(handle()), 1u);
  // A PHY that never answers: 100 polls 20 us apart, and the operation
  // goes on with the value read.
  model().faults().Set("phy.mdi_never_ready");
  const u64 before = NowNs();
  EXPECT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  EXPECT_GE(NowNs() - before, 100u * 20000u);
}

TEST_F(BexoPhy, MediaCapabilitiesAndPhyAddressOfTheFiberAdapter) {
  OpenBoard(BoardParams(kBoards[3]), 0);
  EXPECT_EQ(NalGetMediaType(handle()), 1u);
  EXPECT_EQ(NalGetPhyAddress(handle()), 0u);
  u32 caps = 0;
  EXPECT_EQ(NalGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
  EXPECT_EQ(caps, NAL_SPEED_DUPLEX_100_FULL);
  u32 id = 0;
  EXPECT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, nalids::bexo::kPlainPhyId) << "the PHY answers at address 0";
  CloseMachine();
  OpenBoard(BoardParams(kBoards[0]), 0);
  EXPECT_EQ(NalGetMediaType(handle()), 0u);
  EXPECT_EQ(NalGetLinkCapabilities(handle(), &caps), NAL_SUCCESS);
  EXPECT_EQ(caps, 15u);
}

// Link reset and state on copper: auto-negotiation against the partner,
// each forced mode, a link that is down; the fiber adapter forces 100 full.
TEST_F(BexoPhy, ResetLinkAndLinkState) {
  struct Case {
    const char* what;
    nlohmann::json params;
    NAL_LINK_SETTINGS settings;
    NAL_STATUS status;
    u32 speed;
  } cases[] = {
      {"autoneg against 100 full", BoardParams(kBoards[0]), Settings(TRUE, 0xFFFF, 0xFFFF),
       NAL_SUCCESS, NAL_SPEED_DUPLEX_100_FULL},
      {"autoneg against 10 half", {{"partner_speed", 10u}, {"partner_full_duplex", false}},
       Settings(TRUE, 0xFFFF, 0xFFFF), NAL_SUCCESS, NAL_SPEED_DUPLEX_10_HALF},
      {"autoneg 10 only", BoardParams(kBoards[0]), Settings(TRUE, 0xFFFF, 0xFFFF, 3),
       NAL_SUCCESS, NAL_SPEED_DUPLEX_10_FULL},
      {"alternate PHY autoneg", BoardParams(kBoards[2]), Settings(TRUE, 0xFFFF, 0xFFFF),
       NAL_SUCCESS, NAL_SPEED_DUPLEX_100_FULL},
      {"forced 10 half", BoardParams(kBoards[0]), Settings(FALSE, 1, 0xFFFF), NAL_SUCCESS, 1},
      {"forced 10 full", BoardParams(kBoards[0]), Settings(FALSE, 2, 0xFFFF), NAL_SUCCESS, 2},
      {"forced 100 half", BoardParams(kBoards[0]), Settings(FALSE, 4, 0xFFFF), NAL_SUCCESS, 4},
      {"forced 100 full", BoardParams(kBoards[0]), Settings(FALSE, 8, 0xFFFF), NAL_SUCCESS, 8},
      {"no partner", {{"link_partner", false}}, Settings(TRUE, 0xFFFF, 0xFFFF), NAL_NO_LINK,
       NAL_SPEED_DUPLEX_100_FULL},
      {"fiber", BoardParams(kBoards[3]), Settings(TRUE, 0xFFFF, 0xFFFF), NAL_SUCCESS, 8},
  };
  for (const Case& c : cases) {
    OpenStarted(c.params);
    NAL_LINK_SETTINGS settings = c.settings;
    NAL_LINK_STATE state = {};
    state.Size = NAL_LINK_RECORD_SIZE;
    EXPECT_EQ(NalResetLink(handle(), &settings, &state), c.status) << c.what;
    EXPECT_EQ(state.LinkEstablished, c.status == NAL_SUCCESS ? TRUE : FALSE) << c.what;
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(state.LinkSpeedDuplex, c.speed) << c.what;
      EXPECT_EQ(state.MediaPresent, TRUE) << c.what;
    }
    // The state record is optional; a link that is down still fails.
    EXPECT_EQ(NalResetLink(handle(), nullptr, nullptr), c.status) << c.what;
    CloseMachine();
  }
}

// The forced mode's register 0 and map byte 19 bit 6 (full duplex); a mode
// that is none of the four returns 1 after writing register 0 with
// auto-negotiation and loopback cleared.
TEST_F(BexoPhy, ForcedSpeedDuplexFields) {
  struct Case {
    u32 forced;
    NAL_STATUS status;
    u16 control;
    bool full;
  } cases[] = {{1, NAL_SUCCESS, 0x0000, false}, {2, NAL_SUCCESS, 0x0100, true},
               {4, NAL_SUCCESS, 0x2000, false}, {8, NAL_SUCCESS, 0x2100, true},
               {3, NAL_INVALID_PARAMETER, 0x2100, false}};
  OpenStarted(BoardParams(kBoards[0]));
  for (const Case& c : cases) {
    model().phy().Poke(0, 0x5100 | 0x2000);
    record()->ConfigMap[19] = 0x80;
    NAL_LINK_SETTINGS s = Settings(FALSE, c.forced, 0xFFFF);
    EXPECT_EQ(_NalBexoSetForcedSpeedDuplex(handle(), &s), c.status) << c.forced;
    EXPECT_EQ(model().phy().Peek(0), c.control) << c.forced;
    EXPECT_EQ((record()->ConfigMap[19] & 0x40) != 0, c.full) << c.forced;
  }
}

// A link-state query leaves the stored settings alone.
TEST_F(BexoPhy, LinkStateChangesNoSettings) {
  OpenStarted(BoardParams(kBoards[0]));
  NAL_LINK_SETTINGS s = Settings(FALSE, 4, 0xFFFF);
  ASSERT_EQ(NalResetLink(handle(), &s, nullptr), NAL_SUCCESS);
  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LinkSpeedDuplex, 4u);
  NAL_LINK_SETTINGS stored = {};
  ASSERT_EQ(NalGetLinkSettings(handle(), &stored), NAL_SUCCESS);
  EXPECT_EQ(stored.AutoNegAdvertisedSpeedDuplex, 15u);
  EXPECT_EQ(stored.ForcedSpeedDuplex, 4u);
}

// Flow control: PHY register 4 bit 10 and map byte 19 bits 2 to 4.
TEST_F(BexoPhy, FlowControlFields) {
  struct Case {
    u32 flow;
    bool pause;
    u8 bits;  // byte 19 bits 2-4 after, from 0x80 | 0x10 set before
  } cases[] = {{0, false, 0x04}, {1, true, 0x1C}, {2, true, 0x10}, {3, true, 0x18},
               {7, true, 0x10}};
  for (const Case& c : cases) {
    OpenStarted(BoardParams(kBoards[0]));
    record()->ConfigMap[19] = 0x90;
    NAL_LINK_SETTINGS s = Settings(TRUE, 0xFFFF, 0xFFFF, 15, c.flow);
    EXPECT_EQ(NalResetLink(handle(), &s, nullptr), NAL_SUCCESS) << c.flow;
    EXPECT_EQ((model().phy().Peek(4) & 0x0400) != 0, c.pause) << c.flow;
    EXPECT_EQ(record()->ConfigMap[19] & 0x1C, c.bits) << c.flow;
    EXPECT_EQ(DeviceMap()[19] & 0x1C, c.bits) << c.flow << ": sent";
    CloseMachine();
  }
}

// Loopback modes in the map the configure command sends: byte 10 bits 6-7
// (1 MAC, 3 PHY), PHY register 0 bit 14 for PHY loopback; mode 0 removes
// it, sets the record's mode to "unchanged" and sets the link up again. The
// reset succeeds while the PHY has link; the link state in loopback is
// unknown whatever the PHY says.
TEST_F(BexoPhy, LoopbackModes) {
  OpenStarted(BoardParams(kBoards[0]));
  struct Case {
    u32 mode;
    u8 field;
    bool phy_loopback;
  } cases[] = {{NAL_BEXO_LOOPBACK_MAC, 1, false}, {NAL_BEXO_LOOPBACK_PHY, 3, true},
               {NAL_BEXO_LOOPBACK_NONE, 0, false}};
  for (const Case& c : cases) {
    NAL_LINK_SETTINGS s = Settings(TRUE, 0xFFFF, c.mode);
    NAL_LINK_STATE state = {};
    state.Size = NAL_LINK_RECORD_SIZE;
    const NAL_STATUS status = NalResetLink(handle(), &s, &state);
    EXPECT_EQ(DeviceMap()[10] >> 6, c.field) << c.mode;
    EXPECT_EQ(model().phy().PhyLoopback(), c.phy_loopback) << c.mode;
    EXPECT_EQ(record()->LoopbackMode, c.mode) << c.mode;
    EXPECT_EQ(status, NAL_SUCCESS) << c.mode;
    if (c.mode == NAL_BEXO_LOOPBACK_NONE) {
      EXPECT_EQ(s.LoopbackMode, 0xFFFFu) << "the record in use";
      EXPECT_EQ(DeviceMap()[19] & 0x40, 0);
    } else {
      NAL_LINK_STATE again = {};
      again.Size = NAL_LINK_RECORD_SIZE;
      EXPECT_EQ(NalGetLinkState(handle(), &again), NAL_NO_LINK) << c.mode;
      EXPECT_EQ(again.LoopbackMode, c.mode);
    }
  }
}

// External loopback needs the plug: the PHY restarts auto-negotiation and
// the link must come up through it.
TEST_F(BexoPhy, ExternalLoopback) {
  struct Case {
    const char* what;
    nlohmann::json params;
    NAL_STATUS status;
  } cases[] = {
      {"plug", {{"link_partner", false}, {"loopback_plug", true}}, NAL_SUCCESS},
      {"plug on the alternate PHY",
       {{"link_partner", false}, {"loopback_plug", true},
        {"phy_id", nalids::bexo::kAlternatePhyIds[0]}},
       NAL_SUCCESS},
      {"no plug", {{"link_partner", false}}, NAL_NO_LINK},
  };
  for (const Case& c : cases) {
    OpenStarted(c.params);
    NAL_LINK_SETTINGS s = Settings(FALSE, 8, NAL_BEXO_LOOPBACK_EXTERNAL);
    EXPECT_EQ(_NalBexoSetLoopbackMode(handle(), &s), c.status) << c.what;
    EXPECT_EQ(record()->LoopbackMode, NAL_BEXO_LOOPBACK_EXTERNAL) << c.what;
    CloseMachine();
  }
}

TEST_F(BexoPhy, LedRegisters) {
  struct Case {
    const char* what;
    nlohmann::json params;
    u32 reg;
    u16 on;
    u16 off;
  } cases[] = {
      {"MAC type 0x10008", BoardParams(kBoards[0]), 27, 4, 5},
      {"MAC type 0x10005", BoardParams(kBoards[1]), 27, 4, 7},
      {"alternate PHY", BoardParams(kBoards[2]), 25, 0x55, 0},
  };
  for (const Case& c : cases) {
    OpenBoard(c.params, 0);
    EXPECT_EQ(NalSetLed(handle(), TRUE), NAL_SUCCESS);
    EXPECT_EQ(model().phy().Peek(c.reg) & 0x7FFF, c.on) << c.what;
    EXPECT_EQ(NalSetLed(handle(), FALSE), NAL_SUCCESS);
    EXPECT_EQ(model().phy().Peek(c.reg) & 0x7FFF, c.off) << c.what;
    CloseMachine();
  }
}

TEST_F(BexoPhy, LinkStatusChange) {
  OpenStarted(BoardParams(kBoards[0]));
  regs().Poke(NAL_BEXO_LINK_CHANGE, 0);
  EXPECT_EQ(NalHasLinkStatusChanged(handle()), FALSE);
  model().phy().SetLinkPartner(false);
  NAL_LINK_SETTINGS s = Settings(TRUE, 0xFFFF, 0xFFFF);
  EXPECT_EQ(NalResetLink(handle(), &s, nullptr), NAL_NO_LINK);
  EXPECT_EQ(NalHasLinkStatusChanged(handle()), TRUE);
  EXPECT_EQ(NalHasLinkStatusChanged(handle()), FALSE) << "cleared by writing it back";
}

}  // namespace
}  // namespace bexo_phy_test
}  // namespace bexomodule
