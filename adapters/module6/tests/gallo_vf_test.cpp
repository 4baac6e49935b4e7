// The Gallo VF operations: counting its queues, its address and defaults
// from the PF's registers, stop and reset, its requests, and a VF asking
// the PF for its port over the shared mailbox.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gallo_bench.h"
#include "gallo_hw.h"

namespace gallo_vf_test {

using gallo_bench::Bench;
using namespace gallo_reg;

std::vector<std::vector<u32>> g_sent;
gallo_status Capture(gallo_hw*, gallo_mbx_info*, const u32* msg) {
  g_sent.emplace_back(msg, msg + gallo_tlv_msg_dwords(*msg));
  return GALLO_SUCCESS;
}

class GalloVf : public Bench {
 protected:
  // VF 2 owning `queues` PF queues from 224, laid out as the PF's init and
  // resource assignment leave them.
  std::unique_ptr<gallo_hw> MakeVf(u32 queues) {
    for (u32 q = 0; q < 32; ++q) {
      space.regs[Tx(224 + q, kTxDesc)] = (224 + q) * 8 | 0x50000;
      space.regs[Tx(224 + q, kTxqctl)] = 2u << 10 | 0x42 | 33u << 16;
      space.regs[Rx(224 + q, kRxqctl)] = 2u << 2 | 0x100;
      space.regs[Tx(224 + q, kTdlen)] = 1u << 9;
    }
    auto hw = NewVf(2, 224, queues);
    g_sent.clear();
    return hw;
  }
};

TEST_F(GalloVf, InitCountsItsQueues) {
  auto vf = MakeVf(4);
  ASSERT_EQ(gallo_init_hw(vf.get()), GALLO_SUCCESS);
  EXPECT_EQ(vf->max_queues, 4);
  EXPECT_EQ(vf->default_vid, 33);
  EXPECT_EQ(vf->itr_scale, 1);

  auto many = MakeVf(20);
  ASSERT_EQ(gallo_init_hw(many.get()), GALLO_SUCCESS);
  EXPECT_EQ(many->max_queues, 16);

  // Queue 1 repeating queue 0's descriptor location: one queue.
  space.regs[Tx(225, kTxDesc)] = space.regs[Tx(224, kTxDesc)];
  auto repeat = MakeVf(4);
  space.regs[Tx(225, kTxDesc)] = 224 * 8 | 0x50000;
  ASSERT_EQ(gallo_init_hw(repeat.get()), GALLO_SUCCESS);
  EXPECT_EQ(repeat->max_queues, 1);

  auto none = MakeVf(0);
  EXPECT_EQ(gallo_init_hw(none.get()), GALLO_ERR_NO_RESOURCES);
  EXPECT_EQ(none->max_queues, 0);

  // Queues that do not stop fail the init.
  auto stuck = MakeVf(2);
  space.readers[Tx(225, kTxdctl)] = [](u32 v) { return v | kTxdctlEnable; };
  EXPECT_EQ(gallo_init_hw(stuck.get()), GALLO_ERR_REQUESTS_PENDING);
  EXPECT_EQ(stuck->max_queues, 0);
}

TEST_F(GalloVf, AddressStopAndReset) {
  auto vf = MakeVf(2);
  ASSERT_EQ(gallo_init_hw(vf.get()), GALLO_SUCCESS);
  space.regs[Tx(224, kTdbal)] = 0xCCDD0100;
  space.regs[Tx(224, kTdbah)] = 0xFF02AABB;
  ASSERT_EQ(gallo_read_mac_addr(vf.get()), GALLO_SUCCESS);
  const u8 mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
  EXPECT_EQ(std::memcmp(vf->perm_addr, mac, 6), 0);
  space.regs[Tx(224, kTdbal)] = 0xCCDD0101;
  EXPECT_EQ(gallo_read_mac_addr(vf.get()), GALLO_ERR_INVALID_MAC_ADDR);
  space.regs[Tx(224, kTdbal)] = 0xCCDD0100;
  space.regs[Tx(224, kTdbah)] = 0x0002AABB;
  EXPECT_EQ(gallo_read_mac_addr(vf.get()), GALLO_ERR_INVALID_MAC_ADDR);

  // Stop writes the address into every queue's base registers.
  ASSERT_EQ(gallo_stop_hw(vf.get()), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[Rx(225, kRdbal)], 0xCCDD0100u);
  EXPECT_EQ(space.regs[Rx(225, kRdbah)], 0xFF02AABBu);
  EXPECT_EQ(space.regs[Tx(225, kTdlen)], 1u << 9);
  // A multicast address is written as zeros.
  vf->perm_addr[0] = 0x03;
  ASSERT_EQ(gallo_stop_hw(vf.get()), GALLO_SUCCESS);
  EXPECT_EQ(space.regs[Tx(225, kTdbah)], 0u);

  // Reset: bit 3 of register 0 pulses; one that stays set fails.
  space.trace = true;
  ASSERT_EQ(gallo_reset_hw(vf.get()), GALLO_SUCCESS);
  bool pulsed = false;
  for (const auto& w : space.writes) pulsed |= w.first == 0x200000u + 0x40u * 2 && w.second == 8;
  EXPECT_TRUE(pulsed);
  space.readers[0x200000u + 0x40u * 2] = [](u32) { return 0x8u; };
  EXPECT_EQ(gallo_reset_hw(vf.get()), GALLO_ERR_RESET_FAILED);
  // Queues that do not stop are counted and the reset goes on.
  space.readers.clear();
  space.readers[Rx(224, kRxqctl)] = [](u32 v) { return v | 1; };
  EXPECT_EQ(gallo_reset_hw(vf.get()), GALLO_SUCCESS);
  EXPECT_EQ(vf->reset_while_pending, 1u);
}

TEST_F(GalloVf, RequestsAndTheirChecks) {
  auto vf = MakeVf(2);
  vf->mbx.ops.enqueue_tx = Capture;
  const u8 own[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
  std::memcpy(vf->perm_addr, own, 6);
  const u8 other[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x02};
  const u8 mc[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

  EXPECT_EQ(gallo_update_vlan(vf.get(), 4096, 0, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_vlan(vf.get(), 4096u << 16 | 5, 0, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_vlan(vf.get(), 5, 1, true), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_uc_addr(vf.get(), 0, other, 1, true, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_uc_addr(vf.get(), 0, mc, 1, true, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_uc_addr(vf.get(), 0, own, 4096, true, 0), GALLO_ERR_PARAM);
  EXPECT_EQ(gallo_update_mc_addr(vf.get(), 0, own, 1, true), GALLO_ERR_PARAM);
  EXPECT_EQ(vf->mac_ops.update_xcast_mode(vf.get(), 0, 4), GALLO_ERR_PARAM);
  EXPECT_TRUE(g_sent.empty());

  ASSERT_EQ(gallo_update_vlan(vf.get(), 3u << 16 | 100, 0, false), GALLO_SUCCESS);
  ASSERT_EQ(gallo_update_uc_addr(vf.get(), 0, own, 7, false, 0), GALLO_SUCCESS);
  ASSERT_EQ(gallo_update_mc_addr(vf.get(), 0, mc, 7, true), GALLO_SUCCESS);
  ASSERT_EQ(vf->mac_ops.update_xcast_mode(vf.get(), 0, 2), GALLO_SUCCESS);
  vf->mac_ops.update_vector_chain(vf.get());
  vf->dglort_map = 0xFFFF0000;
  ASSERT_EQ(vf->mac_ops.update_lport_state(vf.get(), 0, 1, true), GALLO_SUCCESS);
  EXPECT_EQ(vf->dglort_map, 0xFFFFu);
  ASSERT_EQ(vf->mac_ops.update_lport_state(vf.get(), 0, 1, false), GALLO_SUCCESS);

  const std::vector<std::vector<u32>> expected = {
      {GALLO_TLV_FLAGS_MSG | 2 | 8u << 20, 0 | 4u << 20, 3u << 16 | 100 | 0x8000},
      {GALLO_TLV_FLAGS_MSG | 2 | 12u << 20, 2 | 6u << 20, 0xCCBBAA02, 0x01DD | (7u | 0x8000) << 16},
      {GALLO_TLV_FLAGS_MSG | 2 | 12u << 20, 4 | 6u << 20, 0x005E0001, 0x0100 | 7u << 16},
      {GALLO_TLV_FLAGS_MSG | 3 | 8u << 20, 1 | 1u << 20, 2},
      {GALLO_TLV_FLAGS_MSG | 1},
      {GALLO_TLV_FLAGS_MSG | 3},
      {GALLO_TLV_FLAGS_MSG | 3 | 4u << 20, 0},
  };
  EXPECT_EQ(g_sent, expected);

  // Without a connected mailbox the requests fail.
  auto closed = MakeVf(2);
  EXPECT_EQ(gallo_update_vlan(closed.get(), 5, 0, true), GALLO_MBX_ERR_NO_MBX);
  gallo_dglort_cfg cfg{};
  EXPECT_EQ(gallo_configure_dglort_map(closed.get(), &cfg), GALLO_SUCCESS);
  EXPECT_EQ(gallo_configure_dglort_map(closed.get(), nullptr), GALLO_ERR_PARAM);
}

TEST_F(GalloVf, HandlersOfThePfsMessages) {
  auto vf = MakeVf(2);
  u32 msg[8] = {};
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  const u8 mac[6] = {0x02, 1, 2, 3, 4, 5};
  gallo_tlv_attr_put_mac_vlan(msg, GALLO_MAC_VLAN_ATTR_DEFAULT_MAC, mac, 0x8000 | 77);
  ASSERT_EQ(gallo_tlv_msg_parse(vf.get(), msg, &vf->mbx, gallo_vf_msg_data), GALLO_SUCCESS);
  EXPECT_EQ(std::memcmp(vf->perm_addr, mac, 6), 0);
  EXPECT_EQ(vf->default_vid, 77);
  EXPECT_TRUE(vf->vlan_override);
  // A MAC/VLAN message without the default address is refused.
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MAC_VLAN);
  EXPECT_EQ(gallo_tlv_msg_parse(vf.get(), msg, &vf->mbx, gallo_vf_msg_data), GALLO_ERR_PARAM);
  // The VF takes no MSI-X message.
  gallo_tlv_msg_init(msg, GALLO_VF_MSG_ID_MSIX);
  EXPECT_EQ(gallo_tlv_msg_parse(vf.get(), msg, &vf->mbx, gallo_vf_msg_data),
            GALLO_NOT_IMPLEMENTED);
}

// A VF and the PF side of its mailbox, the PF's switch-manager requests
// captured.
class GalloVfToPf : public Bench {
 protected:
  void SetUp() override {
    pf = NewPf();
    pf->dglort_map = 0xFF007000;
    pf->total_vfs = 64;
    ASSERT_EQ(pf->iov_ops.assign_resources(pf.get(), 2, 8), GALLO_SUCCESS);
    pf->mbx.ops.enqueue_tx = Capture;
    g_sent.clear();
    vf_hw = NewVf(1, gallo_vf_queue_index(pf.get(), 1), 16);
    std::memset(&vf, 0, sizeof(vf));
    vf.vf_idx = 1;
    vf.vsi = 1;
    vf.sw_vid = 9;
    ASSERT_EQ(gallo_pfvf_mbx_init(pf.get(), &vf.mbx, gallo_iov_msg_data_pf, 1), GALLO_SUCCESS);
    ASSERT_EQ(pf->iov_ops.set_lport(pf.get(), &vf, 2, 0x7), GALLO_SUCCESS);
    ASSERT_EQ(vf_hw->mbx.ops.connect(vf_hw.get(), &vf_hw->mbx), GALLO_SUCCESS);
    ASSERT_EQ(vf.mbx.ops.connect(pf.get(), &vf.mbx), GALLO_SUCCESS);
    Pump();
    ASSERT_EQ(vf.mbx.state, GALLO_STATE_OPEN);
  }
  void Pump(int rounds = 12) {
    for (int i = 0; i < rounds; ++i) {
      vf_hw->mbx.ops.process(vf_hw.get(), &vf_hw->mbx);
      vf.mbx.ops.process(pf.get(), &vf.mbx);
    }
  }
  std::unique_ptr<gallo_hw> pf;
  std::unique_ptr<gallo_hw> vf_hw;
  gallo_vf_info vf;
};

TEST_F(GalloVfToPf, PortUpThenAddressesAndMode) {
  ASSERT_EQ(vf_hw->mac_ops.update_lport_state(vf_hw.get(), 0, 1, true), GALLO_SUCCESS);
  EXPECT_EQ(vf_hw->dglort_map, 0xFFFFu);
  Pump();
  // The PF created the port and answered ready.
  EXPECT_EQ(vf_hw->dglort_map, 0xFFFF0000u);
  EXPECT_EQ(vf.vf_flags, 0x80 | 0x7 | 0x8);
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ(g_sent.back()[0] & 0xFFFF, GALLO_PF_MSG_ID_LPORT_CREATE);
  EXPECT_EQ(g_sent.back()[2], 1u << 16 | 0x7002);

  // A VLAN request lands in the VF's VSI table.
  ASSERT_EQ(gallo_update_vlan(vf_hw.get(), 300, 0, true), GALLO_SUCCESS);
  Pump();
  EXPECT_EQ(space.regs[kVlanTable + 128 + 300 / 32], 1u << (300 & 31));

  // An xcast mode request: the PF tells the switch.
  g_sent.clear();
  ASSERT_EQ(vf_hw->mac_ops.update_xcast_mode(vf_hw.get(), 0, 1), GALLO_SUCCESS);
  Pump();
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0][0] & 0xFFFF, GALLO_PF_MSG_ID_XCAST_MODES);
  EXPECT_EQ(vf.vf_flags, 0x20 | 0xF);
  EXPECT_EQ(vf.mbx.stats.rx_parse_err, 0u);
}

TEST_F(GalloVfToPf, DefaultAddressOverTheMailbox) {
  const u8 mac[6] = {0x02, 9, 8, 7, 6, 5};
  std::memcpy(vf.mac, mac, 6);
  vf.pf_vid = 12;
  ASSERT_EQ(pf->iov_ops.assign_default_mac_vlan(pf.get(), &vf), GALLO_SUCCESS);
  Pump();
  EXPECT_EQ(std::memcmp(vf_hw->perm_addr, mac, 6), 0);
  EXPECT_EQ(vf_hw->default_vid, 12);
  EXPECT_TRUE(vf_hw->vlan_override);
}

}  // namespace gallo_vf_test
