/*
 * Checks how COSType turns the system's version answers into a type number, and how registry
 * values can replace them. Each test builds a TestRegistry, sets the simulated answers and then
 * constructs COSType. The constructor argument decides whether the registry overlay applies: 1
 * uses it, 0 does not.
 */
#include "ostype.h"

#include <gtest/gtest.h>

#include "osl/testing.h"
#include "test_registry.h"

namespace {

TEST(OsType, ClassifiesTheSystemsAnswers) {
  // Version, platform, product and architecture decide together: 10.0 with product 1 gives 29 for
  // arch 9 but 28 for arch 0. Combinations with no type, such as major 11 or platform 1, give 0.
  struct Case {
    uint32_t major, minor, platform, product, arch;
    int type;
  } cases[] = {
      {10, 0, 2, 1, 9, 29}, {10, 0, 2, 3, 9, 30}, {10, 0, 2, 1, 0, 28}, {6, 3, 2, 1, 9, 26},
      {6, 3, 2, 2, 9, 27},  {6, 2, 2, 1, 0, 22},  {6, 1, 2, 1, 9, 19},  {6, 1, 2, 3, 6, 21},
      {6, 1, 2, 3, 0, 0},   {6, 0, 2, 3, 6, 17},  {6, 0, 2, 4, 9, 0},   {5, 2, 2, 1, 6, 8},
      {5, 2, 2, 3, 0, 10},  {5, 2, 1, 1, 9, 0},   {5, 1, 2, 1, 0, 7},   {5, 1, 1, 1, 0, 0},
      {11, 0, 2, 1, 9, 0},
  };
  TestRegistry reg;
  for (const Case& c : cases) {
    osl::testing::SetOsVersion(c.major, c.minor, c.platform, false, c.product);
    osl::testing::SetNativeProcessorArchitecture(c.arch);
    COSType os(0);
    EXPECT_EQ(os.GetOSType(), c.type) << c.major << "." << c.minor << " p" << c.product;
  }
}

TEST(OsType, FailedReadGivesZero) {
  TestRegistry reg;
  // The fourth argument makes the version read fail, so even 10.0 yields type 0.
  osl::testing::SetOsVersion(10, 0, 2, true);
  COSType os(0);
  EXPECT_EQ(os.GetOSType(), 0);
  uint32_t major = 1, minor = 1;
  EXPECT_FALSE(os.GetOSVersion(major, minor));
}

TEST(OsType, OverlayChangesTheTypeButNotTheFreshVersion) {
  TestRegistry reg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\NETWORK_SERVICES\\QORV]\n"
      "\"OSMajorVersion\"=\"10\"\n\"OSCSDVersion\"=\"Pack 1\"\n");
  osl::testing::SetOsVersion(6, 3, 2, false, 1);
  osl::testing::SetNativeProcessorArchitecture(9);
  COSType os(1);
  // Minor, platform and product type missing: 0. 10.0 on x64, not a workstation.
  EXPECT_EQ(os.Version().dwMinorVersion, 0u);
  EXPECT_EQ(os.Version().wProductType, 0);
  EXPECT_EQ(std::wstring(os.Version().szCSDVersion), L"Pack 1");
  EXPECT_EQ(os.GetOSType(), 30);
  uint32_t major = 0, minor = 0;
  // Asks the system again, so the overlay's major version 10 does not show and the answer is 6.3.
  EXPECT_TRUE(os.GetOSVersion(major, minor));
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 3u);
  EXPECT_EQ(COSType(0).GetOSType(), 26);
}

}  // namespace
