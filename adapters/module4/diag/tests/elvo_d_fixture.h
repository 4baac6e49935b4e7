// The test bed of the Elvo test set: a simulated machine with one Elvo
// adapter (both ports) of chosen model parameters, port 0 opened as a
// diagnostics node through the library's real open (the installer fills
// its family test table). The model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "elvo_d.h"
#include "elvo_eeprom.h"
#include "elvo_family.h"
#include "elvo_i.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "sim/clock.h"
#include "sim/models/elvo.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace elvodiag {

inline constexpr sim::PciAddress kAt = elvofamily::Traits::kAt;
// Init flags of a node opened for traffic, as the agent opens one.
inline constexpr u32 kTxRx = 0x80000000;
inline constexpr u32 kAgentFlags = 0x80000000 | 0x40000000 | 0x20000000;

class ElvoDiagTest : public naltest::FamilyAdapterTest<elvofamily::Traits> {
 protected:
  // Opens port 0 as a node on a board of the given PHY type and further
  // model parameters.
  void OpenBoard(u32 phy_type, nlohmann::json params = nlohmann::json::object(),
                 u32 init_flags = kAgentFlags, const std::function<void()>& before_open = {}) {
    params["phy_type"] = phy_type;
    OpenDevice(nalids::kElvoDeviceIds[0], params, init_flags, before_open);
  }
  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  ZARO_STATUS Perform(u32 id, ZARO_EVENT* stop = nullptr, void* argument = nullptr,
                      char* message = nullptr) {
    ZARO_EVENT local = 0;
    char text[80] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, id, stop != nullptr ? stop : &local,
                                     argument, message != nullptr ? message : text);
  }
};

}  // namespace elvodiag
