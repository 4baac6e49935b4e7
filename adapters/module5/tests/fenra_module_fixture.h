// The test bed of the Fenra adapter module: the machine with one Fenra
// adapter of a chosen device ID and model parameters, opened through the
// library's real open (module 5's claim, its initialize and the operations
// table) with chosen init flags and released at the end. The model stays
// reachable for faults and peeks.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "family_fixture.h"
#include "fenra_family.h"
#include "fenra_hw.h"
#include "fenra_i.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "sim/models/fenra.h"

namespace fenramodule {

inline constexpr sim::PciAddress kAt = fenrafamily::Traits::kAt;

class FenraModuleTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  // The machine with the board of `device_id` and further parameters.
  void Start(u16 device_id, nlohmann::json params = nlohmann::json::object()) {
    if (!params.is_object()) params = nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
  }
  NAL_ADAPTER_STRUCTURE* adapter() const { return _NalHandleToStructurePtr(handle()); }
  NAL_FENRA_ADAPTER_INTERFACE* record() const { return _NalFenraGetAdapterInterface(handle()); }
  struct fenra_hw* hw() const { return _NalFenraGetHw(handle()); }
  sim::RegisterFile& regs(unsigned fn = 0) { return model().registers(fn); }
  sim::PciDevice& function(unsigned fn = 0) { return model().function(fn); }
};

}  // namespace fenramodule
