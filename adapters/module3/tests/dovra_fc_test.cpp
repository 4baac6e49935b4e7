// Flow control (set-up per medium, the negotiation over both sides'
// abilities and the requested mode, the enable with its water marks), the
// multispeed fiber set-up and the soft rate select, and the shared
// configuration recipes (packet buffers, anti-spoofing, receive enable,
// the pending-transmit clear and its budget, the manageability checks).
#include <vector>

#include "dovra_fixture.h"

namespace dovra_fc_test {
namespace {

using dovratest::DovraTest;

// Drives the dovra_ flow control, fiber link and configuration routines and judges them by the
// register values, trace records and hw() fields they leave behind. Most tests start a simulated
// machine, put media type, device id or requested mode straight into hw(), call one routine and
// then look. That state lasts for the whole test body, so later steps build on earlier ones and
// their order matters. The negotiation truth table and the multispeed tests need no machine: they
// run on a zeroed dovra_hw, the latter with fake operations that record into g_link.
class DovraFcTest : public DovraTest {
 protected:
  // Peek and Poke go around the driver to look at or preset a register. A Poke leaves no write
  // record in the trace: the pending-transmit test pokes two registers while tracing and still
  // expects exactly four writes.
  u32 Peek(u32 offset, u32 p = 0) { return static_cast<u32>(regs(p).Peek(offset)); }
  void Poke(u32 offset, u32 value, u32 p = 0) { regs(p).Poke(offset, value); }
  // Keeps only the register writes of function 0, in the order they happened. Reads are dropped,
  // so an empty result means nothing was written, not that nothing was touched.
  std::vector<sim::AccessRecord> Writes() {
    std::vector<sim::AccessRecord> writes;
    for (const sim::AccessRecord& r : function(0).TakeTrace())
      if (r.kind == sim::AccessKind::kMmioWrite) writes.push_back(r);
    return writes;
  }
};

// Receive pause advertises the same two bits as full, so the word alone cannot tell the two apart.
// The requested mode does that later, in dovra_negotiate_fc.
TEST_F(DovraFcTest, TheAdvertisementPerMediumAndMode) {
  struct Mode {
    u32 requested;
    bool sym, asym;
  } modes[] = {{dovra_fc_none, false, false},
               {dovra_fc_rx_pause, true, true},
               {dovra_fc_tx_pause, false, true},
               {dovra_fc_full, true, true},
               {dovra_fc_default, true, true}};
  // Backplane: AUTOC 28/29 with a restart, and the 1G PCS.
  StartMachine(nalids::dovra::kABackplane[0]);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  hw()->phy.media_type = dovra_media_type_backplane;
  Poke(DOVRA_PCS1GANA, 0x20);  // a bit of no pause, kept
  for (const Mode& m : modes) {
    hw()->fc.requested_mode = m.requested;
    function(0).SetTracing(true);
    ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
    EXPECT_TRUE(Peek(DOVRA_PCS1GANA) & 0x20);
    const u32 autoc = Peek(DOVRA_AUTOC);
    EXPECT_EQ((autoc & DOVRA_AUTOC_SYM_PAUSE) != 0, m.sym) << m.requested;
    EXPECT_EQ((autoc & DOVRA_AUTOC_ASM_PAUSE) != 0, m.asym) << m.requested;
    EXPECT_EQ((Peek(DOVRA_PCS1GANA) & 0x80) != 0, m.sym);
    EXPECT_EQ((Peek(DOVRA_PCS1GANA) & 0x100) != 0, m.asym);
    // The restart is looked for among the traced writes, because a look at AUTOC afterwards shows
    // only its final state and not that a write carried the restart bit.
    bool restarted = false;
    for (const auto& w : Writes())
      restarted |= w.offset == DOVRA_AUTOC && (w.value & DOVRA_AUTOC_AN_RESTART);
    EXPECT_TRUE(restarted);
  }
  // This relies on the default being the last row: dovra_setup_fc rewrites requested_mode itself,
  // and a later row would overwrite the result.
  EXPECT_EQ(hw()->fc.requested_mode, dovra_fc_full) << "the default becomes full";
  StopMachine();

  // Copper: the PHY's advertisement register 7:0x10.
  StartMachine(nalids::dovra::kACopper);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  hw()->phy.media_type = dovra_media_type_copper;
  for (const Mode& m : modes) {
    hw()->fc.requested_mode = m.requested;
    ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
    const u16 adv = port().phy()->Get(7, 0x10);
    EXPECT_EQ((adv & 0x400) != 0, m.sym) << m.requested;
    EXPECT_EQ((adv & 0x800) != 0, m.asym) << m.requested;
  }
  // A copper board that does not negotiate pause leaves the PHY's word.
  hw()->device_id = nalids::dovra::kE1GT;
  // The last row above left both pause bits set in the PHY, so a request for none would clear them
  // if this board's word were written. An unchanged word therefore proves that the write was
  // skipped.
  hw()->fc.requested_mode = dovra_fc_none;
  const u16 adv = port().phy()->Get(7, 0x10);
  ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(port().phy()->Get(7, 0x10), adv);
  hw()->device_id = nalids::dovra::kACopper;
  // Refusals come before anything is read or written.
  hw()->fc.requested_mode = 7;
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_setup_fc(hw()), DOVRA_ERR_CONFIG);
  // Under strict IEEE a request for receive pause alone is refused with its own error, as its
  // advertisement would be the same as that of full.
  hw()->fc.strict_ieee = true;
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  EXPECT_EQ(dovra_setup_fc(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  // The whole trace is checked here rather than Writes(), so that a register read before the
  // refusal would fail the test too.
  EXPECT_TRUE(function(0).TakeTrace().empty());
  // Strict IEEE keeps the 1G autonegotiation time-out off.
  Poke(DOVRA_PCS1GLCTL, DOVRA_PCS1GLCTL_AN_1G_TIMEOUT_EN | 1);
  // strict_ieee is still set from above and refuses receive pause, so the mode has to change
  // before the set-up can succeed. Only the time-out bit may go; the 1 poked beside it has to
  // survive.
  hw()->fc.requested_mode = dovra_fc_full;
  ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_PCS1GLCTL), 1u);
}

TEST_F(DovraFcTest, ThePcsAdvertisementBelongsToTheModelsBeforeDovraC) {
  for (const u16 device : {nalids::dovra::kBFiber[0], nalids::dovra::kCCopper[0]}) {
    StartMachine(device);
    InstallGeneric();
    // The media type is forced to fiber on both boards, the copper one included, so that the model
    // is what makes the difference. Full asks for both bits, 0x80 | 0x100 = 0x180.
    hw()->phy.media_type = dovra_media_type_fiber;
    hw()->fc.requested_mode = dovra_fc_full;
    ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(Peek(DOVRA_PCS1GANA) & 0x180, device == nalids::dovra::kCCopper[0] ? 0u : 0x180u)
        << std::hex << device;
    StopMachine();
  }
}

TEST_F(DovraFcTest, WhichBoardsNegotiatePause) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  // The answer for fiber depends on the link, so the link state is fixed before the table runs.
  port().ForceLinks(0);
  namespace ids = nalids::dovra;
  struct Case {
    u32 media;
    u16 device;
    bool supported;
  } cases[] = {{dovra_media_type_copper, ids::kACopper, true},
               {dovra_media_type_copper, ids::kF10GT, true},
               {dovra_media_type_copper, ids::kE1GT, false},
               {dovra_media_type_backplane, ids::kBBackplane[0], true},
               {dovra_media_type_backplane, ids::kDBackplane, false},
               {dovra_media_type_fiber, ids::kFFiber, false},
               // Fiber with the link down (no module here) can.
               {dovra_media_type_fiber, ids::kBFiber[0], true},
               {dovra_media_type_unknown, ids::kBFiber[0], false}};
  // Media type and device id are swapped on one running machine, and both count: kBFiber can
  // negotiate as fiber but not with an unknown medium, and kE1GT cannot although it is copper.
  for (const Case& c : cases) {
    hw()->phy.media_type = c.media;
    hw()->device_id = c.device;
    EXPECT_EQ(dovra_device_supports_autoneg_fc(hw()), c.supported)
        << c.media << " " << std::hex << c.device;
  }
}

// When both sides are symmetric the request decides: full stays full, any other request in the
// table gives receive pause, even one for transmit pause. Otherwise the asymmetric bits decide: A
// against S | A gives transmit pause, S | A against A gives receive pause, and the remaining pairs
// give none. S and A are passed twice because each side's word has its own pair of masks.
TEST(DovraNegotiateFc, TheTruthTableOverBothSidesAndTheRequest) {
  constexpr u32 S = 0x400, A = 0x800;
  struct Case {
    u32 local, partner, requested, result;
  } cases[] = {
      {S, S, dovra_fc_full, dovra_fc_full},
      {S | A, S, dovra_fc_full, dovra_fc_full},
      {S, S, dovra_fc_tx_pause, dovra_fc_rx_pause},
      {S, S | A, dovra_fc_rx_pause, dovra_fc_rx_pause},
      {A, S | A, dovra_fc_full, dovra_fc_tx_pause},
      {A, S, dovra_fc_full, dovra_fc_none},
      {S | A, A, dovra_fc_full, dovra_fc_rx_pause},
      {S, A, dovra_fc_full, dovra_fc_none},
      {A, A, dovra_fc_full, dovra_fc_none},
      {0x1, 0x1, dovra_fc_full, dovra_fc_none},
  };
  for (const Case& c : cases) {
    struct dovra_hw hw {};
    hw.fc.requested_mode = c.requested;
    // 0xFF is none of the expected results, so a mode that was never written shows up.
    hw.fc.current_mode = 0xFF;
    EXPECT_EQ(dovra_negotiate_fc(&hw, c.local, c.partner, S, A, S, A), DOVRA_SUCCESS);
    EXPECT_EQ(hw.fc.current_mode, c.result) << std::hex << c.local << " " << c.partner;
  }
  // An all-zero word from either side means there was no negotiation: an error, with current_mode
  // left alone. A word such as 0x1, with other bits but no pause bit, is a success that yields
  // none.
  struct dovra_hw hw {};
  hw.fc.current_mode = 0xFF;
  EXPECT_EQ(dovra_negotiate_fc(&hw, 0, S, S, A, S, A), DOVRA_ERR_FC_NOT_NEGOTIATED);
  EXPECT_EQ(dovra_negotiate_fc(&hw, S, 0, S, A, S, A), DOVRA_ERR_FC_NOT_NEGOTIATED);
  EXPECT_EQ(hw.fc.current_mode, 0xFFu);
}

TEST_F(DovraFcTest, NegotiationPerMediumOrTheRequestedMode) {
  // Backplane: autonegotiation against a partner that pauses.
  StartMachine(nalids::dovra::kABackplane[0]);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  hw()->phy.media_type = dovra_media_type_backplane;
  hw()->fc.requested_mode = dovra_fc_full;
  ASSERT_EQ(dovra_setup_fc(hw()), DOVRA_SUCCESS);
  // The set-up restarted autonegotiation, which needs simulated time to complete. Without the
  // delay dovra_fc_autoneg could find it unfinished and fall back to the requested mode.
  NalDelayMilliseconds(100);
  dovra_fc_autoneg(hw());
  EXPECT_TRUE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_full);
  // Our side still advertises both bits from the request for full, so a partner with only the
  // asymmetric bit hits the S | A against A row of the truth table.
  port().SetPartner(
      dovratest::Partner(sim::dovra::Medium::kBackplane, sim::kAbilityKx4, false, true));
  NalDelayMilliseconds(100);
  dovra_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_rx_pause) << "the partner pauses asymmetrically";
  // Not negotiated, or switched off: the requested mode.
  port().faults().Set("phy.autoneg_never_completes");
  // Each fallback step asks for a mode other than the current one, so a stale current_mode cannot
  // pass for the requested one.
  hw()->fc.requested_mode = dovra_fc_tx_pause;
  dovra_fc_autoneg(hw());
  EXPECT_FALSE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_tx_pause);
  // The fault is cleared first, so that disable_fc_autoneg alone is the reason for the next
  // fallback.
  port().faults().Clear("phy.autoneg_never_completes");
  hw()->fc.disable_fc_autoneg = true;
  hw()->fc.requested_mode = dovra_fc_none;
  dovra_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_none);
  StopMachine();

  // Copper: the PHY's advertisement and the partner's pause bits.
  StartMachine(nalids::dovra::kACopper);
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  // The mode has to be requested before dovra_init_hw, because that call puts the pause bits into
  // the PHY.
  hw()->fc.requested_mode = dovra_fc_full;
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);  // its start advertises the pause
  port().SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper,
                                       sim::kAbility10GFull | sim::kAbility1000Full, true, false));
  NalDelayMilliseconds(200);
  dovra_fc_autoneg(hw());
  EXPECT_TRUE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_full);
  port().SetPartner(dovratest::Partner(sim::dovra::Medium::kCopper,
                                       sim::kAbility10GFull | sim::kAbility1000Full, false, true));
  NalDelayMilliseconds(200);
  dovra_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_rx_pause) << "the partner's word, not ours";
  StopMachine();

  // Fiber at 1 Gb/s: the PCS, on a later row.
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  hw()->phy.media_type = dovra_media_type_fiber;
  Poke(DOVRA_AUTOC, DOVRA_AUTOC_LMS_1G_AN);  // the port's link mode names its speed
  port().SetPartner(dovratest::FiberPartner(1000));
  NalDelayMilliseconds(20);
  // dovra_setup_fc is not called in this part, so our own advertisement of both pause bits is
  // placed in the PCS register by hand.
  Poke(DOVRA_PCS1GANA, 0x180);
  hw()->fc.requested_mode = dovra_fc_full;
  dovra_fc_autoneg(hw());
  EXPECT_TRUE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_full);
  // At 10 Gb/s fiber does not negotiate.
  Poke(DOVRA_AUTOC, 0x00006000);
  port().SetPartner(dovratest::FiberPartner(10000));
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  dovra_fc_autoneg(hw());
  EXPECT_FALSE(hw()->fc.fc_was_autonegged);
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_rx_pause);
  // With the link down, the requested mode.
  port().RemoveModule();
  hw()->fc.requested_mode = dovra_fc_tx_pause;
  dovra_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, dovra_fc_tx_pause);
}

TEST_F(DovraFcTest, EnableProgramsPauseAndWaterMarks) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  hw()->phy.media_type = dovra_media_type_unknown;  // no negotiation
  // A pause time of zero is refused before the water marks matter.
  hw()->fc.pause_time = 0;
  EXPECT_EQ(dovra_fc_enable(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  hw()->fc.pause_time = 0x680;
  hw()->fc.requested_mode = dovra_fc_full;
  hw()->fc.current_mode = dovra_fc_full;
  // The low mark has to lie below the high one. Equal marks on a single class are enough to refuse
  // the call, and this must happen before the first write, so no half-programmed state is left.
  hw()->fc.high_water[3] = 20;
  hw()->fc.low_water[3] = 20;
  function(0).SetTracing(true);
  EXPECT_EQ(dovra_fc_enable(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(Writes().empty());
  // The same marks with transmit pause off are not looked at.
  hw()->fc.current_mode = dovra_fc_rx_pause;
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  ASSERT_EQ(dovra_fc_enable(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MFLCN), DOVRA_MFLCN_RFCE | DOVRA_MFLCN_PMCF);
  EXPECT_EQ(Peek(DOVRA_FCCFG), 0u);

  // Class 3 still holds its equal marks, which are refused once transmit pause is on, so all
  // classes are cleared before class 0 gets a valid pair.
  for (u32 i = 0; i < 8; i++) hw()->fc.high_water[i] = hw()->fc.low_water[i] = 0;
  hw()->fc.high_water[0] = 300;
  hw()->fc.low_water[0] = 280;
  Poke(DOVRA_RXPBSIZE0 + 4 * 5, 64 << 10);
  hw()->fc.requested_mode = dovra_fc_full;
  ASSERT_EQ(dovra_fc_enable(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_MFLCN), DOVRA_MFLCN_RFCE | DOVRA_MFLCN_PMCF);
  EXPECT_EQ(Peek(DOVRA_FCCFG), DOVRA_FCCFG_TFCE_802_3X);
  // Marks are given in KB and written in bytes with bit 31 as the enable: 280 << 10 is 0x46000,
  // giving 0x80046000, and 300 << 10 is 0x4B000, giving 0x8004B000.
  EXPECT_EQ(Peek(DOVRA_FCRTL0), 280u << 10 | 0x80000000);
  EXPECT_EQ(Peek(DOVRA_FCRTH0), 300u << 10 | 0x80000000);
  // Classes without transmit pause: 24 KB below their buffer, and no
  // threshold for a buffer smaller than that (an unused class).
  EXPECT_EQ(Peek(DOVRA_FCRTL0 + 4 * 5), 0u);
  EXPECT_EQ(Peek(DOVRA_FCRTH0 + 4 * 5), (64u << 10) - 0x6000);
  EXPECT_EQ(Peek(DOVRA_FCRTH0 + 4 * 6), 0u);
  // Eight classes share four timer registers, two per register, so the pause time 0x680 appears in
  // both halves. The refresh value checked next is half of it, 0x340.
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(Peek(DOVRA_FCTTV0 + 4 * i), 0x06800680u);
  EXPECT_EQ(Peek(DOVRA_FCRTV), 0x340u);
}

// ---- Multispeed fiber ----

struct Link {
  u32 capable = 0xA0;
  u32 links_at = 0;  // the speed the partner takes, 0: none
  u32 set_up = 0;    // the last speed set up
  int late = 0;      // the checks that still see the link down
  std::vector<u32> setups;
  std::vector<u32> rates;
  int flaps = 0;
};
// Global because the operations are plain function pointers and cannot carry test state. Each case
// has to reset it, or recorded speeds would leak into the next.
Link g_link;
s32 Caps(struct dovra_hw*, u32* speed, bool* autoneg) {
  *speed = g_link.capable;
  *autoneg = false;
  return DOVRA_SUCCESS;
}
s32 SetupMac(struct dovra_hw*, u32 speed, bool) {
  g_link.set_up = speed;
  g_link.setups.push_back(speed);
  return DOVRA_SUCCESS;
}
// The link is up only while the last speed set up is the one the partner takes. The && chain stops
// early, so late counts down only on checks at the matching speed: with late = 4 four checks see
// the link down and the fifth sees it up.
s32 CheckLink(struct dovra_hw*, u32* speed, bool* up, bool) {
  *up = g_link.links_at != 0 && g_link.set_up == g_link.links_at && g_link.late-- <= 0;
  *speed = *up ? g_link.links_at : 0;
  return DOVRA_SUCCESS;
}
void Rate(struct dovra_hw*, u32 speed) {
  g_link.rates.push_back(speed);
}
void Flap(struct dovra_hw*) {
  g_link.flaps++;
}

// The request is first cut to what the link can do, then tried from the highest speed down. If
// several speeds were tried and none linked, the highest is set up once more by itself. With late
// = 5 the five checks at 0x80 use up the delay, 0x20 does not match, and the final 0x80 links,
// which gives the sequence 0x80, 0x20, 0x80.
TEST(DovraMultispeedFiber, TriesTheSpeedsHighestFirst) {
  struct Case {
    u32 requested, capable, links_at, media;
    std::vector<u32> setups;
    std::vector<u32> rates;
    u32 advertised;
    int late = 0;
  } cases[] = {
      {0xA0, 0xA0, 0x80, dovra_media_type_fiber, {0x80}, {0x80}, 0xA0},
      // 10 Gb/s is checked five times before 1 Gb/s is tried.
      {0xA0, 0xA0, 0x80, dovra_media_type_fiber_fixed, {0x80}, {0x80}, 0xA0, 4},
      {0xA0, 0xA0, 0x80, dovra_media_type_fiber, {0x80, 0x20, 0x80}, {0x80, 0x20, 0x80}, 0xA0, 5},
      {0xA0, 0xA0, 0x20, dovra_media_type_fiber, {0x80, 0x20}, {0x80, 0x20}, 0xA0},
      // Neither links: the highest alone at the end.
      {0xA0, 0xA0, 0, dovra_media_type_fiber, {0x80, 0x20, 0x80}, {0x80, 0x20, 0x80}, 0xA0},
      // Only 1 Gb/s capable: one try, no second round.
      {0xA0, 0x20, 0, dovra_media_type_fiber, {0x20}, {0x20}, 0x20},
      // QSFP modules follow the MAC; other media are not rate-selected.
      {0xA0, 0xA0, 0x80, dovra_media_type_fiber_qsfp, {0x80}, {}, 0xA0},
      {0x80, 0xA0, 0x80, dovra_media_type_copper, {0x80}, {}, 0x80},
  };
  for (const Case& c : cases) {
    struct dovra_hw hw {};
    hw.mac.ops.get_link_capabilities = Caps;
    hw.mac.ops.setup_mac_link = SetupMac;
    hw.mac.ops.check_link = CheckLink;
    hw.mac.ops.set_rate_select_speed = Rate;
    hw.mac.ops.flap_tx_laser = Flap;
    hw.phy.media_type = c.media;
    g_link = Link{};
    g_link.capable = c.capable;
    g_link.links_at = c.links_at;
    g_link.late = c.late;
    // Success is expected even where no speed links, so callers cannot take the return value as a
    // sign of link.
    EXPECT_EQ(dovra_setup_mac_link_multispeed_fiber(&hw, c.requested, false), DOVRA_SUCCESS);
    EXPECT_EQ(g_link.setups, c.setups);
    EXPECT_EQ(g_link.rates, c.rates);
    // The laser is flapped once for each speed set up, also on media where no rate is selected.
    EXPECT_EQ(g_link.flaps, static_cast<int>(c.setups.size()));
    // What is stored is the request after the cut, not the speed that linked or the last one
    // tried: 0xA0 asked of a link capable of 0x20 leaves 0x20, while the case that ends on 0x80
    // alone keeps 0xA0.
    EXPECT_EQ(hw.phy.autoneg_advertised, c.advertised);
  }
}

TEST_F(DovraFcTest, SoftRateSelectWritesBothModuleBytes) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  sim::I2cBus::Device& a2 = port().module_page(0xA2);
  // Both bytes start with other bits set, which have to survive. Only bit 3 moves: 0x41 | 0x08 =
  // 0x49 and 0x02 | 0x08 = 0x0A for 10 Gb/s, and back again for 1 Gb/s.
  a2.bytes[110] = 0x41;
  a2.bytes[118] = 0x02;
  dovra_set_soft_rate_select_speed(hw(), DOVRA_LINK_SPEED_10GB_FULL);
  EXPECT_EQ(a2.bytes[110], 0x49);
  EXPECT_EQ(a2.bytes[118], 0x0A);
  dovra_set_soft_rate_select_speed(hw(), DOVRA_LINK_SPEED_1GB_FULL);
  EXPECT_EQ(a2.bytes[110], 0x41);
  EXPECT_EQ(a2.bytes[118], 0x02);
  // A speed that is neither 10 nor 1 Gb/s must not reach the module at all, so reads are counted
  // as well as writes.
  const u32 writes = a2.byte_writes, reads = a2.byte_reads;
  dovra_set_soft_rate_select_speed(hw(), DOVRA_LINK_SPEED_100_FULL);
  EXPECT_EQ(a2.byte_writes, writes);
  EXPECT_EQ(a2.byte_reads, reads);
}

// ---- Shared configuration recipes ----

TEST_F(DovraFcTest, PacketBuffersAreSplitByStrategy) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  hw()->mac.rx_pb_size = 512;
  struct Case {
    s32 count;
    u32 headroom;
    s32 strategy;
    std::vector<u32> rx_kb;
    u32 tx, thresh;
  } cases[] = {
      {8, 0, 0, {64, 64, 64, 64, 64, 64, 64, 64}, 0x5000, 10},
      {8, 0, 1, {80, 80, 80, 80, 48, 48, 48, 48}, 0x5000, 10},
      {3, 32, 0, {160, 160, 160, 0, 0, 0, 0, 0}, 0xD555, 43},
      {0, 0, 0, {512, 0, 0, 0, 0, 0, 0, 0}, 0x28000, 150},
  };
  for (const Case& c : cases) {
    dovra_set_rxpba_generic(hw(), c.count, c.headroom, c.strategy);
    // A count of zero is treated as one buffer that takes everything. Registers past the used ones
    // are expected to be zeroed, which the rows of 3 and 0 show after the full 8.
    const u32 used = c.count == 0 ? 1 : static_cast<u32>(c.count);
    for (u32 i = 0; i < 8; i++) {
      EXPECT_EQ(Peek(DOVRA_RXPBSIZE0 + 4 * i), c.rx_kb[i] << 10) << c.count << " " << i;
      // The size register keeps bits 19:10.
      EXPECT_EQ(Peek(DOVRA_TXPBSIZE0 + 4 * i), i < used ? c.tx & 0xFFC00 : 0u);
      EXPECT_EQ(Peek(DOVRA_TXPBTHRESH0 + 4 * i), i < used ? c.thresh : 0u);
    }
  }
  // Counts past the eight buffers, negative ones and a headroom that leaves
  // nothing change nothing.
  function(0).SetTracing(true);
  dovra_set_rxpba_generic(hw(), 9, 0, 0);
  dovra_set_rxpba_generic(hw(), -1, 0, 0);
  dovra_set_rxpba_generic(hw(), 8, 512, 0);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(DovraFcTest, AntiSpoofingPerVf) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  dovra_set_mac_anti_spoofing(hw(), true, 9);
  dovra_set_vlan_anti_spoofing(hw(), true, 9);
  // Eight VFs share a register, with the MAC bits in the low byte and the VLAN bits in the next.
  // VF 9 is register 9 / 8 = 1, at offset 4, with MAC bit 9 % 8 = 1 and VLAN bit 1 + 8 = 9.
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF + 4), (1u << 1) | (1u << 9));
  dovra_set_mac_anti_spoofing(hw(), false, 9);
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF + 4), 1u << 9);
  dovra_set_mac_anti_spoofing(hw(), true, 63);
  EXPECT_EQ(Peek(DOVRA_PFVFSPOOF + 28), 1u << 7);
  // VFs outside the 64 would reach the VM loopback register or below.
  Poke(DOVRA_PFDTXGSWC, 0);
  function(0).SetTracing(true);
  dovra_set_mac_anti_spoofing(hw(), true, 64);
  dovra_set_vlan_anti_spoofing(hw(), true, -1);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Peek(DOVRA_PFDTXGSWC), 0u);
  // On DovraA the call has to do nothing, even for a VF number that is in range.
  hw()->mac.type = dovra_mac_DovraA;
  dovra_set_mac_anti_spoofing(hw(), true, 2);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(DovraFcTest, ReceiveDisableKeepsTheLoopbackForTheEnable) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  Poke(DOVRA_RXCTRL, 1);
  Poke(DOVRA_PFDTXGSWC, DOVRA_PFDTXGSWC_VT_LBEN);
  // Disabling receive also switches the VM loopback off and notes in set_lben that it was on. The
  // next enable puts it back and clears the note, so the two calls work as a pair.
  ASSERT_EQ(dovra_enable_rx_dma(hw(), 0), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_RXCTRL), 0u);
  EXPECT_EQ(Peek(DOVRA_PFDTXGSWC), 0u);
  EXPECT_TRUE(hw()->mac.set_lben);
  ASSERT_EQ(dovra_enable_rx_dma(hw(), 1), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_RXCTRL), 1u);
  EXPECT_EQ(Peek(DOVRA_PFDTXGSWC), DOVRA_PFDTXGSWC_VT_LBEN);
  EXPECT_FALSE(hw()->mac.set_lben);
  dovra_enable_rx(hw());
  EXPECT_EQ(Peek(DOVRA_PFDTXGSWC), DOVRA_PFDTXGSWC_VT_LBEN) << "restored once";
  // A disable with the loopback off forgets an earlier one.
  Poke(DOVRA_PFDTXGSWC, 0);
  // A stale note is planted here. Had the disable left it in place, the enable would switch on a
  // loopback that was off beforehand.
  hw()->mac.set_lben = true;
  ASSERT_EQ(dovra_enable_rx_dma(hw(), 0), DOVRA_SUCCESS);
  EXPECT_FALSE(hw()->mac.set_lben);
  ASSERT_EQ(dovra_enable_rx_dma(hw(), 1), DOVRA_SUCCESS);
  EXPECT_EQ(Peek(DOVRA_PFDTXGSWC), 0u);
  // The user priorities, three bits each.
  Poke(DOVRA_UP2TC, 0x00FAC688);
  u8 map[8] = {};
  dovra_dcb_get_up_to_tc_map(hw(), map);
  const u8 expected[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::vector<u8>(map, map + 8), std::vector<u8>(expected, expected + 8));
}

TEST_F(DovraFcTest, PendingTransmitsAreClearedWithinTheCompletionBudget) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  struct Case {
    u16 range;
    u32 polls;
  } cases[] = {{6, 1430}, {9, 5720}, {10, 22000}, {13, 88000}, {14, 37400}, {0, 880}, {2, 880}};
  // The budget is a number of polls chosen by the range in the config word. It does not grow
  // steadily with the range: 14 gets fewer polls than 13, and 0 and 2 share the same 880.
  for (const Case& c : cases) {
    function(0).ConfigSet(0xC8, 2, c.range);
    EXPECT_EQ(dovra_pcie_timeout_poll(hw()), c.polls) << c.range;
  }
  // Only after a master disable that timed out.
  function(0).SetTracing(true);
  dovra_clear_tx_pending(hw());
  EXPECT_TRUE(Writes().empty());
  hw()->mac.flags = DOVRA_FLAGS_DOUBLE_RESET_REQUIRED;
  Poke(DOVRA_HLREG0, 0x2);
  Poke(DOVRA_GCR_EXT, 0x1);
  function(0).ConfigSet(0xAA, 2, 0x20);  // pending for good
  function(0).ConfigSet(0xC8, 2, 6);
  const u64 start = NowNs();
  dovra_clear_tx_pending(hw());
  // With the pending bit stuck, the whole budget for range 6 has to run out: 1430 polls of 100
  // microseconds, or 143 ms of simulated time.
  EXPECT_GE(NowNs() - start, 1430u * 100'000);
  const std::vector<sim::AccessRecord> writes = Writes();
  // Loopback goes on before the buffers are cleared, and both registers are then put back in
  // reverse order. Their non-zero starting values, 0x2 and 0x1, show that the old contents are
  // kept throughout and restored.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].offset, DOVRA_HLREG0);
  EXPECT_EQ(writes[0].value, 0x2u | DOVRA_HLREG0_LPBK);
  EXPECT_EQ(writes[1].value, 0x1u | DOVRA_GCR_EXT_BUFFERS_CLEAR);
  EXPECT_EQ(writes[2].value, 0x1u);
  EXPECT_EQ(writes[3].value, 0x2u);
}

TEST_F(DovraFcTest, ManageabilityPresenceAndMode) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  struct Case {
    u32 mac_type, fwsm, manc, factps;
    bool present, enabled;
  } cases[] = {
      {dovra_mac_DovraB, 0x4, DOVRA_MANC_RCV_TCO_EN, 0, true, true},
      {dovra_mac_DovraB, 0x4, 0, 0, true, false},
      {dovra_mac_DovraB, 0x4, DOVRA_MANC_RCV_TCO_EN, 0x20000000, true, false},
      {dovra_mac_DovraB, 0x6, DOVRA_MANC_RCV_TCO_EN, 0, true, false},
      {dovra_mac_DovraB, 0x2, DOVRA_MANC_RCV_TCO_EN, 0, false, false},
      {dovra_mac_DovraA, 0x4, DOVRA_MANC_RCV_TCO_EN, 0, false, true},
      {dovra_mac_DovraC, 0x4, DOVRA_MANC_RCV_TCO_EN, 0x20000000, true, false},
      {dovra_mac_DovraD, 0x4, DOVRA_MANC_RCV_TCO_EN, 0x20000000, true, true},
  };
  // Only mac.type changes between rows; the machine stays the same. Present needs the 0x4 bit of
  // the firmware word, so 0x6 counts, while enabled wants that mode exactly, plus the receive bit
  // in MANC. The FACTPS bit turns it off on DovraB and DovraC but is ignored on DovraD.
  for (const Case& c : cases) {
    hw()->mac.type = c.mac_type;
    model().SetFwsm(c.fwsm);
    model().SetFunctionActive(c.factps);
    Poke(DOVRA_MANC, c.manc);
    // Neither answer implies the other: DovraA reports enabled without present, so both are
    // checked in each row.
    EXPECT_EQ(dovra_mng_present(hw()), c.present) << c.fwsm;
    EXPECT_EQ(dovra_mng_enabled(hw()), c.enabled) << c.fwsm << " " << c.manc << " " << c.factps;
  }
}

TEST_F(DovraFcTest, RelaxedOrderingOnEveryQueue) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  // Sets the bits on the queues first, so that the zeros after dovra_start_hw_gen2 show they were
  // cleared and not merely never set.
  dovra_enable_relaxed_ordering_gen2(hw());
  for (u32 q : {0u, 15u, 16u, 63u, 64u, 127u}) {
    EXPECT_EQ(Peek(DOVRA_DCA_TXCTRL(q)), DOVRA_DCA_TXCTRL_DESC_WRO_EN) << q;
    EXPECT_EQ(Peek(DOVRA_DCA_RXCTRL(q)), 0xA000u) << q;
  }
  // Rate limits left on some queues go with the start too.
  for (u32 q : {3u, 127u}) {
    // The rate register acts on the queue last written to the select register, so the select has
    // to come first for each queue.
    regs().Write(DOVRA_TDTQ2TCCR_QSEL, 4, q);
    regs().Write(DOVRA_RTTBCNRC, 4, 0x80000123);
  }
  // Makes sure a limit really took hold on the last queue, since otherwise the final loop over all
  // 128 would pass without proving anything.
  ASSERT_EQ(port().rate_limit(127), 0x80000123u);
  ASSERT_EQ(dovra_start_hw_gen2(hw()), DOVRA_SUCCESS);
  for (u32 q : {0u, 64u, 127u}) {
    EXPECT_EQ(Peek(DOVRA_DCA_TXCTRL(q)), 0u) << q;
    EXPECT_EQ(Peek(DOVRA_DCA_RXCTRL(q)), 0u) << q;
  }
  for (u32 q = 0; q < 128; q++) EXPECT_EQ(port().rate_limit(q), 0u) << q;
}

}  // namespace
}  // namespace dovra_fc_test
