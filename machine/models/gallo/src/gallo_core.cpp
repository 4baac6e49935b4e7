// The Gallo model's global registers.
#include <iterator>

#include "sim/models/gallo.h"

namespace sim::gallo {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;

// Each row describes one register or a run of count consecutive ones. The masks matter to the
// hooks below: DMA_CONTROL leaves the busy and reset-request bits out of its writable mask, so a
// reset request has to be seen in the written value and the busy bits are changed by the fault
// code.
constexpr RegisterSpec kRows[] = {
    {.offset = Off(kControl), .name = "CONTROL"},
    {.offset = Off(kLoopback), .name = "LOOPBACK", .writable = kAll},
    {.offset = Off(kScratch7), .name = "SCRATCH7", .writable = kAll},
    {.offset = Off(kFaultGroups[0]), .name = "FAULT_GROUP0", .count = 4},
    {.offset = Off(kFaultGroups[1]), .name = "FAULT_GROUP1", .count = 4},
    {.offset = Off(kFaultGroups[2]), .name = "FAULT_GROUP2", .count = 4},
    {.offset = Off(kMacLow), .name = "MAC_LOW", .writable = kAll},
    {.offset = Off(kMacHigh), .name = "MAC_HIGH", .writable = kAll},
    {.offset = Off(kDglortMap), .name = "DGLORT_MAP", .writable = kAll, .count = 8},
    {.offset = Off(kDglortDecoder), .name = "DGLORT_DECODER", .writable = kAll, .count = 8},
    {.offset = Off(kVsiRegs10), .name = "VSI_REGS10", .writable = kAll, .count = 64 * 16},
    {.offset = Off(kVsiRegs32), .name = "VSI_REGS32", .writable = kAll, .count = 64 * 32},
    {.offset = Off(kRateLimiters), .name = "RATE", .writable = kAll, .count = 0xC0},
    {.offset = Off(kRssControl), .name = "RSS_CONTROL", .writable = kAll, .count = 65},
    {.offset = Off(kDmaControl),
     .name = "DMA_CONTROL",
     .writable = kAll & ~kDmaBusy & ~kDmaResetRequest},
    {.offset = Off(kSwitchStatus), .name = "SWITCH_STATUS", .reset = kSwitchReady},
    {.offset = Off(kDmaSettings5), .name = "DMA_SETTINGS", .writable = kAll, .count = 3},
    {.offset = Off(kTxQueueMap), .name = "TX_QUEUE_MAP", .writable = 0xFF, .count = kQueueMapSlots},
    {.offset = Off(kRxQueueMap), .name = "RX_QUEUE_MAP", .writable = 0xFF, .count = kQueueMapSlots},
    {.offset = Off(kGlobalCounters), .name = "GLOBAL_COUNTERS", .count = 8},
    {.offset = Off(kDmaMaskHigh), .name = "DMA_MASK_HIGH", .writable = kAll},
    {.offset = Off(kResetStatus), .name = "RESET_STATUS", .reset = kResetComplete},
    {.offset = Off(kVlanTable), .name = "VLAN_TABLE", .writable = kAll, .count = 128 * kVlanVsis},
    {.offset = Off(kPlatformFlag), .name = "PLATFORM_FLAG"},
};

}  // namespace

void CorePart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

// Installs the side effects of register writes. The hooks run long after this method returns, so
// they hold this and read the fault flags at the time of each write.
void CorePart::Attach(RegisterFile& regs) {
  // Switch loopback takes unless it is faulted.
  regs.OnWrite(Off(kLoopback), [this](HookContext&, Register& reg, const WriteEvent&) {
    // The complement is taken in 64 bits so that the upper half of the mask stays set.
    if (loopback_never_takes.load()) reg.value = reg.value & ~uint64_t{kSwitchLoopback};
  });
  // Writing the valid bit to a group's function word clears the group.
  for (uint32_t g : kFaultGroups) {
    // g is captured by value because the loop variable is gone by the time the hook runs.
    regs.OnWrite(Off(g), [g](HookContext& ctx, Register& reg, const WriteEvent& ev) {
      // Index 3 is the last of the group's four words. A write to words 0 to 2, or one without the
      // valid bit, leaves the record in place.
      if (reg.index != 3 || !(ev.written & kFaultValid)) return;
      for (uint32_t i = 0; i < 4; ++i) ctx.Set(Off(g + i), 0);
    });
  }
  // The DMA reset: queues stop, the completion bit drops and returns.
  regs.OnWrite(Off(kDmaControl), [this](HookContext& ctx, Register&, const WriteEvent& ev) {
    // Tests the written value, since the request bit is outside the writable mask.
    if (!(ev.written & kDmaResetRequest)) return;
    device_.queues().ResetEngine(ctx);
    ctx.Set(Off(kResetStatus), ctx.Get(Off(kResetStatus)) & ~uint64_t{kResetComplete});
    // The complete bit has already dropped here, so leaving early keeps it clear. The flag is read
    // at the request: turning the fault off later does not finish that reset, and a new request is
    // needed.
    if (reset_never_completes.load()) return;
    // Uses the context passed to the callback, because the outer ctx is a reference belonging to
    // the write that has ended by then.
    ctx.After(kResetNs, [](HookContext& later) {
      later.Set(Off(kResetStatus), later.Get(Off(kResetStatus)) | kResetComplete);
    });
  });
}

// Sets the registers whose start values depend on the device's configuration, which the constant
// table cannot hold. A nonzero platform flag also keeps the switch manager silent, because
// MailboxPart::SmService returns early on it.
void CorePart::Reset(HookContext& ctx) {
  const Config& c = device_.config();
  ctx.Set(Off(kControl), c.bar4_access ? kBar4Access : 0);
  ctx.Set(Off(kPlatformFlag), c.platform_flag);
}

// Two kinds of fault are registered. The first two set flags that the write hooks consult, so they
// show at the next write: a loopback bit already stored stays until then. The others act on
// registers or post a record as soon as they are triggered.
void CorePart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("core.reset_never_completes",
                 "a DMA reset request never sets the reset-complete bit",
                 [this](bool on) { reset_never_completes = on; });
  faults.AddFlag("core.loopback_never_takes", "the switch-loopback bit of register 1 stays 0",
                 [this](bool on) { loopback_never_takes = on; });
  faults.AddFlag("core.dma_busy", "the DMA-busy bits 0x88 of 0x20C3 stay set", [this](bool on) {
    RegisterFile& r = device_.registers();
    // Reads the register first so that only the busy bits change and the driver's other settings
    // survive.
    const uint64_t v = r.Peek(Off(kDmaControl));
    r.Poke(Off(kDmaControl), on ? v | kDmaBusy : v & ~uint64_t{kDmaBusy});
  });
  faults.Add("core.fault_record",
             "group value - 1 (0x8, 0x10, 0x1C) holds a PF fault record of type 0x21",
             [this](uint64_t group) {
               // Accepts 1 to 3 and ignores the rest; 0 would wrap around in the subtraction
               // below. A value of 2 posts to group index 1.
               if (group == 0 || group > 3) return;
               device_.PostFault(static_cast<uint32_t>(group - 1), 0x0000012345678000ull,
                                 0xD00D, 0x4000 | 0x21);
             });
  faults.AddFlag("core.switch_not_ready", "0x20C4 lacks the switch-ready bit", [this](bool on) {
    // Replaces the whole word, not just one bit. Turning the fault off puts back the same value
    // the table gives as reset.
    device_.registers().Poke(Off(kSwitchStatus), on ? 0 : kSwitchReady);
  });
}

}  // namespace sim::gallo
