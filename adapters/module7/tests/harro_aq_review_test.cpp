// Review of the control queues, statistics and VSI code against its
// description: a failed admin-queue bring-up leaves both regular admin
// length registers at 0, also when the hardware code refused it before
// touching them.
#include "harro_family.h"
#include "harro_i.h"
#include "harro_i_aq.h"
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

}  // namespace
}  // namespace harro_aq_review_test
