// The agent's input from the management host: adapter and test id texts of
// any content through every host operation, with the parameter records a
// run reads (the adapter's settings as the core agent answers them) taken
// from the input too. The agent runs over the real libraries on the
// simulated machine; the core agent and the rules are doubles that place
// every adapter id on the machine's Jorva adapter.
//
// Checked: a test id whose leading digits name no test (as the result map
// reads them, without wrapping at 32 bits) runs no test, and never reaches
// the record stored for another test; a dotted id hands out only records
// of the host's own; the refusal list keeps one entry per code and its two
// summary codes last.
//
// Input: lines of UTF-8 text: the adapter id, the test id, a line whose
// first bytes hold flags and a test number, and the values of the settings
// "SpeedDuplex", "*SpeedDuplex" and "AutoNegAdvertised".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "osl/settings.h"
#include "osl/testing.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "tovcolib/tovapi.h"
#include "tovdiagagentwin.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "host input: %s\n", what);
  std::abort();
}

// Flags of the third line's first byte.
// The core agent places the adapter on the machine; without it the agent
// gets no adapter node (which costs a bus scan), so most inputs stay cheap.
constexpr uint8_t kFlagPlaced = 0x01;
constexpr uint8_t kFlagPhantom = 0x02;
constexpr uint8_t kFlagNpar = 0x04;
constexpr uint8_t kFlagEit = 0x08;
constexpr uint8_t kFlagNoDiagnostics = 0x10;
constexpr uint8_t kFlagRules = 0x20;
constexpr uint8_t kFlagContext = 0x40;
constexpr uint8_t kFlagNoLink = 0x80;

const std::set<int> kTests = {1, 2, 3, 4, 17, 18, 32, 34, 35, 36, 64, 69};

struct Input {
  CTovString adapter_id;
  CTovString test_id;
  uint8_t flags = 0;
  uint32_t number = 0;
  CTovString speed_duplex;
  CTovString speed_duplex_star;
  CTovString advertised;
} g;

constexpr TOV_RESULT kOk = {0, 0xFFFFFFFF};
constexpr TOV_RESULT kNo = {0xFFFFFFFF, 0xFFFFFFFF};

TOV_RESULT Flag(bool* out, bool value) {
  *out = value;
  return kOk;
}

class FuzzCoreAgent final : public CTovCoreAgentIntf {
 public:
  TOV_RESULT GetAdapterParameter(CTovString, TOV_PARAMETER* parameter) override {
    auto* text = dynamic_cast<TOV_PARAMETER_STR*>(parameter);
    if (text == nullptr) return kNo;
    if (text->strName == L"SpeedDuplex") {
      text->strValue = g.speed_duplex;
    } else if (text->strName == L"*SpeedDuplex") {
      text->strValue = g.speed_duplex_star;
    } else if (text->strName == L"AutoNegAdvertised") {
      text->strValue = g.advertised;
    } else {
      return kNo;
    }
    return kOk;
  }
  TOV_RESULT GetAdapterLocation(CTovString, CoreAgentLocation* location) override {
    if ((g.flags & kFlagPlaced) == 0) return kNo;
    location->ulBusType = kCoreAgentBusPci;
    location->usSegment = 0;
    location->ulPciAddress = CoreAgentPciAddress(0, 4, 0);  // the Jorva
    return kOk;
  }
  TOV_RESULT IsBoundToKTS(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT GetAdapterFlag(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT HasLink(CTovString, bool* out) override {
    return Flag(out, (g.flags & kFlagNoLink) == 0);
  }
  TOV_RESULT SendOid(CTovString, uint32_t, void* buffer, uint32_t length,
                     uint32_t* returned) override {
    // Every OID answers the test number's bits.
    if (buffer == nullptr || length < 4) return kNo;
    *static_cast<uint32_t*>(buffer) = g.number;
    if (returned != nullptr) *returned = 4;
    return kOk;
  }
  TOV_RESULT GetPciIds(CTovString, uint16_t* v, uint16_t* d, uint16_t* sv, uint16_t* s) override {
    *v = 0x7E57;
    *d = static_cast<uint16_t>(g.number);
    *sv = 0x7E57;
    *s = static_cast<uint16_t>(g.number >> 16);
    return kOk;
  }
  TOV_RESULT GetAdapterRecord(CTovString, CoreAgentAdapterRecord* r, TovRunContext) override {
    r->ulMediaType = (g.number & 1) != 0 ? kCoreAgentMediaFiber : kCoreAgentMediaCopper;
    return kOk;
  }
  TOV_RESULT GetAdapterStatus(CTovString, uint32_t* status, TovRunContext) override {
    *status =
        kCoreAgentStatusPresent | ((g.flags & kFlagPhantom) != 0 ? kCoreAgentStatusPhantom : 0);
    return kOk;
  }
  TOV_RESULT GetAdapterProperty(CTovString, CTovString, CoreAgentProperty** p) override {
    property_.ulValue = g.number & 3;
    *p = &property_;
    return kOk;
  }
  TOV_RESULT IsEITAdapter(CTovString, bool* out) override {
    return Flag(out, (g.flags & kFlagEit) != 0);
  }
  TOV_RESULT IsIscsiOrFcoeEnabled(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT IsNparEnabled(CTovString, bool* out, TovRunContext) override {
    return Flag(out, (g.flags & kFlagNpar) != 0);
  }
  TOV_RESULT ReleaseAdapterHold(CTovString, bool) override { return kOk; }
  TOV_RESULT EvaluateRule(CTovString, const char*, bool* out) override {
    return Flag(out, (g.flags & kFlagRules) != 0);
  }
  bool IsCapabilityPresentEx(CTovString id, uint32_t cap, TovRunContext) override {
    return IsCapabilityPresent(id, cap);
  }
  bool IsCapabilityPresent(CTovString, uint32_t cap) override {
    return cap != kCapabilityDiagnostics || (g.flags & kFlagNoDiagnostics) == 0;
  }
  bool IsDriverBound(CTovString) override { return true; }
  bool IsIscsiBootEnabled(CTovString) override { return false; }
  bool IsFcoeBootEnabled(CTovString) override { return false; }
  bool IsAdapterReady(CTovString) override { return true; }
  bool IsAdapterEnabled(CTovString) override { return true; }

 private:
  CoreAgentProperty property_ = {};
};

class FuzzRules final : public CTovRuleReaderIntf {
 public:
  void Initialize() override {}
  bool Query(const char*, RuleQuery* query, RuleAnswer* answer, RULES_CALLBACK callback) override {
    // Ask the agent's callback each fact, as the rules library does.
    CallbackValue value = {};
    for (uint16_t fact :
         {kRuleFactPciIds, kRuleFactPciFunction, kRuleFactOsMajor, kRuleFactOsMinor})
      callback(fact, static_cast<uint8_t>(g.number % 6), query, &value);
    answer->ulMatches = (g.flags & kFlagRules) != 0 ? 1 : 0;
    return true;
  }
};

FuzzCoreAgent g_core;
FuzzRules g_rules;

CTovDiagAgentWinIntf& Agent() {
  static CTovDiagAgentWinIntf* agent = [] {
    osl::SetSetting("TEMP_DIR", osl::testing::ScratchDirectory("agent_host_input_fuzz"));
    // A machine of one adapter: every node opening scans the bus and builds
    // the device registry, so a small machine keeps the runs fast.
    sim::Machine::Install(sim::LoadMachine(
        R"({"pci": [{"location": "0000:00:04.0", "model": "jorva"}]})", "fuzz-machine.json"));
    auto* a = new CTovDiagAgentWinIntf();
    a->Helper().pCoreAgent = &g_core;
    a->Helper().pRuleReader = &g_rules;
    if (TOV_NalInitializeOs() != 0) Fail("the adapter library does not start");
    return a;
  }();
  return *agent;
}

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && lines.size() <= 6; i++) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  lines.resize(6);
  return lines;
}

CTovString Wide(const std::string& text) {
  return CTovString::TovMultiByteToWideChar(text.c_str());
}

void CheckRefusals(const RefusalList& list) {
  std::set<uint32_t> codes;
  for (const RefusalEntry& e : list)
    if (!codes.insert(e.code).second) Fail("two refusal entries of one code");
  bool summary_seen = false;
  for (const RefusalEntry& e : list) {
    const bool summary = e.code == kRefusalSummary || e.code == kRefusalSummaryFinal;
    if (summary_seen && !summary) Fail("a refusal after a summary code");
    summary_seen = summary_seen || summary;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CTovDiagAgentWinIntf& agent = Agent();
  const std::vector<std::string> lines = Lines(data, size);
  g = Input{};
  g.adapter_id = Wide(lines[0]);
  g.test_id = Wide(lines[1]);
  if (!lines[2].empty()) g.flags = static_cast<uint8_t>(lines[2][0]);
  for (size_t i = 1; i < lines[2].size() && i < 5; i++)
    g.number = g.number << 8 | static_cast<uint8_t>(lines[2][i]);
  g.speed_duplex = Wide(lines[3]);
  g.speed_duplex_star = Wide(lines[4]);
  g.advertised = Wide(lines[5]);
  uint32_t client = g.number;
  TovRunContext context = (g.flags & kFlagContext) != 0 ? &client : nullptr;

  const CTovString& adapter = g.adapter_id;
  const CTovString& test = g.test_id;
  const uint32_t number = TestIdNumber(test.c_str());
  const bool dotted = test.find(L'.') != CTovString::npos;

  // A record stored for test 2 of this adapter, which only an id that names
  // test 2 may reach.
  auto* other = new TOVDiagResult();
  agent.StoreResult(adapter, L"2", other);

  DiagSetting setting = {};
  agent.GetDiagSetting(adapter, test, &setting, 0);
  DiagTest description;
  agent.GetDiagnostic(adapter, test, &description, context);
  if (description.usTestId != 0 &&
      (description.usTestId != number || kTests.count(static_cast<int>(number)) == 0))
    Fail("an id described another test than its number names");

  agent.RunDiagnostics(adapter, test, context);
  TOVDiagResult* result = nullptr;
  if (agent.GetDiagResult(adapter, test, &result, 0).ulErrCode == 0) {
    if (result == nullptr) Fail("a result found but not handed out");
    if (!dotted && number != 2 && kTests.count(static_cast<int>(number)) == 0 &&
        (result->ulState != kTovStateInitial || result->ucProgress != 0))
      Fail("an id that names no test ran a test");
    if (dotted && result == other) Fail("a dotted id handed out the stored record");
    agent.ReleaseDiagResult(adapter, test, &result);
  }
  agent.StopDiagnostics(adapter, test, context);

  TOVDiagResult* stored = nullptr;
  const bool found = agent.GetDiagResult(adapter, L"2", &stored, 0).ulErrCode == 0;
  if (number != 2 && (!found || stored != other)) Fail("another test id reached test 2's record");

  RefusalList refusals;
  agent.ValidateDiagnostic(adapter, g.number, context, &refusals);
  CheckRefusals(refusals);
  agent.ValidateDiagnostic(adapter, number, context, &refusals);
  CheckRefusals(refusals);

  if ((g.number & 0x100) != 0) {
    CTovPointerArray<DiagTest*> list;  // owns what it holds
    agent.EnumerateDiagnostics(adapter, &list, context);
  }

  agent.ClearDiagResult(adapter, test, 0);
  agent.ClearDiagResult(adapter, L"2", 0);
  return 0;
}
