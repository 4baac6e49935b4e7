// Receive pools, the DCE arbiter and the multi-queue receive over a
// loopback whose adapter sorts frames to queues: by the pool address they
// are sent to, or by their VLAN priority.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "zarofeatures.h"

namespace {

using enginetest::Frame;

struct Pools {
  u32 addresses = 4;
  u32 pools = 4;
  u32 per_pool = 1;
  BOOLEAN scaled = FALSE;
  bool enabled = false;
  std::vector<std::vector<u8>> table;  // receive-address entries
  u32 classes = 2;
  bool buffers_split = false;
};
Pools* g_pools = nullptr;
enginetest::Loopback* g_loop = nullptr;
u8 g_mac[6];

u32 AddressCount(NAL_ADAPTER_HANDLE) {
  return g_pools->addresses;
}
NAL_STATUS SetAddress(NAL_ADAPTER_HANDLE, u8* Address, u32 Index) {
  if (g_pools->table.size() <= Index) g_pools->table.resize(Index + 1);
  g_pools->table[Index].assign(Address, Address + 6);
  g_loop->receive_addresses.insert(g_pools->table[Index]);
  return NAL_SUCCESS;
}
NAL_STATUS Capabilities(NAL_ADAPTER_HANDLE, u32* Pools, u32* PerPool, BOOLEAN* Scaled) {
  *Pools = g_pools->pools;
  *PerPool = g_pools->per_pool;
  *Scaled = g_pools->scaled;
  return NAL_SUCCESS;
}
NAL_STATUS QuepartMode(NAL_ADAPTER_HANDLE, BOOLEAN Enable) {
  g_pools->enabled = Enable == TRUE;
  return NAL_SUCCESS;
}
NAL_STATUS ReadMac(NAL_ADAPTER_HANDLE, u8* Mac) {
  memcpy(Mac, g_mac, 6);
  return NAL_SUCCESS;
}
NAL_STATUS Ok(NAL_ADAPTER_HANDLE) {
  return NAL_SUCCESS;
}
NAL_STATUS OkType(NAL_ADAPTER_HANDLE, u32) {
  return NAL_SUCCESS;
}
NAL_STATUS SplitBuffers(NAL_ADAPTER_HANDLE, BOOLEAN Enable, u32* Count) {
  g_pools->buffers_split = Enable == TRUE;
  *Count = g_pools->classes;
  return NAL_SUCCESS;
}

class PoolTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_pools = &pools_;
    g_loop = &loop_;
    memcpy(g_mac, mac(), 6);
    NAL_ADAPTER_INTERFACE& s = adapter_.slots();
    s.GetReceiveAddressCount = AddressCount;
    s.SetReceiveAddress = SetAddress;
    s.GetQuepartCapabilities = Capabilities;
    s.SetQuepartMode = QuepartMode;
    s.ReadAdapterMacAddress = ReadMac;
    s.FreeReceiveResources = Ok;
    s.SetTxDescriptorType = OkType;
    s.SetRxDescriptorType = OkType;
    s.EnableMultiplePacketBuffers = SplitBuffers;
    node_->FamilyTests.ZaroFuncSetupQuepartForTest = _ZaroGenericSetupQuepartForTest;
    loop_.queues = enginetest::kQueues;
    params_.VerifyReceiveData = 0;
  }
  void TearDown() override {
    g_pools = nullptr;
    g_loop = nullptr;
    EngineTest::TearDown();
  }
  // The adapter sorts a frame for pool k to the pool's first queue.
  void SortByPool(bool Misroute = false) {
    loop_.deliver = [this, Misroute](u32, Frame& f, std::deque<Frame>&) {
      u32 queue = 0;
      for (u32 k = 0; k < pools_.table.size(); k++) {
        if (!pools_.table[k].empty() && memcmp(f.bytes.data(), pools_.table[k].data(), 6) == 0) {
          queue = pools_.scaled ? k * pools_.per_pool : k;
        }
      }
      if (Misroute && queue != 0) queue = 0;
      loop_.rx[queue].push_back(f);
    };
  }
  Pools pools_;
};

TEST_F(PoolTest, EveryPoolReceivesOnItsQueue) {
  struct Case {
    u32 pools, per_pool;
    BOOLEAN scaled;
  } cases[] = {{4, 1, FALSE}, {2, 2, TRUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pools);
    pools_ = Pools{};
    pools_.addresses = c.pools;
    pools_.pools = c.pools;
    pools_.per_pool = c.per_pool;
    pools_.scaled = c.scaled;
    pools_.table.assign(1, std::vector<u8>(g_mac, g_mac + 6));
    loop_.sent.clear();
    SortByPool();
    EXPECT_EQ(_ZaroGenericTestQuepart(node(), &params_, nullptr, &stop_), 0u);
    EXPECT_EQ(loop_.sent.size(), 256u);
    EXPECT_FALSE(pools_.enabled) << "pools are off at the end";
    EXPECT_EQ(node_->VfMacRecords, nullptr);
    u8 second[6];
    NalDeriveMacAddress(g_mac, 1, second);
    EXPECT_EQ(memcmp(loop_.sent[1].bytes.data(), second, 6), 0);
  }
}

TEST_F(PoolTest, FrameOnTheWrongQueueFails) {
  pools_.table.assign(1, std::vector<u8>(g_mac, g_mac + 6));
  SortByPool(true);
  EXPECT_EQ(_ZaroGenericTestQuepart(node(), &params_, nullptr, &stop_),
            ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 2u);
  EXPECT_FALSE(pools_.enabled);
}

TEST_F(PoolTest, PoolCountAboveTheAddressesWritesNoAddress) {
  pools_.addresses = 2;
  EXPECT_EQ(_ZaroSetupQuepartPools(node(), nullptr, 4, 1), 0u);
  EXPECT_TRUE(pools_.table.empty());
  EXPECT_TRUE(pools_.enabled);
}

// DCE: a class's frames carry its priority and arrive on queue c x K.
TEST_F(PoolTest, DceClassesArriveOnTheirQueues) {
  auto by_priority = [this](bool Misroute) {
    loop_.deliver = [this, Misroute](u32, Frame& f, std::deque<Frame>&) {
      const u32 priority = f.bytes[14] >> 5;
      loop_.rx[Misroute ? 0 : priority * pools_.classes].push_back(f);
    };
  };
  by_priority(false);
  EXPECT_EQ(_ZaroGenericTestDce(node(), &params_, nullptr, &stop_), 0u);
  EXPECT_EQ(loop_.sent.size(), 1000u);
  EXPECT_EQ(loop_.sent[1].bytes[14] >> 5, 1);
  EXPECT_FALSE(pools_.buffers_split);

  by_priority(true);
  loop_.sent.clear();
  EXPECT_EQ(_ZaroGenericTestDce(node(), &params_, nullptr, &stop_), ZARO_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(loop_.sent.size(), 2u);
  EXPECT_FALSE(pools_.buffers_split);
}

TEST_F(PoolTest, MultiQueueReceiveDrainsTheQueuesInUse) {
  ZARO_RX_QUEUE_COUNTER counters[enginetest::kQueues] = {};
  counters[1].InUse = 1;
  counters[3].InUse = 1;
  node_->RxQueueCounters = counters;
  Frame f{std::vector<u8>(64, 0xAB), 0};
  loop_.rx[1] = {f, f};
  loop_.rx[2] = {f};
  loop_.rx[3] = {f};
  loop_.on_receive = [this](const Frame&) {
    if (loop_.rx[1].empty() && loop_.rx[3].empty()) stop_ = ZARO_STOP_REQUESTED;
  };
  EXPECT_EQ(_ZaroGenericMultiQueueReceive(node(), &stop_), 0u);
  EXPECT_EQ(counters[1].FramesReceived, 2u);
  EXPECT_EQ(counters[3].FramesReceived, 1u);
  EXPECT_EQ(loop_.rx[2].size(), 1u) << "a queue not in use is left alone";
  node_->RxQueueCounters = nullptr;

  enginetest::g_link_up = false;
  node_->RxQueueCounters = counters;
  stop_ = 0;
  EXPECT_EQ(_ZaroGenericMultiQueueReceive(node(), &stop_), NAL_NO_LINK);
  node_->RxQueueCounters = nullptr;
}

}  // namespace
