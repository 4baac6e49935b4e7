// The Bexo model's system control block: status, acknowledge, command and
// interrupt control bytes, the general pointer, PORT, general control and
// status, and the command unit that walks the CB list.
#include <algorithm>
#include <cstring>

#include "sim/models/bexo.h"

namespace sim::bexo {

namespace {

// Turns register writes into work on guest memory. A write to the command byte reaches Command(),
// which splits it between the command unit and the receive unit; the command unit walks its CB
// list to the end inside that same register write. Transmitted frames, receive commands and
// statistics commands leave through hooks_. mu_ guards the loaded configuration, the station
// address, the resume point and the fault flags, and is released before any hook runs, so a hook
// may call the locking accessors.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A CB starts with a status word at 0, a command word at 2 and the link to the next CB at 4;
// parameters follow at 8.
constexpr uint32_t kCbHeader = 8;
constexpr uint32_t kTransmitFrameOffset = 16;
constexpr uint16_t kCbInterrupt = 0x2000;
constexpr uint16_t kByteCountMask = 0x3FFF;

}  // namespace

ScbPart::ScbPart(const Config& config, DmaWindow dma, UnitHooks& hooks)
    : config_(config), dma_(std::move(dma)), hooks_(hooks) {}

void ScbPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back({.offset = kScbStatus, .name = "SCB_STATUS", .width = 1});
  rows.push_back({.offset = kScbAck, .name = "SCB_ACK", .width = 1, .w1c = 0xFF});
  rows.push_back({.offset = kScbCommand, .name = "SCB_COMMAND", .width = 1, .writable = 0xFF});
  rows.push_back(
      {.offset = kScbIntControl, .name = "SCB_INT_CONTROL", .width = 1, .writable = 0xFF});
  rows.push_back({.offset = kScbPointer, .name = "SCB_POINTER", .writable = 0xFFFFFFFF});
  rows.push_back({.offset = kPort, .name = "PORT", .writable = 0xFFFFFFFF});
  rows.push_back(
      {.offset = kGeneralControl, .name = "GENERAL_CONTROL", .width = 1, .writable = 0xFF});
  // The low three bits of the security type land in bits 3 to 5: type 5 gives 0x40 | 0x28 = 0x68.
  rows.push_back({.offset = kGeneralStatus,
                  .name = "GENERAL_STATUS",
                  .width = 1,
                  .reset = static_cast<uint64_t>(0x40 | (config_.security_type & 7) << 3)});
}

void ScbPart::Attach(RegisterFile& regs) {
  regs.OnRead(kScbStatus, [this](HookContext& ctx, Register&) {
    if (hooks_.status_read) hooks_.status_read(ctx);
  });
  regs.OnWrite(kScbCommand, [this](HookContext& ctx, Register&, const WriteEvent& e) {
    const auto command = static_cast<uint8_t>(e.written);
    bool never_taken = false;
    {
      // The flag is copied out in a scope of its own because Command() takes mu_ again further
      // down.
      std::lock_guard lock(mu_);
      never_taken = never_taken_;
    }
    if (never_taken) return;  // the byte keeps the command
    // Cleared before the command runs, so hooks called from it already see the byte as 0. Unknown
    // commands are taken in the same way.
    ctx.Set(kScbCommand, 0);
    Command(ctx, command);
  });
  regs.OnWrite(kScbIntControl, [this](HookContext& ctx, Register&, const WriteEvent& e) {
    bool silent = false;
    {
      std::lock_guard lock(mu_);
      silent = software_silent_;
    }
    if ((e.written & kIntSoftware) && !silent) Acknowledge(ctx, kAckSoftware);
  });
  regs.OnWrite(kPort, [this](HookContext& ctx, Register&, const WriteEvent& e) {
    PortWritten(ctx, static_cast<uint32_t>(e.written));
  });
}

void ScbPart::Reset(HookContext&) {
  std::lock_guard lock(mu_);
  // Only the resume point is cleared; the configuration map, station address and executed count
  // carry over.
  cu_current_ = 0;
}

void ScbPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("scb.command_never_taken", "the SCB command byte never reads 0 again",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   never_taken_ = on;
                 });
  faults.AddFlag("scb.software_interrupt_silent",
                 "a software interrupt request never shows in the acknowledge byte",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   software_silent_ = on;
                 });
  faults.AddFlag("port.self_test_fails", "the self-test writes a non-zero result",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   self_test_fails_ = on;
                 });
  faults.AddFlag("port.zero_signature", "the self-test writes a zero ROM signature",
                 [this](bool on) {
                   std::lock_guard lock(mu_);
                   zero_signature_ = on;
                 });
}

std::array<uint8_t, 32> ScbPart::config_map() {
  std::lock_guard lock(mu_);
  return map_;
}

MacAddress ScbPart::station_address() {
  std::lock_guard lock(mu_);
  return station_;
}

uint32_t ScbPart::cbs_executed() {
  std::lock_guard lock(mu_);
  return executed_;
}

uint8_t ScbPart::MacLoopbackField() {
  std::lock_guard lock(mu_);
  // The field is the top two bits of configuration byte 10: 0x40 gives 1 and 0xC0 gives 3.
  return static_cast<uint8_t>(map_[10] >> 6);
}

void ScbPart::SetRuStatus(HookContext& ctx, uint8_t status) {
  // Both units share this register, so the command unit's bits are kept while the receive unit's
  // are replaced.
  ctx.Set(kScbStatus, (ctx.Get(kScbStatus) & ~uint64_t{kRuMask}) | (status & kRuMask));
}

void ScbPart::Acknowledge(HookContext& ctx, uint8_t bits) {
  ctx.Set(kScbAck, ctx.Get(kScbAck) | bits);
}

// kAckCna marks the change out of active only, so suspended to idle raises nothing. Unlike in
// SetRuStatus(), the new status is not masked and must lie within kCuMask.
void ScbPart::SetCuStatus(HookContext& ctx, uint8_t status) {
  const uint64_t before = ctx.Get(kScbStatus);
  if ((before & kCuMask) == kCuActive && status != kCuActive) Acknowledge(ctx, kAckCna);
  ctx.Set(kScbStatus, (before & ~uint64_t{kCuMask}) | status);
}

void ScbPart::Command(HookContext& ctx, uint8_t command) {
  const auto pointer = static_cast<uint32_t>(ctx.Get(kScbPointer));
  // The upper nibble is the command unit's and the low three bits the receive unit's: 0x51 splits
  // into 0x50 and 0x01, and bit 3 is ignored. The command unit's half finishes first, and both
  // halves use the pointer read above.
  const uint8_t cu = command & 0xF0;
  const uint8_t ru = command & 0x07;
  switch (cu) {
    case kCuStart:
      RunCommandUnit(ctx, pointer);
      break;
    case kCuResume: {
      // A resume in any other state is ignored, since cu_current_ marks a place to continue from
      // only while the unit is suspended.
      if ((ctx.Get(kScbStatus) & kCuMask) != kCuSuspended) break;
      uint32_t current = 0;
      {
        std::lock_guard lock(mu_);
        current = cu_current_;
      }
      const uint8_t* cb = dma_(current, kCbHeader);
      if (cb == nullptr) {
        SetCuStatus(ctx, kCuIdle);
        break;
      }
      // The unit reads the S bit of the CB it suspended on again: while it
      // is still set, the unit stays suspended there.
      if (Get16(cb + 2) & kCbSuspend) break;
      // Continues at the link, because the suspended CB was already executed and must not run
      // twice.
      RunCommandUnit(ctx, Get32(cb + 4));
      break;
    }
    case kCuDumpAddress:
    case kCuDumpReset:
      if (hooks_.statistics_command) hooks_.statistics_command(ctx, cu, pointer);
      break;
    default:  // 0x00 nothing, 0x60 load base (absolute addresses)
      break;
  }
  if (ru != 0 && hooks_.receive_command) hooks_.receive_command(ctx, ru, pointer);
}

void ScbPart::RunCommandUnit(HookContext& ctx, uint32_t address) {
  SetCuStatus(ctx, kCuActive);
  // The bound ends a list that links back to itself; the unit then goes idle, as it does when a CB
  // cannot be mapped.
  for (uint32_t n = 0; n < kMaxCbsPerRun; ++n) {
    uint8_t* cb = dma_(address, kCbHeader);
    if (cb == nullptr) break;
    // The command word is read once, so the interrupt, end-of-list and suspend tests below use the
    // value from before the CB ran.
    const uint16_t command = Get16(cb + 2);
    switch (command & kCbCodeMask) {
      case kCbIaSetup:
        if (const uint8_t* at = dma_(address + kCbHeader, 6)) {
          std::lock_guard lock(mu_);
          std::memcpy(station_.data(), at, 6);
        }
        break;
      case kCbConfigure:
        if (const uint8_t* at = dma_(address + kCbHeader, 32)) {
          std::lock_guard lock(mu_);
          std::memcpy(map_.data(), at, 32);
        }
        break;
      case kCbTransmit: {
        const uint8_t* fields = dma_(address + kCbHeader, 8);
        // This break leaves the switch and not the loop, so the CB is still marked complete and
        // the walk goes on.
        if (fields == nullptr) break;
        // Only the low 14 bits are the length: 0xC05A means 0x005A, or 90 bytes. The result is
        // capped at kMaxFrame before any frame memory is mapped.
        const uint32_t length = std::min<uint32_t>(Get16(fields + 4) & kByteCountMask, kMaxFrame);
        const uint8_t* frame = dma_(address + kTransmitFrameOffset, length);
        if (frame != nullptr && length != 0 && hooks_.transmit) hooks_.transmit(ctx, frame, length);
        break;
      }
      default:  // NOP and the codes the model does not carry
        break;
    }
    // Set after the CB's work is done, and before the interrupt bit that announces it. The OR
    // keeps the other status bits.
    Put16(cb, static_cast<uint16_t>(Get16(cb) | kCbComplete | kCbOk));
    {
      std::lock_guard lock(mu_);
      ++executed_;
      // Must be stored before the status can become suspended, as a resume rereads the CB at this
      // address.
      cu_current_ = address;
    }
    if (command & kCbInterrupt) Acknowledge(ctx, kAckCx);
    // End of list is tested first, so a CB with both bits set leaves the unit idle and a resume
    // then does nothing.
    if (command & kCbEndOfList) {
      SetCuStatus(ctx, kCuIdle);
      return;
    }
    if (command & kCbSuspend) {
      SetCuStatus(ctx, kCuSuspended);
      return;
    }
    address = Get32(cb + 4);
  }
  SetCuStatus(ctx, kCuIdle);
}

void ScbPart::PortWritten(HookContext& ctx, uint32_t value) {
  // The low four bits choose the function and the rest is an address aligned to 16 bytes:
  // 0x00123451 splits into function 1 and address 0x00123450.
  const uint32_t function = value & 0xF;
  const uint32_t address = value & ~0xFu;
  switch (function) {
    case kPortSoftwareReset:
      if (hooks_.software_reset) hooks_.software_reset(ctx);
      break;
    case kPortSelfTest: {
      bool fails = false;
      bool zero = false;
      {
        std::lock_guard lock(mu_);
        fails = self_test_fails_;
        zero = zero_signature_;
      }
      // The result area is two dwords, the signature and then the result, where 0 means a pass.
      // Nothing is written if the area cannot be mapped.
      if (uint8_t* area = dma_(address, 8)) {
        Put32(area, zero ? 0 : kSelfTestSignature);
        Put32(area + 4, fails ? kSelfTestFailure : 0);
      }
      break;
    }
    case kPortSelectiveReset:
      SetCuStatus(ctx, kCuIdle);
      // Writes the status bits directly, so no kAckRnr is raised, and units_reset already finds
      // the receive unit idle.
      SetRuStatus(ctx, kRuIdle);
      if (hooks_.units_reset) hooks_.units_reset(ctx);
      break;
    default:
      break;
  }
}

}  // namespace sim::bexo
