// The Dovra model's firmware from DovraD on, flash side: the host-interface
// commands that read, write, erase and identify the board's flash part on
// the driver's behalf, and their faults.
#include <algorithm>
#include <mutex>

#include "sim/models/dovra.h"
#include "sim/models/dovra_flash.h"

namespace sim {

using namespace dovra;

namespace {

constexpr uint8_t kReadFlash = 0x30, kWriteFlash = 0x32, kEraseFlash = 0x35, kIdentifyFlash = 0x37;
constexpr uint8_t kDone = 1;
constexpr uint32_t kReadHeaderBytes = 12;
constexpr uint32_t kWriteHeaderBytes = 12;
constexpr uint32_t kMaxTransfer = 1024;
constexpr uint32_t kSector = 4096;
constexpr uint8_t kIdPresent = 0x80;

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}
uint32_t BigEndian16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}

}  // namespace

struct DovraDevice::FwFlash {
  std::mutex mu;  // one flash command at a time, from either port
  FlashPart* part = nullptr;
  FwFlashFault fault = FwFlashFault::kNone;
  uint32_t fault_after = 0;  // flash commands still taken before the fault applies
  bool names_id = false;
  uint32_t commands = 0;
};

void DovraDevice::FwFlashDeleter::operator()(FwFlash* f) const {
  delete f;
}

// The flash commands give their request length in bytes 1-2, big-endian.
uint32_t DovraDevice::FwFlashCommandLength(uint32_t first_word) {
  const uint8_t command = static_cast<uint8_t>(first_word);
  if (command != kReadFlash && command != kWriteFlash && command != kEraseFlash &&
      command != kIdentifyFlash)
    return 0;
  return 4 + (((first_word >> 8) & 0xFF) << 8 | ((first_word >> 16) & 0xFF));
}

void DovraDevice::SetFwFlashFault(FwFlashFault fault, uint32_t after) {
  std::lock_guard lock(fw_flash_->mu);
  fw_flash_->fault = fault;
  fw_flash_->fault_after = after;
}
void DovraDevice::SetFwFlashNamesId(bool on) {
  std::lock_guard lock(fw_flash_->mu);
  fw_flash_->names_id = on;
}
uint32_t DovraDevice::fw_flash_commands() {
  std::lock_guard lock(fw_flash_->mu);
  return fw_flash_->commands;
}

void DovraDevice::ConfigureFirmwareFlash() {
  fw_flash_.reset(new FwFlash);
  using Reply = std::optional<std::vector<uint8_t>>;
  FwFlash* f = fw_flash_.get();
  f->part = flash_part_.get();

  // Every flash command passes here first: the fault that applies to it,
  // and the refusal of a request too short to hold its fields.
  const auto serve = [f](const std::vector<uint8_t>& c, size_t needed,
                         const std::function<Reply(std::vector<uint8_t>&, bool take)>& run) -> Reply {
    std::lock_guard lock(f->mu);
    f->commands++;
    FwFlashFault fault = FwFlashFault::kNone;
    if (f->fault_after > 0) {
      f->fault_after--;
    } else {
      fault = f->fault;
    }
    const std::vector<uint8_t> refused{c[0], 0, kFwStatusRefused, 0};
    if (fault == FwFlashFault::kRefused || c.size() < needed) return refused;
    Reply reply = run(f->part->memory(), fault != FwFlashFault::kWriteNotTaken);
    if (!reply) return refused;
    if (fault == FwFlashFault::kWrongCommand) (*reply)[0] = static_cast<uint8_t>(c[0] + 1);
    return reply;
  };
  const auto done = [](uint8_t command) { return std::vector<uint8_t>{command, 0, kDone, 0}; };

  // Read: the reply length is in byte 1 and bits 7:5 of byte 2 (length
  // bits 10:8) beside the status.
  SetHostHandler(kReadFlash, [serve](Port&, HookContext&, const std::vector<uint8_t>& c) {
    return serve(c, 10, [&](std::vector<uint8_t>& memory, bool) -> Reply {
      const uint32_t address = BigEndian32(c, 4);
      const uint32_t bytes = BigEndian16(c, 8);
      if (bytes == 0 || bytes > kMaxTransfer || address + static_cast<uint64_t>(bytes) > memory.size())
        return std::nullopt;
      std::vector<uint8_t> reply(kReadHeaderBytes + ((bytes + 3) & ~3u), 0);
      reply[0] = c[0];
      reply[1] = static_cast<uint8_t>(bytes);
      reply[2] = static_cast<uint8_t>(kDone | ((bytes >> 3) & 0xE0));
      std::copy(c.begin() + 4, c.begin() + 10, reply.begin() + 4);
      std::copy_n(memory.begin() + address, bytes, reply.begin() + kReadHeaderBytes);
      return reply;
    });
  });

  SetHostHandler(kWriteFlash, [serve, done](Port&, HookContext&, const std::vector<uint8_t>& c) {
    return serve(c, kWriteHeaderBytes, [&](std::vector<uint8_t>& memory, bool take) -> Reply {
      const uint32_t address = BigEndian32(c, 4);
      const uint32_t bytes = BigEndian16(c, 8);
      // The header's length is the request's: the address, the count, the
      // pad and the data.
      if (bytes == 0 || bytes > kMaxTransfer || c.size() != kWriteHeaderBytes + bytes ||
          address + static_cast<uint64_t>(bytes) > memory.size())
        return std::nullopt;
      if (take)
        for (uint32_t i = 0; i < bytes; i++) memory[address + i] &= c[kWriteHeaderBytes + i];
      return done(c[0]);
    });
  });

  SetHostHandler(kEraseFlash, [serve, done](Port&, HookContext&, const std::vector<uint8_t>& c) {
    return serve(c, 9, [&](std::vector<uint8_t>& memory, bool take) -> Reply {
      const uint32_t address = BigEndian32(c, 4);
      const uint32_t sectors = c[8];
      if (address % kSector != 0 || (sectors != 1 && sectors != 3) ||
          address + static_cast<uint64_t>(sectors) * kSector > memory.size())
        return std::nullopt;
      if (take) std::fill_n(memory.begin() + address, sectors * kSector, 0xFF);
      return done(c[0]);
    });
  });

  SetHostHandler(kIdentifyFlash, [serve, f](Port&, HookContext&, const std::vector<uint8_t>& c) {
    return serve(c, 4, [&](std::vector<uint8_t>& memory, bool) -> Reply {
      std::vector<uint8_t> reply(12, 0);
      reply[0] = c[0];
      reply[1] = 8;
      reply[2] = kDone;
      const uint32_t size = static_cast<uint32_t>(memory.size());
      for (int i = 0; i < 4; i++) reply[4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
      if (f->names_id && f->part->present()) {
        reply[8] = kIdPresent;
        reply[9] = static_cast<uint8_t>(f->part->jedec() >> 16);
        reply[10] = static_cast<uint8_t>(f->part->jedec() >> 8);
      }
      return reply;
    });
  });
}

}  // namespace sim
