#include "tovdiagagentwin.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>

#include "helper.h"
#include "tovcolib/tovapi.h"
#include "tovcoreagent.h"
#include "tovdebug.h"

namespace {

constexpr TOV_RESULT kDone = {0, 0xFFFFFFFF};
constexpr TOV_RESULT kFailed = {0xFFFFFFFF, 0xFFFFFFFF};
constexpr uint32_t kErrNotObtained = 0x8FFF1004;

// The source named in the agent's own error lines.
constexpr const wchar_t* kSourceFile = L"tovdiagagentwin";

// Room for every test id the diagnostics library numbers.
constexpr uint32_t kMaxTestIds = 67;

class GateHold {
 public:
  explicit GateHold(osl::CriticalSection& gate) : gate_(gate) { gate_.Enter(); }
  ~GateHold() { gate_.Leave(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  osl::CriticalSection& gate_;
};

bool OneOf(int number, std::initializer_list<int> numbers) {
  for (int n : numbers)
    if (n == number) return true;
  return false;
}

}  // namespace

CTovDiagAgentWinIntf::CTovDiagAgentWinIntf() {
  uint32_t tag_max = 14, file_max = 18;
  g_TovDebug.Configure(L"RaruVEVuvir::", tag_max, L".\\RaruVEVuvir.txt", file_max, 1, 0, 0,
                       nullptr);
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::CTovDiagAgentWinIntf");
}

CTovDiagAgentWinIntf::~CTovDiagAgentWinIntf() {
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::~CTovDiagAgentWinIntf");
  TOV_NalExitOs();
  mapResults.DeleteAll();
  if (hCoreAgent) osl::FreeLibrary(hCoreAgent);
  hCoreAgent = nullptr;
  pCoreAgent = nullptr;
}

bool CTovDiagAgentWinIntf::Initialize(osl::Module module) {
  int result = 0;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::Initialize", &result);
  csInit.Enter();
  if (bInitialized) {
    g_TovDebug.Print(L"CTovDiagAgentWinIntf::Initialize() - Already initialized");
    csInit.Leave();
    result = 1;
    return true;
  }
  hModule = module;
  hCoreAgent = CHelper::DXLoadLibrary(L"Hublink");
  if (!hCoreAgent) {
    g_TovDebug.Error(kSourceFile, __LINE__, L"TOV2 Core Agent Load Failed\n");
    csInit.Leave();
    return false;
  }
  // A library without the entry, or an entry without an interface, gives
  // no core agent: every operation needs one.
  auto entry =
      reinterpret_cast<TovGetCoreAgentFn>(osl::GetProcAddress(hCoreAgent, kTovCoreAgentEntry));
  pCoreAgent = entry ? entry() : nullptr;
  if (!pCoreAgent) {
    g_TovDebug.Error(kSourceFile, __LINE__, L"TOV2 Core Agent Load Failed\n");
    osl::FreeLibrary(hCoreAgent);
    hCoreAgent = nullptr;
    csInit.Leave();
    return false;
  }
  diagHelper.pCoreAgent = pCoreAgent;
  diagHelper.hModule = module;
  diagHelper.pStopFlags = &mapStopFlags;
  if (TOV_NalInitializeOs() != 0)
    g_TovDebug.Error(kSourceFile, __LINE__, L"Stonebay NAL Init. Failed\n");
  InitializeRules();
  bInitialized = 1;
  csInit.Leave();
  result = 1;
  return true;
}

CTovRuleReaderIntf* CTovDiagAgentWinIntf::InitializeRules() {
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::InitializeRules");
  if (diagHelper.pRuleReader) return diagHelper.pRuleReader;
  osl::Module library = CHelper::DXLoadLibrary(L"Edicts");
  if (!library) {
    std::printf("CTovDiagAgentWinIntf::InitializeRules Load Library Failed\n");
    std::fflush(stdout);
    return nullptr;
  }
  g_TovDebug.Print(L"CTovDiagAgentWinIntf::InitializeRules Load Library Success\n");
  auto entry =
      reinterpret_cast<TovGetRuleReaderFn>(osl::GetProcAddress(library, kTovRuleReaderEntry));
  if (!entry) {
    g_TovDebug.Print(L"CTovDiagAgentWinIntf::InitializeRules GetProcAddress Failed\n");
    return nullptr;
  }
  g_TovDebug.Print(L"CTovDiagAgentWinIntf::InitializeRules GetProcAddress OK\n");
  diagHelper.pRuleReader = entry();
  if (diagHelper.pRuleReader)
    diagHelper.pRuleReader->Initialize();
  else
    g_TovDebug.Print(L"CTovDiagAgentWinIntf::InitializeRules fnGetReader Failed\n");
  return diagHelper.pRuleReader;
}

// ---- Test list and descriptions ----

TOV_RESULT CTovDiagAgentWinIntf::EnumerateDiagnostics(const CTovString& adapter_id,
                                                      CTovPointerArray<DiagTest*>* list,
                                                      TovRunContext context) {
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::EnumerateDiagnostics", &result);
  g_TovDebug.Print(L"EnumerateDiagnostics() Client ID is ---> %d", TovClientId(context));
  g_TovDebug.Print(L"Enum: GUID is %ls\n", adapter_id.c_str());
  if (!list) return result = kFailed;
  if (!diagHelper.IsAdapterExist(adapter_id, context)) {
    g_TovDebug.Print(L"Adapter is Phantom/Disabled/Generic Device error");
    return result = kFailed;
  }
  if (!diagHelper.IsCapabilityPresent(adapter_id, kCapabilityDiagnostics, context)) {
    g_TovDebug.Print(L"Diagnostic Support not available for this adapter");
    return result = kFailed;
  }
  uint32_t ids[kMaxTestIds] = {};
  uint32_t count = kMaxTestIds;
  if (diagHelper.IsEITAdapter(adapter_id)) {
    CustomizeTestList(adapter_id, nullptr, ids, count, context, list, false);
    return result;
  }
  ADAPTER_LIST* adapters = nullptr;
  ADAPTER_NODE* node = nullptr;
  if (!diagHelper.GetStnbayNodes(adapter_id, true, &adapters, &node)) {
    g_TovDebug.Print(L"Invalid Adapter ID");
    if (node) TOV_ZaroReleaseAdapter(node);
    if (adapters) TOV_ZaroFreeAdapterList(&adapters);
    return result = {kErrNotObtained, 0xFFFFFFFF};
  }
  list->Clear();
  ZARO_STATUS status = TOV_ZaroGetSupportedTests(node, &count, ids);
  if (status == 0 && count != 0) {
    if (count > kMaxTestIds) count = kMaxTestIds;
    g_TovDebug.Print(L"CTovDiagAgentWinIntf::EnumerateDiagnostics %d ZARO tests", count);
    for (uint32_t i = 0; i < count; i++) g_TovDebug.Print(L" Test Id ====> %d", ids[i]);
    CustomizeTestList(adapter_id, node, ids, count, context, list, true);
    result = kDone;
  } else {
    g_TovDebug.Error(kSourceFile, __LINE__, L"ZAROGetSupportedTests returned error=%d", status);
    result = kFailed;
  }
  TOV_ZaroReleaseAdapter(node);
  TOV_ZaroFreeAdapterList(&adapters);
  return result;
}

void CTovDiagAgentWinIntf::CustomizeTestList(const CTovString& adapter_id, ADAPTER_NODE* node,
                                             const uint32_t* test_ids, uint32_t count,
                                             TovRunContext context,
                                             CTovPointerArray<DiagTest*>* list, bool node_open) {
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::CustomizeTestList");
  g_TovDebug.Print(
      L"CTovDiagAgentWinIntf::CustomizeTestList strAdapterID=%ls, uiTestId=%lu, uiTestCount=%d",
      adapter_id.c_str(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(test_ids)), count);
  GetCharacteristics(adapter_id, 36, context, list);

  const bool open = node_open && node;
  const bool link_online = diagHelper.IsLinkOnlineSupported(adapter_id, context);
  const bool cable_online = diagHelper.IsCapabilityPresent(adapter_id, kCapabilityOnlineCable);
  const bool cable_offline = open &&
                             diagHelper.IsCapabilityPresent(adapter_id, kCapabilityOfflineCable) &&
                             !TOV_NalCheckIfPhyResetIsBlocked(node->AdapterHandle);
  if (link_online) {
    g_TovDebug.Print(L"CustomizeTestList-->GetCharacteristics for Offline Diag Link test ");
    GetCharacteristics(adapter_id, 32, context, list);
  }
  if (IsCableTestBlocked(adapter_id)) {
    g_TovDebug.Print(
        L"CustomizeTestList - this is a device which has OEM cusotmized removal from list");
  } else {
    if (cable_online) {
      g_TovDebug.Print(L"CustomizeTestList-->GetCharacteristics for Online Diag Cable test ");
      GetCharacteristics(adapter_id, 34, context, list);
    }
    if (cable_offline) {
      g_TovDebug.Print(
          L"CTovDiagAgentWinIntf::CustomizeTestList-->GetCharacteristics for Offline Diag Cable "
          L"test ");
      GetCharacteristics(adapter_id, 35, context, list);
    }
  }

  // One query record and one answer record for this adapter's rules.
  RuleCallbackContext rule_context{diagHelper.pCoreAgent, adapter_id};
  RuleQuery query = {};
  query.pContext = &rule_context;
  RuleAnswer answer = {};

  const bool npar = diagHelper.IsDeviceNPAREnabled(adapter_id, context);
  bool extended_supported = false;
  bool phy_blocked = false;
  if (open) {
    extended_supported = TOV_ZaroIsTestSupported(node, 18);
    phy_blocked = TOV_NalCheckIfPhyResetIsBlocked(node->AdapterHandle);
  }

  CoreAgentProperty* thermal = nullptr;
  if (diagHelper.pCoreAgent &&
      diagHelper.pCoreAgent->GetAdapterProperty(adapter_id, L"ThermalMonitoring", &thermal)
              .ulErrCode == 0 &&
      thermal && thermal->ulValue != 0)
    GetCharacteristics(adapter_id, 69, context, list);

  for (uint32_t i = 0; i < count; i++) {
    const uint32_t id = test_ids[i];
    bool offer = false;
    switch (id) {
      case 1:
      case 3:
        offer = !phy_blocked;
        break;
      case 2:
        offer = true;
        break;
      case 4:
        offer = true;
        g_TovDebug.Print(L"%ls Interrupt test supported", adapter_id.c_str());
        break;
      case 17:
        if (!extended_supported)
          g_TovDebug.Print(L"%ls ExtendedLoopBack not supported, using standard loopback",
                           adapter_id.c_str());
        offer = !extended_supported && !phy_blocked && !npar;
        break;
      case 18:
        offer = !phy_blocked && !npar;
        break;
      default:
        break;
    }
    if (offer) GetCharacteristics(adapter_id, id, context, list);
  }

  if (diagHelper.pRuleReader &&
      diagHelper.pRuleReader->Query("isNVMIntegrityTestSupported", &query, &answer,
                                    RulesCallBack) == 1 &&
      answer.ulMatches > 0) {
    bool supported = true;
    const bool protected_line =
        TovRuleHolds(diagHelper.pRuleReader, "isTolmead", &query, &answer) ||
        TovRuleHolds(diagHelper.pRuleReader, "isCarnbrook", &query, &answer);
    // These lines need the flash in protected mode; without an adapter node
    // the mode cannot be read, so it cannot be shown to be protected.
    if (protected_line && (!open || TOV_NalGetFlashProgrammingMode(node->AdapterHandle) !=
                                        NAL_FLASH_MODE_PROTECTED)) {
      g_TovDebug.Print(
          L"CustomizeTestList: %ls -- NVM Integrity test not supported - flash not in protected "
          L"mode",
          adapter_id.c_str());
      supported = false;
    }
    if (supported) {
      g_TovDebug.Print(L"CustomizeTestList: %ls -- NVM Integrity test supported",
                       adapter_id.c_str());
      GetCharacteristics(adapter_id, 64, context, list);
      g_TovDebug.Print(L"CustomizeTestList: -- After GetCharacteristics for NVm Integrity test");
    }
  } else {
    g_TovDebug.Print(L"CustomizeTestList: %ls -- NVM Integrity test not supported",
                     adapter_id.c_str());
  }
}

void CTovDiagAgentWinIntf::GetCharacteristics(const CTovString& adapter_id, uint32_t number,
                                              TovRunContext context,
                                              CTovPointerArray<DiagTest*>* list) {
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::GetCharacteristics");
  CTovString test_id;
  test_id.FormatString(L"%d", static_cast<int>(number));
  std::unique_ptr<TOVDiagTest> test =
      TOVDiagTestFactory().GetDiagTest(adapter_id, test_id, &diagHelper);
  g_TovDebug.Print(L"In GetCharacteristics: -- After GetDiagTest strTestID: %ls", test_id.c_str());
  if (!test) return;
  g_TovDebug.Print(L" GetCharacteristics pTOVDiagTest.get");
  DiagTest* record = test->GetCharacteristics(context, nullptr);
  record->strAdapterId = adapter_id;
  g_TovDebug.Print(L" AFter pTOVDiagTest->GetCharacteristics pTOVDiagTest.get");
  list->push_back(record);
  g_TovDebug.Print(L" After lstSupportedTests.push_back");
}

TOV_RESULT CTovDiagAgentWinIntf::GetDiagnostic(const CTovString& adapter_id,
                                               const CTovString& test_id, DiagTest* record,
                                               TovRunContext context) {
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::GetDiagnostic", &result);
  if (!record) return result = kFailed;
  std::unique_ptr<TOVDiagTest> test =
      TOVDiagTestFactory().GetDiagTest(adapter_id, test_id, &diagHelper);
  if (test)
    test->GetCharacteristics(context, record);
  else
    g_TovDebug.Error(kSourceFile, __LINE__,
                     L"TOVDiagTestFactory::GetDiagTest returned NULL pointer.");
  record->bBusy = 0;
  bool running = false;
  if (mapRunning.Get(adapter_id, &running) && running) record->bBusy = 1;
  return result;
}

TOV_RESULT CTovDiagAgentWinIntf::GetDiagSetting(const CTovString& /*adapter_id*/,
                                                const CTovString& test_id, DiagSetting* setting,
                                                uint32_t /*reserved*/) {
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::GetDiagSetting", &result);
  if (!setting) return result = kFailed;
  const int number = TOVDiagHelper::GetTestNumber(test_id);
  const uint8_t online = number == 32 || number == 36 ? 1 : 0;
  *setting = {online, online, 0, 0, 100, 0};
  return result;
}

bool CTovDiagAgentWinIntf::IsCableTestBlocked(const CTovString& adapter_id) {
  bool result = false;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::IsCableTestBlocked", &result);
  result = IsCableTestBlockedForBrenlowClient(adapter_id) ||
           IsCableTestBlockedForBrenlowServer(adapter_id);
  return result;
}

bool CTovDiagAgentWinIntf::IsCableTestBlockedForBrenlowClient(const CTovString& adapter_id) {
  if (!CHelper().CheckOEMCustomizeableRegKey(0x40)) return false;
  RuleCallbackContext rule_context{diagHelper.pCoreAgent, adapter_id};
  RuleQuery query = {};
  query.pContext = &rule_context;
  RuleAnswer answer = {};
  if (!TovRuleHolds(diagHelper.pRuleReader, "isTolmeadOEMGeneric", &query, &answer)) return false;
  g_TovDebug.Print(
      L"IsCableTestBlockedForBrenlowClient - this is a Brenlow Tolmead - block cable test");
  return true;
}

bool CTovDiagAgentWinIntf::IsCableTestBlockedForBrenlowServer(const CTovString& adapter_id) {
  if (!diagHelper.IsBrenlowCableTestBitSet()) return false;
  RuleCallbackContext rule_context{diagHelper.pCoreAgent, adapter_id};
  RuleQuery query = {};
  query.pContext = &rule_context;
  RuleAnswer answer = {};
  if (!TovRuleHolds(diagHelper.pRuleReader, "isMerrow_Copper_Adapter", &query, &answer))
    return false;
  g_TovDebug.Print(
      L"IsThisABrenlowRushmereDevice - this is a Brenlow Rushmere Device - hide Cable tab");
  return true;
}

// ---- Running and stopping ----

CTovString CTovDiagAgentWinIntf::GetTestCategoryCaption(uint32_t number) {
  uint32_t id = 1106;
  if (OneOf(static_cast<int>(number), {1, 2, 3, 4, 17, 18, 64, 69}))
    id = 1103;
  else if (number == 34 || number == 35)
    id = 1104;
  else if (number == 32 || number == 36)
    id = 1105;
  CTovString caption;
  caption.LoadCommonResString(id);
  return caption;
}

osl::CriticalSection& CTovDiagAgentWinIntf::PairGate(const CTovString& adapter_id,
                                                     const CTovString& test_id) {
  std::lock_guard<std::mutex> lock(gates_mu_);
  auto& gate = gates_[DiagKey(adapter_id, test_id)];
  if (!gate) gate = std::make_unique<osl::CriticalSection>();
  return *gate;
}

void CTovDiagAgentWinIntf::MarkRunning(const CTovString& adapter_id) {
  std::lock_guard<std::mutex> lock(running_mu_);
  if (running_counts_[adapter_id]++ == 0) mapRunning.Set({adapter_id, true});
}

void CTovDiagAgentWinIntf::UnmarkRunning(const CTovString& adapter_id) {
  std::lock_guard<std::mutex> lock(running_mu_);
  auto it = running_counts_.find(adapter_id);
  if (it == running_counts_.end() || --it->second > 0) return;
  running_counts_.erase(it);
  mapRunning.Erase(adapter_id);
}

void CTovDiagAgentWinIntf::StoreResult(const CTovString& adapter_id, const CTovString& test_id,
                                       TOVDiagResult* result) {
  mapResults.Store(adapter_id, test_id, result);
}

TOV_RESULT CTovDiagAgentWinIntf::RunDiagnostics(const CTovString& adapter_id,
                                                const CTovString& test_id, TovRunContext context) {
  // The run gives back by hand what it takes (the running mark, the adapter
  // node and list, and below, the test's allocations, locks and hardware
  // semaphores): a forced end of the host's thread waits for its end.
  osl::HoldScope hold;
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::RunDiagnostics", &result);
  g_TovDebug.Print(L"RunDiagnostics for strAdapterID=%ls, strDiagID=%ls", adapter_id.c_str(),
                   test_id.c_str());
  const bool npar = diagHelper.IsDeviceNPAREnabled(adapter_id, context);
  if (!diagHelper.IsAdapterExist(adapter_id, context)) {
    g_TovDebug.Print(L"Adapter is Phantom/Disabled/Generic Device error");
    return result = kFailed;
  }
  GateHold pair(PairGate(adapter_id, test_id));
  auto* record = new TOVDiagResult();
  StoreResult(adapter_id, test_id, record);
  record->SetStartAndEndTime();
  mapStopFlags.Erase(DiagKey(adapter_id, test_id));
  MarkRunning(adapter_id);

  ADAPTER_LIST* adapters = nullptr;
  ADAPTER_NODE* node = nullptr;
  if (!diagHelper.GetStnbayNodes(adapter_id, true, &adapters, &node) || !node) {
    g_TovDebug.Print(L"Invalid Adapter ID");
    result = {kErrNotObtained, 0xFFFFFFFF};
  } else {
    const int number = TOVDiagHelper::GetTestNumber(test_id);
    const bool phy_blocked = TOV_NalCheckIfPhyResetIsBlocked(node->AdapterHandle);
    const bool may_run = !(phy_blocked && OneOf(number, {1, 3, 17, 18, 35})) &&
                         !(npar && OneOf(number, {17, 18, 35}));
    if (!may_run) {
      record->SetState(kTovStateRefused);
      record->SetProgress(0);
    }
    std::unique_ptr<TOVDiagTest> test =
        TOVDiagTestFactory().GetDiagTest(adapter_id, test_id, &diagHelper);
    if (!test) {
      g_TovDebug.Error(kSourceFile, __LINE__, L"Diagnostic Factory, Null Pointer");
    } else {
      record->SetAdapterAndCategory(test->AdapterId(),
                                    GetTestCategoryCaption(static_cast<uint32_t>(number)));
      if (may_run) {
        result = test->RunTest(record, context);
        if (result.ulErrCode == 0x8FFF1004 || result.ulErrCode == 0x8FFF101C ||
            result.ulErrCode == 0x8FFF101D) {
          g_TovDebug.Print(L"In RunDiagnostics,After RunTest,status is %x", result.ulErrCode);
          record->SetState(kTovStateRunError);
        }
        record->SetProgress(100);
      }
    }
  }
  mapStopFlags.Erase(DiagKey(adapter_id, test_id));
  UnmarkRunning(adapter_id);
  if (node) TOV_ZaroReleaseAdapter(node);
  if (adapters) TOV_ZaroFreeAdapterList(&adapters);
  return result;
}

TOV_RESULT CTovDiagAgentWinIntf::StopDiagnostics(const CTovString& adapter_id,
                                                 const CTovString& test_id, TovRunContext context) {
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::StopDiagnostics", &result);
  if (!diagHelper.IsAdapterExist(adapter_id, context)) {
    g_TovDebug.Print(L"Adapter is Phantom/Disabled/Generic Device error");
    return result = kFailed;
  }
  std::unique_ptr<TOVDiagTest> test =
      TOVDiagTestFactory().GetDiagTest(adapter_id, test_id, &diagHelper);
  if (!test) {
    g_TovDebug.Error(kSourceFile, __LINE__, L"Diagnostic Factory, Null Pointer");
    g_TovDebug.Print(L"Diagnostic Factory, Null Pointer");
    return result;
  }
  test->StopTest(context);
  return result;
}

TOV_RESULT CTovDiagAgentWinIntf::ReservedDiagOperation(uint32_t, uint32_t, uint32_t, uint32_t) {
  return kDone;
}

TOV_RESULT CTovDiagAgentWinIntf::ValidateDiagnostic(const CTovString& adapter_id,
                                                    uint32_t test_number, TovRunContext context,
                                                    RefusalList* list) {
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::ValidateDiagnostic", &result);
  if (!list) return result = kFailed;
  diagHelper.ValidateTest(adapter_id, test_number, context, list);
  return result;
}

// ---- Results ----

TOV_RESULT CTovDiagAgentWinIntf::GetDiagResult(const CTovString& adapter_id,
                                               const CTovString& test_id, TOVDiagResult** out,
                                               uint32_t /*reserved*/) {
  TOV_RESULT result = kFailed;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::GetDiagResult", &result);
  if (!out) return result;
  result = mapResults.GetDiagResult(adapter_id, test_id, out);
  return result;
}

TOV_RESULT CTovDiagAgentWinIntf::ReleaseDiagResult(const CTovString& /*adapter_id*/,
                                                   const CTovString& test_id, TOVDiagResult** out) {
  TOV_RESULT result = kDone;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::ReleaseDiagResult", &result);
  result = DiagResultMap::ReleaseDiagResult(test_id, out);
  return result;
}

TOV_RESULT CTovDiagAgentWinIntf::ClearDiagResult(const CTovString& adapter_id,
                                                 const CTovString& test_id, uint32_t /*reserved*/) {
  TOV_RESULT result = kFailed;
  CTovTraceScope scope(L"CTovDiagAgentWinIntf::ClearDiagResult", &result);
  GateHold pair(PairGate(adapter_id, test_id));
  result = mapResults.ClearDiagResult(adapter_id, test_id);
  return result;
}
