// The multi-adapter tests on the cabled pair: each adapter of the list
// sends to the address of its entry, here the other adapter, and receives
// and checks what arrives. Corrupted frames are counted as failed, an
// adapter without link stops the test.
#include "ambri_wire_fixture.h"

namespace ambriwire {
namespace {

constexpr u32 kTransmitAndReceive = 1;

class MultiTest : public AmbriWireTest, public testing::WithParamInterface<Group> {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(GetParam());
    ASSERT_EQ(ZaroAddAdapterToMultiAdapterList(A(), B()->MacAddress, kTransmitAndReceive),
              NAL_SUCCESS);
    ASSERT_EQ(ZaroAddAdapterToMultiAdapterList(B(), A()->MacAddress, kTransmitAndReceive),
              NAL_SUCCESS);
  }
  ZARO_EVENT stop_ = 0;
};

TEST_P(MultiTest, FreeRunningPassesBetweenTheCabledAdapters) {
  ZARO_TXRX_PARAMETERS p = Traffic(100);
  EXPECT_EQ(ZaroTestMultiAdapterTransmitAndReceive(&p, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
  // The test ends as soon as the first adapter has sent its 100 frames.
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 100u);
  EXPECT_GT(B()->HardwareStats.PacketsReceived, 0u);
  EXPECT_EQ(B()->HardwareStats.PacketsFailedVerification, 0u);
  EXPECT_EQ(ModelB().dma().counters().rx_frames, 100u);
}

TEST_P(MultiTest, FreeRunningCountsCorruptedFramesAsFailed) {
  ModelB().faults().Set("dma.receive_corruption");
  ZARO_TXRX_PARAMETERS p = Traffic(100);
  EXPECT_EQ(ZaroTestMultiAdapterTransmitAndReceive(&p, nullptr, 0, nullptr, &stop_), NAL_SUCCESS);
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 0u);
  EXPECT_GT(B()->HardwareStats.PacketsFailedVerification, 0u);
  EXPECT_GT(A()->HardwareStats.PacketsReceived, 0u);
}

TEST_P(MultiTest, AdapterWithoutLinkEndsTheTest) {
  SetLink(ModelB(), false);
  ZARO_TXRX_PARAMETERS p = Traffic(100);
  EXPECT_EQ(ZaroTestMultiAdapterTransmitAndReceive(&p, nullptr, 0, nullptr, &stop_), NAL_NO_LINK);
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 0u);
}

TEST_P(MultiTest, LockStepTakesEachAdaptersFrameOnTheOtherSide) {
  for (ADAPTER_NODE* n : {A(), B()}) {
    ZARO_TXRX_PARAMETERS start = Traffic(0);
    _ZaroStartAdapterForTest(n, &start, nullptr, 1);
  }
  ZARO_TXRX_PARAMETERS p = Traffic(50);
  EXPECT_EQ(_ZaroGenericMultiTransmitAndReceiveLockStep(&p, &stop_), NAL_SUCCESS);
  // Each adapter takes the frame its peer sent in the round before.
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 50u);
  EXPECT_EQ(B()->HardwareStats.PacketsTransmitted, 50u);
  EXPECT_GE(B()->HardwareStats.PacketsReceived, 49u);
  EXPECT_GE(A()->HardwareStats.PacketsReceived, 49u);

  SetLink(ModelA(), false);
  ZaroGetMultiAdapterList()[0].Flag = 0;
  p = Traffic(50);
  EXPECT_EQ(_ZaroGenericMultiTransmitAndReceiveLockStep(&p, &stop_), NAL_NO_LINK);
  EXPECT_EQ(ZaroGetMultiAdapterList()[0].Flag, 1u);
}

INSTANTIATE_TEST_SUITE_P(Groups, MultiTest, testing::Values(kAmbriI, kAmbriN), GroupName);

}  // namespace
}  // namespace ambriwire
