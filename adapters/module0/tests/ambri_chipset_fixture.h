// The test bed of the chipset-integrated model groups: the server test bed
// with the flash window mapped where the group has it (BAR 1 on AmbriO to
// AmbriT; the NVM set-up puts it at 0xE000 of the registers from AmbriU).
#pragma once

#include "ambr_AmbriO.h"
#include "ambri_server_fixture.h"
#include "sim/models/ambri_chipset.h"

namespace ambrichipsettest {

// The PHY pages of the chipset groups' workarounds.
inline constexpr u32 kTreskPage = 770;
inline constexpr u32 kLpiPage = 772;
inline constexpr u32 kPowerPage = 776;

// One board of each chipset group with the PHY it carries.
struct Board {
  const char* name;
  ambr_mac_type type;
  const char* phy;  // the model's PHY kind
  u32 phy_id;
};

class ChipsetTest : public ambriservertest::ServerTest {
 protected:
  // The group's board with the model parameters given; the record's flash
  // window is mapped (AmbriO to AmbriT) and the MAC type set.
  void StartChipset(ambr_mac_type type, nlohmann::json params = nlohmann::json::object()) {
    Start(AMBR_DEV_ID(type, 0), std::move(params));
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    ASSERT_EQ(hw()->mac.type, type);
    MapFlash();
  }

  // The group's board with the PHY given, its MAC type set, the flash
  // window mapped and the group's routines installed.
  void StartBoard(ambr_mac_type type, const sim::ambri::PhyConfig& phy) {
    Start(AMBR_DEV_ID(type, 0), nlohmann::json::object(), &phy);
    ASSERT_EQ(ambr_set_mac_type(hw()), AMBR_SUCCESS);
    MapFlash();
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
  // The same with a dn PHY of the identifier given.
  void StartDn(ambr_mac_type type, u32 phy_id) {
    StartBoard(type, sim::ambri::PhyConfig::Dn(phy_id, phy_id == AMBR_PHY_ID_AMBRIPHYB));
  }

  void MapFlash() {
    if (hw()->mac.type >= ambr_AmbriU) return;
    const u64 physical = model().function().BarAddress(sim::ambri::kFlashBar);
    u32 mapped = 0;
    u32 length = sim::ambri::kFlashWindowSize;
    ASSERT_EQ(
        NalMmap(&mapped, static_cast<u32>(physical), static_cast<u32>(physical >> 32), &length),
        NAL_SUCCESS);
    flash_mapped_ = mapped;
    flash_physical_ = physical;
    hw()->flash_address = reinterpret_cast<u8*>(static_cast<uintptr_t>(mapped));
  }

  void TearDown() override {
    if (flash_mapped_ != 0) {
      NalUnmap(flash_mapped_, static_cast<u32>(flash_physical_),
               static_cast<u32>(flash_physical_ >> 32), sim::ambri::kFlashWindowSize);
    }
    ServerTest::TearDown();
  }

  sim::ambri::ChipsetPart& chipset() { return model().chipset(); }

  u32 flash_mapped_ = 0;
  u64 flash_physical_ = 0;
};

}  // namespace ambrichipsettest
