// The FenraB SPI flash controller (each function's file; the flash is the
// board's, Shared::flash):
//   0xB70F4 command: 0x41000 sector erase, 0x21000 program, 0x11000 read
//   0xB70F8 flash byte address
//   0xB70FC byte count: at most 64 and a multiple of 4 for a program or a
//           read (an erase takes the 4 KB sector of the address)
//   0xB7100 write data port: each write queues one dword to program
//   0xB7300 read data port: each read takes the next dword read
//   0xB7020 start and status: 0xC0000003 starts an erase or a program,
//           0x80000003 | (count / 4) << 8 a read; bit 31 reads busy while
//           the command runs (kEraseNs, kProgramNs, kReadNs)
//   0xB7024 result of the last command: bit 30 data size mismatch (a
//           count over 64 or not a multiple of 4, a program whose queued
//           dwords differ from the count, a read whose start word names
//           another count), bit 31 SPI error (an address past the part,
//           the write-protected sector or status-register protection for
//           a program or erase, an unknown command or start word, fault
//           flash.write_error for a program)
// Programs clear bits only (NOR). Faults: flash.stays_busy (a program
// stays busy), flash.erase_never_ends (an erase stays busy); in both the
// command takes no effect. FenraA has no such controller.
#include <deque>
#include <mutex>

#include "fenra_parts.h"
#include "sim/models/fenra_flash.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kStart = 0xB7020, kResult = 0xB7024, kCommand = 0xB70F4, kAddress = 0xB70F8,
                   kCount = 0xB70FC, kWritePort = 0xB7100, kReadPort = 0xB7300;
constexpr uint32_t kCmdErase = 0x41000, kCmdProgram = 0x21000, kCmdRead = 0x11000;
constexpr uint32_t kStartWrite = 0xC0000003, kStartRead = 0x80000003, kBusy = 1u << 31;
constexpr uint32_t kSizeMismatch = 1u << 30, kSpiError = 1u << 31;
constexpr uint32_t kMaxBytes = 64, kSectorBytes = 0x1000;
constexpr uint8_t kStatusProtect = 0xBC;  // the status register's protection bits
constexpr uint64_t kEraseNs = 50'000'000, kProgramNs = 100'000, kReadNs = 10'000;

class SpiPart : public Part {
 public:
  explicit SpiPart(FenraDevice& device) : Part(device), fifo_(device.functions()) {}
  std::string_view Name() const override { return "spi"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    if (!device_.is_fenra_b()) return;
    rows.push_back({.offset = kStart, .name = "GLNVM_SPI_START", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kResult, .name = "GLNVM_SPI_RESULT"});
    rows.push_back({.offset = kCommand, .name = "GLNVM_SPI_CMD", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kAddress, .name = "GLNVM_SPI_ADDR", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kCount, .name = "GLNVM_SPI_COUNT", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kWritePort, .name = "GLNVM_SPI_WDATA", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kReadPort, .name = "GLNVM_SPI_RDATA"});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    if (!device_.is_fenra_b()) return;
    regs.OnWrite(kWritePort, [this, fn](HookContext&, Register& r, const WriteEvent&) {
      std::lock_guard lock(mu_);
      fifo_[fn].out.push_back(static_cast<uint32_t>(r.value));
    });
    regs.OnRead(kReadPort, [this, fn](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      auto& in = fifo_[fn].in;
      r.value = in.empty() ? 0xFFFFFFFF : in.front();
      if (!in.empty()) in.pop_front();
    });
    regs.OnWrite(kStart, [this, fn](HookContext& ctx, Register& r, const WriteEvent& w) {
      if (!(w.written & kBusy)) return;  // only a write with bit 31 starts a command
      if ((w.old_value & kBusy) != 0) {  // a start while busy changes nothing
        r.value = w.old_value;
        return;
      }
      Start(ctx, r, fn, static_cast<uint32_t>(w.written));
    });
  }

 private:
  struct Fifo {
    std::deque<uint32_t> out;  // dwords queued to program
    std::deque<uint32_t> in;   // dwords read
  };

  void Start(HookContext& ctx, Register& r, unsigned fn, uint32_t start) {
    const uint32_t command = static_cast<uint32_t>(ctx.Get(kCommand));
    const uint32_t address = static_cast<uint32_t>(ctx.Get(kAddress));
    const uint32_t count = static_cast<uint32_t>(ctx.Get(kCount));
    std::vector<uint32_t> data;
    {
      std::lock_guard lock(mu_);
      data.assign(fifo_[fn].out.begin(), fifo_[fn].out.end());
      fifo_[fn].out.clear();
      fifo_[fn].in.clear();
    }
    Flash& flash = device_.shared().flash;
    Flash::Faults& faults = flash.faults();
    const bool is_erase = command == kCmdErase && start == kStartWrite;
    const bool is_program = command == kCmdProgram && start == kStartWrite;
    const bool is_read = command == kCmdRead && (start & ~0xFF00u) == kStartRead;
    uint32_t result = 0;
    uint64_t ns = kReadNs;
    bool never_ends = false;
    if (!is_erase && !is_program && !is_read) {
      result = kSpiError;
    } else if (!is_erase && (count > kMaxBytes || count % 4 != 0 ||
                             (is_program && data.size() * 4 != count) ||
                             (is_read && ((start >> 8) & 0xFF) != count / 4))) {
      result = kSizeMismatch;
    } else {
      const uint32_t at = is_erase ? address & ~(kSectorBytes - 1) : address;
      const uint32_t length = is_erase ? kSectorBytes : count;
      if (uint64_t{at} + length > flash.size()) {
        result = kSpiError;
      } else if (is_read) {
        std::vector<uint8_t> bytes(length);
        flash.Read(at, bytes.data(), length);
        std::lock_guard lock(mu_);
        for (uint32_t i = 0; i < length; i += 4) {
          fifo_[fn].in.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                 static_cast<uint32_t>(bytes[i + 3]) << 24);
        }
      } else {
        ns = is_erase ? kEraseNs : kProgramNs;
        never_ends = is_erase ? faults.erase_never_ends.load() : faults.stays_busy.load();
        bool refused = flash.Protected(at, length) || (ChipStatus(flash) & kStatusProtect) != 0;
        if (is_program && faults.write_error) refused = true;
        if (refused) {
          result = kSpiError;
        } else if (!never_ends) {
          Apply(flash, is_erase, at, data);
        }
      }
    }
    ctx.Set(kResult, 0);
    r.value = start | kBusy;
    if (never_ends) return;
    ctx.After(ns, [start, result](HookContext& c) {
      c.Set(kStart, start & ~kBusy);
      c.Set(kResult, result);
    });
  }

  static uint8_t ChipStatus(Flash& flash) {
    std::lock_guard lock(flash.mu());
    return flash.chip().status();
  }
  // The command's effect on the flash (done at its start; the busy time
  // only delays the status).
  static void Apply(Flash& flash, bool erase, uint32_t at, const std::vector<uint32_t>& data) {
    if (erase) {
      const std::vector<uint8_t> erased(kSectorBytes, 0xFF);
      flash.Write(at, erased.data(), kSectorBytes);
      return;
    }
    std::vector<uint8_t> bytes(data.size() * 4);
    flash.Read(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] &= static_cast<uint8_t>(data[i / 4] >> (8 * (i % 4)));
    flash.Write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  std::mutex mu_;
  std::vector<Fifo> fifo_;
};

}  // namespace

std::unique_ptr<Part> MakeSpiPart(FenraDevice& device) { return std::make_unique<SpiPart>(device); }

}  // namespace sim::fenra
