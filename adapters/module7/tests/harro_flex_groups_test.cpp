// Packet-type groups and VSI groups of the pipeline blocks against the
// device model: member lists, the PF bits of group numbers, the rebuild from
// a loaded package's XLT1 and XLT2 (an XLT2 index beyond the group records
// refused), and the XLT1 and XLT2 sections the firmware takes.
#include "harro_flow_fixture.h"

namespace harroflow {
namespace harro_flex_groups_test {
namespace {

constexpr u8 kBlk = 2;

std::vector<u16> Members(harro_blk_info* b, u8 ptg) {
  std::vector<u16> out;
  for (harro_ptg_ptype* p = b->xlt1.ptg_tbl[ptg].first_ptype; p != nullptr; p = p->next_ptype) {
    out.push_back(static_cast<u16>(p - b->xlt1.ptypes));
  }
  return out;
}
std::vector<u16> VsiMembers(harro_blk_info* b, u16 vsig) {
  std::vector<u16> out;
  for (harro_vsig_vsi* v = b->xlt2.vsig_tbl[vsig & HARRO_VSIG_IDX_M].first_vsi; v != nullptr;
       v = v->next_vsi) {
    out.push_back(static_cast<u16>(v - b->xlt2.vsis));
  }
  return out;
}

using GroupsTest = FlowTest;

TEST_F(GroupsTest, PacketTypesJoinLeaveAndMoveBetweenGroups) {
  Start({}, false);
  harro_blk_info* b = blk(kBlk);
  EXPECT_EQ(harro_ptg_add_ptype(hw(), kBlk, 1024, 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_ptg_add_ptype(hw(), kBlk, 5, 9), HARRO_ERR_DOES_NOT_EXIST) << "not in use";
  harro_ptg_alloc_val(hw(), kBlk, 9);
  harro_ptg_alloc_val(hw(), kBlk, 10);
  EXPECT_EQ(harro_ptg_remove_ptype(hw(), kBlk, 5, 9), HARRO_ERR_WRONG_CONFIGURATION) << "empty";
  EXPECT_EQ(harro_ptg_remove_ptype(hw(), kBlk, 5, 11), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(harro_ptg_remove_ptype(hw(), kBlk, 1024, 9), HARRO_ERR_INVALID_PARAMETER);
  for (u16 p : {5, 6, 7}) ASSERT_EQ(harro_ptg_add_ptype(hw(), kBlk, p, 9), HARRO_SUCCESS);
  EXPECT_EQ(Members(b, 9), (std::vector<u16>{7, 6, 5}));
  EXPECT_EQ(b->xlt1.t[6], 9);
  // The group it already has: nothing changes.
  ASSERT_EQ(harro_ptg_add_ptype(hw(), kBlk, 6, 9), HARRO_SUCCESS);
  EXPECT_EQ(Members(b, 9), (std::vector<u16>{7, 6, 5}));
  // Another group takes it from the first.
  ASSERT_EQ(harro_ptg_add_ptype(hw(), kBlk, 6, 10), HARRO_SUCCESS);
  EXPECT_EQ(Members(b, 9), (std::vector<u16>{7, 5}));
  EXPECT_EQ(Members(b, 10), (std::vector<u16>{6}));
  EXPECT_EQ(b->xlt1.t[6], 10);
  // Group 0: in no group, XLT1 as it was.
  ASSERT_EQ(harro_ptg_add_ptype(hw(), kBlk, 7, 0), HARRO_SUCCESS);
  u8 ptg = 0xFF;
  ASSERT_EQ(harro_ptg_find_ptype(hw(), kBlk, 7, &ptg), HARRO_SUCCESS);
  EXPECT_EQ(ptg, 0);
  EXPECT_EQ(b->xlt1.t[7], 9);
  EXPECT_EQ(Members(b, 9), (std::vector<u16>{5}));
  EXPECT_EQ(harro_ptg_find_ptype(hw(), kBlk, 1024, &ptg), HARRO_ERR_INVALID_PARAMETER);
  // Freeing a group clears every member.
  harro_ptg_free(hw(), kBlk, 9);
  EXPECT_FALSE(b->xlt1.ptg_tbl[9].in_use);
  EXPECT_EQ(b->xlt1.ptypes[5].ptg, 0);
  EXPECT_EQ(b->xlt1.ptg_tbl[9].first_ptype, nullptr);
}

TEST_F(GroupsTest, GroupNumbersCarryThePfId) {
  Start({}, false);
  hw()->pf_id = 2;
  EXPECT_EQ(harro_vsig_alloc(hw(), kBlk), 0x4001);
  EXPECT_EQ(harro_vsig_alloc(hw(), kBlk), 0x4002);
  // Lookups use the index bits only.
  ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 3, 0x4001), HARRO_SUCCESS);
  u16 count = 0;
  ASSERT_EQ(harro_vsig_vsi_count(hw(), kBlk, 0x0001, &count), HARRO_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(blk(kBlk)->xlt2.t[3], 0x4001);
  // Every group in use: none is left.
  for (u16 i = 3; i < HARRO_MAX_VSIGS; i++) (void)harro_vsig_alloc_val(hw(), kBlk, i);
  EXPECT_EQ(harro_vsig_alloc(hw(), kBlk), 0);
}

TEST_F(GroupsTest, VsisMoveBetweenGroupsAndLeaveThem) {
  Start({}, false);
  harro_blk_info* b = blk(kBlk);
  const u16 g1 = harro_vsig_alloc(hw(), kBlk);
  const u16 g2 = harro_vsig_alloc(hw(), kBlk);
  EXPECT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 768, g1), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 1, 768), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 1, 9), HARRO_ERR_DOES_NOT_EXIST) << "not in use";
  EXPECT_EQ(harro_vsig_remove_vsi(hw(), kBlk, 1, g1), HARRO_ERR_WRONG_CONFIGURATION) << "empty";
  for (u16 v : {1, 2}) ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, v, g1), HARRO_SUCCESS);
  EXPECT_EQ(VsiMembers(b, g1), (std::vector<u16>{2, 1}));
  EXPECT_EQ(harro_vsig_remove_vsi(hw(), kBlk, 5, g1), HARRO_ERR_DOES_NOT_EXIST);
  ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 1, g2), HARRO_SUCCESS);
  EXPECT_EQ(VsiMembers(b, g1), (std::vector<u16>{2}));
  EXPECT_EQ(VsiMembers(b, g2), (std::vector<u16>{1}));
  // Group 0: in no group, the XLT2 entry keeps its last value.
  b->xlt2.vsis[1].changed = 0;
  ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, 1, 0), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 1), 0);
  EXPECT_EQ(b->xlt2.t[1], g2);
  EXPECT_TRUE(b->xlt2.vsis[1].changed);
  EXPECT_TRUE(VsiMembers(b, g2).empty());
  // Freeing a group sends its VSIs to none.
  ASSERT_EQ(harro_vsig_free(hw(), kBlk, g1), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 2), 0);
  EXPECT_FALSE(b->xlt2.vsig_tbl[g1].in_use);
  EXPECT_EQ(harro_vsig_free(hw(), kBlk, g1), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(harro_vsig_free(hw(), kBlk, 768), HARRO_ERR_INVALID_PARAMETER);
  u16 vsig = 0;
  EXPECT_EQ(harro_vsig_find_vsi(hw(), kBlk, 768, &vsig), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_vsig_find_vsi(hw(), kBlk, 1, nullptr), HARRO_ERR_INVALID_PARAMETER);
}

TEST_F(GroupsTest, ProfileListsCompareInOrder) {
  Start({}, false);
  harro_vsig_prof recs[5] = {};
  const u64 ids[5] = {0xA, 0xB, 0xB, 0xA, 0xA};
  for (int i = 0; i < 5; i++) recs[i].profile_cookie = ids[i];
  harro_list_head ab, ba, a, empty1, empty2;
  for (harro_list_head* h : {&ab, &ba, &a, &empty1, &empty2}) harro_list_init(h);
  harro_list_add_tail(&recs[0].list, &ab);
  harro_list_add_tail(&recs[1].list, &ab);
  harro_list_add_tail(&recs[2].list, &ba);
  harro_list_add_tail(&recs[3].list, &ba);
  harro_list_add_tail(&recs[4].list, &a);
  EXPECT_TRUE(harro_vsig_prof_lists_equal(&ab, &ab));
  EXPECT_FALSE(harro_vsig_prof_lists_equal(&ab, &ba));
  EXPECT_FALSE(harro_vsig_prof_lists_equal(&ab, &a)) << "a prefix";
  EXPECT_FALSE(harro_vsig_prof_lists_equal(&a, &ab));
  EXPECT_FALSE(harro_vsig_prof_lists_equal(&empty1, &empty2));
  u16 vsig = 0;
  EXPECT_EQ(harro_vsig_find_by_profs(hw(), kBlk, &ab, &vsig), HARRO_ERR_DOES_NOT_EXIST);
}

// A package whose XLT2 maps VSI 5 to group 3 rebuilds group 3 with VSI 5 as
// its only member, unchanged; entries naming indexes 768 and above are
// refused, and the packet types of the XLT1 are grouped.
TEST_F(GroupsTest, RebuildFromThePackageTables) {
  Start({}, false);
  sim::harro::FpxPackageBuilder b = FlowPackage();
  std::vector<uint16_t> xlt2(768, 0);
  xlt2[5] = 0x0003;
  xlt2[6] = 0x0300;  // index 768
  xlt2[7] = 0x1FFF;  // index 8191
  xlt2[8] = 0x2004;  // index 4, PF bits 1
  b.NewBuffer().Xlt2(kBlk, 0, xlt2);
  Load(b.Build());
  harro_blk_info* t = blk(kBlk);
  EXPECT_TRUE(t->xlt2.vsig_tbl[3].in_use);
  EXPECT_EQ(VsiMembers(t, 3), (std::vector<u16>{5}));
  EXPECT_EQ(GroupOf(kBlk, 5), 0x0003);
  EXPECT_FALSE(t->xlt2.vsis[5].changed);
  EXPECT_EQ(GroupOf(kBlk, 6), 0);
  EXPECT_EQ(GroupOf(kBlk, 7), 0);
  EXPECT_EQ(GroupOf(kBlk, 8), 0x2004) << "the number as stored";
  EXPECT_EQ(VsiMembers(t, 4), (std::vector<u16>{8}));
  u16 in_use = 0;
  for (u16 i = 0; i < HARRO_MAX_VSIGS; i++) in_use += t->xlt2.vsig_tbl[i].in_use;
  EXPECT_EQ(in_use, 2);
  // XLT1: packet type p in group p below 256.
  EXPECT_TRUE(t->xlt1.ptg_tbl[7].in_use);
  EXPECT_EQ(Members(t, 7), (std::vector<u16>{7}));
  EXPECT_FALSE(t->xlt1.ptg_tbl[0].in_use);
  u8 ptg = 0xFF;
  ASSERT_EQ(harro_ptg_find_ptype(hw(), kBlk, 300, &ptg), HARRO_SUCCESS);
  EXPECT_EQ(ptg, 0);
}

// Changed VSIs are written one XLT2 section each; a refused update stops
// the walk and keeps that VSI's flag. The whole XLT1 goes as one section.
TEST_F(GroupsTest, ChangedVsisAndTheXlt1AreWritten) {
  Start();
  harro_blk_info* b = blk(kBlk);
  const u16 g = harro_vsig_alloc(hw(), kBlk);
  for (u16 v : {4, 9}) ASSERT_EQ(harro_vsig_add_mv_vsi(hw(), kBlk, v, g), HARRO_SUCCESS);
  model().faults().Set("fpx.update_fail", 1);
  EXPECT_EQ(harro_write_all_changed_vsis(hw(), kBlk), HARRO_ERR_AQ_ERROR);
  EXPECT_TRUE(b->xlt2.vsis[4].changed);
  EXPECT_EQ(fpx().Xlt2(kBlk, 4), 0);
  ASSERT_EQ(harro_write_all_changed_vsis(hw(), kBlk), HARRO_SUCCESS);
  EXPECT_EQ(fpx().Xlt2(kBlk, 4), g);
  EXPECT_EQ(fpx().Xlt2(kBlk, 9), g);
  EXPECT_FALSE(b->xlt2.vsis[4].changed);
  EXPECT_FALSE(b->xlt2.vsis[9].changed);
  const auto sections = UpdateSections();
  ASSERT_EQ(sections.size(), 3u);  // the refused one, then one per VSI
  EXPECT_EQ(sections[1].type, harro_blk_section_type(kBlk, HARRO_SID_KIND_XLT2));
  EXPECT_EQ(sections[1].data, (std::vector<uint8_t>{1, 0, 4, 0, static_cast<uint8_t>(g), 0}));

  fpx().ClearLog();
  ASSERT_EQ(harro_ptg_add_ptype(hw(), kBlk, 300, 7), HARRO_SUCCESS);
  ASSERT_EQ(harro_write_all_ptgs(hw(), kBlk), HARRO_SUCCESS);
  const auto xlt1 = UpdateSections();
  ASSERT_EQ(xlt1.size(), 1u);
  EXPECT_EQ(xlt1[0].type, harro_blk_section_type(kBlk, HARRO_SID_KIND_XLT1));
  ASSERT_EQ(xlt1[0].data.size(), 1028u);
  EXPECT_EQ(xlt1[0].data[0] | xlt1[0].data[1] << 8, 1024);
  EXPECT_EQ(fpx().Xlt1(kBlk, 300), 7);
  EXPECT_EQ(fpx().Xlt1(kBlk, 8), 8);
}

}  // namespace
}  // namespace harro_flex_groups_test
}  // namespace harroflow
