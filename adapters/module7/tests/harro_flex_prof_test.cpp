// Profiles of the pipeline blocks against the device model: field vectors
// shared by reference count with their hardware profile ids from the
// firmware's pools, the 32-group limit, a failed record allocation that
// leaves nothing behind, TCAM entries cleared and re-enabled, priorities
// within a VSI group, and the sections a change list becomes.
#include <algorithm>
#include <cstring>

#include "harro_flow_fixture.h"

namespace harroflow {
namespace harro_flex_prof_test {
namespace {

constexpr u8 kBlk = 2;

using ProfTest = FlowTest;

std::vector<uint8_t> Key(const harro_prof_tcam_entry& e) {
  return std::vector<uint8_t>(e.key, e.key + sizeof(e.key));
}

// The key the join masks give for {flags 0, group, VSI group}, whatever the
// entry held before.
std::vector<uint8_t> JoinKey(harro_hw* hw, u8 ptg, u16 vsig) {
  const u8 vl[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u8 dc[5] = {0xFF, 0xFF, 0, 0, 0};
  const u8 nm[5] = {0, 0, 0, 0, 0};
  u8 key[10] = {};
  EXPECT_EQ(harro_prof_gen_key(hw, kBlk, ptg, vsig, 0, 0, vl, dc, nm, key), HARRO_SUCCESS);
  return std::vector<uint8_t>(key, key + 10);
}

TEST_F(ProfTest, IdenticalFieldVectorsShareOneHardwareProfile) {
  Start();
  harro_blk_info* b = blk(kBlk);
  AddProf(kBlk, 1, {22, 23}, 32);
  AddProf(kBlk, 2, {24}, 32);
  AddProf(kBlk, 3, {24}, 40);
  harro_prof_map* m1 = harro_find_prof_map(hw(), kBlk, 1, 0);
  harro_prof_map* m2 = harro_find_prof_map(hw(), kBlk, 2, 0);
  harro_prof_map* m3 = harro_find_prof_map(hw(), kBlk, 3, 0);
  ASSERT_TRUE(m1 && m2 && m3);
  EXPECT_EQ(m1->prof_id, m2->prof_id);
  EXPECT_NE(m1->prof_id, m3->prof_id);
  EXPECT_EQ(b->es.ref_count[m1->prof_id], 2);
  EXPECT_EQ(sw().PoolInUse(ProfIdType(kBlk)).size(), 2u);
  const u8 shared = m1->prof_id;
  EXPECT_EQ(b->es.t[shared * b->es.fvw].prot_id, 32);

  // The flow layer's context.
  EXPECT_EQ(harro_set_prof_context(hw(), kBlk, 2, 0, 0x1234567890ull), m2);
  u64 context = 0;
  EXPECT_EQ(harro_get_prof_context(hw(), kBlk, 2, 0, &context), m2);
  EXPECT_EQ(context, 0x1234567890ull);
  EXPECT_EQ(harro_get_prof_context(hw(), kBlk, 9, 0, &context), nullptr);

  ASSERT_EQ(harro_rem_prof(hw(), kBlk, 1, 0), HARRO_SUCCESS);
  EXPECT_EQ(b->es.ref_count[shared], 1);
  EXPECT_EQ(b->es.t[shared * b->es.fvw].prot_id, 32) << "the vector stays";
  EXPECT_EQ(sw().PoolInUse(ProfIdType(kBlk)).size(), 2u);
  b->es.written[shared] = 1;
  ASSERT_EQ(harro_rem_prof(hw(), kBlk, 2, 0), HARRO_SUCCESS);
  EXPECT_EQ(b->es.ref_count[shared], 0);
  EXPECT_EQ(b->es.t[shared * b->es.fvw].prot_id, 0) << "zeroed";
  EXPECT_EQ(b->es.written[shared], 0);
  EXPECT_EQ(sw().PoolInUse(ProfIdType(kBlk)), (std::vector<uint16_t>{m3->prof_id}));
  EXPECT_EQ(harro_rem_prof(hw(), kBlk, 2, 0), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(harro_find_prof_map(hw(), kBlk, 2, 0), nullptr);

  // Counts of ids beyond the block's vectors are refused; lowering 0 is
  // nothing.
  EXPECT_EQ(harro_prof_inc_ref(hw(), kBlk, 128), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_prof_dec_ref(hw(), kBlk, 128), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_prof_dec_ref(hw(), kBlk, 100), HARRO_SUCCESS);
}

// Groups are recorded in order of first appearance, at most 32.
TEST_F(ProfTest, APacketTypeSetRecordsItsFirst32Groups) {
  Start();
  std::vector<harro_bitmap_t> set(harro_bitmap_words(HARRO_XLT1_CNT), 0);
  for (u16 p = 1; p <= 40; p++) harro_set_bit(p, set.data());
  harro_set_bit(300, set.data());  // in no group
  const std::vector<harro_fv_word> fv = Fv(kBlk, 32, 0);
  ASSERT_EQ(harro_add_prof(hw(), kBlk, 7, 0, set.data(), fv.data()), HARRO_SUCCESS);
  harro_prof_map* m = harro_find_prof_map(hw(), kBlk, 7, 0);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->ptg_cnt, 32);
  for (u8 i = 0; i < 32; i++) EXPECT_EQ(m->ptg[i], i + 1);
}

// Whichever allocation fails, a failed add leaves no record, no reference
// and no hardware profile id behind: neither for a new field vector nor for
// one shared with an existing profile.
TEST_F(ProfTest, AFailedAddLeavesNothingBehind) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared vector" : "new vector");
    Start();
    harro_blk_info* b = blk(kBlk);
    if (shared) AddProf(kBlk, 1, {22}, 32);
    const std::vector<uint16_t> pool = sw().PoolInUse(ProfIdType(kBlk));
    std::vector<u16> refs(b->es.ref_count, b->es.ref_count + b->es.count);
    const long live = AllocControl::Live();
    const std::vector<harro_bitmap_t> set = Ptypes({22, 23});
    const std::vector<harro_fv_word> fv = Fv(kBlk, 32, 0);
    harro_status status = HARRO_ERR_NO_MEMORY;
    unsigned n = 1;
    for (; n < 40 && status != HARRO_SUCCESS; n++) {
      AllocControl::FailAt(n);
      status = harro_add_prof(hw(), kBlk, 5, 0, set.data(), fv.data());
      AllocControl::Clear();
      if (status == HARRO_SUCCESS) break;
      EXPECT_EQ(sw().PoolInUse(ProfIdType(kBlk)), pool) << n;
      EXPECT_TRUE(std::equal(refs.begin(), refs.end(), b->es.ref_count)) << n;
      EXPECT_EQ(harro_find_prof_map(hw(), kBlk, 5, 0), nullptr) << n;
      EXPECT_EQ(AllocControl::Live(), live) << n;
    }
    EXPECT_EQ(status, HARRO_SUCCESS);
    EXPECT_GT(n, 1u) << "some allocation was refused";
  }
}

// A pool that runs dry fails the add with the firmware's status.
TEST_F(ProfTest, ADryProfileIdPoolFailsTheAdd) {
  Start();
  sw().SetPoolDry(ProfIdType(kBlk), true);
  const std::vector<harro_bitmap_t> set = Ptypes({22});
  const std::vector<harro_fv_word> fv = Fv(kBlk, 32, 0);
  EXPECT_EQ(harro_add_prof(hw(), kBlk, 5, 0, set.data(), fv.data()), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(harro_find_prof_map(hw(), kBlk, 5, 0), nullptr);
}

// The firmware's pools are wider than the tables (profile ids 0-255 for
// 128 field vectors, TCAM entries 0-1023 for 512): an id past the table is
// given back and refused.
TEST_F(ProfTest, IdsPastTheTablesAreGivenBack) {
  Start();
  harro_blk_info* b = blk(kBlk);
  u8 prof = 0;
  for (u16 i = 0; i < b->es.count; i++) ASSERT_EQ(harro_alloc_prof_id(hw(), kBlk, &prof), 0);
  EXPECT_EQ(prof, b->es.count - 1);
  EXPECT_EQ(harro_alloc_prof_id(hw(), kBlk, &prof), HARRO_ERR_HW_TABLE);
  EXPECT_EQ(sw().PoolInUse(ProfIdType(kBlk)).size(), b->es.count);
  u16 idx = 0;
  for (u16 i = 0; i < b->prof.count; i++) ASSERT_EQ(harro_alloc_tcam_ent(hw(), kBlk, &idx), 0);
  EXPECT_EQ(harro_alloc_tcam_ent(hw(), kBlk, &idx), HARRO_ERR_HW_TABLE);
  EXPECT_EQ(idx, b->prof.count - 1);
  EXPECT_EQ(sw().PoolInUse(TcamType(kBlk)).size(), b->prof.count);
}

TEST_F(ProfTest, ResourceTypesOfTheBlocks) {
  for (u8 b = 0; b < 5; b++) {
    u16 prof = 0, tcam = 0;
    ASSERT_TRUE(harro_prof_id_res_type(b, &prof));
    ASSERT_TRUE(harro_tcam_res_type(b, &tcam));
    EXPECT_EQ(prof, ProfIdType(b));
    EXPECT_EQ(tcam, TcamType(b));
  }
  u16 type = 0;
  EXPECT_FALSE(harro_prof_id_res_type(5, &type));
  EXPECT_FALSE(harro_tcam_res_type(5, &type));
}

// TCAM entries are allocated with the TCAM flag, hardware profile ids
// without; a cleared entry never matches and its entry goes back.
TEST_F(ProfTest, TcamEntriesAreAllocatedClearedAndReleased) {
  Start();
  harro_blk_info* b = blk(kBlk);
  u16 idx = 0;
  ASSERT_EQ(harro_alloc_tcam_ent(hw(), kBlk, &idx), HARRO_SUCCESS);
  u8 prof_id = 0;
  ASSERT_EQ(harro_alloc_prof_id(hw(), kBlk, &prof_id), HARRO_SUCCESS);
  std::vector<u16> types;
  for (const auto& c : TakeLog()) {
    if (c.desc.opcode() == 0x0208 && c.buffer.size() >= 2) {
      types.push_back(static_cast<u16>(c.buffer[0] | c.buffer[1] << 8));
    }
  }
  EXPECT_EQ(types, (std::vector<u16>{static_cast<u16>(0x2000 | 0x1000 | TcamType(kBlk)),
                                     static_cast<u16>(0x2000 | ProfIdType(kBlk))}));
  const u8 vl[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u8 dc[5] = {0xFF, 0xFF, 0, 0, 0};
  const u8 nm[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(harro_tcam_write_entry(hw(), kBlk, idx, prof_id, 7, 0x0005, 0, 0, vl, dc, nm),
            HARRO_SUCCESS);
  EXPECT_EQ(b->prof.t[idx].prof_id, prof_id);
  EXPECT_EQ(b->prof.t[idx].addr, idx);
  // Key bytes: flags don't care (key 1, inverse 1), group 7 and VSI group 5
  // as value bits (bit 1: key 0 inverse 1; bit 0: key 1 inverse 0).
  EXPECT_EQ(Key(b->prof.t[idx]),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xF8, 0xFA, 0xFF, 0xFF, 0xFF, 0x07, 0x05, 0x00}));
  EXPECT_EQ(harro_tcam_write_entry(hw(), kBlk, b->prof.count, 0, 0, 0, 0, 0, vl, dc, nm),
            HARRO_ERR_INVALID_PARAMETER);

  ASSERT_EQ(harro_tcam_clear_entry(hw(), kBlk, idx), HARRO_SUCCESS);
  EXPECT_EQ(Key(b->prof.t[idx]),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(b->prof.t[idx].prof_id, 0);
  EXPECT_TRUE(sw().PoolInUse(TcamType(kBlk)).empty());
}

// Two profiles of one VSI group both cover group 7: after the adjustment
// only the first one's entry for 7 is in use (its entry given back), the
// second keeps its own group. When the first leaves, the second's entry for
// 7 comes back with the masks of a join.
TEST_F(ProfTest, TheEarliestProfileOfAGroupServesEachPacketTypeGroup) {
  Start();
  AddProf(kBlk, 0xA, {7, 8}, 32);
  AddProf(kBlk, 0xB, {7, 9}, 40);
  const u16 vsig = harro_vsig_alloc(hw(), kBlk);
  harro_list_head chg;
  harro_list_init(&chg);
  ASSERT_EQ(harro_add_prof_id_vsig(hw(), kBlk, vsig, 0xA, 0, &chg), HARRO_SUCCESS);
  ASSERT_EQ(harro_add_prof_id_vsig(hw(), kBlk, vsig, 0xB, 0, &chg), HARRO_SUCCESS);
  EXPECT_EQ(harro_add_prof_id_vsig(hw(), kBlk, vsig, 0xB, 0, &chg), HARRO_ERR_ALREADY_EXISTS);
  EXPECT_EQ(harro_add_prof_id_vsig(hw(), kBlk, vsig, 0xC, 0, &chg), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(sw().PoolInUse(TcamType(kBlk)).size(), 4u);
  harro_free_chg_list(hw(), &chg);
  ASSERT_EQ(harro_adj_prof_priorities(hw(), kBlk, vsig, &chg), HARRO_SUCCESS);
  harro_vsig_prof* a = ProfRecord(kBlk, vsig, 0xA);
  harro_vsig_prof* b = ProfRecord(kBlk, vsig, 0xB);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->tcam[0].in_use);   // A's 7
  EXPECT_TRUE(a->tcam[1].in_use);   // A's 8
  EXPECT_FALSE(b->tcam[0].in_use);  // B's 7
  EXPECT_TRUE(b->tcam[1].in_use);   // B's 9
  EXPECT_EQ(sw().PoolInUse(TcamType(kBlk)).size(), 3u);
  EXPECT_TRUE(harro_list_empty(&chg)) << "a disable queues nothing";

  ASSERT_EQ(harro_rem_prof_id_vsig(hw(), kBlk, vsig, 0xA, 0, &chg), HARRO_SUCCESS);
  ASSERT_EQ(harro_adj_prof_priorities(hw(), kBlk, vsig, &chg), HARRO_SUCCESS);
  ASSERT_TRUE(b->tcam[0].in_use);
  EXPECT_EQ(Key(blk(kBlk)->prof.t[b->tcam[0].tcam_idx]), JoinKey(hw(), 7, vsig));
  EXPECT_EQ(blk(kBlk)->prof.t[b->tcam[0].tcam_idx].prof_id, b->prof_id);
  ASSERT_FALSE(harro_list_empty(&chg));
  const harro_chs_chg* c = HARRO_LIST_ENTRY(chg.next, harro_chs_chg, list_entry);
  EXPECT_EQ(c->type, HARRO_TCAM_ADD);
  EXPECT_EQ(c->tcam_idx, b->tcam[0].tcam_idx);
  EXPECT_EQ(c->ptg, 7);
  EXPECT_EQ(sw().PoolInUse(TcamType(kBlk)).size(), 2u);
  harro_free_chg_list(hw(), &chg);
}

// An enable that cannot make its change record gives its TCAM entry back.
TEST_F(ProfTest, AFailedEnableKeepsNoEntry) {
  Start();
  harro_tcam_inf t = {HARRO_TCAM_IDX_NONE, 7, 0, 0};
  harro_list_head chg;
  harro_list_init(&chg);
  harro_status status = HARRO_ERR_NO_MEMORY;
  for (unsigned n = 1; n < 20 && status != HARRO_SUCCESS; n++) {
    AllocControl::FailAt(n);
    status = harro_prof_tcam_ena_dis(hw(), kBlk, true, 1, &t, &chg);
    AllocControl::Clear();
    if (status != HARRO_SUCCESS) {
      EXPECT_TRUE(sw().PoolInUse(TcamType(kBlk)).empty()) << n;
      EXPECT_FALSE(t.in_use);
      EXPECT_TRUE(harro_list_empty(&chg));
    }
  }
  ASSERT_EQ(status, HARRO_SUCCESS);
  EXPECT_TRUE(t.in_use);
  EXPECT_EQ(sw().PoolInUse(TcamType(kBlk)).size(), 1u);
  ASSERT_EQ(harro_prof_tcam_ena_dis(hw(), kBlk, false, 1, &t, &chg), HARRO_SUCCESS);
  EXPECT_FALSE(t.in_use);
  EXPECT_EQ(t.tcam_idx, 0);
  EXPECT_TRUE(sw().PoolInUse(TcamType(kBlk)).empty());
  harro_free_chg_list(hw(), &chg);
}

// A change list of a move, an enabled entry and a field vector, in that
// order, goes as one buffer: field vector, TCAM entry, XLT2 entry, each
// with the block tables' data; the firmware's tables take them.
TEST_F(ProfTest, AChangeListBecomesOneBufferInSectionOrder) {
  Start();
  harro_blk_info* b = blk(kBlk);
  AddProf(kBlk, 0xA, {7}, 32);
  harro_prof_map* m = harro_find_prof_map(hw(), kBlk, 0xA, 0);
  ASSERT_NE(m, nullptr);
  harro_list_head chg;
  harro_list_init(&chg);
  EXPECT_EQ(harro_upd_prof_hw(hw(), kBlk, &chg), HARRO_SUCCESS);
  EXPECT_TRUE(fpx().Updates().empty()) << "nothing to send";

  const u16 vsig = harro_vsig_alloc(hw(), kBlk);
  ASSERT_EQ(harro_move_vsi(hw(), kBlk, 3, vsig, &chg), HARRO_SUCCESS);
  harro_tcam_inf t = {HARRO_TCAM_IDX_NONE, 7, m->prof_id, 0};
  ASSERT_EQ(harro_prof_tcam_ena_dis(hw(), kBlk, true, vsig, &t, &chg), HARRO_SUCCESS);
  ASSERT_EQ(harro_add_es_changes(hw(), kBlk, 0xA, 0, &chg), HARRO_SUCCESS);
  ASSERT_EQ(harro_add_es_changes(hw(), kBlk, 0xA, 0, &chg), HARRO_SUCCESS);  // written once
  EXPECT_EQ(harro_add_es_changes(hw(), kBlk, 0xB, 0, &chg), HARRO_ERR_DOES_NOT_EXIST);
  ASSERT_EQ(harro_upd_prof_hw(hw(), kBlk, &chg), HARRO_SUCCESS);
  const auto sections = UpdateSections();
  ASSERT_EQ(fpx().Updates().size(), 1u);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].type, harro_blk_section_type(kBlk, HARRO_SID_KIND_ES));
  EXPECT_EQ(sections[1].type, harro_blk_section_type(kBlk, HARRO_SID_KIND_PROF_TCAM));
  EXPECT_EQ(sections[2].type, harro_blk_section_type(kBlk, HARRO_SID_KIND_XLT2));
  ASSERT_EQ(sections[0].data.size(), 4u + 4u * b->es.fvw);
  EXPECT_EQ(sections[0].data[0], 1);
  EXPECT_EQ(sections[0].data[2], m->prof_id);
  ASSERT_EQ(sections[1].data.size(), 15u);
  EXPECT_EQ(sections[1].data[2] | sections[1].data[3] << 8, t.tcam_idx);
  EXPECT_EQ(std::vector<uint8_t>(sections[1].data.begin() + 4, sections[1].data.begin() + 14),
            Key(b->prof.t[t.tcam_idx]));
  EXPECT_EQ(sections[1].data[14], m->prof_id);
  EXPECT_EQ(sections[2].data, (std::vector<uint8_t>{1, 0, 3, 0, static_cast<uint8_t>(vsig), 0}));
  EXPECT_EQ(fpx().Xlt2(kBlk, 3), vsig);
  EXPECT_EQ(fpx().FvWord(kBlk, m->prof_id, 0), (std::array<uint16_t, 2>{32, 0}));
  EXPECT_EQ(fpx().Tcam(kBlk, t.tcam_idx),
            std::vector<uint8_t>(sections[1].data.begin() + 2, sections[1].data.end()));

  // A refused update is the command's failure; the tables keep the change.
  fpx().ClearLog();
  model().faults().Set("fpx.update_fail", 1);
  EXPECT_EQ(harro_upd_prof_hw(hw(), kBlk, &chg), HARRO_ERR_AQ_ERROR);
  // A TCAM change without its write flag is counted but not added: the
  // buffer's sections do not come out, and nothing is sent.
  fpx().ClearLog();
  HARRO_LIST_ENTRY(chg.next->next, harro_chs_chg, list_entry)->add_tcam_idx = 0;
  EXPECT_EQ(harro_upd_prof_hw(hw(), kBlk, &chg), HARRO_ERR_INVALID_SIZE);
  EXPECT_TRUE(fpx().Updates().empty());
  harro_free_chg_list(hw(), &chg);
}

// A change list whose sections do not fit one buffer is refused as a
// section that cannot be added, whether the sections overflow the buffer's
// bytes or its table of at most 511 entries; nothing is sent.
TEST_F(ProfTest, ChangesBeyondOneBufferAreRefused) {
  Start();
  struct Case {
    u32 moves;
    harro_status status;
  } cases[] = {{255, HARRO_SUCCESS},
               {256, HARRO_ERR_MAX_LIMIT},
               {512, HARRO_ERR_MAX_LIMIT},
               {600, HARRO_ERR_MAX_LIMIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    fpx().ClearLog();
    harro_list_head chg;
    harro_list_init(&chg);
    for (u32 i = 0; i < c.moves; i++) {
      auto* p = static_cast<harro_chs_chg*>(harro_malloc(hw(), sizeof(harro_chs_chg)));
      ASSERT_NE(p, nullptr);
      std::memset(p, 0, sizeof(*p));
      p->type = HARRO_VSI_MOVE;
      p->vsi = static_cast<u16>(i % 4);
      harro_list_add_tail(&p->list_entry, &chg);
    }
    EXPECT_EQ(harro_upd_prof_hw(hw(), kBlk, &chg), c.status);
    EXPECT_EQ(fpx().Updates().size(), c.status == HARRO_SUCCESS ? 1u : 0u);
    harro_free_chg_list(hw(), &chg);
  }
}

}  // namespace
}  // namespace harro_flex_prof_test
}  // namespace harroflow
