#include "osl/service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fake_driver.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {
namespace {

using osl_test::FakeDriver;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetAll();
    dir_ =
        std::filesystem::temp_directory_path() / ("osl_service_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    image_ = (dir_ / "nlkdrv32.sys").string();
    ASSERT_TRUE(WriteDriverImage(image_, "nal", {1 << 16 | 4, 0 << 16 | 11}));
    manager_ = OpenServiceManager(0);
    ASSERT_NE(manager_, kNullHandle);
  }
  void TearDown() override {
    testing::ResetAll();
    std::filesystem::remove_all(dir_);
  }
  Handle Create(const std::string& path) {
    return CreateService(manager_, "NAL", "Nal Service ", 0, kServiceKernelDriver,
                         kServiceDemandStart, kServiceErrorNormal, path);
  }

  std::filesystem::path dir_;
  std::string image_;
  Handle manager_ = kNullHandle;
};

TEST_F(ServiceTest, LifecycleLoadsAndUnloadsTheDriver) {
  Handle s = Create(image_);
  ASSERT_NE(s, kNullHandle);
  EXPECT_EQ(QueryServiceState("NAL"), kServiceStopped);
  EXPECT_EQ(OpenDevice(osl_test::kFakeDeviceName, kAccessNone, kShareRead), kInvalidHandle);

  ASSERT_TRUE(StartService(s));
  EXPECT_EQ(QueryServiceState("nal"), kServiceRunning);
  EXPECT_EQ(FakeDriver().loads, 1);
  EXPECT_EQ(FakeDriver().last_path, image_);
  Handle dev = OpenDevice(osl_test::kFakeDeviceName, kAccessNone, kShareRead);
  EXPECT_NE(dev, kInvalidHandle);
  EXPECT_TRUE(CloseHandle(dev));

  // A second start: already running (1056), without a second load.
  EXPECT_FALSE(StartService(s));
  EXPECT_EQ(LastError(), kErrServiceAlreadyRunning);
  EXPECT_EQ(FakeDriver().loads, 1);

  uint32_t state = 0;
  ASSERT_TRUE(ControlService(s, kServiceControlStop, &state));
  EXPECT_EQ(state, kServiceStopped);
  EXPECT_EQ(FakeDriver().unloads, 1);
  EXPECT_EQ(OpenDevice(osl_test::kFakeDeviceName, kAccessNone, kShareRead), kInvalidHandle);
  EXPECT_FALSE(ControlService(s, kServiceControlStop, &state));
  EXPECT_EQ(LastError(), kErrServiceNotActive);

  // Delete, close: gone, and the name can be created again.
  ASSERT_TRUE(DeleteService(s));
  EXPECT_EQ(QueryServiceState("NAL"), kServiceStopped);  // held by the open handle
  EXPECT_TRUE(CloseServiceHandle(s));
  EXPECT_EQ(QueryServiceState("NAL"), 0u);
  EXPECT_EQ(OpenService(manager_, "NAL", 0), kNullHandle);
  EXPECT_EQ(LastError(), kErrServiceDoesNotExist);
  s = Create(image_);
  EXPECT_NE(s, kNullHandle);
}

TEST_F(ServiceTest, CreateAndOpenErrors) {
  Handle s = Create(image_);
  ASSERT_NE(s, kNullHandle);
  EXPECT_EQ(Create(image_), kNullHandle);
  EXPECT_EQ(LastError(), kErrServiceExists);
  Handle again = OpenService(manager_, "nal", 0);
  EXPECT_NE(again, kNullHandle);

  // Marked for deletion while another handle holds it.
  ASSERT_TRUE(DeleteService(s));
  EXPECT_FALSE(DeleteService(again));
  EXPECT_EQ(LastError(), kErrServiceMarkedForDelete);
  EXPECT_EQ(Create(image_), kNullHandle);
  EXPECT_EQ(LastError(), kErrServiceMarkedForDelete);
  EXPECT_FALSE(StartService(again));
  EXPECT_EQ(LastError(), kErrServiceMarkedForDelete);
  EXPECT_TRUE(CloseServiceHandle(s));
  EXPECT_NE(QueryServiceState("NAL"), 0u);
  EXPECT_TRUE(CloseServiceHandle(again));
  EXPECT_EQ(QueryServiceState("NAL"), 0u);

  EXPECT_EQ(CreateService(manager_, "", "", 0, kServiceKernelDriver, kServiceDemandStart,
                          kServiceErrorNormal, image_),
            kNullHandle);
  EXPECT_EQ(LastError(), kErrInvalidParameter);
  EXPECT_EQ(
      CreateService(manager_, "X", "", 0, 0x10, kServiceDemandStart, kServiceErrorNormal, image_),
      kNullHandle);
  EXPECT_EQ(LastError(), kErrInvalidParameter);
  EXPECT_EQ(Create(""), kNullHandle);

  // Handles of the wrong kind, and closed ones.
  EXPECT_EQ(OpenService(12345, "NAL", 0), kNullHandle);
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_FALSE(StartService(manager_));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  EXPECT_FALSE(CloseHandle(manager_));  // service handles close only with CloseServiceHandle
  EXPECT_TRUE(CloseServiceHandle(manager_));
  EXPECT_FALSE(CloseServiceHandle(manager_));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
}

TEST_F(ServiceTest, StartFailuresLeaveTheServiceStopped) {
  struct Case {
    const char* what;
    std::string path;
    uint32_t error;
  };
  std::string not_image = (dir_ / "other.sys").string();
  WriteDriverImage(not_image, "other", {1 << 16 | 4, 0});
  const Case cases[] = {
      {"missing file", (dir_ / "missing.sys").string(), kErrFileNotFound},
      {"another driver", not_image, osl_test::kFakeBadImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle s = Create(c.path);
    ASSERT_NE(s, kNullHandle);
    EXPECT_FALSE(StartService(s));
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(QueryServiceState("NAL"), kServiceStopped);
    DeleteService(s);
    CloseServiceHandle(s);
  }
  constexpr uint32_t kDisabled = 4;
  Handle s = CreateService(manager_, "NAL", "", 0, kServiceKernelDriver, kDisabled,
                           kServiceErrorNormal, image_);
  EXPECT_FALSE(StartService(s));
  EXPECT_EQ(LastError(), kErrServiceDisabled);
  EXPECT_EQ(FakeDriver().loads, 2);  // the two cases above only
}

TEST_F(ServiceTest, InjectedStartFailuresComeFirstThenTheDriverLoads) {
  Handle s = Create(image_);
  testing::FailServiceStarts("nal", 2, 1275);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(StartService(s));
    EXPECT_EQ(LastError(), 1275u);
  }
  EXPECT_EQ(FakeDriver().loads, 0);  // never reached the driver
  EXPECT_TRUE(StartService(s));
  EXPECT_EQ(QueryServiceState("NAL"), kServiceRunning);

  // A driver that refuses to load.
  ControlService(s, kServiceControlStop, nullptr);
  FakeDriver().next_load_error = 0xC0000428;
  EXPECT_FALSE(StartService(s));
  EXPECT_EQ(LastError(), 0xC0000428u);
  EXPECT_EQ(QueryServiceState("NAL"), kServiceStopped);
}

TEST_F(ServiceTest, BackslashPathsReachTheDriverAsPaths) {
  std::string windows_style = image_;
  for (char& c : windows_style)
    if (c == '/') c = '\\';
  Handle s = Create(windows_style);
  ASSERT_TRUE(StartService(s));
  EXPECT_EQ(FakeDriver().last_path, image_);
}

TEST_F(ServiceTest, ResetUnloadsARunningDriver) {
  Handle s = Create(image_);
  ASSERT_TRUE(StartService(s));
  testing::ResetAll();
  EXPECT_EQ(FakeDriver().unloads, 1);
  EXPECT_EQ(QueryServiceState("NAL"), 0u);
  EXPECT_FALSE(StartService(s));  // handles went with the reset
  EXPECT_EQ(LastError(), kErrInvalidHandle);
}

}  // namespace
}  // namespace osl
