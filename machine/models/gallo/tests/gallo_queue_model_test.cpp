// The Gallo model's queue blocks and DMA engine at register level: the bits
// each queue register keeps, enable and reset, frames round the rings in
// pull and push mode through the switch loopback, the offload bits of the
// transmit descriptor, receive-side scaling and the receive write-back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gallo_rig.h"
#include "sim/models/toeplitz.h"

namespace gallo_queue_model_test {
namespace {

using gallo_rig::Dma;
using gallo_rig::Rig;
namespace g = sim::gallo;

// Rings in DMA memory and the queue registers that point at them.
struct TxRing {
  Dma ring;
  // `next` is the slot the next send fills; SendPull and SendPush wrap it at `count`.
  uint32_t q = 0, count = 0, next = 0;
  // One buffer per slot, used again each time the ring comes round.
  std::vector<Dma> buffers;
};
struct RxRing {
  Dma ring;
  // `next` is the slot Take reads next. It is the test's own count and can run ahead of the model,
  // see Take.
  uint32_t q = 0, count = 0, next = 0;
  std::vector<Dma> buffers;
};

// Builds a transmit ring and starts its queue. The length register counts bytes in steps of 128
// and a descriptor is 16 bytes, so `count` must be a multiple of 8: 8 descriptors give 128, 32
// give 512.
TxRing SetUpTx(Rig& rig, uint32_t q, uint32_t count, bool push = false) {
  TxRing t;
  t.q = q;
  t.count = count;
  t.ring = rig.Allocate(16 * count);
  for (uint32_t i = 0; i < count; ++i) t.buffers.push_back(rig.Allocate(16384, 64));
  rig.Write(g::TxReg(q, g::kBaseLow), static_cast<uint32_t>(t.ring.phys));
  rig.Write(g::TxReg(q, g::kBaseHigh), static_cast<uint32_t>(t.ring.phys >> 32));
  rig.Write(g::TxReg(q, g::kLength), 16 * count);
  rig.Write(g::TxReg(q, g::kHead), 0);
  rig.Write(g::TxReg(q, g::kTail), 0);
  // The mode is set while the queue is still off, and is repeated in the enabling write, which
  // would otherwise clear it.
  rig.Write(g::TxReg(q, g::kDescControl), push ? g::kTxPushMode : 0);
  rig.Write(g::TxReg(q, g::kDescControl), g::kTxEnable | (push ? g::kTxPushMode : 0));
  return t;
}

// Builds a receive ring with a buffer in each slot and starts its queue. A descriptor is 32 bytes,
// so `count` must be a multiple of 4 for the length register to keep the value, and `buffer` a
// multiple of 256.
RxRing SetUpRx(Rig& rig, uint32_t q, uint32_t count, uint32_t buffer = 15360) {
  RxRing r;
  r.q = q;
  r.count = count;
  r.ring = rig.Allocate(32 * count);
  for (uint32_t i = 0; i < count; ++i) {
    r.buffers.push_back(rig.Allocate(buffer, 64));
    // The descriptor has two address words, and both get the same buffer.
    std::memcpy(r.ring.host + 32 * i, &r.buffers[i].phys, 8);
    std::memcpy(r.ring.host + 32 * i + 8, &r.buffers[i].phys, 8);
  }
  rig.Write(g::RxReg(q, g::kBaseLow), static_cast<uint32_t>(r.ring.phys));
  rig.Write(g::RxReg(q, g::kBaseHigh), static_cast<uint32_t>(r.ring.phys >> 32));
  rig.Write(g::RxReg(q, g::kLength), 32 * count);
  // The buffer size goes in as units of 256 bytes: 15360 >> 8 is 60, and the 256-byte buffers of
  // the long-frame test give 1.
  rig.Write(g::RxReg(q, g::kBlock9), (buffer >> 8) | 0x8100);
  rig.Write(g::RxReg(q, g::kHead), 0);
  // The tail stops one slot short of a full ring, since head equal to tail means empty. A ring of
  // 8 can therefore take 7 descriptors before software moves the tail.
  rig.Write(g::RxReg(q, g::kTail), count - 1);
  // Last, once ring, length and tail are in place. Bit 0 is the enable; the tests write 0xFC to
  // turn the queue off with the other bits kept.
  rig.Write(g::RxReg(q, g::kDescControl), 0xFD);
  return r;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The descriptor for slot `slot` of t carrying frame (copied into the
// slot's buffer), with the last dword's flags.
void Describe(TxRing& t, uint32_t slot, const std::vector<uint8_t>& frame, uint32_t flags,
              uint32_t words[4], uint16_t vlan = 0) {
  // The frame must fit the slot's 16384-byte buffer; nothing here checks it.
  std::memcpy(t.buffers[slot].host, frame.data(), frame.size());
  words[0] = static_cast<uint32_t>(t.buffers[slot].phys);
  words[1] = static_cast<uint32_t>(t.buffers[slot].phys >> 32);
  // Length in the low half, VLAN tag in the high half: 64 bytes with tag 0x21 give 0x00210040.
  words[2] = static_cast<uint32_t>(frame.size()) | uint32_t{vlan} << 16;
  words[3] = flags;
  // Overwriting all four dwords also wipes the done bit of an earlier round, so the check after a
  // send cannot pass on a stale one. The caller keeps `words` for the push window.
  std::memcpy(t.ring.host + 16 * slot, words, 16);
}
// Sends frame in pull mode; true when the descriptor came back done.
bool SendPull(Rig& rig, TxRing& t, const std::vector<uint8_t>& frame, uint32_t flags = 0x64000000,
              uint16_t vlan = 0) {
  uint32_t words[4];
  const uint32_t slot = t.next;
  Describe(t, slot, frame, flags, words, vlan);
  t.next = (t.next + 1) % t.count;
  // The tail names the slot after the last one filled, and this write is what starts the engine.
  // The done bit is read straight afterwards, so the model must finish the send inside the
  // register write.
  rig.Write(g::TxReg(t.q, g::kTail), t.next);
  return (Load32(t.ring.host + 16 * slot + 12) & g::kTxDone) != 0;
}
// Sends frame in push mode: the descriptor's dwords go into the queue's window and the tail is
// left alone. Describe fills the slot in memory as well, and the done bit is looked for there, as
// in pull mode.
bool SendPush(Rig& rig, TxRing& t, const std::vector<uint8_t>& frame, uint32_t flags = 0x64000000) {
  uint32_t words[4];
  const uint32_t slot = t.next;
  Describe(t, slot, frame, flags, words);
  t.next = (t.next + 1) % t.count;
  // The window mirrors the ring at four dwords per slot, so slot 2 starts 8 registers into the
  // queue's stride.
  for (uint32_t i = 0; i < 4; ++i)
    rig.Write(g::kPushWindow + g::kPushStride * t.q + 4 * slot + i, words[i]);
  return (Load32(t.ring.host + 16 * slot + 12) & g::kTxDone) != 0;
}

struct Received {
  bool done = false;
  uint16_t status = 0, length = 0, tag = 0;
  uint8_t type = 0;
  uint32_t hash = 0;
  std::vector<uint8_t> data;
};
// Reads the write-back of the next slot, hands the slot back in memory and steps on. It steps on
// even when the slot was not done, so a test that looked at an empty ring sets `next` back before
// it expects a frame there. The tail register is left to the caller.
Received Take(RxRing& r) {
  Received x;
  const uint8_t* d = r.ring.host + 32 * r.next;
  // The write-back lies over the address words: hash in dword 1, status in the low half of dword
  // 2, length and VLAN tag in the two halves of dword 3. Until then dwords 2 and 3 still hold the
  // buffer's address, so length and tag mean something only with the done bit set.
  x.status = static_cast<uint16_t>(Load32(d + 8));
  x.done = x.status & g::kRxDone;
  x.length = static_cast<uint16_t>(Load32(d + 12));
  x.tag = static_cast<uint16_t>(Load32(d + 12) >> 16);
  x.type = d[0] & 0xF;
  x.hash = Load32(d + 4);
  if (x.done) x.data.assign(r.buffers[r.next].host, r.buffers[r.next].host + x.length);
  // Handed back as software does: the buffer's address again, the rest 0.
  uint8_t* slot = r.ring.host + 32 * r.next;
  std::memset(slot, 0, 32);
  std::memcpy(slot, &r.buffers[r.next].phys, 8);
  std::memcpy(slot + 8, &r.buffers[r.next].phys, 8);
  r.next = (r.next + 1) % r.count;
  return x;
}

// A frame whose bytes step by 31 from `seed`, so that shifted, mixed-up or stale data shows in a
// compare. `size` must be at least 14 for the EtherType.
std::vector<uint8_t> DiagnosticFrame(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> f(size);
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(seed + 31 * i);
  // EtherType 0x88B5 is set aside for local experiments. It is not IP, so checksum offload and
  // receive-side scaling leave the frame alone.
  f[12] = 0x88;
  f[13] = 0xB5;
  return f;
}

// The Internet checksum's one's-complement sum over big-endian words, not yet inverted. `sum`
// carries in an earlier part such as the pseudo header.
uint32_t Sum16(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero.
  if (n % 2) sum += static_cast<uint32_t>(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}
// An IPv4 frame of protocol 6 or 17 with `payload` bytes; checksums right
// when `good`, else zero.
std::vector<uint8_t> Ipv4Frame(uint8_t protocol, size_t payload, bool good) {
  const size_t l4 = protocol == 6 ? 20 : 8;
  std::vector<uint8_t> f(14 + 20 + l4 + payload, 0);
  f[12] = 0x08;
  f[14] = 0x45;
  const size_t total = 20 + l4 + payload;
  f[16] = static_cast<uint8_t>(total >> 8);
  f[17] = static_cast<uint8_t>(total);
  f[18] = 0x12;
  f[19] = 0x34;
  f[22] = 64;
  f[23] = protocol;
  const uint8_t addresses[8] = {10, 0, 0, 1, 10, 0, 0, 2};
  std::memcpy(&f[26], addresses, 8);
  // Source port 1234 and destination port 5678, at the same offsets for TCP and UDP.
  f[34] = 0x04;
  f[35] = 0xD2;
  f[36] = 0x16;
  f[37] = 0x2E;
  if (protocol == 6) {
    f[41] = 0x01;  // sequence 1
    f[46] = 0x50;  // data offset 5
    f[47] = 0x18;  // PSH, ACK
  } else {
    // The UDP length counts its own 8-byte header: 108 for 100 bytes of payload.
    f[38] = static_cast<uint8_t>((8 + payload) >> 8);
    f[39] = static_cast<uint8_t>(8 + payload);
  }
  for (size_t i = 0; i < payload; ++i) f[14 + 20 + l4 + i] = static_cast<uint8_t>(i * 3 + 1);
  if (good) {
    // The checksum field is still zero at this point, as the sum requires; its inverse is then
    // stored high byte first.
    const uint32_t ip = Sum16(&f[14], 20);
    f[24] = static_cast<uint8_t>(~ip >> 8);
    f[25] = static_cast<uint8_t>(~ip);
    // The pseudo header: both addresses, the protocol and the length of the TCP or UDP part. It
    // has to go in before the final fold.
    const uint32_t pseudo = Sum16(&f[26], 8) + protocol + static_cast<uint32_t>(l4 + payload);
    const uint32_t c = Sum16(&f[34], l4 + payload, pseudo);
    // The checksum lies 16 bytes into a TCP header and 6 into a UDP header, which starts at 34: 50
    // or 40.
    const size_t at = protocol == 6 ? 50 : 40;
    f[at] = static_cast<uint8_t>(~c >> 8);
    f[at + 1] = static_cast<uint8_t>(~c);
  }
  return f;
}
// Sums each part with its checksum field included; a right checksum brings the total to 0xFFFF.
// Lengths come from the IP header, which must have no options.
bool ChecksumsGood(const std::vector<uint8_t>& f) {
  const size_t l4 = f[23] == 6 ? 20 : 8;
  const size_t total = static_cast<size_t>(f[16] << 8 | f[17]);
  const uint32_t pseudo = Sum16(&f[26], 8) + f[23] + static_cast<uint32_t>(total - 20);
  (void)l4;
  return Sum16(&f[14], 20) == 0xFFFF && Sum16(&f[34], total - 20, pseudo) == 0xFFFF;
}

TEST(GalloQueues, QueueRegistersKeepTheirBits) {
  Rig rig;
  struct Row {
    uint32_t reg;
    uint32_t kept;
  };
  // `kept` is the mask of bits that read back after a write. Base and length drop their low 7
  // bits, which holds rings to 128-byte steps. Rows with 0 are counters, where a write must leave
  // no trace.
  const Row rows[] = {
      {g::kTxBlock + g::kBaseHigh, 0xFFFFFFFF}, {g::kTxBlock + g::kBaseLow, 0xFFFFFF80},
      {g::kTxBlock + g::kLength, 0x000FFF80},   {g::kRxBlock + g::kBaseHigh, 0xFFFFFFFF},
      {g::kRxBlock + g::kBaseLow, 0xFFFFFF80},  {g::kRxBlock + g::kLength, 0x000FFF80},
      {g::kRxBlock + g::kBlockE, 0x0000FFFF},   {g::kTxBlock + g::kCounterD, 0x0000FFFF},
      {g::kTxBlock + g::kBlock9, 0},            {g::kRxBlock + g::kCounterA, 0},
  };
  // The first queues, both sides of the middle and the last one, to catch a wrong stride or a
  // block that ends early.
  for (uint32_t q : {0u, 1u, 127u, 128u, 255u}) {
    for (const Row& r : rows) {
      const uint32_t reg = r.reg + g::kBlockStride * q;
      // All ones shows the mask itself; the two alternating patterns show that neighbouring bits
      // are stored apart from each other.
      for (uint32_t pattern : {0xFFFFFFFFu, 0xAAAAAAAAu, 0x55555555u}) {
        rig.Write(reg, pattern);
        EXPECT_EQ(rig.Read(reg), pattern & r.kept) << std::hex << reg << " " << pattern;
      }
      rig.Write(reg, 0);
    }
  }
}

TEST(GalloQueues, EnableBitsClearUnlessFaulted) {
  Rig rig;
  const uint32_t tx = g::TxReg(3, g::kDescControl), rx = g::RxReg(3, g::kDescControl);
  rig.Write(tx, g::kTxEnable);
  rig.Write(rx, g::kRxEnable | 0xFC);
  rig.Write(tx, 0);
  rig.Write(rx, 0xFC);
  // The enable bit drops as soon as it is written 0, while the other control bits keep what was
  // written.
  EXPECT_EQ(rig.Read(tx), 0u);
  EXPECT_EQ(rig.Read(rx), 0xFCu);
  rig.device().faults().Set("queue.enable_never_clears");
  rig.Write(tx, g::kTxEnable);
  rig.Write(rx, g::kRxEnable);
  rig.Write(tx, 0);
  rig.Write(rx, 0);
  EXPECT_EQ(rig.Read(tx) & g::kTxEnable, g::kTxEnable);
  EXPECT_EQ(rig.Read(rx) & g::kRxEnable, g::kRxEnable);
}

TEST(GalloQueues, FaultRecordsClearWhenTheValidBitIsWritten) {
  Rig rig;
  // The fault's value is the group's index plus one, so 2 fills group 1 and group 0 stays empty.
  // PostFault below takes the index itself.
  rig.device().faults().Set("core.fault_record", 2);
  const uint32_t group = g::kFaultGroups[1];
  EXPECT_EQ(rig.Read(group), 0x45678000u);
  EXPECT_EQ(rig.Read(group + 1), 0x123u);
  EXPECT_EQ(rig.Read(group + 2), 0xD00Du);
  EXPECT_EQ(rig.Read(group + 3), g::kFaultValid | 0x4021);
  EXPECT_EQ(rig.Read(g::kFaultGroups[0] + 3), 0u);
  rig.Write(group + 3, 0x4000);
  EXPECT_EQ(rig.Read(group + 3), g::kFaultValid | 0x4021) << "only the valid bit clears";
  // Writing the valid bit as 1 frees the whole record: the three dwords before it go to zero too.
  rig.Write(group + 3, g::kFaultValid);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rig.Read(group + i), 0u) << i;
  rig.device().PostFault(2, 0x100000001ull, 7, 0x0305);
  EXPECT_EQ(rig.Read(g::kFaultGroups[2] + 3), g::kFaultValid | 0x0305);
}

TEST(GalloQueues, DmaResetStopsQueuesAndCompletesLater) {
  Rig rig;
  rig.Write(g::TxReg(0, g::kDescControl), g::kTxEnable);
  rig.Write(g::RxReg(9, g::kDescControl), g::kRxEnable);
  // A value other than the reset one, so that the read of 0 below proves the reset reached the
  // tail.
  rig.Write(g::RxReg(9, g::kTail), 7);
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, g::kResetComplete);
  rig.Write(g::kDmaControl, g::kDmaResetRequest);
  EXPECT_EQ(rig.Read(g::kDmaControl) & g::kDmaResetRequest, 0u) << "the request bit is no state";
  // Must be read before the sleep: completion drops with the request and comes back by itself
  // later.
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, 0u);
  EXPECT_EQ(rig.Read(g::TxReg(0, g::kDescControl)) & g::kTxEnable, 0u);
  EXPECT_EQ(rig.Read(g::RxReg(9, g::kDescControl)) & g::kRxEnable, 0u);
  EXPECT_EQ(rig.Read(g::RxReg(9, g::kTail)), 0u);
  Rig::Sleep(1000);
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, g::kResetComplete);

  rig.device().faults().Set("core.reset_never_completes");
  rig.device().faults().Set("core.dma_busy");
  rig.Write(g::kDmaControl, g::kDmaResetRequest | 0x8111);
  Rig::Sleep(5000);
  EXPECT_EQ(rig.Read(g::kResetStatus) & g::kResetComplete, 0u);
  // The request bit is gone again, the other written bits stay, and the busy bit is added by the
  // fault.
  EXPECT_EQ(rig.Read(g::kDmaControl), 0x8111u | g::kDmaBusy);
}


TEST(GalloTraffic, SwitchLoopbackInPullAndPushMode) {
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    Rig rig;
    // With this bit a frame sent on queue n comes back on receive queue n, unless receive-side
    // scaling picks another.
    rig.Write(g::kLoopback, g::kSwitchLoopback);
    TxRing t = SetUpTx(rig, 5, 32, push);
    RxRing r = SetUpRx(rig, 5, 32);
    // 40 frames on rings of 32 make both rings wrap once; the sizes run from 60 to 1503 bytes.
    for (int i = 0; i < 40; ++i) {
      const std::vector<uint8_t> frame = DiagnosticFrame(60 + 37 * i, static_cast<uint8_t>(i));
      ASSERT_TRUE(push ? SendPush(rig, t, frame) : SendPull(rig, t, frame)) << i;
      // The head has caught up with the tail: the descriptor was consumed within the send. After
      // the 32nd frame both are 0.
      EXPECT_EQ(rig.Read(g::TxReg(5, g::kHead)), t.next);
      const Received x = Take(r);
      ASSERT_TRUE(x.done) << i;
      EXPECT_EQ(x.status & (g::kRxEop | g::kRxIpChecked), g::kRxEop);
      EXPECT_EQ(x.data, frame) << "bit 26 leaves a non-IP frame as it is";
      // Gives the slot just read back to the queue while keeping the one-slot gap: with `next` at
      // 1 the tail becomes 0, with `next` at 0 it becomes 31. Adding `count` first keeps the
      // unsigned subtraction from wrapping.
      rig.Write(g::RxReg(5, g::kTail), (r.next + r.count - 1) % r.count);
    }
    EXPECT_EQ(rig.Read(g::TxReg(5, g::kBlock9)), 40u);
    EXPECT_EQ(rig.Read(g::RxReg(5, g::kCounterA)), 40u);
    uint64_t bytes = 0;
    // 40 * 60 + 37 * 780 = 31260 bytes. kCounterA counts bytes in the transmit block but frames in
    // the receive block.
    for (int i = 0; i < 40; ++i) bytes += 60 + 37 * i;
    EXPECT_EQ(rig.Read(g::RxReg(5, g::kLocation)), bytes);
    EXPECT_EQ(rig.Read(g::TxReg(5, g::kCounterA)), bytes);
    EXPECT_EQ(rig.Read(g::kGlobalCounters + g::kFramesSwitched), 40u);
  }
}

TEST(GalloTraffic, PushModeIgnoresTheTailAndPullModeThePushWindow) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  TxRing t = SetUpTx(rig, 2, 8, true);
  RxRing r = SetUpRx(rig, 2, 8);
  uint32_t words[4];
  Describe(t, 0, DiagnosticFrame(64), 0x64000000, words);
  rig.Write(g::TxReg(2, g::kTail), 1);
  EXPECT_FALSE(Take(r).done) << "a tail write moves nothing in push mode";
  TxRing p = SetUpTx(rig, 3, 8, false);
  Describe(p, 0, DiagnosticFrame(64), 0x64000000, words);
  // The same four writes that would send on a push queue; here the head must stay at 0.
  for (uint32_t i = 0; i < 4; ++i) rig.Write(g::kPushWindow + g::kPushStride * 3 + i, words[i]);
  EXPECT_EQ(rig.Read(g::TxReg(3, g::kHead)), 0u);
  EXPECT_EQ(rig.Read(g::kPushWindow + g::kPushStride * 3 + 2), words[2]) << "the window reads back";
  // A disabled queue sends nothing.
  rig.Write(g::TxReg(3, g::kDescControl), 0);
  EXPECT_FALSE(SendPull(rig, p, DiagnosticFrame(64)));
}

TEST(GalloTraffic, WithoutSwitchLoopbackFramesGoToTheWire) {
  Rig rig;
  TxRing t = SetUpTx(rig, 0, 8);
  RxRing r = SetUpRx(rig, 0, 8);
  const std::vector<uint8_t> frame = DiagnosticFrame(100);
  ASSERT_TRUE(SendPull(rig, t, frame));
  EXPECT_FALSE(Take(r).done);
  ASSERT_EQ(rig.device().WireFrames().size(), 1u);
  EXPECT_EQ(rig.device().WireFrames()[0], frame);
  EXPECT_EQ(rig.Read(g::kGlobalCounters + g::kFramesToWire), 1u);
  // A frame from the wire arrives.
  r.next = 0;
  EXPECT_TRUE(rig.device().ReceiveFromWire(0, frame));
  EXPECT_EQ(Take(r).data, frame);
  rig.device().faults().Set("core.loopback_never_takes");
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  // With the fault the write is lost and the register reads 0, so software that checks its
  // loopback setting sees the failure.
  EXPECT_EQ(rig.Read(g::kLoopback), 0u);
}

TEST(GalloTraffic, DescriptorOffloadBits) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  TxRing t = SetUpTx(rig, 1, 64);
  RxRing r = SetUpRx(rig, 1, 64);
  // Moves the tail up to the slot before `next`, as in the loopback test.
  auto again = [&] { rig.Write(g::RxReg(1, g::kTail), (r.next + r.count - 1) % r.count); };
  // Bit 26 fills the IPv4, TCP and UDP checksums.
  for (uint8_t protocol : {uint8_t{6}, uint8_t{17}}) {
    const std::vector<uint8_t> bare = Ipv4Frame(protocol, 100, false);
    ASSERT_TRUE(SendPull(rig, t, bare));
    const Received x = Take(r);
    EXPECT_TRUE(ChecksumsGood(x.data)) << int{protocol};
    // 0xC018 covers the four checksum bits, two for checked and two for bad, so this also proves
    // that neither bad bit is set.
    EXPECT_EQ(x.status & 0xC018, g::kRxIpChecked | g::kRxL4Checked);
    // Byte for byte what software would have built, so the offload changed the checksum fields and
    // nothing else.
    EXPECT_EQ(x.data, Ipv4Frame(protocol, 100, true));
    again();
  }
  // Without it a bad checksum arrives as sent and is reported; a UDP
  // checksum of 0 means none.
  ASSERT_TRUE(SendPull(rig, t, Ipv4Frame(6, 50, false), 0x60000000));
  Received bad = Take(r);
  EXPECT_EQ(bad.status & 0xC018, g::kRxIpChecked | g::kRxL4Checked | g::kRxIpBad | g::kRxL4Bad);
  again();
  ASSERT_TRUE(SendPull(rig, t, Ipv4Frame(17, 50, false), 0x60000000));
  EXPECT_EQ(Take(r).status & 0xC018, g::kRxIpChecked | g::kRxL4Checked | g::kRxIpBad);
  again();
  // The FTAG bit: the first 8 bytes of the buffer are the tag, not the frame.
  std::vector<uint8_t> tagged(8, 0xEE);
  const std::vector<uint8_t> frame = DiagnosticFrame(80);
  tagged.insert(tagged.end(), frame.begin(), frame.end());
  // The descriptor's length counts the tag: 88 bytes go in and 80 arrive.
  ASSERT_TRUE(SendPull(rig, t, tagged, 0x64000000 | g::kTxFtag));
  EXPECT_EQ(Take(r).data, frame);
  again();
  // Bits 26 and 27: TCP segmentation by the MSS and header length.
  const std::vector<uint8_t> big = Ipv4Frame(6, 250, true);
  // Bits 16 and up hold the 54 bytes of Ethernet, IPv4 and TCP headers, the low half the MSS of
  // 100. The 250 payload bytes therefore leave as 100, 100 and 50, each behind its own copy of the
  // headers.
  ASSERT_TRUE(SendPull(rig, t, big, 0x6C000000 | 54u << 16 | 100));
  uint32_t payload = 0;
  for (int i = 0; i < 3; ++i) {
    const Received s = Take(r);
    ASSERT_TRUE(s.done) << i;
    EXPECT_TRUE(ChecksumsGood(s.data)) << i;
    const uint32_t n = static_cast<uint32_t>(s.data.size()) - 54;
    EXPECT_EQ(n, i < 2 ? 100u : 50u);
    // The sequence number starts at 1 and grows by the payload already sent: 1, 101, 201.
    const uint32_t seq = static_cast<uint32_t>(s.data[38] << 24 | s.data[39] << 16 |
                                               s.data[40] << 8 | s.data[41]);
    EXPECT_EQ(seq, 1 + payload);
    EXPECT_EQ(0, std::memcmp(&s.data[54], &big[54 + payload], n));
    EXPECT_EQ(s.data[47] & 0x08, i == 2 ? 0x08 : 0) << "PSH on the last segment only";
    payload += n;
  }
  EXPECT_FALSE(Take(r).done);
}

TEST(GalloTraffic, ReceiveSideScalingPicksTheQueue) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  for (uint32_t i = 0; i < 10; ++i) rig.Write(g::kRssKey + i, 0x6D5A6D5A);
  // 32 registers of four one-byte entries make a table of 128. Each entry names queue 7, so the
  // frame's queue does not depend on the hash value.
  for (uint32_t i = 0; i < 32; ++i) rig.Write(g::kRedirection + i, 0x07070707);
  rig.Write(g::kRssControl, 0x33);
  TxRing t = SetUpTx(rig, 0, 8);
  RxRing r0 = SetUpRx(rig, 0, 8);
  RxRing r7 = SetUpRx(rig, 7, 8);
  ASSERT_TRUE(SendPull(rig, t, Ipv4Frame(6, 20, true)));
  EXPECT_FALSE(Take(r0).done);
  const Received x = Take(r7);
  ASSERT_TRUE(x.done);
  EXPECT_EQ(x.type, 1) << "IPv4 with TCP";
  EXPECT_NE(x.hash, 0u);
  // A frame that is not IP stays on the queue of its index.
  ASSERT_TRUE(SendPull(rig, t, DiagnosticFrame(64)));
  // The first look at queue 0 found nothing but moved `next` on; the model's first frame there is
  // in slot 0.
  r0.next = 0;
  EXPECT_TRUE(Take(r0).done);
  // With scaling off the same TCP frame stays on queue 0, and the descriptor reports neither type
  // nor hash.
  rig.Write(g::kRssControl, 0);
  ASSERT_TRUE(SendPull(rig, t, Ipv4Frame(6, 20, true)));
  const Received y = Take(r0);
  EXPECT_TRUE(y.done);
  EXPECT_EQ(y.type, 0);
  EXPECT_EQ(y.hash, 0u);
}

// The published verification example: its key, flow and hash; the
// identity table sends it to the queue of the hash's low 7 bits.
TEST(GalloTraffic, RssHashesThePublishedExample) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  const uint8_t key[40] = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                           0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                           0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                           0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};
  // The first key byte in bits 31-24 of each register.
  for (uint32_t i = 0; i < 10; ++i) rig.Write(g::kRssKey + i, __builtin_bswap32(Load32(key + 4 * i)));
  for (uint32_t k = 0; k < 32; ++k)
    rig.Write(g::kRedirection + k, (4 * k + 3) << 24 | (4 * k + 2) << 16 | (4 * k + 1) << 8 | 4 * k);
  rig.Write(g::kRssControl, 0x33);
  TxRing t = SetUpTx(rig, 0, 8);
  std::vector<uint8_t> f = Ipv4Frame(6, 20, true);
  const uint8_t flow[12] = {66, 9, 149, 187, 161, 142, 100, 80, 0x0A, 0xEA, 0x06, 0xE6};
  // Addresses at 26, ports at 34. This spoils the checksums Ipv4Frame computed, but the default
  // flags have the model fill them in again, and the hash does not cover them.
  std::memcpy(&f[26], flow, 8);
  std::memcpy(&f[34], flow + 8, 4);
  const uint32_t hash = 0x51CCC178;
  // 0x51CCC178 & 0x7F is 0x78, so the frame is expected on queue 120.
  RxRing r = SetUpRx(rig, hash & 0x7F, 8);
  ASSERT_TRUE(SendPull(rig, t, f));
  const Received x = Take(r);
  ASSERT_TRUE(x.done);
  EXPECT_EQ(x.hash, hash);
  EXPECT_EQ(x.type, 1);
  // An IPv6 frame with UDP: its addresses alone.
  std::vector<uint8_t> v6(14 + 40 + 8, 0);
  v6[12] = 0x86;
  v6[13] = 0xDD;
  v6[14] = 0x60;
  v6[20] = 17;
  for (int b = 0; b < 32; ++b) v6[22 + b] = static_cast<uint8_t>(b * 9 + 1);
  uint32_t words[10];
  // ToeplitzHash is given the key words as loaded from memory, without the swap the registers
  // need.
  for (uint32_t i = 0; i < 10; ++i) words[i] = Load32(key + 4 * i);
  // Just the 32 address bytes from offset 22. A model that hashed the UDP ports too would report
  // another hash.
  const uint32_t h6 = sim::ring::ToeplitzHash(words, std::span<const uint8_t>(&v6[22], 32));
  RxRing r6 = SetUpRx(rig, h6 & 0x7F, 8);
  ASSERT_TRUE(SendPull(rig, t, v6));
  const Received y = Take(r6);
  ASSERT_TRUE(y.done);
  EXPECT_EQ(y.hash, h6);
  EXPECT_EQ(y.type, 5);
}

// The VLAN of a switched frame is its descriptor's tag, carried beside the
// frame and reported in the receive descriptor; without one, a tag inside
// the frame is its VLAN and stays part of it. VSI 0's table drops the
// VLANs whose bit is clear; toward the wire the descriptor's tag becomes an
// 802.1Q tag, and a tagged frame from the wire reports its own.
TEST(GalloTraffic, VlanTagsFiltersAndReports) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  TxRing t = SetUpTx(rig, 4, 32);
  // Each register covers 32 VLANs: 33 is 32 * 1 + 1, hence bit 1 of register 1. VLAN 34 is bit 2
  // of the same register and stays clear.
  rig.Write(g::kVlanTable + 1, 0x2);  // VLAN 33 only
  const std::vector<uint8_t> plain = DiagnosticFrame(64);
  std::vector<uint8_t> tagged = plain;
  // The four tag bytes go in after the two MAC addresses: 0x8100, then the tag 0x0021.
  tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0x00, 0x21});  // VLAN 33 inside
  std::vector<uint8_t> tagged34 = plain;
  tagged34.insert(tagged34.begin() + 12, {0x81, 0x00, 0x00, 0x22});
  struct Case {
    const char* name;
    const std::vector<uint8_t>& frame;
    // 0 means no tag in the descriptor. The low 12 bits are the VLAN the filter looks at; 0xA021
    // adds priority 5 on top, which passes the filter and is reported with the rest.
    uint16_t descriptor_tag;
    bool received;
    // The tag in the receive descriptor. A switched frame with its tag only inside reports 0.
    uint16_t reported;
  } cases[] = {
      {"descriptor tag of an enabled VLAN", plain, 0x21, true, 0x21},
      {"descriptor tag with a priority", plain, 0xA021, true, 0xA021},
      {"descriptor tag of a filtered VLAN", plain, 0x22, false, 0},
      {"descriptor tag over a tag inside", tagged34, 0x21, true, 0x21},
      {"descriptor tag filters over a tag inside", tagged, 0x22, false, 0},
      {"a tag inside of an enabled VLAN", tagged, 0, true, 0},
      {"a tag inside of a filtered VLAN", tagged34, 0, false, 0},
      {"untagged", plain, 0, true, 0},
  };
  uint32_t filtered = 0;
  for (const Case& c : cases) {
    // A new ring for each case starts head and `next` at slot 0 again, so a case that receives
    // nothing cannot put the next one out of step.
    RxRing r = SetUpRx(rig, 4, 8);
    ASSERT_TRUE(SendPull(rig, t, c.frame, 0x64000000, c.descriptor_tag)) << c.name;
    const Received x = Take(r);
    EXPECT_EQ(x.done, c.received) << c.name;
    if (!c.received) {
      // A filtered frame still completes for the sender; the global counter is the trace it
      // leaves.
      EXPECT_EQ(rig.Read(g::kGlobalCounters + g::kVlanFiltered), ++filtered) << c.name;
      continue;
    }
    EXPECT_EQ(x.tag, c.reported) << c.name;
    EXPECT_EQ(x.data, c.frame) << c.name << ": the frame arrives as it was sent";
  }
  // Toward the wire.
  rig.Write(g::kLoopback, 0);
  RxRing r = SetUpRx(rig, 4, 8);
  ASSERT_TRUE(SendPull(rig, t, plain, 0x64000000, 0x0021));
  ASSERT_EQ(rig.device().WireFrames().size(), 1u);
  // The descriptor's tag is put in after the MAC addresses, which makes the plain frame equal to
  // the one tagged by hand.
  EXPECT_EQ(rig.device().WireFrames()[0], tagged);
  EXPECT_TRUE(rig.device().ReceiveFromWire(4, tagged));
  const Received x = Take(r);
  ASSERT_TRUE(x.done);
  // Unlike a switched frame, one from the wire reports the tag inside it, and the tag stays in the
  // data.
  EXPECT_EQ(x.tag, 0x21);
  EXPECT_EQ(x.data, tagged);
  // VLAN 34 is not in the table, so the filter holds for the wire side as well and the call says
  // the frame was not taken.
  EXPECT_FALSE(rig.device().ReceiveFromWire(4, tagged34));
}

TEST(GalloTraffic, DropsFiltersAndLongFrames) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  TxRing t = SetUpTx(rig, 4, 32);
  RxRing r = SetUpRx(rig, 4, 8, 256);
  // A 600-byte frame spreads over three 256-byte buffers.
  const std::vector<uint8_t> frame = DiagnosticFrame(600);
  ASSERT_TRUE(SendPull(rig, t, frame));
  std::vector<uint8_t> got;
  // 600 bytes fill two buffers and 88 bytes of a third. Each descriptor reports its own part's
  // length, and the last alone has the end-of-packet bit.
  for (int i = 0; i < 3; ++i) {
    const Received x = Take(r);
    ASSERT_TRUE(x.done);
    EXPECT_EQ((x.status & g::kRxEop) != 0, i == 2);
    got.insert(got.end(), x.data.begin(), x.data.end());
  }
  EXPECT_EQ(got, frame);
  // Four descriptors are left (tail 7): a fifth frame finds none.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SendPull(rig, t, DiagnosticFrame(64)));
  EXPECT_EQ(rig.Read(g::RxReg(4, g::kCounterB)), 1u);
  EXPECT_EQ(rig.Read(g::kGlobalCounters + g::kReceiveDrops), 1u);
  // Every n-th switched frame lost.
  [[maybe_unused]] RxRing fresh = SetUpRx(rig, 4, 8);
  rig.device().faults().Set("queue.loopback_drops", 2);
  // The counter already holds the earlier frames, so the test compares the difference: 4 sent with
  // every second one lost leaves 2.
  const uint32_t before = rig.Read(g::RxReg(4, g::kCounterA));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(SendPull(rig, t, DiagnosticFrame(64)));
  EXPECT_EQ(rig.Read(g::RxReg(4, g::kCounterA)) - before, 2u);
}

TEST(GalloTraffic, DescriptorsTheEngineCannotUseCompleteAsErrors) {
  Rig rig;
  rig.Write(g::kLoopback, g::kSwitchLoopback);
  TxRing t = SetUpTx(rig, 6, 8);
  RxRing r = SetUpRx(rig, 6, 8);
  // A buffer outside memory, and a zero length: done, nothing sent.
  uint32_t words[4] = {0x10, 0xF0000000, 64, 0x64000000};
  std::memcpy(t.ring.host, words, 16);
  const uint32_t empty[4] = {0, 0, 0, 0x64000000};
  std::memcpy(t.ring.host + 16, empty, 16);
  // One tail write hands over both slots, so the second completing shows that a bad descriptor
  // does not stop the queue.
  rig.Write(g::TxReg(6, g::kTail), 2);
  EXPECT_EQ(Load32(t.ring.host + 12) & g::kTxDone, g::kTxDone);
  EXPECT_EQ(Load32(t.ring.host + 28) & g::kTxDone, g::kTxDone);
  EXPECT_EQ(rig.Read(g::TxReg(6, g::kHead)), 2u);
  // The bad address counts as an error; the empty descriptor completes without one.
  EXPECT_EQ(rig.Read(g::kGlobalCounters + g::kTransmitErrors), 1u);
  EXPECT_FALSE(Take(r).done);
  // A ring outside memory moves nothing (each try counts); a tail past the
  // ring neither.
  rig.Write(g::TxReg(7, g::kBaseHigh), 0xF0000000);
  rig.Write(g::TxReg(7, g::kLength), 16 * 8);
  rig.Write(g::TxReg(7, g::kTail), 3);
  // The tail was moved while the queue was off, so enabling it makes the first and only try, which
  // takes the error count from 1 to 2.
  rig.Write(g::TxReg(7, g::kDescControl), g::kTxEnable);
  EXPECT_EQ(rig.Read(g::TxReg(7, g::kHead)), 0u);
  EXPECT_EQ(rig.Read(g::kGlobalCounters + g::kTransmitErrors), 2u);
  t.next = 2;
  // The ring has slots 0 to 7, so a tail of 9 is out of range and the head stays at 2.
  rig.Write(g::TxReg(6, g::kTail), 9);
  EXPECT_EQ(rig.Read(g::TxReg(6, g::kHead)), 2u);
  // A disabled receive queue drops what comes.
  rig.Write(g::RxReg(6, g::kDescControl), 0xFC);
  t.next = 2;
  // Puts the tail back on the head, which leaves the queue idle and in range before the next send
  // fills slot 2.
  rig.Write(g::TxReg(6, g::kTail), 2);
  ASSERT_TRUE(SendPull(rig, t, DiagnosticFrame(64)));
  EXPECT_EQ(rig.Read(g::RxReg(6, g::kCounterB)), 1u);
}

TEST(GalloTraffic, TheModelsOwnRegistersAreOutOfTheBussReach) {
  sim::gallo::Config c;
  c.vfs = 1;
  Rig rig(c);
  // Through BAR0 the VF's side of its control and the doorbells read 0 and
  // take no writes.
  rig.Write(g::kHiddenVfControl, g::kVfReset);
  // The PF's write to the hidden register must not show in the VF's own view of its control.
  EXPECT_EQ(rig.VfRead(0, g::kVfControl), 0u);
  rig.VfWrite(0, g::kVfMbxControl, g::kMbxRequest);
  EXPECT_EQ(rig.Read(g::kHiddenVfMbxControl), 0u);
  // The VF's request did arrive by its proper path: the PF's side of the mailbox shows it,
  // although the hidden register reads 0 through BAR0.
  EXPECT_EQ(rig.Read(g::kPfVfControl) & g::kMbxPeerRequest, g::kMbxPeerRequest);
}

}  // namespace
}  // namespace gallo_queue_model_test
