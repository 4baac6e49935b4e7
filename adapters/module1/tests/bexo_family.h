// The Bexo family in the family test bed: its device model at its location
// and its board table. The module and test-set tests take their boards
// from here.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>

#include "bexo_i.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/models/bexo.h"
#include "sim/pci.h"

namespace bexofamily {

// One board per PHY kind and generation the module tells apart.
struct Board {
  const char* name;
  u16 device_id;
  u8 revision;
  u32 phy_id;
  bool phy_override;
  u16 subsystem_vendor_id;
  u16 subsystem_id;
};
inline constexpr Board kBoards[] = {
    {"CopperRev8", nalids::BexoDeviceId(0, 0), 8, nalids::bexo::kPlainPhyId, false,
     nalids::kVendorId, 0x0001},
    {"CopperRev5", nalids::BexoDeviceId(0, 1), 5, nalids::bexo::kPlainPhyId, false,
     nalids::kVendorId, 0x0001},
    {"AlternatePhy", nalids::BexoDeviceId(5, 0), 1, nalids::bexo::kAlternatePhyIds[0], true,
     nalids::kVendorId, 0x0001},
    {"Fiber", nalids::BexoDeviceId(3, 0), 2, nalids::bexo::kPlainPhyId, false,
     nalids::bexo::kFiberSubsystemVendorId, nalids::bexo::kFiberSubsystemId},
};

inline constexpr auto BoardName = naltest::BoardName<Board>;

struct Traits {
  using Device = sim::BexoDevice;
  static constexpr const char* kModelName = sim::kBexoModel;
  static constexpr sim::PciAddress kAt{0, 0, 0x14, 0};
  using Board = bexofamily::Board;
  static constexpr std::span<const Board> kBoards{bexofamily::kBoards};
};

inline nlohmann::json BoardParams(const Board& board) {
  return {{"device_id", board.device_id},
          {"revision", board.revision},
          {"phy_id", board.phy_id},
          {"phy_override", board.phy_override},
          {"subsystem_vendor_id", board.subsystem_vendor_id},
          {"subsystem_id", board.subsystem_id}};
}

}  // namespace bexofamily
