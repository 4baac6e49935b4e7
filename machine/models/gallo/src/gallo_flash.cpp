// BAR4 of the Gallo model: the flash lock and the SPI controller.
#include "sim/models/gallo_flash.h"

#include <iterator>
#include <string>

namespace sim::gallo {
namespace {

constexpr uint32_t kAll = 0xFFFFFFFF;
// Flag bits of the SPI control word, decoded by Control. Bits 19 and 20, between kTwoBytes and
// kBusy, hold a byte count that Control extracts by shifting.
constexpr uint32_t kAccess = 0x400, kBegin = 0x800, kData = 0x2000, kEnd = 0x4000,
                   kOneByteHeader = 0x8000, kTwoByteHeader = 0x10000, kOneByte = 0x20000,
                   kTwoBytes = 0x40000, kBusy = 0x200000;

// The SPI_CONTROL mask works out to 0x1FFFFF: bits 0 to 21 without the busy bit 21. Control runs a
// whole transfer inside the write hook and does not set busy.
constexpr RegisterSpec kRows[] = {
    {.offset = Off(kBar4Register3), .name = "BAR4_REGISTER3", .writable = kAll},
    {.offset = Off(kFlashSaveLow), .name = "FLASH_SETTING_LOW", .reset = 0x00C0FFEE,
     .writable = kAll},
    {.offset = Off(kFlashSaveHigh), .name = "FLASH_SETTING_HIGH", .reset = 0x00000A5A,
     .writable = kAll},
    {.offset = Off(kFlashLock), .name = "FLASH_LOCK", .writable = kAll},
    {.offset = Off(kSpiTxData), .name = "SPI_TX_DATA", .writable = kAll},
    {.offset = Off(kSpiRxData), .name = "SPI_RX_DATA"},
    {.offset = Off(kSpiHeader), .name = "SPI_HEADER", .writable = kAll},
    {.offset = Off(kSpiControl), .name = "SPI_CONTROL", .writable = kAll & ~kBusy & 0x3FFFFF},
};

// Decides the direction of the data phase from the command's first byte: true means the chip
// sends, false means the bytes of SPI_TX_DATA go to the chip. A new command that returns data must
// be listed here, or Control would transmit instead of receiving.
bool ReadCommand(uint8_t command) {
  switch (command) {
    case 0x03:
    case 0x0B:
    case 0x05:
    case 0xD7:
    case 0x9F:
    case 0x90:
    case 0xAB:
    case 0x15:
      return true;
    default:
      return false;
  }
}

// Derives the simulated chip from the settings. A DataFlash has a fixed id and size, so c.jedec is
// ignored for it. Other chips take their size from the third id byte as a power of two.
SpiFlashConfig ChipConfig(const FlashConfig& c) {
  SpiFlashConfig s;
  if (c.dataflash) {
    s.jedec[0] = 0x1F;
    s.jedec[1] = 0x27;
    s.jedec[2] = 0x01;
    s.size = 0x400000;
    s.page_size = 512;
    s.dataflash = true;
    // The 528-byte setting is the inverse of the chip's power-of-two page mode.
    s.power_of_two_pages = !c.pages_528;
    s.erases = {{0x50, 0x1000}, {0x81, 0x200}};
    s.chip_erases = {};
  } else {
    std::copy(std::begin(c.jedec), std::end(c.jedec), s.jedec);
    // A code of 20 gives 1 MiB and 24 gives 16 MiB. The cap at 24 bounds the allocation and keeps
    // the shift below the width of the type.
    s.size = 1u << std::min<uint32_t>(c.jedec[2], 24);
    s.page_size = 256;
  }
  s.present = c.present;
  return s;
}

}  // namespace

// Overlays the parameters on c. Each switch passes its current value as the default, so whatever
// the caller put in c holds unless a parameter overrides it.
void FlashConfigFrom(Params& params, FlashConfig& c) {
  if (params.Has("flash_jedec")) {
    // The id is packed with its first byte highest: 0x010218 becomes 0x01, 0x02, 0x18, and the
    // capacity code 0x18 is 24, which passes the check.
    const uint32_t id = params.U32("flash_jedec", 0);
    c.jedec[0] = static_cast<uint8_t>(id >> 16);
    c.jedec[1] = static_cast<uint8_t>(id >> 8);
    c.jedec[2] = static_cast<uint8_t>(id);
    if (c.jedec[2] < 16 || c.jedec[2] > 24)
      params.Fail("flash_jedec", "a JEDEC id whose capacity code is 16 to 24 (64 KiB to 16 MiB)");
  }
  c.dataflash = params.Bool("flash_dataflash", c.dataflash);
  c.pages_528 = params.Bool("flash_528_pages", c.pages_528);
  c.present = params.Bool("flash_present", c.present);
  c.bank_b_active = params.Bool("nvm_bank_b_active", c.bank_b_active);
  c.broken_checksum = params.Bool("nvm_broken_checksum", c.broken_checksum);
  c.empty_pointer = params.Bool("nvm_empty_pointer", c.empty_pointer);
  c.blank = params.Bool("flash_blank", c.blank);
}

FlashPart::FlashPart(GalloDevice& device, const FlashConfig& config)
    : device_(device), config_(config), chip_(std::make_unique<SpiFlash>(ChipConfig(config))) {}

// Fills the chip's memory, either as erased flash or with a built NVM image. The image is built
// for the size of that memory and must not exceed it, since the copy has no bound of its own.
void FlashPart::LoadImage(const MacAddress& base_mac, int pep) {
  std::vector<uint8_t>& memory = chip_->memory();
  if (config_.blank) {
    // Erased flash reads as all ones.
    std::fill(memory.begin(), memory.end(), 0xFF);
    return;
  }
  const std::vector<uint8_t> image =
      BuildNvmImage(static_cast<uint32_t>(memory.size()), config_, base_mac, pep);
  std::copy(image.begin(), image.end(), memory.begin());
}

void FlashPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
}

void FlashPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("flash.lock_held", "the switch's firmware holds the flash lock",
                 [this](bool on) { lock_held = on; });
}

void FlashPart::Attach(RegisterFile& regs) {
  regs.OnRead(Off(kFlashLock), [this](HookContext&, Register& reg) {
    // While the fault is on, the reader sees bit 0 set whatever was last written, so the lock
    // looks taken.
    if (lock_held.load()) reg.value = reg.value | 1;
  });
  regs.OnWrite(Off(kFlashLock), [this](HookContext&, Register& reg, const WriteEvent& ev) {
    // Writing 1 takes a free lock; the firmware's hold wins.
    reg.value = lock_held.load() ? 0 : ev.written & 1;
  });
  regs.OnWrite(Off(kSpiControl), [this](HookContext& ctx, Register& reg, const WriteEvent&) {
    Control(ctx, static_cast<uint32_t>(reg.value));
  });
}

// Runs one control word as up to three phases in fixed order: begin, data, end. One write can
// carry a whole command, or several writes can share it: begin with a header, then data words,
// then a last one with kEnd. selected_ and command_ carry the open command from write to write.
void FlashPart::Control(HookContext& ctx, uint32_t v) {
  // Without the access bit nothing happens, and a command already open stays open.
  if (!(v & kAccess)) return;
  if (v & kBegin) {
    const uint32_t header = static_cast<uint32_t>(ctx.Get(Off(kSpiHeader)));
    std::vector<uint8_t> bytes;
    // The one-byte form takes the low byte of the header, while the longer forms start at the top
    // byte. A four-byte header of 0x03001000 goes out as 03 00 10 00. If both size flags are set,
    // one byte wins.
    if (v & kOneByteHeader) {
      bytes = {static_cast<uint8_t>(header)};
    } else if (v & kTwoByteHeader) {
      bytes = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16)};
    } else {
      bytes = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
               static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    }
    // A begin while a command is still open ends that one first, so the chip takes the next byte
    // as a new command.
    if (selected_) chip_->Deselect();
    chip_->Select();
    selected_ = true;
    // Kept for later data phases, which have no header to show their direction.
    command_ = bytes[0];
    chip_->SendBytes(bytes);
  }
  if ((v & kData) && selected_) {
    // A nonzero count in bits 19 and 20 gives 1 to 3 bytes and overrides the size flags. With a
    // zero count the flags choose 1 or 2, and neither flag means 4, so n stays within 1 to 4.
    uint32_t n = v >> 19 & 3;
    if (n == 0) n = (v & kOneByte) ? 1 : (v & kTwoBytes) ? 2 : 4;
    if (ReadCommand(command_)) {
      const std::vector<uint8_t> in = chip_->ReceiveBytes(n);
      uint32_t word = 0;
      // The first byte received ends up highest and the result is right-aligned: 12 34 becomes
      // 0x00001234.
      for (uint8_t b : in) word = word << 8 | b;
      ctx.Set(Off(kSpiRxData), word);
    } else {
      const uint32_t tx = static_cast<uint32_t>(ctx.Get(Off(kSpiTxData)));
      std::vector<uint8_t> out;
      // Sends the low n bytes, highest first: with n = 2, 0xAABB1234 goes out as 12 34.
      // Decrementing inside the test lets the unsigned index reach 0 without wrapping.
      for (uint32_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(tx >> (8 * i)));
      chip_->SendBytes(out);
      // A transmit leaves ones in the receive register for as many bytes as were sent, 0x0000FFFF
      // for two. n is at least 1, so the shift is at most 24.
      ctx.Set(Off(kSpiRxData), 0xFFFFFFFFu >> (8 * (4 - n)));
    }
  }
  // Comes after the data phase so that a single write can transfer the last bytes and close the
  // command.
  if ((v & kEnd) && selected_) {
    chip_->Deselect();
    selected_ = false;
  }
}

}  // namespace sim::gallo
