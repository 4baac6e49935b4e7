#include "osl/device.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "fake_driver.h"
#include "osl/errors.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {
namespace {

using osl_test::FakeDevice;
using osl_test::kFakeEchoSize;

constexpr const char* kName = "\\\\.\\TEST_1_0";

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetAll(); }
  void TearDown() override { testing::ResetAll(); }
};

uint32_t Echo(Handle h, uint32_t in_size, bool* ok) {
  uint8_t in[16] = {};
  uint32_t out = 0, returned = 0;
  *ok = DeviceControl(h, kFakeEchoSize, in, in_size, &out, sizeof out, &returned);
  return *ok && returned == 4 ? out : 0;
}

TEST_F(DeviceTest, OpensAreCountedAndCallsRouted) {
  FakeDevice dev;
  RegisterDevice(kName, &dev);
  Handle a = OpenDevice(kName, kAccessNone, kShareRead);
  Handle b = OpenDevice("\\\\.\\test_1_0", kAccessRead | kAccessWrite, kShareRead | kShareWrite);
  ASSERT_NE(a, kInvalidHandle);
  ASSERT_NE(b, kInvalidHandle);
  EXPECT_NE(a, b);
  EXPECT_EQ(dev.opens, 2);

  bool ok;
  EXPECT_EQ(Echo(a, 12, &ok), 12u);
  EXPECT_TRUE(ok);
  uint32_t out = 0;
  EXPECT_FALSE(DeviceControl(b, 0x1234, nullptr, 0, &out, sizeof out, nullptr));
  EXPECT_EQ(LastError(), kErrInvalidParameter);  // the device's own error
  EXPECT_EQ(dev.calls, 2);

  EXPECT_TRUE(CloseHandle(a));
  EXPECT_EQ(dev.closes, 1);
  EXPECT_FALSE(CloseHandle(a));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_EQ(dev.closes, 1);
  EXPECT_FALSE(DeviceControl(a, kFakeEchoSize, nullptr, 0, &out, sizeof out, nullptr));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_EQ(dev.closes, 2);
}

// A thread's calls keep the device they reached for its next call; a close
// on another thread still ends the handle for it.
TEST_F(DeviceTest, HandleClosedOnAnotherThreadIsRefused) {
  FakeDevice dev;
  RegisterDevice(kName, &dev);
  Handle h = OpenDevice(kName, kAccessNone, kShareRead);
  ASSERT_NE(h, kInvalidHandle);
  bool ok = false;
  EXPECT_EQ(Echo(h, 4, &ok), 4u);
  std::thread([h] { EXPECT_TRUE(CloseHandle(h)); }).join();
  uint32_t out = 0;
  EXPECT_FALSE(DeviceControl(h, kFakeEchoSize, nullptr, 0, &out, sizeof out, nullptr));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_EQ(dev.calls, 1);
}

TEST_F(DeviceTest, MissingDeviceAndWrongHandleKinds) {
  EXPECT_EQ(OpenDevice(kName, kAccessNone, kShareRead), kInvalidHandle);
  EXPECT_EQ(LastError(), kErrFileNotFound);
  Handle token = OpenProcessToken();
  ASSERT_NE(token, kNullHandle);
  uint32_t out;
  EXPECT_FALSE(DeviceControl(token, kFakeEchoSize, nullptr, 0, &out, sizeof out, nullptr));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_TRUE(CloseHandle(token));
}

TEST_F(DeviceTest, HandlesOutliveTheirDeviceSafely) {
  auto first = std::make_unique<FakeDevice>();
  RegisterDevice(kName, first.get());
  Handle h = OpenDevice(kName, kAccessNone, kShareRead);
  ASSERT_NE(h, kInvalidHandle);
  UnregisterDevice(kName);
  first.reset();  // the driver may free it once unregistered

  bool ok;
  Echo(h, 4, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(LastError(), kErrDeviceNotConnected);
  EXPECT_EQ(OpenDevice(kName, kAccessNone, kShareRead), kInvalidHandle);

  // A new registration under the name is not reached by the old handle,
  // and closing the old handle does not count as a close of the new device.
  FakeDevice second;
  RegisterDevice(kName, &second);
  Echo(h, 4, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(second.closes, 0);
  Handle fresh = OpenDevice(kName, kAccessNone, kShareRead);
  EXPECT_EQ(Echo(fresh, 8, &ok), 8u);
  EXPECT_EQ(second.opens, 1);
  CloseHandle(fresh);
  UnregisterDevice("no such device");  // ignored
}

}  // namespace
}  // namespace osl
