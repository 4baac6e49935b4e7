// The Ambri adapter's flash: the chip, its pins in the MAC registers and
// its memory window.
#include "sim/models/ambri_flash.h"

#include <algorithm>


namespace sim::ambri {

namespace {

// A two-bit field in which only the value 0x20 enables window writes; 0x00, 0x10 and 0x30 do not.
constexpr uint32_t kEecdFlashWriteField = 0x30;
constexpr uint32_t kEecdFlashWriteEnabled = 0x20;
// Registers fill the first 128 KiB of the shared BAR, and the flash window starts right after
// them.
constexpr uint32_t kRegisterSpace = 0x20000;
constexpr uint64_t kAll = 0xFFFFFFFF;
constexpr uint32_t kFlswDone = 1u << 30;
constexpr uint32_t kFlswOpcodeErase = 2;
constexpr uint32_t kFlashLockSoftware = 1u << 2;  // AmbriAF: no software writes or erases
constexpr uint32_t kEecdNvmValid = 1u << 8;
constexpr uint32_t kEecdFlashOwn = 1u << 25;
constexpr uint32_t kFlaDataIn = 1u << 3;
constexpr uint32_t kFlaWholeErase = 1u << 31;
constexpr uint32_t kFlaEraseBusy = 1u << 30;
constexpr uint32_t kFlop4KbSectors = 1u << 16;
constexpr uint32_t kBankBytes = 0x1000;

// Hardware-code MAC types (the device ID's block) the flash depends on.
constexpr unsigned kAmbriA = 1, kAmbriB = 2, kAmbriC = 3, kAmbriD = 4, kAmbriE = 5, kAmbriF = 8;
constexpr unsigned kAmbriK = 15, kAmbriM = 17;
constexpr unsigned kAmbriO = 19, kAmbriX = 28, kAmbriY = 29, kAmbriAC = 33;
constexpr unsigned kAmbriAA = 31, kAmbriAD = 34, kAmbriAE = 35, kAmbriAF = 36;

// Rounds down, and gives 0 for both 0 and 1. Flash sizes are powers of two, so for them it is
// exact: 0x10000 gives 16.
uint32_t Log2(uint32_t value) {
  uint32_t bits = 0;
  while (value > 1) {
    value >>= 1;
    bits++;
  }
  return bits;
}

// For example 0x30000 becomes 0x40000, while a value that is already a power of two is returned as
// it is.
uint32_t PowerOfTwoAtLeast(uint64_t value) {
  uint64_t size = 1;
  while (size < value) size <<= 1;
  return static_cast<uint32_t>(size);
}

}  // namespace

// The window onto the chip's bytes.
class FlashPart::Window : public MmioTarget {
 public:
  explicit Window(FlashPart& part) : part_(part) {}

  uint64_t Read(uint64_t offset, unsigned size) override {
    std::lock_guard<std::mutex> lock(part_.mu_);
    uint64_t value = 0;
    // Assembles the value lowest byte first. Each byte is bounds-checked on its own, so a read
    // across the chip's end returns real bytes followed by 0xFF.
    for (unsigned i = 0; i < size; i++) value |= uint64_t{ByteAt(offset + i)} << (8 * i);
    return value;
  }

  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    std::lock_guard<std::mutex> lock(part_.mu_);
    // Only the SPI chip depends on this field. A parallel chip gets each byte through its own
    // Write whatever the field holds.
    const bool enabled = (part_.write_field_ & kEecdFlashWriteField) == kEecdFlashWriteEnabled;
    for (unsigned i = 0; i < size; i++) {
      const uint64_t at = offset + i;
      const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
      if (part_.parallel_ != nullptr) {
        if (at < part_.size_) part_.parallel_->Write(static_cast<uint32_t>(at), byte);
      } else if (part_.spi_ != nullptr && enabled && at < part_.size_) {
        // Programming can clear bits but not set them, hence the AND: 0xF0 programmed with 0x3C
        // leaves 0x30. Getting ones back takes an erase.
        part_.spi_->memory()[at] &= byte;  // window programs take effect at once
      }
    }
  }

 private:
  uint8_t ByteAt(uint64_t at) {
    if (at >= part_.size_) return 0xFF;
    if (part_.parallel_ != nullptr) return part_.parallel_->Read(static_cast<uint32_t>(at));
    if (part_.spi_ != nullptr) return part_.spi_->memory()[at];
    return 0xFF;
  }

  FlashPart& part_;
};

// BAR 0 of the models whose flash window follows the registers.
class FlashPart::RegisterBar : public MmioTarget {
 public:
  // Keeps references only, so both targets must outlive this object.
  RegisterBar(MmioTarget& registers, MmioTarget& window) : registers_(registers), window_(window) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    // The start offset alone picks the target, and the window sees offsets from its own zero:
    // 0x20010 reads window byte 0x10.
    return offset < kRegisterSpace ? registers_.Read(offset, size)
                                   : window_.Read(offset - kRegisterSpace, size);
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    if (offset < kRegisterSpace) {
      registers_.Write(offset, size, value);
    } else {
      window_.Write(offset - kRegisterSpace, size, value);
    }
  }

 private:
  MmioTarget& registers_;
  MmioTarget& window_;
};

// The MAC type picks the default chip kind, the register layout and the erase features. Chips are
// created before the objects that use their memory.
FlashPart::FlashPart(unsigned mac_index, Params& params) : mac_index_(mac_index) {
  const bool parallel_group = mac_index == kAmbriA || mac_index == kAmbriB ||
                              mac_index == kAmbriC ||
                              (mac_index >= kAmbriE && mac_index <= kAmbriF);
  // The chipset groups' NVM is in the platform flash (ambri_chipset.h).
  const bool none_group = mac_index == kAmbriD || mac_index == kAmbriAE ||
                          (mac_index >= kAmbriO && mac_index <= kAmbriX);
  const std::string kind = params.String("flash", parallel_group ? "parallel"
                                                  : none_group   ? "none"
                                                                 : "spi");
  if (kind == "spi") {
    kind_ = FlashKind::kSpi;
  } else if (kind == "parallel") {
    kind_ = FlashKind::kParallel;
  } else if (kind == "none") {
    kind_ = FlashKind::kNone;
  } else {
    params.Fail("flash", "expected \"spi\", \"parallel\" or \"none\"");
  }
  size_ = static_cast<uint32_t>(params.Size("flash_size", 0x10000, 0x1000000));
  // The power of two matters beyond this check: SizeCode and the default identification both rely
  // on Log2 being exact.
  if (size_ < 0x10000 || (size_ & (size_ - 1)) != 0) {
    params.Fail("flash_size", "a power of two from 64 KiB to 16 MiB");
  }
  const uint32_t jedec =
      static_cast<uint32_t>(params.Number("flash_jedec", 0xEF4000u | Log2(size_), 0xFFFFFF));
  jedec_[0] = static_cast<uint8_t>(jedec >> 16);
  jedec_[1] = static_cast<uint8_t>(jedec >> 8);
  jedec_[2] = static_cast<uint8_t>(jedec);
  protected_ = params.Bool("flash_protected", false);
  // These types use kFlaServer for the pins and get extra mode and identification rows in AddRows.
  server_ = mac_index >= kAmbriAD && mac_index <= kAmbriAF;
  // For these types the flash keeps a copy of the NVM words, which Commit writes into one of two
  // banks.
  shadowed_ = mac_index >= kAmbriK && mac_index <= kAmbriM;
  whole_erase_ = shadowed_ || (mac_index >= kAmbriY && mac_index <= kAmbriAC);
  if (shadowed_) {
    shared_ = params.Bool("flash_shared", false);
    nvm_valid_ = params.Bool("nvm_valid", true);
    // The chosen opcodes are what PartFlop reports and what Commit later expects back, so a new
    // choice has to set both opcodes and the sector flags together.
    const std::string opcodes = params.String("flash_opcodes", "sst");
    if (opcodes == "pmc") {
      sector_erase_opcode_ = 0xD7;
      device_erase_opcode_ = 0xC7;
      sst_ = false;
    } else if (opcodes == "numonyx") {
      sector_erase_opcode_ = 0xDB;
      device_erase_opcode_ = 0x00;
      sst_ = false;
      sector_4k_ = false;
    } else if (opcodes == "none") {
      // With no erases PartFlop returns 0 and Commit does nothing.
      erases_ = false;
    } else if (opcodes != "sst") {
      params.Fail("flash_opcodes", "expected \"sst\", \"pmc\", \"numonyx\" or \"none\"");
    }
  }
  in_register_bar_ = mac_index >= kAmbriAA && mac_index <= kAmbriAF;

  if (kind_ == FlashKind::kSpi) {
    SpiFlashConfig config;
    config.size = size_;
    std::copy(std::begin(jedec_), std::end(jedec_), std::begin(config.jedec));
    spi_ = std::make_unique<SpiFlash>(config);
    SpiFlashPins pins;
    // Control and data pins share one register, and its offset must be the one Attach hooks.
    pins.control_offset = pins.data_offset = FlaOffset();
    pins.request = 1u << 4;
    pins.grant = 1u << 5;
    port_ = std::make_unique<SpiFlashPort>(*spi_, pins);
  } else if (kind_ == FlashKind::kParallel) {
    ParallelFlashConfig config;
    config.size = size_;
    parallel_ = std::make_unique<ParallelFlash>(config);
  }
  window_ = std::make_unique<Window>(*this);
  // Has to follow the chip's creation: before that, memory() would return the shared empty vector
  // instead of the chip's bytes.
  if ((mac_index == kAmbriAD || mac_index == kAmbriAF) && kind_ != FlashKind::kNone) {
    // Data moves at once; only erases keep the interface busy.
    flsw_ = std::make_unique<FlswEngine>(memory(), 0, kFlswEraseNs);
  }
}

// Defined here because Window and RegisterBar are complete types only in this file, and destroying
// their owning pointers needs that.
FlashPart::~FlashPart() = default;

uint32_t FlashPart::FlaOffset() const {
  return server_ ? kFlaServer : kFla;
}

// Counts doublings of 64 KiB: 64 KiB is 0 and 1 MiB is 4.
uint32_t FlashPart::SizeCode() const {
  return Log2(size_ / 0x10000);
}

uint32_t FlashPart::window_bar_size() const {
  // The shared BAR must hold registers and flash: 128 KiB plus 64 KiB rounds up to 256 KiB, and a
  // 16 MiB chip needs 32 MiB.
  return in_register_bar_ ? PowerOfTwoAtLeast(uint64_t{kRegisterSpace} + size_)
                          : PowerOfTwoAtLeast(size_);
}

// Returns the given target unchanged when the flash has its own window. Otherwise this part owns
// the returned object, and a second call destroys the one from the first.
MmioTarget* FlashPart::RegisterBarTarget(MmioTarget* registers) {
  if (!in_register_bar_) return registers;
  register_bar_ = std::make_unique<RegisterBar>(*registers, *window_);
  return register_bar_.get();
}

MmioTarget* FlashPart::window() {
  return window_.get();
}

std::vector<uint8_t>& FlashPart::memory() {
  // One empty vector is shared by all parts without a chip, so callers must not resize what they
  // get.
  static std::vector<uint8_t> empty;
  if (spi_ != nullptr) return spi_->memory();
  if (parallel_ != nullptr) return parallel_->memory();
  return empty;
}

void FlashPart::AddRows(std::vector<RegisterSpec>& rows) const {
  std::vector<RegisterSpec> mine;
  mine.push_back({.offset = FlaOffset(), .name = "FLA", .writable = kAll});
  if (server_) {
    // The shift binds before the OR, so the size code lands at bit 17: 1 MiB gives 4 << 17, or
    // 0x80000.
    const uint64_t fla = (protected_ ? 1u << 6 : 0u) | SizeCode() << 17;
    mine.push_back({.offset = kFla, .name = "FLA_MODE", .reset = fla});
    const uint64_t id =
        kind_ == FlashKind::kNone
            ? kAll
            : uint64_t{jedec_[0]} << 8 | uint64_t{jedec_[1]} << 16 | uint64_t{jedec_[2]} << 24;
    mine.push_back({.offset = kFlashIdRegister, .name = "FLASH_ID", .reset = id});
  }
  if (mac_index_ >= kAmbriAA && mac_index_ <= kAmbriAF) {
    // The size code sits at bit 8 beside the fixed bit 13, so 1 MiB gives 0x2400. Zero stands for
    // no flash.
    const uint64_t config = kind_ == FlashKind::kNone ? 0 : (SizeCode() << 8 | 1u << 13);
    const uint32_t offset = mac_index_ == kAmbriAA ? kFlashConfigAmbriAA : kFlashConfig;
    mine.push_back({.offset = offset, .name = "FLASH_CONFIG", .reset = config});
  }
  if (flsw_ != nullptr) {
    // The top four bits are not writable, so software cannot set the done bit itself; the read
    // hook takes it from the engine.
    mine.push_back({.offset = kFlswCtrl, .name = "FLSW_CTRL", .writable = 0x0FFFFFFF});
    mine.push_back({.offset = kFlswData, .name = "FLSW_DATA", .writable = kAll});
    mine.push_back({.offset = kFlswCount, .name = "FLSW_COUNT", .writable = kAll});
  }
  rows.insert(rows.end(), mine.begin(), mine.end());
}

uint32_t FlashPart::EecdBits() {
  std::lock_guard<std::mutex> lock(mu_);
  // The write field is returned as EecdWritten last stored it. The own bit appears only on
  // shadowed types whose flash is not shared.
  return write_field_ | (shadowed_ && !shared_ ? kEecdFlashOwn : 0);
}

uint32_t FlashPart::PartFlop() const {
  if (!shadowed_ || !erases_) return 0;
  // Packs the opcodes and flags into one word: 0xDB and 0x00 with sst_ and sector_4k_ both false
  // give 0x4DB00.
  return (sst_ ? 0u : 1u << 18) | (sector_4k_ ? 1u << 16 : 0u) |
         static_cast<uint32_t>(sector_erase_opcode_) << 8 | device_erase_opcode_;
}

uint32_t FlashPart::EecdClearedBits() const {
  return shadowed_ && !nvm_valid_ ? kEecdNvmValid : 0;
}

// Writes the words into the bank whose turn it is. The passed flop must name this chip's sector
// erase opcode and sector size; otherwise nothing changes and bank_commits does not move.
void FlashPart::Commit(uint32_t flop, const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!shadowed_ || spi_ == nullptr || !erases_) return;
  const bool four_k = (flop & kFlop4KbSectors) != 0;
  if (((flop >> 8) & 0xFF) != sector_erase_opcode_ || four_k != sector_4k_) return;
  std::vector<uint8_t>& bytes = spi_->memory();
  // The banks start at 0 and 0x1000 and take turns, so the previous copy stays intact while the
  // new one is written.
  const uint32_t at = next_bank_ * kBankBytes;
  for (uint32_t i = 0; i < kBankBytes && at + i < bytes.size(); i++) {
    const uint32_t word = i / 2;
    // A bank holds 2048 words. Those past the end of the list are filled with 0xFFFF, the erased
    // state, and each word is stored low byte first.
    const uint16_t value = word < words.size() ? words[word] : 0xFFFF;
    bytes[at + i] = static_cast<uint8_t>(i % 2 == 0 ? value : value >> 8);
  }
  next_bank_ ^= 1;
  bank_commits_++;
}

void FlashPart::SetWholeEraseNeverDone(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  erase_never_done_ = on;
}

uint32_t FlashPart::whole_erases() {
  std::lock_guard<std::mutex> lock(mu_);
  return whole_erases_;
}

uint32_t FlashPart::bank_commits() {
  std::lock_guard<std::mutex> lock(mu_);
  return bank_commits_;
}

void FlashPart::EecdWritten(uint32_t written) {
  std::lock_guard<std::mutex> lock(mu_);
  // Kept under the lock because Window::Write tests it for each access.
  write_field_ = written & kEecdFlashWriteField;
}

void FlashPart::SetFlswNeverDone(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  flsw_never_done_ = on;
}

uint32_t FlashPart::flsw_erases() {
  std::lock_guard<std::mutex> lock(mu_);
  if (flsw_ == nullptr) return 0;
  const std::vector<uint32_t>& commands = flsw_->commands();
  // Counts from the engine's command record, where bits 24 to 27 of a command hold its opcode:
  // 0x02000000 is an erase.
  return static_cast<uint32_t>(std::count_if(commands.begin(), commands.end(), [](uint32_t c) {
    return ((c >> 24) & 0xF) == kFlswOpcodeErase;
  }));
}

void FlashPart::AttachFlsw(RegisterFile& regs) {
  regs.OnWrite(kFlswCtrl, [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    const uint32_t value = static_cast<uint32_t>(reg.value);
    const uint32_t opcode = (value >> 24) & 0xF;
    // The software lock exists on one type only and stops commands with a nonzero opcode; opcode 0
    // still goes through.
    const bool locked = mac_index_ == kAmbriAF && opcode != 0 &&
                        (ctx.Get(kFlashLockState) & kFlashLockSoftware) != 0;
    std::lock_guard<std::mutex> lock(mu_);
    // A command the interface does not take leaves bit 28 clear.
    if (locked || flsw_never_done_) flsw_->RejectNext();
    flsw_->WriteControl(value);
  });
  regs.OnRead(kFlswCtrl, [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t value = flsw_->ReadControl();
    // The fault hides the done bit from software without touching the engine's own state.
    reg.value = flsw_never_done_ ? value & ~kFlswDone : value;
  });
  regs.OnWrite(kFlswCount, [this](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    flsw_->WriteCount(static_cast<uint32_t>(reg.value));
  });
  regs.OnRead(kFlswData, [this](HookContext&, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value = flsw_->ReadData();
  });
  regs.OnWrite(kFlswData, [this](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    flsw_->WriteData(static_cast<uint32_t>(reg.value));
  });
}

void FlashPart::Attach(RegisterFile& regs) {
  if (flsw_ != nullptr) AttachFlsw(regs);
  // Without an SPI chip there are no pins to drive, and the FLA row stays a plain register.
  if (port_ == nullptr) return;
  const uint32_t fla = FlaOffset();
  // The pins, and on the models that have it the whole-flash erase.
  const auto view = [this, fla](uint64_t now_ns) {
    uint32_t v = port_->Read(fla);
    // Holds the data-in pin high on a protected shadowed type, whatever the chip is driving.
    if (shadowed_ && protected_) v |= kFlaDataIn;
    if (whole_erase_ && (erase_never_done_ || now_ns < erase_busy_until_ns_)) v |= kFlaEraseBusy;
    return v;
  };
  regs.OnRead(fla, [this, view](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value = view(ctx.NowNs());
  });
  regs.OnWrite(fla, [this, fla, view](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    // The erase bit is taken from the value as written. The contents become 0xFF at once, and only
    // the busy bit lasts for kWholeEraseNs.
    if (whole_erase_ && (ev.written & kFlaWholeErase)) {
      std::fill(spi_->memory().begin(), spi_->memory().end(), 0xFF);
      erase_busy_until_ns_ = ctx.NowNs() + kWholeEraseNs;
      whole_erases_++;
    }
    // The two erase bits are removed so that the port receives pin changes only.
    port_->Write(fla, static_cast<uint32_t>(reg.value) & ~(kFlaWholeErase | kFlaEraseBusy));
    // Refreshes the stored value from the pins and the busy state, so the register does not keep
    // the erase request.
    reg.value = view(ctx.NowNs());
  });
}

}  // namespace sim::ambri

namespace sim::ambri {

void FlashPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("flash.flsw_never_done", "FLSW never reads done",
                 [this](bool on) { SetFlswNeverDone(on); });
  faults.AddFlag("flash.whole_erase_never_done", "the whole-flash erase never ends",
                 [this](bool on) { SetWholeEraseNeverDone(on); });
}

}  // namespace sim::ambri
