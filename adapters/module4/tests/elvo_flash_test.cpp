// The Elvo flash through the module on the simulated adapter: the part
// description, the part-name buffer, reads of each width, the image read in
// steps with its progress callback, the image write with its erase and
// programming, the whole erase, and each wait's time-out.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elvo_family.h"
#include "elvo_flash.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace elvomodule {
namespace elvo_flash_test {
namespace {

constexpr u32 kFlashSize = 0x100000;

std::vector<u32> g_progress;
void Progress(u32 percent) {
  g_progress.push_back(percent);
}

class ElvoFlash : public naltest::FamilyAdapterTest<elvofamily::Traits> {
 protected:
  void OpenPort(u32 flags = NAL_ELVO_INIT_FLASH, u32 function = 0) {
    StartMachine(nlohmann::json::object());
    ASSERT_EQ(Open(flags, function), NAL_SUCCESS);
    g_progress.clear();
  }
  std::vector<u8>& cells() { return model().flash().memory(); }
  // Opcodes written to the flash command register of function 0.
  std::vector<u32> Opcodes(const std::vector<sim::AccessRecord>& trace) {
    std::vector<u32> out;
    for (const sim::AccessRecord& r : trace) {
      if (r.kind == sim::AccessKind::kMmioWrite && r.offset == NAL_ELVO_FLASH_COMMAND) {
        out.push_back(static_cast<u32>(r.value >> 24));
      }
    }
    return out;
  }
};

TEST_F(ElvoFlash, IdentificationFillsTheDescriptionAndThePartName) {
  OpenPort();
  const NAL_FLASH_INFO& info = adapter()->FlashInfo;
  EXPECT_EQ(info.Identified, 1);
  EXPECT_EQ(info.Part.BlockEraseOpcode, 0xD8);
  EXPECT_EQ(info.Part.ChipEraseOpcode, 0xC7);
  EXPECT_EQ(info.Part.ProgramOpcode, 0x02);
  EXPECT_EQ(info.Part.LargeBlockSize, 0x10000u);
  u32 size = 0;
  u16 id = 0;
  EXPECT_EQ(NalGetFlashSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, kFlashSize);
  EXPECT_EQ(NalGetFlashId(handle(), &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0x2020);

  const std::string name = "Numonyx M25P080";
  const struct {
    u32 size;
    NAL_STATUS status;
    u32 size_after;
  } cases[] = {
      {15, NAL_NOT_ENOUGH_SPACE, 15}, {0, NAL_NOT_ENOUGH_SPACE, 15}, {16, NAL_SUCCESS, 16},
      {64, NAL_SUCCESS, 64}};
  for (const auto& c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    u32 in_out = c.size;
    EXPECT_EQ(_NalElvoGetFlashPartName(handle(), buffer, &in_out), c.status) << c.size;
    EXPECT_EQ(in_out, c.size_after) << c.size;
    if (c.status == NAL_SUCCESS) {
      EXPECT_EQ(std::string(buffer), name);
    }
  }
}

TEST_F(ElvoFlash, WithoutIdentificationNothingIsNamedErasedOrWritten) {
  OpenPort(0);
  char buffer[32] = {};
  u32 size = sizeof(buffer);
  EXPECT_EQ(_NalElvoGetFlashPartName(handle(), buffer, &size), NAL_INVALID_PARAMETER);
  EXPECT_EQ(size, sizeof(buffer));
  cells()[0] = 0x00;
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_ELVO_FLASH_BAD_OPCODE);
  EXPECT_EQ(cells()[0], 0x00);
  std::vector<u8> image(64, 0);
  // The unidentified part has no size, so every image is larger than it.
  EXPECT_EQ(_NalElvoWriteFlashImage(handle(), image.data(), 64, nullptr), NAL_FLASH_BAD_IMAGE);
}

// The controller answers with the word at the offset rounded down to 4;
// the 8-bit read takes byte (offset mod 4), the 16-bit read the byte at the
// offset and the next one, from the following word at 3 mod 4.
TEST_F(ElvoFlash, ReadsOfEachWidth) {
  OpenPort();
  for (u32 i = 0; i < 12; i++) cells()[i] = static_cast<u8>(0x10 + i);
  u32 value32 = 0;
  for (u32 offset : {4u, 5u, 7u}) {
    EXPECT_EQ(NalReadFlash32(handle(), offset, &value32), NAL_SUCCESS);
    EXPECT_EQ(value32, 0x17161514u) << offset;
  }
  const u8 bytes[] = {0x14, 0x15, 0x16, 0x17};
  for (u32 i = 0; i < 4; i++) {
    u8 value8 = 0;
    EXPECT_EQ(NalReadFlash8(handle(), 4 + i, &value8), NAL_SUCCESS);
    EXPECT_EQ(value8, bytes[i]) << i;
  }
  const struct {
    u32 offset;
    u16 value;
  } halves[] = {{4, 0x1514}, {5, 0x1615}, {6, 0x1716}, {7, 0x1817}};
  for (const auto& h : halves) {
    u16 value16 = 0;
    EXPECT_EQ(NalReadFlash16(handle(), h.offset, &value16), NAL_SUCCESS);
    EXPECT_EQ(value16, h.value) << h.offset;
  }
}

TEST_F(ElvoFlash, ImageReadInAHundredStepsWithTheCallback) {
  OpenPort();
  for (u32 i = 0; i < kFlashSize; i += 4093) cells()[i] = static_cast<u8>(i >> 4);
  std::vector<u8> buffer(kFlashSize + 8, 0);
  u32 size = kFlashSize - 1;
  EXPECT_EQ(NalReadFlashImage(handle(), buffer.data(), &size, Progress), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kFlashSize);
  size = 0;
  EXPECT_EQ(NalReadFlashImage(handle(), nullptr, &size, Progress), NAL_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kFlashSize);
  EXPECT_TRUE(g_progress.empty());

  EXPECT_EQ(NalReadFlashImage(handle(), buffer.data(), &size, Progress), NAL_SUCCESS);
  EXPECT_TRUE(std::equal(cells().begin(), cells().end(), buffer.begin()));
  std::vector<u32> expected(100);
  for (u32 i = 0; i < 100; i++) expected[i] = i;
  EXPECT_EQ(g_progress, expected);
}

// 0x10001 bytes: two blocks erased, 16,384 words programmed, the last byte
// left; a block beyond stays as it was.
TEST_F(ElvoFlash, ImageWriteErasesTheBlocksItCoversAndProgramsWholeWords) {
  OpenPort();
  std::fill(cells().begin(), cells().begin() + 0x30000, 0x00);
  std::vector<u8> image(0x10001);
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u8>(i * 7 + 1);
  model().function(0).SetTracing(true);
  Trace(0);
  EXPECT_EQ(NalWriteFlashImage(handle(), image.data(), static_cast<u32>(image.size()), Progress),
            NAL_SUCCESS);
  const std::vector<u32> ops = Opcodes(Trace(0));
  model().function(0).SetTracing(false);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0xD8u), 2);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x02u), 16384);
  EXPECT_TRUE(std::equal(image.begin(), image.end() - 1, cells().begin()));
  EXPECT_EQ(cells()[0x10000], 0xFF) << "the last byte is not programmed";
  EXPECT_EQ(cells()[0x10001], 0xFF) << "erased with its block";
  EXPECT_EQ(cells()[0x20000], 0x00) << "the third block is left";
  ASSERT_EQ(g_progress.size(), 100u);
  EXPECT_EQ(g_progress.back(), 99u);
}

TEST_F(ElvoFlash, SmallAndRefusedImageWrites) {
  OpenPort();
  // 40 bytes: ten steps of one word; the callback sees 90 to 99.
  std::vector<u8> image(40, 0x3C);
  EXPECT_EQ(NalWriteFlashImage(handle(), image.data(), 40, Progress), NAL_SUCCESS);
  std::vector<u32> expected;
  for (u32 i = 90; i < 100; i++) expected.push_back(i);
  EXPECT_EQ(g_progress, expected);
  EXPECT_EQ(cells()[39], 0x3C);

  // Larger than the flash, empty, or missing: refused with nothing touched.
  cells()[0] = 0x11;
  std::vector<u8> big(kFlashSize + 1, 0);
  EXPECT_EQ(NalWriteFlashImage(handle(), big.data(), kFlashSize + 1, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalElvoWriteFlashImage(handle(), big.data(), 0, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(_NalElvoWriteFlashImage(handle(), nullptr, 16, nullptr), NAL_FLASH_BAD_IMAGE);
  EXPECT_EQ(cells()[0], 0x11);
  // A description without a block size erases nothing.
  EXPECT_EQ(_NalElvoEraseFlashSectors(handle(), 16, 0xD8, 0), NAL_FLASH_ID_UNKNOWN);
  EXPECT_EQ(cells()[0], 0x11);
}

TEST_F(ElvoFlash, WholeEraseWithTheChipEraseCommand) {
  OpenPort(NAL_ELVO_INIT_FLASH, 1);
  cells()[0] = 0;
  cells()[kFlashSize - 1] = 0;
  EXPECT_EQ(NalEraseFlashImage(handle()), NAL_SUCCESS);
  EXPECT_EQ(cells()[0], 0xFF);
  EXPECT_EQ(cells()[kFlashSize - 1], 0xFF);
}

// Each wait with a lowered bound: the controller stays busy, the part stays
// busy, the controller never reaches its idle state. An opcode outside the
// seven is refused before the command register is written.
TEST_F(ElvoFlash, WaitsTimeOutAndTheControllerRecovers) {
  OpenPort();
  model().faults().Set("flash.stuck_busy");
  EXPECT_EQ(_NalElvoWaitFlashCommandIdle(handle(), 50), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalElvoIssueFlashCommand(handle(), 0x06, 0, 50), NAL_TIMEOUT_ERROR);
  model().faults().Clear("flash.stuck_busy");

  model().flash().HoldBusy(1'000'000'000);
  EXPECT_EQ(_NalElvoWaitFlashOperation(handle(), 50), NAL_TIMEOUT_ERROR);
  model().flash().HoldBusy(0);
  EXPECT_EQ(_NalElvoWaitFlashOperation(handle(), 50), NAL_SUCCESS);

  model().function(0).SetTracing(true);
  Trace(0);
  EXPECT_EQ(_NalElvoIssueFlashCommand(handle(), 0x03, 0, 50), NAL_ELVO_FLASH_BAD_OPCODE);
  EXPECT_TRUE(Opcodes(Trace(0)).empty());

  // Idle after two recoveries: each issues write enable and write status,
  // then the data register is cleared and the sequence repeated once.
  model().faults().Set("flash.not_idle", 2);
  EXPECT_EQ(_NalElvoPrepareFlashForWrite(handle(), 20), NAL_SUCCESS);
  const std::vector<u32> recovery = {0x06, 0x01, 0x06, 0x01, 0x05, 0x06, 0x01};
  EXPECT_EQ(Opcodes(Trace(0)), recovery);
  // Idle at once: nothing issued.
  EXPECT_EQ(_NalElvoPrepareFlashForWrite(handle(), 20), NAL_SUCCESS);
  EXPECT_TRUE(Opcodes(Trace(0)).empty());
  // Never idle within eight tries.
  model().faults().Set("flash.not_idle", 100);
  EXPECT_EQ(_NalElvoPrepareFlashForWrite(handle(), 20), NAL_ELVO_FLASH_NOT_IDLE);
  EXPECT_EQ(Opcodes(Trace(0)).size(), 16u);
  model().function(0).SetTracing(false);
}

}  // namespace
}  // namespace elvo_flash_test
}  // namespace elvomodule
