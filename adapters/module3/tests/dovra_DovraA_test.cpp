// DovraA on every board role: typed, initialised, reset, started and
// linked against its partner; media, physical layer and link capabilities;
// the LAN-id fix-up, both resets with the analog fix-up, the start with its
// completion time-out, flow control at 1 and 10 Gb/s, pools, VLAN pool
// arrays and packet buffers.
#include <limits>
#include <vector>

#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace dovra_DovraA_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

// Fixture shared by the tests below. Start brings up a simulated machine for one device ID and
// Peek and Poke reach the register model directly, so a test can seed or check a register without
// going through the driver function under test.
class DovraATest : public DovraTest {
 protected:
  // The default argument is a null JSON value, so it is swapped for an empty object before the
  // device ID goes in. The ID is written last and wins over one in extra. An ASSERT that fails
  // here leaves only this helper, not the calling test.
  void Start(u16 device_id, const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
    // The flow control test depends on this value: it expects 0x680 in both halves of the pause
    // registers and half of it, 0x340, at 0x32A0. Zero would make dovra_fc_enable refuse transmit
    // pause.
    hw()->fc.pause_time = 0x680;
  }
  u32 Peek(u32 offset, u32 p = 0) { return static_cast<u32>(regs(p).Peek(offset)); }
  void Poke(u32 offset, u32 value, u32 p = 0) { regs(p).Poke(offset, value); }
};

// One board and what the driver must report for it. The speeds field is a mask: 0x80 is 10 Gb/s
// and 0x20 is 1 Gb/s, so 0xA0 is both. The layer field is a mask too, and the backplane boards'
// 0x280 joins the 1 Gb/s layer 0x200 with the 10 Gb/s layer 0x80.
struct Role {
  const char* name;
  u16 device_id;
  u32 media;
  u64 layer;
  u32 speeds;
  bool autoneg;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in Role's
// namespace. Without it a failing case would print the struct as raw bytes.
void PrintTo(const Role& r, std::ostream* os) {
  *os << r.name;
}

class DovraARoleTest : public DovraATest, public ::testing::WithParamInterface<Role> {};

// Runs once for each Role. The queue, address and buffer limits are checked before dovra_init_hw
// because dovra_init_shared_code, called in Start, has already filled them in.
TEST_P(DovraARoleTest, TypedInitialisedAndLinkedAgainstItsPartner) {
  const Role& r = GetParam();
  Start(r.device_id);
  EXPECT_EQ(hw()->mac.type, dovra_mac_DovraA);
  EXPECT_EQ(hw()->mac.num_rar_entries, 16u);
  EXPECT_EQ(hw()->mac.max_tx_queues, 32u);
  EXPECT_EQ(hw()->mac.max_rx_queues, 64u);
  EXPECT_EQ(hw()->mac.rx_pb_size, 512u);
  EXPECT_EQ(hw()->mac.max_msix_vectors, 19);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_get_media_type(hw()), r.media);
  EXPECT_EQ(hw()->phy.media_type, r.media);
  EXPECT_EQ(dovra_get_supported_physical_layer(hw()), r.layer);
  u32 speeds = 0;
  bool autoneg = false;
  ASSERT_EQ(dovra_get_link_capabilities(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
  EXPECT_EQ(speeds, r.speeds);
  EXPECT_EQ(autoneg, r.autoneg);
  // The factory address is the station address.
  const auto factory = model().FactoryAddress(0);
  EXPECT_EQ(std::vector<u8>(hw()->mac.perm_addr, hw()->mac.perm_addr + 6),
            std::vector<u8>(factory.begin(), factory.end()));

  ASSERT_EQ(dovra_setup_link(hw(), r.speeds, true), DOVRA_SUCCESS);
  u32 speed = 0;
  bool up = false;
  // The last argument asks for waiting until the link is up. The later check passes false and so
  // takes the state as it is at that moment.
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, true), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
  // Without the partner the link goes.
  port().SetPartner(sim::dovra::Partner{});
  // Gives the simulated link time to drop, since the next check does not wait.
  NalDelayMilliseconds(100);
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
}

// The lambda turns each name into part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Boards, DovraARoleTest,
    ::testing::Values(
        Role{"Backplane", ids::kABackplane[0], dovra_media_type_backplane, 0x280, 0xA0, true},
        Role{"BackplaneB", ids::kABackplane[1], dovra_media_type_backplane, 0x280, 0xA0, true},
        Role{"Copper", ids::kACopper, dovra_media_type_copper, 0x7, 0xA8, true},
        Role{"CopperT", ids::kACopperT, dovra_media_type_copper, 0x7, 0xA8, true},
        Role{"Media6", ids::kAMedia6[0], dovra_media_type_cx4, 0x100, 0x80, false},
        Role{"Media6B", ids::kAMedia6[1], dovra_media_type_cx4, 0x100, 0x80, false},
        Role{"Sr", ids::kASr[0], dovra_media_type_fiber, 0x40, 0x80, false},
        Role{"SrB", ids::kASr[1], dovra_media_type_fiber, 0x40, 0x80, false},
        Role{"SfpLom", ids::kASfpLom, dovra_media_type_fiber, 0x40, 0x80, false},
        Role{"Da", ids::kADa, dovra_media_type_fiber, 0x8, 0x80, false},
        Role{"Lr", ids::kALr, dovra_media_type_fiber, 0x10, 0x80, false},
        Role{"Fiber", ids::kAFiber, dovra_media_type_fiber, 0x40, 0x80, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DovraATest, ACopperPhyMakesAnyBoardCopper) {
  Start(ids::kAFiber, {{"phy", "unknown-copper"}});
  // The PHY has to be identified first: the device ID still says fiber, and it is the PHY found
  // here that turns the answer to copper.
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(dovra_get_media_type(hw()), dovra_media_type_copper);
  EXPECT_EQ(dovra_get_supported_physical_layer(hw()), 0x7u) << "its T abilities";
  struct dovra_hw none {};
  none.device_id = nalids::DovraDeviceId(1, 20);
  // Called directly rather than through the generic entry, because the zeroed record has no
  // function table. With no PHY identified either, the device ID alone decides.
  EXPECT_EQ(dovra_get_media_type_DovraA(&none), dovra_media_type_unknown);
}

TEST_F(DovraATest, LinkModesGiveCapabilitiesAndPhysicalLayers) {
  Start(ids::kABackplane[0]);
  // Bits 13-15 of AUTOC select the link mode. Modes 0 and 1 are fixed speeds without negotiation,
  // and 3 (0x6000) is refused. In modes 4 and 6 bits 31 and 30 advertise 10 and 1 Gb/s, so
  // 0xC0000000 gives 0x80 | 0x20 = 0xA0. Bit 9 chooses the 1 Gb/s layer and bits 7-8 the 10 Gb/s
  // one.
  struct Case {
    u32 autoc;
    s32 status;
    u32 speeds;
    bool autoneg;
    u64 layer;
  } cases[] = {
      {0x0000, 0, 0x20, false, 0x400},
      {0x0200, 0, 0x20, false, 0x200},
      {0x2000, 0, 0x80, false, 0},
      {0x2080, 0, 0x80, false, 0x80},
      {0x2180, 0, 0x80, false, 0},  // no 10 Gb/s PMA/PMD of that code
      {0x4200, 0, 0x20, true, 0x200},
      {0x8000 | 0x80000000, 0, 0x80, true, 0x80},
      {0xC000 | 0xC0000000, 0, 0xA0, true, 0x280},
      {0x6000, DOVRA_ERR_LINK_SETUP, 0, false, 0},
  };
  for (const Case& c : cases) {
    Poke(DOVRA_AUTOC, c.autoc);
    u32 speeds = 0;
    // Starts as the opposite of the expected answer, so a function that succeeds without setting
    // it fails the case.
    bool autoneg = !c.autoneg;
    EXPECT_EQ(dovra_get_link_capabilities_DovraA(hw(), &speeds, &autoneg), c.status)
        << std::hex << c.autoc;
    // Outputs count only on success. The physical layer below is checked for the refused mode as
    // well, where it must be 0.
    if (c.status == DOVRA_SUCCESS) {
      EXPECT_EQ(speeds, c.speeds) << std::hex << c.autoc;
      EXPECT_EQ(autoneg, c.autoneg) << std::hex << c.autoc;
    }
    EXPECT_EQ(dovra_get_supported_physical_layer(hw()), c.layer) << std::hex << c.autoc;
  }
  // After the first reset the stored link settings count.
  hw()->mac.orig_autoc = 0x2000;
  hw()->mac.orig_link_settings_stored = true;
  u32 speeds = 0;
  bool autoneg = true;
  // AUTOC still holds 0x6000 from the last case, which was refused. Success with 0x80 therefore
  // shows that the stored 0x2000 was used in place of the register.
  ASSERT_EQ(dovra_get_link_capabilities_DovraA(hw(), &speeds, &autoneg), DOVRA_SUCCESS);
  EXPECT_EQ(speeds, 0x80u);
}

TEST_F(DovraATest, TheFiberBoardsLayerIsTheirsOrTheirModules) {
  using sim::dovra::ModuleImage;
  // The DA, LR and SR boards report their own layer whichever module is seated. Only the plain
  // fiber board takes it from the module: 0x10 for LR, 0x8 for a passive cable and 0 for ER, which
  // has no layer here.
  struct Case {
    const char* name;
    u16 device_id;
    ModuleImage module;
    u64 layer;
  } cases[] = {{"DA board, SR module", ids::kADa, ModuleImage::Sr(), 0x8},
               {"LR board, SR module", ids::kALr, ModuleImage::Sr(), 0x10},
               {"SR board, LR module", ids::kASr[0], ModuleImage::Lr(), 0x40},
               {"fiber board, LR module", ids::kAFiber, ModuleImage::Lr(), 0x10},
               {"fiber board, cable", ids::kAFiber, ModuleImage::PassiveCable(), 0x8},
               {"fiber board, ER module", ids::kAFiber, ModuleImage::Er(), 0}};
  for (const Case& c : cases) {
    // Every case needs a machine of its own since the device ID is fixed at start, hence the
    // StopMachine at the end of the loop.
    Start(c.device_id);
    port().SeatModule(c.module);
    EXPECT_EQ(dovra_get_supported_physical_layer(hw()), c.layer) << c.name;
    StopMachine();
  }
}

TEST_F(DovraATest, TheNlBoardsPhyInitAndReset) {
  Start(ids::kASr[0]);
  ASSERT_EQ(hw()->phy.ops.init(hw()), DOVRA_SUCCESS);
  sim::dovra::Phy& phy = *port().phy();
  // Identification and init may already have written to this PHY device. Remembering the log's
  // length limits the search to writes made by the reset.
  const size_t from = phy.writes(1).size();
  ASSERT_EQ(hw()->phy.ops.reset(hw()), DOVRA_SUCCESS);
  // The script for an SR module as the simulated NVM holds it. Its first register and value serve
  // as the mark that the reset replayed it.
  const auto script = sim::dovra::NlScriptWrites(dovra_sfp_type_sr);
  bool replayed = false;
  for (size_t i = from; i < phy.writes(1).size(); i++)
    replayed |= phy.writes(1)[i] == std::pair<u16, u16>{script[0].reg, script[0].value};
  EXPECT_TRUE(replayed) << "the reset is the NL script's";
  // A module without an initialisation sequence is not supported.
  model().nvm().words()[DOVRA_PHY_INIT_OFFSET_NL] = 0;
  EXPECT_EQ(hw()->phy.ops.init(hw()), DOVRA_ERR_SFP_NOT_SUPPORTED);
}

TEST_F(DovraATest, TheCopperBoardsLinkIsSetUpOnItsPhy) {
  Start(ids::kACopper);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  function(0).SetTracing(true);
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, false), DOVRA_SUCCESS);
  EXPECT_EQ(port().phy()->Get(7, 0x20) & 0x1000, 0) << "10 Gb/s no longer advertised";
  bool restarted = false;
  // Looks for an AUTOC write that carries the restart bit. Reading the register afterwards would
  // show its contents but not that a write took place.
  for (const sim::AccessRecord& a : function(0).TakeTrace())
    restarted |= a.kind == sim::AccessKind::kMmioWrite && a.offset == DOVRA_AUTOC &&
                 (a.value & DOVRA_AUTOC_AN_RESTART);
  EXPECT_TRUE(restarted) << "the MAC link restarted after the PHY";
}

// The copper-T board's PHY confirms a link with both its link and its
// autonegotiation-complete bits.
u16 g_an_status = 0;
// Replaces the PHY read operation, which takes a plain function pointer, so the value travels
// through g_an_status. Set that before the call; every other register reads as 0.
s32 AnStatusRead(struct dovra_hw*, u32 reg, u32 device, u16* value) {
  *value = reg == DOVRA_MDIO_AUTO_NEG_STATUS && device == DOVRA_MDIO_AUTO_NEG_DEV_TYPE
               ? g_an_status
               : 0;
  return DOVRA_SUCCESS;
}

TEST_F(DovraATest, TheLinkIsReadyWithLinkAndAutonegotiationComplete) {
  Start(ids::kACopperT);
  hw()->phy.ops.read_reg = AnStatusRead;
  // 0x24 is bit 2 (link) together with bit 5 (autonegotiation complete). 0x04 and 0x20 each have
  // only one of them and must be refused.
  for (u16 an_status : {0x0024, 0x0004, 0x0020}) {
    g_an_status = an_status;
    EXPECT_EQ(dovra_validate_link_ready(hw()),
              an_status == 0x0024 ? DOVRA_SUCCESS : DOVRA_ERR_LINK_SETUP)
        << an_status;
  }
}

TEST_F(DovraATest, BackplaneSpeedsAndTheirRefusals) {
  Start(ids::kABackplane[0]);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  // The value after initialisation, with both speeds advertised, is the baseline for the later
  // comparisons.
  const u32 autoc = Peek(DOVRA_AUTOC);
  // A speed the port lacks leaves AUTOC alone.
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_100_FULL, false), DOVRA_ERR_LINK_SETUP);
  for (const sim::AccessRecord& a : function(0).TakeTrace())
    EXPECT_FALSE(a.kind == sim::AccessKind::kMmioWrite && a.offset == DOVRA_AUTOC);
  // 1 Gb/s only: KX4 no longer advertised, the link at 1 Gb/s.
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, true), DOVRA_SUCCESS);
  // Only bit 31, the 10 Gb/s advertisement, may differ from the baseline. The other fields must
  // survive the set-up.
  EXPECT_EQ(Peek(DOVRA_AUTOC), (autoc & ~0x80000000u));
  u32 speed = 0;
  bool up = false;
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, true), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
  // Every set-up restarts the negotiation and waits for it again.
  const u64 again = NowNs();
  ASSERT_EQ(dovra_setup_link(hw(), DOVRA_LINK_SPEED_1GB_FULL, true), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - again, 150'000'000u) << "a miss, 100 ms, then the closing 50 ms";
  // A partner that never completes autonegotiation.
  port().faults().Set("phy.autoneg_never_completes");
  const u64 start = NowNs();
  EXPECT_EQ(dovra_setup_link(hw(), 0xA0, true), DOVRA_ERR_AUTONEG_NOT_COMPLETE);
  // The driver polls 45 times at 100 ms, so giving up takes at least 4.5 s.
  EXPECT_GE(NowNs() - start, 45u * 100'000'000);
  // A reset puts the first reset's link settings back.
  hw()->mac.orig_autoc = autoc & ~0x40000000u;
  // The stored value was changed to lack bit 30, so finding that bit clear afterwards shows that
  // the reset wrote the stored copy and did not keep the register's value.
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_AUTOC), autoc & ~0x40000000u);
}

TEST_F(DovraATest, NlLinkWaitsAndModuleReadsThatNeverPass) {
  Start(ids::kASr[0]);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  port().RemoveModule();
  // A recognisable value: when no link comes up the call still succeeds, reports down and must
  // leave the speed as the caller had it.
  u32 speed = 0x1234;
  bool up = true;
  const u64 start = NowNs();
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, true), DOVRA_SUCCESS);
  // 90 polls of 100 ms, 9 s in all, before a waiting check gives up.
  EXPECT_GE(NowNs() - start, 90u * 100'000'000);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, 0x1234u) << "untouched";
  port().SeatModule(sim::dovra::ModuleImage::Sr());
  port().phy()->SetModuleReadNs(2'000'000'000);
  u8 byte = 0;
  // With the module read set to take 2 s, the driver stops waiting and reports the module as
  // absent.
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_ERR_SFP_NOT_PRESENT);
  // The semaphore must be released on the failing path too, or the reads that follow could not
  // take it.
  EXPECT_EQ(model().sw_fw_sync(), 0u);
  // Each read is a command of its own: two bytes of the module.
  port().phy()->SetModuleReadNs(2'000'000);
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_SUCCESS);
  EXPECT_EQ(byte, 0x03);
  ASSERT_EQ(dovra_read_i2c_eeprom(hw(), 3, &byte), DOVRA_SUCCESS);
  EXPECT_EQ(byte, sim::dovra::ModuleImage::Sr().a0[3]);
  // A link whose fault bit stays set is down.
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  // The link has to be up first, so that the down state below can be put down to the fault bit.
  ASSERT_TRUE(up);
  port().phy()->SetNlFaultStuck(true);
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
}

TEST_F(DovraATest, EachPortReadsItsModuleUnderItsOwnPhySemaphore) {
  Start(ids::kASr[0]);
  InstallGeneric(1);
  ASSERT_EQ(dovra_init_shared_code(hw(1)), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_identify_phy(hw(1)), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_identify_phy(hw()), DOVRA_SUCCESS);
  // The firmware's bits sit five above the software's, so this makes the firmware hold port 0's
  // PHY semaphore without end. Port 1 uses another bit and still reads its module, while port 0
  // must fail to get the lock.
  model().HoldFirmwareSync(DOVRA_GSSR_PHY0_SM << 5, std::numeric_limits<u64>::max());
  u8 byte = 0;
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(1), 0, &byte), DOVRA_SUCCESS);
  EXPECT_EQ(byte, 0x03);
  EXPECT_EQ(dovra_read_i2c_eeprom(hw(), 0, &byte), DOVRA_ERR_SWFW_SYNC);
}

TEST_F(DovraATest, TheCopperTBoardConfirmsTheLinkWithItsPhy) {
  Start(ids::kACopperT);
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  ASSERT_EQ(dovra_setup_link(hw(), 0xA0, true), DOVRA_SUCCESS);
  NalDelayMilliseconds(200);
  u32 speed = 0;
  bool up = false;
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(dovra_validate_link_ready(hw()), DOVRA_SUCCESS);
  // The PHY in low power: the MAC's link is no longer confirmed.
  port().phy()->Set(0x1E, 0, 0x0800);
  // Pins the MAC's own link status, so the down result has to come from the PHY's missing
  // confirmation.
  port().ForceLinks(0x60000000);
  ASSERT_EQ(dovra_check_link(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
}

TEST_F(DovraATest, TheLanIdFixUpOfABoardWithoutItsSecondPort) {
  Start(ids::kACopper);
  InstallGeneric(1);
  ASSERT_EQ(dovra_init_shared_code(hw(1)), DOVRA_SUCCESS);
  // This NVM word is a pointer: the control word changed in the loop lies at DOVRA_PCIE_CTRL2
  // words from the block it names.
  const u16 block = model().nvm().words()[DOVRA_PCIE_GENERAL_PTR];
  struct Case {
    u16 ctrl2;
    u16 func;
  } cases[] = {{0x0000, 1}, {0x0002, 0}, {0x0003, 1}, {0x000A, 1}};
  // Port 1 becomes PCI function 0 only when bit 1 is set and bits 0 and 3 are clear: 0x0002
  // qualifies, 0x0003 and 0x000A do not. The LAN id stays 1 in every case, as it names the
  // physical port.
  for (const Case& c : cases) {
    model().nvm().words()[block + DOVRA_PCIE_CTRL2] = c.ctrl2;
    hw(1)->mac.ops.set_lan_id(hw(1));
    EXPECT_EQ(hw(1)->bus.func, c.func) << std::hex << c.ctrl2;
    EXPECT_EQ(hw(1)->bus.lan_id, 1);
  }
}

TEST_F(DovraATest, BothResetsAndTheAnalogFixUp) {
  // Revision 0 goes through ten MAC resets where revision 1 needs one, and a pending second reset
  // adds one to either: 11 and 2. Only revision 1 gets the analog fix-up and a used receive
  // address entry.
  struct Case {
    u8 revision;
    bool second_reset;
    u32 device_resets;
    bool analog_fixed;
    u32 rar_used;
  } cases[] = {{1, false, 1, true, 1},
               {1, true, 2, true, 1},
               {0, false, 10, false, 0},
               {0, true, 11, false, 0}};
  for (const Case& c : cases) {
    Start(ids::kACopper, {{"revision", c.revision}});
    // The master disable of the stop times out when a second reset is due.
    if (c.second_reset) {
      model().faults().Set("pci.master_requests_stuck");
      // With this PCI status word zero the stop gives way after its time-out, and the reset goes
      // on with a second one due. ResetFailuresAreReportedAfterTheSequence sets the same fault
      // without it and gets the pending error instead.
      function(0).ConfigSet(0xAA, 2, 0);
    }
    function(0).SetTracing(true);
    const u32 phy_resets = port().phy()->resets();
    ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS) << int(c.revision);
    EXPECT_EQ(port().device_resets(), c.device_resets) << int(c.revision) << c.second_reset;
    EXPECT_EQ(port().phy()->resets(), phy_resets + 1) << int(c.revision);
    // Every MAC reset follows a master disable.
    bool disabled = false;
    u32 resets_after_disable = 0;
    // Each disable is used up by the reset that follows it, so two resets after a single disable
    // count once. The reset bit is tested first, so a write carrying both bits counts as a reset.
    for (const sim::AccessRecord& a : function(0).TakeTrace()) {
      if (a.kind != sim::AccessKind::kMmioWrite || a.offset != DOVRA_CTRL) continue;
      if (a.value & DOVRA_CTRL_RST) {
        if (disabled) resets_after_disable++;
        disabled = false;
      } else if (a.value & DOVRA_CTRL_GIO_DIS) {
        disabled = true;
      }
    }
    if (c.revision == 0) {
      EXPECT_GE(resets_after_disable, 10u) << c.second_reset;
    }
    // The request for a second reset must be dropped once served, or the next reset would repeat
    // it.
    EXPECT_FALSE(hw()->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED);
    EXPECT_EQ(Peek(0x110B0), 0u) << "the fix-up bits cleared";
    if (c.analog_fixed) {
      // The fix-up clears bit 4 of this register: 0x12 before, 0x02 after. Revision 0 below keeps
      // 0x12.
      EXPECT_EQ(port().analog(0x24), 0x02);
      EXPECT_EQ(port().analog(0x0B), 0x05);
      EXPECT_EQ(port().analog(0x0C), 0x05);
      EXPECT_EQ(port().analog(0x0D), 0x05);
    } else {
      EXPECT_EQ(port().analog(0x24), 0x12);
    }
    EXPECT_EQ(hw()->addr_ctrl.rar_used_count, c.rar_used);
    EXPECT_TRUE(hw()->mac.orig_link_settings_stored);
    StopMachine();
  }
}

TEST_F(DovraATest, TheResetLeavesAPhyWhoseResetIsDisabled) {
  Start(ids::kACopper);
  hw()->phy.reset_disable = true;
  const u32 phy_resets = port().phy()->resets();
  ASSERT_EQ(dovra_reset_hw(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().phy()->resets(), phy_resets);
}

TEST_F(DovraATest, ResetFailuresAreReportedAfterTheSequence) {
  Start(ids::kACopper);
  port().faults().Set("mac.reset_stuck");
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_RESET_FAILED);
  EXPECT_TRUE(hw()->mac.orig_link_settings_stored) << "the sequence went on";
  port().faults().Clear("mac.reset_stuck");
  // A stop that fails ends the reset before the MAC is reset.
  model().faults().Set("pci.master_requests_stuck");
  const u32 resets = port().device_resets();
  EXPECT_EQ(dovra_reset_hw(hw()), DOVRA_ERR_MASTER_REQUESTS_PENDING);
  // An unchanged count shows that the MAC was never touched after the failed stop.
  EXPECT_EQ(port().device_resets(), resets);
}

TEST_F(DovraATest, StartSetsTheCompletionTimeOut) {
  // Bit 0x10000 of GCR is cleared in every case. Bits 12-15 are the time-out: if they are already
  // nonzero nothing is chosen. If they are zero, bit 0x40000 decides between writing 5 to the PCI
  // word at 0xC8 and setting 0x1000 in GCR itself.
  struct Case {
    u32 gcr;
    u16 ctrl2;
    u32 gcr_after;
    u16 ctrl2_after;
  } cases[] = {
      {0x00040000 | 0x10000, 0x0000, 0x00040000, 0x0005},  // through the PCI word
      {0x00010000, 0x0000, 0x00001000, 0x0000},            // GCR's own 10 ms
      {0x00013000, 0x0002, 0x00003000, 0x0002},            // already chosen
      {0x00042000, 0x0002, 0x00042000, 0x0002},            // chosen, with the PCI word
  };
  for (const Case& c : cases) {
    Start(ids::kACopper);
    Poke(0x11000, c.gcr);
    function(0).ConfigSet(0xC8, 2, c.ctrl2);
    // Turns relaxed ordering on for all 16 queues of both kinds, so the zeros checked after the
    // start are the driver's work. dovra_enable_relaxed_ordering must then bring back the same
    // bits.
    for (u32 i = 0; i < 16; i++) Poke(0x7200 + 4 * i, 0x800);
    for (u32 i = 0; i < 16; i++) Poke(DOVRA_DCA_RXCTRL(i), 0xA000);
    function(0).SetTracing(true);
    ASSERT_EQ(dovra_start_hw(hw()), DOVRA_SUCCESS);
    for (const sim::AccessRecord& a : function(0).TakeTrace()) {
      EXPECT_FALSE(a.kind == sim::AccessKind::kMmioWrite && a.offset >= 0x7200 + 4 * 16 &&
                   a.offset < 0x7200 + 4 * 32)
          << "only the 16 queues have the control: " << std::hex << a.offset;
    }
    EXPECT_EQ(Peek(0x11000), c.gcr_after) << std::hex << c.gcr;
    EXPECT_EQ(function(0).config().Get16(0xC8), c.ctrl2_after) << std::hex << c.gcr;
    for (u32 i = 0; i < 16; i++) {
      EXPECT_EQ(Peek(0x7200 + 4 * i), 0u);
      EXPECT_EQ(Peek(DOVRA_DCA_RXCTRL(i)), 0u);
    }
    dovra_enable_relaxed_ordering(hw());
    EXPECT_EQ(Peek(0x7200 + 4 * 15), 0x800u);
    EXPECT_EQ(Peek(DOVRA_DCA_RXCTRL(15)), 0xA000u);
    StopMachine();
  }
}

TEST_F(DovraATest, FlowControlAtOneAndTenGigabits) {
  // At 1 Gb/s receive pause is not available: full becomes transmit pause only, and receive pause
  // alone becomes none. The 10 Gb/s link in the first case keeps full.
  struct Case {
    u16 abilities;
    u32 requested;
    u32 current;
    u32 fctrl, fccfg;
  } cases[] = {
      {sim::kAbilityKx4 | sim::kAbilityKx, dovra_fc_full, dovra_fc_full, 0x8000, 0x8},
      {sim::kAbilityKx, dovra_fc_full, dovra_fc_tx_pause, 0, 0x8},
      {sim::kAbilityKx, dovra_fc_rx_pause, dovra_fc_none, 0, 0},
  };
  for (const Case& c : cases) {
    Start(ids::kABackplane[0]);
    // Without this the mode would be negotiated with the partner instead of taken from
    // requested_mode.
    hw()->fc.disable_fc_autoneg = true;
    ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
    port().SetPartner(dovratest::Partner(sim::dovra::Medium::kBackplane, c.abilities));
    ASSERT_EQ(dovra_setup_link(hw(), 0xA0, true), DOVRA_SUCCESS);
    hw()->fc.requested_mode = c.requested;
    hw()->fc.high_water[0] = 300;
    hw()->fc.low_water[0] = 280;
    hw()->fc.high_water[1] = 200;
    hw()->fc.low_water[1] = 180;
    Poke(DOVRA_FCTRL, DOVRA_FCTRL_RPFCE);
    // Fills the thresholds of all eight classes with junk, so the zeros expected for unused
    // classes, and for every class without transmit pause, must have been written.
    for (u32 i = 0; i < 8; i++) {
      Poke(0x3220 + 8 * i, 0xDEAD);
      Poke(0x3260 + 8 * i, 0xDEAD);
    }
    ASSERT_EQ(dovra_fc_enable(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, c.current);
    EXPECT_EQ(Peek(DOVRA_FCTRL) & 0xE000, c.fctrl | 0x2000);
    EXPECT_EQ(Peek(DOVRA_FCCFG) & 0x18, c.fccfg);
    const bool tx = c.current & dovra_fc_tx_pause;
    // Marks are in units of 1024 bytes, with bit 31 as the enable: 280 << 10 is 0x46000, so the
    // register reads 0x80046000. The low marks start at 0x3220 and the high ones at 0x3260.
    EXPECT_EQ(Peek(0x3220), tx ? 280u << 10 | 0x80000000 : 0u);
    EXPECT_EQ(Peek(0x3260), tx ? 300u << 10 | 0x80000000 : 0u);
    EXPECT_EQ(Peek(0x3228), tx ? 180u << 10 | 0x80000000 : 0u) << "the next class, 8 bytes on";
    EXPECT_EQ(Peek(0x3268), tx ? 200u << 10 | 0x80000000 : 0u);
    for (u32 i = 2; i < 8; i++) {
      EXPECT_EQ(Peek(0x3220 + 8 * i), 0u) << i;
      EXPECT_EQ(Peek(0x3260 + 8 * i), 0u) << i;
    }
    // Each register holds the pause time of two classes, one in each half, so four registers serve
    // eight classes.
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(Peek(0x3200 + 4 * i), 0x06800680u);
    EXPECT_EQ(Peek(0x32A0), 0x340u);
    StopMachine();
  }
  // Marks that cannot work with transmit pause are refused before writing.
  Start(ids::kABackplane[0]);
  hw()->fc.current_mode = dovra_fc_full;
  hw()->fc.high_water[3] = 20;
  hw()->fc.low_water[3] = 20;
  EXPECT_EQ(dovra_fc_enable(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  // Clears the equal marks refused above, leaving the zero pause time as the reason for the second
  // refusal.
  hw()->fc.high_water[3] = 0;
  hw()->fc.low_water[3] = 0;
  hw()->fc.pause_time = 0;
  EXPECT_EQ(dovra_fc_enable(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
}

TEST_F(DovraATest, PoolsVlanArraysAndPacketBuffers) {
  Start(ids::kACopper);
  // The pool field of a receive address.
  Poke(0x547C, 0x80001234 | 6u << 18);
  ASSERT_EQ(dovra_set_quepart(hw(), 15, 9), DOVRA_SUCCESS);
  // The pool occupies the bits from 18 up and is replaced, not merged: the old 6 is gone and the
  // rest of the word is unchanged.
  EXPECT_EQ(Peek(0x547C), 0x80001234u | 9u << 18);
  EXPECT_EQ(dovra_set_quepart(hw(), 15, 16), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_set_quepart(hw(), 16, 1), DOVRA_ERR_INVALID_ARGUMENT);
  // The entry holds pool 9 but pool 3 is passed: the whole field is cleared whichever pool is
  // named.
  ASSERT_EQ(dovra_clear_quepart(hw(), 15, 3), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(0x547C), 0x80001234u);
  EXPECT_EQ(dovra_clear_quepart(hw(), 16, 0), DOVRA_ERR_INVALID_ARGUMENT);
  const u8 addr[6] = {0x02, 1, 2, 3, 4, 5};
  ASSERT_EQ(dovra_set_rar(hw(), 3, addr, 4, DOVRA_RAH_AV), DOVRA_SUCCESS);
  // The last two address bytes, 4 and 5, sit in the low half with the sixth byte on top, giving
  // 0x0504.
  EXPECT_EQ(Peek(DOVRA_RAH(3)), DOVRA_RAH_AV | 4u << 18 | 0x0504);

  // The VLAN pool arrays.
  Poke(0xA200 + 4 * 3, 0xFFFFFFFF);
  ASSERT_EQ(dovra_set_vfta(hw(), 100, 5, true, false), DOVRA_SUCCESS);
  // VLAN 100 is bit 4 of word 3 in the filter table (3 * 32 + 4). Its pool takes four bits in one
  // of four arrays 0x200 apart: (100 >> 3) & 3 = 0 picks the array and 100 & 7 = 4 the nibble,
  // bits 16-19, which become 5.
  EXPECT_EQ(Peek(0xA200 + 4 * 3), 0xFFF5FFFFu);
  EXPECT_EQ(Peek(DOVRA_VFTA + 4 * 3), 1u << 4);
  ASSERT_EQ(dovra_set_vfta(hw(), 100 + 8, 2, true, false), DOVRA_SUCCESS);
  // VLAN 108 shares the word and nibble of VLAN 100, but (108 >> 3) & 3 = 1 moves it to the second
  // array.
  EXPECT_EQ(Peek(0xA200 + 0x200 + 4 * 3) & 0xF0000, 0x20000u) << "array 1";
  ASSERT_EQ(dovra_set_vfta(hw(), 100, 5, false, false), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_VFTA + 4 * 3), 1u << 12);
  EXPECT_EQ(dovra_set_vfta(hw(), 4096, 0, true, false), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_set_vfta(hw(), 7, 16, true, false), DOVRA_ERR_PARAM);
  EXPECT_EQ(Peek(0xA200 + 4 * 0), 0u) << "nothing written for the refused pool";
  Poke(0xA200 + 0x200 * 3 + 4 * 3, 0xFFFFFFFF);
  ASSERT_EQ(dovra_clear_vfta(hw()), DOVRA_SUCCESS);
  // The clear has to reach all four arrays; the last one was filled just before to show it.
  for (u32 j = 0; j < 4; j++) EXPECT_EQ(Peek(0xA200 + 0x200 * j + 4 * 3), 0u);
  EXPECT_EQ(Peek(DOVRA_VFTA + 4 * 3), 0u);

  // Packet buffers.
  hw()->mac.ops.setup_rx_packet_buffers(hw(), 8, 0, DOVRA_RXPBA_WEIGHTED);
  for (u32 i = 0; i < 8; i++) {
    // The weighted split gives the first four buffers 80 KB and the others 48 KB: 4 * 80 + 4 * 48
    // = 512, the whole receive buffer. The equal split below gives each of the eight 64 KB.
    EXPECT_EQ(Peek(DOVRA_RXPBSIZE0 + 4 * i), i < 4 ? 0x14000u : 0xC000u);
    EXPECT_EQ(Peek(DOVRA_TXPBSIZE0 + 4 * i), 0xA000u);
  }
  hw()->mac.ops.setup_rx_packet_buffers(hw(), 8, 0, DOVRA_RXPBA_EQUAL);
  EXPECT_EQ(Peek(DOVRA_RXPBSIZE0 + 4 * 7), 0x10000u);
  Poke(DOVRA_RXPBSIZE0, 0x1234);
  hw()->mac.ops.setup_rx_packet_buffers(hw(), 0, 0, DOVRA_RXPBA_EQUAL);
  // A count of zero buffers must leave the sizes as they were.
  EXPECT_EQ(Peek(DOVRA_RXPBSIZE0), 0x1234u);
}

TEST_F(DovraATest, AnalogRegistersAndReceiveDma) {
  Start(ids::kACopper);
  u8 value = 0;
  ASSERT_EQ(dovra_read_analog_reg8(hw(), 0x24, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x12);
  ASSERT_EQ(dovra_write_analog_reg8(hw(), 0x40, 0x77), DOVRA_SUCCESS);
  EXPECT_EQ(port().analog(0x40), 0x77);
  ASSERT_EQ(dovra_enable_rx_dma(hw(), 0x12345671), DOVRA_SUCCESS);
  // The value is written as given, with no bits added or masked.
  EXPECT_EQ(Peek(DOVRA_RXCTRL), 0x12345671u);
}

}  // namespace
}  // namespace dovra_DovraA_test
