// The test bed of the Dovra adapter module: a simulated machine with one
// Dovra adapter of a chosen device ID and model parameters, opened through
// the library's real open (module 3's claim, its initialize and the
// operations table) with chosen init flags and released at the end. The
// model stays reachable for faults and peeks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dovra_family.h"
#include "dovra_hw.h"
#include "dovra_i.h"
#include "family_fixture.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"

namespace dovramodule {

using dovrafamily::kModels;
using dovrafamily::Model;
using dovrafamily::ModelName;
using naltest::LocationOf;

inline constexpr sim::PciAddress kAt = dovrafamily::Traits::kAt;

// A single PCI function unless the model parameters say otherwise.
class DovraModuleTest : public naltest::FamilyAdapterTest<dovrafamily::OneFunctionTraits> {
 protected:
  NAL_DOVRA_PRIVATE_DATA* data() const { return _NalDovraGetPrivateData(handle()); }
  struct dovra_hw* hw() const {
    return _NalDovraGetHw(handle());
  }
  sim::dovra::Port& port(u32 index = 0) { return model().port(index); }
  sim::RegisterFile& regs(u32 index = 0) { return model().registers(index); }
  sim::PciDevice& function(u32 index = 0) { return model().function(index); }
};

}  // namespace dovramodule
