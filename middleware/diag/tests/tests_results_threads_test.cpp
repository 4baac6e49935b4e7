// A stored record read by host threads while its test writes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/clock.h"
#include "tests_support.h"

namespace {

using ResultsThreadsTest = TestClassTest;

TEST_F(ResultsThreadsTest, HostReadsTheLiveRecordWhileTheTestWritesIt) {
  DiagResultMap map;
  auto* stored = new TOVDiagResult();
  map.Store(kAdapterId, L"36", stored);
  constexpr int kEntries = 300;
  std::atomic<bool> done{false};
  std::thread writer = sim::Clock::Get().Spawn([&] {
    for (int i = 0; i < kEntries; ++i) {
      helper.AddCode(static_cast<uint32_t>(i), 1049, 1010, 1054, stored);
      stored->SetState(i % 2 ? kTovStateRan : kTovStateInitial);
      stored->SetEndTime();
    }
    done = true;
  });
  while (!done) {
    TOVDiagResult* entry = nullptr;
    if (map.GetDiagResult(kAdapterId, L"36.1", &entry).ulErrCode == 0) {
      EXPECT_EQ(entry->ulCode, 0u);
      DiagResultMap::ReleaseDiagResult(L"36.1", &entry);
    }
    TOVDiagResult* live = nullptr;
    ASSERT_EQ(map.GetDiagResult(kAdapterId, L"36", &live).ulErrCode, 0u);
    live->Lock();
    size_t count = live->children.size();
    if (count > 0) {
      EXPECT_EQ(live->children[count - 1]->lSubNumber, static_cast<int32_t>(count));
    }
    live->Unlock();
  }
  {
    sim::IdleScope idle;
    writer.join();
  }
  EXPECT_EQ(stored->children.size(), static_cast<size_t>(kEntries));
  // A new run of the pair replaces the record while nobody reads it.
  map.Store(kAdapterId, L"36", new TOVDiagResult());
}

}  // namespace
