// The Ambri module's model decision, open, release and operations table,
// through the library's real open on the simulated machine.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "port_io_standin.h"
#include "ambri_module_fixture.h"
#include "nal_shared_slots.h"
#include "nal_slot_rows.h"
#include "nalmodule.h"
#include "sim/models/ambri_pci.h"


namespace ambrimodule {
namespace ambri_module_open_test {
namespace {

PCI_DEVICE ImageOf(u16 vendor, u16 device) {
  PCI_DEVICE image = {};
  const NAL_PCI_IDS ids = {vendor, device, nalids::kVendorId, 1, 0};
  _NalPciDeviceFromIds(&ids, &image);
  return image;
}

// How a register read and a write through the table reach the model:
// "config" through the configuration window, "io" through the I/O BAR,
// "mmio" through the register BAR, "none" when the model sees nothing;
// with the read's answer.
struct RegisterPath {
  NAL_STATUS status;
  std::string read, write;
  bool operator==(const RegisterPath&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RegisterPath& p) {
  return os << "status 0x" << std::hex << p.status << std::dec << ", read " << p.read << ", write "
            << p.write;
}
std::string PathOf(const std::vector<sim::AccessRecord>& trace) {
  bool config = false, io = false, mmio = false;
  for (const sim::AccessRecord& r : trace) {
    if (r.kind == sim::AccessKind::kConfigRead || r.kind == sim::AccessKind::kConfigWrite) {
      config = true;
    } else if (r.bar == sim::ambri::kIoBar) {
      io = true;
    } else if (r.bar == sim::ambri::kRegisterBar) {
      mmio = true;
    }
  }
  return config ? "config" : io ? "io" : mmio ? "mmio" : "none";
}

// ---- Model decision ----

TEST(AmbriMacIdTest, EveryDeviceIdOfEveryTypeMapsToItsNalMacType) {
  constexpr NAL_MAC_TYPE kExpected[ambr_num_macs] = {
      0,  1,  3,  6,  7,  8,  8,  8,  8,  11, 11, 13, 13, 20, 20, 30, 31, 31, 40, 50,
      51, 52, 53, 54, 55, 57, 58, 59, 60, 61, 62, 64, 65, 67, 68, 69, 70, 63, 67,
  };
  for (u32 type = 1; type < ambr_num_macs; type++) {
    for (u32 n = 0; n < nalids::kAmbriDeviceIdCount[type]; n++) {
      PCI_DEVICE image = ImageOf(nalids::kVendorId, nalids::AmbriDeviceId(type, n));
      struct ambr_hw hw = {};
      EXPECT_EQ(_NalAmbriGetMacIdFromPci(&image, &hw), kExpected[type]) << type << "/" << n;
      EXPECT_EQ(hw.mac.type, static_cast<ambr_mac_type>(type));
      EXPECT_EQ(hw.device_id, nalids::AmbriDeviceId(type, n));
      EXPECT_EQ(_NalAmbriGetMacIdFromPci(&image, nullptr), kExpected[type]);
    }
  }
}

TEST(AmbriMacIdTest, UnknownDevicesAndOtherVendorsAreNotSupported) {
  // One past the last ID of a block, below the family's range, and a
  // family ID under another vendor.
  const u16 past_block = nalids::AmbriDeviceId(ambr_AmbriA, nalids::kAmbriDeviceIdCount[1]);
  PCI_DEVICE unknown = ImageOf(nalids::kVendorId, past_block);
  EXPECT_EQ(_NalAmbriGetMacIdFromPci(&unknown, nullptr), 0u);
  EXPECT_FALSE(_NalAmbriIsAdapterSupported(&unknown));
  PCI_DEVICE below = ImageOf(nalids::kVendorId, 0x1000);
  EXPECT_FALSE(_NalAmbriIsAdapterSupported(&below));
  PCI_DEVICE other_vendor = ImageOf(0x1234, DeviceIdOf(ambr_AmbriZ));
  EXPECT_FALSE(_NalAmbriIsAdapterSupported(&other_vendor));
  EXPECT_FALSE(_NalAmbriIsAdapterSupported(nullptr));
  PCI_DEVICE good = ImageOf(nalids::kVendorId, DeviceIdOf(ambr_AmbriZ));
  EXPECT_TRUE(_NalAmbriIsAdapterSupported(&good));
}

TEST(AmbriMacIdTest, VirtualFunctionDeviceIdsAreTheFourOfTheTwoVfTypes) {
  u32 count = 0;
  for (u32 id = nalids::kAmbriDeviceIdBase; id < nalids::kAmbriDeviceIdBase + 16 * 39u; id++) {
    if (_NalAmbriIsVirtualFunctionDevice(static_cast<u16>(id))) {
      count++;
      const u32 type = nalids::AmbriMacTypeOf(id);
      EXPECT_TRUE(type == ambr_vf_AmbriZ || type == ambr_vf_AmbriAB) << std::hex << id;
    }
  }
  EXPECT_EQ(count, 4u);
}

// ---- Open and release, per group ----

class AmbriOpenTest : public AmbriModuleTest, public testing::WithParamInterface<Group> {};

TEST_P(AmbriOpenTest, OpensMappedWithTheGroupsMacTypeAndReleases) {
  const Group& group = GetParam();
  StartAndOpen(DeviceIdOf(group.type));
  EXPECT_EQ(NalGetMacType(handle()), group.nal);
  EXPECT_EQ(NalGetModuleNumber(handle()), 0u);

  // The register window is BAR 0, memory mapped; the record is bound to it.
  u64 physical = 0;
  const uintptr_t base = NalGetRegisterBaseAddress(handle(), &physical);
  EXPECT_NE(base, 0u);
  EXPECT_EQ(physical, model().function().BarAddress(sim::ambri::kRegisterBar));
  EXPECT_EQ(hw()->back, handle());
  EXPECT_EQ(hw()->hw_addr, reinterpret_cast<u8*>(base));
  EXPECT_EQ(hw()->device_id, DeviceIdOf(group.type));
  EXPECT_EQ(adapter()->InitFlags & NAL_AMBRI_INIT_CSR_MASK, 0u);

  // Opened stopped, not initialised, with the queue records allocated.
  EXPECT_TRUE(adapter()->ModuleFlag2);
  EXPECT_FALSE(adapter()->ModuleFlag1);
  EXPECT_NE(data()->TxControls, nullptr);
  EXPECT_NE(data()->RxControls, nullptr);
  EXPECT_EQ(adapter()->MaximumPacketSize, 0x4000u);

  // Register access reaches the model through the register BAR.
  model().function().SetTracing(true);
  ASSERT_EQ(NalWriteMacRegister32(handle(), AMBR_FC_TX_TIMER, 0x1234), NAL_SUCCESS);
  const u32 at = group.type == ambr_AmbriA ? ambr_translate_register_AmbriA(0x170) : 0x170;
  EXPECT_EQ(regs().Peek(at), 0x1234u);
  EXPECT_EQ(NalReadMacRegister32Value(handle(), AMBR_FC_TX_TIMER), 0x1234u);
  const std::vector<sim::AccessRecord> trace = model().function().TakeTrace();
  model().function().SetTracing(false);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].kind, sim::AccessKind::kMmioWrite);
  EXPECT_EQ(trace[1].kind, sim::AccessKind::kMmioRead);
  for (const sim::AccessRecord& r : trace) {
    EXPECT_EQ(r.bar, sim::ambri::kRegisterBar);
    EXPECT_EQ(r.offset, at);
  }

  // The reset slot stops and restarts the adapter through its registers
  // (a virtual function's reset writes nothing).
  model().function().SetTracing(true);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(Writes().empty());
  model().function().SetTracing(false);

  // The MSI-X window only where the model has one.
  const bool msix = group.nal >= NAL_AMBRIY || group.nal == NAL_AMBRIL;
  EXPECT_EQ(NalGetMsixRegisterSpaceSize(handle()), msix ? 0x4000u : 0u);

  EXPECT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_FALSE(_NalIsHandleValid(handle()));
}

TEST_P(AmbriOpenTest, QueueCountsFollowTheModel) {
  const Group& group = GetParam();
  StartAndOpen(DeviceIdOf(group.type));
  struct Counts {
    u32 tx, rx;
  };
  Counts expected = {1, 1};
  switch (group.nal) {
    case 20:
    case 30:
    case 40:
      expected = {2, 1};
      break;
    case 31:
      expected = {2, 2};
      break;
    case 61:
    case 68:
    case 70:
      expected = {4, 4};
      break;
    case 62:
      expected = {16, 16};
      break;
    case 64:
      expected = {8, 8};
      break;
    default:
      break;
  }
  EXPECT_EQ(data()->TxQueueCount, expected.tx);
  EXPECT_EQ(data()->RxQueueCount, expected.rx);
}

// ---- What the installer fills, per group ----

#define S(Member) NAL_SLOT_##Member

// The slots each area's part fills, by the groups that have them (no
// group: every group), as the real open leaves the table.
const std::vector<naltest::SlotRow>& InstalledRows() {
  static const std::vector<naltest::SlotRow> rows = {
      {"lifecycle, register access and identity",
       {},
       naltest::JoinSlots({naltest::LifecycleSlots(),
                           {S(SetLed),
                            S(ReadAdapterMacAddress),
                            S(BlinkAdapterLeds),
                            S(InstallFamily),
                            S(GetHardwareInfoRecord),
                            S(GetExtendedInterruptMask),
                            S(FamilyQuery249),
                            S(GetModuleNumber)}})},
      {"PHY",
       {},
       {S(GetPhyAddress), S(GetPhyId), S(ReadPhyRegister16), S(ReadPhyRegister16Ex),
        S(WritePhyRegister16), S(WritePhyRegister16Ex), S(ReadI2CEeprom8), S(WriteI2CEeprom8),
        S(SetPhyAddress)}},
      {"link",
       {},
       {S(ResetLink), S(GetLinkState), S(GetLinkSettings), S(GetFlowControlPauseTime),
        S(SetFlowControlPauseTime), S(GetLinkCapabilities), S(HasLinkStatusChanged),
        S(GetMediaClass), S(GetMediaType), S(SetLineLoopback), S(GetLinkMode), S(SetLinkMode),
        S(GetSupportedLinkMode)}},
      {"transmit and receive",
       {},
       naltest::JoinSlots({naltest::RingSlots(),
                           {S(SetInterrupts),
                            S(GetTransmitResourceCountOnQueue),
                            S(GetTransmitBufferAddress),
                            S(GetReceiveBufferAddress),
                            S(ReturnReceiveDescriptor),
                            S(LoadPackets),
                            S(TransmitPackets),
                            S(SetOffloadMode)}})},
      {"statistics and FIFO",
       {},
       {S(GetAdapterStatistics), S(ClearAdapterStatistics), S(UpdatePacketCounters),
        S(GetHwStatFailures), S(GetFifoSize), S(GetMaximumPacketSize), S(ReadFifo32),
        S(WriteFifo32), S(GetFifoRegion)}},
      {"receive filters",
       {},
       {S(SetReceiveAddress), S(GetReceiveAddress), S(IsVlanIdEnabled), S(EnableVlanFiltering),
        S(GetReceiveAddressCount), S(SetStoreBadPacket), S(SetPromiscuousMode),
        S(SetAdapterMacAddress), S(IsReceiveAddressPresent)}},
      {"offloads",
       {},
       {S(UpdateOffloadModeCapabilities), S(GetMaxIpSecSaCount), S(GetUsedIpSecSaCount),
        S(ConfigureBcn), S(SetTransmitContext)}},
      {"NVM",
       {},
       {S(GetShadowRamSize),
        S(CalculateEepromSizeWord),
        S(UpdateEepromSizeWord),
        S(VerifyEepromSizeWord),
        S(IsEepromPresent),
        S(ReadShadowRam16),
        S(ReadShadowRamBuffer16),
        S(WriteShadowRam16),
        S(UpdateShadowRamSwChecksum),
        S(VerifyShadowRamSwChecksum),
        S(CalculateShadowRamSwChecksum),
        S(UpdateEepromImageChecksum),
        S(GetEepromImageChecksumKind),
        S(WriteShadowRamImage),
        S(WriteShadowRamImageKeepConfig),
        S(ManuallyDetectEeprom),
        S(EraseEeprom),
        S(ReadPbaString),
        S(GetLanPortNumber),
        S(ReadMacAddressFromEeprom),
        S(WriteMacAddressToEeprom),
        S(GetNvmVersionString)}},
      {"flash", {}, {S(GetFlashBaseAddress), S(GetFlashSize),
                     S(GetFlashId),          S(GetFlashInfo),
                     S(FlashWriteEnable),    S(FlashWriteDisable),
                     S(WriteFlash32),        S(WriteFlash16),
                     S(WriteFlash8),         S(EraseFlashImage),
                     S(EraseFlashRegion),    S(WriteFlashImage),
                     S(VerifyFlash),         S(GetEepromFlashSize),
                     S(GetVerifyOffset),     S(SerialFlashWriteStatusRegister),
                     S(MapAndIdFlash),       S(ReadFlash8),
                     S(ReadFlash16),         S(ReadFlash32)}},
      {"virtual functions",
       {},
       {S(SendMessageToVirtualDevice), S(ReceiveMessageFromVirtualDevice)}},
      {"statistics and FIFO", {"AmbriAA", "AmbriAD", "AmbriAF"}, {S(ReadFifo32Ex)}},
      {"receive filters",
       {"AmbriAA", "AmbriAD", "AmbriAF"},
       {S(GetRssHwSpecs), S(GetRssRedirectionTableEntry), S(SetWakeUpFilters), S(ClearWakeUpStatus),
        S(GetWakeUpStatus)}},
      {"NVM", {"AmbriAA", "AmbriAD", "AmbriAF"}, {S(WriteShadowRamImageToBuffer)}},
      {"link", {"AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"}, {S(EnableK1)}},
      {"statistics and FIFO",
       {"AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {S(GetDescriptorCacheSize), S(GetDescriptorCacheRange), S(ReadDescriptorCache32),
        S(ConfigureFifoAccess)}},
      {"receive filters",
       {"AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {S(SetQuepartMode), S(GetQuepartCapabilities)}},
      {"NVM",
       {"AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {S(ReadETrackId), S(WriteETrackId)}},
      {"lifecycle, register access and identity", {"AmbriAD", "AmbriAF"}, {S(BlinkAdapterLedsEx)}},
      {"link",
       {"AmbriAD", "AmbriAF"},
       {S(SetEeeSetting), S(GetEeeSetting), S(SetEeeDefaults), S(EnableEee)}},
      {"NVM",
       {"AmbriAD", "AmbriAF"},
       {S(UpdateFlashImageChecksum), S(GetInvmVersionString), S(LoadFirmware),
        S(GetFirmwareVersionString), S(GetFirmwareStatus)}},
      {"flash",
       {"AmbriAD", "AmbriAF"},
       {S(GetFlashProgrammingMode), S(IsFlashModuleSupported), S(GetFlashModuleSize),
        S(ReadFlashModule), S(UpdateFlashModule), S(WriteFlashRegion)}},
      {"flash modules",
       {"AmbriAD", "AmbriAF"},
       {S(GetFlashModuleSizeFromBuffer), S(GetModuleFromComboImage), S(GetFlashModulePointerOffset),
        S(GetFlashModuleOffset), S(ReadFlashImage), S(WriteSharedFlashImageEx),
        S(AcquireFlashOwnership), S(ReleaseFlashOwnership), S(VerifyNvm), S(VerifyNvmModule)}},
      {"flash", {"AmbriAD"}, {S(IsFlashModuleSigned)}},
      {"flash modules", {"AmbriAF"}, {S(Reserved131)}},
      {"receive filters", {"AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"}, {S(GetMaxFilterCount)}},
      {"statistics and FIFO", {"AmbriZ"}, {S(EnableMultiplePacketBuffers)}},
      {"virtual functions",
       {"AmbriZ"},
       {S(GetVfConfigurationDword), S(EnableVirtualDevices), S(GetVirtualDeviceList),
        S(GetNumOfSupportedVfs)}},
      {"lifecycle, register access and identity",
       {"AmbriL", "AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {S(GetMsixCapability)}},
      {"PHY",
       {"AmbriL", "AmbriY", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {S(CheckIfPhyResetIsBlocked)}},
      {"lifecycle, register access and identity",
       {"AmbriI", "AmbriK", "AmbriL", "AmbriN", "AmbriO", "AmbriY", "AmbriZ", "AmbriAA", "AmbriAD",
        "AmbriAF"},
       {S(GetMsiCapability)}},
      {"time sync",
       {"AmbriL", "AmbriZ", "AmbriAA", "AmbriAD", "AmbriAF"},
       {S(VerifyTimesyncTimestamps), S(GetTimesyncClock), S(GetTimesyncTxTimestamp),
        S(GetTimesyncRxTimestamp), S(CheckTimesyncTxTimestamp), S(CheckTimesyncRxTimestamp),
        S(SetTimesyncIncrement), S(SetTimesyncTargetTime), S(SetTimesyncTickPeriod),
        S(AdjustTimesyncClock)}},
      {"time sync", {"AmbriL", "AmbriZ", "AmbriAA"}, {S(GetTimesyncRxSequenceId)}},
  };
  return rows;
}

// Filled only under init flags the open here does not pass (the PCI I/O
// window, base-driver mode, NVM access) or on models outside these groups.
const std::vector<u32> kOptionalSlots = {
    S(IsPciIoCsrAccessAllowed),
    S(GetBaseDriverFlashOffset),
    S(DetectOtp),
    S(IsOtpAvailable),
    S(GetOtpSize),
    S(ReadOtp32),
    S(WriteOtp32),
    S(ReadOtp),
    S(WriteOtp),
    S(GetOtpLockBit),
    S(SetOtpLockBit),
    S(GetOtpProtectionStatus),
    S(GetAvailableOtpSize),
    S(WriteOtpSecondStage),
    S(ReadMphyRegister),
    S(WriteMphyRegister),
    S(ApplyMphyNvmSettings),
    S(ApplyMphyGbeSettings),
    S(SetMphyGbeMode),
    S(GetEeeAdvertisement),
    S(SetJumboFramesWorkaround),
    S(CheckOverheating),
    S(GetThermalSensorStatus),
    S(ReadThermalData),
};

#undef S

TEST_P(AmbriOpenTest, TheOpenFillsEverySlotOfTheGroupsAreas) {
  const Group& group = GetParam();
  StartAndOpen(DeviceIdOf(group.type), NAL_AMBRI_INIT_TXRX);
  naltest::ExpectInstalledSlots(adapter()->NalInterface, group.name, InstalledRows(),
                                kOptionalSlots);
}

INSTANTIATE_TEST_SUITE_P(Groups, AmbriOpenTest, testing::ValuesIn(kGroups), GroupName);

TEST_F(AmbriModuleTest, SingleQueueVariantsHaveOneQueueEachWay) {
  StartAndOpen(nalids::kAmbriSingleQueueDeviceIds[2]);  // an AmbriAA variant
  EXPECT_EQ(NalGetMacType(handle()), NAL_AMBRIAA);
  EXPECT_EQ(data()->TxQueueCount, 8u);  // outside 20-60 the variant list does not apply

  // The AmbriI variants, on a record of their own.
  NAL_ADAPTER_STRUCTURE bare = {};
  NAL_AMBRI_PRIVATE_DATA private_data = {};
  bare.PrivateData = &private_data;
  bare.MacType = NAL_AMBRII;
  bare.DeviceId = nalids::kAmbriSingleQueueDeviceIds[0];
  _NalAmbriSetQueueCounts(&bare, 0);
  EXPECT_EQ(private_data.TxQueueCount, 1u);
  EXPECT_EQ(private_data.RxQueueCount, 1u);
  bare.DeviceId = DeviceIdOf(ambr_AmbriI);
  _NalAmbriSetQueueCounts(&bare, 0);
  EXPECT_EQ(private_data.TxQueueCount, 2u);
  EXPECT_EQ(private_data.RxQueueCount, 1u);
}

TEST_F(AmbriModuleTest, ContradictoryAccessFlagsAreRefusedBeforeAnyAllocation) {
  StartMachine(DeviceIdOf(ambr_AmbriZ));
  EXPECT_EQ(Open(NAL_AMBRI_INIT_CSR_PCI_IO | NAL_AMBRI_INIT_CSR_PORT_IO), NAL_INVALID_PARAMETER);
  EXPECT_EQ(handle(), nullptr);
}

TEST_F(AmbriModuleTest, UnknownDeviceIsNotClaimedAndItsOpenFails) {
  const u16 past_block = nalids::AmbriDeviceId(ambr_AmbriB, nalids::kAmbriDeviceIdCount[2]);
  StartMachine(past_block);
  NAL_DEVICE_LOCATION location = LocationOf(kAt);
  u32 module = 0xFF;
  EXPECT_FALSE(NalGetModuleNumberFromDeviceLocation(&location, &module));
  EXPECT_NE(Open(), NAL_SUCCESS);
  EXPECT_EQ(handle(), nullptr);
}

TEST_F(AmbriModuleTest, ModuleClaimsTheFamilysDevices) {
  StartMachine(DeviceIdOf(ambr_AmbriAA));
  NAL_DEVICE_LOCATION location = LocationOf(kAt);
  u32 module = 0xFF;
  ASSERT_TRUE(NalGetModuleNumberFromDeviceLocation(&location, &module));
  EXPECT_EQ(module, NAL_MODULE_AMBRI);
  EXPECT_EQ(NalGetMacTypeFromDeviceLocation(&location), NAL_AMBRIAA);
}

TEST_F(AmbriModuleTest, VirtualFunctionDeviceKeepsOnlyTheLowFlagByte) {
  StartAndOpen(DeviceIdOf(ambr_vf_AmbriZ), NAL_AMBRI_INIT_TXRX | 0x1);
  EXPECT_EQ(NalGetMacType(handle()), NAL_AMBRIZ_VF);
  EXPECT_EQ(adapter()->InitFlags, 0x1u);
  // No transmit/receive set-up: the driver-loaded bit stays clear.
  EXPECT_EQ(regs().Peek(AMBR_CTRL_EXT) & (1u << 28), 0u);
  // Its reset touches nothing.
  model().function().SetTracing(true);
  EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(AmbriModuleTest, ReleaseAfterTransmitReceiveOpenClearsTheDriverLoadedBit) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAA), NAL_AMBRI_INIT_TXRX);
  EXPECT_NE(regs().Peek(AMBR_CTRL_EXT) & (1u << 28), 0u);
  EXPECT_EQ(adapter()->InitFlags & NAL_AMBRI_INIT_FLASH, NAL_AMBRI_INIT_FLASH);
  EXPECT_NE(adapter()->OffloadMode.Supported, 0u);
  ASSERT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_CTRL_EXT) & (1u << 28), 0u);
}

// A board whose memory window decodes nothing is reached through the
// register window of configuration space; its release stops the units and
// resets the hardware before the rings go, as for a mapped board.
TEST_F(AmbriModuleTest, ReleaseStopsABoardReachedThroughTheConfigurationWindow) {
  StartMachine(DeviceIdOf(ambr_AmbriAA));
  sim::PciDevice& f = model().function();
  f.ConfigSet(0x04, 2, f.ConfigGet(0x04, 2) & ~0x2u);  // memory space off
  ASSERT_EQ(Open(NAL_AMBRI_INIT_TXRX), NAL_SUCCESS);
  EXPECT_EQ(adapter()->RegisterVirtualAddress, 0u);
  EXPECT_EQ(adapter()->InitFlags & NAL_AMBRI_INIT_CSR_MASK, NAL_AMBRI_INIT_CSR_PCI_IO);
  model().function().SetTracing(true);
  model().function().TakeTrace();
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(handle(), AMBR_CTRL_EXT, &value), NAL_SUCCESS);
  EXPECT_EQ(PathOf(model().function().TakeTrace()), "config");
  model().function().SetTracing(false);
  EXPECT_EQ(value, regs().Peek(AMBR_CTRL_EXT));
  ASSERT_EQ(NalStartAdapter(handle()), NAL_SUCCESS);
  EXPECT_NE(regs().Peek(AMBR_RCTL) & 0x2, 0u);  // receiving into the rings
  EXPECT_NE(regs().Peek(AMBR_CTRL_EXT) & (1u << 28), 0u);
  ASSERT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(AMBR_RCTL) & 0x2, 0u);
  EXPECT_EQ(regs().Peek(AMBR_CTRL_EXT) & (1u << 28), 0u);
}

// The chipset models detect their NVM at a transmit/receive open.
TEST_F(AmbriModuleTest, ChipsetOpenWithTransmitReceiveDetectsTheNvm) {
  StartAndOpen(DeviceIdOf(ambr_AmbriO), NAL_AMBRI_INIT_TXRX | NAL_AMBRI_INIT_NVM_ACCESS);
  EXPECT_NE(adapter()->EepromInfo.Flags & 0x2, 0u);  // detected
}

// AmbriC on a PCI-X bus reaches its flash through the I/O window: each
// access puts the flash address (the flash region above the registers,
// 0x80000 on) into the address port; on a conventional bus the flash
// routines leave the I/O window alone.
TEST_F(AmbriModuleTest, PciXAmbriCReadsTheFlashThroughTheIoWindow) {
  for (bool pcix : {false, true}) {
    SCOPED_TRACE(pcix ? "PCI-X" : "PCI");
    StartMachine(nlohmann::json{{"device_id", DeviceIdOf(ambr_AmbriC)}, {"pcix", pcix}});
    ASSERT_EQ(Open(), NAL_SUCCESS);
    naltest::RoutePortIo(model().pci().io_window(), static_cast<u32>(model().function().BarAddress(sim::ambri::kIoBar)));
    sim::MmioTarget& io = *model().pci().io_window();
    // The address port after an access, 0 when the access left the window alone.
    const auto address_after = [&](auto access) {
      const u32 before = model().pci().io_accesses();
      access();
      return model().pci().io_accesses() != before ? static_cast<u32>(io.Read(0, 4)) : 0u;
    };
    u8 byte = 0;
    const u32 read_address = address_after([&] { (void)NalReadFlash8(handle(), 0x123, &byte); });
    const u32 write_address =
        address_after([&] { (void)NalWriteFlash32(handle(), 0x40, 0x12345678); });
    EXPECT_EQ(read_address, pcix ? 0x80123u : 0u);
    EXPECT_EQ(write_address, pcix ? 0x80040u : 0u);
    naltest::RoutePortIo(nullptr, 0);
    CloseMachine();
  }
}

TEST_F(AmbriModuleTest, OpenWithoutFlashInitLeavesTheFlashFieldsClear) {
  StartAndOpen(DeviceIdOf(ambr_AmbriG));
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0u);
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0u);
  EXPECT_EQ(adapter()->FlashInfo.VirtualAddress, 0u);
}

TEST_F(AmbriModuleTest, DefaultLinkSettingsAdvertiseEveryCopperSpeed) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAF));
  hw()->phy.media_type = ambr_media_type_copper;
  NAL_LINK_SETTINGS settings = {};
  _NalAmbriGetDefaultLinkSettings(adapter(), &settings);
  EXPECT_EQ(settings.Size, NAL_LINK_RECORD_SIZE);
  EXPECT_TRUE(settings.AutoNegEnabled);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x42Fu);
  EXPECT_EQ(settings.ForcedSpeedDuplex, NAL_LINK_VALUE_NONE);
  EXPECT_EQ(settings.LoopbackMode, NAL_LINK_VALUE_NONE);
  // The hardware code keeps 2500 full in bit 7.
  _NalAmbriApplyLinkSettings(&settings, hw());
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0xAF);
  EXPECT_TRUE(hw()->mac.autoneg);

  hw()->phy.media_type = ambr_media_type_fiber;
  _NalAmbriGetDefaultLinkSettings(adapter(), &settings);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, NAL_SPEED_DUPLEX_1000_FULL);
  EXPECT_EQ(settings.ForcedSpeedDuplex, NAL_SPEED_DUPLEX_1000_FULL);
}

// ---- The operations table ----

struct SlotCase {
  NAL_MAC_TYPE nal;
  ambr_mac_type type;
  bool msi, msix, phy_reset_blocked;
};

TEST_F(AmbriModuleTest, InstallerFillsModelDependentSlotsByMacType) {
  const SlotCase cases[] = {
      {1, ambr_AmbriA, false, false, false}, {13, ambr_AmbriH, false, false, false},
      {20, ambr_AmbriI, true, false, false}, {31, ambr_AmbriL, true, true, true},
      {50, ambr_AmbriO, true, false, false}, {61, ambr_AmbriY, true, true, true},
      {70, ambr_AmbriAF, true, true, true},
  };
  StartAndOpen(DeviceIdOf(ambr_AmbriA));
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.nal);
    NAL_ADAPTER_STRUCTURE* a = adapter();
    a->MacType = c.nal;
    a->NalInterface = {};
    _NalAmbriInstallInterface(a, 0);
    const NAL_ADAPTER_INTERFACE& ops = a->NalInterface;
    EXPECT_EQ(ops.GetMsiCapability != nullptr, c.msi);
    EXPECT_EQ(ops.GetMsixCapability != nullptr, c.msix);
    EXPECT_EQ(ops.CheckIfPhyResetIsBlocked != nullptr, c.phy_reset_blocked);
    EXPECT_EQ(ops.ReadMacRegister16, nullptr);
    EXPECT_EQ(ops.WriteMacRegister8, nullptr);
    EXPECT_EQ(ops.ReadMphyRegister, nullptr);
  }
  // Private slot 26 answers 0 in its output word.
  auto zero = reinterpret_cast<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u32*)>(
      adapter()->PrivateInterface->Slots[26]);
  ASSERT_NE(zero, nullptr);
  u32 word = 7;
  EXPECT_EQ(zero(handle(), &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0u);
}

// The power, errata, identity and thermal slots at the edges of their
// MAC-type ranges.
TEST_F(AmbriModuleTest, InstallerFillsThePowerAndIdentitySlotsByMacType) {
  StartAndOpen(DeviceIdOf(ambr_AmbriA));
  for (const NAL_MAC_TYPE mac : {53u, 54u, 55u, 57u, 58u, 59u, 60u, 61u, 64u, 65u, 67u, 68u}) {
    SCOPED_TRACE(mac);
    NAL_ADAPTER_STRUCTURE* a = adapter();
    a->MacType = mac;
    a->NalInterface = {};
    _NalAmbriInstallInterface(a, 0);
    const NAL_ADAPTER_INTERFACE& ops = a->NalInterface;
    EXPECT_EQ(ops.EnableK1 != nullptr, mac >= 54);
    EXPECT_EQ(ops.SetJumboFramesWorkaround != nullptr, mac >= 54 && mac <= 58);
    EXPECT_EQ(ops.ConfigureFifoAccess != nullptr, mac >= 55);
    EXPECT_EQ(ops.EnableEee != nullptr, mac >= 65);
    EXPECT_EQ(ops.SetEeeSetting != nullptr, mac >= 65 && mac != 67);
    EXPECT_EQ(ops.GetEeeAdvertisement != nullptr, mac == 67);
    EXPECT_EQ(ops.ReadETrackId != nullptr, mac >= 61);
    EXPECT_EQ(ops.CheckOverheating != nullptr, mac >= 65 && mac <= 67);
    EXPECT_EQ(ops.GetFirmwareStatus != nullptr, mac >= 68);
    EXPECT_EQ(ops.GetNumOfSupportedVfs != nullptr, mac == 62);
    EXPECT_NE(ops.SendMessageToVirtualDevice, nullptr);
  }
}

TEST_F(AmbriModuleTest, InstallerChoosesTheRegisterPathByFlags) {
  StartAndOpen(DeviceIdOf(ambr_AmbriZ));
  NAL_ADAPTER_STRUCTURE* a = adapter();
  auto path = [&] {
    model().function().SetTracing(true);
    model().function().TakeTrace();
    u32 value = 0;
    RegisterPath p;
    p.status = NalReadMacRegister32(handle(), AMBR_FC_TX_TIMER, &value);
    p.read = PathOf(model().function().TakeTrace());
    (void)NalWriteMacRegister32(handle(), AMBR_FC_TX_TIMER, 0x55);
    p.write = PathOf(model().function().TakeTrace());
    model().function().SetTracing(false);
    return p;
  };
  const RegisterPath mmio = {NAL_SUCCESS, "mmio", "mmio"};
  // The module's open maps no I/O window here: the port routines refuse
  // without an access.
  const RegisterPath io = {NAL_IO_FAILURE, "none", "none"};

  _NalAmbriInstallInterface(a, NAL_AMBRI_INIT_CSR_PORT_IO);
  EXPECT_EQ(path(), io);

  // The PCI I/O window on the models that have it (not AmbriZ, not AmbriO).
  _NalAmbriInstallInterface(a, NAL_AMBRI_INIT_CSR_PCI_IO);
  EXPECT_EQ(path(), mmio);
  a->MacType = NAL_AMBRIO;
  _NalAmbriInstallInterface(a, NAL_AMBRI_INIT_CSR_PCI_IO);
  EXPECT_EQ(path(), mmio);
  a->MacType = NAL_AMBRIZ;

  // Base-driver mode asks the network driver, of which there is none here:
  // the model sees nothing.
  _NalAmbriInstallInterface(a, NAL_AMBRI_INIT_FORCE_BASE_DRIVER);
  const RegisterPath base_driver = path();
  EXPECT_EQ(base_driver.read, "none");
  EXPECT_EQ(base_driver.write, "none");
  EXPECT_NE(base_driver.status, NAL_SUCCESS);
  EXPECT_NE(base_driver.status, NAL_IO_FAILURE);

  // NalSetRegisterAccessMethod(1, 0) installs port I/O on a mapped adapter
  // and leaves the stored flags alone.
  _NalAmbriInstallInterface(a, a->InitFlags);
  EXPECT_EQ(path(), mmio);
  EXPECT_EQ(NalSetRegisterAccessMethod(handle(), 1, 0), NAL_SUCCESS);
  EXPECT_EQ(path(), io);
  EXPECT_EQ(a->InitFlags & NAL_AMBRI_INIT_CSR_MASK, 0u);
  EXPECT_EQ(NalSetRegisterAccessMethod(handle(), 0, 0), NAL_SUCCESS);
  EXPECT_EQ(path(), mmio);

  // AmbriAA opened through the window reaches the registers through the
  // configuration space.
  CloseMachine();
  StartAndOpen(DeviceIdOf(ambr_AmbriAA), NAL_AMBRI_INIT_CSR_PCI_IO);
  EXPECT_EQ(path(), (RegisterPath{NAL_SUCCESS, "config", "config"}));
}

}  // namespace
}  // namespace ambri_module_open_test
}  // namespace ambrimodule
