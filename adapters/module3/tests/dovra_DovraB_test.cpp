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

namespace dovra_DovraB_test {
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
  port().faults().Set("mac.reset_stuck");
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

s32 g_stop_status = DOVRA_SUCCESS;
s32 FailingStop(struct dovra_hw*) {
  return g_stop_status;
}

TEST_F(DovraBTest, TheStepsAroundTheMacReset) {
  // Without a link the reset is a link reset: AUTOC2 survives it, and the
  // first reset clears its bits 30:28 before storing it.
  Start(ids::kBBackplane[0], {{"partner", "none"}});
  Poke(DOVRA_AUTOC2, 0x70001234);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC2), 0x1234u);
  EXPECT_EQ(hw()->mac.orig_autoc2, 0x1234u);
  // Later resets bring the stored upper half back and keep the lower one.
  hw()->mac.orig_autoc2 = 0x00030000;
  Poke(DOVRA_AUTOC2, 0x00005678);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC2), 0x00035678u);
  // The SAN entry keeps no pool.
  EXPECT_EQ(Peek(DOVRA_MPSAR_LO + 8 * 127), 0u);
  EXPECT_EQ(Peek(DOVRA_MPSAR_HI + 8 * 127), 0u);
  // A module change is set up once; the PHY is reset only when allowed.
  StopMachine();
  Start(ids::kBFiber[0], {{"partner", "none"}});
  hw()->allow_unsupported_sfp = true;
  hw()->phy.sfp_setup_needed = true;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(hw()->phy.sfp_setup_needed);
  StopMachine();
  Start(ids::kBTn, {{"partner", "none"}});
  const u32 phy_resets = port().phy()->resets();
  hw()->phy.reset_disable = true;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().phy()->resets(), phy_resets);
  hw()->phy.reset_disable = false;
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_GT(port().phy()->resets(), phy_resets);
  // A stop that fails ends the reset before any reset bit.
  g_stop_status = DOVRA_ERR_MASTER_REQUESTS_PENDING;
  hw()->mac.ops.stop_adapter = FailingStop;
  const u32 links = port().link_resets(), devices = port().device_resets();
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_MASTER_REQUESTS_PENDING);
  EXPECT_EQ(port().link_resets(), links);
  EXPECT_EQ(port().device_resets(), devices);
}

TEST_F(DovraBTest, ManageabilityFromTheFirmwareStatus) {
  // Any mode in bits 3:1 means manageability firmware.
  for (u32 fwsm : {0x0u, 0x8u}) {
    Start(ids::kBBackplane[0]);
    model().SetFwsm(fwsm);
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->mac.mng_fw_enabled, fwsm != 0) << fwsm;
    StopMachine();
  }
  // A multispeed port whose manageability runs keeps the link mode that
  // was current before a reset.
  Start(ids::kBMultispeed);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  ASSERT_TRUE(hw()->phy.multispeed_fiber);
  model().SetFwsm(0x4);  // pass-through mode
  Poke(DOVRA_MANC, DOVRA_MANC_RCV_TCO_EN);
  const u32 orig = hw()->mac.orig_autoc;
  Poke(DOVRA_AUTOC, (orig & ~DOVRA_AUTOC_LMS_MASK) | DOVRA_AUTOC_LMS_10G_LINK_NO_AN);
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->mac.orig_autoc & DOVRA_AUTOC_LMS_MASK, DOVRA_AUTOC_LMS_10G_LINK_NO_AN);
  // Its link stays up in D3 while manageability is present.
  Poke(DOVRA_AUTOC2, 0);
  EditNvm({{0x1, 0x2}});
  model().SetFwsm(0x4);
  dovra_stop_mac_link_on_d3_DovraB(hw());
  EXPECT_EQ(Peek(DOVRA_AUTOC2), 0u);
  model().SetFwsm(0);
  dovra_stop_mac_link_on_d3_DovraB(hw());
  EXPECT_EQ(Peek(DOVRA_AUTOC2), DOVRA_AUTOC2_LINK_DISABLE_ON_D3);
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
    Poke(DOVRA_DovraB_REV0_REG, 0x55);
    ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
    if (revision == 0) {
      EXPECT_EQ(Peek(DOVRA_DovraB_REV0_REG), 0u);
    }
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
  // A reset whose link mode must come back and cannot stops there.
  model().HoldFirmwareSync(DOVRA_GSSR_MAC_CSR_SM << 5, UINT64_MAX);
  hw()->mac.orig_link_settings_stored = true;
  hw()->mac.orig_autoc = before ^ DOVRA_AUTOC_KR_SUPP;
  hw()->mac.num_rar_entries = 0;
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(hw()->mac.num_rar_entries, 0u) << "the addresses are not set up";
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
  // A firmware block whose link-management state is off.
  Start(ids::kBBackplane[0], {{"fw_version", 6u}});
  EXPECT_FALSE(dovra_verify_lesm_fw_enabled_DovraB(hw()));
  StopMachine();
  Start(ids::kBBackplane[0]);
  EXPECT_FALSE(dovra_verify_lesm_fw_enabled_DovraB(hw()));
  bool locked = true;
  u32 autoc = 0;
  ASSERT_EQ(hw()->mac.ops.read_autoneg_control(hw(), &locked, &autoc), DOVRA_SUCCESS);
  EXPECT_FALSE(locked);
  EXPECT_EQ(model().sw_fw_sync(), 0u);
  // The write's result is the pipeline reset's.
  port().faults().Set("phy.an_state_never_starts");
  EXPECT_EQ(hw()->mac.ops.write_autoneg_control(hw(), autoc, false), DOVRA_ERR_RESET_FAILED);
}

TEST_F(DovraBTest, IdentificationOnCopperAndOfARefusedModule) {
  // A copper board whose PHY does not answer takes no module.
  Start(ids::kBTn, {{"phy", "none"}});
  EXPECT_EQ(dovra_identify_phy(hw()), DOVRA_ERR_PHY_ADDR_INVALID);
  StopMachine();
  // A fiber module of an unknown vendor is refused.
  Start(ids::kBFiber[0], {{"module", "sr"}});
  hw()->allow_unsupported_sfp = false;
  EXPECT_EQ(dovra_identify_phy(hw()), DOVRA_ERR_SFP_NOT_SUPPORTED);
  EXPECT_EQ(hw()->phy.type, dovra_phy_sfp_unsupported);
  StopMachine();
  // A known module takes the PHY reset out.
  Start(ids::kBFiber[0]);
  hw()->allow_unsupported_sfp = true;
  ASSERT_EQ(hw()->phy.ops.init(hw()), DOVRA_SUCCESS);
  EXPECT_NE(hw()->phy.sfp_type, dovra_sfp_type_unknown);
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
}

TEST_F(DovraBTest, ReceiveDmaEnableStopsTheSecurityPathAroundIt) {
  Start(ids::kBFiber[0]);
  function(0).SetTracing(true);
  ASSERT_EQ(dovra_enable_rx_dma(hw(), DOVRA_RXCTRL_RXEN), DOVRA_SUCCESS);
  std::vector<u32> order;
  for (const sim::AccessRecord& r : function(0).TakeTrace()) {
    if (r.kind != sim::AccessKind::kMmioWrite) continue;
    if (r.offset == DOVRA_SECRXCTRL) order.push_back(r.value & DOVRA_SECRXCTRL_RX_DIS ? 1 : 2);
    if (r.offset == DOVRA_RXCTRL) order.push_back(3);
  }
  EXPECT_EQ(order, (std::vector<u32>{1, 3, 2}));
  EXPECT_EQ(Peek(DOVRA_RXCTRL) & DOVRA_RXCTRL_RXEN, DOVRA_RXCTRL_RXEN);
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
  model().faults().Set("nvm.eerd_never_done");
  hw()->phy.media_type = dovra_media_type_fiber;
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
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
  model().faults().Set("nvm.grant_withheld");
  u16 one[2] = {};
  ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 0x3FFE, 2, one), DOVRA_SUCCESS);
  EXPECT_EQ(one[1], 0x1111);
  ASSERT_EQ(dovra_read_eeprom(hw(), 0x3FFF, &word), DOVRA_SUCCESS);
  EXPECT_EQ(word, 0x1111);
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

  port().faults().Set("phy.i2c_grant_withheld");
  const u64 before = NowNs();
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_ERR_I2C);
  EXPECT_GE(NowNs() - before, 1'000'000'000u);
  EXPECT_EQ(Peek(DOVRA_ESDP) & DOVRA_ESDP_SDP0, 0u);
}

// ---- Link slots and capabilities ----

TEST_F(DovraBTest, LinkSlotsFollowManageabilityAndSmartspeed) {
  // Manageability in pass-through mode with its receive path on keeps the
  // fiber laser routines out.
  Start(ids::kBFiber[0]);
  ASSERT_NE(hw()->mac.ops.disable_tx_laser, nullptr);
  model().SetFwsm(0x4);
  Poke(DOVRA_MANC, DOVRA_MANC_RCV_TCO_EN);
  dovra_init_mac_link_ops_DovraB(hw());
  EXPECT_EQ(hw()->mac.ops.disable_tx_laser, nullptr);
  EXPECT_EQ(hw()->mac.ops.enable_tx_laser, nullptr);
  EXPECT_EQ(hw()->mac.ops.flap_tx_laser, nullptr);
  StopMachine();
  // Backplane: smartspeed 0 and 1 run the fallback routine, 2 does not.
  Start(ids::kBBackplane[0]);
  for (const u32 smart_speed : {0u, 1u, 2u}) {
    SCOPED_TRACE(smart_speed);
    hw()->phy.smart_speed = smart_speed;
    dovra_init_mac_link_ops_DovraB(hw());
    EXPECT_EQ(hw()->mac.ops.setup_link, smart_speed <= 1 ? dovra_setup_mac_link_smartspeed
                                                         : dovra_setup_mac_link_DovraB);
  }
}

TEST_F(DovraBTest, LinkCapabilitiesFollowTheLinkModeAndTheModule) {
  Start(ids::kBBackplane[0]);
  constexpr u32 k10 = DOVRA_LINK_SPEED_10GB_FULL, k1 = DOVRA_LINK_SPEED_1GB_FULL,
                k100 = DOVRA_LINK_SPEED_100_FULL;
  constexpr u32 kKr = DOVRA_AUTOC_KR_SUPP, kKx = DOVRA_AUTOC_KX_SUPP, kKx4 = DOVRA_AUTOC_KX4_SUPP;
  struct Case {
    u32 autoc;
    u32 speeds;
    bool autoneg;
  };
  const Case cases[] = {
      {0x0000, k1, false},
      {0x2000, k10, false},
      {0x4000 | kKr, k1, true},
      {0x6000, k10, false},
      {0x8000 | kKr, k10, true},
      {0x8000 | kKx4, k10, true},
      {0x8000 | kKx, k1, true},
      {0x8000, 0, true},
      {0xC000 | kKr | kKx, k10 | k1, true},
      {0xE000, k100, true},
      {0xE000 | kKx4 | kKx, k100 | k10 | k1, true},
      {0xA000 | kKr, k1 | k100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autoc);
    hw()->mac.orig_link_settings_stored = false;
    Poke(DOVRA_AUTOC, c.autoc);
    u32 speeds = 0;
    bool autoneg = !c.autoneg;
    ASSERT_EQ(dovra_get_link_capabilities_DovraB(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speeds, c.speeds);
    EXPECT_EQ(autoneg, c.autoneg);
    // The saved link mode counts over the register once stored.
    hw()->mac.orig_link_settings_stored = true;
    hw()->mac.orig_autoc = c.autoc;
    Poke(DOVRA_AUTOC, 0x2000);
    ASSERT_EQ(dovra_get_link_capabilities_DovraB(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speeds, c.speeds);
  }
  // The six 1 Gb/s module types, whatever the link mode; their neighbours
  // follow the link mode (0x2000 saved: 10 Gb/s without autonegotiation).
  hw()->mac.orig_autoc = 0x2000;
  for (u32 type = dovra_sfp_type_1g_cu_core0 - 1; type <= dovra_sfp_type_1g_lx_core1 + 1; type++) {
    SCOPED_TRACE(type);
    hw()->phy.sfp_type = type;
    const bool one_gig = type >= dovra_sfp_type_1g_cu_core0 && type <= dovra_sfp_type_1g_lx_core1;
    u32 speeds = 0;
    bool autoneg = false;
    ASSERT_EQ(dovra_get_link_capabilities_DovraB(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speeds, one_gig ? k1 : k10);
    EXPECT_EQ(autoneg, one_gig);
  }
  // A multispeed port adds both speeds; autonegotiation unless QSFP+.
  hw()->phy.sfp_type = dovra_sfp_type_unknown;
  hw()->phy.multispeed_fiber = true;
  for (const u32 media : {u32{dovra_media_type_fiber_qsfp}, u32{dovra_media_type_fiber}}) {
    SCOPED_TRACE(media);
    hw()->phy.media_type = media;
    u32 speeds = 0;
    bool autoneg = media == dovra_media_type_fiber_qsfp;
    ASSERT_EQ(dovra_get_link_capabilities_DovraB(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speeds, k10 | k1);
    EXPECT_EQ(autoneg, media != dovra_media_type_fiber_qsfp);
  }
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
  port().faults().Set("phy.autoneg_never_completes");
  const u64 before = NowNs();
  EXPECT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, true),
            DOVRA_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_GE(NowNs() - before, 4'500'000'000u);
  // The mode was written all the same.
  EXPECT_NE(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX_SUPP, 0u);
  EXPECT_EQ(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX4_SUPP, 0u);

  port().faults().Set("phy.an_state_never_starts");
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
  // From an input pin, 10 Gb/s makes it an output driven high.
  Poke(DOVRA_ESDP, 0);
  dovra_set_hard_rate_select_speed(hw(), DOVRA_LINK_SPEED_10GB_FULL);
  EXPECT_EQ(Peek(DOVRA_ESDP) & (DOVRA_ESDP_SDP5 | DOVRA_ESDP_SDP5_DIR),
            DOVRA_ESDP_SDP5 | DOVRA_ESDP_SDP5_DIR);
}

// The new link mode by the current one, the saved one, the serial PMA and
// the speed asked.
TEST_F(DovraBTest, TheMacLinkSetUpChangesOnlyWhatTheModeAllows) {
  constexpr u32 kKr = DOVRA_AUTOC_KR_SUPP, kKx4 = DOVRA_AUTOC_KX4_SUPP;
  constexpr u32 kSfi = DOVRA_AUTOC2_10G_SFI, kPma1g = 0x200;
  struct Case {
    const char* name;
    u32 autoc, autoc2, orig;
    bool qsfp_multispeed;  // capabilities 10 and 1 Gb/s without autonegotiation
    u32 phy_type;
    u32 speed;
    u32 after;
  };
  const Case cases[] = {
      {"KX4 only when saved", 0xC000 | kKr, 0, 0xC000 | kKr, false, dovra_phy_unknown,
       DOVRA_LINK_SPEED_10GB_FULL, 0xC000 | kKr},
      {"KR and KX4 saved", 0xC000, 0, 0xC000 | kKr | kKx4, false, dovra_phy_unknown,
       DOVRA_LINK_SPEED_10GB_FULL, 0xC000 | kKr | kKx4},
      {"1 Gb/s to serial on SFI", 0x4000, kSfi, 0x6000, false, dovra_phy_unknown,
       DOVRA_LINK_SPEED_10GB_FULL, 0x6000},
      {"1 Gb/s stays without SFI", 0x4000, 0x10000, 0x6000, false, dovra_phy_unknown,
       DOVRA_LINK_SPEED_10GB_FULL, 0x4000},
      {"1 Gb/s PMA stays", 0x4000 | kPma1g, kSfi, 0x6000, false, dovra_phy_unknown,
       DOVRA_LINK_SPEED_10GB_FULL, 0x4000 | kPma1g},
      {"serial to 1 Gb/s without autonegotiation", 0x6000, kSfi, 0x6000, true, dovra_phy_unknown,
       DOVRA_LINK_SPEED_1GB_FULL, 0x0000},
      {"serial to 1 Gb/s with the QSFP+ PHY", 0x6000, kSfi, 0x6000, true, dovra_phy_qsfp_velmar,
       DOVRA_LINK_SPEED_1GB_FULL, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(ids::kBFiber[0]);
    hw()->mac.orig_link_settings_stored = true;
    hw()->mac.orig_autoc = c.orig;
    hw()->phy.multispeed_fiber = c.qsfp_multispeed;
    if (c.qsfp_multispeed) hw()->phy.media_type = dovra_media_type_fiber_qsfp;
    hw()->phy.type = c.phy_type;
    Poke(DOVRA_AUTOC, c.autoc);
    Poke(DOVRA_AUTOC2, c.autoc2);
    ASSERT_EQ(dovra_setup_mac_link_DovraB(hw(), c.speed, false), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(DOVRA_AUTOC), c.after);
    StopMachine();
  }
}

TEST_F(DovraBTest, TheBackplaneAutonegotiationIsWaitedForOnlyWhenAsked) {
  Start(ids::kBBackplane[0]);
  hw()->phy.smart_speed = 2;
  dovra_init_mac_link_ops_DovraB(hw());
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  port().faults().Set("phy.autoneg_never_completes");
  // Time moves by the routine's own waits only.
  sim::Clock::Get().SetRealRate(0.001);
  const u64 before = NowNs();
  const s32 status = dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, false);
  const u64 took = NowNs() - before;
  sim::Clock::Get().SetRealRate(1.0);
  ASSERT_EQ(status, DOVRA_SUCCESS);
  EXPECT_LT(took, 1'000'000'000u);
  EXPECT_NE(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KX_SUPP, 0u);
}

TEST_F(DovraBTest, SmartspeedTriesThreeTimesFallsBackAndEndsWithKrAgain) {
  Start(ids::kBBackplane[0]);
  hw()->phy.smart_speed = 0;
  dovra_init_mac_link_ops_DovraB(hw());
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(hw()->mac.ops.setup_link, dovra_setup_mac_link_smartspeed);
  // No partner: three tries of five checks, the fallback's six checks, and
  // the last set-up advertises KR again.
  port().SetPartner(dovratest::Partner(Medium::kBackplane, 0));
  u64 before = NowNs();
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - before, (3 * 5 + 6) * 100'000'000ull);
  EXPECT_FALSE(hw()->phy.smart_speed_active);
  EXPECT_NE(Peek(DOVRA_AUTOC) & DOVRA_AUTOC_KR_SUPP, 0u);
  // A partner that links: the first check that sees the link ends it
  // (time moving by the routine's waits only).
  port().SetPartner(dovratest::Partner(Medium::kBackplane, sim::kAbilityKr | sim::kAbilityKx4));
  sim::Clock::Get().SetRealRate(0.001);
  before = NowNs();
  const s32 status = dovra_setup_link(hw(), DOVRA_LINK_SPEED_10GB_FULL, false);
  const u64 took = NowNs() - before;
  sim::Clock::Get().SetRealRate(1.0);
  ASSERT_EQ(status, DOVRA_SUCCESS);
  u32 speed = 0;
  bool up = false;
  Link(&speed, &up);
  ASSERT_TRUE(up);
  EXPECT_LT(took, 5 * 100'000'000ull);
}

TEST_F(DovraBTest, ThePipelineResetRestartsWithTheModeFlippedThenAsItWas) {
  Start(ids::kBBackplane[0]);
  const u32 autoc = 0xC000 | DOVRA_AUTOC_KR_SUPP;
  Poke(DOVRA_AUTOC, autoc);
  Poke(DOVRA_AUTOC2, DOVRA_AUTOC2_RESET_CLEAR | DOVRA_AUTOC2_10G_SFI);
  function(0).SetTracing(true);
  ASSERT_EQ(dovra_reset_pipeline_DovraB(hw()), DOVRA_SUCCESS);
  std::vector<u32> writes;
  for (const sim::AccessRecord& a : function(0).TakeTrace())
    if (a.kind == sim::AccessKind::kMmioWrite && a.offset == DOVRA_AUTOC)
      writes.push_back(static_cast<u32>(a.value));
  EXPECT_EQ(writes, (std::vector<u32>{(autoc | DOVRA_AUTOC_AN_RESTART) ^ 0x8000,
                                      autoc | DOVRA_AUTOC_AN_RESTART}));
  EXPECT_EQ(Peek(DOVRA_AUTOC2), DOVRA_AUTOC2_10G_SFI);
}

// The link start resets the pipeline, under the MAC bit while LESM runs;
// the copper link set-up starts the MAC link after the PHY's.
TEST_F(DovraBTest, TheLinkStartResetsThePipelineUnderTheMacBitWhileLesmRuns) {
  const auto autoc_writes = [this] {
    size_t n = 0;
    for (const sim::AccessRecord& a : function(0).TakeTrace())
      n += a.kind == sim::AccessKind::kMmioWrite && a.offset == DOVRA_AUTOC;
    return n;
  };
  Start(ids::kBBackplane[0], {{"lesm", true}});
  function(0).SetTracing(true);
  ASSERT_EQ(dovra_start_mac_link_DovraB(hw(), false), DOVRA_SUCCESS);
  EXPECT_EQ(autoc_writes(), 2u);
  EXPECT_EQ(model().sw_fw_sync() & DOVRA_GSSR_MAC_CSR_SM, 0u);
  model().HoldFirmwareSync(DOVRA_GSSR_MAC_CSR_SM << 5, UINT64_MAX);
  EXPECT_EQ(dovra_start_mac_link_DovraB(hw(), false), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(autoc_writes(), 0u);
  StopMachine();

  Start(ids::kBCopper);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  function(0).SetTracing(true);
  ASSERT_EQ(dovra_setup_copper_link_DovraB(hw(), DOVRA_LINK_SPEED_10GB_FULL, false),
            DOVRA_SUCCESS);
  EXPECT_EQ(autoc_writes(), 2u);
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

TEST_F(DovraBTest, SfpSetupOfAnUnknownModuleOrWithoutTheSerialModeWritten) {
  Start(ids::kBFiber[0]);
  (void)dovra_identify_phy(hw());
  ASSERT_EQ(hw()->phy.sfp_type, dovra_sfp_type_srlr_core0);
  // No module type known: nothing is done.
  hw()->phy.sfp_type = dovra_sfp_type_unknown;
  hw()->phy.ops.reset = dovra_reset_phy_generic;
  EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.ops.reset, dovra_reset_phy_generic);
  EXPECT_TRUE(port().core_analog_writes().empty());
  // A known one: no PHY reset from now on; a serial mode that cannot be
  // written leaves the set-up incomplete.
  hw()->phy.sfp_type = dovra_sfp_type_srlr_core0;
  hw()->mac.ops.write_autoneg_control = [](struct dovra_hw*, u32, bool) {
    return DOVRA_ERR_SWFW_SYNC;
  };
  EXPECT_EQ(hw()->mac.ops.setup_sfp(hw()), DOVRA_ERR_SFP_SETUP_NOT_COMPLETE);
  EXPECT_EQ(hw()->phy.ops.reset, nullptr);
  EXPECT_EQ(port().core_analog_writes().size(), 3u);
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

// An EEPROM read that fails at one offset (else the record's own).
struct FailingRead {
  s32 (*read)(struct dovra_hw*, u16, u16*) = nullptr;
  u16 offset = 0;
};
FailingRead g_failing_read;
s32 ReadFailingAt(struct dovra_hw* hw, u16 offset, u16* data) {
  if (offset == g_failing_read.offset) return DOVRA_ERR_EEPROM;
  return g_failing_read.read(hw, offset, data);
}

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
  EXPECT_EQ(d.sensor[1].caution_thresh, 0);
  EXPECT_EQ(d.sensor[2].location, 1);
  EXPECT_EQ(d.sensor[2].caution_thresh, 0x01);
  EXPECT_EQ(d.sensor[2].max_op_thresh, 0);  // a delta above the threshold leaves 0
  sim::I2cBus::Device& ets = *port().i2c().device(0xF8);
  EXPECT_EQ(ets.bytes[0x19], 0x5A);
  EXPECT_EQ(ets.bytes[0x1A], 0x50);
  EXPECT_EQ(ets.bytes[0x30], 0x01);
  EXPECT_EQ(ets.bytes[0x20], 0x41);  // sensor 4 wrote index 0 last

  const u32 reads = ets.byte_reads;
  ASSERT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(ets.byte_reads - reads, 2u);  // three sensors at most, two with a location
  EXPECT_EQ(d.sensor[0].temp, 41);  // register 0x01
  EXPECT_EQ(d.sensor[1].temp, 0);   // location 0: not read
  EXPECT_EQ(d.sensor[2].temp, 43);  // register 0x2A

  // The high bits of the delta (16) and of the location (9).
  EditNvm({{0x26, 0x120}, {0x120, 0x0401}, {0x121, 0x245A}});
  ASSERT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(d.sensor[0].location, 9);
  EXPECT_EQ(d.sensor[0].max_op_thresh, 0x4A);
  // A sensor word that cannot be read is skipped, the next one programmed.
  EditNvm({{0x26, 0x120}, {0x120, 0x0002}, {0x121, 0x0D5A}, {0x122, 0x0D33}});
  g_failing_read = {hw()->eeprom.ops.read, 0x121};
  hw()->eeprom.ops.read = ReadFailingAt;
  ASSERT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_SUCCESS);
  hw()->eeprom.ops.read = g_failing_read.read;
  EXPECT_EQ(d.sensor[0].location, 0);
  EXPECT_EQ(d.sensor[1].location, 3);
  EXPECT_EQ(d.sensor[1].caution_thresh, 0x33);

  // The second port, another sensor type, no block: not implemented.
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw(1)), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw(1)), DOVRA_NOT_IMPLEMENTED);
  EditNvm({{0x26, 0x120}, {0x120, 0x0089}});
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_NOT_IMPLEMENTED);
  EditNvm({{0x26, 0xFFFF}});
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(d.sensor[0].location, 0);
  // A failed read is a failure, not a missing sensor, in both routines.
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_get_thermal_sensor_data(hw()), DOVRA_ERR_EEPROM);
  StopMachine();

  // The routines serve DovraB alone, whatever the NVM holds.
  Start(ids::kCCopper[0]);
  EditNvm({{0x26, 0x120}, {0x120, 0x0081}, {0x121, 0x0D5A}});
  EXPECT_EQ(dovra_init_thermal_sensor_thresh_generic(hw()), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(dovra_get_thermal_sensor_data_generic(hw()), DOVRA_NOT_IMPLEMENTED);
  EXPECT_EQ(hw()->mac.thermal_sensor_data.sensor[0].location, 0);
}

}  // namespace
}  // namespace dovra_DovraB_test
