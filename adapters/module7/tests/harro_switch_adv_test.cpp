// Harro recipes and advanced rules against the device model with a loaded
// package: the template and element of a rule, a second VSI turning the
// rule into a VSI list and back, recipe chains and their result slots, the
// refusals, tunnel ports, removal per VSI, replay, and recipes read back
// from the firmware (including answers out of range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harro_switch_adv_bed.h"
#include "nal_test_support.h"

namespace harro_switch_adv_test {
namespace {

using harro_switch_adv_bed::Be;
using harro_switch_adv_bed::HarroSwitchBed;
using harro_switch_adv_bed::Lookup;
using harro_switch_adv_bed::RuleInfo;
using sim::harro::FpxFieldVector;

// Switch profile 0 (no tunnel): outer MAC 1@0,2,4, ethertype 9@0, IPv4
// 32@12, 16, 18, TCP 49@0, 2; profile 1 (UDP tunnel: 52@12): inner MAC
// 4@0,2,4. Every other word is free (a result slot).
std::vector<FpxFieldVector> Profiles() {
  // A recipe names a word by its position in this vector, so these positions are what the tests
  // expect back: the IPv4 destination (32 at 16 and 18) is words 6 and 7, and the TCP destination
  // port (49 at 2) is word 9. Moving an entry changes the expected recipes.
  FpxFieldVector plain(48);
  plain[1] = {1, 0};
  plain[2] = {1, 2};
  plain[3] = {1, 4};
  plain[4] = {9, 0};
  plain[5] = {32, 12};
  plain[6] = {32, 16};
  plain[7] = {32, 18};
  plain[8] = {49, 0};
  plain[9] = {49, 2};
  // The inner MAC words sit at 1, 2 and 4, with the tunnel word 52@12 between them at 3. Neither
  // protocol 4 nor 52 occurs in profile 0, and that keeps a tunnel recipe from being mapped there.
  FpxFieldVector tun(48);
  tun[1] = {4, 0};
  tun[2] = {4, 2};
  tun[3] = {52, 12};
  tun[4] = {4, 4};
  return {plain, tun};
}

TEST(HarroAdvTemplate, ChoiceByLookupsAndTunnel) {
  // The length stands in for the identity of the template. Lengths repeat (84 and 76 both occur
  // more than once), so a match shows the expected size rather than one particular packet.
  struct Case {
    std::vector<u32> types;
    u32 tun;
    u16 len;
  };
  // The tunnel type weighs more than the lookups in some rows: an inner TCP lookup gives 84 under
  // TUN_AND_NON_TUN but 96 under NVGRE. The last row passes 99 as the tunnel type and must still
  // get a template, picked by its IPv6 lookup.
  const Case cases[] = {
      {{HARRO_UDP_ILOS}, HARRO_SW_TUN_AND_NON_TUN, 84},  // GRE, inner UDP
      {{HARRO_TCP_IL}, HARRO_SW_TUN_AND_NON_TUN, 84},
      {{HARRO_TCP_IL}, HARRO_SW_TUN_NVGRE, 96},  // GRE, inner TCP
      {{HARRO_MAC_IL}, HARRO_SW_TUN_NVGRE, 84},
      {{HARRO_TCP_IL}, HARRO_SW_TUN_GENEVE, 104},  // UDP tunnel, inner TCP
      {{HARRO_MAC_IL}, HARRO_SW_TUN_UDP, 92},      // UDP tunnel, inner UDP
      {{HARRO_MAC_IL}, HARRO_SW_TUN_VXLAN_GPE, 92},
      {{HARRO_UDP_ILOS}, HARRO_NON_TUN, 44},  // IPv4 UDP
      {{HARRO_UDP_ILOS, HARRO_IPV6_OFOS}, HARRO_ALL_TUNNELS, 64},
      {{HARRO_TCP_IL, HARRO_IPV6_OFOS}, HARRO_NON_TUN, 76},
      {{HARRO_MAC_OFOS}, HARRO_NON_TUN, 56},  // IPv4 TCP
      {{HARRO_IPV6_OFOS}, 99, 76},            // IPv6 TCP
  };
  for (const Case& c : cases) {
    std::vector<harro_adv_lkup_elem> l(c.types.size());
    for (size_t i = 0; i < l.size(); i++) {
      // Values and masks stay zero, so the choice has to come from the lookup types and the tunnel
      // type alone.
      std::memset(&l[i], 0, sizeof(l[i]));
      l[i].type = c.types[i];
    }
    const harro_dummy_pkt* t = harro_find_dummy_packet(l.data(), static_cast<u16>(l.size()), c.tun);
    EXPECT_EQ(t->len, c.len) << c.tun << " " << c.types[0];
  }
}

// Fixture with three VSIs and a loaded package. Rules name a VSI by its handle (1, 2 or 3), while
// the device model reports the numbers kept in a_, b_ and c_; the two must not be mixed up in
// expectations.
class HarroAdvTest : public HarroSwitchBed {
 protected:
  // Brings the device up, loads the profiles and then adds the VSIs. Some tests call this once per
  // loop pass and count on each pass starting without the rules and recipes of the one before.
  void StartWithPackage(std::vector<FpxFieldVector> profiles = Profiles()) {
    Start();
    LoadPackage(profiles);
    a_ = AddVsi(1);
    b_ = AddVsi(2);
    c_ = AddVsi(3);
  }
  // Takes the rule info by value, so whatever the call writes into it does not reach the caller's
  // copy. The result slot may be left null when the ids are not needed.
  harro_status Add(const std::vector<harro_adv_lkup_elem>& l, harro_adv_rule_info info,
                   harro_rule_query_data* out = nullptr) {
    return harro_add_adv_rule(hw(), l.data(), static_cast<u16>(l.size()), &info, out);
  }
  harro_status Remove(const std::vector<harro_adv_lkup_elem>& l, harro_adv_rule_info info) {
    return harro_rem_adv_rule(hw(), l.data(), static_cast<u16>(l.size()), &info);
  }
  // Collects the adapter's own bookkeeping for one recipe, as opposed to what the model holds. The
  // pointers refer to the live entries: they show later changes, and must not be used once the
  // entry's rule has been removed.
  std::vector<harro_adv_fltr_mgmt_list_entry*> AdvEntries(u16 rid) {
    std::vector<harro_adv_fltr_mgmt_list_entry*> out;
    harro_list_head* head = harro_rule_list(hw(), static_cast<u8>(rid));
    // The list is circular and its head is not embedded in an entry, so the walk ends on reaching
    // the head again and never converts it.
    for (harro_list_head* n = head->next; n != head; n = n->next) {
      out.push_back(HARRO_LIST_ENTRY(n, harro_adv_fltr_mgmt_list_entry, list_entry));
    }
    return out;
  }
  harro_sw_recipe& Recp(u16 rid) { return hw()->switch_info->recp_list[rid]; }
  u16 a_ = 0, b_ = 0, c_ = 0;
};

// IPv4 destination 10.0.0.1 and TCP destination port 80.
std::vector<harro_adv_lkup_elem> Ipv4Tcp() {
  // The first number of each pair is a 16-bit word index into the header, so the byte offset is
  // twice that: IPv4 words 8 and 9 are bytes 16 to 19, and TCP word 1 is bytes 2 and 3.
  return {Lookup(HARRO_IPV4_OFOS, {{8, 0x0A00}, {9, 0x0001}}), Lookup(HARRO_TCP_IL, {{1, 80}})};
}

TEST_F(HarroAdvTest, TheIpv4TcpTemplateAndItsElement) {
  StartWithPackage();
  harro_rule_query_data added{};
  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(1), &added), HARRO_SUCCESS);
  const auto log = TakeLog();
  const auto adds = Of(log, harro_aqc_opc_add_sw_rules);
  ASSERT_EQ(adds.size(), 1u);
  const std::vector<uint8_t>& e = adds[0].buffer;
  ASSERT_EQ(e.size(), 72u) << "16 + the 56-byte template";
  // The 16-bit fields in front of the packet are little endian, unlike the packet bytes after
  // them, which are in network order.
  EXPECT_EQ(e[14] | e[15] << 8, 56);
  EXPECT_EQ(e[0] | e[1] << 8, 0) << "a receive rule";
  EXPECT_EQ(e[4] | e[5] << 8, added.rid);
  EXPECT_EQ(e[6] | e[7] << 8, hw()->port_info[0].lport);
  // The VSI goes in from bit 4 upwards as the device's number a_, not as the handle 1 that the
  // rule was given.
  const u32 act = static_cast<u32>(e[8] | e[9] << 8 | e[10] << 16 | e[11] << 24);
  EXPECT_EQ(act, 0x0Cu | u32{a_} << 4 | 0x20000u);
  // The template with the values laid over it.
  std::vector<uint8_t> want(56, 0);
  // A minimal IPv4 TCP frame: ethertype 0x0800 at 12, version and header length at 14, total
  // length 0x28 = 20 + 20 at 16, identification at 18, protocol 6 at 23, and a TCP data offset of
  // five words at 34 + 12 = 46.
  for (auto [off, v] : std::vector<std::pair<int, uint8_t>>{
           {12, 0x08}, {14, 0x45}, {17, 0x28}, {19, 0x01}, {23, 0x06}, {46, 0x50}}) {
    want[off] = v;
  }
  want[30] = 0x0A;
  want[33] = 0x01;  // IPv4 destination at 14 + 16
  want[37] = 80;    // TCP destination port at 34 + 2
  EXPECT_EQ(std::vector<uint8_t>(e.begin() + 16, e.end()), want);

  // The recipe: one group of the three words, mapped to profile 0.
  EXPECT_GE(added.rid, sim::harro::kPredefinedRecipes);
  const auto recipe = recipes().Recipe(added.rid);
  ASSERT_TRUE(recipe.has_value());
  // Byte 16 carries the recipe's own id with the top bit set when the recipe is a root. A chained
  // recipe has 0 here.
  EXPECT_EQ((*recipe)[16], added.rid | 0x80);
  // Five lookup positions: the first is 0, then come the field vector words 6, 7 and 9 for the two
  // address words and the port, and 0x80 fills the position left unused.
  EXPECT_EQ(std::vector<uint8_t>(recipe->begin() + 17, recipe->begin() + 22),
            (std::vector<uint8_t>{0, 6, 7, 9, 0x80}));
  EXPECT_EQ((*recipe)[32] & 0x80, 0) << "a lone recipe writes no result";
  // Masks are little-endian pairs from byte 22, one per lookup position. Positions 1 to 3 hold the
  // three matched words, and each of them is compared in full.
  for (int i = 1; i < 4; i++) EXPECT_EQ((*recipe)[22 + 2 * i] | (*recipe)[23 + 2 * i] << 8, 0xFFFF);
  EXPECT_EQ(recipes().ProfileRecipes(0), uint64_t{1} << added.rid);
  EXPECT_EQ(recipes().ProfileRecipes(1), 0u);
  // The adapter keeps the association in both directions, and the two maps have to agree with each
  // other and with the device.
  EXPECT_TRUE(harro_is_bit_set(hw()->prof_recipes[0], added.rid)) << "the adapter's map";
  EXPECT_TRUE(harro_is_bit_set(hw()->recipe_profs[added.rid], 0));

  const auto rule = sw().Rule(added.rule_id);
  ASSERT_TRUE(rule.has_value());
  EXPECT_EQ(rule->recipe, added.rid);
  EXPECT_EQ(sw().Targets(added.rule_id), std::vector<uint16_t>{a_});
}

// The same rule for a second VSI: the recipe is found again, the one
// firmware rule forwards to a list of both, and shrinks back.
TEST_F(HarroAdvTest, ASecondVsiMakesAVsiListAndBack) {
  StartWithPackage();
  harro_rule_query_data first{}, second{};
  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(1), &first), HARRO_SUCCESS);
  EXPECT_EQ(Add(Ipv4Tcp(), RuleInfo(1)), HARRO_ERR_ALREADY_EXISTS) << "the same VSI again";
  // Copied before the second add, because the rule is rewritten twice below and its packet header
  // must come out unchanged each time.
  const std::vector<uint8_t> header = sw().Rule(first.rule_id)->header;
  // A baseline count, so the check below sees only recipe additions caused by the second VSI.
  const unsigned adds = recipes().Adds();
  (void)TakeLog();
  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(2), &second), HARRO_SUCCESS);
  EXPECT_EQ(recipes().Adds(), adds) << "the existing recipe is reused";
  EXPECT_EQ(second.rid, first.rid);
  EXPECT_EQ(second.rule_id, first.rule_id);
  EXPECT_EQ(second.vsi_handle, 2);
  const auto log = TakeLog();
  EXPECT_TRUE(Of(log, harro_aqc_opc_add_recipe).empty());
  const auto updates = Of(log, harro_aqc_opc_update_sw_rules);
  ASSERT_FALSE(updates.empty());
  // The update describes the rule as it was created.
  const std::vector<uint8_t>& u = updates.back().buffer;
  ASSERT_EQ(u.size(), 72u);
  EXPECT_EQ(u[4] | u[5] << 8, first.rid);
  EXPECT_EQ(std::vector<uint8_t>(u.begin() + 16, u.end()), header);
  EXPECT_EQ(sw().Rules().size(), 1u);
  EXPECT_EQ(sw().Targets(first.rule_id), (std::vector<uint16_t>{a_, b_}));
  const auto entries = AdvEntries(first.rid);
  ASSERT_EQ(entries.size(), 1u);
  // The list belongs to the single entry: the count is of VSIs in the list, whereas ref_cnt counts
  // the rules using the list and stays at 1.
  EXPECT_EQ(entries[0]->vsi_count, 2);
  ASSERT_NE(entries[0]->vsi_list_info, nullptr);
  const u16 list = entries[0]->vsi_list_info->vsi_list_id;
  EXPECT_EQ(entries[0]->vsi_list_info->ref_cnt, 1);
  // Repeating an add is answered differently by state: with a single VSI on the rule it was
  // refused as already existing, but once the rule has a list, a member added again succeeds and
  // changes nothing.
  EXPECT_EQ(Add(Ipv4Tcp(), RuleInfo(2)), HARRO_SUCCESS) << "already in the list";
  EXPECT_EQ(entries[0]->vsi_count, 2);

  // Going from two VSIs to one takes the rule off the list before the list goes away, so the rule
  // returns to a plain forward to the remaining VSI. The entry itself survives, which is why
  // entries[0] can still be read.
  ASSERT_EQ(Remove(Ipv4Tcp(), RuleInfo(2)), HARRO_SUCCESS);
  EXPECT_EQ(sw().Targets(first.rule_id), std::vector<uint16_t>{a_});
  EXPECT_FALSE(sw().VsiList(list).has_value()) << "the list is freed";
  EXPECT_EQ(sw().Rule(first.rule_id)->header, header);
  EXPECT_EQ(sw().Rule(first.rule_id)->recipe, first.rid);
  EXPECT_EQ(entries[0]->vsi_list_info, nullptr);
  EXPECT_EQ(entries[0]->rule_info.fltr_act, HARRO_FWD_TO_VSI);
  ASSERT_EQ(Remove(Ipv4Tcp(), RuleInfo(1)), HARRO_SUCCESS);
  EXPECT_TRUE(sw().Rules().empty());
  EXPECT_TRUE(AdvEntries(first.rid).empty());
  // With no matching entry at all the removal succeeds. It fails with DOES_NOT_EXIST only when the
  // entry is there but does not forward to the given VSI, as the next tests show.
  EXPECT_EQ(Remove(Ipv4Tcp(), RuleInfo(1)), HARRO_SUCCESS) << "nothing left to remove";
}

// A list of three: removing one keeps the list (and its reference count).
TEST_F(HarroAdvTest, RemovingOneOfThree) {
  StartWithPackage();
  harro_rule_query_data added{};
  // The first add forwards directly, the second creates the list and the third joins it.
  for (u16 h : {1, 2, 3}) ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(h), &added), HARRO_SUCCESS);
  harro_adv_fltr_mgmt_list_entry* e = AdvEntries(added.rid).at(0);
  ASSERT_EQ(e->vsi_count, 3);
  ASSERT_EQ(Remove(Ipv4Tcp(), RuleInfo(2)), HARRO_SUCCESS);
  // Two VSIs still need a list, so only the membership shrinks. The change back to a direct
  // forward happens at one.
  EXPECT_EQ(e->vsi_count, 2);
  ASSERT_NE(e->vsi_list_info, nullptr);
  EXPECT_EQ(e->vsi_list_info->ref_cnt, 1);
  EXPECT_EQ(sw().Targets(added.rule_id), (std::vector<uint16_t>{a_, c_}));
  EXPECT_EQ(Remove(Ipv4Tcp(), RuleInfo(2)), HARRO_ERR_DOES_NOT_EXIST);
}

// A rule forwarding to one VSI is that VSI's: another VSI's removal finds
// nothing of its own; after the list shrinks to the second VSI, the rule is
// the second VSI's.
TEST_F(HarroAdvTest, ARuleOfOneVsiIsRemovedOnlyForThatVsi) {
  StartWithPackage();
  harro_rule_query_data added{};
  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(1), &added), HARRO_SUCCESS);
  // The lookups match the entry, so matching on them is not enough: the VSI has to be compared as
  // well, or this call would delete the rule of VSI 1.
  EXPECT_EQ(Remove(Ipv4Tcp(), RuleInfo(2)), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(sw().Targets(added.rule_id), std::vector<uint16_t>{a_});
  ASSERT_EQ(AdvEntries(added.rid).size(), 1u);

  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(2)), HARRO_SUCCESS);
  ASSERT_EQ(Remove(Ipv4Tcp(), RuleInfo(1)), HARRO_SUCCESS);
  EXPECT_EQ(sw().Targets(added.rule_id), std::vector<uint16_t>{b_});
  EXPECT_EQ(Remove(Ipv4Tcp(), RuleInfo(1)), HARRO_ERR_DOES_NOT_EXIST);
  ASSERT_EQ(Remove(Ipv4Tcp(), RuleInfo(2)), HARRO_SUCCESS);
  EXPECT_TRUE(sw().Rules().empty());
  EXPECT_TRUE(AdvEntries(added.rid).empty());
}

// A recipe has room for four words beside its first position, so five words need two groups. Each
// group writes its result into a free word and a root matches both results, which makes 2 + 1 = 3
// recipes.
TEST_F(HarroAdvTest, FiveWordsMakeAChainOfThreeRecipes) {
  StartWithPackage();
  const std::vector<harro_adv_lkup_elem> l = {
      Lookup(HARRO_MAC_OFOS, {{0, 0x0211}, {1, 0x2233}, {2, 0x4455}}),
      Lookup(HARRO_IPV4_OFOS, {{8, 0x0A00}, {9, 0x0001}})};
  // A firmware recipe of profile 0 writes its result into word 5, which
  // is no free word of the profile: that slot is not free either.
  sim::harro::RecipeElement fw{};
  // Bytes 4 to 11 are a little-endian bitmap of recipe ids, so recipe 20 is bit 4 of the third
  // byte: 20 = 2 * 8 + 4, hence 0x10 at 4 + 2.
  fw[0] = 20;
  fw[4 + 2] = 0x10;  // bitmap: recipe 20
  for (int i = 0; i < 5; i++) fw[17 + i] = 0x80;
  fw[32] = 0x80 | 5;
  recipes().SetRecipe(20, fw);
  // A recipe's result slot matters to a profile only through this mapping, so without it slot 5
  // would play no part in the count below.
  recipes().SetProfileRecipes(0, uint64_t{1} << 20);
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  harro_rule_query_data added{};
  harro_adv_rule_info info = RuleInfo(1);
  info.priority = 3;
  ASSERT_EQ(Add(l, info, &added), HARRO_SUCCESS);
  // Of 48 words, word 0 and the nine matched ones are not available, which leaves 38. Slot 5 is
  // already among the nine; subtracting it again would give 37.
  EXPECT_NE(naltest::TakeDebugText().find("Result idx slots: 38, need 2\n"), std::string::npos);
  NalSetDebugPrintMask(0);
  // The pool holds the ids allocated by the adapter. Firmware recipe 20 was placed directly in the
  // model and is not among them, so the count of three is the chain alone.
  const std::vector<uint16_t> ids = sw().PoolInUse(HARRO_AQC_RES_TYPE_RECIPE);
  for (uint16_t id : ids) EXPECT_EQ(recipes().Recipe(id)->at(37), 3) << "the priority";
  ASSERT_EQ(ids.size(), 3u);
  const auto root = recipes().Recipe(added.rid);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ((*root)[16], added.rid | 0x80);
  // The root reads the two result slots, the lowest free words 10 and 11.
  EXPECT_EQ(std::vector<uint8_t>(root->begin() + 17, root->begin() + 22),
            (std::vector<uint8_t>{0, 10, 11, 0x80, 0x80}));
  uint64_t chain = 0;
  for (uint16_t id : ids) chain |= uint64_t{1} << id;
  uint64_t bitmap = 0;
  for (int i = 0; i < 8; i++) bitmap |= uint64_t{(*root)[4 + i]} << (8 * i);
  // The root's bitmap names the members of the chain and the root itself.
  EXPECT_EQ(bitmap, chain);
  std::vector<uint8_t> results;
  for (uint16_t id : ids) {
    if (id == added.rid) continue;
    const auto e = recipes().Recipe(id);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ((*e)[16], 0) << "a chained recipe";
    results.push_back((*e)[32]);
    // The low six bits of the result byte are the word index and the top bit marks the result as
    // written; the adapter stores the index without that bit.
    EXPECT_EQ(Recp(id).chain_idx, (*e)[32] & 0x3F);
  }
  // Which group gets which slot is left open, so the results are compared in sorted order.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<uint8_t>{0x80 | 10, 0x80 | 11}));
  EXPECT_TRUE(Recp(added.rid).big_recp);
  EXPECT_TRUE(harro_is_bit_set(Recp(added.rid).res_idxs, 10));
  EXPECT_TRUE(harro_is_bit_set(Recp(added.rid).res_idxs, 11));
  // Mapping the chain adds to the profile's recipes. Overwriting the map would drop the firmware's
  // recipe 20.
  EXPECT_EQ(recipes().ProfileRecipes(0), chain | uint64_t{1} << 20);
  // A second chain takes the next free slots.
  const std::vector<harro_adv_lkup_elem> l2 = {Lookup(HARRO_MAC_OFOS, {{0, 1}, {1, 2}, {2, 3}}),
                                               Lookup(HARRO_TCP_IL, {{0, 4}, {1, 5}})};
  harro_rule_query_data second{};
  // The MAC words are the same as in the first chain, but the set as a whole differs, so no
  // existing recipe fits and two more slots are needed.
  ASSERT_EQ(Add(l2, RuleInfo(1), &second), HARRO_SUCCESS);
  const auto root2 = recipes().Recipe(second.rid);
  EXPECT_EQ(std::vector<uint8_t>(root2->begin() + 17, root2->begin() + 22),
            (std::vector<uint8_t>{0, 12, 13, 0x80, 0x80}));
}

// A word's mask goes into the recipe in the word's own byte order.
TEST_F(HarroAdvTest, APartialMask) {
  StartWithPackage();
  harro_adv_lkup_elem tcp = Lookup(HARRO_TCP_IL, {{1, 0x0050}});
  // The mask is given in network order like the value, and the recipe must still read back as
  // 0x0FF0 from its little-endian pair rather than as 0xF00F.
  tcp.m_u[1] = Be(0x0FF0);
  harro_rule_query_data added{};
  ASSERT_EQ(Add({tcp}, RuleInfo(1), &added), HARRO_SUCCESS);
  const auto recipe = recipes().Recipe(added.rid);
  ASSERT_TRUE(recipe.has_value());
  EXPECT_EQ((*recipe)[18], 9);
  EXPECT_EQ((*recipe)[24] | (*recipe)[25] << 8, 0x0FF0);
  // Only the masked bits of the value are laid over the template.
  tcp.h_u[1] = Be(0xFFFF);
  // The recipe is the same but the value differs, so this becomes a second rule instead of a VSI
  // list on the first. In the packet, 0xFFFF under the mask 0x0FF0 leaves 0x0F and 0xF0 at bytes
  // 36 and 37.
  ASSERT_EQ(Add({tcp}, RuleInfo(2)), HARRO_SUCCESS);
  bool seen = false;
  for (const auto& r : sw().Rules()) {
    if (r.index == added.rule_id) continue;
    EXPECT_EQ(r.header.at(36), 0x0F);
    EXPECT_EQ(r.header.at(37), 0xF0);
    seen = true;
  }
  // Without this the loop would pass even if the second add had merged into the first rule.
  EXPECT_TRUE(seen);
}

TEST_F(HarroAdvTest, TooFewResultSlotsAddNothing) {
  StartWithPackage({harro_switch_adv_bed::OneFreeWordVector()});
  const std::vector<harro_adv_lkup_elem> l = {Lookup(HARRO_MAC_OFOS, {{0, 1}, {1, 2}, {2, 3}}),
                                              Lookup(HARRO_IPV4_OFOS, {{8, 4}, {9, 5}})};
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  // Five words make two groups and so need two result slots, while this profile has one free word.
  EXPECT_EQ(Add(l, RuleInfo(1)), HARRO_ERR_MAX_LIMIT);
  EXPECT_NE(naltest::TakeDebugText().find("Result idx slots: 1, need 2\n"), std::string::npos);
  NalSetDebugPrintMask(0);
  EXPECT_EQ(recipes().Adds(), 0u);
  // A refused add must leave no recipe id allocated, or repeated refusals would use up the pool.
  EXPECT_TRUE(sw().PoolInUse(HARRO_AQC_RES_TYPE_RECIPE).empty());
  EXPECT_TRUE(sw().Rules().empty());
}

// More than four groups cannot be chained under one root.
TEST_F(HarroAdvTest, SeventeenWordsAreRefused) {
  FpxFieldVector v6(48);
  // The profile carries all 17 words and still has 48 - 1 - 17 = 30 free ones, so neither a
  // missing word nor a lack of slots can cause the refusal: four groups hold 16 words and the 17th
  // needs a fifth.
  for (int j = 0; j < 17; j++) v6[1 + j] = {0x28, static_cast<uint16_t>(2 * j)};
  StartWithPackage({v6});
  std::map<int, u16> words;
  for (int j = 0; j < 17; j++) words[j] = static_cast<u16>(j);
  EXPECT_EQ(Add({Lookup(HARRO_IPV6_OFOS, words)}, RuleInfo(1)), HARRO_ERR_MAX_LIMIT);
  EXPECT_EQ(recipes().Adds(), 0u);
  EXPECT_TRUE(sw().PoolInUse(HARRO_AQC_RES_TYPE_RECIPE).empty());
}

TEST_F(HarroAdvTest, Refusals) {
  struct Case {
    const char* name;
    std::vector<harro_adv_lkup_elem> l;
    harro_adv_rule_info info;
    harro_status want;
    // True demands that the refusal comes before any command reaches the device. False only leaves
    // that open; it does not require that something was sent.
    bool nothing_sent;
  };
  std::map<int, u16> twenty_one;
  // The map holds 20 words, and the TCP port added in the case below makes the 21st. That count is
  // turned down as an invalid parameter, unlike the 17 words above, which get as far as the
  // grouping and end in MAX_LIMIT.
  for (int j = 0; j < 20; j++) twenty_one[j] = 1;
  harro_adv_rule_info to_list = RuleInfo(1);
  to_list.fltr_act = HARRO_FWD_TO_VSI_LIST;
  harro_adv_lkup_elem bad_type = Lookup(HARRO_TCP_IL, {{1, 80}});
  bad_type.type = HARRO_PROTOCOL_LAST;
  harro_adv_lkup_elem past_header = Lookup(HARRO_TCP_IL, {{2, 80}});
  const Case cases[] = {
      {"a lookup without masked words",
       {Lookup(HARRO_TCP_IL, {{1, 80}}), Lookup(HARRO_IPV4_OFOS, {})},
       RuleInfo(1),
       HARRO_ERR_WRONG_CONFIGURATION,
       false},
      {"no masked word",
       {Lookup(HARRO_TCP_IL, {})},
       RuleInfo(1),
       HARRO_ERR_INVALID_PARAMETER,
       true},
      {"21 words",
       {Lookup(HARRO_IPV6_OFOS, twenty_one), Lookup(HARRO_TCP_IL, {{1, 80}})},
       RuleInfo(1),
       HARRO_ERR_INVALID_PARAMETER,
       true},
      {"no lookups", {}, RuleInfo(1), HARRO_ERR_INVALID_PARAMETER, true},
      {"a type of 15", {bad_type}, RuleInfo(1), HARRO_ERR_WRONG_CONFIGURATION, false},
      {"a word past the header's words",
       {past_header},
       RuleInfo(1),
       HARRO_ERR_WRONG_CONFIGURATION,
       false},
      {"forward to a list", Ipv4Tcp(), to_list, HARRO_ERR_WRONG_CONFIGURATION, true},
      {"a VSI that does not exist", Ipv4Tcp(), RuleInfo(9), HARRO_ERR_INVALID_PARAMETER, true},
      {"GENEVE without an open tunnel",
       {Lookup(HARRO_MAC_IL, {{0, 1}})},
       RuleInfo(1, HARRO_SW_TUN_GENEVE),
       HARRO_ERR_WRONG_CONFIGURATION,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithPackage();
    (void)TakeLog();
    // The call takes a pointer it may write through, so it gets a copy of the constant case.
    harro_adv_rule_info info = c.info;
    EXPECT_EQ(harro_add_adv_rule(hw(), c.l.data(), static_cast<u16>(c.l.size()), &info, nullptr),
              c.want);
    const auto log = TakeLog();
    if (c.nothing_sent) {
      EXPECT_TRUE(log.empty());
    }
    // Holds for all cases, whether or not other commands were sent first: no rule may be left
    // behind by a refusal.
    EXPECT_TRUE(Of(log, harro_aqc_opc_add_sw_rules).empty());
    EXPECT_TRUE(sw().Rules().empty());
  }
}

TEST_F(HarroAdvTest, AnOpenTunnelsPortGoesIntoTheOuterUdpHeader) {
  StartWithPackage();
  // The port must be open before the rule is added, since the packet takes its outer UDP port from
  // the open tunnel. Without one the add is refused, as the GENEVE case above shows.
  ASSERT_EQ(harro_create_tunnel(hw(), HARRO_TNL_VXLAN, 8472), HARRO_SUCCESS);
  (void)TakeLog();
  const std::vector<harro_adv_lkup_elem> l = {Lookup(HARRO_MAC_IL, {{0, 0x0211}, {1, 0x2233}})};
  harro_rule_query_data added{};
  ASSERT_EQ(Add(l, RuleInfo(1, HARRO_SW_TUN_VXLAN), &added), HARRO_SUCCESS);
  const auto adds = Of(TakeLog(), harro_aqc_opc_add_sw_rules);
  ASSERT_EQ(adds.size(), 1u);
  const std::vector<uint8_t>& e = adds[0].buffer;
  ASSERT_EQ(e.size(), 16u + 92u) << "the UDP tunnel template with inner UDP";
  // 8472 is 0x2118, and the outer UDP header starts at 14 + 20 = 34, so its destination port is at
  // 36 and 37 of the packet. The inner MAC follows 8 bytes of UDP and 8 of tunnel header, at 50.
  EXPECT_EQ(e[16 + 36], 0x21);
  EXPECT_EQ(e[16 + 37], 0x18) << "port 8472 at the outer UDP header + 2";
  EXPECT_EQ(e[16 + 50], 0x02) << "the inner MAC at 50";
  EXPECT_EQ(e[16 + 53], 0x33);
  EXPECT_EQ(recipes().ProfileRecipes(1) >> added.rid & 1, 1u) << "the tunnel profile";
  EXPECT_EQ(recipes().ProfileRecipes(0), 0u);
  // The special word is part of the recipe's words, so the same words
  // without a tunnel make another recipe.
  EXPECT_EQ(Recp(added.rid).lkup_exts.n_val_words, 3);
}

TEST_F(HarroAdvTest, RemovingAVsisRules) {
  StartWithPackage();
  const auto r1 = Ipv4Tcp();
  const std::vector<harro_adv_lkup_elem> r2 = {Lookup(HARRO_TCP_IL, {{1, 22}})};
  const std::vector<harro_adv_lkup_elem> r3 = {Lookup(HARRO_TCP_IL, {{1, 23}})};
  harro_rule_query_data q1{}, q2{}, q3{};
  ASSERT_EQ(Add(r1, RuleInfo(1), &q1), HARRO_SUCCESS);
  ASSERT_EQ(Add(r1, RuleInfo(2)), HARRO_SUCCESS);
  ASSERT_EQ(Add(r2, RuleInfo(3), &q2), HARRO_SUCCESS);
  ASSERT_EQ(Add(r3, RuleInfo(1), &q3), HARRO_SUCCESS);
  // Recipes depend on which words are matched and not on their values, so ports 22 and 23 share
  // one. The removal below therefore has to pick single entries out of a list that also holds
  // another VSI's rule.
  ASSERT_EQ(q2.rid, q3.rid) << "one recipe for the TCP port";

  ASSERT_EQ(harro_rem_adv_rule_for_vsi(hw(), 1), HARRO_SUCCESS);
  EXPECT_EQ(sw().Targets(q1.rule_id), std::vector<uint16_t>{b_}) << "the shared rule is B's";
  EXPECT_EQ(sw().Targets(q2.rule_id), std::vector<uint16_t>{c_}) << "C's rule stays";
  EXPECT_FALSE(sw().Rule(q3.rule_id).has_value()) << "A's own rule goes";
  EXPECT_EQ(AdvEntries(q2.rid).size(), 1u);

  harro_rule_query_data by_id = q2;
  EXPECT_EQ(harro_rem_adv_rule_by_id(hw(), &by_id), HARRO_SUCCESS);
  EXPECT_FALSE(sw().Rule(q2.rule_id).has_value());
  // Removal by id is stricter than removal by lookups: an id no longer present is an error here,
  // not a success.
  EXPECT_EQ(harro_rem_adv_rule_by_id(hw(), &by_id), HARRO_ERR_INVALID_PARAMETER);
  by_id.rid = 2;
  EXPECT_EQ(harro_rem_adv_rule_by_id(hw(), &by_id), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroAdvTest, ReplayingAVsisAdvancedRules) {
  StartWithPackage();
  const std::vector<harro_adv_lkup_elem> own = {Lookup(HARRO_TCP_IL, {{1, 23}})};
  harro_rule_query_data q1{}, q2{};
  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(1), &q1), HARRO_SUCCESS);
  ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(2)), HARRO_SUCCESS);
  ASSERT_EQ(Add(own, RuleInfo(1), &q2), HARRO_SUCCESS);
  for (u8 i = 0; i < HARRO_MAX_NUM_RECIPES; i++) {
    harro_sw_recipe* r = &Recp(i);
    // Puts the adapter in the state that replay starts from: the known rules wait on the replay
    // lists and the active lists are empty, so every entry found afterwards was added by the
    // replay.
    harro_list_replace_head(&r->filt_rules, &r->filt_replay_rules);
  }
  ASSERT_EQ(harro_replay_vsi_rules(hw(), 1), HARRO_SUCCESS);
  // Each call brings back one VSI's share. The shared rule starts with VSI 1 alone and becomes a
  // list again when VSI 2 is replayed.
  ASSERT_EQ(harro_replay_vsi_rules(hw(), 2), HARRO_SUCCESS);
  const auto shared = AdvEntries(q1.rid);
  ASSERT_EQ(shared.size(), 1u);
  // The rule id is read from the new entry, because the replayed rule need not have the id
  // returned by the first add.
  EXPECT_EQ(sw().Targets(shared[0]->rule_info.fltr_rule_id), (std::vector<uint16_t>{a_, b_}));
  const auto mine = AdvEntries(q2.rid);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(sw().Targets(mine[0]->rule_info.fltr_rule_id), std::vector<uint16_t>{a_});
  harro_free_replay_lists(hw());
}

// ---- Recipes read back from the firmware ----

class HarroRecipeReadTest : public HarroAdvTest {
 protected:
  // Builds a recipe in the firmware's byte layout. The caller passes the root byte ready made, id
  // | 0x80 for a root and 0 for a chained recipe, and likewise the result as 0x80 | slot, or 0 for
  // none. Lookups beyond those given are marked unused with 0x80.
  static sim::harro::RecipeElement Element(u8 index, u64 bitmap, u8 root, std::vector<u8> lkups,
                                           u8 result = 0) {
    sim::harro::RecipeElement e{};
    e[0] = index;
    for (int i = 0; i < 8; i++) e[4 + i] = static_cast<u8>(bitmap >> (8 * i));
    e[16] = root;
    for (int i = 0; i < 5; i++) e[17 + i] = i < static_cast<int>(lkups.size()) ? lkups[i] : 0x80;
    e[32] = result;
    return e;
  }
};

TEST_F(HarroRecipeReadTest, AChainReadBackWithItsResultSlot) {
  StartWithPackage();
  recipes().SetRecipe(20, Element(20, 1u << 20, 0, {0, 1, 2}, 0x80 | 5));
  // The root's second lookup is word 5, the word into which recipe 20 writes its result; together
  // with the bitmap this ties the two into one chain.
  recipes().SetRecipe(21, Element(21, (1u << 20) | (1u << 21), 21 | 0x80, {0, 5}));
  recipes().SetProfileRecipes(0, (1u << 20) | (1u << 21));
  bool refresh = true;
  ASSERT_EQ(harro_get_recp_frm_fw(hw(), hw()->switch_info->recp_list, 21, &refresh), HARRO_SUCCESS);
  // The flag goes in as true and is cleared by the call, so that reading several recipes in a row
  // refreshes the maps only once.
  EXPECT_FALSE(refresh);
  EXPECT_EQ(Recp(20).chain_idx, 5);
  EXPECT_TRUE(harro_is_bit_set(Recp(20).res_idxs, 5));
  EXPECT_TRUE(harro_is_bit_set(Recp(21).res_idxs, 5)) << "the chain's slots on the root";
  EXPECT_TRUE(Recp(21).recp_created);
  EXPECT_TRUE(Recp(21).big_recp);
  EXPECT_EQ(Recp(21).root_rid, 21);
  EXPECT_EQ(Recp(21).n_grp_count, 2);
}

TEST_F(HarroRecipeReadTest, AnAnswerOutOfRangeKeepsNothing) {
  struct Case {
    const char* name;
    const char* fault;
    uint64_t value;
    harro_status want;
  };
  // Index 60 lies past the 48 words of the vector and fails the read. A count of 200 is instead
  // cut to the 64 elements the buffer holds, and the read succeeds.
  const Case cases[] = {
      {"a word index beyond the field vector", "recipe.bad_index", 60, HARRO_ERR_OUT_OF_RANGE},
      {"a count beyond the buffer", "recipe.count_overrun", 200, HARRO_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithPackage();
    model().faults().Set(c.fault, c.value);
    bool refresh = false;
    EXPECT_EQ(harro_get_recp_frm_fw(hw(), hw()->switch_info->recp_list, 1, &refresh), c.want);
    EXPECT_EQ(Recp(1).recp_created, c.want == HARRO_SUCCESS);
    if (c.want == HARRO_SUCCESS) {
      EXPECT_EQ(Recp(1).n_grp_count, 64) << "no more than the buffer holds";
    } else {
      // A failed read must not leave a half-filled recipe: no root buffer and no groups, besides
      // recp_created staying false.
      EXPECT_EQ(Recp(1).root_buf, nullptr);
      EXPECT_TRUE(harro_list_empty(&Recp(1).rg_list));
    }
    model().faults().Set(c.fault, 0);
  }
}

// A firmware recipe with the same words is reused; one marked never to be
// reused is not.
TEST_F(HarroRecipeReadTest, FirmwareRecipesAreReusedUnlessMarked) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "reusable");
    StartWithPackage();
    // Words 6, 7 and 9 are those that the IPv4 and TCP lookups resolve to in profile 0, so this
    // recipe is a candidate for the rule below.
    sim::harro::RecipeElement e = Element(40, uint64_t{1} << 40, 40 | 0x80, {0, 6, 7, 9});
    if (marked) e[38] = 0x04;
    recipes().SetRecipe(40, e);
    recipes().SetProfileRecipes(0, uint64_t{1} << 40);
    harro_rule_query_data added{};
    ASSERT_EQ(Add(Ipv4Tcp(), RuleInfo(1), &added), HARRO_SUCCESS);
    EXPECT_EQ(added.rid == 40, !marked);
    // Reuse sends no recipe to the device; the marked one forces exactly one new recipe under
    // another id.
    EXPECT_EQ(recipes().Adds(), marked ? 1u : 0u);
  }
}

}  // namespace
}  // namespace harro_switch_adv_test
