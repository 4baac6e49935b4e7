// The transmit, receive and transmit/receive loops (single- and
// multi-threaded) and the family-table routines built on them, over the
// software loopback.
#include <atomic>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class EngineLoopsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    params_.IgnoreLinkStatus = 1;
  }
  // Stops the run once N frames have been taken from the receive queues.
  void StopAfterReceiving(u32 N) {
    loop_.on_receive = [this, N](const Frame&) {
      if (loop_.received >= N) ZaroSetEvent(&stop_, ZARO_STOP_REQUESTED);
    };
  }
};

TEST_F(EngineLoopsTest, TransmitSendsTheCount) {
  params_.PacketsToSend = 0;  // one frame
  EXPECT_EQ(_ZaroTransmit(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 1u);
  params_.PacketsToSend = 5;
  params_.ClearStatsCounts = 1;
  EXPECT_EQ(_ZaroTransmit(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 6u);
  EXPECT_EQ(stats().PacketsTransmitted, 5u);
  // Without a limit it runs until stopped.
  params_.PacketsToSend = ZARO_UNLIMITED_PACKETS;
  loop_.deliver = [this](u32 n, Frame&, std::deque<Frame>&) {
    if (n == 40) stop_ = ZARO_STOP_REQUESTED;
  };
  EXPECT_EQ(_ZaroTransmit(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 41u);
  // No link.
  params_.IgnoreLinkStatus = 0;
  g_link_up = false;
  EXPECT_EQ(_ZaroTransmit(node(), &params_, mac(), 0, nullptr, &stop_), NAL_NO_LINK);
}

TEST_F(EngineLoopsTest, ReceiveVerifiesUntilStoppedOrFailed) {
  std::vector<u8> good(ZARO_PACKET_BUFFER_SIZE);
  const u16 length = _ZaroBuildTestPacket(node(), &params_, mac(), 0, nullptr, good.data());
  good.resize(length);
  for (int i = 0; i < 3; i++) loop_.rx[0].push_back({good, 0});
  StopAfterReceiving(3);
  EXPECT_EQ(_ZaroReceive(node(), &params_, 0, nullptr, &stop_), 0u);
  EXPECT_EQ(stats().PacketsPassedVerification, 3u);

  std::vector<u8> bad = good;
  bad[80] ^= 1;
  stop_ = 0;
  loop_.received = 0;
  loop_.rx[0].push_back({good, 0});
  loop_.rx[0].push_back({bad, 0});
  loop_.rx[0].push_back({good, 0});
  StopAfterReceiving(100);
  EXPECT_EQ(_ZaroReceive(node(), &params_, 0, nullptr, &stop_), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.rx[0].size(), 1u);
}

TEST_F(EngineLoopsTest, TransmitAndReceiveInOneThread) {
  params_.ClearStatsCounts = 1;
  EXPECT_EQ(_ZaroTransmitAndReceive(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(stats().PacketsPassedVerification, 10u);
  EXPECT_EQ(node()->TestRunning, 7u);

  loop_.sent.clear();
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 3) f.bytes[70] ^= 1;
    q.push_back(f);
  };
  EXPECT_EQ(_ZaroTransmitAndReceive(node(), &params_, mac(), 0, nullptr, &stop_),
            ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 4u);
}

TEST_F(EngineLoopsTest, DestinationsAreDerivedInTurn) {
  params_.VerifyReceiveData = 0;
  params_.PacketsToSend = 4;
  params_.NumberOfDestinationAddresses = 3;
  EXPECT_EQ(_ZaroTransmitAndReceive(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  ASSERT_EQ(loop_.sent.size(), 4u);
  for (u32 i = 0; i < 4; i++) {
    u8 expected[6];
    NalDeriveMacAddress(mac(), i % 3, expected);
    EXPECT_EQ(memcmp(loop_.sent[i].bytes.data(), expected, 6), 0) << i;
  }
}

TEST_F(EngineLoopsTest, ThreadedRunEndsWithTheStopFlagSet) {
  params_.Threads = 2;
  params_.ClearStatsCounts = 1;
  StopAfterReceiving(10);
  EXPECT_EQ(_ZaroTransmitAndReceive(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(stop_, ZARO_STOP_REQUESTED);
  EXPECT_EQ(loop_.sent.size(), 10u);
  EXPECT_EQ(stats().PacketsPassedVerification, 10u);
}

TEST_F(EngineLoopsTest, ThreadedRunEndsWhenTheReceiverFails) {
  // Without a send limit only the failed receive thread can end the run.
  params_.Threads = 2;
  params_.PacketsToSend = ZARO_UNLIMITED_PACKETS;
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 5) f.bytes[90] ^= 1;
    q.push_back(f);
  };
  EXPECT_EQ(_ZaroTransmitAndReceive(node(), &params_, mac(), 0, nullptr, &stop_),
            ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(stop_, ZARO_STOP_REQUESTED);
  EXPECT_EQ(stats().PacketsFailedVerification, 1u);
}

std::atomic<int> g_same_packet_calls{0};
ZARO_STATUS FakeSamePacket(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS*, u8*, u16, u8*, ZARO_EVENT*) {
  g_same_packet_calls++;
  return 0xC86B2222;
}

TEST_F(EngineLoopsTest, TransmitTestChoosesItsPath) {
  node()->FamilyTests.ZaroFuncTransmit = FakeSamePacket;
  g_same_packet_calls = 0;
  // A fixed frame goes the same-packet way.
  EXPECT_EQ(_ZaroGenericTestTransmit(node(), &params_, nullptr, mac(), 0, nullptr, &stop_),
            0xC86B2222u);
  EXPECT_EQ(node()->TestRunning, 5u);
  // Random data takes the transmit loop.
  params_.PacketFormat = 0xFF020001;
  params_.PacketsToSend = 3;
  EXPECT_EQ(_ZaroGenericTestTransmit(node(), &params_, nullptr, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(params_.GenerateRandomPacketData, 1);
  EXPECT_EQ(loop_.sent.size(), 3u);
  // The fast random pattern always goes the same-packet way.
  params_.PacketFormat = 0xFF020002;
  params_.GenerateRandomPacketSize = 1;
  EXPECT_EQ(_ZaroGenericTestTransmit(node(), &params_, nullptr, mac(), 0, nullptr, &stop_),
            0xC86B2222u);
  EXPECT_EQ(g_same_packet_calls, 2);
  EXPECT_EQ(_ZaroGenericTestTransmit(nullptr, &params_, nullptr, mac(), 0, nullptr, &stop_), 1u);
}

TEST_F(EngineLoopsTest, CountReceivedPacketsEndsAtTheTarget) {
  for (int i = 0; i < 7; i++) loop_.rx[0].push_back({std::vector<u8>(60, 1), 0});
  params_.PacketsToReceive = 5;
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroGenericTestCountReceivedPackets(node(), nullptr, &params_, &phase), 0u);
  EXPECT_EQ(phase, 1u);
  EXPECT_EQ(stats().PacketsReceived, 5u);
  EXPECT_EQ(loop_.rx[0].size(), 2u);
}

TEST_F(EngineLoopsTest, TransmitPacketsSendsPacketSizeFrames) {
  params_.PacketsToSend = 4;
  params_.PacketSize = 300;
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroGenericTestTransmitPackets(node(), nullptr, &params_, &phase), 0u);
  EXPECT_EQ(phase, 1u);
  ASSERT_EQ(loop_.sent.size(), 4u);
  EXPECT_EQ(loop_.sent[0].bytes.size(), 300u);
  EXPECT_EQ(stats().PacketsTransmitted, 4u);
  // No link: phase 1 at once, nothing sent.
  g_link_up = false;
  loop_.sent.clear();
  EXPECT_EQ(_ZaroGenericTestTransmitPackets(node(), nullptr, &params_, &phase), NAL_NO_LINK);
  EXPECT_TRUE(loop_.sent.empty());
}

TEST_F(EngineLoopsTest, ContinuousCompare) {
  u8 destination[6] = {};
  params_.MinRandomPacketSize = 100;
  params_.MaxRandomPacketSize = 300;
  loop_.deliver = [this](u32 n, Frame& f, std::deque<Frame>& q) {
    q.push_back(f);
    if (n == 19) stop_ = ZARO_STOP_REQUESTED;
  };
  EXPECT_EQ(_ZaroGenericTestContinuousCompare(node(), &params_, destination, &stop_), 0u);
  EXPECT_EQ(destination[0], 0xFF);
  EXPECT_EQ(loop_.sent.size(), 20u);
  EXPECT_EQ(stats().PacketsReceived, 20u);

  stop_ = 0;
  loop_.sent.clear();
  loop_.deliver = [](u32 n, Frame& f, std::deque<Frame>& q) {
    if (n == 2) f.bytes[46] ^= 1;  // inside the length the frame gives
    q.push_back(f);
  };
  EXPECT_EQ(_ZaroGenericTestContinuousCompare(node(), &params_, destination, &stop_), 1u);
  EXPECT_EQ(loop_.sent.size(), 3u);
}

TEST_F(EngineLoopsTest, ContinuousCompareKeepsAForgedLengthInsideTheBuffer) {
  u8 destination[6] = {};
  loop_.deliver = [](u32, Frame& f, std::deque<Frame>& q) {
    f.bytes[12] = 0xFF;
    f.bytes[13] = 0xFF;
    q.push_back(f);
  };
  // The frame's data is compared over the buffer only; the zeroed rest
  // differs from the pattern.
  EXPECT_EQ(_ZaroGenericTestContinuousCompare(node(), &params_, destination, &stop_), 1u);
  EXPECT_EQ(node()->BadPacket.ComparedLength, ZARO_PACKET_BUFFER_SIZE);
}

TEST_F(EngineLoopsTest, LinkTest) {
  EXPECT_EQ(_ZaroGenericTestLink(node(), &stop_), 0u);
  EXPECT_EQ(node()->TestRunning, 2u);
  g_link_up = false;
  EXPECT_EQ(_ZaroGenericTestLink(node(), &stop_), ZARO_LINK_TEST_FAILED);
}

NAL_STATUS g_reset_status = 0;
NAL_STATUS FakeReset(NAL_ADAPTER_HANDLE) {
  return g_reset_status;
}
NAL_STATUS FakeUnit(NAL_ADAPTER_HANDLE, BOOLEAN) {
  return NAL_SUCCESS;
}

TEST_F(EngineLoopsTest, BridgeGroupFrame) {
  adapter_.slots().ResetAdapter = FakeReset;
  adapter_.slots().SetReceiveUnit = FakeUnit;
  u8 found = 7;
  EXPECT_EQ(_ZaroWaitForBridgeGroupFrame(node(), 5, &found, &stop_, 0), 0u);
  EXPECT_EQ(found, 0);
  std::vector<u8> frame(64, 0);
  const u8 group[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
  memcpy(frame.data(), group, 6);
  loop_.rx[0].push_back({std::vector<u8>(64, 0x11), 0});
  loop_.rx[0].push_back({frame, 0});
  EXPECT_EQ(_ZaroWaitForBridgeGroupFrame(node(), 50, &found, &stop_, 0), 0u);
  EXPECT_EQ(found, 1);
  g_reset_status = 0xC86A0001;
  EXPECT_EQ(_ZaroWaitForBridgeGroupFrame(node(), 5, &found, &stop_, 0), 0xC86B600Cu);
  EXPECT_EQ(_ZaroWaitForBridgeGroupFrame(node(), 5, nullptr, &stop_, 0), 1u);
}

TEST_F(EngineLoopsTest, FamilyLoopbackSlot) {
  EXPECT_EQ(_ZaroRunFamilyLoopback(node(), nullptr, nullptr, nullptr, nullptr, nullptr),
            NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_ZaroRunFamilyLoopback(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1u);
}

}  // namespace
}  // namespace enginetest
