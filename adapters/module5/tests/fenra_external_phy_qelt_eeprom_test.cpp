// The Qelt PHY's EEPROM on a Qelt-PHY board of the model: the preparation
// and its undoing (also after a failure half-way), the byte engine and its
// failures, detection, the image sizes, and images inside an outer
// preparation.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fenra_external_phy.h"
#include "fenra_module_fixture.h"
#include "nalapi_flash.h"
#include "sim/models/fenra_extphy.h"

namespace fenra_external_phy_qelt_eeprom_test {
namespace {

using fenramodule::FenraModuleTest;
namespace fw = sim::fenra;

// Drives the EEPROM routines against the modelled board and checks them from two sides: the
// adapter's ownership flags, and the model's PHY state together with its log of firmware commands.
// Each test starts with OpenQelt, which empties the log, so that later checks see only what the
// test caused; a further ClearLog opens a new window for the next check. Model faults are set back
// to 0 before a call that has to succeed.
constexpr u16 kOpPhyDebug = 0x0622, kOpSetPhyRegister = 0x0628, kOpGetPhyRegister = 0x0629;

// Kept outside the fixture because the progress callback is a plain function that gets only a
// percentage; SetUp empties it so that no entries pass from one test to the next.
std::vector<u32> g_progress;
void Progress(u32 Percent) { g_progress.push_back(Percent); }

class FenraQeltEepromTest : public FenraModuleTest {
 protected:
  void SetUp() override {
    FenraModuleTest::SetUp();
    g_progress.clear();
  }
  void OpenQelt() {
    Start(nalids::fenra::kQeltPhy[1]);
    ASSERT_EQ(Open(NAL_FENRA_INIT_NVM_ACCESS | NAL_FENRA_INIT_FLASH), NAL_SUCCESS);
    model().firmware().ClearLog();
  }
  // Bits 5 to 9 of the register hold the address: a value of 0x60 gives 3.
  u8 phy_addr() {
    u32 select = 0;
    EXPECT_EQ(NalReadMacRegister32(handle(), 0x881C0, &select), NAL_SUCCESS);
    return static_cast<u8>((select >> 5) & 0x1F);
  }
  void Edit(const std::function<void(fw::QeltFirmwareState&)>& edit) {
    fw::ExternalPhyOf(model()).WithQelt(phy_addr(), edit);
  }
  // A snapshot: later driver calls do not show in it, so take a new one after each call to be
  // checked.
  fw::QeltFirmwareState Qelt() {
    fw::QeltFirmwareState copy;
    Edit([&](fw::QeltFirmwareState& s) { copy = s; });
    return copy;
  }
  // Byte 16 of each PHY debug command, oldest first. 0x10 marks the taking of the PHY interface
  // and 0 its return, so {0x10, 0} is one complete hold and an empty list means neither happened
  // since the log was cleared.
  std::vector<u8> DebugFlags() {
    std::vector<u8> out;
    for (const auto& c : model().firmware().Log()) {
      if (c.desc.opcode() == kOpPhyDebug) out.push_back(c.desc.Get8(16));
    }
    return out;
  }
  // Counts register reads and writes together; 0 proves that a call was turned down before it sent
  // a PHY register command.
  unsigned PhyCommands() {
    unsigned n = 0;
    for (const auto& c : model().firmware().Log()) {
      n += c.desc.opcode() == kOpSetPhyRegister || c.desc.opcode() == kOpGetPhyRegister;
    }
    return n;
  }
  bool Owned() { return adapter()->ExternalPhyFlashOwned == TRUE; }
};

TEST_F(FenraQeltEepromTest, PreparationAndRelease) {
  OpenQelt();
  // Bit 0 is clear here and the preparation sets it, 0x0024 to 0x0025. A value other than the
  // 0x0010 found in the other tests shows that the release restores what was saved and not a
  // constant.
  Edit([](fw::QeltFirmwareState& s) { s.eeprom_control = 0x0024; });
  ASSERT_EQ(_NalFenraQeltPrepareEepromAccess(handle()), NAL_SUCCESS);
  EXPECT_TRUE(Owned());
  EXPECT_TRUE(adapter()->FlashInfo.WriteOwnership) << "the NVM ownership is held";
  EXPECT_EQ(Qelt().eeprom_control, 0x0025);
  EXPECT_EQ(Qelt().reset_writes, (std::vector<u16>{0x3000, 0x2000}));
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10}));
  ASSERT_EQ(_NalFenraQeltReleaseEepromAccess(handle()), NAL_SUCCESS);
  EXPECT_FALSE(Owned());
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
  EXPECT_EQ(Qelt().eeprom_control, 0x0024) << "the value found is put back";
  EXPECT_EQ(Qelt().reset_writes.back(), 0);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  // Released twice: a warning and success, nothing touched.
  model().firmware().ClearLog();
  EXPECT_EQ(_NalFenraQeltReleaseEepromAccess(handle()), NAL_SUCCESS);
  EXPECT_EQ(PhyCommands(), 0u);
}

// A preparation that fails after it took the ownerships gives them back
// and leaves the PHY as it found it.
TEST_F(FenraQeltEepromTest, FailedPreparationLeavesNothingHeld) {
  OpenQelt();
  struct Case {
    const char* what;
    u32 refused;  // dev << 16 | reg
  };
  for (const Case& c : {Case{"reset register", 31u << 16 | 0xF404},
                        Case{"interface control", 31u << 16 | 0xF418}}) {
    SCOPED_TRACE(c.what);
    model().firmware().ClearLog();
    model().faults().Set("extphy.refuse", c.refused);
    EXPECT_NE(_NalFenraQeltPrepareEepromAccess(handle()), NAL_SUCCESS);
    model().faults().Set("extphy.refuse", 0);
    EXPECT_FALSE(Owned());
    EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
    EXPECT_FALSE(adapter()->PhyInterfaceOwned);
    // The 0x10 shows that the interface had been taken when the refusal came, so the undoing is
    // really exercised.
    EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
    EXPECT_EQ(Qelt().eeprom_control, 0x0010);
  }
  // A caller's PHY interface ownership outlives the preparation's
  // failure and its release.
  ASSERT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  // The interface now belongs to the caller, so the undoing may give back only what the
  // preparation took itself.
  model().faults().Set("extphy.refuse", 31u << 16 | 0xF404);
  EXPECT_NE(_NalFenraQeltPrepareEepromAccess(handle()), NAL_SUCCESS);
  model().faults().Set("extphy.refuse", 0);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
  ASSERT_EQ(_NalFenraQeltPrepareEepromAccess(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalFenraQeltReleaseEepromAccess(handle()), NAL_SUCCESS);
  EXPECT_TRUE(adapter()->PhyInterfaceOwned);
}

TEST_F(FenraQeltEepromTest, BytesThroughTheEngine) {
  OpenQelt();
  // Unprepared: each byte prepares and releases around itself.
  ASSERT_EQ(NalWritePhyEeprom8(handle(), 0xFFFF, 0x5A), NAL_SUCCESS);
  EXPECT_EQ(Qelt().eeprom[0xFFFF], 0x5A);
  EXPECT_EQ(DebugFlags(), (std::vector<u8>{0x10, 0}));
  EXPECT_FALSE(Owned());
  u8 value = 0;
  ASSERT_EQ(NalReadPhyEeprom8(handle(), 0xFFFF, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Prepared: no preparation of their own.
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  // Drops the 0x10 of the acquisition, so that an empty flag list afterwards speaks for the byte
  // calls alone.
  model().firmware().ClearLog();
  ASSERT_EQ(NalWritePhyEeprom8(handle(), 0x0001, 0xA5), NAL_SUCCESS);
  ASSERT_EQ(NalReadPhyEeprom8(handle(), 0x0001, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  EXPECT_TRUE(DebugFlags().empty());
  EXPECT_TRUE(Owned());
  // Beyond the 64 KB: refused without a register access.
  model().firmware().ClearLog();
  EXPECT_EQ(NalReadPhyEeprom8(handle(), 0x10000, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWritePhyEeprom8(handle(), 0x10000, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraQeltReadPhyEeprom8(handle(), 0x10000, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraQeltWritePhyEeprom8(handle(), 0x10000, 0), NAL_INVALID_PARAMETER);
  EXPECT_EQ(PhyCommands(), 0u);
  // An engine that stays busy or fails: a time-out.
  for (const char* fault : {"extphy.qelt_eeprom_busy", "extphy.qelt_eeprom_fail"}) {
    SCOPED_TRACE(fault);
    model().faults().Set(fault, 1);
    model().firmware().ClearLog();
    EXPECT_EQ(NalWritePhyEeprom8(handle(), 2, 0x11), NAL_TIMEOUT_ERROR);
    EXPECT_EQ(NalReadPhyEeprom8(handle(), 2, &value), NAL_TIMEOUT_ERROR);
    model().faults().Set(fault, 0);
    if (std::string(fault) == "extphy.qelt_eeprom_busy") {
      // One write and one read at 200 polls each make 400; other register commands of the two
      // calls count too, hence the lower bound.
      EXPECT_GE(PhyCommands(), 400u) << "the busy engine was polled 200 times each";
    }
  }
  ASSERT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(Qelt().eeprom_control, 0x0010);
}

TEST_F(FenraQeltEepromTest, Detection) {
  OpenQelt();
  struct Case {
    u64 no_eeprom;
    NAL_STATUS status;
    bool detected;
  };
  // 2: the status bit reads clear but the EEPROM answers.
  for (const Case& c : {Case{0, NAL_SUCCESS, true}, Case{2, NAL_SUCCESS, true},
                        Case{1, NAL_TIMEOUT_ERROR, false}}) {
    SCOPED_TRACE(c.no_eeprom);
    model().faults().Set("extphy.qelt_no_eeprom", c.no_eeprom);
    NAL_PHY_EEPROM_INFO info = {};
    // The info lives in the adapter, so without this the failing last case would still show
    // Detected and the size from the case before it.
    adapter()->PhyEepromInfo = info;
    EXPECT_EQ(_NalFenraQeltDetectEeprom(handle()), c.status);
    EXPECT_EQ(adapter()->PhyEepromInfo.Detected, c.detected ? 1 : 0);
    EXPECT_EQ(adapter()->PhyEepromInfo.Size, c.detected ? 0x10000u : 0u);
    EXPECT_FALSE(Owned());
  }
}

TEST_F(FenraQeltEepromTest, ImagesAndTheirSizes) {
  OpenQelt();
  std::vector<u8> image(0x10001, 0);
  // The values run 1, 14, 27 and, 13 being odd, repeat only after 256 bytes, so a byte stored at a
  // neighbouring address is noticed.
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 13 + 1);
  model().firmware().ClearLog();
  EXPECT_EQ(_NalFenraQeltWritePhyEepromImage(handle(), image.data(), 0x10001, 0, nullptr),
            NAL_INVALID_PARAMETER);
  std::vector<u8> buffer(0x10000);
  // The buffer has the full 64 KB; only the size passed is one short, and the read takes no less
  // than the whole EEPROM.
  EXPECT_EQ(_NalFenraQeltReadPhyEepromImage(handle(), buffer.data(), 0xFFFF, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(PhyCommands(), 0u);
  // A short image, with progress every 200 bytes.
  ASSERT_EQ(_NalFenraQeltWritePhyEepromImage(handle(), image.data(), 500, 0, Progress),
            NAL_SUCCESS);
  // Reported at bytes 0, 200 and 400 of 500; the end is not reported as 100.
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 40, 80}));
  const fw::QeltFirmwareState s = Qelt();
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 500, s.eeprom.begin()));
  // An overrun would have stored image[500], which is 0x65.
  EXPECT_EQ(s.eeprom[500], 0xFF);
  EXPECT_FALSE(Owned()) << "the image prepared and released";
  // A failing byte stops the image and the preparation is given back.
  model().faults().Set("extphy.qelt_eeprom_fail", 1);
  EXPECT_EQ(_NalFenraQeltWritePhyEepromImage(handle(), image.data(), 10, 0, nullptr),
            NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalFenraQeltErasePhyEeprom(handle()), NAL_TIMEOUT_ERROR);
  model().faults().Set("extphy.qelt_eeprom_fail", 0);
  EXPECT_FALSE(Owned());
  EXPECT_EQ(Qelt().eeprom[0], image[0]) << "the erase stopped at its first byte";
}

// Inside an outer preparation an image neither prepares again nor ends the
// outer hold, and the release puts back the value found first.
TEST_F(FenraQeltEepromTest, ImageInsideAnOuterPreparation) {
  OpenQelt();
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  std::vector<u8> image = {1, 2, 3, 4};
  ASSERT_EQ(NalWritePhyEepromImage(handle(), image.data(), 4, 0, nullptr), NAL_SUCCESS);
  EXPECT_TRUE(Owned());
  EXPECT_TRUE(adapter()->FlashInfo.WriteOwnership);
  // A second preparation would add the pair again, and an early release would append a 0.
  EXPECT_EQ(Qelt().reset_writes, (std::vector<u16>{0x3000, 0x2000}));
  EXPECT_EQ(Qelt().eeprom_control, 0x0011);
  ASSERT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
  // Had the image prepared again, it would have found 0x0011, and restoring that would leave bit 0
  // set.
  EXPECT_EQ(Qelt().eeprom_control, 0x0010);
  EXPECT_FALSE(Owned());
}

}  // namespace
}  // namespace fenra_external_phy_qelt_eeprom_test
