// Many host threads at once on several adapters: runs, stops, gets,
// releases and clears. Run under ThreadSanitizer too (label "threads").
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "osl/thread.h"
#include "sim/clock.h"

namespace agenttest {
namespace {

constexpr int kRounds = 4;

// Two threads run tests on the Jorva (the framework opens and releases its
// node one at a time); the others work beside them on the same pairs and on
// another adapter.
TEST_F(AgentTest, ConcurrentHostThreadsLoseNothing) {
  SKIP_WITHOUT_OWN_NETWORK();
  SetAdapterFact(kJorva, "ThermalMonitoring", 2);
  SetAdapterFact(kPlain, "Eit", 1);
  SetAdapterFact(kPlain, "Capability43", 1);
  CTovDiagAgentIntf* agent = LoadAgent();
  ASSERT_NE(agent, nullptr);
  std::atomic<int> failures{0};
  std::atomic<int> runs{0};
  std::atomic<bool> jorva_done{false};
  auto check = [&](bool ok) {
    if (!ok) failures.fetch_add(1);
  };

  std::vector<std::function<void()>> bodies = {
      // The Jorva's runs: thermal, connection (stopped by the next thread)
      // and a test without a class (cleared by the one after).
      [&] {
        for (int i = 0; i < kRounds; i++) {
          for (const wchar_t* test : {L"69", L"36", L"5"}) {
            check(agent->RunDiagnostics(kJorva, test, context_).ulErrCode == 0);
            runs.fetch_add(1);
          }
        }
        jorva_done.store(true);
      },
      [&] {
        while (!jorva_done.load()) {
          agent->StopDiagnostics(kJorva, L"36", context_);
          osl::Sleep(50);
        }
      },
      [&] {
        while (!jorva_done.load()) {
          agent->ClearDiagResult(kJorva, L"5", 0);
          // Entries of the running pairs, read through records of our own.
          for (const wchar_t* test : {L"69.1", L"36.1", L"5.1"}) {
            TOVDiagResult* entry = nullptr;
            if (agent->GetDiagResult(kJorva, test, &entry, 0).ulErrCode == 0) {
              check(entry && entry->ulCode != 0xFFFFFFFF);
              agent->ReleaseDiagResult(kJorva, test, &entry);
            }
          }
          osl::Sleep(20);
        }
      },
      // More thermal runs on the same pair meanwhile.
      [&] {
        for (int i = 0; i < kRounds; i++) {
          check(agent->RunDiagnostics(kJorva, L"69", context_).ulErrCode == 0);
          runs.fetch_add(1);
        }
      },
      // Another adapter, whose node is never there: its own record each run.
      [&] {
        for (int i = 0; i < kRounds * 2; i++) {
          check(agent->RunDiagnostics(kPlain, L"36", context_).ulErrCode == 0x8FFF1004);
          runs.fetch_add(1);
          TOVDiagResult* stored = nullptr;
          check(agent->GetDiagResult(kPlain, L"36", &stored, 0).ulErrCode == 0 && stored &&
                stored->ulState == kTovStateInitial);
          check(agent->ClearDiagResult(kPlain, L"36", 0).ulErrCode == 0);
        }
      },
      // Test lists and descriptions meanwhile.
      [&] {
        for (int i = 0; i < kRounds * 2; i++) {
          CTovPointerArray<DiagTest*> list;
          check(agent->EnumerateDiagnostics(kPlain, &list, context_).ulErrCode == 0 &&
                TestNumbers(list) == std::vector<uint16_t>{36});
          DiagTest record;
          check(agent->GetDiagnostic(kJorva, L"36", &record, context_).ulErrCode == 0);
          RefusalList refusals;
          check(agent->ValidateDiagnostic(kJorva, 36, context_, &refusals).ulErrCode == 0);
        }
      },
  };

  std::vector<std::thread> threads;
  for (auto& body : bodies) threads.push_back(sim::Clock::Get().Spawn(body));
  {
    sim::IdleScope idle;
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(runs.load(), kRounds * 6);
  // The last runs' records are there, complete (a stopped connection test
  // may have no entry).
  for (const wchar_t* test : {L"69", L"36"}) {
    TOVDiagResult* stored = nullptr;
    ASSERT_EQ(agent->GetDiagResult(kJorva, test, &stored, 0).ulErrCode, 0u) << Narrow(test);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ucProgress, 100);
    EXPECT_TRUE(!stored->children.empty() || stored->ulState == kTovStateStopped);
  }
  DiagTest record;
  agent->GetDiagnostic(kJorva, L"36", &record, context_);
  EXPECT_EQ(record.bBusy, 0);
}

}  // namespace
}  // namespace agenttest
