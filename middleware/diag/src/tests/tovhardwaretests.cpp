#include "tovhardwaretests.h"

#include "tovcolib/adaptermutex.h"
#include "tovcolib/tovapi.h"
#include "tovdiaghelper.h"

namespace {

struct HardwareTestCodes {
  int number;
  uint32_t name_id;
  uint32_t passed;
  uint32_t failed;
};

constexpr HardwareTestCodes kHardwareTests[] = {
    {1, 1082, 0x05000034, 0x0500003A},  {2, 1083, 0x05000035, 0x0500003B},
    {3, 1084, 0x05000036, 0x0500003C},  {4, 1085, 0x05000037, 0x0500003D},
    {17, 1086, 0x05000038, 0x0500003E}, {18, 1087, 0x05000039, 0x0500003F},
};

constexpr uint32_t kMessageNoNode = 1009;
constexpr uint32_t kMessageBadHandle = 1025;
constexpr uint32_t kMessageLoopbackBlocked = 1091;
constexpr uint32_t kResultNotReady = 2021;
// Milliseconds the adapter library waits after resetting a fiber adapter.
constexpr u32 kFiberResetDelayMs = 5000;

bool IsLoopback(int number) {
  return number == 17 || number == 18;
}

}  // namespace

DiagTest* TOVHardwareTests::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVHardwareTests::GetCharacteristics");
  return Describe(context, record, static_cast<uint16_t>(TestNumber()), kTovGroupHardware, {4, 5});
}

TOV_RESULT TOVHardwareTests::RunTest(TOVDiagResult* result, TovRunContext context) {
  TOV_RESULT answer = {0xFFFFFFFF, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVHardwareTests::RunTest", &answer);
  AdapterListHolder nodes;
  ADAPTER_NODE* node = nullptr;
  int number = TestNumber();
  const HardwareTestCodes* codes = nullptr;
  for (const HardwareTestCodes& row : kHardwareTests)
    if (row.number == number) codes = &row;
  if (!codes) return answer;

  bool failed_early = false;
  bool passed = false;
  uint32_t message_id = 0;
  {
    DisableAdapterMutex lock(strAdapterId);
    RefusalList refusals;
    pDiagHelper->ValidateTest(strAdapterId, static_cast<uint32_t>(number), context, &refusals);
    if (!refusals.empty()) {
      result->SetState(kTovStateRefused);
      message_id = refusals.front().code;
      failed_early = true;
    } else if (!lock.acquire()) {
      result->SetEndTime();
      answer.ulErrCode = 0x8FFF1004;
      g_TovDebug.Print(L"TOVHardwareTests::RunTest - Unable to acquire the mutex.");
      message_id = kMessageNoNode;
      failed_early = true;
    } else if (!pDiagHelper->GetStnbayNodes(strAdapterId, false, &nodes.list, &node)) {
      answer.ulErrCode = 0x8FFF1004;
      g_TovDebug.Print(L"TOVHardwareTests::RunTest - Unable to get a BQ node.");
      message_id = kMessageNoNode;
      failed_early = true;
    } else {
      g_TovDebug.Print(L"Calling TOV_ZaroGetAdapterHandle");
      NAL_ADAPTER_HANDLE handle = TOV_ZaroGetAdapterHandle(node);
      if (!handle) {
        g_TovDebug.Print(L"TOVHardwareTests::RunTest - BQ adapter handle is invalid.");
        answer.ulErrCode = 0x8FFF1004;
        message_id = kMessageBadHandle;
        failed_early = true;
      } else {
        g_TovDebug.Print(L"Tov_ZaroGetAdapterHandle returned successfully");
        if (pDiagHelper->IsFiberAdapter(strAdapterId, context) &&
            TOV_NalSetResetDelay(handle, kFiberResetDelayMs) == 0)
          g_TovDebug.Print(L"Diagnostic Test complete resetting Fiber adapter!");
        result->SetState(kTovStateRan);
        if (IsLoopback(number) && TOV_NalCheckIfPhyResetIsBlocked(handle)) {
          g_TovDebug.Print(L"RunTest() - Manageability is enbaled hence blocking Loopback test");
          answer.ulErrCode = 0x8FFF1020;
          result->SetState(kTovStateRefused);
          message_id = kMessageLoopbackBlocked;
          failed_early = true;
        } else {
          result->SetStartTime();
          g_TovDebug.Print(L"Calling TOV_ZaroPerformDiagnosticTest - dwTestId=%d", number);
          ZARO_STATUS status = TOV_ZaroPerformDiagnosticTest(
              node, nullptr, 0, static_cast<u32>(number), nullptr, nullptr, nullptr);
          g_TovDebug.Print(L"TOV_ZaroPerformDiagnosticTest complete, testStatus=0x%x", status);
          result->SetEndTime();
          if (IsLoopback(number)) {
            g_TovDebug.Print(
                L"Diagnostic Test ZARO_TESTS_EXTENDED_LOOPBACK or ZARO_TESTS_LOOPBACK.");
            if (TOV_NalResetAdapter(handle) == 0)
              g_TovDebug.Print(L"Diagnostic Test reset adapter after loopback test!");
          }
          answer.ulErrCode = 0;
          if (status != 0) {
            g_TovDebug.Error(L"tovhardwaretest", 191, L"Diagnostic Test %d Failed\n", number);
          } else {
            g_TovDebug.Print(L"Diagnostic Test %d Passed\n", number);
            passed = true;
          }
        }
      }
    }
  }

  uint32_t result_id;
  if (failed_early) {
    result_id = message_id == kTovRefuseNotReady ? kResultNotReady : kTovResultFailed;
  } else {
    result_id = passed ? kTovResultPassed : kTovResultFailed;
    message_id = result_id;
  }
  pDiagHelper->AddCode(passed ? codes->passed : codes->failed, codes->name_id, result_id,
                       message_id, result);
  return answer;
}
