// The link of AmbriO to AmbriX against the model and a link partner: the
// set-up, the link-up tuning of AmbriS and later by speed and duplex (the
// inter-packet gap, the PHY's receive configuration, the PLL clock gate, the
// transmit pointer gap), K1 of the interconnect with its workarounds per
// generation, and the tresk lock-loss workaround of AmbriO.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_link_test {
namespace {

using ::testing::HasSubstr;
using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

constexpr u16 kK1Bit = AMBR_TRESK_K1_ENABLE;
constexpr u32 kPba = 0x1000;  // receive buffer in KB, bits 0-15

class LinkTest : public ChipsetTest {
 protected:
  // A partner that can run only the mode given; the PHY's link comes up
  // there and the MAC reports it.
  void LinkAt(u32 speed, bool full) {
    sim::LinkPartner partner;
    partner.abilities = speed == 1000  ? (full ? sim::kAbility1000Full : sim::kAbility1000Half)
                        : speed == 100 ? (full ? sim::kAbility100Full : sim::kAbility100Half)
                                       : (full ? sim::kAbility10Full : sim::kAbility10Half);
    phy_->SetPartner(partner);
    NalDelayMilliseconds(3000);  // autonegotiation done
    model().SetLink(true, speed, full);
  }
  sim::ambri::Phy& phy() { return *phy_; }
  u32 Read(u32 offset) { return ambr_read_reg(hw(), offset); }
  u16 Tresk(u32 reg) { return chipset().tresk(reg); }
  // The tresk registers written since tracing began: (register, value).
  std::vector<std::pair<u32, u16>> TreskWrites() {
    std::vector<std::pair<u32, u16>> out;
    for (const Access& a : Accesses()) {
      if (!a.write || a.offset != AMBR_TRESK_CTRL || (a.value & AMBR_TRESK_READ_ENABLE)) continue;
      out.push_back(
          {(a.value & AMBR_TRESK_REG_MASK) >> AMBR_TRESK_REG_SHIFT, static_cast<u16>(a.value)});
    }
    return out;
  }
};

// ---- Set-up ----

TEST_F(LinkTest, SetUpDoesNothingWhileTheFirmwareBlocksThePhyReset) {
  StartDn(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  chipset().SetPhyResetAllowed(false);
  hw()->fc.requested_mode = ambr_fc_default;
  Trace(true);
  EXPECT_EQ(hw()->mac.ops.setup_link(hw()), AMBR_SUCCESS);
  for (const Access& a : Accesses()) EXPECT_FALSE(a.write) << std::hex << a.offset;
  Trace(false);
  EXPECT_EQ(hw()->fc.requested_mode, ambr_fc_default);
}

// The default flow control becomes full; the dn PHYs get the refresh time
// and a copy of the pause time.
TEST_F(LinkTest, SetUpTakesFullFlowControlAndCopiesThePauseTime) {
  StartDn(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  hw()->fc.requested_mode = ambr_fc_default;
  hw()->fc.pause_time = 0x0680;
  hw()->fc.refresh_time = 0x0400;
  CaptureDebug();
  ASSERT_EQ(hw()->mac.ops.setup_link(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("After fix-ups FlowControl is now = 3"));
  EXPECT_EQ(Reg(AMBR_FC_TX_TIMER), 0x0680u);
  EXPECT_EQ(Reg(AMBR_FC_REFRESH), 0x0400u);
  EXPECT_EQ(phy().Get(769, 27), 0x0680);
}

// AmbriO's copper set-up: link forced up in the MAC without forced speed or
// duplex, the interconnect's time-outs and in-band parameters, and the orla
// crossover as configured.
TEST_F(LinkTest, AmbriOCopperSetUpProgramsTheInterconnectAndTheCrossover) {
  StartBoard(ambr_AmbriP, PhyConfig::Orla(AMBR_PHY_ID_ORLA_A));
  hw()->mac.autoneg = true;  // the generic copper set-up forces nothing
  struct Case {
    u8 mdix;
    u16 before;
    u16 after;
  };
  for (const Case& c : {Case{1, 0x00C0, 0x0000}, Case{2, 0x0080, 0x0040}, Case{0, 0x0040, 0x00C0},
                        Case{0, 0x0000, 0x0080}}) {
    SCOPED_TRACE(static_cast<int>(c.mdix));
    ambr_write_reg(hw(), AMBR_CTRL,
                   (Read(AMBR_CTRL) | AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX) & ~AMBR_CTRL_SLU);
    chipset().tresk(AMBR_TRESK_TIMEOUTS) = 0;
    chipset().tresk(AMBR_TRESK_INBAND_PARAM) = 0x0100;
    phy().Set(0, 28, c.before);
    hw()->phy.mdix = c.mdix;
    ambr_setup_copper_link_AmbriO(hw());
    EXPECT_EQ(Read(AMBR_CTRL) & (AMBR_CTRL_SLU | AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX),
              AMBR_CTRL_SLU);
    EXPECT_EQ(Tresk(AMBR_TRESK_TIMEOUTS), 0xFFFF);
    EXPECT_EQ(Tresk(AMBR_TRESK_INBAND_PARAM), 0x013F);
    EXPECT_EQ(phy().Get(0, 28) & 0x00C0, c.after);
  }
}

// ---- Link-up tuning ----

struct TuneCase {
  const char* name;
  ambr_mac_type type;
  u32 speed;
  bool full;
  u32 gap;          // transmit inter-packet gap, bits 0-9
  u16 rx_config;    // the EMI value
  u16 pll_gate;     // 772.28 after, from 0xF923 (AmbriT and later)
  u16 pointer_gap;  // 776.20 after, from 0xF007 (AmbriU and later)
  u16 pm_ctrl;      // 770.17 after, from 0x4000
};

const TuneCase kTuneCases[] = {
    {"AmbriS_10Half", ambr_AmbriS, 10, false, 0xFF, 0, 0xF923, 0xF007, 0x4000},
    {"AmbriS_100Full", ambr_AmbriS, 100, true, 0x08, 1, 0xF923, 0xF007, 0x0000},
    {"AmbriT_100Full", ambr_AmbriT, 100, true, 0x08, 1, 0xFBE8, 0xF007, 0x4000},
    {"AmbriU_100Full", ambr_AmbriU, 100, true, 0x0C, 1, 0xFBE8, 0xC023, 0x4000},
    {"AmbriU_10Half", ambr_AmbriU, 10, false, 0xFF, 0, 0xFBE8, 0xC023, 0x4000},
    {"AmbriU_1000Full", ambr_AmbriU, 1000, true, 0x08, 1, 0xF8FA, 0xF063, 0x4200},
};

class TuneTest : public LinkTest, public testing::WithParamInterface<TuneCase> {};

TEST_P(TuneTest, LinkUpTunesByTheResolvedSpeedAndDuplex) {
  const TuneCase& c = GetParam();
  StartDn(c.type, AMBR_PHY_ID_AMBRIPHYC);
  hw()->mac.max_frame_size = 1522;
  hw()->mac.autoneg = true;
  regs().Poke(kPba, 26);
  regs().Poke(AMBR_TIPG, 0x00602003);
  regs().Poke(AMBR_K1_BEACON, 0xF0);
  phy().Set(kLpiPage, 28, 0xF923);
  phy().Set(kPowerPage, 20, 0xF007);
  phy().Set(kTreskPage, 17, 0x4000);
  phy().Set(kTreskPage, 16, 0x7FFF);
  phy().SetEmi(AMBR_EMI_RX_CONFIG_AMBRIS, 0x5555);
  phy().SetEmi(AMBR_EMI_RX_CONFIG, 0x5555);
  regs().Poke(AMBR_PCIE_ANALOG, AMBR_EECD_K1_OFF_ENABLE);
  ambr_write_reg(hw(), AMBR_EECD, Read(AMBR_EECD) | AMBR_EECD_PLL_CLOCK_REQUEST);
  LinkAt(c.speed, c.full);
  hw()->mac.get_link_status = true;
  ASSERT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
  EXPECT_EQ(Reg(AMBR_TIPG), 0x00602000u | c.gap);
  // AmbriU copies the K1-off enable from the analog configuration.
  EXPECT_EQ(Read(AMBR_EECD) & AMBR_EECD_K1_OFF_ENABLE,
            c.type == ambr_AmbriU ? AMBR_EECD_K1_OFF_ENABLE : 0u);
  // The AmbriT device of the board drops the PLL clock request below
  // gigabit.
  if (c.type == ambr_AmbriT) {
    EXPECT_EQ(Read(AMBR_EECD) & AMBR_EECD_PLL_CLOCK_REQUEST, 0u);
  }
  EXPECT_EQ(phy().Emi(c.type == ambr_AmbriS ? AMBR_EMI_RX_CONFIG_AMBRIS : AMBR_EMI_RX_CONFIG),
            c.rx_config);
  EXPECT_EQ(phy().Get(kLpiPage, 28), c.pll_gate);
  EXPECT_EQ(phy().Get(kPowerPage, 20), c.pointer_gap);
  EXPECT_EQ(phy().Get(kTreskPage, 17), c.pm_ctrl);
  if (c.type == ambr_AmbriS) {
    // K1 beacon of 3 at 10 Mb/s; preambles removed in half duplex.
    EXPECT_EQ(Reg(AMBR_K1_BEACON), c.speed == 10 ? 0xF3u : 0xF0u);
    EXPECT_EQ(phy().Get(kTreskPage, 16), c.full ? 0x0FFF : 0x1FFF);
  } else {
    EXPECT_EQ(Reg(AMBR_K1_BEACON), 0xF7u);
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, TuneTest, testing::ValuesIn(kTuneCases),
                         [](const testing::TestParamInfo<TuneCase>& info) {
                           return std::string(info.param.name);
                         });

// A transmit pointer gap of 0x18 or more is kept at 1000 Mb/s.
TEST_F(LinkTest, AWidePointerGapIsKeptAtGigabit) {
  StartDn(ambr_AmbriV, AMBR_PHY_ID_AMBRIPHYG);
  hw()->mac.max_frame_size = 1522;
  hw()->mac.autoneg = true;
  regs().Poke(kPba, 26);
  phy().Set(kPowerPage, 20, 0x0064);
  phy().Set(kLpiPage, 20, 0x0000);
  sim::LinkPartner partner;
  partner.abilities = sim::kAbility1000Full;
  partner.eee = AMBR_EEE_1000_SUPPORTED;
  phy().SetPartner(partner);
  NalDelayMilliseconds(3000);
  model().SetLink(true, 1000, true);
  hw()->mac.get_link_status = true;
  ASSERT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kPowerPage, 20), 0x0064);
  // AmbriPhyG's EEE follows the link-up: 1000 Mb/s LPI on both ends.
  EXPECT_EQ(phy().Get(kLpiPage, 20), AMBR_LPI_CTRL_1000_ENABLE);
}

// A forced link (no autonegotiation) answers -3 once it is up: nothing to
// resolve.
TEST_F(LinkTest, AForcedLinkHasNothingToResolve) {
  StartDn(ambr_AmbriU, AMBR_PHY_ID_AMBRIPHYC);
  hw()->mac.max_frame_size = 1522;
  hw()->mac.autoneg = false;
  regs().Poke(kPba, 26);
  LinkAt(100, true);
  hw()->mac.get_link_status = true;
  EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_ERR_CONFIG);
  EXPECT_FALSE(hw()->mac.get_link_status);
}

// AmbriR's link check takes K1 off at a gigabit link.
TEST_F(LinkTest, AmbriRsLinkCheckSwitchesK1ByTheLink) {
  StartDn(ambr_AmbriR, AMBR_PHY_ID_AMBRIPHYB);
  hw()->mac.autoneg = true;
  hw()->dev_spec.AmbriO.nvm_k1_enabled = true;
  chipset().tresk(AMBR_TRESK_K1_CONFIG) = kK1Bit;
  LinkAt(1000, true);
  hw()->mac.get_link_status = true;
  ASSERT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Tresk(AMBR_TRESK_K1_CONFIG), 0);
}

// A failed write of the PHY's receive configuration fails the check, which
// is then tried again.
TEST_F(LinkTest, AFailedTuningWriteFailsTheCheck) {
  StartDn(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  hw()->mac.autoneg = true;
  LinkAt(100, true);
  bus_.FailRegister(2, 17, true);  // the EMI data register (page 0, address 2)
  regs().Poke(AMBR_K1_BEACON, 0);
  hw()->mac.get_link_status = true;
  EXPECT_NE(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  bus_.FailRegister(2, 17, false);
  EXPECT_TRUE(hw()->mac.get_link_status);
  EXPECT_EQ(Reg(AMBR_K1_BEACON), 0u) << "the check stops at the failed write";
}

// An AmbriPhyB linked at 1000 Mb/s gets the link-stall pulse of 776.16.
TEST_F(LinkTest, AnAmbriPhyBAtGigabitGetsTheLinkStallPulse) {
  StartDn(ambr_AmbriR, AMBR_PHY_ID_AMBRIPHYB);
  hw()->mac.autoneg = true;
  LinkAt(1000, true);
  phy().Set(776, 16, 0);
  bus_.TakeAccesses();
  hw()->mac.get_link_status = true;
  ASSERT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  std::vector<u16> pulse;
  for (const auto& a : bus_.TakeAccesses()) {
    if (a.write && a.reg == 16 && (a.value == 0x0404 || a.value == 0x0400))
      pulse.push_back(a.value);
  }
  EXPECT_THAT(pulse, testing::ElementsAre(0x0404, 0x0400));
  EXPECT_EQ(phy().Get(776, 16), 0x0400);
}

// The AmbriS K1 workaround needs autonegotiation complete: a forced
// 10 Mb/s link keeps the beacon.
TEST_F(LinkTest, TheAmbriSK1WorkaroundWaitsForAutonegotiation) {
  StartDn(ambr_AmbriS, AMBR_PHY_ID_AMBRIPHYC);
  regs().Poke(AMBR_K1_BEACON, 0xF0);
  sim::LinkPartner partner;
  partner.abilities = sim::kAbility10Full;
  phy().SetPartner(partner);
  phy().Set(0, 0, 0x0100);  // forced 10 Mb/s full duplex
  NalDelayMilliseconds(3000);
  ASSERT_EQ(ambr_k1_workaround_rowan(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_K1_BEACON), 0xF0u);
  phy().Set(0, 0, 0x1100);  // autonegotiation
  LinkAt(10, true);
  ASSERT_EQ(ambr_k1_workaround_rowan(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_K1_BEACON), 0xF3u);
}

// AmbriT's copper set-up (its slot): link up in the MAC without forced
// speed or duplex, and none of the interconnect timeouts the earlier groups
// program.
TEST_F(LinkTest, AmbriTCopperSetUpForcesNothing) {
  StartDn(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  hw()->mac.autoneg = true;
  ambr_write_reg(hw(), AMBR_CTRL,
                 (Read(AMBR_CTRL) | AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX) & ~AMBR_CTRL_SLU);
  chipset().tresk(AMBR_TRESK_TIMEOUTS) = 0;
  hw()->mac.ops.setup_physical_interface(hw());
  EXPECT_EQ(Read(AMBR_CTRL) & (AMBR_CTRL_SLU | AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX), AMBR_CTRL_SLU);
  EXPECT_EQ(Tresk(AMBR_TRESK_TIMEOUTS), 0);
}

// The gigabit downshift workaround pulses the interconnect's near-end
// loopback on AmbriO, except behind orla.
TEST_F(LinkTest, TheDownshiftWorkaroundPulsesNearEndLoopback) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  chipset().tresk(AMBR_TRESK_DIAGNOSTICS) = 0x0003;
  Trace(true);
  ambr_gig_downshift_workaround_AmbriO(hw());
  const std::vector<std::pair<u32, u16>> writes = TreskWrites();
  Trace(false);
  const std::vector<std::pair<u32, u16>> expected = {{AMBR_TRESK_DIAGNOSTICS, 0x1003},
                                                     {AMBR_TRESK_DIAGNOSTICS, 0x0003}};
  EXPECT_EQ(writes, expected);
}

TEST_F(LinkTest, NoDownshiftPulseBehindOrla) {
  StartBoard(ambr_AmbriP, PhyConfig::Orla(AMBR_PHY_ID_ORLA_A));
  hw()->mac.type = ambr_AmbriO;  // an AmbriO with orla
  Trace(true);
  ambr_gig_downshift_workaround_AmbriO(hw());
  EXPECT_TRUE(TreskWrites().empty());
  Trace(false);
}

// Without link nothing is tuned, the link stays to be examined and the
// partner's EEE abilities are forgotten.
TEST_F(LinkTest, ACheckWithoutLinkTunesNothing) {
  StartDn(ambr_AmbriU, AMBR_PHY_ID_AMBRIPHYC);
  regs().Poke(AMBR_TIPG, 0x00602003);
  phy().Set(kPowerPage, 20, 0xF007);
  hw()->dev_spec.AmbriO.eee_lp_ability = 0x0006;
  hw()->mac.get_link_status = true;
  ASSERT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.get_link_status);
  EXPECT_EQ(Reg(AMBR_TIPG), 0x00602003u);
  EXPECT_EQ(phy().Get(kPowerPage, 20), 0xF007);
  EXPECT_EQ(hw()->dev_spec.AmbriO.eee_lp_ability, 0);
}

// ---- K1 ----

// K1 in the interconnect's register 7, taken by a moment of forced speed
// with the speed bypass; CTRL and CTRL_EXT come back as they were.
TEST_F(LinkTest, ConfigureK1SwitchesTheInterconnectAndRestoresTheMac) {
  StartDn(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  const u32 ctrl = Read(AMBR_CTRL);
  const u32 ctrl_ext = Read(AMBR_CTRL_EXT);
  for (const bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    chipset().tresk(AMBR_TRESK_K1_CONFIG) = enable ? 0x00F0 : 0x00F3;
    Trace(true);
    ASSERT_EQ(ambr_configure_k1_AmbriO(hw(), enable), AMBR_SUCCESS);
    bool forced = false, bypassed = false;
    for (const Access& a : Accesses()) {
      if (!a.write) continue;
      if (a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_FRCSPD) &&
          !(a.value & AMBR_CTRL_SPEED_MASK)) {
        forced = true;
      }
      if (a.offset == AMBR_CTRL_EXT && (a.value & AMBR_CTRL_EXT_SPD_BYPS)) bypassed = true;
    }
    Trace(false);
    EXPECT_TRUE(forced);
    EXPECT_TRUE(bypassed);
    EXPECT_EQ(Tresk(AMBR_TRESK_K1_CONFIG), enable ? 0x00F2 : 0x00F1);
    EXPECT_EQ(Read(AMBR_CTRL), ctrl);
    EXPECT_EQ(Read(AMBR_CTRL_EXT), ctrl_ext);
  }
}

// AmbriR: K1 goes off at a gigabit link (as each PHY's status reports it)
// and follows the NVM otherwise; the link-stall fix value follows the link.
struct K1Case {
  const char* name;
  u32 phy_id;
  bool link;
  u32 speed;
  bool nvm_k1;
  bool k1;
  u16 stall_fix;
};

const K1Case kK1Cases[] = {
    {"PhyB_Gigabit", AMBR_PHY_ID_AMBRIPHYB, true, 1000, true, false, 0x0100},
    {"PhyB_100", AMBR_PHY_ID_AMBRIPHYB, true, 100, true, true, 0x0100},
    {"PhyA_Gigabit", AMBR_PHY_ID_AMBRIPHYA, true, 1000, true, false, 0x0100},
    {"PhyA_100", AMBR_PHY_ID_AMBRIPHYA, true, 100, true, true, 0x0100},
    {"NoLinkNvmOn", AMBR_PHY_ID_AMBRIPHYB, false, 0, true, true, 0x4100},
    {"NoLinkNvmOff", AMBR_PHY_ID_AMBRIPHYA, false, 0, false, false, 0x4100},
};

class K1GigTest : public LinkTest, public testing::WithParamInterface<K1Case> {};

TEST_P(K1GigTest, K1FollowsTheLinkAndTheNvm) {
  const K1Case& c = GetParam();
  StartDn(ambr_AmbriR, c.phy_id);
  if (c.link) LinkAt(c.speed, true);
  hw()->dev_spec.AmbriO.nvm_k1_enabled = c.nvm_k1;
  chipset().tresk(AMBR_TRESK_K1_CONFIG) = c.k1 ? 0x0000 : kK1Bit;
  ASSERT_EQ(ambr_k1_gig_workaround_dn(hw(), c.link), AMBR_SUCCESS);
  EXPECT_EQ(Tresk(AMBR_TRESK_K1_CONFIG), c.k1 ? kK1Bit : 0);
  EXPECT_EQ(phy().Get(kTreskPage, 19), c.stall_fix);
}

INSTANTIATE_TEST_SUITE_P(Links, K1GigTest, testing::ValuesIn(kK1Cases),
                         [](const testing::TestParamInfo<K1Case>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LinkTest, TheK1GigabitWorkaroundIsAmbriROnly) {
  StartDn(ambr_AmbriS, AMBR_PHY_ID_AMBRIPHYB);
  chipset().tresk(AMBR_TRESK_K1_CONFIG) = kK1Bit;
  phy().Set(kTreskPage, 19, 0x1234);
  EXPECT_EQ(ambr_k1_gig_workaround_dn(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(Tresk(AMBR_TRESK_K1_CONFIG), kK1Bit);
  EXPECT_EQ(phy().Get(kTreskPage, 19), 0x1234);
}

// The four AmbriT devices: at a gigabit link K1 is off while the PLL clock
// request is raised; at 10 Mb/s and at 100 half duplex the in-band link
// timeout and the K1 entry condition follow the speed.
struct K1SpeedCase {
  const char* name;
  bool link;
  u32 speed;
  bool full;
  u32 revision;
  u32 eecd_before;  // EECD bits 8-9
  u16 inband;       // 770.18 after, from 0xF0FF
  u32 eecd;         // EECD bits 8-9 after
};

const K1SpeedCase kK1SpeedCases[] = {
    {"Gigabit", true, 1000, true, 5, 0x0000, 0xF0FF, 0x0100},
    {"10Full", true, 10, true, 5, 0x0100, 0xF2FF, 0x0200},
    {"100Half", true, 100, false, 5, 0x0300, 0xC5FF, 0x0000},
    {"100Full", true, 100, true, 5, 0x0300, 0xF0FF, 0x0200},
    {"NoLink", false, 0, true, 5, 0x0300, 0xF0FF, 0x0200},
    {"LaterPhy", true, 10, true, 6, 0x0100, 0xF0FF, 0x0000},
};

class K1SpeedTest : public LinkTest, public testing::WithParamInterface<K1SpeedCase> {};

TEST_P(K1SpeedTest, TheAmbriTDevicesFollowSpeedAndLink) {
  const K1SpeedCase& c = GetParam();
  StartDn(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  ASSERT_EQ(hw()->device_id, AMBR_DEV_ID_AMBRIT_A);
  hw()->phy.revision = c.revision;
  if (c.link) model().SetLink(true, c.speed, c.full);
  ambr_write_reg(hw(), AMBR_EECD, (Read(AMBR_EECD) & ~0x0300u) | c.eecd_before);
  phy().Set(kTreskPage, 18, 0xF0FF);
  chipset().tresk(AMBR_TRESK_K1_CONFIG) = 0x00F2;
  Trace(true);
  ASSERT_EQ(ambr_k1_speed_workaround_AmbriT(hw(), c.link), AMBR_SUCCESS);
  const std::vector<std::pair<u32, u16>> tresk = TreskWrites();
  Trace(false);
  EXPECT_EQ(phy().Get(kTreskPage, 18), c.inband);
  EXPECT_EQ(Read(AMBR_EECD) & 0x0300, c.eecd);
  EXPECT_EQ(Tresk(AMBR_TRESK_K1_CONFIG), 0x00F2);
  // At a gigabit link K1 is off for the moment the clock request rises.
  const std::vector<std::pair<u32, u16>> expected =
      c.link && c.speed == 1000 ? std::vector<std::pair<u32, u16>>{{AMBR_TRESK_K1_CONFIG, 0x00F0},
                                                                   {AMBR_TRESK_K1_CONFIG, 0x00F2}}
                                : std::vector<std::pair<u32, u16>>{};
  EXPECT_EQ(tresk, expected);
}

INSTANTIATE_TEST_SUITE_P(Speeds, K1SpeedTest, testing::ValuesIn(kK1SpeedCases),
                         [](const testing::TestParamInfo<K1SpeedCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- tresk lock loss (AmbriO) ----

// At a gigabit link a lost PCS lock is answered with PHY resets, ten at
// most; a lock that stays lost gives gigabit up in every power state.
TEST_F(LinkTest, LockLossIsAnsweredWithPhyResets) {
  struct Case {
    u32 lost_for;
    s32 status;
    u32 resets;
    u32 power;
  };
  for (const Case& c : {Case{0, AMBR_SUCCESS, 0, 0}, Case{2, AMBR_SUCCESS, 2, 0},
                        Case{20, AMBR_ERR_PHY, 10, 0x48}}) {
    SCOPED_TRACE(c.lost_for);
    if (phy_ == nullptr) StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
    ASSERT_TRUE(ambr_get_tresk_lock_loss_workaround_AmbriO(hw()));
    ambr_write_reg(hw(), AMBR_PHY_POWER_CTRL, 0);
    phy().SetLockLossResets(0);
    LinkAt(1000, true);
    phy().SetLockLossResets(c.lost_for);
    const u32 resets = phy().resets();
    u16 speed = 0, duplex = 0;
    EXPECT_EQ(hw()->mac.ops.get_link_up_info(hw(), &speed, &duplex), c.status);
    EXPECT_EQ(speed, AMBR_SPEED_1000);
    EXPECT_EQ(phy().resets() - resets, c.resets);
    EXPECT_EQ(Read(AMBR_PHY_POWER_CTRL), c.power);
  }
}

// The diagnostics register is read twice per round (the first read gives
// the latched state); a failure of either read ends the workaround with it.
struct FirstDiagReadFails {
  static inline s32 (*read_reg)(struct ambr_hw*, u32, u16*) = nullptr;
  static inline int reads = 0;
  static s32 Read(struct ambr_hw* hw, u32 offset, u16* data) {
    if (offset == AMBR_TRESK_DIAG && ++reads == 1) return AMBR_ERR_PHY;
    return read_reg(hw, offset, data);
  }
};

TEST_F(LinkTest, AFailedDiagnosticsReadEndsTheLockLossWorkaround) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  LinkAt(1000, true);
  phy().SetLockLossResets(2);
  FirstDiagReadFails::read_reg = hw()->phy.ops.read_reg;
  FirstDiagReadFails::reads = 0;
  hw()->phy.ops.read_reg = FirstDiagReadFails::Read;
  const u32 resets = phy().resets();
  EXPECT_EQ(ambr_tresk_lock_loss_workaround_AmbriO(hw()), AMBR_ERR_PHY);
  hw()->phy.ops.read_reg = FirstDiagReadFails::read_reg;
  EXPECT_EQ(phy().resets(), resets);
}

TEST_F(LinkTest, TheLockLossWorkaroundIsAmbriOs) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  ambr_set_tresk_lock_loss_workaround_AmbriO(hw(), false);
  LinkAt(1000, true);
  phy().SetLockLossResets(5);
  const u32 resets = phy().resets();
  EXPECT_EQ(ambr_tresk_lock_loss_workaround_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().resets(), resets);
}

TEST_F(LinkTest, OnAnotherGroupTheLockLossFlagIsNeverSet) {
  StartBoard(ambr_AmbriP, PhyConfig::Orla(AMBR_PHY_ID_ORLA_A));
  CaptureDebug();
  ambr_set_tresk_lock_loss_workaround_AmbriO(hw(), true);
  EXPECT_FALSE(hw()->dev_spec.AmbriO.tresk_lock_loss_workaround_enabled);
  EXPECT_FALSE(ambr_get_tresk_lock_loss_workaround_AmbriO(hw()));
  EXPECT_THAT(Debug(), HasSubstr("Workaround applies to Veskar only."));
}

}  // namespace
}  // namespace ambri_chipset_link_test
