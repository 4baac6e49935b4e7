// DovraC: the table fill per role, reset under the PHY semaphore, start,
// link through the internal copper PHY, LEDs and the thermal sensor on both
// ports; the shadow RAM's locked word access, checksum, validation, update
// and commits to flash; the SW/FW semaphore with firmware, hardware and
// another software owner holding bits.
#include <vector>

#include "dovra_fixture.h"

namespace dovra_DovraC_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

constexpr u32 kSwFwSync = 0x10160;
constexpr u32 kSwsm = 0x10140;
constexpr u32 kEec = 0x10010;

class DovraCTest : public DovraTest {
 protected:
  void Start(u16 device_id = ids::kCCopper[0], const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    for (u32 p = 0; p < model().ports(); p++) {
      ASSERT_EQ(dovra_init_shared_code(hw(p)), DOVRA_SUCCESS);
      hw(p)->fc.pause_time = 0x680;
    }
  }
  u32 Peek(u32 offset, u32 p = 0) { return static_cast<u32>(regs(p).Peek(offset)); }
  void Poke(u32 offset, u32 value, u32 p = 0) { regs(p).Poke(offset, value); }
};

TEST_F(DovraCTest, EveryCopperRoleIsInitialisedResetStartedAndLinkedOnBothPorts) {
  for (u16 id : ids::kCCopper) {
    SCOPED_TRACE(id);
    Start(id);
    for (u32 p = 0; p < 2; p++) {
      struct dovra_hw* h = hw(p);
      EXPECT_EQ(h->mac.type, dovra_mac_DovraC);
      EXPECT_EQ(h->mvals, dovra_mvals_for(dovra_mac_DovraC));
      EXPECT_EQ(h->mac.rx_pb_size, 384u);
      EXPECT_FALSE(h->mac.emulation_mode);
      EXPECT_EQ(h->mac.ops.read_analog_reg8, nullptr);
      ASSERT_EQ(dovra_init_hw(h), DOVRA_SUCCESS);
      EXPECT_EQ(h->phy.type, dovra_phy_aq);
      EXPECT_EQ(h->phy.media_type, dovra_media_type_copper);
      EXPECT_EQ(dovra_get_supported_physical_layer(h), DOVRA_PHYSICAL_LAYER_10GBASE_T |
                                                           DOVRA_PHYSICAL_LAYER_1000BASE_T |
                                                           DOVRA_PHYSICAL_LAYER_100BASE_TX);
      EXPECT_EQ(Peek(DOVRA_RXPBSIZE0, p), DOVRA_RXPBSIZE_384KB);
      EXPECT_EQ(h->mac.num_rar_entries, 127u);  // the SAN address took the last
      // No semaphore bit is left behind by the reset.
      EXPECT_EQ(model().sw_fw_sync() & 0x1C0F, 0u);
      EXPECT_EQ(model().sw_fw_sync() & DOVRA_SWFW_REGSMP, 0u);
      u32 speeds = 0;
      bool autoneg = false;
      ASSERT_EQ(dovra_get_link_capabilities(h, &speeds, &autoneg), DOVRA_SUCCESS);
      EXPECT_NE(speeds & DOVRA_LINK_SPEED_10GB_FULL, 0u);
      EXPECT_TRUE(autoneg);
      ASSERT_EQ(dovra_setup_link(h, speeds, true), DOVRA_SUCCESS);
      u32 speed = 0;
      bool up = false;
      ASSERT_EQ(dovra_check_link(h, &speed, &up, true), DOVRA_SUCCESS);
      EXPECT_TRUE(up);
      EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
    }
    StopMachine();
  }
}

// Manageability is on when any of the firmware-status mode bits 3:1 is set.
TEST_F(DovraCTest, TheManageabilityModeBitsSetTheFirmwareFlag) {
  Start();
  for (const u32 fwsm : {0x0u, 0x1u, 0x2u, 0x4u, 0x8u}) {
    SCOPED_TRACE(fwsm);
    model().SetFwsm(fwsm);
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->mac.mng_fw_enabled, fwsm > 1);
  }
}

TEST_F(DovraCTest, StartPowersThePhyUpAndTurnsOffRelaxedOrdering) {
  Start();
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  port().phy()->Set(0x1E, 0, 0x0801);
  Poke(DOVRA_DCA_TXCTRL(3), 0x2A00);
  ASSERT_EQ(dovra_start_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().phy()->Get(0x1E, 0), 0x0001);
  EXPECT_EQ(Peek(DOVRA_DCA_TXCTRL(3)), 0x2200u);
}

// The MAC's link set-up is the PHY's, with the same speeds and wait.
TEST_F(DovraCTest, TheLinkSetUpHandsSpeedAndWaitToThePhy) {
  Start();
  static u32 seen_speed;
  static bool seen_wait;
  hw()->phy.ops.setup_link_speed = [](struct dovra_hw*, u32 speed, bool wait) -> s32 {
    seen_speed = speed;
    seen_wait = wait;
    return DOVRA_ERR_LINK_SETUP;
  };
  for (const bool wait : {true, false}) {
    EXPECT_EQ(dovra_setup_mac_link_DovraC(hw(), DOVRA_LINK_SPEED_1GB_FULL, wait),
              DOVRA_ERR_LINK_SETUP);
    EXPECT_EQ(seen_speed, DOVRA_LINK_SPEED_1GB_FULL);
    EXPECT_EQ(seen_wait, wait);
  }
}

TEST_F(DovraCTest, TheEmulationDeviceHasAFixedLinkAndAFullSecondReset) {
  Start(ids::kCEmu);
  EXPECT_TRUE(hw()->mac.emulation_mode);
  EXPECT_EQ(hw()->mac.ops.setup_link, nullptr);
  EXPECT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, false), DOVRA_NOT_IMPLEMENTED);
  u32 speeds = 0;
  bool autoneg = true;
  ASSERT_EQ(dovra_get_link_capabilities(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
  EXPECT_EQ(speeds, DOVRA_LINK_SPEED_1GB_FULL);
  EXPECT_FALSE(autoneg);
  const u64 before = NowNs();
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - before, 1'100'000'000u);  // the extra second and the 100 ms
}

TEST_F(DovraCTest, ResetTakesThePhySemaphoreAroundTheWrite) {
  Start();
  // A second reset runs the loop twice.
  hw()->mac.flags |= DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().device_resets(), 2u);
  EXPECT_EQ(hw()->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED, 0);

  // Another driver holding this port's PHY bit: no reset.
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  const u32 mask = hw()->phy.phy_semaphore_mask;
  ASSERT_NE(mask, 0u);
  // Each reset write is made while this port's PHY bits are held.
  {
    dovratest::ResetWriteWatch watch(hw(), function(0));
    hw()->mac.flags |= DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
    ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(watch.held(), 2u);
    EXPECT_EQ(watch.unheld(), 0u);
  }
  EXPECT_EQ(port().device_resets(), 4u);
  dovra_write_reg(hw(1), kSwFwSync, mask);
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(port().device_resets(), 4u);

  // Stuck reset bits: reported, the rest still runs.
  dovra_write_reg(hw(1), kSwFwSync, 0);
  port().faults().Set("mac.reset_stuck");
  hw()->mac.num_rar_entries = 0;
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_RESET_FAILED);
  EXPECT_EQ(hw()->mac.num_rar_entries, 127u);
}

TEST_F(DovraCTest, BlinkingForcesTheLinkOnlyWhileItIsDown) {
  Start(ids::kCCopper[0], {{"partner", "none"}});
  Poke(DOVRA_LEDCTL, 0x04040404);
  ASSERT_EQ(dovra_blink_led_start(hw(), 2), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_LEDCTL), 0x04800404u);
  EXPECT_EQ(Peek(DOVRA_MACC) & DOVRA_MACC_BLINK_MASK, DOVRA_MACC_BLINK_MASK);
  ASSERT_EQ(dovra_blink_led_stop(hw(), 2), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_LEDCTL), 0x04040404u);
  EXPECT_EQ(Peek(DOVRA_MACC) & DOVRA_MACC_BLINK_MASK, 0u);
  EXPECT_EQ(dovra_blink_led_start(hw(), 4), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_blink_led_stop(hw(), 4), DOVRA_ERR_PARAM);
  EXPECT_EQ(Peek(DOVRA_LEDCTL), 0x04040404u);
  StopMachine();

  // With the link up the MAC control stays as it was.
  Start();
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, true), DOVRA_SUCCESS);
  u32 speed = 0;
  bool up = false;
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, true), DOVRA_SUCCESS);
  ASSERT_TRUE(up);
  ASSERT_EQ(dovra_blink_led_start(hw(), 0), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MACC) & DOVRA_MACC_BLINK_MASK, 0u);
}

TEST_F(DovraCTest, ThermalSensorOnTheFirstPortWhenFirmwareEnablesIt) {
  Start();
  // Not enabled by the firmware: refused, and the record is zero.
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  hw()->mac.thermal_sensor_data.sensor[0].temp = 9;
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_ERR_THERMAL_SENSOR_DISABLED);
  EXPECT_EQ(hw()->mac.thermal_sensor_data.sensor[0].temp, 0);
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_ERR_THERMAL_SENSOR_DISABLED);

  model().SetFwsm(DOVRA_FWSM_TS_ENABLED);
  for (u32 p = 0; p < 2; p++) ASSERT_EQ(dovra_reset_hw(hw(p)), DOVRA_SUCCESS);
  ASSERT_TRUE(hw()->mac.thermal_sensor_enabled);
  ASSERT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_SUCCESS);
  const struct dovra_thermal_diode_data& d = hw()->mac.thermal_sensor_data.sensor[0];
  EXPECT_EQ(d.location, 1);
  EXPECT_EQ(d.temp, 45);
  EXPECT_EQ(d.caution_thresh, 100);
  EXPECT_EQ(d.max_op_thresh, 110);
  port().phy()->Set(0x1E, DOVRA_TEMP_STATUS_ADDR_DovraC, 0x5A12);
  ASSERT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(d.temp, 0x5A);

  // The second port reports not implemented, enabled or not.
  ASSERT_TRUE(hw(1)->mac.thermal_sensor_enabled);
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw(1)), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw(1)), DOVRA_NOT_IMPLEMENTED);
  // So do models before DovraC.
  hw()->mac.type = dovra_mac_DovraB;
  EXPECT_EQ(dovra_init_thermal_sensor_thresh_DovraC(hw()), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_get_thermal_sensor_data_DovraC(hw()), DOVRA_NOT_IMPLEMENTED);
  hw()->mac.type = dovra_mac_DovraC;

  // A PHY that does not answer: the read's status, thresholds zero.
  port().faults().Set("phy.mdi_never_completes");
  EXPECT_NE(dovra_init_thermal_sensor_thresh(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(d.caution_thresh, 0);
  EXPECT_NE(dovra_get_thermal_sensor_data(hw()), DOVRA_SUCCESS);
}

// ---- The shadow RAM ----

TEST_F(DovraCTest, ShadowRamParametersAndLockedWordAccess) {
  Start(ids::kCCopper[0], {{"nvm_words", 2048u}});
  ASSERT_EQ(dovra_init_eeprom_params(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->eeprom.type, dovra_flash);
  EXPECT_EQ(hw()->eeprom.word_size, 2048);
  EXPECT_EQ(hw()->eeprom.semaphore_delay, 10u);
  // A later call keeps the geometry.
  model().faults().Set("nvm.eec_size_field", sim::dovra::EecSizeField(9));
  ASSERT_EQ(dovra_init_eeprom_params(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->eeprom.word_size, 2048);
  model().faults().Clear("nvm.eec_size_field");

  u16 words[3] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(dovra_write_eeprom_buffer(hw(), 0x200, 3, words), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_write_eeprom(hw(), 0x203, 0x4444), DOVRA_SUCCESS);
  u16 back[4] = {};
  ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 0x200, 4, back), DOVRA_SUCCESS);
  EXPECT_EQ(back[0], 0x1111);
  EXPECT_EQ(back[3], 0x4444);
  EXPECT_EQ(model().nvm().Read(0x202), 0x3333);
  EXPECT_EQ(model().sw_fw_sync() & 0x1, 0u);
  // A write running past the end is refused before any word.
  EXPECT_EQ(dovra_write_eeprom_buffer(hw(), 2046, 3, words), DOVRA_ERR_EEPROM);
  EXPECT_EQ(model().nvm().Read(2046), 0xFFFF);

  // Another driver holding the NVM bit: every access is refused without
  // reaching the shadow RAM.
  dovra_write_reg(hw(1), kSwFwSync, DOVRA_GSSR_EEP_SM);
  EXPECT_EQ(dovra_read_eeprom_buffer(hw(), 0x200, 4, back), DOVRA_ERR_SWFW_SYNC);
  dovra_write_reg(hw(1), kSwFwSync, DOVRA_GSSR_EEP_SM);
  EXPECT_EQ(dovra_write_eeprom_buffer(hw(), 0x200, 3, words), DOVRA_ERR_SWFW_SYNC);
  dovra_write_reg(hw(1), kSwFwSync, DOVRA_GSSR_EEP_SM);
  EXPECT_EQ(dovra_write_eeprom(hw(), 0x200, 0x5555), DOVRA_ERR_SWFW_SYNC);
  dovra_write_reg(hw(1), kSwFwSync, 0);
  EXPECT_EQ(model().nvm().Read(0x200), 0x1111);

  // The firmware holding the NVM bit for good: after the attempts the
  // resource is taken over it.
  model().HoldFirmwareSync(0x20, UINT64_MAX);
  const u64 before = NowNs();
  u16 w = 0;
  ASSERT_EQ(dovra_read_eeprom(hw(), 0x200, &w), DOVRA_SUCCESS);
  EXPECT_EQ(w, 0x1111);
  EXPECT_GE(NowNs() - before, 1'000'000'000u);
}

sim::DovraDevice* g_failing_model = nullptr;
s32 CalcThenFailAccesses(struct dovra_hw*) {
  g_failing_model->faults().Set("nvm.eerd_never_done");
  return 0x1234;
}

TEST_F(DovraCTest, ChecksumFollowsSectionsButNotPointers4And5) {
  Start();
  // Hand-built image: header words i + 1, pointer 0x03 to a section of two
  // words, 0x04 and 0x05 pointing at a section that must not count, 0x06 a
  // pointer at the end of the NVM, 0x07 a section reaching the end.
  std::vector<uint16_t> image(512, 0xFFFF);
  for (u32 i = 0; i < 0x3F; i++) image[i] = static_cast<uint16_t>(i + 1);
  for (u32 p = 0x03; p <= 0x0E; p++) image[p] = 0;
  image[0x03] = 0x100;
  image[0x100] = 2;
  image[0x101] = 0x1000;
  image[0x102] = 0x2000;
  image[0x04] = 0x110;
  image[0x05] = 0x110;
  image[0x110] = 1;
  image[0x111] = 0x7777;
  image[0x06] = 512;
  image[0x07] = 0x1FE;
  image[0x1FE] = 2;  // 0x1FE + 2 = 512: skipped
  image[0x08] = 0x120;
  image[0x120] = 1;
  image[0x121] = 0x0005;
  u16 sum = 0;
  for (u32 i = 0; i < 0x3F; i++) sum = static_cast<uint16_t>(sum + image[i]);
  sum = static_cast<uint16_t>(sum + 0x1000 + 0x2000 + 0x0005);
  const u16 expected = static_cast<uint16_t>(0xBABA - sum);
  model().LoadNvm(image);

  EXPECT_EQ(dovra_calc_eeprom_checksum_DovraC(hw()), expected);
  u16 computed = 0;
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), &computed), DOVRA_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(naltest::TakeDebugText(),
            "dovra_validate_eeprom_checksum_DovraC: Invalid EEPROM checksum\n");
  NalSetDebugPrintMask(0);
  EXPECT_EQ(computed, expected);
  const u32 commits = model().flash_commits();
  ASSERT_EQ(dovra_update_eeprom_checksum(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(model().nvm().Read(0x3F), expected);
  EXPECT_EQ(model().flash_commits(), commits + 1);
  EXPECT_EQ(model().flash()[0x3F], expected);
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), nullptr), DOVRA_SUCCESS);
  EXPECT_EQ(model().sw_fw_sync() & 0x1, 0u);

  // Every pointer absent: the header alone.
  for (u32 p = 0x03; p <= 0x0E; p++) image[p] = p % 2 ? 0 : 0xFFFF;
  model().LoadNvm(image);
  sum = 0;
  for (u32 i = 0; i < 0x3F; i++) sum = static_cast<uint16_t>(sum + image[i]);
  EXPECT_EQ(dovra_calc_eeprom_checksum_DovraC(hw()), static_cast<uint16_t>(0xBABA - sum));

  // A read that fails, inside the sum too (its message names the sum).
  model().faults().Set("nvm.eerd_never_done");
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  EXPECT_EQ(dovra_calc_eeprom_checksum_DovraC(hw()), DOVRA_ERR_EEPROM);
  const std::string printed = naltest::TakeDebugText();
  EXPECT_NE(printed.find("dovra_calc_eeprom_checksum_DovraC: EEPROM read failed\n"),
            std::string::npos)
      << printed;
  NalSetDebugPrintMask(0);
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), nullptr), DOVRA_ERR_EEPROM);
  EXPECT_EQ(model().sw_fw_sync() & 0x1, 0u);
  model().faults().Clear("nvm.eerd_never_done");
  // The calculation succeeds, the access after it does not: the checksum
  // word's read fails the validation, its write the update (no commit).
  g_failing_model = &model();
  hw()->eeprom.ops.calc_checksum = CalcThenFailAccesses;
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), nullptr), DOVRA_ERR_EEPROM);
  model().faults().Clear("nvm.eerd_never_done");
  EXPECT_EQ(dovra_update_eeprom_checksum(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(model().flash_commits(), commits + 1);
  EXPECT_EQ(model().sw_fw_sync() & 0x1, 0u);
}

TEST_F(DovraCTest, CommitsToFlashByRevision) {
  struct Case {
    u8 revision;
    bool bank_before;  // the bank bit before the update
    u32 commits;
  };
  // Revision 0 commits again when the first commit lands in bank 1.
  for (const Case& c : {Case{0, false, 2}, Case{0, true, 1}, Case{1, false, 1}}) {
    SCOPED_TRACE(testing::Message() << int(c.revision) << c.bank_before);
    Start(ids::kCCopper[0], {{"revision", c.revision}});
    if (c.bank_before) {
      model().StartForeignCommit();
      NalDelayMilliseconds(10);
    }
    const u32 before = model().flash_commits();
    const bool bank = dovra_read_reg(hw(), kEec) & DOVRA_EEC_SEC1VAL;
    ASSERT_EQ(dovra_update_flash_DovraC(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(model().flash_commits() - before, c.commits);
    const bool after = dovra_read_reg(hw(), kEec) & DOVRA_EEC_SEC1VAL;
    EXPECT_EQ(after, c.commits % 2 ? !bank : bank);
    StopMachine();
  }
}

TEST_F(DovraCTest, CommitFaults) {
  Start();
  // A commit that never completes times out after 20000 polls of 5 ms.
  model().faults().Set("flash.commit_never_done");
  const u64 before = NowNs();
  EXPECT_EQ(dovra_update_flash_DovraC(hw()), DOVRA_ERR_EEPROM);
  EXPECT_GE(NowNs() - before, 100'000'000'000u);
  EXPECT_EQ(model().flash_commits(), 0u);

  // A commit already running and never ending: no new one is started.
  StopMachine();
  Start();
  model().faults().Set("flash.commit_never_done");
  model().StartForeignCommit();
  EXPECT_EQ(dovra_poll_flash_update_done_DovraC(hw()), DOVRA_ERR_EEPROM);
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_update_flash_DovraC(hw()), DOVRA_ERR_EEPROM);
  for (const sim::AccessRecord& a : function(0).TakeTrace())
    EXPECT_FALSE(a.kind == sim::AccessKind::kMmioWrite && a.offset == kEec &&
                 (a.value & DOVRA_EEC_FLUP));
  StopMachine();
  // Revision 0: a second commit that does not end is the update's result.
  Start(ids::kCCopper[0], {{"revision", 0u}});
  model().faults().Set("flash.commits_end_only", 1);
  ASSERT_FALSE(dovra_read_reg(hw(), kEec) & DOVRA_EEC_SEC1VAL);  // the first lands in bank 1
  EXPECT_EQ(dovra_update_flash_DovraC(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(model().flash_commits(), 1u);
  StopMachine();
  // In emulation mode each poll waits 150 ms.
  Start(ids::kCEmu);
  model().faults().Set("flash.commit_never_done");
  model().StartForeignCommit();
  const u64 emulated = NowNs();
  EXPECT_EQ(dovra_poll_flash_update_done_DovraC(hw()), DOVRA_ERR_EEPROM);
  EXPECT_GE(NowNs() - emulated, 20000ull * 150'000'000ull);
  StopMachine();
  // One that ends in time: the update waits for it, then commits its own.
  Start(ids::kCCopper[0], {{"revision", 1u}});
  model().SetFlashCommitNs(50'000'000);
  model().StartForeignCommit();
  const u64 start = NowNs();
  ASSERT_EQ(dovra_update_flash_DovraC(hw()), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - start, 50'000'000u);
  EXPECT_EQ(model().flash_commits(), 2u);
}

// ---- SW/FW semaphore ----

TEST_F(DovraCTest, SemaphoreTakesAndGivesBackTheSoftwareBits) {
  Start();
  struct Case {
    u32 mask;
    u32 set;
  };
  for (const Case& c : {Case{0x1, 0x1}, Case{0x2, 0x2}, Case{0x8, 0x8}, Case{0x400, 0x400},
                        Case{0x800, 0x800}, Case{0x1806, 0x1806}}) {
    ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(), c.mask), DOVRA_SUCCESS) << c.mask;
    EXPECT_EQ(model().sw_fw_sync(), c.set) << c.mask;  // REGSMP and SMBI given back
    EXPECT_EQ(model().swsm() & DOVRA_SWSM_SMBI, 0u);
    dovra_release_swfw_semaphore(hw(), c.mask);
    EXPECT_EQ(model().sw_fw_sync(), 0u);
  }
  // The I2C bits wait for their firmware bits (0x800 << 2).
  model().HoldFirmwareSync(0x2000, 20'000'000);
  const u64 before = NowNs();
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x800), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - before, 20'000'000u);
  EXPECT_LT(NowNs() - before, 500'000'000u);
  dovra_release_swfw_semaphore(hw(), 0x800);
}

TEST_F(DovraCTest, SemaphoreRecoveryAfterTheLastAttempt) {
  struct Case {
    const char* name;
    u32 mask;
    u32 held_by_firmware;  // held for good
    u32 held_by_software;  // written by another driver
    s32 status;
    u32 after;
  };
  const Case cases[] = {
      // Firmware (or hardware) that never lets go is overridden.
      {"firmware NVM", 0x1, 0x20, 0, DOVRA_SUCCESS, 0x21},
      {"hardware NVM", 0x1, 0x10, 0, DOVRA_SUCCESS, 0x11},
      // Another software owner: refused, and every software bit cleared.
      {"software PHY", 0x2, 0, 0x2 | 0x8 | 0x400, DOVRA_ERR_SWFW_SYNC, 0},
      {"software I2C", 0x800, 0, 0x800 | 0x1, DOVRA_ERR_SWFW_SYNC, 0},
      // Without an I2C bit asked, the I2C bits are not the caller's to clear.
      {"software PHY, I2C held", 0x2, 0, 0x2 | 0x800, DOVRA_ERR_SWFW_SYNC, 0x800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    if (c.held_by_firmware != 0) model().HoldFirmwareSync(c.held_by_firmware, UINT64_MAX);
    if (c.held_by_software != 0) dovra_write_reg(hw(1), kSwFwSync, c.held_by_software);
    const u64 before = NowNs();
    EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), c.mask), c.status);
    EXPECT_GE(NowNs() - before, 1'000'000'000u);  // 200 attempts of 5 ms
    EXPECT_EQ(model().sw_fw_sync(), c.after);
    StopMachine();
  }
  // Bits that go during the last wait: the resource is not taken, and the
  // call fails (on a clock that moves only by the waits).
  Start();
  sim::Clock::Get().SetRealRate(0.001);
  model().HoldFirmwareSync(0x20, 997'500'000);  // released inside the 200th wait
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x1), DOVRA_ERR_SWFW_SYNC);
  sim::Clock::Get().SetRealRate(1.0);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
  StopMachine();
  // DovraD and later make 1000 attempts.
  Start(ids::kDCopper[0]);
  model().HoldFirmwareSync(0x20, UINT64_MAX);
  const u64 before = NowNs();
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x1), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - before, 5'000'000'000u);
  StopMachine();
  // A later call succeeds once the stale software bits are gone.
  Start();
  dovra_write_reg(hw(1), kSwFwSync, 0x2);
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x2), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x2), DOVRA_SUCCESS);
}

TEST_F(DovraCTest, RegisterSemaphoreTimeOutsAndBypass) {
  Start();
  // SMBI held by the other port's driver: no access at all.
  model().HoldSmbi(UINT64_MAX);
  EXPECT_EQ(dovra_get_swfw_sync_semaphore(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x1), DOVRA_ERR_SWFW_SYNC);
  // With the bypass the software semaphore is neither read nor written.
  hw()->mac.semaphore_bypass = true;
  function(0).SetTracing(true);
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x1), DOVRA_SUCCESS);
  dovra_release_swfw_semaphore(hw(), 0x1);
  for (const sim::AccessRecord& a : function(0).TakeTrace()) EXPECT_NE(a.offset, kSwsm);
  function(0).SetTracing(false);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
  StopMachine();

  // SMBI held for a while (within the 10000 polls of 50 us): granted then.
  Start();
  model().HoldSmbi(100'000'000);
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(), 0x1), DOVRA_SUCCESS);
  dovra_release_swfw_semaphore(hw(), 0x1);
  StopMachine();

  // REGSMP held for good: -1, SMBI given back.
  Start();
  model().HoldFirmwareSync(DOVRA_SWFW_REGSMP, UINT64_MAX);
  EXPECT_EQ(dovra_get_swfw_sync_semaphore(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(model().swsm() & DOVRA_SWSM_SMBI, 0u);
  StopMachine();

  // The init clears stale bits of this driver.
  Start();
  dovra_write_reg(hw(1), kSwFwSync, 0x0C01 | DOVRA_SWFW_REGSMP);
  dovra_init_swfw_semaphore(hw());
  EXPECT_EQ(model().sw_fw_sync() & 0x1C0F, 0u);
}

}  // namespace
}  // namespace dovra_DovraC_test
