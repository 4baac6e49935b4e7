// The Dovra module's open: the MAC type from configuration headers, the
// access-mode decision, the refusals and the release of every partial open,
// the DovraC semaphore probe, the flash address, the bookkeeping, the
// offload-capability word, the operations table and register access.
#include <cstring>

#include "port_io_standin.h"
#include "dovra_module_fixture.h"
#include "nal_shared_slots.h"
#include "nal_slot_rows.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "naldebug.h"
#include "nalmodule.h"
#include "nalpci.h"
#include "osl/testing.h"


namespace dovramodule {
namespace {

namespace ids = nalids::dovra;
constexpr u32 kStatus = 0x8;
constexpr u32 kLedCtl = 0x200;

// A configuration header image with the five identifiers.
PCI_DEVICE Header(u16 vendor, u16 device, u8 revision = 1) {
  PCI_DEVICE image = {};
  u8* bytes = reinterpret_cast<u8*>(&image);
  std::memcpy(bytes + NAL_PCI_VENDOR_ID_OFFSET, &vendor, 2);
  std::memcpy(bytes + NAL_PCI_DEVICE_ID_OFFSET, &device, 2);
  bytes[NAL_PCI_REVISION_ID_OFFSET] = revision;
  const u16 subsystem = 0x0001;
  std::memcpy(bytes + NAL_PCI_SUBSYSTEM_VENDOR_ID_OFFSET, &vendor, 2);
  std::memcpy(bytes + NAL_PCI_SUBSYSTEM_ID_OFFSET, &subsystem, 2);
  return image;
}

TEST(DovraMacType, FromConfigurationHeaders) {
  struct Case {
    const char* name;
    u16 vendor;
    u16 device;
    NAL_MAC_TYPE mac;
  } cases[] = {
      {"DovraA", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraA, 3), NAL_DOVRAA},
      {"DovraB", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraB, 18), NAL_DOVRAB},
      {"DovraC (type 4)", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraC, 0),
       NAL_DOVRAC},
      {"DovraD", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraD, 0), NAL_DOVRAD},
      {"DovraE", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraE, 7), NAL_DOVRAE},
      {"DovraF", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraF, 13), NAL_DOVRAF},
      {"DovraB VF", nalids::kVendorId, DOVRA_DEVICE_B_VF[1], NAL_DOVRA_VF},
      {"DovraC VF", nalids::kVendorId, DOVRA_DEVICE_C_VF[0], NAL_DOVRA_VF},
      {"DovraF VF", nalids::kVendorId, nalids::DovraDeviceId(dovra_mac_DovraF_vf, 1), NAL_DOVRA_VF},
      {"a foreign vendor", 0x1234, ids::kACopper, NAL_DOVRA_MAC_NONE},
      {"beyond a type's block", nalids::kVendorId,
       nalids::DovraDeviceId(dovra_mac_DovraC, nalids::kDovraDeviceIdCount[dovra_mac_DovraC]),
       NAL_DOVRA_MAC_NONE},
      {"another family", nalids::kVendorId, nalids::kJorvaDeviceId, NAL_DOVRA_MAC_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PCI_DEVICE image = Header(c.vendor, c.device);
    EXPECT_EQ(_NalDovraGetMacTypeFromPci(&image), c.mac);
    EXPECT_EQ(_NalDovraIsAdapterSupported(&image), c.mac != 0 ? TRUE : FALSE);
  }
}

TEST(DovraDeviceSets, TheVirtualFunctionSetHoldsEveryVfIdOfTheTable) {
  u32 vf_ids = 0;
  for (u32 type : {3u, 5u, 9u, 10u, 11u}) {
    for (u32 n = 0; n < nalids::kDovraDeviceIdCount[type]; n++) {
      EXPECT_TRUE(_NalDovraIsVirtualFunctionDevice(nalids::DovraDeviceId(type, n))) << type;
      vf_ids++;
    }
  }
  EXPECT_EQ(vf_ids, std::size(DOVRA_DEVICE_VF));
  EXPECT_FALSE(_NalDovraIsVirtualFunctionDevice(ids::kBBackplane[0]));
}

// ---- Per model ----

class DovraOpenModelTest : public DovraModuleTest, public testing::WithParamInterface<Model> {};

TEST_P(DovraOpenModelTest, OpensWithItsRecordBookkeepingAndWindows) {
  const Model& m = GetParam();
  StartAndOpen(m.device_id);
  NAL_ADAPTER_STRUCTURE* a = adapter();
  EXPECT_EQ(a->MacType, m.mac);
  EXPECT_EQ(NalGetModuleNumber(handle()), 3u);
  EXPECT_EQ(a->RegisterPhysicalAddress, function().BarAddress(sim::dovra::kRegisterBar));
  EXPECT_EQ(a->MsixPhysicalAddress, function().BarAddress(sim::dovra::kMsixBar));
  EXPECT_NE(a->MsixVirtualAddress, 0u);
  EXPECT_EQ(NalGetMsixRegisterSpaceSize(handle()), 16384u);
  EXPECT_EQ(a->IoBaseAddress, static_cast<u32>(function().BarAddress(sim::dovra::kIoBar)));
  EXPECT_EQ(NalGetIoBaseAddress(handle()), a->IoBaseAddress);
  u64 physical = 0;
  EXPECT_EQ(NalGetRegisterBaseAddress(handle(), &physical), a->RegisterVirtualAddress);
  EXPECT_EQ(physical, a->RegisterPhysicalAddress);

  struct dovra_hw* h = hw();
  EXPECT_EQ(h->back, a);
  EXPECT_EQ(h->hw_addr, reinterpret_cast<u8*>(a->RegisterVirtualAddress));
  EXPECT_EQ(h->device_id, m.device_id);
  EXPECT_EQ(h->vendor_id, nalids::kVendorId);
  EXPECT_TRUE(h->adapter_stopped);
  EXPECT_TRUE(h->fc.disable_fc_autoneg);
  EXPECT_EQ(h->phy.smart_speed, 2u);
  EXPECT_TRUE(h->force_full_reset);
  EXPECT_TRUE(h->allow_unsupported_sfp);
  EXPECT_EQ(a->SideBandAccessSupported, m.mac == NAL_DOVRAE || m.mac == NAL_DOVRAF);

  // Bookkeeping: the queue counts the hardware code reports, the packet
  // buffers and the descriptor caches of the model.
  NAL_DOVRA_PRIVATE_DATA* d = data();
  EXPECT_EQ(d->TxQueueCount, dovra_get_num_of_tx_queues(h));
  EXPECT_EQ(d->RxQueueCount, dovra_get_num_of_rx_queues(h));
  EXPECT_NE(d->TxQueues, nullptr);
  EXPECT_NE(d->RxQueues, nullptr);
  EXPECT_EQ(d->TxPacketBufferSize, m.mac == NAL_DOVRAA ? 0x50000u : 0x28000u);
  EXPECT_EQ(d->RxPacketBufferSize, m.mac >= NAL_DOVRAC ? 0x60000u : 0x80000u);
  if (m.mac == NAL_DOVRAA) {
    EXPECT_EQ(d->TxDescriptorCacheSize, 1024 * d->TxQueueCount);
    EXPECT_EQ(d->RxDescriptorCacheSize, 1024 * d->RxQueueCount);
  } else {
    EXPECT_EQ(d->TxDescriptorCacheSize, 0x14000u);
    EXPECT_EQ(d->RxDescriptorCacheSize, 0x870u);
  }
  EXPECT_LE(a->MaximumPacketSize, 16384u);
  EXPECT_NE(a->MaximumPacketSize, 0u);
  // Opened without transmit and receive: the driver-loaded bit stays clear.
  EXPECT_EQ(regs().Peek(0x18) & (1u << 28), 0u);

  // The default link settings follow the link capabilities.
  u32 speeds = 0;
  bool autoneg = false;
  dovra_get_link_capabilities(h, &speeds, &autoneg);
  const NAL_LINK_SETTINGS& s = a->LinkSettings;
  EXPECT_EQ(s.Size, 36u);
  EXPECT_EQ(s.AutoNegEnabled, autoneg ? TRUE : FALSE);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, autoneg ? speeds : 0xFFFFu);
  EXPECT_EQ(s.ForcedSpeedDuplex, autoneg ? 0xFFFFu : speeds);
  EXPECT_EQ(s.LoopbackMode, 0u);
}

// A board whose link does not autonegotiate forces its speeds by default.
TEST_F(DovraModuleTest, DefaultLinkSettingsOfABoardThatForcesItsSpeed) {
  StartAndOpen(ids::kDeviceBXaui);
  u32 speeds = 0;
  bool autoneg = true;
  dovra_get_link_capabilities(hw(), &speeds, &autoneg);
  ASSERT_FALSE(autoneg);
  ASSERT_NE(speeds, 0u);
  const NAL_LINK_SETTINGS& s = adapter()->LinkSettings;
  EXPECT_EQ(s.AutoNegEnabled, FALSE);
  EXPECT_EQ(s.ForcedSpeedDuplex, speeds);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 0xFFFFu);
}

TEST_P(DovraOpenModelTest, TransmitReceiveOpenSetsTheDriverLoadedBitAndReleaseClearsIt) {
  StartAndOpen(GetParam().device_id, NAL_DOVRA_INIT_TXRX);
  EXPECT_NE(regs().Peek(0x18) & (1u << 28), 0u);
  NalReleaseAdapter(handle());
  EXPECT_EQ(regs().Peek(0x18) & (1u << 28), 0u);
}

// Release without transmit/receive use neither stops nor resets the adapter:
// what was programmed stays.
TEST_P(DovraOpenModelTest, ReleaseWithoutTransmitReceiveLeavesTheAdapterAsItWas) {
  StartAndOpen(GetParam().device_id);
  ASSERT_EQ(NalWriteMacRegister32(handle(), kLedCtl, 0x00060504), NAL_SUCCESS);
  const u32 resets = port().device_resets();
  NalReleaseAdapter(handle());
  EXPECT_EQ(port().device_resets(), resets);
  EXPECT_EQ(regs().Peek(kLedCtl), 0x00060504u);
}

// The analog helpers hand the hardware code's result back unchanged.
TEST_F(DovraModuleTest, AnalogRegistersPassTheHardwareResultThrough) {
  StartAndOpen(ids::kACopper);
  u8 value = 0;
  EXPECT_EQ(_NalDovraWriteAnalogRegister8(handle(), 0x07, 0x5A), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraReadAnalogRegister8(handle(), 0x07, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(_NalDovraReadAnalogRegister8(handle(), 0x07, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraWriteAnalogRegister8(nullptr, 0x07, 1), NAL_INVALID_PARAMETER);
  CloseMachine();
  // DovraC has no analog block: the hardware code's "no such operation".
  StartAndOpen(ids::kCCopper[0]);
  EXPECT_EQ(_NalDovraWriteAnalogRegister8(handle(), 0x07, 0x5A),
            static_cast<NAL_STATUS>(DOVRA_NOT_IMPLEMENTED));
  EXPECT_EQ(_NalDovraReadAnalogRegister8(handle(), 0x07, &value),
            static_cast<NAL_STATUS>(DOVRA_NOT_IMPLEMENTED));
}

TEST_P(DovraOpenModelTest, RegisterAccessRefusesEveryDwordNotInsideTheWindow) {
  const u32 size = GetParam().register_size;
  StartAndOpen(GetParam().device_id);
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(handle(), size - 4, &value), NAL_SUCCESS);
  EXPECT_EQ(NalWriteMacRegister32(handle(), size - 4, 0), NAL_SUCCESS);
  for (u32 offset : {size - 3, size - 1, size, size + 4, 0xFFFFFFFFu}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(_NalDovraReadMacRegister32(handle(), offset, &value), NAL_INVALID_MAC_REGISTER);
    EXPECT_EQ(_NalDovraWriteMacRegister32(handle(), offset, 0), NAL_INVALID_MAC_REGISTER);
    EXPECT_EQ(_NalDovraReadMacRegister32Io(handle(), offset, &value), NAL_INVALID_MAC_REGISTER);
  }
  EXPECT_EQ(_NalDovraReadMacRegister32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  // The port-I/O pair without an I/O base.
  adapter()->IoBaseAddress = 0;
  EXPECT_EQ(_NalDovraReadMacRegister32Io(handle(), 0, &value), NAL_IO_FAILURE);
  EXPECT_EQ(_NalDovraWriteMacRegister32Io(handle(), 0, 0), NAL_IO_FAILURE);
}

TEST_P(DovraOpenModelTest, OffloadCapabilityWordByModelAndRevision) {
  const Model& m = GetParam();
  for (u8 revision : {u8{1}, u8{2}}) {
    SCOPED_TRACE(revision);
    StartAndOpen(nlohmann::json{{"device_id", m.device_id}, {"revision", revision}});
    u32 expected = 0x0FFFE05D;
    if (m.mac == NAL_DOVRAA) expected = 0x10205D;
    if (m.mac == NAL_DOVRAB && revision == 2) expected = 0x7FFFE05D;
    if (m.mac == NAL_DOVRAD) expected = 0x5FFFE05D;
    EXPECT_EQ(NalGetOffloadModeCapabilities(handle()), expected);
    EXPECT_EQ(NalGetOffloadCapabilityBit17(handle()), m.mac != NAL_DOVRAA ? TRUE : FALSE);
    // The set-up slot computes the same word again.
    adapter()->OffloadMode.Supported = 0;
    EXPECT_EQ(NalUpdateOffloadModeCapabilities(handle()), NAL_SUCCESS);
    EXPECT_EQ(NalGetOffloadModeCapabilities(handle()), expected);
    CloseMachine();
  }
}

// ---- What the installer fills, per model ----

#define S(Member) NAL_SLOT_##Member

// The slots each area's part fills, by the models that have them (no
// model: every model), as the real open leaves the table.
const std::vector<naltest::SlotRow>& InstalledRows() {
  static const std::vector<naltest::SlotRow> rows = {
      {"lifecycle, register access and flash access",
       {},
       naltest::JoinSlots({naltest::LifecycleSlots(),
                           {S(GetPhyAddress),
                            S(ReadPhyRegister16),
                            S(ReadPhyRegister16Ex),
                            S(WritePhyRegister16),
                            S(WritePhyRegister16Ex),
                            S(GetPhyFirmwareVersion),
                            S(SetInterrupts),
                            S(GetTransmitResourceCountOnQueue),
                            S(EraseFlashImage),
                            S(EraseFlashRegion),
                            S(WriteFlashImage),
                            S(WriteFlashImageEx),
                            S(WriteFlashRegionEx),
                            S(VerifyFlash),
                            S(VerifyNvm),
                            S(VerifyNvmModule),
                            S(SerialFlashWriteStatusRegister),
                            S(InstallFamily),
                            S(GetMsixCapability),
                            S(GetMsiCapability),
                            S(UpdateOffloadModeCapabilities),
                            S(GetModuleNumber)}})},
      {"link",
       {},
       {S(SetLed),
        S(GetPhyId),
        S(ReadI2CEeprom8),
        S(WriteI2CEeprom8),
        S(ReadI2CByte),
        S(ReadI2CCombined),
        S(WriteI2CByte),
        S(WriteI2CCombined),
        S(ReadI2CByteOnChannel),
        S(WriteI2CByteOnChannel),
        S(ResetLink),
        S(GetLinkState),
        S(GetLinkSettings),
        S(GetFlowControlPauseTime),
        S(SetFlowControlPauseTime),
        S(GetLinkCapabilities),
        S(HasLinkStatusChanged),
        S(ReadAdapterMacAddress),
        S(ReadPbaNumber),
        S(ReadPbaString),
        S(GetMediaType),
        S(GetSupportedPhysicalLayer),
        S(GetSfpType),
        S(BlinkAdapterLeds),
        S(SetPhyAddress),
        S(GetReceiveAddressCount),
        S(SetAdapterMacAddress),
        S(GetSupportedLinkMode),
        S(AcquirePhyInterfaceOwnership),
        S(ReleasePhyInterfaceOwnership)}},
      {"statistics",
       {},
       {S(GetSiliconInfo), S(GetMsixCauseMask), S(GetAdapterStatistics), S(ClearAdapterStatistics),
        S(GetFifoSize), S(GetMaximumPacketSize), S(ReadFifo32), S(WriteFifo32), S(GetFifoRegion),
        S(EnableMultiplePacketBuffers), S(GetExtendedInterruptMask), S(SetTransmitContext),
        S(GetDescriptorCacheSize), S(GetDescriptorCacheRange), S(ReadDescriptorCache32)}},
      {"filters",
       {},
       {S(ClearQueueControlFlags), S(GetMaxFilterCount), S(SetReceiveAddress), S(GetReceiveAddress),
        S(IsVlanIdEnabled), S(EnableVlanFiltering), S(SetQuepartMode), S(SetStoreBadPacket),
        S(ConfigureBcn), S(GetQuepartCapabilities), S(SetPromiscuousMode), S(GetRssHwSpecs),
        S(SetupRss), S(GetRssRedirectionTableEntry), S(IsReceiveAddressPresent)}},
      {"time sync", {}, {S(SetInterruptThrottling)}},
      {"transmit and receive",
       {},
       naltest::JoinSlots({naltest::RingSlots(),
                           {S(UpdatePacketCounters),
                            S(GetHwStatFailures),
                            S(GetReceiveQueueInfo),
                            S(GetReceiveQueueInfoOnQueue),
                            S(GetTransmitQueueInfo),
                            S(GetTransmitQueueInfoOnQueue)}})},
      {"offloads",
       {},
       {S(AllocateTxBlastResources), S(LoadPackets), S(LoadPacket), S(TransmitPackets),
        S(TransmitLoadedPacketsOnQueue), S(SetOffloadMode)}},
      {"NVM",
       {},
       {S(GetShadowRamSize),
        S(CalculateEepromSizeWord),
        S(ReadShadowRam16),
        S(ReadShadowRamBuffer16),
        S(WriteShadowRam16),
        S(WriteShadowRamBuffer16),
        S(UpdateShadowRamSwChecksum),
        S(VerifyShadowRamSwChecksum),
        S(CalculateShadowRamSwChecksum),
        S(UpdateEepromImageChecksum),
        S(WriteShadowRamImage),
        S(WriteShadowRamImageKeepConfig),
        S(WriteSharedShadowRamImage),
        S(WriteShadowRamImageToBuffer),
        S(ManuallyDetectEeprom),
        S(ReadETrackId),
        S(WriteETrackId),
        S(GetLanPortNumber),
        S(MapAndIdFlash),
        S(ReadMacAddressFromEeprom),
        S(WriteMacAddressToEeprom),
        S(GetNvmVersionString),
        S(WriteMacAddressToImage),
        S(IsNvmModuleIdSupported),
        S(GetNvmImageType)}},
      {"flash",
       {},
       {S(GetFlashBaseAddress), S(GetFlashSize), S(GetFlashId), S(GetFlashInfo), S(ReadFlash8),
        S(FlashWriteEnable), S(FlashWriteDisable), S(WriteFlash8), S(WriteFlashRegion),
        S(GetEepromFlashSize)}},
      {"lifecycle, register access and flash access",
       {},
       {S(ReadFlash32), S(ReadFlash16), S(WriteFlash32), S(WriteFlash16)}},
      {"link", {"DovraA", "DovraB"}, {S(SetLineLoopback), S(GetLinkMode), S(SetLinkMode)}},
      {"NVM", {"DovraA", "DovraB"}, {S(UpdateEepromSizeWord), S(VerifyEepromSizeWord)}},
      {"time sync", {"DovraD", "DovraE", "DovraF"}, {S(ConfigureVxlanUdpPortHandle)}},
      {"NVM",
       {"DovraD", "DovraE", "DovraF"},
       {S(IsOptInSupported), S(UpdateMinimalSecurityRevision), S(SendHostInterfaceCmd)}},
      {"flash",
       {"DovraD", "DovraE", "DovraF"},
       {S(GetFlashProgrammingMode), S(GetFirmwareRecoveryMode)}},
      {"flash",
       {"DovraC"},
       {S(IsFlashModuleSupported), S(IsFlashModuleSigned), S(GetFlashModuleSize),
        S(GetFlashModuleSizeFromBuffer), S(GetFlashModulePointerOffset), S(GetFlashModuleOffset),
        S(ReadFlashModule), S(UpdateFlashModule), S(GetVerifyOffset)}},
      {"lifecycle, register access and flash access",
       {"DovraC", "DovraD", "DovraE", "DovraF"},
       {S(WriteSharedFlashImageEx)}},
      {"link",
       {"DovraC", "DovraD", "DovraE", "DovraF"},
       {S(GetFirmwareVersionString), S(GetFirmwareStatus)}},
      {"flash", {"DovraC", "DovraD", "DovraE", "DovraF"}, {S(GetModuleFromComboImage)}},
      {"lifecycle, register access and flash access",
       {"DovraB", "DovraC", "DovraD", "DovraE", "DovraF"},
       {S(ReadFlashImage), S(AcquireFlashOwnership), S(ReleaseFlashOwnership)}},
      {"link",
       {"DovraB", "DovraC", "DovraD", "DovraE", "DovraF"},
       {S(CheckIfPhyResetIsBlocked), S(ReadThermalData)}},
      {"security",
       {"DovraB", "DovraC", "DovraD", "DovraE", "DovraF"},
       {S(GetMaxIpSecSaCount), S(GetUsedIpSecSaCount)}},
      {"filters",
       {"DovraB", "DovraC", "DovraD", "DovraE", "DovraF"},
       {S(SendMessageToVirtualDevice), S(ReceiveMessageFromVirtualDevice), S(GetNumOfSupportedVfs),
        S(EnableRxFcoeFiltering), S(SetFcoeLegacyMode)}},
      {"time sync",
       {"DovraB", "DovraC", "DovraD", "DovraE", "DovraF"},
       {S(VerifyTimesyncTimestamps), S(GetTimesyncClock), S(GetTimesyncTxTimestamp),
        S(GetTimesyncRxTimestamp), S(CheckTimesyncTxTimestamp), S(CheckTimesyncRxTimestamp),
        S(GetTimesyncRxSequenceId), S(SetTimesyncIncrement), S(AdjustTimesyncClock),
        S(SetWakeUpFilters), S(ClearWakeUpStatus), S(GetWakeUpStatus), S(GetCustomTagConfiguration),
        S(EnableExtendedVlan), S(SetCustomTagConfiguration)}},
      {"virtual functions",
       {"DovraB", "DovraC", "DovraD", "DovraE", "DovraF"},
       {S(EnableVirtualDevices), S(GetVirtualDeviceList)}},
      {"link", {"DovraE", "DovraF"}, {S(ReadSbQuellRegister), S(WriteSbQuellRegister)}},
      {"link", {"DovraC", "DovraD"}, {S(CheckOverheating)}},
      {"flash", {"DovraC", "DovraD"}, {S(RestartExternalPhy)}},
      {"NVM", {"DovraF"}, {S(WriteNvmConfiguration), S(WriteNvmConfigurationEx)}},
  };
  return rows;
}

// Filled only under init flags the open here does not pass (the PCI I/O
// window, base-driver mode) or on boards outside these (the outside PHYs).
const std::vector<u32> kOptionalSlots = {
    S(IsPciIoCsrAccessAllowed),
    S(GetBaseDriverFlashOffset),
    S(WritePhyFlash8),
    S(WritePhyFlash16),
    S(WritePhyFlash32),
    S(WritePhyFlashImage),
    S(ReadPhyFlash8),
    S(ReadPhyFlash16),
    S(ReadPhyFlash32),
    S(ReadPhyFlashImage),
    S(ErasePhyFlash),
    S(DetectPhyFlash),
    S(AcquirePhyFlashOwnership),
    S(ReleasePhyFlashOwnership),
    S(GetPhyFirmwareVersion),
    S(GetPhyFirmwareVersionEx),
    S(GetPhyFirmwareVersionString),
    S(WritePhyEeprom8),
    S(WritePhyEepromImage),
    S(ReadPhyEeprom8),
    S(ReadPhyEepromImage),
    S(ErasePhyEeprom),
    S(DetectPhyEeprom),
};

#undef S

TEST_P(DovraOpenModelTest, TheOpenFillsEverySlotOfTheModelsAreas) {
  const Model& m = GetParam();
  StartAndOpen(m.device_id, NAL_DOVRA_INIT_TXRX);
  naltest::ExpectInstalledSlots(adapter()->NalInterface, m.name, InstalledRows(), kOptionalSlots);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraOpenModelTest, testing::ValuesIn(kModels), ModelName);

// Whether a flash read through the table touches the registers.
bool FlashReadRegisters(NAL_ADAPTER_HANDLE Handle, sim::DovraDevice& Model) {
  sim::PciDevice& function = Model.function();
  function.SetTracing(true);
  (void)function.TakeTrace();
  u32 word = 0;
  (void)NalReadFlash32(Handle, 0, &word);
  bool registers = false;
  for (const sim::AccessRecord& r : function.TakeTrace()) {
    registers = registers ||
                ((r.kind == sim::AccessKind::kMmioRead || r.kind == sim::AccessKind::kMmioWrite) &&
                 r.bar == sim::dovra::kRegisterBar);
  }
  function.SetTracing(false);
  return registers;
}

// ---- The access mode ----

// How a register read through the table reaches the model: "config"
// through the configuration window, "io" through the I/O window, "mmio"
// through the register BAR, "none" when the model sees nothing.
std::string ReadPath(NAL_ADAPTER_HANDLE Handle, sim::DovraDevice& Model) {
  sim::PciDevice& function = Model.function();
  const auto io_count = [&]() -> u64 {
    return Model.port().io_window() != nullptr ? Model.port().io_window()->accesses.load() : 0;
  };
  function.SetTracing(true);
  (void)function.TakeTrace();
  const u64 io_before = io_count();
  u32 value = 0;
  (void)NalReadMacRegister32(Handle, kLedCtl, &value);
  const std::vector<sim::AccessRecord> trace = function.TakeTrace();
  function.SetTracing(false);
  bool config = false, mmio = false;
  for (const sim::AccessRecord& r : trace) {
    if (r.kind == sim::AccessKind::kConfigRead || r.kind == sim::AccessKind::kConfigWrite) {
      config = true;
    } else if (r.bar == sim::dovra::kRegisterBar) {
      mmio = true;
    }
  }
  return config ? "config" : io_count() != io_before ? "io" : mmio ? "mmio" : "none";
}

class DovraAccessModeTest : public DovraModuleTest {
 protected:
  void TearDown() override {
    naltest::RoutePortIo(nullptr, 0);
    DovraModuleTest::TearDown();
  }
  // Port I/O reaches this machine's I/O BAR.
  void ProvidePortIo() {
    naltest::RoutePortIo(model().port().io_window(), static_cast<u32>(function().BarAddress(sim::dovra::kIoBar)));
  }
};

TEST_F(DovraAccessModeTest, DecisionOverFlagsWindowAndPortIo) {
  struct Case {
    const char* name;
    u16 device;
    u32 flags;
    bool status_all_ones;  // BAR 0 unreachable
    bool port_io;          // the platform has port I/O
    bool io_bar;
    NAL_STATUS status;
    std::string path;  // of a register read afterwards
    u32 access_flags;  // InitFlags & 0x6 afterwards
  } cases[] = {
      {"mapped", ids::kCCopper[0], 0, false, true, true, NAL_SUCCESS, "mmio", 0},
      // DovraC and later reach the registers through the configuration
      // window first; DovraB has none and goes on to port I/O.
      {"unreachable BAR, window", ids::kCCopper[0], 0, true, false, false, NAL_SUCCESS, "config",
       0x2},
      {"unreachable BAR, port I/O", ids::kBBackplane[0], 0, true, true, true, NAL_SUCCESS, "io",
       0x4},
      {"unreachable BAR, no port I/O", ids::kBBackplane[0], 0, true, false, true,
       NAL_INITIALIZATION_BASE_FAILED, "", 0},
      {"unreachable BAR, no I/O BAR", ids::kBBackplane[0], 0, true, true, false,
       NAL_INITIALIZATION_BASE_FAILED, "", 0},
      {"port I/O asked for on DovraD: the window first", ids::kDBackplane, 0x4, false, true, true,
       NAL_SUCCESS, "config", 0x2},
      {"port I/O asked for on DovraB", ids::kBBackplane[0], 0x4, false, true, true, NAL_SUCCESS,
       "io", 0x4},
      {"window asked for on DovraA", ids::kACopper, 0x2, false, true, true, NAL_SUCCESS, "io", 0x4},
      {"window asked for on DovraB, no port I/O", ids::kBBackplane[0], 0x2, false, false, true,
       NAL_INITIALIZATION_BASE_FAILED, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartMachine(nlohmann::json{{"device_id", c.device}, {"io_bar", c.io_bar}});
    if (c.status_all_ones) regs().InjectFault(kStatus, {.fail = true});
    if (c.port_io) ProvidePortIo();
    const NAL_STATUS status = Open(c.flags);
    EXPECT_EQ(status, c.status);
    if (status == NAL_SUCCESS) {
      EXPECT_EQ(ReadPath(handle(), model()), c.path);
      EXPECT_EQ(adapter()->InitFlags & NAL_DOVRA_INIT_CSR_MASK, c.access_flags);
      // An unreachable window is dropped, its physical address with it.
      EXPECT_EQ(adapter()->RegisterVirtualAddress == 0, c.status_all_ones);
      u64 physical = 0;
      (void)NalGetRegisterBaseAddress(handle(), &physical);
      EXPECT_EQ(physical == 0, c.status_all_ones);
      if (c.path == "io") {
        // The registers are reached through the I/O BAR (a value inside
        // the LED control's writable bits).
        NalWriteMacRegister32(handle(), kLedCtl, 0x0A0B0C0D);
        EXPECT_EQ(regs().Peek(kLedCtl), 0x0A0B0C0Du);
      }
    }
    naltest::RoutePortIo(nullptr, 0);
    CloseMachine();
  }
}

TEST_F(DovraAccessModeTest, SetRegisterAccessMethodSwapsThePair) {
  StartAndOpen(ids::kCCopper[0]);
  ProvidePortIo();
  EXPECT_EQ(ReadPath(handle(), model()), "mmio");
  EXPECT_EQ(NalSetRegisterAccessMethod(handle(), 1, 0), NAL_SUCCESS);
  EXPECT_EQ(ReadPath(handle(), model()), "io");
  model().port().io_window()->accesses = 0;
  NalWriteMacRegister32(handle(), kLedCtl, 0xA5A5);
  EXPECT_EQ(model().port().io_window()->accesses.load(), 2u);
  EXPECT_EQ(regs().Peek(kLedCtl), 0xA5A5u);
  // A read names the register at the address port and takes the value from
  // the data port.
  regs().Poke(kLedCtl, 0x0C0D);
  u32 value = 0;
  EXPECT_EQ(NalReadMacRegister32(handle(), kLedCtl, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x0C0Du);
  // Flag 1 still switches, then answers "not implemented".
  EXPECT_EQ(NalSetRegisterAccessMethod(handle(), 0, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ReadPath(handle(), model()), "mmio");
  model().function().SetTracing(true);
  NalWriteMacRegister32(handle(), kLedCtl, 0x5A5A);
  const std::vector<sim::AccessRecord> writes = model().function().TakeTrace();
  model().function().SetTracing(false);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].kind, sim::AccessKind::kMmioWrite);
  EXPECT_EQ(writes[0].offset, kLedCtl);
  EXPECT_EQ(_NalDovraSetRegisterAccessMethod(nullptr, 1, 0), NAL_NOT_IMPLEMENTED);
}

// ---- Refusals and the release of every partial open ----

class DovraPartialOpenTest : public DovraModuleTest {
 protected:
  // A bare adapter structure for the function, as the core hands it to
  // the module, with the given identity.
  NAL_ADAPTER_STRUCTURE* Bare(u16 vendor, u16 device) {
    NAL_ADAPTER_STRUCTURE* a = _NalAllocateAdapterStructure();
    EXPECT_NE(a, nullptr);
    a->Signature = _NalGetAdapterSignature(a);
    EXPECT_TRUE(_NalAddAdapterHandle(a));
    a->DeviceLocation = LocationOf(kAt);
    a->VendorId = vendor;
    a->DeviceId = device;
    a->SubsystemVendorId = vendor;
    a->SubsystemId = 1;
    a->RevisionId = 1;
    EXPECT_EQ(_NalFillDeviceStructure(&a->DeviceLocation, &device_), NAL_SUCCESS);
    bare_ = a;
    return a;
  }
  // Release as the core's failed-open clean-up does, then the structure.
  void Release() {
    if (bare_ == nullptr) return;
    EXPECT_EQ(_NalDovraReleaseAdapter(bare_), NAL_SUCCESS);
    EXPECT_EQ(bare_->PrivateData, nullptr);
    EXPECT_EQ(bare_->RegisterVirtualAddress, 0u);
    EXPECT_EQ(bare_->MsixVirtualAddress, 0u);
    _NalRemoveAdapterHandle(bare_);
    _NalFreeAdapterStructure(bare_);
    bare_ = nullptr;
  }
  void TearDown() override {
    Release();
    DovraModuleTest::TearDown();
  }
  NAL_DEVICE device_ = {};
  NAL_ADAPTER_STRUCTURE* bare_ = nullptr;
};

TEST_F(DovraPartialOpenTest, RefusalsLeaveWhatTheyBuiltForTheRelease) {
  StartMachine(ids::kBBackplane[0]);
  NAL_ADAPTER_STRUCTURE* a = Bare(nalids::kVendorId, ids::kBBackplane[0]);
  NAL_ADAPTER_HANDLE handle = a;
  NAL_ADAPTER_HANDLE nothing = nullptr;
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, &device_, nullptr, 0),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, nullptr, &handle, 0),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, &device_, &nothing, 0),
            NAL_INVALID_ADAPTER_HANDLE);
  // Both access modes: refused before anything is allocated.
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, &device_, &handle, 0x6),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(a->PrivateData, nullptr);
  Release();

  // Not a Dovra identity: the zeroed private block stays for the release.
  a = Bare(0x1234, ids::kBBackplane[0]);
  handle = a;
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, &device_, &handle, 0),
            NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_NE(a->PrivateData, nullptr);
  EXPECT_EQ(a->MacType, 0u);
  Release();

  // No way to the registers: the windows and the table stay for the
  // release.
  regs().InjectFault(kStatus, {.fail = true});
  a = Bare(nalids::kVendorId, ids::kBBackplane[0]);
  handle = a;
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, &device_, &handle, 0),
            NAL_INITIALIZATION_BASE_FAILED);
  EXPECT_NE(a->MsixVirtualAddress, 0u);
  // The table's release slot frees what the open built; a second release
  // finds nothing left.
  ASSERT_NE(a->NalInterface.ReleaseAdapter, nullptr);
  EXPECT_EQ(a->NalInterface.ReleaseAdapter(a), NAL_SUCCESS);
  EXPECT_EQ(a->PrivateData, nullptr);
  EXPECT_EQ(a->MsixVirtualAddress, 0u);
  Release();

  // A virtual-function ID on this path keeps only the low init flags and
  // gets a reset that does nothing.
  regs().ClearFaults();
  a = Bare(nalids::kVendorId, DOVRA_DEVICE_VF[0]);
  handle = a;
  EXPECT_EQ(_NalDovraInitializeAdapter(a->DeviceLocation, &device_, &handle,
                                       NAL_DOVRA_INIT_TXRX | NAL_DOVRA_INIT_FLASH |
                                           NAL_DOVRA_INIT_BASE_DRIVER_IF_PRESENT | 0x10),
            NAL_SUCCESS);
  EXPECT_EQ(a->InitFlags, 0x10u);
  function().SetTracing(true);
  (void)function().TakeTrace();
  EXPECT_EQ(NalResetAdapter(a), NAL_SUCCESS);
  EXPECT_TRUE(function().TakeTrace().empty());
  function().SetTracing(false);
  Release();
}

TEST_F(DovraPartialOpenTest, ReleaseIsSafeOnAnEmptyPrivateBlock) {
  StartMachine(ids::kDBackplane);
  NAL_ADAPTER_STRUCTURE* a = Bare(nalids::kVendorId, ids::kDBackplane);
  a->InitFlags = NAL_DOVRA_INIT_TXRX;
  a->MacType = NAL_DOVRAD;
  a->PrivateData = NalAllocateMemory(sizeof(NAL_DOVRA_PRIVATE_DATA), __FILE__, __LINE__);
  std::memset(a->PrivateData, 0, sizeof(NAL_DOVRA_PRIVATE_DATA));
  // Nothing mapped, no queue records, no hardware record: nothing is
  // stopped, reset or unmapped.
  Release();
}

// ---- DovraC's semaphore probe and the flash address ----

TEST_F(DovraModuleTest, DovraCSkipsTheSemaphoresWhenTheProbeRegisterTakesItsComplement) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed);
    StartMachine(nlohmann::json{{"device_id", ids::kCCopper[0]}, {"probe_5010_fixed", fixed}});
    regs().Poke(0x5010, 0x00FF00FF);
    ASSERT_EQ(Open(NAL_DOVRA_INIT_FLASH), NAL_SUCCESS);
    EXPECT_EQ(hw()->mac.semaphore_bypass, !fixed);
    EXPECT_EQ(regs().Peek(0x5010), 0x00FF00FFu);
    // Flash access on DovraC and later asks for both flash bits.
    EXPECT_EQ(adapter()->InitFlags & 0x60000000u, 0x60000000u);
    CloseMachine();
  }
  // Without the flash bit the register is not touched.
  StartMachine(ids::kCCopper[0]);
  regs().Poke(0x5010, 0x1234);
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  EXPECT_FALSE(hw()->mac.semaphore_bypass);
  EXPECT_EQ(regs().Peek(0x5010), 0x1234u);
  CloseMachine();
  // The probe is DovraC's alone.
  StartMachine(ids::kDBackplane);
  function().SetTracing(true);
  ASSERT_EQ(Open(NAL_DOVRA_INIT_FLASH), NAL_SUCCESS);
  EXPECT_FALSE(hw()->mac.semaphore_bypass);
  for (const sim::AccessRecord& r : Trace()) EXPECT_NE(r.offset, 0x5010u);
}

TEST_F(DovraModuleTest, FlashPhysicalAddressPerModel) {
  struct Case {
    const char* name;
    nlohmann::json params;
    u64 offset;  // from BAR 0; 0: none
    bool flash_bar;
  } cases[] = {
      {"DovraA", {{"device_id", ids::kACopper}}, 0, true},
      {"DovraB", {{"device_id", ids::kBBackplane[0]}}, 0x20000, false},
      {"DovraB without flash",
       {{"device_id", ids::kBBackplane[0]}, {"flash_present", false}},
       0,
       false},
      {"DovraC", {{"device_id", ids::kCCopper[0]}}, 0x20000, false},
      // A 64 KiB flash has a size field of 0: its whole-size bit alone
      // tells that it is there.
      {"DovraC, 64 KiB",
       {{"device_id", ids::kCCopper[0]}, {"flash_size", 0x10000u}},
       0x20000,
       false},
      {"DovraD", {{"device_id", ids::kDBackplane}}, 0x40000, false},
      {"DovraD, 64 KiB",
       {{"device_id", ids::kDBackplane}, {"flash_size", 0x10000u}},
       0x40000,
       false},
      {"DovraF without flash", {{"device_id", ids::kFKr}, {"flash_present", false}}, 0, false},
      {"DovraF", {{"device_id", ids::kFKr}}, 0x40000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(c.params);
    const NAL_FLASH_INFO& f = adapter()->FlashInfo;
    const u64 physical = u64{f.PhysicalAddressHigh} << 32 | f.PhysicalAddressLow;
    u64 expected = 0;
    if (c.offset != 0) expected = adapter()->RegisterPhysicalAddress + c.offset;
    if (c.flash_bar) expected = function().BarAddress(sim::dovra::kFlashBar);
    EXPECT_EQ(physical, expected);
    if (c.flash_bar) {
      // The MSI-X table moves to the third memory resource.
      EXPECT_EQ(adapter()->MsixPhysicalAddress, function().BarAddress(sim::dovra::kMsixBar));
    }
    CloseMachine();
  }
}

// ---- The operations table ----

// How a flash read through the table reaches the model: "pins" when the
// SPI chip is clocked through the pin register, "driver" when it is asked
// of the base driver (which this platform lacks: the request answers not
// implemented), "window" when it reads the mapped flash window (BAR 0 past
// the registers, DovraA's BAR 2), "none" when the model sees none of these.
std::string FlashReadPath(NAL_ADAPTER_HANDLE Handle, sim::DovraDevice& Model) {
  sim::SpiFlash* spi = Model.flash_part().spi();
  spi->ClearFrames();
  sim::PciDevice& function = Model.function();
  function.SetTracing(true);
  (void)function.TakeTrace();
  const NAL_DEBUG_MASK mask = NalGetDebugPrintMask();
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  osl::testing::TakeDebuggerOutput();
  u32 word = 0;
  const NAL_STATUS status = NalReadFlash32(Handle, 0, &word);
  const std::string lines = osl::testing::TakeDebuggerOutput();
  NalSetDebugPrintMask(mask);
  const std::vector<sim::AccessRecord> trace = function.TakeTrace();
  function.SetTracing(false);
  for (const std::vector<uint8_t>& frame : spi->frames()) {
    if (!frame.empty() && frame[0] == 0x03) return "pins";  // the chip's read command
  }
  if (status == NAL_NOT_IMPLEMENTED &&
      lines.find("_NalBaseDriverReadFlashEx: Function not implemented") != std::string::npos) {
    return "driver";
  }
  for (const sim::AccessRecord& r : trace) {
    const bool window = r.bar == sim::dovra::kFlashBar ||
                        (r.bar == sim::dovra::kRegisterBar && r.offset >= Model.register_size());
    if (r.kind == sim::AccessKind::kMmioRead && window) return "window";
  }
  return "none";
}

TEST_F(DovraModuleTest, InstallerRowsByModelDeviceAndFlags) {
  struct Case {
    const char* name;
    u16 device;
    u32 flags;
    const char* path;   // of a register read (port I/O reaches the I/O window)
    bool window_check;  // NalIsPciIoCsrAccessAllowed may be filled
    // Of a flash read once the flash is identified: DovraB and DovraC
    // reached indirectly bit-bang the SPI chip; from DovraD on no window is
    // mapped, so the window routines refuse the read.
    const char* flash;
  } cases[] = {
      {"memory-mapped", ids::kBBackplane[0], 0, "mmio", false, "window"},
      {"port I/O on DovraA", ids::kACopper, 0x4, "io", false, "window"},
      {"port I/O on DovraF", ids::kFKr, 0x4, "io", false, "none"},
      {"window refused on DovraA", ids::kACopper, 0x2, "mmio", false, "window"},
      {"window refused on DovraB", ids::kBBackplane[0], 0x2, "mmio", false, "pins"},
      {"window on DovraC", ids::kCCopper[0], 0x2, "config", true, "pins"},
      {"port I/O on DovraC", ids::kCCopper[0], 0x4, "io", false, "pins"},
      {"window on DovraE", ids::kEKr, 0x2, "config", true, "none"},
      {"base driver over port I/O", ids::kDBackplane, 0x2004, "none", false, "driver"},
      {"base driver if present, none", ids::kDBackplane, 0x4000, "mmio", false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window's registers are found by an open that asks for it.
    ASSERT_NO_FATAL_FAILURE(StartAndOpen(c.device, c.window_check ? c.flags : 0));
    naltest::RoutePortIo(model().port().io_window(), static_cast<u32>(function().BarAddress(sim::dovra::kIoBar)));
    NAL_ADAPTER_STRUCTURE* a = adapter();
    _NalDovraInstallInterface(a, c.flags);
    NAL_ADAPTER_INTERFACE& ops = a->NalInterface;
    EXPECT_EQ(ReadPath(handle(), model()), c.path);
    if (!c.window_check) {
      EXPECT_EQ(ops.IsPciIoCsrAccessAllowed, nullptr);
    }
    // The family slot reinstalls the same table.
    const NAL_ADAPTER_INTERFACE installed = ops;
    auto install = reinterpret_cast<void (*)(NAL_ADAPTER_STRUCTURE*, u32)>(ops.InstallFamily);
    ASSERT_NE(install, nullptr);
    ops = {};
    install(a, c.flags);
    EXPECT_EQ(std::memcmp(&ops, &installed, sizeof(ops)), 0);
    EXPECT_EQ(ReadPath(handle(), model()), c.path);
    const bool base_driver = (c.flags & 0x2000) != 0;
    EXPECT_EQ(ops.GetBaseDriverFlashOffset != nullptr, base_driver);
    if (base_driver) {
      u32 offset = 0;
      EXPECT_EQ(NalGetBaseDriverFlashOffset(a, &offset), NAL_SUCCESS);
      EXPECT_EQ(offset, 0x20000u);
    }
    // A later install without the window takes its check away again.
    if (c.window_check) {
      _NalDovraInstallInterface(a, 0);
      EXPECT_EQ(ops.IsPciIoCsrAccessAllowed, nullptr);
    }
    CloseMachine();
    // The flash slots, run once an open with flash access has identified
    // the flash and set up its pins.
    ASSERT_NO_FATAL_FAILURE(
        StartAndOpen(c.device, (c.window_check ? c.flags : 0) | NAL_DOVRA_INIT_FLASH));
    naltest::RoutePortIo(model().port().io_window(), static_cast<u32>(function().BarAddress(sim::dovra::kIoBar)));
    _NalDovraInstallInterface(adapter(), c.flags);
    EXPECT_EQ(FlashReadPath(handle(), model()), c.flash);
    naltest::RoutePortIo(nullptr, 0);
    CloseMachine();
  }
}

// The outside-PHY slots run against the board's outside PHY: the
// 10GBASE-T PHY's flash behind its NVR interface, the Cortina EEPROM on
// the DovraE SFP board's I2C bus (the retimer) or at the DovraF SFP
// board's MDIO address; a board without one answers none of them.
void ExpectOutsidePhySlots(NAL_ADAPTER_HANDLE h, sim::DovraDevice& model, u16 device,
                           u32 outside_phy) {
  sim::dovra::Port& port = model.port();
  // The PHY's flash: ownership through the NVR interface, then the chip's
  // JEDEC id.
  EXPECT_EQ(port.nvr_phy() != nullptr, outside_phy == 2);
  if (outside_phy == 2) {
    port.nvr_phy()->Set(NAL_AQUANTIA_NVR_DEVICE, 0xC451, 0);  // provisioning 2
    ASSERT_EQ(NalAcquirePhyFlashOwnership(h), NAL_SUCCESS);
    EXPECT_EQ(port.nvr_phy()->Get(NAL_AQUANTIA_NVR_DEVICE, 0xC451), 0x01FF);
    NalReleasePhyFlashOwnership(h);
    NAL_PHY_FLASH_INFO flash = {};
    EXPECT_EQ(NalDetectPhyFlash(h, &flash), NAL_SUCCESS);
    EXPECT_EQ(flash.ManufacturerId, 0x1Fu);  // the model's chip: 1F 44 01
    EXPECT_EQ(flash.DeviceId, 0x4401u);
  } else {
    NAL_PHY_FLASH_INFO flash = {};
    EXPECT_NE(NalDetectPhyFlash(h, &flash), NAL_SUCCESS);
  }
  // The Cortina EEPROM: found at its bus address, a byte read back, and a
  // register read on the same bus.
  sim::CortinaPhy* chip = nullptr;
  if (device == DOVRA_DEVICE_E_SFP_CORTINA) chip = &model.retimer_chip();
  if (device == DOVRA_DEVICE_F_SFP_CORTINA) chip = port.cortina();
  ASSERT_EQ(chip != nullptr, outside_phy == 1);
  NAL_PHY_EEPROM_INFO info = {};
  u8 byte = 0;
  if (chip == nullptr) {
    EXPECT_NE(NalDetectPhyEeprom(h, &info), NAL_SUCCESS);
    EXPECT_NE(NalReadPhyEeprom8(h, 0x40, &byte), NAL_SUCCESS);
    return;
  }
  ASSERT_EQ(NalDetectPhyEeprom(h, &info), NAL_SUCCESS);
  EXPECT_EQ(info.Detected, 1u);
  chip->SetEepromByte(0x40, 0xA7);
  EXPECT_EQ(NalReadPhyEeprom8(h, 0x40, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, 0xA7);
  u16 id = 0;
  if (device == DOVRA_DEVICE_E_SFP_CORTINA) {
    EXPECT_EQ(info.PhyAddress, NAL_CORTINA_I2C_ADDRESS);
    model.SetRetimerRegister(0x0002, 0x5A3C);  // its scratch word
    u16 scratch = 0;
    EXPECT_EQ(NalReadPhyRegister16Ex(h, 0, 0x0002, &scratch), NAL_SUCCESS);
    EXPECT_EQ(scratch, 0x5A3C);
  } else {
    EXPECT_EQ(info.PhyAddress, sim::dovra::kCortinaMdioAddress);
    EXPECT_EQ(NalReadPhyRegister16(h, 0x0000, &id), NAL_SUCCESS);  // the chip id
    EXPECT_EQ(id, NAL_CORTINA_CHIP_ID);
  }
}

TEST_F(DovraModuleTest, InstallerFlashAndOutsidePhyRowsByDevice) {
  struct Case {
    const char* name;
    u16 device;
    u32 outside_phy;  // the adapter's outside-PHY kind
  } cases[] = {
      {"DovraA", ids::kACopper, 0},
      {"DovraB", ids::kBBackplane[0], 0},
      {"DovraC", ids::kCCopper[0], 0},
      {"DovraD", ids::kDBackplane, 0},
      {"DovraE 10GBASE-T", ids::kE10GT, 2},
      {"DovraF 10GBASE-T", ids::kF10GT, 2},
      {"DovraE SFP", DOVRA_DEVICE_E_SFP_CORTINA, 1},
      {"DovraF SFP", DOVRA_DEVICE_F_SFP_CORTINA, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(c.device);
    const NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
    const NAL_MAC_TYPE mac = adapter()->MacType;
    EXPECT_EQ(adapter()->ExternalPhyNvmType, c.outside_phy);
    // The core's flash routines take the flash semaphore through the
    // registers from DovraC on (the window itself is mapped only by an open
    // with flash access).
    EXPECT_EQ(FlashReadRegisters(handle(), model()), mac >= NAL_DOVRAC);
    EXPECT_EQ(ops.ReadFlashImage != nullptr, mac >= NAL_DOVRAB);
    // DovraC has its own shared write, DovraD and later the core's until the
    // flash is identified.
    EXPECT_EQ(ops.WriteSharedFlashImageEx != nullptr, mac >= NAL_DOVRAC);
    EXPECT_NE(ops.WriteFlashImage, nullptr);
    EXPECT_NE(ops.VerifyFlash, nullptr);
    EXPECT_NE(ops.EraseFlashRegion, nullptr);
    if (mac == NAL_DOVRAB) {
      // DovraB's flash ownership does nothing and succeeds.
      EXPECT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
      EXPECT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
    }
    ExpectOutsidePhySlots(handle(), model(), c.device, c.outside_phy);
    // A physical function's reset goes through the registers.
    function().SetTracing(true);
    (void)function().TakeTrace();
    EXPECT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    bool wrote = false;
    for (const sim::AccessRecord& r : function().TakeTrace()) {
      wrote = wrote || (r.kind == sim::AccessKind::kMmioWrite && r.bar == sim::dovra::kRegisterBar);
    }
    function().SetTracing(false);
    EXPECT_TRUE(wrote);
    CloseMachine();
  }
}

// ---- The model's configuration-space register window ----

TEST_F(DovraModuleTest, TheConfigurationWindowReachesTheRegistersFromDovraCOn) {
  for (u16 device : {ids::kBBackplane[0], ids::kCCopper[0], ids::kFKr}) {
    SCOPED_TRACE(device);
    StartMachine(device);
    sim::PciDevice& f = function();
    const bool window = nalids::DovraMacTypeOf(device) >= dovra_mac_DovraC;
    f.ConfigWrite32(sim::dovra::kCsrWindowAddress, 0x80000000 | kLedCtl);
    f.ConfigWrite32(sim::dovra::kCsrWindowData, 0xCAFE);
    EXPECT_EQ(regs().Peek(kLedCtl), window ? 0xCAFEu : 0u);
    regs().Poke(kLedCtl, 0xBEEF);
    EXPECT_EQ(f.ConfigRead32(sim::dovra::kCsrWindowData), window ? 0xBEEFu : 0u);
    // Without the enable bit the data dword is plain storage.
    f.ConfigWrite32(sim::dovra::kCsrWindowAddress, kLedCtl);
    f.ConfigWrite32(sim::dovra::kCsrWindowData, 0x1111);
    EXPECT_EQ(regs().Peek(kLedCtl), 0xBEEFu);
    CloseMachine();
  }
}

TEST_F(DovraModuleTest, IdentificationAndInterruptRegistersOfTheModel) {
  struct Case {
    u16 device;
    u32 silicon;  // the first of the pair
  } cases[] = {{ids::kACopper, sim::dovra::kSiliconA},
               {ids::kDBackplane, sim::dovra::kSiliconLater}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    StartAndOpen(nlohmann::json{
        {"device_id", c.device}, {"silicon_id0", "0x12345678"}, {"silicon_id1", "0x9ABCDEF0"}});
    EXPECT_EQ(NalReadMacRegister32Value(handle(), c.silicon), 0x12345678u);
    EXPECT_EQ(NalReadMacRegister32Value(handle(), c.silicon + 4), 0x9ABCDEF0u);
    // Throttling registers of vectors 0 and 127 are stored.
    NalWriteMacRegister32(handle(), sim::dovra::kEitr, 0x1F8);
    NalWriteMacRegister32(handle(), sim::dovra::kEitrHigh + 4 * (127 - 24), 0x2F8);
    EXPECT_EQ(regs().Peek(sim::dovra::kEitr), 0x1F8u);
    EXPECT_EQ(regs().Peek(sim::dovra::kEitrHigh + 4 * (127 - 24)), 0x2F8u);
    CloseMachine();
  }
  // The cause register reports a link change once per change.
  StartAndOpen(ids::kBBackplane[0]);
  port().ForceLinks(0x40000000 | 0x30000000);
  EXPECT_NE(NalReadMacRegister32Value(handle(), sim::dovra::kEicr) & sim::dovra::kEicrLinkChange,
            0u);
  EXPECT_EQ(NalReadMacRegister32Value(handle(), sim::dovra::kEicr), 0u);
}

}  // namespace
}  // namespace dovramodule
