// The Harrox family in the family test bed: its device model at its
// location and its board table (the one model, with a large and a small
// shadow RAM).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "family_fixture.h"
#include "harrox_common.h"
#include "harrox_controlq.h"
#include "harrox_hw.h"
#include "harrox_i.h"
#include "harrox_nvm.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "naldevids.h"
#include "nalmodule.h"
#include "sim/models/harrox.h"

namespace harroxfamily {

struct Board {
  const char* name;
  unsigned nvm_size_code;  // shadow RAM of 512 << code words
};
inline constexpr Board kBoards[] = {
    {"Harrox4K", 3},
    {"Harrox512", 0},
};

struct Traits {
  using Device = sim::HarroxDevice;
  static constexpr const char* kModelName = sim::kHarroxModel;
  static constexpr sim::PciAddress kAt{0, 0, 0x10, 0};
  using Board = harroxfamily::Board;
  static constexpr std::span<const Board> kBoards{harroxfamily::kBoards};
};

inline constexpr u32 kAdminQ = 0x10000000;
inline constexpr u32 kEeprom = 0x20000000;

class HarroxTest : public naltest::FamilyAdapterTest<Traits> {
 protected:
  void SetUp() override {
    naltest::FamilyAdapterTest<Traits>::SetUp();
    sim::Clock::Get().SetVirtual(true);
  }
  void OpenBoard(u32 flags, const nlohmann::json& params = nlohmann::json::object()) {
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  struct harrox_hw* hw() {
    return _NalHarroxGetHw(handle());
  }
  // Device-DMA blocks in use on the machine.
  size_t machine_dma_blocks() { return model().machine()->dma().BlocksInUse(); }
  // The commands the firmware took since the last call, by opcode.
  std::vector<sim::aq::LoggedCommand> Commands(u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (const sim::aq::LoggedCommand& c : model().firmware().Log()) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
};

}  // namespace harroxfamily
