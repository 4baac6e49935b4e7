// Register models declared as tables. A RegisterFile serves one register
// space (a BAR) from a table of RegisterSpec rows: each row gives a register
// (or an array of them) with its width, reset value and the bus semantics of
// its bits; side effects are hooks attached by offset. Faults can be injected
// per register.
//
// Bus semantics of a write of value w to a register holding v:
//   writable bits take w; w1c bits clear where w has 1; self_clear bits set
//   where w has 1 and clear again self_clear_ns of virtual time later; the
//   other bits keep v (read-only).
// A read presents the value, then clears the clear_on_read bits.
// Narrower accesses touch only their bytes; wider ones (a 64-bit read over
// two 32-bit registers) are split per register, atomically. Offsets without
// a register read 0 and ignore writes.
//
// Thread-safe. A plain register (no hook on its row, no self-clearing bits,
// no fault injected) is served without the file's lock when an access covers
// it exactly: its value is an atomic, and a read or write is one atomic step
// with the register's bus semantics, unless a delayed action is due (those
// run under the lock first). Every other access takes the file's one lock,
// held for the whole access and its hooks. A lock-free access that changes a
// register (a write, a read that clears bits) never overlaps a section under
// the lock that touches a plain register: it waits for the lock instead. So
// what runs under the lock (a hook's read-then-write of any register, an
// access split over several registers) is still one step against every
// change; only lock-free reads without side effects may run beside it.
// Hooks therefore must not wait on the clock nor reach another register file
// synchronously; they may use HookContext::After for delayed effects.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace sim {

struct RegisterSpec {
  uint32_t offset = 0;  // of the first element
  const char* name = "";
  uint8_t width = 4;  // bytes: 1, 2, 4 or 8
  uint64_t reset = 0;
  uint64_t writable = 0;       // bits a write sets to the written value
  uint64_t w1c = 0;            // bits a write of 1 clears
  uint64_t clear_on_read = 0;  // bits a read clears once presented
  uint64_t self_clear = 0;     // bits a write of 1 sets (0 leaves them) ...
  uint64_t self_clear_ns = 0;  // ... until this much virtual time has passed
  uint32_t count = 1;          // elements of a register array
  uint32_t stride = 0;         // bytes from one element to the next; 0: width
};

struct RegisterFault {
  uint64_t stuck_at_0 = 0;   // bits that always read 0 and cannot be set
  uint64_t stuck_at_1 = 0;   // bits that always read 1
  uint64_t never_clear = 0;  // self-clearing bits that stay set
  bool fail = false;         // reads return all ones, writes are dropped
  bool operator==(const RegisterFault&) const = default;
};

// A register's value: read and changed atomically, since plain registers
// are accessed without the file's lock while hooks of other registers may
// change them. A read acquires and a change releases, so what a thread
// wrote to memory before a register write (descriptors before a tail) is
// visible to whoever reads the register after it.
class RegisterValue {
 public:
  RegisterValue() = default;
  RegisterValue(uint64_t v) : v_(v) {}  // NOLINT(google-explicit-constructor): a plain value
  RegisterValue(const RegisterValue& o) : v_(o.load()) {}
  RegisterValue& operator=(const RegisterValue& o) { return *this = o.load(); }
  RegisterValue& operator=(uint64_t v) {
    v_.store(v, std::memory_order_release);
    return *this;
  }
  operator uint64_t() const { return load(); }  // NOLINT(google-explicit-constructor)
  uint64_t load() const { return v_.load(std::memory_order_acquire); }
  RegisterValue& operator|=(uint64_t bits) {
    fetch_or(bits);
    return *this;
  }
  RegisterValue& operator&=(uint64_t bits) {
    fetch_and(bits);
    return *this;
  }
  // Return the value before the change.
  uint64_t fetch_or(uint64_t bits) { return v_.fetch_or(bits, std::memory_order_acq_rel); }
  uint64_t fetch_and(uint64_t bits) { return v_.fetch_and(bits, std::memory_order_acq_rel); }
  bool compare_exchange(uint64_t& expected, uint64_t desired) {
    return v_.compare_exchange_weak(expected, desired, std::memory_order_acq_rel,
                                    std::memory_order_acquire);
  }

 private:
  std::atomic<uint64_t> v_{0};
};

// The live state of one register (one element of an array).
struct Register {
  RegisterValue value = 0;
  uint32_t offset = 0;
  uint32_t index = 0;  // element number within its array
  uint8_t width = 4;
  uint32_t row = 0;  // of the table
  // Self-clear in flight.
  uint64_t pending_clear = 0;
  uint64_t clear_at_ns = 0;
  uint64_t self_clear = 0;  // the row's self_clear bits, kept here for the access path
  RegisterFault fault;
};

struct WriteEvent {
  uint64_t written;    // the value written, limited to the bytes written
  uint64_t mask;       // the bits of the register the access covered
  uint64_t old_value;  // before the write
};

class RegisterFile;

// What hooks and delayed actions may do, under the file's lock.
class HookContext {
 public:
  explicit HookContext(RegisterFile& file) : file_(file) {}
  // Raw value of the register at offset (no bus semantics, no hooks).
  uint64_t Get(uint32_t offset);
  void Set(uint32_t offset, uint64_t value);
  // The same on a register a model holds (RegisterFile::Hold), without the
  // lookup: for the registers a model reads on every frame.
  uint64_t Get(Register& r);
  void Set(Register& r, uint64_t value);
  // A register held where the model has one (RegisterFile::HoldIfAny),
  // else looked up at offset (and, where none is there, found missing).
  uint64_t Get(Register* held, uint32_t offset) { return held ? Get(*held) : Get(offset); }
  void Set(Register* held, uint32_t offset, uint64_t value) {
    held ? Set(*held, value) : Set(offset, value);
  }
  Register& At(uint32_t offset);
  // The bytes of a memory range (AddMemory) at offset, length inside it.
  uint8_t* Memory(uint32_t offset, uint32_t length);
  // Every register back to its reset value, memory ranges zeroed, pending
  // actions dropped. Faults stay. Self-clearing bits of the write that runs
  // this hook are set afterwards, as for every write.
  void Reset();
  // Runs action at the first access to the file once delay_ns of virtual
  // time has passed (actions due together run in the order scheduled).
  void After(uint64_t delay_ns, std::function<void(HookContext&)> action);
  uint64_t NowNs();

 private:
  RegisterFile& file_;
};

using ReadHook = std::function<void(HookContext&, Register&)>;
using WriteHook = std::function<void(HookContext&, Register&, const WriteEvent&)>;

class RegisterFile : public MmioTarget {
 public:
  // size: bytes of the space (multiple of 4, at most 2 GiB). Throws
  // MachineError naming the row for a table that cannot be served (bad
  // width, misaligned, out of the space, overlapping, contradictory masks).
  RegisterFile(uint64_t size, std::span<const RegisterSpec> table);
  RegisterFile(const RegisterFile&) = delete;
  RegisterFile& operator=(const RegisterFile&) = delete;

  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;

  // Building (before the machine runs). Hooks attach to the row declared at
  // offset, for every element of an array. A read hook runs before the value
  // is presented and may change it; a write hook runs after the write took
  // effect. AddMemory adds a plain memory range (dword-aligned) that reads
  // back what was written.
  void OnRead(uint32_t offset, ReadHook hook);
  void OnWrite(uint32_t offset, WriteHook hook);
  void AddMemory(uint32_t offset, uint32_t length);

  // Device side (tests, models): raw access without bus semantics.
  uint64_t Peek(uint32_t offset);
  void Poke(uint32_t offset, uint64_t value);
  bool ReadMemory(uint32_t offset, void* dst, uint32_t length);
  bool WriteMemory(uint32_t offset, const void* src, uint32_t length);
  void Reset();

  // Fault injection on the register holding offset (replacing its fault);
  // throws MachineError when no register is there or the fault contradicts
  // itself.
  void InjectFault(uint32_t offset, const RegisterFault& fault);
  void ClearFaults();

  // The register holding offset, for a model to keep and reach through
  // HookContext::Get and Set (registers never move once the file is
  // built). Throws MachineError when no register is there.
  Register& Hold(uint32_t offset) { return RegisterAt(offset); }
  // The same, null where no register holds offset.
  Register* HoldIfAny(uint32_t offset) { return Locate(offset); }

  // Offset of element `index` of the row named `name`.
  std::optional<uint32_t> Find(std::string_view name, uint32_t index = 0) const;
  bool HasRegisterAt(uint32_t offset) const { return Locate(offset) != nullptr; }
  uint64_t size() const { return size_; }

 private:
  friend class HookContext;
  struct Row {
    RegisterSpec spec;
    std::string name;
    uint64_t width_mask;
    ReadHook on_read;
    WriteHook on_write;
  };
  struct MemoryRange {
    uint32_t offset;
    std::vector<uint8_t> bytes;
  };
  static constexpr uint32_t kPageDwords = 1024;
  static constexpr uint32_t kMemoryTag = 0x80000000u;

  uint32_t& Slot(uint32_t dword);
  uint32_t SlotAt(uint32_t dword) const;
  Register* Locate(uint32_t offset);
  const Register* Locate(uint32_t offset) const;
  MemoryRange* LocateMemory(uint32_t offset);
  // Throws MachineError. Inline for the register that starts at the
  // offset (the models' own reads and writes); the rest goes to Locate.
  Register& RegisterAt(uint32_t offset) {
    const uint32_t dword = offset / 4;
    if (offset < size_) {
      if (const auto& page = pages_[dword / kPageDwords]) {
        const uint32_t slot = page[dword % kPageDwords];
        if (slot != 0 && !(slot & kMemoryTag) && regs_[slot - 1].offset == offset) {
          return regs_[slot - 1];
        }
      }
    }
    return RegisterAtSlow(offset);
  }
  Register& RegisterAtSlow(uint32_t offset);

  // Whether the register may be served without the lock (see the top).
  bool LockFree(const Register& r) const {
    return lock_free_[&r - regs_.data()].load(std::memory_order_acquire);
  }
  void UpdateLockFree(Register& r);
  // Throws MachineError when no row starts at offset.
  Row& RowDeclaredAt(uint32_t offset);
  void UpdateRowLockFree(const Row& row);
  bool ActionDue() const;
  // A lock-free change starts only outside a section (false: take the lock).
  bool BeginChange();
  void EndChange() { changing_.fetch_sub(1, std::memory_order_release); }
  // The lock, held across an access and its hooks. Once the section touches
  // a plain register (ExcludeChangesLocked), lock-free changes under way end
  // first and none starts until the section ends; a section that touches
  // only hooked registers leaves them running.
  void ExcludeChangesLocked();
  class Section {
   public:
    explicit Section(RegisterFile& file);
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

   private:
    RegisterFile& file_;
    std::lock_guard<std::mutex> lock_;
  };
  uint64_t PlainRead(Register& r, const Row& row, uint64_t mask);
  uint64_t PlainWrite(Register& r, const Row& row, uint64_t w, uint64_t mask);

  uint64_t NowLocked();
  void RunDueLocked();
  void ActionsChangedLocked();
  void Settle(Register& r);
  uint64_t ReadLocked(Register& r, uint64_t mask);
  void WriteLocked(Register& r, uint64_t written, uint64_t mask);
  uint64_t Force(const Register& r, uint64_t v) const;
  void ResetLocked();

  const uint64_t size_;
  std::vector<Row> rows_;
  std::vector<Register> regs_;  // sorted by offset
  std::vector<MemoryRange> memory_;
  // Per dword of the space: 0 = nothing; kMemoryTag | n = memory range n;
  // else 1 + the first register touching the dword. In pages of 4 KiB of
  // space, allocated where something is declared.
  std::vector<std::unique_ptr<uint32_t[]>> pages_;

  // Per register of regs_: served without the lock.
  std::unique_ptr<std::atomic<bool>[]> lock_free_;

  std::mutex mu_;
  std::atomic<bool> in_section_{false};
  bool excluding_ = false;  // under mu_: this section set in_section_
  std::atomic<uint32_t> changing_{0};  // lock-free changes under way
  uint64_t now_ns_ = 0;
  bool now_valid_ = false;
  std::multimap<uint64_t, std::function<void(HookContext&)>> actions_;
  // When the first of actions_ is due (UINT64_MAX: none), for the lock-free
  // path's check.
  std::atomic<uint64_t> next_action_ns_{UINT64_MAX};
};

inline uint64_t HookContext::Get(Register& r) {
  if (file_.LockFree(r)) file_.ExcludeChangesLocked();
  if (r.pending_clear) file_.Settle(r);
  return r.value;
}

inline void HookContext::Set(Register& r, uint64_t value) {
  if (file_.LockFree(r)) file_.ExcludeChangesLocked();
  r.value = value & file_.rows_[r.row].width_mask;
}

}  // namespace sim
