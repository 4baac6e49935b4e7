// The test bed of the PCI Express and server model groups: the Ambri
// fixture's adapter with a PHY bus, set up through the model decision.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ambr_models.h"
#include "ambr_phy.h"
#include "ambri_fixture.h"
#include "osl/testing.h"
#include "sim/models/ambri_phy.h"
#include "sim/models/ambri_server.h"

namespace ambriservertest {

class ServerTest : public ambritest::AmbriTest {
 protected:
  // The adapter with the device ID and model parameters, and, when
  // phy_id is not 0, a PHY of that identifier.
  void Start(u16 device_id, nlohmann::json params = nlohmann::json::object(),
             const sim::ambri::PhyConfig* phy = nullptr) {
    params["device_id"] = device_id;
    StartMachine(params);
    if (phy != nullptr) {
      phy_ = &bus_.AddPhy(*phy);
      model().AttachPhy(&bus_);
    }
  }

  // The model decision with the group's set-up.
  s32 InitFuncs() { return ambr_setup_init_funcs(hw(), true); }

  void TearDown() override {
    if (phy_ != nullptr) model().AttachPhy(nullptr);
    AmbriTest::TearDown();
  }

  sim::ambri::ServerPart& server() { return model().server(); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }

  // MAC register accesses since tracing began: (write, offset, value).
  struct Access {
    bool write;
    u32 offset;
    u32 value;
  };
  void Trace(bool on) { model().function().SetTracing(on); }
  std::vector<Access> Accesses() {
    std::vector<Access> out;
    for (const sim::AccessRecord& r : model().function().TakeTrace()) {
      if (r.bar != sim::ambri::kRegisterBar) continue;
      if (r.kind == sim::AccessKind::kMmioWrite || r.kind == sim::AccessKind::kMmioRead) {
        out.push_back({r.kind == sim::AccessKind::kMmioWrite, r.offset, static_cast<u32>(r.value)});
      }
    }
    return out;
  }
  int Count(const std::vector<Access>& accesses, bool write, u32 offset) {
    int n = 0;
    for (const Access& a : accesses) n += a.write == write && a.offset == offset;
    return n;
  }

  // The debug messages printed from here on.
  void CaptureDebug() {
    NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
    osl::testing::TakeDebuggerOutput();
  }
  std::string Debug() { return osl::testing::TakeDebuggerOutput(); }

  sim::ambri::PhyBusModel bus_;
  sim::ambri::Phy* phy_ = nullptr;
};

}  // namespace ambriservertest
