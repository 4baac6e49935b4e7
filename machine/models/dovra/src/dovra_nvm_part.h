// The NVM and semaphores of a Dovra port: the registers both ports see over
// the device-wide state (DovraDevice::Shared below), so two records on the
// two ports contend for real. The offsets of EEC, FLA, FACTPS, SWSM,
// SW_FW_SYNC and FWSM come from the MAC type's register-offset row.
//
//   NVM       a SPI EEPROM of 256 to 32768 words (sim::SerialEepromSlave:
//             page writes wrap inside a page of `nvm_page_words`), reached
//             by the EEC pins (SK 0x01, CS 0x02, DI 0x04, DO 0x08) of the
//             port that holds the grant: request 0x40, grant 0x80 given to
//             one requester at a time (nvm.grant_withheld), presence bit 8
//             (nvm.present_bit_clear), size field 14:11
//             (nvm.eec_size_field), bit 10 for 16 address bits; a device
//             reset of the port that holds the grant lets go of it
//   EERD / EEWR (0x10014 / 0x10018)  start bit 0, word address from bit 2,
//             done bit 1 set with start cleared after SetEerdDelayNs
//             (at once by default), data in bits 31:16 (nvm.eerd_never_done,
//             nvm.eerd_never_done_after)
//   SWSM      bit 0 (SMBI) set by the read that finds it clear (another
//             driver holds it: HoldSmbi; a stale bit: SetSmbiStale); bit 1
//             (SWESMBI) sticks when written unless firmware refuses it
//             (semaphores.swesmbi_refused)
//   SW_FW_SYNC  software bits 4:0, firmware bits 9:5 (the firmware takes
//             them for a time or for good: HoldFirmwareSync; software may
//             write them clear)
//   FWSM, the function-active register (bit 30: the ports are swapped)
//             set by the test
//   DovraC and later  SW_FW_SYNC bit 31 (REGSMP) is set by the read that
//             finds it clear, as SWSM bit 0; the test holds the firmware's
//             and hardware's bits with HoldFirmwareSync. The NVM is a
//             shadow RAM (size from the EEC field) committed to flash by
//             EEC bit 23; bit 26 reads 1 while no commit runs, bit 25 the
//             bank, toggled by each commit. A commit takes SetFlashCommitNs
//             (never: flash.commit_never_done; only the next `count` end:
//             flash.commits_end_only)
// The faults of this block are the device's (both ports see them):
// AddDeviceFaults.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/models/dovra.h"
#include "sim/models/model_part.h"

namespace sim {

namespace dovra {

inline constexpr uint32_t kEecSk = 0x01, kEecCs = 0x02, kEecDi = 0x04, kEecDo = 0x08;
inline constexpr uint32_t kEecReq = 0x40, kEecGnt = 0x80, kEecPres = 0x100, kEecAddr16 = 0x400;
inline constexpr uint32_t kEecFlashWrite = 0x30;  // the flash-write field (dovra_flash.h)
inline constexpr uint32_t kEecFlup = 1u << 23, kEecSec1Val = 1u << 25, kEecFluDone = 1u << 26;
inline constexpr uint32_t kRwStart = 0x1, kRwDone = 0x2;
inline constexpr uint32_t kSmbi = 0x1, kSwesmbi = 0x2;
inline constexpr uint32_t kRegsmp = 1u << 31;

// EEC's size field for an NVM of `words` words.
constexpr uint32_t EecSizeFieldOf(uint32_t words) {
  uint32_t field = 0;
  for (uint32_t w = words; w > 64; w >>= 1) field++;
  return field;
}

}  // namespace dovra

// The device-wide state both ports' parts see, under `mu`: the NVM and
// semaphores, the master-disable fault, the link registers' power-on
// settings, and the flash behind the shadow RAM.
struct DovraDevice::Shared {
  std::mutex mu;
  std::unique_ptr<SerialEepromSlave> spi;
  SerialEepromSlave::Pins spi_pins{false, true, false};  // deselected
  int grant_owner = -1;
  bool grant_withheld = false;
  bool present_bit = true;
  std::optional<uint32_t> size_field;
  uint32_t address_bits = 16;
  bool eerd_never_done = false;
  // Reads the EEPROM-read register still finishes before it never does
  // (nullopt: no limit).
  std::optional<uint32_t> eerd_reads_left;
  uint64_t eerd_delay_ns = 0;
  // Address bits the EEPROM-read register passes to the part; the aliasing
  // fault drops the top one, so a read names another word than a write.
  uint32_t eerd_address_mask = 0x3FFF;
  uint32_t swsm = 0;
  uint64_t smbi_held_until_ns = 0;
  bool swesmbi_refused = false;
  uint32_t sync = 0;
  uint32_t fw_timed_bits = 0;
  uint64_t fw_release_ns = 0;
  uint32_t fwsm = 0;
  uint32_t factps = 0;
  bool master_stuck = false;
  uint64_t autoc_reset = 0;
  uint64_t autoc2_reset = 0;
  // The flash behind the shadow RAM.
  std::vector<uint16_t> flash;
  bool commit_running = false;
  uint64_t commit_done_ns = 0;
  uint64_t commit_ns = 2'000'000;
  bool commit_never = false;
  uint32_t commits_that_end = std::numeric_limits<uint32_t>::max();  // later ones never end
  bool bank = false;
  uint32_t commits = 0;
  // DovraC onwards: the SPI flash's banks mirror each commit (dovra_flash.cpp).
  dovra::FlashPart* flash_part = nullptr;
  uint32_t bank_bytes = 0;
  bool CommitDone(uint64_t now, const Eeprom& nvm) {
    if (commit_running && !commit_never && commits < commits_that_end && now >= commit_done_ns) {
      commit_running = false;
      bank = !bank;
      commits++;
      flash = nvm.words();
      if (flash_part != nullptr) flash_part->StoreBank(bank ? bank_bytes : 0, bank_bytes, flash);
    }
    return !commit_running;
  }

  void Expire(uint64_t now) {
    if (fw_timed_bits != 0 && now >= fw_release_ns) {
      sync &= ~fw_timed_bits;
      fw_timed_bits = 0;
    }
  }
};

namespace dovra {

class NvmPart final : public ModelPart {
 public:
  NvmPart(DovraDevice& device, uint32_t port) : device_(device), port_(port) {}

  std::string_view Name() const override { return "nvm"; }
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  void Reset(HookContext& ctx) override;

  // The faults "nvm.*" and "semaphores.*", in the device's registry.
  static void AddDeviceFaults(DovraDevice& device, FaultRegistry& faults);

 private:
  uint32_t EecRead(HookContext& ctx, uint32_t stored);
  void EecWritten(HookContext& ctx, uint32_t value);
  // Lets go of the grant when this port holds it (under the state's lock).
  void Release(DovraDevice::Shared& s, uint64_t now_ns);

  DovraDevice& device_;
  const uint32_t port_;
};

}  // namespace dovra
}  // namespace sim
