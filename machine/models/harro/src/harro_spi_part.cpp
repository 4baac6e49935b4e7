// The SPI flash controller and the flash window of a Harro board
// (sim/models/harro_flash.h), over the NVM part's flash array.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "harro_parts.h"
#include "sim/clock.h"
#include "sim/models/harro_flash.h"
#include "sim/models/harro_nvm.h"

namespace sim::harro {
namespace {

// An SPI controller is modelled as registers with hooks, where writing the command register runs a
// whole flash operation at once. Operation, address, length and any write data must be set
// beforehand; status and read data can be collected afterwards. Busy is only a point in virtual
// time kept per function, while the flash contents and activity counters are shared by all
// functions. A separate helper writes a netlist block into flash, which the constructor uses
// unless a blank flash is configured.
constexpr uint16_t kNetlistPointerWord = 0x46;
constexpr uint32_t kDebugWriteBit = 1u << 0;

class SpiPart : public Part {
 public:
  // The flash is filled during construction, so the NVM part must already be reachable through the
  // device. A blank flash is all 0xFF and gets no netlist. If the netlist does not fit,
  // construction carries on without it.
  explicit SpiPart(HarroDevice& device) : Part(device) {
    const Config& c = device.config();
    window_ = c.flash_window;
    Nvm& nvm = NvmOf(device);
    if (c.flash_blank) {
      const std::vector<uint8_t> erased(nvm.flash_bytes(), 0xFF);
      nvm.WriteFlash(0, erased);
    } else {
      (void)WriteNetlistLayout(nvm, kNetlistDefault);
    }
  }
  std::string_view Name() const override { return "spi"; }
  SpiActivity activity() {
    std::lock_guard lock(mu_);
    return activity_;
  }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kSpiCommand, .name = "SPI_COMMAND", .writable = 0x7FFFFFFF});
    rows.push_back({.offset = kSpiStatus, .name = "SPI_STATUS"});
    rows.push_back({.offset = kSpiOperation, .name = "SPI_OPERATION", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kSpiAddress, .name = "SPI_ADDRESS", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kSpiLength, .name = "SPI_LENGTH", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kSpiWriteData, .name = "SPI_WRITE_DATA", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kSpiReadData, .name = "SPI_READ_DATA"});
    rows.push_back(
        {.offset = kSpiDebugWrite, .name = "SPI_DEBUG_WRITE", .writable = kDebugWriteBit});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    // 0x9DE74 stays a plain pass-through register; the param sets bit 3
    // at power-up.
    regs.Poke(kFlashWindowControl, window_ ? kFlashWindowExposed : 0);
    regs.OnRead(kSpiCommand, [this, fn](HookContext& ctx, Register& r) {
      std::lock_guard lock(mu_);
      // The conditional applies to the whole OR expression, so either the fault or an unexpired
      // busy time gives kSpiBusy. The value is recomputed at every read.
      r.value = stuck_busy_ || ctx.NowNs() < state_.at(fn).busy_until ? kSpiBusy : 0;
    });
    regs.OnWrite(kSpiWriteData, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      // Each write appends a word, so writing this one register four times queues 16 bytes.
      state_.at(fn).write_data.push_back(static_cast<uint32_t>(r.value));
    });
    regs.OnRead(kSpiReadData, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      State& s = state_.at(fn);
      if (s.read_data.empty()) {
        // An empty queue reads as all ones, as does a real data word of that value; only the
        // requested length tells them apart.
        r.value = 0xFFFFFFFF;
        return;
      }
      r.value = s.read_data.front();
      s.read_data.pop_front();
    });
    regs.OnWrite(kSpiCommand, [this, fn](HookContext& ctx, Register& r, const WriteEvent&) {
      Run(ctx, fn);
      r.value = 0;
    });
  }

  // Queues and busy times are dropped, but fault counters, activity counts and flash contents
  // stay.
  void FunctionReset(unsigned fn) override {
    std::lock_guard lock(mu_);
    for (unsigned f = 0; f < state_.size(); f++) {
      if (fn == kAllFunctions || f == fn) state_[f] = State{};
    }
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.Add("spi.error",
               "value n: the next n SPI operations end with status bit 31 (all ones: every one)",
               [this](uint64_t v) { error_left_ = v; });
    faults.Add("spi.size_mismatch",
               "value n: the next n SPI operations end with status bit 30 (all ones: every one)",
               [this](uint64_t v) { mismatch_left_ = v; });
    faults.AddFlag("spi.busy", "0xB7020 bit 31 never clears",
                   [this](bool on) { stuck_busy_ = on; });
  }

 private:
  struct State {
    uint64_t busy_until = 0;
    std::deque<uint32_t> write_data;
    std::deque<uint32_t> read_data;
  };

  // All ones means without limit and is never decremented. A value of 2 gives true twice, then
  // false.
  static bool Take(std::atomic<uint64_t>& left) {
    uint64_t n = left.load();
    if (n == 0) return false;
    if (n != ~uint64_t{0}) left.store(n - 1);
    return true;
  }

  void Run(HookContext& ctx, unsigned fn) {
    const uint32_t op = static_cast<uint32_t>(ctx.Get(kSpiOperation));
    const uint32_t address = static_cast<uint32_t>(ctx.Get(kSpiAddress));
    const uint32_t length = static_cast<uint32_t>(ctx.Get(kSpiLength));
    Nvm& nvm = NvmOf(device_);
    std::lock_guard lock(mu_);
    State& s = state_.at(fn);
    // Both queues are emptied before any check, so a failed operation also uses up its write data
    // and discards unread words from an earlier read.
    std::vector<uint32_t> data(s.write_data.begin(), s.write_data.end());
    s.write_data.clear();
    s.read_data.clear();
    s.busy_until = ctx.NowNs() + (op == kSpiOpErase ? kSpiEraseBusyNs : kSpiBusyNs);
    uint32_t status = 0;
    // The length must be a non-zero multiple of 4 within a single page. Eight bytes at kSpiPage -
    // 4 fail, because the first byte is in page 0 and the last in page 1. Testing for zero first
    // keeps length - 1 from wrapping.
    const bool page_ok = length != 0 && length <= kSpiPage && length % 4 == 0 &&
                         address / kSpiPage == (address + length - 1) / kSpiPage;
    const uint64_t flash = nvm.flash_bytes();
    // One operation uses up at most one fault. With both counters at 1, the first operation ends
    // in a mismatch and the second in an error.
    if (Take(mismatch_left_)) {
      status = kSpiStatusMismatch;
    } else if (Take(error_left_)) {
      status = kSpiStatusError;
    } else if (op == kSpiOpRead) {
      if (!page_ok) {
        status = kSpiStatusMismatch;
      } else if (uint64_t{address} + length > flash) {
        status = kSpiStatusError;
      } else {
        const std::vector<uint8_t> bytes = nvm.FlashBytes(address, length);
        for (uint32_t i = 0; i + 4 <= bytes.size(); i += 4) {
          uint32_t v = 0;
          std::memcpy(&v, bytes.data() + i, 4);
          s.read_data.push_back(v);
        }
        activity_.reads++;
      }
    } else if (op == kSpiOpWrite) {
      // The queued words must match the length exactly: 16 bytes need four words.
      if (!page_ok || data.size() != length / 4) {
        status = kSpiStatusMismatch;
      } else if (uint64_t{address} + length > flash) {
        status = kSpiStatusError;
      } else {
        std::vector<uint8_t> bytes = nvm.FlashBytes(address, length);
        for (uint32_t i = 0; i < length; i++) {
          // Programming can only clear bits, so writing 0x3C over 0xF0 leaves 0x30; an erase is
          // needed to set them again. Words are taken low byte first, so byte 5 comes from bits
          // 8-15 of word 1.
          bytes[i] &= static_cast<uint8_t>(data[i / 4] >> (8 * (i % 4)));
        }
        nvm.WriteFlash(address, bytes);
        activity_.writes++;
      }
    } else if (op == kSpiOpErase) {
      // The address is rounded down to its sector, so kNvmSectorBytes + 5 erases the second
      // sector. The mask works only for a power-of-two sector size.
      const uint32_t start = address & ~(kNvmSectorBytes - 1);
      if (uint64_t{start} + kNvmSectorBytes > flash) {
        status = kSpiStatusError;
      } else {
        const std::vector<uint8_t> erased(kNvmSectorBytes, 0xFF);
        nvm.WriteFlash(start, erased);
        activity_.erases++;
      }
    } else {
      status = kSpiStatusError;
    }
    // Status is written after every operation, so a success clears an earlier error.
    ctx.Set(kSpiStatus, status);
  }

  bool window_ = true;
  std::mutex mu_;
  std::array<State, kMaxFunctions> state_{};
  // The fault setters change these values without taking mu_, so they are atomic.
  std::atomic<uint64_t> error_left_{0};
  std::atomic<uint64_t> mismatch_left_{0};
  std::atomic<bool> stuck_busy_{false};
  SpiActivity activity_;
};

}  // namespace

std::unique_ptr<Part> MakeSpiPart(HarroDevice& device) {
  return std::make_unique<SpiPart>(device);
}

// Returns false without writing if the module cannot be located or is too small. Offsets depend on
// v.n: with n = 2, b is 10 and the block is 58 words, or 116 bytes.
bool WriteNetlistLayout(Nvm& nvm, const NetlistVersion& v) {
  uint32_t start = 0, bytes = 0;
  if (!nvm.ModuleRange(kNetlistPointerWord, &start, &bytes)) return false;
  const uint32_t b = 2u * v.n + 6;
  const uint32_t words = b + 48;
  if (uint64_t{words} * 2 > bytes) return false;
  std::vector<uint16_t> w(words, 0);
  w[3] = v.n;
  // 32-bit values take two words, low word first.
  auto put32 = [&w](uint32_t at, uint32_t value) {
    w[at] = static_cast<uint16_t>(value);
    w[at + 1] = static_cast<uint16_t>(value >> 16);
  };
  put32(b + 2, v.major);
  put32(b + 4, v.minor);
  w[b + 6] = v.type;
  w[b + 7] = v.revision;
  put32(b + 8, v.customer);
  put32(b + 24, v.hash);
  w[b + 47] = v.variant;
  std::vector<uint8_t> out(words * 2);
  for (uint32_t i = 0; i < words; i++) {
    out[2 * i] = static_cast<uint8_t>(w[i]);
    out[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
  nvm.WriteFlash(start, out);
  return true;
}

SpiActivity SpiActivityOf(HarroDevice& device) {
  Part* part = device.FindPart("spi");
  if (!part) throw MachineError("Harro model: no SPI part");
  // The cast is unchecked and relies on the name "spi" belonging to a SpiPart.
  return static_cast<SpiPart&>(*part).activity();
}

}  // namespace sim::harro
