// The Ambri flash window and identification at open: where each group
// sees its flash, which part the identification finds and the size the
// NVM settings allow, on the model's flash chips.
#include <vector>

#include "ambri_module_flashwin_fixture.h"
#include "nalapi_flash.h"
#include "nalflash.h"

namespace ambrimodule {
namespace {

enum class Window { kNone, kBar1, kRegisterBar };

u64 BarAddress(sim::AmbriDevice& model, u32 bar) {
  return model.function().BarAddress(bar);
}

class AmbriFlashWindowTest : public AmbriFlashFixture {
 protected:
  void OpenWith(nlohmann::json params, u32 flags = kFlashInit) {
    StartMachine(params);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  u64 WindowAddress() const {
    return u64{adapter()->FlashInfo.PhysicalAddressHigh} << 32 |
           adapter()->FlashInfo.PhysicalAddressLow;
  }
  u64 Expected(Window w) {
    switch (w) {
      case Window::kBar1:
        return BarAddress(model(), 1);
      case Window::kRegisterBar:
        return BarAddress(model(), 0) + 0x20000;
      default:
        return 0;
    }
  }
};

struct OpenCase {
  const char* name;
  ambr_mac_type type;
  nlohmann::json params;  // besides the device ID
  Window window;
  u16 id;
  u32 size;       // the flash size the library uses
  u32 chip_size;  // the part's own size
  NAL_STATUS size_status;
  bool mapped;  // the window stays mapped after identification
};

// Each group with its default chip, and the chips of several sizes and kinds.
const OpenCase kOpenCases[] = {
    // Parallel chip behind BAR 1, identified by its autoselect cycles.
    {"AmbriA", ambr_AmbriA, {}, Window::kBar1, 0xBFB4, 0x10000, 0x10000, NAL_SUCCESS, true},
    // SPI chips behind FLA, seen in BAR 1; the NVM allows 8 MB.
    {"AmbriI", ambr_AmbriI, {}, Window::kBar1, 0xEF40, 0x10000, 0x10000, NAL_SUCCESS, true},
    {"AmbriI_1M",
     ambr_AmbriI,
     {{"flash_size", 0x100000u}},
     Window::kBar1,
     0xEF40,
     0x100000,
     0x100000,
     NAL_SUCCESS,
     true},
    {"AmbriN_Sst2M",
     ambr_AmbriN,
     {{"flash_size", 0x200000u}, {"flash_jedec", 0xBF4115u}},
     Window::kBar1,
     0xBF41,
     0x200000,
     0x200000,
     NAL_SUCCESS,
     true},
    {"AmbriZ_Atmel512K",
     ambr_AmbriZ,
     {{"flash_size", 0x80000u}, {"flash_jedec", 0x1F4401u}},
     Window::kBar1,
     0x1F44,
     0x80000,
     0x80000,
     NAL_SUCCESS,
     true},
    // No chip answers: the identification fails and the window is dropped.
    {"AmbriI_NoChip",
     ambr_AmbriI,
     {{"flash", "none"}},
     Window::kNone,
     0,
     0,
     0,
     NAL_FLASH_DOES_NOT_EXIST,
     false},
    // The window follows the registers in BAR 0; its size comes from 0x5BBC.
    {"AmbriAA",
     ambr_AmbriAA,
     {},
     Window::kRegisterBar,
     0xEF40,
     0x10000,
     0x10000,
     NAL_SUCCESS,
     true},
    {"AmbriAA_NoFlash",
     ambr_AmbriAA,
     {{"flash", "none"}},
     Window::kNone,
     0,
     0,
     0,
     NAL_FLASH_DOES_NOT_EXIST,
     false},
    // The chipset flash controller: its region register gives the size.
    {"AmbriO_1M",
     ambr_AmbriO,
     {{"nvm_region_size", 0x100000u}},
     Window::kBar1,
     0xA086,
     0x100000,
     0x100000,
     NAL_SUCCESS,
     true},
    // AmbriAD: the id register names the part, its own routines take over
    // and the window is given back.
    {"AmbriAD",
     ambr_AmbriAD,
     {},
     Window::kRegisterBar,
     0xEF40,
     0x10000,
     0x10000,
     NAL_SUCCESS,
     false},
    {"AmbriAD_Protected",
     ambr_AmbriAD,
     {{"flash_protected", true}, {"flash_size", 0x40000u}},
     Window::kRegisterBar,
     0xFAFA,
     0x40000,
     0x40000,
     NAL_SUCCESS,
     false},
    // AmbriK with its NVM in an EEPROM: no flash is looked for.
    {"AmbriK_Eeprom", ambr_AmbriK, {}, Window::kBar1, 0, 0, 0, NAL_SUCCESS, false},
};

class AmbriFlashOpenTest : public AmbriFlashWindowTest,
                           public testing::WithParamInterface<OpenCase> {};

TEST_P(AmbriFlashOpenTest, WindowPartAndSize) {
  const OpenCase& c = GetParam();
  nlohmann::json params = c.params;
  params["device_id"] = DeviceIdOf(c.type);
  OpenWith(params);
  const NAL_FLASH_INFO& flash = adapter()->FlashInfo;
  EXPECT_EQ(WindowAddress(), Expected(c.window));
  EXPECT_EQ(flash.FlashId, c.id);
  EXPECT_EQ(flash.FlashChipSize, c.chip_size);
  EXPECT_EQ(flash.VirtualAddress != 0, c.mapped);

  u32 size = 0xDEAD;
  EXPECT_EQ(NalGetFlashSize(handle(), &size), c.size_status);
  EXPECT_EQ(size, c.size);
  u16 id = 0;
  NalGetFlashId(handle(), &id);
  EXPECT_EQ(id, c.id);
}

INSTANTIATE_TEST_SUITE_P(Groups, AmbriFlashOpenTest, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return std::string(info.param.name);
                         });

// Without the flash initialisation flag the flash fields stay 0 at open,
// and a later identification reports that there is no flash.
TEST_F(AmbriFlashWindowTest, OpenWithoutFlashInitReportsNoFlash) {
  OpenWith({{"device_id", DeviceIdOf(ambr_AmbriI)}}, NAL_AMBRI_INIT_NVM_ACCESS);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0);
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0u);
  EXPECT_EQ(adapter()->FlashInfo.VirtualAddress, 0u);
  EXPECT_TRUE(model().flash().spi()->frames().empty());
  u16 id = 0;
  EXPECT_EQ(NalGetFlashId(handle(), &id), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(id, 0xFFFF);
}

// The flash record's copy identifies the flash as the id query does.
TEST_F(AmbriFlashWindowTest, OpenWithoutFlashInitTheRecordCopyIdentifies) {
  OpenWith({{"device_id", DeviceIdOf(ambr_AmbriI)}}, NAL_AMBRI_INIT_NVM_ACCESS);
  NAL_FLASH_INFO info = {};
  EXPECT_EQ(NalGetFlashInfo(handle(), &info), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(info.FlashId, 0xFFFF);
}

// AmbriAC has no flash whatever the board carries.
TEST_F(AmbriFlashWindowTest, AmbriAcHasNoFlash) {
  OpenWith({{"device_id", DeviceIdOf(ambr_AmbriAC)}});
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0xFFFF);
  u32 size = 1;
  EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);
}

// An AmbriAD whose flash mode says no part: identification succeeds with
// no flash, and the programming slots are empty.
TEST_F(AmbriFlashWindowTest, AmbriAdWithoutFlashPart) {
  OpenWith({{"device_id", DeviceIdOf(ambr_AmbriAD)}, {"nvm_flash", false}, {"flash", "none"}});
  EXPECT_EQ(NalGetFlashProgrammingMode(handle()), 2u);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0xFFFF);
  EXPECT_EQ(NalAmbriMapAndIdFlash(adapter()), NAL_SUCCESS);
  EXPECT_EQ(NalWriteFlash32(handle(), 0, 0), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_NOT_IMPLEMENTED);
}

// Identification is idempotent: a mapped window answers at once, without
// another frame to the chip.
TEST_F(AmbriFlashWindowTest, SecondIdentificationSendsNothing) {
  OpenWith({{"device_id", DeviceIdOf(ambr_AmbriI)}});
  sim::SpiFlash& chip = *model().flash().spi();
  ASSERT_FALSE(chip.frames().empty());  // the JEDEC id of the open
  EXPECT_EQ(chip.frames().front().front(), 0x9F);
  chip.ClearFrames();
  u16 id = 0;
  EXPECT_EQ(NalGetFlashId(handle(), &id), NAL_SUCCESS);
  NAL_FLASH_INFO info = {};
  EXPECT_EQ(NalGetFlashInfo(handle(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.FlashId, 0xEF40);
  EXPECT_EQ(info.FlashSize, 0x10000u);
  EXPECT_TRUE(chip.frames().empty());
}

// A part larger than the NVM's flash size setting: the library uses the
// setting, the physical size stays the part's.
TEST_F(AmbriFlashWindowTest, NvmSettingLimitsTheFlashSize) {
  StartMachine({{"device_id", DeviceIdOf(ambr_AmbriI)}, {"flash_size", 0x200000u}});
  std::vector<u16> words(0x3F, 0xFFFF);
  words[0x0F] = static_cast<u16>((0xFFFF & ~0x700) | 4 << 8);  // 1 MB
  model().LoadNvm(words);
  ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
  EXPECT_EQ(adapter()->FlashInfo.FlashSize, 0x100000u);
  EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, 0x200000u);
  EXPECT_EQ(NalGetEepromFlashSize(handle()), 0x100000u);
}

// The flash sizes the NVM words allow, by group.
TEST_F(AmbriFlashWindowTest, EepromFlashSizeFields) {
  struct Case {
    ambr_mac_type type;
    u32 word;
    u16 value;
    u32 size;
  } const kCases[] = {
      {ambr_AmbriI, 0x0F, 0x0400, 0x100000}, {ambr_AmbriI, 0x0F, 0x0000, 0x10000},
      {ambr_AmbriAA, 0x0F, 0x0300, 0x60000},  // 512 KB, bit 5 clear: less 128 KB
      {ambr_AmbriAA, 0x0F, 0x0320, 0x80000}, {ambr_AmbriAB, 0x28, 0x0006, 0x60000},
      {ambr_AmbriAB, 0x28, 0x0007, 0x80000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
    Restart({{"device_id", DeviceIdOf(c.type)}});
    std::vector<u16> words(0x3F, 0xFFFF);
    words[c.word] = c.value;
    model().LoadNvm(words);
    ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
    EXPECT_EQ(NalGetEepromFlashSize(handle()), c.size);
  }
  // An NVM whose checksum fails allows 64 KB.
  model().nvm().Write(0x3F, static_cast<u16>(model().nvm().Read(0x3F) + 1));
  EXPECT_EQ(NalGetEepromFlashSize(handle()), 0x10000u);
}

// The chipset controller's window stays mapped until release.
TEST_F(AmbriFlashWindowTest, ChipsetControllerWindowStaysMapped) {
  OpenWith({{"device_id", DeviceIdOf(ambr_AmbriO)}});
  u32 mapped = 0;
  u64 physical = 0;
  ASSERT_EQ(NalGetFlashBaseAddress(handle(), &mapped, &physical), NAL_SUCCESS);
  EXPECT_NE(mapped, 0u);
  EXPECT_EQ(physical, BarAddress(model(), 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hw()->flash_address), uintptr_t{mapped});
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0xA086);
}

// The serial-flash register layout and the firmware flash registers by group.
TEST_F(AmbriFlashWindowTest, SerialFlashLayoutByGroup) {
  struct Case {
    ambr_mac_type type;
    u32 control, clock, select, data, out, in, shift, flsw;
  } const kCases[] = {
      {ambr_AmbriD, 0x18, 0x40, 0x80, 0x0, 0x80000, 0x40000, 18, 0},
      {ambr_AmbriI, 0x1C, 0x1, 0x2, 0x1C, 0x4, 0x8, 3, 0},
      {ambr_AmbriAD, 0x1201C, 0x1, 0x2, 0x1201C, 0x4, 0x8, 3, 0x12048},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Restart({{"device_id", DeviceIdOf(c.type)}});
    ASSERT_EQ(Open(kFlashInit), NAL_SUCCESS);
    const NAL_FLASH_INFO& f = adapter()->FlashInfo;
    EXPECT_EQ(f.ControlRegister, c.control);
    EXPECT_EQ(f.ClockMask, c.clock);
    EXPECT_EQ(f.ChipSelectMask, c.select);
    EXPECT_EQ(f.DataRegister, c.data);
    EXPECT_EQ(f.DataOutMask, c.out);
    EXPECT_EQ(f.DataInMask, c.in);
    EXPECT_EQ(f.DataInShift, c.shift);
    EXPECT_EQ(f.FirmwareControlRegister, c.flsw);
    EXPECT_NE(f.BeforeAccess, nullptr);
  }
}

}  // namespace
}  // namespace ambrimodule
