// The Fenra PHY and link code against the Fenra model: the descriptors its
// builders send (read from the firmware's command log), the answers it acts
// on (abilities retries, link information, flow control, EEE), the external
// PHY through the MDIO registers and through the firmware, the LED pins and
// the PHY's LED, and the copper-PHY pair's status, counters and durations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fenra_family.h"
#include "fenra_phy.h"
#include "sim/clock.h"
#include "sim/models/fenra_phy.h"

namespace {
namespace fenra_phy_test {

using fenrafamily::FenraTest;
using sim::aq::LoggedCommand;

const u16 kFenraA = nalids::FenraDeviceId(1, 0);
const u16 kFenraB = nalids::FenraDeviceId(3, 0);
const u16 kClause45 = nalids::fenra::kClause45Phy[0];
const u16 kClause22 = nalids::fenra::kClause22Phy;
const u16 kCopper = nalids::fenra::kCopperPhyPair[0];
constexpr u8 kPortPhyAddress = sim::fenra::kDefaultPhyAddressBase;  // function 0's PHY

// Tests drive the driver through hw() and change or inspect the modelled hardware through phy()
// and regs(). That lets a test alter the PHY without the driver knowing and then check what the
// driver reads back.
class FenraPhyTest : public FenraTest {
 protected:
  // Must be the first call of a test, since it builds the machine for the device id and brings the
  // queues up. The closing TakeLog drops the commands logged during that start, so counts and
  // opcode lists in a test begin from an empty log.
  void Start(u16 device_id, unsigned functions = 1) {
    StartMachine(nlohmann::json{{"device_id", device_id}, {"functions", functions}});
    InitQueues();
    TakeLog();
  }
  // Edit changes the model's record of a port in place, while the tests copy the result of Record
  // into locals. Such a copy goes stale after the next command, so call Record again to see new
  // state.
  sim::fenra::PhyControl& phy() { return sim::fenra::PhyOf(model()); }
  // The commands of one opcode since the last TakeLog.
  static std::vector<LoggedCommand> Only(const std::vector<LoggedCommand>& log, u16 opcode) {
    std::vector<LoggedCommand> out;
    for (const LoggedCommand& c : log) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
  // Keeps the order and the repeats, so comparing the result with a list pins the exact command
  // sequence and also shows that nothing else was sent.
  static std::vector<u16> Opcodes(const std::vector<LoggedCommand>& log) {
    std::vector<u16> out;
    for (const LoggedCommand& c : log) out.push_back(c.desc.opcode());
    return out;
  }
};

// ---- Builders ----

struct BuilderCase {
  const char* name;
  // Takes the hw pointer as an argument and may capture test locals by reference, as the phy
  // config case does. Those locals have to outlive the table.
  std::function<fenra_status(fenra_hw*)> call;
  u16 opcode;
  // Compared with the whole flags word, so an extra flag fails the case as well as a missing one.
  u16 flags;
  // Expected parameter bytes (offset, value) of the descriptor as sent.
  std::vector<std::pair<u32, u8>> bytes;
};

TEST_F(FenraPhyTest, BuildersSendTheirDescriptors) {
  Start(kClause45);
  // The non-zero bytes all differ, so a swapped or shifted field shows up. The first word
  // 0x04030201 is sent low byte first: 1 at offset 16, 2 at 17 and 4 at 19. The last field is 0
  // and is expected as 0 at offset 31.
  fenra_phy_config_record config = {0x04030201, 0x05, 0x06, 0x0807, 0x0C0B0A09, 0x0D, 0x0E, 0x0F, 0};
  // Byte 18 of 0x0628 needs care. A page change of true sends 0 there and false sends bit 0x01.
  // MDIO selection adds 0x02 and the low two bits of the interface shifted left by two: interface
  // 3 gives 0x0C, and 5 (binary 101) gives 0x04. For PHY 0 the selection is dropped. Abilities is
  // the one case with flags beyond 0x2000.
  const std::vector<BuilderCase> cases = {
      {"phy config", [&](fenra_hw* h) { return fenra_aq_set_phy_config(h, &config, nullptr); },
       0x0601, 0x2000,
       {{16, 1}, {17, 2}, {19, 4}, {20, 5}, {21, 6}, {22, 7}, {23, 8}, {24, 9}, {27, 0x0C},
        {28, 0x0D}, {29, 0x0E}, {30, 0x0F}, {31, 0}}},
      {"mac config", [](fenra_hw* h) { return fenra_aq_set_mac_config(h, 0x2600, true, 0x1F, true, nullptr); },
       0x0603, 0x2000, {{16, 0x00}, {17, 0x26}, {18, 0x78 | 0x04 | 0x80}, {22, 0xFF}, {23, 0x7F}}},
      {"link on", [](fenra_hw* h) { return fenra_aq_set_link_0605(h, true, nullptr); }, 0x0605,
       0x2000, {{16, 6}}},
      {"link off", [](fenra_hw* h) { return fenra_aq_set_link_0605(h, false, nullptr); }, 0x0605,
       0x2000, {{16, 2}}},
      {"link info lse", [](fenra_hw* h) { return fenra_aq_get_link_info(h, true, nullptr, nullptr); },
       0x0607, 0x2000, {{16, 3}, {17, 0}}},
      {"link info", [](fenra_hw* h) { return fenra_aq_get_link_info(h, false, nullptr, nullptr); },
       0x0607, 0x2000, {{16, 2}}},
      {"event mask", [](fenra_hw* h) { return fenra_aq_set_phy_int_mask(h, 0xA55A, nullptr); },
       0x0613, 0x2000, {{24, 0x5A}, {25, 0xA5}}},
      {"advertisement", [](fenra_hw* h) { return fenra_aq_write_0614(h, 0x0000BEEF12345678ull, nullptr); },
       0x0614, 0x2000, {{16, 0x78}, {19, 0x12}, {20, 0xEF}, {21, 0xBE}, {22, 0}}},
      {"loopback typed", [](fenra_hw* h) { return fenra_aq_set_lb_modes(h, 1, 2, 3, nullptr); },
       0x0618, 0x2000, {{16, 1}, {17, 2}, {18, 3}, {19, 1}}},
      {"loopback", [](fenra_hw* h) { return fenra_aq_set_lb_modes(h, 4, 0, 0, nullptr); }, 0x0618,
       0x2000, {{16, 4}, {19, 0}}},
      {"phy debug", [](fenra_hw* h) { return fenra_aq_set_phy_debug(h, 0x30, nullptr); }, 0x0622,
       0x2000, {{16, 0x30}}},
      {"phy command",
       [](fenra_hw* h) { return fenra_aq_phy_command_0626(h, 0x1234, 0x0801B, nullptr, nullptr, nullptr, nullptr); },
       0x0626, 0x2000, {{16, 0}, {17, 0x34}, {18, 0x12}, {20, 0x1B}, {21, 0x80}}},
      {"phy register page change",
       [](fenra_hw* h) { return fenra_aq_set_phy_register(h, 1, 30, true, false, 0, 0xC431, 0x100, nullptr); },
       0x0628, 0x2000, {{16, 1}, {17, 30}, {18, 0}, {20, 0x31}, {21, 0xC4}, {24, 0x00}, {25, 0x01}}},
      {"phy register mdio select",
       [](fenra_hw* h) { return fenra_aq_set_phy_register(h, 1, 30, false, true, 3, 0xC431, 0, nullptr); },
       0x0628, 0x2000, {{18, 0x01 | 0x0C | 0x02}}},
      {"mdio select keeps two interface bits",
       [](fenra_hw* h) { return fenra_aq_set_phy_register(h, 1, 30, false, true, 5, 0xC431, 0, nullptr); },
       0x0628, 0x2000, {{18, 0x01 | 0x04 | 0x02}}},
      {"internal phy ignores mdio select",
       [](fenra_hw* h) { u32 v; return fenra_aq_get_phy_register(h, 0, 1, false, true, 3, 2, &v, nullptr); },
       0x0629, 0x2000, {{16, 0}, {18, 0x01}}},
      {"abilities",
       [](fenra_hw* h) { fenra_aq_get_phy_abilities_resp a; return fenra_aq_get_phy_capabilities(h, true, false, &a, nullptr); },
       0x0600, 0x2000 | 0x1000 | 0x0200, {{16, 1}}},
  };
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(hw()), FENRA_SUCCESS);
    // Taken inside the loop, so it holds this case's commands alone and leaves an empty log for
    // the next case. The size assertion that follows also guards the log[0] accesses.
    const std::vector<LoggedCommand> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].desc.opcode(), c.opcode);
    EXPECT_EQ(log[0].desc.flags(), c.flags);
    // Offsets that a case does not list go unchecked; phy config, for instance, leaves out 18, 25
    // and 26. Add the offset to the table when a change touches another byte.
    for (const auto& [offset, value] : c.bytes) {
      EXPECT_EQ(log[0].desc.Get8(offset), value) << "byte " << offset;
    }
  }
  // The abilities buffer is the 536-byte answer.
  fenra_aq_get_phy_abilities_resp a;
  // The second argument is false here and true in the table's abilities case, where it shows up as
  // bit 0 of byte 16. It does not bear on the buffer length.
  ASSERT_EQ(fenra_aq_get_phy_capabilities(hw(), false, false, &a, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(TakeLog().at(0).desc.datalen(), 536);
}

TEST_F(FenraPhyTest, FeatureFlagsDecideDropModeAndMdioSelection) {
  Start(kClause45);
  // The builder test gets the 0x80 bit and the interface bits on this same device without setting
  // any flag, so Start leaves both flags on and they have to be cleared here.
  hw()->flags &= ~(FENRA_HW_FLAG_DROP_MODE | FENRA_HW_FLAG_AQ_PHY_ACCESS_EXTENDED);
  // CRC and pacing are off, so the drop-mode bit is the one option that could make byte 18
  // non-zero.
  ASSERT_EQ(fenra_aq_set_mac_config(hw(), 1518, false, 0, true, nullptr), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_set_phy_register(hw(), 1, 30, false, true, 3, 0xC431, 0, nullptr),
            FENRA_SUCCESS);
  const std::vector<LoggedCommand> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].desc.Get8(18), 0) << "drop mode needs the flag; the command still goes";
  EXPECT_EQ(log[1].desc.Get8(18), 0x01) << "no interface selection without the flag";
  // A zero frame size and null pointers are refused before a descriptor is sent. The empty log at
  // the end of the test proves that, which the status alone would not.
  EXPECT_EQ(fenra_aq_set_mac_config(hw(), 0, false, 0, false, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_set_phy_config(hw(), nullptr, nullptr), FENRA_ERR_PARAM);
  EXPECT_EQ(fenra_aq_get_phy_capabilities(hw(), false, false, nullptr, nullptr), FENRA_ERR_PARAM);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(FenraPhyTest, AdvertisementAndPhyRegistersRoundTrip) {
  Start(kClause45);
  ASSERT_EQ(fenra_aq_write_0614(hw(), 0x0000123456789ABCull, nullptr), FENRA_SUCCESS);
  u64 value = 0;
  // The read goes back to the firmware's stored value, so a 48-bit pattern with different bytes
  // catches halves that are swapped or cut on either path.
  ASSERT_EQ(fenra_aq_read_0614(hw(), &value, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(value, 0x0000123456789ABCull);
  ASSERT_EQ(fenra_aq_read_0616(hw(), &value, nullptr), FENRA_SUCCESS);
  EXPECT_NE(value, 0u);
  // The value behind 0x0616 depends on the link partner: non-zero while one is there, zero once it
  // is gone. The test pins no exact non-zero value.
  phy().Edit(0, [](sim::fenra::PhyRecord& r) { r.partner = false; });
  ASSERT_EQ(fenra_aq_read_0616(hw(), &value, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(value, 0u);
  // A refused read leaves the value.
  value = 7;
  // The fault word holds the opcode in bits 0-15, the return value in bits 16-31 and the number of
  // answers from bit 32 up. Here the next 0x0614 is answered once with return value 1. The 1ull
  // matters, as shifting a 32-bit one by 32 is undefined.
  model().faults().Set("aq.answer", 0x0614u | 1u << 16 | 1ull << 32);
  EXPECT_EQ(fenra_aq_read_0614(hw(), &value, nullptr), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(value, 7u);

  // The firmware reaches the same external PHY as the MDIO registers.
  ASSERT_EQ(fenra_aq_set_phy_register(hw(), 1, 7, false, false, 0, 0x20, 0xBEEF, nullptr),
            FENRA_SUCCESS);
  // Written through the admin queue and checked in the model's PHY. The MDIO read at the end of
  // the test fetches the same register by the other path, so both must agree on port address,
  // device 7 and register 0x20.
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 7, 0x20), 0xBEEF);
  u32 read = 0;
  ASSERT_EQ(fenra_aq_get_phy_register(hw(), 1, 30, false, false, 0, 0xC431, &read, nullptr),
            FENRA_SUCCESS);
  // 0x0030 is what the model holds in 0xC431 from the start. The LED tests further down rely on
  // the same value.
  EXPECT_EQ(read, 0x0030u);
  u16 mdio = 0;
  // The capability's port number chooses which set of MDIO registers the cycle uses, so it is
  // fixed to the first set before the read.
  hw()->func_caps.mdio_port_num = 0;
  ASSERT_EQ(fenra_mdio_read_c45(hw(), 7, 0x20, kPortPhyAddress, &mdio), FENRA_SUCCESS);
  EXPECT_EQ(mdio, 0xBEEF);
}

// ---- PHY abilities ----

TEST_F(FenraPhyTest, AbilitiesRetryWhileBusyAndMapUnknownPhy) {
  Start(kFenraB);
  // One buffer serves all cases, since this test looks at the status, the number of commands and
  // the time, not at the answer's contents.
  fenra_aq_get_phy_abilities_resp a;
  // retval is the firmware's return value and times the number of answers in a row that carry it.
  // commands counts every 0x0600 sent, including a final one that succeeds.
  struct Case {
    u16 retval;
    u32 times;
    fenra_status expected;
    size_t commands;
  };
  // The limit is 500 commands. With 499 busy answers the 500th succeeds; with 500 busy answers the
  // call times out and sends no 501st. Return values 5 and 1 end the call after one command, and 5
  // gets a status of its own.
  for (const Case& c : {Case{8, 499, FENRA_SUCCESS, 500}, Case{8, 500, FENRA_ERR_TIMEOUT, 500},
                        Case{5, 1, FENRA_ERR_UNKNOWN_PHY, 1}, Case{1, 1, FENRA_ERR_ADMIN_QUEUE_ERROR, 1}}) {
    SCOPED_TRACE(testing::Message() << "retval " << c.retval << " x" << c.times);
    // The u64 conversions have to come before the shifts: the count goes above bit 31, and a
    // 32-bit value shifted by 32 is undefined.
    model().faults().Set("aq.answer", 0x0600u | u64{c.retval} << 16 | u64{c.times} << 32);
    const u64 before = NowNs();
    EXPECT_EQ(fenra_aq_get_phy_capabilities(hw(), false, false, &a, nullptr), c.expected);
    const std::vector<LoggedCommand> log = TakeLog();
    EXPECT_EQ(log.size(), c.commands);
    if (c.retval == 8) {
      // The last busy answer is followed by a pause too: the timeout case must take at least 500
      // ms, the case before it at least 499 ms. It is a lower bound, so other time spent does not
      // matter.
      EXPECT_GE(NowNs() - before, u64{c.times} * 1000000) << "a 1 ms pause after each busy answer";
    }
    model().faults().Set("aq.answer", 0x0600u);  // disarm what is left
  }
}

TEST_F(FenraPhyTest, AbilitiesReportTheConfigurationOrTheInitialState) {
  Start(kFenraB);
  // Gives the extended type byte a recognisable value. It becomes bits 32-39 of phy_types, where
  // the later check for 0x5A looks for it.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.initial.phy_type_ext = 0x5A; });
  fenra_aq_get_phy_abilities_resp a = {};
  // With the third argument true the answer is the initial state, which is why the checks below
  // compare with r.initial and not with r.config.
  ASSERT_EQ(fenra_aq_get_phy_capabilities(hw(), false, true, &a, nullptr), FENRA_SUCCESS);
  const sim::fenra::PhyRecord r = phy().Record(0);
  EXPECT_EQ(a.phy_type, r.initial.phy_type_bits);
  EXPECT_EQ(a.link_speed, r.initial.link_speeds);
  EXPECT_EQ(a.abilities, r.initial.abilities);
  EXPECT_EQ(a.module_type[1], r.module_type[1]);
  // FenraB keeps the PHY type bits of the initial abilities.
  EXPECT_EQ(hw()->phy_types, u64{r.initial.phy_type_bits} | u64{r.initial.phy_type_ext} << 32);

  // The current configuration, with the PHY's own auto-negotiation bit.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.config.abilities = 0x03; });
  ASSERT_EQ(fenra_aq_get_phy_capabilities(hw(), false, false, &a, nullptr), FENRA_SUCCESS);
  // The answer mixes two sources: 0x03 comes from the edited configuration, and bit 0x10 is taken
  // from the initial abilities. The edited byte has that bit clear, so it can come from nowhere
  // else.
  EXPECT_EQ(a.abilities, 0x03 | (r.initial.abilities & 0x10));
  TakeLog();

  // FenraA from API 1.7 asks the link information instead.
  hw()->mac_type = FENRA_MAC_A;
  // Both versions lie at or above the limit, the first being the limit itself. API 1.6 below
  // covers the other side.
  for (const u16 minor : {u16{7}, u16{10}}) {
    hw()->aq.api_min_ver = minor;
    hw()->phy_types = 0;
    ASSERT_EQ(fenra_aq_get_phy_capabilities(hw(), false, true, &a, nullptr), FENRA_SUCCESS);
    // The order matters: abilities first, then the link information that this MAC type takes its
    // PHY type bits from.
    EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0600, 0x0607})) << "API 1." << minor;
  }
  // One version below the limit the extra 0x0607 disappears, and the type bits come from the
  // abilities answer again.
  hw()->aq.api_min_ver = 6;
  ASSERT_EQ(fenra_aq_get_phy_capabilities(hw(), false, true, &a, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0600}));
  EXPECT_EQ(hw()->phy_types >> 32, 0x5Au);

  // A failed read is returned as it is: no link information, no PHY type
  // bits taken from the buffer.
  for (const u16 minor : {u16{7}, u16{6}}) {
    hw()->aq.api_min_ver = minor;
    hw()->phy_types = 0;
    // Armed for one answer in each pass, so both the version that would go on to 0x0607 and the
    // one that would use the buffer are tried with a failed first read.
    model().faults().Set("aq.answer", 0x0600u | 1u << 16 | 1ull << 32);
    EXPECT_EQ(fenra_aq_get_phy_capabilities(hw(), false, true, &a, nullptr),
              FENRA_ERR_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0600})) << "API 1." << minor;
    EXPECT_EQ(hw()->phy_types, 0u);
  }
}

// ---- Link information ----

TEST_F(FenraPhyTest, LinkInformationFillsTheRecord) {
  Start(kFenraB);
  // Gives the frame size, pacing and CRC setting known values, so that the link information below
  // can be checked against them.
  ASSERT_EQ(fenra_aq_set_mac_config(hw(), 0x1000, true, 13, false, nullptr), FENRA_SUCCESS);
  fenra_link_status out = {};
  // The true asks for link events, which comes back as lse_enable. The later call with false
  // expects that field to be 0.
  ASSERT_EQ(fenra_aq_get_link_info(hw(), true, &out, nullptr), FENRA_SUCCESS);
  const sim::fenra::PhyRecord r = phy().Record(0);
  EXPECT_EQ(out.phy_type, r.phy_type);
  EXPECT_EQ(out.link_speed, 0x10u);
  EXPECT_EQ(out.link_info & FENRA_AQ_LINK_UP, FENRA_AQ_LINK_UP);
  EXPECT_EQ(out.max_frame_size, 0x1000);
  // Pacing sits above the low three bits of its byte: 13 << 3 is 0x68. The stored field keeps the
  // shifted form, not the plain 13.
  EXPECT_EQ(out.pacing, 13 << 3);
  EXPECT_EQ(out.crc_enable, 1);
  EXPECT_EQ(out.lse_enable, 1);
  EXPECT_EQ(out.fec_info, r.config.fec & 3);
  // A successful read clears the flag. fenra_get_link_status relies on this: while it is clear,
  // the status is served from the record without a command.
  EXPECT_EQ(hw()->get_link_info, 0);
  EXPECT_EQ(hw()->media_type, fenra_media_type_from_phy(hw()));
  // Compares every byte, padding included, so the caller's structure has to match the record in hw
  // as a whole, not just in the fields checked above.
  EXPECT_EQ(std::memcmp(&out, &hw()->link_info, sizeof(out)), 0);

  // A loopback brings the link up without a partner; the previous record
  // keeps what was.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.partner = false; });
  // The caller may pass no output structure; the record in hw is refreshed all the same.
  ASSERT_EQ(fenra_aq_get_link_info(hw(), false, nullptr, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(hw()->link_info.link_info & FENRA_AQ_LINK_UP, 0);
  EXPECT_EQ(hw()->link_info.lse_enable, 0);
  // Each read moves the record to link_info_old before filling it again. Here the old one says up
  // and the new one down, and after the loopback below it is the other way round.
  EXPECT_EQ(hw()->link_info_old.link_info & FENRA_AQ_LINK_UP, FENRA_AQ_LINK_UP);
  ASSERT_EQ(fenra_aq_set_lb_modes(hw(), 5, 0, 0, nullptr), FENRA_SUCCESS);
  ASSERT_EQ(fenra_aq_get_link_info(hw(), false, nullptr, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(hw()->link_info.link_info & FENRA_AQ_LINK_UP, FENRA_AQ_LINK_UP);
  EXPECT_EQ(hw()->link_info.loopback, 5);
  EXPECT_EQ(hw()->link_info.ext_info, 0) << "byte 22, not the loopback's";
  EXPECT_EQ(hw()->link_info_old.link_info & FENRA_AQ_LINK_UP, 0);
}

TEST_F(FenraPhyTest, PauseBitsGiveTheFlowControlMode) {
  Start(kFenraB);
  struct Case {
    u8 abilities;  // the configuration's pause bits, answered as 0x20 / 0x40
    u32 mode;
  };
  // Bit 0x01 alone stands for transmit pause, 0x02 alone for receive pause, and both for full.
  // Going from the second case to the third also shows that the earlier mode is replaced rather
  // than added to.
  for (const Case& c : {Case{0x00, FENRA_FC_NONE}, Case{0x01, FENRA_FC_TX_PAUSE},
                        Case{0x02, FENRA_FC_RX_PAUSE}, Case{0x03, FENRA_FC_FULL}}) {
    phy().Edit(0, [&](sim::fenra::PhyRecord& p) { p.config.abilities = c.abilities; });
    // Nothing is configured through the driver here. The mode follows from the link information
    // alone, so every refresh overwrites fc.current_mode.
    ASSERT_EQ(fenra_aq_get_link_info(hw(), false, nullptr, nullptr), FENRA_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, c.mode) << "abilities " << int{c.abilities};
  }
}

TEST_F(FenraPhyTest, OldFenraAFirmwareRenumbersPhyType14) {
  Start(kFenraA);
  struct Case {
    u16 major, minor;
    fenra_mac_type mac;
    u32 stored;
  };
  // The firmware version counts as a pair: 3.99 is older than 4.40 although its minor number is
  // larger. Between 4.33 and 4.40 the table pins no exact limit. The last case shows that the
  // renumbering depends on the MAC type as well as on the version.
  for (const Case& c : {Case{4, 33, FENRA_MAC_A, 22}, Case{3, 99, FENRA_MAC_A, 22},
                        Case{4, 40, FENRA_MAC_A, 14}, Case{4, 33, FENRA_MAC_B, 14}}) {
    phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.phy_type = 14; });
    hw()->aq.fw_maj_ver = c.major;
    hw()->aq.fw_min_ver = c.minor;
    hw()->mac_type = c.mac;
    // The model keeps reporting 14 throughout; the driver alone turns it into 22 when it fills its
    // record.
    ASSERT_EQ(fenra_aq_get_link_info(hw(), false, nullptr, nullptr), FENRA_SUCCESS);
    EXPECT_EQ(hw()->link_info.phy_type, c.stored) << c.major << "." << c.minor;
  }
}

TEST_F(FenraPhyTest, PhyTypeBitsComeWithTheLinkExceptOnFenraB) {
  Start(kFenraA);
  // A precondition of this test. If Start no longer set this flag, the test would stop here
  // instead of failing with a puzzling type value below.
  ASSERT_NE(hw()->flags & FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE, 0u);
  // The low word has its top bit set, so a sign extension on widening would fill the upper half
  // with ones. The expected result has 0x5A as bits 32-39 above 0x81234567.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    p.config.phy_type_bits = 0x81234567;
    p.config.phy_type_ext = 0x5A;
  });
  for (const fenra_mac_type mac : {FENRA_MAC_A, FENRA_MAC_A_VF, FENRA_MAC_B_VF}) {
    hw()->mac_type = mac;
    // The starting value 7 matches no expected result, so it shows whether the call wrote the
    // field.
    hw()->phy_types = 7;
    ASSERT_EQ(fenra_aq_get_link_info(hw(), false, nullptr, nullptr), FENRA_SUCCESS);
    EXPECT_EQ(hw()->phy_types, 0x5A81234567ull) << "MAC type " << mac;
  }
  hw()->mac_type = FENRA_MAC_B;
  hw()->phy_types = 7;
  ASSERT_EQ(fenra_aq_get_link_info(hw(), false, nullptr, nullptr), FENRA_SUCCESS);
  // The seeded 7 is left alone for this MAC type. Its type bits come from the initial abilities
  // instead, as the abilities test checks.
  EXPECT_EQ(hw()->phy_types, 7u);
}

TEST_F(FenraPhyTest, EmulationReportsAFixedLinkWithoutTheFirmware) {
  Start(nalids::fenra::kEmulation[2]);
  ASSERT_EQ(hw()->emulation_platform, 0) << "set by the shared-code initialisation";
  // Switched on by hand after the start, so the queues come up normally and just the calls below
  // take the emulation path.
  hw()->emulation_platform = 1;
  hw()->get_link_info = 1;
  // The record is filled with constants and no command goes out. Neither does one for the PHY
  // configuration below, which still reports success; the empty log at the end covers both calls.
  ASSERT_EQ(fenra_aq_get_link_info(hw(), true, nullptr, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(hw()->link_info.phy_type, 18u);
  EXPECT_EQ(hw()->link_info.link_speed, 4u);
  EXPECT_EQ(hw()->link_info.an_info, 0x80);
  EXPECT_EQ(hw()->media_type, 2u);
  fenra_phy_config_record config = {};
  EXPECT_EQ(fenra_aq_set_phy_config(hw(), &config, nullptr), FENRA_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(FenraPhyTest, MediaTypeFromThePhyType) {
  Start(kFenraA);
  struct Case {
    u32 phy_type;
    u64 bits;
    u32 media;
  };
  // Rows are PHY type, type bits and expected media type. Those with a non-zero type leave the
  // bits at 0, apart from the last: type 99 with bit 0 gives 0. Bits 0x100000 give 1, but 0x100001
  // gives 0, so an additional bit spoils the match and the word cannot be treated as a plain mask
  // test.
  const Case cases[] = {
      {1, 0, 3},          {31, 0, 3},        {10, 0, 5},          {36, 0, 5},
      {17, 0, 2},         {49, 0, 2},        {20, 0, 1},          {34, 0, 1},
      {0, 0x100000, 1},   {0, 0x100001, 0},  {0, 0x8ull << 32, 1}, {0, 0x4ull << 32, 1}, {0, 0x40000, 2},
      {0, 0x80ull << 32, 2}, {0, 0x400, 5},  {0, 0x2ull << 32, 5}, {0, 0x2, 3},
      {0, 0x40000000, 3}, {0, 0x1ull << 32, 3}, {0, 0, 0},        {99, 0x1, 0},
  };
  for (const Case& c : cases) {
    hw()->link_info.phy_type = c.phy_type;
    hw()->phy_types = c.bits;
    EXPECT_EQ(fenra_media_type_from_phy(hw()), c.media)
        << "type " << c.phy_type << " bits 0x" << std::hex << c.bits;
  }
  // Every bit of each group alone gives the group's media type.
  struct Group {
    u64 bits;
    u32 media;
  };
  // With type 0 the bits alone decide, as in the lower rows of the table above.
  hw()->link_info.phy_type = 0;
  for (const Group& g : {Group{0x1E300000ull | 0xCull << 32, 1}, Group{0x000E0000ull | 0xC0ull << 32, 2},
                         Group{0x01C03C00ull | 0x32ull << 32, 5}, Group{0x4000001Eull | 0x1ull << 32, 3}}) {
    // Forty bits cover the 32-bit type word and the extended byte; the highest bit in a group is
    // 39, from 0xC0 << 32. The first group, for example, holds bits 20, 21, 25 to 28, 34 and 35.
    for (u32 bit = 0; bit < 40; bit++) {
      if (!(g.bits >> bit & 1)) continue;
      hw()->phy_types = 1ull << bit;
      EXPECT_EQ(fenra_media_type_from_phy(hw()), g.media) << "bit " << bit;
    }
  }
}

TEST_F(FenraPhyTest, LinkRefreshReadsTheModuleAndLinkEventsArrive) {
  Start(kFenraB);
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    // All five low FEC bits are set, yet just 0x0C is expected as the requested FEC, so the
    // remaining bits have to be masked off.
    p.config.fec = 0x1F;
    p.module_type = {0xA1, 0xB2, 0xC3};
  });
  bool up = false;
  // The first call asks the firmware twice: 0x0607 for the link, then 0x0600 for the module bytes
  // and the FEC setting.
  ASSERT_EQ(fenra_get_link_status(hw(), &up), FENRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(hw()->link_info.req_fec_info, 0x0C);
  EXPECT_EQ(hw()->link_info.module_type[2], 0xC3);
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0607, 0x0600}));
  // Without bit 0x10 the requested FEC info is the FEC byte's bits 2-3.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.config.fec = 0x07; });
  // Setting the flag by hand forces a refresh. Without it the call would answer from the record
  // and miss the edit just made to the model.
  hw()->get_link_info = 1;
  ASSERT_EQ(fenra_get_link_status(hw(), &up), FENRA_SUCCESS);
  // 0x07 & 0x0C is 0x04.
  EXPECT_EQ(hw()->link_info.req_fec_info, 0x04);
  TakeLog();
  // The flag is cleared: the next read does not ask.
  ASSERT_EQ(fenra_get_link_status(hw(), &up), FENRA_SUCCESS);
  EXPECT_TRUE(TakeLog().empty());
  // Served from the same record as the status, so it sends nothing while the flag is clear. With
  // the flag set below it refreshes first, with 0x0607 alone and no module read.
  EXPECT_EQ(fenra_current_link_speed(hw()), 0x10u);
  EXPECT_TRUE(TakeLog().empty());
  hw()->get_link_info = 1;
  EXPECT_EQ(fenra_current_link_speed(hw()), 0x10u);
  const std::vector<LoggedCommand> asked = TakeLog();
  ASSERT_EQ(asked.size(), 1u);
  // The builder table shows 3 for link information with link events on and 2 without, so a refresh
  // from here leaves events enabled. The event part of this test depends on that.
  EXPECT_EQ(asked[0].desc.Get16(16), 3) << "asked with LSE on";

  // LSE is on: the partner leaving posts a link event.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.partner = false; });
  u8 message[64];
  fenra_arq_event_info event = {};
  // The event needs the caller's buffer and its size before the queue is read.
  event.buf_len = sizeof(message);
  event.msg_buf = message;
  ASSERT_EQ(fenra_clean_arq_element(hw(), &event, nullptr), FENRA_SUCCESS);
  EXPECT_EQ(event.desc.opcode, 0x0607);
  // Byte 20 of the event descriptor carries the link bits, so the event itself already tells that
  // the link is down.
  EXPECT_EQ(fenra_desc_get8(&event.desc, 20) & FENRA_AQ_LINK_UP, 0);

  // The module is read again while the link is up or stays down, not when
  // it just went down.
  TakeLog();
  // This test sets the flag itself after taking the event from the queue, so the next status call
  // is sure to ask.
  hw()->get_link_info = 1;
  // The record still said up and the answer says down, so the module read is skipped and 0x0607
  // goes alone. On the next refresh both are down, and 0x0600 follows again.
  ASSERT_EQ(fenra_get_link_status(hw(), &up), FENRA_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0607}));
  hw()->get_link_info = 1;
  ASSERT_EQ(fenra_get_link_status(hw(), &up), FENRA_SUCCESS);
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0607, 0x0600}));
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.partner = true; });
  // Takes events off the queue until a call stops succeeding, so the partner's return leaves none
  // behind.
  while (fenra_clean_arq_element(hw(), &event, nullptr) == FENRA_SUCCESS) {
  }

  // A failed refresh leaves the state and says so.
  hw()->get_link_info = 1;
  // Armed for two answers, enough for both the status call and the speed call below.
  model().faults().Set("aq.answer", 0x0607u | 1u << 16 | 2ull << 32);
  // Preset to true so that the false below proves the call wrote the output even though it failed.
  up = true;
  EXPECT_EQ(fenra_get_link_status(hw(), &up), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_FALSE(up) << "the record's last link, not the partner's return";
  // The speed call has no way to return a status, so a caller sees a failed refresh as speed 0.
  // Had it reached the returned partner, it would have been 0x10.
  EXPECT_EQ(fenra_current_link_speed(hw()), 0u);
}

// ---- Flow control and EEE ----

TEST_F(FenraPhyTest, FlowControlSendsAConfigurationOnlyWhenThePauseBitsChange) {
  Start(kFenraA);
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.config.abilities = 0x1B; });
  // Abilities 0x1B already contains both pause bits, 0x03, so a request for full flow control
  // changes nothing and no 0x0601 may be sent. Other commands may still go, hence the filter on
  // that opcode.
  hw()->fc.requested_mode = FENRA_FC_FULL;
  u8 failures = 0xFF;
  ASSERT_EQ(fenra_apply_flow_control(hw(), &failures, true), FENRA_SUCCESS);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Only(TakeLog(), 0x0601).size(), 0u);

  hw()->fc.requested_mode = FENRA_FC_RX_PAUSE;
  ASSERT_EQ(fenra_apply_flow_control(hw(), &failures, true), FENRA_SUCCESS);
  EXPECT_EQ(failures, 0);
  const std::vector<LoggedCommand> log = TakeLog();
  // Read the abilities, send the changed configuration, then refresh the link, which adds its own
  // module read. The new abilities are worked out from 0x1B: without 0x03 and 0x10 it is 0x08, and
  // with 0x02 and 0x20 it becomes 0x2A.
  EXPECT_EQ(Opcodes(log), (std::vector<u16>{0x0600, 0x0601, 0x0607, 0x0600}));
  // Receive pause, atomic restart, auto-negotiation bit dropped (firmware 6).
  EXPECT_EQ(phy().Record(0).config.abilities, (0x1B & ~0x3 & ~0x10) | 0x2 | 0x20);
  // The configuration command replaces the whole record, so fields that flow control does not
  // concern have to be copied from what was read. Losing the type bits here would change the PHY
  // types on offer.
  EXPECT_EQ(phy().Record(0).config.phy_type_bits, phy().Record(0).initial.phy_type_bits);

  // Transmit pause alone clears the receive bit; the FEC byte goes as its
  // low five bits.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    p.config.abilities = 0x1B;
    p.config.fec = 0xEC;
  });
  hw()->fc.requested_mode = FENRA_FC_TX_PAUSE;
  ASSERT_EQ(fenra_apply_flow_control(hw(), &failures, false), FENRA_SUCCESS);
  // 0x1B without 0x03 and 0x10 is 0x08, plus the transmit bit 0x01. The restart bit 0x20 is absent
  // because the last argument is false this time.
  EXPECT_EQ(phy().Record(0).config.abilities, 0x09);
  // 0xEC & 0x1F is 0x0C.
  EXPECT_EQ(phy().Record(0).config.fec, 0x0C);

  // FenraB keeps the auto-negotiation bit; the low-power and extended
  // type bytes go as read.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    p.config.abilities = 0x1B;
    p.config.low_power = 0x5A;
    p.config.phy_type_ext = 0x3C;
  });
  hw()->mac_type = FENRA_MAC_B;
  // Makes sure the firmware is new enough that the other MAC type would lose bit 0x10. Otherwise
  // the check for 0x19 would say nothing about the MAC type.
  ASSERT_GE(hw()->aq.fw_maj_ver, 6);
  ASSERT_EQ(fenra_apply_flow_control(hw(), &failures, false), FENRA_SUCCESS);
  // Back to the first MAC type before the checks, so that the failure cases below run on the
  // device the test started with.
  hw()->mac_type = FENRA_MAC_A;
  // 0x1B without the pause bits is 0x18, plus the transmit bit 0x01; bit 0x10 survives.
  EXPECT_EQ(phy().Record(0).config.abilities, 0x19);
  EXPECT_EQ(phy().Record(0).config.low_power, 0x5A);
  EXPECT_EQ(phy().Record(0).config.phy_type_ext, 0x3C);

  // times is the number of failed answers in a row, bits the expected failure mask and status the
  // returned value. The two are separate, since a failure can show up in one and not in the other.
  struct Failure {
    u16 opcode;
    u32 times;
    u8 bits;
    fenra_status status;
    u64 pause_ms;  // before the second link refresh
  };
  // A failed read ends the call with an error. A failed 0x0601 still returns success, so callers
  // have to look at the failure bits. One failed link refresh is retried after 1000 ms and leaves
  // no trace, while a second one sets the update bit and returns the error.
  for (const Failure& f : {Failure{0x0600, 1, FENRA_SET_FC_AQ_FAIL_GET, FENRA_ERR_ADMIN_QUEUE_ERROR, 0},
                           Failure{0x0601, 1, FENRA_SET_FC_AQ_FAIL_SET, FENRA_SUCCESS, 0},
                           Failure{0x0607, 1, 0, FENRA_SUCCESS, 1000},
                           Failure{0x0607, 2, FENRA_SET_FC_AQ_FAIL_UPDATE, FENRA_ERR_ADMIN_QUEUE_ERROR, 1000}}) {
    SCOPED_TRACE(testing::Message() << "opcode " << std::hex << f.opcode);
    // Restores both pause bits in every pass. Transmit pause is still requested, so the modes
    // differ and 0x0601 really is sent; without this the configuration would already match and its
    // failure could not occur.
    phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.config.abilities = 0x1B; });
    model().faults().Set("aq.answer", f.opcode | 1u << 16 | u64{f.times} << 32);
    const u64 before = NowNs();
    EXPECT_EQ(fenra_apply_flow_control(hw(), &failures, false), f.status);
    EXPECT_GE(NowNs() - before, f.pause_ms * 1000000);
    EXPECT_EQ(failures, f.bits);
    // An opcode with a count of zero disarms the fault, so an unused answer cannot leak into the
    // next case.
    model().faults().Set("aq.answer", f.opcode);
  }
}

TEST_F(FenraPhyTest, EeeNeedsTheCapability) {
  Start(kFenraA);
  // The refusal comes after the initial abilities have been read, which the failure below makes
  // visible: the same call then returns the read's error instead of the configuration error. No
  // configuration is sent in either case.
  EXPECT_EQ(fenra_set_eee(hw(), true), FENRA_ERR_CONFIG);
  EXPECT_EQ(Only(TakeLog(), 0x0601).size(), 0u);
  // A failed read of the initial abilities is returned as it is.
  model().faults().Set("aq.answer", 0x0600u | 1u << 16 | 1ull << 32);
  EXPECT_EQ(fenra_set_eee(hw(), true), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0600}));
}

TEST_F(FenraPhyTest, EeeSwitchesBit16AndTheCapability) {
  Start(kCopper);
  // Starts with EEE off and a value without bit 16, so that both changes made by enabling can be
  // seen.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    p.config.eee_capability = 0;
    p.config.eee_value = 0x5;
  });
  ASSERT_EQ(fenra_set_eee(hw(), true), FENRA_SUCCESS);
  sim::fenra::PhyRecord r = phy().Record(0);
  // The capability is restored from the initial abilities, as the current configuration holds 0
  // and could not supply it.
  EXPECT_EQ(r.config.eee_capability, r.initial.eee_capability);
  // Bit 16 is 0x10000; the 0x5 that was there before is kept, both here and when the bit is
  // cleared again.
  EXPECT_EQ(r.config.eee_value, 0x10005u);
  // The configuration goes out with the restart bit, 0x20, set.
  EXPECT_EQ(r.config.abilities & 0x20, 0x20);
  ASSERT_EQ(fenra_set_eee(hw(), false), FENRA_SUCCESS);
  // Read again, because the earlier copy does not follow the model.
  r = phy().Record(0);
  EXPECT_EQ(r.config.eee_capability, 0);
  EXPECT_EQ(r.config.eee_value, 0x5u);
}

// ---- External PHY through MDIO ----

struct DeviceSetCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  u16 device_id;
  fenra_status status;
};
// One device for each way of reaching an external PHY and one without any, where both the write
// and the read are expected to be refused.
const DeviceSetCase kDeviceSets[] = {{"Clause45", kClause45, FENRA_SUCCESS},
                                     {"Clause22", kClause22, FENRA_SUCCESS},
                                     {"NoExternalPhy", kFenraA, FENRA_ERR_UNKNOWN_PHY}};

class FenraPhyDeviceSetTest : public FenraPhyTest,
                              public testing::WithParamInterface<DeviceSetCase> {};

TEST_P(FenraPhyDeviceSetTest, MdioReachesTheExternalPhyOfTheDeviceSet) {
  const DeviceSetCase& c = GetParam();
  Start(c.device_id);
  const bool c22 = c.device_id == kClause22;
  // Clause 22 has a five-bit register number, so it needs a register below 32. Clause 45 takes 16
  // bits, and 0x1234 checks that the upper ones get through.
  const u16 reg = c22 ? 9 : 0x1234;
  EXPECT_EQ(fenra_write_phy_register(hw(), 7, reg, kPortPhyAddress, 0xCAFE), c.status);
  u16 value = 0;
  EXPECT_EQ(fenra_read_phy_register(hw(), 7, reg, kPortPhyAddress, &value), c.status);
  // Without an external PHY the two refusals are all there is to check.
  if (c.status != FENRA_SUCCESS) return;
  EXPECT_EQ(value, 0xCAFE);
  // Looks at the model directly; a write and a read that shared the same wrong address would still
  // agree with each other.
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 7, reg), 0xCAFE);
  // The other clause's cycles find no PHY.
  if (c22) {
    // The cycle completes and reports success although no PHY answers; the value 0xFFFF is the
    // sole sign. A successful status therefore does not mean that a PHY is present.
    EXPECT_EQ(fenra_mdio_read_c45(hw(), 7, reg, kPortPhyAddress, &value), FENRA_SUCCESS);
  } else {
    EXPECT_EQ(fenra_mdio_read_c22(hw(), 2, kPortPhyAddress, &value), FENRA_SUCCESS);
  }
  EXPECT_EQ(value, 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Sets, FenraPhyDeviceSetTest, testing::ValuesIn(kDeviceSets),
                         [](const testing::TestParamInfo<DeviceSetCase>& i) { return i.param.name; });

TEST_F(FenraPhyTest, MdioUsesTheCapabilityPortAndRefusesOneBeyondThree) {
  Start(kClause45);
  // MDIO port 2 with its own PHY-address register: port 0's PHY at 5.
  hw()->func_caps.mdio_port_num = 2;
  // The register sets of the MDIO ports lie four bytes apart, so port 2 is at offset 8. Each PHY
  // address takes five bits starting at bit 5, which puts address 5 for port 0 at 5 << 5.
  regs().Poke(FENRA_MDIO_PHY_ADDRESS + 8, 5u << 5);
  EXPECT_EQ(fenra_phy_address_of_port(hw(), 0), 5);
  phy().SetPhyRegister(5, 1, 0x10, 0x4242);
  u16 value = 0;
  ASSERT_EQ(fenra_mdio_read_c45(hw(), 1, 0x10, fenra_phy_address_of_port(hw(), 0), &value),
            FENRA_SUCCESS);
  EXPECT_EQ(value, 0x4242);
  // The read value arrives in the upper 16 bits of the data register. Finding it at offset 8
  // confirms that the cycle ran on port 2's registers.
  EXPECT_EQ(regs().Peek(FENRA_MDIO_DATA + 8) >> 16, 0x4242u) << "port 2's data register";

  hw()->func_caps.mdio_port_num = 4;
  // Kept so that the later comparison can show that the refused calls started no cycle.
  const u64 command = regs().Peek(FENRA_MDIO_COMMAND);
  EXPECT_EQ(fenra_mdio_write_c45(hw(), 1, 0x10, 5, 1), FENRA_ERR_CONFIG);
  EXPECT_EQ(fenra_mdio_read_c22(hw(), 1, 5, &value), FENRA_ERR_CONFIG);
  EXPECT_EQ(phy().PhyRegister(5, 1, 0x10), 0x4242);
  EXPECT_EQ(regs().Peek(FENRA_MDIO_COMMAND), command);

  // The PHY address of each port of the register.
  hw()->func_caps.mdio_port_num = 0;
  for (u8 port = 0; port < 4; port++) {
    EXPECT_EQ(fenra_phy_address_of_port(hw(), port), kPortPhyAddress + port);
  }
  // Ports whose field lies beyond the register's 32 bits have no address.
  regs().Poke(FENRA_MDIO_PHY_ADDRESS, 0xFFFFFFFFu);
  // Port 5's field starts at 5 + 5 * 5 = 30, so two of its five bits still lie in the register and
  // all ones read as 0x3.
  EXPECT_EQ(fenra_phy_address_of_port(hw(), 5), 0x3);
  // Port 6 would start at bit 35 and port 12 at bit 65. Shifting a 32-bit value that far is
  // undefined in C and C++, so a plain shift could not be relied on to give the expected 0.
  for (const u8 port : {u8{6}, u8{12}, u8{255}}) {
    EXPECT_EQ(fenra_phy_address_of_port(hw(), port), 0) << int{port};
  }
}

TEST_F(FenraPhyTest, AStuckBusyBitTimesOutEveryCycle) {
  Start(kClause45);
  model().faults().Set("phy.mdio_stuck_busy");
  u16 value = 0;
  u64 waited = 0;
  {
    // Time moves only by the pauses between the polls.
    sim::WaitsOnlyScope waits_only;
    const u64 before = NowNs();
    EXPECT_EQ(fenra_mdio_read_c45(hw(), 1, 2, kPortPhyAddress, &value), FENRA_ERR_TIMEOUT);
    waited = NowNs() - before;
  }
  // 1000 * 10000 ns is 10 ms. The comparison is exact, so a change to the number of polls or to
  // the pause has to be made here as well.
  EXPECT_EQ(waited, 1000u * 10000u) << "1000 polls 10 us apart";
  EXPECT_EQ(fenra_mdio_write_c45(hw(), 1, 2, kPortPhyAddress, 1), FENRA_ERR_TIMEOUT);
  // The read cycle of a clause-45 read (its second cycle) stuck alone.
  model().faults().Clear("phy.mdio_stuck_busy");
  // A clause-45 read takes an address cycle and then a data cycle, each with its own wait.
  // Sticking the second alone shows that its timeout is reported too.
  model().faults().Set("phy.mdio_stuck_cycle", 2);
  EXPECT_EQ(fenra_mdio_read_c45(hw(), 1, 2, kPortPhyAddress, &value), FENRA_ERR_TIMEOUT);
  // The fault hit one cycle, so the same read works straight afterwards and the driver needs no
  // recovery step in between.
  EXPECT_EQ(fenra_mdio_read_c45(hw(), 1, 2, kPortPhyAddress, &value), FENRA_SUCCESS);
  EXPECT_EQ(value, 0x0141);
}

TEST_F(FenraPhyTest, AStuckBusyBitTimesOutClause22Cycles) {
  Start(kClause22);
  model().faults().Set("phy.mdio_stuck_busy");
  u16 value = 0;
  EXPECT_EQ(fenra_mdio_read_c22(hw(), 2, kPortPhyAddress, &value), FENRA_ERR_TIMEOUT);
  EXPECT_EQ(fenra_mdio_write_c22(hw(), 2, kPortPhyAddress, 1), FENRA_ERR_TIMEOUT);
  // The write is checked in the model because its status cannot tell whether the value arrived;
  // the register still holds its starting value and not 1.
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 0, 2), 0x0141) << "the write cycle did not finish";
}

// ---- LED pins ----

TEST_F(FenraPhyTest, LedPinsOfThePortWithTheirCapability) {
  // Four functions, so that pins 22 to 29 divide among four ports, and two of them are tried to
  // show that the pin offset follows the port.
  Start(kFenraA, 4);
  OpenFunction(1);
  ResetRecord(1);
  InitQueues(1);
  for (unsigned fn : {0u, 1u}) {
    fenra_hw* h = hw(fn);
    // Set by hand because the choice of pins depends on this field.
    h->port = static_cast<u8>(fn);
    EXPECT_EQ(fenra_get_led_mode(h), 0u) << "no pin without the capability";
    for (u32 pin = 22; pin <= 29; pin++) h->func_caps.led[pin] = 1;
    // Pins 22 + 2n and 23 + 2n serve port n; the even one's mode 10 is skipped.
    EXPECT_EQ(fenra_led_pin_value(h, 22 + 2 * fn), regs(fn).Peek(FENRA_GPIO_CTL + 4 * (22 + 2 * fn)));
    // For port 0 this is pin 24, which belongs to port 1; for port 1 it is pin 26, which belongs
    // to port 2. The capability is set for both, so the port is what rules them out.
    EXPECT_EQ(fenra_led_pin_value(h, 24 + 2 * fn), 0u) << "another port's pin";
    EXPECT_EQ(fenra_get_led_mode(h), 3u);

    fenra_led_set(h, 0x5, true);
    const u32 odd = FENRA_GPIO_CTL + 4 * (23 + 2 * fn);
    // The low bits hold the port number, bit 11 blinking and the mode starts at bit 12. For port 1
    // with mode 5 that makes 0x5801. The port number must survive each change of mode.
    EXPECT_EQ(regs(fn).Peek(odd), fn | 0x5u << 12 | 1u << 11);
    EXPECT_EQ(fenra_get_led_mode(h), 5u);
    fenra_led_set(h, 0x6, false);
    // Turning blinking off has to clear bit 11 left by the call before, not merely leave it unset.
    EXPECT_EQ(regs(fn).Peek(odd), fn | 0x6u << 12);
    EXPECT_EQ(regs(fn).Peek(FENRA_GPIO_CTL + 4 * (22 + 2 * fn)), fn | 10u << 12) << "one pin only";
    fenra_led_set(h, 0x20, true);
    EXPECT_EQ(regs(fn).Peek(odd), fn | 0x6u << 12) << "an invalid mode changes nothing";
  }
  // Two usable pins of the port: only the first changes.
  regs(0).Poke(FENRA_GPIO_CTL + 4 * 22, 7u << 12);
  regs(0).Poke(FENRA_GPIO_CTL + 4 * 23, 7u << 12);
  // Mode 7 makes both pins usable, so this tells apart a stop at the first match from a loop over
  // all of them.
  fenra_led_set(hw(0), 0x1, false);
  EXPECT_EQ(regs(0).Peek(FENRA_GPIO_CTL + 4 * 22), 0x1u << 12);
  EXPECT_EQ(regs(0).Peek(FENRA_GPIO_CTL + 4 * 23), 7u << 12);
  // Modes 10, 12, 13 and 14 do not make a port LED.
  struct ModeCase {
    u32 mode, found;
  };
  // Pin 22 is tried first. While its mode is one of the skipped ones the search goes on to pin 23,
  // which still holds 7 from above; modes 11 and 15 are found on pin 22 itself.
  for (const ModeCase& m : {ModeCase{10, 7}, ModeCase{12, 7}, ModeCase{13, 7}, ModeCase{14, 7},
                            ModeCase{11, 11}, ModeCase{15, 15}}) {
    regs(0).Poke(FENRA_GPIO_CTL + 4 * 22, m.mode << 12);
    EXPECT_EQ(fenra_get_led_mode(hw(0)), m.found) << "mode " << m.mode;
  }
  // A pin marked skipped (bit 3) is not used.
  regs(0).Poke(FENRA_GPIO_CTL + 4 * 22, 10u << 12);
  regs(0).Poke(FENRA_GPIO_CTL + 4 * 23, 0x8 | 3u << 12);
  // Pin 22 is passed over for its mode 10 and pin 23 for its bit 3, so no pin is left and the
  // result is 0, the same as without the capability.
  EXPECT_EQ(fenra_get_led_mode(hw(0)), 0u);
}

TEST_F(FenraPhyTest, CopperPairLedPinsNeedNoCapabilityAndSetThePinFunction) {
  Start(kCopper);
  const u32 odd = FENRA_GPIO_CTL + 4 * 23;
  // Fills the pin-function field at bit 7 with 7, so the checks below can tell a replaced field
  // from one that was merely added to.
  regs().Poke(odd, 3u << 12 | 0x7u << 7);
  EXPECT_EQ(fenra_get_led_mode(hw()), 3u);
  fenra_led_set(hw(), 0x4, false);
  // The function field goes from 7 to 1 rather than being or-ed, which would have left 7.
  EXPECT_EQ(regs().Peek(odd), 0x4u << 12 | 1u << 7);
  fenra_led_set(hw(), 0x14, false);
  // Mode 0x14 needs a fifth mode bit, so the mode field reaches up to bit 16.
  EXPECT_EQ(regs().Peek(odd), 0x14u << 12) << "mode bit 0x10 leaves the pin function clear";
}

// ---- The external PHY's LED ----

TEST_F(FenraPhyTest, PhyLedFindsTheLinkLedRegisterAndSwitchesIt) {
  Start(kClause45);
  // With the flag clear the LED code uses MDIO cycles. The second half of this test sets it again
  // to go through the firmware.
  hw()->flags &= ~FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE;
  u16 led = 0, value = 0;
  ASSERT_EQ(fenra_get_phy_led(hw(), &led, &value), FENRA_SUCCESS);
  // The search begins at 0xC430 and passes it over; 0xC431 is taken, as its value 0x0030 has some
  // of bits 4-7 set, the mark of the link LED.
  EXPECT_EQ(led, 0xC431);
  EXPECT_EQ(value, 0x0030);

  // TakeWrites also empties the model's list, so each call returns the writes since the one
  // before.
  auto values = [&] {
    std::vector<u16> out;
    for (const sim::fenra::PhyWrite& w : phy().TakeWrites()) out.push_back(w.value);
    return out;
  };
  phy().TakeWrites();
  ASSERT_EQ(fenra_set_phy_led(hw(), true, led, 0), FENRA_SUCCESS);
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC431), 0x0100);
  EXPECT_EQ(values(), (std::vector<u16>{0, 0x100})) << "cleared as it had bits 4-7";
  // Bit 31 marks a kept mode to be restored, and the low 16 bits are that mode. The 0 written
  // first is the switching off, and 0x1230 then goes back into the register.
  ASSERT_EQ(fenra_set_phy_led(hw(), false, led, 0x80000000u | 0x1230), FENRA_SUCCESS);
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC431), 0x1230) << "the mode written back";
  EXPECT_EQ(values(), (std::vector<u16>{0, 0x1230})) << "no clearing write without bits 4-7";

  // A failed read ends the search with its status.
  model().faults().Set("phy.mdio_stuck_cycle", 4);  // the read cycle of 0xC431
  // Register 0xC430 uses cycles 1 and 2, and 0xC431 uses 3 and 4, counted from when the fault is
  // armed.
  EXPECT_EQ(fenra_get_phy_led(hw(), &led, &value), FENRA_ERR_TIMEOUT);

  // Through the firmware: register 0xC430 whatever the register asked,
  // read once.
  hw()->flags |= FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE;
  // Given a value of its own, so the read below can be told from one of 0xC431.
  phy().SetPhyRegister(kPortPhyAddress, 30, 0xC430, 0x0001);
  TakeLog();
  ASSERT_EQ(fenra_get_phy_led(hw(), &led, &value), FENRA_SUCCESS);
  EXPECT_EQ(value, 0x0001);
  // One command means there was no search: the value is returned without checking it for bits 4-7,
  // which 0x0001 does not have.
  EXPECT_EQ(Opcodes(TakeLog()), (std::vector<u16>{0x0629}));
  // The caller names 0xC431, yet the write ends up in 0xC430. On this path the register argument
  // has no effect.
  ASSERT_EQ(fenra_set_phy_led(hw(), true, 0xC431, 0), FENRA_SUCCESS);
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC430), 0x0100);
}

TEST_F(FenraPhyTest, AFailedLedWriteIsReportedAfterTheRestore) {
  Start(kClause45);
  hw()->flags &= ~FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE;
  // Cycles: read (1, 2), clear (3, 4), read (5, 6), switch on (7, 8). A
  // failure before the clearing write took effect returns at once; one
  // after it restores the kept value.
  struct Case {
    u64 stuck_cycle;
    std::vector<u16> writes;
  };
  // At cycle 2 the first read fails, and at cycle 3 the clearing write fails in its address cycle,
  // so nothing has been written in either case. At cycle 7 the clearing has already happened,
  // hence the 0 followed by the restored 0x30.
  for (const Case& c : {Case{2, {}}, Case{3, {}}, Case{7, {0, 0x30}}}) {
    SCOPED_TRACE(testing::Message() << "cycle " << c.stuck_cycle);
    // Drops the writes of the previous pass so that each case sees its own.
    phy().TakeWrites();
    model().faults().Set("phy.mdio_stuck_cycle", c.stuck_cycle);
    EXPECT_EQ(fenra_set_phy_led(hw(), true, 0xC431, 0), FENRA_ERR_TIMEOUT);
    std::vector<u16> writes;
    for (const sim::fenra::PhyWrite& w : phy().TakeWrites()) writes.push_back(w.value);
    EXPECT_EQ(writes, c.writes);
    // Holds for all three cases: wherever the failure falls, the LED register ends with the value
    // it had before.
    EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC431), 0x0030);
  }

  // Through the firmware the same.
  hw()->flags |= FENRA_HW_FLAG_AQ_PHY_ACCESS_CAPABLE;
  // Register 0xC430 has none of bits 4-7 set, so no clearing write comes first and the failed
  // 0x0628 is the one switching the LED on.
  model().faults().Set("aq.answer", 0x0628u | 1u << 16 | 1ull << 32);
  EXPECT_EQ(fenra_set_phy_led(hw(), true, 0xC430, 0), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC430), 0x0000);
}

TEST_F(FenraPhyTest, BlinkTogglesTheLinkLedAndRestoresIt) {
  Start(kClause45);
  // Interval 0: cleared and restored only.
  ASSERT_EQ(fenra_blink_phy_link_led(hw(), 5, 0), FENRA_SUCCESS);
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC431), 0x0030);

  // The duration of 5 plays no part when the interval is 0. The writes are the clearing 0 and then
  // the kept 0x30.
  EXPECT_EQ(phy().TakeWrites(), (std::vector<sim::fenra::PhyWrite>{
                                   {kPortPhyAddress, 30, 0xC431, 0}, {kPortPhyAddress, 30, 0xC431, 0x30}}));
  const u64 before = NowNs();
  ASSERT_EQ(fenra_blink_phy_link_led(hw(), 1, 250), FENRA_SUCCESS);
  EXPECT_GE(NowNs() - before, 1000000000u);
  std::vector<u16> values;
  for (const sim::fenra::PhyWrite& w : phy().TakeWrites()) {
    EXPECT_EQ(w.reg, 0xC431);
    values.push_back(w.value);
  }
  // One second in steps of 250 ms makes four toggles: 0x100, 0, 0x100, 0. With the clearing write
  // before them and the restore after them that is six writes.
  EXPECT_EQ(values, (std::vector<u16>{0, 0x100, 0, 0x100, 0, 0x30}));

  // A failed toggle is a failure though the restore works.
  // Cycles: search reads (1-4), clear (5, 6), first toggle read (7, 8).
  model().faults().Set("phy.mdio_stuck_cycle", 7);
  // The restore must not overwrite the status of the failed toggle, or the caller would be told
  // that the blinking worked.
  EXPECT_EQ(fenra_blink_phy_link_led(hw(), 1, 250), FENRA_ERR_TIMEOUT);
  EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, 0xC431), 0x0030);

  // A failed search read returns at once; a failed clearing write skips
  // the blinking and restores.
  // Cycles: search reads 0xC430 (1, 2) and 0xC431 (3, 4), clear (5, 6).
  struct Failure {
    u64 stuck_cycle;
    std::vector<u16> writes;
  };
  // With cycle 4 stuck the search has not finished, so there is no value to put back. With cycle 5
  // stuck the value is already known; the clearing 0 never arrives, but the restore is written
  // regardless.
  for (const Failure& f : {Failure{4, {}}, Failure{5, {0x30}}}) {
    SCOPED_TRACE(testing::Message() << "cycle " << f.stuck_cycle);
    phy().TakeWrites();
    model().faults().Set("phy.mdio_stuck_cycle", f.stuck_cycle);
    EXPECT_EQ(fenra_blink_phy_link_led(hw(), 1, 250), FENRA_ERR_TIMEOUT);
    std::vector<u16> writes;
    for (const sim::fenra::PhyWrite& w : phy().TakeWrites()) writes.push_back(w.value);
    EXPECT_EQ(writes, f.writes);
  }

  // No register marked as the link LED: nothing is written.
  for (u16 reg = 0xC430; reg <= 0xC432; reg++) phy().SetPhyRegister(kPortPhyAddress, 30, reg, 0x0100);
  // Setting up the registers may itself leave entries in the list, so it is emptied before the
  // call whose writes are counted.
  phy().TakeWrites();
  EXPECT_EQ(fenra_blink_phy_link_led(hw(), 1, 250), FENRA_ERR_CONFIG);
  EXPECT_TRUE(phy().TakeWrites().empty());
  // Goes one register past those prepared, to show that 0xC433 keeps its 0 and no write lands
  // beyond the search range.
  for (u16 reg = 0xC430; reg <= 0xC433; reg++) {
    EXPECT_EQ(phy().PhyRegister(kPortPhyAddress, 30, reg), reg == 0xC433 ? 0 : 0x0100) << reg;
  }
}

TEST_F(FenraPhyTest, BlinkUsesThePhyOfThePortTheRegisterNames) {
  Start(kClause45, 4);
  OpenFunction(2);
  ASSERT_EQ(fenra_blink_phy_link_led(hw(2), 1, 500), FENRA_SUCCESS);
  const std::vector<sim::fenra::PhyWrite> writes = phy().TakeWrites();
  // The loop below would pass on an empty list, so there has to be at least one write.
  ASSERT_FALSE(writes.empty());
  // Port 2's PHY is two addresses above the base, which matches the order of the address fields in
  // the MDIO register.
  for (const sim::fenra::PhyWrite& w : writes) EXPECT_EQ(w.phy_addr, kPortPhyAddress + 2);
}

// ---- Copper-PHY pair ----

struct StatusCase {
  const char* name;
  u16 device_id;
  u32 speed;
  // Matters in the rows read from the register: 0x80000000 gives the first bit and 0x40000000 the
  // second.
  u32 status_reg;
  u8 first, second;
  // Says which source has to be used. The test counts the 0x0629 commands to check it, since the
  // bits alone could agree by chance.
  bool by_firmware;
};
// The PHY's register 3.1 is 0x0204: bit 9 set, bit 8 clear.
const StatusCase kStatusCases[] = {
    {"CopperSpeed80", kCopper, 0x80, 0, 1, 0, true},
    {"CopperSpeed1", kCopper, 0x1, 0, 1, 0, true},
    {"CopperSpeed4", kCopper, 0x4, 0x40000000u, 0, 1, false},
    {"OtherDevice", kClause45, 0x80, 0x80000000u, 1, 0, false},
};

class FenraPhyStatusTest : public FenraPhyTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(FenraPhyStatusTest, StatusBitsFromThePhyOrTheRegister) {
  const StatusCase& c = GetParam();
  Start(c.device_id);
  // The register is set in every case, but the speed code and the device decide whether it is
  // read. The copper pair at 0x80 and 0x1 asks the PHY and gets first = 1 from bit 9 and second =
  // 0 from bit 8.
  phy().Edit(0, [&](sim::fenra::PhyRecord& p) { p.status_reg = c.status_reg; });
  hw()->link_info.link_speed = c.speed;
  // 9 is neither 0 nor 1, so a bit that the call failed to write would show.
  fenra_phy_status_bits bits = {9, 9};
  ASSERT_EQ(fenra_get_phy_status_bits(hw(), &bits), FENRA_SUCCESS);
  EXPECT_EQ(bits.first, c.first);
  EXPECT_EQ(bits.second, c.second);
  const std::vector<LoggedCommand> reads = Only(TakeLog(), 0x0629);
  ASSERT_EQ(reads.size(), c.by_firmware ? 1u : 0u);
  // The checks from here on concern the firmware command, which the register cases do not send.
  if (!c.by_firmware) return;
  // External PHY, device 3, no page change, register 1.
  EXPECT_EQ(reads[0].desc.Get8(16), 1);
  EXPECT_EQ(reads[0].desc.Get8(17), 3);
  EXPECT_EQ(reads[0].desc.Get8(18), 0x01);
  EXPECT_EQ(reads[0].desc.Get32(20), 1u);
  // A failed read is returned.
  model().faults().Set("aq.answer", 0x0629u | 1u << 16 | 1ull << 32);
  EXPECT_EQ(fenra_get_phy_status_bits(hw(), &bits), FENRA_ERR_ADMIN_QUEUE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Cases, FenraPhyStatusTest, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase>& i) { return i.param.name; });

TEST_F(FenraPhyTest, CountersFromThePhyCommandOrTheRegisters) {
  Start(kCopper);
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    p.tx_counter = 100;
    p.rx_counter = 5;
  });
  hw()->link_info.link_speed = 0x80;
  u32 tx = 0, rx = 0;
  u8 by_register = 9;
  ASSERT_EQ(fenra_get_phy_counters(hw(), &tx, &rx, &by_register), FENRA_SUCCESS);
  EXPECT_EQ(tx, 100u);
  EXPECT_EQ(rx, 5u);
  // 0 reports that the counters came from the PHY command.
  EXPECT_EQ(by_register, 0);

  // Offsets load at the first read; a counter below its offset wrapped.
  u64 tx_offset = 0, tx_stat = 0, rx_offset = 0, rx_stat = 0;
  // The false says that no offsets are kept yet. The present counters then become the offsets, and
  // the statistics start from 0.
  ASSERT_EQ(fenra_get_phy_counter_stats(hw(), false, &tx_offset, &tx_stat, &rx_offset, &rx_stat),
            FENRA_SUCCESS);
  EXPECT_EQ(tx_offset, 100u);
  EXPECT_EQ(tx_stat, 0u);
  phy().Edit(0, [](sim::fenra::PhyRecord& p) {
    p.tx_counter = 130;
    p.rx_counter = 2;
  });
  ASSERT_EQ(fenra_get_phy_counter_stats(hw(), true, &tx_offset, &tx_stat, &rx_offset, &rx_stat),
            FENRA_SUCCESS);
  EXPECT_EQ(tx_stat, 30u);
  // The counters are 32 bits wide. 2 is below the offset 5, so one wrap is added: 4294967296 + 2 -
  // 5 = 4294967293.
  EXPECT_EQ(rx_stat, (1ull << 32) + 2 - 5);

  // At speed code 4 the registers count, and the statistics add up.
  hw()->link_info.link_speed = 4;
  // Non-zero starting values, to tell adding from overwriting.
  tx_stat = 1;
  rx_stat = 2;
  ASSERT_EQ(fenra_get_phy_counter_stats(hw(), true, &tx_offset, &tx_stat, &rx_offset, &rx_stat),
            FENRA_SUCCESS);
  // 1 + 130. The register value is added in full, without taking off the offset of 100 that is
  // still stored; receive likewise gives 2 + 2 = 4.
  EXPECT_EQ(tx_stat, 131u);
  EXPECT_EQ(rx_stat, 4u);
  // One from the direct read and one from each of the first two statistics calls. The call at
  // speed code 4 adds none.
  EXPECT_EQ(Only(TakeLog(), 0x0626).size(), 3u);

  // Every speed code but 4 asks the PHY; only status 4 is done (all 32
  // bits of it).
  hw()->link_info.link_speed = 1;
  ASSERT_EQ(fenra_get_phy_counters(hw(), &tx, &rx, &by_register), FENRA_SUCCESS);
  EXPECT_EQ(by_register, 0);
  EXPECT_EQ(Only(TakeLog(), 0x0626).size(), 1u);
  // 0x10004 has 4 in its low 16 bits and would pass if the status were cut to that width; 5 is
  // simply a different status.
  for (const u64 status : {u64{0x10004}, u64{5}}) {
    model().faults().Set("phy.command_status", status);
    EXPECT_EQ(fenra_get_phy_counters(hw(), &tx, &rx, &by_register), FENRA_ERR_ADMIN_QUEUE_ERROR)
        << "status 0x" << std::hex << status;
  }
}

TEST_F(FenraPhyTest, DurationsOnTheCopperPairOnly) {
  Start(kFenraA);
  const fenra_phy_duration_record record = {1, 1};
  u64 tx = 9, rx = 9;
  // Any other device is refused before a command is sent, as the empty log below shows.
  EXPECT_EQ(fenra_get_phy_durations(hw(), &record, &tx, &rx), FENRA_NOT_IMPLEMENTED);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(FenraPhyTest, DurationsOfTheCopperPair) {
  const fenra_phy_duration_record record = {1, 1};
  u64 tx = 9, rx = 9;
  Start(kCopper);
  // Any speed code but 4 would give the same durations here; with 4 the clearing command can come
  // into play, which the second part tests.
  hw()->link_info.link_speed = 0x80;
  ASSERT_EQ(fenra_get_phy_durations(hw(), &record, &tx, &rx), FENRA_SUCCESS);
  EXPECT_EQ(tx, 0x33u);
  EXPECT_EQ(rx, 0x44u);
  // At speed code 4 with no durations and counters kept, the clearing
  // command follows.
  phy().Edit(0, [](sim::fenra::PhyRecord& p) { p.tx_duration = p.rx_duration = 0; });
  hw()->link_info.link_speed = 4;
  TakeLog();
  ASSERT_EQ(fenra_get_phy_durations(hw(), &record, &tx, &rx), FENRA_SUCCESS);
  const std::vector<LoggedCommand> log = Only(TakeLog(), 0x0626);
  // The first command reads the durations and the second clears. The order matters, because the
  // decision to clear depends on the durations just read.
  ASSERT_EQ(log.size(), 2u);
  // The register number fills bytes 20-23 of the descriptor, and 0x801A is the one that clears.
  EXPECT_EQ(log[1].desc.Get32(20), 0x801Au);
  EXPECT_EQ(tx, 0u);
  // A zero in either kept counter is enough to hold back the clearing command, leaving the one
  // that reads the durations.
  for (const fenra_phy_duration_record none : {fenra_phy_duration_record{0, 1}, fenra_phy_duration_record{1, 0}}) {
    ASSERT_EQ(fenra_get_phy_durations(hw(), &none, &tx, &rx), FENRA_SUCCESS);
    EXPECT_EQ(Only(TakeLog(), 0x0626).size(), 1u) << none.tx_counter << " " << none.rx_counter;
  }

  // The durations' status counts in its low 16 bits; the clearing
  // command's in all 32, and its failure is returned.
  model().faults().Set("phy.command_status", 0x10004);
  hw()->link_info.link_speed = 0x80;
  // The low 16 bits of 0x10004 are 4, so the durations count as done, and no clearing follows at
  // this speed code.
  EXPECT_EQ(fenra_get_phy_durations(hw(), &record, &tx, &rx), FENRA_SUCCESS);
  hw()->link_info.link_speed = 4;
  // The same status passes for the durations but not for the clearing command that follows them,
  // which compares all 32 bits.
  EXPECT_EQ(fenra_get_phy_durations(hw(), &record, &tx, &rx), FENRA_ERR_ADMIN_QUEUE_ERROR);
  // One command from the call at speed code 0x80 and two from the one at 4, so the second failure
  // did come from the clearing command.
  EXPECT_EQ(Only(TakeLog(), 0x0626).size(), 3u);
  model().faults().Set("phy.command_status", 5);
  // Status 5 is wrong in the low bits as well, so here the first command, the durations read,
  // already fails.
  EXPECT_EQ(fenra_get_phy_durations(hw(), &record, &tx, &rx), FENRA_ERR_ADMIN_QUEUE_ERROR);
}

}  // namespace fenra_phy_test
}  // namespace
