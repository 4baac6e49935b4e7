// The Fenra model's LAN side at the register level: the HMC resolving the
// queue contexts the test packs into simulated memory (direct and paged
// SDs), the queue enable handshake, the transmit engine (write-back, head
// write-back, gathering, context descriptors, offloads, segmentation,
// tunnels, VLAN insertion) with frames coming back on a receive queue in
// MAC loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fenra_frames.h"
#include "fenra_lan_rig.h"
#include "sim/models/fenra_lan.h"

namespace fenra_lan_model_test {
namespace {

using namespace fenra_lan_rig;
using namespace fenra_frames;

constexpr uint64_t kEop = 1ull << 4, kRs = 1ull << 5, kIcrc = 1ull << 6, kIl2tag1 = 1ull << 7;
constexpr std::array<uint8_t, 6> kPeer = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// The offload fields of a data descriptor's second quadword.
uint64_t Offloads(unsigned iipt, unsigned l4t, unsigned maclen, unsigned iplen, unsigned l4len) {
  return uint64_t{iipt} << 9 | uint64_t{l4t} << 12 | uint64_t{maclen / 2} << 16 |
         uint64_t{iplen / 4} << 23 | uint64_t{l4len / 4} << 30;
}

struct Board {
  const char* name;
  uint16_t device_id;
  uint32_t mac_loopback_reg, mac_loopback_bit;
};
const Board kBoards[] = {
    {"FenraA", kFenraA, 0x1E2000, 0x8000},
    {"FenraB", kFenraB, 0x1E3050, 0x1},
};

class FenraLanModel : public testing::TestWithParam<Board> {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() { rig_ = std::make_unique<LanRig>(GetParam().device_id); }
  LanRig& rig() { return *rig_; }
  void MacLoopback(bool on = true) {
    rig().Write(GetParam().mac_loopback_reg, on ? GetParam().mac_loopback_bit : 0);
  }
  // Queue 0 of each direction set up and enabled, MAC loopback on and the
  // main VSI promiscuous.
  void Loop(bool paged = false, const TxQueueSpec& tx = {}, const RxQueueSpec& rx = {}) {
    rig().SetUpHmc(8, paged);
    rig().SetUpTx(0, tx);
    rig().SetUpRx(0, rx);
    ASSERT_TRUE(rig().Enable(kTxEnable, 0));
    ASSERT_TRUE(rig().Enable(kRxEnable, 0));
    MacLoopback();
    rig().Promiscuous(0x7);
  }
  // Sends one frame with those descriptor bits; the frame received.
  std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& frame, uint64_t cmd) {
    rig().PutData(0, frame, kEop | kRs | kIcrc | cmd);
    const LanRig::Received r = rig().Take(0);
    EXPECT_TRUE(r.done);
    last_ = r;
    return r.data;
  }
  std::unique_ptr<LanRig> rig_;
  LanRig::Received last_;
};

TEST_P(FenraLanModel, AFrameSentComesBackInMacLoopbackWithItsWriteBack) {
  for (bool paged : {false, true}) {
    SCOPED_TRACE(paged ? "paged SD" : "direct SD");
    Fresh();
    Loop(paged);
    const std::vector<uint8_t> frame = MakeFrame(kPeer, 60);
    rig().PutData(0, frame, kEop | kRs | kIcrc);
    // The transmit descriptor is done, the head moved.
    EXPECT_EQ(rig().TxWord(0, 0, 1) & 0xF, 0xFu);
    EXPECT_EQ(rig().Read(kTxHead), 1u);
    const LanRig::Received r = rig().Take(0);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.data, frame);
    const uint64_t w1 = r.words[1];
    EXPECT_EQ(w1 & 0x3, 0x3u) << "done and end of packet";
    EXPECT_EQ((w1 >> 38) & 0x3FFF, 60u) << "length";
    EXPECT_EQ((w1 >> 19) & 0xFF, 0u) << "no errors";
    EXPECT_EQ((w1 >> 30) & 0xFF, 1u) << "an L2 packet type";
    EXPECT_TRUE(sim::fenra::LanOf(rig().model()).TakeErrors().empty());
  }
}

TEST_P(FenraLanModel, WithoutLoopbackFramesGoToTheWire) {
  Loop();
  MacLoopback(false);
  const std::vector<uint8_t> frame = MakeFrame(kPeer, 70);
  rig().PutData(0, frame, kEop | kRs | kIcrc);
  EXPECT_FALSE(rig().Take(0).done);
  const auto sent = sim::fenra::LanOf(rig().model()).TakeWireFrames(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], frame);
}

// An object the HMC cannot resolve keeps the queue from enabling and is
// reported.
TEST_P(FenraLanModel, ContextsOutsideTheCacheAreModelErrors) {
  struct Case {
    const char* name;
    std::function<void(LanRig&)> spoil;
    uint32_t queue;
  };
  const Case cases[] = {
      {"index at the count", [](LanRig&) {}, 8},
      {"SD never written", [](LanRig& r) { r.Write(0xC6200, 0x1000); }, 0},  // base at 2 MB
      {"SD made invalid",
       [](LanRig& r) {
         r.Write(0xC0200, 0);
         r.Write(0xC0100, 0x802);
         r.Write(0xC0000, 0x80000000u);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    rig().SetUpHmc(8);
    rig().SetUpTx(0);
    c.spoil(rig());
    EXPECT_FALSE(rig().Enable(kTxEnable, c.queue));
    const auto errors = sim::fenra::LanOf(rig().model()).TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("HMC"), std::string::npos) << errors[0];
  }
  // A paged SD whose page descriptor of the transmit contexts is invalid
  // (16 queues: the receive contexts start in the second page).
  Fresh();
  rig().SetUpHmc(40, true);
  rig().SetUpTx(0);
  rig().SetUpRx(0);
  rig().InvalidatePage(0);
  EXPECT_FALSE(rig().Enable(kTxEnable, 0));
  EXPECT_TRUE(rig().Enable(kRxEnable, 0));
  const auto errors = sim::fenra::LanOf(rig().model()).TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("page descriptor"), std::string::npos) << errors[0];
}

TEST_P(FenraLanModel, TheEnableStatusFollowsTheRequestAfterADelay) {
  rig().SetUpHmc(8);
  rig().SetUpTx(3);
  rig().SetUpRx(3);
  for (uint32_t reg : {kTxEnable, kRxEnable}) {
    SCOPED_TRACE(reg == kTxEnable ? "Tx" : "Rx");
    rig().Write(reg + 12, 1);
    EXPECT_EQ(rig().Read(reg + 12), 1u) << "not at once";
    LanRig::Wait(sim::fenra::kQueueSwitchNs);
    EXPECT_EQ(rig().Read(reg + 12), 5u);
    rig().Write(reg + 12, 4);  // request cleared; the status bit is not writable
    EXPECT_EQ(rig().Read(reg + 12), 4u);
    LanRig::Wait(sim::fenra::kQueueSwitchNs);
    EXPECT_EQ(rig().Read(reg + 12), 0u);
  }
  // A disabled transmit queue takes nothing from its ring.
  rig().SetUpTx(0);
  ASSERT_TRUE(rig().Enable(kTxEnable, 0));
  ASSERT_FALSE(rig().Enable(kTxEnable, 0, false));
  rig().PutData(0, MakeFrame(kPeer), kEop | kRs | kIcrc);
  EXPECT_EQ(rig().Read(kTxHead), 0u);
  EXPECT_EQ(rig().TxWord(0, 0, 1) & 0xF, 0u);
  // A queue that never enables.
  rig().model().faults().Set("lanq.queue_never_enables", 3 + 1);
  EXPECT_FALSE(rig().Enable(kTxEnable, 3));
  EXPECT_FALSE(rig().Enable(kRxEnable, 3));
  rig().model().faults().Clear("lanq.queue_never_enables");
  EXPECT_TRUE(rig().Enable(kTxEnable, 3));
}

TEST_P(FenraLanModel, AContextRewrittenWhileEnabledIsSeenAfterTheNextEnable) {
  Loop();
  // 32-byte descriptors written into the context of the running queue.
  SetBits(rig().RxContext(0), 116, 1, 1);
  // Still 16 bytes a descriptor: the second frame lands in the next slot.
  RoundTrip(MakeFrame(kPeer), 0);
  RoundTrip(MakeFrame(kPeer), 0);
  // Disabled and enabled again around a fresh ring of 32-byte descriptors.
  ASSERT_FALSE(rig().Enable(kRxEnable, 0, false));
  rig().SetUpRx(0, {.desc32 = true});
  ASSERT_TRUE(rig().Enable(kRxEnable, 0));
  RoundTrip(MakeFrame(kPeer), 0);
  EXPECT_EQ(last_.words.size(), 4u);
}

TEST_P(FenraLanModel, HeadWriteBackAndATailOtherThanZero) {
  Loop(false, {.head_wb = true, .head = 5});
  EXPECT_EQ(rig().Read(kTxHead), 5u) << "the head of the context";
  for (int i = 0; i < 3; i++) {
    rig().PutData(0, MakeFrame(kPeer, 64, 0x88B5, static_cast<uint8_t>(i)), kEop | kIcrc, false);
  }
  rig().Ring(0);
  EXPECT_EQ(rig().Read(kTxHead), 8u);
  EXPECT_EQ(rig().HeadWriteBack(0), 8u);
  for (int i = 0; i < 3; i++) {
    const LanRig::Received r = rig().Take(0);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.data, MakeFrame(kPeer, 64, 0x88B5, static_cast<uint8_t>(i)));
  }
  EXPECT_EQ(rig().TxWord(0, 5, 1) & 0xF, 0u) << "no report status, no write-back";
}

TEST_P(FenraLanModel, BuffersAreGatheredToTheEndOfPacket) {
  Loop();
  const std::vector<uint8_t> frame = MakeFrame(kPeer, 300);
  const std::vector<uint8_t> first(frame.begin(), frame.begin() + 100),
      second(frame.begin() + 100, frame.end());
  // A context descriptor (no fields) ahead does not make a frame.
  rig().Put(0, 0, 1);
  rig().PutData(0, first, kIcrc, false);
  rig().PutData(0, second, kEop | kRs | kIcrc);
  const LanRig::Received r = rig().Take(0);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.data, frame);
  EXPECT_FALSE(rig().Take(0).done) << "one frame";
  EXPECT_EQ(rig().Read(kTxHead), 3u);
}

TEST_P(FenraLanModel, ChecksumOffloadsFillTheFieldsTheDescriptorNames) {
  struct Case {
    const char* name;
    L4 l4;
    unsigned iipt, l4t;
    bool ip_good, l4_good;
  };
  const Case cases[] = {
      {"IPv4 header only", L4::kUdp, 3, 0, true, false},
      {"TCP", L4::kTcp, 2, 1, false, true},
      {"UDP", L4::kUdp, 2, 3, false, true},
      {"SCTP", L4::kSctp, 2, 2, false, true},
      {"IPv4 and TCP", L4::kTcp, 3, 1, true, true},
  };
  Loop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = IpFrame(c.l4, 100);
    const std::vector<uint8_t> got =
        RoundTrip(frame, Offloads(c.iipt, c.l4t, 14, 20, unsigned(L4Header(c.l4) / 4 * 4)));
    ASSERT_EQ(got.size(), frame.size());
    EXPECT_EQ(IpChecksumGood(got), c.ip_good);
    EXPECT_EQ(L4ChecksumGood(got), c.l4_good);
    // The receive side reports the checksums it found bad (bits 3, 4).
    const uint64_t errors = (last_.words[1] >> 19) & 0xFF;
    EXPECT_EQ(errors & 0x8, c.ip_good ? 0u : 0x8u);
    EXPECT_EQ(errors & 0x10, c.l4_good ? 0u : 0x10u);
    const uint64_t ptype = (last_.words[1] >> 30) & 0xFF;
    EXPECT_EQ(ptype, c.l4 == L4::kTcp ? 26u : c.l4 == L4::kUdp ? 24u : 27u);
  }
}

TEST_P(FenraLanModel, SegmentationCutsTheFrameIntoMssSegments) {
  Loop();
  const uint32_t mss = 500, payload = 1300;
  Ip ip;
  const std::vector<uint8_t> frame = IpFrame(L4::kTcp, payload, ip, true);
  // Context descriptor: segmentation, payload length, MSS.
  rig().Put(0, 0, 1 | 1ull << 4 | uint64_t{payload} << 30 | uint64_t{mss} << 50);
  rig().PutData(0, frame, kEop | kRs | kIcrc | Offloads(3, 1, 14, 20, 20));
  const uint32_t sizes[] = {500, 500, 300};
  for (uint32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const LanRig::Received r = rig().Take(0);
    ASSERT_TRUE(r.done);
    const std::vector<uint8_t>& s = r.data;
    ASSERT_EQ(s.size(), 54u + sizes[i]);
    EXPECT_EQ(Get16(s, 16), 40u + sizes[i]) << "IP total length";
    EXPECT_EQ(Get16(s, 18), ip.id + i) << "identification";
    EXPECT_EQ(Get32(s, 38), ip.seq + mss * i) << "sequence number";
    EXPECT_EQ(s[47] & 0x08, i == 2 ? 0x08 : 0) << "PSH on the last only";
    EXPECT_TRUE(IpChecksumGood(s));
    EXPECT_TRUE(L4ChecksumGood(s));
    EXPECT_TRUE(std::equal(s.begin() + 54, s.end(), frame.begin() + 54 + mss * i));
  }
  EXPECT_FALSE(rig().Take(0).done);
}

// A UDP-tunnelled TCP frame: outer IPv4 (its checksum and length filled),
// UDP and an 8-byte tunnel header, the inner Ethernet, IPv4 and TCP.
TEST_P(FenraLanModel, TunnelledFramesGetTheirOuterAndInnerChecksums) {
  Loop();
  const std::vector<uint8_t> inner = IpFrame(L4::kTcp, 200);
  std::vector<uint8_t> f(14 + 20 + 8 + 8, 0);
  std::memcpy(f.data(), kPeer.data(), 6);
  Put16(f, 12, 0x0800);
  f[14] = 0x45;
  f[14 + 8] = 64;
  f[14 + 9] = 17;
  f[14 + 12] = 192;
  f[14 + 19] = 7;
  Put16(f, 34, 4000);
  Put16(f, 36, 4789);
  f.insert(f.end(), inner.begin(), inner.end());
  const size_t inner_ip = 14 + 20 + 16 + 14;
  // Context: outer IPv4 with checksum (3), outer header 20, UDP tunnel
  // (bit 9), tunnel length 16 + 14 bytes.
  rig().Put(0, 3 | (20 / 4) << 2 | 1u << 9 | ((16 + 14) / 2) << 12, 1);
  rig().PutData(0, f, kEop | kRs | kIcrc | Offloads(3, 1, 14, 20, 20));
  const LanRig::Received r = rig().Take(0);
  ASSERT_TRUE(r.done);
  const std::vector<uint8_t>& got = r.data;
  ASSERT_EQ(got.size(), f.size());
  EXPECT_TRUE(IpChecksumGood(got, 14)) << "outer IPv4";
  EXPECT_EQ(Get16(got, 16), got.size() - 14) << "outer total length";
  EXPECT_EQ(Get16(got, 38), got.size() - 34) << "UDP length";
  EXPECT_TRUE(IpChecksumGood(got, inner_ip)) << "inner IPv4";
  EXPECT_TRUE(L4ChecksumGood(got, inner_ip)) << "inner TCP";
}

TEST_P(FenraLanModel, TheDescriptorsTagIsInserted) {
  Loop();
  const std::vector<uint8_t> frame = MakeFrame(kPeer, 64);
  const std::vector<uint8_t> got = RoundTrip(frame, kIl2tag1 | uint64_t{0x2064} << 48);
  ASSERT_EQ(got.size(), 68u);
  EXPECT_EQ(Get16(got, 12), 0x8100u);
  EXPECT_EQ(Get16(got, 14), 0x2064u);
  EXPECT_TRUE(std::equal(got.begin() + 16, got.end(), frame.begin() + 12));
  EXPECT_FALSE(last_.words[1] & 0x4) << "the main VSI leaves tags in the frame";
}

INSTANTIATE_TEST_SUITE_P(Boards, FenraLanModel, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<Board>& i) { return i.param.name; });

}  // namespace
}  // namespace fenra_lan_model_test
