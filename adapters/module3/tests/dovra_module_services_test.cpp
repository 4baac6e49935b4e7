// The Dovra module's PHY, side-band and firmware services: side-band
// refusals, the PHY-reset-blocked query, PHY-interface ownership against
// another holder, over-temperature per PHY kind, thermal data, the DovraC
// firmware text and status, and the Aquantia page write and image read
// against the outside PHY's NVR interface.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dovra_i_link.h"
#include "dovra_module_fixture.h"
#include "nalapi_flash.h"
#include "naldebug.h"
#include "dovra_models.h"
#include "dovra_phy.h"
#include "nalprivate.h"

namespace dovramodule {
namespace {

namespace ids = nalids::dovra;

class DovraServicesTest : public DovraModuleTest {
 protected:
  u32 SoftwareBits() { return model().sw_fw_sync() & 0x1F; }
  u32 PhyMask() { return hw()->phy.phy_semaphore_mask; }
};

// ---- Side-band ----

TEST_F(DovraServicesTest, SidebandArgumentsAreCheckedBeforeTheHardware) {
  StartAndOpen(ids::kEKr);
  u32 value = 0;
  struct Case {
    u32 offset;
    u32 target;
    u32* value;
  };
  const u32 accesses = port().sideband_accesses();
  for (const Case& c : {Case{0x10, 8, &value}, Case{0x10000, 0, &value}, Case{0x10, 0, nullptr}}) {
    EXPECT_EQ(NalReadSbQuellRegister(handle(), c.offset, c.target, c.value), 1u);
    if (c.value != nullptr) {
      EXPECT_EQ(NalWriteSbQuellRegister(handle(), c.offset, c.target, 1), 1u);
    }
  }
  EXPECT_EQ(port().sideband_accesses(), accesses);

  EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0x1234, 0, 0xCAFE), NAL_SUCCESS);
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x1234, 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFEu);
  port().faults().Set("sideband.error", sim::dovra::SidebandError(1, 0x42));
  EXPECT_EQ(NalReadSbQuellRegister(handle(), 0x1234, 0, &value), NAL_QUELL_ACCESS_FAILED);
  EXPECT_EQ(NalWriteSbQuellRegister(handle(), 0x1234, 0, 1), NAL_QUELL_ACCESS_FAILED);
}

TEST_F(DovraServicesTest, SidebandSlotsOnlyOnDovraEAndDovraF) {
  StartAndOpen(ids::kDBackplane);
  EXPECT_EQ(adapter()->NalInterface.ReadSbQuellRegister, nullptr);
  EXPECT_EQ(adapter()->NalInterface.WriteSbQuellRegister, nullptr);
}

// ---- PHY reset and the PHY interface ----

TEST_F(DovraServicesTest, PhyResetBlockedOnlyWithTheInitFlag) {
  struct Case {
    u32 flags;
    u32 mmngc;
    BOOLEAN blocked;
  };
  for (const Case& c : {Case{NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK, 1, TRUE},
                        Case{NAL_DOVRA_INIT_PHY_RESET_BLOCK_CHECK, 0, FALSE},
                        Case{0, 1, FALSE}}) {
    StartAndOpen(ids::kBBackplane[0], c.flags);
    regs().Poke(0x42D0, c.mmngc);
    EXPECT_EQ(NalCheckIfPhyResetIsBlocked(handle()), c.blocked) << c.flags << " " << c.mmngc;
    CloseMachine();
  }
}

TEST_F(DovraServicesTest, PhyInterfaceTakesAndGivesBackTheSemaphore) {
  StartAndOpen(ids::kBBackplane[0]);
  ASSERT_EQ(SoftwareBits(), 0u);
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareBits(), PhyMask());
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareBits(), 0u);
}

// Someone else holds the PHY's bit: the interface counts as owned, nothing
// is taken, and the release leaves the other holder's bit alone.
TEST_F(DovraServicesTest, PhyInterfaceReleaseLeavesAnotherHoldersSemaphore) {
  StartAndOpen(ids::kBBackplane[0]);
  ASSERT_EQ(dovra_acquire_swfw_semaphore(hw(), PhyMask()), DOVRA_SUCCESS);
  EXPECT_EQ(NalAcquirePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(NalReleasePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareBits(), PhyMask());
  dovra_release_swfw_semaphore(hw(), PhyMask());
}

TEST_F(DovraServicesTest, PhyInterfaceGivesUpAfterTenTries) {
  StartAndOpen(ids::kBBackplane[0]);
  model().HoldSmbi(UINT64_MAX);
  u64 start = NowNs();
  ASSERT_NE(hw()->mac.ops.acquire_swfw_sync(hw(), PhyMask()), DOVRA_SUCCESS);
  const u64 one_try = NowNs() - start;
  start = NowNs();
  EXPECT_EQ(_NalDovraAcquirePhyInterfaceOwnership(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, 9 * one_try + 90'000'000u);
  EXPECT_EQ(_NalDovraReleasePhyInterfaceOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(SoftwareBits(), 0u);
}

// The NVM ownership that arbitrates the PHY's flash: a failure is the result.
TEST_F(DovraServicesTest, PhyFlashOwnershipReportsAFailedNvmOwnership) {
  StartAndOpen(ids::kDBackplane);
  NAL_ADAPTER_INTERFACE& ops = adapter()->NalInterface;
  const auto acquire = ops.AcquireFlashOwnership;
  ops.AcquireFlashOwnership = [](NAL_ADAPTER_HANDLE, BOOLEAN) { return NAL_TIMEOUT_ERROR; };
  EXPECT_EQ(_NalDovraAcquirePhyFlashOwnership(handle()), NAL_TIMEOUT_ERROR);
  ops.AcquireFlashOwnership = acquire;
  EXPECT_EQ(_NalDovraAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(_NalDovraReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
}

// ---- Temperature ----

TEST_F(DovraServicesTest, OverheatingByPhyKind) {
  // The firmware's report (FWSM bit 0, then STATUS bit 20) on DovraC.
  StartAndOpen(ids::kCCopper[0]);
  BOOLEAN hot = TRUE;
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_FALSE(hot);
  port().SetOverheated(true);
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_FALSE(hot);  // the firmware does not vouch for it
  model().SetFwsm(0x1);
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_TRUE(hot);
  CloseMachine();

  // The firmware-run PHY of the DovraF 1GBASE-T boards.
  StartAndOpen(ids::kF1GT);
  ASSERT_EQ(hw()->phy.type, static_cast<u32>(dovra_phy_fw));
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_FALSE(hot);
  port().fw_phy().overtemp = true;
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_TRUE(hot);
  CloseMachine();

  // The outside 10GBASE-T PHY's high-temperature alarm.
  StartAndOpen(nlohmann::json{{"device_id", ids::kE10GT}, {"phy", "ext-t"}});
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_FALSE(hot);
  port().phy()->SetOverTemperature(true);
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_TRUE(hot);
  CloseMachine();

  // DovraD: the firmware's report, as on DovraC.
  StartAndOpen(ids::kDBackplane);
  port().SetOverheated(true);
  model().SetFwsm(0x8000);
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_FALSE(hot);
  model().SetFwsm(0x8001);
  EXPECT_EQ(NalCheckOverheating(handle(), &hot), NAL_SUCCESS);
  EXPECT_TRUE(hot);
  CloseMachine();

  // DovraB has no over-temperature check of its own.
  StartAndOpen(ids::kBBackplane[0]);
  EXPECT_EQ(adapter()->NalInterface.CheckOverheating, nullptr);
}

TEST_F(DovraServicesTest, ThermalDataOfTheInternalPhy) {
  // The firmware enables the sensor; a reset takes that in.
  StartAndOpen(ids::kCCopper[0]);
  model().SetFwsm(DOVRA_FWSM_TS_ENABLED);
  ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
  ASSERT_EQ(dovra_init_thermal_sensor_thresh(hw()), DOVRA_SUCCESS);
  NAL_THERMAL_SENSOR_DATA data;
  std::memset(&data, 0xA5, sizeof(data));
  EXPECT_EQ(NalReadThermalData(handle(), &data), NAL_SUCCESS);
  EXPECT_EQ(data.Sensor[0].Temperature, 45);
  EXPECT_EQ(std::memcmp(&data, &hw()->mac.thermal_sensor_data, sizeof(data)), 0);
  EXPECT_EQ(_NalDovraReadThermalData(handle(), nullptr), NAL_NOT_IMPLEMENTED);
  CloseMachine();

  // A model whose hardware code has no thermal read.
  StartAndOpen(ids::kEKr);
  EXPECT_EQ(NalReadThermalData(handle(), &data), NAL_NOT_IMPLEMENTED);
}

// ---- Firmware ----

// Stand-ins for the NVM area's shadow-RAM read and the flash window: the
// firmware text is composed from what they answer.
std::vector<u16> g_shadow;
std::vector<u8> g_flash;
bool g_flash_fails = false;
NAL_STATUS ShadowRead(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  if (Offset >= g_shadow.size()) return NAL_EEPROM_READ_FAILED;
  *Value = g_shadow[Offset];
  return NAL_SUCCESS;
}
NAL_STATUS FlashRead(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  if (g_flash_fails || Offset + 1 >= g_flash.size()) return NAL_FLASH_READ_FAILED;
  *Value = static_cast<u16>(g_flash[Offset] | g_flash[Offset + 1] << 8);
  return NAL_SUCCESS;
}

TEST_F(DovraServicesTest, DovraCFirmwareVersionText) {
  StartAndOpen(ids::kCCopper[0]);
  g_shadow.assign(0x40, 0);
  g_shadow[0x0F] = 0x8002;  // bit 15 is not part of the pointer
  g_flash.assign(0x3000, 0);
  const u32 base = 2 * 4096;
  auto put = [](u32 at, u16 v) {
    g_flash[at] = static_cast<u8>(v);
    g_flash[at + 1] = static_cast<u8>(v >> 8);
  };
  put(base + 8, 3);  // word count: the date words start 6 bytes later
  put(base + 16, 0x1407);
  put(base + 18, 0x0019);
  put(base + 20, 0x020A);
  adapter()->NalInterface.ReadShadowRam16 = ShadowRead;
  adapter()->NalInterface.ReadFlash16 = FlashRead;
  char text[64] = {};
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "DATE:20-7-25 REV:2.10");

  g_flash_fails = true;
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_FLASH_READ_FAILED);
  g_flash_fails = false;
  g_shadow.clear();
  EXPECT_EQ(NalGetFirmwareVersionString(handle(), text), NAL_EEPROM_READ_FAILED);
}

NAL_STATUS FailingRegisterRead(NAL_ADAPTER_HANDLE, u32, u32* Value) {
  *Value = 0x8000;
  return NAL_HARDWARE_FAILURE;
}

TEST_F(DovraServicesTest, FirmwareStatusOnSuccessAndOnReadFailure) {
  StartAndOpen(ids::kCCopper[0]);
  u32 corrupted = 7;
  model().SetFwsm(0x8000);
  EXPECT_EQ(NalGetFirmwareStatus(handle(), &corrupted), NAL_SUCCESS);
  EXPECT_EQ(corrupted, 0u);
  model().SetFwsm(0);
  EXPECT_EQ(NalGetFirmwareStatus(handle(), &corrupted), NAL_SUCCESS);
  EXPECT_EQ(corrupted, 1u);
  EXPECT_EQ(_NalDovraGetFirmwareStatus(handle(), nullptr), NAL_INVALID_PARAMETER);
  CloseMachine();
  // From DovraD on as well (the autoloaded firmware is valid).
  StartAndOpen(ids::kDBackplane);
  corrupted = 7;
  EXPECT_EQ(NalGetFirmwareStatus(handle(), &corrupted), NAL_SUCCESS);
  EXPECT_EQ(corrupted, 0u);

  // A failed read reports corrupted, whatever the value it left, and names
  // this routine.
  model().SetFwsm(0x8000);
  adapter()->NalInterface.ReadMacRegister32 = FailingRegisterRead;
  NalSetDebugPrintMask(0x80000);
  naltest::TakeDebugText();
  EXPECT_EQ(_NalDovraGetFirmwareStatus(handle(), &corrupted), NAL_HARDWARE_FAILURE);
  const std::string printed = naltest::TakeDebugText();
  EXPECT_EQ(corrupted, 1u);
  EXPECT_NE(printed.find("_NalDovraGetFirmwareStatus returned"), std::string::npos) << printed;
}

// ---- Aquantia PHY flash ----

class DovraAquantiaTest : public DovraServicesTest {
 protected:
  void SetUp() override {
    DovraServicesTest::SetUp();
    StartAndOpen(nlohmann::json{{"device_id", ids::kE10GT}, {"phy", "ext-t"}});
    ASSERT_NE(port().nvr_phy(), nullptr);
  }
  sim::NvrPhy& nvr() { return *port().nvr_phy(); }
  std::vector<uint8_t>& flash() { return port().phy_flash()->memory(); }
};

TEST_F(DovraAquantiaTest, PageWritePadsTheImageAndEndsTheFrameOnTheLastGroup) {
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  ASSERT_EQ(_NalAquantiaEnablePhyFlashWrite(handle(), TRUE), NAL_SUCCESS);
  ASSERT_EQ(_NalAquantiaChangePhyNvrConfig(handle(), 4, 0, 3), NAL_SUCCESS);
  ASSERT_EQ(_NalAquantiaSetPhyFlashOffset(handle(), 0x100), NAL_SUCCESS);
  std::vector<u8> image(0x100 + 70);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 7 + 1);
  const size_t commands_before = nvr().commands().size();
  EXPECT_EQ(_NalWriteAquantiaPhyFlashPage(handle(), image.data(), static_cast<u32>(image.size()),
                                          0x100),
            NAL_SUCCESS);
  std::vector<uint16_t> commands(nvr().commands().begin() + commands_before,
                                 nvr().commands().end());
  ASSERT_GE(commands.size(), 64u);
  for (size_t g = 0; g < 63; g++) EXPECT_EQ(commands[g], 0xC402) << g;
  EXPECT_EQ(commands[63], 0xC002);
  // The page's bytes past the image's end went out as 0xFF (the image
  // itself is not read past its end) and leave the erased flash as it was.
  for (u32 i = 0; i < 70; i++) EXPECT_EQ(flash()[0x100 + i], image[0x100 + i]) << i;
  for (u32 i = 70; i < 256; i++) EXPECT_EQ(flash()[0x100 + i], 0xFF) << i;
  EXPECT_EQ(SoftwareBits(), 0u);
  EXPECT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);
}

TEST_F(DovraAquantiaTest, PageWriteGivesTheSemaphoreBackWhenTheNvrFails) {
  u8 image[256] = {};
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  // The first NVR write's MDI frame never completes.
  port().faults().Set("phy.mdi_cycles_stuck", 1);
  const size_t sent = nvr().commands().size();
  EXPECT_EQ(_NalDovraWriteAquantiaPhyFlashPage(handle(), image, sizeof(image), 0),
            NAL_INVALID_PHY_REGISTER);
  EXPECT_EQ(SoftwareBits(), 0u);
  EXPECT_EQ(nvr().commands().size(), sent + 1);  // only the flash-status read ran
  EXPECT_EQ(NalReleasePhyFlashOwnership(handle()), NAL_SUCCESS);

}

// Every PHY semaphore the page write takes goes back, also when the NVR
// does not take a command (busy while it was written) or the flash never
// ends its program; either is a timeout.
struct SemaphoreLedger {
  static constexpr u32 kPhyFlag = 0x40000000;  // the module's PHY semaphore requests
  static inline s32 (*acquire)(struct dovra_hw*, u32) = nullptr;
  static inline void (*release)(struct dovra_hw*, u32) = nullptr;
  static inline int held = 0, taken = 0, given = 0, refuse_at = 0;
  static s32 Acquire(struct dovra_hw* hw, u32 mask) {
    if (mask & kPhyFlag) {
      if (++taken == refuse_at) return DOVRA_ERR_SWFW_SYNC;
    }
    const s32 status = acquire(hw, mask);
    if (status == DOVRA_SUCCESS && (mask & kPhyFlag)) held++;
    return status;
  }
  static void Release(struct dovra_hw* hw, u32 mask) {
    if (mask & kPhyFlag) {
      held--;
      given++;
    }
    release(hw, mask);
  }
  static void Install(struct dovra_hw* hw, int refuse = 0) {
    acquire = hw->mac.ops.acquire_swfw_sync;
    release = hw->mac.ops.release_swfw_sync;
    held = taken = given = 0;
    refuse_at = refuse;
    hw->mac.ops.acquire_swfw_sync = Acquire;
    hw->mac.ops.release_swfw_sync = Release;
  }
};

TEST_F(DovraAquantiaTest, PageWriteGivesBackWhatItTakesAndTimesOutOnABusyNvrOrFlash) {
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  std::vector<u8> image(256, 0x5A);
  SemaphoreLedger::Install(hw());
  EXPECT_EQ(_NalDovraWriteAquantiaPhyFlashPage(handle(), image.data(), 256, 0), NAL_SUCCESS);
  EXPECT_EQ(SemaphoreLedger::held, 0);
  EXPECT_EQ(SemaphoreLedger::given, 1);

  nvr().HoldNvrBusy(1'000'000);  // the first group's command is not taken
  EXPECT_EQ(_NalDovraWriteAquantiaPhyFlashPage(handle(), image.data(), 256, 0),
            NAL_TIMEOUT_ERROR);
  EXPECT_EQ(SemaphoreLedger::held, 0);
  CloseMachine();

  SetUp();
  ASSERT_EQ(NalAcquirePhyFlashOwnership(handle()), NAL_SUCCESS);
  port().phy_flash()->HoldBusy(UINT64_MAX / 2);
  EXPECT_EQ(_NalDovraWriteAquantiaPhyFlashPage(handle(), image.data(), 256, 0),
            NAL_TIMEOUT_ERROR);
}

// The image read's semaphore taken back after a pause refused: the read
// fails busy without a final 100 % and gives back nothing it does not hold.
TEST_F(DovraAquantiaTest, AnImageReadThatCannotRetakeTheSemaphoreReportsNoCompletion) {
  static std::vector<u32> progress;
  progress.clear();
  SemaphoreLedger::Install(hw(), 2);
  std::vector<u8> buffer(64, 0xEE);
  EXPECT_EQ(_NalDovraReadAquantiaPhyFlashImage(handle(), buffer.data(), 64,
                                               [](u32 percent) { progress.push_back(percent); }),
            NAL_RESOURCE_BUSY);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100u), 0);
  EXPECT_EQ(SemaphoreLedger::held, 0);
  EXPECT_EQ(SemaphoreLedger::given, 1);
}

// The PHY semaphore refused: neither the page write nor the image read
// touches the NVR's data or gives back a semaphore it never took.
u32 g_releases = 0;
s32 RefuseSemaphore(struct dovra_hw*, u32) {
  return DOVRA_ERR_SWFW_SYNC;
}
void CountRelease(struct dovra_hw*, u32) {
  g_releases++;
}

TEST_F(DovraAquantiaTest, ARefusedSemaphoreStopsThePageWriteAndTheImageRead) {
  hw()->mac.ops.acquire_swfw_sync = RefuseSemaphore;
  hw()->mac.ops.release_swfw_sync = CountRelease;
  g_releases = 0;
  const std::vector<uint8_t> before(flash().begin(), flash().begin() + 512);
  std::vector<u8> image(256, 0x5A);
  EXPECT_EQ(_NalDovraWriteAquantiaPhyFlashPage(handle(), image.data(), 256, 0),
            NAL_RESOURCE_BUSY);
  std::vector<u8> buffer(64, 0xEE);
  EXPECT_NE(_NalDovraReadAquantiaPhyFlashImage(handle(), buffer.data(), 64, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(buffer, std::vector<u8>(64, 0xEE));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), flash().begin()));
  EXPECT_EQ(g_releases, 0u);
  EXPECT_EQ(SoftwareBits(), 0u);
}

std::vector<u32> g_progress;
std::vector<u64> g_progress_ns;
void Progress(u32 Percent) {
  g_progress.push_back(Percent);
  g_progress_ns.push_back(sim::Clock::Get().NowNs());
}

TEST_F(DovraAquantiaTest, ImageReadCyclesTheSemaphoreEveryKilobyteAndReportsProgress) {
  for (size_t i = 0; i < 2048; i++) flash()[i] = static_cast<uint8_t>(i ^ 0x5A);
  EXPECT_EQ(adapter()->NalInterface.ReadPhyFlashImage, _NalDovraReadAquantiaPhyFlashImage);
  std::vector<u8> buffer(1025 + 3, 0xEE);
  g_progress.clear();
  g_progress_ns.clear();
  SemaphoreLedger::Install(hw());
  {
    sim::WaitsOnlyScope waits_only;  // the stretches: the read's waits alone
    EXPECT_EQ(_NalDovraReadAquantiaPhyFlashImage(handle(), buffer.data(), 1025, Progress),
              NAL_SUCCESS);
  }
  // Given back at byte 0 and at byte 1024, and at the end.
  EXPECT_EQ(SemaphoreLedger::given, 3);
  EXPECT_EQ(SemaphoreLedger::held, 0);
  // Progress comes every 256 bytes; the stretch to 1024 holds the 50 ms
  // pause the stretch before it does not (the groups' own time varies with
  // the polls).
  ASSERT_EQ(g_progress_ns.size(), 6u);
  const u64 plain = g_progress_ns[3] - g_progress_ns[2];
  const u64 paused = g_progress_ns[4] - g_progress_ns[3];
  EXPECT_GT(paused, plain + 40'000'000u);
  EXPECT_LT(paused, plain + 60'000'000u);
  for (size_t i = 0; i < 1025; i++) ASSERT_EQ(buffer[i], static_cast<u8>(i ^ 0x5A)) << i;
  for (size_t i = 1025; i < buffer.size(); i++) EXPECT_EQ(buffer[i], 0xEE) << i;
  EXPECT_EQ(g_progress, (std::vector<u32>{0, 24, 49, 74, 99, 100}));
  EXPECT_EQ(SoftwareBits(), 0u);
  EXPECT_EQ(nvr().Get(0x1E, 0xC452) & 0x3, 0u);  // the NVR given back to the PHY

}

}  // namespace
}  // namespace dovramodule
