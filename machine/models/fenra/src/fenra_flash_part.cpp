// The flash as the Fenra functions see it (sim/models/fenra_flash.h): the
// FLASHID register, the BAR control with its window in BAR 0, and the two
// shadow RAM banks the shadow RAM is mirrored from, and the EMP byte
// writes (0xB6120 control: 23:0 offset, 24 and 26 a write, 27 error, 30
// busy, 31 done; 0xB6124 the byte; faults flash.stays_busy and
// flash.write_error; a byte of the protected sector ends with the error
// bit). At build the
// configured shadow RAM image is stored in bank 1 (bank 2 left erased);
// a blank board (param flash_blank) keeps the flash erased and the NVM in
// blank mode.
#include <atomic>

#include "fenra_parts.h"
#include "sim/models/fenra_flash.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kEmpControl = 0xB6120, kEmpData = 0xB6124;
constexpr uint32_t kEmpOffset = 0xFFFFFF, kEmpWrite = (1u << 24) | (1u << 26);
constexpr uint32_t kEmpError = 1u << 27, kEmpBusy = 1u << 30, kEmpDone = 1u << 31;
constexpr uint64_t kEmpProgramNs = 10'000;

class FlashPart : public Part {
 public:
  explicit FlashPart(FenraDevice& device) : Part(device) {
    const Config& c = device.config();
    Flash& flash = device.shared().flash;
    flash.Configure({.size = c.flash_size, .exposed = c.flash_exposed, .steer = c.FlashSteer(),
                     .status = c.flash_status});
    if (c.flash_blank) {
      device.shared().nvm.SetBlank(true);  // an erased flash: no valid bank
      flash.set_holds_nvm(true);           // what gets programmed is mirrored at a restart
    } else {
      flash.StoreBank(0, device.shared().nvm.Image());
    }
  }
  std::string_view Name() const override { return "flash"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kFlashId, .name = "GLNVM_FLASHID"});
    rows.push_back({.offset = kFlashBarControl, .name = "GLGEN_FLASH_BAR", .writable = 0xFFFFFFFF});
    rows.push_back({.offset = kEmpControl, .name = "GLNVM_EMP_CTL", .reset = kEmpDone,
                    .writable = kEmpOffset | kEmpWrite});
    rows.push_back({.offset = kEmpData, .name = "GLNVM_EMP_DATA", .writable = 0xFF});
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("flash.stays_busy", "EMP byte writes and SPI-controller programs stay busy",
                   [this](bool on) { device_.shared().flash.faults().stays_busy = on; });
    faults.AddFlag("flash.write_error", "EMP byte writes (error bit 27) and SPI-controller programs (bit 31) fail, programming nothing",
                   [this](bool on) { device_.shared().flash.faults().write_error = on; });
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
    // EMP byte write: the byte of 0xB6124 programmed (NOR) at the offset
    // of bits 23:0 once bits 24 and 26 are written; busy (bit 30) until
    // done (bit 31) after the program time.
    regs.OnWrite(kEmpControl, [this](HookContext& ctx, Register& r, const WriteEvent&) {
      if ((r.value & kEmpWrite) != kEmpWrite) return;
      const uint32_t offset = static_cast<uint32_t>(r.value & kEmpOffset);
      const uint8_t byte = static_cast<uint8_t>(ctx.Get(kEmpData));
      r.value = (r.value & ~uint64_t{kEmpWrite | kEmpDone | kEmpError}) | kEmpBusy;
      Flash::Faults& faults = device_.shared().flash.faults();
      if (faults.stays_busy) return;
      const bool fails = faults.write_error || device_.shared().flash.Protected(offset, 1);
      ctx.After(kEmpProgramNs, [this, offset, byte, fails](HookContext& c) {
        Flash& flash = device_.shared().flash;
        if (!fails) {
          const uint8_t programmed = static_cast<uint8_t>(flash.Byte(offset) & byte);
          flash.Write(offset, &programmed, 1);
        }
        c.Set(kEmpControl, (c.Get(kEmpControl) & ~uint64_t{kEmpBusy}) | kEmpDone | (fails ? kEmpError : 0));
      });
    });
    regs.OnRead(kFlashId, [this](HookContext&, Register& r) {
      r.value = device_.shared().flash.IdRegister();
    });
    // One register for the board: every function reads and rewrites it.
    regs.OnRead(kFlashBarControl, [this](HookContext&, Register& r) {
      r.value = device_.shared().flash.bar_control();
    });
    regs.OnWrite(kFlashBarControl, [this](HookContext&, Register& r, const WriteEvent&) {
      device_.shared().flash.set_bar_control(static_cast<uint32_t>(r.value));
    });
  }
};

// BAR 0 of a function: the flash window where the BAR control puts it,
// the registers below the register window, nothing elsewhere.
class WindowBar : public MmioTarget {
 public:
  WindowBar(MmioTarget& registers, Flash& flash, std::function<void()> before_queue_read)
      : registers_(registers), flash_(flash), before_queue_read_(std::move(before_queue_read)) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    uint64_t value = 0;
    if (flash_.WindowRead(offset, size, &value)) return value;
    if (offset == kPfQueues.arq_head || offset == kToolsQueues.arq_head) before_queue_read_();
    return offset < kBarSize ? registers_.Read(offset, size) : 0;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    const uint32_t base = flash_.WindowOffset();
    if (base != 0 && offset >= base && offset < uint64_t{base} + flash_.WindowSize()) return;
    if (offset < kBarSize) registers_.Write(offset, size, value);
  }

 private:
  MmioTarget& registers_;
  Flash& flash_;
  std::function<void()> before_queue_read_;
};

}  // namespace

std::unique_ptr<MmioTarget> MakeWindowBar(MmioTarget& registers, Flash& flash,
                                          std::function<void()> before_queue_read) {
  return std::make_unique<WindowBar>(registers, flash, std::move(before_queue_read));
}

std::unique_ptr<Part> MakeFlashPart(FenraDevice& device) { return std::make_unique<FlashPart>(device); }

}  // namespace sim::fenra
