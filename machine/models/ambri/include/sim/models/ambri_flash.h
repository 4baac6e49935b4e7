// The flash of an Ambri adapter: a part of AmbriDevice holding the flash
// chip, the MAC registers that reach it and the memory window that shows it.
//
// Parameters: flash ("spi", "parallel" or "none"; default "parallel" on
// AmbriA, AmbriB, AmbriC and AmbriE/F, "none" on AmbriD, AmbriAE and AmbriO
// to AmbriX, "spi" elsewhere),
// flash_size (bytes, a power of two from 64 KiB to 16 MiB; default 64 KiB),
// flash_jedec (the SPI chip's three JEDEC id bytes, manufacturer first;
// default Winbond-style 0xEF40 with the capacity code log2(flash_size)),
// flash_protected (AmbriAD to AmbriAF: the firmware owns the flash; AmbriK
// to AmbriM: the pins do not reach the part, every bit from it reads 1),
// AmbriK to AmbriM: flash_opcodes (the opcode set that erases the part on a
// shadow-RAM commit: "sst" 0x60/0x20 with 4 KiB sectors, default, "pmc"
// 0xC7/0xD7 with 4 KiB sectors, "numonyx" 0x00/0xDB with 256-byte
// sectors, or "none"), flash_shared (the flash is shared with the platform
// and protected), nvm_valid (default true); AmbriAD: flash_image ("blank",
// the default, or "signed": a factory board's layout, see
// LayOutSignedFlash; needs a SPI flash of at least 256 KiB).
//
// Behaviour:
//   FLA (0x001C; 0x1201C on AmbriAD to AmbriAF)  the SPI chip's pins
//             (sim::SpiFlashPort): bit 0 clock, bit 1 chip select (high
//             deselects), bit 2 data to the chip, bit 3 data from the
//             chip; bit 4 requests the pins and bit 5 grants them (the
//             pins move only while granted)
//   window    BAR 1 (AmbriAA to AmbriAF: BAR 0 from 0x20000, BAR 0 then
//             being large enough, and no BAR 1) shows the chip's bytes; a
//             write programs its bytes at once (bits only cleared) while
//             the EECD flash-write field (bits 4-5, kept here) reads 10b.
//             A parallel chip (sim::ParallelFlash) takes its command
//             cycles through the window instead. The chipset-integrated
//             models AmbriO to AmbriX have no flash of their own (default
//             "none"): their NVM is in the platform flash (ambri_chipset.h)
//   AmbriK to AmbriM:
//     EECD      bit 8 the NVM is valid (nvm_valid), bit 25 the flash is the
//             adapter's own (clear with flash_shared)
//     commit    a shadow-RAM commit (EECD bit 19, the server part's) whose
//             FLOP (0x103C) bits 8-15 and 16 name the part's sector erase
//             opcode and sector size erases the next 4 KiB NVM bank (bank
//             0 at byte 0, bank 1 at 0x1000, alternating) and programs the
//             NVM words into it; other opcodes change nothing
//   AmbriK to AmbriM and AmbriY to AmbriAC:
//     FLA (0x001C) bit 31  a write of 1 erases the whole part; bit 30 reads 1
//             for kWholeEraseNs after (withholdable: SetWholeEraseNeverDone)
//   AmbriAA to AmbriAF:
//     0x5BBC (AmbriAA), 0x5BFC  flash configuration: bits 8-10 the size as
//             log2(size / 64 KiB), bit 13 set (the whole part is usable);
//             0 without a flash
//     0x12068 (AmbriAD to AmbriAF)  the flash id: bits 8-15 manufacturer,
//             16-23 type, 24-31 capacity, low byte 0; all ones without one
//     FLA 0x001C (AmbriAD to AmbriAF)  bit 6 protected mode
//             (flash_protected), bits 17-19 log2(size / 64 KiB)
//   AmbriAD and AmbriAF with a flash: the firmware's access to the chip
//   (FLSW, a sim::FlswEngine on the chip's bytes)
//     FLSW_CTRL (0x12048)  a command: bits 0-23 the byte address, bits 24-27
//             the opcode (0 read, 1 write, 2 erase the 4 KiB sector holding
//             the address, 3 erase the part); bit 28 reads 1 when it was
//             accepted, bit 29 while an erase runs (kFlswEraseNs), bit 30
//             otherwise (done; withholdable: SetFlswNeverDone). On AmbriAF
//             FLASH_LOCK_STATE (0x12114, the server part's) bit 2 refuses
//             writes and erases; reads are always served
//     FLSW_COUNT (0x12050)  bytes of the next command
//     FLSW_DATA (0x1204C)  each read presents the next 4 bytes of a read
//             command (bytes beyond the count or the part read 0xFF), each
//             write programs the next up to 4 bytes of a write command
//             (bits only cleared); data moves at once
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/machine.h"
#include "sim/models/flashparts.h"
#include "sim/models/spiflash.h"
#include "sim/params.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kFla = 0x001C;
inline constexpr uint32_t kFlaServer = 0x1201C;
inline constexpr uint32_t kFlashConfigAmbriAA = 0x5BBC;
inline constexpr uint32_t kFlashConfig = 0x5BFC;
inline constexpr uint32_t kFlashIdRegister = 0x12068;
inline constexpr uint32_t kServerFlashWindowOffset = 0x20000;  // in BAR 0
inline constexpr uint32_t kFlswCtrl = 0x12048;
inline constexpr uint32_t kFlswData = 0x1204C;
inline constexpr uint32_t kFlswCount = 0x12050;
inline constexpr uint32_t kFlashLockState = 0x12114;
inline constexpr uint64_t kFlswEraseNs = 2'000'000;
inline constexpr uint64_t kWholeEraseNs = 50'000'000;

enum class FlashKind { kNone, kSpi, kParallel };

// The signed layout of AmbriAD ("flash_image": "signed"): NVM word 0x10
// points at the firmware area, 0x40 at the free area, 0x41 gives their size
// (4 KB units); the firmware area starts with a firmware image in the CSS
// layout signed with the project's test key of the AmbriAD MAC type
// (scripts/make_ambri_flash.py); flash bank 0 holds the shadow RAM's words.
inline constexpr uint16_t kSignedFlashFirmwarePointerWord = 0x10;
inline constexpr uint16_t kSignedFlashFreeAreaPointerWord = 0x40;
inline constexpr uint16_t kSignedFlashAreaSizeWord = 0x41;
inline constexpr uint32_t kSignedFlashFirmwareAt = 0x10000;
inline constexpr uint32_t kSignedFlashFreeAreaAt = 0x20000;
inline constexpr uint32_t kSignedFlashAreaBytes = 0x10000;
inline constexpr uint32_t kSignedFlashMinimumSize = 0x40000;
// Sets the pointer words (and the checksum word 0x3F) in nvm and lays bank 0
// and the signed image into flash (at least kSignedFlashMinimumSize bytes).
void LayOutSignedFlash(std::vector<uint16_t>& nvm, std::vector<uint8_t>& flash);
// Bytes of the signed image.
uint32_t SignedFirmwareSize();

class FlashPart : public ModelPart {
 public:
  std::string_view Name() const override { return "flash"; }
  void AddFaults(FaultRegistry& faults) override;
  // mac_index: the hardware-code MAC type of the device ID.
  FlashPart(unsigned mac_index, Params& params);
  ~FlashPart();

  FlashKind kind() const { return kind_; }
  uint32_t size() const { return size_; }
  // The window sits in BAR 0 after the registers (AmbriAA and later).
  bool in_register_bar() const { return in_register_bar_; }
  // Bytes of the BAR that shows the window (a power of two).
  uint32_t window_bar_size() const;
  // The BAR 0 target when the window lives there: registers below 0x20000.
  MmioTarget* RegisterBarTarget(MmioTarget* registers);
  MmioTarget* window();

  // Building the register file: the rows no earlier part holds, and the
  // hooks of the pins.
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // EECD: the flash-write field (bits 4-5) this part keeps.
  uint32_t EecdBits();
  // EECD bits this part clears from a read (AmbriK to AmbriM: bit 8 while
  // the NVM is not valid).
  uint32_t EecdClearedBits() const;
  void EecdWritten(uint32_t written);
  // A shadow-RAM commit (AmbriK to AmbriM) with FLOP's value and the NVM's
  // words.
  void Commit(uint32_t flop, const std::vector<uint16_t>& words);
  // AmbriK to AmbriM: the FLOP value that names the part's opcode set
  // (bit 18 not SST, bit 16 4 KiB sectors, bits 8-15 the sector erase and
  // bits 0-7 the device erase opcode); 0 for "none" and the other models.
  uint32_t PartFlop() const;

  // The chip's bytes.
  std::vector<uint8_t>& memory();
  SpiFlash* spi() { return spi_.get(); }
  ParallelFlash* parallel() { return parallel_.get(); }

  // Sector erases the interface accepted.
  uint32_t flsw_erases();
  // Whole-flash erases started, and commits that reprogrammed a bank.
  uint32_t whole_erases();
  uint32_t bank_commits();

 private:
  // Faults (named in AddFaults): FLSW (AmbriAD and AmbriAF) never reads
  // done; the whole-flash erase of FLA bit 31 never ends (bit 30 stays set).
  void SetFlswNeverDone(bool on);
  void SetWholeEraseNeverDone(bool on);

  class Window;
  class RegisterBar;
  uint32_t FlaOffset() const;
  void AttachFlsw(RegisterFile& regs);
  uint32_t SizeCode() const;

  unsigned mac_index_;
  FlashKind kind_ = FlashKind::kSpi;
  uint32_t size_ = 0x10000;
  bool protected_ = false;
  bool in_register_bar_ = false;
  bool server_ = false;  // AmbriAD to AmbriAF
  uint8_t jedec_[3] = {};
  std::unique_ptr<SpiFlash> spi_;
  std::unique_ptr<SpiFlashPort> port_;
  std::unique_ptr<ParallelFlash> parallel_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<RegisterBar> register_bar_;
  std::unique_ptr<FlswEngine> flsw_;  // AmbriAD and AmbriAF with a flash
  bool flsw_never_done_ = false;
  // AmbriK to AmbriM: the protected flash behind the shadow RAM.
  bool shadowed_ = false;
  bool shared_ = false;
  bool nvm_valid_ = true;
  uint8_t sector_erase_opcode_ = 0x20;  // 0 with flash_opcodes "none"
  uint8_t device_erase_opcode_ = 0x60;
  bool sst_ = true;
  bool sector_4k_ = true;
  bool erases_ = true;
  uint32_t next_bank_ = 0;
  uint32_t bank_commits_ = 0;
  // FLA bit 31 (AmbriK to AmbriM, AmbriY to AmbriAC).
  bool whole_erase_ = false;
  uint64_t erase_busy_until_ns_ = 0;
  bool erase_never_done_ = false;
  uint32_t whole_erases_ = 0;
  std::mutex mu_;  // the chip, from register hooks and the window
  uint32_t write_field_ = 0;
};

}  // namespace sim::ambri
