// Dovra transmit offloads: the model's processing of a gathered frame
// (checksums, SCTP and FCoE CRCs, segmentation, VLAN insertion, marks),
// checked with the test's own checksum and CRC code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dovra_module_rings_fixture.h"
#include "dovra_txrx_offload.h"
#include "nalapi_feat.h"
#include "sim/models/dovra.h"

namespace {

using sim::dovra::TxMarks;
using sim::dovra::TxRequest;

constexpr size_t kMac = 14, kIp = 20;

uint32_t Sum(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(p[n - 1]) << 8;
  return sum;
}
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}
uint16_t Be16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}
uint32_t Be32(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint32_t>(Be16(f, at)) << 16 | Be16(f, at + 2);
}
void PutBe16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}
// Bitwise reflected CRC-32 of poly (initial all ones, final complement).
uint32_t BitCrc(const uint8_t* p, size_t n, uint32_t poly) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (crc & 1 ? poly : 0);
  }
  return ~crc;
}
uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v;
  std::memcpy(&v, &f[at], 4);
  return v;
}

bool IpValid(const std::vector<uint8_t>& f) {
  return Fold(Sum(&f[kMac], kIp)) == 0xFFFF;
}
bool L4Valid(const std::vector<uint8_t>& f, uint8_t protocol) {
  const uint32_t length = static_cast<uint32_t>(f.size() - kMac - kIp);
  const uint32_t pseudo = Sum(&f[kMac + 12], 8) + protocol + length;
  return Fold(Sum(&f[kMac + kIp], length, pseudo)) == 0xFFFF;
}

// An IPv4 frame with a TCP (6), UDP (17) or SCTP (132) header and payload;
// IP checksum 0, the TCP/UDP checksum seeded with the pseudo-header sum
// (its length left out for a segmentation).
std::vector<uint8_t> IpFrame(uint8_t protocol, size_t payload, bool seed_length = true) {
  const size_t l4 = protocol == 6 ? 20 : protocol == 17 ? 8 : 12;
  std::vector<uint8_t> f(kMac + kIp + l4 + payload);
  for (size_t i = 0; i < f.size(); i++) f[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memset(f.data(), 0xFF, 6);
  f[12] = 0x08;
  f[13] = 0x00;
  f[kMac] = 0x45;
  PutBe16(f, kMac + 2, static_cast<uint32_t>(kIp + l4 + payload));
  PutBe16(f, kMac + 4, 0x1234);
  PutBe16(f, kMac + 6, 0x4000);
  f[kMac + 8] = 64;
  f[kMac + 9] = protocol;
  PutBe16(f, kMac + 10, 0);
  const uint32_t pseudo =
      Sum(&f[kMac + 12], 8) + protocol + (seed_length ? static_cast<uint32_t>(l4 + payload) : 0);
  const size_t t = kMac + kIp;
  if (protocol == 6) {
    PutBe16(f, t + 4, 0x1000);
    PutBe16(f, t + 6, 0x0001);
    f[t + 12] = 0x50;
    f[t + 13] = 0x19;  // ACK, PSH, FIN
    PutBe16(f, t + 16, Fold(pseudo));
  } else if (protocol == 17) {
    PutBe16(f, t + 4, static_cast<uint32_t>(l4 + payload));
    PutBe16(f, t + 6, Fold(pseudo));
  } else {
    std::memset(&f[t + 8], 0, 4);
  }
  return f;
}

void PutWord(uint8_t* d, int i, uint32_t v) {
  std::memcpy(d + 4 * i, &v, 4);
}
// An advanced context as the module builds it: MAC and IP header lengths,
// IPv4, the layer-4 type, layer-4 header length and MSS.
TxRequest Advanced(uint32_t w2, uint32_t w3, int l4_type, uint32_t l4_length = 0,
                   uint32_t mss = 0) {
  TxRequest r;
  r.data_w2 = 0x2B300000 | w2;
  r.data_w3 = w3;
  r.has_context = true;
  PutWord(r.context, 0, kMac << 9 | kIp);
  PutWord(r.context, 2, 0x20200000 | 0x400 | static_cast<uint32_t>(l4_type) << 11);
  PutWord(r.context, 3, mss << 16 | l4_length << 8);
  return r;
}

std::vector<std::pair<std::vector<uint8_t>, TxMarks>> Emit(std::vector<uint8_t> f,
                                                           const TxRequest& r) {
  std::vector<std::pair<std::vector<uint8_t>, TxMarks>> out;
  std::vector<uint8_t> scratch;
  sim::dovra::EmitTxFrames(f, r, scratch, [&](std::span<const uint8_t> s, const TxMarks& m) {
    out.emplace_back(std::vector<uint8_t>(s.begin(), s.end()), m);
  });
  return out;
}

// Checksum insertion per option bit and layer-4 type: only the fields
// asked for change.
TEST(DovraTxOffloadModel, ChecksumsFollowTheOptionBits) {
  struct Case {
    uint8_t protocol;
    int l4_type;
    uint32_t options;
    bool ip, l4;
  } cases[] = {
      {6, 1, 0x300, true, true},    {6, 1, 0x100, true, false}, {6, 1, 0x200, false, true},
      {17, 0, 0x300, true, true},   {6, 1, 0x000, false, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> f = IpFrame(c.protocol, 301);
    const auto out = Emit(f, Advanced(0, c.options, c.l4_type));
    ASSERT_EQ(out.size(), 1u);
    const std::vector<uint8_t>& got = out[0].first;
    ASSERT_EQ(got.size(), f.size());
    EXPECT_EQ(IpValid(got), c.ip) << c.options;
    EXPECT_EQ(L4Valid(got, c.protocol), c.l4) << int{c.protocol} << " " << c.options;
    const size_t field = kMac + kIp + (c.protocol == 6 ? 16 : 6);
    std::vector<uint8_t> rest = got;
    PutBe16(rest, kMac + 10, 0);
    PutBe16(rest, field, Be16(f, field));
    EXPECT_EQ(rest, f);
    EXPECT_EQ(out[0].second.segment, -1);
  }
  // Without a context nothing is inserted.
  TxRequest bare = Advanced(0, 0x300, 1);
  bare.has_context = false;
  const std::vector<uint8_t> f = IpFrame(6, 40);
  EXPECT_EQ(Emit(f, bare)[0].first, f);
}

TEST(DovraTxOffloadModel, SctpCrc32cIsStoredLittleEndian) {
  const std::vector<uint8_t> f = IpFrame(132, 100);
  const auto out = Emit(f, Advanced(0x2000000, 0x200, 2));
  ASSERT_EQ(out.size(), 1u);
  std::vector<uint8_t> got = out[0].first;
  const size_t at = kMac + kIp + 8;
  const uint32_t stored = Le32(got, at);
  std::memset(&got[at], 0, 4);
  EXPECT_EQ(stored, BitCrc(&got[kMac + kIp], got.size() - kMac - kIp, 0x82F63B78));
}

TEST(DovraTxOffloadModel, TcpSegmentationCutsAtTheMss) {
  // 3000 bytes of payload at MSS 1448: 1448, 1448 and 104.
  const std::vector<uint8_t> f = IpFrame(6, 3000, false);
  const auto out = Emit(f, Advanced(0x80000000, 0x300, 1, 20, 1448));
  ASSERT_EQ(out.size(), 3u);
  const uint32_t sizes[] = {1448, 1448, 104};
  for (size_t i = 0; i < 3; i++) {
    const std::vector<uint8_t>& s = out[i].first;
    SCOPED_TRACE(i);
    ASSERT_EQ(s.size(), kMac + kIp + 20 + sizes[i]);
    EXPECT_EQ(out[i].second.segment, static_cast<int>(i));
    EXPECT_EQ(Be16(s, kMac + 2), kIp + 20 + sizes[i]);
    EXPECT_EQ(Be16(s, kMac + 4), 0x1234 + i);
    EXPECT_EQ(Be32(s, kMac + kIp + 4), 0x10000001u + 1448 * i);
    EXPECT_EQ(s[kMac + kIp + 13], i == 2 ? 0x19 : 0x10);
    EXPECT_TRUE(IpValid(s));
    EXPECT_TRUE(L4Valid(s, 6));
    EXPECT_TRUE(std::equal(s.begin() + 54, s.end(), f.begin() + 54 + 1448 * i));
  }
  // A context that is not TCP, or has no MSS, sends the frame whole.
  EXPECT_EQ(Emit(f, Advanced(0x80000000, 0, 0, 8, 1448)).size(), 1u);
  EXPECT_EQ(Emit(f, Advanced(0x80000000, 0, 1, 20, 0)).size(), 1u);
}

TEST(DovraTxOffloadModel, FcoeCrcCoversTheFcFrame) {
  // Ethernet 14 + FCoE header 14, the FC frame, CRC and end-of-frame word.
  std::vector<uint8_t> f(14 + 14 + 24 + 64 + 8);
  for (size_t i = 0; i < f.size(); i++) f[i] = static_cast<uint8_t>(i * 13 + 1);
  TxRequest r = Advanced(0x22000000, 0x80, 0);
  const uint32_t length = 24 + 64;
  PutWord(r.context, 0, 0x3800 | length);
  PutWord(r.context, 1, 0x5400);
  PutWord(r.context, 2, 0x20208000);
  const auto out = Emit(f, r);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<uint8_t>& got = out[0].first;
  EXPECT_EQ(Le32(got, got.size() - 8), BitCrc(&got[28], length, 0xEDB88320));
  EXPECT_TRUE(std::equal(got.begin(), got.end() - 8, f.begin()));
  EXPECT_TRUE(std::equal(got.end() - 4, got.end(), f.end() - 4));
  // Without use-context the FCoE context of the queue is not applied.
  EXPECT_EQ(Emit(f, Advanced(0x22000000, 0, 0))[0].first, f);
}

TEST(DovraTxOffloadModel, VlanTagGoesInAfterTheOffloads) {
  // The advanced tag is the context's (word 0 bits 31:16); a legacy
  // chain's tag the ring engine inserts while gathering.
  const std::vector<uint8_t> f = IpFrame(6, 60);
  TxRequest advanced = Advanced(0x40000000, 0x300, 1);
  PutWord(advanced.context, 0, 0x0ABC0000 | kMac << 9 | kIp);
  const auto out = Emit(f, advanced);
  ASSERT_EQ(out.size(), 1u);
  std::vector<uint8_t> got = out[0].first;
  ASSERT_EQ(got.size(), f.size() + 4);
  EXPECT_EQ(Be16(got, 12), 0x8100);
  EXPECT_EQ(Be16(got, 14), 0x0ABC);
  got.erase(got.begin() + 12, got.begin() + 16);
  EXPECT_TRUE(IpValid(got));
  EXPECT_TRUE(L4Valid(got, 6));
  TxRequest legacy;
  legacy.legacy = true;
  legacy.data_w2 = 0x4B000000 | static_cast<uint32_t>(f.size());
  legacy.data_w3 = 0x0ABC0000;
  EXPECT_EQ(Emit(f, legacy)[0].first, f);
  // Segments carry the tag each.
  TxRequest tso = Advanced(0xC0000000, 0x300, 1, 20, 500);
  PutWord(tso.context, 3, 500u << 16 | 20u << 8);
  PutWord(tso.context, 0, 0x00050000 | kMac << 9 | kIp);
  for (const auto& [s, m] : Emit(IpFrame(6, 1200, false), tso)) EXPECT_EQ(Be16(s, 14), 5);
}

TEST(DovraTxOffloadModel, SecurityAndTimestampMarks) {
  const std::vector<uint8_t> f = IpFrame(6, 60);
  struct Case {
    uint32_t w2, w3, context_w2;
    bool macshield, ipsec, esp, encrypt, timestamp;
  } cases[] = {
      {0x40000, 0, 0, true, false, false, false, false},
      {0x80000, 0, 0, false, false, false, false, true},
      {0, 0x400, 0x6000, false, true, true, true, false},
      {0, 0x400, 0x2000, false, true, true, false, false},
      {0, 0x400, 0, false, true, false, false, false},
      {0, 0, 0x6000, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    TxRequest r = Advanced(c.w2, c.w3, 1);
    PutWord(r.context, 1, 0x2A);
    PutWord(r.context, 2, 0x20200C00 | c.context_w2);
    const TxMarks m = Emit(f, r)[0].second;
    EXPECT_EQ(m.macshield, c.macshield);
    EXPECT_EQ(m.ipsec, c.ipsec);
    EXPECT_EQ(m.esp, c.esp);
    EXPECT_EQ(m.encrypt, c.encrypt);
    EXPECT_EQ(m.timestamp, c.timestamp);
    EXPECT_EQ(m.sa_index, c.ipsec ? 0x2A : 0);
  }
}

TEST(DovraTxOffloadModel, InvertedDescriptorsComplementEveryBit) {
  uint8_t d[16];
  for (int i = 0; i < 16; i++) d[i] = static_cast<uint8_t>(i * 17);
  uint8_t original[16];
  std::memcpy(original, d, 16);
  sim::dovra::InvertDescriptor(d);
  for (int i = 0; i < 16; i++) EXPECT_EQ(d[i], static_cast<uint8_t>(~original[i]));
  sim::dovra::InvertDescriptor(d);
  EXPECT_EQ(std::memcmp(d, original, 16), 0);
}

// ---- The offload-mode switch and the receive readers, through the module ----

class DovraOffloadModeTest : public dovramodule::DovraModuleTest {
 protected:
  void Bring(u16 device_id = nalids::dovra::kBBackplane[0]) {
    StartAndOpen(device_id);
    adapter()->OffloadMode.Supported = 0xFFFFFFFF;
  }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  u32 Mode() { return NalGetOffloadMode(handle()); }
};

// Checksum and segmentation enables set the MAC control bits; removals of
// bits that change no register still succeed, so the core stores the new
// mode instead of falling back to none.
TEST_F(DovraOffloadModeTest, AddAndRemoveSequencesStoreTheNewMode) {
  Bring();
  regs().Poke(NAL_DOVRA_MAC_CONTROL, 0);
  struct Step {
    u32 mode;
    NAL_STATUS status;
    u32 stored;
    u32 mac_control;  // bits 0 and 10 after the step
  } steps[] = {
      {0x1 | 0x4, NAL_SUCCESS, 0x5, 0x1},
      {0x1, NAL_SUCCESS, 0x1, 0x1},  // only bit 0x4 removed
      {0x1 | 0x2000 | 0x200000, NAL_SUCCESS, 0x202001, 0x401},
      {0x200000, NAL_SUCCESS, 0x200000, 0x401},  // 0x1 and 0x2000 removed
      {0x200000 | 0x10 | 0x100000, NAL_SUCCESS, 0x300010, 0x401},
      {0x800000, NAL_SUCCESS, 0x800000, 0x401},
      {0x0, NAL_SUCCESS, 0x0, 0x401},
      // A bit no feature answers for: the start status stands, no mode.
      {0x400, NAL_FEATURE_NOT_SUPPORTED, 0x0, 0x401},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.mode);
    EXPECT_EQ(NalSetOffloadMode(handle(), step.mode), step.status);
    EXPECT_EQ(Mode(), step.stored);
    EXPECT_EQ(Reg(NAL_DOVRA_MAC_CONTROL) & 0x401, step.mac_control);
  }
}

// IPsec with Macshield in the same mode is refused before anything is
// switched, and the core stores no mode.
TEST_F(DovraOffloadModeTest, IpSecTogetherWithMacshieldIsRefused) {
  Bring();
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x1), NAL_SUCCESS);
  regs().Poke(NAL_DOVRA_MAC_CONTROL, 0);
  EXPECT_EQ(NalSetOffloadMode(handle(), 0x1 | 0x4 | 0x4000 | 0x8000), NAL_INITIALIZATION_FAILED);
  EXPECT_EQ(Mode(), 0u);
  EXPECT_EQ(Reg(NAL_DOVRA_MAC_CONTROL), 0u);
}

TEST_F(DovraOffloadModeTest, ReceiveCoalescingSetUp) {
  Bring();
  ASSERT_EQ(NalSetInterrupts(handle(), TRUE), NAL_SUCCESS);
  regs().Poke(0x12000, 0x2);
  regs().Poke(0x2F00, 0x80);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x20000), NAL_SUCCESS);
  EXPECT_EQ(Reg(0x900) & 0x80, 0x80u);
  EXPECT_EQ(Reg(0x102C) & 0x1, 0x1u);
  EXPECT_EQ(Reg(0x12000) & 0x3, 0x1u);
  EXPECT_EQ(Reg(NAL_DOVRA_MAC_CONTROL) & 0x2, 0x2u);
  EXPECT_EQ(Reg(0x2100) & 0x2000000, 0x2000000u);
  EXPECT_EQ(Reg(0x2F00) & 0x80, 0u);
  EXPECT_EQ(Reg(0x5480) & 0x110, 0x110u);
  u32 mask = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), 0x880, &mask), NAL_SUCCESS);
  EXPECT_EQ(mask, 0u) << "interrupts off";
  // Switching it off changes nothing and succeeds.
  EXPECT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Reg(0x12000) & 0x3, 0x1u);
}

// The feature set-ups behind the mode bits: the five-tuple filters are set
// up around an adapter reset, removing IPsec switches its engines off, and
// the custom tags are set up from the whole new mode, not the bits added.
TEST_F(DovraOffloadModeTest, FeatureSetUpsFollowTheModeChange) {
  Bring();
  // The reset between the two filter set-ups puts the packet-buffer split
  // back to one buffer.
  data()->TxPacketBufferMode = 2;
  NalSetOffloadMode(handle(), 0x40000);
  EXPECT_EQ(data()->TxPacketBufferMode, 0u) << "no adapter reset";
  NalSetOffloadMode(handle(), 0);

  adapter()->IpSecSaTable.DoNotProgram = 1;
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x8000), NAL_SUCCESS);
  regs().Poke(0x8900, 0x1);
  regs().Poke(0x8E00, 0x1);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(Reg(0x8900) & 0x1, 0u) << "transmit IPsec still on";
  EXPECT_EQ(Reg(0x8E00) & 0x1, 0u) << "receive IPsec still on";

  ASSERT_EQ(NalSetOffloadMode(handle(), 0x10000000), NAL_SUCCESS);
  ASSERT_EQ(Reg(0x5B84), 0x80008909u);
  ASSERT_EQ(NalSetOffloadMode(handle(), 0x30000000), NAL_SUCCESS);
  EXPECT_EQ(Reg(0x5B84), 0x80008909u) << "the first tag kind stays on";
  EXPECT_EQ(Reg(0x5B8C), 0x7FFFFFFFu);
}

// The bits each builder adds, on descriptors that arrive zeroed: the ring
// code's own command bits (insert FCS among them) would hide a missing one
// on the frames sent.
TEST_F(DovraOffloadModeTest, BuildersAddTheirBitsToZeroedDescriptors) {
  Bring();
  ASSERT_EQ(NalAllocateTransmitResources(handle(), 0, 0), NAL_SUCCESS);
  ASSERT_EQ(NalSetTxDescriptorType(handle(), 1), NAL_SUCCESS);
  struct Case {
    const char* name;
    u32 mode, flags;
    u32 d2, d3, c2;
  } cases[] = {
      {"segmentation", 0x2000, 0x10, 0x82000000, 0x300, 0x20200C00},
      {"sctp on the second layer-4 flag", 0x200000, 0x20, 0x2000000, 0x200, 0x20201400},
      {"sctp with the IP checksum", 0x200000 | 0x1, 0x10, 0x2000000, 0x300, 0x20201400},
      {"bcn", 0x80000, 0x1, 0, 0x80, 0x20200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter()->OffloadMode.Current = c.mode;
    NAL_TRANSMIT_CONTEXT& t = adapter()->TransmitContext;
    t = {};
    t.Flags = static_cast<u16>(c.flags);
    t.MacHeaderLength = kMac;
    t.IpHeaderLength = kIp;
    t.Ipv4 = 1;
    t.L4Type = 1;
    t.L4HeaderLength = 20;
    t.SegmentSize = 1448;
    u32 d[4] = {}, ctx[4] = {};
    BOOLEAN needed = FALSE;
    EXPECT_EQ(_NalDovraSetupOffloadDescriptors(handle(), 0, reinterpret_cast<u8*>(d),
                                               reinterpret_cast<u8*>(ctx), &needed),
              NAL_SUCCESS);
    EXPECT_TRUE(needed);
    EXPECT_EQ(d[2], c.d2);
    EXPECT_EQ(d[3], c.d3);
    EXPECT_EQ(ctx[2], c.c2);
  }
}

// The security and RSS results of advanced write-backs.
TEST_F(DovraOffloadModeTest, ReceiveReaders) {
  Bring();
  struct Case {
    u32 w0, w2;
    NAL_STATUS ipsec, macshield;
    u32 flags;  // from the reader that answered
  } cases[] = {
      {0x1000, 0x20000, NAL_SUCCESS, NAL_SUCCESS, 0x10000},
      {0x2000, 0x8020000, NAL_SUCCESS, NAL_SUCCESS, 0x20000},
      {0x3000, 0x10020000, NAL_SUCCESS, NAL_SUCCESS, 0x40000},
      // No IPsec header bits: Macshield's answer.
      {0x0000, 0x20000, NAL_FEATURE_NOT_ENABLED_IN_HW, NAL_SUCCESS, 0x1000},
      {0x0000, 0x8020000, NAL_FEATURE_NOT_ENABLED_IN_HW, NAL_SUCCESS, 0x2000},
      {0x0000, 0x10020000, NAL_FEATURE_NOT_ENABLED_IN_HW, NAL_SUCCESS, 0x4000},
      // Not processed by either engine.
      {0x3000, 0x18000000, NAL_FEATURE_NOT_ENABLED_IN_HW, NAL_FEATURE_NOT_ENABLED_IN_HW, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.w0 << " " << c.w2);
    const u32 d[4] = {c.w0, 0, c.w2, 0};
    const u8* bytes = reinterpret_cast<const u8*>(d);
    u32 flags = 0;
    EXPECT_EQ(_NalDovraGetRxIpSecStatus(handle(), 0, bytes, &flags), c.ipsec);
    if (c.ipsec == NAL_FEATURE_NOT_ENABLED_IN_HW) {
      EXPECT_EQ(flags, 0u);
      EXPECT_EQ(_NalDovraGetRxMacshieldStatus(handle(), 0, bytes, &flags), c.macshield);
    }
    EXPECT_EQ(flags, c.flags);
  }
  // RSS: the type into flag bits 23-26 and the hash kept; type 0 changes
  // neither.
  adapter()->LastReceiveHash = 0x11111111;
  const u32 typed[4] = {0x3, 0xCAFEF00D, 0, 0};
  u32 flags = 0x1;
  EXPECT_EQ(_NalDovraGetRxRssStatus(handle(), 0, reinterpret_cast<const u8*>(typed), &flags),
            NAL_SUCCESS);
  EXPECT_EQ(flags, 0x1u | 3u << 23);
  EXPECT_EQ(adapter()->LastReceiveHash, 0xCAFEF00Du);
  const u32 untyped[4] = {0x0, 0x12345678, 0, 0};
  EXPECT_EQ(_NalDovraGetRxRssStatus(handle(), 0, reinterpret_cast<const u8*>(untyped), &flags),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(flags, 0x1u | 3u << 23);
  EXPECT_EQ(adapter()->LastReceiveHash, 0xCAFEF00Du);
}

// DovraA has none of the offloads.
TEST_F(DovraOffloadModeTest, DovraAHasNoReceiveResultsOrDescriptors) {
  Bring(nalids::dovra::kACopper);
  const u32 d[4] = {0x3003, 1, 0x20000, 0};
  const u8* bytes = reinterpret_cast<const u8*>(d);
  u32 flags = 0;
  EXPECT_EQ(_NalDovraGetRxIpSecStatus(handle(), 0, bytes, &flags), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalDovraGetRxMacshieldStatus(handle(), 0, bytes, &flags),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalDovraGetRxRssStatus(handle(), 0, bytes, &flags), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(flags, 0u);
}

// Nor does a VF: the results are those of the PF's engines.
TEST_F(DovraOffloadModeTest, AVfHasNoReceiveResults) {
  Bring();
  const NAL_MAC_TYPE kept = adapter()->MacType;
  adapter()->MacType = NAL_DOVRA_VF;
  const u32 d[4] = {0x3003, 1, 0x20000, 0};
  const u8* bytes = reinterpret_cast<const u8*>(d);
  u32 flags = 0;
  EXPECT_EQ(_NalDovraGetRxIpSecStatus(handle(), 0, bytes, &flags), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalDovraGetRxMacshieldStatus(handle(), 0, bytes, &flags),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(_NalDovraGetRxRssStatus(handle(), 0, bytes, &flags), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(flags, 0u);
  adapter()->MacType = kept;
}

// ---- Descriptors built per mode and context flags, and the frames that
// come back in MAC loopback ----

class DovraOffloadTrafficTest : public dovrarings::DovraRingsTest {
 protected:
  void SetUp() override {
    dovrarings::DovraRingsTest::SetUp();
    Bring(nalids::dovra::kBBackplane[0], dovrarings::kAdvanced, dovrarings::kAdvanced);
    MacLoopback();
  }
  // The frame addressed to the port's station address.
  std::vector<u8> ToStation(std::vector<u8> f) {
    const std::vector<u8> dst = Station();
    std::memcpy(f.data(), dst.data(), 6);
    return f;
  }
  u32 Word(u32 slot, int word) {
    u32 v;
    std::memcpy(&v, static_cast<u8*>(TxQueue().RingVirtualAddress) + 16 * slot + 4 * word, 4);
    return v;
  }
};

struct DescriptorCase {
  const char* name;
  u32 mode;
  u16 flags;
  u8 protocol;  // 6 TCP, 17 UDP, 132 SCTP
  u32 payload, mss;
  bool context;                 // a context descriptor goes first
  u32 data_w2_bits, data_w3_bits;  // must be set in the data descriptor
  u32 context_w2_bits;             // must be set in the context
  u32 frames;                      // frames back
  bool ip, l4;                     // valid checksums back (TCP/UDP); SCTP: CRC
};

TEST_F(DovraOffloadTrafficTest, DescriptorsPerModeAndFlagsAndTheFramesBack) {
  const DescriptorCase cases[] = {
      {"ip+tcp", 0x1 | 0x4, 0x1 | 0x10, 6, 300, 0, true, 0x2000000, 0x300, 0x20200C00, 1, true,
       true},
      {"ip+udp", 0x1 | 0x8, 0x1 | 0x20, 17, 301, 0, true, 0x2000000, 0x300, 0x20200400, 1, true,
       true},
      {"ip only", 0x1, 0x1, 6, 100, 0, true, 0x2000000, 0x100, 0x20200C00, 1, true, false},
      {"segmentation", 0x2000, 0x10, 6, 3000, 1448, true, 0x82000000, 0x300, 0x20200C00, 3, true,
       true},
      {"sctp", 0x1 | 0x200000, 0x1 | 0x10, 132, 200, 0, true, 0x2000000, 0x300, 0x20201400, 1,
       true, true},
      // A mode whose flag is not in the context selects nothing: the frame
      // goes out as it is, with no context.
      {"no match", 0x4, 0x20, 6, 100, 0, false, 0, 0, 0, 1, false, false},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    adapter()->OffloadMode.Current = c.mode;
    NAL_TRANSMIT_CONTEXT& t = adapter()->TransmitContext;
    t = {};
    t.Flags = c.flags;
    t.MacHeaderLength = kMac;
    t.IpHeaderLength = kIp;
    t.Ipv4 = 1;
    t.L4Type = c.protocol == 6 ? 1 : c.protocol == 17 ? 0 : 2;
    t.L4HeaderLength = c.protocol == 6 ? 20 : c.protocol == 17 ? 8 : 12;
    t.SegmentSize = c.mss;
    t.PayloadLength = static_cast<u16>(c.mss != 0 ? c.payload + 20 : 0);
    std::vector<u8> f = ToStation(IpFrame(c.protocol, c.payload, c.mss == 0));
    const u32 slot = TxQueue().NextToUse;
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    const u32 data = c.context ? slot + 1 : slot;
    if (c.context) {
      EXPECT_EQ(Word(slot, 2) & c.context_w2_bits, c.context_w2_bits);
      EXPECT_EQ(Word(slot, 0), kMac << 9 | kIp);
      if (c.mss != 0) {
        EXPECT_EQ(Word(slot, 3), c.mss << 16 | 20u << 8);
      }
    } else {
      EXPECT_EQ(Word(slot, 2) & 0x20F00000, 0x20300000u);
    }
    EXPECT_EQ(Word(data, 2) & c.data_w2_bits, c.data_w2_bits);
    EXPECT_EQ(Word(data, 3) & c.data_w3_bits, c.data_w3_bits);
    std::vector<std::vector<u8>> back;
    for (std::vector<u8> got = Take(); !got.empty(); got = Take()) back.push_back(got);
    ASSERT_EQ(back.size(), c.frames);
    for (const std::vector<u8>& got : back) {
      EXPECT_EQ(IpValid(got), c.ip);
      if (c.protocol == 132) {
        std::vector<u8> zeroed = got;
        const size_t at = kMac + kIp + 8;
        std::memset(&zeroed[at], 0, 4);
        EXPECT_EQ(Le32(got, at) == BitCrc(&zeroed[kMac + kIp], got.size() - kMac - kIp,
                                          0x82F63B78),
                  c.l4);
      } else {
        EXPECT_EQ(L4Valid(got, c.protocol), c.l4);
      }
    }
    if (c.mss != 0) {
      EXPECT_EQ(back[0].size(), kMac + kIp + 20 + c.mss);
    }
    if (!c.ip && !c.l4) {
      EXPECT_EQ(back[0], f);
    }
  }
}

// Time stamps and Macshield need no context: the data descriptor carries
// their bit alone.
TEST_F(DovraOffloadTrafficTest, TimestampSendsNoContext) {
  adapter()->OffloadMode.Current = 0x10000 | 0x1;
  adapter()->TransmitContext = {};
  adapter()->TransmitContext.Flags = 0x1;
  adapter()->TransmitContext.MacHeaderLength = kMac;
  adapter()->TransmitContext.IpHeaderLength = kIp;
  adapter()->TransmitContext.Ipv4 = 1;
  std::vector<u8> f = ToStation(IpFrame(6, 100));
  const u32 slot = TxQueue().NextToUse;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(TxQueue().NextToUse, slot + 1);
  EXPECT_EQ(Word(slot, 2) & 0x20F80000, 0x20380000u);
  EXPECT_EQ(Take().size(), f.size());
}

// IPsec: the SA index and the ESP bits of the SA's mode word in the
// context; tunnels: the markers in the data descriptor and the two fields
// in context word 1; FCoE: its context and the CRC in the frame back.
TEST_F(DovraOffloadTrafficTest, IpSecTunnelAndFcoeContexts) {
  // The SA count is the security area's; a table of 4 stands in for it.
  if (adapter()->NalInterface.GetMaxIpSecSaCount == nullptr) {
    adapter()->NalInterface.GetMaxIpSecSaCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 4; };
  }
  NAL_IPSEC_SA sas[4] = {};
  sas[3].Mode = 2;
  sas[1].Mode = 0;
  // The adapter's own array goes back after the cases (release frees it).
  const NAL_IPSEC_SA_TABLE kept = adapter()->IpSecSaTable;
  adapter()->IpSecSaTable.Sa = sas;
  adapter()->IpSecSaTable.SaCount = 4;
  NAL_TRANSMIT_CONTEXT& t = adapter()->TransmitContext;
  struct Case {
    u8 sa;
    u32 esp;
  } cases[] = {{3, 0x6000}, {1, 0}};
  for (const Case& c : cases) {
    adapter()->IpSecSaTable.CurrentSa = c.sa;
    adapter()->OffloadMode.Current = 0x8000;
    t = {};
    t.Flags = 0x10;
    t.MacHeaderLength = kMac;
    t.IpHeaderLength = kIp;
    t.Ipv4 = 1;
    t.L4Type = 1;
    t.IpSecTrailerLength = 0x1C;
    std::vector<u8> f = ToStation(IpFrame(6, 64));
    const u32 slot = TxQueue().NextToUse;
    ASSERT_EQ(Send(f), NAL_SUCCESS);
    EXPECT_EQ(Word(slot, 1), c.sa);
    EXPECT_EQ(Word(slot, 2) & 0x61FF, c.esp | 0x1C);
    EXPECT_EQ(Word(slot + 1, 3) & 0x400, 0x400u);
    EXPECT_FALSE(Take().empty());
  }
  adapter()->IpSecSaTable = kept;

  // A tunnelled checksum frame on DovraB.
  adapter()->OffloadMode.Current = 0x1;
  t = {};
  t.Flags = 0x1 | 0x800;
  t.MacHeaderLength = kMac;
  t.IpHeaderLength = kIp;
  t.Ipv4 = 1;
  t.OuterIpHeaderLength = 0x14;
  t.TunnelHeaderLength = 0x08;
  std::vector<u8> f = ToStation(IpFrame(17, 64));
  u32 slot = TxQueue().NextToUse;
  ASSERT_EQ(Send(f), NAL_SUCCESS);
  EXPECT_EQ(Word(slot, 1), 0x08140000u);
  EXPECT_EQ(Word(slot + 1, 2) & 0x30000, 0x30000u);
  EXPECT_TRUE(IpValid(Take()));

  // FCoE: Ethernet 14, FCoE header 14, FC header and payload 88, trailer 8.
  adapter()->OffloadMode.Current = 0x800000;
  t = {};
  t.Flags = 0x1;
  t.FcoeLength = 88 + 8;
  std::vector<u8> fc(14 + 14 + 88 + 8);
  for (size_t i = 0; i < fc.size(); i++) fc[i] = static_cast<u8>(i * 5 + 1);
  fc[12] = 0x89;
  fc[13] = 0x06;
  fc = ToStation(fc);
  slot = TxQueue().NextToUse;
  ASSERT_EQ(Send(fc), NAL_SUCCESS);
  EXPECT_EQ(Word(slot, 0), 0x3800u | 88);
  EXPECT_EQ(Word(slot, 1), 0x5400u);
  EXPECT_EQ(Word(slot, 2) & 0x8000, 0x8000u);
  // The sender puts the frame's size in as the payload length.
  EXPECT_EQ(Word(slot + 1, 3) & 0xFFFFC080, 0x80u | static_cast<u32>(fc.size()) << 14);
  const std::vector<u8> got = Take();
  ASSERT_EQ(got.size(), fc.size());
  EXPECT_EQ(Le32(got, got.size() - 8), BitCrc(&got[28], 88, 0xEDB88320));
}

// DovraA builds no offload descriptors: the data descriptor goes alone.
TEST_F(DovraOffloadModeTest, DovraABuildsNoDescriptors) {
  Bring(nalids::dovra::kACopper);
  adapter()->OffloadMode.Current = 0x1 | 0x4 | 0x10000 | 0x200000 | 0x800000;
  adapter()->TransmitContext = {};
  adapter()->TransmitContext.Flags = 0x11;
  u32 d[4] = {0, 0, 0x2B300000, 0}, c[4] = {};
  BOOLEAN needed = TRUE;
  EXPECT_EQ(_NalDovraSetupOffloadDescriptors(handle(), 0, reinterpret_cast<u8*>(d),
                                             reinterpret_cast<u8*>(c), &needed),
            NAL_NOT_IMPLEMENTED);
}

}  // namespace

namespace {

// Receive coalescing on queue 0 (RSCCTL 0x102C bit 0): the segments of one
// flow merge into one frame, which comes when a segment does not continue
// the flow, a PSH segment was added or software writes a throttle register
// (EITR 0x820); word 0 bits 20:17 of its descriptor count the segments.
class DovraCoalescingTest : public DovraOffloadTrafficTest {
 protected:
  static constexpr u32 kPayload = 200;
  static constexpr u8 kAck = 0x10, kPsh = 0x08, kFin = 0x01;
  // A TCP segment whose payload starts at byte `at` of the flow.
  std::vector<u8> Segment(u32 at, u8 flags = kAck) {
    std::vector<u8> f = ToStation(IpFrame(6, kPayload));
    const size_t t = kMac + kIp;
    PutBe16(f, t + 4, (0x1000 + at) >> 16);
    PutBe16(f, t + 6, (0x1000 + at) & 0xFFFF);
    f[t + 13] = flags;
    for (u32 i = 0; i < kPayload; i++) f[t + 20 + i] = static_cast<u8>(at + i);
    PutBe16(f, kMac + 10, 0);
    PutBe16(f, kMac + 10, static_cast<u16>(~Fold(Sum(&f[kMac], kIp))));
    return f;
  }
  struct Back {
    std::vector<u8> frame;
    u32 segments;
  };
  std::vector<Back> TakeAll() {
    std::vector<Back> out;
    for (u32 n = RxReady(); n != 0; n--) {
      u8 d[16] = {};
      std::vector<u8> f = Take(nullptr, d);
      u32 w0;
      std::memcpy(&w0, d, 4);
      out.push_back({f, (w0 >> 17) & 0xF});
    }
    return out;
  }
};

TEST_F(DovraCoalescingTest, SegmentsMergeUntilTheFlowBreaksOrSoftwareAsks) {
  struct Case {
    const char* name;
    bool enabled;
    std::vector<std::pair<u32, u8>> sent;  // payload offset, flags
    std::vector<u32> before;               // segment counts back before the throttle write
    std::vector<u32> after;                // and after it
  };
  const u32 p = kPayload;
  const Case cases[] = {
      {"in order", true, {{0, kAck}, {p, kAck}, {2 * p, kAck}}, {}, {3}},
      {"gap", true, {{0, kAck}, {2 * p, kAck}}, {1}, {1}},
      {"psh", true, {{0, kAck}, {p, kAck | kPsh}}, {2}, {}},
      {"fin", true, {{0, kAck}, {p, kAck | kFin}}, {1, 0}, {}},
      {"off", false, {{0, kAck}, {p, kAck}}, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(0x102C, c.enabled ? 1 : 0);
    for (const auto& [at, flags] : c.sent) {
      std::vector<u8> f = Segment(at, flags);
      ASSERT_EQ(Send(f), NAL_SUCCESS);
    }
    std::vector<Back> before = TakeAll();
    Write(0x820, 0x28);
    std::vector<Back> after = TakeAll();
    auto counts = [](const std::vector<Back>& v) {
      std::vector<u32> n;
      for (const Back& b : v) n.push_back(b.segments);
      return n;
    };
    EXPECT_EQ(counts(before), c.before);
    EXPECT_EQ(counts(after), c.after);
    // A merged frame: the first segment's headers, every payload in turn,
    // the IPv4 total length and checksum made good.
    for (const Back& b : after.empty() ? before : after) {
      if (b.segments < 2) continue;
      ASSERT_EQ(b.frame.size(), kMac + kIp + 20 + b.segments * kPayload);
      EXPECT_EQ(Be16(b.frame, kMac + 2), kIp + 20 + b.segments * kPayload);
      EXPECT_TRUE(IpValid(b.frame));
      for (u32 i = 0; i < b.segments * kPayload; i++)
        ASSERT_EQ(b.frame[kMac + kIp + 20 + i], static_cast<u8>(i)) << i;
    }
  }
}

// A fault: no segment is ever merged.
TEST_F(DovraCoalescingTest, TheNeverCoalescesFaultDeliversSegmentsAsTheyCame) {
  model().port(0).faults().Set("rsc.never_coalesces");
  Write(0x102C, 1);
  for (u32 at : {0u, kPayload}) {
    std::vector<u8> f = Segment(at);
    ASSERT_EQ(Send(f), NAL_SUCCESS);
  }
  const std::vector<Back> back = TakeAll();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].segments + back[1].segments, 0u);
}

}  // namespace
