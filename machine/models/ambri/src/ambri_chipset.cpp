// The chipset-integrated groups AmbriO to AmbriX: the platform flash with
// the NVM banks and the flash window, the arbitration and state registers
// and the MAC-to-PHY interconnect.
#include "sim/models/ambri_chipset.h"

#include <algorithm>
#include <bit>

#include "naldevids.h"
#include "sim/clock.h"


namespace sim::ambri {

namespace {

constexpr uint64_t kAll = 0xFFFFFFFF;
// Offsets inside the flash window. The window sits either in a register file of its own at base 0
// or among the device's registers at kFlashWindowInRegisters, so the code below always adds a base
// to them.
constexpr uint32_t kRegion = 0x00, kStatus = 0x04, kCtrl = 0x06, kAddr = 0x08, kData = 0x10;
constexpr uint32_t kSwStatus = 0x90, kPrefix = 0x94, kOpTypes = 0x96, kOpMenu = 0x98;
// The first three are sticky bits the software clears by writing ones; kInProgress and
// kDescriptorValid are computed afresh on each status read.
constexpr uint32_t kDone = 0x1, kError = 0x2, kAccessError = 0x4, kInProgress = 0x20;
constexpr uint32_t kDescriptorValid = 0x4000;
constexpr uint32_t kGo = 0x1;
constexpr uint32_t kSwInProgress = 0x1, kSwDone = 0x4, kSwError = 0x8;
// Positions after the software-cycle register has been shifted right by 8, because its low byte
// holds the status bits above. kSwGo is therefore bit 9 of the register itself.
constexpr uint32_t kSwGo = 0x2, kSwAtomic = 0x4, kSwData = 0x4000;
// The index into this table is the erase code shown in bits 3 and 4 of the flash status: 4096 has
// index 1 and shows as 0x08. The entries must stay powers of two, since the erase code masks
// addresses with block - 1.
constexpr uint32_t kBlockBytes[] = {256, 4096, 8192, 65536};
// The top two bits of this word mark a bank as valid when they read binary 10.
constexpr uint32_t kSignatureWord = 0x13;
constexpr uint64_t kSwEraseNs = kFlashEraseNs;

constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kExtcnfFeature = 0x0028;
constexpr uint32_t kStrap = 0x000C, kTresk = 0x0034, kExtcnf = 0x0F00, kPhyPowerCtrl = 0x0F10;
constexpr uint32_t kSwflag = 0x20;
constexpr uint32_t kExtcnfWritable = 0x0FFF00A9;
constexpr uint32_t kLanInitDone = 0x200, kPhyResetAsserted = 0x400;
constexpr uint32_t kStatusBit31AmbriO = 0x80000000;
constexpr uint32_t kLanphypcOverride = 1u << 16, kLanphypcValue = 1u << 17;
constexpr uint32_t kCtrlExtLanphypcDone = 1u << 2, kCtrlExtForceSmbus = 1u << 11;
constexpr uint32_t kGigabitDisabled = 0x40;
// A half-open range: kShraEnd is the first offset past the locked registers.
constexpr uint32_t kShraFirst = 0x5438, kShraEnd = 0x5458;

// Gives the value for word 0x3F that makes words 0 to 0x3F add up to 0xBABA modulo 65536. If the
// first 63 words sum to 0xFFFF, the result is 0xBABB. The vector must hold at least 63 words.
uint16_t Checksum(const std::vector<uint16_t>& words) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 0x3F; i++) sum = static_cast<uint16_t>(sum + words[i]);
  return static_cast<uint16_t>(0xBABA - sum);
}

// The state registers of the chipset groups (0x0024, TIPG, the transmit
// queues and 0x5008 are the DMA engine's).
constexpr RegisterSpec kChipsetRows[] = {
    {.offset = kStrap, .name = "STRAP"},  // reset: the strap parameter
    {.offset = kTresk, .name = "TRESK_CTRL", .writable = kAll},
    {.offset = 0x00F0, .name = "OBFF_CTRL", .writable = kAll},
    {.offset = 0x00F4, .name = "OBFF_THRESHOLD", .writable = kAll},
    {.offset = 0x00F8, .name = "LTR_VALUE", .writable = kAll},
    {.offset = kExtcnf, .name = "EXTCNF_CTRL", .writable = kExtcnfWritable},
    {.offset = 0x0F08, .name = "EXTCNF_SIZE", .writable = kAll},
    {.offset = kPhyPowerCtrl, .name = "PHY_POWER_CTRL", .writable = kAll},
    {.offset = 0x0F18, .name = "PCIE_ANALOG", .writable = kAll},
    {.offset = 0x1008, .name = "PBS", .writable = kAll},
    {.offset = 0x100C, .name = "PBECCSTS", .writable = kAll},
    {.offset = 0x3004, .name = "TX_BIAS", .writable = kAll},
    {.offset = 0x4100, .name = "STATISTICS_2", .clear_on_read = kAll, .count = 10},
    {.offset = 0x5BBC, .name = "REG_5BBC", .writable = kAll},
    {.offset = 0x5F04, .name = "RX_FILTER_DEBUG", .writable = kAll},
    {.offset = 0x5F40, .name = "FC_REFRESH", .writable = kAll},
    {.offset = 0x5F50, .name = "RAICC", .writable = kAll, .count = 12},
};
// All but AmbriQ, whose 0x003C is the time-sync pin control.
constexpr RegisterSpec kPhyConfigTimer = {
    .offset = 0x003C, .name = "PHY_CONFIG_TIMER", .writable = kAll};

}  // namespace

// Reads and checks the parameters, then lays the NVM image into a fresh flash. For a MAC type
// outside AmbriO to AmbriX it stops early with active_ false; the register and reset entry points
// test that flag and then do nothing or return a neutral value.
ChipsetPart::ChipsetPart(uint16_t device_id, Params& params,
                         const std::vector<uint16_t>& nvm_image) {
  mac_type_ = nalids::AmbriMacTypeOf(device_id);
  // This test and the later ones against kAmbriU and kAmbriT rely on the enumerators being
  // declared in model order.
  active_ = mac_type_ >= kAmbriO && mac_type_ <= kAmbriX;
  if (!active_) return;
  const uint32_t size =
      static_cast<uint32_t>(params.Size("platform_flash_size", 0x100000, 0x1000000));
  // A power of two has a single bit set, so size & (size - 1) is zero. The capacity byte of the
  // JEDEC ID below is the base-2 logarithm of the size and depends on this.
  if (size < 0x10000 || (size & (size - 1)) != 0) {
    params.Fail("platform_flash_size", "a power of two from 64 KiB to 16 MiB");
  }
  const bool late = mac_type_ >= kAmbriU;
  region_base_ = static_cast<uint32_t>(params.Size("nvm_region_base", 0, size));
  region_size_ = static_cast<uint32_t>(params.Size("nvm_region_size", 8192, size));
  // FLASH_REGION gives the region in 4 KiB units, hence the alignment. The late models report no
  // base at all, so there the region has to start at 0.
  if (region_base_ % 4096 != 0 || (late && region_base_ != 0)) {
    params.Fail("nvm_region_base", late ? "0 on this model" : "a multiple of 4 KiB");
  }
  // The 128 KiB limit comes from the strap: the size is stored as blocks of 4 KiB minus one, and
  // 32 blocks give 31, the largest value of its five bits.
  if (region_size_ == 0 || region_size_ % 4096 != 0 || region_base_ + region_size_ > size ||
      (late && region_size_ > 128 * 1024)) {
    params.Fail("nvm_region_size", late ? "a multiple of 4 KiB up to 128 KiB"
                                        : "a multiple of 4 KiB inside the flash");
  }
  const uint32_t block = static_cast<uint32_t>(params.Size("erase_block", 4096, 65536));
  const auto code = std::find(std::begin(kBlockBytes), std::end(kBlockBytes), block);
  if (code == std::end(kBlockBytes)) params.Fail("erase_block", "256, 4096, 8192 or 65536");
  erase_code_ = static_cast<uint32_t>(code - std::begin(kBlockBytes));
  const uint32_t capacity = static_cast<uint32_t>(std::countr_zero(size));
  // The default ID carries the capacity in its lowest byte: a 1 MiB flash has 20 trailing zeros,
  // so the ID becomes 0xEF4014.
  const uint32_t jedec = params.U32("platform_flash_jedec", 0xEF4000u | capacity);
  if (jedec > 0xFFFFFF) params.Fail("platform_flash_jedec", "three bytes");
  jedec_[0] = static_cast<uint8_t>(jedec >> 16);
  jedec_[1] = static_cast<uint8_t>(jedec >> 8);
  jedec_[2] = static_cast<uint8_t>(jedec);
  // The one-byte device ID that opcodes 0x90 and 0xAB return; it follows the third JEDEC byte
  // unless it is set separately.
  device_byte_ = params.U8("platform_flash_device", jedec_[2]);
  const uint32_t smbus_address = params.U8("smbus_address", 0x64);
  const uint32_t smbus_frequency = params.U8("smbus_frequency", 1);
  if (smbus_address > 0x7F) params.Fail("smbus_address", "7 bits");
  if (smbus_frequency > 3) params.Fail("smbus_frequency", "0 to 3");
  // The frequency takes bits 12 and 13, the address bits 17 to 23. The defaults 1 and 0x64 give
  // 0x1000 | 0xC80000 = 0xC81000.
  strap_ = smbus_frequency << 12 | smbus_address << 17;
  // Bits 1 to 5 hold the region size in 4 KiB blocks minus one: 8192 bytes are two blocks and add
  // 0x2.
  if (late) strap_ |= ((region_size_ / 4096) - 1) << 1;
  smbus_mode_ = params.Bool("phy_smbus", false);
  firmware_valid_ = params.Bool("firmware_valid", false);
  ltr_snoop_max_ = params.U16("ltr_snoop_max", 0x1003);
  ltr_no_snoop_max_ = params.U16("ltr_no_snoop_max", 0x1003);
  // Remembered apart from the value so that an explicit 0 still replaces the reset value of 0x0028
  // in AddRows.
  has_extcnf_feature_ = params.Has("extcnf_feature");
  extcnf_feature_ = params.U32("extcnf_feature", 0);

  // Bank 0 holds the image with its signature; bank 1 is erased.
  flash_.assign(size, 0xFF);
  // A short image is padded with 0xFFFF, as erased flash reads, and a long one is cut at
  // kNvmBankWords.
  std::vector<uint16_t> words(kNvmBankWords, 0xFFFF);
  std::copy_n(nvm_image.begin(), std::min<size_t>(nvm_image.size(), kNvmBankWords), words.begin());
  // Only the top two bits are forced; the other 14 keep the image's value, so 0xFFFF becomes
  // 0xBFFF. This has to precede the checksum, which covers this word.
  words[kSignatureWord] = static_cast<uint16_t>((words[kSignatureWord] & 0x3FFF) | 0x8000);
  words[0x3F] = Checksum(words);
  // Limiting the copy to one bank's size keeps the image from running into bank 1, which starts
  // bank_bytes() after bank 0.
  const uint32_t bank_words = std::min<uint32_t>(kNvmBankWords, bank_bytes() / 2);
  for (uint32_t n = 0; n < bank_words; n++) SetBankWord(0, n, words[n]);
  // The window's FLASH_REGION reset value is computed from the region fields, so it is built after
  // they are set.
  if (window_in_bar()) BuildWindow();
}

ChipsetPart::~ChipsetPart() = default;

// The rows and the hooks must get the same base, because the hooks reach their sibling registers
// as base plus offset.
void ChipsetPart::BuildWindow() {
  std::vector<RegisterSpec> rows;
  AddWindowRows(rows, 0);
  window_ = std::make_unique<RegisterFile>(kFlashWindowSize, rows);
  AttachWindow(*window_, 0);
}

// Adds the rows of the flash window at the given base. FLASH_REGION holds the first 4 KiB block in
// its low half and the last block, inclusive, from bit 16 up: base 0x1000 with size 0x2000 reads
// 0x00020001. The late models read 0 there and have their region size in the strap.
void ChipsetPart::AddWindowRows(std::vector<RegisterSpec>& rows, uint32_t base) const {
  const uint64_t region = mac_type_ >= kAmbriU
                              ? 0
                              : uint64_t{region_base_ / 4096} |
                                    uint64_t{(region_base_ + region_size_) / 4096 - 1} << 16;
  rows.push_back({.offset = base + kRegion, .name = "FLASH_REGION", .reset = region});
  // The late models join status and control into one 32-bit register. Its writable mask is the
  // 16-bit control mask 0x0307 moved up by 16: go in bit 0, the kind in bits 1 and 2, the byte
  // count in bits 8 and 9.
  if (mac_type_ >= kAmbriU) {
    rows.push_back({.offset = base + kStatus,
                    .name = "FLASH_STATUS_CTRL",
                    .writable = 0x03070000,
                    .w1c = kDone | kError | kAccessError});
  } else {
    rows.push_back({.offset = base + kStatus,
                    .name = "FLASH_STATUS",
                    .width = 2,
                    .w1c = kDone | kError | kAccessError});
    rows.push_back({.offset = base + kCtrl, .name = "FLASH_CTRL", .width = 2, .writable = 0x0307});
  }
  rows.push_back({.offset = base + kAddr, .name = "FLASH_ADDR", .writable = 0x00FFFFFF});
  rows.push_back({.offset = base + kData, .name = "FLASH_DATA", .writable = kAll});
  rows.push_back({.offset = base + kSwStatus,
                  .name = "SW_CYCLE",
                  .writable = 0xFFFFFF00,
                  .w1c = kSwDone | kSwError});
  rows.push_back({.offset = base + kPrefix, .name = "SW_PREFIX", .width = 2, .writable = 0xFFFF});
  rows.push_back({.offset = base + kOpTypes, .name = "SW_OPTYPE", .width = 2, .writable = 0xFFFF});
  // Two dwords make a menu of eight opcodes, one byte each.
  rows.push_back({.offset = base + kOpMenu, .name = "SW_OPMENU", .writable = kAll, .count = 2});
}

uint32_t ChipsetPart::EraseBlock() const {
  return kBlockBytes[erase_code_];
}

// The end is exclusive, so an access that finishes exactly at the region's end is inside. Callers
// pass 24-bit addresses and at most 64 KiB, so the sum cannot wrap.
bool ChipsetPart::InRegion(uint32_t address, uint32_t bytes) const {
  return address >= region_base_ && address + bytes <= region_base_ + region_size_;
}

// An overlap test: one shared byte is enough. With 0x1000 to 0x2000 protected, four bytes at 0xFFE
// are refused. A range of 0 to 0 protects nothing.
bool ChipsetPart::Protected(uint32_t address, uint32_t bytes) const {
  return address < protect_end_ && address + bytes > protect_begin_;
}

// Builds the computed part of the flash status; the caller holds mu_. In-progress covers the
// device's own cycles, the platform's cycle and the forced state.
uint32_t ChipsetPart::ReadStatusBits(HookContext& ctx) {
  uint32_t v = erase_code_ << 3;
  if (descriptor_valid_) v |= kDescriptorValid;
  if (in_progress_forever_ || ctx.NowNs() < busy_until_ns_ ||
      ctx.NowNs() < platform_busy_until_ns_) {
    v |= kInProgress;
  }
  return v;
}

// Hooks the window's registers. The read hooks take mu_ themselves; the write hooks leave that to
// StartCycle and StartSoftwareCycle, since the mutex is not recursive and locking it twice would
// hang.
void ChipsetPart::AttachWindow(RegisterFile& regs, uint32_t base) {
  const bool dword = mac_type_ >= kAmbriU;
  regs.OnRead(base + kStatus, [this, dword](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    // The three sticky bits survive the read, as does the control half on the dword models;
    // everything else in the register is replaced by the computed bits.
    const uint64_t keep = dword ? (reg.value & 0xFFFF0007) : (reg.value & 0x7);
    reg.value = keep | ReadStatusBits(ctx);
  });
  if (dword) {
    regs.OnWrite(base + kStatus,
                 [this, base](HookContext& ctx, Register& reg, const WriteEvent& ev) {
                   // The window takes 32-bit writes only.
                   if (ev.mask != 0xFFFFFFFF) {
                     // Putting the old value back drops the whole partial write, and returning
                     // here means that no cycle starts.
                     reg.value = ev.old_value;
                     return;
                   }
                   // Control is the upper half: writing 0x03010000 gives control 0x0301, a read of
                   // four bytes. Go is cleared in the register so that it does not read back as
                   // set, while the cycle works from the written value.
                   const uint32_t ctrl = static_cast<uint32_t>(ev.written >> 16);
                   reg.value &= ~(uint64_t{kGo} << 16);
                   if (ctrl & kGo) StartCycle(ctx, base, static_cast<uint16_t>(ctrl));
                 });
  } else {
    regs.OnWrite(base + kCtrl, [this, base](HookContext& ctx, Register& reg, const WriteEvent& ev) {
      reg.value &= ~uint64_t{kGo};
      if (ev.written & kGo) StartCycle(ctx, base, static_cast<uint16_t>(ev.written));
    });
  }
  // Both sequencers share busy_until_ns_, so a running hardware cycle shows as in progress here
  // too. The platform's own cycle is not reflected in this register.
  regs.OnRead(base + kSwStatus, [this](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    reg.value &= ~uint64_t{kSwInProgress};
    if (in_progress_forever_ || ctx.NowNs() < busy_until_ns_) reg.value |= kSwInProgress;
  });
  regs.OnWrite(base + kSwStatus,
               [this, base](HookContext& ctx, Register& reg, const WriteEvent& ev) {
                 const uint32_t control = static_cast<uint32_t>(ev.written >> 8);
                 reg.value &= ~(uint64_t{kSwGo} << 8);
                 // The mask test keeps a write to the status byte alone, such as one that clears
                 // done, from starting a cycle. As an example, 0x00430200 runs the opcode in slot
                 // 0 with a four-byte data phase.
                 if ((ev.mask & 0xFFFFFF00) && (control & kSwGo))
                   StartSoftwareCycle(ctx, base, control);
               });
}

// A hardware-sequencing cycle: the data moves at once, done (or error)
// shows when the cycle's time has passed.
void ChipsetPart::StartCycle(HookContext& ctx, uint32_t base, uint16_t ctrl) {
  std::lock_guard<std::mutex> lock(mu_);
  // Kind 0 reads, 2 writes and 3 erases; the length field holds the byte count minus one. Control
  // 0x0305 is go, kind 2 and four bytes.
  const uint32_t kind = (ctrl >> 1) & 3;
  const uint32_t bytes = ((ctrl >> 8) & 3) + 1;
  const uint32_t address = static_cast<uint32_t>(ctx.Get(base + kAddr)) & 0x00FFFFFF;
  // A cycle started while the platform's own runs collides with it.
  bool error = !descriptor_valid_ || ctx.NowNs() < platform_busy_until_ns_;
  // Injected failures. A negative kind matches every cycle, otherwise only cycles of that kind
  // count. Matching cycles first use up passing_cycles_, then failing_cycles_: with 2 passing and
  // 1 failing, the third matching cycle fails and the fourth is normal again.
  if (failing_cycles_ > 0 && (failing_kind_ < 0 || static_cast<int>(kind) == failing_kind_)) {
    if (passing_cycles_ > 0) {
      passing_cycles_--;
    } else {
      failing_cycles_--;
      error = true;
    }
  }
  uint64_t ns = kFlashCycleNs;
  bool access = false;
  if (kind == 0 || kind == 2) {
    // The range is checked before flash_ is indexed. Protection applies to writes and erases, not
    // to reads.
    access = !InRegion(address, bytes) || address + bytes > flash_.size() ||
             (kind == 2 && Protected(address, bytes));
    error = error || access;
    if (!error && kind == 0) {
      // Only the bytes read are replaced; the others keep what the data
      // register held.
      uint32_t data = static_cast<uint32_t>(ctx.Get(base + kData));
      // The byte at the lowest address goes to bits 0 to 7. With 0x11223344 in the register,
      // reading the two bytes AA and BB leaves 0x1122BBAA.
      for (uint32_t i = 0; i < bytes; i++) {
        data = (data & ~(0xFFu << (8 * i))) | uint32_t{flash_[address + i]} << (8 * i);
      }
      ctx.Set(base + kData, data);
    } else if (!error) {
      const uint32_t data = static_cast<uint32_t>(ctx.Get(base + kData));
      // Programming flash can clear bits but not set them, hence the AND: writing 0x3C over 0xF0
      // leaves 0x30. Getting ones back takes an erase.
      for (uint32_t i = 0; i < bytes; i++)
        flash_[address + i] &= static_cast<uint8_t>(data >> (8 * i));
    }
  } else if (kind == 3) {
    const uint32_t block = EraseBlock();
    // Rounds down to the start of the block: address 0x1234 erases from 0x1000 with 4 KiB blocks
    // and from 0x1200 with 256-byte ones. The whole block must lie in the region and clear of the
    // protected range, not just the address given.
    const uint32_t start = address & ~(block - 1);
    access = !InRegion(start, block) || Protected(start, block);
    error = error || access;
    if (!error) std::fill_n(flash_.begin() + start, block, 0xFF);
    ns = kFlashEraseNs;
  } else {
    // Kind 1 is no defined cycle and ends in a cycle error.
    error = true;
  }
  // Failed cycles are logged as well, with the address as the software gave it rather than the
  // rounded block start. An erase logs its block size as the byte count.
  cycles_.push_back({kind, address, kind == 3 ? EraseBlock() : bytes, error});
  busy_until_ns_ = ctx.NowNs() + ns;
  // The busy time is already set, so in-progress still drops when it has passed, but neither done
  // nor error follows.
  if (never_completes_) return;
  // A failed cycle ends too: done with the cycle error (and the access
  // error when it left the region).
  const uint32_t bits = kDone | (error ? kError | (access ? kAccessError : 0) : 0);
  // The bits are ORed in at completion time, so whatever the status register holds by then is
  // kept. The captures are copies because this call has returned long before the callback runs.
  ctx.After(ns,
            [base, bits](HookContext& c) { c.Set(base + kStatus, c.Get(base + kStatus) | bits); });
}

// A software-sequencing cycle: the opcode (after its prefix) runs on the
// chip as its command set says.
void ChipsetPart::StartSoftwareCycle(HookContext& ctx, uint32_t base, uint32_t control) {
  std::lock_guard<std::mutex> lock(mu_);
  // The two menu dwords form one 64-bit value whose slot n is bits 8n to 8n + 7. Control 0x0012 is
  // go with slot 1, which picks the second byte.
  const uint64_t menu = ctx.Get(base + kOpMenu) | ctx.Get(base + kOpMenu + 4) << 32;
  const uint8_t opcode = static_cast<uint8_t>(menu >> (8 * ((control >> 4) & 7)));
  const uint8_t prefix =
      static_cast<uint8_t>(ctx.Get(base + kPrefix) >> (8 * ((control >> 3) & 1)));
  const uint32_t bytes = ((control >> 8) & 3) + 1;
  const uint32_t address = static_cast<uint32_t>(ctx.Get(base + kAddr)) & 0x00FFFFFF;
  // In an atomic cycle the prefix runs first, so a write enable there takes effect for the opcode
  // that follows. Other prefixes are logged but change nothing.
  if ((control & kSwAtomic) && (prefix == 0x06 || prefix == 0x50)) write_enabled_ = true;
  // Only failures set for every kind reach software cycles, and passing_cycles_ is not consulted
  // here. A failed cycle skips its opcode altogether.
  bool error = failing_cycles_ > 0 && failing_kind_ < 0;
  if (error) failing_cycles_--;
  uint64_t ns = kFlashCycleNs;
  uint32_t data = 0;
  // Software cycles are bounded by the whole chip, not by the NVM region as the hardware ones are.
  const auto in_chip = [&](uint32_t at, uint32_t n) { return at + n <= flash_.size(); };
  // Erases the block around the address. A refused erase leaves the write enable set and keeps the
  // short cycle time; a successful one uses the enable up and takes the erase time. The block size
  // follows from the opcode and not from erase_code_.
  const auto erase = [&](uint32_t block) {
    const uint32_t start = address & ~(block - 1);
    if (!write_enabled_ || !in_chip(start, block) || Protected(start, block)) {
      error = true;
      return;
    }
    std::fill_n(flash_.begin() + start, block, 0xFF);
    write_enabled_ = false;
    ns = kSwEraseNs;
  };
  if (!error) {
    switch (opcode) {
      case 0x03:
        if (!in_chip(address, bytes)) {
          error = true;
          break;
        }
        for (uint32_t i = 0; i < bytes; i++) data |= uint32_t{flash_[address + i]} << (8 * i);
        break;
      case 0x02: {
        // Programming needs a write enable beforehand, from opcode 0x06 or an atomic prefix, and
        // uses it up on success, so each program cycle needs its own.
        if (!write_enabled_ || !in_chip(address, bytes) || Protected(address, bytes)) {
          error = true;
          break;
        }
        const uint32_t value = static_cast<uint32_t>(ctx.Get(base + kData));
        for (uint32_t i = 0; i < bytes; i++)
          flash_[address + i] &= static_cast<uint8_t>(value >> (8 * i));
        write_enabled_ = false;
        break;
      }
      case 0x05:
        // Bit 1 is the live write enable and is not part of the stored status.
        data = chip_status_ | (write_enabled_ ? 0x2 : 0);
        break;
      case 0x01:
        if (!write_enabled_) {
          error = true;
          break;
        }
        // Bits 0, 1 and 6 are not stored. Writing 0xFF and reading the status back gives 0xBC,
        // since the write enable has been used up.
        chip_status_ = static_cast<uint8_t>(ctx.Get(base + kData) & 0xBC);
        write_enabled_ = false;
        break;
      case 0x06:
        write_enabled_ = true;
        break;
      case 0x04:
        write_enabled_ = false;
        break;
      case 0x20:
      case 0xD7:
      case 0xDB:
        erase(4096);
        break;
      case 0xD8:
      case 0x52:
        erase(65536);
        break;
      case 0x9F:
        // The first ID byte lands in the lowest data byte: the ID 0xEF4014 reads as 0x1440EF.
        data = jedec_[0] | uint32_t{jedec_[1]} << 8 | uint32_t{jedec_[2]} << 16;
        break;
      case 0x90:
        data = jedec_[0] | uint32_t{device_byte_} << 8 | uint32_t{jedec_[0]} << 16;
        break;
      case 0xAB:
        data = device_byte_ | uint32_t{device_byte_} << 8 | uint32_t{device_byte_} << 16;
        break;
      case 0x15:
        data = jedec_[0] | uint32_t{jedec_[1]} << 8 | uint32_t{jedec_[0]} << 16;
        break;
      default:
        error = true;
        break;
    }
  }
  // Opcodes 0x02 and 0x01 take their data from FLASH_DATA, so it must not be overwritten for them.
  // Unlike a hardware read, this clears the bytes beyond the length. Four bytes need their own
  // case because shifting a 32-bit value by 32 is undefined.
  if (!error && (control & kSwData) && opcode != 0x02 && opcode != 0x01) {
    const uint32_t mask = bytes >= 4 ? 0xFFFFFFFF : (1u << (8 * bytes)) - 1;
    ctx.Set(base + kData, data & mask);
  }
  // Bit 8 sets software cycles apart from the hardware kinds in the log: a read with opcode 0x03
  // is logged as 0x103. The prefix is logged only for atomic cycles.
  cycles_.push_back({0x100u | opcode, address, bytes, error,
                     (control & kSwAtomic) ? uint32_t{prefix} : 0u});
  busy_until_ns_ = ctx.NowNs() + ns;
  if (never_completes_) return;
  // Here an error comes without done, whereas a failed hardware cycle shows both.
  const uint32_t bits = error ? kSwError : kSwDone;
  ctx.After(ns, [base, bits](HookContext& c) {
    c.Set(base + kSwStatus, c.Get(base + kSwStatus) | bits);
  });
}

// ---- Registers ----

void ChipsetPart::AddRows(std::vector<RegisterSpec>& rows) const {
  if (!active_) return;
  // Each row is copied because the table is constant and the strap's reset value differs per
  // instance.
  for (RegisterSpec row : kChipsetRows) {
    if (row.offset == kStrap) row.reset = strap_;
    rows.push_back(row);
  }
  if (mac_type_ != kAmbriQ) rows.push_back(kPhyConfigTimer);
  if (mac_type_ >= kAmbriU) AddWindowRows(rows, kFlashWindowInRegisters);
  // 0x0028 holds the platform's extended-configuration features here.
  for (RegisterSpec& row : rows) {
    if (row.offset == kExtcnfFeature && has_extcnf_feature_) row.reset = extcnf_feature_;
  }
}

void ChipsetPart::Attach(RegisterFile& regs) {
  if (!active_) return;
  if (mac_type_ >= kAmbriU) AttachWindow(regs, kFlashWindowInRegisters);
  regs.OnRead(kExtcnf, [this](HookContext& ctx, Register& reg) {
    std::lock_guard<std::mutex> lock(mu_);
    if (swflag_held_) reg.value |= kSwflag;
    // A late grant: the claim sticks once its time has come.
    if (swflag_pending_ && ctx.NowNs() >= swflag_granted_at_ns_) {
      swflag_pending_ = false;
      reg.value |= kSwflag;
    }
  });
  regs.OnWrite(kExtcnf, [this](HookContext& ctx, Register& reg, const WriteEvent& ev) {
    std::lock_guard<std::mutex> lock(mu_);
    // Held by the firmware, or refused: the software's claim does not stick.
    if ((ev.written & kSwflag) && (swflag_held_ || swflag_never_sticks_)) {
      reg.value &= ~uint64_t{kSwflag};
    }
    // A claim granted late stays pending until then; a write without the
    // flag withdraws it.
    if (!(ev.written & kSwflag)) {
      swflag_pending_ = false;
    } else if (swflag_grant_delay_ns_ > 0 && !(ev.old_value & kSwflag) && !swflag_held_ &&
               !swflag_never_sticks_) {
      reg.value &= ~uint64_t{kSwflag};
      swflag_pending_ = true;
      swflag_granted_at_ns_ = ctx.NowNs() + swflag_grant_delay_ns_;
    }
  });
  // One register gives access to 32 registers of 16 bits: the index is in bits 16 to 20, and bit
  // 21 selects a read. Writing 0x00031000 stores 0x1000 in register 3; writing 0x00230000 then
  // makes TRESK_CTRL read 0x00231000.
  regs.OnWrite(kTresk, [this](HookContext&, Register& reg, const WriteEvent&) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint32_t v = static_cast<uint32_t>(reg.value);
    const uint32_t index = (v >> 16) & 0x1F;
    if (v & 0x00200000) {
      reg.value = (v & 0x003F0000) | tresk_[index];
    } else {
      tresk_[index] = static_cast<uint16_t>(v);
    }
  });
  regs.OnWrite(kPhyPowerCtrl, [this](HookContext&, Register& reg, const WriteEvent&) {
    // Called on every write, not just on a change, and without holding mu_.
    if (gigabit_hook_) gigabit_hook_((reg.value & kGigabitDisabled) != 0);
  });
}

void ChipsetPart::BuildConfig(ConfigSpace& config) const {
  if (!active_) return;
  config.Set(0xA8, 2, ltr_snoop_max_);
  config.Set(0xAA, 2, ltr_no_snoop_max_);
}

// Replaces an earlier hook; an empty function turns the notification off.
void ChipsetPart::SetGigabitHook(std::function<void(bool)> hook) {
  gigabit_hook_ = std::move(hook);
}

// The last written value is stored whole and masked here, so only the bits this part owns are
// returned.
uint32_t ChipsetPart::EecdBits() {
  if (!active_) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  uint32_t v = eecd_bits_ & OwnedEecdBits();
  if (mac_type_ == kAmbriO || mac_type_ == kAmbriP) {
    // Bits 8 and 9 read set: bit 22 tells the valid bank.
    const int bank = ValidBankLocked();
    // Bank 0 and the case of no valid bank add nothing, so the two look alike to the software.
    if (bank == 1) v |= 0x00400000;
  }
  return v;
}

void ChipsetPart::EecdWritten(uint32_t value) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mu_);
  eecd_bits_ = value;
}

uint32_t ChipsetPart::StatusBits(HookContext& ctx) {
  if (!active_) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  uint32_t v = 0;
  // LAN-init done is derived from the clock at each read: a reset must have started it, its time
  // must have passed and the fault must be off.
  if (lan_init_done_ && !lan_init_never_done_ && ctx.NowNs() >= lan_init_at_ns_) v |= kLanInitDone;
  if (phy_reset_asserted_) v |= kPhyResetAsserted;
  return v | StatusBit31Locked();
}

// The caller holds mu_. On models other than AmbriO the flag may be set but does not show.
uint32_t ChipsetPart::StatusBit31Locked() const {
  return mac_type_ == kAmbriO && status_bit31_ ? kStatusBit31AmbriO : 0;
}

// These status bits are cleared by writing zeros, the opposite of the flash status: a bit written
// as one stays as it is.
void ChipsetPart::StatusWritten(HookContext& ctx, uint32_t value) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Clearing LAN-init done clears a bit already shown; an initialisation
  // still running sets it when it ends.
  if (!(value & kLanInitDone) && ctx.NowNs() >= lan_init_at_ns_) lan_init_done_ = false;
  if (!(value & kPhyResetAsserted)) phy_reset_asserted_ = false;
  if (!(value & kStatusBit31AmbriO)) status_bit31_ = false;
}

uint32_t ChipsetPart::FwsmBits() {
  if (!active_) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  // Valid is bit 15, reset allowed bit 6, the mode bits 1 to 3 and the address lock bits 7 to 9.
  // Valid firmware in mode 2 with resets allowed and no lock reads 0x8044.
  return (firmware_valid_ ? 0x8000u : 0) | (phy_reset_allowed_ ? 0x40u : 0) |
         (firmware_mode_ & 7) << 1 | (rar_lock_ & 7) << 7;
}

// Follows the software's power cycle of the PHY over two writes and returns true only for the
// write that completes it. Powering off clears the done bit in CTRL_EXT; it comes back kLanphypcNs
// after power-on.
bool ChipsetPart::CtrlWritten(HookContext& ctx, uint32_t old_value, uint32_t value) {
  if (!active_) return false;
  std::lock_guard<std::mutex> lock(mu_);
  // LANPHYPC: the override with the value low powers the PHY off; the
  // override released powers it on again.
  if ((value & kLanphypcOverride) && !(value & kLanphypcValue)) {
    phy_powered_off_ = true;
    ctx.Set(kCtrlExt, ctx.Get(kCtrlExt) & ~uint64_t{kCtrlExtLanphypcDone});
    return false;
  }
  // Power returns only when this write drops the override. Raising the value bit with the override
  // still set leaves the PHY off.
  if (phy_powered_off_ && (old_value & kLanphypcOverride) && !(value & kLanphypcOverride)) {
    phy_powered_off_ = false;
    // The power cycle takes the PHY out of SMBus mode, so PhyReachable stops refusing on that
    // account. The force bit in CTRL_EXT is a separate condition and is not touched.
    smbus_mode_ = false;
    lanphypc_cycles_++;
    ctx.After(kLanphypcNs,
              [](HookContext& c) { c.Set(kCtrlExt, c.Get(kCtrlExt) | kCtrlExtLanphypcDone); });
    return true;
  }
  return false;
}

void ChipsetPart::DeviceReset(HookContext& ctx, bool reset_phy) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Set at once although the initialisation is only starting; StatusBits hides it until
  // lan_init_at_ns_.
  lan_init_done_ = true;
  lan_init_at_ns_ = ctx.NowNs() + lan_init_ns_;
  if (reset_phy) phy_reset_asserted_ = true;
  // Ends the device's own busy time. The platform's cycle keeps its end time because it does not
  // belong to this device.
  busy_until_ns_ = 0;
  write_enabled_ = false;
  swflag_pending_ = false;
  status_bit31_ = true;
  // The interconnect's registers are not the MAC's: they keep their values
  // (K1 among them) across the device reset.
}

void ChipsetPart::PhyReset(HookContext& ctx) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // A one-shot: the first PHY reset after it is armed blocks further ones, and they stay blocked
  // until SetPhyResetAllowed turns them on again.
  if (block_after_reset_) {
    block_after_reset_ = false;
    phy_reset_allowed_ = false;
  }
  phy_reset_asserted_ = true;
  lan_init_done_ = true;
  lan_init_at_ns_ = ctx.NowNs() + lan_init_ns_;
}

// An inactive part puts nothing in the way and reports the PHY as reachable. From AmbriT on, the
// force bit in CTRL_EXT also cuts the PHY off, whatever smbus_mode_ says.
bool ChipsetPart::PhyReachable(HookContext& ctx) {
  if (!active_) return true;
  std::lock_guard<std::mutex> lock(mu_);
  if (smbus_mode_ || phy_powered_off_) return false;
  return !(mac_type_ >= kAmbriT && (ctx.Get(kCtrlExt) & kCtrlExtForceSmbus));
}

// Locked in this name is the hardware lock on the address registers, not mu_ as in BankWordLocked.
bool ChipsetPart::ReceiveAddressLocked(uint32_t offset) const {
  return active_ && mac_type_ == kAmbriS && shra_locked_ && offset >= kShraFirst &&
         offset < kShraEnd;
}

// Reads from the valid bank, or from bank 0 when neither is valid. On an inactive part the flash
// is empty and each word reads 0xFFFF.
uint16_t ChipsetPart::NvmWord(uint32_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  const int bank = ValidBankLocked();
  return BankWordLocked(bank < 0 ? 0 : static_cast<uint32_t>(bank), n);
}

// ---- The banks ----

uint16_t ChipsetPart::BankWordLocked(uint32_t bank, uint32_t word) const {
  // Words are stored low byte first, so word 0x13 of bank 0 is at region_base_ + 0x26. Both bytes
  // must lie in the flash, otherwise the word reads as erased.
  const uint32_t at = region_base_ + bank * bank_bytes() + 2 * word;
  if (at + 1 >= flash_.size()) return 0xFFFF;
  return static_cast<uint16_t>(flash_[at] | flash_[at + 1] << 8);
}

// The caller holds mu_. Bank 0 wins if both banks are valid. An erased signature, 0xFFFF, has both
// top bits set and does not count, and neither does 0x0000, so a bank can be retired by
// programming its signature to zero without an erase.
int ChipsetPart::ValidBankLocked() const {
  for (uint32_t bank = 0; bank < 2; bank++) {
    if ((BankWordLocked(bank, kSignatureWord) & 0xC000) == 0x8000) return static_cast<int>(bank);
  }
  return -1;
}

uint16_t ChipsetPart::BankWord(uint32_t bank, uint32_t word) {
  std::lock_guard<std::mutex> lock(mu_);
  return BankWordLocked(bank, word);
}

// Writes the bytes directly: it can set bits as well as clear them, ignores protection and logs no
// cycle. The checksum word is not updated.
void ChipsetPart::SetBankWord(uint32_t bank, uint32_t word, uint16_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint32_t at = region_base_ + bank * bank_bytes() + 2 * word;
  if (at + 1 >= flash_.size()) return;
  flash_[at] = static_cast<uint8_t>(value);
  flash_[at + 1] = static_cast<uint8_t>(value >> 8);
}

int ChipsetPart::ValidBank() {
  std::lock_guard<std::mutex> lock(mu_);
  return ValidBankLocked();
}

// ---- Test controls ----

void ChipsetPart::SetDescriptorValid(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  descriptor_valid_ = on;
}
void ChipsetPart::SetPlatformCycle(uint64_t ns) {
  std::lock_guard<std::mutex> lock(mu_);
  // There is no hook context here, so the time comes from the global clock. Until then the flash
  // status shows in progress and hardware cycles started end in error.
  platform_busy_until_ns_ = Clock::Get().NowNs() + ns;
}

void ChipsetPart::SetCycleInProgressForever(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  in_progress_forever_ = on;
}
void ChipsetPart::SetCycleNeverCompletes(bool on) {
  // Looked at when a cycle starts; one whose completion is already scheduled still finishes.
  std::lock_guard<std::mutex> lock(mu_);
  never_completes_ = on;
}
void ChipsetPart::FailNextCycles(uint32_t cycles, int kind) {
  // No lock here, because FailCyclesAfter takes it.
  FailCyclesAfter(0, cycles, kind);
}

// Replaces the previous setting rather than adding to it; cycles of 0 switches the injection off.
void ChipsetPart::FailCyclesAfter(uint32_t passing, uint32_t cycles, int kind) {
  std::lock_guard<std::mutex> lock(mu_);
  passing_cycles_ = passing;
  failing_cycles_ = cycles;
  failing_kind_ = kind;
}
// The end is exclusive. Hardware and software cycles both honour the range.
void ChipsetPart::SetProtectedRange(uint32_t begin, uint32_t end) {
  std::lock_guard<std::mutex> lock(mu_);
  protect_begin_ = begin;
  protect_end_ = end;
}
void ChipsetPart::SetSoftwareFlagGrantDelay(uint64_t ns) {
  std::lock_guard<std::mutex> lock(mu_);
  swflag_grant_delay_ns_ = ns;
  // A claim waiting under the old delay is dropped, and the software has to claim again.
  swflag_pending_ = false;
}
void ChipsetPart::SetSoftwareFlagHeld(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  swflag_held_ = on;
}
void ChipsetPart::SetSoftwareFlagNeverSticks(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  swflag_never_sticks_ = on;
}
void ChipsetPart::SetFirmwareValid(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  firmware_valid_ = on;
}
void ChipsetPart::SetPhyResetAllowed(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  phy_reset_allowed_ = on;
}
void ChipsetPart::SetPhyResetBlockedAfterReset(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  block_after_reset_ = on;
}
void ChipsetPart::SetFirmwareMode(uint32_t mode) {
  std::lock_guard<std::mutex> lock(mu_);
  firmware_mode_ = mode;
}
void ChipsetPart::SetRarLock(uint32_t lock_field) {
  std::lock_guard<std::mutex> lock(mu_);
  rar_lock_ = lock_field;
}
void ChipsetPart::SetShraLocked(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  shra_locked_ = on;
}
void ChipsetPart::SetLanInitNeverDone(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  lan_init_never_done_ = on;
}
void ChipsetPart::SetLanInitDelay(uint64_t ns) {
  std::lock_guard<std::mutex> lock(mu_);
  // Takes effect from the next reset, since an initialisation under way already has its end time.
  lan_init_ns_ = ns;
}
void ChipsetPart::SetPhySmbusMode(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  smbus_mode_ = on;
}
bool ChipsetPart::NearEndLoopback() {
  std::lock_guard<std::mutex> lock(mu_);
  // Loopback is bit 12 of interconnect register 3, which the software sets through TRESK_CTRL.
  return active_ && (tresk_[3] & 0x1000) != 0;
}

// The index wraps at 32, so it stays inside the array. The reference bypasses both mu_ and the
// value shown in TRESK_CTRL.
uint16_t& ChipsetPart::tresk(uint32_t index) {
  return tresk_[index & 0x1F];
}
// Hands over the log and leaves it empty, so the next call returns only the cycles since this one.
std::vector<ChipsetPart::Cycle> ChipsetPart::TakeCycles() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Cycle> out;
  out.swap(cycles_);
  return out;
}
uint32_t ChipsetPart::lanphypc_cycles() {
  std::lock_guard<std::mutex> lock(mu_);
  return lanphypc_cycles_;
}

}  // namespace sim::ambri

namespace sim::ambri {

// Registers the faults by name. The callbacks capture this, so the part must outlive their use.
// The failure entries share one set of counters: setting one replaces what another had set.
void ChipsetPart::AddFaults(FaultRegistry& faults) {
  faults.AddFlag("chipset.cycle_in_progress_forever", "a platform cycle never ends",
                 [this](bool on) { SetCycleInProgressForever(on); });
  faults.AddFlag("chipset.cycle_never_completes", "a started cycle shows neither done nor error",
                 [this](bool on) { SetCycleNeverCompletes(on); });
  faults.Add("chipset.fail_next_cycles", "the next n flash cycles end in cycle error",
             [this](uint64_t n) { FailNextCycles(static_cast<uint32_t>(n)); });
  // Per hardware-sequencing kind: 0 read, 2 write, 3 erase.
  faults.Add("chipset.fail_next_reads", "the next n hardware read cycles end in cycle error",
             [this](uint64_t n) { FailNextCycles(static_cast<uint32_t>(n), 0); });
  faults.Add("chipset.fail_next_writes", "the next n hardware write cycles end in cycle error",
             [this](uint64_t n) { FailNextCycles(static_cast<uint32_t>(n), 2); });
  faults.Add("chipset.fail_next_erases", "the next n hardware erase cycles end in cycle error",
             [this](uint64_t n) { FailNextCycles(static_cast<uint32_t>(n), 3); });
  faults.Add("chipset.fail_writes_after",
             "n more hardware write cycles succeed, then every one fails", [this](uint64_t n) {
               // Zero turns the injection off instead of failing every write. With n = 3, three
               // writes pass and the fourth fails, as do those after it, UINT32_MAX serving as a
               // count that does not run out in practice.
               if (n == 0) {
                 FailNextCycles(0);
               } else {
                 FailCyclesAfter(static_cast<uint32_t>(n), UINT32_MAX, 2);
               }
             });
  faults.AddFlag("chipset.software_flag_never_sticks", "a claim of the software flag never sticks",
                 [this](bool on) { SetSoftwareFlagNeverSticks(on); });
  faults.AddFlag("chipset.lan_init_never_done", "LAN initialisation never ends",
                 [this](bool on) { SetLanInitNeverDone(on); });
}

}  // namespace sim::ambri
