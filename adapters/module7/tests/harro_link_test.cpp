// Harro link and PHY commands against the device model's ports: link
// information and flow-control mode, the media and speed tables, the PHY
// abilities and configuration, MAC addresses, I2C and module-EEPROM
// bounds, lenient mode, flow-control set-up and its failure stages, the
// link default override per port.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harro_common.h"
#include "harro_family.h"
#include "harro_nvm.h"
#include "sim/models/harro_link.h"
#include "sim/models/harro_nvm.h"

namespace harro_link_test {
namespace {

using harrofamily::HarroTest;

// Packs a refused or altered firmware answer into the single value the "aq.answer" fault takes:
// opcode in bits 0 to 15, return code in bits 16 to 31, count from bit 32 up. Answer(0x0607, 8)
// gives 0x100080607. A return code of 0 with count 0 is how a test ends a fault it has set.
uint64_t Answer(uint16_t opcode, uint16_t retval, uint32_t count = 1) {
  return opcode | uint64_t{retval} << 16 | uint64_t{count} << 32;
}

// Each test calls Start first. After that hw()->port_info and pi() both refer to ports_, so a test
// reads straight from these records what the driver cached, and compares it with the logged
// commands and with the model's own port state.
class HarroLinkTest : public HarroTest {
 protected:
  // The board with its admin queue up and one port record per logical
  // port (lport = index), as the bring-up leaves them.
  void Start(nlohmann::json params = nlohmann::json::object()) {
    // The order matters: the machine must be running before the admin queue can come up, and the
    // device ID decides multi-port mode, which in turn sizes ports_. An ASSERT that fails in here
    // leaves Start but not the calling test.
    StartMachine(params);
    ASSERT_TRUE(started());
    InitAdminQueue();
    hw()->multi_port_mode = nalids::harro::IsMultiPort(hw()->device_id) ? 1 : 0;
    const bool multi = hw()->multi_port_mode != 0;
    hw()->emulation = nalids::harro::IsEmulation(hw()->device_id) ? 1 : 0;
    const u8 n = multi ? HARRO_MAX_PORTS_MULTI : 1;
    // Value-initialised records, so nothing cached by an earlier Start in the same test survives.
    // Pointers taken from pi() before this call must not be used after it.
    ports_.assign(n, harro_port_info{});
    for (u8 i = 0; i < n; i++) {
      ports_[i].hw = hw();
      ports_[i].lport = i;
    }
    // The driver keeps a bare pointer into the vector, so ports_ must not grow or be reassigned
    // while the hardware structure is in use.
    hw()->port_info = ports_.data();
    hw()->num_port_info = n;
    // In multi-port mode this is one more than the model's logical ports: "lports" 3 gives 4, and
    // 20 gives 21. The multi-port MAC tests rely on that extra entry, which the firmware does not
    // list as a LAN port.
    hw()->num_ports = multi ? static_cast<u8>(params.value("lports", 1) + 1) : 1;
    (void)TakeLog();
  }
  void TearDown() override {
    // The port array belongs to this fixture, not to the base class, so the pointer is dropped
    // before the base teardown runs. hw() is null when the machine never started.
    if (hw() != nullptr) hw()->port_info = nullptr;
    HarroTest::TearDown();
  }
  // at() throws for a port the current mode does not have, for example pi(1) on a single-port
  // board, where ports_ holds one record.
  harro_port_info* pi(unsigned i = 0) { return &ports_.at(i); }
  sim::harro::LinkControl& link() {
    return *dynamic_cast<sim::harro::LinkControl*>(model().FindPart("link"));
  }
  // Advances by the simulation's clock in microseconds, the same clock the model's link-up delay
  // is tested against.
  void SleepMs(u64 ms) { sim::Clock::Get().SleepForUs(ms * 1000); }

  std::vector<harro_port_info> ports_;
};

// ---- Link information ----

TEST_F(HarroLinkTest, LinkInformationAndFlowControlMode) {
  // The string is 1 << 51 in hex. Port and partner share just this one type, so the link has a
  // single possible result and the speed and media below follow from it.
  Start({{"phy_types_low", "0x8000000000000"}, {"partner_phy_types_low", "0x8000000000000"}});
  harro_link_status out = {};
  ASSERT_EQ(harro_aq_get_link_info(pi(), true, &out, nullptr), HARRO_SUCCESS);
  const sim::aq::LoggedCommand cmd = TakeLog().at(0);
  EXPECT_EQ(cmd.desc.opcode(), 0x0607);
  EXPECT_EQ(cmd.desc.Get16(18), 3u) << "link-status events asked for";
  const harro_link_status& li = pi()->link_info;
  EXPECT_EQ(li.link_info & 0x41, 0x41) << "up with media";
  EXPECT_EQ(li.phy_type_low, 1ull << 51);
  EXPECT_EQ(li.link_speed, 0x0400);
  EXPECT_EQ(li.max_frame_size, 9728);
  EXPECT_EQ(li.lse_ena, 1);
  EXPECT_EQ(pi()->media_type, HARRO_MEDIA_DA);
  EXPECT_EQ(pi()->fc_current_mode, HARRO_FC_FULL) << "both pause bits";
  // The caller's copy and the cached record must be identical byte for byte. The query also clears
  // get_link_info, which marks the cache as fresh until someone sets it again.
  EXPECT_EQ(std::memcmp(&out, &li, sizeof(out)), 0);
  EXPECT_EQ(pi()->get_link_info, 0);

  // A configuration with receive pause only.
  harro_aqc_set_phy_cfg_data cfg = {};
  // Bit 51 is kept so that the partner still matches; the pause bits are the sole intended
  // difference from the state checked above.
  cfg.phy_type_low = 1ull << 51;
  cfg.caps = HARRO_AQC_PHY_EN_RX_LINK_PAUSE;
  ASSERT_EQ(harro_aq_set_phy_config(hw(), pi(), &cfg, nullptr), HARRO_SUCCESS);
  // Taken after the configuration but before the next query, because that query moves the current
  // status to link_info_old before it stores the new one.
  const harro_link_status before = pi()->link_info;
  ASSERT_EQ(harro_aq_get_link_info(pi(), false, nullptr, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(pi()->fc_current_mode, HARRO_FC_RX_PAUSE);
  EXPECT_EQ(pi()->link_info.lse_ena, 0);
  EXPECT_EQ(std::memcmp(&pi()->link_info_old, &before, sizeof(before)), 0) << "previous kept";

  // A failed send leaves the link status as it was.
  model().faults().Set("aq.answer", Answer(0x0607, 8));
  // The snapshot sits between arming the fault and the failing call, so the comparison covers the
  // effect of that call alone.
  const harro_link_status kept = pi()->link_info;
  EXPECT_EQ(harro_aq_get_link_info(pi(), true, nullptr, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(std::memcmp(&pi()->link_info, &kept, sizeof(kept)), 0);
  EXPECT_EQ(harro_aq_get_link_info(nullptr, true, nullptr, nullptr), HARRO_ERR_INVALID_PARAMETER);
}

// Walks one port through four states: waiting for the delay, up, no common type, and disabled.
// Each check sets get_link_info again, since a completed query clears it and the status would
// otherwise come from the cache.
TEST_F(HarroLinkTest, LinkComesUpAfterRestartWhenThePartnerMatches) {
  Start({{"link_up_delay_ms", 200}});
  u8 up = 0;
  ASSERT_EQ(harro_aq_set_link_restart_an(pi(), true, nullptr), HARRO_SUCCESS);
  // 0x06 is restart plus link enable. The disabling call further down sends 0x02, the restart bit
  // without the enable bit.
  EXPECT_EQ(TakeLog().at(0).desc.Get8(18), 0x06);
  pi()->get_link_info = 1;
  ASSERT_EQ(harro_get_link_status(pi(), &up), HARRO_SUCCESS);
  EXPECT_EQ(up, 0) << "not before the delay";
  // 250 ms is past the 200 ms delay given to Start, so the link has had time to rise.
  SleepMs(250);
  pi()->get_link_info = 1;
  ASSERT_EQ(harro_get_link_status(pi(), &up), HARRO_SUCCESS);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(pi()->link_info.module_type[0], 0x01) << "module type from the abilities";
  // No common PHY type: never up.
  link().SetPartner(0, 1ull << 3, 0);
  // The port offers bits 29 and 51 by default, and the partner now has bit 3 alone. The wait is
  // again longer than the delay, so a link still down is due to the mismatch and not to the time.
  ASSERT_EQ(harro_aq_set_link_restart_an(pi(), true, nullptr), HARRO_SUCCESS);
  SleepMs(250);
  pi()->get_link_info = 1;
  ASSERT_EQ(harro_get_link_status(pi(), &up), HARRO_SUCCESS);
  EXPECT_EQ(up, 0);
  // Link disabled.
  link().SetPartner(0, 1ull << 29, 0);
  // The partner is back on bit 29, which the port offers, so the missing enable bit is the one
  // thing left that can hold the link down.
  ASSERT_EQ(harro_aq_set_link_restart_an(pi(), false, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(TakeLog().back().desc.Get8(18), 0x02);
  SleepMs(250);
  pi()->get_link_info = 1;
  ASSERT_EQ(harro_get_link_status(pi(), &up), HARRO_SUCCESS);
  EXPECT_EQ(up, 0);
}

TEST_F(HarroLinkTest, LinkStatusRefreshFailureStillAnswers) {
  Start();
  // Fills the cache with a link that is up. Without this first good query there would be no last
  // known state for the failing refresh to fall back on.
  ASSERT_EQ(harro_aq_get_link_info(pi(), false, nullptr, nullptr), HARRO_SUCCESS);
  pi()->get_link_info = 1;
  model().faults().Set("aq.answer", Answer(0x0607, 8));
  // 0xFF is neither answer, so the check for 1 proves that the output is written even though the
  // call returns an error.
  u8 up = 0xFF;
  EXPECT_EQ(harro_get_link_status(pi(), &up), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(up, 1) << "the last known state";
  EXPECT_EQ(harro_get_link_status(pi(), nullptr), HARRO_ERR_INVALID_PARAMETER);
}

// Updating the link information normally goes on to ask for the PHY abilities. With no media the
// sequence must stop after the link query, hence exactly one logged command.
TEST_F(HarroLinkTest, NoMediaMeansNoAbilitiesQuery) {
  Start();
  model().faults().Set("link.no_media", 1);
  ASSERT_EQ(harro_update_link_info(pi()), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].desc.opcode(), 0x0607);
  EXPECT_EQ(pi()->link_info.link_info & 0x41, 0);
}

// On this device ID both the link query and the PHY configuration succeed from the driver alone.
// The empty log at the end covers both calls.
TEST_F(HarroLinkTest, EmulationPlatformAnswersWithoutTheFirmware) {
  Start({{"device_id", nalids::harro::kSingleId}});
  harro_link_status out = {};
  ASSERT_EQ(harro_aq_get_link_info(pi(), true, &out, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(out.link_info & 0x41, 0x41);
  EXPECT_EQ(out.link_speed, HARRO_EMULATION_LINK_SPEED);
  harro_aqc_set_phy_cfg_data cfg = {};
  EXPECT_EQ(harro_aq_set_phy_config(hw(), pi(), &cfg, nullptr), HARRO_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
}

// ---- Media and speed ----

struct MediaCase {
  u64 low;
  u64 high;
  // Some types do not settle the medium by themselves. Bit 29, for instance, is direct attach when
  // the port has a module cage and backplane when it has none.
  u32 with_cage;
  u32 without_cage;
};

// A medium is reported for exactly one type bit over both halves. No bit, two bits in one half (3
// and 4), or one bit in each half all give unknown, even where the single bits are known. The cage
// changes the result for low bits 29 and 58 and high bit 4.
TEST_F(HarroLinkTest, MediaTypeTable) {
  const MediaCase cases[] = {
      {1ull << 3, 0, HARRO_MEDIA_FIBER, HARRO_MEDIA_FIBER},
      {1ull << 63, 0, HARRO_MEDIA_FIBER, HARRO_MEDIA_FIBER},
      {1ull << 0, 0, HARRO_MEDIA_BASET, HARRO_MEDIA_BASET},
      {1ull << 19, 0, HARRO_MEDIA_BASET, HARRO_MEDIA_BASET},
      {1ull << 5, 0, HARRO_MEDIA_BACKPLANE, HARRO_MEDIA_BACKPLANE},
      {1ull << 60, 0, HARRO_MEDIA_BACKPLANE, HARRO_MEDIA_BACKPLANE},
      {1ull << 13, 0, HARRO_MEDIA_DA, HARRO_MEDIA_DA},
      {1ull << 61, 0, HARRO_MEDIA_DA, HARRO_MEDIA_DA},
      {1ull << 29, 0, HARRO_MEDIA_DA, HARRO_MEDIA_BACKPLANE},
      {1ull << 58, 0, HARRO_MEDIA_DA, HARRO_MEDIA_BACKPLANE},
      {1ull << 1, 0, HARRO_MEDIA_UNKNOWN, HARRO_MEDIA_UNKNOWN},
      {1ull << 57, 0, HARRO_MEDIA_UNKNOWN, HARRO_MEDIA_UNKNOWN},
      {0, 1ull << 0, HARRO_MEDIA_BACKPLANE, HARRO_MEDIA_BACKPLANE},
      {0, 1ull << 4, HARRO_MEDIA_DA, HARRO_MEDIA_BACKPLANE},
      {0, 1ull << 2, HARRO_MEDIA_UNKNOWN, HARRO_MEDIA_UNKNOWN},
      {(1ull << 3) | (1ull << 4), 0, HARRO_MEDIA_UNKNOWN, HARRO_MEDIA_UNKNOWN},
      {1ull << 3, 1ull << 0, HARRO_MEDIA_UNKNOWN, HARRO_MEDIA_UNKNOWN},
      {0, 0, HARRO_MEDIA_UNKNOWN, HARRO_MEDIA_UNKNOWN},
  };
  Start();
  for (bool cage : {true, false}) {
    link().SetCage(0, cage);
    for (const MediaCase& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.low << "/" << c.high << " cage " << cage);
      // Writes the cached types directly instead of going through a link query, so the
      // classification is tested on combinations a real link would not report.
      pi()->link_info.phy_type_low = c.low;
      pi()->link_info.phy_type_high = c.high;
      EXPECT_EQ(harro_get_media_type(pi()), cage ? c.with_cage : c.without_cage);
    }
  }
  EXPECT_EQ(harro_get_media_type(nullptr), HARRO_MEDIA_UNKNOWN);
  // The most recent command is the topology query by which the driver finds out about the cage.
  // The null-port call just before it has no port to ask about and adds nothing to the log.
  const sim::aq::LoggedCommand topo = TakeLog().back();
  EXPECT_EQ(topo.desc.opcode(), 0x06E0);
  EXPECT_EQ(topo.desc.Get8(17) & 1, 1);
  EXPECT_EQ(topo.desc.Get8(18), 6);
}

// Each half is looked up separately, and 0x8000 means unknown. If one half gives a speed and the
// other does not, the known one wins: low 3 is two bits and so unknown, high bit 4 is 0x0400,
// result 0x0400. If both give a speed, as with low bit 51 and high bit 0, the result is unknown.
// The rows sit on the first and last bit of the ranges.
TEST(HarroLinkSpeed, SpeedTable) {
  const struct {
    u64 low;
    u64 high;
    u16 speed;
  } cases[] = {
      {1ull << 0, 0, 0x0002},  {1ull << 1, 0, 0x0002},  {1ull << 2, 0, 0x0004},
      {1ull << 6, 0, 0x0004},  {1ull << 7, 0, 0x0008},  {1ull << 9, 0, 0x0008},
      {1ull << 10, 0, 0x0010}, {1ull << 11, 0, 0x0010}, {1ull << 12, 0, 0x0020},
      {1ull << 18, 0, 0x0020}, {1ull << 19, 0, 0x0080}, {1ull << 29, 0, 0x0080},
      {1ull << 30, 0, 0x0100}, {1ull << 35, 0, 0x0100}, {1ull << 36, 0, 0x0200},
      {1ull << 50, 0, 0x0200}, {1ull << 51, 0, 0x0400}, {1ull << 63, 0, 0x0400},
      {0, 1ull << 0, 0x0400},  {0, 1ull << 4, 0x0400},  {0, 1ull << 5, 0x8000},
      {3, 0, 0x8000},          {1ull << 51, 1, 0x8000}, {0, 3, 0x8000},
      {0, 0, 0x8000},          {3, 1ull << 4, 0x0400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.low << "/" << c.high);
    EXPECT_EQ(harro_phy_type_to_speed(c.low, c.high), c.speed);
  }
  u64 low = 0, high = 0;
  // The reverse direction returns the whole group, not one type: bits 51 to 63 of the low half and
  // bits 0 to 4 of the high half, the same edges as in the table above.
  harro_speed_to_phy_types(&low, &high, 0x0400);
  EXPECT_EQ(low, ~0ull << 51);
  EXPECT_EQ(high, 0x1Fu);
}

// The threshold is 1.5.2, compared field by field from the major number down. 1.6.0 passes
// although its patch is below 2, and 1.4.9 fails although its patch is above 2.
TEST(HarroLinkLenient, LenientModeFromApi) {
  const struct {
    u8 major, minor, patch;
    bool lenient;
  } cases[] = {{1, 5, 1, false}, {1, 5, 2, true}, {1, 6, 0, true},
               {1, 4, 9, false}, {2, 0, 0, true}, {0, 9, 9, false}};
  for (const auto& c : cases) {
    harro_hw h = {};
    h.api_maj_ver = c.major;
    h.api_min_ver = c.minor;
    h.api_patch = c.patch;
    EXPECT_EQ(harro_fw_supports_lenient_link_mode(&h), c.lenient)
        << int{c.major} << "." << int{c.minor} << "." << int{c.patch};
  }
}

// ---- PHY abilities and configuration ----

TEST_F(HarroLinkTest, AbilitiesReportModes) {
  Start();
  harro_aqc_get_phy_caps_data pcaps = {};
  // Bit 0 is not part of the mode: the driver sets it from the separate qualified-modules
  // argument, so 0x01 and 0x03 are refused along with the modes outside 0, 2, 4 and 6.
  for (u8 bad : {0x01, 0x08, 0x03, 0x80}) {
    SCOPED_TRACE(static_cast<int>(bad));
    EXPECT_EQ(harro_aq_get_phy_capabilities(pi(), false, bad, &pcaps, nullptr),
              HARRO_ERR_INVALID_PARAMETER);
  }
  EXPECT_EQ(harro_aq_get_phy_capabilities(pi(), false, 2, nullptr, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty()) << "nothing sent";

  for (u8 mode : {0x00, 0x02, 0x04, 0x06}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Cleared on each pass. Otherwise the types cached by mode 2 would still be there for modes 4
    // and 6 and hide whether those passes had cached anything.
    pi()->phy_type_low = 0;
    ASSERT_EQ(harro_aq_get_phy_capabilities(pi(), true, mode, &pcaps, nullptr), HARRO_SUCCESS);
    const sim::aq::LoggedCommand cmd = TakeLog().at(0);
    EXPECT_EQ(cmd.desc.Get16(18), mode | 1) << "the qualified-modules bit";
    EXPECT_EQ(cmd.desc.datalen(), HARRO_PHY_CAPS_SIZE);
    EXPECT_EQ(pi()->phy_type_low, mode == 2 ? (1ull << 29 | 1ull << 51) : 0)
        << "only a report-mode-2 answer is cached";
  }
}

TEST_F(HarroLinkTest, PhyConfigurationClearsCapsBit4AndIsCached) {
  Start();
  harro_aqc_set_phy_cfg_data cfg = {};
  // Every byte of the value differs, so a wrong byte order or offset shows up in the expected
  // buffer.
  cfg.phy_type_low = 0x1122334455667788ull;
  cfg.phy_type_high = 0x99;
  // 0x13 is 0x03 plus bit 4. The driver strips bit 4 before sending, so 0x03 must appear on the
  // wire and in the cached configuration alike.
  cfg.caps = 0x13;
  cfg.low_power_ctrl_an = 0x44;
  cfg.eee_cap = 0xA1B2;
  cfg.eeer_value = 0xC3D4;
  cfg.link_fec_opt = 0x5E;
  EXPECT_EQ(harro_aq_set_phy_config(hw(), pi(), nullptr, nullptr), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_aq_set_phy_config(hw(), pi(), &cfg, nullptr), HARRO_SUCCESS);
  const sim::aq::LoggedCommand cmd = TakeLog().at(0);
  EXPECT_EQ(cmd.desc.opcode(), 0x0601);
  EXPECT_EQ(cmd.desc.flags() & 0x0400, 0x0400);
  // Little-endian layout: low types in bytes 0 to 7, high types in 8 to 15, then capabilities at
  // 16, low-power control at 17, the two EEE words at 18 and 20, the FEC options at 22, and a zero
  // byte.
  const std::vector<uint8_t> want = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                     0x99, 0,    0,    0,    0,    0,    0,    0,
                                     0x03, 0x44, 0xB2, 0xA1, 0xD4, 0xC3, 0x5E, 0};
  EXPECT_EQ(cmd.buffer, want);
  EXPECT_EQ(link().Port(0).phy_config, want);
  EXPECT_EQ(pi()->curr_user_phy_cfg.caps, 0x03);
  EXPECT_EQ(pi()->curr_user_phy_cfg.phy_type_low, cfg.phy_type_low);
  // A refused configuration is not cached.
  model().faults().Set("aq.answer", Answer(0x0601, 2));
  // A value different from the cached 0x03, so a refused configuration that was stored by mistake
  // would be noticed.
  cfg.caps = 0x01;
  EXPECT_EQ(harro_aq_set_phy_config(hw(), pi(), &cfg, nullptr), HARRO_ERR_AQ_ERROR);
  EXPECT_EQ(pi()->curr_user_phy_cfg.caps, 0x03);
}

// Sends eight commands and then checks their descriptors by position in the log, so adding or
// reordering a call means renumbering the indexes below. The refused frame size of 0 is not among
// the eight.
TEST_F(HarroLinkTest, SmallCommandsReachTheModel) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}, {"lports", 3}});
  EXPECT_EQ(harro_aq_set_mac_config(hw(), 0, nullptr), HARRO_ERR_INVALID_PARAMETER);
  ASSERT_EQ(harro_aq_set_mac_config(hw(), 4000, nullptr), HARRO_SUCCESS);
  ASSERT_EQ(harro_aq_set_event_mask(hw(), 2, 0x1234, nullptr), HARRO_SUCCESS);
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), true, nullptr), HARRO_SUCCESS);
  // The flag asks for the LED's original mode, so false starts the blinking and true ends it.
  ASSERT_EQ(harro_aq_set_port_id_led(pi(2), false, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(link().Port(0).max_frame, 4000);
  EXPECT_EQ(link().Port(2).event_mask, 0x1234);
  EXPECT_TRUE(link().Port(0).mac_loopback);
  EXPECT_TRUE(link().Port(2).led_blinking);
  ASSERT_EQ(harro_aq_set_port_id_led(pi(2), true, nullptr), HARRO_SUCCESS);
  EXPECT_FALSE(link().Port(2).led_blinking);
  ASSERT_EQ(harro_aq_set_mac_loopback(hw(), false, nullptr), HARRO_SUCCESS);
  EXPECT_FALSE(link().Port(0).mac_loopback);
  ASSERT_EQ(harro_aq_set_phy_debug(hw(), 1, 0x0C, 0x22, nullptr), HARRO_SUCCESS);
  ASSERT_EQ(harro_aq_set_port_params(pi(), 0x17, true, false, true, nullptr), HARRO_SUCCESS);
  const std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0].desc.Get16(20), 0u) << "multi-port: no register values";
  EXPECT_EQ(log[3].desc.Get8(16), 2);
  EXPECT_EQ(log[3].desc.Get8(17), 1);
  EXPECT_EQ(log[3].desc.Get8(18), 1);
  EXPECT_EQ(log[4].desc.Get8(18), 0);
  const sim::aq::Descriptor& dbg = log[6].desc;
  EXPECT_EQ(dbg.opcode(), 0x0622);
  // Read as a little-endian word: port 1 in the lowest byte, and the arguments 0x22 and 0x0C in
  // the two upper bytes.
  EXPECT_EQ(dbg.Get32(16), 0x0C220101u);
  EXPECT_EQ(log[7].desc.opcode(), 0x0203);
  // The three flags go to bits 0, 1 and 2 in argument order: true, false, true gives 0x5.
  EXPECT_EQ(log[7].desc.Get16(16), 0x5);
  EXPECT_EQ(log[7].desc.Get16(18), 0x17);
  EXPECT_EQ(model().Record(0).bad_frame_vsi, 0x17);
  EXPECT_EQ(model().Record(0).port_param_flags, 0x5);
}

TEST_F(HarroLinkTest, MacConfigOutsideMultiPortCarriesTheRegisters) {
  Start();
  // The upper half is non-zero on purpose: the command carries just the low 16 bits, 0x1234.
  regs().Poke(0x1E37E0, 0xABCD1234);
  regs().Poke(0x1E3900, 0x0000BEEF);
  ASSERT_EQ(harro_aq_set_mac_config(hw(), 9728, nullptr), HARRO_SUCCESS);
  const sim::aq::Descriptor d = TakeLog().at(0).desc;
  EXPECT_EQ(d.Get16(16), 9728);
  EXPECT_EQ(d.Get16(20), 0x1234);
  EXPECT_EQ(d.Get16(22), 0xBEEF);
}

// ---- MAC addresses ----

TEST_F(HarroLinkTest, MacReadSinglePort) {
  Start();
  u8 buf[16] = {};
  EXPECT_EQ(harro_aq_manage_mac_read(hw(), buf, 7, nullptr), HARRO_ERR_BUFFER_TOO_SHORT);
  ASSERT_EQ(harro_aq_manage_mac_read(hw(), buf, sizeof(buf), nullptr), HARRO_SUCCESS);
  const u8 want[6] = {0x02, 0x7E, 0x57, 0x70, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(pi()->mac_lan_addr, want, 6), 0);
  EXPECT_EQ(std::memcmp(pi()->mac_perm_addr, want, 6), 0);
  // An answer that holds no valid LAN address is reported as a configuration error. The case after
  // it, with no port records, fails as not ready because there is nowhere to store an address.
  model().faults().Set("mac.no_lan_valid", 1);
  EXPECT_EQ(harro_aq_manage_mac_read(hw(), buf, sizeof(buf), nullptr),
            HARRO_ERR_WRONG_CONFIGURATION);
  hw()->port_info = nullptr;
  EXPECT_EQ(harro_aq_manage_mac_read(hw(), buf, sizeof(buf), nullptr), HARRO_ERR_NOT_READY);
  hw()->port_info = ports_.data();
}

TEST_F(HarroLinkTest, MacWriteByteOrderAndMultiPortRead) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}, {"lports", 3}});
  // One bit per logical port of the model: 0x7 for three ports, as 0xFFFFF stands for twenty in
  // the next test.
  hw()->ena_lports = 0x7;
  const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(harro_aq_manage_mac_write(hw(), mac, 1, 0x40, nullptr), HARRO_SUCCESS);
  const sim::aq::Descriptor d = TakeLog().at(0).desc;
  EXPECT_EQ(d.Get8(16), 1);
  // The caller's 0x40 goes out with 0x04 added by the driver on this multi-port device.
  EXPECT_EQ(d.Get8(17), 0x44);
  // The address travels as a 16-bit and a 32-bit little-endian value: 0x0211 becomes 11 02, and
  // 0x22334455 becomes 55 44 33 22.
  const u8 wire[6] = {0x11, 0x02, 0x55, 0x44, 0x33, 0x22};
  EXPECT_EQ(std::memcmp(d.raw.data() + 18, wire, 6), 0);
  EXPECT_EQ(harro_aq_manage_mac_write(hw(), nullptr, 1, 0, nullptr), HARRO_ERR_INVALID_PARAMETER);

  u8 buf[8 * HARRO_MAX_PORTS_MULTI] = {};
  // The buffer must have 8 bytes for the maximum number of ports, not just for those in use, so
  // one byte less is refused even with four ports.
  EXPECT_EQ(harro_aq_manage_mac_read(hw(), buf, sizeof(buf) - 1, nullptr),
            HARRO_ERR_BUFFER_TOO_SHORT);
  ASSERT_EQ(harro_aq_manage_mac_read(hw(), buf, sizeof(buf), nullptr), HARRO_SUCCESS);
  EXPECT_EQ(std::memcmp(pi(1)->mac_lan_addr, mac, 6), 0) << "port 1 took the written address";
  EXPECT_EQ(std::memcmp(pi(1)->mac_perm_addr, mac, 6), 0);
  EXPECT_EQ(pi(2)->mac_lan_addr[5], 2);
  EXPECT_EQ(pi(3)->mac_lan_addr[0], 0) << "a port the firmware did not list stays";
}

TEST_F(HarroLinkTest, MultiPortMacReadIgnoresAnOversizedCount) {
  Start({{"device_id", nalids::harro::kMultiPort[0]}, {"lports", 20}});
  hw()->ena_lports = 0xFFFFF;
  // A buffer larger than the 21 entries; past them stale LAN entries for
  // port 0 that a walk of the firmware's count would take.
  std::vector<u8> buf(8 * 40, 0);
  // Byte 1 of an 8-byte entry is its type and the address starts at byte 2. The entries from 21 on
  // are left with type 0 and port 0, so they would pass as LAN entries if the walk reached them.
  buf[8 * 20 + 1] = 1;  // entry 20: not a LAN entry
  for (size_t e = 21; e < 40; e++) buf[8 * e + 2] = 0xEE;
  model().faults().Set("mac.count_overrun", 19);
  ASSERT_EQ(harro_aq_manage_mac_read(hw(), buf.data(), static_cast<u16>(buf.size()), nullptr),
            HARRO_SUCCESS);
  // A stale entry holds 0xEE in its first address byte and zeros after it, so taking one would
  // turn this third byte into 0.
  EXPECT_EQ(pi(0)->mac_lan_addr[2], 0x57) << "no stale entry past the 21 taken";
  EXPECT_EQ(pi(19)->mac_lan_addr[5], 19);
}

// ---- I2C and module EEPROM ----

TEST_F(HarroLinkTest, I2cReadWriteAndBounds) {
  Start();
  std::vector<uint8_t> regs(256);
  // Each offset holds a different value, so a read from the wrong register cannot match by chance.
  for (size_t i = 0; i < regs.size(); i++) regs[i] = static_cast<uint8_t>(i ^ 0x5A);
  link().AddI2cDevice(0, 0x50, regs);
  u8 data[16] = {};
  EXPECT_EQ(harro_aq_read_i2c(hw(), 0, 0, 0xA0, 0x10, 3, nullptr, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  // The size argument 0x33 asks for three bytes through its low bits, while the whole byte still
  // goes into the descriptor. The other arguments have distinct bytes to show where each one
  // lands.
  ASSERT_EQ(harro_aq_read_i2c(hw(), 0x01020304, 0x0506, 0xA0, 0x10, 0x33, data, nullptr),
            HARRO_SUCCESS);
  EXPECT_EQ(data[0], 0x10 ^ 0x5A);
  EXPECT_EQ(data[2], 0x12 ^ 0x5A);
  EXPECT_EQ(data[3], 0) << "only the asked bytes";
  const sim::aq::Descriptor rd = TakeLog().at(0).desc;
  EXPECT_EQ(rd.Get32(16), 0x01020304u);
  EXPECT_EQ(rd.Get16(20), 0x0506);
  EXPECT_EQ(rd.Get16(22), 0x10);
  EXPECT_EQ(rd.Get8(24), 0x33);
  // The caller passes the 8-bit form of the bus address, and the descriptor carries it shifted
  // right by one: 0xA0 becomes 0x50, the address the device was added under.
  EXPECT_EQ(rd.Get16(26), 0x50);

  const u8 out[5] = {1, 2, 3, 4, 5};
  // Four bytes is the most one write can carry. The fifth is refused before anything is sent, and
  // the four-byte write below must leave offset 0x24 as it was.
  EXPECT_EQ(harro_aq_write_i2c(hw(), 0, 0, 0xA0, 0x20, 5, out, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(harro_aq_write_i2c(hw(), 0, 0, 0xA0, 0x20, 4, out, nullptr), HARRO_SUCCESS);
  const std::vector<uint8_t> dev = link().I2cDevice(0, 0x50);
  EXPECT_EQ(dev[0x20], 1);
  EXPECT_EQ(dev[0x23], 4);
  EXPECT_EQ(dev[0x24], 0x24 ^ 0x5A);
  // No device at that address.
  EXPECT_EQ(harro_aq_read_i2c(hw(), 0, 0, 0xA2, 0, 1, data, nullptr), HARRO_ERR_AQ_ERROR);
}

TEST_F(HarroLinkTest, ModuleEepromPagesAndBounds) {
  Start();
  u8 data[16] = {};
  // An offset must lie within a 256-byte page, so 0x100 is the first one refused.
  EXPECT_EQ(harro_aq_sff_eeprom(hw(), 0, 0xA0, 0x100, 0, 0, data, 1, false, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_EQ(harro_aq_sff_eeprom(hw(), 0, 0xA0, 0, 0, 0, nullptr, 1, false, nullptr),
            HARRO_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(TakeLog().empty());
  ASSERT_EQ(harro_aq_sff_eeprom(hw(), 0, 0xA0, 0, 0, 0, data, 1, false, nullptr), HARRO_SUCCESS);
  EXPECT_EQ(data[0], 0x11) << "the SFF-8024 identifier";
  const sim::aq::Descriptor rd = TakeLog().at(0).desc;
  EXPECT_EQ(rd.flags() & 0x1400, 0x1400);
  EXPECT_EQ(rd.flags() & 0x2000, 0) << "the default flags are replaced";
  EXPECT_EQ(rd.Get16(18), 0x50);

  std::vector<uint8_t> page3(256, 0);
  page3[0x80] = 0x77;
  link().SetModulePage(0, 0x50, 3, page3);
  const u8 patch[2] = {0xAB, 0xCD};
  u8 w[2] = {patch[0], patch[1]};
  ASSERT_EQ(harro_aq_sff_eeprom(hw(), 0x100, 0xA0, 0x81, 3, 1, w, 2, true, nullptr),
            HARRO_SUCCESS);
  const sim::aq::Descriptor wr = TakeLog().at(0).desc;
  EXPECT_EQ(wr.Get8(16), 0x00);
  EXPECT_EQ(wr.Get8(17), 0x01) << "bit 8 of the port";
  // The plain read above sent a bare 0x50. The two upper bits come from the page-select mode 1 and
  // the write flag, while the page number 3 itself goes into the upper byte of the word at 22.
  EXPECT_EQ(wr.Get16(18), 0x50 | 0x0800 | 0x8000);
  EXPECT_EQ(wr.Get16(20), 0x81);
  EXPECT_EQ(wr.Get16(22), 0x0300);
  // Starts one byte before the write, so 0x77 shows that the write began at 0x81 and did not touch
  // its neighbour.
  ASSERT_EQ(harro_aq_sff_eeprom(hw(), 0, 0xA0, 0x80, 3, 0, data, 3, false, nullptr),
            HARRO_SUCCESS);
  EXPECT_EQ(data[0], 0x77);
  EXPECT_EQ(data[1], 0xAB);
  EXPECT_EQ(data[2], 0xCD);
  // No module: the firmware refuses.
  link().SetMedia(0, false);
  EXPECT_EQ(harro_aq_sff_eeprom(hw(), 0, 0xA0, 0, 0, 0, data, 1, false, nullptr),
            HARRO_ERR_AQ_ERROR);
}

// ---- Flow control ----

TEST_F(HarroLinkTest, FlowControlNoChangeWithChangeAndFailingStages) {
  Start();
  // The configuration's pause bits: both.
  harro_aqc_set_phy_cfg_data cfg = {};
  // The same two types the port's abilities list, so the later calls differ from this
  // configuration in the pause bits alone.
  cfg.phy_type_low = 1ull << 29 | 1ull << 51;
  cfg.caps = 0x03;
  ASSERT_EQ(harro_aq_set_phy_config(hw(), pi(), &cfg, nullptr), HARRO_SUCCESS);
  (void)TakeLog();

  u8 stage = 0xFF;
  pi()->fc_req_mode = HARRO_FC_FULL;
  // The requested mode already matches the configured bits, so the driver reads the configuration,
  // finds nothing to change and sends no new one.
  EXPECT_EQ(harro_apply_flow_control(pi(), &stage, true), HARRO_SUCCESS);
  EXPECT_EQ(stage, HARRO_SET_FC_AQ_FAIL_NONE);
  EXPECT_EQ(pi()->fc_applied_mode, HARRO_FC_FULL);
  std::vector<sim::aq::LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 1u) << "abilities only";
  EXPECT_EQ(log[0].desc.Get16(18), 0x04) << "report mode 4";

  pi()->fc_req_mode = HARRO_FC_TX_PAUSE;
  EXPECT_EQ(harro_apply_flow_control(pi(), &stage, true), HARRO_SUCCESS);
  EXPECT_EQ(stage, HARRO_SET_FC_AQ_FAIL_NONE);
  log = TakeLog();
  // At least three, since refreshing the link information may add further commands after the ones
  // checked here.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1].desc.opcode(), 0x0601);
  EXPECT_EQ(log[1].buffer.at(16), 0x01 | 0x20) << "transmit pause with auto link update";
  EXPECT_EQ(log[2].desc.opcode(), 0x0607);
  EXPECT_EQ(pi()->fc_current_mode, HARRO_FC_TX_PAUSE);

  struct Stage {
    u16 opcode;
    u32 count;
    u8 stage;
  };
  for (const Stage& s : {Stage{0x0600, 1, HARRO_SET_FC_AQ_FAIL_GET},
                         Stage{0x0601, 1, HARRO_SET_FC_AQ_FAIL_SET},
                         Stage{0x0607, 10, HARRO_SET_FC_AQ_FAIL_UPDATE}}) {
    SCOPED_TRACE(s.opcode);
    // Alternates between receive pause and none. Neither equals the transmit pause still
    // configured, as the first two stages fail before a new configuration takes effect, so no pass
    // can end early for want of a change.
    pi()->fc_req_mode = pi()->fc_req_mode == HARRO_FC_RX_PAUSE ? HARRO_FC_NONE : HARRO_FC_RX_PAUSE;
    model().faults().Set("aq.answer", Answer(s.opcode, 8, s.count));
    EXPECT_EQ(harro_apply_flow_control(pi(), &stage, false), HARRO_ERR_AQ_ERROR);
    EXPECT_EQ(stage, s.stage);
    // Ends the fault, so that refusals left over from a larger count cannot reach the next stage.
    model().faults().Set("aq.answer", Answer(s.opcode, 0, 0));
  }
  EXPECT_EQ(harro_apply_flow_control(nullptr, &stage, false), HARRO_ERR_INVALID_PARAMETER);
}

// ---- Link default override ----

TEST_F(HarroLinkTest, LinkDefaultOverridePerPort) {
  Start();
  // The NVM must be initialised before the record can be searched for and read.
  ASSERT_EQ(harro_init_nvm(hw()), HARRO_SUCCESS);
  u16 tlv = 0, len = 0;
  ASSERT_EQ(harro_find_pfa_tlv(hw(), &tlv, &len, HARRO_LINK_OVERRIDE_TLV), HARRO_SUCCESS);
  // One port's share is ten words: options, FEC options, four for the low types and four for the
  // high types.
  ASSERT_GE(len, 10);
  harro_link_default_override ldo = {};
  pi()->lport = 0;
  // Every bit of the options word set: the fields take only theirs.
  sim::harro::NvmOf(model()).SetWord(tlv + 2u, 0xFFFF);
  ASSERT_EQ(harro_get_link_default_override(&ldo, pi()), HARRO_SUCCESS);
  // The words as the NVM holds them.
  u16 w[10] = {};
  // The data starts two words after the record's offset, and port 0 owns the first ten of them.
  for (u16 i = 0; i < 10; i++) ASSERT_EQ(harro_nvm_read_word(hw(), tlv + 2 + i, &w[i]), 0);
  // With the word at 0xFFFF the options come out as 0x3F and the PHY configuration as 0xC3. Bits
  // 6, 7 and 10 to 13 belong to neither field and must not leak in.
  EXPECT_EQ(ldo.options, w[0] & 0x3F);
  EXPECT_EQ(ldo.phy_config, (w[0] & 0xC300) >> 8);
  EXPECT_EQ(ldo.fec_options, w[1] & 0xFF);
  EXPECT_EQ(ldo.phy_type_low, u64{w[2]} | u64{w[3]} << 16 | u64{w[4]} << 32 | u64{w[5]} << 48);
  EXPECT_EQ(ldo.phy_type_high, u64{w[6]} | u64{w[7]} << 16 | u64{w[8]} << 32 | u64{w[9]} << 48);

  // A port whose words lie outside the record is refused.
  pi()->lport = static_cast<u8>(len / 10);
  // The port number set above is the first whose ten words do not all fit. With a length of 10
  // that is port 1, which would need words 10 to 19. The output starts zeroed to show that the
  // refusal leaves the types unwritten.
  harro_link_default_override past = {};
  EXPECT_EQ(harro_get_link_default_override(&past, pi()), HARRO_ERR_OUT_OF_RANGE);
  EXPECT_EQ(past.phy_type_low, 0u);
}

}  // namespace
}  // namespace harro_link_test
