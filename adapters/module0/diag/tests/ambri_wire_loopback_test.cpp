// The agent's interrupt, loopback and extended loopback tests (ids 4, 17
// and 18) through the library's entry on one adapter of the cabled pair:
// each passes on a healthy model and fails with its status when the model
// loses or corrupts frames or never delivers its interrupt message.
#include "ambri_wire_fixture.h"

namespace ambriwire {
namespace {

constexpr u32 kInterrupt = 4;
constexpr u32 kLoopback = 17;
constexpr u32 kExtendedLoopback = 18;
constexpr u32 kEveryFrame = 0xFFFFFFFF;

class LoopbackTest : public AmbriWireTest, public testing::WithParamInterface<Group> {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(GetParam());
  }
  sim::ambri::AmbriDma& Dma() { return ModelA().dma(); }

  // The TCP segmentation pass of the extended loopback needs the module to
  // keep the frame builder's transmit context.
  bool ModuleKeepsTransmitContext() {
    NAL_TRANSMIT_CONTEXT context = {};
    NalGetTransmitContext(A()->AdapterHandle, &context);
    return NalSetTransmitContext(A()->AdapterHandle, &context) != NAL_NOT_IMPLEMENTED;
  }
};

TEST_P(LoopbackTest, InterruptTestNeedsTheMessageOfEveryCause) {
  EXPECT_EQ(Perform(A(), kInterrupt), NAL_SUCCESS);
  ModelA().faults().Set("dma.msi_silenced");
  EXPECT_EQ(Perform(A(), kInterrupt), ZARO_INTERRUPT_TEST_FAILED);
  ModelA().faults().Clear("dma.msi_silenced");
  EXPECT_EQ(Perform(A(), kInterrupt), NAL_SUCCESS);
}

TEST_P(LoopbackTest, LoopbackPassesInsideTheAdapter) {
  EXPECT_EQ(Perform(A(), kLoopback), NAL_SUCCESS);
  // The second pass (receive buffer at its largest) sent and verified all
  // of its frames, none of which left the adapter.
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 50000u);
  EXPECT_EQ(A()->HardwareStats.DataComparesPassed, 50000u);
  EXPECT_EQ(A()->HardwareStats.PacketsFailedValidation, 0u);
  EXPECT_EQ(Dma().counters().wire_frames, 0u);
  EXPECT_EQ(ModelB().dma().counters().rx_frames, 0u);
}

TEST_P(LoopbackTest, LoopbackRecoversFromOneLostFrame) {
  // The missing frame restarts the attempt; the test still passes.
  ModelA().faults().Set("dma.drop_sent_frames", 1);
  EXPECT_EQ(Perform(A(), kLoopback), NAL_SUCCESS);
}

TEST_P(LoopbackTest, LoopbackFailsOnAnAdapterThatLosesOrCorruptsFrames) {
  ModelA().faults().Set("dma.drop_sent_frames", kEveryFrame);
  EXPECT_EQ(Perform(A(), kLoopback), ZARO_PACKET_NOT_RECEIVED);
  ModelA().faults().Clear("dma.drop_sent_frames");
  ModelA().faults().Set("dma.receive_corruption");
  EXPECT_EQ(Perform(A(), kLoopback), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(A()->HardwareStats.PacketsFailedValidation, 1u);
  EXPECT_EQ(A()->BadPacket.Stored, 1u);
}

TEST_P(LoopbackTest, ExtendedLoopbackPassesOnAHealthyAdapter) {
  ASSERT_TRUE(ModuleKeepsTransmitContext());
  EXPECT_EQ(Perform(A(), kExtendedLoopback), NAL_SUCCESS);
}

TEST_P(LoopbackTest, ExtendedLoopbackFailsOnAnAdapterThatLosesOrCorruptsFrames) {
  ModelA().faults().Set("dma.drop_sent_frames", kEveryFrame);
  EXPECT_EQ(Perform(A(), kExtendedLoopback), ZARO_PACKET_NOT_RECEIVED);
  ModelA().faults().Clear("dma.drop_sent_frames");
  ModelA().faults().Set("dma.receive_corruption");
  EXPECT_EQ(Perform(A(), kExtendedLoopback), ZARO_PACKET_FAILED_VALIDATION);
}

INSTANTIATE_TEST_SUITE_P(Groups, LoopbackTest, testing::Values(kAmbriI, kAmbriN), GroupName);

}  // namespace
}  // namespace ambriwire
