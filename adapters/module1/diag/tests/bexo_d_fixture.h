// The test bed of the Bexo test set: a simulated machine with one Bexo
// adapter of chosen model parameters, opened as a diagnostics node through
// the library's real open (the installer fills its family test table). The
// model stays reachable.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "bexo_d.h"
#include "bexo_family.h"
#include "bexo_i.h"
#include "family_fixture.h"
#include "nalapi.h"
#include "sim/models/bexo.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace bexodiag {

// Init flags of a node opened as the agent opens one.
inline constexpr u32 kAgentFlags = 0x80000000 | 0x40000000 | 0x20000000;

class BexoDiagTest : public naltest::FamilyAdapterTest<bexofamily::Traits> {
 protected:
  // Opens a node on the board with further model parameters.
  void OpenBoard(const bexofamily::Board& board, nlohmann::json params = nlohmann::json::object(),
                 u32 init_flags = kAgentFlags, const std::function<void()>& before_open = {}) {
    nlohmann::json p = bexofamily::BoardParams(board);
    p.update(params);
    OpenDevice(board.device_id, p, init_flags, before_open);
  }
  void OpenDefault(nlohmann::json params = nlohmann::json::object()) {
    OpenBoard(bexofamily::kBoards[0], params);
  }
  std::vector<u32> Offered(u32 capacity = ZARO_MAX_TEST_IDS, u32* count_out = nullptr) {
    std::vector<u32> ids(ZARO_MAX_TEST_IDS, 0);
    u32 count = capacity;
    EXPECT_EQ(ZaroGetSupportedTests(node(), &count, ids.data()), NAL_SUCCESS);
    if (count_out != nullptr) *count_out = count;
    ids.resize(count < capacity ? count : capacity);
    return ids;
  }
  ZARO_STATUS Perform(u32 id, ZARO_EVENT* stop = nullptr, void* argument = nullptr,
                      char* message = nullptr) {
    ZARO_EVENT local = 0;
    char text[80] = {};
    return ZaroPerformDiagnosticTest(node(), nullptr, 0, id, stop != nullptr ? stop : &local,
                                     argument, message != nullptr ? message : text);
  }
  ZARO_EVENT stop_ = 0;
  // A short run of the lock-step engine's frames.
  static ZARO_TXRX_PARAMETERS ShortRun(u64 packets = 100) {
    ZARO_TXRX_PARAMETERS p = {};
    p.PacketsToSend = packets;
    p.PacketSize = 200;
    p.PacketFormat = 0xFF020000;
    p.ClearStatsCounts = TRUE;
    p.VerifyReceiveData = TRUE;
    p.PacketVerifyPercentage = 100;
    return p;
  }
};

}  // namespace bexodiag
