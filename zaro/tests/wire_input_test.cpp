// Frames from the wire as outside input: a frame that ends before the
// fields of a command, a count or a diagnostic block is not acted on as
// one, even when the receive buffer still holds such a frame behind it,
// and time stamps of any value never overflow the time-sync arithmetic.
// The cases come from the wire fuzz target.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "features_wire.h"

namespace wiretest {
namespace {

// The first Length bytes of a frame: what a receive of that length leaves
// in a buffer that held the whole frame before.
Frame Cut(const Frame& whole, size_t length) {
  return Frame{std::vector<u8>(whole.bytes.begin(), whole.bytes.begin() + length), 0};
}

using WireInputTest = WireTest;

TEST_F(WireInputTest, ResponderActsOnlyOnCommandsThatFitTheFrame) {
  struct Case {
    const char* what;
    std::vector<Frame> frames;  // the responder's stop command follows
    u32 resets;
    size_t echoes;
  };
  const Frame reset = CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_RESET_ADAPTER);
  const Frame stop = CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_STOP);
  const Frame clear = CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_CLEAR_STATISTICS);
  const Frame test = TestFrame(a_, B()->MacAddress);
  const Case cases[] = {
      {"a reset whose code is cut", {reset, Cut(reset, 29)}, 1, 1},
      {"a reset without its code", {reset, Cut(reset, 26)}, 1, 1},
      // The stop's code bytes 26 to 28 and the clear command's last byte
      // behind them would read as a stop.
      {"a stop cut one byte short", {clear, Cut(stop, 29)}, 0, 1},
      {"a frame too short for its addresses", {test, Cut(test, 11)}, 0, 1},
      {"an empty frame", {test, Cut(test, 0)}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b_.resets = 0;
    a_.rx[0].clear();
    stop_ = 0;
    for (const Frame& f : c.frames) b_.rx[0].push_back(f);
    b_.rx[0].push_back(stop);
    EXPECT_EQ(_ZaroRespondToSender(B(), &params_, 0, &stop_), 0u) << "one frame echoed, one sent";
    EXPECT_TRUE(b_.rx[0].empty()) << "only the last frame stops the responder";
    EXPECT_EQ(b_.resets, c.resets);
    EXPECT_EQ(a_.rx[0].size(), c.echoes);
  }
}

TEST_F(WireInputTest, CountedReceiverStopsOnlyOnAWholeStopCommand) {
  const Frame clear = CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_CLEAR_STATISTICS);
  const Frame stop = CommandFrame(a_, B()->MacAddress, ZARO_COMMAND_STOP);
  b_.rx[0].push_back(clear);
  b_.rx[0].push_back(Cut(stop, 29));
  b_.rx[0].push_back(TestFrame(a_, B()->MacAddress));
  params_.PacketsToReceive = 3;
  ZARO_EVENT phase = 0;
  EXPECT_EQ(_ZaroCountedReceiver(B(), nullptr, &params_, &phase, nullptr), 0u);
  EXPECT_TRUE(b_.rx[0].empty());
  EXPECT_EQ(B()->HardwareStats.PacketsReceived, 3u) << "the cut stop is counted as a frame";
}

TEST_F(WireInputTest, SearchFindsOnlyWholeDiagnosticFrames) {
  // A diagnostic frame for another station, then the start of one for this
  // node: together they would read as a responder's answer.
  const u8 stranger[6] = {0x02, 0x7E, 0x57, 0x00, 0x01, 0x77};
  a_.rx[0].push_back(TestFrame(b_, stranger));
  a_.rx[0].push_back(Cut(TestFrame(b_, A()->MacAddress), 35));
  a_.on_send = [](Port&, u32, Frame&) {};
  params_.PacketsToSend = 8;
  u8 found[6] = {};
  EXPECT_EQ(_ZaroSearchForResponder(A(), &params_, A()->MacAddress, found, &stop_),
            ZARO_RESPONDER_NOT_FOUND);
}

// Follow_Up and Delay_Resp time stamps of the wire fuzz target's findings:
// the path delay and the offset are taken modulo 2^64, without overflow.
TEST_F(WireInputTest, TimesyncSlaveTakesAnyTimeStamps) {
  struct Case {
    u64 t1, t4;
  };
  const Case cases[] = {
      {2000000, 0x8000000000000000},  // the first finding: T4 - T1 overflowed
      {0x8000000000000000, 1},
      {0xFFFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF},
      {1, 0xFFFFFFFFFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t1);
    ZARO_TIMESYNC_PARAMETERS master{}, slave{};
    for (ZARO_TIMESYNC_PARAMETERS* r : {&master, &slave}) {
      r->TxRx = params_;
      r->TxRx.VerifyReceiveData = 0;
      r->ClockPeriod = NAL_TIME_VALUE{1, 0, 0};
    }
    slave.TimesyncMode = 1;
    slave.AdjustmentBufferSize = 4;
    b_.clock_adjustments.clear();
    b_.rx[0].clear();
    // What a master sends, in turn: the slave answers the Follow_Up with a
    // Delay_Req before it takes the Delay_Resp.
    _ZaroSendTimesyncPacket(A(), &master, ZARO_PTP_SYNC, 5, 0);
    _ZaroSendTimesyncPacket(A(), &master, ZARO_PTP_FOLLOW_UP, 5, c.t1);
    _ZaroSendTimesyncPacket(A(), &master, ZARO_PTP_DELAY_RESP, 5, c.t4);
    ZARO_EVENT stop = 0;
    struct Drain {
      Port* port;
      ZARO_EVENT* stop;
    } drain{&b_, &stop};
    _ZaroRegisterTxRxCallback(
        B(),
        [](void* p) {
          auto* d = static_cast<Drain*>(p);
          std::lock_guard<std::recursive_mutex> lock(WireMutex());
          if (d->port->rx[0].empty()) *d->stop = ZARO_STOP_REQUESTED;
        },
        1, &drain);
    _ZaroGenericTestTimesyncSlaveMode(B(), &slave, &stop);
    _ZaroRegisterTxRxCallback(B(), nullptr, 0, nullptr);
    EXPECT_EQ(slave.T1, c.t1);
    EXPECT_EQ(slave.T4, c.t4);
    ASSERT_EQ(slave.DelayRespReceived, 1u);
    const u64 delay2 = (slave.T4 - slave.T1) - (slave.T3 - slave.T2);
    EXPECT_EQ(slave.MeanPathDelay, static_cast<s64>(delay2) / 2);
    ASSERT_EQ(b_.clock_adjustments.size(), 1u);
    EXPECT_EQ(static_cast<u64>(b_.clock_adjustments[0]),
              slave.T1 - slave.T2 + static_cast<u64>(slave.MeanPathDelay));
    if (slave.AdjustmentBuffer != nullptr)
      NalFreeMemory(slave.AdjustmentBuffer, __FILE__, __LINE__);
  }
}

}  // namespace
}  // namespace wiretest
