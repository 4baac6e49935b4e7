// The set-up, reset and hardware initialisation of AmbriO to AmbriX against
// the model, on one board of each group with each PHY its code drives: the
// PHY identification (a foreign PHY refused), the device reset with the
// software flag taken and the PHY reset unless firmware blocks it, the
// receive addresses the firmware may lock, the LEDs and the PHY's
// statistics page.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_mac_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

PhyConfig ConfigOf(const Board& b) {
  const std::string phy = b.phy;
  if (phy == "tarn3") return PhyConfig::Tarn3(b.phy_id);
  if (phy == "orla") return PhyConfig::Orla(b.phy_id);
  if (phy == "wex") return PhyConfig::Wex(b.phy_id);
  return PhyConfig::Dn(b.phy_id, phy == "ambriphyb");
}

const Board kBoards[] = {
    {"AmbriO_Tarn3", ambr_AmbriO, "tarn3", AMBR_PHY_ID_TARN_3},
    {"AmbriP_Orla", ambr_AmbriP, "orla", AMBR_PHY_ID_ORLA_A},
    {"AmbriQ_Wex", ambr_AmbriQ, "wex", AMBR_PHY_ID_WEX},
    {"AmbriR_PhyB", ambr_AmbriR, "ambriphyb", AMBR_PHY_ID_AMBRIPHYB},
    {"AmbriS_PhyB", ambr_AmbriS, "ambriphyb", AMBR_PHY_ID_AMBRIPHYB},
    {"AmbriT_PhyC", ambr_AmbriT, "ambriphyc", AMBR_PHY_ID_AMBRIPHYC},
    {"AmbriU_PhyC", ambr_AmbriU, "ambriphyc", AMBR_PHY_ID_AMBRIPHYC},
    {"AmbriV_PhyG", ambr_AmbriV, "ambriphyg", AMBR_PHY_ID_AMBRIPHYG},
    {"AmbriX_PhyG", ambr_AmbriX, "ambriphyg", AMBR_PHY_ID_AMBRIPHYG},
};

ambr_phy_type TypeOf(const Board& b) {
  return ambr_get_phy_type_from_id(b.phy_id);
}

class BoardTest : public ChipsetTest, public testing::WithParamInterface<Board> {
 protected:
  void StartBoard(nlohmann::json params = nlohmann::json::object()) {
    const PhyConfig phy = ConfigOf(GetParam());
    params["device_id"] = AMBR_DEV_ID(GetParam().type, 0);
    Start(AMBR_DEV_ID(GetParam().type, 0), std::move(params), &phy);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
  }
};

TEST_P(BoardTest, SetUpIdentifiesThePhyOfTheGroup) {
  StartBoard();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.type, TypeOf(GetParam()));
  EXPECT_EQ(hw()->phy.id, GetParam().phy_id & 0xFFFFFFF0);
  EXPECT_EQ(hw()->nvm.type, ambr_nvm_flash_sw);
  EXPECT_EQ(hw()->mac.rar_entry_count, GetParam().type == ambr_AmbriO   ? 6u
                                       : GetParam().type == ambr_AmbriS ? 5u
                                       : GetParam().type >= ambr_AmbriT ? 12u
                                                                        : 7u);
}

TEST_P(BoardTest, ResetResetsMacAndPhyWithTheFlagTaken) {
  StartBoard();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  regs().Poke(AMBR_RCTL, 0x2);
  const u32 phy_resets = phy_->resets();
  Trace(true);
  ASSERT_EQ(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  Trace(false);
  // The flag was taken before the reset was issued (the reset clears it).
  bool flag_taken = false, reset_issued = false;
  for (const Access& a : accesses) {
    if (a.write && a.offset == AMBR_EXTCNF_CTRL && (a.value & AMBR_EXTCNF_CTRL_SWFLAG)) {
      flag_taken = true;
    }
    if (a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST)) {
      EXPECT_TRUE(flag_taken);
      EXPECT_NE(a.value & AMBR_CTRL_PHY_RST, 0u);
      reset_issued = true;
    }
  }
  EXPECT_TRUE(reset_issued);
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  EXPECT_EQ(Reg(AMBR_RCTL), 0u);
  EXPECT_GT(phy_->resets(), phy_resets);
  // LAN-init done was seen and cleared (AmbriQ and later).
  if (GetParam().type >= ambr_AmbriQ) {
    EXPECT_EQ(Reg(AMBR_STATUS) & AMBR_STATUS_LAN_INIT_DONE, 0u);
  }
  ASSERT_EQ(hw()->mac.ops.init_hw(hw()), AMBR_SUCCESS);
}

TEST_P(BoardTest, FirmwareBlockingThePhyResetLeavesThePhyAlone) {
  StartBoard();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  chipset().SetPhyResetAllowed(false);
  Trace(true);
  ASSERT_EQ(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
  for (const Access& a : Accesses()) {
    if (a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST)) {
      EXPECT_EQ(a.value & AMBR_CTRL_PHY_RST, 0u);
    }
  }
  Trace(false);
}

TEST_P(BoardTest, AForeignPhyIsRefused) {
  const PhyConfig m88 = PhyConfig::M88(0x01410C50);
  Start(AMBR_DEV_ID(GetParam().type, 0), nlohmann::json::object(), &m88);
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  MapFlash();
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
}

TEST_P(BoardTest, LedsGoOnAndOff) {
  StartBoard();
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.id_led_init(hw()), AMBR_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.led_on(hw()), AMBR_SUCCESS);
  const bool orla = std::string(GetParam().phy) == "orla";
  const bool phy_leds = GetParam().type >= ambr_AmbriR;
  const auto led = [&]() -> u32 {
    if (orla) return phy_->Get(0, 27);
    // Page 768 of the dn layouts is page 0 at address 1.
    if (phy_leds) return phy_->Get(0, 30);
    return Reg(AMBR_LED_CTRL);
  };
  const u32 on = led();
  ASSERT_EQ(hw()->mac.ops.led_off(hw()), AMBR_SUCCESS);
  EXPECT_NE(led(), on);
  const u32 off = led();
  ASSERT_EQ(hw()->mac.ops.cleanup_led(hw()), AMBR_SUCCESS);
  // Below AmbriR: the orla LED test register, or the MAC's LED modes.
  if (orla) {
    EXPECT_EQ(on, 0x27u);
    EXPECT_EQ(off, 0x26u);
    EXPECT_EQ(led(), 0u);
  } else if (!phy_leds) {
    EXPECT_EQ(on, hw()->mac.led_ctrl_mode2);
    EXPECT_EQ(off, hw()->mac.led_ctrl_mode1);
    EXPECT_EQ(led(), hw()->mac.led_ctrl_default);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, BoardTest, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& info) { return info.param.name; });

// ---- Receive addresses the firmware may lock ----

class ReceiveAddressTest : public ChipsetTest {
 protected:
  void StartGroup(ambr_mac_type type) {
    const PhyConfig phy = PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
    Start(AMBR_DEV_ID(type, 0), nlohmann::json::object(), &phy);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
};

TEST_F(ReceiveAddressTest, AmbriSWritesTheSharedEntriesUnlessFirmwareLocksThem) {
  StartGroup(ambr_AmbriS);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(hw()->mac.ops.rar_set(hw(), address, 2), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_SHRA_LOW(2)), 0x33221102u);
  EXPECT_EQ(Reg(AMBR_SHRA_HIGH(2)), 0x80005544u);
  chipset().SetShraLocked(true);
  address[5] = 0x66;
  CaptureDebug();
  EXPECT_EQ(hw()->mac.ops.rar_set(hw(), address, 3), AMBR_ERR_CONFIG);
  EXPECT_THAT(Debug(), HasSubstr("might be locked"));
  // Index 0 is the MAC's own and always written; past the entries: refused.
  EXPECT_EQ(hw()->mac.ops.rar_set(hw(), address, 0), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.ops.rar_set(hw(), address, 5), AMBR_ERR_CONFIG);
}

// The "might be locked" text is for a write the firmware dropped; a flag
// that cannot be taken is only a failed write.
TEST_F(ReceiveAddressTest, AmbriSBlamesTheFirmwareLockOnlyForADroppedWrite) {
  StartGroup(ambr_AmbriS);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  chipset().SetSoftwareFlagHeld(true);
  CaptureDebug();
  EXPECT_EQ(hw()->mac.ops.rar_set(hw(), address, 2), AMBR_ERR_CONFIG);
  const std::string debug = Debug();
  EXPECT_THAT(debug, HasSubstr("Failed to write receive address at index 2"));
  EXPECT_THAT(debug, Not(HasSubstr("might be locked")));
  EXPECT_EQ(Reg(AMBR_SHRA_LOW(2)), 0u);
}

// An all-zero address clears an entry: both words 0, the valid bit clear.
class ZeroAddressTest : public ReceiveAddressTest,
                        public testing::WithParamInterface<ambr_mac_type> {};

TEST_P(ZeroAddressTest, AnAllZeroAddressClearsTheEntry) {
  const ambr_mac_type type = GetParam();
  StartGroup(type);
  u8 zero[6] = {};
  for (u32 index : {0u, 1u}) {
    SCOPED_TRACE(index);
    const bool shared = type == ambr_AmbriS && index > 0;
    const u32 low = shared ? AMBR_SHRA_LOW(index) : AMBR_RAL(index);
    const u32 high = shared ? AMBR_SHRA_HIGH(index) : AMBR_RAH(index);
    regs().Poke(low, 0x33221102);
    regs().Poke(high, AMBR_RAH_AV | 0x5544);
    EXPECT_EQ(hw()->mac.ops.rar_set(hw(), zero, index), AMBR_SUCCESS);
    EXPECT_EQ(Reg(low), 0u);
    EXPECT_EQ(Reg(high), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, ZeroAddressTest, testing::Values(ambr_AmbriS, ambr_AmbriT),
                         [](const testing::TestParamInfo<ambr_mac_type>& info) {
                           return info.param == ambr_AmbriS ? std::string("AmbriS")
                                                            : std::string("AmbriT");
                         });

TEST_F(ReceiveAddressTest, AmbriTHonoursTheFirmwareLockField) {
  StartGroup(ambr_AmbriT);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    u32 lock;
    u32 index;
    s32 status;
  };
  // 0: every entry; 1: none (index 1 included); n: the first n.
  for (const Case& c :
       {Case{0, 11, AMBR_SUCCESS}, Case{1, 1, AMBR_ERR_CONFIG}, Case{3, 3, AMBR_SUCCESS},
        Case{3, 4, AMBR_ERR_CONFIG}, Case{0, 12, AMBR_ERR_CONFIG}}) {
    SCOPED_TRACE(testing::Message() << c.lock << " " << c.index);
    chipset().SetRarLock(c.lock);
    EXPECT_EQ(hw()->mac.ops.rar_set(hw(), address, c.index), c.status);
  }
}

TEST_F(ReceiveAddressTest, MulticastTableIsCopiedIntoThePhysWakeUpPage) {
  StartGroup(ambr_AmbriU);
  // Eight addresses: bits in both halves of the table's words.
  u8 addresses[8 * 6];
  for (u8 i = 0; i < 8; i++) {
    const u8 a[6] = {0x01, 0x00, 0x5E, 0x00, static_cast<u8>(0x10 * i), static_cast<u8>(0x11 * i)};
    std::copy(a, a + 6, addresses + 6 * i);
  }
  hw()->mac.ops.update_mc_addr_list(hw(), addresses, 8);
  bool low = false, high = false;
  for (u32 i = 0; i < hw()->mac.mta_reg_count; i++) {
    const u32 word = hw()->mac.mta_shadow[i];
    low |= (word & 0xFFFF) != 0;
    high |= (word >> 16) != 0;
    EXPECT_EQ(phy_->Wakeup(static_cast<u16>(0x80 + 2 * i)), word & 0xFFFF) << i;
    EXPECT_EQ(phy_->Wakeup(static_cast<u16>(0x81 + 2 * i)), word >> 16) << i;
  }
  EXPECT_TRUE(low && high);
}

// ---- LEDs from AmbriR on ----

// The NVM's LED codes give the two modes field by field (5 bits per LED:
// 2 on with link, 0x0A the same inverted); with no link the on/off routines
// flip the invert bit of each of the first three fields in mode 2.
TEST_F(ReceiveAddressTest, AmbriRLedsFollowTheNvmCodesAndTheLink) {
  StartGroup(ambr_AmbriU);
  // LED 0 code 2, LED 1 code 7, LED 2 code 6, LED 3 code 5.
  u16 word = 0x5672;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), AMBR_NVM_ID_LED_SETTINGS, 1, &word), AMBR_SUCCESS);
  regs().Poke(AMBR_LED_CTRL, 0x00076543);
  ASSERT_EQ(hw()->mac.ops.id_led_init(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.led_ctrl_default, 0x00076543u);
  EXPECT_EQ(hw()->mac.led_ctrl_mode1, 0x00010943u);
  EXPECT_EQ(hw()->mac.led_ctrl_mode2, 0x00012942u);
  const auto led = [&] { return phy_->Get(0, 30); };  // 768.30
  ASSERT_EQ(hw()->mac.ops.setup_led(hw()), AMBR_SUCCESS);
  EXPECT_EQ(led(), 0x0943);
  struct Case {
    bool link;
    bool on;
    u16 value;
  };
  for (const Case& c : {Case{false, true, 0x084A}, Case{false, false, 0x2843},
                        Case{true, true, 0x2942}, Case{true, false, 0x0943}}) {
    SCOPED_TRACE(testing::Message() << c.link << c.on);
    model().SetLink(c.link);
    ASSERT_EQ(c.on ? hw()->mac.ops.led_on(hw()) : hw()->mac.ops.led_off(hw()), AMBR_SUCCESS);
    EXPECT_EQ(led(), c.value);
  }
  ASSERT_EQ(hw()->mac.ops.cleanup_led(hw()), AMBR_SUCCESS);
  EXPECT_EQ(led(), 0x6543);
}

TEST_F(ReceiveAddressTest, StatisticsClearReadsThePhysCountersPage) {
  StartGroup(ambr_AmbriR);
  phy_->Set(778, 16, 7);
  phy_->Set(778, 30, 9);
  hw()->mac.ops.clear_hw_cntrs(hw());
  EXPECT_EQ(phy_->Get(778, 16), 0);
  EXPECT_EQ(phy_->Get(778, 30), 0);
}

}  // namespace
}  // namespace ambri_chipset_mac_test
