// The Harro module's transmit and receive path against the device model: a
// bare PF brought up with its default VSI (its LAN queue node and a
// default-VSI receive rule), one transmit and one receive queue record, the
// path's operations in their slots.
#include <cstring>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_switch.h"
#include "harro_switch_adv.h"
#include "harro_txrx.h"
#include "nalapi_gen.h"
#include "nalqueues.h"
#include "sim/models/harro_link.h"
#include "sim/models/harro_txrx.h"

namespace {

namespace hm = sim::harro;
using harrofamily::HarroTest;

u64 Load64(const void* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr u8 kOurMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<u8> Frame(size_t size, u8 seed = 1) {
  std::vector<u8> f(size);
  for (size_t i = 0; i < size; i++) f[i] = static_cast<u8>(seed + i * 13);
  std::memcpy(f.data(), kOurMac, 6);
  return f;
}

TEST(HarroTxrxStatus, ReceiveStatusWord) {
  struct Case {
    const char* name;
    u64 w0, w1, w2;
    bool wide;
    u32 status;
  };
  constexpr u64 kDone = 1, kEop = 2, kTag1 = 4;
  const Case cases[] = {
      {"not the last descriptor", 0, kDone | (0x3Full << 19), 0, false, 0},
      {"end of packet", 0, kDone | kEop, 0, false, 1},
      {"error bits 0-5", 0, kDone | kEop | (0x3Full << 19), 0, false,
       1 | 0x100000 | 0x200000 | 0x400000 | 0x40 | 0x20 | 0x1000000},
      {"error bits 6-7 ignored", 0, kDone | kEop | (0xC0ull << 19), 0, false, 1},
      {"first tag", 0xABCDull << 16, kDone | kEop | kTag1, 0, false, 0xABCD0001},
      {"first tag not present", 0xABCDull << 16, kDone | kEop, 0, false, 1},
      {"second tag replaces the first", 0xABCDull << 16, kDone | kEop | kTag1,
       1 | (0x1234ull << 48), true, 0x12340001},
      {"second tag read only in the wide form", 0xABCDull << 16, kDone | kEop | kTag1,
       1 | (0x1234ull << 48), false, 0xABCD0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u64 words[4] = {c.w0, c.w1, c.w2, 0};
    EXPECT_EQ(_NalHarroRxStatusWord(words, c.wide), c.status);
  }
}

class HarroTxrx : public HarroTest {
 protected:
  void SetUp() override {
    HarroTest::SetUp();
    StartMachine();
    hw()->txrx_enabled = 1;
    ASSERT_EQ(harro_init_hw(hw()), HARRO_SUCCESS);
    // The default VSI as the module's VSI set-up leaves it: registered under
    // its number, one LAN queue on traffic class 0, the default-VSI
    // receive rule.
    auto* vsi = static_cast<harro_vsi_ctx*>(harro_malloc(hw(), sizeof(harro_vsi_ctx)));
    ASSERT_NE(vsi, nullptr);
    std::memset(static_cast<void*>(vsi), 0, sizeof(*vsi));
    hw()->vsi_num = hw()->fw_vsi_num;
    vsi->vsi_num = hw()->vsi_num;
    harro_save_vsi_ctx(hw(), hw()->fw_vsi_num, vsi);
    u16 maxq[HARRO_MAX_TRAFFIC_CLASS] = {1};
    ASSERT_EQ(harro_cfg_vsi_lan(hw()->port_info, hw()->fw_vsi_num, 0x1, maxq), HARRO_SUCCESS);
    ASSERT_EQ(harro_cfg_dflt_vsi(hw()->port_info, hw()->fw_vsi_num, true, 1), HARRO_SUCCESS);

    NAL_ADAPTER_STRUCTURE* a = adapter();
    NalInitializeSpinLock(&a->TransmitBufferPool.Lock);
    NAL_ADAPTER_INTERFACE& s = a->NalInterface;
    s.GetTxQueueCount = _NalHarroGetTxQueueCount;
    s.GetRxQueueCount = _NalHarroGetRxQueueCount;
    s.GetCurrentTxQueue = _NalHarroGetCurrentTxQueue;
    s.GetCurrentRxQueue = _NalHarroGetCurrentRxQueue;
    s.SetCurrentTxQueue = _NalHarroSetCurrentTxQueue;
    s.SetCurrentRxQueue = _NalHarroSetCurrentRxQueue;
    s.TransmitDataOnQueue = _NalHarroTransmitData;
    s.TransmitDataAndDescriptorOnQueue = _NalHarroTransmitDataAndDescriptorOnQueue;
    s.TransmitDescriptorOnQueue = _NalHarroTransmitDescriptorOnQueue;
    s.TransmitDataOnQueueAndConfirm = _NalHarroTransmitDataAndConfirm;
    s.GetTransmitDescriptorCountOnQueue = _NalHarroGetTransmitDescriptorCountOnQueue;
    s.GetTransmitResourceCountOnQueue = _NalGenericGetTransmitResourceCountOnQueue;
    s.LoadPackets = _NalHarroLoadPackets;
    s.TransmitPackets = _NalHarroTransmitPackets;
    s.ReceiveDataOnQueue = _NalHarroReceiveData;
    s.ReceiveDataAndDescriptorOnQueue = _NalHarroReceiveDataAndDescriptorOnQueue;
    s.GetReceiveResourceCountOnQueue = _NalHarroGetReceiveResourceCount;
    s.GetMaximumPacketSize = _NalHarroGetMaximumPacketSize;
    s.SetResourceCalculationMethod = _NalHarroSetResourceCalculationMethod;
    hw()->txq = txq_;
    hw()->rxq = rxq_;
    hw()->num_txq = 1;
    hw()->num_rxq = 1;
    (void)_NalHarroGetMaximumPacketSize(handle());
  }

  void TearDown() override {
    if (hw() != nullptr) {
      (void)_NalHarroFreeReceiveResources(handle());
      (void)_NalHarroFreeTransmitResources(handle());
      (void)_NalHarroReleaseCompletionQueue(handle());
      hw()->txq = nullptr;
      hw()->rxq = nullptr;
      harro_deinit_hw(hw());
      NalUninitializeSpinLock(&adapter()->TransmitBufferPool.Lock);
    }
    HarroTest::TearDown();
  }

  HARRO_TX_QUEUE& tx() { return txq_[0]; }
  HARRO_RX_QUEUE& rx() { return rxq_[0]; }
  hm::TxrxControl& txrx() { return *dynamic_cast<hm::TxrxControl*>(model().FindPart("txrx")); }

  // Queue 0 allocated with `d` descriptors and set up in the firmware.
  void UpTx(u32 d = 0) {
    ASSERT_EQ(_NalHarroAllocateTransmitResources(handle(), d, 0), NAL_SUCCESS);
    ASSERT_EQ(_NalHarroSetupTransmitStructuresPerQueue(handle(), 0), NAL_SUCCESS);
  }
  void UpRx(u32 d = 0, u32 type = 0) {
    rx().DescriptorType = type;
    ASSERT_EQ(_NalHarroAllocateReceiveResources(handle(), d, 0), NAL_SUCCESS);
    ASSERT_EQ(_NalHarroSetupReceiveStructuresPerQueue(handle(), 0), NAL_SUCCESS);
  }
  u32 TxTail() { return regs().Peek(NAL_HARRO_TX_TAIL) & 0xFFFFFFFF; }
  u32 PoolFree() { return _NalGetFreeTransmitBufferCount(adapter()); }

  HARRO_TX_QUEUE txq_[1] = {};
  HARRO_RX_QUEUE rxq_[1] = {};
};

TEST_F(HarroTxrx, DefaultAllocations) {
  struct Case {
    u32 asked, descriptors, pool;
  };
  for (const Case c : {Case{0, 128, 128}, Case{0xFFFFFFFF, 128, 128}, Case{100, 104, 100}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_EQ(_NalHarroAllocateTransmitResources(handle(), c.asked, 0), NAL_SUCCESS);
    EXPECT_EQ(tx().DescriptorCount, c.descriptors);
    EXPECT_EQ(adapter()->TransmitBufferPool.Count, c.pool);
    EXPECT_EQ(adapter()->TransmitBufferPool.BufferSize, 9728u);
    EXPECT_NE(tx().DescriptorCache, nullptr);
    EXPECT_NE(tx().HeadWriteBackVirtualAddress, nullptr);
    EXPECT_EQ(tx().RingPhysicalAddress % 4096, 0u);
    ASSERT_EQ(_NalHarroFreeTransmitResources(handle()), NAL_SUCCESS);
    EXPECT_EQ(tx().RingVirtualAddress, nullptr);
    EXPECT_EQ(adapter()->TransmitBufferPool.Count, 0u);
  }
  ASSERT_EQ(_NalHarroAllocateReceiveResources(handle(), 0, 0), NAL_SUCCESS);
  EXPECT_EQ(rx().DescriptorCount, 64u);
  EXPECT_EQ(rx().BufferCount, 64u);
  hw()->rxq = nullptr;
  EXPECT_EQ(_NalHarroAllocateReceiveResources(handle(), 0, 0), NAL_INVALID_PARAMETER);
  hw()->rxq = rxq_;
}

TEST_F(HarroTxrx, FourFreeDescriptorsPassThreeFailWithTheRingUntouched) {
  UpTx(16);
  // Head at 0; next to use 2 leaves 14 free, reported 4; 3 leaves 3.
  struct Case {
    u32 next_to_use;
    NAL_STATUS status;
  };
  for (const Case c : {Case{3, NAL_RESOURCE_NOT_AVAILABLE}, Case{2, NAL_SUCCESS}}) {
    SCOPED_TRACE(c.next_to_use);
    tx().NextToUse = c.next_to_use;
    std::vector<u8> ring_before(static_cast<u8*>(tx().RingVirtualAddress),
                                static_cast<u8*>(tx().RingVirtualAddress) + 16 * 16);
    const u32 pool = PoolFree();
    const u32 tail = TxTail();
    std::vector<u8> f = Frame(60);
    EXPECT_EQ(NalTransmitDataOnQueue(handle(), 0, f.data(), 60, nullptr), c.status);
    if (c.status != NAL_SUCCESS) {
      EXPECT_EQ(tx().FreeCount, 3u);
      EXPECT_EQ(std::memcmp(ring_before.data(), tx().RingVirtualAddress, ring_before.size()), 0);
      EXPECT_EQ(tx().NextToUse, c.next_to_use);
      EXPECT_EQ(TxTail(), tail);
      EXPECT_EQ(PoolFree(), pool);
    } else {
      EXPECT_EQ(tx().FreeCount, 4u);
      EXPECT_EQ(tx().NextToUse, 3u);
      EXPECT_EQ(TxTail(), 3u);
      const u8* d = static_cast<u8*>(tx().RingVirtualAddress) + 16 * 2;
      EXPECT_EQ((Load64(d + 8) >> 34) & 0x3FFF, 60u);
      EXPECT_NE(tx().BufferIndexTable[2], NAL_RING_BUFFER_NONE);
      EXPECT_EQ(PoolFree(), pool - 1);
    }
  }
}

TEST_F(HarroTxrx, ContextDescriptorWaitsForTheNextDataDescriptor) {
  UpTx(16);
  u64 context[2] = {0xABCD, 0x1};
  ASSERT_EQ(NalTransmitDescriptorOnQueue(handle(), 0, reinterpret_cast<u8*>(context)), NAL_SUCCESS);
  EXPECT_EQ(tx().NextToUse, 1u);
  EXPECT_EQ(Load64(static_cast<u8*>(tx().RingVirtualAddress)), 0xABCDu);
  EXPECT_EQ(TxTail(), 0u) << "no tail write for a context descriptor";
  std::vector<u8> f = Frame(64);
  ASSERT_EQ(NalTransmitDataOnQueue(handle(), 0, f.data(), 64, nullptr), NAL_SUCCESS);
  EXPECT_EQ(TxTail(), 2u);
  // Bits 6, 11 and 15 of the caller's descriptor are never sent.
  u64 data[2] = {0, 0x30 | (1ull << 6) | (1ull << 11) | (1ull << 15)};
  ASSERT_EQ(NalTransmitDescriptorOnQueue(handle(), 0, reinterpret_cast<u8*>(data)), NAL_SUCCESS);
  const u8* d = static_cast<u8*>(tx().RingVirtualAddress) + 16 * 2;
  EXPECT_EQ(Load64(d + 8) & ((1ull << 6) | (1ull << 11) | (1ull << 15)), 0u);
}

TEST_F(HarroTxrx, HeadCounting) {
  struct Case {
    u32 entries, head, next_to_use;
    NAL_STATUS status;
    u32 count;
  };
  const Case cases[] = {
      {128, 0, 0, NAL_SUCCESS, 118},  // next to use = head: entries - 10
      {128, 40, 40, NAL_SUCCESS, 118},
      {8, 0, 0, NAL_SUCCESS, 0},        // a ring of 10 or fewer
      {128, 100, 20, NAL_SUCCESS, 70},  // head ahead of next to use
      {128, 20, 100, NAL_SUCCESS, 38},
      {128, 128, 0, NAL_HEAD_WRITEBACK_FAILED, 0},  // head outside the ring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << "/" << c.head << "/" << c.next_to_use);
    UpTx(c.entries);
    tx().NextToUse = c.next_to_use;
    regs().Poke(NAL_HARRO_TX_HEAD, c.head);
    u32 count = 0xDEAD;
    EXPECT_EQ(NalGetTransmitDescriptorCountOnQueue(handle(), 0, &count), c.status);
    EXPECT_EQ(count, c.count);
    ASSERT_EQ(_NalHarroFreeTransmitResources(handle()), NAL_SUCCESS);
  }
}

TEST_F(HarroTxrx, BlastOnAFullRing) {
  UpTx(32);
  std::vector<u8> packets(4 * 100);
  for (size_t i = 0; i < packets.size(); i++) packets[i] = static_cast<u8>(i);
  u32 count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, packets.data(), 400, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 30u) << "entries - 2";
  EXPECT_EQ(TxTail(), 30u);
  EXPECT_EQ(tx().NextToUse, 30u);
  // The packets cycle through the four loaded buffers.
  EXPECT_EQ(tx().BufferIndexTable[0], tx().BufferIndexTable[4]);
  EXPECT_NE(tx().BufferIndexTable[0], tx().BufferIndexTable[1]);
  const u8* d = static_cast<u8*>(tx().RingVirtualAddress) + 16 * 29;
  EXPECT_EQ((Load64(d + 8) >> 34) & 0x3FFF, 100u);
  EXPECT_EQ(Load64(d + 8) & 0x30, 0x30u);

  // A blast that would stop one short of the head steps back one.
  ASSERT_EQ(_NalHarroFreeTransmitResources(handle()), NAL_SUCCESS);
  UpTx(32);
  tx().NextToUse = 5;
  regs().Poke(NAL_HARRO_TX_HEAD, 4);
  count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, packets.data(), 400, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(TxTail(), 2u) << "not 3, one short of head 4";
  EXPECT_EQ(tx().NextToUse, 2u);
}

TEST_F(HarroTxrx, LoadingFewerDescriptorsThanPacketsKeepsNoBuffer) {
  UpTx(16);
  std::vector<u8> packets(10 * 64, 0x33);
  const u32 pool = PoolFree();
  u32 count = 4;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 640, 64, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(PoolFree(), pool - 4) << "only the packets with a descriptor hold a buffer";
}

TEST_F(HarroTxrx, OversizedFrameRefusedBeforeAnythingIsQueued) {
  UpTx(16);
  std::vector<u8> big(9729, 0x5A);
  std::memcpy(big.data(), kOurMac, 6);
  const u32 pool = PoolFree();
  EXPECT_EQ(NalTransmitDataOnQueue(handle(), 0, big.data(), 9729, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(tx().NextToUse, 0u);
  EXPECT_EQ(TxTail(), 0u);
  EXPECT_EQ(PoolFree(), pool);
  u32 count = 1;
  EXPECT_EQ(_NalHarroLoadPackets(handle(), 0, big.data(), 9729, 9729, &count),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(PoolFree(), pool);
  // The largest buffer's worth passes.
  EXPECT_EQ(NalTransmitDataOnQueue(handle(), 0, big.data(), 9728, nullptr), NAL_SUCCESS);
}

TEST_F(HarroTxrx, FramesInMacLoopbackAndThroughThePlugComeBackByteForByte) {
  UpTx(16);
  UpRx(16);
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), true, nullptr), HARRO_SUCCESS);
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      // MAC loopback off, an external plug in the port.
      ASSERT_EQ(harro_aq_set_mac_loopback(hw(), false, nullptr), HARRO_SUCCESS);
      dynamic_cast<hm::LinkControl*>(model().FindPart("link"))->SetPlug(0, true);
      sim::Clock::Get().SleepForUs(500'000);  // the link up
    }
    for (size_t size : {60u, 1514u, 9000u}) {
      SCOPED_TRACE(testing::Message() << (pass == 0 ? "MAC loopback " : "plug ") << size);
      std::vector<u8> f = Frame(size, static_cast<u8>(size));
      ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(handle(), 0, f.data(), static_cast<u32>(size), 10,
                                                 nullptr),
                NAL_SUCCESS);
      u32 ready = 0;
      ASSERT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
      ASSERT_EQ(ready, 1u);
      std::vector<u8> got(10000);
      u32 got_size = static_cast<u32>(got.size());
      u32 status = 0;
      ASSERT_EQ(NalReceiveDataOnQueue(handle(), 0, got.data(), &got_size, &status), NAL_SUCCESS);
      EXPECT_EQ(status, 1u) << "end of packet, no errors";
      ASSERT_EQ(got_size, size);
      got.resize(size);
      EXPECT_EQ(got, f);
    }
  }
}

TEST_F(HarroTxrx, ReceiveTruncationZeroSizeAndNothingReady) {
  UpRx(16);
  u32 size = 100;
  std::vector<u8> got(200, 0xEE);
  EXPECT_EQ(NalReceiveDataOnQueue(handle(), 0, got.data(), &size, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(rx().NextToClean, 0u);
  EXPECT_EQ(got[0], 0xEE);
  const std::vector<u8> f = Frame(300);
  txrx().Receive(0, f);
  txrx().Receive(0, f);
  ASSERT_EQ(NalReceiveDataOnQueue(handle(), 0, got.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(std::memcmp(got.data(), f.data(), 100), 0);
  EXPECT_EQ(got[100], 0xEE) << "nothing past the caller's size";
  // A zero size copies nothing and still hands the descriptor back.
  std::vector<u8> untouched(200, 0xEE);
  size = 0;
  ASSERT_EQ(NalReceiveDataOnQueue(handle(), 0, untouched.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(untouched, std::vector<u8>(200, 0xEE));
  EXPECT_EQ(rx().NextToClean, 2u);
  EXPECT_EQ(regs().Peek(NAL_HARRO_RX_TAIL) & 0xFFFF, 1u) << "descriptor 1 handed back";
  const u8* d = static_cast<u8*>(rx().RingVirtualAddress) + 16;
  EXPECT_EQ(Load64(d), rx().BufferPhysicalAddresses[1]);
  EXPECT_EQ(Load64(d + 8), rx().BufferPhysicalAddresses[1]) << "read format";
}

TEST_F(HarroTxrx, WideDescriptorsWrapAtHalfTheRing) {
  UpRx(512, 1);
  EXPECT_EQ(rx().DescriptorCount, 512u);
  const std::vector<u8> f = Frame(64);
  // The hardware owns 255 of the 256 descriptors.
  for (int i = 0; i < 255; i++) txrx().Receive(0, f);
  u32 ready = 0;
  ASSERT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 255u);
  for (int i = 0; i < 255; i++) {
    u32 size = 64;
    std::vector<u8> got(64);
    ASSERT_EQ(NalReceiveDataOnQueue(handle(), 0, got.data(), &size, nullptr), NAL_SUCCESS) << i;
  }
  EXPECT_EQ(rx().NextToClean, 255u);
  txrx().Receive(0, f);
  txrx().Receive(0, f);
  ASSERT_EQ(NalGetReceiveResourceCountOnQueue(handle(), 0, &ready), NAL_SUCCESS);
  EXPECT_EQ(ready, 2u) << "descriptor 255, then 0";
  u64 descriptor[4] = {};
  u32 size = 0;
  ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 0, nullptr, &size, nullptr,
                                               reinterpret_cast<u8*>(descriptor)),
            NAL_SUCCESS);
  EXPECT_EQ(rx().NextToClean, 0u) << "wrapped at 256";
  EXPECT_EQ(descriptor[1] >> 38, 64u);
  // Descriptor 255 uses buffer 510; its read format clears words 2 and 3.
  const u8* d = static_cast<u8*>(rx().RingVirtualAddress) + 32 * 255;
  EXPECT_EQ(Load64(d), rx().BufferPhysicalAddresses[510]);
  EXPECT_EQ(Load64(d + 16), 0u);
}

TEST_F(HarroTxrx, ReceiveQueueEnableDisableAndFree) {
  UpRx(16);
  EXPECT_TRUE(_NalHarroIsQueueEnabled(handle(), 0, FALSE));
  EXPECT_EQ(_NalHarroFreeReceiveResourcesPerQueue(handle(), 0), NAL_QUEUE_DISABLE_FAILED)
      << "an enabled queue is not freed";
  EXPECT_NE(rx().RingVirtualAddress, nullptr);
  ASSERT_EQ(_NalHarroDisableRxQueue(handle(), 0), NAL_SUCCESS);
  EXPECT_FALSE(_NalHarroIsQueueEnabled(handle(), 0, FALSE));
  ASSERT_EQ(_NalHarroFreeReceiveResourcesPerQueue(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(rx().RingVirtualAddress, nullptr);
  EXPECT_EQ(rx().BufferCount, 0u);
  EXPECT_EQ(_NalHarroFreeReceiveResourcesPerQueue(handle(), 1), NAL_RESOURCE_NOT_AVAILABLE);
  // A queue that never shows enabled fails its set-up after the polls.
  model().faults().Set("txrx.rx_never_enables");
  ASSERT_EQ(_NalHarroAllocateReceiveResources(handle(), 16, 0), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroSetupReceiveStructuresPerQueue(handle(), 0), NAL_QUEUE_ENABLE_FAILED);
  // Types above 1 are refused; another type re-runs the set-up.
  model().faults().Clear("txrx.rx_never_enables");
  EXPECT_EQ(_NalHarroSetRxDescriptorType(handle(), 2), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalHarroSetRxDescriptorType(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(_NalHarroGetRxDescriptorType(handle()), 1u);
  EXPECT_TRUE(_NalHarroIsQueueEnabled(handle(), 0, FALSE));
}

TEST_F(HarroTxrx, ResourceMethods) {
  struct Case {
    NAL_RESOURCE_CALCULATION_METHOD method;
    BOOLEAN transmit;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {NAL_RESOURCE_METHOD_COMPLETION_QUEUE, FALSE, NAL_INVALID_PARAMETER},
      {NAL_RESOURCE_METHOD_HEAD_TAIL, TRUE, NAL_INVALID_PARAMETER},
      {NAL_RESOURCE_METHOD_HEAD_WRITEBACK, FALSE, NAL_INVALID_PARAMETER},
      {NAL_RESOURCE_METHOD_DESCRIPTOR_WRITEBACK, FALSE, NAL_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    adapter()->RxResourceMethod = NAL_RESOURCE_METHOD_DEFAULT;
    adapter()->TxResourceMethod = NAL_RESOURCE_METHOD_DEFAULT;
    EXPECT_EQ(_NalHarroSetResourceCalculationMethod(handle(), c.method, c.transmit), c.status);
    if (c.status != NAL_SUCCESS) {
      EXPECT_EQ(adapter()->RxResourceMethod, NAL_RESOURCE_METHOD_DEFAULT);
      EXPECT_EQ(adapter()->TxResourceMethod, NAL_RESOURCE_METHOD_DEFAULT);
      EXPECT_EQ(hw()->cq_initialized, 0);
    }
  }
  EXPECT_EQ(_NalHarroGetSupportedResourceCalculationMethods(handle(), TRUE), 9u);
  EXPECT_EQ(_NalHarroGetSupportedResourceCalculationMethods(handle(), FALSE), 1u);
}

TEST_F(HarroTxrx, CompletionQueueTransmitCountsByTheHead) {
  // An id in use by another owner is passed by.
  regs().Poke(NAL_HARRO_CQ_BASE_LOW, 0x1000);
  ASSERT_EQ(
      _NalHarroSetResourceCalculationMethod(handle(), NAL_RESOURCE_METHOD_COMPLETION_QUEUE, TRUE),
      NAL_SUCCESS);
  ASSERT_EQ(hw()->cq_initialized, 1);
  EXPECT_EQ(hw()->cq_id, 1u);
  EXPECT_EQ(regs().Peek(NAL_HARRO_CQ_LENGTH + 4) & 0xFFFF, 32u);
  EXPECT_EQ(regs().Peek(NAL_HARRO_CQ_PORT + 4) & 0xFFFF, 0x4000u);
  EXPECT_EQ(adapter()->NalInterface.GetTransmitDescriptorCountOnQueue,
            _NalHarroGetTransmitDescriptorCountOnQueueCq);
  UpTx(16);
  UpRx(16);
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), true, nullptr), HARRO_SUCCESS);
  for (int i = 0; i < 20; i++) {  // more than the ring: the count frees what completed
    std::vector<u8> f = Frame(80, static_cast<u8>(i));
    ASSERT_EQ(NalTransmitDataOnQueueAndConfirm(handle(), 0, f.data(), 80, 10, nullptr), NAL_SUCCESS)
        << i;
    EXPECT_EQ(tx().FreeCount, 6u) << "16 free less the reserve, recorded";
    u32 size = 100;
    std::vector<u8> got(100);
    ASSERT_EQ(NalReceiveDataOnQueue(handle(), 0, got.data(), &size, nullptr), NAL_SUCCESS);
    got.resize(size);
    EXPECT_EQ(got, f);
  }
  // Back to the head method; the completion queue stays until released.
  ASSERT_EQ(_NalHarroSetResourceCalculationMethod(handle(), NAL_RESOURCE_METHOD_DEFAULT, TRUE),
            NAL_SUCCESS);
  EXPECT_EQ(hw()->cq_initialized, 1);
  u32 count = 0;
  EXPECT_EQ(_NalHarroGetTransmitDescriptorCountOnQueueCq(handle(), 0, &count),
            NAL_RESOURCE_NOT_AVAILABLE);
  ASSERT_EQ(_NalHarroReleaseCompletionQueue(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(NAL_HARRO_CQ_BASE_LOW + 4) & 0xFFFFFFFF, 0u);
  EXPECT_EQ(hw()->cq_memory, nullptr);
}

}  // namespace
