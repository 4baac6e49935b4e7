// The sender/responder protocol between the two cabled adapters: the
// responder on its own thread echoes the sender's traffic and obeys the
// command frames; the dual-adapter test drives both adapters; the network
// test finds the responder through the library's entry. A responder that
// never answers, a frame lost on the wire and a corrupted echo fail with
// their statuses.
#include <cstring>
#include <functional>
#include <thread>

#include "ambri_wire_fixture.h"
#include "zaropacket.h"

namespace ambriwire {
namespace {

class PeerTest : public AmbriWireTest {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(kAmbriI);
  }

  // B answers as a responder (the family's slot through the entry) while
  // Body runs on this thread; the responder ends with a stop command from A
  // or, failing that, with its stop flag. Both adapters are started.
  ZARO_STATUS WithResponder(const std::function<void()>& body) {
    ZARO_TXRX_PARAMETERS params = Traffic(0);
    _ZaroStartAdapterForTest(A(), &params, nullptr, 1);
    _ZaroStartAdapterForTest(B(), &params, nullptr, 1);
    ZARO_STATUS status = 0xFFFFFFFF;
    std::thread responder = sim::Clock::Get().Spawn(
        [&] { status = ZaroTestResponder(B(), params, 0, &responder_stop_); });
    body();
    // The stop command sets the responder's stop flag (the responder polls
    // without waiting, so this wait is time at real speed).
    ZaroSendCommandPacket(A(), B()->MacAddress, ZARO_COMMAND_STOP, nullptr, 0);
    for (int i = 0; i < 1000 && !ZaroStopRequested(&responder_stop_); i++) NalDelayMilliseconds(1);
    stopped_by_command_ = ZaroStopRequested(&responder_stop_);
    ZaroSetEvent(&responder_stop_, ZARO_STOP_REQUESTED);
    {
      sim::IdleScope idle;
      responder.join();
    }
    return status;
  }

  // The next frame waiting on A, empty when none came within TimeoutMs
  // (the responder polls without waiting, so this is time at real speed).
  std::vector<u8> TakeFromA(u32 TimeoutMs = 1000) {
    std::vector<u8> frame(ZARO_PACKET_BUFFER_SIZE);
    if (_ZaroWaitForReceivedPackets(A(), 0, TimeoutMs) == 0) return {};
    u32 size = static_cast<u32>(frame.size());
    if (NalReceiveData(A()->AdapterHandle, frame.data(), &size, nullptr) != NAL_SUCCESS) return {};
    frame.resize(size);
    return frame;
  }

  ZARO_EVENT stop_ = 0;
  ZARO_EVENT responder_stop_ = 0;
  bool stopped_by_command_ = false;
};

TEST_F(PeerTest, SenderFindsTheResponderAndItsEchoesPass) {
  ZARO_STATUS sender = 0xFFFFFFFF;
  const ZARO_STATUS responder =
      WithResponder([&] { sender = ZaroTestSender(A(), 500, nullptr, 0, nullptr, &stop_); });
  EXPECT_EQ(sender, NAL_SUCCESS);
  EXPECT_EQ(responder, NAL_SUCCESS);
  EXPECT_GE(A()->HardwareStats.PacketsTransmitted, 500u);
  // More than a quarter came back; the responder echoed every frame it took
  // (a burst may overrun its receive ring).
  EXPECT_GT(A()->HardwareStats.PacketsReceived, 125u);
  EXPECT_GE(B()->HardwareStats.PacketsReceived, A()->HardwareStats.PacketsReceived);
}

TEST_F(PeerTest, ResponderServesTheCommandFrames) {
  const ZARO_STATUS responder = WithResponder([&] {
    // Statistics: the answer comes back to the asker as a command frame.
    ASSERT_EQ(
        ZaroSendCommandPacket(A(), B()->MacAddress, ZARO_COMMAND_GET_IEEE_STATISTICS, nullptr, 0),
        NAL_SUCCESS);
    const std::vector<u8> answer = TakeFromA();
    ASSERT_GE(answer.size(), 30u + ZARO_IEEE_STATISTICS_SIZE);
    EXPECT_EQ(memcmp(answer.data(), A()->MacAddress, 6), 0);
    EXPECT_EQ(memcmp(answer.data() + 6, B()->MacAddress, 6), 0);
    EXPECT_EQ(_ZaroGetPacketCommand(const_cast<u8*>(answer.data())),
              ZARO_COMMAND_GET_IEEE_STATISTICS);

    // Test traffic is echoed with the payload unchanged.
    ZARO_TXRX_PARAMETERS p = Traffic(1);
    std::vector<u8> frame(ZARO_PACKET_BUFFER_SIZE);
    const u16 length = _ZaroBuildTestPacket(A(), &p, B()->MacAddress, 0, nullptr, frame.data());
    ASSERT_EQ(NalTransmitDataAndConfirm(A()->AdapterHandle, frame.data(), length, 500, nullptr),
              NAL_SUCCESS);
    const std::vector<u8> echo = TakeFromA();
    ASSERT_EQ(echo.size(), length);
    EXPECT_EQ(memcmp(echo.data() + 14, frame.data() + 14, length - 14), 0);

    // Clear statistics is neither echoed nor counted.
    ASSERT_EQ(
        ZaroSendCommandPacket(A(), B()->MacAddress, ZARO_COMMAND_CLEAR_STATISTICS, nullptr, 0),
        NAL_SUCCESS);
    EXPECT_TRUE(TakeFromA(20).empty());
  });
  // The stop command ended the responder; with nothing received since the
  // clear it judges too many frames missing.
  EXPECT_TRUE(stopped_by_command_);
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 0u);
  EXPECT_EQ(responder, ZARO_TOO_MANY_MISSING_PACKETS);
}

TEST_F(PeerTest, ResetCommandResetsTheResponder) {
  WithResponder([&] {
    ASSERT_EQ(ZaroSendCommandPacket(A(), B()->MacAddress, ZARO_COMMAND_RESET_ADAPTER, nullptr, 0),
              NAL_SUCCESS);
    // The reset leaves the receive unit off: nothing is echoed any more,
    // not even the stop command is seen. The responder polls without
    // waiting, so its answer takes time at real speed: wait for it, bounded.
    for (int i = 0; i < 2000 && (ModelB().registers().Peek(sim::ambri::kRctl) & 0x2) != 0; i++) {
      NalDelayMilliseconds(1);
    }
    EXPECT_EQ(ModelB().registers().Peek(sim::ambri::kRctl) & 0x2, 0u);
  });
  EXPECT_FALSE(stopped_by_command_);
}

TEST_F(PeerTest, SilentResponderIsNotFound) {
  // B is up and linked but nobody answers on it.
  ZARO_TXRX_PARAMETERS params = Traffic(0);
  _ZaroStartAdapterForTest(B(), &params, nullptr, 1);
  EXPECT_EQ(ZaroTestSender(A(), 500, nullptr, 0, nullptr, &stop_), ZARO_RESPONDER_NOT_FOUND);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 0u);
}

TEST_F(PeerTest, NetworkTestFindsTheResponderThroughTheEntry) {
  ZARO_STATUS network = 0xFFFFFFFF;
  WithResponder([&] { network = Perform(A(), 12); });
  EXPECT_EQ(network, NAL_SUCCESS);
}

TEST_F(PeerTest, DualAdapterPassesOnAHealthyCableAndReportsFaults) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    ZARO_STATUS expected;
  } cases[] = {
      {"healthy", [] {}, NAL_SUCCESS},
      {"a frame lost on the way to the responder", [this] { ModelA().faults().Set("dma.drop_sent_frames", 1); },
       ZARO_PACKET_NOT_RECEIVED},
      {"the echo lost", [this] { ModelB().faults().Set("dma.drop_sent_frames", 1); }, ZARO_PACKET_NOT_RECEIVED},
      {"the echo corrupted", [this] { ModelA().faults().Set("dma.receive_corruption"); },
       ZARO_PACKET_FAILED_VALIDATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    ZARO_TXRX_PARAMETERS p = Traffic(50);
    EXPECT_EQ(ZaroTestDualAdapterSenderResponder(A(), B(), &p, nullptr, 0, nullptr, &stop_),
              c.expected);
    if (c.expected == NAL_SUCCESS) {
      EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 50u);
      EXPECT_EQ(A()->HardwareStats.PacketsReceived, 50u);
    }
    ModelA().faults().Clear("dma.receive_corruption");
    ModelA().faults().Clear("dma.drop_sent_frames");
    ModelB().faults().Clear("dma.drop_sent_frames");
  }
}

// The counted pair: the receiver announces its count in a command frame,
// the transmitter sends one frame fewer and then its stop command. The
// count stays below the receive ring's size: the pair has no flow control,
// and a receiver thread that is not scheduled for a while must lose
// nothing.
TEST_F(PeerTest, CountedPairAgreesOnTheFrameCount) {
  ZARO_EVENT transmitter_stop = 0;
  ZARO_STATUS transmitter = 0xFFFFFFFF;
  std::thread sender = sim::Clock::Get().Spawn([&] {
    transmitter = ZaroTestCountedTransmit(A(), NAL_SPEED_DUPLEX_1000_FULL, &transmitter_stop);
  });
  NalDelayMilliseconds(3000);  // the transmitter listens for the count
  u64 record[16] = {};
  EXPECT_EQ(ZaroTestCountedReceive(B(), NAL_SPEED_DUPLEX_1000_FULL, 20, &stop_, record),
            NAL_SUCCESS);
  {
    sim::IdleScope idle;
    sender.join();
  }
  EXPECT_EQ(transmitter, NAL_SUCCESS);
  // 19 test frames and the stop command.
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 20u);
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 19u);
  EXPECT_EQ(record[3], 20u);
}

TEST_F(PeerTest, PeerTestRunsEverySpeedBothAdaptersShare) {
  NAL_DEVICE_LOCATION peer = B()->DeviceLocation;
  ZaroReleaseAdapter(B());
  EXPECT_EQ(ZaroTestPeerSenderResponder(A(), &peer, &stop_), NAL_SUCCESS);
}

}  // namespace
}  // namespace ambriwire
