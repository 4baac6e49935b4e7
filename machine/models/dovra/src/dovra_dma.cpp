// The ring DMA engine of a Dovra port; see dovra_dma.h.
#include "dovra_dma.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "dovra_sriov.h"
#include "sim/models/toeplitz.h"
#include "sim/sim_machine.h"

namespace sim::dovra {

using ring::Be16;
using ring::Load32;
using ring::Load64;
using ring::Store32;

namespace {

// MAC types are compared as ordered numbers: equality with kMacA picks DovraA's behaviour, and
// anything below kMacD gets the rows that the DMA-coalescing part takes over later.
constexpr uint32_t kMacA = 1, kMacD = 6;
constexpr uint64_t kAll = 0xFFFFFFFF;

constexpr uint32_t kRxCtrl = 0x03000, kFctrl = 0x05080, kVlnctrl = 0x05088, kMcstctrl = 0x05090;
// kRarHigh is the address entry 0 would have in the second bank. Entry n sits at 0xA200 + 8 n, so
// the first one used, 16, is at 0xA280.
constexpr uint32_t kMta = 0x05200, kRar = 0x05400, kRarHigh = 0x0A200, kVfta = 0x0A000;
constexpr uint32_t kHlreg0 = 0x04240, kDmaTxCtl = 0x04A80, kMhadd = 0x04268, kVmolr = 0x0F000;
constexpr uint32_t kSrrctlLow = 0x02100;
constexpr uint32_t kMrqc = 0x05818, kReta = 0x05C00, kRssKey = 0x05C80, kEtqf = 0x05128;
constexpr uint32_t kEtqfEnable = 1u << 31;

constexpr uint32_t kQueueEnable = 1u << 25;  // receive and transmit queue control
constexpr uint32_t kRxdctlStrip = 1u << 30;  // DovraB and later
constexpr uint32_t kRxCtrlEnable = 1u << 0;
constexpr uint32_t kFctrlMulticastPromisc = 1u << 8, kFctrlUnicastPromisc = 1u << 9,
                   kFctrlBroadcast = 1u << 10;
// Bit 31 strips tags on DovraA alone; StoreReceivedLocked reads the queue's own kRxdctlStrip on
// the later types.
constexpr uint32_t kVlnctrlFilter = 1u << 30, kVlnctrlStripA = 1u << 31;
constexpr uint32_t kMcstctrlEnable = 1u << 2;
constexpr uint32_t kHlreg0Loopback = 1u << 15;
constexpr uint32_t kDmaTxEnable = 1u << 0;
constexpr uint32_t kTdwbEnable = 1u << 0;

// Transmit descriptors: advanced when word 2 bit 29 is set, its type in
// bits 23:20 (2 context, 3 data); the command bits of both layouts.
constexpr uint32_t kAdvanced = 1u << 29;
constexpr uint32_t kTypeContext = 2, kTypeData = 3;
// Bit 30 is read as the VLAN insert command only in a legacy descriptor; Transmit does not test it
// in an advanced one.
constexpr uint32_t kCmdEop = 1u << 24, kCmdRs = 1u << 27, kCmdLegacyVle = 1u << 30;

// The queue register blocks: receive queues below 64 at 0x1000, the rest at
// 0xD000, transmit queues at 0x6000, 0x40 bytes a queue; SRRCTL of the
// receive queues from 16 on at +0x14 of the block.
constexpr uint32_t kRxBlockLow = 0x01000, kRxBlockHigh = 0x0D000, kTxBlockBase = 0x06000;
constexpr uint32_t kBlockStride = 0x40;
constexpr uint32_t kSrrctlInBlock = 0x14;
constexpr uint32_t kRdbal = 0x00, kRdbah = 0x04, kRdlen = 0x08, kRdh = 0x10, kRdt = 0x18,
                   kRxdctl = 0x28;
constexpr uint32_t kTdbal = 0x00, kTdbah = 0x04, kTdlen = 0x08, kTdh = 0x10, kTdt = 0x18,
                   kTxdctl = 0x28, kTdwbal = 0x38, kTdwbah = 0x3C;

// Receive queue q's register block and its buffer control register.
constexpr uint32_t RxBlock(uint32_t q) {
  // The two halves are not contiguous: queue 63 is at 0x1FC0, queue 64 at 0xD000.
  return q < 64 ? kRxBlockLow + kBlockStride * q : kRxBlockHigh + kBlockStride * (q - 64);
}
constexpr uint32_t SrrctlOffset(uint32_t q) {
  // Queue 3 gives 0x210C and queue 16 gives 0x1414. Reset reads through this function while Attach
  // hooks the three arrays by their first offsets, so the split at 16 and 64 must agree in both.
  return q < 16 ? kSrrctlLow + 4 * q : RxBlock(q) + kSrrctlInBlock;
}
constexpr uint32_t TxBlock(uint32_t q) {
  return kTxBlockBase + kBlockStride * q;
}
// First elements of the two arrays that lie inside the queue blocks, 0x1414 and 0xD014. Their rows
// and their write hooks must start at the same offsets.
constexpr uint32_t kSrrctl16 = RxBlock(16) + kSrrctlInBlock;
constexpr uint32_t kSrrctl64 = RxBlock(64) + kSrrctlInBlock;

// Rows of every MAC type: the receive queues in their two halves, their
// buffer controls, VLNCTRL and the classification registers the engine
// reads (the filter parts program them).
constexpr RegisterSpec kRows[] = {
    {.offset = kRxBlockLow + kRdbal, .name = "RDBAL", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockLow + kRdbah, .name = "RDBAH", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockLow + kRdlen, .name = "RDLEN", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockLow + kRdh, .name = "RDH", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockLow + kRdt, .name = "RDT", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockHigh + kRdbal, .name = "RDBAL_64", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockHigh + kRdbah, .name = "RDBAH_64", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockHigh + kRdlen, .name = "RDLEN_64", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockHigh + kRdh, .name = "RDH_64", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kRxBlockHigh + kRdt, .name = "RDT_64", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kSrrctlLow, .name = "SRRCTL", .writable = kAll, .count = 16},
    {.offset = kSrrctl16, .name = "SRRCTL_16", .writable = kAll, .count = 48,
     .stride = kBlockStride},
    {.offset = kSrrctl64, .name = "SRRCTL_64", .writable = kAll, .count = 64,
     .stride = kBlockStride},
    {.offset = kVlnctrl, .name = "VLNCTRL", .reset = 0x8100, .writable = kAll},
    {.offset = kReta, .name = "RETA", .writable = kAll, .count = 32},
    {.offset = kRssKey, .name = "RSSRK", .writable = kAll, .count = 10},
    {.offset = kEtqf, .name = "ETQF", .writable = kAll, .count = 8},
};

// The transmit queues' rows for a number of queues.
constexpr std::array<RegisterSpec, 7> TxRows(uint32_t queues) {
  // All seven arrays step by the block stride, so element q of each belongs to queue q. That is
  // what lets the TDT hook use its index as the queue number.
  return {{
      {.offset = kTxBlockBase + kTdbal, .name = "TDBAL", .writable = kAll, .count = queues,
       .stride = kBlockStride},
      {.offset = kTxBlockBase + kTdbah, .name = "TDBAH", .writable = kAll, .count = queues,
       .stride = kBlockStride},
      {.offset = kTxBlockBase + kTdlen, .name = "TDLEN", .writable = kAll, .count = queues,
       .stride = kBlockStride},
      {.offset = kTxBlockBase + kTdh, .name = "TDH", .writable = kAll, .count = queues,
       .stride = kBlockStride},
      {.offset = kTxBlockBase + kTdt, .name = "TDT", .writable = kAll, .count = queues,
       .stride = kBlockStride},
      {.offset = kTxBlockBase + kTdwbal, .name = "TDWBAL", .writable = kAll, .count = queues,
       .stride = kBlockStride},
      {.offset = kTxBlockBase + kTdwbah, .name = "TDWBAH", .writable = kAll, .count = queues,
       .stride = kBlockStride},
  }};
}
// The two counts must match tx_queues_ in the constructor, which sizes the queue state and the
// register handles.
constexpr auto kTxRowsA = TxRows(32);       // DovraA
constexpr auto kTxRowsLater = TxRows(128);  // DovraB onwards

// Below DovraD: MRQC and the maximum frame size (from DovraD on the
// DMA-coalescing part's, as MRQC and MAXFRS).
constexpr RegisterSpec kRowsBeforeD[] = {
    {.offset = kMrqc, .name = "MRQC", .writable = kAll},
    {.offset = kMhadd, .name = "MHADD", .writable = kAll},
};
// DovraB and DovraC: DMATXCTL (DovraA's is the time sync part's, DovraD's
// on the DMA-coalescing part's).
constexpr RegisterSpec kRowsBC[] = {
    {.offset = kDmaTxCtl, .name = "DMATXCTL", .writable = kAll},
};
// DovraB onwards: the pools' receive offload controls.
constexpr RegisterSpec kRowsLater[] = {
    {.offset = kVmolr, .name = "VMOLR", .writable = kAll, .count = 64},
};

// std::begin and std::end let one template take both the plain arrays and the std::array that
// TxRows returns.
template <typename Table>
void Append(std::vector<RegisterSpec>& rows, const Table& table) {
  rows.insert(rows.end(), std::begin(table), std::end(table));
}

// The receive buffer size of a queue (SRRCTL bits 5:0 in KiB, 2 KiB when 0).
uint32_t RxBufferBytes(const ring::RxRing& q) {
  // A field of 4 gives 4096 bytes. The result is never 0, which the division in
  // StoreReceivedLocked depends on.
  const uint32_t kb = q.srrctl & 0x3F;
  return kb != 0 ? kb * 1024 : 2048;
}

}  // namespace

// ---- Building ----

RingDma::RingDma(Port& port, const DovraDevice& device)
    : port_(port),
      device_(device),
      mac_(device.mac_type()),
      inverted_(mac_ == kMacA && device.revision() == 0),
      tx_queues_(mac_ == kMacA ? 32 : 128),
      ra_entries_(mac_ == kMacA ? 16 : 128),
      tx_(tx_queues_),
      steer_(mac_) {
  // Called without mu_, since no other thread can hold a reference to an object still being built.
  ResetLocked();
}

// DovraA ends up with the common rows, 32 transmit queues and MRQC/MHADD; the types between it and
// DovraD add DMATXCTL and VMOLR and have 128 queues; from DovraD on only the common, transmit and
// VMOLR rows come from here.
void RingDma::AddRows(std::vector<RegisterSpec>& rows) const {
  Append(rows, kRows);
  if (mac_ == kMacA) {
    Append(rows, kTxRowsA);
  } else {
    Append(rows, kTxRowsLater);
  }
  if (mac_ < kMacD) Append(rows, kRowsBeforeD);
  if (mac_ != kMacA) {
    if (mac_ < kMacD) Append(rows, kRowsBC);
    Append(rows, kRowsLater);
  }
}

// Receive and filter registers are mirrored into members under mu_. Transmit registers are held as
// handles instead, because Transmit runs inside a hook and has a context to read them with. The
// hooks capture this, so the engine must outlive their use by the register file.
void RingDma::Attach(RegisterFile& f) {
  // Receive rings: the engine keeps a copy, where another port's delivery
  // reaches it. (SRRCTL sits outside the block below queue 16, so it is
  // mirrored apart.)
  for (uint32_t half : {0u, 64u}) {
    // RXDCTL is mirrored along with the ring registers, since delivery needs its enable and strip
    // bits.
    for (uint32_t reg : {kRdbal, kRdbah, kRdlen, kRdh, kRdt, kRxdctl}) {
      const uint32_t offset = RxBlock(half) + reg;
      // x.index counts from the start of the half. A write to 0xD050 is RDH at index 1 of the
      // upper half and lands in queue 65.
      f.OnWrite(offset, [this, half, reg](HookContext&, Register& x, const WriteEvent&) {
        std::lock_guard lock(mu_);
        rx_[half + x.index].Field(reg, 0) = static_cast<uint32_t>(x.value);
      });
      // Only the head moves by itself: the file keeps what software wrote
      // for the others.
      if (reg != kRdh) continue;
      // Delivery advances the head without a register context, so the file's value goes stale; a
      // read fetches the engine's head instead.
      f.OnRead(offset, [this, half](HookContext&, Register& x) {
        std::lock_guard lock(mu_);
        x.value = rx_[half + x.index].head;
      });
    }
  }
  // The argument is the queue number of the array's element 0, as the three SRRCTL arrays start at
  // queues 0, 16 and 64.
  auto srrctl = [this](uint32_t first) {
    return [this, first](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(mu_);
      rx_[first + x.index].srrctl = static_cast<uint32_t>(x.value);
    };
  };
  f.OnWrite(kSrrctlLow, srrctl(0));
  f.OnWrite(kSrrctl16, srrctl(16));
  f.OnWrite(kSrrctl64, srrctl(64));
  // Makes the write hook of a single register; the pointer to member says which copy it updates.
  auto mirror = [this](uint32_t RingDma::*member) {
    return [this, member](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(mu_);
      this->*member = static_cast<uint32_t>(x.value);
    };
  };
  // Makes the write hook of a register array. The index goes unchecked into the member array, so a
  // row's count must not exceed that array's size.
  auto array = [this](uint32_t* values) {
    return [this, values](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(mu_);
      values[x.index] = static_cast<uint32_t>(x.value);
    };
  };
  f.OnWrite(kRxCtrl, mirror(&RingDma::rxctrl_));
  f.OnWrite(kFctrl, mirror(&RingDma::fctrl_));
  f.OnWrite(kVlnctrl, mirror(&RingDma::vlnctrl_));
  f.OnWrite(kMcstctrl, mirror(&RingDma::mcstctrl_));
  f.OnWrite(kMta, array(mta_));
  f.OnWrite(kVfta, array(vfta_));
  // Low and high words alternate in the register array: index 5 is the high word of entry 2.
  f.OnWrite(kRar, [this](HookContext&, Register& x, const WriteEvent&) {
    std::lock_guard lock(mu_);
    ra_[x.index / 2][x.index % 2] = static_cast<uint32_t>(x.value);
  });
  // DovraA has 16 address entries and no second bank. Index 0 of the hooked array is entry 16,
  // hence the offset added to the index.
  if (ra_entries_ > 16) {
    // The second bank holds entries 16 on at 0xA200 + 8 n.
    f.OnWrite(kRarHigh + 8 * 16, [this](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard lock(mu_);
      ra_[16 + x.index / 2][x.index % 2] = static_cast<uint32_t>(x.value);
    });
  }
  f.OnWrite(kMrqc, mirror(&RingDma::mrqc_));
  f.OnWrite(kReta, array(reta_));
  f.OnWrite(kRssKey, array(rss_key_));
  f.OnWrite(kEtqf, array(etqf_));
  // The steering part gets the same mutex, so its registers change under the lock that
  // ReceiveFrame holds while SteerFrameLocked reads them.
  steer_.Hook(f, mu_);
  // The write of the tail is what starts transmission, and the frames are processed before the
  // hook returns. Setting the queue enable later does not by itself send descriptors already
  // posted.
  f.OnWrite(TxBlock(0) + kTdt,
            [this](HookContext& ctx, Register& x, const WriteEvent&) { Transmit(ctx, x.index); });
  tx_registers_.assign(tx_queues_, TxRegisters{});
  for (uint32_t q = 0; q < tx_queues_; q++) {
    const uint32_t b = TxBlock(q);
    // The handles fill the structure by position, so this order must follow its member order:
    // control, base low and high, length, head, tail, write-back low and high.
    tx_registers_[q] = {f.HoldIfAny(b + kTxdctl), f.HoldIfAny(b + kTdbal),
                        f.HoldIfAny(b + kTdbah),  f.HoldIfAny(b + kTdlen),
                        f.HoldIfAny(b + kTdh),    f.HoldIfAny(b + kTdt),
                        f.HoldIfAny(b + kTdwbal), f.HoldIfAny(b + kTdwbah)};
  }
  dma_tx_control_ = f.HoldIfAny(kDmaTxCtl);
  loopback_control_ = f.HoldIfAny(kHlreg0);
}

// The caller holds mu_, except in the constructor. Only the copies of registers are cleared;
// transmit state, counters and armed faults stay.
void RingDma::ResetLocked() {
  rxctrl_ = fctrl_ = mcstctrl_ = 0;
  // Must equal the reset value in the VLNCTRL row, or the copy and the register would differ until
  // the first write.
  vlnctrl_ = 0x8100;
  std::fill(std::begin(mta_), std::end(mta_), 0u);
  std::fill(std::begin(vfta_), std::end(vfta_), 0u);
  for (auto& e : ra_) e[0] = e[1] = 0;
  mrqc_ = 0;
  std::fill(std::begin(reta_), std::end(reta_), 0u);
  std::fill(std::begin(rss_key_), std::end(rss_key_), 0u);
  std::fill(std::begin(etqf_), std::end(etqf_), 0u);
  for (RxQueue& q : rx_) q = RxQueue{};
}

// The write hooks are the usual way into the copies, so after a reset they are cleared and then
// loaded from the register file. Ring bases, lengths, heads and tails are not read back: they keep
// the defaults ResetLocked gives them.
void RingDma::Reset(HookContext& ctx) {
  std::lock_guard lock(mu_);
  ResetLocked();
  rxctrl_ = static_cast<uint32_t>(ctx.Get(kRxCtrl));
  fctrl_ = static_cast<uint32_t>(ctx.Get(kFctrl));
  vlnctrl_ = static_cast<uint32_t>(ctx.Get(kVlnctrl));
  mcstctrl_ = static_cast<uint32_t>(ctx.Get(kMcstctrl));
  for (uint32_t i = 0; i < 128; i++) {
    mta_[i] = static_cast<uint32_t>(ctx.Get(kMta + 4 * i));
    vfta_[i] = static_cast<uint32_t>(ctx.Get(kVfta + 4 * i));
  }
  for (uint32_t n = 0; n < ra_entries_; n++) {
    // Entry 15 is read at 0x5478 and entry 16 at 0xA280.
    const uint32_t at = n < 16 ? kRar + 8 * n : kRarHigh + 8 * n;
    ra_[n][0] = static_cast<uint32_t>(ctx.Get(at));
    ra_[n][1] = static_cast<uint32_t>(ctx.Get(at + 4));
  }
  mrqc_ = static_cast<uint32_t>(ctx.Get(kMrqc));
  for (uint32_t i = 0; i < 32; i++) reta_[i] = static_cast<uint32_t>(ctx.Get(kReta + 4 * i));
  for (uint32_t i = 0; i < 10; i++) rss_key_[i] = static_cast<uint32_t>(ctx.Get(kRssKey + 4 * i));
  for (uint32_t i = 0; i < 8; i++) etqf_[i] = static_cast<uint32_t>(ctx.Get(kEtqf + 4 * i));
  for (uint32_t q = 0; q < kDmaRxQueues; q++) {
    rx_[q].srrctl = static_cast<uint32_t>(ctx.Get(SrrctlOffset(q)));
    rx_[q].rxdctl = static_cast<uint32_t>(ctx.Get(RxBlock(q) + kRxdctl));
  }
  steer_.SyncLocked(ctx);
  // Drops a half-gathered frame and the stored context descriptor, so the first frame after a
  // reset cannot continue an old one.
  for (TxQueue& t : tx_) t = TxQueue{};
}

// The faults are kept in atomics, so they can be set while frames are moving without taking mu_.
void RingDma::AddFaults(FaultRegistry& r) {
  r.Add("dma.drop_sent", "the next <value> frames sent are lost",
        [this](uint64_t n) { drop_frames_.store(static_cast<uint32_t>(n)); });
  r.Add("dma.periodic_loss", "every period-th frame sent is lost (FrameLoss(period, losses))",
        [this](uint64_t v) {
          // The value carries the number of losses in its upper 32 bits and the period in its
          // lower 32. The period is stored last because a nonzero period is what turns the fault
          // on, and the count and limit must be ready by then. With period 5 and 2 losses, frames
          // 5 and 10 are lost and the fault ends.
          routed_.store(0);
          losses_left_.store(static_cast<uint32_t>(v >> 32));
          loss_period_.store(static_cast<uint32_t>(v));
        });
  r.AddFlag("dma.lost_frames_damaged", "the periodically lost frames arrive with a bad CRC",
            [this](bool on) { loss_crc_.store(on); });
  r.AddFlag("dma.receive_corruption", "every frame received has its last byte inverted",
            [this](bool on) { corrupt_rx_.store(on); });
  r.AddFlag("dma.stripped_tag", "a removed VLAN tag is reported one more",
            [this](bool on) { bad_tag_.store(on); });
  // The value is read as signed, so all ones means one queue down.
  r.Add("dma.queue_steering_shift",
        "every frame goes <value> queues from its own (QueueShift(shift); 1: the next)",
        [this](uint64_t v) { queue_shift_.store(static_cast<int>(static_cast<int64_t>(v))); });
}

// Sets the engine's copy directly, without a write of the queue's own SRRCTL register. An index
// past the last queue wraps round.
void RingDma::MirrorSrrctl(uint32_t queue, uint32_t value) {
  std::lock_guard lock(mu_);
  rx_[queue % kDmaRxQueues].srrctl = value;
}

// The four counters are loaded one after another, so frames moving meanwhile can leave them
// slightly out of step. The order is that of the members of DmaCounters.
Port::DmaCounters RingDma::counters() const {
  return {tx_frames_.load(), rx_frames_.load(), rx_missed_.load(), rx_filtered_.load()};
}

// Gives null when the device has no machine, and otherwise what HostOf answers, so a caller must
// test the pointer before using it.
uint8_t* RingDma::Host(uint64_t phys, uint64_t length) const {
  SimMachine* m = device_.machine();
  return m != nullptr ? static_cast<uint8_t*>(m->HostOf(phys, length)) : nullptr;
}

// ---- Transmit ----

void RingDma::Transmit(HookContext& ctx, uint32_t q) {
  // Sends what lies between head and tail: descriptors are gathered until one ends a frame,
  // FinishFrame passes the frame on, and the new head is published after the loop. mu_ is not
  // taken here; a looped-back frame reaches ReceiveFrame, which takes it.
  if (q >= tx_queues_) return;
  const uint32_t block = TxBlock(q);
  const TxRegisters& r = tx_registers_[q];  // sized to tx_queues_ when the hook was attached
  if (!(ctx.Get(r.control, block + kTxdctl) & kQueueEnable)) return;
  if (mac_ != kMacA && !(ctx.Get(dma_tx_control_, kDmaTxCtl) & kDmaTxEnable)) return;
  // The low 7 bits of the base are ignored, so the ring starts on a 128-byte boundary.
  const uint64_t base = ctx.Get(r.base_high, block + kTdbah) << 32 |
                        (ctx.Get(r.base_low, block + kTdbal) & ~uint64_t{0x7F});
  // The length register is in bytes and a descriptor takes 16, so 0x1000 makes 256 descriptors.
  const uint32_t count = static_cast<uint32_t>(ctx.Get(r.length, block + kTdlen) / 16);
  uint32_t head = static_cast<uint32_t>(ctx.Get(r.head, block + kTdh));
  const uint32_t tail = static_cast<uint32_t>(ctx.Get(r.tail, block + kTdt));
  // The loop wraps the head to 0 at count and ends only when it meets the tail. A tail at or past
  // count would never be met, and a head there would read outside the ring.
  if (count == 0 || head >= count || tail >= count) return;
  uint8_t* ring = Host(base, uint64_t{count} * 16);
  if (ring == nullptr) return;

  // Gathering state belongs to the queue, not to this call: a frame whose last descriptor is not
  // posted yet goes on at the next tail write.
  TxQueue& tx = tx_[q];
  bool written_back = false;
  ring::DeviceMemoryScope dma;
  while (head != tail) {
    uint8_t* const slot = ring + 16 * head;
    uint8_t normal[16];
    uint8_t* desc = slot;
    // An inverted ring holds its descriptors complemented. Decoding works on a restored copy, so
    // the ring memory keeps its form and slot still points at it.
    if (inverted_) {
      std::memcpy(normal, slot, 16);
      InvertDescriptor(normal);
      desc = normal;
    }
    const uint32_t w2 = Load32(desc + 8);
    const bool advanced = (w2 & kAdvanced) != 0;
    const uint32_t type = (w2 >> 20) & 0xF;
    const bool rs = (w2 & kCmdRs) != 0;
    // A context descriptor carries no data. It stays with the queue and serves the following
    // frames until another replaces it or a reset clears it.
    if (advanced && type == kTypeContext) {
      std::memcpy(tx.frame.context.data(), desc, 16);
      tx.frame.has_context = true;
    } else if (!advanced || type == kTypeData) {
      // The first descriptor of a frame clears what the last one left, except the context, which
      // outlives frames.
      if (!tx.in_frame) {
        tx.in_frame = true;
        tx.bad = false;
        tx.vlan = false;
        tx.frame.descriptors.clear();
        tx.frame.data.clear();
        tx.frame.queue = q;
      }
      std::array<uint8_t, 16> copy;
      std::memcpy(copy.data(), desc, 16);
      tx.frame.descriptors.push_back(copy);
      // The tag is little-endian in bytes 14 and 15: 0x05 0x20 gives 0x2005. One descriptor asking
      // for it is enough to tag the whole frame.
      if (!advanced && (w2 & kCmdLegacyVle)) {
        tx.vlan = true;
        tx.vlan_tag = static_cast<uint16_t>(desc[14] | desc[15] << 8);
      }
      const uint32_t length = w2 & 0xFFFF;
      if (length != 0) {
        const uint8_t* data = Host(Load64(desc), length);
        if (data != nullptr) {
          // The data is copied before the descriptor is marked done, as software may reuse the
          // buffer after that.
          tx.frame.data.insert(tx.frame.data.end(), data, data + length);
        } else {
          // An unreachable buffer spoils the frame but not the ring: the remaining descriptors are
          // still consumed and reported done, and FinishFrame discards the frame.
          tx.bad = true;
        }
      }
      // 0 is a possible tag value, so -1 stands for no tag.
      if (w2 & kCmdEop) FinishFrame(ctx, tx.frame, tx.bad, tx.vlan ? tx.vlan_tag : -1);
      if (w2 & kCmdEop) tx.in_frame = false;
    }
    // Applies to context descriptors and to types the loop otherwise skips as well, so software
    // waiting on any of them sees it finish.
    if (rs) {
      // Descriptor done: bit 0 of word 3 in both layouts (complemented on
      // an inverted ring).
      if (inverted_) {
        // Clearing the bit in the ring makes it read as set once software complements the word.
        // The write goes to slot, since desc may be the local copy.
        slot[12] &= static_cast<uint8_t>(~ring::kRxDone);
      } else {
        slot[12] |= ring::kRxDone;
      }
      written_back = true;
    }
    head = head + 1 == count ? 0 : head + 1;
  }
  ctx.Set(r.head, block + kTdh, head);
  const uint64_t wbal = ctx.Get(r.write_back_low, block + kTdwbal);
  if (wbal & kTdwbEnable) {
    // Bits 1:0 are masked off because bit 0 is the enable, not part of the address.
    const uint64_t at =
        ctx.Get(r.write_back_high, block + kTdwbah) << 32 | (wbal & ~uint64_t{3});
    if (uint8_t* word = Host(at, 4)) Store32(word, head);
  }
  // One cause covers the whole batch, and only if some descriptor asked for a report; the head
  // write-back alone raises none.
  if (written_back) causes_.fetch_or(kDmaCauseTx);
}

void RingDma::FinishFrame(HookContext& ctx, TransmitFrame& frame, bool bad, int vlan_tag) {
  std::vector<uint8_t>& f = frame.data;
  // A frame shorter than an Ethernet header, or with an unreachable buffer, disappears here
  // without being counted as sent.
  if (bad || f.size() < 14) return;
  if (vlan_tag >= 0) {
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(vlan_tag >> 8),
                            static_cast<uint8_t>(vlan_tag)};
    // The tag goes in after the two 6-byte addresses. Tag 0x2005 becomes the bytes 81 00 20 05,
    // and the offload callback sees the frame with it in place.
    f.insert(f.begin() + 12, tag, tag + 4);
  }
  routing_queue_ = frame.queue;
  sent_.clear();
  // A true answer, or no callback, sends the gathered frame. On false the frames left in sent_ go
  // out instead, and none at all if it is empty.
  if (!offload_ || offload_(ctx, frame, sent_)) {
    RouteFrame(ctx, frame.queue, f);  // the gathered frame as it stands, not copied
    return;
  }
  for (const std::vector<uint8_t>& out : sent_) RouteFrame(ctx, frame.queue, out);
}

void RingDma::RouteFrame(HookContext& ctx, uint32_t queue, std::span<const uint8_t> frame) {
  // Counted before the loss faults, so a lost frame still shows as sent. Frames made by the
  // offload count singly.
  tx_frames_.fetch_add(1, std::memory_order_relaxed);
  if (counter_) counter_(true, queue, frame);
  // The exchange takes exactly one from the count even when another thread changes it meanwhile; a
  // failed try reloads n, and a count that reached 0 ends the loop.
  for (uint32_t n = drop_frames_.load(); n != 0;) {
    if (drop_frames_.compare_exchange_weak(n, n - 1)) return;  // lost
  }
  // routed_ moves only while a period is set. With period 3 the counter reads 0, 1, 2 and the
  // third frame is lost.
  if (const uint32_t period = loss_period_.load();
      period != 0 && (routed_.fetch_add(1) + 1) % period == 0) {
    // A limit of 0 means losses without end. The last permitted loss clears the period, which
    // switches the fault off for the next frame.
    const uint32_t left = losses_left_.load();
    if (left == 1) loss_period_.store(0);
    if (left != 0) losses_left_.store(left - 1);
    if (loss_crc_.load()) port_.InjectCrcErrors(1);
    return;  // lost
  }
  // The SR-IOV switch comes first; when it answers true, neither loopback nor the route sees the
  // frame.
  if (port_.sriov_ && port_.sriov_->SwitchFrame(ctx, routing_queue_, frame)) return;
  if (ctx.Get(loopback_control_, kHlreg0) & kHlreg0Loopback) {
    // A looped-back frame enters this port's own receive path unless coalescing keeps it, and does
    // not also go out on the route.
    if (!port_.HoldForCoalescing(ctx, frame)) ReceiveFrame(frame);
    return;
  }
  if (route_) route_(ctx, frame);
}

// ---- Receive ----

int RingDma::MatchedAddressLocked(const uint8_t* dst) const {
  constexpr uint32_t kRahValid = 1u << 31;
  // The words are built in register order: address 02:00:00:00:00:01 gives low 0x00000002 and high
  // 0x0100.
  const uint32_t low = static_cast<uint32_t>(dst[0]) | dst[1] << 8 | dst[2] << 16 |
                       static_cast<uint32_t>(dst[3]) << 24;
  const uint32_t high = static_cast<uint32_t>(dst[4]) | dst[5] << 8;
  for (uint32_t i = 0; i < ra_entries_; i++) {
    // Only the valid bit and the low 16 bits of the high word count here. The lowest matching
    // index wins, and SteerFrameLocked uses that index afterwards.
    if ((ra_[i][1] & kRahValid) && ra_[i][0] == low && (ra_[i][1] & 0xFFFF) == high)
      return static_cast<int>(i);
  }
  return -1;
}

bool RingDma::AcceptedLocked(const uint8_t* dst) const {
  // Must come before the multicast test, because the broadcast address has the group bit set too.
  if (ring::IsBroadcast(dst)) return (fctrl_ & (kFctrlBroadcast | kFctrlMulticastPromisc)) != 0;
  // The lowest bit of the first byte marks a group address. An exact entry accepts it even with
  // the multicast table disabled.
  if (dst[0] & 1) {
    if (fctrl_ & kFctrlMulticastPromisc) return true;
    if (MatchedAddressLocked(dst) >= 0) return true;
    if (!(mcstctrl_ & kMcstctrlEnable)) return false;
    // The multicast table: twelve bits of the last two address bytes at
    // the offset the filter type (bits 1:0) names.
    const uint32_t shift = mcstctrl_ & 3;
    // With last bytes 00 01, filter type 0 gives hash 0x010, which is word 0 bit 16 of the table;
    // type 3 gives 0x080, word 4 bit 0.
    const uint32_t hash = ((dst[4] >> (4 - shift)) | (dst[5] << (4 + shift))) & 0xFFF;
    return (mta_[hash >> 5] >> (hash & 31)) & 1;
  }
  return (fctrl_ & kFctrlUnicastPromisc) || MatchedAddressLocked(dst) >= 0;
}

// The classification of a received frame: an EtherType filter's match
// (word 0 bit 15 with the filter's index in bits 6:4), else the packet
// type (word 0: bit 4 IPv4, 6 IPv6, 8 TCP, 9 UDP, 10 SCTP) and, while
// MRQC's mode (bits 3:0) is 1, 0xA or 0xB, the RSS type (word 0 bits
// 3:0) and hash (word 1) of the fields MRQC bits 16-23 enable, and the
// queue of the redirection-table entry the hash's low 7 bits select.
// Behind an enabled custom tag (tagged_l3 not 0: where its IP header
// starts) the fields are those of that IP header.
RingDma::ReceiveMarks RingDma::ClassifyLocked(std::span<const uint8_t> f,
                                              size_t tagged_l3) const {
  ReceiveMarks m;
  size_t l3 = 14;
  // Read with no length check, so the caller must pass at least the 14-byte Ethernet header.
  uint16_t type = Be16(&f[12]);
  if (type == 0x8100 && f.size() >= 18) {
    type = Be16(&f[16]);
    l3 = 18;
  }
  // Compared with the type behind a VLAN tag. The lowest enabled match wins and ends
  // classification, so no packet type or hash is reported; filter 3 gives 0x8030.
  for (uint32_t i = 0; i < 8; i++) {
    if ((etqf_[i] & kEtqfEnable) && (etqf_[i] & 0xFFFF) == type) {
      m.word0 = 0x8000 | i << 4;
      return m;
    }
  }
  if (tagged_l3 != 0 && tagged_l3 < f.size()) {
    l3 = tagged_l3;
    // The version nibble decides: 6 is IPv6, anything else is taken as IPv4.
    type = (f[l3] >> 4) == 6 ? 0x86DD : 0x0800;
  }
  bool v4 = false, v6 = false;
  size_t l4 = 0, address = 0, address_bytes = 0;
  uint8_t proto = 0;
  if (type == 0x0800 && f.size() >= l3 + 20) {
    v4 = true;
    proto = f[l3 + 9];
    // The header length field counts 4-byte words: a first byte of 0x45 puts the ports 20 bytes
    // on, at offset 34 of an untagged frame.
    l4 = l3 + (f[l3] & 0xF) * 4;
    address = l3 + 12;
    address_bytes = 8;
    m.word0 |= 1u << 4;
  } else if (type == 0x86DD && f.size() >= l3 + 40) {
    v6 = true;
    proto = f[l3 + 6];
    l4 = l3 + 40;
    address = l3 + 8;
    address_bytes = 32;
    m.word0 |= 1u << 6;
  }
  if (!v4 && !v6) return m;
  const bool tcp = proto == 6, udp = proto == 17;
  if (tcp) m.word0 |= 1u << 8;
  if (udp) m.word0 |= 1u << 9;
  if (proto == 132) m.word0 |= 1u << 10;
  const uint32_t mode = mrqc_ & 0xF;
  if (mode != 1 && mode != 0xA && mode != 0xB) return m;
  const bool ports_present = f.size() >= l4 + 4;
  uint32_t rss = 0;
  bool ports = false;
  if (v4) {
    // When the ports are cut off or hashing them is not enabled, the frame falls through to the
    // address-only hash if that is enabled.
    if (tcp && ports_present && (mrqc_ & 1u << 16)) {
      rss = 1, ports = true;
    } else if (udp && ports_present && (mrqc_ & 1u << 22)) {
      rss = 7, ports = true;
    } else if (mrqc_ & 1u << 17) {
      rss = 2;
    }
  } else {
    if (tcp && ports_present && (mrqc_ & 1u << 21)) {
      rss = 3, ports = true;
    } else if (udp && ports_present && (mrqc_ & 1u << 23)) {
      rss = 8, ports = true;
    } else if (mrqc_ & 1u << 20) {
      rss = 5;
    }
  }
  if (rss == 0) return m;
  // Sized for the largest input: two IPv6 addresses of 16 bytes and 4 bytes of ports.
  uint8_t input[36];
  // Source and destination address are adjacent in both IP headers, so one copy takes them in
  // order; the ports must follow for the hash to come out right.
  std::memcpy(input, &f[address], address_bytes);
  size_t n = address_bytes;
  if (ports) {
    std::memcpy(input + n, &f[l4], 4);
    n += 4;
  }
  const uint32_t hash = ring::ToeplitzHash(rss_key_, std::span<const uint8_t>(input, n));
  m.word0 |= rss;
  m.word1 = hash;
  const uint32_t entry = hash & 0x7F;
  // Four entries share a word, one a byte. Low hash bits of 21 select word 5, bits 11:8.
  m.queue = (reta_[entry / 4] >> (8 * (entry % 4))) & 0xF;
  return m;
}

// The classification's queue, then the Streamsort filters or else the
// EtherType and five-tuple filters, traffic classes and DovraA pools, then
// the pools of DovraB on, then the steering fault.
uint32_t RingDma::SteerFrameLocked(std::span<const uint8_t> frame, const ReceiveMarks& marks) {
  const int entry = MatchedAddressLocked(frame.data());
  const uint32_t classified = marks.queue;
  uint32_t queue = classified;
  // Recovers the filter index from the marks: 0x8030 gives 3. -1 says that no EtherType filter
  // matched.
  const int ether_filter = (marks.word0 & 0x8000) ? static_cast<int>((marks.word0 >> 4) & 7) : -1;
  if (!port_.StreamsortQueue(frame, steer_.vxlan_port(), queue))
    queue = steer_.QueueLocked(frame, mrqc_, entry >= 0 ? ra_[entry][1] : 0, classified,
                               ether_filter);
  // The pools come after the other filters because they take the queue chosen so far and may
  // change it or refuse the frame.
  if (port_.sriov_ && !port_.sriov_->PoolQueue(mrqc_, entry, queue)) return kRefused;
  // Signed 64-bit arithmetic keeps a negative shift from wrapping. The ends hold: a shift of -1
  // leaves queue 0 at 0, and +1 leaves the last queue where it is.
  const int64_t shifted = int64_t{queue % kDmaRxQueues} + queue_shift_.load();
  return static_cast<uint32_t>(std::clamp<int64_t>(shifted, 0, kDmaRxQueues - 1));
}

bool RingDma::ReceiveFrame(std::span<const uint8_t> arriving) {
  // Held for the whole delivery. It guards the ring state and also the working buffers secured_,
  // coalesced_ and scratch_, which are reused from frame to frame.
  std::lock_guard lock(mu_);
  auto refuse = [this] {
    rx_filtered_.fetch_add(1, std::memory_order_relaxed);
    return false;
  };
  std::span<const uint8_t> frame = arriving;
  // The length test has to come before AcceptedLocked, which reads the destination address
  // unchecked.
  if (!(rxctrl_ & kRxCtrlEnable) || frame.size() < 14 || !AcceptedLocked(frame.data()))
    return refuse();
  ReceiveMarks secured;
  // The address filter has already run on the frame as it arrived. When the callback answers true,
  // its output replaces the frame, and the VLAN filter, classification and storage all work on
  // that.
  if (security_ && security_(arriving, secured_, secured)) {
    if (secured_.size() < 14) return refuse();
    frame = secured_;
  }
  const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
  uint16_t tag = 0;
  if (tagged) {
    tag = Be16(&frame[14]);
    const uint32_t id = tag & 0xFFF;
    // VLAN 100 is tested at word 3 bit 4 of the table. Untagged frames pass this filter.
    if ((vlnctrl_ & kVlnctrlFilter) && !((vfta_[id >> 5] >> (id & 31)) & 1)) return refuse();
  }
  ReceiveMarks marks = ClassifyLocked(frame, port_.CustomTagL3(frame));
  port_.MarkReceiveOffloads(frame, marks, steer_.vxlan_port());
  marks.word0 |= secured.word0;
  marks.word2 |= secured.word2;
  if (marker_) marker_(frame, marks);
  const uint32_t queue = SteerFrameLocked(frame, marks);
  if (queue == kRefused) return refuse();
  if (port_.rsc_ != nullptr) {
    // Coalescing may take the frame, and may close contexts, written first.
    const RxQueue& q = rx_[queue];
    // Closed contexts are stored before the current frame, so that data which arrived earlier also
    // reaches the ring earlier. A frame that is kept counts as received for the caller although no
    // ring holds it yet.
    const bool held = port_.rsc_->Offer(queue, ((q.srrctl >> 25) & 7) != 0, frame,
                                        RxBufferBytes(q), coalesced_);
    for (const CoalescedFrame& c : coalesced_) StoreCoalescedLocked(c);
    coalesced_.clear();
    if (held) return true;
  }
  return StoreReceivedLocked(frame, marks, queue);
}

// A merged frame of receive coalescing, classified as any frame and marked
// with its segment count (word 0 bits 20:17).
void RingDma::StoreCoalescedLocked(const CoalescedFrame& c) {
  // Classified again for its marks only: the queue was settled when the frame was coalesced, and
  // marks.queue is not used.
  ReceiveMarks marks = ClassifyLocked(c.frame, port_.CustomTagL3(c.frame));
  port_.MarkReceiveOffloads(c.frame, marks, steer_.vxlan_port());
  // The field is 4 bits wide, so 20 segments are reported as 15 rather than spilling into the next
  // bits.
  marks.word0 |= std::min<uint32_t>(c.segments, 15) << 17;
  (void)StoreReceivedLocked(c.frame, marks, c.queue % kDmaRxQueues);
}

void RingDma::DeliverCoalesced(std::vector<CoalescedFrame>& frames) {
  // Takes mu_ itself, so it is for callers outside a delivery; ReceiveFrame calls
  // StoreCoalescedLocked directly. The list is left as it was.
  std::lock_guard lock(mu_);
  for (const CoalescedFrame& c : frames) StoreCoalescedLocked(c);
}

// A received frame into the ring of its queue, VLAN tag stripped where the
// queue strips it.
bool RingDma::StoreReceivedLocked(std::span<const uint8_t> frame, const ReceiveMarks& marks,
                                  uint32_t queue) {
  const bool tagged = frame.size() >= 18 && Be16(&frame[12]) == 0x8100;
  uint16_t tag = tagged ? Be16(&frame[14]) : 0;
  RxQueue& q = rx_[queue];
  const bool strip =
      tagged && (mac_ == kMacA ? (vlnctrl_ & kVlnctrlStripA) : (q.rxdctl & kRxdctlStrip));
  // Without stripping the tag stays in the data and the descriptor reports none, so the fault
  // would have nothing to alter.
  if (bad_tag_.load() && strip) tag = static_cast<uint16_t>(tag + 1);
  std::span<const uint8_t> stored = frame;
  const bool corrupt = corrupt_rx_.load();
  // The frame is copied only when its bytes must change. Stripping comes first, so the corrupted
  // byte is the last one stored; a 64-byte frame is stored as 60.
  if (strip || corrupt) {
    scratch_.assign(frame.begin(), frame.end());
    if (strip) scratch_.erase(scratch_.begin() + 12, scratch_.begin() + 16);
    if (corrupt) scratch_.back() ^= 0xFF;
    stored = scratch_;
  }
  const uint32_t count = q.len / 16;
  const uint32_t buffer = RxBufferBytes(q);
  // Rounded up: 1514 bytes need one 2048-byte buffer, 5000 bytes need three.
  const uint32_t needed = static_cast<uint32_t>((stored.size() + buffer - 1) / buffer);
  uint8_t* ring = Host(uint64_t{q.bah} << 32 | (q.bal & ~0x7Fu), uint64_t{count} * 16);
  // The whole frame must fit the free descriptors before anything is written, so a short ring
  // never gets part of one. This counts as missed, apart from the frames that filtering refused.
  if (!(q.rxdctl & kQueueEnable) || ring == nullptr ||
      needed > ring::RxAvailable(q.head, q.tail, count)) {
    rx_missed_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ring::RxWriteBack wb;
  wb.advanced = ((q.srrctl >> 25) & 7) != 0;
  wb.status = (strip ? ring::kRxVlan : 0) | marks.status;
  wb.errors = marks.errors;
  // An unstripped tag is still in the data, so the descriptor reports 0.
  wb.tag = strip ? tag : 0;
  wb.word0 = marks.word0;
  wb.word1 = marks.word1;
  wb.word2 = marks.word2;
  // Buffer addresses from the ring are translated through Host. The returned head is what software
  // sees at its next read of RDH.
  q.head = ring::StoreReceivedFrame([this](uint64_t p, uint64_t n) { return Host(p, n); }, ring,
                                    count, q.head, buffer, stored, wb, inverted_);
  rx_frames_.fetch_add(1, std::memory_order_relaxed);
  // The counters get the frame as it was before stripping and corruption, so its length includes
  // the VLAN tag.
  if (counter_) counter_(false, queue, frame);
  if (port_.sriov_) port_.sriov_->CountPoolFrame(false, queue, frame);
  // Added to the causes already pending, so a transmit cause not yet taken is kept.
  causes_.fetch_or(kDmaCauseRx);
  return true;
}

// ---- The port's calls (a virtual function's port has no rings of its
// own: these do nothing there) ----

void Port::SetTransmitRoute(TransmitRoute route) {
  if (dma_) dma_->SetTransmitRoute(std::move(route));
}
void Port::SetTransmitOffload(TransmitOffload offload) {
  if (dma_) dma_->SetTransmitOffload(std::move(offload));
}
void Port::SetFrameCounter(FrameCounter counter) {
  if (dma_) dma_->SetFrameCounter(std::move(counter));
}
void Port::SetReceiveMarker(ReceiveMarker marker) {
  if (dma_) dma_->SetReceiveMarker(std::move(marker));
}
void Port::SetReceiveSecurity(ReceiveSecurity security) {
  if (dma_) dma_->SetReceiveSecurity(std::move(security));
}
bool Port::ReceiveFrame(std::span<const uint8_t> frame) {
  // A port without an engine answers false, the same as for a frame that was refused or missed.
  return dma_ != nullptr && dma_->ReceiveFrame(frame);
}
Port::DmaCounters Port::dma_counters() const {
  return dma_ ? dma_->counters() : DmaCounters{};
}
uint32_t Port::TakeDmaCauses() {
  return dma_ ? dma_->TakeCauses() : 0;
}

}  // namespace sim::dovra
