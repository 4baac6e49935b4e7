// The PCI and PCI-X model groups (AmbriA to AmbriH) against the Ambri model:
// set-up with the PHY identifier check, the device reset each MAC type
// writes (CTRL, the I/O window or register 0x0004), fiber link against a
// partner with and without configuration ordered sets, AmbriB's management
// pins, AmbriC's VLAN-filter erratum, the TBI statistics correction, the
// m88 adjustments of AmbriE/AmbriF, and the tarn workarounds of
// AmbriG/AmbriH.
#include <gmock/gmock.h>

#include <array>
#include <utility>

#include "port_io_standin.h"
#include "ambr_pci_models.h"
#include "ambri_server_fixture.h"
#include "sim/models/ambri_pci.h"


namespace {

using namespace ambriservertest;
using sim::ambri::FiberPartner;
using sim::ambri::PhyConfig;

constexpr u32 kCtrlReset = 0x04000000;

// The tarn register (page-encoded above 31) as the model stores it.
u16 TarnGet(sim::ambri::Phy& phy, u32 reg) {
  return phy.Get(reg >> 5, reg & 0x1F);
}
void TarnSet(sim::ambri::Phy& phy, u32 reg, u16 value) {
  phy.Set(reg >> 5, reg & 0x1F, value);
}

class PciTest : public ServerTest {
 protected:
  // A board of the device ID with, unless phy_id is 0, its PHY.
  s32 StartBoard(u16 device_id, u32 phy_id, nlohmann::json params = nlohmann::json::object()) {
    const u32 type = nalids::AmbriMacTypeOf(device_id);
    if (phy_id != 0) {
      phy_config_ = type >= ambr_AmbriG ? PhyConfig::Tarn(phy_id) : PhyConfig::M88(phy_id);
    }
    Start(device_id, params, phy_id != 0 ? &phy_config_ : nullptr);
    UseIoWindow();
    return InitFuncs();
  }
  // The record reaches the registers through the I/O BAR as the module's
  // open sets it up.
  void UseIoWindow() {
    if (!model().pci().has_io_bar()) return;
    const u64 io = model().function().BarAddress(sim::ambri::kIoBar);
    adapter()->IoBaseAddress = static_cast<u32>(io);
    hw()->io_base = static_cast<u32>(io);
    naltest::RoutePortIo(model().pci().io_window(), static_cast<u32>(io));
  }
  void TearDown() override {
    naltest::RoutePortIo(nullptr, 0);
    ServerTest::TearDown();
  }
  // The CTRL writes of the traced accesses that carry the device reset, on
  // the memory window at the offset given.
  int ResetWrites(const std::vector<Access>& accesses, u32 offset) {
    int n = 0;
    for (const Access& a : accesses) n += a.write && a.offset == offset && (a.value & kCtrlReset);
    return n;
  }
  // Waits for the fiber link on the virtual clock.
  void Wait(u32 ms) { NalDelayMilliseconds(ms); }

  PhyConfig phy_config_;
};

// ---- Set-up ----

struct SetupCase {
  const char* name;
  u16 device_id;
  u32 phy_id;  // 0: no PHY on the bus
  s32 status;
  ambr_media_type media;
  ambr_phy_type phy;
};

const SetupCase kSetupCases[] = {
    {"AmbriA", AMBR_DEV_ID(ambr_AmbriA, 0), 0, AMBR_SUCCESS, ambr_media_type_fiber, ambr_phy_none},
    {"AmbriB", AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB, AMBR_SUCCESS,
     ambr_media_type_copper, ambr_phy_m88},
    {"AmbriB_WrongPhy", AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIC, AMBR_ERR_PHY,
     ambr_media_type_copper, ambr_phy_m88},
    {"AmbriB_Fiber", AMBR_DEV_ID_AMBRIB_FIBER, 0, AMBR_SUCCESS, ambr_media_type_fiber,
     ambr_phy_none},
    {"AmbriC", AMBR_DEV_ID(ambr_AmbriC, 0), AMBR_PHY_ID_M88_AMBRIC, AMBR_SUCCESS,
     ambr_media_type_copper, ambr_phy_m88},
    {"AmbriC_WrongPhy", AMBR_DEV_ID(ambr_AmbriC, 0), AMBR_PHY_ID_M88_AMBRIB, AMBR_ERR_PHY,
     ambr_media_type_copper, ambr_phy_m88},
    {"AmbriD", AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRID, AMBR_SUCCESS,
     ambr_media_type_copper, ambr_phy_m88},
    {"AmbriD_WrongPhy", AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRIC, AMBR_ERR_PHY,
     ambr_media_type_copper, ambr_phy_m88},
    {"AmbriE_Fiber", AMBR_DEV_ID_AMBRIE_FIBER, AMBR_PHY_ID_M88_AMBRID, AMBR_SUCCESS,
     ambr_media_type_fiber, ambr_phy_m88},
    // The fiber and SerDes boards check their m88 too.
    {"AmbriE2_Fiber_WrongPhy", AMBR_DEV_ID_AMBRIE_T6_FIBER, AMBR_PHY_ID_M88_AMBRIB, AMBR_ERR_PHY,
     ambr_media_type_fiber, ambr_phy_m88},
    {"AmbriF2_Serdes", AMBR_DEV_ID_AMBRIF_T8_SERDES, AMBR_PHY_ID_M88_AMBRID, AMBR_SUCCESS,
     ambr_media_type_internal_serdes, ambr_phy_m88},
    {"AmbriG", AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN, AMBR_SUCCESS, ambr_media_type_copper,
     ambr_phy_tarn},
    {"AmbriH2_WrongPhy", AMBR_DEV_ID(ambr_AmbriH_2, 0), AMBR_PHY_ID_M88_AMBRID, AMBR_ERR_PHY,
     ambr_media_type_copper, ambr_phy_tarn},
};

class PciSetupTest : public PciTest, public testing::WithParamInterface<SetupCase> {};

TEST_P(PciSetupTest, ModelDecisionAndPhyCheck) {
  const SetupCase& c = GetParam();
  ASSERT_EQ(StartBoard(c.device_id, c.phy_id), c.status);
  EXPECT_EQ(hw()->phy.media_type, c.media);
  EXPECT_EQ(hw()->phy.type, c.phy);
  EXPECT_EQ(hw()->mac.rar_entry_count, 15);
  EXPECT_EQ(hw()->mac.mta_reg_count, 128);
  // Microwire only up to AmbriF; AmbriG/AmbriH boards default to SPI.
  const u32 type = nalids::AmbriMacTypeOf(c.device_id);
  EXPECT_EQ(hw()->nvm.type, type < ambr_AmbriG ? ambr_nvm_eeprom_microwire : ambr_nvm_eeprom_spi);
}

INSTANTIATE_TEST_SUITE_P(Boards, PciSetupTest, testing::ValuesIn(kSetupCases),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                           return info.param.name;
                         });

// ---- Reset: CTRL, the I/O window or register 0x0004 ----

struct ResetCase {
  const char* name;
  ambr_mac_type type;
  u32 phy_id;
  enum { kCtrl, kIoWindow, kReg0004 } path;
};

const ResetCase kResetCases[] = {
    {"AmbriA", ambr_AmbriA, 0, ResetCase::kCtrl},
    {"AmbriB", ambr_AmbriB, AMBR_PHY_ID_M88_AMBRIB, ResetCase::kCtrl},
    {"AmbriC", ambr_AmbriC, AMBR_PHY_ID_M88_AMBRIC, ResetCase::kIoWindow},
    {"AmbriD", ambr_AmbriD, AMBR_PHY_ID_M88_AMBRID, ResetCase::kIoWindow},
    {"AmbriE", ambr_AmbriE, AMBR_PHY_ID_M88_AMBRID, ResetCase::kIoWindow},
    {"AmbriE2", ambr_AmbriE_2, AMBR_PHY_ID_M88_AMBRID, ResetCase::kReg0004},
    {"AmbriF", ambr_AmbriF, AMBR_PHY_ID_M88_AMBRID, ResetCase::kIoWindow},
    {"AmbriF2", ambr_AmbriF_2, AMBR_PHY_ID_M88_AMBRID, ResetCase::kReg0004},
    {"AmbriG", ambr_AmbriG, AMBR_PHY_ID_TARN, ResetCase::kIoWindow},
    {"AmbriG2", ambr_AmbriG_2, AMBR_PHY_ID_TARN, ResetCase::kIoWindow},
    {"AmbriH", ambr_AmbriH, AMBR_PHY_ID_TARN, ResetCase::kCtrl},
    {"AmbriH2", ambr_AmbriH_2, AMBR_PHY_ID_TARN, ResetCase::kCtrl},
};

class PciResetTest : public PciTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(PciResetTest, TheModelResetsThroughItsPath) {
  const ResetCase& c = GetParam();
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(c.type, 0), c.phy_id), AMBR_SUCCESS);
  // A value the device reset clears.
  ambr_write_reg(hw(), AMBR_FC_TX_TIMER, 0x1234);
  ASSERT_EQ(ambr_read_reg(hw(), AMBR_FC_TX_TIMER), 0x1234u);
  const u32 io_before = model().pci().io_accesses();
  Trace(true);
  EXPECT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  Trace(false);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_FC_TX_TIMER), 0u);
  const bool io = model().pci().io_accesses() > io_before;
  switch (c.path) {
    case ResetCase::kCtrl:
      EXPECT_EQ(ResetWrites(accesses, 0x0000), 1);
      EXPECT_FALSE(io);
      break;
    case ResetCase::kIoWindow:
      EXPECT_EQ(ResetWrites(accesses, 0x0000), 0);
      EXPECT_TRUE(io);
      break;
    case ResetCase::kReg0004:
      EXPECT_EQ(ResetWrites(accesses, 0x0004), 1);
      EXPECT_EQ(ResetWrites(accesses, 0x0000), 0);
      EXPECT_FALSE(io);
      break;
  }
  // The first AmbriG and AmbriH types hold the PHY in reset first.
  const bool phy_reset_first = c.type == ambr_AmbriG || c.type == ambr_AmbriH;
  bool phy_reset = false;
  for (const Access& a : accesses) phy_reset |= a.write && a.offset == 0 && (a.value & 0x80000000);
  EXPECT_EQ(phy_reset, phy_reset_first);
}

// AmbriD to AmbriF clear MNG_CTRL bit 13 themselves: the device reset
// keeps it.
TEST_F(PciTest, AmbriDResetClearsManageabilityBit13) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriE_2, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  ambr_write_reg(hw(), AMBR_MNG_CTRL, ambr_read_reg(hw(), AMBR_MNG_CTRL) | AMBR_MNG_CTRL_BIT13);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_MNG_CTRL) & AMBR_MNG_CTRL_BIT13, 0u);
}

// The m88 PHY of these groups is held in reset for 10 ms.
TEST_F(PciTest, TheM88PhyIsHeldInResetForTenMilliseconds) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  model().function().SetTracing(true);
  ASSERT_EQ(hw()->phy.ops.reset(hw()), AMBR_SUCCESS);
  u64 asserted = 0, released = 0;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind != sim::AccessKind::kMmioWrite || r.offset != AMBR_CTRL) continue;
    if (r.value & AMBR_CTRL_PHY_RST) {
      if (asserted == 0) asserted = r.time_ns;
    } else if (asserted != 0 && released == 0) {
      released = r.time_ns;
    }
  }
  model().function().SetTracing(false);
  ASSERT_NE(asserted, 0u);
  ASSERT_NE(released, 0u);
  EXPECT_GE(released - asserted, u64{10'000'000});
}

INSTANTIATE_TEST_SUITE_P(Types, PciResetTest, testing::ValuesIn(kResetCases),
                         [](const testing::TestParamInfo<ResetCase>& info) {
                           return info.param.name;
                         });

// ---- Hardware init, link and statistics against a partner ----

struct CopperCase {
  const char* name;
  ambr_mac_type type;
  u32 phy_id;
};

class PciCopperTest : public PciTest, public testing::WithParamInterface<CopperCase> {};

TEST_P(PciCopperTest, InitAndLinkWithAnAutonegotiatingPartner) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(GetParam().type, 0), GetParam().phy_id), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x002F;
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_init_hw(hw()), AMBR_SUCCESS);
  Wait(1500);  // autonegotiation
  EXPECT_TRUE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);
  hw()->mac.get_link_status = true;
  EXPECT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
  u16 speed = 0;
  u16 duplex = 0;
  ASSERT_EQ(hw()->mac.ops.get_link_up_info(hw(), &speed, &duplex), AMBR_SUCCESS);
  EXPECT_EQ(speed, AMBR_SPEED_1000);
  EXPECT_EQ(duplex, AMBR_FULL_DUPLEX);
  // Register 0x3828's thresholds on the groups that set them.
  if (GetParam().type >= ambr_AmbriD) {
    EXPECT_EQ(Reg(0x3828) & 0x013F0000, 0x01010000u);
  }
}

const CopperCase kCopperCases[] = {
    {"AmbriB", ambr_AmbriB, AMBR_PHY_ID_M88_AMBRIB},
    {"AmbriC", ambr_AmbriC, AMBR_PHY_ID_M88_AMBRIC},
    {"AmbriD", ambr_AmbriD, AMBR_PHY_ID_M88_AMBRID},
    {"AmbriE2", ambr_AmbriE_2, AMBR_PHY_ID_M88_AMBRID},
    {"AmbriG", ambr_AmbriG, AMBR_PHY_ID_TARN},
    {"AmbriH2", ambr_AmbriH_2, AMBR_PHY_ID_TARN},
};

INSTANTIATE_TEST_SUITE_P(Boards, PciCopperTest, testing::ValuesIn(kCopperCases),
                         [](const testing::TestParamInfo<CopperCase>& info) {
                           return info.param.name;
                         });

// ---- AmbriA ----

TEST_F(PciTest, AmbriAReceiveAddressAtItsTranslatedOffsets) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriA, 0), 0), AMBR_SUCCESS);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(hw()->mac.ops.rar_set(hw(), address, 3), AMBR_SUCCESS);
  EXPECT_EQ(Reg(0x0058), 0x33221102u);
  EXPECT_EQ(Reg(0x005C), 0x80005544u);
  u8 zero[6] = {};
  EXPECT_EQ(hw()->mac.ops.rar_set(hw(), zero, 3), AMBR_SUCCESS);
  EXPECT_EQ(Reg(0x005C), 0u);  // an all-zero address is not valid
}

TEST_F(PciTest, AmbriALinkTakesNoTransmitPauseAndLightsItsLed) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriA, 0), 0), AMBR_SUCCESS);
  hw()->fc.requested_mode = ambr_fc_none;  // replaced by the NVM's default (full)
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_rx_pause);
  Wait(20);
  EXPECT_TRUE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);

  hw()->mac.report_tx_early = true;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_none);

  ASSERT_EQ(hw()->mac.ops.led_on(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(model().pci().LedLit(Reg(AMBR_CTRL)));
  ASSERT_EQ(hw()->mac.ops.led_off(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(model().pci().LedLit(Reg(AMBR_CTRL)));
}

TEST_F(PciTest, AmbriARevision2ClearsMwiAroundTheReset) {
  Start(AMBR_DEV_ID(ambr_AmbriA, 0), {{"revision", 2u}});
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  adapter()->InitFlags |= 1u << 27;  // configuration writes allowed
  sim::ConfigSpace& config = model().function().config();
  config.Set(0x04, 2, config.Get(0x04, 2) | 0x0010);
  hw()->bus.pci_cmd_word = static_cast<u16>(config.Get(0x04, 2));
  model().function().SetTracing(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  std::vector<u32> command_writes;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind == sim::AccessKind::kConfigWrite && r.offset == 0x04)
      command_writes.push_back(static_cast<u32>(r.value) & 0x10);
  }
  model().function().SetTracing(false);
  EXPECT_THAT(command_writes, testing::ElementsAre(0u, 0x10u));
}

TEST_F(PciTest, AmbriAMacAddressReadFailureLeavesTheAddress) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriA, 0), 0), AMBR_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.read_mac_addr(hw()), AMBR_SUCCESS);
  const std::array<u8, 6> read = {hw()->mac.addr[0], hw()->mac.addr[1], hw()->mac.addr[2],
                                  hw()->mac.addr[3], hw()->mac.addr[4], hw()->mac.addr[5]};
  EXPECT_EQ(read[0] | read[1] << 8, model().nvm().words()[0]);
  // A read of word 1 that fails.
  std::memset(hw()->mac.addr, 0xAA, 6);
  hw()->nvm.ops.read = [](struct ambr_hw* h, u16 offset, u16 words, u16* data) {
    return offset == 1 ? AMBR_ERR_NVM : ambr_read_nvm_microwire(h, offset, words, data);
  };
  EXPECT_EQ(hw()->mac.ops.read_mac_addr(hw()), AMBR_ERR_NVM);
  EXPECT_EQ(hw()->mac.addr[0], 0xAA);
}

// ---- Fiber boards ----

class PciFiberTest : public PciTest, public testing::WithParamInterface<u16> {};

TEST_P(PciFiberTest, PartnerWithoutConfigurationIsForcedOnTheSecondCheck) {
  {
    ASSERT_EQ(StartBoard(GetParam(), 0, {{"fiber_partner", "idle"}}), AMBR_SUCCESS);
    ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
    hw()->mac.tx_config_word = AMBR_TXCW_ANE | 0x1A0;
    EXPECT_FALSE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);

    EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
    EXPECT_TRUE(hw()->mac.autoneg_failed);
    EXPECT_FALSE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);
    EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
    EXPECT_EQ(Reg(AMBR_CTRL) & (AMBR_CTRL_SLU | AMBR_CTRL_FD), AMBR_CTRL_SLU | AMBR_CTRL_FD);
    EXPECT_FALSE(Reg(AMBR_TX_CONFIG_WORD) & AMBR_TXCW_ANE);
    const u32 status = ambr_read_reg(hw(), AMBR_STATUS);
    EXPECT_TRUE(status & AMBR_STATUS_LU);
    EXPECT_TRUE(status & AMBR_STATUS_FD);

    // The partner sends its configuration again: autonegotiation is back.
    model().pci().SetFiberPartner(FiberPartner::kAutonegotiating);
    EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
    EXPECT_FALSE(Reg(AMBR_CTRL) & AMBR_CTRL_SLU);
    EXPECT_TRUE(Reg(AMBR_TX_CONFIG_WORD) & AMBR_TXCW_ANE);
    EXPECT_TRUE(hw()->mac.serdes_has_link);
    Wait(20);
    EXPECT_TRUE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, PciFiberTest,
                         testing::Values(AMBR_DEV_ID_AMBRIB_FIBER, AMBR_DEV_ID_AMBRIC_FIBER));

TEST_F(PciTest, FiberWithoutSignalStaysDown) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID_AMBRIC_FIBER, 0, {{"fiber_partner", "none"}}), AMBR_SUCCESS);
  CaptureDebug();
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), testing::HasSubstr("No signal detected"));
  for (int i = 0; i < 2; i++) EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.autoneg_failed);
  EXPECT_FALSE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);
}

// ---- AmbriB: management pins, forced link, TBI ----

TEST_F(PciTest, AmbriBPinsReachThePhy) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.id, AMBR_PHY_ID_M88_AMBRIB);  // read over the pins at set-up
  ASSERT_EQ(hw()->phy.ops.write_reg(hw(), 16, 0x0A5C), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 16), 0x0A5C);
  phy_->Set(0, 16, 0x8001);
  u16 value = 0;
  ASSERT_EQ(hw()->phy.ops.read_reg(hw(), 16, &value), AMBR_SUCCESS);
  EXPECT_EQ(value, 0x8001);

  // Out of range: refused before a pin moves.
  CaptureDebug();
  Trace(true);
  EXPECT_EQ(hw()->phy.ops.read_reg(hw(), 32, &value), AMBR_ERR_PARAM);
  EXPECT_EQ(hw()->phy.ops.write_reg(hw(), 32, 0), AMBR_ERR_PARAM);
  EXPECT_EQ(Count(Accesses(), true, AMBR_CTRL), 0);
  Trace(false);
  EXPECT_THAT(Debug(), testing::HasSubstr("PHY Address 32 is out of range"));

  // Nothing answering reads as all ones.
  bus_.SetAbsent(1, true);
  ASSERT_EQ(hw()->phy.ops.read_reg(hw(), 2, &value), AMBR_SUCCESS);
  EXPECT_EQ(value, 0xFFFF);
}

TEST_F(PciTest, AmbriBPhyResetLineResetsThePhy) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  const u32 resets = phy_->resets();
  ASSERT_EQ(hw()->phy.ops.reset(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->resets(), resets + 1);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & (AMBR_CTRL_EXT_SDP4_DIR | AMBR_CTRL_EXT_SDP4_DATA),
            AMBR_CTRL_EXT_SDP4_DIR | AMBR_CTRL_EXT_SDP4_DATA);
}

TEST_F(PciTest, CopperLinkCheckOfAForcedLinkIsNothingToResolve) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriC, 0), AMBR_PHY_ID_M88_AMBRIC), AMBR_SUCCESS);
  hw()->mac.autoneg = false;
  hw()->mac.forced_speed_duplex = AMBR_FORCED_100_FULL;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  Wait(1500);
  hw()->mac.get_link_status = true;
  EXPECT_EQ(ambr_check_for_link(hw()), AMBR_ERR_CONFIG);
  EXPECT_TRUE(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_LU);
}

TEST_F(PciTest, AmbriBForced10LinkCycle) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  hw()->mac.autoneg = false;
  hw()->mac.forced_speed_duplex = AMBR_FORCED_10_FULL;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Window(0x0019), 0x0000);  // the cycle ends with the window cleared
  bool link = false;
  ASSERT_EQ(ambr_phy_has_link_generic(hw(), 1, 0, &link), AMBR_SUCCESS);
  EXPECT_TRUE(link);
}

TEST_F(PciTest, AmbriBTbiStatisticsCorrection) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  ambr_set_tbi_compatibility_AmbriB(hw(), true);
  ambr_set_tbi_sbp_AmbriB(hw(), true);
  ASSERT_TRUE(ambr_tbi_sbp_enabled_AmbriB(hw()));
  const u8 unicast[6] = {0x02, 0, 0, 0, 0, 1};
  const u8 multicast[6] = {0x01, 0, 0x5E, 0, 0, 1};
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u8 half_broadcast[6] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02};  // not broadcast
  struct BinCase {
    u32 frame_length;
    int bin_up;    // -1: none
    int bin_down;  // -1: none
  };
  for (const BinCase& b : {BinCase{65, 0, 1},
                           {128, 1, 2},
                           {256, 2, 3},
                           {512, 3, 4},
                           {1024, 4, 5},
                           {1523, 5, -1},
                           {100, -1, -1}}) {
    SCOPED_TRACE(b.frame_length);
    u64 stats[AMBR_TBI_STAT_COUNT] = {};
    for (u32 i = 0; i < 6; i++) stats[AMBR_TBI_STAT_RX_64 + i] = 10;
    stats[AMBR_TBI_STAT_CRC_ERRORS] = 3;
    ambr_tbi_fix_rx_stats_AmbriB(hw(), stats, b.frame_length, unicast, 1522);
    EXPECT_EQ(stats[AMBR_TBI_STAT_CRC_ERRORS], 2u);
    EXPECT_EQ(stats[AMBR_TBI_STAT_RX_GOOD], 1u);
    EXPECT_EQ(stats[AMBR_TBI_STAT_RX_GOOD_OCTETS], b.frame_length - 1);
    for (int i = 0; i < 6; i++) {
      const u64 expected = 10 + (i == b.bin_up) - (i == b.bin_down);
      EXPECT_EQ(stats[AMBR_TBI_STAT_RX_64 + i], expected) << "bin " << i;
    }
  }
  // Counters at 0 stay at 0; broadcast needs all six bytes.
  u64 stats[AMBR_TBI_STAT_COUNT] = {};
  ambr_tbi_fix_rx_stats_AmbriB(hw(), stats, 65, broadcast, 64);
  EXPECT_EQ(stats[AMBR_TBI_STAT_CRC_ERRORS], 0u);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_64 + 1], 0u);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_OVERSIZE], 0u);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_64], 1u);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_BROADCAST], 1u);
  ambr_tbi_fix_rx_stats_AmbriB(hw(), stats, 100, half_broadcast, 1522);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_BROADCAST], 1u);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_MULTICAST], 1u);  // a group address, not broadcast
  ambr_tbi_fix_rx_stats_AmbriB(hw(), stats, 100, multicast, 1522);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_MULTICAST], 2u);

  // Without store-bad-packets nothing is corrected; AmbriC has no workaround.
  ambr_set_tbi_sbp_AmbriB(hw(), false);
  u64 untouched[AMBR_TBI_STAT_COUNT] = {};
  ambr_tbi_fix_rx_stats_AmbriB(hw(), untouched, 65, unicast, 1522);
  EXPECT_EQ(untouched[AMBR_TBI_STAT_RX_GOOD], 0u);
}

TEST_F(PciTest, TbiWorkaroundIsAmbriBCopperOnly) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriC, 0), AMBR_PHY_ID_M88_AMBRIC), AMBR_SUCCESS);
  CaptureDebug();
  ambr_set_tbi_compatibility_AmbriB(hw(), true);
  EXPECT_FALSE(ambr_tbi_compatibility_enabled_AmbriB(hw()));
  EXPECT_THAT(Debug(), testing::HasSubstr("TBI compatibility workaround for AmbriB only."));
}

// ---- AmbriC: the VLAN-filter erratum ----

TEST_F(PciTest, AmbriCVlanWriteKeepsTheEvenEntry) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriC, 0), AMBR_PHY_ID_M88_AMBRIC), AMBR_SUCCESS);
  ambr_write_vfta_generic(hw(), 2, 0x11111111);
  // The erratum: a plain write to the odd entry lands on the even one too.
  ambr_write_vfta_generic(hw(), 3, 0x33333333);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 8), 0x33333333u);

  ambr_write_vfta_generic(hw(), 2, 0x11111111);
  hw()->mac.ops.write_vfta(hw(), 3, 0x44444444);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 12), 0x44444444u);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 8), 0x11111111u);
  hw()->mac.ops.write_vfta(hw(), 2, 0x22222222);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 8), 0x22222222u);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 12), 0x44444444u);
}

// ---- AmbriD to AmbriF ----

TEST_F(PciTest, AmbriE2PhyModeFromNvmWord7) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriE_2, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  for (u16 word : {u16{0x7FFF}, u16{0xFFFF}, u16{0x8000}}) {
    SCOPED_TRACE(word);
    model().nvm().words()[7] = word;
    EXPECT_EQ(ambr_set_phy_mode_AmbriD(hw()), AMBR_SUCCESS);
    EXPECT_EQ(phy_->Window(0x000B), word == 0x8000 ? 0x8104 : 0);
  }
  // Type 8 never reads the word.
  hw()->mac.type = ambr_AmbriF_2;
  phy_->SetWindow(0x000B, 0);
  EXPECT_EQ(ambr_set_phy_mode_AmbriD(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Window(0x000B), 0);
}

TEST_F(PciTest, AmbriF2SerdesAmplitudeThenVco) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID_AMBRIF_T8_SERDES, AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  model().nvm().words()[6] = 0x00A7;
  phy_->SetWindow(5, 0x0101);
  phy_->SetWindow(4, 0x0001);
  u16 page = 0x0019;
  ASSERT_EQ(hw()->phy.ops.write_reg(hw(), AMBR_M88_PHY_PAGE_ADDR, page), AMBR_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.setup_physical_interface(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 26), 0x0007);
  EXPECT_EQ(phy_->Window(5), 0x0001);
  EXPECT_EQ(phy_->Window(4), 0x0801);
  ASSERT_EQ(hw()->phy.ops.read_reg(hw(), AMBR_M88_PHY_PAGE_ADDR, &page), AMBR_SUCCESS);
  EXPECT_EQ(page, 0x0019);
}

TEST_F(PciTest, AmbriDSecondFunctionFlipsTheLastAddressBit) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  model().nvm().words()[2] = 0x0A55;
  for (u16 func : {u16{0}, u16{1}}) {
    hw()->bus.func = func;
    ASSERT_EQ(hw()->mac.ops.read_mac_addr(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->mac.addr[5], func == 0 ? 0x0A : 0x0B);
    EXPECT_EQ(hw()->mac.perm_addr[5], hw()->mac.addr[5]);
  }
}

class PciMicrowireTest : public PciTest, public testing::WithParamInterface<u32> {};

TEST_P(PciMicrowireTest, SizeFromEecd) {
  const u32 words = GetParam();
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriF, 0), AMBR_PHY_ID_M88_AMBRID,
                       {{"nvm_words", words}, {"nvm_address_bits", words == 64 ? 6u : 8u}}),
            AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.word_size, words);
  EXPECT_EQ(ambr_validate_nvm_checksum(hw()), AMBR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Words, PciMicrowireTest, testing::Values(64u, 256u));

// ---- AmbriG and AmbriH ----

TEST_F(PciTest, AmbriGSpiSizeFromWord0x12) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG_2, 0), AMBR_PHY_ID_TARN,
                       {{"nvm", "spi"}, {"nvm_words", 1024u}, {"nvm_address_bits", 16u}}),
            AMBR_SUCCESS);
  for (auto [bits, words] : {std::pair{0u, 64u}, {3u, 1024u}, {1u, 256u}}) {
    SCOPED_TRACE(bits);
    model().nvm().words()[0x12] = static_cast<u16>(bits << 10);
    ResetRecord();
    UseIoWindow();
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
    EXPECT_EQ(hw()->nvm.type, ambr_nvm_eeprom_spi);
    EXPECT_EQ(hw()->nvm.word_size, words);
  }
}

TEST_F(PciTest, AmbriGCableLengthFromAgcIndexes) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  const u32 agc[] = {0x1172, 0x1272, 0x1472, 0x1872};
  const auto set = [&](std::array<u16, 4> indexes) {
    for (int i = 0; i < 4; i++) TarnSet(*phy_, agc[i], static_cast<u16>(indexes[i] << 7));
  };
  set({20, 30, 30, 30});
  ASSERT_EQ(hw()->phy.ops.get_cable_length(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.min_cable_length, 15);
  EXPECT_EQ(hw()->phy.max_cable_length, 35);
  EXPECT_EQ(hw()->phy.cable_length, 25);
  set({100, 100, 100, 100});  // sum 400: the plain average
  ASSERT_EQ(hw()->phy.ops.get_cable_length(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 110);
  set({30, 0, 30, 30});
  EXPECT_EQ(hw()->phy.ops.get_cable_length(hw()), AMBR_ERR_PHY);
  set({30, 30, 30, 127});
  EXPECT_EQ(hw()->phy.ops.get_cable_length(hw()), AMBR_ERR_PHY);
}

class AmbriGLinkTest : public PciTest {
 protected:
  void SetUp() override {
    PciTest::SetUp();
    ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG_2, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = 0x002F;
  }
  u16 Dsp(int channel) { return TarnGet(*phy_, kDsp[channel]); }
  static constexpr u32 kDsp[] = {0x1171, 0x1271, 0x1471, 0x1871};
};

TEST_F(AmbriGLinkTest, DspAdjustedOnALongCableAndUndoneAtLinkLoss) {
  phy_->SetCableLength(80);
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  Wait(1500);
  for (u32 reg : kDsp) TarnSet(*phy_, reg, 0xC123);
  EXPECT_EQ(hw()->dev_spec.AmbriG.dsp_config, AMBR_DSP_CONFIG_ENABLED);
  hw()->mac.get_link_status = true;
  ASSERT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriG.dsp_config, AMBR_DSP_CONFIG_ACTIVATED);
  EXPECT_GE(hw()->phy.min_cable_length, 50);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Dsp(i), 0x0123) << i;

  sim::ambri::LinkPartner gone;
  gone.connected = false;
  phy_->SetPartner(gone);
  hw()->mac.get_link_status = true;
  ASSERT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriG.dsp_config, AMBR_DSP_CONFIG_ENABLED);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Dsp(i), 0x8123) << i;
  EXPECT_EQ(TarnGet(*phy_, 0x2F5B), 0u);  // restored after the sequence
}

TEST_F(AmbriGLinkTest, FfeSwitchedAfterIdleErrorsOnAShortCable) {
  phy_->SetCableLength(10);
  phy_->SetIdleErrors(2);
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  Wait(1500);
  hw()->mac.get_link_status = true;
  ASSERT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriG.ffe_config, AMBR_FFE_CONFIG_ACTIVE);
  EXPECT_EQ(TarnGet(*phy_, 0x1F35), 0x0069);
  EXPECT_EQ(hw()->dev_spec.AmbriG.dsp_config, AMBR_DSP_CONFIG_ENABLED);

  // Without idle errors the FFE stays as it is.
  hw()->dev_spec.AmbriG.ffe_config = AMBR_FFE_CONFIG_ENABLED;
  TarnSet(*phy_, 0x1F35, 0x002A);
  phy_->SetIdleErrors(0);
  EXPECT_EQ(ambr_config_dsp_after_link_change_AmbriG(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriG.ffe_config, AMBR_FFE_CONFIG_ENABLED);
  EXPECT_EQ(TarnGet(*phy_, 0x1F35), 0x002A);
}

// The FFE switches once more than 5 idle errors are counted after the
// first read (which only clears the count): 6 switch it, 5 do not.
TEST_F(AmbriGLinkTest, FfeSwitchesOnlyAboveFiveIdleErrors) {
  phy_->SetCableLength(10);
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  Wait(1500);
  model().SetLink(true, 1000, true);
  for (const auto& [total, active] : {std::pair{9u, true}, std::pair{8u, false}}) {
    SCOPED_TRACE(total);
    hw()->dev_spec.AmbriG.ffe_config = AMBR_FFE_CONFIG_ENABLED;
    TarnSet(*phy_, 0x1F35, 0x002A);
    phy_->SetIdleErrors(3, total);  // 3 a read: the first read's 3 are not counted
    EXPECT_EQ(ambr_config_dsp_after_link_change_AmbriG(hw(), true), AMBR_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.AmbriG.ffe_config == AMBR_FFE_CONFIG_ACTIVE, active);
    EXPECT_EQ(TarnGet(*phy_, 0x1F35), active ? 0x0069 : 0x002A);
  }
}

TEST_F(AmbriGLinkTest, D3LpluOnlyForSlowAdvertisements) {
  TarnSet(*phy_, 20, 0);
  hw()->phy.autoneg_advertised = 0x0008;
  EXPECT_EQ(hw()->phy.ops.set_d3_lplu_state(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 20), 0u);
  hw()->phy.autoneg_advertised = 0x000F;
  EXPECT_EQ(hw()->phy.ops.set_d3_lplu_state(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 20), AMBR_TARN_REG20_D3_LPLU);
  EXPECT_EQ(hw()->phy.ops.set_d3_lplu_state(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 20), 0u);
}

TEST_F(PciTest, AmbriGScriptSkipsItsWritesWhenTheSavedRegisterIsUnread) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  ambr_init_script_state_AmbriG(hw(), true);
  ASSERT_EQ(ambr_phy_init_script_AmbriG(hw()), AMBR_SUCCESS);
  EXPECT_EQ(TarnGet(*phy_, 0x1F71), 0xBD21);
  EXPECT_EQ(TarnGet(*phy_, 0x2010), 0x0008);
  TarnSet(*phy_, 0x1F71, 0);
  bus_.FailRegister(1, 0x2F5B & 0x1F, true);
  EXPECT_NE(ambr_phy_init_script_AmbriG(hw()), AMBR_SUCCESS);
  EXPECT_EQ(TarnGet(*phy_, 0x1F71), 0u);
}

TEST_F(PciTest, AmbriHCalibrationCorrection) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriH, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  ambr_init_script_state_AmbriG(hw(), true);
  struct {
    u16 value;
    u16 corrected;
  } cases[] = {
      {0x3A50, 0x3A50 - 0x0080 - 0x0010},  // coarse above the middle: one step each
      {0x3A40, 0x3540},                    // coarse at the middle: fine - 0x500
      {0x3240, 0x3040},                    // fine below 0x500 stops at 0
      {0x3A30, 0x3A30},                    // coarse below the middle: as read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TarnSet(*phy_, 0x20D1, 0);
    TarnSet(*phy_, 0x20D0, c.value);
    ASSERT_EQ(ambr_phy_init_script_AmbriG(hw()), AMBR_SUCCESS);
    EXPECT_EQ(TarnGet(*phy_, 0x20DC), c.corrected);
    EXPECT_EQ(TarnGet(*phy_, 0x20DE), 0x0002);
  }
}

TEST_F(PciTest, AmbriHFifoWorkaroundThresholds) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriH, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  ambr_dev_spec_AmbriG& spec = hw()->dev_spec.AmbriG;
  ambr_write_reg(hw(), AMBR_PBA, 0x00100030);  // 48 KB receive, 16 KB transmit
  ASSERT_EQ(ambr_init_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(spec.tx_fifo_start, 0x30u << 7);
  EXPECT_EQ(spec.tx_fifo_size, 0x10u << 10);

  // A frame of 0x3D1 bytes (0x3F0 in the FIFO) never needs the reset.
  spec.tx_fifo_head = spec.tx_fifo_size;
  model().faults().Set("pci.tx_fifo_busy");
  EXPECT_EQ(ambr_fifo_workaround_AmbriH(hw(), 0x3D1), AMBR_SUCCESS);
  // 0x3E1 (0x400): compared with the room left.
  spec.tx_fifo_head = spec.tx_fifo_size - 0x21;  // 0x400 + head < size + 0x3E0
  EXPECT_EQ(ambr_fifo_workaround_AmbriH(hw(), 0x3E1), AMBR_SUCCESS);
  spec.tx_fifo_head = spec.tx_fifo_size - 0x20;
  EXPECT_EQ(ambr_fifo_workaround_AmbriH(hw(), 0x3E1), AMBR_ERR_TX_FIFO_NOT_READY);
  EXPECT_EQ(spec.tx_fifo_head, spec.tx_fifo_size - 0x20);
  model().faults().Clear("pci.tx_fifo_busy");
  EXPECT_EQ(ambr_fifo_workaround_AmbriH(hw(), 0x3E1), AMBR_SUCCESS);
  EXPECT_EQ(spec.tx_fifo_head, 0u);
  for (u32 reg : {0x3410u, 0x3418u, 0x3420u, 0x3428u}) EXPECT_EQ(Reg(reg), spec.tx_fifo_start);
  // The largest lengths do not wrap to a small footprint.
  spec.tx_fifo_head = spec.tx_fifo_size - 0x10;
  model().faults().Set("pci.tx_fifo_busy");
  EXPECT_EQ(ambr_fifo_workaround_AmbriH(hw(), 0xFFF0), AMBR_ERR_TX_FIFO_NOT_READY);
  model().faults().Clear("pci.tx_fifo_busy");

  // The head wraps only past the size.
  spec.tx_fifo_head = spec.tx_fifo_size - 0x40;
  ambr_update_tx_fifo_head_AmbriH(hw(), 0x21);  // footprint 0x40
  EXPECT_EQ(spec.tx_fifo_head, spec.tx_fifo_size);
  ambr_update_tx_fifo_head_AmbriH(hw(), 0x21);
  EXPECT_EQ(spec.tx_fifo_head, 0x40u);
}

TEST_F(PciTest, AmbriHTtlWorkaroundAlternates) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriH, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  sim::ambri::LinkPartner gone;
  gone.connected = false;
  phy_->SetPartner(gone);
  ambr_set_ttl_workaround_state_AmbriG(hw(), true);
  // No parallel-detection fault: nothing written.
  TarnSet(*phy_, 0x1F33, 0x7777);
  EXPECT_EQ(ambr_tarn_ttl_workaround_AmbriH(hw()), AMBR_SUCCESS);
  EXPECT_EQ(TarnGet(*phy_, 0x1F33), 0x7777);

  phy_->SetParallelDetectionFault(true);
  std::vector<u16> written;
  for (int i = 0; i < 12; i++) {
    ASSERT_EQ(ambr_tarn_ttl_workaround_AmbriH(hw()), AMBR_SUCCESS);
    written.push_back(TarnGet(*phy_, 0x1F33));
  }
  EXPECT_THAT(written, testing::ElementsAre(2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 2));
  EXPECT_EQ(hw()->dev_spec.AmbriG.ttl_counter, 2);
}

TEST_F(PciTest, AmbriHSecondTypeHasNoTtlWorkaround) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriH_2, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  ambr_set_ttl_workaround_state_AmbriG(hw(), true);
  EXPECT_FALSE(ambr_ttl_workaround_enabled_AmbriG(hw()));
}

// ---- Set-up, init and statistics details ----

// AmbriA's init: the VLAN filter cleared, the priority bit as asked, every
// receive address but the first cleared; revision 2 holds the receiver in
// reset around the addresses.
TEST_F(PciTest, AmbriAInitClearsTheTablesAndSetsThePriorityAsAsked) {
  Start(AMBR_DEV_ID(ambr_AmbriA, 0), {{"revision", 2u}});
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  for (const bool priority : {false, true}) {
    SCOPED_TRACE(priority);
    hw()->dev_spec.AmbriA.ctrl_priority_flag = priority;
    ambr_write_vfta_generic(hw(), 5, 0x5555);
    const u8 address[6] = {0x02, 0, 0, 0, 0, 0x0E};
    ASSERT_EQ(hw()->mac.ops.rar_set(hw(), const_cast<u8*>(address), 14), AMBR_SUCCESS);
    Trace(true);
    hw()->mac.ops.init_hw(hw());
    std::vector<u32> rctl;
    for (const Access& a : Accesses()) {
      if (a.write && a.offset == AMBR_RCTL) rctl.push_back(a.value);
    }
    Trace(false);
    EXPECT_EQ(ambr_read_reg(hw(), AMBR_VLAN_FILTER + 4 * 5), 0u);
    EXPECT_EQ(ambr_read_rar(hw(), 14, 1), 0u);
    EXPECT_EQ((ambr_read_reg(hw(), AMBR_CTRL) & AMBR_CTRL_PRIORITY) != 0, priority);
    EXPECT_THAT(rctl, testing::ElementsAre(1u, 0u));
  }
}

// Without MWI in the saved command word the revision-2 reset does not set
// it again.
TEST_F(PciTest, AmbriARevision2LeavesMwiOffWhenItWasOff) {
  Start(AMBR_DEV_ID(ambr_AmbriA, 0), {{"revision", 2u}});
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  adapter()->InitFlags |= 1u << 27;
  hw()->bus.pci_cmd_word = 0x0006;
  model().function().SetTracing(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  std::vector<u32> command_writes;
  for (const sim::AccessRecord& r : model().function().TakeTrace()) {
    if (r.kind == sim::AccessKind::kConfigWrite && r.offset == 0x04)
      command_writes.push_back(static_cast<u32>(r.value) & 0x10);
  }
  model().function().SetTracing(false);
  EXPECT_THAT(command_writes, testing::ElementsAre(0u));
}

// AmbriA's flow-control address, type and timer, and its six address bytes.
TEST_F(PciTest, AmbriALinkWritesTheFlowControlFrameAndReadsAllSixBytes) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriA, 0), 0), AMBR_SUCCESS);
  hw()->fc.pause_time = 0x0680;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_FC_ADDR_LOW), 0x00C28001u);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_FC_ADDR_HIGH), 0x0100u);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_FC_TYPE), 0x8808u);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_FC_TX_TIMER), 0x0680u);
  ASSERT_EQ(hw()->mac.ops.read_mac_addr(hw()), AMBR_SUCCESS);
  for (int i = 0; i < 6; i++) {
    const u16 word = model().nvm().words()[i / 2];
    EXPECT_EQ(hw()->mac.addr[i], static_cast<u8>(i % 2 ? word >> 8 : word)) << i;
  }
}

// Each group's clear reads the whole of its statistics list, the last
// register included.
TEST_F(PciTest, AmbriAStatisticsClearReachesTheLastRegisterOfItsList) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriA, 0), 0), AMBR_SUCCESS);
  regs().Poke(0x40EC, 5);
  hw()->mac.ops.clear_hw_cntrs(hw());
  EXPECT_EQ(Reg(0x40EC), 0u);
}

class PciStatisticsTest : public PciTest,
                          public testing::WithParamInterface<std::pair<ambr_mac_type, u32>> {};

TEST_P(PciStatisticsTest, TheClearReadsTheLastRegisterOfTheList) {
  const auto [type, last] = GetParam();
  const u32 phy_id = type == ambr_AmbriB   ? AMBR_PHY_ID_M88_AMBRIB
                     : type >= ambr_AmbriG ? AMBR_PHY_ID_TARN
                                           : AMBR_PHY_ID_M88_AMBRID;
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(type, 0), phy_id), AMBR_SUCCESS);
  regs().Poke(last, 5);
  hw()->mac.ops.clear_hw_cntrs(hw());
  EXPECT_EQ(Reg(last), 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, PciStatisticsTest,
                         testing::Values(std::pair{ambr_AmbriB, 0x40FCu},
                                         std::pair{ambr_AmbriD, 0x40BCu},
                                         std::pair{ambr_AmbriG, 0x40BCu}));

// The PHY stays powered while manageability asks for it (MNG_CTRL bit 0).
TEST_F(PciTest, AManagedPhyIsNotPoweredDown) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  for (const u32 manc : {1u, 0u}) {
    SCOPED_TRACE(manc);
    phy_->Set(0, 0, 0x1140);
    regs().Poke(AMBR_MNG_CTRL, manc);
    hw()->phy.ops.power_down(hw());
    EXPECT_EQ((phy_->Get(0, 0) & 0x0800) != 0, manc == 0);
  }
}

// ---- AmbriB and AmbriC ----

// The TBI workaround starts switched off on AmbriB's fiber boards; AmbriB
// copper keeps what its caller set.
TEST_F(PciTest, TbiStaysAsSetOnAmbriBCopperAndIsOffOnAmbriBFiber) {
  Start(AMBR_DEV_ID(ambr_AmbriB, 0));
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  hw()->dev_spec.AmbriB.tbi_compatibility = 1;
  ASSERT_EQ(ambr_init_mac_params_AmbriB(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriB.tbi_compatibility, 1u);
  hw()->device_id = AMBR_DEV_ID_AMBRIB_FIBER;
  ASSERT_EQ(ambr_init_mac_params_AmbriB(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriB.tbi_compatibility, 0u);
  // Store-bad-packets needs the workaround on.
  ambr_set_tbi_sbp_AmbriB(hw(), true);
  EXPECT_FALSE(ambr_tbi_sbp_enabled_AmbriB(hw()));
}

// AmbriB's link set-up takes the software pins from NVM word 0x0F; an
// unreadable word stops it. AmbriB's MAC is forced to the PHY's speed and
// duplex, AmbriC's is not.
TEST_F(PciTest, AmbriBLinkSetUpTakesThePinsAndForcesTheMac) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x002F;
  model().nvm().words()[0x0F] = 0x12A5;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  // Bits 4-7 of the word in bits 8-11 (bit 8 is the PHY reset line's
  // direction the set-up raises after).
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & 0x0E00, 0x0A00u);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_CTRL) & (AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX),
            AMBR_CTRL_FRCSPD | AMBR_CTRL_FRCDPX);
  hw()->nvm.ops.read = [](struct ambr_hw* h, u16 offset, u16 words, u16* data) {
    return offset == 0x0F ? AMBR_ERR_NVM : ambr_read_nvm_microwire(h, offset, words, data);
  };
  EXPECT_EQ(ambr_setup_link(hw()), AMBR_ERR_NVM);
}

// At link AmbriB's MAC takes the speed and duplex the PHY resolved.
TEST_F(PciTest, AmbriBMacTakesTheResolvedSpeedAndDuplex) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x002F;
  struct Case {
    u16 abilities;
    u32 ctrl;  // speed field and full duplex
  };
  for (const Case& c : {Case{sim::kAbility1000Full, AMBR_CTRL_SPEED_1000 | AMBR_CTRL_FD},
                        Case{sim::kAbility100Half, AMBR_CTRL_SPEED_100}}) {
    SCOPED_TRACE(c.abilities);
    sim::LinkPartner partner;
    partner.abilities = c.abilities;
    phy_->SetPartner(partner);
    Wait(1500);
    ASSERT_EQ(ambr_config_mac_to_phy_AmbriB(hw()), AMBR_SUCCESS);
    EXPECT_EQ(ambr_read_reg(hw(), AMBR_CTRL) & (AMBR_CTRL_SPEED_MASK | AMBR_CTRL_FD), c.ctrl);
  }
}

// With the TBI workaround on, store-bad-packets follows the speed.
TEST_F(PciTest, AmbriBTbiStoreBadPacketsFollowsTheSpeed) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  ambr_set_tbi_compatibility_AmbriB(hw(), true);
  for (const u16 speed : {u16{AMBR_SPEED_1000}, u16{AMBR_SPEED_100}}) {
    SCOPED_TRACE(speed);
    sim::LinkPartner partner;
    partner.abilities = speed == AMBR_SPEED_1000 ? sim::kAbility1000Full : sim::kAbility100Full;
    phy_->SetPartner(partner);
    Wait(1500);
    model().SetLink(true, speed, true);
    hw()->mac.get_link_status = true;
    ambr_check_for_link(hw());
    const bool engaged = speed == AMBR_SPEED_1000;
    EXPECT_EQ(ambr_tbi_sbp_enabled_AmbriB(hw()), engaged);
    EXPECT_EQ((Reg(AMBR_RCTL) & AMBR_RCTL_SBP) != 0, engaged);
  }
}

// The forced 10 Mb/s link cycle's window writes in order.
TEST_F(PciTest, AmbriBForced10LinkCycleWritesTheWindowInOrder) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  bus_.TakeAccesses();
  ASSERT_EQ(ambr_forced_10_link_cycle_AmbriB(hw()), AMBR_SUCCESS);
  std::vector<u16> data;
  for (const auto& a : bus_.TakeAccesses()) {
    if (a.write && a.reg == AMBR_M88_PHY_PAGE_DATA) data.push_back(a.value);
  }
  EXPECT_THAT(data, testing::ElementsAre(0xFFFF, 0xFFF0, 0xFF00, 0x0000));
}

// AmbriB's register range ends at 31; AmbriB's init clears the multicast
// table.
TEST_F(PciTest, AmbriBReachesRegister31AndInitClearsTheMulticastTable) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  u16 value = 0;
  EXPECT_EQ(hw()->phy.ops.read_reg(hw(), 31, &value), AMBR_SUCCESS);
  for (u32 i = 0; i < 128; i++) regs().Poke(AMBR_MTA + 4 * i, 0xFFFFFFFF);
  hw()->mac.ops.init_hw(hw());
  for (u32 i = 0; i < 128; i++) ASSERT_EQ(Reg(AMBR_MTA + 4 * i), 0u) << i;
}

// AmbriC's copper LED is on with the pin low.
TEST_F(PciTest, AmbriCCopperLedIsOnWithThePinLow) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriC, 0), AMBR_PHY_ID_M88_AMBRIC), AMBR_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.led_on(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL) & (AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0), AMBR_CTRL_SWDPIO0);
  ASSERT_EQ(hw()->mac.ops.led_off(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL) & (AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0),
            AMBR_CTRL_SWDPIN0 | AMBR_CTRL_SWDPIO0);
}

// A frame of the maximum size after the correction was counted oversize.
TEST_F(PciTest, AmbriBTbiCorrectionTakesBackAnOversizeCount) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriB, 0), AMBR_PHY_ID_M88_AMBRIB), AMBR_SUCCESS);
  ambr_set_tbi_compatibility_AmbriB(hw(), true);
  ambr_set_tbi_sbp_AmbriB(hw(), true);
  const u8 unicast[6] = {0x02, 0, 0, 0, 0, 1};
  u64 stats[AMBR_TBI_STAT_COUNT] = {};
  stats[AMBR_TBI_STAT_RX_OVERSIZE] = 2;
  ambr_tbi_fix_rx_stats_AmbriB(hw(), stats, 1523, unicast, 1522);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_OVERSIZE], 1u);
  ambr_tbi_fix_rx_stats_AmbriB(hw(), stats, 1500, unicast, 1522);
  EXPECT_EQ(stats[AMBR_TBI_STAT_RX_OVERSIZE], 1u);
}

// ---- AmbriD to AmbriF ----

// The NVM override wins over EECD's size bit.
TEST_F(PciTest, AmbriDNvmOverrideWinsOverTheSizeBit) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRID,
                       {{"nvm_words", 256u}, {"nvm_address_bits", 8u}}),
            AMBR_SUCCESS);
  ASSERT_EQ(hw()->nvm.word_size, 256);
  hw()->nvm.override = ambr_nvm_override_microwire_small;
  ASSERT_EQ(ambr_init_nvm_params_AmbriD(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.word_size, 64);
  EXPECT_EQ(hw()->nvm.address_bits, 6);
}

// AmbriD's init: VLAN EtherType only on types 4 and 5, the transmit queue
// thresholds over whatever the register held, the quad-copper bit.
TEST_F(PciTest, AmbriFQuadCopperInitKeepsTheVlanEtherTypeAndSetsItsBit) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID_AMBRIF_T8_QUAD_COPPER_B, AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  regs().Poke(AMBR_VLAN_ETHERTYPE, 0x8100);
  regs().Poke(0x3828, 0xFFFFFFFF);
  hw()->mac.ops.init_hw(hw());
  EXPECT_EQ(Reg(AMBR_VLAN_ETHERTYPE), 0x8100u);
  EXPECT_EQ(Reg(0x3828), 0xFFC1FFFFu);  // the thresholds over whatever it held
  EXPECT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_QUAD_COPPER, 0u);
}

// ... and on PCI-X keeps the read byte count to the designed maximum (the
// test plays the PCI-X capability's command and status words).
TEST_F(PciTest, AmbriDInitClearsTheVlanEtherTypeAndBoundsTheReadByteCount) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriD, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  regs().Poke(AMBR_VLAN_ETHERTYPE, 0x8100);
  sim::ConfigSpace& config = model().function().config();
  config.SetWritable(0xE6, 2, 0xFFFF);
  config.Set(0xE6, 2, 0x000C);
  config.Set(0xEA, 2, 0x0020);
  hw()->bus.type = ambr_bus_type_pcix;
  hw()->mac.ops.init_hw(hw());
  EXPECT_EQ(Reg(AMBR_VLAN_ETHERTYPE), 0u);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_QUAD_COPPER, 0u);
  EXPECT_EQ(config.Get(0xE6, 2), 0x0004u);
}

// Types 6 and 8 set bit 3 of the m88's register 16 for copper.
TEST_F(PciTest, AmbriE2CopperSetsBit3OfRegister16) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriE_2, 0), AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x002F;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 16) & 0x0008, 0x0008);
}

// The SerDes amplitude takes bits 0-3 of NVM word 6; an unset word writes
// nothing; a fiber board of type 6 gets the VCO step without it.
TEST_F(PciTest, AmbriF2SerdesAmplitudeFromTheLowFourBits) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID_AMBRIF_T8_SERDES, AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  for (const u16 word : {u16{0x00AB}, u16{0xFFFF}}) {
    SCOPED_TRACE(word);
    phy_->Set(0, 26, 0x0100);
    model().nvm().words()[6] = word;
    ASSERT_EQ(ambr_adjust_serdes_amplitude_AmbriD(hw()), AMBR_SUCCESS);
    EXPECT_EQ(phy_->Get(0, 26), word == 0xFFFF ? 0x0100 : 0x000B);
  }
}

TEST_F(PciTest, AmbriE2FiberTakesTheVcoStepOnly) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID_AMBRIE_T6_FIBER, AMBR_PHY_ID_M88_AMBRID), AMBR_SUCCESS);
  model().nvm().words()[6] = 0x0005;
  phy_->Set(0, 26, 0x0100);
  phy_->SetWindow(4, 0x0001);
  hw()->mac.ops.setup_physical_interface(hw());
  EXPECT_EQ(phy_->Get(0, 26), 0x0100);
  EXPECT_EQ(phy_->Window(4), 0x0801);
}

// ---- AmbriG and AmbriH ----

// The first types force MDI and keep the DSP adjustment off; an applied
// FFE goes back with autonegotiation.
TEST_F(PciTest, AmbriGCopperSetUpByType) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x002F;
  hw()->phy.mdix = 0;
  hw()->dev_spec.AmbriG.ffe_config = AMBR_FFE_CONFIG_ACTIVE;
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.mdix, 1);
  EXPECT_EQ(hw()->dev_spec.AmbriG.dsp_config, AMBR_DSP_CONFIG_DISABLED);
  EXPECT_EQ(hw()->dev_spec.AmbriG.ffe_config, AMBR_FFE_CONFIG_ENABLED);
}

// The LED set-up clears bit 5 of register 20, the clean-up restores it.
TEST_F(PciTest, AmbriGLedSetUpAndCleanUpOfRegister20) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  phy_->Set(0, 20, 0x0031);
  ASSERT_EQ(hw()->mac.ops.setup_led(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 20), 0x0011);
  ASSERT_EQ(hw()->mac.ops.cleanup_led(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, 20), 0x0031);
}

// The script holds 0x2F5B at 3 while it writes, then restores it.
TEST_F(PciTest, AmbriGScriptHoldsTheSavedRegisterMeanwhile) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  ambr_init_script_state_AmbriG(hw(), true);
  TarnSet(*phy_, 0x2F5B, 0x1234);
  bus_.TakeAccesses();
  ASSERT_EQ(ambr_phy_init_script_AmbriG(hw()), AMBR_SUCCESS);
  std::vector<u16> hold;
  for (const auto& a : bus_.TakeAccesses()) {
    if (a.write && a.reg == (0x2F5B & 0x1F)) hold.push_back(a.value);
  }
  EXPECT_THAT(hold, testing::ElementsAre(0x0003, 0x1234));
}

// After a speed downgrade the duplex is the partner's at the speed the link
// runs: half without its autonegotiation or without its full-duplex bit.
TEST_F(PciTest, AmbriGDowngradedDuplexIsThePartners) {
  ASSERT_EQ(StartBoard(AMBR_DEV_ID(ambr_AmbriG, 0), AMBR_PHY_ID_TARN), AMBR_SUCCESS);
  hw()->phy.speed_downgraded = true;
  u16 speed = 0, duplex = 0;
  // No partner: no autonegotiation seen, half duplex at any speed.
  for (const u32 mbps : {100u, 1000u}) {
    model().SetLink(true, mbps, true);
    ASSERT_EQ(hw()->mac.ops.get_link_up_info(hw(), &speed, &duplex), AMBR_SUCCESS);
    EXPECT_EQ(duplex, AMBR_HALF_DUPLEX) << mbps;
  }
  // A partner with 100 full but not 10 full, the link at 10 Mb/s.
  sim::LinkPartner partner;
  partner.abilities = sim::kAbility10Half | sim::kAbility100Full;
  phy_->SetPartner(partner);
  phy_->Set(0, 4, 0x0021);  // this PHY advertises 10 half only
  phy_->Set(0, 9, 0x0000);
  phy_->Write(1, 0, 0x1340);  // restart autonegotiation
  Wait(1500);
  model().SetLink(true, 10, true);
  ASSERT_EQ(hw()->mac.ops.get_link_up_info(hw(), &speed, &duplex), AMBR_SUCCESS);
  EXPECT_EQ(speed, AMBR_SPEED_10);
  EXPECT_EQ(duplex, AMBR_HALF_DUPLEX);
  hw()->phy.speed_downgraded = false;
  ASSERT_EQ(hw()->mac.ops.get_link_up_info(hw(), &speed, &duplex), AMBR_SUCCESS);
  EXPECT_EQ(duplex, AMBR_FULL_DUPLEX);
}

// The DSP adjustment starts at a minimum cable length of 50 m.
TEST_F(AmbriGLinkTest, DspAdjustedFromFiftyMetres) {
  struct Case {
    u16 metres;  // the model's cable: the estimate's table value
    bool adjusted;
  };
  for (const Case& c : {Case{60, true}, Case{50, false}}) {
    SCOPED_TRACE(c.metres);
    hw()->dev_spec.AmbriG.dsp_config = AMBR_DSP_CONFIG_ENABLED;
    phy_->SetCableLength(c.metres);
    ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
    Wait(1500);
    ASSERT_EQ(ambr_config_dsp_after_link_change_AmbriG(hw(), true), AMBR_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.AmbriG.dsp_config,
              c.adjusted ? AMBR_DSP_CONFIG_ACTIVATED : AMBR_DSP_CONFIG_ENABLED);
  }
}

}  // namespace
