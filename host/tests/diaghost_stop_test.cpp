// A hardware test stopped at its waits, by the agent's stop or by a forced
// end of the host's thread that runs it, leaves the adapter as it found it:
// the same test runs again and another test runs on the same adapter.
// Through the agent module on the AmbriI board of diaghost_ambri_fixture.h.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "kdrv/testing.h"
#include "naldrvproto.h"
#include "osl/thread.h"
#include "tovcolib/adaptermutex.h"
#include "tovdiagresult.h"

namespace {

using diaghostambri::DiagHostAmbriTest;

// A host thread that runs one test through the agent, for tests that stop
// the run. Asked by the thread itself before the run (end_itself), its
// forced end is pending at every wait of the run. After the run the thread
// makes one wait of its own, where a forced end is taken, once stop_asked
// says that the stop has been asked (so that it does not pass that wait
// before a stop asked late).
struct RunThread {
  CTovDiagAgentIntf* agent = nullptr;
  TovRunContext context = nullptr;
  CTovString adapter_id, test_id;
  bool end_itself = false;
  uint32_t end_code = 0x5A;
  osl::Handle handle = osl::kNullHandle;
  std::atomic<bool> go{false};
  std::atomic<bool> stop_asked{false};
  std::atomic<bool> returned{false};    // RunDiagnostics came back
  std::atomic<bool> after_wait{false};  // and the thread passed its own wait
  TOV_RESULT run{};

  // Starts the thread; false when it could not be made.
  bool Start() {
    stop_asked = end_itself;
    handle = osl::CreateThread(Body, this, nullptr);
    go = handle != osl::kNullHandle;
    return go;
  }
  // Waits for the thread's end; its exit code.
  uint32_t Join() {
    stop_asked = true;
    osl::WaitForThread(handle, osl::kInfinite);
    uint32_t code = osl::kStillActive;
    osl::GetExitCodeThread(handle, &code);
    osl::CloseHandle(handle);
    return code;
  }

 private:
  static uint32_t Body(void* context) {
    auto* t = static_cast<RunThread*>(context);
    while (!t->go) std::this_thread::yield();
    if (t->end_itself) osl::TerminateThread(t->handle, t->end_code);
    t->run = t->agent->RunDiagnostics(t->adapter_id, t->test_id, t->context);
    t->returned = true;
    while (!t->stop_asked) std::this_thread::yield();
    osl::Sleep(1);
    t->after_wait = true;
    return 0;
  }
};

const uint32_t kHardwareTests[] = {1, 2, 3, 4, 17, 18};

// How a run is stopped.
enum class Stop {
  kOwnThread,      // the run's thread asks its own end before the run
  kAnotherThread,  // TerminateThread from another thread while it runs
  kAgent,          // StopDiagnostics while it runs
};

class StopTest : public DiagHostAmbriTest {
 protected:
  void SetUp() override {
    DiagHostAmbriTest::SetUp();
    agent_ = LoadAgent();
    ASSERT_NE(agent_, nullptr);
    adapter_id_ = CTovString::TovMultiByteToWideChar(diaghostambri::kAdapter);
    held_ = DriverHoldings();
  }

  static CTovString Id(uint32_t test) {
    return CTovString::TovMultiByteToWideChar(std::to_string(test).c_str());
  }

  // The stored result of the pair as diaghost reads it: "passed" when the
  // run ended with entries that all passed.
  std::string Stored(uint32_t test) {
    TOVDiagResult* result = nullptr;
    if (agent_->GetDiagResult(adapter_id_, Id(test), &result, 0).ulErrCode != 0 || !result)
      return "no result";
    result->Lock();
    std::string verdict = result->children.empty() ? "no entries" : "passed";
    for (const TOVDiagResult* e : result->children)
      if (e->ulResultFlag == 0) verdict = "failed";
    if (result->ulState == kTovStateStopped) verdict = "stopped";
    result->Unlock();
    return verdict;
  }

  std::string Run(uint32_t test) {
    const TOV_RESULT r = agent_->RunDiagnostics(adapter_id_, Id(test), context_);
    return r.ulErrCode == 0 ? Stored(test) : "error";
  }

  bool Busy(uint32_t test) {
    DiagTest record;
    agent_->GetDiagnostic(adapter_id_, Id(test), &record, context_);
    return record.bBusy != 0;
  }

  // Runs the test on a thread of its own and stops it the given way; the
  // thread's exit code.
  uint32_t RunAndStop(uint32_t test, Stop how, RunThread* t) {
    t->agent = agent_;
    t->context = context_;
    t->adapter_id = adapter_id_;
    t->test_id = Id(test);
    t->end_itself = how == Stop::kOwnThread;
    EXPECT_TRUE(t->Start());
    if (how != Stop::kOwnThread) {
      while (!Busy(test) && !t->returned) osl::Sleep(1);
      // Whether the call sees the thread end within its second depends on
      // the run's length: not asserted.
      if (how == Stop::kAnotherThread) osl::TerminateThread(t->handle, t->end_code);
      if (how == Stop::kAgent) agent_->StopDiagnostics(adapter_id_, Id(test), context_);
    }
    return t->Join();
  }

  // What the driver holds for the process: DMA blocks and mapped windows.
  static std::pair<size_t, size_t> DriverHoldings() {
    return {kdrv::testing::DmaBlockCount(), kdrv::testing::MappedWindowCount()};
  }

  // After a stopped run: the adapter is not marked busy, the driver holds
  // what it held before, the test passes again and so does the next one.
  void ExpectTheAdapterAsItWas(uint32_t test) {
    EXPECT_FALSE(Busy(test));
    EXPECT_EQ(DriverHoldings(), held_);
    EXPECT_EQ(Run(test), "passed") << "test " << test << " again";
    const uint32_t* at = std::find(std::begin(kHardwareTests), std::end(kHardwareTests), test);
    const uint32_t next = at + 1 == std::end(kHardwareTests) ? kHardwareTests[0] : at[1];
    EXPECT_EQ(Run(next), "passed") << "test " << next << " after test " << test;
    EXPECT_EQ(DriverHoldings(), held_);
  }

  CTovDiagAgentIntf* agent_ = nullptr;
  CTovString adapter_id_;
  std::pair<size_t, size_t> held_;
};

struct StopCase {
  uint32_t test;
  Stop how;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << "test " << c.test << ", stop " << static_cast<int>(c.how);
}

class StoppedRunTest : public StopTest, public testing::WithParamInterface<StopCase> {};

// Asked by the run's own thread before the run, a forced end is pending at
// each wait of the run (the driver's delays, the library's waits for its
// threads, the agent's wait for the adapter's lock): none ends the thread,
// the run goes to its end and the thread ends at its own wait after it.
// Asked from another thread while the run is under way, the same. The
// agent's stop the hardware tests do not heed: the run goes to its end.
TEST_P(StoppedRunTest, RunEndsAndLeavesTheAdapterAsItWas) {
  const auto [test, how] = GetParam();
  kdrv::testing::ResetRequestCounts();
  RunThread t;
  EXPECT_EQ(RunAndStop(test, how, &t), how == Stop::kAgent ? 0u : t.end_code);
  EXPECT_GT(kdrv::testing::RequestCount(naldrv::kOsRequest, naldrv::kOsDelay), 0u);
  EXPECT_TRUE(t.returned.load());
  EXPECT_EQ(t.after_wait.load(), how == Stop::kAgent);
  EXPECT_EQ(t.run.ulErrCode, 0u);
  EXPECT_EQ(Stored(test), "passed");
  ExpectTheAdapterAsItWas(test);
}

std::vector<StopCase> AllCases() {
  std::vector<StopCase> cases;
  for (Stop how : {Stop::kOwnThread, Stop::kAnotherThread, Stop::kAgent})
    for (uint32_t test : kHardwareTests) cases.push_back({test, how});
  return cases;
}

std::string CaseName(const testing::TestParamInfo<StopCase>& info) {
  const char* const how[] = {"OwnThread", "AnotherThread", "Agent"};
  return how[static_cast<int>(info.param.how)] + std::string("Test") +
         std::to_string(info.param.test);
}

INSTANTIATE_TEST_SUITE_P(Tests, StoppedRunTest, testing::ValuesIn(AllCases()), CaseName);

// A run that waits for the adapter's lock, held elsewhere, until the lock's
// time-out, with the thread's end asked: the run gives up as it would, the
// thread ends after it, and the lock is free for the next runs.
TEST_F(StopTest, ForcedEndDuringTheWaitForTheAdaptersLock) {
  RunThread t;
  {
    DisableAdapterMutex other(adapter_id_.c_str());
    ASSERT_TRUE(other.acquire());
    EXPECT_EQ(RunAndStop(3, Stop::kOwnThread, &t), t.end_code);
  }
  EXPECT_TRUE(t.returned.load());
  EXPECT_FALSE(t.after_wait.load());
  EXPECT_EQ(Stored(3), "failed");
  ExpectTheAdapterAsItWas(3);
}

}  // namespace
