/*
 * Connects the agent and the rule reader in both directions. TovRuleHolds sends a rule to the
 * reader together with RulesCallBack, through which the reader can ask for facts about the
 * adapter; the callback finds the core agent and the adapter id in the query's context and answers
 * through the value record.
 */
#include <cstring>

#include "ostype.h"
#include "tovcoreagent.h"
#include "tovdebug.h"
#include "tovdiagagentwin.h"
#include "tovrules.h"

namespace {

// The PCI ids of the last query on this thread: the address handed out for
// index 4 stays valid until this thread asks again.
thread_local uint16_t tls_pci_ids[4];

}  // namespace

bool TovRuleHolds(CTovRuleReaderIntf* reader, const char* rule, RuleQuery* query,
                  RuleAnswer* answer) {
  if (!reader) {
    g_TovDebug.Print(L"No rule reader: rule %hs does not hold", rule);
    return false;
  }
  // Both parts count: a query that succeeds with ulMatches 0 means that the rule does not hold.
  return reader->Query(rule, query, answer, RulesCallBack) && answer->ulMatches > 0;
}

void RulesCallBack(uint16_t function, uint8_t index, RuleQuery* query, CallbackValue* value) {
  CTovTraceScope scope(L"RulesCallBack");
  if (!value) return;
  // Set before the first lookup, so an unknown fact, a missing core agent or a failed read of the
  // PCI ids leaves the number 0.
  value->ucKind = kRuleValueNumber;
  value->ulValue = 0;
  const RuleCallbackContext* context = query ? query->pContext : nullptr;
  CTovCoreAgentIntf* core_agent = context ? context->pCoreAgent : nullptr;
  switch (function) {
    case kRuleFactPciIds: {
      g_TovDebug.Print(L"RulesCallBack - Getting PCI data");
      value->usExtra = 0;
      value->ulValue = 0;
      // A null context leaves core_agent null, so the check ends before strAdapterId is read.
      if (!core_agent || core_agent
                                 ->GetPciIds(context->strAdapterId, &tls_pci_ids[0],
                                             &tls_pci_ids[1], &tls_pci_ids[2], &tls_pci_ids[3])
                                 .ulErrCode != 0) {
        g_TovDebug.Print(L"ERROR:  Unable to retrieve the PCI data");
        return;
      }
      if (index == 4) {
        g_TovDebug.Print(L"RulesCallBack - Getting PCI data 3 %x %x %x %x", tls_pci_ids[0],
                         tls_pci_ids[1], tls_pci_ids[2], tls_pci_ids[3]);
        value->ucKind = kRuleValueIdsAddress;
        value->ulValue = reinterpret_cast<uintptr_t>(tls_pci_ids);
      } else if (index < 4) {
        g_TovDebug.Print(L"RulesCallBack - Getting PCI data 4");
        value->ulValue = tls_pci_ids[index];
      }
      break;
    }
    case kRuleFactPciFunction: {
      if (!core_agent) return;
      CoreAgentLocation location;
      core_agent->GetAdapterLocation(context->strAdapterId, &location);
      // The function number is in bits 8 to 10: an address word of 0x0300 gives 3.
      value->ulValue = location.ulPciAddress >> 8 & 0x7;
      g_TovDebug.Print(L"RulesCallBack - Function number : %d", static_cast<int>(value->ulValue));
      break;
    }
    case kRuleFactOsMajor:
      value->ulValue = COSType(0).Version().dwMajorVersion;
      break;
    case kRuleFactOsMinor:
      value->ulValue = COSType(0).Version().dwMinorVersion;
      break;
    default:
      break;
  }
}
