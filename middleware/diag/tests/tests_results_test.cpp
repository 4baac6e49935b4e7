// Result records, their keys and map, code entries, the factory and the
// test base class.
#include <gtest/gtest.h>

#include "tests_support.h"
#include "tovconnectiontest.h"
#include "tovhardwaretests.h"

namespace {

class ResultsTest : public TestClassTest {
 protected:
  // A stored record of test 36 with three code entries.
  TOVDiagResult* StoreThreeEntries() {
    auto* stored = new TOVDiagResult();
    stored->SetAdapterAndCategory(kAdapterId, L"1105");
    stored->SetState(kTovStateRan);
    stored->SetProgress(100);
    stored->SetStartAndEndTime();
    helper.AddCode(0x05000000, 1049, 1010, 1054, stored);
    helper.AddCode(0x05000002, 1049, 1010, 1062, stored);
    helper.AddCode(0x05000046, 1049, 1011, 1107, stored);
    map.Store(kAdapterId, L"36", stored);
    return stored;
  }
  DiagResultMap map;
};

TEST_F(ResultsTest, NewRecordHasTheInitialValues) {
  TOVDiagResult r;
  EXPECT_EQ(r.strAdapterId, L"0");
  EXPECT_EQ(r.strCategory, L"0");
  EXPECT_EQ(r.strResult, L"-1");
  EXPECT_EQ(r.strAux, L"-1");
  EXPECT_EQ(r.ulCode, 0xFFFFFFFFu);
  EXPECT_EQ(r.lSubNumber, -1);
  EXPECT_EQ(r.ulState, 4u);
  EXPECT_EQ(r.ucProgress, 0);
  EXPECT_EQ(r.stStart.wYear, 0);
  EXPECT_TRUE(r.children.empty());
}

TEST_F(ResultsTest, KeysOrderByTestNumberThenAdapter) {
  struct Case {
    const wchar_t *adapter_a, *test_a, *adapter_b, *test_b;
    bool less, greater;
  } cases[] = {
      {L"{B}", L"4", L"{A}", L"36", true, false},      // numbers, not text
      {L"{A}", L"36", L"{A}", L"36.2", false, false},  // the same key
      {L"{A}", L"036", L"{A}", L"36", false, false},
      {L"{A}", L"36", L"{B}", L"36", true, false},
      {L"{A}", L"4294967295", L"{A}", L"1", false, true},  // unsigned
  };
  for (const Case& c : cases) {
    DiagKey a(c.adapter_a, c.test_a), b(c.adapter_b, c.test_b);
    EXPECT_EQ(lessDiagTestAdapterKey(a, b), c.less);
    EXPECT_EQ(lessDiagTestAdapterKey(b, a), c.greater);
  }
  EXPECT_EQ(DiagKey(L"{A}", L"36.2").GetSubTestNumber(), 2);
  EXPECT_EQ(DiagKey(L"{A}", L"36").GetSubTestNumber(), -1);
}

TEST_F(ResultsTest, PlainIdHandsOutTheStoredRecordAndReleaseKeepsIt) {
  TOVDiagResult* stored = StoreThreeEntries();
  TOVDiagResult* got = nullptr;
  TOV_RESULT r = map.GetDiagResult(kAdapterId, L"36", &got);
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(got, stored);
  TOVDiagResult* again = nullptr;
  map.GetDiagResult(kAdapterId, L"036", &again);
  EXPECT_EQ(again, stored);
  r = DiagResultMap::ReleaseDiagResult(L"36", &got);
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  // Still stored and intact.
  map.GetDiagResult(kAdapterId, L"36", &again);
  EXPECT_EQ(again, stored);
  EXPECT_EQ(again->children.size(), 3u);
}

TEST_F(ResultsTest, DottedIdCombinesTheRunWithOneEntry) {
  TOVDiagResult* stored = StoreThreeEntries();
  TOVDiagResult* got = nullptr;
  ASSERT_EQ(map.GetDiagResult(kAdapterId, L"36.2", &got).ulErrCode, 0u);
  ASSERT_NE(got, nullptr);
  ASSERT_NE(got, stored);
  EXPECT_EQ(got->ulCode, 0x05000002u);
  EXPECT_EQ(got->strName, L"1049");
  EXPECT_EQ(got->strResult, L"1010");
  EXPECT_EQ(got->strMessage, L"1062");
  EXPECT_EQ(got->lSubNumber, 2);
  EXPECT_EQ(got->ulState, kTovStateRan);
  EXPECT_EQ(got->ucProgress, 100);
  EXPECT_EQ(got->stStart.wYear, stored->stStart.wYear);
  EXPECT_NE(got->stStart.wYear, 0);
  EXPECT_EQ(got->strCategory, L"1105");
  EXPECT_TRUE(got->children.empty());
  DiagResultMap::ReleaseDiagResult(L"36.2", &got);  // frees it (checked by the sanitizers)
}

TEST_F(ResultsTest, DottedIdWithoutSuchEntryHandsOutNothing) {
  // Handing out the stored record here would let the release free a
  // record the map still holds.
  StoreThreeEntries();
  TOVDiagResult* got = reinterpret_cast<TOVDiagResult*>(0x1);
  TOV_RESULT r = map.GetDiagResult(kAdapterId, L"36.7", &got);
  EXPECT_EQ(r.ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(got, nullptr);
  DiagResultMap::ReleaseDiagResult(L"36.7", &got);
  TOVDiagResult* stored = nullptr;
  ASSERT_EQ(map.GetDiagResult(kAdapterId, L"36", &stored).ulErrCode, 0u);
  EXPECT_EQ(stored->children.size(), 3u);
}

TEST_F(ResultsTest, MissingPairAndClear) {
  TOVDiagResult* got = reinterpret_cast<TOVDiagResult*>(0x1);
  TOV_RESULT r = map.GetDiagResult(kAdapterId, L"36", &got);
  EXPECT_EQ(r.ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  EXPECT_EQ(got, reinterpret_cast<TOVDiagResult*>(0x1));
  EXPECT_EQ(map.ClearDiagResult(kAdapterId, L"36").ulErrCode, 0xFFFFFFFFu);

  StoreThreeEntries();
  EXPECT_EQ(map.ClearDiagResult(kAdapterId, L"36.1").ulErrCode, 0u);  // the whole record
  EXPECT_EQ(map.GetDiagResult(kAdapterId, L"36", &got).ulErrCode, 0xFFFFFFFFu);
}

TEST_F(ResultsTest, AddCodeNumbersEntriesAndFormatsMessages) {
  SetResText(3001, L"length %d m");
  SetResText(3002, L"server %s answered");
  SetResText(3003, L"100%% plain %d");
  SetResText(3004, L"%n%s%s %x");  // outside text: only one directive is ever filled
  result.SetAdapterAndCategory(kAdapterId, L"1104");
  helper.AddCode(1, 1032, 1010, 3001, &result, 5);
  helper.AddCode(2, 1049, 1010, 3002, &result, -1, L"10.0.0.1");
  helper.AddCode(3, 1049, 1011, 3003, &result);
  helper.AddCode(4, 1049, 1011, 3004, &result, -1, L"x");
  ASSERT_EQ(result.children.size(), 4u);
  EXPECT_EQ(result.children[0]->strMessage, L"length 5 m");
  EXPECT_EQ(result.children[1]->strMessage, L"server 10.0.0.1 answered");
  EXPECT_EQ(result.children[2]->strMessage, L"100%% plain %d");
  EXPECT_EQ(result.children[3]->strMessage, L"%nx%s %x");
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(result.children[i]->lSubNumber, i + 1);
    EXPECT_EQ(result.children[i]->strAdapterId, kAdapterId);
    EXPECT_EQ(result.children[i]->strCategory, L"1104");
  }
  EXPECT_EQ(result.children[0]->ulResultFlag, 1u);
  EXPECT_EQ(result.children[2]->ulResultFlag, 0u);
  EXPECT_EQ(result.children[0]->strName, L"1032");
}

TEST_F(ResultsTest, TraceValueReplacesTheMessageByTheValueNamedLikeTheEntry) {
  SetResText(1049, L"Connection");
  reg->Load(std::string(kTov2) +
            "\"Trace\"=dword:00000001\n\"Connection\"=\"from the registry %s\"\n");
  helper.AddCode(1, 1049, 1010, 1054, &result, -1, L"x");
  helper.AddCode(2, 1032, 1010, 1054, &result);  // no such value
  EXPECT_EQ(result.children[0]->strMessage, L"from the registry %s");
  EXPECT_EQ(result.children[1]->strMessage, L"1054");

  reg->Load(std::string(kTov2) + "\"Trace\"=dword:00000000\n\"Connection\"=\"no\"\n");
  helper.AddCode(3, 1049, 1010, 1054, &result);
  EXPECT_EQ(result.children[2]->strMessage, L"1054");
}

TEST_F(ResultsTest, FactoryMapsTestNumbersToClasses) {
  for (const wchar_t* id : {L"1", L"2", L"3", L"4", L"17", L"18"})
    EXPECT_NE(dynamic_cast<TOVHardwareTests*>(Make(id).get()), nullptr);
  EXPECT_NE(dynamic_cast<TOVConnectionTest*>(Make(L"36.2").get()), nullptr);
  for (const wchar_t* id : {L"32", L"34", L"35", L"64", L"69"}) EXPECT_NE(Make(id), nullptr);
  for (const wchar_t* id : {L"5", L"6", L"54", L"abc", L""}) EXPECT_EQ(Make(id), nullptr);
  EXPECT_NE(Log().find("In GetDiagTest: -- after TOVNVMIntegrityTests"), std::string::npos);
}

TEST_F(ResultsTest, CharacteristicsFillTheDescription) {
  std::unique_ptr<TOVDiagTest> thermal = Make(L"69");
  EXPECT_EQ(thermal->Name(), L"1159");
  EXPECT_EQ(thermal->Description(), L"1160");
  std::unique_ptr<DiagTest> made(thermal->GetCharacteristics(nullptr, nullptr));
  EXPECT_EQ(made->bBusy, 1);
  EXPECT_EQ(made->strName, L"1159");
  EXPECT_EQ(made->wstrName, L"1159");
  EXPECT_EQ(made->strDescription, L"1160");
  EXPECT_EQ(made->strAdapterId, kAdapterId);
  EXPECT_EQ(made->usTestId, 69);
  EXPECT_EQ(made->usGroupId, 1);
  EXPECT_EQ(made->vecValues, (std::vector<uint16_t>{4, 5}));

  struct Case {
    const wchar_t* id;
    uint16_t test, group;
    std::vector<uint16_t> values;
  } cases[] = {
      {L"18", 18, 1, {4, 5}}, {L"32", 32, 4, {}},  {L"34", 34, 2, {}},
      {L"35", 35, 2, {}},     {L"36", 36, 4, {7}}, {L"64", 64, 1, {4, 5}},
  };
  for (const Case& c : cases) {
    DiagTest record;
    std::unique_ptr<TOVDiagTest> test = Make(c.id);
    EXPECT_EQ(test->GetCharacteristics(nullptr, &record), &record);
    EXPECT_EQ(record.usTestId, c.test);
    EXPECT_EQ(record.usGroupId, c.group);
    EXPECT_EQ(record.vecValues, c.values);
    EXPECT_EQ(record.strTestId, c.id);
  }
  EXPECT_EQ(Make(L"18")->Name(), L"2008");
  TOV_RESULT stop = Make(L"18")->StopTest(nullptr);
  EXPECT_EQ(stop.ulErrCode, 0u);
  EXPECT_EQ(stop.ulExtended, 0xFFFFFFFFu);
}

}  // namespace
