// The whole Harro bring-up and take-down on the device model with the
// switch, scheduler and pipeline steps linked in: the sequence up and down,
// a failure at each step with the clean-up chain leaving nothing held (the
// OS layer's memory and device-DMA allocations back where they started),
// and what runs on a brought-up record: LAN transmit queues placed in the
// scheduler tree, the restore order, the element query and the prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harro_alloc_watch.h"
#include "harro_common.h"
#include "harro_dcb.h"
#include "harro_family.h"
#include "harro_flex_pipe.h"
#include "harro_sched.h"
#include "harro_switch.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_fpx_builder.h"
#include "sim/models/harro_sched.h"

namespace harro_init_seq_test {
namespace {

using harrofamily::HarroTest;
namespace hm = sim::harro;
using harro_alloc_watch::Held;

class HarroInitSeq : public HarroTest {
 protected:
  // Can be called several times in one test, as the case loops do; each call renews the baseline.
  // The ASSERT leaves only this helper when it fails, and the calling test goes on.
  void Start(const nlohmann::json& params = {}) {
    StartMachine(params);
    ASSERT_TRUE(started());
    hw()->txrx_enabled = 1;
    // Taken after the machine is up, so the bed's own allocations belong to the baseline and only
    // what harro_init_hw and later calls allocate counts as held.
    before_ = harro_alloc_watch::Now();
  }
  void TearDown() override {
    // The refusal is not tied to the fixture object, so it is lifted first; otherwise a test that
    // stopped early would pass it on to the next one.
    harro_alloc_watch::RefuseSize(0);
    // A non-null port_info marks a record that is still up. After a failed bring-up or an explicit
    // take-down it is null, and a second harro_deinit_hw is avoided. This must run before the base
    // class takes the machine away.
    if (started() && hw() != nullptr && hw()->port_info != nullptr) harro_deinit_hw(hw());
    HarroTest::TearDown();
  }
  // The record after a failed bring-up: nothing of it held any more.
  void ExpectNothingHeld() {
    EXPECT_EQ(harro_alloc_watch::Now(), before_) << "memory and DMA allocations back";
    EXPECT_EQ(hw()->port_info, nullptr);
    EXPECT_EQ(hw()->switch_info, nullptr);
    EXPECT_EQ(hw()->adminq.sq.count, 0) << "the admin queue is down";
    EXPECT_EQ(hw()->sbq.sq.count, 0) << "the sideband queue is down";
  }
  hm::SchedControl& sched() { return *dynamic_cast<hm::SchedControl*>(model().FindPart("sched")); }
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model().FindPart("common"));
  }
  // Allocation counts at the last Start, compared for equality once a record has been taken down.
  Held before_{};
};

TEST_F(HarroInitSeq, WholeSequenceUpAndDown) {
  Start();
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  EXPECT_EQ(hw()->switch_not_built, 0) << "the switch steps are linked in";
  ASSERT_NE(hw()->port_info, nullptr);
  ASSERT_NE(hw()->switch_info, nullptr);
  EXPECT_NE(hw()->layer_info, nullptr);
  // Layer 0 is the root, so a value other than 0 means that an entry point was found in the
  // default topology.
  EXPECT_NE(hw()->sw_entry_point_layer, 0);
  EXPECT_EQ(hw()->port_info->port_state, HARRO_SCHED_PORT_STATE_READY);
  ASSERT_NE(hw()->port_info->root, nullptr);
  // The software tree must carry the firmware's own TEID for the root, since later scheduler
  // commands name nodes by TEID.
  EXPECT_EQ(hw()->port_info->root->info.node_teid, sched().Root(0));
  EXPECT_NE(hw()->max_burst_size, 0) << "the default burst size";
  EXPECT_NE(hw()->sbq.sq.count, 0);
  harro_deinit_hw(hw());
  EXPECT_EQ(harro_alloc_watch::Now(), before_);
  EXPECT_EQ(hw()->port_info, nullptr);
  EXPECT_EQ(hw()->switch_info, nullptr);
  EXPECT_EQ(hw()->adminq.sq.count, 0);
  // And once more on the same record.
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  harro_deinit_hw(hw());
  EXPECT_EQ(harro_alloc_watch::Now(), before_);
}

TEST_F(HarroInitSeq, EachFailingStepReleasesEverything) {
  // Nine layers from root to leaf, but with a generic element where an entry point would stand, so
  // the topology is well formed and only the search for the entry point fails.
  const hm::SchedTopology no_entry = {{hm::kElemRoot, hm::kElemTc, hm::kElemGeneric,
                                       hm::kElemGeneric, hm::kElemGeneric, hm::kElemGeneric,
                                       hm::kElemGeneric, hm::kElemGeneric, hm::kElemLeaf}};
  struct Case {
    const char* name;
    bool multi_port;
    const char* fault;  // a model fault, or null
    u64 value;
    u32 refuse;  // a refused allocation size, or 0
    bool no_entry_point;
    harro_status status;  // kAnyFailure: the step's own failure, whichever
  };
  // Real failures are negative, so a positive value can't be mistaken for a status that a step
  // returns.
  constexpr harro_status kAnyFailure = 1;
  // Packs the fault value: opcode in the low 16 bits, return code from bit 16, and a 1 from bit
  // 32. For 0x0001 and 12 that is 0x1000C0001. The widening to u64 comes before the shifts,
  // because a shift by 32 would not fit a 32-bit type.
  auto answer = [](u16 opcode, u16 rc) { return opcode | u64{rc} << 16 | u64{1} << 32; };
  // A step that allocates is made to fail by the size it asks for, so each size must belong to
  // that step alone. If a structure changes and its size matches an earlier allocation, that
  // earlier one is refused and the row tests another step.
  const Case cases[] = {
      {"PF reset never completes", false, "reset.pf_stuck", 1, 0, false, HARRO_ERR_RESET_FAILED},
      {"admin queue check", false, "aq.answer", answer(0x0001, 12), 0, false, HARRO_ERR_AQ_ERROR},
      {"device capabilities", false, "aq.answer", answer(0x000B, 12), 0, false, HARRO_ERR_AQ_ERROR},
      {"port records", false, nullptr, 0, static_cast<u32>(sizeof(harro_port_info)), false,
       HARRO_ERR_NO_MEMORY},
      {"switch configuration", false, "aq.answer", answer(0x0200, 12), 0, false, kAnyFailure},
      {"scheduler layer records", false, nullptr, 0,
       static_cast<u32>(HARRO_SCHED_BUILTIN_LAYERS * sizeof(harro_sched_layer_info)), false,
       HARRO_ERR_NO_MEMORY},
      {"default topology", false, "aq.answer", answer(0x0400, 12), 0, false, HARRO_ERR_AQ_ERROR},
      {"no entry point", false, nullptr, 0, 0, true, HARRO_ERR_WRONG_CONFIGURATION},
      {"switch record", false, nullptr, 0, static_cast<u32>(sizeof(harro_switch_info)), false,
       HARRO_ERR_NO_MEMORY},
      {"multi-port default topology", true, "aq.answer", 0x0400 | u64{12} << 16 | u64{1} << 32, 0,
       false, HARRO_ERR_AQ_ERROR},
      {"multi-port MAC configuration", true, "aq.answer", answer(0x0603, 12), 0, false,
       HARRO_ERR_AQ_ERROR},
      {"pipeline table record", false, nullptr, 0, static_cast<u32>(sizeof(harro_hw_tables)), false,
       HARRO_ERR_NO_MEMORY},
      {"a block's packet-type groups", false, nullptr, 0,
       static_cast<u32>(HARRO_MAX_PTGS * sizeof(harro_ptg_entry)), false, HARRO_ERR_NO_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json params = nlohmann::json::object();
    // The multi-port device takes bring-up steps that the default device doesn't, among them the
    // MAC configuration command 0x0603. Opcode 0x0400 is failed on both devices, as the topology
    // is read on a different path in each.
    if (c.multi_port) params["device_id"] = nalids::harro::kMultiPort[0];
    Start(params);
    // Faults and the refused size are set after Start and before harro_init_hw, so neither the
    // machine's start nor the baseline is affected by them.
    if (c.fault != nullptr) model().faults().Set(c.fault, c.value);
    if (c.no_entry_point) sched().SetDefaultTopology(0, no_entry);
    // A size of 0 refuses nothing, which is what the rows driven by a fault or a topology pass
    // here.
    harro_alloc_watch::RefuseSize(c.refuse);
    const harro_status status = harro_init_hw(hw());
    // Only the sign is checked for this row, as it doesn't fix which failure the switch
    // configuration reports.
    if (c.status == kAnyFailure) {
      EXPECT_LT(status, 0);
    } else {
      EXPECT_EQ(status, c.status);
    }
    harro_alloc_watch::RefuseSize(0);
    ExpectNothingHeld();
  }
}

// ---- On a brought-up record ----

class HarroUp : public HarroInitSeq {
 protected:
  // Brings the record up and drops the commands logged on the way, so a test's own checks of the
  // log start from an empty one.
  void Up() {
    Start();
    ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
    pi_ = hw()->port_info;
    (void)TakeLog();
  }
  // A VSI in the table under `handle`.
  void AddVsi(u16 handle) {
    harro_vsi_ctx ctx = {};
    // The VSI number is taken from the pool, so it need not equal the handle; tests that look into
    // the model translate it with harro_get_hw_vsi_num.
    ctx.alloc_from_pool = 1;
    ASSERT_EQ(harro_add_vsi(hw(), handle, &ctx, nullptr), HARRO_SUCCESS);
  }
  // Borrowed from the record: it is valid until harro_deinit_hw and must be fetched again after
  // each bring-up.
  harro_port_info* pi_ = nullptr;
};

TEST_F(HarroUp, TransmitQueueEnabledAsALeafAndDisabled) {
  Up();
  AddVsi(3);
  // Class 0 gets two queues and the other classes none. Queue handles 0 and 1 therefore exist, and
  // 2 is the first without a context.
  u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {2};
  ASSERT_EQ(harro_cfg_vsi_lan(pi_, 3, 0x1, maxq), HARRO_SUCCESS);
  // A bandwidth recorded on the queue is replayed when it is placed.
  harro_q_ctx* q = harro_find_lan_queue_ctx(hw(), 3, 0, 1);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(harro_find_lan_queue_ctx(hw(), 3, 0, 2), nullptr) << "two queues";
  EXPECT_EQ(harro_find_lan_queue_ctx(hw(), 4, 0, 0), nullptr) << "no such VSI";
  // Recorded on the queue context before the queue has a node in the tree, so nothing can be sent
  // yet; enabling the queue has to apply it.
  harro_set_clear_cir_bw(&q->bw_info, 100000);

  // An 8-byte group header and one 48-byte queue entry, zero-filled. The sum, 56, is the size
  // passed with the group in the calls below.
  std::vector<u8> buf(8 + 48);
  auto* grp = reinterpret_cast<harro_aqc_add_tx_qgrp*>(buf.data());
  grp->num_txqs = 1;
  grp->txqs[0].txq_id = 77;
  (void)TakeLog();
  ASSERT_EQ(harro_ena_vsi_txq(pi_, 3, 0, 1, 1, grp, 56, nullptr), HARRO_SUCCESS);
  // The TEID is filled into the caller's buffer by the enable call. It is copied here because the
  // disable call and the lookups after it need it.
  const u32 teid = grp->txqs[0].q_teid;
  EXPECT_EQ(q->q_teid, teid);
  EXPECT_EQ(q->q_handle, 1);
  struct harro_sched_node* leaf = harro_sched_find_node_by_teid(pi_->root, teid);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->info.parent_teid, grp->parent_teid);
  // Transmit queues must sit on the bottom layer; layers count from 0, hence the minus one.
  EXPECT_EQ(leaf->tx_sched_layer, hw()->num_tx_sched_layers - 1);
  // The buffer went in with this field at 0, so the generic section was marked valid by the enable
  // call itself.
  EXPECT_EQ(grp->txqs[0].info.valid_sections, HARRO_SCHED_VALID_GENERIC);
  ASSERT_TRUE(sched().Element(teid).has_value());
  EXPECT_NE(sched().Element(teid)->cir_id, 0) << "the queue's bandwidth replayed";
  // The log was emptied just before the enable call, so a 0x0403 command found here was sent by
  // it.
  bool replayed = false;
  for (const auto& l : TakeLog()) replayed |= l.desc.opcode() == 0x0403;
  EXPECT_TRUE(replayed);

  // An unknown queue handle, an unknown VSI and no buffer are refused.
  EXPECT_EQ(harro_ena_vsi_txq(pi_, 3, 0, 5, 1, grp, 56, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_ena_vsi_txq(pi_, 4, 0, 1, 1, grp, 56, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_ena_vsi_txq(pi_, 3, 0, 1, 1, nullptr, 56, nullptr),
            HARRO_ERR_INVALID_PARAMETER);

  const u16 handle = 1, id = 77;
  // Handle, id and TEID are arrays with one entry per queue; with a count of 1 the addresses of
  // single variables serve. The same arguments are passed again below, when the TEID has left the
  // tree and there is nothing to disable.
  ASSERT_EQ(harro_dis_vsi_txq(pi_, 3, 0, 1, &handle, &id, &teid, HARRO_NO_RESET, 0, nullptr),
            HARRO_SUCCESS);
  EXPECT_EQ(harro_sched_find_node_by_teid(pi_->root, teid), nullptr) << "its leaf is freed";
  EXPECT_EQ(common().TxQueues().count(77), 0u);
  EXPECT_EQ(harro_dis_vsi_txq(pi_, 3, 0, 1, &handle, &id, &teid, HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_DOES_NOT_EXIST)
      << "no queue found";
}

TEST_F(HarroUp, TakeDownReleasesWhatTheRecordGathered) {
  // Both the single-port and the multi-port device are run, since their bring-up differs and so
  // may what has to be released.
  for (const u16 device : {nalids::harro::kHarroBC[0], nalids::harro::kMultiPort[0]}) {
    SCOPED_TRACE(device);
    Start({{"device_id", device}});
    ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
    pi_ = hw()->port_info;
    // A VSI with its queue nodes and an enabled queue, and a package.
    AddVsi(3);
    u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {4};
    ASSERT_EQ(harro_cfg_vsi_lan(pi_, 3, 0x1, maxq), HARRO_SUCCESS);
    std::vector<u8> buf(8 + 48);
    auto* grp = reinterpret_cast<harro_aqc_add_tx_qgrp*>(buf.data());
    grp->num_txqs = 1;
    grp->txqs[0].txq_id = 5;
    ASSERT_EQ(harro_ena_vsi_txq(pi_, 3, 0, 0, 1, grp, 56, nullptr), HARRO_SUCCESS);
    const std::vector<u8> pkg = hm::DefaultFpxPackage().Build();
    // The record keeps its own copy of the package in pkg_copy. That copy must go with the
    // take-down, while the vector stays with the test.
    ASSERT_EQ(harro_copy_and_load_package(hw(), pkg.data(), static_cast<u32>(pkg.size())),
              HARRO_SUCCESS);
    // Makes sure that something is held at this point; without it the equality after the take-down
    // could pass with nothing ever allocated.
    EXPECT_NE(harro_alloc_watch::Now(), before_);
    harro_deinit_hw(hw());
    EXPECT_EQ(harro_alloc_watch::Now(), before_) << "memory and DMA allocations back";
    EXPECT_EQ(hw()->pkg_copy, nullptr);
    EXPECT_EQ(harro_get_vsi_ctx(hw(), 3), nullptr);
  }
}

TEST_F(HarroUp, RestoreMovesTheRuleListsOnlyForTheFirstVsi) {
  Up();
  AddVsi(0);
  AddVsi(5);
  // A rule of another VSI on a recipe's rule list (the replay passes it by).
  harro_sw_recipe* recp = &hw()->switch_info->recp_list[1];
  // The rule lives on the stack while it is linked into the record's list, so it must be unlinked
  // before the test ends: the take-down in TearDown must not come across it.
  harro_fltr_mgmt_list_entry rule = {};
  rule.vsi_count = 1;
  // Handle 9 is neither of the two being restored, so the replay has no reason to send this rule
  // to the firmware.
  rule.fltr_info.vsi_handle = 9;
  harro_list_head& entry = rule.list_entry;
  harro_list_add_tail(&entry, &recp->filt_rules);
  // The order matters: handle 5 goes first, while the rule is still on the list. Restoring handle
  // 0 moves the list, and afterwards the check for handle 5 would show nothing.
  ASSERT_EQ(harro_restore_vsi(hw(), 5), HARRO_SUCCESS);
  EXPECT_FALSE(harro_list_empty(&recp->filt_rules)) << "handle 5 leaves the lists";
  ASSERT_EQ(harro_restore_vsi(hw(), 0), HARRO_SUCCESS);
  EXPECT_TRUE(harro_list_empty(&recp->filt_rules));
  EXPECT_EQ(recp->filt_replay_rules.next, &entry) << "moved onto the replay list";
  // Unlinks the entry from whichever list it is on now, here the replay list.
  harro_list_del(&entry);
  EXPECT_EQ(harro_restore_vsi(hw(), 700), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroUp, RssAndReceiveErrorsByVsiHandle) {
  Up();
  AddVsi(3);
  // The calls take the software handle 3, but the model stores tables and keys under the hardware
  // VSI number.
  const u16 vsi_num = harro_get_hw_vsi_num(hw(), 3);
  std::vector<u8> lut(64);
  // Each entry differs from the others, so a shifted or reordered table would not compare equal.
  for (u32 i = 0; i < lut.size(); i++) lut[i] = static_cast<u8>(i);
  ASSERT_EQ(harro_write_rss_lut(hw(), 3, HARRO_LUT_VSI, lut.data(), 64), HARRO_SUCCESS);
  EXPECT_EQ(common().RssLut(HARRO_LUT_VSI, vsi_num), lut);
  std::vector<u8> back(64);
  ASSERT_EQ(harro_read_rss_lut(hw(), 3, HARRO_LUT_VSI, back.data(), 64), HARRO_SUCCESS);
  EXPECT_EQ(back, lut);
  harro_aqc_get_set_rss_keys key;
  std::memset(&key, 0x6B, sizeof(key));
  ASSERT_EQ(harro_write_rss_key(hw(), 3, &key), HARRO_SUCCESS);
  EXPECT_EQ(common().RssKey(vsi_num), std::vector<u8>(52, 0x6B));
  harro_aqc_get_set_rss_keys key_back = {};
  ASSERT_EQ(harro_read_rss_key(hw(), 3, &key_back), HARRO_SUCCESS);
  EXPECT_EQ(std::memcmp(&key, &key_back, sizeof(key)), 0);
  (void)TakeLog();
  EXPECT_EQ(harro_write_rss_lut(hw(), 4, HARRO_LUT_VSI, lut.data(), 64),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_read_rss_lut(hw(), 3, HARRO_LUT_VSI, nullptr, 64), HARRO_ERR_INVALID_PARAMETER);
  // Unlike handle 4, which is merely unused, 768 tests the handle's upper bound. The empty log
  // below shows that each of these four calls is refused before a command is sent.
  EXPECT_EQ(harro_read_rss_key(hw(), 768, &key), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_write_rss_key(hw(), 3, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());

  // One 32-bit register per VSI, so the offset is four bytes times the hardware number, not the
  // handle.
  const u32 reg = hm::kVsiRxErrors + 4u * vsi_num;
  // Two 16-bit counters share the register. The low half 3 is added to the 10 in rx_err[0], giving
  // 13, and the high half 5 to the 20 in rx_err[1], giving 25. Clearing afterwards keeps the next
  // collection from counting them twice.
  regs().Poke(reg, 0x00050003);
  harro_vsi_rx_err_stats stats = {{10, 20}};
  harro_collect_vsi_rx_errors(hw(), 3, true, &stats);
  EXPECT_EQ(stats.rx_err[0], 13u);
  EXPECT_EQ(stats.rx_err[1], 25u);
  EXPECT_EQ(regs().Peek(reg), 0u) << "read, then cleared";
  regs().Poke(reg, 0x00010001);
  harro_collect_vsi_rx_errors(hw(), 3, false, &stats);
  EXPECT_EQ(stats.rx_err[0], 13u) << "not loaded: only cleared";
  EXPECT_EQ(regs().Peek(reg), 0u);
}

TEST_F(HarroUp, PortEtsAlignsTheClassNodes) {
  Up();
  ASSERT_EQ(pi_->root->num_children, 1);
  harro_sched_node* tc = pi_->root->children[0];
  // The class node is spoiled by hand; the query has to match it by TEID against the firmware's
  // answer and set both fields right again.
  tc->in_use = 0;
  tc->tc_num = 6;
  u8 ets[HARRO_PORT_ETS_SIZE] = {};
  ASSERT_EQ(harro_query_port_ets(pi_, ets, sizeof(ets), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(tc->tc_num, 0);
  EXPECT_EQ(tc->in_use, 1);
  // Spoiled once more, so that a 6 left after the failing call proves the node isn't touched when
  // the answer is too short.
  tc->tc_num = 6;
  EXPECT_NE(harro_query_port_ets(pi_, ets, 32, nullptr), HARRO_SUCCESS)
      << "an answer without the class TEIDs";
  EXPECT_EQ(tc->tc_num, 6);
}

TEST_F(HarroUp, PortEtsAddsAClassNodeTheTreeLacks) {
  // Start is used in place of Up because the topology must be in the model before harro_init_hw
  // reads it.
  Start();
  // The first branch is complete and holds the entry point that bring-up needs; the second adds
  // only a class node under the same root, which gives the root two children.
  hm::SchedTopology two = {
      {hm::kElemRoot, hm::kElemTc, hm::kElemEntryPoint, hm::kElemGeneric, hm::kElemGeneric,
       hm::kElemGeneric, hm::kElemGeneric, hm::kElemGeneric, hm::kElemLeaf},
      {hm::kElemRoot, hm::kElemTc}};
  sched().SetDefaultTopology(0, two);
  ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
  pi_ = hw()->port_info;
  ASSERT_EQ(pi_->root->num_children, 2);
  // The software tree forgets the second class node; the firmware keeps it.
  harro_sched_node* second = pi_->root->children[1];
  // Saved before the node is freed, since the pointer can't be used after that and the TEID is
  // needed to find the node again.
  const u32 teid = second->info.node_teid;
  harro_free_sched_node(pi_, second);
  ASSERT_EQ(pi_->root->num_children, 1);
  u8 ets[HARRO_PORT_ETS_SIZE] = {};
  ASSERT_EQ(harro_query_port_ets(pi_, ets, sizeof(ets), nullptr), HARRO_SUCCESS);
  ASSERT_EQ(pi_->root->num_children, 2);
  harro_sched_node* back = harro_sched_find_node_by_teid(pi_->root, teid);
  ASSERT_NE(back, nullptr);
  // The class number follows from the node's place in the answer: it is the second class, so 1.
  EXPECT_EQ(back->tc_num, 1);
  EXPECT_EQ(back->info.data.elem_type, HARRO_SCHED_ELEM_TC) << "queried from the firmware";
}

TEST_F(HarroUp, ElementQueryNeedsOneElement) {
  Up();
  harro_sched_elem elem;
  const u32 root = pi_->root->info.node_teid;
  ASSERT_EQ(harro_query_sched_node(hw(), root, &elem), HARRO_SUCCESS);
  EXPECT_EQ(elem.node_teid, root);
  EXPECT_EQ(elem.data.elem_type, HARRO_SCHED_ELEM_ROOT_PORT);
  // For an unknown TEID the command itself fails, which gives the admin queue error. The next case
  // succeeds as a command but brings back no element, and so needs a status of its own.
  EXPECT_EQ(harro_query_sched_node(hw(), 0xABCDEF, &elem), HARRO_ERR_AQ_ERROR);
  // A successful answer with no element is a failure, not the command's 0.
  model().faults().Set("sched.short_count", 0x0404);
  EXPECT_EQ(harro_query_sched_node(hw(), root, &elem), HARRO_ERR_WRONG_CONFIGURATION);
}

TEST_F(HarroUp, Prints) {
  Up();
  // The prints are filtered by this mask, so it is set first. Text gathered until then is dropped,
  // because the comparison below is for the whole output.
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  harro_sched_elem e = {};
  e.parent_teid = 4;
  e.node_teid = 9;
  e.data.elem_type = HARRO_SCHED_ELEM_LEAF;
  // Only the sections flagged here are printed, so the expected text has a generic and an eir part
  // and no line for other bandwidth fields.
  e.data.valid_sections = HARRO_SCHED_VALID_GENERIC | HARRO_SCHED_VALID_EIR;
  // 0x0B is 1011 in binary: bit 0 is the scheduling mode (1, pss), the next three bits, 101, are
  // the priority 5, and the bits above give the adjustment value 0.
  e.data.generic = 0x0B;
  e.data.eir_profile_id = 3;
  e.data.eir_weight = 7;
  harro_print_sched_elem(hw(), 2, &e);
  EXPECT_EQ(naltest::TakeDebugText(),
            "\t\telement 2\n\t\t\tparent TEID 4\n\t\t\tnode TEID 9\n\t\t\telement type leaf\n"
            "\t\t\tvalid sections\n\t\t\t\tgeneric section\n"
            "\t\t\t\teir bw:profile id 3, weight 7\n\t\t\tgeneric\n"
            "\t\t\t\tscheduling mode pss\n\t\t\t\tpriority 5\n\t\t\t\tadjustment value 0\n");

  // A topology of one branch is printed after its check line.
  ASSERT_EQ(harro_print_sched_topology(pi_), HARRO_SUCCESS);
  // Taking the text empties the store, so it is kept in a string for the several searches that
  // follow.
  const std::string topo = naltest::TakeDebugText();
  const size_t check = topo.find("CHECK: num_branches unexpected 1\n");
  const size_t title = topo.find("scheduler tree topology for port 0\n");
  ASSERT_NE(check, std::string::npos);
  ASSERT_NE(title, std::string::npos);
  EXPECT_LT(check, title);
  EXPECT_NE(topo.find("\tbranch 0\n"), std::string::npos);
  EXPECT_NE(topo.find("element type root port"), std::string::npos);
  // The topology print turns the failed command into a configuration error, where bring-up
  // reported HARRO_ERR_AQ_ERROR for the same opcode.
  model().faults().Set("aq.answer", 0x0400 | u64{12} << 16 | u64{1} << 32);
  EXPECT_EQ(harro_print_sched_topology(pi_), HARRO_ERR_WRONG_CONFIGURATION);

  harro_dump_sched_tree(pi_);
  const std::string tree = naltest::TakeDebugText();
  EXPECT_NE(tree.find("Node Layer: 0x0 Node TEID: 0x"), std::string::npos);
  EXPECT_NE(tree.find("elem type 0x1 valid sec"), std::string::npos);
  harro_print_port_info(pi_);
  EXPECT_NE(naltest::TakeDebugText().find("\tvirt_port = 0\n\tswid = "), std::string::npos);
}

// Hostile counts in the default topology: the print stays inside the 4096
// bytes (whole branches of 224, nine elements a branch) and still prints
// each check line.
TEST_F(HarroUp, TopologyCountsBoundedByBuffer) {
  Up();
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  struct Case {
    u8 claimed;
    // 4096 / 224 leaves room for 18 whole branches (4032 bytes), so claims of 255 and 19 both stop
    // at 18. A claim of 12 fits and is printed in full.
    int branches;
  } cases[] = {{255, 18}, {19, 18}, {12, 12}};
  const auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    // Counts each occurrence by searching on from one character past the last match, until find
    // returns npos.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.claimed));
    model().faults().Set("sched.topo_overcount", c.claimed);
    (void)naltest::TakeDebugText();
    ASSERT_EQ(harro_print_sched_topology(pi_), HARRO_SUCCESS);
    const std::string text = naltest::TakeDebugText();
    const std::string claimed = std::to_string(c.claimed);
    // The newline in the pattern ends the number, so a claim can't match as the beginning of a
    // longer one. The claimed value is printed as received, even where fewer branches follow.
    EXPECT_EQ(count(text, "CHECK: num_branches unexpected " + claimed + "\n"), 1);
    EXPECT_EQ(count(text, "\tbranch "), c.branches);
    // Branches count from 0, so the last one printed has index c.branches - 1.
    EXPECT_EQ(count(text, "\tbranch " + std::to_string(c.branches - 1) + "\n"), 1);
    // The fault puts the same claim into the element count of each branch. Even 12 is above the
    // nine elements a branch can hold, so element 8 is the last in each of the three cases.
    EXPECT_EQ(count(text, "CHECK: num_elems unexpected " + claimed + "\n"), c.branches);
    EXPECT_EQ(count(text, "\t\telement 8\n"), c.branches);
    EXPECT_EQ(count(text, "\t\telement 9\n"), 0);
    EXPECT_EQ(count(text, "element type root port"), 1) << "the real branch comes first";
  }
  model().faults().Clear("sched.topo_overcount");
}

}  // namespace
}  // namespace harro_init_seq_test
