// The Harro model's transmit and receive part at register level: queues set
// up by hand (an added LAN queue with its packed context, a receive context
// in the context registers), frames routed through MAC loopback, the plug,
// a connected peer port and the switch rules, the write-back forms, the
// completion queue and the counters.
#include <cstring>
#include <vector>

#include "harro_rig.h"
#include "sim/models/harro_common_fw.h"
#include "sim/models/harro_link.h"
#include "sim/models/harro_sched.h"
#include "sim/models/harro_switch.h"
#include "sim/models/harro_txrx.h"

namespace {

namespace hm = sim::harro;
using harro_rig::Answer;
using harro_rig::Command;
using harro_rig::Descriptor;

// Writes the low `width` bits of v into a packed context, starting at bit `first` and counting
// from the low bit of byte 0. Fields may cross bytes: 10 bits at 80 fill byte 10 and the two low
// bits of byte 11. Zero bits are cleared as well, so a field can be written again, and its
// neighbours keep their values. The width may not exceed 64.
void SetBits(uint8_t* c, unsigned first, unsigned width, uint64_t v) {
  for (unsigned i = 0; i < width; i++) {
    const unsigned bit = first + i;
    if ((v >> i) & 1) {
      c[bit / 8] = static_cast<uint8_t>(c[bit / 8] | 1u << (bit % 8));
    } else {
      c[bit / 8] = static_cast<uint8_t>(c[bit / 8] & ~(1u << (bit % 8)));
    }
  }
}
// The copy through memcpy works at any address and breaks no aliasing rule, so it can read
// descriptor words straight from ring memory.
uint64_t Load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Store64(void* p, uint64_t v) {
  std::memcpy(p, &v, 8);
}

// The first byte 0x02 makes this a locally administered unicast address, so it matches neither the
// broadcast nor the multicast cases.
constexpr uint8_t kOurMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// The ring lengths also set where the tail wraps. The receive buffer size must stay a multiple of
// 128, because the queue context stores it in units of 128 bytes (2048 becomes 16).
constexpr uint32_t kTxEntries = 16, kRxEntries = 8, kRxBuffer = 2048;

// The fixture plays the driver's part. AddTxQueue and AddRxQueue build rings in DMA memory and
// hand them to the model, AddRule sends received frames to a VSI, and SendFrame fills a descriptor
// and moves the tail. The tests then read the rings, buffers and counters directly. A rule and an
// enabled receive queue must both be there before a frame can arrive.
class HarroTxrxModel : public harro_rig::HarroModelTest {
 protected:
  struct Queues {
    void* tx_ring = nullptr;
    uint64_t tx_phys = 0;
    void* rx_ring = nullptr;
    uint64_t rx_phys = 0;
    // Entry i is the buffer of receive descriptor i. AddRxQueue only appends, so the list must be
    // emptied before the queue is set up a second time.
    std::vector<void*> rx_bufs;
  };

  struct Block {
    void* host = nullptr;
    uint64_t phys = 0;
  };
  // DMA memory of the machine (given back with it).
  Block Alloc(uint32_t size) {
    // The 4096-byte alignment lets ring addresses be divided by 128 without loss. A failed
    // allocation is only recorded, and the block then goes back to the caller all the same.
    Block b;
    EXPECT_TRUE(machine_->dma().Allocate(size, 4096, &b.host, &b.phys));
    return b;
  }

  // Looked up on each call, so the reference follows the model of the latest Start; the part must
  // exist.
  hm::TxrxControl& txrx() { return *dynamic_cast<hm::TxrxControl*>(model_->FindPart("txrx")); }
  hm::CommonControl& common() {
    return *dynamic_cast<hm::CommonControl*>(model_->FindPart("common"));
  }

  uint32_t LeafParent() {
    auto& sched = *dynamic_cast<hm::SchedControl*>(model_->FindPart("sched"));
    (void)sched.Root(0);
    for (const hm::SchedElement& e : sched.Elements(0)) {
      // Takes the first element of the layer a queue can hang from that still has room for at
      // least two more children.
      if (e.layer + 2 == hm::kSchedLayers && e.children.size() + 2 <= hm::kSchedMaxChildren) {
        return e.teid;
      }
    }
    // The function has to return a value, so the failure is recorded and 0 goes back as the
    // parent.
    ADD_FAILURE() << "no leaf parent";
    return 0;
  }

  // Transmit queue 0 of PF fn from VSI `vsi`, with write-back mode and
  // completion queue id when cq >= 0; the firmware's return code.
  uint16_t AddTxQueue(uint16_t vsi, int cq = -1, unsigned fn = 0) {
    auto ring = Alloc(kTxEntries * 16);
    q_.tx_ring = ring.host;
    q_.tx_phys = ring.phys;
    // The buffer starts with 8 bytes for the group (the parent's id in bytes 0 to 3, the number of
    // queues in byte 4), then 8 bytes for the queue and 40 for its context. The queue's id is
    // never set, so it stays 0.
    std::vector<uint8_t> buf(8 + 48);
    const uint32_t parent = LeafParent();
    for (unsigned i = 0; i < 4; i++) buf[i] = static_cast<uint8_t>(parent >> (8 * i));
    buf[4] = 1;
    uint8_t* ctx = buf.data() + 8 + 8;
    // The ring's base is stored in units of 128 bytes: an address of 0x10000 goes in as 0x200.
    SetBits(ctx, 0, 57, ring.phys / 128);
    SetBits(ctx, 80, 10, vsi);
    // Without a completion queue these bits stay zero, and the model reports a sent frame in its
    // transmit descriptor instead.
    if (cq >= 0) {
      SetBits(ctx, 101, 1, 1);
      SetBits(ctx, 105, 9, static_cast<uint64_t>(cq));
    }
    SetBits(ctx, 135, 13, kTxEntries);
    Descriptor d = Command(hm::kOpAddTxq);
    d.Set8(16, 1);
    const uint16_t rc = Send(fn, d, buf).desc.retval();
    EXPECT_EQ(rc, 0);
    return rc;
  }

  // Receive queue 0 of PF 0, enabled.
  void AddRxQueue(bool wide = false) {
    // The wide form doubles the descriptor size, and the ring's size, the step between descriptors
    // and the context bit below must all agree on it.
    const uint32_t bytes = wide ? 32 : 16;
    auto ring = Alloc(kRxEntries * bytes);
    q_.rx_ring = ring.host;
    q_.rx_phys = ring.phys;
    for (uint32_t i = 0; i < kRxEntries; i++) {
      auto b = Alloc(kRxBuffer);
      q_.rx_bufs.push_back(b.host);
      // The first 8 bytes of each descriptor give the address of its buffer; the model later
      // writes its result into the second 8.
      Store64(static_cast<uint8_t*>(ring.host) + i * bytes, b.phys);
    }
    uint8_t ctx[32] = {};
    // The context holds the ring base in units of 128 bytes, the number of descriptors, the buffer
    // size in units of 128 and the flag for the wide form.
    SetBits(ctx, 32, 57, ring.phys / 128);
    SetBits(ctx, 89, 13, kRxEntries);
    SetBits(ctx, 102, 7, kRxBuffer / 128);
    SetBits(ctx, 116, 1, wide ? 1 : 0);
    // The 32 context bytes go out as eight 32-bit registers that lie 0x2000 apart, the last at
    // 0xE000 from the first. This must be done before the queue is enabled below.
    for (uint32_t i = 0; i < 8; i++) {
      uint32_t w;
      std::memcpy(&w, ctx + 4 * i, 4);
      Write(0, hm::kRxqCtx + i * 0x2000, w);
    }
    // The model may use descriptors up to the tail but not the tail itself, so 7 of the 8 are
    // handed over here.
    Write(0, hm::kRxTail, kRxEntries - 1);
    Write(0, hm::kRxControl, 1);
    // Bit 0 asks for the queue to be enabled and bit 2 reports that it is. The report comes with a
    // delay, hence the sleep.
    EXPECT_EQ(Read(0, hm::kRxControl) & 4, 0u) << "not at once";
    SleepMs(3);
    // A failing ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(Read(0, hm::kRxControl) & 4, 4u);
  }

  // A receive rule: recipe, destination header, to VSI `vsi`.
  void AddRule(uint16_t recipe, const uint8_t* dst, uint16_t vsi) {
    // The element has the recipe at byte 4, the action at 8, the header length at 14 and the frame
    // header from 16 on. Only the low byte of the recipe is stored, so it must stay below 256.
    std::vector<uint8_t> e(32, 0);
    e[0] = 0;  // receive
    e[4] = static_cast<uint8_t>(recipe);
    // The VSI number goes from bit 4 up: VSI 0 gives 0x20000, VSI 5 would give 0x20050.
    const uint32_t act = static_cast<uint32_t>(vsi) << 4 | 0x20000;
    std::memcpy(e.data() + 8, &act, 4);
    e[14] = 16;
    // Without a destination the header stays all zero, as the tests with recipe 5 use it.
    if (dst != nullptr) std::memcpy(e.data() + 16, dst, 6);
    Descriptor d = Command(0x02A0);
    d.Set16(16, 1);
    ASSERT_EQ(Send(0, d, e).desc.retval(), 0);
  }

  void MacLoopback(bool on) {
    Descriptor d = Command(0x0620);
    d.Set8(16, on ? 1 : 0);
    ASSERT_EQ(Send(0, d).desc.retval(), 0);
  }

  // Frame `frame` in descriptor `at` of the transmit ring, the tail moved on.
  void SendFrame(const std::vector<uint8_t>& frame, uint32_t at, uint64_t extra = 0x30,
                 unsigned fn = 0) {
    // The frame is copied into a DMA buffer of its own, so the caller's vector may go away
    // afterwards.
    auto b = Alloc(static_cast<uint32_t>(frame.size()));
    std::memcpy(b.host, frame.data(), frame.size());
    uint8_t* d = static_cast<uint8_t*>(q_.tx_ring) + at * 16;
    Store64(d, b.phys);
    // The second word holds the command bits from `extra` and the frame's size from bit 34 up. The
    // low four bits of `extra` are the descriptor's type: 0 for data, 1 for a context descriptor.
    Store64(d + 8, extra | uint64_t{frame.size()} << 34);
    // Moving the tail hands the descriptor over, so it must be complete by then. After entry 15
    // the tail wraps to 0.
    Write(fn, hm::kTxTail, (at + 1) % kTxEntries);
  }

  // Fills the frame with a pattern that steps by 7 from `seed`, then puts the destination over the
  // first 6 bytes, so `size` must be at least 6. Different seeds let a test tell frames apart.
  static std::vector<uint8_t> Frame(const uint8_t* dst, size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> f(size);
    for (size_t i = 0; i < size; i++) f[i] = static_cast<uint8_t>(seed + i * 7);
    std::memcpy(f.data(), dst, 6);
    return f;
  }

  // A counter is 64 bits wide in two registers, the low half first, and counters of one kind lie 8
  // bytes apart. The index is a port or a VSI, depending on the base.
  uint64_t Counter(uint32_t base, uint32_t index) {
    return Read(0, base + 8 * index) | uint64_t{Read(0, base + 8 * index + 4)} << 32;
  }

  // The `wide` flag must match the one given to AddRxQueue, or the step between descriptors is
  // wrong.
  const uint8_t* RxDesc(uint32_t i, bool wide = false) {
    return static_cast<const uint8_t*>(q_.rx_ring) + i * (wide ? 32 : 16);
  }

  // Holds one transmit ring only: a second AddTxQueue replaces it, and SendFrame writes to
  // whichever ring stands here.
  Queues q_;
};

TEST_F(HarroTxrxModel, FrameInMacLoopbackReachesTheRuleVsiByteForByte) {
  Start();
  const uint16_t vsi = 0;  // the PF's default VSI
  AddTxQueue(vsi);
  AddRxQueue();
  AddRule(1, kOurMac, vsi);
  MacLoopback(true);
  const std::vector<uint8_t> frame = Frame(kOurMac, 200);
  SendFrame(frame, 0);
  // The head is read without a sleep, since the frame is handled within the tail write. It has
  // moved past descriptor 0.
  EXPECT_EQ(Read(0, hm::kTxHead), 1u);
  EXPECT_EQ(Load64(static_cast<uint8_t*>(q_.tx_ring) + 8) & 0xF, 0xFu) << "written back done";
  // In the written-back word bit 0 means done, bit 1 the end of the packet, and the length starts
  // at bit 38.
  const uint64_t w1 = Load64(RxDesc(0) + 8);
  EXPECT_EQ(w1 & 3, 3u) << "done and end of packet";
  EXPECT_EQ(w1 >> 38, frame.size());
  EXPECT_EQ(std::memcmp(q_.rx_bufs[0], frame.data(), frame.size()), 0);
  EXPECT_TRUE(txrx().Sent(0).empty()) << "nothing on the wire";
  // Counters, port 0 and VSI 0.
  EXPECT_EQ(Counter(hm::kTxBytes, 0), 200u);
  EXPECT_EQ(Counter(hm::kTxUnicast, 0), 1u);
  EXPECT_EQ(Counter(hm::kRxUnicast, 0), 1u);
  // The size classes lie 0x40 apart; 200 bytes falls into the third.
  EXPECT_EQ(Counter(hm::kRxSize + 0x40 * 2, 0), 1u) << "128-255 bytes";
  EXPECT_EQ(Counter(hm::kVsiTxBytes, vsi), 200u);
  EXPECT_EQ(Counter(hm::kVsiTxUnicast, vsi), 1u);
  EXPECT_EQ(Counter(hm::kVsiRxBytes, vsi), 200u);
  EXPECT_EQ(Counter(hm::kVsiRxUnicast, vsi), 1u);
  EXPECT_EQ(Counter(hm::kVsiRxUnicast, 1), 0u);
}

TEST_F(HarroTxrxModel, RoutingByLoopbackAndRules) {
  static constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr uint8_t kOther[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
  static constexpr uint8_t kMulticast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  struct Case {
    const char* name;
    bool loopback;
    uint16_t recipe;        // 0: no rule
    const uint8_t* header;  // the rule's destination
    const uint8_t* dst;     // the frame's
    bool received;
    bool on_wire;
    bool plug = false;
    const char* fault = nullptr;
  };
  // Recipe 1 matches the exact address. With recipe 3 the address in the rule only picks the class
  // (broadcast, multicast or unicast), and recipe 5 takes everything. A frame looped back in the
  // MAC never appears on the wire, even with a plug fitted, while one that returns through the
  // plug does.
  const Case cases[] = {
      {"wire without loopback", false, 1, kOurMac, kOurMac, false, true},
      {"no rule: dropped", true, 0, nullptr, kOurMac, false, false},
      {"MAC rule of another address", true, 1, kOther, kOurMac, false, false},
      {"broadcast promiscuous", true, 3, kBroadcast, kBroadcast, true, false},
      {"unicast promiscuous passes no broadcast", true, 3, kOther, kBroadcast, false, false},
      {"multicast promiscuous", true, 3, kMulticast, kMulticast, true, false},
      {"default VSI", true, 5, nullptr, kOther, true, false},
      {"through the plug", false, 1, kOurMac, kOurMac, true, true, true},
      {"a plug that drops", false, 1, kOurMac, kOurMac, false, true, true, "txrx.plug_drop"},
      {"MAC loopback ahead of the plug", true, 1, kOurMac, kOurMac, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // AddRxQueue appends its buffers, so without this reset entry 0 would still be the buffer of
    // the previous case.
    q_ = Queues{};
    AddTxQueue(0);
    AddRxQueue();
    if (c.recipe != 0) AddRule(c.recipe, c.header, 0);
    MacLoopback(c.loopback);
    if (c.plug) {
      dynamic_cast<hm::LinkControl*>(model_->FindPart("link"))->SetPlug(0, true);
      SleepMs(500);  // the link up
    }
    if (c.fault != nullptr) model_->faults().Set(c.fault, 1);
    // The test compares the growth of this count, so drops during setup don't matter.
    const uint64_t dropped = txrx().Dropped();
    const std::vector<uint8_t> frame = Frame(c.dst, 64);
    SendFrame(frame, 0);
    EXPECT_EQ((Load64(RxDesc(0) + 8) & 1) != 0, c.received);
    const auto sent = txrx().Sent(0);
    EXPECT_EQ(sent.size(), c.on_wire ? 1u : 0u);
    if (c.on_wire && !sent.empty()) {
      EXPECT_EQ(sent[0], frame);
    }
    // One drop is expected when the frame neither arrives nor leaves, as with no matching rule. A
    // frame that went out on the wire and did not come back, or was lost in the plug by the fault,
    // is not counted here.
    EXPECT_EQ(txrx().Dropped() - dropped,
              !c.received && (!c.on_wire || (c.plug && c.fault == nullptr)) ? 1u : 0u);
  }
}

TEST_F(HarroTxrxModel, ReceiveRingLimitsAndTheWideForm) {
  Start();
  AddRxQueue(true);
  AddRule(5, nullptr, 0);
  // Larger than the buffer: cut to it, the length written back says so.
  const std::vector<uint8_t> big = Frame(kOurMac, kRxBuffer + 100, 3);
  // Receive hands a frame straight to port 0, so this test needs no transmit queue.
  txrx().Receive(0, big);
  const uint64_t w1 = Load64(RxDesc(0, true) + 8);
  // The frame has 2148 bytes and the buffer 2048, so 2048 is reported and the last 100 bytes are
  // gone.
  EXPECT_EQ(w1 >> 38, kRxBuffer);
  EXPECT_EQ(std::memcmp(q_.rx_bufs[0], big.data(), kRxBuffer), 0);
  EXPECT_EQ(Load64(RxDesc(0, true) + 16), 0u);
  // The second frame goes 32 bytes on, into buffer 1 of the ring's table.
  txrx().Receive(0, Frame(kOurMac, 60, 9));
  EXPECT_EQ(Load64(RxDesc(1, true) + 8) & 1, 1u);
  // Byte 6 is the first one behind the destination: 9 + 6 * 7 = 51 identifies the second frame.
  EXPECT_EQ(static_cast<uint8_t*>(q_.rx_bufs[1])[6], static_cast<uint8_t>(9 + 6 * 7));
  // The hardware owns descriptors up to the tail only (7 here): the rest
  // is dropped.
  for (int i = 0; i < 5; i++) txrx().Receive(0, Frame(kOurMac, 60));
  // Two frames and then five have used the seven descriptors handed over, so the next one finds
  // none.
  const uint64_t dropped = txrx().Dropped();
  txrx().Receive(0, Frame(kOurMac, 60));
  EXPECT_EQ(txrx().Dropped(), dropped + 1);
  Write(0, hm::kRxTail, 0);  // two more handed over
  txrx().Receive(0, Frame(kOurMac, 60));
  EXPECT_EQ(txrx().Dropped(), dropped + 1);
}

TEST_F(HarroTxrxModel, ReceiveEnableAndDisable) {
  Start();
  AddRxQueue();
  Write(0, hm::kRxControl, 0);
  SleepMs(3);
  // The enabled bit goes away again once the delay has passed, just as it came.
  EXPECT_EQ(Read(0, hm::kRxControl) & 4, 0u);
  AddRule(5, nullptr, 0);
  const uint64_t dropped = txrx().Dropped();
  txrx().Receive(0, Frame(kOurMac, 60));
  EXPECT_EQ(txrx().Dropped(), dropped + 1) << "a disabled queue takes nothing";
  model_->faults().Set("txrx.rx_never_enables");
  Write(0, hm::kRxControl, 1);
  // More than three times the wait that is enough in AddRxQueue, so a bit that is still clear is
  // not merely late.
  SleepMs(10);
  EXPECT_EQ(Read(0, hm::kRxControl) & 4, 0u);
}

TEST_F(HarroTxrxModel, CompletionQueueGetsTheQueueAndDescriptor) {
  Start();
  const uint32_t cq = 3;
  auto ring = Alloc(32 * 64);
  // Each completion queue has its own registers 4 bytes apart, so queue 3 is 12 bytes past the
  // base.
  Write(0, hm::kCqBaseLow + 4 * cq, static_cast<uint32_t>(ring.phys));
  Write(0, hm::kCqLength + 4 * cq, 32);
  AddTxQueue(0, cq);
  SendFrame(Frame(kOurMac, 64), 0);
  // The generation bit shows a new completion only from the second read on, so the number and
  // order of these reads matter: another read in front would make this check fail.
  EXPECT_EQ(Read(0, hm::kCqGeneration + 4 * cq) & 1, 0u) << "never at the first read";
  EXPECT_EQ(Read(0, hm::kCqGeneration + 4 * cq) & 1, 1u);
  uint32_t entry = Read(0, hm::kCqCache + 4 * cq);
  // The entry holds the transmit queue in its low 14 bits, the generation in bit 15 and the index
  // of the completed descriptor from bit 16 up.
  EXPECT_EQ(entry & 0x3FFF, 0u) << "queue 0";
  EXPECT_EQ((entry >> 15) & 1, 1u);
  EXPECT_EQ((entry >> 16) & 0x1FFF, 0u);
  EXPECT_EQ(entry >> 29, 1u);
  EXPECT_EQ(Load64(static_cast<uint8_t*>(q_.tx_ring) + 8) & 0xF, 0u) << "no descriptor write-back";
  SendFrame(Frame(kOurMac, 64), 1);
  // The bit flips with each completion: the first read still gives the old 1, the second the new
  // 0.
  EXPECT_EQ(Read(0, hm::kCqGeneration + 4 * cq) & 1, 1u);
  EXPECT_EQ(Read(0, hm::kCqGeneration + 4 * cq) & 1, 0u);
  entry = Read(0, hm::kCqCache + 4 * cq);
  EXPECT_EQ((entry >> 16) & 0x1FFF, 1u) << "the newest first";
  EXPECT_EQ((entry >> 15) & 1, 0u);
  // The cache keeps the newest entry in front, and the one before it lies a stride further on,
  // here descriptor 0 again.
  EXPECT_EQ((Read(0, hm::kCqCache + hm::kCqCacheStride + 4 * cq) >> 16) & 0x1FFF, 0u);
  // A context descriptor: no entry.
  SendFrame(Frame(kOurMac, 64), 2, 0x1 | 0x10);
  EXPECT_EQ(Read(0, hm::kCqGeneration + 4 * cq) & 1, 0u);
  // Two reads without a flip show that no completion was added; the head still moves past the
  // descriptor.
  EXPECT_EQ(Read(0, hm::kCqGeneration + 4 * cq) & 1, 0u);
  EXPECT_EQ(Read(0, hm::kTxHead), 3u);
}

TEST_F(HarroTxrxModel, LoopbackFaultsDropAndCorrupt) {
  Start();
  AddTxQueue(0);
  AddRxQueue();
  AddRule(5, nullptr, 0);
  MacLoopback(true);
  model_->faults().Set("txrx.loopback_drop", 1);
  // Both faults are armed for one frame each. The lost frame doesn't use up the corruption, so
  // that one hits the second frame.
  model_->faults().Set("txrx.loopback_corrupt", 1);
  const std::vector<uint8_t> frame = Frame(kOurMac, 100);
  SendFrame(frame, 0);
  EXPECT_EQ(Load64(RxDesc(0) + 8) & 1, 0u) << "lost";
  SendFrame(frame, 1);
  // The lost frame took no receive descriptor, so the second frame lands in descriptor 0 and the
  // third in buffer 1.
  ASSERT_EQ(Load64(RxDesc(0) + 8) & 1, 1u);
  EXPECT_NE(std::memcmp(q_.rx_bufs[0], frame.data(), frame.size()), 0) << "corrupted";
  SendFrame(frame, 2);
  EXPECT_EQ(std::memcmp(q_.rx_bufs[1], frame.data(), frame.size()), 0) << "the faults are spent";
}

// Queue ids are per PF: two PFs each add queue 0 and each transmit on it.
TEST_F(HarroTxrxModel, TwoPfsEachTransmitOnTheirQueueZero) {
  Start({{"functions", 2}});
  AddTxQueue(0, -1, 0);
  // The next AddTxQueue replaces q_.tx_ring, so PF 0's ring is put aside for later.
  void* ring0 = q_.tx_ring;
  AddTxQueue(0, -1, 1);
  {
    // The same id twice on one PF is refused.
    Descriptor d = Command(hm::kOpAddTxq);
    d.Set8(16, 1);
    std::vector<uint8_t> buf(8 + 48);
    const uint32_t parent = LeafParent();
    std::memcpy(buf.data(), &parent, 4);
    buf[4] = 1;
    // The zero-filled buffer names queue 0, which PF 1 already has.
    EXPECT_EQ(Send(1, d, buf).desc.retval(), 13);
  }
  EXPECT_EQ(Read(1, hm::kTxEnabled) & 1, 1u);
  // q_ holds PF 1's ring at this point, and the tail write goes to the same PF; the two must
  // match.
  SendFrame(Frame(kOurMac, 64), 0, 0x30, 1);
  EXPECT_EQ(Read(1, hm::kTxHead), 1u) << "PF 1's queue 0 sent";
  EXPECT_EQ(Read(0, hm::kTxHead), 0u) << "PF 0's queue 0 untouched";
  // Without this the descriptor would go into PF 1's ring while PF 0's tail moves.
  q_.tx_ring = ring0;
  SendFrame(Frame(kOurMac, 64), 0, 0x30, 0);
  EXPECT_EQ(Read(0, hm::kTxHead), 1u) << "PF 0's queue 0 sent";
  EXPECT_EQ(common().TxQueues(0).size(), 1u);
  // Still one queue, so the refused second add left nothing behind.
  EXPECT_EQ(common().TxQueues(1).size(), 1u);
}

// Without loopback a frame that leaves the port goes to the connected peer
// port (on another adapter here), only while the link is up; a plug takes
// it back instead; unconnected it is dropped.
TEST_F(HarroTxrxModel, FrameReachesTheConnectedPeerPort) {
  struct Case {
    const char* name;
    bool connected, link, plug;
    bool at_peer, at_home;
  };
  // The link counts as up even with nothing connected, so the last case shows that the frame is
  // lost for want of a peer and not for want of a link.
  const Case cases[] = {
      {"connected, link up", true, true, false, true, false},
      {"connected, no media: no link", true, false, false, false, false},
      {"plug fitted", true, true, true, false, true},
      {"nothing connected", false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    q_ = Queues{};
    const sim::PciAddress at_b{0, 0x21, 0, 0};
    const nlohmann::json params_b = {{"device_id", nalids::harro::kHarroBC[0]}};
    sim::Params pb(params_b, sim::kHarroModel);
    // The machine takes ownership of the second adapter; `b` only refers to it and must not
    // outlive the machine.
    auto& b = static_cast<sim::HarroDevice&>(
        machine_->AddModel(std::make_unique<sim::HarroDevice>(at_b, pb)));
    if (c.connected) hm::ConnectPorts(*model_, 0, b, 0);
    AddTxQueue(0);
    AddRxQueue();
    // The sender takes any frame that reaches it, so a frame that fails to come home was not sent
    // back, rather than refused by a rule.
    AddRule(5, nullptr, 0);
    auto& link = *dynamic_cast<hm::LinkControl*>(model_->FindPart("link"));
    if (c.plug) link.SetPlug(0, true);
    if (!c.link) link.SetMedia(0, false);
    // Gives the link time to settle after the plug or media change; the ASSERT then stops the test
    // before a frame goes out in the wrong state.
    SleepMs(500);
    ASSERT_EQ(link.Port(0).link_up, c.link);
    auto& peer = *dynamic_cast<hm::TxrxControl*>(b.FindPart("txrx"));
    const uint64_t peer_dropped = peer.Dropped();
    SendFrame(Frame(kOurMac, 64), 0);
    sim::MmioTarget& bar_b = *machine_->DeviceAt(at_b)->bar_target(0);
    // Reads the peer's counter for port 0 through its own BAR, the low half only, which is enough
    // for a count of one.
    const uint64_t peer_rx = bar_b.Read(hm::kRxUnicast, 4);
    EXPECT_EQ(peer_rx, c.at_peer ? 1u : 0u) << "the peer's port counted it";
    // The peer has no rule and no queue: it drops what it received.
    EXPECT_EQ(peer.Dropped() - peer_dropped, c.at_peer ? 1u : 0u);
    // Only a fitted plug brings the frame back, even while a peer is connected.
    EXPECT_EQ((Load64(RxDesc(0) + 8) & 1) != 0, c.at_home);
  }
}

// Two ports of one adapter wired together: what port 0 sends is received
// on port 1 through the switch rules into the VSI's queue.
TEST_F(HarroTxrxModel, WiredPortsReceiveThroughTheSwitchRules) {
  Start();
  // Both ends are the same adapter, so the one receive queue and rule serve what arrives on port
  // 1.
  hm::ConnectPorts(*model_, 0, *model_, 1);
  AddTxQueue(0);
  AddRxQueue();
  AddRule(1, kOurMac, 0);
  // As in the other link tests, the frame has to wait until the link is up.
  SleepMs(500);
  const std::vector<uint8_t> frame = Frame(kOurMac, 100);
  SendFrame(frame, 0);
  ASSERT_EQ(Load64(RxDesc(0) + 8) & 3, 3u);
  EXPECT_EQ(std::memcmp(q_.rx_bufs[0], frame.data(), frame.size()), 0);
  EXPECT_EQ(Counter(hm::kRxUnicast, 1), 1u) << "received on port 1";
  // The receive counters go by the port a frame came in on, so the sending port's stays at zero.
  EXPECT_EQ(Counter(hm::kRxUnicast, 0), 0u);
}

}  // namespace
