// The agent object: the host's interface implemented over the test factory,
// the result, stop-flag and running maps, the core agent and the rules.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "lockedmap.h"
#include "osl/library.h"
#include "osl/thread.h"
#include "tovdiagagent.h"
#include "tovdiaghelper.h"
#include "tovdiagresult.h"
#include "tovdiagtest.h"
#include "tovrules.h"

typedef struct _ADAPTER_NODE ADAPTER_NODE;

class CTovDiagAgentWinIntf : public CTovDiagAgentIntf {
 public:
  CTovDiagAgentWinIntf();
  CTovDiagAgentWinIntf(const CTovDiagAgentWinIntf&) = delete;
  CTovDiagAgentWinIntf& operator=(const CTovDiagAgentWinIntf&) = delete;

  TOV_RESULT EnumerateDiagnostics(const CTovString& adapter_id, CTovPointerArray<DiagTest*>* list,
                                  TovRunContext context) override;
  TOV_RESULT GetDiagnostic(const CTovString& adapter_id, const CTovString& test_id,
                           DiagTest* record, TovRunContext context) override;
  TOV_RESULT RunDiagnostics(const CTovString& adapter_id, const CTovString& test_id,
                            TovRunContext context) override;
  TOV_RESULT StopDiagnostics(const CTovString& adapter_id, const CTovString& test_id,
                             TovRunContext context) override;
  TOV_RESULT GetDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                           TOVDiagResult** result, uint32_t reserved) override;
  TOV_RESULT ClearDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                             uint32_t reserved) override;
  TOV_RESULT GetDiagSetting(const CTovString& adapter_id, const CTovString& test_id,
                            DiagSetting* setting, uint32_t reserved) override;
  TOV_RESULT ReservedDiagOperation(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  TOV_RESULT ReleaseDiagResult(const CTovString& adapter_id, const CTovString& test_id,
                               TOVDiagResult** result) override;
  TOV_RESULT ValidateDiagnostic(const CTovString& adapter_id, uint32_t test_number,
                                TovRunContext context, RefusalList* list) override;
  virtual ~CTovDiagAgentWinIntf();

  // Start-up: loads the core agent (FALSE without it), starts the adapter
  // stack and obtains the rule reader. Once it succeeded it changes nothing.
  bool Initialize(osl::Module module);
  CTovRuleReaderIntf* InitializeRules();

  // Appends the tests the adapter offers, in the order they are offered.
  void CustomizeTestList(const CTovString& adapter_id, ADAPTER_NODE* node, const uint32_t* test_ids,
                         uint32_t count, TovRunContext context, CTovPointerArray<DiagTest*>* list,
                         bool node_open);
  // Appends the description of one test number (nothing for an unknown one).
  void GetCharacteristics(const CTovString& adapter_id, uint32_t number, TovRunContext context,
                          CTovPointerArray<DiagTest*>* list);
  bool IsCableTestBlocked(const CTovString& adapter_id);
  bool IsCableTestBlockedForBrenlowClient(const CTovString& adapter_id);
  bool IsCableTestBlockedForBrenlowServer(const CTovString& adapter_id);
  void StoreResult(const CTovString& adapter_id, const CTovString& test_id, TOVDiagResult* result);
  // The category caption of a test number (common-resources text).
  CTovString GetTestCategoryCaption(uint32_t number);

  TOVDiagHelper& Helper() { return diagHelper; }

 private:
  // The running mark of an adapter lasts while any run on it is under way.
  void MarkRunning(const CTovString& adapter_id);
  void UnmarkRunning(const CTovString& adapter_id);

  uint32_t bInitialized = 0;
  osl::CriticalSection csInit;
  osl::Module hModule = nullptr;
  osl::Module hCoreAgent = nullptr;
  CTovCoreAgentIntf* pCoreAgent = nullptr;
  DiagResultMap mapResults;
  DiagStopFlagMap mapStopFlags;
  LockedMap<CTovString, bool> mapRunning;
  TOVDiagHelper diagHelper;
  std::mutex running_mu_;
  std::map<CTovString, int> running_counts_;  // runs under way per adapter

  // The runs of one (adapter, test) pair, one at a time: a run writes into
  // the pair's stored record, so replacing or clearing that record waits
  // until the run that writes it has ended.
  osl::CriticalSection& PairGate(const CTovString& adapter_id, const CTovString& test_id);
  std::mutex gates_mu_;
  std::map<DiagKey, std::unique_ptr<osl::CriticalSection>, DiagKeyLess> gates_;
};

// The module's one agent object, built at load after the trace log and
// destroyed at unload before it.
extern CTovDiagAgentWinIntf g_TovDiagAgent;
// The module's own handle (kept for the agent's start-up).
extern osl::Module g_hModule;

// Asks a rule of the reader for the adapter with the given query and answer
// records; holds when the reader answers true with a nonzero second word.
// Without a reader no rule holds.
bool TovRuleHolds(CTovRuleReaderIntf* reader, const char* rule, RuleQuery* query,
                  RuleAnswer* answer);
