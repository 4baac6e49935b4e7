// Harro default-VSI and promiscuous rules against the device model: the
// rules each promiscuous mask makes, clearing part of a mask, VLAN-wide
// promiscuous mode, a port's default VSI set and cleared (and cleared while
// none is set), the default VSI of a logical port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "harro_switch_adv_bed.h"

namespace harro_switch_dflt_test {
namespace {

using harro_switch_adv_bed::HarroSwitchBed;

// Adds nothing to the bed beyond a suite name. The tests under it set or clear masks through the
// driver, then read the resulting rules back from the model's switch, so a rule kept only in the
// driver's lists would not satisfy them.
class HarroPromiscTest : public HarroSwitchBed {};

// Takes the destination address from the first six bytes of the rule's packet header, so the
// header must hold at least six bytes.
std::vector<u8> DestOf(const sim::harro::SwitchRule& r) {
  return std::vector<u8>(r.header.begin(), r.header.begin() + 6);
}
// Reads the tag from header bytes 14 and 15 in network order: 0x00 0x0A gives 10. A header shorter
// than 16 bytes makes at() throw instead of reading past the end.
u16 TagOf(const sim::harro::SwitchRule& r) {
  return static_cast<u16>(r.header.at(14) << 8 | r.header.at(15));
}

TEST_F(HarroPromiscTest, EachMaskMakesItsRules) {
  struct Want {
    u16 type;  // 0 receive, 1 transmit
    std::vector<u8> dest;
    u16 tag;
  };
  struct Case {
    const char* name;
    u8 mask;
    u16 vid;
    u16 recipe;
    std::vector<Want> rules;  // in the order made
  };
  // The three class addresses a promiscuous rule can carry, and the zero address of a rule made
  // from a VLAN bit alone.
  const std::vector<u8> ucast = {2, 0, 0, 0, 0, 0}, mcast = {3, 0, 0, 0, 0, 0},
                        bcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, zero(6, 0);
  // Bits 0x01, 0x04 and 0x10 are receive for unicast, multicast and broadcast, and the next bit up
  // of each is transmit. A VLAN bit joins the class bit of its direction in one rule, so 0x41
  // gives a single rule in recipe 9, while 0x14 gives two in recipe 3.
  const Case cases[] = {
      {"unicast both ways", 0x03, 0, 3, {{0, ucast, 0}, {1, ucast, 0}}},
      {"unicast receive, VLAN 10", 0x41, 10, 9, {{0, ucast, 10}}},
      {"VLAN transmit alone", 0x80, 7, 9, {{1, zero, 7}}},
      {"multicast and broadcast receive", 0x14, 0, 3, {{0, mcast, 0}, {0, bcast, 0}}},
      {"VLAN receive alone", 0x40, 5, 9, {{0, zero, 5}}},
      {"every class bit, no VLAN",
       0x3F,
       0,
       3,
       {{0, ucast, 0}, {1, ucast, 0}, {0, mcast, 0}, {1, mcast, 0}, {0, bcast, 0}, {1, bcast, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case: rules left by the case before would change both the count and
    // the order checked below.
    Start();
    const u16 vsi = AddVsi(4);
    ASSERT_EQ(harro_set_vsi_promisc(hw(), 4, c.mask, c.vid), HARRO_SUCCESS);
    const auto rules = RulesOf(c.recipe);
    // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(rules.size(), c.rules.size());
    // The firmware's table is by index; the indexes follow the order made.
    for (size_t i = 0; i < rules.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rules[i].type, c.rules[i].type);
      EXPECT_EQ(rules[i].src, c.rules[i].type == 0 ? hw()->port_info[0].lport : vsi)
          << "receive rules come from the logical port, transmit rules from the VSI";
      EXPECT_EQ(DestOf(rules[i]), c.rules[i].dest);
      EXPECT_EQ(TagOf(rules[i]), c.rules[i].tag);
      // The driver was given handle 4, but the firmware's rule holds the hardware number that
      // AddVsi returned.
      EXPECT_EQ(sw().Targets(rules[i].index), std::vector<uint16_t>{vsi});
    }
    u8 mask = 0;
    // Starts at a value no case uses, so the check for 0 proves that the getter wrote it.
    u16 vid = 99;
    // Each getter reads one recipe's rules, so the recipe of the case picks the getter: 3 for
    // plain promiscuous rules, 9 for those with a VLAN.
    ASSERT_EQ(c.recipe == 3 ? harro_get_vsi_promisc(hw(), 4, &mask, &vid)
                            : harro_get_vsi_vlan_promisc(hw(), 4, &mask, &vid),
              HARRO_SUCCESS);
    // The getter reports 0 even for the rules made with VLAN 10, 7 or 5.
    EXPECT_EQ(vid, 0);
    // The VLAN bit follows the direction of the rule it was made with; a
    // pass without a class keeps the (zero) unicast address.
    const u8 want = c.mask == 0x80 ? 0x82 : c.mask == 0x40 ? 0x41 : c.mask;
    // Mask 0x80 makes a transmit rule with a zero address, which reads back as unicast transmit
    // (0x02) plus VLAN transmit (0x80), hence 0x82.
    EXPECT_EQ(mask, want);
  }
}

// Needs no fixture: the mask is worked out from the filter description alone, without a device.
TEST(HarroPromiscMask, OfAFilterDescription) {
  struct Case {
    std::vector<u8> mac;
    u16 flag;
    u16 vid;
    u8 want;
  };
  // The address gives the class, the flag the direction, and a VLAN id other than 0 adds the VLAN
  // bit of that direction. With both direction flags set, as in the last case, receive wins.
  const Case cases[] = {
      {{0x02, 0, 0, 0, 0, 0}, HARRO_FLTR_RX, 0, HARRO_PROMISC_UCAST_RX},
      {{0x02, 0, 0, 0, 0, 0}, HARRO_FLTR_TX, 0, HARRO_PROMISC_UCAST_TX},
      {{0x03, 0, 0, 0, 0, 0}, HARRO_FLTR_TX, 0, HARRO_PROMISC_MCAST_TX},
      {{0xFF, 0xFF, 0, 0, 0, 0}, HARRO_FLTR_RX, 0, HARRO_PROMISC_BCAST_RX},  // two bytes decide
      {{0xFF, 0x00, 0, 0, 0, 0}, HARRO_FLTR_RX, 0, HARRO_PROMISC_MCAST_RX},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       HARRO_FLTR_TX,
       9,
       HARRO_PROMISC_BCAST_TX | HARRO_PROMISC_VLAN_TX},
      {{0x02, 0, 0, 0, 0, 0},
       HARRO_FLTR_RX | HARRO_FLTR_TX,
       4,
       HARRO_PROMISC_UCAST_RX | HARRO_PROMISC_VLAN_RX},
  };
  for (const Case& c : cases) {
    harro_fltr_info f;
    // Clears the whole record, so the fields a case does not name are zero rather than what the
    // stack held.
    std::memset(&f, 0, sizeof(f));
    std::memcpy(f.l_data.mac_vlan.mac_addr, c.mac.data(), 6);
    f.l_data.mac_vlan.vlan_id = c.vid;
    f.flag = c.flag;
    EXPECT_EQ(harro_rule_promisc_mask(&f), c.want);
  }
}

// Clearing works rule by rule: a rule goes when the mask to clear covers the bits that the rule
// itself stands for.
TEST_F(HarroPromiscTest, ClearingPartOfTheMaskKeepsTheRest) {
  Start();
  const u16 vsi = AddVsi(4);
  // 0x0D is 0x01 + 0x04 + 0x08, one rule for each bit.
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 4, 0x0D, 0), HARRO_SUCCESS);  // ucast rx, mcast rx and tx
  ASSERT_EQ(RulesOf(3).size(), 3u);
  ASSERT_EQ(harro_clear_vsi_promisc(hw(), 4, 0x01, 0), HARRO_SUCCESS);
  const auto rules = RulesOf(3);
  ASSERT_EQ(rules.size(), 2u);
  for (const auto& r : rules) {
    // The first address byte is 3 for multicast and 2 for unicast, so it shows which class was
    // left.
    EXPECT_EQ(DestOf(r)[0], 3) << "only the multicast rules stay";
    EXPECT_EQ(sw().Targets(r.index), std::vector<uint16_t>{vsi});
  }
  u8 mask = 0;
  u16 vid = 0;
  ASSERT_EQ(harro_get_vsi_promisc(hw(), 4, &mask, &vid), HARRO_SUCCESS);
  // What is left is multicast receive (0x04) plus multicast transmit (0x08).
  EXPECT_EQ(mask, 0x0C);
  // A mask naming only part of a rule's bits leaves the rule.
  ASSERT_EQ(harro_clear_vsi_promisc(hw(), 4, 0x08, 0), HARRO_SUCCESS);
  // 0x08 covers the multicast transmit rule and removes it; the receive rule stands for 0x04 and
  // stays.
  EXPECT_EQ(RulesOf(3).size(), 1u);
  // No VSI was added under handle 9, so both the clear and the set refuse it.
  EXPECT_EQ(harro_clear_vsi_promisc(hw(), 9, 0x08, 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_set_vsi_promisc(hw(), 9, 0x08, 0), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(HarroPromiscTest, ClearInTheVlanListNamesItsVlan) {
  Start();
  AddVsi(4);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 4, 0x41, 10), HARRO_SUCCESS);
  ASSERT_EQ(harro_set_vsi_promisc(hw(), 4, 0x41, 20), HARRO_SUCCESS);
  // Both rules have mask 0x41 and differ in their tag alone, so the VLAN id has to choose between
  // them.
  ASSERT_EQ(harro_clear_vsi_promisc(hw(), 4, 0x41, 20), HARRO_SUCCESS);
  const auto rules = RulesOf(9);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(TagOf(rules[0]), 10);
}

// VLAN-wide mode takes its VLAN ids from the VLAN rules the VSI already has, so those rules must
// be added before the call.
TEST_F(HarroPromiscTest, VlanWidePromiscuousFollowsTheVsisVlans) {
  Start();
  AddVsi(4);
  AddVsi(5);
  for (u16 vid : {10, 20}) ASSERT_EQ(One(harro_add_vlan_rules, Vlan(4, vid)), HARRO_SUCCESS);
  // VSI 5's VLAN 30 is the control: it would turn up among the tags if the call did not tell VSIs
  // apart.
  ASSERT_EQ(One(harro_add_vlan_rules, Vlan(5, 30)), HARRO_SUCCESS);
  // The last argument is false to make the rules and true to remove them again, as done at the end
  // of this test.
  ASSERT_EQ(harro_set_vlan_promisc(hw(), 4, 0x44, false), HARRO_SUCCESS);  // mcast rx, VLAN rx
  std::vector<u16> tags;
  for (const auto& r : RulesOf(9)) tags.push_back(TagOf(r));
  // Sorted because the order in which the VLANs are visited is not part of what is checked.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<u16>{10, 20})) << "the VSI's own VLANs only";
  ASSERT_EQ(harro_set_vlan_promisc(hw(), 4, 0x44, true), HARRO_SUCCESS);
  EXPECT_TRUE(RulesOf(9).empty());
}

// ---- Default VSI ----

class HarroDefaultVsiTest : public HarroSwitchBed {};

// Sets the default VSI in one direction, compares the port record with the firmware's rule, then
// clears it. Each direction starts on a new machine, so the fields of the other one must still
// hold their unset value.
TEST_F(HarroDefaultVsiTest, SetAndClearPerDirection) {
  struct Case {
    const char* name;
    u8 direction;
    u16 type;
  };
  const Case cases[] = {{"receive", HARRO_FLTR_RX, 0}, {"transmit", HARRO_FLTR_TX, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const u16 vsi = AddVsi(3);
    harro_port_info* pi = &hw()->port_info[0];
    ASSERT_EQ(harro_cfg_dflt_vsi(pi, 3, true, c.direction), HARRO_SUCCESS);
    const auto rules = RulesOf(HARRO_SW_LKUP_DFLT);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].type, c.type);
    // A receive rule is matched by the port the packet came in on, a transmit rule by the VSI that
    // sent it.
    EXPECT_EQ(rules[0].src, c.direction == HARRO_FLTR_RX ? pi->lport : vsi);
    EXPECT_EQ(sw().Targets(rules[0].index), std::vector<uint16_t>{vsi});
    const bool tx = c.direction == HARRO_FLTR_TX;
    EXPECT_EQ(tx ? pi->dflt_tx_vsi_num : pi->dflt_rx_vsi_num, vsi);
    // The stored rule id has to be the firmware's index, because a later clear names the rule to
    // remove by it.
    EXPECT_EQ(tx ? pi->dflt_tx_vsi_rule_id : pi->dflt_rx_vsi_rule_id, rules[0].index);
    EXPECT_EQ(tx ? pi->dflt_rx_vsi_num : pi->dflt_tx_vsi_num, HARRO_DFLT_VSI_INVAL)
        << "the other direction untouched";

    ASSERT_EQ(harro_cfg_dflt_vsi(pi, 3, false, c.direction), HARRO_SUCCESS);
    EXPECT_TRUE(RulesOf(HARRO_SW_LKUP_DFLT).empty());
    // The clear resets both fields: the VSI number to the invalid value and the rule id to the
    // cleared value, which is a plain number and does not by itself show that no rule is set.
    EXPECT_EQ(tx ? pi->dflt_tx_vsi_num : pi->dflt_rx_vsi_num, HARRO_DFLT_VSI_INVAL);
    EXPECT_EQ(tx ? pi->dflt_tx_vsi_rule_id : pi->dflt_rx_vsi_rule_id,
              HARRO_DFLT_VSI_CLEARED_RULE_ID);
  }
}

// A clear while no default VSI is set sends nothing: the stored rule id
// (0 on a fresh record, 5 after a clear) names some other rule.
TEST_F(HarroDefaultVsiTest, ClearWithNoneSetSendsNothing) {
  Start();
  AddVsi(3);
  // Other rules hold indexes 0..5 in the firmware.
  for (u8 i = 0; i < 6; i++) {
    // The last address byte runs from 1 to 6, so the six adds are six different filters and none
    // is refused as a duplicate.
    ASSERT_EQ(One(harro_add_mac_rules, Mac(3, {0x02, 0, 0, 0, 0, static_cast<u8>(i + 1)})),
              HARRO_SUCCESS);
  }
  // Compared again at the end. The one default rule set and cleared in between leaves the count
  // unchanged, so a lower count means that a MAC rule was taken.
  const size_t before = sw().Rules().size();
  harro_port_info* pi = &hw()->port_info[0];
  (void)TakeLog();
  for (u8 direction : {HARRO_FLTR_RX, HARRO_FLTR_TX}) {
    EXPECT_EQ(harro_cfg_dflt_vsi(pi, 3, false, direction), HARRO_SUCCESS);
  }
  EXPECT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 3, false, pi), HARRO_SUCCESS);
  // A real set and clear bring the record into its state after a clear. That clear does send a
  // removal, so the log is emptied before the checked call.
  ASSERT_EQ(harro_cfg_dflt_vsi(pi, 3, true, HARRO_FLTR_TX), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_dflt_vsi(pi, 3, false, HARRO_FLTR_TX), HARRO_SUCCESS);
  (void)TakeLog();
  EXPECT_EQ(harro_cfg_dflt_vsi(pi, 3, false, HARRO_FLTR_TX), HARRO_SUCCESS) << "after a clear";
  EXPECT_TRUE(Of(TakeLog(), harro_aqc_opc_remove_sw_rules).empty());
  EXPECT_EQ(sw().Rules().size(), before);
}

TEST_F(HarroDefaultVsiTest, FailuresLeaveThePortRecord) {
  Start();
  AddVsi(3);
  harro_port_info* pi = &hw()->port_info[0];
  // Handle 8 has no VSI, the next call has no port record, and handle 768 has no VSI either; each
  // is refused as a bad parameter.
  EXPECT_EQ(harro_cfg_dflt_vsi(pi, 8, true, HARRO_FLTR_RX), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 3, true, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 768, true, pi), HARRO_ERR_INVALID_PARAMETER);
  // Makes the firmware refuse the rule. The low 16 bits name the command, 0x02A0, and the other
  // numbers sit at bits 16 and 32, giving 0x1001002A0. The 64-bit constants are needed because a
  // 32-bit value cannot be shifted by 32.
  model().faults().Set("aq.answer", 0x02A0 | uint64_t{16} << 16 | uint64_t{1} << 32);
  EXPECT_EQ(harro_cfg_dflt_vsi(pi, 3, true, HARRO_FLTR_RX), HARRO_ERR_AQ_ERROR);
  // The record still says that no default is set, so a refused command does not leave it naming a
  // rule that was not made.
  EXPECT_EQ(pi->dflt_rx_vsi_num, HARRO_DFLT_VSI_INVAL);
}

TEST_F(HarroDefaultVsiTest, PerLogicalPort) {
  Start();
  const u16 vsi = AddVsi(3);
  harro_port_info* pi = &hw()->port_info[0];
  ASSERT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 3, true, pi), HARRO_SUCCESS);
  const auto rules = RulesOf(HARRO_SW_LKUP_DFLT_VSI_LPORT);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].type, 0);
  EXPECT_EQ(rules[0].src, pi->lport);
  EXPECT_NE(rules[0].act & HARRO_SINGLE_ACT_LAN_ENABLE, 0u) << "LAN enable on every such rule";
  EXPECT_EQ(pi->dflt_vsi_num, vsi);
  // The id is kept so that the clear below can name this rule.
  EXPECT_EQ(pi->dflt_vsi_rule_id, rules[0].index);
  ASSERT_EQ(harro_cfg_dflt_vsi_per_port(hw(), 3, false, pi), HARRO_SUCCESS);
  EXPECT_TRUE(RulesOf(HARRO_SW_LKUP_DFLT_VSI_LPORT).empty());
  // After a clear the VSI number is what tells that no default is set, since the rule id keeps its
  // old value.
  EXPECT_EQ(pi->dflt_vsi_num, HARRO_DFLT_VSI_INVAL);
  EXPECT_EQ(pi->dflt_vsi_rule_id, rules[0].index) << "the rule id is left";
}

}  // namespace
}  // namespace harro_switch_dflt_test
