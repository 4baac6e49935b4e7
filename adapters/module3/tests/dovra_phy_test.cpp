// The PHY layer against the model's clause-45 PHYs: identification per
// identifier and address scheme, raw and locked MDI access, resets (kinds,
// over temperature, veto, time-out), copper speeds per MAC type, the
// advertisement and power, and the TN and NL routines.
#include <limits>
#include <vector>

#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace dovra_phy_test {
namespace {

using dovratest::DovraTest;

// Each test boots a simulated machine with the PHY it wants, calls the driver through hw(), and
// then checks the result against what the model's own PHY recorded.
class DovraPhyTest : public DovraTest {
 protected:
  // An extra that is not an object, such as the null of the default argument, becomes an empty
  // object. device_id is written after the copy, so it wins over one given in extra.
  void Start(u16 device_id, const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    InstallGeneric();
  }
  // The pointer is dereferenced unchecked, so the running machine must have a PHY; the tests
  // started with "none" do not call this.
  sim::dovra::Phy& phy() { return *port().phy(); }
  // Counts commands on the MDI register alone. A refused call may still touch other registers,
  // such as those of the semaphore, without raising the count. Tracing has to be switched on
  // first.
  u32 MdiWrites() {
    u32 n = 0;
    for (const sim::AccessRecord& r : function(0).TakeTrace())
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == DOVRA_MDI_CMD) n++;
    return n;
  }
};

// The identifier is compared whole: 0x01540221 is known while its neighbour 0x01540222 is not, so
// no low bits are masked off here. Removing the revision is up to the caller.
TEST(DovraPhyType, ByIdentifier) {
  struct Case {
    u32 id, type;
  } cases[] = {{0x00A19410, dovra_phy_tn},
               {0x01540200, dovra_phy_aq},
               {0x01540221, dovra_phy_aq},
               {0x03A1B420, dovra_phy_aq},
               {0x01540240, dovra_phy_ext_t},
               {0x01540252, dovra_phy_ext_t},
               {0x01410DD0, dovra_phy_ext_1g_t},
               {0x01410EA0, dovra_phy_ext_1g_t},
               {0x0043A400, dovra_phy_ext_0043a400},
               {0x03429050, dovra_phy_nl},
               {0x01540222, dovra_phy_unknown},
               {0x01540243, dovra_phy_unknown},
               {0, dovra_phy_unknown}};
  for (const Case& c : cases)
    EXPECT_EQ(dovra_get_phy_type_from_id(c.id), c.type) << std::hex << c.id;
}

// The PHYs sit at different addresses, up to 31, the highest a five-bit field can hold, so the
// driver has to search for them.
TEST_F(DovraPhyTest, IdentificationFindsThePhyAndTypesIt) {
  struct Case {
    const char* phy;
    // 0 leaves the identifier to the model. Those two rows check only the fallback type, not the
    // identifier read.
    u32 id;
    u32 address;
    u32 type;
  } cases[] = {{"tn", 0x00A19410, 0, dovra_phy_tn},
               {"nl", 0x03429050, 3, dovra_phy_nl},
               {"copper", 0x01540220, 7, dovra_phy_aq},
               {"copper", 0x01540240, 31, dovra_phy_ext_t},
               {"copper", 0x01410DD0, 1, dovra_phy_ext_1g_t},
               {"copper", 0x0043A400, 2, dovra_phy_ext_0043a400},
               {"unknown-copper", 0, 4, dovra_phy_cu_unknown},
               {"unknown", 0, 4, dovra_phy_generic}};
  for (const Case& c : cases) {
    nlohmann::json params = {{"phy", c.phy}, {"phy_address", c.address}};
    if (c.id != 0) params["phy_id"] = c.id;
    Start(nalids::dovra::kBFiber[0], params);
    ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS) << c.phy;
    EXPECT_EQ(hw()->phy.type, c.type) << std::hex << c.id;
    EXPECT_EQ(hw()->phy.addr, c.address);
    // The semaphore follows the port: lan_id is 0 here, and a lan_id of 1 selects the PHY1 mask in
    // a later test.
    EXPECT_EQ(hw()->phy.phy_semaphore_mask, DOVRA_GSSR_PHY0_SM);
    if (c.id != 0) {
      EXPECT_EQ(hw()->phy.id, c.id);
    }
    StopMachine();
  }
}

TEST_F(DovraPhyTest, TheRevisionIsKeptApartFromTheIdentifier) {
  // The low four bits are the revision: 0x01540225 splits into identifier 0x01540220 and revision
  // 5.
  Start(nalids::dovra::kBFiber[0], {{"phy", "copper"}, {"phy_id", 0x01540225u}});
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x01540220u);
  EXPECT_EQ(hw()->phy.revision, 5u);
  EXPECT_EQ(hw()->phy.type, dovra_phy_aq);
}

TEST_F(DovraPhyTest, TheManagementInterfaceSelectNamesTheOneAddress) {
  for (u32 address : {21u, 7u}) {
    Start(nalids::dovra::kBFiber[0], {{"phy", "tn"}, {"phy_address", address}});
    // The address is held from bit 3 upwards: 0xA8 >> 3 = 21. With the PHY at 7 the call must
    // fail, which shows that there is no fallback to a scan of the other addresses.
    hw()->phy.nw_mng_if_sel = 0x000000A8;  // address 21
    EXPECT_EQ(dovra_identify_phy(hw()), address == 21 ? DOVRA_SUCCESS : DOVRA_ERR_PHY_ADDR_INVALID);
    StopMachine();
  }
}

TEST_F(DovraPhyTest, NoPhyAnswersButDovraDAssumesItsDefault) {
  Start(nalids::dovra::kBFiber[0], {{"phy", "none"}});
  // Set by hand to stand for the second port. The semaphore mask must be chosen even though the
  // identification then fails.
  hw()->bus.lan_id = 1;
  EXPECT_EQ(dovra_identify_phy(hw()), DOVRA_ERR_PHY_ADDR_INVALID);
  EXPECT_EQ(hw()->phy.addr, 0u);
  EXPECT_EQ(hw()->phy.type, dovra_phy_unknown);
  EXPECT_EQ(hw()->phy.phy_semaphore_mask, DOVRA_GSSR_PHY1_SM);
  EXPECT_EQ(dovra_reset_phy_generic(hw()), DOVRA_ERR_PHY_ADDR_INVALID) << "no PHY to reset";
  StopMachine();
  // An identifier-high word of 0 is no PHY either.
  Start(nalids::dovra::kBFiber[0], {{"phy", "copper"}, {"phy_id", 0x0000ABC0u}});
  EXPECT_EQ(dovra_identify_phy(hw()), DOVRA_ERR_PHY_ADDR_INVALID);
  StopMachine();
  Start(nalids::dovra::kDCopper[0], {{"phy", "none"}});
  // Success on this device does not prove that a PHY answered: the identifier below is assumed
  // when nothing is found.
  EXPECT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x01540223u);
  EXPECT_EQ(hw()->phy.type, dovra_phy_aq);
}

TEST_F(DovraPhyTest, RawAndLockedRegisterAccess) {
  Start(nalids::dovra::kBFiber[0], {{"phy", "tn"}, {"phy_address", 9u}});
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  // The driver takes the register first and the device second; the model's Get takes them the
  // other way round. Writing raw and reading back locked shows that both paths reach the same
  // register.
  ASSERT_EQ(dovra_write_phy_reg_mdi(hw(), 0xC123, 7, 0xBEEF), DOVRA_SUCCESS);
  EXPECT_EQ(phy().Get(7, 0xC123), 0xBEEF);
  u16 value = 0;
  ASSERT_EQ(dovra_read_phy_reg(hw(), 0xC123, 7, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
  EXPECT_EQ(model().sw_fw_sync(), 0u) << "the semaphore given back";
  // Fields that would spill into the PHY address or the opcode.
  function(0).SetTracing(true);
  // These are the first values out of range: registers end at 0xFFFF and devices at 31. Both the
  // raw and the locked calls must refuse them before a command is issued.
  EXPECT_EQ(dovra_read_phy_reg_mdi(hw(), 0x10000, 1, &value), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_write_phy_reg_mdi(hw(), 2, 32, 0), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_write_phy_reg(hw(), 2, 0xFFFFFFFF, 0), DOVRA_ERR_PARAM);
  EXPECT_EQ(MdiWrites(), 0u);
  // The port's PHY semaphore held by firmware: the PHY is not reached.
  model().HoldFirmwareSync(DOVRA_GSSR_PHY0_SM << 5, std::numeric_limits<u64>::max());
  // The firmware's bit is the software mask shifted left by 5, and the hold outlasts any wait, so
  // the driver has to give up.
  EXPECT_EQ(dovra_read_phy_reg(hw(), 2, 1, &value), DOVRA_ERR_SWFW_SYNC);
  EXPECT_EQ(MdiWrites(), 0u);
  // Frames that never complete.
  port().faults().Set("phy.mdi_never_completes");
  const u64 start = NowNs();
  // The firmware still holds the semaphore, yet the error is the PHY's: the raw calls do not take
  // the semaphore, so the caller must.
  EXPECT_EQ(dovra_read_phy_reg_mdi(hw(), 2, 1, &value), DOVRA_ERR_PHY);
  // At least 100 polls of 10 us, which is 1,000,000 ns or 1 ms.
  EXPECT_GE(NowNs() - start, 100u * 10'000);
  EXPECT_EQ(dovra_write_phy_reg_mdi(hw(), 2, 1, 0), DOVRA_ERR_PHY);
}

TEST_F(DovraPhyTest, ResetKindsAndTheirRefusals) {
  Start(nalids::dovra::kBTn, {{"phy", "tn"}});
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  u64 start = NowNs();
  ASSERT_EQ(dovra_reset_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 1u);
  EXPECT_GE(NowNs() - start, 50'000'000u) << "the PHY's reset time";
  // Over temperature: skipped, unless asked to reset anyway.
  phy().SetOverTemperature(true);
  EXPECT_EQ(dovra_tn_check_overtemp(hw()), DOVRA_ERR_OVERTEMP);
  // A skipped reset also returns success, so only the model's reset count tells the two apart.
  ASSERT_EQ(dovra_reset_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 1u);
  // This stays set to the end of the test. The over temperature is never cleared, so without the
  // flag the veto and time-out steps below would be skipped for the wrong reason.
  hw()->phy.reset_if_overtemp = true;
  ASSERT_EQ(dovra_reset_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 2u);
  // Vetoed by the manageability firmware.
  regs().Poke(DOVRA_MMNGC, 1);
  ASSERT_EQ(dovra_reset_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 2u);
  // The veto has to go, or the stuck reset would be skipped and reported as success.
  regs().Poke(DOVRA_MMNGC, 0);
  // Stuck: 30 polls of 100 ms.
  phy().SetResetStuck(true);
  start = NowNs();
  EXPECT_EQ(dovra_reset_phy(hw()), DOVRA_ERR_RESET_FAILED);
  // 3,000,000,000 ns still fits the 32-bit unsigned product; from 43 polls on it would wrap.
  EXPECT_GE(NowNs() - start, 30u * 100'000'000);
  // No PHY: nothing is touched.
  hw()->phy.type = dovra_phy_none;
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_reset_phy(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(function(0).TakeTrace().empty());
}

// The external 10GBASE-T PHY's reset is done when either of its vendor
// alarm bits 1:0 is set.
u16 g_vendor_alarms = 0;
// The hook's parameters leave no room for test data, so the alarm word arrives through
// g_vendor_alarms. All other registers read 0.
s32 AlarmsRead(struct dovra_hw*, u32 reg, u32 device, u16* value) {
  *value = reg == 0xCC02 && device == DOVRA_MDIO_PMA_PMD_DEV_TYPE ? g_vendor_alarms : 0;
  return DOVRA_SUCCESS;
}
// Accepts writes and drops them, so the outcome of the reset depends on what AlarmsRead returns.
s32 AnyWrite(struct dovra_hw*, u32, u32, u16) {
  return DOVRA_SUCCESS;
}

TEST_F(DovraPhyTest, TheExternalPhysResetIsDoneOnEitherAlarmBit) {
  Start(nalids::dovra::kBFiber[0], {{"phy", "none"}});
  // Set by hand, since identification would find no PHY on this machine; the two hooks below
  // replace the bus.
  hw()->phy.type = dovra_phy_ext_t;
  hw()->phy.reset_if_overtemp = true;
  hw()->phy.ops.read_reg = AlarmsRead;
  hw()->phy.ops.write_reg = AnyWrite;
  // 0x4 lies outside the mask 0x3 and must time out just as 0x0 does; 0x3 shows that both bits
  // together are accepted too.
  for (u16 alarms : {0x1, 0x2, 0x3, 0x4, 0x0}) {
    g_vendor_alarms = alarms;
    EXPECT_EQ(dovra_reset_phy_generic(hw()),
              alarms & 0x3 ? DOVRA_SUCCESS : DOVRA_ERR_RESET_FAILED)
        << alarms;
  }
}

TEST_F(DovraPhyTest, OverTemperatureIsTheTnBoardsOnly) {
  Start(nalids::dovra::kBCopper, {{"phy", "tn"}});
  phy().SetOverTemperature(true);
  // The PHY is as hot as in the reset test, where the check fails on kBTn. Only the device
  // differs, so the check goes by the board and not by the PHY.
  EXPECT_EQ(dovra_tn_check_overtemp(hw()), DOVRA_SUCCESS);
}

TEST_F(DovraPhyTest, CopperSpeedsPerMacType) {
  struct Case {
    u16 device_id;
    u32 speeds;
  } cases[] = {{nalids::dovra::kACopper, 0xA8},
               {nalids::dovra::kBCopper, 0xA8},
               {nalids::dovra::kDCopper[0], 0xCA8},
               {nalids::dovra::kE10GT, 0xA0},
               {nalids::dovra::kF10GT, 0xA0}};
  // The PHY kind is the same in each row, so the differences come from the MAC: against 0xA8, the
  // D device adds 0xC00 while E and F lack 0x08.
  for (const Case& c : cases) {
    Start(c.device_id, {{"phy", "copper"}});
    u32 speed = 0;
    bool autoneg = false;
    ASSERT_EQ(dovra_get_copper_link_capabilities_generic(hw(), &speed, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speed, c.speeds) << std::hex << c.device_id;
    EXPECT_TRUE(autoneg);
    // Speeds already known are not read again.
    hw()->phy.speeds_supported = DOVRA_LINK_SPEED_1GB_FULL;
    // The cached value is deliberately narrower than what the PHY offers, so a fresh read would
    // show up as the wider mask.
    ASSERT_EQ(dovra_get_copper_link_capabilities_generic(hw(), &speed, &autoneg), DOVRA_SUCCESS);
    EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
    StopMachine();
  }
}

TEST_F(DovraPhyTest, TheAdvertisementFollowsTheRequestedSpeeds) {
  struct Case {
    u16 device_id;
    u32 requested, advertised;
    u16 reg20, regC400, reg10;
  } cases[] = {
      {nalids::dovra::kBCopper, 0x80 | 0x20 | 0x1, 0xA0, 0x1000, 0x8000, 0x0000},
      {nalids::dovra::kBCopper, 0x08, 0x08, 0x0000, 0x0000, 0x0100},
      {nalids::dovra::kDCopper[0], 0xC00, 0xC00, 0x0000, 0x0C00, 0x0000},
  };
  // In the first row 0xA1 is requested and 0xA0 kept, because bit 0x1 is not a speed this PHY
  // supports.
  for (const Case& c : cases) {
    Start(c.device_id, {{"phy", "copper"}});
    ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
    ASSERT_EQ(dovra_setup_phy_link_speed(hw(), c.requested, false), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->phy.autoneg_advertised, c.advertised);
    // The masks pick out the speed bits; other bits in these registers are not compared. A speed
    // that was not requested must have its bit cleared, hence the zeros in the table.
    EXPECT_EQ(phy().Get(7, 0x20) & 0x1000, c.reg20);
    EXPECT_EQ(phy().Get(7, 0xC400) & 0x8C00, c.regC400);
    EXPECT_EQ(phy().Get(7, 0x10) & 0x0180, c.reg10);
    bool restarted = false;
    // The restart bit of the autonegotiation control register clears itself, so the test searches
    // the log of writes instead of reading the register.
    for (const auto& [reg, value] : phy().writes(7)) restarted |= reg == 0 && (value & 0x200);
    EXPECT_TRUE(restarted);
    StopMachine();
  }
}

TEST_F(DovraPhyTest, CopperPowerAndFirmwareVersion) {
  Start(nalids::dovra::kBCopper, {{"phy", "copper"}});
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_set_copper_phy_power(hw(), false), DOVRA_SUCCESS);
  // Bit 0x0800 means low power: set when the power is off, clear when it is on.
  EXPECT_TRUE(phy().Get(0x1E, 0) & 0x0800);
  ASSERT_EQ(dovra_set_copper_phy_power(hw(), true), DOVRA_SUCCESS);
  EXPECT_FALSE(phy().Get(0x1E, 0) & 0x0800);
  // The firmware needs the PHY, or vetoes its power-down.
  model().SetFwsm(0x4);
  // A refused power-down still returns success. The PHY was powered up just before, so the clear
  // bit shows that it was left on.
  ASSERT_EQ(dovra_set_copper_phy_power(hw(), false), DOVRA_SUCCESS);
  EXPECT_FALSE(phy().Get(0x1E, 0) & 0x0800);
  // Cleared so that the veto alone has to stop the next power-down.
  model().SetFwsm(0);
  regs().Poke(DOVRA_MMNGC, 1);
  ASSERT_EQ(dovra_set_copper_phy_power(hw(), false), DOVRA_SUCCESS);
  EXPECT_FALSE(phy().Get(0x1E, 0) & 0x0800);
  u16 version = 0;
  ASSERT_EQ(dovra_get_phy_firmware_version(hw(), &version), DOVRA_SUCCESS);
  EXPECT_EQ(version, 0x0102);
}

TEST_F(DovraPhyTest, TheTnLinkSpeedAndSetUp) {
  Start(nalids::dovra::kBTn, {{"phy", "tn"}});
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  struct Case {
    u16 abilities;
    bool up;
    u32 speed;
  } cases[] = {{sim::kAbility1000Full, true, DOVRA_LINK_SPEED_1GB_FULL},
               {sim::kAbility10GFull | sim::kAbility1000Full, true, DOVRA_LINK_SPEED_10GB_FULL},
               {0, false, DOVRA_LINK_SPEED_10GB_FULL}};
  for (const Case& c : cases) {
    port().SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper, c.abilities));
    // Long enough for the link to settle, so this loop tests the result and not the polling.
    NalDelayMilliseconds(150);
    u32 speed = 0;
    // Starts as the opposite of the expected value, so a check that never writes it fails. With no
    // link the speed is still reported as 10 Gb/s, as the last row shows.
    bool up = !c.up;
    ASSERT_EQ(dovra_check_phy_link_tnx(hw(), &speed, &up), DOVRA_SUCCESS);
    EXPECT_EQ(up, c.up) << c.abilities;
    EXPECT_EQ(speed, c.speed) << c.abilities;
  }
  // The check polls a while: a link that completes during it is seen.
  port().SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper, sim::kAbility1000Full));
  // Waits 99.9 ms, leaving the link to come up about 100 us into the check.
  NalDelayMicroseconds(100'000 - 100);
  u32 speed = 0;
  bool up = false;
  ASSERT_EQ(dovra_check_phy_link_tnx(hw(), &speed, &up), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  // The set-up restarts the autonegotiation, unless manageability vetoes it.
  const auto restarted = [this](size_t from) {
    // Looks only at entries from the given index on, because the log also holds restarts from
    // earlier calls.
    bool seen = false;
    const auto& writes = phy().writes(7);
    for (size_t i = from; i < writes.size(); i++)
      seen |= writes[i].first == 0 && (writes[i].second & 0x200);
    return seen;
  };
  for (const u32 advertised : {DOVRA_LINK_SPEED_10GB_FULL, DOVRA_LINK_SPEED_1GB_FULL}) {
    // This set-up takes no speed argument; it reads the advertisement from the hardware structure.
    hw()->phy.autoneg_advertised = advertised;
    const size_t from = phy().writes(7).size();
    ASSERT_EQ(dovra_setup_phy_link_tnx(hw()), DOVRA_SUCCESS);
    EXPECT_TRUE(restarted(from));
    EXPECT_EQ(phy().Get(7, 0x20) & 0x1000, advertised == DOVRA_LINK_SPEED_10GB_FULL ? 0x1000 : 0);
    // The TN PHY advertises 1 Gb/s in register 0x17, not in 0xC400 as the generic copper set-up
    // does.
    EXPECT_EQ(phy().Get(7, 0x17) & 0x4000, advertised == DOVRA_LINK_SPEED_1GB_FULL ? 0x4000 : 0);
    EXPECT_EQ(phy().Get(7, 0x10) & 0x0100, 0);
  }
  regs().Poke(DOVRA_MMNGC, 1);
  const size_t from = phy().writes(7).size();
  ASSERT_EQ(dovra_setup_phy_link_tnx(hw()), DOVRA_SUCCESS);
  // The veto is reported as success, so the absence of a restart in the log is the only sign of
  // it.
  EXPECT_FALSE(restarted(from));
  regs().Poke(DOVRA_MMNGC, 0);
  u16 version = 0;
  ASSERT_EQ(dovra_get_phy_firmware_version_tnx(hw(), &version), DOVRA_SUCCESS);
  EXPECT_EQ(version, 0x0102);
}

// ---- The NL PHY's initialisation script ----

class DovraNlTest : public DovraPhyTest {
 protected:
  // The order matters: the shared code is initialised first, then the PHY is identified, then the
  // module. The scripts are stored per module type, and the tests below edit the one for sr. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    DovraPhyTest::SetUp();
    StartMachine(nalids::dovra::kASr[0]);
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
    ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
    ASSERT_EQ(hw()->phy.type, dovra_phy_nl);
    ASSERT_EQ(hw()->phy.ops.identify_sfp(hw()), DOVRA_SUCCESS);
    ASSERT_EQ(hw()->phy.sfp_type, dovra_sfp_type_sr);
  }
  // A reference into the model's live NVM, so an edit is seen by the next reset without reloading.
  std::vector<u16>& words() { return model().nvm().words(); }
  // Returns the writes to device 1 in order, repeats included, without those to 0xC30A, which are
  // not steps of the script.
  std::vector<std::pair<u16, u16>> ScriptWrites() {
    std::vector<std::pair<u16, u16>> out;
    for (const auto& w : phy().writes(1))
      if (w.first != 0xC30A) out.push_back(w);
    return out;
  }
};

TEST_F(DovraNlTest, TheScriptOfTheModuleIsReplayed) {
  // The block's first word is no step; DovraA has no manageability veto.
  words()[sim::dovra::kNvmNlScript[dovra_sfp_type_sr]] = 0x2000;
  // The veto is on, yet the reset below must still happen on this device. The later test on
  // another device expects the opposite.
  regs().Poke(DOVRA_MMNGC, 1);
  const u64 start = NowNs();
  ASSERT_EQ(dovra_reset_phy_nl(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 1u);
  EXPECT_GE(NowNs() - start, 5'000'000u) << "the script's delay";
  const auto expected = sim::dovra::NlScriptWrites(dovra_sfp_type_sr);
  // The whole list is compared, so an extra, missing or reordered write fails as well.
  EXPECT_EQ(ScriptWrites(),
            (std::vector<std::pair<u16, u16>>{{expected[0].reg, expected[0].value},
                                              {expected[1].reg, expected[1].value}}));
}

TEST_F(DovraNlTest, ABadScriptEndsTheReset) {
  const u16 block = sim::dovra::kNvmNlScript[dovra_sfp_type_sr];
  const std::vector<u16> image = words();
  struct Case {
    // 0x2000 is accepted as the block's first word in the test above, but here, one word later, it
    // is read as a step and must be refused.
    u16 word;  // in place of the script's first
  } cases[] = {{0xF001}, {0x2000}, {0xE000}};
  for (const Case& c : cases) {
    // The image is restored before each change, so that only one fault is present at a time.
    words() = image;
    words()[block + 1] = c.word;
    EXPECT_EQ(dovra_reset_phy_nl(hw()), DOVRA_ERR_PHY) << std::hex << c.word;
  }
  // A script without its end runs to the end of the NVM and no further.
  words() = image;
  for (u32 i = block + 1; i < words().size(); i++) words()[i] = 0x0000;  // delays of 0 ms
  // The reset has to stop at the last word with an error, neither reading on nor reporting
  // success.
  EXPECT_EQ(dovra_reset_phy_nl(hw()), DOVRA_ERR_PHY);
  // No sequence for the module.
  words() = image;
  words()[DOVRA_PHY_INIT_OFFSET_NL] = 0xFFFF;
  // A missing sequence has its own error, so callers can tell it from a broken script.
  EXPECT_EQ(dovra_reset_phy_nl(hw()), DOVRA_ERR_SFP_NO_INIT_SEQ);
  // A PHY that stays in reset.
  words() = image;
  phy().SetResetStuck(true);
  // This routine reports a stuck reset as DOVRA_ERR_PHY, where dovra_reset_phy returns
  // DOVRA_ERR_RESET_FAILED.
  EXPECT_EQ(dovra_reset_phy_nl(hw()), DOVRA_ERR_PHY);
}

TEST_F(DovraPhyTest, TheNlResetDoesNothingWhileVetoed) {
  Start(nalids::dovra::kBFiber[0], {{"phy", "nl"}});
  regs().Poke(DOVRA_MMNGC, 1);
  // The veto is already on, but it blocks only the reset; identification must still succeed.
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_reset_phy_nl(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(phy().resets(), 0u);
}

}  // namespace
}  // namespace dovra_phy_test
