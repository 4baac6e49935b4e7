// The refusal list: one entry per code, merged texts, the summary codes kept
// at the end.
#include <gtest/gtest.h>

#include <vector>

#include "tovparameter.h"

namespace {

std::vector<uint32_t> Codes(const RefusalList& list) {
  std::vector<uint32_t> codes;
  for (const RefusalEntry& e : list) codes.push_back(e.code);
  return codes;
}

TEST(RefusalListTest, MergesTextsOfOneCodeWithoutRegardToCase) {
  RefusalList list;
  AddRefusalText(list, 0x10, 16, 3, L"Link Down");
  AddRefusalText(list, 0x10, 16, 3, L"LINK DOWN");
  AddRefusal(list, 0x10, 16, 3, {L"Speed", L"speed", L"Duplex"}, L"other");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].texts, (std::vector<CTovString>{L"Link Down", L"other"}));
  EXPECT_EQ(list[0].parameters, (std::vector<CTovString>{L"Speed", L"Duplex"}));
  // Nothing to merge: the entry stays as it is.
  AddRefusalCode(list, 0x10);
  EXPECT_EQ(list[0].texts.size(), 2u);
  EXPECT_EQ(list[0].kind, 16u);
}

TEST(RefusalListTest, NewEntryHoldsItsTextEvenWhenEmpty) {
  RefusalList list;
  AddRefusalCode(list, 0x20);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].texts, (std::vector<CTovString>{L""}));
  EXPECT_EQ(list[0].kind, kRefusalKindCode);
  EXPECT_EQ(list[0].level, 3u);
}

TEST(RefusalListTest, LevelOnePutsTheEntryFirst) {
  RefusalList list;
  AddRefusalCode(list, 0x20);
  AddRefusalCode(list, 0x21);
  AddRefusalText(list, 0x22, 16, 1, L"");
  EXPECT_EQ(Codes(list), (std::vector<uint32_t>{0x22, 0x20, 0x21}));
}

struct SummaryCase {
  const char* name;
  std::vector<uint32_t> added;
  std::vector<uint32_t> expected;
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusalSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(RefusalSummaryTest, SummaryCodesEndTheList) {
  RefusalList list;
  for (uint32_t code : GetParam().added) AddRefusalText(list, code, 16, 3, L"text");
  EXPECT_EQ(Codes(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalSummaryTest,
                         ::testing::Values(SummaryCase{"SummaryMovesBehindANewCode",
                                                       {kRefusalSummary, 0x20},
                                                       {0x20, kRefusalSummary}},
                                           SummaryCase{"FinalReplacesSummary",
                                                       {kRefusalSummary, kRefusalSummaryFinal},
                                                       {kRefusalSummaryFinal}},
                                           SummaryCase{"SummaryAfterFinalIsDropped",
                                                       {kRefusalSummaryFinal, kRefusalSummary},
                                                       {kRefusalSummaryFinal}},
                                           SummaryCase{"FinalStaysLast",
                                                       {kRefusalSummaryFinal, 0x20, 0x21},
                                                       {0x20, 0x21, kRefusalSummaryFinal}},
                                           SummaryCase{"MergedSummaryMovesToTheEnd",
                                                       {kRefusalSummary, 0x20, kRefusalSummary},
                                                       {0x20, kRefusalSummary}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RefusalListTest, MovedSummaryLosesItsTexts) {
  RefusalList list;
  AddRefusal(list, kRefusalSummary, 16, 3, {L"p"}, L"text");
  AddRefusalCode(list, 0x20);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[1].parameters.empty());
  EXPECT_EQ(list[1].texts, (std::vector<CTovString>{L""}));
  EXPECT_EQ(list[1].kind, kRefusalKindSummary);
  EXPECT_EQ(list[1].level, 2u);
}

TEST(RefusalListTest, FindAndRemoveOnEmptyAndFullLists) {
  RefusalList list;
  int32_t index = 7;
  EXPECT_FALSE(FindRefusal(list, 0x20, &index));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(RemoveCodeEntries(list, 0x20));
  AddRefusalCode(list, 0x20);
  AddRefusalCode(list, 0x21);
  EXPECT_TRUE(FindRefusal(list, 0x21, &index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(RemoveCodeEntries(list, 0x20));
  EXPECT_EQ(Codes(list), (std::vector<uint32_t>{0x21}));
}

}  // namespace
