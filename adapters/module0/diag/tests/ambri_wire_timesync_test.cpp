// The time-sync master and slave tests through the library's entry on two
// cabled AmbriZ adapters: the adapters' own clocks and PTP time-stamp
// latches (the model's) carry the exchange. A healthy pair brings the
// slave's clock to the master's; a master whose transmit latch never fills
// sends no Follow_Up, one whose clock does not move no second Sync, and
// the slave's exchanges stop.
#include <atomic>
#include <cstring>
#include <thread>

#include "ambri_wire_fixture.h"
#include "sim/models/ambri_timesync.h"

namespace ambriwire {
namespace {

inline constexpr Group kAmbriZ{"AmbriZ", AMBR_DEV_ID(ambr_AmbriZ, 0), PhyKind::kAmbriPhyD};
constexpr u32 kTimesyncOffload = 0x10000;
constexpr u64 kMasterAheadNs = 5'000'000;
// Virtual time a run may take once linked: a healthy run ends well before
// its limit; a faulty one polls at real speed until the short limit.
constexpr u64 kHealthyRunLimitNs = 20'000'000'000;
constexpr u64 kFaultyRunLimitNs = 300'000'000;

// Each side's stop rule, checked by the engine on every pass: the slave
// stops after its exchanges, the master once the slave is done; both at a
// time limit counted from the first pass that finds the link up. On that
// pass the master's clock is set ahead of the slave's (the run's start
// reset both clocks; the slave's, starting later, only adds to the lead).
struct Progress {
  ADAPTER_NODE* node;
  sim::ambri::TimesyncPart* peer_clock;  // the other adapter's, read through the model
  ZARO_TIMESYNC_PARAMETERS* record;
  ZARO_EVENT* stop;
  std::atomic<bool>* slave_done;
  std::atomic<bool>* master_started;
  u64 exchanges;  // 0: the master
  u64 limit_ns;
  u64 deadline_ns = ~0ull;
};
void CheckProgress(void* Context) {
  auto* p = static_cast<Progress*>(Context);
  const bool master = p->exchanges == 0;
  if (master) p->master_started->store(true);
  if (p->deadline_ns == ~0ull && _ZaroCheckForValidLinkState(p->node) == TRUE) {
    p->deadline_ns = sim::Clock::Get().NowNs() + p->limit_ns;
    if (master) {
      u64 own = 0;
      NalGetTimesyncClock(p->node->AdapterHandle, &own);
      const u64 raw = p->peer_clock->SystemTime() + kMasterAheadNs - own;
      NalAdjustTimesyncClock(p->node->AdapterHandle, static_cast<u32>(raw),
                             static_cast<s32>(raw >> 32));
    }
  }
  const bool timed_out = sim::Clock::Get().NowNs() > p->deadline_ns;
  if (!master) {
    if (p->record->DelayRespReceived >= p->exchanges || timed_out) {
      p->slave_done->store(true);
      ZaroSetEvent(p->stop, ZARO_STOP_REQUESTED);
    }
  } else if (p->slave_done->load() || timed_out) {
    ZaroSetEvent(p->stop, ZARO_STOP_REQUESTED);
  }
}

class TimesyncWireTest : public AmbriWireTest {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(kAmbriZ);
    for (ZARO_TIMESYNC_PARAMETERS* r : {&master_, &slave_}) {
      memset(r, 0, sizeof(*r));
      r->TxRx = Traffic(0);
      r->TxRx.VerifyReceiveData = 0;
      r->TxRx.EnableOffloads = kTimesyncOffload;
      r->ClockPeriod = NAL_TIME_VALUE{1, 2, 0};     // 1 ns
      r->SyncInterval = NAL_TIME_VALUE{200, 3, 0};  // 200 us
    }
    slave_.TimesyncMode = 1;
    slave_.AdjustmentBufferSize = 4;
  }
  void TearDown() override {
    if (slave_.AdjustmentBuffer != nullptr) {
      NalFreeMemory(slave_.AdjustmentBuffer, __FILE__, __LINE__);
    }
    AmbriWireTest::TearDown();
  }

  static u64 ClockOf(ADAPTER_NODE* node) {
    u64 t = 0;
    NalGetTimesyncClock(node->AdapterHandle, &t);
    return t;
  }

  // Master on A (its own thread) and slave on B through the entry, the
  // master's clock set ahead of the slave's once both run.
  void Run(u64 exchanges, u64 limit_ns) {
    std::atomic<bool> slave_done{false};
    ZARO_EVENT master_stop = 0;
    ZARO_EVENT slave_stop = 0;
    std::atomic<bool> master_started{false};
    Progress master{A(),         &ModelB().timesync(), &master_, &master_stop,
                    &slave_done, &master_started,      0,        limit_ns};
    Progress slave{B(),         &ModelA().timesync(), &slave_,   &slave_stop,
                   &slave_done, &master_started,      exchanges, limit_ns};
    ASSERT_EQ(_ZaroRegisterTxRxCallback(A(), CheckProgress, 1, &master), 0u);
    ASSERT_EQ(_ZaroRegisterTxRxCallback(B(), CheckProgress, 1, &slave), 0u);
    std::thread master_thread = sim::Clock::Get().Spawn(
        [&] { master_status_ = ZaroTestTimesync(A(), &master_, &master_stop); });
    // The slave starts once the master's start is over: the two starts
    // would share the library's allocation path at once.
    while (!master_started.load()) sim::Clock::Get().SleepForNs(1'000'000);
    slave_status_ = ZaroTestTimesync(B(), &slave_, &slave_stop);
    {
      sim::IdleScope idle;
      master_thread.join();
    }
  }

  // Both adapters started for traffic with time sync on (the start's
  // reset clears the clocks, then the offload mode enables time stamping),
  // linked, and the master's clock set ahead of the slave's.
  void StartWithClocksApart() {
    for (ADAPTER_NODE* n : {A(), B()}) {
      ASSERT_EQ(NalSetTimesyncClockPeriod(n->AdapterHandle, master_.ClockPeriod), NAL_SUCCESS);
      ASSERT_EQ(_ZaroStartAdapterForTest(n, &master_.TxRx, nullptr, 1), NAL_SUCCESS);
    }
    for (ADAPTER_NODE* n : {A(), B()}) ASSERT_TRUE(_ZaroWaitForLink(n, nullptr, 10'000, 0));
    const u64 raw = ClockOf(B()) + kMasterAheadNs - ClockOf(A());
    ASSERT_EQ(NalAdjustTimesyncClock(A()->AdapterHandle, static_cast<u32>(raw),
                                     static_cast<s32>(raw >> 32)),
              NAL_SUCCESS);
  }

  ZARO_TIMESYNC_PARAMETERS master_;
  ZARO_TIMESYNC_PARAMETERS slave_;
  ZARO_STATUS master_status_ = 1;
  ZARO_STATUS slave_status_ = 1;
};

TEST_F(TimesyncWireTest, SlaveBringsItsClockToTheMasters) {
  Run(8, kHealthyRunLimitNs);
  EXPECT_NE(slave_status_, 1u);
  EXPECT_NE(master_status_, 1u);
  EXPECT_GE(slave_.DelayRespReceived, 8u);
  EXPECT_GE(master_.SyncSent, 8u);
  EXPECT_GE(master_.DelayRespSent, 8u);
  // The path delay, from the four time stamps of the two adapters' latches.
  EXPECT_GE(slave_.MeanPathDelay, 0);
  // The first correction moved the slave by the master's lead; the clocks
  // now agree well within half of it. The master's clock is read between two
  // reads of the slave's, so the time the reads take (real time, on a loaded
  // machine) does not count as a difference.
  const u64 slave_before = ClockOf(B());
  const u64 master = ClockOf(A());
  const u64 slave_after = ClockOf(B());
  const s64 after = static_cast<s64>(master - (slave_before + (slave_after - slave_before) / 2));
  EXPECT_LT(after < 0 ? -after : after, static_cast<s64>(kMasterAheadNs) / 2);
}

TEST_F(TimesyncWireTest, AMasterWhoseTransmitLatchNeverFillsSendsNoFollowUp) {
  ModelA().faults().Set("timesync.latch_never_fills");
  Run(2, kFaultyRunLimitNs);
  EXPECT_EQ(master_.SyncSent, 0u);
  EXPECT_EQ(master_.FollowUpSent, 0u);
  EXPECT_EQ(slave_.FollowUpReceived, 0u);
  EXPECT_EQ(slave_.DelayRespReceived, 0u);
  EXPECT_GT(static_cast<s64>(ClockOf(A()) - ClockOf(B())),
            static_cast<s64>(kMasterAheadNs) - 100'000)
      << "the slave never adjusted";
}

TEST_F(TimesyncWireTest, AMasterWhoseClockDoesNotMoveStopsSendingSyncs) {
  ModelA().faults().Set("timesync.clock_frozen");
  Run(8, kFaultyRunLimitNs);
  // The sync interval never passes again after the first Sync (or the
  // second, when the clock was set ahead between them).
  EXPECT_GE(master_.SyncSent, 1u);
  EXPECT_LE(master_.SyncSent, 2u);
  EXPECT_LE(slave_.DelayRespReceived, 2u);
}

TEST_F(TimesyncWireTest, ASyncIsStampedOnBothEndsOfTheCable) {
  StartWithClocksApart();
  const u64 slave_before = ClockOf(B());
  ASSERT_EQ(_ZaroSendTimesyncPacket(A(), &master_, ZARO_PTP_SYNC, 0x0102, 0), NAL_SUCCESS);
  const u64 slave_after = ClockOf(B());
  // The master's own time, a master's lead ahead of the slave's.
  EXPECT_GE(master_.TxTimestamp, slave_before + kMasterAheadNs);
  u16 sequence = 0;
  u64 stamp = 0;
  ASSERT_EQ(NalGetTimesyncRxSequenceId(B()->AdapterHandle, &sequence), NAL_SUCCESS);
  EXPECT_EQ(sequence, 0x0102);
  ASSERT_EQ(NalGetTimesyncRxTimestamp(B()->AdapterHandle, &stamp), NAL_SUCCESS);
  EXPECT_GE(stamp, slave_before);
  EXPECT_LE(stamp, slave_after);
  EXPECT_EQ(NalGetTimesyncRxTimestamp(B()->AdapterHandle, &stamp), NAL_TIMESTAMP_NOT_FOUND);
}

}  // namespace
}  // namespace ambriwire
