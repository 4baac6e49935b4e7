// The transmit scheduler read against its description: element bytes, the
// read flag of the buffer commands, the sibling chains when a head is freed,
// the default topology's last node and default leaf, the branch bound,
// re-adding a VSI of another owner, aggregator replay, wake-up values and
// profile encodings at their boundaries, profiles per type, referenced
// profiles kept, the recording rules and the replay of a shared limit. On a
// record brought up whole by harro_init_hw.
#include <gtest/gtest.h>

#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_sched.h"
#include "harro_switch.h"
#include "harro_up_bed.h"
#include "sim/models/harro_sched.h"

namespace harro_sched_review_test {
namespace {

namespace hm = sim::harro;

class HarroSchedReview : public harro_up_bed::HarroUpBed {
 protected:
  // Asks for queues in class 0 alone: the bitmap is 0x1 and the array entries of the other classes
  // are zero. Calling it again for the same VSI restates the maximum and does not add to it.
  void Lan(u16 handle, u16 queues, u8 owner = HARRO_SCHED_NODE_OWNER_LAN) {
    u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {queues};
    ASSERT_EQ(harro_cfg_vsi_queues(pi_, handle, 0x1, maxq, owner), HARRO_SUCCESS);
  }
  harro_sched_node* tc0() { return harro_sched_get_tc_node(pi_, 0); }
};

// The fields carry distinct bytes, so a swapped field or a wrong byte order shows up. Values are
// little-endian: parent 0x11223344 becomes 44 33 22 11 in bytes 0-3, the node's TEID follows in
// 4-7 and the element data starts at byte 8.
TEST(HarroSchedReviewBytes, ElementAndProfileRecords) {
  harro_sched_elem e = {};
  e.parent_teid = 0x11223344;
  e.node_teid = 0x55667788;
  e.data = {5, 0x0F, 0x0B, 0x80, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0};
  u8 b[HARRO_SCHED_ELEM_SIZE] = {};
  harro_sched_put_elem(b, &e);
  const u8 want[HARRO_SCHED_ELEM_SIZE] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                          5,    0x0F, 0x0B, 0x80, 0x02, 0x01, 0x04, 0x03,
                                          0x06, 0x05, 0x08, 0x07, 0x0A, 0x09, 0,    0};
  EXPECT_EQ(std::memcmp(b, want, sizeof(b)), 0);
  harro_sched_elem back = {};
  // Decoding starts from the hand-written bytes rather than the encoder's output, so matching
  // mistakes in both directions could not cancel out.
  harro_sched_get_elem(want, &back);
  EXPECT_EQ(back.data.valid_sections, 0x0F);
  EXPECT_EQ(back.data.srl_id, 0x090A);
}

TEST_F(HarroSchedReview, BufferCommandsCarryTheReadFlag) {
  Up();
  AddVsi(1);
  Lan(1, 8);
  // The rate limit adds a profile command to the log, next to the topology and element commands
  // that the bring-up and the VSI setup have sent.
  ASSERT_EQ(harro_cfg_tc_node_bw_lmt(pi_, 0, HARRO_RL_MIN_BW, 100000), HARRO_SUCCESS);
  const u16 with_data[] = {0x0401, 0x0403, 0x0404, 0x0408, 0x0409, 0x040A, 0x040F, 0x0410, 0x0415};
  unsigned seen = 0;
  for (const auto& l : TakeLog()) {
    const u16 op = l.desc.opcode();
    if (std::find(std::begin(with_data), std::end(with_data), op) == std::end(with_data)) continue;
    seen++;
    EXPECT_NE(l.desc.flags() & HARRO_AQ_FLAG_RD, 0) << "opcode 0x" << std::hex << op;
  }
  // Without this check an empty log would let the loop pass without having compared anything.
  EXPECT_GT(seen, 0u);
}

TEST_F(HarroSchedReview, FreeingAChainHeadKeepsItsSiblings) {
  Up();
  AddVsi(1);
  AddVsi(2);
  Lan(1, 1);
  Lan(2, 1);
  // The pointer is taken before the first VSI goes. VSI 1 was added first and heads the sibling
  // chain of its layer, so its removal has to move the head on to this node, or a search along the
  // chain would miss it.
  harro_sched_node* v2 = harro_sched_get_vsi_node(pi_, tc0(), 2);
  ASSERT_NE(v2, nullptr);
  ASSERT_EQ(harro_rm_vsi_lan_cfg(pi_, 1), HARRO_SUCCESS);
  EXPECT_EQ(harro_sched_get_vsi_node(pi_, tc0(), 2), v2) << "the second VSI's node stays found";
  EXPECT_EQ(harro_sched_get_first_node(pi_, tc0(), harro_sched_get_vsi_layer(hw())), v2);
}

TEST_F(HarroSchedReview, LastNodeOfAThreeElementBranch) {
  // Root, the entry point on layer 1, a default leaf.
  StartMachine();
  ASSERT_TRUE(started());
  hw()->txrx_enabled = 1;
  hw()->no_reset_at_init = 1;  // a reset would build the tree anew
  sched().SetDefaultTopology(0, {{hm::kElemRoot, hm::kElemEntryPoint, hm::kElemLeaf}});
  (void)sched().Root(0);
  // The expected TEID is read from the model before harro_init_hw runs, so the comparison does not
  // rest on what the initialisation itself worked out.
  u32 entry = 0;
  for (const hm::SchedElement& e : sched().Elements(0)) {
    if (e.layer == 1) entry = e.teid;
  }
  ASSERT_NE(entry, 0u);
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->port_info->last_node_teid, entry) << "the element before the leaf";
}

TEST_F(HarroSchedReview, TheDefaultLeafLeavesTheCopyWithTheFirmware) {
  Up();
  EXPECT_FALSE(harro_sched_has_leaf(pi_->root));
  for (const hm::SchedElement& e : sched().Elements(0)) EXPECT_NE(e.type, hm::kElemLeaf);
}

TEST_F(HarroSchedReview, NineBranchesAreRefused) {
  Up();
  std::vector<u8> buf(HARRO_SCHED_TOPO_BUF_SIZE);
  // Byte 4 of a branch is the low byte of its element count, so every one of the nine branches
  // claims two elements. The same buffer passes with a count of 8, which shows that the branch
  // count alone causes the refusal.
  for (u32 b = 0; b < 9; b++) buf[b * HARRO_SCHED_BRANCH_SIZE + 4] = 2;
  u32 last = 0;
  EXPECT_EQ(harro_sched_check_dflt_topo(hw(), buf.data(), static_cast<u16>(buf.size()), 9, &last),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_sched_check_dflt_topo(hw(), buf.data(), static_cast<u16>(buf.size()), 8, &last),
            HARRO_SUCCESS);
}

TEST_F(HarroSchedReview, AVsiOfAnotherOwnerComesBackWithItsQueueNodes) {
  Up();
  AddVsi(4);
  Lan(4, 8, 1);
  ASSERT_NE(harro_sched_get_free_qparent(pi_, 4, 0, 1), nullptr);
  // The second request names the same 8 queues as the first. If the old maximum outlived the
  // removal, the request would look like no growth and the new VSI node would get no queue groups.
  ASSERT_EQ(harro_sched_rm_vsi_cfg(pi_, 4, 1), HARRO_SUCCESS);
  ASSERT_EQ(harro_sched_get_vsi_node(pi_, tc0(), 4), nullptr);
  Lan(4, 8, 1);
  EXPECT_NE(harro_sched_get_free_qparent(pi_, 4, 0, 1), nullptr)
      << "the new VSI node gets queue-group nodes again";
}

TEST_F(HarroSchedReview, AggregatorReplayRestoresItsClasses) {
  Up();
  ASSERT_EQ(harro_cfg_agg(pi_, 5, HARRO_AGG_TYPE_AGG, 0x1), HARRO_SUCCESS);
  harro_sched_agg_info* agg = harro_find_agg(hw(), 5);
  ASSERT_NE(agg, nullptr);
  // The pre-initialisation clears the active class bitmap, and the replay must then rebuild it,
  // together with the aggregator's node, from what was saved for that purpose.
  harro_sched_replay_agg_vsi_preinit(hw());
  EXPECT_EQ(agg->tc_bitmap, 0u);
  ASSERT_EQ(harro_sched_replay_agg(hw()), HARRO_SUCCESS);
  EXPECT_EQ(agg->tc_bitmap, 0x1u);
  EXPECT_NE(harro_sched_get_agg_node(pi_, tc0(), 5), nullptr);
}

TEST(HarroSchedReviewRl, WakeUpAndEncodingBoundaries) {
  // A whole part of exactly 63 keeps the fraction form; a fraction above
  // 5000 rounds up; the first encoding with a multiplier above 128.
  EXPECT_EQ(harro_sched_calc_wakeup(55751), 0x7FFF);
  EXPECT_EQ(harro_sched_calc_wakeup(55767), 0x7FF6);
  harro_rl_prof_elem p = {};
  // The multiplier grows in step with the bandwidth while the encoding stays the same: 500 gives
  // 147 at encoding 15, so 867 gives 147 * 867 / 500, about 255.
  ASSERT_EQ(harro_sched_bw_to_rl_profile(867, &p), HARRO_SUCCESS);
  EXPECT_EQ(p.rl_multiply, 255);
  EXPECT_EQ(p.rl_encode, 15);
}

TEST(HarroSchedReviewRl, RecordingRules) {
  harro_sched_bw_info b = {};
  harro_set_clear_shared_bw(&b, 3000);
  // Recording an excess rate drops the shared one, both the kind bit and the amount, since a node
  // cannot hold the two together. A replay would otherwise set both in turn.
  harro_set_clear_eir_bw(&b, 2000);
  EXPECT_EQ(b.kinds & (HARRO_BW_KIND_EIR | HARRO_BW_KIND_SHARED), HARRO_BW_KIND_EIR);
  EXPECT_EQ(b.shared_bw, 0u);
  harro_set_clear_prio(&b, 1);
  EXPECT_NE(b.kinds & HARRO_BW_KIND_PRIO, 0u);
  harro_set_clear_prio(&b, 0);
  EXPECT_EQ(b.kinds & HARRO_BW_KIND_PRIO, 0u);
}

TEST_F(HarroSchedReview, OneBandwidthTwoKindsTwoProfiles) {
  Up();
  // Both limits use the same figure on purpose. A lookup by bandwidth alone would hand the
  // committed-rate profile to the excess rate, and one of the counts below would be 0.
  ASSERT_EQ(harro_cfg_tc_node_bw_lmt(pi_, 0, HARRO_RL_MIN_BW, 50000), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_tc_node_bw_lmt(pi_, 0, HARRO_RL_MAX_BW, 50000), HARRO_SUCCESS);
  unsigned cir = 0, eir = 0;
  for (const hm::SchedProfile& p : sched().Profiles()) {
    if (p.type == HARRO_RL_PROF_TYPE_CIR) cir++;
    if (p.type == HARRO_RL_PROF_TYPE_EIR) eir++;
  }
  EXPECT_EQ(cir, 1u);
  EXPECT_EQ(eir, 1u);
}

TEST_F(HarroSchedReview, AReferencedProfileIsNeverSentForRemoval) {
  Up();
  ASSERT_EQ(harro_cfg_tc_node_bw_lmt(pi_, 0, HARRO_RL_MIN_BW, 50000), HARRO_SUCCESS);
  (void)TakeLog();
  ASSERT_EQ(harro_cfg_tc_node_bw_lmt(pi_, 0, HARRO_RL_MAX_BW, 60000), HARRO_SUCCESS);
  for (const auto& l : TakeLog()) EXPECT_NE(l.desc.opcode(), 0x0415);
}

TEST_F(HarroSchedReview, ASharedLimitIsReplayed) {
  Up();
  AddVsi(1);
  Lan(1, 1);
  ASSERT_EQ(harro_cfg_vsi_bw_shared_lmt(pi_, 1, 40000), HARRO_SUCCESS);
  harro_sched_node* v = harro_sched_get_vsi_node(pi_, tc0(), 1);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(harro_cfg_vsi_bw_no_shared_lmt(pi_, 1), HARRO_SUCCESS);
  harro_vsi_ctx* ctx = harro_get_vsi_ctx(hw(), 1);
  // The limit has been taken off the node, and the record is now written by hand. The shared
  // section found afterwards must therefore come from the replay and cannot be left over from the
  // first setting.
  harro_set_clear_shared_bw(&ctx->sched.bw_info[0], 40000);
  ASSERT_EQ(harro_sched_replay_vsi_bw(pi_, 1, 0x1), HARRO_SUCCESS);
  EXPECT_NE(v->info.data.valid_sections & HARRO_SCHED_VALID_SHARED, 0);
  bool found = false;
  for (const hm::SchedProfile& p : sched().Profiles()) {
    found |= p.type == HARRO_RL_PROF_TYPE_SHARED && p.id == v->info.data.srl_id;
  }
  EXPECT_TRUE(found);
}

TEST_F(HarroSchedReview, ASharedProfileOneLayerDownNeedsASingleChild) {
  Up();
  // Shared profiles only on the layer below the VSI layer.
  const u8 vsi_layer = harro_sched_get_vsi_layer(hw());
  // With no shared profiles on the VSI layer the limit has to move one layer down, where it covers
  // the same traffic only if the VSI node has a single child.
  hw()->layer_info[vsi_layer].max_srl_profiles = 0;
  AddVsi(1);
  AddVsi(2);
  Lan(1, 8);   // one child below the VSI node
  Lan(2, 65);  // nine queue groups: two children below the VSI node
  ASSERT_EQ(harro_sched_get_vsi_node(pi_, tc0(), 2)->num_children, 2);
  EXPECT_EQ(harro_cfg_vsi_bw_shared_lmt(pi_, 2, 40000), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(harro_cfg_vsi_bw_shared_lmt(pi_, 1, 40000), HARRO_SUCCESS);
  harro_sched_node* child = harro_sched_get_vsi_node(pi_, tc0(), 1)->children[0];
  EXPECT_NE(child->info.data.valid_sections & HARRO_SCHED_VALID_SHARED, 0)
      << "the profile sits on the VSI node's only child";
}

}  // namespace
}  // namespace harro_sched_review_test
