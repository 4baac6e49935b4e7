// The Cortina PHY's EEPROM on the Cortina-PHY board of the model: the
// detection's port order and its skip, image writes (byte 0 last, the
// programming registers, the reload only on success) and reads, the reset
// by reload; and the Marrowdale PHY's firmware version.
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_module_fixture.h"
#include "nalapi_flash.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_i2c.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/flashparts.h"

namespace fenra_external_phy_cortina_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

constexpr u16 kOpPhyDebug = 0x0622;

std::vector<u32> g_progress;
void Progress(u32 Percent) { g_progress.push_back(Percent); }

class FenraCortinaTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    g_progress.clear();
  }
  void OpenCortina(u32 port = 2) {
    Start(nalids::fenra::kCortinaPhy, {{"i2c_combined_port", port}});
    ASSERT_EQ(Open(NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  sim::CortinaPhy& cortina() { return *fw::ExternalPhyOf(model()).Cortina(); }
  std::vector<u8> DebugFlags() {
    std::vector<u8> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpPhyDebug) out.push_back(c.desc.Get8(16));
    }
    return out;
  }
  void Undetect() { adapter()->PhyEepromInfo = {}; }
};

TEST_F(FenraCortinaTest, DetectionFindsThePortAndSkipsOnceFound) {
  OpenCortina(2);
  Undetect();
  ASSERT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  EXPECT_EQ(record()->I2cPort, 2);
  EXPECT_EQ(adapter()->PhyEepromInfo.Detected, 1);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x30, 0})) << "every port's link management";
  // Once found, a second detection touches nothing.
  model().firmware().ClearLog();
  const u32 commands = fw::I2cOf(model()).Commands(2);
  record()->I2cPort = 0;
  ASSERT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  EXPECT_EQ(record()->I2cPort, 0);
  EXPECT_TRUE(DebugFlags().empty());
  EXPECT_EQ(fw::I2cOf(model()).Commands(2), commands);
}

// The search order follows the physical port: upward from port 0 below
// port 2, downward from port 3 above. With no PHY answering, the last port
// tried stays in the record.
TEST_F(FenraCortinaTest, DetectionOrder) {
  OpenCortina(2);
  model().faults().Set("i2c.no_ack", 1);
  // Ports 1 and 2 carry an I2C PHY select.
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x881C0 + 4, 0x1), NAL_SUCCESS);
  for (const auto& [physical, last] : {std::pair<u8, u8>{0, 2}, std::pair<u8, u8>{2, 1},
                                       std::pair<u8, u8>{3, 1}, std::pair<u8, u8>{1, 2}}) {
    SCOPED_TRACE(physical);
    Undetect();
    hw()->port = physical;
    EXPECT_NE(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
    EXPECT_EQ(record()->I2cPort, last);
    EXPECT_EQ(adapter()->PhyEepromInfo.Detected, 0);
  }
  hw()->port = 0;
  // No port with the select bit: nothing detected, status 0.
  model().faults().Set("i2c.no_ack", 0);
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x881C0 + 4, 0), NAL_SUCCESS);
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x881C0 + 8, 0), NAL_SUCCESS);
  Undetect();
  EXPECT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->PhyEepromInfo.Detected, 0);
  // A caller's PHY interface ownership outlives the detection.
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  Undetect();
  EXPECT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
}

TEST_F(FenraCortinaTest, ImageWriteAndRead) {
  OpenCortina();
  ASSERT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  std::vector<u8> image(600);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 5 + 3);
  ASSERT_EQ(_NalFenraCortinaWritePhyEepromImage(handle(), image.data(), 600, 0, Progress),
            NAL_SUCCESS);
  for (u32 i = 0; i < 600; i++) ASSERT_EQ(cortina().EepromByte(i), image[i]) << i;
  ASSERT_FALSE(cortina().writes().empty());
  EXPECT_EQ(cortina().writes().front(), 0u);
  EXPECT_EQ(cortina().writes().back(), 0u) << "byte 0 last";
  EXPECT_EQ(cortina().reg(0x11), 0);
  EXPECT_EQ(cortina().reg(0x14), 0xD232);
  EXPECT_EQ(cortina().reloads(), 1u);
  EXPECT_EQ(g_progress, (std::vector<u32>{42, 85, 100}));
  std::vector<u8> back(600);
  ASSERT_EQ(_NalFenraCortinaReadPhyEepromImage(handle(), back.data(), 600, Progress), NAL_SUCCESS);
  EXPECT_EQ(back, image);
  // Sizes the 16-bit byte index cannot reach are refused.
  std::vector<u8> big(0x10000);
  EXPECT_EQ(_NalFenraCortinaWritePhyEepromImage(handle(), big.data(), 0x10000, 0, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraCortinaReadPhyEepromImage(handle(), big.data(), 0x10000, nullptr),
            NAL_INVALID_PARAMETER);
}

TEST_F(FenraCortinaTest, FailedImageWriteIsNotReloaded) {
  OpenCortina();
  ASSERT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  std::vector<u8> image(16, 0x77);
  cortina().SetEepromByte(0, 0x99);
  cortina().FailWritesAt(5);
  EXPECT_NE(_NalFenraCortinaWritePhyEepromImage(handle(), image.data(), 16, 0, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(cortina().EepromByte(0), 0) << "byte 0 stays 0";
  EXPECT_EQ(cortina().EepromByte(4), 0x77);
  EXPECT_EQ(cortina().reg(0x11), 0);
  EXPECT_EQ(cortina().reg(0x14), 0xD232);
  EXPECT_EQ(cortina().reloads(), 0u);
  // A programming register that never takes: a time-out, no byte written.
  cortina().FailWritesAt(0xFFFFFFFF);
  const size_t writes = cortina().writes().size();
  model().faults().Set("extphy.cortina_program_refused", 1);
  EXPECT_EQ(_NalFenraCortinaWritePhyEepromImage(handle(), image.data(), 16, 0, nullptr),
            NAL_TIMEOUT_ERROR);
  EXPECT_EQ(cortina().writes().size(), writes);
  EXPECT_EQ(cortina().reloads(), 0u);
}

TEST_F(FenraCortinaTest, ResetReloadsTheEeprom) {
  OpenCortina();
  ASSERT_EQ(_NalFenraCortinaDetectI2CPhyEeprom(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(cortina().reloads(), 1u);
  EXPECT_FALSE(adapter()->PhyInterfaceOwned);
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(cortina().reloads(), 2u);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned) << "the caller's ownership is kept";
}

TEST_F(FenraCortinaTest, MarrowdaleVersion) {
  Start(nalids::fenra::kMarrowdalePhy[0]);
  ASSERT_EQ(Open(NAL_FENRA_INIT_NO_TOOLS_AQ), NAL_SUCCESS);
  u32 select = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), 0x881C0, &select), NAL_SUCCESS);
  const u8 phy = static_cast<u8>((select >> 5) & 0x1F);
  fw::PhyOf(model()).SetPhyRegister(phy, 30, 0x0020, 0x1234);
  fw::PhyOf(model()).SetPhyRegister(phy, 30, 0xC885, 0x0FA7);
  fw::PhyOf(model()).SetPhyRegister(phy, 30, 0xC88F, 0xFF42);
  u32 fields[5] = {};
  ASSERT_EQ(NalGetPhyFirmwareVersionEx(handle(), 0, fields), NAL_SUCCESS);
  const u32 v = NAL_PHY_FIRMWARE_VERSION_VALID;
  EXPECT_EQ(std::vector<u32>(fields, fields + 5),
            (std::vector<u32>{0x12 | v, 0x34 | v, 0xA | v, 0x7 | v, 0x42 | v}));
  char text[32] = {};
  ASSERT_EQ(NalGetPhyFirmwareVersionString(handle(), 0, text, sizeof(text)), NAL_SUCCESS);
  EXPECT_STREQ(text, "12.34.A.7.42");
  EXPECT_EQ(NalGetPhyFirmwareVersionEx(handle(), 1, fields), NAL_INVALID_PARAMETER);
  char kept[8] = "keep";
  EXPECT_EQ(NalGetPhyFirmwareVersionString(handle(), 1, kept, sizeof(kept)), NAL_SUCCESS);
  EXPECT_STREQ(kept, "keep");
}

}  // namespace
}  // namespace fenra_external_phy_cortina_test
