// The interrupt test against the causes each model group has: every cause
// of the group's table latches into the read-to-clear ICR, a cause the
// group lacks does not, and a table cause that never latches fails the test.
#include "ambri_d_fixture.h"
#include "sim/models/ambri_dma.h"

namespace ambridiag {
namespace {

struct CaseOfGroup {
  Group group;
  u32 own_cause;      // a cause of this group's table that not every group has
  u32 missing_cause;  // a cause the group does not have
};

std::string CaseName(const testing::TestParamInfo<CaseOfGroup>& info) {
  return info.param.group.name;
}

constexpr CaseOfGroup kCases[] = {
    {{"AmbriA", ambr_AmbriA, 1}, 8, 9},      {{"AmbriB", ambr_AmbriB, 3}, 10, 5},
    {{"AmbriD", ambr_AmbriD, 7}, 16, 5},     {{"AmbriG", ambr_AmbriG, 11}, 15, 8},
    {{"AmbriI", ambr_AmbriI, 20}, 12, 17},   {{"AmbriK", ambr_AmbriK, 30}, 18, 3},
    {{"AmbriL", ambr_AmbriL, 31}, 17, 3},    {{"AmbriN", ambr_AmbriN, 40}, 16, 17},
    {{"AmbriO", ambr_AmbriO, 50}, 21, 10},   {{"AmbriR", ambr_AmbriR, 53}, 16, 5},
    {{"AmbriY", ambr_AmbriY, 61}, 28, 27},   {{"AmbriZ", ambr_AmbriZ, 62}, 30, 1},
    {{"AmbriAA", ambr_AmbriAA, 64}, 15, 5},  {{"AmbriAD", ambr_AmbriAD, 68}, 12, 8},
    {{"AmbriAF", ambr_AmbriAF, 70}, 16, 11},
};

class CauseTableTest : public AmbriDiagTest, public testing::WithParamInterface<CaseOfGroup> {
 protected:
  void SetUp() override {
    AmbriDiagTest::SetUp();
    OpenNode(GetParam().group.type);
    ASSERT_EQ(NalGetMacType(handle()), GetParam().group.nal);
  }
  u32 Icr() {
    u32 value = 0;
    NalReadMacRegister32(handle(), sim::ambri::kIcr, &value);
    return value;
  }
};

TEST_P(CauseTableTest, TableCausesLatchAndClearOnRead) {
  u8 table[32];
  _ZaroAmbriGetInterruptTestBits(GetParam().group.nal, table);
  ASSERT_TRUE(table[GetParam().own_cause]);
  ASSERT_FALSE(table[GetParam().missing_cause]);
  NalWriteMacRegister32(handle(), 0x00D8, 0xFFFFFFFF);
  Icr();
  for (u32 bit = 0; bit < 32; ++bit) {
    if (!table[bit]) continue;
    NalWriteMacRegister32(handle(), sim::ambri::kIcs, 1u << bit);
    EXPECT_EQ(Icr(), 1u << bit) << "bit " << bit;
    EXPECT_EQ(Icr(), 0u) << "bit " << bit;
  }
  // A cause the group does not have stays out of ICR.
  NalWriteMacRegister32(handle(), sim::ambri::kIcs, 1u << GetParam().missing_cause);
  EXPECT_EQ(Icr(), 0u);
}

TEST_P(CauseTableTest, OwnCauseThatNeverLatchesFails) {
  EXPECT_EQ(_ZaroAmbriTestInterrupt(node()), NAL_SUCCESS);
  regs().InjectFault(sim::ambri::kIcr, {.stuck_at_0 = 1u << GetParam().own_cause});
  EXPECT_EQ(_ZaroAmbriTestInterrupt(node()), ZARO_INTERRUPT_TEST_FAILED);
  // The check leaves every cause masked.
  u32 mask = 1;
  NalReadMacRegister32(handle(), sim::ambri::kIms, &mask);
  EXPECT_EQ(mask, 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, CauseTableTest, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace ambridiag
