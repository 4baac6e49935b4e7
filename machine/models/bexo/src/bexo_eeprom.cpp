// The Bexo EEPROM control register over the shared Microwire slave, the
// factory image and the flash control register.
#include "sim/models/bexo_eeprom.h"

namespace sim::bexo {

namespace {

// DO is left out, so the host cannot write it and the read hook can mask off its old value.
constexpr uint8_t kPins = kEepromSk | kEepromCs | kEepromDi;

constexpr RegisterSpec kEepromRow = {
    .offset = kEepromControl, .name = "EEPROM_CONTROL", .width = 1, .writable = kPins};
constexpr RegisterSpec kFlashRow = {.offset = kFlashControl,
                                    .name = "FLASH_CONTROL",
                                    .width = 1,
                                    .writable = kFlashWriteEnable | kFlashWriteDisable};

// The width must match the part: 6 bits reach 64 words, 8 bits reach 256. With the wrong width the
// slave would take data bits for address bits or the reverse.
uint32_t AddressBits(uint32_t words) {
  return words > 64 ? 8 : 6;
}

SerialEepromSlave::Pins PinsOf(uint64_t v) {
  return SerialEepromSlave::Pins{(v & kEepromSk) != 0, (v & kEepromCs) != 0,
                                 (v & kEepromDi) != 0};
}

// Takes the byte most significant bit first. From crc 0, byte 0x01 shifts up to 0x80 in seven
// steps, and the eighth gives 0x07.
uint8_t Crc8(uint8_t crc, uint8_t byte) {
  crc ^= byte;
  for (int i = 0; i < 8; i++) {
    crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

}  // namespace

uint8_t SectionChecksumByte(const std::vector<uint16_t>& words) {
  uint8_t crc = 0;
  // The last byte, 494, is the low half of word 247, so the high half that stores the result is
  // not covered. An image shorter than 248 words makes at() throw.
  for (uint32_t byte = kSectionStartByte; byte < kSectionStartByte + kSectionBytes; byte++) {
    const uint16_t w = words.at(byte / 2);
    crc = Crc8(crc, static_cast<uint8_t>((byte & 1) ? w >> 8 : w));
  }
  return crc;
}

// Sums all words but the last, modulo 0x10000. A sum of 0xC000 gives 0xFABA, and the two add up to
// 0xBABA again.
uint16_t ChecksumWord(const std::vector<uint16_t>& words) {
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < words.size(); i++) sum = static_cast<uint16_t>(sum + words[i]);
  return static_cast<uint16_t>(kEepromChecksumTarget - sum);
}

std::vector<uint16_t> FactoryEepromImage(const EepromImage& image) {
  const uint32_t n = image.words > 64 ? 256 : 64;
  std::vector<uint16_t> words(n, 0xFFFF);
  for (uint32_t i = 0; i < 3; i++) {
    // An address starting 02:7E gives word 0 the value 0x7E02.
    words[i] = static_cast<uint16_t>(image.mac[2 * i] | image.mac[2 * i + 1] << 8);
  }
  words[kFeatureWord] = image.features;
  // Words 4 to 7: board data the module does not read.
  for (uint32_t i = 4; i < 8; i++) words[i] = static_cast<uint16_t>(0x0100 * i);
  words[kVersionWord] = image.version;
  words[kVersionWord2] = image.version2;
  words[kModemWord] = image.modem;
  if (n == 256 && image.section_checksum) {
    // Has to follow the other words of the section and precede the final checksum, which includes
    // word 247. The low byte is kept because the CRC covers it.
    words[kSectionChecksumWord] =
        static_cast<uint16_t>((words[kSectionChecksumWord] & 0x00FF) |
                              SectionChecksumByte(words) << 8);
  }
  words[n - 1] = ChecksumWord(words);
  return words;
}

EepromPart::EepromPart(Eeprom& part)
    : part_(part),
      slave_(std::make_unique<SerialEepromSlave>(part, SerialEepromBus::kMicrowire,
                                                 AddressBits(part.size_in_words()),
                                                 kEepromWriteNs)) {}

void EepromPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back(kEepromRow);
}

void EepromPart::Attach(RegisterFile& regs) {
  // DO is sampled at the time of the read, since a write cycle can finish without any further pin
  // change.
  regs.OnRead(kEepromControl, [this](HookContext& ctx, Register& reg) {
    uint64_t v = reg.value & kPins;
    if (slave_->DataOut(ctx.NowNs())) v |= kEepromDo;
    reg.value = v;
  });
  // The slave gets the pins before and after the write, which lets it tell clock and select edges
  // from steady levels.
  regs.OnWrite(kEepromControl, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    slave_->PinsWritten(ctx.NowNs(), PinsOf(ev.old_value), PinsOf(reg.value));
  });
}

void EepromPart::Reset(HookContext&) {
  slave_->Reset();
}

void EepromPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("eeprom.damaged_word", "one word of the EEPROM has a bit flipped",
                 [this](bool on) {
                   // The fault toggles a bit, so a repeated "on" would undo it. On a factory image
                   // word 5 goes from 0x0500 to 0x0501 and the sum to 0xBABB.
                   if (on == damaged_) return;
                   damaged_ = on;
                   part_.Write(kDamagedWord, static_cast<uint16_t>(part_.Read(kDamagedWord) ^ 1));
                 });
  faults.AddFlag("eeprom.never_ready", "the EEPROM never finishes a write cycle",
                 [this](bool on) { slave_->SetBusyForever(on); });
}

void FlashControlPart::AddRows(std::vector<RegisterSpec>& rows) const {
  rows.push_back(kFlashRow);
}

ParallelFlashConfig FlashPartOfSize(uint32_t bytes) {
  ParallelFlashConfig config;
  config.manufacturer = 0xBF;
  config.device = bytes > 0x10000 ? 0xD5 : 0xB4;
  config.size = bytes > 0x10000 ? 0x20000 : 0x10000;
  config.program_ns = 20'000;
  config.erase_ns = 2'000'000;
  return config;
}

FlashWindow::FlashWindow(const ParallelFlashConfig& config, RegisterFile& control)
    : flash_(config), control_(control), size_(config.size) {}

// Assembles the value byte by byte, lowest address in the lowest bits. A 4-byte read starting 2
// bytes before the end has 0xFFFF in its upper half.
uint64_t FlashWindow::Read(uint64_t offset, unsigned size) {
  std::lock_guard lock(mu_);
  uint64_t value = 0;
  for (unsigned i = 0; i < size; i++) {
    const uint64_t at = offset + i;
    const uint8_t byte = at < size_ ? flash_.Read(static_cast<uint32_t>(at)) : 0xFF;
    value |= uint64_t{byte} << (8 * i);
  }
  return value;
}

void FlashWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  // Tested once per access, so a write is taken or refused as a whole and counts as one refusal
  // whatever its size.
  const bool enabled = FlashControlPart::WriteEnabled(control_.Peek(kFlashControl));
  std::lock_guard lock(mu_);
  if (!enabled) {
    refused_++;
    return;
  }
  for (unsigned i = 0; i < size; i++) {
    const uint64_t at = offset + i;
    // Bytes past the part are dropped without counting as refused.
    if (at < size_) flash_.Write(static_cast<uint32_t>(at), static_cast<uint8_t>(value >> (8 * i)));
  }
}

uint32_t FlashWindow::refused_writes() {
  std::lock_guard lock(mu_);
  return refused_;
}

}  // namespace sim::bexo
