// The Gallo PF operations: reset and init, VLAN tables, the station
// address, the switch-manager requests, dglort and rate programming,
// resource assignment for the pool counts, vector chains, faults, and the
// IOV message handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gallo_bench.h"
#include "gallo_hw.h"

namespace gallo_pf_test {

using gallo_bench::Bench;
using namespace gallo_reg;

// Messages the PF sends, captured in place of its switch-manager mailbox.
std::vector<std::vector<u32>> g_sent;
gallo_status Capture(gallo_hw*, gallo_mbx_info*, const u32* msg) {
  g_sent.emplace_back(msg, msg + gallo_tlv_msg_dwords(*msg));
  return GALLO_SUCCESS;
}

class GalloPf : public Bench {
 protected:
  void SetUp() override {
    pf = NewPf();
    pf->mbx.ops.enqueue_tx = Capture;
    g_sent.clear();
  }
  std::unique_ptr<gallo_hw> pf;
};

TEST_F(GalloPf, ResetOutcomes) {
  space.regs[kResetDone] = 0x100;
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kResetPattern], 0x55555555u);
  EXPECT_EQ(space.regs[kDmaCtrl], 0x20000000u);

  // The reset never completes.
  space.regs[kResetDone] = 0;
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_ERR_RESET_FAILED);

  // DMA stays busy.
  space.regs[kResetDone] = 0x100;
  space.readers[kDmaCtrl] = [](u32 v) { return v | 0x88; };
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_ERR_DMA_PENDING);

  // A queue that does not stop is counted and the reset goes on.
  space.readers.clear();
  space.readers[Tx(200, kTxdctl)] = [](u32 v) { return v | kTxdctlEnable; };
  EXPECT_EQ(gallo_reset_hw(pf.get()), GALLO_SUCCESS);
  EXPECT_EQ(pf->reset_while_pending, 1u);
  // Map slots were cleared.
  space.regs[kTxQMap + 2047] = 9;
  gallo_reset_hw(pf.get());
  EXPECT_EQ(space.regs[kTxQMap + 2047], 0u);
}

TEST_F(GalloPf, InitBySpeed) {
  struct Case {
    u32 speed;
    u8 scale;
    u32 dma;
  };
  const Case cases[] = {
      {2500, 2, 0x3800000 | 0x8111}, {5000, 1, 0x4000000 | 0x8111},
      {8000, 0, 0x4800000 | 0x8111}, {0, 0, 0x8111},
  };
  pf->default_vid = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    pf->bus.speed = c.speed;
    EXPECT_EQ(gallo_init_hw(pf.get()), GALLO_SUCCESS);
    EXPECT_EQ(pf->itr_scale, c.scale);
    EXPECT_EQ(space.regs[kDmaCtrl], c.dma);
  }
  EXPECT_EQ(pf->max_queues, 128);
  EXPECT_EQ(pf->total_vfs, 7);  // no ARI on this bench
  EXPECT_EQ(space.regs[Tx(255, kTxDesc)], 255u * 8 | 0x50000);
  EXPECT_EQ(space.regs[Tx(3, kTxqctl)], 12u << 16 | 0x1000003F);
  EXPECT_EQ(space.regs[kItr2 + 2 * 255], 254u);
  EXPECT_EQ(space.regs[kDglortMap + 7], 0xFFFFu);
  EXPECT_EQ(space.regs[kItr2Ctrl], 0x400u);
}

TEST_F(GalloPf, SlotCheckComparesCurrentAndCapability) {
  pf->bus = {8000, 8, 1};
  pf->bus_caps = {8000, 8, 2};
  EXPECT_TRUE(gallo_is_slot_appropriate(pf.get()));
  pf->bus.width = 4;
  EXPECT_FALSE(gallo_is_slot_appropriate(pf.get()));
}

TEST_F(GalloPf, VlanTableRuns) {
  // VLAN 30 with count 5: bits 30-31 of the first register, 0-3 of the next.
  EXPECT_EQ(gallo_update_vlan(pf.get(), 5u << 16 | 30, 2, true), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kVlanTable + 256], 0xC0000000u);
  EXPECT_EQ(space.regs[kVlanTable + 257], 0x0000000Fu);
  // Clearing one VLAN writes only the register that changes.
  space.trace = true;
  EXPECT_EQ(gallo_update_vlan(pf.get(), 31, 2, false), GALLO_SUCCESS);
  ASSERT_EQ(space.writes.size(), 1u);
  EXPECT_EQ(space.regs[kVlanTable + 256], 0x40000000u);
  space.writes.clear();
  EXPECT_EQ(gallo_update_vlan(pf.get(), 31, 2, false), GALLO_SUCCESS);
  EXPECT_TRUE(space.writes.empty());
  // A whole register and more.
  EXPECT_EQ(gallo_update_vlan(pf.get(), 40u << 16 | 64, 0, true), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kVlanTable + 2], 0xFFFFFFFFu);
  EXPECT_EQ(space.regs[kVlanTable + 3], 0x1FFu);
  // The last VLAN of the table; runs past it and bad VSIs are refused.
  EXPECT_EQ(gallo_update_vlan(pf.get(), 4095, 64, true), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kVlanTable + 128 * 64 + 127], 0x80000000u);
  space.writes.clear();
  EXPECT_EQ(gallo_update_vlan(pf.get(), 1u << 16 | 4095, 1, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_vlan(pf.get(), 4090u << 16 | 10, 1, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_vlan(pf.get(), 4096, 1, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_vlan(pf.get(), 5, 65, true), GALLO_ERR_PARAM);
  EXPECT_TRUE(space.writes.empty());
  EXPECT_EQ(space.regs[kVlanTable + 128 * 2], 0x40000000u);  // the next VSI's table untouched
}

TEST_F(GalloPf, MacAddressFromItsRegisters) {
  space.regs[kMacHigh] = 0x0211AAFF;
  space.regs[kMacLow] = 0xFFBBCCDD;
  ASSERT_EQ(gallo_read_mac_addr(pf.get()), GALLO_SUCCESS);
  const u8 expected[6] = {0x02, 0x11, 0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(std::memcmp(pf->perm_addr, expected, 6), 0);
  EXPECT_EQ(std::memcmp(pf->addr, expected, 6), 0);
  space.regs[kMacHigh] = 0x0211AA00;
  EXPECT_EQ(gallo_read_mac_addr(pf.get()), GALLO_ERR_INVALID_MAC_ADDR);
  space.regs[kMacHigh] = 0x0211AAFF;
  space.regs[kMacLow] = 0x00BBCCDD;
  EXPECT_EQ(gallo_read_mac_addr(pf.get()), GALLO_ERR_INVALID_MAC_ADDR);
  // With the platform flag the fixed address is written first.
  pf->platform = 1;
  ASSERT_EQ(gallo_read_mac_addr(pf.get()), GALLO_SUCCESS);
  const u8 fixed[6] = {0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF};
  EXPECT_EQ(std::memcmp(pf->perm_addr, fixed, 6), 0);
}

TEST_F(GalloPf, SwitchManagerRequestsAndTheirChecks) {
  const u8 uc[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const u8 mc[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  // Nothing belongs to the function before the switch assigns a range.
  EXPECT_EQ(gallo_update_uc_addr(pf.get(), 0x7000, uc, 1, true, 0), GALLO_ERR_PARAM);
  pf->dglort_map = 0xFF007000;
  EXPECT_EQ(gallo_update_uc_addr(pf.get(), 0x7100, uc, 1, true, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_uc_addr(pf.get(), 0x7001, mc, 1, true, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_mc_addr(pf.get(), 0x7001, uc, 1, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_uc_addr(pf.get(), 0x7001, uc, 4096, true, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_xcast_mode_pf(pf.get(), 0x7001, 4), GALLO_ERR_PARAM);
  EXPECT_TRUE(g_sent.empty());

  // The forwarding rule's structure.
  ASSERT_EQ(gallo_update_uc_addr(pf.get(), 0x7001, uc, 0x8005, false, 0x3), GALLO_SUCCESS);
  ASSERT_EQ(g_sent.size(), 1u);
  const std::vector<u32> rule = {GALLO_TLV_FLAGS_MSG | 2 | 16u << 20, 3u | 12u << 20, 0x22334455,
                                 0x0005 << 16 | 0x0211, 0x7001 | 0x3 << 16 | 1u << 24};
  EXPECT_EQ(g_sent[0], rule);

  // Xcast mode, lport create, and the delete that first sets mode 3.
  g_sent.clear();
  ASSERT_EQ(gallo_update_xcast_mode_pf(pf.get(), 0x7002, 2), GALLO_SUCCESS);
  ASSERT_EQ(gallo_update_lport_state_pf(pf.get(), 0x7004, 3, true), GALLO_SUCCESS);
  ASSERT_EQ(gallo_update_lport_state_pf(pf.get(), 0x7004, 3, false), GALLO_SUCCESS);
  ASSERT_EQ(gallo_update_lport_state_pf(pf.get(), 0x7004, 0, false), GALLO_SUCCESS);
  ASSERT_EQ(g_sent.size(), 4u);
  EXPECT_EQ(g_sent[0][2], 2u << 16 | 0x7002);
  EXPECT_EQ(g_sent[1][0] & 0xFFFF, GALLO_PF_MSG_ID_LPORT_CREATE);
  EXPECT_EQ(g_sent[1][1], 12u | 4u << 20);
  EXPECT_EQ(g_sent[1][2], 3u << 16 | 0x7004);
  EXPECT_EQ(g_sent[2][2], 3u << 16 | 0x7004);  // xcast mode 3 first
  EXPECT_EQ(g_sent[3][0] & 0xFFFF, GALLO_PF_MSG_ID_LPORT_DELETE);
}

TEST_F(GalloPf, SwitchManagerHandlers) {
  u32* results[32] = {};
  u32 attr[8] = {};
  // Lport map: accepted and refused values.
  struct Case {
    u32 value;
    gallo_status status;
  };
  const Case maps[] = {
      {0xFF007000, GALLO_SUCCESS}, {0xFF017000, GALLO_ERR_PARAM}, {0xFF007001, GALLO_ERR_PARAM},
      {0x00000000, GALLO_ERR_PARAM}, {0xFFFF0012, GALLO_SUCCESS}, {0x0F000000, GALLO_ERR_PARAM},
  };
  for (const auto& c : maps) {
    SCOPED_TRACE(c.value);
    pf->dglort_map = 0xFFFF;
    attr[0] = 1 | 4u << 20;
    attr[1] = c.value;
    results[1] = attr;
    EXPECT_EQ(gallo_msg_lport_map_pf(pf.get(), results, &pf->mbx), c.status);
    EXPECT_EQ(pf->dglort_map, c.status == GALLO_SUCCESS ? c.value : 0xFFFFu);
  }
  results[1] = nullptr;
  EXPECT_EQ(gallo_msg_lport_map_pf(pf.get(), results, &pf->mbx), GALLO_ERR_PARAM);

  // PVID: in range and below 4096.
  pf->dglort_map = 0xFF007000;
  attr[0] = 13 | 4u << 20;
  attr[1] = 100u << 16 | 0x7005;
  results[13] = attr;
  EXPECT_EQ(gallo_msg_update_pvid_pf(pf.get(), results, &pf->mbx), GALLO_SUCCESS);
  EXPECT_EQ(pf->default_vid, 100);
  attr[1] = 100u << 16 | 0x7105;
  EXPECT_EQ(gallo_msg_update_pvid_pf(pf.get(), results, &pf->mbx), GALLO_ERR_PARAM);
  attr[1] = 4096u << 16 | 0x7005;
  EXPECT_EQ(gallo_msg_update_pvid_pf(pf.get(), results, &pf->mbx), GALLO_ERR_PARAM);

  // The error record.
  const u32 err[8] = {0 | 28u << 20, static_cast<u32>(-3), 1, 2, 3, 4, 5, 6};
  results[0] = const_cast<u32*>(err);
  EXPECT_EQ(gallo_msg_err_pf(pf.get(), results, &pf->mbx), GALLO_SUCCESS);
  EXPECT_EQ(pf->sm_error.status, -3);
  EXPECT_EQ(pf->sm_error.entry[2].b, 6u);
  results[0] = nullptr;
  EXPECT_EQ(gallo_msg_err_pf(pf.get(), results, &pf->mbx), GALLO_ERR_PARAM);
}

TEST_F(GalloPf, DglortMapProgramming) {
  gallo_dglort_cfg cfg{};
  cfg.glort = 0x7000;
  cfg.queue_b = 0;
  cfg.vsi_b = 1;
  cfg.idx = 1;
  cfg.rss_l = 2;
  cfg.pc_l = 1;
  cfg.vsi_l = 1;
  cfg.queue_l = 2;
  cfg.shared_l = 3;
  cfg.inner_rss = 1;
  ASSERT_EQ(gallo_configure_dglort_map(pf.get(), &cfg), GALLO_SUCCESS);
  // 8 glorts of 8 queues each.
  EXPECT_EQ(space.regs[Tx(0, kTxSglort)], 0x7000u);
  EXPECT_EQ(space.regs[Tx(7, kTxSglort)], 0x7000u);
  EXPECT_EQ(space.regs[Rx(8, kRxSglort)], 0x7001u);
  EXPECT_EQ(space.regs[Tx(63, kTxSglort)], 0x7007u);
  EXPECT_EQ(space.regs.count(Tx(64, kTxSglort)), 0u);
  // Classes alternate.
  EXPECT_EQ((space.regs[Tx(0, kTxqctl)] >> 7) & 7, 0u);
  EXPECT_EQ((space.regs[Tx(1, kTxqctl)] >> 7) & 7, 1u);
  EXPECT_EQ((space.regs[Tx(63, kTxqctl)] >> 7) & 7, 1u);
  EXPECT_EQ(space.regs[kDglortDec + 1], 2u << 24 | 0u << 16 | 1u << 14 | 1u << 7 | 1u << 4 | 2u | 0x8000000);
  EXPECT_EQ(space.regs[kDglortMap + 1], 0x7000u | (0xFFFF0000u << 6));
  // Map 0 keeps the glort alone.
  cfg.idx = 0;
  ASSERT_EQ(gallo_configure_dglort_map(pf.get(), &cfg), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kDglortMap], 0x7000u);

  // Fields past their limits, and a mask shifted out of the word.
  struct Bad {
    const char* name;
    void (*change)(gallo_dglort_cfg&);
  };
  const Bad bad[] = {
      {"queue base", [](gallo_dglort_cfg& c) { c.queue_b = 256; }},
      {"vsi base", [](gallo_dglort_cfg& c) { c.vsi_b = 65; }},
      {"index", [](gallo_dglort_cfg& c) { c.idx = 8; }},
      {"rss", [](gallo_dglort_cfg& c) { c.rss_l = 8; }},
      {"class", [](gallo_dglort_cfg& c) { c.pc_l = 4; }},
      {"vsi", [](gallo_dglort_cfg& c) { c.vsi_l = 7; }},
      {"queue", [](gallo_dglort_cfg& c) { c.queue_l = 9; }},
      {"shared", [](gallo_dglort_cfg& c) { c.shared_l = 29; }},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    gallo_dglort_cfg c = cfg;
    b.change(c);
    space.trace = true;
    space.writes.clear();
    EXPECT_EQ(gallo_configure_dglort_map(pf.get(), &c), GALLO_ERR_PARAM);
    EXPECT_TRUE(space.writes.empty());
  }
  EXPECT_EQ(gallo_configure_dglort_map(pf.get(), nullptr), GALLO_ERR_PARAM);
}

TEST_F(GalloPf, FaultRecords) {
  space.regs[0x10] = 0x1000;
  space.regs[0x11] = 0x2;
  space.regs[0x12] = 0xABC;
  space.regs[0x13] = 0x8000 | 5u << 8 | 0x21;
  gallo_fault fault{};
  ASSERT_EQ(gallo_get_fault(pf.get(), 0x10, &fault), GALLO_SUCCESS);
  EXPECT_EQ(fault.address, 0x200001000ull);
  EXPECT_EQ(fault.specinfo, 0xABCu);
  EXPECT_EQ(fault.func, 6);
  EXPECT_EQ(fault.type, 0x21);
  EXPECT_EQ(space.regs[0x13], 0x8000u);  // cleared by writing the valid bit
  space.regs[0x1F] = 0x8000 | 0x4000 | 0x3;
  ASSERT_EQ(gallo_get_fault(pf.get(), 0x1C, &fault), GALLO_SUCCESS);
  EXPECT_EQ(fault.func, 0);
  space.regs[0xB] = 0x4000;  // no valid bit
  EXPECT_EQ(gallo_get_fault(pf.get(), 0x8, &fault), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_get_fault(pf.get(), 0xC, &fault), GALLO_ERR_PARAM);
}

TEST_F(GalloPf, DmaMaskAndVectorChain) {
  gallo_set_dma_mask(pf.get(), 0x0000FFFFFFFFFFFFull);
  EXPECT_EQ(space.regs[kDmaMaskHigh], 0xFFFFu);
  for (u32 v = 0; v < 256; ++v) space.regs[kVectorWord + 4 * v] = 1;
  space.regs[kVectorWord + 4 * 40] = 0;
  gallo_update_vector_chain_pf(pf.get());
  EXPECT_EQ(space.regs[kItr2End], 40u);
  EXPECT_EQ(space.regs[kItr2], 40u);
  EXPECT_EQ(space.regs[kItr2Ctrl], 0x400u);
}

// ---- IOV ----

struct PoolCase {
  u16 pools;
  u16 vfs;
  u16 queues;
  u16 vectors;
};

TEST_F(GalloPf, ResourceAssignmentByPoolCount) {
  pf->total_vfs = 64;
  pf->default_vid = 7;
  // 8 VFs still get 256 map slots each, 9 VFs 32.
  const PoolCase cases[] = {{8, 7, 16, 32},  {8, 8, 16, 32},   {16, 9, 8, 32},
                            {16, 16, 8, 32}, {32, 20, 4, 16}, {64, 64, 2, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pools);
    space.regs.clear();
    ASSERT_EQ(pf->iov_ops.assign_resources(pf.get(), c.vfs, c.pools), GALLO_SUCCESS);
    EXPECT_EQ(gallo_queues_per_pool(pf.get()), c.queues);
    EXPECT_EQ(gallo_vectors_per_pool(pf.get()), c.vectors);
    const u32 spv = c.vfs <= 8 ? 256 : 32;
    const u32 last = c.vfs - 1u;
    const u32 q0 = 256 - c.queues;  // the last VF's first queue
    EXPECT_EQ(gallo_vf_queue_index(pf.get(), static_cast<u16>(last)), q0);
    EXPECT_EQ(space.regs[Tx(q0, kTxqctl)], last << 10 | last | 0x40 | 7u << 16);
    EXPECT_EQ(space.regs[Rx(q0, kRxqctl)], last << 2 | 0x100);
    EXPECT_EQ(space.regs[Rx(q0, kRxVfSet)], 0x201u);
    // Its map slots: its queues in order, then its first queue.
    EXPECT_EQ(space.regs[kTxQMap + last * spv], q0);
    EXPECT_EQ(space.regs[kRxQMap + last * spv + 1], q0 + 1);
    EXPECT_EQ(space.regs[kTxQMap + last * spv + spv - 1], c.queues < spv ? q0 : q0 + spv - 1);
    // PF queues between 128 and the VFs' go back to the PF.
    const u32 first_vf_queue = 256 - c.queues * c.vfs;
    if (first_vf_queue > 128) {
      EXPECT_EQ(space.regs[Tx(128, kTxqctl)], 7u << 16 | 0x1000003F);
      EXPECT_EQ(space.regs[Rx(128, kRxqctl)], 0xFCu);
    }
    EXPECT_EQ(space.regs[kItr2], 256u + c.vectors * last);
    EXPECT_EQ(space.regs[kTcRate + last], 0x1FFFFFu);
    EXPECT_EQ(space.regs[kMbxEvents + 1], 0xFFFFFFFFu);
    // Chain entries: each pool's first vector points a pool back.
    EXPECT_EQ(space.regs[kItr2 + 2 * (256 + c.vectors)], 256u);
    EXPECT_EQ(space.regs[kItr2 + 2 * 257], 256u);
  }
  // Out of range.
  EXPECT_EQ(pf->iov_ops.assign_resources(pf.get(), 8, 65), GALLO_ERR_PARAM);
  EXPECT_EQ(pf->iov_ops.assign_resources(pf.get(), 9, 8), GALLO_ERR_PARAM);
  pf->total_vfs = 7;
  EXPECT_EQ(pf->iov_ops.assign_resources(pf.get(), 8, 8), GALLO_ERR_PARAM);
}

TEST_F(GalloPf, RateProgramming) {
  pf->total_vfs = 64;
  ASSERT_EQ(pf->iov_ops.assign_resources(pf.get(), 4, 8), GALLO_SUCCESS);
  struct Case {
    u32 speed;
    u32 rate;
    u8 platform;
    gallo_status status;
    u32 value;
  };
  const Case cases[] = {
      {2500, 0, 0, GALLO_SUCCESS, 0xFFFF | 0x20000},
      {5000, 0, 0, GALLO_SUCCESS, 0xFFFF | 0x40000},
      {8000, 10000, 0, GALLO_SUCCESS, (10000 * 128 / 125) / 2 | 0x80000},
      {8000, 4000, 0, GALLO_SUCCESS, (4000 * 128 / 125) / 2 | 0x80000},
      {8000, 3999, 0, GALLO_SUCCESS, (3999 * 128 / 125) | 0x100000},
      {2500, 1000, 1, GALLO_SUCCESS, (1000 * 128 / 125) * 5 | 0x40000},
      {8000, 100000, 0, GALLO_SUCCESS, (100000 * 128 / 125) / 2 | 0x80000},
      {8000, 100001, 0, GALLO_ERR_PARAM, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    pf->bus.speed = c.speed;
    pf->platform = c.platform;
    space.regs[kTcMaxRate + 2] = 0;
    EXPECT_EQ(pf->iov_ops.configure_rate(pf.get(), 2, c.rate), c.status);
    EXPECT_EQ(space.regs[kTcMaxRate + 2], c.value);
  }
  EXPECT_EQ(pf->iov_ops.configure_rate(pf.get(), 4, 100), GALLO_ERR_PARAM);
}

TEST_F(GalloPf, VfVectorChains) {
  pf->total_vfs = 64;
  ASSERT_EQ(pf->iov_ops.assign_resources(pf.get(), 3, 8), GALLO_SUCCESS);
  for (u32 v = 0; v < 768; ++v) space.regs[kVectorWord + 4 * v] = 1;
  // VF 0's vectors are 256 to 287: the highest free one is named.
  space.regs[kVectorWord + 4 * 270] = 0;
  ASSERT_EQ(pf->iov_ops.assign_int_moderator(pf.get(), 0), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kItr2 + 2 * 288], 270u);
  // The last VF with no free vector names its first one in the chain end.
  ASSERT_EQ(pf->iov_ops.assign_int_moderator(pf.get(), 2), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kItr2], 320u);
  EXPECT_EQ(pf->iov_ops.assign_int_moderator(pf.get(), 3), GALLO_ERR_PARAM);
}

// The PF's record of one VF with its side of the mailbox captured.
std::vector<std::vector<u32>> g_to_vf;
gallo_status CaptureVf(gallo_hw*, gallo_mbx_info*, const u32* msg) {
  g_to_vf.emplace_back(msg, msg + gallo_tlv_msg_dwords(*msg));
  return GALLO_SUCCESS;
}
gallo_status NotConnected(gallo_hw*, gallo_mbx_info*, const u32*) { return GALLO_MBX_ERR_NO_MBX; }

class GalloPfIov : public GalloPf {
 protected:
  void SetUp() override {
    GalloPf::SetUp();
    pf->dglort_map = 0xFF007000;
    pf->total_vfs = 64;
    ASSERT_EQ(pf->iov_ops.assign_resources(pf.get(), 4, 8), GALLO_SUCCESS);
    vf = {};
    vf.vf_idx = 1;
    vf.vsi = 2;
    vf.sw_vid = 20;
    const u8 mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
    std::memcpy(vf.mac, mac, 6);
    vf.mbx.ops.enqueue_tx = CaptureVf;
    g_to_vf.clear();
  }
  gallo_vf_info vf;
};

TEST_F(GalloPfIov, DefaultMacVlanByMessageOrDirectly) {
  ASSERT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &vf), GALLO_SUCCESS);
  ASSERT_EQ(g_to_vf.size(), 1u);
  EXPECT_EQ(g_to_vf[0][1], 3u | 6u << 20);
  EXPECT_EQ(g_to_vf[0][3] >> 16, 20u);
  const u32 q0 = gallo_vf_queue_index(pf.get(), 1);
  EXPECT_EQ(space.regs[Tx(q0 + 15, kTxqctl)], 1u << 10 | 0x40 | 1 | 20u << 16);
  // A PF VLAN overrides.
  vf.pf_vid = 30;
  ASSERT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &vf), GALLO_SUCCESS);
  EXPECT_EQ(g_to_vf[1][3] >> 16, 30u | 0x8000);

  // No connected mailbox: the address goes into queue 0's base registers.
  vf.mbx.ops.enqueue_tx = NotConnected;
  pf->itr_scale = 2;
  ASSERT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &vf), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[Tx(q0, kTdbal)], 0xCCDD0100u);
  EXPECT_EQ(space.regs[Tx(q0, kTdbah)], 0xFF02AABBu);
  EXPECT_EQ(space.regs[Tx(q0, kTdlen)], 2u << 9);
  EXPECT_EQ(space.regs[kTxQMap + 256], q0);
  // A queue that does not stop.
  space.readers[Tx(q0, kTxdctl)] = [](u32 v) { return v | kTxdctlEnable; };
  EXPECT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &vf), GALLO_ERR_DMA_PENDING);
  EXPECT_EQ(space.regs[kTxQMap + 256], q0);
  vf.vf_idx = 4;
  EXPECT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &vf), GALLO_ERR_PARAM);
}

TEST_F(GalloPfIov, ResetResourcesClearsTheVfsState) {
  space.regs[kVlanTable + 128 * 2 + 5] = 0xFF;
  space.regs[kMbxMem + 16 + 3] = 0x1234;
  space.regs[kRssCtrl + 2] = 1;
  space.regs[kVlanTable + 128 * 3] = 0xAA;  // the next VSI's table
  ASSERT_EQ(pf->iov_ops.reset_resources(pf.get(), &vf), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kVlanTable + 128 * 2 + 5], 0u);
  EXPECT_EQ(space.regs[kVlanTable + 128 * 3], 0xAAu);
  EXPECT_EQ(space.regs[kMbxMem + 16 + 3], 0u);
  EXPECT_EQ(space.regs[kRssCtrl + 2], 0u);
  EXPECT_EQ(space.regs[kMbxEvents], 1u << 1);
  const u32 q0 = gallo_vf_queue_index(pf.get(), 1);
  EXPECT_EQ(space.regs[Tx(q0 + 3, kTdbah)], 0xFF02AABBu);
  EXPECT_EQ(space.regs[kTxQMap + 256 + 20], q0);
  EXPECT_EQ(space.regs[kRxQMap + 256 + 2], q0 + 2);
  // VF 1's chain: the next VF's first vector names VF 1's first one.
  EXPECT_EQ(space.regs[kItr2 + 2 * (256 + 64)], 256u + 32);
  vf.vf_idx = 4;
  EXPECT_EQ(pf->iov_ops.reset_resources(pf.get(), &vf), GALLO_ERR_PARAM);
  // A VSI past the 65 tables is refused before anything is cleared.
  vf.vf_idx = 1;
  vf.vsi = 128;  // its VLAN table would be the mailbox memory
  space.regs[kMbxMem + 16 * 3] = 0x77;
  EXPECT_EQ(pf->iov_ops.reset_resources(pf.get(), &vf), GALLO_ERR_PARAM);
  EXPECT_EQ(space.regs[kMbxMem + 16 * 3], 0x77u);
}

TEST_F(GalloPfIov, LportBindingAndReset) {
  EXPECT_EQ(pf->iov_ops.set_lport(pf.get(), &vf, 0x100, 0x3), GALLO_ERR_PARAM);
  ASSERT_EQ(pf->iov_ops.set_lport(pf.get(), &vf, 5, 0x3), GALLO_SUCCESS);
  EXPECT_EQ(vf.glort, 0x7005);
  EXPECT_EQ(vf.vf_flags, 0xB);
  // Reset with the port down sends nothing.
  pf->iov_ops.reset_lport(pf.get(), &vf);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(vf.vf_flags, 0);
  // With the port up: lport delete to the switch and message 3 to the VF.
  ASSERT_EQ(pf->iov_ops.set_lport(pf.get(), &vf, 5, 0x3), GALLO_SUCCESS);
  vf.vf_flags |= 0x80;
  pf->iov_ops.reset_lport(pf.get(), &vf);
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ(g_sent.back()[0] & 0xFFFF, GALLO_PF_MSG_ID_LPORT_DELETE);
  ASSERT_EQ(g_to_vf.size(), 1u);
  EXPECT_EQ(g_to_vf[0], std::vector<u32>{GALLO_TLV_FLAGS_MSG | 3});
  EXPECT_EQ(vf.glort, 0);
}

// Runs an IOV handler on a message built by the test.
gallo_status RunHandler(gallo_hw* hw, gallo_vf_info* vf, u32* msg) {
  return gallo_tlv_msg_parse(hw, msg, &vf->mbx, gallo_iov_msg_data_pf);
}

TEST_F(GalloPfIov, LportStateRequests) {
  u32 msg[8] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_LPORT_STATE);
  // Not bound: refused.
  EXPECT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_ERR_PARAM);
  ASSERT_EQ(pf->iov_ops.set_lport(pf.get(), &vf, 5, 0x1), GALLO_SUCCESS);
  // Enable: the PF answers ready and creates the port.
  ASSERT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_SUCCESS);
  EXPECT_EQ(vf.vf_flags, 0x80 | 0x9);
  ASSERT_EQ(g_to_vf.size(), 1u);
  EXPECT_EQ(g_to_vf[0][1], static_cast<u32>(GALLO_LPORT_STATE_ATTR_READY));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0][0] & 0xFFFF, GALLO_PF_MSG_ID_LPORT_CREATE);

  // Xcast mode 2 while only 0 and 3 are allowed: mode 0.
  g_sent.clear();
  gallo_tlv_attr_put_value(msg, GALLO_LPORT_STATE_ATTR_XCAST_MODE, 2, 1);
  ASSERT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_SUCCESS);
  EXPECT_EQ(vf.vf_flags, 0x10 | 0x9);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0][2], 0u << 16 | 0x7005);

  // Disable: the port goes.
  g_sent.clear();
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_LPORT_STATE);
  gallo_tlv_attr_put_bool(msg, GALLO_LPORT_STATE_ATTR_DISABLE);
  ASSERT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_SUCCESS);
  EXPECT_EQ(vf.vf_flags, 0x9);
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ(g_sent.back()[0] & 0xFFFF, GALLO_PF_MSG_ID_LPORT_DELETE);
}

TEST_F(GalloPfIov, XcastModeFallbacks) {
  struct Case {
    u8 caps;
    u8 request;
    u8 granted;
  };
  const Case cases[] = {
      {0xF, 2, 2}, {0x3, 2, 0}, {0x2, 2, 1}, {0x8, 2, 3}, {0x0, 2, 4}, {0x8, 1, 3},
      {0x2, 1, 1}, {0x0, 1, 4}, {0x2, 0, 1}, {0x1, 0, 0}, {0x7, 3, 4}, {0xF, 5, 4},
  };
  for (const auto& c : cases) {
    vf.vf_flags = c.caps;
    EXPECT_EQ(gallo_iov_supported_xcast_mode_pf(&vf, c.request), c.granted)
        << int(c.caps) << " " << int(c.request);
  }
}

TEST_F(GalloPfIov, MacVlanRequests) {
  ASSERT_EQ(pf->iov_ops.set_lport(pf.get(), &vf, 5, 0x1), GALLO_SUCCESS);
  u32 msg[16] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_value(msg, GALLO_MAC_VLAN_ATTR_VLAN, 0, 4);
  // The port is not up yet.
  EXPECT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_ERR_PARAM);
  vf.vf_flags |= 0x10;
  // VLAN 0 becomes the switch VLAN.
  ASSERT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[kVlanTable + 128 * 2], 1u << 20);
  // With a PF VLAN another VLAN is refused.
  vf.pf_vid = 40;
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_value(msg, GALLO_MAC_VLAN_ATTR_VLAN, 41, 4);
  EXPECT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_ERR_PARAM);
  vf.pf_vid = 0;
  // Its own unicast address is forwarded; another one is refused.
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_MAC, vf.mac, 0x8000);
  ASSERT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_SUCCESS);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0][4] >> 24, 1u);            // remove
  EXPECT_EQ((g_sent[0][3] >> 16) & 0xFFF, 20u);  // the switch VLAN
  const u8 other[6] = {0x02, 0, 0, 0, 0, 9};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_MAC, other, 0);
  EXPECT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_ERR_PARAM);
  // Multicast needs an xcast mode of 0 to 2.
  const u8 mc[6] = {0x01, 0, 0x5E, 0, 0, 1};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_MULTICAST, mc, 0);
  ASSERT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_SUCCESS);
  vf.vf_flags = 0x80 | 0x9;
  EXPECT_EQ(RunHandler(pf.get(), &vf, msg), GALLO_ERR_PARAM);
}

}  // namespace gallo_pf_test
