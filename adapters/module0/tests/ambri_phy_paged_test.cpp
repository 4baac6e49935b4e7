// The paged PHY register schemes against PHY models laid out as the PHY
// families are: page selects, PHY addresses by page, the debug window, the
// wake-up page and clause-45 access.
#include "ambri_phy_fixture.h"

namespace ambri_phy_paged_test {
namespace {

using ambriphytest::PhyConfig;
using ambriphytest::PhyTest;
using ambriphytest::R;
using ambriphytest::W;
using ambriphytest::Writes;

TEST_F(PhyTest, M88IsPlainClause22UnderTheLock) {
  sim::ambri::Phy& phy = Start(PhyConfig::M88(0x01410C50));
  phy.Set(0, 20, 0x0C68);
  u16 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_m88(hw(), 0x34, &data), AMBR_SUCCESS);  // bits above 4 ignored
  EXPECT_EQ(data, 0x0C68);
  ASSERT_EQ(ambr_write_phy_reg_m88(hw(), 16, 0x0068), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(0, 16), 0x0068);
  EXPECT_EQ(ambriphytest::g_lock.taken, 2);
  EXPECT_EQ(ambriphytest::g_lock.released, 2);

  // A failing cycle still gives the lock back; a refused lock stops.
  hw()->phy.addr = 4;
  EXPECT_EQ(ambr_read_phy_reg_m88(hw(), 1, &data), AMBR_ERR_PHY);
  EXPECT_EQ(ambriphytest::g_lock.released, 3);
  ambriphytest::g_lock.refuse = AMBR_ERR_SWFW_SYNC;
  EXPECT_EQ(ambr_write_phy_reg_m88(hw(), 16, 0), AMBR_ERR_SWFW_SYNC);
}

TEST_F(PhyTest, TarnSelectsThePageAbove15) {
  sim::ambri::Phy& phy = Start(PhyConfig::Tarn(AMBR_PHY_ID_TARN));
  phy.Set(0, 15, 0x3000);
  phy.Set(0x8D, 17, 0x2400);  // AGC A: page 0x8D, register 17
  Cycles();
  u16 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_tarn(hw(), 15, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x3000);
  EXPECT_EQ(Cycles(), (std::vector{R(1, 15, 0x3000)}));
  ASSERT_EQ(ambr_read_phy_reg_tarn(hw(), AMBR_TARN2_AGC_A, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x2400);
  EXPECT_EQ(Cycles(), (std::vector{W(1, 31, AMBR_TARN2_AGC_A), R(1, 17, 0x2400)}));
  ASSERT_EQ(ambr_write_phy_reg_tarn(hw(), 16, 0x0080), AMBR_SUCCESS);
  EXPECT_EQ(Cycles(), (std::vector{W(1, 31, 16), W(1, 16, 0x0080)}));
  EXPECT_EQ(phy.Get(0, 16), 0x0080);
  EXPECT_EQ(ambriphytest::g_lock.taken, 3);

  // The locked variant leaves the lock alone; the page select keeps addr.
  hw()->phy.addr = 1;
  ASSERT_EQ(ambr_write_phy_reg_tarn_locked(hw(), 0xB4, 0x0001), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(5, 20), 0x0001);
  EXPECT_EQ(ambriphytest::g_lock.taken, 3);

  // ambr_set_page_tarn moves to address 1.
  hw()->phy.addr = 4;
  ASSERT_EQ(ambr_set_page_tarn(hw(), 769 << 5), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 1u);
  EXPECT_EQ(phy.page(), 769u);

  // A failing page select skips the access and releases the lock.
  bus_.SetAbsent(1, true);
  Cycles();
  EXPECT_EQ(ambr_read_phy_reg_tarn(hw(), 0x2F5B, &data), AMBR_ERR_PHY);
  EXPECT_EQ(ambriphytest::g_lock.released, ambriphytest::g_lock.taken);
}

TEST_F(PhyTest, WexPicksTheAddressByPageAndOffset) {
  sim::ambri::Phy& phy = Start(PhyConfig::Wex(AMBR_PHY_ID_WEX));
  struct Case {
    u32 offset;
    u32 addr;
    std::vector<sim::ambri::PhyBusModel::Access> writes;
  } cases[] = {
      {24, 2, {W(2, 22, 0), W(2, 24, 0x1111)}},
      {25, 1, {W(1, 31, 0), W(1, 25, 0x1111)}},
      {31, 1, {W(1, 31, 0), W(1, 31, 0x1111)}},
      {5, 2, {W(2, 5, 0x1111)}},
      {(2u << 5) | 18, 2, {W(2, 22, 2), W(2, 18, 0x1111)}},
      {(776u << 5) | 16, 1, {W(1, 31, 776 << 5), W(1, 16, 0x1111)}},
  };
  for (const Case& c : cases) {
    Cycles();
    ASSERT_EQ(ambr_write_phy_reg_wex(hw(), c.offset, 0x1111), AMBR_SUCCESS) << c.offset;
    EXPECT_EQ(hw()->phy.addr, c.addr) << c.offset;
    EXPECT_EQ(Writes(Cycles()), c.writes) << c.offset;
  }
  EXPECT_EQ(phy.Get(776, 16), 0x1111);
  EXPECT_EQ(phy.Get(2, 18), 0x1111);
  u16 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_wex(hw(), (776u << 5) | 16, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x1111);
}

TEST_F(PhyTest, Wex2SelectsThroughRegister22AtAddress1) {
  sim::ambri::Phy& phy = Start(PhyConfig::Wex2(AMBR_PHY_ID_WEX_R2));
  hw()->phy.addr = 2;
  ASSERT_EQ(ambr_write_phy_reg_wex2(hw(), (3u << 5) | 20, 0x0042), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 1u);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(1, 22, 3), W(1, 20, 0x0042)}));
  EXPECT_EQ(phy.Get(3, 20), 0x0042);
}

// Page 800 through the port-control page: the enable register is opened,
// the address and data opcodes run, and the register is restored.
TEST_F(PhyTest, WakeupPageIsReachedThroughThePortControlPage) {
  sim::ambri::Phy& phy = Start(PhyConfig::Wex(AMBR_PHY_ID_WEX));
  phy.Set(769, 17, 0x0031);  // wake-up settings in bits 4 and 5
  phy.SetWakeup(0x0A, 0xB0B0);
  const u32 offset = (800u << 5) | 0x0A;
  u16 data = 0;
  Cycles();
  ASSERT_EQ(ambr_read_phy_reg_wex(hw(), offset, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0xB0B0);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(1, 31, 769 << 5), W(1, 17, 0x0005), W(1, 31, 800 << 5),
                                           W(1, 17, 0x0A), W(1, 31, 769 << 5), W(1, 17, 0x0031)}));
  ASSERT_EQ(ambr_write_phy_reg_wex(hw(), (800u << 5) | 0x0B, 0x1234), AMBR_SUCCESS);
  EXPECT_EQ(phy.Wakeup(0x0B), 0x1234);
  EXPECT_EQ(phy.Get(769, 17), 0x0031);
  EXPECT_EQ(phy.page(), 769u);  // the port-control page stays selected

  // Register bits 5 and up travel in offset bits 21 and up.
  u16 value = 0x0077;
  ASSERT_EQ(
      ambr_access_phy_wakeup_reg_wex(hw(), (800u << 5) | (2u << 21) | 0x01, &value, false, false),
      AMBR_SUCCESS);
  EXPECT_EQ(phy.Wakeup(0x41), 0x0077);

  // The caller that opened the page keeps it open across accesses.
  u16 saved = 0;
  ASSERT_EQ(ambr_enable_phy_wakeup_reg_access_wex(hw(), &saved), AMBR_SUCCESS);
  EXPECT_EQ(saved, 0x0031);
  ASSERT_EQ(ambr_access_phy_wakeup_reg_wex(hw(), (800u << 5) | 0x0C, &data, false, true),
            AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(769, 17), 0x0005);
  ASSERT_EQ(ambr_disable_phy_wakeup_reg_access_wex(hw(), &saved), AMBR_SUCCESS);
  EXPECT_EQ(phy.Get(769, 17), 0x0031);
  EXPECT_EQ(ambr_enable_phy_wakeup_reg_access_wex(hw(), nullptr), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_disable_phy_wakeup_reg_access_wex(hw(), nullptr), AMBR_ERR_PARAM);
}

TEST_F(PhyTest, FailedWakeupAccessStillRestoresTheEnableRegister) {
  sim::ambri::Phy& phy = Start(PhyConfig::Wex(AMBR_PHY_ID_WEX));
  phy.Set(769, 17, 0x0030);
  bus_.FailRegister(1, 18, true);  // the data opcode gets no answer
  u16 data = 0;
  EXPECT_EQ(ambr_access_phy_wakeup_reg_wex(hw(), (800u << 5) | 1, &data, true, false),
            AMBR_ERR_PHY);
  EXPECT_EQ(phy.Get(769, 17), 0x0030);
}

TEST_F(PhyTest, DnReachesPagesByAddressWindowAndWakeupPage) {
  sim::ambri::Phy& phy = Start(PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYA, false), ambr_phy_AmbriPhyA);
  UseRegs(ambr_read_phy_reg_dn, ambr_write_phy_reg_dn);
  phy.Set(0, 20, 0x0020);
  phy.SetDebug((5u << 5 | 3) & 0x3F, 0x7777);
  u16 data = 0;

  // Page 0 above 15: page select at address 1, access at address 2.
  Cycles();
  ASSERT_EQ(ambr_read_phy_reg_dn(hw(), 20, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x0020);
  EXPECT_EQ(Cycles(), (std::vector{W(1, 31, 0), R(2, 20, 0x0020)}));
  // Page 768 is page 0 at address 1.
  ASSERT_EQ(ambr_read_phy_reg_dn(hw(), (768u << 5) | 20, &data), AMBR_SUCCESS);
  EXPECT_EQ(Cycles(), (std::vector{W(1, 31, 0), R(1, 20, 0x0020)}));
  // Page 769 above 15.
  ASSERT_EQ(ambr_write_phy_reg_dn(hw(), (769u << 5) | 17, 0x0004), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(1, 31, 769 << 5), W(1, 17, 0x0004)}));
  EXPECT_EQ(phy.Get(769, 17), 0x0004);
  // Pages 1-767: the debug window (ports 16/17) at address 2.
  ASSERT_EQ(ambr_read_phy_reg_dn(hw(), (5u << 5) | 3, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x7777);
  EXPECT_EQ(Cycles(), (std::vector{W(2, 16, 0x23), R(2, 17, 0x7777)}));
  // Page 800: the wake-up registers.
  ASSERT_EQ(ambr_write_phy_reg_dn(hw(), (800u << 5) | 2, 0x5151), AMBR_SUCCESS);
  EXPECT_EQ(phy.Wakeup(2), 0x5151);
  EXPECT_EQ(ambriphytest::g_lock.taken, ambriphytest::g_lock.released);

  // The page variant takes neither the lock nor a page select.
  const int taken = ambriphytest::g_lock.taken;
  phy.Set(3, 20, 0x0303);
  ASSERT_EQ(ambr_set_page_tarn(hw(), 3 << 5), AMBR_SUCCESS);
  Cycles();
  ASSERT_EQ(ambr_read_phy_reg_page_dn(hw(), (768u << 5) | 20, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x0303);
  EXPECT_EQ(Cycles(), (std::vector{R(1, 20, 0x0303)}));
  EXPECT_EQ(ambriphytest::g_lock.taken, taken);
}

TEST_F(PhyTest, DnOnAmbriPhyBUsesPorts29And30AndThePowerDownWorkaround) {
  sim::ambri::Phy& phy = Start(PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB | 1, true), ambr_phy_AmbriPhyB);
  UseRegs(ambr_read_phy_reg_dn, ambr_write_phy_reg_dn);
  ASSERT_EQ(ambr_write_phy_reg_dn(hw(), (5u << 5) | 4, 0x4444), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(2, 29, 0x24), W(2, 30, 0x4444)}));
  EXPECT_EQ(phy.Debug(0x24), 0x4444);

  // Powering down at address 2 (revision 1) sets debug register 0x43 first.
  ASSERT_EQ(ambr_write_phy_reg_dn(hw(), 0, 0x1940), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(2, 29, 0x03), W(2, 30, 0x7EFF), W(2, 0, 0x1940)}));
  EXPECT_EQ(phy.Debug(0x03), 0x7EFF);  // 0x43 & 0x3F: the window's own register
  // Not on revision 0, nor without the power-down bit.
  hw()->phy.revision = 0;
  ASSERT_EQ(ambr_write_phy_reg_dn(hw(), 0, 0x1940), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(2, 0, 0x1940)}));
  hw()->phy.revision = 1;
  ASSERT_EQ(ambr_write_phy_reg_dn(hw(), 0, 0x1140), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(2, 0, 0x1140)}));
}

TEST_F(PhyTest, AmbriPhyESelectsThePageEvenForPage0) {
  sim::ambri::Phy& phy = Start(PhyConfig::AmbriPhyE(AMBR_PHY_ID_AMBRIPHYE));
  phy.Set(7, 18, 0x2222);
  u16 data = 0;
  ASSERT_EQ(ambr_read_phy_reg_AmbriPhyE(hw(), 0x00070012, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x2222);
  ASSERT_EQ(ambr_write_phy_reg_AmbriPhyE(hw(), 16, 0x0800), AMBR_SUCCESS);
  EXPECT_EQ(Writes(Cycles()), (std::vector{W(1, 22, 7), W(1, 22, 0), W(1, 16, 0x0800)}));
  EXPECT_EQ(ambriphytest::g_lock.taken, 2);
  EXPECT_EQ(ambriphytest::g_lock.released, 2);
}

TEST_F(PhyTest, AmbriPhyFReachesMmdRegistersThroughXmdio) {
  sim::ambri::Phy& phy = Start(PhyConfig::AmbriPhyF(AMBR_PHY_ID_AMBRIPHYF));
  UseRegs(ambr_read_phy_reg_AmbriPhyF, ambr_write_phy_reg_AmbriPhyF);
  phy.SetMmd(7, 0x20, 0x0081);
  u16 data = 0;
  Cycles();
  ASSERT_EQ(ambr_read_phy_reg_AmbriPhyF(hw(), AMBR_PHY_MULTIGIG_CTRL, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x0081);
  EXPECT_EQ(Cycles(), (std::vector{W(1, 13, 7), W(1, 14, 0x20), W(1, 13, 0x4007), R(1, 14, 0x0081),
                                   W(1, 13, 0)}));
  // Every step takes and gives the lock through the slots.
  EXPECT_EQ(ambriphytest::g_lock.taken, 5);
  EXPECT_EQ(ambriphytest::g_lock.released, 5);
  ASSERT_EQ(ambr_write_phy_reg_AmbriPhyF(hw(), 0x00030001, 0x00AA), AMBR_SUCCESS);
  EXPECT_EQ(phy.Mmd(3, 1), 0x00AA);

  // Clause 22: a failing cycle returns -2 with the lock given back.
  ASSERT_EQ(ambr_read_phy_reg_AmbriPhyF(hw(), 2, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, AMBR_PHY_ID_AMBRIPHYF >> 16);
  hw()->phy.addr = 3;
  EXPECT_EQ(ambr_read_phy_reg_AmbriPhyF(hw(), 2, &data), AMBR_ERR_PHY);
  EXPECT_EQ(ambriphytest::g_lock.taken, ambriphytest::g_lock.released);
  // A failing step ends the sequence.
  Cycles();
  EXPECT_EQ(ambr_read_xmdio_reg(hw(), 0x20, 7, &data), AMBR_ERR_PHY);
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(PhyTest, AddressHelpers) {
  EXPECT_EQ(ambr_get_phy_addr_for_dn_page(0), 2u);
  EXPECT_EQ(ambr_get_phy_addr_for_dn_page(767), 2u);
  EXPECT_EQ(ambr_get_phy_addr_for_dn_page(768), 1u);
  EXPECT_EQ(ambr_get_phy_addr_for_wex_page(0, 25), 1u);
  EXPECT_EQ(ambr_get_phy_addr_for_wex_page(0, 31), 1u);
  EXPECT_EQ(ambr_get_phy_addr_for_wex_page(0, 24), 2u);
  EXPECT_EQ(ambr_get_phy_addr_for_wex_page(1, (1u << 5) | 25), 2u);
  EXPECT_EQ(ambr_get_phy_addr_for_wex_page(800, 0), 1u);
}

}  // namespace
}  // namespace ambri_phy_paged_test
