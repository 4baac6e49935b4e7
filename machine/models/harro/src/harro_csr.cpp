// The CSR Tools queue: a register window that carries one command at a
// time. A doorbell write takes the descriptor (and the data window's bytes),
// runs the command through the engine's dispatch and completes in stages on
// the virtual clock, revealed when the host reads the status register.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "harro_parts.h"
#include "sim/clock.h"

namespace sim::harro {
namespace {

// Runs one command at a time per function through a register window. AfterWrite copies descriptor
// and data out of the registers, dispatches the command at the doorbell itself and parks the
// answer in that function's State; BeforeRead later compares the virtual clock with the start time
// and pokes status bits and response into the registers. A command's side effects therefore come
// at the doorbell, its visible answer only with a status read after the delay. Both paths take
// mu_, which guards state_.
constexpr uint32_t kForeignMark = 0x5A5A0000u;

class CsrPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "csr"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kCsrData, .name = "CSR_DATA", .writable = 0xFFFFFFFF,
                    .count = kCsrDataSize / 4});
    rows.push_back({.offset = kCsrDesc, .name = "CSR_DESC", .writable = 0xFFFFFFFF, .count = 8});
    rows.push_back(
        {.offset = kCsrResponse2, .name = "CSR_RESPONSE2", .writable = 0xFFFFFFFF, .count = 8});
    rows.push_back({.offset = kCsrStatus, .name = "CSR_STATUS",
                    .writable = kCsrPending | kCsrStage1 | kCsrResponse2Ready});
    rows.push_back({.offset = kCsrEnable, .name = "CSR_ENABLE", .reset = 1});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)regs;
    (void)fn;
  }

  void AfterWrite(unsigned fn, uint32_t offset, uint64_t value) override {
    if (offset != kCsrStatus || (value & kCsrPending) == 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    State& s = state_.at(fn);
    if (s.running) return;  // one command at a time: the doorbell of a busy window is lost
    RegisterFile& regs = device_.registers(fn);
    aq::Command cmd(regs, device_.firmware());
    for (unsigned i = 0; i < 8; i++) {
      cmd.desc.Set32(4 * i, static_cast<uint32_t>(regs.Peek(kCsrDesc + 4 * i)));
    }
    cmd.function = fn;
    cmd.set = kSetCsr;
    cmd.now_ns = Clock::Get().NowNs();
    // The clamp keeps the copy inside the data window; a zero length means no buffer, even with
    // the flag set.
    const uint16_t host_len = std::min<uint16_t>(cmd.desc.datalen(), kCsrDataSize);
    cmd.has_buffer = (cmd.desc.flags() & aq::kFlagBuffer) != 0 && host_len != 0;
    if (cmd.has_buffer) {
      cmd.buffer.resize(host_len);
      for (uint32_t i = 0; i < host_len; i += 4) {
        const uint32_t word = static_cast<uint32_t>(regs.Peek(kCsrData + i));
        // The last word may be partial: with host_len 6 the second pass copies only 2 bytes.
        std::memcpy(cmd.buffer.data() + i, &word, std::min<uint32_t>(4, host_len - i));
      }
    }
    s = State{};
    s.running = true;
    s.started_ns = cmd.now_ns;
    // mu_ stays held during the dispatch and std::mutex is not recursive, so a handler must not
    // come back into this part's locking methods.
    s.answered = device_.firmware().Dispatch(cmd);
    // An unanswered command leaves running set, so its window ignores later doorbells until
    // FunctionReset.
    if (!s.answered) return;
    // Changed after the dispatch, so the engine still runs the opcode the host wrote.
    if (changed_opcode_) cmd.desc.set_opcode(static_cast<uint16_t>(cmd.desc.opcode() + 1));
    s.response = cmd.desc;
    s.buffer = std::move(cmd.buffer);
    s.host_len = host_len;
  }

  void BeforeRead(unsigned fn, uint32_t offset) override {
    if (offset != kCsrStatus) return;
    std::lock_guard<std::mutex> lock(mu_);
    State& s = state_.at(fn);
    if (!s.running || !s.answered) return;
    RegisterFile& regs = device_.registers(fn);
    const uint64_t now = Clock::Get().NowNs();
    if (now < s.started_ns + kCsrStage1Ns) return;
    uint64_t status = regs.Peek(kCsrStatus) | kCsrStage1;
    // Tested here rather than at the doorbell, so this flag and first_stage_only_ also affect a
    // command already running.
    if (first_window_) {
      WriteResponse(regs, kCsrDesc, s);
      status &= ~uint64_t{kCsrPending};
      s.running = false;
    } else if (!first_stage_only_ && now >= s.started_ns + kCsrDoneNs) {
      // If the first status read comes after kCsrDoneNs, stage 1 and the ready bit appear
      // together. Clearing running frees the window for the next doorbell.
      WriteResponse(regs, kCsrResponse2, s);
      status = (status | kCsrResponse2Ready) & ~uint64_t{kCsrPending};
      s.running = false;
    }
    regs.Poke(kCsrStatus, status);
  }

  // Drops the command in flight without touching the registers; a later status read then finds
  // nothing to complete.
  void FunctionReset(unsigned fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    for (unsigned f = 0; f < state_.size(); f++) {
      if (fn == kAllFunctions || f == fn) state_[f] = State{};
    }
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("csr.disabled", "the CSR mechanism is off: 0x82044 bit 0 reads clear",
                   [this](bool on) { PokeAll(kCsrEnable, on ? 0 : 1, ~0u); });
    faults.AddFlag("csr.pending", "0x82040 bit 1 reads set: another tool's command is pending",
                   [this](bool on) { PokeBits(kCsrStatus, kCsrPending, on); });
    // running and the start time are kept, so once the flag is off a later status read can
    // complete the command.
    faults.AddFlag("csr.first_stage_only",
                   "a command reaches the first stage (bit 2) and never completes",
                   [this](bool on) { first_stage_only_ = on; });
    faults.AddFlag("csr.first_window",
                   "the firmware answers in one stage, the response in the first window",
                   [this](bool on) { first_window_ = on; });
    faults.AddFlag("csr.changed_opcode", "the response carries another opcode (+1)",
                   [this](bool on) { changed_opcode_ = on; });
    faults.AddFlag("csr.foreign_owner",
                   "another owner's mark in the upper half of 0x82000 (0x5A5A)",
                   [this](bool on) { PokeAll(kCsrDesc, on ? kForeignMark : 0, ~0u); });
  }

 private:
  struct State {
    bool running = false;
    bool answered = false;
    uint64_t started_ns = 0;
    aq::Descriptor response;
    std::vector<uint8_t> buffer;
    uint16_t host_len = 0;
  };

  // The response descriptor at base, its buffer back in the data window and
  // its return code in the upper half of 0x82004.
  static void WriteResponse(RegisterFile& regs, uint32_t base, const State& s) {
    for (unsigned i = 0; i < 8; i++) regs.Poke(base + 4 * i, s.response.Get32(4 * i));
    // A handler can resize the buffer; no more goes back than the host gave room for.
    const size_t n = std::min<size_t>(s.buffer.size(), s.host_len);
    for (uint32_t i = 0; i < n; i += 4) {
      // Reading the word first preserves window bytes past n: with n = 6 the second word keeps two
      // of its old bytes.
      uint32_t word = static_cast<uint32_t>(regs.Peek(kCsrData + i));
      std::memcpy(&word, s.buffer.data() + i, std::min<size_t>(4, n - i));
      regs.Poke(kCsrData + i, word);
    }
    // Goes to the first window even when base is kCsrResponse2, and keeps the low half: 0x00001234
    // with return code 3 becomes 0x00031234.
    const uint64_t word1 = regs.Peek(kCsrDesc + 4);
    regs.Poke(kCsrDesc + 4, (word1 & 0xFFFF) | uint64_t{s.response.retval()} << 16);
  }

  // Replaces only the bits in mask, in each function's registers, so PokeBits can flip one bit and
  // leave the rest.
  void PokeAll(uint32_t offset, uint64_t value, uint32_t mask) {
    for (unsigned fn = 0; fn < device_.functions(); fn++) {
      RegisterFile& regs = device_.registers(fn);
      regs.Poke(offset, (regs.Peek(offset) & ~uint64_t{mask}) | (value & mask));
    }
  }
  void PokeBits(uint32_t offset, uint32_t bits, bool on) { PokeAll(offset, on ? bits : 0, bits); }

  std::mutex mu_;
  std::array<State, kMaxFunctions> state_{};
  std::atomic<bool> first_stage_only_{false};
  std::atomic<bool> first_window_{false};
  std::atomic<bool> changed_opcode_{false};
};

}  // namespace

std::unique_ptr<Part> MakeCsrPart(HarroDevice& device) {
  return std::make_unique<CsrPart>(device);
}

}  // namespace sim::harro
