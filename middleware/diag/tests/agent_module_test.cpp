// The agent module against the suite's libraries and the simulated machine:
// start-up, the test list per adapter kind, runs and their stored records,
// stopping the connection test, the results and the refusal list.
#include <atomic>
#include <cstring>
#include <iterator>
#include <regex>
#include <thread>

#include "agent_fixture.h"
#include "osl/thread.h"
#include "sim/clock.h"

namespace agenttest {
namespace {

// ---- Start-up ----

TEST_F(AgentTest, EveryGetDiagAgentGivesTheSameStartedAgent) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(get_(), agent);
  EXPECT_NE(TraceLog().find("CTovDiagAgentWinIntf::Initialize() - Already initialized"),
            std::string::npos);

  // The host's release leaves the agent and its results.
  ASSERT_EQ(agent->RunDiagnostics(kJorva, L"5", context_).ulErrCode, 0u);
  free_(agent);
  free_(nullptr);
  ASSERT_EQ(get_(), agent);
  TOVDiagResult* result = nullptr;
  EXPECT_EQ(agent->GetDiagResult(kJorva, L"5", &result, 0).ulErrCode, 0u);
  EXPECT_NE(result, nullptr);
}

TEST_F(AgentTest, StartsOnlyOnceTheCoreAgentLibraryIsThere) {
  const std::string key = kStoreKey;
  std::string installed;
  ASSERT_TRUE(osl::RegReadString(osl::RegRoot::kLocalMachine, key, "InstalledDir", &installed));
  SetText(key, "InstalledDir", (dir_ / "missing" / "Hublink.so").string());
  EXPECT_EQ(LoadAgent(), nullptr);
  EXPECT_EQ(get_(), nullptr);
  const std::string log = TraceLog();
  // An error line of the agent's own source, once per attempt.
  const std::regex failed("\ttovdiagagentwin \\([0-9]+\\): TOV2 Core Agent Load Failed\n");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(log.begin(), log.end(), failed), std::sregex_iterator()),
      2)
      << log;

  SetText(key, "InstalledDir", installed);
  CTovDiagAgentIntf* agent = get_();
  ASSERT_NE(agent, nullptr);
  CTovPointerArray<DiagTest*> list;
  EXPECT_EQ(agent->EnumerateDiagnostics(kPlain, &list, context_).ulErrCode, 0xFFFFFFFFu);
}

// The agent object lives from the module's load to its unload, started or
// not; its end ends the adapter stack.
TEST_F(AgentTest, ModuleUnloadsCleanlyStartedOrNot) {
  for (bool start : {false, true}) {
    osl::Module module = osl::LoadLibrary(DIAG_AGENT_MODULE);
    ASSERT_NE(module, nullptr);
    if (start) {
      auto get = reinterpret_cast<TovGetDiagAgentFn>(osl::GetProcAddress(module, "GetDiagAgent"));
      CTovDiagAgentIntf* agent = get();
      ASSERT_NE(agent, nullptr);
      ASSERT_EQ(agent->RunDiagnostics(kJorva, L"5", context_).ulErrCode, 0u);
    }
    EXPECT_TRUE(osl::FreeLibrary(module));
    EXPECT_NE(TraceLog().find("EXIT:  CTovDiagAgentWinIntf::~CTovDiagAgentWinIntf"),
              std::string::npos)
        << start;
  }
}

// A library in the core agent's place that has no core-agent entry gives
// no agent (rather than an agent that calls through nothing).
TEST_F(AgentTest, CoreAgentLibraryWithoutItsEntryGivesNoAgent) {
  SetText(kStoreKey, "InstalledDir", std::string(DIAG_SUITE_DIR) + "/Edicts.so");
  EXPECT_EQ(LoadAgent(), nullptr);
  EXPECT_NE(TraceLog().find("TOV2 Core Agent Load Failed"), std::string::npos);
}

// ---- Test list ----

TEST_F(AgentTest, AdaptersWithoutDiagnosticsOfferNothing) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  for (const wchar_t* id : {kPlain, L"{00000000-0000-0000-0000-000000000000}"}) {
    CTovPointerArray<DiagTest*> list;
    list.push_back(new DiagTest());
    TOV_RESULT r = agent->EnumerateDiagnostics(id, &list, context_);
    EXPECT_EQ(r.ulErrCode, 0xFFFFFFFFu) << Narrow(id);
    EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
    EXPECT_EQ(list.size(), 1u) << "the host's list is left as it was";
  }
}

TEST_F(AgentTest, AdapterWithoutDiagnosticsLibraryTestsGetsAClearedListAndAnError) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  CTovPointerArray<DiagTest*> list;
  list.push_back(new DiagTest());
  // The Jorva family has no test set in the diagnostics library.
  EXPECT_EQ(agent->EnumerateDiagnostics(kJorva, &list, context_).ulErrCode, 0xFFFFFFFFu);
  EXPECT_TRUE(list.empty());
}

TEST_F(AgentTest, AdapterWhoseNodeDoesNotOpenIsReported) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  CTovPointerArray<DiagTest*> list;
  EXPECT_EQ(agent->EnumerateDiagnostics(kMaker, &list, context_).ulErrCode, 0x8FFF1004u);
  EXPECT_TRUE(list.empty());
}

struct ListCase {
  const char* name;
  const wchar_t* adapter;
  uint32_t oem_bits;  // OEMCustomizeable
  bool thermal;
  std::vector<uint16_t> expected;  // after the host's own entry
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class AgentListTest : public AgentTest, public ::testing::WithParamInterface<ListCase> {};

// EIT adapters: no adapter node, so no hardware and no offline cable test;
// the list is appended to as it stands.
TEST_P(AgentListTest, EitAdapterOffersTheAgentsOwnTests) {
  const ListCase& c = GetParam();
  SetAdapterFact(c.adapter, "Eit", 1);
  SetAdapterFact(c.adapter, "Capability43", 1);
  SetAdapterFact(c.adapter, "Capability34", 1);
  SetAdapterFact(c.adapter, "Capability42", 1);
  if (c.thermal) SetAdapterFact(c.adapter, "ThermalMonitoring", 2);
  SetDword(kTov2Key, "OEMCustomizeable", c.oem_bits);
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  CTovPointerArray<DiagTest*> list;
  list.push_back(new DiagTest());
  ASSERT_EQ(agent->EnumerateDiagnostics(c.adapter, &list, context_).ulErrCode, 0u);
  std::vector<uint16_t> expected = {0};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(TestNumbers(list), expected);
  for (size_t i = 1; i < list.size(); i++) {
    EXPECT_FALSE(list[i]->strName.empty()) << list[i]->usTestId;
    EXPECT_FALSE(list[i]->strDescription.empty()) << list[i]->usTestId;
    EXPECT_EQ(std::wstring(list[i]->strAdapterId), std::wstring(c.adapter));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AgentListTest,
                         ::testing::Values(
                             // Not the maker's device: no NVM integrity rule.
                             ListCase{"TestDevice", kPlain, 0, false, {36, 32, 34}},
                             ListCase{"WithThermalSensor", kPlain, 0, true, {36, 32, 34, 69}},
                             // The maker's device id on a board whose flash the image
                             // check cannot read: no NVM integrity.
                             ListCase{"MakersDevice", kMaker, 0, false, {36, 32, 34}},
                             // Carnbrook needs the flash in protected mode, which is unknown
                             // without a node.
                             ListCase{"CarnbrookWithoutNode", kCarnbrook, 0, false, {36, 32, 34}},
                             // The Brenlow Tolmead with the OEM bit: no cable tests.
                             ListCase{"OemTolmead", kTolmead, 0x40, false, {36, 32}},
                             ListCase{"TolmeadWithoutOemBit", kTolmead, 0, false, {36, 32, 34}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentTest, DescriptionsAndSettings) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  DiagTest record;
  EXPECT_EQ(agent->GetDiagnostic(kJorva, L"69", &record, context_).ulErrCode, 0u);
  EXPECT_EQ(record.usTestId, 69);
  EXPECT_EQ(std::wstring(record.strName), L"Thermal sensor status");
  EXPECT_EQ(record.bBusy, 0);
  // An unknown test still answers success.
  DiagTest unknown;
  EXPECT_EQ(agent->GetDiagnostic(kJorva, L"5", &unknown, context_).ulErrCode, 0u);

  struct {
    const wchar_t* test;
    DiagSetting expected;
  } cases[] = {{L"32", {1, 1, 0, 0, 100, 0}},
               {L"36", {1, 1, 0, 0, 100, 0}},
               {L"1", {0, 0, 0, 0, 100, 0}},
               {L"64", {0, 0, 0, 0, 100, 0}}};
  for (const auto& c : cases) {
    DiagSetting s;
    std::memset(&s, 0xAB, sizeof s);
    EXPECT_EQ(agent->GetDiagSetting(kJorva, c.test, &s, 0).ulErrCode, 0u);
    EXPECT_EQ(s.ucOnline, c.expected.ucOnline) << Narrow(c.test);
    EXPECT_EQ(s.ucNetworkSafe, c.expected.ucNetworkSafe);
    EXPECT_EQ(s.ucReserved1, 0);
    EXPECT_EQ(s.ucReserved2, 0);
    EXPECT_EQ(s.ucTimeoutScale, 100);
    EXPECT_EQ(s.usReserved, 0);
  }
  EXPECT_EQ(agent->ReservedDiagOperation(1, 2, 3, 4).ulErrCode, 0u);
  EXPECT_EQ(agent->ReservedDiagOperation(1, 2, 3, 4).ulExtended, 0xFFFFFFFFu);
}

// ---- Runs ----

TEST_F(AgentTest, RunWithoutTestClassStoresAFreshRecord) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  ASSERT_EQ(agent->RunDiagnostics(kJorva, L"5", context_).ulErrCode, 0u);
  TOVDiagResult* first = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"5", &first, 0).ulErrCode, 0u);
  first->Lock();
  EXPECT_EQ(first->ulState, kTovStateInitial);
  EXPECT_NE(first->stStart.wYear, 0);
  first->Unlock();
  TOV_RESULT r = agent->RunDiagnostics(kJorva, L"5", context_);
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  DiagTest record;
  agent->GetDiagnostic(kJorva, L"36", &record, context_);
  EXPECT_EQ(record.bBusy, 0) << "the running mark ends with the run";
}

TEST_F(AgentTest, MissingAdapterLeavesTheStoredRecord) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  ASSERT_EQ(agent->RunDiagnostics(kJorva, L"5", context_).ulErrCode, 0u);
  TOVDiagResult* before = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"5", &before, 0).ulErrCode, 0u);
  JorvaPort()->config().disabled = true;  // the OS disables the device
  EXPECT_EQ(agent->RunDiagnostics(kJorva, L"5", context_).ulErrCode, 0xFFFFFFFFu);
  TOVDiagResult* after = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"5", &after, 0).ulErrCode, 0u);
  EXPECT_EQ(after, before);
  EXPECT_EQ(agent->StopDiagnostics(kJorva, L"36", context_).ulErrCode, 0xFFFFFFFFu);
}

TEST_F(AgentTest, NoAdapterNodeGivesAnErrorAndAnInitialRecord) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  TOV_RESULT r = agent->RunDiagnostics(kMaker, L"36", context_);
  EXPECT_EQ(r.ulErrCode, 0x8FFF1004u);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  TOVDiagResult* result = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kMaker, L"36", &result, 0).ulErrCode, 0u);
  result->Lock();
  EXPECT_EQ(result->ulState, kTovStateInitial);
  EXPECT_EQ(result->ucProgress, 0);
  EXPECT_TRUE(result->children.empty());
  result->Unlock();
  DiagTest record;
  agent->GetDiagnostic(kMaker, L"36", &record, context_);
  EXPECT_EQ(record.bBusy, 0);
}

TEST_F(AgentTest, NparAdapterRefusesTheOfflineCableTest) {
  SetAdapterFact(kJorva, "Npar", 1);
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  TOV_RESULT r = agent->RunDiagnostics(kJorva, L"35", context_);
  EXPECT_EQ(r.ulErrCode, 0u);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  TOVDiagResult* result = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"35", &result, 0).ulErrCode, 0u);
  result->Lock();
  EXPECT_EQ(result->ulState, kTovStateRefused);
  EXPECT_EQ(result->ucProgress, 0);
  EXPECT_TRUE(result->children.empty()) << "the test did not run";
  EXPECT_EQ(std::wstring(result->strAdapterId), std::wstring(kJorva));
  EXPECT_EQ(std::wstring(result->strCategory), L"Cable");
  result->Unlock();
}

// The adapters' hardware tests cannot pass on this build's machine (no
// family test set): the run ends with a failed entry, never a crash.
TEST_F(AgentTest, HardwareTestFailsCleanly) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  TOV_RESULT r = agent->RunDiagnostics(kJorva, L"3", context_);
  EXPECT_EQ(r.ulExtended, 0xFFFFFFFFu);
  TOVDiagResult* result = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"3", &result, 0).ulErrCode, 0u);
  result->Lock();
  EXPECT_EQ(result->ucProgress, 100);
  EXPECT_EQ(std::wstring(result->strCategory), L"Hardware");
  ASSERT_EQ(result->children.size(), 1u);
  EXPECT_EQ(result->children[0]->ulResultFlag, 0u);
  EXPECT_EQ(std::wstring(result->children[0]->strResult), L"Failed");
  result->Unlock();
}

TEST_F(AgentTest, RecordsCarryTheCategoryOfTheirTest) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  struct {
    const wchar_t* test;
    const wchar_t* category;
  } cases[] = {
      {L"64", L"Hardware"}, {L"69", L"Hardware"}, {L"34", L"Cable"}, {L"32", L"Connection"}};
  for (const auto& c : cases) {
    agent->RunDiagnostics(kJorva, c.test, context_);
    TOVDiagResult* result = nullptr;
    ASSERT_EQ(agent->GetDiagResult(kJorva, c.test, &result, 0).ulErrCode, 0u);
    EXPECT_EQ(std::wstring(result->strCategory), std::wstring(c.category)) << Narrow(c.test);
  }
}

// ---- Results ----

TEST_F(AgentTest, StoredRecordsAndTheirCodeEntries) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  // The thermal test reports one entry.
  SetAdapterFact(kJorva, "ThermalMonitoring", 2);
  agent->RunDiagnostics(kJorva, L"69", context_);
  TOVDiagResult* stored = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"69", &stored, 0).ulErrCode, 0u);
  TOVDiagResult* again = nullptr;
  agent->GetDiagResult(kJorva, L"069", &again, 0);
  EXPECT_EQ(again, stored);
  ASSERT_EQ(stored->children.size(), 1u);

  TOVDiagResult* entry = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"69.1", &entry, 0).ulErrCode, 0u);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry, stored);
  EXPECT_EQ(entry->ulCode, stored->children[0]->ulCode);
  EXPECT_EQ(entry->ulState, stored->ulState);
  EXPECT_EQ(agent->ReleaseDiagResult(kJorva, L"69.1", &entry).ulErrCode, 0u);

  TOVDiagResult* none = stored;
  EXPECT_EQ(agent->GetDiagResult(kJorva, L"69.2", &none, 0).ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(none, nullptr) << "never the stored record for a dotted id";

  // A plain release leaves the stored record.
  agent->ReleaseDiagResult(kJorva, L"69", &stored);
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"69", &again, 0).ulErrCode, 0u);
  EXPECT_EQ(again, stored);

  EXPECT_EQ(agent->ClearDiagResult(kJorva, L"69.1", 0).ulErrCode, 0u);
  EXPECT_EQ(agent->ClearDiagResult(kJorva, L"69", 0).ulErrCode, 0xFFFFFFFFu);
  TOVDiagResult* gone = reinterpret_cast<TOVDiagResult*>(0x1);
  EXPECT_EQ(agent->GetDiagResult(kJorva, L"69", &gone, 0).ulErrCode, 0xFFFFFFFFu);
  EXPECT_EQ(gone, reinterpret_cast<TOVDiagResult*>(0x1));
}

TEST_F(AgentTest, ValidateDiagnosticFillsTheRefusalList) {
  SetAdapterFact(kJorva, "Capability76", 1);
  SetAdapterFact(kJorva, "Npar", 1);
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  RefusalList list;
  TOV_RESULT r = agent->ValidateDiagnostic(kJorva, 17, context_, &list);
  EXPECT_EQ(r.ulErrCode, 0u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, 0x350000C6u);
  RefusalList none;
  agent->ValidateDiagnostic(kJorva, 2, context_, &none);
  EXPECT_TRUE(none.empty());
}

// ---- Stopping ----

// Runs the connection test on another thread; its gateway never answers,
// so it runs until it is stopped or has pinged every server.
TEST_F(AgentTest, ConnectionTestStopsFromAnotherThread) {
  SKIP_WITHOUT_OWN_NETWORK();
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  // A stop while no run is under way is forgotten by the next run.
  EXPECT_EQ(agent->StopDiagnostics(kJorva, L"36", context_).ulErrCode, 0u);
  agent->RunDiagnostics(kJorva, L"36", context_);
  TOVDiagResult* earlier = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"36", &earlier, 0).ulErrCode, 0u);
  EXPECT_NE(earlier->ulState, kTovStateStopped);
  EXPECT_FALSE(earlier->children.empty());

  ASSERT_TRUE(SilentGateway());
  std::atomic<bool> finished{false};
  TOV_RESULT run{};
  std::thread runner = sim::Clock::Get().Spawn([&] {
    run = agent->RunDiagnostics(kJorva, L"36", context_);
    finished.store(true);
  });
  // Once the adapter is marked busy, the run has cleared its stop flag.
  for (int i = 0; i < 10000 && !finished.load(); i++) {
    DiagTest record;
    agent->GetDiagnostic(kJorva, L"36", &record, context_);
    if (record.bBusy) break;
    osl::Sleep(1);
  }
  EXPECT_EQ(agent->StopDiagnostics(kJorva, L"36", context_).ulErrCode, 0u);
  {
    sim::IdleScope idle;
    runner.join();
  }
  EXPECT_EQ(run.ulErrCode, 0u);
  TOVDiagResult* result = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"36", &result, 0).ulErrCode, 0u);
  EXPECT_EQ(result->ulState, kTovStateStopped);
  EXPECT_EQ(result->ucProgress, 100);

  // The stopped run left the adapter free: another test on it passes.
  DiagTest record;
  agent->GetDiagnostic(kJorva, L"36", &record, context_);
  EXPECT_EQ(record.bBusy, 0);
  SetAdapterFact(kJorva, "ThermalMonitoring", 2);
  EXPECT_EQ(agent->RunDiagnostics(kJorva, L"69", context_).ulErrCode, 0u);
  TOVDiagResult* thermal = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"69", &thermal, 0).ulErrCode, 0u);
  ASSERT_EQ(thermal->children.size(), 1u);
  EXPECT_NE(thermal->children[0]->ulResultFlag, 0u);

  // The next run of the pair starts unstopped (its servers are not reached:
  // no route).
  JorvaPort()->config().gateways = {"192.0.2.1"};
  agent->RunDiagnostics(kJorva, L"36", context_);
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"36", &result, 0).ulErrCode, 0u);
  EXPECT_NE(result->ulState, kTovStateStopped);
  EXPECT_FALSE(result->children.empty());
}

// Replacing or clearing a pair's record waits for the pair's run, which
// writes into it.
TEST_F(AgentTest, ClearWaitsForTheRunOfItsPair) {
  SKIP_WITHOUT_OWN_NETWORK();
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  std::atomic<bool> finished{false};
  std::thread runner = sim::Clock::Get().Spawn([&] {
    agent->RunDiagnostics(kJorva, L"36", context_);
    finished.store(true);
  });
  for (int i = 0; i < 10000 && !finished.load(); i++) {
    DiagTest record;
    agent->GetDiagnostic(kJorva, L"36", &record, context_);
    if (record.bBusy) break;
    osl::Sleep(1);
  }
  EXPECT_EQ(agent->ClearDiagResult(kJorva, L"36", 0).ulErrCode, 0u);
  // The clear came back once the run had ended.
  DiagTest record;
  agent->GetDiagnostic(kJorva, L"36", &record, context_);
  EXPECT_EQ(record.bBusy, 0);
  {
    sim::IdleScope idle;
    runner.join();
  }
  TOVDiagResult* result = nullptr;
  EXPECT_EQ(agent->GetDiagResult(kJorva, L"36", &result, 0).ulErrCode, 0xFFFFFFFFu);
}

// The adapter stays busy while any of its runs is under way.
TEST_F(AgentTest, BusyWhileAnyRunOfTheAdapterIsUnderWay) {
  SKIP_WITHOUT_OWN_NETWORK();
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  std::atomic<bool> finished{false};
  std::thread runner = sim::Clock::Get().Spawn([&] {
    agent->RunDiagnostics(kJorva, L"36", context_);
    finished.store(true);
  });
  DiagTest record;
  for (int i = 0; i < 10000 && !finished.load() && !record.bBusy; i++) {
    agent->GetDiagnostic(kJorva, L"36", &record, context_);
    osl::Sleep(1);
  }
  agent->RunDiagnostics(kJorva, L"5", context_);
  agent->GetDiagnostic(kJorva, L"36", &record, context_);
  const bool busy_after_short_run = record.bBusy == 1;
  const bool still_running = !finished.load();
  {
    sim::IdleScope idle;
    runner.join();
  }
  if (still_running) {
    EXPECT_TRUE(busy_after_short_run);
  }
  agent->GetDiagnostic(kJorva, L"36", &record, context_);
  EXPECT_EQ(record.bBusy, 0);
}

TEST_F(AgentTest, StopOfAnotherTestHasNoEffect) {
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->StopDiagnostics(kJorva, L"3", context_).ulErrCode, 0u);
  EXPECT_EQ(agent->StopDiagnostics(kJorva, L"5", context_).ulErrCode, 0u);
  agent->RunDiagnostics(kJorva, L"69", context_);
  TOVDiagResult* result = nullptr;
  ASSERT_EQ(agent->GetDiagResult(kJorva, L"69", &result, 0).ulErrCode, 0u);
  EXPECT_NE(result->ulState, kTovStateStopped);
}

}  // namespace
}  // namespace agenttest
