// The Bexo test set's loopbacks on the simulated adapter: MAC and PHY
// loopback passing, and failing on frames dropped or corrupted; the link
// state's loopback mode checked before anything is sent;
// the external loopback at each speed, without its plug and cancelled.
#include <cstring>
#include <string>

#include "bexo_d_fixture.h"
#include "zaroengine.h"

namespace bexodiag {
namespace bexo_d_loop_test {
namespace {

class BexoDiagLoop : public BexoDiagTest {};

TEST_F(BexoDiagLoop, MacAndPhyLoopbackPassAndFailOnTheirFaults) {
  struct Case {
    const char* fault;
    bool passes;
  };
  for (const Case c : {Case{nullptr, true}, Case{"rx.drops_frames", false},
                       Case{"rx.corrupts_frames", false}}) {
    for (const bool phy : {false, true}) {
      SCOPED_TRACE(testing::Message() << (c.fault ? c.fault : "healthy") << (phy ? " phy" : " mac"));
      OpenDefault();
      if (c.fault != nullptr) model().faults().Set(c.fault);
      const ZARO_STATUS status =
          phy ? ZaroTestPhyLoopback(node(), ShortRun(), nullptr, 0, nullptr, &stop_)
              : ZaroTestMacLoopback(node(), ShortRun(), nullptr, 0, nullptr, &stop_);
      EXPECT_EQ(status == NAL_SUCCESS, c.passes) << std::hex << status;
      // The test leaves the adapter stopped and out of loopback.
      EXPECT_FALSE(NalBexoRecord(handle())->AdapterStarted);
      EXPECT_EQ(NalBexoRecord(handle())->LoopbackMode, 0u);
      CloseMachine();
    }
  }
}

TEST_F(BexoDiagLoop, ALinkStateInAnotherModeFailsBeforeAnythingIsSent) {
  OpenDefault();
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  // The link reset takes mode 0 out of the record (0xFFFF) while the state
  // reports 0.
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle(), &settings);
  settings.LoopbackMode = 0;
  ZARO_TXRX_PARAMETERS params = ShortRun();
  const uint32_t executed = model().scb().cbs_executed();
  EXPECT_EQ(_ZaroBexoLoopback(node(), &params, &settings, 0, nullptr, &stop_),
            ZARO_BEXO_LOOPBACK_FAILED);
  EXPECT_TRUE(model().TakeSentFrames().empty());
  EXPECT_EQ(model().stats().counters()[sim::bexo::kStatTransmitted], 0u);
  EXPECT_GE(model().scb().cbs_executed(), executed);
}

TEST_F(BexoDiagLoop, PreconfiguredTestsTakeThePhyOrTheMacLoopback) {
  // On the alternate PHY the PHY kind runs the MAC loopback: PHY register 0
  // never gets its loopback bit.
  struct Case {
    const bexofamily::Board& board;
    u32 id;
  };
  for (const Case c : {Case{bexofamily::kBoards[0], 6}, Case{bexofamily::kBoards[0], 5},
                       Case{bexofamily::kBoards[2], 6}}) {
    SCOPED_TRACE(testing::Message() << c.board.name << " " << c.id);
    OpenBoard(c.board);
    EXPECT_EQ(Perform(c.id), NAL_SUCCESS);
    EXPECT_EQ(model().rx().delivered(), 10000u);
    CloseMachine();
  }
}

TEST_F(BexoDiagLoop, ExternalLoopbackAtEachSpeed) {
  struct Case {
    const char* name;
    u32 packets[2];
    bool plug;
    ZARO_STATUS status;
    u64 frames;
    const char* message;
  };
  const Case cases[] = {
      {"both", {40, 60}, true, NAL_SUCCESS, 100, ""},
      {"100 only", {0, 50}, true, NAL_SUCCESS, 50, ""},
      {"10 only", {30, 0}, true, NAL_SUCCESS, 30, ""},
      {"no plug", {0, 50}, false, NAL_NO_LINK, 0, "External Loopback Test failed loopback at 100Mbps.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDefault({{"loopback_plug", c.plug}, {"link_partner", false}});
    char message[80] = "old text";
    u32 packets[2] = {c.packets[0], c.packets[1]};
    EXPECT_EQ(Perform(8, nullptr, packets, message), c.status);
    EXPECT_EQ(model().rx().delivered(), c.frames);
    EXPECT_STREQ(message, c.message);
    CloseMachine();
  }
  OpenDefault({{"loopback_plug", true}, {"link_partner", false}});
  u32 none[2] = {0, 0};
  EXPECT_EQ(Perform(8, nullptr, none), 1u);
  EXPECT_EQ(Perform(8, nullptr, nullptr), ZARO_LOOPBACK_FAILED);
}

TEST_F(BexoDiagLoop, ExternalLoopbackCancelled) {
  OpenDefault({{"loopback_plug", true}, {"link_partner", false}});
  ZARO_EVENT stop = 1;
  char message[80] = {};
  u32 packets[2] = {0, 500};
  EXPECT_EQ(_ZaroBexoExternalLoopbackTest(node(), packets, message, &stop),
            ZARO_BEXO_OPERATOR_TERMINATION);
  EXPECT_STREQ(message, "External Loopback Test cancelled by user during 100Mbps test.\n");
  EXPECT_EQ(model().rx().delivered(), 0u);
  // Both speeds cancelled: the second line is cut to the 80-character buffer.
  u32 both[2] = {10, 10};
  EXPECT_EQ(_ZaroBexoExternalLoopbackTest(node(), both, message, &stop),
            ZARO_BEXO_OPERATOR_TERMINATION);
  EXPECT_EQ(std::strlen(message), 79u);
  EXPECT_EQ(std::string(message).rfind("External Loopback Test cancelled by user during 10Mbps", 0),
            0u);
}

// Which loopback the preconfigured tests take: the PHY kind sets PHY
// register 0's loopback bit on a plain PHY only.
TEST_F(BexoDiagLoop, PreconfiguredPhyKindSetsThePhyLoopbackOnAPlainPhyOnly) {
  struct Case {
    const bexofamily::Board& board;
    u32 id;
    bool phy_loopback;
  };
  for (const Case c : {Case{bexofamily::kBoards[0], 6, true}, Case{bexofamily::kBoards[0], 5, false},
                       Case{bexofamily::kBoards[2], 6, false}}) {
    SCOPED_TRACE(testing::Message() << c.board.name << " " << c.id);
    OpenBoard(c.board);
    model().function().SetTracing(true);
    model().function().TakeTrace();
    EXPECT_EQ(Perform(c.id), NAL_SUCCESS);
    bool set = false;
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      const u32 v = static_cast<u32>(r.value);
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == NAL_BEXO_MDI_CONTROL &&
          (v & NAL_BEXO_MDI_WRITE) && ((v >> 16) & 0x1F) == 0 && (v & 0x4000)) {
        set = true;
      }
    }
    model().function().SetTracing(false);
    EXPECT_EQ(set, c.phy_loopback);
    CloseMachine();
  }
}

}  // namespace
}  // namespace bexo_d_loop_test
}  // namespace bexodiag
