// The Bexo test set's cable slots (MAC types 0x1000F and 0x10010): the orla
// PHY's cable quality and TDR test on the Bexo PHY model's cable test,
// through the library's entries and test 13.
#include <cstring>
#include <string>

#include "bexo_d_fixture.h"
#include "sim/models/phy_cable_test.h"

namespace bexodiag {
namespace {

using Fault = sim::PairFault;

class BexoCable : public BexoDiagTest {
 protected:
  // The board with its cable (the model's cable part).
  void Open(u32 phy_id, const sim::CableSpec& cable) {
    OpenDefault({{"phy_id", phy_id}, {"phy_override", true}});
    model().cable().Set(cable);
  }
};

sim::CableSpec Cable(int pair, Fault fault, u32 metres, u32 length = 50) {
  sim::CableSpec c = sim::CableSpec::Healthy(length);
  if (pair >= 0) c.WithFault(pair, fault, metres);
  return c;
}

TEST_F(BexoCable, QualityAndTdrOnBothCableMacTypes) {
  struct Case {
    const char* name;
    sim::CableSpec cable;
    u32 quality, cable_status, distance, count, pair0;
    ZARO_STATUS tdr;
    const char* text;
  };
  const Case cases[] = {
      {"good", Cable(-1, Fault::kGood, 0), 9, 0, 0, 0, 0, 0, "earlier"},
      {"pair0_open_12m", Cable(0, Fault::kOpen, 12), 0, 2, 12, 1, 2, 0xC86B6010,
       "TDR Test located problem: Open\n"},
      {"pair1_short_40m", Cable(1, Fault::kShort, 40), 0, 1, 40, 1, 1, 0xC86B6010,
       "TDR Test located problem: Short\n"},
      // Pairs 2 and 3 carry nothing at 10/100 Mb/s.
      {"pair3_open", Cable(3, Fault::kOpen, 5), 9, 0, 0, 0, 0, 0, "earlier"},
  };
  for (const u32 phy : {nalids::bexo::kCablePhyIdF, nalids::bexo::kCablePhyId10}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (phy == nalids::bexo::kCablePhyIdF ? " F" : " 10"));
      Open(phy, c.cable);
      u32 quality = 77;
      ZARO_CABLE_DETAILS d;
      std::memset(&d, 0xEE, sizeof(d));
      EXPECT_EQ(ZaroGetCableQuality(node(), &quality, &d), 0u);
      EXPECT_EQ(quality, c.quality);
      EXPECT_EQ(d.CableStatus, c.cable_status);
      EXPECT_EQ(d.FaultDistance, c.distance);
      EXPECT_EQ(d.FaultCount, c.count);
      EXPECT_EQ(d.Pair[0].PairStatus, c.pair0);
      EXPECT_EQ(d.Pair[0].PairDistance, c.distance);
      // The routine leaves the PHY's control and special registers as it
      // found them.
      EXPECT_EQ(model().phy().Peek(28), 0u);
      char text[80] = "earlier";
      EXPECT_EQ(Perform(13, nullptr, nullptr, text), c.tdr);
      EXPECT_STREQ(text, c.text);
      CloseMachine();
    }
  }
}

// A record is needed: the second run reads the first run's CableStatus.
TEST_F(BexoCable, NoRecordIsRefused) {
  Open(nalids::bexo::kCablePhyIdF, Cable(-1, Fault::kGood, 0));
  u32 quality = 0;
  EXPECT_EQ(ZaroGetCableQuality(node(), &quality, nullptr), 1u);
}

}  // namespace
}  // namespace bexodiag
