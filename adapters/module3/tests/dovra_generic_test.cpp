// The generic MAC layer against the model: init and start, the stop with
// the PCI Express master disable, bus information and LAN id, MSI-X
// vectors, the statistics clear and the MAC link check on the register rows
// of every MAC type.
#include <vector>

#include "dovra_fixture.h"

namespace dovra_generic_test {
namespace {

using dovratest::DovraTest;

// No machine is started here, unlike in a fixture bound to one device: each test picks the device
// ID it needs, and several run one machine per case. The helpers take the port last, with port 0
// as the default.
class DovraGenericTest : public DovraTest {
 protected:
  u32 Read(u32 offset, u32 p = 0) { return static_cast<u32>(regs(p).Read(offset, 4)); }
  void Poke(u32 offset, u32 value, u32 p = 0) { regs(p).Poke(offset, value); }
  void SetConfigWord(u32 offset, u16 value, u32 p = 0) { function(p).ConfigSet(offset, 2, value); }
};

// Stubs of the slots the generic init calls.
s32 g_reset_status = 0;
// Set per case before the call. It becomes the result of the whole init whenever the start is
// reached.
s32 g_start_status = 0;
// Counts the calls of StubStart, so that a start that was skipped can be told from one that
// succeeded. Each case sets it back to 0.
int g_starts = 0;
s32 StubReset(struct dovra_hw*) {
  return g_reset_status;
}
s32 StubStart(struct dovra_hw*) {
  g_starts++;
  return g_start_status;
}

// Runs without a machine: the record is all zero but for two slots, so the generic init may use
// nothing except these.
TEST(DovraInitHw, StartsAfterAResetThatFoundNoModule) {
  // A missing module does not stop the init, and the start's status then replaces the reset's. Any
  // other reset error is returned at once with no start, as the last case shows.
  struct Case {
    s32 reset, start, result;
    int starts;
  } cases[] = {
      {DOVRA_SUCCESS, DOVRA_SUCCESS, DOVRA_SUCCESS, 1},
      {DOVRA_ERR_SFP_NOT_PRESENT, DOVRA_SUCCESS, DOVRA_SUCCESS, 1},
      {DOVRA_ERR_SFP_NOT_PRESENT, DOVRA_ERR_LINK_SETUP, DOVRA_ERR_LINK_SETUP, 1},
      {DOVRA_ERR_RESET_FAILED, DOVRA_SUCCESS, DOVRA_ERR_RESET_FAILED, 0},
  };
  for (const Case& c : cases) {
    struct dovra_hw hw {};
    hw.mac.ops.reset_hw = StubReset;
    hw.mac.ops.start_hw = StubStart;
    g_reset_status = c.reset;
    g_start_status = c.start;
    g_starts = 0;
    EXPECT_EQ(dovra_init_hw_generic(&hw), c.result);
    EXPECT_EQ(g_starts, c.starts);
  }
}

TEST_F(DovraGenericTest, InitResetsAndStartsTheDovraA) {
  StartMachine();
  // Fills the record's routine tables for its MAC type, so this test goes through the real init
  // path and needs no InstallGeneric.
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  // Set beforehand so that finding it false after the init proves that the start ran to its end.
  hw()->adapter_stopped = true;
  hw()->fc.pause_time = 0x680;
  ASSERT_EQ(dovra_init_hw(hw()), DOVRA_SUCCESS);
  EXPECT_FALSE(hw()->adapter_stopped);
  EXPECT_TRUE(Read(0x00018) & 0x10000) << "no-snoop disable";
  EXPECT_EQ(hw()->phy.media_type, dovra_media_type_copper);
  EXPECT_EQ(hw()->mac.led_link_act, 2) << "no LED in link/activity mode";
  EXPECT_FALSE(hw()->need_crosstalk_fix);
  EXPECT_EQ(port().device_resets(), 1u);
}

u16 g_caps = 0;
// Hands out g_caps in place of the NVM's capability word, so that the test decides it.
s32 StubCaps(struct dovra_hw*, u16* caps) {
  *caps = g_caps;
  return DOVRA_SUCCESS;
}
// The media stubs replace the detection, so the link and crosstalk rules can be tried for each
// kind of port without another device.
u32 StubFiber(struct dovra_hw*) {
  return dovra_media_type_fiber;
}
u32 StubQsfp(struct dovra_hw*) {
  return dovra_media_type_fiber_qsfp;
}
u32 StubFiberFixed(struct dovra_hw*) {
  return dovra_media_type_fiber_fixed;
}

TEST_F(DovraGenericTest, StartDecidesTheCrosstalkFixFromTheDeviceCapabilities) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  hw()->mac.ops.get_media_type = StubFiber;
  hw()->mac.ops.get_device_caps = StubCaps;
  // The fix is needed when the capability bit 0x0080 is clear, and dropped when it is set.
  for (u16 caps : {0x0000, 0x0080}) {
    g_caps = caps;
    ASSERT_EQ(dovra_start_hw_generic(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->need_crosstalk_fix, caps == 0) << caps;
  }
  // A flow-control set-up that is refused ends the start.
  hw()->fc.strict_ieee = true;
  // Receive-only pause is refused while strict_ieee is set. The start returns before it marks the
  // adapter as running, so adapter_stopped stays true.
  hw()->fc.requested_mode = dovra_fc_rx_pause;
  hw()->adapter_stopped = true;
  EXPECT_EQ(dovra_start_hw_generic(hw()), DOVRA_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(hw()->adapter_stopped);
}

TEST_F(DovraGenericTest, StopFlushesEveryQueueAndDisablesTheMaster) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  // Bit 0 is set next to the enable bit to show that the stop changes only its own bits of the
  // receive queues.
  for (u32 q = 0; q < 128; q++) Poke(DOVRA_RXDCTL(q), DOVRA_RXDCTL_ENABLE | 0x1);
  Poke(DOVRA_EICR, 0xFF);
  Poke(DOVRA_RXCTRL, 0x1);
  ASSERT_EQ(dovra_stop_adapter(hw()), DOVRA_SUCCESS);
  EXPECT_TRUE(hw()->adapter_stopped);
  EXPECT_EQ(Read(DOVRA_RXCTRL) & 1, 0u) << "reception off";
  EXPECT_EQ(regs().Peek(DOVRA_EIMC), 0xFFFFFFFFu);
  EXPECT_EQ(regs().Peek(DOVRA_EICR), 0u) << "pending causes read clear";
  for (u32 q = 0; q < 128; q++) {
    EXPECT_EQ(regs().Peek(DOVRA_TXDCTL(q)), DOVRA_TXDCTL_SWFLSH) << q;
    // Enable is gone, the flush bit is added and bit 0 survives. The transmit queues above are
    // compared with the flush bit alone.
    EXPECT_EQ(regs().Peek(DOVRA_RXDCTL(q)), DOVRA_RXDCTL_SWFLSH | 0x1) << q;
  }
  // The master-disable request stays set after the stop has returned.
  EXPECT_EQ(regs().Peek(DOVRA_CTRL), DOVRA_CTRL_GIO_DIS);
}

TEST_F(DovraGenericTest, MasterDisableThatNeverDrainsAsksForASecondReset) {
  // Both polls wait 100 us a turn. 800 turns are 80 ms; 880 more add 88 ms and make 168 ms; with
  // range 13, 88000 more add 8.8 s and make 8.88 s.
  struct Case {
    u16 device_id;
    bool pending;  // transactions stay pending too
    u16 timeout_range;
    s32 status;
    u64 min_wait_ns;
  } cases[] = {
      // The GIO poll alone: 800 polls of 100 us.
      {nalids::dovra::kACopper, false, 0, DOVRA_SUCCESS, 80'000'000},
      // Then the pending-transaction poll: 880 polls, or 88000 with range 13.
      {nalids::dovra::kACopper, true, 0, DOVRA_ERR_MASTER_REQUESTS_PENDING, 168'000'000},
      {nalids::dovra::kACopper, true, 13, DOVRA_ERR_MASTER_REQUESTS_PENDING, 8'880'000'000},
      // DovraD and later return after the GIO poll.
      {nalids::dovra::kDCopper[0], true, 0, DOVRA_SUCCESS, 80'000'000},
  };
  for (const Case& c : cases) {
    StartMachine(c.device_id);
    InstallGeneric();
    model().faults().Set("pci.master_requests_stuck");
    // The fault leaves transactions pending as well. Clearing the status word ends the second poll
    // at once, so only the first one is measured.
    if (!c.pending) SetConfigWord(0xAA, 0);
    SetConfigWord(0xC8, c.timeout_range);
    const u64 start = NowNs();
    EXPECT_EQ(dovra_disable_pcie_master(hw()), c.status) << std::hex << c.device_id;
    // A lower bound only, as the clock may also count time spent outside the waits.
    EXPECT_GE(NowNs() - start, c.min_wait_ns);
    // The flag is expected in every case, including those that return success: the caller learns
    // of the failed drain from it and not from the status.
    EXPECT_TRUE(hw()->mac.flags & DOVRA_FLAGS_DOUBLE_RESET_REQUIRED);
    // Each case needs another device or a fresh one, so the machine is taken down before the next
    // start.
    StopMachine();
  }
}

TEST_F(DovraGenericTest, BusInformationFromTheLinkStatusWord) {
  StartMachine();
  InstallGeneric();
  // The low four bits give the speed and the bits above them the width: 0x0043 is width 4, speed
  // code 3, so 8000. Width 3 in 0x0032 and speed code 4 in 0x0084 are not known and come out as 0,
  // each without spoiling the other value.
  struct Case {
    u16 link_status;
    u32 width, speed;
  } cases[] = {{0x0011, 1, 2500}, {0x0022, 2, 5000}, {0x0043, 4, 8000},
               {0x0082, 8, 5000}, {0x0032, 0, 5000}, {0x0084, 8, 0}};
  for (const Case& c : cases) {
    SetConfigWord(0xB2, c.link_status);
    ASSERT_EQ(dovra_get_bus_info(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(hw()->bus.type, dovra_bus_type_pci_express);
    EXPECT_EQ(hw()->bus.width, c.width) << std::hex << c.link_status;
    EXPECT_EQ(hw()->bus.speed, c.speed) << std::hex << c.link_status;
  }
  // The LAN id comes with the bus information.
  InstallGeneric(1);
  ASSERT_EQ(dovra_get_bus_info(hw(1)), DOVRA_SUCCESS);
  EXPECT_EQ(hw(1)->bus.lan_id, 1);
  EXPECT_EQ(hw(1)->bus.func, 1);
}

TEST_F(DovraGenericTest, TheReceiveSecurityPathStopsUntilReadyAndStartsAgain) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  Poke(DOVRA_SECRXCTRL, 0x4);  // another bit, kept
  u64 start = 0;
  {
    // Limits the clock to the waits until the block ends, so the upper bound below is not upset by
    // the cost of the register accesses.
    sim::WaitsOnlyScope waits_only;  // the routine's waits alone
    start = NowNs();
    EXPECT_EQ(dovra_disable_sec_rx_path_generic(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(Read(DOVRA_SECRXCTRL), 0x4u | DOVRA_SECRXCTRL_RX_DIS);
    EXPECT_LT(NowNs() - start, 1'000'000u) << "ready at once";
  }
  EXPECT_EQ(dovra_enable_sec_rx_path_generic(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Read(DOVRA_SECRXCTRL), 0x4u);
  // A path that never reports ready is waited for 4000 x 10 us, then the
  // start goes on.
  port().faults().Set("mac.security_never_ready");
  start = NowNs();
  // Running out of polls is not an error: the status is success and the disable bit stays set.
  // 4000 polls of 10 us are 40 ms.
  EXPECT_EQ(dovra_disable_sec_rx_path_generic(hw()), DOVRA_SUCCESS);
  EXPECT_GE(NowNs() - start, 40'000'000u);
  EXPECT_EQ(Read(DOVRA_SECRXCTRL), 0x4u | DOVRA_SECRXCTRL_RX_DIS);
}

TEST_F(DovraGenericTest, LanIdFollowsTheFunctionAndTheSwap) {
  StartMachine();
  for (u32 p = 0; p < 2; p++) {
    for (bool swapped : {false, true}) {
      model().SetFunctionActive(swapped ? DOVRA_FACTPS_LFS : 0);
      // The record is cleared for each combination, so that no value from the previous pass can
      // satisfy the checks.
      ResetRecord(p);
      InstallGeneric(p);
      dovra_set_lan_id_multi_port_pcie(hw(p));
      EXPECT_EQ(hw(p)->bus.lan_id, p);
      // The swap changes only the function number: port 0 keeps LAN id 0 but reports function 1.
      EXPECT_EQ(hw(p)->bus.func, swapped ? 1 - p : p);
    }
  }
}

TEST_F(DovraGenericTest, TheInstanceIdBoardReadsItFromTheNvm) {
  StartMachine(nalids::dovra::kFInstanceIdDevice);
  InstallGeneric();
  // 0x0010 has to come out as 1, so the id is taken from bit 4 upward and not from the whole word.
  model().nvm().words()[DOVRA_INSTANCE_ID_WORD] = 0x0010;
  dovra_set_lan_id_multi_port_pcie(hw());
  EXPECT_EQ(hw()->bus.instance_id, 1);
}

TEST_F(DovraGenericTest, MsixVectorsAreCappedPerMacType) {
  // The table size is stored as the count less one, so 9 means 10 vectors and 31 means 32. 0x7FF
  // would mean 2048 and is cut to the limit of the MAC type, 19 or 64.
  struct Case {
    u16 device_id;
    u32 offset;
    u16 table_size;
    u16 vectors;
  } cases[] = {{nalids::dovra::kACopper, 0x62, 0x7FF, 19},
               {nalids::dovra::kACopper, 0x62, 9, 10},
               {nalids::dovra::kBFiber[0], 0x72, 0x7FF, 64},
               {nalids::dovra::kEKr, 0x72, 31, 32}};
  for (const Case& c : cases) {
    StartMachine(c.device_id);
    InstallGeneric();
    SetConfigWord(c.offset, c.table_size);
    EXPECT_EQ(dovra_get_pcie_msix_count_generic(hw()), c.vectors) << std::hex << c.device_id;
    StopMachine();
  }
  // A virtual function has one vector by definition of the routine. This record has no adapter
  // behind it, so the answer must come before any access to configuration space.
  struct dovra_hw vf {};
  vf.mac.type = dovra_mac_DovraB_vf;
  EXPECT_EQ(dovra_get_pcie_msix_count_generic(&vf), 1);
}

TEST_F(DovraGenericTest, TheCounterClearReadsEveryStatisticsRegister) {
  struct Case {
    u16 device_id;
    std::vector<u32> counters;
  } cases[] = {
      {nalids::dovra::kACopper,
       {0x4000, 0x3FA4, 0xCF68, 0xCF1C, 0x3FDC, 0x407C, 0xCF90, 0x40F4, 0x13F0, 0x6034}},
      {nalids::dovra::kBFiber[0], {0x4010, 0x41A8, 0x417C, 0x325C, 0x4094, 0x1038, 0x8778, 0x17F0}},
  };
  for (const Case& c : cases) {
    StartMachine(c.device_id);
    InstallGeneric();
    // These counters clear when they are read, so a nonzero start value that ends at 0 shows that
    // the routine read the register.
    for (u32 reg : c.counters) Poke(reg, 0x1234);
    ASSERT_EQ(dovra_clear_hw_cntrs(hw()), DOVRA_SUCCESS);
    for (u32 reg : c.counters) EXPECT_EQ(regs().Peek(reg), 0u) << std::hex << reg;
    StopMachine();
  }
}

TEST_F(DovraGenericTest, MacLinkSpeedEncodingsPerRow) {
  // Bit 30 is link up, bits 29:28 the speed and bit 27 a modifier that some rows use. 0x78000000
  // is 10 Gb/s on the first device, which ignores the modifier, but 2.5 Gb/s on two others. An
  // unknown speed can still go with a link that is up, as in the last case.
  struct Case {
    u16 device_id;
    u32 links;
    bool up;
    u32 speed;
  } cases[] = {
      {nalids::dovra::kBFiber[0], 0x70000000, true, DOVRA_LINK_SPEED_10GB_FULL},
      {nalids::dovra::kBFiber[0], 0x78000000, true, DOVRA_LINK_SPEED_10GB_FULL},
      {nalids::dovra::kBFiber[0], 0x60000000, true, DOVRA_LINK_SPEED_1GB_FULL},
      {nalids::dovra::kBFiber[0], 0x58000000, true, DOVRA_LINK_SPEED_100_FULL},
      {nalids::dovra::kBFiber[0], 0x00000000, false, DOVRA_LINK_SPEED_UNKNOWN},
      {nalids::dovra::kDCopper[0], 0x58000000, true, DOVRA_LINK_SPEED_5GB_FULL},
      {nalids::dovra::kDCopper[0], 0x78000000, true, DOVRA_LINK_SPEED_2_5GB_FULL},
      {nalids::dovra::kEKr, 0x58000000, true, DOVRA_LINK_SPEED_100_FULL},
      {nalids::dovra::kEKr, 0x78000000, true, DOVRA_LINK_SPEED_2_5GB_FULL},
      {nalids::dovra::kF1GT, 0x40000000, true, DOVRA_LINK_SPEED_10_FULL},
      {nalids::dovra::kFKr, 0x40000000, true, DOVRA_LINK_SPEED_UNKNOWN},
  };
  for (const Case& c : cases) {
    StartMachine(c.device_id);
    InstallGeneric();
    port().ForceLinks(c.links);
    u32 speed = 0xFFFF;
    // Both outputs start with values that the case does not expect, so a routine that leaves one
    // unwritten fails.
    bool up = !c.up;
    ASSERT_EQ(dovra_check_mac_link_generic(hw(), &speed, &up, false), DOVRA_SUCCESS);
    EXPECT_EQ(up, c.up) << std::hex << c.device_id << " " << c.links;
    EXPECT_EQ(speed, c.speed) << std::hex << c.device_id << " " << c.links;
    StopMachine();
  }
}

TEST_F(DovraGenericTest, MacLinkTrustsNoLinkWithoutAModuleWhereTheCrosstalkFixApplies) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  hw()->mac.ops.get_media_type = StubFiber;
  hw()->need_crosstalk_fix = true;
  // The register claims a 10 Gb/s link throughout. With the module out, the routine has to report
  // down and speed 0 regardless.
  port().ForceLinks(0x70000000);
  port().RemoveModule();
  u32 speed = 0xFFFF;
  bool up = true;
  ASSERT_EQ(dovra_check_mac_link_generic(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, 0u);
  port().SeatModule(sim::dovra::ModuleImage::Sr());
  // The register has not changed since the last call; the seated module alone makes the same value
  // count.
  ASSERT_EQ(dovra_check_mac_link_generic(hw(), &speed, &up, false), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
  // QSFP media take the fix too; fixed fiber does not.
  port().RemoveModule();
  // The module is out for both cases, so the media type decides whether the forced link is
  // believed.
  struct Case {
    u32 (*media)(struct dovra_hw*);
    bool trusted;
  } cases[] = {{StubQsfp, false}, {StubFiberFixed, true}};
  for (const auto& [media, trusted] : cases) {
    hw()->mac.ops.get_media_type = media;
    ASSERT_EQ(dovra_check_mac_link_generic(hw(), &speed, &up, false), DOVRA_SUCCESS);
    EXPECT_EQ(up, trusted);
  }
}

TEST_F(DovraGenericTest, MacLinkWaitsForTheLinkUpTime) {
  StartMachine(nalids::dovra::kBFiber[0]);
  InstallGeneric();
  // Bit 30 is clear, so the link is down, while the speed bits still read 1 Gb/s. The speed is
  // decoded even though no link is reported.
  port().ForceLinks(0x20000000);  // down, last seen at 1 Gb/s
  u32 speed = 0;
  bool up = true;
  const u64 start = NowNs();
  ASSERT_EQ(dovra_check_mac_link_generic(hw(), &speed, &up, true), DOVRA_SUCCESS);
  // The 90 is max_link_up_time as InstallGeneric sets it, so the full wait is 9 s.
  EXPECT_GE(NowNs() - start, 90u * 100'000'000) << "90 waits of 100 ms";
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_1GB_FULL);
  // A link that comes up ends the wait.
  port().ForceLinks(std::nullopt);
  // The forced register value was released just before, so the model now works out the link
  // itself, and this partner brings it up.
  port().SetPartner(dovratest::FiberPartner());
  ASSERT_EQ(dovra_check_mac_link_generic(hw(), &speed, &up, true), DOVRA_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, DOVRA_LINK_SPEED_10GB_FULL);
}

}  // namespace
}  // namespace dovra_generic_test
