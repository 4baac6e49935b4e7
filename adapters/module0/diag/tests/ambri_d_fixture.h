// The test bed of the Ambri test set: a simulated machine with one Ambri
// adapter of a chosen model group, opened as a diagnostics node through the
// library's real open (the installer fills its family test table).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ambr_hw.h"
#include "ambr_phy.h"
#include "ambri_d.h"
#include "ambri_module_fixture.h"
#include "nal_test_support.h"
#include "nalapi.h"
#include "naldevice.h"
#include "naldevids.h"
#include "nallibrary.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/machine.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_phy.h"
#include "sim/sim_machine.h"

namespace ambridiag {

inline constexpr sim::PciAddress kAt{0, 0, 6, 0};

// One model of each group the module serves, with its NAL MAC type.
using ambrimodule::Group;
using ambrimodule::GroupName;
using ambrimodule::kGroups;

class AmbriDiagTest : public naltest::NalTest {
 protected:
  void StartMachine(const nlohmann::json& params) {
    std::unique_ptr<sim::SimMachine> machine = sim::BuildMinimalMachine();
    sim::Params model_params(params, "ambri");
    model_ = static_cast<sim::AmbriDevice*>(
        &machine->AddModel(std::make_unique<sim::AmbriDevice>(kAt, model_params)));
    sim::Machine::Install(std::move(machine));
    ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
    started_ = true;
  }

  // Opens the node; InitFlags 0 opens without transmit and receive.
  // BeforeOpen prepares the model once the machine runs.
  void OpenNode(ambr_mac_type type, u32 init_flags = 0,
                const std::function<void()>& before_open = {}) {
    OpenDevice(AMBR_DEV_ID(type, 0), {}, init_flags, before_open);
  }
  // The same for a given device ID and further model parameters.
  void OpenDevice(u16 device_id, nlohmann::json params, u32 init_flags = 0,
                  const std::function<void()>& before_open = {}) {
    if (!params.is_object()) params = nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    const u32 type = nalids::AmbriMacTypeOf(device_id);
    if (type >= ambr_AmbriY && type <= ambr_AmbriAF && model_->own_phy() == nullptr) {
      // These boards carry their copper PHY on the management bus.
      default_phy_ = std::make_unique<sim::ambri::PhyBusModel>();
      default_phy_->AddPhy(sim::ambri::PhyConfig::M88(0x01410DC0));
      model_->AttachPhy(default_phy_.get());
    } else if (type >= ambr_AmbriO && type <= ambr_AmbriX && model_->own_phy() == nullptr) {
      // The chipset groups' PHY behind the interconnect: tarn_3 below
      // AmbriR, a dn PHY from AmbriR on.
      default_phy_ = std::make_unique<sim::ambri::PhyBusModel>();
      default_phy_->AddPhy(type < ambr_AmbriR
                               ? sim::ambri::PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3)
                               : sim::ambri::PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false));
      model_->AttachPhy(default_phy_.get());
    }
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

  // The default machine's Ambri board: its model parameters.
  static nlohmann::json DefaultBoardParams() {
    for (const sim::DefaultFamilyAdapter& adapter : sim::kDefaultFamilyAdapters) {
      if (std::string(adapter.model) == sim::kAmbriModel)
        return nlohmann::json::parse(adapter.params);
    }
    return nlohmann::json::object();
  }

  // Closes the node and the library; a test may open another node after.
  void CloseNode() {
    if (node_ != nullptr && node_->AdapterHandle != nullptr) ZaroReleaseAdapter(node_.get());
    node_.reset();
    if (started_) NalExitOs();
    started_ = false;
    if (model_ != nullptr) model_->AttachPhy(nullptr);
  }
  void TearDown() override {
    CloseNode();
    naltest::NalTest::TearDown();
  }

  ADAPTER_NODE* node() { return node_.get(); }
  NAL_ADAPTER_HANDLE handle() { return node_->AdapterHandle; }
  ZARO_FAMILY_TESTS& slots() { return node_->FamilyTests; }
  sim::AmbriDevice& model() { return *model_; }
  sim::RegisterFile& regs() { return model_->registers(); }

 private:
  std::unique_ptr<sim::ambri::PhyBusModel> default_phy_;
  sim::AmbriDevice* model_ = nullptr;
  std::unique_ptr<ADAPTER_NODE> node_;
  bool started_ = false;
};

}  // namespace ambridiag
