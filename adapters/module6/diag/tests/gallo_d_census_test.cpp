// Every test a healthy Gallo PF offers passes through the library's
// dispatcher: the endpoint's supported list, each offered id run on a
// freshly opened endpoint of its own, in shards that spread over the cores.
// No id is left out: each runs on the simulated machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gallo_family.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace gallo_d_census_test {
namespace {

using galloFamily::kPf;

// A node opened for traffic with flash access, as the agent opens one for
// its hardware tests.
constexpr u32 kCensusFlags = 0x80000000 | 0x40000000;
constexpr u32 kShards = 4;
// The RSS test (41) selects all 128 receive queues the endpoint reports, and
// each gets 128 buffers of 15,360 bytes when it is first selected: about
// 260 MiB of DMA memory, so the census machine's DMA arena holds that much.
constexpr u64 kCensusDmaArena = 320ull << 20;

class GalloCensusTest : public naltest::FamilyAdapterTest<galloFamily::Traits>,
                        public testing::WithParamInterface<u32> {
 protected:
  void SetUp() override {
    naltest::FamilyAdapterTest<galloFamily::Traits>::SetUp();
    sim::MachineLayout layout;
    layout.dma_arena_size = kCensusDmaArena;
    SetMachineLayout(layout);
  }
  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  // The frame tests weigh more: each shard gets a share of them.
  static u32 Cost(u32 id) {
    return id == 17 || id == 56 || id == 61 || id == 19 ? 8 : 1;
  }
  std::vector<u32> Mine(const std::vector<u32>& ids) const {
    std::vector<u32> load(kShards, 0), mine;
    for (u32 id : ids) {
      const size_t to = std::min_element(load.begin(), load.end()) - load.begin();
      load[to] += Cost(id);
      if (to == GetParam()) mine.push_back(id);
    }
    return mine;
  }
};

TEST_P(GalloCensusTest, EveryOfferedTestPassesOnAHealthyEndpoint) {
  OpenDevice(kPf, {}, kCensusFlags);
  const std::vector<u32> offered = Offered();
  ASSERT_EQ(offered.size(), 12u);
  CloseMachine();
  std::string failed;
  for (u32 id : Mine(offered)) {
    OpenDevice(kPf, {}, kCensusFlags);
    ZARO_EVENT stop = 0;
    char message[80] = {};
    const ZARO_STATUS status = ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, nullptr,
                                                         message);
    if (status != NAL_SUCCESS) {
      failed += " " + std::to_string(id) + " (0x" + [&] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", status);
        return std::string(hex);
      }() + " " + message + ")";
    }
    CloseMachine();
  }
  EXPECT_EQ(failed, "");
}

INSTANTIATE_TEST_SUITE_P(Shards, GalloCensusTest, testing::Range(0u, kShards),
                         [](const testing::TestParamInfo<u32>& i) {
                           return "Shard" + std::to_string(i.param);
                         });

}  // namespace
}  // namespace gallo_d_census_test
