// The Gallo family in the family test bed: its device model at the
// family's location and its board table, one board per device ID (the
// three PFs and the VF). The module and test-set tests take their boards
// from here.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>

#include "family_fixture.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/models/gallo.h"

namespace galloFamily {

inline constexpr u16 kPf = nalids::gallo::kPfDeviceIds[0];
inline constexpr u16 kVf = nalids::gallo::kVfDeviceId;

struct Board {
  const char* name;
  u16 device_id;
  bool vf;
};
inline constexpr Board kBoards[] = {
    {"Pf0", nalids::gallo::kPfDeviceIds[0], false},
    {"Pf1", nalids::gallo::kPfDeviceIds[1], false},
    {"Pf2", nalids::gallo::kPfDeviceIds[2], false},
    {"Vf", nalids::gallo::kVfDeviceId, true},
};

inline constexpr auto BoardName = naltest::BoardName<Board>;

// The model as the test bed places it: from the machine description's
// parameters.
class Device : public sim::GalloDevice {
 public:
  Device(const sim::PciAddress& at, sim::Params& params)
      : sim::GalloDevice(at, sim::gallo::ConfigFrom(params)) {}
};

struct Traits {
  using Device = galloFamily::Device;
  static constexpr const char* kModelName = sim::kGalloModel;
  static constexpr sim::PciAddress kAt{0, 0, 0x12, 0};
  using Board = galloFamily::Board;
  static constexpr std::span<const Board> kBoards{galloFamily::kBoards};
};

}  // namespace galloFamily
