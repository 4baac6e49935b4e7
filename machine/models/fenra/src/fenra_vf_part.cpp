// The Fenra firmware's virtual-function side: each PF's register file holds
// the admin-queue register sets of its VFs (VF n: ASQ base low 0x80800 +
// 4n, base high 0x81000 + 4n, length 0x81800 + 4n, head 0x82000 + 4n, tail
// 0x82800 + 4n; the ARQ at 0x80C00, 0x81400, 0x81C00, 0x82400, 0x82C00 +
// 4n), served by the firmware as the PF's own sets are (set 2 + n).
// A VF's command 0x0801 (send to the PF) is answered with success and its
// buffer is posted on the PF's admin receive queue as an event of opcode
// 0x0801 whose 32-bit word at byte 8 is 1 (a message from a VF) and at byte
// 12 the VF's number, with the message as its buffer. The same command on
// a PF set is refused (return code 14).
#include <string>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr unsigned kVfsPerPf = 8;
constexpr unsigned kFirstVfSet = 2;
constexpr uint16_t kOpSendToPf = 0x0801;
constexpr uint16_t kRetInvalid = 14;

aq::QueueLayout VfLayout(unsigned n) {
  const uint32_t o = 4 * n;
  return {0x80800 + o, 0x81000 + o, 0x81800 + o, 0x82000 + o, 0x82800 + o,
          0x80C00 + o, 0x81400 + o, 0x81C00 + o, 0x82400 + o, 0x82C00 + o};
}

class VfPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "vf"; }

  void AddRows(std::vector<RegisterSpec>& rows) const override {
    static const char* const kPrefixes[kVfsPerPf] = {"VF0", "VF1", "VF2", "VF3",
                                                     "VF4", "VF5", "VF6", "VF7"};
    for (unsigned n = 0; n < kVfsPerPf; n++) aq::Engine::AddRows(rows, VfLayout(n), kPrefixes[n]);
  }

  void AttachFunction(RegisterFile& regs, unsigned fn) override {
    for (unsigned n = 0; n < kVfsPerPf; n++) {
      device_.firmware().AttachQueues(regs, fn, kFirstVfSet + n, VfLayout(n));
    }
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpSendToPf, [](aq::Command& cmd) {
      if (cmd.set < kFirstVfSet) {
        cmd.desc.set_retval(kRetInvalid);
        return;
      }
      aq::Event event;
      event.desc.set_opcode(kOpSendToPf);
      event.desc.Set32(8, 1);
      event.desc.Set32(12, cmd.set - kFirstVfSet);
      event.message = cmd.buffer;
      cmd.engine.PostEvent(cmd.function, kPfSet, std::move(event));
    });
  }
};

}  // namespace

std::unique_ptr<Part> MakeVfPart(FenraDevice& device) {
  return std::make_unique<VfPart>(device);
}

}  // namespace sim::fenra
