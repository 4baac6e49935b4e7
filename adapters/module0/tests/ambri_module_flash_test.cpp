// The packet FIFO windows, the descriptor-cache ranges and the maximum
// packet size of the Ambri module, over the model's packet buffer.
#include "ambri_module_fixture.h"

namespace ambrimodule {
namespace {

class AmbriFifoTest : public AmbriModuleTest {};

// AmbriZ: 32 KB receive, 16 KB transmit, 4 KB third part (the model's
// reset split). Each dword written through the line window reads back,
// and its neighbours in the same line are kept.
TEST_F(AmbriFifoTest, AmbriZWindowStoresEveryDwordOfEachPart) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  EXPECT_EQ(NalGetFifoSize(handle()), 52u * 1024);
  const u32 kIndexes[] = {0, 1, 2, 3, 8191, 8192, 8195, 12287, 12288, 12291, 13311};
  for (u32 index : kIndexes) {
    ASSERT_EQ(NalWriteFifo32(handle(), index, 0xA5000000u | index), NAL_SUCCESS) << index;
  }
  for (u32 index : kIndexes) {
    u32 value = 0;
    ASSERT_EQ(NalReadFifo32(handle(), index, &value), NAL_SUCCESS) << index;
    EXPECT_EQ(value, 0xA5000000u | index) << index;
  }
  u32 value = 0;
  EXPECT_EQ(NalReadFifo32(handle(), 13312, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteFifo32(handle(), 13312, 1), NAL_INVALID_PARAMETER);
}

// The in-part address: the first two parts round to the line, the third
// part keeps the low bits of the offset.
TEST_F(AmbriFifoTest, AmbriZLineAddressPerPart) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  struct Case {
    u32 index, address;
  } const kCases[] = {
      {5, 0x10 | 0x40000000},                     // receive: byte 20 -> line 16
      {8192 + 5, 0x10 | 1u << 19 | 0x40000000},   // transmit
      {12288 + 5, 0x14 | 2u << 19 | 0x40000000},  // third part: 20 kept
  };
  for (const Case& c : kCases) {
    u32 value = 0;
    ASSERT_EQ(NalReadFifo32(handle(), c.index, &value), NAL_SUCCESS);
    EXPECT_EQ(regs().Peek(0x3100), c.address) << c.index;
  }
  u32 start = 0, end = 0;
  EXPECT_EQ(NalGetFifoRegion(handle(), 2, &start, &end), NAL_SUCCESS);
  EXPECT_EQ(start, 48u * 1024);
  EXPECT_EQ(end, 52u * 1024);
}

// AmbriAA: the size registers hold codes; a code beyond the table is an
// empty part, and region 4 ends at dword 37376 whatever the FIFO size.
TEST_F(AmbriFifoTest, AmbriAACodedSizesAndRegions) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  regs().Poke(0x2404, 7);  // 16 KB
  regs().Poke(0x3404, 3);  // 1 KB
  EXPECT_EQ(NalGetFifoSize(handle()), 17u * 1024);
  ASSERT_EQ(NalWriteFifo32(handle(), 4097, 0x12345678), NAL_SUCCESS);  // transmit
  ASSERT_EQ(NalWriteFifo32(handle(), 6, 0x9ABCDEF0), NAL_SUCCESS);     // receive
  u32 value = 0;
  ASSERT_EQ(NalReadFifo32(handle(), 4097, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
  ASSERT_EQ(NalReadFifo32(handle(), 6, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x9ABCDEF0u);
  u32 start = 0, end = 0;
  ASSERT_EQ(NalGetFifoRegion(handle(), 4, &start, &end), NAL_SUCCESS);
  EXPECT_EQ(end, 37376u);
  regs().Poke(0x3404, 11);
  EXPECT_EQ(NalGetFifoSize(handle()), 16u * 1024);
  EXPECT_EQ(NalReadFifo32(handle(), 4097, &value), NAL_INVALID_PARAMETER);
}

// AmbriAD: four parts in memory order 0, 4, 1, 3.
TEST_F(AmbriFifoTest, AmbriADPartsInMemoryOrder) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAD));
  regs().Poke(0x2404, 2u << 6 | 4u);  // region 0: 4 KB, region 4: 2 KB
  regs().Poke(0x3404, 1u << 24 | 1u << 18 | 1u << 12 | 1u << 6 | 1u);  // region 1: 4 KB, 3: 1 KB
  EXPECT_EQ(NalGetFifoSize(handle()), 11u * 1024);
  struct Case {
    u32 region, start, end;
  } const kCases[] = {
      {0, 0, 4096}, {4, 4096, 6144}, {1, 6144, 10240}, {3, 10240, 11264}, {2, 11264, 11264}};
  for (const Case& c : kCases) {
    u32 start = 0, end = 0;
    ASSERT_EQ(NalGetFifoRegion(handle(), c.region, &start, &end), NAL_SUCCESS);
    EXPECT_EQ(start, c.start) << c.region;
    EXPECT_EQ(end, c.end) << c.region;
  }
  ASSERT_EQ(NalWriteFifo32(handle(), 2815, 0xCAFEF00D), NAL_SUCCESS);  // last dword
  u32 value = 0;
  ASSERT_EQ(NalReadFifo32(handle(), 2815, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  ASSERT_EQ(NalReadFifo32Ex(handle(), 2815, 3, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  EXPECT_EQ(NalReadFifo32(handle(), 2816, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteFifo32(handle(), 2816, 0), NAL_INVALID_PARAMETER);
}

TEST_F(AmbriFifoTest, DescriptorCacheRangesSplitReceiveThenTransmit) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  const u32 rx = NalGetRxQueueCount(handle());
  const u32 tx = NalGetTxQueueCount(handle());
  EXPECT_EQ(NalGetDescriptorCacheSize(handle()), 512 * (rx + tx));
  u32 start = 1, end = 0;
  ASSERT_EQ(NalGetDescriptorCacheRange(handle(), FALSE, &start, &end), NAL_SUCCESS);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 128 * rx);
  ASSERT_EQ(NalGetDescriptorCacheRange(handle(), TRUE, &start, &end), NAL_SUCCESS);
  EXPECT_EQ(start, 128 * rx);
  EXPECT_EQ(end, 128 * (rx + tx));
  u32 value = 0;
  EXPECT_EQ(NalReadDescriptorCache32(handle(), end, &value), NAL_INVALID_PARAMETER);
}

// NAL MAC type 20: the lesser packet-buffer part limits the packet.
TEST_F(AmbriFifoTest, MaximumPacketSizeFromThePacketBufferSplit) {
  StartAndOpen(DeviceIdOf(ambr_AmbriI));
  ASSERT_GE(NalGetMaximumContiguousAllocationSize(), 16367u);
  struct Case {
    u32 rx_kb, expected;
  } const kCases[] = {{16, 16367}, {8, 8175}, {0, 0}};
  for (const Case& c : kCases) {
    regs().Poke(0x1000, (64 - c.rx_kb) << 16 | c.rx_kb);
    u32 size = 1;
    ASSERT_EQ(NalGetMaximumPacketSize(handle(), &size), NAL_SUCCESS);
    EXPECT_EQ(size, c.expected) << c.rx_kb;
  }
}

// The server and later groups do not derive the limit from the split.
TEST_F(AmbriFifoTest, MaximumPacketSizeOfTheLaterGroupsIsCappedAtJumbo) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAD));
  u32 size = 0;
  ASSERT_EQ(NalGetMaximumPacketSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 9216u);
}

}  // namespace
}  // namespace ambrimodule
