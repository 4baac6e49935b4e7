// Every test a healthy Bexo board offers passes through the library's
// dispatcher: the board's supported list, each offered id run on a freshly
// opened board of its own. The ids left out are listed with why. A board
// carrying the fault a test exists to find fails it.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bexo_d_fixture.h"
#include "sim/clock.h"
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
    // The cable-quality and TDR routines of the orla PHY come with the cable
    // diagnostics; until they are built the slot is empty (weak reference).
    {13, "TDR test: the cable diagnostics are not built yet"},
};

bool IsLeftOut(u32 id) {
  return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                     [id](const LeftOut& l) { return l.id == id; });
}

// The census board: a flash, a modem, and what the test needs around it
// (the external loopback a plug instead of the link partner; the network
// test a second adapter on the wire answering as a responder).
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

// The network test's test bed: a second Bexo adapter wired to the first.
struct WiredTraits : bexofamily::Traits {
  static constexpr sim::PciAddress kSecondAt{0, 0, 0x15, 0};
};

class BexoCensusTest : public naltest::FamilyAdapterTest<WiredTraits>,
                       public testing::WithParamInterface<Board> {
 protected:
  void OpenFor(const Board& board, u32 id, const char* fault = nullptr) {
    OpenDevice(board.device_id, ParamsFor(board, id), kAgentFlags, [&] {
      sim::BexoDevice::ConnectWire(&model(0), id == 12 ? &model(1) : nullptr);
      if (id == 12) {
        model(0).phy().SetLinkPartner(false);
        model(1).phy().SetLinkPartner(false);
      }
      if (fault != nullptr) model().faults().Set(fault);
    });
    if (id == 12 && node() != nullptr) {
      ASSERT_NE(OpenNodeAt(WiredTraits::kSecondAt, kAgentFlags), nullptr);
    }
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
    if (id == 12) return WithResponder([&] { return RunOne(id); });
    return RunOne(id);
  }

 private:
  ZARO_STATUS RunOne(u32 id) {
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
  // The second adapter answers as a responder on its own thread while
  // `body` runs.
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
      {6, "rx.drops_frames"},
      {18, "rx.corrupts_frames"},
      {8, "rx.drops_frames"},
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
