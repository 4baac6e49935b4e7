// The receive side of the model's DMA through the module: address and VLAN
// acceptance, the packet type, the RSS type, hash and queue, and the
// EtherType-filter match the flag word carries.
#include "dovra_module_rings_fixture.h"

namespace dovrarings {
namespace dovra_module_rings_receive_test {
namespace {

constexpr u16 kDevice = nalids::dovra::kBBackplane[0];
constexpr u32 kFctrl = 0x5080, kMcstctrl = 0x5090, kMta = 0x5200, kVlnctrl = 0x5088,
              kVfta = 0xA000, kMrqc = 0x5818, kReta = 0x5C00, kRssKey = 0x5C80, kEtqf = 0x5128;

struct Acceptance {
  const char* name;
  u8 dst[6];
  int vlan;  // -1: untagged
  u32 fctrl, mcstctrl, mta0, vlnctrl, vfta3;
  bool taken;
};
constexpr Acceptance kCases[] = {
    {"OtherUnicast", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, -1, 0, 0, 0, 0, 0, false},
    {"UnicastPromiscuous", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, -1, 0x200, 0, 0, 0, 0, true},
    {"Broadcast", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 0, 0, 0, 0, 0, false},
    {"BroadcastAccepted", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 0x400, 0, 0, 0, 0, true},
    {"Multicast", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, -1, 0, 0x4, 0, 0, 0, false},
    {"MulticastPromiscuous", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, -1, 0x100, 0, 0, 0, 0, true},
    {"MulticastTable", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, -1, 0, 0x4, 1u << 16, 0, 0, true},
    {"MulticastTableOff", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, -1, 0, 0x0, 1u << 16, 0, 0, false},
    {"VlanFiltered", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 100, 0x200, 0, 0, 0x40008100, 0, false},
    {"VlanInTable", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 100, 0x200, 0, 0, 0x40008100, 1u << 4, true},
    {"VlanFilterOff", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 100, 0x200, 0, 0, 0x8100, 0, true},
};

class DovraRingsAcceptanceTest : public DovraRingsTest,
                                 public testing::WithParamInterface<Acceptance> {};

TEST_P(DovraRingsAcceptanceTest, FramesTakenOrRefused) {
  const Acceptance& c = GetParam();
  Bring(kDevice);
  MacLoopback();
  Write(kFctrl, c.fctrl);
  Write(kMcstctrl, c.mcstctrl);
  Write(kMta, c.mta0);
  Write(kVlnctrl, c.vlnctrl);
  Write(kVfta + 4 * 3, c.vfta3);
  std::vector<u8> f = Frame(64);
  std::memcpy(f.data(), c.dst, 6);
  if (c.vlan >= 0) {
    const u8 tag[4] = {0x81, 0x00, 0x00, static_cast<u8>(c.vlan)};
    f.insert(f.begin() + 12, tag, tag + 4);
  }
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), c.taken ? f : std::vector<u8>{});
  // The station address is taken whatever the filters say.
  std::vector<u8> own = Frame(64);
  ASSERT_EQ(Send(own), NAL_SUCCESS);
  EXPECT_EQ(Take(), own);
}

INSTANTIATE_TEST_SUITE_P(Cases, DovraRingsAcceptanceTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Acceptance>& info) {
                           return std::string(info.param.name);
                         });

// An IPv4 TCP frame between the addresses and ports of the RSS key's
// published check values.
std::vector<u8> TcpFrame(const std::vector<u8>& dst) {
  std::vector<u8> f(14 + 20 + 20 + 10, 0);
  std::memcpy(f.data(), dst.data(), 6);
  f[6] = 0x02;
  f[12] = 0x08;
  f[13] = 0x00;
  u8* ip = &f[14];
  ip[0] = 0x45;
  ip[3] = 50;
  ip[8] = 64;
  ip[9] = 6;
  const u8 src[4] = {66, 9, 149, 187}, to[4] = {161, 142, 100, 80};
  std::memcpy(ip + 12, src, 4);
  std::memcpy(ip + 16, to, 4);
  u8* tcp = ip + 20;
  tcp[0] = 2794 >> 8;
  tcp[1] = 2794 & 0xFF;
  tcp[2] = 1766 >> 8;
  tcp[3] = 1766 & 0xFF;
  tcp[12] = 0x50;
  return f;
}

constexpr u8 kKey[40] = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                         0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                         0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                         0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};

TEST_F(DovraRingsTest, RssTypeHashAndQueue) {
  Bring(kDevice, kLegacy, kAdvanced);
  MacLoopback();
  for (u32 i = 0; i < 10; i++) {
    u32 word;
    std::memcpy(&word, kKey + 4 * i, 4);
    Write(kRssKey + 4 * i, word);
  }
  // Every entry sends to queue 3.
  for (u32 i = 0; i < 32; i++) Write(kReta + 4 * i, 0x03030303);
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 3), NAL_SUCCESS);
  struct Case {
    u32 mrqc, type, hash;
  };
  const Case cases[] = {
      {0x1 | 1u << 16 | 1u << 17, 1, 0x51ccc178},  // TCP/IPv4: addresses and ports
      {0x1 | 1u << 17, 2, 0x323e8fc2},             // IPv4: the addresses alone
  };
  for (const Case& c : cases) {
    Write(kMrqc, c.mrqc);
    std::vector<u8> f = TcpFrame(Station());
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    NalDovraDescriptor d = {};
    std::vector<u8> buffer(2048);
    u32 size = 2048;
    u32 flags = 0;
    ASSERT_EQ(NalReceiveDataAndDescriptorOnQueue(handle(), 3, buffer.data(), &size, &flags,
                                                 reinterpret_cast<u8*>(&d)),
              NAL_SUCCESS);
    buffer.resize(size);
    EXPECT_EQ(buffer, f);
    EXPECT_EQ(d.Word[0] & 0xF, c.type);
    EXPECT_EQ(d.Word[1], c.hash);
    // The flag word carries the RSS type; the adapter keeps the hash.
    EXPECT_EQ((flags >> 23) & 0xF, c.type);
    EXPECT_EQ(adapter()->LastReceiveHash, c.hash);
    EXPECT_EQ(d.Word[0] & 0x7F0, 0x110u);  // IPv4, TCP
  }
  // RSS off: queue 0, the packet type alone.
  Write(kMrqc, 0);
  ASSERT_EQ(NalSetCurrentRxQueue(handle(), 0), NAL_SUCCESS);
  std::vector<u8> f = TcpFrame(Station());
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  u8 raw[16];
  EXPECT_EQ(Take(nullptr, raw), f);
  NalDovraDescriptor d;
  std::memcpy(&d, raw, 16);
  EXPECT_EQ(d.Word[0], 0x110u);
  EXPECT_EQ(d.Word[1], 0u);
}

TEST_F(DovraRingsTest, EtherTypeFilterMatchInTheFlagWord) {
  Bring(kDevice, kLegacy, kAdvanced);
  MacLoopback();
  Write(kEtqf + 4 * 5, 0x80000000u | 0x88B5);
  std::vector<u8> f = Frame(64);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  u32 flags = 0;
  EXPECT_EQ(Take(&flags), f);
  EXPECT_EQ(flags, 0x500001u);
}

}  // namespace
}  // namespace dovra_module_rings_receive_test
}  // namespace dovrarings
