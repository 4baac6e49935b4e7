// The Harro installer's account of the operations table (the slot check
// of nal_slot_rows.h): for each combination of adapter flags, flash
// programming mode, flash window and base-driver access, every slot of the
// groups that apply is filled, and no other slot is.
#include <cstring>

#include "harro_eeprom.h"
#include "harro_flash.h"
#include "harro_i_aq.h"
#include "harro_i_link.h"
#include "harro_i_misc.h"
#include "harro_stats.h"
#include "harro_txrx.h"
#include "harro_update.h"
#include "harro_family.h"
#include "harro_i.h"
#include "nal_slot_rows.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalapi_gen.h"
#include "nalmodule.h"

namespace {

struct Entry {
  u32 slot;
  bool built;
};

// Always, first group:
const std::vector<Entry> kGroupAlways = {
    {NAL_SLOT_InstallFamily, true},
    {NAL_SLOT_InitializeAdapter, true},
    {NAL_SLOT_ReleaseAdapter, true},
    {NAL_SLOT_StartAdapter, true},
    {NAL_SLOT_StopAdapter, true},
    {NAL_SLOT_ResetAdapter, true},
    {NAL_SLOT_ResetAdapterEx, true},
    {NAL_SLOT_GetModuleNumber, true},
    {NAL_SLOT_GetRegisterBaseAddress, true},
    {NAL_SLOT_ReadMacRegister32, true},
    {NAL_SLOT_WriteMacRegister32, true},
    {NAL_SLOT_ReadMsixRegister32, true},
    {NAL_SLOT_WriteMsixRegister32, true},
    {NAL_SLOT_SetInterrupts, true},
    {NAL_SLOT_GetFirmwareStatus, true},
    {NAL_SLOT_BlinkAdapterLeds, true},
    {NAL_SLOT_BlinkAdapterLedsEx, true},
    {NAL_SLOT_GetFirmwareRecoveryMode, true},
    {NAL_SLOT_GetFirmwareVersionString, true},
    {NAL_SLOT_FindPfaSubmoduleOffsetInBuffer, true},
    {NAL_SLOT_ValidateImageForUpdate, true},
    {NAL_SLOT_FindPfaSubmoduleOffset, true},
    {NAL_SLOT_GetPfaSubmoduleLength, true},
    {NAL_SLOT_GetPfaSubmoduleList, true},
    {NAL_SLOT_ReadPfa, true},
    {NAL_SLOT_FindPfaSubmoduleInBuffer, true},
    {NAL_SLOT_WriteActivate, true},
    {NAL_SLOT_GetFwLog, true},
    {NAL_SLOT_SetWakeUpFilters, true},
    {NAL_SLOT_ClearWakeUpStatus, true},
    {NAL_SLOT_GetWakeUpStatus, true},
    {NAL_SLOT_GetFirmwareLockdownSupport, true},
    {NAL_SLOT_GetFirmwareLockdownStatus, true},
    {NAL_SLOT_GetMsiCapability, true},
    {NAL_SLOT_WriteFpxPackage, true},
    {NAL_SLOT_ReadFpxPackageSelected, true},
    {NAL_SLOT_GetFpxPackageInfo, true},
    {NAL_SLOT_GetFpxPackageInfoFromBuffer, true},
    {NAL_SLOT_TestFpxPackage, true},
    {NAL_SLOT_GetFlashProgrammingMode, true},
    {NAL_SLOT_FlashImageType, true},
    {NAL_SLOT_IsOptInSupported, true},
    {NAL_SLOT_UpdateMinimalSecurityRevision, true},
    {NAL_SLOT_ActivateNewFirmware, true},
    {NAL_SLOT_IsPendingUpdate, true},
    {NAL_SLOT_IsEomDone, true},
    {NAL_SLOT_PrepareUpdate, true},
};

// Any of the adapter-flag bits 0xF0000000, flash programming mode not 4:
const std::vector<Entry> kGroupAqMac = {
    {NAL_SLOT_SetAdapterMacAddress, true},
    {NAL_SLOT_ReadAdapterMacAddress, true},
};

// Any of the adapter-flag bits 0xF0000000:
const std::vector<Entry> kGroupAq = {
    {NAL_SLOT_InitializeAdminQ, true},
    {NAL_SLOT_ShutdownAdminQ, true},
    {NAL_SLOT_SendAdminQCmd, true},
    {NAL_SLOT_CleanAdminQ, true},
    {NAL_SLOT_ReceiveAdminQCmd, true},
    {NAL_SLOT_WriteNvmFeatureConfig, true},
    {NAL_SLOT_ReadNvmFeatureConfig, true},
    {NAL_SLOT_WriteNvmImmediateConfig, true},
    {NAL_SLOT_ReadNvmImmediateConfig, true},
    {NAL_SLOT_SaveFactorySettings, true},
    {NAL_SLOT_CheckFwApiSupport, true},
    {NAL_SLOT_InitializeControlQ, true},
    {NAL_SLOT_ShutdownControlQ, true},
    {NAL_SLOT_SendControlQCmd, true},
    {NAL_SLOT_CleanControlQ, true},
    {NAL_SLOT_ReceiveControlQCmd, true},
    {NAL_SLOT_IsControlQSupported, true},
};

// Adapter flag 0x20000000:
const std::vector<Entry> kGroupShadowRam = {
    {NAL_SLOT_SetAdapterMacAddress, true},
    {NAL_SLOT_ReadAdapterMacAddress, true},
    {NAL_SLOT_GetShadowRamSize, true},
    {NAL_SLOT_GetNvmVersionString, true},
    {NAL_SLOT_GetNvmVersionStringFromImage, true},
    {NAL_SLOT_ReadETrackId, true},
    {NAL_SLOT_WriteETrackId, true},
    {NAL_SLOT_ReadPbaString, true},
    {NAL_SLOT_WriteShadowRam16, true},
    {NAL_SLOT_ReadShadowRam16, true},
    {NAL_SLOT_ReadShadowRamBuffer16, true},
    {NAL_SLOT_VerifyShadowRamSwChecksum, true},
    {NAL_SLOT_CalculateShadowRamSwChecksum, true},
    {NAL_SLOT_WriteShadowRamImage, true},
    {NAL_SLOT_WriteSharedShadowRamImage, true},
    {NAL_SLOT_ReadMacAddressFromEeprom, true},
    {NAL_SLOT_ReadMacAddressByIndex, true},
    {NAL_SLOT_WriteMacAddressToEeprom, true},
    {NAL_SLOT_GetNetlistVersionString, true},
};

// Adapter flag 0x20000000, flash programming mode 4:
const std::vector<Entry> kGroupShadowRamBlank = {
    {NAL_SLOT_WriteMacAddressByIndex, true},
    {NAL_SLOT_UpdateShadowRamSwChecksum, true},
    {NAL_SLOT_WriteSharedFlashImageEx, true},
};

// Adapter flag 0x20000000, other flash programming modes:
const std::vector<Entry> kGroupShadowRamOther = {
    {NAL_SLOT_WriteMacAddressByIndex, true},
    {NAL_SLOT_UpdateShadowRamSwChecksum, true},
};

// Adapter flag 0x40000000:
const std::vector<Entry> kGroupFlash = {
    {NAL_SLOT_AcquireFlashOwnership, true},
    {NAL_SLOT_ReleaseFlashOwnership, true},
    {NAL_SLOT_ReadFlashImage, true},
    {NAL_SLOT_VerifyFlash, true},
    {NAL_SLOT_IsFlashModuleSupported, true},
    {NAL_SLOT_IsFlashModuleSigned, true},
    {NAL_SLOT_GetFlashModuleSizeFromBuffer,
     true},
    {NAL_SLOT_GetModuleFromComboImage,
     true},
};

// Adapter flag 0x40000000, flash window mapped:
const std::vector<Entry> kGroupFlashWindow = {
    {NAL_SLOT_ReadFlash8, true},
    {NAL_SLOT_ReadFlash16, true},
    {NAL_SLOT_ReadFlash32, true},
};

// Adapter flag 0x40000000, no flash window, flash programming mode 4 or 1:
const std::vector<Entry> kGroupFlashSpiReads = {
    {NAL_SLOT_ReadFlash8, true},
    {NAL_SLOT_ReadFlash16, true},
    {NAL_SLOT_ReadFlash32, true},
};

// Adapter flag 0x40000000, no flash window, flash programming mode 0:
const std::vector<Entry> kGroupFlashAqReads = {
    {NAL_SLOT_ReadFlash8, true},
    {NAL_SLOT_ReadFlash16, true},
    {NAL_SLOT_ReadFlash32, true},
};

// Adapter flag 0x40000000, flash programming mode 4 or 1:
const std::vector<Entry> kGroupFlashSpiImage = {
    {NAL_SLOT_GetFlashSize, true},
    {NAL_SLOT_EraseFlashImage, true},
    {NAL_SLOT_WriteFlashImage, true},
    {NAL_SLOT_WriteFlashImageEx, true},
};

// Adapter flag 0x40000000, flash programming mode 0 or 1:
const std::vector<Entry> kGroupFlashModules = {
    {NAL_SLOT_GetFlashModuleSize, true},
    {NAL_SLOT_GetFlashModulePointerOffset, true},
    {NAL_SLOT_GetFlashModuleOffset, true},
    {NAL_SLOT_ReadFlashModule, true},
    {NAL_SLOT_UpdateFlashModule, true},
    {NAL_SLOT_UpdateFlashModuleEx, true},
    {NAL_SLOT_WriteSharedFlashImageEx, true},
    {NAL_SLOT_VerifyNvm, true},
    {NAL_SLOT_VerifyNvmModule, true},
    {NAL_SLOT_SaveFactorySettings, true},
};

// AltRAM group (step 5):
const std::vector<Entry> kGroupAltRam = {
    {NAL_SLOT_ReadAltRam32, true},
    {NAL_SLOT_WriteAltRam32, true},
    {NAL_SLOT_GetAltRamSize, true},
};

// Base-driver register access (step 6):
const std::vector<Entry> kGroupBaseDriver = {
    {NAL_SLOT_ReadMacRegister32, true},
    {NAL_SLOT_WriteMacRegister32, true},
};

// Base-driver register access with adapter flag 0x40000000:
const std::vector<Entry> kGroupBaseDriverFlash = {
    {NAL_SLOT_ReadFlash8, true},
    {NAL_SLOT_ReadFlash16, true},
    {NAL_SLOT_ReadFlash32, true},
};

// Adapter flag 0x80000000:
const std::vector<Entry> kGroupTxRx = {
    {NAL_SLOT_GetMaximumPacketSize, true},
    {NAL_SLOT_AllocateTransmitResources, true},
    {NAL_SLOT_AllocateReceiveResources, true},
    {NAL_SLOT_FreeTransmitResources, true},
    {NAL_SLOT_FreeReceiveResources, true},
    {NAL_SLOT_FreeReceiveResourcesPerQueue, true},
    {NAL_SLOT_GetTransmitDescriptorRingSize, true},
    {NAL_SLOT_GetReceiveDescriptorRingSize, true},
    {NAL_SLOT_GetTransmitQueueInfo, true},
    {NAL_SLOT_GetReceiveQueueInfo, true},
    {NAL_SLOT_GetTransmitQueueInfoOnQueue, true},
    {NAL_SLOT_GetReceiveQueueInfoOnQueue, true},
    {NAL_SLOT_SetRxDescriptorType, true},
    {NAL_SLOT_GetRxDescriptorType, true},
    {NAL_SLOT_GetTxQueueCount, true},
    {NAL_SLOT_GetRxQueueCount, true},
    {NAL_SLOT_GetCurrentTxQueue, true},
    {NAL_SLOT_GetCurrentRxQueue, true},
    {NAL_SLOT_SetCurrentTxQueue, true},
    {NAL_SLOT_SetCurrentRxQueue, true},
    {NAL_SLOT_DisableRxQueue, true},
    {NAL_SLOT_IsQueueEnabled, true},
    {NAL_SLOT_GetSupportedResourceCalculationMethods,
     true},
    {NAL_SLOT_SetResourceCalculationMethod, true},
    {NAL_SLOT_GetTransmitResourceCountOnQueue, true},
    {NAL_SLOT_GetReceiveResourceCountOnQueue, true},
    {NAL_SLOT_GetTransmitDescriptorCountOnQueue, true},
    {NAL_SLOT_SetTransmitUnit, true},
    {NAL_SLOT_SetReceiveUnit, true},
    {NAL_SLOT_TransmitPackets, true},
    {NAL_SLOT_LoadPackets, true},
    {NAL_SLOT_TransmitDataOnQueue, true},
    {NAL_SLOT_TransmitDescriptorOnQueue, true},
    {NAL_SLOT_TransmitDataOnQueueAndConfirm, true},
    {NAL_SLOT_TransmitDataAndDescriptorOnQueue, true},
    {NAL_SLOT_TransmitDataOnQueueAndConfirmEx, true},
    {NAL_SLOT_ReceiveDataOnQueue, true},
    {NAL_SLOT_ReceiveDataAndDescriptorOnQueue, true},
    {NAL_SLOT_GetMaximumPacketSize, true},
    {NAL_SLOT_GetAdapterStatistics, true},
    {NAL_SLOT_UpdatePacketCounters, true},
    {NAL_SLOT_ClearAdapterStatistics, true},
    {NAL_SLOT_GetLinkMode, true},
    {NAL_SLOT_GetMediaType, true},
    {NAL_SLOT_GetSfpType, true},
    {NAL_SLOT_GetLinkCapabilities, true},
    {NAL_SLOT_SetPromiscuousMode, true},
    {NAL_SLOT_HasLinkStatusChanged, true},
};

// Always, last group:
const std::vector<Entry> kGroupLink = {
    {NAL_SLOT_ResetLink, true},
    {NAL_SLOT_GetLinkState, true},
    {NAL_SLOT_GetLinkSettings, true},
    {NAL_SLOT_ReadPhyRegister16, true},
    {NAL_SLOT_WritePhyRegister16, true},
    {NAL_SLOT_ReadPhyRegister16Ex, true},
    {NAL_SLOT_WritePhyRegister16Ex, true},
    {NAL_SLOT_GetFecMode, true},
    {NAL_SLOT_GetFecCapabilities, true},
    {NAL_SLOT_SetFecMode, true},
    {NAL_SLOT_ReadI2CByte, true},
    {NAL_SLOT_WriteI2CByte, true},
    {NAL_SLOT_ReadI2CEeprom8, true},
    {NAL_SLOT_WriteI2CEeprom8, true},
    {NAL_SLOT_ReadSbQuellRegister, true},
    {NAL_SLOT_WriteSbQuellRegister, true},
};

struct Case {
  const char* name;
  u32 adapter_flags;
  u32 argument_flags;
  bool window;
};

const Case kCases[] = {
    {"zero", 0, 0, false},
    {"adminq", 0x10000000, 0x10000000, false},
    {"nvm", 0x60000000, 0x60000000, false},
    {"nvm_window", 0x60000000, 0x60000000, true},
    {"flash_only_window", 0x40000000, 0x40000000, true},
    {"txrx", 0x80000000, 0x80000000, false},
    {"base_driver_flash", 0x40000000, 0x2000 | 0x40000000, true},
};

class HarroInstallerTest : public naltest::FamilyAdapterTest<harrofamily::Traits>,
                           public testing::WithParamInterface<Case> {};

void Add(std::vector<naltest::SlotRow>& Rows, const char* Area, const std::vector<Entry>& Group) {
  naltest::SlotRow row{Area, {}, {}};
  for (const Entry& e : Group) {
    if (e.built) row.slots.push_back(e.slot);
  }
  Rows.push_back(row);
}

TEST_P(HarroInstallerTest, SlotsOfTheCase) {
  const Case& c = GetParam();
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  NAL_ADAPTER_STRUCTURE* a = adapter();
  uintptr_t mapped = 0;
  if (c.window) {
    mapped = _NalMapWindow(a->RegisterPhysicalAddress + (16u << 20), 0x1000);
    a->FlashInfo.VirtualAddress = mapped;
    a->FlashInfo.FlashSize = 0x1000;
  }
  a->InitFlags = c.adapter_flags;
  std::memset(&a->NalInterface, 0, sizeof(a->NalInterface));
  _NalHarroInstallInterface(a, c.argument_flags);

  const u32 mode = NalGetFlashProgrammingMode(handle());
  const u32 flags = c.adapter_flags;
  std::vector<naltest::SlotRow> rows;
  Add(rows, "first group", kGroupAlways);
  if (flags & 0xF0000000) {
    if (mode != 4) Add(rows, "admin-queue MAC address", kGroupAqMac);
    Add(rows, "admin and control queues", kGroupAq);
  }
  if (flags & 0x20000000) {
    Add(rows, "shadow RAM", kGroupShadowRam);
    Add(rows, "shadow RAM by mode", mode == 4 ? kGroupShadowRamBlank : kGroupShadowRamOther);
  }
  const bool base_driver = (c.argument_flags & 0x2000) != 0;
  if (flags & 0x40000000) {
    Add(rows, "flash", kGroupFlash);
    if (base_driver) {
      Add(rows, "flash reads through the admin queue", kGroupBaseDriverFlash);
    } else if (c.window) {
      Add(rows, "flash reads through the window", kGroupFlashWindow);
    } else if (mode == 4 || mode == 1) {
      Add(rows, "flash reads through SPI", kGroupFlashSpiReads);
    } else {
      Add(rows, "flash reads through the admin queue", kGroupFlashAqReads);
    }
    if (mode == 4 || mode == 1) Add(rows, "SPI image", kGroupFlashSpiImage);
    if (mode == 0 || mode == 1) Add(rows, "modules", kGroupFlashModules);
  }
  if (flags != 0) Add(rows, "AltRAM", kGroupAltRam);
  if (base_driver) Add(rows, "base-driver registers", kGroupBaseDriver);
  if (flags & 0x80000000) Add(rows, "transmit and receive", kGroupTxRx);
  Add(rows, "link", kGroupLink);

  // Slots a later group replaces keep the later routine: the first
  // group's register rows give way to the base driver's.
  std::vector<u32> optional;
  if (base_driver) optional = {NAL_SLOT_ReadMacRegister32, NAL_SLOT_WriteMacRegister32};
  naltest::ExpectInstalledSlots(a->NalInterface, c.name, rows, optional);
  if (base_driver) {
    EXPECT_EQ(a->NalInterface.ReadMacRegister32, _NalBaseDriverReadRegister32);
  }
  a->FlashInfo.VirtualAddress = 0;
  _NalUnmapWindow(mapped, a->RegisterPhysicalAddress + (16u << 20), 0x1000);
  // The adapter is released with the table of an open with InitFlags 0.
  a->InitFlags = 0;
  std::memset(&a->NalInterface, 0, sizeof(a->NalInterface));
  _NalHarroInstallInterface(a, 0);
}

INSTANTIATE_TEST_SUITE_P(Installer, HarroInstallerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
