// The Fenra batch lock-step on the Fenra model, in MAC loopback: batches of
// eight until the counts are reached; a lost frame, a corrupted frame and
// a stop request; and the library's SCTP tests that call the family's receive
// check through the dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "family_fixture.h"
#include "fenra_d.h"
#include "fenra_family.h"
#include "naldevids.h"
#include "sim/models/fenra.h"

namespace fenra_d_lockstep_test {
namespace {

constexpr u32 kTxRx = 0xFF000000;  // the agent's flags for a traffic test's node
constexpr u16 kQelt = nalids::fenra::kDefaultBoard;

class FenraLockStepTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    OpenDevice(kQelt, nlohmann::json::object(), kTxRx);
    NAL_LINK_SETTINGS s = {};
    s.Size = sizeof(s);
    NalGetLinkSettings(node()->AdapterHandle, &s);
    s.LoopbackMode = ZARO_FENRA_LOOPBACK_MAC;
    params_ = {};
    params_.PacketSize = 200;
    params_.PacketFormat = 0xFF020001;
    params_.VerifyReceiveData = TRUE;
    params_.PacketVerifyPercentage = 100;
    params_.ConfirmEveryTransmit = TRUE;
    ASSERT_EQ(_ZaroStartAdapterForTest(node(), &params_, &s, TRUE), NAL_SUCCESS);
  }
  ZARO_STATUS LockStep(u64 send, u64 receive, ZARO_EVENT* stop = nullptr) {
    ZARO_EVENT local = 0;
    params_.PacketsToSend = send;
    params_.PacketsToReceive = receive;
    return _ZaroFenraTestTransmitAndReceiveLockStep(node(), &params_, node()->MacAddress, 0,
                                                    nullptr, stop != nullptr ? stop : &local);
  }
  ZARO_HARDWARE_STATS& stats() { return node()->HardwareStats; }
  ZARO_TXRX_PARAMETERS params_ = {};
};

TEST_F(FenraLockStepTest, BatchesOfEightUntilBothCountsAreReached) {
  NalReadAdapterMacAddress(node()->AdapterHandle, node()->MacAddress);
  EXPECT_EQ(LockStep(40, 40), NAL_SUCCESS);
  EXPECT_EQ(stats().PacketsTransmitted, 40u);
  EXPECT_EQ(stats().PacketsReceived, 40u);
  EXPECT_EQ(stats().DataComparesPassed, 40u);
  EXPECT_EQ(stats().PacketsFailedValidation, 0u);
  // A count that is no multiple of eight ends with the batch that passes it.
  ZaroClearAdapterStatistics(node());
  EXPECT_EQ(LockStep(20, 0), NAL_SUCCESS);
  EXPECT_EQ(stats().PacketsTransmitted, 24u);
}

TEST_F(FenraLockStepTest, LostFrameOfTheFirstAttemptIsMissingNotCorrupt) {
  NalReadAdapterMacAddress(node()->AdapterHandle, node()->MacAddress);
  model().faults().Set("lanq.drop", 1);
  EXPECT_EQ(LockStep(40, 40), 0xC86B7014u);
  EXPECT_EQ(stats().PacketsFailedValidation, 0u);
}

TEST_F(FenraLockStepTest, MismatchThatNoLaterFrameRepairsIsOneValidationError) {
  NalReadAdapterMacAddress(node()->AdapterHandle, node()->MacAddress);
  model().faults().Set("lanq.corrupt", 1);
  EXPECT_EQ(LockStep(40, 40), 0x486B701Au);
  // The mismatch was taken back while the batch waited; the timeout after
  // it counts the one error.
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
}

TEST_F(FenraLockStepTest, ContinueOnMissingFrameGoesOnToTheCounts) {
  NalReadAdapterMacAddress(node()->AdapterHandle, node()->MacAddress);
  model().faults().Set("lanq.drop", 1);
  params_.ContinueOnMissingPacket = TRUE;
  EXPECT_EQ(LockStep(40, 0), NAL_SUCCESS);
  EXPECT_GE(stats().PacketsTransmitted, 40u);
}

TEST_F(FenraLockStepTest, StopBeforeTheFirstBatchSendsNothing) {
  // The stop ends the wait for link first.
  ZARO_EVENT stop = ZARO_STOP_REQUESTED;
  EXPECT_EQ(LockStep(0, 0, &stop), 0xC86A2008u);
  EXPECT_EQ(stats().PacketsTransmitted, 0u);
}

// With the link ignored the wait passes: the stop ends the batch loop before
// anything is sent, with no count to reach.
TEST_F(FenraLockStepTest, StopWithTheLinkIgnoredEndsTheLoop) {
  NalReadAdapterMacAddress(node()->AdapterHandle, node()->MacAddress);
  params_.IgnoreLinkStatus = TRUE;
  ZARO_EVENT stop = ZARO_STOP_REQUESTED;
  EXPECT_NE(LockStep(0, 0, &stop), NAL_SUCCESS);
  EXPECT_EQ(stats().PacketsTransmitted, 0u);
}

// A corrupted frame with ContinueAfterVerifyError: the run goes on to its
// counts and the last batch's pass is the result.
TEST_F(FenraLockStepTest, ContinueAfterVerifyErrorGoesOnToTheCounts) {
  NalReadAdapterMacAddress(node()->AdapterHandle, node()->MacAddress);
  model().faults().Set("lanq.corrupt", 1);
  params_.ContinueAfterVerifyError = TRUE;
  EXPECT_EQ(LockStep(40, 0), NAL_SUCCESS);
  EXPECT_GE(stats().PacketsTransmitted, 40u);
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
}

// ---- The library's tests over the family's receive checks ----

class FenraChecksumTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  ZARO_STATUS Run(u32 test) {
    ZARO_EVENT stop = 0;
    char message[80] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, test, &stop, nullptr, message);
  }
};

// Tests 33 (SCTP transmit CRC) and 40 (SCTP receive CRC), each on intact
// frames and with the receive check broken by error bits every write-back
// carries (under AddressSanitizer this also holds the descriptor copy to
// the caller's 16 bytes).
TEST_F(FenraChecksumTest, SctpTestsPassAndFailOnErrorBits) {
  for (u32 test : {33u, 40u}) {
    SCOPED_TRACE("test " + std::to_string(test));
    OpenDevice(kQelt, nlohmann::json::object(), kTxRx);
    EXPECT_EQ(Run(test), NAL_SUCCESS);
    // Checksum-error bits (error field bits 3-5) on every frame.
    model().faults().Set("lanq.rx_errors", 0x38);
    EXPECT_NE(Run(test), NAL_SUCCESS);
    CloseMachine();
  }
}

}  // namespace
}  // namespace fenra_d_lockstep_test
