// The IPv4 address-filter block of the Ambri model: a part of AmbriDevice on
// the groups that carry it, the chipset groups AmbriO to AmbriX (hardware
// MAC types 19 to 28) and AmbriY (29).
//
// Register map: 20 entries, each an array of instances `stride` bytes apart.
//   chipset groups  behind the indirect window, stride 8: entries 0-3 at
//             0x1000-0x1300, 4-10 at 0x2000-0x2600, 12-18 at 0x3000-0x3600
//             (no entries 11 and 19)
//   AmbriY    in BAR 0, stride 4: 0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800,
//             0xA880, 0xA8C0, 0xA940, 0xA9C0, 0xAA40, 0xAAC0, 0xAB40, 0xAC00,
//             0xAC80, 0xACC0, 0xAD40, 0xADC0, 0xAE40, 0xAEC0, 0xAF40 (the
//             first four take words of the unicast table array, whose
//             other words stay read-write)
// Entries 0, 1, 5 and 13 are single registers, entry 2 has 32 instances,
// the others 31; entry 4 + 31 strides and entry 12 + 31 strides are the two
// bank registers (bit 0 reads 1, bits 3:1 read-write). Bits kept (the
// chipset groups' map keeps the same bits):
//   entry 0   block control: bits 1:0 switch the block on (both set); they
//             stay 0 on a board without the block
//   entry 2   bits 0, 1 and 12; entries 4 and 12 bits 0-6, 8, 9, 16, 17,
//             24, 25; entries 7 and 15 bits 0-5 and 31; entries 8 and 16 bits
//             0-7; entries 9 and 17 bits 0-5; entries 10 and 18 bits 0-11;
//             every other register all 32 bits
// Filtering: two banks of 31 rules; rule k of a bank is instance k of its
// control (entry 4 / 12), address (entry 6 / 14, the IPv4 address as a
// number) and prefix length (entry 7 / 15, bits 5:0, more than 32 counts as
// 32). A rule is on with control bit 0; control bit 16 compares the
// frame's IPv4 source address, bit 17 its destination address (both set:
// both must match) over the prefix's leading bits; control bit 2 makes a
// matching frame be discarded, clear lets it pass. The first rule that
// matches decides; a frame no rule matches, and a frame that is not
// untagged IPv4, passes. Only with the block switched on:
//   bank 1 (entries 4-11)  screens the frames the MAC sends: a discarded
//             frame is neither counted nor sent (no loopback, no wire)
//   bank 2 (entries 12-19)  screens the frames the MAC receives: a
//             discarded frame is counted in the receive statistics and kept
//             off the host ring
// AmbriY: register 0x5B84 bit 3 (read-only) tells that the block is there.
// Indirect window (chipset groups): 0x5B64 address, 0x5B6C write data,
// 0x5B60 command (bits 1:0: 1 read into 0x5B68, 3 write; bit 2 done,
// set as soon as the command is carried out), 0x5B68 read data. Other
// addresses of the indirect space read 0 and ignore writes.
// A device reset brings every register of the block back to its reset
// value. Register faults reach the block as they do any register
// (indirect_registers() for the chipset groups' space).
#pragma once

#include <cstdint>
#include <memory>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "sim/models/model_part.h"
#include "sim/registers.h"

namespace sim::ambri {

inline constexpr uint32_t kIndirectCommand = 0x5B60;
inline constexpr uint32_t kIndirectAddress = 0x5B64;
inline constexpr uint32_t kIndirectReadData = 0x5B68;
inline constexpr uint32_t kIndirectWriteData = 0x5B6C;
inline constexpr uint32_t kIndirectDone = 1u << 2;
inline constexpr uint32_t kFilterFeatures = 0x5B84;
inline constexpr uint32_t kFilterFeaturesPresent = 1u << 3;
inline constexpr uint32_t kFilterEntries = 20;
inline constexpr uint32_t kFilterRules = 31;
inline constexpr uint32_t kNoFilterRegister = 0xFFFFF;

class AddressFilterPart : public ModelPart {
 public:
  std::string_view Name() const override { return "address_filter"; }
  // fitted: the board carries the block (false: bits 1:0 of entry 0 stay
  // 0, AmbriY's 0x5B84 bit 3 reads 0).
  AddressFilterPart(uint16_t device_id, bool fitted);
  ~AddressFilterPart();

  // The device's group has the block.
  bool active() const { return stride_ != 0; }
  // The register of entry e (kNoFilterRegister where there is none) and
  // the stride between instances.
  uint32_t entry(uint32_t e) const { return table_[e]; }
  uint32_t stride() const { return stride_; }

  // Building the register file: the rows no earlier part holds, then the
  // hooks.
  void AddRows(std::vector<RegisterSpec>& rows) const override;
  void Attach(RegisterFile& regs) override;
  // A device reset (the BAR's registers are reset by the file itself).
  void Reset(HookContext& ctx) override;

  // The chipset groups' indirect space (null on the other groups).
  RegisterFile* indirect_registers() { return indirect_.get(); }

  // The DMA engine's questions (leaf lock): bank 1 discards a frame sent,
  // bank 2 keeps a frame received off the host ring.
  bool DiscardsSent(std::span<const uint8_t> frame) const;
  bool KeepsOffRing(std::span<const uint8_t> frame) const;

 private:
  struct Rule {
    uint32_t control = 0, address = 0, prefix = 0;
  };
  std::vector<RegisterSpec> BlockRows() const;
  void Stored(uint32_t entry, uint32_t instance, uint32_t value);
  void AttachStoreHooks(RegisterFile& regs);
  bool DiscardsLocked(uint32_t bank, std::span<const uint8_t> frame) const;
  // The block is on (both bits of its control).
  bool Blocking() const;

  bool fitted_;
  bool ambri_y_ = false;
  uint32_t stride_ = 0;
  uint32_t table_[kFilterEntries] = {};
  std::unique_ptr<RegisterFile> indirect_;

  mutable std::mutex mu_;  // guards the copy of the rules below
  // Written under mu_; read without it too, so a frame asks nothing of the
  // lock while the block is off.
  std::atomic<uint32_t> block_{0};
  Rule rules_[2][kFilterRules] = {};
};

}  // namespace sim::ambri
