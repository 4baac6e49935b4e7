// The Elvo EEPROM and flash controllers over the adapter's storage.
#include "sim/models/elvo_nvm.h"

#include <algorithm>

#include "sim/models/elvo.h"

namespace sim::elvo {

std::array<uint32_t, 6> WalkSections(const std::vector<uint16_t>& image) {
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
  sum += (word(start[4] + 1) & 0xFF) * 4;
  start[5] = start[4] + sum;
  return start;
}

void EepromPart::AddRows(std::vector<RegisterSpec>& rows) const {
  for (uint32_t f = 0; f < kPorts; f++) {
    rows.push_back({.offset = WindowAt(f, kEepromCommand),
                    .name = f == 0 ? "EEPROM_COMMAND" : "EEPROM_COMMAND_F1",
                    .writable = 0x3FFFF});
    rows.push_back({.offset = WindowAt(f, kEepromData),
                    .name = f == 0 ? "EEPROM_DATA" : "EEPROM_DATA_F1",
                    .writable = 0xFFFF});
  }
}

void EepromPart::SetDelayNs(uint64_t ns) {
  std::lock_guard lock(mu_);
  delay_ns_ = ns;
}

uint16_t EepromPart::ReadWord(uint32_t word) {
  word %= kEepromWords;
  uint16_t value = words_[word];
  if (damaged_word_ || bad_signature_ != 0) {
    const auto start = WalkSections(words_);
    if (damaged_word_ && word == start[2] + kDamagedWord) value ^= 0x8000;
    if (bad_signature_ >= 1 && bad_signature_ <= 5 && word == start[bad_signature_] + 2) {
      value = static_cast<uint16_t>(~value);
    }
  }
  return value;
}

void EepromPart::AddFaults(FaultRegistry& faults) {
  auto flag = [this](bool EepromPart::*field) {
    return [this, field](bool on) {
      std::lock_guard lock(mu_);
      this->*field = on;
    };
  };
  faults.AddFlag("eeprom.stuck_busy", "the EEPROM start bits never clear",
                 flag(&EepromPart::stuck_busy_));
  faults.AddFlag("eeprom.damaged_word", "section 2 word 10 reads with bit 15 flipped",
                 flag(&EepromPart::damaged_word_));
  faults.Add("eeprom.bad_signature", "section N (1-5) reads a wrong signature",
             [this](uint64_t value) {
               std::lock_guard lock(mu_);
               bad_signature_ = static_cast<uint32_t>(value);
             });
}

void EepromPart::Attach(RegisterFile& regs) {
  for (uint32_t f = 0; f < kPorts; f++) {
    regs.OnWrite(WindowAt(f, kEepromCommand),
                 [this, f](HookContext& ctx, Register& r, const WriteEvent&) {
      const uint32_t command = static_cast<uint32_t>(r.value.load());
      const uint32_t start = command & (kEepromReadBusy | kEepromWriteBusy);
      if (start == 0) return;
      std::lock_guard lock(mu_);
      if (stuck_busy_) return;
      ctx.After(delay_ns_, [this, f, command, start](HookContext& done) {
        std::lock_guard inner(mu_);
        if (stuck_busy_) return;
        const uint32_t word = (command & 0xFFFF) % kEepromWords;
        if (start & kEepromReadBusy) {
          done.Set(WindowAt(f, kEepromData), ReadWord(word));
        } else {
          words_[word] = static_cast<uint16_t>(done.Get(WindowAt(f, kEepromData)));
        }
        const uint32_t at = WindowAt(f, kEepromCommand);
        done.Set(at, done.Get(at) & ~uint64_t{start});
      });
    });
  }
}

void FlashPart::AddRows(std::vector<RegisterSpec>& rows) const {
  for (uint32_t f = 0; f < kPorts; f++) {
    rows.push_back({.offset = WindowAt(f, kFlashCommand),
                    .name = f == 0 ? "FLASH_COMMAND" : "FLASH_COMMAND_F1",
                    .writable = 0xFFFFFFFF});
    rows.push_back({.offset = WindowAt(f, kFlashData),
                    .name = f == 0 ? "FLASH_DATA" : "FLASH_DATA_F1",
                    .writable = 0xFFFFFFFF});
  }
}

void FlashPart::SetCommandNs(uint64_t ns) {
  std::lock_guard lock(mu_);
  command_ns_ = ns;
}

void FlashPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("flash.stuck_busy", "the flash command register stays busy", [this](bool on) {
    std::lock_guard lock(mu_);
    stuck_busy_ = on;
  });
  faults.Add("flash.not_idle",
             "the flash controller is not idle until N write-status commands are taken",
             [this](uint64_t value) {
               std::lock_guard lock(mu_);
               not_idle_ = static_cast<uint32_t>(value);
             });
}

void FlashPart::Attach(RegisterFile& regs) {
  for (uint32_t f = 0; f < kPorts; f++) {
    regs.OnRead(WindowAt(f, kFlashCommand), [this, f](HookContext&, Register& r) {
      std::lock_guard lock(mu_);
      uint32_t value = static_cast<uint32_t>(r.value.load()) & ~0x7u;
      if (busy_[f] || stuck_busy_) value |= kFlashBusy;
      if (not_idle_ == 0) value |= kFlashIdleState;
      r.value = value;
    });
    regs.OnWrite(WindowAt(f, kFlashCommand),
                 [this, f](HookContext& ctx, Register& r, const WriteEvent&) {
                   Perform(ctx, f, static_cast<uint32_t>(r.value.load()));
                 });
  }
}

void FlashPart::Perform(HookContext& ctx, uint32_t function, uint32_t command) {
  std::lock_guard lock(mu_);
  const uint8_t opcode = static_cast<uint8_t>(command >> 24);
  const uint32_t address = command & 0xFFFFFF;
  const uint32_t data_at = WindowAt(function, kFlashData);
  const uint32_t data = static_cast<uint32_t>(ctx.Get(data_at));
  auto addressed = [](uint8_t op, uint32_t at) {
    return std::vector<uint8_t>{op, static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 8),
                                static_cast<uint8_t>(at)};
  };
  switch (opcode) {
    case 0x01:
      flash_.Transfer({0x01, static_cast<uint8_t>(data)}, 0);
      if (not_idle_ > 0) not_idle_--;
      break;
    case 0x02: {
      auto frame = addressed(0x02, address & ~3u);
      for (int i = 0; i < 4; i++) frame.push_back(static_cast<uint8_t>(data >> (8 * i)));
      flash_.Transfer(frame, 0);
      break;
    }
    case 0x05:
      ctx.Set(data_at, flash_.Transfer({0x05}, 1)[0]);
      break;
    case 0x06:
      flash_.Transfer({0x06}, 0);
      break;
    case 0x0B: {
      // Straight from the cells, as the part's fast read delivers them; a
      // busy part answers all ones.
      uint32_t word = 0xFFFFFFFF;
      if (!flash_.Busy()) {
        const auto& cells = flash_.memory();
        const uint32_t at = address & ~3u;
        word = 0;
        for (uint32_t i = 0; i < 4; i++) {
          word |= uint32_t{cells[(at + i) % cells.size()]} << (8 * i);
        }
      }
      ctx.Set(data_at, word);
      break;
    }
    case 0xC7:
      flash_.Transfer({0xC7}, 0);
      break;
    case 0xD8:
      flash_.Transfer(addressed(0xD8, address), 0);
      break;
    default:
      break;
  }
  flash_.ClearFrames();
  if (command_ns_ > 0) {
    busy_[function] = true;
    ctx.After(command_ns_, [this, function](HookContext&) {
      std::lock_guard inner(mu_);
      busy_[function] = false;
    });
  }
}

}  // namespace sim::elvo
