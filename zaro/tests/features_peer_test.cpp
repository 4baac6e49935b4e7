// The sender/responder protocol on a wire between two ports: command frames,
// the responder's echo and commands, the responder search, the sender's
// judgement, the dual-adapter and peer tests and the counted pair.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "features_wire.h"
#include "sim/clock.h"

namespace wiretest {
namespace {

constexpr u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u8 kStranger[6] = {0x02, 0x7E, 0x57, 0x00, 0x01, 0x77};

u32 Load32(const std::vector<u8>& b, size_t at) {
  u32 v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// The port answers the frames another port sends it as a responder would:
// every diagnostic frame comes back with swapped addresses, except those
// for which Keep says no.
Hook EchoFrom(Port& Responder, Port& Sender, std::function<bool(u32)> Keep = nullptr) {
  return [&Responder, &Sender, Keep](Port&, u32 n, Frame& frame) {
    if (Keep && !Keep(n)) return;
    Frame echo = frame;
    memcpy(echo.bytes.data(), echo.bytes.data() + 6, 6);
    memcpy(echo.bytes.data() + 6, Responder.node->MacAddress, 6);
    Sender.Deliver(echo);
  };
}

using PeerTest = WireTest;

TEST_F(PeerTest, CommandFrameCarriesCodeAndData) {
  u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(_ZaroSendCommandPacket(A(), B()->MacAddress, ZARO_COMMAND_PACKET_COUNT, data, 8), 0u);
  ASSERT_EQ(b_.rx[0].size(), 1u);
  const std::vector<u8>& f = b_.rx[0].front().bytes;
  ASSERT_EQ(f.size(), ZARO_COMMAND_FRAME_SIZE);
  EXPECT_EQ(memcmp(f.data(), B()->MacAddress, 6), 0);
  EXPECT_EQ(memcmp(f.data() + 6, A()->MacAddress, 6), 0);
  EXPECT_EQ(memcmp(f.data() + 14, "ZARO COMMAND", 12), 0);
  EXPECT_EQ(_ZaroGetPacketCommand(f.data()), ZARO_COMMAND_PACKET_COUNT);
  EXPECT_EQ(memcmp(f.data() + 30, data, 8), 0);
}

// The responder echoes test traffic and unknown commands, serves the
// commands addressed to it and ignores those meant for another adapter.
TEST_F(PeerTest, ResponderEchoesAndServesOnlyItsOwnCommands) {
  b_.statistics[0] = 5;
  b_.rx[0].push_back(TestFrame(a_, B()->MacAddress));
  b_.rx[0].push_back(CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_CLEAR_STATISTICS));
  b_.rx[0].push_back(CommandFrame(a_, B()->MacAddress, 2));
  b_.rx[0].push_back(CommandFrame(a_, kStranger, ZARO_COMMAND_RESET_ADAPTER));
  b_.rx[0].push_back(CommandFrame(a_, kBroadcast, ZARO_COMMAND_STOP));
  b_.rx[0].push_back(CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_RESET_ADAPTER));
  b_.rx[0].push_back(CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_GET_IEEE_STATISTICS));
  b_.rx[0].push_back(TestFrame(a_, B()->MacAddress));
  b_.rx[0].push_back(CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_STOP));

  EXPECT_EQ(_ZaroRespondToSender(B(), &params_, 0, &stop_), 0u);
  EXPECT_EQ(stop_, ZARO_STOP_REQUESTED);
  EXPECT_EQ(b_.resets, 1u) << "only the reset sent to the responder itself is obeyed";
  // Echoes: the first test frame, command 2, the statistics answer and the
  // last test frame, all back to the sender.
  ASSERT_EQ(a_.rx[0].size(), 4u);
  for (const Frame& f : a_.rx[0]) {
    EXPECT_EQ(memcmp(f.bytes.data(), A()->MacAddress, 6), 0);
    EXPECT_EQ(memcmp(f.bytes.data() + 6, B()->MacAddress, 6), 0);
  }
  EXPECT_EQ(_ZaroGetPacketCommand(a_.rx[0][1].bytes.data()), 2u);
  const std::vector<u8>& answer = a_.rx[0][2].bytes;
  EXPECT_EQ(_ZaroGetPacketCommand(answer.data()), ZARO_COMMAND_GET_IEEE_STATISTICS);
  EXPECT_EQ(Load32(answer, 30), 4u) << "the request itself is not counted";
  // Counted after the clear: command 2 and the last test frame.
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 2u);
}

TEST_F(PeerTest, ResponderWithSmartEchoOffKeepsAddresses) {
  params_.SmartEchoDisabled = 1;
  b_.rx[0].push_back(TestFrame(a_, B()->MacAddress));
  b_.rx[0].push_back(CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_STOP));
  _ZaroRespondToSender(B(), &params_, 0, &stop_);
  ASSERT_EQ(a_.rx[0].size(), 1u);
  EXPECT_EQ(memcmp(a_.rx[0][0].bytes.data(), B()->MacAddress, 6), 0);
  EXPECT_EQ(memcmp(a_.rx[0][0].bytes.data() + 6, A()->MacAddress, 6), 0);
}

TEST_F(PeerTest, ResponderFoundWhenItAnswersTheThirdFrame) {
  a_.on_send = EchoFrom(b_, a_, [](u32 n) { return n == 2; });
  u8 found[6] = {};
  EXPECT_EQ(_ZaroFindResponder(A(), found, nullptr, &stop_), 0u);
  EXPECT_EQ(memcmp(found, B()->MacAddress, 6), 0);
  EXPECT_EQ(a_.sent.size(), 3u);
  EXPECT_EQ(A()->TestRunning, 4u);
}

TEST_F(PeerTest, SilentResponderIsSearchedNineTimes) {
  a_.on_send = [](Port&, u32, Frame&) {};  // the wire loses everything
  u8 found[6] = {};
  EXPECT_EQ(_ZaroFindResponder(A(), found, nullptr, &stop_), ZARO_RESPONDER_NOT_FOUND);
  EXPECT_EQ(a_.sent.size(), 8u * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9));
  EXPECT_EQ(a_.resets, 1u) << "one reset after the fourth attempt";
}

// A search whose every frame fails to go out still ends after its nine
// attempts (a guard stops it should it run on).
TEST_F(PeerTest, SearchWithAFailingTransmitterEnds) {
  a_.transmit_status = NAL_TRANSMIT_TIMEOUT;
  struct Guard {
    ZARO_EVENT* stop;
    u32 calls;
  } guard{&stop_, 0};
  _ZaroRegisterTxRxCallback(
      A(),
      [](void* c) {
        auto* g = static_cast<Guard*>(c);
        if (++g->calls > 1000) *g->stop = ZARO_STOP_REQUESTED;
      },
      1, &guard);
  u8 found[6] = {};
  EXPECT_EQ(_ZaroFindResponder(A(), found, nullptr, &stop_), ZARO_RESPONDER_NOT_FOUND);
  EXPECT_EQ(stop_, 0u) << "the search ran on until the guard stopped it";
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 8u * 9);
  _ZaroUnregisterTxRxCallback(A());
}

TEST_F(PeerTest, SenderJudgesByAQuarterOfTheFramesSent) {
  struct Case {
    u64 sent, received;
    ZARO_STATUS expected;
  } cases[] = {{100, 25, ZARO_TOO_MANY_MISSING_PACKETS},
               {100, 26, 0},
               {0, 0, ZARO_TOO_MANY_MISSING_PACKETS}};
  for (const Case& c : cases) {
    A()->HardwareStats.PacketsTransmitted = c.sent;
    A()->HardwareStats.PacketsReceived = c.received;
    EXPECT_EQ(_ZaroDetermineSenderResults(A()), c.expected) << c.sent << "/" << c.received;
  }
}

TEST_F(PeerTest, TransmitToResponderPassesOrReportsMissingEchoes) {
  struct Case {
    const char* name;
    std::function<bool(u32)> keep;
    ZARO_STATUS expected;
    size_t frames;  // sent in all passes
  } cases[] = {
      {"healthy", nullptr, 0, 40},
      {"every fifth echoed", [](u32 n) { return n % 5 == 0; }, ZARO_TOO_MANY_MISSING_PACKETS, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a_.sent.clear();
    a_.on_send = EchoFrom(b_, a_, c.keep);
    params_.PacketsToSend = 40;
    EXPECT_EQ(_ZaroTransmitToResponder(A(), &params_, B()->MacAddress, 0, 0, nullptr, &stop_),
              c.expected);
    EXPECT_EQ(a_.sent.size(), c.frames);
  }
}

// Sender and responder on two threads; the sender's stop command ends the
// responder.
TEST_F(PeerTest, SenderAndResponderOnTwoThreads) {
  ZARO_EVENT responder_stop = 0;
  ZARO_TXRX_PARAMETERS responder_params = params_;
  ZARO_STATUS responder_status = 0xFFFFFFFF;
  std::thread responder = sim::Clock::Get().Spawn([&] {
    responder_status = _ZaroGenericTestResponder(B(), &responder_params, nullptr, &responder_stop);
  });
  const ZARO_STATUS sender_status = _ZaroGenericTestSender(A(), 2000, nullptr, 0, nullptr, &stop_);
  _ZaroSendCommandPacket(A(), B()->MacAddress, ZARO_COMMAND_STOP, nullptr, 0);
  {
    sim::IdleScope idle;
    responder.join();
  }
  EXPECT_EQ(sender_status, 0u);
  EXPECT_EQ(responder_status, 0u);
  EXPECT_GE(b_.sent.size(), 500u);
}

TEST_F(PeerTest, DualAdapterPassesOnAHealthyWireAndReportsFaults) {
  struct Case {
    const char* name;
    Hook a_hook;
    Hook b_hook;
    ZARO_STATUS expected;
  } cases[] = {
      {"healthy", nullptr, nullptr, 0},
      {"frames to the responder lost", [](Port&, u32, Frame&) {}, nullptr,
       ZARO_PACKET_NOT_RECEIVED},
      {"echo corrupted", nullptr,
       [](Port& to, u32, Frame& f) {
         f.bytes[60] ^= 0xFF;
         to.Deliver(f);
       },
       ZARO_PACKET_FAILED_VALIDATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a_.on_send = c.a_hook;
    b_.on_send = c.b_hook;
    a_.sent.clear();
    ZARO_TXRX_PARAMETERS p = params_;
    EXPECT_EQ(
        _ZaroGenericTestDualAdapterSenderResponder(A(), B(), &p, nullptr, 0, nullptr, &stop_, 1),
        c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(a_.sent.size(), 10u);
    }
  }
}

TEST_F(PeerTest, DualAdapterWithoutSmartEchoReturnsTheFrameUnchanged) {
  params_.SmartEchoDisabled = 1;
  params_.PacketsToSend = 1;
  _ZaroGenericTestDualAdapterSenderResponder(A(), B(), &params_, nullptr, 0, nullptr, &stop_, 1);
  ASSERT_FALSE(b_.sent.empty());
  EXPECT_EQ(memcmp(b_.sent[0].bytes.data(), B()->MacAddress, 6), 0);
  EXPECT_EQ(memcmp(b_.sent[0].bytes.data() + 6, A()->MacAddress, 6), 0);
}

TEST_F(PeerTest, PeerTestRunsTheCommonSpeedsOnly) {
  a_.capabilities = 0x20 | 0x80;
  b_.capabilities = 0x20;
  EXPECT_EQ(_ZaroGenericTestPeerSenderResponder(A(), B(), &params_, &stop_), 0u);
  EXPECT_EQ(a_.sent.size(), 15000u);
  EXPECT_EQ(a_.last_settings.AutoNegAdvertisedSpeedDuplex, 0x20u);

  b_.capabilities = 0x2;
  EXPECT_EQ(_ZaroGenericTestPeerSenderResponder(A(), B(), &params_, &stop_),
            ZARO_NO_COMMON_LINK_SPEED);
}

TEST_F(PeerTest, CountedTransmitterSendsTheAnnouncedCount) {
  u64 count = 5;
  Frame announce = CommandFrame(b_, kBroadcast, ZARO_COMMAND_PACKET_COUNT);
  memcpy(announce.bytes.data() + 30, &count, 8);
  a_.rx[0].push_back(announce);
  params_.AcceptBroadcastPackets = 1;
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroCountedTransmitter(A(), nullptr, &params_, &phase), 0u);
  ASSERT_EQ(a_.sent.size(), 5u) << "four test frames and the stop command";
  EXPECT_EQ(_ZaroGetPacketCommand(a_.sent.back().bytes.data()), ZARO_COMMAND_STOP);
  EXPECT_EQ(_ZaroGetPacketCommand(a_.sent.front().bytes.data()), 0u);
}

// A count frame cut inside its 8-byte count is no count, though the
// receive buffer still holds an earlier frame's bytes behind the cut: the
// transmitter waits for a whole one.
TEST_F(PeerTest, CountedTransmitterTakesOnlyAWholeCount) {
  Frame earlier = CommandFrame(b_, kBroadcast, ZARO_COMMAND_CLEAR_STATISTICS);
  memset(earlier.bytes.data() + 30, 0, 8);
  Frame cut = CommandFrame(b_, kBroadcast, ZARO_COMMAND_PACKET_COUNT);
  const u64 wrong = 4;
  memcpy(cut.bytes.data() + 30, &wrong, 8);
  cut.bytes.resize(34);
  Frame whole = CommandFrame(b_, kBroadcast, ZARO_COMMAND_PACKET_COUNT);
  const u64 count = 3;
  memcpy(whole.bytes.data() + 30, &count, 8);
  for (const Frame& f : {earlier, cut, whole}) a_.rx[0].push_back(f);
  params_.AcceptBroadcastPackets = 1;
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroCountedTransmitter(A(), nullptr, &params_, &phase), 0u);
  EXPECT_EQ(params_.PacketsToSend, 3u);
  ASSERT_EQ(a_.sent.size(), 3u) << "two test frames and the stop command";
  EXPECT_EQ(_ZaroGetPacketCommand(a_.sent.back().bytes.data()), ZARO_COMMAND_STOP);
}

TEST_F(PeerTest, CountedTransmitterGivesUpWithoutACountFrame) {
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroCountedTransmitter(A(), nullptr, &params_, &phase), ZARO_PACKET_NOT_RECEIVED);
  EXPECT_TRUE(a_.sent.empty());
}

TEST_F(PeerTest, CountedReceiverCountsUntilTheStopCommand) {
  b_.rx[0].push_back(TestFrame(a_, kBroadcast));
  b_.rx[0].push_back(TestFrame(a_, kBroadcast));
  b_.rx[0].push_back(TestFrame(a_, kBroadcast));
  b_.rx[0].push_back(CommandFrame(a_, kBroadcast, ZARO_COMMAND_STOP));
  b_.rx[0].push_back(TestFrame(a_, kBroadcast));
  params_.PacketsToReceive = 10;
  u64 record[6] = {};
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroCountedReceiver(B(), nullptr, &params_, &phase, record), 0u);
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 4u);
  EXPECT_EQ(b_.rx[0].size(), 1u) << "nothing is taken after the stop command";
  EXPECT_EQ(record[3], 10u);
  ASSERT_EQ(b_.sent.size(), 1u);
  u64 announced = 0;
  memcpy(&announced, b_.sent[0].bytes.data() + 30, 8);
  EXPECT_EQ(announced, 10u);
}

}  // namespace
}  // namespace wiretest
