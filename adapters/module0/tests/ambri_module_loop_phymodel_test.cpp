// The PHY model's power-down, energy-detect and loopback behaviour the
// module's loopback code and the diagnostics' PHY tests rely on, seen
// through the adapter's management interface.
#include "ambri_module_fixture.h"

namespace ambrimodule {
namespace {

using sim::ambri::LinkPartner;
using sim::ambri::Phy;

class PhyModelTest : public AmbriModuleTest {
 protected:
  Phy& Open() {
    StartAndOpen(DeviceIdOf(ambr_AmbriZ));
    return AttachCopperPhy(0x01410C50);
  }
  u16 Read(u32 reg) {
    u16 value = 0xDEAD;
    EXPECT_EQ(NalReadPhyRegister16(handle(), reg, &value), NAL_SUCCESS) << reg;
    return value;
  }
  void Write(u32 reg, u16 value) {
    EXPECT_EQ(NalWritePhyRegister16(handle(), reg, value), NAL_SUCCESS) << reg;
  }
  void Run(u64 ns) { sim::Clock::Get().SleepForNs(ns); }
  bool LinkUp() {
    Read(1);  // the latched-low read
    return (Read(1) & 0x0004) != 0;
  }
};

TEST_F(PhyModelTest, PoweredDownBusReadsZeroAndComesBackReset) {
  Phy& phy = Open();
  phy.SetPartner(LinkPartner{});
  Run(2'000'000'000);
  ASSERT_TRUE(LinkUp());
  Write(4, 0x0061);
  EXPECT_EQ(Read(2), 0x0141);

  phy_bus().SetPowerDown(true);
  for (u32 reg : {0u, 1u, 2u, 3u, 4u, 17u}) EXPECT_EQ(Read(reg), 0u) << reg;
  Write(4, 0x01E1);  // dropped
  EXPECT_TRUE(phy.powered_down());
  EXPECT_FALSE(phy.Resolve().up);

  phy_bus().SetPowerDown(false);
  EXPECT_EQ(Read(2), 0x0141);
  EXPECT_EQ(Read(4), 0x01E1);  // the power-on value, not the dropped write
  Run(2'000'000'000);
  EXPECT_TRUE(LinkUp());
}

TEST_F(PhyModelTest, MacPowerDownLineCutsThePhyUntilTheDeviceReset) {
  Phy& phy = Open();
  constexpr u32 kCtrlPhyPowerDown = 1u << 24;
  NalWriteMacRegister32(handle(), AMBR_CTRL,
                        NalReadMacRegister32Value(handle(), AMBR_CTRL) | kCtrlPhyPowerDown);
  EXPECT_TRUE(phy.powered_down());
  EXPECT_EQ(Read(2), 0u);
  // The device reset clears the line.
  NalWriteMacRegister32(handle(), AMBR_CTRL, AMBR_CTRL_RST);
  Run(10'000'000);
  EXPECT_FALSE(phy.powered_down());
  EXPECT_EQ(Read(2), 0x0141);
}

TEST_F(PhyModelTest, PowerDownBitDropsTheLinkAndHidesTheOtherRegisters) {
  Phy& phy = Open();
  phy.SetPartner(LinkPartner{});
  Run(2'000'000'000);
  ASSERT_TRUE(LinkUp());
  Write(0, 0x1940);  // power down
  EXPECT_EQ(Read(0), 0x1940);
  EXPECT_EQ(Read(1), 0u);
  EXPECT_EQ(Read(2), 0u);
  EXPECT_FALSE(phy.Resolve().up);
  Write(0, 0x1340);  // power up, restart negotiation
  EXPECT_EQ(Read(2), 0x0141);
  Run(2'000'000'000);
  EXPECT_TRUE(LinkUp());
}

TEST_F(PhyModelTest, EnergyDetectSleepShowsADisconnectedCable) {
  Phy& phy = Open();
  phy.SetPartner(LinkPartner{});
  Write(16, 0x0300);           // energy-detect power-down on
  Write(0, Read(0) | 0x8000);  // a software reset keeps it
  EXPECT_EQ(Read(16), 0x0300);
  EXPECT_EQ(Read(17) & 0x0010, 0u);  // partner there
  phy.SetPartner(LinkPartner{.connected = false});
  EXPECT_NE(Read(17) & 0x0010, 0u);
  Write(16, 0x0000);
  EXPECT_EQ(Read(17) & 0x0010, 0u);

  Write(16, 0x0300);
  phy.HardReset();  // a hardware reset clears it
  EXPECT_EQ(Read(16), 0u);
}

TEST_F(PhyModelTest, ForcedLoopbackLinksWithoutAPartner) {
  Phy& phy = Open();
  phy.SetPartner(LinkPartner{.connected = false});
  Write(0, 0x6100);  // loopback, 100 full, forced
  Run(200'000'000);
  EXPECT_TRUE(LinkUp());
  EXPECT_EQ(phy.Resolve().speed, 100u);
  Write(0, 0x2100);  // out of loopback: the cable is needed again
  Run(200'000'000);
  EXPECT_FALSE(LinkUp());
}

}  // namespace
}  // namespace ambrimodule
