// AmbriN against the Ambri model: set-up, the software/firmware semaphore,
// tresk and paged AmbriPhyD access, the speed-dependent tresk settings,
// reset and init, cable length and the NVM word fix-ups.
#include <gmock/gmock.h>

#include "ambri_server_fixture.h"

namespace ambri_server_AmbriN_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;
using sim::ambri::PhyConfig;

constexpr u16 kAmbriN = AMBR_DEV_ID(ambr_AmbriN, 0);

// Starts from the M88 description and replaces its page selects: registers 22 and 29 each hold an
// unshifted page number.
PhyConfig AmbriPhyD(u32 id = AMBR_PHY_ID_AMBRIPHYD) {
  PhyConfig c = PhyConfig::M88(id);
  c.page_selects = {{.address = -1, .reg = 22, .shift = 0}, {.address = -1, .reg = 29, .shift = 0}};
  return c;
}

class AmbriNTest : public ServerTest {
 protected:
  // Stops after InitFuncs, so a test that needs reset or init calls it itself. The description is
  // a member so that the address given to Start stays valid for the whole test.
  void StartN(u32 phy_id = AMBR_PHY_ID_AMBRIPHYD, s32 expected = AMBR_SUCCESS) {
    phy_config_ = AmbriPhyD(phy_id);
    Start(kAmbriN, {}, &phy_config_);
    ASSERT_EQ(InitFuncs(), expected);
  }
  // Returns a reference, so a test can plant a value in the model as well as read one back.
  u16& Tresk(u32 index) { return server().tresk(index); }
  PhyConfig phy_config_;
};

TEST_F(AmbriNTest, CopperBoardWithItsPhy) {
  StartN();
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_copper);
  EXPECT_EQ(hw()->phy.type, ambr_phy_AmbriPhyD);
  EXPECT_EQ(hw()->nvm.type, ambr_nvm_eeprom_spi);
  EXPECT_EQ(hw()->nvm.word_size, 256);
  EXPECT_FALSE(hw()->mac.adaptive_ifs);
  EXPECT_EQ(hw()->mac.rar_entry_count, 15);
}

TEST_F(AmbriNTest, WrongPhyIsRefused) {
  StartN(AMBR_PHY_ID_AMBRIPHYC, AMBR_ERR_PHY);
}

TEST_F(AmbriNTest, SerdesBoardHasNoPhy) {
  Start(AMBR_DEV_ID_AMBRIN_SERDES);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_internal_serdes);
  EXPECT_EQ(hw()->phy.type, ambr_phy_none);
}

TEST_F(AmbriNTest, TreskRegistersUnderTheMacRegisterSemaphore) {
  StartN();
  ASSERT_EQ(ambr_write_tresk_reg_AmbriN(hw(), 0x10, 0x1234), AMBR_SUCCESS);
  EXPECT_EQ(Tresk(0x10), 0x1234);
  Tresk(0x1F) = 0x5678;
  u16 value = 0;
  // 0x3F masked to five bits is 0x1F, the register planted above.
  ASSERT_EQ(ambr_read_tresk_reg_AmbriN(hw(), 0x3F, &value), AMBR_SUCCESS);  // index bits 0-4
  EXPECT_EQ(value, 0x5678);
  // Both accesses must have given back their claim on the semaphore.
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);

  model().SetFirmwareSyncBits(AMBR_SWFW_MAC_CSR_MASK);
  CaptureDebug();
  const u64 start = NowNs();
  EXPECT_EQ(ambr_write_tresk_reg_AmbriN(hw(), 0x10, 0), AMBR_ERR_SWFW_SYNC);
  // 50 waits of 5,000,000 ns make 250 ms, the least time to pass before the driver gives up.
  EXPECT_GE(NowNs() - start, 50u * 5'000'000u);
  EXPECT_THAT(Debug(), HasSubstr("SW_FW_SYNC timeout"));
  // The value of the first write survives, so the timed-out write did not reach the register.
  EXPECT_EQ(Tresk(0x10), 0x1234);
}

TEST_F(AmbriNTest, PagedPhyAccessAndItsVerification) {
  StartN();
  // Set by hand because StartN does not run ambr_init_hw, which derives this flag from the tresk
  // mode.
  hw()->dev_spec.AmbriN.mdic_page_verify = true;
  ASSERT_EQ(ambr_write_phy_reg_AmbriPhyD_AmbriN(hw(), AMBR_AMBRIPHYD_DUPLEX, 0x0ABC), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(193, 16), 0x0ABC);
  phy_->Set(2, 21, 0x0042);
  u16 value = 0;
  ASSERT_EQ(ambr_read_phy_reg_AmbriPhyD_AmbriN(hw(), AMBR_AMBRIPHYD_MODE, &value), AMBR_SUCCESS);
  EXPECT_EQ(value, 0x0042);
  // Registers 30 and 31 take their page from register 29.
  ASSERT_EQ(ambr_write_phy_reg_AmbriPhyD_AmbriN(hw(), 3 << 5 | 30, 0x0777), AMBR_SUCCESS);
  // 3 << 5 | 30 is 126: the low five bits name register 30 and the bits above them page 3.
  EXPECT_EQ(phy_->Get(3, 30), 0x0777);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);

  // Port 1 takes its own PHY bit.
  hw()->bus.func = 1;
  // Firmware holding port 0's bit must not block port 1; the error comes once port 1's own bit is
  // taken.
  model().SetFirmwareSyncBits(AMBR_SWFW_PHY0_MASK);
  EXPECT_EQ(ambr_read_phy_reg_AmbriPhyD_AmbriN(hw(), 0, &value), AMBR_SUCCESS);
  model().SetFirmwareSyncBits(AMBR_SWFW_PHY1_MASK);
  EXPECT_EQ(ambr_read_phy_reg_AmbriPhyD_AmbriN(hw(), 0, &value), AMBR_ERR_SWFW_SYNC);
}

// One link setting and the registers expected after it. reg0410 is the expected low part of
// AMBR_AMBRIN_REG_0410, half_bit the expected state of bit 11 in page 193, register 16. The
// gigabit call takes no duplex argument, so duplex has no effect there.
struct SpeedCase {
  const char* name;
  bool gigabit;
  u16 duplex;
  u16 tresk_speed;
  u32 reg0410;
  bool half_bit;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriNSpeedTest : public AmbriNTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(AmbriNSpeedTest, TreskFollowsTheLink) {
  const SpeedCase& c = GetParam();
  StartN();
  // Bit 11 starts as the opposite of what is expected, so a routine that leaves it alone fails.
  phy_->Set(193, 16, c.half_bit ? 0x0000 : 0x0800);
  // The low ten bits start clear and the rest set: a result such as 0xFFFFFC09 shows that the
  // upper bits were kept.
  regs().Poke(AMBR_AMBRIN_REG_0410, 0xFFFFFC00);
  Tresk(AMBR_TRESK_SPEED) = 0x5555;
  ASSERT_EQ(
      c.gigabit ? ambr_cfg_tresk_1000_AmbriN(hw()) : ambr_cfg_tresk_10_100_AmbriN(hw(), c.duplex),
      AMBR_SUCCESS);
  EXPECT_EQ(Tresk(AMBR_TRESK_SPEED), c.tresk_speed);
  EXPECT_EQ(Reg(AMBR_AMBRIN_REG_0410), 0xFFFFFC00u | c.reg0410);
  EXPECT_EQ((phy_->Get(193, 16) & 0x0800) != 0, c.half_bit);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, AmbriNSpeedTest,
    ::testing::Values(SpeedCase{"half_10_100", false, AMBR_HALF_DUPLEX, 0x0004, 9, true},
                      SpeedCase{"full_10_100", false, AMBR_FULL_DUPLEX, 0x0004, 9, false},
                      SpeedCase{"gigabit", true, AMBR_FULL_DUPLEX, 0x0000, 8, false}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(AmbriNTest, ResetHoldsThePhyAndDisablesFarEndLoopback) {
  StartN();
  Trace(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  // The reset write happens while the PHY bit of port 0 is held.
  bool held = false, reset_while_held = false;
  // Replays the register trace in order. Each semaphore write updates held, and a control write
  // with the reset bit copies it, so the flag shows who owned the PHY at the moment of reset.
  for (const Access& a : Accesses()) {
    if (a.write && a.offset == AMBR_SW_FW_SYNC) held = (a.value & AMBR_SWFW_PHY0_MASK) != 0;
    if (a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST)) reset_while_held = held;
  }
  EXPECT_TRUE(reset_while_held);
  EXPECT_EQ(Tresk(AMBR_TRESK_FAR_END_LOOPBACK) & 0x0200, 0x0200);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);

  model().SetFirmwareSyncBits(AMBR_SWFW_PHY0_MASK);
  EXPECT_EQ(ambr_reset_hw(hw()), AMBR_ERR_SWFW_SYNC);
}

TEST_F(AmbriNTest, InitVerifiesPagesUnlessTreskRunsInModeOne) {
  StartN();
  regs().Poke(AMBR_COLLISION_DIST, 0x000FFC00);
  // Taken as a field starting at bit 2, the modes are 0, 1 and 2, and verification is off just for
  // 1.
  for (const auto& [mode, verify] :
       {std::pair<u16, bool>{0x0000, true}, {0x0004, false}, {0x0008, true}}) {
    Tresk(AMBR_TRESK_MODE) = mode;
    Tresk(AMBR_TRESK_FAR_END_LOOPBACK) = 0;
    // Starts inverted, so init has to store the flag for the check to pass.
    hw()->dev_spec.AmbriN.mdic_page_verify = !verify;
    (void)ambr_init_hw(hw());
    EXPECT_EQ(hw()->dev_spec.AmbriN.mdic_page_verify, verify) << mode;
    EXPECT_EQ(Tresk(AMBR_TRESK_FAR_END_LOOPBACK) & 0x0200, 0x0200);
  }
  EXPECT_EQ(Reg(AMBR_TX_CTRL) & 0x01000000, 0x01000000u);
  // The poke filled bits 10-19 with ones; init must leave 64 there, and 64 << 10 is 0x00010000.
  EXPECT_EQ(Reg(AMBR_COLLISION_DIST), 0x00010000u);
  EXPECT_EQ(Reg(AMBR_AMBRIN_REG_0410) & 0x3FF, 8u);
  EXPECT_EQ(Reg(AMBR_TXQ_CTRL0) & 0x01FF0000, 0x01410000u);
}

TEST_F(AmbriNTest, CableLengthFromTheTable) {
  StartN();
  phy_->Set(5, 26, 2);
  ASSERT_EQ(ambr_get_cable_length_AmbriN(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.min_cable_length, 115);
  EXPECT_EQ(hw()->phy.max_cable_length, 150);
  // The midpoint in whole numbers: (115 + 150) / 2 = 132.
  EXPECT_EQ(hw()->phy.cable_length, 132);
  phy_->Set(5, 26, 5);
  ASSERT_EQ(ambr_get_cable_length_AmbriN(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.max_cable_length, 255);
  // Index 5 is still accepted, while 6 is past the table and must give an error.
  phy_->Set(5, 26, 6);
  EXPECT_EQ(ambr_get_cable_length_AmbriN(hw()), AMBR_ERR_PHY);
}

TEST_F(AmbriNTest, ConfigurationDoneOfEachPort) {
  StartN();
  EXPECT_EQ(ambr_get_cfg_done_AmbriN(hw()), AMBR_SUCCESS);
  hw()->bus.func = 1;
  EXPECT_EQ(ambr_get_cfg_done_AmbriN(hw()), AMBR_SUCCESS);
  model().faults().Set("server.config_never_done");
  EXPECT_EQ(ambr_get_cfg_done_AmbriN(hw()), AMBR_ERR_CFG_CYCLE_NOT_DONE);
}

TEST_F(AmbriNTest, NvmWordsAreFixedOnTheirWay) {
  StartN();
  // The start values make each fix-up visible: word 0x19 gains bit 12, 0x1A passes unchanged, and
  // 0x1B loses bits 6-9, turning 0xFFFF into 0xFC3F.
  u16 data[3] = {0x0000, 0x0000, 0xFFFF};
  ASSERT_EQ(ambr_write_nvm(hw(), 0x19, 3, data), AMBR_SUCCESS);
  EXPECT_EQ(model().nvm().words()[0x19], 0x1000);
  EXPECT_EQ(model().nvm().words()[0x1A], 0x0000);
  EXPECT_EQ(model().nvm().words()[0x1B], 0xFC3F);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
}

}  // namespace
}  // namespace ambri_server_AmbriN_test
