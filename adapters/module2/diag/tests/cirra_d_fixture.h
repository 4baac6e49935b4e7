// The test bed of the Cirra test set: a simulated machine with one Cirra
// adapter of chosen model parameters, opened as a diagnostics node through
// the library's real open (the installer fills its family test table). The
// model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "cirra_d.h"
#include "cirra_family.h"
#include "cirra_txrx.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "sim/models/cirra.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace cirradiag {

inline constexpr sim::PciAddress kAt = cirrafamily::Traits::kAt;
// Init flags of a node opened as the agent opens one: transmit and
// receive, flash, EEPROM.
inline constexpr u32 kTxRx = 0x80000000;
inline constexpr u32 kAgentFlags = 0x80000000 | 0x40000000 | 0x20000000;

class CirraDiagTest : public naltest::FamilyAdapterTest<cirrafamily::Traits> {
 protected:
  void OpenBoard(nlohmann::json params = nlohmann::json::object(),
                 u16 device_id = nalids::cirra::kDeviceIds[0],
                 const std::function<void()>& before_open = {}) {
    OpenDevice(device_id, params, kAgentFlags, before_open);
  }
  std::vector<u32> Offered() {
    u32 ids[ZARO_MAX_TEST_IDS] = {};
    u32 count = ZARO_MAX_TEST_IDS;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids), NAL_SUCCESS);
    return std::vector<u32>(ids, ids + count);
  }
  ZARO_STATUS Perform(u32 id, void* argument = nullptr) {
    ZARO_EVENT stop = 0;
    char text[80] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, id, &stop, argument, text);
  }
};

}  // namespace cirradiag
