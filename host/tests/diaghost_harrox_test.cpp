// The default machine's Harrox adapter through the agent and diaghost, in
// this process over a machine the test builds with the default board:
// module 8 has no test set, so the adapter is listed but offered none of
// the agent's hardware tests, and a run over all its tests fails nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "harrox_family.h"
#include "sim/models/harrox.h"

namespace diaghostharrox {
namespace {

using nlohmann::json;

// The connection the machine gives the adapter's location.
const char* const kAdapter = "{5E7C0000-0000-0000-1000-000000000000}";

class DiagHostHarroxTest : public diaghosttest::FamilyDiagHostTest<harroxfamily::Traits> {};

TEST_F(DiagHostHarroxTest, ListedWithoutHardwareTests) {
  const json listed = RunJson({"adapters"});
  ASSERT_FALSE(listed.is_discarded());
  bool found = false;
  for (const json& a : listed["adapters"]) {
    if (a["location"] != "0000:00:10.0") continue;
    found = true;
    EXPECT_EQ(a["pci_id"], "7E57:9740");
  }
  EXPECT_TRUE(found) << listed;

  const std::vector<uint32_t> offered = Offered(kAdapter);
  for (uint32_t test : {1u, 2u, 3u, 4u, 17u, 18u}) {
    EXPECT_EQ(std::find(offered.begin(), offered.end(), test), offered.end()) << test;
  }

  int status = -1;
  const json run = RunJson({"run", kAdapter, "all"}, &status);
  ASSERT_FALSE(run.is_discarded());
  EXPECT_EQ(run["summary"]["failed"], 0) << run;
  EXPECT_TRUE(run["runs"].empty()) << run;
  EXPECT_TRUE(run["errors"].empty()) << run["errors"];
  EXPECT_EQ(status, 0) << run;
}

}  // namespace
}  // namespace diaghostharrox
