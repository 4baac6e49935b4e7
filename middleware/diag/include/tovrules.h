// The rules interface: the suite's rules library ("Edicts", entry
// "GetRuleReader") evaluates named rules about an adapter and may call back
// to learn facts about it (RulesCallBack).
#pragma once

#include <cstdint>

#include "tovcolib/tovstring.h"

class CTovCoreAgentIntf;

// What a rule query points at: the core agent and the adapter id.
struct RuleCallbackContext {
  CTovCoreAgentIntf* pCoreAgent;
  CTovString strAdapterId;
};

// The query record, laid out by the rules library: the context's address
// first, every other byte 0.
struct RuleQuery {
  RuleCallbackContext* pContext;
  uint8_t reserved[168];
};

// The answer: all 0 before the query; the second word above 0 (with a true
// query result) means the rule holds.
struct RuleAnswer {
  uint32_t ulWord0;
  uint32_t ulMatches;
  uint32_t ulWord2;
};

// Kinds of CallbackValue.
inline constexpr uint8_t kRuleValueNumber = 0;
inline constexpr uint8_t kRuleValueIdsAddress = 1;  // address of four 16-bit PCI ids

struct CallbackValue {
  uint8_t ucKind;
  uintptr_t ulValue;  // a number, or an address for kRuleValueIdsAddress
  uint16_t usExtra;
};

// Function numbers a reader may ask RulesCallBack.
inline constexpr uint16_t kRuleFactPciIds = 1000;  // index 0-3 one id, 4 all four
inline constexpr uint16_t kRuleFactPciFunction = 1002;
inline constexpr uint16_t kRuleFactOsMajor = 1006;
inline constexpr uint16_t kRuleFactOsMinor = 1007;

typedef void (*RULES_CALLBACK)(uint16_t function, uint8_t index, RuleQuery* query,
                               CallbackValue* value);

// The agent's callback: answers the facts above for the query's adapter,
// on the thread that asked the rule.
void RulesCallBack(uint16_t function, uint8_t index, RuleQuery* query, CallbackValue* value);

// The rule reader. Slot 0 is called once after the reader is obtained;
// slot 1 evaluates a rule. Owned by its library, never deleted through
// this type.
class CTovRuleReaderIntf {
 public:
  virtual void Initialize() = 0;
  virtual bool Query(const char* rule, RuleQuery* query, RuleAnswer* answer,
                     RULES_CALLBACK callback) = 0;

 protected:
  ~CTovRuleReaderIntf() = default;
};

// The rules library's entry point "GetRuleReader".
using TovGetRuleReaderFn = CTovRuleReaderIntf* (*)();
inline constexpr const char* kTovRuleReaderEntry = "GetRuleReader";
