// The Calvane analysis's module-wide settings and history under tests of
// several adapters at once: one thread changes the settings while others
// analyse and keep history; every analysis sees one whole set of settings.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ambri_d_calvane.h"

namespace {

TEST(CalvaneAnalysisThreads, SettingsAndHistoryAreShared) {
  _ZaroAmbriCalvaneTdrResetState();
  // A near pulse of 15: set A (near threshold 10) calls it open, set B
  // (near threshold 200) finds no problem with the open threshold 69.
  const u32 a[6] = {10, 400, 60, 100, 75, 75};
  const u32 b[6] = {200, 400, 60, 100, 75, 75};
  std::vector<s8> capture(300, 0);
  capture[0] = 127;
  for (u32 k = 0; k < 5; k++) capture[19 + k] = 3;
  std::atomic<bool> stop{false};
  std::atomic<u32> wrong{0};
  std::thread setter([&] {
    for (u32 i = 0; i < 400; i++) _ZaroAmbriCalvaneTdrSetThresholds(i % 2 ? a : b);
    stop = true;
  });
  std::vector<std::thread> analysers;
  for (u32 t = 0; t < 2; t++) {
    analysers.emplace_back([&, t] {
      ZARO_CALVANE_CAPTURE_RESULT caps[8] = {};
      u32 n = 0;
      while (!stop || n < 16) {
        ZARO_CALVANE_CAPTURE_RESULT& r = caps[n % 8];
        r = {};
        if (_ZaroAmbriCalvaneTdrAnalyze(&r, static_cast<u32>(capture.size()), capture.data()) != 0 ||
            !((r.Status == 3 && r.Threshold == 10) || (r.Status == 1 && r.Threshold == 69))) {
          wrong++;
        }
        if (++n % 8 == 0) _ZaroAmbriCalvaneTdrSaveHistory(t, caps);
        u32 count = 0, status[32];
        _ZaroAmbriCalvaneTdrGetHistory(&count, status, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
    });
  }
  setter.join();
  for (std::thread& t : analysers) t.join();
  EXPECT_EQ(wrong.load(), 0u);
}

}  // namespace
