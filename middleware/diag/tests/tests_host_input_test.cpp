// The host's test ids and the adapter settings a run reads, as outside
// input: a test id names a test by its leading digits, as the result map
// reads it, and one whose number is too large for 32 bits names none
// rather than wrapping onto another test's number; a setting that is not a
// whole decimal number counts as unread.
#include <gtest/gtest.h>

#include <tuple>

#include "tests_support.h"

namespace {

TEST(HostTestIds, NumberOfEveryIdFormAndNoTestForOneTooLarge) {
  struct Case {
    const wchar_t* id;
    int number;
    bool test;  // the factory makes a test for it
  };
  const Case cases[] = {
      {L"17", 17, true},
      {L"017", 17, true},
      {L"36.2", 36, true},
      {L"17abc", 17, true},
      {L"", 0, false},
      {L" 17", 0, false},
      {L"+17", 0, false},
      {L"-17", 0, false},
      {L"0x11", 0, false},
      {L"4294967295", -1, false},
      // 2^32 + 17 and 2^64 + 17: once wrapped onto test 17.
      {L"4294967313", -1, false},
      {L"18446744073709551633", -1, false},
      {L"99999999999999999999999999999999999999", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
    EXPECT_EQ(TOVDiagHelper::GetTestNumber(c.id), c.number);
    EXPECT_EQ(TOVDiagTestFactory().GetDiagTest(kAdapterId, c.id, nullptr) != nullptr, c.test);
  }
}

TEST(HostTestIds, IdTooLargeReachesNoStoredResult) {
  DiagResultMap results;
  auto* stored = new TOVDiagResult();
  results.Store(kAdapterId, L"36", stored);
  for (const wchar_t* id : {L"4294967332", L"18446744073709551652", L"4294967332.1"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(id)));
    TOVDiagResult* found = nullptr;
    EXPECT_NE(results.GetDiagResult(kAdapterId, id, &found).ulErrCode, 0u);
    EXPECT_EQ(found, nullptr);
    EXPECT_NE(results.ClearDiagResult(kAdapterId, id).ulErrCode, 0u);
  }
  TOVDiagResult* found = nullptr;
  EXPECT_EQ(results.GetDiagResult(kAdapterId, L"36", &found).ulErrCode, 0u);
  EXPECT_EQ(found, stored) << "test 36's record is still stored";
  results.DeleteAll();
}

class HostSettingTest : public TestClassTest {};

TEST_F(HostSettingTest, AdvertisedSpeedsThatAreNoNumberCountAsUnread) {
  constexpr uint32_t kLinkSpeedOid = 0x00010107;
  constexpr uint32_t kSpeedFlagsOid = 0xFF0202B0;
  constexpr uint32_t kPartnerOid = 0xFF020299;
  // A value read without the gigabit bit fails the test; without a value
  // read (or with the bit) the link partner is asked.
  const Entry kNotAdvertised{0x35000017, 1090, 1011, 1098};
  const Entry kPartnerAsked{0x35000018, 1090, 1010, 1099};
  struct Case {
    const wchar_t* value;
    Entry entry;
  };
  const Case cases[] = {
      {L"15", kNotAdvertised},
      {L"0015", kNotAdvertised},
      {L"47", kPartnerAsked},  // the gigabit bit
      {L"-1", kPartnerAsked},  // once read as all bits
      {L"15x", kPartnerAsked},
      {L" 15", kPartnerAsked},
      {L"", kPartnerAsked},
      {L"4294967311", kPartnerAsked},  // 2^32 + 15
      {L"99999999999999999999999", kPartnerAsked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.value)));
    core = FakeCoreAgent();
    core.capabilities = {34};
    core.oids = {{kLinkSpeedOid, 1000000}, {kSpeedFlagsOid, 0xC}, {kPartnerOid, 1}};
    core.parameters[L"AutoNegAdvertised"] = c.value;
    result.children.DeleteAll();
    result.Initialize();
    EXPECT_EQ(Run(L"32").ulErrCode, 0u);
    EXPECT_EQ(Entries(), (std::vector<Entry>{c.entry}));
  }
}

}  // namespace
