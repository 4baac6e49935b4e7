// Every test a healthy Bexo board offers passes through the library's
// dispatcher: the board's supported list, each offered id run on a freshly
// opened board of its own. The ids left out are listed with why. A board
// carrying the fault a test exists to find fails it.
#include <algorithm>
#include <string>
#include <vector>

#include "bexo_d_fixture.h"
#include "zaroengine.h"

namespace bexodiag {
namespace bexo_d_census_test {
namespace {

using bexofamily::Board;

// An offered id this census does not run, with why.
struct LeftOut {
  u32 id;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    // The network test needs a responder on the far end of the wire. The
    // library's responder takes its frames with NalReceiveDataAndDescriptor,
    // a slot this family does not fill, so no adapter can answer.
    {12, "network test: the library's responder cannot take frames from a Bexo adapter"},
    // The cable-quality and TDR routines of the orla PHY come with the cable
    // diagnostics; until they are built the slot is empty (weak reference).
    {13, "TDR test: the cable diagnostics are not built yet"},
};

bool IsLeftOut(u32 id) {
  return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                     [id](const LeftOut& l) { return l.id == id; });
}

// The census board: a flash, a modem, and what the test needs around it
// (the external loopback a plug instead of the link partner).
nlohmann::json ParamsFor(const Board& board, u32 id) {
  nlohmann::json params = bexofamily::BoardParams(board);
  params["flash_size"] = 0x10000u;
  params["modem"] = true;
  if (id == 8) {
    params["loopback_plug"] = true;
    params["link_partner"] = false;
  }
  return params;
}

class BexoCensusTest : public naltest::FamilyAdapterTest<bexofamily::Traits>,
                       public testing::WithParamInterface<Board> {
 protected:
  void OpenFor(const Board& board, u32 id, const char* fault = nullptr) {
    OpenDevice(board.device_id, ParamsFor(board, id), kAgentFlags, [&] {
      if (fault != nullptr) model().faults().Set(fault);
    });
  }
  std::vector<u32> Offered() {
    std::vector<u32> ids(ZARO_MAX_TEST_IDS, 0);
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids.data()), NAL_SUCCESS);
    ids.resize(count);
    return ids;
  }
  bool report_messages_ = true;

  ZARO_STATUS Run(u32 id) {
    ZARO_EVENT stop = 0;
    char message[80] = {};
    u32 external[2] = {50, 50};
    void* argument = id == 8 ? external : nullptr;
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, argument, message);
    if (status != NAL_SUCCESS && message[0] != 0 && report_messages_) {
      ADD_FAILURE() << "test " << id << ": " << message;
    }
    return status;
  }
};

TEST_P(BexoCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  const Board& board = GetParam();
  OpenFor(board, 0);
  const std::vector<u32> offered = Offered();
  ASSERT_FALSE(offered.empty());
  CloseMachine();
  for (u32 id : offered) {
    if (IsLeftOut(id)) continue;
    OpenFor(board, id);
    EXPECT_EQ(Run(id), NAL_SUCCESS) << board.name << " test " << id;
    CloseMachine();
  }
}

// The fault each test exists to find fails it.
TEST_P(BexoCensusTest, EachTestFailsOnTheFaultItLooksFor) {
  const Board& board = GetParam();
  struct Case {
    u32 id;
    const char* fault;
  };
  const Case cases[] = {
      {1, "eeprom.damaged_word"},
      {3, "port.self_test_fails"},
      {4, "scb.software_interrupt_silent"},
      {5, "rx.corrupts_frames"},
      {6, "rx.corrupts_frames"},
      {18, "rx.corrupts_frames"},
      {8, "rx.corrupts_frames"},
  };
  report_messages_ = false;
  for (const Case& c : cases) {
    if (c.id == 3 && board.revision < 8) continue;  // no self-test below revision 8
    OpenFor(board, c.id, c.fault);
    EXPECT_NE(Run(c.id), NAL_SUCCESS) << board.name << " test " << c.id << " " << c.fault;
    CloseMachine();
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, BexoCensusTest, testing::ValuesIn(bexofamily::kBoards),
                         bexofamily::BoardName);

}  // namespace
}  // namespace bexo_d_census_test
}  // namespace bexodiag
