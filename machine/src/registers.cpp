/*
 * Implements a device's register space from a table of rows, with read-only, writable,
 * write-1-to-clear, clear-on-read and self-clearing bits, plus ranges of plain memory. An access
 * finds its register through a paged index by dword. A plain register is then handled by one
 * atomic step without the lock; other accesses open a Section, run the actions that are due and go
 * through ReadLocked or WriteLocked. Hooks and actions run with mu_ held and must work through
 * their HookContext, because the file's public accessors would lock mu_ again. Time-driven changes
 * happen on access, not on a timer.
 */
#include "sim/registers.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "format.h"
#include "sim/clock.h"

namespace sim {
namespace {

uint64_t AllOnes(unsigned bytes) {
  return bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
}

// Bits of bytes [lo, hi) of a register.
uint64_t ByteMask(unsigned lo, unsigned hi) {
  // Bytes 1 to 3 of a register: AllOnes(3) is 0xFFFFFF, less 0xFF, leaves 0xFFFF00.
  return AllOnes(hi) & ~AllOnes(lo);
}

std::string Describe(const RegisterSpec& s) {
  return std::string("register ") + (s.name && *s.name ? s.name : "(unnamed)") + " at " +
         Hex(s.offset);
}

bool ValidSize(unsigned size) {
  return size == 1 || size == 2 || size == 4 || size == 8;
}

}  // namespace

// Validates each row, expands it into one Register per element, sorts them by offset and builds
// the dword index. Positions in regs_ are stored in the index and used for lock_free_, so the
// order must not change after construction.
RegisterFile::RegisterFile(uint64_t size, std::span<const RegisterSpec> table) : size_(size) {
  if (size == 0 || size % 4 != 0 || size > (1ull << 31))
    throw MachineError("register space of " + Hex(size) +
                       " bytes: the size must be a non-zero multiple of 4, at most 2 GiB");
  // Rounds up to whole pages; a page itself is allocated when its first slot is written.
  pages_.resize((size / 4 + kPageDwords - 1) / kPageDwords);
  rows_.reserve(table.size());
  for (const RegisterSpec& s : table) {
    auto fail = [&s](const std::string& what) { return MachineError(Describe(s) + ": " + what); };
    if (!ValidSize(s.width)) throw fail("the width must be 1, 2, 4 or 8 bytes");
    // A stride of 0 means the elements are packed at their own width.
    uint32_t stride = s.stride ? s.stride : s.width;
    if (s.count == 0) throw fail("the count must be at least 1");
    if (stride < s.width || stride % s.width != 0 || s.offset % s.width != 0)
      throw fail("elements must be aligned to their width and must not overlap");
    // Computed in 64 bits so that a large count or stride cannot wrap past the check. Offset
    // 0x100, 4 elements, stride 8 and width 4 end at 0x11C.
    uint64_t end = uint64_t{s.offset} + uint64_t{s.count - 1} * stride + s.width;
    if (end > size) throw fail("it ends past the register space (" + Hex(size) + " bytes)");
    uint64_t width_mask = AllOnes(s.width);
    uint64_t all = s.reset | s.writable | s.w1c | s.clear_on_read | s.self_clear;
    if (all & ~width_mask) throw fail("reset value or masks exceed the register's width");
    // Writing 1 to such a bit would have to set it and clear it at once.
    if (s.writable & s.w1c) throw fail("bits cannot be both writable and write-1-to-clear");
    if (s.self_clear & s.w1c) throw fail("bits cannot be both self-clearing and write-1-to-clear");
    rows_.push_back({s, s.name ? s.name : "", width_mask, nullptr, nullptr});
    auto row = static_cast<uint32_t>(rows_.size() - 1);
    for (uint32_t e = 0; e < s.count; ++e) {
      Register r;
      r.value = s.reset;
      r.offset = s.offset + e * stride;
      r.index = e;
      r.width = s.width;
      r.row = row;
      r.self_clear = s.self_clear;
      regs_.push_back(r);
    }
  }
  // By offset, the table's order kept among equals (they are refused below
  // as overlapping): the order is sorted as pairs, then applied once.
  std::vector<std::pair<uint32_t, uint32_t>> order(regs_.size());
  for (size_t k = 0; k < regs_.size(); ++k) order[k] = {regs_[k].offset, static_cast<uint32_t>(k)};
  if (!std::is_sorted(order.begin(), order.end())) {
    std::sort(order.begin(), order.end());
    std::vector<Register> sorted;
    sorted.reserve(regs_.size());
    for (const auto& entry : order) sorted.push_back(regs_[entry.second]);
    regs_.swap(sorted);
  }
  // Once sorted, comparing neighbours is enough to find an overlap anywhere.
  for (size_t k = 0; k + 1 < regs_.size(); ++k) {
    if (regs_[k].offset + regs_[k].width > regs_[k + 1].offset)
      throw MachineError(Describe(rows_[regs_[k + 1].row].spec) + ": it overlaps " +
                         Describe(rows_[regs_[k].row].spec) + " at " + Hex(regs_[k + 1].offset));
  }
  for (size_t k = 0; k < regs_.size(); ++k) {
    for (uint32_t d = regs_[k].offset / 4; d <= (regs_[k].offset + regs_[k].width - 1) / 4; ++d) {
      // A slot holds the position plus one, so that 0 can mean empty. An 8-byte register at 0x10
      // fills dwords 4 and 5. Two 2-byte registers at 0x10 and 0x12 share dword 4, which names the
      // first; Locate walks on from there.
      uint32_t& slot = Slot(d);
      if (slot == 0) slot = static_cast<uint32_t>(k + 1);
    }
  }
  lock_free_ = std::make_unique<std::atomic<bool>[]>(regs_.size());
  for (Register& r : regs_) UpdateLockFree(r);
}

// A register is plain when it has no hook, no self-clearing bits and no fault. Call this after
// changing any of these, or accesses keep taking the old path. Clear-on-read and write-1-to-clear
// bits do not rule it out.
void RegisterFile::UpdateLockFree(Register& r) {
  const Row& row = rows_[r.row];
  const bool plain = !row.on_read && !row.on_write && row.spec.self_clear == 0 &&
                     r.fault == RegisterFault{};
  lock_free_[&r - regs_.data()].store(plain, std::memory_order_release);
}

// Creates the page on first use, zero-filled and thus empty. The dword must lie inside the
// register space; callers check that.
uint32_t& RegisterFile::Slot(uint32_t dword) {
  auto& page = pages_[dword / kPageDwords];
  if (!page) page = std::make_unique<uint32_t[]>(kPageDwords);
  return page[dword % kPageDwords];
}

uint32_t RegisterFile::SlotAt(uint32_t dword) const {
  const auto& page = pages_[dword / kPageDwords];
  return page ? page[dword % kPageDwords] : 0;
}

// Finds the register that covers this byte, not just one starting there. With a 1-byte register at
// 0x10 and a 2-byte one at 0x12, offset 0x11 lies past the first and before the second, so the
// result is null.
const Register* RegisterFile::Locate(uint32_t offset) const {
  if (offset >= size_) return nullptr;
  uint32_t slot = SlotAt(offset / 4);
  if (slot == 0 || (slot & kMemoryTag)) return nullptr;
  for (size_t k = slot - 1; k < regs_.size() && regs_[k].offset <= offset; ++k) {
    if (offset < regs_[k].offset + regs_[k].width) return &regs_[k];
  }
  return nullptr;
}

Register* RegisterFile::Locate(uint32_t offset) {
  return const_cast<Register*>(static_cast<const RegisterFile*>(this)->Locate(offset));
}

RegisterFile::MemoryRange* RegisterFile::LocateMemory(uint32_t offset) {
  if (offset >= size_) return nullptr;
  uint32_t slot = SlotAt(offset / 4);
  return (slot & kMemoryTag) ? &memory_[slot & ~kMemoryTag] : nullptr;
}

Register& RegisterFile::RegisterAtSlow(uint32_t offset) {
  Register* r = Locate(offset);
  if (!r) throw MachineError("no register at " + Hex(offset));
  return *r;
}

// The range starts zeroed. No lock is taken, so add ranges before the file is shared between
// threads.
void RegisterFile::AddMemory(uint32_t offset, uint32_t length) {
  if (offset % 4 != 0 || length % 4 != 0 || length == 0 || offset >= size_ ||
      length > size_ - offset)
    throw MachineError("memory range at " + Hex(offset) + " of " + Hex(length) +
                       " bytes: it must be dword-aligned and inside the register space");
  for (uint32_t d = offset / 4; d < (offset + length) / 4; ++d) {
    // All dwords are checked before any is tagged, so a refused range leaves the index unchanged.
    // A register covering one byte of a dword is enough to refuse it.
    if (SlotAt(d)) throw MachineError("memory range at " + Hex(offset) + " overlaps " + Hex(d * 4));
  }
  memory_.push_back({offset, std::vector<uint8_t>(length)});
  auto tag = kMemoryTag | static_cast<uint32_t>(memory_.size() - 1);
  for (uint32_t d = offset / 4; d < (offset + length) / 4; ++d) Slot(d) = tag;
}

RegisterFile::Row& RegisterFile::RowDeclaredAt(uint32_t offset) {
  // The row's first element is the register that starts at its offset.
  const Register* r = Locate(offset);
  // For a row at 0x100 with stride 4, 0x104 is its second element and is refused.
  if (r == nullptr || r->offset != offset || rows_[r->row].spec.offset != offset)
    throw MachineError("no register row declared at " + Hex(offset));
  return rows_[r->row];
}

void RegisterFile::UpdateRowLockFree(const Row& row) {
  const uint32_t stride = row.spec.stride ? row.spec.stride : row.spec.width;
  for (uint32_t e = 0; e < row.spec.count; ++e) UpdateLockFree(RegisterAt(row.spec.offset + e * stride));
}

// The hook serves every element of the row and replaces an earlier one. From then on these
// registers are accessed under the lock.
void RegisterFile::OnRead(uint32_t offset, ReadHook hook) {
  Row& row = RowDeclaredAt(offset);
  row.on_read = std::move(hook);
  UpdateRowLockFree(row);  // only this row's registers change their access path
}

void RegisterFile::OnWrite(uint32_t offset, WriteHook hook) {
  Row& row = RowDeclaredAt(offset);
  row.on_write = std::move(hook);
  UpdateRowLockFree(row);
}

// Reads the clock once per access, so that all steps of the access agree on the time. Whoever
// opens the section clears now_valid_ first.
uint64_t RegisterFile::NowLocked() {
  if (!now_valid_) {
    now_ns_ = Clock::Get().NowNs();
    now_valid_ = true;
  }
  return now_ns_;
}

void RegisterFile::RunDueLocked() {
  while (!actions_.empty() && actions_.begin()->first <= NowLocked()) {
    // Taken out of the queue before it runs, because the action may queue others or reset the
    // file, which empties the queue.
    auto action = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    HookContext ctx(*this);
    // The time is fixed during the loop, so an action queued here with delay 0 runs in this same
    // pass. One that kept requeueing itself with delay 0 would hold the loop forever.
    action(ctx);
  }
  ActionsChangedLocked();
}

// Publishes the earliest due time for ActionDue, which reads it without mu_. Every change to the
// queue must end with this call; UINT64_MAX stands for an empty queue.
void RegisterFile::ActionsChangedLocked() {
  next_action_ns_.store(actions_.empty() ? UINT64_MAX : actions_.begin()->first,
                        std::memory_order_release);
}

bool RegisterFile::ActionDue() const {
  const uint64_t due = next_action_ns_.load(std::memory_order_acquire);
  // The clock is read only when something is queued.
  return due != UINT64_MAX && Clock::Get().NowNs() >= due;
}

// Announces a lock-free change, then looks for a section that excludes them; ExcludeChangesLocked
// raises its flag first and then looks at the count. Sequential consistency ensures that at least
// one side sees the other. On false the caller must take the lock, on true it must call EndChange.
bool RegisterFile::BeginChange() {
  changing_.fetch_add(1, std::memory_order_seq_cst);
  if (!in_section_.load(std::memory_order_seq_cst)) return true;
  EndChange();
  return false;
}

RegisterFile::Section::Section(RegisterFile& file) : file_(file), lock_(file.mu_) {}

RegisterFile::Section::~Section() {
  // This body runs before lock_ is destroyed, so the flags are lowered with mu_ still held.
  if (file_.excluding_) {
    file_.excluding_ = false;
    file_.in_section_.store(false, std::memory_order_release);
  }
}

// Waits until no lock-free change is in flight and holds off new ones until the section ends. It
// needs a Section, not just mu_, because the destructor is what lifts the exclusion. Repeated
// calls in one section return at once.
void RegisterFile::ExcludeChangesLocked() {
  if (excluding_) return;
  excluding_ = true;
  in_section_.store(true, std::memory_order_seq_cst);
  for (unsigned spins = 0; changing_.load(std::memory_order_seq_cst) != 0; ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}

// A plain register holds no fault and no self-clearing bits: its bus
// semantics are one atomic step on its value.
uint64_t RegisterFile::PlainRead(Register& r, const Row& row, uint64_t mask) {
  const uint64_t cor = row.spec.clear_on_read & mask;
  // fetch_and returns the value before clearing, so of two concurrent readers only one sees a
  // given event bit.
  return (cor ? r.value.fetch_and(~cor) : r.value.load()) & mask;
}

uint64_t RegisterFile::PlainWrite(Register& r, const Row& row, uint64_t w, uint64_t mask) {
  const uint64_t writable = row.spec.writable & mask, cleared = w & row.spec.w1c;
  uint64_t old = r.value.load();
  // A failed exchange reloads old and the result is computed afresh. With old 0x0F, writable 0xF0,
  // write-1-to-clear 0x01 and 0x31 written, the merge gives 0x3F and the clearing 0x3E.
  while (!r.value.compare_exchange(old, ((old & ~writable) | (w & writable)) & ~cleared)) {
  }
  return old;
}

// Drops self-clearing bits whose time has passed. This happens only when the register is next
// looked at, so callers settle before using the value.
void RegisterFile::Settle(Register& r) {
  if (r.pending_clear && NowLocked() >= r.clear_at_ns) {
    // Bits held by a never-clear fault stay set, and their pending state is dropped along with the
    // rest.
    r.value &= ~(r.pending_clear & ~r.fault.never_clear);
    r.pending_clear = 0;
  }
}

uint64_t RegisterFile::Force(const Register& r, uint64_t v) const {
  return ((v & ~r.fault.stuck_at_0) | r.fault.stuck_at_1) & rows_[r.row].width_mask;
}

uint64_t RegisterFile::ReadLocked(Register& r, uint64_t mask) {
  if (LockFree(r)) ExcludeChangesLocked();
  const Row& row = rows_[r.row];
  // A failing register reads all ones, with no hook run and nothing cleared.
  if (r.fault.fail) return row.width_mask & mask;
  Settle(r);
  if (row.on_read) {
    HookContext ctx(*this);
    row.on_read(ctx, r);
    // The hook may have stored bits beyond the register's width.
    r.value = r.value & row.width_mask;
  }
  uint64_t v = Force(r, r.value);
  // Cleared after v was taken, so the reader still gets the bits, and only in the bytes it read.
  if (row.spec.clear_on_read & mask) r.value = r.value & ~(row.spec.clear_on_read & mask);
  return v & mask;
}

// Expects written and mask in the register's own bit positions; bytes outside the mask keep their
// value. A failing register ignores the write, and its hook does not run.
void RegisterFile::WriteLocked(Register& r, uint64_t written, uint64_t mask) {
  if (LockFree(r)) ExcludeChangesLocked();
  const Row& row = rows_[r.row];
  if (r.fault.fail) return;
  uint64_t now = r.self_clear ? NowLocked() : 0;
  Settle(r);
  uint64_t old = r.value, w = written & mask;
  uint64_t writable = row.spec.writable & mask;
  uint64_t v = (old & ~writable) | (w & writable);
  r.value = Force(r, v & ~(w & row.spec.w1c));
  if (row.on_write) {
    HookContext ctx(*this);
    // By now the register holds the new value; the event carries the written bits, the mask and
    // the old value.
    row.on_write(ctx, r, WriteEvent{w, mask, old});
    r.value = r.value & row.width_mask;
  }
  // Self-clearing bits are set after the hook, so that a reset the hook
  // performs leaves the bit that started it reading 1 until it is done.
  uint64_t set = w & r.self_clear & ~r.fault.stuck_at_0;
  if (set) {
    uint64_t delay = row.spec.self_clear_ns;
    r.value |= set;
    // There is one clear time for the whole register, so a new write also extends bits that were
    // already pending. Written at 1000 ns with a delay of 500, a bit reads 1 until 1500.
    r.pending_clear |= set;
    r.clear_at_ns = now > UINT64_MAX - delay ? UINT64_MAX : now + delay;
  }
}

uint64_t RegisterFile::Read(uint64_t offset, unsigned size) {
  // An invalid size or range reads all ones and touches no register.
  if (!ValidSize(size) || offset >= size_ || size > size_ - offset) return AllOnes(size);
  auto off = static_cast<uint32_t>(offset);
  uint32_t slot = SlotAt(off / 4);
  if (slot && !(slot & kMemoryTag)) {
    Register& r = regs_[slot - 1];
    // The fast path needs an exact match with the first register of the dword. A 2-byte register
    // in the upper half takes the general path below if another one precedes it.
    if (r.offset == off && r.width == size) {
      // A due action might change this register, so it has to run under the lock first.
      if (LockFree(r) && !ActionDue()) {
        const Row& row = rows_[r.row];
        // This read changes nothing, so it needs no announcement.
        if (!row.spec.clear_on_read) return PlainRead(r, row, AllOnes(size));
        if (BeginChange()) {
          const uint64_t v = PlainRead(r, row, AllOnes(size));
          EndChange();
          return v;
        }
      }
      Section section(*this);
      now_valid_ = false;
      if (!actions_.empty()) RunDueLocked();
      return ReadLocked(r, AllOnes(size));
    }
  }
  // The general path assembles the value from whatever registers, memory and gaps the access
  // spans. Reading 4 bytes over 2-byte registers at 0x10 and 0x12 puts the second one's value in
  // bits 16 to 31.
  Section section(*this);
  now_valid_ = false;
  if (!actions_.empty()) RunDueLocked();
  uint64_t result = 0;
  uint32_t end = off + size;
  for (uint32_t pos = off; pos < end;) {
    if (Register* r = Locate(pos)) {
      unsigned lo = pos - r->offset, hi = std::min<uint32_t>(end - r->offset, r->width);
      uint64_t v = ReadLocked(*r, ByteMask(lo, hi)) >> (8 * lo);
      result |= v << (8 * (pos - off));
      pos = r->offset + hi;
    } else if (MemoryRange* m = LocateMemory(pos)) {
      uint32_t n =
          std::min<uint32_t>(end, m->offset + static_cast<uint32_t>(m->bytes.size())) - pos;
      for (uint32_t i = 0; i < n; ++i)
        result |= uint64_t{m->bytes[pos - m->offset + i]} << (8 * (pos - off + i));
      pos += n;
    } else {
      // A byte covered by nothing reads 0.
      ++pos;
    }
  }
  return result;
}

void RegisterFile::Write(uint64_t offset, unsigned size, uint64_t value) {
  if (!ValidSize(size) || offset >= size_ || size > size_ - offset) return;
  value &= AllOnes(size);
  auto off = static_cast<uint32_t>(offset);
  uint32_t slot = SlotAt(off / 4);
  if (slot && !(slot & kMemoryTag)) {
    Register& r = regs_[slot - 1];
    if (r.offset == off && r.width == size) {
      // Even a plain write must be announced, or it could land in the middle of a section's
      // change.
      if (LockFree(r) && !ActionDue() && BeginChange()) {
        PlainWrite(r, rows_[r.row], value, AllOnes(size));
        EndChange();
        return;
      }
      Section section(*this);
      now_valid_ = false;
      if (!actions_.empty()) RunDueLocked();
      return WriteLocked(r, value, AllOnes(size));
    }
  }
  Section section(*this);
  now_valid_ = false;
  if (!actions_.empty()) RunDueLocked();
  uint32_t end = off + size;
  for (uint32_t pos = off; pos < end;) {
    if (Register* r = Locate(pos)) {
      unsigned lo = pos - r->offset, hi = std::min<uint32_t>(end - r->offset, r->width);
      // Moves the bytes from their place in the access to their place in the register. Writing
      // 0x5A to 0x11 inside a 4-byte register at 0x10 gives part 0x5A00 and mask 0xFF00.
      uint64_t part = (value >> (8 * (pos - off))) << (8 * lo);
      WriteLocked(*r, part, ByteMask(lo, hi));
      pos = r->offset + hi;
    } else if (MemoryRange* m = LocateMemory(pos)) {
      uint32_t n =
          std::min<uint32_t>(end, m->offset + static_cast<uint32_t>(m->bytes.size())) - pos;
      for (uint32_t i = 0; i < n; ++i)
        m->bytes[pos - m->offset + i] = static_cast<uint8_t>(value >> (8 * (pos - off + i)));
      pos += n;
    } else {
      ++pos;
    }
  }
}

// Returns the stored value without running the read hook or clearing anything. Due actions and
// expired self-clearing bits are still brought up to date first.
uint64_t RegisterFile::Peek(uint32_t offset) {
  Section section(*this);
  now_valid_ = false;
  if (!actions_.empty()) RunDueLocked();
  Register& r = RegisterAt(offset);
  Settle(r);
  return r.value;
}

// Sets the value directly, past write masks, hooks and faults. A pending self-clear stays armed.
void RegisterFile::Poke(uint32_t offset, uint64_t value) {
  Section section(*this);
  ExcludeChangesLocked();
  Register& r = RegisterAt(offset);
  r.value = value & rows_[r.row].width_mask;
}

bool RegisterFile::ReadMemory(uint32_t offset, void* dst, uint32_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  MemoryRange* m = LocateMemory(offset);
  // The bytes must lie within one range; adjoining ranges are not joined.
  if (!m || length > m->bytes.size() - (offset - m->offset)) return false;
  if (length) std::memcpy(dst, &m->bytes[offset - m->offset], length);
  return true;
}

bool RegisterFile::WriteMemory(uint32_t offset, const void* src, uint32_t length) {
  std::lock_guard<std::mutex> lock(mu_);
  MemoryRange* m = LocateMemory(offset);
  if (!m || length > m->bytes.size() - (offset - m->offset)) return false;
  if (length) std::memcpy(&m->bytes[offset - m->offset], src, length);
  return true;
}

// Restores reset values, zeroes the memory ranges and drops pending clears and queued actions.
// Hooks and faults stay, and stuck bits show in the reset values.
void RegisterFile::ResetLocked() {
  ExcludeChangesLocked();
  for (Register& r : regs_) {
    r.value = Force(r, rows_[r.row].spec.reset);
    r.pending_clear = 0;
  }
  for (MemoryRange& m : memory_) std::fill(m.bytes.begin(), m.bytes.end(), 0);
  actions_.clear();
  ActionsChangedLocked();
}

void RegisterFile::Reset() {
  Section section(*this);
  ResetLocked();
}

void RegisterFile::InjectFault(uint32_t offset, const RegisterFault& fault) {
  Section section(*this);
  ExcludeChangesLocked();
  Register& r = RegisterAt(offset);
  const Row& row = rows_[r.row];
  std::string where = Describe(row.spec);
  if (fault.stuck_at_0 & fault.stuck_at_1)
    throw MachineError(where + ": bits cannot be stuck at 0 and at 1 at once");
  if ((fault.stuck_at_0 | fault.stuck_at_1 | fault.never_clear) & ~row.width_mask)
    throw MachineError(where + ": fault bits exceed the register's width");
  if (fault.never_clear & ~row.spec.self_clear)
    throw MachineError(where + ": never-clear bits must be self-clearing bits");
  // Set only after all checks, replacing any earlier fault as a whole. An empty fault can make the
  // register plain again.
  r.fault = fault;
  UpdateLockFree(r);
}

void RegisterFile::ClearFaults() {
  Section section(*this);
  ExcludeChangesLocked();
  for (Register& r : regs_) {
    // The values stay as the faults left them.
    r.fault = {};
    UpdateLockFree(r);
  }
}

std::optional<uint32_t> RegisterFile::Find(std::string_view name, uint32_t index) const {
  for (const Row& row : rows_) {
    // An index beyond a row's count moves the search on to later rows of the same name. Offset
    // 0x200 with stride 0x10 and index 3 gives 0x230.
    if (row.name == name && index < row.spec.count) {
      uint32_t stride = row.spec.stride ? row.spec.stride : row.spec.width;
      return row.spec.offset + index * stride;
    }
  }
  return std::nullopt;
}

uint64_t HookContext::Get(uint32_t offset) {
  return Get(file_.RegisterAt(offset));
}

void HookContext::Set(uint32_t offset, uint64_t value) {
  Set(file_.RegisterAt(offset), value);
}

Register& HookContext::At(uint32_t offset) {
  Register& r = file_.RegisterAt(offset);
  // The caller can change the register through the reference, so lock-free writers are shut out
  // first. That lasts until the section ends; do not keep the reference longer.
  if (file_.LockFree(r)) file_.ExcludeChangesLocked();
  return r;
}

uint8_t* HookContext::Memory(uint32_t offset, uint32_t length) {
  RegisterFile::MemoryRange* m = file_.LocateMemory(offset);
  if (!m || length > m->bytes.size() - (offset - m->offset))
    throw MachineError("no memory range holds " + Hex(length) + " bytes at " + Hex(offset));
  return &m->bytes[offset - m->offset];
}

void HookContext::Reset() {
  // This also empties the action queue, so a hook must call After once the reset is done, not
  // before.
  file_.ResetLocked();
}

// Nothing wakes up at the due time: the action runs inside the first Read, Write or Peek after it.
// A sum that would overflow is capped at UINT64_MAX.
void HookContext::After(uint64_t delay_ns, std::function<void(HookContext&)> action) {
  uint64_t now = file_.NowLocked();
  file_.actions_.emplace(now > UINT64_MAX - delay_ns ? UINT64_MAX : now + delay_ns,
                         std::move(action));
  file_.ActionsChangedLocked();
}

uint64_t HookContext::NowNs() {
  return file_.NowLocked();
}

}  // namespace sim
