// The Bexo model's MDI control and PHY at register level: ready after a few
// polls, the identifiers and the override flag, reset, latched status, and
// the link against the partner, the plug and the PHY's own loopback.
#include "bexo_model.h"

namespace bexomodel {
namespace bexo_phy_test {
namespace {

using namespace sim::bexo;

class BexoPhy : public BexoModelTest {
 protected:
  bool Link() {
    PhyRead(1);
    return (PhyRead(1) & 0x0004) != 0;
  }
};

TEST_F(BexoPhy, ReadyAfterAFewPollsOrNeverWhenFaulted) {
  Write(kMdiControl, 4, kMdiRead | 1u << 21 | 2u << 16);
  for (uint32_t i = 1; i < kMdiPolls; ++i) {
    EXPECT_EQ(Read(kMdiControl, 4) & kMdiReady, 0u) << i;
  }
  EXPECT_NE(Read(kMdiControl, 4) & kMdiReady, 0u);
  device_->faults().Set("phy.mdi_never_ready");
  Write(kMdiControl, 4, kMdiRead | 1u << 21 | 2u << 16);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Read(kMdiControl, 4) & kMdiReady, 0u);
}

TEST_F(BexoPhy, IdentifierOverrideFlagAndAddress) {
  Build({{"phy_id", nalids::bexo::kCablePhyIdF}, {"phy_override", true}});
  EXPECT_EQ(PhyRead(2), nalids::bexo::kCablePhyIdF >> 16);
  EXPECT_EQ(PhyRead(3), nalids::bexo::kCablePhyIdF & 0xFFFF);
  EXPECT_EQ(PhyRead(27) & 0x8000, 0x8000);
  PhyWrite(27, 0x0004);
  EXPECT_EQ(PhyRead(27), 0x8004) << "LED bits read back, the flag stays";
  EXPECT_EQ(PhyRead(2, 0), 0xFFFF) << "nothing at address 0 on copper";
  Build({{"subsystem_vendor_id", nalids::bexo::kFiberSubsystemVendorId},
         {"subsystem_id", nalids::bexo::kFiberSubsystemId}});
  EXPECT_EQ(PhyRead(2, 0), nalids::bexo::kPlainPhyId >> 16) << "the fiber adapter's PHY at 0";
  EXPECT_EQ(PhyRead(2, 1), 0xFFFF);
}

// Link and auto-negotiation complete are latched low: the first read after
// a drop shows it, the next the line.
TEST_F(BexoPhy, LatchedStatusAndResolvedMode) {
  EXPECT_EQ(PhyRead(1) & 0x0024, 0) << "the latch starts low";
  EXPECT_EQ(PhyRead(1) & 0x0024, 0x0024);
  EXPECT_EQ(PhyRead(16) & 3, kCode100Full);
  EXPECT_NE(PhyRead(5), 0) << "partner ability";
  device_->phy().SetLinkPartner(false);
  EXPECT_FALSE(Link());
  device_->phy().SetLinkPartner(true);
  EXPECT_EQ(PhyRead(1) & 0x0004, 0) << "the drop is still latched";
  EXPECT_EQ(PhyRead(1) & 0x0004, 0x0004);
}

TEST_F(BexoPhy, LinkModes) {
  struct Case {
    const char* what;
    nlohmann::json params;
    uint16_t control;
    uint16_t advert;
    bool up;
    uint16_t code;
  } cases[] = {
      {"autoneg all against 100 full", {}, 0x1200, 0x01E1, true, kCode100Full},
      {"autoneg 10 only", {}, 0x1200, 0x0061, true, kCode10Full},
      {"autoneg against 10 half partner",
       {{"partner_speed", 10u}, {"partner_full_duplex", false}}, 0x1200, 0x01E1, true, kCode10Half},
      {"autoneg 100 only against a 10 partner", {{"partner_speed", 10u}}, 0x1200, 0x0181, false, 0},
      {"forced 100 full", {}, 0x2100, 0x01E1, true, kCode100Full},
      {"forced 10 half", {}, 0x0000, 0x01E1, true, kCode10Half},
      {"forced 100 against a 10 partner", {{"partner_speed", 10u}}, 0x2100, 0x01E1, false, 0},
      {"no partner", {{"link_partner", false}}, 0x1200, 0x01E1, false, 0},
      {"no partner, plug at 100 forced",
       {{"link_partner", false}, {"loopback_plug", true}}, 0x2000, 0x01E1, true, kCode100Half},
      {"no partner, PHY loopback 10 full", {{"link_partner", false}}, 0x4100, 0x01E1, true,
       kCode10Full},
  };
  for (const Case& c : cases) {
    Build(c.params.is_null() ? nlohmann::json::object() : c.params);
    PhyWrite(4, c.advert);
    PhyWrite(0, c.control);
    EXPECT_EQ(Link(), c.up) << c.what;
    if (c.up) {
      EXPECT_EQ(PhyRead(16) & 3, c.code) << c.what;
    }
  }
}

// A reset restores control and the latches; the advertisement written
// before it stays (auto-negotiation restarts with it).
TEST_F(BexoPhy, ResetRestoresControlAndAlternatePairReportsInRegister17) {
  PhyWrite(4, 0x0021);
  PhyWrite(0, 0x4000);
  PhyWrite(0, 0x9000);
  EXPECT_EQ(PhyRead(4), 0x0021);
  EXPECT_EQ(PhyRead(0), 0x3100);
  EXPECT_EQ(PhyRead(1) & 0x0004, 0) << "latched low by the reset";
  EXPECT_EQ(PhyRead(16) & 3, kCode10Half) << "negotiated with the kept advertisement";
  Build({{"phy_id", nalids::bexo::kAlternatePhyIds[1]}});
  const uint16_t r17 = PhyRead(17);
  EXPECT_NE(r17 & 0x0400, 0) << "link";
  EXPECT_EQ((r17 >> 13) & 3, kCode100Full);
}

TEST_F(BexoPhy, LinkChangeIndicationIsWriteOneToClear) {
  device_->phy().SetLinkPartner(false);
  PhyWrite(0, 0x1200);  // the PHY sees the drop with its next change
  EXPECT_NE(Read(kLinkChange, 4) & kLinkChangeBit, 0u);
  Write(kLinkChange, 4, Read(kLinkChange, 4));
  EXPECT_EQ(Read(kLinkChange, 4) & kLinkChangeBit, 0u);
}

}  // namespace
}  // namespace bexo_phy_test
}  // namespace bexomodel
