// Free transmit descriptors and ready receive descriptors under every
// resource-calculation method, the free-descriptor rule of a send, the
// head write-back check, the confirm timeout and the pool-buffer bound.
#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace dovra_module_rings_count_test {
namespace {

constexpr u16 kDevice = nalids::dovra::kBBackplane[0];
constexpr u32 kTxRing = 32;  // queue 0's default ring
constexpr u32 kRxRing = 64;

class DovraRingsMethodTest : public DovraRingsTest, public testing::WithParamInterface<u32> {};

// Methods 0 and 1 walk the done bits, 2 reads head and tail, 4 the head
// write-back word: all agree on a fresh ring, on one the hardware holds
// and on one it has completed.
TEST_P(DovraRingsMethodTest, TransmitCountAgreesOnEveryRingState) {
  Bring(kDevice, kLegacy, kLegacy, GetParam());
  MacLoopback();
  EXPECT_EQ(TxDescriptorsFree(), kTxRing - 1);
  for (u32 i = 0; i < 5; i++) {
    std::vector<u8> f = Frame(64, static_cast<u8>(i));
    ASSERT_EQ(Send(f), NAL_SUCCESS);
  }
  EXPECT_EQ(TxDescriptorsFree(), kTxRing - 1);
  // Every buffer of a completed frame is back in the pool.
  u32 total = 0;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &total), NAL_SUCCESS);
  EXPECT_EQ(total, kTxRing - 1);
  for (u32 i = 0; i < kTxRing; i++) EXPECT_EQ(TxQueue().BufferIndexTable[i], NAL_DOVRA_BUFFER_NONE);

  HoldTransmit();
  for (u32 i = 0; i < 7; i++) {
    std::vector<u8> f = Frame(64);
    ASSERT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS);
  }
  EXPECT_EQ(TxDescriptorsFree(), kTxRing - 1 - 7);
}

INSTANTIATE_TEST_SUITE_P(Methods, DovraRingsMethodTest, testing::Values(0u, 1u, 2u, 4u));

// Methods 0 and 1 count by the done bits, 2 by head and tail: with the
// hardware holding three frames whose done bits are then written, the
// write-back count takes them as free and gives their buffers back, head
// and tail still count them in flight. Frames completed without a confirm
// have their buffers given back by the count under every method.
TEST_F(DovraRingsTest, CountsByDoneBitsOrByHeadAndTail) {
  struct Case {
    u32 method;
    u32 free;
  };
  for (const Case& c : {Case{0, kTxRing - 1}, Case{1, kTxRing - 1}, Case{2, kTxRing - 4}}) {
    SCOPED_TRACE(c.method);
    Bring(kDevice, kLegacy, kLegacy, c.method);
    HoldTransmit();
    std::vector<u8> f = Frame(64);
    const u32 pool_free = _NalGetFreeTransmitBufferCount(adapter());
    for (u32 i = 0; i < 3; i++) ASSERT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS);
    for (u32 i = 0; i < 3; i++) static_cast<u8*>(TxQueue().RingVirtualAddress)[16 * i + 12] |= 1;
    EXPECT_EQ(TxDescriptorsFree(), c.free);
    EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()),
              c.free == kTxRing - 1 ? pool_free : pool_free - 3);
    CloseMachine();
  }
  for (u32 method : {0u, 2u, 4u}) {
    SCOPED_TRACE(method);
    Bring(kDevice, kLegacy, kLegacy, method);
    MacLoopback();
    const u32 pool_free = _NalGetFreeTransmitBufferCount(adapter());
    std::vector<u8> f = Frame(64);
    for (u32 i = 0; i < 5; i++) ASSERT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS);
    for (u32 i = 0; i < 5; i++) ASSERT_FALSE(Take().empty()) << i;
    EXPECT_EQ(TxDescriptorsFree(), kTxRing - 1);
    EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), pool_free);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(TxQueue().BufferIndexTable[i], NAL_DOVRA_BUFFER_NONE);
    CloseMachine();
  }
}

// Head and tail arithmetic on a tail register outside the ring fails with
// a count of 0.
TEST_F(DovraRingsTest, HeadTailCountRefusesATailOutsideTheRing) {
  Bring(kDevice, kLegacy, kLegacy, NAL_RESOURCE_METHOD_HEAD_TAIL);
  regs().Poke(NalDovraTxQueueRegister(0, NAL_DOVRA_TDT), kTxRing);
  u32 n = 0xDEAD;
  EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &n), NAL_HARDWARE_FAILURE);
  EXPECT_EQ(n, 0u);
}

TEST_F(DovraRingsTest, SendNeedsFourFreeDescriptorsOrThreeAtEndOfPacket) {
  Bring(kDevice);
  HoldTransmit();
  std::vector<u8> f = Frame(64);
  for (u32 i = 0; i < kTxRing - 4; i++) {
    ASSERT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS) << i;
  }
  ASSERT_EQ(TxDescriptorsFree(), 3u);
  u32 middle = 0;  // no end of packet
  EXPECT_EQ(NalTransmitData(handle(), f.data(), 64, &middle), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS);
  EXPECT_EQ(TxDescriptorsFree(), 2u);
  EXPECT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(TxQueue().NextToUse, kTxRing - 3);
}

// A frame with data counts the free pool buffers too: with three left the
// frame needs its end of packet, as with three descriptors.
TEST_F(DovraRingsTest, SendCountsTheFreeBuffersAsWellAsTheDescriptors) {
  Bring(kDevice);
  HoldTransmit();
  NAL_TRANSMIT_BUFFER_POOL& pool = adapter()->TransmitBufferPool;
  ASSERT_GT(pool.Count, 3u);
  for (u32 i = 0; i + 3 < pool.Count; i++) {
    ASSERT_NE(_NalAcquireTransmitBuffer(adapter(), 0), NAL_TRANSMIT_BUFFER_NONE) << i;
  }
  const u32 descriptors = TxDescriptorsFree();
  ASSERT_GT(descriptors, 3u);
  EXPECT_EQ(TxQueue().FreeCount, descriptors);  // the count kept in the record
  std::vector<u8> f = Frame(64);
  u32 middle = 0;  // no end of packet
  EXPECT_EQ(NalTransmitData(handle(), f.data(), 64, &middle), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(TxQueue().FreeCount, 3u);  // the send's count: the lesser, the buffers
  EXPECT_EQ(NalTransmitData(handle(), f.data(), 64, nullptr), NAL_SUCCESS);
}

TEST_F(DovraRingsTest, HeadWriteBackOutsideTheRingFails) {
  Bring(kDevice, kLegacy, kLegacy, NAL_RESOURCE_METHOD_HEAD_WRITEBACK);
  // Head write-back was switched on when the queue was programmed.
  EXPECT_EQ(Read(NalDovraTxQueueRegister(0, NAL_DOVRA_TDWBAL)),
            static_cast<u32>(TxQueue().HeadWriteBackPhysicalAddress) | 1);
  for (u32 head : {kTxRing, kTxRing + 1, 0xFFFFFFFFu}) {
    *TxQueue().HeadWriteBackVirtualAddress = head;
    u32 n = 0xDEAD;
    EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &n), NAL_HEAD_WRITEBACK_FAILED);
    EXPECT_EQ(n, 0u);
  }
}

TEST_F(DovraRingsTest, ConfirmTimesOutWhileTheHardwareHoldsTheFrame) {
  for (u32 method : {0u, 4u}) {
    SCOPED_TRACE(method);
    Bring(kDevice, kLegacy, kLegacy, method);
    HoldTransmit();
    std::vector<u8> f = Frame(64);
    EXPECT_EQ(Send(f), NAL_TRANSMIT_TIMEOUT);
    // The buffer stays with the descriptor in flight.
    EXPECT_NE(TxQueue().BufferIndexTable[0], NAL_DOVRA_BUFFER_NONE);
    CloseMachine();
  }
}

TEST_F(DovraRingsTest, FrameLargerThanAPoolBufferIsRefusedBeforeAnythingIsQueued) {
  Bring(kDevice);
  MacLoopback();
  const u32 room = adapter()->TransmitBufferPool.BufferSize;
  ASSERT_EQ(room, 16384u);
  std::vector<u8> big = Frame(room + 1);
  const u32 tail = Read(NalDovraTxQueueRegister(0, NAL_DOVRA_TDT));
  EXPECT_EQ(NalTransmitData(handle(), big.data(), room + 1, nullptr), NAL_INVALID_PARAMETER);
  u32 desc[4] = {0, 0, NAL_DOVRA_TX_LEGACY_COMMAND | NAL_DOVRA_TX_EOP, 0};
  EXPECT_EQ(NalTransmitDataOnQueueAndConfirmEx(handle(), 0, big.data(), room + 1, kWait, 0, desc),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), big.data(), room + 1, kWait, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(TxQueue().NextToUse, 0u);
  EXPECT_EQ(Read(NalDovraTxQueueRegister(0, NAL_DOVRA_TDT)), tail);
  u32 total = 0;
  ASSERT_EQ(NalGetTransmitResourceCount(handle(), &total), NAL_SUCCESS);
  EXPECT_EQ(total, kTxRing - 1);
  // A frame of exactly one buffer goes.
  std::vector<u8> full = Frame(room);
  EXPECT_EQ(Send(full), NAL_SUCCESS);
  EXPECT_EQ(Take(), full);
}

// Head/tail arithmetic on the receive ring: the hardware owns head to
// tail - 1 and the tail's slot is withheld, so a fresh ring has nothing
// ready and every completed frame counts once.
TEST_F(DovraRingsTest, ReceiveCountsAgreeBetweenDoneBitsAndHeadTail) {
  for (u32 method : {1u, 2u}) {
    SCOPED_TRACE(method);
    Bring(kDevice, kLegacy, kLegacy, 0, method);
    MacLoopback();
    EXPECT_EQ(RxReady(), 0u);
    for (u32 i = 0; i < 5; i++) {
      std::vector<u8> f = Frame(64);
      ASSERT_EQ(Send(f), NAL_SUCCESS);
    }
    EXPECT_EQ(RxReady(), 5u);
    EXPECT_EQ(RxQueue().ReadyCount, 5u);  // kept in the record
    ASSERT_FALSE(Take().empty());
    ASSERT_FALSE(Take().empty());
    EXPECT_EQ(RxReady(), 3u);
    // Around the ring: the tail passes the end.
    for (u32 round = 0; round < kRxRing; round++) {
      std::vector<u8> f = Frame(64);
      ASSERT_EQ(Send(f), NAL_SUCCESS);
      ASSERT_FALSE(Take().empty());
    }
    EXPECT_EQ(RxReady(), 3u);
    while (!Take().empty()) {
    }
    EXPECT_EQ(RxReady(), 0u);
    CloseMachine();
  }
}

TEST_F(DovraRingsTest, ReceiveWithNoFrameLeavesTheRingAlone) {
  Bring(kDevice);
  u32 size = 64;
  u8 buffer[64];
  EXPECT_EQ(NalReceiveData(handle(), buffer, &size, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(RxQueue().NextToClean, 0u);
  EXPECT_EQ(Read(NalDovraRxQueueRegister(0, NAL_DOVRA_RDT)), kRxRing - 1);
  // A legacy descriptor with its end-of-packet bit but without its done bit
  // is not a frame.
  static_cast<u8*>(RxQueue().RingVirtualAddress)[12] = 0x02;
  EXPECT_EQ(NalReceiveData(handle(), buffer, &size, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(RxQueue().NextToClean, 0u);
}

}  // namespace
}  // namespace dovra_module_rings_count_test
}  // namespace dovrarings
