// The shadow-RAM test against the model's commit: the flash update copies
// the shadow RAM into the other flash sector, which becomes the active one,
// and a reset loads receive address 0 from it.
#include "ambri_d_fixture.h"
#include "sim/models/ambri_diag.h"
#include "sim/models/ambri_server.h"

namespace ambridiag {
namespace {

using sim::ambri::kFlashControl;
using sim::ambri::kFlashControlBusy;
using sim::ambri::kFlashControlPresent;
using sim::ambri::kFlashControlSector;

constexpr Group kShadowRamGroups[] = {{"AmbriAD", ambr_AmbriAD, 68}, {"AmbriAF", ambr_AmbriAF, 70}};

class ShadowRamTest : public AmbriDiagTest, public testing::WithParamInterface<Group> {
 protected:
  void Open(nlohmann::json params = {}) {
    OpenDevice(AMBR_DEV_ID(GetParam().type, 0), std::move(params),
               ZARO_INIT_READ_MAC_ADDRESS | ZARO_INIT_PREPARE_TRAFFIC);
    ASSERT_EQ(NalGetMacType(handle()), GetParam().nal);
    word0_ = model().nvm().words()[0];
  }
  u32 FlashControl() {
    u32 value = 0;
    NalReadMacRegister32(handle(), kFlashControl, &value);
    return value;
  }
  // Word 0 is back in the shadow RAM and in receive address 0.
  void ExpectRestored(const char* what) {
    EXPECT_EQ(model().nvm().words()[0], word0_) << what;
    EXPECT_EQ(regs().Peek(0x5400) & 0xFFFF, word0_) << what;
  }
  u16 word0_ = 0;
};

// The model on its own: a flash update flips the active sector once it is
// done and leaves the shadow RAM in the new sector.
TEST_P(ShadowRamTest, FlashUpdateCommitsToTheOtherSector) {
  Open();
  if (GetParam().type != ambr_AmbriAD) GTEST_SKIP() << "AmbriAF commits through FLSW";
  const u32 before = FlashControl();
  EXPECT_EQ(before & (kFlashControlPresent | kFlashControlBusy), kFlashControlPresent);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0, 0x1234), NAL_SUCCESS);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  u32 now = FlashControl();
  if (now & kFlashControlBusy) {
    NalDelayMilliseconds(10);
    now = FlashControl();
  }
  EXPECT_EQ(now & kFlashControlBusy, 0u);
  EXPECT_NE(now & kFlashControlSector, before & kFlashControlSector);
  const u32 at = (now & kFlashControlSector) ? sim::ambri::kFlashSectorBytes : 0;
  const std::vector<uint8_t>& flash = model().flash().memory();
  ASSERT_GT(flash.size(), at + 1);
  EXPECT_EQ(flash[at] | flash[at + 1] << 8, 0x1234);
}

// The committed word is read back from the flash through the firmware's
// flash access. AmbriAF commits through the flash update only while its
// firmware runs, as it does on a board in service.
TEST_P(ShadowRamTest, HealthyCommitPassesAndRestoresWordZero) {
  Open();
  model().SetFirmwareRunning(true);
  EXPECT_EQ(slots().ZaroFuncTestShadowRam(node()), NAL_SUCCESS);
  ExpectRestored("healthy");
}

TEST_P(ShadowRamTest, FaultsFailAndWordZeroIsRestored) {
  struct Case {
    const char* fault;
    nlohmann::json params;
    u32 stuck_at_0;  // FLASH_CONTROL bits
    u32 commits;     // flash updates the test makes
  };
  const Case cases[] = {
      {"no flash part", {{"nvm_flash", false}}, 0, 0},
      {"flash not reported", {}, kFlashControlPresent, 0},
      // The change and the restored word are both committed.
      {"active sector stuck", {}, kFlashControlSector, 2},
  };
  for (const Case& c : cases) {
    Open(c.params);
    if (c.commits != 0 && GetParam().type != ambr_AmbriAD) {
      CloseNode();
      continue;  // AmbriAF commits through FLSW
    }
    if (c.stuck_at_0 != 0) regs().InjectFault(kFlashControl, {.stuck_at_0 = c.stuck_at_0});
    const u32 commits = model().server().flash_commits();
    EXPECT_EQ(slots().ZaroFuncTestShadowRam(node()), ZARO_AMBRI_SHADOW_RAM_FAILED) << c.fault;
    ExpectRestored(c.fault);
    EXPECT_EQ(model().server().flash_commits() - commits, c.commits) << c.fault;
    CloseNode();
  }
}

// Without its firmware AmbriAF's shadow RAM goes to the flash by the
// software update, which does not switch sectors: the test fails and still
// puts word 0 back.
TEST_P(ShadowRamTest, AmbriAFWithoutFirmwareFails) {
  if (GetParam().type != ambr_AmbriAF) GTEST_SKIP() << "AmbriAF only";
  Open();
  EXPECT_EQ(slots().ZaroFuncTestShadowRam(node()), ZARO_AMBRI_SHADOW_RAM_FAILED);
  EXPECT_EQ(model().nvm().words()[0], word0_);
}

INSTANTIATE_TEST_SUITE_P(Groups, ShadowRamTest, testing::ValuesIn(kShadowRamGroups), GroupName);

}  // namespace
}  // namespace ambridiag
