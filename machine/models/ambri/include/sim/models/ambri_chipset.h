// The chipset-integrated model groups AmbriO to AmbriX: a part of
// AmbriDevice, active only for their device IDs. It holds the platform's
// SPI flash with the adapter's NVM region (two banks), the flash window
// that reaches it, the arbitration and state registers these groups add
// and the state of the MAC-to-PHY interconnect.
//
// Parameters: platform_flash_size (bytes, a power of two from 64 KiB to
// 16 MiB; default 1 MiB), nvm_region_base and nvm_region_size (bytes, 4 KiB
// multiples inside the flash; default 0 and 8 KiB: two 4 KiB banks; on
// AmbriU and later the region starts at 0 and holds at most 128 KiB),
// erase_block (256, 4096, 8192 or 65536 bytes; default 4096),
// platform_flash_jedec (the chip's three identification bytes,
// manufacturer first; default 0xEF40 with the capacity code
// log2(platform_flash_size)), platform_flash_device (the device byte the
// 0x90 and 0xAB read-ID opcodes give; default the capacity code),
// smbus_address (7 bits, default 0x64) and smbus_frequency (0 to 3,
// default 1) of the strap register, phy_smbus (the interconnect starts in
// SMBus mode; default false), firmware_valid (FWSM bit 15 at power-on),
// extcnf_feature (the value 0x0028, the extended-configuration feature
// register, holds from every reset, e.g. bit 27 for the software LCD
// configuration; by default the common model's reset value).
//
// Flash window: BAR 1 on AmbriO to AmbriT; at 0xE000 of the register BAR on
// AmbriU to AmbriX, where it takes 32-bit writes only (a narrower write is
// dropped; reads of any width are served):
//   0x00 FLASH_REGION  base (bits 0-12) and limit (bits 16-28) of the NVM
//             region in 4 KiB blocks (AmbriU and later: base only, 0)
//   0x04 FLASH_STATUS  bit 0 cycle done, 1 cycle error, 2 access error
//             (write 1 to clear), bits 3-4 the erase block (0 256 B, 1
//             4 KiB, 2 8 KiB, 3 64 KiB), bit 5 cycle in progress, bit 14
//             descriptor valid
//   0x06 FLASH_CTRL  bit 0 go, bits 1-2 the cycle (0 read, 2 write, 3
//             erase), bits 8-9 the byte count - 1 (on AmbriU and later
//             FLASH_STATUS and FLASH_CTRL are bits 0-15 and 16-31 of the
//             dword at 0x04)
//   0x08 FLASH_ADDR  the cycle's linear flash address (24 bits)
//   0x10 FLASH_DATA  the cycle's data, byte 0 in bits 0-7
// A cycle runs kFlashCycleNs (an erase kFlashEraseNs), showing bit 5 while
// it runs, then done: a read fills FLASH_DATA, a write only clears bits, an
// erase sets the erase block holding the address to 0xFF. A read or write
// that leaves the NVM region, or an erase of a block reaching outside it,
// ends (done) with cycle error and access error and changes nothing; so does one
// that touches the protected range (SetProtectedRange).
// Software sequencing at 0x90-0x9C of the same window runs opcodes on the
// same chip: 0x90 cycle status (bit 0 in progress, bit 2 done and bit 3
// error, both write 1 to clear), 0x91-0x93 cycle control (the dword at 0x90
// shifted by 8: bit 1 go, bit 2 send the prefix opcode first, bit 3 the
// prefix index, bits 4-6 the opcode index, bits 8-9 the count - 1, bit 14
// a data cycle), 0x94 the two prefix opcodes, 0x96 the opcode types, 0x98
// and 0x9C the opcode menu (index 0 in the lowest byte). The chip answers:
// 0x03 read, 0x02 program (bits only cleared, after a write enable 0x06 or
// 0x50 prefix), 0x05 read status, 0x01 write status, 0x20/0xD7/0xDB
// erase a 4 KiB sector and 0xD8/0x52 a 64 KiB block (after a write enable),
// 0x04 write disable; the read-ID opcodes 0x9F (manufacturer, type,
// capacity), 0x90 (manufacturer, device), 0xAB (the device byte, repeated)
// and 0x15 (manufacturer, type). Unknown opcodes end in cycle error.
//
// The valid bank carries 10b in bits 15-14 of word 0x13; at power-on bank 0
// holds the NVM image (the nvm_image parameter's words, its signature set,
// the checksum fixed) and bank 1 is erased. The auto-read after a reset
// loads receive address 0 from the valid bank. On AmbriO and AmbriP EECD
// bit 22 tells the valid bank (bits 8 and 9 read set).
//
// Registers (besides the common model's):
//   EXTCNF_CTRL (0x0F00)  bit 5 the software flag: sticks when written
//             unless firmware holds it (SetSoftwareFlagHeld: it reads set
//             and cannot be taken; SetSoftwareFlagNeverSticks: a write of 1
//             does not stick; SetSoftwareFlagGrantDelay: a claim shows set
//             only after a delay, and a write without the flag meanwhile
//             withdraws it); bits 0, 3, 7 and 16-27 read-write; cleared by
//             a device reset
//   FWSM (0x5B54)  bit 15 firmware valid, bit 6 PHY reset allowed (faults:
//             SetPhyResetAllowed(false); SetPhyResetBlockedAfterReset, the
//             bit clears at the next PHY reset), bits 1-3 the mode and bits
//             7-9 the receive-address lock field (SetFirmwareMode,
//             SetRarLock)
//   STATUS    bit 9 LAN initialisation done kLanInitNs after a device or PHY
//             reset (SetLanInitDelay; fault: never), bit 10 PHY reset
//             asserted after a PHY reset, on AmbriO bit 31 set by every
//             reset; a STATUS write with one of them clear clears it (bit 9
//             only once shown: a running initialisation still ends with it)
//   CTRL      bit 19 read-write (memory-error handling; no signal pin
//             here); bit 16 with bit 17 clear powers the PHY off (LANPHYPC);
//             clearing bit 16 powers it on again: a power-on reset that
//             also ends SMBus mode, and CTRL_EXT bit 2 (cycle done) sets
//             kLanphypcNs later
//   CTRL_EXT  bit 11 forces SMBus on the MAC side: from AmbriT the PHY does
//             not answer while it is set
//   0x000C    the strap register: SMBus frequency (bits 12-13) and address
//             (bits 17-23), and on AmbriU and later the NVM region size
//             ((bits 1-5) + 1) x 4 KiB; writes are ignored
//   0x0034    tresk: 32 registers of 16 bits behind one MAC register (a write
//             with bit 21 presents register bits 16-20 in bits 0-15, a write
//             without it stores bits 0-15); register 3 bit 12 loops the
//             MAC's frames back (near-end loopback); they keep their
//             values across a device reset
//   0x0F10    PHY power control: bit 6 (gigabit disabled) keeps the PHY's
//             link at 100 Mb/s at most
//   0x5438-0x5457  on AmbriS the SHRA entries (RX_ADDR 7 to 10): writes are
//             dropped while firmware locks them (SetShraLocked)
//   0x003C (but on AmbriQ, the time-sync pin control), 0x00F0, 0x00F4,
//   0x00F8, 0x0F08, 0x0F18, 0x1008, 0x100C, 0x3004, 0x5BBC, 0x5F04,
//   0x5F40, 0x5F50-0x5F7C  read-write (0x0024, 0x0410, the transmit queues
//   and 0x5008 are the DMA engine's)
// PCI configuration words 0xA8 and 0xAA: the platform's latency limits
// (parameters ltr_snoop_max and ltr_no_snoop_max, default 0x1003).
// The interconnect: with phy_smbus the PHY answers no management cycle
// until a LANPHYPC power cycle.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/config_space.h"
#include "sim/params.h"
#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kFlashWindowInRegisters = 0xE000;
inline constexpr uint32_t kFlashWindowSize = 4096;
inline constexpr uint64_t kFlashCycleNs = 2'000;
inline constexpr uint64_t kFlashEraseNs = 200'000;
inline constexpr uint64_t kLanInitNs = 1'000'000;
inline constexpr uint64_t kLanphypcNs = 10'000'000;
inline constexpr uint32_t kNvmBankWords = 2048;

class ChipsetPart : public ModelPart {
 public:
  std::string_view Name() const override { return "chipset"; }
  void AddFaults(FaultRegistry& faults) override;
  // nvm_image: the NVM words bank 0 starts with.
  ChipsetPart(uint16_t device_id, Params& params, const std::vector<uint16_t>& nvm_image);
  ~ChipsetPart();

  bool active() const { return active_; }
  // The flash window is BAR 1 (AmbriO to AmbriT), not in the registers.
  bool window_in_bar() const { return active_ && mac_type_ < kAmbriU; }
  RegisterFile* window() { return window_.get(); }

  // Building the register file: the rows no other part holds, and hooks.
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // Configuration space: the platform's latency limits.
  void BuildConfig(ConfigSpace& config) const;

  // Hooks of the common model (under the register file's lock).
  uint32_t EecdBits();
  // EECD bits this part keeps instead of the common model (AmbriT and
  // later: 8, 9 and 31 as written).
  uint32_t OwnedEecdBits() const { return active_ && mac_type_ >= kAmbriT ? 0x80000300u : 0; }
  void EecdWritten(uint32_t value);
  uint32_t StatusBits(HookContext& ctx);
  void StatusWritten(HookContext& ctx, uint32_t value);
  uint32_t FwsmBits();
  // The FWSM bits FwsmBits gives: firmware valid, PHY reset allowed, the
  // mode and the receive-address lock.
  static constexpr uint32_t kFwsmBits = 0x83CE;
  // CTRL written (not a device reset): LANPHYPC. True when the PHY was
  // just powered on again (the model then gives it a power-on reset).
  bool CtrlWritten(HookContext& ctx, uint32_t old_value, uint32_t value);
  // A device reset (reset_phy: CTRL bit 31 went with it) and a PHY reset.
  void DeviceReset(HookContext& ctx, bool reset_phy);
  void PhyReset(HookContext& ctx);
  // The PHY answers management cycles.
  bool PhyReachable(HookContext& ctx);
  // The receive-address register at offset drops writes.
  bool ReceiveAddressLocked(uint32_t offset) const;
  // The auto-read: NVM word n of the valid bank (bank 0 when none is).
  uint16_t NvmWord(uint32_t n);
  // tresk register 3 bit 12: the interconnect loops the MAC's frames back
  // (near-end loopback).
  bool NearEndLoopback();
  // Called with the PHY power control's gigabit-disabled bit when written.
  void SetGigabitHook(std::function<void(bool)> hook);

  // The chip and the NVM banks (tests, between accesses).
  std::vector<uint8_t>& flash() { return flash_; }
  uint32_t region_base() const { return region_base_; }
  uint32_t bank_bytes() const { return region_size_ / 2; }
  uint16_t BankWord(uint32_t bank, uint32_t word);
  void SetBankWord(uint32_t bank, uint32_t word, uint16_t value);
  // 0 or 1; -1 when no bank carries the signature.
  int ValidBank();

  // Conditions of the world: what the platform and its firmware hold (the
  // faults are named, AddFaults).
  void SetDescriptorValid(bool on);
  // A platform cycle that never ends (both sequencings read in progress).
  // A cycle of the platform's firmware runs for ns: the window shows it in
  // progress, and a cycle started meanwhile ends in cycle error.
  void SetPlatformCycle(uint64_t ns);
  // A started cycle (of either sequencing) shows neither done nor error.
  // Cycle error for the next n cycles (kind >= 0: the next n hardware
  // cycles of that kind only).
  // The same after the next passing cycles of that kind have succeeded.
  void SetProtectedRange(uint32_t begin, uint32_t end);  // linear flash addresses [begin, end)
  void SetSoftwareFlagHeld(bool on);
  // A claim of the flag shows set only ns after its write (0: at once); a
  // write without the flag meanwhile withdraws it.
  void SetSoftwareFlagGrantDelay(uint64_t ns);
  void SetFirmwareValid(bool on);
  void SetPhyResetAllowed(bool on);
  // The firmware takes the PHY at its next reset: PHY reset allowed clears.
  void SetPhyResetBlockedAfterReset(bool on);
  void SetFirmwareMode(uint32_t mode);  // FWSM bits 1-3
  void SetRarLock(uint32_t lock);       // FWSM bits 7-9
  void SetShraLocked(bool on);
  // LAN initialisation ends ns after each device or PHY reset (default
  // kLanInitNs).
  void SetLanInitDelay(uint64_t ns);
  void SetPhySmbusMode(bool on);
  uint16_t& tresk(uint32_t index);

  // What happened (tests).
  struct Cycle {
    uint32_t kind;  // 0 read, 2 write, 3 erase (hardware sequencing); 0x100 | opcode (software)
    uint32_t address;
    uint32_t bytes;
    bool error;
    uint32_t prefix = 0;  // the opcode sent before a software cycle's own (atomic cycles)
  };
  std::vector<Cycle> TakeCycles();
  uint32_t lanphypc_cycles();

 private:
  // Faults (named in AddFaults).
  void SetCycleInProgressForever(bool on);
  void SetCycleNeverCompletes(bool on);
  void FailNextCycles(uint32_t cycles, int kind = -1);
  void FailCyclesAfter(uint32_t passing, uint32_t cycles, int kind);
  void SetSoftwareFlagNeverSticks(bool on);
  void SetLanInitNeverDone(bool on);

  static constexpr unsigned kAmbriO = 19, kAmbriP = 20, kAmbriQ = 21, kAmbriS = 23, kAmbriT = 24, kAmbriU = 25,
                            kAmbriX = 28;
  void BuildWindow();
  void AddWindowRows(std::vector<RegisterSpec>& rows, uint32_t base) const;
  void AttachWindow(RegisterFile& regs, uint32_t base);
  void StartCycle(HookContext& ctx, uint32_t base, uint16_t ctrl);
  void StartSoftwareCycle(HookContext& ctx, uint32_t base, uint32_t control);
  bool InRegion(uint32_t address, uint32_t bytes) const;
  bool Protected(uint32_t address, uint32_t bytes) const;
  uint32_t EraseBlock() const;
  uint32_t ReadStatusBits(HookContext& ctx);
  uint16_t BankWordLocked(uint32_t bank, uint32_t word) const;
  int ValidBankLocked() const;
  uint32_t StatusBit31Locked() const;

  bool active_ = false;
  unsigned mac_type_ = 0;
  std::unique_ptr<RegisterFile> window_;
  std::mutex mu_;  // the chip and the state below, from both register files
  std::vector<uint8_t> flash_;
  uint32_t region_base_ = 0;
  uint32_t region_size_ = 8192;
  uint32_t erase_code_ = 1;
  uint8_t jedec_[3] = {};
  uint8_t device_byte_ = 0;
  uint32_t strap_ = 0;
  uint16_t ltr_snoop_max_ = 0x1003;
  uint16_t ltr_no_snoop_max_ = 0x1003;
  bool has_extcnf_feature_ = false;
  uint32_t extcnf_feature_ = 0;

  // Hardware sequencing.
  bool descriptor_valid_ = true;
  bool in_progress_forever_ = false;
  bool never_completes_ = false;
  uint32_t failing_cycles_ = 0;
  int failing_kind_ = -1;
  uint32_t passing_cycles_ = 0;
  uint32_t protect_begin_ = 0, protect_end_ = 0;
  uint64_t busy_until_ns_ = 0;  // a cycle of ours runs
  uint64_t platform_busy_until_ns_ = 0;
  // Software sequencing.
  bool write_enabled_ = false;
  uint8_t chip_status_ = 0;
  std::vector<Cycle> cycles_;

  // Arbitration and state.
  bool swflag_held_ = false;
  bool swflag_never_sticks_ = false;
  uint64_t swflag_grant_delay_ns_ = 0;
  bool swflag_pending_ = false;
  uint64_t swflag_granted_at_ns_ = 0;
  bool firmware_valid_ = false;
  bool status_bit31_ = true;  // AmbriO's STATUS bit 31, set by every reset
  bool phy_reset_allowed_ = true;
  bool block_after_reset_ = false;  // the firmware takes the PHY at its next reset
  uint32_t firmware_mode_ = 0;
  uint32_t rar_lock_ = 0;
  bool shra_locked_ = false;
  bool lan_init_never_done_ = false;
  bool lan_init_done_ = false;
  uint64_t lan_init_at_ns_ = 0;
  uint64_t lan_init_ns_ = kLanInitNs;
  bool phy_reset_asserted_ = false;
  bool smbus_mode_ = false;
  bool phy_powered_off_ = false;
  uint32_t lanphypc_cycles_ = 0;
  uint32_t eecd_bits_ = 0;
  std::array<uint16_t, 32> tresk_ = {};
  std::function<void(bool)> gigabit_hook_;
};

}  // namespace sim::ambri
