// The Gallo model's MSI-X: the table in BAR0 (and BAR2), the interrupt
// triggers, the pending bits and the vector chain.
#include <iterator>

#include "sim/models/gallo.h"
#include "sim/models/ring_dma.h"

namespace sim::gallo {
namespace {

// Software writes a trigger register, and the vector of the same index either has its message
// stored to host memory at once or is held as a pending bit while masked. Raise makes that choice.
// SendPending later walks the held bits when a vector control is written unmasked or the kick
// register is written. Both end in Send, which reads address and data from the table at that
// moment, so a message held earlier uses the entry's current contents.
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMasked = 0x1;
// Left out of the trigger's writable mask, so the hook tests the written value, not the stored
// one.
constexpr uint32_t kTrigger = 0x80000000;

constexpr RegisterSpec kRows[] = {
    {.offset = Off(kMsixTable), .name = "MSIX_ADDRESS_LOW", .writable = kAll,
     .count = kMsixVectors, .stride = 16},
    {.offset = Off(kMsixTable + 1), .name = "MSIX_ADDRESS_HIGH", .writable = kAll,
     .count = kMsixVectors, .stride = 16},
    {.offset = Off(kMsixTable + 2), .name = "MSIX_DATA", .writable = kAll,
     .count = kMsixVectors, .stride = 16},
    {.offset = Off(kMsixTable + 3), .name = "MSIX_VECTOR_CONTROL", .reset = kMasked,
     .writable = kMasked, .count = kMsixVectors, .stride = 16},
    {.offset = Off(kVectorChainControl), .name = "VECTOR_CHAIN_CONTROL", .writable = kAll},
    {.offset = Off(kInterruptTrigger), .name = "INTERRUPT_TRIGGER", .writable = kAll & ~kTrigger,
     .count = kInterruptTriggers},
    {.offset = Off(kVectorChain), .name = "VECTOR_CHAIN", .writable = kAll,
     .count = kVectorChainEntries, .stride = 8},
    {.offset = Off(kHiddenMsixKick), .name = "MSIX_KICK", .writable = kAll},
};

}  // namespace

void MsixPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void MsixPart::AddFaults(FaultRegistry& faults) {
  // The value is the vector plus one, so 0 silences nothing and 1 silences vector 0.
  faults.Add("msix.silent_vector", "vector value - 1 never sends its message",
             [this](uint64_t v) { silent_vector = static_cast<uint32_t>(v); });
  faults.AddFlag("msix.mask_ignored", "masked vectors send their message anyway",
                 [this](bool on) { mask_ignored = on; });
}

void MsixPart::Attach(RegisterFile& regs) {
  regs.OnWrite(Off(kInterruptTrigger), [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    if (ev.written & kTrigger) Raise(ctx, reg.index);
  });
  regs.OnWrite(Off(kMsixTable + 3), [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    // Unmasking one vector retries all held ones; SendPending checks each vector's own mask.
    if (!(reg.value & kMasked)) SendPending(ctx);
  });
  regs.OnWrite(Off(kHiddenMsixKick), [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    reg.value = 0;
    SendPending(ctx);
  });
}

void MsixPart::Reset(HookContext&) {
  for (auto& p : pending_) p = 0;
}

void MsixPart::Raise(HookContext& ctx, uint32_t vector) {
  if (vector >= kMsixVectors || silent_vector.load() == vector + 1) return;
  bool function_masked = false;
  // With MSI-X disabled the interrupt is lost; no pending bit is left behind.
  if (!device_.MsixEnabled(&function_masked)) return;
  const bool masked = function_masked || (ctx.Get(Off(kMsixTable + 4 * vector + 3)) & kMasked);
  if (masked && !mask_ignored.load()) {
    // Vector 37 sets bit 5 of word 1. Repeated raises while masked merge into one message.
    pending_[vector / 32].fetch_or(1u << (vector % 32));
    return;
  }
  Send(ctx, vector);
}

void MsixPart::SendPending(HookContext& ctx) {
  bool function_masked = false;
  if (!device_.MsixEnabled(&function_masked) || function_masked) return;
  for (uint32_t v = 0; v < kMsixVectors; ++v) {
    if (!(pending_[v / 32].load() >> (v % 32) & 1)) continue;
    if (ctx.Get(Off(kMsixTable + 4 * v + 3)) & kMasked) continue;
    Send(ctx, v);
  }
}

bool MsixPart::Send(HookContext& ctx, uint32_t vector) {
  // The bit is cleared before the outcome is known, so a message that cannot be delivered is not
  // retried.
  pending_[vector / 32].fetch_and(~(1u << (vector % 32)));
  // A silent vector's message never arrives, one held before the fault
  // neither.
  if (silent_vector.load() == vector + 1) return false;
  const uint32_t e = kMsixTable + 4 * vector;
  const uint64_t address = ctx.Get(Off(e)) | ctx.Get(Off(e + 1)) << 32;
  const uint32_t data = static_cast<uint32_t>(ctx.Get(Off(e + 2)));
  uint8_t* p = device_.Host(address, 4);
  if (p == nullptr) return false;
  ring::DeviceMemoryScope dma;
  ring::Store32(p, data);
  return true;
}

}  // namespace sim::gallo
