// The test bed of "a machine with one adapter of this family": the minimal
// machine plus the family's device model at the family's location (and a
// second one where the family's test bed asks for it), the library started,
// the adapter opened through the library's real open (module claim, the
// module's initialize, the operations table) or as a diagnostics node, and
// everything released at the end. The model stays reachable for faults and
// peeks, its BAR 0 accesses through the trace.
//
// A family's traits give:
//   using Device = sim::<Family>Device;      the device model
//   static constexpr const char* kModelName; its name in machine descriptions
//   static constexpr sim::PciAddress kAt;    the adapter's location
//   using Board = ...; kBoards[];            the family's board table (rows
//                                            with a `name`)
// and, where a test bed differs:
//   static constexpr sim::PciAddress kSecondAt;  a second adapter, same board
//   static void Complete(nlohmann::json&);       defaults of model parameters
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "nal_test_support.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "naldevice.h"
#include "nallibrary.h"
#include "nalopen.h"
#include "nalos.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/pci.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

// The diagnostics node steps, where the diagnostics library is on the path.
#if __has_include("zaroapi.h")
#include "zaroapi.h"
#define NALTEST_FAMILY_NODES 1
#endif

namespace naltest {

// The library's name of a PCI location.
inline NAL_DEVICE_LOCATION LocationOf(const sim::PciAddress& a) {
  NAL_DEVICE_LOCATION location = {};
  location.Pci.Location = NalMakePciLocation(a.segment, a.bus, a.device, a.function);
  return location;
}

// The case name of a board table row.
template <class Row>
std::string BoardName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// The model parameters of the default machine's board of a model ({} when
// the default machine has none).
inline nlohmann::json DefaultBoardParams(const char* model) {
  for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
    if (std::string(adapter.model) == model) return nlohmann::json::parse(adapter.params);
  }
  return nlohmann::json::object();
}

template <class Traits, class Base = NalTest>
class FamilyAdapterTest : public Base {
 public:
  using FamilyDevice = typename Traits::Device;
  using FamilyBoard = typename Traits::Board;
  static constexpr std::span<const FamilyBoard> kFamilyBoards = Traits::kBoards;
  static constexpr sim::PciAddress kAt = Traits::kAt;
  static constexpr bool kTwoAdapters = requires { Traits::kSecondAt; };

 protected:
  static constexpr u32 kMaxFunctions = 4;

  // The minimal machine plus the family's adapter(s) with the model's
  // parameters, installed; the library is not started. `before_install`
  // sees the machine before it is installed.
  void InstallMachine(nlohmann::json params,
                      const std::function<void(sim::SimMachine&)>& before_install = {}) {
    if (!params.is_object()) params = nlohmann::json::object();
    if constexpr (requires { Traits::Complete(params); }) Traits::Complete(params);
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine(layout_);
    models_[0] = PlaceModel(*machine, kAt, params);
    if constexpr (kTwoAdapters) models_[1] = PlaceModel(*machine, Traits::kSecondAt, params);
    if (before_install) before_install(*machine);
    sim::Machine::Install(std::move(machine));
  }
  // The same, and the library started.
  void StartMachine(const nlohmann::json& params,
                    const std::function<void(sim::SimMachine&)>& before_install = {}) {
    InstallMachine(params, before_install);
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }
  void StartMachine(u16 device_id) { StartMachine(nlohmann::json{{"device_id", device_id}}); }

  // The real open of function `function` of the first adapter; the handle
  // is released at the end of the test.
  NAL_STATUS Open(u32 flags = 0, u32 function = 0) {
    sim::PciAddress at = kAt;
    at.function = static_cast<uint8_t>(function);
    NAL_ADAPTER_HANDLE handle = nullptr;
    const NAL_STATUS status = NalInitializeAdapter(LocationOf(at), nullptr, &handle, flags);
    handles_.at(function) = handle;
    last_ = function;
    return status;
  }
  void StartAndOpen(u16 device_id, u32 flags = 0) {
    StartAndOpen(nlohmann::json{{"device_id", device_id}}, flags);
  }
  void StartAndOpen(const nlohmann::json& params, u32 flags = 0) {
    StartMachine(params);
    if (!started_) return;
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    ASSERT_NE(handle(), nullptr);
  }

#ifdef NALTEST_FAMILY_NODES
  // Opens the adapter at `at` as a diagnostics node (the installer fills
  // its family test table); InitFlags 0 opens without transmit and receive.
  ADAPTER_NODE* OpenNodeAt(const sim::PciAddress& at, u32 init_flags) {
    const NAL_DEVICE_LOCATION location = LocationOf(at);
    NAL_DEVICE device = {};
    EXPECT_EQ(NalGetDeviceInformation(location, &device), NAL_SUCCESS);
    auto node = std::make_unique<ADAPTER_NODE>();
    const ZARO_STATUS status =
        ZaroInitializeAdapterNode(location, &device, 1, init_flags, node.get());
    EXPECT_EQ(status, NAL_SUCCESS);
    EXPECT_NE(node->AdapterHandle, nullptr);
    if (status != NAL_SUCCESS || node->AdapterHandle == nullptr) return nullptr;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
  }
  // Opens the adapter as a node on a board of the given device ID and
  // further model parameters (faults); BeforeOpen prepares the model once
  // the machine runs.
  void OpenDevice(u16 device_id, nlohmann::json params = nlohmann::json::object(),
                  u32 init_flags = 0, const std::function<void()>& before_open = {}) {
    if (!params.is_object()) params = nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    if (!started_) return;
    BeforeNodeOpen();
    if (before_open) before_open();
    ASSERT_NE(OpenNodeAt(kAt, init_flags), nullptr);
  }
  void CloseNodes() {
    for (std::unique_ptr<ADAPTER_NODE>& n : nodes_) {
      if (n->AdapterHandle != nullptr) ZaroReleaseAdapter(n.get());
    }
    nodes_.clear();
  }
  ADAPTER_NODE* node(size_t index = 0) {
    return index < nodes_.size() ? nodes_[index].get() : nullptr;
  }
  ZARO_FAMILY_TESTS& slots() {
    return nodes_.at(0)->FamilyTests;
  }
#endif

  // The layout of the machines the test starts next (the default one unless
  // set; e.g. a DMA arena above 4 GiB).
  void SetMachineLayout(const sim::MachineLayout& layout) { layout_ = layout; }

  // The step of OpenDevice between the started machine and the node's open.
  virtual void BeforeNodeOpen() {}

  // Releases what is open and stops the library; a test may start another
  // machine after.
  void CloseMachine() {
#ifdef NALTEST_FAMILY_NODES
    CloseNodes();
#endif
    for (NAL_ADAPTER_HANDLE& h : handles_) {
      if (h != nullptr && _NalIsHandleValid(h)) NalReleaseAdapter(h);
      h = nullptr;
    }
    last_ = 0;
    if (started_) NalExitOs();
    started_ = false;
  }
  void TearDown() override {
    CloseMachine();
    Base::TearDown();
  }

  // The default machine's board of this family: its model parameters.
  static nlohmann::json DefaultBoardParams() {
    return naltest::DefaultBoardParams(Traits::kModelName);
  }
  static NAL_DEVICE_LOCATION Location() {
    return LocationOf(kAt);
  }

  // The handle of the first node, else of the function opened last.
  NAL_ADAPTER_HANDLE handle() const {
#ifdef NALTEST_FAMILY_NODES
    if (!nodes_.empty()) return nodes_[0]->AdapterHandle;
#endif
    return handles_[last_];
  }
  NAL_ADAPTER_STRUCTURE* adapter() const {
    return _NalHandleToStructurePtr(handle());
  }
  // The handle of a function of the first adapter, opened with Open.
  NAL_ADAPTER_HANDLE function_handle(u32 function) const {
    return handles_.at(function);
  }
  bool started() const {
    return started_;
  }
  FamilyDevice& model(u32 adapter = 0) {
    return *models_.at(adapter);
  }
  bool has_model() const {
    return models_[0] != nullptr;
  }
  sim::RegisterFile& regs() {
    return model().registers();
  }
  u64 NowNs() {
    return sim::Clock::Get().NowNs();
  }

  // The BAR 0 accesses of a function of the first adapter since the last
  // call (tracing must be on).
  std::vector<sim::AccessRecord> Trace(u32 function = 0) {
    std::vector<sim::AccessRecord> records;
    for (const sim::AccessRecord& r : model().function(function).TakeTrace()) {
      if (r.bar == 0) records.push_back(r);
    }
    return records;
  }

 private:
  static FamilyDevice* PlaceModel(sim::SimMachine& machine, const sim::PciAddress& at,
                                  const nlohmann::json& params) {
    sim::Params model_params(params, Traits::kModelName);
    return static_cast<FamilyDevice*>(
        &machine.AddModel(std::make_unique<FamilyDevice>(at, model_params)));
  }

  sim::MachineLayout layout_{};
  std::array<FamilyDevice*, 2> models_{};
  std::array<NAL_ADAPTER_HANDLE, kMaxFunctions> handles_{};
  u32 last_ = 0;
#ifdef NALTEST_FAMILY_NODES
  std::vector<std::unique_ptr<ADAPTER_NODE>> nodes_;
#endif
  bool started_ = false;
};

}  // namespace naltest
