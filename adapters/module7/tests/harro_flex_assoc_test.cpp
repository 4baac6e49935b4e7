// Profiles given to VSIs against the device model: VSIs with the same
// profile set share one VSI group and its TCAM entries, groups are created,
// joined and removed as sets change, each operation sends one buffer (none
// on a failure), the firmware's XLT2 follows, and a new group built from a
// list serves each packet-type group by its earliest profile only.
#include "harro_flow_fixture.h"

namespace harroflow {
namespace harro_flex_assoc_test {
namespace {

constexpr u8 kBlk = 2;
constexpr u32 kA = 0xA, kB = 0xB, kC = 0xC;

class AssocTest : public FlowTest {
 protected:
  void Begin() {
    Start();
    AddProf(kBlk, kA, {7, 8}, 32);
    AddProf(kBlk, kB, {7, 9}, 40);
    AddProf(kBlk, kC, {9, 10}, 49);
    fpx().ClearLog();
  }
  harro_status Give(u16 vsi, u32 id) { return harro_add_prof_id_flow(hw(), kBlk, vsi, id, 0); }
  harro_status Take(u16 vsi, u32 id) { return harro_rem_prof_id_flow(hw(), kBlk, vsi, id, 0); }
  bool InUse(u16 vsig) { return blk(kBlk)->xlt2.vsig_tbl[vsig & HARRO_VSIG_IDX_M].in_use; }
  size_t Tcams() { return sw().PoolInUse(TcamType(kBlk)).size(); }
};

// Scenarios: A to VSIs 1 and 2 gives one group {A}; B to VSI 1 moves it to
// a new group {A, B}; B to VSI 2 moves it into {A, B} and removes {A}.
TEST_F(AssocTest, VsisShareGroupsAndMoveAsTheirSetsChange) {
  Begin();
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kA), HARRO_SUCCESS);
  const u16 ga = GroupOf(kBlk, 1);
  EXPECT_NE(ga, 0);
  EXPECT_EQ(GroupOf(kBlk, 2), ga);
  EXPECT_EQ(ProfsOf(kBlk, ga), (std::vector<u32>{kA}));
  EXPECT_EQ(Tcams(), 2u) << "shared by the group";
  EXPECT_EQ(fpx().Xlt2(kBlk, 1), ga);
  EXPECT_EQ(fpx().Xlt2(kBlk, 2), ga);
  EXPECT_EQ(fpx().Updates().size(), 2u) << "one buffer per operation";

  ASSERT_EQ(Give(1, kB), HARRO_SUCCESS);
  const u16 gab = GroupOf(kBlk, 1);
  EXPECT_NE(gab, ga);
  EXPECT_EQ(ProfsOf(kBlk, gab), (std::vector<u32>{kA, kB}));
  EXPECT_EQ(GroupOf(kBlk, 2), ga);
  EXPECT_EQ(fpx().Xlt2(kBlk, 1), gab);

  ASSERT_EQ(Give(2, kB), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 2), gab);
  EXPECT_FALSE(InUse(ga)) << "{A} has no VSI left";
  EXPECT_EQ(fpx().Xlt2(kBlk, 2), gab);
  EXPECT_EQ(Tcams(), 3u) << "only {A, B}'s entries: A's 7 and 8, B's 9";

  // Taking B from VSI 2 moves it to a new {A}; taking A then leaves it in
  // {} (no group); taking what it has not: -15.
  ASSERT_EQ(Take(2, kB), HARRO_SUCCESS);
  const u16 ga2 = GroupOf(kBlk, 2);
  EXPECT_EQ(ProfsOf(kBlk, ga2), (std::vector<u32>{kA}));
  ASSERT_EQ(Take(2, kA), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 2), 0);
  EXPECT_FALSE(InUse(ga2));
  EXPECT_EQ(fpx().Xlt2(kBlk, 2), 0);
  EXPECT_EQ(Take(2, kA), HARRO_ERR_DOES_NOT_EXIST);
  EXPECT_EQ(Take(1, kC), HARRO_ERR_DOES_NOT_EXIST);
  // VSI 1 alone in {A, B}: B leaves the group itself.
  ASSERT_EQ(Take(1, kB), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 1), gab);
  EXPECT_EQ(ProfsOf(kBlk, gab), (std::vector<u32>{kA}));
  EXPECT_EQ(Tcams(), 2u);
}

// A VSI given a set another group already has joins that group; one that
// leaves a shared group for an existing set joins it.
TEST_F(AssocTest, ExistingGroupsAreJoined) {
  Begin();
  ASSERT_EQ(Give(3, kA), HARRO_SUCCESS);  // {A}: VSI 3
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(1, kB), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kB), HARRO_SUCCESS);  // {A, B}: VSIs 1, 2
  const u16 ga = GroupOf(kBlk, 3);
  const u16 gab = GroupOf(kBlk, 1);
  EXPECT_EQ(GroupOf(kBlk, 2), gab);
  ASSERT_EQ(Take(1, kB), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 1), ga);
  EXPECT_EQ(GroupOf(kBlk, 2), gab);
  ASSERT_EQ(Take(1, kA), HARRO_SUCCESS);  // shared {A}: VSI 1 to none
  EXPECT_EQ(GroupOf(kBlk, 1), 0);
  EXPECT_EQ(GroupOf(kBlk, 3), ga);
  EXPECT_TRUE(InUse(ga));
}

TEST_F(AssocTest, FailuresSendNothing) {
  Begin();
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  fpx().ClearLog();
  EXPECT_EQ(Give(1, kA), HARRO_ERR_ALREADY_EXISTS);
  EXPECT_EQ(Give(1, 0x77), HARRO_ERR_DOES_NOT_EXIST) << "not in the map";
  EXPECT_EQ(Give(768, kB), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(fpx().Updates().empty());
  // B's field vector was queued by the failed call and not sent: the next
  // call sends it.
  ASSERT_EQ(Give(4, kB), HARRO_SUCCESS);
  EXPECT_EQ(UpdateTypes().front(), harro_blk_section_type(kBlk, HARRO_SID_KIND_ES));
  ASSERT_EQ(Take(4, kB), HARRO_SUCCESS);
  fpx().ClearLog();
  // Every group in use: a VSI without a group cannot get one.
  for (u16 i = 1; i < HARRO_MAX_VSIGS; i++) (void)harro_vsig_alloc_val(hw(), kBlk, i);
  EXPECT_EQ(Give(5, kB), HARRO_ERR_HW_TABLE);
  EXPECT_TRUE(fpx().Updates().empty());
  EXPECT_EQ(GroupOf(kBlk, 5), 0);
}

// VSIs 1 and 2 share {A}; B (overlapping A in packet-type group 7) given to
// VSI 1 builds a new group {A, B} in which A serves 7. VSIs 1 and 2 share
// {A, B, C} (B and C overlap in 9): A taken from VSI 1 builds {B, C} in
// which B serves 9.
TEST_F(AssocTest, ANewGroupFromAListServesEachPacketTypeGroupOnce) {
  Begin();
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(1, kB), HARRO_SUCCESS);
  const u16 gab = GroupOf(kBlk, 1);
  harro_vsig_prof* b = ProfRecord(kBlk, gab, kB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tcam[0].ptg, 7);
  EXPECT_FALSE(b->tcam[0].in_use);
  EXPECT_TRUE(b->tcam[1].in_use);

  ASSERT_EQ(Give(3, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(3, kB), HARRO_SUCCESS);
  ASSERT_EQ(Give(3, kC), HARRO_SUCCESS);
  ASSERT_EQ(Give(4, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(4, kB), HARRO_SUCCESS);
  ASSERT_EQ(Give(4, kC), HARRO_SUCCESS);
  ASSERT_EQ(GroupOf(kBlk, 3), GroupOf(kBlk, 4));
  ASSERT_EQ(Take(3, kA), HARRO_SUCCESS);
  const u16 gbc = GroupOf(kBlk, 3);
  EXPECT_EQ(ProfsOf(kBlk, gbc), (std::vector<u32>{kB, kC}));
  harro_vsig_prof* c = ProfRecord(kBlk, gbc, kC);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tcam[0].ptg, 9);
  EXPECT_FALSE(c->tcam[0].in_use);
  EXPECT_TRUE(ProfRecord(kBlk, gbc, kB)->tcam[1].in_use);
}

// Removing a profile takes it from every group first: a group whose only
// profile it was is removed, the others keep the rest; one buffer is sent.
TEST_F(AssocTest, RemovingAProfileTakesItFromEveryGroup) {
  Begin();
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kA), HARRO_SUCCESS);
  ASSERT_EQ(Give(2, kB), HARRO_SUCCESS);
  const u16 ga = GroupOf(kBlk, 1);
  const u16 gab = GroupOf(kBlk, 2);
  fpx().ClearLog();
  ASSERT_EQ(harro_rem_prof(hw(), kBlk, kA, 0), HARRO_SUCCESS);
  EXPECT_FALSE(InUse(ga));
  EXPECT_EQ(GroupOf(kBlk, 1), 0);
  EXPECT_EQ(ProfsOf(kBlk, gab), (std::vector<u32>{kB}));
  EXPECT_TRUE(ProfRecord(kBlk, gab, kB)->tcam[0].in_use) << "B serves 7 again";
  EXPECT_EQ(fpx().Updates().size(), 1u);
  EXPECT_EQ(fpx().Xlt2(kBlk, 1), 0);
  EXPECT_EQ(harro_find_prof_map(hw(), kBlk, kA, 0), nullptr);
}

TEST_F(AssocTest, AVsiMovesToAGivenGroup) {
  Begin();
  ASSERT_EQ(Give(1, kA), HARRO_SUCCESS);
  const u16 ga = GroupOf(kBlk, 1);
  fpx().ClearLog();
  EXPECT_EQ(harro_move_vsi_update(hw(), kBlk, 6, 0), HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_move_vsi_update(hw(), kBlk, 6, 0x4000), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_move_vsi_update(hw(), kBlk, 6, ga), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 6), ga);
  EXPECT_EQ(fpx().Xlt2(kBlk, 6), ga);
  EXPECT_EQ(UpdateTypes(), (std::vector<u32>{harro_blk_section_type(kBlk, HARRO_SID_KIND_XLT2)}));
  const u16 vsis[] = {7, 8};
  ASSERT_EQ(harro_add_flow(hw(), kBlk, vsis, 2, kA, 0), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 8), ga);
  ASSERT_EQ(harro_rem_flow(hw(), kBlk, vsis, 2, kA, 0), HARRO_SUCCESS);
  EXPECT_EQ(GroupOf(kBlk, 7), 0);
  EXPECT_EQ(harro_rem_flow(hw(), kBlk, vsis, 2, kA, 0), HARRO_ERR_DOES_NOT_EXIST);
}

}  // namespace
}  // namespace harro_flex_assoc_test
}  // namespace harroflow
