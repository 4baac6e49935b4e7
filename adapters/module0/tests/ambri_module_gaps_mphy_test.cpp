// The mPHY of AmbriAC through the public mPHY operations and the model's
// window, and the open's mPHY set-up from the NVM section and PHY power-up.
#include <vector>

#include "ambri_module_fixture.h"
#include "sim/models/ambri_mphy.h"

namespace ambrimodule {
namespace {

constexpr u16 kMphySectionPointer = 0x27;

class AmbriMphyTest : public AmbriModuleTest {
 protected:
  void StartAc() { StartMachine(DeviceIdOf(ambr_AmbriAC)); }
  sim::ambri::MphyPart& mphy() { return model().mphy(); }

  // An NVM image with an mPHY section at word 0x40 holding the entries.
  void LoadSection(const std::vector<u16>& entries) {
    std::vector<u16> words(256, 0xFFFF);
    words[kMphySectionPointer] = 0x40;
    words[0x40] = static_cast<u16>(entries.size());
    for (size_t i = 0; i < entries.size(); i++) words[0x42 + i] = entries[i];
    model().LoadNvm(words);
  }
};

TEST_F(AmbriMphyTest, RegistersAreWrittenAndReadThroughTheWindow) {
  StartAc();
  ASSERT_EQ(Open(), NAL_SUCCESS);
  for (const auto& [address, value] :
       std::vector<std::pair<u32, u32>>{{0x0015, 0x13061A20}, {0x0024, 0x1E00001C}, {0x7FFE, 1}}) {
    EXPECT_EQ(NalWriteMphyRegister(handle(), address, value, FALSE), NAL_SUCCESS);
    EXPECT_EQ(mphy().Get(static_cast<u16>(address)), value);
    u32 read = 0;
    EXPECT_EQ(NalReadMphyRegister(handle(), address, &read), NAL_SUCCESS);
    EXPECT_EQ(read, value);
  }
  // Each access closes the window again.
  EXPECT_NE(NalReadMacRegister32Value(handle(), sim::ambri::kMphyAddrCtrl) &
                sim::ambri::kMphyDisableAccess,
            0u);
}

TEST_F(AmbriMphyTest, AnMphyThatNeverGetsReadyFailsTheAccess) {
  StartAc();
  ASSERT_EQ(Open(), NAL_SUCCESS);
  model().faults().Set("mphy.never_ready");
  u32 read = 0;
  EXPECT_EQ(NalReadMphyRegister(handle(), 0x15, &read), NAL_MPHY_READ_FAILED);
  EXPECT_EQ(NalWriteMphyRegister(handle(), 0x15, 7, FALSE), NAL_MPHY_WRITE_FAILED);
  EXPECT_EQ(mphy().Get(0x15), 0u);
}

TEST_F(AmbriMphyTest, GigabitModeSetsTheMphyLoopbackRegister) {
  StartAc();
  ASSERT_EQ(Open(), NAL_SUCCESS);
  EXPECT_FALSE(mphy().Loopback());
  EXPECT_EQ(NalSetMphyGbeMode(handle()), NAL_SUCCESS);
  EXPECT_EQ(mphy().Get(0x0015), 0x13061A20u);
  EXPECT_EQ(mphy().Get(0x0024), 0x1E00001Cu);
  EXPECT_EQ(mphy().Get(0x0004), 0x00600770u);
  EXPECT_TRUE(mphy().Loopback());
}

// The open with transmit/receive and NVM access reads the section.
TEST_F(AmbriMphyTest, TxRxOpenAppliesTheNvmSectionAndPowersThePhyUp) {
  StartAc();
  // Address 0x15, its data; address 0xC024 (line flag bits), its data; an
  // address entry without data; an unknown kind.
  LoadSection({9, 0x0015, 0x0000, 900, 0x5678, 0x1234,  //
               9, 0xC024, 0x0000, 900, 0x0001, 0x0000,  //
               9, 0x0030, 0x0000, 7, 0x0001, 0x0002});
  sim::ambri::PhyBusModel bus;
  sim::ambri::Phy& phy = bus.AddPhy(sim::ambri::PhyConfig::M88(0x01410C90));
  model().AttachPhy(&bus);
  phy.Set(0, 0, static_cast<u16>(phy.Get(0, 0) | 0x0800));
  ASSERT_EQ(Open(NAL_AMBRI_INIT_TXRX | NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
  EXPECT_EQ(mphy().Get(0x0015), 0x12345678u);
  EXPECT_EQ(mphy().Get(0x0024), 0x00000001u);
  EXPECT_EQ(mphy().Get(0x0030), 0u);
  EXPECT_EQ(phy.Get(0, 0) & 0x0800, 0u);
  NalReleaseAdapter(handle());
  model().AttachPhy(nullptr);
}

// The M88 PHY's mode (page 2 register 16 bits 7-9) at a transmit/receive
// open: 1 is refused, 2 and 3 set the media from the PHY, others nothing.
class PhyModeAtOpen : public AmbriMphyTest, public testing::WithParamInterface<u16> {};

TEST_P(PhyModeAtOpen, DecidesTheOpen) {
  const u16 mode = GetParam();
  StartAc();
  sim::ambri::PhyBusModel bus;
  sim::ambri::Phy& phy = bus.AddPhy(sim::ambri::PhyConfig::M88(0x01410C90));
  model().AttachPhy(&bus);
  phy.Set(2, 16, static_cast<u16>(mode << 7));
  EXPECT_EQ(Open(NAL_AMBRI_INIT_TXRX), mode == 1 ? NAL_PHY_MODE_NOT_SUPPORTED : NAL_SUCCESS);
  if (mode == 2 || mode == 3) {
    EXPECT_NE(hw()->phy.media_type, ambr_media_type_unknown);
  }
  NalReleaseAdapter(handle());
  model().AttachPhy(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, PhyModeAtOpen, testing::Values(0, 1, 2, 3, 5));

TEST_F(AmbriMphyTest, OtherGroupsHaveNoMphy) {
  StartAndOpen(DeviceIdOf(ambr_AmbriAB));
  EXPECT_FALSE(model().mphy().present());
  u32 read = 0;
  EXPECT_EQ(NalReadMphyRegister(handle(), 0x15, &read), NAL_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace ambrimodule
