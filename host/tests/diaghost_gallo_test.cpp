// The agent's hardware tests end to end on the default machine's Gallo
// endpoint: diaghost runs the register test (3) and the loopback test (17,
// the switch loopback) through the agent module, the diagnostics library
// and the adapter library, in this process over a machine the test builds
// with the default board, and as the program over a machine file. A healthy
// endpoint passes; one with the fault a test looks for fails it.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "diaghost_board_program.h"
#include "diaghost_family_fixture.h"
#include "family_fixture.h"
#include "gallo_family.h"
#include "nalapi.h"
#include "osl/device.h"
#include "osl/handle.h"
#include "osl/netdrv.h"
#include "sim/models/gallo.h"

namespace diaghostgallo {
namespace {

using nlohmann::json;

// The connection the machine gives the endpoint's location.
const char* const kAdapter = "{5E7C0000-0000-0000-1200-000000000000}";
constexpr uint32_t kHardwareTests[] = {3, 17};

// Byte offset of a register index.
constexpr uint32_t Off(uint32_t index) {
  return index * 4;
}
// The transmit ring address low register of queue 7.
constexpr uint32_t kQueue7TxBaseLow = 0x8000 + 0x40 * 7;
// Register 1 bit 2: switch loopback.
constexpr uint32_t kSwitchLoopbackRegister = 1;
constexpr uint32_t kSwitchLoopbackBit = 0x4;

class DiagHostGalloTest : public diaghosttest::FamilyDiagHostTest<galloFamily::Traits> {};

class DiagHostGalloHealthyTest : public DiagHostGalloTest,
                                 public testing::WithParamInterface<uint32_t> {};

TEST_P(DiagHostGalloHealthyTest, HealthyEndpointPassesTheTest) {
  const std::vector<uint32_t> offered = Offered(kAdapter);
  EXPECT_NE(std::find(offered.begin(), offered.end(), GetParam()), offered.end());
  EXPECT_EQ(Verdict(GetParam(), kAdapter), "passed") << last_run().dump();
}

INSTANTIATE_TEST_SUITE_P(Tests, DiagHostGalloHealthyTest, testing::ValuesIn(kHardwareTests),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Test" + std::to_string(info.param);
                         });

// A stuck bit in a queue base register fails the register test; a switch
// loopback that does not take, or a loopback that drops frames, fails the
// loopback test.
TEST_F(DiagHostGalloTest, StuckQueueBaseBitFailsTheRegisterTest) {
  regs().InjectFault(Off(kQueue7TxBaseLow), sim::RegisterFault{.stuck_at_0 = 0x100});
  EXPECT_EQ(Verdict(3, kAdapter), "failed");
}

TEST_F(DiagHostGalloTest, SwitchLoopbackThatIsNotTakenFailsTheLoopbackTest) {
  regs().InjectFault(Off(kSwitchLoopbackRegister),
                     sim::RegisterFault{.stuck_at_0 = kSwitchLoopbackBit});
  EXPECT_EQ(Verdict(17, kAdapter), "failed");
}

TEST_F(DiagHostGalloTest, LoopbackThatDropsFramesFailsTheLoopbackTest) {
  model().faults().Set("queue.loopback_drops", 500);
  EXPECT_EQ(Verdict(17, kAdapter), "failed");
}

// The link the OS reports for the endpoint's connection is the link the
// endpoint's own link routines give its trained PCIe link, by speed and
// width. The agent's link-speed test counts only 10 Gb/s as the full speed
// of an adapter faster than a gigabit: it passes on a link that gives
// 10 Gb/s and fails on the default board's 8 GT/s x8 (50 Gb/s).
class DiagHostGalloLinkTest : public DiagHostGalloTest {
 protected:
  // The connection's link speed in Mb/s (the OID answers units of 100 b/s).
  static uint32_t OsLinkMbps() {
    osl::Handle h =
        osl::OpenDevice(std::string("\\\\.\\") + kAdapter, osl::kAccessNone, osl::kShareRead);
    EXPECT_NE(h, osl::kInvalidHandle);
    if (h == osl::kInvalidHandle) return 0;
    uint32_t oid = osl::kOidGenLinkSpeed, speed = 0, returned = 0;
    EXPECT_TRUE(osl::DeviceControl(h, osl::kIoctlQueryGlobalStats, &oid, 4, &speed, 4, &returned));
    osl::CloseHandle(h);
    return speed / 10000;
  }
  // The adapter's link speed in Mb/s from its link state's speed bit.
  uint32_t AdapterLinkMbps(bool* up) {
    *up = false;
    if (Open() != NAL_SUCCESS) return 0;
    NAL_LINK_STATE state = {};
    state.Size = sizeof state;
    EXPECT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
    *up = state.LinkEstablished;
    struct Bit {
      u32 bit, mbps;
    } constexpr kBits[] = {{0x20, 1000}, {0x400, 2500},  {0x800, 5000},
                           {0x80, 10000}, {0x1000, 25000}, {0x2000, 50000}};
    for (const Bit& b : kBits)
      if (state.LinkSpeedDuplex == b.bit) return b.mbps;
    return 0;
  }
};

TEST_F(DiagHostGalloLinkTest, ConnectionSpeedIsTheEndpointsLinkSpeed) {
  struct Case {
    uint32_t speed, width;  // 1 2.5 GT/s, 2 5 GT/s, 3 8 GT/s; lanes
    uint32_t mbps;
    const char* verdict;
    const char* message;
  } cases[] = {
      {3, 8, 50000, "failed", "The reason for the lower link speed is unknown."},
      {3, 2, 10000, "passed", "The adapter runs at its full speed."},
      {2, 4, 10000, "passed", "The adapter runs at its full speed."},
      {1, 8, 10000, "passed", "The adapter runs at its full speed."},
      {2, 8, 25000, "failed", "The reason for the lower link speed is unknown."},
      {1, 1, 1000, "failed", "The reason for the lower link speed is unknown."},
      {3, 1, 5000, "failed", "The reason for the lower link speed is unknown."},
      {3, 16, 0, "failed", "The reason for the lower link speed is unknown."},  // no speed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " x" + std::to_string(c.width));
    json params = DefaultBoardParams();
    params["pcie_speed"] = c.speed;
    params["pcie_width"] = c.width;
    params["pcie_max_speed"] = 3u;
    params["pcie_max_width"] = 16u;
    StartMachine(params);
    bool up = false;
    EXPECT_EQ(AdapterLinkMbps(&up), c.mbps);
    EXPECT_EQ(up, c.mbps != 0) << "a width the endpoint does not know gives it no link";
    EXPECT_EQ(OsLinkMbps(), c.mbps);
    CloseMachine();
    EXPECT_EQ(Verdict(32, kAdapter), c.verdict);
    const json& entries = last_run()["result"]["entries"];
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0]["message"], c.message);
  }
}

// The program itself over a machine file holding the default board, and the
// same board with faults.
class DiagHostGalloProgramTest : public diaghosttest::BoardProgramTest {
 protected:
  DiagHostGalloProgramTest()
      : BoardProgramTest("0000:00:12.0", "gallo",
                         json::parse(naltest::DefaultBoardParams(sim::kGalloModel).dump())) {}
};

TEST_F(DiagHostGalloProgramTest, HealthyEndpointPasses) {
  const std::string file = MachineFile("healthy.json", json::array());
  EXPECT_EQ(Verdicts(file, kAdapter, {3, 17}), (std::vector<std::string>{"passed", "passed"}));
}

TEST_F(DiagHostGalloProgramTest, FaultyEndpointFails) {
  const std::string file =
      MachineFile("faulty.json", json::array({{{"name", "queue.loopback_drops"}, {"value", 500}}}));
  EXPECT_EQ(Verdicts(file, kAdapter, {17}), (std::vector<std::string>{"failed"}));
}

}  // namespace
}  // namespace diaghostgallo
