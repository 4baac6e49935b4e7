// The lock-step and its variants over the software loopback: a healthy
// loop, missing, corrupted and foreign frames, the stop flag, the send and
// receive targets, VLAN tags, bursts of the extended lock-step, the
// offload and manageability-tolerant variants.
#include "engine_fixture.h"

namespace enginetest {
namespace {

class EngineLockStepTest : public EngineTest {};

TEST_F(EngineLockStepTest, HealthyLoopSendsTheCountAndPasses) {
  params_.PacketsToSend = 10;
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(stats().PacketsTransmitted, 10u);
  EXPECT_EQ(stats().PacketsReceived, 10u);
  EXPECT_EQ(stats().DataComparesPassed, 10u);
  EXPECT_EQ(stats().PacketsFailedValidation, 0u);
  EXPECT_EQ(node()->TestRunning, 7u);
  for (const Sent& s : loop_.sent) EXPECT_EQ(s.options, ZARO_TX_OPTION_DEFAULT);
}

TEST_F(EngineLockStepTest, MissingFrameEndsTheTestUnlessContinuing) {
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n != 3) q.push_back(f);
  };
  EXPECT_EQ(LockStep(), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(loop_.sent.size(), 4u);
  EXPECT_EQ(stats().PacketsFailedValidation, 0u);

  // Going on past the missing frame: the count is sent and the last frame
  // arrived.
  loop_.sent.clear();
  stats() = {};
  params_.ContinueOnMissingPacket = 1;
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(stats().PacketsReceived, 9u);
}

TEST_F(EngineLockStepTest, LoopThatLosesEverythingStopsAfterTheFirstFrame) {
  loop_.deliver = [](u32, Frame&, std::deque<Frame>&) {};
  EXPECT_EQ(LockStep(), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(loop_.sent.size(), 1u);
}

TEST_F(EngineLockStepTest, CorruptedCopyFailsValidationOnce) {
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 2) f.bytes[100] ^= 0xFF;
    q.push_back(f);
  };
  EXPECT_EQ(LockStep(), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 3u);
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
  EXPECT_EQ(node()->BadPacket.FirstBadOffset, 100u);
}

TEST_F(EngineLockStepTest, ForeignFramesAreSkipped) {
  // A frame for another station in front of each expected one is skipped
  // inside the poll; a frame for this node with other content is not ours
  // and the expected one is taken on the next attempt.
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    q.push_back(n % 2 == 0 ? ForOther(f) : ForeignContent(f));
    q.push_back(f);
  };
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(stats().PacketsFailedValidation, 0u);
}

TEST_F(EngineLockStepTest, OnlyForeignFramesThenSilenceFailValidation) {
  loop_.deliver = [](u32, Frame& f, std::deque<Frame>& q) { q.push_back(ForeignContent(f)); };
  EXPECT_EQ(LockStep(), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 1u);
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
}

TEST_F(EngineLockStepTest, ContinueAfterVerifyErrorGoesOnPastCorruptFrames) {
  params_.ContinueAfterVerifyError = 1;
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 4) f.bytes[60] ^= 1;
    q.push_back(f);
  };
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
}

TEST_F(EngineLockStepTest, CrcErrorInTheDescriptorMakesTheFrameNotOurs) {
  params_.StopOnDescWbError = 1;
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 1) f.status |= ZARO_RX_STATUS_CRC_ERROR;
    q.push_back(f);
  };
  EXPECT_EQ(LockStep(), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 2u);
  // Without the check the same bit goes unnoticed.
  loop_.sent.clear();
  params_.StopOnDescWbError = 0;
  EXPECT_EQ(LockStep(), 0u);
}

TEST_F(EngineLockStepTest, StopFlag) {
  // Stopped before the first frame.
  stop_ = ZARO_STOP_REQUESTED;
  EXPECT_EQ(LockStep(), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_TRUE(loop_.sent.empty());
  // No send target: runs until stopped.
  stop_ = 0;
  params_.PacketsToSend = 0;
  loop_.deliver = [this](u32 n, Frame& f, std::deque<Frame>& q) {
    q.push_back(f);
    if (n == 24) stop_ = ZARO_STOP_REQUESTED;
  };
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 25u);
}

TEST_F(EngineLockStepTest, BothTargetsMustBeReached) {
  params_.PacketsToSend = 3;
  params_.PacketsToReceive = 5;
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 5u);
  loop_.sent.clear();
  stats() = {};
  params_.PacketsToSend = 6;
  params_.PacketsToReceive = 2;
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(loop_.sent.size(), 6u);
}

TEST_F(EngineLockStepTest, NoLinkAndNoNode) {
  g_link_up = false;
  EXPECT_EQ(LockStep(), NAL_NO_LINK);
  EXPECT_TRUE(loop_.sent.empty());
  params_.IgnoreLinkStatus = 1;
  EXPECT_EQ(LockStep(), 0u);
  EXPECT_EQ(
      _ZaroGenericTestTransmitAndReceiveLockStep(nullptr, &params_, mac(), 0, nullptr, &stop_), 1u);
}

TEST_F(EngineLockStepTest, SendFailureIsTheResult) {
  loop_.transmit_status = NAL_RESOURCE_NOT_AVAILABLE;
  EXPECT_EQ(LockStep(), NAL_RESOURCE_NOT_AVAILABLE);
}

TEST_F(EngineLockStepTest, VlanTagsAreInsertedAndChecked) {
  params_.VlanStrippingEnabled = 1;
  params_.PacketsToSend = 3;
  EXPECT_EQ(LockStep(), 0u);
  ASSERT_EQ(loop_.sent.size(), 3u);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(loop_.sent[i].options >> 16, i + 1);
    EXPECT_NE(loop_.sent[i].options & ZARO_TX_OPTION_INSERT_VLAN, 0u);
  }
  // A stripped tag that is not the one inserted.
  loop_.sent.clear();
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 1) f.status += 1u << 16;
    q.push_back(f);
  };
  EXPECT_EQ(LockStep(), ZARO_VLAN_VALIDATION_FAILED);
  EXPECT_EQ(loop_.sent.size(), 2u);
}

TEST_F(EngineLockStepTest, SenderLockStepRunsItsOwnRecord) {
  stats().PacketsTransmitted = 77;  // cleared first
  EXPECT_EQ(_ZaroRunSenderLockStep(node(), 5, nullptr, 0, nullptr, ZARO_DEFAULT_PACKET_FORMAT,
                                   mac(), &stop_),
            0u);
  ASSERT_EQ(loop_.sent.size(), 5u);
  for (const Sent& s : loop_.sent) {
    EXPECT_GE(s.bytes.size(), 100u);
    EXPECT_LE(s.bytes.size(), 1024u);
  }
  EXPECT_EQ(stats().PacketsTransmitted, 5u);
  EXPECT_EQ(_ZaroRunSenderLockStep(nullptr, 5, nullptr, 0, nullptr, 0, mac(), &stop_), 1u);
}

// ---- Extended lock-step ----

TEST_F(EngineLockStepTest, BurstCopiesCarryTheFollowUpBit) {
  params_.PacketsToSend = 6;
  params_.BytesPerTransmit = 3 * params_.PacketSize;
  EXPECT_EQ(LockStep(), 0u);
  ASSERT_EQ(loop_.sent.size(), 6u);
  for (u32 i = 0; i < 6; i++) {
    const bool last_of_burst = i % 3 == 2;
    EXPECT_EQ(loop_.sent[i].options & ZARO_TX_OPTION_MORE_COPIES,
              last_of_burst ? 0u : ZARO_TX_OPTION_MORE_COPIES)
        << i;
  }
  EXPECT_EQ(stats().PacketsReceived, 6u);

  // A burst smaller than the frame: one copy without the bit.
  loop_.sent.clear();
  stats() = {};
  params_.PacketsToSend = 2;
  params_.BytesPerTransmit = 10;
  EXPECT_EQ(LockStep(), 0u);
  ASSERT_EQ(loop_.sent.size(), 2u);
  EXPECT_EQ(loop_.sent[0].options & ZARO_TX_OPTION_MORE_COPIES, 0u);
}

TEST_F(EngineLockStepTest, BurstWithALostCopyFailsValidation) {
  params_.BytesPerTransmit = 3 * params_.PacketSize;
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n != 4) q.push_back(f);
  };
  EXPECT_EQ(LockStep(), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 6u);
  EXPECT_EQ(stats().PacketsFailedValidation, 1u);
}

// ---- Offload and manageability-tolerant variants ----

TEST_F(EngineLockStepTest, OffloadVerificationTakesTheOffloadVariant) {
  // The offload variant stops at the eleventh missing frame; the plain one
  // with ContinueOnMissingPacket would send the whole count.
  adapter_->OffloadMode.Current = 0x1;
  params_.ContinueOnMissingPacket = 1;
  params_.PacketsToSend = 30;
  loop_.deliver = [](u32, Frame&, std::deque<Frame>&) {};
  EXPECT_EQ(LockStep(), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(loop_.sent.size(), 11u);
  // Without data verification the plain lock-step runs.
  loop_.sent.clear();
  params_.VerifyReceiveData = 0;
  EXPECT_EQ(LockStep(), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_EQ(loop_.sent.size(), 30u);
}

TEST_F(EngineLockStepTest, OffloadVariantPassesAHealthyLoop) {
  adapter_->OffloadMode.Current = 0x1;
  params_.PacketsToSend = 4;
  EXPECT_EQ(_ZaroGenericTestTransmitAndReceiveLockStepWithTxOffload(node(), &params_, mac(), 0,
                                                                    nullptr, &stop_),
            0u);
  EXPECT_EQ(loop_.sent.size(), 4u);
  EXPECT_EQ(stats().PacketsReceived, 4u);
}

TEST_F(EngineLockStepTest, ManageabilityTolerantVariantIgnoresForeignFrames) {
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    q.push_back(n == 2 ? ForOther(f) : f);
  };
  EXPECT_EQ(_ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance(node(), &params_, mac(), 0,
                                                                       nullptr, &stop_),
            0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  // A corrupted copy still fails.
  loop_.sent.clear();
  stats() = {};
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 1) f.bytes[50] ^= 1;
    q.push_back(f);
  };
  EXPECT_EQ(_ZaroGenericTestTransmitAndReceiveLockStepWithMngTolerance(node(), &params_, mac(), 0,
                                                                       nullptr, &stop_),
            ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 2u);
}

}  // namespace
}  // namespace enginetest
