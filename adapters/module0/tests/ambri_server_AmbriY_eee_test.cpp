// AmbriY to AmbriAC EEE, VLAN filter, EMI window and register helpers
// against the Ambri model: the MAC's EEE registers per model and media, the
// Marvell PHY's EEE page and clause-45 advertisement, the LPI status, the
// repeated VLAN filter writes, the EMI address/data pair and the small
// read-modify-write helpers.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_server_fixture.h"
#include "sim/models/ambri_eee.h"

namespace ambri_server_AmbriY_eee_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;
using PhyAccess = sim::ambri::PhyBusModel::Access;

constexpr u8 kPhyAddress = 1;
constexpr u16 kEeeAdvertisement = 0x3C;  // 7.60

// Fixture for tests that call single AmbriY to AmbriAC routines without the full set-up: StartType
// installs just the semaphore and PHY hooks, and two helpers read the PHY and MAC access logs.
class AmbriYEeeTest : public ServerTest {
 protected:
  // The model of the MAC type with a PHY of that identifier (0: none) on
  // MDIO, driven through the AmbriAA accessors.
  void StartType(ambr_mac_type type, u32 phy_id = 0, bool emi = false) {
    // The model's PHY sits at the same address that is stored in hw()->phy.addr below; if the two
    // differed, accesses would miss it.
    sim::ambri::PhyConfig config = sim::ambri::PhyConfig::M88(phy_id, kPhyAddress);
    config.mmd = true;
    config.emi = emi;
    Start(AMBR_DEV_ID(type, 0), nlohmann::json::object(), phy_id != 0 ? &config : nullptr);
    // The type is derived from the device identifier and then checked, so a test cannot go on
    // unnoticed with another model's behaviour.
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    ASSERT_EQ(hw()->mac.type, type);
    // InitFuncs is not called here, so the hooks are set by hand. The PHY accessors need the
    // acquire and release hooks, and those in turn need the semaphore pair.
    hw()->mac.ops.acquire_swfw_sync = ambr_acquire_swfw_sync_AmbriY;
    hw()->mac.ops.release_swfw_sync = ambr_release_swfw_sync_AmbriY;
    hw()->phy.ops.acquire = ambr_acquire_phy_AmbriY;
    hw()->phy.ops.release = ambr_release_phy_AmbriY;
    hw()->phy.ops.read_reg = ambr_read_phy_reg_AmbriAA;
    hw()->phy.ops.write_reg = ambr_write_phy_reg_AmbriAA;
    hw()->phy.addr = kPhyAddress;
    hw()->phy.id = phy_id;
    hw()->phy.media_type = ambr_media_type_copper;
  }

  // Takes the log from the bus. Tests also call it and drop the result, to discard set-up traffic
  // before the call they examine.
  std::vector<PhyAccess> PhyAccesses() { return bus_.TakeAccesses(); }
  // Fetches the log once and adds up the writes to all given offsets, because a second fetch would
  // not return the same accesses.
  int MacWrites(const std::vector<u32>& offsets) {
    const std::vector<Access> all = Accesses();
    int n = 0;
    for (u32 offset : offsets) n += Count(all, true, offset);
    return n;
  }
};

// ---- EEE in the MAC ----

struct MacEeeCase {
  // One call of ambr_set_eee_AmbriAB: the model, medium and flags going in, the two registers
  // before and after, and whether the routine is expected to write at all.
  const char* name;
  ambr_mac_type type;
  enum ambr_media_type media;
  bool eee_disable;
  bool adv1G;
  bool adv100M;
  u32 advertise_before;
  u32 lpi_before;
  bool clock_stop;
  bool written;
  u32 advertise_after;
  u32 lpi_after;
};

constexpr u32 kOtherAdv = 0x00000101;  // bits the routine leaves alone
constexpr u32 kOtherLpi = 0x00000001;

// The single-speed rows start with the other speed advertised, so the old bit must be cleared as
// well as the new one set. The disabled row starts with everything on and must fall back to the
// unrelated bits. The last four rows have a medium or model that the routine must leave untouched.
const MacEeeCase kMacEeeCases[] = {
    {"AmbriABBoth", ambr_AmbriAB, ambr_media_type_copper, false, true, true, kOtherAdv, kOtherLpi,
     false, true, kOtherAdv | AMBR_EEE_ADV_100 | AMBR_EEE_ADV_1000,
     kOtherLpi | AMBR_EEE_LPI_ENABLES},
    {"AmbriAB1GOnly", ambr_AmbriAB, ambr_media_type_copper, false, true, false,
     kOtherAdv | AMBR_EEE_ADV_100, kOtherLpi, false, true, kOtherAdv | AMBR_EEE_ADV_1000,
     kOtherLpi | AMBR_EEE_LPI_ENABLES},
    {"AmbriAC100MOnly", ambr_AmbriAC, ambr_media_type_copper, false, false, true,
     kOtherAdv | AMBR_EEE_ADV_1000, kOtherLpi, false, true, kOtherAdv | AMBR_EEE_ADV_100,
     kOtherLpi | AMBR_EEE_LPI_ENABLES},
    {"AmbriABClockStopStillEnables", ambr_AmbriAB, ambr_media_type_copper, false, true, true,
     kOtherAdv, kOtherLpi, true, true, kOtherAdv | AMBR_EEE_ADV_100 | AMBR_EEE_ADV_1000,
     kOtherLpi | AMBR_EEE_LPI_ENABLES},
    {"AmbriABDisabled", ambr_AmbriAB, ambr_media_type_copper, true, true, true,
     kOtherAdv | AMBR_EEE_ADV_100 | AMBR_EEE_ADV_1000, kOtherLpi | AMBR_EEE_LPI_ENABLES, false,
     true, kOtherAdv, kOtherLpi},
    {"AmbriABSerdes", ambr_AmbriAB, ambr_media_type_internal_serdes, false, true, true, kOtherAdv,
     kOtherLpi, false, false, kOtherAdv, kOtherLpi},
    {"AmbriABFiber", ambr_AmbriAB, ambr_media_type_fiber, false, true, true, kOtherAdv, kOtherLpi,
     false, false, kOtherAdv, kOtherLpi},
    {"AmbriAA", ambr_AmbriAA, ambr_media_type_copper, false, true, true, kOtherAdv, kOtherLpi,
     false, false, kOtherAdv, kOtherLpi},
    {"AmbriZ", ambr_AmbriZ, ambr_media_type_copper, false, true, true, kOtherAdv, kOtherLpi, false,
     false, kOtherAdv, kOtherLpi},
};

class AmbriYMacEeeTest : public AmbriYEeeTest, public ::testing::WithParamInterface<MacEeeCase> {};

TEST_P(AmbriYMacEeeTest, SetsTheAdvertisementAndLpiEnables) {
  const MacEeeCase& c = GetParam();
  StartType(c.type);
  // Replaces the copper default that StartType sets.
  hw()->phy.media_type = c.media;
  hw()->dev_spec.AmbriY.eee_disable = c.eee_disable;
  regs().Poke(AMBR_EEE_ADVERTISE, c.advertise_before);
  regs().Poke(AMBR_EEE_LPI_CTRL, c.lpi_before);
  regs().Poke(AMBR_EEE_SETUP, c.clock_stop ? AMBR_EEE_SETUP_CLOCK_STOP : 0);
  CaptureDebug();
  Trace(true);
  EXPECT_EQ(ambr_set_eee_AmbriAB(hw(), c.adv1G, c.adv100M), AMBR_SUCCESS);
  // One write each for the advertisement and the LPI register. The setup register is in the list
  // so that a write to it would raise the count above 2.
  EXPECT_EQ(MacWrites({AMBR_EEE_ADVERTISE, AMBR_EEE_LPI_CTRL, AMBR_EEE_SETUP}), c.written ? 2 : 0);
  Trace(false);
  EXPECT_EQ(Reg(AMBR_EEE_ADVERTISE), c.advertise_after);
  // Bit 31 is the link's low-power-idle state, which follows idle time.
  EXPECT_EQ(Reg(AMBR_EEE_LPI_CTRL) & ~sim::ambri::kEeeLpiState, c.lpi_after);
  // The clock stop bit only causes a message: the matching row still expects the LPI enables to be
  // set.
  EXPECT_EQ(Debug().find("LPI Clock Stop Bit should not be set!") != std::string::npos,
            c.clock_stop);
}

INSTANTIATE_TEST_SUITE_P(Models, AmbriYMacEeeTest, ::testing::ValuesIn(kMacEeeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- EEE in the Marvell PHYs of AmbriAC ----

struct PhyEeeCase {
  // The results are sums: 0x0001 is there from the start, 100M adds 0x0002 and gigabit adds
  // 0x0004, so both together give 0x0007.
  const char* name;
  u32 phy_id;
  bool adv1G;
  bool adv100M;
  u16 advertisement_after;  // from 0x0001 (a bit the routine leaves alone)
};

const PhyEeeCase kPhyEeeCases[] = {
    {"M88E1543Both", AMBR_PHY_ID_M88E1543, true, true, 0x0007},
    {"M88E1543Gigabit", AMBR_PHY_ID_M88E1543, true, false, 0x0005},
    {"M88E1512FastEthernet", AMBR_PHY_ID_M88E1512, false, true, 0x0003},
    {"M88E1512None", AMBR_PHY_ID_M88E1512, false, false, 0x0001},
};

class AmbriYPhyEeeTest : public AmbriYEeeTest, public ::testing::WithParamInterface<PhyEeeCase> {};

TEST_P(AmbriYPhyEeeTest, EnablesEeeOnPage18AndAdvertisesIt) {
  const PhyEeeCase& c = GetParam();
  StartType(ambr_AmbriAC, c.phy_id);
  phy_->SetMmd(7, kEeeAdvertisement, 0x0001);
  // Empties the log, so that index 0 below is the first access of the routine itself.
  PhyAccesses();
  ASSERT_EQ(ambr_set_eee_AmbriAC(hw(), c.adv1G, c.adv100M), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Mmd(7, kEeeAdvertisement), c.advertisement_after);
  EXPECT_EQ(phy_->page(), 0u);
  // Page 18 is selected, its register 0 gets bit 0, page 0 comes back
  // before the clause-45 access.
  const std::vector<PhyAccess> accesses = PhyAccesses();
  // Has to be an ASSERT, since the checks below index the first four entries.
  ASSERT_GE(accesses.size(), 4u);
  const u16 control = phy_->Get(0, 0);
  EXPECT_EQ(accesses[0], (PhyAccess{kPhyAddress, 22, true, 18}));
  EXPECT_EQ(accesses[1].reg, 0);
  EXPECT_FALSE(accesses[1].write);
  EXPECT_EQ(accesses[2], (PhyAccess{kPhyAddress, 0, true, control}));
  EXPECT_TRUE(control & 0x0001);
  EXPECT_EQ(accesses[3], (PhyAccess{kPhyAddress, 22, true, 0}));
}

INSTANTIATE_TEST_SUITE_P(Phys, AmbriYPhyEeeTest, ::testing::ValuesIn(kPhyEeeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both speeds are requested, yet the disable flag wins: 0x0007 loses 0x0002 and 0x0004 and keeps
// the unrelated 0x0001.
TEST_F(AmbriYEeeTest, PhyEeeDisabledClearsOnlyTheAdvertisement) {
  StartType(ambr_AmbriAC, AMBR_PHY_ID_M88E1543);
  hw()->dev_spec.AmbriY.eee_disable = true;
  phy_->SetMmd(7, kEeeAdvertisement, 0x0007);
  PhyAccesses();
  ASSERT_EQ(ambr_set_eee_AmbriAC(hw(), true, true), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Mmd(7, kEeeAdvertisement), 0x0001);
  for (const PhyAccess& a : PhyAccesses()) EXPECT_NE(a.reg, 22) << "no page change";
}

TEST_F(AmbriYEeeTest, PhyEeeLeavesOtherPhysAndMediaAlone) {
  struct Case {
    u32 phy_id;
    enum ambr_media_type media;
  };
  // The first case has a different PHY on copper, the others a supported PHY on another medium, so
  // each condition is tested by itself.
  const Case cases[] = {
      {AMBR_PHY_ID_M88_1, ambr_media_type_copper},
      {AMBR_PHY_ID_M88E1543, ambr_media_type_internal_serdes},
      {AMBR_PHY_ID_M88E1512, ambr_media_type_fiber},
  };
  StartType(ambr_AmbriAC, AMBR_PHY_ID_M88E1543);
  phy_->SetMmd(7, kEeeAdvertisement, 0x0001);
  // Both LPI bits are set, so a status routine that did read the PHY would report true and fail
  // the check below.
  phy_->SetMmd(3, 1, 0x0C00);
  for (const Case& c : cases) {
    // Just the driver's view changes; the model keeps its first identity, which is why one
    // StartType serves all cases.
    hw()->phy.id = c.phy_id;
    hw()->phy.media_type = c.media;
    PhyAccesses();
    EXPECT_EQ(ambr_set_eee_AmbriAC(hw(), true, true), AMBR_SUCCESS);
    bool status = false;
    EXPECT_EQ(ambr_get_eee_status_AmbriAC(hw(), &status), AMBR_SUCCESS);
    EXPECT_FALSE(status) << "the output is left alone";
    EXPECT_TRUE(PhyAccesses().empty()) << c.phy_id;
    EXPECT_EQ(phy_->Mmd(7, kEeeAdvertisement), 0x0001);
  }
}

TEST_F(AmbriYEeeTest, PhyEeeStopsAtTheFirstFailingAccess) {
  StartType(ambr_AmbriAC, AMBR_PHY_ID_M88E1543);
  phy_->SetMmd(7, kEeeAdvertisement, 0x0001);
  // The page select is the first access with EEE enabled, so its failure must end the routine
  // before the clause-45 part.
  bus_.FailRegister(kPhyAddress, 22, true);
  PhyAccesses();
  EXPECT_NE(ambr_set_eee_AmbriAC(hw(), true, true), AMBR_SUCCESS);
  EXPECT_TRUE(PhyAccesses().empty());
  EXPECT_EQ(phy_->Mmd(7, kEeeAdvertisement), 0x0001);

  // The clause-45 read fails: nothing is written back.
  bus_.FailRegister(kPhyAddress, 22, false);
  // Register 14 carries the address and data of an indirect clause-45 access. With EEE disabled
  // there is no page change before it, so this is the failure that the call meets.
  bus_.FailRegister(kPhyAddress, 14, true);
  hw()->dev_spec.AmbriY.eee_disable = true;
  EXPECT_NE(ambr_set_eee_AmbriAC(hw(), true, true), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Mmd(7, kEeeAdvertisement), 0x0001);
}

TEST_F(AmbriYEeeTest, EeeStatusIsEitherLpiReceivedBit) {
  StartType(ambr_AmbriAC, AMBR_PHY_ID_M88E1512);
  // Bits 10 and 11 each count alone. 0x0300 sets the two bits just below them, which must not
  // count.
  const struct {
    u16 pcs_status;
    bool lpi;
  } cases[] = {{0x0000, false}, {0x0400, true}, {0x0800, true}, {0x0C00, true}, {0x0300, false}};
  for (const auto& c : cases) {
    phy_->SetMmd(3, 1, c.pcs_status);
    // Starts as the wrong answer, so the routine has to store a result.
    bool status = !c.lpi;
    ASSERT_EQ(ambr_get_eee_status_AmbriAC(hw(), &status), AMBR_SUCCESS);
    EXPECT_EQ(status, c.lpi) << c.pcs_status;
  }

  bus_.FailRegister(kPhyAddress, 14, true);
  bool status = true;
  EXPECT_NE(ambr_get_eee_status_AmbriAC(hw(), &status), AMBR_SUCCESS);
  EXPECT_TRUE(status) << "a failed read leaves the output";
}

// ---- VLAN filter ----

TEST_F(AmbriYEeeTest, VlanFilterWordsAreWrittenTenTimes) {
  StartType(ambr_AmbriAB);
  Trace(true);
  ambr_write_vfta_AmbriAB(hw(), 5, 0x80000001);
  std::vector<Access> accesses = Accesses();
  // Word 5 lies 4 * 5 = 20 bytes into the table. The status register is read once for the word,
  // not once per repeat.
  EXPECT_EQ(Count(accesses, true, AMBR_VLAN_FILTER + 4 * 5), 10);
  EXPECT_EQ(Count(accesses, false, AMBR_STATUS), 1);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 4 * 5), 0x80000001u);
  EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 4 * 4), 0u);

  // ~i runs from 0xFFFFFFFF down to 0xFFFFFF80 over the 128 words, so no word is already zero
  // before the clear.
  for (u32 i = 0; i < AMBR_VLAN_FILTER_WORDS; i++) regs().Poke(AMBR_VLAN_FILTER + 4 * i, ~i);
  ambr_clear_vfta_AmbriAB(hw());
  accesses = Accesses();
  Trace(false);
  // One status read per word. The read from the single write above is not in this log, as that was
  // fetched before.
  EXPECT_EQ(Count(accesses, false, AMBR_STATUS), 128);
  for (u32 i = 0; i < AMBR_VLAN_FILTER_WORDS; i++) {
    EXPECT_EQ(Count(accesses, true, AMBR_VLAN_FILTER + 4 * i), 10) << i;
    EXPECT_EQ(Reg(AMBR_VLAN_FILTER + 4 * i), 0u) << i;
  }
}

// ---- EMI window ----

TEST_F(AmbriYEeeTest, EmiRegistersAreReachedThroughTheAddressAndDataPair) {
  StartType(ambr_AmbriZ, AMBR_PHY_ID_M88_1, true);
  u16 value = 0xBEEF;
  // The last argument selects the direction: false writes the value behind the pointer.
  ASSERT_EQ(__ambr_access_emi_reg(hw(), 0x0123, &value, false), AMBR_SUCCESS);
  EXPECT_EQ(phy_->Emi(0x0123), 0xBEEF);

  phy_->SetEmi(0x4567, 0x1234);
  value = 0;
  ASSERT_EQ(ambr_read_emi_reg(hw(), 0x4567, &value), AMBR_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  // Reading another address must not disturb the register written first.
  EXPECT_EQ(phy_->Emi(0x0123), 0xBEEF);
}

TEST_F(AmbriYEeeTest, EmiAddressFailureIsReturnedWithoutTheDataAccess) {
  StartType(ambr_AmbriZ, AMBR_PHY_ID_M88_1, true);
  // If the address write fails, the window may still point at another register, so a data access
  // could hit the wrong one.
  bus_.FailRegister(kPhyAddress, AMBR_EMI_ADDRESS, true);
  PhyAccesses();
  u16 value = 0x5555;
  EXPECT_NE(ambr_read_emi_reg(hw(), 0x0010, &value), AMBR_SUCCESS);
  EXPECT_EQ(value, 0x5555);
  EXPECT_NE(__ambr_access_emi_reg(hw(), 0x0010, &value, false), AMBR_SUCCESS);
  // Covers the failed read and the failed write together, as the log is fetched after both.
  for (const PhyAccess& a : PhyAccesses()) EXPECT_NE(a.reg, AMBR_EMI_DATA);
  EXPECT_EQ(phy_->Emi(0x0010), 0);
}

// ---- Register helpers ----

struct ModelCtrlCase {
  const char* name;
  ambr_mac_type type;
  u32 reg;  // 0: none
};

// AmbriAC shares AmbriAB's register, while AmbriY and AmbriAA have none and their calls must do
// nothing.
const ModelCtrlCase kModelCtrlCases[] = {
    {"AmbriY", ambr_AmbriY, 0},
    {"AmbriZ", ambr_AmbriZ, AMBR_MODEL_CTRL_AMBRIZ},
    {"AmbriAA", ambr_AmbriAA, 0},
    {"AmbriAB", ambr_AmbriAB, AMBR_MODEL_CTRL_AMBRIAB},
    {"AmbriAC", ambr_AmbriAC, AMBR_MODEL_CTRL_AMBRIAB},
};

class AmbriYModelCtrlTest : public AmbriYEeeTest,
                            public ::testing::WithParamInterface<ModelCtrlCase> {};

TEST_P(AmbriYModelCtrlTest, ChangesOnlyTheModelsRegister) {
  const ModelCtrlCase& c = GetParam();
  StartType(c.type);
  if (c.reg == 0) {
    Trace(true);
    ambr_set_model_ctrl_bit31(hw(), true);
    ambr_set_model_ctrl_low_bits(hw(), true, 0);
    ambr_set_model_ctrl_low_bits(hw(), false, 0);
    // Reads are traced too, so the helpers must return before touching any register.
    EXPECT_TRUE(Accesses().empty());
    Trace(false);
    return;
  }
  // The pattern in the upper half shows that other bits survive: bit 31 turns 0x12340000 into
  // 0x92340000 and back.
  regs().Poke(c.reg, 0x12340000);
  ambr_set_model_ctrl_bit31(hw(), true);
  EXPECT_EQ(Reg(c.reg), 0x92340000u);
  ambr_set_model_ctrl_bit31(hw(), false);
  EXPECT_EQ(Reg(c.reg), 0x12340000u);

  // With set, the low 16 bits become ones except bits n and n + 7; for n = 3, 0xFFFF without
  // 0x0008 and 0x0400 is 0xFBF7. Without set they become zero whatever n is. The upper half stays
  // as it was.
  const struct {
    bool set;
    u32 n;
    u32 before;
    u32 after;
  } low[] = {
      {true, 0, 0x12340000, 0x1234FF7E},  // bits 0 and 7 clear, 1-6 and 8-15 set
      {true, 3, 0x12340001, 0x1234FBF7},  // bits 3 and 10
      {true, 8, 0x12340000, 0x12347EFF},  // bits 8 and 15
      {false, 0, 0x1234FFFF, 0x12340000}, {false, 5, 0xFFFF1234, 0xFFFF0000},
  };
  for (const auto& l : low) {
    regs().Poke(c.reg, l.before);
    ambr_set_model_ctrl_low_bits(hw(), l.set, l.n);
    EXPECT_EQ(Reg(c.reg), l.after) << l.set << " " << l.n;
  }
  // No bit beyond 31: only bit n (and nothing for n + 7) changes.
  regs().Poke(c.reg, 0);
  // Bit 30 ends up set, not clear, because it lies outside the low half that was filled with ones.
  // The second position, 37, does not exist.
  ambr_set_model_ctrl_low_bits(hw(), true, 30);
  EXPECT_EQ(Reg(c.reg), 0x4000FFFFu);
  regs().Poke(c.reg, 0);
  // Both 40 and 47 are beyond the register, so just the fill of the low half remains.
  ambr_set_model_ctrl_low_bits(hw(), true, 40);
  EXPECT_EQ(Reg(c.reg), 0x0000FFFFu);
}

INSTANTIATE_TEST_SUITE_P(Models, AmbriYModelCtrlTest, ::testing::ValuesIn(kModelCtrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmbriYEeeTest, Bit30Of581COnEveryModel) {
  StartType(ambr_AmbriZ);
  for (ambr_mac_type type : {ambr_AmbriY, ambr_AmbriZ, ambr_AmbriAA, ambr_AmbriAB, ambr_AmbriAC,
                             ambr_AmbriAD, ambr_AmbriAF}) {
    // Only the type field changes between passes; the model behind it stays the one started above.
    hw()->mac.type = type;
    // Bits 31 and 0 are set beforehand to show that the change is limited to bit 30: 0x80000001
    // becomes 0xC0000001 and returns.
    regs().Poke(AMBR_CTRL_581C, 0x80000001);
    ambr_set_ctrl_581c_bit30(hw(), true);
    EXPECT_EQ(Reg(AMBR_CTRL_581C), 0xC0000001u) << type;
    ambr_set_ctrl_581c_bit30(hw(), false);
    EXPECT_EQ(Reg(AMBR_CTRL_581C), 0x80000001u) << type;
  }
}

// Needs no fixture, as the lookup takes just a code and touches no hardware.
TEST(AmbriYSizeCodeTest, LooksUpCodesUpToTen) {
  const u16 expected[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};
  for (u32 code = 0; code < 11; code++) EXPECT_EQ(ambr_lookup_size_code(code), expected[code]);
  EXPECT_EQ(ambr_lookup_size_code(8), 35);
  // 11 is the first code past the table. The result 0 does not occur among the valid sizes, so it
  // marks an unknown code clearly.
  for (u32 code : {11u, 12u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(ambr_lookup_size_code(code), 0);
}

}  // namespace
}  // namespace ambri_server_AmbriY_eee_test
