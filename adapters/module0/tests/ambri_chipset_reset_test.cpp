// The device reset, the hardware initialisation, the configuration-done
// wait, bus information and the manageability checks of AmbriO to AmbriX
// against the model, on one board of each group.
#include <gmock/gmock.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_reset_test {
namespace {

using ::testing::HasSubstr;
using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

constexpr u32 kPba = 0x1000;
constexpr u32 kPbs = 0x1008;
constexpr u32 kTxqCtrl1 = 0x3928;
constexpr u32 kTxqArb0 = 0x3840;
constexpr u32 kTxqArb1 = 0x3940;
constexpr u32 kRxReg5008 = 0x5008;
constexpr u32 kPcieCtrl = 0x5B00;
constexpr u32 kMta = 0x5200;
constexpr u32 kVendorId = 0x7E57;  // PCI configuration word 0

struct Group {
  const char* name;
  ambr_mac_type type;
  u16 n;            // the device ID within the group's block
  const char* phy;  // the model's PHY kind
  u32 phy_id;
};

// Ordinary boards (not the AmbriO A/B, AmbriT A-D or FPGA boards).
const Group kGroups[] = {
    {"AmbriO", ambr_AmbriO, 4, "tarn3", AMBR_PHY_ID_TARN_3},
    {"AmbriQ", ambr_AmbriQ, 4, "wex", AMBR_PHY_ID_WEX},
    {"AmbriR", ambr_AmbriR, 4, "ambriphyb", AMBR_PHY_ID_AMBRIPHYB},
    {"AmbriS", ambr_AmbriS, 1, "ambriphyb", AMBR_PHY_ID_AMBRIPHYB},
    {"AmbriT", ambr_AmbriT, 4, "ambriphyc", AMBR_PHY_ID_AMBRIPHYC},
    {"AmbriV", ambr_AmbriV, 4, "ambriphyg", AMBR_PHY_ID_AMBRIPHYG},
};

PhyConfig ConfigOf(const std::string& phy, u32 id) {
  if (phy == "tarn3") return PhyConfig::Tarn3(id);
  if (phy == "orla") return PhyConfig::Orla(id);
  if (phy == "wex") return PhyConfig::Wex(id);
  return PhyConfig::Dn(id, phy == "ambriphyb");
}

class ResetTest : public ChipsetTest {
 protected:
  void StartBoard(u16 device_id, const std::string& phy, u32 phy_id,
                  nlohmann::json params = nlohmann::json::object()) {
    const PhyConfig config = ConfigOf(phy, phy_id);
    Start(device_id, std::move(params), &config);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
  u32 Read(u32 offset) { return ambr_read_reg(hw(), offset); }
  ambr_mac_type type() const { return hw_type_; }
  ambr_mac_type hw_type_ = ambr_undefined;
};

class GroupTest : public ResetTest, public testing::WithParamInterface<Group> {
 protected:
  void SetUp() override {
    ResetTest::SetUp();
    hw_type_ = GetParam().type;
    StartBoard(AMBR_DEV_ID(GetParam().type, GetParam().n), GetParam().phy, GetParam().phy_id,
               {{"extcnf_feature", AMBR_EXTCNF_FEATURE_LCD}});
  }
};

// ---- Device reset ----

TEST_P(GroupTest, ResetStopsTheUnitsAndLeavesTheGroupsRegisters) {
  Trace(true);
  ASSERT_EQ(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  Trace(false);
  // Before the device reset: receive and transmit off (short frames
  // padded), and on AmbriO an 8 KB receive buffer of 16 KB.
  std::vector<std::pair<u32, u32>> before_reset;
  for (const Access& a : accesses) {
    if (a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST)) break;
    if (a.write) before_reset.push_back({a.offset, a.value});
  }
  const auto written = [&](u32 offset, u32 value) {
    return std::find(before_reset.begin(), before_reset.end(), std::pair{offset, value}) !=
           before_reset.end();
  };
  EXPECT_TRUE(written(AMBR_RCTL, 0));
  EXPECT_TRUE(written(AMBR_TX_CTRL, 0x8));
  EXPECT_EQ(written(kPba, 8), type() == ambr_AmbriO);
  EXPECT_EQ(written(kPbs, 0x10), type() == ambr_AmbriO);
  EXPECT_EQ(Reg(AMBR_TX_BIAS), 0x00050000u);
  if (type() == ambr_AmbriR) {
    EXPECT_EQ(Reg(AMBR_RAICC), 0x65656565u);
  }
  // The PHY configuration counter becomes 50 ms on AmbriS.
  EXPECT_EQ(Reg(AMBR_PHY_CONFIG_TIMER) & 0x0C000000, type() == ambr_AmbriS ? 0x08000000u : 0u);
  // The strap register takes configuration word 0 before and after the
  // device reset.
  int before = 0, after = 0;
  bool reset = false;
  for (const Access& a : accesses) {
    if (a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST)) reset = true;
    if (a.write && a.offset == AMBR_STRAP) {
      EXPECT_EQ(a.value, kVendorId);
      (reset ? after : before)++;
    }
  }
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // The configuration-done wait cleared what the reset asserted.
  EXPECT_EQ(Read(AMBR_STATUS) & AMBR_STATUS_PHYRA, 0u);
  if (type() >= ambr_AmbriQ) {
    EXPECT_EQ(Read(AMBR_STATUS) & AMBR_STATUS_LAN_INIT_DONE, 0u);
  }
}

// After the PHY reset the post-reset work runs: the OEM bits of D0 (with
// autonegotiation restarted), the board's LCD configuration being enabled;
// the groups below AmbriR leave the OEM register as the reset left it.
TEST_P(GroupTest, ResetRunsThePhysPostResetWork) {
  phy_->Set(0, 25, 0x0040);
  ASSERT_EQ(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 25), type() >= ambr_AmbriR ? AMBR_OEM_BITS_RESTART_AN : 0);
}

// ---- Hardware initialisation ----

TEST_P(GroupTest, InitSetsTheFixedBitsAndClearsTheTables) {
  ASSERT_EQ(hw()->mac.ops.get_bus_info(hw()), AMBR_SUCCESS);
  for (u32 i = 0; i < 32; i++) regs().Poke(kMta + 4 * i, 0xFFFFFFFF);
  regs().Poke(AMBR_TXQ_CTRL0, 0xFFFFFFFF);
  regs().Poke(kTxqCtrl1, 0);
  regs().Poke(kTxqArb0, 0);
  regs().Poke(kTxqArb1, 0);
  regs().Poke(kRxReg5008, 0);
  regs().Poke(kPcieCtrl, 0x15);
  regs().Poke(AMBR_LED_CTRL, 0x00076543);
  regs().Poke(AMBR_PBECCSTS, 0);
  regs().Poke(0x4010, 7);  // a counter of the base set
  regs().Poke(0x4124, 9);  // and one of this group's further counters
  ambr_write_reg(hw(), AMBR_CTRL_EXT, 0);
  hw()->mac.ops.init_hw(hw());
  for (u32 i = 0; i < 32; i++) EXPECT_EQ(Reg(kMta + 4 * i), 0u) << i;
  // Write-back threshold 1 with bit 24, prefetch threshold 31.
  EXPECT_EQ(Reg(AMBR_TXQ_CTRL0), 0xFFC1FFDFu);
  EXPECT_EQ(Reg(kTxqCtrl1), 0x0141001Fu);
  EXPECT_EQ(Reg(kTxqArb0), type() == ambr_AmbriO ? 0x3D800000u : 0x0D800000u);
  EXPECT_EQ(Reg(kTxqArb1), 0x55000000u);  // TX_CTRL bit 28 clear: bit 28 set
  EXPECT_EQ(Reg(kRxReg5008), type() == ambr_AmbriO ? 0x000300C0u : 0x000000C0u);
  EXPECT_EQ(Reg(kPcieCtrl), type() == ambr_AmbriO ? 0x3Fu : 0x00u);
  EXPECT_EQ(
      Read(AMBR_CTRL_EXT) & (AMBR_CTRL_EXT_BIT22 | AMBR_CTRL_EXT_PHYPDEN | AMBR_CTRL_EXT_RO_DIS),
      AMBR_CTRL_EXT_BIT22 | AMBR_CTRL_EXT_RO_DIS |
          (type() >= ambr_AmbriR ? AMBR_CTRL_EXT_PHYPDEN : 0));
  EXPECT_EQ(Reg(AMBR_PBECCSTS), type() >= ambr_AmbriT ? AMBR_PBECCSTS_ECC_ENABLE : 0u);
  EXPECT_EQ(Read(AMBR_CTRL) & AMBR_CTRL_MEHE, type() >= ambr_AmbriT ? AMBR_CTRL_MEHE : 0u);
  // AmbriO clears STATUS bit 31, which its reset set.
  EXPECT_EQ(Read(AMBR_STATUS) & 0x80000000, 0u);
  EXPECT_EQ(hw()->mac.led_ctrl_default, 0x00076543u);
  EXPECT_EQ(Reg(0x4010), 0u);
  EXPECT_EQ(Reg(0x4124), 0u);
}

// With the fixed bits disabled none of them is written; the rest runs.
TEST_P(GroupTest, InitWithTheFixedBitsDisabledWritesNoneOfThem) {
  hw()->mac.hw_init_bits_disabled = true;
  regs().Poke(kTxqArb0, 0);
  regs().Poke(kRxReg5008, 0);
  regs().Poke(kMta, 1);
  ambr_write_reg(hw(), AMBR_CTRL_EXT, 0);
  hw()->mac.ops.init_hw(hw());
  EXPECT_EQ(Reg(kTxqArb0), 0u);
  EXPECT_EQ(Reg(kRxReg5008), 0u);
  EXPECT_EQ(Read(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_BIT22, 0u);
  EXPECT_EQ(Reg(kMta), 0u);
}

// With TX_CTRL bit 28 set the second queue's arbitration bit 28 is cleared.
TEST_P(GroupTest, TheSecondQueuesArbitrationFollowsTxCtrlBit28) {
  regs().Poke(kTxqArb1, 0x10000000);
  regs().Poke(AMBR_TX_CTRL, 0x10000000);
  ambr_initialize_hw_bits_AmbriO(hw());
  EXPECT_EQ(Reg(kTxqArb1), 0x45000000u);
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupTest, testing::ValuesIn(kGroups),
                         [](const testing::TestParamInfo<Group>& info) { return info.param.name; });

// The FPGA boards: no transmit bias and no LED identification.
TEST_F(ResetTest, FpgaBoardsSkipTheTransmitBiasAndTheLedIdentification) {
  StartBoard(AMBR_DEV_ID_CHIPSET_FPGA_1, "tarn3", AMBR_PHY_ID_TARN_3);
  EXPECT_TRUE(hw()->mac.fpga_platform);
  regs().Poke(AMBR_TX_BIAS, 0);
  regs().Poke(AMBR_LED_CTRL, 0x1234);
  ASSERT_EQ(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_TX_BIAS), 0u);
  hw()->mac.ops.init_hw(hw());
  EXPECT_EQ(hw()->mac.led_ctrl_default, 0u);
}

TEST_F(ResetTest, TheSecondFpgaBoardIsAnFpgaBoardToo) {
  StartBoard(AMBR_DEV_ID_CHIPSET_FPGA_2, "tarn3", AMBR_PHY_ID_TARN_3);
  EXPECT_TRUE(hw()->mac.fpga_platform);
}

// AmbriR keeps K1 as NVM word 0x1B bit 0 says; an NVM it cannot read fails
// the reset.
TEST_F(ResetTest, AmbriRResetTakesK1FromTheNvm) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriR, 4), "ambriphyb", AMBR_PHY_ID_AMBRIPHYB);
  for (const u16 word : {0x0001, 0x0002}) {
    SCOPED_TRACE(word);
    chipset().SetBankWord(0, AMBR_NVM_K1_CONFIG_WORD, word);
    hw()->dev_spec.AmbriO.nvm_k1_enabled = word != 0x0001;
    ASSERT_EQ(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.AmbriO.nvm_k1_enabled, word == 0x0001);
  }
  // A K1 word that cannot be read ends the reset before it is issued.
  model().faults().Set("chipset.fail_next_reads", 100);  // flash reads
  Trace(true);
  EXPECT_NE(hw()->mac.ops.reset_hw(hw()), AMBR_SUCCESS);
  for (const Access& a : Accesses()) {
    EXPECT_FALSE(a.write && a.offset == AMBR_CTRL && (a.value & AMBR_CTRL_RST));
  }
}

// With an AmbriPhyB the initialisation clears the PHY's host wake-up and
// resets the PHY (its post-reset work included).
TEST_F(ResetTest, AmbriRInitResetsAnAmbriPhyB) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriR, 4), "ambriphyb", AMBR_PHY_ID_AMBRIPHYB);
  ASSERT_EQ(hw()->mac.ops.get_bus_info(hw()), AMBR_SUCCESS);
  const u32 resets = phy_->resets();
  hw()->mac.ops.init_hw(hw());
  EXPECT_EQ(phy_->resets(), resets + 2) << "the PHY reset, then the link set-up's commit";
  // Under the reset block only the initialisation's own clearing is left.
  phy_->Set(769, 17, 0x0015);
  hw()->phy.reset_disable = true;
  hw()->mac.ops.init_hw(hw());
  EXPECT_EQ(phy_->Get(769, 17), 0x0005);
}

// ---- Configuration done, bus and manageability ----

TEST_F(ResetTest, ConfigurationDoneWithoutAValidNvmBankFails) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC);
  chipset().SetBankWord(0, AMBR_NVM_SIGNATURE_WORD, 0x0000);
  chipset().SetBankWord(1, AMBR_NVM_SIGNATURE_WORD, 0x0000);
  CaptureDebug();
  EXPECT_EQ(ambr_get_cfg_done_AmbriO(hw()), AMBR_ERR_CONFIG);
  EXPECT_THAT(Debug(), HasSubstr("EEPROM not present"));
}

// The LAN-init wait polls STATUS bit 9 every 100 us, at most 1500 times:
// an initialisation ending within the bound is seen and its bit cleared; one
// that never ends gives up after the 1500th poll, and the configuration-done
// step still succeeds with a message.
TEST_F(ResetTest, LanInitWaitIsBoundedAt1500Polls) {
  struct Case {
    const char* name;
    u64 done_after_ns;  // 0: never
    bool seen;
  };
  const Case cases[] = {
      {"at once", 1'000, true},
      {"late, within the bound", 149'000'000, true},
      {"never", 0, false},
  };
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC);
  sim::WaitsOnlyScope waits_only;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().faults().Set("chipset.lan_init_never_done", c.done_after_ns == 0);
    chipset().SetLanInitDelay(c.done_after_ns);
    ambr_write_reg(hw(), AMBR_CTRL, Read(AMBR_CTRL) | AMBR_CTRL_RST);
    CaptureDebug();
    Trace(true);
    const u64 start = NowNs();
    ASSERT_EQ(ambr_get_cfg_done_AmbriO(hw()), AMBR_SUCCESS);
    const u64 elapsed = NowNs() - start;
    const std::vector<Access> accesses = Accesses();
    Trace(false);
    size_t status_reads = 0;
    for (const Access& a : accesses) status_reads += !a.write && a.offset == AMBR_STATUS;
    EXPECT_EQ(Debug().find("LAN_INIT_DONE not set") != std::string::npos, !c.seen);
    if (c.seen) {
      EXPECT_GE(elapsed, c.done_after_ns);
      EXPECT_LT(elapsed, c.done_after_ns + 20'000'000) << "10 ms configuration wait and one poll";
    } else {
      // 1500 polls, the clearing read and the PHY-reset-asserted read.
      EXPECT_EQ(status_reads, 1502u);
      EXPECT_GE(elapsed, 150'000'000u);
    }
    // Long after the wait, bit 9 stays clear: the wait saw the
    // initialisation end before clearing it.
    NalDelayMicroseconds(200'000);
    EXPECT_EQ(Read(AMBR_STATUS) & AMBR_STATUS_LAN_INIT_DONE, 0u);
  }
}

TEST_F(ResetTest, BusInformationIsOneLaneWhenTheWidthIsUnknown) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC);
  hw()->bus.width = ambr_bus_width_unknown;
  ASSERT_EQ(hw()->mac.ops.get_bus_info(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->bus.type, ambr_bus_type_pci_express);
  EXPECT_EQ(hw()->bus.width, ambr_bus_width_pcie_x1);
}

// The manageability mode: valid firmware in mode 2 (FWSM bits 1-3) below
// AmbriR, valid firmware with FWSM bit 2 from AmbriR on.
TEST_F(ResetTest, ManageabilityModeByGroup) {
  struct Case {
    ambr_mac_type type;
    bool valid;
    u32 mode;
    bool managed;
  };
  const Case cases[] = {
      {ambr_AmbriQ, true, 2, true},  {ambr_AmbriQ, true, 3, false},  {ambr_AmbriQ, false, 2, false},
      {ambr_AmbriQ, true, 6, false}, {ambr_AmbriT, true, 2, true},   {ambr_AmbriT, true, 6, true},
      {ambr_AmbriT, true, 1, false}, {ambr_AmbriT, false, 2, false},
  };
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.valid << " " << c.mode);
    chipset().SetFirmwareValid(c.valid);
    chipset().SetFirmwareMode(c.mode);
    const bool managed =
        c.type < ambr_AmbriR ? ambr_check_mng_mode_AmbriO(hw()) : ambr_check_mng_mode_AmbriR(hw());
    EXPECT_EQ(managed, c.managed);
  }
}

// From AmbriR the revision is the PCI one: its low 4 bits below AmbriU, all
// 8 from AmbriU on.
TEST_F(ResetTest, RevisionFromThePciHeader) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC,
             {{"revision", 0x1Au}});
  EXPECT_EQ(hw()->revision_id, 0x0A);
}

TEST_F(ResetTest, RevisionFromThePciHeaderFromAmbriU) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriU, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC,
             {{"revision", 0x1Au}});
  EXPECT_EQ(hw()->revision_id, 0x1A);
}

// The OBFF timer is the group's from AmbriT on.
TEST_F(ResetTest, TheObffTimerSlotIsAmbriTs) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC);
  ASSERT_EQ(hw()->mac.ops.set_obff_timer(hw(), 3906), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_OBFF_CTRL) >> 16, 999u);
}

// The manageability firmware is present on these groups: pass-through is
// on when its mode says so.
TEST_F(ResetTest, PassThroughFollowsTheFirmwareMode) {
  StartBoard(AMBR_DEV_ID(ambr_AmbriT, 4), "ambriphyc", AMBR_PHY_ID_AMBRIPHYC);
  regs().Poke(AMBR_MNG_CTRL, 0x00020000);
  chipset().SetFirmwareMode(2);
  EXPECT_TRUE(ambr_enable_mng_pass_thru(hw()));
  chipset().SetFirmwareMode(3);
  EXPECT_FALSE(ambr_enable_mng_pass_thru(hw()));
}

}  // namespace
}  // namespace ambri_chipset_reset_test
