// The test bed of the module's link and small-service routines: the bare
// Harro adapter of harro_family.h with its admin queue up, its port record
// and the operations those routines reach through the public dispatchers
// (link settings, capabilities, state, AltRAM size) in its table.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_i_link.h"
#include "harro_i_misc.h"
#include "sim/models/harro_link.h"

namespace harromodulebed {

class HarroModuleTest : public harrofamily::HarroTest {
 protected:
  // The board with the admin queue up, as the open leaves it with Tx/Rx
  // (InitFlags 0x80000000), one port record per logical port.
  void Start(nlohmann::json params = nlohmann::json::object()) {
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    harro_hw* h = hw();
    h->multi_port_mode = nalids::harro::IsMultiPort(h->device_id) ? 1 : 0;
    h->emulation = nalids::harro::IsEmulation(h->device_id) ? 1 : 0;
    h->mac_type = h->emulation ? HARRO_MAC_SINGLE : HARRO_MAC_BC;
    h->ctlq_running[0] = 1;
    ports_.assign(1, harro_port_info{});
    ports_[0].hw = h;
    ports_[0].lport = 0;
    h->port_info = ports_.data();
    h->num_port_info = 1;
    h->num_ports = 1;
    NAL_ADAPTER_STRUCTURE* a = adapter();
    a->InitFlags = 0x80000000;
    a->NalInterface.GetLinkSettings = _NalHarroGetLinkSettings;
    a->NalInterface.GetLinkCapabilities = _NalHarroGetLinkCapabilities;
    a->NalInterface.GetLinkState = _NalHarroGetLinkState;
    a->NalInterface.GetAltRamSize = _NalHarroGetAltRamSize;
    a->LinkSettings = {};
    a->LinkSettings.Size = NAL_LINK_RECORD_SIZE;
    a->LinkSettings.AutoNegEnabled = 1;
    a->LinkSettings.AutoNegAdvertisedSpeedDuplex = 0x8000;
    a->LinkSettings.ForcedSpeedDuplex = 0x8000;
    (void)TakeLog();
  }
  void TearDown() override {
    if (hw() != nullptr) hw()->port_info = nullptr;
    HarroTest::TearDown();
  }
  harro_port_info* pi() { return &ports_.at(0); }
  sim::harro::LinkControl& link() {
    return *dynamic_cast<sim::harro::LinkControl*>(model().FindPart("link"));
  }
  void SleepMs(u64 ms) { sim::Clock::Get().SleepForUs(ms * 1000); }
  // The opcodes the firmware took since the last call.
  std::vector<uint16_t> Opcodes() {
    std::vector<uint16_t> ops;
    for (const sim::aq::LoggedCommand& c : TakeLog()) ops.push_back(c.desc.opcode());
    return ops;
  }
  static bool Has(const std::vector<uint16_t>& ops, uint16_t op) {
    for (uint16_t o : ops) {
      if (o == op) return true;
    }
    return false;
  }

  std::vector<harro_port_info> ports_;
};

}  // namespace harromodulebed
