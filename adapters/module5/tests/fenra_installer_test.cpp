// The Fenra installer: which slots each open fills (a slot-fill account
// per device group and access mode), the outside-PHY kind it records, and
// what the slots that differ by group and mode do on the model.
#include "fenra_module_fixture.h"
#include "nal_slot_rows.h"
#include "nalprivate.h"

namespace fenramodule {
namespace {

using naltest::SlotRow;

// The rows of every area's slots by group. An area that fills slots adds
// its rows here.
const std::vector<SlotRow>& Rows() {
  static const std::vector<SlotRow> rows = {
      {"lifecycle and registers",
       {},
       {NAL_SLOT_InstallFamily, NAL_SLOT_InitializeAdapter, NAL_SLOT_ReleaseAdapter,
        NAL_SLOT_StartAdapter, NAL_SLOT_StopAdapter, NAL_SLOT_ResetAdapter, NAL_SLOT_ResetAdapterEx,
        NAL_SLOT_GetRegisterBaseAddress, NAL_SLOT_ReadMacRegister32, NAL_SLOT_WriteMacRegister32,
        NAL_SLOT_GetMsixRegisterSpaceSize, NAL_SLOT_ReadMsixRegister32, NAL_SLOT_WriteMsixRegister32,
        NAL_SLOT_SerialFlashWriteStatusRegister, NAL_SLOT_GetMsiCapability,
        NAL_SLOT_GetMsixCapability, NAL_SLOT_GetExtendedInterruptMask,
        NAL_SLOT_GetTransmitResourceCountOnQueue,
        NAL_SLOT_GetPhyFirmwareVersion}},
      {"configuration-space window", {"window"}, {NAL_SLOT_IsPciIoCsrAccessAllowed}},
      {"side band", {"FenraB"}, {NAL_SLOT_ReadSbQuellRegister, NAL_SLOT_WriteSbQuellRegister}},
      {"Aquantia PHY flash",
       {"Aquantia"},
       {NAL_SLOT_WritePhyFlash16, NAL_SLOT_WritePhyFlash32, NAL_SLOT_ReadPhyFlash16,
        NAL_SLOT_ReadPhyFlash32}},
      {"firmware state, small operations and RSS",
       {},
       {NAL_SLOT_GetFirmwareStatus, NAL_SLOT_GetFirmwareVersionString,
        NAL_SLOT_GetFirmwareRecoveryMode, NAL_SLOT_GetMaxFilterCount, NAL_SLOT_ConfigureBcn,
        NAL_SLOT_EnableRxFcoeFiltering, NAL_SLOT_SetWakeUpFilters, NAL_SLOT_ClearWakeUpStatus,
        NAL_SLOT_GetWakeUpStatus, NAL_SLOT_EnableMultiplePacketBuffers, NAL_SLOT_CheckOverheating,
        NAL_SLOT_GetRssRedirectionTableEntry, NAL_SLOT_GetRssHwSpecs, NAL_SLOT_SetupRss}},
      {"the module's own admin queue",
       {"own AQ"},
       {NAL_SLOT_InitializeAdminQ, NAL_SLOT_ShutdownAdminQ, NAL_SLOT_SendAdminQCmd,
        NAL_SLOT_CleanAdminQ, NAL_SLOT_ReceiveAdminQCmd, NAL_SLOT_AddUdpTunnel,
        NAL_SLOT_DelUdpTunnel, NAL_SLOT_InitializeControlQ, NAL_SLOT_ShutdownControlQ,
        NAL_SLOT_SendControlQCmd, NAL_SLOT_CleanControlQ, NAL_SLOT_ReceiveControlQCmd,
        NAL_SLOT_IsControlQSupported, NAL_SLOT_CheckFwApiSupport}},
      {"Cortina PHY",
       {"Cortina"},
       {NAL_SLOT_ReadPhyEeprom8, NAL_SLOT_WritePhyEeprom8, NAL_SLOT_ErasePhyEeprom,
        NAL_SLOT_GetPhyAddress, NAL_SLOT_GetPhyFirmwareVersionEx,
        NAL_SLOT_GetPhyFirmwareVersionString}},
      {"PHY registers, LEDs and small operations",
       {},
       {NAL_SLOT_SetLed, NAL_SLOT_BlinkAdapterLeds, NAL_SLOT_BlinkAdapterLedsEx,
        NAL_SLOT_GetModuleNumber, NAL_SLOT_GetLanPortNumber, NAL_SLOT_ReadPhyRegister16,
        NAL_SLOT_WritePhyRegister16, NAL_SLOT_ReadPhyRegister16Ex, NAL_SLOT_WritePhyRegister16Ex,
        NAL_SLOT_GetPhyId, NAL_SLOT_GetPhyAddress, NAL_SLOT_SetPhyAddress,
        NAL_SLOT_UpdateOffloadModeCapabilities}},
      {"link and link modes",
       {},
       {NAL_SLOT_GetLinkState, NAL_SLOT_GetMediaType, NAL_SLOT_GetLinkCapabilities,
        NAL_SLOT_ResetLink, NAL_SLOT_GetLinkSettings, NAL_SLOT_HasLinkStatusChanged,
        NAL_SLOT_GetLinkMode, NAL_SLOT_SetLinkMode, NAL_SLOT_GetSupportedLinkMode,
        NAL_SLOT_GetSupportedPhysicalLayer, NAL_SLOT_SetLineLoopback}},
      {"FEC", {"Qelt"}, {NAL_SLOT_GetFecMode, NAL_SLOT_GetFecCapabilities, NAL_SLOT_SetFecMode}},
      {"module I2C and combined I2C",
       {},
       {NAL_SLOT_ReadI2CByte, NAL_SLOT_WriteI2CByte, NAL_SLOT_ReadI2CEeprom8,
        NAL_SLOT_WriteI2CEeprom8, NAL_SLOT_ReadI2CByteByMdioPort, NAL_SLOT_GetSfpType,
        NAL_SLOT_ReadI2CCombined, NAL_SLOT_WriteI2CCombined}},
      {"PHY interface ownership and PHY-ID NVM",
       {},
       {NAL_SLOT_AcquirePhyInterfaceOwnership, NAL_SLOT_ReleasePhyInterfaceOwnership,
        NAL_SLOT_IsPhyIdNvmSupported, NAL_SLOT_WritePhyIdNvmByte, NAL_SLOT_ReadPhyIdNvmByte,
        NAL_SLOT_WritePhyIdNvm, NAL_SLOT_ReadPhyIdNvm}},
      {"Qelt PHY diagnostics",
       {"Qelt"},
       {NAL_SLOT_ReadThermalData, NAL_SLOT_GetExternalPhyFecMode,
        NAL_SLOT_SetExternalPhyFecMode}},
      {"AltRAM",
       {"own AQ"},
       {NAL_SLOT_ReadAltRam32, NAL_SLOT_ReadAltRam, NAL_SLOT_WriteAltRam32, NAL_SLOT_WriteAltRam,
        NAL_SLOT_GetAltRamSize}},
      {"NVM configuration fields",
       {"own AQ"},
       {NAL_SLOT_ReadNvmFeatureConfig, NAL_SLOT_WriteNvmFeatureConfig,
        NAL_SLOT_ReadNvmImmediateConfig, NAL_SLOT_WriteNvmImmediateConfig}},
  };
  return rows;
}

// Slots of routines that later work brings: filled once they exist.
const std::vector<u32>& Optional() {
  static const std::vector<u32> slots = {
      NAL_SLOT_AcquireFlashOwnership, NAL_SLOT_AcquirePhyFlashOwnership,
      NAL_SLOT_AdjustTimesyncClock, NAL_SLOT_AllocateReceiveResources,
      NAL_SLOT_AllocateReceiveResourcesPerQueue, NAL_SLOT_AllocateTransmitResources,
      NAL_SLOT_CalculateShadowRamSwChecksum, NAL_SLOT_CheckTimesyncRxTimestamp,
      NAL_SLOT_CheckTimesyncTxTimestamp, NAL_SLOT_ClearAdapterStatistics,
      NAL_SLOT_DetectPhyEeprom, NAL_SLOT_DetectPhyFlash, NAL_SLOT_DisableRxQueue,
      NAL_SLOT_EnableVlanFiltering, NAL_SLOT_EraseFlashImage, NAL_SLOT_EraseFlashRegion,
      NAL_SLOT_ErasePhyEeprom, NAL_SLOT_ErasePhyFlash, NAL_SLOT_FlashWriteDisable,
      NAL_SLOT_FlashWriteEnable, NAL_SLOT_FreeReceiveResources,
      NAL_SLOT_FreeReceiveResourcesPerQueue, NAL_SLOT_FreeTransmitResources,
      NAL_SLOT_GetAdapterStatistics, NAL_SLOT_GetCurrentRxQueue, NAL_SLOT_GetCurrentTxQueue,
      NAL_SLOT_GetFlashId, NAL_SLOT_GetFlashInfo, NAL_SLOT_GetFlashModuleOffset,
      NAL_SLOT_GetFlashModulePointerOffset, NAL_SLOT_GetFlashModuleSize,
      NAL_SLOT_GetFlashModuleSizeFromBuffer, NAL_SLOT_GetFlashProgrammingMode,
      NAL_SLOT_GetFlashSize, NAL_SLOT_GetHwStatFailures, NAL_SLOT_GetMaximumPacketSize,
      NAL_SLOT_GetModuleFromComboImage, NAL_SLOT_GetNvmVersionString,
      NAL_SLOT_GetNvmVersionStringFromImage, NAL_SLOT_GetPhyFirmwareVersionEx,
      NAL_SLOT_GetPhyFirmwareVersionString, NAL_SLOT_GetReceiveDescriptorRingSize,
      NAL_SLOT_GetReceiveResourceCountOnQueue, NAL_SLOT_GetRxDescriptorType,
      NAL_SLOT_GetRxQueueCount, NAL_SLOT_GetShadowRamSize,
      NAL_SLOT_GetSupportedResourceCalculationMethods, NAL_SLOT_GetTimesyncClock,
      NAL_SLOT_GetTimesyncRxTimestamp, NAL_SLOT_GetTimesyncTxTimestamp,
      NAL_SLOT_GetTransmitDescriptorCountOnQueue, NAL_SLOT_GetTransmitDescriptorRingSize,
      NAL_SLOT_GetTxQueueCount, NAL_SLOT_IsFlashModuleSigned, NAL_SLOT_IsFlashModuleSupported,
      NAL_SLOT_IsNvmConfigSupported, NAL_SLOT_IsOptInSupported, NAL_SLOT_IsQueueEnabled,
      NAL_SLOT_IsVlanIdEnabled, NAL_SLOT_LoadPackets, NAL_SLOT_ReadAdapterMacAddress,
      NAL_SLOT_ReadETrackId, NAL_SLOT_ReadFlash16, NAL_SLOT_ReadFlash32, NAL_SLOT_ReadFlash8,
      NAL_SLOT_ReadFlashImage, NAL_SLOT_ReadFlashModule, NAL_SLOT_ReadMacAddressByIndex,
      NAL_SLOT_ReadMacAddressFromEeprom, NAL_SLOT_ReadPhyEeprom8, NAL_SLOT_ReadPhyEepromImage,
      NAL_SLOT_ReadPhyFlash8, NAL_SLOT_ReadPhyFlashImage, NAL_SLOT_ReadShadowRam16,
      NAL_SLOT_ReadShadowRamBuffer16, NAL_SLOT_ReceiveDataAndDescriptorOnQueue,
      NAL_SLOT_ReceiveDataOnQueue, NAL_SLOT_ReleaseFlashOwnership,
      NAL_SLOT_ReleasePhyFlashOwnership, NAL_SLOT_ResetPhy, NAL_SLOT_RunOemPostUpdate,
      NAL_SLOT_SetAdapterMacAddress, NAL_SLOT_SetCurrentRxQueue, NAL_SLOT_SetCurrentTxQueue,
      NAL_SLOT_SetOffloadMode, NAL_SLOT_SetPromiscuousMode, NAL_SLOT_SetReceiveUnit,
      NAL_SLOT_SetResourceCalculationMethod, NAL_SLOT_SetRxDescriptorType,
      NAL_SLOT_SetStoreBadPacket, NAL_SLOT_SetTimesyncIncrement, NAL_SLOT_SetTimesyncTickPeriod,
      NAL_SLOT_SetTransmitContext, NAL_SLOT_SetTransmitUnit,
      NAL_SLOT_TransmitDataAndDescriptorOnQueue, NAL_SLOT_TransmitDataOnQueue,
      NAL_SLOT_TransmitDataOnQueueAndConfirm, NAL_SLOT_TransmitDataOnQueueAndConfirmEx,
      NAL_SLOT_TransmitDescriptorOnQueue, NAL_SLOT_TransmitPackets, NAL_SLOT_UpdateFlashModule,
      NAL_SLOT_UpdateMinimalSecurityRevision, NAL_SLOT_UpdatePacketCounters,
      NAL_SLOT_UpdateShadowRamSwChecksum, NAL_SLOT_UploadFirmwareModule,
      NAL_SLOT_ValidateImageForUpdate, NAL_SLOT_VerifyFlash, NAL_SLOT_VerifyNvm,
      NAL_SLOT_VerifyNvmModule, NAL_SLOT_VerifyShadowRamSwChecksum, NAL_SLOT_WriteETrackId,
      NAL_SLOT_WriteFlash16, NAL_SLOT_WriteFlash32, NAL_SLOT_WriteFlash8,
      NAL_SLOT_WriteFlashImage, NAL_SLOT_WriteFlashImageEx, NAL_SLOT_WriteFlashRegion,
      NAL_SLOT_WriteFlashRegionEx, NAL_SLOT_WriteMacAddressByIndex,
      NAL_SLOT_WriteMacAddressToEeprom, NAL_SLOT_WritePhyEeprom8, NAL_SLOT_WritePhyEepromImage,
      NAL_SLOT_WritePhyFlash8, NAL_SLOT_WritePhyFlashImage, NAL_SLOT_WriteShadowRam16,
      NAL_SLOT_WriteShadowRamBuffer16, NAL_SLOT_WriteShadowRamImage,
      NAL_SLOT_WriteShadowRamImageKeepConfig, NAL_SLOT_WriteShadowRamImageToBuffer,
      NAL_SLOT_WriteSharedFlashImageEx, NAL_SLOT_WriteSharedShadowRamImage,
  };
  return slots;
}

struct Case {
  const char* name;
  u16 device_id;
  u32 flags;
  std::vector<std::string> groups;
  u32 phy_kind;
};

class FenraInstallerTest : public FenraModuleTest, public testing::WithParamInterface<Case> {};

TEST_P(FenraInstallerTest, SlotsOfTheGroup) {
  const Case& c = GetParam();
  Start(c.device_id);
  ASSERT_EQ(Open(c.flags), NAL_SUCCESS);
  std::vector<SlotRow> rows;
  for (const SlotRow& row : Rows()) {
    bool applies = row.groups.empty();
    for (const std::string& g : row.groups) {
      for (const std::string& group : c.groups) applies = applies || g == group;
    }
    if (applies) rows.push_back({row.area, {}, row.slots});
  }
  naltest::ExpectInstalledSlots(adapter()->NalInterface, c.name, rows, Optional());
  EXPECT_EQ(adapter()->ExternalPhyNvmType, c.phy_kind);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, FenraInstallerTest,
    testing::Values(Case{"FenraA", nalids::FenraDeviceId(1, 0), 0, {"FenraA"}, 0},
                    Case{"FenraB", nalids::FenraDeviceId(3, 0), 0, {"FenraB"}, 0},
                    Case{"Window", nalids::FenraDeviceId(1, 0), NAL_FENRA_INIT_CSR_PCI_IO,
                         {"window", "own AQ"}, 0},
                    Case{"AquantiaA", nalids::fenra::kLedOverMdio[0], 0, {"Aquantia"}, 2},
                    Case{"AquantiaB", nalids::fenra::kFenraBAquantiaPhy, 0, {"FenraB", "Aquantia"}, 2},
                    Case{"Cortina", nalids::fenra::kCortinaPhy, 0, {"FenraB", "Cortina"}, 1},
                    Case{"Qelt", nalids::fenra::kQeltPhy[0], 0, {"FenraA", "Qelt"}, 0},
                    Case{"OwnAdminQ", nalids::FenraDeviceId(1, 0), NAL_FENRA_INIT_NO_TOOLS_AQ,
                         {"FenraA", "own AQ"}, 0}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The installer writes every row again on each call: a later call with
// the window's flag replaces the mapped pair, one without it puts it back.
TEST_F(FenraModuleTest, EachCallWritesTheRowsAgain) {
  Start(nalids::FenraDeviceId(1, 0));
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  const auto mapped = adapter()->NalInterface.ReadMacRegister32;
  _NalFenraInstallInterface(adapter(), NAL_FENRA_INIT_CSR_PCI_IO);
  EXPECT_NE(adapter()->NalInterface.ReadMacRegister32, mapped);
  EXPECT_NE(adapter()->NalInterface.IsPciIoCsrAccessAllowed, nullptr);
  _NalFenraInstallInterface(adapter(), 0);
  EXPECT_EQ(adapter()->NalInterface.ReadMacRegister32, mapped);
}

}  // namespace
}  // namespace fenramodule
