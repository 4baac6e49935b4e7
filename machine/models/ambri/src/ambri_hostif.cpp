#include "sim/models/ambri_hostif.h"

#include <cstring>

#include "sim/models/ambri.h"

namespace sim::ambri {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kHicrEnable = 0x1, kHicrCommand = 0x2, kHicrStatusValid = 0x4;
constexpr uint32_t kHicrFwReset1 = 0x40, kHicrFwReset2 = 0x80, kHicrMemoryBase = 0x200;
constexpr uint32_t kFwResetDone = 1u << 18;
constexpr uint32_t kFwsmValid = 0x8000;
constexpr uint32_t kFwsmModeStarted = 4u << 1;
constexpr uint32_t kFirmwareWindowBytes = 1024;

constexpr RegisterSpec kRows[] = {
    {.offset = kFwResetStatus, .name = "FW_RESET_STATUS"},
    {.offset = kMngCtrl, .name = "MNG_CTRL", .writable = kAll},
    {.offset = kMngFuncState, .name = "MNG_FUNC_STATE"},
    {.offset = kFwsm, .name = "FWSM"},
    {.offset = kHicr,
     .name = "HICR",
     .reset = kHicrEnable | kHicrMemoryBase,
     .writable = kHicrCommand | kHicrFwReset1 | kHicrFwReset2},
    {.offset = kHostIfWindow, .name = "HOST_IF_WINDOW", .writable = kAll},
};

}  // namespace

HostInterfacePart::HostInterfacePart(AmbriDevice& device)
    : device_(device), firmware_(kFirmwareSize, 0) {}

void HostInterfacePart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void HostInterfacePart::AddFaults(FaultRegistry& f) {
  f.AddFlag("host_if.command_never_done", "a host-interface command never finishes",
            [this](bool on) { never_done_ = on; });
  f.AddFlag("host_if.fw_reset_never_done", "the firmware reset never reports done",
            [this](bool on) { fw_reset_never_done_ = on; });
}

void HostInterfacePart::Reset(HookContext&) {
  fw_window_ = -1;
  fw_loading_ = false;
}

void HostInterfacePart::Attach(RegisterFile& r) {
  r.AddMemory(kHostIfRam, kHostIfRamSize);
  r.AddMemory(kHicr + 4, kHostIfWindow - kHicr - 4);
  r.AddMemory(kHostIfWindow + 4, 0x9000 - kHostIfWindow - 4);

  AmbriDevice& d = device_;
  r.OnRead(kFwsm, [this, &d](HookContext&, Register& reg) {
    // The chipset part's bits follow its state (not a value once read).
    if (d.chipset_->active()) reg.value &= ~uint64_t{ChipsetPart::kFwsmBits};
    if (firmware_running_) reg.value |= kFwsmValid | kFwsmModeStarted;
    reg.value |= d.chipset_->FwsmBits();
  });

  r.OnWrite(kHicr, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    const uint32_t written = static_cast<uint32_t>(ev.written);
    // Bit 7 rising while bit 6 is set resets the firmware.
    if ((written & kHicrFwReset2) && !(ev.old_value & kHicrFwReset2) &&
        (ev.old_value & kHicrFwReset1)) {
      fw_loading_ = true;
      fw_window_ = -1;
      ctx.Set(kFwResetStatus, ctx.Get(kFwResetStatus) & ~kFwResetDone);
      ctx.Set(kFwsm, 0);
      if (!fw_reset_never_done_) {
        ctx.After(kFirmwareResetNs, [](HookContext& c) {
          c.Set(kFwResetStatus, c.Get(kFwResetStatus) | kFwResetDone);
          c.Set(kFwsm, kFwsmValid | kFwsmModeStarted);
        });
      }
    }
    if (!(written & kHicrCommand) || (ev.old_value & kHicrCommand)) return;
    if (!(reg.value & kHicrEnable)) return;
    if (fw_loading_) {
      FlushFirmwareWindow(ctx);
      fw_loading_ = false;
      ctx.After(kHostCommandNs, [](HookContext& c) { c.Set(kHicr, c.Get(kHicr) & ~kHicrCommand); });
      return;
    }
    commands_++;
    reg.value &= ~uint64_t{kHicrStatusValid};
    if (never_done_) return;
    ctx.After(kHostCommandNs, [this](HookContext& c) {
      std::span<uint8_t> ram(c.Memory(kHostIfRam, kHostIfRamSize), kHostIfRamSize);
      const bool ok = handler_ ? handler_(ram) : true;
      uint64_t v = c.Get(kHicr) & ~uint64_t{kHicrCommand | kHicrStatusValid};
      c.Set(kHicr, v | (ok ? kHicrStatusValid : 0));
    });
  });
  r.OnWrite(kHostIfWindow, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    FlushFirmwareWindow(ctx);
    fw_window_ = static_cast<int64_t>(reg.value);
  });
}

// The RAM shows a 1 KiB window of the firmware memory during a load.
void HostInterfacePart::FlushFirmwareWindow(HookContext& ctx) {
  if (!fw_loading_ || fw_window_ < kFirmwareBase ||
      fw_window_ + kFirmwareWindowBytes > kFirmwareBase + kFirmwareSize) {
    return;
  }
  std::memcpy(firmware_.data() + (fw_window_ - kFirmwareBase),
              ctx.Memory(kHostIfRam, kFirmwareWindowBytes), kFirmwareWindowBytes);
}

}  // namespace sim::ambri
