// The agent's cable tests end to end over simulated cables: diaghost runs
// the offline cable test (35) and the online cable test (34) through the
// agent module, the core agent, the diagnostics library and the adapter
// library, in this process, on the default machine's cable boards (the
// AmbriAD at 0000:00:0A.0, the Bexo at 0000:00:14.0, the DovraB SFP+ board
// at 0000:00:1A.0) placed at their default locations with the cable or
// signal each case scripts. A healthy cable
// passes; an open, shorted, crossed or unplugged cable fails with the pair
// and its distance; the link comes back as it was.
#include <string>
#include <vector>

#include "diaghost_ambri_fixture.h"
#include "nalapi.h"
#include "nallibrary.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/models/ambri.h"
#include "sim/models/ambri_phy.h"
#include "sim/models/bexo.h"
#include "sim/models/cable.h"
#include "zaroapi.h"
#include "zaroentries.h"

namespace diaghostcable {
namespace {

using nlohmann::json;

constexpr char kAmbriAD[] = "{5E7C0000-0000-0000-0A00-000000000000}";
constexpr char kBexo[] = "{5E7C0000-0000-0000-1400-000000000000}";
constexpr sim::PciAddress kAmbriADAt{0, 0, 0x0A, 0};
constexpr sim::PciAddress kBexoAt{0, 0, 0x14, 0};

// The default machine's two copper cable boards, with the cable given.
std::string Machine(const std::string& ambri_cable, const std::string& bexo_cable) {
  return R"({"pci": [
    {"location": "0000:00:0A.0", "model": "ambri",
     "params": {"device_id": "0xA220", "phy": "m88", "phy_id": "0x01410DC0",
                "nvm_image": "configured"},
     "cable": )" +
         ambri_cable + R"(},
    {"location": "0000:00:14.0", "model": "bexo",
     "params": {"device_id": "0xB000", "revision": 8, "phy_id": "0x0E57B020",
                "phy_override": true},
     "cable": )" +
         bexo_cable + "}]}";
}

constexpr char kHealthy[] = R"({"length": 30})";

// One code entry of a run: its code, passed, and its message (expected
// entries: a part the message holds, "" for any).
struct Entry {
  uint32_t code;
  bool passed;
  std::string message = "";
};

void PrintTo(const Entry& e, std::ostream* os) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", e.code);
  *os << "{" << code << ", " << (e.passed ? "passed" : "failed") << ", \"" << e.message << "\"}";
}

// The run's entries against the expected ones.
void ExpectEntries(const std::vector<Entry>& got, const std::vector<Entry>& want) {
  ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].code, want[i].code) << testing::PrintToString(got);
    EXPECT_EQ(got[i].passed, want[i].passed);
    EXPECT_NE(got[i].message.find(want[i].message), std::string::npos) << got[i].message;
  }
}

class DiagHostCableTest : public diaghostambri::DiagHostRunner {
 protected:
  void Install(const std::string& ambri_cable, const std::string& bexo_cable = kHealthy) {
    sim::Machine::Install(sim::LoadMachine(Machine(ambri_cable, bexo_cable), "cable.json"));
  }
  void TearDown() override {
    sim::Machine::Install(nullptr);
    DiagHostRunner::TearDown();
  }
  static sim::SimMachine& machine() {
    return dynamic_cast<sim::SimMachine&>(sim::Machine::Current());
  }
  static sim::AmbriDevice& ambri() {
    return dynamic_cast<sim::AmbriDevice&>(*machine().ModelAt(kAmbriADAt));
  }
  static sim::BexoDevice& bexo() {
    return dynamic_cast<sim::BexoDevice&>(*machine().ModelAt(kBexoAt));
  }

  // Runs the test; its verdict and entries, and the run's state in *state.
  std::string Run(const char* adapter, uint32_t test, std::vector<Entry>* entries,
                  int* state = nullptr) {
    const std::string verdict = Verdict(test, adapter);
    entries->clear();
    const json& result = last_run()["result"];
    for (const json& e : result["entries"]) {
      entries->push_back(
          {static_cast<uint32_t>(std::stoul(e["code"].get<std::string>(), nullptr, 16)),
           e["passed"].get<bool>(), e["message"].get<std::string>()});
    }
    if (state) *state = result["state"].get<int>();
    return verdict;
  }
};

// ---- The online test (34): the driver's cable OIDs ----

TEST_F(DiagHostCableTest, OnlineTestOnTheGigabitBoardReadsTheCable) {
  const struct {
    const char* name;
    const char* cable;
    const char* verdict;
    std::vector<Entry> entries;
  } cases[] = {
      // Length, polarity, pairs C/D (1039), pairs A/B (1040).
      {"healthy", kHealthy, "passed",
       {{0x0500002A, true, "about 30 meters"}, {0x05000028, true}, {0x05000025, true},
        {0x05000022, true}}},
      {"pair 1 polarity reversed", R"({"length": 55, "pairs": [{}, {"polarity_reversed": true}]})",
       "passed",
       {{0x0500002A, true, "about 55 meters"}, {0x05000029, true}, {0x05000025, true},
        {0x05000022, true}}},
      // Pair 2 open: the link downshifts to 100 Mb/s, the C/D check fails.
      {"pair 2 open", R"({"length": 30, "pairs": [{}, {}, {"fault": "open", "distance": 12}]})",
       "failed",
       {{0x0500002A, true, "about 30 meters"}, {0x05000028, true}, {0x35000026, false},
        {0x05000022, true}}},
      // C and D crossed: the PHY corrects it, the driver reports it.
      {"C and D crossed", R"({"length": 30, "wiring": "ABDC"})", "failed",
       {{0x0500002A, true, "about 30 meters"}, {0x05000028, true}, {0x35000026, false},
        {0x05000022, true}}},
      // No link: the four sub-results fail without a query.
      {"unplugged", R"({"length": 30, "far_end": "none"})", "failed",
       {{0x35000033, false}, {0x35000033, false}, {0x35000033, false},
        {0x35000033, false}}},
      {"pair 0 shorted", R"({"length": 30, "pairs": [{"fault": "short", "distance": 4}]})",
       "failed",
       {{0x35000033, false}, {0x35000033, false}, {0x35000033, false},
        {0x35000033, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.cable);
    std::vector<Entry> entries;
    EXPECT_EQ(Run(kAmbriAD, 34, &entries), c.verdict) << last_run().dump();
    ExpectEntries(entries, c.entries);
  }
}

// The 10/100 board takes the 10/100 path: with link one passed entry and
// no query; without link the driver's 10/100 cable test decides.
TEST_F(DiagHostCableTest, OnlineTestOnTheFastBoardRunsTheDriversCableTest) {
  const struct {
    const char* name;
    const char* cable;
    const char* verdict;
    Entry entry;
  } cases[] = {
      {"healthy", kHealthy, "passed", {0x0500001A, true}},
      {"pair 2 open (not used at 100 Mb/s)",
       R"({"length": 30, "pairs": [{}, {}, {"fault": "open", "distance": 12}]})", "passed",
       {0x0500001A, true}},
      {"unplugged", R"({"length": 30, "far_end": "none"})", "failed", {0x3500001C, false}},
      {"pair 1 shorted", R"({"length": 30, "pairs": [{}, {"fault": "short", "distance": 9}]})",
       "failed", {0x3500001D, false}},
      {"A crossed with C", R"({"length": 30, "wiring": "CBAD"})", "failed",
       {0x3500001F, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(kHealthy, c.cable);
    std::vector<Entry> entries;
    EXPECT_EQ(Run(kBexo, 34, &entries), c.verdict) << last_run().dump();
    ExpectEntries(entries, {c.entry});
  }
}

// ---- The offline test (35): the PHY's own cable test ----

// The AmbriAD's paged m88 test: the quality and the pair entry with the
// fault's distance. The library's open stops the OS's driver, so the agent
// sees no link after its link reset and reports a poor cable as 0x3500002C
// whatever pair failed. The link then comes back with the settings it had,
// as the cable carries it: none over a broken pair A or B, 100 Mb/s over
// a broken pair C or D.
TEST_F(DiagHostCableTest, OfflineTestOnTheGigabitBoardFindsThePairAndDistance) {
  const struct {
    const char* name;
    const char* cable;
    const char* verdict;
    std::vector<Entry> entries;
    uint32_t speed;  // of the link that comes back; 0 none
  } cases[] = {
      {"healthy", kHealthy, "passed",
       {{0x05000030, true, "excellent"}, {0x0500001A, true, "No cable problem"}}, 1000},
      {"pair 0 open at 12 m", R"({"length": 30, "pairs": [{"fault": "open", "distance": 12}]})",
       "failed", {{0x3500002C, false}, {0x35000021, false, " 12 meters"}}, 0},
      {"pair 2 open at 12 m",
       R"({"length": 30, "pairs": [{}, {}, {"fault": "open", "distance": 12}]})", "failed",
       {{0x3500002C, false}, {0x35000021, false, " 12 meters"}}, 100},
      {"pair 1 shorted at 7 m", R"({"length": 30, "pairs": [{}, {"fault": "short", "distance": 7}]})",
       "failed", {{0x3500002C, false}, {0x35000021, false, " 7 meters"}}, 0},
      // Nothing at the far end: every pair open at the cable's length.
      {"unplugged", R"({"length": 45, "far_end": "none"})", "failed",
       {{0x3500002C, false}, {0x35000021, false, " 45 meters"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.cable);
    sim::ambri::Phy& phy = ambri().own_phy()->phy();
    const uint16_t settings[] = {phy.Get(0, 0), phy.Get(0, 4), phy.Get(0, 9)};
    std::vector<Entry> entries;
    int state = 0;
    EXPECT_EQ(Run(kAmbriAD, 35, &entries, &state), c.verdict) << last_run().dump();
    ExpectEntries(entries, c.entries);
    EXPECT_EQ(state, 2);  // ran
    sim::Clock::Get().SleepForNs(3'000'000'000);
    const sim::ambri::Phy::Link link = phy.Resolve();
    EXPECT_EQ(link.up, c.speed != 0);
    EXPECT_EQ(link.speed, c.speed);
    EXPECT_EQ(phy.Get(0, 0) & ~0x8200, settings[0] & ~0x8200);  // reset, restart self-clear
    EXPECT_EQ(phy.Get(0, 4), settings[1]);
    EXPECT_EQ(phy.Get(0, 9), settings[2]);
  }
}

// A cable test that never completes is no cable result: the agent reports
// the failed check with state 3.
TEST_F(DiagHostCableTest, OfflineTestWhoseCableTestNeverCompletes) {
  Install(kHealthy);
  ambri().own_phy()->phy().cable_test()->SetNeverCompletes(true);
  std::vector<Entry> entries;
  int state = 0;
  EXPECT_EQ(Run(kAmbriAD, 35, &entries, &state), "refused") << last_run().dump();
  ExpectEntries(entries, {{0x3500001B, false}, {0x3500001B, false}});
  EXPECT_EQ(state, 3);
}

// A mismatch on a PHY that reports it (the Dornick LSI kinds): quality 7 - n
// and the degraded-pair entry with the pair count.
TEST_F(DiagHostCableTest, OfflineTestReportsAMismatchWhereThePhyDoes) {
  sim::Machine::Install(sim::LoadMachine(R"({"pci": [
    {"location": "0000:00:0A.0", "model": "ambri",
     "params": {"device_id": "0xA180", "phy": "ambriphyc", "phy_id": "0x7E570700",
                "nvm_image": "configured"},
     "cable": {"length": 30, "pairs": [{}, {"fault": "mismatch", "distance": 8}]}}]})"));
  std::vector<Entry> entries;
  EXPECT_EQ(Run(kAmbriAD, 35, &entries), "failed") << last_run().dump();
  ExpectEntries(entries, {{0x0500002E, true, "fair"}, {0x35000032, false, "1 cable pairs"}});
}

// The 10/100 board's orla test.
TEST_F(DiagHostCableTest, OfflineTestOnTheFastBoard) {
  const struct {
    const char* name;
    const char* cable;
    const char* verdict;
    std::vector<Entry> entries;
  } cases[] = {
      {"healthy", kHealthy, "passed",
       {{0x05000030, true, "excellent"}, {0x0500001A, true, "No cable problem"}}},
      {"pair 1 open at 16 m", R"({"length": 30, "pairs": [{}, {"fault": "open", "distance": 16}]})",
       "failed", {{0x3500002D, false}, {0x35000021, false, " 16 meters"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(kHealthy, c.cable);
    std::vector<Entry> entries;
    EXPECT_EQ(Run(kBexo, 35, &entries), c.verdict) << last_run().dump();
    ExpectEntries(entries, c.entries);
  }
}

// ---- The serial link of the DovraB SFP+ board (0000:00:1A.0) ----

constexpr char kDovraSfp[] = "{5E7C0000-0000-0000-1A00-000000000000}";

// The board with the received signal level given.
std::string DovraSfpMachine(int signal_db) {
  return R"({"pci": [{"location": "0000:00:1A.0", "model": "dovra",
     "params": {"device_id": "0xD047", "functions": 1, "nvm_image": "configured",
                "module": "sr", "signal_db": )" +
         std::to_string(signal_db) + "}}]}";
}

// The offline test grades the signal under 1014 (at most 5 on the optical
// scale: "fair" passes, a weak signal is a poor cable) and gives the
// serial link's pair status 5 under 1081, which the agent's table reads as
// unknown: the verdict is failed either way.
TEST_F(DiagHostCableTest, OfflineTestOnTheSerialLinkGradesTheSignal) {
  const struct {
    int signal_db;
    std::vector<Entry> entries;
  } cases[] = {
      {22, {{0x0500002E, true, "fair"}, {0x05000047, false, "unknown"}}},
      {15, {{0x3500002C, false}, {0x05000047, false, "unknown"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_db);
    sim::Machine::Install(sim::LoadMachine(DovraSfpMachine(c.signal_db), "sfp.json"));
    std::vector<Entry> entries;
    int state = 0;
    EXPECT_EQ(Run(kDovraSfp, 35, &entries, &state), "failed") << last_run().dump();
    EXPECT_EQ(state, 2) << "the measurement ran";
    ExpectEntries(entries, c.entries);
  }
}

// The online test reads the driver's cable answers, which the port's
// connection gives whatever the medium: its length and good pair checks.
TEST_F(DiagHostCableTest, OnlineTestOnTheSerialLinkBoard) {
  sim::Machine::Install(sim::LoadMachine(DovraSfpMachine(22), "sfp.json"));
  std::vector<Entry> entries;
  EXPECT_EQ(Run(kDovraSfp, 34, &entries), "passed") << last_run().dump();
  ExpectEntries(entries, {{0x0500002A, true, "meters"}, {0x05000028, true}, {0x05000025, true},
                          {0x05000022, true}});
}

// ---- The library's TDR test (13) through ZaroPerformDiagnosticTest ----

class CableTdrTest : public DiagHostCableTest {
 protected:
  // Test 13 on the node of the board at `at`; its status and message.
  ZARO_STATUS Tdr(const sim::PciAddress& at, std::string* message) {
    EXPECT_EQ(NalInitializeOs(), NAL_SUCCESS);
    NAL_DEVICE_LOCATION location = {};
    location.Pci.Location = NalMakePciLocation(0, at.bus, at.device, at.function);
    ADAPTER_NODE node = {};
    ZARO_STATUS status = ZaroInitializeAdapterNode(
        location, nullptr, 1, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, &node);
    EXPECT_EQ(status, NAL_SUCCESS);
    char text[128] = {};
    if (status == NAL_SUCCESS) {
      ZARO_EVENT stop = 0;
      status = ZaroPerformDiagnosticTest(&node, nullptr, 0, 13, &stop, nullptr, text);
      ZaroReleaseAdapter(&node);
    }
    NalExitOs();
    *message = text;
    return status;
  }
};

TEST_F(CableTdrTest, HealthyCablesPassAndFaultyOnesFailWithThePair) {
  const struct {
    const char* name;
    const char* ambri_cable;
    const char* bexo_cable;
    const sim::PciAddress* at;
    bool passes;
    const char* message;  // a part of the test's message ("" for any)
  } cases[] = {
      {"AmbriAD healthy", kHealthy, kHealthy, &kAmbriADAt, true, ""},
      {"AmbriAD pair 3 open", R"({"length": 30, "pairs": [{}, {}, {}, {"fault": "open", "distance": 20}]})",
       kHealthy, &kAmbriADAt, false, "Cable is OPEN"},
      {"AmbriAD unplugged", R"({"length": 30, "far_end": "none"})", kHealthy, &kAmbriADAt, false,
       "Cable is OPEN"},
      {"Bexo healthy", kHealthy, kHealthy, &kBexoAt, true, ""},
      {"Bexo pair 0 shorted", kHealthy,
       R"({"length": 30, "pairs": [{"fault": "short", "distance": 6}]})", &kBexoAt, false,
       "located problem: Short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.ambri_cable, c.bexo_cable);
    std::string message;
    const ZARO_STATUS status = Tdr(*c.at, &message);
    EXPECT_EQ(status == NAL_SUCCESS, c.passes) << std::hex << status << " " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_LE(message.size(), 80u) << message;
  }
}

}  // namespace
}  // namespace diaghostcable
