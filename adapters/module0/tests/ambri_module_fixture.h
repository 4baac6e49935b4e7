// The test bed of the Ambri adapter module: a simulated machine with one
// Ambri adapter, opened through the library's real open (module claim,
// the module's initialize, the operations table) and released at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ambr_hw.h"
#include "ambr_phy.h"
#include "ambri_family.h"
#include "ambri_i.h"
#include "ambri_i_priv.h"
#include "family_fixture.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_phy.h"
#include "sim/sim_machine.h"

namespace ambrimodule {

using ambrifamily::DeviceIdOf;
using ambrifamily::Group;
using ambrifamily::GroupName;
using ambrifamily::kGroups;
using naltest::LocationOf;

inline constexpr sim::PciAddress kAt = ambrifamily::Traits::kAt;

class AmbriModuleTest : public naltest::FamilyAdapterTest<ambrifamily::Traits> {
 protected:
  // A copper PHY at address 1 on the management bus, reached by the record
  // through the generic MDIC routines (the record's group code may not be
  // built in).
  sim::ambri::Phy& AttachCopperPhy(u32 id = 0x01410CC0) {
    phy_bus_ = std::make_unique<sim::ambri::PhyBusModel>();
    sim::ambri::Phy& phy = phy_bus_->AddPhy(sim::ambri::PhyConfig::M88(id));
    model().AttachPhy(phy_bus_.get());
    struct ambr_hw* record = hw();
    record->phy.addr = 1;
    record->phy.id = id;
    record->phy.type = ambr_phy_m88;
    record->phy.media_type = ambr_media_type_copper;
    record->phy.ops.read_reg = ambr_read_phy_reg_mdic;
    record->phy.ops.write_reg = ambr_write_phy_reg_mdic;
    return phy;
  }
  sim::ambri::PhyBusModel& phy_bus() { return *phy_bus_; }

  // The BAR 0 writes since the last call (tracing must be on).
  std::vector<sim::AccessRecord> Writes() {
    std::vector<sim::AccessRecord> writes;
    for (const sim::AccessRecord& r : Trace()) {
      if (r.kind == sim::AccessKind::kMmioWrite) writes.push_back(r);
    }
    return writes;
  }
  static bool Wrote(const std::vector<sim::AccessRecord>& writes, u32 offset) {
    for (const auto& r : writes) {
      if (r.offset == offset) return true;
    }
    return false;
  }

  NAL_AMBRI_PRIVATE_DATA* data() const { return _NalAmbriGetPrivateData(handle()); }
  struct ambr_hw* hw() const {
    return _NalAmbriGetHw(handle());
  }

 private:
  std::unique_ptr<sim::ambri::PhyBusModel> phy_bus_;
};

}  // namespace ambrimodule
