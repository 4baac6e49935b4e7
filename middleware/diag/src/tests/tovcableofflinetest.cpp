/*
 * Runs the cable test that takes the link down, and describes it for the test list. RunTest works
 * in gates: refusals, the adapter mutex, the capability, the adapter's node and the check for a
 * blocked PHY reset each end the run before the cable is touched. After that it reads the link
 * settings, measures, resets the link with those settings and turns the measurement into two
 * records, one for cable quality and one for the wire pairs. The order matters, because the reset
 * relies on what was read before the measurement.
 */
#include "tovcableofflinetest.h"

#include "naladapter.h"
#include "tovcolib/adaptermutex.h"
#include "tovcolib/tovapi.h"
#include "tovdiaghelper.h"

namespace {

constexpr uint32_t kNameQuality = 1014;
constexpr uint32_t kNamePairs = 1081;
constexpr uint32_t kCapabilityOfflineCableTest = 59;


struct QualityRow {
  uint32_t code;
  uint32_t result_id;
  uint32_t message_id;
};

}  // namespace

// Describe's return value replaces the argument before the trace reads its ids, so the ids printed
// belong to the record that is handed back.
DiagTest* TOVCableOfflineTest::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVCableOfflineTest::GetCharacteristics");
  record = Describe(context, record, 35, kTovGroupCable);
  g_TovDebug.Print(
      L"DiagTest* TOVCableOfflineTest::GetCharacteristics called  Test Id === %d  Group Id  = %d",
      record->usTestId, record->usGroupId);
  return record;
}

TOV_RESULT TOVCableOfflineTest::RunTest(TOVDiagResult* result, TovRunContext context) {
  TOV_RESULT answer = {0xFFFFFFFF, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVCableOfflineTest::RunTest", &answer);
  TOVDiagHelper* helper = pDiagHelper;
  auto add = [&](uint32_t code, uint32_t name, uint32_t result_id, uint32_t message_id,
                 int32_t number = -1) {
    helper->AddCode(code, name, result_id, message_id, result, number);
  };
  // Puts the same failure under both names, so that neither part of the result stays without a
  // record when the run ends early.
  auto add_both = [&](uint32_t code, uint32_t message_id) {
    add(code, kNameQuality, kTovResultFailed, message_id);
    add(code, kNamePairs, kTovResultFailed, message_id);
  };

  RefusalList refusals;
  helper->ValidateTest(strAdapterId, kNameQuality, context, &refusals);
  for (const RefusalEntry& refusal : refusals)
    add(refusal.code, kNameQuality, kTovResultFailed, refusal.code);
  helper->ValidateTest(strAdapterId, kNamePairs, context, &refusals);
  for (const RefusalEntry& refusal : refusals)
    add(refusal.code, kNamePairs, kTovResultFailed, refusal.code);
  // A refusal for either name ends the run here, before the mutex is taken. The answer still holds
  // its starting error word 0xFFFFFFFF.
  if (!refusals.empty()) return answer;

  // The lock is a local of the whole method, so its scope covers the measurement, the link reset
  // and the later link questions. Keep it out of any inner block.
  DisableAdapterMutex lock(strAdapterId);
  if (!lock.acquire()) {
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    add_both(0x35000004, 1009);
    g_TovDebug.Print(L"Unable to acquire the mutex.");
    return answer;
  }
  if (!helper->IsCapabilityPresent(strAdapterId, kCapabilityOfflineCableTest)) {
    result->SetState(kTovStateRefused);
    add_both(0x05000045, 1102);
    return answer;
  }
  AdapterListHolder nodes;
  ADAPTER_NODE* node = nullptr;
  if (!helper->GetStnbayNodes(strAdapterId, false, &nodes.list, &node) || !node) {
    add(0x3500001B, kNameQuality, kTovResultFailed, 1025);
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    add(0x3500001B, kNamePairs, kTovResultFailed, 1025);
    return answer;
  }
  NAL_ADAPTER_HANDLE handle = TOV_ZaroGetAdapterHandle(node);
  // This has to come before the measurement, because the link is restored with a reset afterwards,
  // and here that reset would be blocked.
  if (TOV_NalCheckIfPhyResetIsBlocked(handle)) {
    g_TovDebug.Print(L"RunTest() - Manageability is enbaled hence blocking Cable offline test");
    answer.ulErrCode = 0x8FFF1020;
    result->SetState(kTovStateRefused);
    add_both(0x05000044, 1091);
    return answer;
  }

  NAL_LINK_STATE state = {};
  NAL_LINK_SETTINGS settings = {};
  NAL_STATUS status = TOV_NalGetLinkState(handle, &state);
  if (status != 0)
    g_TovDebug.Print(L"TOVCableOfflineTest::RunTest - NalGetLinkState failed : %x", status);
  else
    g_TovDebug.Print(L"TOVCableOfflineTest::RunTest - NalGetLinkState success - Link State: %x",
                     state.LinkEstablished);
  // The settings must be read before the cable check disturbs the link. A failure is only logged,
  // and the run goes on.
  status = TOV_NalGetLinkSettings(handle, &settings);
  // A record that could not be read goes back to the reset as it stands.
  if (status != 0)
    g_TovDebug.Print(L"TOVCableOfflineTest::RunTest - NalGetLinkSettings failed : %x", status);

  u32 quality = 0;
  ZARO_CABLE_DETAILS details = {};
  ZARO_STATUS cable = TOV_ZaroGetCableQuality(node, &quality, &details);
  auto reset_link = [&](const wchar_t* success_format) {
    NAL_STATUS reset = TOV_NalResetLink(handle, &settings, &state);
    if (reset == 0)
      g_TovDebug.Print(success_format, state.LinkEstablished);
    else
      g_TovDebug.Print(L"TOVCableOfflineTest::RunTest - NalResetLink failed : %x", reset);
  };
  // The link is reset on this path too, before the failure is recorded. A return placed between
  // the measurement and reset_link would leave the link as the measurement left it.
  if (cable != 0) {
    reset_link(L"TOVCableOfflineTest::RunTest - NalResetLink success : %x");
    result->SetState(kTovStateRefused);
    answer.ulErrCode = 0xFFFFFFFF;
    g_TovDebug.Print(L"ZARO Status code is %x -%ls\n", cable, strAdapterId.c_str());
    add_both(0x3500001B, 1025);
    return answer;
  }
  g_TovDebug.Print(L"TestStatus is ZARO_SUCCESS");
  reset_link(L"TOVCableOfflineTest::RunTest - NalResetLink success - Link state: %x");
  result->SetState(kTovStateRan);

  // From here the error word says that the test ran. What it found, bad cables included, is told
  // by the records alone.
  answer.ulErrCode = 0;
  if (details.CableStatus == ZARO_CABLE_TEST_ERROR) {
    add(0x3500001B, kNameQuality, kTovResultFailed, 1025);
    return answer;
  }

  QualityRow row;
  // Sorts the quality number into bands: 0 to 4, 5 and 6, 7 and 8, exactly 9, and anything above.
  // A quality of 7, for example, fails the first two tests and gets 0x0500002F with message 1019.
  if (quality <= 4) {
    // With no link, automatic detection on and one of the two online speed capabilities present,
    // the lowest band is reported as 0x3500002C. If one of these conditions is missing it becomes
    // 0x3500002D.
    bool probable_mismatch =
        !helper->HasLink(strAdapterId) && helper->IsAutoDetect(strAdapterId) &&
        (helper->IsCapabilityPresent(strAdapterId, kCapabilityOnlineSpeed) ||
         helper->IsCapabilityPresent(strAdapterId, kCapabilityOnlineSpeedMultiRate));
    row = probable_mismatch ? QualityRow{0x3500002C, kTovResultFailed, 1016}
                            : QualityRow{0x3500002D, kTovResultFailed, 1017};
  } else if (quality <= 6) {
    row = {0x0500002E, kTovResultPassed, 1018};
  } else if (quality <= 8) {
    row = {0x0500002F, kTovResultPassed, 1019};
  } else if (quality == 9) {
    row = {0x05000030, kTovResultPassed, 1020};
  } else {
    row = {0x35000031, kTovResultFailed, 1021};
  }
  add(row.code, kNameQuality, row.result_id, row.message_id);

  switch (details.CableStatus) {
    case ZARO_CABLE_NO_FAULT:
      add(0x0500001A, kNamePairs, kTovResultPassed, 1024);
      break;
    case ZARO_CABLE_SHORT:
    case ZARO_CABLE_OPEN:
      // Short and open share one record, whose number is the fault distance. The mismatch record
      // below carries the fault count instead, so the number's meaning depends on the code.
      add(0x35000021, kNamePairs, kTovResultFailed, 1022, static_cast<int32_t>(details.FaultDistance));
      break;
    case ZARO_CABLE_MISMATCH:
      add(0x35000032, kNamePairs, kTovResultFailed, 1023,
          static_cast<int32_t>(details.FaultCount));
      break;
    default:
      add(0x05000047, kNamePairs, kTovResultFailed, 1109);
      break;
  }
  return answer;
}
