// DovraD and later: DMA-coalescing thresholds per link speed and traffic
// class count, the control word, EEE on the DovraD copper PHY and on the
// DovraEF boards without internal-link EEE, MDD events to VF bitmaps per
// queue layout and their restore, source pruning and EtherType
// anti-spoofing.
#include <vector>

#include "dovra_DovraDef_fw.h"
#include "dovra_fixture.h"

namespace dovra_DovraD_dmac_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

class DovraDDmacTest : public DovraTest {
 protected:
  void Start(u16 device_id = ids::kDCopper[0]) {
    StartMachine(device_id);
    InstallGeneric();
    hw()->mac.ops.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraC;
    hw()->mac.ops.release_swfw_sync = dovra_release_swfw_sync_DovraC;
    hw()->phy.phy_semaphore_mask = DOVRA_GSSR_PHY0_SM;
    // The slots the operation tables of these models fill.
    struct dovra_mac_ops& m = hw()->mac.ops;
    m.dmac_config = dovra_dmac_config_DovraD;
    m.dmac_config_tcs = dovra_dmac_config_tcs_DovraD;
    m.dmac_update_tcs = dovra_dmac_update_tcs_DovraD;
    m.setup_eee = dovra_setup_eee_DovraD;
    m.enable_mdd = dovra_enable_mdd_DovraD;
    m.disable_mdd = dovra_disable_mdd_DovraD;
    m.mdd_event = dovra_mdd_event_DovraD;
    m.restore_mdd_vf = dovra_restore_mdd_vf_DovraD;
    m.set_source_pruning = dovra_set_source_pruning_DovraD;
    m.set_ethertype_anti_spoofing = dovra_set_ethertype_anti_spoofing_DovraD;
  }
  u32 Peek(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void Poke(u32 offset, u32 value) { regs().Poke(offset, value); }
  struct dovra_dmac_config& Config() { return hw()->mac.dmac_config; }
};

TEST_F(DovraDDmacTest, ThresholdsFollowTheLinkSpeedTheBuffersAndTheMaximumFrame) {
  struct Case {
    const char* name;
    u32 link_speed;
    u8 num_tcs;
    u32 buffer_kb;   // every traffic class's packet buffer
    u32 frame_bytes;  // MAXFRS
    u32 threshold;   // of the classes below num_tcs
  };
  const Case cases[] = {
      // 16 KB less the 1 Gb/s headroom of 9 is 7, raised to the 9 KB frame.
      {"1 Gb/s, frame wins", DOVRA_LINK_SPEED_1GB_FULL, 2, 16, 9 * 1024, 9},
      {"1 Gb/s", DOVRA_LINK_SPEED_1GB_FULL, 4, 64, 1518, 55},
      {"10 Gb/s headroom 85", DOVRA_LINK_SPEED_10GB_FULL, 8, 128, 1518, 43},
      {"unknown speed as 10 Gb/s", 0, 1, 100, 2048, 15},
      {"100 Mb/s headroom 1", DOVRA_LINK_SPEED_100_FULL, 3, 32, 1518, 31},
      {"10 Mb/s headroom 1", DOVRA_LINK_SPEED_10_FULL, 8, 8, 1518, 7},
      {"a buffer below the headroom", DOVRA_LINK_SPEED_10GB_FULL, 2, 40, 3 * 1024, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (u32 tc = 0; tc < 8; tc++) {
      Poke(DOVRA_RXPBSIZE0 + 4 * tc, c.buffer_kb << 10);
      Poke(DOVRA_DMCTH(tc), 0x1FF);
    }
    Poke(DOVRA_MAXFRS, c.frame_bytes << 16);
    Config() = {.watchdog_timer = 1000,
                .fcoe_en = false,
                .link_speed = c.link_speed,
                .fcoe_tc = 0,
                .num_tcs = c.num_tcs};
    ASSERT_EQ(dovra_dmac_config(hw()), DOVRA_SUCCESS);
    for (u32 tc = 0; tc < 8; tc++)
      EXPECT_EQ(Peek(DOVRA_DMCTH(tc)), tc < c.num_tcs ? c.threshold : 0u) << tc;
    StopMachine();
  }
}

TEST_F(DovraDDmacTest, TheControlWordCarriesTheWatchdogTheFcoeClassAndTheEnable) {
  Start();
  constexpr u32 kKept = 0x01000000;  // bits above the classes are kept
  Poke(DOVRA_DMACR, kKept | 0xAAAA);
  Config() = {.watchdog_timer = 1000,
              .fcoe_en = true,
              .link_speed = DOVRA_LINK_SPEED_10GB_FULL,
              .fcoe_tc = 3,
              .num_tcs = 4};
  ASSERT_EQ(dovra_dmac_config(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_DMACR), kKept | 0x80000000u | 0x10000000u | (1u << 19) | 24u);
  // FCoE off sets no class; a class number past the eight bits sets none.
  Config().fcoe_en = false;
  ASSERT_EQ(dovra_dmac_config(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_DMACR), kKept | 0x90000000u | 24u);
  Config().fcoe_en = true;
  Config().fcoe_tc = 9;
  ASSERT_EQ(dovra_dmac_config(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_DMACR), kKept | 0x90000000u | 24u);

  // The update rewrites the thresholds and leaves coalescing on.
  Poke(DOVRA_RXPBSIZE0, 200 << 10);
  ASSERT_EQ(dovra_dmac_update_tcs(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_DMCTH(0)), 115u);
  EXPECT_EQ(Peek(DOVRA_DMACR), kKept | 0x90000000u | 24u);

  // A watchdog of 0 only switches coalescing off.
  Poke(DOVRA_DMCTH(0), 0x55);
  Config().watchdog_timer = 0;
  ASSERT_EQ(dovra_dmac_config(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_DMACR), kKept | 0x10000000u | 24u);
  EXPECT_EQ(Peek(DOVRA_DMCTH(0)), 0x55u);
}

TEST_F(DovraDDmacTest, EeeOnTheDovraDPhyAdvertisesItAndSwitchesLowPowerIdle) {
  Start(ids::kDCopper[0]);
  sim::dovra::Phy& phy = *port().phy();
  phy.Set(7, 0x003C, 0x0001);
  ASSERT_EQ(dovra_setup_eee(hw(), true), DOVRA_SUCCESS);
  EXPECT_EQ(phy.Get(7, 0x003C), 0x000D);
  EXPECT_EQ(Peek(DOVRA_EEE_SU), 0x00030000u);
  ASSERT_EQ(dovra_setup_eee(hw(), false), DOVRA_SUCCESS);
  EXPECT_EQ(phy.Get(7, 0x003C), 0x0001);
  EXPECT_EQ(Peek(DOVRA_EEE_SU), 0u);
  EXPECT_EQ(model().sw_fw_sync() & 0x2, 0u);
}

TEST_F(DovraDDmacTest, BoardsWithoutInternalLinkEeeOnlySwitchLowPowerIdle) {
  // No side-band operation is installed: a board that reached the internal
  // link would fail here.
  for (u16 id : {ids::kEKx4, ids::kEXfi, ids::kESfp, ids::kFSfp}) {
    SCOPED_TRACE(id);
    Start(id);
    ASSERT_EQ(dovra_setup_eee(hw(), true), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(DOVRA_EEE_SU), 0x00030000u);
    ASSERT_EQ(dovra_setup_eee(hw(), false), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(DOVRA_EEE_SU), 0u);
    StopMachine();
  }
  // The DovraE KR board takes internal-link EEE away but never gives it.
  Start(ids::kEKr);
  ASSERT_EQ(dovra_setup_eee(hw(), true), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_EEE_SU), 0x00030000u);
}

TEST_F(DovraDDmacTest, MddSwitchesBothDirectionsAndMapsEventsToFunctions) {
  Start();
  Poke(DOVRA_DMATXCTL, 0x1);
  Poke(DOVRA_RDRXCTL, 0x2);
  dovra_enable_mdd(hw());
  EXPECT_EQ(Peek(DOVRA_DMATXCTL), 0x61u);
  EXPECT_EQ(Peek(DOVRA_RDRXCTL), 0x30000002u);
  dovra_disable_mdd(hw());
  EXPECT_EQ(Peek(DOVRA_DMATXCTL), 0x1u);
  EXPECT_EQ(Peek(DOVRA_RDRXCTL), 0x2u);

  struct Case {
    u32 mrqc;
    u32 word;  // of the event registers
    u32 tx;
    u32 rx;
    std::array<u32, 2> bitmap;
  };
  const Case cases[] = {
      {0xA, 1, 1u << 3, 0, {1u << 8, 0}},                 // queue 35, 4 per pool: VF 8
      {0xD, 0, 0, 1u << 31, {1u << 7, 0}},                // queue 31, 4 per pool
      {0xC, 3, 1u << 31, 1u << 0, {1u << 15 | 1u << 12, 0}},  // queues 127 and 96, 8 per pool
      {0x0, 3, 0, 1u << 31, {0, 1u << 31}},               // queue 127, 2 per pool: VF 63
      {0x2, 2, 0x3, 0x4, {0, 1u << 0 | 1u << 1}},         // queues 64-66, 2 per pool
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mrqc);
    Poke(DOVRA_MRQC, c.mrqc);
    for (u32 i = 0; i < 4; i++) {
      Poke(DOVRA_LVMMC_TX(i), i == c.word ? c.tx : 0);
      Poke(DOVRA_LVMMC_RX(i), i == c.word ? c.rx : 0);
    }
    u32 bitmap[2] = {};
    dovra_mdd_event(hw(), bitmap);
    EXPECT_EQ(bitmap[0], c.bitmap[0]);
    EXPECT_EQ(bitmap[1], c.bitmap[1]);
    // The events are only read.
    EXPECT_EQ(Peek(DOVRA_LVMMC_TX(c.word)), c.tx);
  }
}

TEST_F(DovraDDmacTest, RestoringAFunctionClearsItsQueuesEventsOnly) {
  Start();
  const auto fill = [&] {
    for (u32 i = 0; i < 4; i++) {
      Poke(DOVRA_LVMMC_TX(i), 0xFFFFFFFF);
      Poke(DOVRA_LVMMC_RX(i), 0xFFFFFFFF);
    }
  };
  Poke(DOVRA_MRQC, 0xC);  // 8 queues per pool
  fill();
  dovra_restore_mdd_vf(hw(), 9);  // queues 72-79: word 2, 0xFF << 8
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(Peek(DOVRA_LVMMC_TX(i)), i == 2 ? ~0xFF00u : 0xFFFFFFFFu) << i;
    EXPECT_EQ(Peek(DOVRA_LVMMC_RX(i)), i == 2 ? ~0xFF00u : 0xFFFFFFFFu) << i;
  }
  // VF 16 would start at queue 128: no register of its own, nothing written.
  fill();
  function(0).SetTracing(true);
  dovra_restore_mdd_vf(hw(), 16);
  dovra_restore_mdd_vf(hw(), 0xFFFFFFFF);
  for (const sim::AccessRecord& a : function(0).TakeTrace())
    EXPECT_NE(a.kind, sim::AccessKind::kMmioWrite) << std::hex << a.offset;
  function(0).SetTracing(false);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(Peek(DOVRA_LVMMC_TX(i)), 0xFFFFFFFFu);
  // 2 queues per pool: VF 63 is the last pair.
  Poke(DOVRA_MRQC, 0x0);
  dovra_restore_mdd_vf(hw(), 63);
  EXPECT_EQ(Peek(DOVRA_LVMMC_RX(3)), 0x3FFFFFFFu);
  // 4 per pool (0xD): VF 3 is queues 12-15.
  fill();
  Poke(DOVRA_MRQC, 0xD);
  dovra_restore_mdd_vf(hw(), 3);
  EXPECT_EQ(Peek(DOVRA_LVMMC_TX(0)), ~0xF000u);
}

TEST_F(DovraDDmacTest, SourcePruningAndEthertypeAntiSpoofingTouchOnlyTheirBit) {
  Start();
  dovra_set_source_pruning(hw(), true, 40);
  EXPECT_EQ(Peek(DOVRA_PFFLPH), 1u << 8);
  EXPECT_EQ(Peek(DOVRA_PFFLPL), 0u);
  dovra_set_source_pruning(hw(), true, 3);
  dovra_set_source_pruning(hw(), true, 64);  // no such pool
  EXPECT_EQ(Peek(DOVRA_PFFLPL), 1u << 3);
  EXPECT_EQ(Peek(DOVRA_PFFLPH), 1u << 8);
  dovra_set_source_pruning(hw(), false, 40);
  EXPECT_EQ(Peek(DOVRA_PFFLPH), 0u);
  EXPECT_EQ(Peek(DOVRA_PFFLPL), 1u << 3);

  Poke(DOVRA_PFVFSPOOF + 4, 0x000000FF);
  dovra_set_ethertype_anti_spoofing(hw(), true, 10);
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF + 4), 0x000400FFu);
  dovra_set_ethertype_anti_spoofing(hw(), false, 10);
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF + 4), 0x000000FFu);
  dovra_set_ethertype_anti_spoofing(hw(), true, 63);
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF + 28), 1u << 23);
  // Functions outside 0 to 63 reach no register (64 would be 0x8220).
  const u32 after = Peek(0x08220);
  dovra_set_ethertype_anti_spoofing(hw(), true, 64);
  dovra_set_ethertype_anti_spoofing(hw(), true, -1);
  EXPECT_EQ(Peek(0x08220), after);
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF), 0u);
}

}  // namespace
}  // namespace dovra_DovraD_dmac_test
