// The receive-pool and DCE arbiter tests through their entries on an AmbriZ
// adapter of the cabled pair, in PHY loopback, and the multi-queue receive
// of frames the other adapter sends over the wire: the receive side sorts
// frames to the pools' queues by the receive address they match, and to the
// traffic classes' queues by their VLAN priority. Each test fails when the
// model puts a frame on the wrong queue.
#include <set>
#include <thread>

#include "ambri_wire_fixture.h"
#include "zarodiag.h"

namespace ambriwire {
namespace {

constexpr Group kAmbriZ{"AmbriZ", AMBR_DEV_ID(ambr_AmbriZ, 0), PhyKind::kAmbriPhyD};

class PoolTest : public AmbriWireTest {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(kAmbriZ);
  }
  NAL_ADAPTER_HANDLE HandleA() { return A()->AdapterHandle; }
  sim::ambri::AmbriDma& Dma() { return ModelA().dma(); }
  u32 Mrqc() { return static_cast<u32>(ModelA().registers().Peek(sim::ambri::kMrqc)); }

  // The adapter's own link settings with the PHY looping the frames back.
  NAL_LINK_SETTINGS* Loopback() {
    loopback_ = {};
    loopback_.Size = sizeof(loopback_);
    NalGetLinkSettings(HandleA(), &loopback_);
    loopback_.LoopbackMode = ZARO_LOOPBACK_PHY;
    return &loopback_;
  }

  ZARO_EVENT stop_ = 0;
  NAL_LINK_SETTINGS loopback_ = {};
};

TEST_F(PoolTest, QuepartTestFindsEveryFrameOnItsPoolsQueue) {
  u32 pools = 0;
  u32 per_pool = 0;
  BOOLEAN scaled = TRUE;
  ASSERT_EQ(NalGetQuepartCapabilities(HandleA(), &pools, &per_pool, &scaled), NAL_SUCCESS);
  ASSERT_EQ(pools, 8u);
  ASSERT_EQ(scaled, FALSE);

  EXPECT_EQ(ZaroTestQuepart(A(), Loopback(), &stop_), NAL_SUCCESS);
  EXPECT_EQ(Mrqc() & 0x7, 0u) << "the test switches the pools off";

  // Frames that land in the queue after their pool's are missing where
  // the test looks for them.
  ModelA().faults().Set("dma.queue_steering");
  EXPECT_EQ(ZaroTestQuepart(A(), Loopback(), &stop_), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(Mrqc() & 0x7, 0u);
}

TEST_F(PoolTest, DceTestFindsEveryClassOnItsQueue) {
  EXPECT_EQ(ZaroTestDce(A(), Loopback(), &stop_), NAL_SUCCESS);
  EXPECT_EQ(NalGetCurrentRxQueue(HandleA()), 0u) << "the packet buffer is joined again";

  ModelA().faults().Set("dma.queue_steering");
  EXPECT_EQ(ZaroTestDce(A(), Loopback(), &stop_), ZARO_PACKET_FAILED_VALIDATION);
}

// B sends frames to three of A's pool addresses over the wire while A's
// multi-queue receive drains every queue; the frames are counted on the
// queues of their pools and nowhere else.
class MultiQueueTest : public PoolTest, public testing::WithParamInterface<bool> {};

TEST_P(MultiQueueTest, MultiQueueReceiveCountsEveryPoolOnItsQueue) {
  const bool misrouted = GetParam();
  ZARO_TXRX_PARAMETERS params = Traffic(0);
  _ZaroStartAdapterForTest(A(), &params, nullptr, 1);
  _ZaroStartAdapterForTest(B(), &params, nullptr, 1);
  NalSetTransmitUnit(B()->AdapterHandle, TRUE);
  ASSERT_EQ(_ZaroSetupQuepartPools(A(), nullptr, 8, 1), NAL_SUCCESS);
  ASSERT_EQ(ZaroEnableMultiQueueReceive(A(), -1), NAL_SUCCESS);
  ModelA().faults().Set("dma.queue_steering", misrouted);

  ZARO_STATUS status = 0xFFFFFFFF;
  std::thread receiver =
      sim::Clock::Get().Spawn([&] { status = ZaroMultiQueueReceive(A(), nullptr, &stop_); });
  // The receive loop sets its queues up in order and then polls without
  // waiting (so the pauses below pass at real speed); frames sent before
  // it gave the last queue its descriptors could be lost.
  const u32 last_tail =
      sim::ambri::RxQueueRegister(NalGetRxQueueCount(HandleA()) - 1, sim::ambri::kRdt);
  for (int i = 0; i < 10000 && ModelA().registers().Peek(last_tail) == 0; i++) {
    NalDelayMilliseconds(1);
  }
  const std::set<u32> pools = {1, 3, 6};
  ZARO_TXRX_PARAMETERS frame_params = Traffic(1);
  std::vector<u8> frame(ZARO_PACKET_BUFFER_SIZE);
  for (int round = 0; round < 20; round++) {
    for (u32 pool : pools) {
      u8 address[6];
      NalDeriveMacAddress(A()->MacAddress, pool, address);
      const u16 length =
          _ZaroBuildTestPacket(B(), &frame_params, address, 0, nullptr, frame.data());
      NalTransmitDataAndConfirm(B()->AdapterHandle, frame.data(), length, 500, nullptr);
    }
    NalDelayMilliseconds(5);
  }
  ZaroSetEvent(&stop_, ZARO_STOP_REQUESTED);
  {
    sim::IdleScope idle;
    receiver.join();
  }
  EXPECT_EQ(status, NAL_SUCCESS);
  const auto* counters = static_cast<const ZARO_RX_QUEUE_COUNTER*>(A()->RxQueueCounters);
  ASSERT_NE(counters, nullptr);
  for (u32 q = 0; q < NalGetRxQueueCount(HandleA()); q++) {
    const bool expected = pools.count(misrouted ? q - 1 : q) != 0;
    EXPECT_EQ(counters[q].FramesReceived != 0, expected) << "queue " << q;
    EXPECT_LE(counters[q].FramesReceived, 20u) << "queue " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(Steering, MultiQueueTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Misrouted" : "Healthy");
                         });

}  // namespace
}  // namespace ambriwire
