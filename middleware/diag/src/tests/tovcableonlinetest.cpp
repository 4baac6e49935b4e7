/*
 * Asks the network driver about the cable while the adapter stays in service, and turns its
 * answers into result records. RunTest splits by capability: a 10/100 adapter without an online
 * speed capability gets one query and one record under the test's own name, while any other
 * adapter gets a record each for length, polarity and the two groups of pairs. Link has opposite
 * effects on the two paths: it settles the 10/100 case without a query, but the other path needs
 * it. The adapter mutex is requested before the first driver query.
 */
#include "tovcableonlinetest.h"

#include <iterator>

#include "tovcolib/adaptermutex.h"
#include "tovdiaghelper.h"

namespace {

constexpr uint32_t kNameId = 1078;
constexpr uint32_t kNameLength = 1032;
constexpr uint32_t kNamePolarity = 1035;
constexpr uint32_t kNamePairsAB = 1039;
constexpr uint32_t kNamePairsCD = 1040;
// The names that need a record when the longer path cannot run. A new sub-result belongs in this
// list as well, or it would be absent from the early failures.
constexpr uint32_t kSubResults[] = {kNameLength, kNamePolarity, kNamePairsAB, kNamePairsCD};

constexpr uint32_t OID_FASTLINE_CABLE_TEST_REQUESTED = 0xFF0202E0;
constexpr uint32_t kOidCableLength = 0xFF0202A5;
constexpr uint32_t kOidPolarity = 0xFF0202A1;
constexpr uint32_t kOidPairsAB = 0xFF0202A3;
constexpr uint32_t kOidPairsCD = 0xFF0202A2;

constexpr uint32_t kCapability10 = 32;
constexpr uint32_t kCapability100 = 33;

struct CableAnswer {
  uint32_t code;
  uint32_t result_id;
  uint32_t message_id;
};

// The 10/100 driver's cable-test answers 0 to 5.
constexpr CableAnswer kFastCableAnswers[] = {
    {0x0500001A, 1010, 1024}, {0x3500001C, 1011, 1026}, {0x3500001D, 1011, 1027},
    {0x3500001E, 1011, 1028}, {0x3500001F, 1011, 1029}, {0x35000020, 1011, 1030},
};

}  // namespace

DiagTest* TOVCableOnlineTest::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVCableOnlineTest::GetCharacteristics");
  return Describe(context, record, 34, kTovGroupCable);
}

TOV_RESULT TOVCableOnlineTest::RunTest(TOVDiagResult* result, TovRunContext context) {
  // The error word starts at 0, so a finished run needs no further assignment. Of the paths here,
  // only a mutex that cannot be had changes it.
  TOV_RESULT answer = {0, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVCableOnlineTest::RunTest", &answer);
  TOVDiagHelper* helper = pDiagHelper;
  auto add = [&](uint32_t code, uint32_t name, uint32_t result_id, uint32_t message_id,
                 int32_t number = -1) {
    helper->AddCode(code, name, result_id, message_id, result, number);
  };

  RefusalList refusals;
  helper->ValidateTest(strAdapterId, kNameId, context, &refusals);
  for (const RefusalEntry& refusal : refusals) {
    add(refusal.code, kNameId, kTovResultFailed, refusal.code);
    for (uint32_t name : kSubResults) add(0x35000033, name, kTovResultFailed, refusal.code);
  }

  // Declared at method level so that its scope spans all the driver queries on both paths.
  DisableAdapterMutex lock(strAdapterId);
  if (!lock.acquire()) {
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    for (uint32_t name : kSubResults) add(0x35000004, name, kTovResultFailed, 1009);
    g_TovDebug.Print(L"Unable to acquire the mutex.");
    return answer;
  }

  const bool gigabit = helper->IsCapabilityPresent(strAdapterId, kCapabilityOnlineSpeed) ||
                       helper->IsCapabilityPresent(strAdapterId, kCapabilityOnlineSpeedMultiRate);
  const bool fast = helper->IsCapabilityPresent(strAdapterId, kCapability10) ||
                    helper->IsCapabilityPresent(strAdapterId, kCapability100);
  // Both conditions are needed: an adapter that offers 10 or 100 besides an online speed
  // capability takes the longer path. One that has none of the four capabilities goes there too.
  if (fast && !gigabit) {
    g_TovDebug.Print(L"TOVCableOnlineTest::RunTest - 10/100 adapter");
    // An established link counts as proof of a good cable here, so the driver is not asked and the
    // passed record 0x0500001A is given at once.
    if (helper->HasLink(strAdapterId)) {
      g_TovDebug.Print(L"TOVCableOnlineTest::RunTest - 10/100 adapter Link Present");
      result->SetState(kTovStateRan);
      result->SetEndTime();
      add(0x0500001A, kNameId, kTovResultPassed, 1024);
      return answer;
    }
    result->SetState(kTovStateRan);
    // The starting value lies outside the table, so an answer the driver did not fill in ends in
    // the default record and not in row 0, which means passed.
    uint32_t cable = 0xFFFFFFFF;
    if (!helper->SendOID(strAdapterId, OID_FASTLINE_CABLE_TEST_REQUESTED, sizeof(cable), &cable)) {
      // The driver does not offer the cable test: not run, nothing found.
      g_TovDebug.Print(
          L"TOVCableOnlineTest::RunTest - 10/100 adapter OID_FASTLINE_CABLE_TEST_REQUESTED failed");
      result->SetState(kTovStateRefused);
      result->SetEndTime();
      add(0x0500001A, kNameId, kTovResultPassed, 1024);
      return answer;
    }
    // The driver's answer is the index into the table, so the order of the rows is fixed. An
    // answer of 2 gives code 0x3500001D with message 1027; 6 or more would read past the table and
    // goes to the default record.
    if (cable < std::size(kFastCableAnswers)) {
      const CableAnswer& row = kFastCableAnswers[cable];
      add(row.code, kNameId, row.result_id, row.message_id);
    } else {
      g_TovDebug.Print(L"TOVCableOnlineTest::RunTest _ default (10/100 adapter)");
      add(0x3500001B, kNameId, kTovResultFailed, 1025);
    }
    result->SetEndTime();
    return answer;
  }

  g_TovDebug.Print(L"TOVCableOnlineTest::RunTest - 1Gig/10Gig adapter");
  // Without link the driver queries are skipped, and each of the four sub-results gets the same
  // failure with message 1031. The state is not set to ran on this path.
  if (!helper->HasLink(strAdapterId)) {
    result->SetEndTime();
    for (uint32_t name : kSubResults) add(0x35000033, name, kTovResultFailed, 1031);
    return answer;
  }
  result->SetState(kTovStateRan);
  uint32_t value = 0;
  if (helper->SendOID(strAdapterId, kOidCableLength, &value)) {
    g_TovDebug.Print(L"SendOID for Cable Length Passed w/ AMBR OID");
  } else if (helper->SendOID(strAdapterId, kOidCableLength, &value)) {
    g_TovDebug.Print(L"SendOID for Cable Length Passed w/ VELMAR OID");
  } else {
    g_TovDebug.Print(L"SendOID Cable Length Failed\n");
    value = 0;
  }
  // The length travels as the record's number. When it could not be read, the number is 0 and the
  // record is still a passed one.
  add(0x0500002A, kNameLength, kTovResultPassed, 1034, static_cast<int32_t>(value));

  helper->SendOID(strAdapterId, kOidPolarity, &value);
  if (value != 0)
    add(0x05000029, kNamePolarity, kTovResultPassed, 1038);
  else
    add(0x05000028, kNamePolarity, kTovResultPassed, 1037);

  // There are three outcomes: no answer from the driver gives message 1021, a nonzero value
  // passes, and zero fails. The query for the C and D pairs below follows the same pattern with
  // its own codes.
  if (!helper->SendOID(strAdapterId, kOidPairsAB, &value))
    add(0x35000027, kNamePairsAB, kTovResultFailed, 1021);
  else if (value != 0)
    add(0x05000025, kNamePairsAB, kTovResultPassed, 1010);
  else
    add(0x35000026, kNamePairsAB, kTovResultFailed, 1011);

  if (!helper->SendOID(strAdapterId, kOidPairsCD, &value))
    add(0x35000024, kNamePairsCD, kTovResultFailed, 1021);
  else if (value != 0)
    add(0x05000022, kNamePairsCD, kTovResultPassed, 1010);
  else
    add(0x35000023, kNamePairsCD, kTovResultFailed, 1011);
  return answer;
}
