// External loopback against the model's plug: the plug is the PHY's link
// partner (its own advertisement comes back, any forced mode runs) and the
// DMA engine returns every frame sent while the link is up.
#include <cstring>
#include <memory>
#include <string>

#include "ambri_d_fixture.h"
#include "sim/models/ambri_dma.h"

namespace ambridiag {
namespace {

constexpr u32 kPhyId = 0x01410DC0;

class PlugTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {
 protected:
  // A copper PHY on the management bus; with a plug fitted the MAC reports
  // the link the PHY makes with it.
  void Open(bool plug) {
    OpenNode(GetParam().type, ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC, [&] {
      phy_bus_ = std::make_unique<sim::ambri::PhyBusModel>();
      sim::ambri::Phy& phy = phy_bus_->AddPhy(sim::ambri::PhyConfig::M88(kPhyId));
      phy.SetPartner({.connected = plug, .loopback_plug = plug});
      model().AttachPhy(phy_bus_.get());
      model().dma().SetExternalPlug(plug);
      model().SetLink(plug, 1000);
    });
  }
  std::unique_ptr<sim::ambri::PhyBusModel> phy_bus_;
};

TEST(PlugPhyTest, LinkComesUpAtTheModeThePhyRuns) {
  struct Case {
    const char* mode;
    u16 control;        // PHY register 0
    u16 advertisement;  // register 4 (10/100 abilities and pause)
    u16 gigabit;        // register 9
    u32 speed;          // 0: no link
  };
  const Case cases[] = {
      {"autonegotiated, 1000 advertised", 0x1200, 0x05E1, 0x0200, 1000},
      {"autonegotiated, 100 at most", 0x1200, 0x0581, 0x0000, 100},
      {"forced 100 full", 0x2100, 0x01E1, 0x0200, 100},
      {"forced 10 full", 0x0100, 0x01E1, 0x0200, 10},
  };
  for (const Case& c : cases) {
    for (bool plug : {true, false}) {
      sim::ambri::Phy phy(sim::ambri::PhyConfig::M88(kPhyId));
      phy.SetPartner({.connected = plug, .loopback_plug = plug});
      phy.Write(1, 4, c.advertisement);
      phy.Write(1, 9, c.gigabit);
      phy.Write(1, 0, c.control);
      sim::Clock::Get().SleepForNs(5'000'000'000);
      u16 status = 0;
      ASSERT_TRUE(phy.Read(1, 1, &status));
      ASSERT_TRUE(phy.Read(1, 1, &status));  // latched low: the second read is current
      EXPECT_EQ((status & 0x4) != 0, plug && c.speed != 0) << c.mode << " plug " << plug;
      if (!plug || !(c.control & 0x1000)) continue;
      // The partner's abilities are the PHY's own advertisement.
      u16 partner = 0;
      ASSERT_TRUE(phy.Read(1, 5, &partner));
      EXPECT_EQ(partner & 0x0DE0, c.advertisement & 0x0DE0) << c.mode;
    }
  }
}

TEST_P(PlugTest, FramesComeBackOnlyWithThePlug) {
  for (bool plug : {false, true}) {
    Open(plug);
    char message[81] = "";
    const ZARO_STATUS status =
        _ZaroAmbriExternalLoopbackAtSpeed(node(), 1000, 10, message, nullptr);
    const ZARO_HARDWARE_STATS& stats = node()->HardwareStats;
    if (!plug) {
      EXPECT_EQ(status, ZARO_AMBRI_NO_LINK);
      EXPECT_EQ(stats.PacketsReceived, 0u);
      EXPECT_STREQ(message, "External Loopback Test failed loopback at 1000Mbps.\n");
      // A line that does not fit after what the message holds empties it.
      const std::string held(60, 'x');
      memcpy(message, held.c_str(), held.size() + 1);
      EXPECT_EQ(_ZaroAmbriExternalLoopbackAtSpeed(node(), 1000, 10, message, nullptr),
                ZARO_AMBRI_NO_LINK);
      EXPECT_STREQ(message, "");
    } else {
      EXPECT_EQ(status, NAL_SUCCESS);
      EXPECT_EQ(stats.PacketsReceived, 10u);
      EXPECT_EQ(stats.DataComparesPassed, 10u);
      // The family's whole test: every speed of its table at the plug.
      u32 counts[4] = {5, 5, 5, 5};
      ZARO_EVENT stop = 0;
      EXPECT_EQ(slots().ZaroFuncTestExternalLoopback(node(), counts, message, &stop), NAL_SUCCESS);
      EXPECT_STREQ(message, "");
    }
    CloseNode();
  }
}

constexpr Group kCopperGroups[] = {
    {"AmbriI", ambr_AmbriI, 20},   {"AmbriL", ambr_AmbriL, 31},   {"AmbriO", ambr_AmbriO, 50},
    {"AmbriZ", ambr_AmbriZ, 62},   {"AmbriAA", ambr_AmbriAA, 64}, {"AmbriAD", ambr_AmbriAD, 68},
    {"AmbriAF", ambr_AmbriAF, 70},
};
INSTANTIATE_TEST_SUITE_P(Groups, PlugTest, testing::ValuesIn(kCopperGroups), GroupName);

}  // namespace
}  // namespace ambridiag
