/*
 * Delivers a PCI function's interrupts as memory writes, through an MSI-X table or a single MSI
 * message. RaiseVectorLocked either sends at once or leaves the vector pending while it or the
 * function is masked; the table's write hook sends it when the vector is unmasked. SendMsiLocked
 * steps aside while MSI-X is enabled. Both routes end in Store. Methods ending in Locked expect
 * lock_ to be held already, and the table hooks take it themselves.
 */
#include "sim/models/message_interrupts.h"

#include "sim/model.h"
#include "sim/models/ring_dma.h"
#include "sim/sim_machine.h"

namespace sim {
namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kMsixEnable = 0x8000, kMsixFunctionMask = 0x4000;  // message control
constexpr uint32_t kMsiEnable = 1;
constexpr uint32_t kMasked = 1;  // vector control bit 0

}  // namespace

void MessageInterrupts::AttachMsi(PciDevice& function, uint32_t msi_capability) {
  function_ = &function;
  msi_capability_ = msi_capability;
}

void MessageInterrupts::AttachMsix(PciDevice& function, int bar, uint32_t bar_size,
                                   uint32_t msix_capability, uint32_t vectors,
                                   uint32_t pba_offset) {
  function_ = &function;
  msix_capability_ = msix_capability;
  // The table ends where the pending bits begin.
  if (vectors > pba_offset / 16) vectors = pba_offset / 16;
  entries_.assign(vectors, Entry{});
  const RegisterSpec rows[] = {
      {.offset = 0x0,
       .name = "MSIX_ADDR_LOW",
       .writable = 0xFFFFFFFC,
       .count = vectors,
       .stride = 16},
      {.offset = 0x4, .name = "MSIX_ADDR_HIGH", .writable = kAll, .count = vectors, .stride = 16},
      {.offset = 0x8, .name = "MSIX_DATA", .writable = kAll, .count = vectors, .stride = 16},
      {.offset = 0xC,
       .name = "MSIX_CONTROL",
       .reset = kMasked,
       .writable = kMasked,
       .count = vectors,
       .stride = 16},
      {.offset = pba_offset, .name = "MSIX_PBA", .count = (vectors + 31) / 32},
  };
  table_ = std::make_unique<RegisterFile>(bar_size, rows);
  // The field number is the register's offset divided by four, and it indexes words in that order;
  // x.index is the vector. The entries_ copy made here is what sending reads.
  auto entry_field = [this](uint32_t field) {
    return [this, field](HookContext&, Register& x, const WriteEvent&) {
      std::lock_guard<std::mutex> lock(lock_);
      Entry& e = entries_[x.index];
      uint32_t* words[] = {&e.address_low, &e.address_high, &e.data, &e.control};
      *words[field] = static_cast<uint32_t>(x.value);
      // Unmasking releases the pending message, unless the function is masked.
      if (field == 3 && !(e.control & kMasked) && e.pending && !FunctionMaskedLocked())
        SendMsixLocked(x.index);
    };
  };
  for (uint32_t field = 0; field < 4; ++field) table_->OnWrite(4 * field, entry_field(field));
  table_->OnRead(pba_offset, [this](HookContext&, Register& x) {
    std::lock_guard<std::mutex> lock(lock_);
    x.value = PendingLocked(x.index);
  });
  function.AttachBar(bar, table_.get());
}

bool MessageInterrupts::MsixEnabledLocked() const {
  return function_ != nullptr && msix_capability_ != 0 &&
         (function_->ConfigGet(msix_capability_ + 2, 2) & kMsixEnable) != 0;
}

bool MessageInterrupts::FunctionMaskedLocked() const {
  return function_ != nullptr && msix_capability_ != 0 &&
         (function_->ConfigGet(msix_capability_ + 2, 2) & kMsixFunctionMask) != 0;
}

// Causes raised while masked are merged: 0x1 and then 0x4 end in one message with causes 0x5. A
// vector beyond the table is ignored.
void MessageInterrupts::RaiseVectorLocked(uint32_t vector, uint32_t causes) {
  if (vector >= entries_.size()) return;
  Entry& e = entries_[vector];
  e.causes |= causes;
  if (FunctionMaskedLocked() || (e.control & kMasked)) {
    e.pending = true;
    return;
  }
  SendMsixLocked(vector);
}

void MessageInterrupts::SendMsixLocked(uint32_t vector) {
  Entry& e = entries_[vector];
  e.pending = false;
  const uint32_t causes = e.causes;
  // The causes are cleared before on_send runs, so each is reported once. The callback runs before
  // the store and, from the unmask hook, under lock_, so it must not take that lock again.
  e.causes = 0;
  if (on_send) on_send(vector, causes);
  Store(uint64_t{e.address_high} << 32 | e.address_low, e.data);
}

// Expects the capability layout with a 64-bit address: address at +4 and +8, data at +0xC, mask
// bits at +0x10. The fields are read at each send, so reprogramming takes effect with the next
// message.
void MessageInterrupts::SendMsiLocked() {
  if (function_ == nullptr || msi_capability_ == 0) return;
  if (MsixEnabledLocked()) return;  // MSI-X takes the messages
  const uint32_t cap = msi_capability_;
  if (!(function_->ConfigGet(cap + 2, 2) & kMsiEnable)) return;
  if (function_->ConfigGet(cap + 0x10, 4) & 1) return;  // vector 0 masked
  const uint64_t address =
      function_->ConfigGet(cap + 4, 4) | uint64_t{function_->ConfigGet(cap + 8, 4)} << 32;
  Store(address, function_->ConfigGet(cap + 0x0C, 2));
}

uint32_t MessageInterrupts::PendingLocked(uint32_t dword) const {
  uint32_t bits = 0;
  for (uint32_t b = 0; b < 32; ++b) {
    // Bit 3 of dword 1 is vector 35. Bits past the last vector read as zero.
    const uint64_t v = uint64_t{dword} * 32 + b;
    if (v < entries_.size() && entries_[v].pending) bits |= 1u << b;
  }
  return bits;
}

void MessageInterrupts::ResetLocked() {
  for (Entry& e : entries_) {
    e.pending = false;
    e.causes = 0;
  }
}

// The message is dropped when sending is silenced, no machine is attached, or the address has no
// host memory behind it.
void MessageInterrupts::Store(uint64_t address, uint32_t data) {
  if (silenced_.load()) return;
  SimMachine* m = owner_.machine();
  if (m == nullptr) return;
  ring::DeviceMemoryScope dma;
  if (auto* p = static_cast<uint8_t*>(m->HostOf(address, 4))) ring::Store32(p, data);
}

}  // namespace sim
