// The Gallo hardware record's set-up and the routines PF and VF share: the
// MAC-type decision, the wrappers of empty slots, queue disable with its
// budget, host state, and the statistics across owner changes and wraps.
#include <gtest/gtest.h>

#include "gallo_bench.h"
#include "gallo_hw.h"

namespace gallo_common_test {

using gallo_bench::Bench;
using namespace gallo_reg;

class GalloCommon : public Bench {};

TEST_F(GalloCommon, MacTypeFromTheIdentifiers) {
  struct Case {
    u16 vendor;
    u16 device;
    gallo_status status;
    u32 mac;
  };
  const Case cases[] = {
      {nalids::kVendorId, nalids::gallo::kPfDeviceIds[0], GALLO_SUCCESS, gallo_mac_pf},
      {nalids::kVendorId, nalids::gallo::kPfDeviceIds[1], GALLO_SUCCESS, gallo_mac_pf},
      {nalids::kVendorId, nalids::gallo::kPfDeviceIds[2], GALLO_SUCCESS, gallo_mac_pf},
      {nalids::kVendorId, nalids::gallo::kVfDeviceId, GALLO_SUCCESS, gallo_mac_vf},
      {nalids::kVendorId, 0x1234, GALLO_ERR_NO_MAC_TYPE, gallo_mac_unknown},
      {0x1AB0, nalids::gallo::kPfDeviceIds[0], GALLO_ERR_NO_MAC_TYPE, gallo_mac_unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    auto hw = NewRecord(c.device, NewAdapter({}));
    hw->vendor_id = c.vendor;
    EXPECT_EQ(gallo_init_shared_code(hw.get()), c.status);
    EXPECT_EQ(hw->mac_type, c.mac);
    EXPECT_EQ(hw->mac_ops.reset_hw != nullptr, c.status == GALLO_SUCCESS);
  }
}

TEST_F(GalloCommon, OperationTablesOfPfAndVf) {
  auto pf = NewPf();
  auto vf = NewVf(0, 240, 2);
  EXPECT_EQ(pf->mac_ops.reset_hw, gallo_reset_hw_pf);
  EXPECT_EQ(vf->mac_ops.reset_hw, gallo_reset_hw_vf);
  EXPECT_EQ(pf->dglort_map, 0xFFFFu);
  EXPECT_EQ(vf->dglort_map, 0xFFFFu);
  EXPECT_NE(pf->iov_ops.assign_resources, nullptr);
  EXPECT_EQ(vf->iov_ops.assign_resources, nullptr);
  EXPECT_EQ(vf->mac_ops.get_fault, nullptr);
  EXPECT_EQ(vf->mac_ops.request_lport_map, nullptr);
  EXPECT_EQ(pf->mbx.mbx_reg, kSmMbxCtrl);
  EXPECT_EQ(pf->mbx.mbmem_len, 512);
  EXPECT_EQ(vf->mbx.mbx_reg, kVfMbxCtrl);
  EXPECT_EQ(vf->mbx.mbmem_len, 8);

  // The VF's empty slots through the wrappers.
  gallo_fault fault{};
  EXPECT_EQ(gallo_get_fault(vf.get(), 0x8, &fault), GALLO_NOT_IMPLEMENTED);
  vf->mac_ops.is_slot_appropriate = nullptr;
  EXPECT_TRUE(gallo_is_slot_appropriate(vf.get()));
  gallo_hw bare{};
  EXPECT_EQ(gallo_reset_hw(&bare), GALLO_NOT_IMPLEMENTED);
  EXPECT_EQ(gallo_read_mac_addr(&bare), GALLO_NOT_IMPLEMENTED);
  gallo_set_dma_mask(&bare, ~0ull);  // nothing happens
}

TEST_F(GalloCommon, QueueDisableBudgetAndGoneDevice) {
  auto pf = NewPf();
  for (u32 q = 0; q < 4; ++q) {
    space.regs[Tx(q, kTxdctl)] = kTxdctlEnable;
    space.regs[Rx(q, kRxqctl)] = kRxqctlEnable | 0xFC;
  }
  pf->tx_ready = true;
  EXPECT_EQ(gallo_disable_queues_generic(pf.get(), 4), GALLO_SUCCESS);
  EXPECT_FALSE(pf->tx_ready);
  EXPECT_EQ(space.regs[Rx(2, kRxqctl)], 0xFCu);

  // A queue that never stops uses up the budget.
  space.readers[Rx(3, kRxqctl)] = [](u32 v) { return v | kRxqctlEnable; };
  EXPECT_EQ(gallo_disable_queues_generic(pf.get(), 4), GALLO_ERR_REQUESTS_PENDING);
  // One that reads all ones counts as stopped.
  space.readers[Rx(3, kRxqctl)] = [](u32) { return 0xFFFFFFFFu; };
  space.readers[Tx(3, kTxdctl)] = [](u32) { return 0xFFFFFFFFu; };
  EXPECT_EQ(gallo_disable_queues_generic(pf.get(), 4), GALLO_SUCCESS);

  // No register base: nothing is touched.
  space.trace = true;
  pf->hw_addr = nullptr;
  pf->tx_ready = true;
  EXPECT_EQ(gallo_disable_queues_generic(pf.get(), 4), GALLO_SUCCESS);
  EXPECT_FALSE(pf->tx_ready);
  EXPECT_TRUE(space.writes.empty());
}

TEST_F(GalloCommon, HostStateBranches) {
  auto pf = NewPf();
  bool ready = true;
  // The switch is not ready: nothing changes.
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_SUCCESS);
  EXPECT_TRUE(ready);
  space.regs[kDmaCtrl2] = 0x2000;

  // Queue 0 not enabled: host state must be re-read; the mailbox budget is 0.
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_ERR_RESET_REQUESTED);
  EXPECT_FALSE(ready);
  // Started, and the queue was reset under the driver.
  pf->tx_ready = true;
  pf->mbx.timeout = 2000;
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_ERR_RESET_REQUESTED);
  // Not started, a budget, the mailbox not open: ready stays false.
  pf->tx_ready = false;
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_SUCCESS);
  EXPECT_FALSE(ready);
  // Open with a glort range: ready.
  pf->mbx.state = GALLO_STATE_OPEN;
  pf->mbx.ops.process = [](gallo_hw*, gallo_mbx_info*) { return GALLO_SUCCESS; };
  pf->dglort_map = 0xFF007000;
  space.regs[Tx(0, kTxdctl)] = kTxdctlEnable;
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_SUCCESS);
  EXPECT_TRUE(ready);
  // A device that reads all ones is not ready.
  space.readers[Tx(0, kTxdctl)] = [](u32) { return 0xFFFFFFFFu; };
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_SUCCESS);
  EXPECT_FALSE(ready);
}

TEST_F(GalloCommon, HostStateAsksForTheLportMapOnce) {
  auto pf = NewPf();
  space.regs[kDmaCtrl2] = 0x2000;
  pf->mbx.state = GALLO_STATE_OPEN;
  pf->mbx.timeout = 2000;
  pf->mbx.state = GALLO_STATE_OPEN;
  static int requests = 0;
  requests = 0;
  pf->mac_ops.request_lport_map = [](gallo_hw*) {
    ++requests;
    return GALLO_SUCCESS;
  };
  pf->mbx.ops.process = [](gallo_hw*, gallo_mbx_info*) { return GALLO_SUCCESS; };
  bool ready = true;
  EXPECT_EQ(gallo_get_host_state_pf(pf.get(), &ready), GALLO_SUCCESS);
  EXPECT_FALSE(ready);
  EXPECT_EQ(requests, 1);
}

TEST_F(GalloCommon, Statistics48BitWrapAndSettling) {
  auto pf = NewPf();
  gallo_hw_stat stat{};
  // A high word that wrapped since the last read still gives a small delta.
  stat.base_h = 0xFFFF;
  stat.base_l = 0xFFFFFFF0;
  space.regs[0x800A] = 0x10;
  space.regs[0x800B] = 0x0000;
  EXPECT_EQ(gallo_read_hw_stats_48b(pf.get(), 0x800A, &stat), 0x20u);

  // A high word that moves once: the pair is re-read.
  int reads = 0;
  space.readers[0x800B] = [&reads](u32) { return ++reads < 2 ? 0u : 1u; };
  stat = {};
  EXPECT_EQ(gallo_read_hw_stats_48b(pf.get(), 0x800A, &stat), 0x100000010ull);

  // A high word that never settles: the read still returns.
  space.readers[0x800B] = [&reads](u32) { return static_cast<u32>(++reads); };
  stat = {};
  (void)gallo_read_hw_stats_48b(pf.get(), 0x800A, &stat);
  EXPECT_LE(reads, 2 + 2 * static_cast<int>(GALLO_STATS_SETTLE_TRIES) + 2);
}

TEST_F(GalloCommon, A32BitCounterOfAGoneDeviceForgetsItsOwner) {
  auto pf = NewPf();
  gallo_hw_stat stat{};
  stat.base_l = 5;
  stat.base_h = 0x80000005u;
  space.regs[0x8009] = 12;
  EXPECT_EQ(gallo_read_hw_stats_32b(pf.get(), 0x8009, &stat), 7u);
  EXPECT_EQ(stat.base_h, 0x80000005u);
  pf->hw_addr = nullptr;
  (void)gallo_read_hw_stats_32b(pf.get(), 0x8009, &stat);
  EXPECT_EQ(stat.base_h, 0u);
}

TEST_F(GalloCommon, QueueStatisticsFollowTheOwner) {
  auto pf = NewPf();
  gallo_hw_stats_q q{};
  space.regs[Tx(5, kTxqctl)] = 63;
  space.regs[Tx(5, kTxPkts)] = 10;
  space.regs[Tx(5, kTxBytes)] = 1000;
  space.regs[Rx(5, kRxqctl)] = 63 << 2;
  space.regs[Rx(5, kRxPkts)] = 4;
  space.regs[Rx(5, kRxBytes)] = 256;
  space.regs[Rx(5, kRxDrops)] = 1;
  // First read: owner recorded, counts not yet added.
  gallo_update_hw_stats_q(pf.get(), &q, 5, 1);
  EXPECT_EQ(q.tx_packets.count, 0u);
  EXPECT_EQ(q.tx_packets.base_h, 0x8000003Fu);
  // Second read: the deltas count.
  space.regs[Tx(5, kTxPkts)] = 15;
  space.regs[Tx(5, kTxBytes)] = 1500;
  space.regs[Rx(5, kRxPkts)] = 6;
  space.regs[Rx(5, kRxBytes)] = 384;
  space.regs[Rx(5, kRxDrops)] = 3;
  gallo_update_hw_stats_q(pf.get(), &q, 5, 1);
  EXPECT_EQ(q.tx_packets.count, 5u);
  EXPECT_EQ(q.tx_bytes.count, 500u);
  EXPECT_EQ(q.rx_packets.count, 2u);
  EXPECT_EQ(q.rx_bytes.count, 128u);
  EXPECT_EQ(q.rx_drops.count, 2u);
  // The queue changed owner: nothing added, bases advanced, new owner kept.
  space.regs[Tx(5, kTxqctl)] = 0x41;
  space.regs[Rx(5, kRxqctl)] = 0x41 << 2;
  space.regs[Tx(5, kTxPkts)] = 25;
  space.regs[Tx(5, kTxBytes)] = 2500;
  gallo_update_hw_stats_q(pf.get(), &q, 5, 1);
  EXPECT_EQ(q.tx_packets.count, 5u);
  EXPECT_EQ(q.tx_bytes.count, 500u);
  EXPECT_EQ(q.tx_packets.base_h, 0x80000041u);
  EXPECT_EQ(q.rx_packets.base_h, 0x80000104u);
  space.regs[Tx(5, kTxPkts)] = 26;
  space.regs[Tx(5, kTxBytes)] = 2600;
  gallo_update_hw_stats_q(pf.get(), &q, 5, 1);
  EXPECT_EQ(q.tx_packets.count, 6u);
  EXPECT_EQ(q.tx_bytes.count, 600u);

  // An owner that keeps changing between reads cannot hang the update.
  int flips = 0;
  space.readers[Tx(5, kTxqctl)] = [&flips](u32) { return static_cast<u32>(++flips & 1); };
  gallo_update_hw_stats_q(pf.get(), &q, 5, 1);
  EXPECT_LT(flips, 100);

  // Unbinding drops the owners: the next update only re-bases.
  space.readers.clear();
  gallo_unbind_hw_stats_q(&q, 5, 1);
  EXPECT_EQ(q.tx_packets.base_h, 0u);
  space.regs[Tx(5, kTxPkts)] = 40;
  gallo_update_hw_stats_q(pf.get(), &q, 5, 1);
  EXPECT_EQ(q.tx_packets.count, 6u);
}

TEST_F(GalloCommon, GlobalStatisticsAcrossAnOwnerChange) {
  auto pf = NewPf();
  auto stats = std::make_unique<gallo_hw_stats>();
  *stats = {};
  space.regs[Tx(0, kTxqctl)] = 63;
  space.regs[kGlobalStats + 2] = 7;
  gallo_update_hw_stats(pf.get(), stats.get());
  EXPECT_EQ(stats->global[2].count, 0u);
  space.regs[kGlobalStats + 2] = 10;
  gallo_update_hw_stats(pf.get(), stats.get());
  EXPECT_EQ(stats->global[2].count, 3u);
  space.regs[Tx(0, kTxqctl)] = 5;
  space.regs[kGlobalStats + 2] = 20;
  gallo_update_hw_stats(pf.get(), stats.get());
  EXPECT_EQ(stats->global[2].count, 3u);
  // Rebind: counts stay, the next delta only re-bases.
  space.regs[kGlobalStats + 2] = 25;
  gallo_rebind_hw_stats(pf.get(), stats.get());
  EXPECT_EQ(stats->global[2].count, 3u);
  space.regs[kGlobalStats + 2] = 26;
  gallo_update_hw_stats(pf.get(), stats.get());
  EXPECT_EQ(stats->global[2].count, 4u);
}

}  // namespace gallo_common_test
