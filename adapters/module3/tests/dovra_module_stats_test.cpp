// The Dovra module's statistics, packet-buffer and descriptor-cache
// windows, packet-buffer split, identification queries, transmit context
// and bypass controller, against the Dovra model.
#include <algorithm>
#include <cstring>
#include <functional>

#include "dovra_i_stats.h"
#include "dovra_txrx.h"
#include "dovra_module_fixture.h"
#include "nalapi_feat.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;
constexpr u32 kBlockBytes = NAL_DOVRA_STATISTICS_COUNT * 8;

class DovraStatsTest : public DovraModuleTest, public testing::WithParamInterface<Model> {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartAndOpen(GetParam().device_id);
  }
  bool IsA() const { return GetParam().mac == NAL_DOVRAA; }

  std::vector<u64> Statistics() {
    std::vector<u64> block(NAL_DOVRA_STATISTICS_COUNT);
    EXPECT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(block.data()), kBlockBytes),
              NAL_SUCCESS);
    return block;
  }
  // Frames as the ring DMA reports them to the model.
  void Frames(bool transmit, u32 queue, u32 bytes, u32 count) {
    for (u32 i = 0; i < count; i++) {
      if (transmit) {
        port().CountTx(queue, bytes);
      } else {
        port().CountRx(queue, bytes);
      }
    }
  }
};

TEST_P(DovraStatsTest, CountersAddUpOverCallsWhileTheModelCountsFrames) {
  Frames(true, 3, 100, 2);
  Frames(false, 5, 200, 3);
  std::vector<u64> s = Statistics();
  EXPECT_EQ(s[61], 2u);   // good packets sent
  EXPECT_EQ(s[58], 3u);   // good packets received
  EXPECT_EQ(s[80], 3u);   // total received
  EXPECT_EQ(s[81], 2u);   // total sent
  EXPECT_EQ(s[91 + 5], 3u);
  EXPECT_EQ(s[123 + 5], 600u);
  EXPECT_EQ(s[107 + 3], 2u);
  EXPECT_EQ(s[139 + 3], 200u);
  // DovraA keeps only the high halves of the octet pairs.
  EXPECT_EQ(s[62], IsA() ? 0u : 600u);
  EXPECT_EQ(s[63], IsA() ? 0u : 200u);
  EXPECT_EQ(s[79], IsA() ? 0u : 600u);

  // The registers restarted from zero: a second call adds only new frames.
  Frames(true, 3, 50, 1);
  Frames(false, 5, 10, 1);
  s = Statistics();
  EXPECT_EQ(s[61], 3u);
  EXPECT_EQ(s[58], 4u);
  EXPECT_EQ(s[139 + 3], 250u);
  EXPECT_EQ(s[123 + 5], 610u);
}

TEST_P(DovraStatsTest, TheCrcFaultAddsErrors) {
  port().InjectCrcErrors(2);
  Frames(false, 0, 64, 3);
  const std::vector<u64> s = Statistics();
  EXPECT_EQ(s[0], 2u);
  EXPECT_EQ(s[58], 3u);
}

TEST_P(DovraStatsTest, PairsAreAddedAsSixtyFourBitValues) {
  regs().Poke(0x4088, 0xFFFFFFF0);
  regs().Poke(0x408C, 2);
  regs().Poke(0x40C0, 0x10);
  regs().Poke(0x40C4, 1);
  const std::vector<u64> s = Statistics();
  EXPECT_EQ(s[62], IsA() ? 2u : 0x2FFFFFFF0u);
  EXPECT_EQ(s[79], IsA() ? 1u : 0x100000010u);
}

TEST_P(DovraStatsTest, ATooSmallBufferLeavesRegistersAndBlockAsTheyWere) {
  regs().Poke(0x4080, 7);
  regs().Poke(0x4074, 9);
  std::vector<u8> buffer(kBlockBytes - 1, 0xAA);
  EXPECT_EQ(NalGetAdapterStatistics(handle(), buffer.data(), kBlockBytes - 1), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(regs().Peek(0x4080), 7u);
  EXPECT_EQ(regs().Peek(0x4074), 9u);
  for (u64 v : data()->Statistics) ASSERT_EQ(v, 0u);
  EXPECT_EQ(buffer[0], 0xAA);
}

TEST_P(DovraStatsTest, ClearReadsTheCountersAwayAndZeroesTheBlock) {
  Frames(false, 1, 64, 4);
  Statistics();
  Frames(true, 1, 64, 4);  // still in the registers when the clear comes
  EXPECT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  for (u64 v : Statistics()) ASSERT_EQ(v, 0u);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraStatsTest, testing::ValuesIn(kModels), ModelName);

// DovraA takes the missed packets off the received count and the received
// flow-control frames off 0x407C, never below zero.
TEST_F(DovraModuleTest, DovraAReductionsNeverGoBelowZero) {
  StartAndOpen(ids::kACopper);
  struct Case {
    u32 received, missed_each, xoff_received, count_407c;
    u64 counter58, counter60;
  };
  const Case cases[] = {
      {10, 1, 2, 5, 2, 3},  // 10 - 8 missed; 5 - 2
      {3, 1, 6, 5, 3, 5},   // 8 missed > 3: kept; 6 > 5: kept
  };
  for (const Case& c : cases) {
    NalClearAdapterStatistics(handle());
    for (u32 i = 0; i < 8; i++) regs().Poke(0x3FA0 + 4 * i, c.missed_each);
    regs().Poke(0x4074, c.received);
    regs().Poke(0x4078, c.xoff_received);
    regs().Poke(0x407C, c.count_407c);
    std::vector<u64> s(NAL_DOVRA_STATISTICS_COUNT);
    ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(s.data()), kBlockBytes),
              NAL_SUCCESS);
    EXPECT_EQ(s[4], 8 * c.missed_each);
    EXPECT_EQ(s[58], c.counter58) << c.received;
    EXPECT_EQ(s[60], c.counter60) << c.received;
  }
}

TEST_F(DovraModuleTest, DovraCAddsItsPhyCountersExceptOnTheFpgaPlatform) {
  for (const u16 id : {ids::kCCopper[0], ids::kCEmu}) {
    StartAndOpen(id);
    sim::dovra::Phy* phy = port().phy();
    if (phy != nullptr) {
      phy->Set(3, 0xE820, 0x1234);
      phy->Set(3, 0xE821, 0x5678);
      phy->Set(3, 0xE810, 0xAAAA);
      phy->Set(3, 0xE811, 0xFFE3);
    }
    std::vector<u64> s(NAL_DOVRA_STATISTICS_COUNT);
    ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(s.data()), kBlockBytes),
              NAL_SUCCESS);
    const bool fpga = id == ids::kCEmu;
    EXPECT_EQ(s[194], fpga ? 0u : 0x56781234u);
    EXPECT_EQ(s[195], fpga ? 0u : 0x3AAAAu);
    CloseMachine();
  }
}

// Every counter of the block from its own register: each register the
// variant reads holds a value no other holds, and each counter must show
// the value of the register (or the low-high pair) it is fed from.
TEST_F(DovraModuleTest, EachCounterTakesItsOwnRegister) {
  for (const u16 device : {ids::kACopper, ids::kBBackplane[0], ids::kDBackplane}) {
    StartAndOpen(device);
    const bool a = device == ids::kACopper;
    u32 next = 1000;
    std::vector<u64> expected(NAL_DOVRA_STATISTICS_COUNT, 0);
    // Index `index` from the register at `low` (and bits 32-63 from `high`).
    auto feed = [&](u32 index, u32 low, u32 high = 0) {
      const u32 lo = next++;
      regs().Poke(low, lo);
      u64 value = lo;
      if (high != 0) {
        const u32 hi = next++;
        regs().Poke(high, hi);
        value |= u64{hi} << 32;
      }
      expected[index] = value;
    };
    auto run = [&](u32 first, u32 offset, u32 count, u32 stride = 4) {
      for (u32 i = 0; i < count; i++) feed(first + i, offset + i * stride);
    };
    feed(0, 0x4000);
    feed(1, 0x4004);
    feed(2, 0x4008);
    feed(3, 0x4010);
    run(5, 0x3FA0, 8);
    feed(13, 0x4034);
    feed(14, 0x4038);
    feed(15, 0x4040);
    feed(16, 0x3F60);
    feed(17, a ? 0xCF60 : 0x41A4);
    feed(18, 0x3F68);
    feed(19, a ? 0xCF68 : 0x41A8);
    run(20, 0x3F00, 8);
    run(28, a ? 0xCF00 : 0x4140, 8);
    run(36, 0x3F20, 8);
    run(44, a ? 0xCF20 : 0x4160, 8);
    run(52, 0x405C, 9);  // 52 to 60
    feed(61, 0x4080);
    if (a) {
      feed(62, 0x408C);
      feed(63, 0x4094);
      feed(79, 0x40C4);
    } else {
      feed(62, 0x4088, 0x408C);
      feed(63, 0x4090, 0x4094);
      feed(79, 0x40C0, 0x40C4);
    }
    run(64, 0x3FC0, 8);
    run(72, 0x40A4, 6);
    feed(78, 0xCF90);
    feed(80, 0x40D0);
    feed(81, 0x40D4);
    run(82, 0x40D8, 8);
    feed(90, 0x4120);
    run(91, 0x1030, 16, 0x40);
    run(107, 0x6030, 16, 0x40);
    run(123, 0x1034, 16, 0x40);
    if (a) {
      run(139, 0x6034, 16, 0x40);
    } else {
      run(139, 0x8700, 16, 8);
    }
    if (a) {
      // DovraA sums the missed packets into 4 and takes them off 58, and
      // takes the received flow-control frames (59) off 60.
      regs().Poke(0x4074, 100000);
      regs().Poke(0x407C, 50000);
      u64 missed = 0;
      for (u32 i = 0; i < 8; i++) missed += expected[5 + i];
      expected[4] = missed;
      expected[58] = 100000 - missed;
      expected[60] = 50000 - expected[59];
    }
    std::vector<u64> s(NAL_DOVRA_STATISTICS_COUNT);
    ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(s.data()), kBlockBytes),
              NAL_SUCCESS);
    for (u32 i = 0; i < NAL_DOVRA_STATISTICS_COUNT; i++) {
      EXPECT_EQ(s[i], expected[i]) << std::hex << device << " counter " << std::dec << i;
    }
    CloseMachine();
  }
}

// A DovraA of revision 0 keeps its statistics with the later models'
// variant: the octet pairs are whole 64-bit values.
TEST_F(DovraModuleTest, DovraARevisionZeroCountsWithTheGeneralVariant) {
  for (const u8 revision : {u8{0}, u8{1}}) {
    StartAndOpen(nlohmann::json{{"device_id", ids::kACopper}, {"revision", revision}});
    regs().Poke(0x4088, 5);
    regs().Poke(0x408C, 1);
    std::vector<u64> s(NAL_DOVRA_STATISTICS_COUNT);
    ASSERT_EQ(NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(s.data()), kBlockBytes),
              NAL_SUCCESS);
    EXPECT_EQ(s[62], revision == 0 ? 0x100000005u : 1u) << int{revision};
    CloseMachine();
  }
}

// ---- Packet buffer and descriptor caches ----

class DovraFifoTest : public DovraStatsTest {};

TEST_P(DovraFifoTest, DwordsAtTheRegionBoundariesReachTheirPlaceInTheRam) {
  u32 rx_first = 0, rx_end = 0, tx_first = 0, tx_end = 0;
  ASSERT_EQ(NalGetFifoRegion(handle(), 0, &rx_first, &rx_end), NAL_SUCCESS);
  ASSERT_EQ(NalGetFifoRegion(handle(), 1, &tx_first, &tx_end), NAL_SUCCESS);
  EXPECT_EQ(rx_end, tx_first);
  EXPECT_EQ(NalGetFifoSize(handle()), tx_end * 4);
  // Both ends of each region and the neighbours in their lines.
  const u32 indexes[] = {0, 1, 7, 8, rx_end - 8, rx_end - 1, tx_first, tx_first + 3, tx_first + 4,
                         tx_first + 5, tx_end - 4, tx_end - 1};
  for (const u32 i : indexes) ASSERT_EQ(NalWriteFifo32(handle(), i, 0xA5000000 | i), NAL_SUCCESS);
  for (const u32 i : indexes) {
    u32 v = 0;
    ASSERT_EQ(NalReadFifo32(handle(), i, &v), NAL_SUCCESS);
    EXPECT_EQ(v, 0xA5000000 | i) << i;
    const bool tx = i >= tx_first;
    EXPECT_EQ(port().packet_buffer(tx).at(tx ? i - tx_first : i), 0xA5000000 | i) << i;
  }
  u32 v = 0;
  EXPECT_EQ(NalReadFifo32(handle(), tx_end, &v), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteFifo32(handle(), tx_end, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadFifo32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

TEST_P(DovraFifoTest, DescriptorCacheDwordsAtThePartBoundaries) {
  std::vector<u32>& rx = port().descriptor_cache(false);
  std::vector<u32>& tx = port().descriptor_cache(true);
  for (u32 i = 0; i < rx.size(); i++) rx[i] = 0x11000000 | i;
  for (u32 i = 0; i < tx.size(); i++) tx[i] = 0x22000000 | i;
  u32 rx_first = 0, rx_end = 0, tx_first = 0, tx_end = 0;
  ASSERT_EQ(NalGetDescriptorCacheRange(handle(), FALSE, &rx_first, &rx_end), NAL_SUCCESS);
  ASSERT_EQ(NalGetDescriptorCacheRange(handle(), TRUE, &tx_first, &tx_end), NAL_SUCCESS);
  EXPECT_EQ(rx_end, tx_first);
  EXPECT_EQ(NalGetDescriptorCacheSize(handle()), tx_end * 4);
  if (!IsA()) {
    EXPECT_EQ(rx_end, 540u);
  }
  // Every dword select of a line, and both ends of both parts.
  for (const u32 i : {0u, 1u, 2u, 3u, 4u, rx_end - 1, tx_first, tx_first + 1, tx_first + 2,
                      tx_first + 3, tx_end - 1}) {
    u32 v = 0;
    ASSERT_EQ(NalReadDescriptorCache32(handle(), i, &v), NAL_SUCCESS);
    const bool t = i >= tx_first;
    EXPECT_EQ(v, t ? 0x22000000 | (i - tx_first) : 0x11000000 | i) << i;
  }
  u32 v = 0;
  EXPECT_EQ(NalReadDescriptorCache32(handle(), tx_end, &v), NAL_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraFifoTest, testing::ValuesIn(kModels), ModelName);

TEST_F(DovraModuleTest, DovraBDoublesItsTransmitRowsAndTheRegionsFollowTheNumbers) {
  StartAndOpen(ids::kBBackplane[0]);
  const u32 tx_first = data()->RxPacketBufferSize / 4;
  function().SetTracing(true);
  Trace();
  ASSERT_EQ(NalWriteFifo32(handle(), tx_first + 4, 7), NAL_SUCCESS);  // byte 0x10 of the region
  ASSERT_EQ(NalWriteFifo32(handle(), tx_first, 8), NAL_SUCCESS);
  std::vector<u32> rows;
  for (const sim::AccessRecord& r : Trace())
    if (r.offset == 0xC600 && (r.value & 0x80000000)) rows.push_back(static_cast<u32>(r.value));
  EXPECT_EQ(rows, (std::vector<u32>{0x80000020, 0x80000000}));

  for (const u32 region : {1u, 2u, 7u}) {
    u32 first = 0, end = 0;
    ASSERT_EQ(NalGetFifoRegion(handle(), region, &first, &end), NAL_SUCCESS);
    EXPECT_EQ(first, tx_first);
  }
  u32 first = 0, end = 0;
  EXPECT_EQ(NalGetFifoRegion(handle(), 3, &first, &end), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetFifoRegion(handle(), 4, &first, &end), NAL_NOT_IMPLEMENTED);
}

TEST(DovraPacketBufferQueues, TheLeadingTransmitQueueOfEachBuffer) {
  const u32 expected[8] = {0, 32, 64, 80, 96, 104, 112, 120};
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(_NalDovraPacketBufferTxQueue(i), expected[i]) << i;
}

TEST_P(DovraStatsTest, EightPacketBuffersSetAndClearTheSplitRegisters) {
  u32 count = 0;
  NalEnableMultiplePacketBuffers(handle(), TRUE, &count);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(data()->TxPacketBufferMode, 1u);
  if (IsA()) {
    EXPECT_EQ(regs().Peek(0x3D00) & 0x40, 0u);
    EXPECT_NE(regs().Peek(0x50A0) & 0x80000000, 0u);
  } else {
    EXPECT_EQ(regs().Peek(0x2430) & 0x40, 0u);
    EXPECT_NE(regs().Peek(0x5818) & 0x2, 0u);
    EXPECT_EQ(regs().Peek(0x8120) & 0xD, 0xDu);
    EXPECT_EQ(regs().Peek(0x3020), 0xFAC688u);
    EXPECT_EQ(regs().Peek(0xC800), 0xFAC688u);
  }
  count = 0;
  NalEnableMultiplePacketBuffers(handle(), FALSE, &count);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(data()->RxPacketBufferMode, 0u);
  if (IsA()) {
    EXPECT_NE(regs().Peek(0x3D00) & 0x40, 0u);
    EXPECT_EQ(regs().Peek(0x50A0) & 0x80000000, 0u);
  } else {
    EXPECT_NE(regs().Peek(0x2430) & 0x40, 0u);
    EXPECT_EQ(regs().Peek(0x3020), 0u);
  }
  // The module refuses a missing count itself as well.
  auto* slot = adapter()->NalInterface.EnableMultiplePacketBuffers;
  EXPECT_EQ(slot(handle(), TRUE, nullptr), NAL_INVALID_PARAMETER);
}

// Enabling eight packet buffers selects the leading queues of each buffer
// (allocating and enabling them) with advanced receive descriptors; the
// disable frees the receive queues and goes back to queue 0.
TEST_P(DovraStatsTest, EightPacketBuffersSelectTheLeadingQueues) {
  u32 count = 0;
  ASSERT_EQ(NalEnableMultiplePacketBuffers(handle(), TRUE, &count), NAL_SUCCESS);
  EXPECT_EQ(NalGetRxDescriptorType(handle()), 1u);
  EXPECT_EQ(NalGetTxDescriptorType(handle()), 0u);
  std::vector<u32> tx, rx;
  for (u32 i = 0; i < 8; i++) {
    tx.push_back(IsA() ? 4 * i : _NalDovraPacketBufferTxQueue(i));
    rx.push_back(IsA() ? 8 * i : 16 * i);
  }
  for (u32 q = 0; q < data()->TxQueueCount; q++) {
    const bool leading = std::find(tx.begin(), tx.end(), q) != tx.end();
    EXPECT_EQ(NalIsQueueEnabled(handle(), q, TRUE), leading ? TRUE : FALSE) << "transmit " << q;
  }
  for (u32 q = 0; q < data()->RxQueueCount; q++) {
    const bool leading = std::find(rx.begin(), rx.end(), q) != rx.end();
    u8 record[sizeof(DOVRA_RX_QUEUE)] = {};
    ASSERT_EQ(NalGetReceiveQueueInfoOnQueue(handle(), q, record), NAL_SUCCESS);
    const auto* r = reinterpret_cast<const DOVRA_RX_QUEUE*>(record);
    EXPECT_EQ(r->RingVirtualAddress != nullptr, leading) << "receive " << q;
  }
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), rx.back());
  ASSERT_EQ(NalEnableMultiplePacketBuffers(handle(), FALSE, &count), NAL_SUCCESS);
  EXPECT_EQ(NalGetCurrentRxQueue(handle()), 0u);
  EXPECT_EQ(NalGetCurrentTxQueue(handle()), 0u);
  u8 record[sizeof(DOVRA_RX_QUEUE)] = {};
  ASSERT_EQ(NalGetReceiveQueueInfoOnQueue(handle(), rx[1], record), NAL_SUCCESS);
  EXPECT_EQ(reinterpret_cast<const DOVRA_RX_QUEUE*>(record)->RingVirtualAddress, nullptr);
}

TEST_P(DovraStatsTest, LargestPacketAndCauseMask) {
  const u32 cap = IsA() ? 8128 : 15872;
  const u32 largest = NalGetMaximumContiguousAllocationSize();
  u32 size = 0;
  ASSERT_EQ(NalGetMaximumPacketSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, largest < cap ? largest : cap);
  EXPECT_EQ(adapter()->MaximumPacketSize, size);
  EXPECT_EQ(NalGetMsixCauseMask(handle()), 0xFFFFu);
}

// Puts the low `width` bits of value, bit-reversed, at `first`.
u64 Reversed(u64 value, u32 first, u32 width) {
  u64 out = 0;
  for (u32 i = 0; i < width; i++)
    if (value >> i & 1) out |= u64{1} << (first + width - 1 - i);
  return out;
}

TEST_F(DovraModuleTest, SiliconRecordsDecodeAndRefuseAnOutOfRangeField) {
  struct Case {
    u16 device;
    u32 f2;
    NAL_STATUS status;
  };
  for (const Case c : {Case{ids::kACopper, 9, NAL_SUCCESS}, Case{ids::kACopper, 13, NAL_NOT_IMPLEMENTED},
                       Case{ids::kBBackplane[0], 6, NAL_SUCCESS},
                       Case{ids::kBBackplane[0], 5, NAL_NOT_IMPLEMENTED}}) {
    const bool a = c.device == ids::kACopper;
    u64 raw = Reversed(2, 0, 2) | Reversed(c.f2, 2, 4) | Reversed(33, 6, 6);
    raw |= a ? Reversed(0x155, 12, 10) | Reversed(0x2A5C, 22, 14) | Reversed(0x45, 36, 7) |
                   u64{1} << 50
             : Reversed(0x13, 26, 5) | Reversed(0x2ABCDEF, 31, 26) | Reversed(0x2C, 13, 6) |
                   u64{1} << 12 | Reversed(0x19, 20, 6) | u64{1} << 19 | u64{1} << 63;
    StartAndOpen(nlohmann::json{{"device_id", c.device},
                                {"silicon_id0", static_cast<u32>(raw)},
                                {"silicon_id1", static_cast<u32>(raw >> 32)}});
    NAL_SILICON_INFO info;
    std::memset(&info, 0xCC, sizeof(info));
    EXPECT_EQ(NalGetSiliconInfo(handle(), &info), c.status);
    EXPECT_EQ(info.Valid, c.status == NAL_SUCCESS ? 1u : 0u);
    EXPECT_EQ(info.Raw, raw);
    EXPECT_EQ(info.F1, 2);
    EXPECT_EQ(info.F2, c.f2);
    EXPECT_EQ(info.F3, 33);
    if (a) {
      EXPECT_EQ(info.F4, 0x155);
      EXPECT_EQ(info.G[0], 0xC);
      EXPECT_EQ(info.F5, 0x2A5u);
      EXPECT_EQ(info.G[1], 0x05);  // bit 6 moved to g2
      EXPECT_EQ(info.G[2], 1);
      EXPECT_EQ(info.G[5], 1);
    } else {
      EXPECT_EQ(info.F4, 0x13);
      EXPECT_EQ(info.F5, 0x2ABCDEFu);
      EXPECT_EQ(info.G[1], 0x2C);
      EXPECT_EQ(info.G[2], 1);
      EXPECT_EQ(info.G[3], 0x19);
      EXPECT_EQ(info.G[4], 1);
      EXPECT_EQ(info.G[5], 1);
    }
    CloseMachine();
  }
  StartAndOpen(ids::kBBackplane[0]);  // no identification: raw 0
  NAL_SILICON_INFO info;
  EXPECT_EQ(NalGetSiliconInfo(handle(), &info), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(info.Valid, 0u);
}

TEST_F(DovraModuleTest, TheTransmitContextIsChangedOnlyByWhatItsDescriptorCarries) {
  StartAndOpen(ids::kBBackplane[0]);
  NAL_TRANSMIT_CONTEXT base = {};
  base.MacHeaderLength = 14;
  base.SegmentSize = 1460;
  ASSERT_EQ(NalSetTransmitContext(handle(), &base), NAL_SUCCESS);
  struct Case {
    const char* what;
    std::function<void(NAL_TRANSMIT_CONTEXT&)> change;
    u8 changed;
  };
  const Case cases[] = {
      {"flags", [](NAL_TRANSMIT_CONTEXT& c) { c.Flags = 0x3; }, 0},
      {"payload", [](NAL_TRANSMIT_CONTEXT& c) { c.PayloadLength = 999; }, 0},
      {"segment size", [](NAL_TRANSMIT_CONTEXT& c) { c.SegmentSize = 536; }, 1},
      {"header", [](NAL_TRANSMIT_CONTEXT& c) { c.IpHeaderLength = 20; }, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(NalSetTransmitContext(handle(), &base), NAL_SUCCESS);
    NAL_TRANSMIT_CONTEXT next = base;
    c.change(next);
    ASSERT_EQ(NalSetTransmitContext(handle(), &next), NAL_SUCCESS);
    EXPECT_EQ(adapter()->TransmitContext.Changed, c.changed) << c.what;
    EXPECT_EQ(adapter()->TransmitContext.PayloadLength, next.PayloadLength) << c.what;
  }
}

// ---- Bypass controller ----

class DovraBypassTest : public DovraModuleTest, public testing::WithParamInterface<u16> {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartAndOpen(nlohmann::json{{"device_id", GetParam()}, {"bypass", true}, {"functions", 2u}});
  }
  sim::dovra::Port::Bypass& controller() { return port().bypass(); }
  u32 Control() { return controller().page0; }
};

TEST_P(DovraBypassTest, EventActionsAndWatchdogInTheControlWord) {
  struct Case {
    u32 event, action, shift, field, read_back;
  };
  for (const Case c : {Case{3, 4, 8, 0, 4}, Case{0, 4, 0, 0, 0}, Case{5, 2, 12, 2, 2},
                       Case{1, 3, 4, 3, 3}, Case{0, 1, 0, 1, 1}}) {
    ASSERT_EQ(NalSetBypassEventAction(handle(), c.event, 1), NAL_SUCCESS);  // a field to clear
    ASSERT_EQ(NalSetBypassEventAction(handle(), c.event, c.action), NAL_SUCCESS);
    EXPECT_EQ((Control() >> c.shift) & 3, c.field) << c.event;
    u32 action = 99;
    ASSERT_EQ(NalGetBypassEventAction(handle(), c.event, &action), NAL_SUCCESS);
    EXPECT_EQ(action, c.read_back) << c.event;
  }
  ASSERT_EQ(NalSetBypassWatchdogTimeout(handle(), 7), NAL_SUCCESS);
  EXPECT_EQ(Control() & 0x70000, 0x70000u);
  ASSERT_EQ(NalEnableBypassWatchdog(handle(), TRUE), NAL_SUCCESS);
  BOOLEAN enabled = FALSE;
  u32 timeout = 0;
  ASSERT_EQ(NalGetBypassWatchdog(handle(), &enabled, &timeout), NAL_SUCCESS);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(timeout, 7u);
  controller().page0 |= 0x80000;  // a neighbouring bit of the control word
  ASSERT_EQ(NalGetBypassWatchdog(handle(), &enabled, &timeout), NAL_SUCCESS);
  EXPECT_EQ(timeout, 7u);
  ASSERT_EQ(NalEnableBypassWatchdog(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Control() & 0x4000, 0u);

  // Refusals exchange nothing with the controller.
  const u32 exchanges = controller().exchanges;
  EXPECT_EQ(NalSetBypassEventAction(handle(), 6, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetBypassEventAction(handle(), 1, 5), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetBypassWatchdogTimeout(handle(), 8), NAL_INVALID_PARAMETER);
  u32 action = 0;
  EXPECT_EQ(NalGetBypassEventAction(handle(), 6, &action), NAL_INVALID_PARAMETER);
  EXPECT_EQ(controller().exchanges, exchanges);

  // A setting the controller does not take fails its verification.
  controller().write_fails = true;
  EXPECT_EQ(NalSetBypassEventAction(handle(), 2, 2), NAL_INVALID_PARAMETER);
}

// The hardware code's exchange and EEPROM read, each failing from its n-th
// call on (0: never).
struct FailingBypass {
  static inline u32 rw_calls = 0, rw_fail_from = 0, eep_calls = 0, eep_fail_from = 0;
  static inline s32 (*real_rw)(struct dovra_hw*, u32, u32*) = nullptr;
  static inline s32 (*real_eep)(struct dovra_hw*, u32, u8*) = nullptr;
  static s32 Rw(struct dovra_hw* hw, u32 cmd, u32* status) {
    if (rw_fail_from != 0 && ++rw_calls >= rw_fail_from) return DOVRA_ERR_INVALID_ARGUMENT;
    return real_rw(hw, cmd, status);
  }
  static s32 Eep(struct dovra_hw* hw, u32 addr, u8* value) {
    if (eep_fail_from != 0 && ++eep_calls >= eep_fail_from) return DOVRA_ERR_INVALID_ARGUMENT;
    return real_eep(hw, addr, value);
  }
  static void Install(struct dovra_hw* hw, u32 rw_from, u32 eep_from) {
    rw_calls = eep_calls = 0;
    rw_fail_from = rw_from;
    eep_fail_from = eep_from;
    real_rw = hw->mac.ops.bypass_rw;
    real_eep = hw->mac.ops.bypass_rd_eep;
    hw->mac.ops.bypass_rw = Rw;
    hw->mac.ops.bypass_rd_eep = Eep;
  }
  static void Remove(struct dovra_hw* hw) {
    hw->mac.ops.bypass_rw = real_rw;
    hw->mac.ops.bypass_rd_eep = real_eep;
  }
};

TEST_P(DovraBypassTest, ControlReadFailuresAreConfigurationFailures) {
  FailingBypass::Install(hw(), 1, 0);
  u32 action = 0;
  EXPECT_EQ(NalGetBypassEventAction(handle(), 1, &action), NAL_CONFIGURATION_FAILED);
  BOOLEAN enabled = FALSE;
  u32 timeout = 0;
  EXPECT_EQ(NalGetBypassWatchdog(handle(), &enabled, &timeout), NAL_CONFIGURATION_FAILED);
  EXPECT_EQ(NalClearBypassLog(handle()), NAL_CONFIGURATION_FAILED);
  FailingBypass::Remove(hw());
}

constexpr u8 kLogBase = 0x20;

// Writes a log entry word (and its fifth byte) into slot k.
void PutEntry(sim::dovra::Port::Bypass& c, u32 slot, u32 word) {
  const u32 at = kLogBase + 5 * slot;
  for (u32 i = 0; i < 4; i++) c.eeprom[at + i] = static_cast<u8>(word >> (8 * i));
  c.eeprom[at + 4] = 0x5A;
}
u32 EntryWord(const sim::dovra::Port::Bypass& c, u32 slot) {
  const u32 at = kLogBase + 5 * slot;
  return c.eeprom[at] | c.eeprom[at + 1] << 8 | c.eeprom[at + 2] << 16 |
         static_cast<u32>(c.eeprom[at + 3]) << 24;
}

TEST_P(DovraBypassTest, ClearingTheLogMarksEveryPresentEntryFromTheNewestBack) {
  sim::dovra::Port::Bypass& c = controller();
  c.eeprom_ns = 1'000'000;
  c.log_base = kLogBase;
  c.log_newest = 1;
  constexpr u32 kPresent = 1u << 26, kEnd = 1u << 27;
  // Byte 3 carries more than the two flags: bits 24-25 and 28-31 too.
  const u32 words[] = {kPresent | 0xF3111111, kPresent | 0x51222222, kPresent | 0xA2333333};
  PutEntry(c, 1, words[0]);
  PutEntry(c, 0, words[1]);
  PutEntry(c, 43, words[2]);   // the walk wraps from slot 0 to 43
  PutEntry(c, 42, 0xF3444444);  // not present: the walk stops
  ASSERT_EQ(NalClearBypassLog(handle()), NAL_SUCCESS);
  const u32 slots[] = {1, 0, 43};
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(EntryWord(c, slots[i]), words[i] & ~kPresent) << "only bit 26 is cleared, slot "
                                                             << slots[i];
    EXPECT_EQ(c.eeprom[kLogBase + 5 * slots[i] + 4], 0x5A) << slots[i];
  }
  EXPECT_EQ(EntryWord(c, 42), 0xF3444444u);

  // A cleared log, and one whose newest entry ends it, are left as they are.
  ASSERT_EQ(NalClearBypassLog(handle()), NAL_SUCCESS);
  PutEntry(c, 1, kPresent | kEnd | 0x1);
  const auto ended = c.eeprom;
  ASSERT_EQ(NalClearBypassLog(handle()), NAL_SUCCESS);
  EXPECT_EQ(c.eeprom, ended);
}

// A log whose every slot holds an entry: one clear takes the newest 43.
TEST_P(DovraBypassTest, ClearingAFullLogTakesAtMost43Entries) {
  sim::dovra::Port::Bypass& c = controller();
  c.eeprom_ns = 1000;
  c.log_base = kLogBase;
  c.log_newest = 10;
  constexpr u32 kPresent = 1u << 26;
  for (u32 slot = 0; slot < 44; slot++) PutEntry(c, slot, kPresent | slot);
  ASSERT_EQ(NalClearBypassLog(handle()), NAL_SUCCESS);
  u32 cleared = 0;
  for (u32 slot = 0; slot < 44; slot++) cleared += (EntryWord(c, slot) & kPresent) == 0;
  EXPECT_EQ(cleared, 43u);
  EXPECT_NE(EntryWord(c, 11) & kPresent, 0u) << "the oldest entry stays";
}

TEST_P(DovraBypassTest, LogFailuresWriteNothingOrStopTheRewrite) {
  sim::dovra::Port::Bypass& c = controller();
  c.eeprom_ns = 1'000'000;
  c.log_base = kLogBase;
  c.log_newest = 2;
  constexpr u32 kPresent = 1u << 26;
  struct Case {
    u32 rw_fail_from, eep_fail_from;
    NAL_STATUS status;
    u32 cleared;  // entries rewritten
  };
  // Exchanges: 2 for the query, then one per rewrite, oldest first; five
  // byte reads per entry.
  for (const Case k : {Case{0, 1, NAL_EEPROM_READ_FAILED, 0},  // the first read
                       Case{0, 10, NAL_EEPROM_READ_FAILED, 0},  // byte 4 of the second entry
                       Case{4, 0, NAL_CONFIGURATION_FAILED, 1}}) {  // the second rewrite
    PutEntry(c, 2, kPresent | 0x2);
    PutEntry(c, 1, kPresent | 0x1);
    PutEntry(c, 0, 0);
    FailingBypass::Install(hw(), k.rw_fail_from, k.eep_fail_from);
    EXPECT_EQ(NalClearBypassLog(handle()), k.status) << k.eep_fail_from;
    FailingBypass::Remove(hw());
    const u32 cleared = ((EntryWord(c, 1) & kPresent) == 0) + ((EntryWord(c, 2) & kPresent) == 0);
    EXPECT_EQ(cleared, k.cleared) << k.eep_fail_from;
    if (k.cleared == 1) {
      EXPECT_EQ(EntryWord(c, 1) & kPresent, 0u);  // the older one came first
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, DovraBypassTest, testing::ValuesIn(ids::kDeviceBypass),
                         [](const testing::TestParamInfo<u16>& info) {
                           return info.param == ids::kDeviceBypass[0] ? std::string("DovraB")
                                                                      : std::string("DovraC");
                         });

TEST_F(DovraModuleTest, TheBypassRecordIsOnFunctionOneAndTheOperationsOnFunctionZero) {
  struct Board {
    u16 device;
    NAL_DOVRA_BYPASS_PIN pins[3];
  } boards[] = {
      {ids::kDeviceBypass[0], {{0x20, 0x1, 0x100}, {0x20, 0x80, 0x8000}, {0x20, 0x40, 0x4000}}},
      {ids::kDeviceBypass[1], {{0x20, 0x8, 0x800}, {0x20, 0x2, 0x200}, {0x20, 0x1, 0x100}}},
  };
  for (const Board& b : boards) {
    SCOPED_TRACE(b.device);
    const nlohmann::json params{{"device_id", b.device}, {"bypass", true}, {"functions", 2u}};
    StartMachine(params);
    ASSERT_EQ(Open(0, 1), NAL_SUCCESS);
    EXPECT_EQ(data()->Bypass.Present, 1);
    for (u32 i = 0; i < 3; i++) {
      EXPECT_EQ(data()->Bypass.Pins[i].Register, b.pins[i].Register) << i;
      EXPECT_EQ(data()->Bypass.Pins[i].DataBit, b.pins[i].DataBit) << i;
      EXPECT_EQ(data()->Bypass.Pins[i].DirectionBit, b.pins[i].DirectionBit) << i;
    }
    EXPECT_EQ(NalSetBypassEventAction(handle(), 0, 1), NAL_NOT_IMPLEMENTED);
    CloseMachine();
    StartAndOpen(params);  // function 0: the operations, no record
    EXPECT_EQ(NalSetBypassEventAction(handle(), 0, 1), NAL_SUCCESS);
    EXPECT_EQ(data()->Bypass.Present, 0);
    CloseMachine();
  }
  StartAndOpen(nlohmann::json{{"device_id", ids::kBBackplane[1]}, {"bypass", true}});
  EXPECT_EQ(NalSetBypassEventAction(handle(), 0, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(data()->Bypass.Present, 0);
}

}  // namespace
}  // namespace dovramodule
