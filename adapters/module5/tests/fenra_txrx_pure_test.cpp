// Fenra queue code without a device: ring sizes, the queue contexts the
// set-up builds, the receive status word and packet class, the counter
// difference across a wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "fenra_txrx.h"

namespace {

TEST(FenraRingSizes, TransmitRoundsUpToThirtyTwoReceiveOnlyAboveThirtyTwo) {
  struct Case {
    u32 requested;
    u32 tx;
    u32 rx;
  };
  const Case cases[] = {
      {100, 128, 128}, {20, 32, 20},         {40, 64, 64}, {0xFFFFFFFF, 64, 64},
      {0, 64, 64},     {32, 32, 32},         {33, 64, 64}, {1, 32, 1},
      {0xFFFFFFF0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_NalFenraTxRingCount(c.requested), c.tx) << c.requested;
    EXPECT_EQ(_NalFenraRxRingCount(c.requested), c.rx) << c.requested;
  }
}

TEST(FenraQueueContexts, TransmitContextCarriesRingLengthHeadWriteBackAndReadyList) {
  fenra_hmc_obj_txq c;
  std::memset(&c, 0xA5, sizeof(c));
  _NalFenraBuildTxContext(&c, 0x12345680ull, 128, true, true, 0xABCDEF10ull, 0x3FF);
  EXPECT_EQ(c.base, 0x12345680ull / 128);
  EXPECT_EQ(c.qlen, 128);
  EXPECT_EQ(c.new_context, 1);
  EXPECT_EQ(c.timesync_ena, 1);
  EXPECT_EQ(c.head_wb_ena, 1);
  EXPECT_EQ(c.head_wb_addr, 0xABCDEF10ull);
  EXPECT_EQ(c.rdylist, 0x3FF);
  EXPECT_EQ(c.bit28, 1);
  EXPECT_EQ(c.bit29, 1);
  // Everything else is cleared, whatever the record held.
  EXPECT_EQ(c.head, 0);
  EXPECT_EQ(c.bit89, 0);
  EXPECT_EQ(c.bits96, 0);
  EXPECT_EQ(c.bits896, 0u);
  EXPECT_EQ(c.bit990, 0);
  EXPECT_EQ(c.bits928, 0u);

  _NalFenraBuildTxContext(&c, 0x1000, 64, false, false, 0xABCDEF10ull, 7);
  EXPECT_EQ(c.timesync_ena, 0);
  EXPECT_EQ(c.head_wb_ena, 0);
  EXPECT_EQ(c.head_wb_addr, 0u) << "no head write-back: no address";
}

TEST(FenraQueueContexts, ReceiveContextBufferSizeDescriptorFormAndFrameLimit) {
  fenra_hmc_obj_rxq c;
  std::memset(&c, 0x5A, sizeof(c));
  _NalFenraBuildRxContext(&c, 0x200000, 32, 9728, true);
  EXPECT_EQ(c.base, 0x200000u / 128);
  EXPECT_EQ(c.qlen, 32);
  EXPECT_EQ(c.dbuff, 9728 / 128);
  EXPECT_EQ(c.dsize, 1);
  EXPECT_EQ(c.crcstrip, 1);
  EXPECT_EQ(c.rxmax, (5u * 9728) & 0x3FFF);
  EXPECT_EQ(c.hbuff, 0);
  EXPECT_EQ(c.dtype, 0);
  EXPECT_EQ(c.head, 0);
  EXPECT_EQ(c.bits132, 0);

  _NalFenraBuildRxContext(&c, 0x200000, 64, 4096, false);
  EXPECT_EQ(c.dsize, 0);
  EXPECT_EQ(c.dbuff, 32);
  EXPECT_EQ(c.rxmax, 5u * 4096 & 0x3FFF);
}

u64 ErrorBits(u32 Errors) {
  return u64{Errors} << NAL_FENRA_RXD_ERROR_SHIFT;
}

TEST(FenraReceiveStatus, EndOfPacketMapsEachErrorBit) {
  struct Case {
    u32 error;
    u32 status;
  };
  const Case cases[] = {
      {0x00, 0x1},          {0x01, 0x1 | 1u << 20}, {0x02, 0x1 | 1u << 21},
      {0x04, 0x1 | 1u << 22}, {0x08, 0x1 | 1u << 6},  {0x10, 0x1 | 1u << 5},
      {0x20, 0x1 | 1u << 24}, {0x40, 0x1},           {0x80, 0x1},
  };
  for (const Case& c : cases) {
    const u64 words[4] = {0, NAL_FENRA_RXD_DD | NAL_FENRA_RXD_EOP | ErrorBits(c.error), 0, 0};
    EXPECT_EQ(_NalFenraRxStatusWord(words, false), c.status) << c.error;
  }
  // Without end of packet no error bit is reported.
  const u64 partial[4] = {0, NAL_FENRA_RXD_DD | ErrorBits(0x3F), 0, 0};
  EXPECT_EQ(_NalFenraRxStatusWord(partial, false), 0u);
}

TEST(FenraReceiveStatus, VlanTagsFirstAndSecond) {
  const u64 tag1 = u64{0x0123} << NAL_FENRA_RXD_L2TAG1_SHIFT;
  const u64 w1 = NAL_FENRA_RXD_DD | NAL_FENRA_RXD_EOP | NAL_FENRA_RXD_L2TAG1P;
  const u64 second = NAL_FENRA_RXD_L2TAG2P | u64{0x0ABC} << NAL_FENRA_RXD_L2TAG2_SHIFT;
  const u64 one[4] = {tag1, w1, second, 0};
  EXPECT_EQ(_NalFenraRxStatusWord(one, false), 0x01230001u) << "16-byte form: first tag only";
  EXPECT_EQ(_NalFenraRxStatusWord(one, true), 0x0ABC0001u) << "the second tag replaces it";
  const u64 untagged_first[4] = {tag1, NAL_FENRA_RXD_DD, 0, 0};
  EXPECT_EQ(_NalFenraRxStatusWord(untagged_first, true), 0u) << "tag without its present bit";
  const u64 no_eop[4] = {tag1, NAL_FENRA_RXD_DD | NAL_FENRA_RXD_L2TAG1P, 0, 0};
  EXPECT_EQ(_NalFenraRxStatusWord(no_eop, false), 0x01230000u);
}

TEST(FenraReceiveStatus, PacketClassByType) {
  const std::pair<u32, u32> cases[] = {
      {23, 0x1000000}, {26, 0x800000}, {89, 0x2800000}, {92, 0x1800000}, {24, 0x7800000},
      {0, 0x7800000},  {255, 0x7800000},
  };
  for (const auto& [type, klass] : cases) EXPECT_EQ(_NalFenraPacketClass(type), klass) << type;
}

TEST(FenraStatistics, CounterDifferenceWrapsAtTheCounterWidth) {
  struct Case {
    u64 value;
    u64 baseline;
    u32 bits;
    u64 delta;
  };
  const Case cases[] = {
      {100, 40, 48, 60},
      {40, 40, 32, 0},
      {5, 0xFFFFFFFFFFFBull, 48, 10},  // a 48-bit pair past its top
      {3, 0xFFFFFFFEu, 32, 5},          // a 32-bit single past its top
      {0, 1, 32, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_NalFenraCounterDelta(c.value, c.baseline, c.bits), c.delta)
        << c.value << " - " << c.baseline;
  }
}

TEST(FenraTransmitCount, HeadWriteBackFreeInsideTheRingOnly) {
  struct Case {
    u32 head, tail, count;
    bool valid;
    u32 free;
  };
  const Case cases[] = {
      {10, 10, 64, true, 64}, {12, 10, 64, true, 2},  {10, 12, 64, true, 62},
      {0, 63, 64, true, 1},   {64, 0, 64, false, 0},  {0, 64, 64, false, 0},
      {0, 0xFFFFFFFF, 64, false, 0},
  };
  for (const Case& c : cases) {
    u32 free = 99;
    EXPECT_EQ(_NalFenraHeadWriteBackFree(c.head, c.tail, c.count, &free), c.valid)
        << c.head << " " << c.tail;
    EXPECT_EQ(free, c.free) << c.head << " " << c.tail;
  }
}

}  // namespace
