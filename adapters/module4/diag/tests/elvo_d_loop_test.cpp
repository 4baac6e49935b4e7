// The Elvo test set's traffic on the simulated adapter: the same-packet
// test with and without data verification, the PHY loopback's retries, the
// loopback's refusal when the mode does not take, and the external
// loopback's success, failure and cancellation.
#include <cstring>
#include <string>
#include <vector>

#include "elvo_d_fixture.h"
#include "zaroengine.h"

namespace elvodiag {
namespace elvo_d_loop_test {
namespace {

constexpr u64 kEveryFrame = UINT64_MAX;

class ElvoLoop : public ElvoDiagTest {
 protected:
  // Port 0 started for traffic in PHY loopback, both units on.
  void StartInPhyLoopback() {
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(handle(), &settings);
    settings.LoopbackMode = ZARO_ELVO_LOOPBACK_PHY;
    ZARO_TXRX_PARAMETERS params = {};
    ASSERT_EQ(_ZaroStartAdapterForTest(node(), &params, &settings, TRUE), NAL_SUCCESS);
  }
  ZARO_TXRX_PARAMETERS SamePacket(u64 packets, bool verify) {
    ZARO_TXRX_PARAMETERS params = {};
    params.PacketsToSend = packets;
    params.PacketSize = 256;
    params.PacketFormat = 0xFF020000;
    params.VerifyReceiveData = verify ? TRUE : FALSE;
    return params;
  }
  ZARO_TXRX_PARAMETERS LockStep(u64 packets) {
    ZARO_TXRX_PARAMETERS params = {};
    params.PacketsToSend = packets;
    params.PacketSize = 300;
    params.PacketFormat = 0xFF020000;
    params.VerifyReceiveData = TRUE;
    params.ConfirmEveryTransmit = TRUE;
    return params;
  }
};

// The PHY loopback is tried five times: a loss that ends each try at its
// first frame is overcome four times, not five.
TEST_F(ElvoLoop, PhyLoopbackTriesFiveTimes) {
  for (const u64 lost : {4u, 5u}) {
    SCOPED_TRACE(lost);
    OpenBoard(8);
    model().faults().Set("queues.drop_frames", lost);
    ZARO_TXRX_PARAMETERS params = LockStep(30);
    ZARO_EVENT stop = 0;
    const ZARO_STATUS status = ZaroTestPhyLoopback(node(), params, nullptr, 0, nullptr, &stop);
    if (lost < 5) {
      EXPECT_NE(status, ZARO_ELVO_PACKET_NOT_RECEIVED) << "the fifth try gets its frames";
    } else {
      EXPECT_EQ(status, ZARO_ELVO_PACKET_NOT_RECEIVED);
    }
    CloseMachine();
  }
}

// Every frame of the loaded ring comes back through PHY loopback; with
// verification each is compared, without it each is only counted.
TEST_F(ElvoLoop, SamePacketWithAndWithoutVerification) {
  for (const bool verify : {true, false}) {
    OpenBoard(4);
    StartInPhyLoopback();
    // Fewer frames than the ring holds: one pass sends and takes them all.
    ZARO_TXRX_PARAMETERS params = SamePacket(20, verify);
    ZARO_EVENT stop = 0;
    EXPECT_EQ(slots().ZaroFuncTransmitAndReceiveSamePacket(node(), &params, nullptr, 0, nullptr,
                                                           &stop),
              NAL_SUCCESS)
        << verify;
    const ZARO_HARDWARE_STATS& stats = node()->HardwareStats;
    EXPECT_EQ(stats.PacketsTransmitted, 20u) << verify;
    EXPECT_EQ(stats.PacketsReceived, 20u) << verify;
    EXPECT_EQ(stats.PacketsPassedVerification, verify ? 20u : 0u);
    EXPECT_EQ(model().queues().Sent().size(), 20u) << verify;
    CloseMachine();
  }
}

// A frame that comes back changed fails the verifying run; the counting
// run does not look at the data.
TEST_F(ElvoLoop, SamePacketVerificationCatchesACorruptedFrame) {
  for (const bool verify : {true, false}) {
    OpenBoard(4);
    StartInPhyLoopback();
    model().faults().Set("queues.corrupt_frames", 3);
    ZARO_TXRX_PARAMETERS params = SamePacket(20, verify);
    ZARO_EVENT stop = 0;
    EXPECT_EQ(slots().ZaroFuncTransmitAndReceiveSamePacket(node(), &params, nullptr, 0, nullptr,
                                                           &stop),
              verify ? ZARO_ELVO_PACKET_FAILED_VALIDATION : NAL_SUCCESS)
        << verify;
    CloseMachine();
  }
}

// Counting from the statistics while the transmit unit sends nothing: the
// transmitted count never reaches the packets to send, and the test ends
// once nothing is left to send instead of passing for ever.
TEST_F(ElvoLoop, SamePacketEndsWhenNothingIsLeftToSend) {
  OpenBoard(4);
  StartInPhyLoopback();
  NalSetTransmitUnit(handle(), FALSE);
  ZARO_TXRX_PARAMETERS params = SamePacket(20, false);
  params.UseZaroHardwareStats = TRUE;
  ZARO_EVENT stop = 0;
  EXPECT_EQ(slots().ZaroFuncTransmitAndReceiveSamePacket(node(), &params, nullptr, 0, nullptr,
                                                         &stop),
            NAL_SUCCESS);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 0u);
  EXPECT_TRUE(model().queues().Sent().empty());
}

// The PHY loopback tries again while frames go missing, five times, then
// reports the missing frame; the preconfigured test around it leaves the
// link without loopback and the adapter stopped.
TEST_F(ElvoLoop, PhyLoopbackRetriesWhileFramesGoMissing) {
  OpenBoard(8);
  model().faults().Set("queues.drop_frames", kEveryFrame);
  ZARO_TXRX_PARAMETERS params = LockStep(30);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroTestPhyLoopback(node(), params, nullptr, 0, nullptr, &stop),
            ZARO_ELVO_PACKET_NOT_RECEIVED);
  EXPECT_NE(Perform(6), NAL_SUCCESS);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle(), &settings);
  EXPECT_EQ(settings.LoopbackMode, 0u);
  EXPECT_FALSE(model().phy().PhyLoopback(0));
  model().faults().Clear("queues.drop_frames");
  EXPECT_EQ(Perform(6), NAL_SUCCESS);
}

// The loopback starts the adapter again after a frame that goes missing
// past a try's first frame, up to its budget of restarts: PacketsToSend /
// 5000, but at least 3. With every 10th frame of the wire lost (frames 10,
// 20, 30, ...), each try of 100 packets meets one loss: three losses are
// overcome (the fourth try sends its 100), a fourth is not.
TEST_F(ElvoLoop, LoopbackRetryBudgetIsAtLeastThree) {
  struct Case {
    u64 losses;
    ZARO_STATUS expected;
  } cases[] = {{3, NAL_SUCCESS}, {4, ZARO_ELVO_PACKET_NOT_RECEIVED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.losses);
    OpenBoard(4);
    // As the PHY loopback's entry prepares its run.
    NalResetAdapter(handle());
    ZaroClearAdapterStatistics(node());
    model().faults().Set("queues.drop_every_times", c.losses);
    model().faults().Set("queues.drop_every", 10);
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(handle(), &settings);
    settings.LoopbackMode = ZARO_ELVO_LOOPBACK_PHY;
    // The loopback sends broadcasts: verified, and taken as the frames due.
    ZARO_TXRX_PARAMETERS params = LockStep(100);
    params.PacketVerifyPercentage = 100;
    params.AcceptBroadcastPackets = TRUE;
    ZARO_EVENT stop = 0;
    EXPECT_EQ(_ZaroElvoLoopback(node(), &params, &settings, 0, nullptr, &stop), c.expected);
    if (c.expected == NAL_SUCCESS) {
      EXPECT_EQ(model().queues().FramesSent(), 30u + 100u - 3u) << "three tries cut short";
    }
    CloseMachine();
  }
}

// An external PHY refuses the external loopback mode: the loopback reports
// that the state could not be established, before any frame is sent.
TEST_F(ElvoLoop, LoopbackFailsWhenTheModeDoesNotTake) {
  OpenBoard(4);
  NAL_LINK_SETTINGS settings = {};
  settings.Size = sizeof(settings);
  NalGetLinkSettings(handle(), &settings);
  settings.LoopbackMode = ZARO_ELVO_LOOPBACK_EXTERNAL;
  ZARO_TXRX_PARAMETERS params = LockStep(10);
  ZARO_EVENT stop = 0;
  EXPECT_EQ(_ZaroElvoLoopback(node(), &params, &settings, 0, nullptr, &stop),
            ZARO_ELVO_LOOPBACK_NOT_ESTABLISHED);
  EXPECT_EQ(node()->HardwareStats.PacketsTransmitted, 0u);
  EXPECT_EQ(_ZaroElvoLoopback(node(), nullptr, &settings, 0, nullptr, &stop), 1u);
}

// The external loopback of a type-1 port through a plug: success, a failed
// data compare, and a run the operator stopped, with the message lines.
TEST_F(ElvoLoop, ExternalLoopbackSuccessFailureAndCancellation) {
  const struct {
    const char* what;
    const char* fault;
    ZARO_EVENT stop;
    ZARO_STATUS status;
    const char* line;
  } cases[] = {
      {"healthy", nullptr, 0, NAL_SUCCESS, ""},
      {"corrupted frames", "queues.corrupt_frames", 0, ZARO_EXTERNAL_LOOPBACK_FAILED,
       "External Loopback Test failed loopback at 1000Mbps.\n"},
      {"stopped", nullptr, 1, ZARO_OPERATOR_TERMINATION,
       "External Loopback Test cancelled by user during 1000Mbps test.\n"},
  };
  for (const auto& c : cases) {
    OpenBoard(1, {{"loopback_plug", true}});
    if (c.fault != nullptr) model().faults().Set(c.fault, kEveryFrame);
    ZARO_TXRX_PARAMETERS params = {};
    params.PacketsToSend = 20;
    char message[80];
    std::memset(message, 'x', sizeof(message));
    message[79] = '\0';
    ZARO_EVENT stop = c.stop;
    const ZARO_STATUS status = _ZaroElvoExternalLoopback(node(), &params, message, &stop);
    if (c.status == ZARO_EXTERNAL_LOOPBACK_FAILED) {
      EXPECT_NE(status, NAL_SUCCESS) << c.what;
    } else {
      EXPECT_EQ(status, c.status) << c.what;
    }
    EXPECT_EQ(std::string(message), c.line) << c.what;
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(handle(), &settings);
    EXPECT_EQ(settings.LoopbackMode, 0u) << c.what;
    CloseMachine();
  }
}

}  // namespace
}  // namespace elvo_d_loop_test
}  // namespace elvodiag
