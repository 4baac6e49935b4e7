// Every test a healthy Harro board offers passes through the library's
// dispatcher: the board's supported list, each offered id run on a freshly
// opened board of its own (the default machine's board, with an external
// loopback plug fitted for the external loopback). The ids left out are
// listed with why.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harro_d_fixture.h"

namespace harro_d_census_test {
namespace {

using harrodiag::HarroDiagTest;

// An offered id this census does not run, and why.
struct LeftOut {
  u32 id;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    {12, "network test: needs a second port answering as responder; run end to end"},
};

bool IsLeftOut(u32 id) {
  return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                     [id](const LeftOut& l) { return l.id == id; });
}

class HarroCensusTest : public HarroDiagTest {
 protected:
  void Open() { OpenBoard({{"loopback_plug", true}}); }
  std::vector<u32> Offered() {
    u32 list[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, list), NAL_SUCCESS);
    return std::vector<u32>(list, list + count);
  }
};

TEST_F(HarroCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  Open();
  ASSERT_NE(node(), nullptr);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseMachine();

  std::string failed;
  u32 ran = 0;
  for (u32 id : offered) {
    if (IsLeftOut(id)) continue;
    Open();
    ASSERT_NE(node(), nullptr);
    char message[80] = {};
    // The external loopback's counts: 1,000 frames at 100 Gb/s, the port's
    // speed.
    ZARO_HARRO_EXTERNAL_LOOPBACK_PARAMETERS counts = {};
    counts.PacketCount[5] = 1000;
    const ZARO_STATUS status = Perform(id, id == 8 ? &counts : nullptr, message);
    if (status != NAL_SUCCESS) {
      char line[64];
      snprintf(line, sizeof(line), " %u:0x%X", id, status);
      failed += line;
      if (message[0] != 0) failed += std::string(" (") + message + ")";
    }
    CloseMachine();
    ran++;
  }
  EXPECT_GT(ran, 0u);
  EXPECT_TRUE(failed.empty()) << "failed:" << failed;
}

}  // namespace
}  // namespace harro_d_census_test
