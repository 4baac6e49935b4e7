// The engine's threaded runs on the cabled pair: the per-queue lock-step
// worker in the adapter's PHY loopback, and the multi-queue receive that
// counts what the other adapter sends until it is stopped.
#include <thread>

#include "ambri_wire_fixture.h"

namespace ambriwire {
namespace {

class ThreadsTest : public AmbriWireTest {
 protected:
  void SetUp() override {
    AmbriWireTest::SetUp();
    Start(kAmbriI);
  }
  NAL_ADAPTER_HANDLE HandleA() { return A()->AdapterHandle; }

  // A started, in PHY loopback, with the node's link state read.
  void LoopA(ZARO_TXRX_PARAMETERS* p) {
    _ZaroStartAdapterForTest(A(), p, nullptr, 1);
    NAL_LINK_SETTINGS settings = {};
    settings.Size = sizeof(settings);
    NalGetLinkSettings(HandleA(), &settings);
    settings.LoopbackMode = ZARO_LOOPBACK_PHY;
    NalResetLink(HandleA(), &settings, nullptr);
    NalSetTransmitUnit(HandleA(), TRUE);
    NalSetReceiveUnit(HandleA(), TRUE);
    ASSERT_TRUE(_ZaroWaitForLink(A(), &stop_, 0, 0));
  }

  // One lock-step worker on queue 0; its result.
  u32 RunWorker(ZARO_TXRX_PARAMETERS* p) {
    NAL_SPIN_LOCK lock;
    ZARO_TXRX_THREAD_CONTEXT* contexts = _ZaroAllocateThreadContexts(A(), &lock, 1);
    if (contexts == nullptr) return 0xFFFFFFFF;
    contexts[0].Node = A();
    contexts[0].Params = p;
    contexts[0].DestinationAddress = A()->MacAddress;
    contexts[0].QueueIndex = 0;
    contexts[0].StopFlag = &stop_;
    _ZaroCreateTxRxThreads(_ZaroGenericTransmitReceiveThread, contexts, 1);
    const u32 result = contexts[0].Result;
    _ZaroFreeThreadContexts(A(), contexts, 1);
    return result;
  }

  ZARO_EVENT stop_ = 0;
};

TEST_F(ThreadsTest, LockStepWorkerRunsItsQueue) {
  ZARO_TXRX_PARAMETERS p = Traffic(40);
  LoopA(&p);
  ZaroClearAdapterStatistics(A());
  EXPECT_EQ(RunWorker(&p), NAL_SUCCESS);
  // The node's totals are folded from the worker's queue record.
  EXPECT_EQ(A()->HardwareStats.PacketsTransmitted, 40u);
  EXPECT_EQ(A()->HardwareStats.PacketsReceived, 40u);
  EXPECT_EQ(A()->VfMacRecords, nullptr);

  ModelA().faults().Set("dma.receive_corruption");
  EXPECT_EQ(RunWorker(&p), ZARO_PACKET_FAILED_VALIDATION);
}

TEST_F(ThreadsTest, MultiQueueReceiveCountsTheFramesOfItsQueues) {
  ZARO_TXRX_PARAMETERS p = Traffic(0);
  _ZaroStartAdapterForTest(A(), &p, nullptr, 1);
  _ZaroStartAdapterForTest(B(), &p, nullptr, 1);
  ASSERT_EQ(ZaroEnableMultiQueueReceive(A(), 0), NAL_SUCCESS);
  ZARO_STATUS status = 0xFFFFFFFF;
  std::thread receiver =
      sim::Clock::Get().Spawn([&] { status = ZaroMultiQueueReceive(A(), nullptr, &stop_); });

  // B sends 25 frames to A once A's receive side is up.
  NalDelayMilliseconds(2000);
  const u64 ring =
      ModelA().registers().Peek(sim::ambri::RxQueueRegister(0, sim::ambri::kRdlen)) / 16;
  const u64 first_tail =
      ModelA().registers().Peek(sim::ambri::RxQueueRegister(0, sim::ambri::kRdt));
  std::vector<u8> frame(ZARO_PACKET_BUFFER_SIZE);
  ZARO_TXRX_PARAMETERS f = Traffic(1);
  const u16 length = _ZaroBuildTestPacket(B(), &f, A()->MacAddress, 0, nullptr, frame.data());
  for (int i = 0; i < 25; i++) {
    ASSERT_EQ(NalTransmitDataAndConfirm(B()->AdapterHandle, frame.data(), length, 500, nullptr),
              NAL_SUCCESS);
  }
  // Until every frame was taken off the ring: the receiver gives each
  // descriptor back by moving the tail (the receiver polls without waiting,
  // so this is time at real speed).
  auto given_back = [&] {
    const u64 tail = ModelA().registers().Peek(sim::ambri::RxQueueRegister(0, sim::ambri::kRdt));
    return (tail + ring - first_tail) % ring;
  };
  for (int i = 0; i < 1000 && given_back() < 25; i++) NalDelayMilliseconds(1);
  ZaroSetEvent(&stop_, ZARO_STOP_REQUESTED);
  {
    sim::IdleScope idle;
    receiver.join();
  }
  EXPECT_EQ(status, NAL_SUCCESS);
  EXPECT_EQ(ZaroGetRxQueuePacketCount(A(), 0), 25u);
}

}  // namespace
}  // namespace ambriwire
