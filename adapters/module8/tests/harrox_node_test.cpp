// A Harrox adapter as a diagnostics node: module 8 claims it and the
// family-installer step installs nothing (the family has no test set).
#include <cstring>

#include "harrox_family.h"
#include "sim/test_device.h"
#include "zaroapi.h"

namespace harrox_node_test {

using harroxfamily::HarroxTest;

TEST_F(HarroxTest, NodeOpensWithAnEmptyFamilyTable) {
  StartMachine(nlohmann::json::object());
  ADAPTER_NODE* node = OpenNodeAt(harroxfamily::Traits::kAt, 0);
  ASSERT_NE(node, nullptr);
  const ZARO_FAMILY_TESTS empty = {};
  EXPECT_EQ(std::memcmp(&node->FamilyTests, &empty, sizeof(empty)), 0);
  NAL_DEVICE_LOCATION location = Location();
  EXPECT_EQ(_ZaroInstallModule8Tests(&location, node), NAL_SUCCESS);
  EXPECT_EQ(_ZaroInstallModule7Tests(&location, node), 0xC86A201Fu);
  NAL_DEVICE_LOCATION other = naltest::LocationOf(sim::testdev::kDefaultAddress);
  EXPECT_EQ(_ZaroInstallModule8Tests(&other, node), 0xC86A201Fu);
}

}  // namespace harrox_node_test
