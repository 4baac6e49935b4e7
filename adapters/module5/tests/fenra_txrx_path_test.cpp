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


class FenraTxRxSingleTest : public FenraTxRxTest {
 protected:
  void SetUp() override {
    FenraTxRxTest::SetUp();
    OpenForTraffic(nalids::FenraDeviceId(1, 0));
  }
  NAL_STATUS Queue(std::vector<u8> frame, u32 options = 1) {
    return NalTransmitDataOnQueue(handle(), 0, frame.data(), static_cast<u32>(frame.size()),
                                  &options);
  }
};

// The maximum packet size is the same before and after the start (the
// MAC's frame limit with its CRC, less the CRC), and a frame of that size
// comes back; one byte more does not.
TEST_F(FenraTxRxTest, MaximumPacketLoopsBack) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(kTrafficFlags), NAL_SUCCESS);
  u32 before = 0;
  ASSERT_EQ(NalGetMaximumPacketSize(handle(), &before), NAL_SUCCESS);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  started_ = true;
  ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), NAL_FENRA_LOOPBACK_MAC));
  u32 after = 0;
  ASSERT_EQ(NalGetMaximumPacketSize(handle(), &after), NAL_SUCCESS);
  EXPECT_EQ(before, after);
  EXPECT_EQ(after, 9724u);
  ASSERT_EQ(NalSetPromiscuousMode(handle(), 7), NAL_SUCCESS);
  for (const u32 size : {after, after + 1}) {
    ASSERT_EQ(Send(Frame(size)), NAL_SUCCESS) << size;
    const Received r = Receive();
    EXPECT_EQ(r.status == NAL_SUCCESS, size == after) << size;
  }
}

// With the transmit queue stopped nothing completes: the free count falls
// by one per frame, a frame without end of packet is refused at 3 free, one
// with end of packet is taken, and at 2 free everything is refused.
TEST_F(FenraTxRxSingleTest, FreeCountsAndTheTwoInReserve) {
  ASSERT_EQ(_NalFenraDisableQueue(handle(), 0, TRUE), NAL_SUCCESS);
  for (u32 i = 0; i < 59; i++) ASSERT_EQ(Queue(Frame(64)), NAL_SUCCESS) << i;
  EXPECT_EQ(FreeDescriptors(), 3u);
  EXPECT_EQ(Queue(Frame(64), 0), NAL_RESOURCE_NOT_AVAILABLE) << "3 free, no end of packet";
  EXPECT_EQ(tx()->NextToUse, 59u);
  EXPECT_EQ(Queue(Frame(64), 1), NAL_SUCCESS);
  EXPECT_EQ(FreeDescriptors(), 2u);
  EXPECT_EQ(Queue(Frame(64), 1), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(Reg(NAL_FENRA_TX_TAIL), 60u);
}

// Head write-back: the count comes from the head the device stores, the
// pool buffers behind it go back, and a head outside the ring is refused.
TEST_F(FenraTxRxSingleTest, HeadWriteBackCounting) {
  CloseMachine();
  started_ = false;
  OpenForTraffic(nalids::FenraDeviceId(1, 0), NAL_RESOURCE_METHOD_HEAD_WRITEBACK);
  const u32 pool_free = _NalGetFreeTransmitBufferCount(adapter());
  for (u32 i = 0; i < 10; i++) {
    ASSERT_EQ(Queue(Frame(64)), NAL_SUCCESS);
    ASSERT_EQ(Receive().status, NAL_SUCCESS);
  }
  EXPECT_EQ(*tx()->HeadWriteBackVirtualAddress, 10u);
  EXPECT_EQ(FreeDescriptors(), 62u) << "head = tail: the ring less two";
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool_free) << "buffers behind the head back";
  *tx()->HeadWriteBackVirtualAddress = 64;
  u32 free = 7;
  EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &free), NAL_HEAD_WRITEBACK_FAILED);
  EXPECT_EQ(free, 0u);
}

// The same with DMA memory above 4 GiB: the device writes the head through
// both halves of the context's write-back address.
TEST_F(FenraTxRxSingleTest, HeadWriteBackAbove4GiB) {
  CloseMachine();
  started_ = false;
  sim::MachineLayout layout;
  layout.dma_arena_base = 0x340000000ull;
  SetMachineLayout(layout);
  OpenForTraffic(nalids::FenraDeviceId(1, 0), NAL_RESOURCE_METHOD_HEAD_WRITEBACK);
  ASSERT_GE(tx()->HeadWriteBackPhysicalAddress, layout.dma_arena_base);
  for (u32 i = 0; i < 10; i++) {
    ASSERT_EQ(Queue(Frame(64)), NAL_SUCCESS);
    ASSERT_EQ(Receive().status, NAL_SUCCESS);
  }
  EXPECT_EQ(*tx()->HeadWriteBackVirtualAddress, 10u);
  EXPECT_EQ(FreeDescriptors(), 62u);
}

// A burst from a tail other than 0: the descriptors loaded are those sent,
// the packets cycling through the burst's buffers, no more than are free,
// and every pool buffer comes back once they are done.
TEST_F(FenraTxRxSingleTest, BurstsFromATailOtherThanZero) {
  for (u32 i = 0; i < 5; i++) {
    ASSERT_EQ(Send(Frame(64, 200)), NAL_SUCCESS);
    ASSERT_EQ(Receive().status, NAL_SUCCESS);
  }
  const u32 pool_free = _NalGetFreeTransmitBufferCount(adapter());
  std::vector<u8> data;
  for (u8 p = 0; p < 10; p++) {
    const std::vector<u8> f = Frame(128, p);
    data.insert(data.end(), f.begin(), f.end());
  }
  u32 count = 20;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, data.data(), static_cast<u32>(data.size()), 128, &count),
            NAL_SUCCESS);
  EXPECT_EQ(count, 20u);
  EXPECT_EQ(Reg(NAL_FENRA_TX_TAIL), 25u);
  for (u32 j = 0; j < 20; j++) {
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS) << j;
    EXPECT_EQ(r.data, Frame(128, static_cast<u8>(j % 10))) << j;
  }
  EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(FreeDescriptors(), 62u);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool_free);

  // The whole ring asked for: no more than the free descriptors go out.
  count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, data.data(), 128 * 3, 128, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 62u);
  u32 received = 0;
  while (Receive().status == NAL_SUCCESS) received++;
  EXPECT_EQ(received, 62u);
  EXPECT_EQ(FreeDescriptors(), 62u);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool_free);
}

// A context descriptor takes a slot but does not move the tail; the data
// descriptor after it does, and the frame goes out.
TEST_F(FenraTxRxSingleTest, ContextDescriptorThenItsDataDescriptor) {
  FenraDescriptor context = {};
  context.Qw[1] = NAL_FENRA_TXD_TYPE_CONTEXT;
  ASSERT_EQ(NalTransmitDescriptorOnQueue(handle(), 0, reinterpret_cast<u8*>(&context)),
            NAL_SUCCESS);
  EXPECT_EQ(tx()->NextToUse, 1u);
  EXPECT_EQ(Reg(NAL_FENRA_TX_TAIL), 0u);
  const std::vector<u8> frame = Frame(100, 9);
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_FENRA_TX_TAIL), 2u);
  EXPECT_EQ(Receive().data, frame);
}

// The options word: bit 2 inserts the tag of bits 16-31.
TEST_F(FenraTxRxSingleTest, VlanTagInsertedFromTheOptions) {
  const std::vector<u8> frame = Frame(64, 4);
  u32 options = 0x1 | 0x4 | 0x0123u << 16;
  ASSERT_EQ(Send(frame, &options), NAL_SUCCESS);
  std::vector<u8> tagged = frame;
  const u8 tag[4] = {0x81, 0x00, 0x01, 0x23};
  tagged.insert(tagged.begin() + 12, tag, tag + 4);
  EXPECT_EQ(Receive().data, tagged);
}

// A frame larger than a pool buffer is refused before anything is queued.
TEST_F(FenraTxRxSingleTest, OversizedFrameRefused) {
  const u32 pool_free = _NalGetFreeTransmitBufferCount(adapter());
  std::vector<u8> big(adapter()->TransmitBufferPool.BufferSize + 1, 0x5A);
  EXPECT_EQ(Queue(big), NAL_INVALID_PARAMETER);
  EXPECT_EQ(tx()->NextToUse, 0u);
  EXPECT_EQ(Reg(NAL_FENRA_TX_TAIL), 0u);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool_free);
  EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
}

// Receive: an empty queue moves nothing; a frame longer than the caller's
// room is cut; a NULL buffer still takes the descriptor.
TEST_F(FenraTxRxSingleTest, EmptyQueueCutFrameAndNullBuffer) {
  EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(rx()->NextToClean, 0u);
  const std::vector<u8> frame = Frame(1514, 3);
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  const Received cut = Receive(0, 100);
  ASSERT_EQ(cut.status, NAL_SUCCESS);
  EXPECT_EQ(cut.data, std::vector<u8>(frame.begin(), frame.begin() + 100));
  ASSERT_EQ(Send(Frame(64, 1)), NAL_SUCCESS);
  ASSERT_EQ(Send(Frame(64, 2)), NAL_SUCCESS);
  u32 ready = 0;
  ASSERT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 2u);
  EXPECT_EQ(NalReceiveDataOnQueue(handle(), 0, nullptr, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Receive().data, Frame(64, 2)) << "the NULL buffer took the first";
}

// LLDP frames of the link partner ahead of a test frame are skipped, at
// most five: with five waiting the fifth is returned.
TEST_F(FenraTxRxSingleTest, LldpFramesAheadOfATestFrame) {
  ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), NAL_FENRA_LOOPBACK_NONE));
  std::vector<u8> lldp = Frame(64, 0, 0x88CC);
  const u8 nearest[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E};
  std::memcpy(lldp.data(), nearest, 6);
  for (u32 k = 0; k <= 5; k++) {
    SCOPED_TRACE(k);
    for (u32 i = 0; i < k; i++) lan().InjectFromWire(0, lldp);
    const std::vector<u8> test = Frame(80, static_cast<u8>(k));
    lan().InjectFromWire(0, test);
    const Received r = Receive(0, 12);  // a copy shorter than the header
    ASSERT_EQ(r.status, NAL_SUCCESS);
    if (k < 5) {
      EXPECT_EQ(r.data, std::vector<u8>(test.begin(), test.begin() + 12));
    } else {
      EXPECT_EQ(r.data, std::vector<u8>(lldp.begin(), lldp.begin() + 12));
      EXPECT_EQ(Receive().data, test);
    }
    EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
  }
}

// The receive status word for each error bit the device reports.
TEST_F(FenraTxRxSingleTest, StatusWordForInjectedErrors) {
  const std::pair<u32, u32> cases[] = {
      {1u << 3, 1u << 6}, {1u << 4, 1u << 5}, {1u << 5, 1u << 24}, {1u << 1, 1u << 21},
  };
  for (const auto& [error, bit] : cases) {
    SCOPED_TRACE(error);
    model().faults().Set("lanq.rx_errors", error);
    ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS);
    EXPECT_EQ(r.rx_status & 0x01700061, 0x1u | bit);
  }
  model().faults().Set("lanq.rx_errors", 0);
}

// Frames come back in switch loopback on both classes and in PHY loopback
// on a board with an outside PHY; without a loopback they go to the wire.
TEST_F(FenraTxRxTest, SwitchAndPhyLoopback) {
  struct Case {
    u16 device_id;
    u32 mode;
  };
  const Case cases[] = {
      {nalids::FenraDeviceId(1, 0), NAL_FENRA_LOOPBACK_SWITCH},
      {nalids::FenraDeviceId(3, 0), NAL_FENRA_LOOPBACK_SWITCH},
      {nalids::fenra::kQeltPhy[0], NAL_FENRA_LOOPBACK_PHY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    OpenForTraffic(c.device_id);
    ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), NAL_FENRA_LOOPBACK_NONE));
    ASSERT_EQ(Send(Frame(64, 1)), NAL_SUCCESS);
    EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE) << "no loopback: out on the wire";
    ASSERT_TRUE(_NalFenraSetLoopbackMode(handle(), c.mode));
    // The switch takes a frame whose destination a filter of the VSI holds.
    std::vector<u8> frame = Frame(1514, 2);
    ASSERT_EQ(NalSetAdapterMacAddress(handle(), 0, frame.data()), NAL_SUCCESS);
    ASSERT_EQ(Send(frame), NAL_SUCCESS);
    EXPECT_EQ(Receive().data, frame);
    CloseMachine();
    started_ = false;
  }
}

// RSS over eight queues: a TCP/IPv4 frame lands on one of them with a
// valid hash, which becomes the adapter's last hash, and its packet class.
TEST_F(FenraTxRxTest, RssHashAndPacketClass) {
  OpenForTraffic(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(NalSetupRss(handle(), TRUE), NAL_SUCCESS);
  for (u32 q = 0; q < 8; q++) ASSERT_EQ(NalSetCurrentRxQueue(handle(), q), NAL_SUCCESS) << q;
  std::vector<u8> frame = Frame(100, 0, 0x0800);
  const u8 ip[20] = {0x45, 0, 0, 86, 0, 0, 0, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  std::memcpy(&frame[14], ip, sizeof(ip));
  const u8 ports[4] = {0x04, 0xD2, 0x16, 0x2E};
  std::memcpy(&frame[34], ports, sizeof(ports));
  frame[46] = 0x50;
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  u32 found = 0;
  for (u32 q = 0; q < 8; q++) {
    const Received r = Receive(q);
    if (r.status != NAL_SUCCESS) continue;
    found++;
    u64 words[2];
    std::memcpy(words, r.descriptor, sizeof(words));
    EXPECT_EQ((words[1] >> 12) & 3, 3u) << "filter status: hash valid";
    EXPECT_EQ(adapter()->LastReceiveHash, static_cast<u32>(words[0] >> 32));
    EXPECT_NE(adapter()->LastReceiveHash, 0u);
    const u32 type = static_cast<u32>(words[1] >> 30) & 0xFF;
    EXPECT_EQ(r.rx_status & 0x7800000, _NalFenraPacketClass(type)) << type;
    EXPECT_EQ(r.data, frame);
  }
  EXPECT_EQ(found, 1u);
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraTxRxPathTest, testing::ValuesIn(kTrafficBoards),
                         TrafficBoardName);

}  // namespace
}  // namespace fenramodule
