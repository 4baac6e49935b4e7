// The Dovra receive-queue tests and filter set-ups on simulated boards: the
// DovraA receive-queue test, the DCE arbiter and the Quepart/RSS test on
// healthy boards and on boards that steer frames to a wrong queue, the
// five-tuple and cloud-filter set-ups, and the library's five-tuple test
// through its slots.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dovra_d_fixture.h"
#include "dovra_i_stats.h"
#include "nalapi_feat.h"
#include "sim/models/toeplitz.h"
#include "zarofeatures.h"

namespace {
// This program's allocator takes the place of the library's: it refuses
// allocations of one chosen size once as many of them as asked went through.
std::atomic<u32> g_refused_size{0};
std::atomic<u32> g_refused_after{0};
}  // namespace

void* NalAllocateMemory(u32 Size, const char*, u32) {
  if (Size != 0 && Size == g_refused_size.load()) {
    if (g_refused_after.load() == 0) return nullptr;
    g_refused_after--;
  }
  return std::calloc(1, Size);
}

namespace dovradiag {
namespace {

using RxqTest = ZARO_STATUS (*)(ADAPTER_NODE*, ZARO_TXRX_PARAMETERS*, NAL_LINK_SETTINGS*,
                             ZARO_EVENT*);

// The queues of the frames the model's port sent and stored, in order.
struct QueueLog {
  std::mutex mu;
  std::vector<u32> sent, stored;
  void Add(bool transmit, u32 queue) {
    std::lock_guard lock(mu);
    (transmit ? sent : stored).push_back(queue);
  }
};

class DovraRxqTest : public DovraDiagTest {
 protected:
  // A board whose frames come back through an external loopback plug, its
  // queues logged.
  void OpenLooped(u16 device_id) {
    OpenDevice(device_id, {}, kTxRx);
    port().SetLoopbackPlug(true);
    port().SetFrameCounter([this](bool transmit, uint32_t queue, std::span<const uint8_t>) {
      log_.Add(transmit, queue);
    });
  }
  ZARO_STATUS Run(RxqTest test) {
    ZARO_TXRX_PARAMETERS params = {};
    params.IgnoreLinkStatus = 1;
    ZARO_EVENT stop = 0;
    return test(node(), &params, nullptr, &stop);
  }
  NAL_ADAPTER_INTERFACE& ops() { return _NalHandleToStructurePtr(handle())->NalInterface; }
  QueueLog log_;
};

// The receive-queue tests a board of each model offers.
std::vector<RxqTest> TestsOf(NAL_MAC_TYPE mac) {
  if (mac == NAL_DOVRAA) return {_ZaroDovraTestMultipleRxQueuesA};
  return {_ZaroDovraTestDceArbiter, _ZaroDovraTestMultipleRxQueues};
}

class DovraRxqModelTest : public DovraRxqTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraRxqModelTest, ReceiveQueueTestsPassOnAHealthyBoard) {
  OpenLooped(GetParam().device_id);
  for (RxqTest test : TestsOf(GetParam().mac)) EXPECT_EQ(Run(test), NAL_SUCCESS);
  EXPECT_FALSE(log_.stored.empty());
  EXPECT_EQ(log_.sent.size(), log_.stored.size());
}

TEST_P(DovraRxqModelTest, FramesOnTheNextQueueFailValidation) {
  OpenLooped(GetParam().device_id);
  port().faults().Set("dma.queue_steering_shift");
  for (RxqTest test : TestsOf(GetParam().mac))
    EXPECT_EQ(Run(test), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraRxqModelTest, testing::ValuesIn(kModels), ModelName);

TEST_F(DovraRxqTest, DovraAReceivesEachPoolAndClassOnItsOwnQueue) {
  OpenLooped(nalids::dovra::kACopper);
  ASSERT_EQ(Run(_ZaroDovraTestMultipleRxQueuesA), NAL_SUCCESS);
  // 100 frames of every pool p and class t, each on queue p + 8t, pool by
  // pool.
  std::vector<u32> expected;
  for (u32 p = 0; p < 8; p++)
    for (u32 t = 0; t < 8; t++) expected.insert(expected.end(), 100, p + 8 * t);
  EXPECT_EQ(log_.stored, expected);
}

TEST_F(DovraRxqTest, DceArbiterWithFourClassesSendsOnEachBuffersFirstQueue) {
  OpenLooped(nalids::dovra::kBBackplane[0]);
  // The packet-buffer set-up reports four traffic classes.
  ops().EnableMultiplePacketBuffers = [](NAL_ADAPTER_HANDLE h, BOOLEAN enable, u32* count) {
    const NAL_STATUS status = _NalDovraEnableMultiplePacketBuffers(h, enable, count);
    *count = 4;
    return status;
  };
  ASSERT_EQ(Run(_ZaroDovraTestDceArbiter), NAL_SUCCESS);
  ASSERT_EQ(log_.sent.size(), 500u * 4);
  ASSERT_EQ(log_.stored.size(), 500u * 4);
  for (u32 pass : {0u, 499u}) {
    const auto at = [pass](const std::vector<u32>& v) {
      return std::vector<u32>(v.begin() + 4 * pass, v.begin() + 4 * pass + 4);
    };
    EXPECT_EQ(at(log_.sent), (std::vector<u32>{0, 32, 64, 80})) << pass;
    EXPECT_EQ(at(log_.stored), (std::vector<u32>{0, 16, 32, 48})) << pass;
  }
}

TEST_F(DovraRxqTest, DceArbiterFailureStopsAtTheFirstMissingFrame) {
  OpenLooped(nalids::dovra::kCCopper[0]);
  port().faults().Set("dma.queue_steering_shift", sim::dovra::QueueShift(-1));
  EXPECT_EQ(Run(_ZaroDovraTestDceArbiter), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  // Class 0's frame stays on queue 0; class 1's goes to queue 15, which has
  // no ring, and the test ends there.
  EXPECT_EQ(log_.sent.size(), 2u);
  EXPECT_EQ(log_.stored, (std::vector<u32>{0}));
}

TEST_F(DovraRxqTest, QuepartRssFramesLandOnTheirPoolAndHashQueue) {
  OpenLooped(nalids::dovra::kBBackplane[0]);
  NalSetDebugPrintMask(ZARO_DOVRA_DEBUG);
  naltest::TakeDebugText();
  ASSERT_EQ(Run(_ZaroDovraTestMultipleRxQueues), NAL_SUCCESS);
  // Two frames a pass, pass i to the address of entry i mod the entry
  // count, in pool (i mod count) mod 64 of two queues; the hash's low bit
  // picks the queue inside the pool.
  const u32 count = NalGetReceiveAddressCount(handle());
  ASSERT_GT(count, 64u);
  ASSERT_EQ(log_.stored.size(), 512u);
  for (u32 i = 0; i < 256; i++) {
    for (u32 k = 0; k < 2; k++) {
      const u32 expected = 2 * ((i % count) % 64) + (kZaroRssTestVectors[k].ExpectedHash & 1);
      EXPECT_EQ(log_.stored[2 * i + k], expected) << i << " " << k;
    }
  }
  EXPECT_NE(naltest::TakeDebugText().find("All queues tested using Quepart and RSS"),
            std::string::npos);
  NalSetDebugPrintMask(0);
}

// The models' hash under the adapter's key gives the expected hash of every
// IPv4 row of the library's RSS table.
TEST(DovraRssHashTest, ModelHashMatchesTheRssTable) {
  u32 key[10];
  std::memcpy(key, NAL_RSS_SAMPLE_KEY, sizeof(key));  // the key registers' dwords
  u32 rows = 0;
  for (const ZARO_RSS_TEST_VECTOR& v : kZaroRssTestVectors) {
    if (v.PacketType > 2) continue;
    std::vector<u8> input;
    for (u32 word : {v.SourceAddress[3], v.DestinationAddress[3]})
      for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<u8>(word >> shift));
    if (v.PacketType != 2) {
      for (u16 port : {v.SourcePort, v.DestinationPort}) {
        input.push_back(static_cast<u8>(port >> 8));
        input.push_back(static_cast<u8>(port));
      }
    }
    EXPECT_EQ(sim::ring::ToeplitzHash(key, input), v.ExpectedHash) << rows;
    rows++;
  }
  EXPECT_GT(rows, 2u);
}

TEST_F(DovraRxqTest, QuepartRssFrameOneQueueBelowIsNamedAndFails) {
  OpenLooped(nalids::dovra::kDBackplane);
  NalSetDebugPrintMask(ZARO_DOVRA_DEBUG_ERROR);
  naltest::TakeDebugText();
  port().faults().Set("dma.queue_steering_shift", sim::dovra::QueueShift(-1));
  EXPECT_EQ(Run(_ZaroDovraTestMultipleRxQueues), ZARO_DOVRA_PACKET_FAILED_VALIDATION);
  const std::string text = naltest::TakeDebugText();
  NalSetDebugPrintMask(0);
  // Pool 0's frames stay on queue 0; pool 1's first lands on the queue
  // below its own.
  const u32 expected = 2 + (kZaroRssTestVectors[0].ExpectedHash & 1);
  EXPECT_EQ(log_.stored, (std::vector<u32>{0, 0, expected - 1}));
  EXPECT_NE(text.find("Packet was not received or bad packet on expected queue in Quepart test.\n"),
            std::string::npos);
  EXPECT_NE(text.find("Packet erroneously received in queue " + std::to_string(expected - 1) +
                      " in MRQ test\n"),
            std::string::npos)
      << text;
}

TEST_F(DovraRxqTest, PacketBufferFailureIsReturnedAfterUndoingTheSetUp) {
  OpenLooped(nalids::dovra::kACopper);
  static u32 calls;
  calls = 0;
  ops().EnableMultiplePacketBuffers = [](NAL_ADAPTER_HANDLE h, BOOLEAN enable, u32* count) {
    calls++;
    const NAL_STATUS status = _NalDovraAEnableMultiplePacketBuffers(h, enable, count);
    return enable ? NAL_STATUS{0xC86A2001} : status;
  };
  EXPECT_EQ(Run(_ZaroDovraTestMultipleRxQueuesA), 0xC86A2001u);
  EXPECT_EQ(calls, 2u);  // on, then off again
  EXPECT_TRUE(log_.sent.empty());
  EXPECT_EQ(regs().Peek(0x581C) & 1, 0u);  // the pools off again
}

// ---- Five-tuple set-up ----

struct TupleRow {
  u32 index;
  u8 priority, mask, protocol;
};
// Priorities 1 to 7 in turn; protocol 0 at priority 1, 1 or 2 at
// priority 2 (the index's parity), else the index mod 3.
constexpr TupleRow kTupleRows[] = {
    {0, 1, 0x10, 0}, {1, 2, 0x0F, 2}, {2, 3, 0x0D, 2},  {3, 4, 0x0E, 0},  {4, 5, 0x0C, 1},
    {5, 6, 0x04, 2}, {6, 7, 0x00, 0}, {8, 2, 0x0F, 1},  {7, 1, 0x10, 0},  {127, 2, 0x0F, 2},
};

class DovraTupleTest : public DovraRxqTest {
 protected:
  void SetUp() override {
    DovraRxqTest::SetUp();
    OpenDevice(nalids::dovra::kBBackplane[0], {}, kTxRx);
    count_ = NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_TUPLE);
    entries_.assign(count_, NAL_TUPLE_FILTER{});
    config_.Filters = entries_.data();
  }
  u32 count_ = 0;
  std::vector<NAL_TUPLE_FILTER> entries_;
  NAL_TUPLE_FILTER_CONFIG config_ = {};
};

TEST_F(DovraTupleTest, EntriesFollowTheirPriority) {
  ASSERT_EQ(count_, 128u);
  const u32 queues = NalGetRxQueueCount(handle());
  ASSERT_NE(queues, 0u);
  ASSERT_EQ(_ZaroDovraSetupTupleFilters(node(), &config_), NAL_SUCCESS);
  for (const TupleRow& row : kTupleRows) {
    const NAL_TUPLE_FILTER& e = entries_[row.index];
    EXPECT_EQ(e.Flags[0], row.priority) << row.index;
    EXPECT_EQ(e.QueueQualifier, row.mask) << row.index;
    EXPECT_EQ(e.Protocol, row.protocol) << row.index;
    EXPECT_EQ(e.SourceAddress, row.index + 1);
    EXPECT_EQ(e.DestinationAddress, row.index + 0x101);
    EXPECT_EQ(e.DestinationPort, row.index + 1);
    EXPECT_EQ(e.SourcePort, row.index + 0x101);
    EXPECT_EQ(e.Queue, row.index % queues);
    EXPECT_EQ(e.Flags[1], 1);
    EXPECT_EQ(e.Flags[2], 0);
  }
  EXPECT_EQ(config_.Enable, 1);
  EXPECT_EQ(config_.ProtocolMask, 7);
  // The first protocol-only entries: SCTP at index 1, UDP at index 8.
  EXPECT_EQ(config_.ProtocolQueue[0], 0u);
  EXPECT_EQ(config_.ProtocolQueue[1], 8 % queues);
  EXPECT_EQ(config_.ProtocolQueue[2], 1 % queues);
  // The adapter holds the set.
  std::vector<NAL_TUPLE_FILTER> held(count_);
  NAL_TUPLE_FILTER_CONFIG read = {};
  read.Filters = held.data();
  ASSERT_EQ(NalGetTupleFilters(handle(), &read), NAL_SUCCESS);
  EXPECT_EQ(std::memcmp(held.data(), entries_.data(), count_ * sizeof(NAL_TUPLE_FILTER)), 0);
}

TEST_F(DovraTupleTest, NoReceiveQueuesLeaveEveryEntryDisabledOnQueueZero) {
  ops().GetRxQueueCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 0; };
  ASSERT_EQ(_ZaroDovraSetupTupleFilters(node(), &config_), NAL_SUCCESS);
  for (u32 i = 0; i < count_; i++) {
    EXPECT_EQ(entries_[i].Flags[1], 0) << i;
    EXPECT_EQ(entries_[i].Queue, 0) << i;
    EXPECT_EQ(entries_[i].Flags[0], i % 7 + 1) << i;
  }
}

// The library's five-tuple test through the installed slots, where the
// board offers it.
TEST_F(DovraRxqTest, LibraryTupleFilterTestPassesThroughTheSlots) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name);
    OpenLooped(model.device_id);
    if (slots().ZaroFuncTestTupleFilters == nullptr) {
      EXPECT_TRUE(model.mac == NAL_DOVRAA || model.mac >= NAL_DOVRAD);
      CloseNode();
      continue;
    }
    ASSERT_EQ(slots().ZaroFuncSetupTupleFilters, &_ZaroDovraSetupTupleFilters);
    log_.stored.clear();
    ZARO_EVENT stop = 0;
    EXPECT_EQ(ZaroTestTupleFilters(node(), nullptr, &stop), NAL_SUCCESS);
    // Two frames a filter, the first on the filter's own queue (its
    // index), or for the protocol-only filters (priority 2) on the queue of
    // the first of their protocol: 1 for SCTP, 8 for UDP.
    const u32 filters = NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_TUPLE);
    ASSERT_EQ(NalGetRxQueueCount(handle()), 128u);
    ASSERT_EQ(log_.stored.size(), 2u * filters);
    for (u32 i = 0; i < filters; i++) {
      const u32 expected = i % 7 + 1 != 2 ? i : i % 2 == 0 ? 8 : 1;
      EXPECT_EQ(log_.stored[2 * i], expected) << i;
    }
    CloseNode();
  }
}

// ---- Cloud filter ----

class DovraCloudTest : public DovraRxqTest {
 protected:
  void SetUp() override {
    DovraRxqTest::SetUp();
    OpenDevice(nalids::dovra::kDBackplane, {}, kTxRx);
  }
};

TEST_F(DovraCloudTest, FirstEntrySteersTheQueueAndTheRestAreRemoved) {
  const u32 count = NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_STREAMSORT);
  ASSERT_GT(count, 1u);
  ZARO_TXRX_PARAMETERS params = {};
  ASSERT_EQ(_ZaroDovraSetupCloudFilter(node(), 5, &params), NAL_SUCCESS);
  EXPECT_EQ(params.EnableOffloads, 0x2000000u);
  std::vector<NAL_STREAMSORT_FILTER> held(count);
  NAL_STREAMSORT_FILTER_CONFIG config = {};
  config.Filters = held.data();
  ASSERT_EQ(NalGetStreamsortFilters(handle(), &config), NAL_SUCCESS);
  EXPECT_EQ(config.PerfectMatch, 1);
  EXPECT_EQ(config.Reinitialize, 1);
  EXPECT_EQ(config.FlowTypeMask, 0);
  EXPECT_EQ(config.DefaultQueue, 0u);
  const NAL_STREAMSORT_FILTER& first = held[0];
  EXPECT_EQ(first.FlowType, 13);
  EXPECT_EQ(first.Queue, 5);
  EXPECT_EQ(first.Action, 0);
  EXPECT_EQ(first.FilterMode, 0x400000u);
  EXPECT_EQ(first.TunnelType, 0);
  EXPECT_EQ(first.TunnelId[0], 0u);
  EXPECT_EQ(first.TunnelId[1], 0u);
  u32 removed = 0;
  for (u32 i = 1; i < count; i++) removed += held[i].Action == 1;
  EXPECT_EQ(removed, count - 1);
  // Programmed, the adapter keeps the one tunnel filter to queue 5.
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x2000000), NAL_SUCCESS);
  const auto filters = port().streamsort_filters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_TRUE(filters[0].perfect);
  EXPECT_EQ((filters[0].command >> 16) & 0x7F, 5u);
  EXPECT_NE(filters[0].command & 0x800000, 0u);
}

// Entries that cannot be allocated give 0xC86A0002; a set the library
// refuses (its own copy of the entries cannot be allocated) gives 1.
TEST_F(DovraCloudTest, UnallocatedEntriesAndRefusedSet) {
  const u32 bytes = NalGetMaxFilterCount(handle(), NAL_FILTER_KIND_STREAMSORT) *
                    static_cast<u32>(sizeof(NAL_STREAMSORT_FILTER));
  ZARO_TXRX_PARAMETERS params = {};
  g_refused_size = bytes;
  g_refused_after = 0;
  EXPECT_EQ(_ZaroDovraSetupCloudFilter(node(), 1, &params), ZARO_DOVRA_NOT_ENOUGH_SPACE);
  g_refused_after = 1;
  EXPECT_EQ(_ZaroDovraSetupCloudFilter(node(), 1, &params), 1u);
  g_refused_size = 0;
  EXPECT_EQ(_ZaroDovraSetupCloudFilter(node(), 1, &params), NAL_SUCCESS);
}

TEST_F(DovraCloudTest, NoStreamsortFiltersGiveOne) {
  ops().GetMaxFilterCount = [](NAL_ADAPTER_HANDLE, u32) -> u32 { return 0; };
  ZARO_TXRX_PARAMETERS params = {};
  EXPECT_EQ(_ZaroDovraSetupCloudFilter(node(), 1, &params), 1u);
  EXPECT_EQ(params.EnableOffloads, 0u);
}

// The library's NVGRE and VXLAN filtering tests through the cloud-filter
// slot: tunnelled frames on the filter's queue 1, plain ones on queue 0.
TEST_F(DovraRxqTest, LibraryCloudFilteringPassesThroughTheSlot) {
  for (const Model& model : kModels) {
    if (model.mac < NAL_DOVRAD) continue;
    SCOPED_TRACE(model.name);
    OpenLooped(model.device_id);
    ASSERT_EQ(slots().ZaroFuncSetCloudFilters, &_ZaroDovraSetupCloudFilter);
    for (auto test : {ZaroTestNvgreFiltering, ZaroTestVxlanFiltering}) {
      log_.stored.clear();
      ZARO_EVENT stop = 0;
      EXPECT_EQ(test(node(), nullptr, &stop), NAL_SUCCESS);
      ASSERT_EQ(log_.stored.size(), 500u);
      const auto tunnelled = std::count(log_.stored.begin(), log_.stored.end(), 1u);
      EXPECT_GT(tunnelled, 0);
      EXPECT_EQ(std::count(log_.stored.begin(), log_.stored.end(), 0u), 500 - tunnelled);
    }
    CloseNode();
  }
}

TEST_F(DovraRxqTest, CloudFilteringFailsWhenTunnelledFramesMissTheirQueue) {
  OpenLooped(nalids::dovra::kEKr);
  port().faults().Set("dma.queue_steering_shift");
  ZARO_EVENT stop = 0;
  EXPECT_EQ(ZaroTestNvgreFiltering(node(), nullptr, &stop), ZARO_DOVRA_PACKET_NOT_RECEIVED);
}

}  // namespace
}  // namespace dovradiag
