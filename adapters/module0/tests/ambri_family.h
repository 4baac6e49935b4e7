// The Ambri family in the family test bed: its device model at its
// location and its board table, one model of each group the family serves.
// The hardware-code, module and test-set tests take their boards from here.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>

#include "ambr_hw.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "sim/models/ambri.h"

namespace ambrifamily {

// The first device ID of a hardware-code MAC type.
inline u16 DeviceIdOf(ambr_mac_type type) {
  return AMBR_DEV_ID(type, 0);
}

// One model of each group, with its NAL MAC type; the virtual function
// last.
struct Group {
  const char* name;
  ambr_mac_type type;
  NAL_MAC_TYPE nal;
};
inline constexpr Group kBoards[] = {
    {"AmbriA", ambr_AmbriA, 1},    {"AmbriB", ambr_AmbriB, 3},    {"AmbriD", ambr_AmbriD, 7},
    {"AmbriG", ambr_AmbriG, 11},   {"AmbriI", ambr_AmbriI, 20},   {"AmbriK", ambr_AmbriK, 30},
    {"AmbriL", ambr_AmbriL, 31},   {"AmbriN", ambr_AmbriN, 40},   {"AmbriO", ambr_AmbriO, 50},
    {"AmbriY", ambr_AmbriY, 61},   {"AmbriZ", ambr_AmbriZ, 62},   {"AmbriAA", ambr_AmbriAA, 64},
    {"AmbriAD", ambr_AmbriAD, 68}, {"AmbriAF", ambr_AmbriAF, 70}, {"vf", ambr_vf_AmbriZ, 63},
};
// The physical functions' groups: the module opens them as adapters.
inline constexpr std::span<const Group> kGroups(kBoards, std::size(kBoards) - 1);

inline constexpr auto GroupName = naltest::BoardName<Group>;

struct Traits {
  using Device = sim::AmbriDevice;
  static constexpr const char* kModelName = sim::kAmbriModel;
  static constexpr sim::PciAddress kAt{0, 0, 6, 0};
  using Board = Group;
  static constexpr std::span<const Group> kBoards{ambrifamily::kBoards};
};

}  // namespace ambrifamily
