// Harro sideband, RSS, counters, queue contexts and LAN transmit queues:
// the cases a reading of their code beside their behaviour found
// untested. Each field table packed field by field against the context
// layout, the clears of every context word, the geometry limits of the
// queue commands, the blocked word of the move, the disable loop, and the
// RSS, alternate-structure and receive-error details.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harro_common.h"
#include "harro_dcb.h"
#include "harro_family.h"
#include "harro_sched.h"
#include "harro_switch.h"
#include "harro_up_bed.h"
#include "naldevids.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_sched.h"

namespace harro_common_review_test {
namespace {

namespace hm = sim::harro;

// One fault word packs three values: opcode in bits 0-15, firmware return value in bits 16-31, and
// from bit 32 how many matching commands get it. Answer(0x0C31, 12) is 0x1000C0C31. With the
// default count of 1, the next command of that opcode is answered normally again.
uint64_t Answer(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

// Callers drain the log with TakeLog() beforehand, so the result covers just the commands sent
// since the last drain.
size_t Count(const std::vector<sim::aq::LoggedCommand>& log, u16 opcode) {
  size_t n = 0;
  for (const auto& c : log) n += c.desc.opcode() == opcode ? 1 : 0;
  return n;
}

// ---- Field tables ----

struct Layout {
  // lsb counts from the first bit of the whole context, not of a word or byte, in the same
  // numbering Bit() uses.
  u16 width, lsb;
};

// The context layouts: each row's width and first bit, in table order.
const Layout kCq[] = {{57, 0},  {18, 64},  {1, 96},   {22, 97}, {3, 128},
                      {10, 131}, {2, 141}, {1, 160}, {8, 161}};
// The rows need not touch: the 13 bits from 64 end at bit 76 and the next row starts at 80.
// CheckTable expects such gap bits to stay zero.
const Layout kTxdb[] = {{57, 0},  {13, 64}, {3, 80},   {8, 84},   {2, 94},  {8, 96},
                        {1, 104}, {1, 108}, {1, 112}, {13, 128}, {13, 144}};
const Layout kTlan[] = {{57, 0},   {3, 57},   {5, 60},   {3, 65},   {10, 68},  {2, 78},
                        {10, 80},  {1, 90},   {1, 91},   {1, 92},   {8, 93},   {1, 101},
                        {1, 102},  {1, 103},  {1, 104},  {9, 105},  {14, 114}, {1, 128},
                        {6, 129},  {13, 135}, {4, 148},  {1, 152},  {11, 153}, {1, 164},
                        {1, 165},  {2, 166},  {3, 168},  {122, 171}};

// Bits are numbered from the low end of each byte, so bit 35 is bit 3 of byte 4.
bool Bit(const std::vector<u8>& ctx, u32 n) { return (ctx[n / 8] >> (n % 8)) & 1; }

// Every field of a table alone, all ones: exactly its bits are set (as far
// as the record-sized word at its byte and the context reach).
void CheckTable(const char* name, const harro_ctx_ele* table, const Layout* layout, size_t rows,
                size_t record_size, size_t ctx_bytes) {
  // i outlives the loop, which ends at the zero-width terminator, so the row count can be compared
  // afterwards.
  size_t i = 0;
  for (; table[i].width != 0; i++) {
    SCOPED_TRACE(std::string(name) + " row " + std::to_string(i));
    // Has to stop the check rather than just record a failure: a table with more rows than the
    // layout would make the next lines read past the end of layout.
    ASSERT_LT(i, rows);
    EXPECT_EQ(table[i].width, layout[i].width);
    EXPECT_EQ(table[i].lsb, layout[i].lsb);
    std::vector<u8> record(record_size, 0);
    // Setting the bytes of this one member and leaving the rest of the record zero means a wrong
    // offset in the next row cannot be hidden by its neighbour.
    std::memset(record.data() + table[i].offset, 0xFF, table[i].size_of);
    // The second element is the zero-width terminator that harro_set_ctx stops at, so one row is
    // packed per call.
    const harro_ctx_ele one[2] = {table[i], {0, 0, 0, 0}};
    // Eight guard bytes follow the context. They are scanned as well, so a write past ctx_bytes
    // shows up as an unexpected set bit.
    std::vector<u8> ctx(ctx_bytes + 8, 0);
    ASSERT_EQ(harro_set_ctx(record.data(), ctx.data(), one), HARRO_SUCCESS);
    // Packing works on a word of the member's size placed at the byte holding lsb, so a wide field
    // can be cut short. For the 122-bit row at 171, a one-byte member would reach bit (21 + 1) * 8
    // = 176, giving bits 171-175.
    const u32 reach = (layout[i].lsb / 8 + table[i].size_of) * 8;
    // The expected end is the nearest of three limits: the field's nominal end, the reach of its
    // word, and the end of the context. A 22-bit field at 97 in a four-byte member ends at 119,
    // well before its reach of 128.
    const u32 end = std::min<u32>({u32{layout[i].lsb} + layout[i].width, reach,
                                   static_cast<u32>(ctx_bytes * 8)});
    for (u32 b = 0; b < (ctx_bytes + 8) * 8; b++) {
      const bool want = b >= layout[i].lsb && b < end;
      // The first wrong bit is enough to identify the row; stopping there keeps one shifted field
      // from reporting dozens of failures.
      if (Bit(ctx, b) != want) {
        ADD_FAILURE() << "bit " << b;
        break;
      }
    }
  }
  // Catches a table that ends early, which the bound check inside the loop cannot see.
  EXPECT_EQ(i, rows);
}

TEST(HarroCommonReview, FieldTablesFollowTheContextLayouts) {
  // 88 bytes are the 22 completion words, and 20 bytes the 5 doorbell words, that the clear test
  // below walks.
  CheckTable("completion", harro_cq_ctx_info, kCq, std::size(kCq), sizeof(harro_cq_ctx), 88);
  CheckTable("doorbell", harro_txdb_ctx_info, kTxdb, std::size(kTxdb), sizeof(harro_txdb_ctx), 20);
  CheckTable("transmit", harro_tlan_ctx_info, kTlan, std::size(kTlan), sizeof(harro_tlan_ctx),
             HARRO_TXQ_CTX_SIZE);
}

TEST(HarroCommonReview, UnpackingSkipsEntriesOfOtherSizes) {
  struct Rec {
    u8 odd[3];
    u8 pad;
    u16 value;
  };
  // Each row gives offset, member size, width and first bit. A three-byte member has no matching
  // integer type, so its row is passed over while the walk goes on to the next one.
  const harro_ctx_ele table[] = {
      {static_cast<u16>(offsetof(Rec, odd)), 3, 20, 0},
      {static_cast<u16>(offsetof(Rec, value)), 2, 9, 35},
      {0, 0, 0, 0},
  };
  u8 ctx[8] = {};
  // The nine-bit field at 35 spans two bytes: five ones from the top of byte 4 and four from the
  // bottom of byte 5 make 0x1FF.
  ctx[4] = 0xF8;  // bits 35-39
  ctx[5] = 0x0F;  // bits 40-43
  Rec out = {};
  EXPECT_EQ(harro_get_ctx(ctx, reinterpret_cast<u8*>(&out), table), HARRO_SUCCESS);
  EXPECT_EQ(out.value, 0x1FF) << "the entry after the skipped one";
  EXPECT_EQ(out.odd[0] | out.odd[1] | out.odd[2], 0);
}

// ---- On a brought-up record ----

class HarroCommonReviewUp : public harro_up_bed::HarroUpBed {
 protected:
  // A VSI with queues on class 0 and one queue enabled; its TEID.
  u32 EnableQueue(u16 vsi, u16 q_handle, u16 q_id) {
    // An eight-byte group header plus 48 bytes for one queue; their sum is the 56 passed as the
    // buffer size below.
    std::vector<u8> buf(8 + 48);
    auto* grp = reinterpret_cast<harro_aqc_add_tx_qgrp*>(buf.data());
    grp->num_txqs = 1;
    grp->txqs[0].txq_id = q_id;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(harro_ena_vsi_txq(pi_, vsi, 0, q_handle, 1, grp, 56, nullptr), HARRO_SUCCESS);
    // The TEID is read back from the same buffer, which the enable call fills in from the
    // firmware's answer.
    return grp->txqs[0].q_teid;
  }
};

TEST_F(HarroCommonReviewUp, ClearsZeroEveryContextWord) {
  Up();
  struct Case {
    const char* name;
    // Word i of entry index lies at base + i * stride + 4 * index: consecutive words of one
    // context are a whole stride apart, not adjacent.
    u32 base, stride, words, index;
    harro_status (*clear)(harro_hw*, u32);
  };
  const Case cases[] = {
      {"receive", 0x280000, 0x2000, 8, 2047, harro_clear_rxq_ctx},
      {"completion", 0xF0800, 0x800, 22, 511, harro_clear_cq_ctx},
      {"doorbell", 0x2D0000, 0x400, 5, 255, harro_clear_txdb_ctx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The indexes are the last that fit a stride, for example 2048 * 4 = 0x2000 for receive. Word
    // 1 of receive entry 2047 is thus 0x280000 + 0x2000 + 0x1FFC = 0x283FFC. The non-zero fill
    // makes a skipped word visible.
    for (u32 i = 0; i < c.words; i++) regs().Poke(c.base + i * c.stride + 4 * c.index, 0xA5A5A5A5);
    ASSERT_EQ(c.clear(hw(), c.index), HARRO_SUCCESS);
    for (u32 i = 0; i < c.words; i++) {
      EXPECT_EQ(regs().Peek(c.base + i * c.stride + 4 * c.index), 0u) << "word " << i;
    }
  }
}

TEST_F(HarroCommonReviewUp, QueueCommandGeometryLimits) {
  Up();
  // 128 groups are refused even when the buffer holds them.
  std::vector<u8> groups(128 * 8, 0);
  // The buffer size is exactly right for 128 empty groups of eight bytes, so the group count alone
  // causes the refusal.
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 128, reinterpret_cast<harro_aqc_add_tx_qgrp*>(groups.data()),
                                 static_cast<u16>(groups.size()), nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  std::vector<u8> dis(128 * 8, 0);
  // Byte 4 of a disable group is its queue count. With one queue each, the 128 eight-byte groups
  // match the buffer length, which again leaves the count as the only reason to refuse.
  for (size_t g = 0; g < 128; g++) dis[g * 8 + 4] = 1;
  EXPECT_EQ(harro_aq_dis_lan_txq(hw(), 128, dis.data(), static_cast<u16>(dis.size()),
                                 HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  // A buffer longer than its groups is refused too.
  std::vector<u8> one(8 + 48 + 4, 0);
  // One group with one queue needs 56 bytes, and the buffer has 60.
  one[4] = 1;
  EXPECT_EQ(harro_aq_add_lan_txq(hw(), 1, reinterpret_cast<harro_aqc_add_tx_qgrp*>(one.data()),
                                 static_cast<u16>(one.size()), nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  const auto sent = TakeLog();
  // The refusals must come from the driver's own checks, before a command of either opcode reaches
  // the firmware.
  EXPECT_EQ(Count(sent, 0x0C30) + Count(sent, 0x0C31), 0u);

  // A disable with a buffer carries it to the firmware.
  u8 group[8] = {};
  group[4] = 1;
  (void)harro_aq_dis_lan_txq(hw(), 1, group, sizeof(group), HARRO_NO_RESET, 0, nullptr);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.flags() & HARRO_AQ_FLAG_RD, HARRO_AQ_FLAG_RD);
}

TEST_F(HarroCommonReviewUp, MoveReportsTheBlockedWordOnlyOnTryAgain) {
  Up();
  // A non-zero pattern tells an untouched output from one that was written with zero, which is
  // what the second half expects.
  u32 blocked = 0xAAAA5555;
  model().faults().Set("aq.answer", Answer(0x0C32, 12));
  EXPECT_EQ(harro_aq_move_recfg_txq(hw(), 1, false, true, false, false, 10, &blocked, nullptr, 0,
                                    nullptr, nullptr),
            HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(blocked, 0xAAAA5555u) << "busy is not try again";
  // The earlier fault was used up by the first call, so it is set again, now with return value 8,
  // try again, instead of 12, busy.
  model().faults().Set("aq.answer", Answer(0x0C32, 8));
  EXPECT_EQ(harro_aq_move_recfg_txq(hw(), 1, false, true, false, false, 10, &blocked, nullptr, 0,
                                    nullptr, nullptr),
            HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(blocked, 0u) << "the answer's bytes 20-23";
}

TEST_F(HarroCommonReviewUp, EnableAndDisableChecksAndTheDisableLoop) {
  Up();
  AddVsi(3);
  u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {4};
  ASSERT_EQ(harro_cfg_vsi_lan(pi_, 3, 0x1, maxq), HARRO_SUCCESS);
  EXPECT_EQ(harro_find_lan_queue_ctx(hw(), 3, 8, 0), nullptr) << "no class 8";

  // An invalid VSI is refused before any queue lookup.
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  std::vector<u8> buf(8 + 48);
  auto* grp = reinterpret_cast<harro_aqc_add_tx_qgrp*>(buf.data());
  grp->num_txqs = 1;
  EXPECT_EQ(harro_ena_vsi_txq(pi_, 9, 0, 0, 1, grp, 56, nullptr), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(naltest::TakeDebugText().find("Enaq"), std::string::npos);

  const u32 t0 = EnableQueue(3, 0, 40);
  const u32 t1 = EnableQueue(3, 1, 41);
  // The parent's TEID is taken now because a successful disable removes the leaf nodes and there
  // would be nothing left to look it up from.
  const u32 parent = harro_sched_find_node_by_teid(pi_->root, t0)->info.parent_teid;
  const u16 handles[2] = {0, 1}, ids[2] = {40, 41};
  const u32 teids[2] = {t0, t1};
  (void)TakeLog();
  // The first disable refused: the loop stops there and keeps the leaf.
  model().faults().Set("aq.answer", Answer(0x0C31, 12));
  EXPECT_EQ(harro_dis_vsi_txq(pi_, 3, 0, 2, handles, ids, teids, HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_AQ_ERROR);
  // Two queues were passed in, so a loop that carried on after the failure would have sent two
  // commands.
  EXPECT_EQ(Count(TakeLog(), 0x0C31), 1u);
  EXPECT_NE(harro_sched_find_node_by_teid(pi_->root, t0), nullptr);
  // Each group names the queue's parent node.
  ASSERT_EQ(harro_dis_vsi_txq(pi_, 3, 0, 2, handles, ids, teids, HARRO_NO_RESET, 0, nullptr),
            HARRO_SUCCESS);
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() != 0x0C31) continue;
    // The first four bytes of a disable group hold the parent TEID, low byte first.
    EXPECT_EQ(static_cast<u32>(c.buffer[0] | c.buffer[1] << 8 | c.buffer[2] << 16 |
                               c.buffer[3] << 24),
              parent);
  }
  // Success of the call also takes the leaf out of the software tree, unlike the refused call
  // above, which left t0 in place.
  EXPECT_EQ(harro_sched_find_node_by_teid(pi_->root, t1), nullptr);

  // A port that is not ready takes no disable and no configuration.
  pi_->port_state = 0;
  // The queues are already gone, so the specific error matters: the port state has to be tested
  // ahead of any queue work.
  EXPECT_EQ(harro_dis_vsi_txq(pi_, 3, 0, 2, handles, ids, teids, HARRO_NO_RESET, 0, nullptr),
            HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(harro_cfg_vsi_lan(pi_, 3, 0x1, maxq), HARRO_ERR_WRONG_CONFIGURATION);
  pi_->port_state = HARRO_SCHED_PORT_STATE_READY;
}

TEST_F(HarroCommonReviewUp, ConfiguringQueuesStopsAtTheFirstClassThatFails) {
  hm::SchedTopology topo = hm::DefaultSchedTopology();
  // A second class element directly under the root gives the port two class nodes, which the
  // bitmap 0x3 needs.
  topo.push_back({hm::kElemRoot, hm::kElemTc});
  Up(topo);
  ASSERT_EQ(pi_->root->num_children, 2);
  // The class number is set by hand so that a lookup for class 1 finds this child.
  pi_->root->children[1]->tc_num = 1;
  AddVsi(3);
  u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {4, 4};
  model().faults().Set("aq.answer", Answer(0x0401, 16));
  // The firmware's refusal of the add surfaces as a configuration error, not as
  // HARRO_ERR_AQ_ERROR.
  EXPECT_EQ(harro_cfg_vsi_lan(pi_, 3, 0x3, maxq), HARRO_ERR_WRONG_CONFIGURATION);
  EXPECT_EQ(Count(TakeLog(), 0x0401), 1u) << "class 1 is not tried";

  // The bitmap enables class 1 only; class 0 then is enabled and disabled.
  AddVsi(4);
  ASSERT_EQ(harro_cfg_vsi_lan(pi_, 4, 0x2, maxq), HARRO_SUCCESS);
  // A reference into the VSI record, so the later checks see what each following call changes
  // without fetching it again.
  harro_sched_vsi_info& info = harro_get_vsi_ctx(hw(), 4)->sched;
  EXPECT_EQ(info.vsi_node[0], nullptr);
  EXPECT_NE(info.vsi_node[1], nullptr);
  ASSERT_EQ(harro_cfg_vsi_lan(pi_, 4, 0x3, maxq), HARRO_SUCCESS);
  ASSERT_NE(info.vsi_node[0], nullptr);
  ASSERT_EQ(harro_cfg_vsi_lan(pi_, 4, 0x2, maxq), HARRO_SUCCESS);
  // Dropping class 0 from the bitmap keeps its node and pointer and just clears in_use. Going from
  // 0x3 to 0x2 therefore suspends class 0 and leaves class 1 running.
  EXPECT_EQ(info.vsi_node[0]->in_use, 0) << "suspended";
  EXPECT_EQ(info.vsi_node[1]->in_use, 1);
}

// ---- Sideband, alternate structure, RSS, receive errors ----

TEST_F(HarroCommonReviewUp, AlternateAndRssDetails) {
  Up();
  // Recognisable starting values: a failed read must leave both outputs as the caller had them.
  u32 v0 = 0x11111111, v1 = 0x22222222;
  model().faults().Set("aq.answer", Answer(0x0902, 2));
  EXPECT_EQ(harro_aq_alternate_read(hw(), 1, &v0, 2, &v1), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(v0, 0x11111111u);
  EXPECT_EQ(v1, 0x22222222u);
  u8 reset_needed = 0;
  (void)TakeLog();
  ASSERT_EQ(harro_aq_alternate_finish(hw(), 0x5A, &reset_needed), HARRO_SUCCESS);
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.Get8(16), 0x5A);

  AddVsi(4);
  // The VSI number differs from the handle 4 to show that the commands carry the number. It also
  // needs all ten bits, which separates the two masks checked below.
  harro_get_vsi_ctx(hw(), 4)->vsi_num = 0x2AB;
  (void)TakeLog();
  std::vector<u8> lut(128);
  (void)harro_read_rss_lut(hw(), 4, HARRO_LUT_VSI, lut.data(), 128);
  harro_aqc_get_set_rss_keys key = {};
  (void)harro_read_rss_key(hw(), 4, &key);
  log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  // 0x2AB & 0x1FF is 0xAB and 0x2AB & 0x3FF stays 0x2AB; both commands also set bit 15, giving
  // 0x80AB and 0x82AB.
  EXPECT_EQ(log[0].desc.Get16(16), 0x80AB) << "nine bits of the VSI number";
  EXPECT_EQ(log[1].desc.Get16(16), 0x82AB) << "ten bits";
  // Handle 5 has no VSI record, so both directions are refused and the log stays empty.
  EXPECT_EQ(harro_read_rss_lut(hw(), 5, HARRO_LUT_VSI, lut.data(), 128),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_write_rss_lut(hw(), 5, HARRO_LUT_VSI, lut.data(), 128),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(HarroCommonReviewUp, ReceiveErrorsCollectedAndCleared) {
  Up();
  AddVsi(4);
  harro_get_vsi_ctx(hw(), 4)->vsi_num = 5;
  // The register is chosen by VSI number: 0x295804 + 4 * 5 = 0x295818. The one before it belongs
  // to number 4, which is also this VSI's handle, so mixing up handle and number would touch the
  // neighbour.
  const u32 reg = 0x295804 + 4 * 5;
  harro_vsi_rx_err_stats stats = {};
  regs().Poke(reg, 0x00030002);
  regs().Poke(reg - 4, 0x7777);
  harro_collect_vsi_rx_errors(hw(), 4, false, &stats);
  // The first collection sets the starting point: it discards the old counts, so later ones add
  // just what came after.
  EXPECT_EQ(regs().Peek(reg), 0u) << "cleared also when not loaded";
  EXPECT_EQ(stats.rx_err[0] + stats.rx_err[1], 0u);
  regs().Poke(reg, 0x00030002);
  harro_collect_vsi_rx_errors(hw(), 4, true, &stats);
  // One register holds two counters: the low half of 0x00030002 is 2 and goes to rx_err[0], the
  // high half is 3 and goes to rx_err[1].
  EXPECT_EQ(stats.rx_err[0], 2u);
  EXPECT_EQ(stats.rx_err[1], 3u);
  EXPECT_EQ(regs().Peek(reg), 0u);
  EXPECT_EQ(regs().Peek(reg - 4), 0x7777u) << "the neighbour's register";
}

// ---- Restore and prints ----

class HarroRestoreReview : public HarroCommonReviewUp {
 protected:
  // A rule of `handle` on recipe `recipe`'s rule list (as the filter code
  // leaves it; the lists own their entries).
  harro_fltr_mgmt_list_entry* AddRule(u8 recipe, u16 handle) {
    auto* rule = static_cast<harro_fltr_mgmt_list_entry*>(
        harro_malloc(hw(), sizeof(harro_fltr_mgmt_list_entry)));
    rule->vsi_count = 1;
    rule->fltr_info.lkup_type = recipe;
    rule->fltr_info.fltr_act = HARRO_FWD_TO_VSI;
    rule->fltr_info.flag = HARRO_FLTR_TX;
    rule->fltr_info.vsi_handle = handle;
    rule->fltr_info.l_data.mac.mac_addr[0] = 0x02;
    // The handle in the last address byte keeps rules of different VSIs distinct.
    rule->fltr_info.l_data.mac.mac_addr[5] = static_cast<u8>(handle);
    // The rule goes on the software list alone; no firmware command is sent for it.
    harro_list_add_tail(&rule->list_entry, &hw()->switch_info->recp_list[recipe].filt_rules);
    return rule;
  }
  harro_sw_recipe& Recipe(u8 n) { return hw()->switch_info->recp_list[n]; }
};

TEST_F(HarroRestoreReview, PrepareMovesEveryRuleListAndClearsTheReplayState) {
  Up();
  AddVsi(0);
  u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {4};
  ASSERT_EQ(harro_cfg_vsi_lan(pi_, 0, 0x1, maxq), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_agg(pi_, 5, HARRO_AGG_TYPE_AGG, 0x1), HARRO_SUCCESS);
  ASSERT_EQ(harro_cfg_agg(pi_, 7, HARRO_AGG_TYPE_AGG, 0x1), HARRO_SUCCESS);
  ASSERT_EQ(harro_move_vsi_to_agg(pi_, 5, 0, 0x1), HARRO_SUCCESS);
  // Records a bandwidth on the class node without sending it, so the profile seen later in the
  // firmware model must come from the restore.
  harro_set_clear_cir_bw(&pi_->tc_node_bw[0], 20000);
  // A replay list left from before: freed, not lost, by the prepare.
  harro_fltr_mgmt_list_entry* stale = AddRule(0, 0);
  // An entry has one pair of links, so it must leave the rule list before it joins the replay
  // list.
  harro_list_del(&stale->list_entry);
  harro_list_add_tail(&stale->list_entry, &Recipe(0).filt_replay_rules);
  harro_fltr_mgmt_list_entry* r0 = AddRule(0, 0);

  ASSERT_EQ(harro_restore_vsi(hw(), 0), HARRO_SUCCESS);
  // An empty list is not required, because replaying a rule may put a new entry on it. What must
  // be gone is the old entry r0.
  EXPECT_TRUE(harro_list_empty(&Recipe(0).filt_rules) ||
              Recipe(0).filt_rules.next != &r0->list_entry)
      << "recipe 0's list moved";
  bool on_replay = false;
  // The list is circular, so the walk ends on returning to the head. The stale entry may be freed
  // by now and is compared by address, never read.
  for (harro_list_head* e = Recipe(0).filt_replay_rules.next; e != &Recipe(0).filt_replay_rules;
       e = e->next) {
    on_replay |= e == &r0->list_entry;
    EXPECT_NE(e, &stale->list_entry) << "the old replay list was freed first";
  }
  EXPECT_TRUE(on_replay);
  EXPECT_EQ(harro_find_agg(hw(), 7)->tc_bitmap, 0u) << "cleared, no VSI of it replayed";
  EXPECT_EQ(harro_find_agg(hw(), 5)->tc_bitmap, 0x1u) << "configured again for VSI 0";
  const auto tc_fw = sched().Element(harro_sched_get_tc_node(pi_, 0)->info.node_teid);
  // The element is looked up in the firmware model by TEID, so this checks what was sent and not
  // the driver's own copy.
  EXPECT_NE(tc_fw->cir_id, 0) << "the class node's bandwidth replayed";
  // The finish has to follow the VSI restores: aggregator 7 has no VSI, so no restore reaches it
  // and its bitmap stays 0 until here.
  ASSERT_EQ(harro_restore_finish(hw()), HARRO_SUCCESS);
  EXPECT_EQ(harro_find_agg(hw(), 7)->tc_bitmap, 0x1u) << "the finish replays the others";
}

TEST_F(HarroRestoreReview, EachRestoreStepStopsTheRestore) {
  Up();
  // Handle 0 without a record: refused before anything moves.
  harro_fltr_mgmt_list_entry* rule = AddRule(1, 0);
  EXPECT_EQ(harro_restore_vsi(hw(), 0), HARRO_ERR_INVALID_PARAMETER);
  // The rule still heads its list, which shows that the check of the VSI record precedes the move
  // to the replay list.
  EXPECT_EQ(Recipe(1).filt_rules.next, &rule->list_entry);

  AddVsi(0);
  // A class-node bandwidth the firmware cannot take fails the prepare.
  harro_set_clear_cir_bw(&pi_->tc_node_bw[0], 100);
  EXPECT_NE(harro_restore_vsi(hw(), 0), HARRO_SUCCESS);
  // The acceptable default goes back in so that the failures below have their own cause.
  harro_set_clear_cir_bw(&pi_->tc_node_bw[0], HARRO_SCHED_DFLT_BW);

  // The RSS step failing (no pipeline tables) ends it.
  AddVsi(5);
  harro_hw_tables* tables = hw()->hw_tables;
  // The saved pointer must be put back after this call, as the next restore has to get past the
  // RSS step to reach the rules.
  hw()->hw_tables = nullptr;
  EXPECT_EQ(harro_restore_vsi(hw(), 5), HARRO_ERR_INVALID_PARAMETER);
  hw()->hw_tables = tables;

  // A rule the firmware does not take back ends it too.
  harro_fltr_mgmt_list_entry* replay = AddRule(HARRO_SW_LKUP_MAC, 5);
  harro_list_del(&replay->list_entry);
  // The restore takes its rules from the replay list, so the rule is moved there by hand.
  harro_list_add_tail(&replay->list_entry, &Recipe(HARRO_SW_LKUP_MAC).filt_replay_rules);
  // Up to ten rule commands are refused, so sending the rule again would not turn the failure into
  // success.
  model().faults().Set("aq.answer", Answer(0x02A0, 16, 10));
  EXPECT_NE(harro_restore_vsi(hw(), 5), HARRO_SUCCESS);
}

TEST_F(HarroRestoreReview, PortAndElementPrints) {
  Up();
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  // The flags choose the label for the same pf_vf_num field: 0x10 prints it as vf_num, and 0x20
  // further down as pf_num.
  pi_->port_flags = 0x10;
  pi_->pf_vf_num = 6;
  pi_->last_node_teid = 300;
  const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(pi_->mac_lan_addr, mac, 6);
  harro_print_port_info(pi_);
  std::string text = naltest::TakeDebugText();
  EXPECT_NE(text.find("\tvf_num = 6\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tlast_node_teid = 300\n"), std::string::npos);
  EXPECT_NE(text.find("\tmac_addr: 02:11:22:33:44:55\n"), std::string::npos);
  EXPECT_EQ(text.find("phys_port"), std::string::npos) << "single-port mode";
  pi_->port_flags = 0x20;
  harro_print_port_info(pi_);
  EXPECT_NE(naltest::TakeDebugText().find("\tpf_num = 6\n"), std::string::npos);

  struct Case {
    u8 type;
    const char* name;
  };
  // Types 0 to 6 have names of their own; 7 stands for values beyond them and must fall back to
  // "unknown".
  for (const Case& c : {Case{0, "undefined"}, Case{1, "root port"}, Case{2, "tc"},
                        Case{3, "se generic"}, Case{4, "sw entry point se"}, Case{5, "leaf"},
                        Case{6, "se padded"}, Case{7, "unknown"}}) {
    harro_sched_elem e = {};
    e.data.elem_type = c.type;
    harro_print_sched_elem(hw(), 0, &e);
    EXPECT_NE(naltest::TakeDebugText().find(std::string("\t\t\telement type ") + c.name + "\n"),
              std::string::npos)
        << c.name;
  }
  harro_sched_elem e = {};
  e.data.valid_sections = HARRO_SCHED_VALID_SHARED;
  e.data.srl_id = 12;
  e.data.eir_profile_id = 3;
  // 0x4E is 0100 1110 in binary: bits 1-3 are 111, the priority 7, and bits 5-6 are 10, the
  // adjustment 2.
  e.data.generic = 0x4E;  // priority 7, adjustment 2
  harro_print_sched_elem(hw(), 0, &e);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("\t\t\t\tshared bw: rl profile id 12\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t\t\t\tpriority 7\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t\tadjustment value 2\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t\tscheduling mode bps\n"), std::string::npos);
}

TEST_F(HarroRestoreReview, TreeDump) {
  Up();
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  harro_sched_node* tc = harro_sched_get_tc_node(pi_, 0);
  // A class number other than the node's real 0 proves that the printed value is read from the
  // node.
  tc->tc_num = 3;
  harro_dump_sched_tree(pi_);
  std::string text = naltest::TakeDebugText();
  // The TEID differs between trees, so the expected line is built at run time, in the same
  // unpadded lower-case hexadecimal the dump uses.
  const std::string root_line = "Node Layer: 0x0 Node TEID: 0x" + [&] {
    char b[16];
    std::snprintf(b, sizeof(b), "%x", pi_->root->info.node_teid);
    return std::string(b);
  }();
  const size_t child = text.find("Node Layer: 0x1 ");
  const size_t root = text.find(root_line);
  ASSERT_NE(child, std::string::npos) << text;
  ASSERT_NE(root, std::string::npos);
  EXPECT_LT(child, root) << "children first";
  EXPECT_NE(text.find("tc_num :0x3\n"), std::string::npos);
  EXPECT_NE(text.find("elem type 0x2"), std::string::npos) << "the class node's element";

  // A query that fails prints the node without its element.
  model().faults().Set("aq.answer", Answer(0x0404, 2, 2));
  harro_dump_sched_tree(pi_);
  text = naltest::TakeDebugText();
  EXPECT_NE(text.find("Node Layer"), std::string::npos);
  EXPECT_EQ(text.find("elem type"), std::string::npos);

  // Nothing without the scheduler class in the mask, or on a port not ready.
  hw()->debug_mask = ~u64{HARRO_DBG_SCHED};
  harro_dump_sched_tree(pi_);
  EXPECT_EQ(naltest::TakeDebugText().find("Node Layer"), std::string::npos);
  // The full mask returns before the port is marked not ready; otherwise the empty output would
  // not show that the port state is checked.
  hw()->debug_mask = ~u64{0};
  pi_->port_state = 0;
  harro_dump_sched_tree(pi_);
  EXPECT_EQ(naltest::TakeDebugText().find("Node Layer"), std::string::npos);
  pi_->port_state = HARRO_SCHED_PORT_STATE_READY;
}

// ---- DCB and LLDP ----

// An LLDP frame: the Ethernet header, then TLVs appended.
struct Frame {
  // The zero fill doubles as the end marker: after the last TLV the walker reads type 0 and length
  // 0.
  std::vector<u8> bytes = std::vector<u8>(HARRO_LLDPDU_SIZE, 0);
  size_t at = HARRO_LLDP_HDR_SIZE;
  void Tlv(u8 type, const std::vector<u8>& value) {
    // Seven bits of type, then nine of length, high byte first. The 25-byte ETS value under type
    // 127 gives 0xFE19. A value over 511 bytes would spill into the type, and the caller keeps all
    // TLVs within the frame.
    const u16 hdr = static_cast<u16>(type << 9 | value.size());
    bytes[at] = static_cast<u8>(hdr >> 8);
    bytes[at + 1] = static_cast<u8>(hdr);
    std::memcpy(bytes.data() + at + 2, value.data(), value.size());
    at += 2 + value.size();
  }
  // An organisationally specific TLV of the IEEE OUI.
  void Ieee(u8 subtype, std::vector<u8> rest) {
    std::vector<u8> v = {0x00, 0x80, 0xC2, subtype};
    v.insert(v.end(), rest.begin(), rest.end());
    Tlv(127, v);
  }
  void Cee(u8 subtype, std::vector<u8> rest) {
    const u8* o = nalids::harro::kCeeDcbxOui;
    std::vector<u8> v = {o[0], o[1], o[2], subtype};
    v.insert(v.end(), rest.begin(), rest.end());
    Tlv(127, v);
  }
  // The starting configuration is passed in and copied, so a test can preset fields and see which
  // ones parsing leaves alone.
  harro_dcbx_cfg Parse(harro_dcbx_cfg cfg = {}) {
    EXPECT_EQ(harro_lldp_to_dcb_cfg(bytes.data(), &cfg), HARRO_SUCCESS);
    return cfg;
  }
};

// The CEE TLV's body up to byte 18 (after OUI and subtype), then features.
std::vector<u8> CeeBody(const std::vector<std::vector<u8>>& features) {
  // The two TLV header bytes and the four of OUI and subtype come first, so these twelve zeros put
  // the first feature at TLV byte 18.
  std::vector<u8> v(12, 0);  // TLV bytes 6-17
  for (const auto& f : features) v.insert(v.end(), f.begin(), f.end());
  return v;
}
std::vector<u8> Feature(u8 type, u8 flags, const std::vector<u8>& data) {
  // The length leaves out the feature's own two header bytes: 13 data bytes give 17, and the
  // feature takes 19 bytes in all. The type fills the upper seven bits of the first byte, as in an
  // LLDP header.
  const u16 len = static_cast<u16>(4 + data.size());
  std::vector<u8> f = {static_cast<u8>((type << 1) | (len >> 8)), static_cast<u8>(len), 0, 0,
                       flags, 0};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(HarroDcbReview, IeeeFieldsAndBounds) {
  Frame f;
  std::vector<u8> ets(21, 0);
  ets[0] = 0x0D;  // maxtcs 5 (bit 3 is not part of it)
  ets[1] = 0xB3;  // priorities 0 and 1: 3 and 3
  f.Ieee(9, ets);
  // In 0x45 bit 7, willing, is clear, bit 6 is mbc, and the low four bits are the capability 5.
  f.Ieee(11, {0x45, 0x0F});  // mbc, pfc_cap 5
  std::vector<u8> app = {0};
  // 33 entries of three bytes, one more than is kept. In 0x2C the top three bits give priority 1
  // and the low three give selector 4; bit 3 is set to show it is masked off.
  for (int i = 0; i < 33; i++) app.insert(app.end(), {0x2C, 0x12, 0x34});
  f.Ieee(12, app);
  harro_dcbx_cfg c = f.Parse();
  EXPECT_EQ(c.etscfg.maxtcs, 5);
  EXPECT_EQ(c.etscfg.prio_table[0], 3);
  EXPECT_EQ(c.etscfg.prio_table[1], 3);
  EXPECT_EQ(c.pfc.willing, 0);
  EXPECT_EQ(c.pfc.mbc, 1);
  EXPECT_EQ(c.pfc.pfccap, 5);
  EXPECT_EQ(c.numapps, 32u) << "at most 32 entries";
  EXPECT_EQ(c.app[0].selector, 4);
  EXPECT_EQ(c.app[0].priority, 1);

  // Willing PFC; a PFC TLV too short for its fields is not read; a TLV of
  // another type with the IEEE OUI is skipped.
  Frame g;
  // An empty PFC TLV comes first so that the good one behind it also proves the walk continues
  // past a short TLV.
  g.Ieee(11, {});
  g.Ieee(11, {0x85, 0x01});
  harro_dcbx_cfg d = g.Parse();
  EXPECT_EQ(d.pfc.willing, 1);
  Frame h;
  h.Ieee(11, {});
  h.Tlv(2, {0x11, 0x22});
  std::vector<u8> other = {0x00, 0x80, 0xC2, 9};
  // The value has the length and subtype of an ETS TLV, so only the type 126 tells it apart. If it
  // were read, 0x77 would give maxtcs 7 instead of 0.
  other.resize(25, 0x77);
  h.Tlv(126, other);
  harro_dcbx_cfg preset = {};
  preset.pfc.pfcena = 0x5A;
  const harro_dcbx_cfg e = h.Parse(preset);
  EXPECT_EQ(e.pfc.pfcena, 0x5A);
  EXPECT_EQ(e.etscfg.maxtcs, 0);
}

TEST(HarroDcbReview, TheEndTlvEndsTheWalk) {
  Frame f;
  // Type 0 with the largest length: the end, not a TLV to step over.
  std::vector<u8> end(511, 0);
  // If this were stepped over, the walk would reach the ETS TLV behind it and maxtcs would become
  // 3.
  f.Tlv(0, end);
  std::vector<u8> ets(21, 0);
  ets[0] = 0x03;
  f.Ieee(9, ets);
  EXPECT_EQ(f.Parse().etscfg.maxtcs, 0);
}

TEST(HarroDcbReview, CeeFeatures) {
  // Willing is only ever set; cbs is cleared; four features: the fourth is
  // not read; an unknown type ends the walk.
  Frame f;
  std::vector<u8> pg(13, 0);
  // The last of the 13 priority-group bytes is the number of classes, read back as maxtcs.
  pg[12] = 4;
  f.Cee(2, CeeBody({Feature(2, 0x00, pg), Feature(4, 0, {0, 1, 0, 0, 0, 0x0C}),
                    Feature(3, 0, {0x11, 0x22}),
                    Feature(4, 0, {0, 2, 0, 0, 0, 1, 0, 3, 0, 0, 0, 1})}));
  harro_dcbx_cfg preset = {};
  // The feature's flags are 0, so willing staying 1 shows that a clear flag does not reset it,
  // while cbs is reset.
  preset.etscfg.willing = 1;
  preset.etscfg.cbs = 1;
  harro_dcbx_cfg c = f.Parse(preset);
  EXPECT_EQ(c.etscfg.willing, 1);
  EXPECT_EQ(c.etscfg.cbs, 0);
  EXPECT_EQ(c.etscfg.maxtcs, 4);
  EXPECT_EQ(c.numapps, 1u) << "the fourth feature is not read";
  // The priority comes from a bitmap in the entry's last byte: 0x0C has bits 2 and 3 set, and the
  // lower one is taken.
  EXPECT_EQ(c.app[0].priority, 2) << "the lowest set bit";
  EXPECT_EQ(c.pfc.pfcena, 0x11);

  Frame g;
  g.Cee(2, CeeBody({Feature(5, 0, {0, 0}), Feature(3, 0, {0x33, 0x44})}));
  EXPECT_EQ(g.Parse().pfc.pfcena, 0) << "type 5 ends the walk";

  // Another subtype, or a TLV of 18 bytes, has no features to read.
  harro_dcbx_cfg apps = {};
  // Five is a count neither frame could produce, so finding it unchanged shows that no application
  // feature was parsed.
  apps.numapps = 5;
  Frame h;
  h.Cee(3, CeeBody({Feature(4, 0, {0, 1, 0, 0, 0, 1})}));
  EXPECT_EQ(h.Parse(apps).numapps, 5u);
  Frame k;
  // Fourteen bytes plus OUI and subtype make a value of 18. It holds a bare feature header, which
  // would be taken for an application feature if the length were not checked.
  std::vector<u8> body(14, 0);
  body[12] = 0x08;  // TLV bytes 18-19: a type-4 header of length 0
  body[13] = 0x00;
  k.Cee(2, body);
  EXPECT_EQ(k.Parse(apps).numapps, 5u);
}

TEST(HarroDcbReview, CeeSummaryApplications) {
  u8 cee[HARRO_CEE_CFG_SIZE] = {};
  cee[0] = 4;
  // Three-bit priorities at bits 0, 3 and 8: 5 + 48 + 768 is 0x335, stored low byte first as 0x35
  // and 0x03.
  const u16 prio = 5 | 6 << 3 | 3 << 8;
  cee[14] = static_cast<u8>(prio);
  cee[15] = static_cast<u8>(prio >> 8);
  const u32 ok = 0x3;  // operational and synchronised
  // Each application has its own status group, at bits 8, 11 and 16. All three are set to the
  // accepted state, 0x31B00 in total, so three entries are expected in the order of the priority
  // fields.
  const u32 status = ok << 8 | ok << 11 | ok << 16;
  for (int i = 0; i < 4; i++) cee[16 + i] = static_cast<u8>(status >> (8 * i));
  harro_dcbx_cfg c = {};
  harro_cee_to_dcb_cfg(cee, &c);
  ASSERT_EQ(c.numapps, 3u);
  EXPECT_EQ(c.app[0].priority, 5);
  EXPECT_EQ(c.app[1].priority, 6);
  EXPECT_EQ(c.app[2].priority, 3);
}

TEST(HarroDcbReview, BuiltTlvFields) {
  harro_dcbx_cfg c = {};
  // 9 needs four bits, so a three-bit mask on either field would show up as 1 in the built bytes.
  c.etscfg.prio_table[0] = 9;
  c.pfc.pfccap = 9;
  u8 buf[HARRO_LLDPDU_SIZE] = {};
  u16 len = 0;
  harro_dcb_cfg_to_lldp(buf, &len, &c);
  // Two ETS TLVs of 2 + 25 bytes and a PFC TLV of 2 + 6 make 62. There is no Ethernet header, and
  // with numapps 0 no application TLV.
  ASSERT_EQ(len, 62);
  EXPECT_EQ(buf[7], 0x90) << "four bits of each priority";
  EXPECT_EQ(buf[27 + 27 + 6], 0x09) << "four bits of the PFC capability";
}

class HarroDcbReviewUp : public HarroCommonReviewUp {};

TEST_F(HarroDcbReviewUp, CommandParameters) {
  Up();
  auto& common = *dynamic_cast<hm::CommonControl*>(model().FindPart("common"));
  // Different lengths for the two MIBs make swapped outputs visible.
  common.SetLocalMib(std::vector<u8>(40, 1));
  common.SetRemoteMib(std::vector<u8>(24, 2));
  u8 mib[64] = {};
  u16 local_len = 0, remote_len = 0;
  (void)harro_aq_get_lldp_mib(hw(), 1, 1, mib, sizeof(mib), &local_len, &remote_len, nullptr);
  EXPECT_EQ(local_len, 40);
  EXPECT_EQ(remote_len, 24);
  u8 tlv[8] = {};
  (void)harro_aq_lldp_tlv_0a02_0a04(hw(), 0, true, tlv, sizeof(tlv), 8, nullptr, nullptr);
  (void)harro_aq_lldp_tlv_0a03(hw(), 0, tlv, sizeof(tlv), 3, 5, 7, nullptr, nullptr);
  (void)harro_aq_stop_lldp(hw(), true, false, nullptr);
  u8 ets[HARRO_PORT_ETS_SIZE] = {};
  (void)harro_query_port_ets(pi_, ets, sizeof(ets), nullptr);
  const auto log = TakeLog();
  // The checks below index the log by position, so the five commands above must stay in this
  // order.
  ASSERT_EQ(log.size(), 5u);
  // Both arguments are 1 and share one byte: one in the lowest bits, the other from bit 2, so 1 +
  // 4 = 5.
  EXPECT_EQ(log[0].desc.Get8(16), 0x05);
  EXPECT_EQ(log[1].desc.opcode(), 0x0A02);
  EXPECT_EQ(log[2].desc.Get16(20), 7) << "the position";
  EXPECT_EQ(log[2].desc.Get16(22), 5) << "the second length";
  EXPECT_EQ(log[3].desc.Get8(16), 0x01);
  EXPECT_EQ(log[4].desc.Get32(16), pi_->root->info.node_teid);

  u8 answer = 7;
  model().faults().Set("aq.answer", Answer(0x0A09, 12));
  EXPECT_EQ(harro_aq_lldp_0a09(hw(), false, &answer, nullptr), HARRO_ERR_AQ_ERROR);
  // The preset 7 must not survive: the caller gets a defined answer even when the command fails.
  EXPECT_EQ(answer, 0) << "set after a failure too";
}

TEST_F(HarroDcbReviewUp, LocalMibFailureAndInitialisationFailure) {
  Up();
  model().faults().Set("aq.answer", Answer(0x0A00, 12));
  EXPECT_EQ(harro_get_ieee_or_cee_dcb_cfg(pi_, HARRO_DCBX_MODE_IEEE), HARRO_ERR_AQ_ERROR);

  hw()->func_caps.common_cap.dcb = 1;
  regs().Poke(HARRO_DCBX_STATUS_REG, 2);
  model().faults().Set("aq.answer", Answer(0x0A01, 12));
  // With the capability and the status register set up, initialisation gets as far as command
  // 0x0A01, and its refusal is returned to the caller.
  EXPECT_EQ(harro_init_dcb(hw(), true), HARRO_ERR_AQ_ERROR);
  EXPECT_TRUE(pi_->port_flags & HARRO_PORT_FLAG_SW_LLDP) << "software LLDP again";
}

TEST_F(HarroDcbReviewUp, EtsAnswerAddsAndNumbersClassNodes) {
  hm::SchedTopology topo = hm::DefaultSchedTopology();
  topo.push_back({hm::kElemRoot, hm::kElemTc});
  Up(topo);
  ASSERT_EQ(pi_->root->num_children, 2);
  harro_sched_node* first = pi_->root->children[0];
  // Cleared by hand so that the query's answer has to mark the node in use again.
  first->in_use = 0;
  // The second class node is not in the copy yet.
  const u32 second = pi_->root->children[1]->info.node_teid;
  harro_free_sched_node(pi_, pi_->root->children[1]);
  ASSERT_EQ(pi_->root->num_children, 1);
  u8 ets[HARRO_PORT_ETS_SIZE] = {};
  ASSERT_EQ(harro_query_port_ets(pi_, ets, sizeof(ets), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(first->in_use, 1);
  harro_sched_node* added = harro_sched_find_node_by_teid(pi_->root, second);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->tx_sched_layer, 1);
  // The node was freed together with its number, so class 1 must come from the port's answer.
  EXPECT_EQ(added->tc_num, 1);
}

}  // namespace
}  // namespace harro_common_review_test
