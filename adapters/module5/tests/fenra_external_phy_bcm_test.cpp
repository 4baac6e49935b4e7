// The Bcm PHY on a Bcm-PHY board of the model: the firmware upload (the
// loader, the image through the burst window, the start and its checks),
// its size checks and progress, and the PHY reset.
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_i_link.h"
#include "fenra_module_fixture.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_phy.h"

namespace fenra_external_phy_bcm_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

constexpr u16 kOpPhyDebug = 0x0622, kOpSetPhyRegister = 0x0628, kOpGetPhyRegister = 0x0629;

std::vector<u32> g_progress;
void Progress(u32 Percent) { g_progress.push_back(Percent); }

class FenraBcmTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    g_progress.clear();
  }
  void OpenBcm() {
    Start(nalids::fenra::kBcmPhy[0]);
    ASSERT_EQ(Open(NAL_FENRA_INIT_NO_TOOLS_AQ), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  fw::BcmPhyState Bcm() {
    fw::BcmPhyState copy;
    fw::ExternalPhyOf(model()).WithBcm([&](fw::BcmPhyState& s) { copy = s; });
    return copy;
  }
  std::vector<u8> DebugFlags() {
    std::vector<u8> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpPhyDebug) out.push_back(c.desc.Get8(16));
    }
    return out;
  }
  unsigned PhyCommands() {
    unsigned n = 0;
    for (const auto& c : model().firmware().Log()) {
      n += c.desc.opcode() == kOpSetPhyRegister || c.desc.opcode() == kOpGetPhyRegister;
    }
    return n;
  }
};

std::vector<u8> Image(u32 bytes) {
  std::vector<u8> image(bytes);
  for (u32 i = 0; i < bytes; i++) image[i] = static_cast<u8>(i * 31 + 7);
  return image;
}

TEST_F(FenraBcmTest, UploadLoadsAndStartsTheProcessor) {
  OpenBcm();
  std::vector<u8> image = Image(1028);
  ASSERT_EQ(_NalFenraBcmUploadFirmware(handle(), image.data(), 1028, Progress), NAL_SUCCESS);
  const fw::BcmPhyState s = Bcm();
  ASSERT_EQ(s.image.size(), 257u);
  for (u32 w = 0; w < 257; w++) {
    const u32 expected = image[4 * w] | image[4 * w + 1] << 8 | image[4 * w + 2] << 16 |
                         static_cast<u32>(image[4 * w + 3]) << 24;
    ASSERT_EQ(s.image[w], expected) << w;
  }
  // The loader's words, the start word cleared again by the start.
  EXPECT_EQ(s.memory.at(0xFFFF0000), 0xE59F1018u);
  EXPECT_EQ(s.memory.at(0xFFFF0020), 0x00040021u);
  EXPECT_EQ(s.memory.at(0xFFFF0018), 0x3AFFFFFCu);
  EXPECT_EQ(s.memory.at(0xC3000000), 0u);
  EXPECT_EQ(s.memory.size(), 10u);
  EXPECT_TRUE(s.started);
  // Progress at every 256 bytes, never 100.
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 24, 49, 74, 99}));
}

TEST_F(FenraBcmTest, UploadRefusalsAndFailures) {
  OpenBcm();
  std::vector<u8> image = Image(64);
  // Sizes: refused before any PHY access.
  EXPECT_EQ(_NalFenraBcmUploadFirmware(handle(), image.data(), 6, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalFenraBcmUploadFirmware(handle(), image.data(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraBcmUploadFirmware(handle(), nullptr, 64, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(PhyCommands(), 0u);
  // The slot: only part 0; the ownership is given back either way.
  auto* words = reinterpret_cast<u16*>(image.data());
  EXPECT_EQ(NalUploadFirmwareModule(handle(), 1, words, 64, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  model().firmware().ClearLog();
  u32 result = 0;
  EXPECT_EQ(NalUploadFirmwareModule(handle(), 0, words, 64, &result), NAL_SUCCESS);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  // A CRC the PHY reports bad; a processor that does not come up.
  model().faults().Set("extphy.bad_crc", 4);
  EXPECT_EQ(_NalFenraBcmUploadFirmware(handle(), image.data(), 64, nullptr),
            NAL_FIRMWARE_CHECKSUM_CALC_FAILED);
  model().faults().Set("extphy.bad_crc", 0);
  model().faults().Set("extphy.bcm_halted", 1);
  EXPECT_EQ(_NalFenraBcmUploadFirmware(handle(), image.data(), 64, nullptr), NAL_TIMEOUT_ERROR);
  model().faults().Set("extphy.bcm_halted", 0);
  // A failed register write stops the upload with its status.
  model().faults().Set("extphy.refuse", 1u << 16 | 0xA81B);
  EXPECT_NE(_NalFenraBcmUploadFirmware(handle(), image.data(), 64, nullptr), NAL_SUCCESS);
  model().faults().Set("extphy.refuse", 0);
}

TEST_F(FenraBcmTest, Reset) {
  OpenBcm();
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(Bcm().resets, 1u);
  u32 select = 0;
  ASSERT_EQ(NalReadMacRegister32(handle(), 0x881C0, &select), NAL_SUCCESS);
  EXPECT_EQ(fw::PhyOf(model()).PhyRegister(static_cast<u8>((select >> 5) & 0x1F), 30, 0x4191), 1);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  // A PCS that never comes out of reset: a time-out, the ownership given
  // back.
  model().faults().Set("extphy.bcm_pcs_stuck", 1);
  model().firmware().ClearLog();
  EXPECT_EQ(NalResetPhy(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  model().faults().Set("extphy.bcm_pcs_stuck", 0);
  // A PMA that never comes out of reset (after a start without a loader).
  fw::ExternalPhyOf(model()).WithBcm([](fw::BcmPhyState& s) { s.memory.clear(); });
  ASSERT_EQ(_NalFenraWritePhyRegister16Ex(handle(), 30, 0x8004, 0x5555), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraWritePhyRegister16Ex(handle(), 1, 0, 0x8000), NAL_SUCCESS);
  u16 pma = 0;
  ASSERT_EQ(_NalFenraReadPhyRegister16Ex(handle(), 1, 0, &pma), NAL_SUCCESS);
  EXPECT_EQ(pma, 0x8000);
  // The reset itself brings it back.
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  model().firmware().ClearLog();
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_TRUE(DebugFlags().empty()) << "the caller's ownership is kept";
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
}

}  // namespace
}  // namespace fenra_external_phy_bcm_test
