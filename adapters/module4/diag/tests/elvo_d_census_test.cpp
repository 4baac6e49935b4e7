// Every test a healthy Elvo board of each PHY kind offers passes through
// the library's dispatcher: the board's supported list, each offered id run
// on a freshly opened board of its own. The ids left out are listed with
// why. A board carrying the fault a test exists to find fails it.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "elvo_d_fixture.h"
#include "zaroengine.h"

namespace elvodiag {
namespace elvo_d_census_test {
namespace {

using elvofamily::Board;

// An offered id this census does not run, with why.
struct LeftOut {
  u32 id;
  const char* why;
};
constexpr LeftOut kLeftOut[] = {
    // The network test needs a responder on the far end of the port. The
    // library's responder takes its frames with NalReceiveDataAndDescriptor,
    // a slot this family leaves empty, so the adapter's other port cannot
    // answer; and no other family's port can be wired to an Elvo port on
    // the simulated machine.
    {12, "network test: no responder can be wired to an Elvo port"},
};

bool IsLeftOut(u32 id) {
  for (const LeftOut& l : kLeftOut) {
    if (l.id == id) return true;
  }
  return false;
}

// The board a test runs on: the board's PHY type, with what the test needs
// around it. The external loopback gets a loopback plug in the port; the
// network test the two ports wired to each other, port 1 answering as a
// responder.
nlohmann::json ParamsFor(const Board& board, u32 id) {
  nlohmann::json params = elvofamily::BoardParams(board);
  if (id == 8) params["loopback_plug"] = true;
  if (id == 12) {
    params["ports_wired"] = true;
    params["link_partner"] = false;
  }
  return params;
}

class ElvoCensusTest : public ElvoDiagTest, public testing::WithParamInterface<Board> {
 protected:
  void OpenFor(const Board& board, u32 id, const char* fault = nullptr, u64 value = 1) {
    OpenDevice(board.device_id, ParamsFor(board, id), kAgentFlags, [&] {
      if (fault != nullptr) model().faults().Set(fault, value);
    });
    if (id == 12 && node() != nullptr) {
      sim::PciAddress second = kAt;
      second.function = 1;
      ASSERT_NE(OpenNodeAt(second, kAgentFlags), nullptr);
    }
  }
  // A failed test's message is a failure of the census, not of a board
  // that is meant to fail.
  bool report_messages_ = true;

  ZARO_STATUS Run(u32 id) {
    if (id == 12) return WithResponder([&] { return RunOne(id); });
    return RunOne(id);
  }

 private:
  ZARO_STATUS RunOne(u32 id) {
    ZARO_EVENT stop = 0;
    char message[80] = {};
    ZARO_TXRX_PARAMETERS external = {};
    external.PacketsToSend = 200;
    void* argument = id == 8 ? &external : nullptr;
    const ZARO_STATUS status =
        ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, argument, message);
    if (status != NAL_SUCCESS && message[0] != 0 && report_messages_) {
      ADD_FAILURE() << "test " << id << ": " << message;
    }
    return status;
  }
  // Port 1 answers as a responder on its own thread while `body` runs.
  template <typename Body>
  ZARO_STATUS WithResponder(Body body) {
    ADAPTER_NODE* responder_node = node(1);
    ZARO_TXRX_PARAMETERS params = {};
    params.PacketFormat = 0xFF020000;
    params.PacketSize = 200;
    _ZaroStartAdapterForTest(responder_node, &params, nullptr, 1);
    ZARO_EVENT stop = 0;
    std::thread responder = sim::Clock::Get().Spawn(
        [&] { (void)ZaroTestResponder(responder_node, params, 0, &stop); });
    const ZARO_STATUS status = body();
    ZaroSetEvent(&stop, ZARO_STOP_REQUESTED);
    {
      sim::IdleScope idle;
      responder.join();
    }
    return status;
  }
};

TEST_P(ElvoCensusTest, EveryOfferedTestPassesOnAHealthyBoard) {
  const Board& board = GetParam();
  OpenDevice(board.device_id, elvofamily::BoardParams(board), kAgentFlags);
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
TEST_P(ElvoCensusTest, EachTestFailsOnTheFaultItLooksFor) {
  const Board& board = GetParam();
  struct Case {
    u32 id;
    const char* fault;
    u64 value;
  };
  const Case cases[] = {
      {1, "eeprom.damaged_word", 1},
      {1, "eeprom.bad_signature", 3},
      {17, "phy.loopback_ignored", 1},
      {17, "queues.corrupt_frames", UINT64_MAX},
      {6, "phy.loopback_ignored", 1},
      {8, "queues.corrupt_frames", UINT64_MAX},
  };
  OpenDevice(board.device_id, elvofamily::BoardParams(board), kAgentFlags);
  const std::vector<u32> offered = Offered();
  CloseMachine();
  report_messages_ = false;
  for (const Case& c : cases) {
    if (std::find(offered.begin(), offered.end(), c.id) == offered.end()) continue;
    OpenFor(board, c.id, c.fault, c.value);
    EXPECT_NE(Run(c.id), NAL_SUCCESS) << board.name << " test " << c.id << " " << c.fault;
    CloseMachine();
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, ElvoCensusTest, testing::ValuesIn(elvofamily::kBoards),
                         elvofamily::BoardName);

}  // namespace
}  // namespace elvo_d_census_test
}  // namespace elvodiag
