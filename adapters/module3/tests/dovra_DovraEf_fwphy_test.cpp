// DovraEF: the firmware-run PHY of the DovraF 1GBASE-T boards
// (identification, link set-up words, reset, over temperature, power down,
// retries of a busy firmware) and the flow-control variants that need no
// internal-link access (the firmware PHY's pause negotiation, the fiber
// boards' fixed mode, the DovraEF set-up on the boards without a KR link).
#include <vector>

#include "dovra_DovraDef_fw.h"
#include "dovra_fixture.h"

namespace dovra_DovraEf_fwphy_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

constexpr u32 kAnNs = static_cast<u32>(sim::dovra::kFwPhyAnNs);

class DovraEfFwPhyTest : public DovraTest {
 protected:
  void Start(u16 device_id = ids::kF1GT, bool partner = true) {
    StartMachine(device_id);
    for (u32 p = 0; p < model().ports(); p++) {
      InstallGeneric(p);
      struct dovra_hw* h = hw(p);
      h->bus.lan_id = static_cast<u8>(p);
      h->mac.ops.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraC;
      h->mac.ops.release_swfw_sync = dovra_release_swfw_sync_DovraC;
      h->mac.ops.setup_fc = dovra_setup_fc_fw_phy;
      h->mac.ops.setup_eee = dovra_setup_eee_fw_phy;
      h->mac.ops.fc_autoneg = dovra_fc_autoneg_sgmii_dovraf;
      h->phy.ops.identify = dovra_identify_fw_phy;
      h->phy.ops.reset = dovra_reset_fw_phy;
      h->phy.ops.setup_link = dovra_setup_fw_link;
      h->phy.ops.check_overtemp = dovra_check_fw_phy_overtemp;
      if (partner)
        port(p).SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper,
                                              sim::kAbility1000Full | sim::kAbility100Full));
      // Identified, as the module's open does, so the PHY has its speeds.
      if (port(p).fw_phy().present) {
        ASSERT_EQ(dovra_identify_phy(h), DOVRA_SUCCESS);
        port(p).fw_phy().activities.clear();
      }
    }
  }
  sim::dovra::Port::FwPhy& Fw(u32 p = 0) { return port(p).fw_phy(); }
  // Waits for the firmware PHY's autonegotiation and reads the link.
  bool LinkUp(u32* speed = nullptr, u32 p = 0) {
    NalDelayMicroseconds(kAnNs / 1000 + 1000);
    u32 s = 0;
    bool up = false;
    EXPECT_EQ(dovra_check_link(hw(p), &s, &up, false), DOVRA_SUCCESS);
    if (speed != nullptr) *speed = s;
    return up;
  }
};

TEST_F(DovraEfFwPhyTest, IdentificationTakesTheFirmwaresIdentifierAndSpeedsOnBothPorts) {
  Start();
  for (u32 p = 0; p < 2; p++) {
    struct dovra_hw* h = hw(p);
    h->phy.type = dovra_phy_unknown;
    h->phy.autoneg_advertised = 0;
    h->phy.phy_semaphore_mask = 0x7777;
    ASSERT_EQ(dovra_identify_phy(h), DOVRA_SUCCESS);
    EXPECT_EQ(h->phy.type, dovra_phy_fw);
    EXPECT_EQ(h->phy.phy_semaphore_mask, p == 0 ? 0x2u : 0x4u);
    EXPECT_EQ(h->phy.id, sim::dovra::kFwPhyId);
    EXPECT_EQ(h->phy.revision, sim::dovra::kFwPhyRevision);
    const u32 speeds =
        DOVRA_LINK_SPEED_10_FULL | DOVRA_LINK_SPEED_100_FULL | DOVRA_LINK_SPEED_1GB_FULL;
    EXPECT_EQ(h->phy.speeds_supported, speeds);
    EXPECT_EQ(h->phy.autoneg_advertised, speeds);  // seeded while 0
    // The request names the port in byte 4 and the activity in bytes 6-7.
    const auto& c = port(p).host_commands().back();
    ASSERT_EQ(c.size(), 24u);
    EXPECT_EQ(c[0], 0x05);
    EXPECT_EQ(c[1], 0x14);
    EXPECT_EQ(c[4], p);
    EXPECT_EQ(c[6] | c[7] << 8, 7);
  }
  // An advertisement already chosen stays; 0 and all ones are no PHY.
  hw()->phy.autoneg_advertised = DOVRA_LINK_SPEED_100_FULL;
  ASSERT_EQ(dovra_read_fw_phy_id(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, DOVRA_LINK_SPEED_100_FULL);
  for (u32 id : {0x00000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    Fw().id = id;
    EXPECT_EQ(dovra_read_fw_phy_id(hw()), DOVRA_ERR_PHY_ADDR_INVALID) << id;
  }
}

TEST_F(DovraEfFwPhyTest, TheLinkSetUpWordCarriesPauseSpeedsAndEee) {
  Start();
  struct Case {
    u32 mode;
    u32 advertised;
    u32 eee;
    u32 word;
  };
  const Case cases[] = {
      {dovra_fc_none, 0x28, 0, 0x480000 | 0x2 | 0x4},
      {dovra_fc_rx_pause, 0x28, 0, 0x480000 | 0x2 | 0x4 | 0x20000},
      {dovra_fc_tx_pause, 0x20, 0, 0x480000 | 0x4 | 0x10000},
      {dovra_fc_full, 0x2 | 0x80 | 0x400 | 0x800, 0, 0x480000 | 0x1 | 0x20 | 0x8 | 0x10 | 0x30000},
      {dovra_fc_default, 0x20, 0x20, 0x480000 | 0x4 | 0x100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    hw()->fc.requested_mode = c.mode;
    hw()->phy.autoneg_advertised = c.advertised;
    hw()->phy.eee_speeds_advertised = c.eee;
    ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(Fw().setup, c.word);
  }
  // Receive pause only is not valid in strict IEEE mode: nothing is sent.
  hw()->fc.strict_ieee = true;
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  const size_t sent = port().host_commands().size();
  EXPECT_EQ(dovra_setup_phy_link(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  EXPECT_EQ(port().host_commands().size(), sent);
  // The flow-control set-up makes the default full before choosing bits.
  hw()->fc.strict_ieee = false;
  hw()->fc.requested_mode = dovra_fc_default;
  ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->fc.requested_mode, dovra_fc_full);
  EXPECT_EQ(Fw().setup & 0x30000, 0x30000u);
}

TEST_F(DovraEfFwPhyTest, TheFirmwarePhyLinksAndPauseIsNegotiatedFromItsLinkInformation) {
  struct Case {
    u32 requested;
    bool partner_pause;
    bool partner_asym;
    u32 current;
  };
  const Case cases[] = {
      {dovra_fc_full, true, false, dovra_fc_full},
      {dovra_fc_rx_pause, true, true, dovra_fc_rx_pause},
      {dovra_fc_tx_pause, true, true, dovra_fc_tx_pause},
      {dovra_fc_full, false, false, dovra_fc_none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Start();
    port().SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper, sim::kAbility1000Full,
                                         c.partner_pause, c.partner_asym));
    hw()->fc.requested_mode = c.requested;
    hw()->phy.autoneg_advertised = DOVRA_LINK_SPEED_1GB_FULL | DOVRA_LINK_SPEED_100_FULL;
    ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
    u32 speed = 0;
    ASSERT_TRUE(LinkUp(&speed));
    EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
    hw()->fc.current_mode = 0xFF;
    hw()->mac.ops.fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.current_mode, c.current);
    // Both sides without pause resolve to none, which is still negotiated.
    EXPECT_TRUE(hw()->fc.fc_was_autonegged);
    StopMachine();
  }
}

TEST_F(DovraEfFwPhyTest, PauseIsNotNegotiatedWithoutLinkOrWithAutonegotiationOff) {
  // No partner: the link stays down.
  Start(ids::kF1GTB, false);
  hw()->fc.requested_mode = dovra_fc_tx_pause;
  hw()->fc.fc_was_autonegged = true;
  ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(LinkUp());
  size_t asked = Fw().activities.size();
  hw()->mac.ops.fc_autoneg(hw());
  EXPECT_EQ(Fw().activities.size(), asked);  // no link information asked
  EXPECT_FALSE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_tx_pause);
  StopMachine();

  // Link information without autonegotiation complete: its pause bits are
  // not used.
  Start();
  hw()->fc.requested_mode = dovra_fc_full;
  ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
  ASSERT_TRUE(LinkUp());
  const u32 info = DOVRA_FW_PHY_ACT_GET_LINK_INFO_FC_RX | DOVRA_FW_PHY_ACT_GET_LINK_INFO_FC_TX |
                   DOVRA_FW_PHY_ACT_GET_LINK_INFO_LP_FC_TX;
  port().SetHostReply(std::vector<uint32_t>{u32{DOVRA_FW_CEM_RESP_STATUS_SUCCESS} << 16,
                                            __builtin_bswap32(info), 0, 0, 0});
  hw()->fc.fc_was_autonegged = true;
  hw()->mac.ops.fc_autoneg(hw());
  port().SetHostReply(std::nullopt);
  EXPECT_FALSE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_full);
  StopMachine();

  // Autonegotiation of pause switched off: no link information is asked.
  Start();
  hw()->fc.requested_mode = dovra_fc_full;
  ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
  ASSERT_TRUE(LinkUp());
  hw()->fc.disable_fc_autoneg = true;
  hw()->fc.fc_was_autonegged = true;
  asked = Fw().activities.size();
  hw()->mac.ops.fc_autoneg(hw());
  EXPECT_EQ(Fw().activities.size(), asked);
  EXPECT_FALSE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_full);
}

TEST_F(DovraEfFwPhyTest, OverTemperaturePowersThePhyDownAndRefusesItsSetUp) {
  Start();
  ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
  ASSERT_TRUE(LinkUp());
  EXPECT_EQ(hw()->phy.ops.check_overtemp(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(Fw().powered_down);

  Fw().overtemp = true;
  EXPECT_EQ(hw()->phy.ops.check_overtemp(hw()), DOVRA_ERR_OVERTEMP);
  EXPECT_TRUE(Fw().powered_down);
  EXPECT_EQ(Fw().activities.back(), DOVRA_FW_PHY_ACT_FORCE_LINK_DOWN);
  EXPECT_FALSE(LinkUp());
  // The firmware shuts a link set-up down while too hot.
  EXPECT_EQ(dovra_setup_phy_link(hw()), DOVRA_ERR_OVERTEMP);
  Fw().overtemp = false;
  ASSERT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(LinkUp());
  // A PHY powered down loses its link.
  ASSERT_EQ(dovra_power_down_fw_phy(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(LinkUp());
}

TEST_F(DovraEfFwPhyTest, AResetRunsResetInitAndSetUpUnlessTheResetIsBlocked) {
  Start();
  ASSERT_EQ(hw()->phy.ops.reset(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Fw().activities, (std::vector<u16>{5, 1, 2}));
  EXPECT_EQ(Fw().resets, 1u);
  EXPECT_TRUE(LinkUp());

  // Reset disabled, or the manageability veto: nothing is asked for.
  for (int blocked = 0; blocked < 2; blocked++) {
    Fw().activities.clear();
    hw()->phy.reset_disable = blocked == 0;
    if (blocked == 1) regs().Poke(DOVRA_MMNGC, 0x1);
    EXPECT_EQ(hw()->phy.ops.reset(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(dovra_setup_phy_link(hw()), DOVRA_SUCCESS);
    EXPECT_TRUE(Fw().activities.empty());
  }
}

TEST_F(DovraEfFwPhyTest, ABusyFirmwareIsAskedAgainFiftyTimesAtMost) {
  Start();
  Fw().not_done = 3;
  ASSERT_EQ(hw()->phy.ops.identify(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Fw().activities.size(), 4u);
  EXPECT_EQ(hw()->phy.id, sim::dovra::kFwPhyId);

  Fw().activities.clear();
  Fw().not_done = UINT32_MAX;
  u32 data[4] = {1, 2, 3, 4};
  EXPECT_EQ(dovra_fw_phy_request(hw(), DOVRA_FW_PHY_ACT_GET_LINK_INFO, data),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Fw().activities.size(), 50u);
  EXPECT_EQ(data[0], 1u);  // unchanged
  EXPECT_EQ(data[3], 4u);
  // An activity the firmware does not know is refused the same way; a
  // failed send ends at once.
  Fw().not_done = 0;
  EXPECT_EQ(dovra_fw_phy_request(hw(), 0x99, data), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  Fw().activities.clear();
  port().faults().Set("hostif.disabled");
  EXPECT_EQ(dovra_fw_phy_request(hw(), DOVRA_FW_PHY_ACT_GET_LINK_INFO, data),
            DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_TRUE(Fw().activities.empty());
  EXPECT_EQ(model().sw_fw_sync() & 0x400, 0u);
}

TEST_F(DovraEfFwPhyTest, EeeIsSetUpOnlyWhenItChanges) {
  Start();
  hw()->phy.eee_speeds_supported = DOVRA_LINK_SPEED_1GB_FULL;
  ASSERT_EQ(dovra_setup_eee(hw(), true), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.eee_speeds_advertised, DOVRA_LINK_SPEED_1GB_FULL);
  EXPECT_NE(Fw().setup & DOVRA_FW_PHY_ACT_SETUP_LINK_EEE, 0u);
  const size_t asked = Fw().activities.size();
  ASSERT_EQ(dovra_setup_eee(hw(), true), DOVRA_SUCCESS);
  EXPECT_EQ(Fw().activities.size(), asked);
  ASSERT_EQ(dovra_setup_eee(hw(), false), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.eee_speeds_advertised, 0u);
  EXPECT_EQ(Fw().setup & DOVRA_FW_PHY_ACT_SETUP_LINK_EEE, 0u);
}

TEST_F(DovraEfFwPhyTest, FiberBoardsKeepTheRequestedModeWithoutNegotiating) {
  Start(ids::kFSfp, false);
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  hw()->fc.fc_was_autonegged = true;
  dovra_fc_autoneg_sfp_dovraf(hw());
  EXPECT_FALSE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_rx_pause);
}

// The DovraEF set-up on the boards that have no KR link touches no
// register: only the XFI board switches pause autonegotiation off.
TEST_F(DovraEfFwPhyTest, TheDovraEfSetUpWithoutAKrLink) {
  struct Case {
    u16 id;
    bool disables;
  };
  for (const Case c : {Case{ids::kEKx4, false}, Case{ids::kEXfi, true}, Case{ids::kESfp, false},
                       Case{ids::kFSgmii, false}}) {
    SCOPED_TRACE(c.id);
    Start(c.id, false);
    hw()->fc.requested_mode = dovra_fc_default;
    EXPECT_EQ(dovra_setup_fc_DovraEf(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->fc.requested_mode, dovra_fc_full);
    EXPECT_EQ(hw()->fc.disable_fc_autoneg, c.disables);
    hw()->fc.requested_mode = 7;
    EXPECT_EQ(dovra_setup_fc_DovraEf(hw()), DOVRA_ERR_CONFIG);
    hw()->fc.strict_ieee = true;
    hw()->fc.requested_mode = dovra_fc_rx_pause;
    EXPECT_EQ(dovra_setup_fc_DovraEf(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
    StopMachine();
  }
}

}  // namespace

namespace {

// The boards whose pause and EEE settings live in the internal link block,
// reached through the side-band fabric of the operation tables.
class DovraEfKrTest : public DovraTest {
 protected:
  void Start(u16 device_id) {
    StartMachine(device_id);
    for (u32 p = 0; p < model().ports(); p++) {
      ASSERT_EQ(dovra_init_shared_code(hw(p)), DOVRA_SUCCESS);
      hw(p)->mac.ops.set_lan_id(hw(p));
    }
  }
  u32 Block(u32 port0_offset, u32 p) {
    return model().SidebandGet(0, port0_offset + 0x4000 * p);
  }
};

TEST_F(DovraEfKrTest, TheKrBoardsAdvertisePauseInTheirOwnPortsLinkBlock) {
  struct Mode {
    u32 requested;
    u32 bits;  // 29 asymmetric, 28 symmetric
  };
  const Mode modes[] = {{dovra_fc_none, 0},
                        {dovra_fc_rx_pause, 0x30000000},
                        {dovra_fc_tx_pause, 0x20000000},
                        {dovra_fc_full, 0x30000000},
                        {dovra_fc_default, 0x30000000}};
  for (u16 id : {nalids::dovra::kEKr, nalids::dovra::kFKr, nalids::dovra::kFKr1G}) {
    SCOPED_TRACE(id);
    Start(id);
    for (u32 p = 0; p < 2; p++) {
      ASSERT_EQ(hw(p)->bus.lan_id, p);
      model().SidebandSet(0, DOVRA_KRM_AN_CNTL_1 + 0x4000 * p, 0x0000ABCD | 0x10000000);
      for (const Mode& m : modes) {
        SCOPED_TRACE(m.requested);
        hw(p)->fc.requested_mode = m.requested;
        hw(p)->fc.disable_fc_autoneg = false;
        ASSERT_EQ(dovra_setup_fc_DovraEf(hw(p)), DOVRA_SUCCESS);
        EXPECT_EQ(Block(DOVRA_KRM_AN_CNTL_1, p), 0x0000ABCDu | m.bits);
        EXPECT_TRUE(hw(p)->fc.disable_fc_autoneg);
      }
    }
    StopMachine();
  }
}

TEST_F(DovraEfKrTest, EeeOfTheKrBoardsSwitchesTheInternalLinksEeeBits) {
  constexpr u32 kOn = 0x05000000, kNoLpi = 0x00008000;
  struct Case {
    u16 id;
    bool enables;  // the DovraE KR board only ever takes EEE away
  };
  for (const Case c : {Case{nalids::dovra::kEKrB, true}, Case{nalids::dovra::kFKr, true},
                       Case{nalids::dovra::kFKr1G, true}, Case{nalids::dovra::kEKr, false}}) {
    SCOPED_TRACE(c.id);
    Start(c.id);
    for (u32 p = 0; p < 2; p++) {
      model().SidebandSet(0, DOVRA_KRM_LINK_CTRL_1 + 0x4000 * p, kNoLpi | 0x3);
      ASSERT_EQ(dovra_setup_eee_DovraD(hw(p), true), DOVRA_SUCCESS);
      EXPECT_EQ(Block(DOVRA_KRM_LINK_CTRL_1, p), c.enables ? kOn | 0x3 : kNoLpi | 0x3);
      EXPECT_EQ(regs(p).Peek(DOVRA_EEE_SU), 0x00030000u);
      // Every KR board, the DovraE one included, takes EEE away.
      model().SidebandSet(0, DOVRA_KRM_LINK_CTRL_1 + 0x4000 * p, kOn | 0x3);
      ASSERT_EQ(dovra_setup_eee_DovraD(hw(p), false), DOVRA_SUCCESS);
      EXPECT_EQ(Block(DOVRA_KRM_LINK_CTRL_1, p), kNoLpi | 0x3);
      EXPECT_EQ(regs(p).Peek(DOVRA_EEE_SU), 0u);
    }
    StopMachine();
  }
  // A side-band error fails the set-up and leaves low-power idle as it was.
  Start(nalids::dovra::kEKrB);
  port().faults().Set("sideband.error", sim::dovra::SidebandError(1, 0x55));
  EXPECT_NE(dovra_setup_eee_DovraD(hw(), true), DOVRA_SUCCESS);
  EXPECT_EQ(regs().Peek(DOVRA_EEE_SU), 0u);
  StopMachine();
  // A link control that cannot be read is not written.
  Start(nalids::dovra::kFKr);
  static u32 g_writes;
  g_writes = 0;
  hw()->mac.ops.read_quell_sb_reg = [](struct dovra_hw*, u32, u32, u32*) { return DOVRA_ERR_PHY; };
  hw()->mac.ops.write_quell_sb_reg = [](struct dovra_hw*, u32, u32, u32) {
    g_writes++;
    return DOVRA_SUCCESS;
  };
  EXPECT_EQ(dovra_setup_eee_DovraD(hw(), true), DOVRA_ERR_PHY);
  EXPECT_EQ(dovra_setup_eee_DovraD(hw(), false), DOVRA_ERR_PHY);
  EXPECT_EQ(g_writes, 0u);
  StopMachine();
  Start(nalids::dovra::kEKr);
  port().faults().Set("sideband.error", sim::dovra::SidebandError(1, 0x55));
  hw()->fc.requested_mode = dovra_fc_full;
  EXPECT_NE(dovra_setup_fc_DovraEf(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(hw()->fc.disable_fc_autoneg);
}

}  // namespace

namespace {

using DovraEfBackplaneTest = DovraEfKrTest;

TEST_F(DovraEfBackplaneTest, TheBackplaneSetUpAdvertisesPauseAndRestartsTheInternalLink) {
  struct Mode {
    u32 requested;
    u32 bits;
  };
  const Mode modes[] = {{dovra_fc_none, 0},
                        {dovra_fc_rx_pause, 0x30000000},
                        {dovra_fc_tx_pause, 0x20000000},
                        {dovra_fc_full, 0x30000000},
                        {dovra_fc_default, 0x30000000}};
  const s32 restarted = DOVRA_SUCCESS;
  Start(nalids::dovra::kFKr);
  for (u32 p = 0; p < 2; p++) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(m.requested);
      model().SidebandSet(0, DOVRA_KRM_AN_CNTL_1 + 0x4000 * p, 0x10000123);
      hw(p)->fc.requested_mode = m.requested;
      EXPECT_EQ(dovra_setup_fc_backplane_dovraf(hw(p)), restarted);
      EXPECT_EQ(Block(DOVRA_KRM_AN_CNTL_1, p), 0x00000123u | m.bits);
    }
  }
  // Checked before anything is read or written.
  hw()->fc.requested_mode = 9;
  EXPECT_EQ(dovra_setup_fc_backplane_dovraf(hw()), DOVRA_ERR_CONFIG);
  hw()->fc.strict_ieee = true;
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  EXPECT_EQ(dovra_setup_fc_backplane_dovraf(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
}

// The new pause bits take effect by the restart that ends the set-up: a
// link that was up goes down until autonegotiation completes again.
TEST_F(DovraEfBackplaneTest, TheBackplanePauseSetUpRestartsALinkThatWasUp) {
  StartMachine(nalids::dovra::kFKr);
  model().port(0).SetPartner(
      dovratest::Partner(sim::dovra::Medium::kBackplane, sim::kAbilityKr, true, false));
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  hw()->mac.ops.set_lan_id(hw());
  ASSERT_EQ(dovra_setup_kr_speeds_DovraEf(hw(), DOVRA_LINK_SPEED_10GB_FULL), DOVRA_SUCCESS);
  u32 speed = 0;
  bool up = false;
  ASSERT_EQ(hw()->mac.ops.check_link(hw(), &speed, &up, true), DOVRA_SUCCESS);
  ASSERT_TRUE(up);
  hw()->fc.requested_mode = dovra_fc_tx_pause;
  // Time moves by the routines' own waits only, so the check comes before
  // the restarted autonegotiation could complete.
  sim::Clock::Get().SetRealRate(0.001);
  const s32 status = dovra_setup_fc_backplane_dovraf(hw());
  const s32 checked = hw()->mac.ops.check_link(hw(), &speed, &up, false);
  sim::Clock::Get().SetRealRate(1.0);
  ASSERT_EQ(status, DOVRA_SUCCESS);
  ASSERT_EQ(checked, DOVRA_SUCCESS);
  EXPECT_FALSE(up);
  ASSERT_EQ(hw()->mac.ops.check_link(hw(), &speed, &up, true), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
}

TEST_F(DovraEfBackplaneTest, ARestartedBackplaneLinkNegotiatesPauseWithThePartner) {
  // After the KR link set-up, the flow-control set-up advertises pause and
  // restarts the internal link; once autonegotiation against the backplane
  // partner completes, the pause mode is resolved from both sides' bits. A
  // partner without pause bits leaves nothing to negotiate: the requested
  // mode stays.
  struct Case {
    bool pause, asym;  // the partner's
    u32 requested;
    u32 resolved;
    bool negotiated;
  };
  const Case cases[] = {{true, false, dovra_fc_full, dovra_fc_full, true},
                        {false, true, dovra_fc_full, dovra_fc_rx_pause, true},
                        {true, true, dovra_fc_tx_pause, dovra_fc_tx_pause, true},
                        {false, false, dovra_fc_full, dovra_fc_full, false}};
  for (u32 p = 0; p < 2; p++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "port " << p << " partner " << c.pause << c.asym);
      StartMachine(nalids::dovra::kFKr);
      model().port(p).SetPartner(
          dovratest::Partner(sim::dovra::Medium::kBackplane, sim::kAbilityKr, c.pause, c.asym));
      ASSERT_EQ(dovra_init_shared_code(hw(p)), DOVRA_SUCCESS);
      hw(p)->mac.ops.set_lan_id(hw(p));
      ASSERT_EQ(dovra_setup_kr_speeds_DovraEf(hw(p), DOVRA_LINK_SPEED_10GB_FULL), DOVRA_SUCCESS);
      hw(p)->fc.requested_mode = c.requested;
      ASSERT_EQ(hw(p)->mac.ops.setup_fc(hw(p)), DOVRA_SUCCESS);
      u32 speed = 0;
      bool up = false;
      ASSERT_EQ(hw(p)->mac.ops.check_link(hw(p), &speed, &up, true), DOVRA_SUCCESS);
      ASSERT_TRUE(up);
      EXPECT_NE(model().SidebandGet(0, DOVRA_KRM_LINK_S1 + 0x4000 * p) &
                    DOVRA_KRM_LINK_S1_MAC_AN_COMPLETE,
                0u);
      hw(p)->fc.disable_fc_autoneg = false;
      hw(p)->mac.ops.fc_autoneg(hw(p));
      EXPECT_EQ(hw(p)->fc.fc_was_autonegged, c.negotiated);
      EXPECT_EQ(hw(p)->fc.current_mode, c.resolved);
      StopMachine();
    }
  }
}

TEST_F(DovraEfBackplaneTest, PauseIsNotNegotiatedOnTheBackplaneWithoutLinkOrWhenDisabled) {
  StartMachine(nlohmann::json{{"device_id", nalids::dovra::kFKr}, {"partner", "none"}});
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  for (bool disabled : {true, false}) {
    SCOPED_TRACE(disabled);
    hw()->fc.disable_fc_autoneg = disabled;
    hw()->fc.requested_mode = dovra_fc_tx_pause;
    hw()->fc.current_mode = dovra_fc_none;
    hw()->fc.fc_was_autonegged = true;
    dovra_fc_autoneg_backplane_dovraf(hw());
    EXPECT_FALSE(hw()->fc.fc_was_autonegged);
    EXPECT_EQ(hw()->fc.current_mode, dovra_fc_tx_pause);
  }
}

}  // namespace
}  // namespace dovra_DovraEf_fwphy_test
