// The model decision, the table set-up, the parameter set-up functions and
// the operation wrappers.
#include <set>

#include "ambri_fixture.h"

namespace {

using ambritest::AmbriTest;

// SetUp starts a machine before each test, so hw() and regs() have a device behind them. The tests
// then write device_id or mac.type into the record by hand and call the ambr_ functions directly.
// Where a test needs empty operation slots again, it calls ResetRecord first.
class AmbriSetupTest : public AmbriTest {
 protected:
  void SetUp() override {
    AmbriTest::SetUp();
    StartMachine();
  }
};

TEST_F(AmbriSetupTest, EveryFamilyDeviceIdYieldsItsMacType) {
  // The groups and their device IDs per type.
  struct Group {
    // Both ends are inclusive and the loop below walks the enum values between them, so the groups
    // depend on the order of ambr_mac_type.
    ambr_mac_type first, last;
    u32 ids;
  } groups[] = {
      {ambr_AmbriA, ambr_AmbriA, 1},        {ambr_AmbriB, ambr_AmbriC, 6},
      {ambr_AmbriD, ambr_AmbriF_2, 20},     {ambr_AmbriG, ambr_AmbriH_2, 10},
      {ambr_AmbriI, ambr_AmbriM, 23},       {ambr_AmbriN, ambr_AmbriN, 4},
      {ambr_AmbriO, ambr_AmbriX, 75},       {ambr_AmbriY, ambr_AmbriAC, 41},
      {ambr_AmbriAD, ambr_AmbriAE, 14},     {ambr_AmbriAF, ambr_AmbriAF, 9},
      {ambr_vf_AmbriZ, ambr_vf_AmbriAB, 4},
  };
  // The set lives across all groups, so an ID that two types both claim fails its second insert.
  std::set<u16> seen;
  u32 total = 0;
  for (const Group& g : groups) {
    u32 ids = 0;
    for (u32 type = g.first; type <= g.last; type++) {
      for (u32 n = 0; n < nalids::kAmbriDeviceIdCount[type]; n++) {
        hw()->device_id = AMBR_DEV_ID(type, n);
        // Cleared before each call, so the type left by the previous ID cannot satisfy the check
        // below.
        hw()->mac.type = ambr_undefined;
        ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS) << std::hex << hw()->device_id;
        EXPECT_EQ(hw()->mac.type, type) << std::hex << hw()->device_id;
        EXPECT_TRUE(seen.insert(hw()->device_id).second);
        ids++;
      }
    }
    // Checked per group because the total alone would hide one group gaining an ID while another
    // loses one.
    EXPECT_EQ(ids, g.ids) << g.first;
    total += ids;
  }
  // The sum of the column above: 1 + 6 + 20 + 10 + 23 + 4 + 75 + 41 + 14 + 9 + 4 = 207. A new
  // device ID changes both its group's count and this number.
  EXPECT_EQ(total, 207u);
}

TEST_F(AmbriSetupTest, OtherDeviceIdsAreRefusedAndKeepTheType) {
  // The cases sit at the edges of the ID layout. AmbriA has one ID, index 0, so index 1 is the
  // first one past it. The entry past the last type counts 16 IDs per type from the base.
  const u16 refused[] = {
      0x0000,
      nalids::kJorvaDeviceId,
      nalids::kAmbriDeviceIdBase,                     // type 0
      static_cast<u16>(AMBR_DEV_ID(ambr_AmbriA, 1)),  // past the type's IDs
      static_cast<u16>(AMBR_DEV_ID(ambr_AmbriAA, 13)),
      static_cast<u16>(nalids::kAmbriDeviceIdBase + 16 * ambr_num_macs),  // past the last type
      0xFFFF,
  };
  for (u16 id : refused) {
    hw()->device_id = id;
    // A valid type is preset so that a refusal which still wrote the field, even with
    // ambr_undefined, would show.
    hw()->mac.type = ambr_AmbriK;
    EXPECT_EQ(ambr_set_mac_type(hw()), AMBR_ERR_MAC_INIT) << std::hex << id;
    EXPECT_EQ(hw()->mac.type, ambr_AmbriK);
  }
}

TEST_F(AmbriSetupTest, UnknownDeviceOrUnmappedRegistersLeaveTheTablesEmpty) {
  // A snapshot taken before any set-up call. The memcmp below compares the whole mac.ops table
  // with it, so a slot filled before the refusal is noticed whichever slot it is.
  const struct ambr_hw empty = [&] {
    struct ambr_hw copy = *hw();
    return copy;
  }();
  // An unknown ID fails in the model decision and returns its status, AMBR_ERR_MAC_INIT. The
  // unmapped case further down has a known device and returns AMBR_ERR_CONFIG, so a caller can
  // tell the two apart.
  hw()->device_id = 0x1234;
  EXPECT_EQ(ambr_setup_init_funcs(hw(), true), AMBR_ERR_MAC_INIT);
  EXPECT_EQ(std::memcmp(&hw()->mac.ops, &empty.mac.ops, sizeof(empty.mac.ops)), 0);

  ResetRecord();
  hw()->hw_addr = nullptr;
  EXPECT_EQ(ambr_setup_init_funcs(hw(), true), AMBR_ERR_CONFIG);
  EXPECT_EQ(hw()->mac.ops.init_params, nullptr);
  EXPECT_EQ(hw()->nvm.ops.read, nullptr);
}

TEST_F(AmbriSetupTest, GenericDefaultsAreInstalledBeforeTheModelInstaller) {
  // Every group's installer comes with its group's code: where it is not
  // linked the set-up reports the model as not supported, after the
  // generic installers ran.
  for (const ambritest::ModelGroup& group : ambritest::kBoards) {
    ResetRecord();
    hw()->device_id = ambritest::GroupDeviceId(group.type);
    // The second argument is false here. The slot checks below expect the same generic functions
    // whether or not the model's installer was found, so they run for both outcomes of the status.
    const s32 status = ambr_setup_init_funcs(hw(), false);
    if (ambr_model_installer_for(group.type) == nullptr) {
      EXPECT_EQ(status, AMBR_ERR_CONFIG) << group.name;
    } else {
      EXPECT_EQ(status, AMBR_SUCCESS) << group.name;
    }
    EXPECT_EQ(hw()->mac.type, group.type);
    EXPECT_NE(hw()->mac.ops.init_params, nullptr) << group.name;
    EXPECT_EQ(hw()->mac.ops.rar_set, ambr_rar_set_generic);
    EXPECT_EQ(hw()->mac.ops.set_lan_id, ambr_set_lan_id_from_status);
    // These two slots stay null after the set-up, so a caller has to go through the wrappers,
    // which accept an empty slot, or test the pointer first.
    EXPECT_EQ(hw()->mac.ops.id_led_init, nullptr);
    EXPECT_EQ(hw()->mac.ops.acquire_swfw_sync, nullptr);
    EXPECT_EQ(hw()->nvm.ops.reload, ambr_reload_nvm_generic);
    EXPECT_EQ(hw()->mbx.ops.read_posted, ambr_read_posted_mbx);
    EXPECT_NE(hw()->phy.ops.read_reg, nullptr) << group.name;
  }
  // Type 0 and the count of types are the values just outside the valid range; the lookup must
  // answer null for both instead of indexing past its ends.
  EXPECT_EQ(ambr_model_installer_for(ambr_undefined), nullptr);
  EXPECT_EQ(ambr_model_installer_for(ambr_num_macs), nullptr);
}

TEST_F(AmbriSetupTest, ParameterSetUpRunsEachInitParamsSlot) {
  // Static because the lambda has to convert to a plain function pointer and so cannot capture
  // locals. Statics keep their values when the test is repeated in one process, hence the
  // assignments that follow.
  static int calls;
  static s32 result;
  calls = 0;
  result = AMBR_SUCCESS;
  auto init = [](struct ambr_hw*) -> s32 {
    calls++;
    return result;
  };
  s32 (*const functions[])(struct ambr_hw*) = {ambr_init_mac_params, ambr_init_nvm_params,
                                               ambr_init_phy_params, ambr_init_mbx_params};
  for (auto function : functions) {
    ResetRecord();
    EXPECT_EQ(function(hw()), AMBR_ERR_CONFIG) << "empty slot";
    // The same function goes into all four slots, so a count of one shows that the wrapper ran a
    // single slot, a single time.
    hw()->mac.ops.init_params = hw()->nvm.ops.init_params = init;
    hw()->phy.ops.init_params = hw()->mbx.ops.init_params = init;
    calls = 0;
    // AMBR_ERR_PHY differs from the AMBR_ERR_CONFIG of an empty slot, which proves that the slot's
    // own status is passed through.
    result = AMBR_ERR_PHY;
    EXPECT_EQ(function(hw()), AMBR_ERR_PHY);
    EXPECT_EQ(calls, 1);
  }
  ResetRecord();
  hw()->nvm.ops.init_params = init;
  result = AMBR_SUCCESS;
  EXPECT_EQ(ambr_init_nvm_params(hw()), AMBR_SUCCESS);
  // init leaves the record untouched, so the delay of 10 does not come from the slot.
  EXPECT_EQ(hw()->nvm.write_delay_ms, 10u);
}

TEST_F(AmbriSetupTest, EmptySlotsGiveTheirDocumentedResultsWithoutHardware) {
  // Tracing has to be on before the array below, because its initialisers are what call the
  // wrappers. The loop after it merely compares results already stored.
  model().function().SetTracing(true);
  struct ambr_hw* h = hw();
  u16 a = 0, b = 0;
  u8 address[6] = {};
  u32 message[4] = {};
  struct Case {
    const char* name;
    s32 result;
    s32 expected;
  } cases[] = {
      {"get_bus_info", ambr_get_bus_info(h), AMBR_SUCCESS},
      {"check_for_link", ambr_check_for_link(h), AMBR_ERR_CONFIG},
      {"reset_hw", ambr_reset_hw(h), AMBR_ERR_CONFIG},
      {"init_hw", ambr_init_hw(h), AMBR_ERR_CONFIG},
      {"setup_link", ambr_setup_link(h), AMBR_ERR_CONFIG},
      {"get_speed_and_duplex", ambr_get_speed_and_duplex(h, &a, &b), AMBR_ERR_CONFIG},
      {"rar_set", ambr_rar_set(h, address, 0), AMBR_SUCCESS},
      {"setup_led", ambr_setup_led(h), AMBR_SUCCESS},
      {"cleanup_led", ambr_cleanup_led(h), AMBR_SUCCESS},
      {"blink_led", ambr_blink_led(h), AMBR_SUCCESS},
      {"led_on", ambr_led_on(h), AMBR_SUCCESS},
      {"led_off", ambr_led_off(h), AMBR_SUCCESS},
      {"id_led_init", ambr_id_led_init(h), AMBR_SUCCESS},
      {"validate_mdi_setting", ambr_validate_mdi_setting(h), AMBR_SUCCESS},
      {"check_mng_mode", ambr_check_mng_mode(h), false},
      {"get_thermal_sensor_data", ambr_get_thermal_sensor_data(h), AMBR_SUCCESS},
      {"init_thermal_sensor_thresh", ambr_init_thermal_sensor_thresh(h), AMBR_SUCCESS},
      {"set_obff_timer", ambr_set_obff_timer(h, 5), AMBR_SUCCESS},
      {"check_reset_block", ambr_check_reset_block(h), AMBR_SUCCESS},
      {"get_cable_length", ambr_get_cable_length(h), AMBR_SUCCESS},
      {"read_phy_reg", ambr_read_phy_reg(h, 1, &a), AMBR_SUCCESS},
      {"write_phy_reg", ambr_write_phy_reg(h, 1, 0), AMBR_SUCCESS},
      {"get_phy_info", ambr_get_phy_info(h), AMBR_SUCCESS},
      {"acquire_phy", ambr_acquire_phy(h), AMBR_SUCCESS},
      {"cfg_on_link_up", ambr_cfg_on_link_up(h), AMBR_SUCCESS},
      {"phy_hw_reset", ambr_phy_hw_reset(h), AMBR_SUCCESS},
      {"phy_commit", ambr_phy_commit(h), AMBR_SUCCESS},
      {"set_d3_lplu_state", ambr_set_d3_lplu_state(h, true), AMBR_SUCCESS},
      {"set_d0_lplu_state", ambr_set_d0_lplu_state(h, true), AMBR_SUCCESS},
      {"check_polarity", ambr_check_polarity(h), AMBR_SUCCESS},
      {"update_nvm_checksum", ambr_update_nvm_checksum(h), AMBR_ERR_CONFIG},
      {"validate_nvm_checksum", ambr_validate_nvm_checksum(h), AMBR_ERR_CONFIG},
      {"read_nvm", ambr_read_nvm(h, 0, 1, &a), AMBR_ERR_CONFIG},
      {"write_nvm", ambr_write_nvm(h, 0, 1, &a), AMBR_SUCCESS},
      {"get_protected_block_size", ambr_get_protected_block_size(h, nullptr, nullptr, 0),
       AMBR_ERR_CONFIG},
      {"get_protected_blocks", ambr_get_protected_blocks(h, nullptr, &a, 1, nullptr, 0),
       AMBR_ERR_CONFIG},
      {"read_protected_blocks", ambr_read_protected_blocks(h, nullptr, 0, nullptr, 0),
       AMBR_ERR_CONFIG},
      {"write_protected_blocks", ambr_write_protected_blocks(h, nullptr, 0, nullptr, 0),
       AMBR_ERR_CONFIG},
      {"read_mbx", ambr_read_mbx(h, message, 4, 0), AMBR_ERR_MBX},
      {"write_mbx", ambr_write_mbx(h, message, 0, 0), AMBR_SUCCESS},
      {"check_for_msg", ambr_check_for_msg(h, 0), AMBR_ERR_MBX},
      {"check_for_ack", ambr_check_for_ack(h, 0), AMBR_ERR_MBX},
      {"check_for_rst", ambr_check_for_rst(h, 0), AMBR_ERR_MBX},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // These wrappers return nothing, so the check is that they come back with an empty slot and add
  // no access to the trace.
  ambr_clear_vfta(h);
  ambr_write_vfta(h, 0, 1);
  ambr_config_collision_dist(h);
  ambr_update_mc_addr_list(h, address, 1);
  ambr_get_mac_addr(h, address);
  ambr_clear_hw_cntrs(h);
  ambr_shutdown_serdes_link(h);
  ambr_power_up_serdes_link(h);
  ambr_release_phy(h);
  ambr_power_down_phy(h);
  ambr_reload_nvm(h);
  EXPECT_TRUE(model().function().TakeTrace().empty());
}

TEST_F(AmbriSetupTest, WrapperFallbacksThatDoWork) {
  // The station address from receive address 0 when the slot is empty.
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  // The low register holds bytes 0 to 3 with the first in the lowest bits, so 0x44332211 reads as
  // 11 22 33 44. The low half of the high register, 0x6655, gives 55 66; its top bit is not part
  // of the address.
  regs().Poke(AMBR_RAL(0), 0x44332211);
  regs().Poke(AMBR_RAH(0), 0x80006655);
  ASSERT_EQ(ambr_read_mac_addr(hw()), AMBR_SUCCESS);
  const u8 expected[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(std::memcmp(hw()->mac.perm_addr, expected, 6), 0);
  EXPECT_EQ(std::memcmp(hw()->mac.addr, expected, 6), 0);

  // Powering the PHY up still sets the link up without a power-up slot.
  static int setups;
  setups = 0;
  // The power-up slot stays empty while setup_link is filled, so the count shows that the wrapper
  // goes on to the link after finding nothing to power up.
  hw()->mac.ops.setup_link = [](struct ambr_hw*) -> s32 {
    setups++;
    return AMBR_SUCCESS;
  };
  ambr_power_up_phy(hw());
  EXPECT_EQ(setups, 1);
}

TEST_F(AmbriSetupTest, AmbriARegistersAreTranslated) {
  struct Case {
    u32 later, ambri_a;
  } cases[] = {{0x2160, 0x0168},
               {0x2168, 0x0160},
               {0x2410, 0x8000},
               {0x2418, 0x8008},
               {0x2800, 0x0110},
               {0x2804, 0x0114},
               {0x2808, 0x0118},
               {0x2810, 0x0120},
               {0x2818, 0x0128},
               {0x2820, 0x0108},
               {0x2900, 0x0138},
               {0x2904, 0x013C},
               {0x2908, 0x0140},
               {0x2910, 0x0148},
               {0x2918, 0x0150},
               {0x3410, 0x8010},
               {0x3418, 0x8018},
               {0x3800, 0x0420},
               {0x3804, 0x0424},
               {0x3808, 0x0428},
               {0x3810, 0x0430},
               {0x3818, 0x0438},
               {0x3820, 0x0440},
               {0x5200, 0x0200},
               {0x5400, 0x0040},
               {0x5600, 0x0600},
               // Not moved: array elements and everything else.
               {0x0000, 0x0000},
               {0x5404, 0x5404},
               {0x5B50, 0x5B50},
               {0x2814, 0x2814}};
  // The function matches single offsets. 0x5400 moves to 0x0040 but 0x5404 comes back unchanged,
  // so array elements need their base translated before the index is added.
  for (const Case& c : cases)
    EXPECT_EQ(ambr_translate_register_AmbriA(c.later), c.ambri_a) << std::hex << c.later;

  // Arrays move with their base, the receive addresses as register pairs.
  model().function().SetTracing(true);
  u8 address[6] = {1, 2, 3, 4, 5, 6};
  for (u32 type : {ambr_undefined, ambr_AmbriA, ambr_AmbriB}) {
    hw()->mac.type = static_cast<ambr_mac_type>(type);
    // An undefined type is below ambr_AmbriB and therefore uses the moved offsets, just as AmbriA
    // does.
    const bool moved = type < ambr_AmbriB;
    // Element 3 lies 3 * 4 = 0x0C bytes past the base: 0x5200 + 0x0C = 0x520C, or 0x0200 + 0x0C =
    // 0x020C when moved. Receive address 2 below lies 2 * 8 = 0x10 past its base, which gives
    // 0x5410 or 0x0050.
    ambr_write_reg_array(hw(), AMBR_MTA, 3, 1);
    ambr_read_reg(hw(), AMBR_FC_RX_THRESH_LOW);
    ASSERT_EQ(ambr_rar_set_generic(hw(), address, 2), AMBR_SUCCESS);
    ASSERT_EQ(ambr_read_mac_addr_generic(hw()), AMBR_SUCCESS);
    std::vector<u32> offsets;
    // Status accesses are left out, so the list holds just the registers whose place is under
    // test.
    for (const sim::AccessRecord& r : model().function().TakeTrace())
      if (r.offset != AMBR_STATUS) offsets.push_back(static_cast<u32>(r.offset));
    // The order counts too: receive address 2 is written low then high, while the station address
    // is read high then low.
    const std::vector<u32> expected =
        moved ? std::vector<u32>{0x020C, 0x0168, 0x0050, 0x0054, 0x0044, 0x0040}
              : std::vector<u32>{0x520C, 0x2160, 0x5410, 0x5414, 0x5404, 0x5400};
    EXPECT_EQ(offsets, expected) << type;
  }
}

}  // namespace
