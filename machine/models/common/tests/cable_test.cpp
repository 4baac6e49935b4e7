// The shared cable: what a cable test sees per pair, the link modes the
// cable carries, the network driver's report, the named faults and the
// description's cable block.
#include "sim/models/cable.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/description.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/network.h"

namespace sim {
namespace {

constexpr uint16_t kGig = kAbility1000Full | kAbility100Full | kAbility10Full;
constexpr uint16_t kFast = kAbility100Full | kAbility100Half | kAbility10Full | kAbility10Half;

// Takes the spec by value and returns the changed copy, so a table row can build its cable in one
// expression.
CableSpec Crossed(CableSpec spec, std::array<uint8_t, 4> wiring) {
  spec.wiring = wiring;
  return spec;
}
CableSpec FarEndIs(CableSpec spec, FarEnd far_end) {
  spec.far_end = far_end;
  return spec;
}

// One row of the table: a cable and everything that should follow from it. The masks are compared
// only within the abilities offered, so other bits that AbilityMask may return do not matter.
struct Case {
  const char* name;
  CableSpec spec;
  std::array<CableEcho, 4> echoes;
  uint16_t gig_downshift;     // AbilityMask(kGig, downshift on) & kGig
  uint16_t gig_no_downshift;  // AbilityMask(kGig, downshift off) & kGig
  uint16_t fast_no_downshift; // AbilityMask(kFast, downshift off) & kFast
  // Expected PairCheckGood(0) and PairCheckGood(1). An open or short clears the check of its own
  // pair group, while a mismatch or an unplugged end clears neither. Swapping just one group, A
  // with B or C with D, clears only the second check; swapping both is a normal crossover and
  // clears none.
  bool check_ab, check_cd;
  // In the rows below 0 is good, 1 open, 2 short, 3 mismatch, 4 a pair crossed out of its group
  // and 5 too long. Faults on C or D leave it at 0, since 10/100 runs on A and B alone.
  uint32_t fast_code;
};

// Runs each cable through the echoes, the link abilities and the driver's report together, so the
// three views of one spec cannot drift apart. Wiring errors still echo as good pairs at full
// length; they show only in the masks, the checks and the code.
TEST(Cable, EchoesLinkAndReportFollowThePairs) {
  constexpr CableEcho kGood30{PairFault::kGood, 30};
  constexpr CableEcho kOpen30{PairFault::kOpen, 30};
  const Case cases[] = {
      {"healthy", CableSpec::Healthy(30), {kGood30, kGood30, kGood30, kGood30}, kGig, kGig,
       kFast, true, true, 0},
      {"open A at 12", CableSpec::Healthy(30).WithFault(0, PairFault::kOpen, 12),
       {CableEcho{PairFault::kOpen, 12}, kGood30, kGood30, kGood30}, 0, 0, 0, false, true, 1},
      {"short B at 7", CableSpec::Healthy(30).WithFault(1, PairFault::kShort, 7),
       {kGood30, CableEcho{PairFault::kShort, 7}, kGood30, kGood30}, 0, 0, 0, false, true, 2},
      // Pairs C or D only: 100 Mb/s with downshift, no gigabit link without,
      // a 10/100 link either way.
      {"open C at 12", CableSpec::Healthy(30).WithFault(2, PairFault::kOpen, 12),
       {kGood30, kGood30, CableEcho{PairFault::kOpen, 12}, kGood30},
       kAbility100Full | kAbility10Full, 0, kFast, true, false, 0},
      {"short D at 40 on a 50 m cable", CableSpec::Healthy(50).WithFault(3, PairFault::kShort, 40),
       {CableEcho{PairFault::kGood, 50}, CableEcho{PairFault::kGood, 50},
        CableEcho{PairFault::kGood, 50}, CableEcho{PairFault::kShort, 40}},
       kAbility100Full | kAbility10Full, 0, kFast, true, false, 0},
      // A mismatch reflects but keeps the link.
      {"mismatch A at 20", CableSpec::Healthy(30).WithFault(0, PairFault::kMismatch, 20),
       {CableEcho{PairFault::kMismatch, 20}, kGood30, kGood30, kGood30}, kGig, kGig, kFast, true,
       true, 3},
      // The nearer of two faults on A and B decides the 10/100 code.
      {"short A at 9, open B at 3",
       CableSpec::Healthy(30).WithFault(0, PairFault::kShort, 9).WithFault(1, PairFault::kOpen, 3),
       {CableEcho{PairFault::kShort, 9}, CableEcho{PairFault::kOpen, 3}, kGood30, kGood30}, 0, 0,
       0, false, true, 1},
      // Unplugged: open at the length on every pair, no link.
      {"unplugged", FarEndIs(CableSpec::Healthy(30), FarEnd::kNothing),
       {kOpen30, kOpen30, kOpen30, kOpen30}, 0, 0, 0, true, true, 1},
      {"unplugged with a nearer fault",
       FarEndIs(CableSpec::Healthy(30).WithFault(2, PairFault::kShort, 4), FarEnd::kNothing),
       {kOpen30, kOpen30, CableEcho{PairFault::kShort, 4}, kOpen30}, 0, 0, 0, true, false, 1},
      {"loopback plug", FarEndIs(CableSpec::Healthy(30), FarEnd::kLoopbackPlug),
       {kGood30, kGood30, kGood30, kGood30}, kGig, kGig, kFast, true, true, 0},
      // A crossover cable is a good cable; a pair crossed out of its group
      // is not.
      {"crossover", Crossed(CableSpec::Healthy(30), {1, 0, 3, 2}),
       {kGood30, kGood30, kGood30, kGood30}, kGig, kGig, kFast, true, true, 0},
      {"B crossed with C", Crossed(CableSpec::Healthy(30), {0, 2, 1, 3}),
       {kGood30, kGood30, kGood30, kGood30}, 0, 0, 0, false, false, 4},
      // C and D swapped alone: the PHY corrects it, the driver reports it.
      {"C and D swapped", Crossed(CableSpec::Healthy(30), {0, 1, 3, 2}),
       {kGood30, kGood30, kGood30, kGood30}, kGig, kGig, kFast, true, false, 0},
      {"A and B swapped", Crossed(CableSpec::Healthy(30), {1, 0, 2, 3}),
       {kGood30, kGood30, kGood30, kGood30}, kGig, kGig, kFast, true, false, 0},
      {"too long for 10/100", CableSpec::Healthy(130),
       {CableEcho{PairFault::kGood, 130}, CableEcho{PairFault::kGood, 130},
        CableEcho{PairFault::kGood, 130}, CableEcho{PairFault::kGood, 130}},
       kGig, kGig, kFast, true, true, 5},
      // A fault beyond the length reads at the length.
      {"fault past the end", CableSpec::Healthy(30).WithFault(3, PairFault::kOpen, 90),
       {kGood30, kGood30, kGood30, kOpen30}, kAbility100Full | kAbility10Full, 0, kFast, true,
       false, 0},
  };
  for (const Case& c : cases) {
    // Names the row in any failure, since all rows share the expectations below.
    SCOPED_TRACE(c.name);
    Cable cable("cable", c.spec);
    for (int pair = 0; pair < 4; ++pair) {
      EXPECT_EQ(cable.Echo(pair), c.echoes[static_cast<size_t>(pair)]) << "pair " << pair;
    }
    // Downshift matters when only C or D is broken: offering gigabit, 100 and 10 then leaves 100
    // and 10 with it on and nothing with it off.
    EXPECT_EQ(cable.AbilityMask(kGig, true) & kGig, c.gig_downshift);
    EXPECT_EQ(cable.AbilityMask(kGig, false) & kGig, c.gig_no_downshift);
    EXPECT_EQ(cable.AbilityMask(kFast, false) & kFast, c.fast_no_downshift);
    EXPECT_EQ(cable.PairCheckGood(0), c.check_ab);
    EXPECT_EQ(cable.PairCheckGood(1), c.check_cd);
    EXPECT_EQ(cable.FastTestCode(), c.fast_code);
  }
}

// The cable can lower a port's link but not raise it: an open C turns 1000 Mb/s into 100, while a
// link already at 100 half duplex passes unchanged. An open A takes the link down altogether.
TEST(Cable, LimitsThePortsLink) {
  const LinkStatus gig{true, 1000, true};
  const struct {
    const char* name;
    CableSpec spec;
    // base is the link the port would have without the cable's limits, want what is left of it.
    // Empty braces stand for a link that is down.
    LinkStatus base, want;
  } cases[] = {
      {"healthy", CableSpec::Healthy(30), gig, gig},
      {"down stays down", CableSpec::Healthy(30), {}, {}},
      {"open A", CableSpec::Healthy(30).WithFault(0, PairFault::kOpen, 12), gig, {}},
      {"open C", CableSpec::Healthy(30).WithFault(2, PairFault::kOpen, 12), gig, {true, 100, true}},
      {"open C at 100", CableSpec::Healthy(30).WithFault(2, PairFault::kOpen, 12),
       {true, 100, false}, {true, 100, false}},
      {"mismatch B", CableSpec::Healthy(30).WithFault(1, PairFault::kMismatch, 12), gig, gig},
      {"unplugged", FarEndIs(CableSpec::Healthy(30), FarEnd::kNothing), gig, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LinkStatus got = Cable("cable", c.spec).Limit(c.base);
    EXPECT_EQ(got.up, c.want.up);
    EXPECT_EQ(got.speed_mbps, c.want.speed_mbps);
    EXPECT_EQ(got.full_duplex, c.want.full_duplex);
  }
}

// The far end decides what the port sees as its partner, starting from the configured one: a
// loopback plug counts as connected and sets its own flag, and an unplugged end disconnects a
// partner that was configured as connected.
TEST(Cable, FarEndShapesThePartner) {
  LinkPartner configured;
  configured.abilities = kAbility100Full;
  Cable cable;
  EXPECT_TRUE(cable.Partner(configured).connected);
  EXPECT_FALSE(cable.Partner(configured).loopback_plug);
  EXPECT_EQ(cable.Partner(configured).abilities, kAbility100Full);
  cable.SetFarEnd(FarEnd::kLoopbackPlug);
  EXPECT_TRUE(cable.Partner(configured).connected);
  EXPECT_TRUE(cable.Partner(configured).loopback_plug);
  cable.SetFarEnd(FarEnd::kNothing);
  EXPECT_FALSE(cable.Partner(configured).connected);
  // No cable end, no partner, whatever the port was given.
  configured.connected = false;
  cable.SetFarEnd(FarEnd::kPartner);
  EXPECT_FALSE(cable.Partner(configured).connected);
}

TEST(Cable, PolarityCrossoverAndListeners) {
  Cable cable;
  int changes = 0;
  cable.AddListener([&] { ++changes; });
  EXPECT_FALSE(cable.AnyPolarityReversed());
  EXPECT_FALSE(cable.Crossover());
  // Polarity belongs to one pair: reversing pair 2 sets the cable-wide answer but leaves pair 1 as
  // it was.
  cable.SetPair(2, {.polarity_reversed = true});
  EXPECT_TRUE(cable.AnyPolarityReversed());
  EXPECT_TRUE(cable.PolarityReversed(2));
  EXPECT_FALSE(cable.PolarityReversed(1));
  // Swapping A and B alone is enough to count as a crossover, although PairCheckGood(1) fails for
  // such a cable.
  cable.SetWiring({1, 0, 2, 3});
  EXPECT_TRUE(cable.Crossover());
  cable.SetLength(80);
  EXPECT_EQ(cable.LengthMetres(), 80u);
  // One notification for each of SetPair, SetWiring and SetLength; the queries in between add
  // none.
  EXPECT_EQ(changes, 3);
}

// Drives the cable through the fault registry by name. The names start with the cable's own name,
// and the value given to Set is the distance in metres.
TEST(Cable, NamedFaultsSetAndClearPairs) {
  Cable cable("cable", CableSpec::Healthy(40));
  FaultRegistry faults;
  cable.AddFaults(faults);
  int changes = 0;
  cable.AddListener([&] { ++changes; });

  faults.Set("cable.pair2_short", 15);
  EXPECT_EQ(cable.Echo(2), (CableEcho{PairFault::kShort, 15}));
  faults.Set("cable.pair0_open", 500);  // beyond the cable: at its end
  EXPECT_EQ(cable.Echo(0), (CableEcho{PairFault::kOpen, 40}));
  // Clearing another kind leaves the pair's fault.
  faults.Clear("cable.pair2_open");
  EXPECT_EQ(cable.Echo(2).kind, PairFault::kShort);
  faults.Clear("cable.pair2_short");
  EXPECT_EQ(cable.Echo(2), (CableEcho{PairFault::kGood, 40}));

  // Pair 0 is repaired first, so that the unplugged echo checked on pair 1 comes from the far end
  // alone.
  faults.Clear("cable.pair0_open");
  faults.Set("cable.unplugged");
  EXPECT_EQ(cable.far_end(), FarEnd::kNothing);
  EXPECT_EQ(cable.Echo(1), (CableEcho{PairFault::kOpen, 40}));
  // With gigabit on offer and downshift allowed, an unplugged cable still leaves no ability at
  // all.
  EXPECT_EQ(cable.AbilityMask(kGig, true), 0);
  faults.Clear("cable.unplugged");
  EXPECT_EQ(cable.far_end(), FarEnd::kPartner);
  // Matches the seven Set and Clear calls above, counting the clear of pair2_open that left the
  // short in place.
  EXPECT_EQ(changes, 7);

  Cable second("cable1");
  second.AddFaults(faults);  // a second port's cable beside the first
  EXPECT_TRUE(faults.Has("cable1.pair3_mismatch"));
}

// The cable block of a description, on an Ambri copper board.
std::string Machine(const std::string& entry_tail) {
  return R"({"pci": [{"location": "0000:00:06.0", "model": "ambri",
                      "params": {"phy": "m88", "phy_id": "0x01410C50"})" +
         entry_tail + "}]}";
}

// Loads a full description and compares the whole resulting spec, then checks that the port
// reports the same cable to a driver. The tail lists only three pairs, so the fourth shows what an
// absent one gets.
TEST(CableDescription, BlockSetsThePortsCable) {
  auto m = LoadMachine(Machine(R"(, "cable": {"length": 75, "far_end": "loopback_plug",
      "wiring": "BADC", "pairs": [{}, {"fault": "short", "distance": 12},
                                  {"fault": "mismatch", "distance": 30, "polarity_reversed": true}]})"));
  NetworkPort* port = m->DeviceAt({0, 0, 6, 0})->network_port();
  ASSERT_NE(port, nullptr);
  ASSERT_NE(port->cable(), nullptr);
  CableSpec want = CableSpec::Healthy(75)
                       .WithFault(1, PairFault::kShort, 12)
                       .WithFault(2, PairFault::kMismatch, 30);
  want.pairs[2].polarity_reversed = true;
  want.pairs[0].fault_metres = 75;  // a pair without a distance: the length
  want.pairs[3].fault_metres = 0;   // a pair not listed keeps the defaults
  // The letters name pairs A to D as 0 to 3, so "BADC" becomes 1, 0, 3, 2.
  want.wiring = {1, 0, 3, 2};
  want.far_end = FarEnd::kLoopbackPlug;
  EXPECT_EQ(port->cable()->spec(), want);

  CableReport report;
  ASSERT_TRUE(port->ReportCable(&report));
  EXPECT_EQ(report.length_metres, 75u);
  EXPECT_TRUE(report.polarity_reversed);
  // The short on pair B fails the first check and gives code 2. The mismatch and reversed polarity
  // on pair C leave the second check good.
  EXPECT_FALSE(report.pairs_ab_good);
  EXPECT_TRUE(report.pairs_cd_good);
  EXPECT_EQ(report.fast_test_code, 2u);
}

// Each bad block must be refused with an error that holds the path of the offending field, list
// index included. Misspelled and unknown keys are refused too, not ignored. Lengths of 0 and 1001
// are out of range, and the wiring must use each of the capitals A to D once. A distance of 21 on
// a 20 m cable is an error here, while a spec built in code reads such a fault at the cable's end.
TEST(CableDescription, BadBlocksNameTheirField) {
  const struct {
    const char* tail;
    const char* field;
  } cases[] = {
      {R"(, "cable": {"length": 0})", "pci[0].cable.length"},
      {R"(, "cable": {"length": 1001})", "pci[0].cable.length"},
      {R"(, "cable": {"far_end": "switch"})", "pci[0].cable.far_end"},
      {R"(, "cable": {"wiring": "ABCA"})", "pci[0].cable.wiring"},
      {R"(, "cable": {"wiring": "ABC"})", "pci[0].cable.wiring"},
      {R"(, "cable": {"wiring": "abcd"})", "pci[0].cable.wiring"},
      {R"(, "cable": {"pairs": [{}, {}, {}, {}, {}]})", "pci[0].cable.pairs"},
      {R"(, "cable": {"pairs": [{"fault": "broken"}]})", "pci[0].cable.pairs[0].fault"},
      {R"(, "cable": {"length": 20, "pairs": [{"fault": "open", "distance": 21}]})",
       "pci[0].cable.pairs[0].distance"},
      {R"(, "cable": {"pairs": [{"fualt": "open"}]})", "pci[0].cable.pairs[0].fualt"},
      {R"(, "cable": {"lenght": 20})", "pci[0].cable.lenght"},
      {R"(, "more_cables": [{}])", "pci[0].more_cables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    try {
      LoadMachine(Machine(c.tail));
      // Reached only if loading did not throw. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const MachineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  // A function without a copper port has no cable.
  try {
    // Even an empty cable block is refused: its presence counts, not its contents. The message
    // must give both the path and the reason.
    LoadMachine(R"({"pci": [{"location": "0000:00:06.0", "model": "ambri",
                             "params": {"phy": "none"}, "cable": {}}]})");
    ADD_FAILURE() << "accepted";
  } catch (const MachineError& e) {
    EXPECT_NE(std::string(e.what()).find("pci[0].cable"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no copper port"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sim
