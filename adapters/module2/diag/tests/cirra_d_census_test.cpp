// Every test a healthy Cirra board of each device ID offers passes through
// the library's dispatcher: the board's supported list, each offered id run
// on a freshly opened board of its own. The ids left out are listed with
// why. A board carrying the fault a test exists to find fails it.
#include <algorithm>
#include <vector>

#include "cirra_d_fixture.h"

namespace cirradiag {
namespace cirra_d_census_test {
namespace {

using cirrafamily::Board;

struct LeftOut {
  u32 id;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    // The network test needs a responder on the far end of the wire; the
    // Cirra adapter has one port and no other port of the simulated machine
    // can be wired to it.
    {12, "network test: no responder can be wired to a Cirra port"},
};

bool IsLeftOut(u32 id) {
  return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                     [id](const LeftOut& l) { return l.id == id; });
}

class CirraCensusTest : public CirraDiagTest, public testing::WithParamInterface<Board> {};

TEST_P(CirraCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  const Board& board = GetParam();
  OpenBoard(nlohmann::json::object(), board.device_id);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseMachine();
  for (u32 id : offered) {
    if (IsLeftOut(id)) continue;
    OpenBoard(nlohmann::json::object(), board.device_id);
    EXPECT_EQ(Perform(id), NAL_SUCCESS) << board.name << " test " << id;
    CloseMachine();
  }
}

TEST_P(CirraCensusTest, EachTestFailsOnTheFaultItLooksFor) {
  const Board& board = GetParam();
  const struct {
    u32 id;
    const char* fault;
    u64 value;
  } cases[] = {
      {1, "eeprom.damaged_word", 1},      {3, "mac.stuck_bit", 0x400},
      {4, "mac.cause_never_latches", 0x200}, {5, "dma.corrupt_frames", UINT64_MAX},
      {17, "dma.corrupt_frames", UINT64_MAX},
  };
  for (const auto& c : cases) {
    OpenBoard({}, board.device_id, [&] { model().faults().Set(c.fault, c.value); });
    EXPECT_NE(Perform(c.id), NAL_SUCCESS) << board.name << " test " << c.id << " " << c.fault;
    CloseMachine();
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, CirraCensusTest, testing::ValuesIn(cirrafamily::kBoards),
                         cirrafamily::BoardName);

}  // namespace
}  // namespace cirra_d_census_test
}  // namespace cirradiag
