// The firmware's admin-queue loopback command:
//   0x0803 answered with success at once; the firmware then posts an event
//          of opcode 0x0803 to the sender's receive queue of the same set,
//          carrying the command's cookie (descriptor bytes 8-15) and its
//          parameter words, return value 0.
// Faults: aqloop.wrong_cookie (the event's low cookie word is the command's
// plus one), aqloop.retval (value: the event's return value), aqloop.silent
// (no event is posted).
#include <mutex>

#include "fenra_parts.h"

namespace sim::fenra {
namespace {

constexpr uint16_t kOpLoopback = 0x0803;

class AqLoopbackPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "aqloop"; }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("aqloop.wrong_cookie", "the loopback event carries another cookie",
                   [this](bool on) {
                     std::lock_guard lock(mu_);
                     wrong_cookie_ = on;
                   });
    faults.Add("aqloop.retval", "the loopback event's return value (0: success)",
               [this](uint64_t v) {
                 std::lock_guard lock(mu_);
                 retval_ = static_cast<uint16_t>(v);
               });
    faults.AddFlag("aqloop.silent", "the loopback command posts no event", [this](bool on) {
      std::lock_guard lock(mu_);
      silent_ = on;
    });
  }

  void AddCommands(aq::Engine& engine) override {
    engine.Handle(kOpLoopback, [this](aq::Command& cmd) {
      aq::Event event;
      event.desc = cmd.desc;
      event.desc.set_datalen(0);
      event.desc.Set32(24, 0);
      event.desc.Set32(28, 0);
      std::lock_guard lock(mu_);
      if (silent_) return;
      event.desc.set_retval(retval_);
      if (wrong_cookie_) event.desc.Set32(12, cmd.desc.Get32(12) + 1);
      cmd.PostEvent(std::move(event));
    });
  }

 private:
  std::mutex mu_;
  bool wrong_cookie_ = false;
  bool silent_ = false;
  uint16_t retval_ = 0;
};

}  // namespace

std::unique_ptr<Part> MakeAqLoopbackPart(FenraDevice& device) {
  return std::make_unique<AqLoopbackPart>(device);
}

}  // namespace sim::fenra
