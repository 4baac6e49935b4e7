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
#include "ambr_pci_models.h"
#include "ambr_phy.h"
#include "ambri_d.h"
#include "ambri_family.h"
#include "ambri_module_fixture.h"
#include "family_fixture.h"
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

inline constexpr sim::PciAddress kAt = ambrifamily::Traits::kAt;

using ambrifamily::Group;
using ambrifamily::GroupName;
using ambrifamily::kGroups;

// The copper PHY each group's hardware code drives (AmbriA has none).
inline sim::ambri::PhyConfig GroupPhy(ambr_mac_type type) {
  using sim::ambri::PhyConfig;
  switch (type) {
    case ambr_AmbriO:
      return PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3);
    case ambr_AmbriP:
      return PhyConfig::Orla(AMBR_PHY_ID_ORLA_A);
    case ambr_AmbriQ:
      return PhyConfig::Wex(AMBR_PHY_ID_WEX);
    case ambr_AmbriR:
    case ambr_AmbriS:
      return PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true);
    case ambr_AmbriT:
    case ambr_AmbriU:
      return PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false);
    case ambr_AmbriV:
    case ambr_AmbriW:
    case ambr_AmbriX:
      return PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYG, false);
    default:
      break;
  }
  if (type == ambr_AmbriAF) return PhyConfig::AmbriPhyF(AMBR_PHY_ID_AMBRIPHYF);
  if (type == ambr_AmbriB) return PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIB);
  if (type == ambr_AmbriC) return PhyConfig::M88(AMBR_PHY_ID_M88_AMBRIC);
  if (type >= ambr_AmbriD && type <= ambr_AmbriF_2) return PhyConfig::M88(AMBR_PHY_ID_M88_AMBRID);
  if (type != ambr_AmbriN) return PhyConfig::Tarn(AMBR_PHY_ID_TARN);
  PhyConfig c = PhyConfig::M88(AMBR_PHY_ID_AMBRIPHYD);
  c.page_selects = {{.address = -1, .reg = 22, .shift = 0}, {.address = -1, .reg = 29, .shift = 0}};
  return c;
}

class AmbriDiagTest : public naltest::FamilyAdapterTest<ambrifamily::Traits> {
 protected:
  // Opens the node; InitFlags 0 opens without transmit and receive.
  // BeforeOpen prepares the model once the machine runs.
  void OpenNode(ambr_mac_type type, u32 init_flags = 0,
                const std::function<void()>& before_open = {}) {
    OpenDevice(AMBR_DEV_ID(type, 0), {}, init_flags, before_open);
  }

  // The board's PHY where the model has none of its own.
  void BeforeNodeOpen() override {
    const u32 type = nalids::AmbriMacTypeOf(model().device_id());
    if (type >= ambr_AmbriY && type <= ambr_AmbriAF && model().own_phy() == nullptr) {
      // These boards carry their copper PHY on the management bus.
      default_phy_ = std::make_unique<sim::ambri::PhyBusModel>();
      default_phy_->AddPhy(sim::ambri::PhyConfig::M88(0x01410DC0));
      model().AttachPhy(default_phy_.get());
    } else if (type >= ambr_AmbriO && type <= ambr_AmbriX && model().own_phy() == nullptr) {
      // The chipset groups' PHY behind the interconnect: tarn_3 below
      // AmbriR, a dn PHY from AmbriR on.
      default_phy_ = std::make_unique<sim::ambri::PhyBusModel>();
      default_phy_->AddPhy(type < ambr_AmbriR
                               ? sim::ambri::PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3)
                               : sim::ambri::PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false));
      model().AttachPhy(default_phy_.get());
    }
  }

  // Closes the node and the library; a test may open another node after.
  void CloseNode() {
    CloseMachine();
    if (has_model()) model().AttachPhy(nullptr);
  }
  void TearDown() override {
    CloseNode();
    naltest::NalTest::TearDown();
  }

 private:
  std::unique_ptr<sim::ambri::PhyBusModel> default_phy_;
};

}  // namespace ambridiag
