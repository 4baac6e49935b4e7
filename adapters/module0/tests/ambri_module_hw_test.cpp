// The Ambri module's register, PHY and link routines, start, stop and
// reset, and the set-up helpers, against the Ambri device model.
#include <cstring>
#include <utility>

#include "ambri_module_fixture.h"
#include "nalmodule.h"

namespace ambrimodule {
namespace {

// ---- Register access ----

TEST_F(AmbriModuleTest, LegacyModelTranslatesItsMovedRegisters) {
  StartAndOpen(DeviceIdOf(ambr_AmbriA));
  regs().Poke(0x40, 0xA1B2C3D4);  // the first receive address at its legacy place
  u32 value = 0;
  // The caller uses the register's usual offset; on this model the module maps it to 0x40 before
  // the access, so the poked value comes back only if the translation ran.
  ASSERT_EQ(NalReadMacRegister32(handle(), AMBR_RX_ADDR_LOW, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xA1B2C3D4u);
}

TEST_F(AmbriModuleTest, RegisterWindowLimitsDependOnTheModel) {
  struct Case {
    ambr_mac_type type;
    u32 offset;
    NAL_STATUS expected;
  };
  // AmbriB has a hole in its window: 0x5800 and 0xFFFC are refused, yet 0x10000 is accepted.
  // AmbriC accepts 0x5800 as well as 0x1FFFC and stops at 0x20000.
  const Case cases[] = {
      {ambr_AmbriB, 0x5800, NAL_INVALID_MAC_REGISTER},
      {ambr_AmbriB, 0xFFFC, NAL_INVALID_MAC_REGISTER},
      {ambr_AmbriB, 0x10000, NAL_SUCCESS},
      {ambr_AmbriC, 0x5800, NAL_SUCCESS},
      {ambr_AmbriC, 0x1FFFC, NAL_SUCCESS},
      {ambr_AmbriC, 0x20000, NAL_INVALID_MAC_REGISTER},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriB));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The limit follows the adapter's MacType, so switching that field is enough and both models'
    // rows run on one open AmbriB machine.
    adapter()->MacType = c.type == ambr_AmbriB ? NAL_AMBRIB : NAL_AMBRIC;
    u32 value = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), c.offset, &value), c.expected);
    EXPECT_EQ(NalWriteMacRegister32(handle(), c.offset, 0), c.expected);
  }
  EXPECT_EQ(_NalAmbriReadMacRegister32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(AmbriModuleTest, PortIoWithoutAnIoBarFailsBeforeTheOffsetCheck) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  ASSERT_EQ(adapter()->IoBaseAddress, 0u);
  u32 value = 0;
  // 0x30000 is beyond the highest offset the window test above accepts. Getting an I/O failure
  // instead of an invalid register shows that the missing I/O BAR is checked first.
  EXPECT_EQ(_NalAmbriReadMacRegister32PortIo(handle(), 0x30000, &value), NAL_IO_FAILURE);
  EXPECT_EQ(_NalAmbriWriteMacRegister32PortIo(handle(), 0x30000, 0), NAL_IO_FAILURE);
  EXPECT_EQ(NalGetIoBaseAddress(handle()), 0u);
}

// ---- PHY ----

TEST_F(AmbriModuleTest, PhyRegistersReachThePhyOnTheManagementBus) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  sim::ambri::Phy& phy = AttachCopperPhy(0x01410CC0);
  u16 value = 0;
  ASSERT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0141);
  ASSERT_EQ(NalWritePhyRegister16(handle(), 4, 0x0DE1), NAL_SUCCESS);
  EXPECT_EQ(phy.Get(0, 4), 0x0DE1);

  u32 id = 0;
  ASSERT_EQ(NalGetPhyId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x01410CC0u);
  EXPECT_EQ(NalGetPhyAddress(handle()), 1u);

  // A PHY that does not answer is a hardware failure.
  phy_bus().SetAbsent(1, true);
  EXPECT_EQ(NalReadPhyRegister16(handle(), 2, &value), NAL_HARDWARE_FAILURE);
}

TEST_F(AmbriModuleTest, PhyAddressIsBoundedAndUnknownWithoutPhyId) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  hw()->phy.type = ambr_phy_m88;
  hw()->phy.id = 0;
  EXPECT_EQ(NalGetPhyAddress(handle()), 0xFFFFFFFFu);
  // Without an identifier the PHY set-up ran again and chose its address.
  hw()->phy.addr = 3;
  // Management-bus addresses are five bits wide, so 31 is the highest and 32 is refused. The
  // refused call must leave the 3 stored above in place.
  EXPECT_EQ(NalSetPhyAddress(handle(), 32), NAL_INVALID_PARAMETER);
  EXPECT_EQ(hw()->phy.addr, 3u);
  EXPECT_EQ(NalSetPhyAddress(handle(), 31), NAL_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 31u);
}

TEST_F(AmbriModuleTest, PageSelectRegisterDependsOnThePhyType) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  struct Case {
    ambr_phy_type type;
    u32 reg;
    u16 value;
    BOOLEAN page;
    u16 page_value;
  };
  // A page register's value is cut to its page number: on an M88, 0x1203 in register 22 gives 0x03
  // and 0x00FF in register 29 gives 0x3F. A tarn PHY keeps the page from bit 5 up, so 0x00E0 gives
  // 7. For other registers the value comes back unchanged.
  const Case cases[] = {
      {ambr_phy_m88, 22, 0x1203, TRUE, 0x03},     {ambr_phy_m88, 29, 0x00FF, TRUE, 0x3F},
      {ambr_phy_m88, 31, 0x00E0, FALSE, 0x00E0},  {ambr_phy_AmbriPhyE, 22, 0x0005, TRUE, 0x0005},
      {ambr_phy_AmbriPhyE, 31, 0x0005, FALSE, 5}, {ambr_phy_tarn, 31, 0x00E0, TRUE, 0x0007},
      {ambr_phy_tarn, 22, 0x00E0, FALSE, 0x00E0},
  };
  for (const Case& c : cases) {
    hw()->phy.type = c.type;
    u16 value = c.value;
    EXPECT_EQ(_NalAmbriIsPhyPageSelectRegister(adapter(), c.reg, &value), c.page) << c.reg;
    EXPECT_EQ(value, c.page_value) << c.reg;
  }
}

TEST_F(AmbriModuleTest, SfpEepromBytesGoThroughTheI2cCommandRegister) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  model().sfp()[0x14] = 0x5A;
  u8 value = 0;
  ASSERT_EQ(NalReadI2CEeprom8(handle(), 0x14, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // The bus error is turned into the SFP status, not the hardware failure that a plain PHY read
  // reports when its PHY is absent.
  model().faults().Set("mdic.error");
  EXPECT_EQ(NalReadI2CEeprom8(handle(), 0x14, &value), NAL_SFP_EEPROM_ACCESS_FAILED);
}

TEST_F(AmbriModuleTest, ResetPhyWithoutPhyIdAnswersInvalidHandle) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  // The handle itself is valid; the zero PHY identifier is what leads to this status.
  hw()->phy.id = 0;
  EXPECT_EQ(NalResetPhy(handle()), NAL_INVALID_ADAPTER_HANDLE);
}

// ---- Interrupts, start, stop, reset ----

TEST_F(AmbriModuleTest, InterruptMaskingWritesTheModelsClearRegisters) {
  struct Case {
    ambr_mac_type type;
    u32 imc;
    bool eimc;
    u32 gpie;  // 0: not written
  };
  // AmbriA masks all but bit 3, the others all 32 bits. In these rows only the server models also
  // write 0x1528, and the value for 0x5B68 is a mask of 5 bits on AmbriL, 10 on AmbriY and 25 on
  // AmbriAA.
  const Case cases[] = {
      {ambr_AmbriA, 0xFFFFFFF7, false, 0},         {ambr_AmbriG, 0xFFFFFFFF, false, 0},
      {ambr_AmbriL, 0xFFFFFFFF, false, 0x1F},      {ambr_AmbriY, 0xFFFFFFFF, true, 0x3FF},
      {ambr_AmbriAA, 0xFFFFFFFF, true, 0x1FFFFFF},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  model().function().SetTracing(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The NAL MAC type is derived from each model's device ID through the module's own PCI lookup,
    // so the rows can be played on the one open AmbriZ without opening each model.
    adapter()->MacType = [&] {
      PCI_DEVICE image = {};
      const NAL_PCI_IDS ids = {nalids::kVendorId, DeviceIdOf(c.type), 0, 0, 0};
      _NalPciDeviceFromIds(&ids, &image);
      return _NalAmbriGetMacIdFromPci(&image, nullptr);
    }();
    // Writes() hands over the recorded writes and empties the record; this call drops what came
    // before the step under test.
    Writes();
    EXPECT_EQ(NalSetInterrupts(handle(), FALSE), NAL_SUCCESS);
    const std::vector<sim::AccessRecord> writes = Writes();
    // AmbriA keeps its mask-clear register at a legacy offset, so the expected offset goes through
    // the register translation first.
    const u32 imc = c.type == ambr_AmbriA ? ambr_translate_register_AmbriA(AMBR_IMC) : AMBR_IMC;
    bool imc_seen = false, gpie_seen = false;
    for (const auto& w : writes) {
      if (w.offset == imc) imc_seen = w.value == c.imc;
      if (w.offset == 0x5B68) gpie_seen = w.value == c.gpie;
    }
    EXPECT_TRUE(imc_seen);
    EXPECT_EQ(Wrote(writes, 0x1528), c.eimc);
    EXPECT_EQ(gpie_seen, c.gpie != 0);
    EXPECT_EQ(NalSetInterrupts(handle(), TRUE), NAL_SUCCESS);
    EXPECT_TRUE(Wrote(Writes(), 0xD0));
    // A value that is neither FALSE nor TRUE is accepted but writes no register.
    EXPECT_EQ(_NalAmbriSetInterrupts(handle(), 2), NAL_SUCCESS);
    EXPECT_TRUE(Writes().empty());
  }
}

TEST_F(AmbriModuleTest, StartClearsStoppedAndASecondStartTouchesNothing) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ), 0x01000000);
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(adapter()->ModuleFlag2);
  EXPECT_TRUE(adapter()->ModuleFlag1);  // the top flag byte asked for hardware init
  model().function().SetTracing(true);
  // A start that stopped the adapter first would cost register writes and a wait, so the second
  // start is checked for both: no writes, and less than 400 ms on the virtual clock.
  const u64 before = sim::Clock::Get().NowNs();
  EXPECT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(Writes().empty());
  EXPECT_LT(sim::Clock::Get().NowNs() - before, 400'000'000u);  // no stop wait

  EXPECT_EQ(NalStopAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(adapter()->ModuleFlag2);
}

// The top flag byte decides the hardware initialisation; the transmit and
// receive defaults (transmit control 0x3F0F8) come only with it.
TEST_F(AmbriModuleTest, StartWithoutHardwareInitFlagsSkipsTheInitialisation) {
  StartMachine(DeviceIdOf(ambr_AmbriZ));
  struct Case {
    u32 top;
    bool initialised;
  };
  // 0xD0000000 shows that not just any non-zero top byte asks for the initialisation: 0xC0000000
  // does, and so does the 0x01000000 of the test above.
  for (const Case c : {Case{0, false}, Case{0xD0000000, false}, Case{0xC0000000, true}}) {
    SCOPED_TRACE(c.top);
    // Cleared in each round so that bits found later were written by this start and not left from
    // before.
    regs().Poke(0x0400, 0);
    ASSERT_EQ(Open(c.top), NAL_SUCCESS);
    ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
    EXPECT_EQ(adapter()->ModuleFlag1 != 0, c.initialised);
    EXPECT_FALSE(adapter()->ModuleFlag2);
    EXPECT_EQ((regs().Peek(0x0400) & 0x3F0F8) == 0x3F0F8, c.initialised);
    ASSERT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  }
}

TEST_F(AmbriModuleTest, HardwareResetReloadsTheNvmExceptOnAmbriY) {
  StartAndOpen(DeviceIdOf(ambr_AmbriG));
  model().function().SetTracing(true);
  for (NAL_MAC_TYPE mac : {NAL_AMBRIG, NAL_AMBRIY}) {
    SCOPED_TRACE(mac);
    adapter()->MacType = mac;
    Writes();
    ASSERT_EQ(_NalAmbriPerformHardwareReset(adapter(), TRUE), NAL_SUCCESS);
    bool reload = false;
    for (const auto& w : Writes()) {
      // The reload is seen as a write to the extended control register with its EE_RST bit set;
      // other writes to that register do not count.
      if (w.offset == AMBR_CTRL_EXT && (w.value & AMBR_CTRL_EXT_EE_RST)) reload = true;
    }
    EXPECT_EQ(reload, mac != NAL_AMBRIY);
  }
}

TEST_F(AmbriModuleTest, ResetRestoresDefaultsAndClearsTheLoopbackBookkeeping) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ), 0x01000000);
  // These three values are spoiled first so that the checks after the reset prove it restored
  // them.
  data()->LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;
  adapter()->LinkSettings.AutoNegEnabled = FALSE;
  adapter()->OffloadMode.Current = 0;
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
  EXPECT_TRUE(adapter()->LinkSettings.AutoNegEnabled);
  EXPECT_EQ(adapter()->OffloadMode.Current, 0x50u);
  EXPECT_FALSE(adapter()->ModuleFlag2);  // restarted
}

// ---- Set-up helpers ----

TEST_F(AmbriModuleTest, DriverLoadedBitLivesWhereTheModelKeepsIt) {
  struct Case {
    ambr_mac_type type;
    u32 reg;  // 0: nothing written
    u32 bit;
  };
  const Case cases[] = {
      {ambr_AmbriE, 0, 0},
      {ambr_AmbriH, AMBR_MNG_CTRL, 1u << 27},
      {ambr_AmbriK, AMBR_SW_SEMAPHORE, 1u << 3},
      {ambr_AmbriN, AMBR_CTRL_EXT, 1u << 28},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  model().function().SetTracing(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    PCI_DEVICE image = {};
    const NAL_PCI_IDS ids = {nalids::kVendorId, DeviceIdOf(c.type), 0, 0, 0};
    _NalPciDeviceFromIds(&ids, &image);
    adapter()->MacType = _NalAmbriGetMacIdFromPci(&image, nullptr);
    Writes();
    _NalAmbriSetDriverLoaded(handle(), TRUE);
    const std::vector<sim::AccessRecord> set = Writes();
    _NalAmbriSetDriverLoaded(handle(), FALSE);
    const std::vector<sim::AccessRecord> cleared = Writes();
    if (c.reg == 0) {
      EXPECT_TRUE(set.empty());
      EXPECT_TRUE(cleared.empty());
      continue;
    }
    // Exactly one write is allowed, so setting the flag must not touch another register. Clearing
    // has to be one write too, with the bit off.
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].offset, c.reg);
    EXPECT_EQ(set[0].value & c.bit, c.bit);
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].value & c.bit, 0u);
  }
}

TEST_F(AmbriModuleTest, PhyResetBlockingNeedsTheOpenFlagAndTheManagementBit) {
  StartAndOpen(DeviceIdOf(ambr_AmbriY));
  regs().Poke(AMBR_MNG_CTRL, 1u << 18);
  // The management bit alone is not enough: without bit 0x10 in InitFlags the answer is FALSE even
  // though bit 18 was just poked.
  EXPECT_FALSE(NalCheckIfPhyResetIsBlocked(handle()));
  adapter()->InitFlags |= 0x10;
  EXPECT_EQ(NalCheckIfPhyResetIsBlocked(handle()),
            regs().Peek(AMBR_MNG_CTRL) & (1u << 18) ? TRUE : FALSE);
}

TEST_F(AmbriModuleTest, CapabilityAnswersByMacType) {
  struct Case {
    NAL_MAC_TYPE nal;
    u32 vector_mask;
    BOOLEAN type52_or_62;
    u32 offload;  // 0: not supported
  };
  // The NAL type numbers are used directly. The second answer is TRUE for 52 and from 62 up, but
  // not for 61, whose vector mask is also no plain run of low bits. Type 13 has no offloads: the
  // call answers not implemented and Supported stays 0.
  const Case cases[] = {
      {13, 0, FALSE, 0},
      {20, 0, FALSE, 0x2055},
      {31, 0x1F, FALSE, 0x12055},
      {52, 0, TRUE, 0x16055},
      {61, 0xC0000F0F, FALSE, 0x2055},
      {62, 0x1FFFFFF, TRUE, 0x0809E055},
      {64, 0x1FFFFFF, TRUE, 0x0D652055},
      {70, 0x1F, TRUE, 0x0D612055},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nal);
    adapter()->MacType = c.nal;
    adapter()->OffloadMode.Supported = 0;
    EXPECT_EQ(_NalAmbriGetMsixVectorMask(handle()), c.vector_mask);
    EXPECT_EQ(_NalAmbriIsType52Or62Plus(handle()), c.type52_or_62);
    EXPECT_EQ(_NalAmbriInitOffloadCapabilities(handle()),
              c.offload == 0 ? NAL_NOT_IMPLEMENTED : NAL_SUCCESS);
    EXPECT_EQ(adapter()->OffloadMode.Supported, c.offload);
  }
}

// ---- Link ----

TEST_F(AmbriModuleTest, FibreLinkFollowsTheDeviceStatus) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  // With fibre media the link comes from the device status, which SetLink drives in the model, so
  // no PHY has to be attached.
  hw()->phy.media_type = ambr_media_type_fiber;
  model().SetLink(true, 1000, true);
  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, NAL_SPEED_DUPLEX_1000_FULL);
  EXPECT_EQ(state.MediaType, 1u);

  model().SetLink(false);
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
  // Without a link the speed is reported as none, not as the last speed seen: the same record held
  // 1000 full before this call.
  EXPECT_EQ(state.LinkSpeedDuplex, NAL_LINK_VALUE_NONE);
}

TEST_F(AmbriModuleTest, CopperLinkComesUpAgainstTheLinkPartner) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  sim::ambri::Phy& phy = AttachCopperPhy();
  sim::ambri::LinkPartner partner;
  phy.SetPartner(partner);
  // Restart autonegotiation on the PHY and let the virtual clock run.
  ASSERT_EQ(NalWritePhyRegister16(handle(), 0, 0x1340), NAL_SUCCESS);
  // The 0x1340 written above enables (bit 12) and restarts (bit 9) autonegotiation. Finishing it
  // takes time, and only virtual time passes here: 2 s on the simulated clock.
  sim::Clock::Get().SleepForNs(2'000'000'000);
  model().SetLink(true, 1000, true);

  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.MediaType, 0u);
  EXPECT_EQ(state.LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);

  // The partner goes away: no link.
  partner.connected = false;
  phy.SetPartner(partner);
  // Virtual time has to pass after this change as well. The loss is then reported although the MAC
  // side was not set down, so the copper answer depends on the PHY.
  sim::Clock::Get().SleepForNs(10'000'000);
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
}

TEST_F(AmbriModuleTest, ResetLinkWithoutLinkAnswersNoLinkAndClearsNoChange) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  hw()->phy.media_type = ambr_media_type_fiber;
  model().SetLink(false);
  NAL_LINK_SETTINGS settings = {};
  _NalAmbriGetDefaultLinkSettings(adapter(), &settings);
  // The none marker is rewritten to 0 in the caller's own record, and the adapter takes over the
  // settings even though the call ends with no link.
  settings.LoopbackMode = NAL_LINK_VALUE_NONE;
  NAL_LINK_STATE state = {};
  state.Size = NAL_LINK_RECORD_SIZE;
  EXPECT_EQ(NalResetLink(handle(), &settings, &state), NAL_NO_LINK);
  EXPECT_EQ(settings.LoopbackMode, 0u);
  EXPECT_EQ(adapter()->LinkSettings.AutoNegEnabled, settings.AutoNegEnabled);
}

TEST_F(AmbriModuleTest, LinkCapabilitiesByMediaAndPhy) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAF));
  u32 speeds = 0;
  hw()->phy.media_type = ambr_media_type_copper;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &speeds), NAL_SUCCESS);
  // The copper mask loses bits step by step: 0x42F on AmbriAF, 0x2F without bit 0x400 on AmbriZ,
  // and 0x0F without bit 0x20 with an orla PHY.
  EXPECT_EQ(speeds, 0x42Fu);
  adapter()->MacType = NAL_AMBRIZ;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &speeds), NAL_SUCCESS);
  EXPECT_EQ(speeds, 0x2Fu);
  hw()->phy.type = ambr_phy_orla;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &speeds), NAL_SUCCESS);
  EXPECT_EQ(speeds, 0x0Fu);
  hw()->phy.type = ambr_phy_m88;
  hw()->phy.media_type = ambr_media_type_internal_serdes;
  ASSERT_EQ(NalGetLinkCapabilities(handle(), &speeds), NAL_SUCCESS);
  EXPECT_EQ(speeds, NAL_SPEED_DUPLEX_1000_FULL);
}

TEST_F(AmbriModuleTest, PauseTimeIsReadFromTheTimerAndKeptForTheNextSetUp) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  regs().Poke(AMBR_FC_TX_TIMER, 0x0680);
  u32 value = 0;
  ASSERT_EQ(NalGetFlowControlPauseTime(handle(), &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0680u);
  ASSERT_EQ(NalSetFlowControlPauseTime(handle(), 0xFFFF), NAL_SUCCESS);
  EXPECT_EQ(hw()->fc.pause_time, 0xFFFF);
}

// ---- Loopback ----

TEST_F(AmbriModuleTest, MacLoopbackForcesTheMacAndIsReportedBack) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  AttachCopperPhy();
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_MAC;
  ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  // Loopback is a two-bit field at bits 6 and 7: here 1 switches it on and 0 off.
  EXPECT_EQ(regs().Peek(AMBR_RCTL) & 0xC0, 0x40u);
  // Besides the bits that must be set, the mask covers bit 8, which must be clear: bits 8 and 9
  // together read 2 here, and 1 in the PHY loopback test, which forces 100 full.
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & 0x1B41, 0x1A41u);
  u32 mode = 0;
  _NalAmbriGetLoopbackMode(adapter(), &mode, 0);
  EXPECT_EQ(mode, NAL_AMBRI_LOOPBACK_MAC);

  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
  ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  EXPECT_EQ(regs().Peek(AMBR_RCTL) & 0xC0, 0u);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

TEST_F(AmbriModuleTest, PhyLoopbackSetsThePhyLoopbackBitAtTheForcedSpeed) {
  StartAndOpen(DeviceIdOf(ambr_AmbriK));
  sim::ambri::Phy& phy = AttachCopperPhy(0x01410C50);
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
  settings.ForcedSpeedDuplex = NAL_SPEED_DUPLEX_100_FULL;
  ASSERT_TRUE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  // Bit 14 of PHY register 0 is the loopback bit of the standard control register. The forced
  // speed goes with autonegotiation being turned off, which is checked below.
  EXPECT_NE(phy.Get(0, 0) & 0x4000, 0u);
  EXPECT_EQ(regs().Peek(AMBR_CTRL) & 0x1BC1, 0x19C1u);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_PHY);
  EXPECT_FALSE(hw()->mac.autoneg);
  u32 mode = 0;
  _NalAmbriGetLoopbackMode(adapter(), &mode, 0);
  EXPECT_EQ(mode, NAL_AMBRI_LOOPBACK_PHY);
}

// With a non-copper media hint, the PHY's loopback bit is read only from
// AmbriE on.
TEST_F(AmbriModuleTest, PhyLoopbackBitIsReadUnderAFibreHintFromAmbriEOn) {
  for (auto [type, seen] : {std::pair{ambr_AmbriD, false}, std::pair{ambr_AmbriE, true}}) {
    StartAndOpen(DeviceIdOf(type));
    sim::ambri::Phy& phy = AttachCopperPhy();
    phy.Set(0, 0, phy.Get(0, 0) | 0x4000);
    // The bookkeeping says no loopback and the bit was set directly in the PHY, so a PHY answer
    // can only come from reading the register.
    data()->LoopbackMode = NAL_AMBRI_LOOPBACK_NONE;
    // Starts at a value that neither check expects, so a call that leaves it untouched is caught.
    u32 mode = 9;
    _NalAmbriGetLoopbackMode(adapter(), &mode, 1);
    EXPECT_EQ(mode, seen ? NAL_AMBRI_LOOPBACK_PHY : NAL_AMBRI_LOOPBACK_NONE) << type;
    _NalAmbriGetLoopbackMode(adapter(), &mode, 0);
    EXPECT_EQ(mode, NAL_AMBRI_LOOPBACK_PHY) << type;
    CloseMachine();
  }
}

TEST_F(AmbriModuleTest, InvalidLoopbackModeIsRefusedAndForgotten) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  // A mode is stored first, so the last check shows that a refused request also clears what was
  // remembered; the caller's record is set back to 0 as well.
  data()->LoopbackMode = NAL_AMBRI_LOOPBACK_PHY;
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = 7;
  EXPECT_FALSE(_NalAmbriSetLoopbackMode(adapter(), &settings));
  EXPECT_EQ(settings.LoopbackMode, 0u);
  EXPECT_EQ(data()->LoopbackMode, NAL_AMBRI_LOOPBACK_NONE);
}

TEST_F(AmbriModuleTest, TransceiverLoopbackOnCopperIsRefused) {
  StartAndOpen(DeviceIdOf(ambr_AmbriI));
  hw()->phy.media_type = ambr_media_type_copper;
  NAL_LINK_SETTINGS settings = adapter()->LinkSettings;
  settings.LoopbackMode = NAL_AMBRI_LOOPBACK_TRANSCEIVER;
  EXPECT_FALSE(_NalAmbriSetLoopbackMode(adapter(), &settings));
}

}  // namespace
}  // namespace ambrimodule

namespace ambrimodule {
namespace {

// ---- Packet buffer and statistics ----

constexpr u32 kPba = 0x1000;
constexpr u32 kStatisticsBytes = NAL_AMBRI_STATISTICS_COUNT * sizeof(u64);

TEST_F(AmbriModuleTest, PacketBufferSplitFollowsTheModelAndTheMode) {
  StartAndOpen(DeviceIdOf(ambr_AmbriH));
  // The low ten bits are the receive share in KB: 24 in mode 0, 8 in mode 1 and 56 in mode 2.
  ASSERT_EQ(_NalAmbriSetPba(handle(), 0), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kPba) & 0x3FF, 24u);
  EXPECT_EQ(NalGetFifoSize(handle()), 64u * 1024);
  ASSERT_EQ(_NalAmbriSetPba(handle(), 1), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kPba) & 0x3FF, 8u);
  ASSERT_EQ(_NalAmbriSetPba(handle(), 2), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(kPba) & 0x3FF, 56u);

  // Server models and FPGA platforms keep their split.
  const u32 before = regs().Peek(kPba);
  // Both calls ask for mode 1, which would give 8; the 56 of mode 2 staying in place shows the
  // request was ignored, once for the model and once for the platform flag. The type goes back to
  // AmbriH so that only the flag is tested the second time.
  adapter()->MacType = NAL_AMBRIZ;
  _NalAmbriSetPba(handle(), 1);
  adapter()->MacType = NAL_AMBRIH;
  hw()->mac.fpga_platform = true;
  _NalAmbriSetPba(handle(), 1);
  EXPECT_EQ(regs().Peek(kPba), before);
}

// AmbriH's reset is a device reset, which brings back the hardware's own
// split (48 KB receive); a kept allocation is not rewritten after it.
TEST_F(AmbriModuleTest, KeptPacketBufferSplitIsNotRewrittenAfterAHardwareReset) {
  StartAndOpen(DeviceIdOf(ambr_AmbriH));
  // Mode 1 sets 8, a value that neither reset leaves: the kept run shows the hardware's 48, the
  // second run the module's own 24.
  _NalAmbriSetPba(handle(), 1);
  adapter()->KeepPacketBufferAllocation = 1;
  _NalAmbriPerformHardwareReset(adapter(), FALSE);
  EXPECT_EQ(regs().Peek(kPba) & 0x3FF, 48u);
  adapter()->KeepPacketBufferAllocation = 0;
  _NalAmbriPerformHardwareReset(adapter(), FALSE);
  EXPECT_EQ(regs().Peek(kPba) & 0x3FF, 24u);
}

TEST_F(AmbriModuleTest, StatisticsAccumulateAcrossReadsIncludingShortBuffers) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  regs().Poke(0x4074, 5);           // counter 26
  regs().Poke(0x4088, 0xFFFFFFF0);  // counter 30, a 64-bit pair
  regs().Poke(0x408C, 0x1);
  regs().Poke(0x4138, 9);  // counter 76, server models only
  // One element more than the block, all set to 0xAA, so both a copy on failure and a write past
  // the end can be seen.
  std::vector<u64> counters(NAL_AMBRI_STATISTICS_COUNT + 1, 0xAA);
  u8* buffer = reinterpret_cast<u8*>(counters.data());
  EXPECT_EQ(NalGetAdapterStatistics(handle(), buffer, kStatisticsBytes - 1), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(counters[26], 0xAAu);  // nothing copied
  // The failed call had already read and cleared the register and added its 5 to the running
  // total, so the 2 poked now makes 7.
  regs().Poke(0x4074, 2);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), buffer, kStatisticsBytes), NAL_SUCCESS);
  EXPECT_EQ(counters[26], 7u);
  EXPECT_EQ(counters[30], 0x1FFFFFFF0u);
  EXPECT_EQ(counters[76], 9u);
  EXPECT_EQ(counters[NAL_AMBRI_STATISTICS_COUNT], 0xAAu);  // the block only
  EXPECT_EQ(regs().Peek(0x4074), 0u);                      // read to clear
}

TEST_F(AmbriModuleTest, LegacyModelNeverReadsTheLaterCounters) {
  StartAndOpen(DeviceIdOf(ambr_AmbriA));
  for (u32 offset : {0x400Cu, 0x4034u, 0x403Cu, 0x40B4u, 0x40B8u, 0x40BCu, 0x40F8u, 0x40FCu}) {
    regs().Poke(offset, 1);
  }
  std::vector<u64> counters(NAL_AMBRI_STATISTICS_COUNT);
  ASSERT_EQ(
      NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(counters.data()), kStatisticsBytes),
      NAL_SUCCESS);
  for (u32 index : {3u, 11u, 13u, 37u, 38u, 39u, 52u, 53u}) EXPECT_EQ(counters[index], 0u) << index;
  // Counters clear when read, so the 1 still standing here proves the register was not read at
  // all, not just left out of the result.
  EXPECT_EQ(regs().Peek(0x400C), 1u);
}

// Register 0x403C counts into counter 13 up to the chipset models and into
// counter 64 on the server models; AmbriAD and AmbriAE leave 0x4034 unread;
// 0x40FC is read for counter 53 first, which clears it for counter 66.
TEST_F(AmbriModuleTest, ServerModelsMoveAndSkipTheirCounters) {
  struct Case {
    ambr_mac_type type;
    u64 c11, c13, c53, c64, c66;
  };
  const Case cases[] = {
      {ambr_AmbriO, 3, 4, 6, 0, 0}, {ambr_AmbriZ, 3, 0, 6, 4, 0}, {ambr_AmbriAD, 0, 0, 6, 4, 0}};
  for (const Case& c : cases) {
    // Totals accumulate and reading clears the registers, so each model gets a fresh machine
    // instead of a changed MacType.
    StartAndOpen(DeviceIdOf(c.type));
    regs().Poke(0x4034, 3);
    regs().Poke(0x403C, 4);
    regs().Poke(0x40FC, 6);
    std::vector<u64> counters(NAL_AMBRI_STATISTICS_COUNT);
    ASSERT_EQ(
        NalGetAdapterStatistics(handle(), reinterpret_cast<u8*>(counters.data()), kStatisticsBytes),
        NAL_SUCCESS);
    EXPECT_EQ(counters[11], c.c11) << c.type;
    EXPECT_EQ(counters[13], c.c13) << c.type;
    EXPECT_EQ(counters[53], c.c53) << c.type;
    EXPECT_EQ(counters[64], c.c64) << c.type;
    EXPECT_EQ(counters[66], c.c66) << c.type;
    CloseMachine();
  }
}

TEST_F(AmbriModuleTest, ClearZeroesCountersAndHardware) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  // The clear is the group code's; the base routine stands in for it.
  hw()->mac.ops.clear_hw_cntrs = ambr_clear_hw_cntrs_base_generic;
  std::vector<u64> counters(NAL_AMBRI_STATISTICS_COUNT);
  u8* buffer = reinterpret_cast<u8*>(counters.data());
  regs().Poke(0x4074, 3);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), buffer, kStatisticsBytes), NAL_SUCCESS);
  // One count is already in the module's total (3) and one still in the hardware (4); the clear
  // must drop both, or the read afterwards would show 3, 4 or 7.
  regs().Poke(0x4074, 4);
  ASSERT_EQ(NalClearAdapterStatistics(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(0x4074), 0u);
  ASSERT_EQ(NalGetAdapterStatistics(handle(), buffer, kStatisticsBytes), NAL_SUCCESS);
  for (u64 c : counters) EXPECT_EQ(c, 0u);
}

}  // namespace
}  // namespace ambrimodule

namespace ambrimodule {
namespace {

// ---- LEDs and MAC address ----

TEST_F(AmbriModuleTest, AmbriLSwitchesItsLedsByTheInvertBitsAlone) {
  StartAndOpen(DeviceIdOf(ambr_AmbriL));
  regs().Poke(AMBR_LED_CTRL, 0x0F0E0F0E);
  ASSERT_EQ(NalSetLed(handle(), TRUE), NAL_SUCCESS);
  // Bits 6, 14 and 22 are turned on: the three lower LED bytes change from 0x0E to 0x4E or from
  // 0x0F to 0x4F, their other bits stay, and the top byte 0x0F is left alone.
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x0F4E4F4Eu);
  ASSERT_EQ(NalSetLed(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x0F0E0F0Eu);
}

TEST_F(AmbriModuleTest, BlinkWithoutTimeAnswersOneAndRestoresTheLedRegister) {
  StartAndOpen(DeviceIdOf(ambr_AmbriL));
  regs().Poke(AMBR_LED_CTRL, 0x12345678);
  EXPECT_EQ(NalBlinkAdapterLeds(handle(), 0, 100), NAL_INVALID_PARAMETER);
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x12345678u);
  // Toggled on the virtual clock, then restored.
  const u64 before = sim::Clock::Get().NowNs();
  // A time of 1 takes at least one second, but on the virtual clock, so the test itself does not
  // wait.
  EXPECT_EQ(NalBlinkAdapterLeds(handle(), 1, 250), NAL_SUCCESS);
  EXPECT_GE(sim::Clock::Get().NowNs() - before, 1'000'000'000u);
  EXPECT_EQ(regs().Peek(AMBR_LED_CTRL), 0x12345678u);
}

// The later chipset models reach their LED words through the platform flash
// and write their PHY through the PHY-specific routine.
TEST_F(AmbriModuleTest, ChipsetBlinkMapsTheFlashOnTheLaterModelsOnly) {
  for (auto [type, later] : {std::pair{ambr_AmbriO, false}, std::pair{ambr_AmbriR, true}}) {
    StartAndOpen(DeviceIdOf(type));
    ASSERT_EQ(adapter()->InitFlags & NAL_AMBRI_INIT_NVM_ACCESS, 0u);
    // A time of 0 is refused, yet the preparation before the blink has already run, which lets the
    // test look at the flash mapping and the PHY routine without blinking.
    EXPECT_EQ(NalBlinkAdapterLeds(handle(), 0, 100), NAL_INVALID_PARAMETER);
    const u32 flash_flags = NAL_AMBRI_INIT_NVM_ACCESS | NAL_AMBRI_INIT_FLASH;
    EXPECT_EQ((adapter()->InitFlags & flash_flags) == flash_flags, later) << type;
    EXPECT_EQ(adapter()->FlashInfo.VirtualAddress != 0, later) << type;
    EXPECT_EQ(hw()->phy.ops.write_reg == ambr_write_phy_reg_dn, later) << type;
    CloseMachine();
  }
}

TEST_F(AmbriModuleTest, AdapterMacAddressComesFromReceiveAddressZeroAfterAReload) {
  StartMachine(
      nlohmann::json{{"device_id", DeviceIdOf(ambr_AmbriZ)}, {"mac_address", "02:7E:57:12:34:56"}});
  ASSERT_EQ(Open(), NAL_SUCCESS);
  // Receive address zero is wiped so that the address can only come back through the reload from
  // the NVM.
  regs().Poke(AMBR_RAL(0), 0);
  regs().Poke(AMBR_RAH(0), 0);
  u8 address[6] = {};
  ASSERT_EQ(NalReadAdapterMacAddress(handle(), address), NAL_SUCCESS);
  const u8 expected[6] = {0x02, 0x7E, 0x57, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(address, expected, 6), 0);
  EXPECT_EQ(std::memcmp(hw()->mac.perm_addr, expected, 6), 0);
}

}  // namespace
}  // namespace ambrimodule

namespace ambrimodule {
namespace {

// ---- Indirect and configuration-space register paths ----

TEST_F(AmbriModuleTest, IndirectAccessIsPlainOutsideTheChipsetModels) {
  StartAndOpen(DeviceIdOf(ambr_AmbriI));
  model().function().SetTracing(true);
  ASSERT_EQ(_NalAmbriWriteMacRegisterIndirect(handle(), AMBR_FC_TX_TIMER, 0x55), NAL_SUCCESS);
  u32 value = 0;
  ASSERT_EQ(_NalAmbriReadMacRegisterIndirect(handle(), AMBR_FC_TX_TIMER, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x55u);
  // 0x5B64 belongs to the chipset models' indirect window; a plain access must not write it, even
  // though the value round-trips.
  EXPECT_FALSE(Wrote(Writes(), 0x5B64));
}

TEST_F(AmbriModuleTest, IndirectWindowThatNeverCompletesTimesOut) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO));
  // The stuck bit keeps the window from ever reporting completion; both directions must give up
  // with a timeout instead of polling on.
  regs().InjectFault(0x5B60, {.stuck_at_0 = 0x4});  // the done bit never sets
  u32 value = 0;
  EXPECT_EQ(_NalAmbriReadMacRegisterIndirect(handle(), 0x10, &value), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalAmbriWriteMacRegisterIndirect(handle(), 0x10, 1), NAL_TIMEOUT_ERROR);
}

TEST_F(AmbriModuleTest, ConfigurationWindowExistsOnlyWhereTheModelsHaveIt) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  // The types with the window are not one range: 61 and 62 have none although 60 and 64 do.
  for (NAL_MAC_TYPE mac : {50u, 53u, 61u, 62u}) {
    adapter()->MacType = mac;
    EXPECT_EQ(_NalAmbriConfigurePciIoCsrAccess(handle()), NAL_RESOURCE_NOT_AVAILABLE) << mac;
  }
  EXPECT_FALSE(_NalAmbriIsPciIoCsrAccessAllowed(handle()));
  for (NAL_MAC_TYPE mac : {54u, 56u, 60u, 64u, 70u}) {
    adapter()->MacType = mac;
    EXPECT_EQ(_NalAmbriConfigurePciIoCsrAccess(handle()), NAL_SUCCESS) << mac;
  }
  EXPECT_EQ(adapter()->CsrConfigWindow.AddressRegister, 38u);
  EXPECT_EQ(adapter()->CsrConfigWindow.DataRegister, 39u);
  EXPECT_EQ(adapter()->CsrConfigWindow.EnableMask, 0x80000000u);
}

}  // namespace
}  // namespace ambrimodule

namespace ambrimodule {
namespace {

// ---- Link modes ----

TEST_F(AmbriModuleTest, LinkModeFieldSelectsCopperSgmiiSerdesOrBackplane) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA));
  struct Case {
    NAL_LINK_MODE mode;
    u32 field;
    NAL_LINK_MODE read_back;
  };
  const Case cases[] = {
      {2, 0x0, 2}, {3, 0x2, 3}, {4, 0x3, 4}, {5, 0x1, 5}, {26, 0x0, 2}, {0, 0x0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Both bits of the field start set, so a mode coded 0 passes only if the old field is cleared.
    // Modes 26 and 0 share code 0 with copper and therefore read back as 2.
    regs().Poke(AMBR_CTRL_EXT, 0x00C00000);
    ASSERT_EQ(_NalAmbriSetLinkMode(handle(), c.mode), NAL_SUCCESS);
    EXPECT_EQ((regs().Peek(AMBR_CTRL_EXT) >> 22) & 3, c.field);
    EXPECT_EQ(NalGetLinkMode(handle()), c.read_back);
  }
  EXPECT_STREQ(NalGetLinkModeName(3), "SGMII");
  u32 modes[4] = {}, count = 4;
  ASSERT_EQ(NalGetSupportedLinkMode(handle(), modes, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(modes[3], 5u);
}

TEST_F(AmbriModuleTest, EarlyServerModelsChangeOnlyTheLinkModeField) {
  StartAndOpen(DeviceIdOf(ambr_AmbriY));
  model().function().SetTracing(true);
  ASSERT_EQ(_NalAmbriSetLinkMode(handle(), 4), NAL_SUCCESS);
  const std::vector<sim::AccessRecord> writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, AMBR_CTRL_EXT);
  EXPECT_EQ((writes[0].value >> 22) & 3, 3u);
  // No backplane below AmbriAA.
  EXPECT_EQ(_NalAmbriSetLinkMode(handle(), 5), NAL_INVALID_PARAMETER);
  // AmbriY lists three modes, one fewer than AmbriAA, as it has no backplane, so room for 3 is
  // enough.
  u32 modes[4] = {}, count = 3;
  ASSERT_EQ(NalGetSupportedLinkMode(handle(), modes, &count), NAL_SUCCESS);
  EXPECT_EQ(count, 3u);
}

TEST_F(AmbriModuleTest, ModelsBelowTheServerGroupHaveNoLinkModes) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO));
  // The module answers Unknown; the library then names the media (copper).
  EXPECT_EQ(_NalAmbriGetLinkMode(handle()), 0u);
  EXPECT_EQ(NalGetLinkMode(handle()), 2u);
  EXPECT_EQ(_NalAmbriSetLinkMode(handle(), 2), NAL_FEATURE_NOT_SUPPORTED);
  u32 modes[4] = {}, count = 4;
  EXPECT_EQ(_NalAmbriGetSupportedLinkMode(handle(), modes, &count), NAL_FEATURE_NOT_SUPPORTED);
}

}  // namespace
}  // namespace ambrimodule
