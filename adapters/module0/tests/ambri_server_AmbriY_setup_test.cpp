// AmbriY to AmbriAF set-up against the Ambri model: the installer and the
// operation tables each MAC type gets, the PHY operations chosen by the
// PHY's identifier, the SGMII PHY over I2C, the two-media PHY, and the
// MDICNFG settings taken from the NVM.
#include <gmock/gmock.h>

#include <map>
#include <vector>

#include "ambri_server_fixture.h"

namespace ambri_server_AmbriY_setup_test {
namespace {

using namespace ambriservertest;
using sim::ambri::PhyConfig;

// ---- The operation tables per MAC type ----

struct SetupCase {
  // One row holds the inputs (MAC type, PHY, model parameters) and then everything expected after
  // InitFuncs. The rows are filled by position, so a new field needs a value at the same place in
  // each row.
  const char* name;
  ambr_mac_type type;
  // Factory for the simulated PHY. The test calls it with phy_id and address 1, so the same row
  // gives both the identifier the PHY reports and the one the driver must find.
  PhyConfig (*phy)(uint32_t id, uint8_t address);
  u32 phy_id;
  // JSON text for the model's parameters, parsed in the test. "{}" keeps the defaults.
  const char* params;
  ambr_phy_type phy_type;
  u16 rar_entries;
  u16 uta_entries;
  s32 (*reset_hw)(struct ambr_hw*);
  s32 (*init_hw)(struct ambr_hw*);
  s32 (*setup_interface)(struct ambr_hw*);
  void (*write_vfta)(struct ambr_hw*, u32, u32);
  s32 (*acquire_swfw)(struct ambr_hw*, u16);
  s32 (*read_phy)(struct ambr_hw*, u32, u16*);
  s32 (*cable_length)(struct ambr_hw*);
  s32 (*d0_lplu)(struct ambr_hw*, bool);
  s32 (*nvm_params)(struct ambr_hw*);
  ambr_nvm_type nvm_type;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages. Without
// it, the struct would be shown as raw bytes.
void PrintTo(const SetupCase& c, std::ostream* os) {
  *os << c.name;
}

// The two AmbriAD rows differ only in the nvm_flash parameter and so only in the NVM type
// expected: flash with it, iNVM without it. AmbriAE is expected to use iNVM with the default
// parameters.
const SetupCase kSetupCases[] = {
    {"AmbriY_tarn3", ambr_AmbriY, PhyConfig::Tarn, AMBR_PHY_ID_TARN_3, "{}", ambr_phy_tarn_3, 16, 0,
     ambr_reset_hw_AmbriY, ambr_init_hw_AmbriY, ambr_setup_copper_link_AmbriY,
     ambr_write_vfta_generic, ambr_acquire_swfw_sync_AmbriY, ambr_read_phy_reg_tarn,
     ambr_get_cable_length_tarn_2, ambr_set_d0_lplu_state_AmbriY, ambr_init_nvm_params_AmbriY,
     ambr_nvm_eeprom_spi},
    {"AmbriZ_tarn3b", ambr_AmbriZ, PhyConfig::Tarn, AMBR_PHY_ID_TARN_3_B, "{}", ambr_phy_tarn_3, 24,
     128, ambr_reset_hw_AmbriY, ambr_init_hw_AmbriY, ambr_setup_copper_link_AmbriY,
     ambr_write_vfta_generic, ambr_acquire_swfw_sync_AmbriY, ambr_read_phy_reg_tarn,
     ambr_get_cable_length_tarn_2, ambr_set_d0_lplu_state_AmbriY, ambr_init_nvm_params_AmbriY,
     ambr_nvm_eeprom_spi},
    {"AmbriAA_phyh", ambr_AmbriAA, PhyConfig::AmbriPhyA, AMBR_PHY_ID_AMBRIPHYH, "{}",
     ambr_phy_AmbriPhyH, 24, 128, ambr_reset_hw_AmbriAA, ambr_init_hw_AmbriY,
     ambr_setup_copper_link_AmbriY, ambr_write_vfta_generic, ambr_acquire_swfw_sync_AmbriY,
     ambr_read_phy_reg_AmbriAA, ambr_get_cable_length_AmbriPhyA, ambr_set_d0_lplu_state_AmbriAA,
     ambr_init_nvm_params_AmbriY, ambr_nvm_eeprom_spi},
    {"AmbriAB_m88_gen2", ambr_AmbriAB, PhyConfig::M88, 0x01410DC0, "{}", ambr_phy_m88, 32, 128,
     ambr_reset_hw_AmbriAA, ambr_init_hw_AmbriY, ambr_setup_copper_link_AmbriY,
     ambr_write_vfta_AmbriAB, ambr_acquire_swfw_sync_AmbriY, ambr_read_phy_reg_AmbriAA,
     ambr_get_cable_length_m88_gen2, ambr_null_lplu_state, ambr_init_nvm_params_AmbriY,
     ambr_nvm_eeprom_spi},
    {"AmbriAC_m88", ambr_AmbriAC, PhyConfig::M88, AMBR_PHY_ID_M88_AMBRIK, "{}", ambr_phy_m88, 32,
     128, ambr_reset_hw_AmbriAA, ambr_init_hw_AmbriY, ambr_setup_copper_link_AmbriY,
     ambr_write_vfta_AmbriAB, ambr_acquire_swfw_sync_AmbriY, ambr_read_phy_reg_AmbriAA,
     ambr_get_cable_length_m88, ambr_null_lplu_state, ambr_init_nvm_params_AmbriY,
     ambr_nvm_eeprom_spi},
    {"AmbriAD_phye_flash", ambr_AmbriAD, PhyConfig::AmbriPhyE, AMBR_PHY_ID_AMBRIPHYE, "{}",
     ambr_phy_AmbriPhyE, 16, 128, ambr_reset_hw_AmbriAA, ambr_init_hw_AmbriAD,
     ambr_setup_copper_link_AmbriY, ambr_write_vfta_generic, ambr_acquire_swfw_sync_AmbriAD,
     ambr_read_phy_reg_AmbriPhyE, ambr_get_cable_length_m88_gen2, ambr_set_d0_lplu_state_AmbriAA,
     ambr_init_nvm_params_AmbriAD, ambr_nvm_flash_hw},
    {"AmbriAD_flashless", ambr_AmbriAD, PhyConfig::AmbriPhyE, AMBR_PHY_ID_AMBRIPHYE,
     R"({"nvm_flash": false})", ambr_phy_AmbriPhyE, 16, 128, ambr_reset_hw_AmbriAA,
     ambr_init_hw_AmbriAD, ambr_setup_copper_link_AmbriY, ambr_write_vfta_generic,
     ambr_acquire_swfw_sync_AmbriAD, ambr_read_phy_reg_AmbriPhyE, ambr_get_cable_length_m88_gen2,
     ambr_set_d0_lplu_state_AmbriAA, ambr_init_nvm_params_AmbriAD, ambr_nvm_invm},
    {"AmbriAE_phye", ambr_AmbriAE, PhyConfig::AmbriPhyE, AMBR_PHY_ID_AMBRIPHYE, "{}",
     ambr_phy_AmbriPhyE, 16, 128, ambr_reset_hw_AmbriAA, ambr_init_hw_AmbriAD,
     ambr_setup_copper_link_AmbriY, ambr_write_vfta_generic, ambr_acquire_swfw_sync_AmbriAD,
     ambr_read_phy_reg_AmbriPhyE, ambr_get_cable_length_m88_gen2, ambr_set_d0_lplu_state_AmbriAA,
     ambr_init_nvm_params_AmbriAD, ambr_nvm_invm},
    {"AmbriAF_phyf", ambr_AmbriAF, PhyConfig::AmbriPhyF, AMBR_PHY_ID_AMBRIPHYF, "{}",
     ambr_phy_AmbriPhyF, 16, 128, ambr_reset_hw_AmbriAA, ambr_init_hw_AmbriAF,
     ambr_setup_copper_link_AmbriAF, ambr_write_vfta_generic, ambr_acquire_swfw_sync_AmbriAF,
     ambr_read_phy_reg_AmbriPhyF, ambr_null_ops_generic, ambr_set_d0_lplu_state_AmbriAF,
     ambr_init_nvm_params_AmbriAF, ambr_nvm_flash_hw},
};

class AmbriYSetupTest : public ServerTest, public ::testing::WithParamInterface<SetupCase> {};

// Runs the whole set-up through InitFuncs and then compares the tables. Nothing is installed by
// hand, so a wrong pointer here comes from the installer or from one of the parameter routines it
// leads to.
TEST_P(AmbriYSetupTest, TablesFollowTheMacTypeAndThePhy) {
  const SetupCase& c = GetParam();
  const PhyConfig phy = c.phy(c.phy_id, 1);
  Start(AMBR_DEV_ID(c.type, 0), nlohmann::json::parse(c.params), &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);

  const ambr_mac_ops& mac = hw()->mac.ops;
  EXPECT_EQ(mac.init_params, ambr_init_mac_params_AmbriY);
  EXPECT_EQ(hw()->nvm.ops.init_params, c.nvm_params);
  EXPECT_EQ(hw()->phy.ops.init_params, ambr_init_phy_params_AmbriY);
  EXPECT_EQ(hw()->mbx.ops.init_params, ambr_init_mbx_params_pf);
  EXPECT_EQ(mac.reset_hw, c.reset_hw);
  EXPECT_EQ(mac.init_hw, c.init_hw);
  EXPECT_EQ(mac.setup_physical_interface, c.setup_interface);
  EXPECT_EQ(mac.write_vfta, c.write_vfta);
  EXPECT_EQ(mac.acquire_swfw_sync, c.acquire_swfw);
  EXPECT_EQ(mac.check_for_link, ambr_check_for_link_AmbriY);
  // Compares two truth values. For AmbriY and AmbriZ the hook must not be the crossover routine,
  // and from AmbriAA on it must be. This relies on the enum listing the types in order.
  EXPECT_EQ(mac.validate_mdi_setting != ambr_validate_mdi_setting_crossover_generic,
            c.type < ambr_AmbriAA);
  EXPECT_EQ(hw()->mac.rar_entry_count, c.rar_entries);
  EXPECT_EQ(hw()->mac.uta_reg_count, c.uta_entries);
  EXPECT_EQ(hw()->mac.mta_reg_count, 128);
  EXPECT_TRUE(hw()->mac.mng_fw_present);
  // Expected true from AmbriAD on, and false for the older types.
  EXPECT_EQ(hw()->dev_spec.AmbriY.clear_semaphore_once, c.type >= ambr_AmbriAD);

  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_copper);
  EXPECT_EQ(hw()->phy.id, c.phy_id);
  EXPECT_EQ(hw()->phy.addr, 1u);
  EXPECT_EQ(hw()->phy.type, c.phy_type);
  EXPECT_EQ(hw()->phy.ops.read_reg, c.read_phy);
  EXPECT_EQ(hw()->phy.ops.reset, ambr_phy_hw_reset_generic);
  EXPECT_EQ(hw()->phy.ops.get_cable_length, c.cable_length);
  EXPECT_EQ(hw()->phy.ops.set_d0_lplu_state, c.d0_lplu);
  // AmbriAF adds the bit 0x80 to the mask of the other types.
  EXPECT_EQ(hw()->phy.autoneg_mask, c.type == ambr_AmbriAF ? 0x00AF : 0x002F);
  EXPECT_EQ(hw()->nvm.type, c.nvm_type);
  // A PHY reached over MDIO must leave the I2C enable bit clear; the SGMII test over I2C below
  // expects it set.
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_I2C_ENABLED, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, AmbriYSetupTest, ::testing::ValuesIn(kSetupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, EveryTypeOfTheGroupHasItsInstaller) {
  // Walks the enum by number, so a type added between AmbriY and AmbriAF is tested too and must
  // fit one of the three ranges below.
  for (u32 type = ambr_AmbriY; type <= ambr_AmbriAF; type++) {
    const ambr_model_installer expected = type <= ambr_AmbriAC ? ambr_init_function_pointers_AmbriY
                                          : type <= ambr_AmbriAE
                                              ? ambr_init_function_pointers_AmbriAD
                                              : ambr_init_function_pointers_AmbriAF;
    EXPECT_EQ(ambr_model_installer_for(type), expected) << type;
    EXPECT_NE(expected, nullptr);
  }
}

TEST_F(ServerTest, UnknownPhyFailsTheSetup) {
  // This PHY answers, but with an identifier that the driver does not support. The next test
  // covers the case where no PHY is attached, and both end in AMBR_ERR_PHY.
  const PhyConfig phy = PhyConfig::M88(0x01410C20);
  Start(AMBR_DEV_ID(ambr_AmbriZ, 0), {}, &phy);
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
}

TEST_F(ServerTest, NoPhyFailsTheSetup) {
  Start(AMBR_DEV_ID(ambr_AmbriZ, 0));
  EXPECT_EQ(InitFuncs(), AMBR_ERR_PHY);
  // The media type is found before the PHY is looked for, so it is set even though the set-up
  // fails.
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_copper);
}

TEST_F(ServerTest, FpgaBoardTakesNoPhyLockAndSearchesTheAddress) {
  // The PHY sits at address 2 and not at 1 as in the table tests, so the set-up can succeed only
  // if the driver searches for it.
  const PhyConfig phy = PhyConfig::M88(0x01410DC0, 2);
  Start(AMBR_DEV_IDS_FPGA_AMBRIY[2], {}, &phy);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_TRUE(hw()->mac.fpga_platform);
  EXPECT_EQ(hw()->phy.ops.acquire, ambr_null_ops_generic);
  EXPECT_EQ(hw()->phy.addr, 2u);
  EXPECT_EQ(hw()->phy.type, ambr_phy_m88);
}

// ---- The resource semaphore ----

TEST_F(ServerTest, ReleaseWithoutTheHardwareSemaphoreLeavesTheResourceBit) {
  Start(AMBR_DEV_ID(ambr_AmbriAB, 0));
  // Only the MAC type is set up, because the semaphore routines are called directly and not
  // through the operation table.
  ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
  ASSERT_EQ(ambr_acquire_swfw_sync_AmbriY(hw(), AMBR_SWFW_PHY1_MASK), AMBR_SUCCESS);
  // From here the hardware semaphore counts as taken by someone else. The release needs it to
  // change the shared register, so it has to give up and leave the resource bit set.
  model().SetSemaphoreHeld(true);
  CaptureDebug();
  const u64 start = NowNs();
  ambr_release_swfw_sync_AmbriY(hw(), AMBR_SWFW_PHY1_MASK);
  EXPECT_GT(NowNs(), start);  // the retries waited on the clock, and ended
  EXPECT_THAT(Debug(), ::testing::HasSubstr("can't release resource"));
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, AMBR_SWFW_PHY1_MASK);
  model().SetSemaphoreHeld(false);
  // With the semaphore free again, a second release clears the bit. The failed one left the state
  // as it was, so the call can simply be repeated.
  ambr_release_swfw_sync_AmbriY(hw(), AMBR_SWFW_PHY1_MASK);
  EXPECT_EQ(Reg(AMBR_SW_FW_SYNC) & 0xFFFF, 0u);
}

// ---- SerDes media and SGMII PHYs ----

TEST_F(ServerTest, SerdesModuleGetsNoPhyAndTheSerdesSetup) {
  Start(AMBR_DEV_ID(ambr_AmbriAC, 0));
  // The link mode and the module bytes must be in place before InitFuncs, because the media type
  // is worked out from them during the set-up.
  regs().Poke(AMBR_CTRL_EXT, AMBR_CTRL_EXT_LINK_MODE_SERDES);
  model().sfp()[0] = 3;
  model().sfp()[6] = 0x01;  // 1000BASE-SX
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, ambr_media_type_internal_serdes);
  // No PHY is attached here, yet the set-up succeeds: with SerDes media the driver settles on
  // ambr_phy_none and does not fail as it does for copper.
  EXPECT_EQ(hw()->phy.type, ambr_phy_none);
  EXPECT_EQ(hw()->mac.ops.setup_physical_interface, ambr_setup_serdes_link_AmbriY);
  // The I2C byte read is installed even without a PHY.
  EXPECT_NE(hw()->phy.ops.read_i2c_byte, nullptr);
}

TEST_F(ServerTest, SgmiiPhyOverI2cIsFoundAndInitialised) {
  const PhyConfig phy = PhyConfig::M88(AMBR_PHY_ID_M88E1512, 3);
  Start(AMBR_DEV_ID(ambr_AmbriZ, 0), {}, &phy);
  // A copper module (1000BASE-T) in a SerDes port: SGMII to its PHY.
  regs().Poke(AMBR_CTRL_EXT, AMBR_CTRL_EXT_LINK_MODE_SERDES);
  model().sfp()[0] = 3;
  model().sfp()[6] = 0x08;
  // The set-up is run step by step, not through InitFuncs, so that the state can be checked and
  // the model changed between the MAC, NVM and PHY steps.
  ASSERT_EQ(ambr_setup_init_funcs(hw(), false), AMBR_SUCCESS);
  ASSERT_EQ(ambr_init_mac_params(hw()), AMBR_SUCCESS);
  EXPECT_TRUE(ambr_sgmii_active_AmbriY(hw()));
  // The port was set to SerDes above. The MAC step has read the module's type and switched the
  // link mode to SGMII.
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_LINK_MODE_MASK, AMBR_CTRL_EXT_LINK_MODE_SGMII);
  ASSERT_EQ(ambr_init_nvm_params(hw()), AMBR_SUCCESS);
  // The PHY is put on the I2C bus only now, after the MAC step has dealt with the module.
  model().SetI2cPhy(true);
  // Throws away the accesses recorded so far, so that the list taken below holds only those of the
  // PHY step.
  bus_.TakeAccesses();
  ASSERT_EQ(ambr_init_phy_params(hw()), AMBR_SUCCESS);

  EXPECT_EQ(hw()->phy.addr, 3u);
  EXPECT_EQ(hw()->phy.id, AMBR_PHY_ID_M88E1512);
  EXPECT_EQ(hw()->phy.ops.read_reg, ambr_read_phy_reg_sgmii_AmbriY);
  EXPECT_EQ(hw()->phy.ops.reset, ambr_phy_hw_reset_sgmii_AmbriY);
  EXPECT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_I2C_ENABLED, 0u);
  // The M88E1512 sequence went over I2C: its page 0xFF selection first.
  const auto accesses = bus_.TakeAccesses();
  // Address 3, register 22, a write of 0x00FF. The same value is looked for again after the reset,
  // as a sign that the sequence was repeated.
  const sim::ambri::PhyBusModel::Access first_init{3, 22, true, 0x00FF};
  EXPECT_THAT(accesses, ::testing::Contains(first_init));

  // Its reset is a soft reset over I2C that runs the sequence again.
  ASSERT_EQ(hw()->phy.ops.reset(hw()), AMBR_SUCCESS);
  const auto reset = bus_.TakeAccesses();
  const sim::ambri::PhyBusModel::Access soft_reset{3, 0x1B, true, 0x8084};
  // Must come before front(), which is undefined on an empty container.
  ASSERT_FALSE(reset.empty());
  // The soft reset has to be the very first access, ahead of the initialisation sequence that
  // follows it.
  EXPECT_EQ(reset.front(), soft_reset);
  EXPECT_THAT(reset, ::testing::Contains(first_init));
}

TEST_F(ServerTest, SgmiiPhyOnMdioTakesItsAddressFromMdicnfg) {
  const PhyConfig phy = PhyConfig::M88(0x01410DC0, 5);
  Start(AMBR_DEV_ID(ambr_AmbriAB, 0), {}, &phy);
  regs().Poke(AMBR_CTRL_EXT, AMBR_CTRL_EXT_LINK_MODE_SGMII);
  // The shift binds tighter than the OR, so this is bit 31 together with address 5 in its field.
  // An address other than 1 shows that it was taken from the register.
  regs().Poke(AMBR_MDICNFG, AMBR_MDICNFG_BIT31 | 5u << AMBR_MDIC_PHY_ADDR_SHIFT);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_TRUE(ambr_sgmii_active_AmbriY(hw()));
  EXPECT_EQ(hw()->phy.addr, 5u);
  EXPECT_EQ(hw()->phy.ops.read_reg, ambr_read_phy_reg_AmbriAA);
  // The reset is the SGMII one although the registers are read over MDIO: the two operations are
  // chosen separately.
  EXPECT_EQ(hw()->phy.ops.reset, ambr_phy_hw_reset_sgmii_AmbriY);
}

// ---- MDICNFG from the NVM ----

struct MdicnfgCase {
  const char* name;
  ambr_mac_type type;
  bool sgmii;
  u16 port;
  // The NVM word at offset 0x24 of the port's section. Its bit 0x0004 leads to bit 31 of MDICNFG
  // and its bit 0x0008 to bit 30.
  u16 word;
  u32 before;
  u32 after;
};

void PrintTo(const MdicnfgCase& c, std::ostream* os) {
  *os << c.name;
}

class MdicnfgTest : public ServerTest, public ::testing::WithParamInterface<MdicnfgCase> {};

TEST_P(MdicnfgTest, BitsComeFromThePortsWord) {
  const MdicnfgCase& c = GetParam();
  Start(AMBR_DEV_ID(c.type, 0));
  ASSERT_EQ(ambr_setup_init_funcs(hw(), false), AMBR_SUCCESS);
  ASSERT_EQ(ambr_init_nvm_params(hw()), AMBR_SUCCESS);
  // Set directly in place of running the media detection, so that each row controls this condition
  // by itself.
  hw()->dev_spec.AmbriY.sgmii_active = c.sgmii;
  hw()->bus.func = c.port;
  std::vector<u16>& words = model().nvm().words();
  // Both words the rows can use are cleared first. If the driver read the wrong port's section it
  // would find 0 and the expected bits would be missing.
  words[0x24] = 0;
  words[0x24 + 0x40 + 0x40 * 1] = 0;
  // Port 0 uses word 0x24 and port 1 uses 0x24 + 0x80 = 0xA4. The term 0x40 + 0x40 * port does not
  // hold for port 0, hence the case split.
  words[0x24 + (c.port == 0 ? 0 : 0x40 + 0x40 * c.port)] = c.word;
  // Poked last before the call, so the register's content is known. The never_cleared row starts
  // with both bits set and a zero word, and expects them to stay: the routine only adds bits.
  regs().Poke(AMBR_MDICNFG, c.before);
  EXPECT_EQ(ambr_reset_mdicnfg_AmbriAA(hw()), AMBR_SUCCESS);
  EXPECT_EQ(Reg(AMBR_MDICNFG), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MdicnfgTest,
    ::testing::Values(
        MdicnfgCase{"both_bits", ambr_AmbriAA, true, 0, 0x000C, 0, 0xC0000000},
        MdicnfgCase{"external_only", ambr_AmbriAA, true, 0, 0x0004, 0, 0x80000000},
        MdicnfgCase{"port1_reads_its_section", ambr_AmbriAA, true, 1, 0x0008, 0, 0x40000000},
        MdicnfgCase{"never_cleared", ambr_AmbriAA, true, 0, 0x0000, 0xC0000000, 0xC0000000},
        MdicnfgCase{"not_sgmii", ambr_AmbriAA, false, 0, 0x000C, 0, 0},
        MdicnfgCase{"not_AmbriAA", ambr_AmbriAB, true, 0, 0x000C, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The two-media PHY ----

// A Marvell PHY whose register 1 differs per page (page register 22): the
// copper page 0 and the fiber page 1.
class TwoMediaPhy : public sim::ambri::PhyBus {
 public:
  // Answers at address 1 only; false stands for no PHY at that address. Registers 2 and 3 give the
  // identifier 0x01410C90 and do not depend on the page.
  bool Read(uint8_t address, uint8_t reg, uint16_t* value) override {
    if (address != 1) return false;
    switch (reg) {
      case 2:
        *value = 0x0141;
        return true;
      case 3:
        *value = 0x0C90;
        return true;
      // The two values differ in bits 2 and 5, which in the standard status register are link up
      // and auto-negotiation complete. The mask maps even pages to the copper state and odd pages
      // to the fiber state.
      case 1:
        *value = link_[page_ & 1] ? 0x796D : 0x7949;
        return true;
      case 16:
        // Adds 1 only when page 2 is selected, so reads of register 16 on other pages are not
        // counted. The mode is returned from bit 7 up: mode 3 reads as 0x0180.
        mode_reads_ += page_ == 2;
        *value = page_ == 2 ? static_cast<uint16_t>(mode_ << 7) : 0;
        return true;
      case 22:
        *value = page_;
        return true;
      default:
        *value = 0;
        return true;
    }
  }
  // Only the page selection is kept. Other writes are accepted and dropped, so resets and set-up
  // writes succeed but change nothing that can be read back.
  bool Write(uint8_t address, uint8_t reg, uint16_t value) override {
    if (address != 1) return false;
    if (reg == 22) page_ = value;
    return true;
  }
  uint16_t page_ = 0;
  uint16_t mode_ = 2;
  int mode_reads_ = 0;
  bool link_[2] = {false, false};
};

class MediaSwapTest : public ServerTest {
 protected:
  void StartWithMode(uint16_t mode) {
    // Started without a PhyConfig, because the test's own PHY is attached below. The mode is set
    // before InitFuncs, which reads it.
    Start(AMBR_DEV_ID(ambr_AmbriZ, 0));
    two_media_.mode_ = mode;
    model().AttachPhy(&two_media_);
    attached_ = true;
  }
  void TearDown() override {
    // The model holds a pointer to a member of this fixture, so it is detached before the base
    // class tears down. The flag covers a test that ends before anything was attached.
    if (attached_) model().AttachPhy(nullptr);
    ServerTest::TearDown();
  }
  TwoMediaPhy two_media_;
  bool attached_ = false;
};

TEST_F(MediaSwapTest, SwapModeSelectsTheTwoPageCheck) {
  StartWithMode(3);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.ops.check_for_link, ambr_check_for_link_media_swap);
  // The mode was read on page 2; the copper page is selected again, so the
  // copper set-up that follows reaches its own registers.
  EXPECT_EQ(two_media_.page_, 0);
  // The mode is read once, during the set-up.
  EXPECT_EQ(two_media_.mode_reads_, 1);
}

TEST_F(MediaSwapTest, OtherModesKeepThePlainCheck) {
  // Mode 1 reads as 0x0080 on page 2. Modes 2 and 3, used by the other tests, select the two-page
  // check.
  StartWithMode(1);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  EXPECT_EQ(hw()->mac.ops.check_for_link, ambr_check_for_link_AmbriY);
}

TEST_F(MediaSwapTest, LinkPageIsRecordedAndPageZeroRestored) {
  StartWithMode(2);
  ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  // The steps run on one device and build on each other: the recorded port goes 0, 1, 1, 2, 2. The
  // port is the page with link plus one, and 0 means that none has been seen yet.
  struct Step {
    bool copper;
    bool fiber;
    u8 port;
    bool changed;
  } steps[] = {
      {false, false, 0, false},  // no link: nothing recorded
      {true, false, 1, true},    // copper
      {true, false, 1, false},   // the same page again: no change
      {true, true, 2, true},     // link on both pages: the fiber page wins
      {false, false, 2, false},  // link gone: the last page is kept
  };
  for (const Step& s : steps) {
    two_media_.link_[0] = s.copper;
    two_media_.link_[1] = s.fiber;
    // Cleared before each check, so the flag tells about this step alone and not about a change in
    // an earlier one.
    hw()->dev_spec.AmbriY.media_changed = false;
    EXPECT_EQ(ambr_check_for_link(hw()), AMBR_SUCCESS);
    EXPECT_EQ(hw()->dev_spec.AmbriY.media_port, s.port);
    EXPECT_EQ(hw()->dev_spec.AmbriY.media_changed, s.changed);
    // Checked after each step, with and without link, because code that runs after the check
    // expects the copper page to be selected.
    EXPECT_EQ(two_media_.page_, 0);
  }
}

}  // namespace
}  // namespace ambri_server_AmbriY_setup_test
