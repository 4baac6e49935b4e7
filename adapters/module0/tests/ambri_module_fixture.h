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
#include "ambri_i.h"
#include "ambri_i_priv.h"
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

inline constexpr sim::PciAddress kAt{0, 0, 6, 0};

// The first device ID of a hardware-code MAC type.
inline u16 DeviceIdOf(ambr_mac_type type) {
  return AMBR_DEV_ID(type, 0);
}

// One model of each group the module serves, with its NAL MAC type.
struct Group {
  const char* name;
  ambr_mac_type type;
  NAL_MAC_TYPE nal;
};
inline constexpr Group kGroups[] = {
    {"AmbriA", ambr_AmbriA, 1},    {"AmbriB", ambr_AmbriB, 3},    {"AmbriD", ambr_AmbriD, 7},
    {"AmbriG", ambr_AmbriG, 11},   {"AmbriI", ambr_AmbriI, 20},   {"AmbriK", ambr_AmbriK, 30},
    {"AmbriL", ambr_AmbriL, 31},   {"AmbriN", ambr_AmbriN, 40},   {"AmbriO", ambr_AmbriO, 50},
    {"AmbriY", ambr_AmbriY, 61},   {"AmbriZ", ambr_AmbriZ, 62},   {"AmbriAA", ambr_AmbriAA, 64},
    {"AmbriAD", ambr_AmbriAD, 68}, {"AmbriAF", ambr_AmbriAF, 70},
};

inline std::string GroupName(const testing::TestParamInfo<Group>& info) {
  return info.param.name;
}

inline NAL_DEVICE_LOCATION LocationOf(const sim::PciAddress& a) {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(a.segment, a.bus, a.device, a.function);
  return location;
}

class AmbriModuleTest : public naltest::NalTest {
 protected:
  // The minimal machine plus one Ambri adapter at kAt with the model's
  // parameters (device_id selects the model group); the library started.
  void StartMachine(const nlohmann::json& params) {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    sim::Params model_params(params, "ambri");
    model_ = static_cast<sim::AmbriDevice*>(
        &machine->AddModel(std::make_unique<sim::AmbriDevice>(kAt, model_params)));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }
  void StartMachine(u16 device_id) { StartMachine(nlohmann::json{{"device_id", device_id}}); }

  // The real open; the handle is released at the end of the test.
  NAL_STATUS Open(u32 flags = 0) {
    NAL_ADAPTER_HANDLE handle = nullptr;
    const NAL_STATUS status = NalInitializeAdapter(LocationOf(kAt), nullptr, &handle, flags);
    handle_ = handle;
    return status;
  }
  void StartAndOpen(u16 device_id, u32 flags = 0) {
    StartMachine(device_id);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    ASSERT_NE(handle_, nullptr);
  }

  // Releases the adapter and stops the library; a test may start another
  // machine after.
  void CloseMachine() {
    if (handle_ != nullptr && _NalIsHandleValid(handle_)) NalReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) NalExitOs();
    started_ = false;
  }
  void TearDown() override {
    CloseMachine();
    naltest::NalTest::TearDown();
  }

  // A copper PHY at address 1 on the management bus, reached by the record
  // through the generic MDIC routines (the record's group code may not be
  // built in).
  sim::ambri::Phy& AttachCopperPhy(u32 id = 0x01410CC0) {
    phy_bus_ = std::make_unique<sim::ambri::PhyBusModel>();
    sim::ambri::Phy& phy = phy_bus_->AddPhy(sim::ambri::PhyConfig::M88(id));
    model_->AttachPhy(phy_bus_.get());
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

  // Offsets of the BAR 0 writes since the last call (tracing must be on).
  std::vector<sim::AccessRecord> Writes() {
    std::vector<sim::AccessRecord> writes;
    for (const sim::AccessRecord& r : model_->function().TakeTrace()) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.bar == 0) writes.push_back(r);
    }
    return writes;
  }
  static bool Wrote(const std::vector<sim::AccessRecord>& writes, u32 offset) {
    for (const auto& r : writes) {
      if (r.offset == offset) return true;
    }
    return false;
  }

  NAL_ADAPTER_HANDLE handle() const { return handle_; }
  NAL_ADAPTER_STRUCTURE* adapter() const { return _NalHandleToStructurePtr(handle_); }
  NAL_AMBRI_PRIVATE_DATA* data() const { return _NalAmbriGetPrivateData(handle_); }
  struct ambr_hw* hw() const {
    return _NalAmbriGetHw(handle_);
  }
  sim::AmbriDevice& model() { return *model_; }
  sim::RegisterFile& regs() { return model_->registers(); }

 private:
  sim::AmbriDevice* model_ = nullptr;
  std::unique_ptr<sim::ambri::PhyBusModel> phy_bus_;
  NAL_ADAPTER_HANDLE handle_ = nullptr;
  bool started_ = false;
};

}  // namespace ambrimodule
