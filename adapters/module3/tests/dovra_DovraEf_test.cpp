// DovraD, DovraE and DovraF: the tables per board role (checked through
// what the operations then do), media, link capabilities and physical
// layers per role and PHY type, bus information and lan id on both ports,
// the management-interface select, the module hooks; the MAC reset (link or
// device reset, the second reset, a failing PHY init, the external PHY's
// start, a waiting module, over temperature, the semaphore refused, the
// MDIO clock per role, the multiplexer pins).
#include <limits>
#include <tuple>
#include <vector>

#include "dovra_DovraDef_fw.h"
#include "dovra_DovraEf_fixture.h"
#include "dovra_DovraEf_link.h"

namespace dovra_DovraEf_test {
namespace {

namespace ids = nalids::dovra;

constexpr u64 kNever = std::numeric_limits<u64>::max();
constexpr u32 kLinksUp10G = 0x40000000 | 0x30000000;  // link up at 10 Gb/s

class DovraEfTest : public dovratest::DovraEfFixture {
 protected:
  s32 InitPhy(u32 p = 0) { return hw(p)->phy.ops.init(hw(p)); }
};

// ---- Roles ----

struct Role {
  const char* name;
  u16 id;
  nlohmann::json params;
  u32 media;
  u32 phy_type;
  s32 identified;
  u32 speed;
  bool autoneg;
  u64 layer;
};

TEST_F(DovraEfTest, EveryRoleGetsItsMediaPhyLinkCapabilitiesAndLayersOnBothPorts) {
  const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json ext_t = {{"phy", "copper"}, {"phy_id", 0x01540240u}};
  const std::vector<Role> roles = {
      {"E KR", ids::kEKr, none, dovra_media_type_backplane, dovra_phy_int_kr, 0, 0xA0, true, 0xA00},
      {"E KR B", ids::kEKrB, none, dovra_media_type_backplane, dovra_phy_int_kr, 0, 0xA0, true,
       0xA00},
      // DovraE's KR ignores the 2.5 Gb/s bit, which is DovraF's.
      {"E KR 2.5 bit",
       ids::kEKr,
       {{"nw_mng_if_sel", 0x100000u}},
       dovra_media_type_backplane,
       dovra_phy_int_kr,
       0,
       0xA0,
       true,
       0xA00},
      {"E KX4", ids::kEKx4, none, dovra_media_type_backplane, dovra_phy_int_kx4, 0, 0x4A0, true,
       0x280},
      {"E XFI", ids::kEXfi, none, dovra_media_type_backplane, dovra_phy_int_xfi, 0, 0xA0, true,
       0xA00},
      {"E 1G T", ids::kE1GT, none, dovra_media_type_copper, dovra_phy_ext_1g_t, 0, 0x20, true, 0x2},
      {"E 10G T", ids::kE10GT, ext_t, dovra_media_type_copper, dovra_phy_ext_t, 0, 0xA0, true, 0x3},
      {"E SFP",
       ids::kESfp,
       {{"module", "sr"}},
       dovra_media_type_fiber,
       dovra_phy_sfp_unknown,
       0,
       0x80,
       false,
       DOVRA_PHYSICAL_LAYER_10GBASE_SR},
      {"E emulation", ids::kEEmu, none, dovra_media_type_unknown, dovra_phy_unknown, 0, 0x20, false,
       0},
      {"F KR", ids::kFKr, none, dovra_media_type_backplane, dovra_phy_int_kr, 0, 0xA0, true, 0xA00},
      {"F KR 2.5",
       ids::kFKr,
       {{"nw_mng_if_sel", 0x100500u}},
       dovra_media_type_backplane,
       dovra_phy_int_kr,
       0,
       0x400,
       true,
       0x10000},
      {"F KR 1G", ids::kFKr1G, none, dovra_media_type_backplane, dovra_phy_int_kr, 0, 0x20, true,
       0x200},
      {"F SFP",
       ids::kFSfp,
       {{"module", "sr"}},
       dovra_media_type_fiber,
       dovra_phy_sfp_unknown,
       0,
       0x80,
       false,
       DOVRA_PHYSICAL_LAYER_10GBASE_SR},
      {"F SFP 1G module",
       ids::kFSfp,
       {{"module", "sx"}},
       dovra_media_type_fiber,
       dovra_phy_sfp_unknown,
       0,
       0x20,
       false,
       DOVRA_PHYSICAL_LAYER_1000BASE_SX},
      {"F SFP behind PHY, no module", ids::kFSfpPhy, none, dovra_media_type_fiber,
       dovra_phy_sfp_unidentified, DOVRA_ERR_SFP_NOT_PRESENT, 0x80, false, 0},
      {"F SGMII", ids::kFSgmii, none, dovra_media_type_backplane, dovra_phy_sgmii, 0, 0x20, true,
       0x200},
      {"F SGMII B", ids::kFSgmiiB, none, dovra_media_type_backplane, dovra_phy_sgmii, 0, 0x20, true,
       0x200},
      {"F 10G T", ids::kF10GT, ext_t, dovra_media_type_copper, dovra_phy_ext_t, 0, 0xA0, true, 0x3},
      // The further fiber boards are not identified by device: their module
      // waits for the module identification.
      {"F fiber",
       ids::kFFiber,
       {{"module", "sr"}},
       dovra_media_type_fiber,
       dovra_phy_unknown,
       0,
       0x80,
       false,
       DOVRA_PHYSICAL_LAYER_10GBASE_SR},
      {"F fiber B",
       ids::kFFiberB,
       {{"module", "lr"}},
       dovra_media_type_fiber,
       dovra_phy_unknown,
       0,
       0x80,
       false,
       DOVRA_PHYSICAL_LAYER_10GBASE_LR},
      {"F emulation", ids::kFEmu, none, dovra_media_type_unknown, dovra_phy_unknown, 0, 0x20, false,
       0},
      {"F outside the roles", ids::kFOther[0], none, dovra_media_type_unknown, dovra_phy_unknown, 0,
       0xA0, true, 0},
  };
  for (const Role& r : roles) {
    SCOPED_TRACE(r.name);
    Start(r.id, r.params);
    for (u32 p = 0; p < 2; p++) {
      SCOPED_TRACE(p);
      struct dovra_hw* h = hw(p);
      EXPECT_EQ(h->phy.media_type, r.media);
      EXPECT_EQ(h->bus.type, dovra_bus_type_internal);
      EXPECT_EQ(InitPhy(p), r.identified);
      EXPECT_EQ(h->bus.lan_id, p);
      if (r.phy_type != dovra_phy_sfp_unknown) {
        EXPECT_EQ(h->phy.type, r.phy_type);
      } else {
        EXPECT_NE(h->phy.sfp_type, dovra_sfp_type_unknown);
      }
      u32 speed = 0;
      bool autoneg = !r.autoneg;
      ASSERT_EQ(dovra_get_link_capabilities(h, &speed, &autoneg), DOVRA_SUCCESS);
      EXPECT_EQ(speed, r.speed);
      EXPECT_EQ(autoneg, r.autoneg);
      EXPECT_EQ(dovra_get_supported_physical_layer(h), r.layer);
      EXPECT_EQ(SoftwareBits(), 0u);
    }
    StopMachine();
  }
}

TEST_F(DovraEfTest, DovraDLaysItsSlotsOverDovraCsTable) {
  for (u16 id : {ids::kDCopper[0], ids::kDCopper[1], ids::kDBackplane, ids::kDEmu}) {
    SCOPED_TRACE(id);
    Start(id);
    struct dovra_hw* h = hw();
    EXPECT_EQ(h->mac.type, dovra_mac_DovraD);
    EXPECT_EQ(h->mac.emulation_mode, id == ids::kDEmu);
    EXPECT_EQ(h->mac.ops.disable_rx, dovra_disable_rx_dovrad);
    EXPECT_EQ(h->mac.ops.set_fw_drv_ver, dovra_set_fw_drv_ver_dovrad);
    // DovraD's own operations, the NVM's through the firmware.
    EXPECT_EQ(h->mac.ops.dmac_config, dovra_dmac_config_DovraD);
    EXPECT_EQ(h->mac.ops.dmac_config_tcs, dovra_dmac_config_tcs_DovraD);
    EXPECT_EQ(h->mac.ops.dmac_update_tcs, dovra_dmac_update_tcs_DovraD);
    EXPECT_EQ(h->mac.ops.setup_eee, dovra_setup_eee_DovraD);
    EXPECT_EQ(h->mac.ops.set_source_pruning, dovra_set_source_pruning_DovraD);
    EXPECT_EQ(h->mac.ops.set_ethertype_anti_spoofing, dovra_set_ethertype_anti_spoofing_DovraD);
    EXPECT_EQ(h->mac.ops.get_up_to_tc_map, dovra_dcb_get_up_to_tc_map);
    EXPECT_EQ(h->mac.ops.disable_mdd, dovra_disable_mdd_DovraD);
    EXPECT_EQ(h->mac.ops.enable_mdd, dovra_enable_mdd_DovraD);
    EXPECT_EQ(h->mac.ops.mdd_event, dovra_mdd_event_DovraD);
    EXPECT_EQ(h->mac.ops.restore_mdd_vf, dovra_restore_mdd_vf_DovraD);
    EXPECT_EQ(h->eeprom.ops.init_params, dovra_init_eeprom_params_DovraD);
    EXPECT_EQ(h->eeprom.ops.calc_checksum, dovra_calc_device_checksum_DovraD);
    EXPECT_EQ(h->eeprom.ops.read, dovra_read_ee_hostif_DovraD);
    EXPECT_EQ(h->eeprom.ops.read_buffer, dovra_read_ee_hostif_buffer_DovraD);
    EXPECT_EQ(h->eeprom.ops.write, dovra_write_ee_hostif_DovraD);
    EXPECT_EQ(h->eeprom.ops.write_buffer, dovra_write_ee_hostif_buffer_DovraD);
    EXPECT_EQ(h->eeprom.ops.update_checksum, dovra_update_eeprom_checksum_DovraD);
    EXPECT_EQ(h->eeprom.ops.validate_checksum, dovra_validate_eeprom_checksum_DovraD);
    EXPECT_EQ(h->eeprom.ops.get_protected_blocks, dovra_get_protected_blocks_DovraD);
    // DovraC's own routines stay where DovraD adds nothing.
    EXPECT_EQ(h->mac.ops.reset_hw, dovra_reset_hw_DovraC);
    EXPECT_EQ(h->mac.ops.acquire_swfw_sync, dovra_acquire_swfw_sync_DovraC);
    EXPECT_NE(h->mac.ops.get_thermal_sensor_data, nullptr);
    EXPECT_EQ(h->mac.ops.read_quell_sb_reg, nullptr);
    if (id == ids::kDCopper[0] || id == ids::kDCopper[1]) {
      // DovraC's layers from the PHY's abilities, and DovraD's 2.5 and
      // 5GBASE-T.
      ASSERT_EQ(dovra_identify_phy(h), DOVRA_SUCCESS);
      EXPECT_EQ(dovra_get_supported_physical_layer(h),
                DOVRA_PHYSICAL_LAYER_10GBASE_T | DOVRA_PHYSICAL_LAYER_1000BASE_T |
                    DOVRA_PHYSICAL_LAYER_100BASE_TX | DOVRA_PHYSICAL_LAYER_2500BASE_T |
                    DOVRA_PHYSICAL_LAYER_5000BASE_T);
    }
    u32 speed = 0;
    bool autoneg = true;
    ASSERT_EQ(dovra_get_link_capabilities(h, &speed, &autoneg), DOVRA_SUCCESS);
    if (id == ids::kDEmu) {
      EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
      EXPECT_FALSE(autoneg);
    }
    StopMachine();
  }
}

TEST_F(DovraEfTest, TheGroupEmptiesWhatTheEmbeddedMacsLack) {
  for (u16 id : {ids::kEKr, ids::kFSfp}) {
    SCOPED_TRACE(id);
    Start(id);
    struct dovra_hw* h = hw();
    h->mac.thermal_sensor_enabled = true;
    ASSERT_EQ(dovra_init_shared_code(h), DOVRA_SUCCESS);
    EXPECT_FALSE(h->mac.thermal_sensor_enabled);
    u8 mac[6] = {};
    u16 a = 0, b = 0;
    EXPECT_EQ(dovra_get_thermal_sensor_data(h), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_init_thermal_sensor_thresh(h), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_get_san_mac_addr(h, mac), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_set_san_mac_addr(h, mac), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_get_wwn_prefix(h, &a, &b), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_get_fcoe_boot_status(h, &a), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_disable_sec_rx_path(h), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(dovra_enable_sec_rx_path(h), DOVRA_NOT_IMPLEMENTED);
    u32 status = 0;
    EXPECT_EQ(dovra_bypass_rw(h, 0, &status), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(h->mac.ops.read_autoneg_control, nullptr);
    EXPECT_EQ(h->mac.ops.write_autoneg_control, nullptr);
    // The NVM parameters come from the EEPROM-control register of the row.
    EXPECT_EQ(h->eeprom.ops.init_params, dovra_init_eeprom_params_DovraC);
    StopMachine();
  }
}

TEST_F(DovraEfTest, TheCopperOnlyBoardsHaveNoFlowControlEeeLedsOrPowerSlots) {
  Start(ids::kE1GT);
  struct dovra_hw* h = hw();
  EXPECT_EQ(dovra_led_on(h, 0), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_led_off(h, 0), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_setup_fc(h), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_setup_eee(h, true), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_set_phy_power(h, true), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(h->mac.ops.init_led_link_act, nullptr);
  EXPECT_EQ(h->phy.ops.identify, dovra_identify_phy_by_device_DovraEf);
  StopMachine();

  // The other copper boards keep the generic flow control and PHY power;
  // the fiber and backplane boards have no PHY power.
  for (u16 id : {ids::kE10GT, ids::kF10GT, ids::kEKr, ids::kESfp}) {
    SCOPED_TRACE(id);
    Start(id);
    const bool copper = id == ids::kE10GT || id == ids::kF10GT;
    EXPECT_EQ(hw()->phy.ops.set_phy_power != nullptr, copper);
    if (copper) {
      EXPECT_EQ(hw()->mac.ops.setup_fc, dovra_setup_fc_generic);
      // Their LEDs are the external PHY's.
      EXPECT_EQ(hw()->mac.ops.led_on, dovra_led_on_t_DovraEf);
      EXPECT_EQ(hw()->mac.ops.led_off, dovra_led_off_t_DovraEf);
    }
    StopMachine();
  }
}

TEST_F(DovraEfTest, TheFirmwarePhyBoardsAreSetUpForTheFirmwarePhy) {
  for (u16 id : {ids::kF1GT, ids::kF1GTB}) {
    SCOPED_TRACE(id);
    Start(id);
    for (u32 p = 0; p < 2; p++) {
      struct dovra_hw* h = hw(p);
      EXPECT_EQ(h->phy.eee_speeds_supported, 0x28u);
      EXPECT_EQ(h->phy.eee_speeds_advertised, 0x28u);
      EXPECT_EQ(h->phy.ops.set_phy_power, nullptr);
      EXPECT_EQ(h->phy.ops.get_firmware_version, nullptr);
      EXPECT_EQ(h->mac.ops.read_quell_sb_reg, dovra_read_fw_sb_reg_dovraf);
      // Identified by device (the routine the table would otherwise hold).
      h->phy.phy_semaphore_mask = 0;
      ASSERT_EQ(dovra_identify_phy_by_device_DovraEf(h), DOVRA_SUCCESS);
      EXPECT_EQ(h->phy.type, dovra_phy_fw);
      EXPECT_EQ(h->phy.phy_semaphore_mask, p == 0 ? DOVRA_GSSR_PHY0_SM : DOVRA_GSSR_PHY1_SM);
      // Its link capabilities are the firmware PHY's speeds.
      h->phy.speeds_supported =
          DOVRA_LINK_SPEED_1GB_FULL | DOVRA_LINK_SPEED_100_FULL | DOVRA_LINK_SPEED_10_FULL;
      u32 speed = 0;
      bool autoneg = false;
      ASSERT_EQ(dovra_get_link_capabilities(h, &speed, &autoneg), DOVRA_SUCCESS);
      EXPECT_EQ(speed, h->phy.speeds_supported);
      EXPECT_TRUE(autoneg);
      h->phy.ops.identify = nullptr;  // the layers follow the speeds alone
      EXPECT_EQ(dovra_get_supported_physical_layer(h), DOVRA_PHYSICAL_LAYER_1000BASE_T |
                                                           DOVRA_PHYSICAL_LAYER_100BASE_TX |
                                                           DOVRA_PHYSICAL_LAYER_10BASE_T);
    }
    StopMachine();
  }
}

TEST_F(DovraEfTest, ThePhyInitFillsThePhyAndLinkSlotsOfEachPhyType) {
  // The internal KR and KX4 PHYs: their own set-up, no register access.
  using Setup = s32 (*)(struct dovra_hw*);
  for (const auto& [id, setup] : {std::pair<u16, Setup>{ids::kEKr, dovra_setup_backplane_kr_DovraEf},
                                  std::pair<u16, Setup>{ids::kFKr, dovra_setup_backplane_kr_DovraEf},
                                  std::pair<u16, Setup>{ids::kEKx4, dovra_setup_backplane_kx4_DovraEf}}) {
    SCOPED_TRACE(id);
    Start(id);
    ASSERT_EQ(InitPhy(), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->phy.ops.setup_link, setup);
    EXPECT_EQ(hw()->phy.ops.read_reg, dovra_phy_reg_stub_read_DovraEf);
    EXPECT_EQ(hw()->phy.ops.write_reg, dovra_phy_reg_stub_write_DovraEf);
    StopMachine();
  }
  // The external 10GBASE-T PHY: LASI, its reset and the internal link that
  // follows it; low-power link-up on DovraE only while fuse bits 7:6 are 0.
  for (const auto& [id, fuses, lplu] :
       {std::tuple{ids::kE10GT, 0x00u, true}, std::tuple{ids::kE10GT, 0x40u, false},
        std::tuple{ids::kF10GT, 0x00u, false}}) {
    SCOPED_TRACE(testing::Message() << id << " fuses " << fuses);
    Start(id, {{"phy", "ext-t"}, {"fuses0", fuses}});
    ASSERT_EQ(InitPhy(1), DOVRA_SUCCESS);
    struct dovra_hw* h = hw(1);
    EXPECT_EQ(h->phy.type, dovra_phy_ext_t);
    EXPECT_EQ(h->phy.ops.handle_lasi, dovra_handle_ext_t_lasi_DovraEf);
    EXPECT_EQ(h->phy.ops.reset, dovra_reset_ext_t_phy_DovraEf);
    EXPECT_EQ(h->phy.ops.setup_internal_link, dovra_setup_internal_link_t_DovraEf);
    EXPECT_EQ(h->phy.ops.enter_lplu == dovra_enter_lplu_ext_t_DovraEf, lplu);
    // DovraF reaches it with its own register routines and the port's bit.
    if (id == ids::kF10GT) {
      EXPECT_EQ(h->phy.ops.read_reg, dovra_read_phy_reg_dovraf);
      EXPECT_NE(h->phy.phy_semaphore_mask & DOVRA_GSSR_PHY1_SM, 0u);
    }
    StopMachine();
  }
  // The firmware-run PHY: its set-up, reset, over-temperature check and
  // pause negotiation, the port's bit (the lan id read first).
  Start(ids::kF1GT);
  struct dovra_hw* h = hw(1);
  h->bus.lan_id = 0;
  ASSERT_EQ(InitPhy(1), DOVRA_SUCCESS);
  EXPECT_EQ(h->phy.type, dovra_phy_fw);
  EXPECT_EQ(h->phy.ops.setup_link, dovra_setup_fw_link);
  EXPECT_EQ(h->phy.ops.reset, dovra_reset_fw_phy);
  EXPECT_EQ(h->phy.ops.check_overtemp, dovra_check_fw_phy_overtemp);
  EXPECT_EQ(h->phy.phy_semaphore_mask, DOVRA_GSSR_PHY1_SM);
  EXPECT_EQ(h->mac.ops.setup_fc, dovra_setup_fc_fw_phy);
  EXPECT_EQ(h->mac.ops.fc_autoneg, dovra_fc_autoneg_sgmii_dovraf);
  StopMachine();
  // The copper boards' MAC link slots: the external PHY's on DovraE and
  // DovraF, the 1GBASE-T board of DovraE keeping DovraC's; SGMII's own.
  struct LinkSlots {
    u16 id;
    nlohmann::json params;
    s32 (*setup_link)(struct dovra_hw*, u32, bool);
    s32 (*check_link)(struct dovra_hw*, u32*, bool*, bool);
  };
  for (const LinkSlots& c :
       {LinkSlots{ids::kE10GT, {{"phy", "ext-t"}}, dovra_setup_mac_link_t_DovraEf,
                  dovra_check_link_ext_t_DovraEf},
        LinkSlots{ids::kF10GT, {{"phy", "ext-t"}}, dovra_setup_mac_link_t_DovraEf,
                  dovra_check_mac_link_generic},
        LinkSlots{ids::kE1GT, {{"phy", "clause22"}}, dovra_setup_mac_link_DovraC,
                  dovra_check_mac_link_generic},
        LinkSlots{ids::kF1GT, {}, dovra_setup_sgmii_fw_link_dovraf, dovra_check_mac_link_generic},
        LinkSlots{ids::kFSgmii, {}, dovra_setup_sgmii_link_dovraf, dovra_check_mac_link_generic}}) {
    SCOPED_TRACE(c.id);
    Start(c.id, c.params);
    ASSERT_EQ(InitPhy(), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->mac.ops.setup_link, c.setup_link);
    EXPECT_EQ(hw()->mac.ops.check_link, c.check_link);
    if (c.id == ids::kE1GT) {  // its PHY on clause-22 frames
      EXPECT_EQ(hw()->phy.ops.read_reg_mdi, dovra_read_phy_reg_mdi_22);
      EXPECT_EQ(hw()->phy.ops.write_reg_mdi, dovra_write_phy_reg_mdi_22);
    }
    StopMachine();
  }
  // DovraF's fiber boards: no flow-control set-up, the fixed pause mode.
  Start(ids::kFSfp, {{"module", "sr"}});
  EXPECT_EQ(hw()->mac.ops.setup_fc, nullptr);
  EXPECT_EQ(hw()->mac.ops.fc_autoneg, dovra_fc_autoneg_sfp_dovraf);
}

TEST_F(DovraEfTest, TheDovraESfpBoardChecksItsRetimerWhenThePhyIsIdentified) {
  Start(ids::kESfp, {{"module", "sr"}});
  model().retimer_chip().Write(0x0002, 0);  // no marker: nobody reset it yet
  const u32 resets = model().retimer_resets();
  ASSERT_EQ(InitPhy(), DOVRA_SUCCESS);
  EXPECT_EQ(model().retimer_resets(), resets + 1);
  EXPECT_EQ(model().retimer_chip().reg(0x0002), 0x5AA5);
  EXPECT_EQ(SoftwareBits(), 0u);
  // Its link device is reached under the I2C bits: another driver holding
  // them refuses the access.
  ASSERT_NE(hw()->phy.phy_semaphore_mask & 0x800, 0u);
  dovra_write_reg(hw(1), dovra_mval(hw(1), DOVRA_MV_SWFW_SYNC), 0x800);
  u16 value = 0;
  EXPECT_EQ(dovra_read_link(hw(), hw()->link.addr, 0x0002, &value), DOVRA_ERR_SWFW_SYNC);
  dovra_write_reg(hw(1), dovra_mval(hw(1), DOVRA_MV_SWFW_SYNC), 0);
  ASSERT_EQ(dovra_read_link(hw(), hw()->link.addr, 0x0002, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x5AA5);
}

TEST_F(DovraEfTest, TheInternalPhysAnswerNotImplementedToRegisterAccess) {
  for (u16 id : {ids::kEKr, ids::kEKx4, ids::kEXfi}) {
    SCOPED_TRACE(id);
    Start(id);
    ASSERT_EQ(InitPhy(), DOVRA_SUCCESS);
    u16 value = 0x1234;
    EXPECT_EQ(dovra_read_phy_reg(hw(), 0, 1, &value), DOVRA_NOT_IMPLEMENTED);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(dovra_write_phy_reg(hw(), 0, 1, 0), DOVRA_NOT_IMPLEMENTED);
    if (id == ids::kEXfi) {
      EXPECT_EQ(hw()->phy.ops.setup_link, nullptr);
    }
    StopMachine();
  }
}

TEST_F(DovraEfTest, FiberPortsTakeTheSharedI2cBitsAndMultispeedLinkSlots) {
  for (u16 id : {ids::kESfp, ids::kFSfp, ids::kFFiber}) {
    SCOPED_TRACE(id);
    Start(id, {{"module", "sr"}});
    struct dovra_hw* h = hw(1);
    h->mac.ops.disable_tx_laser = dovra_disable_tx_laser_multispeed_fiber;
    h->phy.ops.reset = dovra_reset_phy_generic;
    ASSERT_EQ(InitPhy(1), DOVRA_SUCCESS);
    EXPECT_EQ(h->phy.phy_semaphore_mask, DOVRA_GSSR_SHARED_I2C_SM);
    EXPECT_EQ(h->phy.ops.identify_sfp, dovra_identify_sfp_module_DovraEf);
    EXPECT_EQ(h->mac.ops.setup_link, dovra_setup_mac_link_multispeed_fiber);
    EXPECT_EQ(h->mac.ops.set_rate_select_speed, dovra_set_soft_rate_select_speed);
    EXPECT_EQ(h->mac.ops.disable_tx_laser, nullptr);
    // A known module type: no PHY reset; the fiber board reads no module.
    EXPECT_EQ(h->phy.ops.reset, id == ids::kFFiber ? dovra_reset_phy_generic : nullptr);
    // Port 1's multiplexer select pin is an output, pin 0 the present input.
    EXPECT_EQ(Peek(DOVRA_ESDP, 1) & 0x30302, 0x200u);
    StopMachine();
  }
}

TEST_F(DovraEfTest, ModuleTypesTheBoardsRunAndTheOnesTheyRefuse) {
  Start(ids::kESfp);
  struct Case {
    u32 sfp_type;
    s32 status;
    bool linear;
  };
  const std::vector<Case> cases = {
      {3, 0, true},
      {4, 0, true},
      {5, 0, false},
      {8, 0, false},
      {11, 0, false},
      {14, 0, false},
      {dovra_sfp_type_not_present, DOVRA_ERR_SFP_NOT_PRESENT, false},
      {0, DOVRA_ERR_SFP_NOT_SUPPORTED, false},
      {2, DOVRA_ERR_SFP_NOT_SUPPORTED, false},
      {9, DOVRA_ERR_SFP_NOT_SUPPORTED, false},
      {10, DOVRA_ERR_SFP_NOT_SUPPORTED, false},
      {15, DOVRA_ERR_SFP_NOT_SUPPORTED, false},
      {dovra_sfp_type_unknown, DOVRA_ERR_SFP_NOT_SUPPORTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sfp_type);
    hw()->phy.sfp_type = c.sfp_type;
    for (bool before : {false, true}) {
      bool linear = before;
      EXPECT_EQ(dovra_supported_sfp_modules_DovraEf(hw(), &linear), c.status);
      // The flag is written on success only.
      EXPECT_EQ(linear, c.status == 0 ? c.linear : before);
    }
  }
  // Setting up an unsupported module leaves the PHY reset and link slots.
  hw()->phy.ops.reset = dovra_reset_phy_generic;
  hw()->mac.ops.setup_link = nullptr;
  hw()->phy.sfp_type = 9;
  EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), DOVRA_ERR_SFP_NOT_SUPPORTED);
  EXPECT_EQ(hw()->phy.ops.reset, dovra_reset_phy_generic);
  EXPECT_EQ(hw()->mac.ops.setup_link, nullptr);
  hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
  EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
  EXPECT_EQ(hw()->mac.ops.setup_link, dovra_setup_mac_link_multispeed_fiber);
}

TEST_F(DovraEfTest, AOneGigabitModuleReportsOneGigabitEvenOnAMultispeedPort) {
  Start(ids::kFSfp, {{"module", "lx"}});
  ASSERT_EQ(InitPhy(), DOVRA_SUCCESS);
  hw()->phy.multispeed_fiber = true;
  u32 speed = 0;
  bool autoneg = true;
  ASSERT_EQ(dovra_get_link_capabilities(hw(), &speed, &autoneg), DOVRA_SUCCESS);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
  EXPECT_FALSE(autoneg);
  hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
  ASSERT_EQ(dovra_get_link_capabilities(hw(), &speed, &autoneg), DOVRA_SUCCESS);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL);
}

TEST_F(DovraEfTest, TheManagementInterfaceSelectGivesDovraFItsExternalPhyAddress) {
  struct Case {
    u16 id;
    u32 value;
    u32 addr;
  };
  for (const Case& c : {Case{ids::kF10GT, 0x2 | 9 << 3, 9}, Case{ids::kF10GT, 9 << 3, 31},
                        Case{ids::kE10GT, 0x2 | 9 << 3, 31}}) {
    SCOPED_TRACE(c.id);
    Start(c.id, {{"nw_mng_if_sel", c.value}});
    hw()->phy.addr = 31;
    ASSERT_EQ(dovra_read_mng_if_sel_dovraef(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->phy.nw_mng_if_sel, c.value);
    EXPECT_EQ(hw()->phy.addr, c.addr);
    StopMachine();
  }
}

TEST_F(DovraEfTest, BusInformationIsTheInternalBusWithEachPortsLanId) {
  Start(ids::kFKr);
  for (u32 p = 0; p < 2; p++) {
    hw(p)->bus.width = dovra_bus_width_pcie_x8;
    hw(p)->bus.speed = dovra_bus_speed_5000;
    ASSERT_EQ(dovra_get_bus_info(hw(p)), DOVRA_SUCCESS);
    EXPECT_EQ(hw(p)->bus.width, dovra_bus_width_unknown);
    EXPECT_EQ(hw(p)->bus.speed, dovra_bus_speed_unknown);
    EXPECT_EQ(hw(p)->bus.lan_id, p);
  }
  // Swapped functions keep the wired lan id.
  model().SetFunctionActive(0x40000000);
  ASSERT_EQ(dovra_get_bus_info(hw(1)), DOVRA_SUCCESS);
  EXPECT_EQ(hw(1)->bus.lan_id, 1);
  EXPECT_EQ(hw(1)->bus.func, 0);
}

TEST_F(DovraEfTest, EveryDeviceIdOfTheThreeModelsIsServed) {
  for (u32 type : {dovra_mac_DovraD, dovra_mac_DovraE, dovra_mac_DovraF}) {
    for (u32 n = 0; n < nalids::kDovraDeviceIdCount[type]; n++) {
      const u16 id = nalids::DovraDeviceId(type, n);
      SCOPED_TRACE(id);
      StartMachine(id);
      EXPECT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
      EXPECT_EQ(hw()->mac.type, type);
      StopMachine();
    }
  }
}

// ---- Reset ----

TEST_F(DovraEfTest, TheResetIsALinkResetUnlessTheLinkIsUp) {
  struct Case {
    const char* name;
    bool link_up;
    bool force_full;
    bool device_reset;
  };
  for (const Case& c : {Case{"link down", false, false, false}, Case{"link up", true, false, true},
                        Case{"forced full reset", true, true, false}}) {
    SCOPED_TRACE(c.name);
    // No backplane partner: the link is up only where forced.
    Start(ids::kEKr, {{"partner", "none"}});
    if (c.link_up) port().ForceLinks(kLinksUp10G);
    hw()->force_full_reset = c.force_full;
    ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(port().device_resets(), c.device_reset ? 1u : 0u);
    EXPECT_EQ(port().link_resets(), c.device_reset ? 0u : 1u);
    EXPECT_EQ(hw()->mac.num_rar_entries, 128u);
    const auto factory = model().FactoryAddress(0);
    EXPECT_TRUE(std::equal(factory.begin(), factory.end(), hw()->mac.perm_addr));
    EXPECT_EQ(hw()->phy.type, dovra_phy_int_kr);  // the PHY table was filled again
    EXPECT_EQ(SoftwareBits(), 0u);
    StopMachine();
  }
}

TEST_F(DovraEfTest, EveryResetWriteIsMadeUnderThePortsPhyBits) {
  struct Case {
    u16 id;
    nlohmann::json params;
    u32 port;
  };
  for (const Case& c : {Case{ids::kESfp, {{"module", "sr"}}, 1},
                        Case{ids::kF10GT, {{"phy", "ext-t"}}, 0}}) {
    SCOPED_TRACE(c.id);
    Start(c.id, c.params);
    struct dovra_hw* h = hw(c.port);
    // The first reset fills the PHY table and with it the port's bits.
    ASSERT_EQ(dovra_reset_hw(h), DOVRA_SUCCESS);
    ASSERT_NE(h->phy.phy_semaphore_mask, 0u);
    {
      dovratest::ResetWriteWatch watch(h, function(c.port));
      h->mac.flags |= DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
      ASSERT_EQ(dovra_reset_hw(h), DOVRA_SUCCESS);
      EXPECT_EQ(watch.held(), 2u);
      EXPECT_EQ(watch.unheld(), 0u);
    }
    EXPECT_EQ(SoftwareBits(), 0u);
    StopMachine();
  }
}

TEST_F(DovraEfTest, ASecondResetIsMadeWhenAskedForAndAStuckOneStillRestoresAddresses) {
  // No backplane partner: the reset stays a link reset.
  Start(ids::kFKr, {{"partner", "none"}});
  hw()->mac.flags |= DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().link_resets(), 2u);
  EXPECT_EQ(hw()->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED, 0);

  port().faults().Set("mac.reset_stuck");
  hw()->mac.num_rar_entries = 0;
  std::fill(std::begin(hw()->mac.perm_addr), std::end(hw()->mac.perm_addr), 0);
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_RESET_FAILED);
  EXPECT_EQ(hw()->mac.num_rar_entries, 128u);
  EXPECT_EQ(hw()->mac.perm_addr[0], model().FactoryAddress(0)[0]);
  EXPECT_EQ(hw()->mac.perm_addr[5], model().FactoryAddress(0)[5]);
}

TEST_F(DovraEfTest, NoResetWithoutThePhySemaphoreOrWithThePhyOverTemperature) {
  Start(ids::kEKr);
  model().HoldSmbi(kNever);
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(port().link_resets() + port().device_resets(), 0u);
  StopMachine();

  // A PHY reset that reports over temperature stops the MAC reset.
  Start(ids::kEKr);
  hw()->phy.ops.init = [](struct dovra_hw* h) {
    const s32 status = dovra_init_phy_ops_DovraEf(h);
    h->phy.ops.reset = [](struct dovra_hw*) { return DOVRA_ERR_OVERTEMP; };
    return status;
  };
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_OVERTEMP);
  EXPECT_EQ(port().link_resets() + port().device_resets(), 0u);
  // With the PHY reset disabled it is not asked.
  hw()->phy.reset_disable = true;
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
}

TEST_F(DovraEfTest, AStopOrSemaphoreFailureEndsTheResetBeforeAnyWrite) {
  Start(ids::kEKr);
  hw()->mac.ops.stop_adapter = [](struct dovra_hw*) { return DOVRA_ERR_MASTER_REQUESTS_PENDING; };
  hw()->phy.type = dovra_phy_unknown;
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_MASTER_REQUESTS_PENDING);
  EXPECT_EQ(hw()->phy.type, dovra_phy_unknown);  // stopped before the PHY init
  EXPECT_EQ(port().link_resets() + port().device_resets(), 0u);
  StopMachine();
  // Whatever the semaphore routine reports, the reset reports the semaphore.
  Start(ids::kEKr);
  hw()->mac.ops.acquire_swfw_sync = [](struct dovra_hw*, u32) { return DOVRA_ERR_TOKEN_RETRY; };
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(port().link_resets() + port().device_resets(), 0u);
}

// A device reset puts the registers back to their reset values: the MDIO
// clock select is made again after it, and the receive addresses are set
// up anew after either kind of reset.
TEST_F(DovraEfTest, TheMdioClockAndTheReceiveAddressesAreSetAgainAfterTheReset) {
  Start(ids::kF1GT);
  port().ForceLinks(kLinksUp10G);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(port().device_resets(), 1u);
  EXPECT_NE(Peek(DOVRA_HLREG0) & DOVRA_HLREG0_MDCSPD, 0u);
  StopMachine();

  Start(ids::kEKr, {{"partner", "none"}});
  Poke(DOVRA_RAL(5), 0x12345678);
  Poke(DOVRA_RAH(5), DOVRA_RAH_AV | 0x9ABC);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(port().link_resets(), 1u);
  EXPECT_EQ(Peek(DOVRA_RAH(5)) & DOVRA_RAH_AV, 0u);
  EXPECT_EQ(hw()->addr_ctrl.rar_used_count, 1u);
}

TEST_F(DovraEfTest, ADeviceResetOfTheSfpBoardSelectsTheMultiplexerAgain) {
  // The device reset puts the pin register back to its reset value; port
  // 1's select pin must be an output again afterwards.
  Start(ids::kESfp, {{"module", "sr"}});
  port(1).ForceLinks(kLinksUp10G);
  ASSERT_EQ(dovra_reset_hw(hw(1)), DOVRA_SUCCESS);
  EXPECT_EQ(port(1).device_resets(), 1u);
  EXPECT_EQ(Peek(DOVRA_ESDP, 1) & 0x30302, 0x200u);
}

TEST_F(DovraEfTest, AFailingPhyInitIsLoggedAndAWaitingModuleIsSetUp) {
  // No module in the cage: the PHY init fails, the reset goes on.
  Start(ids::kESfp);
  EXPECT_EQ(dovra_reset_hw(hw(1)), DOVRA_SUCCESS);
  EXPECT_EQ(port(1).link_resets(), 1u);
  StopMachine();

  Start(ids::kESfp, {{"module", "sr"}});
  hw()->phy.sfp_setup_needed = true;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(hw()->phy.sfp_setup_needed);
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
  EXPECT_EQ(hw()->mac.ops.setup_link, dovra_setup_mac_link_multispeed_fiber);
}

TEST_F(DovraEfTest, TheExternalPhyIsReleasedFromItsResetHold) {
  Start(ids::kE10GT, {{"phy", "ext-t"}});
  hw()->force_full_reset = true;  // the link check is the external PHY's own
  sim::dovra::Phy& phy = *port().phy();
  // Not reset since power-on: the hold register is left alone.
  phy.Set(0x1E, DOVRA_EXT_T_GLOBAL_RESET_HOLD, 0x8001);
  ASSERT_EQ(dovra_start_ext_t_phy_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy.Get(0x1E, DOVRA_EXT_T_GLOBAL_RESET_HOLD), 0x8001);

  // The release runs before the PHY's own reset within the MAC reset, so the
  // reset that resets the PHY leaves it held...
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy.resets(), 1u);
  EXPECT_EQ(phy.Get(0x1E, DOVRA_EXT_T_GLOBAL_RESET_HOLD), 0x8000);
  // ...and the next reset releases it, keeping the register's other bits.
  phy.Set(0x1E, DOVRA_EXT_T_GLOBAL_RESET_HOLD, 0x8001);
  hw()->phy.reset_disable = true;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy.resets(), 1u);
  EXPECT_EQ(phy.Get(0x1E, DOVRA_EXT_T_GLOBAL_RESET_HOLD), 0x0001);

  // A PHY that does not answer: the start's failure, no MAC reset.
  const u32 resets = port().link_resets() + port().device_resets();
  port().faults().Set("phy.mdi_never_completes");
  EXPECT_NE(dovra_start_ext_t_phy_DovraEf(hw()), DOVRA_SUCCESS);
  hw()->phy.ops.init = [](struct dovra_hw* h) {
    h->phy.type = dovra_phy_ext_t;
    return DOVRA_SUCCESS;
  };
  EXPECT_NE(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().link_resets() + port().device_resets(), resets);
}

TEST_F(DovraEfTest, TheMdioClockSelectFollowsTheBoard) {
  struct Case {
    u16 id;
    int bit;  // -1: left alone
  };
  for (const Case& c : {Case{ids::kF1GT, 1}, Case{ids::kF1GTB, 1}, Case{ids::kF10GT, 0},
                        Case{ids::kE10GT, 0}, Case{ids::kFSgmii, 0}, Case{ids::kFFiber, 0},
                        Case{ids::kFSfpPhy, 0}, Case{ids::kEKr, -1}, Case{ids::kFSfp, -1}}) {
    SCOPED_TRACE(c.id);
    Start(c.id);
    for (u32 preset : {0u, DOVRA_HLREG0_MDCSPD}) {
      Poke(DOVRA_HLREG0, preset | 0x1);
      dovra_set_mdio_clock_DovraEf(hw());
      const u32 expected = c.bit < 0 ? preset : (c.bit ? DOVRA_HLREG0_MDCSPD : 0u);
      EXPECT_EQ(Peek(DOVRA_HLREG0), expected | 0x1);
    }
    StopMachine();
  }
}

TEST_F(DovraEfTest, TheMultiplexerPinsAreDrivenOnPortOneOnly) {
  Start(ids::kESfp);
  for (u32 p = 0; p < 2; p++) {
    SCOPED_TRACE(p);
    Poke(DOVRA_ESDP, 0x00030303, p);  // both pins native outputs, high
    dovra_select_i2c_mux_DovraEf(hw(p));
    // Pin 0 an input, not native (it reads the empty cage); on port 1 pin
    // 1 a low output.
    EXPECT_EQ(Peek(DOVRA_ESDP, p), p == 0 ? 0x00020202u : 0x00000200u);
    const u32 selected = Peek(DOVRA_ESDP, p);
    dovra_toggle_i2c_mux_DovraEf(hw(p), true);
    EXPECT_EQ(Peek(DOVRA_ESDP, p), p == 0 ? selected : selected | 0x2);
    dovra_toggle_i2c_mux_DovraEf(hw(p), false);
    EXPECT_EQ(Peek(DOVRA_ESDP, p), p == 0 ? selected : selected & ~0x2u);
  }
}

}  // namespace
}  // namespace dovra_DovraEf_test
