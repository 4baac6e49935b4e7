// Fenra transmit offloads on the model: IPv4 header, TCP, UDP and SCTP
// checksums, segmentation and a tunnelled frame, each frame checked on its
// way back by the test's own checksum arithmetic.
#include "fenra_txrx_fixture.h"

namespace fenramodule {
namespace {

constexpr u32 kMac = 14, kIp = 20, kTcp = 20, kUdp = 8, kSctp = 12;
constexpr u8 kProtoTcp = 6, kProtoUdp = 17, kProtoSctp = 132;

u32 Sum(const u8* p, size_t n, u32 sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += u32{p[i]} << 8 | p[i + 1];
  if (n & 1) sum += u32{p[n - 1]} << 8;
  return sum;
}
u16 Fold(u32 sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<u16>(sum);
}
u16 Be16(const u8* p) {
  return static_cast<u16>(p[0] << 8 | p[1]);
}
void Put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v >> 8);
  p[1] = static_cast<u8>(v);
}
u32 Be32(const u8* p) {
  return u32{Be16(p)} << 16 | Be16(p + 2);
}

u32 PseudoSum(const u8* ip, u8 proto, u32 l4_length) {
  return Sum(ip + 12, 8) + proto + l4_length;
}

u32 Crc32c(const u8* p, size_t n) {
  u32 crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
  }
  return ~crc;
}

// An IPv4 frame with `l4` bytes of L4 header and `payload` bytes after it;
// the IP header checksum 0 and the L4 checksum seeded with the
// pseudo-header sum (TCP, UDP) or 0 (SCTP).
std::vector<u8> Ipv4Frame(u8 proto, u32 l4, u32 payload, u32 at = kMac) {
  std::vector<u8> f(at + kIp + l4 + payload);
  const u8 mac[12] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C, 0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
  std::memcpy(f.data(), mac, 12);
  Put16(&f[at - 2], 0x0800);
  u8* ip = &f[at];
  ip[0] = 0x45;
  Put16(ip + 2, static_cast<u16>(kIp + l4 + payload));
  Put16(ip + 4, 0x1234);
  ip[8] = 64;
  ip[9] = proto;
  const u8 addresses[8] = {192, 168, 1, 1, 192, 168, 1, 2};
  std::memcpy(ip + 12, addresses, 8);
  u8* l4p = ip + kIp;
  Put16(l4p, 1000);
  Put16(l4p + 2, 2000);
  for (u32 i = 0; i < payload; i++) l4p[l4 + i] = static_cast<u8>(i * 7 + 3);
  if (proto == kProtoTcp) {
    l4p[4] = 0x10;  // sequence 0x10000000
    l4p[12] = 0x50;
    l4p[13] = 0x19;  // FIN PSH ACK
    Put16(l4p + 14, 0xFFFF);
    Put16(l4p + 16, Fold(PseudoSum(ip, proto, l4 + payload)));
  } else if (proto == kProtoUdp) {
    Put16(l4p + 4, static_cast<u16>(l4 + payload));
    Put16(l4p + 6, Fold(PseudoSum(ip, proto, l4 + payload)));
  }
  return f;
}

bool IpChecksumGood(const u8* ip) {
  return Fold(Sum(ip, kIp)) == 0xFFFF;
}
bool L4ChecksumGood(const u8* ip, u8 proto) {
  const u32 length = Be16(ip + 2) - kIp;
  return Fold(Sum(ip + kIp, length, PseudoSum(ip, proto, length))) == 0xFFFF;
}

class FenraTxRxOffloadTest : public FenraTxRxTest {
 protected:
  void SetUp() override {
    FenraTxRxTest::SetUp();
    OpenForTraffic(nalids::FenraDeviceId(1, 0));
  }
  void Offload(u32 mode, NAL_TRANSMIT_CONTEXT context) {
    adapter()->OffloadMode.Current = mode;
    ASSERT_EQ(NalSetTransmitContext(handle(), &context), NAL_SUCCESS);
  }
  static NAL_TRANSMIT_CONTEXT Context(u16 flags, u16 l4_header, u16 l4_type) {
    NAL_TRANSMIT_CONTEXT c = {};
    c.Flags = flags;
    c.MacHeaderLength = kMac;
    c.IpHeaderLength = kIp;
    c.Ipv4 = 1;
    c.L4HeaderLength = l4_header;
    c.L4Type = l4_type;
    return c;
  }
};

TEST_F(FenraTxRxOffloadTest, ChecksumInsertion) {
  struct Case {
    const char* name;
    u32 mode;
    u16 flags;
    u8 proto;
    u32 l4;
    u16 l4_type;
  };
  const Case cases[] = {
      {"IPv4 header", 0x1, 0x1, kProtoUdp, kUdp, 0},
      {"TCP", 0x1 | 0x4, 0x1 | 0x10, kProtoTcp, kTcp, 1},
      {"UDP", 0x1 | 0x8, 0x1 | 0x20, kProtoUdp, kUdp, 0},
      {"SCTP", 0x1 | 0x200000, 0x1 | 0x10, kProtoSctp, kSctp, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Offload(c.mode, Context(c.flags, static_cast<u16>(c.l4), c.l4_type));
    const std::vector<u8> frame = Ipv4Frame(c.proto, c.l4, 100);
    ASSERT_EQ(Send(frame), NAL_SUCCESS);
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS);
    ASSERT_EQ(r.data.size(), frame.size());
    const u8* ip = &r.data[kMac];
    EXPECT_TRUE(IpChecksumGood(ip));
    if (c.proto == kProtoSctp) {
      std::vector<u8> sctp(r.data.begin() + kMac + kIp, r.data.end());
      const u32 stored = u32{sctp[8]} | u32{sctp[9]} << 8 | u32{sctp[10]} << 16 | u32{sctp[11]} << 24;
      std::memset(&sctp[8], 0, 4);
      EXPECT_EQ(stored, Crc32c(sctp.data(), sctp.size()));
    } else if (c.mode != 0x1) {
      EXPECT_TRUE(L4ChecksumGood(ip, c.proto));
    } else {
      EXPECT_EQ(Be16(ip + kIp + 6), Be16(&frame[kMac + kIp + 6])) << "the L4 checksum left alone";
    }
  }
}

// Segmentation: a 3000-byte TCP payload in segments of 1000 bytes, each
// with its IP length and identification, sequence number, flags and
// checksums; the context descriptor goes ahead of the data descriptor.
TEST_F(FenraTxRxOffloadTest, SegmentationGivesTheExpectedSegments) {
  NAL_TRANSMIT_CONTEXT c = Context(0x1 | 0x10, kTcp, 1);
  c.SegmentSize = 1000;
  c.PayloadLength = 3000;
  Offload(0x2000, c);
  std::vector<u8> frame = Ipv4Frame(kProtoTcp, kTcp, 3000);
  // The seed of a segmented frame leaves the length out: each segment's
  // own is added.
  Put16(&frame[kMac + kIp + 16], Fold(PseudoSum(&frame[kMac], kProtoTcp, 0)));
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  EXPECT_EQ(tx()->NextToUse, 2u) << "context and data descriptor";
  EXPECT_EQ(adapter()->OffloadMode.Current & (0x1 | 0x4), 0x1u | 0x4) << "kept set";
  for (u32 s = 0; s < 3; s++) {
    SCOPED_TRACE(s);
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS);
    ASSERT_EQ(r.data.size(), kMac + kIp + kTcp + 1000u);
    const u8* ip = &r.data[kMac];
    EXPECT_EQ(Be16(ip + 2), kIp + kTcp + 1000);
    EXPECT_EQ(Be16(ip + 4), 0x1234 + s);
    EXPECT_TRUE(IpChecksumGood(ip));
    EXPECT_TRUE(L4ChecksumGood(ip, kProtoTcp));
    const u8* tcp = ip + kIp;
    EXPECT_EQ(Be32(tcp + 4), 0x10000000u + 1000 * s);
    EXPECT_EQ(tcp[13], s == 2 ? 0x19 : 0x10) << "FIN and PSH on the last segment only";
    EXPECT_TRUE(std::equal(r.data.begin() + kMac + kIp + kTcp, r.data.end(),
                           frame.begin() + kMac + kIp + kTcp + 1000 * s));
  }
  EXPECT_EQ(Receive().status, NAL_RESOURCE_NOT_AVAILABLE);
}

// A tunnelled frame: outer IPv4 and UDP, the tunnel header and the inner
// frame; the context descriptor gives the outer header and the tunnel, and
// both IP headers and the inner UDP checksum come back right.
TEST_F(FenraTxRxOffloadTest, TunnelledFrame) {
  constexpr u32 kTunnel = kUdp + 8 + kMac;  // outer UDP, tunnel header, inner MAC
  const std::vector<u8> inner = Ipv4Frame(kProtoUdp, kUdp, 64);
  std::vector<u8> frame = Ipv4Frame(kProtoUdp, kUdp, 8 + static_cast<u32>(inner.size()));
  std::memcpy(&frame[kMac + kIp + kUdp + 8], inner.data(), inner.size());
  Put16(&frame[kMac + kIp + 6], 0);  // no outer UDP checksum
  NAL_TRANSMIT_CONTEXT c = Context(0x1 | 0x20 | 0x800, kUdp, 0);
  c.OuterIpHeaderLength = kIp;
  c.TunnelHeaderLength = kTunnel;
  Offload(0x1 | 0x8, c);
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  FenraDescriptor context;
  std::memcpy(&context, static_cast<u8*>(tx()->RingVirtualAddress), sizeof(context));
  EXPECT_EQ(context.Qw[0] & 0x3, 3u);
  EXPECT_EQ((context.Qw[0] >> 2) & 0x7F, kIp / 4);
  EXPECT_EQ(context.Qw[0] & 0x600, 0x400u) << "flag bit 11 selects tunnelling bit 10";
  EXPECT_EQ((context.Qw[0] >> 12) & 0x7F, kTunnel / 2);
  const Received r = Receive();
  ASSERT_EQ(r.status, NAL_SUCCESS);
  ASSERT_EQ(r.data.size(), frame.size());
  EXPECT_TRUE(IpChecksumGood(&r.data[kMac])) << "outer";
  const u8* inner_ip = &r.data[kMac + kIp + kTunnel];
  EXPECT_TRUE(IpChecksumGood(inner_ip)) << "inner";
  EXPECT_TRUE(L4ChecksumGood(inner_ip, kProtoUdp)) << "inner";
}

// Fields at the top of their widths: a jumbo frame (buffer size bit 13),
// segmentation behind a 32-byte TCP header (L4 length 8 units), a segment
// size of 8200, an IPv6 header of 264 bytes, a tunnel header of 130 bytes
// (tunnel length 65 units).
TEST_F(FenraTxRxOffloadTest, FieldsAtTheTopOfTheirWidths) {
  adapter()->OffloadMode.Current = 0;
  const std::vector<u8> jumbo = Ipv4Frame(kProtoUdp, kUdp, 9000);
  ASSERT_EQ(Send(jumbo), NAL_SUCCESS);
  EXPECT_EQ(Receive().data, jumbo);

  constexpr u32 kTcpOptions = 32;
  std::vector<u8> frame = Ipv4Frame(kProtoTcp, kTcpOptions, 2000);
  frame[kMac + kIp + 12] = 0x80;  // data offset 8 words
  Put16(&frame[kMac + kIp + 16], Fold(PseudoSum(&frame[kMac], kProtoTcp, 0)));
  NAL_TRANSMIT_CONTEXT c = Context(0x1 | 0x10, kTcpOptions, 1);
  c.SegmentSize = 1000;
  c.PayloadLength = 2000;
  Offload(0x2000, c);
  ASSERT_EQ(Send(frame), NAL_SUCCESS);
  for (u32 s = 0; s < 2; s++) {
    SCOPED_TRACE(s);
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS);
    ASSERT_EQ(r.data.size(), kMac + kIp + kTcpOptions + 1000u);
    EXPECT_TRUE(L4ChecksumGood(&r.data[kMac], kProtoTcp));
    EXPECT_TRUE(std::equal(r.data.begin() + kMac + kIp + kTcpOptions, r.data.end(),
                           frame.begin() + kMac + kIp + kTcpOptions + 1000 * s));
  }

  // A segment size of 8200 (bit 13 of the field).
  std::vector<u8> big = Ipv4Frame(kProtoTcp, kTcp, 8300);
  Put16(&big[kMac + kIp + 16], Fold(PseudoSum(&big[kMac], kProtoTcp, 0)));
  NAL_TRANSMIT_CONTEXT b = Context(0x1 | 0x10, kTcp, 1);
  b.SegmentSize = 8200;
  b.PayloadLength = 8300;
  Offload(0x2000, b);
  ASSERT_EQ(Send(big), NAL_SUCCESS);
  for (const u32 n : {8200u, 100u}) {
    const Received r = Receive();
    ASSERT_EQ(r.status, NAL_SUCCESS);
    EXPECT_EQ(r.data.size(), kMac + kIp + kTcp + n);
    EXPECT_TRUE(L4ChecksumGood(&r.data[kMac], kProtoTcp));
  }

  // An IPv6 header of 264 bytes with its extension (66 units: bit 6 of the
  // field) ahead of a UDP header whose checksum is inserted.
  constexpr u32 kIp6 = 40 + 224;
  std::vector<u8> v6(kMac + kIp6 + kUdp + 50);
  std::memcpy(v6.data(), Frame(14).data(), 12);
  Put16(&v6[12], 0x86DD);
  u8* ip6 = &v6[kMac];
  ip6[0] = 0x60;
  Put16(ip6 + 4, static_cast<u16>(224 + kUdp + 50));
  ip6[6] = 0;  // hop-by-hop options
  ip6[7] = 64;
  for (u32 i = 8; i < 40; i++) ip6[i] = static_cast<u8>(i);
  ip6[40] = kProtoUdp;
  ip6[41] = 27;  // (27 + 1) x 8 = 224 bytes
  ip6[42] = 1;   // a PadN option over the rest
  ip6[43] = 220;
  u8* udp6 = ip6 + kIp6;
  Put16(udp6, 1000);
  Put16(udp6 + 2, 2000);
  Put16(udp6 + 4, kUdp + 50);
  for (u32 i = 0; i < 50; i++) udp6[kUdp + i] = static_cast<u8>(i);
  const u32 pseudo6 = Sum(ip6 + 8, 32) + kProtoUdp + kUdp + 50;
  Put16(udp6 + 6, Fold(pseudo6));
  NAL_TRANSMIT_CONTEXT c6 = Context(0x20, kUdp, 0);
  c6.Ipv4 = 0;
  c6.IpHeaderLength = kIp6;
  Offload(0x8, c6);
  ASSERT_EQ(Send(v6), NAL_SUCCESS);
  const Received r6 = Receive();
  ASSERT_EQ(r6.status, NAL_SUCCESS);
  ASSERT_EQ(r6.data.size(), v6.size());
  EXPECT_EQ(Fold(Sum(&r6.data[kMac + kIp6], kUdp + 50, pseudo6)), 0xFFFF);

  constexpr u32 kTunnel = 130;
  const std::vector<u8> inner_ip = Ipv4Frame(kProtoUdp, kUdp, 40);
  std::vector<u8> tunnelled = Ipv4Frame(kProtoUdp, kUdp, kTunnel - kUdp + 0);
  tunnelled.insert(tunnelled.end(), inner_ip.begin() + kMac, inner_ip.end());
  Put16(&tunnelled[kMac + 2], static_cast<u16>(tunnelled.size() - kMac));
  NAL_TRANSMIT_CONTEXT t = Context(0x1 | 0x20 | 0x1000, kUdp, 0);
  t.OuterIpHeaderLength = kIp;
  t.TunnelHeaderLength = kTunnel;
  Offload(0x1 | 0x8, t);
  ASSERT_EQ(Send(tunnelled), NAL_SUCCESS);
  const Received r = Receive();
  ASSERT_EQ(r.status, NAL_SUCCESS);
  ASSERT_EQ(r.data.size(), tunnelled.size());
  const u8* inner = &r.data[kMac + kIp + kTunnel];
  EXPECT_TRUE(IpChecksumGood(inner));
  EXPECT_TRUE(L4ChecksumGood(inner, kProtoUdp));
}

}  // namespace
}  // namespace fenramodule
