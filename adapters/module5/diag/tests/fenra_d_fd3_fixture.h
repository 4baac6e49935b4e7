// The test bed of the Fenra test set's firmware, PHY, protocol-engine and
// virtual-function routines: one Fenra adapter of a chosen board and model
// parameters, opened as a diagnostics node for traffic, the model reachable.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "family_fixture.h"
#include "fenra_d.h"
#include "fenra_family.h"
#include "fenra_i.h"
#include "naladapter.h"
#include "naldebug.h"
#include "naldevids.h"
#include "osl/testing.h"
#include "sim/models/fenra.h"
#include "zaroapi.h"

namespace fenradiag3 {

namespace ids = nalids::fenra;

// A node opened for traffic with NVM and flash access on the PF admin queue.
inline constexpr u32 kTxRx = 0x80000000;
inline constexpr u32 kFlags =
    kTxRx | NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH | NAL_FENRA_INIT_NO_TOOLS_AQ;
inline constexpr u16 kFenraA = nalids::FenraDeviceId(1, 0);
inline constexpr u16 kFenraB = nalids::FenraDeviceId(3, 0);
inline constexpr u16 kQelt = ids::kQeltPhy[0];
inline constexpr u16 kAquantia = ids::kAquantiaPhy[0];

class FenraDiagTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  // The board with its factory NVM image unless the parameters say otherwise.
  void Open(u16 device_id, nlohmann::json params = nlohmann::json::object(),
            const std::function<void()>& before = {}, u32 flags = kFlags) {
    if (!params.contains("factory_nvm")) params["factory_nvm"] = true;
    OpenDevice(device_id, std::move(params), flags, before);
  }
  void Fault(const char* name, u64 value = 1) { model().faults().Set(name, value); }
  // The opcodes the firmware took since the last call.
  std::vector<u16> Opcodes(u16 only = 0) {
    std::vector<u16> out;
    for (const auto& c : model().firmware().Log()) {
      if (only == 0 || c.desc.opcode() == only) out.push_back(c.desc.opcode());
    }
    model().firmware().ClearLog();
    return out;
  }
  // Runs `call` with the debug texts of `mask` collected into *texts.
  template <typename Call>
  auto Printing(u32 mask, std::string* texts, Call call) {
    osl::testing::TakeDebuggerOutput();
    NalSetDebugPrintMask(mask);
    auto result = call();
    NalSetDebugPrintMask(0);
    *texts = osl::testing::TakeDebuggerOutput();
    return result;
  }
};

}  // namespace fenradiag3
