// The firmware's own commands: version, driver version, queue shutdown, PF
// context, clear PXE and port parameters; an opcode no part handles is
// answered with return code 3.
#include <atomic>

#include "harro_parts.h"

namespace sim::harro {
namespace {

// Registers engine handlers that take their operands from the command descriptor and either write
// the answer back into it or store the operands in the calling function's record through
// EditRecord. Handle wraps each body so that LongDatalen runs after it, and the catch-all handler
// calls LongDatalen itself, so an armed length fault hits whichever of these answers comes first.
class FirmwarePart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "fw"; }

  void AddCommands(aq::Engine& engine) override {
    Handle(engine, kOpGetVersion, [this](aq::Command& cmd) {
      const FirmwareVersion v = device_.Version();
      cmd.desc.Set32(20, v.fw_build);
      const uint8_t answer[8] = {v.fw_branch,  v.fw_major,  v.fw_minor,  v.fw_patch,
                                 v.api_branch, v.api_major, v.api_minor, v.api_patch};
      for (unsigned i = 0; i < 8; i++) cmd.desc.Set8(24 + i, answer[i]);
    });
    Handle(engine, kOpDriverVersion, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) {
        for (unsigned i = 0; i < 4; i++) r.driver_version[i] = cmd.desc.Get8(16 + i);
        // Takes the buffer's bytes as they are, with no terminator stripped; an empty buffer gives
        // an empty name.
        r.driver_name.assign(cmd.buffer.begin(), cmd.buffer.end());
      });
    });
    Handle(engine, kOpQueueShutdown, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) {
        // cmd.set indexes the counters, so a set numbered kQueueSets or above is not counted, yet
        // unloading is still updated from bit 0.
        if (cmd.set < kQueueSets) r.shutdowns[cmd.set]++;
        r.unloading = (cmd.desc.Get8(16) & 1) != 0;
      });
    });
    Handle(engine, kOpSetPfContext, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) { r.pf_context = cmd.desc.Get8(16); });
    });
    Handle(engine, kOpClearPxe, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) { r.clear_pxe = cmd.desc.Get8(16); });
    });
    Handle(engine, kOpSetPortParams, [this](aq::Command& cmd) {
      device_.EditRecord(cmd.function, [&](FunctionRecord& r) {
        r.port_param_flags = cmd.desc.Get16(16);
        r.bad_frame_vsi = cmd.desc.Get16(18);
      });
    });
    engine.HandleOthers([this](aq::Command& cmd) {
      cmd.desc.set_retval(kRetUnknownOpcode);
      LongDatalen(cmd);
    });
  }

  void AddFaults(FaultRegistry& faults) override {
    // The value is cut to 16 bits, so 65536 arms nothing.
    faults.Add("fw.long_datalen",
               "the next answer of the firmware part reports n (the value) bytes more datalen "
               "than the host gave",
               [this](uint64_t v) { long_datalen_ = static_cast<uint16_t>(v); });
  }

 private:
  void Handle(aq::Engine& engine, uint16_t opcode, aq::Handler body) {
    // The wrapper captures this, so the part must outlive the engine's use of its handlers.
    engine.Handle(opcode, [this, body = std::move(body)](aq::Command& cmd) {
      body(cmd);
      LongDatalen(cmd);
    });
  }
  void LongDatalen(aq::Command& cmd) {
    // Fetching and zeroing in one atomic step makes the fault fire once, even if two commands
    // finish together.
    const uint16_t extra = long_datalen_.exchange(0);
    if (extra != 0) cmd.desc.set_datalen(static_cast<uint16_t>(cmd.desc.datalen() + extra));
  }

  std::atomic<uint16_t> long_datalen_{0};
};

}  // namespace

std::unique_ptr<Part> MakeFirmwarePart(HarroDevice& device) {
  return std::make_unique<FirmwarePart>(device);
}

}  // namespace sim::harro
