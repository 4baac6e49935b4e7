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

#include "dovra_hw.h"
#include "dovra_i.h"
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

inline constexpr sim::PciAddress kAt{0, 0, 8, 0};

// One board of each model, with its NAL MAC type and register space.
struct Model {
  const char* name;
  u16 device_id;
  NAL_MAC_TYPE mac;
  u32 register_size;
};
inline constexpr Model kModels[] = {
    {"DovraA", nalids::dovra::kACopper, NAL_DOVRAA, 0x20000},
    {"DovraB", nalids::dovra::kBBackplane[0], NAL_DOVRAB, 0x20000},
    {"DovraC", nalids::dovra::kCCopper[0], NAL_DOVRAC, 0x20000},
    {"DovraD", nalids::dovra::kDBackplane, NAL_DOVRAD, 0x40000},
    {"DovraE", nalids::dovra::kEKr, NAL_DOVRAE, 0x40000},
    {"DovraF", nalids::dovra::kFKr, NAL_DOVRAF, 0x40000},
};

inline std::string ModelName(const testing::TestParamInfo<Model>& info) {
  return info.param.name;
}

inline NAL_DEVICE_LOCATION LocationOf(const sim::PciAddress& a) {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(a.segment, a.bus, a.device, a.function);
  return location;
}

class DovraModuleTest : public naltest::NalTest {
 protected:
  // The minimal machine plus one Dovra adapter at kAt with the model's
  // parameters (device_id selects the model and board); the library
  // started. A single PCI function unless params say otherwise.
  void StartMachine(const nlohmann::json& params) {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    nlohmann::json object = params;
    if (!object.contains("functions")) object["functions"] = 1u;
    sim::Params model_params(object, "dovra");
    model_ = static_cast<sim::DovraDevice*>(
        &machine->AddModel(std::make_unique<sim::DovraDevice>(kAt, model_params)));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }
  void StartMachine(u16 device_id) { StartMachine(nlohmann::json{{"device_id", device_id}}); }

  // The real open of function `function`; the handle is released at the
  // end of the test.
  NAL_STATUS Open(u32 flags = 0, u32 function = 0) {
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(function);
    NAL_ADAPTER_HANDLE handle = nullptr;
    const NAL_STATUS status = NalInitializeAdapter(LocationOf(at), nullptr, &handle, flags);
    handle_ = handle;
    return status;
  }
  void StartAndOpen(u16 device_id, u32 flags = 0) {
    StartMachine(device_id);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    ASSERT_NE(handle_, nullptr);
  }
  void StartAndOpen(const nlohmann::json& params, u32 flags = 0) {
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    ASSERT_NE(handle_, nullptr);
  }

  // Releases the adapter (when one is open) and stops the library; a test
  // may start another machine after.
  void CloseMachine() {
    if (handle_ != nullptr && _NalIsHandleValid(handle_)) NalReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) NalExitOs();
    started_ = false;
    model_ = nullptr;
  }
  void TearDown() override {
    CloseMachine();
    naltest::NalTest::TearDown();
  }

  NAL_ADAPTER_HANDLE handle() const { return handle_; }
  NAL_ADAPTER_STRUCTURE* adapter() const { return _NalHandleToStructurePtr(handle_); }
  NAL_DOVRA_PRIVATE_DATA* data() const { return _NalDovraGetPrivateData(handle_); }
  struct dovra_hw* hw() const {
    return _NalDovraGetHw(handle_);
  }
  sim::DovraDevice& model() { return *model_; }
  sim::dovra::Port& port(u32 index = 0) { return model_->port(index); }
  sim::RegisterFile& regs(u32 index = 0) { return model_->registers(index); }
  sim::PciDevice& function(u32 index = 0) { return model_->function(index); }
  u64 NowNs() { return sim::Clock::Get().NowNs(); }

  // The BAR 0 accesses since the last call (tracing must be on).
  std::vector<sim::AccessRecord> Trace(u32 index = 0) {
    std::vector<sim::AccessRecord> records;
    for (const sim::AccessRecord& r : model_->function(index).TakeTrace()) {
      if (r.bar == 0) records.push_back(r);
    }
    return records;
  }

 private:
  sim::DovraDevice* model_ = nullptr;
  NAL_ADAPTER_HANDLE handle_ = nullptr;
  bool started_ = false;
};

}  // namespace dovramodule
