// Harro VSI table, switch resources, rule formats and filter management:
// the cases a second reading of that code found untested. A refused free
// keeps the VSI's record; clearing a record releases its queue contexts;
// the flags and read flag of each VSI command; a switch free whose counter
// free fails; the configuration's and a failed free's messages; the
// thresholds as sent; the loop-back and LAN flags of every transmit lookup;
// a removal list stopping at its first failure; the transmit flag the list
// operations force.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harro_switch_adv_bed.h"
#include "nal_test_support.h"

namespace harro_vsi_rules_review_test {
namespace {

using harro_switch_adv_bed::HarroSwitchBed;

// Packs one scripted answer for the model's "aq.answer" fault: opcode in bits 0-15, return value
// in bits 16-31, count from bit 32 up. Answer(0x0213, 12) gives 0x1000C0213. The casts to uint64_t
// come before the shifts, because shifting a 32-bit count by 32 would be undefined.
uint64_t Answer(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

// Adds nothing to the bed; it only gives these tests a suite name of their own.
class HarroSwitchReviewTest : public HarroSwitchBed {};

TEST_F(HarroSwitchReviewTest, ARefusedFreeKeepsTheRecord) {
  Start();
  AddVsi(6);
  harro_vsi_ctx ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  // The count defaults to 1, so just the next free (opcode 0x0213) is refused with 12. The
  // identical call further down gets the model's normal answer.
  model().faults().Set("aq.answer", Answer(0x0213, 12));
  EXPECT_EQ(harro_free_vsi(hw(), 6, &ctx, false, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_TRUE(harro_is_vsi_valid(hw(), 6)) << "the firmware still has the VSI";
  // This retry works only because the refused free left the record in place for handle 6.
  EXPECT_EQ(harro_free_vsi(hw(), 6, &ctx, false, nullptr), HARRO_SUCCESS);
  EXPECT_FALSE(harro_is_vsi_valid(hw(), 6));
}

// The queue contexts go with the record (the leak check at the end of the
// program sees any that stay).
TEST_F(HarroSwitchReviewTest, ClearingARecordReleasesItsQueueContexts) {
  Start();
  AddVsi(6);
  harro_vsi_ctx* v = harro_get_vsi_ctx(hw(), 6);
  ASSERT_NE(v, nullptr);
  // Two classes with a gap between them: a release loop that stopped at the first empty class
  // would leak the context of class 7.
  for (u8 tc : {0, 7}) {
    // Taken from harro_malloc because the record owns it from here on and the driver releases it;
    // the test must not free it itself.
    v->lan_q_ctx[tc] = static_cast<harro_q_ctx*>(harro_malloc(hw(), 64));
    v->num_lan_q_entries[tc] = 1;
  }
  harro_clear_vsi_ctx(hw(), 6);
  EXPECT_EQ(harro_get_vsi_ctx(hw(), 6), nullptr);
}

TEST_F(HarroSwitchReviewTest, ReadFlagOfEachVsiCommand) {
  Start();
  harro_vsi_ctx ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.alloc_from_pool = 1;
  // Two different bytes, so a swapped or misplaced flags field would not read back as 0x1234.
  ctx.flags = 0x1234;
  ASSERT_EQ(harro_add_vsi(hw(), 6, &ctx, nullptr), HARRO_SUCCESS);
  ASSERT_TRUE(sw().Vsi(ctx.vsi_num).has_value());
  EXPECT_EQ(sw().Vsi(ctx.vsi_num)->flags, 0x1234) << "the flags at byte 22";
  ASSERT_EQ(harro_update_vsi(hw(), 6, &ctx, nullptr), HARRO_SUCCESS);
  ASSERT_EQ(harro_aq_get_vsi_params(hw(), &ctx, nullptr), HARRO_SUCCESS);
  // The free goes last, since the update and the read before it need a live VSI.
  ASSERT_EQ(harro_free_vsi(hw(), 6, &ctx, false, nullptr), HARRO_SUCCESS);
  const auto log = TakeLog();
  // Expected read flag per opcode: add (0x0210) and update (0x0211) carry a buffer the device has
  // to read, while get (0x0212) and free (0x0213) must leave the flag clear.
  struct Case {
    uint16_t opcode;
    bool read;
  };
  for (const Case& c :
       {Case{0x0210, true}, Case{0x0211, true}, Case{0x0212, false}, Case{0x0213, false}}) {
    const auto cmds = Of(log, c.opcode);
    // Stops the test on an empty result, as the next check indexes cmds[0].
    ASSERT_EQ(cmds.size(), 1u) << std::hex << c.opcode;
    EXPECT_EQ((cmds[0].desc.flags() & HARRO_AQ_FLAG_RD) != 0, c.read) << std::hex << c.opcode;
  }
}

TEST_F(HarroSwitchReviewTest, FreeingASwitchReportsAFailedCounterFree) {
  Start();
  u16 sw_id = 0, counter = 0;
  ASSERT_EQ(harro_alloc_sw(hw(), false, false, &sw_id, &counter), HARRO_SUCCESS);
  // The counter was never allocated: the firmware refuses its free.
  EXPECT_EQ(harro_free_sw(hw(), sw_id, 9), HARRO_ERR_AQ_ERROR);
  // The error from the counter must not keep the switch id allocated: the failure is reported, yet
  // the id is back in the pool.
  EXPECT_TRUE(sw().PoolInUse(HARRO_AQC_RES_TYPE_SWID).empty()) << "the switch id went";
}

TEST_F(HarroSwitchReviewTest, MessagesOfTheConfigurationAndOfAFailedFree) {
  Start();
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  // With the invalid marker stored there is no earlier number to compare against, so the first
  // read must stay silent about fw_vsi_num.
  hw()->fw_vsi_num = HARRO_DFLT_VSI_INVAL;
  (void)naltest::TakeDebugText();
  ASSERT_EQ(harro_get_initial_sw_cfg(hw()), HARRO_SUCCESS);
  EXPECT_EQ(naltest::TakeDebugText().find("fw_vsi_num"), std::string::npos) << "the first";
  const u16 first = hw()->fw_vsi_num;
  ASSERT_EQ(harro_get_initial_sw_cfg(hw()), HARRO_SUCCESS);
  char want[64];
  // The same number stands on both sides: the message depends on a valid number having been stored
  // before, not on the number having changed.
  std::snprintf(want, sizeof(want), "fw_vsi_num %d -> %d\n", first, first);
  EXPECT_NE(naltest::TakeDebugText().find(want), std::string::npos);
  EXPECT_EQ(harro_free_res(hw(), HARRO_AQC_RES_TYPE_COUNTER, 0, 1, 77), HARRO_ERR_AQ_ERROR);
  EXPECT_NE(naltest::TakeDebugText().find("counter resource could not be freed\n"),
            std::string::npos);
  // The mask outlives this test, so it is put back to 0 for those that follow.
  NalSetDebugPrintMask(0);
}

TEST_F(HarroSwitchReviewTest, ThresholdsAreMaskedAsSent) {
  Start();
  ASSERT_EQ(harro_aq_set_switch_thresholds(hw(), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, nullptr),
            HARRO_SUCCESS);
  const auto sets = Of(TakeLog(), 0x0280);
  ASSERT_EQ(sets.size(), 1u);
  // All-ones input makes the mask visible: the first two thresholds keep their low 19 bits
  // (0xFFFFFFFF becomes 0x7FFFF), while the third word goes out whole.
  EXPECT_EQ(sets[0].desc.Get32(16), 0x7FFFFu);
  EXPECT_EQ(sets[0].desc.Get32(20), 0x7FFFFu);
  EXPECT_EQ(sets[0].desc.Get32(24), 0xFFFFFFFFu);
}

// lb_en and lan_en of a transmit filter that forwards, on a VEB and not.
TEST(HarroSwitchReviewFlags, LoopbackAndLanOfEachTransmitLookup) {
  // veb_lb is the lb_en expected with or without a VEB; veb_lan is the lan_en expected on a VEB
  // only.
  struct Case {
    u32 lkup;
    bool unicast;
    u8 veb_lb, veb_lan;
  };
  // VLAN is the one lookup without loop-back. On a VEB, lan_en drops to 0 for the default lookup
  // and for unicast MAC and MAC_VLAN; the unicast column changes the result for those two address
  // lookups alone.
  const Case cases[] = {
      {HARRO_SW_LKUP_ETHERTYPE, true, 1, 1},     {HARRO_SW_LKUP_PROMISC, true, 1, 1},
      {HARRO_SW_LKUP_ETHERTYPE_MAC, true, 1, 1}, {HARRO_SW_LKUP_PROMISC_VLAN, true, 1, 1},
      {HARRO_SW_LKUP_VLAN, true, 0, 1},          {HARRO_SW_LKUP_MAC, true, 1, 0},
      {HARRO_SW_LKUP_MAC, false, 1, 1},          {HARRO_SW_LKUP_MAC_VLAN, true, 1, 0},
      {HARRO_SW_LKUP_MAC_VLAN, false, 1, 1},     {HARRO_SW_LKUP_DFLT, true, 1, 0},
  };
  for (const Case& c : cases) {
    for (u8 veb : {1, 0}) {
      // Both structures start from zero on each pass, so a flag set for one case cannot satisfy
      // the next.
      harro_hw hw;
      std::memset(&hw, 0, sizeof(hw));
      hw.evb_veb = veb;
      harro_fltr_info f;
      std::memset(&f, 0, sizeof(f));
      f.lkup_type = c.lkup;
      f.flag = HARRO_FLTR_TX;
      f.fltr_act = HARRO_FWD_TO_VSI;
      // Bit 0 of the first byte marks a group address, so 0x02 is unicast and 0x03 multicast. The
      // MAC_VLAN cases are written through mac as well, which relies on both members of l_data
      // holding the address at the same place.
      f.l_data.mac.mac_addr[0] = c.unicast ? 0x02 : 0x03;
      harro_set_rule_loopback_flags(&hw, &f);
      EXPECT_EQ(f.lb_en, c.veb_lb) << c.lkup << " veb " << int{veb};
      // Without a VEB lan_en is 1 for every lookup. A unicast MAC filter therefore gives 0 with
      // veb 1 and 1 with veb 0.
      EXPECT_EQ(f.lan_en, veb ? c.veb_lan : 1) << c.lkup << " veb " << int{veb};
    }
  }
}

TEST_F(HarroSwitchReviewTest, ARemovalListStopsAtItsFirstFailure) {
  Start();
  AddVsi(1);
  harro_fltr_info present = Filter(HARRO_SW_LKUP_MAC_VLAN, 1);
  present.l_data.mac_vlan.mac_addr[0] = 0x02;
  present.l_data.mac_vlan.vlan_id = 7;
  ASSERT_EQ(One(harro_add_mac_vlan_rules, present), HARRO_SUCCESS);
  harro_fltr_info absent = present;
  // Differs from the installed rule in the VLAN id alone, so the lookup has to compare the id as
  // well as the address to miss it.
  absent.l_data.mac_vlan.vlan_id = 8;
  harro_fltr_list_entry e[2];
  std::memset(e, 0, sizeof(e));
  // The failing entry must come first; in the other order the present rule would be gone before
  // the failure.
  e[0].fltr_info = absent;
  e[1].fltr_info = present;
  harro_list_head head;
  harro_list_init(&head);
  harro_list_add_tail(&e[0].list_entry, &head);
  harro_list_add_tail(&e[1].list_entry, &head);
  EXPECT_EQ(harro_remove_rule_list(hw(), HARRO_SW_LKUP_MAC_VLAN, &head), HARRO_ERR_DOES_NOT_EXIST);
  // The failure is recorded in the entry as well as returned, which tells a caller where the list
  // stopped.
  EXPECT_EQ(e[0].status, HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(RulesOf(HARRO_SW_LKUP_MAC_VLAN).size(), 1u) << "the second entry was not reached";
}

TEST_F(HarroSwitchReviewTest, ListOperationsForceTheTransmitFlag) {
  Start();
  const u16 vsi = AddVsi(1);
  // Asks for a receive rule on purpose; the add must override the flag.
  harro_fltr_info mv = Filter(HARRO_SW_LKUP_MAC_VLAN, 1, HARRO_FLTR_RX);
  mv.l_data.mac_vlan.mac_addr[0] = 0x02;
  mv.l_data.mac_vlan.vlan_id = 7;
  ASSERT_EQ(One(harro_add_mac_vlan_rules, mv), HARRO_SUCCESS);
  harro_fltr_info vl = Vlan(1, 9);
  vl.flag = HARRO_FLTR_RX;
  ASSERT_EQ(One(harro_add_vlan_rules, vl), HARRO_SUCCESS);
  for (u16 recipe : {HARRO_SW_LKUP_MAC_VLAN, HARRO_SW_LKUP_VLAN}) {
    const auto rules = RulesOf(recipe);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].type, 1) << "a transmit rule, lookup " << recipe;
    // The source is the VSI number AddVsi returned, not the handle 1 that the filter was built
    // with.
    EXPECT_EQ(rules[0].src, vsi);
    // The driver's own entry must hold the forced flag too, not just the rule that was sent.
    EXPECT_EQ(Entries(static_cast<u8>(recipe)).at(0)->fltr_info.flag, HARRO_FLTR_TX);
  }
}

}  // namespace
}  // namespace harro_vsi_rules_review_test
