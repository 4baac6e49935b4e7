// The Elvo module's PHY side on the model: identification for each PHY type
// and port, the clause-22 and clause-45 frames, the PHY start-up and reset
// per type (the 10-gigabit firmware path and its heartbeat, the 1-gigabit
// set-up, the type-9 path), the PHY ID, link state for external and
// internal PHYs, link reset, the loopback modes and the change check.
#include <tuple>
#include <vector>

#include "elvo_family.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace elvomodule {
namespace elvo_phy_test {
namespace {

// A clause-45 write as the bus saw it: PHY address, device, register, value.
using Write45 = std::tuple<u32, u32, u32, u16>;

// The clause-45 writes among the frames (an address frame, then a write).
std::vector<Write45> Writes45(const std::vector<uint32_t>& frames) {
  std::vector<Write45> out;
  u32 address_of[32] = {};
  for (uint32_t f : frames) {
    if ((f >> 30) != 0) continue;
    const u32 op = (f >> 28) & 3;
    const u32 device = (f >> 18) & 0x1F;
    const u32 phy = (f >> 23) & 0x1F;
    if (op == 0) address_of[device] = f & 0xFFFF;
    if (op == 1) out.emplace_back(phy, device, address_of[device], static_cast<u16>(f));
  }
  return out;
}

bool Contains(const std::vector<Write45>& writes, const Write45& w) {
  for (const Write45& x : writes) {
    if (x == w) return true;
  }
  return false;
}

class ElvoPhy : public naltest::FamilyAdapterTest<elvofamily::Traits> {
 protected:
  // Both ports of a board opened (InitFlags as given).
  void OpenBoth(nlohmann::json params, u32 flags = 0) {
    StartMachine(params);
    ASSERT_TRUE(started());
    ASSERT_EQ(Open(flags, 0), NAL_SUCCESS);
    ASSERT_EQ(Open(flags, 1), NAL_SUCCESS);
  }
  NAL_ADAPTER_HANDLE Port(u32 p) { return function_handle(p); }
  NAL_ELVO_ADAPTER* Rec(u32 p) { return NalElvoRecord(Port(p)); }
  std::vector<Write45> NewWrites() {
    std::vector<uint32_t> frames = model().phy().Frames();
    std::vector<uint32_t> fresh(frames.begin() + static_cast<long>(seen_), frames.end());
    seen_ = frames.size();
    return Writes45(fresh);
  }
  void Forget() { seen_ = model().phy().Frames().size(); }

 private:
  size_t seen_ = 0;
};

struct IdentifyCase {
  u32 type;
  u32 stored;
  bool external;
  bool clause22;
  u32 capabilities;
  u32 media;
};

// Type, address and the flags come from section 2 for each port; a type
// above 10 is stored as 10.
TEST_F(ElvoPhy, IdentificationFromTheEepromForEachTypeAndPort) {
  const IdentifyCase cases[] = {
      {1, 1, false, false, 0x80, 3},   {2, 2, false, true, 0, 0xFFFF},
      {3, 3, false, false, 0, 0xFFFF}, {4, 4, true, false, 0x80, 1},
      {5, 5, false, true, 0x80, 0xFFFF}, {6, 6, false, false, 0x80, 0xFFFF},
      {8, 8, true, false, 0x80, 1},   {9, 9, true, false, 0x80, 0xFFFF},
      {10, 10, true, false, 0, 0xFFFF}, {12, 10, true, false, 0, 0xFFFF},
  };
  for (const IdentifyCase& c : cases) {
    SCOPED_TRACE(c.type);
    // Port 1 gets type 4 beside port 0's type, and addresses of its own.
    OpenBoth({{"phy_type", c.type}, {"phy_type_port1", 4u}, {"phy_address", 5u},
              {"phy_address_port1", 9u}});
    u32 capabilities = 0xDEAD;
    EXPECT_EQ(NalGetLinkCapabilities(Port(0), &capabilities), NAL_SUCCESS);
    EXPECT_EQ(capabilities, c.capabilities);
    EXPECT_EQ(Rec(0)->PhyType, c.stored);
    EXPECT_EQ(Rec(0)->ExternalPhy, c.external ? 1 : 0);
    EXPECT_EQ(Rec(0)->Clause22Phy, c.clause22 ? 1 : 0);
    EXPECT_EQ(NalGetPhyAddress(Port(0)), 5u);
    EXPECT_EQ(_NalElvoGetMediaType(Port(0)), c.media);
    EXPECT_EQ(NalGetPhyAddress(Port(1)), 9u);
    EXPECT_EQ(_NalElvoGetMediaType(Port(1)), 1u);
    EXPECT_EQ(Rec(1)->PhyType, 4u);
    CloseMachine();
  }
}

// A four-port board: ports 2 and 3 take their type and address from words
// 13 and 57, port 2 the high byte, port 3 the low one; each port's frames
// reach its own PHY.
TEST_F(ElvoPhy, IdentificationOfPorts2And3OnAFourPortBoard) {
  StartMachine({{"functions", 4u}, {"phy_type", 4u}, {"phy_type_port1", 8u},
                {"phy_type_port2", 9u}, {"phy_type_port3", 6u}, {"phy_address", 1u},
                {"phy_address_port1", 5u}, {"phy_address_port2", 9u}, {"phy_address_port3", 13u}});
  ASSERT_TRUE(started());
  struct Expected {
    u32 type;
    u32 address;
    u32 capabilities;
    u32 media;
  };
  const Expected expected[4] = {{4, 1, 0x80, 1}, {8, 5, 0x80, 1}, {9, 9, 0x80, 0xFFFF},
                                {6, 13, 0x80, 0xFFFF}};
  for (u32 p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(Open(0, p), NAL_SUCCESS);
    u32 capabilities = 0;
    EXPECT_EQ(NalGetLinkCapabilities(Port(p), &capabilities), NAL_SUCCESS);
    EXPECT_EQ(Rec(p)->PhyType, expected[p].type);
    EXPECT_EQ(NalGetPhyAddress(Port(p)), expected[p].address);
    EXPECT_EQ(capabilities, expected[p].capabilities);
    EXPECT_EQ(_NalElvoGetMediaType(Port(p)), expected[p].media);
  }
  for (u32 p = 2; p < 4; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(model().phy().BusAddress(p), expected[p].address + p);
    EXPECT_EQ(NalWritePhyRegister16(Port(p), 0x1234, static_cast<u16>(0x4000 + p)), NAL_SUCCESS);
    EXPECT_EQ(model().phy().Peek45(p, 1, 0x1234), 0x4000 + p) << "the port's own PHY";
  }
  EXPECT_EQ(model().phy().Peek45(0, 1, 0x1234), 0u);
  EXPECT_EQ(model().phy().Peek45(1, 1, 0x1234), 0u);
}

// Clause 22: start 01, the frame written whole, the data read after 3 ms.
// Clause 45: port 1 adds its port to the PHY address field.
TEST_F(ElvoPhy, Clause22AndClause45Frames) {
  OpenBoth({{"phy_type", 2u}, {"phy_address", 1u}, {"phy_type_port1", 8u},
            {"phy_address_port1", 2u}});
  EXPECT_EQ(NalWritePhyRegister16(Port(0), 4, 0x1234), NAL_SUCCESS);
  EXPECT_EQ(model().phy().Frames().back(), 0x50921234u);
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(Port(0), 4, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(model().phy().Frames().back() >> 16, 0x6092u) << "read frame of register 4";
  EXPECT_EQ(NalReadPhyRegister16Ex(Port(0), 7, 4, &value), NAL_SUCCESS) << "device not used";
  EXPECT_EQ(value, 0x1234);

  EXPECT_EQ(NalReadPhyRegister16Ex(Port(1), 1 << 5 | 3, 0x21, &value), NAL_SUCCESS);
  const std::vector<uint32_t> frames = model().phy().Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2], 0x018E0021u) << "address frame: PHY 3, device 3";
  EXPECT_EQ(frames.back() >> 16, 0x318Eu) << "read frame";
  EXPECT_EQ(NalReadPhyRegister16(Port(1), 2, &value), NAL_SUCCESS);
  EXPECT_EQ(value, sim::elvo::kDefaultPhyId >> 16) << "port 1's own PHY, device 1";
  EXPECT_EQ(NalReadPhyRegister16(Port(1), 2, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadPhyRegister16Ex(Port(1), 1, 2, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(ElvoPhy, APhyThatDoesNotAnswerFailsClause45ButNotClause22) {
  OpenBoth({{"phy_type", 2u}, {"phy_type_port1", 4u}});
  model().faults().Set("phy.not_responding");
  u16 value = 0;
  EXPECT_EQ(NalReadPhyRegister16(Port(1), 2, &value), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalWritePhyRegister16Ex(Port(1), 1, 0xC300, 2), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(NalReadPhyRegister16(Port(0), 2, &value), NAL_SUCCESS);
  EXPECT_EQ(NalWritePhyRegister16(Port(0), 4, 1), NAL_SUCCESS);
  u32 id = 0;
  EXPECT_EQ(NalGetPhyId(Port(1), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0u) << "nothing read, nothing recorded";
}

// The 10-gigabit firmware path: the start sequence in order (types 4 and 8
// and the others differ in step 5), the heartbeat, then the status poll and
// the closing writes.
TEST_F(ElvoPhy, TenGigabitFirmwarePathStartsTheFirmware) {
  for (u32 type : {4u, 3u}) {
    SCOPED_TRACE(type);
    OpenBoth({{"phy_type", type}});
    Forget();
    EXPECT_EQ(_NalElvoResetPhy(Port(1)), NAL_SUCCESS);
    EXPECT_TRUE(model().phy().FirmwareRunning(1));
    EXPECT_FALSE(model().phy().FirmwareRunning(0));
    const bool t48 = type == 4;
    const u32 a = model().phy().BusAddress(1);
    const std::vector<Write45> expected = {
        {a, 1, 0x0000, 0x8000}, {a, 1, 0xC300, 0},    {a, 1, 0xC316, 0x0A},
        {a, 1, 0xC318, 0x52},   {a, 1, 0xC302, static_cast<u16>(t48 ? 0x0C : 0x04)},
        {a, 1, 0xC319, static_cast<u16>(t48 ? 0x08 : 0x38)},
        {a, 3, 0x27, static_cast<u16>(t48 ? 0x01 : 0x13)},
        {a, 1, 0xC31A, 0x98},   {a, 3, 0x26, 0x0E00}, {a, 1, 0xD006, 7},
        {a, 1, 0xD007, 0x0A},   {a, 1, 0xD008, 9},    {a, 3, 0x28, 0xA528},
        {a, 1, 0xC300, 2},      {a, 1, 0xD003, 0},    {a, 1, 0xF00D, 0xFE},
        {a, 1, 0xF00E, 0x32},   {a, 1, 0xF00F, 2},    {a, 1, 0xC314, 0x63},
    };
    EXPECT_EQ(NewWrites(), expected);
    // Beating already: the reset only polls the status and closes.
    EXPECT_EQ(_NalElvoResetPhy(Port(1)), NAL_SUCCESS);
    EXPECT_EQ(NewWrites().size(), 5u);
    CloseMachine();
  }
}

TEST_F(ElvoPhy, TenGigabitPathFailures) {
  OpenBoth({{"phy_type", 8u}});
  model().faults().Set("phy.no_heartbeat");
  EXPECT_EQ(_NalElvoResetPhy(Port(0)), NAL_INITIALIZATION_BASE_FAILED);
  model().faults().Clear("phy.no_heartbeat");

  // A status of 0 on the first read is answered once by the kick.
  model().faults().Set("phy.status_needs_kick");
  Forget();
  EXPECT_EQ(_NalElvoResetPhy(Port(0)), NAL_SUCCESS);
  u32 kicks = 0;
  const u32 a = model().phy().BusAddress(0);
  for (const Write45& w : NewWrites()) {
    if (std::get<2>(w) == 0xE854) {
      EXPECT_EQ(std::get<3>(w), kicks == 0 ? 0xC0 : 0x40);
      EXPECT_EQ(std::get<0>(w), a);
      kicks++;
    }
  }
  EXPECT_EQ(kicks, 2u);
}

TEST_F(ElvoPhy, OneGigabitSetUpAndItsResetTimeOut) {
  OpenBoth({{"phy_type", 2u}, {"phy_address", 1u}});
  const u32 p1 = NalElvoPortBlock(1);
  model().WriteIndexed(NAL_ELVO_PHY_INTERFACE + p1, 0x1F);
  EXPECT_EQ(_NalElvoResetPhy(Port(1)), NAL_SUCCESS);
  EXPECT_EQ(model().ReadIndexed(NAL_ELVO_PHY_INTERFACE + p1), 0x07u) << "(v & ~0x1C) | 4";
  EXPECT_EQ(model().phy().Peek22(1, 0x17), 0xB000);
  EXPECT_EQ(model().phy().Peek22(1, 0x19), 0xFFEE);
  EXPECT_EQ(model().phy().Peek22(1, 4), (0x01E1 & ~0x3E0) | 0xC000);
  EXPECT_EQ(model().phy().Peek22(1, 0) & 0x8000, 0);
  EXPECT_EQ(model().phy().Peek22(1, 0) & 0x1140, 0x1140);
  model().faults().Set("phy.reset_stuck");
  EXPECT_EQ(_NalElvoResetPhy(Port(1)), NAL_TIMEOUT_ERROR);
}

// The open's PHY start-up: the interface select for types 4 to 9, the
// 1-gigabit set-up for type 2, nothing for the others.
TEST_F(ElvoPhy, InitializationAtOpenSelectsTheInterface) {
  struct Case {
    u32 type;
    u32 expected;
  } cases[] = {{4, 0xE3 | 0x15}, {9, 0xE3 | 0x15}, {2, 0xE3 | 4}, {1, 0xFF}, {10, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    StartMachine({{"phy_type", c.type}});
    model().WriteIndexed(NAL_ELVO_PHY_INTERFACE + NalElvoPortBlock(1), 0xFF);
    ASSERT_EQ(Open(NAL_ELVO_INIT_PHY, 1), NAL_SUCCESS);
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_PHY_INTERFACE + NalElvoPortBlock(1)), c.expected);
    EXPECT_EQ(model().ReadIndexed(NAL_ELVO_PHY_INTERFACE), 0u) << "port 0 untouched";
    CloseMachine();
  }
}

TEST_F(ElvoPhy, PhyIdOfExternalPhysOnly) {
  OpenBoth({{"phy_type", 2u}, {"phy_type_port1", 8u}});
  u32 id = 0xFFFF;
  EXPECT_EQ(NalGetPhyId(Port(0), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(NalGetPhyId(Port(1), &id), NAL_SUCCESS);
  EXPECT_EQ(id, sim::elvo::kDefaultPhyId & 0xFFFFFFF0);
  EXPECT_EQ(Rec(1)->PhyRevision, sim::elvo::kDefaultPhyId & 0xF);
  EXPECT_EQ(_NalElvoGetPhyId(Port(1), nullptr), NAL_INVALID_PARAMETER);
}

// The external PHY's speed code: 9 and 25 are 10 Gb/s, 3 is 1 Gb/s, any
// other reports no speed.
TEST_F(ElvoPhy, LinkSpeedFollowsTheExternalPhysSpeedCode) {
  struct Case {
    u32 code;
    u32 speed;
  };
  for (const Case& c : {Case{9, NAL_SPEED_DUPLEX_10G_FULL}, Case{25, NAL_SPEED_DUPLEX_10G_FULL},
                        Case{3, NAL_SPEED_DUPLEX_1000_FULL}, Case{24, 0}, Case{1, 0}}) {
    OpenBoth({{"phy_type", 4u}, {"phy_speed_code", c.code}});
    ASSERT_EQ(_NalElvoResetPhy(Port(0)), NAL_SUCCESS) << c.code;
    NAL_LINK_STATE state = {};
    EXPECT_EQ(NalGetLinkState(Port(0), &state), NAL_SUCCESS) << c.code;
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed) << c.code;
    CloseMachine();
  }
}

TEST_F(ElvoPhy, LinkStateOfExternalAndInternalPhys) {
  OpenBoth({{"phy_type", 4u}, {"phy_type_port1", 1u}});
  NAL_LINK_STATE state = {};
  EXPECT_EQ(NalGetLinkState(Port(0), &state), NAL_NO_LINK) << "firmware not started";
  EXPECT_EQ(state.LinkEstablished, FALSE);
  ASSERT_EQ(_NalElvoResetPhy(Port(0)), NAL_SUCCESS);
  EXPECT_EQ(NalGetLinkState(Port(0), &state), NAL_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, TRUE);
  EXPECT_EQ(state.LinkSpeedDuplex, NAL_SPEED_DUPLEX_10G_FULL);
  EXPECT_EQ(state.MediaType, 1u);
  EXPECT_EQ(state.Size, NAL_LINK_RECORD_SIZE);

  // Port set-up bit 15 makes the link-state read raise the port's bits in
  // the reset register.
  model().WriteIndexed(NAL_ELVO_PORT_SETUP2, 0x8000);
  model().registers().Poke(sim::elvo::WindowAt(0, sim::elvo::kResetControl), 0);
  EXPECT_EQ(NalGetLinkState(Port(0), &state), NAL_SUCCESS);
  EXPECT_EQ(model().registers().Peek(sim::elvo::WindowAt(0, sim::elvo::kResetControl)), 0x1Du);
  model().registers().Poke(sim::elvo::WindowAt(0, sim::elvo::kResetControl), 0);
  EXPECT_TRUE(NalHasLinkStatusChanged(Port(0)));
  EXPECT_EQ(model().registers().Peek(sim::elvo::WindowAt(0, sim::elvo::kResetControl)), 0u)
      << "the change check leaves the reset register alone";

  EXPECT_EQ(NalGetLinkState(Port(1), &state), NAL_SUCCESS) << "lanes in sync";
  EXPECT_EQ(state.LinkSpeedDuplex, NAL_SPEED_DUPLEX_10G_FULL);
  EXPECT_EQ(state.MediaType, 3u);

  model().phy().SetLinkPartner(0, false);
  model().phy().SetLinkPartner(1, false);
  EXPECT_EQ(NalGetLinkState(Port(0), &state), NAL_NO_LINK);
  EXPECT_EQ(NalGetLinkState(Port(1), &state), NAL_NO_LINK);
  EXPECT_EQ(state.LinkEstablished, FALSE);
}

// Each port keeps the link state its own change check saw last.
TEST_F(ElvoPhy, LinkChangeCheckIsPerPort) {
  OpenBoth({{"phy_type", 1u}});
  model().phy().SetLinkPartner(1, false);
  EXPECT_TRUE(NalHasLinkStatusChanged(Port(0))) << "up";
  EXPECT_FALSE(NalHasLinkStatusChanged(Port(1))) << "still down";
  EXPECT_FALSE(NalHasLinkStatusChanged(Port(0)));
  EXPECT_FALSE(NalHasLinkStatusChanged(Port(1)));
  model().phy().SetLinkPartner(0, false);
  EXPECT_TRUE(NalHasLinkStatusChanged(Port(0)));
  EXPECT_FALSE(NalHasLinkStatusChanged(Port(1)));
}

NAL_LINK_SETTINGS Settings(BOOLEAN autoneg, u32 advertised, u32 forced, u32 loopback) {
  NAL_LINK_SETTINGS s = {};
  s.Size = NAL_LINK_RECORD_SIZE;
  s.AutoNegEnabled = autoneg;
  s.AutoNegAdvertisedSpeedDuplex = advertised;
  s.ForcedSpeedDuplex = forced;
  s.LoopbackMode = loopback;
  return s;
}

// Link reset: accepted when the speeds asked for are capabilities; the
// settings are stored either way.
TEST_F(ElvoPhy, LinkResetAcceptsSupportedSpeedsAndStoresTheSettings) {
  struct Case {
    const char* what;
    NAL_LINK_SETTINGS settings;
    NAL_STATUS status;
  } cases[] = {
      {"autoneg 10G", Settings(TRUE, 0x80, 0, 0), NAL_SUCCESS},
      {"autoneg 1G", Settings(TRUE, 0xA0, 0, 0), NAL_INVALID_PARAMETER},
      {"forced 10G", Settings(FALSE, 0, 0x80, 0), NAL_SUCCESS},
      {"forced 1G", Settings(FALSE, 0, 0x20, 0), NAL_INVALID_PARAMETER},
      {"PHY loopback", Settings(TRUE, 0x20, 0, 2), NAL_SUCCESS},
  };
  OpenBoth({{"phy_type", 8u}});
  for (const Case& c : cases) {
    NAL_LINK_SETTINGS s = c.settings;
    NAL_LINK_STATE state = {};
    EXPECT_EQ(NalResetLink(Port(0), &s, &state), c.status) << c.what;
    NAL_LINK_SETTINGS stored = {};
    EXPECT_EQ(NalGetLinkSettings(Port(0), &stored), NAL_SUCCESS);
    EXPECT_EQ(stored.ForcedSpeedDuplex, c.settings.ForcedSpeedDuplex) << c.what;
    EXPECT_EQ(stored.AutoNegAdvertisedSpeedDuplex, c.settings.AutoNegAdvertisedSpeedDuplex)
        << c.what;
    EXPECT_EQ(state.Size, NAL_LINK_RECORD_SIZE) << c.what;
  }
  // Without settings the stored ones are applied again.
  EXPECT_EQ(NalResetLink(Port(0), nullptr, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(model().phy().PhyLoopback(0));
}

struct LoopbackCase {
  u32 type;
  u32 mode;
  u32 in_force;     // what the loopback read gives after
  u32 returned;     // the caller's LoopbackMode after
  bool phy_bit;     // (4, 0xC000) bit 14 on the port's PHY
};

// Modes 0, 2 and 4 on each PHY kind, on port 1 (whose PHY is the one that
// changes).
TEST_F(ElvoPhy, LoopbackModesPerPhyType) {
  const LoopbackCase cases[] = {
      {4, 2, 2, 2, true},  {4, 3, 2, 3, true},  {4, 4, 0, 0, false}, {4, 0, 0, 0, false},
      {8, 4, 0, 0, false}, {8, 7, 0, 0, false}, {1, 4, 4, 4, false}, {1, 2, 0, 2, false},
      {1, 0, 0, 0, false}, {2, 2, 0, 2, false}, {2, 4, 0, 0, false},
  };
  for (const LoopbackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
    OpenBoth({{"phy_type", c.type}, {"phy_firmware_running", true}});
    NAL_LINK_SETTINGS s = Settings(TRUE, 0x80, 0, c.mode);
    NAL_LINK_STATE state = {};
    NalResetLink(Port(1), &s, &state);
    EXPECT_EQ(s.LoopbackMode, c.returned);
    EXPECT_EQ(state.LoopbackMode, c.in_force);
    u32 mode = 0xFF;
    EXPECT_EQ(_NalElvoGetLoopbackMode(Port(1), &mode), NAL_SUCCESS);
    EXPECT_EQ(mode, c.in_force);
    EXPECT_EQ(model().phy().PhyLoopback(1), c.phy_bit);
    EXPECT_FALSE(model().phy().PhyLoopback(0)) << "port 0's PHY untouched";
    if (c.phy_bit) {
      s.LoopbackMode = 0;
      NalResetLink(Port(1), &s, nullptr);
      EXPECT_FALSE(model().phy().PhyLoopback(1)) << "mode 0 clears it";
    }
    CloseMachine();
  }
}

// A type-9 PHY is reset with loopback in its firmware set-up when PHY
// loopback is asked for, and again without when it is taken back; each
// port keeps its own account of that.
TEST_F(ElvoPhy, Type9LoopbackResetsEachPortsPhy) {
  OpenBoth({{"phy_type", 9u}}, NAL_ELVO_INIT_FULL_ACCESS);
  const u32 a0 = model().phy().BusAddress(0);
  const u32 a1 = model().phy().BusAddress(1);
  for (u32 p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const u32 a = p == 0 ? a0 : a1;
    Forget();
    NAL_LINK_SETTINGS s = Settings(TRUE, 0x80, 0, 2);
    NalResetLink(Port(p), &s, nullptr);
    const std::vector<Write45> writes = NewWrites();
    EXPECT_TRUE(Contains(writes, {a, 3, 0x26, 0x0E03})) << "the PHY reset with loopback";
    EXPECT_TRUE(model().phy().PhyLoopback(p));
    EXPECT_EQ(Rec(p)->PhyLoopbackApplied, 1u);
    Forget();
    NalResetLink(Port(p), &s, nullptr);
    EXPECT_FALSE(Contains(NewWrites(), {a, 3, 0x26, 0x0E03})) << "no second reset";
  }
  for (u32 p = 0; p < 2; ++p) {
    const u32 a = p == 0 ? a0 : a1;
    Forget();
    NAL_LINK_SETTINGS s = Settings(TRUE, 0x80, 0, 0);
    NalResetLink(Port(p), &s, nullptr);
    EXPECT_TRUE(Contains(NewWrites(), {a, 3, 0x26, 0x0E00})) << p;
    EXPECT_FALSE(model().phy().PhyLoopback(p)) << p;
    EXPECT_EQ(Rec(p)->PhyLoopbackApplied, 0u);
  }
}

}  // namespace
}  // namespace elvo_phy_test
}  // namespace elvomodule
