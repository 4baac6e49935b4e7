// The module's operations of the chipset-integrated models through the
// library's open: K1, the FIFO access switch, the jumbo-frame workaround,
// the tool's software flag as the PHY lock, the platform flash through the
// public flash operations and the controller's software-sequencing cycles.
#include <gmock/gmock.h>

#include <memory>
#include <vector>

#include "ambr_AmbriO.h"
#include "ambri_i.h"
#include "ambri_module_fixture.h"
#include "nalapi_flash.h"
#include "sim/models/ambri_chipset.h"
#include "sim/models/ambri_phy.h"

namespace ambrimodule {
namespace {

using sim::ambri::PhyConfig;

class ChipsetModuleTest : public AmbriModuleTest {
 protected:
  // The group's board with a dn PHY (a tarn_3 on AmbriO to AmbriQ), opened.
  void OpenGroup(ambr_mac_type type, nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = DeviceIdOf(type);
    StartMachine(params);
    buses_.push_back(std::make_unique<sim::ambri::PhyBusModel>());
    buses_.back()->AddPhy(type <= ambr_AmbriQ ? PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3)
                                              : PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false));
    model().AttachPhy(buses_.back().get());
    // The flash identified and the NVM reachable, as the flash tools open.
    ASSERT_EQ(Open(NAL_AMBRI_INIT_FLASH | NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
  }
  void TearDown() override {
    CloseMachine();
    model().AttachPhy(nullptr);
    AmbriModuleTest::TearDown();
  }
  sim::ambri::ChipsetPart& chipset() { return model().chipset(); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }

  // Every board's PHY bus, kept until the test ends.
  std::vector<std::unique_ptr<sim::ambri::PhyBusModel>> buses_;
};

TEST_F(ChipsetModuleTest, TheToolsSoftwareFlagIsThePhyLock) {
  OpenGroup(ambr_AmbriT);
  EXPECT_EQ(hw()->phy.ops.acquire, ambr_acquire_swflag_AmbriO_bq);
  EXPECT_EQ(hw()->phy.ops.release, ambr_release_swflag_AmbriO_bq);
  // A flag firmware holds does not keep the tool from the PHY.
  chipset().SetSoftwareFlagHeld(true);
  EXPECT_EQ(hw()->phy.ops.acquire(hw()), AMBR_SUCCESS);
  hw()->phy.ops.release(hw());
}

TEST_F(ChipsetModuleTest, K1IsSwitchedInTheInterconnect) {
  OpenGroup(ambr_AmbriS);
  ASSERT_EQ(NalEnableK1(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE, 0);
  ASSERT_EQ(NalEnableK1(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE, 0);
  // The flag is given back after the change.
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
}

TEST_F(ChipsetModuleTest, TheResetSwitchesK1Off) {
  OpenGroup(ambr_AmbriS);
  ASSERT_EQ(NalEnableK1(handle(), TRUE), NAL_SUCCESS);
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(chipset().tresk(AMBR_TRESK_K1_CONFIG) & AMBR_TRESK_K1_ENABLE, 0);
}

TEST_F(ChipsetModuleTest, FifoAccessSwitchesThePacketBufferEcc) {
  OpenGroup(ambr_AmbriU);
  ASSERT_EQ(NalConfigureFifoAccess(handle(), TRUE), NAL_SUCCESS);
  EXPECT_NE(Reg(AMBR_PBECCSTS) & 0x00010000, 0u);
  ASSERT_EQ(NalConfigureFifoAccess(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_PBECCSTS) & 0x00010000, 0u);
}

TEST_F(ChipsetModuleTest, JumboWorkaroundLoadsTheBroadcastEntryAndMarksEntriesValid) {
  OpenGroup(ambr_AmbriT);
  const u32 n = NalGetReceiveAddressCount(handle());
  ASSERT_LT(n, 16u);
  ASSERT_EQ(NalSetJumboFramesWorkaround(handle(), TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_RAL(n)), 0xFFFFFFFFu);
  EXPECT_EQ(Reg(AMBR_RAH(n)) & 0xFFFF, 0xFFFFu);
  for (u32 k = 0; k <= n; k++) EXPECT_NE(Reg(AMBR_RAH(k)) & AMBR_RAH_AV, 0u) << k;
  EXPECT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  ASSERT_EQ(NalSetJumboFramesWorkaround(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
}

TEST_F(ChipsetModuleTest, JumboWorkaroundIsRefusedWhenTheFlagCannotBeTaken) {
  OpenGroup(ambr_AmbriS);
  chipset().SetSoftwareFlagHeld(true);
  EXPECT_NE(NalSetJumboFramesWorkaround(handle(), TRUE), NAL_SUCCESS);
}

// ---- Platform flash through the public operations ----

TEST_F(ChipsetModuleTest, FlashOperationsReachTheNvmRegion) {
  for (const ambr_mac_type type : {ambr_AmbriR, ambr_AmbriV}) {
    SCOPED_TRACE(type);
    OpenGroup(type);
    chipset().SetBankWord(1, 0x10, 0xFFFF);
    const u32 bank1 = chipset().bank_bytes();
    ASSERT_EQ(NalWriteFlash16(handle(), bank1 + 0x20, 0x1234), NAL_SUCCESS);
    EXPECT_EQ(chipset().BankWord(1, 0x10), 0x1234);
    u16 word = 0;
    ASSERT_EQ(NalReadFlash16(handle(), bank1 + 0x20, &word), NAL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    ASSERT_EQ(NalWriteFlash32(handle(), bank1 + 0x40, 0x89ABCDEF), NAL_SUCCESS);
    u32 dword = 0;
    ASSERT_EQ(NalReadFlash32(handle(), bank1 + 0x40, &dword), NAL_SUCCESS);
    EXPECT_EQ(dword, 0x89ABCDEFu);
    // Erasing the spare bank leaves the valid one alone.
    ASSERT_EQ(NalEraseFlashRegion(handle(), bank1, bank1), NAL_SUCCESS);
    EXPECT_EQ(chipset().BankWord(1, 0x10), 0xFFFF);
    EXPECT_EQ(chipset().ValidBank(), 0);
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

// ---- Software sequencing ----

TEST_F(ChipsetModuleTest, ReadIdOfAnSstPartWithEqualBytesBecomesEfbf) {
  OpenGroup(ambr_AmbriR, {{"platform_flash_jedec", 0xBFBF00u}, {"platform_flash_device", 0xBFu}});
  ASSERT_NE(hw()->flash_address, nullptr);
  const u32 menu[2] = {0x04030201u, 0x00009005u};
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeMenu(handle(), menu), NAL_SUCCESS);
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeTypes(handle(), 0xFA6F), NAL_SUCCESS);
  u16 id = 0;
  ASSERT_EQ(_NalAmbriReadFlashIdViaController(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xEFBF);
}

TEST_F(ChipsetModuleTest, RegionEraseStepsByFourKilobytesFromTheOffset) {
  OpenGroup(ambr_AmbriR, {{"platform_flash_size", 0x100000u}});
  const u32 menu[2] = {0x04030201u, 0xD8209F05u};
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeMenu(handle(), menu), NAL_SUCCESS);
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeTypes(handle(), 0xFA6F), NAL_SUCCESS);
  ambr_write_flash_reg16(handle(), hw()->flash_address, 0x94, 0x5006);
  struct Case {
    u32 size;
    size_t erases;
  };
  for (const Case& c : {Case{4096 + 1, 2}, Case{4096, 1}}) {
    SCOPED_TRACE(c.size);
    chipset().TakeCycles();
    ASSERT_EQ(_NalAmbriEraseFlashRegionByCycle(handle(), 0x20000 + 2048, c.size), NAL_SUCCESS);
    size_t erases = 0;
    for (const auto& cycle : chipset().TakeCycles()) erases += cycle.kind == (0x100 | 0x20);
    EXPECT_EQ(erases, c.erases);
  }
}

TEST_F(ChipsetModuleTest, SoftwareCycleErrorsAndTimeoutsHaveTheirStatuses) {
  OpenGroup(ambr_AmbriR);
  const u32 menu[2] = {0x04030201u, 0xD8209F05u};
  ASSERT_EQ(_NalAmbriWriteFlashOpcodeMenu(handle(), menu), NAL_SUCCESS);
  chipset().FailNextCycles(1);
  u8 byte = 0;
  EXPECT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x100, &byte), NAL_HARDWARE_FAILURE);
  EXPECT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x100, &byte), NAL_SUCCESS);
  // A cycle that never completes runs out of its polls.
  chipset().SetCycleNeverCompletes(true);
  EXPECT_EQ(_NalAmbriReadFlashByteByCycle(handle(), 0x100, &byte), NAL_TIMEOUT_ERROR);
}

}  // namespace
}  // namespace ambrimodule
