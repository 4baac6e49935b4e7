// Review of the control queues, statistics and VSI code against its
// description: a failed admin-queue bring-up leaves both regular admin
// length registers at 0, also when the hardware code refused it before
// touching them; the default link settings follow a PHY without
// auto-negotiation; a control-queue receive with the CSR Tools queue is
// refused; a control queue's bring-up marks the admin queue brought up.
#include "harro_family.h"
#include "harro_i.h"
#include "harro_i_aq.h"
#include "harro_stats.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace harro_aq_review_test {
namespace {

class HarroAqReview : public naltest::FamilyAdapterTest<harrofamily::Traits> {};

TEST_F(HarroAqReview, FailedAdminBringUpClearsBothLengthRegisters) {
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_EQ(Open(NAL_HARRO_INIT_EEPROM), NAL_SUCCESS);
  harro_hw* hw = _NalHarroGetHw(handle());
  ASSERT_EQ(hw->tools_aq_mode, 1);
  ASSERT_EQ(hw->tools_aq_in_csr, 0);
  ASSERT_EQ(NalShutdownAdminQ(handle()), NAL_SUCCESS);
  ASSERT_EQ(hw->ctlq_running[0], 0);
  // Leftovers in the regular admin set, and a bring-up the hardware code
  // refuses (no entries) before it touches a register.
  regs().Poke(0x80200, 0x20);
  regs().Poke(0x80280, 0x20);
  EXPECT_EQ(_NalHarroInitializeAdminQ(handle(), u16{0}), NAL_AQ_INIT_FAILED);
  EXPECT_EQ(regs().Peek(0x80200), 0u);
  EXPECT_EQ(regs().Peek(0x80280), 0u);
  EXPECT_EQ(hw->ctlq_running[0], 0);
}

// The default link settings turn auto-negotiation off when the PHY's
// abilities do not offer it.
TEST_F(HarroAqReview, DefaultLinkSettingsFollowThePhysAutoNegotiation) {
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_EQ(Open(NAL_HARRO_INIT_NO_TOOLS_AQ), NAL_SUCCESS);
  NAL_LINK_SETTINGS settings = {};
  ASSERT_EQ(_NalHarroSetDefaultLinkSettings(handle(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE);
  model().faults().Set("link.no_autoneg");
  ASSERT_EQ(_NalHarroSetDefaultLinkSettings(handle(), &settings), NAL_SUCCESS);
  EXPECT_EQ(settings.AutoNegEnabled, FALSE);
  EXPECT_EQ(settings.ForcedSpeedDuplex, settings.AutoNegAdvertisedSpeedDuplex);
}

// With the Tools queue in CSR a control-queue receive is refused with 1,
// whatever the queue's state.
TEST_F(HarroAqReview, ControlReceiveRefusedWithTheCsrToolsQueue) {
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}, {"revision_register", 1}});
  ASSERT_EQ(Open(NAL_HARRO_INIT_EEPROM), NAL_SUCCESS);
  ASSERT_EQ(_NalHarroGetHw(handle())->tools_aq_in_csr, 1);
  u8 desc[32] = {};
  u8 buffer[64] = {};
  EXPECT_EQ(NalReceiveControlQCmd(handle(), 2, desc, sizeof(desc), buffer, sizeof(buffer), nullptr),
            1u);
}

// A control queue's bring-up counts as the admin queue's first bring-up.
TEST_F(HarroAqReview, ControlQueueBringUpMarksTheAdminQueueBroughtUp) {
  StartMachine(nlohmann::json{{"device_id", nalids::harro::kHarroBC[0]}});
  ASSERT_EQ(Open(NAL_HARRO_INIT_NO_TOOLS_AQ), NAL_SUCCESS);
  harro_hw* hw = _NalHarroGetHw(handle());
  hw->adminq_brought_up = 0;
  ASSERT_EQ(NalInitializeControlQ(handle(), 2, 32), NAL_SUCCESS);
  EXPECT_EQ(hw->adminq_brought_up, 1);
  EXPECT_EQ(NalShutdownControlQ(handle(), 2), NAL_SUCCESS);
}

}  // namespace
}  // namespace harro_aq_review_test
