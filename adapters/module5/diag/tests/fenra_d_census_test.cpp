// Every test a healthy Fenra board offers passes through the library's
// dispatcher: the board's supported list (with the loopback test the
// library adds), each offered id run on a freshly opened board of its own,
// for the default machine's Qelt FenraA board and a FenraB board, each in
// four shards. The ids left out are listed with why; the open gaps are run
// and expected to fail.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "fenra_d_fixture.h"

namespace fenra_d_census_test {
namespace {

namespace ids = nalids::fenra;
using fenradiag::FenraDiagTest;
using fenradiag::kNodeFlags;

// The default machine's board (its factory NVM image) and a FenraB board.
struct Board {
  const char* name;
  u16 device_id;
  bool factory_nvm;
  // Offered tests that do not pass yet on a healthy board, run and
  // expected to fail until mended (none now).
  std::span<const u32> open_gaps;
};
constexpr Board kBoards[] = {
    {"QeltFenraA", ids::kDefaultBoard, true, {}},
    {"FenraB", nalids::FenraDeviceId(3, 0), false, {}},
};

// An offered id this census does not run, and why.
struct LeftOut {
  u32 id;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    {8, "external loopback: needs a loopback plug at each speed; the external loopback "
        "tests run it through the dispatcher"},
    {12, "network test: needs a second port answering as responder; run end to end"},
};

bool IsLeftOut(u32 id) {
  return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                     [id](const LeftOut& l) { return l.id == id; });
}

constexpr u32 kShards = 4;
using Shard = std::tuple<Board, u32>;

class FenraCensusTest : public FenraDiagTest, public testing::WithParamInterface<Shard> {
 protected:
  void Open() {
    OpenBoard(board().device_id, {{"factory_nvm", board().factory_nvm}});
  }
  const Board& board() const { return std::get<0>(GetParam()); }
  u32 shard() const { return std::get<1>(GetParam()); }

  std::vector<u32> Offered() {
    u32 list[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, list), NAL_SUCCESS);
    return std::vector<u32>(list, list + count);
  }
};

TEST_P(FenraCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  Open();
  ASSERT_NE(node(), nullptr);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseMachine();

  std::vector<u32> census;
  for (u32 id : offered)
    if (!IsLeftOut(id)) census.push_back(id);

  std::string failed;
  u32 ran = 0;
  for (size_t i = shard(); i < census.size(); i += kShards) {
    const u32 id = census[i];
    Open();
    ASSERT_NE(node(), nullptr);
    char message[80] = {};
    const ZARO_STATUS status = Perform(id, nullptr, message);
    const auto& gaps = board().open_gaps;
    if (std::find(gaps.begin(), gaps.end(), id) != gaps.end()) {
      EXPECT_NE(status, NAL_SUCCESS) << id << " passes now: take it off the open gaps";
    } else if (status != NAL_SUCCESS) {
      char line[64];
      snprintf(line, sizeof(line), " %u:0x%X", id, status);
      failed += line;
      if (message[0] != 0) failed += std::string(" (") + message + ")";
    }
    CloseMachine();
    ran++;
  }
  EXPECT_GT(ran, 0u);
  EXPECT_TRUE(failed.empty()) << board().name << " failed:" << failed;
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraCensusTest,
                         testing::Combine(testing::ValuesIn(kBoards), testing::Range(0u, kShards)),
                         [](const testing::TestParamInfo<Shard>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace fenra_d_census_test
