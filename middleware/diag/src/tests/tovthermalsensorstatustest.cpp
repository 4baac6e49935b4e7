#include "tovthermalsensorstatustest.h"

#include <mutex>

#include "helper.h"
#include "tovcolib/adaptermutex.h"
#include "tovdiaghelper.h"

namespace {

constexpr uint32_t kNameId = 1159;
constexpr uint32_t kCodeReported = 0x05000049;
constexpr uint32_t kCodeUnknown = 0x0500004A;
constexpr uint32_t kMessageNoNode = 1009;
constexpr uint32_t kMessageUnavailable = 1025;

// The core-agent library as this test uses it: loaded once, on the first
// run that needs it, and freed when the module unloads.
class CoreAgentLibrary {
 public:
  ~CoreAgentLibrary() {
    if (module_) osl::FreeLibrary(module_);
  }
  // The library's interface, or null when the library cannot be loaded.
  CTovCoreAgentIntf* Get(bool* loaded) {
    std::lock_guard<std::mutex> guard(mu_);
    if (!module_) module_ = CHelper::DXLoadLibrary(L"Hublink");
    *loaded = module_ != nullptr;
    if (!module_) return nullptr;
    if (!entry_)
      entry_ =
          reinterpret_cast<TovGetCoreAgentFn>(osl::GetProcAddress(module_, kTovCoreAgentEntry));
    return entry_ ? entry_() : nullptr;
  }

 private:
  std::mutex mu_;
  osl::Module module_ = nullptr;
  TovGetCoreAgentFn entry_ = nullptr;
};

CoreAgentLibrary& TheCoreAgentLibrary() {
  static CoreAgentLibrary library;
  return library;
}

uint32_t ResultIdOf(uint32_t thermal_status) {
  switch (thermal_status) {
    case 2:
      return 1161;
    case 3:
      return 1163;
    case 4:
      return 1162;
    default:
      return 2020;
  }
}

}  // namespace

DiagTest* TOVThermalSensorStatusTest::GetCharacteristics(TovRunContext context, DiagTest* record) {
  CTovTraceScope scope(L"TOVThermalSensorStatusTest::GetCharacteristics");
  return Describe(context, record, static_cast<uint16_t>(TestNumber()), kTovGroupHardware, {4, 5});
}

TOV_RESULT TOVThermalSensorStatusTest::RunTest(TOVDiagResult* result, TovRunContext context) {
  TOV_RESULT answer = {0, 0xFFFFFFFF};
  CTovTraceScope scope(L"TOVThermalSensorStatusTest::RunTest", &answer);
  DisableAdapterMutex lock(strAdapterId);
  int number = TestNumber();

  RefusalList refusals;
  pDiagHelper->ValidateTest(strAdapterId, static_cast<uint32_t>(number), context, &refusals);
  if (!refusals.empty()) result->SetState(kTovStateRefused);

  if (!lock.acquire()) {
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    g_TovDebug.Print(L"TOVThermalSensorStatusTest::RunTest - Unable to acquire the mutex.");
    pDiagHelper->AddCode(0x35000004, kNameId, kTovResultFailed, kMessageNoNode, result);
    return answer;
  }
  bool loaded = false;
  pCoreAgent = TheCoreAgentLibrary().Get(&loaded);
  if (!loaded) {
    result->SetEndTime();
    answer.ulErrCode = 0x8FFF1004;
    pDiagHelper->AddCode(0x3500001B, kNameId, kTovResultFailed, kMessageUnavailable, result);
    g_TovDebug.Print(L"TOVThermalSensorStatusTest::RunTest - BQ adapter handle is invalid.");
    return answer;
  }

  CoreAgentProperty* property = nullptr;
  TOV_RESULT query = {0xFFFFFFFF, 0xFFFFFFFF};
  if (pCoreAgent)
    query = pCoreAgent->GetAdapterProperty(CTovString(strAdapterId),
                                           CTovString(L"ThermalMonitoring"), &property);
  if (query.ulErrCode != 0 || !property || property->ulValue == 0) {
    result->SetState(kTovStateRefused);
    pDiagHelper->AddCode(kCodeUnknown, kNameId, kTovResultFailed, kMessageUnavailable, result);
  } else {
    result->SetState(kTovStateRan);
    uint32_t id = ResultIdOf(property->ulValue);
    pDiagHelper->AddCode(kCodeReported, kNameId, id, id, result);
  }
  return answer;
}
