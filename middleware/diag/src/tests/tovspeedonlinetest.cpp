#include "tovspeedonlinetest.h"

#include "tovcolib/adaptermutex.h"
#include "tovdiaghelper.h"

namespace {

constexpr uint32_t kNameId = 1090;
constexpr uint32_t kOidLinkSpeed = 0x00010107;  // in units of 100 bit/s
constexpr uint32_t kOidSpeedFlags = 0xFF0202B0;
constexpr uint32_t kOidPartner = 0xFF020299;

// Bits of the driver's speed flags.
constexpr uint32_t kFlagForcedLow = 0x1;
constexpr uint32_t kFlagPartnerLow = 0x2;
constexpr uint32_t kFlagAtCapability = 0x4;
constexpr uint32_t kFlagLinkEstablished = 0x8;
constexpr uint32_t kFlagDownshift10G = 0x10;
constexpr uint32_t kFlagDownshift1G = 0x100;
constexpr uint32_t kFlagPartner10G = 0x4000;
constexpr uint32_t kFlagPartner1G = 0x10000;
// "AutoNegAdvertised" bit of 1000 Mbit/s full duplex.
constexpr unsigned long kAdvertised1G = 0x20;

// A setting's text as a whole decimal number of 32 bits. Any other text
// (a sign, a stray character, too many digits) is no value: it counts as a
// setting that could not be read, not as the bits of a number cut short.
bool DecimalSetting(const CTovString& text, unsigned long* value) {
  const wchar_t* p = text.c_str();
  if (*p == L'\0') return false;
  unsigned long long v = 0;
  for (; *p != L'\0'; ++p) {
    if (*p < L'0' || *p > L'9') return false;
    v = v * 10 + static_cast<unsigned long long>(*p - L'0');
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<unsigned long>(v);
  return true;
}

}  // namespace

DiagTest* TOVSpeedOnlineTest::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVSpeedOnlineTest::GetCharacteristics");
  return Describe(context, record, 32, kTovGroupConnection);
}

TOV_RESULT TOVSpeedOnlineTest::RunTest(TOVDiagResult* result, TovRunContext context) {
  TOV_RESULT answer = {0, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVSpeedOnlineTest::RunTest", &answer);
  TOVDiagHelper* helper = pDiagHelper;
  auto outcome = [&](uint32_t code, uint32_t result_id, uint32_t message_id,
                     const wchar_t* text = nullptr) {
    helper->AddCode(code, kNameId, result_id, message_id, result, -1, text);
  };
  result->SetState(kTovStateRan);

  RefusalList refusals;
  helper->ValidateTest(strAdapterId, kNameId, context, &refusals);
  for (const RefusalEntry& refusal : refusals)
    outcome(refusal.code, kTovResultFailed, refusal.code);

  DisableAdapterMutex lock(strAdapterId);
  if (!lock.acquire()) {
    outcome(0x35000004, kTovResultFailed, 1009);
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    g_TovDebug.Print(L"RunTest() - Unable to acquire the mutex.");
    return answer;
  }
  if (!helper->HasLink(strAdapterId)) {
    result->SetState(kTovStateRefused);
    outcome(0x35000033, kTovResultFailed, 1031);
    result->SetEndTime();
    g_TovDebug.Print(L"RunTest() - This device does not have Link, no need to run the tests.");
    return answer;
  }
  if (!helper->IsLinkOnlineSupported(strAdapterId, context)) {
    result->SetState(kTovStateRefused);
    outcome(0x3500001B, kTovResultFailed, 1025);
    g_TovDebug.Print(L"RunTest() - This test is not supported.");
    return answer;
  }
  uint32_t speed = 0;
  if (!helper->SendOID(strAdapterId, kOidLinkSpeed, &speed)) {
    result->SetState(kTovStateRan);
    outcome(0x3500001B, kTovResultFailed, 1025);
    result->SetEndTime();
    g_TovDebug.Print(L"RunTest() - call to SendOID() failed");
    return answer;
  }
  uint32_t mbps = speed / 10000;
  bool gigabit = helper->IsCapabilityPresent(strAdapterId, kCapabilityOnlineSpeed);
  bool ten_gigabit = helper->IsCapabilityPresent(strAdapterId, kCapabilityOnlineSpeedMultiRate);
  bool gigabit_only = gigabit && !ten_gigabit;
  if (gigabit_only && mbps == 1000) {
    outcome(0x0500002B, kTovResultPassed, 1092);
    g_TovDebug.Print(L"RunTest() - This 1 gig device is running at full speed.");
    return answer;
  }
  if (ten_gigabit && mbps == 10000) {
    outcome(0x0500002B, kTovResultPassed, 1092);
    g_TovDebug.Print(L"RunTest() - This 10 gig device is running at full speed.");
    return answer;
  }
  uint32_t flags = 0;
  if (!helper->SendOID(strAdapterId, kOidSpeedFlags, &flags)) {
    result->SetState(kTovStateRan);
    outcome(0x3500001B, kTovResultFailed, 1025);
    result->SetEndTime();
    g_TovDebug.Print(L"RunTest() - call to SendOID() failed.");
    return answer;
  }
  if (!(flags & kFlagAtCapability)) {
    outcome(0x35000013, kTovResultPassed, 1093);
    g_TovDebug.Print(L"RunTest() - NIC is running at a speed lower than what it is capable.");
    return answer;
  }
  if (!(flags & kFlagLinkEstablished)) {
    outcome(0x35000014, kTovResultFailed, 1094);
    g_TovDebug.Print(L"RunTest() - NIC is in the process of establishing link.");
    return answer;
  }
  if (gigabit && (flags & (kFlagForcedLow | kFlagPartnerLow))) {
    outcome(0x35000015, kTovResultFailed, 1095);
    return answer;
  }
  if ((gigabit_only && (flags & kFlagDownshift1G)) ||
      (ten_gigabit && (flags & kFlagDownshift10G))) {
    if ((gigabit_only && !(flags & kFlagPartner1G)) ||
        (ten_gigabit && !(flags & kFlagPartner10G))) {
      wchar_t text[11];
      std::swprintf(text, 11, L"%u", mbps);
      outcome(0x35000016, kTovResultFailed, 1096, text);
    } else {
      outcome(0x05000042, kTovResultFailed, 1097);
    }
    return answer;
  }
  if (gigabit_only) {
    TOV_PARAMETER_STR parameter;
    parameter.strName = L"AutoNegAdvertised";
    unsigned long advertised = 0;
    bool read = helper->pCoreAgent &&
                helper->pCoreAgent->GetAdapterParameter(strAdapterId, &parameter).ulErrCode == 0 &&
                DecimalSetting(parameter.strValue, &advertised);
    if (read) {
      g_TovDebug.Print(L"TOVSpeedOnline::RunTest() - uiAutoNegStatus = %u",
                       static_cast<unsigned>(advertised));
      if (!(advertised & kAdvertised1G)) {
        g_TovDebug.Print(
            L"The adapter is configured to negotiate the speed with the link partner, but 1000 "
            L"Mpbs has not been choosen as one of the possible speeds.");
        outcome(0x35000017, kTovResultFailed, 1098);
        return answer;
      }
    }
    uint32_t partner = 0;
    if (helper->SendOID(strAdapterId, kOidPartner, &partner) && partner == 1)
      outcome(0x35000018, kTovResultPassed, 1099);
    else
      outcome(0x35000019, kTovResultPassed, 1100);
    return answer;
  }
  outcome(0x05000042, kTovResultFailed, 1097);
  return answer;
}
