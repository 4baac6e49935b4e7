// The Cirra model's data path at register level, on a register file of the
// data path's parts alone: transmit descriptors taken on a tail write,
// routing by MAC loopback, a plug or the wire, the receive ring's
// write-back, the receive filter, the clear-on-read statistics, the packet
// FIFO windows and the data-path faults. The test plays the host; its
// "physical memory" is a buffer of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/faults.h"
#include "sim/models/cirra_dma.h"

namespace cirramodel {
namespace cirra_datapath_test {
namespace {

using namespace sim::cirra;
using namespace sim::cirra::datapath;

constexpr uint64_t kMemBase = 0x10000000;
constexpr uint32_t kMemSize = 1 << 20;
// The regions must not overlap: each ring needs 8 * 16 = 128 bytes, the transmit buffers end at
// offset 0x6000 and the receive buffers run from 0x10000 to 0x30000, all inside the 1 MiB.
constexpr uint64_t kTxRing = kMemBase;
constexpr uint64_t kRxRing = kMemBase + 0x1000;
constexpr uint64_t kTxBuffers = kMemBase + 0x2000;   // 8 x 2 KiB
constexpr uint64_t kRxBuffers = kMemBase + 0x10000;  // 8 x 16 KiB
constexpr uint32_t kDescriptors = 8;
constexpr uint32_t kRctlOn = 0x2 | 0x8000;  // enable, broadcast

const uint8_t kStation[6] = {0x02, 0xC1, 0x22, 0x00, 0x16, 0x00};

class DataPath : public ::testing::Test {
 protected:
  DataPath()
      : memory_(kMemSize, 0),
        dma_(stats_, fifo_,
             [this](uint64_t phys, uint64_t length) -> uint8_t* {
               // An address range that is not wholly inside the test's memory gets a null pointer,
               // so the device can reach nothing but this buffer.
               if (phys < kMemBase || phys + length > kMemBase + kMemSize) return nullptr;
               return memory_.data() + (phys - kMemBase);
             },
             [this] { return plug_; }) {
    std::vector<sim::RegisterSpec> rows;
    AddDataPathRows(rows);
    parts_ = {&stats_, &fifo_, &dma_};
    // Every part adds its rows before the register file is built from them; only then can the
    // hooks be attached, since they refer to registers that must exist.
    for (sim::ModelPart* p : parts_) p->AddRows(rows);
    regs_ = std::make_unique<sim::RegisterFile>(0x20000, rows);
    sim::AttachAll(parts_, *regs_);
    sim::AddAllFaults(parts_, faults_);
  }

  // Programs the device as a driver would: the rings and buffers first, then the station address,
  // and the transmit and receive enables after that. Both MAC loopback bits are set last, so by
  // default a sent frame comes back into the receive ring.
  void SetUp() override {
    W(kTdbal, static_cast<uint32_t>(kTxRing));
    W(kTdbah, 0);
    W(kTdlen, kDescriptors * 16);
    W(kRdbal, static_cast<uint32_t>(kRxRing));
    W(kRdlen, kDescriptors * 16);
    // Only the buffer address of each receive descriptor is written. The rest stays zero from the
    // memory's initial fill, so a nonzero status word means that the device wrote it.
    for (uint32_t i = 0; i < kDescriptors; ++i) {
      uint64_t a = kRxBuffers + i * uint64_t{kRxBuffer};
      std::memcpy(Mem(kRxRing + 16 * i), &a, 8);
    }
    // With the head at 0 and the tail at 7, seven descriptors belong to the device. Equal head and
    // tail means that none do, so one always stays back.
    W(kRdt, kDescriptors - 1);
    // Receive address 0: the station.
    W(kRal0, kStation[0] | kStation[1] << 8 | kStation[2] << 16 | uint32_t{kStation[3]} << 24);
    W(kRal0 + 4, kStation[4] | kStation[5] << 8 | kRahValid);
    W(kTctl, kUnitEnable);
    W(kRctl, kRctlOn);
    W(kCtrl, kCtrlMacLoopback);
    W(kMacLoopbackControl, kMacLoopbackBit);
  }

  // There is no range check, so phys must lie inside the test's memory.
  uint8_t* Mem(uint64_t phys) { return memory_.data() + (phys - kMemBase); }
  // Reading a statistics register also clears it, so a test must take each count once and keep it
  // if it is needed again.
  uint32_t R(uint32_t offset) { return static_cast<uint32_t>(regs_->Read(offset, 4)); }
  void W(uint32_t offset, uint32_t value) { regs_->Write(offset, 4, value); }
  uint32_t Word(uint64_t phys) {
    uint32_t v;
    std::memcpy(&v, Mem(phys), 4);
    return v;
  }

  // Builds an Ethernet frame from the station with type 0x88B5 and a counting payload that starts
  // from the seed, so frames with different seeds can be told apart. The length must be at least
  // 14 to hold the header.
  static std::vector<uint8_t> Frame(const uint8_t* dst, uint32_t length, uint8_t seed) {
    std::vector<uint8_t> f(length);
    std::memcpy(f.data(), dst, 6);
    std::memcpy(f.data() + 6, kStation, 6);
    f[12] = 0x88;
    f[13] = 0xB5;
    for (uint32_t i = 14; i < length; ++i) f[i] = static_cast<uint8_t>(seed + i);
    return f;
  }

  // Puts a frame into descriptors from the tail on, in pieces of at most
  // `piece` bytes, and writes the tail.
  void Send(const std::vector<uint8_t>& frame, uint32_t piece = 2048, uint32_t kind = 1) {
    uint32_t tail = R(kTdt);
    for (size_t at = 0; at < frame.size(); at += piece) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, frame.size() - at));
      // The buffer follows the descriptor index, 2 KiB apart. A piece longer than 2048 bytes runs
      // into the next buffer, which does no harm only where the contents are not checked.
      const uint64_t buffer = kTxBuffers + 2048 * tail;
      std::memcpy(Mem(buffer), frame.data() + at, n);
      uint8_t* d = Mem(kTxRing + 16 * tail);
      std::memcpy(d, &buffer, 8);
      // Only the last piece carries the end-of-packet bit. A 3000-byte frame in pieces of 2048
      // gives two descriptors, of 2048 and 952 bytes, with the bit on the second.
      const uint32_t control = n | kind << kTxKindShift | 0x08000000 |
                               (at + n == frame.size() ? kTxEop : 0);
      std::memcpy(d + 8, &control, 4);
      // The status word is cleared on each use, so a done bit left from an earlier trip round the
      // ring cannot be taken for a new one.
      std::memset(d + 12, 0, 4);
      tail = (tail + 1) % kDescriptors;
    }
    // The tail is written once, after the last descriptor is complete, because this write is what
    // makes the device take them.
    W(kTdt, tail);
  }

  // The frame received in receive descriptor i, after its write-back.
  std::vector<uint8_t> Received(uint32_t i) {
    // The device puts the frame length in the low 16 bits of the descriptor's third dword.
    const uint32_t length = Word(kRxRing + 16 * i + 8) & 0xFFFF;
    const uint8_t* b = Mem(kRxBuffers + i * uint64_t{kRxBuffer});
    return {b, b + length};
  }

  std::vector<uint8_t> memory_;
  // The routing callback reads this flag when the device asks, so a test can plug or unplug
  // between frames.
  bool plug_ = false;
  StatsPart stats_;
  FifoPart fifo_;
  DmaPart dma_;
  std::vector<sim::ModelPart*> parts_;
  std::unique_ptr<sim::RegisterFile> regs_;
  sim::FaultRegistry faults_;
};

TEST_F(DataPath, MacLoopbackCarriesFramesIntoTheReceiveRing) {
  const auto a = Frame(kStation, 60, 1);
  const auto b = Frame(kStation, 3000, 2);  // two data descriptors
  Send(a);
  Send(b);
  // One descriptor for the 60-byte frame and two for the 3000-byte frame move the head to 3.
  EXPECT_EQ(R(kTdh), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Word(kTxRing + 16 * i + 12) & kDescDone, 1u) << i;
  EXPECT_EQ(R(kRdh), 2u);
  EXPECT_EQ(Received(0), a);
  EXPECT_EQ(Received(1), b);
  EXPECT_EQ(Word(kRxRing + 12) & 0xFF, kDescDone | kRxEop);
  // The long frame was split on transmit but fits one receive buffer, so the third receive
  // descriptor is still untouched.
  EXPECT_EQ(Word(kRxRing + 16 * 2 + 12), 0u);
  EXPECT_TRUE(dma_.Sent().empty());

  // Counters, then clear on read.
  EXPECT_EQ(R(kStatTxPackets), 2u);
  // 60 + 3000 bytes, counted without any checksum bytes.
  EXPECT_EQ(R(kStatTxBytes), 3060u);
  EXPECT_EQ(R(kStatRxPackets), 2u);
  EXPECT_EQ(R(kStatRxBytes), 3060u);
  EXPECT_EQ(R(kStatTxPackets), 0u);
  EXPECT_EQ(R(kStatRxBytes), 0u);

  // The FIFO holds what went through: the receive part from 0, the
  // transmit part from 0x40000.
  EXPECT_EQ(0, std::memcmp(fifo_.memory().data(), a.data(), a.size()));
  EXPECT_EQ(0, std::memcmp(fifo_.memory().data() + kFifoPart1, a.data(), a.size()));
}

// MAC loopback needs its bit in both registers, while the plug works without either. A frame that
// does not come back must turn up on the wire instead, so exactly one of the two places changes in
// each case.
TEST_F(DataPath, RoutingFollowsLoopbackBitsAndPlug) {
  struct Case {
    uint32_t ctrl, loopback_control;
    bool plug;
    bool back;
  } cases[] = {
      {kCtrlMacLoopback, kMacLoopbackBit, false, true},
      {kCtrlMacLoopback, 0, false, false},
      {0, kMacLoopbackBit, false, false},
      {0, 0, true, true},
      {0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ctrl << " " << c.loopback_control << " " << c.plug);
    W(kCtrl, c.ctrl);
    W(kMacLoopbackControl, c.loopback_control);
    plug_ = c.plug;
    // The ring and the wire log carry over from case to case, so each case compares against the
    // state just before its own send.
    const uint32_t head = R(kRdh);
    const size_t wire = dma_.Sent().size();
    Send(Frame(kStation, 64, 3));
    EXPECT_EQ(R(kRdh) != head, c.back);
    EXPECT_EQ(dma_.Sent().size() != wire, !c.back);
    // Hand every descriptor back.
    W(kRdt, (R(kRdh) + kDescriptors - 1) % kDescriptors);
  }
  // Looped and wire frames both count as sent, one for each of the five cases.
  EXPECT_EQ(dma_.FramesSent(), 5u);
}

TEST_F(DataPath, ReceiveFilter) {
  // The lowest bit of the first byte tells the kinds apart: 0x02 is a unicast address, 0x01 a
  // multicast one.
  const uint8_t other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t mcast[6] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
  struct Case {
    const char* what;
    const uint8_t* dst;
    uint32_t rctl;
    uint32_t mta_type;  // 4: no table bit
    bool rar1;
    bool pass;
  } cases[] = {
      {"station", kStation, kRctlOn, 4, false, true},
      {"other unicast", other, kRctlOn, 4, false, false},
      {"unicast promiscuous", other, kRctlOn | kRctlUnicastAll, 4, false, true},
      {"broadcast", bcast, kRctlOn, 4, false, true},
      {"broadcast refused", bcast, kUnitEnable, 4, false, false},
      {"multicast without table", mcast, kRctlOn, 4, false, false},
      {"multicast promiscuous", mcast, kRctlOn | kRctlMulticastAll, 4, false, true},
      {"multicast in address 1", mcast, kRctlOn, 4, true, true},
      {"multicast hash type 0", mcast, kRctlOn, 0, false, true},
      {"multicast hash type 1", mcast, kRctlOn | 1 << 12, 1, false, true},
      {"multicast hash type 2", mcast, kRctlOn | 2 << 12, 2, false, true},
      {"multicast hash type 3", mcast, kRctlOn | 3 << 12, 3, false, true},
      {"hash of another type", mcast, kRctlOn | 1 << 12, 0, false, false},
      {"receive unit off", kStation, 0x8000, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is cleared for every case, or a bit set for an earlier hash type could let a later
    // frame through.
    for (uint32_t n = 0; n < kTableEntries; ++n) W(kMta + 4 * n, 0);
    if (c.mta_type < 4) {
      // The upper part of the hash picks the table register and its low five bits pick the bit.
      // Hash 0x341 is register 26, bit 1.
      const uint32_t hash = MulticastHash(c.mta_type, c.dst);
      W(kMta + 4 * (hash >> 5), 1u << (hash & 31));
    }
    // Receive address 1 is written in every case, with zeros when unused, so that a previous
    // case's match does not linger.
    W(kRal0 + 8, c.rar1 ? c.dst[0] | c.dst[1] << 8 | c.dst[2] << 16 | uint32_t{c.dst[3]} << 24 : 0);
    W(kRal0 + 12, c.rar1 ? c.dst[4] | c.dst[5] << 8 | kRahValid : 0);
    W(kRctl, c.rctl);
    const uint32_t head = R(kRdh);
    Send(Frame(c.dst, 64, 4));
    // The loopback from SetUp is still on, so the filter alone decides whether the head moves.
    EXPECT_EQ(R(kRdh) != head, c.pass);
    W(kRdt, (R(kRdh) + kDescriptors - 1) % kDescriptors);
  }
  // The hash of bytes 4 and 5 = 0x12, 0x34 by filter type 0.
  EXPECT_EQ(MulticastHash(0, mcast), 0x341u);
}

TEST_F(DataPath, VlanTableFiltersTaggedFrames) {
  W(kRctl, kRctlOn | kRctlVlanFilter);
  auto tagged = Frame(kStation, 64, 5);
  // Bytes 12 and 13 become the 802.1Q type 0x8100, and the two after them carry the VLAN number.
  tagged[12] = 0x81;
  tagged[13] = 0x00;
  tagged[14] = 0x00;
  tagged[15] = 100;  // VLAN 100
  Send(tagged);
  EXPECT_EQ(R(kRdh), 0u);
  // VLAN 100 is bit 4 of table register 3, since 100 = 3 * 32 + 4.
  W(kVfta + 4 * (100 >> 5), 1u << (100 & 31));
  Send(tagged);
  EXPECT_EQ(R(kRdh), 1u);
  Send(Frame(kStation, 64, 6));  // untagged frames pass
  EXPECT_EQ(R(kRdh), 2u);
}

TEST_F(DataPath, TransmitWaitsForTheEnableAndSkipsDescriptorsWithoutData) {
  // With the unit off, the tail write only queues the descriptor: the head and the status word
  // stay at 0.
  W(kTctl, 0);
  Send(Frame(kStation, 64, 7));
  EXPECT_EQ(R(kTdh), 0u);
  EXPECT_EQ(Word(kTxRing + 12), 0u);
  // Turning the unit on takes up the waiting descriptor without another tail write.
  W(kTctl, kUnitEnable);
  EXPECT_EQ(R(kTdh), 1u);
  EXPECT_EQ(R(kRdh), 1u);

  // A descriptor of kind 0 is done and sends nothing.
  Send(Frame(kStation, 64, 8), 2048, 0);
  EXPECT_EQ(R(kTdh), 2u);
  EXPECT_EQ(Word(kTxRing + 16 + 12) & kDescDone, 1u);
  EXPECT_EQ(R(kRdh), 1u);

  // A frame longer than the device takes is dropped, its descriptors done.
  Send(Frame(kStation, kMaxFrame + 2, 9), 4000);
  // Pieces of 4000 bytes split this frame over five descriptors, so the head goes from 2 to 7
  // while the receive head stays where it was.
  EXPECT_EQ(R(kTdh), 7u);
  EXPECT_EQ(R(kRdh), 1u);
}

TEST_F(DataPath, FullReceiveRingMissesTheFrame) {
  // The first frame uses up the only descriptor. The second finds head and tail equal, so it is
  // counted as missed and not as received, and descriptor 1 stays unwritten.
  W(kRdt, 1);  // one descriptor handed over
  Send(Frame(kStation, 64, 10));
  Send(Frame(kStation, 64, 11));
  EXPECT_EQ(R(kRdh), 1u);
  EXPECT_EQ(Word(kRxRing + 16 + 12), 0u);
  EXPECT_EQ(R(kStatMissed), 1u);
  EXPECT_EQ(R(kStatRxPackets), 1u);
}

TEST_F(DataPath, FifoWindowsReachBothParts) {
  for (uint32_t i = 0; i < kFifoSize; i += 4) {
    // Each word holds its own offset XORed with a constant, so a value read through a window shows
    // which FIFO address was reached.
    const uint32_t v = i ^ 0xA5A50000;
    std::memcpy(fifo_.memory().data() + i, &v, 4);
  }
  struct Case {
    uint32_t page_reg, page, window, offset;
    uint32_t fifo_at;
  } cases[] = {
      {kFifoPage0, 0x0000, kFifoWindow0, 0x000, 0x00000},
      {kFifoPage0, 0x3F000, kFifoWindow0, 0xFFC, 0x3FFFC},
      {kFifoPage1, 0x0000, kFifoWindow1, 0x004, 0x40004},
      {kFifoPage1, 0x7000, kFifoWindow1, 0xFFC, 0x47FFC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo_at);
    W(c.page_reg, c.page);
    EXPECT_EQ(R(c.page_reg), c.page);
    // The address is the part's start plus the page plus the window offset, as in 0x40000 + 0x7000
    // + 0xFFC = 0x47FFC.
    EXPECT_EQ(R(c.window + c.offset), c.fifo_at ^ 0xA5A50000);
  }
  // Page bits past a part's size are not kept; a window write reaches the
  // memory.
  W(kFifoPage1, 0x8000);
  // 0x8000 is one page past the end of the second part, so the page register reads 0 and the write
  // that follows lands in the part's first page.
  EXPECT_EQ(R(kFifoPage1), 0u);
  W(kFifoWindow1 + 8, 0x12345678);
  uint32_t v;
  std::memcpy(&v, fifo_.memory().data() + kFifoPart1 + 8, 4);
  EXPECT_EQ(v, 0x12345678u);
}

TEST_F(DataPath, Faults) {
  // The value is a number of frames, so this loses one frame and the next one gets through.
  faults_.Set("dma.drop_frames", 1);
  Send(Frame(kStation, 64, 12));
  EXPECT_EQ(R(kRdh), 0u);
  EXPECT_EQ(R(kStatTxPackets), 1u);  // sent, then lost

  faults_.Set("dma.corrupt_frames", 1);
  const auto f = Frame(kStation, 64, 13);
  Send(f);
  // A fatal check, because the lines below read the frame out of descriptor 0.
  ASSERT_EQ(R(kRdh), 1u);
  auto got = Received(0);
  ASSERT_EQ(got.size(), f.size());
  // The corrupted frame keeps its length and arrives with its last byte inverted.
  EXPECT_EQ(got.back(), static_cast<uint8_t>(~f.back()));

  R(kStatTxPackets);  // clears the counter
  faults_.Set("stats.tx_uncounted");
  Send(f);
  EXPECT_EQ(R(kRdh), 2u);
  // The frame did arrive, as the receive head shows; only its count is missing.
  EXPECT_EQ(R(kStatTxPackets), 0u);
  faults_.Clear("stats.tx_uncounted");

  faults_.Set("dma.tx_stalled");
  Send(f);
  EXPECT_EQ(R(kTdh), 3u);
  faults_.Clear("dma.tx_stalled");
  // Writing the same tail again makes the device look at the ring once more, and the frame held
  // back by the stall moves the head from 3 to 4.
  W(kTdt, R(kTdt));
  EXPECT_EQ(R(kTdh), 4u);
}

// The offsets are not evenly spaced, so an index cannot be turned into an offset by multiplying by
// four: index 25 is 0x2080 but index 26 is 0x2100. The indexes checked lie mostly on the two sides
// of such gaps.
TEST(CirraStatistics, TheSixtyRegistersInOrder) {
  const auto regs = StatisticsRegisters();
  EXPECT_EQ(regs[0], 0x2000u);
  EXPECT_EQ(regs[17], 0x2044u);
  EXPECT_EQ(regs[18], 0x2048u);
  EXPECT_EQ(regs[22], 0x2068u);
  EXPECT_EQ(regs[25], 0x2080u);
  EXPECT_EQ(regs[26], 0x2100u);
  EXPECT_EQ(regs[44], 0x2148u);
  EXPECT_EQ(regs[45], 0x2150u);
  EXPECT_EQ(regs[46], 0x2170u);
  EXPECT_EQ(regs[59], 0x21D8u);
}

}  // namespace
}  // namespace cirra_datapath_test
}  // namespace cirramodel
