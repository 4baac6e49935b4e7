// The Elvo family in the family test bed: its device model at its location
// and its board table. The module and test-set tests take their boards
// from here.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "elvo_i.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/models/elvo.h"
#include "sim/pci.h"

namespace elvofamily {

// One board per PHY kind the module tells apart.
struct Board {
  const char* name;
  u16 device_id;
  u32 phy_type;
};
inline constexpr Board kBoards[] = {
    {"ExternalPhy4", nalids::kElvoDeviceIds[0], 4},
    {"ExternalPhy8", nalids::kElvoDeviceIds[1], 8},
    {"Clause22Phy2", nalids::kElvoDeviceIds[0], 2},
    {"InternalPhy1", nalids::kElvoDeviceIds[0], 1},
};

inline constexpr auto BoardName = naltest::BoardName<Board>;

struct Traits {
  using Device = sim::ElvoDevice;
  static constexpr const char* kModelName = sim::kElvoModel;
  static constexpr sim::PciAddress kAt{0, 0, 0x18, 0};
  using Board = elvofamily::Board;
  static constexpr std::span<const Board> kBoards{elvofamily::kBoards};
};

inline nlohmann::json BoardParams(const Board& board) {
  return {{"device_id", board.device_id}, {"phy_type", board.phy_type}};
}

// The indexed accesses a window trace shows: each index write to a pair
// followed by its data access.
struct IndexedAccess {
  u32 pair;
  u32 index;
  bool write;
  u32 value;
  bool operator==(const IndexedAccess&) const = default;
};

inline std::vector<IndexedAccess> IndexedAccesses(const std::vector<sim::AccessRecord>& trace) {
  std::vector<IndexedAccess> out;
  u32 index[sim::elvo::kPairs] = {};
  for (const sim::AccessRecord& r : trace) {
    for (u32 n = 0; n < sim::elvo::kPairs; ++n) {
      const bool write = r.kind == sim::AccessKind::kMmioWrite;
      if (r.offset == sim::elvo::PairIndex(n) && write) index[n] = static_cast<u32>(r.value);
      if (r.offset == sim::elvo::PairData(n)) {
        out.push_back({n, index[n], write, static_cast<u32>(r.value)});
      }
    }
  }
  return out;
}

}  // namespace elvofamily
