// DovraB on every board role: typed, initialised, reset, started and
// linked; resets by link state, the stored link mode, the SAN address, both
// starts, physical layers per link mode, the autonegotiation-control access
// under the link-management firmware and the manageability veto, the
// firmware version, the EEPROM read paths, the QSFP+ board's bus grant, and
// the link set-up: backplane with smartspeed, SFI switches, multispeed
// modules with hard and soft rate select, copper and the SFP+ module
// set-up.
#include <vector>

#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace {

using dovratest::DovraTest;
using sim::dovra::Medium;
namespace ids = nalids::dovra;

class DovraBTest : public DovraTest {
 protected:
  void Start(u16 device_id, const nlohmann::json& extra = {}) {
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
  void Link(u32* speed, bool* up, bool wait = false, u32 p = 0) {
    ASSERT_EQ(dovra_check_link(hw(p), speed, up, wait), DOVRA_SUCCESS);
  }
  // Rewrites NVM words of the configured image.
  void EditNvm(const std::vector<std::pair<u32, u16>>& words) {
    std::vector<uint16_t> image = model().ConfiguredImage();
    for (auto [offset, value] : words) image.at(offset) = value;
    model().LoadNvm(image);
  }
};

// ---- Board roles ----

struct Role {
  const char* name;
  u16 device_id;
  u32 media;
  bool emulation;
  bool multispeed;
  bool laser_slots;
  u32 speeds;
  bool autoneg;
};
void PrintTo(const Role& r, std::ostream* os) {
  *os << r.name;
}

class DovraBRoleTest : public DovraBTest, public ::testing::WithParamInterface<Role> {};

TEST_P(DovraBRoleTest, TypedInitialisedResetAndLinkedOnBothPorts) {
  const Role& r = GetParam();
  Start(r.device_id);
  for (u32 p = 0; p < 2; p++) {
    struct dovra_hw* h = hw(p);
    SCOPED_TRACE(p);
    EXPECT_EQ(h->mac.type, dovra_mac_DovraB);
    EXPECT_EQ(h->mac.num_rar_entries, 128u);
    EXPECT_EQ(h->mac.max_tx_queues, 128u);
    EXPECT_EQ(h->mac.max_rx_queues, 128u);
    EXPECT_EQ(h->mac.rar_highwater, 1u);
    EXPECT_EQ(h->mac.max_msix_vectors, 64);
    EXPECT_EQ(h->mac.emulation_mode, r.emulation);
    EXPECT_EQ(h->mac.ops.disable_tx_laser != nullptr, r.laser_slots);
    ASSERT_EQ(dovra_init_hw(h), DOVRA_SUCCESS);
    EXPECT_EQ(h->phy.media_type, r.media);
    EXPECT_EQ(h->phy.multispeed_fiber, r.multispeed);
    u32 speeds = 0;
    bool autoneg = false;
    ASSERT_EQ(dovra_get_link_capabilities(h, &speeds, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speeds, r.speeds);
    EXPECT_EQ(autoneg, r.autoneg);
    // A valid SAN address takes the last receive-address entry.
    EXPECT_EQ(h->mac.num_rar_entries, 127u);
    EXPECT_EQ(h->mac.san_mac_rar_index, 127);
    const auto san = model().SanAddress(p);
    EXPECT_EQ(std::vector<u8>(h->mac.san_addr, h->mac.san_addr + 6),
              std::vector<u8>(san.begin(), san.end()));
    EXPECT_EQ(Peek(DOVRA_RAH(127), p) & DOVRA_RAH_AV, DOVRA_RAH_AV);

    if (r.emulation) continue;  // its fixed link: below
    ASSERT_EQ(dovra_setup_link(h, speeds, true), DOVRA_SUCCESS);
    u32 speed = 0;
    bool up = false;
    Link(&speed, &up, true, p);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, DovraBRoleTest,
    ::testing::Values(
        Role{"backplane", ids::kBBackplane[0], dovra_media_type_backplane, false, false, false,
             DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL, true},
        Role{"backplane_last", ids::kBBackplane[6], dovra_media_type_backplane, false, false, false,
             DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL, true},
        Role{"fiber", ids::kBFiber[0], dovra_media_type_fiber, false, false, true,
             DOVRA_LINK_SPEED_10GB_FULL, false},
        Role{"fiber_last", ids::kBFiber[5], dovra_media_type_fiber, false, false, true,
             DOVRA_LINK_SPEED_10GB_FULL, false},
        Role{"emulation", ids::kBEmu, dovra_media_type_fiber, true, false, true,
             DOVRA_LINK_SPEED_1GB_FULL, false},
        Role{"cx4", ids::kBCx4, dovra_media_type_cx4, false, false, false,
             DOVRA_LINK_SPEED_10GB_FULL, false},
        Role{"qsfp", ids::kBQsfp, dovra_media_type_fiber_qsfp, false, false, false,
             DOVRA_LINK_SPEED_10GB_FULL, false},
        Role{"multispeed", ids::kBMultispeed, dovra_media_type_fiber_fixed, false, true, false,
             DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL, true}),
    [](const ::testing::TestParamInfo<Role>& info) { return std::string(info.param.name); });

TEST_F(DovraBTest, TheEmulationDeviceLinksAtItsFixedSpeed) {
  // Its capabilities are 1 Gb/s without autonegotiation whatever the module:
  // a 10 Gb/s request finds nothing to set up, 1 Gb/s moves the SFI port to
  // 1 Gb/s without autonegotiation.
  Start(ids::kBEmu);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_setup_mac_link_DovraB(hw(), DOVRA_LINK_SPEED_10GB_FULL, false),
            DOVRA_ERR_LINK_SETUP);
  port().SetPartner(dovratest::FiberPartner(1000));
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_1G_LINK_NO_AN);
  u32 speed = 0;
  bool up = false;
  Link(&speed, &up, true);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
}

TEST_F(DovraBTest, CopperBoardsLinkThroughTheirPhy) {
  for (u16 id : {ids::kBTn, ids::kBCopper}) {
    SCOPED_TRACE(id);
    Start(id);
    ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->phy.media_type, dovra_media_type_copper);
    EXPECT_EQ(hw()->mac.ops.setup_link, dovra_setup_copper_link_DovraB);
    EXPECT_EQ(hw()->mac.ops.get_link_capabilities, dovra_get_copper_link_capabilities_generic);
    EXPECT_NE(dovra_get_supported_physical_layer(hw()) & DOVRA_PHYSICAL_LAYER_10GBASE_T, 0u);
    if (id == ids::kBTn) {
      EXPECT_EQ(hw()->phy.ops.check_link, dovra_check_phy_link_tnx);
    }
    ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, true), DOVRA_SUCCESS);
    u32 speed = 0;
    bool up = false;
    Link(&speed, &up, true);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
    StopMachine();
  }
}

// ---- Reset and start ----

TEST_F(DovraBTest, ResetKindFollowsLinkStateAndForceFullReset) {
  struct Case {
    bool link_up;
    bool force_full;
    bool device_reset;
  };
  for (const Case& c :
       {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.link_up << c.force_full);
    Start(ids::kBBackplane[0]);
    if (!c.link_up) port().SetPartner(sim::dovra::Partner{});
    NalDelayMilliseconds(100);
    hw()->force_full_reset = c.force_full;
    const u32 devices = port().device_resets(), links = port().link_resets();
    ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(port().device_resets() - devices, c.device_reset ? 1u : 0u);
    EXPECT_EQ(port().link_resets() - links, c.device_reset ? 0u : 1u);
    StopMachine();
  }
}

TEST_F(DovraBTest, ASecondResetRequestRunsTheLoopTwiceAndStuckBitsFail) {
  Start(ids::kBBackplane[0], {{"partner", "none"}});
  hw()->mac.flags |= DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().link_resets(), 2u);
  EXPECT_EQ(hw()->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED, 0);

  // Reset bits that never clear: reported, and the rest still runs.
  port().SetResetStuck(true);
  hw()->mac.num_rar_entries = 0;
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_RESET_FAILED);
  EXPECT_EQ(hw()->mac.num_rar_entries, 127u);
}

TEST_F(DovraBTest, TheFirstResetStoresTheLinkModeAndLaterOnesRestoreIt) {
  Start(ids::kBBackplane[0]);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  ASSERT_TRUE(hw()->mac.orig_link_settings_stored);
  const u32 orig = hw()->mac.orig_autoc;
  EXPECT_EQ(orig & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_KX4_AN_1G_AN);

  // The reset puts AUTOC back to its reset value; a changed mode comes back
  // from the stored one.
  hw()->mac.orig_autoc = (orig & ~DOVRA_AUTOC_LMS_MASK) | DOVRA_AUTOC_LMS_KX4_AN;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & ~DOVRA_AUTOC_AN_RESTART, hw()->mac.orig_autoc);

  // Wake-on-LAN keeps the mode that was current before the reset.
  hw()->wol_enabled = true;
  Poke(DOVRA_AUTOC, (orig & ~DOVRA_AUTOC_LMS_MASK) | DOVRA_AUTOC_LMS_10G_LINK_NO_AN);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.orig_autoc & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_10G_LINK_NO_AN);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_10G_LINK_NO_AN);

  // AUTOC2's upper half comes back too, its bits 30:28 cleared.
  hw()->mac.orig_autoc2 = 0x00030000;
  Poke(DOVRA_AUTOC2, 0x70001234);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC2) & DOVRA_AUTOC2_UPPER_MASK, 0x00030000u);
}

TEST_F(DovraBTest, WithoutASanAddressEveryReceiveAddressIsFree) {
  Start(ids::kBBackplane[0]);
  EditNvm({{DOVRA_SAN_MAC_ADDR_PTR, 0}});
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.num_rar_entries, 128u);
  EXPECT_EQ(Peek(DOVRA_RAH(127)) & DOVRA_RAH_AV, 0u);
}

TEST_F(DovraBTest, RevisionZeroGetsItsOwnStart) {
  for (u8 revision : {0, 1}) {
    SCOPED_TRACE(int(revision));
    Start(ids::kBFiber[0], {{"revision", revision}});
    ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
    const u16 ctrl2 = static_cast<u16>(function().config().Get(DOVRA_PCI_DEVICE_CONTROL2, 2));
    if (revision == 0) {
      EXPECT_EQ(hw()->mac.ops.start_hw, dovra_start_hw_rev0_DovraB);
      EXPECT_FALSE(hw()->mac.autotry_restart);
      EXPECT_NE(Peek(DOVRA_CTRL_EXT) & DOVRA_CTRL_EXT_NS_DIS, 0u);
      EXPECT_EQ(ctrl2 & 0x5, 0x5);
    } else {
      EXPECT_EQ(hw()->mac.ops.start_hw, dovra_start_hw_DovraB);
      EXPECT_TRUE(hw()->mac.autotry_restart);
    }
    EXPECT_FALSE(hw()->adapter_stopped);
    StopMachine();
  }
}

// ---- Physical layers ----

TEST_F(DovraBTest, PhysicalLayerFollowsTheLinkMode) {
  struct Case {
    u32 autoc;
    u32 autoc2;
    u64 layer;
  };
  const Case cases[] = {
      {0x0000 | DOVRA_AUTOC_1G_KX, 0,
       DOVRA_PHYSICAL_LAYER_1000BASE_KX | DOVRA_PHYSICAL_LAYER_1000BASE_BX},
      {0x4000 | DOVRA_AUTOC_1G_KX, 0,
       DOVRA_PHYSICAL_LAYER_1000BASE_KX | DOVRA_PHYSICAL_LAYER_1000BASE_BX},
      {0x2000 | DOVRA_AUTOC_10G_CX4, 0, DOVRA_PHYSICAL_LAYER_10GBASE_CX4},
      {0x2000 | DOVRA_AUTOC_10G_KX4, 0, DOVRA_PHYSICAL_LAYER_10GBASE_KX4},
      {0x2000, 0, DOVRA_PHYSICAL_LAYER_10GBASE_XAUI},
      {0x2000 | 0x180, 0, DOVRA_PHYSICAL_LAYER_UNKNOWN},
      {0x6000, 0, DOVRA_PHYSICAL_LAYER_10GBASE_KR},
      {0x8000 | DOVRA_AUTOC_KX_SUPP | DOVRA_AUTOC_KX4_SUPP | DOVRA_AUTOC_KR_SUPP, 0,
       DOVRA_PHYSICAL_LAYER_1000BASE_KX | DOVRA_PHYSICAL_LAYER_10GBASE_KX4 |
           DOVRA_PHYSICAL_LAYER_10GBASE_KR},
      {0xC000 | DOVRA_AUTOC_KR_SUPP, 0, DOVRA_PHYSICAL_LAYER_10GBASE_KR},
      {0xA000, 0, DOVRA_PHYSICAL_LAYER_UNKNOWN},
      {0xE000 | DOVRA_AUTOC_KX4_SUPP, 0, DOVRA_PHYSICAL_LAYER_UNKNOWN},
      // SFI and 1 Gb/s without the KX PMA: the module's layers (an SR module).
      {0x6000, DOVRA_AUTOC2_10G_SFI, DOVRA_PHYSICAL_LAYER_10GBASE_SR},
      {0x4000, DOVRA_AUTOC2_10G_SFI, DOVRA_PHYSICAL_LAYER_10GBASE_SR},
  };
  Start(ids::kBFiber[0], {{"device_caps", DOVRA_DEVICE_CAPS_ALLOW_ANY_SFP}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.autoc << " " << c.autoc2);
    Poke(DOVRA_AUTOC, c.autoc);
    Poke(DOVRA_AUTOC2, c.autoc2);
    EXPECT_EQ(dovra_get_supported_physical_layer(hw()), c.layer);
  }
}

TEST_F(DovraBTest, CopperPhysicalLayerComesFromThePhyAlone) {
  Start(ids::kBTn);
  Poke(DOVRA_AUTOC, 0x2000 | DOVRA_AUTOC_10G_CX4);
  sim::dovra::Phy* phy = port().phy();
  ASSERT_NE(phy, nullptr);
  for (u16 ability : {0x0004, 0x0020, 0x0080, 0x00A4}) {
    phy->SetExtAbility(ability);
    u64 expected = 0;
    if (ability & 0x4) expected |= DOVRA_PHYSICAL_LAYER_10GBASE_T;
    if (ability & 0x20) expected |= DOVRA_PHYSICAL_LAYER_1000BASE_T;
    if (ability & 0x80) expected |= DOVRA_PHYSICAL_LAYER_100BASE_TX;
    EXPECT_EQ(dovra_get_supported_physical_layer(hw()), expected) << ability;
  }
}

// ---- Autonegotiation control under the link-management firmware ----

TEST_F(DovraBTest, AutonegControlTakesTheMacBitWhileLesmRuns) {
  Start(ids::kBBackplane[0], {{"lesm", true}});
  EXPECT_TRUE(dovra_verify_lesm_fw_enabled_DovraB(hw()));
  // LESM keeps the smartspeed routine out.
  EXPECT_EQ(hw()->mac.ops.setup_link, dovra_setup_mac_link_DovraB);

  bool locked = false;
  u32 autoc = 0;
  ASSERT_EQ(hw()->mac.ops.read_autoneg_control(hw(), &locked, &autoc), DOVRA_SUCCESS);
  EXPECT_TRUE(locked);
  EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_MAC_CSR_SM, DOVRA_GSSR_MAC_CSR_SM);
  ASSERT_EQ(hw()->mac.ops.write_autoneg_control(hw(), autoc | DOVRA_AUTOC_KR_SUPP, locked),
            DOVRA_SUCCESS);
  EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_MAC_CSR_SM, 0u);
  EXPECT_NE(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KR_SUPP, 0u);

  // The firmware holds the bit: neither side gets in, nothing is written.
  model().HoldFirmwareSync(DOVRA_GSSR_MAC_CSR_SM << 5, UINT64_MAX);
  EXPECT_EQ(hw()->mac.ops.read_autoneg_control(hw(), &locked, &autoc), DOVRA_ERR_SWFW_SYNC);
  // (A second of contention clears the bits as a stale owner's: hold them
  // again for the write.)
  model().HoldFirmwareSync(DOVRA_GSSR_MAC_CSR_SM << 5, UINT64_MAX);
  const u32 before = Peek(DOVRA_AUTOC);
  EXPECT_EQ(hw()->mac.ops.write_autoneg_control(hw(), 0x2000, false), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(Peek(DOVRA_AUTOC), before);
}

TEST_F(DovraBTest, TheManageabilityVetoSkipsTheWriteAndGivesTheBitBack) {
  Start(ids::kBBackplane[0], {{"lesm", true}});
  Poke(DOVRA_MMNGC, 0x1);
  bool locked = false;
  u32 autoc = 0;
  ASSERT_EQ(hw()->mac.ops.read_autoneg_control(hw(), &locked, &autoc), DOVRA_SUCCESS);
  ASSERT_TRUE(locked);
  EXPECT_EQ(hw()->mac.ops.write_autoneg_control(hw(), 0x2000, locked), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC), autoc);
  EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_MAC_CSR_SM, 0u);
}

TEST_F(DovraBTest, WithoutLesmNoBitIsTaken) {
  Start(ids::kBBackplane[0]);
  EXPECT_FALSE(dovra_verify_lesm_fw_enabled_DovraB(hw()));
  bool locked = true;
  u32 autoc = 0;
  ASSERT_EQ(hw()->mac.ops.read_autoneg_control(hw(), &locked, &autoc), DOVRA_SUCCESS);
  EXPECT_FALSE(locked);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
}

TEST_F(DovraBTest, FirmwareVersionCheckOnFiberPorts) {
  struct Case {
    nlohmann::json params;
    std::vector<std::pair<u32, u16>> edits;
    s32 status;
  };
  const Case cases[] = {
      {{{"fw_version", 6u}}, {}, DOVRA_SUCCESS},
      {{{"fw_version", 5u}}, {}, DOVRA_ERR_EEPROM_VERSION},
      {nlohmann::json::object(), {}, DOVRA_ERR_EEPROM_VERSION},  // no firmware pointer
      {{{"fw_version", 6u}}, {{sim::dovra::kNvmFirmware + 4, 0xFFFF}}, DOVRA_ERR_EEPROM_VERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    Start(ids::kBFiber[0], c.params);
    if (!c.edits.empty()) EditNvm(c.edits);
    hw()->phy.media_type = dovra_media_type_fiber;
    EXPECT_EQ(dovra_verify_fw_version_DovraB(hw()), c.status);
    hw()->phy.media_type = dovra_media_type_backplane;
    EXPECT_EQ(dovra_verify_fw_version_DovraB(hw()), DOVRA_SUCCESS);
    StopMachine();
  }
  // A failed read, whose message names the routine and the word.
  Start(ids::kBFiber[0], {{"fw_version", 6u}});
  model().SetEerdNeverDone(true);
  hw()->phy.media_type = dovra_media_type_fiber;
  NalSetDebugPrintMask(DOVRA_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  EXPECT_EQ(dovra_verify_fw_version_DovraB(hw()), DOVRA_ERR_EEPROM_VERSION);
  const std::string printed = naltest::TakeDebugText();
  EXPECT_NE(printed.find("dovra_verify_fw_version_DovraB: eeprom read at offset 15 failed\n"),
            std::string::npos)
      << printed;
  NalSetDebugPrintMask(0);
}

// ---- EEPROM read path ----

TEST_F(DovraBTest, WordsAbove0x3FFFAreReadBitBanged) {
  Start(ids::kBBackplane[0], {{"nvm_words", 32768u}});
  std::vector<uint16_t> image = model().ConfiguredImage();
  image[0x3FFF] = 0x1111;
  image[0x4000] = 0x2222;
  image[0x0000] = 0x3333;  // where EERD lands for 0x4000
  model().LoadNvm(image);
  u16 word = 0;
  ASSERT_EQ(dovra_read_eeprom(hw(), 0x4000, &word), DOVRA_SUCCESS);
  EXPECT_EQ(word, 0x2222);
  u16 two[2] = {};
  ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 0x3FFF, 2, two), DOVRA_SUCCESS);
  EXPECT_EQ(two[0], 0x1111);
  EXPECT_EQ(two[1], 0x2222);
  // Below the line the EERD path serves (and keeps working without the
  // bit-bang grant).
  model().WithholdNvmGrant(true);
  u16 one[2] = {};
  ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 0x3FFE, 2, one), DOVRA_SUCCESS);
  EXPECT_EQ(one[1], 0x1111);
  EXPECT_NE(dovra_read_eeprom(hw(), 0x4000, &word), DOVRA_SUCCESS);
}

// ---- The QSFP+ board's module bus ----

TEST_F(DovraBTest, QsfpModuleBytesNeedTheBusGrant) {
  Start(ids::kBQsfp);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(hw()->phy.qsfp_shared_i2c_bus);
  u8 byte = 0;
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_SUCCESS);
  EXPECT_EQ(byte, port().module_page(0xA0).bytes[0]);
  EXPECT_EQ(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP0, 0u);

  port().WithholdI2cGrant(true);
  const u64 before = NowNs();
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_ERR_I2C);
  EXPECT_GE(NowNs() - before, 1'000'000'000u);
  EXPECT_EQ(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP0, 0u);
}

// ---- Link set-up ----

struct BackplaneCase {
  const char* name;
  u16 abilities;
  bool kr_fails;
  u32 smart_speed;  // 0: smartspeed routine; 2: the plain MAC link set-up
  bool up;
  bool kr_advertised_after;
};
void PrintTo(const BackplaneCase& c, std::ostream* os) {
  *os << c.name;
}

class DovraBBackplaneTest : public DovraBTest,
                            public ::testing::WithParamInterface<BackplaneCase> {};

TEST_P(DovraBBackplaneTest, SmartspeedFallsBackFromAFailingKr) {
  const BackplaneCase& c = GetParam();
  Start(ids::kBBackplane[0]);
  hw()->phy.smart_speed = c.smart_speed;
  dovra_init_mac_link_ops_DovraB(hw());
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  sim::dovra::Partner partner = dovratest::Partner(Medium::kBackplane, c.abilities);
  partner.kr_fails = c.kr_fails;
  port().SetPartner(partner);

  (void)dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, true);
  u32 speed = 0;
  bool up = false;
  Link(&speed, &up);
  EXPECT_EQ(up, c.up);
  if (c.up) {
    EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
  }
  EXPECT_EQ((Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KR_SUPP) != 0, c.kr_advertised_after);
  EXPECT_NE(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX4_SUPP, 0u);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX_SUPP, 0u);  // 1 Gb/s not asked
  EXPECT_FALSE(hw()->phy.smart_speed_active && !up);
}

INSTANTIATE_TEST_SUITE_P(
    Partners, DovraBBackplaneTest,
    ::testing::Values(BackplaneCase{"kr", sim::kAbilityKr | sim::kAbilityKx4, false, 0, true, true},
                      BackplaneCase{"kr_fails", sim::kAbilityKr | sim::kAbilityKx4, true, 0, true,
                                    false},
                      BackplaneCase{"kr_fails_no_smartspeed", sim::kAbilityKr | sim::kAbilityKx4,
                                    true, 2, false, true},
                      BackplaneCase{"only_kx4", sim::kAbilityKx4, false, 0, true, true},
                      BackplaneCase{"none", 0, false, 0, false, true}),
    [](const ::testing::TestParamInfo<BackplaneCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(DovraBTest, AutonegWaitTimesOutAndPipelineResetNeedsTheStateMachine) {
  Start(ids::kBBackplane[0]);
  hw()->phy.smart_speed = 2;
  dovra_init_mac_link_ops_DovraB(hw());
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  port().SetAutonegNeverCompletes(true);
  const u64 before = NowNs();
  EXPECT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, true),
            DOVRA_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_GE(NowNs() - before, 4'500'000'000u);
  // The mode was written all the same.
  EXPECT_NE(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX_SUPP, 0u);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX4_SUPP, 0u);

  port().SetAnStateNeverStarts(true);
  const u32 autoc = Peek(DOVRA_AUTOC);
  EXPECT_EQ(dovra_reset_pipeline_DovraB(hw()), DOVRA_ERR_RESET_FAILED);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & ~DOVRA_AUTOC_AN_RESTART, autoc & ~DOVRA_AUTOC_AN_RESTART);
  // A speed outside the capabilities.
  EXPECT_EQ(dovra_setup_mac_link_DovraB(hw(), DOVRA_LINK_SPEED_100_FULL, false),
            DOVRA_ERR_LINK_SETUP);
}

TEST_F(DovraBTest, SfiPortsSwitchBetween10And1GbPerSecond) {
  // A fiber board with a multispeed module: hard rate select on the pins.
  Start(ids::kBFiber[0], {{"module", "sr-sx"}});
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  ASSERT_TRUE(hw()->phy.multispeed_fiber);
  EXPECT_EQ(hw()->mac.ops.set_rate_select_speed, dovra_set_hard_rate_select_speed);
  ASSERT_EQ(hw()->mac.orig_autoc & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_10G_SERIAL);

  // A 1 Gb/s partner: the try of 10 Gb/s fails, 1 Gb/s links in 0x4000.
  port().SetPartner(dovratest::FiberPartner(1000));
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL, false),
            DOVRA_SUCCESS);
  u32 speed = 0;
  bool up = false;
  Link(&speed, &up, true);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_1G_AN);
  EXPECT_EQ(Peek(DOVRA_ESDP) & (DOVRA_ESDP_SDP5 | DOVRA_ESDP_SDP5_DIR), DOVRA_ESDP_SDP5_DIR);
  EXPECT_EQ(port().laser_flaps(), 1u);  // the first try after the start flaps the laser

  // Back to 10 Gb/s: 0x4000 with bit 9 clear moves to the serial mode.
  port().SetPartner(dovratest::FiberPartner(10000));
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, false), DOVRA_SUCCESS);
  Link(&speed, &up, true);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_10G_SERIAL);
  EXPECT_EQ(Peek(DOVRA_ESDP) & (DOVRA_ESDP_SDP5 | DOVRA_ESDP_SDP5_DIR),
            DOVRA_ESDP_SDP5 | DOVRA_ESDP_SDP5_DIR);

  dovra_set_hard_rate_select_speed(hw(), DOVRA_LINK_SPEED_100_FULL);  // refused, no change
  EXPECT_EQ(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP5, DOVRA_ESDP_SDP5);
}

TEST_F(DovraBTest, TheMultispeedBoardSelectsTheRateInTheModule) {
  Start(ids::kBMultispeed, {{"module", "sr-sx"}});
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.ops.set_rate_select_speed, dovra_set_soft_rate_select_speed);
  port().SetPartner(dovratest::FiberPartner(1000));
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL | DOVRA_LINK_SPEED_1GB_FULL, false),
            DOVRA_SUCCESS);
  u32 speed = 0;
  bool up = false;
  Link(&speed, &up, true);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
  EXPECT_EQ(port().module_page(0xA2).bytes[110] & 0x08, 0);
  EXPECT_EQ(port().module_page(0xA2).bytes[118] & 0x08, 0);
  // No laser slots on this board.
  EXPECT_EQ(port().laser_flaps(), 0u);
}

TEST_F(DovraBTest, LaserPinsAndTheVeto) {
  Start(ids::kBFiber[0]);
  dovra_disable_tx_laser(hw());
  EXPECT_NE(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP3, 0u);
  dovra_enable_tx_laser(hw());
  EXPECT_EQ(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP3, 0u);
  EXPECT_EQ(port().laser_flaps(), 1u);
  // Under the veto the disable leaves the pin alone, the enable still clears.
  Poke(DOVRA_MMNGC, 0x1);
  dovra_disable_tx_laser(hw());
  EXPECT_EQ(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP3, 0u);
  // The flap restarts the partner's autotry once after a start.
  Poke(DOVRA_MMNGC, 0);
  hw()->mac.autotry_restart = true;
  dovra_flap_tx_laser(hw());
  dovra_flap_tx_laser(hw());
  EXPECT_EQ(port().laser_flaps(), 2u);
  EXPECT_FALSE(hw()->mac.autotry_restart);
}

// ---- SFP+ module set-up ----

TEST_F(DovraBTest, SfpSetupLoadsTheInitSequenceIntoTheAnalogWindow) {
  Start(ids::kBFiber[0]);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(hw()->phy.sfp_type, dovra_sfp_type_srlr_core0);
  const std::vector<u32> expected = {0x0500, 0x0501, 0x0502};
  EXPECT_EQ(port().core_analog_writes(), expected);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_10G_SERIAL);
  EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_MAC_CSR_SM, 0u);
  // Port 1 takes the sequence of its core.
  ASSERT_EQ(dovra_init_hw(hw(1)), DOVRA_SUCCESS);
  EXPECT_EQ(port(1).core_analog_writes(), (std::vector<u32>{0x0600, 0x0601, 0x0602}));
}

TEST_F(DovraBTest, SfpSetupWithoutASequenceOrWithABrokenList) {
  struct Case {
    const char* name;
    std::vector<std::pair<u32, u16>> edits;
    s32 status;
    size_t writes;
  };
  const u32 seq = sim::dovra::kNvmSfpSequence[2];  // SR on port 0
  std::vector<std::pair<u32, u16>> endless;
  for (u32 w = seq + 1; w < 512; w++) endless.push_back({w, 0x0001});
  const Case cases[] = {
      {"no list", {{DOVRA_PHY_INIT_OFFSET_NL, 0}}, DOVRA_SUCCESS, 0},
      {"empty sequence", {{seq + 1, 0xFFFF}}, DOVRA_SUCCESS, 0},
      {"no end", endless, DOVRA_ERR_PHY, 511 - seq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(ids::kBFiber[0]);
    std::vector<uint16_t> image = model().ConfiguredImage();
    for (auto [offset, value] : c.edits) image.at(offset) = value;
    model().LoadNvm(image);
    (void)dovra_identify_phy(hw());
    ASSERT_EQ(hw()->phy.sfp_type, dovra_sfp_type_srlr_core0);
    const u32 autoc = Peek(DOVRA_AUTOC);
    Poke(DOVRA_AUTOC, (autoc & ~DOVRA_AUTOC_LMS_MASK) | DOVRA_AUTOC_LMS_1G_AN);
    hw()->mac.orig_autoc = DOVRA_AUTOC_LMS_1G_AN;
    EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), c.status);
    EXPECT_EQ(port().core_analog_writes().size(), c.writes);
    // The serial mode is written only after a complete sequence.
    const bool written = c.status == DOVRA_SUCCESS && std::string(c.name) != "no list";
    EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_LMS_MASK,
              written ? DOVRA_AUTOC_LMS_10G_SERIAL : DOVRA_AUTOC_LMS_1G_AN);
    EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_MAC_CSR_SM, 0u);
    StopMachine();
  }
  // The firmware holds the MAC bit: nothing written.
  Start(ids::kBFiber[0]);
  (void)dovra_identify_phy(hw());
  model().HoldFirmwareSync(DOVRA_GSSR_MAC_CSR_SM << 5, UINT64_MAX);
  EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), DOVRA_ERR_SWFW_SYNC);
  EXPECT_TRUE(port().core_analog_writes().empty());
}

TEST_F(DovraBTest, AnalogRegistersThroughTheCoreWindow) {
  Start(ids::kBFiber[0]);
  ASSERT_EQ(dovra_write_analog_reg8(hw(), 0x24, 0x5A), DOVRA_SUCCESS);
  u8 value = 0;
  ASSERT_EQ(dovra_read_analog_reg8(hw(), 0x24, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(port().analog(0x24), 0x5A);
}

// ---- External thermal sensor ----

TEST_F(DovraBTest, ThermalSensorPerConfigurationWord) {
  Start(ids::kBBackplane[0], {{"ets", true}});
  // Five EMC sensors, delta 2: sensor 0 at location 3 on index 1, sensor 1
  // at location 0 on index 2, sensors 2 to 4 on indexes 3, 0, 0.
  EditNvm({{0x26, 0x120},
           {0x120, 0x0085},
           {0x121, 0x0D5A},
           {0x122, 0x0250},
           {0x123, 0x0701},
           {0x124, 0x0440},
           {0x125, 0x0441}});
  ASSERT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_SUCCESS);
  const struct dovra_thermal_sensor_data& d = hw()->mac.thermal_sensor_data;
  EXPECT_EQ(d.sensor[0].location, 3);
  EXPECT_EQ(d.sensor[0].caution_thresh, 0x5A);
  EXPECT_EQ(d.sensor[0].max_op_thresh, 0x58);
  EXPECT_EQ(d.sensor[1].location, 0);  // a limit but no entry
  EXPECT_EQ(d.sensor[2].location, 1);
  EXPECT_EQ(d.sensor[2].caution_thresh, 0x01);
  EXPECT_EQ(d.sensor[2].max_op_thresh, 0);  // a delta above the threshold leaves 0
  sim::I2cBus::Device& ets = *port().i2c().device(0xF8);
  EXPECT_EQ(ets.bytes[0x19], 0x5A);
  EXPECT_EQ(ets.bytes[0x1A], 0x50);
  EXPECT_EQ(ets.bytes[0x30], 0x01);
  EXPECT_EQ(ets.bytes[0x20], 0x41);  // sensor 4 wrote index 0 last

  ASSERT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(d.sensor[0].temp, 41);  // register 0x01
  EXPECT_EQ(d.sensor[1].temp, 0);   // location 0: not read
  EXPECT_EQ(d.sensor[2].temp, 43);  // register 0x2A

  // The second port, another sensor type, no block: not implemented.
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw(1)), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw(1)), DOVRA_NOT_IMPLEMENTED);
  EditNvm({{0x26, 0x120}, {0x120, 0x0089}});
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_NOT_IMPLEMENTED);
  EditNvm({{0x26, 0xFFFF}});
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(d.sensor[0].location, 0);
  // A failed read is a failure, not a missing sensor, in both routines.
  model().SetEerdNeverDone(true);
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_ERR_EEPROM);
}

}  // namespace
