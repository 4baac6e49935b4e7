// Offload modes with context descriptors: checksum insertion and TCP
// segmentation by the model, checked by the test's own checksum code.
#include <numeric>

#include "ambri_rings_fixture.h"

namespace ambrirings {
namespace ambri_rings_offload_test {
namespace {

constexpr size_t kMac = 14, kIp = 20, kL4 = 20;

u32 Sum(const u8* p, size_t n, u32 sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<u32>(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += static_cast<u32>(p[n - 1]) << 8;
  return sum;
}
u16 Fold(u32 sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<u16>(sum);
}
u16 Be16(const std::vector<u8>& f, size_t at) {
  return static_cast<u16>(f[at] << 8 | f[at + 1]);
}
void PutBe16(std::vector<u8>& f, size_t at, u32 v) {
  f[at] = static_cast<u8>(v >> 8);
  f[at + 1] = static_cast<u8>(v);
}
// The pseudo-header of an IPv4 frame: addresses, protocol and, when asked,
// the transport length.
u32 Pseudo(const std::vector<u8>& f, u8 protocol, u32 length) {
  return Sum(&f[kMac + 12], 8) + protocol + length;
}
bool IpChecksumValid(const std::vector<u8>& f) {
  return Fold(Sum(&f[kMac], kIp)) == 0xFFFF;
}
bool L4ChecksumValid(const std::vector<u8>& f, u8 protocol) {
  const u32 length = static_cast<u32>(f.size() - kMac - kIp);
  return Fold(Sum(&f[kMac + kIp], length, Pseudo(f, protocol, length))) == 0xFFFF;
}

// An IPv4 frame with a TCP (6) or UDP (17) header and payload; both
// checksum fields hold what the software leaves for the hardware: IP 0,
// transport the pseudo-header sum (with the length unless asked).
std::vector<u8> IpFrame(u8 protocol, size_t payload, bool seed_length = true) {
  const size_t l4 = protocol == 6 ? kL4 : 8;
  std::vector<u8> f = AmbriRingsTest::Frame(kMac + kIp + l4 + payload, 0x21);
  f[12] = 0x08;
  f[13] = 0x00;
  u8* ip = &f[kMac];
  ip[0] = 0x45;
  ip[1] = 0;
  PutBe16(f, kMac + 2, static_cast<u32>(kIp + l4 + payload));
  PutBe16(f, kMac + 4, 0x1234);
  PutBe16(f, kMac + 6, 0x4000);
  ip[8] = 64;
  ip[9] = protocol;
  PutBe16(f, kMac + 10, 0);
  const u8 addresses[8] = {192, 168, 1, 10, 192, 168, 1, 20};
  std::memcpy(ip + 12, addresses, 8);
  const size_t t = kMac + kIp;
  PutBe16(f, t, 4000);
  PutBe16(f, t + 2, 5001);
  if (protocol == 6) {
    f[t + 4] = 0x10;  // sequence 0x10000001
    f[t + 5] = 0;
    f[t + 6] = 0;
    f[t + 7] = 1;
    std::memset(&f[t + 8], 0, 4);
    f[t + 12] = 0x50;
    f[t + 13] = 0x19;  // ACK, PSH, FIN
    PutBe16(f, t + 14, 0xFFFF);
    PutBe16(f, t + 16, Fold(Pseudo(f, 6, seed_length ? static_cast<u32>(l4 + payload) : 0)));
    PutBe16(f, t + 18, 0);
  } else {
    PutBe16(f, t + 4, static_cast<u32>(l4 + payload));
    PutBe16(f, t + 6, Fold(Pseudo(f, 17, static_cast<u32>(l4 + payload))));
  }
  return f;
}

class Offload : public AmbriRingsTest, public testing::WithParamInterface<Group> {
 protected:
  void BringTyped() {
    Bring(GetParam().type);
    UseDescriptorType(1);
    MacLoopback();
    SetBits(NAL_AMBRI_RCTL, 0x20);
    adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  }
  void SetContext(u8 protocol, u32 segment = 0, u16 payload = 0) {
    NAL_TRANSMIT_CONTEXT& c = adapter()->TransmitContext;
    c = {};
    c.Flags = static_cast<u16>(0x1 | (protocol == 6 ? 0x10 : 0x20));
    c.MacHeaderLength = kMac;
    c.IpHeaderLength = kIp;
    c.Ipv4 = 1;
    c.L4HeaderLength = protocol == 6 ? kL4 : 8;
    c.L4Type = protocol == 6 ? 1 : 0;
    c.L4Offset = kMac + kIp;
    c.ChecksumOffset = static_cast<u16>(kMac + kIp + (protocol == 6 ? 16 : 6));
    c.IpChecksumOffset = 10;
    c.SegmentSize = segment;
    c.PayloadLength = payload;
  }
};

TEST_P(Offload, ChecksumInsertion) {
  BringTyped();
  const bool advanced = NalAmbriIsServerMac(adapter()->MacType);
  // TCP under the TCP mode; UDP under IPv4 and UDP, whose transport checksum
  // only the advanced layout inserts.
  struct Case {
    u8 protocol;
    u32 mode;
    bool l4;
  };
  for (const Case& c : {Case{6, 0x1 | 0x4, true}, Case{17, 0x1 | 0x8, advanced}}) {
    ASSERT_EQ(NalSetOffloadMode(handle(), c.mode), NAL_SUCCESS);
    SetContext(c.protocol);
    const std::vector<u8> f = IpFrame(c.protocol, 301);
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    const std::vector<u8> got = Take();
    ASSERT_EQ(got.size(), f.size()) << int{c.protocol};
    EXPECT_TRUE(IpChecksumValid(got)) << int{c.protocol};
    const size_t field = kMac + kIp + (c.protocol == 6 ? 16 : 6);
    if (c.l4) {
      EXPECT_TRUE(L4ChecksumValid(got, c.protocol)) << int{c.protocol};
    } else {
      EXPECT_EQ(Be16(got, field), Be16(f, field));
    }
    // Only the checksum fields changed.
    std::vector<u8> expected = got;
    PutBe16(expected, kMac + 10, 0);
    PutBe16(expected, field, Be16(f, field));
    EXPECT_EQ(expected, f);
    ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  }
  // The context descriptor went first on the ring, the data descriptor after.
  u32 ring[8];
  std::memcpy(ring, Tx().RingVirtualAddress, 32);
  const u32 context_kind = NalAmbriIsServerMac(adapter()->MacType) ? 0x20200000u : 0x20000000u;
  EXPECT_EQ(ring[2] & 0x20F00000, context_kind);
  EXPECT_EQ(ring[7] & 0x300, 0x300u);
}

TEST_P(Offload, TcpSegmentation) {
  BringTyped();
  constexpr u32 kPayload = 3500, kMss = 1000;
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x2000 | 0x1 | 0x4), NAL_SUCCESS);
  EXPECT_TRUE(Reg(NAL_AMBRI_TCTL) & 0x8);
  SetContext(6, kMss, kPayload);
  const std::vector<u8> f = IpFrame(6, kPayload, false);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  std::vector<u8> payload;
  for (u32 i = 0; i < 4; i++) {
    const std::vector<u8> s = Take();
    const u32 n = i < 3 ? kMss : kPayload - 3 * kMss;
    ASSERT_EQ(s.size(), kMac + kIp + kL4 + n) << i;
    EXPECT_EQ(Be16(s, kMac + 2), kIp + kL4 + n);
    EXPECT_EQ(Be16(s, kMac + 4), 0x1234 + i);
    const u32 seq = static_cast<u32>(s[kMac + kIp + 4]) << 24 | s[kMac + kIp + 5] << 16 |
                    s[kMac + kIp + 6] << 8 | s[kMac + kIp + 7];
    EXPECT_EQ(seq, 0x10000001u + i * kMss);
    EXPECT_EQ(s[kMac + kIp + 13], i < 3 ? 0x10 : 0x19);  // FIN and PSH on the last only
    EXPECT_TRUE(IpChecksumValid(s)) << i;
    EXPECT_TRUE(L4ChecksumValid(s, 6)) << i;
    payload.insert(payload.end(), s.begin() + kMac + kIp + kL4, s.end());
  }
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + kMac + kIp + kL4));

  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_TRUE(Reg(NAL_AMBRI_TCTL) & 0x8);  // left set
}

// Receive checksum offload reports a bad IPv4 header checksum.
TEST_P(Offload, ReceiveChecksumErrors) {
  BringTyped();
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10 | 0x40), NAL_SUCCESS);
  EXPECT_EQ(Reg(NAL_AMBRI_RXCSUM) & 0x300, 0x300u);
  std::vector<u8> f = IpFrame(17, 40);
  PutBe16(f, kMac + 10, static_cast<u16>(~Fold(Sum(&f[kMac], kIp))));  // a valid header
  PutBe16(f, kMac + kIp + 6, 0);                                       // no UDP checksum
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  u32 flags = 0;
  ASSERT_FALSE(Take(&flags).empty());
  EXPECT_EQ(flags & 0x60, 0u);
  f[kMac + 10] ^= 0x5A;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  ASSERT_FALSE(Take(&flags).empty());
  EXPECT_EQ(flags & 0x60, 0x40u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Offload, testing::Values(kTypedGroups[0], kTypedGroups[2]),
                         GroupName);

TEST_F(AmbriRingsTest, OffloadModeRefusals) {
  Bring(ambr_AmbriD);
  adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  EXPECT_EQ(NalSetOffloadMode(handle(), 0x1), NAL_FEATURE_NOT_SUPPORTED);
}

TEST_F(AmbriRingsTest, IpSecWithMacshieldIsRefused) {
  Bring(ambr_AmbriZ);
  adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  EXPECT_EQ(NalSetOffloadMode(handle(), 0x8000 | 0x4000), NAL_FEATURE_NOT_SUPPORTED);
}

// Without transport flags in the context no context descriptor is built and
// the data descriptor asks for no checksum.
TEST_F(AmbriRingsTest, ChecksumModeWithoutContextFlags) {
  Bring(ambr_AmbriY);
  UseDescriptorType(1);
  MacLoopback();
  adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x1), NAL_SUCCESS);
  adapter()->TransmitContext = {};
  const std::vector<u8> f = IpFrame(6, 10);
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Take(), f);
  u32 ring[4];
  std::memcpy(ring, Tx().RingVirtualAddress, 16);
  EXPECT_EQ(ring[2] & 0x20F00000, 0x20300000u);
  EXPECT_EQ(ring[3] & 0x300, 0u);
  EXPECT_EQ(Tx().NextAvailDesc, 1u);
}

// Segmentation on AmbriZ: the payload length in the data descriptor, the
// segment size in the context descriptor.
TEST_F(AmbriRingsTest, SegmentationDescriptorFields) {
  Bring(ambr_AmbriZ);
  UseDescriptorType(1);
  adapter()->OffloadMode.Current = 0x2000;
  NAL_TRANSMIT_CONTEXT& c = adapter()->TransmitContext;
  c = {};
  c.Flags = 0x11;
  c.MacHeaderLength = 14;
  c.IpHeaderLength = 20;
  c.Ipv4 = 1;
  c.L4Type = 1;
  c.L4HeaderLength = 20;
  c.SegmentSize = 536;
  c.PayloadLength = 4000;
  u32 data[4] = {0, 0, 0x2B300000, 0};
  u32 context[4] = {};
  BOOLEAN needed = FALSE;
  ASSERT_EQ(_NalAmbriBuildOffloadDescriptors(handle(), 0, reinterpret_cast<u8*>(data),
                                             reinterpret_cast<u8*>(context), &needed),
            NAL_SUCCESS);
  EXPECT_TRUE(needed);
  EXPECT_TRUE(data[2] & 0x80000000u);
  EXPECT_EQ(data[3] >> 14, 4000u);
  EXPECT_EQ(context[3] >> 16, 536u);
  EXPECT_EQ(context[3] >> 8 & 0xFF, 20u);
  EXPECT_EQ(context[0], 14u << 9 | 20u);
  EXPECT_EQ(context[2], 0x20200000u | 0x400 | 0x800);
}

}  // namespace
}  // namespace ambri_rings_offload_test
}  // namespace ambrirings
