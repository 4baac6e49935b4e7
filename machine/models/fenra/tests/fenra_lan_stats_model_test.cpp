// The Fenra model's statistics, time sync and virtual functions at the
// register level: the port and VSI counters the frames move (48-bit pairs
// read low then high, wrapping at their width), CRC errors; the time-sync
// clock on the virtual clock with its increment and adjustment, the
// transmit and receive latches; a VF's admin queue in the PF's space with
// its message to the PF, and frames between two VFs' queues.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fenra_frames.h"
#include "fenra_lan_rig.h"
#include "sim/models/fenra_lan.h"

namespace fenra_lan_stats_model_test {
namespace {

using namespace fenra_lan_rig;
using namespace fenra_frames;

constexpr uint64_t kSend = 1ull << 4 | 1ull << 5 | 1ull << 6;
constexpr std::array<uint8_t, 6> kOther = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};
constexpr std::array<uint8_t, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class FenraLanStatsModel : public testing::Test {
 protected:
  void SetUp() override { rig_ = std::make_unique<LanRig>(kFenraA); }
  LanRig& rig() { return *rig_; }
  void Start(const TxQueueSpec& tx = {}) {
    rig().SetUpHmc(16);
    for (uint32_t q = 0; q < 3; q++) {
      rig().SetUpTx(q, tx);
      ASSERT_TRUE(rig().Enable(kTxEnable, q));
      rig().SetUpRx(q);
      ASSERT_TRUE(rig().Enable(kRxEnable, q));
    }
    rig().Write(0x1E2000, 0x8000);
    rig().Promiscuous(0x7);
  }
  uint64_t Pair(uint32_t low) {
    const uint64_t l = rig().Read(low);
    return uint64_t{rig().Read(low + 4)} << 32 | l;
  }
  std::unique_ptr<LanRig> rig_;
};

TEST_F(FenraLanStatsModel, FramesAreCountedAtThePortAndTheVsi) {
  Start();
  for (int i = 0; i < 3; i++) rig().PutData(0, MakeFrame(kOther, 60), kSend);
  rig().PutData(0, MakeFrame(kBroadcast, 124), kSend);
  for (int i = 0; i < 4; i++) ASSERT_TRUE(rig().Take(0).done);
  struct Case {
    uint32_t reg;
    uint64_t value;
    bool pair;
  };
  const Case cases[] = {
      {0x300000, 3 * 64 + 128, true},  // port received bytes, FCS included
      {0x3005A0, 3, true},             {0x3005E0, 1, true},
      {0x3005C0, 0, true},             {0x300680, 3 * 64 + 128, true},
      {0x3009C0, 3, true},             {0x300A00, 1, true},
      {0x300480, 3, true},             {0x3004A0, 0, true},  // 64 bytes; 65 to 127
      {0x3004C0, 1, true},             {0x358000, 3 * 64 + 128, true},  // VSI 0
      {0x36C000, 3, true},             {0x36D800, 1, true},
      {0x328000, 3 * 64 + 128, true},  {0x33C000, 3, true},
      {0x300080, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.reg);
    EXPECT_EQ(c.pair ? Pair(c.reg) : rig().Read(c.reg), c.value);
  }
  rig().model().faults().Set("lanq.crc_errors", 2);
  rig().PutData(0, MakeFrame(kOther), kSend);
  rig().PutData(0, MakeFrame(kOther), kSend);
  EXPECT_EQ(rig().Read(0x300080), 2u);
  EXPECT_EQ(Pair(0x3005A0), 3u) << "bad frames are not received";
  rig().model().faults().Set("stats.crc_errors", 5);
  EXPECT_EQ(rig().Read(0x300080), 7u);
}

TEST_F(FenraLanStatsModel, PairsHaveFortyEightBitsAndWrap) {
  Start();
  sim::fenra::StatsControl& stats = sim::fenra::StatsOf(rig().model());
  stats.SetCounter(0x300680, (uint64_t{1} << 48) - 10);
  stats.SetCounter(0x300080, 0xFFFFFFFF);
  EXPECT_EQ(Pair(0x300680), (uint64_t{1} << 48) - 10);
  rig().PutData(0, MakeFrame(kOther, 60), kSend);
  EXPECT_EQ(Pair(0x300680), 54u) << "wrapped at 48 bits";
  rig().model().faults().Set("stats.crc_errors", 1);
  EXPECT_EQ(rig().Read(0x300080), 0u) << "a single wraps at 32 bits";
  // The high half is the one latched by the low read.
  stats.SetCounter(0x3009C0, 0x1234'0000'0005);
  EXPECT_EQ(rig().Read(0x3009C0), 5u);
  stats.SetCounter(0x3009C0, 0x9999'0000'0006);
  EXPECT_EQ(rig().Read(0x3009C4), 0x1234u);
  // Stored counters keep what a test sets.
  stats.SetCounter(0x300100, 77);
  EXPECT_EQ(rig().Read(0x300100), 77u);
  EXPECT_THROW(stats.SetCounter(0x300104, 1), sim::MachineError);
}

TEST_F(FenraLanStatsModel, TheClockRunsAtItsIncrementAndIsAdjusted) {
  auto clock = [&] {
    const uint64_t low = rig().Read(0x1E4100);
    return uint64_t{rig().Read(0x1E4120)} << 32 | low;
  };
  // The clock's advance over a wait, against the virtual time that passed
  // between (the register accesses take time too): at least the time
  // between the reads, at most the time around them, times the rate.
  auto expect_rate = [&](double rate) {
    const uint64_t n0 = sim::Clock::Get().NowNs();
    const uint64_t t0 = clock();
    const uint64_t n1 = sim::Clock::Get().NowNs();
    LanRig::Wait(1'000'000);
    const uint64_t n2 = sim::Clock::Get().NowNs();
    const uint64_t t1 = clock();
    const uint64_t n3 = sim::Clock::Get().NowNs();
    EXPECT_GE(static_cast<double>(t1 - t0), rate * static_cast<double>(n2 - n1) - 2);
    EXPECT_LE(static_cast<double>(t1 - t0), rate * static_cast<double>(n3 - n0) + 2);
  };
  expect_rate(1.0);  // the reset increment keeps the virtual rate
  // Twice the increment, twice the rate.
  const uint64_t inc = 0x333333333ull * 2;
  rig().Write(0x1E4040, static_cast<uint32_t>(inc));
  rig().Write(0x1E4060, static_cast<uint32_t>(inc >> 32));
  expect_rate(2.0);
  // Set, then adjusted by +100 and -5.
  rig().Write(0x1E4040, 0);
  rig().Write(0x1E4060, 0);  // stopped
  rig().Write(0x1E4100, 0x10);
  rig().Write(0x1E4120, 0x2);
  EXPECT_EQ(clock(), 0x2'0000'0010u);
  rig().Write(0x1E4280, 100);
  rig().Write(0x1E4280, 0x80000005u);
  EXPECT_EQ(clock(), 0x2'0000'0010u + 95);
}

TEST_F(FenraLanStatsModel, TimeStampsAreLatchedAndReleasedByReading) {
  Start({.timesync = true});
  rig().Write(0x1E4200, 0x80000000u);
  rig().Write(0x85020, 0x80000000u);
  const std::vector<uint8_t> ptp = MakeFrame(kOther, 64, 0x88F7);
  rig().PutData(0, ptp, kSend);
  EXPECT_EQ(rig().Read(0x1E4220) & 0x10, 0x10u);
  const uint64_t low = rig().Read(0x1E41C0);
  EXPECT_EQ(rig().Read(0x1E4220) & 0x10, 0x10u) << "held until the high half is read";
  const uint64_t stamp = low | uint64_t{rig().Read(0x1E41E0)} << 32;
  EXPECT_NE(stamp, 0u);
  EXPECT_EQ(rig().Read(0x1E4220) & 0x10, 0u) << "released";
  // Each PTP frame received takes the lowest free latch; a plain one none.
  // (Every frame of the queue latches a transmit stamp.)
  rig().PutData(0, MakeFrame(kOther, 64), kSend);
  EXPECT_EQ(rig().Read(0x85140), 0x1u);
  EXPECT_EQ(rig().Read(0x1E4220) & 0x10, 0x10u);
  (void)rig().Read(0x1E41C0);
  (void)rig().Read(0x1E41E0);
  for (int i = 0; i < 4; i++) rig().PutData(0, ptp, kSend);
  EXPECT_EQ(rig().Read(0x85140), 0xFu) << "four latches";
  (void)rig().Read(0x850C0 + 32 * 2);
  (void)rig().Read(0x85040 + 32 * 2);
  EXPECT_EQ(rig().Read(0x85140), 0xBu);
  // Without time sync nothing is latched.
  (void)rig().Read(0x1E41C0);
  (void)rig().Read(0x1E41E0);
  rig().Write(0x1E4200, 0);
  rig().PutData(0, ptp, kSend);
  EXPECT_EQ(rig().Read(0x1E4220) & 0x10, 0u);
}

// The host side of a VF's admin queue in the PF's register space.
struct VfQueue {
  LanRig& rig;
  unsigned n;
  Dma ring, buffer;
  uint32_t next = 0;
  void Init() {
    ring = rig.Alloc(32 * 8);
    buffer = rig.Alloc(4096);
    rig.Write(0x80800 + 4 * n, static_cast<uint32_t>(ring.phys));
    rig.Write(0x81000 + 4 * n, static_cast<uint32_t>(ring.phys >> 32));
    rig.Write(0x81800 + 4 * n, 8 | 0x80000000u);
  }
  sim::aq::Descriptor Send(uint16_t opcode, const std::vector<uint8_t>& message) {
    sim::aq::Descriptor d;
    d.set_opcode(opcode);
    d.set_flags(0x1000 | 0x0400);
    d.set_datalen(static_cast<uint16_t>(message.size()));
    d.Set32(24, static_cast<uint32_t>(buffer.phys >> 32));
    d.Set32(28, static_cast<uint32_t>(buffer.phys));
    std::memcpy(buffer.host, message.data(), message.size());
    std::memcpy(ring.host + 32 * next, d.raw.data(), 32);
    const uint32_t at = next;
    next = (next + 1) % 8;
    rig.Write(0x82800 + 4 * n, next);
    sim::aq::Descriptor out;
    std::memcpy(out.raw.data(), ring.host + 32 * at, 32);
    return out;
  }
};

TEST_F(FenraLanStatsModel, AVfMessageReachesThePfReceiveQueue) {
  // The PF's receive queue with one posted buffer.
  const Dma arq = rig().Alloc(32 * 4), message_buffer = rig().Alloc(512);
  sim::aq::Descriptor posted;
  posted.set_flags(0x1000);
  posted.set_datalen(512);
  posted.Set32(24, static_cast<uint32_t>(message_buffer.phys >> 32));
  posted.Set32(28, static_cast<uint32_t>(message_buffer.phys));
  std::memcpy(arq.host, posted.raw.data(), 32);
  rig().Write(0x80080, static_cast<uint32_t>(arq.phys));
  rig().Write(0x80180, static_cast<uint32_t>(arq.phys >> 32));
  rig().Write(0x80280, 4 | 0x80000000u);
  rig().Write(0x80480, 3);
  VfQueue vf{rig(), 1, {}, {}, 0};
  vf.Init();
  const std::vector<uint8_t> message = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(vf.Send(0x0801, message).retval(), 0);
  EXPECT_EQ(rig().Read(0x80380) & 0x3FF, 1u) << "one event";
  sim::aq::Descriptor event;
  std::memcpy(event.raw.data(), arq.host, 32);
  EXPECT_EQ(event.opcode(), 0x0801);
  EXPECT_EQ(event.Get32(8), 1u);
  EXPECT_EQ(event.Get32(12), 1u) << "the VF's number";
  EXPECT_EQ(event.datalen(), message.size());
  EXPECT_EQ(std::vector<uint8_t>(message_buffer.host, message_buffer.host + 5), message);
  // On the PF's own queue the command is refused.
  sim::aq::Descriptor pf;
  pf.set_opcode(0x0801);
  EXPECT_EQ(rig().Command(pf).retval(), 14);
}

TEST_F(FenraLanStatsModel, FramesGoFromOneVfsQueueToTheOthersThroughMacLoopback) {
  Start();
  rig().Promiscuous(0);
  sim::aq::Descriptor veb;
  veb.set_opcode(0x0230);
  veb.Set16(16, 2);    // uplink: the MAC port
  veb.Set16(18, 512);  // downlink: the main VSI
  ASSERT_EQ(rig().Command(veb).retval(), 0);
  const uint16_t veb_seid = rig().Command(veb).Get16(24);
  const std::array<std::array<uint8_t, 6>, 2> macs = {
      {{0x02, 0, 0, 0, 0xF0, 0}, {0x02, 0, 0, 0, 0xF0, 1}}};
  for (uint8_t n = 0; n < 2; n++) {
    std::vector<uint8_t> props(128, 0);
    sim::aq::Descriptor add;
    add.set_opcode(0x0210);
    add.Set16(16, veb_seid);
    add.Set8(18, 1);
    add.Set8(20, n);
    const sim::aq::Descriptor out = rig().Command(add, &props);
    ASSERT_EQ(out.retval(), 0);
    rig().AddMacFilter(macs[n], 0, 0x5, static_cast<uint16_t>(n + 1), out.Get16(16));
  }
  // VF 0's queue 1 sends to VF 1's address: received on queue 2.
  const std::vector<uint8_t> frame = MakeFrame(macs[1], 64);
  rig().PutData(1, frame, kSend);
  const LanRig::Received r = rig().Take(2);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.data, frame);
  EXPECT_FALSE(rig().Take(1).done);
  EXPECT_FALSE(rig().Take(0).done);
}

}  // namespace
}  // namespace fenra_lan_stats_model_test
