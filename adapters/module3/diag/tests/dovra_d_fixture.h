// The test bed of the Dovra test set: a simulated machine with one Dovra
// adapter of a chosen device ID and model parameters (faults included),
// opened as a diagnostics node through the library's real open (the
// installer fills its family test table). The model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "dovra_d.h"
#include "dovra_hw.h"
#include "dovra_i.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/dovra.h"
#include "sim/sim_machine.h"

namespace dovradiag {

inline constexpr sim::PciAddress kAt{0, 0, 8, 0};

// Init flags of a node opened for traffic.
inline constexpr u32 kTxRx = 0x80000000;

// One board of each model the installer tells apart, with its MAC type.
struct Model {
  const char* name;
  u16 device_id;
  NAL_MAC_TYPE mac;
};
inline constexpr Model kModels[] = {
    {"DovraA", nalids::dovra::kACopper, NAL_DOVRAA},
    {"DovraB", nalids::dovra::kBBackplane[0], NAL_DOVRAB},
    {"DovraC", nalids::dovra::kCCopper[0], NAL_DOVRAC},
    {"DovraD", nalids::dovra::kDBackplane, NAL_DOVRAD},
    {"DovraE", nalids::dovra::kEKr, NAL_DOVRAE},
    {"DovraF", nalids::dovra::kFKr, NAL_DOVRAF},
};

inline std::string ModelName(const testing::TestParamInfo<Model>& info) {
  return info.param.name;
}

class DovraDiagTest : public naltest::NalTest {
 protected:
  // The minimal machine plus one single-function Dovra adapter at kAt.
  void StartMachine(nlohmann::json params) {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    if (!params.contains("functions")) params["functions"] = 1u;
    sim::Params model_params(params, "dovra");
    model_ = static_cast<sim::DovraDevice*>(
        &machine->AddModel(std::make_unique<sim::DovraDevice>(kAt, model_params)));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }

  // Opens the node on a board with further model parameters (faults);
  // BeforeOpen prepares the model once the machine runs.
  void OpenDevice(u16 device_id, nlohmann::json params = nlohmann::json::object(),
                  u32 init_flags = 0, const std::function<void()>& before_open = {}) {
    if (!params.is_object()) params = nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    if (before_open) before_open();
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location = NalMakePciLocation(kAt.segment, kAt.bus, kAt.device, kAt.function);
    NAL_DEVICE device = {};
    ASSERT_EQ(NalGetDeviceInformation(location, &device), NAL_SUCCESS);
    node_ = std::make_unique<ADAPTER_NODE>();
    ASSERT_EQ(ZaroInitializeAdapterNode(location, &device, 1, init_flags, node_.get()),
              NAL_SUCCESS);
    ASSERT_NE(node_->AdapterHandle, nullptr);
  }

  // The default machine's Dovra board: its model parameters.
  static nlohmann::json DefaultBoardParams() {
    for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
      if (std::string(adapter.model) == "dovra") return nlohmann::json::parse(adapter.params);
    }
    return nlohmann::json::object();
  }

  // Closes the node and the library; a test may open another node after.
  void CloseNode() {
    if (node_ != nullptr && node_->AdapterHandle != nullptr) ZaroReleaseAdapter(node_.get());
    node_.reset();
    if (started_) NalExitOs();
    started_ = false;
    model_ = nullptr;
  }
  void TearDown() override {
    CloseNode();
    naltest::NalTest::TearDown();
  }

  ADAPTER_NODE* node() { return node_.get(); }
  NAL_ADAPTER_HANDLE handle() { return node_->AdapterHandle; }
  ZARO_FAMILY_TESTS& slots() { return node_->FamilyTests; }
  struct dovra_hw* hw() {
    return _NalDovraGetHw(node_->AdapterHandle);
  }
  sim::DovraDevice& model() { return *model_; }
  sim::dovra::Port& port(u32 index = 0) { return model_->port(index); }
  sim::RegisterFile& regs(u32 index = 0) { return model_->registers(index); }
  // The frames port 0 has sent since the last call.
  u64 SentFrames() {
    const u64 now = port().dma_counters().tx_frames;
    const u64 sent = now - sent_mark_;
    sent_mark_ = now;
    return sent;
  }

 private:
  u64 sent_mark_ = 0;
  sim::DovraDevice* model_ = nullptr;
  std::unique_ptr<ADAPTER_NODE> node_;
  bool started_ = false;
};

}  // namespace dovradiag
