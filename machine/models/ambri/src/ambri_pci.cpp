/*
 * Supplies behaviour that depends on the MAC type: older register offsets and their aliases, the
 * fiber link, MDIO driven by hand through CTRL pins, transmit FIFO pointers, EECD size bits and an
 * I/O window onto the registers. The constructor settles the type and board kind, and AddRows and
 * Attach then declare and hook what that type has. Control writes feed ctrl_ and the MDIO decoder,
 * whose output CtrlRead reports. The link is not stored but worked out from ctrl_, txcw_, the
 * partner and the time passed.
 */
#include "sim/models/ambri_pci.h"

#include <algorithm>

#include <string>

#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/ambri.h"


namespace sim::ambri {

namespace {

constexpr uint32_t kCtrlFullDuplex = 1u << 0;
constexpr uint32_t kCtrlSetLinkUp = 1u << 6;
constexpr uint32_t kCtrlLedLevel = 1u << 18;
constexpr uint32_t kCtrlSignal = 1u << 19;
constexpr uint32_t kCtrlMdio = 1u << 20;
constexpr uint32_t kCtrlMdc = 1u << 21;
constexpr uint32_t kCtrlLedOutput = 1u << 22;
constexpr uint32_t kCtrlMdioOut = 1u << 24;
constexpr uint32_t kCtrlMdcOut = 1u << 25;
constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kCtrlExtPin4 = 1u << 4;
constexpr uint32_t kCtrlExtPin4Out = 1u << 8;
constexpr uint32_t kTxcwAutoneg = 1u << 31;
constexpr uint32_t kRxcwConfig = 1u << 29;
constexpr uint32_t kRxcwSynch = 1u << 30;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kEecdAutoRead = 1u << 9;
// The same bit as kEecdAutoRead. On kAmbriD to kAmbriF2 it reports the size, so eecd_taken_over
// claims it from the NVM part.
constexpr uint32_t kEecdMicrowireLarge = 1u << 9;
constexpr uint32_t kEecdLarge = 1u << 10;
constexpr uint32_t kEecdSpi = 1u << 13;
constexpr uint32_t kPbaRxMask = 0x3FF;
constexpr uint32_t kPacketBufferUnits = 64 * 1024 / 8;
constexpr uint32_t kFifoBusyGap = 2;
constexpr uint32_t kUnset = 0xFFFFFFFF;
// The order matters: AddRows names the registers by the same index, and FifoPointer treats 1 and 3
// as the tails.
constexpr uint32_t kFifoRegs[4] = {kTxFifoHead, kTxFifoTail, kTxFifoSavedHead, kTxFifoSavedTail};

constexpr unsigned kAmbriA = 1, kAmbriB = 2, kAmbriC = 3, kAmbriD = 4, kAmbriE2 = 6, kAmbriF2 = 8,
                   kAmbriG = 9, kAmbriH2 = 12;

// Listed device ids are fiber boards, and so is any id of type kAmbriA.
bool IsFiberId(uint16_t id) {
  using nalids::AmbriDeviceId;
  for (uint16_t f : {AmbriDeviceId(2, 1), AmbriDeviceId(3, 1), AmbriDeviceId(5, 1),
                     AmbriDeviceId(6, 1), AmbriDeviceId(6, 2), AmbriDeviceId(7, 1),
                     AmbriDeviceId(8, 1), AmbriDeviceId(8, 2), AmbriDeviceId(8, 5)}) {
    if (id == f) return true;
  }
  return nalids::AmbriMacTypeOf(id) == kAmbriA;
}


// Link compares this time with an_start_ns_, which the transmit config hook takes from
// ctx.NowNs(), so both must follow the same clock.
uint64_t Now() {
  return Clock::Get().NowNs();
}

}  // namespace

PciPart::PciPart(uint16_t device_id, Params& params) {
  type_ = nalids::AmbriMacTypeOf(device_id);
  // An inactive part leaves here without reading fiber_partner.
  if (!active()) return;
  fiber_ = IsFiberId(device_id);
  const std::string partner = params.String("fiber_partner", "autonegotiating");
  if (partner == "autonegotiating") {
    partner_ = FiberPartner::kAutonegotiating;
  } else if (partner == "idle") {
    partner_ = FiberPartner::kIdle;
  } else if (partner == "none") {
    partner_ = FiberPartner::kAbsent;
  } else {
    params.Fail("fiber_partner", "expected \"autonegotiating\", \"idle\" or \"none\"");
  }
  if (!fiber_ && partner != "autonegotiating")
    params.Fail("fiber_partner", "a copper board has no fiber partner");
  // A marker is needed because 0 is a valid pointer value.
  for (uint32_t& w : fifo_written_) w = kUnset;
}

// AmbriA's registers at its older offsets, with the bits each implements
// (the ring bases 4 KB aligned, 12 bits of ring length).
struct OldOffsetRow {
  uint32_t offset;
  const char* name;
  // Becomes the row's writable mask; 0x000FFF80, for example, keeps a ring length a multiple of
  // 128 bytes.
  uint32_t bits;
};
constexpr OldOffsetRow kAmbriAOldRows[] = {
    {0x0108, "RDTR_OLD", 0x0000FFFF},   {0x0110, "RDBAL_OLD", 0xFFFFF000},
    {0x0114, "RDBAH_OLD", 0xFFFFFFFF},  {0x0118, "RDLEN_OLD", 0x000FFF80},
    {0x0120, "RDH_OLD", 0x0000FFFF},    {0x0128, "RDT_OLD", 0x0000FFFF},
    {0x0138, "RDBAL1_OLD", 0xFFFFF000}, {0x013C, "RDBAH1_OLD", 0xFFFFFFFF},
    {0x0140, "RDLEN1_OLD", 0x000FFF80}, {0x0148, "RDH1_OLD", 0x0000FFFF},
    {0x0150, "RDT1_OLD", 0x0000FFFF},   {0x0160, "FC_RX_THRESH_HIGH", 0x0000FFF8},
    {0x0168, "FC_RX_THRESH_LOW", 0x8000FFF8}, {0x0420, "TDBAL_OLD", 0xFFFFF000},
    {0x0424, "TDBAH_OLD", 0xFFFFFFFF},  {0x0428, "TDLEN_OLD", 0x000FFF80},
    {0x0430, "TDH_OLD", 0x0000FFFF},    {0x0438, "TDT_OLD", 0x0000FFFF},
    {0x0440, "TIDV_OLD", 0x0000FFFF},
};

// AmbriA's multicast and VLAN tables also answer at the later map's
// offsets: an access there reaches the same entry at the older offset.
struct AliasBlock {
  uint32_t later;
  uint32_t older;
  const char* name;
};
constexpr AliasBlock kAmbriAAliases[] = {
    {0x5200, 0x0200, "MTA_LATER"},
    {0x5600, 0x0600, "VLAN_FILTER_LATER"},
};
// 128 entries of 4 bytes span 0x200, so 0x5200-0x53FF maps onto 0x0200-0x03FF.
constexpr uint32_t kAliasEntries = 128;

void PciPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active()) return;
  constexpr uint64_t kAll = 0xFFFFFFFF;
  if (type_ == kAmbriA) {
    for (const AliasBlock& a : kAmbriAAliases) {
      rows.push_back({.offset = a.later, .name = a.name, .writable = kAll, .count = kAliasEntries});
    }
    for (const OldOffsetRow& o : kAmbriAOldRows) {
      // If the offset is already declared, that row's writable mask is narrowed or widened instead
      // of adding a second row. This works only for rows added before this call.
      auto it = std::find_if(rows.begin(), rows.end(),
                             [&o](const RegisterSpec& r) { return r.offset == o.offset; });
      if (it != rows.end()) {
        it->writable = o.bits;
      } else {
        rows.push_back({.offset = o.offset, .name = o.name, .writable = o.bits});
      }
    }
  }
  // Reset is not writable, so it never stays set in the register; the hook in Attach looks for it
  // in ev.written.
  if (type_ == kAmbriE2 || type_ == kAmbriF2)
    rows.push_back({.offset = kCtrlDup, .name = "CTRL_DUP", .writable = kAll & ~kCtrlReset});
  if (type_ >= kAmbriG) {
    static constexpr const char* kNames[4] = {"TX_FIFO_HEAD", "TX_FIFO_TAIL", "TX_FIFO_SAVED_HEAD",
                                              "TX_FIFO_SAVED_TAIL"};
    for (uint32_t i = 0; i < 4; i++) {
      // 13 bits cover the 8192 units of 8 bytes in the 64 KB packet buffer.
      rows.push_back({.offset = kFifoRegs[i], .name = kNames[i], .writable = 0x1FFF});
    }
  }
}

void PciPart::Attach(RegisterFile& regs) {
  // The hook keeps its own copy, so device_reset_ has to be set before Attach; a later change
  // would not reach it.
  const std::function<void(HookContext&, uint32_t)> reset = device_reset_;
  if (!active()) return;
  if (type_ == kAmbriA) {
    for (const AliasBlock& a : kAmbriAAliases) {
      // Skips an alias whose row is not the one declared at that offset.
      if (regs.Find(a.name) != a.later) continue;
      const uint32_t older = a.older;
      regs.OnRead(a.later, [older](HookContext& ctx, Register& reg) {
        // Nothing is kept at the later offset. Entry 5 of the 0x5200 block reads 0x0214, and the
        // write hook stores to the same place.
        reg.value = ctx.Get(older + 4 * reg.index);
      });
      regs.OnWrite(a.later, [older](HookContext& ctx, Register& reg, const WriteEvent&) {
        ctx.Set(older + 4 * reg.index, reg.value);
      });
    }
  }
  if (type_ == kAmbriE2 || type_ == kAmbriF2) {
    regs.OnWrite(kCtrlDup, [reset](HookContext& ctx, Register&, const WriteEvent& ev) {
      if (ev.written & kCtrlReset) reset(ctx, static_cast<uint32_t>(ev.written));
    });
  }
  if (fiber_) {
    regs.OnWrite(kTxConfigWord, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
      txcw_ = static_cast<uint32_t>(reg.value);
      // Every write restarts the autonegotiation timer, even one that repeats the old value.
      an_start_ns_ = ctx.NowNs();
    });
    regs.OnRead(kRxConfigWord, [this](HookContext&, Register& reg) {
      const FiberPartner p = partner_;
      uint32_t v = static_cast<uint32_t>(reg.value) & ~(kRxcwConfig | kRxcwSynch);
      // An idle partner still gives synchronization; config needs one that autonegotiates.
      if (p != FiberPartner::kAbsent) v |= kRxcwSynch;
      if (p == FiberPartner::kAutonegotiating) v |= kRxcwConfig;
      reg.value = v;
    });
  }
  if (type_ >= kAmbriG) {
    for (uint32_t i = 0; i < 4; i++) {
      regs.OnRead(kFifoRegs[i], [this, i](HookContext& ctx, Register& reg) {
        reg.value = FifoPointer(i, static_cast<uint32_t>(ctx.Get(0x1000)));
      });
      regs.OnWrite(kFifoRegs[i], [this, i](HookContext& ctx, Register& reg, const WriteEvent&) {
        if (ctx.Get(kTxCtrl) & kTctlEnable) return;  // the transmitter owns them
        // The pointer and the running total are recorded together, so FifoPointer moves it only by
        // frames sent after this write.
        fifo_written_[i] = static_cast<uint32_t>(reg.value);
        fifo_sent_at_write_[i] = fifo_sent_;
      });
    }
  }
}

// Pointers count units of 8 bytes, and the transmit FIFO begins where the receive share of the
// packet buffer ends. A pba of 48 gives start 6144 and size 2048; an unwritten pointer after 2100
// units sent reads 6144 + 52 = 6196.
uint32_t PciPart::FifoPointer(uint32_t index, uint32_t pba) const {
  const uint32_t start = (pba & kPbaRxMask) * 128;
  // A receive share that fills the buffer gives size 0, which must skip the modulo below.
  const uint32_t size = start < kPacketBufferUnits ? kPacketBufferUnits - start : 0;
  const uint32_t base = fifo_written_[index] == kUnset ? start : fifo_written_[index];
  uint64_t value = base;
  if (size != 0) {
    // A written pointer that lies below the FIFO's start is counted from the start.
    const uint64_t from =
        (base >= start ? base - start : 0) + fifo_sent_ - fifo_sent_at_write_[index];
    value = start + from % size;
  }
  // A busy FIFO: the tails run ahead of the heads.
  if (fifo_busy_ && (index == 1 || index == 3)) value += kFifoBusyGap;
  return static_cast<uint32_t>(value);
}

void PciPart::FrameSent(std::span<const uint8_t> frame) {
  if (!active() || type_ < kAmbriG) return;
  // Adds 16 bytes to the frame and rounds up to a multiple of 16: a 60-byte frame takes 80 bytes,
  // or 10 units.
  fifo_sent_ += ((frame.size() + 0x1F) & ~size_t{0xF}) / 8;
}

void PciPart::Reset(HookContext&) {
  ctrl_ = 0;
  txcw_ = 0;
  an_start_ns_ = Now();
  mdio_ = MdioDecoder{};
  phy_held_ = false;
  for (uint32_t& w : fifo_written_) w = kUnset;
  // fifo_sent_ runs on across a reset, so each baseline moves up to it; otherwise the pointers
  // would not return to the FIFO's start.
  for (uint64_t& s : fifo_sent_at_write_) s = fifo_sent_;
}

uint32_t PciPart::CtrlRead(uint32_t value) const {
  if (!active()) return value;
  if (fiber_) {
    const bool signal = partner_ != FiberPartner::kAbsent;
    // AmbriB and AmbriC see the signal as a low input, the others high.
    const bool low_active = type_ == kAmbriB || type_ == kAmbriC;
    value &= ~kCtrlSignal;
    // With a signal present the bit is left clear on AmbriB and AmbriC and set on the others;
    // without one it is the reverse.
    if (signal != low_active) value |= kCtrlSignal;
  }
  // Applies while software has the data pin as an input, so that it reads the line and not its own
  // last output.
  if (type_ == kAmbriB && !(value & kCtrlMdioOut)) {
    value &= ~kCtrlMdio;
    // An undriven line reads 1, so a PHY that does not answer yields all ones.
    if (!mdio_.driving || mdio_.level) value |= kCtrlMdio;
  }
  return value;
}

void PciPart::CtrlWritten(uint32_t old_value, uint32_t value, PhyBus* bus) {
  if (!active()) return;
  // Recorded for each active type because Link takes forced link and duplex from it; the rest
  // concerns AmbriB alone.
  ctrl_ = value;
  if (type_ != kAmbriB) return;
  // A clock edge counts only when the clock pin is also set as an output.
  const bool rising = !(old_value & kCtrlMdc) && (value & kCtrlMdc) && (value & kCtrlMdcOut);
  if (!rising) return;
  // The level on the line: software's while it drives, the decoder's during an answer, otherwise
  // 1.
  const bool mdio =
      (value & kCtrlMdioOut) ? (value & kCtrlMdio) != 0 : !mdio_.driving || mdio_.level;
  // A held PHY is passed as null: the decoder keeps step with the frame, but reads go unanswered
  // and writes are dropped.
  mdio_.Rise(mdio, phy_held_ ? nullptr : bus);
}

void PciPart::CtrlExtWritten(uint32_t value, PhyBus* bus) {
  if (type_ != kAmbriB) return;
  // Pin 4 holds the PHY when it is an output driven low; as an input it counts as released.
  const bool held = (value & kCtrlExtPin4Out) && !(value & kCtrlExtPin4);
  // The PHY is reset on the release, not when the pin goes low.
  if (phy_held_ && !held && bus != nullptr) bus->HardReset();
  phy_held_ = held;
}

// Called once per rising clock edge with the level on the line. A frame passes through preamble,
// start, a 12-bit header and then a read or write phase, and each exit returns to the preamble.
void PciPart::MdioDecoder::Rise(bool mdio, PhyBus* bus) {
  switch (state) {
    case State::kPreamble:
      if (mdio) {
        ones++;
      } else {
        // A 0 after 32 or more ones is the first start bit; after fewer, the count begins again.
        state = ones >= 32 ? State::kStart : State::kPreamble;
        ones = 0;
      }
      return;
    case State::kStart:
      // The second start bit must be 1.
      state = mdio ? State::kHeader : State::kPreamble;
      bits = 0;
      shift = 0;
      return;
    case State::kHeader: {
      shift = shift << 1 | (mdio ? 1 : 0);
      if (++bits < 12) return;
      // The header holds 2 operation bits, 5 PHY bits and 5 register bits: 0x822 is a read (2) of
      // PHY 1, register 2.
      const uint32_t op = shift >> 10;
      phy = static_cast<uint8_t>((shift >> 5) & 0x1F);
      reg = static_cast<uint8_t>(shift & 0x1F);
      bits = 0;
      shift = 0;
      if (op == 0x2) {
        uint16_t value = 0xFFFF;
        // The PHY is read as soon as the header is complete, so the value is fixed before its
        // first bit goes out. An unanswered read leaves the line undriven.
        answering = bus != nullptr && bus->Read(phy, reg, &value);
        data = value;
        edge = 0;
        state = State::kRead;
      } else if (op == 0x1) {
        state = State::kWrite;
      } else {
        state = State::kPreamble;
      }
      return;
    }
    case State::kRead:
      edge++;
      if (edge == 1) {
        driving = answering;
        level = false;  // the turnaround's 0
      } else if (edge <= 17) {
        // Edge 2 presents bit 15 and edge 17 presents bit 0.
        level = (data >> (17 - edge)) & 1;
      } else {
        driving = false;
        state = State::kPreamble;
        // The edge that releases the line may already belong to the next preamble, so its level is
        // counted.
        ones = mdio ? 1 : 0;
      }
      return;
    case State::kWrite:
      shift = shift << 1 | (mdio ? 1 : 0);
      // 2 turnaround bits and 16 data bits; the cast below drops the turnaround.
      if (++bits < 18) return;
      if (bus != nullptr) bus->Write(phy, reg, static_cast<uint16_t>(shift));
      state = State::kPreamble;
      ones = 0;
      return;
  }
}

uint32_t PciPart::EecdBits(uint32_t nvm_words, bool spi, uint32_t address_bits) const {
  // These types report size in bit 9, set from 256 words up, and ignore the spi argument.
  if (type_ >= kAmbriD && type_ <= kAmbriF2) return nvm_words >= 256 ? kEecdMicrowireLarge : 0;
  if (type_ >= kAmbriG && type_ <= kAmbriH2) {
    // SPI parts are judged by address width, so 8 bits is small and 16 is large; Microwire parts
    // by word count.
    const bool large = spi ? address_bits > 8 : nvm_words >= 256;
    return (spi ? kEecdSpi : 0) | (large ? kEecdLarge : 0);
  }
  return 0;
}

// Names the bits for which EecdBits alone decides. The NVM part clears them from its own value
// before adding the result, so both methods must cover the same type ranges.
uint32_t PciPart::eecd_taken_over() const {
  if (type_ >= kAmbriD && type_ <= kAmbriF2) return kEecdAutoRead | kEecdSpi;
  if (type_ >= kAmbriG && type_ <= kAmbriH2) return kEecdAutoRead | kEecdSpi;
  return 0;
}

PciPart::FiberLink PciPart::Link() const {
  FiberLink link;
  if (partner_ == FiberPartner::kAbsent) return link;
  const uint32_t ctrl = ctrl_;
  // Forced link needs only a partner that is present, even an idle one, and takes its duplex from
  // CTRL.
  if (ctrl & kCtrlSetLinkUp) {
    link.up = true;
    link.full_duplex = (ctrl & kCtrlFullDuplex) != 0;
    return link;
  }
  // Otherwise three things must hold: autonegotiation requested, a partner that takes part, and
  // kFiberAnNs passed since the last start. The result is full duplex.
  if ((txcw_ & kTxcwAutoneg) && partner_ == FiberPartner::kAutonegotiating &&
      Now() - an_start_ns_ >= kFiberAnNs) {
    link.up = true;
    link.full_duplex = true;
  }
  return link;
}

void PciPart::SetFiberPartner(FiberPartner partner) {
  partner_ = partner;
  // Restarts the timer, so a new partner also needs the full negotiation time.
  an_start_ns_ = Now();
}

// AmbriA, AmbriB and AmbriC's fiber boards light the LED with the pin high,
// the others with it low.
bool PciPart::LedLit(uint32_t ctrl) const {
  if (!(ctrl & kCtrlLedOutput)) return false;
  const bool high_lit = type_ == kAmbriA || type_ == kAmbriB || (type_ == kAmbriC && fiber_);
  // Lit when the pin level matches the board's polarity; a pin that is not an output was ruled out
  // above.
  return ((ctrl & kCtrlLedLevel) != 0) == high_lit;
}

// Offset 0 holds a register address and offset 4 accesses that register: write 0x8 at 0, and a
// read at 4 returns register 0x8. Sizes other than 4 read 0 and are not counted.
uint64_t PciPart::IoWindow::Read(uint64_t offset, unsigned size) {
  if (size != 4) return 0;
  accesses++;
  if (offset == 0) return address;
  // The address is checked here and not when it is stored, so an out-of-range one can be written
  // and read back but reaches no register.
  if (offset != 4 || regs == nullptr || address >= kRegisterSize) return 0;
  return regs->Read(address, 4);
}

void PciPart::IoWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  if (size != 4) return;
  accesses++;
  if (offset == 0) {
    address = static_cast<uint32_t>(value);
  } else if (offset == 4 && regs != nullptr && address < kRegisterSize) {
    regs->Write(address, 4, value);
  }
}

}  // namespace sim::ambri

namespace sim::ambri {

void PciPart::AddFaults(FaultRegistry& faults) {
  // Affects only what the two tail registers read back, through FifoPointer; frames are still
  // counted as usual.
  faults.AddFlag("pci.tx_fifo_busy", "the transmit FIFO's tail reads ahead of its head",
                 [this](bool on) { SetTxFifoBusy(on); });
}

}  // namespace sim::ambri
