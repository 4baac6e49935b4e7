// Frames sent and received through every descriptor kind and every
// loopback path, with their contents compared.
#include <algorithm>

#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_traffic_test {
namespace {

struct LayoutCase {
  Group group;
  u32 descriptor_type;
};
std::string LayoutName(const testing::TestParamInfo<LayoutCase>& info) {
  return std::string(info.param.group.name) + (info.param.descriptor_type ? "Typed" : "Legacy");
}

class MacLoopbackTraffic : public AmbriRingsTest, public testing::WithParamInterface<LayoutCase> {};

// A burst of frames of several sizes comes back whole and in order.
TEST_P(MacLoopbackTraffic, FramesComeBackWhole) {
  Bring(GetParam().group.type);
  if (GetParam().descriptor_type != 0) UseDescriptorType(GetParam().descriptor_type);
  MacLoopback();
  const size_t sizes[] = {60, 64, 1514, 333, 9000};
  SetBits(NAL_AMBRI_RCTL, 0x20);  // long packets
  for (int round = 0; round < 3; round++) {
    for (size_t size : sizes) {
      const std::vector<u8> f = Frame(size, static_cast<u8>(round + size));
      ASSERT_EQ(Send(f), NAL_SUCCESS) << size;
      u32 flags = 0;
      const std::vector<u8> got = Take(&flags);
      ASSERT_EQ(got, f) << size;
      EXPECT_EQ(flags & 0xFF, 0x1u);  // end of packet, no errors
    }
  }
  const auto c = dma().counters();
  EXPECT_EQ(c.tx_frames, 15u);
  EXPECT_EQ(c.rx_frames, 15u);
  EXPECT_EQ(c.wire_frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MacLoopbackTraffic,
    testing::Values(LayoutCase{kLegacyGroups[0], 0}, LayoutCase{kLegacyGroups[1], 0},
                    LayoutCase{kTypedGroups[0], 0}, LayoutCase{kTypedGroups[0], 1},
                    LayoutCase{kTypedGroups[1], 1}, LayoutCase{kTypedGroups[2], 0},
                    LayoutCase{kTypedGroups[2], 1}, LayoutCase{kTypedGroups[3], 1},
                    LayoutCase{kTypedGroups[4], 1}),
    LayoutName);

// The routes of a frame: each loopback brings it back (the plug needs the
// link), otherwise it goes to the wire while the link is up.
TEST_F(AmbriRingsTest, LoopbackRoutes) {
  Bring(ambr_AmbriZ);
  std::vector<std::vector<u8>> wire;
  dma().SetWireTap([&wire](std::span<const u8> f) { wire.emplace_back(f.begin(), f.end()); });
  const std::vector<u8> f = Frame(128, 7);

  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0], f);

  model().SetLink(false);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(wire.size(), 1u);  // no link: nothing on the wire
  dma().SetExternalPlug(true);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());  // the plug needs link
  model().SetLink(true);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
  dma().SetExternalPlug(false);

  model().SetLink(false);  // the internal loopbacks need no link
  SetReg(sim::ambri::kSerdesCtl, 0x410);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
  SetReg(sim::ambri::kSerdesCtl, 0x400);

  sim::ambri::Phy& phy = AttachCopperPhy();
  (void)phy;
  ASSERT_EQ(NalWritePhyRegister16(handle(), 0, 0x4140), NAL_SUCCESS);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
  ASSERT_EQ(NalWritePhyRegister16(handle(), 0, 0x0140), NAL_SUCCESS);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(wire.size(), 1u);
}

// Frames from a link partner pass the receive filters.
TEST_F(AmbriRingsTest, ReceiveFilters) {
  Bring(ambr_AmbriO);
  ClearBits(NAL_AMBRI_RCTL, 0x8018);  // no promiscuous modes, no broadcast
  const u8 other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const u8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x42};
  const u32 low = Reg(0x5400), high = Reg(0x5404);
  const u8 station[6] = {static_cast<u8>(low),       static_cast<u8>(low >> 8),
                         static_cast<u8>(low >> 16), static_cast<u8>(low >> 24),
                         static_cast<u8>(high),      static_cast<u8>(high >> 8)};
  ASSERT_TRUE(high & 0x80000000u);

  EXPECT_TRUE(dma().Receive(Frame(64, 1, station)));
  EXPECT_FALSE(dma().Receive(Frame(64, 2, other)));
  EXPECT_FALSE(dma().Receive(Frame(64, 3, broadcast)));
  EXPECT_FALSE(dma().Receive(Frame(64, 4, multicast)));
  SetBits(NAL_AMBRI_RCTL, 0x8000);
  EXPECT_TRUE(dma().Receive(Frame(64, 5, broadcast)));
  // The multicast table: hash of bytes 4-5 (filter type 0).
  const u32 hash = ((multicast[4] >> 4) | (multicast[5] << 4)) & 0xFFF;
  SetReg(0x5200 + 4 * (hash >> 5), 1u << (hash & 31));
  EXPECT_TRUE(dma().Receive(Frame(64, 6, multicast)));
  // A second receive address, valid only with its valid bit.
  SetReg(0x5408, other[0] | other[1] << 8 | other[2] << 16 | other[3] << 24);
  SetReg(0x540C, other[4] | other[5] << 8);
  EXPECT_FALSE(dma().Receive(Frame(64, 7, other)));
  SetBits(0x540C, 0x80000000u);
  EXPECT_TRUE(dma().Receive(Frame(64, 8, other)));
  SetBits(NAL_AMBRI_RCTL, 0x8);
  EXPECT_TRUE(dma().Receive(Frame(64, 9, kStation)));

  for (u8 seed : {1, 5, 6, 8, 9}) {
    std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got[14], static_cast<u8>(seed + 14));
  }
  EXPECT_TRUE(Take().empty());

  ClearBits(NAL_AMBRI_RCTL, 0x2);  // receiver off
  EXPECT_FALSE(dma().Receive(Frame(64, 10, station)));
}

// Legacy VLAN insertion on transmit, the filter table and stripping on
// receive, with the tag in the receive flags.
TEST_F(AmbriRingsTest, VlanInsertFilterAndStrip) {
  Bring(ambr_AmbriD);
  MacLoopback();
  const std::vector<u8> f = Frame(100, 3);
  u32 options = 0x4 | 0x1 | 0x0123u << 16;
  ASSERT_EQ(Send(f, &options), NAL_SUCCESS);
  std::vector<u8> tagged = Take();
  ASSERT_EQ(tagged.size(), 104u);
  EXPECT_EQ(tagged[12], 0x81);
  EXPECT_EQ(tagged[13], 0x00);
  EXPECT_EQ(tagged[14] << 8 | tagged[15], 0x123);
  tagged.erase(tagged.begin() + 12, tagged.begin() + 16);
  EXPECT_EQ(tagged, f);

  SetBits(NAL_AMBRI_RCTL, 1u << 18);  // VLAN filter on, id 0x123 not in the table
  ASSERT_EQ(Send(f, &options), NAL_SUCCESS);
  EXPECT_TRUE(Take().empty());
  SetReg(0x5600 + 4 * (0x123 >> 5), 1u << (0x123 & 31));
  SetBits(0x0000, 1u << 30);  // strip tags
  ASSERT_EQ(Send(f, &options), NAL_SUCCESS);
  u32 flags = 0;
  EXPECT_EQ(Take(&flags), f);
  EXPECT_EQ(flags, 0x01230001u);
}

TEST_F(AmbriRingsTest, ReceiveCapacityNullBufferAndTail) {
  Bring(ambr_AmbriY);
  MacLoopback();
  const std::vector<u8> f = Frame(200, 9);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  std::vector<u8> small(50);
  u32 size = 50;
  ASSERT_EQ(NalReceiveData(handle(), small.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(size, 50u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), f.begin()));
  EXPECT_EQ(Reg(Rx().TailOffset), 0u);  // the descriptor just taken
  size = 1234;
  ASSERT_EQ(NalReceiveData(handle(), nullptr, &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(Reg(Rx().TailOffset), 1u);
  EXPECT_EQ(NalReceiveData(handle(), small.data(), &size, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  // The shadow keeps the completed form.
  u8 shadow[16];
  std::memcpy(shadow, static_cast<u8*>(Rx().DescriptorShadow), 16);
  EXPECT_EQ(shadow[8] | shadow[9] << 8, 200);
  EXPECT_EQ(shadow[12] & 0x3, 0x3);
}

// A ring without room drops the frame and counts it missed.
TEST_F(AmbriRingsTest, FullReceiveRingDropsFrames) {
  Bring(ambr_AmbriI, 0xFFFFFFFF, 8);
  MacLoopback();
  const std::vector<u8> f = Frame(64);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    u32 count = 0;
    NalGetTransmitResourceCount(handle(), &count);
  }
  EXPECT_EQ(dma().counters().rx_frames, 7u);
  EXPECT_EQ(dma().counters().rx_missed, 3u);
  u32 waiting = 0;
  ASSERT_EQ(NalGetReceiveResourceCount(handle(), &waiting), NAL_SUCCESS);
  EXPECT_EQ(waiting, 7u);
  ASSERT_EQ(NalFlushReceiveQueue(handle(), 0), NAL_SUCCESS);
  ASSERT_EQ(NalGetReceiveResourceCount(handle(), &waiting), NAL_SUCCESS);
  EXPECT_EQ(waiting, 0u);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
}

// Confirmed sends see the descriptor written back; with the transmit unit
// off nothing completes.
TEST_F(AmbriRingsTest, ConfirmedTransmit) {
  Bring(ambr_AmbriZ);
  MacLoopback();
  std::vector<u8> f = Frame(64);
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), f.data(), 64, 10, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Tx().BufferIndexTable[0], NAL_AMBRI_BUFFER_NONE);  // released
  ASSERT_EQ(NalSetTransmitUnit(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(NalTransmitDataAndConfirm(handle(), f.data(), 64, 10, nullptr), NAL_TRANSMIT_TIMEOUT);
}

// A caller-built context descriptor goes to the ring unchanged and gets no
// buffer; a caller-built data descriptor is sent with the data.
TEST_F(AmbriRingsTest, CallerDescriptors) {
  Bring(ambr_AmbriY);
  UseDescriptorType(1);
  MacLoopback();
  std::vector<u8> f = Frame(80, 4);
  u32 context[4] = {0x11, 0x22, 0x20200000, 0x44};
  ASSERT_EQ(NalTransmitDataAndDescriptorOnQueue(handle(), 0, f.data(), 80, nullptr,
                                                reinterpret_cast<u8*>(context)),
            NAL_SUCCESS);
  u32 ring[4];
  std::memcpy(ring, Tx().RingVirtualAddress, 16);
  EXPECT_EQ(ring[0], 0x11u);
  EXPECT_EQ(ring[2], 0x20200000u);
  EXPECT_EQ(Tx().BufferIndexTable[0], NAL_AMBRI_BUFFER_NONE);
  EXPECT_TRUE(Take().empty());

  u32 data[4] = {0, 0, 0x2B300000, 0};
  ASSERT_EQ(NalTransmitDataAndDescriptorOnQueue(handle(), 0, f.data(), 80, nullptr,
                                                reinterpret_cast<u8*>(data)),
            NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
  EXPECT_EQ(NalTransmitDataAndDescriptorOnQueue(handle(), 0, f.data(), 80, nullptr, nullptr),
            NAL_INVALID_ADAPTER_HANDLE);
}

// The bulk path: packets loaded into the ring with reused buffers, then
// released by one tail move.
TEST_F(AmbriRingsTest, LoadAndTransmitPackets) {
  Bring(ambr_AmbriZ, 64);
  MacLoopback();
  std::vector<u8> packets;
  for (u8 p = 0; p < 4; p++) {
    const std::vector<u8> f = Frame(100, static_cast<u8>(p * 40));
    packets.insert(packets.end(), f.begin(), f.end());
  }
  u32 count = 10;
  ASSERT_EQ(NalLoadPackets(handle(), 0, packets.data(), 400, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 10u);
  const NAL_TRANSMIT_BUFFER_POOL& pool = adapter()->TransmitBufferPool;
  for (u32 d = 0; d < 10; d++) EXPECT_EQ(Tx().BufferIndexTable[d], Tx().BufferIndexTable[d % 4]);
  EXPECT_EQ(pool.Entries[Tx().BufferIndexTable[0]].ReferenceCount, 3u);
  EXPECT_EQ(pool.Entries[Tx().BufferIndexTable[3]].ReferenceCount, 2u);
  EXPECT_TRUE(Take().empty());  // loaded, not sent

  ASSERT_EQ(NalTransmitPackets(handle(), 0, nullptr, 0, 0, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 10u);
  for (u32 i = 0; i < 10; i++) {
    const std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), 100u) << i;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), packets.begin() + 100 * (i % 4))) << i;
  }

  // A full ring sends one less than the ring holds.
  ASSERT_EQ(NalFreeTransmitResources(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 64, 0), NAL_SUCCESS);
  SetUpRings();
  count = 0xFFFFFFFF;
  ASSERT_EQ(NalTransmitPackets(handle(), 0, packets.data(), 400, 100, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 63u);
}

}  // namespace
}  // namespace ambrirings

namespace ambrirings {
namespace {

// A frame larger than a transmit buffer is refused, nothing queued.
TEST_F(AmbriRingsTest, OversizeFrameIsRefused) {
  Bring(ambr_AmbriZ);
  const std::vector<u8> big = Frame(adapter()->TransmitBufferPool.BufferSize + 1);
  EXPECT_EQ(Send(big), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Tx().NextAvailDesc, 0u);
  EXPECT_EQ(_NalGetFreeTransmitBufferCount(adapter()), adapter()->TransmitBufferPool.Count);
}

}  // namespace
}  // namespace ambrirings

namespace ambrirings {
namespace {

// The frames are counted in the statistics registers (clear on read).
TEST_F(AmbriRingsTest, FramesAreCountedInTheStatistics) {
  Bring(ambr_AmbriO);
  MacLoopback();
  for (u32 offset = 0x4000; offset < 0x4100; offset += 4) (void)Reg(offset);
  const u8 broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 4; i++) ASSERT_EQ(Send(Frame(64)), NAL_SUCCESS);
  ASSERT_EQ(Send(Frame(100, 0, broadcast)), NAL_SUCCESS);
  EXPECT_EQ(Reg(0x4080), 5u);             // good packets transmitted
  EXPECT_EQ(Reg(0x40D4), 5u);             // total transmitted
  EXPECT_EQ(Reg(0x40F4), 1u);             // broadcasts transmitted
  EXPECT_EQ(Reg(0x4074), 5u);             // good packets received
  EXPECT_EQ(Reg(0x4078), 1u);             // broadcasts received
  EXPECT_EQ(Reg(0x4090), 4u * 68 + 104);  // octets with the frame check sequence
  EXPECT_EQ(Reg(0x4094), 0u);
  EXPECT_EQ(Reg(0x4088), 4u * 68 + 104);
  EXPECT_EQ(Reg(0x4080), 0u);  // cleared by the read
}

}  // namespace
}  // namespace ambrirings

namespace ambrirings {
namespace {

u32 Crc32(const std::vector<u8>& data) {
  u32 crc = 0xFFFFFFFF;
  for (u8 byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// Without CRC stripping the frame arrives with its frame check sequence
// (lengths around the model's eight-byte steps and a full frame).
TEST_F(AmbriRingsTest, FrameCheckSequenceKeptUnlessStripped) {
  Bring(ambr_AmbriY);
  MacLoopback();
  ClearBits(NAL_AMBRI_RCTL, 1u << 26);
  for (size_t size : {64u, 65u, 71u, 1510u}) {
    const std::vector<u8> f = Frame(size, static_cast<u8>(size));
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    const std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), size + 4);
    EXPECT_TRUE(std::equal(f.begin(), f.end(), got.begin()));
    const u32 crc = Crc32(f);
    EXPECT_EQ(got[size] | got[size + 1] << 8 | got[size + 2] << 16 |
                  static_cast<u32>(got[size + 3]) << 24,
              crc)
        << size;
  }
}

}  // namespace
}  // namespace ambri_rings_traffic_test
}  // namespace ambrirings
