// The module's station-address and Macshield operations on the
// chipset-integrated groups, through the library's open with each group's
// own hardware code: the firmware's receive-address locks reported to the
// caller, and the Macshield set-up's steps of AmbriS and the AmbriQ
// validation board.
#include <gtest/gtest.h>

#include <memory>

#include "ambr_AmbriO.h"
#include "ambri_i.h"
#include "ambri_module_fixture.h"
#include "ambri_txrx.h"
#include "naldevids.h"
#include "sim/models/ambri_chipset.h"
#include "sim/models/ambri_phy.h"

namespace ambrimodule {
namespace {

using sim::ambri::PhyConfig;

class ChipsetOffloadTest : public AmbriModuleTest {
 protected:
  // A board of the group (device_id chooses it) with its PHY, opened.
  void OpenBoard(ambr_mac_type type, u16 device_id) {
    StartMachine(nlohmann::json{{"device_id", device_id}});
    bus_ = std::make_unique<sim::ambri::PhyBusModel>();
    bus_->AddPhy(type <= ambr_AmbriQ ? PhyConfig::Tarn3(AMBR_PHY_ID_TARN_3)
                                     : PhyConfig::Dn(AMBR_PHY_ID_AMBRIPHYC, false));
    model().AttachPhy(bus_.get());
    ASSERT_EQ(Open(), NAL_SUCCESS);
  }
  void OpenGroup(ambr_mac_type type) { OpenBoard(type, DeviceIdOf(type)); }
  void TearDown() override {
    CloseMachine();
    model().AttachPhy(nullptr);
    AmbriModuleTest::TearDown();
  }
  sim::ambri::ChipsetPart& chipset() { return model().chipset(); }
  u32 Reg(u32 offset) { return static_cast<u32>(regs().Peek(offset)); }
  void SetReg(u32 offset, u32 value) { regs().Poke(offset, value); }

  std::unique_ptr<sim::ambri::PhyBusModel> bus_;
};

// AmbriS keeps entries 1 to 4 in the shared registers; a firmware lock
// makes them ignore writes, and the caller hears of it.
TEST_F(ChipsetOffloadTest, AmbriSReportsAStationAddressTheFirmwareLocks) {
  OpenGroup(ambr_AmbriS);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(NalSetAdapterMacAddress(handle(), 2, address), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_SHRA_LOW(2)), 0x33221102u);
  EXPECT_EQ(Reg(AMBR_SHRA_HIGH(2)), 0x80005544u);

  chipset().SetShraLocked(true);
  address[5] = 0x66;
  EXPECT_EQ(NalSetAdapterMacAddress(handle(), 2, address), NAL_CONFIGURATION_FAILED);
  EXPECT_EQ(Reg(AMBR_SHRA_HIGH(2)), 0x80005544u) << "the locked entry kept its address";
  // Past the model's entries but within the module's eight: refused too.
  EXPECT_EQ(NalSetAdapterMacAddress(handle(), 5, address), NAL_CONFIGURATION_FAILED);
  EXPECT_EQ(NalSetAdapterMacAddress(handle(), 8, address), NAL_INVALID_PARAMETER);
}

// AmbriT's lock field: 0 leaves every entry free, 1 none, n the first n.
TEST_F(ChipsetOffloadTest, AmbriTReportsEntriesBeyondTheFirmwareLockField) {
  OpenGroup(ambr_AmbriT);
  u8 address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    u32 lock;
    u32 index;
    NAL_STATUS status;
  };
  for (const Case& c : {Case{0, 7, NAL_SUCCESS}, Case{1, 1, NAL_CONFIGURATION_FAILED},
                        Case{3, 3, NAL_SUCCESS}, Case{3, 4, NAL_CONFIGURATION_FAILED}}) {
    SCOPED_TRACE(testing::Message() << "lock " << c.lock << " index " << c.index);
    chipset().SetRarLock(c.lock);
    EXPECT_EQ(NalSetAdapterMacAddress(handle(), c.index, address), c.status);
  }
}

// Macshield on AmbriS runs without the jumbo-frame workaround; AmbriR has
// no such workaround and its extended control is left alone.
TEST_F(ChipsetOffloadTest, MacshieldOnAmbriSSwitchesTheJumboWorkaroundOff) {
  OpenGroup(ambr_AmbriS);
  ASSERT_EQ(NalSetJumboFramesWorkaround(handle(), TRUE), NAL_SUCCESS);
  ASSERT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
  ASSERT_EQ(_NalAmbriConfigureMacshield(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_EQ(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
  CloseMachine();
  model().AttachPhy(nullptr);

  OpenGroup(ambr_AmbriR);
  SetReg(AMBR_CTRL_EXT, Reg(AMBR_CTRL_EXT) | AMBR_CTRL_EXT_JUMBO);
  ASSERT_EQ(_NalAmbriConfigureMacshield(handle(), TRUE, TRUE), NAL_SUCCESS);
  EXPECT_NE(Reg(AMBR_CTRL_EXT) & AMBR_CTRL_EXT_JUMBO, 0u);
}

// The AmbriQ validation board clears extended-control bit 12 and takes the
// fixed test address in entry 0; another AmbriQ keeps both.
TEST_F(ChipsetOffloadTest, AmbriQValidationBoardTakesTheTestAddress) {
  struct Case {
    u16 device_id;
    bool validation;
  };
  for (const Case& c : {Case{nalids::kAmbriMacshieldBoardDeviceId, true},
                        Case{DeviceIdOf(ambr_AmbriQ), false}}) {
    SCOPED_TRACE(c.device_id);
    OpenBoard(ambr_AmbriQ, c.device_id);
    ASSERT_EQ(adapter()->MacType, 52u);
    SetReg(AMBR_CTRL_EXT, Reg(AMBR_CTRL_EXT) | (1u << 12));
    const u32 low = Reg(AMBR_RAL(0));
    ASSERT_EQ(_NalAmbriConfigureMacshield(handle(), TRUE, TRUE), NAL_SUCCESS);
    if (c.validation) {
      EXPECT_EQ(Reg(AMBR_CTRL_EXT) & (1u << 12), 0u);
      EXPECT_EQ(Reg(AMBR_RAL(0)), 0x03020100u);
      EXPECT_EQ(Reg(AMBR_RAH(0)) & 0x8000FFFF, AMBR_RAH_AV | 0x0504);
    } else {
      EXPECT_NE(Reg(AMBR_CTRL_EXT) & (1u << 12), 0u);
      EXPECT_EQ(Reg(AMBR_RAL(0)), low);
    }
    CloseMachine();
    model().AttachPhy(nullptr);
  }
}

}  // namespace
}  // namespace ambrimodule
