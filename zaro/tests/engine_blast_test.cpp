// Same-packet transmission over a preloaded ring and custom blast from
// built frames or a packet file.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class EngineBlastTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    params_.IgnoreLinkStatus = 1;
    params_.VerifyReceiveData = 0;
  }
  void TearDown() override {
    if (!path_.empty()) std::remove(path_.c_str());
    EngineTest::TearDown();
  }
  char* PacketFile(const std::string& Text) {
    // One file per test process: the tests run in parallel.
    path_ = testing::TempDir() + "engine_blast_packets_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path_) << Text;
    return path_.data();
  }
  // The data behind the frame format's header of each loaded frame.
  std::vector<std::vector<u8>> LoadedData() {
    const u32 header = _ZaroGetFormatHeaderLength(node(), ZaroFrameFormat(params_.PacketFormat));
    std::vector<std::vector<u8>> data;
    for (const auto& p : loop_.loaded_packets) data.emplace_back(p.begin() + header, p.end());
    return data;
  }
  std::string path_;
};

TEST_F(EngineBlastTest, CountBelowTheRingGoesInOneCall) {
  params_.PacketsToSend = 100;
  EXPECT_EQ(_ZaroGenericTransmitAndReceiveSamePacket(node(), &params_, mac(), 0, nullptr, &stop_),
            0u);
  EXPECT_EQ(loop_.transmit_calls, std::vector<u32>{100});
  EXPECT_EQ(stats().PacketsTransmitted, 100u);
}

TEST_F(EngineBlastTest, CountAboveTheRingTakesRingFulls) {
  params_.PacketsToSend = 1000;
  EXPECT_EQ(_ZaroGenericTransmitAndReceiveSamePacket(node(), &params_, mac(), 0, nullptr, &stop_),
            0u);
  // Each call sends what the ring holds; the adapter's counts decide.
  EXPECT_EQ(loop_.transmit_calls, (std::vector<u32>{1000, 744, 488, 232}));
  EXPECT_EQ(stats().PacketsTransmitted, 1000u);
}

TEST_F(EngineBlastTest, TransmitOnlyTakesACountEqualToTheRing) {
  params_.PacketsToSend = 256;
  EXPECT_EQ(_ZaroGenericTransmitSamePacket(node(), &params_, mac(), 0, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.transmit_calls, std::vector<u32>{256});
  EXPECT_EQ(stats().PacketsTransmitted, 256u);
}

TEST_F(EngineBlastTest, RandomFramesTakeTheGeneralLoop) {
  params_.GenerateRandomPacketSize = 1;
  params_.MinRandomPacketSize = 64;
  params_.MaxRandomPacketSize = 500;
  params_.PacketsToSend = 5;
  EXPECT_EQ(_ZaroGenericTransmitAndReceiveSamePacket(node(), &params_, mac(), 0, nullptr, &stop_),
            0u);
  EXPECT_TRUE(loop_.transmit_calls.empty());
  EXPECT_EQ(loop_.sent.size(), 5u);
  // The fast random pattern keeps the ring path.
  params_.PacketFormat = 0xFF020002;
  EXPECT_EQ(_ZaroGenericTransmitAndReceiveSamePacket(node(), &params_, mac(), 0, nullptr, &stop_),
            0u);
  EXPECT_FALSE(loop_.transmit_calls.empty());
}

TEST_F(EngineBlastTest, VerifiedSamePacketNeedsAFrameBack) {
  params_.VerifyReceiveData = 1;
  params_.PacketsToSend = 10;
  EXPECT_EQ(_ZaroGenericTransmitAndReceiveSamePacket(node(), &params_, mac(), 0, nullptr, &stop_),
            ZARO_PACKET_NOT_RECEIVED);
}

TEST_F(EngineBlastTest, PacketFileFramesInTurn) {
  params_.PacketFormat = 0xFF020003;
  params_.PacketsToSend = 3;
  EXPECT_EQ(_ZaroGenericTestCustomBlast(node(), &params_, nullptr, mac(),
                                        PacketFile("00 11 22;33 44;"), &stop_),
            NAL_NOT_IMPLEMENTED);  // no blast slot in this family
  const std::vector<std::vector<u8>> expected = {
      {0x00, 0x11, 0x22}, {0x33, 0x44}, {0x00, 0x11, 0x22}};
  std::vector<std::vector<u8>> data = LoadedData();
  ASSERT_EQ(data.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    ASSERT_GE(data[i].size(), expected[i].size());
    EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), data[i].begin())) << i;
  }
  EXPECT_EQ(params_.PacketSize, 200u);  // restored
  EXPECT_EQ(node()->TestRunning, 5u);
}

TEST_F(EngineBlastTest, PacketFileEdgeCases) {
  params_.PacketFormat = 0xFF020003;
  params_.PacketsToSend = 2;
  const u32 header = _ZaroGetFormatHeaderLength(node(), 2);
  // A frame longer than the buffer is cut to it.
  params_.PacketSize = header + 2;
  _ZaroGenericTestCustomBlast(node(), &params_, nullptr, mac(), PacketFile("00 11 22 33 44;"),
                              &stop_);
  ASSERT_EQ(loop_.loaded_packets.size(), 2u);
  EXPECT_EQ(LoadedData()[0][0], 0x00);
  EXPECT_EQ(LoadedData()[0][1], 0x11);
  // A PacketSize below the header: no data, nothing written out of place.
  loop_.loaded_packets.clear();
  params_.PacketSize = 10;
  _ZaroGenericTestCustomBlast(node(), &params_, nullptr, mac(), PacketFile("00 11;"), &stop_);
  EXPECT_EQ(loop_.loaded_packets.size(), 2u);
  // An empty file ends the reads (no endless rewinding).
  loop_.loaded_packets.clear();
  params_.PacketSize = 200;
  _ZaroGenericTestCustomBlast(node(), &params_, nullptr, mac(), PacketFile(""), &stop_);
  EXPECT_EQ(loop_.loaded_packets.size(), 2u);
  // A file that cannot be opened loads nothing.
  loop_.loaded_packets.clear();
  char missing[] = "/nonexistent/engine_packets.txt";
  _ZaroGenericTestCustomBlast(node(), &params_, nullptr, mac(), missing, &stop_);
  EXPECT_TRUE(loop_.loaded_packets.empty());
}

TEST_F(EngineBlastTest, BuiltFramesStopWhenTheRingIsFull) {
  params_.PacketsToSend = ZARO_UNLIMITED_PACKETS;
  loop_.load_limit = 8;
  _ZaroGenericTestCustomBlast(node(), &params_, nullptr, mac(), nullptr, &stop_);
  EXPECT_EQ(loop_.loaded_packets.size(), 8u);
}

ZARO_EVENT* g_blast_stop = nullptr;
std::vector<u32> g_blast_queues;
NAL_STATUS TransmitLoaded(NAL_ADAPTER_HANDLE, u32 Queue, u32* Count) {
  g_blast_queues.push_back(Queue);
  *Count = 5;
  if (g_blast_queues.size() == 6) *g_blast_stop = ZARO_STOP_REQUESTED;
  return NAL_SUCCESS;
}

TEST_F(EngineBlastTest, CustomBlastTransmitsEveryQueueUntilStopped) {
  loop_.queues = 2;
  adapter_.slots().TransmitLoadedPacketsOnQueue = TransmitLoaded;
  g_blast_stop = &stop_;
  EXPECT_EQ(_ZaroCustomBlastTransmit(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(g_blast_queues, (std::vector<u32>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(stats().PacketsTransmitted, 30u);
}

}  // namespace
}  // namespace enginetest
