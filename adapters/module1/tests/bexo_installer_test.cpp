// What the Bexo installer leaves in the operations table after the real
// open: each area's slots filled, and no slot filled that no area names; the
// register set by the access flag.
#include "bexo_family.h"
#include "nal_slot_rows.h"
#include "nalprivate.h"

namespace bexomodule {
namespace bexo_installer_test {
namespace {

#define S(Member) NAL_SLOT_##Member

const std::vector<naltest::SlotRow>& Rows() {
  static const std::vector<naltest::SlotRow> rows = {
      {"lifecycle and register access",
       {},
       {S(InstallFamily), S(InitializeAdapter), S(ReleaseAdapter), S(StartAdapter),
        S(StopAdapter), S(ResetAdapter), S(GetRegisterBaseAddress), S(SetRegisterAccessMethod),
        S(GetModuleNumber), S(GetIoBaseAddress), S(SetInterrupts), S(ReadMacRegister32),
        S(ReadMacRegister16), S(ReadMacRegister8), S(WriteMacRegister32), S(WriteMacRegister16),
        S(WriteMacRegister8)}},
      {"configuration, PHY and link",
       {},
       {S(SetLed), S(GetPhyAddress), S(GetPhyId), S(ReadPhyRegister16), S(WritePhyRegister16),
        S(ReadPhyRegister16Ex), S(WritePhyRegister16Ex), S(ResetLink), S(GetLinkState),
        S(GetLinkSettings), S(GetLinkCapabilities), S(HasLinkStatusChanged),
        S(GetFlowControlPauseTime), S(SetFlowControlPauseTime), S(GetMediaType),
        S(GetConfigurationByteMap), S(SetConfigurationByteMap)}},
      {"rings, transmit, receive and statistics",
       {},
       {S(AllocateTransmitResources), S(AllocateReceiveResources), S(FreeTransmitResources),
        S(FreeReceiveResources), S(SetTransmitUnit), S(SetReceiveUnit),
        S(GetTransmitResourceCountOnQueue), S(GetReceiveResourceCountOnQueue),
        S(TransmitDataOnQueue), S(TransmitDataOnQueueAndConfirm), S(ReceiveDataOnQueue),
        S(LoadPackets), S(TransmitPackets), S(GetTransmitDescriptorRingSize),
        S(GetReceiveDescriptorRingSize), S(GetTransmitQueueInfo), S(GetReceiveQueueInfo),
        S(GetAdapterStatistics), S(ClearAdapterStatistics), S(UpdatePacketCounters),
        S(GetHwStatFailures)}},
      {"EEPROM and MAC address",
       {},
       {S(GetShadowRamSize), S(ReadShadowRam16), S(WriteShadowRam16),
        S(UpdateShadowRamSwChecksum), S(CalculateShadowRamSwChecksum), S(WriteShadowRamImage),
        S(UpdateEepromImageChecksum), S(GetEepromImageChecksumKind), S(GetNvmVersionString),
        S(WriteShadowRamImageToBuffer), S(ReadAdapterMacAddress)}},
      {"flash",
       {},
       {S(FlashWriteEnable), S(FlashWriteDisable), S(ReadFlash8), S(ReadFlash16), S(ReadFlash32),
        S(WriteFlash8), S(WriteFlash16), S(WriteFlash32), S(EraseFlashImage), S(EraseFlashRegion),
        S(WriteFlashImage), S(VerifyFlash), S(SerialFlashWriteStatusRegister)}},
  };
  return rows;
}

class BexoInstaller : public naltest::FamilyAdapterTest<bexofamily::Traits> {};

TEST_F(BexoInstaller, EveryAreaFillsItsSlotsAndNoOthers) {
  StartMachine(bexofamily::BoardParams(bexofamily::kBoards[0]));
  ASSERT_EQ(Open(0x80000000 | 0x40000000), NAL_SUCCESS);
  naltest::ExpectInstalledSlots(adapter()->NalInterface, "bexo", Rows(), {});
  EXPECT_EQ(adapter()->NalInterface.GetFirmwareVersionString, nullptr);
}

}  // namespace
}  // namespace bexo_installer_test
}  // namespace bexomodule
