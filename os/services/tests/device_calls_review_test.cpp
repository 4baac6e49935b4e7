// Removal of a device while calls are inside it: nested calls (a device's
// Control calling into the next device), deeper than a thread's record of
// calls holds, calls on a long-kept handle, and a registration replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "osl/device.h"
#include "osl/errors.h"
#include "osl/handle.h"
#include "osl/testing.h"
#include "osl/thread.h"
#include "sim/clock.h"

namespace osl {
namespace {

constexpr uint64_t kHourMs = 60 * 60 * 1000;

// One link of a chain: calls into the next device, or, the last, sits in an
// hour of virtual time.
class ChainDevice : public DeviceObject {
 public:
  bool Control(uint32_t code, void*, uint32_t, void*, uint32_t, uint32_t* returned) override {
    ++inside;
    bool ok = true;
    if (next != kInvalidHandle) {
      uint32_t r = 0;
      ok = DeviceControl(next, code, nullptr, 0, nullptr, 0, &r);
      if (!ok) next_error = LastError();
    } else {
      entered.Set();
      if (code == 1) sim::Clock::Get().SleepForMs(kHourMs);
    }
    *returned = 0;
    --inside;
    return ok;
  }
  Handle next = kInvalidHandle;
  std::atomic<int> inside{0};
  std::atomic<uint32_t> next_error{kErrSuccess};
  sim::Event entered;
};

std::string Name(size_t i) { return "\\\\.\\CHAIN" + std::to_string(i); }

struct RemovalCase {
  size_t removed;  // the chain's link removed while the call sits in the last
  bool replace;    // RegisterDevice over it, else UnregisterDevice
};

class NestedRemovalTest : public ::testing::TestWithParam<RemovalCase> {
 protected:
  void SetUp() override { testing::ResetAll(); }
  void TearDown() override { testing::ResetAll(); }
};

// Twelve links: the removed one lies inside a thread's record of nested
// calls (first levels) or past it, where calls are counted instead.
TEST_P(NestedRemovalTest, RemovalWaitsForTheNestedCallAndLaterCallsFail) {
  constexpr size_t kLinks = 12;
  const RemovalCase c = GetParam();
  std::vector<ChainDevice> chain(kLinks);
  std::vector<Handle> handles(kLinks);
  for (size_t i = 0; i < kLinks; i++) RegisterDevice(Name(i), &chain[i]);
  for (size_t i = 0; i < kLinks; i++) {
    handles[i] = OpenDevice(Name(i), kAccessNone, kShareRead);
    ASSERT_NE(handles[i], kInvalidHandle);
    if (i > 0) chain[i - 1].next = handles[i];
  }
  std::atomic<bool> first_ok{false};
  std::thread caller = sim::Clock::Get().Spawn([&] {
    uint32_t returned;
    first_ok = DeviceControl(handles[0], 1, nullptr, 0, nullptr, 0, &returned);
  });
  chain.back().entered.WaitForNs(sim::kForever);

  ChainDevice replacement;
  if (c.replace) {
    RegisterDevice(Name(c.removed), &replacement);
  } else {
    UnregisterDevice(Name(c.removed));
  }
  // Returned only once the call has left the removed device and all below.
  for (size_t i = c.removed; i < kLinks; i++) EXPECT_EQ(chain[i].inside.load(), 0) << i;
  {
    sim::IdleScope idle;
    caller.join();
  }
  EXPECT_TRUE(first_ok.load());

  // The old handle reaches nothing now, directly or from the link above.
  uint32_t returned;
  EXPECT_FALSE(DeviceControl(handles[c.removed], 2, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(LastError(), kErrDeviceNotConnected);
  if (c.removed > 0) {
    EXPECT_FALSE(DeviceControl(handles[0], 2, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(chain[c.removed - 1].next_error.load(), kErrDeviceNotConnected);
  }
  if (c.replace) {
    Handle h = OpenDevice(Name(c.removed), kAccessNone, kShareRead);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_TRUE(DeviceControl(h, 2, nullptr, 0, nullptr, 0, &returned));
    EXPECT_TRUE(replacement.entered.IsSet());
    CloseHandle(h);
  }
  for (Handle h : handles) CloseHandle(h);
  testing::ResetAll();  // retires every link: no call is left marked on any
}

// The first case takes the first link past the record while no earlier call
// has gone that deep (records pass from exited threads to new ones).
INSTANTIATE_TEST_SUITE_P(Links, NestedRemovalTest,
                         ::testing::Values(RemovalCase{8, false}, RemovalCase{0, false},
                                           RemovalCase{3, false}, RemovalCase{7, false},
                                           RemovalCase{11, false}, RemovalCase{0, true},
                                           RemovalCase{9, true}),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) {
                           return (info.param.replace ? "Replaced" : "Unregistered") +
                                  std::to_string(info.param.removed);
                         });

// A thread that keeps its handle (the path that skips the table lookup)
// while the device is unregistered: no call is inside once UnregisterDevice
// returns, and every later call fails as not connected.
class CountingDevice : public DeviceObject {
 public:
  bool Control(uint32_t, void*, uint32_t, void*, uint32_t, uint32_t* returned) override {
    ++in_flight;
    Sleep(1);
    *returned = 0;
    const bool ok = !freed.load();
    --in_flight;
    if (!ok) SetLastError(kErrAccessDenied);  // called after the driver freed it
    return ok;
  }
  std::atomic<int> in_flight{0};
  std::atomic<bool> freed{false};
};

CountingDevice* g_counting;
std::atomic<int> g_started{0};

TEST(DeviceCallsReviewTest, KeptHandleCallsEndBeforeUnregisterReturns) {
  testing::ResetAll();
  g_counting = new CountingDevice();
  g_started = 0;
  RegisterDevice("\\\\.\\KEPT", g_counting);
  constexpr int kThreads = 4;
  Handle threads[kThreads];
  for (Handle& t : threads) {
    t = CreateThread(
        [](void*) -> uint32_t {
          Handle h = OpenDevice("\\\\.\\KEPT", kAccessNone, kShareRead);
          if (h == kInvalidHandle) return 1;
          uint32_t returned, code = 0;
          for (int i = 0;; ++i) {
            if (i == 10) ++g_started;
            if (!DeviceControl(h, 1, nullptr, 0, nullptr, 0, &returned)) break;
          }
          if (LastError() != kErrDeviceNotConnected) code = 2;
          for (int i = 0; i < 3; ++i) {
            if (DeviceControl(h, 1, nullptr, 0, nullptr, 0, &returned) ||
                LastError() != kErrDeviceNotConnected) {
              code = 3;
            }
          }
          CloseHandle(h);
          return code;
        },
        nullptr, nullptr);
    ASSERT_NE(t, kNullHandle);
  }
  while (g_started < kThreads) Sleep(1);
  UnregisterDevice("\\\\.\\KEPT");
  EXPECT_EQ(g_counting->in_flight.load(), 0);
  g_counting->freed = true;
  for (Handle t : threads) {
    EXPECT_EQ(WaitForThread(t, kInfinite), kWaitObject0);
    uint32_t code = 1;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
  delete g_counting;
  testing::ResetAll();
}

}  // namespace
}  // namespace osl
