// Harro rule maintenance against the device model: markers and counters on
// MAC rules (and what a failed attach gives back), removing a VSI's
// filters, the transmit-rule refresh for the switch mode, the dump texts,
// and the replay of whole lists and of one VSI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harro_switch_adv_bed.h"
#include "nal_test_support.h"

namespace harro_switch_maint_test {
namespace {

using harro_switch_adv_bed::HarroSwitchBed;

// Joins the driver's own rule entries with the model's view of the firmware. The tests find an
// entry with these helpers, then look up its rule, list or large action in the model by the ids
// stored in it, so a wrong id on the driver's side shows as a mismatch.
class HarroMaintTest : public HarroSwitchBed {
 protected:
  // Compares all six address bytes and returns the driver's own entry, or null when no rule has
  // that address. The pointer must not be used after the rule is removed.
  harro_fltr_mgmt_list_entry* MacEntry(const std::vector<u8>& mac) {
    for (harro_fltr_mgmt_list_entry* e : Entries(HARRO_SW_LKUP_MAC)) {
      if (std::memcmp(e->fltr_info.l_data.mac.mac_addr, mac.data(), 6) == 0) return e;
    }
    return nullptr;
  }
  // The hardware VSIs of a VLAN rule's prune list in the firmware.
  std::vector<uint16_t> PruneList(const harro_fltr_mgmt_list_entry* e) {
    // An entry without a list and an entry whose list id the firmware no longer knows both give an
    // empty result, so a caller that must tell them apart has to check vsi_list_info itself.
    if (e->vsi_list_info == nullptr) return {};
    const auto list = sw().VsiList(e->vsi_list_info->vsi_list_id);
    return list ? list->vsis : std::vector<uint16_t>{};
  }
  // Moves every recipe's rule list onto its replay list, as the restore
  // prepares a replay.
  void MoveToReplay() {
    // Empties the replay lists first, because each of them is about to be taken over by a live
    // list.
    harro_free_replay_lists(hw());
    for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
      harro_sw_recipe* r = &hw()->switch_info->recp_list[i];
      // Moves the whole chain of entries in one step and leaves the live list empty, ready for the
      // replay to fill. The firmware's rules are not touched by the move.
      harro_list_replace_head(&r->filt_rules, &r->filt_replay_rules);
    }
  }
};

// The lowest bit of the first address byte tells the two apart: clear in 0x02 for unicast, set in
// 0x01 for multicast.
const std::vector<u8> kUcast = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::vector<u8> kMcast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// A rule carries one large action, a marker or a counter. The cases try each order of attaching
// them and then check that the entry, the large action and the rule still agree, also after a
// refused second step.
TEST_F(HarroMaintTest, MarkersAndCounters) {
  enum Op { kMarker5, kMarker6, kCounter };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<harro_status> want;
  };
  const Case cases[] = {
      {"a marker", {kMarker5}, {HARRO_SUCCESS}},
      {"the same marker twice", {kMarker5, kMarker5}, {HARRO_SUCCESS, HARRO_ERR_ALREADY_EXISTS}},
      {"another marker replaces it", {kMarker5, kMarker6}, {HARRO_SUCCESS, HARRO_SUCCESS}},
      {"a marker on a counted rule",
       {kCounter, kMarker5},
       {HARRO_SUCCESS, HARRO_ERR_INVALID_PARAMETER}},
      {"a counter on a marked rule",
       {kMarker5, kCounter},
       {HARRO_SUCCESS, HARRO_ERR_INVALID_PARAMETER}},
      {"a counter twice", {kCounter, kCounter}, {HARRO_SUCCESS, HARRO_ERR_ALREADY_EXISTS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    AddVsi(2);
    for (size_t i = 0; i < c.ops.size(); i++) {
      // Built anew for each step, as the call takes a pointer it can write through.
      harro_fltr_info f = Mac(2, kUcast);
      const harro_status got = c.ops[i] == kCounter ? harro_add_mac_rule_with_counter(hw(), &f)
                                                    : harro_add_mac_rule_with_marker(
                                                          hw(), &f, c.ops[i] == kMarker5 ? 5 : 6);
      EXPECT_EQ(got, c.want[i]) << "step " << i;
    }
    harro_fltr_mgmt_list_entry* e = MacEntry(kUcast);
    ASSERT_NE(e, nullptr) << "the rule stays";
    const Op first = c.ops[0];
    // Finds which action the rule should carry now. A refused last step leaves the first one in
    // place: counter then marker ends with the counter, while marker 5 then marker 6 ends with
    // marker 6. This holds for cases of at most two steps.
    const Op last_ok = c.want.back() == HARRO_SUCCESS ? c.ops.back() : first;
    // The index must be a real one before it is used to look up the large action.
    ASSERT_NE(e->lg_act_idx, HARRO_INVAL_LG_ACT_INDEX);
    const auto acts = sw().LargeAction(e->lg_act_idx);
    ASSERT_TRUE(acts.has_value());
    if (last_ok == kCounter) {
      ASSERT_EQ(acts->size(), 2u);
      // The counter index sits in bits 3 to 9 above the constant 7, so counter 2 would give 7 + 16
      // = 23.
      EXPECT_EQ((*acts)[1], 7 + ((u32{e->counter_index} << 3) & 0x3F8));
      EXPECT_EQ(e->sw_marker_id, HARRO_INVAL_SW_MARKER_ID);
    } else {
      ASSERT_EQ(acts->size(), 3u);
      const u16 marker = last_ok == kMarker5 ? 5 : 6;
      // The marker id starts at bit 3: marker 5 adds 0x28, which makes 0x38002D.
      EXPECT_EQ((*acts)[2], 0x380005u | u32{marker} << 3);
      EXPECT_EQ(e->sw_marker_id, marker);
    }
    const auto rule = sw().Rule(e->fltr_info.fltr_rule_id);
    ASSERT_TRUE(rule.has_value());
    // The rule holds the large action's index from bit 4 up, with 2 in its low bits: index 3 would
    // give 0x32.
    EXPECT_EQ(rule->act, 2 | ((u32{e->lg_act_idx} << 4) & 0x1FFF0)) << "the rule points at it";
  }
}

// A failed attach gives back what it took and removes the rule it made;
// a rule that existed before stays.
TEST_F(HarroMaintTest, AFailedAttachGivesBackWhatItTook) {
  struct Case {
    const char* name;
    bool counter;
    uint16_t dry;  // the pool that runs dry
    bool existed;
  };
  // The names tell the pools apart: 12 is where a marker's large action comes from, 11 a
  // counter's, and 1 holds the counters themselves.
  const Case cases[] = {
      {"marker, no large action", false, 12, false},
      {"counter, no counter", true, 1, false},
      {"counter, no large action", true, 11, false},
      {"counter on an existing rule, no large action", true, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    AddVsi(2);
    if (c.existed) {
      ASSERT_EQ(One(harro_add_mac_rules, Mac(2, kUcast)), HARRO_SUCCESS);
    }
    // Run dry after the earlier rule is in place, so that the attach is the step that fails.
    sw().SetPoolDry(c.dry, true);
    harro_fltr_info f = Mac(2, kUcast);
    const harro_status got = c.counter ? harro_add_mac_rule_with_counter(hw(), &f)
                                       : harro_add_mac_rule_with_marker(hw(), &f, 9);
    EXPECT_EQ(got, HARRO_ERR_AQ_ERROR);
    sw().SetPoolDry(c.dry, false);
    // Looks at all four pools, not just the dry one: a counter taken before the large action was
    // refused would otherwise stay in use unseen.
    for (uint16_t type : {1, 10, 11, 12}) {
      EXPECT_TRUE(sw().PoolInUse(type).empty()) << "type " << type;
    }
    // The driver's entry and the firmware's rule are checked separately, since either could be
    // left behind without the other.
    EXPECT_EQ(MacEntry(kUcast) != nullptr, c.existed);
    EXPECT_EQ(RulesOf(HARRO_SW_LKUP_MAC).size(), c.existed ? 1u : 0u);
  }
}

// Each call has one thing wrong: the reserved marker id 0xFFFF, a queue as target, a VLAN
// description, and a handle without a VSI. The empty rule table at the end shows that none of them
// got as far as making a rule.
TEST_F(HarroMaintTest, MarkerArguments) {
  Start();
  AddVsi(2);
  harro_fltr_info f = Mac(2, kUcast);
  EXPECT_EQ(harro_add_mac_rule_with_marker(hw(), &f, 0xFFFF), HARRO_ERR_INVALID_PARAMETER);
  f.fltr_act = HARRO_FWD_TO_Q;
  EXPECT_EQ(harro_add_mac_rule_with_marker(hw(), &f, 1), HARRO_ERR_INVALID_PARAMETER);
  harro_fltr_info g = Vlan(2, 5);
  EXPECT_EQ(harro_add_mac_rule_with_counter(hw(), &g), HARRO_ERR_INVALID_PARAMETER);
  harro_fltr_info h = Mac(7, kUcast);
  EXPECT_EQ(harro_add_mac_rule_with_counter(hw(), &h), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(sw().Rules().empty());
}

// Gives VSI 1 rules of its own and rules shared with VSI 2 in several lookups, then removes VSI 1
// from all of them in one call. Its own rules must go, and the shared ones must go on serving VSI
// 2.
TEST_F(HarroMaintTest, RemovingAVsisFiltersLeavesSharedRulesToTheOthers) {
  Start();
  AddVsi(1);
  const u16 b = AddVsi(2);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kMcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(2, kMcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kUcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, 10)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(2, 10)), HARRO_SUCCESS);
  // 0x05 is unicast receive plus multicast receive, so there are two promiscuous rules to remove.
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 1, 0x05, 0), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 1, true, &hw()->port_info[0]), HARRO_SUCCESS);
  const harro_fltr_mgmt_list_entry* shared = MacEntry(kMcast);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(shared->vsi_list_info, nullptr);
  // Saved now, because the entry gives up its list when it shrinks to one VSI and the id could not
  // be read from it afterwards.
  const u16 list_id = shared->vsi_list_info->vsi_list_id;

  harro_remove_vsi_fltr(hw(), 1);

  const auto macs = RulesOf(HARRO_SW_LKUP_MAC);
  ASSERT_EQ(macs.size(), 1u) << "the unicast rule went";
  EXPECT_EQ(sw().Targets(macs[0].index), std::vector<uint16_t>{b}) << "the shared rule is B's";
  EXPECT_FALSE(sw().VsiList(list_id).has_value()) << "its list freed";
  EXPECT_EQ(RulesOf(HARRO_SW_LKUP_VLAN).size(), 1u);
  ASSERT_EQ(Entries(HARRO_SW_LKUP_VLAN).size(), 1u);
  // Unlike the MAC rule, which now forwards straight to the VSI, a VLAN rule keeps its prune list
  // even for a single VSI.
  EXPECT_EQ(PruneList(Entries(HARRO_SW_LKUP_VLAN)[0]), std::vector<uint16_t>{b});
  EXPECT_TRUE(RulesOf(HARRO_SW_LKUP_PROMISC).empty());
  EXPECT_TRUE(Entries(HARRO_SW_LKUP_PROMISC).empty());
  // Outside multi-port mode the default lookup clears the port's default
  // through the logical port's rule.
  EXPECT_TRUE(RulesOf(HARRO_SW_LKUP_DFLT_VSI_LPORT).empty());
  EXPECT_EQ(hw()->port_info[0].dflt_vsi_num, HARRO_DFLT_VSI_INVAL);
}

TEST_F(HarroMaintTest, RemovingTheLogicalPortsDefault) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 1, true, &hw()->port_info[0]), HARRO_SUCCESS);
  // The messages checked below come out only while this mask is set; it is put back to 0 at the
  // end so that later tests stay quiet.
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  // VSI 2 is not the default of a port, so there is nothing to remove: the call logs a message and
  // VSI 1's rule stays.
  harro_remove_vsi_lookup_rules(hw(), 2, HARRO_SW_LKUP_DFLT_VSI_LPORT);
  EXPECT_NE(naltest::TakeDebugText().find("no port_info for vsi_handle 2\n"), std::string::npos);
  EXPECT_EQ(RulesOf(HARRO_SW_LKUP_DFLT_VSI_LPORT).size(), 1u);
  harro_remove_vsi_lookup_rules(hw(), 1, HARRO_SW_LKUP_DFLT_VSI_LPORT);
  EXPECT_TRUE(RulesOf(HARRO_SW_LKUP_DFLT_VSI_LPORT).empty());
  EXPECT_EQ(hw()->port_info[0].dflt_vsi_num, HARRO_DFLT_VSI_INVAL);
  // A lookup type the removal does not handle is reported by a message alone; the call returns no
  // status to check.
  harro_remove_vsi_lookup_rules(hw(), 1, HARRO_SW_LKUP_ADV_VSI_LIST);
  EXPECT_NE(naltest::TakeDebugText().find("Unsupported lookup type\n"), std::string::npos);
  NalSetDebugPrintMask(0);
}

TEST_F(HarroMaintTest, TransmitRulesFollowTheSwitchMode) {
  Start();
  AddVsi(1);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kUcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kMcast)), HARRO_SUCCESS);
  const u16 ucast_rule = MacEntry(kUcast)->fltr_info.fltr_rule_id;
  // With evb_veb at 1, as Start leaves it, a unicast transmit rule has no LAN enable.
  ASSERT_EQ(sw().Rule(ucast_rule)->act & HARRO_SINGLE_ACT_LAN_ENABLE, 0u) << "a VEB";
  // Changes only the driver's setting. The rules in the firmware keep the bits they were made with
  // until the refresh sends them again.
  hw()->evb_veb = 0;
  (void)TakeLog();
  ASSERT_EQ(harro_refresh_tx_rules_for_bridge_mode(hw()), HARRO_SUCCESS);
  const auto updates = Of(TakeLog(), harro_aqc_opc_update_sw_rules);
  // The multicast rule already had LAN enable in VEB mode, so its bits do not change and it needs
  // no update.
  EXPECT_EQ(updates.size(), 1u) << "the unicast rule only";
  EXPECT_NE(sw().Rule(ucast_rule)->act & HARRO_SINGLE_ACT_LAN_ENABLE, 0u);
  EXPECT_NE(sw().Rule(ucast_rule)->act & HARRO_SINGLE_ACT_LB_ENABLE, 0u);
}

TEST_F(HarroMaintTest, DumpTexts) {
  Start();
  AddVsi(1);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kUcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, 10)), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 1, true, &hw()->port_info[0]), HARRO_SUCCESS);
  const harro_fltr_mgmt_list_entry* mac = MacEntry(kUcast);
  const harro_fltr_mgmt_list_entry* vlan = Entries(HARRO_SW_LKUP_VLAN).at(0);
  const harro_port_info& pi = hw()->port_info[0];
  // Builds the expected text from the live records, because the rule and list ids are given out by
  // the firmware. Text beyond 511 characters would be cut off and fail the comparison.
  auto f = [](const char* fmt, auto... args) {
    char b[512];
    std::snprintf(b, sizeof(b), fmt, args...);
    return std::string(b);
  };
  struct Case {
    u32 lkup;
    std::string want;
  };
  // The first two types have no dump and print a fixed line. The others must match to the
  // character, tabs and padding included: %3d pads VSI number 2 to three places.
  const Case cases[] = {
      {9, "\tDump for this lookup type hasn't been implemented yet\n"},
      {11, "\tDump for this lookup type hasn't been implemented yet\n"},
      {HARRO_SW_LKUP_MAC,
       f("\tDump MAC hash list of lookup type 1\n\tmac: 02:11:22:33:44:55, vsi_count = 1, "
         "fw_act_flag = 2, lb_en = %d, lan_en = %d, filt_act = 0, filt_rule_id = %d\n",
         mac->fltr_info.lb_en, mac->fltr_info.lan_en, mac->fltr_info.fltr_rule_id)},
      {HARRO_SW_LKUP_VLAN,
       f("\tDump VLAN hash list of lookup type 4\n\tvlan_id = 10, vsi_count = 1, vsi_list_id = "
         "%d, fw_act_flag = 2, filt_act = 1, lb_en = %d, lan_en = %d, filt_rule_id = %d\n",
         vlan->fltr_info.fwd_id.vsi_list_id & 0x3FF, vlan->fltr_info.lb_en, vlan->fltr_info.lan_en,
         vlan->fltr_info.fltr_rule_id)},
      {HARRO_SW_LKUP_DFLT_VSI_LPORT,
       f("\tDefault VSI per logical port filters (lookup type 10, filter act = 0)\n"
         "\tport[ 0]: dflt_vsi_num = %3d, filt_rule_id = %d\n",
         pi.dflt_vsi_num, pi.dflt_vsi_rule_id)},
  };
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lkup);
    (void)naltest::TakeDebugText();
    harro_dump_rules(hw(), c.lkup);
    EXPECT_EQ(naltest::TakeDebugText(), c.want);
  }
  NalSetDebugPrintMask(0);
}

// The whole-list replay re-adds a VLAN rule VSI by VSI and makes its prune
// list again; a rule of one VSI comes back as it was.
TEST_F(HarroMaintTest, ReplayingTheRuleLists) {
  Start();
  // Hardware numbers in the order the VSIs join VLAN 10, which is also the order expected in the
  // prune list, both before and after the replay.
  std::vector<uint16_t> nums;
  for (u16 h : {1, 2, 3}) {
    nums.push_back(AddVsi(h));
    ASSERT_EQ(One(harro_add_vlan_rules, Vlan(h, 10)), HARRO_SUCCESS);
  }
  ASSERT_EQ(One(harro_add_mac_rules, Mac(2, kUcast)), HARRO_SUCCESS);
  // VLAN 10 is the only VLAN rule at this point, so entry 0 is that one.
  const u16 old_list = Entries(HARRO_SW_LKUP_VLAN).at(0)->vsi_list_info->vsi_list_id;
  ASSERT_EQ(sw().VsiList(old_list)->vsis, nums);
  // VSI 4's two VLANs share one prune list.
  const u16 d = AddVsi(4);
  for (u16 vid : {30, 40}) ASSERT_EQ(One(harro_add_vlan_rules, Vlan(4, vid)), HARRO_SUCCESS);
  // Entry 0 is now one of VSI 4's rules, since a newly added rule comes first in the list. The
  // count of 2 confirms that VLANs 30 and 40 use the same list before the replay starts.
  ASSERT_EQ(Entries(HARRO_SW_LKUP_VLAN).at(0)->vsi_list_info->ref_cnt, 2);

  ASSERT_EQ(harro_replay_rules(hw()), HARRO_SUCCESS);

  std::vector<harro_fltr_mgmt_list_entry*> vlans;
  for (harro_fltr_mgmt_list_entry* e : Entries(HARRO_SW_LKUP_VLAN)) {
    // Sorted out by VLAN id rather than by position, because the replay may change the order of
    // the rules.
    const u16 vid = e->fltr_info.l_data.vlan.vlan_id;
    if (vid == 10) {
      vlans.push_back(e);
    } else {
      EXPECT_EQ(PruneList(e), std::vector<uint16_t>{d}) << "VLAN " << vid;
    }
  }
  EXPECT_EQ(Entries(HARRO_SW_LKUP_VLAN).size(), 3u) << "both VLANs of the shared list";
  ASSERT_EQ(vlans.size(), 1u);
  // One entry with three VSIs, not three entries: the VSIs re-added one after the other were
  // joined into the same rule again.
  EXPECT_EQ(vlans[0]->vsi_count, 3);
  ASSERT_NE(vlans[0]->vsi_list_info, nullptr);
  const u16 list = vlans[0]->vsi_list_info->vsi_list_id;
  EXPECT_EQ(sw().VsiList(list)->vsis, nums) << "the prune list made again";
  // Bits 4 to 13 of the action hold the list id, so list 3 would read 0x30. This ties the
  // firmware's rule to the new list and not to the one from before the replay.
  EXPECT_EQ(sw().Rule(vlans[0]->fltr_info.fltr_rule_id)->act & 0x3FF0, u32{list} << 4);
  ASSERT_NE(MacEntry(kUcast), nullptr);
  // nums[1] belongs to handle 2, the one VSI that added the unicast address.
  EXPECT_EQ(sw().Targets(MacEntry(kUcast)->fltr_info.fltr_rule_id), std::vector<uint16_t>{nums[1]});
}

// One VSI's replay re-adds each of its rules from the replay lists,
// including every VLAN whose prune list it shares with other VLANs.
TEST_F(HarroMaintTest, ReplayingOneVsi) {
  Start();
  const u16 a = AddVsi(1);
  const u16 b = AddVsi(2);
  // VSI 1 ends up in two VLANs and shares VLAN 20 and the multicast address with VSI 2, so
  // replaying it alone has to rebuild shared rules in part.
  for (u16 vid : {10, 20}) ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, vid)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(2, 20)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kUcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, kMcast)), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(2, kMcast)), HARRO_SUCCESS);
  MoveToReplay();
  // Confirms that the live list is empty, so what is found there later was put back by the replay.
  ASSERT_TRUE(Entries(HARRO_SW_LKUP_VLAN).empty());

  // Brings back VSI 1's share alone. VLAN 20 has one VSI again until VSI 2 is replayed below.
  ASSERT_EQ(harro_replay_vsi_rules(hw(), 1), HARRO_SUCCESS);
  std::vector<u16> vids;
  for (auto* e : Entries(HARRO_SW_LKUP_VLAN)) vids.push_back(e->fltr_info.l_data.vlan.vlan_id);
  std::sort(vids.begin(), vids.end());
  EXPECT_EQ(vids, (std::vector<u16>{10, 20})) << "both VLANs of the shared prune list";
  ASSERT_EQ(harro_replay_vsi_rules(hw(), 2), HARRO_SUCCESS);
  for (auto* e : Entries(HARRO_SW_LKUP_VLAN)) {
    // VLAN 20 must have both VSIs back, with the one replayed first in front; VLAN 10 was never
    // VSI 2's.
    const std::vector<uint16_t> want = e->fltr_info.l_data.vlan.vlan_id == 20
                                           ? std::vector<uint16_t>{a, b}
                                           : std::vector<uint16_t>{a};
    EXPECT_EQ(PruneList(e), want);
    EXPECT_EQ(sw().Rule(e->fltr_info.fltr_rule_id)->act & 0x3FF0,
              u32{e->vsi_list_info->vsi_list_id} << 4);
  }
  ASSERT_NE(MacEntry(kMcast), nullptr);
  EXPECT_EQ(sw().Targets(MacEntry(kMcast)->fltr_info.fltr_rule_id), (std::vector<uint16_t>{a, b}));
  EXPECT_EQ(sw().Targets(MacEntry(kUcast)->fltr_info.fltr_rule_id), std::vector<uint16_t>{a});
  // No VSI exists under handle 9, so the replay refuses it.
  EXPECT_EQ(harro_replay_vsi_rules(hw(), 9), HARRO_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace harro_switch_maint_test
