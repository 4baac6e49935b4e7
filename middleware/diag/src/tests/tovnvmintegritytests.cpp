#include "tovnvmintegritytests.h"

#include "tovcolib/adaptermutex.h"
#include "tovcolib/tovapi.h"
#include "tovdiaghelper.h"

namespace {

constexpr uint32_t kNameId = 1088;
constexpr NAL_MAC_TYPE kExpectedMacType = 68;
constexpr uint32_t kLastModule = 35;
constexpr uint32_t kModulePeImage = 8;
constexpr uint32_t kModuleEmpImage = 20;
constexpr u32 kFiberResetDelayMs = 5000;

}  // namespace

DiagTest* TOVNVMIntegrityTests::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVNVMIntegrityTests::GetCharacteristics");
  return Describe(context, record, static_cast<uint16_t>(TestNumber()), kTovGroupHardware, {4, 5});
}

CTovString TOVNVMIntegrityTests::SecuredModuleName(uint32_t module) {
  CTovTraceScope scope(L"TOVNVMIntegrityTests::SecuredModuleName");
  if (module == kModulePeImage) return L"PE image";
  if (module == kModuleEmpImage) return L"EMP image";
  return L"Unsecured image";
}

TOV_RESULT TOVNVMIntegrityTests::VerifyNvm(ICL_ADAPTER_CONTEXT* context, uint32_t module) {
  TOV_RESULT answer = {0xFFFFFFFF, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVNVMIntegrityTests::VerifyNvm", &answer);
  auto id = static_cast<NAL_FLASH_MODULES>(module);
  NAL_STATUS status;
  if (TOV_IclVerifyModuleManifest(context, id) != 0) {
    g_TovDebug.Print(L"VerifyNvm: RunVerifyNVMIntegrityTest NVM header data incorrect");
  } else if ((status = TOV_IclVerifyPublicKey(context, id)) != 0) {
    const char* text = IclGetStatusText(status);
    g_TovDebug.Print(L"NVM RSA key verificaton Error: %s\n", text ? text : "");
  } else if (TOV_IclVerifySignature(context, id) != 0) {
    g_TovDebug.Print(L"VerifyNvm: RunVerifyNVMIntegrityTest: Signature incorrect");
  } else {
    g_TovDebug.Print(L"VerifyNvm: RunVerifyNVMIntegrityTest: NVM Integrity verification PASSED");
    answer.ulErrCode = 0;
    return answer;
  }
  g_TovDebug.Print(L"VerifyNvm: NVM Integrity verification FAILED!!");
  return answer;
}

TOV_RESULT TOVNVMIntegrityTests::RunTest(TOVDiagResult* result, TovRunContext context) {
  TOV_RESULT answer = {0xFFFFFFFF, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVNVMIntegrityTests::RunTest", &answer);
  TOVDiagHelper* helper = pDiagHelper;
  auto add = [&](uint32_t code, uint32_t result_id, uint32_t message_id) {
    helper->AddCode(code, kNameId, result_id, message_id, result);
  };
  DisableAdapterMutex lock(strAdapterId);
  if (!lock.acquire()) {
    add(0x35000004, kTovResultFailed, 1009);
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    g_TovDebug.Print(L"TOVNVMIntegrityTests::RunTest - Unable to acquire the mutex.");
    return answer;
  }
  AdapterListHolder nodes;
  ADAPTER_NODE* node = nullptr;
  if (!helper->GetStnbayNodes(strAdapterId, true, &nodes.list, &node)) {
    add(0x35000004, kTovResultFailed, 1009);
    answer.ulErrCode = 0x8FFF1004;
    g_TovDebug.Print(L"TOVNVMIntegrityTests::RunTest - Unable to get a BQ node.");
    return answer;
  }
  NAL_ADAPTER_HANDLE handle = TOV_ZaroGetAdapterHandle(node);
  if (!handle) {
    add(0x3500001B, kTovResultFailed, 1025);
    g_TovDebug.Print(L"TOVNVMIntegrityTests::RunTest - BQ adapter handle is invalid.");
    answer.ulErrCode = 0x8FFF1004;
    return answer;
  }
  NAL_MAC_TYPE mac_type = TOV_NalGetMacType(handle);
  g_TovDebug.Print(L"TOVNVMIntegrityTests::RunTest - nMyMacType: %d", mac_type);
  if (mac_type != kExpectedMacType)
    g_TovDebug.Print(L"TOVNVMIntegrityTests::RunTest - Wrong AmbriAD adapter handle.");
  if (helper->IsFiberAdapter(strAdapterId, context) &&
      TOV_NalSetResetDelay(handle, kFiberResetDelayMs) == 0)
    g_TovDebug.Print(L"Diagnostic Test complete resetting Fiber adapter!");

  int number = TestNumber();
  result->SetStartTime();
  ICL_ADAPTER_CONTEXT* icl = nullptr;
  NAL_STATUS status = TOV_IclInitializeAdapterCtx(handle, TRUE, &icl);
  if (status != 0 || !icl) {
    // The run ends here: its end time follows the start just set (the
    // record's earlier one would end it before it began).
    result->SetEndTime();
    if (status == ICL_SECURITY_NOT_ACTIVE) {
      g_TovDebug.Print(L"RunVerifyNVMIntegrityTest: Blank NVM device.");
      answer.ulErrCode = 0x8FFF101C;
      add(0x3500001B, kTovResultFailed, 1025);
    } else if (status == ICL_ADAPTER_NOT_SUPPORTED) {
      g_TovDebug.Print(L"RunVerifyNVMIntegrityTest: Device is not supported.");
      answer.ulErrCode = 0x8FFF101C;
      add(0x05000045, kTovResultFailed, 1102);
    } else {
      g_TovDebug.Print(L"RunVerifyNVMIntegrityTest: Icl cannot be initialized code: %x", status);
      answer.ulErrCode = 0x8FFF101D;
      add(0x3500001B, kTovResultFailed, 1025);
    }
    return answer;
  }

  uint32_t run_status = 0xFFFFFFFF;
  bool any_verified = false;
  for (uint32_t module = 0; module <= kLastModule; ++module) {
    auto id = static_cast<NAL_FLASH_MODULES>(module);
    if (!TOV_NalIsFlashModuleSigned(handle, id) || !TOV_NalIsFlashModuleSupported(handle, id))
      continue;
    g_TovDebug.Print(L"NVM module: %ls", SecuredModuleName(module).c_str());
    TOV_RESULT verified = VerifyNvm(icl, module);
    g_TovDebug.Print(L"After Verify NVM,status is %x", verified.ulErrCode);
    if (!any_verified) run_status = 0;
    any_verified = true;
    if (verified.ulErrCode != 0) run_status = 0xFFFFFFFF;
  }
  TOV_IclReleaseAdapterCtx(icl);
  result->SetEndTime();
  answer.ulErrCode = run_status;
  if (run_status != 0) {
    g_TovDebug.Error(L"tovnvmintegritytest", 215, L"Diagnostic Test %d Failed\n", number);
    g_TovDebug.Print(L"Diagnostic Test %d FAILED", number);
    result->SetState(kTovStateRefused);
    add(0x05000041, kTovResultFailed, 1011);
  } else {
    g_TovDebug.Print(L"Diagnostic Test %d Passed", number);
    result->SetState(kTovStateRan);
    add(0x05000040, kTovResultPassed, 1010);
  }
  return answer;
}
