// The Elvo EEPROM and flash controllers over the adapter's storage.
#include "sim/models/elvo_nvm.h"

#include <algorithm>

namespace sim::elvo {

namespace {

// Emulates an EEPROM and a SPI flash part, each driven through a command and a data register.
// Writing a command register triggers a hook that works on the shared Nvm storage under its mutex;
// data to be stored must already be in the data register. EEPROM commands finish after a virtual
// delay and then clear their start bits, while flash commands act at once and may then report busy
// for a while. The image builder, SectionStarts and FixChecksum share one section layout and must
// be changed together. Faults alter what the controllers report or how they finish, not the stored
// image.
SpiFlashConfig FlashConfig() {
  SpiFlashConfig config;
  config.size = kFlashBytes;
  config.jedec[0] = 0x20;
  config.jedec[1] = 0x20;
  config.jedec[2] = 0x14;
  // Short virtual times: the module polls the part every microsecond.
  config.program_ns = 2'000;
  config.erase_ns = 30'000;
  config.chip_erase_ns = 200'000;
  return config;
}

// The low 16 bits of the command are the word number, and the data register holds one 16-bit word.
constexpr RegisterSpec kEepromRows[] = {
    {.offset = kEepromCommand, .name = "EEPROM_COMMAND", .writable = 0x3FFFF},
    {.offset = kEepromData, .name = "EEPROM_DATA", .writable = 0xFFFF},
};

constexpr RegisterSpec kFlashRows[] = {
    {.offset = kFlashCommand, .name = "FLASH_COMMAND", .writable = 0xFFFFFFFF},
    {.offset = kFlashData, .name = "FLASH_DATA", .writable = 0xFFFFFFFF},
};

}  // namespace

// Sections 1 to 5 are laid out, filled and given headers first, then section 2 is patched with the
// board's values. Those patches index the image directly, so the configured lengths must keep
// section 2 inside kEepromWords.
std::vector<uint16_t> BuildEepromImage(const EepromImageConfig& config) {
  std::vector<uint16_t> image(kEepromWords, 0xFFFF);
  image[0] = static_cast<uint16_t>(0x0100 | config.word0);
  uint32_t n = config.word0 & 0x7Fu;
  // Bit 7 doubles the unit. A word0 of 0x10 puts section 1 at 4 * 16 + 1 = 65, and 0x90 puts it at
  // 129.
  if (config.word0 & 0x80) n *= 2;
  std::array<uint32_t, 6> start{};
  start[1] = 4 * n + 1;
  uint32_t sum = 0;
  for (int k = 1; k <= 5; k++) {
    const uint32_t words = config.length[k - 1] * 4u;
    if (k >= 2 && k <= 4) {
      // Each section follows all copies of the one before. If section 1 starts at 65 with length 8
      // and one extra copy, section 2 starts at 65 + 32 * 2 = 129.
      start[k] = start[k - 1] + config.length[k - 2] * 4u * (config.copies[k - 2] + 1u);
    }
    // At this point sum holds the single-copy sizes of sections 1 to 4, the same rule
    // SectionStarts applies.
    if (k == 5) start[5] = start[4] + sum;
    sum += words;
    // The copies field counts extra copies, so 0 still writes the section once.
    for (uint32_t copy = 0; copy <= config.copies[k - 1]; copy++) {
      const uint32_t at = start[k] + copy * words;
      for (uint32_t i = 0; i < words && at + i < kEepromWords; i++) {
        // The filler names its own place: word 5 of section 2 holds 0x2005. Words 1 and 2 are then
        // overwritten by the header.
        image[at + i] = static_cast<uint16_t>(k << 12 | i);
      }
      if (at + 2 < kEepromWords) {
        // Extra copies go in the high byte and the length, in units of four words, in the low
        // byte: one copy of length 8 is 0x0108. SectionStarts relies on this packing.
        image[at + 1] = static_cast<uint16_t>(config.copies[k - 1] << 8 | config.length[k - 1]);
        image[at + 2] = kSectionSignatures[k];
      }
    }
  }
  const uint32_t s2 = start[2];
  for (uint32_t i = 0; i < 3; i++) {
    image[s2 + kMacWord + i] =
        static_cast<uint16_t>(config.mac[2 * i] << 8 | config.mac[2 * i + 1]);
  }
  for (uint32_t i = 0; i < 2; i++) {
    // Two ports share a word with the even port in the high byte, so types 4 and 1 become 0x0401.
    image[s2 + kPhyTypeWord + i] =
        static_cast<uint16_t>(config.phy_type[2 * i] << 8 | config.phy_type[2 * i + 1]);
    image[s2 + kPhyAddressWord + i] =
        static_cast<uint16_t>(config.phy_address[2 * i] << 8 | config.phy_address[2 * i + 1]);
  }
  // Comes last because the sum must cover the patched values.
  FixChecksum(image);
  return image;
}

std::array<uint32_t, 6> SectionStarts(const std::vector<uint16_t>& image) {
  // Reads past the end give 0xFFFF, like erased words, so a blank or damaged image yields large
  // starts instead of an access outside the vector. A blank image puts section 1 at 4 * 254 + 1 =
  // 1017.
  auto word = [&](uint32_t at) -> uint32_t { return at < image.size() ? image[at] : 0xFFFF; };
  std::array<uint32_t, 6> start{};
  uint32_t n = word(0) & 0x7F;
  if (word(0) & 0x80) n *= 2;
  start[1] = 4 * n + 1;
  uint32_t sum = 0;
  for (int k = 1; k <= 3; k++) {
    const uint32_t length = word(start[k] + 1);
    sum += (length & 0xFF) * 4;
    start[k + 1] = start[k] + (length & 0xFF) * 4 * ((length >> 8) + 1);
  }
  // Section 4 is handled apart from the loop because only its single-copy length counts towards
  // section 5's start.
  sum += (word(start[4] + 1) & 0xFF) * 4;
  start[5] = start[4] + sum;
  return start;
}

void FixChecksum(std::vector<uint16_t>& image) {
  const uint32_t s2 = SectionStarts(image)[2];
  uint16_t sum = 0;
  // The sum wraps at 16 bits and covers the words of section 2 ahead of the checksum word. If
  // section 2 lies outside the image, at() throws.
  for (uint32_t i = 0; i < kChecksumWord; i++) sum = static_cast<uint16_t>(sum + image.at(s2 + i));
  image.at(s2 + kChecksumWord) = sum;
}

Nvm::Nvm() : eeprom(BuildEepromImage()), flash(FlashConfig()) {
  std::fill(flash.memory().begin(), flash.memory().end(), 0xFF);
}

// The caller must hold mu. Word numbers wrap at kEepromWords, and faults change only the returned
// value, so clearing a fault brings the stored word back.
uint16_t Nvm::ReadWordLocked(uint32_t word) {
  word %= kEepromWords;
  uint16_t value = eeprom[word];
  if (damaged_word || bad_signature != 0) {
    // Computed on each faulty read, since the module may have rewritten the headers that determine
    // where sections start.
    const auto start = SectionStarts(eeprom);
    if (damaged_word && word == start[2] + kDamagedWord) value ^= 0x8000;
    // The range test keeps other fault values from indexing outside start. Only the first copy's
    // signature is inverted, for example 0x1234 to 0xEDCB.
    if (bad_signature >= 1 && bad_signature <= 5 && word == start[bad_signature] + 2) {
      value = static_cast<uint16_t>(~value);
    }
  }
  return value;
}

void AddNvmFaults(Nvm& nvm, FaultRegistry& faults) {
  auto flag = [&nvm, &faults](const char* name, const char* what, bool Nvm::*field) {
    // The stored callback refers to nvm, which must outlive the registry's use of it. The lock is
    // needed because the register hooks read the same fields.
    faults.AddFlag(name, what, [&nvm, field](bool on) {
      std::lock_guard lock(nvm.mu);
      nvm.*field = on;
    });
  };
  flag("eeprom.stuck_busy", "the EEPROM start bits never clear", &Nvm::eeprom_stuck_busy);
  flag("eeprom.damaged_word", "section 2 word 10 reads with bit 15 flipped", &Nvm::damaged_word);
  faults.Add("eeprom.bad_signature", "section N (1-5) reads a wrong signature",
             [&nvm](uint64_t value) {
               std::lock_guard lock(nvm.mu);
               nvm.bad_signature = static_cast<uint32_t>(value);
             });
  flag("flash.stuck_busy", "the flash command register stays busy", &Nvm::flash_stuck_busy);
  // Flash command 0x01 counts this down in FlashPart::Perform; the idle bits appear in the command
  // register once it reaches 0.
  faults.Add("flash.not_idle",
             "the flash controller is not idle until N write-status commands are taken",
             [&nvm](uint64_t value) {
               std::lock_guard lock(nvm.mu);
               nvm.flash_not_idle = static_cast<uint32_t>(value);
             });
}

void EepromPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kEepromRows), std::end(kEepromRows));
}

void EepromPart::AddFaults(FaultRegistry& faults) {
  if (declare_faults_) AddNvmFaults(nvm_, faults);
}

void EepromPart::Attach(RegisterFile& regs) {
  regs.OnWrite(kEepromCommand, [this](HookContext& ctx, Register& r, const WriteEvent&) {
    const uint32_t command = static_cast<uint32_t>(r.value.load());
    const uint32_t start = command & (kEepromReadBusy | kEepromWriteBusy);
    if (start == 0) return;
    std::lock_guard lock(nvm_.mu);
    if (nvm_.eeprom_stuck_busy) return;
    ctx.After(nvm_.eeprom_delay_ns, [this, command, start](HookContext& done) {
      std::lock_guard inner(nvm_.mu);
      // Checked again because the fault may have been set during the delay; the start bits then
      // stay set and the word is not transferred.
      if (nvm_.eeprom_stuck_busy) return;
      const uint32_t word = (command & 0xFFFF) % kEepromWords;
      // If both start bits were written, the read wins and both bits are cleared below.
      if (start & kEepromReadBusy) {
        done.Set(kEepromData, nvm_.ReadWordLocked(word));
      } else {
        // The data register is sampled at completion, so the module must leave it unchanged until
        // the start bit clears.
        nvm_.eeprom[word] = static_cast<uint16_t>(done.Get(kEepromData));
      }
      done.Set(kEepromCommand, done.Get(kEepromCommand) & ~uint64_t{start});
    });
  });
}

void FlashPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.insert(rows.end(), std::begin(kFlashRows), std::end(kFlashRows));
}

void FlashPart::Attach(RegisterFile& regs) {
  regs.OnRead(kFlashCommand, [this](HookContext&, Register& r) {
    std::lock_guard lock(nvm_.mu);
    // The low three bits are rebuilt on every read, so whatever was written there is not reported
    // back. Idle follows the fault counter alone, independently of busy.
    uint32_t value = static_cast<uint32_t>(r.value.load()) & ~0x7u;
    if (busy_ || nvm_.flash_stuck_busy) value |= kFlashBusy;
    if (nvm_.flash_not_idle == 0) value |= kFlashIdleState;
    r.value = value;
  });
  regs.OnWrite(kFlashCommand, [this](HookContext& ctx, Register& r, const WriteEvent&) {
    Perform(ctx, static_cast<uint32_t>(r.value.load()));
  });
}

// The top byte is the opcode and the rest the address: 0x02000104 programs at 0x104. The command
// takes effect before this returns, and busy_ is not consulted.
void FlashPart::Perform(HookContext& ctx, uint32_t command) {
  std::lock_guard lock(nvm_.mu);
  const uint8_t opcode = static_cast<uint8_t>(command >> 24);
  const uint32_t address = command & 0xFFFFFF;
  const uint32_t data = static_cast<uint32_t>(ctx.Get(kFlashData));
  auto addressed = [&](uint8_t op, uint32_t at) {
    return std::vector<uint8_t>{op, static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 8),
                                static_cast<uint8_t>(at)};
  };
  SpiFlash& part = nvm_.flash;
  switch (opcode) {
    case 0x01:
      part.Transfer({0x01, static_cast<uint8_t>(data)}, 0);
      if (nvm_.flash_not_idle > 0) nvm_.flash_not_idle--;
      break;
    case 0x02: {
      auto frame = addressed(0x02, address & ~3u);
      // The lowest data byte goes to the lowest address, the order the 0x0B read uses to
      // reassemble a word. Data 0x44332211 stores 0x11 first.
      for (int i = 0; i < 4; i++) frame.push_back(static_cast<uint8_t>(data >> (8 * i)));
      part.Transfer(frame, 0);
      break;
    }
    case 0x05:
      ctx.Set(kFlashData, part.Transfer({0x05}, 1)[0]);
      break;
    case 0x06:
      part.Transfer({0x06}, 0);
      break;
    case 0x0B: {
      // Straight from the cells, as the part's fast read delivers them.
      uint32_t word = 0xFFFFFFFF;
      // While the part is still programming or erasing, the read returns all ones instead of cell
      // contents.
      if (!part.Busy()) {
        const auto& cells = part.memory();
        const uint32_t at = address & ~3u;
        word = 0;
        for (uint32_t i = 0; i < 4; i++) {
          word |= uint32_t{cells[(at + i) % cells.size()]} << (8 * i);
        }
      }
      ctx.Set(kFlashData, word);
      break;
    }
    case 0xC7:
      part.Transfer({0xC7}, 0);
      break;
    case 0xD8:
      part.Transfer(addressed(0xD8, address), 0);
      break;
    default:
      break;
  }
  part.ClearFrames();
  // This models the controller's own command time, separate from the part's program and erase
  // times. With a delay of 0 the controller is not marked busy.
  if (nvm_.flash_command_ns > 0) {
    busy_ = true;
    ctx.After(nvm_.flash_command_ns, [this](HookContext&) {
      std::lock_guard inner(nvm_.mu);
      busy_ = false;
    });
  }
}

}  // namespace sim::elvo
