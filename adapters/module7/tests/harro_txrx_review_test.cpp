// Review of the transmit and receive path on an adapter opened for traffic
// through the module's own open: the confirm poll's count, the pool buffer
// a confirmed descriptor gives back, the descriptor write-back method's
// count, an add-queue answer "already exists", and the 32-byte receive
// ring's set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_family.h"
#include "harro_i.h"
#include "harro_txrx.h"
#include "nalapi_gen.h"

namespace harro_txrx_review_test {
namespace {

constexpr u32 kTxRxFlags = 0x80000000;

// The receive status word's error bits, one at a time.
TEST(HarroTxrxReviewStatus, EachErrorBitHasItsStatusBit) {
  const u32 expected[6] = {0x100000, 0x200000, 0x400000, 0x40, 0x20, 0x1000000};
  for (u32 bit = 0; bit < 6; bit++) {
    const u64 words[4] = {0, NAL_HARRO_RXD_EOP | u64{1} << (NAL_HARRO_RXD_ERROR_SHIFT + bit), 0, 0};
    EXPECT_EQ(_NalHarroRxStatusWord(words, false), 1u | expected[bit]) << bit;
  }
}

class HarroTxrxReview : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    StartAndOpen(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}}, kTxRxFlags);
  }
  NAL_ADAPTER_HANDLE h() { return handle(); }
  NAL_ADAPTER_STRUCTURE* adapter() { return _NalHandleToStructurePtr(handle()); }
  std::vector<u8> Frame() {
    std::vector<u8> f(128, 0x5A);
    std::memset(f.data(), 0xFF, 6);
    return f;
  }
};

// The confirm polls P + 1 times: with P = 0 a descriptor already done is
// still seen.
TEST_F(HarroTxrxReview, ConfirmPollsOnceMoreThanAsked) {
  ASSERT_NE(h(), nullptr);
  std::vector<u8> f = Frame();
  EXPECT_EQ(
      _NalHarroTransmitDataAndConfirm(h(), 0, f.data(), static_cast<u32>(f.size()), 0, nullptr),
      NAL_SUCCESS);
}

// The confirm gives the done descriptor's pool buffer back at once: after
// each confirmed frame the pool is as full as before it.
TEST_F(HarroTxrxReview, ConfirmGivesThePoolBufferBack) {
  ASSERT_NE(h(), nullptr);
  std::vector<u8> f = Frame();
  const u32 before = _NalGetFreeTransmitBufferCount(adapter());
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(
        NalTransmitDataOnQueueAndConfirm(h(), 0, f.data(), static_cast<u32>(f.size()), 10, nullptr),
        NAL_SUCCESS);
    EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), before) << i;
  }
}

// The descriptor write-back method counts no free descriptors.
TEST_F(HarroTxrxReview, DescriptorWriteBackMethodCountsNone) {
  ASSERT_NE(h(), nullptr);
  ASSERT_EQ(NalSetResourceCalculationMethod(h(), 1, TRUE), NAL_SUCCESS);
  u32 count = 0xA5A5;
  EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(h(), 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 0u);
}

// An add-queue answer "already exists" (firmware code 13) is success.
TEST_F(HarroTxrxReview, AddQueueAlreadyExistsIsSuccess) {
  ASSERT_NE(h(), nullptr);
  model().faults().Set("common.txq_exists", 1);
  EXPECT_EQ(_NalHarroSetupTransmitStructuresPerQueue(h(), 0), NAL_SUCCESS);
}

// 32-byte receive descriptors: descriptor i points at buffer 2i.
TEST_F(HarroTxrxReview, WideReceiveRingSetUpUsesEveryOtherBuffer) {
  ASSERT_NE(h(), nullptr);
  ASSERT_EQ(_NalHarroSetRxDescriptorType(h(), 1), NAL_SUCCESS);
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(h(), 0);
  ASSERT_NE(rx, nullptr);
  ASSERT_GE(rx->DescriptorCount, 8u);
  for (u32 i = 0; i < 3; i++) {
    u64 word0 = 0;
    std::memcpy(&word0, static_cast<const u8*>(rx->RingVirtualAddress) + 32 * i, 8);
    EXPECT_EQ(word0, rx->BufferPhysicalAddresses[2 * i]) << i;
  }
}

// A receive set-up again after frames were taken starts at descriptor 0
// and writes the queue's init register.
TEST_F(HarroTxrxReview, ReceiveSetUpAgainStartsAtTheFirstDescriptor) {
  ASSERT_NE(h(), nullptr);
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(h(), 0);
  ASSERT_NE(rx, nullptr);
  rx->NextToClean = 5;
  model().registers(0).Poke(0x292000, 0);
  ASSERT_EQ(_NalHarroSetupReceiveStructuresPerQueue(h(), 0), NAL_SUCCESS);
  EXPECT_EQ(rx->NextToClean, 0u);
  EXPECT_EQ(model().registers(0).Peek(0x292000), 1u) << "the queue's init register";
}

// A blast that reuses its loaded packets holds each buffer once per
// descriptor: once the ring is counted again every buffer is back.
TEST_F(HarroTxrxReview, BlastReusingPacketsGivesEveryBufferBack) {
  ASSERT_NE(h(), nullptr);
  const u32 before = _NalGetFreeTransmitBufferCount(adapter());
  std::vector<u8> packets(2 * 64, 0x33);
  std::memset(packets.data(), 0xFF, 6);
  std::memset(packets.data() + 64, 0xFF, 6);
  u32 count = 6;
  ASSERT_EQ(
      NalTransmitPackets(h(), 0, packets.data(), static_cast<u32>(packets.size()), 64, &count),
      NAL_SUCCESS);
  EXPECT_EQ(count, 6u);
  u32 free = 0;
  ASSERT_EQ(NalGetTransmitDescriptorCountOnQueue(h(), 0, &free), NAL_SUCCESS);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), before);
  // A second blast of the same kind still finds its buffers.
  count = 6;
  EXPECT_EQ(
      NalTransmitPackets(h(), 0, packets.data(), static_cast<u32>(packets.size()), 64, &count),
      NAL_SUCCESS);
  ASSERT_EQ(NalGetTransmitDescriptorCountOnQueue(h(), 0, &free), NAL_SUCCESS);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), before);
}

// A transmit queue is enabled by bit 0 of the transmit-enabled register,
// for every queue alike; a receive queue by its control's status bit 2.
TEST_F(HarroTxrxReview, QueueEnabledBits) {
  ASSERT_NE(h(), nullptr);
  EXPECT_EQ(_NalHarroIsQueueEnabled(h(), 0, TRUE), TRUE);
  EXPECT_EQ(_NalHarroIsQueueEnabled(h(), 0, FALSE), TRUE);
  ASSERT_EQ(_NalHarroDisableRxQueue(h(), 0), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroIsQueueEnabled(h(), 0, FALSE), FALSE);
  // The stop takes the transmit queue away: the register's bit 0 is clear.
  ASSERT_EQ(NalStopAdapter(h()), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroIsQueueEnabled(h(), 0, TRUE), FALSE);
}

// Setting the descriptor type a queue already has sets nothing up again.
TEST_F(HarroTxrxReview, SameDescriptorTypeLeavesTheQueueAlone) {
  ASSERT_NE(h(), nullptr);
  HARRO_RX_QUEUE* rx = _NalHarroRxQueue(h(), 0);
  ASSERT_NE(rx, nullptr);
  rx->NextToClean = 5;
  EXPECT_EQ(_NalHarroSetRxDescriptorType(h(), rx->DescriptorType), NAL_SUCCESS);
  EXPECT_EQ(rx->NextToClean, 5u);
  rx->NextToClean = 0;
}

// A current queue without a record: the ring-size getters store 0.
TEST_F(HarroTxrxReview, RingSizeOfAMissingQueueIsZero) {
  ASSERT_NE(h(), nullptr);
  struct harro_hw* hw = _NalHarroGetHw(h());
  const u32 saved_tx = hw->current_txq, saved_rx = hw->current_rxq;
  hw->current_txq = hw->num_txq;
  hw->current_rxq = hw->num_rxq;
  u32 size = 0xA5A5;
  EXPECT_EQ(_NalHarroGetTransmitDescriptorRingSize(h(), &size), 0xC86A2014u);
  EXPECT_EQ(size, 0u);
  size = 0xA5A5;
  EXPECT_EQ(_NalHarroGetReceiveDescriptorRingSize(h(), &size), 0xC86A2014u);
  EXPECT_EQ(size, 0u);
  hw->current_txq = saved_tx;
  hw->current_rxq = saved_rx;
}

// The completion lookup: the first cache entry of the queue id gives its
// descriptor index and type; another generation is refused.
TEST_F(HarroTxrxReview, CompletionLookupByQueueAndGeneration) {
  ASSERT_NE(h(), nullptr);
  constexpr u32 kId = 3, kQueue = 5;
  sim::RegisterFile& r = model().registers(0);
  r.Poke(NAL_HARRO_CQ_CACHE + 0x800 * 0 + 4 * kId, 7);  // another queue
  r.Poke(NAL_HARRO_CQ_CACHE + 0x800 * 1 + 4 * kId, kQueue | 1u << 15 | 0x123u << 16 | 2u << 29);
  u32 index = 0, type = 0;
  EXPECT_EQ(_NalHarroReadCompletionTypeFromCompletionQueue(h(), kId, kQueue, 1, &index, &type),
            NAL_SUCCESS);
  EXPECT_EQ(index, 0x123u);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(_NalHarroReadCompletionTypeFromCompletionQueue(h(), kId, kQueue, 0, &index, &type),
            0xC86A2014u);
  EXPECT_EQ(_NalHarroReadCompletionTypeFromCompletionQueue(h(), kId, kQueue, 2, &index, &type), 1u);
}

// No free completion-queue id: the switch to method 8 fails and the method
// stays what it was.
TEST_F(HarroTxrxReview, CompletionMethodFailureKeepsThePreviousMethod) {
  ASSERT_NE(h(), nullptr);
  sim::RegisterFile& r = model().registers(0);
  for (u32 id = 0; id < 512; id++) r.Poke(NAL_HARRO_CQ_BASE_LOW + 4 * id, 0x1000);
  ASSERT_EQ(NalSetResourceCalculationMethod(h(), 1, TRUE), NAL_SUCCESS);
  EXPECT_EQ(NalSetResourceCalculationMethod(h(), 8, TRUE), 0xC86A2014u);
  EXPECT_EQ(NalGetResourceCalculationMethod(h(), TRUE), 1u);
  for (u32 id = 0; id < 512; id++) r.Poke(NAL_HARRO_CQ_BASE_LOW + 4 * id, 0);
}

}  // namespace
}  // namespace harro_txrx_review_test
