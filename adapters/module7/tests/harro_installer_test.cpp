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

// One slot number of the operations table. A slot may stand in several groups, as
// SetAdapterMacAddress does, and even twice in one, as GetMaximumPacketSize does in kGroupTxRx, so
// the lists describe a set of slots and their lengths must not be added up.
struct Entry {
  u32 slot;
};

// Always, first group:
const std::vector<Entry> kGroupAlways = {
    {NAL_SLOT_InstallFamily},
    {NAL_SLOT_InitializeAdapter},
    {NAL_SLOT_ReleaseAdapter},
    {NAL_SLOT_StartAdapter},
    {NAL_SLOT_StopAdapter},
    {NAL_SLOT_ResetAdapter},
    {NAL_SLOT_ResetAdapterEx},
    {NAL_SLOT_GetModuleNumber},
    {NAL_SLOT_GetRegisterBaseAddress},
    {NAL_SLOT_ReadMacRegister32},
    {NAL_SLOT_WriteMacRegister32},
    {NAL_SLOT_ReadMsixRegister32},
    {NAL_SLOT_WriteMsixRegister32},
    {NAL_SLOT_SetInterrupts},
    {NAL_SLOT_GetFirmwareStatus},
    {NAL_SLOT_BlinkAdapterLeds},
    {NAL_SLOT_BlinkAdapterLedsEx},
    {NAL_SLOT_GetFirmwareRecoveryMode},
    {NAL_SLOT_GetFirmwareVersionString},
    {NAL_SLOT_FindPfaSubmoduleOffsetInBuffer},
    {NAL_SLOT_ValidateImageForUpdate},
    {NAL_SLOT_FindPfaSubmoduleOffset},
    {NAL_SLOT_GetPfaSubmoduleLength},
    {NAL_SLOT_GetPfaSubmoduleList},
    {NAL_SLOT_ReadPfa},
    {NAL_SLOT_FindPfaSubmoduleInBuffer},
    {NAL_SLOT_WriteActivate},
    {NAL_SLOT_GetFwLog},
    {NAL_SLOT_SetWakeUpFilters},
    {NAL_SLOT_ClearWakeUpStatus},
    {NAL_SLOT_GetWakeUpStatus},
    {NAL_SLOT_GetFirmwareLockdownSupport},
    {NAL_SLOT_GetFirmwareLockdownStatus},
    {NAL_SLOT_GetMsiCapability},
    {NAL_SLOT_WriteFpxPackage},
    {NAL_SLOT_ReadFpxPackageSelected},
    {NAL_SLOT_GetFpxPackageInfo},
    {NAL_SLOT_GetFpxPackageInfoFromBuffer},
    {NAL_SLOT_TestFpxPackage},
    {NAL_SLOT_GetFlashProgrammingMode},
    {NAL_SLOT_FlashImageType},
    {NAL_SLOT_IsOptInSupported},
    {NAL_SLOT_UpdateMinimalSecurityRevision},
    {NAL_SLOT_ActivateNewFirmware},
    {NAL_SLOT_IsPendingUpdate},
    {NAL_SLOT_IsEomDone},
    {NAL_SLOT_PrepareUpdate},
};

// Any of the adapter-flag bits 0xF0000000, flash programming mode not 4:
const std::vector<Entry> kGroupAqMac = {
    {NAL_SLOT_SetAdapterMacAddress},
    {NAL_SLOT_ReadAdapterMacAddress},
};

// Any of the adapter-flag bits 0xF0000000:
const std::vector<Entry> kGroupAq = {
    {NAL_SLOT_InitializeAdminQ},
    {NAL_SLOT_ShutdownAdminQ},
    {NAL_SLOT_SendAdminQCmd},
    {NAL_SLOT_CleanAdminQ},
    {NAL_SLOT_ReceiveAdminQCmd},
    {NAL_SLOT_WriteNvmFeatureConfig},
    {NAL_SLOT_ReadNvmFeatureConfig},
    {NAL_SLOT_WriteNvmImmediateConfig},
    {NAL_SLOT_ReadNvmImmediateConfig},
    {NAL_SLOT_SaveFactorySettings},
    {NAL_SLOT_CheckFwApiSupport},
    {NAL_SLOT_InitializeControlQ},
    {NAL_SLOT_ShutdownControlQ},
    {NAL_SLOT_SendControlQCmd},
    {NAL_SLOT_CleanControlQ},
    {NAL_SLOT_ReceiveControlQCmd},
    {NAL_SLOT_IsControlQSupported},
};

// Adapter flag 0x20000000:
const std::vector<Entry> kGroupShadowRam = {
    {NAL_SLOT_SetAdapterMacAddress},
    {NAL_SLOT_ReadAdapterMacAddress},
    {NAL_SLOT_GetShadowRamSize},
    {NAL_SLOT_GetNvmVersionString},
    {NAL_SLOT_GetNvmVersionStringFromImage},
    {NAL_SLOT_ReadETrackId},
    {NAL_SLOT_WriteETrackId},
    {NAL_SLOT_ReadPbaString},
    {NAL_SLOT_WriteShadowRam16},
    {NAL_SLOT_ReadShadowRam16},
    {NAL_SLOT_ReadShadowRamBuffer16},
    {NAL_SLOT_VerifyShadowRamSwChecksum},
    {NAL_SLOT_CalculateShadowRamSwChecksum},
    {NAL_SLOT_WriteShadowRamImage},
    {NAL_SLOT_WriteSharedShadowRamImage},
    {NAL_SLOT_ReadMacAddressFromEeprom},
    {NAL_SLOT_ReadMacAddressByIndex},
    {NAL_SLOT_WriteMacAddressToEeprom},
    {NAL_SLOT_GetNetlistVersionString},
};

// Adapter flag 0x20000000, flash programming mode 4:
const std::vector<Entry> kGroupShadowRamBlank = {
    {NAL_SLOT_WriteMacAddressByIndex},
    {NAL_SLOT_UpdateShadowRamSwChecksum},
    {NAL_SLOT_WriteSharedFlashImageEx},
};

// Adapter flag 0x20000000, other flash programming modes:
const std::vector<Entry> kGroupShadowRamOther = {
    {NAL_SLOT_WriteMacAddressByIndex},
    {NAL_SLOT_UpdateShadowRamSwChecksum},
};

// Adapter flag 0x40000000:
const std::vector<Entry> kGroupFlash = {
    {NAL_SLOT_AcquireFlashOwnership},
    {NAL_SLOT_ReleaseFlashOwnership},
    {NAL_SLOT_ReadFlashImage},
    {NAL_SLOT_VerifyFlash},
    {NAL_SLOT_IsFlashModuleSupported},
    {NAL_SLOT_IsFlashModuleSigned},
    {NAL_SLOT_GetFlashModuleSizeFromBuffer},
    {NAL_SLOT_GetModuleFromComboImage},
};

// Adapter flag 0x40000000, flash window mapped:
const std::vector<Entry> kGroupFlashWindow = {
    {NAL_SLOT_ReadFlash8},
    {NAL_SLOT_ReadFlash16},
    {NAL_SLOT_ReadFlash32},
};

// Adapter flag 0x40000000, no flash window, flash programming mode 4 or 1:
const std::vector<Entry> kGroupFlashSpiReads = {
    {NAL_SLOT_ReadFlash8},
    {NAL_SLOT_ReadFlash16},
    {NAL_SLOT_ReadFlash32},
};

// Adapter flag 0x40000000, no flash window, flash programming mode 0:
const std::vector<Entry> kGroupFlashAqReads = {
    {NAL_SLOT_ReadFlash8},
    {NAL_SLOT_ReadFlash16},
    {NAL_SLOT_ReadFlash32},
};

// Adapter flag 0x40000000, flash programming mode 4 or 1:
const std::vector<Entry> kGroupFlashSpiImage = {
    {NAL_SLOT_GetFlashSize},
    {NAL_SLOT_EraseFlashImage},
    {NAL_SLOT_WriteFlashImage},
    {NAL_SLOT_WriteFlashImageEx},
};

// Adapter flag 0x40000000, flash programming mode 0 or 1:
const std::vector<Entry> kGroupFlashModules = {
    {NAL_SLOT_GetFlashModuleSize},
    {NAL_SLOT_GetFlashModulePointerOffset},
    {NAL_SLOT_GetFlashModuleOffset},
    {NAL_SLOT_ReadFlashModule},
    {NAL_SLOT_UpdateFlashModule},
    {NAL_SLOT_UpdateFlashModuleEx},
    {NAL_SLOT_WriteSharedFlashImageEx},
    {NAL_SLOT_VerifyNvm},
    {NAL_SLOT_VerifyNvmModule},
    {NAL_SLOT_SaveFactorySettings},
};

// AltRAM group (step 5):
const std::vector<Entry> kGroupAltRam = {
    {NAL_SLOT_ReadAltRam32},
    {NAL_SLOT_WriteAltRam32},
    {NAL_SLOT_GetAltRamSize},
};

// Base-driver register access (step 6):
const std::vector<Entry> kGroupBaseDriver = {
    {NAL_SLOT_ReadMacRegister32},
    {NAL_SLOT_WriteMacRegister32},
};

// Base-driver register access with adapter flag 0x40000000:
const std::vector<Entry> kGroupBaseDriverFlash = {
    {NAL_SLOT_ReadFlash8},
    {NAL_SLOT_ReadFlash16},
    {NAL_SLOT_ReadFlash32},
};

// Adapter flag 0x80000000:
const std::vector<Entry> kGroupTxRx = {
    {NAL_SLOT_GetMaximumPacketSize},
    {NAL_SLOT_AllocateTransmitResources},
    {NAL_SLOT_AllocateReceiveResources},
    {NAL_SLOT_FreeTransmitResources},
    {NAL_SLOT_FreeReceiveResources},
    {NAL_SLOT_FreeReceiveResourcesPerQueue},
    {NAL_SLOT_GetTransmitDescriptorRingSize},
    {NAL_SLOT_GetReceiveDescriptorRingSize},
    {NAL_SLOT_GetTransmitQueueInfo},
    {NAL_SLOT_GetReceiveQueueInfo},
    {NAL_SLOT_GetTransmitQueueInfoOnQueue},
    {NAL_SLOT_GetReceiveQueueInfoOnQueue},
    {NAL_SLOT_SetRxDescriptorType},
    {NAL_SLOT_GetRxDescriptorType},
    {NAL_SLOT_GetTxQueueCount},
    {NAL_SLOT_GetRxQueueCount},
    {NAL_SLOT_GetCurrentTxQueue},
    {NAL_SLOT_GetCurrentRxQueue},
    {NAL_SLOT_SetCurrentTxQueue},
    {NAL_SLOT_SetCurrentRxQueue},
    {NAL_SLOT_DisableRxQueue},
    {NAL_SLOT_IsQueueEnabled},
    {NAL_SLOT_GetSupportedResourceCalculationMethods},
    {NAL_SLOT_SetResourceCalculationMethod},
    {NAL_SLOT_GetTransmitResourceCountOnQueue},
    {NAL_SLOT_GetReceiveResourceCountOnQueue},
    {NAL_SLOT_GetTransmitDescriptorCountOnQueue},
    {NAL_SLOT_SetTransmitUnit},
    {NAL_SLOT_SetReceiveUnit},
    {NAL_SLOT_TransmitPackets},
    {NAL_SLOT_LoadPackets},
    {NAL_SLOT_TransmitDataOnQueue},
    {NAL_SLOT_TransmitDescriptorOnQueue},
    {NAL_SLOT_TransmitDataOnQueueAndConfirm},
    {NAL_SLOT_TransmitDataAndDescriptorOnQueue},
    {NAL_SLOT_TransmitDataOnQueueAndConfirmEx},
    {NAL_SLOT_ReceiveDataOnQueue},
    {NAL_SLOT_ReceiveDataAndDescriptorOnQueue},
    {NAL_SLOT_GetMaximumPacketSize},
    {NAL_SLOT_GetAdapterStatistics},
    {NAL_SLOT_UpdatePacketCounters},
    {NAL_SLOT_ClearAdapterStatistics},
    {NAL_SLOT_GetLinkMode},
    {NAL_SLOT_GetMediaType},
    {NAL_SLOT_GetSfpType},
    {NAL_SLOT_GetLinkCapabilities},
    {NAL_SLOT_SetPromiscuousMode},
    {NAL_SLOT_HasLinkStatusChanged},
};

// Always, last group:
const std::vector<Entry> kGroupLink = {
    {NAL_SLOT_ResetLink},
    {NAL_SLOT_GetLinkState},
    {NAL_SLOT_GetLinkSettings},
    {NAL_SLOT_ReadPhyRegister16},
    {NAL_SLOT_WritePhyRegister16},
    {NAL_SLOT_ReadPhyRegister16Ex},
    {NAL_SLOT_WritePhyRegister16Ex},
    {NAL_SLOT_GetFecMode},
    {NAL_SLOT_GetFecCapabilities},
    {NAL_SLOT_SetFecMode},
    {NAL_SLOT_ReadI2CByte},
    {NAL_SLOT_WriteI2CByte},
    {NAL_SLOT_ReadI2CEeprom8},
    {NAL_SLOT_WriteI2CEeprom8},
    {NAL_SLOT_ReadSbQuellRegister},
    {NAL_SLOT_WriteSbQuellRegister},
};

// One combination to install. The expected groups are worked out in the test body from these
// fields and the flash programming mode the adapter reports.
struct Case {
  const char* name;
  // Stored in InitFlags before the install and used to choose the expected groups by flag bit.
  u32 adapter_flags;
  // Handed to the installer as its argument. Bit 0x2000 asks for base-driver register access and
  // is looked for here only, not in adapter_flags.
  u32 argument_flags;
  // Whether the test maps a flash window first, which decides where the flash reads are expected
  // to come from.
  bool window;
};

// 0x60000000 joins the shadow RAM flag 0x20000000 and the flash flag 0x40000000. The zero case
// expects only the first and last groups. The last case has a window as well as base-driver
// access, so it also covers which of the two wins for the flash reads.
const Case kCases[] = {
    {"zero", 0, 0, false},
    {"adminq", 0x10000000, 0x10000000, false},
    {"nvm", 0x60000000, 0x60000000, false},
    {"nvm_window", 0x60000000, 0x60000000, true},
    {"flash_only_window", 0x40000000, 0x40000000, true},
    {"txrx", 0x80000000, 0x80000000, false},
    {"base_driver_flash", 0x40000000, 0x2000 | 0x40000000, true},
};

// The fixture supplies the machine and the opened adapter; the parameter supplies one row of
// kCases.
class HarroInstallerTest : public naltest::FamilyAdapterTest<harrofamily::Traits>,
                           public testing::WithParamInterface<Case> {};

// Turns a group into one row for ExpectInstalledSlots(), with Area as its label. Rows are appended
// in call order, and the third member of the row stays empty.
void Add(std::vector<naltest::SlotRow>& Rows, const char* Area, const std::vector<Entry>& Group) {
  naltest::SlotRow row{Area, {}, {}};
  for (const Entry& e : Group) {
    row.slots.push_back(e.slot);
  }
  Rows.push_back(row);
}

// The adapter is opened normally, then its table is cleared and installed again with the flags of
// the case. The expected rows are built up from the same conditions and compared with the result,
// and at the end a plain table is put back for the release.
TEST_P(HarroInstallerTest, SlotsOfTheCase) {
  const Case& c = GetParam();
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  // The open has to succeed first, because the register base address used for the window and the
  // adapter structure itself come from it.
  ASSERT_EQ(Open(0), NAL_SUCCESS);
  NAL_ADAPTER_STRUCTURE* a = adapter();
  uintptr_t mapped = 0;
  // The window is 0x1000 bytes at 16 << 20, that is 0x1000000 bytes or 16 MB, past the register
  // base. Setting VirtualAddress and FlashSize by hand makes the adapter look as if its flash were
  // mapped, without needing a device that does so.
  if (c.window) {
    mapped = _NalMapWindow(a->RegisterPhysicalAddress + (16u << 20), 0x1000);
    a->FlashInfo.VirtualAddress = mapped;
    a->FlashInfo.FlashSize = 0x1000;
  }
  // InitFlags must be in place before the install. The table is cleared in between, since slots
  // left over from the open would otherwise count as filled by this call and hide a group that was
  // not installed.
  a->InitFlags = c.adapter_flags;
  std::memset(&a->NalInterface, 0, sizeof(a->NalInterface));
  _NalHarroInstallInterface(a, c.argument_flags);

  // The mode is asked for after the install, when the table again has its GetFlashProgrammingMode
  // slot. It comes from the adapter and not from the case, so the expected groups follow the mode
  // the machine really has.
  const u32 mode = NalGetFlashProgrammingMode(handle());
  const u32 flags = c.adapter_flags;
  std::vector<naltest::SlotRow> rows;
  Add(rows, "first group", kGroupAlways);
  // One of the top four bits is enough, so the queues are expected for every case but the zero
  // one.
  if (flags & 0xF0000000) {
    // In mode 4 the MAC address slots are not expected from this group, though the shadow RAM
    // group still brings them when flag 0x20000000 is set.
    if (mode != 4) Add(rows, "admin-queue MAC address", kGroupAqMac);
    Add(rows, "admin and control queues", kGroupAq);
  }
  if (flags & 0x20000000) {
    Add(rows, "shadow RAM", kGroupShadowRam);
    // The two lists differ in one slot: mode 4 adds WriteSharedFlashImageEx here. In modes 0 and 1
    // that slot is expected from the module group instead, and so only with the flash flag.
    Add(rows, "shadow RAM by mode", mode == 4 ? kGroupShadowRamBlank : kGroupShadowRamOther);
  }
  // Taken from the argument flags, because InitFlags of the base-driver case does not carry the
  // bit.
  const bool base_driver = (c.argument_flags & 0x2000) != 0;
  if (flags & 0x40000000) {
    Add(rows, "flash", kGroupFlash);
    // The order of the tests is the order of precedence: base driver, then window, then the
    // programming mode. The four groups name the same three read slots, so the branch changes the
    // label of the row and not the set of slots expected.
    if (base_driver) {
      Add(rows, "flash reads through the admin queue", kGroupBaseDriverFlash);
    } else if (c.window) {
      Add(rows, "flash reads through the window", kGroupFlashWindow);
    } else if (mode == 4 || mode == 1) {
      Add(rows, "flash reads through SPI", kGroupFlashSpiReads);
    } else {
      Add(rows, "flash reads through the admin queue", kGroupFlashAqReads);
    }
    // Mode 1 meets both conditions and gets the SPI image slots and the module slots; mode 4 gets
    // only the former and mode 0 only the latter.
    if (mode == 4 || mode == 1) Add(rows, "SPI image", kGroupFlashSpiImage);
    if (mode == 0 || mode == 1) Add(rows, "modules", kGroupFlashModules);
  }
  // Any flag at all brings the AltRAM slots, so they are absent from the zero case alone.
  if (flags != 0) Add(rows, "AltRAM", kGroupAltRam);
  // These two slots are in the first group already, so the row adds no new slot; it records that
  // the base driver's routines take them over.
  if (base_driver) Add(rows, "base-driver registers", kGroupBaseDriver);
  if (flags & 0x80000000) Add(rows, "transmit and receive", kGroupTxRx);
  Add(rows, "link", kGroupLink);

  // Slots a later group replaces keep the later routine: the first
  // group's register rows give way to the base driver's.
  std::vector<u32> optional;
  // The list stays empty unless the base driver is used, so in the other cases no slot gets
  // special treatment.
  if (base_driver) optional = {NAL_SLOT_ReadMacRegister32, NAL_SLOT_WriteMacRegister32};
  naltest::ExpectInstalledSlots(a->NalInterface, c.name, rows, optional);
  // A filled slot does not tell whose routine it holds, so the replacement is proved by comparing
  // the pointer itself.
  if (base_driver) {
    EXPECT_EQ(a->NalInterface.ReadMacRegister32, _NalBaseDriverReadRegister32);
  }
  // The address is cleared before the mapping goes away, so that the adapter does not keep a
  // pointer to unmapped memory. The physical address and length given to the unmap call repeat
  // those of the mapping.
  a->FlashInfo.VirtualAddress = 0;
  _NalUnmapWindow(mapped, a->RegisterPhysicalAddress + (16u << 20), 0x1000);
  // The adapter is released with the table of an open with InitFlags 0.
  a->InitFlags = 0;
  // Clearing first matters again: installing over the case's table would leave slots of its
  // additional groups behind, since a group that does not apply is not written.
  std::memset(&a->NalInterface, 0, sizeof(a->NalInterface));
  _NalHarroInstallInterface(a, 0);
}

// Each entry of kCases becomes a test of its own, so one failing combination does not keep the
// others from running, and a new combination needs only a new entry.
INSTANTIATE_TEST_SUITE_P(Installer, HarroInstallerTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The case name becomes the end of the test name, so it must be unique
                           // in kCases and hold only letters, digits and underscores, as
                           // GoogleTest requires.
                           return std::string(info.param.name);
                         });

}  // namespace
