// The agent object over doubles of the core agent, the rule reader and the
// framework's TOV_ functions (defined here, they take the framework
// library's place): which tests an adapter is offered, the refusals before
// a run, and the facts the rules callback answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "osl/registry.h"
#include "osl/settings.h"
#include "ostype.h"
#include "tovcolib/adaptermutex.h"
#include "tovcolib/tovapi.h"
#include "tovdiagagentwin.h"

namespace {

const CTovString kAdapter = L"{5E7C0000-0000-0000-0400-000000000000}";

// The adapter the doubles describe.
struct Adapter {
  std::set<uint32_t> capabilities;
  bool npar = false;
  bool phy_blocked = false;
  bool extended_supported = true;
  uint32_t thermal = 0;
  NAL_FLASH_MODE flash_mode = NAL_FLASH_MODE_PROTECTED;
  std::vector<u32> library_tests;
  std::set<std::string> rules;  // rules that hold
  // Bus 0, device 4, function 3: the same place SetUp writes into the node's location word, though
  // the two words are laid out differently.
  uint32_t pci_address = CoreAgentPciAddress(0, 4, 3);
} g_adapter;

// Opens minus releases of the node. Offered expects 0 after each listing, so a path that leaves
// the node open shows up.
int g_node_opens = 0;

// Reads g_adapter at the moment of the call, so a test can change the adapter between two calls on
// one agent. The other answers are fixed, and the adapter id is ignored throughout.
class FakeCoreAgent final : public CTovCoreAgentIntf {
 public:
  TOV_RESULT GetAdapterParameter(CTovString, TOV_PARAMETER*) override { return kNo; }
  TOV_RESULT GetAdapterLocation(CTovString, CoreAgentLocation* location) override {
    location->usSegment = 0;
    location->ulPciAddress = g_adapter.pci_address;
    return kOk;
  }
  TOV_RESULT IsBoundToKTS(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT GetAdapterFlag(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT HasLink(CTovString, bool* out) override { return Flag(out, true); }
  TOV_RESULT SendOid(CTovString, uint32_t, void*, uint32_t, uint32_t*) override { return kNo; }
  // Four different values, so that the callback test notices ids in swapped places.
  TOV_RESULT GetPciIds(CTovString, uint16_t* v, uint16_t* d, uint16_t* sv, uint16_t* s) override {
    *v = 0x7E57;
    *d = 0x15FE;
    *sv = 0x7E59;
    *s = 0x0C01;
    return kOk;
  }
  TOV_RESULT GetAdapterRecord(CTovString, CoreAgentAdapterRecord* r, TovRunContext) override {
    r->ulMediaType = kCoreAgentMediaCopper;
    return kOk;
  }
  TOV_RESULT GetAdapterStatus(CTovString, uint32_t* status, TovRunContext) override {
    *status = kCoreAgentStatusPresent;
    return kOk;
  }
  // Hands out the address of the fake's own member: it is not the caller's to free, and the next
  // call overwrites the value. The property name is ignored, so whatever property is asked for
  // reads as g_adapter.thermal.
  TOV_RESULT GetAdapterProperty(CTovString, CTovString, CoreAgentProperty** p) override {
    property_.ulValue = g_adapter.thermal;
    *p = &property_;
    return kOk;
  }
  TOV_RESULT IsEITAdapter(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT IsIscsiOrFcoeEnabled(CTovString, bool* out) override { return Flag(out, false); }
  TOV_RESULT IsNparEnabled(CTovString, bool* out, TovRunContext) override {
    return Flag(out, g_adapter.npar);
  }
  TOV_RESULT ReleaseAdapterHold(CTovString, bool) override { return kOk; }
  TOV_RESULT EvaluateRule(CTovString, const char*, bool* out) override { return Flag(out, false); }
  bool IsCapabilityPresentEx(CTovString id, uint32_t cap, TovRunContext) override {
    return IsCapabilityPresent(id, cap);
  }
  bool IsCapabilityPresent(CTovString, uint32_t cap) override {
    return g_adapter.capabilities.count(cap) > 0;
  }
  bool IsDriverBound(CTovString) override { return true; }
  bool IsIscsiBootEnabled(CTovString) override { return false; }
  bool IsFcoeBootEnabled(CTovString) override { return false; }
  bool IsAdapterReady(CTovString) override { return true; }
  bool IsAdapterEnabled(CTovString) override { return true; }

 private:
  static constexpr TOV_RESULT kOk = {0, 0xFFFFFFFF};
  static constexpr TOV_RESULT kNo = {0xFFFFFFFF, 0xFFFFFFFF};
  static TOV_RESULT Flag(bool* out, bool value) {
    *out = value;
    return kOk;
  }
  CoreAgentProperty property_ = {};
};

// Query succeeds for every rule and tells held from not held by ulMatches alone, which
// TovRuleHolds has to check. It never calls the callback, so RulesCallBack is called directly in
// its own test.
class FakeReader final : public CTovRuleReaderIntf {
 public:
  void Initialize() override {}
  bool Query(const char* rule, RuleQuery*, RuleAnswer* answer, RULES_CALLBACK) override {
    answer->ulMatches = g_adapter.rules.count(rule) ? 1 : 0;
    return true;
  }
};

ADAPTER_NODE g_node;
ADAPTER_LIST g_list;

}  // namespace

// ---- The framework's functions as this test's adapter has them ----

BOOLEAN TOV_NalCheckIfPhyResetIsBlocked(NAL_ADAPTER_HANDLE) {
  return g_adapter.phy_blocked;
}
NAL_FLASH_MODE TOV_NalGetFlashProgrammingMode(NAL_ADAPTER_HANDLE) {
  return g_adapter.flash_mode;
}
// Only 18 can be supported; every other id gets a no, even one listed in library_tests.
BOOLEAN TOV_ZaroIsTestSupported(ADAPTER_NODE*, u32 id) {
  return id == 18 && g_adapter.extended_supported;
}
// count is the capacity on entry and the number of ids on return. An empty library_tests or too
// small a buffer fails with 1 and writes nothing: with the seven ids of SetUp a capacity of 6
// fails and 7 succeeds.
ZARO_STATUS TOV_ZaroGetSupportedTests(ADAPTER_NODE*, u32* count, u32* ids) {
  if (g_adapter.library_tests.empty() || *count < g_adapter.library_tests.size()) return 1;
  *count = static_cast<u32>(g_adapter.library_tests.size());
  std::copy(g_adapter.library_tests.begin(), g_adapter.library_tests.end(), ids);
  return 0;
}
ZARO_STATUS TOV_ZaroGenerateAdapterList(ZARO_SCAN_FILTER, u8, ADAPTER_LIST** list) {
  *list = &g_list;
  return 0;
}
u32 TOV_ZaroGetNumberOfAdaptersInList(ADAPTER_LIST*) {
  return 1;
}
// The list counts one adapter, so the index is ignored and the shared node comes back.
ADAPTER_NODE* TOV_ZaroGetNthAdapter(ADAPTER_LIST*, u32) {
  return &g_node;
}
NAL_DEVICE_LOCATION* TOV_ZaroGetDeviceLocationStruct(ADAPTER_NODE* node) {
  return &node->DeviceLocation;
}
NAL_STATUS TOV_NalGetDeviceInformation(NAL_DEVICE_LOCATION, NAL_DEVICE*) {
  return 0;
}
// The handle is a made-up nonnull value that none of the doubles reads through; the release sets
// it back to null.
ZARO_STATUS TOV_ZaroInitializeAdapterNode(NAL_DEVICE_LOCATION, void*, u8, u32, ADAPTER_NODE* node) {
  node->AdapterHandle = reinterpret_cast<NAL_ADAPTER_HANDLE>(0x1000);
  g_node_opens++;
  return 0;
}
ZARO_STATUS TOV_ZaroReleaseAdapter(ADAPTER_NODE* node) {
  node->AdapterHandle = nullptr;
  g_node_opens--;
  return 0;
}
// g_list is static, so there is nothing to free, only the caller's pointer to clear.
void TOV_ZaroFreeAdapterList(ADAPTER_LIST** list) {
  *list = nullptr;
}
NAL_ADAPTER_HANDLE TOV_ZaroGetAdapterHandle(ADAPTER_NODE* node) {
  return node->AdapterHandle;
}
// Reports success at once, without calling the callback or filling the event.
ZARO_STATUS TOV_ZaroPerformDiagnosticTest(ADAPTER_NODE*, void (*)(void*), u32, u32, ZARO_EVENT*,
                                          void*, char*) {
  return 0;
}
NAL_STATUS TOV_NalResetAdapter(NAL_ADAPTER_HANDLE) {
  return 0;
}
NAL_STATUS TOV_NalSetResetDelay(NAL_ADAPTER_HANDLE, u32) {
  return 0;
}

namespace {

class AgentObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_adapter is shared by all tests of the process, so what an earlier one changed is undone
    // here first.
    g_adapter = {};
    g_adapter.capabilities = {kCapabilityDiagnostics, kCapabilityOnlineSpeed,
                              kCapabilityOnlineCable, kCapabilityOfflineCable};
    g_adapter.library_tests = {1, 2, 3, 4, 5, 17, 18};
    g_adapter.thermal = 2;
    g_adapter.rules = {"isNVMIntegrityTestSupported"};
    std::memset(&g_node, 0, sizeof g_node);
    // The node's location word: bus 0, device 4, function 3.
    u32 word = 0 | 4u << 8 | 3u << 13;
    // 4 << 8 is 0x0400 and 3 << 13 is 0x6000, so the word is 0x6400. It must follow the memset,
    // which would wipe it.
    std::memcpy(&g_node.DeviceLocation, &word, sizeof word);
    // The helper is pointed at the doubles directly; Initialize, which would load the real core
    // agent, is not called.
    agent_.Helper().pCoreAgent = &core_;
    agent_.Helper().pRuleReader = &reader_;
  }

  // Checks with EXPECT because GoogleTest's ASSERT macros return from the function without a value
  // and do not compile in one that returns a vector.
  std::vector<uint16_t> Offered() {
    CTovPointerArray<DiagTest*> list;
    EXPECT_EQ(agent_.EnumerateDiagnostics(kAdapter, &list, nullptr).ulErrCode, 0u);
    EXPECT_EQ(g_node_opens, 0) << "the node is released again";
    std::vector<uint16_t> numbers;
    for (DiagTest* t : list) numbers.push_back(t->usTestId);
    return numbers;
  }

  FakeCoreAgent core_;
  FakeReader reader_;
  // Declared last and so destroyed first, while the doubles its helper points to still exist.
  CTovDiagAgentWinIntf agent_;
};

using Numbers = std::vector<uint16_t>;

// Of the seven library ids 5 and 17 are not offered. 36, 32, 34, 35, 69 and 64 are not library
// ids, so the agent adds them itself. The comparison covers the order too.
TEST_F(AgentObjectTest, HealthyAdapterOffersEveryTestInOrder) {
  EXPECT_EQ(Offered(), (Numbers{36, 32, 34, 35, 69, 1, 2, 3, 4, 18, 64}));
}

// Compared with the healthy list, 35, 1, 3 and 18 are gone. 34 stays, so the block does not hide
// both of the tests that the OEM customisation hides.
TEST_F(AgentObjectTest, BlockedPhyResetsDropTheTestsThatResetIt) {
  g_adapter.phy_blocked = true;
  EXPECT_EQ(Offered(), (Numbers{36, 32, 34, 69, 2, 4, 64}));
}

// Without extended support 17 appears in front of 18. Turning NPAR on as well drops both, while 35
// stays in the list although a run of it is refused under NPAR (see the run test below).
TEST_F(AgentObjectTest, PlainLoopbackOnlyWithoutTheExtendedOne) {
  g_adapter.extended_supported = false;
  EXPECT_EQ(Offered(), (Numbers{36, 32, 34, 35, 69, 1, 2, 3, 4, 17, 18, 64}));
  g_adapter.npar = true;
  EXPECT_EQ(Offered(), (Numbers{36, 32, 34, 35, 69, 1, 2, 3, 4, 64}));
}

// On a line that needs it, here by the rule isCarnbrook, 64 depends on the flash mode: absent with
// DIRECT, last with PROTECTED. The third step keeps DIRECT but drops the line's rule, and 64 is
// back.
TEST_F(AgentObjectTest, NvmIntegrityNeedsProtectedFlashOnItsProductLines) {
  g_adapter.rules = {"isNVMIntegrityTestSupported", "isCarnbrook"};
  g_adapter.flash_mode = NAL_FLASH_MODE_DIRECT;
  Numbers without = Offered();
  EXPECT_EQ(std::count(without.begin(), without.end(), 64), 0);
  g_adapter.flash_mode = NAL_FLASH_MODE_PROTECTED;
  Numbers with = Offered();
  EXPECT_EQ(with.back(), 64);
  // Not a product line that needs it: offered whatever the mode.
  g_adapter.rules = {"isNVMIntegrityTestSupported"};
  g_adapter.flash_mode = NAL_FLASH_MODE_DIRECT;
  EXPECT_EQ(Offered().back(), 64);
}

// Only 69 disappears when the property value falls from the 2 of SetUp to 0.
TEST_F(AgentObjectTest, ThermalTestNeedsAMonitoringValue) {
  g_adapter.thermal = 0;
  EXPECT_EQ(Offered(), (Numbers{36, 32, 34, 35, 1, 2, 3, 4, 18, 64}));
}

// The OEM customisation bits of the install settings hide the cable tests
// on two OEM product lines: bit 0x40 the client line, bit 0x8 the server
// line, each only with its own rule.
TEST_F(AgentObjectTest, OemCustomisationHidesTheCableTests) {
  struct Case {
    const char* name;
    uint32_t bits;
    const char* rule;
    bool hidden;
  } cases[] = {
      {"client bit and line", 0x40, "isTolmeadOEMGeneric", true},
      {"server bit and line", 0x8, "isMerrow_Copper_Adapter", true},
      {"server line with the client bit", 0x40, "isMerrow_Copper_Adapter", false},
      {"client line with the server bit", 0x8, "isTolmeadOEMGeneric", false},
  };
  // All cases share one agent, so the setting has to be read anew for each listing: with the 0x40
  // of the first case kept, the second would still show the cable tests.
  for (const Case& c : cases) {
    osl::RegKeyHandle key = 0;
    ASSERT_EQ(osl::RegCreateKey(osl::RegRoot::kLocalMachine,
                                "SOFTWARE\\VELMAR\\Network_Services\\TOV2", osl::kRegAll, &key),
              0u);
    ASSERT_EQ(osl::RegSetValue(key, "OEMCustomizeable", osl::RegDwordValue(c.bits)), 0u);
    osl::RegCloseKey(key);
    // The NVM rule stays in the set so that 64 is offered in each case and the two expected lists
    // differ only in 34 and 35.
    g_adapter.rules = {"isNVMIntegrityTestSupported", c.rule};
    EXPECT_EQ(Offered(), c.hidden ? (Numbers{36, 32, 69, 1, 2, 3, 4, 18, 64})
                                  : (Numbers{36, 32, 34, 35, 69, 1, 2, 3, 4, 18, 64}))
        << c.name;
  }
}

// The empty library_tests makes TOV_ZaroGetSupportedTests fail. The entry put in beforehand shows
// that the call also empties a list that was not empty, so a caller finds no old tests after an
// error.
TEST_F(AgentObjectTest, NoLibraryTestsGivesAnErrorAndNothing) {
  g_adapter.library_tests = {};
  CTovPointerArray<DiagTest*> list;
  list.push_back(new DiagTest());
  EXPECT_EQ(agent_.EnumerateDiagnostics(kAdapter, &list, nullptr).ulErrCode, 0xFFFFFFFFu);
  EXPECT_TRUE(list.empty()) << "not even the connection test";
}

// A blocked PHY refuses 17, 1 and 35 but not 2; NPAR refuses 35 and 18 but not 3. Each case sets
// both flags, so nothing carries over from the case before.
TEST_F(AgentObjectTest, RunRefusesWhatBlockedPhyResetsOrNparForbid) {
  struct Case {
    bool blocked, npar;
    const wchar_t* test;
    bool refused;
  } cases[] = {{true, false, L"17", true}, {true, false, L"1", true},  {true, false, L"35", true},
               {true, false, L"2", false}, {false, true, L"35", true}, {false, true, L"18", true},
               {false, true, L"3", false}};
  for (const Case& c : cases) {
    g_adapter.phy_blocked = c.blocked;
    g_adapter.npar = c.npar;
    TOV_RESULT r = agent_.RunDiagnostics(kAdapter, c.test, nullptr);
    TOVDiagResult* result = nullptr;
    // ASSERT, because the lines below read through result, which is still null if the call fails.
    ASSERT_EQ(agent_.GetDiagResult(kAdapter, c.test, &result, 0).ulErrCode, 0u);
    if (c.refused) {
      // A refusal is not an error of the call: the code is 0, and only the stored record's state
      // tells that the test did not run. Progress 0 and no children confirm that nothing was
      // started.
      EXPECT_EQ(r.ulErrCode, 0u);
      EXPECT_EQ(result->ulState, kTovStateRefused) << CTovString::TovWideCharToMultiByte(c.test);
      EXPECT_EQ(result->ucProgress, 0);
      EXPECT_TRUE(result->children.empty());
    } else {
      EXPECT_EQ(result->ucProgress, 100) << CTovString::TovWideCharToMultiByte(c.test);
    }
    EXPECT_EQ(std::wstring(result->strAdapterId), std::wstring(kAdapter));
  }
}

// A test that reports that it could not get at the adapter leaves its
// record in the run-error state.
TEST_F(AgentObjectTest, RunErrorOfTheTestMarksTheRecord) {
  // A writable array, since mkdtemp replaces the XXXXXX in place.
  char folder[] = "/tmp/agentlocks-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  osl::SetSetting("TEMP_DIR", folder);
  {
    // Held for the same adapter id during the run, which therefore cannot get at the adapter and
    // returns the error code. The block ends the hold before the record is read.
    DisableAdapterMutex held(kAdapter);
    ASSERT_TRUE(held.acquire());
    TOV_RESULT r = agent_.RunDiagnostics(kAdapter, L"3", nullptr);
    EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  }
  TOVDiagResult* result = nullptr;
  ASSERT_EQ(agent_.GetDiagResult(kAdapter, L"3", &result, 0).ulErrCode, 0u);
  EXPECT_EQ(result->ulState, kTovStateRunError);
  // Progress reaches 100 for a failed run too, so a caller has to look at ulState to tell it from
  // a completed one.
  EXPECT_EQ(result->ucProgress, 100);
  // With an error code remove_all does not throw, so a failed clean-up does not fail the test.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// ---- The rules callback ----

TEST(RulesCallBackTest, AnswersTheAdaptersFacts) {
  FakeCoreAgent core;
  RuleCallbackContext context{&core, kAdapter};
  RuleQuery query = {};
  query.pContext = &context;
  // One record serves all the calls, so each answer also shows that the callback resets what the
  // previous one left.
  CallbackValue v;

  RulesCallBack(kRuleFactPciIds, 1, &query, &v);
  EXPECT_EQ(v.ucKind, kRuleValueNumber);
  EXPECT_EQ(v.ulValue, 0x15FEu);
  RulesCallBack(kRuleFactPciIds, 4, &query, &v);
  ASSERT_EQ(v.ucKind, kRuleValueIdsAddress);
  // The address leads to the callback's per-thread array, so the ids are read before the next PCI
  // query on this thread writes to it.
  const auto* ids = reinterpret_cast<const uint16_t*>(v.ulValue);
  EXPECT_EQ(ids[0], 0x7E57);
  EXPECT_EQ(ids[1], 0x15FE);
  EXPECT_EQ(ids[2], 0x7E59);
  EXPECT_EQ(ids[3], 0x0C01);
  // Beyond the last valid index 4. The kind has to return from address to number, or a reader
  // would take the 0 for an address.
  RulesCallBack(kRuleFactPciIds, 9, &query, &v);
  EXPECT_EQ(v.ucKind, kRuleValueNumber);
  EXPECT_EQ(v.ulValue, 0u);

  // A nonzero bus beside device 4 shows that neither gets into the function number: the answer is
  // still 3.
  g_adapter.pci_address = CoreAgentPciAddress(0x12, 4, 3);
  RulesCallBack(kRuleFactPciFunction, 0, &query, &v);
  EXPECT_EQ(v.ulValue, 3u);

  COSType os(0);
  RulesCallBack(kRuleFactOsMajor, 0, &query, &v);
  EXPECT_EQ(v.ulValue, os.Version().dwMajorVersion);
  RulesCallBack(kRuleFactOsMinor, 0, &query, &v);
  EXPECT_EQ(v.ulValue, os.Version().dwMinorVersion);
  // An unknown fact number is answered with 0 and does not keep the OS version from the call
  // before.
  RulesCallBack(4711, 0, &query, &v);
  EXPECT_EQ(v.ulValue, 0u);
}

// Covers the three outcomes of TovRuleHolds: no reader, a rule that holds and one that does not.
// In the last the fake still returns true, so the false comes from ulMatches, which the query sets
// from 1 back to 0.
TEST(RulesCallBackTest, NoReaderMeansNoRuleHolds) {
  RuleQuery query = {};
  RuleAnswer answer = {};
  EXPECT_FALSE(TovRuleHolds(nullptr, "isTolmead", &query, &answer));
  FakeReader reader;
  g_adapter.rules = {"isTolmead"};
  EXPECT_TRUE(TovRuleHolds(&reader, "isTolmead", &query, &answer));
  g_adapter.rules = {};
  EXPECT_FALSE(TovRuleHolds(&reader, "isTolmead", &query, &answer)) << "second word stays 0";
}

}  // namespace
