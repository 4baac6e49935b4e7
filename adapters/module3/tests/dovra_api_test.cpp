// The model decision, the set-up seam and the wrapper layer: every device
// ID of the table typed into its MAC type and register-offset row, the
// devices not served, the model inits per MAC type, the empty-slot rule of
// the wrappers and the slots the generic code calls directly.
#include <set>
#include <vector>

#include "dovra_fixture.h"

namespace dovra_api_test {
namespace {

using dovratest::DovraTest;

// The row a MAC type's moved registers sit in, by the offsets: EEC,
// SW_FW_SYNC, the function-active register and the I2C control register.
struct RowOffsets {
  // Each field is compared with the hw.mvals entry of the same register, so the order here must
  // match the brace lists in ExpectedRow.
  u32 eec, sw_fw_sync, factps, i2cctl;
};
// The offsets are literals and not taken from dovra_mvals_table, so a wrong table entry cannot
// agree with itself. Types 6, 7, 9 and 10 differ from types 4 and 5 in the I2C register alone,
// 0x15F5C instead of 0x28; types 8 and 11 move all four.
RowOffsets ExpectedRow(u32 mac_type) {
  switch (mac_type) {
    case 4:
    case 5:
      return {0x10010, 0x10160, 0x10150, 0x28};
    case 6:
    case 7:
    case 9:
    case 10:
      return {0x10010, 0x10160, 0x10150, 0x15F5C};
    case 8:
    case 11:
      return {0x15FF8, 0x15F78, 0x15FEC, 0x15F5C};
    default:
      // Types 1 to 3 land here when the table test asks for them; they share the offsets of types
      // 4 and 5.
      return {0x10010, 0x10160, 0x10150, 0x28};
  }
}

// The empty braces zero the record, so a test that later finds mac.type 0 or a null mvals knows
// that the call under test did not set it.
struct dovra_hw Record(u16 vendor, u16 device) {
  struct dovra_hw hw {};
  hw.vendor_id = vendor;
  hw.device_id = device;
  return hw;
}

TEST(DovraMacType, EveryDeviceIdOfTheTableTypesIntoItsMacTypeAndRow) {
  // Indexed by MAC type. Entry 0 is a placeholder, since the loop starts at 1; the others add up
  // to the 72 checked at the end. A device ID added to the table needs its type's count and that
  // total raised together.
  const u32 expected_counts[dovra_num_macs] = {0, 12, 19, 2, 5, 2, 4, 8, 14, 2, 2, 2};
  u32 total = 0;
  // Kept across the types, so an ID that turns up under two of them fails the insert below, as
  // does one repeated within a type.
  std::set<u16> seen;
  for (u32 type = 1; type < dovra_num_macs; type++) {
    u32 count = 0;
    // 32 goes past the largest expected count, 19, so each type is also probed beyond its last ID.
    // For type 1, n = 0 to 11 should be accepted and n = 12 to 31 refused.
    for (u32 n = 0; n < 32; n++) {
      struct dovra_hw hw = Record(nalids::kVendorId, nalids::DovraDeviceId(type, n));
      const s32 status = dovra_set_mac_type(&hw);
      // A refusal is legal at any n here, provided that the type stays 0. An ID missing from the
      // table is caught by the count after the loop, not at this point.
      if (status != DOVRA_SUCCESS) {
        EXPECT_EQ(status, DOVRA_ERR_DEVICE_NOT_SUPPORTED);
        EXPECT_EQ(hw.mac.type, 0u);
        continue;
      }
      count++;
      EXPECT_TRUE(seen.insert(hw.device_id).second);
      EXPECT_EQ(hw.mac.type, type) << std::hex << hw.device_id;
      const RowOffsets row = ExpectedRow(type);
      // An assertion that ends the test, because the lines below index through the pointer.
      ASSERT_NE(hw.mvals, nullptr);
      EXPECT_EQ(hw.mvals[DOVRA_MV_EEC], row.eec) << type;
      EXPECT_EQ(hw.mvals[DOVRA_MV_SWFW_SYNC], row.sw_fw_sync) << type;
      EXPECT_EQ(hw.mvals[DOVRA_MV_FACTPS], row.factps) << type;
      EXPECT_EQ(hw.mvals[DOVRA_MV_I2CCTL], row.i2cctl) << type;
    }
    EXPECT_EQ(count, expected_counts[type]) << "MAC type " << type;
    total += count;
  }
  EXPECT_EQ(total, 72u);
}

TEST(DovraMacType, DevicesNotServedAreRefused) {
  // A foreign vendor leaves the record as it was.
  struct dovra_hw foreign = Record(0x1234, nalids::dovra::kACopper);
  EXPECT_EQ(dovra_set_mac_type(&foreign), DOVRA_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(foreign.mvals, nullptr);
  EXPECT_EQ(foreign.mac.type, 0u);
  // A fresh record, so the checks after dovra_init_shared_code do not lean on what the first call
  // left behind.
  foreign = Record(0x1234, nalids::dovra::kACopper);
  EXPECT_EQ(dovra_init_shared_code(&foreign), DOVRA_ERR_DEVICE_NOT_SUPPORTED);
  // The set-up fails and still writes this default: Record left the field at 0. The operation
  // slots stay empty.
  EXPECT_EQ(foreign.mac.max_link_up_time, 90u);
  EXPECT_EQ(foreign.mac.ops.reset_hw, nullptr);

  // The maker's IDs outside the table: the first row, no type.
  for (u16 id : {nalids::DovraDeviceId(1, 12), nalids::DovraDeviceId(0, 0),
                 nalids::DovraDeviceId(12, 0), nalids::kJorvaDeviceId}) {
    // Index 12 of type 1 is the first past its twelve IDs (0 to 11); the next two name types
    // outside the range 1 to 11 that the counts above cover.
    struct dovra_hw hw = Record(nalids::kVendorId, id);
    EXPECT_EQ(dovra_set_mac_type(&hw), DOVRA_ERR_DEVICE_NOT_SUPPORTED) << std::hex << id;
    // Unlike the foreign vendor's record, this one gets a row although the device is refused. A
    // non-null mvals therefore does not mean a served device; the status or mac.type has to be
    // looked at.
    EXPECT_EQ(hw.mvals, dovra_mvals_table[0]);
    EXPECT_EQ(hw.mac.type, 0u);
    EXPECT_EQ(dovra_init_shared_code(&hw), DOVRA_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(hw.mac.max_link_up_time, 90u);
  }
}

// Covers the types for which dovra_model_init_for gives null. If there are none, the loop checks
// nothing and the virtual-function part below still runs.
TEST(DovraMacType, ModelsNotBuiltAnswerNotSupportedAfterTheirTypeIsSet) {
  for (u32 type = 2; type < dovra_num_macs; type++) {
    if (dovra_model_init_for(type) != nullptr) continue;  // built: tested on the model
    struct dovra_hw hw = Record(nalids::kVendorId, nalids::DovraDeviceId(type, 0));
    EXPECT_EQ(dovra_init_shared_code(&hw), DOVRA_ERR_DEVICE_NOT_SUPPORTED) << type;
    // Type and row are already set when the refusal comes, so a caller that gets the error can
    // still tell which model it met.
    EXPECT_EQ(hw.mac.type, type);
    EXPECT_EQ(hw.mvals, dovra_mvals_for(type));
    EXPECT_EQ(hw.mac.max_link_up_time, 90u);
    EXPECT_EQ(hw.mac.ops.init_hw, nullptr);
  }
  // A VF type shares its PF's row.
  struct dovra_hw vf = Record(nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraD_vf, 1));
  (void)dovra_init_shared_code(&vf);
  // The status was dropped above because type and row must be right whether or not the
  // virtual-function model is built.
  EXPECT_EQ(vf.mac.type, dovra_mac_DovraD_vf);
  EXPECT_EQ(vf.mvals, dovra_mvals_for(dovra_mac_DovraD));
}

// ---- Wrappers on empty slots ----

TEST(DovraWrappers, EmptySlotsAnswerNotImplementedOrDoNothing) {
  // With the zeroed record each operation slot is null and phy.type is 0; the PHY checks further
  // down depend on both.
  struct dovra_hw hw {};
  u8 addr[6] = {};
  u16 w = 0, w2 = 0;
  u32 v = 0;
  bool b = false;
  u8 byte = 0;
  const s32 kNot = DOVRA_NOT_IMPLEMENTED;
  // A braced list is evaluated from left to right, so the calls run in the order written and on
  // the same record. A wrapper that called through its null slot would crash here, before any
  // result is compared.
  const std::vector<s32> results = {
      dovra_init_hw(&hw),
      dovra_reset_hw(&hw),
      dovra_start_hw(&hw),
      dovra_clear_hw_cntrs(&hw),
      dovra_get_mac_addr(&hw, addr),
      dovra_get_san_mac_addr(&hw, addr),
      dovra_set_san_mac_addr(&hw, addr),
      dovra_get_device_caps(&hw, &w),
      dovra_get_wwn_prefix(&hw, &w, &w2),
      dovra_get_fcoe_boot_status(&hw, &w),
      dovra_stop_adapter(&hw),
      dovra_get_bus_info(&hw),
      dovra_read_analog_reg8(&hw, 0, &byte),
      dovra_write_analog_reg8(&hw, 0, 0),
      dovra_enable_rx_dma(&hw, 1),
      dovra_disable_sec_rx_path(&hw),
      dovra_enable_sec_rx_path(&hw),
      dovra_acquire_swfw_semaphore(&hw, 1),
      dovra_setup_link(&hw, 0x80, false),
      dovra_setup_mac_link(&hw, 0x80, false),
      dovra_check_link(&hw, &v, &b, false),
      dovra_get_link_capabilities(&hw, &v, &b),
      dovra_led_on(&hw, 0),
      dovra_led_off(&hw, 0),
      dovra_blink_led_start(&hw, 0),
      dovra_blink_led_stop(&hw, 0),
      dovra_set_rar(&hw, 0, addr, 0, 0),
      dovra_clear_rar(&hw, 0),
      dovra_insert_mac_addr(&hw, addr, 0),
      dovra_set_quepart(&hw, 0, 0),
      dovra_set_quepart_san_mac(&hw, 0),
      dovra_clear_quepart(&hw, 0, 0),
      dovra_init_rx_addrs(&hw),
      dovra_update_uc_addr_list(&hw, addr, 0, nullptr),
      dovra_update_mc_addr_list(&hw, addr, 0, nullptr, false),
      dovra_enable_mc(&hw),
      dovra_disable_mc(&hw),
      dovra_clear_vfta(&hw),
      dovra_set_vfta(&hw, 1, 0, true, false),
      dovra_set_vlvf(&hw, 1, 0, true, &v, 0, false),
      dovra_init_uta_tables(&hw),
      dovra_toggle_pool_tx_queues(&hw, 0),
      dovra_fc_enable(&hw),
      dovra_setup_fc(&hw),
      dovra_set_fw_drv_ver(&hw, 1, 2, 3, 4, 0, ""),
      dovra_get_thermal_sensor_data(&hw),
      dovra_init_thermal_sensor_thresh(&hw),
      dovra_bypass_rw(&hw, 0, &v),
      dovra_bypass_set(&hw, 0, 0, 0),
      dovra_bypass_rd_eep(&hw, 0, &byte),
      dovra_dmac_update_tcs(&hw),
      dovra_dmac_config_tcs(&hw),
      dovra_dmac_config(&hw),
      dovra_setup_eee(&hw, true),
      dovra_read_quell_sb_reg(&hw, 0, 0, &v),
      dovra_write_quell_sb_reg(&hw, 0, 0, 0),
      dovra_setup_phy_link(&hw),
      dovra_setup_phy_link_speed(&hw, 0x80, false),
      dovra_check_phy_link(&hw, &v, &b),
      dovra_get_phy_firmware_version(&hw, &w),
      dovra_read_i2c_byte(&hw, 0, 0xA0, &byte),
      dovra_write_i2c_byte(&hw, 0, 0xA0, 0),
      dovra_read_i2c_byte_unlocked(&hw, 0, 0xA0, &byte),
      dovra_write_i2c_byte_unlocked(&hw, 0, 0xA0, 0),
      dovra_read_i2c_eeprom(&hw, 0, &byte),
      dovra_write_i2c_eeprom(&hw, 0, 0),
      dovra_set_phy_power(&hw, true),
      dovra_enter_lplu(&hw),
      dovra_handle_lasi(&hw),
      dovra_read_link(&hw, 0xBE, 0, &w),
      dovra_read_link_unlocked(&hw, 0xBE, 0, &w),
      dovra_write_link(&hw, 0xBE, 0, 0),
      dovra_write_link_unlocked(&hw, 0xBE, 0, 0),
      dovra_init_eeprom_params(&hw),
      dovra_read_eeprom(&hw, 0, &w),
      dovra_read_eeprom_buffer(&hw, 0, 1, &w),
      dovra_write_eeprom(&hw, 0, 0),
      dovra_write_eeprom_buffer(&hw, 0, 1, &w),
      dovra_validate_eeprom_checksum(&hw, &w),
      dovra_update_eeprom_checksum(&hw),
      dovra_get_protected_block_size(&hw, nullptr, nullptr, 0),
      dovra_get_protected_blocks(&hw, nullptr, &w, 0, nullptr, 0),
      dovra_read_protected_blocks(&hw, nullptr, 0, nullptr, 0),
      dovra_write_protected_blocks(&hw, nullptr, 0, nullptr, 0),
  };
  // The number in the message is the zero-based place in the list above: 0 is dovra_init_hw, 10 is
  // dovra_stop_adapter.
  for (size_t i = 0; i < results.size(); i++) EXPECT_EQ(results[i], kNot) << "wrapper " << i;

  // The exceptions.
  EXPECT_EQ(dovra_get_media_type(&hw), 0u);
  EXPECT_EQ(dovra_get_supported_physical_layer(&hw), 0u);
  // An empty slot counts as success here, so a caller that treats errors as fatal gets past a
  // model without this step.
  EXPECT_EQ(dovra_setup_internal_phy(&hw), DOVRA_SUCCESS);
  // The two words are equal, which a filled slot such as ValidRead below would accept, so the
  // false comes from the empty slot.
  EXPECT_FALSE(dovra_bypass_valid_rd(&hw, 1, 1));
  EXPECT_EQ(dovra_identify_phy(&hw), kNot);
  // With phy.type 0 the reset first tries to identify the PHY; that fails on the empty slot and
  // the reset gives up with its own error. The register accesses below carry on and report their
  // own empty slots.
  EXPECT_EQ(dovra_reset_phy(&hw), DOVRA_ERR_PHY);
  EXPECT_EQ(dovra_read_phy_reg(&hw, 0, 1, &w), kNot);
  EXPECT_EQ(dovra_write_phy_reg(&hw, 0, 1, 0), kNot);
  // A known type changes two answers: identify has nothing left to do and succeeds, and reset gets
  // as far as its empty slot. The checks for an unidentified PHY must therefore stay above this
  // line.
  hw.phy.type = dovra_phy_tn;
  EXPECT_EQ(dovra_identify_phy(&hw), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_reset_phy(&hw), kNot);

  // The operations without a result do nothing.
  dovra_enable_relaxed_ordering(&hw);
  // Nothing is asserted for this group; the check is that each call returns instead of jumping
  // through a null slot.
  dovra_release_swfw_semaphore(&hw, 1);
  dovra_init_swfw_semaphore(&hw);
  dovra_disable_tx_laser(&hw);
  dovra_enable_tx_laser(&hw);
  dovra_flap_tx_laser(&hw);
  dovra_set_rate_select_speed(&hw, 0x80);
  u8 map[8] = {};
  dovra_get_up_to_tc_map(&hw, map);
  dovra_disable_rx(&hw);
  dovra_enable_rx(&hw);
  dovra_set_source_pruning(&hw, true, 0);
  dovra_set_ethertype_anti_spoofing(&hw, true, 0);
  dovra_disable_mdd(&hw);
  dovra_enable_mdd(&hw);
  dovra_mdd_event(&hw, &v);
  dovra_restore_mdd_vf(&hw, 0);

  // Three different values, so a getter that reads a neighbouring field is noticed. These getters
  // answer from the record even though its slots are empty.
  hw.mac.max_tx_queues = 7;
  hw.mac.max_rx_queues = 9;
  hw.mac.num_rar_entries = 11;
  EXPECT_EQ(dovra_get_num_of_tx_queues(&hw), 7u);
  EXPECT_EQ(dovra_get_num_of_rx_queues(&hw), 9u);
  EXPECT_EQ(dovra_get_num_rar_entries(&hw), 11u);
}

// A PHY never identified is identified before a register access, which goes
// on even when identification fails.
int g_identifies = 0;
int g_reads = 0;
// Leaves phy.type at 0, so the next wrapper that needs an identified PHY tries again.
s32 FailingIdentify(struct dovra_hw*) {
  g_identifies++;
  return DOVRA_ERR_PHY_ADDR_INVALID;
}
// Ignores the register address and hands back a fixed word, which shows that the caller's pointer
// reached the slot.
s32 CountingRead(struct dovra_hw*, u32, u32, u16* value) {
  g_reads++;
  *value = 0x1234;
  return DOVRA_SUCCESS;
}
s32 FilledCheck(struct dovra_hw*, u32* speed, bool* up, bool) {
  *speed = 0x80;
  *up = true;
  return DOVRA_SUCCESS;
}
bool ValidRead(u32 in, u32 out) {
  return in == out;
}

TEST(DovraWrappers, FilledSlotsAreCalledWithTheArgumentsInOrder) {
  struct dovra_hw hw {};
  hw.phy.ops.identify = FailingIdentify;
  hw.phy.ops.read_reg = CountingRead;
  u16 value = 0;
  EXPECT_EQ(dovra_read_phy_reg(&hw, 3, 1, &value), DOVRA_SUCCESS);
  // The read ran the identification once, ignored its failure and still went to read_reg.
  EXPECT_EQ(g_identifies, 1);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(value, 0x1234);
  // Same failing identification, other outcome: the reset stops with DOVRA_ERR_PHY. The count of 2
  // below shows that it tried again, as the type was still unknown.
  EXPECT_EQ(dovra_reset_phy(&hw), DOVRA_ERR_PHY);
  EXPECT_EQ(g_identifies, 2);

  hw.mac.ops.check_link = FilledCheck;
  u32 speed = 0;
  bool up = false;
  // speed and up start at 0 and false, so the values checked next can only come from FilledCheck.
  EXPECT_EQ(dovra_check_link(&hw, &speed, &up, true), DOVRA_SUCCESS);
  EXPECT_EQ(speed, 0x80u);
  EXPECT_TRUE(up);
  // Called without the record.
  hw.mac.ops.bypass_valid_rd = ValidRead;
  EXPECT_TRUE(dovra_bypass_valid_rd(&hw, 5, 5));
  EXPECT_FALSE(dovra_bypass_valid_rd(&hw, 5, 6));
}

// ---- The tables of the built models ----

class DovraTablesTest : public DovraTest {};

// Generic code calls these slots without a wrapper's null check, so an empty one would be a call
// through a null pointer. Add a slot here when generic code starts to call it directly.
TEST_F(DovraTablesTest, TheSlotsTheGenericCodeCallsDirectlyAreFilled) {
  // Every board of every MAC type whose model is built (the virtual
  // functions have a table of their own, without PHY, media or filters).
  for (u32 type = 1; type < dovra_num_macs; type++) {
    if (dovra_model_init_for(type) == nullptr || dovra_model_init_for(type) == dovra_init_ops_vf)
      continue;
    const bool embedded = type == dovra_mac_DovraE || type == dovra_mac_DovraF;
    // Each board is checked and not just one per type, since a model's set-up may fill slots
    // differently by device ID.
    for (u32 n = 0; n < nalids::kDovraDeviceIdCount[type]; n++) {
      const u16 id = nalids::DovraDeviceId(type, n);
      StartMachine(id);
      ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS) << std::hex << id;
      const struct dovra_mac_ops& m = hw()->mac.ops;
      for (const void* slot :
           {(const void*)m.reset_hw, (const void*)m.start_hw, (const void*)m.get_media_type,
            (const void*)m.clear_vfta, (const void*)m.clear_hw_cntrs, (const void*)m.check_link,
            (const void*)m.set_quepart, (const void*)m.clear_quepart, (const void*)m.set_lan_id,
            (const void*)m.set_rar, (const void*)m.clear_rar, (const void*)m.get_mac_addr,
            (const void*)m.init_rx_addrs, (const void*)m.stop_adapter,
            (const void*)m.acquire_swfw_sync, (const void*)m.release_swfw_sync,
            (const void*)m.fc_autoneg, (const void*)m.get_link_capabilities}) {
        // The casts to const void* let slots of different signatures share one list. The message
        // gives the device ID but not which slot was empty.
        EXPECT_NE(slot, nullptr) << std::hex << id;
      }
      // The embedded MACs have no autonegotiation-control register; the
      // generic code reaches it only on the paths their tables replace.
      if (!embedded) {
        EXPECT_NE(m.read_autoneg_control, nullptr) << std::hex << id;
        EXPECT_NE(m.write_autoneg_control, nullptr) << std::hex << id;
      }
      // Demanded of DovraA alone; where another type leaves the pair empty, the wrappers answer
      // DOVRA_NOT_IMPLEMENTED.
      if (type == dovra_mac_DovraA) {
        EXPECT_NE(m.read_analog_reg8, nullptr);
        EXPECT_NE(m.write_analog_reg8, nullptr);
      }
      // These PHY slots are required on the embedded MACs as well; the exemption above covers the
      // autonegotiation-control pair alone.
      const struct dovra_phy_ops& p = hw()->phy.ops;
      for (const void* slot :
           {(const void*)p.identify, (const void*)p.identify_sfp, (const void*)p.init,
            (const void*)p.read_reg, (const void*)p.write_reg, (const void*)p.read_reg_mdi,
            (const void*)p.write_reg_mdi, (const void*)p.setup_link_speed,
            (const void*)p.check_overtemp, (const void*)p.read_i2c_byte,
            (const void*)p.write_i2c_byte, (const void*)p.read_i2c_eeprom}) {
        EXPECT_NE(slot, nullptr) << std::hex << id;
      }
      // DovraC and later have no PHY reset on some boards (its callers check
      // the slot).
      if (type < dovra_mac_DovraC) {
        // The condition relies on the numeric order of the MAC type values: a type numbered below
        // DovraC must have a reset.
        EXPECT_NE(p.reset, nullptr) << std::hex << id;
      }
      const struct dovra_eeprom_ops& e = hw()->eeprom.ops;
      for (const void* slot : {(const void*)e.init_params, (const void*)e.read,
                               (const void*)e.write, (const void*)e.calc_checksum}) {
        EXPECT_NE(slot, nullptr) << std::hex << id;
      }
      // Ends this board's machine before the next turn starts one for another device ID.
      StopMachine();
    }
  }
}

}  // namespace
}  // namespace dovra_api_test
