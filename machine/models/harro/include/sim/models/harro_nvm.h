// The NVM of a Harro board, shared by its PFs: a flash array holding two
// 64 KB shadow-RAM banks (flash bytes 0 and 0x10000), the NVM modules the
// shadow RAM's pointer words place in the flash, a few modules the firmware
// keeps by type id, and the NVM configuration fields.
//
// Bank: a bank is valid when bits 6-7 of its word 0 read 01. The firmware
// serves the shadow RAM (module 0) from the valid bank (bank 0 when both
// are), and the raw flash when the read asks for it (flag bit 7). With no
// valid bank, or with the blank fault, the flash is blank.
//
// Shadow-RAM words (each bank, little-endian words; 512 << size code words,
// size code 0-6, so the shadow RAM fits its bank):
//   0x00       control word 0x0040 (bits 6-7 01: valid)
//   0x2F       VPD pointer, 0x3E PCIe alternate pointer: 512-word areas
//              the checksum skips (0xFFFF: none)
//   0x3F       the checksum: 0xBABA minus the 16-bit sum of every other
//              word outside the two skipped areas
//   0x40       word offset P of the preserved-field area: word P its length
//              L in words (counting itself), records {type, length n, n
//              value words} from P + 1 to below P + L
//   0x42/0x43, 0x44/0x45, 0x46/0x47  module pointer and size words: the
//              pointer in 4 KB units of bits 0-14 when bit 15 is set, in
//              words otherwise; the size in 4 KB units
//   0x48       pointer (in words) to the port-configuration structure: at
//              byte +70 a length word n, 2n + 2 bytes later the u32 of
//              per-port nibbles
// Preserved-field records of the default image: 0x16 part-number block
// (size word S counting itself, then the text two characters a word, high
// byte first), 0x134 link default override (ten words per port), 0x10F,
// 0x110, 0x11E, 0x133 and 0x130.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace sim {
class HarroDevice;
}

namespace sim::harro {

inline constexpr uint32_t kNvmBankBytes = 0x10000;
inline constexpr uint32_t kNvmBankOffset[2] = {0, kNvmBankBytes};
inline constexpr uint32_t kNvmDefaultFlashBytes = 16u << 20;
inline constexpr uint32_t kNvmSectorBytes = 0x1000;

inline constexpr uint16_t kSrControlWord = 0x00;
inline constexpr uint16_t kSrControlValid = 0x0040;
inline constexpr uint16_t kSrControlMask = 0x00C0;
inline constexpr uint16_t kSrVpdPointerWord = 0x2F;
inline constexpr uint16_t kSrPcieAltPointerWord = 0x3E;
inline constexpr uint16_t kSrChecksumWord = 0x3F;
inline constexpr uint16_t kSrPfaPointerWord = 0x40;
inline constexpr uint16_t kSrPortConfigPointerWord = 0x48;
inline constexpr uint16_t kSrSkippedAreaWords = 512;
inline constexpr uint16_t kSrChecksumBase = 0xBABA;
inline constexpr uint16_t kSrNoPointer = 0xFFFF;

inline constexpr uint16_t kPfaTypePba = 0x16;
inline constexpr uint16_t kPfaTypeLinkDefaultOverride = 0x134;
inline constexpr uint16_t kLinkDefaultOverrideWordsPerPort = 10;

// The module of the port-configuration nibbles the firmware keeps by type
// id: four bytes at byte offset 2.
inline constexpr uint16_t kNvmPortConfigModule = 0x129;

inline constexpr const char* kNvmPartNumber = "H74410-003";

// Shadow RAM size in words for a size code (bits 5-7 of 0xB6100).
constexpr uint32_t ShadowRamWords(unsigned size_code) { return 512u << size_code; }

// The checksum the firmware and the tools agree on over the words given.
uint16_t ShadowRamChecksum(std::span<const uint16_t> words);

struct PfaRecord {
  uint16_t type = 0;
  std::vector<uint16_t> value;
};

struct NvmModule {
  uint16_t pointer_word = 0;  // 0x42, 0x44, 0x46
  uint32_t flash_offset = 0;  // a multiple of 4 KB
  uint16_t sectors = 0;       // size in 4 KB units
};

// The image builder: lays out a shadow RAM (control word, skipped-area
// pointers, preserved-field area, module pointers, port configuration,
// checksum) and a whole flash with it in a bank. Tests change the fields
// and add words; Words() is the shadow RAM, Flash() the flash bytes.
struct NvmImage {
  unsigned size_code = 6;
  uint16_t vpd_pointer = 0x0400;
  uint16_t pcie_alt_pointer = 0x0800;
  uint16_t pfa_pointer = 0x0100;
  std::vector<PfaRecord> pfa_records = DefaultPfaRecords(kNvmPartNumber, 8);
  std::vector<NvmModule> modules = {{0x42, 0x20000, 0x10}, {0x44, 0x30000, 0x20},
                                    {0x46, 0x50000, 0x10}};
  uint16_t port_config_pointer = 0x0300;
  uint32_t port_config = 0x00003210;
  // The signed modules' headers (the NVM module's at its start, the option
  // ROM's 660 bytes before its end): module size at byte 24, security
  // revision at 40, LAD module id at 60 (0x1000 + the pointer word), a
  // 260-byte key at 128 (byte i: i ^ the pointer word), device id at 644.
  bool signed_modules = true;
  uint32_t security_revision[2] = {1, 1};  // NVM module, option ROM
  uint16_t signed_device_id = 0x1234;
  // Words written last (over everything above), before the checksum.
  std::map<uint32_t, uint16_t> words;
  bool fix_checksum = true;
  // The bank the shadow RAM goes to; the other bank stays erased.
  unsigned bank = 0;

  // The part-number record and the other preserved fields, with ten link
  // default override words per port (port p: 0x1000 * p + word).
  static std::vector<PfaRecord> DefaultPfaRecords(const std::string& part_number, unsigned ports);
  // A part-number record: size word, text (padded with a space to an even
  // length).
  static PfaRecord PbaRecord(const std::string& text);

  std::vector<uint16_t> Words() const;
  std::vector<uint8_t> Flash(uint32_t bytes = kNvmDefaultFlashBytes) const;
};

// Thread-safe: every PF reaches it from its own register file and commands.
class Nvm {
 public:
  explicit Nvm(const NvmImage& image = {}, uint32_t flash_bytes = kNvmDefaultFlashBytes);
  // A fresh flash of this image (faults off, modules and fields back to
  // their defaults).
  void Configure(const NvmImage& image, uint32_t flash_bytes = kNvmDefaultFlashBytes);

  unsigned size_code() const;
  uint32_t words() const { return ShadowRamWords(size_code()); }
  uint32_t flash_bytes() const;
  // The valid bank (0 or 1), -1 when none is valid.
  int ActiveBank() const;
  bool BankValid(unsigned bank) const;
  // Blank: no valid bank, or the blank fault.
  bool blank() const;
  void SetBlank(bool on);

  // Shadow-RAM words of the active bank (0xFFFF past its end or blank),
  // the working copy's words where updates left some.
  uint16_t Word(uint32_t offset) const;
  // Straight into the active bank in flash (the working copy's word, if
  // any, dropped).
  void SetWord(uint32_t offset, uint16_t value);
  std::vector<uint16_t> ShadowRam() const;
  // Stores the checksum that matches the active bank's words.
  void FixChecksum();
  // Shadow-RAM updates land in a working copy that shadow-RAM reads return
  // at once; the raw flash keeps the old words until the copy is committed
  // (write activate without module bits, or an update with the
  // last-command flag).
  void CommitShadowRam();
  size_t PendingShadowRamWords() const;
  // The raw flash.
  std::vector<uint8_t> FlashBytes(uint32_t offset, uint32_t length) const;
  void WriteFlash(uint32_t offset, std::span<const uint8_t> data);

  // Shadow-RAM words an update may not touch (return code 1).
  void SetReadOnly(uint32_t word, bool on);
  bool ReadOnly(uint32_t byte_offset, uint32_t length) const;

  // Byte access to a module: 0 the shadow RAM (raw flash with `flash`), a
  // pointer word of the shadow RAM its flash range (reads the active copy,
  // writes and erases its inactive copy: see ActivateModules), the type of a
  // preserved-field submodule that submodule (byte 0 its length word, in
  // the shadow RAM's working copy), any other id a store of the firmware.
  // False for a range outside the shadow RAM, the flash or the module.
  bool Read(uint16_t module, uint32_t offset, std::span<uint8_t> out, bool flash) const;
  bool Write(uint16_t module, uint32_t offset, std::span<const uint8_t> data);
  // Erases `length` bytes of a module from its start (module 0: the active
  // bank; a pointer module: its inactive copy).
  bool Erase(uint16_t module, uint32_t length);
  // Each pointer module (0x42, 0x44, 0x46) has an inactive copy beside its
  // active one, the flash range its pointer word names. Erases and writes
  // of the module go to the inactive copy, which starts as a copy of the
  // active bytes when the first of them arrives; reads and the raw flash
  // see the active copy. Activation puts the inactive copy's bytes into
  // the flash range (the active copy) and drops it; a rollback drops it.
  void ActivateModule(uint16_t module);
  void RollBackModules();
  bool HasInactiveCopy(uint16_t module) const;
  // The flash range of a pointer module: false when the pointer word is
  // unset.
  bool ModuleRange(uint16_t module, uint32_t* offset, uint32_t* bytes) const;

  // Configuration fields by id.
  bool ConfigField(uint16_t id, uint16_t* value) const;
  void SetConfigField(uint16_t id, uint16_t value);
  std::vector<std::pair<uint16_t, uint16_t>> ConfigFields() const;

 private:
  int ActiveBankLocked() const;
  uint16_t WordLocked(uint32_t offset) const;
  uint16_t BankWordLocked(unsigned bank, uint32_t offset) const;
  bool ModuleRangeLocked(uint16_t module, uint32_t* offset, uint32_t* bytes) const;
  // The inactive copy of the pointer module at flash [start, start + bytes).
  std::vector<uint8_t>& InactiveCopyLocked(uint16_t module, uint32_t start, uint32_t bytes);
  // A preserved-field submodule addressed by its type: the byte offset of
  // its length word in the shadow RAM (0xFFFFFFFF when the range runs past
  // the submodule); false when there is none.
  bool PfaSubmoduleLocked(uint16_t type, uint32_t offset, size_t length, uint32_t* base) const;

  mutable std::mutex mu_;
  unsigned size_code_ = 6;
  bool blank_ = false;
  std::vector<uint8_t> flash_;
  std::set<uint32_t> read_only_;
  std::map<uint32_t, uint16_t> sr_pending_;  // the shadow RAM's working copy
  std::map<uint16_t, std::vector<uint8_t>> inactive_;  // by pointer word
  std::map<uint16_t, std::vector<uint8_t>> stores_;
  std::map<uint16_t, uint16_t> config_;
};

// What the firmware keeps of the NVM commands whose full effect comes with
// the adapter module's flash work.
struct NvmActivity {
  unsigned activations = 0;      // 0x0707
  uint8_t activate_flags = 0;    // its byte 19
  unsigned factory_saves = 0;    // 0x0708
  unsigned empr_updates = 0;     // 0x0709
  uint64_t empr_at_ns = 0;       // the virtual time of the last one
  unsigned component_tables = 0; // 0x070B
  uint8_t transfer_flag = 0;     // its byte 19
  std::vector<uint8_t> package_data;  // the last 0x070A buffer (cleared by a delete)
  unsigned package_deletes = 0;
  // Modules updated (0x0703 to a pointer module) and not yet activated:
  // bit 0 NVM (0x42), 1 option ROM (0x44), 2 netlist (0x46). The device
  // capabilities report them as 0x0049, 0x004B and 0x004D.
  uint8_t pending = 0;
};

// The board's NVM and the NVM part's record (part "nvm" of the device).
Nvm& NvmOf(HarroDevice& device);
NvmActivity NvmActivityOf(HarroDevice& device);

}  // namespace sim::harro
