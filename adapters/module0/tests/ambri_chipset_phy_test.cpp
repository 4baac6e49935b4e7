// The PHY set-up of AmbriO to AmbriX against the model: the software flag
// as the PHY lock, identification and its refusals, the accessibility probe
// and the link abilities each PHY kind advertises.
#include "ambri_chipset_fixture.h"

namespace ambri_chipset_phy_test {
namespace {

using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

class PhySetUpTest : public ChipsetTest {
 protected:
  // The board without the set-up run.
  void StartBoard(ambr_mac_type type, const PhyConfig& phy,
                  nlohmann::json params = nlohmann::json::object()) {
    Start(AMBR_DEV_ID(type, 1), std::move(params), &phy);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
  }
  sim::ambri::Phy& phy() { return *phy_; }
};

// The PHY lock is the software flag itself, not the tool variant that never
// fails.
TEST_F(PhySetUpTest, ThePhyLockIsTheSoftwareFlag) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  chipset().SetSoftwareFlagHeld(true);
  EXPECT_EQ(hw()->phy.ops.acquire(hw()), AMBR_ERR_CONFIG);
}

TEST_F(PhySetUpTest, ThePhyLockOfTheLaterGroupsIsTheSoftwareFlag) {
  StartBoard(ambr_AmbriR, PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  chipset().SetSoftwareFlagHeld(true);
  EXPECT_EQ(hw()->phy.ops.acquire(hw()), AMBR_ERR_CONFIG);
}

// A PHY of another maker answering where a dn-generation PHY would is
// refused.
TEST_F(PhySetUpTest, AForeignPhyInTheDnLayoutIsRefused) {
  StartBoard(ambr_AmbriR, PhyConfig::Dn(0x01410C50, false));
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
}

TEST_F(PhySetUpTest, AForeignPhyInTheDnLayoutIsRefusedFromAmbriT) {
  StartBoard(ambr_AmbriV, PhyConfig::Dn(0x01410C50, false));
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
}

// The probe keeps the identifier without its revision and the revision
// apart.
TEST_F(PhySetUpTest, TheProbeSplitsIdentifierAndRevision) {
  StartBoard(ambr_AmbriT, PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC | 3, false));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.id, AMBR_PHY_ID_AMBRIPHYC);
  EXPECT_EQ(hw()->phy.revision, 3u);
  EXPECT_EQ(hw()->phy.type, ambr_phy_AmbriPhyC);
}

// Without valid firmware the probe takes the PHY out of forced SMBus.
TEST_F(PhySetUpTest, TheProbeEndsForcedSmbusInThePhy) {
  StartBoard(ambr_AmbriT, PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false));
  chipset().SetPhyResetAllowed(false);  // no PHY reset wipes the register
  phy().Set(769, 23, 0x0101);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(769, 23), 0x0100);
}

// On AmbriS a PHY answering with another identifier than the one known is
// retried with slow MDIO (given back the lock meanwhile) and read again.
TEST_F(PhySetUpTest, AnUnexpectedIdentifierOnAmbriSIsRetriedWithSlowMdio) {
  StartBoard(ambr_AmbriS, PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYB, true));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  phy().Set(769, 16, 0x0000);
  ASSERT_EQ(hw()->phy.ops.acquire(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(ambr_phy_is_accessible_AmbriR(hw()));
  EXPECT_EQ(phy().Get(769, 16) & AMBR_MDIO_SLOW_MODE, 0);
  hw()->phy.id = AMBR_PHY_ID_AMBRIPHYC;
  EXPECT_TRUE(ambr_phy_is_accessible_AmbriR(hw()));
  hw()->phy.ops.release(hw());
  EXPECT_EQ(phy().Get(769, 16) & AMBR_MDIO_SLOW_MODE, AMBR_MDIO_SLOW_MODE);
  EXPECT_EQ(hw()->phy.id, AMBR_PHY_ID_AMBRIPHYB);
}

// What each PHY kind advertises with the default request: orla has no
// gigabit; tarn_3 and wex do, and wex commits its set-up with a software
// reset.
TEST_F(PhySetUpTest, OrlaAdvertisesNoGigabit) {
  StartBoard(ambr_AmbriP, PhyConfig::Orla(AMBR_PHY_ID_ORLA_A));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  hw()->mac.ops.setup_link(hw());
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x0F);
}

TEST_F(PhySetUpTest, Tarn3AdvertisesGigabit) {
  StartBoard(ambr_AmbriO, PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  hw()->mac.ops.setup_link(hw());
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x2F);
  EXPECT_EQ(phy().Get(0, 9) & 0x0200, 0x0200);
}

TEST_F(PhySetUpTest, WexCommitsItsSetUpWithASoftwareReset) {
  StartBoard(ambr_AmbriQ, PhyConfig::Wex(AMBR_PHY_ID_WEX));
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  const u32 resets = phy().resets();
  hw()->mac.ops.setup_link(hw());
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x2F);
  EXPECT_GT(phy().resets(), resets);
}

}  // namespace
}  // namespace ambri_chipset_phy_test
