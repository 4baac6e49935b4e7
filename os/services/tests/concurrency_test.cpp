// The stand-ins used from several threads at once (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "fake_driver.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/registry.h"
#include "osl/testing.h"
#include "osl/thread.h"

namespace osl {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;

// Resets on both sides of a test, so it neither inherits state from an earlier test nor leaves any
// behind.
class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetAll(); }
  void TearDown() override { testing::ResetAll(); }
};

// Starts the routine on kThreads threads, with the thread's index as its context, and expects exit
// code 0 from each. The routines return a different nonzero code per failing step, so the reported
// code tells which one broke.
void RunThreads(ThreadRoutine routine) {
  Handle threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = CreateThread(routine, reinterpret_cast<void*>(static_cast<intptr_t>(i)), nullptr);
    ASSERT_NE(threads[i], kNullHandle);
  }
  for (Handle t : threads) {
    EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
    // Starts nonzero so that a failed GetExitCodeThread is caught by the check below.
    uint32_t code = 1;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
}

TEST_F(ConcurrencyTest, RegistryFromManyThreads) {
  RunThreads([](void* arg) -> uint32_t {
    // Each thread has its own key, so the number it reads back must be the one it just wrote
    // although the registry is shared.
    std::string key = "Software\\T" + std::to_string(reinterpret_cast<intptr_t>(arg));
    for (int i = 0; i < kRounds; ++i) {
      RegKeyHandle k;
      if (RegCreateKey(RegRoot::kLocalMachine, key, kRegAll, &k) != kErrSuccess) return 1;
      if (RegSetValue(k, "n", RegDwordValue(static_cast<uint32_t>(i))) != kErrSuccess) return 2;
      uint32_t got;
      if (!RegReadDword(RegRoot::kLocalMachine, key, "n", &got) || got != uint32_t(i)) return 3;
      RegCloseKey(k);
      RegSaveText();
      // True in rounds 49, 99, 149 and 199. The next round creates the key again, and the last
      // deletion leaves none behind.
      if (i % 50 == 49 && RegDeleteKey(RegRoot::kLocalMachine, key) != kErrSuccess) return 4;
    }
    return 0;
  });
}

// Calls in progress finish before UnregisterDevice returns, so the driver
// can free its device at once.
class SlowDevice : public DeviceObject {
 public:
  bool Control(uint32_t, void*, uint32_t, void*, uint32_t, uint32_t* returned) override {
    ++in_flight;
    // Stretches the call so that unregistration is likely to find some in progress.
    Sleep(1);
    *returned = 0;
    // Read after the sleep: a call that outlasts UnregisterDevice sees the flag and fails with an
    // error the test threads do not accept.
    bool ok = !freed.load();
    if (!ok) SetLastError(kErrAccessDenied);  // called after the driver freed it
    --in_flight;
    return ok;
  }
  void Opened() override { ++opens; }
  void Closed() override { ++closes; }
  std::atomic<int> in_flight{0}, opens{0}, closes{0};
  std::atomic<bool> freed{false};
};

SlowDevice* g_device;

TEST_F(ConcurrencyTest, DeviceCallsAndUnregistration) {
  g_device = new SlowDevice();
  RegisterDevice("\\\\.\\SLOW", g_device);
  // Static, so the lambda can use it without a capture.
  static std::atomic<int> started{0};
  Handle threads[kThreads];
  for (Handle& t : threads) {
    t = CreateThread(
        [](void*) -> uint32_t {
          for (int i = 0;; ++i) {
            Handle h = OpenDevice("\\\\.\\SLOW", kAccessNone, kShareRead);
            if (h == kInvalidHandle) return 0;  // unregistered
            uint32_t returned;
            bool ok = DeviceControl(h, 1, nullptr, 0, nullptr, 0, &returned);
            CloseHandle(h);
            // The device may go away between the open and the control call, so
            // kErrDeviceNotConnected is an expected failure; any other error fails the test.
            if (!ok && LastError() != kErrDeviceNotConnected) return 1;
            // Counts a thread once, in its eleventh round, so unregistration starts with all four
            // already in the loop.
            if (i == 10) ++started;
          }
        },
        nullptr, nullptr);
  }
  while (started < kThreads) Sleep(1);
  UnregisterDevice("\\\\.\\SLOW");
  EXPECT_EQ(g_device->in_flight.load(), 0);
  g_device->freed = true;
  for (Handle t : threads) {
    EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
    uint32_t code = 1;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
  EXPECT_LE(g_device->closes.load(), g_device->opens.load());
  // Deleted after the threads have been waited for, when none of them can still call into it.
  delete g_device;
}

TEST_F(ConcurrencyTest, HandlesFromManyThreads) {
  RunThreads([](void*) -> uint32_t {
    for (int i = 0; i < kRounds; ++i) {
      // With 4 threads of 200 rounds, 800 short threads are created, and each must deliver its own
      // exit code 3.
      Handle t = CreateThread([](void*) -> uint32_t { return 3; }, nullptr, nullptr);
      if (t == kNullHandle) return 1;
      if (WaitForThread(t, kInfinite) != kWaitObject0) return 2;
      uint32_t code;
      if (!GetExitCodeThread(t, &code) || code != 3) return 3;
      // The second close must fail, which also requires that the closed value has not been given
      // to another thread in between.
      if (!CloseHandle(t) || CloseHandle(t)) return 4;
    }
    return 0;
  });
}

}  // namespace
}  // namespace osl
