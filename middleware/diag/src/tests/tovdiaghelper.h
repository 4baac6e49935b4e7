// The context the agent hands to every test: opens adapter nodes, answers
// the questions the tests ask before they run, decides refusals, sends
// driver OID queries, keeps the stop flags and adds code entries.
#pragma once

#include <cstdint>
#include <vector>

#include "osl/library.h"
#include "tovcolib/tovstring.h"
#include "tovcoreagent.h"
#include "tovdiagresult.h"
#include "tovdiagtest.h"
#include "tovparameter.h"
#include "tovrules.h"

typedef struct _ADAPTER_LIST ADAPTER_LIST;
typedef struct _ADAPTER_NODE ADAPTER_NODE;

// The adapter list GetStnbayNodes hands out, freed (TOV_ZaroFreeAdapterList)
// when the holder goes.
struct AdapterListHolder {
  AdapterListHolder() = default;
  AdapterListHolder(const AdapterListHolder&) = delete;
  AdapterListHolder& operator=(const AdapterListHolder&) = delete;
  ~AdapterListHolder();
  ADAPTER_LIST* list = nullptr;
};

// Refusal codes ValidateTest adds.
inline constexpr uint32_t kTovRefuseNotReady = 0x340000A8;
inline constexpr uint32_t kTovRefuseCheck2 = 0x340000AB;
inline constexpr uint32_t kTovRefuseCheck3 = 0x340000AE;
inline constexpr uint32_t kTovRefuseIscsiFcoe = 1089;
inline constexpr uint32_t kTovRefuseAdapterFlag = 1051;
inline constexpr uint32_t kTovRefuseNpar = 0x350000C6;

// Test outcome code: severity << 28 | group << 24 | number.
constexpr uint32_t TovOutcomeCode(uint32_t severity, uint32_t group, uint32_t number) {
  return severity << 28 | group << 24 | number;
}

class TOVDiagHelper {
 public:
  // The agent fills the four fields (in this order) at start-up.
  CTovCoreAgentIntf* pCoreAgent = nullptr;
  DiagStopFlagMap* pStopFlags = nullptr;
  osl::Module hModule = nullptr;
  CTovRuleReaderIntf* pRuleReader = nullptr;

  // The decimal value of a test id (leading digits, 0 without any).
  static int GetTestNumber(const CTovString& test_id);

  // Opens the adapter node of the adapter id. *list is set once the scan
  // ran (the caller frees it with TOV_ZaroFreeAdapterList in every case);
  // *node is the open node, null when none matched.
  bool GetStnbayNodes(const CTovString& adapter_id, bool flag_choice, ADAPTER_LIST** list,
                      ADAPTER_NODE** node);

  bool IsAutoDetect(const CTovString& adapter_id);
  bool IsCapabilityPresent(const CTovString& adapter_id, uint32_t capability);
  bool IsCapabilityPresent(const CTovString& adapter_id, uint32_t capability,
                           TovRunContext context);
  bool IsCopperAdapter(const CTovString& adapter_id, TovRunContext context);
  bool IsFiberAdapter(const CTovString& adapter_id, TovRunContext context);
  bool IsLinkOnlineSupported(const CTovString& adapter_id, TovRunContext context);
  bool IsBrenlowCableTestBitSet();
  bool IsDeviceIscsiOrFcoeEnabled(const CTovString& adapter_id);
  bool HasLink(const CTovString& adapter_id);
  bool IsBoundToKTS(const CTovString& adapter_id);

  // The agent's own adapter checks.
  bool IsAdapterExist(const CTovString& adapter_id, TovRunContext context);
  bool IsDeviceNPAREnabled(const CTovString& adapter_id, TovRunContext context);
  bool IsEITAdapter(const CTovString& adapter_id);

  // Driver OID queries through the core agent: a 32-bit value (0 unless
  // the driver wrote it), or the caller's buffer.
  bool SendOID(const CTovString& adapter_id, uint32_t oid, uint32_t* value);
  bool SendOID(const CTovString& adapter_id, uint32_t oid, uint32_t length, void* buffer);

  // Sets the pair's stop flag.
  void StopTest(const CTovString& adapter_id, const CTovString& test_id);
  // True when the pair's stop flag is set; the result then gets state 5
  // and its end time. The number and the context are not read.
  bool IsTestStopped(const CTovString& adapter_id, const CTovString& test_id, uint32_t number,
                     TovRunContext context, TOVDiagResult* result);

  // Adds to list the refusals of the test number on the adapter.
  void ValidateTest(const CTovString& adapter_id, uint32_t test_number, TovRunContext context,
                    RefusalList* list);

  // Appends one code entry to result. The message is the text of
  // message_id, with number (when not -1) or text (when not null) put in
  // its one directive; with the registry's "Trace" set, a value named like
  // the entry's name text replaces it.
  void AddCode(uint32_t code, uint32_t name_id, uint32_t result_id, uint32_t message_id,
               TOVDiagResult* result, int32_t number = -1, const wchar_t* text = nullptr);
};

// The common-resources text of a string id (empty when it has none).
CTovString TovLoadResString(uint32_t id);
