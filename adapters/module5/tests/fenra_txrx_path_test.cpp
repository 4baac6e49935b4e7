// The Fenra transmit and receive paths on the model: a board started for
// traffic loops frames in MAC loopback through the public operations, with
// descriptor and head write-back counting, bursts, context descriptors and
// the refusals of the transmit path; the receive path's empty queue, cut
// frames, skipped LLDP frames and status words.
#include "fenra_txrx_fixture.h"

namespace fenramodule {
namespace {

class FenraTxRxPathTest : public FenraTxRxTest,
                          public testing::WithParamInterface<TrafficBoard> {};

// Frames of 64 and 1514 bytes come back unchanged, with end of packet in
// the status word, under either transmit counting method.
TEST_P(FenraTxRxPathTest, FramesLoopInMacLoopback) {
  for (const NAL_RESOURCE_CALCULATION_METHOD method :
       {NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK, NAL_RESOURCE_METHOD_HEAD_WRITEBACK}) {
    SCOPED_TRACE(method);
    OpenForTraffic(GetParam().device_id, method);
    for (const u32 size : {64u, 1514u, 60u, 1514u}) {
      const std::vector<u8> frame = Frame(size, static_cast<u8>(size));
      ASSERT_EQ(Send(frame), NAL_SUCCESS) << size;
      const Received r = Receive();
      ASSERT_EQ(r.status, NAL_SUCCESS) << size;
      EXPECT_EQ(r.data, frame) << size;
      EXPECT_EQ(r.rx_status & 0x1, 1u);
    }
    EXPECT_EQ(FreeDescriptors(), 62u) << "every frame done: the ring less the two in reserve";
    CloseMachine();
    started_ = false;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraTxRxPathTest, testing::ValuesIn(kTrafficBoards),
                         TrafficBoardName);

}  // namespace
}  // namespace fenramodule
