// The Ambri PHY's link over the shared cable: the pairs decide whether and
// how fast the link comes up, the status register reports the cable, and a
// board built with a copper PHY hands its cable to the port.
#include <gtest/gtest.h>

#include "ambri_model_fixture.h"
#include "sim/clock.h"
#include "sim/models/ambri_phy.h"
#include "sim/models/cable.h"

namespace ambrimodel {
namespace {

using sim::Cable;
using sim::CableSpec;
using sim::FarEnd;
using sim::PairFault;
using sim::ambri::Phy;
using sim::ambri::PhyConfig;

constexpr uint32_t kM88Id = 0x01410C50;
constexpr uint64_t kSettleNs = 3'000'000'000;

struct Sample {
  bool up;
  uint32_t speed;
  uint16_t status17;  // m88 register 17
};

Sample Settle(Phy& phy) {
  sim::Clock::Get().SleepForNs(kSettleNs);
  Sample s{};
  const Phy::Link l = phy.Resolve();
  s.up = l.up;
  s.speed = l.speed;
  EXPECT_TRUE(phy.Read(1, 17, &s.status17));
  return s;
}

TEST(AmbriCableLink, LinkFollowsTheCable) {
  sim::WaitsOnlyScope waits_only;
  const struct {
    const char* name;
    CableSpec spec;
    bool downshift;
    bool up;
    uint32_t speed;
    bool downshifted;
  } cases[] = {
      {"healthy", CableSpec::Healthy(30), true, true, 1000, false},
      {"open pair 0", CableSpec::Healthy(30).WithFault(0, PairFault::kOpen, 12), true, false, 0,
       false},
      {"short pair 1", CableSpec::Healthy(30).WithFault(1, PairFault::kShort, 5), true, false, 0,
       false},
      {"open pair 2, downshift on", CableSpec::Healthy(30).WithFault(2, PairFault::kOpen, 12),
       true, true, 100, true},
      {"short pair 3, downshift off", CableSpec::Healthy(30).WithFault(3, PairFault::kShort, 12),
       false, false, 0, false},
      {"mismatch pair 0", CableSpec::Healthy(30).WithFault(0, PairFault::kMismatch, 9), true,
       true, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Phy phy(PhyConfig::M88(kM88Id));
    Cable cable("cable", c.spec);
    phy.SetCable(&cable);
    phy.SetDownshiftEnabled(c.downshift);
    const Sample s = Settle(phy);
    EXPECT_EQ(s.up, c.up);
    EXPECT_EQ(s.speed, c.speed);
    EXPECT_EQ((s.status17 & 0x0400) != 0, c.up);            // link
    EXPECT_EQ((s.status17 & 0x0020) != 0, c.downshifted);   // downshift
  }
}

TEST(AmbriCableLink, FarEndWiringAndLengthReachTheStatus) {
  sim::WaitsOnlyScope waits_only;
  Phy phy(PhyConfig::M88(kM88Id));
  Cable cable("cable", CableSpec::Healthy(30));
  phy.SetCable(&cable);
  Sample s = Settle(phy);
  ASSERT_TRUE(s.up);
  EXPECT_EQ(s.status17 & 0x0380, 0);  // under 50 m: index 0
  EXPECT_EQ(s.status17 & 0x0042, 0);  // straight, polarity normal

  // The cable changes under a running link: the link restarts, the status
  // reads the new cable.
  CableSpec spec = CableSpec::Healthy(120);
  spec.wiring = {1, 0, 3, 2};
  spec.pairs[1].polarity_reversed = true;
  cable.Set(spec);
  uint16_t status1 = 0;
  ASSERT_TRUE(phy.Read(1, 1, &status1));
  EXPECT_EQ(status1 & 0x0004, 0);  // latched low
  s = Settle(phy);
  EXPECT_TRUE(s.up);
  EXPECT_EQ((s.status17 >> 7) & 7, 3);  // 110 to 140 m
  EXPECT_NE(s.status17 & 0x0040, 0);    // MDI-X
  EXPECT_NE(s.status17 & 0x0002, 0);    // polarity reversed

  cable.SetFarEnd(FarEnd::kNothing);
  EXPECT_FALSE(Settle(phy).up);
  // A loopback plug: the PHY meets its own advertisement.
  cable.SetFarEnd(FarEnd::kLoopbackPlug);
  s = Settle(phy);
  EXPECT_TRUE(s.up);
  EXPECT_EQ(s.speed, 1000u);
  // A forced 1000 Mb/s mode needs all four pairs.
  cable.Set(CableSpec::Healthy(30).WithFault(3, PairFault::kOpen, 20));
  phy.Write(1, 0, 0x0140);  // forced 1000 full
  EXPECT_FALSE(Settle(phy).up);
  phy.Write(1, 0, 0x2100);  // forced 100 full
  s = Settle(phy);
  EXPECT_TRUE(s.up);
  EXPECT_EQ(s.speed, 100u);
}

TEST_F(AmbriModelTest, CopperBoardHandsItsCableToThePort) {
  machine_ = sim::LoadMachine(R"({"pci": [{"location": "0000:00:06.0", "model": "ambri",
      "params": {"phy": "m88", "phy_id": "0x01410C50"},
      "cable": {"length": 40, "pairs": [{"fault": "open", "distance": 12}]}}]})");
  auto* device = dynamic_cast<sim::AmbriDevice*>(machine_->ModelAt(kAt));
  ASSERT_NE(device, nullptr);
  ASSERT_NE(device->cable(), nullptr);
  EXPECT_EQ(device->own_phy()->phy().cable(), device->cable());
  EXPECT_EQ(machine_->DeviceAt(kAt)->network_port()->cable(), device->cable());
  EXPECT_EQ(device->cable()->Echo(0), (sim::CableEcho{PairFault::kOpen, 12}));
  // The named faults reach the same cable.
  device->faults().Set("cable.pair3_short", 7);
  EXPECT_EQ(device->cable()->Echo(3), (sim::CableEcho{PairFault::kShort, 7}));
  Wait(kSettleNs);
  EXPECT_FALSE(device->own_phy()->phy().Resolve().up);
}

}  // namespace
}  // namespace ambrimodel
