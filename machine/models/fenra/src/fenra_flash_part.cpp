// The flash as the Fenra functions see it (sim/models/fenra_flash.h): the
// FLASHID register, the BAR control with its window in BAR 0, and the two
// shadow RAM banks the shadow RAM is mirrored from. At build the
// configured shadow RAM image is stored in bank 1 (bank 2 left erased).
#include "fenra_parts.h"
#include "sim/models/fenra_flash.h"

namespace sim::fenra {
namespace {

class FlashPart : public Part {
 public:
  explicit FlashPart(FenraDevice& device) : Part(device) {
    const Config& c = device.config();
    Flash& flash = device.shared().flash;
    flash.Configure({.size = c.flash_size, .exposed = c.flash_exposed, .steer = c.flash_steer});
    flash.StoreBank(0, device.shared().nvm.Image());
  }
  std::string_view Name() const override { return "flash"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kFlashId, .name = "GLNVM_FLASHID"});
    rows.push_back({.offset = kFlashBarControl, .name = "GLGEN_FLASH_BAR", .writable = 0xFFFFFFFF});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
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
  WindowBar(MmioTarget& registers, Flash& flash) : registers_(registers), flash_(flash) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    uint64_t value = 0;
    if (flash_.WindowRead(offset, size, &value)) return value;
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
};

}  // namespace

std::unique_ptr<MmioTarget> MakeWindowBar(MmioTarget& registers, Flash& flash) {
  return std::make_unique<WindowBar>(registers, flash);
}

std::unique_ptr<Part> MakeFlashPart(FenraDevice& device) { return std::make_unique<FlashPart>(device); }

}  // namespace sim::fenra
