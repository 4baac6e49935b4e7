// The flash of a Fenra board, shared by its functions: a serial NOR part of
// 2, 4 or 8 MB (sim::SpiFlash) that holds the two shadow RAM banks and the
// modules the pointer words lead to.
//
// Banks: bank 1 at flash offset 0x0 and bank 2 at 0x10000, 64 KB each; word
// 0 of a bank is its control word and the bank is valid when its bits 7:6
// read 01. The shadow RAM is mirrored from the valid bank (LoadShadowRam);
// a commit of the update-NVM command (last-command flag) writes the shadow
// RAM into the other bank, marks that bank valid and the old one invalid,
// so every commit switches the active bank.
//
// Module updates and the firmware's restart: an update-NVM command for a
// module other than 0 (its pointer word P) lands in P's provisioning area
// Q (ProvisioningArea: the area modules 30, 29, 31, 33 or 14 of the module
// map give) at Q's base + offset, and the completion event names Q. The
// running module at P keeps its bytes until the firmware restarts: a core,
// global or EMP reset request (GLGEN_RTRIG), or the EMP reset the firmware
// starts itself after the last piece of a module-20 (pointer 0x0B) update,
// copies each pending area into its module (FirmwareRestart). An area
// whose pointer is not in sector form, or whose size word is 0 or 0xFFFF,
// cannot hold a module: such updates, and those whose area is P itself
// (module 14, and module 7 while the layout changes), are written in place
// at once. At the same restart the shadow RAM is mirrored again from the
// valid bank once the flash holds the NVM (an image loaded, a commit, a
// blank board); the configured image of a board never committed stays.
//
// Registers (fenra_flash_part.cpp):
//   0xB6104 FLASHID      bits 15:0 the part's JEDEC manufacturer and device
//                        bytes, swapped (device << 8 | manufacturer)
//   0xBE484 BAR control  bit 3 the flash is exposed in BAR 0; bits 8:6 the
//                        window size code (window = 0x10000 << code); bits
//                        5:4 steer the window offset (and the protocol
//                        engine's doorbell check). The size code may be
//                        rewritten; the window follows it.
//
// BAR 0 layout: the register window below 0x400000; the flash window at
// 0x400000, or at 0x800000 when the size code is 7 or bits 5:4 read 10b.
// BAR 0 is 8 MiB, or 16 MiB when the window may sit at 0x800000 (an 8 MB
// part or bits 5:4 configured 10b). The protocol engine's doorbell areas
// must stay outside the window [offset, offset + window size) and above
// the register window; the window's bytes read the flash (reads past the
// part read 0xFF), writes to it are ignored (the flash is written through
// the firmware, the SPI pins or the byte-write registers).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/models/fenra_nvm.h"
#include "sim/models/spiflash.h"

namespace sim::fenra {

inline constexpr uint32_t kFlashId = 0xB6104;
inline constexpr uint32_t kFlashBarControl = 0xBE484;
inline constexpr uint32_t kFlashBarExposed = 1u << 3;
inline constexpr uint32_t kFlashBarSteerShift = 4;
inline constexpr uint32_t kFlashBarSizeShift = 6;

inline constexpr uint32_t kBankBytes = 0x10000;
inline constexpr uint32_t kBankOffset[2] = {0x0, 0x10000};
inline constexpr uint32_t kFlashWindowLow = 0x400000;
inline constexpr uint32_t kFlashWindowHigh = 0x800000;

// The LAD module id (offset 60 of the signature header) that marks a
// transition firmware in module 20.
inline constexpr uint32_t kTransitionFirmwareId = 0x00005446;

// Bank control word bits.
inline constexpr uint16_t kBankValidMask = 0x00C0;
inline constexpr uint16_t kBankValid = 0x0040;
inline constexpr uint16_t kBankInvalid = 0x00C0;  // erased flash reads this

struct FlashConfig {
  uint32_t size = 0x400000;  // 2, 4 or 8 MB
  bool exposed = true;       // BAR control bit 3
  uint8_t steer = 0;         // BAR control bits 5:4
  uint8_t status = 0;        // the part's status register at power-up (protection bits 2-7)
};

// The JEDEC id bytes of the part of a size (manufacturer, device,
// capacity), the first two as the core's flash part table names them.
SpiFlashConfig FlashPartOf(uint32_t size);
// The window's size code of a flash size (5, 6, 7).
uint32_t FlashSizeCode(uint32_t size);

class Flash {
 public:
  explicit Flash(const FlashConfig& config = {});
  void Configure(const FlashConfig& config);

  uint32_t size() const { return size_; }
  // The BAR control register (0xBE484) as stored.
  uint32_t bar_control() const;
  void set_bar_control(uint32_t value);
  // Window offset in BAR 0 and size from the BAR control; 0 offset when the
  // flash is not exposed.
  uint32_t WindowOffset() const;
  uint32_t WindowSize() const;
  // The BAR 0 size this flash needs (fixed when the device is built).
  uint64_t BarSize() const;
  // A read of BAR 0 at bar_offset inside the window; false outside it.
  bool WindowRead(uint64_t bar_offset, unsigned size, uint64_t* value);

  // FLASHID: device << 8 | manufacturer.
  uint16_t IdRegister() const;

  // Byte access to the flash memory (tests and the firmware's own paths).
  uint8_t Byte(uint32_t offset) const;
  void Read(uint32_t offset, uint8_t* out, uint32_t length) const;
  void Write(uint32_t offset, const uint8_t* data, uint32_t length);
  uint16_t Word16(uint32_t offset) const;

  // 0 or 1 for the one valid bank, -1 when none or both are valid.
  int ValidBank() const;
  // Writes words into bank b (its control word marked valid) and marks
  // the other bank invalid.
  void StoreBank(int bank, const std::vector<uint16_t>& words);
  // The words of bank b (count words).
  std::vector<uint16_t> BankWords(int bank, uint32_t count) const;
  // Commit: the words go into the bank that is not valid now (bank 0 when
  // none is), which becomes the valid one; with faults().commit_keeps_bank
  // into the valid bank itself (also once faults().keep_bank_after commits
  // were made). Returns the bank written.
  int Commit(const std::vector<uint16_t>& words);

  // Replaces the flash contents with an image (cut or padded with 0xFF to
  // the part's size). From then on the NVM commands address the modules
  // other than 0 by their pointer words in the flash (ModuleBase) instead
  // of the configured image's byte store.
  void Load(const std::vector<uint8_t>& image);
  bool modules_in_flash() const;
  // The flash holds the NVM the firmware mirrors at its restart (Load,
  // Commit, a blank board).
  bool holds_nvm() const;
  void set_holds_nvm(bool on);

  // Updates waiting in provisioning areas: module pointer -> (area
  // pointer, bytes written from the area's start).
  void NotePending(uint8_t pointer, uint8_t area, uint32_t end);
  std::map<uint8_t, std::pair<uint8_t, uint32_t>> TakePending();
  bool HasPending(uint8_t pointer) const;

  // A transition firmware runs (module 20 held one when the firmware last
  // started, MirrorShadowRam).
  bool transition_firmware() const;
  void set_transition_firmware(bool on);

  // The write-protected 4 KB sector (fault flash.protected_sector; ~0:
  // none): every write path refuses a range touching it.
  void set_protected_sector(uint64_t sector);
  bool Protected(uint32_t offset, uint32_t length) const;

  // Faults every write path of the flash plays (the byte writes, the
  // control register's erases, the SPI controller).
  struct Faults {
    std::atomic<bool> stays_busy{false};        // a program never ends
    std::atomic<bool> write_error{false};       // a program fails
    std::atomic<bool> erase_never_ends{false};  // an erase stays busy
    // A commit rewrites the valid bank instead of switching banks (fault
    // nvm.commit_keeps_bank).
    std::atomic<bool> commit_keeps_bank{false};
    // Commits after the first n switch banks no more (fault
    // nvm.commit_keeps_bank_after, value n; 0 off).
    std::atomic<uint32_t> keep_bank_after{0};
  };
  Faults& faults() { return faults_; }
  // Arms faults().keep_bank_after from now (0 off).
  void KeepBankAfter(uint32_t n) {
    std::lock_guard lock(mu_);
    faults_.keep_bank_after = n;
    commits_since_fault_ = 0;
  }

  // The chip itself (pin-level and window-program paths); hold mu().
  SpiFlash& chip() { return chip_; }
  std::mutex& mu() const { return mu_; }

 private:
  int ValidBankLocked() const;
  uint16_t Word16Locked(uint32_t offset) const;

  mutable std::mutex mu_;
  uint32_t size_ = 0;
  uint32_t bar_control_ = 0;
  bool high_bar_ = false;
  bool modules_in_flash_ = false;
  bool holds_nvm_ = false;
  std::map<uint8_t, std::pair<uint8_t, uint32_t>> pending_;
  uint64_t protected_sector_ = ~uint64_t{0};
  Faults faults_;
  uint32_t commits_since_fault_ = 0;  // under mu_
  bool transition_firmware_ = false;
  SpiFlash chip_;
};

// The flash byte offset of the module whose pointer word is `pointer_word`
// of the shadow RAM: sector form (bit 15) or word form in the valid bank;
// false for 0xFFFF and 0x7FFF (no module) and without a valid bank for a
// word-form pointer.
bool ModuleBase(const Flash& flash, const Nvm& nvm, uint8_t pointer_word, uint32_t* base);

// The shadow RAM mirrored from the flash's valid bank (what the firmware
// does when it starts): false, and the NVM left in blank mode, when no
// bank or both banks are valid. The firmware that starts is a transition
// firmware when module 20's signature header (at its start) carries the
// LAD id kTransitionFirmwareId.
bool MirrorShadowRam(Flash& flash, Nvm& nvm);

// The provisioning area's pointer word of an update to the module at
// `pointer` (the pointer itself when the module is written in place).
uint8_t ProvisioningArea(const Nvm& nvm, uint8_t pointer);
// The flash range of an area (sector-form pointer and a size word): false
// when the area cannot hold a module.
bool AreaRange(const Nvm& nvm, uint8_t area, uint32_t* base, uint32_t* size);
// The firmware's restart: pending updates copied into their modules, then
// the shadow RAM mirrored from the valid bank when the flash holds the NVM.
void FirmwareRestart(Flash& flash, Nvm& nvm);

}  // namespace sim::fenra
