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
  ZARO_EVENT stop = 0;
  struct Drain {
    Port* port;
    ZARO_EVENT* stop;
  } drain{&b_, &stop};
  _ZaroRegisterTxRxCallback(
      B(),
      [](void* c) {
        auto* d = static_cast<Drain*>(c);
        std::lock_guard<std::recursive_mutex> lock(WireMutex());
        if (d->port->rx[0].empty()) *d->stop = ZARO_STOP_REQUESTED;
      },
      1, &drain);
  EXPECT_EQ(_ZaroGenericTestTimesyncSlaveMode(B(), &slave_, &stop), NAL_NO_RECEIVE_PENDING);
  EXPECT_EQ(slave_.SyncReceived, 1u);
  EXPECT_EQ(slave_.SequenceId, 5u);
  EXPECT_EQ(slave_.DelayRespReceived, 1u) << "only the response for the current sequence";
  EXPECT_EQ(slave_.T1, 0u);
  EXPECT_TRUE(b_.clock_adjustments.empty());
  EXPECT_TRUE(b_.sent.empty()) << "no Delay_Req without a Follow_Up";
}

}  // namespace
}  // namespace wiretest
