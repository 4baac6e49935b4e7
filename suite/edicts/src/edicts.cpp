// The suite's rules library: a small table of named rules about an adapter,
// each decided from facts the caller's callback gives (the adapter's PCI ids
// and the operating system's version) and, for the NVM integrity test, from
// the image-check library's view of the adapter itself.
#include <cstring>
#include <iterator>

#include "nalopen.h"
#include "naldevids.h"
#include "tovcolib/tovapi.h"
#include "tovcoreagent.h"
#include "tovrules.h"

namespace edicts {

namespace {

struct Facts {
  uint16_t vendor = 0, device = 0, subsystem_vendor = 0, subsystem = 0;
  uint32_t os_major = 0, os_minor = 0;
};

bool IsMakersAdapter(const Facts& f) {
  if (f.vendor == nalids::kElvoVendorId) return true;
  return f.vendor == nalids::kVendorId && f.device != nalids::kSimTestDeviceId &&
         f.device != nalids::kSimBridgeDeviceId;
}

// NVM and flash access: the init level the image check needs.
constexpr NAL_INIT_FLAGS kImageCheckInitFlags = 0x60000000;

// The adapter's own flash as the image-check library sees it: the adapter
// opens, its flash holds signed modules in protected mode and the library
// has a built-in key for its MAC type (the key check answers anything but
// "adapter not supported"). The adapter is opened for this question alone
// (its location from the query's core agent) and released.

bool ImageCheckRuns(RuleQuery* query) {
  const RuleCallbackContext* context = query->pContext;
  if (!context || !context->pCoreAgent) return false;
  CoreAgentLocation where;
  if (context->pCoreAgent->GetAdapterLocation(context->strAdapterId, &where).ulErrCode != 0)
    return false;
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location =
      NalMakePciLocation(where.usSegment, where.ulPciAddress >> 16 & 0xFF,
                         where.ulPciAddress >> 11 & 0x1F, where.ulPciAddress >> 8 & 0x7);
  NAL_ADAPTER_HANDLE handle = nullptr;
  if (NalInitializeAdapter(location, nullptr, &handle, kImageCheckInitFlags) != 0) return false;
  bool runs = false;
  ICL_ADAPTER_CONTEXT* icl = nullptr;
  if (TOV_IclInitializeAdapterCtx(handle, TRUE, &icl) == ICL_SUCCESS && icl) {
    for (u32 i = 0; i < icl->ModuleCount && !runs; i++)
      runs = TOV_IclVerifyPublicKey(icl, icl->ModuleIds[i]) != ICL_ADAPTER_NOT_SUPPORTED;
    TOV_IclReleaseAdapterCtx(icl);
  }
  NalReleaseAdapter(handle);
  return runs;
}

struct Rule {
  const char* name;
  bool (*holds)(const Facts&);
  // A rule that also looks at the adapter itself.
  bool (*adapter_holds)(RuleQuery*) = nullptr;
};

const Rule kRules[] = {
    // Signed NVM modules: the maker's adapters on systems from version 6.2 on
    // whose flash the image-check library can check.
    {"isNVMIntegrityTestSupported",
     [](const Facts& f) {
       return IsMakersAdapter(f) && (f.os_major > 6 || (f.os_major == 6 && f.os_minor >= 2));
     },
     ImageCheckRuns},
    {"isTolmead", [](const Facts& f) { return f.subsystem == nalids::kTolmeadSubsystemId; }},
    {"isCarnbrook", [](const Facts& f) { return f.subsystem == nalids::kCarnbrookSubsystemId; }},
    {"isTolmeadOEMGeneric",
     [](const Facts& f) {
       return f.subsystem_vendor == nalids::kBrenlowSubsystemVendorId &&
              f.subsystem == nalids::kTolmeadSubsystemId;
     }},
    {"isMerrow_Copper_Adapter",
     [](const Facts& f) {
       return f.subsystem_vendor == nalids::kBrenlowSubsystemVendorId &&
              f.subsystem == nalids::kMerrowCopperSubsystemId;
     }},
};

uint32_t Ask(RULES_CALLBACK callback, uint16_t function, uint8_t index, RuleQuery* query,
             CallbackValue* value) {
  *value = {};
  callback(function, index, query, value);
  return static_cast<uint32_t>(value->ulValue);
}

Facts Gather(RuleQuery* query, RULES_CALLBACK callback) {
  Facts f;
  CallbackValue v{};
  callback(kRuleFactPciIds, 4, query, &v);
  if (v.ucKind == kRuleValueIdsAddress && v.ulValue != 0) {
    const auto* ids = reinterpret_cast<const uint16_t*>(v.ulValue);
    f.vendor = ids[0];
    f.device = ids[1];
    f.subsystem_vendor = ids[2];
    f.subsystem = ids[3];
  }
  f.os_major = Ask(callback, kRuleFactOsMajor, 0, query, &v);
  f.os_minor = Ask(callback, kRuleFactOsMinor, 0, query, &v);
  return f;
}

class RuleReader final : public CTovRuleReaderIntf {
 public:
  void Initialize() override {}

  // True when the rule is known; the answer's second word is 1 when it
  // holds for the query's adapter, else 0.
  bool Query(const char* rule, RuleQuery* query, RuleAnswer* answer,
             RULES_CALLBACK callback) override {
    if (!rule || !query || !answer || !callback) return false;
    for (uint32_t i = 0; i < std::size(kRules); i++) {
      if (std::strcmp(rule, kRules[i].name) != 0) continue;
      answer->ulWord0 = i + 1;
      const bool holds = kRules[i].holds(Gather(query, callback)) &&
                         (!kRules[i].adapter_holds || kRules[i].adapter_holds(query));
      answer->ulMatches = holds ? 1 : 0;
      answer->ulWord2 = 0;
      return true;
    }
    return false;
  }
};

}  // namespace

}  // namespace edicts

extern "C" __attribute__((visibility("default"))) CTovRuleReaderIntf* GetRuleReader() {
  static edicts::RuleReader reader;
  return &reader;
}
