// Removing a device while a call into it sits in a long clock wait.
#include <gtest/gtest.h>

#include <thread>

#include "osl/device.h"
#include "osl/handle.h"
#include "osl/testing.h"
#include "sim/clock.h"

namespace {

class SlowDevice : public osl::DeviceObject {
 public:
  bool Control(uint32_t, void*, uint32_t, void*, uint32_t, uint32_t* returned) override {
    entered.Set();
    sim::Clock::Get().SleepForMs(60 * 60 * 1000);  // an hour of virtual time
    *returned = 0;
    return true;
  }
  sim::Event entered;
};

TEST(DeviceRemovalTest, UnregisterWaitsForALongCallInVirtualTime) {
  osl::testing::ResetAll();
  SlowDevice device;
  osl::RegisterDevice("\\\\.\\SLOW", &device);
  osl::Handle h = osl::OpenDevice("\\\\.\\SLOW", osl::kAccessNone, osl::kShareRead);
  ASSERT_NE(h, osl::kInvalidHandle);
  std::thread caller = sim::Clock::Get().Spawn([h] {
    uint32_t returned;
    osl::DeviceControl(h, 1, nullptr, 0, nullptr, 0, &returned);
  });
  device.entered.WaitForNs(sim::kForever);
  osl::UnregisterDevice("\\\\.\\SLOW");  // returns once the call has ended
  {
    sim::IdleScope idle;
    caller.join();
  }
  osl::CloseHandle(h);
}

}  // namespace
