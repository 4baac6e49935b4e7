// Harro default-VSI, promiscuous, maintenance, recipe and advanced-rule
// code: the cases a reading of the code beside its behaviour found
// untested, against the device model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "harro_switch_adv_bed.h"
#include "nal_test_support.h"
#include "nalos.h"

namespace harro_switch_adv_review_test {
namespace {

using harro_switch_adv_bed::HarroSwitchBed;
using harro_switch_adv_bed::Lookup;
using harro_switch_adv_bed::RuleInfo;

uint64_t AnswerWith(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

class SwitchReview : public HarroSwitchBed {
 protected:
  bool HasRule(u16 index) { return sw().Rule(index).has_value(); }
  // A package whose plain profile has outer MAC 1@0,2,4, IPv4 32@12,16,18
  // and TCP 49@0,2 from word 10 on (words 1-6 are those of the predefined
  // recipes), every other word free; VSIs 1-3.
  void StartWithRules(std::vector<sim::harro::FpxFieldVector> vectors = {}) {
    Start();
    if (vectors.empty()) {
      sim::harro::FpxFieldVector plain(48);
      const std::pair<uint8_t, uint16_t> words[] = {{1, 0},   {1, 2},   {1, 4},  {32, 12},
                                                    {32, 16}, {32, 18}, {49, 0}, {49, 2}};
      for (size_t i = 0; i < std::size(words); i++)
        plain[10 + i] = {words[i].first, words[i].second};
      vectors.push_back(plain);
    }
    LoadPackage(vectors);
    for (u16 h : {1, 2, 3}) AddVsi(h);
  }
  harro_status AddAdv(const std::vector<harro_adv_lkup_elem>& l, harro_adv_rule_info info,
                      harro_rule_query_data* out = nullptr) {
    return harro_add_adv_rule(hw(), l.data(), static_cast<u16>(l.size()), &info, out);
  }
  harro_status RemoveAdv(const std::vector<harro_adv_lkup_elem>& l, harro_adv_rule_info info) {
    return harro_rem_adv_rule(hw(), l.data(), static_cast<u16>(l.size()), &info);
  }
  harro_sw_recipe& Recp(u16 rid) { return hw()->switch_info->recp_list[rid]; }
};

// ---- Default VSI and promiscuous rules ----

// Each direction keeps the rule index the firmware gave it, and a clear
// removes that direction's rule only. A rule made first keeps the indexes
// away from 0.
TEST_F(SwitchReview, DefaultVsiRuleIdsPerDirection) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 1, HARRO_PROMISC_UCAST_RX, 0), HARRO_SUCCESS);
  harro_port_info* pi = &hw()->port_info[0];
  ASSERT_EQ(harro_cfg_dflt_vsi(pi, 1, true, HARRO_FLTR_RX), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_dflt_vsi(pi, 2, true, HARRO_FLTR_TX), HARRO_SUCCESS);
  const u16 rx = pi->dflt_rx_vsi_rule_id, tx = pi->dflt_tx_vsi_rule_id;
  ASSERT_NE(rx, tx);
  ASSERT_TRUE(HasRule(rx));
  ASSERT_TRUE(HasRule(tx));
  EXPECT_EQ(sw().Rule(rx)->recipe, HARRO_SW_LKUP_DFLT);
  EXPECT_EQ(sw().Rule(rx)->type, 0);
  EXPECT_EQ(sw().Rule(tx)->type, 1);
  EXPECT_EQ(sw().Targets(tx), (std::vector<uint16_t>{harro_get_hw_vsi_num(hw(), 2)}));

  ASSERT_EQ(harro_cfg_dflt_vsi(pi, 1, false, HARRO_FLTR_RX), HARRO_SUCCESS);
  EXPECT_FALSE(HasRule(rx));
  EXPECT_TRUE(HasRule(tx)) << "the other direction's rule stays";
  ASSERT_EQ(harro_cfg_dflt_vsi(pi, 2, false, HARRO_FLTR_TX), HARRO_SUCCESS);
  EXPECT_FALSE(HasRule(tx));
  EXPECT_EQ(RulesOf(HARRO_SW_LKUP_DFLT).size(), 0u);
}

// The first rule the firmware refuses ends the mask's walk with its error.
TEST_F(SwitchReview, PromiscuousStopsAtTheFirstRefusal) {
  Start();
  AddVsi(1);
  model().faults().Set("aq.answer", AnswerWith(0x02A0, 16));
  EXPECT_EQ(harro_set_vsi_promisc(hw(), 1, HARRO_PROMISC_UCAST_RX | HARRO_PROMISC_UCAST_TX, 0),
            HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(Entries(HARRO_SW_LKUP_PROMISC).size(), 0u);
}

// Reading and clearing look at this VSI's rules only.
TEST_F(SwitchReview, PromiscuousOfOneVsiAmongOthers) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 1, HARRO_PROMISC_UCAST_RX, 0), HARRO_SUCCESS);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 2, HARRO_PROMISC_MCAST_RX | HARRO_PROMISC_BCAST_TX, 0),
            HARRO_SUCCESS);
  u8 mask = 0;
  u16 vid = 99;
  ASSERT_EQ(harro_get_vsi_promisc(hw(), 1, &mask, &vid), HARRO_SUCCESS);
  EXPECT_EQ(mask, HARRO_PROMISC_UCAST_RX);
  EXPECT_EQ(vid, 0);

  // A clear of every class for VSI 1 leaves VSI 2's rules.
  ASSERT_EQ(harro_clear_vsi_promisc(hw(), 1, 0x3F, 0), HARRO_SUCCESS);
  ASSERT_EQ(harro_get_vsi_promisc(hw(), 2, &mask, &vid), HARRO_SUCCESS);
  EXPECT_EQ(mask, HARRO_PROMISC_MCAST_RX | HARRO_PROMISC_BCAST_TX);
  EXPECT_EQ(RulesOf(HARRO_SW_LKUP_PROMISC).size(), 2u);
}

// A mask with the transmit VLAN bit (and not the receive one) is cleared
// from the promiscuous-VLAN list. (The rule of mask 0x80 alone has the
// all-zero address, which reads back as unicast: its mask is 0x82.)
TEST_F(SwitchReview, TransmitVlanMaskClearsItsList) {
  Start();
  AddVsi(1);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 1, HARRO_PROMISC_VLAN_TX, 7), HARRO_SUCCESS);
  ASSERT_EQ(RulesOf(HARRO_SW_LKUP_PROMISC_VLAN).size(), 1u);
  const u8 mask = HARRO_PROMISC_VLAN_TX | HARRO_PROMISC_UCAST_TX;
  ASSERT_EQ(harro_clear_vsi_promisc(hw(), 1, mask, 7), HARRO_SUCCESS);
  EXPECT_EQ(RulesOf(HARRO_SW_LKUP_PROMISC_VLAN).size(), 0u);
  EXPECT_EQ(Entries(HARRO_SW_LKUP_PROMISC_VLAN).size(), 0u);
}

// ---- Maintenance ----

// Removing a VSI's filters reaches every lookup list it has rules in.
TEST_F(SwitchReview, RemovingAVsisFiltersEmptiesEveryLookup) {
  Start();
  AddVsi(1);
  AddVsi(2);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, {0x00, 0x1B, 0x21, 1, 2, 3})), HARRO_SUCCESS);
  harro_fltr_info mv = Filter(HARRO_SW_LKUP_MAC_VLAN, 1);
  const u8 mac[6] = {0x00, 0x1B, 0x21, 4, 5, 6};
  std::memcpy(mv.l_data.mac_vlan.mac_addr, mac, 6);
  mv.l_data.mac_vlan.vlan_id = 12;
  ASSERT_EQ(One(harro_add_mac_vlan_rules, mv), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, 5)), HARRO_SUCCESS);
  harro_fltr_info eth = Filter(HARRO_SW_LKUP_ETHERTYPE, 1, HARRO_FLTR_RX);
  eth.l_data.ethertype_mac.ethertype = 0x88CC;
  ASSERT_EQ(One(harro_add_eth_rules, eth), HARRO_SUCCESS);
  harro_fltr_info em = Filter(HARRO_SW_LKUP_ETHERTYPE_MAC, 1, HARRO_FLTR_RX);
  em.l_data.ethertype_mac.ethertype = 0x0806;
  std::memcpy(em.l_data.ethertype_mac.mac_addr, mac, 6);
  ASSERT_EQ(One(harro_add_eth_rules, em), HARRO_SUCCESS);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 1, HARRO_PROMISC_UCAST_RX, 0), HARRO_SUCCESS);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 1, HARRO_PROMISC_UCAST_RX | HARRO_PROMISC_VLAN_RX, 10),
            HARRO_SUCCESS);
  // One rule of the other VSI stays.
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 2, HARRO_PROMISC_MCAST_RX, 0), HARRO_SUCCESS);

  harro_remove_vsi_fltr(hw(), 1);
  for (u8 lkup :
       {HARRO_SW_LKUP_MAC, HARRO_SW_LKUP_MAC_VLAN, HARRO_SW_LKUP_VLAN, HARRO_SW_LKUP_ETHERTYPE,
        HARRO_SW_LKUP_ETHERTYPE_MAC, HARRO_SW_LKUP_PROMISC_VLAN}) {
    SCOPED_TRACE(static_cast<int>(lkup));
    EXPECT_EQ(Entries(lkup).size(), 0u);
    EXPECT_EQ(RulesOf(lkup).size(), 0u);
  }
  EXPECT_EQ(Entries(HARRO_SW_LKUP_PROMISC).size(), 1u);
  ASSERT_EQ(RulesOf(HARRO_SW_LKUP_PROMISC).size(), 1u);
  EXPECT_EQ(sw().Targets(RulesOf(HARRO_SW_LKUP_PROMISC)[0].index),
            (std::vector<uint16_t>{harro_get_hw_vsi_num(hw(), 2)}));
}

// The switch-mode refresh updates the transmit unicast rules only, and the
// first refusal ends it with its error.
TEST_F(SwitchReview, RefreshTakesTransmitUnicastAndStopsAtARefusal) {
  Start();
  AddVsi(1);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, {0x00, 0x1B, 0x21, 1, 2, 3})), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, {0x00, 0x1B, 0x21, 1, 2, 4})), HARRO_SUCCESS);
  harro_fltr_list_entry rx;
  std::memset(&rx, 0, sizeof(rx));
  rx.fltr_info = Mac(1, {0x00, 0x1B, 0x21, 1, 2, 5});
  rx.fltr_info.flag = HARRO_FLTR_RX;
  ASSERT_EQ(harro_add_rule(hw(), HARRO_SW_LKUP_MAC, &rx), HARRO_SUCCESS);
  (void)TakeLog();
  ASSERT_EQ(harro_refresh_tx_rules_for_bridge_mode(hw()), HARRO_SUCCESS);
  EXPECT_EQ(Of(TakeLog(), harro_aqc_opc_update_sw_rules).size(), 2u) << "not the receive rule";

  model().faults().Set("aq.answer", AnswerWith(harro_aqc_opc_update_sw_rules, 16));
  EXPECT_EQ(harro_refresh_tx_rules_for_bridge_mode(hw()), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(Of(TakeLog(), harro_aqc_opc_update_sw_rules).size(), 1u);
}

// The logical port dump lists the ports that have a default VSI only.
TEST_F(SwitchReview, LogicalPortDumpWithoutDefault) {
  Start();
  AddVsi(1);
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  harro_dump_rules(hw(), HARRO_SW_LKUP_DFLT_VSI_LPORT);
  EXPECT_EQ(naltest::TakeDebugText(),
            "\tDefault VSI per logical port filters (lookup type 10, filter act = 0)\n");
  NalSetDebugPrintMask(0);
}

// A VLAN rule of one VSI is replayed through the VLAN add: it gets a prune
// list of its own again, recorded with the rule.
TEST_F(SwitchReview, ReplayedVlanRuleOfOneVsiGetsItsList) {
  Start();
  const u16 a = AddVsi(1);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, 30)), HARRO_SUCCESS);
  ASSERT_EQ(harro_replay_rules(hw()), HARRO_SUCCESS);
  const auto vlans = Entries(HARRO_SW_LKUP_VLAN);
  ASSERT_EQ(vlans.size(), 1u);
  ASSERT_NE(vlans[0]->vsi_list_info, nullptr);
  EXPECT_EQ(vlans[0]->vsi_list_info->ref_cnt, 1);
  EXPECT_EQ(sw().Targets(vlans[0]->fltr_info.fltr_rule_id), (std::vector<uint16_t>{a}));
}

// Freeing the rule lists empties every list.
TEST_F(SwitchReview, FreeingTheRuleLists) {
  Start();
  AddVsi(1);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, {0x01, 0, 0x5E, 0, 0, 1})), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, 3)), HARRO_SUCCESS);
  harro_free_rule_lists(hw());
  EXPECT_TRUE(Entries(HARRO_SW_LKUP_MAC).empty());
  EXPECT_TRUE(Entries(HARRO_SW_LKUP_VLAN).empty());
}

// A marker the firmware refuses gives its large action back.
TEST_F(SwitchReview, RefusedMarkerGivesItsLargeActionBack) {
  Start();
  AddVsi(2);
  harro_fltr_info f = Mac(2, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
  model().faults().Set("aq.answer", AnswerWith(harro_aqc_opc_update_sw_rules, 16));
  EXPECT_EQ(harro_add_mac_rule_with_marker(hw(), &f, 9), HARRO_ERR_AQ_ERROR);
  EXPECT_TRUE(sw().PoolInUse(HARRO_AQC_RES_TYPE_WIDE_TABLE_4).empty());
  EXPECT_TRUE(sw().Rules().empty()) << "the rule made for it goes too";
}

// The whole-list replay ends at the first refusal.
TEST_F(SwitchReview, ReplayStopsAtTheFirstRefusal) {
  Start();
  AddVsi(1);
  ASSERT_EQ(One(harro_add_mac_rules, Mac(1, {0x01, 0, 0x5E, 0, 0, 1})), HARRO_SUCCESS);
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(1, 3)), HARRO_SUCCESS);
  (void)TakeLog();
  model().faults().Set("aq.answer", AnswerWith(harro_aqc_opc_add_sw_rules, 16));
  EXPECT_EQ(harro_replay_rules(hw()), HARRO_ERR_AQ_ERROR);
  // The MAC list (recipe 1) failed; the VLAN list (recipe 4) was not tried.
  EXPECT_TRUE(Of(TakeLog(), harro_aqc_opc_alloc_res).empty()) << "no prune list asked for";
}

// ---- Recipes ----

// A recipe read back takes its words from the field vector of the profile
// it is mapped to.
TEST_F(SwitchReview, ReadBackWordsOfTheMappedProfile) {
  sim::harro::FpxFieldVector p0(48), p1(48);
  p0[1] = {1, 0};
  p1[1] = {4, 6};
  StartWithRules({p0, p1});
  sim::harro::RecipeElement e{};
  e[0] = 40;
  e[4 + 5] = 1;  // bitmap bit 40
  e[16] = 40 | 0x80;
  e[17] = 0;
  e[18] = 1;
  for (int i = 19; i < 22; i++) e[i] = 0x80;
  recipes().SetRecipe(40, e);
  recipes().SetProfileRecipes(1, uint64_t{1} << 40);
  bool refresh = true;
  ASSERT_EQ(harro_get_recp_frm_fw(hw(), hw()->switch_info->recp_list, 40, &refresh), HARRO_SUCCESS);
  const harro_prot_lkup_ext& words = Recp(40).lkup_exts;
  ASSERT_EQ(words.n_val_words, 1);
  EXPECT_EQ(words.fv_words[0].prot_id, 4);
  EXPECT_EQ(words.fv_words[0].off, 6);
}

// The recipe read asks for the whole table or nothing.
TEST_F(SwitchReview, RecipeReadTakesTheWholeTable) {
  Start();
  std::vector<harro_aqc_recipe_data_elem> buf(HARRO_MAX_NUM_RECIPES);
  u16 count = 10;
  EXPECT_EQ(harro_aq_get_recipe(hw(), buf.data(), &count, 1, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
  count = HARRO_MAX_NUM_RECIPES;
  ASSERT_EQ(harro_aq_get_recipe(hw(), buf.data(), &count, 1, nullptr), HARRO_SUCCESS);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get16(18), 1) << "the recipe asked for";
  EXPECT_EQ(count, 1);
}

// A result slot counts as used only when the element marks it valid.
TEST_F(SwitchReview, ResultSlotOnlyWhenValid) {
  Start();
  harro_sw_recipe recp;
  std::memset(&recp, 0, sizeof(recp));
  harro_aqc_recipe_data_elem e;
  std::memset(&e, 0, sizeof(e));
  e.result_indx = 5;
  harro_set_recp_result_bit(&e, &recp);
  EXPECT_FALSE(harro_is_any_bit_set(recp.res_idxs, HARRO_MAX_FV_WORDS));
  e.result_indx = 0x80 | 5;
  harro_set_recp_result_bit(&e, &recp);
  EXPECT_TRUE(harro_is_bit_set(recp.res_idxs, 5));
}

// A chain read back: the root is the element with bit 7 of its root byte;
// a word index of 48 (one past the field vector) is refused.
TEST_F(SwitchReview, ReadBackRootAndWordBound) {
  Start();
  harro_aqc_recipe_data_elem elems[2];
  std::memset(elems, 0, sizeof(elems));
  for (auto& e : elems) {
    for (u8& idx : e.lkup_indx) idx = 0x80;
    e.lkup_indx[0] = 0;
  }
  elems[0].recipe_indx = 30;
  elems[0].lkup_indx[1] = 47;
  elems[0].result_indx = 0x80 | 2;
  elems[1].recipe_indx = 31;
  elems[1].rid = 0x80 | 31;
  elems[1].lkup_indx[1] = 2;
  harro_sw_recipe* recps = hw()->switch_info->recp_list;
  ASSERT_EQ(harro_recp_from_elems(hw(), recps, 31, elems, 2), HARRO_SUCCESS);
  EXPECT_TRUE(recps[31].is_root);
  EXPECT_FALSE(recps[30].is_root);
  EXPECT_EQ(recps[31].root_rid, 31);

  elems[0].lkup_indx[2] = 48;
  EXPECT_EQ(harro_recp_from_elems(hw(), recps, 33, elems, 2), HARRO_ERR_OUT_OF_RANGE);
  EXPECT_FALSE(recps[33].recp_created);
}

// Words of the same headers at other offsets are another recipe; four words
// are one group, one recipe.
TEST_F(SwitchReview, RecipeWordsByOffsetAndFourToAGroup) {
  StartWithRules();
  (void)TakeLog();
  harro_rule_query_data dst{}, src{};
  ASSERT_EQ(
      AddAdv({Lookup(HARRO_IPV4_OFOS, {{8, 0x0A00}, {9, 1}}), Lookup(HARRO_TCP_IL, {{1, 80}})},
             RuleInfo(1), &dst),
      HARRO_SUCCESS);
  // The recipe goes to the firmware under the change lock (resource 3).
  const auto log = TakeLog();
  const auto add = std::find_if(log.begin(), log.end(), [](const sim::aq::LoggedCommand& c) {
    return c.desc.opcode() == 0x0290;
  });
  ASSERT_NE(add, log.end());
  const auto lock = std::find_if(log.begin(), add, [](const sim::aq::LoggedCommand& c) {
    return c.desc.opcode() == 0x0008 && c.desc.Get16(16) == 3;
  });
  EXPECT_NE(lock, add) << "the lock is taken before the add";
  ASSERT_EQ(
      AddAdv({Lookup(HARRO_IPV4_OFOS, {{6, 0x0A00}, {9, 1}}), Lookup(HARRO_TCP_IL, {{1, 80}})},
             RuleInfo(1), &src),
      HARRO_SUCCESS);
  EXPECT_NE(src.rid, dst.rid) << "word 6 is not word 8";

  harro_rule_query_data four{};
  ASSERT_EQ(
      AddAdv({Lookup(HARRO_IPV4_OFOS, {{6, 1}, {8, 2}, {9, 3}}), Lookup(HARRO_TCP_IL, {{0, 4}})},
             RuleInfo(2), &four),
      HARRO_SUCCESS);
  EXPECT_FALSE(Recp(four.rid).big_recp);
  EXPECT_EQ(Recp(four.rid).n_grp_count, 1);
  EXPECT_EQ(Recp(four.rid).n_ext_words, 4);
  // Lookup 0 is the switch id, its mask 0x00FF.
  const auto elem = recipes().Recipe(four.rid);
  ASSERT_TRUE(elem.has_value());
  EXPECT_EQ((*elem)[17], 0);
  EXPECT_EQ((*elem)[22] | (*elem)[23] << 8, 0x00FF);
}

// A chain of a UDP-tunnel rule: the root reads each result slot with the
// whole mask, and the tunnel flag word after them.
TEST_F(SwitchReview, TunnelChainRootReadsTheFlag) {
  sim::harro::FpxFieldVector plain(48), tun(48);
  plain[10] = {1, 0};
  tun[10] = {4, 0};
  tun[11] = {4, 2};
  tun[12] = {52, 12};
  tun[13] = {4, 4};
  tun[14] = {4, 6};
  StartWithRules({plain, tun});
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_SUCCESS);
  harro_rule_query_data added{};
  ASSERT_EQ(AddAdv({Lookup(HARRO_MAC_IL, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}),
                    Lookup(HARRO_VXLAN, {{2, 7}})},
                   RuleInfo(1, HARRO_SW_TUN_VXLAN), &added),
            HARRO_SUCCESS);
  ASSERT_TRUE(Recp(added.rid).big_recp);
  const auto root = recipes().Recipe(added.rid);
  ASSERT_TRUE(root.has_value());
  auto mask = [&](int j) { return (*root)[22 + 2 * j] | (*root)[23 + 2 * j] << 8; };
  EXPECT_EQ(mask(1), 0xFFFF);
  EXPECT_EQ(mask(2), 0xFFFF);
  EXPECT_EQ((*root)[20], HARRO_TUN_FLAG_FV_IND);
  EXPECT_EQ(mask(3), 0x00FF);
  // The tunnel flag is also a word of the recipe, masked to its low byte.
  const harro_prot_lkup_ext& words = Recp(added.rid).lkup_exts;
  ASSERT_EQ(words.n_val_words, 6);
  EXPECT_EQ(words.fv_words[5].prot_id, 0xFF);
  EXPECT_EQ(words.fv_words[5].off, 42);
  EXPECT_EQ(words.field_mask[5], 0x00FF);
}

// A word the profile's field vector lacks is refused; a recipe the
// firmware refuses gives its ids back.
TEST_F(SwitchReview, RecipeWordsMissingAndRecipesRefused) {
  sim::harro::FpxFieldVector plain(48);
  plain[10] = {49, 2};
  StartWithRules({plain});
  EXPECT_EQ(AddAdv({Lookup(HARRO_TCP_IL, {{0, 1}})}, RuleInfo(1)), HARRO_ERR_INVALID_PARAMETER)
      << "TCP word 0 is not in the field vector";
  EXPECT_TRUE(sw().PoolInUse(HARRO_AQC_RES_TYPE_RECIPE).empty());
  model().faults().Set("aq.answer", AnswerWith(0x0290, 16));
  EXPECT_EQ(AddAdv({Lookup(HARRO_TCP_IL, {{1, 1}})}, RuleInfo(1)), HARRO_ERR_AQ_ERROR);
  EXPECT_TRUE(sw().PoolInUse(HARRO_AQC_RES_TYPE_RECIPE).empty());
}

// Too few result slots refuse the chain before any recipe id is asked for.
TEST_F(SwitchReview, TooFewSlotsAskNoIds) {
  StartWithRules({harro_switch_adv_bed::OneFreeWordVector()});
  (void)TakeLog();
  EXPECT_EQ(AddAdv({Lookup(HARRO_MAC_OFOS, {{0, 1}, {1, 2}, {2, 3}}),
                    Lookup(HARRO_IPV4_OFOS, {{8, 4}, {9, 5}})},
                   RuleInfo(1)),
            HARRO_ERR_MAX_LIMIT);
  EXPECT_TRUE(Of(TakeLog(), 0x0208).empty());
}

// ---- Advanced rules ----

// The action words of the other actions: drop, queue, queue group.
TEST_F(SwitchReview, AdvancedRuleActionWords) {
  StartWithRules();
  struct Case {
    const char* name;
    u32 act;
    u16 target;
    u8 qgrp;
    u32 want;
  };
  const Case cases[] = {
      {"drop", HARRO_DROP_PACKET, 0, 0, 0x0C | 0x60000},
      {"queue", HARRO_FWD_TO_Q, 33, 0, 0x0C | 1 | 33u << 4},
      {"queue group of 16", HARRO_FWD_TO_QGRP, 40, 16, 0x0C | 1 | 40u << 4 | 4u << 15},
  };
  u16 port = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harro_adv_rule_info info = RuleInfo(1);
    info.fltr_act = c.act;
    info.fwd_id = c.target;
    info.qgrp_size = c.qgrp;
    info.src = 0x55;  // a receive rule's source is the port, whatever this says
    harro_rule_query_data added{};
    ASSERT_EQ(AddAdv({Lookup(HARRO_TCP_IL, {{1, port++}})}, info, &added), HARRO_SUCCESS);
    ASSERT_TRUE(sw().Rule(added.rule_id).has_value());
    EXPECT_EQ(sw().Rule(added.rule_id)->act, c.want);
    EXPECT_EQ(sw().Rule(added.rule_id)->recipe, added.rid);
    EXPECT_EQ(sw().Rule(added.rule_id)->src, hw()->port_info[0].lport);
  }
}

// The template follows the lookups and the tunnel type.
TEST_F(SwitchReview, TemplateChoice) {
  sim::harro::FpxFieldVector plain(48), udp_tun(48), gre(48);
  plain[10] = {40, 0};  // outer IPv6
  plain[11] = {53, 2};  // inner UDP
  plain[12] = {49, 2};  // TCP
  udp_tun[10] = {52, 12};
  udp_tun[11] = {49, 2};
  gre[10] = {64, 0};
  gre[11] = {49, 2};
  StartWithRules({plain, udp_tun, gre});
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_SUCCESS);
  struct Case {
    const char* name;
    std::vector<harro_adv_lkup_elem> lkups;
    u32 tun;
    size_t length;
  };
  const Case cases[] = {
      {"IPv6 with UDP",
       {Lookup(HARRO_IPV6_OFOS, {{0, 0x6000}}), Lookup(HARRO_UDP_ILOS, {{1, 53}})},
       HARRO_NON_TUN,
       64},
      {"UDP tunnel with TCP", {Lookup(HARRO_TCP_IL, {{1, 80}})}, HARRO_SW_TUN_VXLAN, 104},
      {"GRE with TCP", {Lookup(HARRO_TCP_IL, {{1, 81}})}, HARRO_SW_TUN_NVGRE, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)TakeLog();
    ASSERT_EQ(AddAdv(c.lkups, RuleInfo(1, c.tun)), HARRO_SUCCESS);
    const auto adds = Of(TakeLog(), harro_aqc_opc_add_sw_rules);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].buffer.size(), 16 + c.length);
  }
}

// Removal builds the same words as the add: 21 masked words are refused.
TEST_F(SwitchReview, RemovalOfTooManyWords) {
  StartWithRules();
  harro_adv_lkup_elem v6 = Lookup(HARRO_IPV6_OFOS, {});
  for (int j = 0; j < 20; j++) v6.m_u[j] = 0xFFFF;
  const std::vector<harro_adv_lkup_elem> l = {v6, Lookup(HARRO_TCP_IL, {{1, 80}})};
  EXPECT_EQ(RemoveAdv(l, RuleInfo(1)), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(AddAdv(l, RuleInfo(1)), HARRO_ERR_INVALID_PARAMETER);
}

// Rules without a tunnel map to the plain profiles only.
TEST_F(SwitchReview, PlainRulesTakePlainProfiles) {
  sim::harro::FpxFieldVector plain(48), udp_tun(48);
  plain[10] = {49, 2};
  udp_tun[10] = {52, 12};
  udp_tun[11] = {49, 2};
  StartWithRules({plain, udp_tun});
  harro_rule_query_data added{};
  ASSERT_EQ(AddAdv({Lookup(HARRO_TCP_IL, {{1, 80}})}, RuleInfo(1), &added), HARRO_SUCCESS);
  EXPECT_EQ(recipes().ProfileRecipes(0) >> added.rid & 1, 1u);
  EXPECT_EQ(recipes().ProfileRecipes(1), 0u) << "not the tunnel profile";
}

// A partly masked word keeps the template's bits outside its mask; a
// header the template lacks is refused.
TEST_F(SwitchReview, LookupsLaidOverTheTemplate) {
  sim::harro::FpxFieldVector plain(48);
  plain[10] = {32, 2};
  plain[11] = {49, 2};
  plain[12] = {96, 2};  // SCTP
  StartWithRules({plain});
  (void)TakeLog();
  harro_adv_lkup_elem ip = Lookup(HARRO_IPV4_OFOS, {{1, 0x1234}});
  ip.m_u[1] = 0;
  const u8 mask[2] = {0xFF, 0x00};  // the first byte only
  std::memcpy(&ip.m_u[1], mask, 2);
  harro_rule_query_data added{};
  ASSERT_EQ(AddAdv({ip, Lookup(HARRO_TCP_IL, {{1, 80}})}, RuleInfo(1), &added), HARRO_SUCCESS);
  // The recipe's masks are the words' masks byte-swapped.
  const auto elem = recipes().Recipe(added.rid);
  ASSERT_TRUE(elem.has_value());
  EXPECT_EQ((*elem)[18], 10) << "field-vector word 10";
  EXPECT_EQ((*elem)[24] | (*elem)[25] << 8, 0xFF00);
  const auto adds = Of(TakeLog(), harro_aqc_opc_add_sw_rules);
  ASSERT_EQ(adds.size(), 1u);
  // The IPv4 TCP template: IPv4 at 14, its total length 0x0028.
  EXPECT_EQ(adds[0].buffer.at(16 + 16), 0x12);
  EXPECT_EQ(adds[0].buffer.at(16 + 17), 0x28);

  EXPECT_EQ(AddAdv({Lookup(HARRO_SCTP_IL, {{1, 9}})}, RuleInfo(1)), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(Of(TakeLog(), harro_aqc_opc_add_sw_rules).empty());
}

// The second UDP-tunnel kind takes its own tunnel's port.
TEST_F(SwitchReview, SecondTunnelKindNeedsItsTunnel) {
  sim::harro::FpxFieldVector plain(48), udp_tun(48);
  plain[10] = {1, 0};
  udp_tun[10] = {52, 12};
  udp_tun[11] = {4, 0};
  StartWithRules({plain, udp_tun});
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 4789), HARRO_SUCCESS);
  const std::vector<harro_adv_lkup_elem> l = {Lookup(HARRO_MAC_IL, {{0, 0x0211}})};
  EXPECT_EQ(AddAdv(l, RuleInfo(1, HARRO_SW_TUN_GENEVE)), HARRO_ERR_WRONG_CONFIGURATION);
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_GENEVE, 6081), HARRO_SUCCESS);
  (void)TakeLog();
  ASSERT_EQ(AddAdv(l, RuleInfo(1, HARRO_SW_TUN_GENEVE)), HARRO_SUCCESS);
  const auto adds = Of(TakeLog(), harro_aqc_opc_add_sw_rules);
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].buffer.at(16 + 36), 6081 >> 8);
  EXPECT_EQ(adds[0].buffer.at(16 + 37), 6081 & 0xFF);
}

// Rules of other directions are other rules; the same VSI twice is refused.
TEST_F(SwitchReview, AdvancedRulesByDirectionAndVsi) {
  StartWithRules();
  const std::vector<harro_adv_lkup_elem> l = {Lookup(HARRO_TCP_IL, {{1, 443}})};
  harro_rule_query_data rx{}, tx{};
  ASSERT_EQ(AddAdv(l, RuleInfo(1), &rx), HARRO_SUCCESS);
  EXPECT_EQ(AddAdv(l, RuleInfo(1)), HARRO_ERR_ALREADY_EXISTS);
  harro_adv_rule_info out = RuleInfo(2);
  out.rx = 0;
  out.flags_info = HARRO_FLTR_TX;
  ASSERT_EQ(AddAdv(l, out, &tx), HARRO_SUCCESS);
  EXPECT_NE(tx.rule_id, rx.rule_id);
  EXPECT_EQ(sw().Targets(rx.rule_id), (std::vector<uint16_t>{harro_get_hw_vsi_num(hw(), 1)}));
  EXPECT_EQ(sw().Targets(tx.rule_id), (std::vector<uint16_t>{harro_get_hw_vsi_num(hw(), 2)}));
  EXPECT_EQ(sw().Rule(tx.rule_id)->src, harro_get_hw_vsi_num(hw(), 2))
      << "a transmit rule's source is its VSI";
}

// Removal by id needs a created advanced recipe: an entry on a recipe that
// is not created is not acted on.
TEST_F(SwitchReview, RemovalByIdOfARecipeNotCreated) {
  StartWithRules();
  std::vector<harro_adv_lkup_elem> l = {Lookup(HARRO_TCP_IL, {{1, 8080}})};
  harro_rule_query_data added{};
  ASSERT_EQ(AddAdv(l, RuleInfo(1), &added), HARRO_SUCCESS);
  harro_sw_recipe& stray = Recp(50);
  ASSERT_FALSE(stray.recp_created);
  stray.adv_rule = 1;
  harro_adv_fltr_mgmt_list_entry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.lkups = l.data();
  entry.lkups_cnt = 1;
  entry.rule_info = RuleInfo(1);
  entry.rule_info.fltr_rule_id = 777;
  harro_list_add_head(&entry.list_entry, &stray.filt_rules);
  const harro_rule_query_data by_id = {50, 777, 1};
  EXPECT_EQ(harro_rem_adv_rule_by_id(hw(), &by_id), HARRO_ERR_INVALID_PARAMETER);
  harro_list_del(&entry.list_entry);
  stray.adv_rule = 0;
  EXPECT_TRUE(sw().Rule(added.rule_id).has_value());
}

// The replay of a VSI's advanced rules ends at the first refusal.
TEST_F(SwitchReview, AdvancedReplayStopsAtTheFirstRefusal) {
  StartWithRules();
  harro_rule_query_data first{};
  ASSERT_EQ(AddAdv({Lookup(HARRO_TCP_IL, {{1, 1}})}, RuleInfo(1), &first), HARRO_SUCCESS);
  ASSERT_EQ(AddAdv({Lookup(HARRO_TCP_IL, {{1, 2}})}, RuleInfo(1)), HARRO_SUCCESS);
  harro_sw_recipe& r = Recp(first.rid);
  harro_list_replace_head(&r.filt_rules, &r.filt_replay_rules);
  (void)TakeLog();
  model().faults().Set("aq.answer", AnswerWith(harro_aqc_opc_add_sw_rules, 16));
  EXPECT_EQ(harro_replay_vsi_adv_rule(hw(), 1, &r.filt_replay_rules), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(Of(TakeLog(), harro_aqc_opc_add_sw_rules).size(), 1u);
}

}  // namespace
}  // namespace harro_switch_adv_review_test
