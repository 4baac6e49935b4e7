// The bypass controller of the DovraB and DovraC bypass boards: exchanges
// per page, settings written with their read-back, the EEPROM byte, a
// controller that is missing or does not take a write, and the models
// without bypass pins.
#include "dovra_fixture.h"

namespace dovra_bypass_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

class DovraBypassTest : public DovraTest, public ::testing::WithParamInterface<u16> {
 protected:
  void SetUp() override {
    DovraTest::SetUp();
    StartMachine(nlohmann::json{{"device_id", GetParam()}, {"bypass", true}});
    ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  }
  sim::dovra::Port::Bypass& controller() { return port().bypass(); }
};

TEST_P(DovraBypassTest, ExchangesAnswerFromTheNamedPage) {
  controller().page0 = 0x00012348;
  controller().page1 = 0x02ABCDEF;
  u32 status = 0;
  ASSERT_EQ(dovra_bypass_rw(hw(), 0x00000000, &status), DOVRA_SUCCESS);
  EXPECT_EQ(status, 0x00012348u);
  ASSERT_EQ(dovra_bypass_rw(hw(), 0x40000000, &status), DOVRA_SUCCESS);
  EXPECT_EQ(status, 0x42ABCDEFu);
  // The page bits of the status are the command's.
  controller().page0 = 0xC0000004;
  ASSERT_EQ(dovra_bypass_rw(hw(), 0x00000000, &status), DOVRA_SUCCESS);
  EXPECT_EQ(status, 0x00000004u);
  ASSERT_EQ(dovra_bypass_rw(hw(), 0x80000000, &status), DOVRA_SUCCESS);
  EXPECT_EQ(status >> 30, 2u);
  EXPECT_EQ(controller().exchanges, 4u);
  EXPECT_EQ(dovra_bypass_rw(hw(), 0, nullptr), DOVRA_ERR_PARAM);
  // A data-in pin left an output is made an input before the exchange.
  regs().Poke(DOVRA_ESDP, model().mac_type() == dovra_mac_DovraB ? 0x4000 : 0x200);
  controller().page0 = 0x00012348;
  ASSERT_EQ(dovra_bypass_rw(hw(), 0x00000000, &status), DOVRA_SUCCESS);
  EXPECT_EQ(status, 0x00012348u);
}

TEST_P(DovraBypassTest, SettingsAreWrittenAndReadBack) {
  controller().page0 = 0x00000004;
  // Page 0: event bits 0x30 replaced by the action 0x20, verified.
  ASSERT_EQ(dovra_bypass_set(hw(), 0x00000000, 0x30, 0x20), DOVRA_SUCCESS);
  EXPECT_EQ(controller().page0, 0x00000024u);
  // Page 1: not read back, the write takes after the wait.
  ASSERT_EQ(dovra_bypass_set(hw(), 0x40000000, 0x3FF, 0x155), DOVRA_SUCCESS);
  EXPECT_EQ(controller().page1, 0x155u);
  // A write that does not take is refused after six read-backs.
  controller().write_fails = true;
  const u32 before = controller().exchanges;
  EXPECT_EQ(dovra_bypass_set(hw(), 0x00000000, 0x30, 0x10), DOVRA_ERR_BYPASS_VERIFY);
  EXPECT_EQ(controller().exchanges - before, 8u);
  EXPECT_EQ(controller().page0, 0x00000024u);
  // Status bits 3:2 of 0 are never a valid read.
  EXPECT_FALSE(dovra_bypass_valid_rd(hw(), 0x20000024, 0x00000020));
  EXPECT_TRUE(dovra_bypass_valid_rd(hw(), 0x20000024, 0x00000024));
  EXPECT_FALSE(dovra_bypass_valid_rd(hw(), 0x40000001, 0x00000001));
  EXPECT_TRUE(dovra_bypass_valid_rd(hw(), 0x80000001, 0x800000FF));
  // Page 0 compares the settings 0x73FF0, page 1 its value bits 25:0.
  EXPECT_FALSE(dovra_bypass_valid_rd(hw(), 0x20040024, 0x00000024));
  EXPECT_TRUE(dovra_bypass_valid_rd(hw(), 0x20080024, 0x0000002C));
  EXPECT_FALSE(dovra_bypass_valid_rd(hw(), 0x40000001, 0x40000002));
  EXPECT_FALSE(dovra_bypass_valid_rd(hw(), 0x42000000, 0x40000000));
  EXPECT_TRUE(dovra_bypass_valid_rd(hw(), 0x60000001, 0x5C000001));
}

TEST_P(DovraBypassTest, EepromByteAfterTheAddress) {
  controller().eeprom[0x42] = 0xA5;
  u8 value = 0;
  ASSERT_EQ(dovra_bypass_rd_eep(hw(), 0x42, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  // A controller slower than the wait answers nothing yet.
  controller().eeprom_ns = 500'000'000;
  controller().eeprom[0x43] = 0x5A;
  ASSERT_EQ(dovra_bypass_rd_eep(hw(), 0x43, &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0);
}

TEST_P(DovraBypassTest, NoControllerReadsZeros) {
  controller().present = false;
  u32 status = 1;
  ASSERT_EQ(dovra_bypass_rw(hw(), 0x40000000, &status), DOVRA_SUCCESS);
  EXPECT_EQ(status, 0x40000000u);
  EXPECT_EQ(dovra_bypass_set(hw(), 0x00000000, 0x30, 0x20), DOVRA_ERR_BYPASS_VERIFY);
}

INSTANTIATE_TEST_SUITE_P(Models, DovraBypassTest,
                         ::testing::Values(ids::kBBackplane[0], ids::kCCopper[0]),
                         [](const ::testing::TestParamInfo<u16>& info) {
                           return info.param == ids::kBBackplane[0] ? std::string("DovraB")
                                                                    : std::string("DovraC");
                         });

TEST_F(DovraTest, ModelsWithoutBypassPinsRefuseTheExchange) {
  StartMachine(nlohmann::json{{"device_id", ids::kACopper}});
  ASSERT_EQ(dovra_init_shared_code(hw()), DOVRA_SUCCESS);
  hw()->mac.ops.bypass_rw = dovra_bypass_rw_generic;
  const u32 pins = static_cast<u32>(regs().Peek(DOVRA_ESDP));
  u32 status = 0;
  EXPECT_EQ(dovra_bypass_rw(hw(), 0, &status), DOVRA_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(regs().Peek(DOVRA_ESDP), pins);
}

}  // namespace
}  // namespace dovra_bypass_test
