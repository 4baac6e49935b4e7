#include "sim/models/ambri_mac.h"

#include "naldevids.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_phy.h"

namespace sim::ambri {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kCtrlFullDuplex = 1u << 0;
constexpr uint32_t kCtrlSignal = 1u << 19;
constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kCtrlPhyReset = 1u << 31;
constexpr uint32_t kCtrlPhyPowerDown = 1u << 24;
constexpr uint32_t kCtrlExtReload = 1u << 13;
constexpr uint32_t kEecdAutoRead = 0x200;

constexpr uint32_t kPba = 0x1000;
constexpr uint32_t kPbaRxMask = 0x3FF;
constexpr uint32_t kPacketBufferKb = 64;
constexpr uint32_t kPbaDefaultRxKb = 48;
constexpr uint32_t kRxAddrEntries = 16;
constexpr uint32_t kFifoAddress = 0x3100;
constexpr uint32_t kFifoData = 0x3110;
constexpr unsigned kTypeAmbriY = 29;
constexpr unsigned kTypeAmbriZ = 30;

constexpr RegisterSpec kRows[] = {
    {.offset = kStatus, .name = "STATUS"},
    {.offset = kCtrlExt,
     .name = "CTRL_EXT",
     .writable = kAll & ~kCtrlExtReload,
     .self_clear = kCtrlExtReload,
     .self_clear_ns = 10'000},
    {.offset = kFcAddrLow, .name = "FC_ADDR_LOW", .writable = kAll},
    {.offset = kFcAddrHigh, .name = "FC_ADDR_HIGH", .writable = kAll},
    {.offset = kFcType, .name = "FC_TYPE", .writable = kAll},
    {.offset = kImc, .name = "IMC", .writable = kAll},
    {.offset = kRctl, .name = "RCTL", .writable = kAll},
    {.offset = kFcTxTimer, .name = "FC_TX_TIMER", .writable = kAll},
    {.offset = kTxConfigWord, .name = "TX_CONFIG_WORD", .writable = kAll},
    {.offset = kRxConfigWord, .name = "RX_CONFIG_WORD"},
    {.offset = kTxCtrl, .name = "TX_CTRL", .writable = kAll},
    {.offset = kAdaptiveIfs, .name = "ADAPTIVE_IFS", .writable = kAll},
    {.offset = kLedCtrl, .name = "LED_CTRL", .writable = kAll},
    // The packet buffer split: the receive part in KB is written, the
    // transmit part (bits 16-31) is the rest of the buffer.
    {.offset = kPba,
     .name = "PBA",
     .reset = (kPacketBufferKb - kPbaDefaultRxKb) << 16 | kPbaDefaultRxKb,
     .writable = kPbaRxMask},
    {.offset = kPcsLctl, .name = "PCS_LCTL", .writable = kAll},
    {.offset = kPcsLinkStatus, .name = "PCS_LINK_STATUS"},
    {.offset = kPcsAnAdv, .name = "PCS_AN_ADV", .writable = kAll},
    {.offset = kPcsLpAbility, .name = "PCS_LP_ABILITY"},
    {.offset = kPcieCtrl, .name = "PCIE_CTRL", .writable = kAll},
};

// The receive addresses and filter tables from AmbriB on ...
constexpr RegisterSpec kTableRows[] = {
    {.offset = kFcRxThreshHigh, .name = "FC_RX_THRESH_HIGH", .writable = kAll},
    {.offset = kFcRxThreshLow, .name = "FC_RX_THRESH_LOW", .writable = kAll},
    {.offset = kMta, .name = "MTA", .writable = kAll, .count = 128},
    {.offset = kRxAddrLow, .name = "RX_ADDR", .writable = kAll, .count = 2 * kRxAddrEntries},
    {.offset = kVlanFilter, .name = "VLAN_FILTER", .writable = kAll, .count = 128},
    {.offset = kRxAddrLow16, .name = "RX_ADDR_16", .writable = kAll, .count = 2 * kRxAddrEntries},
};
// ... and at AmbriA's older offsets (16 receive addresses).
constexpr RegisterSpec kAmbriATableRows[] = {
    {.offset = 0x0160, .name = "FC_RX_THRESH_HIGH", .writable = kAll},
    {.offset = 0x0168, .name = "FC_RX_THRESH_LOW", .writable = kAll},
    {.offset = 0x0200, .name = "MTA", .writable = kAll, .count = 128},
    {.offset = 0x0040, .name = "RX_ADDR", .writable = kAll, .count = 2 * kRxAddrEntries},
    {.offset = 0x0600, .name = "VLAN_FILTER", .writable = kAll, .count = 128},
};

// CTRL; on the chipset groups bit 19 is no signal pin but the memory-error
// handling enable, read-write, and the register comes out of reset with
// full duplex set, as the register space of a present device never reads 0.
constexpr RegisterSpec kCtrlRow = {.offset = kCtrl,
                                   .name = "CTRL",
                                   .writable = kAll & ~(kCtrlReset | kCtrlSignal),
                                   .self_clear = kCtrlReset,
                                   .self_clear_ns = kResetNs};
constexpr RegisterSpec kChipsetCtrlRow = {.offset = kCtrl,
                                          .name = "CTRL",
                                          .reset = kCtrlFullDuplex,
                                          .writable = kAll & ~kCtrlReset,
                                          .self_clear = kCtrlReset,
                                          .self_clear_ns = kResetNs};

// The packet-buffer line window and sizes of AmbriZ and later (AmbriZ: 32 KB
// receive, 16 KB transmit, 4 KB third part; the later groups start from
// code 0 / empty parts).
constexpr RegisterSpec kLineWindowRows[] = {
    {.offset = kFifoAddress, .name = "FIFO_ADDR", .writable = kAll},
    {.offset = kFifoData, .name = "FIFO_DATA", .writable = kAll, .count = 4},
};
constexpr RegisterSpec kAmbriZBufferRows[] = {
    {.offset = 0x2404, .name = "RXPBS", .reset = 32, .writable = kAll},
    {.offset = 0x3404, .name = "TXPBS", .reset = 16, .writable = kAll},
    {.offset = 0x3004, .name = "THIRD_PBS", .reset = 4, .writable = kAll},
};
constexpr RegisterSpec kLaterBufferRows[] = {
    {.offset = 0x2404, .name = "RXPBS", .writable = kAll},
    {.offset = 0x3404, .name = "TXPBS", .writable = kAll},
};
// The identification word of the server groups (0: none programmed).
constexpr RegisterSpec kHardwareIdRows[] = {
    {.offset = 0x5B7C, .name = "HW_ID_LOW"},
    {.offset = 0x5B80, .name = "HW_ID_HIGH"},
};

template <size_t N>
void Append(std::vector<RegisterSpec>& rows, const RegisterSpec (&table)[N]) {
  rows.insert(rows.end(), std::begin(table), std::end(table));
}

}  // namespace

MacPart::MacPart(AmbriDevice& device, uint16_t device_id)
    : device_(device),
      old_map_(device_id == nalids::AmbriDeviceId(1, 0)),
      type_(nalids::AmbriMacTypeOf(device_id)),
      chipset_(type_ >= 19 && type_ <= 28) {}

void MacPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back(chipset_ ? kChipsetCtrlRow : kCtrlRow);
  Append(rows, kRows);
  if (old_map_) {
    Append(rows, kAmbriATableRows);
  } else {
    Append(rows, kTableRows);
  }
  if (type_ == kTypeAmbriZ) {
    Append(rows, kLineWindowRows);
    Append(rows, kAmbriZBufferRows);
  } else if (type_ > kTypeAmbriZ) {
    Append(rows, kLineWindowRows);
    Append(rows, kLaterBufferRows);
  }
  if (type_ >= kTypeAmbriY) Append(rows, kHardwareIdRows);
}

void MacPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("status.master_requests_stuck", "STATUS bit 19 stays set",
                 [this](bool on) { master_stuck_ = on; });
}

void MacPart::Attach(RegisterFile& r) {
  AmbriDevice& d = device_;
  r.OnRead(kCtrl, [&d](HookContext&, Register& reg) {
    if (d.chipset_->active()) return;
    const uint32_t v =
        static_cast<uint32_t>(reg.value & ~kCtrlSignal) | (d.signal_ ? kCtrlSignal : 0);
    reg.value = d.pci_->CtrlRead(v);
  });
  r.OnWrite(kCtrl, [&d](HookContext& ctx, Register&, const WriteEvent& ev) {
    if (ev.written & (kCtrlReset | d.server_->device_reset_bits())) {
      d.DeviceReset(ctx, static_cast<uint32_t>(ev.written));
      return;
    }
    d.pci_->CtrlWritten(static_cast<uint32_t>(ev.old_value), static_cast<uint32_t>(ctx.Get(kCtrl)),
                        d.phy_);
    d.dma_->ControlWritten(static_cast<uint32_t>(ctx.Get(kCtrl)));
    // On AmbriA to AmbriH bit 24 is a software pin's direction (AmbriB's MDIO).
    if (d.phy_ != nullptr && !d.pci_->active())
      d.phy_->SetPowerDown((ctx.Get(kCtrl) & kCtrlPhyPowerDown) != 0);
    const bool phy_reset = (ev.old_value & kCtrlPhyReset) && !(ev.written & kCtrlPhyReset);
    if (phy_reset) d.chipset_->PhyReset(ctx);
    const bool power_cycled = d.chipset_->CtrlWritten(ctx, static_cast<uint32_t>(ev.old_value),
                                                      static_cast<uint32_t>(ctx.Get(kCtrl)));
    if ((phy_reset || power_cycled) && d.phy_ != nullptr) d.phy_->HardReset();
  });
  r.OnRead(kStatus, [&d](HookContext& ctx, Register& reg) { reg.value = d.StatusValue(ctx); });
  if (chipset_) {
    r.OnWrite(kStatus, [&d](HookContext& ctx, Register&, const WriteEvent& ev) {
      d.chipset_->StatusWritten(ctx, static_cast<uint32_t>(ev.written));
    });
  }
  r.OnWrite(kPba, [](HookContext&, Register& reg, const WriteEvent&) {
    const uint32_t rx = static_cast<uint32_t>(reg.value) & kPbaRxMask;
    const uint32_t tx = rx < kPacketBufferKb ? kPacketBufferKb - rx : 0;
    reg.value = tx << 16 | rx;
  });
  r.OnWrite(kCtrlExt, [&d](HookContext& ctx, Register&, const WriteEvent& ev) {
    d.pci_->CtrlExtWritten(static_cast<uint32_t>(ctx.Get(kCtrlExt)), d.phy_);
    if (!(ev.written & kCtrlExtReload)) return;
    ctx.Set(kEecd, ctx.Get(kEecd) & ~kEecdAutoRead);
    if (!d.nvm_part_->auto_read_never_done())
      ctx.After(kAutoReadNs, [&d](HookContext& c) { d.AutoRead(c); });
  });
  if (type_ >= kTypeAmbriZ) {
    // The packet buffer behind the line window: bit 30 of the address
    // register loads the 16-byte line into the data registers, bit 31
    // stores them; the line is named by the address bits below bit 30.
    r.OnWrite(kFifoAddress, [this](HookContext& ctx, Register&, const WriteEvent& ev) {
      const uint32_t line = static_cast<uint32_t>(ev.written) & 0x3FFFFFF0u;
      if (ev.written & 0x40000000u) {
        const auto it = packet_lines_.find(line);
        for (uint32_t k = 0; k < 4; ++k) {
          ctx.Set(kFifoData + 4 * k, it != packet_lines_.end() ? it->second[k] : 0);
        }
      }
      if (ev.written & 0x80000000u) {
        auto& words = packet_lines_[line];
        for (uint32_t k = 0; k < 4; ++k) {
          words[k] = static_cast<uint32_t>(ctx.Get(kFifoData + 4 * k));
        }
      }
    });
  }
}

// ---- Statistics ----

namespace {
constexpr uint32_t kStatisticsWords = 64;
constexpr uint32_t kStatisticsTail = 0x4128;  // 0x4128-0x4138, after STATISTICS_2
constexpr uint32_t kStatisticsTailWords = 5;
constexpr RegisterSpec kStatisticsRows[] = {
    {.offset = kStatistics, .name = "STATISTICS", .clear_on_read = kAll, .count = kStatisticsWords},
    {.offset = kStatisticsTail,
     .name = "STATISTICS_3",
     .clear_on_read = kAll,
     .count = kStatisticsTailWords},
};
}  // namespace

void StatisticsPart::AddRows(std::vector<RegisterSpec>& rows) const {
  Append(rows, kStatisticsRows);
}

}  // namespace sim::ambri
