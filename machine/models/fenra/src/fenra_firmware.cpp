// The firmware's own commands: version, driver version, queue shutdown, PF
// context, and register read and write of the function's own registers.
#include "fenra_parts.h"

namespace sim::fenra {
namespace {

// The debug commands reach registers of the window only, dword by dword.
bool RegisterReachable(uint32_t offset) {
  // An offset such as 0x1002 is refused because it is not a multiple of 4.
  return offset < kRegisterWindow && (offset & 3) == 0;
}

// Each handler takes its arguments from the command's descriptor and answers in the same
// descriptor, or edits the record of the function that sent the command.
class FirmwarePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "firmware"; }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpGetVersion, [this](aq::Command& cmd) {
      const FirmwareVersion v = device_.Version();
      cmd.desc.Set32(20, v.fw_build);
      cmd.desc.Set16(24, v.fw_major);
      cmd.desc.Set16(26, v.fw_minor);
      cmd.desc.Set16(28, v.api_major);
      cmd.desc.Set16(30, v.api_minor);
    });
    engine.Handle(kOpDriverVersion, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) {
        for (unsigned i = 0; i < 4; i++) r.driver_version[i] = cmd.desc.Get8(16 + i);
        // The whole buffer becomes the name, with no terminator looked for; an empty buffer
        // empties it.
        r.driver_name.assign(cmd.buffer.begin(), cmd.buffer.end());
      });
    });
    engine.Handle(kOpQueueShutdown, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) {
        r.shutdowns++;
        // Replaced by each shutdown command, so a later one with bit 0 clear takes the mark away,
        // while the count keeps growing.
        r.unloading = (cmd.desc.param0() & 1) != 0;
      });
    });
    engine.Handle(kOpSetPfContext, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) { r.pf_context = cmd.desc.Get8(16); });
    });
    engine.Handle(kOpDebugReadRegister, [](aq::Command& cmd) {
      const uint32_t offset = cmd.desc.param1();
      if (!RegisterReachable(offset)) {
        // A refused read leaves the value fields of the descriptor as they came.
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
      cmd.desc.Set32(24, 0);
      // The value goes in the dword at 28 and the one at 24 is zeroed; a write command takes its
      // value from 28 too and does not look at 24.
      cmd.desc.Set32(28, static_cast<uint32_t>(cmd.regs.Read(offset, 4)));
    });
    engine.Handle(kOpDebugWriteRegister, [](aq::Command& cmd) {
      const uint32_t offset = cmd.desc.param1();
      // Checked before the access, so a refused write changes no register.
      if (!RegisterReachable(offset)) {
        cmd.desc.set_retval(aq::kRetInvalid);
        return;
      }
      cmd.regs.Write(offset, 4, cmd.desc.Get32(28));
    });
  }
};

}  // namespace

std::unique_ptr<Part> MakeFirmwarePart(FenraDevice& device) {
  return std::make_unique<FirmwarePart>(device);
}

}  // namespace sim::fenra
