// The time-sync exchange on the wire: master and slave on two threads with
// the wire's time stamps, and the slave's handling of messages out of turn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "features_wire.h"
#include "sim/clock.h"

namespace wiretest {
namespace {

class TimesyncTest : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    for (ZARO_TIMESYNC_PARAMETERS* r : {&master_, &slave_}) {
      memset(r, 0, sizeof(*r));
      r->TxRx = params_;
      r->TxRx.VerifyReceiveData = 0;
      r->ClockPeriod = NAL_TIME_VALUE{1, 0, 0};
      r->SyncInterval = NAL_TIME_VALUE{50, 0, 0};
    }
    slave_.TimesyncMode = 1;
    slave_.AdjustmentBufferSize = 3;
  }
  void TearDown() override {
    if (slave_.AdjustmentBuffer != nullptr)
      NalFreeMemory(slave_.AdjustmentBuffer, __FILE__, __LINE__);
    WireTest::TearDown();
  }

  // Runs a test on Port's node until the frames queued for it are taken.
  ZARO_STATUS RunOnQueuedFrames(Port& Receiver, ZARO_TIMESYNC_PARAMETERS* Record,
                                ZARO_STATUS (*Test)(ADAPTER_NODE*, ZARO_TIMESYNC_PARAMETERS*,
                                                    ZARO_EVENT*)) {
    struct Drain {
      Port* port;
      ZARO_EVENT stop;
    } drain{&Receiver, 0};
    _ZaroRegisterTxRxCallback(
        Receiver.node.get(),
        [](void* c) {
          auto* d = static_cast<Drain*>(c);
          std::lock_guard<std::recursive_mutex> lock(WireMutex());
          if (d->port->rx[0].empty()) d->stop = ZARO_STOP_REQUESTED;
        },
        1, &drain);
    const ZARO_STATUS status = Test(Receiver.node.get(), Record, &drain.stop);
    _ZaroUnregisterTxRxCallback(Receiver.node.get());
    return status;
  }

  // Queues for the slave what a master sends for Count whole exchanges
  // (Sync, Follow_Up, Delay_Resp), sequence ids from First.
  void QueueExchanges(u16 First, u32 Count) {
    for (u16 id = First; id < First + Count; id++) {
      _ZaroSendTimesyncPacket(A(), &master_, ZARO_PTP_SYNC, id, 0);
      _ZaroSendTimesyncPacket(A(), &master_, ZARO_PTP_FOLLOW_UP, id, 3000000 + id);
      _ZaroSendTimesyncPacket(A(), &master_, ZARO_PTP_DELAY_RESP, id, 4000000 + id);
    }
  }

  ZARO_TIMESYNC_PARAMETERS master_;
  ZARO_TIMESYNC_PARAMETERS slave_;
};

struct Progress {
  ZARO_TIMESYNC_PARAMETERS* record;
  ZARO_EVENT* stop;
  std::atomic<bool>* slave_done;
  u64 exchanges;
};

// The slave stops after its exchanges; the master once the slave is done.
void SlaveProgress(void* Context) {
  auto* p = static_cast<Progress*>(Context);
  if (p->record->DelayRespReceived >= p->exchanges) {
    *p->stop = ZARO_STOP_REQUESTED;
    p->slave_done->store(true);
  }
}
void MasterProgress(void* Context) {
  auto* p = static_cast<Progress*>(Context);
  if (p->slave_done->load()) *p->stop = ZARO_STOP_REQUESTED;
}

// Keeps master and slave in step. The master spins, and its Sync interval
// is counted in reads of the wire's clock, so a slave that is descheduled
// meanwhile would find a newer Sync queued before every Delay_Resp. The
// master reads its clock (to decide on the next Sync) only once the slave
// has sent a Delay_Req for every Sync the master sent: the answer to it
// is then queued before the next Sync.
struct Lockstep {
  static inline Port* master = nullptr;
  static inline Port* slave = nullptr;
  static inline std::atomic<bool>* slave_done = nullptr;

  // The frames of one message type a port sent (the PTP header, with the
  // type first, follows the 14-byte Ethernet header).
  static u32 CountSent(const Port& From, u8 Type) {
    u32 n = 0;
    for (const Frame& f : From.sent) n += f.bytes.size() > 14 && f.bytes[14] == Type ? 1 : 0;
    return n;
  }
  static bool SlaveInStep() {
    std::lock_guard<std::recursive_mutex> lock(WireMutex());
    return CountSent(*slave, ZARO_PTP_DELAY_REQ) >= CountSent(*master, ZARO_PTP_SYNC);
  }
  static NAL_STATUS ClockRead(NAL_ADAPTER_HANDLE h, u64* Clock) {
    if (&P(h) == master) {
      while (!slave_done->load() && !SlaveInStep()) sim::Clock::Get().SleepForUs(10);
    }
    return wiretest::ClockRead(h, Clock);
  }
};

TEST_F(TimesyncTest, SlaveMeasuresThePathDelayAndTheMastersOffset) {
  a_.clock_base = 5000000;
  b_.clock_base = 1000000;
  std::atomic<bool> slave_done{false};
  ZARO_EVENT master_stop = 0;
  ZARO_EVENT slave_stop = 0;
  Progress master{&master_, &master_stop, &slave_done, 0};
  Progress slave{&slave_, &slave_stop, &slave_done, 4};
  ASSERT_EQ(_ZaroRegisterTxRxCallback(A(), MasterProgress, 1, &master), 0u);
  ASSERT_EQ(_ZaroRegisterTxRxCallback(B(), SlaveProgress, 1, &slave), 0u);
  Lockstep::master = &a_;
  Lockstep::slave = &b_;
  Lockstep::slave_done = &slave_done;
  a_.adapter.slots().GetTimesyncClock = Lockstep::ClockRead;
  ZARO_STATUS master_status = 1;
  std::thread master_thread = sim::Clock::Get().Spawn(
      [&] { master_status = _ZaroGenericTestTimesyncMasterMode(A(), &master_, &master_stop); });
  const ZARO_STATUS slave_status = _ZaroGenericTestTimesyncSlaveMode(B(), &slave_, &slave_stop);
  {
    sim::IdleScope idle;
    master_thread.join();
  }
  // Both end on their stop flag; their status is that of the last receive.
  EXPECT_NE(slave_status, 1u);
  EXPECT_NE(master_status, 1u);
  EXPECT_GE(slave_.DelayRespReceived, 4u);
  EXPECT_GE(master_.DelayRespSent, 4u);
  EXPECT_EQ(slave_.MeanPathDelay, static_cast<s64>(kPathDelay));
  ASSERT_GE(b_.clock_adjustments.size(), 4u);
  for (s64 offset : b_.clock_adjustments) EXPECT_EQ(offset, 4000000);
  // Every three offsets fill the buffer; their average, below the 64 s
  // threshold, goes into the increment.
  ASSERT_FALSE(b_.increments.empty());
  EXPECT_EQ(b_.increments[0].second, 4000000u);
}

TEST_F(TimesyncTest, SlaveIgnoresAStaleDelayResponseAndNeverAdjustsWithoutFollowUp) {
  // What a master would send: Sync 5, a Delay_Resp for 4, no Follow_Up.
  _ZaroSendTimesyncPacket(A(), &master_, 0, 5, 0);
  _ZaroSendTimesyncPacket(A(), &master_, 9, 4, 1234);
  _ZaroSendTimesyncPacket(A(), &master_, 9, 5, 1234);
  ASSERT_EQ(b_.rx[0].size(), 3u);
  EXPECT_EQ(RunOnQueuedFrames(b_, &slave_, _ZaroGenericTestTimesyncSlaveMode),
            NAL_NO_RECEIVE_PENDING);
  EXPECT_EQ(slave_.SyncReceived, 1u);
  EXPECT_EQ(slave_.SequenceId, 5u);
  EXPECT_EQ(slave_.DelayRespReceived, 1u) << "only the response for the current sequence";
  EXPECT_EQ(slave_.T1, 0u);
  EXPECT_TRUE(b_.clock_adjustments.empty());
  EXPECT_TRUE(b_.sent.empty()) << "no Delay_Req without a Follow_Up";
}

// Each run fills a buffer of its own size: neither a smaller buffer of an
// earlier run nor one the caller has freed is written to.
TEST_F(TimesyncTest, EverySlaveRunAllocatesItsAdjustmentBuffer) {
  slave_.AdjustmentBufferSize = 1;
  QueueExchanges(1, 1);
  RunOnQueuedFrames(b_, &slave_, _ZaroGenericTestTimesyncSlaveMode);
  ZARO_TIMESYNC_ADJUSTMENT* first = slave_.AdjustmentBuffer;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0].T1, 3000001u);

  slave_.AdjustmentBufferSize = 4;
  QueueExchanges(10, 4);
  RunOnQueuedFrames(b_, &slave_, _ZaroGenericTestTimesyncSlaveMode);
  ZARO_TIMESYNC_ADJUSTMENT* second = slave_.AdjustmentBuffer;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(b_.clock_adjustments.size(), 5u);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(second[i].T1, 3000010u + i) << i;
  EXPECT_EQ(slave_.AdjustmentCount, 0u) << "the full buffer was summed";
  NalFreeMemory(first, __FILE__, __LINE__);

  // The caller frees the buffer and leaves its address on the record.
  NalFreeMemory(second, __FILE__, __LINE__);
  QueueExchanges(20, 2);
  RunOnQueuedFrames(b_, &slave_, _ZaroGenericTestTimesyncSlaveMode);
  ASSERT_NE(slave_.AdjustmentBuffer, nullptr);
  EXPECT_EQ(slave_.AdjustmentCount, 2u);
  EXPECT_EQ(slave_.AdjustmentBuffer[1].T1, 3000021u);
}

TEST_F(TimesyncTest, SlaveWithoutAnAdjustmentBufferDoesNotRun) {
  slave_.AdjustmentBufferSize = 0;
  QueueExchanges(1, 1);
  EXPECT_EQ(RunOnQueuedFrames(b_, &slave_, _ZaroGenericTestTimesyncSlaveMode), 1u);
  EXPECT_EQ(slave_.SyncReceived, 0u);
  EXPECT_EQ(b_.rx[0].size(), 3u);
  EXPECT_EQ(slave_.AdjustmentBuffer, nullptr);
}

// The master answers a Delay_Req with the request's sequence id, not with
// the id of the last Sync it sent.
TEST_F(TimesyncTest, DelayResponseEchoesTheRequestsSequenceId) {
  master_.SequenceId = 40;
  _ZaroSendTimesyncPacket(B(), &slave_, ZARO_PTP_DELAY_REQ, 7, 0);
  ASSERT_EQ(a_.rx[0].size(), 1u);
  RunOnQueuedFrames(a_, &master_, _ZaroGenericTestTimesyncMasterMode);
  EXPECT_EQ(master_.DelayReqReceived, 1u);
  EXPECT_EQ(master_.DelayRespSent, 1u);
  const Frame* response = nullptr;
  for (const Frame& f : a_.sent) {
    if (f.bytes[14] == ZARO_PTP_DELAY_RESP) response = &f;
  }
  ASSERT_NE(response, nullptr);
  const u8* ptp = response->bytes.data() + 14;
  EXPECT_EQ(ptp[30] | ptp[31] << 8, 7);
}

}  // namespace
}  // namespace wiretest
