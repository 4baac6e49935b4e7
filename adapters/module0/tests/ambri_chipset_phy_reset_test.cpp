// The PHY bring-up, reset and post-reset work of AmbriO to AmbriX against
// the model: a PHY left in SMBus mode brought back into reach, the reset
// block, the workarounds of each generation, the software LCD configuration
// from the NVM, the OEM bits and the SMBus address.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_phy_reset_test {
namespace {

using ::testing::HasSubstr;
using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

// Page 768 is reached as page 0 (at PHY address 1).
constexpr u32 kTresk = 769, kPort = 0;

// An ordinary board of the group (not the AmbriO A/B, AmbriT A-D or FPGA
// boards).
constexpr u16 Ordinary(ambr_mac_type type) {
  return AMBR_DEV_ID(type, type == ambr_AmbriS ? 1 : 4);
}

class PhyResetTest : public ChipsetTest {
 protected:
  // The board without the set-up run (phy null: no PHY on the bus).
  void StartBoard(u16 device_id, const PhyConfig* phy,
                  nlohmann::json params = nlohmann::json::object()) {
    Start(device_id, std::move(params), phy);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
  }
  void SetUpBoard(u16 device_id, const PhyConfig& phy,
                  nlohmann::json params = nlohmann::json::object()) {
    ASSERT_NO_FATAL_FAILURE(StartBoard(device_id, &phy, std::move(params)));
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
  sim::ambri::Phy& phy() { return *phy_; }
  // The first MAC write to offset with all of bits set, as an index into
  // accesses; -1 when none.
  static int FirstWrite(const std::vector<Access>& accesses, u32 offset, u32 bits) {
    for (size_t i = 0; i < accesses.size(); i++) {
      const Access& a = accesses[i];
      if (a.write && a.offset == offset && (a.value & bits) == bits) return static_cast<int>(i);
    }
    return -1;
  }
};

// ---- Bringing the PHY into reach ----

// An interconnect left in SMBus mode: forced SMBus on the MAC side, a
// LANPHYPC power cycle with the configuration counter at 50 ms, then the
// PHY answers, is identified and reset once.
TEST_F(PhyResetTest, APhyLeftInSmbusModeIsPowerCycledIntoReach) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(StartBoard(Ordinary(ambr_AmbriT), &config, {{"phy_smbus", true}}));
  Trace(true);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  EXPECT_EQ(chipset().lanphypc_cycles(), 1u);
  EXPECT_EQ(hw()->phy.type, ambr_phy_AmbriPhyC);
  EXPECT_EQ(Reg(AMBR_PHY_CONFIG_TIMER) & 0x0C000000, 0x08000000u);
  const int forced = FirstWrite(accesses, AMBR_CTRL_EXT, AMBR_CTRL_EXT_FORCE_SMBUS);
  const int toggled = FirstWrite(accesses, AMBR_CTRL, AMBR_CTRL_LANPHYPC_OVERRIDE);
  ASSERT_GE(forced, 0);
  EXPECT_LT(forced, toggled) << "SMBus forced on the MAC side before the power cycle";
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_FORCE_SMBUS, 0u) << "released once reached";
  int resets = 0;
  for (const Access& a : accesses)
    resets += a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_PHY_RST);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(hw()->phy.reset_delay_us, 100u);
}

// AmbriR with valid firmware leaves an unreachable PHY to the firmware.
TEST_F(PhyResetTest, AmbriRWithValidFirmwareDoesNotPowerCycleThePhy) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true);
  ASSERT_NO_FATAL_FAILURE(
      StartBoard(Ordinary(ambr_AmbriR), &config, {{"phy_smbus", true}, {"firmware_valid", true}}));
  EXPECT_NE(InitFuncs(), AMBR_SUCCESS) << "the identifier cannot be read";
  EXPECT_EQ(ambr_init_phy_workarounds_AmbriR(hw()), AMBR_SUCCESS);
  EXPECT_EQ(chipset().lanphypc_cycles(), 0u);
}

// A toggle the firmware blocks, and a PHY that does not answer even after
// it, end the set-up with -2.
TEST_F(PhyResetTest, APhyOutOfReachFailsTheSetUp) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(StartBoard(Ordinary(ambr_AmbriT), &config, {{"phy_smbus", true}}));
  chipset().SetPhyResetAllowed(false);
  CaptureDebug();
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
  EXPECT_THAT(Debug(), HasSubstr("Required LANPHYPC toggle blocked by Tesmor"));
  EXPECT_EQ(chipset().lanphypc_cycles(), 0u);
  // The bring-up itself gives the -2 (not only the identification after it).
  EXPECT_EQ(ambr_init_phy_workarounds_AmbriR(hw()), AMBR_ERR_PHY);
}

TEST_F(PhyResetTest, NoPhyOnTheBusFailsTheSetUp) {
  ASSERT_NO_FATAL_FAILURE(StartBoard(Ordinary(ambr_AmbriT), nullptr));
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
  EXPECT_EQ(chipset().lanphypc_cycles(), 1u);
  EXPECT_EQ(ambr_init_phy_workarounds_AmbriR(hw()), AMBR_ERR_PHY);
}

// Without valid firmware the bring-up clears LPI control bit 12; the PHY
// reset is blocked here so that the register keeps what the bring-up left.
class LpiTest : public PhyResetTest, public testing::WithParamInterface<bool> {};

TEST_P(LpiTest, TheBringUpClearsLpiBit12WithoutValidFirmware) {
  const bool valid = GetParam();
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(StartBoard(Ordinary(ambr_AmbriT), &config, {{"firmware_valid", valid}}));
  chipset().SetPhyResetAllowed(false);
  phy().Set(772, 20, 0x1001);
  EXPECT_EQ(InitFuncs(), AMBR_SUCCESS) << "a blocked reset is no error";
  EXPECT_EQ(phy().Get(772, 20), valid ? 0x1001 : 0x0001);
}

INSTANTIATE_TEST_SUITE_P(Firmware, LpiTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Valid" : "Absent");
                         });

// The reset-block code comes back when the firmware takes the PHY at the
// bring-up's reset.
TEST_F(PhyResetTest, APhyBlockedAfterTheBringUpResetIsReported) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(StartBoard(Ordinary(ambr_AmbriT), &config));
  chipset().SetPhyResetBlockedAfterReset(true);
  EXPECT_EQ(InitFuncs(), AMBR_BLK_PHY_RESET);
}

// The automatic PHY configuration: gated from AmbriS on, ungated at the end
// of the bring-up only on AmbriS without valid firmware.
struct GateCase {
  const char* name;
  ambr_mac_type type;
  bool valid;
  bool gated;
};

class GateTest : public PhyResetTest, public testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, TheAutomaticConfigurationStaysGatedUnlessAmbriSIsUnmanaged) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(
      SetUpBoard(Ordinary(GetParam().type), config, {{"firmware_valid", GetParam().valid}}));
  EXPECT_EQ((Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_GATE_PHY_CFG) != 0, GetParam().gated);
}

const GateCase kGateCases[] = {{"AmbriS", ambr_AmbriS, false, false},
                               {"ManagedAmbriS", ambr_AmbriS, true, true},
                               {"AmbriT", ambr_AmbriT, false, true},
                               {"AmbriR", ambr_AmbriR, false, false}};

INSTANTIATE_TEST_SUITE_P(Groups, GateTest, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& info) {
                           return std::string(info.param.name);
                         });

// On AmbriT a PHY answering with another identifier than the one known is
// still reachable: only a failed read is not.
TEST_F(PhyResetTest, TheProbeOfAmbriTRefusesOnlyAFailedRead) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriT), config));
  ASSERT_EQ(hw()->phy.ops.acquire(hw()), AMBR_SUCCESS);
  hw()->phy.id = AMBR_PHY_ID_AMBRIPHYG;
  EXPECT_TRUE(ambr_phy_is_accessible_AmbriR(hw()));
  chipset().SetPhySmbusMode(true);
  EXPECT_FALSE(ambr_phy_is_accessible_AmbriR(hw()));
  hw()->phy.ops.release(hw());
}

// On AmbriS the slow-MDIO retry of a PHY that does not answer fails the
// probe.
TEST_F(PhyResetTest, TheSlowMdioRetryOfAmbriSFailsWithAnUnreachablePhy) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriS), config));
  chipset().SetPhySmbusMode(true);
  ASSERT_EQ(hw()->phy.ops.acquire(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(ambr_phy_is_accessible_AmbriR(hw()));
  hw()->phy.ops.release(hw());
}

// On AmbriR an identifier of all ones is read again with slow MDIO.
TEST_F(PhyResetTest, AmbriRReadsAnAllOnesIdentifierAgainWithSlowMdio) {
  PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYA, false);
  config.slow_mdio = true;
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriR), config));
  EXPECT_EQ(hw()->phy.type, ambr_phy_AmbriPhyA);
  EXPECT_NE(phy().Get(kTresk, 16) & AMBR_MDIO_SLOW_MODE, 0);
}

// ---- Reset block and reset ----

TEST_F(PhyResetTest, TheResetBlockReadsFwsmUpTo31Times) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriT), config));
  Trace(true);
  hw()->phy.reset_disable = true;
  EXPECT_EQ(ambr_check_reset_block_AmbriO(hw()), AMBR_BLK_PHY_RESET);
  EXPECT_EQ(Count(Accesses(), false, AMBR_FWSM), 0) << "reset_disable decides alone";
  hw()->phy.reset_disable = false;
  EXPECT_EQ(ambr_check_reset_block_AmbriO(hw()), AMBR_SUCCESS);
  chipset().SetPhyResetAllowed(false);
  Accesses();
  const u64 start = NowNs();
  EXPECT_EQ(ambr_check_reset_block_AmbriO(hw()), AMBR_BLK_PHY_RESET);
  EXPECT_EQ(Count(Accesses(), false, AMBR_FWSM), 31);
  EXPECT_GE(NowNs() - start, 300u * 1000 * 1000);
}

// The PHY reset runs the post-reset work (here the OEM bits); on AmbriS
// without valid firmware the automatic configuration is gated across it.
TEST_F(PhyResetTest, ThePhyResetRunsThePostResetWork) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(
      SetUpBoard(Ordinary(ambr_AmbriS), config, {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}}));
  Trace(true);
  ASSERT_EQ(hw()->phy.ops.reset(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kPort, 25), AMBR_OEM_BITS_RESTART_AN);
  const std::vector<Access> accesses = Accesses();
  const int reset = FirstWrite(accesses, AMBR_CTRL, AMBR_CTRL_PHY_RST);
  ASSERT_GE(reset, 0);
  u32 extcnf = 0;
  for (int i = 0; i < reset; i++) {
    if (accesses[i].write && accesses[i].offset == AMBR_EXTCNF_CTRL) extcnf = accesses[i].value;
  }
  EXPECT_NE(extcnf & AMBR_EXTCNF_CTRL_GATE_PHY_CFG, 0u) << "gated when the PHY reset went";
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_GATE_PHY_CFG, 0u) << "ungated after";
}

// The PHY is powered down only when no manageability firmware uses it.
TEST_F(PhyResetTest, ThePhyStaysUpForTheManageabilityFirmware) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriT), config));
  chipset().SetFirmwareValid(true);
  chipset().SetFirmwareMode(2);
  hw()->phy.ops.power_down(hw());
  EXPECT_EQ(phy().Get(0, 0) & AMBR_MII_CR_POWER_DOWN, 0);
  chipset().SetFirmwareMode(0);
  hw()->phy.ops.power_down(hw());
  EXPECT_NE(phy().Get(0, 0) & AMBR_MII_CR_POWER_DOWN, 0);
}

// ---- After a reset ----

// A blocked PHY gets none of the post-reset work.
TEST_F(PhyResetTest, APostResetUnderTheResetBlockDoesNothing) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(
      SetUpBoard(Ordinary(ambr_AmbriT), config, {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}}));
  phy().Set(kTresk, 17, 0x0010);
  phy().Set(kPort, 25, 0x0044);
  hw()->phy.reset_disable = true;
  EXPECT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kTresk, 17), 0x0010);
  EXPECT_EQ(phy().Get(kPort, 25), 0x0044);
  hw()->phy.reset_disable = false;
  EXPECT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kTresk, 17), 0x0000) << "host wake-up cleared";
}

// AmbriR with an AmbriPhyA of revision 2 on a revision-2 MAC: slow MDIO,
// the tuning pairs (through registers 16 and 17, the EMI window), the
// preamble, the OEM restart, the link-stall fix, the port configuration's
// low byte and EMI 0x0887.
TEST_F(PhyResetTest, AmbriRWorkaroundsForAnAmbriPhyA) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYA | 2, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriR), config, {{"revision", 2u}}));
  ASSERT_EQ(hw()->phy.revision, 2u);
  phy().Set(kTresk, 17, 0xAB15);
  phy().Set(kPort, 25, 0);
  ASSERT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_NE(phy().Get(kTresk, 16) & AMBR_MDIO_SLOW_MODE, 0);
  EXPECT_EQ(phy().Emi(0x8823), 0x18);
  EXPECT_EQ(phy().Emi(0x8833), 2);
  EXPECT_EQ(phy().Get(kTresk, 25), 0x4431);
  EXPECT_EQ(phy().Get(770, 16), 0xA204);
  EXPECT_EQ(phy().Get(kPort, 25), AMBR_OEM_BITS_RESTART_AN) << "without the OEM configuration";
  EXPECT_EQ(phy().Get(770, 19), 0x0100) << "the link-up form of the stall fix";
  EXPECT_EQ(phy().Get(kTresk, 17), 0x0005);
  EXPECT_EQ(phy().Emi(0x0887), 0x0034);
}

// The tuning pairs are for revision 2 MACs only.
TEST_F(PhyResetTest, AmbriRWorkaroundsSkipTheTuningOnOtherRevisions) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYA | 2, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriR), config, {{"revision", 3u}}));
  phy().SetEmi(0x8823, 0);
  ASSERT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Emi(0x8823), 0);
}

// AmbriPhyB of revision 1 on a revision-2 MAC: the preamble, the two
// tuning registers (pages 3 and 2 are debug registers, offsets 0x69 and
// 0x5E in the window), and the software reset with the control value
// after it.
TEST_F(PhyResetTest, AmbriRWorkaroundsForAnAmbriPhyB) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB | 1, true);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriR), config, {{"revision", 2u}}));
  ASSERT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kTresk, 25), 0x4431);
  EXPECT_EQ(phy().Get(770, 16), 0xA204);
  EXPECT_EQ(phy().Debug(0x29), 0x66C0);
  EXPECT_EQ(phy().Debug(0x1E), 0xFFFF);
  EXPECT_EQ(phy().Get(0, 0), 0x3140);
}

TEST_F(PhyResetTest, AmbriRWorkaroundsForALaterAmbriPhyB) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB | 2, true);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriR), config, {{"revision", 2u}}));
  phy().Set(kTresk, 25, 0);
  phy().Set(0, 0, 0x1140);
  ASSERT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kTresk, 25), 0) << "the preamble is for revision 1";
  EXPECT_EQ(phy().Debug(0x29), 0x66C0) << "a revision-2 MAC";
  EXPECT_EQ(phy().Get(0, 0), 0x1140) << "no software reset from revision 2";
}

// AmbriS: slow MDIO and its three EMI registers.
TEST_F(PhyResetTest, AmbriSWorkarounds) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriS), config));
  phy().Set(kTresk, 16, 0);
  ASSERT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_NE(phy().Get(kTresk, 16) & AMBR_MDIO_SLOW_MODE, 0);
  EXPECT_EQ(phy().Emi(0x084F), 0x0034);
  EXPECT_EQ(phy().Emi(0x2411), 0x0005);
  EXPECT_EQ(phy().Emi(0x4805), 4999);
}

// A failed OEM-bits access stays the result of the AmbriS post-reset work;
// the EMI write after it still runs.
TEST_F(PhyResetTest, AmbriSKeepsAFailedOemBitsAccessAsItsResult) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriS), config,
                                     {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}}));
  bus_.FailRegister(1, 25, true);  // 768.25, the OEM bits
  EXPECT_NE(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  bus_.FailRegister(1, 25, false);
  EXPECT_EQ(phy().Emi(0x4805), 4999);
}

// The third FPGA board gets the tuning writes.
TEST_F(PhyResetTest, TheThirdFpgaBoardGetsTheTuningWrites) {
  const PhyConfig config = PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(AMBR_DEV_ID_CHIPSET_FPGA_3, config));
  ASSERT_EQ(ambr_post_phy_reset_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kTresk, 25), 0x4431);
  EXPECT_EQ(phy().Get(770, 16), 0xA204);
  EXPECT_EQ(phy().Get(3, 9), 0x66C0);
  EXPECT_EQ(phy().Get(2, 30), 0xFFFF);
}

// ---- Software LCD configuration ----

// The NVM's entries: a page entry (page 770), then a register number with
// bits above the register's five, written to (0x32 & 0x1F) | 0x6040, page
// 770 register 18.
class LcdConfigTest : public PhyResetTest {
 protected:
  static constexpr u32 kPointer = 0x40;  // words 0x80 to 0x83
  void WriteEntries() {
    chipset().SetBankWord(0, 2 * kPointer, 770 << 5);
    chipset().SetBankWord(0, 2 * kPointer + 1, 0x001F);
    chipset().SetBankWord(0, 2 * kPointer + 2, 0x1234);
    chipset().SetBankWord(0, 2 * kPointer + 3, 0x0032);
  }
  void Point(u32 extcnf_bits = 0) {
    regs().Poke(AMBR_EXTCNF_CTRL, kPointer << AMBR_EXTCNF_CTRL_POINTER_SHIFT | extcnf_bits);
    regs().Poke(AMBR_EXTCNF_SIZE, 2u << AMBR_EXTCNF_SIZE_LENGTH_SHIFT);
  }
};

TEST_F(LcdConfigTest, EntriesAreWrittenToTheirPage) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(
      StartBoard(Ordinary(ambr_AmbriT), &config, {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}}));
  WriteEntries();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  Point();
  regs().Poke(AMBR_LED_CTRL, 0x00076543);
  phy().Set(770, 18, 0);
  ASSERT_EQ(ambr_sw_lcd_config_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(770, 18), 0x1234);
  // From AmbriS the SMBus address and the LEDs go first.
  EXPECT_EQ(phy().Get(kPort, 30), 0x6543);
  EXPECT_EQ(phy().Get(kPort, 26) & 0x02FF, 0x0200 | 0x0080 | 0x64);
}

// AmbriO: the A/B boards take bit 0 of the feature register, the others
// bit 27; with OEM write enable the hardware configures the PHY itself.
struct BoardCase {
  const char* name;
  u16 device_id;
  u32 feature;
  u32 extcnf;
  bool written;
};

class AmbriOLcdTest : public LcdConfigTest, public testing::WithParamInterface<BoardCase> {};

TEST_P(AmbriOLcdTest, AmbriOEnablesByBoard) {
  const BoardCase& c = GetParam();
  const PhyConfig config = PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3);
  ASSERT_NO_FATAL_FAILURE(StartBoard(c.device_id, &config));
  WriteEntries();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  Point(c.extcnf);
  regs().Poke(AMBR_EXTCNF_FEATURE, c.feature);
  phy().Set(770, 18, 0);
  ASSERT_EQ(ambr_sw_lcd_config_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(770, 18), c.written ? 0x1234 : 0);
}

const BoardCase kBoardCases[] = {
    {"BoardABit0", AMBR_DEV_ID_AMBRIO_A, AMBR_EXTCNF_FEATURE_LCD_AMBRIO_AB, 0, true},
    {"BoardBBit27", AMBR_DEV_ID_AMBRIO_B, AMBR_EXTCNF_FEATURE_LCD, 0, false},
    {"OtherBit27", Ordinary(ambr_AmbriO), AMBR_EXTCNF_FEATURE_LCD, 0, true},
    {"OtherBit0", Ordinary(ambr_AmbriO), AMBR_EXTCNF_FEATURE_LCD_AMBRIO_AB, 0, false},
    {"OemWriteEnable", AMBR_DEV_ID_AMBRIO_A, AMBR_EXTCNF_FEATURE_LCD_AMBRIO_AB,
     AMBR_EXTCNF_CTRL_OEM_WRITE_ENABLE, false},
};

INSTANTIATE_TEST_SUITE_P(Boards, AmbriOLcdTest, testing::ValuesIn(kBoardCases),
                         [](const testing::TestParamInfo<BoardCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- OEM bits and SMBus address ----

constexpr u16 kAn = AMBR_OEM_BITS_RESTART_AN, kGbe = 0x0040, kLplu = AMBR_OEM_BITS_LPLU;

TEST_F(PhyResetTest, OemBitsFollowThePowerControlAndThePowerState) {
  struct Case {
    u32 power;
    bool d0;
    u16 oem;
  };
  const Case cases[] = {
      {0x40, true, kAn | kGbe},  {0x02, true, kAn | kLplu},  {0x0C, true, kAn},
      {0x08, false, kAn | kGbe}, {0x02, false, kAn | kLplu}, {0x04, false, kAn | kLplu},
  };
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
  ASSERT_NO_FATAL_FAILURE(
      SetUpBoard(Ordinary(ambr_AmbriT), config, {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.power << " " << c.d0);
    regs().Poke(AMBR_PHY_POWER_CTRL, c.power);
    phy().Set(kPort, 25, kGbe | kLplu | 0x0001);
    ASSERT_EQ(ambr_oem_bits_config_AmbriO(hw(), c.d0), AMBR_SUCCESS);
    EXPECT_EQ(phy().Get(kPort, 25), c.oem | 0x0001);
  }
}

// Without the feature bit, and on AmbriR with LCD write enable, the OEM
// bits are left alone.
TEST_F(PhyResetTest, OemBitsLeftAloneWhenTheHardwareOwnsThem) {
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true);
  ASSERT_NO_FATAL_FAILURE(
      SetUpBoard(Ordinary(ambr_AmbriR), config, {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}}));
  phy().Set(kPort, 25, 0x0044);
  regs().Poke(AMBR_EXTCNF_CTRL, Reg(AMBR_EXTCNF_CTRL) | AMBR_EXTCNF_CTRL_LCD_WRITE_ENABLE);
  ASSERT_EQ(ambr_oem_bits_config_AmbriO(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kPort, 25), 0x0044);
  regs().Poke(AMBR_EXTCNF_CTRL, Reg(AMBR_EXTCNF_CTRL) & ~AMBR_EXTCNF_CTRL_LCD_WRITE_ENABLE);
  regs().Poke(AMBR_EXTCNF_FEATURE, 0);
  ASSERT_EQ(ambr_oem_bits_config_AmbriO(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kPort, 25), 0x0044);
  // Outside D0 AmbriR restarts no autonegotiation.
  regs().Poke(AMBR_EXTCNF_FEATURE, AMBR_EXTCNF_FEATURE_LCD);
  regs().Poke(AMBR_PHY_POWER_CTRL, 0x04);
  ASSERT_EQ(ambr_oem_bits_config_AmbriO(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kPort, 25), kLplu);
}

// The strap's address with valid and PEC; on AmbriPhyG the strap frequency
// code less one in bits 8 and 12 (0: unsupported, the bits as read).
TEST_F(PhyResetTest, TheSmbusAddressComesFromTheStrap) {
  struct Case {
    u32 frequency;
    u16 bits;  // 0x0100 | 0x1000 as written
  };
  const Case cases[] = {{0, 0x1100}, {1, 0x0000}, {2, 0x0100}, {3, 0x1000}};
  const PhyConfig config = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYG, false);
  ASSERT_NO_FATAL_FAILURE(SetUpBoard(Ordinary(ambr_AmbriV), config));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    regs().Poke(AMBR_STRAP, 0x35u << 17 | c.frequency << 12);
    phy().Set(kPort, 26, 0x1100 | 0x7F);
    CaptureDebug();
    ASSERT_EQ(hw()->phy.ops.acquire(hw()), AMBR_SUCCESS);
    EXPECT_EQ(ambr_write_smbus_addr(hw()), AMBR_SUCCESS);
    hw()->phy.ops.release(hw());
    // Register 26 reads back as the PHY's status register in the model:
    // only what the write sets is compared where the bits stay as read.
    const u16 mask = c.frequency == 0 ? 0x02FF : 0x13FF;
    EXPECT_EQ(phy().Get(kPort, 26) & mask, (c.bits | 0x0200 | 0x0080 | 0x35) & mask);
    EXPECT_EQ(Debug().find("Unsupported SMB frequency in PHY") != std::string::npos,
              c.frequency == 0);
  }
}

}  // namespace
}  // namespace ambri_chipset_phy_reset_test
