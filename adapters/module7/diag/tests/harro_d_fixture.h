// The test bed of the Harro test set: a simulated machine with one Harro
// board of chosen model parameters (faults included), opened as a
// diagnostics node through the library's real open (the installer fills its
// family test table). The model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "family_fixture.h"
#include "harro_d.h"
#include "harro_family.h"
#include "harro_i.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/clock.h"
#include "sim/models/harro.h"
#include "sim/models/harro_link.h"

namespace harrodiag {

// The flags the agent opens a node with for its hardware tests: traffic and
// NVM access.
inline constexpr u32 kNodeFlags = 0xFF000000;

// A model fault switched on before the node opens; name null: none.
struct Fault {
  const char* name = nullptr;
  u64 value = 1;
};

class HarroDiagTest : public naltest::FamilyAdapterTest<harrofamily::Traits> {
 protected:
  // The default machine's board (its parameters) with further parameters
  // and the fault on, opened as the agent opens a node.
  void OpenBoard(nlohmann::json params = nlohmann::json::object(), Fault fault = {},
                 const std::function<void()>& before_open = {}, u32 init_flags = kNodeFlags) {
    nlohmann::json all = DefaultBoardParams();
    for (auto& [key, value] : params.items()) all[key] = value;
    const u16 device_id =
        static_cast<u16>(std::stoul(all.value("device_id", "0x9720"), nullptr, 16));
    all.erase("device_id");
    OpenDevice(device_id, all, init_flags, [&] {
      if (fault.name != nullptr) model().faults().Set(fault.name, fault.value);
      if (before_open) before_open();
    });
  }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  struct harro_hw* hw() {
    return _ZaroHarroHw(node());
  }
  sim::harro::LinkControl& link() {
    return *dynamic_cast<sim::harro::LinkControl*>(model().FindPart("link"));
  }
  // A test of the dispatcher on the node.
  ZARO_STATUS Perform(u32 test_id, void* argument = nullptr, char* message = nullptr) {
    ZARO_EVENT stop = 0;
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, test_id, &stop, argument, message);
  }
};

}  // namespace harrodiag
