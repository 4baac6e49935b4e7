// The AmbriI..AmbriM group against the Ambri model: set-up per board,
// semaphores, reset and init, the SerDes link state machine, copper link,
// LPLU and LED variants, VLAN filter, and the NVM operations.
#include <gmock/gmock.h>

#include <numeric>

#include "ambri_server_fixture.h"

namespace ambri_server_AmbriI_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace ambriservertest;
using sim::ambri::PhyConfig;

constexpr u16 kAmbriI = AMBR_DEV_ID(ambr_AmbriI, 0);
constexpr u16 kAmbriJ = AMBR_DEV_ID(ambr_AmbriJ, 0);
constexpr u16 kAmbriK = AMBR_DEV_ID(ambr_AmbriK, 0);
constexpr u16 kAmbriL = AMBR_DEV_ID(ambr_AmbriL, 0);
constexpr u16 kAmbriM = AMBR_DEV_ID(ambr_AmbriM, 0);

// ---- Set-up per board ----

struct SetupCase {
  const char* name;
  u16 device_id;
  const char* params;  // JSON of the model
  u32 phy_id;          // 0: no PHY on the bus
  bool wex;            // the PHY is laid out as a wex part
  s32 result;
  // The defaults from here on let a row that expects a failed set-up end after its result, since
  // these members are not compared then.
  ambr_media_type media = ambr_media_type_unknown;
  ambr_phy_type phy = ambr_phy_unknown;
  ambr_nvm_type nvm = ambr_nvm_unknown;
  u16 word_size = 0;
  u16 address_bits = 0;
};

void PrintTo(const SetupCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriISetupTest : public ServerTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(AmbriISetupTest, MediaPhyAndNvmFollowTheBoard) {
  const SetupCase& c = GetParam();
  // Both layouts take the same id, and the one chosen is passed on only when phy_id is not 0. An
  // id of 0 starts the model with an empty PHY bus.
  const PhyConfig phy = c.wex ? PhyConfig::Wex(c.phy_id) : PhyConfig::M88(c.phy_id);
  Start(c.device_id, nlohmann::json::parse(c.params), c.phy_id != 0 ? &phy : nullptr);
  ASSERT_EQ(InitFuncs(), c.result);
  // After a failed set-up the remaining fields of hw() are not defined by this test, so a failing
  // row stops here.
  if (c.result != AMBR_SUCCESS) return;
  EXPECT_EQ(hw()->phy.media_type, c.media);
  EXPECT_EQ(hw()->phy.type, c.phy);
  EXPECT_EQ(hw()->nvm.type, c.nvm);
  EXPECT_EQ(hw()->nvm.word_size, c.word_size);
  EXPECT_EQ(hw()->nvm.address_bits, c.address_bits);
  EXPECT_EQ(hw()->mac.rar_entry_count, 15);
  EXPECT_EQ(hw()->mac.mta_reg_count, 128);
  EXPECT_EQ(hw()->mac.fpga_platform, c.device_id == AMBR_DEV_ID_AMBRIL_FPGA);
  if (c.nvm == ambr_nvm_flash_hw) {
    EXPECT_EQ(ambr_read_reg(hw(), AMBR_EECD) & AMBR_EECD_BIT20, 0u);
  }
  // The NVM reads through EEPROM_READ on every board.
  u16 word = 0;
  ASSERT_EQ(hw()->nvm.ops.read(hw(), 0, 1, &word), AMBR_SUCCESS);
  EXPECT_EQ(word, model().nvm().words()[0]);
}

// The default NVM has 256 words and uses 8 address bits; the rows with 2048 words or more use 16.
// An AmbriI with copper media succeeds with no PHY on the bus, whereas an AmbriK without one, or
// an AmbriM with the wrong id, must fail with AMBR_ERR_PHY.
INSTANTIATE_TEST_SUITE_P(
    Boards, AmbriISetupTest,
    ::testing::Values(
        SetupCase{"AmbriI_copper", kAmbriI, "{}", 0, false, AMBR_SUCCESS, ambr_media_type_copper,
                  ambr_phy_tarn_2, ambr_nvm_eeprom_spi, 256, 8},
        SetupCase{"AmbriI_fiber", AMBR_DEV_ID_AMBRII_FIBER_A, "{}", 0, false, AMBR_SUCCESS,
                  ambr_media_type_fiber, ambr_phy_none, ambr_nvm_eeprom_spi, 256, 8},
        SetupCase{"AmbriJ_serdes", AMBR_DEV_ID_AMBRIJ_SERDES, "{}", 0, false, AMBR_SUCCESS,
                  ambr_media_type_internal_serdes, ambr_phy_none, ambr_nvm_eeprom_spi, 256, 8},
        // The flash kind bits make no flash of an AmbriI.
        SetupCase{"AmbriI_flash_bits", kAmbriI, R"({"nvm_flash": true})", 0, false, AMBR_SUCCESS,
                  ambr_media_type_copper, ambr_phy_tarn_2, ambr_nvm_eeprom_spi, 256, 8},
        // Size field 9 is capped at 16,384 words.
        SetupCase{"AmbriJ_largest_spi", kAmbriJ, R"({"nvm_words": 32768})", 0, false, AMBR_SUCCESS,
                  ambr_media_type_copper, ambr_phy_tarn_2, ambr_nvm_eeprom_spi, 16384, 16},
        SetupCase{"AmbriK_flash", kAmbriK, R"({"nvm_flash": true, "nvm_words": 2048})",
                  AMBR_PHY_ID_M88_AMBRIK, false, AMBR_SUCCESS, ambr_media_type_copper, ambr_phy_m88,
                  ambr_nvm_flash_hw, 2048, 16},
        SetupCase{"AmbriK_spi_64", kAmbriK, R"({"nvm_words": 64})", AMBR_PHY_ID_M88_AMBRIK, false,
                  AMBR_SUCCESS, ambr_media_type_copper, ambr_phy_m88, ambr_nvm_eeprom_spi, 64, 8},
        SetupCase{"AmbriL_wex", kAmbriL, "{}", AMBR_PHY_ID_WEX_R2, true, AMBR_SUCCESS,
                  ambr_media_type_copper, ambr_phy_wex, ambr_nvm_eeprom_spi, 256, 8},
        SetupCase{"AmbriL_fpga", AMBR_DEV_ID_AMBRIL_FPGA, "{}", AMBR_PHY_ID_M88_FPGA, false,
                  AMBR_SUCCESS, ambr_media_type_copper, ambr_phy_m88, ambr_nvm_eeprom_spi, 256, 8},
        SetupCase{"AmbriM_wrong_phy", kAmbriM, "{}", AMBR_PHY_ID_M88_AMBRIK, false, AMBR_ERR_PHY},
        SetupCase{"AmbriK_no_phy", kAmbriK, "{}", 0, false, AMBR_ERR_PHY}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

TEST_F(ServerTest, AmbriIClearsAStuckSmbiOnceAndAmbriKEveryTime) {
  Start(AMBR_DEV_ID_AMBRII_SERDES_A);
  // The semaphore is stuck before the first set-up, as if something that ran earlier had left it
  // taken.
  model().SetSemaphoreHeld(true);
  CaptureDebug();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("Please update your AmbriI Romlaunch"));
  // The first set-up records its clearing in bit 1 of this register. The second set-up finds the
  // mark and leaves the semaphore alone, hence no writes and no message below.
  EXPECT_EQ(Reg(AMBR_SMBI_CLEARED) & 0x2, 0x2u);
  // A value left over from earlier use, to show that set-up starts the timeout count again from 0.
  hw()->dev_spec.AmbriI.smbi_timeouts = 5;
  Trace(true);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(Count(Accesses(), true, AMBR_SW_SEMAPHORE), 0);
  EXPECT_THAT(Debug(), Not(HasSubstr("Romlaunch")));
  EXPECT_EQ(hw()->dev_spec.AmbriI.smbi_timeouts, 0u);
}

TEST_F(ServerTest, AmbriKClearsSmbiAtEverySetup) {
  const PhyConfig phy = PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIK);
  Start(kAmbriK, {}, &phy);
  model().SetSemaphoreHeld(true);
  CaptureDebug();
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
    // Debug() does not repeat text it has already returned, so finding the message in both rounds
    // means it was printed twice.
    EXPECT_THAT(Debug(), HasSubstr("Please update your AmbriI Romlaunch"));
  }
}

// ---- Semaphores ----

TEST_F(ServerTest, StuckSmbiIsCountedAndPolledOnceAfterThreeTimeouts) {
  Start(AMBR_DEV_ID_AMBRII_SERDES_A);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  model().SetSemaphoreHeld(true);
  // The polling limit follows the NVM size. With 256 words it is 257 polls, so rounds 0 to 2 read
  // the register 259 times and round 3 reads it 3 times.
  const int tries = hw()->nvm.word_size + 1;
  for (u32 round = 0; round < 4; round++) {
    Trace(true);
    Accesses();
    // The call succeeds although SMBI stays stuck: the driver counts the timeout and goes on to
    // claim SWESMBI. Once three timeouts are on record, it polls SMBI a single time instead of
    // waiting again.
    ASSERT_EQ(ambr_get_hw_semaphore_AmbriI(hw()), AMBR_SUCCESS);
    const int reads = Count(Accesses(), false, AMBR_SW_SEMAPHORE);
    // SMBI polls, then one read-modify-write and its read-back.
    EXPECT_EQ(reads, (round < 3 ? tries : 1) + 2) << "round " << round;
    EXPECT_EQ(hw()->dev_spec.AmbriI.smbi_timeouts, round + 1);
    EXPECT_EQ(Reg(AMBR_SW_SEMAPHORE) & AMBR_SWSM_SWESMBI, AMBR_SWSM_SWESMBI);
    ambr_put_hw_semaphore_AmbriI(hw());
    EXPECT_EQ(Reg(AMBR_SW_SEMAPHORE) & AMBR_SWSM_SWESMBI, 0u);
  }
}

TEST_F(ServerTest, RefusedSwesmbiFailsAndReleasesBothBits) {
  Start(AMBR_DEV_ID_AMBRII_SERDES_A);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  model().faults().Set("semaphore.claim_refused");
  CaptureDebug();
  EXPECT_EQ(ambr_get_hw_semaphore_AmbriI(hw()), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("Driver can't access the NVM"));
  EXPECT_EQ(Reg(AMBR_SW_SEMAPHORE) & 0x3, 0u);
  // NVM ownership fails with it and leaves the EEPROM request alone.
  EXPECT_EQ(ambr_acquire_nvm_AmbriI(hw()), AMBR_ERR_NVM);
  // The semaphore is taken before the EEPROM request is raised. If that order were reversed, a
  // refused claim would leave the request bit set here.
  EXPECT_EQ(Reg(AMBR_EECD) & AMBR_EECD_REQ, 0u);
}

TEST_F(ServerTest, MdioOwnershipIsTakenAndGivenBack) {
  const PhyConfig phy = PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIK);
  Start(kAmbriK, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  ASSERT_EQ(ambr_get_hw_semaphore_AmbriK(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_MDIO_OWNED, AMBR_EXTCNF_CTRL_MDIO_OWNED);
  ambr_put_hw_semaphore_AmbriK(hw());
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_MDIO_OWNED, 0u);

  // With firmware as the owner, the driver's ownership bit does not stick. Each try writes it
  // once, and the final release writes the register again even though ownership was never gained.
  server().SetMdioHeldByFirmware(true);
  CaptureDebug();
  Trace(true);
  EXPECT_EQ(ambr_get_hw_semaphore_AmbriL(hw()), AMBR_ERR_PHY);
  EXPECT_EQ(Count(Accesses(), true, AMBR_EXTCNF_CTRL), 10 + 1);  // ten tries and the release
  // Kept in a variable because Debug() gives its text once and two messages are checked.
  const std::string out = Debug();
  EXPECT_THAT(out, HasSubstr("Driver can't access the PHY"));
  EXPECT_THAT(out, HasSubstr("Shared code requesting mutex release, we ignore"));
}

// ---- Reset and init ----

TEST_F(ServerTest, AmbriIResetKeepsTheLocallyAdministeredAddress) {
  Start(AMBR_DEV_ID_AMBRII_SERDES_A);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  ASSERT_EQ(ambr_read_mac_addr(hw()), AMBR_SUCCESS);
  // The request bit and the forced-up state are leftovers that the reset has to clear, so both are
  // put in place by hand.
  regs().Poke(AMBR_EECD, AMBR_EECD_REQ);
  hw()->mac.serdes_link_state = AMBR_SERDES_LINK_FORCED_UP;

  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(ambr_get_laa_state_AmbriI(hw()));
  EXPECT_EQ(hw()->mac.serdes_link_state, AMBR_SERDES_LINK_DOWN);
  EXPECT_EQ(Reg(AMBR_EECD) & (AMBR_EECD_REQ | AMBR_EECD_GNT), 0u);
  // Entry 14 is the last of the 15 receive address entries. The AmbriI keeps a second copy of its
  // address there, which should match entry 0 after the reset.
  const u32 low = Reg(AMBR_RAL(14));
  const u32 high = Reg(AMBR_RAH(14));
  EXPECT_EQ(high & AMBR_RAH_AV, AMBR_RAH_AV);
  EXPECT_EQ(low, Reg(AMBR_RAL(0)));

  ASSERT_EQ(ambr_init_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_RAL(14)), low);
  EXPECT_EQ(Reg(AMBR_RAH(14)), high);
  // Init clears the unused entries but has to stop short of entry 14 while the address state is
  // set. Entry 13 shows that the clearing took place.
  EXPECT_EQ(Reg(AMBR_RAL(13)), 0u);

  // With the state switched off, entry 14 is an ordinary entry again and the next init clears it.
  ambr_set_laa_state_AmbriI(hw(), false);
  ASSERT_EQ(ambr_init_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_RAH(14)), 0u);
}

TEST_F(ServerTest, AmbriJHasNoLocallyAdministeredAddress) {
  Start(AMBR_DEV_ID_AMBRIJ_SERDES);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(ambr_get_laa_state_AmbriI(hw()));
  EXPECT_EQ(Reg(AMBR_RAH(14)), 0u);
}

TEST_F(ServerTest, AmbriKResetHoldsTheMdioAroundTheResetWrite) {
  const PhyConfig phy = PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIK);
  Start(kAmbriK, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  Trace(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  std::vector<std::pair<u32, u32>> order;
  for (const Access& a : Accesses()) {
    if (!a.write) continue;
    // Keeps the ownership writes and just those CTRL writes that carry the reset bit, so other
    // CTRL traffic does not disturb the sequence.
    if (a.offset == AMBR_EXTCNF_CTRL || (a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST))) {
      order.emplace_back(a.offset, a.value & (AMBR_CTRL_RST | AMBR_EXTCNF_CTRL_MDIO_OWNED));
    }
  }
  // Ownership has to be taken before the reset bit is written and dropped after it. A release that
  // came first would let firmware use the MDIO during the reset.
  const std::vector<std::pair<u32, u32>> expected = {
      {AMBR_EXTCNF_CTRL, AMBR_EXTCNF_CTRL_MDIO_OWNED},
      {AMBR_CTRL, AMBR_CTRL_RST},
      {AMBR_EXTCNF_CTRL, 0},
  };
  EXPECT_EQ(order, expected);

  // Firmware holding the MDIO does not stop the reset.
  server().SetMdioHeldByFirmware(true);
  Trace(true);
  EXPECT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  bool reset_written = false;
  for (const Access& a : Accesses()) {
    // Success alone would not prove that the reset was issued, so the trace is searched for the
    // write itself.
    reset_written |= a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST);
  }
  EXPECT_TRUE(reset_written);
}

TEST_F(ServerTest, ResetStopsWhenTheAutoReadNeverCompletes) {
  Start(AMBR_DEV_ID_AMBRII_SERDES_A);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  model().faults().Set("nvm.auto_read_never_done");
  EXPECT_EQ(ambr_reset_hw(hw()), AMBR_ERR_CFG_CYCLE_NOT_DONE);
  // The wait for the auto read comes before the address state is set, so a reset that stops there
  // must leave the state false.
  EXPECT_FALSE(ambr_get_laa_state_AmbriI(hw()));
}

struct BitsCase {
  const char* name;
  u16 device_id;
  u32 tx_ctrl;
  std::vector<std::pair<u32, u32>> expected;  // register, value (from 0, CTRL_EXT 0x880000)
  // CTRL bit 29 is set before the call. The AmbriI and AmbriJ rows expect it to stay, the AmbriK
  // and AmbriM rows expect it cleared.
  bool ctrl_bit29_kept;
};

void PrintTo(const BitsCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriIHardwareBitsTest : public ServerTest, public ::testing::WithParamInterface<BitsCase> {};

TEST_P(AmbriIHardwareBitsTest, EachModelGetsItsBits) {
  const BitsCase& c = GetParam();
  Start(c.device_id);
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  // These starting values hold bits that some models must clear, so that a clearing shows as well
  // as a setting.
  regs().Poke(AMBR_TXQ_ARB0, 0x78000000);
  regs().Poke(AMBR_CTRL_EXT, 0x00880000);
  regs().Poke(AMBR_CTRL, 0x20000000);
  regs().Poke(AMBR_TX_CTRL, c.tx_ctrl);
  // The disabled pass has to run first. After the enabled pass the registers would hold the new
  // values, and an unwanted change could no longer be seen.
  hw()->mac.hw_init_bits_disabled = true;
  ambr_initialize_hw_bits_AmbriI(hw());
  EXPECT_EQ(Reg(AMBR_TXQ_ARB0), 0x78000000u);

  hw()->mac.hw_init_bits_disabled = false;
  ambr_initialize_hw_bits_AmbriI(hw());
  for (const auto& [reg, value] : c.expected) {
    EXPECT_EQ(Reg(reg), value) << std::hex << "register 0x" << reg;
  }
  EXPECT_EQ((ambr_read_reg(hw(), AMBR_CTRL) & 0x20000000) != 0, c.ctrl_bit29_kept);
}

// For the AmbriI, TXQ_ARB0 goes from 0x78000000 to 0x07800000: bits 27 to 30 are cleared and bits
// 23 to 26 set. Bit 28 of TXQ_ARB1 is the inverse of bit 28 of TX_CTRL, so the AmbriI row ends at
// 0x17400000 and the AmbriJ row at 0x07400000. In CTRL_EXT the AmbriI loses bit 19, while the
// AmbriK swaps bit 23 for bit 22.
INSTANTIATE_TEST_SUITE_P(
    Models, AmbriIHardwareBitsTest,
    ::testing::Values(BitsCase{"AmbriI",
                               AMBR_DEV_ID_AMBRII_SERDES_A,
                               0,
                               {{AMBR_TXQ_CTRL0, 0x400000},
                                {AMBR_TXQ_CTRL1, 0x400000},
                                {AMBR_TXQ_ARB0, 0x07800000},
                                {AMBR_TXQ_ARB1, 0x17400000},
                                {AMBR_AMBRII_REG_1100, 1},
                                {AMBR_CTRL_EXT, 0x00800000},
                                {AMBR_RX_REG_5008, 0x30000}},
                               true},
                      BitsCase{"AmbriJ_tx_bit28",
                               AMBR_DEV_ID_AMBRIJ_SERDES,
                               0x10000000,
                               {{AMBR_TXQ_ARB1, 0x07400000}, {AMBR_AMBRII_REG_1100, 0}},
                               true},
                      BitsCase{"AmbriK",
                               kAmbriK,
                               0,
                               {{AMBR_TXQ_ARB0, 0},
                                {AMBR_TXQ_ARB1, 0},
                                {AMBR_CTRL_EXT, 0x00480000},
                                {AMBR_RX_REG_5008, 0x30000},
                                {AMBR_PCIE_CTRL, 0}},
                               false},
                      BitsCase{"AmbriM",
                               kAmbriM,
                               0,
                               {{AMBR_TXQ_ARB0, 0x04000000},
                                {AMBR_RX_REG_5008, 0},
                                {AMBR_PCIE_CTRL, 0x400000},
                                {AMBR_PCIE_REG_5B64, 1}},
                               false}),
    [](const ::testing::TestParamInfo<BitsCase>& info) { return std::string(info.param.name); });

TEST_F(ServerTest, InitSetsTheTransmitQueueFieldsAndPcieBit) {
  const PhyConfig phy = PhyConfig::Wex(AMBR_PHY_ID_WEX_R2);
  Start(kAmbriL, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // The field in bits 16 to 21 starts with all its bits set. Init has to replace it with 1 and not
  // or into it, which gives 0x01410000.
  regs().Poke(AMBR_TXQ_CTRL0, 0x003F0000);
  hw()->fc.requested_mode = ambr_fc_default;
  // The status is not checked, as the test looks at the registers and the flow control mode that
  // init leaves behind.
  ambr_init_hw(hw());
  EXPECT_EQ(Reg(AMBR_TXQ_CTRL0), 0x01410000u | 0x400000u);
  EXPECT_EQ(Reg(AMBR_PCIE_CTRL) & 0x08000000, 0x08000000u);
  EXPECT_EQ(hw()->fc.requested_mode, ambr_fc_full);  // the NVM default replaced
}

// ---- SerDes link state machine ----

constexpr u32 kSync = AMBR_RXCW_SYNCH;
constexpr u32 kConfig = AMBR_RXCW_C;
constexpr u32 kInvalid = AMBR_RXCW_IV;

struct SerdesCase {
  const char* name;
  u32 state;
  u32 rxcw;
  bool link_up;  // STATUS
  u32 next;
  int has_link;  // 1 set, 0 cleared, -1 left as it was (set before)
  int slu;       // CTRL set link up afterwards: 1 set, 0 clear, -1 unchanged
};

void PrintTo(const SerdesCase& c, std::ostream* os) {
  *os << c.name;
}

class SerdesTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Start(AMBR_DEV_ID_AMBRII_SERDES_A);
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
    // The state machine copies this word to the transmit register whenever it starts negotiation.
    // Setting it here means the tests need no link set-up first.
    hw()->mac.tx_config_word = AMBR_TXCW_ANE | 0x1A0;
  }
  // Sets what the partner sends and the link status, then runs one step of the state machine
  // through the generic entry point. Both inputs have to be in place before the call, because one
  // call makes at most one transition in these tests.
  s32 Check(u32 rxcw, bool link_up) {
    model().SetRxConfigWord(rxcw);
    model().SetLink(link_up);
    return ambr_check_for_link(hw());
  }
};

class AmbriISerdesTest : public SerdesTest, public ::testing::WithParamInterface<SerdesCase> {};

TEST_P(AmbriISerdesTest, Transition) {
  const SerdesCase& c = GetParam();
  hw()->mac.serdes_link_state = c.state;
  // Starts the flag at the opposite of the expected value, so that a check which leaves it alone
  // is noticed. For -1 it starts true and must still be true afterwards.
  hw()->mac.serdes_has_link = c.has_link != 1;
  // Link-up begins set: a row with slu 0 proves that it was cleared, and a row with slu 1 that it
  // was kept.
  regs().Poke(AMBR_CTRL, AMBR_CTRL_SLU);
  EXPECT_EQ(Check(c.rxcw, c.link_up), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.serdes_link_state, c.next);
  EXPECT_EQ(hw()->mac.serdes_has_link, c.has_link != 0);
  if (c.slu >= 0) {
    EXPECT_EQ((Reg(AMBR_CTRL) & AMBR_CTRL_SLU) != 0, c.slu == 1);
  }
}

constexpr u32 kDown = AMBR_SERDES_LINK_DOWN;
constexpr u32 kProgress = AMBR_SERDES_LINK_AUTONEG_PROGRESS;
constexpr u32 kUp = AMBR_SERDES_LINK_AUTONEG_COMPLETE;
constexpr u32 kForced = AMBR_SERDES_LINK_FORCED_UP;

// A missing sync sends the machine down whatever else is seen. Invalid symbols restart negotiation
// if configuration words arrive with them and go down otherwise. While negotiating without link,
// the partner's configuration words decide: with them the machine goes down and tries again,
// without them it forces the link.
INSTANTIATE_TEST_SUITE_P(
    States, AmbriISerdesTest,
    ::testing::Values(
        SerdesCase{"down_restarts_autoneg", kDown, kSync | kConfig, true, kProgress, false, 0},
        SerdesCase{"progress_completes", kProgress, kSync | kConfig, true, kUp, true, -1},
        SerdesCase{"progress_without_link_goes_down", kProgress, kSync | kConfig, false, kDown, -1,
                   -1},
        SerdesCase{"progress_without_partner_forces_link", kProgress, kSync, false, kForced, true,
                   1},
        SerdesCase{"up_loses_link", kUp, kSync | kConfig, false, kProgress, false, -1},
        SerdesCase{"up_stays_up", kUp, kSync, true, kUp, true, -1},
        SerdesCase{"forced_sees_partner_negotiate", kForced, kSync | kConfig, true, kProgress,
                   false, 0},
        SerdesCase{"forced_stays_forced", kForced, kSync, false, kForced, true, 1},
        SerdesCase{"lost_sync_goes_down", kUp, 0, true, kDown, false, -1},
        SerdesCase{"invalid_symbols_with_config_restart_autoneg", kUp, kSync | kConfig | kInvalid,
                   true, kProgress, false, -1},
        SerdesCase{"invalid_symbols_alone_go_down", kForced, kSync | kInvalid, true, kDown, false,
                   -1}),
    [](const ::testing::TestParamInfo<SerdesCase>& info) { return std::string(info.param.name); });

TEST_F(SerdesTest, PartnerThatStartsNegotiatingLate) {
  // The reset puts the machine in the down state, from which the four checks below walk through
  // progress, forced, progress and complete.
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Check(kSync, false), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.serdes_link_state, kProgress);
  EXPECT_EQ(Reg(AMBR_TX_CONFIG_WORD), hw()->mac.tx_config_word);
  EXPECT_EQ(Check(kSync, false), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.serdes_link_state, kForced);
  // Forcing the link switches negotiation off in the transmit word and sets link-up and full
  // duplex by hand, since no partner can agree on them.
  EXPECT_EQ(Reg(AMBR_TX_CONFIG_WORD) & AMBR_TXCW_ANE, 0u);
  EXPECT_EQ(Reg(AMBR_CTRL) & (AMBR_CTRL_SLU | AMBR_CTRL_FD), AMBR_CTRL_SLU | AMBR_CTRL_FD);
  EXPECT_EQ(Check(kSync | kConfig, false), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.serdes_link_state, kProgress);
  // As soon as the partner sends configuration words, the full word with the negotiation bit is
  // written again; otherwise the partner would never get an answer.
  EXPECT_EQ(Reg(AMBR_TX_CONFIG_WORD), hw()->mac.tx_config_word);
  EXPECT_EQ(Check(kSync | kConfig, true), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.serdes_link_state, kUp);
  EXPECT_TRUE(hw()->mac.serdes_has_link);
}

// ---- Copper link ----

TEST_F(ServerTest, AmbriKCopperLinkComesUpWithThePartner) {
  const PhyConfig phy = PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIK);
  Start(kAmbriK, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x002F;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL) & (AMBR_CTRL_SLU | 0x1800), AMBR_CTRL_SLU);
  // This flag makes the check look at the PHY. It is cleared once link is found, and that is what
  // the last line tests.
  hw()->mac.get_link_status = true;
  // Two seconds on the simulated clock give negotiation with the partner time to finish. The test
  // itself does not wait.
  sim::Clock::Get().SleepForNs(2'000'000'000);
  ASSERT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
}

// ---- LPLU, LED, manageability, VLAN ----

struct LpluCase {
  const char* name;
  bool d3;
  bool active;
  u16 advertised;
  u32 before;
  u32 after;
};

void PrintTo(const LpluCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriLLpluTest : public ServerTest, public ::testing::WithParamInterface<LpluCase> {};

TEST_P(AmbriLLpluTest, PowerControlBits) {
  const LpluCase& c = GetParam();
  const PhyConfig phy = PhyConfig::Wex(AMBR_PHY_ID_WEX_R2);
  Start(kAmbriL, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->phy.autoneg_advertised = c.advertised;
  regs().Poke(AMBR_PHY_POWER_CTRL, c.before);
  // Goes through the generic entry points, so the case also covers which function set-up installed
  // for the AmbriL.
  EXPECT_EQ(c.d3 ? ambr_set_d3_lplu_state(hw(), c.active) : ambr_set_d0_lplu_state(hw(), c.active),
            AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_PHY_POWER_CTRL), c.after);
}

// Bit 0x2 belongs to D0 and bit 0x4 to D3, and each call must leave the other bit as it was.
// Turning D3 on takes effect for the advertised sets 0x2F, 0x0F and 0x03. With 0x08 alone the call
// succeeds but writes no bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmbriLLpluTest,
    ::testing::Values(LpluCase{"d0_on", false, true, 0x2F, 0x4, 0x6},
                      LpluCase{"d0_off", false, false, 0x2F, 0x6, 0x4},
                      LpluCase{"d3_on_all_speeds", true, true, 0x2F, 0x0, 0x4},
                      LpluCase{"d3_on_10_100", true, true, 0x0F, 0x0, 0x4},
                      LpluCase{"d3_on_10", true, true, 0x03, 0x2, 0x6},
                      LpluCase{"d3_on_100_full_only_keeps_bit", true, true, 0x08, 0x0, 0x0},
                      LpluCase{"d3_off", true, false, 0x2F, 0x6, 0x2}),
    [](const ::testing::TestParamInfo<LpluCase>& info) { return std::string(info.param.name); });

TEST_F(ServerTest, AmbriID0LpluUsesTheTarnPowerAndSmartSpeedBits) {
  const PhyConfig phy = PhyConfig::Tarn(AMBR_PHY_ID_TARN);
  Start(kAmbriI, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // The smart speed bit starts set, so that the next call can be seen to clear it. Low power and
  // smart speed are not left on together.
  phy_->Set(0, 16, 0x0080);
  ASSERT_EQ(ambr_set_d0_lplu_state(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 25) & 0x2, 0x2);
  EXPECT_EQ(phy_->Get(0, 16) & 0x80, 0);

  // When low power is switched off, the smart speed bit follows this setting: on sets it, off
  // clears it.
  hw()->phy.smart_speed = ambr_smart_speed_on;
  ASSERT_EQ(ambr_set_d0_lplu_state(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 25) & 0x2, 0);
  EXPECT_EQ(phy_->Get(0, 16) & 0x80, 0x80);
  hw()->phy.smart_speed = ambr_smart_speed_off;
  ASSERT_EQ(ambr_set_d0_lplu_state(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 16) & 0x80, 0);
}

TEST_F(ServerTest, AmbriLLedOnInvertsModeFieldsWithoutLink) {
  const PhyConfig phy = PhyConfig::Wex(AMBR_PHY_ID_WEX_R2);
  Start(kAmbriL, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->mac.led_ctrl_mode2 = 0x0E07000E;
  model().SetLink(false);
  ASSERT_EQ(ambr_led_on(hw()), AMBR_SUCCESS);
  // Each byte of the register is one LED. The two bytes holding 0x0E gain 0x40 and become 0x4E,
  // while 0x07 and 0x00 stay. With link the stored value is written unchanged.
  EXPECT_EQ(Reg(AMBR_LED_CTRL), 0x4E07004Eu);
  model().SetLink(true);
  ASSERT_EQ(ambr_led_on(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_LED_CTRL), 0x0E07000Eu);
}

TEST_F(ServerTest, AmbriLManageabilityModeFromNvmWord0F) {
  const PhyConfig phy = PhyConfig::Wex(AMBR_PHY_ID_WEX_R2);
  Start(kAmbriL, {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // The mode lies in bits 13 and 14 of the word. 0x9FFF has every other bit set and these two
  // clear, so it must still read as off.
  for (const auto& [word, expected] :
       {std::pair<u16, bool>{0x2000, true}, {0x4000, true}, {0x9FFF, false}}) {
    model().nvm().words()[0x0F] = word;
    EXPECT_EQ(ambr_check_mng_mode(hw()), expected) << std::hex << word;
  }
  // A word that cannot be read counts as no manageability, not as an error, because the function
  // can answer just yes or no.
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_FALSE(ambr_check_mng_mode(hw()));
}

TEST_F(ServerTest, VlanFilterKeepsTheManageabilityVlanFromAmbriKOn) {
  Start(kAmbriK);
  // VLAN 100 lies in register 100 / 32 = 3 at bit 100 % 32 = 4, which is the 0x10 expected in
  // register 3 below.
  hw()->mng_cookie[6] = 100;  // VLAN id 100
  hw()->mng_cookie[7] = 0;
  for (const ambr_mac_type type : {ambr_AmbriK, ambr_AmbriI}) {
    SCOPED_TRACE(type);
    hw()->mac.type = type;
    // The table is filled again for each model, so that zeros left by the first round cannot pass
    // for a clearing in the second.
    for (u32 i = 0; i < 128; i++) regs().Poke(AMBR_VLAN_FILTER + 4 * i, 0xFFFFFFFF);
    ambr_clear_vfta_AmbriI(hw());
    const bool kept = type == ambr_AmbriK;
    for (u32 i = 0; i < 128; i++) {
      EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 4 * i), kept && i == 3 ? 0x10u : 0u) << i;
    }
  }
}

TEST_F(ServerTest, ConfigurationDoneIsAwaitedOnTheVirtualClock) {
  Start(kAmbriI);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.ops.get_cfg_done(hw()), AMBR_SUCCESS);
  model().faults().Set("server.config_never_done");
  CaptureDebug();
  const u64 start = NowNs();
  EXPECT_EQ(hw()->phy.ops.get_cfg_done(hw()), AMBR_ERR_CFG_CYCLE_NOT_DONE);
  // The limit is 100 ms. Checking the time shows that the driver waited for it and did not give up
  // at the first look.
  EXPECT_GE(NowNs() - start, 100'000'000u);
  EXPECT_THAT(Debug(), HasSubstr("MNG configuration cycle has not completed."));
}

// ---- NVM ----

class AmbriINvmTest : public ServerTest {
 protected:
  // An AmbriK with the given NVM, its image loaded with a valid checksum.
  void StartK(bool flash, std::vector<u16> image = {}) {
    // Being static, the PHY description outlives this helper, while the test goes on using the
    // started model.
    static const PhyConfig phy = PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIK);
    Start(kAmbriK, {{"nvm_flash", flash}, {"nvm_words", 2048u}}, &phy);
    // The image has to be in place before set-up, which already works with the NVM. With no image
    // the model keeps its own contents.
    if (!image.empty()) model().LoadNvm(image);
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
  std::vector<u16>& words() { return model().nvm().words(); }
  u16 Sum() {
    return static_cast<u16>(std::accumulate(words().begin(), words().begin() + 0x40, 0u));
  }
};

TEST_F(AmbriINvmTest, EewrWritesInsideTheNvmOnly) {
  StartK(true);
  u16 data[2] = {0x1234, 0x5678};
  EXPECT_EQ(ambr_write_nvm_eewr_AmbriI(hw(), 2046, 2, data), AMBR_SUCCESS);
  EXPECT_EQ(words()[2046], 0x1234);
  EXPECT_EQ(words()[2047], 0x5678);
  data[0] = 0xAAAA;
  CaptureDebug();
  // Two words at 2047 would pass the end. The request is refused as a whole, so even the word that
  // fits keeps its 0x5678. A count of 0 is refused too.
  EXPECT_EQ(ambr_write_nvm_eewr_AmbriI(hw(), 2047, 2, data), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_write_nvm_eewr_AmbriI(hw(), 2048, 1, data), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_write_nvm_eewr_AmbriI(hw(), 0, 0, data), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("nvm parameter(s) out of bounds"));
  EXPECT_EQ(words()[2047], 0x5678);
  // The fault is named after the read register but stops writes as well, so a request within
  // bounds now fails by timeout.
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(ambr_write_nvm_eewr_AmbriI(hw(), 0, 1, data), AMBR_ERR_NVM);
}

struct FixupCase {
  const char* name;
  u16 device_id;
  bool flash;
  u16 address;
  u16 written;
  u16 stored;
};

void PrintTo(const FixupCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriIFixupTest : public AmbriINvmTest, public ::testing::WithParamInterface<FixupCase> {};

TEST_P(AmbriIFixupTest, WordsAreFixedOnTheirWayToThePart) {
  const FixupCase& c = GetParam();
  const PhyConfig m88 = PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIK);
  const PhyConfig wex = PhyConfig::Wex(AMBR_PHY_ID_WEX_R2);
  const bool tarn = c.device_id == kAmbriI;
  // Flash rows get 2048 words and EEPROM rows 256; both sizes hold the highest address used, 0x4B.
  // The AmbriI starts with no PHY, which its set-up accepts.
  Start(c.device_id, {{"nvm_flash", c.flash}, {"nvm_words", c.flash ? 2048u : 256u}},
        tarn ? nullptr : (c.device_id == kAmbriL ? &wex : &m88));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // A run of words around the fixed one: only that one changes.
  u16 data[3] = {0x0000, c.written, 0xFFFF};
  // The run begins one word early, so the word under test is in the middle and its position in the
  // buffer differs from its NVM address. A fix that mixed up the two would hit a neighbour.
  const u16 offset = static_cast<u16>(c.address - 1);
  ASSERT_EQ(ambr_write_nvm(hw(), offset, 3, data), AMBR_SUCCESS);
  // The fix is made in the caller's buffer before the write, so the caller sees the changed word
  // as well.
  EXPECT_EQ(data[1], c.stored);
  EXPECT_EQ(words()[c.address], c.stored);
  EXPECT_EQ(words()[offset], 0x0000);
  EXPECT_EQ(words()[c.address + 1], 0xFFFF);
}

// Word 0x19 gains bit 12 (0x0000 becomes 0x1000). Word 0x1B loses bits 6 to 9 on the AmbriI and
// AmbriK (0xFC3F) but just bit 6 on the AmbriL (0xFFBF). Word 0x4A loses bit 5 when an AmbriK has
// flash, and with an EEPROM it is stored as given.
INSTANTIATE_TEST_SUITE_P(
    Words, AmbriIFixupTest,
    ::testing::Values(FixupCase{"AmbriI_19_spi", kAmbriI, false, 0x19, 0x0000, 0x1000},
                      FixupCase{"AmbriI_1B_spi", kAmbriI, false, 0x1B, 0xFFFF, 0xFC3F},
                      FixupCase{"AmbriL_1B", kAmbriL, false, 0x1B, 0xFFFF, 0xFFBF},
                      FixupCase{"AmbriK_1B", kAmbriK, false, 0x1B, 0xFFFF, 0xFC3F},
                      FixupCase{"AmbriK_4A_flash", kAmbriK, true, 0x4A, 0xFFFF, 0xFFDF},
                      FixupCase{"AmbriK_4A_spi", kAmbriK, false, 0x4A, 0xFFFF, 0xFFFF}),
    [](const ::testing::TestParamInfo<FixupCase>& info) { return std::string(info.param.name); });

TEST_F(AmbriINvmTest, ChecksumUpdateCommitsTheFlash) {
  StartK(true);
  // Changes the image without the driver, so the stored checksum no longer fits and the update has
  // real work to do.
  words()[0x20] ^= 0x0101;
  Trace(true);
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Sum(), AMBR_NVM_SUM);
  EXPECT_EQ(server().flash_commits(), 1u);
  // No firmware reset is requested in the ordinary case; the second half shows when one is.
  EXPECT_EQ(Count(Accesses(), true, AMBR_HICR), 0);
  EXPECT_EQ(Reg(AMBR_EECD) & AMBR_EECD_FLASH_UPDATE, 0u);

  // A FLOP of 0xDB first resets the firmware.
  server().SetFlop(0xDB00);
  Trace(true);
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  std::vector<u32> hicr;
  for (const Access& a : Accesses())
    if (a.write && a.offset == AMBR_HICR) hicr.push_back(a.value);
  // Exactly two writes in this order are expected, 0x40 and then 0x80, before the commit. The
  // commit count of 2 includes the one from the first half.
  EXPECT_EQ(hicr, (std::vector<u32>{0x40, 0x80}));
  EXPECT_EQ(server().flash_commits(), 2u);
}

TEST_F(AmbriINvmTest, ChecksumUpdateFailsWhenTheFlashStaysBusy) {
  StartK(true);
  model().faults().Set("server.flash_update_never_done");
  EXPECT_EQ(ambr_update_nvm_checksum(hw()), AMBR_ERR_NVM);
  // The checksum word may already be in shadow RAM at this point, but a failed update must not
  // count as a commit.
  EXPECT_EQ(server().flash_commits(), 0u);
}

TEST_F(AmbriINvmTest, ChecksumUpdateOfAnEepromDoesNotCommit) {
  StartK(false);
  words()[0x20] ^= 0x0101;
  ASSERT_EQ(ambr_update_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Sum(), AMBR_NVM_SUM);
  EXPECT_EQ(server().flash_commits(), 0u);
}

// Words 0x10 and 0x23 as the repair reads them.
std::vector<u16> RepairImage(u16 word10, u16 word23) {
  // Covers words 0x00 to 0x3E and leaves out 0x3F, the last summed word, where the checksum goes
  // when the image is loaded.
  std::vector<u16> image(0x3F, 0);
  image[0] = 0x7E02;
  image[1] = 0x0057;
  image[2] = 0x3000;
  image[0x10] = word10;
  image[0x23] = word23;
  return image;
}

TEST_F(AmbriINvmTest, ValidationRepairsAFlashOnceAndSaysSo) {
  StartK(true, RepairImage(0x0000, 0x0000));
  // Done after set-up, so that the validation below is the first to meet the broken sum.
  words()[0x30] ^= 0x0001;  // bad checksum
  CaptureDebug();
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("Repairing the NVM"));
  // Bit 15 of word 0x23 marks the repair as done. It is stored together with the new checksum,
  // which is why one commit covers both.
  EXPECT_EQ(words()[0x23], 0x8000);
  EXPECT_EQ(Sum(), AMBR_NVM_SUM);
  EXPECT_EQ(server().flash_commits(), 1u);

  // Once bit 15 is set there is no second repair.
  words()[0x30] ^= 0x0001;
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), Not(HasSubstr("Repairing the NVM")));
  EXPECT_EQ(server().flash_commits(), 1u);
}

TEST_F(AmbriINvmTest, ValidationDoesNotRepairWhenWord10SaysNot) {
  // Bit 4 of word 0x10 is the one difference from the image that gets repaired. With it set,
  // validation reports the bad sum and leaves word 0x23 alone.
  StartK(true, RepairImage(0x0010, 0x0000));
  words()[0x30] ^= 0x0001;
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_ERR_NVM);
  EXPECT_EQ(words()[0x23], 0x0000);
}

TEST_F(AmbriINvmTest, ValidationOfAnEepromNeverRepairs) {
  // The same image is repaired on a flash part, so here it is the EEPROM type that prevents it.
  StartK(false, RepairImage(0x0000, 0x0000));
  words()[0x30] ^= 0x0001;
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_ERR_NVM);
  EXPECT_EQ(words()[0x23], 0x0000);
}

struct LedCase {
  ambr_mac_type type;
  u16 word;
  bool read_fails;
  u16 expected;
};

TEST_F(ServerTest, LedDefaultSubstitutes) {
  // The AmbriI replaces both 0x0000 and 0xFFFF with 0x8911, and the AmbriK replaces 0xF746 with
  // 0x1811 but keeps 0x0000. A failed read is not reported: the word is taken as 0xFFFF, which the
  // AmbriI turns into 0x8911 and the AmbriM returns as it is.
  const LedCase cases[] = {
      {ambr_AmbriI, 0x0000, false, 0x8911}, {ambr_AmbriI, 0xFFFF, false, 0x8911},
      {ambr_AmbriI, 0xF746, false, 0xF746}, {ambr_AmbriI, 0x1234, true, 0x8911},
      {ambr_AmbriJ, 0x1234, false, 0x1234}, {ambr_AmbriK, 0xF746, false, 0x1811},
      {ambr_AmbriK, 0x0000, false, 0x0000}, {ambr_AmbriM, 0x1234, true, 0xFFFF},
  };
  Start(kAmbriK);
  for (const LedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << std::hex << c.word);
    hw()->mac.type = c.type;
    // The NVM parameters depend on the model, so they are set up again after each change of type.
    ASSERT_EQ(ambr_init_nvm_params_AmbriI(hw()), AMBR_SUCCESS);
    model().nvm().words()[AMBR_NVM_ID_LED_SETTINGS] = c.word;
    // The second argument switches the fault on or off, so a row with a failing read does not
    // affect the rows after it.
    model().faults().Set("nvm.eerd_never_done", c.read_fails);
    u16 data = 0;
    EXPECT_EQ(ambr_valid_led_default_AmbriI(hw(), &data), AMBR_SUCCESS);
    EXPECT_EQ(data, c.expected);
  }
}

}  // namespace
}  // namespace ambri_server_AmbriI_test
