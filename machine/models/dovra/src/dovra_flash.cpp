// The Dovra adapter's flash: the SPI chip, its pins and erase machinery in
// the MAC registers, and its memory window.
#include "sim/models/dovra_flash.h"

#include <algorithm>
#include <bit>

#include "sim/clock.h"
#include "sim/models/dovra.h"

namespace sim::dovra {

namespace {

// Models the flash as one byte array that is reached by several routes: a memory window, a window
// appended to the register BAR, the pins and erase bits of the FLA register, and direct access
// through memory(). The constructor settles sizes and identity; Attach then hooks the registers,
// so that FLA accesses run through FlaWritten and View. Erases change the bytes at once, and only
// the busy bit lasts, judged against the simulated time. The mutex mu_ guards the state shared by
// the hooks, the windows and the test setters.
constexpr uint32_t kMacA = 1, kMacB = 2, kMacC = 4, kMacD = 6;
// Both bits of the field count: writes are enabled at exactly 0x20, so 0x10 and 0x30 leave the
// window read-only.
constexpr uint32_t kEecFlashWriteField = 0x30;
constexpr uint32_t kEecFlashWriteEnabled = 0x20;
constexpr uint32_t kFlaStored = 0x3F;  // pins, request, grant
constexpr uint32_t kPhyResetLine = 1u << 6;
constexpr uint32_t kMinSize = 0x10000, kMaxSize = 0x200000;

// Rounds down, and maps 0 to 0 because bit_width(0) - 1 would wrap. 0x100000 gives 20.
uint32_t Log2(uint64_t value) {
  return value == 0 ? 0 : static_cast<uint32_t>(std::bit_width(value) - 1);
}

bool IsVf(uint32_t mac) {
  return mac == 3 || mac == 5 || mac >= 9;
}

}  // namespace

// A port's view of the chip's bytes.
class FlashPart::Window : public MmioTarget {
 public:
  Window(FlashPart& part, RegisterFile& registers, uint32_t eec)
      : part_(part), registers_(registers), eec_(eec) {}

  // Assembles the value lowest byte first. The end of the chip is checked per byte, so an access
  // that straddles it returns real bytes below and 0xFF above.
  uint64_t Read(uint64_t offset, unsigned size) override {
    std::lock_guard<std::mutex> lock(part_.mu_);
    uint64_t value = 0;
    for (unsigned i = 0; i < size; i++) value |= uint64_t{ByteAt(offset + i)} << (8 * i);
    return value;
  }

  // Behaves as flash programming: the AND can clear bits but not set them, so writing 0xF0 over
  // 0x3C leaves 0x30. Getting ones back takes an erase. A write while disabled, protected or
  // without a chip is dropped silently.
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    const bool enabled = (registers_.Peek(eec_) & kEecFlashWriteField) == kEecFlashWriteEnabled;
    std::lock_guard<std::mutex> lock(part_.mu_);
    if (!enabled || part_.Protected() || part_.spi_ == nullptr) return;
    std::vector<uint8_t>& bytes = part_.spi_->memory();
    for (unsigned i = 0; i < size; i++) {
      const uint64_t at = offset + i;
      if (at < bytes.size()) bytes[at] &= static_cast<uint8_t>(value >> (8 * i));
    }
  }

 private:
  // The caller holds mu_. An absent chip reads like an erased one, all ones.
  uint8_t ByteAt(uint64_t at) {
    if (part_.spi_ == nullptr || at >= part_.spi_->memory().size()) return 0xFF;
    return part_.spi_->memory()[at];
  }

  FlashPart& part_;
  RegisterFile& registers_;
  uint32_t eec_;
};

// BAR 0 from DovraB on: the registers, then the window.
class FlashPart::RegisterBar : public MmioTarget {
 public:
  // The register file is borrowed and must outlive this object, while the window is owned.
  RegisterBar(MmioTarget& registers, std::unique_ptr<Window> window, uint32_t split)
      : registers_(registers), window_(std::move(window)), split_(split) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    // The start offset alone picks the side, and the window sees offsets counted from the split.
    return offset < split_ ? registers_.Read(offset, size) : window_->Read(offset - split_, size);
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (offset < split_) {
      registers_.Write(offset, size, value);
    } else {
      window_->Write(offset - split_, size, value);
    }
  }

 private:
  MmioTarget& registers_;
  std::unique_ptr<Window> window_;
  uint32_t split_;
};

// Sizes and ids are parsed and checked even for "none"; what marks the chip as absent is that spi_
// stays null.
FlashPart::FlashPart(uint32_t mac_type, uint32_t register_size, Params& params)
    : mac_type_(mac_type), register_size_(register_size) {
  const std::string kind = params.String("flash", IsVf(mac_type) ? "none" : "spi");
  if (kind != "spi" && kind != "none") params.Fail("flash", "expected \"spi\" or \"none\"");
  size_ = static_cast<uint32_t>(
      params.Size("flash_size", mac_type == kMacA ? kMinSize : 0x100000, kMaxSize));
  // A power of two has no bit in common with its predecessor: 0x30000 & 0x2FFFF is 0x20000, so
  // that size is refused.
  if (size_ < kMinSize || (size_ & (size_ - 1)) != 0) {
    params.Fail("flash_size", "a power of two from 64 KiB to 2 MiB");
  }
  // The default id carries the size in its low byte: 1 MiB gives 0xEF4000 | 20 = 0xEF4014.
  const uint32_t jedec =
      static_cast<uint32_t>(params.Number("flash_jedec", 0xEF4000u | Log2(size_), 0xFFFFFF));
  jedec_ = jedec;
  protected_ = params.Bool("flash_protected", false);
  // The size declared to the NVM register is separate from the chip's real size and may exceed it,
  // up to 8 MiB.
  const uint64_t declared =
      params.Size("flash_nvm_size", std::min<uint32_t>(size_, 0x800000), 0x800000);
  if (declared < kMinSize || (declared & (declared - 1)) != 0) {
    params.Fail("flash_nvm_size", "64 KiB << n, n from 0 to 7");
  }
  // 1 MiB is 16 times 64 KiB, so the exponent is 4.
  nvm_exponent_ = Log2(declared / kMinSize);
  nvm_full_ = params.Bool("flash_nvm_full", true);
  if (kind == "none") return;
  SpiFlashConfig config;
  config.size = size_;
  config.jedec[0] = static_cast<uint8_t>(jedec >> 16);
  config.jedec[1] = static_cast<uint8_t>(jedec >> 8);
  config.jedec[2] = static_cast<uint8_t>(jedec);
  spi_ = std::make_unique<SpiFlash>(config);
}

FlashPart::~FlashPart() = default;

// The BAR must be a power of two that holds both parts: 0x20000 of registers and 0x100000 of flash
// need 0x120000, rounded up to 0x200000.
uint32_t FlashPart::register_bar_size() const {
  if (mac_type_ < kMacB || IsVf(mac_type_) || !present()) return register_size_;
  return static_cast<uint32_t>(std::bit_ceil(uint64_t{register_size_} + size_));
}

uint32_t FlashPart::window_bar_size() const {
  return present() ? size_ : kMinSize;
}

// Equal sizes mean that no window was appended, so the register file serves the BAR itself.
// Otherwise targets_ owns the new object, and the returned pointer lives as long as this part
// does.
MmioTarget* FlashPart::RegisterBarTarget(RegisterFile& registers) {
  if (register_bar_size() == register_size_) return &registers;
  auto window = std::make_unique<Window>(*this, registers, RowOf(mac_type_).eec);
  targets_.push_back(std::make_unique<RegisterBar>(registers, std::move(window), register_size_));
  return targets_.back().get();
}

MmioTarget* FlashPart::WindowTarget(RegisterFile& registers) {
  targets_.push_back(std::make_unique<Window>(*this, registers, RowOf(mac_type_).eec));
  return targets_.back().get();
}

// The same exponent sits at different bits by type. For a full 1 MiB it is 0x2400 on kMacB and
// kMacC, and 0x104 from kMacD on.
uint32_t FlashPart::NvmSizeRegister() const {
  if (!present()) return 0;
  if (mac_type_ == kMacB || mac_type_ == kMacC) {
    return nvm_exponent_ << 8 | (nvm_full_ ? 1u << 13 : 0);
  }
  if (mac_type_ >= kMacD && !IsVf(mac_type_)) {
    return nvm_exponent_ << 6 | (nvm_full_ ? 1u << 2 : 0);
  }
  return 0;
}

void FlashPart::AddRows(std::vector<RegisterSpec>& rows, const Row& row) const {
  (void)row;
  if (IsVf(mac_type_)) return;
  rows.push_back({.offset = kFlop, .name = "FLOP", .writable = 0xFFFF});
}

// Builds what a read of FLA shows; the caller holds mu_. Busy is derived from the time at each
// read, so no event has to clear it.
uint32_t FlashPart::View(uint32_t fla, uint64_t now_ns) {
  uint32_t v = pins_ != nullptr ? pins_->Read(fla) : kFlaRequest & requested_;
  // FlaWritten hides the request from the pins while the grant is withheld, so the request is put
  // back here for the driver to see.
  if (grant_withheld_) v = (v & ~kFlaGrant) | requested_;
  if (Protected()) v |= kFlaProtected;
  if (erase_forever_ || now_ns < busy_until_ns_) v |= kFlaBusy;
  return v;
}

// The caller holds mu_. An erase is ignored while another is running or the part is protected, but
// the pin bits are still passed on. If both erase bits are set, the device erase wins.
void FlashPart::FlaWritten(uint64_t now_ns, uint32_t fla, uint32_t value) {
  requested_ = value & kFlaRequest;
  const bool busy = erase_forever_ || now_ns < busy_until_ns_;
  if (spi_ != nullptr && !busy && !Protected()) {
    std::vector<uint8_t>& bytes = spi_->memory();
    if (value & kFlaDeviceErase) {
      std::fill(bytes.begin(), bytes.end(), 0xFF);
      device_erases_++;
      busy_until_ns_ = now_ns + kFlashDeviceEraseNs;
    } else if (value & kFlaSectorErase) {
      // Bits 28:20 hold the sector number: 0x00500000 selects sector 5.
      const uint32_t sector = (value >> 20) & 0x1FF;
      const uint64_t at = uint64_t{sector} * kFlashSectorBytes;
      if (at < bytes.size()) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kFlashSectorBytes, 0xFF);
      }
      // A sector past the end erases nothing, yet it is recorded and makes the part busy like any
      // other.
      erased_sectors_.push_back(sector);
      busy_until_ns_ = now_ns + kFlashSectorEraseNs;
    }
  }
  if (pins_ == nullptr) return;
  uint32_t pins = value & kFlaStored;
  if (grant_withheld_) pins &= ~kFlaRequest;  // never granted: the pins stay released
  pins_->Write(fla, pins);
}

void FlashPart::Attach(RegisterFile& regs, const Row& row, uint32_t port) {
  if (IsVf(mac_type_)) return;
  const uint32_t fla = row.fla;
  // Attach may run once per port; the pins are created on the first run and shared afterwards.
  if (spi_ != nullptr && pins_ == nullptr) {
    SpiFlashPins pins;
    pins.control_offset = pins.data_offset = fla;
    pins.request = kFlaRequest;
    pins.grant = kFlaGrant;
    pins_ = std::make_unique<SpiFlashPort>(*spi_, pins);
  }
  regs.OnRead(fla, [this, fla](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value = View(fla, ctx.NowNs());
  });
  regs.OnWrite(fla, [this, fla](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    FlaWritten(ctx.NowNs(), fla, static_cast<uint32_t>(ev.written));
    // Stores the view instead of the written word, so the register shows the resulting state and
    // not the command.
    reg.value = View(fla, ctx.NowNs());
  });
  const uint32_t index = port < 2 ? port : 1;
  regs.OnWrite(row.phy_ctrl, [this, index](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool line = (reg.value & kPhyResetLine) != 0;
    // A pulse is counted on the falling edge: writing the line high, high, low counts one, and
    // repeated lows count none.
    if (phy_line_[index] && !line) phy_pulses_[index]++;
    phy_line_[index] = line;
  });
}

// Stores words low byte first, so 0x1234 becomes 0x34, 0x12. Unlike a window write it replaces
// bytes outright and ignores protection. Bytes beyond the words are filled with 0xFF, and the copy
// stops at the end of the chip.
void FlashPart::StoreBank(uint32_t at, uint32_t bytes, const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> lock(mu_);
  if (spi_ == nullptr) return;
  std::vector<uint8_t>& memory = spi_->memory();
  for (uint32_t i = 0; i < bytes && uint64_t{at} + i < memory.size(); i++) {
    const uint32_t word = i / 2;
    const uint16_t value = word < words.size() ? words[word] : 0xFFFF;
    memory[at + i] = static_cast<uint8_t>(i % 2 == 0 ? value : value >> 8);
  }
}

// Without a chip the result is a shared empty vector, so callers' bounds checks against its size
// fail and they need no null test.
std::vector<uint8_t>& FlashPart::memory() {
  static std::vector<uint8_t> empty;
  return spi_ != nullptr ? spi_->memory() : empty;
}

void FlashPart::SetGrantWithheld(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  grant_withheld_ = on;
}

// While on, FlaWritten also refuses new erases. Turning it off falls back to the time of the last
// real erase.
void FlashPart::SetEraseBusyForever(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  erase_forever_ = on;
}

std::vector<uint32_t> FlashPart::erased_sectors() {
  std::lock_guard<std::mutex> lock(mu_);
  return erased_sectors_;
}

uint32_t FlashPart::device_erases() {
  std::lock_guard<std::mutex> lock(mu_);
  return device_erases_;
}

uint32_t FlashPart::phy_reset_pulses(uint32_t port) {
  std::lock_guard<std::mutex> lock(mu_);
  return phy_pulses_[port < 2 ? port : 1];
}

}  // namespace sim::dovra
