// The DovraE SFP board's Cortina retimer reached through the module: the
// library's outside-PHY EEPROM routines over the module's combined I2C
// access, and the link that comes up through the retimer.
#include <vector>

#include "dovra_DovraEf_link.h"
#include "dovra_module_fixture.h"
#include "nalapi_flash.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;
using namespace dovraef;

class DovraCortinaTest : public DovraModuleTest {
 protected:
  void SetUp() override {
    DovraModuleTest::SetUp();
    StartAndOpen(ids::kDeviceESfpCortina);
  }
  sim::CortinaPhy& chip() { return model().retimer_chip(); }
};

TEST_F(DovraCortinaTest, EepromRoutinesReachTheRetimerOverI2c) {
  NAL_PHY_EEPROM_INFO info = {};
  ASSERT_EQ(NalDetectPhyEeprom(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.Detected, 1u);
  EXPECT_EQ(info.PhyAddress, NAL_CORTINA_I2C_ADDRESS);

  u16 version = 0;
  ASSERT_EQ(adapter()->NalInterface.GetPhyFirmwareVersion(handle(), &version), NAL_SUCCESS);
  EXPECT_EQ(version, 0x1234);

  chip().SetEepromByte(0x40, 0xA7);
  u8 value = 0;
  ASSERT_EQ(NalReadPhyEeprom8(handle(), 0x40, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xA7);
  ASSERT_EQ(NalWritePhyEeprom8(handle(), 0x41, 0x5C), NAL_SUCCESS);
  EXPECT_EQ(chip().EepromByte(0x41), 0x5C);

  // An image: byte 0 is written zero first and its value last, then the
  // chip reloads.
  std::vector<u8> image(24);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<u8>(0x30 + i);
  const size_t writes_before = chip().writes().size();
  ASSERT_EQ(NalWritePhyEepromImage(handle(), image.data(), static_cast<u32>(image.size()), 0,
                                   nullptr),
            NAL_SUCCESS);
  for (u32 i = 0; i < image.size(); i++) EXPECT_EQ(chip().EepromByte(i), image[i]) << i;
  const std::vector<uint32_t>& writes = chip().writes();
  ASSERT_EQ(writes.size() - writes_before, image.size() + 1);
  EXPECT_EQ(writes[writes_before], 0u);
  EXPECT_EQ(writes.back(), 0u);
  EXPECT_EQ(chip().reloads(), 1u);

  // The public image read wants a buffer of the whole 64 KiB the routine
  // reports; the slot reads the image's bytes alone.
  std::vector<u8> back(image.size());
  ASSERT_EQ(adapter()->NalInterface.ReadPhyEepromImage(handle(), back.data(),
                                                       static_cast<u32>(back.size()), nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(back, image);
}

TEST_F(DovraCortinaTest, AFailingEepromCommandStopsTheImageWithoutAReload) {
  chip().FailWritesAt(8);
  std::vector<u8> image(16, 0x77);
  EXPECT_NE(NalWritePhyEepromImage(handle(), image.data(), static_cast<u32>(image.size()), 0,
                                   nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(chip().reloads(), 0u);
  EXPECT_EQ(chip().EepromByte(0), 0u);  // byte 0 left zero: the image never loads
  EXPECT_EQ(chip().EepromByte(7), 0x77);
  EXPECT_EQ(chip().EepromByte(8), 0xFF);  // still erased

  // A dead EEPROM: the read times out and leaves nothing written.
  chip().SetStuck(true);
  u8 value = 0x11;
  EXPECT_NE(NalReadPhyEeprom8(handle(), 0, &value), NAL_SUCCESS);
}

// The open's retimer check left its marker in the chip, and a link reset on
// a port with an SR module and a 10 Gb/s fiber partner sets the retimer's
// line lane up and brings the link up.
TEST_F(DovraCortinaTest, TheLinkComesUpThroughTheRetimer) {
  CloseMachine();
  StartMachine(nlohmann::json{{"device_id", ids::kDeviceESfpCortina}, {"module", "sr"}});
  sim::dovra::Partner partner;
  partner.medium = sim::dovra::Medium::kFiber;
  partner.fiber_mbps = 10000;
  port().SetPartner(partner);
  ASSERT_EQ(Open(), NAL_SUCCESS);
  EXPECT_EQ(model().retimer_register(DOVRA_CS4227_SCRATCH), DOVRA_CS4227_RESET_COMPLETE);

  NAL_LINK_SETTINGS settings = {};
  settings.Size = NAL_LINK_RECORD_SIZE;
  settings.AutoNegEnabled = TRUE;
  settings.AutoNegAdvertisedSpeedDuplex = 0x80;
  settings.AutoNegAdvertisedFlowControl = 3;
  ASSERT_EQ(NalResetLink(handle(), &settings, nullptr), NAL_SUCCESS);
  NalDelayMilliseconds(500);
  NAL_LINK_STATE state = {};
  ASSERT_EQ(NalGetLinkState(handle(), &state), NAL_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  EXPECT_EQ(model().retimer_register(DOVRA_CS4227_LINE_SPARE24_LSB), DOVRA_CS4227_EDC_MODE_SR);
}

}  // namespace
}  // namespace dovramodule
