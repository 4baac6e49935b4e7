// EEE of the chipset-integrated groups against a link partner: the low-power
// idle enables of the AmbriPhyG PHY follow what both ends advertise (100 Mb/s
// only with a full-duplex 100 Mb/s partner), the partner's abilities are
// kept, and the PCS status's latched LPI bits are cleared by the read.
#include "ambri_chipset_fixture.h"

namespace ambri_chipset_eee_test {
namespace {

using namespace ambrichipsettest;
using sim::ambri::PhyConfig;

constexpr u8 kLpiReg = 20;
constexpr u16 kLpiEnables = AMBR_LPI_CTRL_100_ENABLE | AMBR_LPI_CTRL_1000_ENABLE;

class ChipsetEeeTest : public ChipsetTest {
 protected:
  void StartBoard(ambr_mac_type type, u32 phy_id) {
    const PhyConfig phy = PhyConfig::Dn(phy_id, false);
    Start(AMBR_DEV_ID(type, 0), nlohmann::json::object(), &phy);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
  sim::ambri::Phy& phy() { return *phy_; }
};

struct EeeCase {
  const char* name;
  u16 advertised;  // this PHY's EEE advertisement
  u16 partner_eee;
  bool partner_100_full;
  u16 lpi;   // enables written
  u16 kept;  // the partner's abilities as the record keeps them
};

const EeeCase kEeeCases[] = {
    {"BothSpeeds", 0x0006, 0x0006, true, kLpiEnables, 0x0006},
    {"PartnerOnly1000", 0x0006, 0x0004, true, AMBR_LPI_CTRL_1000_ENABLE, 0x0004},
    {"AdvertisedOnly100", 0x0002, 0x0006, true, AMBR_LPI_CTRL_100_ENABLE, 0x0006},
    // 100 Mb/s EEE needs a full-duplex 100 Mb/s partner: dropped from the
    // kept abilities.
    {"PartnerHalfDuplex", 0x0006, 0x0002, false, 0, 0x0000},
    {"PartnerWithoutEee", 0x0006, 0x0000, true, 0, 0x0000},
};

class ChipsetEeeCaseTest : public ChipsetEeeTest, public testing::WithParamInterface<EeeCase> {};

TEST_P(ChipsetEeeCaseTest, LowPowerIdleFollowsBothEndsAbilities) {
  const EeeCase& c = GetParam();
  StartBoard(ambr_AmbriV, AMBR_PHY_ID_AMBRIPHYG);
  sim::LinkPartner partner;
  partner.eee = c.partner_eee;
  if (!c.partner_100_full) partner.abilities = sim::kAbility10Half | sim::kAbility100Half;
  phy().SetPartner(partner);
  phy().SetEmi(AMBR_EMI_EEE_ADVERTISEMENT, c.advertised);
  // Stale enables and latched LPI bits from before.
  phy().Set(kLpiPage, kLpiReg, 0x0003 | kLpiEnables);
  phy().SetEmi(AMBR_EMI_EEE_PCS_STATUS, 0x0C00);
  NalDelayMilliseconds(3000);  // autonegotiation done
  ASSERT_EQ(ambr_set_eee_AmbriR(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kLpiPage, kLpiReg), 0x0003 | c.lpi);
  EXPECT_EQ(hw()->dev_spec.AmbriO.eee_lp_ability, c.kept);
  EXPECT_EQ(phy().Emi(AMBR_EMI_EEE_PCS_STATUS) & 0x0C00, 0);
}

INSTANTIATE_TEST_SUITE_P(Partners, ChipsetEeeCaseTest, testing::ValuesIn(kEeeCases),
                         [](const testing::TestParamInfo<EeeCase>& info) {
                           return std::string(info.param.name);
                         });

// Only the AmbriPhyG generation has the low-power idle control: the other
// dn PHYs are left alone.
TEST_F(ChipsetEeeTest, OtherPhysAreLeftAlone) {
  StartBoard(ambr_AmbriT, AMBR_PHY_ID_AMBRIPHYC);
  sim::LinkPartner partner;
  partner.eee = 0x0006;
  phy().SetPartner(partner);
  phy().Set(kLpiPage, kLpiReg, 0x1234);
  EXPECT_EQ(ambr_set_eee_AmbriR(hw()), AMBR_SUCCESS);
  EXPECT_EQ(phy().Get(kLpiPage, kLpiReg), 0x1234);
}

}  // namespace
}  // namespace ambri_chipset_eee_test
