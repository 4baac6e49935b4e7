// The flash of a Dovra adapter: a part of DovraDevice holding the SPI flash
// chip (sim::SpiFlash), the MAC registers that reach it and the memory
// window that shows it. One chip per device: both functions see the same
// pins, erase machinery and window.
//
// Parameters: flash ("spi", the default, or "none": a board without
// flash), flash_size (bytes, a power of two from 64 KiB to 2 MiB; default
// 64 KiB on DovraA, 1 MiB on the others), flash_jedec (the chip's three
// JEDEC id bytes, manufacturer first; default 0xEF40 with the capacity code
// log2(flash_size), a family the flash part table sizes from that code),
// flash_protected (FLA bit 6: the firmware owns the flash), flash_nvm_size
// (the size the NVM size register declares, 64 KiB << n with n from 0 to 7;
// default the chip's size, at most 8 MiB) and flash_nvm_full (the register's
// "whole size" bit, default true).
//
// Behaviour:
//   EEC (the row's offset)  bits 5:4 the flash-write field (kept as written;
//             10b lets the window program the chip)
//   FLA (the row's offset)  the SPI chip's pins (sim::SpiFlashPort): bit 0
//             clock, bit 1 chip select (high deselects), bit 2 data to the
//             chip, bit 3 data from the chip; bit 4 requests the pins and
//             bit 5 grants them (the pins move only while granted;
//             SetGrantWithheld: never granted). Bit 6 reads 1 while the
//             firmware owns the flash (flash_protected). A write with bit 29
//             erases the 4 KiB sector of bits 28:20, a write with bit 31 the
//             whole chip; bit 30 then reads 1 for kFlashSectorEraseNs or
//             kFlashDeviceEraseNs (SetEraseBusyForever: for good). Erases
//             asked while busy are ignored; bits 20-31 are not stored
//   FLOP 0x1013C  the flash opcode register: stored
//   NVM size  0x110F4 on DovraB and DovraC (bits 10:8 the size as
//             log2(size / 64 KiB), bit 13 the whole size), 0x11048 from
//             DovraD on (bits 8:6 and bit 2); 0 without a flash
//   PHY control (the row's offset)  stored; bit 6 is the external PHY's
//             reset line, whose pulses (set, then clear) are counted
//   FWRESETCNT 0x15F40 (DovraD onwards)  stored (the firmware advances it)
//   window    DovraA: BAR 2 (flash_bar) of the chip's size; DovraB and
//             later: BAR 0 after the register space (0x20000 on DovraB
//             and DovraC, 0x40000 from DovraD on), BAR 0 then being large
//             enough to hold both. Reads show the chip's bytes (0xFF
//             without a chip or past its end); a write programs its bytes
//             at once (bits only cleared) while EEC's flash-write field
//             reads 10b and the firmware does not own the flash.
// From DovraC on the chip's banks (0 and the bank size: 4 KiB on DovraC,
// 16 KiB from DovraD on) hold the shadow RAM: the bank EEC bit 25 names
// takes the NVM's words when they are loaded and after each commit.
// The update flag (SW_FW_SYNC bit 9) and the firmware status register
// (FWSM: bit 5 recovery mode, bit 15 firmware valid, the manageability
// field) are DovraDevice's own (SetFwsm).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/models/spiflash.h"
#include "sim/params.h"
#include "sim/registers.h"

namespace sim::dovra {

inline constexpr uint32_t kFlop = 0x1013C;
inline constexpr uint32_t kNvmSizeBC = 0x110F4;
inline constexpr uint32_t kNvmSizeD = 0x11048;
inline constexpr uint32_t kFwResetCount = 0x15F40;
inline constexpr uint32_t kFlaRequest = 1u << 4;
inline constexpr uint32_t kFlaGrant = 1u << 5;
inline constexpr uint32_t kFlaProtected = 1u << 6;
inline constexpr uint32_t kFlaSectorErase = 1u << 29;
inline constexpr uint32_t kFlaBusy = 1u << 30;
inline constexpr uint32_t kFlaDeviceErase = 1u << 31;
inline constexpr uint32_t kFlashSectorBytes = 0x1000;
inline constexpr uint64_t kFlashSectorEraseNs = 2'000'000;
inline constexpr uint64_t kFlashDeviceEraseNs = 50'000'000;

struct Row;

class FlashPart {
 public:
  // mac_type: the device's MAC type; register_size: BAR 0's register space.
  FlashPart(uint32_t mac_type, uint32_t register_size, Params& params);
  ~FlashPart();

  bool present() const { return spi_ != nullptr; }
  uint32_t size() const { return present() ? size_ : 0; }
  // BAR 0's size (with the window from DovraB on), and DovraA's BAR 2.
  uint32_t register_bar_size() const;
  uint32_t window_bar_size() const;
  // BAR 0's target of a port: its registers, and the window after them.
  MmioTarget* RegisterBarTarget(RegisterFile& registers);
  // DovraA's BAR 2 target of a port.
  MmioTarget* WindowTarget(RegisterFile& registers);

  // Building a port's register file: the rows no earlier part holds, and
  // the hooks.
  void AddRows(std::vector<RegisterSpec>& rows, const Row& row) const;
  void Attach(RegisterFile& regs, const Row& row, uint32_t port);
  // The NVM size register's value.
  uint32_t NvmSizeRegister() const;

  // Programs the NVM's words into the bank of `bytes` bytes at `at` (little
  // -endian, erased past the words): the shadow RAM's load and each commit.
  void StoreBank(uint32_t at, uint32_t bytes, const std::vector<uint16_t>& words);

  // The chip's bytes (empty without a chip); change between accesses only.
  std::vector<uint8_t>& memory();
  SpiFlash* spi() { return spi_.get(); }
  uint32_t jedec() const { return jedec_; }  // the chip's three id bytes, manufacturer high

  // Faults: the pins are never granted; an erase never ends; the firmware
  // lets go of a flash it should own (FLA bit 6 reads 0 and the window
  // takes writes again).
  void SetGrantWithheld(bool on);
  void SetEraseBusyForever(bool on);
  void SetProtectionLost(bool on) { protection_lost_.store(on); }
  // Sectors erased through FLA, in order, and whole-chip erases.
  std::vector<uint32_t> erased_sectors();
  uint32_t device_erases();
  // Pulses of the external PHY's reset line on a port.
  uint32_t phy_reset_pulses(uint32_t port);

 private:
  class Window;
  class RegisterBar;
  uint32_t View(uint32_t fla, uint64_t now_ns);
  void FlaWritten(uint64_t now_ns, uint32_t fla, uint32_t value);

  uint32_t mac_type_;
  uint32_t register_size_;
  uint32_t size_ = 0;
  uint32_t jedec_ = 0;
  bool protected_ = false;
  std::atomic<bool> protection_lost_{false};
  // Whether the firmware owns the flash now.
  bool Protected() const { return protected_ && !protection_lost_.load(); }
  uint32_t nvm_exponent_ = 0;
  bool nvm_full_ = true;
  std::unique_ptr<SpiFlash> spi_;
  std::unique_ptr<SpiFlashPort> pins_;
  std::vector<std::unique_ptr<MmioTarget>> targets_;
  std::mutex mu_;  // the chip and the state below, from register hooks and windows
  bool grant_withheld_ = false;
  uint32_t requested_ = 0;  // FLA's request bit as last written
  bool erase_forever_ = false;
  uint64_t busy_until_ns_ = 0;
  std::vector<uint32_t> erased_sectors_;
  uint32_t device_erases_ = 0;
  uint32_t phy_pulses_[2] = {};
  bool phy_line_[2] = {};
};

}  // namespace sim::dovra
