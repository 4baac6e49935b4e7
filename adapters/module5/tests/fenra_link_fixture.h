// The test bed of the Fenra link, loopback and PHY-register areas: the
// module's test bed with the firmware's commands logged, the PHY part's
// record and external PHY at hand, and the main VSI the switch read names.
#pragma once

#include <vector>

#include "fenra_i_link.h"
#include "fenra_module_fixture.h"
#include "sim/models/fenra_link.h"
#include "sim/models/fenra_phy.h"

namespace fenralink {

namespace fw = sim::fenra;

// An open that brings the admin queue up and reads link state through it.
inline constexpr u32 kOpenFlags = NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_NO_TOOLS_AQ;

class FenraLinkTest : public fenramodule::FenraModuleTest {
 protected:
  // The board of `device_id` opened (function fn of `functions`).
  void OpenBoard(u16 device_id, nlohmann::json params = nlohmann::json::object(),
                 u32 flags = kOpenFlags) {
    CloseMachine();
    Start(device_id, params);
    OpenFunction(0, flags);
    TakeLog();
  }
  // Opens function fn beside those already open.
  void OpenFunction(unsigned fn, u32 flags = kOpenFlags) {
    ASSERT_EQ(Open(flags, fn), NAL_SUCCESS);
    NameMainVsi(fn);
  }
  // The main VSI of function fn as the switch-configuration read leaves it
  // (the model's: seid 512 + fn above the MAC port 2 + fn).
  void NameMainVsi(unsigned fn) {
    NAL_FENRA_ADAPTER_INTERFACE* r = _NalFenraGetAdapterInterface(function_handle(fn));
    if (r->MainVsi.seid == 0) {
      r->MainVsi.seid = static_cast<u16>(512 + fn);
      r->MainVsi.uplink_seid = static_cast<u16>(2 + fn);
    }
  }

  fw::PhyControl& phy() { return fw::PhyOf(model()); }
  fw::PhyRecord PhyRecord(unsigned fn = 0) { return phy().Record(fn); }
  void EditPhy(const std::function<void(fw::PhyRecord&)>& edit, unsigned fn = 0) {
    phy().Edit(fn, edit);
  }

  // The commands the firmware took since the last call.
  std::vector<sim::aq::LoggedCommand> TakeLog() {
    std::vector<sim::aq::LoggedCommand> log = model().firmware().Log();
    model().firmware().ClearLog();
    return log;
  }
  // The commands of one opcode in the log.
  static std::vector<sim::aq::LoggedCommand> Of(const std::vector<sim::aq::LoggedCommand>& log,
                                                u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const auto& c : log) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
  u32 Peek(u32 offset, unsigned fn = 0) { return static_cast<u32>(regs(fn).Peek(offset)); }
  void Poke(u32 offset, u32 value, unsigned fn = 0) { regs(fn).Poke(offset, value); }
};

}  // namespace fenralink
