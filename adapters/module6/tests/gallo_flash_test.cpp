// The Gallo SPI flash on the model's BAR4 controller and its SPI NOR part:
// the header and control values of each command in the access trace, the
// identification of each part kind, the lock, region erase boundaries,
// programming with its page rules, streamed reads and the identification
// words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gallo_family.h"
#include "gallo_flash.h"
#include "nalapi_flash.h"
#include "nalcodes.h"
#include "sim/models/gallo_flash.h"
#include "sim/models/spiflash.h"

namespace gallo_flash_test {
namespace {

using galloFamily::kPf;

constexpr u32 kFlashAccess = 0x40000000;
constexpr u32 kHeaderOffset = 0xC28 * 4;
constexpr u32 kControlOffset = 0xC29 * 4;
constexpr u32 kDataOutOffset = 0xC26 * 4;

// A header or control write of one SPI command, as the trace shows it.
struct SpiWrite {
  u32 offset;
  u32 value;
  bool operator==(const SpiWrite&) const = default;
};

class GalloFlashTest : public naltest::FamilyAdapterTest<galloFamily::Traits> {
 protected:
  void OpenPf(nlohmann::json params = nlohmann::json::object()) {
    params["device_id"] = kPf;
    if (!params.contains("flash_jedec") && !params.contains("flash_dataflash")) {
      params["flash_jedec"] = 0xEF4016;  // 4 MiB
    }
    StartMachine(params);
    ASSERT_TRUE(started());
    ASSERT_EQ(Open(kFlashAccess), NAL_SUCCESS);
  }
  sim::SpiFlash& chip() { return model().flash().chip(); }
  void Trace(bool on) {
    model().function(0).SetTracing(on);
    if (on) (void)model().function(0).TakeTrace();
  }
  // The header writes and the control writes that move data (transfer bits
  // set), the data-out writes too when asked.
  std::vector<SpiWrite> Commands(bool with_data = false) {
    std::vector<SpiWrite> out;
    for (const sim::AccessRecord& r : model().function(0).TakeTrace()) {
      if (r.kind != sim::AccessKind::kMmioWrite || r.bar != 4) continue;
      const u32 value = static_cast<u32>(r.value);
      if (r.offset == kHeaderOffset ||
          (r.offset == kControlOffset && (value & 0x7800) != 0) ||
          (with_data && r.offset == kDataOutOffset)) {
        out.push_back({r.offset, value});
      }
    }
    return out;
  }
  static SpiWrite H(u32 v) { return {kHeaderOffset, v}; }
  static SpiWrite C(u32 v) { return {kControlOffset, v}; }
  static SpiWrite D(u32 v) { return {kDataOutOffset, v}; }
};

// Each command's header and control value (with bit 10, access enabled) in
// the order the part sees them.
TEST_F(GalloFlashTest, CommandsWriteTheirHeaderAndControlValues) {
  OpenPf();
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), TRUE), NAL_SUCCESS);
  std::fill(chip().memory().begin(), chip().memory().begin() + 0x2000, 0xFF);
  chip().memory()[0x10] = 0x5A;
  chip().memory()[0x11] = 0x6B;
  Trace(true);

  u16 value16 = 0;
  ASSERT_EQ(NalReadFlash16(handle(), 0x10, &value16), NAL_SUCCESS);
  EXPECT_EQ(value16, 0x6B5A);
  EXPECT_EQ(Commands(), (std::vector<SpiWrite>{H(0x03000010), C(0x46C00), C(0x4400)}));

  ASSERT_EQ(NalWriteFlash32(handle(), 0x100, 0x12345678), NAL_SUCCESS);
  const std::vector<SpiWrite> program = Commands(true);
  ASSERT_GE(program.size(), 6u);
  EXPECT_EQ(program[0], H(0x06));
  EXPECT_EQ(program[1], C(0xCC00));
  // The value goes out least significant byte first.
  EXPECT_EQ(program[2], D(0x78563412));
  EXPECT_EQ(program[3], H(0x02000100));
  EXPECT_EQ(program[4], C(0x6C00));
  EXPECT_EQ(program[5], H(0x05));
  EXPECT_EQ(program[6], C(0x2AC00));
  EXPECT_EQ(program.back(), C(0xCC00));  // write disable
  EXPECT_EQ(program[program.size() - 2], H(0x04));
  EXPECT_EQ(std::vector<u8>(chip().memory().begin() + 0x100, chip().memory().begin() + 0x104),
            (std::vector<u8>{0x78, 0x56, 0x34, 0x12}));

  // A streamed read of 10 bytes: chunks of 4, 4 and 2.
  u8 buffer[10] = {};
  u32 size = sizeof(buffer);
  ASSERT_EQ(_NalGalloReadFlashData(handle(), 0x100, buffer, &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(Commands(), (std::vector<SpiWrite>{H(0x03000100), C(0xC00), C(0x2400), C(0x2400),
                                               C(0x102400), C(0x4400)}));
  EXPECT_EQ(buffer[0], 0x78);
  EXPECT_EQ(buffer[3], 0x12);
  EXPECT_EQ(buffer[4], 0xFF);
  EXPECT_EQ(buffer[9], 0xFF);

  // A 1-byte region erase at 0x1234 erases the sector at 0x1000.
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0x1234, 1), NAL_SUCCESS);
  const std::vector<SpiWrite> erase = Commands();
  EXPECT_NE(std::find(erase.begin(), erase.end(), H(0x20001000)), erase.end());
  EXPECT_EQ(std::count_if(erase.begin(), erase.end(),
                          [](const SpiWrite& w) {
                            return w.offset == kHeaderOffset && (w.value >> 24) == 0x20;
                          }),
            1);
  NalReleaseFlashOwnership(handle());
}

struct PartCase {
  const char* name;
  nlohmann::json flash;
  NAL_STATUS status;
  u16 id;
  u32 size;
  u32 page;
};

class GalloFlashPartTest : public GalloFlashTest,
                           public testing::WithParamInterface<PartCase> {};

// Identification of each part kind from its JEDEC id, with the page size
// the manufacturer or the DataFlash status gives; ids whose codes name no
// part are refused.
TEST_P(GalloFlashPartTest, IdentifiesThePart) {
  const PartCase& c = GetParam();
  OpenPf(c.flash);
  NAL_FLASH_INFO& info = adapter()->FlashInfo;
  info.FlashId = 0;
  EXPECT_EQ(_NalGalloGetFlashInformation(adapter()), c.status);
  if (c.status != NAL_SUCCESS) {
    EXPECT_EQ(info.FlashId, 0);
    EXPECT_EQ(info.FlashSize, 0u);
    EXPECT_EQ(info.ReadOwnership, FALSE);
    return;
  }
  EXPECT_EQ(info.FlashId, c.id);
  EXPECT_EQ(info.FlashSize, c.size);
  EXPECT_EQ(info.FlashChipSize, c.size);
  EXPECT_EQ(info.Part.SmallSectorSize, c.page);
  EXPECT_EQ(info.ReadOwnership, FALSE);
}

const PartCase kParts[] = {
    {"Winbond4M", {{"flash_jedec", 0xEF4016}}, NAL_SUCCESS, 0xEF40, 0x400000, 256},
    {"Numonyx4M", {{"flash_jedec", 0x20BA16}}, NAL_SUCCESS, 0x20BA, 0x400000, 256},
    {"Macronix2M", {{"flash_jedec", 0xC22315}}, NAL_SUCCESS, 0xC223, 0x200000, 0x1000},
    {"DataFlash512", {{"flash_dataflash", true}}, NAL_SUCCESS, 0x1F27, 0x400000, 512},
    {"DataFlash528", {{"flash_dataflash", true}, {"flash_528_pages", true}}, NAL_SUCCESS, 0x1F27,
     0x400000, 528},
    {"UnknownPart", {{"flash_jedec", 0x123416}}, NAL_FLASH_DOES_NOT_EXIST, 0, 0, 0},
    {"Absent", {{"flash_present", false}}, NAL_FLASH_DOES_NOT_EXIST, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Parts, GalloFlashPartTest, testing::ValuesIn(kParts),
                         [](const testing::TestParamInfo<PartCase>& i) { return i.param.name; });

// Sizes from the id's codes; codes no part has give 0 (refused).
TEST(GalloFlashSizeTest, SizeFromTheIdCodes) {
  struct Row {
    u32 jedec;
    u32 size;
  };
  const Row rows[] = {
      {0x1F2701FF, 0x400000},  // DataFlash density 7: 4 MiB
      {0x1F2201FF, 0x20000},   // density 2: 128 KiB
      {0x1F2101FF, 0},         // density 1: none
      {0x1F2001FF, 0},
      {0xEF4016FF, 0x400000},
      {0xEF401FFF, 0x80000000},
      {0xEF4020FF, 0},  // capacity code 32: none
      {0xEF40FFFF, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(_NalGalloFlashSizeFromJedec(r.jedec), r.size) << std::hex << r.jedec;
}

// A DataFlash part in 528-byte pages gets the one-time page-size command,
// reads through the mapped address and refuses erases and programs.
TEST_F(GalloFlashTest, DataFlashIn528BytePagesIsReadOnly) {
  OpenPf({{"flash_dataflash", true}, {"flash_528_pages", true}});
  adapter()->FlashInfo.FlashId = 0;
  chip().ClearFrames();
  ASSERT_EQ(_NalGalloGetFlashInformation(adapter()), NAL_SUCCESS);
  bool page_command = false;
  for (const std::vector<uint8_t>& f : chip().frames()) {
    if (f == std::vector<uint8_t>{0x3D, 0x2A, 0x80, 0xA6}) page_command = true;
  }
  EXPECT_TRUE(page_command);
  u8 buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(NalEraseFlashRegion(handle(), 0, 1), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalWriteFlash8(handle(), 0, 0), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(_NalGalloWriteFlashAtmel(handle(), buffer, 4, 0, nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  // Offset 530 is page 1, byte 2.
  chip().memory()[(1 << 10) + 2] = 0xA5;
  u8 value = 0;
  EXPECT_EQ(NalReadFlash8(handle(), 530, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xA5);
}

// DataFlash page programming pads the page with 0xFF and refuses a start
// inside a page.
TEST_F(GalloFlashTest, DataFlashPagesArePaddedAndAligned) {
  OpenPf({{"flash_dataflash", true}});
  u8 image[3] = {0x11, 0x22, 0x33};
  std::fill(chip().memory().begin() + 512, chip().memory().begin() + 1024, 0xFF);
  chip().ClearFrames();
  ASSERT_EQ(NalWriteFlashRegionEx(handle(), image, 3, 512, 1, nullptr), NAL_SUCCESS);
  const std::vector<uint8_t>* program = nullptr;
  for (const std::vector<uint8_t>& f : chip().frames()) {
    if (!f.empty() && f[0] == 0x82) program = &f;
  }
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->size(), 4u + 512u);
  EXPECT_EQ((*program)[4], 0x11);
  EXPECT_EQ((*program)[6], 0x33);
  for (size_t i = 7; i < program->size(); ++i) ASSERT_EQ((*program)[i], 0xFF) << i;
  EXPECT_EQ(chip().memory()[512], 0x11);
  EXPECT_EQ(_NalGalloWriteFlashAtmel(handle(), image, 3, 100, nullptr), NAL_INVALID_PARAMETER);
}

// The lock: taken, it saves 0x442/0x443 and fills them with ones; given
// back, it restores them. A lock the firmware holds times out, and a
// release after that leaves the firmware's lock and registers alone.
TEST_F(GalloFlashTest, LockSavesRestoresAndLeavesTheFirmwaresLockAlone) {
  OpenPf();
  sim::RegisterFile& bar4 = model().global_registers();
  bar4.Poke(0x442 * 4, 0x11112222);
  bar4.Poke(0x443 * 4, 0x33334444);
  ASSERT_EQ(NalAcquireFlashOwnership(handle(), FALSE), NAL_SUCCESS);
  EXPECT_EQ(bar4.Peek(0x442 * 4), 0xFFFFFFFFu);
  EXPECT_EQ(bar4.Peek(0x443 * 4), 0xFFFFFFFFu);
  EXPECT_EQ(bar4.Peek(0x800 * 4) & 1, 1u);
  ASSERT_EQ(NalReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(bar4.Peek(0x442 * 4), 0x11112222u);
  EXPECT_EQ(bar4.Peek(0x443 * 4), 0x33334444u);
  EXPECT_EQ(bar4.Peek(0x800 * 4) & 1, 0u);

  model().faults().Set("flash.lock_held");
  const u64 start = NowNs();
  EXPECT_EQ(_NalGalloAcquireFlashOwnership(handle(), FALSE), NAL_TIMEOUT_ERROR);
  EXPECT_GE(NowNs() - start, 10ull * 800'000'000);
  EXPECT_EQ(_NalGalloReleaseFlashOwnership(handle()), NAL_SUCCESS);
  EXPECT_EQ(bar4.Peek(0x442 * 4), 0x11112222u);
  EXPECT_EQ(bar4.Peek(0x800 * 4) & 1, 1u);
  // Identification does not release a lock it failed to take.
  adapter()->FlashInfo.FlashId = 0;
  EXPECT_EQ(_NalGalloGetFlashInformation(adapter()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(bar4.Peek(0x800 * 4) & 1, 1u);
  EXPECT_EQ(bar4.Peek(0x443 * 4), 0x33334444u);
}

struct EraseCase {
  const char* name;
  u32 offset;
  u32 size;
  NAL_STATUS status;
  u32 first;  // erased sectors [first, last)
  u32 last;
};

class GalloEraseTest : public GalloFlashTest, public testing::WithParamInterface<EraseCase> {};

// Region erases cover the sectors of their first and last byte, no more;
// regions past the flash, or whose end wraps, are refused untouched.
TEST_P(GalloEraseTest, ErasesTheSectorsOfTheRegion) {
  const EraseCase& c = GetParam();
  OpenPf();
  std::vector<uint8_t>& memory = chip().memory();
  std::fill(memory.begin(), memory.begin() + 0x5000, 0x00);
  EXPECT_EQ(NalEraseFlashRegion(handle(), c.offset, c.size), c.status);
  for (u32 sector = 0; sector < 5; ++sector) {
    const bool erased = sector >= c.first && sector < c.last;
    EXPECT_EQ(memory[sector * 0x1000], erased ? 0xFF : 0x00) << "sector " << sector;
    EXPECT_EQ(memory[sector * 0x1000 + 0xFFF], erased ? 0xFF : 0x00) << "sector " << sector;
  }
}

const EraseCase kErases[] = {
    {"OneByte", 0x1234, 1, NAL_SUCCESS, 1, 2},
    {"CrossesABoundary", 0xFFF, 2, NAL_SUCCESS, 0, 2},
    {"WholeSectors", 0x1000, 0x2000, NAL_SUCCESS, 1, 3},
    {"PastTheFlash", 0x3FF000, 0x2000, NAL_INVALID_PARAMETER, 0, 0},
    {"EndWraps", 0xFFFFF000, 0x2000, NAL_INVALID_PARAMETER, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Regions, GalloEraseTest, testing::ValuesIn(kErases),
                         [](const testing::TestParamInfo<EraseCase>& i) { return i.param.name; });

// A region written from inside a page, across page ends, reads back whole
// and leaves the rest of its sectors erased.
TEST_F(GalloFlashTest, RegionWritesAcrossPagesReadBack) {
  OpenPf();
  std::vector<u8> data(0x230);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 5 + 1);
  ASSERT_EQ(NalWriteFlashRegion(handle(), data.data(), static_cast<u32>(data.size()), 0x10F3,
                                nullptr),
            NAL_SUCCESS);
  std::vector<u8> back(data.size());
  u32 size = static_cast<u32>(back.size());
  ASSERT_EQ(_NalGalloReadFlashData(handle(), 0x10F3, back.data(), &size, nullptr), NAL_SUCCESS);
  EXPECT_EQ(back, data);
  EXPECT_EQ(chip().memory()[0x10F2], 0xFF);
  EXPECT_EQ(chip().memory()[0x10F3 + data.size()], 0xFF);
  // Out of bounds: refused before anything is sent.
  EXPECT_EQ(_NalGalloWriteWholeFlash(handle(), data.data(), 0x100, 0x3FFF80, nullptr),
            NAL_FLASH_BAD_IMAGE);
  u32 big = 0x10;
  EXPECT_EQ(_NalGalloReadFlashData(handle(), 0x3FFFF8, back.data(), &big, nullptr),
            NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(big, 0x400000u);
}

// A part that stays busy fails the program and the erase with the Part's
// statuses and gives the ownership back.
TEST_F(GalloFlashTest, BusyPartFailsProgramAndErase) {
  OpenPf();
  chip().HoldBusy(10ull * 1000 * 1'000'000'000);
  EXPECT_EQ(NalWriteFlash8(handle(), 0x200, 0x12), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(adapter()->FlashInfo.WriteOwnership, FALSE);
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_FLASH_WRITE_FAILED);
  EXPECT_EQ(model().global_registers().Peek(0x800 * 4) & 1, 0u);
}

// The identification words of the NVM: the version text from bytes 5 to 7
// and the ETrack id at 0x54, written and read back.
TEST_F(GalloFlashTest, VersionTextAndETrackId) {
  OpenPf();
  ASSERT_EQ(NalEraseFlashRegion(handle(), 0, 0x1000), NAL_SUCCESS);
  u8 head[8] = {0, 0, 0, 0, 0x00, 0x23, 0x01, 0x5A};
  ASSERT_EQ(NalWriteFlashRegionEx(handle(), head, 8, 0, 1, nullptr), NAL_SUCCESS);
  char text[64] = {};
  ASSERT_EQ(_NalGalloGetNvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "01.5a.3");
  ASSERT_EQ(NalWriteETrackId(handle(), 0x8000ABCD), NAL_SUCCESS);
  u32 etrack = 0;
  ASSERT_EQ(NalReadETrackId(handle(), &etrack), NAL_SUCCESS);
  EXPECT_EQ(etrack, 0x8000ABCDu);
  EXPECT_EQ(chip().memory()[0x54], 0xCD);
  u32 offset = 0;
  EXPECT_EQ(_NalGalloGetETrackIdOffset(&offset), NAL_SUCCESS);
  EXPECT_EQ(offset, 0x54u);
}

// Without BAR4 access nothing is identified and the flash slots answer
// from an empty description.
TEST_F(GalloFlashTest, WithoutBar4AccessTheFlashIsUnavailable) {
  OpenPf({{"bar4_access", false}});
  adapter()->FlashInfo.FlashId = 0;
  EXPECT_EQ(_NalGalloGetFlashInformation(adapter()), NAL_RESOURCE_NOT_AVAILABLE);
}

}  // namespace
}  // namespace gallo_flash_test
