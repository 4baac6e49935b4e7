// The Fenra model's receive side at the register level: the main VSI's
// promiscuous flags and MAC/VLAN filters (queue-bound elements), the port
// VLAN (stripping into 16- and 32-byte write-backs, inserting the port
// VLAN id in switch loopback), store-bad-packets, injected receive errors,
// RSS over the registers' and the firmware's tables, the ways a frame
// comes back (firmware loopback modes, the wire between two adapters) and
// frames a link partner sends, cloud filters and the inner checksums of
// tunnelled frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fenra_frames.h"
#include "fenra_lan_rig.h"
#include "sim/models/fenra_lan.h"

namespace fenra_lan_rx_model_test {
namespace {

using namespace fenra_lan_rig;
using namespace fenra_frames;

constexpr uint64_t kEop = 1ull << 4, kRs = 1ull << 5, kIcrc = 1ull << 6;
constexpr uint64_t kSend = kEop | kRs | kIcrc;
constexpr std::array<uint8_t, 6> kOwn = {0x02, 0x7E, 0x57, 0x00, 0x05, 0x00};
constexpr std::array<uint8_t, 6> kOther = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
constexpr std::array<uint8_t, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 6> kMulticast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

std::vector<uint8_t> Tagged(std::vector<uint8_t> f, std::initializer_list<uint16_t> tags) {
  size_t at = 12;
  for (uint16_t tag : tags) {
    const uint8_t t[4] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
    f.insert(f.begin() + static_cast<long>(at), t, t + 4);
    at += 4;
  }
  return f;
}

class FenraLanRxModel : public testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh(uint16_t device_id = kFenraA, unsigned functions = 1,
             nlohmann::json extra = nlohmann::json::object()) {
    rig_ = std::make_unique<LanRig>(device_id, functions, std::move(extra));
  }
  LanRig& rig() { return *rig_; }
  // Tx queue 0 and Rx queues 0 to 3 enabled; MAC loopback unless told.
  void Start(const RxQueueSpec& rx = {}, bool loopback = true) {
    rig().SetUpHmc(16);
    rig().SetUpTx(0);
    ASSERT_TRUE(rig().Enable(kTxEnable, 0));
    for (uint32_t q = 0; q < 4; q++) {
      rig().SetUpRx(q, rx);
      ASSERT_TRUE(rig().Enable(kRxEnable, q));
    }
    if (loopback) rig().Write(0x1E2000, 0x8000);
  }
  // The queue (0-3) that received the frame, -1 for none; the frame and
  // its descriptor in got_.
  int Send(const std::vector<uint8_t>& frame) {
    rig().PutData(0, frame, kSend);
    for (uint32_t q = 0; q < 4; q++) {
      got_ = rig().Take(q);
      if (got_.done) return static_cast<int>(q);
    }
    return -1;
  }
  uint64_t Errors() const { return (got_.words[1] >> 19) & 0xFF; }
  std::unique_ptr<LanRig> rig_;
  LanRig::Received got_;
};

TEST_F(FenraLanRxModel, PromiscuousFlagsAcceptTheirKinds) {
  Start();
  struct Case {
    uint16_t flags;
    bool unicast, multicast, broadcast;
  };
  const Case cases[] = {
      {0, false, false, false}, {1, true, false, false}, {2, false, true, false},
      {4, false, false, true},  {7, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    rig().Promiscuous(c.flags);
    EXPECT_EQ(Send(MakeFrame(kOther)) == 0, c.unicast);
    EXPECT_EQ(Send(MakeFrame(kMulticast)) == 0, c.multicast);
    EXPECT_EQ(Send(MakeFrame(kBroadcast)) == 0, c.broadcast);
  }
}

TEST_F(FenraLanRxModel, MacFiltersMatchAddressAndVlanAndPickTheirQueue) {
  Start();
  rig().AddMacFilter(kOwn, 0, 0x1);            // perfect match, untagged
  rig().AddMacFilter(kOther, 7, 0x1 | 0x8, 2);  // VLAN 7 only, to queue 2
  rig().AddMacFilter(kMulticast, 0, 0x1 | 0x4 | 0x8, 3);  // any VLAN, to queue 3
  EXPECT_EQ(Send(MakeFrame(kOwn)), 0);
  EXPECT_EQ(Send(Tagged(MakeFrame(kOwn), {5})), -1) << "a VLAN the filter lacks";
  EXPECT_EQ(Send(MakeFrame(kOther)), -1);
  EXPECT_EQ(Send(Tagged(MakeFrame(kOther), {7})), 2);
  EXPECT_EQ(Send(Tagged(MakeFrame(kMulticast), {9})), 3);
  EXPECT_EQ(Send(MakeFrame(kMulticast)), 3);
}

// The firmware's own filter takes the port's station address, untagged,
// to the main VSI with no filter added and no promiscuous flag; it follows
// a change of the address.
TEST_F(FenraLanRxModel, StationAddressReachesTheMainVsiWithoutAFilter) {
  Start();
  rig().Promiscuous(0);
  EXPECT_EQ(Send(MakeFrame(kOwn)), 0);
  EXPECT_EQ(Send(Tagged(MakeFrame(kOwn), {5})), -1) << "tagged";
  EXPECT_EQ(Send(MakeFrame(kOther)), -1);
  rig().model().port(0).SetCurrentMacAddress(kOther);
  EXPECT_EQ(Send(MakeFrame(kOther)), 0);
  EXPECT_EQ(Send(MakeFrame(kOwn)), -1) << "the old address";
}

TEST_F(FenraLanRxModel, PortVlanStripsTagsIntoTheWriteBack) {
  // The second tag is stripped with 32-byte descriptors on a port in
  // double-VLAN mode only; elsewhere it stays in the data.
  const struct {
    bool desc32, double_vlan;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.desc32 ? "32-byte" : "16-byte")
                                    << (c.double_vlan ? ", double VLAN" : ""));
    const bool desc32 = c.desc32;
    Fresh();
    Start({.desc32 = desc32});
    rig().Promiscuous(0x7);
    if (c.double_vlan) rig().PortFlags(0x4);
    // Flags 3: tagged and untagged accepted, tags stripped.
    rig().EditVsi([](std::vector<uint8_t>& p) {
      p[0] |= 0x4;
      p[10] = 3;
    });
    const std::vector<uint8_t> plain = MakeFrame(kOther, 80);
    ASSERT_EQ(Send(Tagged(plain, {0x3005, 0x0123})), 0);
    EXPECT_EQ(got_.words[1] & 0x4, 0x4u) << "first tag present";
    EXPECT_EQ((got_.words[0] >> 16) & 0xFFFF, 0x3005u) << "the outer tag first";
    if (desc32 && c.double_vlan) {
      EXPECT_EQ(got_.words[2] & 1, 1u) << "second tag present";
      EXPECT_EQ(got_.words[2] >> 48, 0x0123u);
      EXPECT_EQ(got_.data, plain) << "both tags stripped";
    } else {
      if (desc32) {
        EXPECT_EQ(got_.words[2] & 1, 0u) << "no second tag";
      }
      EXPECT_EQ(got_.data, Tagged(plain, {0x0123})) << "the outer tag stripped";
    }
    // The mis-tag fault reports a wrong tag.
    rig().model().faults().Set("lanq.mis_tag", 1);
    ASSERT_EQ(Send(Tagged(plain, {0x3005})), 0);
    EXPECT_EQ((got_.words[0] >> 16) & 0xFFFF, 0x3006u);
  }
}

TEST_F(FenraLanRxModel, PortVlanInsertedInSwitchLoopbackAndFilteredByVlan) {
  Start({}, false);
  // Local loopback, accept all, insert the port VLAN id 50, leave tags.
  rig().EditVsi([](std::vector<uint8_t>& p) {
    p[0] |= 0x5;
    p[2] = 0x00;
    p[3] = 0x40;
    p[8] = 50;
    p[9] = 0;
    p[10] = 31;
  });
  rig().AddMacFilter(kOwn, 50, 0x1);
  const std::vector<uint8_t> frame = MakeFrame(kOwn, 64);
  ASSERT_EQ(Send(frame), 0) << "switched inside";
  EXPECT_EQ(got_.data, Tagged(frame, {50}));
  // Another port VLAN: no filter takes it, and nothing goes to the wire but
  // the frame.
  rig().EditVsi([](std::vector<uint8_t>& p) { p[8] = 51; });
  EXPECT_EQ(Send(frame), -1);
  EXPECT_EQ(sim::fenra::LanOf(rig().model()).TakeWireFrames(0).size(), 1u);
}

TEST_F(FenraLanRxModel, BadCrcFramesAreDroppedUnlessStoreBadPacketsIsOn) {
  Start();
  rig().Promiscuous(0x7);
  rig().model().faults().Set("lanq.crc_errors", 1);
  EXPECT_EQ(Send(MakeFrame(kOther)), -1);
  rig().Write(0x256BE0, 0x80000000u);
  rig().model().faults().Set("lanq.crc_errors", 1);
  ASSERT_EQ(Send(MakeFrame(kOther)), 0);
  EXPECT_EQ(Errors(), 0x1u);
  ASSERT_EQ(Send(MakeFrame(kOther)), 0) << "one frame only";
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(FenraLanRxModel, FaultsDropCorruptAndMarkFrames) {
  Start();
  rig().Promiscuous(0x7);
  const std::vector<uint8_t> frame = MakeFrame(kOther, 64);
  rig().model().faults().Set("lanq.drop", 2);
  EXPECT_EQ(Send(frame), -1);
  EXPECT_EQ(Send(frame), -1);
  EXPECT_EQ(Send(frame), 0);
  rig().model().faults().Set("lanq.corrupt", 1);
  ASSERT_EQ(Send(frame), 0);
  EXPECT_NE(got_.data, frame);
  EXPECT_EQ(got_.data.back(), static_cast<uint8_t>(~frame.back()));
  // Error bits as the write-back carries them.
  for (uint64_t bits : {0x1ull, 0x8ull, 0x10ull, 0x20ull}) {
    rig().model().faults().Set("lanq.rx_errors", bits);
    ASSERT_EQ(Send(frame), 0);
    EXPECT_EQ(Errors(), bits);
  }
}

TEST_F(FenraLanRxModel, ChecksumErrorsOfReceivedFramesAreReported) {
  Start();
  rig().Promiscuous(0x7);
  std::vector<uint8_t> f = IpFrame(L4::kUdp, 40);
  // A correct IPv4 header checksum and UDP checksum 0 (none).
  Put16(f, 24, OnesComplementSum(nullptr, 0, 0));
  Put16(f, 24, static_cast<uint16_t>(~OnesComplementSum(&f[14], 20)));
  Put16(f, 40, 0);
  ASSERT_EQ(Send(f), 0);
  EXPECT_EQ(Errors(), 0u);
  EXPECT_EQ((got_.words[1] >> 30) & 0xFF, 24u) << "IPv4 UDP";
  f[30] ^= 1;  // the destination address: the header checksum fails
  ASSERT_EQ(Send(f), 0);
  EXPECT_EQ(Errors(), 0x8u);
}

TEST_F(FenraLanRxModel, RssSpreadsOverTheVsiQueuesWithTheHash) {
  Start();
  rig().Promiscuous(0x7);
  // Four queues from 0 on the main VSI; key and table in the registers.
  rig().EditVsi([](std::vector<uint8_t>& p) {
    p[62] = 0;
    p[63] = 2 << 1;  // log2 4 queues in bits 9-11
  });
  std::array<uint8_t, 40> key{};
  for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(0x6D + 13 * i);
  for (uint32_t w = 0; w < 10; w++) {
    rig().Write(0x244800 + 128 * w, key[4 * w] | key[4 * w + 1] << 8 | key[4 * w + 2] << 16 |
                                        uint32_t{key[4 * w + 3]} << 24);
  }
  // Entry e of the table sends to queue e mod 4.
  for (uint32_t w = 0; w < 128; w++) rig().Write(0x240000 + 128 * w, 0x03020100);
  rig().Write(0x245900, 0xFFFFFFFF);
  std::set<int> queues;
  for (uint16_t port = 1000; port < 1016; port++) {
    Ip ip;
    ip.src_port = port;
    std::vector<uint8_t> f = IpFrame(L4::kTcp, 20, ip);
    const int q = Send(f);
    ASSERT_GE(q, 0);
    queues.insert(q);
    std::vector<uint8_t> input(f.begin() + 26, f.begin() + 34);  // addresses
    input.insert(input.end(), f.begin() + 34, f.begin() + 38);    // ports
    const uint32_t hash = Toeplitz(key, input);
    EXPECT_EQ(got_.words[0] >> 32, hash);
    EXPECT_EQ((got_.words[1] >> 12) & 3, 3u) << "filter status: hash valid";
    EXPECT_EQ(q, static_cast<int>(hash % 512 % 4));
    EXPECT_EQ((got_.words[1] >> 30) & 0xFF, 26u) << "IPv4 TCP";
  }
  EXPECT_GT(queues.size(), 1u);
  // The firmware's table for the VSI takes over: every entry queue 3.
  std::vector<uint8_t> lut(512, 3);
  sim::aq::Descriptor d;
  d.set_opcode(0x0B03);
  d.Set16(16, 0x8000 | 0);
  EXPECT_EQ(rig().Command(d, &lut).retval(), 0);
  EXPECT_EQ(Send(IpFrame(L4::kTcp, 20)), 3);
}

TEST_F(FenraLanRxModel, FirmwareLoopbackModesBringFramesBack) {
  for (uint8_t mode : {1, 5, 6}) {
    SCOPED_TRACE(mode);
    Fresh();
    Start({}, false);
    rig().Promiscuous(0x7);
    EXPECT_EQ(Send(MakeFrame(kOther)), -1);
    sim::aq::Descriptor d;
    d.set_opcode(0x0618);
    d.Set8(16, mode);
    ASSERT_EQ(rig().Command(d).retval(), 0);
    EXPECT_EQ(Send(MakeFrame(kOther)), 0);
  }
}

// Frames that cannot be received are lost without touching any ring; the
// ones missed for want of a queue or descriptors are counted (the main
// VSI's 0x310000).
TEST_F(FenraLanRxModel, FramesWithoutRoomOrOverTheMaximumAreLost) {
  struct Case {
    const char* name;
    std::function<void(LanRig&)> spoil;
    size_t size;
    uint32_t missed;
  };
  const Case cases[] = {
      {"queue disabled", [](LanRig& r) { EXPECT_FALSE(r.Enable(kRxEnable, 0, false)); }, 64, 1},
      {"ring full", [](LanRig& r) { r.Write(kRxTail, 0); }, 64, 1},
      {"over the context's maximum", [](LanRig&) {}, 1000, 0},
      {"over the MAC configuration's maximum",
       [](LanRig& r) {
         sim::aq::Descriptor d;
         d.set_opcode(0x0603);
         d.Set16(16, 600);
         EXPECT_EQ(r.Command(d).retval(), 0);
       },
       700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Start({.max_frame = 900});
    rig().Promiscuous(0x7);
    c.spoil(rig());
    EXPECT_EQ(Send(MakeFrame(kOther, c.size)), -1);
    EXPECT_EQ(rig().Read(0x310000), c.missed);
    EXPECT_TRUE(sim::fenra::LanOf(rig().model()).TakeErrors().empty());
  }
}

TEST_F(FenraLanRxModel, TransmitDescriptorsOutsideMemoryLoseTheirFrame) {
  Start();
  rig().Promiscuous(0x7);
  // A buffer address outside memory: the frame is lost, the descriptor done.
  rig().Put(0, 0xFFFF'FFFF'0000ull, kSend | uint64_t{64} << 34);
  rig().Ring(0);
  EXPECT_EQ(Send(MakeFrame(kOther)), 0) << "the next frame goes";
  EXPECT_EQ(rig().Read(kTxHead), 2u);
  // A tail beyond the ring is refused and reported.
  rig().Write(kTxTail, 40);
  EXPECT_EQ(rig().Read(kTxHead), 2u);
  EXPECT_EQ(sim::fenra::LanOf(rig().model()).TakeErrors().size(), 1u);
}

TEST_F(FenraLanRxModel, ALoopbackPlugSendsTheWireBack) {
  Fresh(kFenraA, 1, {{"loopback_plug", true}});
  Start({}, false);
  rig().Promiscuous(0x7);
  EXPECT_EQ(Send(MakeFrame(kOther)), 0);
  EXPECT_TRUE(sim::fenra::LanOf(rig().model()).TakeWireFrames(0).empty());
}

// The outside PHYs' own loopbacks, set through the firmware's PHY
// register write.
TEST_F(FenraLanRxModel, OutsidePhyLoopbacksBringFramesBack) {
  struct Case {
    const char* name;
    uint16_t device_id;
    uint8_t dev;
    uint16_t reg, value;
  };
  const Case cases[] = {
      {"Qelt PMA", nalids::fenra::kQeltPhy[0], 1, 0x0000, 0x0001},
      {"Qelt PCS", nalids::fenra::kQeltPhy[1], 3, 0x0000, 0x4000},
      {"Marrowdale PHY", nalids::fenra::kMarrowdalePhy[0], 4, 0xC444, 0x0800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(c.device_id);
    Start({}, false);
    rig().Promiscuous(0x7);
    EXPECT_EQ(Send(MakeFrame(kOther)), -1);
    sim::aq::Descriptor d;
    d.set_opcode(0x0628);
    d.Set8(16, 1);
    d.Set8(17, c.dev);
    d.Set16(20, c.reg);
    d.Set16(24, c.value);
    ASSERT_EQ(rig().Command(d).retval(), 0);
    EXPECT_EQ(Send(MakeFrame(kOther)), 0);
  }
}

TEST_F(FenraLanRxModel, LldpFramesOfThePartnerArriveAheadOfFrames) {
  Start();
  rig().Promiscuous(0x1);  // unicast only: LLDP gets in all the same
  rig().model().faults().Set("lanq.partner_lldp", 2);
  const std::vector<uint8_t> frame = MakeFrame(kOther);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    rig().PutData(0, frame, kSend);
    if (i < 2) {
      LanRig::Received lldp = rig().Take(0);
      ASSERT_TRUE(lldp.done);
      EXPECT_EQ(Get16(lldp.data, 12), 0x88CCu);
    }
    const LanRig::Received r = rig().Take(0);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.data, frame);
  }
}

TEST_F(FenraLanRxModel, TheWireJoinsTwoPortsAndCarriesThePartnersFrames) {
  Fresh(kFenraA, 2);
  rig().SetUpHmc(16, false, 0);
  rig().SetUpTx(0, {}, 0);
  ASSERT_TRUE(rig().Enable(kTxEnable, 0, true, 0));
  sim::fenra::LanControl& lan = sim::fenra::LanOf(rig().model());
  // Function 1 receives: its own cache and ring.
  LanRig other(kFenraA);
  other.SetUpHmc(16);
  other.SetUpRx(0);
  ASSERT_TRUE(other.Enable(kRxEnable, 0));
  other.Promiscuous(0x7);
  sim::fenra::LanControl& far = sim::fenra::LanOf(other.model());
  lan.ConnectWire(0, &far.Port(0));
  const std::vector<uint8_t> frame = MakeFrame(kOther, 100);
  rig().PutData(0, frame, kSend, true, 0);
  const LanRig::Received r = other.Take(0);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.data, frame);
  // An LLDP frame from the link partner.
  std::vector<uint8_t> lldp = MakeFrame({0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E}, 60, 0x88CC);
  other.Promiscuous(0x2);
  far.InjectFromWire(0, lldp);
  const LanRig::Received l = other.Take(0);
  ASSERT_TRUE(l.done);
  EXPECT_EQ(l.data, lldp);
  lan.ConnectWire(0, nullptr);
}

TEST_F(FenraLanRxModel, CloudFilterSteersTunnelledFramesToItsQueue) {
  Start();
  rig().Promiscuous(7);
  const auto cloud = [&](uint16_t opcode, uint16_t queue) {
    std::vector<uint8_t> e(64, 0);
    e[40] = static_cast<uint8_t>(queue);
    sim::aq::Descriptor d;
    d.set_opcode(opcode);
    d.Set8(16, 1);
    d.Set16(18, 512);
    EXPECT_EQ(rig().Command(d, &e).retval(), 0);
  };
  const std::vector<uint8_t> plain = IpFrame(L4::kTcp, 32);
  std::vector<uint8_t> nvgre = plain;
  nvgre[kEth + 9] = 47;
  EXPECT_EQ(Send(nvgre), 0) << "no cloud filter yet";
  cloud(0x025C, 2);
  EXPECT_EQ(Send(nvgre), 2);
  EXPECT_EQ(Send(plain), 0) << "a frame without a tunnel keeps its queue";
  // UDP frames count as tunnelled only to a tunnel port the firmware holds.
  Ip to_port;
  to_port.dst_port = 1023;
  const std::vector<uint8_t> vxlan = IpFrame(L4::kUdp, 32, to_port);
  EXPECT_EQ(Send(vxlan), 0) << "no UDP tunnel on the port yet";
  sim::aq::Descriptor tunnel;
  tunnel.set_opcode(0x0B00);
  tunnel.Set16(16, 1023);
  ASSERT_EQ(rig().Command(tunnel).retval(), 0);
  EXPECT_EQ(Send(vxlan), 2);
  cloud(0x025D, 2);
  EXPECT_EQ(Send(nvgre), 0) << "the filter removed";
  EXPECT_EQ(Send(vxlan), 0);
}

// Good IPv4 header and TCP/UDP checksums for the frame's IPv4 header at ip.
void Seal(std::vector<uint8_t>& f, size_t ip) {
  const size_t ihl = (f[ip] & 0xF) * 4u;
  Put16(f, ip + 10, 0);
  Put16(f, ip + 10, static_cast<uint16_t>(~OnesComplementSum(&f[ip], ihl)));
  const uint8_t proto = f[ip + 9];
  if (proto != 6 && proto != 17) return;
  const size_t l = ip + ihl, n = Get16(f, ip + 2) - ihl;
  const size_t at = l + (proto == 6 ? 16 : 6);
  if (proto == 17 && Get16(f, at) == 0) return;  // no UDP checksum
  Put16(f, at, 0);
  const uint32_t pseudo = OnesComplementSum(&f[ip + 12], 8) + proto + static_cast<uint32_t>(n);
  Put16(f, at, static_cast<uint16_t>(~OnesComplementSum(&f[l], n, pseudo)));
}

// The inner frame wrapped in an outer Ethernet + IPv4 header and an NVGRE
// header (GRE with key, carrying Ethernet) or UDP + VXLAN headers.
std::vector<uint8_t> Tunnelled(const std::vector<uint8_t>& inner, bool vxlan, uint16_t port) {
  std::vector<uint8_t> f = IpFrame(L4::kUdp, 0);
  f.resize(kEth + kIp);
  f[kEth + 9] = vxlan ? 17 : 47;
  // UDP from port 12345 and a VXLAN header with VNI 42; GRE with the key
  // flag, protocol 0x6558 and key 42.
  std::vector<uint8_t> tunnel = vxlan ? std::vector<uint8_t>(16, 0)
                                      : std::vector<uint8_t>{0x20, 0x00, 0x65, 0x58, 0, 0, 0x2A, 0};
  if (vxlan) {
    Put16(tunnel, 0, 12345);
    Put16(tunnel, 2, port);
    tunnel[8] = 0x08;
    tunnel[14] = 0x2A;
  }
  f.insert(f.end(), tunnel.begin(), tunnel.end());
  f.insert(f.end(), inner.begin(), inner.end());
  Put16(f, kEth + 2, static_cast<uint16_t>(f.size() - kEth));
  if (vxlan) Put16(f, kEth + kIp + 4, static_cast<uint16_t>(f.size() - kEth - kIp));
  Seal(f, kEth);
  return f;
}

TEST_F(FenraLanRxModel, InnerChecksumErrorsOfTunnelledFramesAreReported) {
  Start();
  rig().Promiscuous(7);
  sim::aq::Descriptor port;
  port.set_opcode(0x0B00);
  port.Set16(16, 4789);
  ASSERT_EQ(rig().Command(port).retval(), 0);
  struct Case {
    const char* name;
    L4 l4;
    bool bad_ip, bad_l4;
    uint64_t errors;
  };
  const Case cases[] = {
      {"whole", L4::kTcp, false, false, 0},       {"inner IPv4", L4::kTcp, true, false, 0x8},
      {"inner TCP", L4::kTcp, false, true, 0x10}, {"both", L4::kUdp, true, true, 0x18},
      {"inner UDP", L4::kUdp, false, true, 0x10}, {"inner SCTP", L4::kSctp, false, true, 0x10},
  };
  for (const bool vxlan : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(vxlan ? "VXLAN " : "NVGRE ") + c.name);
      std::vector<uint8_t> inner = IpFrame(c.l4, 24);
      Seal(inner, kEth);
      if (c.l4 == L4::kSctp && !c.bad_l4) {
        const uint32_t crc = Crc32c(&inner[kEth + kIp], inner.size() - kEth - kIp);
        for (int i = 0; i < 4; i++) inner[kEth + kIp + 8 + i] = static_cast<uint8_t>(crc >> 8 * i);
      }
      if (c.bad_ip) inner[kEth + 10] ^= 0x5A;
      if (c.bad_l4 && c.l4 != L4::kSctp) inner[kEth + kIp + L4Checksum(c.l4)] ^= 0x5A;
      ASSERT_EQ(Send(Tunnelled(inner, vxlan, 4789)), 0);
      EXPECT_EQ(Errors(), c.errors);
    }
  }
  // The same bytes are only data in a UDP frame to a port that is no tunnel,
  // and in a GRE frame that does not carry Ethernet.
  std::vector<uint8_t> inner = IpFrame(L4::kTcp, 24);
  ASSERT_EQ(Send(Tunnelled(inner, true, 4790)), 0);
  EXPECT_EQ(Errors(), 0u);
  std::vector<uint8_t> gre = Tunnelled(inner, false, 0);
  Put16(gre, kEth + kIp + 2, 0x0800);
  Seal(gre, kEth);
  ASSERT_EQ(Send(gre), 0);
  EXPECT_EQ(Errors(), 0u);
  // An outer header error still shows with a whole inner frame.
  Seal(inner, kEth);
  std::vector<uint8_t> outer = Tunnelled(inner, false, 0);
  outer[kEth + 10] ^= 0x5A;
  ASSERT_EQ(Send(outer), 0);
  EXPECT_EQ(Errors(), 0x8u);
}
}  // namespace
}  // namespace fenra_lan_rx_model_test
