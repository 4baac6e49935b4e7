// The Aquantia PHYs' flash and reset on an Aquantia-PHY board of the
// model: the search for the PHY that carries the flash, the flash
// operations at that PHY with the PHY address put back, and the reset of
// every present PHY with its second pass.
#include <algorithm>
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_module_fixture.h"
#include "nalapi_flash.h"
#include "sim/models/fenra_extphy.h"
#include "sim/models/fenra_phy.h"
#include "sim/models/spiflash.h"

namespace fenra_external_phy_aq_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

constexpr u8 kBase = fw::kDefaultPhyAddressBase;

class FenraAquantiaTest : public FenraModuleTest {
 protected:
  void OpenAquantia(u32 flash_port = 0) {
    // Four functions: each PHY port's PHY is reached through its function's
    // port.
    Start(nalids::fenra::kAquantiaPhy[0], {{"aquantia_flash_port", flash_port}, {"functions", 4}});
    ASSERT_EQ(Open(NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH), NAL_SUCCESS);
    // The PF of each port (the model's image carries no PF port map): PF n
    // on port n.
    (void)NalGetPhyAddress(handle());
    for (u8 p = 0; p < 4; p++) _NalFenraGetExternalPhy(handle())->PhyPortMap[p] = p;
    model().firmware().ClearLog();
    fw::PhyOf(model()).TakeWrites();
  }
  fw::ExternalPhyControl& phy() { return fw::ExternalPhyOf(model()); }
  // The PHY addresses whose NVR took a JEDEC read since the last call.
  std::vector<u8> JedecReads() {
    std::vector<u8> out;
    for (const fw::PhyWrite& w : fw::PhyOf(model()).TakeWrites()) {
      if (w.dev == 0x1E && w.reg == 0x0100 && w.value == 0x809F) out.push_back(w.phy_addr);
    }
    return out;
  }
};

TEST_F(FenraAquantiaTest, DetectionSearchesThePorts) {
  struct Case {
    u32 flash_port;
    bool no_flash;
    NAL_STATUS status;
    std::vector<u8> tried;
    u32 flash_address;
  };
  const Case cases[] = {
      // Behind the current PHY: no search.
      {0, false, NAL_SUCCESS, {kBase}, kBase},
      // Behind port 2: ports 0 and 1 answer "no flash", port 2 has it.
      {2, false, NAL_SUCCESS, {kBase, kBase, kBase + 1, kBase + 2}, kBase + 2},
      // Nowhere: every port is asked, the last answer is the result.
      {0, true, NAL_FLASH_DOES_NOT_EXIST, {kBase, kBase, kBase + 1, kBase + 2, kBase + 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flash_port);
    OpenAquantia(c.flash_port);
    if (c.no_flash) model().faults().Set("extphy.aq_no_flash", 1);
    adapter()->PhyFlashInfo = {};
    _NalFenraGetExternalPhy(handle())->FlashPhyAddress = 0;
    EXPECT_EQ(_NalFenraDetectPhyFlash(handle()), c.status);
    EXPECT_EQ(JedecReads(), c.tried);
    EXPECT_EQ(_NalFenraGetExternalPhy(handle())->FlashPhyAddress, c.flash_address);
    EXPECT_EQ(NalGetPhyAddress(handle()), kBase) << "the PHY address is put back";
    EXPECT_EQ(adapter()->PhyFlashInfo.Detected, c.no_flash ? 0 : 1);
    if (!c.no_flash) {
      EXPECT_EQ(adapter()->PhyFlashInfo.Size, 0x40000u);
    }
    CloseMachine();
  }
}

// A port whose detection fails otherwise than "no flash" ends the search
// with that failure; the ports after it are not asked.
TEST_F(FenraAquantiaTest, DetectionStopsAtAnotherFailure) {
  OpenAquantia(2);
  model().faults().Set("extphy.aq_nvr_busy", 1u << (kBase + 1));
  EXPECT_EQ(_NalFenraDetectPhyFlash(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(JedecReads(), (std::vector<u8>{kBase, kBase}));
  EXPECT_EQ(adapter()->PhyFlashInfo.Detected, 0);
  EXPECT_EQ(NalGetPhyAddress(handle()), kBase);
}

// Image write and read, byte access and erase land on the flash behind
// port 1's PHY, and the PHY address is put back, also after a failure.
TEST_F(FenraAquantiaTest, FlashOperationsAtTheFlashPhy) {
  OpenAquantia(1);
  NAL_PHY_FLASH_INFO info = {};
  ASSERT_EQ(NalDetectPhyFlash(handle(), &info), NAL_SUCCESS);
  ASSERT_EQ(info.Size, 0x40000u);
  sim::SpiFlash* flash = phy().AquantiaFlash();
  ASSERT_NE(flash, nullptr);
  std::vector<u8> image(600);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i ^ 0x5C);
  ASSERT_EQ(NalWritePhyFlashImage(handle(), image.data(), 600, 1, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash->memory().begin()));
  EXPECT_EQ(flash->memory()[600], 0xFF);
  EXPECT_EQ(NalGetPhyAddress(handle()), kBase);
  // The public read wants a buffer of the whole flash; the routine reads
  // what it is asked (here the image's first kilobyte).
  std::vector<u8> back(0x40000);
  EXPECT_NE(NalReadPhyFlashImage(handle(), back.data(), 0x3FFFF, nullptr), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraReadPhyFlashImage(handle(), back.data(), 1024, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
  EXPECT_EQ(back[600], 0xFF);
  EXPECT_EQ(NalGetPhyAddress(handle()), kBase);
  u8 byte = 0;
  ASSERT_EQ(NalReadPhyFlash8(handle(), 599, &byte), NAL_SUCCESS);
  EXPECT_EQ(byte, image[599]);
  // A byte beyond the flash fails; the address is back where it was.
  EXPECT_NE(NalWritePhyFlash8(handle(), 0x40000, 0), NAL_SUCCESS);
  EXPECT_EQ(NalGetPhyAddress(handle()), kBase);
  ASSERT_EQ(NalErasePhyFlash(handle()), NAL_SUCCESS);
  EXPECT_EQ(flash->memory()[0], 0xFF);
  EXPECT_EQ(NalGetPhyAddress(handle()), kBase);
}

TEST_F(FenraAquantiaTest, ResetOfThePresentPhys) {
  OpenAquantia();
  auto resets = [&] {
    std::vector<u32> out;
    for (u8 a = kBase; a < kBase + 4; a++) out.push_back(phy().AquantiaResets(a));
    return out;
  };
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(resets(), (std::vector<u32>{1, 1, 1, 1}));
  EXPECT_FALSE(adapter()->PhyInterfaceOwned) << "the ownership it took is given back";
  // One PHY that does not finish: a second pass over all of them.
  model().faults().Set("extphy.aq_reset_fail", 1u << (kBase + 1));
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(resets(), (std::vector<u32>{3, 3, 3, 3}));
  // Ports whose present bit is clear are not reset (bits 1 and 3: ports
  // 0 and 2 present).
  ASSERT_EQ(NalWriteMacRegister32(handle(), 0x881C0, (kBase << 5) | ((kBase + 1) << 10) |
                                                         ((kBase + 2) << 15) | ((kBase + 3) << 20) |
                                                         0x0A),
            NAL_SUCCESS);
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_EQ(resets(), (std::vector<u32>{4, 3, 4, 3}));
  // A caller's ownership outlives the reset; the PHY address is kept.
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  ASSERT_EQ(NalResetPhy(handle()), NAL_SUCCESS);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
  EXPECT_EQ(NalGetPhyAddress(handle()), kBase);
}

}  // namespace
}  // namespace fenra_external_phy_aq_test
