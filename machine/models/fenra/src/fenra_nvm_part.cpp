// The NVM as the Fenra functions see it: the NVM control registers, the
// shadow RAM control register path, the free-running timer, and the
// firmware's NVM commands.
//
// Registers (each function's file; the NVM itself is shared, Shared::nvm):
//   0xB6100 GLNVM_GENS   bits 5-7 the shadow RAM size code (param
//                        nvm_size_code), bits 0 and 25 the autoload done
//   0xB6108 GLNVM_FLA    bit 6: normal mode (clear in blank mode); the
//                        flash's SPI pins: 0 clock, 1 chip select, 2 data
//                        out, 3 data in (read), 4 access request, 5 grant
//                        (follows the request; fault flash.grant_withheld);
//                        the pins move only while granted; bit 29 with the
//                        sector in bits 18-28 erases that 4 KB sector, bit
//                        31 the whole flash, bit 30 busy meanwhile (fault
//                        flash.erase_never_ends: busy stays)
//   0xB6110 GLNVM_SRCTL  a write with bit 30 (start) reads the word at
//                        bits 14-28: bit 31 (done) clears and comes back
//                        kSrctlDelayNs later with the word in SRDATA
//                        (0xFFFF past the shadow RAM); with bit 29 (write)
//                        too, SRDATA's bits 0-15 are written to that word
//                        in blank mode (ignored otherwise), done as above
//   0xB6114 GLNVM_SRDATA bits 16-31 the word read, bits 0-15 the word to
//                        write
//   0x881BC timer        microseconds of the virtual clock, wrapping at 32
//                        bits
// Commands (the NVM parameter block: 16 u8 flags, 17 u8 module pointer,
// 18 u16 length in bytes, 20 u32 byte offset below 16 MiB; module 0 is the
// shadow RAM, read and written at once, at flat flash offsets of bank 1 or
// bank 2 (a read past the two banks reads the flash, refused past its
// end); other modules are a byte store, or, once a flash image is loaded
// (fenra_flash.h), the flash range at the shadow RAM's pointer word of that
// number, refused with aq::kRetInvalid without a module or past the flash):
//   0x0701 read into the buffer
//   0x0702 erase (bytes to 0xFF; in a loaded image, length 0xFFFF from 0
//          of a provisioning-area pointer the whole area), then the event
//          0x0702 (17 pointer, 18 length, 20 offset); with nvm.erase_ns
//          the bytes and the event come that much later (at the
//          function's next receive-queue head read after it)
//   0x0703 update from the buffer (other modules of a loaded image: into
//          the provisioning area, active at the firmware's restart,
//          fenra_flash.h; the event names the area; after the last piece
//          of module 20 (pointer 0x0B) the firmware starts an EMP reset
//          (GLGEN_RTRIG 4); without a buffer and with flags 0x20 or 0x40
//          the transition firmware's rearrangement (Rearrange); module 0:
//          at most one 4 KB sector and
//          inside it, else aq::kRetInvalid; a piece over a read-only word
//          (fault nvm.read_only_word) return code 1; with the last-command
//          flag 0x01 the shadow RAM is committed into the other flash bank,
//          fenra_flash.h); then the completion event 0x0703 on
//          the sender's receive queue: 16 result flags (0), 17 module
//          pointer, 18 length, 20 offset.
//   erase and update need the NVM held for writing by the sending
//   function (Shared::HoldsNvmForWrite), else return code 1
//   0x0704 configuration-field read (ConfigRead): six-byte records {id, 0,
//          value} of the current or (flag 0x2) the default set
//   0x0705 configuration-field write: 18 the element count of six-byte
//          records in the buffer, each kept in its set
//   0x0706 progress: answered only by a transition firmware (fenra_flash.h),
//          16 the rearrangement's percentage; else return code 3
//   0x0707 minimal security revision (needs the NVM held for writing):
//          words 0x60-0x67 from the running modules' signature headers
//          once a flash image is loaded (MinimalSecurityRevision below)
//   0x0720 OEM post-update: return code 3 (not supported), taken with the
//          param oem_post_update
// Bad arguments (offset, a range outside the shadow RAM, a buffer shorter
// than the length) are answered with aq::kRetInvalid.
//
// A board of four functions has the four-port bit (15) of the word at byte
// 0x56 of module 0x48 set.
// Faults: nvm.bad_checksum (the checksum word reads wrong), nvm.bad_signature
// (word 0 bits 7:6 read 10, the checksum still right), nvm.blank (blank
// mode), nvm.srctl_never_done (the done bit does not come back after a
// start), nvm.autoload_incomplete (value: the GLNVM_GENS bits of 0 and 25
// that read clear), nvm.read_fails_at (value n: the n-th read command from
// now is answered with return code 5, the others as usual), nvm.not_ready
// (value n: the next n read, erase and update commands answer busy, 12),
// nvm.module14_power_cycle, flash.protected_sector (value: that 4 KB
// sector refuses updates and erases with return code 5).
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "fenra_parts.h"
#include "sim/models/fenra_flash.h"
#include "sim/models/fenra_nvm.h"

namespace sim::fenra {
namespace {

constexpr uint32_t kGens = 0xB6100;
constexpr uint32_t kFla = 0xB6108;
constexpr uint32_t kSrctl = 0xB6110;
constexpr uint32_t kSrdata = 0xB6114;
constexpr uint32_t kTimer = 0x881BC;

constexpr uint32_t kGensAutoload = (1u << 0) | (1u << 25);
constexpr uint32_t kFlaNormal = 1u << 6;
constexpr uint32_t kFlaClock = 1u << 0, kFlaChipSelect = 1u << 1, kFlaDataOut = 1u << 2,
                   kFlaDataIn = 1u << 3, kFlaRequest = 1u << 4, kFlaGrant = 1u << 5;
constexpr uint32_t kFlaPins = kFlaClock | kFlaChipSelect | kFlaDataOut | kFlaRequest;
constexpr uint32_t kFlaSectorShift = 18, kFlaSectorMask = 0x7FFu << kFlaSectorShift;
constexpr uint32_t kFlaSectorErase = 1u << 29, kFlaBusy = 1u << 30, kFlaChipErase = 1u << 31;
constexpr uint64_t kFlaSectorEraseNs = 50'000'000, kFlaChipEraseNs = 500'000'000;
constexpr uint32_t kSrctlDone = 1u << 31;
constexpr uint32_t kSrctlStart = 1u << 30;
constexpr uint32_t kSrctlWrite = 1u << 29;
constexpr uint32_t kSrctlAddress = 0x1FFFC000;
constexpr uint64_t kSrctlDelayNs = 1000;

constexpr uint16_t kOpRead = 0x0701, kOpErase = 0x0702, kOpUpdate = 0x0703,
                   kOpConfigRead = 0x0704, kOpConfigWrite = 0x0705, kOpProgress = 0x0706,
                   kOpMinSrev = 0x0707, kOpOemPostUpdate = 0x0720;
constexpr uint16_t kRetNotPermitted = 1;
constexpr uint16_t kRetIo = 5;
constexpr uint16_t kRetBusy = 12;
constexpr uint8_t kModule14Pointer = 0x42, kEmpPointer = 0x0B;
constexpr uint32_t kRtrig = 0xB8190, kRtrigEmp = 4;
constexpr uint16_t kRetNotSupported = 3;
constexpr uint8_t kFlagRearrange = 0x60, kRearrangeFlat = 0x20;
constexpr uint16_t kControlFlat = 0x1000;
constexpr uint64_t kRearrangeNs = 1'000'000'000;
constexpr uint8_t kFlagLastCommand = 0x01;
constexpr uint32_t kSectorBytes = 0x1000;
constexpr uint32_t kSignatureHeader = 660;
constexpr uint32_t kHeaderSecurityRevision = 40;
constexpr uint8_t kConfigFlagAll = 0x1, kConfigFlagDefault = 0x2;
constexpr uint32_t kConfigRecord = 6;
constexpr uint8_t kEmpPointerWord = 0x0B;
constexpr uint32_t kEmpVersionOffset = 968;
constexpr uint16_t kPortMacBase = 0x3C, kSerialMacBase = 0x46;
constexpr uint16_t kPxeField = 0x4846, kZukField = 0x5246, kMfpField = 0x2C00;
// The field of word i (0-2, bytes 2i low and 2i + 1 high) of the port or
// serial address of index n.
constexpr uint16_t MacFieldId(uint16_t base, unsigned n, unsigned i) {
  return static_cast<uint16_t>((n * 10 + 2 - i) << 8 | base);
}

class NvmPart : public Part {
 public:
  explicit NvmPart(FenraDevice& device) : Part(device) {
    device.shared().nvm.Configure({.size_code = device.config().nvm_size_code,
                                   .four_port = device.functions() == kMaxFunctions});
    // The EMP image (pointer word 0x0B) carries the running firmware's
    // version at byte 968, its 16-bit halves swapped.
    const FirmwareVersion& v = device.config().version;
    const uint32_t stored = uint32_t{v.fw_minor} << 16 | v.fw_major;
    const uint8_t bytes[4] = {static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8),
                              static_cast<uint8_t>(stored >> 16), static_cast<uint8_t>(stored >> 24)};
    device.shared().nvm.Write(kEmpPointerWord, kEmpVersionOffset, bytes);
  }
  std::string_view Name() const override { return "nvm"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const uint64_t code = device_.config().nvm_size_code & 7;
    rows.push_back({.offset = kGens, .name = "GLNVM_GENS", .reset = code << 5 | kGensAutoload});
    rows.push_back({.offset = kFla, .name = "GLNVM_FLA", .reset = kFlaNormal,
                    .writable = kFlaPins | kFlaSectorMask | kFlaSectorErase | kFlaChipErase});
    rows.push_back({.offset = kSrctl, .name = "GLNVM_SRCTL", .reset = kSrctlDone,
                    .writable = kSrctlStart | kSrctlWrite | kSrctlAddress});
    rows.push_back({.offset = kSrdata, .name = "GLNVM_SRDATA", .writable = 0xFFFF});
    rows.push_back({.offset = kTimer, .name = "GLVFGEN_TIMER"});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
    regs.OnRead(kGens, [this](HookContext&, Register& r) {
      r.value = (r.value | kGensAutoload) & ~uint64_t{autoload_incomplete_.load()};
    });
    regs.OnRead(kFla, [this](HookContext&, Register& r) {
      r.value = device_.shared().nvm.blank() ? r.value & ~uint64_t{kFlaNormal} : r.value | kFlaNormal;
      // The SPI pins: the grant follows the request, data in is the chip's
      // data out while granted.
      const bool granted = (r.value & kFlaRequest) && !grant_withheld_;
      r.value = granted ? r.value | kFlaGrant : r.value & ~uint64_t{kFlaGrant};
      Flash& flash = device_.shared().flash;
      std::lock_guard lock(flash.mu());
      const bool out = granted && flash.chip().DataOut();
      r.value = out ? r.value | kFlaDataIn : r.value & ~uint64_t{kFlaDataIn};
    });
    regs.OnWrite(kFla, [this](HookContext& ctx, Register& r, const WriteEvent& w) {
      if (w.written & (kFlaSectorErase | kFlaChipErase)) {
        // A sector erase ((sector << 18) | bit 29) or the whole flash (bit
        // 31): busy (bit 30) for the erase time, then the bytes read 0xFF.
        if (r.value & kFlaBusy) return;
        const bool chip = w.written & kFlaChipErase;
        const uint32_t sector = static_cast<uint32_t>((r.value & kFlaSectorMask) >> kFlaSectorShift);
        r.value = (r.value & ~uint64_t{kFlaSectorErase | kFlaChipErase}) | kFlaBusy;
        if (device_.shared().flash.faults().erase_never_ends) return;
        ctx.After(chip ? kFlaChipEraseNs : kFlaSectorEraseNs, [this, chip, sector](HookContext& c) {
          Flash& flash = device_.shared().flash;
          const uint32_t at = chip ? 0 : sector << 12;
          const uint32_t length = chip ? flash.size() : 0x1000;
          // A protected sector keeps its bytes (the whole flash too).
          if (!flash.Protected(at, length)) {
            const std::vector<uint8_t> erased(length, 0xFF);
            flash.Write(at, erased.data(), length);
          }
          c.Set(kFla, c.Get(kFla) & ~uint64_t{kFlaBusy});
        });
        return;
      }
      if (!(r.value & kFlaRequest) || grant_withheld_) return;  // pins move only while granted
      Flash& flash = device_.shared().flash;
      std::lock_guard lock(flash.mu());
      flash.chip().SetPins((r.value & kFlaChipSelect) != 0, (r.value & kFlaClock) != 0,
                           (r.value & kFlaDataOut) != 0);
    });
    regs.OnRead(kTimer, [](HookContext& ctx, Register& r) {
      r.value = static_cast<uint32_t>(ctx.NowNs() / 1000);
    });
    regs.OnWrite(kSrctl, [this](HookContext& ctx, Register& r, const WriteEvent& w) {
      if (!(w.written & kSrctlStart)) return;
      r.value &= ~uint64_t{kSrctlDone};
      if (srctl_never_done_) return;
      const uint32_t word = static_cast<uint32_t>((r.value & kSrctlAddress) >> 14);
      if (r.value & kSrctlWrite) {
        // A write: the word from SRDATA, taken only in blank mode (the
        // firmware owns the shadow RAM otherwise).
        const uint16_t value = static_cast<uint16_t>(ctx.Get(kSrdata));
        ctx.After(kSrctlDelayNs, [this, word, value](HookContext& c) {
          Nvm& nvm = device_.shared().nvm;
          if (nvm.blank()) nvm.SetWord(word, value);
          c.Set(kSrctl, (c.Get(kSrctl) & ~uint64_t{kSrctlStart | kSrctlWrite}) | kSrctlDone);
        });
        return;
      }
      ctx.After(kSrctlDelayNs, [this, word](HookContext& c) {
        c.Set(kSrdata, uint64_t{device_.shared().nvm.Word(word)} << 16);
        c.Set(kSrctl, (c.Get(kSrctl) & ~uint64_t{kSrctlStart}) | kSrctlDone);
      });
    });
  }

  // The configuration fields both sets start with: the port address of
  // each function (index = the function, MacFieldId), the PCIe serial
  // address (function 0's),
  // the PXE version and ZUK capabilities of shadow RAM words 0x32 and 0x33,
  // and the MFP value 0.
  void AttachPci(PciDevice&, unsigned fn) override {
    Nvm& nvm = device_.shared().nvm;
    const MacAddress mac = device_.port(fn).PermanentMacAddress();
    if (device_.config().factory_nvm) {
      uint8_t bytes[6];
      for (unsigned i = 0; i < 6; i++) bytes[i] = mac[i];
      WriteFactoryTables(nvm, fn, bytes);
    }
    for (bool defaults : {false, true}) {
      for (unsigned i = 0; i < 3; i++) {
        const uint16_t word = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
        nvm.SetConfigField(MacFieldId(kPortMacBase, fn, i), word, defaults);
        if (fn == 0) nvm.SetConfigField(MacFieldId(kSerialMacBase, 0, i), word, defaults);
      }
      if (fn != 0) continue;
      nvm.SetConfigField(kPxeField, nvm.Word(0x32), defaults);
      nvm.SetConfigField(kZukField, nvm.Word(0x33), defaults);
      nvm.SetConfigField(kMfpField, 0, defaults);
    }
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpRead, [this](aq::Command& cmd) { Read(cmd); });
    engine.Handle(kOpErase, [this](aq::Command& cmd) { Erase(cmd); });
    engine.Handle(kOpUpdate, [this](aq::Command& cmd) { Update(cmd); });
    engine.Handle(kOpConfigRead, [this](aq::Command& cmd) { ConfigRead(cmd); });
    engine.Handle(kOpConfigWrite, [this](aq::Command& cmd) { ConfigWrite(cmd); });
    engine.Handle(kOpProgress, [this](aq::Command& cmd) { Progress(cmd); });
    engine.Handle(kOpMinSrev, [this](aq::Command& cmd) { MinimalSecurityRevision(cmd); });
    // OEM post update: not supported (3) unless the board's firmware has
    // it (param oem_post_update).
    engine.Handle(kOpOemPostUpdate, [this](aq::Command& cmd) {
      if (!device_.config().oem_post_update) cmd.desc.set_retval(kRetNotSupported);
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("nvm.bad_checksum", "the shadow RAM checksum word reads wrong",
                   [this](bool on) { device_.shared().nvm.SetBadChecksum(on); });
    faults.AddFlag("nvm.bad_signature", "shadow RAM word 0 reads bits 7:6 = 10",
                   [this](bool on) { device_.shared().nvm.SetBadSignature(on); });
    faults.AddFlag("nvm.blank", "the NVM is in blank mode (GLNVM_FLA bit 6 clear)",
                   [this](bool on) { device_.shared().nvm.SetBlank(on); });
    faults.AddFlag("nvm.srctl_never_done", "GLNVM_SRCTL's done bit never comes back",
                   [this](bool on) {
                     srctl_never_done_ = on;
                     if (on) return;
                     // Switched off, the controller is idle again.
                     for (unsigned fn = 0; fn < device_.functions(); fn++) {
                       RegisterFile& regs = device_.registers(fn);
                       regs.Poke(kSrctl, (regs.Peek(kSrctl) & ~uint64_t{kSrctlStart}) | kSrctlDone);
                     }
                   });
    faults.Add("nvm.read_fails_at", "the <value>-th read command (0x0701) from now answers return code 5",
               [this](uint64_t n) { read_fails_in_ = n; });
    faults.AddFlag("nvm.transition_firmware",
                   "a transition firmware runs: the progress query 0x0706 is answered",
                   [this](bool on) { device_.shared().flash.set_transition_firmware(on); });
    faults.AddFlag("nvm.commit_keeps_bank",
                   "a shadow RAM commit rewrites the valid bank instead of switching banks",
                   [this](bool on) { device_.shared().flash.faults().commit_keeps_bank = on; });
    faults.Add("nvm.commit_keeps_bank_after",
               "value n: the shadow RAM commits after the next n keep the valid bank (0 off)",
               [this](uint64_t n) { device_.shared().flash.KeepBankAfter(static_cast<uint32_t>(n)); });
    faults.AddFlag("flash.erase_never_ends", "a GLNVM_FLA or SPI-controller erase stays busy",
                   [this](bool on) { device_.shared().flash.faults().erase_never_ends = on; });
    faults.AddFlag("flash.grant_withheld", "GLNVM_FLA's access grant (bit 5) never follows the request",
                   [this](bool on) { grant_withheld_ = on; });
    faults.Add("nvm.not_ready",
               "the next <value> NVM read, erase and update commands answer busy (12) (UINT64_MAX: every one)",
               [this](uint64_t n) { not_ready_ = n; });
    faults.Add("nvm.rearrange_fails", "the next <value> rearrangements end with return code 5, the layout kept",
               [this](uint64_t n) { rearrange_fails_ = n; });
    faults.Add("nvm.erase_ns",
               "value ns: an erase command (0x0702) takes that long; its bytes and its event "
               "come once the time has passed (0: at once)",
               [this](uint64_t ns) { erase_ns_ = ns; });
    faults.AddFlag("nvm.module14_power_cycle", "module 14's update event asks for a power cycle (0)",
                   [this](bool on) { module14_power_cycle_ = on; });
    faults.Add("flash.protected_sector",
               "the 4 KB flash sector <value> is write-protected: writes and erases touching it fail",
               [this](uint64_t sector) { device_.shared().flash.set_protected_sector(sector); });
    faults.Add("nvm.read_only_word",
               "shadow RAM word <value> is read-only: an update touching it answers return code 1",
               [this](uint64_t word) { read_only_word_ = word; });
    faults.Add("nvm.autoload_incomplete",
               "the autoload-done bits <value> of GLNVM_GENS (0x1, 0x2000000) read clear",
               [this](uint64_t bits) { autoload_incomplete_ = static_cast<uint32_t>(bits) & kGensAutoload; });
  }

 private:
  struct Block {
    uint8_t flags;
    uint8_t module;
    uint16_t length;
    uint32_t offset;
  };
  static Block BlockOf(const aq::Command& cmd) {
    return {cmd.desc.Get8(16), cmd.desc.Get8(17), cmd.desc.Get16(18), cmd.desc.Get32(20)};
  }
  bool Valid(const aq::Command& cmd, const Block& b, bool needs_buffer) const {
    if (b.offset >= kNvmModuleLimit) return false;
    if (needs_buffer && cmd.buffer.size() < b.length) return false;
    if (b.module == 0 && uint64_t{ShadowOffset(b)} + b.length > uint64_t{device_.shared().nvm.words()} * 2)
      return false;
    return true;
  }
  // Module 0 is addressed by flat flash offset: bank 2's range reads the
  // same shadow RAM as bank 1's (the firmware serves the valid bank).
  static uint32_t ShadowOffset(const Block& b) {
    return b.offset >= kBankOffset[1] && b.offset < kBankOffset[1] + kBankBytes ? b.offset - kBankOffset[1]
                                                                                : b.offset;
  }
  // A module other than 0 in a loaded flash image: the flash range at its
  // pointer word. False (invalid) without a module or past the flash.
  bool FlashRange(const Block& b, uint32_t length, uint32_t* at) const {
    uint32_t base = 0;
    if (!ModuleBase(device_.shared().flash, device_.shared().nvm, b.module, &base)) return false;
    const uint64_t end = uint64_t{base} + b.offset + length;
    if (end > device_.shared().flash.size()) return false;
    *at = base + b.offset;
    return true;
  }
  bool InFlash(const Block& b) const { return b.module != 0 && device_.shared().flash.modules_in_flash(); }
  bool HoldsForWrite(const aq::Command& cmd) {
    std::lock_guard lock(device_.shared().mu);
    return device_.shared().HoldsNvmForWrite(cmd.function, cmd.now_ns);
  }

  // The "not ready" answer of the fault nvm.not_ready: true while it
  // still has commands to refuse.
  bool NotReady() {
    uint64_t n = not_ready_.load();
    while (n != 0 && n != UINT64_MAX && !not_ready_.compare_exchange_weak(n, n - 1)) {
    }
    return n != 0;
  }

  void Read(aq::Command& cmd) {
    const Block b = BlockOf(cmd);
    uint64_t in = read_fails_in_.load();
    while (in != 0 && !read_fails_in_.compare_exchange_weak(in, in - 1)) {
    }
    if (in == 1) return cmd.desc.set_retval(kRetIo);
    if (Rearranging(cmd) || NotReady()) return cmd.desc.set_retval(kRetBusy);
    if (b.module == 0 && b.offset >= kBankOffset[1] + kBankBytes) {
      // Past the two banks module 0 reads the flash itself, up to its end.
      if (cmd.buffer.size() < b.length ||
          uint64_t{b.offset} + b.length > device_.shared().flash.size()) {
        return cmd.desc.set_retval(aq::kRetInvalid);
      }
      device_.shared().flash.Read(b.offset, cmd.buffer.data(), b.length);
      return;
    }
    if (!Valid(cmd, b, true)) return cmd.desc.set_retval(aq::kRetInvalid);
    if (InFlash(b)) {
      uint32_t at = 0;
      if (!FlashRange(b, b.length, &at)) return cmd.desc.set_retval(aq::kRetInvalid);
      device_.shared().flash.Read(at, cmd.buffer.data(), b.length);
      return;
    }
    device_.shared().nvm.Read(b.module, ShadowOffset(b), std::span(cmd.buffer).first(b.length));
  }
  // Erase: module 0 and the byte store as addressed; in a loaded flash
  // image the range at the pointer word, a length of 0xFFFF from offset 0
  // meaning the whole area of a provisioning-area pointer. An area that
  // cannot hold a module (its updates go in place) has nothing to erase.
  // The completion event 0x0702 follows; with nvm.erase_ns the erase takes
  // that long: the bytes change and the event is posted once the time has
  // passed, when the function next reads a receive-queue head.
  void Erase(aq::Command& cmd) {
    const Block b = BlockOf(cmd);
    if (Rearranging(cmd) || NotReady()) return cmd.desc.set_retval(kRetBusy);
    if (!Valid(cmd, b, false)) return cmd.desc.set_retval(aq::kRetInvalid);
    if (!HoldsForWrite(cmd)) return cmd.desc.set_retval(kRetNotPermitted);
    uint32_t at = 0, length = 0;
    bool in_flash = false;
    if (InFlash(b)) {
      const Nvm& nvm = device_.shared().nvm;
      uint32_t size = 0;
      if (IsAreaPointer(b.module)) {
        if (AreaRange(nvm, b.module, &at, &size)) {
          length = b.length == 0xFFFF && b.offset == 0 ? size : b.length;
          if (uint64_t{b.offset} + length > size) return cmd.desc.set_retval(aq::kRetInvalid);
          at += b.offset;
          if (ProtectedRange(at, length)) return cmd.desc.set_retval(kRetIo);
          in_flash = true;
        }
      } else {
        if (!FlashRange(b, b.length, &at)) return cmd.desc.set_retval(aq::kRetInvalid);
        if (ProtectedRange(at, b.length)) return cmd.desc.set_retval(kRetIo);
        length = b.length;
        in_flash = true;
      }
    }
    std::function<void()> apply = [this, b, at, length, in_flash, flash_image = InFlash(b)] {
      if (in_flash) {
        const std::vector<uint8_t> erased(length, 0xFF);
        device_.shared().flash.Write(at, erased.data(), length);
      } else if (!flash_image) {
        device_.shared().nvm.Erase(b.module, ShadowOffset(b), b.length);
      }
    };
    aq::Event done;
    done.desc.set_opcode(kOpErase);
    done.desc.Set8(17, b.module);
    done.desc.Set16(18, b.length);
    done.desc.Set32(20, b.offset);
    if (const uint64_t takes = erase_ns_.load(); takes != 0) {
      std::lock_guard lock(erase_mu_);
      erases_.push_back({.function = cmd.function, .set = cmd.set, .due_ns = cmd.now_ns + takes,
                         .apply = std::move(apply), .event = std::move(done)});
      return;
    }
    apply();
    cmd.PostEvent(std::move(done));
  }
  // Erases whose time has passed end now: their bytes, then their events.
  void BeforeQueueRead(unsigned fn, uint64_t now_ns) override {
    std::vector<PendingErase> due;
    {
      std::lock_guard lock(erase_mu_);
      for (auto it = erases_.begin(); it != erases_.end();) {
        if (it->function == fn && now_ns >= it->due_ns) {
          due.push_back(std::move(*it));
          it = erases_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (PendingErase& e : due) {
      e.apply();
      device_.firmware().PostEvent(e.function, e.set, std::move(e.event));
    }
  }
  static bool IsAreaPointer(uint8_t pointer) {
    return pointer == 0x40 || pointer == 0x42 || pointer == 0x44 || pointer == 0x46 || pointer == 0x50;
  }
  // Where an update of a flash module lands: its provisioning area (noted
  // as pending) or, for an area that cannot hold it or is the module's
  // own, the module in place. False (invalid) outside the range.
  bool UpdateTarget(const Block& b, uint32_t* at, uint8_t* area, bool* pending) const {
    const Nvm& nvm = device_.shared().nvm;
    *area = ProvisioningArea(nvm, b.module);
    *pending = false;
    uint32_t base = 0, size = 0;
    if (*area != b.module && AreaRange(nvm, *area, &base, &size)) {
      if (uint64_t{b.offset} + b.length > size) return false;
      *at = base + b.offset;
      *pending = true;
      return true;
    }
    return FlashRange(b, b.length, at);
  }
  void Update(aq::Command& cmd) {
    const Block b = BlockOf(cmd);
    if (!cmd.has_buffer && (b.flags & kFlagRearrange)) return Rearrange(cmd, b.flags);
    if (Rearranging(cmd) || NotReady()) return cmd.desc.set_retval(kRetBusy);
    if (!Valid(cmd, b, true)) return cmd.desc.set_retval(aq::kRetInvalid);
    if (!HoldsForWrite(cmd)) return cmd.desc.set_retval(kRetNotPermitted);
    if (b.module == 0 && !ShadowRamPieceFits(b)) return cmd.desc.set_retval(aq::kRetInvalid);
    if (b.module == 0 && TouchesReadOnlyWord(b)) return cmd.desc.set_retval(kRetNotPermitted);
    uint8_t area = b.module;
    if (InFlash(b)) {
      uint32_t at = 0;
      bool pending = false;
      if (!UpdateTarget(b, &at, &area, &pending)) return cmd.desc.set_retval(aq::kRetInvalid);
      if (ProtectedRange(at, b.length)) return cmd.desc.set_retval(kRetIo);
      Flash& flash = device_.shared().flash;
      flash.Write(at, cmd.buffer.data(), b.length);
      if (pending) flash.NotePending(b.module, area, b.offset + b.length);
    } else {
      device_.shared().nvm.Write(b.module, ShadowOffset(b), std::span(cmd.buffer).first(b.length));
    }
    // The last command of an update commits the shadow RAM into the bank
    // that is not valid now, which becomes the valid one.
    if (b.module == 0 && (b.flags & kFlagLastCommand)) {
      device_.shared().flash.Commit(device_.shared().nvm.Image());
    }
    aq::Event done;
    done.desc.set_opcode(kOpUpdate);
    // Module 14's event carries the reset level it needs: 1 a reboot, 0 a
    // power cycle (fault nvm.module14_power_cycle).
    const bool module14 = b.module == kModule14Pointer && (b.flags & kFlagLastCommand);
    done.desc.Set8(16, module14 && !module14_power_cycle_ ? 1 : 0);
    done.desc.Set8(17, area);
    done.desc.Set16(18, b.length);
    done.desc.Set32(20, b.offset);
    cmd.PostEvent(std::move(done));
    // The firmware restarts its EMP after the last piece of an EMP image:
    // an EMP reset as GLGEN_RTRIG starts one (the pending areas activated,
    // the sender's queues gone).
    if (b.module == kEmpPointer && (b.flags & kFlagLastCommand) && InFlash(b)) {
      device_.shared().firmware_emp_reset = true;
      cmd.regs.Write(kRtrig, 4, kRtrigEmp);
    }
  }
  // The transition firmware's rearrangement (flags 0x20: to the flat
  // layout, 0x40: to the structured one), for the function holding the NVM
  // for writing: it runs for kRearrangeNs of virtual time, the progress
  // command reporting its percentage, and ends at the first NVM command
  // after that (the progress polls that follow it): the NVM control word's
  // bit 12 set or cleared and committed, then the 0x0703 event (flags at
  // 16, return code 5 while nvm.rearrange_fails has failures to give) on
  // the queue the request came through. The other NVM commands answer busy
  // meanwhile. Without a transition firmware: return code 3.
  void Rearrange(aq::Command& cmd, uint8_t flags) {
    if (!device_.shared().flash.transition_firmware()) return cmd.desc.set_retval(kRetNotSupported);
    if (!HoldsForWrite(cmd)) return cmd.desc.set_retval(kRetNotPermitted);
    std::lock_guard lock(rearrange_mu_);
    if (rearrange_.active) return cmd.desc.set_retval(kRetBusy);
    rearrange_ = {.active = true, .function = cmd.function, .set = cmd.set,
                  .flags = static_cast<uint8_t>(flags & kFlagRearrange), .start_ns = cmd.now_ns};
  }
  // True while a rearrangement runs; ends it when its time is over (the
  // event posted outside the lock: another function's queue may be
  // waiting for it).
  bool Rearranging(aq::Command& cmd) {
    aq::Event done;
    unsigned function = 0, set = 0;
    {
      std::lock_guard lock(rearrange_mu_);
      if (!rearrange_.active) return false;
      if (cmd.now_ns - rearrange_.start_ns < kRearrangeNs) return true;
      rearrange_.active = false;
      function = rearrange_.function;
      set = rearrange_.set;
      uint64_t fails = rearrange_fails_.load();
      while (fails != 0 && !rearrange_fails_.compare_exchange_weak(fails, fails - 1)) {
      }
      done.desc.set_opcode(kOpUpdate);
      done.desc.Set8(16, rearrange_.flags);
      if (fails != 0) {
        done.desc.set_retval(kRetIo);
      } else {
        Nvm& nvm = device_.shared().nvm;
        const uint16_t control = nvm.Word(0);
        nvm.SetWord(0, rearrange_.flags & kRearrangeFlat ? control | kControlFlat
                                                         : static_cast<uint16_t>(control & ~kControlFlat));
        device_.shared().flash.Commit(nvm.Image());
      }
    }
    device_.firmware().PostEvent(function, set, std::move(done));
    return false;
  }
  // 0x0706: only a transition firmware answers it: the running
  // rearrangement's percentage, 100 without one.
  void Progress(aq::Command& cmd) {
    if (!device_.shared().flash.transition_firmware()) return cmd.desc.set_retval(kRetNotSupported);
    uint8_t percent = 100;
    if (Rearranging(cmd)) {
      std::lock_guard lock(rearrange_mu_);
      percent = static_cast<uint8_t>((cmd.now_ns - rearrange_.start_ns) * 100 / kRearrangeNs);
    }
    cmd.desc.Set8(16, percent);
  }

  // A write or erase touching the write-protected sector (fault
  // flash.protected_sector) is refused.
  bool ProtectedRange(uint32_t at, uint32_t length) const {
    return device_.shared().flash.Protected(at, length);
  }
  // A shadow RAM piece of the update command: at most one 4 KB sector and
  // inside one.
  static bool ShadowRamPieceFits(const Block& b) {
    if (b.length == 0) return true;
    return b.length <= kSectorBytes && b.offset / kSectorBytes == (b.offset + b.length - 1) / kSectorBytes;
  }
  bool TouchesReadOnlyWord(const Block& b) const {
    const uint64_t word = read_only_word_.load();
    if (word == kNoWord || b.length == 0) return false;
    const uint32_t offset = ShadowOffset(b);
    return word >= offset / 2 && word <= (uint64_t{offset} + b.length - 1) / 2;
  }

  // 0x0707: the minimal security revisions (shadow RAM words 0x60-0x67,
  // low word first) become those of the running modules 1, 2, 7 and 20,
  // read from the security-revision field (offset 40) of each module's
  // 660-byte signature header: at the start of module 20, at the end of
  // the others. Modules missing from a loaded flash image keep their words.
  void MinimalSecurityRevision(aq::Command& cmd) {
    if (!HoldsForWrite(cmd)) return cmd.desc.set_retval(kRetNotPermitted);
    Flash& flash = device_.shared().flash;
    Nvm& nvm = device_.shared().nvm;
    if (!flash.modules_in_flash()) return;
    const bool b = device_.is_fenra_b();
    const bool flat = b && (nvm.Word(0) & 0x1000);
    const uint32_t big = b ? 0x138000 : 0x122000;
    struct Slot {
      uint8_t pointer;
      uint32_t size;  // 0: the header at the start
      uint16_t word;
    };
    const uint32_t size7 = flat ? uint32_t{nvm.Word(0x45)} << 12 : big;
    const Slot slots[4] = {{0x03, 0x2000, 0x60}, {0x04, 0x2000, 0x62},
                           {static_cast<uint8_t>(flat ? 0x44 : 0x05), size7, 0x64}, {0x0B, 0, 0x66}};
    for (const Slot& s : slots) {
      uint32_t base = 0;
      if (!ModuleBase(flash, nvm, s.pointer, &base)) continue;
      if (s.size != 0 && s.size < kSignatureHeader) continue;
      const uint32_t header = s.size == 0 ? base : base + s.size - kSignatureHeader;
      uint8_t rev[4];
      flash.Read(header + kHeaderSecurityRevision, rev, 4);
      nvm.SetWord(s.word, static_cast<uint16_t>(rev[0] | rev[1] << 8));
      nvm.SetWord(s.word + 1u, static_cast<uint16_t>(rev[2] | rev[3] << 8));
    }
  }

  // 0x0704: flags bit 1 the default set (and the field id's high half at
  // 22), bit 0 every field of the set (as many six-byte records as the
  // buffer holds); else the one field of id 20, a field never written
  // reading 0. The record count at 18.
  void ConfigRead(aq::Command& cmd) {
    const uint8_t flags = cmd.desc.Get8(16);
    const bool defaults = flags & kConfigFlagDefault;
    uint32_t id = cmd.desc.Get16(20);
    if (defaults) id |= uint32_t{cmd.desc.Get16(22)} << 16;
    if (cmd.buffer.size() < kConfigRecord) return cmd.desc.set_retval(aq::kRetInvalid);
    const Nvm& nvm = device_.shared().nvm;
    std::vector<std::pair<uint32_t, uint16_t>> fields;
    if (flags & kConfigFlagAll) {
      fields = nvm.ConfigFields(defaults);
      fields.resize(std::min<size_t>(fields.size(), cmd.buffer.size() / kConfigRecord));
    } else {
      uint16_t value = 0;
      nvm.ConfigField(id, &value, defaults);
      fields.emplace_back(id, value);
    }
    for (size_t i = 0; i < fields.size(); i++) {
      const auto [fid, value] = fields[i];
      const uint8_t record[kConfigRecord] = {static_cast<uint8_t>(fid), static_cast<uint8_t>(fid >> 8), 0, 0,
                                             static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
      std::copy(record, record + kConfigRecord, cmd.buffer.begin() + static_cast<ptrdiff_t>(i * kConfigRecord));
    }
    cmd.desc.Set16(18, static_cast<uint16_t>(fields.size()));
  }
  // 0x0705: 18 the count of six-byte records in the buffer, each kept in
  // the default set with flags bit 1, else in the current set.
  void ConfigWrite(aq::Command& cmd) {
    const bool defaults = cmd.desc.Get8(16) & kConfigFlagDefault;
    const uint32_t count = cmd.desc.Get16(18);
    if (uint64_t{count} * kConfigRecord > cmd.buffer.size()) return cmd.desc.set_retval(aq::kRetInvalid);
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* r = cmd.buffer.data() + i * kConfigRecord;
      device_.shared().nvm.SetConfigField(static_cast<uint16_t>(r[0] | r[1] << 8),
                                          static_cast<uint16_t>(r[4] | r[5] << 8), defaults);
    }
  }

  std::atomic<bool> srctl_never_done_{false};
  std::atomic<uint32_t> autoload_incomplete_{0};
  std::atomic<uint64_t> read_fails_in_{0};
  static constexpr uint64_t kNoWord = ~uint64_t{0};
  std::atomic<uint64_t> read_only_word_{kNoWord};
  std::atomic<bool> grant_withheld_{false};
  std::atomic<uint64_t> not_ready_{0};
  std::atomic<uint64_t> rearrange_fails_{0};
  struct Rearrangement {
    bool active = false;
    unsigned function = 0, set = 0;
    uint8_t flags = 0;
    uint64_t start_ns = 0;
  };
  std::mutex rearrange_mu_;
  Rearrangement rearrange_;
  std::atomic<bool> module14_power_cycle_{false};
  struct PendingErase {
    unsigned function = 0, set = 0;
    uint64_t due_ns = 0;
    std::function<void()> apply;
    aq::Event event;
  };
  std::atomic<uint64_t> erase_ns_{0};
  std::mutex erase_mu_;
  std::vector<PendingErase> erases_;
};

}  // namespace

std::unique_ptr<Part> MakeNvmPart(FenraDevice& device) { return std::make_unique<NvmPart>(device); }

}  // namespace sim::fenra
