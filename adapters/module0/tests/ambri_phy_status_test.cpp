// PHY status, cable length, resets and power against the PHY model, and the
// cable-length tables through a PHY register that gives any value.
#include "ambri_phy_fixture.h"

namespace ambri_phy_status_test {
namespace {

using ambriphytest::PhyConfig;
using ambriphytest::PhyTest;
using ambriphytest::Writes;
using sim::ambri::LinkPartner;

// LaterM88CableDiagnostics also uses this ID as one that ambr_get_cable_length_m88_gen2 does not
// list, so it must stay outside the set that function accepts.
constexpr u32 kM88Id = 0x01410C50;

// Extends the PHY fixture with a start that ends in a negotiated link, for tests whose subject
// reads state that exists only once the link is up.
class StatusTest : public PhyTest {
 protected:
  // The register accessors are set before the wait because autonegotiation is followed through
  // them. The wait is checked with EXPECT because a gtest ASSERT returns void and cannot be used
  // in a function that returns a reference. Tests for a family with paged registers replace the
  // m88 accessors afterwards.
  sim::ambri::Phy& StartWithLink(const PhyConfig& config, ambr_phy_type type, u16 abilities) {
    sim::ambri::Phy& phy = Start(config, type);
    UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
    hw()->phy.media_type = ambr_media_type_copper;
    LinkPartner partner;
    partner.abilities = abilities;
    phy.SetPartner(partner);
    EXPECT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
    return phy;
  }
};

// A PHY register file without hardware: every read gives the value set for
// its offset.
std::map<u32, u16> g_regs;
// Writes are kept in call order and outlive a single test, as does g_regs, so a test that counts
// them has to clear the list first.
std::vector<std::pair<u32, u16>> g_writes;
// The whole offset is the key, page bits included, so 0x70015 and 0x15 are separate entries. An
// offset that was never set reads as 0, because the map's operator[] inserts a zero entry, and the
// read still succeeds.
s32 TableRead(struct ambr_hw*, u32 offset, u16* data) {
  *data = g_regs[offset];
  return AMBR_SUCCESS;
}
// Logs the write and then stores it, so a read-modify-write sequence sees its own earlier values.
s32 TableWrite(struct ambr_hw*, u32 offset, u16 data) {
  g_writes.emplace_back(offset, data);
  g_regs[offset] = data;
  return AMBR_SUCCESS;
}

// Register 1 latches link loss: after a drop, one read reports down even if the link is back. The
// order of status reads therefore matters throughout this test.
TEST_F(StatusTest, LinkPollSeesTheLatchedLowLink) {
  sim::ambri::Phy& phy =
      StartWithLink(PhyConfig::M88(kM88Id), ambr_phy_m88, sim::ambri::kAbility1000Full);
  bool link = false;
  ASSERT_EQ(ambr_phy_has_link_generic(hw(), 1, 0, &link), AMBR_SUCCESS);
  EXPECT_TRUE(link);

  // The link drops and comes back: the first status read still says down,
  // the second (the poll reads twice) says up again.
  LinkPartner partner;
  partner.abilities = sim::ambri::kAbility1000Full;
  phy.SetPartner(partner);
  // Simulated time passes here instead of a call to ambr_wait_autoneg, so that the test's own
  // first read below is the one that meets the latched value.
  sim::Clock::Get().SleepForNs(2'000'000'000);
  u16 status = 0;
  ASSERT_EQ(ambr_read_phy_reg_m88(hw(), 1, &status), AMBR_SUCCESS);
  EXPECT_EQ(status & AMBR_MII_SR_LINK_STATUS, 0);
  ASSERT_EQ(ambr_read_phy_reg_m88(hw(), 1, &status), AMBR_SUCCESS);
  EXPECT_NE(status & AMBR_MII_SR_LINK_STATUS, 0);

  // No partner: the tries run out.
  partner.connected = false;
  phy.SetPartner(partner);
  // Success means only that the PHY could be read. Whether there is a link comes back through the
  // last argument, so running out of tries is not an error.
  ASSERT_EQ(ambr_phy_has_link_generic(hw(), 3, 1500, &link), AMBR_SUCCESS);
  EXPECT_FALSE(link);
  // Without a read operation: no link, success.
  hw()->phy.ops.read_reg = nullptr;
  // Preset to true so that the check below proves the function wrote false itself.
  link = true;
  EXPECT_EQ(ambr_phy_has_link_generic(hw(), 3, 10, &link), AMBR_SUCCESS);
  EXPECT_FALSE(link);
}

// 70000 does not fit in 16 bits: a u16 counter would wrap from 65535 to 0 and never reach the
// limit. The interval is 0, so the many tries cost no waiting.
TEST_F(StatusTest, LinkPollWithMoreThan65535TriesEnds) {
  Start(PhyConfig::M88(kM88Id));
  g_regs.clear();
  UseRegs(TableRead, TableWrite);
  bool link = true;
  // Register 1 is absent from the cleared table and reads 0, so the link bit is never seen and all
  // the tries are used up.
  EXPECT_EQ(ambr_phy_has_link_generic(hw(), 70000, 0, &link), AMBR_SUCCESS);
  EXPECT_FALSE(link);
  g_regs[1] = AMBR_MII_SR_LINK_STATUS;
  EXPECT_EQ(ambr_phy_has_link_generic(hw(), 70000, 0, &link), AMBR_SUCCESS);
  EXPECT_TRUE(link);
}

TEST_F(StatusTest, M88PhyInfoAtGigabitAndBelow) {
  sim::ambri::Phy& phy =
      StartWithLink(PhyConfig::M88(kM88Id), ambr_phy_m88, sim::ambri::kAbility1000Full);
  hw()->phy.ops.get_cable_length = ambr_get_cable_length_m88;
  // 60 m falls in the 50 to 80 m band of the m88 table, and the reported length is the middle of
  // that band, (50 + 80) / 2 = 65, not the 60 set here.
  phy.SetCableLength(60);
  phy.SetMdix(true);
  phy.SetPolarityReversed(true);
  // The polarity_correction result comes from this control register, while cable_polarity reflects
  // what the PHY detected, so the two are set up separately.
  phy.Set(0, 16, AMBR_M88_PSCR_POLARITY_REVERSAL);
  ASSERT_EQ(ambr_get_phy_info_m88(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->phy.polarity_correction);
  EXPECT_EQ(hw()->phy.cable_polarity, ambr_rev_polarity_reversed);
  EXPECT_TRUE(hw()->phy.is_mdix);
  EXPECT_EQ(hw()->phy.min_cable_length, 50);
  EXPECT_EQ(hw()->phy.max_cable_length, 80);
  EXPECT_EQ(hw()->phy.cable_length, 65);
  EXPECT_EQ(hw()->phy.local_rx, ambr_rx_status_ok);
  EXPECT_EQ(hw()->phy.remote_rx, ambr_rx_status_ok);

  // At 100 Mb/s the gigabit fields are undefined.
  LinkPartner partner;
  partner.abilities = sim::ambri::kAbility100Full;
  phy.SetPartner(partner);
  // A new partner means a new negotiation. Without this wait the info call would find no link and
  // return AMBR_ERR_CONFIG.
  ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
  ASSERT_EQ(ambr_get_phy_info_m88(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 255);
  EXPECT_EQ(hw()->phy.local_rx, ambr_rx_status_undefined);
  EXPECT_EQ(hw()->phy.remote_rx, ambr_rx_status_undefined);

  // Without link, and on other media: -3.
  partner.connected = false;
  phy.SetPartner(partner);
  EXPECT_EQ(ambr_get_phy_info_m88(hw()), AMBR_ERR_CONFIG);
  hw()->phy.media_type = ambr_media_type_fiber;
  EXPECT_EQ(ambr_get_phy_info_m88(hw()), AMBR_ERR_CONFIG);
}

// The three blocks share one hw(), so operations set in one block stay in force in the next. The
// Orla block relies on this: it sets no register accessors and uses the m88 ones from the block
// before.
TEST_F(StatusTest, PhyInfoOfTarnAmbriPhyAAndOrla) {
  {
    sim::ambri::Phy& phy = StartWithLink(PhyConfig::Tarn(AMBR_PHY_ID_TARN), ambr_phy_tarn_2,
                                         sim::ambri::kAbility1000Full);
    UseRegs(ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn);
    hw()->phy.ops.get_cable_length = ambr_get_cable_length_tarn_2;
    phy.SetMdix(true);
    phy.SetPolarityReversed(true);
    // Each AGC constant packs the page above bit 5 and the register in the low five bits. The
    // table index sits in bits 9 and up of the value, so index 40 is written as 40 << 9 = 0x5000.
    for (u32 agc : {AMBR_TARN2_AGC_A, AMBR_TARN2_AGC_B, AMBR_TARN2_AGC_C, AMBR_TARN2_AGC_D})
      phy.Set(agc >> 5, agc & 0x1F, 40 << 9);  // 37 m on every channel
    ASSERT_EQ(ambr_get_phy_info_tarn(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_polarity, ambr_rev_polarity_reversed);  // from 0xB4 at 1000
    EXPECT_TRUE(hw()->phy.is_mdix);
    EXPECT_EQ(hw()->phy.cable_length, 37);
    EXPECT_EQ(hw()->phy.local_rx, ambr_rx_status_ok);
  }
  {
    // This bus lives only in the block and takes the place of the fixture's bus while it is
    // attached.
    sim::ambri::PhyBusModel bus;
    sim::ambri::Phy& phy = bus.AddPhy(PhyConfig::AmbriPhyA(AMBR_PHY_ID_AMBRIPHYA));
    model().AttachPhy(&bus);
    UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
    hw()->phy.ops.get_cable_length = ambr_get_cable_length_AmbriPhyA;
    LinkPartner partner;
    partner.abilities = sim::ambri::kAbility1000Full;
    phy.SetPartner(partner);
    phy.SetCableLength(42);
    ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
    ASSERT_EQ(ambr_get_phy_info_AmbriPhyA(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_polarity, ambr_rev_polarity_normal);
    EXPECT_FALSE(hw()->phy.is_mdix);
    EXPECT_EQ(hw()->phy.cable_length, 42);
    // A length reading of 255 is refused as an error, and the 42 from the previous good reading
    // has to survive.
    phy.SetCableLength(255);
    EXPECT_EQ(ambr_get_cable_length_AmbriPhyA(hw()), AMBR_ERR_PHY);
    EXPECT_EQ(hw()->phy.cable_length, 42);
    // The model holds a pointer to the attached bus, so the fixture's bus must be put back before
    // the local one is destroyed at the end of the block.
    model().AttachPhy(&bus_);
  }
  {
    sim::ambri::PhyBusModel bus;
    sim::ambri::Phy& phy = bus.AddPhy(PhyConfig::Orla(AMBR_PHY_ID_ORLA_B));
    model().AttachPhy(&bus);
    LinkPartner partner;
    partner.abilities = sim::ambri::kAbility100Full;
    phy.SetPartner(partner);
    phy.SetMdix(true);
    phy.SetPolarityReversed(true);
    ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
    ASSERT_EQ(ambr_get_phy_info_orla(hw()), AMBR_SUCCESS);
    EXPECT_TRUE(hw()->phy.polarity_correction);
    EXPECT_EQ(hw()->phy.cable_polarity, ambr_rev_polarity_reversed);  // register 16
    EXPECT_TRUE(hw()->phy.is_mdix);
    EXPECT_EQ(hw()->phy.cable_length, 255);
    // Automatic polarity off: the forced polarity bit of register 17.
    phy.Set(0, 17, 0x0010);
    // With 0x0010 set in register 17 automatic correction is off, so the reversed pair still set
    // on the model no longer counts and the result is normal.
    ASSERT_EQ(ambr_get_phy_info_orla(hw()), AMBR_SUCCESS);
    EXPECT_FALSE(hw()->phy.polarity_correction);
    EXPECT_EQ(hw()->phy.cable_polarity, ambr_rev_polarity_normal);
    model().AttachPhy(&bus_);
  }
}

TEST_F(StatusTest, M88CableLengthTable) {
  // Indexes 6 and 7 lie past the table. Their expected 1, 2, 3 are the values preset in the loop,
  // which shows that a failed lookup leaves all three fields alone. The length is the band's
  // midpoint rounded down: index 5 gives (140 + 255) / 2 = 197.
  struct Case {
    u16 index;
    s32 status;
    u16 min, max, length;
  } cases[] = {
      {0, AMBR_SUCCESS, 0, 50, 25},     {1, AMBR_SUCCESS, 50, 80, 65},
      {2, AMBR_SUCCESS, 80, 110, 95},   {3, AMBR_SUCCESS, 110, 140, 125},
      {4, AMBR_SUCCESS, 140, 140, 140}, {5, AMBR_SUCCESS, 140, 255, 197},
      {6, AMBR_ERR_PHY, 1, 2, 3},       {7, AMBR_ERR_PHY, 1, 2, 3},
  };
  Start(PhyConfig::M88(kM88Id));
  UseRegs(TableRead, TableWrite);
  for (const Case& c : cases) {
    hw()->phy.min_cable_length = 1;
    hw()->phy.max_cable_length = 2;
    hw()->phy.cable_length = 3;
    // The index occupies three bits from bit 7 of register 17, so index 5 is stored as 0x0280.
    g_regs[17] = static_cast<u16>(c.index << 7);
    EXPECT_EQ(ambr_get_cable_length_m88(hw()), c.status) << c.index;
    EXPECT_EQ(hw()->phy.min_cable_length, c.min) << c.index;
    EXPECT_EQ(hw()->phy.max_cable_length, c.max) << c.index;
    EXPECT_EQ(hw()->phy.cable_length, c.length) << c.index;
  }
}

// The shortest and longest of the four channels are dropped and the other two averaged, with 15 m
// allowed on each side. In the first case the middle channels give 0 and 37 m: 37 / 2 = 18, so the
// range is 3 to 33. One bad index among the four fails the whole reading: 0 and 113 are refused,
// while 112 is still accepted.
TEST_F(StatusTest, Tarn2CableLengthFromTheMiddleChannels) {
  struct Case {
    u16 agc[4];
    s32 status;
    u16 min, max, length;
  } cases[] = {
      {{16, 17, 40, 100}, AMBR_SUCCESS, 3, 33, 18}, {{40, 40, 40, 40}, AMBR_SUCCESS, 22, 52, 37},
      {{112, 8, 64, 80}, AMBR_SUCCESS, 35, 65, 50}, {{0, 40, 40, 40}, AMBR_ERR_PHY, 1, 2, 3},
      {{40, 40, 40, 113}, AMBR_ERR_PHY, 1, 2, 3},
  };
  sim::ambri::Phy& phy = Start(PhyConfig::Tarn(AMBR_PHY_ID_TARN), ambr_phy_tarn_2);
  UseRegs(ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn);
  const u32 regs[] = {AMBR_TARN2_AGC_A, AMBR_TARN2_AGC_B, AMBR_TARN2_AGC_C, AMBR_TARN2_AGC_D};
  for (const Case& c : cases) {
    // The low nine bits are all set to show that they do not leak into the index taken from bits 9
    // and up.
    for (int i = 0; i < 4; i++)
      phy.Set(regs[i] >> 5, regs[i] & 0x1F, static_cast<u16>(c.agc[i] << 9 | 0x1FF));
    hw()->phy.min_cable_length = 1;
    hw()->phy.max_cable_length = 2;
    hw()->phy.cable_length = 3;
    EXPECT_EQ(ambr_get_cable_length_tarn_2(hw()), c.status) << c.agc[0];
    EXPECT_EQ(hw()->phy.min_cable_length, c.min) << c.agc[0];
    EXPECT_EQ(hw()->phy.max_cable_length, c.max) << c.agc[0];
    EXPECT_EQ(hw()->phy.cable_length, c.length) << c.agc[0];
  }
}

// The function chooses its method by hw()->phy.id, so the later steps only reassign the ID while
// the same PHY model keeps answering. Steps that expect an error also rely on the length left by
// the step before.
TEST_F(StatusTest, LaterM88CableDiagnostics) {
  // AmbriPhyE: page 7 in the offset; centimetres unless register 21 bit 10.
  sim::ambri::Phy& phy = Start(PhyConfig::AmbriPhyE(AMBR_PHY_ID_AMBRIPHYE), ambr_phy_AmbriPhyE);
  UseRegs(ambr_read_phy_reg_AmbriPhyE, ambr_write_phy_reg_AmbriPhyE);
  phy.SetCableLength(12);  // 1200 cm
  ASSERT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 12);
  // These PHYs report a measured length instead of a band, so minimum, maximum and length are all
  // equal.
  EXPECT_EQ(hw()->phy.min_cable_length, 12);
  EXPECT_EQ(hw()->phy.max_cable_length, 12);

  g_regs.clear();
  UseRegs(TableRead, TableWrite);
  // The key is page 7, register 17. The value is in centimetres, and 1234 / 100 is cut to 12.
  g_regs[(7u << 16) | 17] = 1234;
  ASSERT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 12);
  // Page 7, register 21: bit 10 switches the unit to metres, so the same 1234 is now reported
  // undivided.
  g_regs[0x70015] = 0x0400;
  ASSERT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 1234);

  // The register-22 paged PHYs: the page is selected, then restored.
  UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
  hw()->phy.id = 0x01410DD0;
  phy.SetCableLength(30);
  // Starting from page 2 rather than 0 tells a real restore of the earlier page apart from a plain
  // reset to page 0.
  ASSERT_EQ(ambr_write_phy_reg_m88(hw(), 22, 2), AMBR_SUCCESS);
  ASSERT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 30);
  EXPECT_EQ(phy.page(), 2u);

  // 0x01410C90: page 5 register 26 with the m88 table, also restored when
  // the index is out of the table.
  hw()->phy.id = 0x01410C90;
  // Index 2 is the 80 to 110 m band of the m88 table, with 95 as its middle.
  phy.Set(5, 26, 2 << 7);
  ASSERT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 95);
  EXPECT_EQ(phy.page(), 2u);
  phy.Set(5, 26, 6 << 7);
  // The error must not skip the page restore: a PHY left on page 5 would send later plain register
  // accesses to the wrong registers.
  EXPECT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_ERR_PHY);
  EXPECT_EQ(hw()->phy.cable_length, 95);
  EXPECT_EQ(phy.page(), 2u);

  // AmbriPhyF changes nothing; an unlisted PHY is an error.
  hw()->phy.id = AMBR_PHY_ID_AMBRIPHYF;
  EXPECT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_SUCCESS);
  hw()->phy.id = kM88Id;
  EXPECT_EQ(ambr_get_cable_length_m88_gen2(hw()), AMBR_ERR_PHY);
}

TEST_F(StatusTest, PolarityAndDownshiftPerFamily) {
  Start(PhyConfig::M88(kM88Id));
  g_regs.clear();
  UseRegs(TableRead, TableWrite);
  // The tarn rows show the choice of source. With 0xC000 in register 17 the answer comes from 0xB4
  // and bit 0x0002 is ignored, so 0xC002 still gives normal; with 0x8002 that bit decides. The two
  // orla rows have identical registers and differ only in the correction flag, which the check
  // takes as input.
  struct Case {
    s32 (*check)(struct ambr_hw*);
    std::map<u32, u16> regs;
    bool correction;
    ambr_rev_polarity polarity;
  } cases[] = {
      {ambr_check_polarity_m88, {{17, 0x0002}}, false, ambr_rev_polarity_reversed},
      {ambr_check_polarity_m88, {{17, 0xFFFD}}, false, ambr_rev_polarity_normal},
      {ambr_check_polarity_tarn, {{17, 0xC000}, {0xB4, 0x0008}}, false, ambr_rev_polarity_reversed},
      {ambr_check_polarity_tarn, {{17, 0xC002}, {0xB4, 0}}, false, ambr_rev_polarity_normal},
      {ambr_check_polarity_tarn, {{17, 0x8002}}, false, ambr_rev_polarity_reversed},
      {ambr_check_polarity_orla, {{16, 0x0100}, {17, 0}}, true, ambr_rev_polarity_reversed},
      {ambr_check_polarity_orla, {{16, 0x0100}, {17, 0}}, false, ambr_rev_polarity_normal},
      {ambr_check_polarity_AmbriPhyA, {{26, 0x0400}}, false, ambr_rev_polarity_reversed},
  };
  for (const Case& c : cases) {
    g_regs = c.regs;
    hw()->phy.polarity_correction = c.correction;
    // Undefined matches none of the expected results, so a check that forgets to write the field
    // is caught.
    hw()->phy.cable_polarity = ambr_rev_polarity_undefined;
    ASSERT_EQ(c.check(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_polarity, c.polarity) << c.regs.begin()->second;
  }

  // Pairs a PHY type with the register and bit that report a downshift. The loop selects the
  // family through phy.type alone and leaves the PHY ID as it was.
  struct Shift {
    ambr_phy_type type;
    u32 reg;
    u16 bit;
  } shifts[] = {
      {ambr_phy_m88, 17, 0x0020},       {ambr_phy_AmbriPhyD, 17, 0x0020},
      {ambr_phy_wex, 17, 0x0020},       {ambr_phy_AmbriPhyB, 17, 0x0020},
      {ambr_phy_AmbriPhyE, 17, 0x0020}, {ambr_phy_tarn, 19, 0x8000},
      {ambr_phy_tarn_2, 19, 0x8000},    {ambr_phy_tarn_3, 19, 0x8000},
  };
  for (const Shift& s : shifts) {
    hw()->phy.type = s.type;
    g_regs = {{s.reg, s.bit}};
    ASSERT_EQ(ambr_check_downshift(hw()), AMBR_SUCCESS);
    EXPECT_TRUE(hw()->phy.speed_downgraded) << s.type;
    // Every bit except the downshift bit is set, so a check that tests too wide a mask would fail.
    // The cast is needed because ~ promotes the u16 to int.
    g_regs = {{s.reg, static_cast<u16>(~s.bit)}};
    ASSERT_EQ(ambr_check_downshift_generic(hw()), AMBR_SUCCESS);
    EXPECT_FALSE(hw()->phy.speed_downgraded) << s.type;
  }
  // For a type without a downshift bit the check succeeds and clears the flag, which is preset to
  // true here to make that visible.
  hw()->phy.type = ambr_phy_AmbriPhyA;
  hw()->phy.speed_downgraded = true;
  ASSERT_EQ(ambr_check_downshift_generic(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->phy.speed_downgraded);
}

TEST_F(StatusTest, ResetBlockFollowsManageability) {
  Start(PhyConfig::M88(kM88Id));
  EXPECT_EQ(ambr_check_reset_block_generic(hw()), AMBR_SUCCESS);
  regs().Poke(AMBR_MNG_CTRL, AMBR_MNG_CTRL_BLK_PHY_RESET);
  // The blocked answer is a status of its own that the caller must interpret:
  // ambr_phy_hw_reset_generic turns it into success without a reset.
  EXPECT_EQ(ambr_check_reset_block_generic(hw()), AMBR_BLK_PHY_RESET);
}

TEST_F(StatusTest, HardwareResetPulsesThePhyResetLine) {
  sim::ambri::Phy& phy = Start(PhyConfig::M88(0x01410CD0), ambr_phy_m88);
  UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
  // The reset reaches manageability and the configuration wait through these slots, so the blocked
  // case further down depends on this assignment.
  hw()->phy.ops.check_reset_block = ambr_check_reset_block_generic;
  hw()->phy.ops.get_cfg_done = ambr_get_cfg_done_generic;
  hw()->phy.reset_delay_us = 100;
  // A value other than the power-on one, so that finding 0x01E1 afterwards proves the PHY was
  // really reset.
  phy.Set(0, 4, 0x0001);
  const u32 resets = phy.resets();
  Trace(true);
  const u64 start = NowNs();
  ASSERT_EQ(ambr_phy_hw_reset_generic(hw()), AMBR_SUCCESS);
  // The lower bound is the 100 us of reset_delay_us plus 150 us plus 10 ms, 10,250,000 ns in all.
  // It is not an exact match, so other simulated time may be added.
  EXPECT_GE(NowNs() - start, 100'000u + 150'000u + 10'000'000u);
  std::vector<u32> ctrl;
  for (const auto& [offset, value] : MacWrites())
    if (offset == AMBR_CTRL) ctrl.push_back(value);
  ASSERT_EQ(ctrl.size(), 2u);
  // Together with the next check this shows that the two writes differ in the reset bit alone: set
  // first, then cleared, with the rest of the control register kept.
  EXPECT_EQ(ctrl[0], ctrl[1] | AMBR_CTRL_PHY_RST);
  EXPECT_EQ(ctrl[1] & AMBR_CTRL_PHY_RST, 0u);
  EXPECT_EQ(phy.resets(), resets + 1);
  EXPECT_EQ(phy.Get(0, 4), 0x01E1);  // back to power-on
  EXPECT_EQ(ambriphytest::g_lock.taken, ambriphytest::g_lock.released);

  // FPGA boards write register 24 afterwards.
  hw()->mac.fpga_platform = true;
  ASSERT_EQ(ambr_phy_hw_reset_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 24), 0x4104);

  // Blocked by manageability: success, nothing touched.
  regs().Poke(AMBR_MNG_CTRL, AMBR_MNG_CTRL_BLK_PHY_RESET);
  // Reading the trace also empties it, so the check below sees only what the blocked call writes.
  MacWrites();
  ASSERT_EQ(ambr_phy_hw_reset_generic(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(MacWrites().empty());
  // The two resets are the first one and the FPGA one; the blocked call adds none.
  EXPECT_EQ(phy.resets(), resets + 2);
  // A refused lock is returned.
  regs().Poke(AMBR_MNG_CTRL, 0);
  // The block is lifted first, since a blocked reset returns success without getting as far as the
  // lock.
  ambriphytest::g_lock.refuse = AMBR_ERR_SWFW_SYNC;
  EXPECT_EQ(ambr_phy_hw_reset_generic(hw()), AMBR_ERR_SWFW_SYNC);
}

TEST_F(StatusTest, SoftwareAndDspResets) {
  sim::ambri::Phy& phy = Start(PhyConfig::M88(kM88Id), ambr_phy_m88);
  UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
  // Cleared so that the return to 0x0200 after the reset shows the register was reloaded.
  phy.Set(0, 9, 0x0000);
  const u32 resets = phy.resets();
  ASSERT_EQ(ambr_phy_sw_reset_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy.resets(), resets + 1);
  u16 ctrl = 0;
  ASSERT_EQ(ambr_read_phy_reg_m88(hw(), 0, &ctrl), AMBR_SUCCESS);
  EXPECT_EQ(ctrl & AMBR_MII_CR_RESET, 0);  // self-cleared
  EXPECT_EQ(phy.Get(0, 9), 0x0200);

  Cycles();
  ASSERT_EQ(ambr_phy_reset_dsp_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()),
            (std::vector{ambriphytest::W(1, 30, 0x00C1), ambriphytest::W(1, 30, 0)}));
  // No PHY answers at address 5, so the first register 30 write fails and its error is returned.
  hw()->phy.addr = 5;
  EXPECT_EQ(ambr_phy_reset_dsp_generic(hw()), AMBR_ERR_PHY);
  // A PHY without register operations has nothing to reset, and both calls treat that as success.
  hw()->phy.ops.write_reg = nullptr;
  hw()->phy.ops.read_reg = nullptr;
  EXPECT_EQ(ambr_phy_reset_dsp_generic(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_phy_sw_reset_generic(hw()), AMBR_SUCCESS);
}

TEST_F(StatusTest, LowPowerLinkUpInD3) {
  // Low power is entered for the advertised masks 0x2F, 0x0F and 0x03, which also turns smart
  // speed off. With 0x20 alone neither register changes. Leaving low power clears the register 25
  // bit, and smart speed then follows the setting: on sets its bit, off clears it, default leaves
  // it.
  struct Case {
    bool active;
    u16 advertised;
    ambr_smart_speed smart;
    u16 reg25;  // bit 0x0004
    u16 reg16;  // bit 0x0080
  } cases[] = {
      {true, 0x2F, ambr_smart_speed_default, 0x0004, 0x0000},
      {true, 0x0F, ambr_smart_speed_default, 0x0004, 0x0000},
      {true, 0x03, ambr_smart_speed_default, 0x0004, 0x0000},
      {true, 0x20, ambr_smart_speed_default, 0x0000, 0x0080},  // unchanged
      {false, 0x2F, ambr_smart_speed_default, 0x0000, 0x0080},
      {false, 0x2F, ambr_smart_speed_on, 0x0000, 0x0080},
      {false, 0x2F, ambr_smart_speed_off, 0x0000, 0x0000},
  };
  sim::ambri::Phy& phy = Start(PhyConfig::Tarn(AMBR_PHY_ID_TARN), ambr_phy_tarn);
  UseRegs(ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn);
  for (const Case& c : cases) {
    // Each bit starts opposite to the value a change should give, so an unchanged row and a
    // changed row cannot look alike. Smart speed starts clear only for the row that has to set it.
    phy.Set(0, 25, c.active ? 0 : 0x0004);
    phy.Set(0, 16, c.smart == ambr_smart_speed_on ? 0 : 0x0080);
    hw()->phy.autoneg_advertised = c.advertised;
    hw()->phy.smart_speed = c.smart;
    ASSERT_EQ(ambr_set_d3_lplu_state_generic(hw(), c.active), AMBR_SUCCESS);
    EXPECT_EQ(phy.Get(0, 25) & 0x0004, c.reg25) << c.active << " " << c.advertised;
    EXPECT_EQ(phy.Get(0, 16) & 0x0080, c.reg16) << c.active << " " << c.smart;
  }
}

TEST_F(StatusTest, PowerDownAndUp) {
  sim::ambri::Phy& phy = Start(PhyConfig::M88(kM88Id), ambr_phy_m88);
  UseRegs(ambr_read_phy_reg_m88, ambr_write_phy_reg_m88);
  LinkPartner partner;
  phy.SetPartner(partner);
  ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
  // Resolve gives the model's own view of the link, so these checks do not depend on the driver's
  // register reads.
  ASSERT_TRUE(phy.Resolve().up);
  ambr_power_down_phy_copper(hw());
  EXPECT_NE(phy.Get(0, 0) & AMBR_MII_CR_POWER_DOWN, 0);
  EXPECT_FALSE(phy.Resolve().up);
  ambr_power_up_phy_copper(hw());
  EXPECT_EQ(phy.Get(0, 0) & AMBR_MII_CR_POWER_DOWN, 0);
  // Powering up does not bring the old link back at once; the PHY has to negotiate again before it
  // resolves as up.
  ASSERT_EQ(ambr_wait_autoneg(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(phy.Resolve().up);
}

// The script runs twice: first into the table, which records the order and count of the writes,
// then into the PHY model, which shows that the offsets land on the intended pages.
TEST_F(StatusTest, Tarn3InitScriptWritesItsPairsInOrder) {
  Start(PhyConfig::Tarn(AMBR_PHY_ID_TARN_3), ambr_phy_tarn_3);
  g_writes.clear();
  UseRegs(TableRead, TableWrite);
  EXPECT_EQ(ambr_phy_init_script_tarn3(hw()), AMBR_SUCCESS);
  ASSERT_EQ(g_writes.size(), 32u);
  // The u suffix and u16{} make the pair's types match the elements of g_writes.
  EXPECT_EQ(g_writes.front(), std::make_pair(0x2F5Bu, u16{0x9018}));
  EXPECT_EQ(g_writes[10], std::make_pair(0x0000u, u16{0x0140}));
  EXPECT_EQ(g_writes[23], std::make_pair(0x1895u, u16{0x0003}));
  // Register 0 is written last with 0x1340, which enables autonegotiation (0x1000) and restarts it
  // (0x0200), so the link is negotiated with the script's settings in place.
  EXPECT_EQ(g_writes.back(), std::make_pair(0x0000u, u16{0x1340}));

  // Against the PHY, through the tarn pages.
  sim::ambri::Phy& phy = *phy_;
  UseRegs(ambr_read_phy_reg_tarn, ambr_write_phy_reg_tarn);
  EXPECT_EQ(ambr_phy_init_script_tarn3(hw()), AMBR_SUCCESS);
  // 0x2F5B splits into page 0x17A, register 27.
  EXPECT_EQ(phy.Get(0x2F5B >> 5, 0x2F5B & 0x1F), 0x9018);
  EXPECT_EQ(phy.Get(0x187A >> 5, 0x187A & 0x1F), 0x0800);
  // Register 27 again, but on page 0. Its different value shows that the two writes did not land
  // on the same page.
  EXPECT_EQ(phy.Get(0, 0x1B), 0x2080);
}

}  // namespace
}  // namespace ambri_phy_status_test
