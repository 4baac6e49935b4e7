// The platform part (sim/models/fenra_platform.h): the configuration-space
// register window, the MSI and MSI-X capabilities and the MSI-X window, the registers the open reads, the
// firmware state and the side-band mailbox.
#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "fenra_parts.h"
#include "sim/config_space.h"
#include "sim/models/fenra_platform.h"
#include "sim/models/message_interrupts.h"
#include "sim/pci.h"

namespace sim::fenra {
namespace {

// Bits 18 and 19 of the command register; the parity error is the lower of the two.
constexpr uint32_t kSidebandErrorBits = 0x000C0000u;
constexpr uint32_t kSidebandParityError = 0x00040000u;
constexpr uint32_t kPortNumberMask = 0x3;

// Runs the side-band mailbox without a timer: a command write notes when it is due, and Complete
// finishes it at the next access that finds the time passed. The mailbox state lies under mu_,
// while the fault settings and the firmware state are atomics that hooks read as they go.
// Configuration-space accesses to the CSR window are passed on to the function's BAR.
class PlatformPart : public Part, public PlatformControl {
 public:
  using Part::Part;
  std::string_view Name() const override { return "platform"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kMiscControl, .name = "MISC_CONTROL", .reset = 0x2000,
                    .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kMaxFrame, .name = "MAX_FRAME", .reset = 9728u << 16,
                    .writable = 0xFFFF0000});
    rows.push_back({.offset = kFirmwareStatus, .name = "FW_STATUS"});
    rows.push_back({.offset = kPfContext, .name = "PF_CONTEXT", .writable = 0xF});
    rows.push_back({.offset = kSidebandCommand, .name = "SB_COMMAND"});
    rows.push_back({.offset = kSidebandData, .name = "SB_DATA", .writable = 0xFFFFFFFF});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    // The state code shows in bits 16-23, so code 1 reads as 0x00010000. It is fetched at each
    // read, so SetFirmwareState acts at once.
    regs.OnRead(kFirmwareStatus, [this](HookContext&, Register& r) {
      r.value = uint32_t{firmware_state_.load()} << 16;
    });
    regs.OnWrite(kSidebandCommand, [this, fn](HookContext& ctx, Register& r,
                                              const WriteEvent& w) {
      std::lock_guard lock(mu_);
      Sideband& s = sideband_.at(fn);
      // An earlier command whose time has passed gets its effect before its record is overwritten;
      // one still running is replaced and has none.
      Complete(ctx, fn);
      s.command = static_cast<uint32_t>(w.written) & ~kSidebandBusy & ~kSidebandErrorBits;
      s.pending = true;
      s.data_written = false;
      const uint64_t slow_us = slow_us_.load();
      // The setting is in microseconds and the clock in nanoseconds: 5 gives 5000 ns, and 0 the
      // normal busy time.
      s.done_ns = ctx.NowNs() + (slow_us != 0 ? slow_us * 1000 : kSidebandBusyNs);
      r.value = s.command | kSidebandBusy;
    });
    regs.OnRead(kSidebandCommand, [this, fn](HookContext& ctx, Register&) {
      std::lock_guard lock(mu_);
      Complete(ctx, fn);
    });
    regs.OnWrite(kSidebandData, [this, fn](HookContext&, Register&, const WriteEvent&) {
      std::lock_guard lock(mu_);
      // This is what makes a command a write: data written while it is pending. Data written
      // before the command does not count, and Complete then treats it as a read.
      if (sideband_.at(fn).pending) sideband_.at(fn).data_written = true;
    });
    regs.OnRead(kSidebandData, [this, fn](HookContext& ctx, Register&) {
      std::lock_guard lock(mu_);
      Complete(ctx, fn);
    });
  }

  // Drops a pending command without running it. The registers in store_ outlive the reset, as they
  // are shared by the functions.
  void ResetFunction(HookContext& ctx, unsigned fn) override {
    (void)ctx;
    std::lock_guard lock(mu_);
    sideband_.at(fn) = {};
  }

  void AttachPci(PciDevice& f, unsigned fn) override {
    ConfigSpace& cfg = f.config();
    const uint32_t msix = AddMsiXCapability(cfg, device_.config().caps_msix_vectors, kMsixBar, 0,
                                            kMsixPbaOffset);
    // The functions have their own interrupt objects but share one lock, the one InterruptsLock
    // hands out.
    interrupts_.at(fn) = std::make_unique<MessageInterrupts>(device_, interrupts_mu_);
    interrupts_.at(fn)->AttachMsix(f, kMsixBar, kMsixBarSize, msix,
                                   device_.config().caps_msix_vectors, kMsixPbaOffset);
    interrupts_.at(fn)->AttachMsi(f, AddMsiCapability(cfg, 1, kMsiCapability));

    cfg.SetWritable(kCsrWindowAddress, 4, 0xFFFFFFFF);
    cfg.SetWritable(kCsrWindowData, 4, 0xFFFFFFFF);
    MmioTarget* bar = &device_.firmware().BarOf(fn);
    const std::string probe = device_.config().csr_probe;
    // The hook outlives this call, so it keeps copies of the BAR pointer and the probe setting.
    // With the enable bit clear or an offset past the window, the data register keeps its last
    // value.
    f.OnConfigRead(kCsrWindowData, [bar, probe](PciDevice& d, uint32_t) {
      const uint32_t address = d.ConfigGet(kCsrWindowAddress, 4);
      if (!(address & kCsrWindowEnable)) return;
      // The enable bit is taken off and the offset rounded down to four bytes, so 0x1006 reads
      // 0x1004.
      const uint32_t offset = address & ~kCsrWindowEnable & ~3u;
      if (offset >= kRegisterWindow) return;
      uint32_t value = static_cast<uint32_t>(bar->Read(offset, 4));
      // The override comes after the real read, so the BAR access still happens and only the value
      // shown differs.
      if (offset == kCsrProbeRegister && probe == "zero") value = 0;
      if (offset == kCsrProbeRegister && probe == "ones") value = 0xFFFFFFFF;
      d.ConfigSet(kCsrWindowData, 4, value);
    });
    f.OnConfigWrite(kCsrWindowData, [bar](PciDevice& d, const PciDevice::ConfigWrite& w) {
      const uint32_t address = d.ConfigGet(kCsrWindowAddress, 4);
      // Only a full four-byte write is passed on; a partial one changes configuration space alone.
      if (!(address & kCsrWindowEnable) || w.byte_enables != 0xF) return;
      const uint32_t offset = address & ~kCsrWindowEnable & ~3u;
      if (offset < kRegisterWindow) bar->Write(offset, 4, w.after);
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("platform.sideband_always_busy", "the side-band command's busy bit never clears",
                   [this](bool on) { always_busy_ = on; });
    faults.Add("platform.sideband_slow", "every side-band command is busy for <value> us",
               [this](uint64_t us) { slow_us_ = us; });
    // The two low bits move to bits 18-19: 1 gives 0x40000, 2 gives 0x80000, 3 both, and 0
    // switches the fault off.
    faults.Add("platform.sideband_error", "every side-band command ends with error bits <value> (1-3)",
               [this](uint64_t bits) { error_bits_ = static_cast<uint32_t>(bits & 3) << 18; });
  }

  void SetFirmwareState(uint8_t code) override { firmware_state_ = code; }
  uint32_t SidebandRegister(unsigned target, uint16_t offset) override {
    std::lock_guard lock(mu_);
    const auto it = store_.find(Key(target, offset));
    return it != store_.end() ? it->second : 0;
  }
  void SetSidebandRegister(unsigned target, uint16_t offset, uint32_t value) override {
    std::lock_guard lock(mu_);
    store_[Key(target, offset)] = value;
  }

  void ArmToolsQueueOfAnotherOwner(unsigned fn) override {
    RegisterFile& regs = device_.registers(fn);
    const aq::QueueLayout& l = kToolsQueues;
    regs.Poke(l.asq_base_low, static_cast<uint32_t>(kAnotherOwnersRing));
    regs.Poke(l.asq_base_high, static_cast<uint32_t>(kAnotherOwnersRing >> 32));
    regs.Poke(l.asq_length, 0x80000020u);
    regs.Poke(l.arq_base_low, static_cast<uint32_t>(kAnotherOwnersRing + 0x1000));
    regs.Poke(l.arq_base_high, static_cast<uint32_t>(kAnotherOwnersRing >> 32));
    regs.Poke(l.arq_length, 0x80000020u);
  }

  // Valid once AttachPci has run for fn, because the object is created there.
  MessageInterrupts& Interrupts(unsigned fn) override { return *interrupts_.at(fn); }
  std::mutex& InterruptsLock() override { return interrupts_mu_; }

  void SetInitialState() { firmware_state_ = device_.config().fw_state; }

 private:
  struct Sideband {
    uint32_t command = 0;
    bool pending = false;
    bool data_written = false;
    uint64_t done_ns = 0;
  };
  // Three target bits above a 16-bit offset: target 3, offset 0x40 gives 0x30040. Higher target
  // bits are dropped.
  static uint32_t Key(unsigned target, uint32_t offset) { return (target & 7) << 16 | offset; }

  // Ends function fn's command once its busy time has passed. Caller holds
  // mu_, under the file's lock.
  void Complete(HookContext& ctx, unsigned fn) {
    Sideband& s = sideband_.at(fn);
    if (!s.pending || always_busy_ || ctx.NowNs() < s.done_ns) return;
    s.pending = false;
    uint32_t status = s.command;
    const unsigned parity = (s.command >> 16) & 1;
    const unsigned port = static_cast<unsigned>(ctx.Get(kPortNumber)) & kPortNumberMask;
    // An error, forced or by parity, skips the access: neither the store nor the data register
    // changes. Bit 16 of the command must equal the lowest bit of the port number, so port 3 needs
    // it set and port 2 clear.
    if (error_bits_ != 0) {
      status |= error_bits_;
    } else if (parity != port % 2) {
      status |= kSidebandParityError;
    } else {
      const uint32_t key = Key(s.command >> 28, s.command & 0xFFFF);
      if (s.data_written) {
        store_[key] = static_cast<uint32_t>(ctx.Get(kSidebandData));
      } else {
        const auto it = store_.find(key);
        // A register never written reads 0, and reading it adds no entry.
        ctx.Set(kSidebandData, it != store_.end() ? it->second : 0);
      }
    }
    ctx.Set(kSidebandCommand, status);
  }

  std::mutex mu_;
  std::array<Sideband, kMaxFunctions> sideband_{};
  std::map<uint32_t, uint32_t> store_;
  std::atomic<bool> always_busy_{false};
  std::atomic<uint32_t> error_bits_{0};
  std::atomic<uint64_t> slow_us_{0};
  std::atomic<uint8_t> firmware_state_{0};
  std::mutex interrupts_mu_;
  std::array<std::unique_ptr<MessageInterrupts>, kMaxFunctions> interrupts_{};
};

}  // namespace

std::unique_ptr<Part> MakePlatformPart(FenraDevice& device) {
  // The configured firmware state is put in before the part is handed out, so the first status
  // read already shows it.
  auto part = std::make_unique<PlatformPart>(device);
  part->SetInitialState();
  return part;
}

PlatformControl& PlatformOf(FenraDevice& device) {
  // The string must match what Name() returns, or the lookup ends in the exception below.
  auto* part = dynamic_cast<PlatformPart*>(device.FindPart("platform"));
  if (part == nullptr) throw MachineError("fenra: the model has no platform part");
  return *part;
}

}  // namespace sim::fenra
