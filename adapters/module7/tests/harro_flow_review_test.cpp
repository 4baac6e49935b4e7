// A second reader's cases for the pipeline profiles, groups, associations
// and flows: branches the first tests left open (a packet-type group
// recorded once, a count already at zero, TCAM entries written and cleared,
// changed flags of VSIs, the whole XLT1 from packet type 0, priorities
// after a group changes in place, a repeated profile for a VSI sharing a
// group, the packet types and header lengths of each segment, RSS records
// per header set, a VSI with two entries on one profile).
#include "harro_flow_fixture.h"

namespace harroflow {
namespace harro_flow_review_test {
namespace {

constexpr u8 kBlk = 2;
constexpr u8 kHash = HARRO_BLK_HASH;
constexpr u32 kA = 0xA, kB = 0xB;
constexpr u64 kV4Addrs = u64{1} << HARRO_FLOW_FIELD_IPV4_SA | u64{1} << HARRO_FLOW_FIELD_IPV4_DA;

class FlowReview : public FlowTest {
 protected:
  harro_status Give(u16 vsi, u32 id) { return harro_add_prof_id_flow(hw(), kBlk, vsi, id, 0); }
  harro_status Take(u16 vsi, u32 id) { return harro_rem_prof_id_flow(hw(), kBlk, vsi, id, 0); }
  size_t Tcams() { return sw().PoolInUse(TcamType(kBlk)).size(); }
  u16 AddVsi(u16 handle) {
    harro_vsi_ctx ctx{};
    ctx.alloc_from_pool = 1;
    EXPECT_EQ(harro_add_vsi(hw(), handle, &ctx, nullptr), HARRO_SUCCESS);
    return ctx.vsi_num;
  }
  static harro_flow_seg Seg(std::initializer_list<harro_flow_field> fields, u32 hdrs = 0) {
    harro_flow_seg s{};
    for (harro_flow_field f : fields) {
      harro_flow_set_fld(&s, f, HARRO_FLOW_FLD_OFF_INVAL, HARRO_FLOW_FLD_OFF_INVAL,
                         HARRO_FLOW_FLD_OFF_INVAL, false);
    }
    s.hdrs |= hdrs;
    return s;
  }
  harro_status AddFlowProf(u8 b, u32 id, const harro_flow_seg* segs, u8 count) {
    harro_flow_prof* p = nullptr;
    return harro_flow_add_prof(hw(), b, HARRO_FLOW_RX, id, 0, segs, count, nullptr, 0, &p);
  }
  std::vector<u8> Groups(u8 b, u32 id) {
    const harro_prof_map* map = harro_find_prof_map(hw(), b, id, 0);
    if (map == nullptr) return {};
    return std::vector<u8>(map->ptg, map->ptg + map->ptg_cnt);
  }
};

// ---- Profiles ----

// Packet types of one group give that group once, in order of first
// appearance; a new record's context is 0.
TEST_F(FlowReview, AProfileRecordsEachGroupOnce) {
  Start();
  AddProf(kBlk, kA, {7, 300, 301, 8, 302}, 60);
  EXPECT_EQ(Groups(kBlk, kA), (std::vector<u8>{7, 8, 0}));
  u64 context = 99;
  ASSERT_NE(harro_get_prof_context(hw(), kBlk, kA, 0, &context), nullptr);
  EXPECT_EQ(context, 0u);
}

// Lowering a count already at 0 changes nothing and gives nothing back.
TEST_F(FlowReview, ACountAtZeroStaysThere) {
  Start();
  TakeLog();
  EXPECT_EQ(harro_prof_dec_ref(hw(), kBlk, 100), HARRO_SUCCESS);
  EXPECT_EQ(blk(kBlk)->es.ref_count[100], 0);
  for (const auto& c : TakeLog()) EXPECT_NE(c.desc.opcode(), 0x0209) << "nothing released";
}

// A written entry carries its address and profile; a release whose clear
// fails reports -19 and leaves the record not in use.
TEST_F(FlowReview, TcamEntriesWrittenAndAFailedClear) {
  Start();
  const u8 all[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u8 none[5] = {};
  ASSERT_EQ(harro_tcam_write_entry(hw(), kBlk, 9, 4, 7, 0x0003, 0, 0, all, none, none),
            HARRO_SUCCESS);
  EXPECT_EQ(blk(kBlk)->prof.t[9].addr, 9);
  EXPECT_EQ(blk(kBlk)->prof.t[9].prof_id, 4);

  u16 idx = 0;
  ASSERT_EQ(harro_alloc_tcam_ent(hw(), kBlk, &idx), HARRO_SUCCESS);
  harro_vsig_prof rec{};
  rec.tcam_count = 1;
  rec.tcam[0].tcam_idx = idx;
  rec.tcam[0].ptg = 7;
  rec.tcam[0].prof_id = 1;
  rec.tcam[0].in_use = 1;
  // The firmware refuses the release of the entry once.
  model().faults().Set("aq.answer", 0x0209ull | 5ull << 16 | 1ull << 32);
  EXPECT_EQ(harro_release_prof_tcams(hw(), kBlk, &rec), HARRO_ERR_HW_TABLE);
  EXPECT_EQ(rec.tcam[0].in_use, 0);
  EXPECT_EQ(harro_free_tcam_ent(hw(), kBlk, idx), HARRO_SUCCESS);
}

// ---- Groups ----

// Re-adding a VSI to its group changes nothing (its XLT2 entry is not
// written again); freeing a group marks its VSIs changed.
TEST_F(FlowReview, ChangedFlagsFollowRealChanges) {
  Start({}, false);
  const u16 vsig = harro_vsig_alloc(hw(), kBlk);
  ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 5, vsig), HARRO_SUCCESS);
  ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 6, vsig), HARRO_SUCCESS);
  ASSERT_EQ(harro_write_all_changed_vsis(hw(), kBlk), HARRO_SUCCESS);
  fpx().ClearLog();
  ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 5, vsig), HARRO_SUCCESS);
  EXPECT_EQ(blk(kBlk)->xlt2.vsis[5].changed, 0);
  ASSERT_EQ(harro_write_all_changed_vsis(hw(), kBlk), HARRO_SUCCESS);
  EXPECT_TRUE(fpx().Updates().empty());
  u16 count = 0;
  ASSERT_EQ(harro_vsig_vsi_count(hw(), kBlk, vsig, &count), HARRO_SUCCESS);
  EXPECT_EQ(count, 2);

  ASSERT_EQ(harro_vsig_free(hw(), kBlk, vsig), HARRO_SUCCESS);
  EXPECT_EQ(blk(kBlk)->xlt2.vsis[5].changed, 1);
  EXPECT_EQ(blk(kBlk)->xlt2.vsis[6].changed, 1);
  EXPECT_EQ(harro_vsig_vsi_count(hw(), kBlk, vsig, &count), HARRO_ERR_DOES_NOT_EXIST);
  ASSERT_EQ(harro_write_all_changed_vsis(hw(), kBlk), HARRO_SUCCESS);
  EXPECT_EQ(fpx().Updates().size(), 2u);
  EXPECT_EQ(fpx().Xlt2(kBlk, 6), 0);
}

// The whole XLT1 starts at packet type 0; a group without the profile logs
// its message.
TEST_F(FlowReview, WholeXlt1AndAMissingProfile) {
  Start({}, false);
  harro_ptg_alloc_val(hw(), kBlk, 4);
  ASSERT_EQ(harro_ptg_add_ptype(hw(), kBlk, 0, 4), HARRO_SUCCESS);
  ASSERT_EQ(harro_write_all_ptgs(hw(), kBlk), HARRO_SUCCESS);
  EXPECT_EQ(fpx().Xlt1(kBlk, 0), 4);
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  naltest::TakeDebugText();
  EXPECT_FALSE(harro_vsig_has_prof(hw(), kBlk, 5, kA, 0));
  EXPECT_NE(naltest::TakeDebugText().find("Characteristic list for VSI group 5 not found.\n"),
            std::string::npos);
}

// ---- Associations ----

// A VSI alone in its group takes a second profile in place: the group's
// priorities are adjusted (the earlier profile keeps the shared packet-type
// group); when the earlier one leaves, the later one serves it again.
TEST_F(FlowReview, AGroupChangedInPlaceKeepsOneEntryPerPacketTypeGroup) {
  Start();
  AddProf(kBlk, kA, {7, 8}, 32);
  AddProf(kBlk, kB, {7, 9}, 40);
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  const u16 g = GroupOf(kBlk, 1);
  ASSERT_EQ(Give(1, kB), HARRO_SUCCESS);
  ASSERT_EQ(GroupOf(kBlk, 1), g) << "the VSI was alone: the group itself changes";
  harro_vsig_prof* b = ProfRecord(kBlk, g, kB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tcam[0].in_use, 0) << "B's 7: A serves it";
  EXPECT_EQ(b->tcam[1].in_use, 1);
  EXPECT_EQ(Tcams(), 3u);

  ASSERT_EQ(Take(1, kA), HARRO_SUCCESS);
  ASSERT_EQ(GroupOf(kBlk, 1), g);
  b = ProfRecord(kBlk, g, kB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tcam[0].in_use, 1) << "B's 7 comes back";
  EXPECT_EQ(Tcams(), 2u);
}

// A profile the VSI's shared group already holds: -14, the VSI stays where
// it is and nothing is sent.
TEST_F(FlowReview, AProfileTheSharedGroupHoldsIsRefused) {
  Start();
  AddProf(kBlk, kA, {7, 8}, 32);
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kA), HARRO_SUCCESS);
  const u16 g = GroupOf(kBlk, 1);
  fpx().ClearLog();
  const size_t tcams = Tcams();
  EXPECT_EQ(Give(1, kA), HARRO_ERR_ALREADY_EXISTS);
  EXPECT_EQ(GroupOf(kBlk, 1), g);
  EXPECT_EQ(GroupOf(kBlk, 2), g);
  EXPECT_TRUE(fpx().Updates().empty());
  EXPECT_EQ(Tcams(), tcams);
}

// ---- Flow profiles ----

// Per segment: VLAN counts only for the inner segment, ARP and header bit
// 9 only for the outer; the headers' length includes the VLAN tag; a
// search of two segments never finds a profile of one.
TEST_F(FlowReview, SegmentsTakeTheirOwnPacketTypesAndHeaderLengths) {
  Start();
  harro_flow_seg vlan = Seg({}, HARRO_FLOW_SEG_HDR_ETH | HARRO_FLOW_SEG_HDR_VLAN);
  harro_flow_add_fld_raw(&vlan, 16 + 1, 1, 0, 0);
  ASSERT_EQ(AddFlowProf(kBlk, 1, &vlan, 1), HARRO_SUCCESS);
  ASSERT_FALSE(Groups(kBlk, 1).empty());
  EXPECT_EQ(Groups(kBlk, 1)[0], 1) << "the outer Ethernet packet types, no VLAN set";
  u8 prof = 0;
  ASSERT_EQ(harro_flow_get_hw_prof(hw(), kBlk, 1, 0, &prof), HARRO_SUCCESS);
  const u16 w = blk(kBlk)->es.fvw;
  const harro_fv_word& word = blk(kBlk)->es.t[prof * w + w - 1];
  EXPECT_EQ(word.prot_id, 15);
  EXPECT_EQ(word.off, 0) << "byte 17 is byte 1 after 16 bytes of headers";

  harro_flow_seg arp[2] = {Seg({}, HARRO_FLOW_SEG_HDR_IPV4), Seg({}, HARRO_FLOW_SEG_HDR_ARP)};
  ASSERT_EQ(AddFlowProf(kBlk, 2, arp, 2), HARRO_SUCCESS);
  EXPECT_EQ(Groups(kBlk, 2), (std::vector<u8>{22, 23, 24, 26, 27, 28, 43, 58}));
  harro_flow_seg bit9[2] = {Seg({}, HARRO_FLOW_SEG_HDR_IPV4), Seg({}, HARRO_FLOW_SEG_HDR_BIT9)};
  ASSERT_EQ(AddFlowProf(kBlk, 3, bit9, 2), HARRO_SUCCESS);
  EXPECT_EQ(Groups(kBlk, 3), (std::vector<u8>{22, 23, 24, 26, 27, 28, 43, 58}));

  EXPECT_EQ(harro_flow_find_prof(hw(), kBlk, HARRO_FLOW_RX, &vlan, 1), 1u);
  harro_flow_seg two[2] = {vlan, harro_flow_seg{}};
  EXPECT_EQ(harro_flow_find_prof(hw(), kBlk, HARRO_FLOW_RX, two, 2), HARRO_FLOW_PROF_ID_INVAL);
}

// The same hashed fields over two header sets are two configurations; a VSI
// with two entries on one profile has the profile once.
TEST_F(FlowReview, RssRecordsPerHeaderSetAndEntriesOfOneVsi) {
  Start();
  AddVsi(1);
  ASSERT_EQ(harro_add_rss_cfg(hw(), 1, static_cast<u32>(kV4Addrs), 0, HARRO_FLOW_SEG_HDR_IPV4),
            HARRO_SUCCESS);
  ASSERT_EQ(harro_add_rss_cfg(hw(), 1, static_cast<u32>(kV4Addrs), 0,
                              HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_UDP),
            HARRO_SUCCESS);
  EXPECT_EQ(harro_get_rss_cfg(hw(), 1, HARRO_FLOW_SEG_HDR_IPV4), kV4Addrs);
  EXPECT_EQ(harro_get_rss_cfg(hw(), 1, HARRO_FLOW_SEG_HDR_IPV4 | HARRO_FLOW_SEG_HDR_UDP), kV4Addrs);
  size_t records = 0;
  harro_list_head* head = &hw()->hw_tables->rss_list_head;
  for (harro_list_head* e = head->next; e != head; e = e->next) records++;
  EXPECT_EQ(records, 2u);

  const harro_flow_seg seg = Seg({HARRO_FLOW_FIELD_TCP_SRC}, HARRO_FLOW_SEG_HDR_IPV4);
  ASSERT_EQ(AddFlowProf(kHash, 77, &seg, 1), HARRO_SUCCESS);
  u64 h1 = 0, h2 = 0;
  ASSERT_EQ(harro_flow_add_entry(hw(), kHash, 77, 1, 1, 0, nullptr, nullptr, 0, &h1),
            HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_add_entry(hw(), kHash, 77, 2, 1, 0, nullptr, nullptr, 0, &h2),
            HARRO_SUCCESS);
  EXPECT_EQ(harro_flow_find_entry(hw(), kHash, 2), h2);
}

}  // namespace
}  // namespace harro_flow_review_test
}  // namespace harroflow
