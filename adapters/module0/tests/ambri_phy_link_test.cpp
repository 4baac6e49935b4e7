// Copper link set-up against the PHY model and a link partner: the
// advertisement, autonegotiation, forced modes, the family set-ups and the
// dn link-stall workaround.
#include <algorithm>

#include "ambri_phy_fixture.h"

namespace ambri_phy_link_test {
namespace {

using ambriphytest::PhyConfig;
using ambriphytest::PhyTest;
using ambriphytest::W;
using ambriphytest::Writes;
using sim::ambri::LinkPartner;

// The low four bits, which hold the revision, are zero, so Start records revision 0 with this
// identifier.
constexpr u32 kM88Id = 0x01410C50;

// Adds to the PHY test bed a copper m88 that is ready for link set-up. Tests of other PHY families
// call Start and UseRegs themselves.
class LinkTest : public PhyTest {
 protected:
  // UseRegs has to follow Start, because Start refills the whole operation table with generic
  // slots that report success without a bus cycle. Left that way, a set-up would appear to work
  // while the PHY saw nothing.
  sim::ambri::Phy& StartM88(u32 id = kM88Id, ambr_phy_type type = ambr_phy_m88) {
    sim::ambri::Phy& phy = Start(PhyConfig::M88(id), type);
    UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
    hw()->phy.media_type = ambr_media_type_copper;
    // Bit 0x10, 1000 half, is the one missing from the low six, so the set-ups must not advertise
    // it unless a test widens the mask.
    hw()->phy.autoneg_mask = 0x2F;
    hw()->fc.current_mode = ambr_fc_full;
    return phy;
  }
};

// Register 4 carries the 10 and 100 Mb/s modes (0x01E0) and pause (0x0C00), register 9 the gigabit
// modes. For the third row, 0x0A & 0x2F leaves 10 full (0x0040) and 100 full (0x0100); receive
// pause adds 0x0C00, giving 0x0D40. Transmit pause alone adds just 0x0800.
TEST_F(LinkTest, AdvertisementFollowsTheMaskAndFlowControl) {
  struct Case {
    u16 mask;
    u16 advertised;
    ambr_fc_mode fc;
    u16 reg4;  // bits 0x0DE0
    u16 reg9;  // bits 0x0300
  } cases[] = {
      {0x2F, 0x2F, ambr_fc_full, 0x0DE0, 0x0200},
      {0x2F, 0x01, ambr_fc_none, 0x0020, 0x0000},
      {0x2F, 0x0A, ambr_fc_rx_pause, 0x0D40, 0x0000},
      {0x2F, 0x3F, ambr_fc_tx_pause, 0x09E0, 0x0200},  // 1000 half is not in the mask
      {0x3F, 0x18, ambr_fc_none, 0x0100, 0x0000},      // 1000 half is denied
      {0x0F, 0x2F, ambr_fc_none, 0x01E0, 0x0300},      // register 9 left as it was
  };
  sim::ambri::Phy& phy = StartM88();
  for (const Case& c : cases) {
    // Both gigabit bits start set, so a row expecting 0x0000 or 0x0200 shows that the set-up
    // cleared them. In the last row the mask has no gigabit mode, and the preset 0x0300 must
    // survive.
    phy.Set(0, 9, 0x0300);
    hw()->phy.autoneg_mask = c.mask;
    hw()->phy.autoneg_advertised = c.advertised;
    hw()->fc.current_mode = c.fc;
    ASSERT_EQ(ambr_phy_setup_autoneg(hw()), AMBR_SUCCESS) << c.advertised;
    EXPECT_EQ(phy.Get(0, 4) & 0x0DE0, c.reg4) << c.advertised;
    EXPECT_EQ(phy.Get(0, 9) & 0x0300, c.reg9) << c.advertised;
    // The set-up also narrows the request in the record itself: 0x3F under mask 0x2F is stored as
    // 0x2F.
    EXPECT_EQ(hw()->phy.autoneg_advertised, c.advertised & c.mask);
  }

  // A bad flow-control mode writes nothing.
  hw()->fc.current_mode = static_cast<ambr_fc_mode>(5);
  // Drops the cycles of the loop above, so the check below sees this one call. Reads are allowed;
  // only writes count.
  Cycles();
  EXPECT_EQ(ambr_phy_setup_autoneg(hw()), AMBR_ERR_CONFIG);
  EXPECT_TRUE(Writes(Cycles()).empty());
}

// The request goes from 0x20 to 0xA0, both inside mask 0xAF. The added bit 0x80 is 2.5 Gb/s, and
// it alone decides whether the advertisement bit in MMD 7, register 0x20, is set.
TEST_F(LinkTest, TwoAndAHalfGigabitOnlyOnAmbriPhyF) {
  sim::ambri::Phy& phy = Start(PhyConfig::AmbriPhyF(AMBR_PHY_ID_AMBRIPHYF), ambr_phy_AmbriPhyF);
  UseRegs(ambr_read_phy_reg_AmbriPhyF, ambr_write_phy_reg_AmbriPhyF);
  hw()->fc.current_mode = ambr_fc_none;
  hw()->phy.autoneg_mask = 0xAF;
  hw()->phy.autoneg_advertised = 0x20;
  ASSERT_EQ(ambr_phy_setup_autoneg(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Mmd(7, 0x20) & AMBR_MULTIGIG_ADVERTISE_2500, 0);
  hw()->phy.autoneg_advertised = 0xA0;
  ASSERT_EQ(ambr_phy_setup_autoneg(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Mmd(7, 0x20) & AMBR_MULTIGIG_ADVERTISE_2500, AMBR_MULTIGIG_ADVERTISE_2500);

  // Another PHY id never reaches the register.
  hw()->phy.id = kM88Id;
  // The request is still 0xA0 and the model is still an AmbriPhyF; only the identifier in the
  // record differs. Starting from zero, any advertisement written here would show.
  phy.SetMmd(7, 0x20, 0);
  ASSERT_EQ(ambr_phy_setup_autoneg(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Mmd(7, 0x20), 0);
}

TEST_F(LinkTest, AutonegotiationAgainstAPartner) {
  sim::ambri::Phy& phy = StartM88();
  LinkPartner partner;
  partner.abilities = sim::ambri::kAbility100Full | sim::ambri::kAbility10Full;
  partner.pause = true;
  phy.SetPartner(partner);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_wait_to_complete = true;
  hw()->phy.autoneg_advertised = 0;  // nothing left: the whole mask is advertised
  hw()->mac.ops.config_collision_dist = ambr_config_collision_dist_generic;
  hw()->mac.ops.get_link_up_info = ambr_get_speed_and_duplex_copper_generic;
  hw()->fc.requested_mode = ambr_fc_full;

  const u64 start = NowNs();
  ASSERT_EQ(ambr_setup_copper_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x2F);
  EXPECT_TRUE(hw()->mac.get_link_status);
  // Own mask and partner share 100 full and 10 full; the link must settle on the faster of the
  // two.
  const sim::ambri::Phy::Link link = phy.Resolve();
  EXPECT_TRUE(link.up);
  EXPECT_EQ(link.speed, 100u);
  EXPECT_TRUE(link.full_duplex);
  // The wait ended when autonegotiation completed, well before 4.5 s.
  EXPECT_LT(NowNs() - start, 2'000'000'000u);
  EXPECT_NE(phy.Get(0, 0) & AMBR_MII_CR_AUTO_NEG_EN, 0);
  // Both sides offered pause: flow control resolves to full.
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_full);

  // No common ability: no link, and still success.
  partner.abilities = sim::ambri::kAbility1000Half;
  phy.SetPartner(partner);
  ASSERT_EQ(ambr_setup_copper_link_generic(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(phy.Resolve().up);
}

// In CTRL, 0x1800 forces speed and duplex, 0x0100 selects 100 Mb/s and 0x0001 full duplex, so 100
// full reads 0x1901. The PHY control register uses 0x2000 for 100 Mb/s and 0x0100 for full duplex,
// giving 0x2100. The other masked bits, among them autonegotiation enable (0x1000), must be clear.
TEST_F(LinkTest, ForcedSpeedAndDuplex) {
  struct Case {
    u8 forced;
    u32 ctrl;      // CTRL bits 0x1B21 written
    u16 phy_ctrl;  // PHY control bits 0x3140
    u32 speed;
    bool full;
  } cases[] = {
      {AMBR_FORCED_10_HALF, 0x1800, 0x0000, 10, false},
      {AMBR_FORCED_10_FULL, 0x1801, 0x0100, 10, true},
      {AMBR_FORCED_100_HALF, 0x1900, 0x2000, 100, false},
      {AMBR_FORCED_100_FULL, 0x1901, 0x2100, 100, true},
  };
  sim::ambri::Phy& phy = StartM88();
  LinkPartner partner;
  partner.abilities = sim::ambri::kAbilityAll;
  phy.SetPartner(partner);
  hw()->phy.autoneg_wait_to_complete = true;
  hw()->mac.ops.config_collision_dist = ambr_config_collision_dist_generic;
  for (const Case& c : cases) {
    hw()->mac.forced_speed_duplex = c.forced;
    // Set again for every case, since each call leaves the mode at none and the check below would
    // otherwise pass on the previous result.
    hw()->fc.current_mode = ambr_fc_full;
    Trace(true);
    ASSERT_EQ(ambr_phy_force_speed_duplex_m88(hw()), AMBR_SUCCESS);
    u32 ctrl = 0;
    // Keeps the last CTRL write, so the value judged is the one the call ends with.
    for (const auto& [offset, value] : MacWrites())
      if (offset == AMBR_CTRL) ctrl = value;
    EXPECT_EQ(ctrl & 0x1B21, c.ctrl) << int(c.forced);
    EXPECT_EQ(phy.Get(0, 0) & 0x3140, c.phy_ctrl) << int(c.forced);
    EXPECT_EQ(hw()->fc.current_mode, ambr_fc_none);
    const sim::ambri::Phy::Link link = phy.Resolve();
    EXPECT_TRUE(link.up) << int(c.forced);
    EXPECT_EQ(link.speed, c.speed);
    EXPECT_EQ(link.full_duplex, c.full);
    // Fixed MDI, and the closing fix-ups of this m88.
    EXPECT_EQ(phy.Get(0, 16) & 0x0860, 0x0800);
    // These three bits must be set once the call is over, whatever speed was forced.
    EXPECT_EQ(phy.Get(0, 20) & 0x0070, 0x0070);
  }
}

TEST_F(LinkTest, ForcedLinkThatStaysDownResetsTheDsp) {
  sim::ambri::Phy& phy = StartM88();
  LinkPartner partner;
  partner.abilities = sim::ambri::kAbility1000Full;  // cannot run 100 full
  phy.SetPartner(partner);
  hw()->phy.autoneg_wait_to_complete = true;
  hw()->mac.forced_speed_duplex = AMBR_FORCED_100_FULL;
  Cycles();
  ASSERT_EQ(ambr_phy_force_speed_duplex_m88(hw()), AMBR_SUCCESS);
  const auto writes = Writes(Cycles());
  // Register 29 is written first, then register 30 twice. The search below wants these three
  // writes next to each other and in this order, but accepts other writes before and after them.
  const std::vector<sim::ambri::PhyBusModel::Access> dsp = {W(1, 29, 0x001D), W(1, 30, 0x00C1),
                                                            W(1, 30, 0)};
  EXPECT_NE(std::search(writes.begin(), writes.end(), dsp.begin(), dsp.end()), writes.end());
  EXPECT_FALSE(phy.Resolve().up);

  // A PHY of the list only reports the wait.
  hw()->phy.id = 0x01410DD0;
  Cycles();
  ASSERT_EQ(ambr_phy_force_speed_duplex_m88(hw()), AMBR_SUCCESS);
  for (const auto& w : Writes(Cycles())) EXPECT_NE(w.reg, 29) << "no DSP reset";
}

// Each case has its own force function and a register whose crossover bits must end up clear. A
// reg of 0 means that there is no such register to check.
TEST_F(LinkTest, ForcedModesOfTarnOrlaAndAmbriPhyA) {
  struct Case {
    PhyConfig config;
    s32 (*force)(struct ambr_hw*);
    u8 reg;
    u16 cleared;
  } cases[] = {
      {PhyConfig::Tarn(AMBR_PHY_ID_TARN), ambr_phy_force_speed_duplex_tarn, 18, 0x3000},
      {PhyConfig::Orla(AMBR_PHY_ID_ORLA_A), ambr_phy_force_speed_duplex_orla, 28, 0x00C0},
      {PhyConfig::AmbriPhyA(AMBR_PHY_ID_AMBRIPHYA), ambr_phy_force_speed_duplex_AmbriPhyA, 0, 0},
  };
  for (const Case& c : cases) {
    sim::ambri::PhyBusModel bus;
    sim::ambri::Phy& phy = bus.AddPhy(c.config);
    // Starts the machine in the first pass only. The fixture's own M88 sits at address 31, and the
    // bus of the case takes its place on the next line.
    if (phy_ == nullptr) Start(PhyConfig::M88(kM88Id, 31));
    model().AttachPhy(&bus);
    UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
    // Start pointed the record at address 31; the PHY of each case is reached at address 1.
    hw()->phy.addr = 1;
    // All ones beforehand, so clear bits afterwards prove that the function cleared them.
    if (c.reg) phy.Set(0, c.reg, 0xFFFF);
    hw()->phy.autoneg_wait_to_complete = true;
    hw()->mac.forced_speed_duplex = AMBR_FORCED_10_FULL;
    ASSERT_EQ(c.force(hw()), AMBR_SUCCESS);
    if (c.reg) {
      EXPECT_EQ(phy.Get(0, c.reg) & c.cleared, 0) << int(c.reg);
    }
    EXPECT_EQ(phy.Get(0, 0) & 0x3140, 0x0100);
    EXPECT_TRUE(phy.Resolve().up);
    // The case's bus is destroyed at the end of this pass, so the model must go back to the
    // fixture's bus, which outlives the loop.
    model().AttachPhy(&bus_);
  }
}

// In register 9, 0x1000 turns on manual selection and 0x0800 picks master. The saved type
// describes the register before the change: 0x1000 is recorded as forced slave, then forcing
// master makes it 0x1800. Automatic clears only 0x1000, so 0x1800 becomes 0x0800, and the hardware
// default changes nothing.
TEST_F(LinkTest, MasterSlaveModeIsRecordedAndApplied) {
  struct Case {
    u16 before;
    ambr_ms_type ms;
    ambr_ms_type saved;
    u16 after;  // bits 0x1800
  } cases[] = {
      {0x1800, ambr_ms_hw_default, ambr_ms_force_master, 0x1800},
      {0x1000, ambr_ms_force_master, ambr_ms_force_slave, 0x1800},
      {0x0000, ambr_ms_force_slave, ambr_ms_auto, 0x1000},
      {0x1800, ambr_ms_auto, ambr_ms_force_master, 0x0800},
  };
  sim::ambri::Phy& phy = StartM88();
  for (const Case& c : cases) {
    // Bit 0x0200 lies outside the master/slave field and must come through every case unchanged.
    phy.Set(0, 9, static_cast<u16>(0x0200 | c.before));
    hw()->phy.ms_type = c.ms;
    ASSERT_EQ(ambr_set_master_slave_mode(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->phy.saved_ms_type, c.saved) << c.before;
    EXPECT_EQ(phy.Get(0, 9), 0x0200 | c.after) << c.before;
  }
}

// Crossover takes bits 0x0060: mdix 0 sets both, 1 none, 2 gives 0x0020 and 3 gives 0x0040.
// Disabled polarity correction adds 0x0002, and 0x0800 is set throughout. The gen2 set-up adds
// 0x5000; with it, mdix 3 yields 0x0040 on 0x01410EA0 but 0x0060, the same as automatic, on
// 0x01410C90.
TEST_F(LinkTest, M88CrossoverAndPolarity) {
  struct Case {
    u32 id;
    u8 revision;
    ambr_phy_type type;
    s32 (*setup)(struct ambr_hw*);
    u8 mdix;
    bool no_polarity;
    u16 reg16;  // bits 0x7862
  } cases[] = {
      {kM88Id, 0, ambr_phy_m88, ambr_copper_link_setup_m88, 0, false, 0x0860},
      {kM88Id, 0, ambr_phy_m88, ambr_copper_link_setup_m88, 1, true, 0x0802},
      {kM88Id, 0, ambr_phy_m88, ambr_copper_link_setup_m88, 2, false, 0x0820},
      {kM88Id, 0, ambr_phy_m88, ambr_copper_link_setup_m88, 3, false, 0x0840},
      {AMBR_PHY_ID_WEX, 0, ambr_phy_wex, ambr_copper_link_setup_m88, 0, false, 0x0860},
      {0x01410EA0, 0, ambr_phy_m88, ambr_copper_link_setup_m88_gen2, 3, false, 0x5840},
      {0x01410C90, 0, ambr_phy_m88, ambr_copper_link_setup_m88_gen2, 3, false, 0x5860},
      {0x01410C90, 0, ambr_phy_m88, ambr_copper_link_setup_m88_gen2, 1, true, 0x5802},
  };
  sim::ambri::Phy& phy = StartM88();
  for (const Case& c : cases) {
    phy.Set(0, 16, 0x0000);
    hw()->phy.id = c.id;
    hw()->phy.revision = c.revision;
    hw()->phy.type = c.type;
    hw()->phy.mdix = c.mdix;
    hw()->phy.disable_polarity_correction = c.no_polarity;
    ASSERT_EQ(c.setup(hw()), AMBR_SUCCESS) << std::hex << c.id;
    EXPECT_EQ(phy.Get(0, 16) & 0x7862, c.reg16) << std::hex << c.id << " mdix " << int(c.mdix);
  }

  // The early m88 revisions also set the extended control register.
  phy.Set(0, 20, 0x0F00);
  hw()->phy.id = 0x01410CC0;
  hw()->phy.type = ambr_phy_m88;
  hw()->phy.revision = 2;
  ASSERT_EQ(ambr_copper_link_setup_m88(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 20), 0x0970);
  hw()->phy.revision = 1;
  ASSERT_EQ(ambr_copper_link_setup_m88(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 20), 0x0170);

  // AmbriPhyB sets bit 5 of the extended control register and clears bits 2 to 4.
  phy.Set(0, 20, 0x0F1C);
  hw()->phy.id = AMBR_PHY_ID_AMBRIPHYB;
  hw()->phy.type = ambr_phy_AmbriPhyB;
  ASSERT_EQ(ambr_copper_link_setup_m88(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 20), 0x0F20);

  // A PHY whose reset is blocked is left as it is.
  hw()->phy.reset_disable = true;
  // Empties the log before both calls. The check afterwards covers reads as well as writes, so the
  // set-ups must return before touching the bus.
  Cycles();
  EXPECT_EQ(ambr_copper_link_setup_m88(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_copper_link_setup_m88_gen2(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(Cycles().empty());
}

// Shared by the tests below and not reset by the fixture; a test that checks the count must zero
// it first.
int g_resets = 0;
// Leaves the PHY untouched, so the register values written by a set-up can still be read after its
// reset step.
s32 CountingReset(struct ambr_hw*) {
  g_resets++;
  return AMBR_SUCCESS;
}

// In register 18, 0x1000 is automatic crossover and 0x2000 the forced crossed setting. Both start
// set: mdix 1 clears both, mdix 2 clears just 0x1000, and mdix 0 leaves 0x2000 alone.
TEST_F(LinkTest, TarnSetUp) {
  sim::ambri::Phy& phy = Start(PhyConfig::Tarn(AMBR_PHY_ID_TARN), ambr_phy_tarn_2);
  UseRegs(ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn);
  hw()->phy.ops.reset = CountingReset;
  g_resets = 0;
  hw()->mac.autoneg = true;
  struct Case {
    u8 mdix;
    u16 advertised;
    u16 reg18;  // bits 0x3000
    u16 reg16;  // bit 0x0080
  } cases[] = {
      {0, 0x2F, 0x3000, 0x0080},  // automatic: the forced-crossover bit stays
      {1, 0x2F, 0x0000, 0x0080},
      {2, 0x2F, 0x2000, 0x0080},
      {0, 0x20, 0x3000, 0x0000},  // 1000 full only: smart speed off
  };
  for (const Case& c : cases) {
    phy.Set(0, 18, 0x3000);
    phy.Set(0, 16, 0x0080);
    hw()->phy.mdix = c.mdix;
    hw()->phy.autoneg_advertised = c.advertised;
    hw()->phy.ms_type = ambr_ms_hw_default;
    ASSERT_EQ(ambr_copper_link_setup_tarn(hw()), AMBR_SUCCESS);
    EXPECT_EQ(phy.Get(0, 18) & 0x3000, c.reg18) << int(c.mdix);
    EXPECT_EQ(phy.Get(0, 16) & 0x0080, c.reg16) << c.advertised;
  }
  // One reset for each of the four cases.
  EXPECT_EQ(g_resets, 4);
}

// The PHY type in the record selects the behaviour, while the model and its identifier stay the
// same. Register 22 gains 0x0C00 for all four types and 0x8000 for AmbriPhyA and AmbriPhyH only.
// In register 18, 0x0400 is automatic crossover and 0x0200 forced crossed; mdix 3 acts like 0
// here.
TEST_F(LinkTest, AmbriPhyAFamilySetUp) {
  struct Case {
    ambr_phy_type type;
    u8 mdix;
    u16 reg22;  // bits 0x8C00
    u16 reg18;  // bits 0x0600
  } cases[] = {
      {ambr_phy_AmbriPhyA, 0, 0x8C00, 0x0400},
      {ambr_phy_AmbriPhyC, 1, 0x0C00, 0x0000},
      {ambr_phy_AmbriPhyG, 2, 0x0C00, 0x0200},
      {ambr_phy_AmbriPhyH, 3, 0x8C00, 0x0400},
  };
  sim::ambri::Phy& phy = Start(PhyConfig::AmbriPhyA(AMBR_PHY_ID_AMBRIPHYA));
  UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
  hw()->phy.ops.reset = CountingReset;
  g_resets = 0;
  for (const Case& c : cases) {
    phy.Set(0, 22, 0);
    // With both bits set at first, automatic has to clear 0x0200 and mdix 1 has to clear both.
    phy.Set(0, 18, 0x0600);
    hw()->phy.type = c.type;
    hw()->phy.mdix = c.mdix;
    ASSERT_EQ(ambr_copper_link_setup_AmbriPhyA(hw()), AMBR_SUCCESS);
    EXPECT_EQ(phy.Get(0, 22) & 0x8C00, c.reg22) << c.type;
    EXPECT_EQ(phy.Get(0, 18) & 0x0600, c.reg18) << c.type;
  }
  EXPECT_EQ(g_resets, 1);  // AmbriPhyH only
}

TEST_F(LinkTest, DnLinkStallWorkaroundOnlyAtGigabitLink) {
  sim::ambri::Phy& phy = Start(PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true), ambr_phy_AmbriPhyB);
  UseRegs(ambr_read_phy_reg_dn, ambr_write_phy_reg_dn);
  LinkPartner partner;
  partner.abilities = sim::ambri::kAbility1000Full;
  phy.SetPartner(partner);
  // The workaround depends on the current link, so negotiation has to be finished before it is
  // called.
  ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
  ASSERT_TRUE(phy.Resolve().up);

  Cycles();
  ASSERT_EQ(ambr_link_stall_workaround_dn(hw()), AMBR_SUCCESS);
  std::vector<sim::ambri::PhyBusModel::Access> reg16;
  for (const auto& w : Writes(Cycles()))
    if (w.reg == 16) reg16.push_back(w);
  // Bit 0x0004 is raised and dropped again, in that order, leaving 0x0400. The logged cycles carry
  // no page, so the next check confirms that the writes landed on page 776.
  EXPECT_EQ(reg16, (std::vector{W(1, 16, 0x0404), W(1, 16, 0x0400)}));
  EXPECT_EQ(phy.Get(776, 16), 0x0400);

  // In loopback, at 100 Mb/s, or on another PHY type: nothing is written.
  const u16 ctrl = phy.Get(0, 0);
  // The control value is saved and put back, so loopback does not also mask the 100 Mb/s check
  // that follows.
  phy.Set(0, 0, ctrl | AMBR_MII_CR_LOOPBACK);
  Cycles();
  ASSERT_EQ(ambr_link_stall_workaround_dn(hw()), AMBR_SUCCESS);
  phy.Set(0, 0, ctrl);
  partner.abilities = sim::ambri::kAbility100Full;
  phy.SetPartner(partner);
  ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
  ASSERT_EQ(ambr_link_stall_workaround_dn(hw()), AMBR_SUCCESS);
  hw()->phy.type = ambr_phy_AmbriPhyA;
  ASSERT_EQ(ambr_link_stall_workaround_dn(hw()), AMBR_SUCCESS);
  // The log was last emptied before the loopback call, so this one loop covers all three calls.
  for (const auto& w : Writes(Cycles())) EXPECT_NE(w.reg, 16) << "no workaround write";
}

}  // namespace
}  // namespace ambri_phy_link_test
