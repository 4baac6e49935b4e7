// The NVM as the Harro PFs see it: the NVM status registers and the
// firmware's NVM commands over the board's shared NVM (sim/models/harro_nvm.h).
//
// Registers (each PF's file):
//   0xB6100 GLNVM_GENS  bit 0 NVM present, bits 5-7 the shadow-RAM size code,
//                       bit 8 bank 1 valid, bit 23 ALT structure enabled,
//                       bit 25 shadow RAM ready
//   0xB6108 GLNVM_FLA   bit 6 set unless the flash is blank
// Commands (parameters: 16-17 byte offset bits 0-15, 18 bits 16-23, 19
// flags, 20-21 module type id, 22-23 length in bytes; return code 14 for a
// range outside the module or a buffer shorter than the length):
//   0x0701 read: module 0 is the shadow RAM of the valid bank, the raw
//          flash with flag bit 7; a pointer module (0x42, 0x44, 0x46) its
//          flash range; other ids a store of the firmware (0x129: the port
//          configuration nibbles at byte 2)
//   0x0702 erase: the module from its start, length = its size word (4 KB
//          units; a pointer module's inactive copy); then the completion
//          event 0x0702 unless it came through the CSR window
//   0x0703 update: a read-only word in the range gives return code 1;
//          a pointer module's bytes land in its inactive copy, read back
//          only once activated; shadow-RAM words (module 0) land in the
//          working copy, committed
//          to flash by an update with the last-command flag (bit 0); the
//          answer's byte 19 bit 0 says a PCIe reset (rather than a power-on
//          reset) is needed, for module 0x42 with param nvm_update_perst;
//          then the completion event 0x0703 (the answer's parameters) on
//          the sender's receive queue unless it came through the CSR window
//   0x0704 configuration read: byte 16 flags, 20-21 field id; the buffer
//          gets {u16 id, u16 value}, 18-19 the count (1); an unknown field
//          return code 2
//   0x0705 configuration write: 18-19 the count of {u16 id, u16 value}
//          elements in the buffer, each kept
//   0x0706 checksum: byte 16 = 1 verify (18-19 0xBABA when word 0x3F holds
//          the checksum of the shadow RAM, else 0), 2 recalculate (word 0x3F
//          stored), anything else return code 14
//   0x0707 write activate (byte 19 kept; without module bits 3-5 it
//          commits the shadow RAM's working copy; bits 3-5 make the
//          inactive copy of the NVM, option-ROM and netlist module the
//          active one and end its pending update; bit 6 instead drops every
//          inactive copy and ends all), then the completion event 0x0707
//          unless it came through the CSR window; 0x0708 factory
//          settings, 0x0709
//          update with EMP reset: accepted and counted
//   0x070A package data (byte 19 bit 0 deletes; the buffer is kept),
//   0x070B component table (byte 19 the transfer flag; answer 16 response,
//          17 response code: param nvm_component_answer, default 0), 0xFF11 firmware log (the buffer gets
//          kFirmwareLog)
// Faults: nvm.blank (the flash is blank), nvm.read_only_word (value: that
// shadow-RAM word refuses updates).
#include <algorithm>
#include <cstring>

#include "harro_parts.h"
#include "sim/clock.h"
#include "sim/models/harro_nvm.h"

namespace sim::harro {
namespace {

constexpr uint32_t kGens = 0xB6100;
constexpr uint32_t kFla = 0xB6108;
constexpr uint32_t kGensPresent = 1u << 0, kGensBank1Valid = 1u << 8, kGensAltStructure = 1u << 23,
                   kGensSrReady = 1u << 25;
constexpr unsigned kGensSizeShift = 5;
constexpr uint32_t kFlaNormal = 1u << 6;

constexpr uint16_t kOpRead = 0x0701, kOpErase = 0x0702, kOpUpdate = 0x0703, kOpConfigRead = 0x0704,
                   kOpConfigWrite = 0x0705, kOpChecksum = 0x0706, kOpWriteActivate = 0x0707,
                   kOpFactorySettings = 0x0708, kOpUpdateEmpr = 0x0709, kOpPackageData = 0x070A,
                   kOpComponentTable = 0x070B, kOpFirmwareLog = 0xFF11;
constexpr uint16_t kRetNotPermitted = 1, kRetNoEntry = 2;
constexpr const char kFirmwareLog[] = "harro firmware log: up\n";
constexpr uint8_t kFlagFlash = 0x80, kFlagPcieReset = 0x01, kFlagDelete = 0x01, kFlagLastCommand = 0x01;
constexpr uint8_t kActivateModuleBits = 0x38;  // NVM, option ROM, netlist
constexpr uint8_t kActivateRollBack = 0x40;
constexpr uint16_t kPointerModules[3] = {0x42, 0x44, 0x46};  // bits 3, 4, 5
constexpr uint8_t kChecksumVerify = 1, kChecksumRecalculate = 2;
constexpr uint16_t kModule14 = 0x42;
constexpr uint32_t kConfigElement = 4;

struct NvmParams {
  uint32_t offset;
  uint8_t flags;
  uint16_t module;
  uint16_t length;
};

NvmParams ParamsOf(const aq::Descriptor& d) {
  return {.offset = uint32_t{d.Get16(16)} | uint32_t{d.Get8(18)} << 16,
          .flags = d.Get8(19),
          .module = d.Get16(20),
          .length = d.Get16(22)};
}

NvmImage ImageOf(const Config& config) {
  NvmImage image;
  image.size_code = config.nvm_size_code;
  return image;
}

class NvmPart : public Part {
 public:
  explicit NvmPart(HarroDevice& device)
      : Part(device), nvm_(ImageOf(device.config()), device.config().flash_size) {}
  Nvm& nvm() { return nvm_; }
  NvmActivity activity() {
    std::lock_guard lock(mu_);
    return activity_;
  }
  std::string_view Name() const override { return "nvm"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    rows.push_back({.offset = kGens, .name = "GLNVM_GENS"});
    rows.push_back({.offset = kFla, .name = "GLNVM_FLA", .reset = kFlaNormal});
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    (void)fn;
    regs.OnRead(kGens, [this](HookContext&, Register& r) {
      Nvm& nvm = nvm_;
      r.value = kGensPresent | kGensAltStructure | kGensSrReady | uint64_t{nvm.size_code()} << kGensSizeShift |
                (nvm.BankValid(1) ? kGensBank1Valid : 0);
    });
    regs.OnRead(kFla, [this](HookContext&, Register& r) {
      r.value = nvm_.blank() ? 0 : kFlaNormal;
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("nvm.blank", "the flash is blank (0xB6108 bit 6 clear)",
                   [this](bool on) { nvm_.SetBlank(on); });
    faults.Add("nvm.read_only_word", "value: that shadow-RAM word refuses updates (return code 1)",
               [this](uint64_t v) {
                 Nvm& nvm = nvm_;
                 if (read_only_word_ >= 0) nvm.SetReadOnly(static_cast<uint32_t>(read_only_word_), false);
                 read_only_word_ = v ? static_cast<int64_t>(v) : -1;
                 if (v) nvm.SetReadOnly(static_cast<uint32_t>(v), true);
               });
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpRead, [this](aq::Command& cmd) {
      const NvmParams p = ParamsOf(cmd.desc);
      if (cmd.buffer.size() < p.length) return Invalid(cmd);
      const bool flash = p.module == 0 && (p.flags & kFlagFlash);
      std::span<uint8_t> out(cmd.buffer.data(), p.length);
      if (!nvm_.Read(p.module, p.offset, out, flash)) return Invalid(cmd);
    });
    engine.Handle(kOpErase, [this](aq::Command& cmd) {
      const NvmParams p = ParamsOf(cmd.desc);
      if (!nvm_.Erase(p.module, uint32_t{p.length} * kNvmSectorBytes)) return Invalid(cmd);
      if (cmd.set != kSetCsr) {
        aq::Event event;
        event.desc.set_opcode(kOpErase);
        for (unsigned at = 16; at < 24; at++) event.desc.Set8(at, cmd.desc.Get8(at));
        cmd.PostEvent(std::move(event));
      }
    });
    engine.Handle(kOpUpdate, [this](aq::Command& cmd) {
      const NvmParams p = ParamsOf(cmd.desc);
      Nvm& nvm = nvm_;
      if (cmd.buffer.size() < p.length) return Invalid(cmd);
      if (p.module == 0 && nvm.ReadOnly(p.offset, p.length)) {
        cmd.desc.set_retval(kRetNotPermitted);
        return;
      }
      if (!nvm.Write(p.module, p.offset, std::span<const uint8_t>(cmd.buffer.data(), p.length))) {
        return Invalid(cmd);
      }
      {
        std::lock_guard lock(mu_);
        activity_.pending |= PendingBit(p.module);
      }
      if (p.module == 0 && (p.flags & kFlagLastCommand)) nvm.CommitShadowRam();
      const bool perst = p.module == kModule14 && device_.config().nvm_update_perst;
      cmd.desc.Set8(19, static_cast<uint8_t>((p.flags & ~kFlagPcieReset) | (perst ? kFlagPcieReset : 0)));
      if (cmd.set != kSetCsr) {
        aq::Event event;
        event.desc.set_opcode(kOpUpdate);
        for (unsigned at = 16; at < 24; at++) event.desc.Set8(at, cmd.desc.Get8(at));
        cmd.PostEvent(std::move(event));
      }
    });
    engine.Handle(kOpConfigRead, [this](aq::Command& cmd) {
      const uint16_t id = cmd.desc.Get16(20);
      uint16_t value = 0;
      if (!nvm_.ConfigField(id, &value)) {
        cmd.desc.set_retval(kRetNoEntry);
        return;
      }
      if (cmd.buffer.size() < kConfigElement) return Invalid(cmd);
      PutLe16(cmd.buffer, 0, id);
      PutLe16(cmd.buffer, 2, value);
      cmd.desc.Set16(18, 1);
    });
    engine.Handle(kOpConfigWrite, [this](aq::Command& cmd) {
      const uint16_t count = cmd.desc.Get16(18);
      if (cmd.buffer.size() < size_t{count} * kConfigElement) return Invalid(cmd);
      for (uint16_t i = 0; i < count; i++) {
        const size_t at = size_t{i} * kConfigElement;
        nvm_.SetConfigField(GetLe16(cmd.buffer, at), GetLe16(cmd.buffer, at + 2));
      }
    });
    engine.Handle(kOpChecksum, [this](aq::Command& cmd) {
      Nvm& nvm = nvm_;
      switch (cmd.desc.Get8(16)) {
        case kChecksumVerify: {
          const bool right = nvm.Word(kSrChecksumWord) == ShadowRamChecksum(nvm.ShadowRam());
          cmd.desc.Set16(18, right ? kSrChecksumBase : 0);
          break;
        }
        case kChecksumRecalculate:
          nvm.FixChecksum();
          break;
        default:
          Invalid(cmd);
      }
    });
    engine.Handle(kOpWriteActivate, [this](aq::Command& cmd) {
      const uint8_t flags = cmd.desc.Get8(19);
      {
        std::lock_guard lock(mu_);
        activity_.activations++;
        activity_.activate_flags = flags;
        // Bits 3-5 activate the NVM, option-ROM and netlist copies; bit 6
        // rolls every pending update back.
        activity_.pending &= static_cast<uint8_t>(~((flags & kActivateRollBack) ? 0x7 : (flags >> 3) & 0x7));
      }
      if (flags & kActivateRollBack) {
        nvm_.RollBackModules();
      } else {
        for (unsigned i = 0; i < 3; i++) {
          if (flags & (0x08u << i)) nvm_.ActivateModule(kPointerModules[i]);
        }
      }
      if ((flags & kActivateModuleBits) == 0) nvm_.CommitShadowRam();
      if (cmd.set != kSetCsr) {
        aq::Event event;
        event.desc.set_opcode(kOpWriteActivate);
        cmd.PostEvent(std::move(event));
      }
    });
    engine.Handle(kOpFactorySettings, [this](aq::Command&) {
      std::lock_guard lock(mu_);
      activity_.factory_saves++;
    });
    engine.Handle(kOpUpdateEmpr, [this](aq::Command&) {
      std::lock_guard lock(mu_);
      activity_.empr_updates++;
      activity_.empr_at_ns = Clock::Get().NowNs();
    });
    engine.Handle(kOpPackageData, [this](aq::Command& cmd) {
      std::lock_guard lock(mu_);
      if (cmd.desc.Get8(19) & kFlagDelete) {
        activity_.package_data.clear();
        activity_.package_deletes++;
      } else {
        activity_.package_data = cmd.buffer;
      }
    });
    engine.Handle(kOpComponentTable, [this](aq::Command& cmd) {
      {
        std::lock_guard lock(mu_);
        activity_.component_tables++;
        activity_.transfer_flag = cmd.desc.Get8(19);
      }
      const uint16_t answer = device_.config().nvm_component_answer;
      cmd.desc.Set8(16, static_cast<uint8_t>(answer));
      cmd.desc.Set8(17, static_cast<uint8_t>(answer >> 8));
    });
    engine.Handle(kOpFirmwareLog, [](aq::Command& cmd) {
      const size_t n = std::min(cmd.buffer.size(), std::strlen(kFirmwareLog));
      std::memcpy(cmd.buffer.data(), kFirmwareLog, n);
      cmd.desc.set_datalen(static_cast<uint16_t>(n));
    });
  }

 private:
  static void Invalid(aq::Command& cmd) { cmd.desc.set_retval(aq::kRetInvalid); }
  static uint8_t PendingBit(uint16_t module) {
    return module == 0x42 ? 1 : module == 0x44 ? 2 : module == 0x46 ? 4 : 0;
  }
  static void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static uint16_t GetLe16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
  }

  Nvm nvm_;
  int64_t read_only_word_ = -1;
  std::mutex mu_;  // activity_
  NvmActivity activity_;
};

}  // namespace

std::unique_ptr<Part> MakeNvmPart(HarroDevice& device) { return std::make_unique<NvmPart>(device); }

namespace {
NvmPart& PartOf(HarroDevice& device) {
  Part* part = device.FindPart("nvm");
  if (!part) throw MachineError("Harro model: no NVM part");
  return static_cast<NvmPart&>(*part);
}
}  // namespace

Nvm& NvmOf(HarroDevice& device) { return PartOf(device).nvm(); }
NvmActivity NvmActivityOf(HarroDevice& device) { return PartOf(device).activity(); }

}  // namespace sim::harro
