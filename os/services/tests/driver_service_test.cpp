// The service manager with the real kernel-driver stand-in, started from the
// driver file of the system directory laid out in the build tree.
#include <gtest/gtest.h>

#include "kdrv/kdriver.h"
#include "osl/device.h"
#include "osl/errors.h"
#include "osl/service.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {
namespace {

constexpr const char* kDevice = "\\\\.\\NAL_1_4";

TEST(DriverServiceTest, DefaultDriverFileStartsAndStopsTheDriver) {
  testing::ResetAll();
  Handle manager = OpenServiceManager(0);
  Handle s =
      CreateService(manager, "NAL", "Nal Service ", 0, kServiceKernelDriver, kServiceDemandStart,
                    kServiceErrorNormal, GetSystemDirectory() + "\\Drivers\\nlkdrv32.sys");
  ASSERT_NE(s, kNullHandle);
  ASSERT_TRUE(StartService(s)) << LastError();
  EXPECT_TRUE(kdrv::IsDriverLoaded());
  Handle dev = OpenDevice(kDevice, kAccessNone, kShareRead);
  ASSERT_NE(dev, kInvalidHandle);
  EXPECT_TRUE(CloseHandle(dev));

  uint32_t state = 0;
  ASSERT_TRUE(ControlService(s, kServiceControlStop, &state));
  EXPECT_EQ(state, kServiceStopped);
  EXPECT_FALSE(kdrv::IsDriverLoaded());
  EXPECT_EQ(OpenDevice(kDevice, kAccessNone, kShareRead), kInvalidHandle);

  ASSERT_TRUE(StartService(s));
  testing::ResetAll();  // unloads the running driver
  EXPECT_FALSE(kdrv::IsDriverLoaded());
  EXPECT_EQ(QueryServiceState("NAL"), 0u);
}

}  // namespace
}  // namespace osl
