// The NVM as the Fenra functions see it: the NVM control registers, the
// shadow RAM control register path, the free-running timer, and the
// firmware's NVM commands.
//
// Registers (each function's file; the NVM itself is shared, Shared::nvm):
//   0xB6100 GLNVM_GENS   bits 5-7 the shadow RAM size code (param
//                        nvm_size_code), bits 0 and 25 the autoload done
//   0xB6108 GLNVM_FLA    bit 6: normal mode (clear in blank mode)
//   0xB6110 GLNVM_SRCTL  a write with bit 30 (start) reads the word at
//                        bits 14-29: bit 31 (done) clears and comes back
//                        kSrctlDelayNs later with the word in SRDATA
//                        (0xFFFF past the shadow RAM)
//   0xB6114 GLNVM_SRDATA bits 16-31 the word read
//   0x881BC timer        microseconds of the virtual clock, wrapping at 32
//                        bits
// Commands (the NVM parameter block: 16 u8 flags, 17 u8 module pointer,
// 18 u16 length in bytes, 20 u32 byte offset below 16 MiB; module 0 is the
// shadow RAM, read and written at once; other modules are a byte store):
//   0x0701 read into the buffer
//   0x0702 erase (bytes to 0xFF)
//   0x0703 update from the buffer; then the completion event 0x0703 on
//          the sender's receive queue: 16 result flags (0), 17 module
//          pointer, 18 length, 20 offset. Without a buffer and with flag
//          bits 5-6: a rearrange request, taken.
//   erase and update need the NVM held for writing by the sending
//   function (Shared::HoldsNvmForWrite), else return code 1
//   0x0704 configuration-field read: field id 20 (u16; 22 the high half
//          with flag 0x2); one six-byte record {id, 0, value} into the
//          buffer, the element count (1) at 18; a field never written
//          reads 0
//   0x0705 configuration-field write: 18 the element count of six-byte
//          records in the buffer, each kept
//   0x0706 progress: 16 = 100
//   0x0707 minimal security revision, 0x0720 OEM post-update: taken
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
// now is answered with return code 5, the others as usual).
#include <atomic>

#include "fenra_parts.h"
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
constexpr uint32_t kSrctlDone = 1u << 31;
constexpr uint32_t kSrctlStart = 1u << 30;
constexpr uint32_t kSrctlAddress = 0x3FFFC000;
constexpr uint64_t kSrctlDelayNs = 1000;

constexpr uint16_t kOpRead = 0x0701, kOpErase = 0x0702, kOpUpdate = 0x0703,
                   kOpConfigRead = 0x0704, kOpConfigWrite = 0x0705, kOpProgress = 0x0706,
                   kOpMinSrev = 0x0707, kOpOemPostUpdate = 0x0720;
constexpr uint16_t kRetNotPermitted = 1;
constexpr uint16_t kRetIo = 5;
constexpr uint8_t kFlagRearrange = 0x60;
constexpr uint16_t kConfigFlagLongId = 0x2;
constexpr uint32_t kConfigRecord = 6;

class NvmPart : public Part {
 public:
  explicit NvmPart(FenraDevice& device) : Part(device) {
    device.shared().nvm.Configure({.size_code = device.config().nvm_size_code,
                                   .four_port = device.functions() == kMaxFunctions});
  }
  std::string_view Name() const override { return "nvm"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    const uint64_t code = device_.config().nvm_size_code & 7;
    rows.push_back({.offset = kGens, .name = "GLNVM_GENS", .reset = code << 5 | kGensAutoload});
    rows.push_back({.offset = kFla, .name = "GLNVM_FLA", .reset = kFlaNormal});
    rows.push_back({.offset = kSrctl, .name = "GLNVM_SRCTL", .reset = kSrctlDone,
                    .writable = kSrctlStart | kSrctlAddress});
    rows.push_back({.offset = kSrdata, .name = "GLNVM_SRDATA"});
    rows.push_back({.offset = kTimer, .name = "GLVFGEN_TIMER"});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
    regs.OnRead(kGens, [this](HookContext&, Register& r) {
      r.value = (r.value | kGensAutoload) & ~uint64_t{autoload_incomplete_.load()};
    });
    regs.OnRead(kFla, [this](HookContext&, Register& r) {
      r.value = device_.shared().nvm.blank() ? r.value & ~uint64_t{kFlaNormal} : r.value | kFlaNormal;
    });
    regs.OnRead(kTimer, [](HookContext& ctx, Register& r) {
      r.value = static_cast<uint32_t>(ctx.NowNs() / 1000);
    });
    regs.OnWrite(kSrctl, [this](HookContext& ctx, Register& r, const WriteEvent& w) {
      if (!(w.written & kSrctlStart)) return;
      r.value &= ~uint64_t{kSrctlDone};
      if (srctl_never_done_) return;
      const uint32_t word = static_cast<uint32_t>((r.value & kSrctlAddress) >> 14);
      ctx.After(kSrctlDelayNs, [this, word](HookContext& c) {
        c.Set(kSrdata, uint64_t{device_.shared().nvm.Word(word)} << 16);
        c.Set(kSrctl, (c.Get(kSrctl) & ~uint64_t{kSrctlStart}) | kSrctlDone);
      });
    });
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpRead, [this](aq::Command& cmd) { Read(cmd); });
    engine.Handle(kOpErase, [this](aq::Command& cmd) { Erase(cmd); });
    engine.Handle(kOpUpdate, [this](aq::Command& cmd) { Update(cmd); });
    engine.Handle(kOpConfigRead, [this](aq::Command& cmd) { ConfigRead(cmd); });
    engine.Handle(kOpConfigWrite, [this](aq::Command& cmd) { ConfigWrite(cmd); });
    engine.Handle(kOpProgress, [](aq::Command& cmd) { cmd.desc.Set8(16, 100); });
    engine.Handle(kOpMinSrev, [](aq::Command&) {});
    engine.Handle(kOpOemPostUpdate, [](aq::Command&) {});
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
    if (b.module == 0 && uint64_t{b.offset} + b.length > uint64_t{device_.shared().nvm.words()} * 2)
      return false;
    return true;
  }
  bool HoldsForWrite(const aq::Command& cmd) {
    std::lock_guard lock(device_.shared().mu);
    return device_.shared().HoldsNvmForWrite(cmd.function, cmd.now_ns);
  }

  void Read(aq::Command& cmd) {
    const Block b = BlockOf(cmd);
    uint64_t in = read_fails_in_.load();
    while (in != 0 && !read_fails_in_.compare_exchange_weak(in, in - 1)) {
    }
    if (in == 1) return cmd.desc.set_retval(kRetIo);
    if (!Valid(cmd, b, true)) return cmd.desc.set_retval(aq::kRetInvalid);
    device_.shared().nvm.Read(b.module, b.offset, std::span(cmd.buffer).first(b.length));
  }
  void Erase(aq::Command& cmd) {
    const Block b = BlockOf(cmd);
    if (!Valid(cmd, b, false)) return cmd.desc.set_retval(aq::kRetInvalid);
    if (!HoldsForWrite(cmd)) return cmd.desc.set_retval(kRetNotPermitted);
    device_.shared().nvm.Erase(b.module, b.offset, b.length);
  }
  void Update(aq::Command& cmd) {
    const Block b = BlockOf(cmd);
    if (!cmd.has_buffer && (b.flags & kFlagRearrange)) return;  // rearrange request
    if (!Valid(cmd, b, true)) return cmd.desc.set_retval(aq::kRetInvalid);
    if (!HoldsForWrite(cmd)) return cmd.desc.set_retval(kRetNotPermitted);
    device_.shared().nvm.Write(b.module, b.offset, std::span(cmd.buffer).first(b.length));
    aq::Event done;
    done.desc.set_opcode(kOpUpdate);
    done.desc.Set8(16, 0);
    done.desc.Set8(17, b.module);
    done.desc.Set16(18, b.length);
    done.desc.Set32(20, b.offset);
    cmd.PostEvent(std::move(done));
  }
  void ConfigRead(aq::Command& cmd) {
    uint32_t id = cmd.desc.Get16(20);
    if (cmd.desc.Get8(16) & kConfigFlagLongId) id |= uint32_t{cmd.desc.Get16(22)} << 16;
    if (cmd.buffer.size() < kConfigRecord) return cmd.desc.set_retval(aq::kRetInvalid);
    uint16_t value = 0;
    device_.shared().nvm.ConfigField(id, &value);
    const uint8_t record[kConfigRecord] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0,
                                           static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    std::copy(record, record + kConfigRecord, cmd.buffer.begin());
    cmd.desc.Set16(18, 1);
  }
  void ConfigWrite(aq::Command& cmd) {
    const uint32_t count = cmd.desc.Get16(18);
    if (uint64_t{count} * kConfigRecord > cmd.buffer.size()) return cmd.desc.set_retval(aq::kRetInvalid);
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* r = cmd.buffer.data() + i * kConfigRecord;
      device_.shared().nvm.SetConfigField(static_cast<uint16_t>(r[0] | r[1] << 8),
                                          static_cast<uint16_t>(r[4] | r[5] << 8));
    }
  }

  std::atomic<bool> srctl_never_done_{false};
  std::atomic<uint32_t> autoload_incomplete_{0};
  std::atomic<uint64_t> read_fails_in_{0};
};

}  // namespace

std::unique_ptr<Part> MakeNvmPart(FenraDevice& device) { return std::make_unique<NvmPart>(device); }

}  // namespace sim::fenra
