// The Bexo flash through the module on the simulated adapter: detection with
// and without a flash behind BAR 2, identification through the id command at
// 0x5555, the window capped at 64 KiB, the LOM strap and the mini-PCI
// expansion ROM path, and the write enable the flash window obeys.
#include "bexo_family.h"
#include "bexo_flash.h"
#include "nalapi.h"
#include "nalapi_flash.h"
#include "nalflashaccess.h"
#include "nalcodes.h"
#include "nalpci.h"
#include "sim/clock.h"
#include "sim/config_space.h"

namespace bexomodule {
namespace bexo_flash_test {
namespace {

using bexofamily::BoardParams;

constexpr u32 kFlash = 0x40000000;
constexpr u32 kEnablePci = 0x08000000;

class BexoFlash : public naltest::FamilyAdapterTest<bexofamily::Traits> {
 protected:
  void OpenWith(nlohmann::json params, u32 flags = kFlash) {
    nlohmann::json board = BoardParams(bexofamily::kBoards[0]);
    if (params.is_object()) board.update(params);
    StartMachine(board);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  const NAL_FLASH_INFO& flash() { return adapter()->FlashInfo; }
  u32 ExpansionRom() { return model().function().ConfigRead32(sim::pci::kExpansionRom); }
};

TEST_F(BexoFlash, DetectedSizeAndTheWindowCappedAt64KiB) {
  struct Case {
    u32 flash_size;
    u16 id;
    u32 window;
  };
  for (const Case c : {Case{0, 0, 0}, Case{0x10000, 0xBFB4, 0x10000}, Case{0x20000, 0xBFD5, 0x10000}}) {
    SCOPED_TRACE(c.flash_size);
    OpenWith({{"flash_size", c.flash_size}});
    EXPECT_EQ(flash().FlashId, c.id);
    EXPECT_EQ(flash().FlashSize, c.window);
    EXPECT_EQ(flash().FlashChipSize, c.flash_size);
    EXPECT_EQ(flash().VirtualAddress != 0, c.flash_size != 0);
    if (c.flash_size != 0) {
      EXPECT_EQ(_NalFlashWindowAddress(flash()), model().function().BarAddress(2));
      model().flash()->memory()[0x1234] = 0x5A;
      u8 value = 0;
      ASSERT_EQ(NalReadFlash8(handle(), 0x1234, &value), NAL_SUCCESS);
      EXPECT_EQ(value, 0x5A);
    } else {
      EXPECT_EQ(_NalBexoDetectFlash(adapter(), nullptr), NAL_FLASH_DOES_NOT_EXIST);
      EXPECT_EQ(_NalBexoMapAndIdFlash(adapter()), NAL_FLASH_DOES_NOT_EXIST);
    }
    CloseMachine();
  }
}

TEST_F(BexoFlash, TheLomStrapNeedsTheExpansionRomBar) {
  for (const bool rom : {false, true}) {
    SCOPED_TRACE(rom);
    OpenWith({{"flash_size", 0x10000u}, {"eeprom_features", 0x0880u}}, 0x20000000);
    if (rom) model().function().ConfigWrite32(sim::pci::kExpansionRom, 0x000E0000);
    NAL_DEVICE device = {};
    ASSERT_EQ(NalGetDeviceInformation(Location(), &device), NAL_SUCCESS);
    EXPECT_EQ(_NalBexoDetectFlash(adapter(), &device), rom ? NAL_SUCCESS : NAL_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(_NalFlashWindowAddress(flash()), rom ? model().function().BarAddress(2) : 0);
    CloseMachine();
  }
}

TEST_F(BexoFlash, MiniPciBoardsGetTheirExpansionRomBarAndReleaseRestoresIt) {
  OpenWith({{"flash_size", 0x10000u}, {"subsystem_id", nalids::bexo::kMiniPciSubsystemFirst + 3u}},
           kFlash | kEnablePci);
  EXPECT_TRUE(NalBexoRecord(handle())->ExpansionRomChanged);
  EXPECT_EQ(ExpansionRom(), (static_cast<u32>(model().function().BarAddress(2)) & 0xFFFF0000) | 1);
  EXPECT_EQ(flash().FlashId, 0xBFB4);
  ASSERT_EQ(NalReleaseAdapter(handle()), NAL_SUCCESS);
  EXPECT_EQ(ExpansionRom() & 1, 0u);

  // Not a mini-PCI board: the BAR is left alone.
  CloseMachine();
  OpenWith({{"flash_size", 0x10000u}}, kFlash | kEnablePci);
  EXPECT_FALSE(NalBexoRecord(handle())->ExpansionRomChanged);
  EXPECT_EQ(ExpansionRom(), 0u);
}

TEST_F(BexoFlash, TheWindowTakesWritesOnlyWhileEnabled) {
  OpenWith({{"flash_size", 0x10000u}});
  sim::bexo::FlashWindow& window = *model().flash();
  EXPECT_EQ(_NalBexoFlashWriteDisable(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::bexo::kFlashControl), sim::bexo::kFlashWriteDisable);
  const u32 refused = window.refused_writes();
  EXPECT_EQ(NalWriteFlash8(handle(), 0x5555, 0xAA), NAL_SUCCESS);
  EXPECT_EQ(window.refused_writes(), refused + 1);
  EXPECT_EQ(_NalBexoFlashWriteEnable(handle()), NAL_SUCCESS);
  EXPECT_EQ(regs().Peek(sim::bexo::kFlashControl), sim::bexo::kFlashWriteEnable);
  // A byte programmed with the unlock cycles.
  NalWriteFlash8(handle(), 0x5555, 0xAA);
  NalWriteFlash8(handle(), 0x2AAA, 0x55);
  NalWriteFlash8(handle(), 0x5555, 0xA0);
  NalWriteFlash8(handle(), 0x0100, 0x3C);
  EXPECT_EQ(window.refused_writes(), refused + 1);
  sim::Clock::Get().SleepForUs(100);
  EXPECT_EQ(window.memory()[0x100], 0x3C);
}

TEST(BexoFlashPredicates, MiniPciSubsystemsAndTheLomDevices) {
  const u16 first = nalids::bexo::kMiniPciSubsystemFirst;
  EXPECT_TRUE(_NalBexoIsMiniPciSubsystem(first));
  EXPECT_TRUE(_NalBexoIsMiniPciSubsystem(first + 15));
  EXPECT_FALSE(_NalBexoIsMiniPciSubsystem(first + 16));
  EXPECT_FALSE(_NalBexoIsMiniPciSubsystem(first - 1));
  struct Case {
    u16 device;
    u8 revision;
    u16 subsystem;
    bool lom;
  };
  const u16 lom = nalids::bexo::kMiniPciLomDeviceIds[0];
  const Case cases[] = {
      {lom, 15, 0x0001, true},
      {lom, 16, 0x0001, true},
      {lom, 14, 0x0001, false},
      {lom, 17, 0x0001, false},
      {lom, 15, nalids::bexo::kMiniPciLomExcludedSubsystemIds[0], false},
      {lom, 16, nalids::bexo::kMiniPciLomExcludedSubsystemIds[1], false},
      {nalids::bexo::kMiniPciLomDeviceIds[1], 1, nalids::bexo::kMiniPciLomExcludedSubsystemIds[0], true},
      {nalids::BexoDeviceId(0, 0), 15, 0x0001, false},
  };
  for (const Case& c : cases) {
    NAL_ADAPTER_STRUCTURE adapter = {};
    adapter.DeviceId = c.device;
    adapter.RevisionId = c.revision;
    adapter.SubsystemId = c.subsystem;
    EXPECT_EQ(_NalBexoIsMiniPciLomDevice(&adapter) == TRUE, c.lom)
        << std::hex << c.device << " " << int{c.revision} << " " << c.subsystem;
  }
}

}  // namespace
}  // namespace bexo_flash_test
}  // namespace bexomodule
