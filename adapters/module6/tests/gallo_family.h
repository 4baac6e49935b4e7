// The Gallo family in the family test bed: its device model at its location
// and its board table (the three physical functions and the virtual
// function).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>

#include "family_fixture.h"
#include "gallo_i.h"
#include "naldevids.h"
#include "sim/models/gallo.h"

namespace gallofamily {

struct Board {
  const char* name;
  u16 device_id;
  NAL_MAC_TYPE mac;
};
inline constexpr Board kBoards[] = {
    {"GalloPf0", nalids::gallo::kPfDeviceIds[0], NAL_GALLO_MAC_PF},
    {"GalloPf1", nalids::gallo::kPfDeviceIds[1], NAL_GALLO_MAC_PF},
    {"GalloPf2", nalids::gallo::kPfDeviceIds[2], NAL_GALLO_MAC_PF},
    {"GalloVf", nalids::gallo::kVfDeviceId, NAL_GALLO_MAC_VF},
};

inline constexpr auto BoardName = naltest::BoardName<Board>;

struct Traits {
  using Device = sim::GalloDevice;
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
    if (!params.contains("device_id")) params["device_id"] = kBoards[0].device_id;
    StartAndOpen(params, flags);
  }
  NAL_GALLO_ADAPTER* gallo() { return _NalGalloGetAdapter(handle()); }
  // A PF register through the model (register index).
  uint32_t Peek(u32 reg) {
    return static_cast<uint32_t>(model().registers().Peek(sim::gallo::Off(reg)));
  }
  void Poke(u32 reg, u32 value) { model().registers().Poke(sim::gallo::Off(reg), value); }
  uint32_t Reg(u32 reg) {
    u32 value = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), reg, &value), NAL_SUCCESS) << std::hex << reg;
    return value;
  }
};

}  // namespace gallofamily
