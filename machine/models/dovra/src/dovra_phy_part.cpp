// The PHY bus, link registers and module-cage bus of a Dovra port.
#include "dovra_phy_part.h"

#include <iterator>

#include "dovra_nvm_part.h"

namespace sim::dovra {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMacB = 2;
constexpr uint32_t kMdiBusy = 1u << 30;
constexpr uint32_t kAutocRestart = 1u << 12;
constexpr uint32_t kLinks2 = 0x04324, kPcsLinkStatus = 0x0420C, kPcsPartner = 0x0421C;

// AUTOC's and AUTOC2's reset values are the board's (AddRows).
constexpr RegisterSpec kPhyRows[] = {
    {.offset = 0x04208, .name = "PCS1GLCTL", .writable = kAll},
    {.offset = kPcsLinkStatus, .name = "PCS1GLSTA"},
    {.offset = 0x04218, .name = "PCS1GANA", .writable = kAll},
    {.offset = kPcsPartner, .name = "PCS1GANLP"},
    {.offset = kMdiCmd, .name = "MSCA", .writable = kAll},
    {.offset = kMdiData, .name = "MSRWD", .writable = 0xFFFF},
    {.offset = kAutoc, .name = "AUTOC", .writable = kAll & ~kAutocRestart},
    {.offset = kLinks, .name = "LINKS"},
    {.offset = kAutoc2, .name = "AUTOC2", .writable = kAll},
    {.offset = kAnlp1, .name = "ANLP1"},
    {.offset = kLinks2, .name = "LINKS2"},
};
// The I2C control register, where the MAC type's row places it.
constexpr RegisterSpec kI2cRow = {.name = "I2CCTL", .writable = kAll};

// On the DovraD row the lines are driven only in bit-bang mode, each pin
// unless its output-enable (active low) releases it.
void DrivenLines(const Row& r, uint32_t value, bool& scl, bool& sda) {
  scl = sda = true;
  // A row without a bit-bang enable drives both lines straight from the output bits. On a row that
  // has one, leaving it clear keeps both lines high, so the bus sees an idle master.
  if (r.i2c_bb_en == 0) {
    scl = (value & r.i2c_clk_out) != 0;
    sda = (value & r.i2c_data_out) != 0;
  } else if (value & r.i2c_bb_en) {
    scl = (value & r.i2c_clk_oe_n) || (value & r.i2c_clk_out);
    sda = (value & r.i2c_data_oe_n) || (value & r.i2c_data_out);
  }
}

}  // namespace

// Each row is copied before it is changed, since the table is constant and shared while the reset
// values belong to the board.
void PhyPart::AddRows(std::vector<RegisterSpec>& rows) const {
  const DovraDevice::Shared& s = *port_.device_.shared_;
  for (RegisterSpec spec : kPhyRows) {
    if (spec.offset == kAutoc) spec.reset = s.autoc_reset;
    if (spec.offset == kAutoc2) spec.reset = s.autoc2_reset;
    rows.push_back(spec);
  }
  RegisterSpec i2c = kI2cRow;
  i2c.offset = port_.device_.row().i2cctl;
  rows.push_back(i2c);
}

// The hooks hold this part and the Port itself, not the local reference p, so they stay valid
// after Attach returns but need both objects to outlive their use.
void PhyPart::Attach(RegisterFile& f) {
  Port& p = port_;
  // PHYs and the module bus.
  f.OnWrite(kMdiCmd, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t command = static_cast<uint32_t>(reg.value);
    // A frame that is to hang returns before anything is scheduled, so the busy bit stays as
    // written. With a count of 2, the next two frames hang and the third completes. The count is
    // not used up while mdi_never_ is on.
    if (!(command & kMdiBusy) || mdi_never_) return;
    if (mdi_stuck_cycles_ > 0) {
      mdi_stuck_cycles_--;
      return;
    }
    // The command is captured by value, so a later write to MSCA does not alter a frame under way.
    // The data register, however, is read when the cycle ends.
    ctx.After(kMdiCycleNs, [this, command](HookContext& c) { MdiCycle(c, command); });
  });
  const uint32_t i2cctl = p.device_.row().i2cctl;
  f.OnWrite(i2cctl, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    I2cWritten(ctx, static_cast<uint32_t>(reg.value));
  });
  f.OnRead(i2cctl, [this](HookContext& ctx, Register& reg) {
    reg.value = I2cRead(ctx, static_cast<uint32_t>(reg.value));
  });

  // The link.
  f.OnWrite(kAutoc, [&p](HookContext& ctx, Register&, const WriteEvent& ev) {
    // The row makes the restart bit unwritable, so it has to be taken from the written value; the
    // register does not keep it.
    if (ev.written & kAutocRestart) p.autoc_restart_ns_ = ctx.NowNs();
  });
  f.OnRead(kLinks, [&p](HookContext& ctx, Register& reg) { reg.value = p.LinksValue(ctx); });
  f.OnRead(kAnlp1, [this, &p](HookContext& ctx, Register& reg) {
    uint32_t v = 0;
    // The state bit depends on the time since training began, while the pause bits below wait for
    // autonegotiation to complete. A partner with both pause kinds adds 0xC00.
    if (p.device_.mac_type_ == kMacB && !an_state_never_ && p.TrainedFor(ctx.NowNs(), kAnStateNs))
      v |= 0x00010000;
    if (p.Link(ctx).kx_an_complete) {
      if (p.partner_.link.pause) v |= 0x400;
      if (p.partner_.link.asym_pause) v |= 0x800;
    }
    reg.value = v;
  });
  f.OnRead(kLinks2, [&p](HookContext&, Register& reg) {
    reg.value = p.partner_.medium == Medium::kBackplane && p.partner_.link.autoneg ? 0x40 : 0;
  });
  f.OnRead(kPcsLinkStatus, [&p](HookContext& ctx, Register& reg) {
    const Port::LinkState st = p.Link(ctx);
    // The 1 Gb/s fiber block reports nothing for other media or speeds. A negotiating partner
    // gives 0x10001, a fixed one 0x1.
    const bool pcs = p.partner_.medium == Medium::kFiber && st.up && st.mbps == 1000;
    reg.value = pcs ? (p.partner_.link.autoneg ? 0x10001 : 0x1) : 0;
  });
  f.OnRead(kPcsPartner, [&p](HookContext& ctx, Register& reg) {
    const Port::LinkState st = p.Link(ctx);
    uint32_t v = 0;
    if (p.partner_.medium == Medium::kFiber && st.up && st.mbps == 1000 &&
        p.partner_.link.autoneg) {
      if (p.partner_.link.pause) v |= 0x80;
      if (p.partner_.link.asym_pause) v |= 0x100;
    }
    reg.value = v;
  });
}

// With the addresses forgotten, a data frame sent without a new address frame goes to register 0.
// Fault settings survive the reset.
void PhyPart::Reset(HookContext&) {
  mdi_address_.clear();
  port_.i2c_.Reset();
}

// MDI faults are looked at when a command is written: a frame already scheduled still completes,
// and switching the fault off does not finish one that hung.
void PhyPart::AddFaults(FaultRegistry& r) {
  r.AddFlag("phy.mdi_never_completes", "an MDI frame's busy bit never clears",
            [this](bool on) { mdi_never_ = on; });
  r.Add("phy.mdi_cycles_stuck", "the next <value> MDI frames never complete",
        [this](uint64_t n) { mdi_stuck_cycles_ = static_cast<uint32_t>(n); });
  r.AddFlag("phy.autoneg_never_completes", "KX/KX4 autonegotiation never completes",
            [this](bool on) { kx_an_never_ = on; });
  r.AddFlag("phy.an_state_never_starts", "DovraB: ANLP1's autonegotiation state stays 0",
            [this](bool on) { an_state_never_ = on; });
  r.AddFlag("phy.link_never_up", "the port's link never comes up",
            [this](bool on) { link_never_up_ = on; });
  r.AddFlag("phy.loopback_ignored", "a PHY set up for its loopback sends the frames on",
            [this](bool on) { loopback_ignored_ = on; });
  r.AddFlag("phy.i2c_grant_withheld", "the QSFP+ board's module bus grant is not given",
            [this](bool on) { i2c_grant_withheld_ = on; });
}

// Ends a frame begun by a write to MSCA. Register access takes two frames: 0x40470020 selects
// register 0x0020 of device 7 on PHY 2, and 0x4C470000 then reads it. A clause-22 frame is handed
// over whole, and this routine does not touch its busy bit.
void PhyPart::MdiCycle(HookContext& ctx, uint32_t command) {
  Port& p = port_;
  if (command & kMdiClause22Start) {
    p.MdiClause22Cycle(ctx, command);
    return;
  }
  const uint32_t op = (command >> 26) & 0x3;
  const uint8_t device = (command >> 16) & 0x1F;
  const uint8_t address = (command >> 21) & 0x1F;
  const uint16_t value = static_cast<uint16_t>(command);
  Phy* chip = p.phy(address);
  const uint64_t now = ctx.NowNs();
  switch (op) {
    case 0:  // address
      // Kept per PHY and device, so frames to different targets can be interleaved. The address is
      // not advanced by an access, so repeated reads hit the same register.
      mdi_address_[{address, device}] = value;
      break;
    case 1:  // write
      // OutsidePhyAccess is asked first; when it takes the write, the chip does not see it.
      if (uint16_t v = static_cast<uint16_t>(ctx.Get(kMdiData));
          p.OutsidePhyAccess(address, device, mdi_address_[{address, device}], true, &v))
        break;
      if (chip != nullptr)
        chip->Write(now, device, mdi_address_[{address, device}],
                    static_cast<uint16_t>(ctx.Get(kMdiData)));
      break;
    case 3: {  // read
      const uint16_t reg = mdi_address_[{address, device}];
      uint16_t data = 0xFFFF;
      if (!p.OutsidePhyAccess(address, device, reg, false, &data))
        data = chip != nullptr
                   ? p.LoopbackPhyRead(address, device, reg, chip->Read(now, device, reg))
                   : 0xFFFF;
      // Read data goes in the upper half and the write data below is kept: 0x1234 read over 0x00FF
      // gives 0x123400FF.
      ctx.Set(kMdiData, static_cast<uint32_t>(data) << 16 | (ctx.Get(kMdiData) & 0xFFFF));
      break;
    }
    default:
      break;
  }
  // Reached for the unhandled operation 2 as well, so such a frame completes without effect
  // instead of leaving the driver polling.
  ctx.Set(kMdiCmd, command & ~kMdiBusy);
}

void PhyPart::I2cWritten(HookContext& ctx, uint32_t value) {
  DovraDevice& d = port_.device_;
  bool scl, sda;
  DrivenLines(d.row(), value, scl, sda);
  // The retimer is called on both sides of the drive with the same port, so the bus change must
  // stay between the two calls.
  if (d.has_retimer()) d.RetimerBeforeDrive(port_.index_, ctx.NowNs());
  port_.i2c_.Drive(ctx.NowNs(), scl, sda);
  if (d.has_retimer()) d.RetimerAfterDrive(port_.index_, ctx.NowNs());
}

uint32_t PhyPart::I2cRead(HookContext& ctx, uint32_t value) {
  const Row& r = port_.device_.row();
  bool scl, sda;
  DrivenLines(r, value, scl, sda);
  // Input bits are recomputed from the bus, so stale ones are cleared first. A line reads high
  // only when the master has released it and the other side is not holding it low, which lets a
  // driver see clock stretching and acknowledges.
  value &= ~(r.i2c_clk_in | r.i2c_data_in);
  if (scl && !port_.i2c_.holds_clock(ctx.NowNs())) value |= r.i2c_clk_in;
  if (sda && !port_.i2c_.pulls_data()) value |= r.i2c_data_in;
  return value;
}

}  // namespace sim::dovra
