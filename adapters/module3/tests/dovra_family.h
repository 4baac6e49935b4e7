// The Dovra family in the family test bed: its device model at its
// location and its board table, one board of each model. The
// hardware-code, module and test-set tests take their boards from here.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "dovra_i.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/models/dovra.h"

namespace dovrafamily {

// One board of each model, with its NAL MAC type and register space.
struct Model {
  const char* name;
  u16 device_id;
  NAL_MAC_TYPE mac;
  u32 register_size = 0;
};
inline constexpr Model kModels[] = {
    {"DovraA", nalids::dovra::kACopper, NAL_DOVRAA, 0x20000},
    {"DovraB", nalids::dovra::kBBackplane[0], NAL_DOVRAB, 0x20000},
    {"DovraC", nalids::dovra::kCCopper[0], NAL_DOVRAC, 0x20000},
    {"DovraD", nalids::dovra::kDBackplane, NAL_DOVRAD, 0x40000},
    {"DovraE", nalids::dovra::kEKr, NAL_DOVRAE, 0x40000},
    {"DovraF", nalids::dovra::kFKr, NAL_DOVRAF, 0x40000},
};

inline constexpr auto ModelName = naltest::BoardName<Model>;

struct Traits {
  using Device = sim::DovraDevice;
  static constexpr const char* kModelName = sim::kDovraModel;
  static constexpr sim::PciAddress kAt{0, 0, 8, 0};
  using Board = dovrafamily::Model;
  static constexpr std::span<const Board> kBoards{kModels};
};

// The module and test-set test beds: a single PCI function unless the
// parameters say otherwise.
struct OneFunctionTraits : Traits {
  static void Complete(nlohmann::json& params) {
    if (!params.contains("functions")) params["functions"] = 1u;
  }
};

}  // namespace dovrafamily
