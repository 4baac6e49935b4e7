// The PHY work of AmbriO to AmbriX that follows the power state or the frame
// size, against the model: the station-address CRC, the jumbo-frame switch
// of AmbriS and later with the receive-address copy into the PHY, the
// suspend and resume workarounds, low-power link-up and the two power-down
// workarounds.
#include <algorithm>
#include <vector>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_power_test {
namespace {

using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

constexpr u32 kPhyAddress = 1;  // the dn pages from 768 on, and tarn_3
constexpr u32 kPortCtrl = 769;

class PowerTest : public ChipsetTest {
 protected:
  sim::ambri::Phy& phy() { return *phy_; }
  u32 Read(u32 offset) { return ambr_read_reg(hw(), offset); }

  // The values written to one register number of the PHY since the last
  // call (any page).
  std::vector<u16> WritesTo(u8 reg) {
    std::vector<u16> out;
    for (const auto& a : bus_.TakeAccesses()) {
      if (a.write && a.address == kPhyAddress && a.reg == reg) out.push_back(a.value);
    }
    return out;
  }
};

// ---- Station-address CRC ----

TEST_F(PowerTest, StationAddressCrcIsTheEthernetCrc) {
  const struct {
    u8 address[6];
    u32 crc;
  } cases[] = {
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x4F400C97},
      {{0, 0, 0, 0, 0, 0}, 0xB1C2A1A3},
  };
  for (const auto& c : cases) EXPECT_EQ(ambr_calc_rx_da_crc(c.address), c.crc);
}

// ---- Jumbo frames ----

struct JumboBoard {
  const char* name;
  ambr_mac_type type;
  u32 phy_id;
};

class JumboTest : public PowerTest, public testing::WithParamInterface<JumboBoard> {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    StartDn(GetParam().type, GetParam().phy_id);
  }
  // Every register the switch touches, with bits around its fields set.
  void Preset(bool all_ones) {
    const u16 v = all_ones ? 0xFFFF : 0x0000;
    phy().Set(kPortCtrl, 23, v);
    phy().Set(kPortCtrl, 16, v);
    phy().Set(kPowerPage, 20, v);
    phy().Set(kPowerPage, 23, 0x1234);
    phy().Set(kTreskPage, 17, v);
    phy().Set(kPortCtrl, 20, 0x0123);
    chipset().tresk(AMBR_TRESK_CTRL_REG) = v;
    chipset().tresk(AMBR_TRESK_HD_CTRL) = v;
    regs().Poke(AMBR_RX_FILTER_DEBUG, all_ones ? 0xFFFFFFFF : 0x00004001);
    regs().Poke(AMBR_RCTL, all_ones ? 0xFFFFFFFF : 0x00000002);
    WritesTo(20);
  }
};

const JumboBoard kJumboBoards[] = {
    {"AmbriS", ambr_AmbriS, AMBR_PHY_ID_AMBRIPHYB},
    {"AmbriV", ambr_AmbriV, AMBR_PHY_ID_AMBRIPHYG},
};

TEST_P(JumboTest, OnSetsTheJumboValuesWithTheReceivePathOffMeanwhile) {
  Preset(false);
  ASSERT_EQ(ambr_rowan_jumbo_workaround_AmbriO(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_RX_FILTER_DEBUG), 0x00038001u);
  EXPECT_EQ(Reg(AMBR_RCTL), AMBR_RCTL_SECRC | 0x2u);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_CTRL_REG), 0x0001);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_HD_CTRL), 0x0B00);
  EXPECT_EQ(phy().Get(kPortCtrl, 23), 0x06E0);
  EXPECT_EQ(phy().Get(kPortCtrl, 16), 0x0000);
  EXPECT_EQ(phy().Get(kPowerPage, 20), 0x007C);
  EXPECT_EQ(phy().Get(kPowerPage, 23), 0xF100);
  EXPECT_EQ(phy().Get(kTreskPage, 17), 0x0400);
  // 769.20 is written first with the receive path off, last with it on.
  const std::vector<u16> path = WritesTo(20);
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), 0x4123);
  EXPECT_EQ(path.back(), 0x0123);
  EXPECT_EQ(phy().Get(kPortCtrl, 20), 0x0123);
}

TEST_P(JumboTest, OffSetsTheStandardValuesAndKeepsTheOtherBits) {
  Preset(true);
  ASSERT_EQ(ambr_rowan_jumbo_workaround_AmbriO(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_RX_FILTER_DEBUG), 0xFFFC3FFFu);
  EXPECT_EQ(Reg(AMBR_RCTL), ~AMBR_RCTL_SECRC);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_CTRL_REG), 0xFFFE);
  // The half-duplex field is 0xB in both states.
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_HD_CTRL), 0xFBFF);
  EXPECT_EQ(phy().Get(kPortCtrl, 23), 0xF01F);
  EXPECT_EQ(phy().Get(kPortCtrl, 16), 0xFFFF);
  EXPECT_EQ(phy().Get(kPowerPage, 20), 0xF023);
  EXPECT_EQ(phy().Get(kPowerPage, 23), 0x7E00);
  EXPECT_EQ(phy().Get(kTreskPage, 17), 0xFBFF);
  EXPECT_EQ(phy().Get(kPortCtrl, 20), 0x0123);
}

// The valid receive addresses get their CRC; every entry is copied into the
// PHY's wake-up page with its valid bit.
TEST_P(JumboTest, OnWritesTheCrcOfEachValidAddressAndCopiesThemAll) {
  const u32 count = hw()->mac.rar_entry_count;
  for (u32 n = 0; n < count; n++) {
    const bool valid = n % 2 == 0;
    regs().Poke(AMBR_RAL(n), 0x33221100u + n);
    regs().Poke(AMBR_RAH(n), 0x5544u + n + (valid ? AMBR_RAH_AV : 0));
    regs().Poke(AMBR_RAICC + 4 * n, 0xDEAD0000u + n);
  }
  ASSERT_EQ(ambr_rowan_jumbo_workaround_AmbriO(hw(), true), AMBR_SUCCESS);
  for (u32 n = 0; n < count; n++) {
    SCOPED_TRACE(n);
    const bool valid = n % 2 == 0;
    const u8 address[6] = {static_cast<u8>(n), 0x11, 0x22, 0x33, static_cast<u8>(0x44 + n), 0x55};
    EXPECT_EQ(Reg(AMBR_RAICC + 4 * n), valid ? ambr_calc_rx_da_crc(address) : 0xDEAD0000u + n);
    EXPECT_EQ(phy().Wakeup(static_cast<u16>(16 + 4 * n)), 0x1100 + n);
    EXPECT_EQ(phy().Wakeup(static_cast<u16>(17 + 4 * n)), 0x3322);
    EXPECT_EQ(phy().Wakeup(static_cast<u16>(18 + 4 * n)), 0x5544 + n);
    EXPECT_EQ(phy().Wakeup(static_cast<u16>(19 + 4 * n)), valid ? 0x8000 : 0x0000);
  }
}

// Stand-ins for one failing PHY step: the n-th PHY lock refused, or every
// write to one PHY register refused; the rest goes to the real slots.
struct FailingSlots {
  static inline s32 (*acquire)(struct ambr_hw*) = nullptr;
  static inline s32 (*write_reg)(struct ambr_hw*, u32, u16) = nullptr;
  static inline int acquires = 0;
  static inline int refused_acquire = 0;
  static inline u32 refused_write = 0;
  static s32 Acquire(struct ambr_hw* hw) {
    return ++acquires == refused_acquire ? AMBR_ERR_CONFIG : acquire(hw);
  }
  static s32 WriteReg(struct ambr_hw* hw, u32 offset, u16 data) {
    return offset == refused_write ? AMBR_ERR_PHY : write_reg(hw, offset, data);
  }
  static void Install(struct ambr_hw* hw, int nth_acquire, u32 write) {
    acquire = hw->phy.ops.acquire;
    write_reg = hw->phy.ops.write_reg;
    acquires = 0;
    refused_acquire = nth_acquire;
    refused_write = write;
    hw->phy.ops.acquire = Acquire;
    hw->phy.ops.write_reg = WriteReg;
  }
};

// A failed step ends the switch off with its status: the steps after it do
// not run and the receive path stays off.
TEST_P(JumboTest, AFailedStepEndsTheSwitchWithTheReceivePathOff) {
  struct Case {
    const char* step;
    int nth_acquire;  // the refused PHY lock (0: none)
    u32 write;        // the PHY register whose write is refused (0: none)
    bool fail_769_16;
    u32 page, reg;    // a register of a later step: left as it was
  };
  const Case cases[] = {
      // 769.20 read and write take the lock twice; the third is tresk 1's.
      {"tresk register 1", 3, 0, false, kPowerPage, 23},
      {"769.16", 0, 0, true, kPowerPage, 23},
      {"776.23", 0, AMBR_JUMBO_REG_776_23, false, kTreskPage, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Preset(true);
    const u16 later = phy().Get(c.page, c.reg);
    FailingSlots::Install(hw(), c.nth_acquire, c.write);
    bus_.FailRegister(kPhyAddress, 16, c.fail_769_16);
    EXPECT_NE(ambr_rowan_jumbo_workaround_AmbriO(hw(), false), AMBR_SUCCESS);
    bus_.FailRegister(kPhyAddress, 16, false);
    hw()->phy.ops.acquire = FailingSlots::acquire;
    hw()->phy.ops.write_reg = FailingSlots::write_reg;
    EXPECT_EQ(phy().Get(kPortCtrl, 20), 0x4123);
    EXPECT_EQ(phy().Get(c.page, c.reg), later);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, JumboTest, testing::ValuesIn(kJumboBoards),
                         [](const testing::TestParamInfo<JumboBoard>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PowerTest, JumboSwitchDoesNothingBelowAmbriS) {
  StartDn(ambr_AmbriR, AMBR_PHY_ID_AMBRIPHYB);
  bus_.TakeAccesses();
  Trace(true);
  EXPECT_EQ(ambr_rowan_jumbo_workaround_AmbriO(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Count(Accesses(), true, AMBR_RCTL), 0);
  Trace(false);
  EXPECT_TRUE(bus_.TakeAccesses().empty());
}

// ---- Suspend and resume ----

// Suspend on AmbriPhyG: gigabit off; with 100 Mb/s EEE on both ends and 100
// full advertised, low-power link-up off and automatic LPI on; without
// valid firmware the wake-up proxy, LPI reset on sleep and SMBus release;
// the MTA reset on every AmbriPhyG; the PLL clock request dropped.
struct SleepCase {
  const char* name;
  bool firmware_valid;
  bool eee_100;
};

class SleepTest : public PowerTest, public testing::WithParamInterface<SleepCase> {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    StartDn(ambr_AmbriV, AMBR_PHY_ID_AMBRIPHYG);
    chipset().SetFirmwareValid(GetParam().firmware_valid);
  }
};

TEST_P(SleepTest, SuspendPreparesAnAmbriPhyGForSleep) {
  const SleepCase& c = GetParam();
  phy().SetEmi(AMBR_EMI_EEE_ADVERTISEMENT, c.eee_100 ? 0x0002 : 0x0004);
  hw()->dev_spec.AmbriO.eee_lp_ability = 0x0006;
  hw()->phy.autoneg_advertised = 0x002F;
  ambr_write_reg(hw(), AMBR_PHY_POWER_CTRL, 0x0006);
  ambr_write_reg(hw(), AMBR_EECD, Read(AMBR_EECD) | AMBR_EECD_PLL_CLOCK_REQUEST);
  phy().Set(kLpiPage, 18, 0x0000);
  phy().Set(kLpiPage, 26, 0xFFFF);
  phy().Set(kLpiPage, 29, 0x0000);
  phy().Set(kPortCtrl, 28, 0x0000);
  phy().SetWakeup(70, 0x0000);
  ambr_suspend_workarounds_AmbriO(hw());
  EXPECT_EQ(Read(AMBR_PHY_POWER_CTRL), c.eee_100 ? 0x0040u : 0x0046u);
  EXPECT_EQ(phy().Get(kLpiPage, 18), c.eee_100 ? 0x0800 : 0x0000);
  EXPECT_EQ(phy().Wakeup(70), c.firmware_valid ? 0x0000 : 0x0080);
  EXPECT_EQ(phy().Get(kPortCtrl, 28), c.firmware_valid ? 0x0000 : 0x1000);
  EXPECT_EQ(phy().Get(kLpiPage, 26), c.firmware_valid ? 0xFFFF : 0xFFEF);
  EXPECT_EQ(phy().Get(kLpiPage, 29), 0x0002);
  EXPECT_EQ(Read(AMBR_EECD) & AMBR_EECD_PLL_CLOCK_REQUEST, 0u);
}

// Without 100 full advertised the low-power link-up stays, EEE or not.
TEST_F(PowerTest, SuspendKeepsLowPowerLinkUpWithout100FullAdvertised) {
  StartDn(ambr_AmbriV, AMBR_PHY_ID_AMBRIPHYG);
  phy().SetEmi(AMBR_EMI_EEE_ADVERTISEMENT, 0x0002);
  hw()->dev_spec.AmbriO.eee_lp_ability = 0x0006;
  hw()->phy.autoneg_advertised = 0x0020;  // 1000 full only
  ambr_write_reg(hw(), AMBR_PHY_POWER_CTRL, 0x0006);
  phy().Set(kLpiPage, 18, 0x0000);
  ambr_suspend_workarounds_AmbriO(hw());
  EXPECT_EQ(Read(AMBR_PHY_POWER_CTRL), 0x0046u);
  EXPECT_EQ(phy().Get(kLpiPage, 18), 0x0000);
}

// Resume undoes the sleep bits of AmbriPhyG: the automatic LPI, and without
// valid firmware the SMBus release and the wake-up proxy; the MTA reset is
// cleared in both cases, as the suspend set it in both.
TEST_P(SleepTest, ResumeUndoesTheSleepBitsOfAnAmbriPhyG) {
  const bool firmware_valid = GetParam().firmware_valid;
  chipset().SetPhyResetAllowed(false);  // the bring-up resets no PHY
  phy().Set(kLpiPage, 18, 0xFFFF);
  phy().Set(kLpiPage, 26, 0x0000);
  phy().Set(kLpiPage, 29, 0xFFFF);
  phy().SetWakeup(70, 0x1234);
  ASSERT_EQ(ambr_resume_workarounds_AmbriR(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kLpiPage, 18), 0xF7FF);
  EXPECT_EQ(phy().Get(kLpiPage, 26), firmware_valid ? 0x0000 : 0x0010);
  EXPECT_EQ(phy().Wakeup(70), firmware_valid ? 0x1234 : 0x0000);
  EXPECT_EQ(phy().Get(kLpiPage, 29), 0xFFFD);
}

INSTANTIATE_TEST_SUITE_P(Firmware, SleepTest,
                         testing::Values(SleepCase{"NoFirmwareEee100", false, true},
                                         SleepCase{"FirmwareNoEee100", true, false}),
                         [](const testing::TestParamInfo<SleepCase>& info) {
                           return std::string(info.param.name);
                         });

// The older group and the other PHYs, with the PHY each board carries.
class OtherPhyTest : public PowerTest, public testing::WithParamInterface<ambr_mac_type> {
 protected:
  void SetUp() override {
    PowerTest::SetUp();
    StartDn(GetParam(), GetParam() == ambr_AmbriR ? AMBR_PHY_ID_AMBRIPHYB : AMBR_PHY_ID_AMBRIPHYC);
  }
  bool IsAmbriR() const { return GetParam() == ambr_AmbriR; }
};

// Without AmbriPhyG only the power control changes, with the OEM bits of
// the non-D0 state: AmbriT restarts autonegotiation with them, AmbriR does
// not and resets its PHY after.
TEST_P(OtherPhyTest, SuspendWritesThePowerControlAndTheOemBits) {
  ambr_write_reg(hw(), AMBR_PHY_POWER_CTRL, 0x0004);
  regs().Poke(AMBR_EXTCNF_FEATURE, AMBR_EXTCNF_FEATURE_LCD);
  phy().Set(kLpiPage, 29, 0x0000);
  phy().Set(0, 25, 0x0000);
  const u32 resets = phy().resets();
  bus_.TakeAccesses();
  ambr_suspend_workarounds_AmbriO(hw());
  EXPECT_EQ(Read(AMBR_PHY_POWER_CTRL), 0x0044u);
  EXPECT_EQ(phy().Get(kLpiPage, 29), 0x0000);
  const u16 oem =
      AMBR_OEM_BITS_GBE_DISABLE | AMBR_OEM_BITS_LPLU | (IsAmbriR() ? 0 : AMBR_OEM_BITS_RESTART_AN);
  const std::vector<u16> writes = WritesTo(25);
  EXPECT_NE(std::find(writes.begin(), writes.end(), oem), writes.end());
  EXPECT_EQ(phy().resets() > resets, IsAmbriR());
}

TEST_P(OtherPhyTest, ResumeLeavesThemAlone) {
  chipset().SetPhyResetAllowed(false);
  phy().Set(kLpiPage, 18, 0xFFFF);
  phy().Set(kLpiPage, 29, 0xFFFF);
  const u32 resets = phy().resets();
  EXPECT_EQ(ambr_resume_workarounds_AmbriR(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kLpiPage, 18), 0xFFFF);
  EXPECT_EQ(phy().Get(kLpiPage, 29), 0xFFFF);
  EXPECT_EQ(phy().resets(), resets);
}

INSTANTIATE_TEST_SUITE_P(Groups, OtherPhyTest, testing::Values(ambr_AmbriR, ambr_AmbriT),
                         [](const testing::TestParamInfo<ambr_mac_type>& info) {
                           return info.param == ambr_AmbriR ? std::string("AmbriR_PhyB")
                                                            : std::string("AmbriT_PhyC");
                         });

// ---- Low-power link-up ----

TEST_F(PowerTest, AmbriRTakesLowPowerLinkUpInTheOemBits) {
  StartDn(ambr_AmbriR, AMBR_PHY_ID_AMBRIPHYB);
  phy().Set(0, 25, 0x0001);
  ASSERT_EQ(hw()->phy.ops.set_d0_lplu_state(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(0, 25), 0x0001 | AMBR_OEM_BITS_LPLU | AMBR_OEM_BITS_RESTART_AN);
  ASSERT_EQ(hw()->phy.ops.set_d3_lplu_state(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(0, 25), 0x0001 | AMBR_OEM_BITS_RESTART_AN);
  // A blocked PHY reset restarts no autonegotiation.
  chipset().SetPhyResetAllowed(false);
  phy().Set(0, 25, 0x0001);
  ASSERT_EQ(hw()->phy.ops.set_d0_lplu_state(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(0, 25), 0x0001 | AMBR_OEM_BITS_LPLU);
}

// AmbriO with tarn_3: the power control bits, and smart speed off while in
// low-power link-up, as configured outside it.
TEST_F(PowerTest, AmbriOLowPowerLinkUpSwitchesSmartSpeed) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  struct Case {
    bool d3;
    bool active;
    ambr_smart_speed smart;
    u16 advertised;
    u16 port_cfg_before;  // register 16
    u32 power;            // 0x0F10 after, from 0x0000 (active) or 0x0006 (not)
    u16 port_cfg;
  };
  const Case cases[] = {
      {false, true, ambr_smart_speed_default, 0x2F, 0x0081, 0x0002, 0x0001},
      {false, false, ambr_smart_speed_on, 0x2F, 0x0001, 0x0004, 0x0081},
      {false, false, ambr_smart_speed_off, 0x2F, 0x0081, 0x0004, 0x0001},
      {false, false, ambr_smart_speed_default, 0x2F, 0x0080, 0x0004, 0x0080},
      {true, true, ambr_smart_speed_default, 0x0F, 0x0080, 0x0004, 0x0000},
      {true, true, ambr_smart_speed_default, 0x2E, 0x0080, 0x0000, 0x0080},  // gigabit needed
      {true, false, ambr_smart_speed_on, 0x2F, 0x0000, 0x0002, 0x0080},
      {true, false, ambr_smart_speed_off, 0x2F, 0x0080, 0x0002, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d3 << c.active << c.smart << " " << c.advertised);
    ambr_write_reg(hw(), AMBR_PHY_POWER_CTRL, c.active ? 0x0000 : 0x0006);
    phy().Set(0, 16, c.port_cfg_before);
    hw()->phy.smart_speed = c.smart;
    hw()->phy.autoneg_advertised = c.advertised;
    ASSERT_EQ(c.d3 ? ambr_set_d3_lplu_state_AmbriO(hw(), c.active)
                   : ambr_set_d0_lplu_state_AmbriO(hw(), c.active),
              AMBR_SUCCESS);
    EXPECT_EQ(Read(AMBR_PHY_POWER_CTRL), c.power);
    EXPECT_EQ(phy().Get(0, 16), c.port_cfg);
  }
}

TEST_F(PowerTest, OrlaHasNoD0LowPowerLinkUp) {
  StartBoard(ambr_AmbriP, PhyConfig::Orla(AMBR_PHY_ID_ORLA_A));
  Trace(true);
  bus_.TakeAccesses();
  EXPECT_EQ(ambr_set_d0_lplu_state_AmbriO(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(Count(Accesses(), true, AMBR_PHY_POWER_CTRL), 0);
  Trace(false);
  EXPECT_TRUE(bus_.TakeAccesses().empty());
}

// ---- Power-down workarounds ----

TEST_F(PowerTest, Tarn3PowerDownShutsTheVoltageRegulatorWithOnePhyResetAtMost) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  ambr_write_reg(hw(), AMBR_PHY_POWER_CTRL, 0x0001);
  phy().Set(kPowerPage, 18, 0xFCFF);
  const auto phy_resets = [&] {
    int n = 0;
    for (const Access& a : Accesses())
      n += a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_PHY_RST);
    return n;
  };
  Trace(true);
  ambr_tarn3_phy_powerdown_workaround_AmbriO(hw());
  EXPECT_EQ(phy_resets(), 0);
  EXPECT_EQ(Read(AMBR_PHY_POWER_CTRL), 0x0049u);
  EXPECT_EQ(phy().Get(kPowerPage, 18), 0xFEFF);
  // A regulator that does not take the mode: the PHY is reset and the
  // second attempt is the last.
  bus_.FailRegister(kPhyAddress, 18, true);
  ambr_tarn3_phy_powerdown_workaround_AmbriO(hw());
  EXPECT_EQ(phy_resets(), 1);
  Trace(false);
  bus_.FailRegister(kPhyAddress, 18, false);
}

TEST_F(PowerTest, DnPowerDownWritesTheOemBitsOnEarlyAmbriPhyA) {
  StartDn(ambr_AmbriR, AMBR_PHY_ID_AMBRIPHYA);
  for (const u8 revision : {2, 3}) {
    SCOPED_TRACE(revision);
    hw()->revision_id = revision;
    phy().Set(0, 25, 0x0000);
    EXPECT_EQ(ambr_dn_phy_powerdown_workaround_AmbriO(hw()), AMBR_SUCCESS);
    EXPECT_EQ(phy().Get(0, 25), revision <= 2 ? 0x0444 : 0x0000);
  }
}

}  // namespace
}  // namespace ambri_chipset_power_test
