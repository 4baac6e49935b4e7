// AmbriY to AmbriAF link, reset and power against the Ambri model: copper
// link per model, the SerDes and SGMII links through the PCS, SerDes power,
// the MAC and device resets, hardware init with the PLL workaround of
// flashless parts, the receive FIFO flush, low-power link-up and the LED
// default.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_server_fixture.h"

namespace ambri_server_AmbriY_link_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;
using sim::ambri::PhyConfig;
using sim::ambri::SerdesPartner;

constexpr u64 kSecondNs = 1'000'000'000;

// Link-up and negotiation take time on the simulation's clock, so a test that expects a change of
// link state sleeps here first, with the time given in nanoseconds.
void Sleep(u64 ns) {
  sim::Clock::Get().SleepForNs(ns);
}

// ---- Copper link per model ----

struct CopperCase {
  const char* name;
  ambr_mac_type type;
  // Builds the PHY's configuration from an id and a bus address. The row keeps the function and
  // phy_id apart, so M88 can stand for both AMBR_PHY_ID_M88E1543 and 0x01410DC0; the test passes
  // address 1.
  PhyConfig (*phy)(uint32_t id, uint8_t address);
  u32 phy_id;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// message instead of the raw bytes of the struct.
void PrintTo(const CopperCase& c, std::ostream* os) {
  *os << c.name;
}

class CopperLinkTest : public ServerTest, public ::testing::WithParamInterface<CopperCase> {};

TEST_P(CopperLinkTest, ResetInitAndLinkUp) {
  const CopperCase& c = GetParam();
  const PhyConfig phy = c.phy(c.phy_id, 1);
  Start(AMBR_DEV_ID(c.type, 0), {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = hw()->phy.autoneg_mask;
  // Leaves garbage in one entry of each of two tables, entry 7 at AMBR_MTA and entry 9 at 0xA000.
  // The zeros read back below then show that reset and init wiped them, not that they were zero
  // from the start.
  regs().Poke(AMBR_MTA + 4 * 7, 0x1234);
  regs().Poke(0xA000 + 4 * 9, 0x5678);

  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  ASSERT_EQ(ambr_init_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.AmbriY.mtu, 1500u);
  EXPECT_EQ(Reg(AMBR_MTA + 4 * 7), 0u);
  EXPECT_EQ(Reg(0xA000 + 4 * 9), 0u);
  // Bits 11 and 12 (0x1800) are in the mask so that they must read 0, while AMBR_CTRL_SLU must
  // read 1. Other bits of the register are not judged.
  EXPECT_EQ(Reg(AMBR_CTRL) & (AMBR_CTRL_SLU | 0x1800), AMBR_CTRL_SLU);
  // A copper link leaves the PCS alone.
  EXPECT_EQ(Reg(AMBR_PCS_LCTL) & AMBR_PCS_LCTL_AN, 0u);

  Sleep(2 * kSecondNs);
  // Marks the link state as due for a check. ambr_check_for_link clears the flag once it finds the
  // link up, which is what the next expectation relies on.
  hw()->mac.get_link_status = true;
  ASSERT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
  // The mask picks the field in bits 10 to 19. 0xFC00 shifted down by 10 is 0x3F, so the field
  // must hold 63.
  EXPECT_EQ(Reg(AMBR_COLLISION_DIST) & 0x000FFC00, 0x0000FC00u);  // set at link-up
  u16 speed = 0, duplex = 0;
  ASSERT_EQ(ambr_get_speed_and_duplex(hw(), &speed, &duplex), AMBR_SUCCESS);
  EXPECT_EQ(speed, AMBR_SPEED_1000);
  EXPECT_EQ(duplex, AMBR_FULL_DUPLEX);
}

// The lambda turns each row's name into the last part of the test name, so names have to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, CopperLinkTest,
    ::testing::Values(
        CopperCase{"AmbriY_tarn3", ambr_AmbriY, PhyConfig::Tarn, AMBR_PHY_ID_TARN_3},
        CopperCase{"AmbriZ_m88e1543", ambr_AmbriZ, PhyConfig::M88, AMBR_PHY_ID_M88E1543},
        CopperCase{"AmbriAA_phyh", ambr_AmbriAA, PhyConfig::AmbriPhyA, AMBR_PHY_ID_AMBRIPHYH},
        CopperCase{"AmbriAB_phyh_b", ambr_AmbriAB, PhyConfig::AmbriPhyA, AMBR_PHY_ID_AMBRIPHYH_B},
        CopperCase{"AmbriAC_m88", ambr_AmbriAC, PhyConfig::M88, 0x01410DC0},
        CopperCase{"AmbriAD_phye", ambr_AmbriAD, PhyConfig::AmbriPhyE, AMBR_PHY_ID_AMBRIPHYE},
        CopperCase{"AmbriAF_phyf", ambr_AmbriAF, PhyConfig::AmbriPhyF, AMBR_PHY_ID_AMBRIPHYF}),
    [](const auto& info) { return std::string(info.param.name); });

class CopperTest : public ServerTest {
 protected:
  // Has to return void, because ASSERT_EQ leaves a function with a plain return. Identifying the
  // PHY is part of InitFuncs, so the PHY is handed to Start before it.
  void StartCopper(u16 device_id) {
    const PhyConfig phy = PhyConfig::M88(0x01410DC0);
    Start(device_id, {}, &phy);
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
};

// Used under two aliases. GoogleTest registers a suite under the name spelled in TEST_P, so
// PhyPowerBitTest and InitScriptTest share this class yet are instantiated with their own lists of
// types.
class PerTypeTest : public CopperTest, public ::testing::WithParamInterface<ambr_mac_type> {};

// The number is the enumerator's value, so the test names shift if ambr_mac_type is reordered.
std::string TypeName(const ::testing::TestParamInfo<ambr_mac_type>& info) {
  return "type" + std::to_string(info.param);
}

using PhyPowerBitTest = PerTypeTest;

TEST_P(PhyPowerBitTest, CopperSetupClearsBit5ExceptOnAmbriAC) {
  StartCopper(AMBR_DEV_ID(GetParam(), 0));
  // 0x21 is bit 5 plus bit 0. Clearing bit 5 alone gives 0x01, so the surviving bit 0 shows that
  // the setup modifies the register and does not overwrite it; AmbriAC must leave 0x21 as it is.
  regs().Poke(AMBR_PHY_POWER_MGMT, 0x21);
  ASSERT_EQ(ambr_setup_copper_link_AmbriY(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_PHY_POWER_MGMT), GetParam() == ambr_AmbriAC ? 0x21u : 0x01u);
}

INSTANTIATE_TEST_SUITE_P(Types, PhyPowerBitTest, ::testing::Values(ambr_AmbriAA, ambr_AmbriAC),
                         TypeName);

TEST_F(ServerTest, CopperSetupOfAnUnknownPhyTypeFails) {
  const PhyConfig phy = PhyConfig::M88(0x01410DC0);
  Start(AMBR_DEV_ID(ambr_AmbriZ, 0), {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // Overwritten after InitFuncs, which has already identified the M88 PHY. The setup chooses its
  // PHY routine by this field, and a type it has no routine for must end in AMBR_ERR_PHY.
  hw()->phy.type = ambr_phy_orla;
  EXPECT_EQ(ambr_setup_copper_link_AmbriY(hw()), AMBR_ERR_PHY);
}

// ---- SerDes and SGMII links through the PCS ----

class SerdesLinkTest : public ServerTest {
 protected:
  // A SerDes port with an SFP module of the compliance flags; the MAC's
  // autonegotiation as asked.
  void StartSerdes(ambr_mac_type type, u8 eth_flags = 0x02, bool autoneg = true,
                   u32 link_mode = AMBR_CTRL_EXT_LINK_MODE_SERDES) {
    Start(AMBR_DEV_ID(type, 0));
    // The link mode and the module's bytes must be in place before InitFuncs, which derives the
    // media type from them.
    regs().Poke(AMBR_CTRL_EXT, link_mode);
    model().sfp()[0] = 3;
    // Byte 6 holds the compliance flags. The default 0x02 gives a SerDes port, 0x20 is the
    // 100BASE-FX module of the SGMII test, and the KX test passes 0.
    model().sfp()[6] = eth_flags;
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
    // Set after InitFuncs, so that the values asked for stand whatever InitFuncs stores in these
    // fields.
    hw()->mac.autoneg = autoneg;
    hw()->fc.requested_mode = ambr_fc_full;
  }
  // Callers name only the fields they change, such as {.speed = 2500}; the others keep the
  // defaults of SerdesPartner.
  void Partner(const SerdesPartner& p) { server().SetSerdesPartner(p); }
  // The link check and the speed and duplex it finds.
  struct Link {
    bool up;
    u16 speed;
    u16 duplex;
  };
  // Uses EXPECT and not ASSERT, since a function that returns a value cannot contain GoogleTest's
  // fatal assertions. It is also called with the link down, so both driver calls have to succeed
  // in that state too.
  Link Check() {
    EXPECT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
    Link l{hw()->mac.serdes_has_link, 0, 0};
    // The two flags must stay opposite: while the link is down the status check remains pending,
    // and once it is up the check is done.
    EXPECT_EQ(hw()->mac.get_link_status, !l.up);
    EXPECT_EQ(ambr_get_speed_and_duplex(hw(), &l.speed, &l.duplex), AMBR_SUCCESS);
    return l;
  }
};

TEST_F(SerdesLinkTest, AutonegotiatedLinkComesUpAndResolvesPause) {
  StartSerdes(ambr_AmbriAC);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  // Capture starts after the reset, so the debug text matched below comes from ambr_init_hw.
  CaptureDebug();
  ASSERT_EQ(ambr_init_hw(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("Configuring Autoneg:PCS_LCTL="));
  EXPECT_EQ(Reg(AMBR_SERDES_SETUP_REG) & 0xFFFF, 0x0400u);
  // The requested mode is ambr_fc_full, for which bits 7 and 8 (0x0080 and 0x0100) must both be
  // advertised.
  EXPECT_EQ(Reg(AMBR_PCS_AN_ADV) & 0x0180, 0x0180u);
  // Bit 16 is the negotiation enable. The forced-link tests expect it to be clear, together with
  // bit 17, through the mask 0x00030000.
  EXPECT_NE(Reg(AMBR_PCS_LCTL) & 0x00010000, 0u);
  EXPECT_EQ(Reg(AMBR_CTRL) & AMBR_CTRL_SERDES_FORCE, AMBR_CTRL_SERDES_FORCE);

  EXPECT_FALSE(Check().up);  // still negotiating
  // Sleeps for the model's own negotiation time, so the check before this line sees the link down
  // and the one after it sees it up.
  Sleep(sim::ambri::kPcsAnNs);
  const Link l = Check();
  EXPECT_TRUE(l.up);
  EXPECT_EQ(l.speed, AMBR_SPEED_1000);
  EXPECT_EQ(l.duplex, AMBR_FULL_DUPLEX);
  // Full flow control is the outcome of both sides' pause bits. The partner is still the model's
  // default here, as nothing has replaced it yet.
  EXPECT_EQ(hw()->fc.current_mode, ambr_fc_full);

  Partner({.connected = false});
  EXPECT_FALSE(Check().up);
}

TEST_F(SerdesLinkTest, ForcedLinkWithoutAutonegotiation) {
  StartSerdes(ambr_AmbriAA, 0x02, false);
  // The partner has to stop negotiating as well, to match a port that forces its link. No sleep
  // follows, because a forced link has no negotiation to wait for.
  Partner({.autoneg = false});
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  const u32 pcs = Reg(AMBR_PCS_LCTL);
  EXPECT_EQ(pcs & 0x00030000, 0u);
  // 0x9C is 0x80 + 0x10 + 0x08 + 0x04, and all four bits must be set. Bits outside the mask may
  // have either value.
  EXPECT_EQ(pcs & 0x9C, 0x9Cu);  // 1000 full, forced, flow control forced
  const Link l = Check();
  EXPECT_TRUE(l.up);
  EXPECT_EQ(l.speed, AMBR_SPEED_1000);
  EXPECT_EQ(l.duplex, AMBR_FULL_DUPLEX);
}

TEST_F(SerdesLinkTest, BackplaneKxIsAlwaysForced) {
  // Negotiation is asked for (true) and the module has no compliance flag, yet the KX link mode
  // must still give SerDes media and a forced link.
  StartSerdes(ambr_AmbriAA, 0, true, AMBR_CTRL_EXT_LINK_MODE_KX);
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_internal_serdes);
  CaptureDebug();
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("Configuring Forced Link"));
  EXPECT_EQ(Reg(AMBR_PCS_LCTL) & 0x00030000, 0u);
}

class SerdesNvmWordTest : public SerdesLinkTest,
                          public ::testing::WithParamInterface<ambr_mac_type> {};

TEST_P(SerdesNvmWordTest, Word3TurnsAutonegotiationOffOnAmbriYAndZ) {
  const ambr_mac_type type = GetParam();
  StartSerdes(type);
  std::vector<u16> words = model().nvm().words();
  // Only word 3 changes; the rest of the image is read out and loaded back. This happens after
  // InitFuncs, so the setup must read the word when it is called and not rely on an earlier copy.
  words[3] = 0x4000;
  model().LoadNvm(words);
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  // AmbriZ stands for the pair, because the list of types below holds AmbriZ and AmbriAB. Adding
  // AmbriY to that list means widening this comparison.
  const bool y_or_z = type == ambr_AmbriZ;
  // Compares two truths: for AmbriZ both bits must be clear, and for AmbriAB at least one must be
  // set although word 3 holds the same value.
  EXPECT_EQ((Reg(AMBR_PCS_LCTL) & 0x00030000) == 0, y_or_z);
  EXPECT_EQ((Reg(AMBR_CTRL) & AMBR_CTRL_SWDPIN0) != 0, y_or_z);  // a SerDes pin of AmbriY and Z
}

INSTANTIATE_TEST_SUITE_P(Types, SerdesNvmWordTest, ::testing::Values(ambr_AmbriZ, ambr_AmbriAB),
                         TypeName);

TEST_F(SerdesLinkTest, FailedNvmReadFailsTheSetup) {
  StartSerdes(ambr_AmbriY);
  // The lambda captures nothing, so it converts to the plain function pointer that ops.read holds.
  // AmbriY consults the NVM during this setup, and the read's status must reach the caller
  // unchanged.
  hw()->nvm.ops.read = [](struct ambr_hw*, u16, u16, u16*) { return AMBR_ERR_NVM; };
  EXPECT_EQ(ambr_setup_serdes_link_AmbriY(hw()), AMBR_ERR_NVM);
}

TEST_F(SerdesLinkTest, SgmiiLinkReportsThePartnersSpeed) {
  // A 100BASE-FX module: SerDes media behind an SGMII link.
  StartSerdes(ambr_AmbriAB, 0x20, false, AMBR_CTRL_EXT_LINK_MODE_SGMII);
  // Both must hold at once: the module decides the media type, while the link mode decides that
  // the PCS speaks SGMII.
  EXPECT_TRUE(ambr_sgmii_active_AmbriY(hw()));
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_internal_serdes);
  Partner({.speed = 100, .full_duplex = false});
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  // SGMII always negotiates, whatever the MAC asks.
  EXPECT_NE(Reg(AMBR_PCS_LCTL) & 0x00010000, 0u);
  // With the force bits clear, the speed and duplex come from the link partner, which is how 100
  // half can show up below.
  EXPECT_EQ(Reg(AMBR_CTRL) & AMBR_CTRL_SPEED_DUPLEX_FORCE, 0u);
  Sleep(sim::ambri::kPcsAnNs);
  const Link l = Check();
  EXPECT_TRUE(l.up);
  EXPECT_EQ(l.speed, AMBR_SPEED_100);
  EXPECT_EQ(l.duplex, AMBR_HALF_DUPLEX);
}

TEST_F(SerdesLinkTest, AmbriACRunsAt2500UnlessTheOverrideBitIsSet) {
  StartSerdes(ambr_AmbriAC);
  Partner({.speed = 2500});
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  Sleep(sim::ambri::kPcsAnNs);
  CaptureDebug();
  Link l = Check();
  EXPECT_EQ(l.speed, AMBR_SPEED_2500);
  EXPECT_EQ(l.duplex, AMBR_FULL_DUPLEX);
  EXPECT_THAT(Debug(), HasSubstr("2500 Mbs"));

  // Makes the bit read as 1 on each read of STATUS, with partner and link unchanged. The same link
  // that reported 2500 must now report 1000.
  regs().InjectFault(AMBR_STATUS, {.stuck_at_1 = AMBR_STATUS_2500_SKU_OVER});
  l = Check();
  EXPECT_EQ(l.speed, AMBR_SPEED_1000);
  regs().ClearFaults();
}

TEST_F(SerdesLinkTest, ShutdownTakesTheLinkDownAndPowerUpBringsItBack) {
  StartSerdes(ambr_AmbriAA);
  ASSERT_EQ(ambr_setup_link(hw()), AMBR_SUCCESS);
  Sleep(sim::ambri::kPcsAnNs);
  ASSERT_TRUE(Check().up);

  ambr_shutdown_serdes_link(hw());
  EXPECT_EQ(Reg(AMBR_PCS_CFG0) & AMBR_PCS_CFG0_PCS_EN, 0u);
  // This pin works inverted: set means the SerDes is powered off, clear means it is on. Shutdown
  // and power-up must each change both the pin and the PCS enable.
  EXPECT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_SDP3_DATA, 0u);
  EXPECT_FALSE(Check().up);

  ambr_power_up_serdes_link(hw());
  EXPECT_NE(Reg(AMBR_PCS_CFG0) & AMBR_PCS_CFG0_PCS_EN, 0u);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_SDP3_DATA, 0u);
  // No sleep is needed here, as the link is back as soon as the PCS is enabled again.
  EXPECT_TRUE(Check().up);
}

TEST_F(SerdesLinkTest, ManageabilityPassThroughKeepsTheSerdesOn) {
  StartSerdes(ambr_AmbriAA);
  regs().Poke(AMBR_MNG_CTRL, 0x00020000 | 0x01000000);  // receive TCO, pass-through
  // The mode number sits above bit 0 of the register, so mode 2 is written as 0x04.
  regs().Poke(AMBR_FWSM, 2u << 1);                      // pass-through mode
  ambr_shutdown_serdes_link(hw());
  if (ambr_enable_mng_pass_thru(hw())) {
    EXPECT_NE(Reg(AMBR_PCS_CFG0) & AMBR_PCS_CFG0_PCS_EN, 0u);
  }
}

TEST_F(ServerTest, CopperMediaHasNoSerdesToPower) {
  const PhyConfig phy = PhyConfig::M88(0x01410DC0);
  Start(AMBR_DEV_ID(ambr_AmbriAA, 0), {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  ambr_shutdown_serdes_link(hw());
  // The reverse of the SerDes shutdown test: on copper media the PCS enable stays set and the pin
  // stays clear, so the call has no effect on either.
  EXPECT_NE(Reg(AMBR_PCS_CFG0) & AMBR_PCS_CFG0_PCS_EN, 0u);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_SDP3_DATA, 0u);
}

// The PCS status decode, with the status register as the hardware left it.
struct PcsCase {
  const char* name;
  ambr_mac_type type;
  // The link status word to decode. Bit 0 is link up, bit 1 is 100, bit 2 is 1000, neither speed
  // bit means 10, and bit 3 is full duplex. So 0x0D is 1000 full, 0x03 is 100 half and 0x09 is 10
  // full.
  u32 pcs;
  // STATUS bits made to read as 1, with 0 for none. On AmbriAC 0x1000 selects 2500 full, even
  // though 0x05 itself says half duplex; adding 0x2000 cancels that and the word is decoded as
  // usual, giving 1000 half.
  u32 status_bits;
  bool up;
  u16 speed;
  u16 duplex;
};

void PrintTo(const PcsCase& c, std::ostream* os) {
  *os << c.name;
}

class PcsDecodeTest : public ServerTest, public ::testing::WithParamInterface<PcsCase> {};

TEST_P(PcsDecodeTest, SpeedAndDuplex) {
  const PcsCase& c = GetParam();
  Start(AMBR_DEV_ID(c.type, 0));
  // Setting the MAC type is enough, because the decode is called directly and not through the
  // function table.
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  regs().Poke(AMBR_PCS_LINK_STATUS, c.pcs);  // internal-PHY link mode: as stored
  if (c.status_bits != 0) regs().InjectFault(AMBR_STATUS, {.stuck_at_1 = c.status_bits});
  // Start at 1 and not 0, so that the zeros of the "down" row prove the function writes both
  // outputs when there is no link.
  u16 speed = 1, duplex = 1;
  EXPECT_EQ(ambr_get_pcs_speed_and_duplex_AmbriY(hw(), &speed, &duplex), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.serdes_has_link, c.up);
  EXPECT_EQ(speed, c.speed);
  EXPECT_EQ(duplex, c.duplex);
  regs().ClearFaults();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcsDecodeTest,
    ::testing::Values(PcsCase{"down", ambr_AmbriZ, 0x0E, 0, false, 0, 0},
                      PcsCase{"g1000_full", ambr_AmbriZ, 0x0D, 0, true, 1000, 2},
                      PcsCase{"m100_half", ambr_AmbriZ, 0x03, 0, true, 100, 1},
                      PcsCase{"m10_full", ambr_AmbriZ, 0x09, 0, true, 10, 2},
                      PcsCase{"AmbriAC_2500", ambr_AmbriAC, 0x05, 0x1000, true, 2500, 2},
                      PcsCase{"AmbriAC_override", ambr_AmbriAC, 0x05, 0x3000, true, 1000, 1},
                      PcsCase{"AmbriZ_ignores_2500_bit", ambr_AmbriZ, 0x05, 0x1000, true, 1000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Resets ----

struct ResetCase {
  const char* name;
  ambr_mac_type type;
  bool requested;        // global_device_reset
  bool other_port_done;  // STATUS bit 20 already set
  bool firmware_holds;   // SW_FW_SYNC 0x0100 held by the firmware
  // True where the whole device is reset, false where only the MAC is. A device reset needs a
  // request, a type that supports it, a free semaphore and bit 20 still clear; if one is missing,
  // the MAC reset is used.
  bool device_reset;     // the reset used
  // Can be true without a device reset: in the AmbriAC row the semaphore is taken, the other port
  // turns out to have done the reset, and the driver gives the semaphore back and resets its MAC.
  bool semaphore;        // 0x0100 taken and given back
};

void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.name;
}

class DeviceResetTest : public ServerTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(DeviceResetTest, ResetBitAndSemaphore) {
  const ResetCase& c = GetParam();
  const PhyConfig phy = PhyConfig::M88(0x01410DC0);
  Start(AMBR_DEV_ID(c.type, 0), {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  hw()->dev_spec.AmbriY.global_device_reset = c.requested;
  server().SetDeviceResetDone(c.other_port_done);
  if (c.firmware_holds) model().SetFirmwareSyncBits(AMBR_SWFW_RESET_MASK);
  // Tracing spans just the reset, so semaphore writes made by InitFuncs are not counted.
  Trace(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  Trace(false);

  // The request is used up by the reset even where it was not honoured, as on AmbriAA or while the
  // firmware holds the semaphore.
  EXPECT_FALSE(hw()->dev_spec.AmbriY.global_device_reset);
  EXPECT_EQ(server().device_resets(), c.device_reset ? 1u : 0u);
  EXPECT_EQ(server().mac_resets(), c.device_reset ? 0u : 1u);
  int taken = 0;
  for (const Access& a : accesses) {
    // Counts the writes that carry the bit, which are those taking the semaphore. Giving it back
    // writes the register with the bit clear, so a take and release count as one.
    taken += a.write && a.offset == AMBR_SW_FW_SYNC && (a.value & AMBR_SWFW_RESET_MASK);
  }
  EXPECT_EQ(taken, c.semaphore ? 1 : 0);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
  // The device-reset status is written back after every reset.
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_STATUS) & AMBR_STATUS_DEV_RST_SET, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceResetTest,
    ::testing::Values(
        ResetCase{"AmbriAA_never", ambr_AmbriAA, true, false, false, false, false},
        ResetCase{"AmbriAB_requested", ambr_AmbriAB, true, false, false, true, true},
        ResetCase{"AmbriAB_not_requested", ambr_AmbriAB, false, false, false, false, false},
        ResetCase{"AmbriAC_other_port_reset", ambr_AmbriAC, true, true, false, false, true},
        ResetCase{"AmbriAD_firmware_holds", ambr_AmbriAD, true, false, true, false, false},
        ResetCase{"AmbriAF_requested", ambr_AmbriAF, true, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

class ResetFlushTest : public CopperTest, public ::testing::WithParamInterface<u16> {};

TEST_P(ResetFlushTest, SkippedOnlyForTheNoFlushDevice) {
  const u16 id = GetParam();
  StartCopper(id);
  Trace(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  Trace(false);
  size_t i = 0;
  // Finds the first CTRL write that carries the reset bit. What matters is the very next access: a
  // read of STATUS there flushes the posted write out to the device.
  while (i < accesses.size() && !(accesses[i].write && accesses[i].offset == AMBR_CTRL &&
                                  (accesses[i].value & AMBR_CTRL_RST))) {
    i++;
  }
  // Covers two failures at once: no reset write found, where i equals the size, and a reset write
  // with nothing after it.
  ASSERT_LT(i + 1, accesses.size());
  const bool flushed = !accesses[i + 1].write && accesses[i + 1].offset == AMBR_STATUS;
  EXPECT_EQ(flushed, id != AMBR_DEV_ID_AMBRIAA_SGMII_NOFLUSH);
}

INSTANTIATE_TEST_SUITE_P(Devices, ResetFlushTest,
                         ::testing::Values(AMBR_DEV_ID(ambr_AmbriAA, 0),
                                           AMBR_DEV_ID_AMBRIAA_SGMII_NOFLUSH));

// PCIE_CTRL before and after the AmbriY reset.
class CompletionTimeoutTest : public ServerTest,
                              public ::testing::WithParamInterface<std::pair<u32, u32>> {};

TEST_P(CompletionTimeoutTest, AmbriYResetSetsItAndQuiesces) {
  const auto [before, after] = GetParam();
  const PhyConfig phy = PhyConfig::Tarn(AMBR_PHY_ID_TARN_3);
  Start(AMBR_DEV_ID(ambr_AmbriY, 0), {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  regs().Poke(AMBR_PCIE_CTRL, before);
  // A nonzero value, so the zero expected at the end shows that the receiver was switched off.
  regs().Poke(AMBR_RCTL, 0x02);
  CaptureDebug();
  Trace(true);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  const std::vector<Access> accesses = Accesses();
  Trace(false);
  EXPECT_THAT(Debug(), HasSubstr("Issuing a global reset to MAC"));
  // Written before the reset, which takes the register back to its reset value.
  u32 written = 0xFFFFFFFF;
  // Keeps the last write. The starting value 0xFFFFFFFF matches no row, so a reset that does not
  // write the register at all fails the test.
  for (const Access& a : accesses) {
    if (a.write && a.offset == AMBR_PCIE_CTRL) written = a.value;
  }
  EXPECT_EQ(written, after);
  EXPECT_EQ(Reg(AMBR_RCTL), 0u);
  EXPECT_EQ(server().mac_resets(), 1u);
}

// In the first row the timeout bits are empty and become 0x1000. In the second 0x2000 is already
// there and stays, while the resend bit 0x10000 is cleared. In the third 0x40000 keeps the driver
// from filling the empty bits. The names are decimal, so 0x12000 appears as before_73728.
INSTANTIATE_TEST_SUITE_P(
    Values, CompletionTimeoutTest,
    ::testing::Values(std::pair<u32, u32>{0x00000000, 0x00001000},   // none yet: 10 ms
                      std::pair<u32, u32>{0x00012000, 0x00002000},   // kept; resend off
                      std::pair<u32, u32>{0x00040000, 0x00040000}),  // left to the hardware
    [](const auto& info) { return "before_" + std::to_string(info.param.first); });

TEST_F(ServerTest, ResetKeepsTheLinkModeAndMdicnfg) {
  const PhyConfig phy = PhyConfig::M88(0x01410DC0, 4);
  Start(AMBR_DEV_ID(ambr_AmbriAB, 0), {}, &phy);
  regs().Poke(AMBR_CTRL_EXT, AMBR_CTRL_EXT_LINK_MODE_SGMII);
  // The shift binds tighter than the OR, so this is bit 31 plus PHY address 4 moved into its
  // field. The address matches the one given to the PHY model, which InitFuncs needs in order to
  // find it.
  regs().Poke(AMBR_MDICNFG, AMBR_MDICNFG_BIT31 | 4u << AMBR_MDIC_PHY_ADDR_SHIFT);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  ASSERT_EQ(ambr_reset_hw(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_LINK_MODE_MASK, AMBR_CTRL_EXT_LINK_MODE_SGMII);
  EXPECT_EQ(Reg(AMBR_MDICNFG), AMBR_MDICNFG_BIT31 | 4u << AMBR_MDIC_PHY_ADDR_SHIFT);
}

using InitScriptTest = PerTypeTest;

TEST_P(InitScriptTest, RunsOnAmbriYOnly) {
  Start(AMBR_DEV_ID(GetParam(), 0));
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  ASSERT_EQ(ambr_reset_init_script_AmbriY(hw()), AMBR_SUCCESS);
  const std::vector<sim::ambri::ControlWrite> writes = server().TakeControlWrites();
  if (GetParam() == ambr_AmbriZ) {
    EXPECT_TRUE(writes.empty());
    return;
  }
  // The order counts as well as the values: the vectors are compared entry by entry, so all
  // thirteen writes must appear in this sequence with nothing in between.
  const std::vector<sim::ambri::ControlWrite> expected = {
      {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15},
      {0x5B48, 0x14, 0x00}, {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF},
      {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81}, {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00},
      {0x5B4C, 0x10, 0x00}};
  EXPECT_EQ(writes, expected);
}

INSTANTIATE_TEST_SUITE_P(Types, InitScriptTest, ::testing::Values(ambr_AmbriY, ambr_AmbriZ),
                         TypeName);

// ---- Hardware init of AmbriAD and AmbriAF ----

struct PllCase {
  const char* name;
  ambr_mac_type type;
  bool flash;
  bool pll_configured;
  s32 result;
  bool workaround;  // the PHY's PLL page was looked at
};

void PrintTo(const PllCase& c, std::ostream* os) {
  *os << c.name;
}

class PllInitTest : public ServerTest, public ::testing::WithParamInterface<PllCase> {};

TEST_P(PllInitTest, FlashlessPartsCheckThePllFirst) {
  const PllCase& c = GetParam();
  // AmbriAE falls into the second branch and gets the same PHY as AmbriAD.
  const PhyConfig phy = c.type == ambr_AmbriAF ? PhyConfig::AmbriPhyF(AMBR_PHY_ID_AMBRIPHYF)
                                               : PhyConfig::AmbriPhyE(AMBR_PHY_ID_AMBRIPHYE);
  Start(AMBR_DEV_ID(c.type, 0), {{"nvm_flash", c.flash}}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // Makes the PLL look unconfigured for good, so the workaround runs out of attempts and returns
  // AMBR_ERR_PHY. Done after InitFuncs, so that ambr_init_hw is the one to meet it.
  if (!c.pll_configured) phy_->Set(0, 14, 0x00FF);
  regs().Poke(AMBR_MDICNFG, 0x80000000);
  // Throws away the accesses InitFuncs made, so the search below covers ambr_init_hw alone.
  bus_.TakeAccesses();
  EXPECT_EQ(ambr_init_hw(hw()), c.result);
  bool pll_page = false;
  // Register 22 selects the PHY's page, and writing 0xFC to it is the sign that the workaround
  // went to look at the PLL.
  for (const auto& a : bus_.TakeAccesses()) pll_page |= a.write && a.reg == 22 && a.value == 0xFC;
  EXPECT_EQ(pll_page, c.workaround);
  EXPECT_EQ(Reg(AMBR_MDICNFG), 0x80000000u);  // restored
  if (c.result == AMBR_SUCCESS) {
    EXPECT_EQ(hw()->phy.ops.get_cfg_done,
              c.type == ambr_AmbriAF ? ambr_get_cfg_done_AmbriAF : ambr_get_cfg_done_AmbriAD);
    EXPECT_EQ(hw()->dev_spec.AmbriY.mtu, 1500u);
  } else {
    // The MTU is set later in init than the workaround, so a value still at 0 shows that the error
    // ended init early.
    EXPECT_EQ(hw()->dev_spec.AmbriY.mtu, 0u);  // init stopped at the workaround
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PllInitTest,
    ::testing::Values(PllCase{"AmbriAD_flash", ambr_AmbriAD, true, true, AMBR_SUCCESS, false},
                      PllCase{"AmbriAD_flashless", ambr_AmbriAD, false, true, AMBR_SUCCESS, true},
                      PllCase{"AmbriAE_pll_never_configured", ambr_AmbriAE, false, false,
                              AMBR_ERR_PHY, true},
                      PllCase{"AmbriAF_flashless", ambr_AmbriAF, false, true, AMBR_SUCCESS, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Receive FIFO flush ----

struct FlushCase {
  const char* name;
  ambr_mac_type type;
  u32 manc;
  bool flush;
};

void PrintTo(const FlushCase& c, std::ostream* os) {
  *os << c.name;
}

class FifoFlushTest : public ServerTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FifoFlushTest, RunsOnAmbriYWithManageabilityReceive) {
  const FlushCase& c = GetParam();
  {
    Start(AMBR_DEV_ID(c.type, 0));
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    regs().Poke(AMBR_MNG_CTRL, c.manc);
    // The expected 0x00050000 is this value plus bit 16. That bit is set in every row, also in
    // those where no flush follows, so it is separate from the flush.
    regs().Poke(AMBR_RX_REG_5008, 0x00040000);
    regs().Poke(AMBR_RX_REG_5004, 0x2600);
    ambr_write_reg(hw(), AMBR_RXDCTL(1), 0x02000010);
    regs().Poke(AMBR_RCTL, 0x0000800A);
    Trace(true);
    ambr_rx_fifo_flush_AmbriY(hw());
    const std::vector<Access> accesses = Accesses();
    Trace(false);
    EXPECT_EQ(Reg(AMBR_RX_REG_5008), 0x00050000u);
    EXPECT_EQ(Reg(AMBR_RX_REG_5004), 0x2600u);
    // The flush changes the receive registers while it works and must put them back, so in every
    // row the values read here are the ones set before the call.
    EXPECT_EQ(Reg(AMBR_RCTL), 0x0000800Au);
    EXPECT_EQ(ambr_read_reg(hw(), AMBR_RXDCTL(1)), 0x02000010u);
    // The receiver ran with long packets on and bad packets off.
    bool ran = false;
    for (const Access& a : accesses) {
      // Worked out: 0x800A without 0x06 is 0x8008, and with 0x22 added it is 0x802A. This value
      // exists only during the flush, which is why the trace is searched and not the final
      // register.
      ran |= a.write && a.offset == AMBR_RCTL && a.value == ((0x0000800Au & ~0x06u) | 0x22u);
    }
    EXPECT_EQ(ran, c.flush);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FifoFlushTest,
    ::testing::Values(FlushCase{"AmbriY_manageability", ambr_AmbriY, 0x00020000, true},
                      FlushCase{"AmbriY_no_manageability", ambr_AmbriY, 0, false},
                      FlushCase{"AmbriZ_bit16_only", ambr_AmbriZ, 0x00020000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Low-power link-up ----

struct LpluCase {
  const char* name;
  bool d3;
  bool active;
  u16 advertised;
  // Matters when low-power link-up is turned off: on sets bit 0, off clears it, and default leaves
  // it as it was.
  ambr_smart_speed smart_speed;
  u32 before;
  u32 after;
};

void PrintTo(const LpluCase& c, std::ostream* os) {
  *os << c.name;
}

class AmbriAALpluTest : public ServerTest, public ::testing::WithParamInterface<LpluCase> {};

TEST_P(AmbriAALpluTest, PhyPowerManagementBits) {
  const LpluCase& c = GetParam();
  Start(AMBR_DEV_ID(ambr_AmbriAA, 0));
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  hw()->phy.autoneg_advertised = c.advertised;
  hw()->phy.smart_speed = c.smart_speed;
  regs().Poke(AMBR_PHY_POWER_MGMT, c.before);
  EXPECT_EQ(c.d3 ? ambr_set_d3_lplu_state_AmbriAA(hw(), c.active)
                 : ambr_set_d0_lplu_state_AmbriAA(hw(), c.active),
            AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_PHY_POWER_MGMT), c.after);
}

// D0 uses bit 1 and D3 bit 2; turning either on also clears the smart speed bit 0, so 0x01 becomes
// 0x02 or 0x04. D3 depends on the advertised speeds: 0x20 alone leaves 0x01 untouched. Turning D3
// off with smart speed on takes 0x06 to 0x03, as bit 2 goes, bit 0 comes and bit 1 is not its
// concern.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmbriAALpluTest,
    ::testing::Values(
        LpluCase{"d0_on", false, true, 0x2F, ambr_smart_speed_default, 0x01, 0x02},
        LpluCase{"d0_off_smart_on", false, false, 0x2F, ambr_smart_speed_on, 0x02, 0x01},
        LpluCase{"d0_off_smart_off", false, false, 0x2F, ambr_smart_speed_off, 0x03, 0x00},
        LpluCase{"d0_off_smart_default", false, false, 0x2F, ambr_smart_speed_default, 0x03, 0x01},
        LpluCase{"d3_on_all_speeds", true, true, 0x2F, ambr_smart_speed_default, 0x01, 0x04},
        LpluCase{"d3_on_up_to_100", true, true, 0x0F, ambr_smart_speed_default, 0x01, 0x04},
        LpluCase{"d3_on_10_only", true, true, 0x03, ambr_smart_speed_default, 0x01, 0x04},
        LpluCase{"d3_on_1000_only_keeps", true, true, 0x20, ambr_smart_speed_default, 0x01, 0x01},
        LpluCase{"d3_off_smart_on", true, false, 0x2F, ambr_smart_speed_on, 0x06, 0x03}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, AmbriYD0LpluUsesTheTarnPhysBits) {
  const PhyConfig config = PhyConfig::Tarn(AMBR_PHY_ID_TARN_3);
  Start(AMBR_DEV_ID(ambr_AmbriY, 0), {}, &config);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // The smart speed bit starts out set, so that its clearing by low-power link-up is visible. Here
  // the state lives in the PHY's own registers, not in AMBR_PHY_POWER_MGMT as on AmbriAA.
  phy_->Set(0, AMBR_TARN_PORT_CONFIG, 0x0080);
  ASSERT_EQ(ambr_set_d0_lplu_state(hw(), true), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, AMBR_TARN_POWER_MGMT) & 0x0002, 0x0002);
  EXPECT_EQ(phy_->Get(0, AMBR_TARN_PORT_CONFIG) & 0x0080, 0);

  hw()->phy.smart_speed = ambr_smart_speed_on;
  ASSERT_EQ(ambr_set_d0_lplu_state(hw(), false), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Get(0, AMBR_TARN_POWER_MGMT) & 0x0002, 0);
  EXPECT_EQ(phy_->Get(0, AMBR_TARN_PORT_CONFIG) & 0x0080, 0x0080);
}

TEST_F(ServerTest, AmbriYD0LpluWritesNothingItCouldNotRead) {
  const PhyConfig config = PhyConfig::Tarn(AMBR_PHY_ID_TARN_3);
  Start(AMBR_DEV_ID(ambr_AmbriY, 0), {}, &config);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  phy_->Set(0, AMBR_TARN_POWER_MGMT, 0x0100);
  bus_.FailRegister(1, AMBR_TARN_POWER_MGMT, true);
  bus_.TakeAccesses();
  EXPECT_NE(ambr_set_d0_lplu_state(hw(), true), AMBR_SUCCESS);
  // A write after the failed read would be built from a value that was not read, so none may reach
  // this register and the 0x0100 stored above must survive.
  for (const auto& a : bus_.TakeAccesses()) EXPECT_FALSE(a.write && a.reg == AMBR_TARN_POWER_MGMT);
  bus_.FailRegister(1, AMBR_TARN_POWER_MGMT, false);
  EXPECT_EQ(phy_->Get(0, AMBR_TARN_POWER_MGMT), 0x0100);
}

// ---- LED default ----

TEST_F(ServerTest, LedDefaultReplacesAnErasedWord) {
  // Both 0x0000 and 0xFFFF count as an unprogrammed word and are replaced by a default that
  // depends on the media type; a word such as 0x1234 passes through unchanged.
  struct Case {
    ambr_media_type media;
    u16 word;
    u16 result;
  } cases[] = {
      {ambr_media_type_copper, 0x0000, 0x8911},
      {ambr_media_type_copper, 0xFFFF, 0x8911},
      {ambr_media_type_internal_serdes, 0xFFFF, 0x1118},
      {ambr_media_type_internal_serdes, 0x1234, 0x1234},
  };
  Start(AMBR_DEV_ID(ambr_AmbriZ, 0));
  ASSERT_EQ(ambr_setup_init_funcs(hw(), false), AMBR_SUCCESS);
  // The NVM side has to be ready before the loop, because the function under test fetches word 4
  // through nvm.ops.read.
  ASSERT_EQ(ambr_init_nvm_params(hw()), AMBR_SUCCESS);
  for (const Case& c : cases) {
    std::vector<u16> words = model().nvm().words();
    words[4] = c.word;
    model().LoadNvm(words);
    hw()->phy.media_type = c.media;
    u16 value = 0;
    EXPECT_EQ(ambr_valid_led_default_AmbriY(hw(), &value), AMBR_SUCCESS);
    EXPECT_EQ(value, c.result) << c.word;
  }
  // A failed read gives the default and the read's status.
  hw()->nvm.ops.read = [](struct ambr_hw*, u16, u16, u16*) { return AMBR_ERR_NVM; };
  // The last row of the loop left SerDes media behind, so copper is set again to make 0x8911 the
  // expected default.
  hw()->phy.media_type = ambr_media_type_copper;
  u16 value = 0;
  EXPECT_EQ(ambr_valid_led_default_AmbriY(hw(), &value), AMBR_ERR_NVM);
  EXPECT_EQ(value, 0x8911);
}

}  // namespace
}  // namespace ambri_server_AmbriY_link_test
