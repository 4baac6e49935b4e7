// The DovraEF link code: the internal link recipes (KR, KX4, iXFI, SGMII,
// SFP speed) as the side-band accesses they make, the CS4227 retimer's
// check and reset against the model's retimer and port expander, and the
// external copper PHYs (alarms, LASI, internal link following the PHY,
// LPLU, LEDs, clause-22 access) against the model's PHYs.
#include <map>
#include <tuple>
#include <vector>

#include "dovra_DovraEf_link.h"
#include "dovra_fixture.h"

namespace dovra_DovraEf_link_test {
namespace {

using dovratest::DovraTest;
using namespace dovraef;
namespace d = nalids::dovra;

// The side-band fabric as the recipes see it: a register store per
// (target, offset) with every access logged, and one offset (or every
// access from the n-th on, counting from 1) that can fail.
struct SideBand {
  struct Access {
    bool write;
    u32 target, offset, value;
  };
  std::map<std::pair<u32, u32>, u32> regs;
  std::vector<Access> log;
  u32 fail_offset = 0xFFFFFFFF;
  size_t fail_from = SIZE_MAX;
  bool fails(u32 offset) const { return offset == fail_offset || log.size() >= fail_from; }
  std::vector<Access> writes() const {
    std::vector<Access> w;
    for (const Access& a : log)
      if (a.write) w.push_back(a);
    return w;
  }
  u32 at(u32 offset, u32 target = 0) { return regs[{target, offset}]; }
};
SideBand* g_sb = nullptr;

s32 SbRead(struct dovra_hw*, u32 offset, u32 target, u32* value) {
  g_sb->log.push_back({false, target, offset, 0});
  if (g_sb->fails(offset)) return DOVRA_ERR_PHY;
  *value = g_sb->regs[{target, offset}];
  return DOVRA_SUCCESS;
}
s32 SbWrite(struct dovra_hw*, u32 offset, u32 target, u32 value) {
  g_sb->log.push_back({true, target, offset, value});
  if (g_sb->fails(offset)) return DOVRA_ERR_PHY;
  g_sb->regs[{target, offset}] = value;
  return DOVRA_SUCCESS;
}

std::vector<std::pair<u32, bool>> g_link_speed_calls;
s32 RecordLinkSpeed(struct dovra_hw*, u32 speed, bool wait) {
  g_link_speed_calls.emplace_back(speed, wait);
  return DOVRA_SUCCESS;
}
u32 g_internal_link_calls = 0;
s32 RecordInternalLink(struct dovra_hw*) {
  g_internal_link_calls++;
  return DOVRA_SUCCESS;
}
u32 Copper(struct dovra_hw*) {
  return dovra_media_type_copper;
}
s32 NoOvertemp(struct dovra_hw*) {
  return DOVRA_SUCCESS;
}
s32 LinkReadUnlocked(struct dovra_hw* hw, u8 addr, u16 reg, u16* val) {
  return dovra_read_i2c_combined_generic_int(hw, addr, reg, val, false);
}
s32 LinkWriteUnlocked(struct dovra_hw* hw, u8 addr, u16 reg, u16 val) {
  return dovra_write_i2c_combined_generic_int(hw, addr, reg, val, false);
}

class DovraEfLinkTest : public DovraTest {
 protected:
  // A record of the board's MAC type on the generic tables, with the
  // side-band slots on `sb_` and the link-speed slot recorded.
  void Start(u16 device_id, const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    for (u32 p = 0; p < model().ports(); p++) Prepare(p);
  }
  void Prepare(u32 p) {
    InstallGeneric(p);
    struct dovra_hw* h = hw(p);
    h->bus.lan_id = static_cast<u8>(p);
    h->mac.ops.read_quell_sb_reg = SbRead;
    h->mac.ops.write_quell_sb_reg = SbWrite;
    h->mac.ops.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraC;
    h->mac.ops.release_swfw_sync = dovra_release_swfw_sync_DovraC;
    h->phy.ops.setup_link_speed = RecordLinkSpeed;
    h->phy.ops.check_overtemp = NoOvertemp;
    h->phy.phy_semaphore_mask = p == 0 ? DOVRA_GSSR_PHY0_SM : DOVRA_GSSR_PHY1_SM;
  }
  void SetUp() override {
    DovraTest::SetUp();
    g_sb = &sb_;
    g_link_speed_calls.clear();
    g_internal_link_calls = 0;
  }
  void TearDown() override {
    g_sb = nullptr;
    DovraTest::TearDown();
  }
  SideBand sb_;
};

// ---- Internal link recipes ----

TEST_F(DovraEfLinkTest, KrSpeedsAdvertiseAndRestartOnThePortsOwnRegisters) {
  struct Case {
    u16 device;
    u32 port;
    u32 speed;
    u32 link_ctrl;               // bits the recipe leaves set
    std::vector<u32> written;    // offsets, in order
  } cases[] = {
      {d::kEKr, 0, 0xA0, 0xA0050000 | 0x00000000,
       {dovraef::DOVRA_KRM_LINK_CTRL_1, dovraef::DOVRA_KRM_LINK_CTRL_1}},
      {d::kEKr, 1, 0x80, 0xA0040000, {0x820C, 0x820C}},
      {d::kFKr, 0, 0x20, 0xA0010000, {0x420C, 0x5054, 0x420C, 0x5054}},
      {d::kFKr, 1, 0xA0, 0xA0050000, {0x820C, 0x9054, 0x820C, 0x9054}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " port " << c.port);
    Start(c.device);
    sb_ = SideBand{};
    const u32 base = c.port ? 0x4000 : 0;
    sb_.regs[{0, 0x420C + base}] = 0x00050700;  // stale KR, KX and speed bits
    EXPECT_EQ(dovra_setup_kr_speeds_DovraEf(hw(c.port), c.speed), DOVRA_SUCCESS);
    std::vector<u32> offsets;
    for (const SideBand::Access& a : sb_.writes()) {
      EXPECT_EQ(a.target, 0u);
      offsets.push_back(a.offset);
    }
    EXPECT_EQ(offsets, c.written);
    EXPECT_EQ(sb_.at(0x420C + base) & 0xE0050000, c.link_ctrl);
    if (c.device == d::kFKr) {
      EXPECT_EQ(sb_.at(0x5054 + base), 0x80000000u | (0x24u << 25));
    }
    StopMachine();
  }
}

TEST_F(DovraEfLinkTest, BackplaneSetUpsByAdvertisedSpeeds) {
  Start(d::kEKr);
  // 2.5 Gb/s KR is the firmware's: nothing touched, even with 10 Gb/s too.
  hw()->phy.autoneg_advertised = DOVRA_LINK_SPEED_2_5GB_FULL | DOVRA_LINK_SPEED_10GB_FULL;
  EXPECT_EQ(dovra_setup_backplane_kr_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(sb_.log.empty());
  hw()->phy.autoneg_advertised = DOVRA_LINK_SPEED_10GB_FULL;
  // Under the manageability veto the link is left as it is.
  regs(0).Poke(DOVRA_MMNGC, 0x1);
  EXPECT_EQ(dovra_setup_backplane_kr_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(sb_.log.empty());
  regs(0).Poke(DOVRA_MMNGC, 0);
  EXPECT_EQ(dovra_setup_backplane_kr_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x420C), 0xA0040000u);

  // KX4: 2.5 Gb/s alone is forced without a restart; with 10 Gb/s it
  // negotiates 10 Gb/s only.
  sb_ = SideBand{};
  sb_.regs[{2, 0x4C}] = 0x20030000;
  hw()->phy.autoneg_advertised = DOVRA_LINK_SPEED_2_5GB_FULL;
  EXPECT_EQ(dovra_setup_backplane_kx4_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x4C, 2), 0x40030700u);
  hw()->phy.autoneg_advertised = DOVRA_LINK_SPEED_2_5GB_FULL | DOVRA_LINK_SPEED_10GB_FULL;
  EXPECT_EQ(dovra_setup_backplane_kx4_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x4C, 2), 0xA0020700u);
  for (const SideBand::Access& a : sb_.log) EXPECT_EQ(a.target, 2u);
}

TEST_F(DovraEfLinkTest, IxfiForcesTheSpeedTunesAndRestartsOnDovraEOnly) {
  Start(d::kEXfi);
  sb_.regs[{0, 0x420C}] = 0x20000400;
  sb_.regs[{0, 0x4634}] = 0x0001FFFF;
  u32 speed = DOVRA_LINK_SPEED_1GB_FULL;
  EXPECT_EQ(dovra_setup_internal_ixfi_DovraEf(hw(), &speed), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x420C), 0x80000200u);  // autonegotiation off, 1 Gb/s, restarted
  EXPECT_EQ(sb_.at(0x4B00), 0x10u);
  EXPECT_EQ(sb_.at(0x4634), 0x0001FFFFu & ~0x00018040u);
  EXPECT_EQ(sb_.at(0x5520), 0x8000000Eu);
  for (const SideBand::Access& a : sb_.log) EXPECT_NE(a.offset, 0x5054u);

  // A speed the link cannot force: refused before any write, after the
  // link control was read (a read that fails gives its own status).
  sb_.log.clear();
  speed = DOVRA_LINK_SPEED_2_5GB_FULL;
  EXPECT_EQ(dovra_setup_internal_ixfi_DovraEf(hw(), &speed), DOVRA_ERR_LINK_SETUP);
  EXPECT_TRUE(sb_.writes().empty());
  sb_.fail_offset = 0x420C;
  EXPECT_EQ(dovra_setup_internal_ixfi_DovraEf(hw(), &speed), DOVRA_ERR_PHY);
  // A tuning step that fails ends the recipe there.
  sb_.fail_offset = 0x4638;
  speed = DOVRA_LINK_SPEED_10GB_FULL;
  EXPECT_EQ(dovra_setup_internal_ixfi_DovraEf(hw(), &speed), DOVRA_ERR_PHY);
  EXPECT_EQ(sb_.log.back().offset, 0x4638u);
  StopMachine();

  Start(d::kF10GT);
  sb_ = SideBand{};
  speed = DOVRA_LINK_SPEED_10GB_FULL;
  EXPECT_EQ(dovra_setup_internal_ixfi_DovraEf(hw(), &speed), DOVRA_ERR_LINK_SETUP);
  EXPECT_TRUE(sb_.log.empty());
}

TEST_F(DovraEfLinkTest, DovraFSgmiiAndSfpModes) {
  Start(d::kFSgmii);
  sb_.regs[{0, 0x9054}] = 0x7E000000;
  EXPECT_EQ(dovra_setup_sgmii_link_dovraf(hw(1), DOVRA_LINK_SPEED_1GB_FULL, true), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x820C), 0x80003200u);
  EXPECT_EQ(sb_.at(0x82A0), 0x00081000u);
  EXPECT_EQ(sb_.at(0x9054), 0x80000000u | (0x13u << 25));
  ASSERT_EQ(g_link_speed_calls.size(), 1u);
  EXPECT_EQ(g_link_speed_calls[0], std::make_pair(DOVRA_LINK_SPEED_1GB_FULL, true));

  // A restart that fails ends the set-up before the PHY's link speed.
  sb_ = SideBand{};
  g_link_speed_calls.clear();
  sb_.fail_from = 7;  // the restart's first read
  EXPECT_EQ(dovra_setup_sgmii_link_dovraf(hw(1), DOVRA_LINK_SPEED_1GB_FULL, true), DOVRA_ERR_PHY);
  EXPECT_EQ(sb_.log.size(), 7u);
  EXPECT_TRUE(g_link_speed_calls.empty());

  sb_ = SideBand{};
  sb_.regs[{0, 0x42A0}] = 0x00081001;
  EXPECT_EQ(dovra_setup_sgmii_fw_link_dovraf(hw(), DOVRA_LINK_SPEED_100_FULL, false),
            DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x420C), 0x80003000u);  // forced speed 0
  EXPECT_EQ(sb_.at(0x42A0), 0x1u);
  EXPECT_EQ(sb_.at(0x5054), 0x80000000u | (0x23u << 25));
  // The link control is written again after the SGMII control.
  std::vector<u32> offsets;
  for (const SideBand::Access& a : sb_.writes()) offsets.push_back(a.offset);
  EXPECT_EQ(offsets, (std::vector<u32>{0x420C, 0x42A0, 0x420C, 0x5054, 0x420C, 0x5054}));
  // That second write failing ends it with its status.
  sb_ = SideBand{};
  sb_.fail_from = 5;
  EXPECT_EQ(dovra_setup_sgmii_fw_link_dovraf(hw(), DOVRA_LINK_SPEED_100_FULL, false),
            DOVRA_ERR_PHY);
  EXPECT_EQ(sb_.log.size(), 5u);

  struct Case {
    u32 speed;
    s32 status;
    u32 mode;
  } cases[] = {{DOVRA_LINK_SPEED_1GB_FULL, DOVRA_SUCCESS, 0x10},
               {DOVRA_LINK_SPEED_10GB_FULL, DOVRA_SUCCESS, 0x18},
               {DOVRA_LINK_SPEED_100_FULL, DOVRA_ERR_LINK_SETUP, 0}};
  for (const Case& c : cases) {
    sb_ = SideBand{};
    sb_.regs[{0, 0x5054}] = 0x7E100000;  // the module kind stays, the old mode goes
    u32 speed = c.speed;
    EXPECT_EQ(dovra_setup_sfp_speed_dovraf(hw(), &speed), c.status);
    if (c.status == DOVRA_SUCCESS)
      EXPECT_EQ(sb_.at(0x5054), 0x80100000u | (c.mode << 25));
    else
      EXPECT_TRUE(sb_.writes().empty());
  }
  // The link mode is read before the speed is looked at.
  sb_ = SideBand{};
  sb_.fail_offset = 0x5054;
  u32 unknown = DOVRA_LINK_SPEED_100_FULL;
  EXPECT_EQ(dovra_setup_sfp_speed_dovraf(hw(), &unknown), DOVRA_ERR_PHY);

  // A link control or link mode that cannot be read ends the restart and
  // the KR set-up with its status.
  for (const u32 offset : {0x420Cu, 0x5054u}) {
    sb_ = SideBand{};
    sb_.fail_offset = offset;
    EXPECT_EQ(dovra_restart_an_internal_phy_dovraef(hw()), DOVRA_ERR_PHY);
    EXPECT_EQ(dovra_setup_kr_speeds_DovraEf(hw(), DOVRA_LINK_SPEED_10GB_FULL), DOVRA_ERR_PHY);
    for (const SideBand::Access& a : sb_.writes()) EXPECT_NE(a.offset, 0x5054u);
  }
}

TEST_F(DovraEfLinkTest, TheForced10GbLinkSetsItsFourRegistersWithoutARestart) {
  Start(d::kEKr);
  sb_.regs[{0, 0x420C}] = 0x20000200;
  ASSERT_EQ(dovra_force_internal_link_10g_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x420C), 0x00000400u);
  EXPECT_EQ(sb_.at(0x4010), 0x00000A00u);
  EXPECT_EQ(sb_.at(0x4E00), 0x00030000u);
  EXPECT_EQ(sb_.at(0x4B00), 0x00000004u);
  std::vector<u32> offsets;
  for (const SideBand::Access& a : sb_.writes()) offsets.push_back(a.offset);
  EXPECT_EQ(offsets, (std::vector<u32>{0x420C, 0x4010, 0x4E00, 0x4B00}));
  // A failed access ends it there.
  sb_ = SideBand{};
  sb_.fail_offset = 0x4010;
  EXPECT_EQ(dovra_force_internal_link_10g_DovraEf(hw()), DOVRA_ERR_PHY);
  EXPECT_EQ(sb_.log.back().offset, 0x4010u);
}

// The recipes against the model's internal link blocks, through the
// side-band pair, and the MAC's LINKS showing the link they bring up.
constexpr auto ModelSbRead = dovra_read_quell_sb_reg_dovrad;
constexpr auto ModelSbWrite = dovra_write_quell_sb_reg_dovrad;

TEST_F(DovraEfLinkTest, RecipesBringTheInternalLinkUp) {
  using sim::dovra::Medium;
  struct Case {
    const char* name;
    u16 device;
    nlohmann::json params;
    sim::dovra::Partner partner;
    s32 (*setup)(struct dovra_hw*);
    u32 speed;  // LINKS speed afterwards (0: no link)
  } cases[] = {
      {"KR against a KR partner", d::kEKr, {},
       dovratest::Partner(Medium::kBackplane, sim::kAbilityKr | sim::kAbilityKx),
       dovra_setup_backplane_kr_DovraEf, DOVRA_LINK_SPEED_10GB_FULL},
      {"KR against a KX partner on DovraF", d::kFKr, {},
       dovratest::Partner(Medium::kBackplane, sim::kAbilityKx), dovra_setup_backplane_kr_DovraEf,
       DOVRA_LINK_SPEED_1GB_FULL},
      {"KR against no partner", d::kEKr, {}, dovratest::Partner(Medium::kNone, 0),
       dovra_setup_backplane_kr_DovraEf, 0},
      {"KX4 forced 2.5 Gb/s", d::kEKx4, {},
       dovratest::Partner(Medium::kBackplane, sim::kAbilityKx4),
       [](struct dovra_hw* h) {
         h->phy.autoneg_advertised = DOVRA_LINK_SPEED_2_5GB_FULL;
         return dovra_setup_backplane_kx4_DovraEf(h);
       },
       DOVRA_LINK_SPEED_2_5GB_FULL},
      {"KX4 autonegotiation", d::kEKx4, {},
       dovratest::Partner(Medium::kBackplane, sim::kAbilityKx4),
       dovra_setup_backplane_kx4_DovraEf, DOVRA_LINK_SPEED_10GB_FULL},
      {"SFP 10 Gb/s on DovraF", d::kFSfp, {{"module", "sr"}}, dovratest::FiberPartner(10000),
       [](struct dovra_hw* h) {
         u32 speed = DOVRA_LINK_SPEED_10GB_FULL;
         return dovra_setup_sfp_speed_dovraf(h, &speed);
       },
       DOVRA_LINK_SPEED_10GB_FULL},
      {"SFP 1 Gb/s against a 10 Gb/s partner", d::kFSfp, {{"module", "sr"}},
       dovratest::FiberPartner(10000),
       [](struct dovra_hw* h) {
         u32 speed = DOVRA_LINK_SPEED_1GB_FULL;
         return dovra_setup_sfp_speed_dovraf(h, &speed);
       },
       0},
      {"SGMII", d::kFSgmii, {}, dovratest::Partner(Medium::kNone, 0),
       [](struct dovra_hw* h) {
         return dovra_setup_sgmii_link_dovraf(h, DOVRA_LINK_SPEED_1GB_FULL, false);
       },
       DOVRA_LINK_SPEED_1GB_FULL},
      {"iXFI towards the device", d::kEXfi, {}, dovratest::Partner(Medium::kNone, 0),
       [](struct dovra_hw* h) {
         u32 speed = DOVRA_LINK_SPEED_10GB_FULL;
         return dovra_setup_internal_ixfi_DovraEf(h, &speed);
       },
       DOVRA_LINK_SPEED_10GB_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.device, c.params);
    for (u32 p = 0; p < model().ports(); p++) {
      hw(p)->mac.ops.read_quell_sb_reg = ModelSbRead;
      hw(p)->mac.ops.write_quell_sb_reg = ModelSbWrite;
      hw(p)->phy.autoneg_advertised = DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL;
      port(p).SetPartner(c.partner);
    }
    // Port 1 gets its link from its own block only.
    ASSERT_EQ(c.setup(hw(1)), DOVRA_SUCCESS);
    NalDelayMilliseconds(100);
    u32 speed = 0;
    bool up = false;
    ASSERT_EQ(dovra_check_link(hw(1), &speed, &up, false), DOVRA_SUCCESS);
    EXPECT_EQ(up, c.speed != 0);
    EXPECT_EQ(speed, c.speed);
    if (c.device != d::kEKx4) {
      const u32 status = model().SidebandGet(0, 0x8200);
      EXPECT_EQ((status & 0x10000000) != 0, c.speed != 0 && (c.setup == dovra_setup_backplane_kr_DovraEf));
    }
    ASSERT_EQ(dovra_check_link(hw(0), &speed, &up, false), DOVRA_SUCCESS);
    EXPECT_EQ(model().SidebandGet(0, 0x420C), 0u);  // port 0's block untouched
    StopMachine();
  }
}

// ---- CS4227 retimer ----

class DovraCs4227Test : public DovraEfLinkTest {
 protected:
  void StartSfp() {
    Start(d::kESfp, {{"retimer", true}});
    // The open's PHY set-up reset the retimer and left its marker: the
    // tests start from a retimer no port has reset and count from here.
    model().SetRetimerRegister(DOVRA_CS4227_SCRATCH, 0);
    resets_seen_ = model().retimer_resets();
    for (u32 p = 0; p < model().ports(); p++) {
      struct dovra_hw* h = hw(p);
      h->link.addr = DOVRA_CS4227;
      h->link.ops.read_link_unlocked = LinkReadUnlocked;
      h->link.ops.write_link_unlocked = LinkWriteUnlocked;
      h->phy.ops.read_i2c_byte_unlocked = dovra_read_i2c_byte_generic_unlocked;
      h->phy.ops.write_i2c_byte_unlocked = dovra_write_i2c_byte_generic_unlocked;
      h->eeprom.semaphore_delay = 10;
    }
  }
  u32 RetimerResets() { return model().retimer_resets() - resets_seen_; }

 private:
  u32 resets_seen_ = 0;
};

TEST_F(DovraCs4227Test, CheckResetsAnUnmarkedRetimerAndLeavesTheMarker) {
  StartSfp();
  // The other port is let in while the reset is marked pending only.
  static std::vector<u16> g_marker_at_release;
  g_marker_at_release.clear();
  static sim::DovraDevice* g_model;
  g_model = &model();
  hw()->mac.ops.release_swfw_sync = [](struct dovra_hw* h, u32 mask) {
    g_marker_at_release.push_back(g_model->retimer_register(DOVRA_CS4227_SCRATCH));
    dovra_release_swfw_sync_DovraC(h, mask);
  };
  dovra_check_cs4227(hw());
  // Unmarked: reset at once, without giving the semaphore back to wait.
  EXPECT_EQ(RetimerResets(), 1u);
  EXPECT_EQ(g_marker_at_release,
            (std::vector<u16>{DOVRA_CS4227_RESET_PENDING, DOVRA_CS4227_RESET_COMPLETE}));
  hw()->mac.ops.release_swfw_sync = dovra_release_swfw_sync_DovraC;
  EXPECT_EQ(model().retimer_register(DOVRA_CS4227_SCRATCH), DOVRA_CS4227_RESET_COMPLETE);
  EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_PHY0_SM, 0u);  // given back

  // The other port finds the marker and leaves the retimer alone.
  dovra_check_cs4227(hw(1));
  EXPECT_EQ(RetimerResets(), 1u);
  EXPECT_EQ(model().retimer_register(DOVRA_CS4227_SCRATCH), DOVRA_CS4227_RESET_COMPLETE);
}

TEST_F(DovraCs4227Test, AResetThatNeverEndsOnTheOtherPortIsTakenOverAfterTheTries) {
  StartSfp();
  model().SetRetimerRegister(DOVRA_CS4227_SCRATCH, DOVRA_CS4227_RESET_PENDING);
  const u64 start = NowNs();
  dovra_check_cs4227(hw(1));
  EXPECT_GE(NowNs() - start, 15ull * 30'000'000);
  EXPECT_EQ(RetimerResets(), 1u);
  EXPECT_EQ(model().retimer_register(DOVRA_CS4227_SCRATCH), DOVRA_CS4227_RESET_COMPLETE);
}

// Without the port's PHY bit the retimer is neither read nor reset,
// whether no port marked it or another's reset seems to be running.
TEST_F(DovraCs4227Test, ACheckThatNeverGetsTheSemaphoreResetsNothing) {
  for (const u16 marker : {u16{0}, DOVRA_CS4227_RESET_PENDING}) {
    SCOPED_TRACE(marker);
    StartSfp();
    model().SetRetimerRegister(DOVRA_CS4227_SCRATCH, marker);
    hw(1)->mac.ops.acquire_swfw_sync = [](struct dovra_hw*, u32) { return DOVRA_ERR_SWFW_SYNC; };
    dovra_check_cs4227(hw(1));
    EXPECT_EQ(RetimerResets(), 0u);
    EXPECT_EQ(model().retimer_register(DOVRA_CS4227_SCRATCH), marker);
    StopMachine();
  }
}

TEST_F(DovraCs4227Test, ResetFaults) {
  struct Case {
    const char* name;
    void (*fault)(sim::DovraDevice&);
    s32 status;
  } cases[] = {
      {"healthy, ready late in the polls",
       [](sim::DovraDevice& m) { m.SetRetimerReadyNs(700'000'000); }, DOVRA_SUCCESS},
      {"never out of reset", [](sim::DovraDevice& m) { m.faults().Set("retimer.never_ready"); },
       DOVRA_ERR_PHY},
      {"EEPROM not loaded",
       [](sim::DovraDevice& m) { m.faults().Set("retimer.eeprom_not_loaded"); }, DOVRA_ERR_PHY},
      {"expander absent",
       [](sim::DovraDevice& m) { m.faults().Set("retimer.port_expander_absent"); }, DOVRA_ERR_I2C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSfp();
    c.fault(model());
    EXPECT_EQ(dovra_reset_cs4227(hw()), c.status);
    // A check whose reset fails writes no marker and gives the semaphore back.
    if (c.status != DOVRA_SUCCESS) {
      dovra_check_cs4227(hw());
      EXPECT_EQ(model().retimer_register(DOVRA_CS4227_SCRATCH), 0u);
      EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_PHY0_SM, 0u);
    }
    StopMachine();
  }
}

// ---- SFP boards on their operation tables ----

class DovraSfpLinkTest : public DovraTest {
 protected:
  // The board with its own tables, the module kind already identified.
  void Start(u16 device_id, u32 sfp_type, const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    for (u32 p = 0; p < model().ports(); p++) {
      struct dovra_hw* h = hw(p);
      ASSERT_EQ(dovra_init_shared_code(h), DOVRA_SUCCESS);
      h->bus.lan_id = static_cast<u8>(p);
      h->phy.sfp_type = sfp_type;
      // What the PHY init does before it picks the link slots.
      ASSERT_EQ(dovra_read_mng_if_sel_dovraef(h), DOVRA_SUCCESS);
      dovra_init_mac_link_ops_DovraEf(h);
    }
  }
};

TEST_F(DovraSfpLinkTest, DovraEProgramsTheRetimerForTheModuleThenTheInternalLink) {
  struct Case {
    const char* name;
    u32 sfp_type;
    u32 nw_mng_if_sel;
    u32 speed;
    u16 host_speed, host_kind;  // 0x1AAD and 0x1AB0 of the port (KR: 0x1AB0 unwritten)
    u16 line_kind;              // 0x12B0 of the port
    u32 link_ctrl;              // the port's link control bits 29 and 10:8
  } cases[] = {
      {"optical module at 1 Gb/s", dovra_sfp_type_srlr_core1, 0, DOVRA_LINK_SPEED_1GB_FULL, 0x8000,
       9, 9, 0x200},
      {"direct-attach cable at 10 Gb/s", dovra_sfp_type_da_cu_core1, 0, DOVRA_LINK_SPEED_10GB_FULL,
       0, 5, 9, 0x400},
      {"KR towards the retimer", dovra_sfp_type_da_cu_core1, 0x01000000,
       DOVRA_LINK_SPEED_10GB_FULL, 0xFFFF, 0xFFFF, 5, 0x20000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(d::kESfp, c.sfp_type, {{"nw_mng_if_sel", c.nw_mng_if_sel}, {"module", "sr"}});
    for (const u16 reg : {0x1AADu, 0x1AB0u, 0x12ADu})
      model().SetRetimerRegister(reg + 0x1000, 0xFFFF);
    EXPECT_EQ(dovra_setup_sfp_link_DovraE(hw(1), c.speed, false), DOVRA_SUCCESS);
    // The line side's speed word is cleared for the forced link only.
    EXPECT_EQ(model().retimer_register(0x12AD + 0x1000), c.host_speed == 0xFFFF ? 0xFFFF : 0);
    EXPECT_EQ(model().retimer_register(0x1AAD + 0x1000), c.host_speed);
    EXPECT_EQ(model().retimer_register(0x1AB0 + 0x1000), c.host_kind);
    EXPECT_EQ(model().retimer_register(0x12B0 + 0x1000), c.line_kind);
    EXPECT_EQ(model().retimer_register(0x12B0), 0u);  // port 0's lane untouched
    EXPECT_EQ(model().SidebandGet(0, 0x820C) & 0x20000700, c.link_ctrl);
    StopMachine();
  }
  // No module: nothing written, success; a module the board cannot run: refused.
  Start(d::kESfp, dovra_sfp_type_not_present);
  EXPECT_EQ(dovra_setup_sfp_link_DovraE(hw(), DOVRA_LINK_SPEED_10GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0u);
  hw()->phy.sfp_type = dovra_sfp_type_1g_cu_core0;
  EXPECT_EQ(dovra_setup_sfp_link_DovraE(hw(), DOVRA_LINK_SPEED_10GB_FULL, false),
            DOVRA_ERR_SFP_NOT_SUPPORTED);
  EXPECT_EQ(model().SidebandGet(0, 0x420C), 0u);
}

TEST_F(DovraSfpLinkTest, DovraFSfpSetsTheModuleKindAndSpeedInTheLinkMode) {
  struct Case {
    u32 sfp_type;
    u32 speed;
    u32 mode;  // bits 30:20 of the link mode
  } cases[] = {{dovra_sfp_type_da_cu_core0, DOVRA_LINK_SPEED_10GB_FULL, 0x18u << 25},
               {dovra_sfp_type_srlr_core0, DOVRA_LINK_SPEED_10GB_FULL, 0x18u << 25 | 0x100000},
               {dovra_sfp_type_1g_sx_core0, DOVRA_LINK_SPEED_1GB_FULL, 0x10u << 25 | 0x100000}};
  for (const Case& c : cases) {
    Start(d::kFSfp, c.sfp_type);
    model().SidebandSet(0, 0x5054, 0x00200000);  // a stale module kind
    EXPECT_EQ(dovra_setup_mac_link(hw(), c.speed, false), DOVRA_SUCCESS);
    EXPECT_EQ(model().SidebandGet(0, 0x5054) & 0x7FF00000, c.mode);
    StopMachine();
  }
  // No module: success, the link mode left alone.
  Start(d::kFSfp, dovra_sfp_type_not_present);
  model().SidebandSet(0, 0x5054, 0x00200000);
  EXPECT_EQ(dovra_setup_mac_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_EQ(model().SidebandGet(0, 0x5054), 0x00200000u);
}

TEST_F(DovraSfpLinkTest, DovraFSfpBehindAPhyWritesTheModuleKindToThePhysLine) {
  struct Case {
    u16 numbering;
    u16 instance;
    u32 port;
    u16 line_reg;
  } cases[] = {{0x10, 1, 1, 0x12B0 + 0x3000}, {0x10, 0, 1, 0x12B0 + 0x1000},
               {0x00, 1, 1, 0x12B0 + 0x1000}, {0x10, 1, 0, 0x12B0 + 0x2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << std::hex << c.line_reg);
    Start(d::kFSfpPhy, dovra_sfp_type_srlr_core0, {{"phy", "copper"}, {"phy_address", 31u}});
    struct dovra_hw* h = hw(c.port);
    h->bus.instance_id = c.instance;
    sim::dovra::Phy& phy = *port(c.port).phy(static_cast<uint8_t>(h->phy.addr));
    phy.Set(0, 0x019F, c.numbering);
    phy.Set(0, c.line_reg, 0x00F6);
    EXPECT_EQ(dovra_setup_mac_link(h, DOVRA_LINK_SPEED_10GB_FULL, false), DOVRA_SUCCESS);
    EXPECT_EQ(phy.Get(0, c.line_reg), 0x00FB);  // bits 3:2 and 0 replaced, the rest kept
    // KR towards the PHY, on the port's own link control.
    EXPECT_EQ(model().SidebandGet(0, c.port ? 0x820C : 0x420C) & 0x20040000, 0x20040000u);
    StopMachine();
  }
  // A PHY that stops answering after the write: the read-back's failure.
  Start(d::kFSfpPhy, dovra_sfp_type_srlr_core0, {{"phy", "copper"}, {"phy_address", 31u}});
  static u32 g_reads;
  static s32 (*g_read)(struct dovra_hw*, u32, u32, u16*);
  g_reads = 0;
  g_read = hw()->phy.ops.read_reg;
  hw()->phy.ops.read_reg = [](struct dovra_hw* h, u32 reg, u32 dev, u16* value) {
    return ++g_reads == 3 ? DOVRA_ERR_PHY : g_read(h, reg, dev, value);
  };
  EXPECT_EQ(dovra_setup_mac_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, false), DOVRA_ERR_PHY);
  EXPECT_EQ(g_reads, 3u);
  StopMachine();
  // A PHY address NW_MNG_IF_SEL does not give: refused.
  Start(d::kFSfpPhy, dovra_sfp_type_srlr_core0, {{"nw_mng_if_sel", 0x29002003u}});
  hw()->phy.addr = 0;
  EXPECT_EQ(dovra_setup_mac_link_sfp_dovraf(hw(), DOVRA_LINK_SPEED_10GB_FULL, false),
            DOVRA_ERR_PHY_ADDR_INVALID);
}

TEST_F(DovraSfpLinkTest, DovraFFiberBoardsOutsideTheSfpRolesHaveNoWorkingSetUp) {
  // They take DovraE's SFP set-up: no retimer link operations on DovraF,
  // and iXFI is DovraE's only.
  struct Case {
    u32 nw_mng_if_sel;
    s32 status;
  } cases[] = {{0, DOVRA_ERR_LINK_SETUP}, {0x01000000, DOVRA_NOT_IMPLEMENTED}};
  for (const u16 device : {d::kFFiber, d::kFFiberB}) {
    for (const Case& c : cases) {
      Start(device, dovra_sfp_type_srlr_core0, {{"nw_mng_if_sel", c.nw_mng_if_sel}});
      EXPECT_EQ(hw()->mac.ops.setup_mac_link, dovra_setup_sfp_link_DovraE);
      EXPECT_EQ(dovra_setup_mac_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, false), c.status);
      StopMachine();
    }
  }
}

// ---- External copper PHY ----

class DovraExtPhyTest : public DovraEfLinkTest {
 protected:
  void StartCopper(u16 device, u16 partner_abilities = 0, const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    if (!params.contains("phy")) params["phy"] = "ext-t";
    if (!params.contains("phy_address")) params["phy_address"] = 1u;
    params["partner"] = partner_abilities != 0 ? "copper" : "none";
    Start(device, params);
    for (u32 p = 0; p < model().ports(); p++) {
      struct dovra_hw* h = hw(p);
      h->phy.addr = params["phy_address"].get<u32>();
      h->phy.type = params["phy"] == "ext-t" ? dovra_phy_ext_t : dovra_phy_ext_1g_t;
      h->mac.ops.get_media_type = Copper;
      h->phy.ops.setup_internal_link = RecordInternalLink;
      if (partner_abilities != 0) {
        sim::dovra::Partner far = dovratest::Partner(sim::dovra::Medium::kCopper,
                                                     partner_abilities);
        port(p).SetPartner(far);
      }
    }
  }
  sim::dovra::Phy& phy() { return *port().phy(static_cast<uint8_t>(hw()->phy.addr)); }
  void LinkUp() { NalDelayMilliseconds(200); }
  bool PoweredDown() { return (phy().Get(0x1E, 0) & 0x0800) != 0; }
};

TEST_F(DovraExtPhyTest, AlarmsReportLinkChangesOnceAndPowerDownWhenHot) {
  // Until the first check, time barely moves with the real clock, so a loaded
  // host cannot let the link come up before it.
  sim::Clock::Get().SetRealRate(0.001);
  StartCopper(d::kE10GT, sim::kAbility10GFull | sim::kAbility1000Full);
  bool lsc = true;
  // Nothing pending yet.
  const auto first = dovra_get_ext_t_phy_alarms_DovraEf(hw(), &lsc);
  sim::Clock::Get().SetRealRate(1.0);
  EXPECT_EQ(first, DOVRA_SUCCESS);
  EXPECT_FALSE(lsc);
  LinkUp();
  EXPECT_EQ(dovra_get_ext_t_phy_alarms_DovraEf(hw(), &lsc), DOVRA_SUCCESS);
  EXPECT_TRUE(lsc);
  EXPECT_EQ(dovra_get_ext_t_phy_alarms_DovraEf(hw(), &lsc), DOVRA_SUCCESS);
  EXPECT_FALSE(lsc);

  // A device fault of another kind goes on to the link check.
  phy().RaiseDeviceFault(0x0001);
  EXPECT_EQ(dovra_get_ext_t_phy_alarms_DovraEf(hw(), &lsc), DOVRA_SUCCESS);
  EXPECT_FALSE(lsc);
  EXPECT_FALSE(PoweredDown());

  // Over temperature, by the alarm bit or by the fault message: powered
  // down, and the link goes.
  struct Case {
    const char* name;
    void (*raise)(sim::dovra::Phy&);
  } cases[] = {{"high temperature", [](sim::dovra::Phy& p) { p.SetOverTemperature(true); }},
               {"fault message", [](sim::dovra::Phy& p) { p.RaiseDeviceFault(0x8007); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phy().Set(0x1E, 0, 0);
    c.raise(phy());
    EXPECT_EQ(dovra_get_ext_t_phy_alarms_DovraEf(hw(), &lsc), DOVRA_ERR_OVERTEMP);
    EXPECT_TRUE(PoweredDown());
    bool up = true;
    EXPECT_EQ(dovra_read_ext_t_link_DovraEf(hw(), &up), DOVRA_SUCCESS);
    EXPECT_FALSE(up);
  }
}

TEST_F(DovraExtPhyTest, LasiEnableAndHandling) {
  for (const u16 device : {d::kE10GT, d::kF10GT}) {
    SCOPED_TRACE(testing::Message() << std::hex << device);
    StartCopper(device, sim::kAbility10GFull);
    EXPECT_EQ(dovra_enable_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(phy().Get(0x1E, 0xD400) & 0x4010, 0x4010);
    EXPECT_EQ(phy().Get(0x1E, 0xFF01) & 0x1004, 0x1004);
    EXPECT_EQ(phy().Get(0x1E, 0xFF00) & 0x0001, 0x0001);
    EXPECT_EQ(phy().Get(7, 0xD401) & 1, device == d::kE10GT ? 1 : 0);

    // Handling: no change, nothing; a link change re-runs the internal link.
    EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(g_internal_link_calls, 0u);
    LinkUp();
    EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(g_internal_link_calls, 1u);
    phy().SetOverTemperature(true);
    EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_ERR_OVERTEMP);
    EXPECT_EQ(g_internal_link_calls, 1u);
    g_internal_link_calls = 0;
    StopMachine();
  }
}

TEST_F(DovraExtPhyTest, EnablingTheAlarmsClearsWhatWasPendingBefore) {
  StartCopper(d::kE10GT, sim::kAbility10GFull);
  LinkUp();  // a link change the PHY has latched
  ASSERT_EQ(dovra_enable_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(g_internal_link_calls, 0u);
}

TEST_F(DovraExtPhyTest, ResetRunsTheGenericResetThenArmsTheAlarms) {
  StartCopper(d::kE10GT, sim::kAbility10GFull);
  EXPECT_EQ(dovra_reset_ext_t_phy_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 1u);
  EXPECT_EQ(phy().Get(0x1E, 0xFF00) & 1, 1);
  phy().SetResetStuck(true);
  EXPECT_EQ(dovra_reset_ext_t_phy_DovraEf(hw()), DOVRA_ERR_RESET_FAILED);
}

TEST_F(DovraExtPhyTest, InternalLinkFollowsThePhysSpeedOnTheForcedBoard) {
  struct Case {
    u16 partner;
    u32 link_ctrl;  // forced speed field after the set-up (0: nothing written)
  } cases[] = {{sim::kAbility1000Full, 0x200}, {sim::kAbility10GFull, 0x400}};
  for (const Case& c : cases) {
    StartCopper(d::kE10GT, c.partner);
    LinkUp();
    EXPECT_EQ(dovra_setup_internal_link_t_DovraEf(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(sb_.at(0x420C) & 0x20000700, c.link_ctrl);
    sb_ = SideBand{};
    StopMachine();
  }
  // No link: nothing set up. A 2.5 Gb/s link cannot be forced.
  StartCopper(d::kE10GT, sim::kAbility2500Full);
  phy().Set(7, 0xC400, 0x8400);  // the PHY advertises 2.5 Gb/s too
  EXPECT_EQ(dovra_setup_internal_link_t_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(sb_.log.empty());
  LinkUp();
  EXPECT_EQ(dovra_setup_internal_link_t_DovraEf(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  // KR towards the PHY when NW_MNG_IF_SEL bit 24 says so.
  hw()->phy.nw_mng_if_sel = DOVRA_NW_MNG_IF_SEL_INT_PHY_MODE;
  EXPECT_EQ(dovra_setup_internal_link_t_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x420C), 0xA0050000u);
}

TEST_F(DovraExtPhyTest, LasiKeepsTheInternalLinkOnThePhysSpeed) {
  StartCopper(d::kE10GT, sim::kAbility1000Full);
  hw()->mac.ops.read_quell_sb_reg = ModelSbRead;
  hw()->mac.ops.write_quell_sb_reg = ModelSbWrite;
  hw()->phy.ops.setup_internal_link = dovra_setup_internal_link_t_DovraEf;
  auto links = [&] {
    NalDelayMilliseconds(20);
    u32 speed = 0;
    bool up = false;
    EXPECT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
    return up ? speed : 0;
  };
  LinkUp();
  EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(links(), DOVRA_LINK_SPEED_1GB_FULL);
  // The partner moves to 10 Gb/s: the internal link stays at 1 Gb/s, and
  // is down, until the alarm is handled.
  port().SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper, sim::kAbility10GFull));
  LinkUp();
  EXPECT_EQ(links(), 0u);
  EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(links(), DOVRA_LINK_SPEED_10GB_FULL);
  // Hot: the PHY powers down and the link goes.
  phy().SetOverTemperature(true);
  EXPECT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_ERR_OVERTEMP);
  EXPECT_EQ(links(), 0u);
}

TEST_F(DovraExtPhyTest, TheLinkCheckFollowsThePhysLineWhileTheInternalLinkStaysUp) {
  StartCopper(d::kE10GT, sim::kAbility1000Full);
  hw()->mac.ops.read_quell_sb_reg = ModelSbRead;
  hw()->mac.ops.write_quell_sb_reg = ModelSbWrite;
  hw()->phy.ops.setup_internal_link = dovra_setup_internal_link_t_DovraEf;
  hw()->mac.ops.check_link = dovra_check_link_ext_t_DovraEf;
  LinkUp();
  ASSERT_EQ(dovra_handle_ext_t_lasi_DovraEf(hw()), DOVRA_SUCCESS);
  NalDelayMilliseconds(20);
  u32 speed = 0;
  bool up = false;
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  ASSERT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
  // The cable is pulled: the forced internal link to the PHY stays up, the
  // PHY's line does not, and the check reports the line.
  sim::dovra::Partner gone = dovratest::Partner(sim::dovra::Medium::kCopper, sim::kAbility1000Full);
  gone.link.connected = false;
  port().SetPartner(gone);
  LinkUp();
  EXPECT_NE(regs().Peek(DOVRA_LINKS) & DOVRA_LINKS_UP, 0u);
  EXPECT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
}

TEST_F(DovraExtPhyTest, TheCopperRoutinesRefuseOtherMediaAndCheckThePhyOnlyWithTheMacUp) {
  StartCopper(d::kE10GT, sim::kAbility10GFull);
  hw()->mac.ops.get_media_type = [](struct dovra_hw*) -> u32 { return dovra_media_type_fiber; };
  EXPECT_EQ(dovra_setup_internal_link_t_DovraEf(hw()), DOVRA_ERR_CONFIG);
  EXPECT_TRUE(sb_.log.empty());
  u32 speed = 0;
  bool up = true;
  EXPECT_EQ(dovra_check_link_ext_t_DovraEf(hw(), &speed, &up, false), DOVRA_ERR_CONFIG);
  // The MAC's link down: that is the answer, the PHY is not asked.
  hw()->mac.ops.get_media_type = Copper;
  port().faults().Set("phy.mdi_never_completes");
  EXPECT_EQ(dovra_check_link_ext_t_DovraEf(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
}

TEST_F(DovraExtPhyTest, MacLinkSetUpForcesTheInternalLinkOnlyOnDovraE) {
  StartCopper(d::kE10GT, sim::kAbility10GFull);
  EXPECT_EQ(dovra_setup_mac_link_t_DovraEf(hw(), DOVRA_LINK_SPEED_1GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_EQ(sb_.at(0x420C) & 0x700, 0x200u);
  ASSERT_EQ(g_link_speed_calls.size(), 1u);
  // An internal link that cannot be forced ends it before the PHY's set-up.
  sb_.fail_offset = 0x420C;
  EXPECT_EQ(dovra_setup_mac_link_t_DovraEf(hw(), DOVRA_LINK_SPEED_1GB_FULL, false), DOVRA_ERR_PHY);
  EXPECT_EQ(g_link_speed_calls.size(), 1u);
  StopMachine();
  g_link_speed_calls.clear();
  sb_ = SideBand{};
  StartCopper(d::kF10GT, sim::kAbility10GFull);
  EXPECT_EQ(dovra_setup_mac_link_t_DovraEf(hw(), DOVRA_LINK_SPEED_1GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_TRUE(sb_.log.empty());
  EXPECT_EQ(g_link_speed_calls.size(), 1u);
}

std::vector<u32> g_setup_link_calls;
s32 RecordSetupLink(struct dovra_hw* hw, u32 speed, bool) {
  g_setup_link_calls.push_back(speed);
  hw->phy.autoneg_advertised = speed;  // as a set-up does
  return DOVRA_SUCCESS;
}

TEST_F(DovraExtPhyTest, LowPowerLinkUpPicksTheLowestCommonSpeed) {
  struct Case {
    const char* name;
    u16 partner;
    u16 word;  // NVM word 0x38
    bool wol;
    u32 port;
    std::vector<u32> set_up;
    bool powered_down;
  } cases[] = {
      {"1000BASE-T partner at 10 Gb/s", sim::kAbility10GFull | sim::kAbility1000Full, 0x0008,
       true, 0, {DOVRA_LINK_SPEED_1GB_FULL}, false},
      {"already at the lowest speed", sim::kAbility1000Full, 0x0008, true, 0, {}, false},
      {"10 Gb/s only", sim::kAbility10GFull, 0x0008, true, 0, {}, false},
      {"10 Gb/s forbidden", sim::kAbility10GFull, 0x0048, true, 0, {}, true},
      {"10 Gb/s forbidden on port 1", sim::kAbility10GFull, 0x0108, true, 1, {}, true},
      {"LPLU disabled", sim::kAbility10GFull | sim::kAbility1000Full, 0x0000, true, 0, {}, true},
      {"no one to wake", sim::kAbility10GFull | sim::kAbility1000Full, 0x0008, false, 0, {},
       true},
      {"no link", 0, 0x0008, true, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> image;
    StartCopper(d::kE10GT, c.partner);
    image = model().ConfiguredImage();
    image[DOVRA_EEPROM_CTRL_4] = c.word;
    model().LoadNvm(image);
    g_setup_link_calls.clear();
    struct dovra_hw* h = hw(c.port);
    h->wol_enabled = c.wol;
    h->mac.ops.setup_link = RecordSetupLink;
    h->phy.autoneg_advertised = DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL;
    LinkUp();
    EXPECT_EQ(dovra_enter_lplu_ext_t_DovraEf(h), DOVRA_SUCCESS);
    EXPECT_EQ(g_setup_link_calls, c.set_up);
    EXPECT_EQ(h->phy.autoneg_advertised, DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL);
    EXPECT_EQ((port(c.port).phy(1)->Get(0x1E, 0) & 0x0800) != 0, c.powered_down);
    StopMachine();
  }
}

TEST_F(DovraExtPhyTest, LowPowerLinkUpIsKeptOffByTheFuses) {
  StartCopper(d::kE10GT, sim::kAbility10GFull, {{"fuses0", 0x40u}});
  hw()->mac.ops.setup_link = RecordSetupLink;
  g_setup_link_calls.clear();
  LinkUp();
  EXPECT_EQ(dovra_enter_lplu_ext_t_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(g_setup_link_calls.empty());
  EXPECT_FALSE(PoweredDown());
}

// DovraE under the manageability veto, and a vendor status that cannot be
// read: neither a new set-up nor a power-down.
TEST_F(DovraExtPhyTest, LowPowerLinkUpLeavesThePhyUnderTheVetoOrAFailedRead) {
  StartCopper(d::kE10GT, sim::kAbility10GFull | sim::kAbility1000Full);
  hw()->mac.ops.setup_link = RecordSetupLink;
  hw()->wol_enabled = true;
  std::vector<uint16_t> image = model().ConfiguredImage();
  image[DOVRA_EEPROM_CTRL_4] = 0x0008;
  model().LoadNvm(image);
  g_setup_link_calls.clear();
  LinkUp();
  regs().Poke(DOVRA_MMNGC, 0x1);
  EXPECT_EQ(dovra_enter_lplu_ext_t_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(g_setup_link_calls.empty());
  EXPECT_FALSE(PoweredDown());
  regs().Poke(DOVRA_MMNGC, 0);
  // The fourth PHY read is the vendor status (after the two link reads and
  // the partner's status).
  static u32 g_reads;
  static s32 (*g_read)(struct dovra_hw*, u32, u32, u16*);
  g_reads = 0;
  g_read = hw()->phy.ops.read_reg;
  hw()->phy.ops.read_reg = [](struct dovra_hw* h, u32 reg, u32 dev, u16* value) {
    return ++g_reads == 4 ? DOVRA_ERR_PHY : g_read(h, reg, dev, value);
  };
  EXPECT_EQ(dovra_enter_lplu_ext_t_DovraEf(hw()), DOVRA_ERR_PHY);
  EXPECT_EQ(g_reads, 4u);
  EXPECT_TRUE(g_setup_link_calls.empty());
  EXPECT_FALSE(PoweredDown());
}

TEST_F(DovraExtPhyTest, LedsSetTheProvisioningBitWithinTheirThreeIndexes) {
  StartCopper(d::kE10GT);
  EXPECT_EQ(dovra_led_on_t_DovraEf(hw(), 2), DOVRA_SUCCESS);
  EXPECT_EQ(phy().Get(0x1E, 0xC432), 0x0100);
  EXPECT_EQ(regs().Peek(DOVRA_LEDCTL) >> 16 & 0xF, DOVRA_LED_ON);
  EXPECT_EQ(dovra_led_off_t_DovraEf(hw(), 2), DOVRA_SUCCESS);
  EXPECT_EQ(phy().Get(0x1E, 0xC432), 0);
  EXPECT_EQ(dovra_led_on_t_DovraEf(hw(), 3), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_led_off_t_DovraEf(hw(), 3), DOVRA_ERR_PARAM);
}

TEST_F(DovraExtPhyTest, Clause22AccessFramesAndTimeOut) {
  StartCopper(d::kE1GT, sim::kAbility1000Full, {{"phy", "clause22"}, {"phy_address", 5u}});
  u16 value = 0;
  ASSERT_EQ(dovra_read_phy_reg_mdi_22(hw(), 2, 0, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x0141);
  ASSERT_EQ(dovra_read_phy_reg_mdi_22(hw(), 1, 0, &value), DOVRA_SUCCESS);
  EXPECT_EQ(static_cast<u32>(regs().Peek(DOVRA_MDI_CMD)),
            (0x10000000u | 0x08000000u | (1u << 16) | (5u << 21)));  // busy cleared
  EXPECT_EQ(value & 0x0004, 0);  // not linked yet
  LinkUp();
  ASSERT_EQ(dovra_read_phy_reg_mdi_22(hw(), 1, 0, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value & 0x0024, 0x0024);

  ASSERT_EQ(dovra_write_phy_reg_mdi_22(hw(), 4, 0, 0x0DE1), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_read_phy_reg_mdi_22(hw(), 4, 0, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x0DE1);
  // Power down loses the link.
  ASSERT_EQ(dovra_write_phy_reg_mdi_22(hw(), 0, 0, 0x0800), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_read_phy_reg_mdi_22(hw(), 1, 0, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value & 0x0004, 0);

  // A register or address past its five bits is refused before any frame
  // (it would reach another register or PHY).
  ASSERT_EQ(dovra_write_phy_reg_mdi_22(hw(), 31, 0, 0x1234), DOVRA_SUCCESS);  // the last register
  ASSERT_EQ(dovra_read_phy_reg_mdi_22(hw(), 31, 0, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  const u64 commands = regs().Peek(DOVRA_MDI_CMD);
  EXPECT_EQ(dovra_read_phy_reg_mdi_22(hw(), 32 + 4, 0, &value), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_write_phy_reg_mdi_22(hw(), 32, 0, 0x8000), DOVRA_ERR_PARAM);
  hw()->phy.addr = 32;
  EXPECT_EQ(dovra_write_phy_reg_mdi_22(hw(), 0, 0, 0x8000), DOVRA_ERR_PARAM);
  hw()->phy.addr = 5;
  EXPECT_EQ(regs().Peek(DOVRA_MDI_CMD), commands);
  EXPECT_EQ(phy().resets(), 0u);

  port().faults().Set("phy.mdi_never_completes");
  EXPECT_EQ(dovra_read_phy_reg_mdi_22(hw(), 1, 0, &value), DOVRA_ERR_PHY);
  EXPECT_EQ(dovra_write_phy_reg_mdi_22(hw(), 1, 0, 0), DOVRA_ERR_PHY);
}

}  // namespace
}  // namespace dovra_DovraEf_link_test
