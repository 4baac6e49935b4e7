// The Gallo family in the family test bed: its device model at the
// family's location and its board table, one board per device ID (the
// three PFs and the VF). The module and test-set tests take their boards
// from here.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>

#include "family_fixture.h"
#include "gallo_i.h"
#include "nalapi.h"
#include "naldevids.h"
#include "sim/models/gallo.h"

namespace gallofamily {

inline constexpr u16 kPf = nalids::gallo::kPfDeviceIds[0];
inline constexpr u16 kVf = nalids::gallo::kVfDeviceId;

struct Board {
  const char* name;
  u16 device_id;
  bool vf;
  NAL_MAC_TYPE mac;
};
inline constexpr Board kBoards[] = {
    {"Pf0", nalids::gallo::kPfDeviceIds[0], false, NAL_GALLO_MAC_PF},
    {"Pf1", nalids::gallo::kPfDeviceIds[1], false, NAL_GALLO_MAC_PF},
    {"Pf2", nalids::gallo::kPfDeviceIds[2], false, NAL_GALLO_MAC_PF},
    {"Vf", nalids::gallo::kVfDeviceId, true, NAL_GALLO_MAC_VF},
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
  using Device = gallofamily::Device;
  static constexpr const char* kModelName = sim::kGalloModel;
  static constexpr sim::PciAddress kAt{0, 0, 0x12, 0};
  using Board = gallofamily::Board;
  static constexpr std::span<const Board> kBoards{gallofamily::kBoards};
};

// The machine with one Gallo endpoint, opened through the library's real
// open.
class GalloTest : public naltest::FamilyAdapterTest<Traits> {
 protected:
  static constexpr u32 kTxRx = NAL_GALLO_INIT_TXRX;

  // A PF with the model's parameters (device ID of the first PF unless
  // given), opened with Flags.
  void OpenPf(nlohmann::json params = nlohmann::json::object(), u32 flags = kTxRx) {
    if (!params.contains("device_id")) params["device_id"] = kPf;
    StartAndOpen(params, flags);
  }
  NAL_GALLO_ADAPTER* gallo() { return _NalGalloGetAdapter(handle()); }
  // A PF register through the model (register index).
  uint32_t Peek(u32 reg) {
    return static_cast<uint32_t>(model().registers().Peek(sim::gallo::Off(reg)));
  }
  void Poke(u32 reg, u32 value) { model().registers().Poke(sim::gallo::Off(reg), value); }
};

}  // namespace gallofamily

// The name the test set's and the flash tests know the family bed by.
namespace galloFamily = gallofamily;
