// The bit-banged serial flash routines against the simulated SPI flash.
#include <ostream>
#include <string>
#include <vector>

#include "serialflash_support.h"
#include "sim/clock.h"

namespace serialtest {
namespace {

using Bytes = std::vector<uint8_t>;

class SerialFlashLayoutTest : public SerialFlashTest, public ::testing::WithParamInterface<bool> {};

// Both register layouts carry the same frames; the shared one goes through
// the request and grant of its hooks around each access.
TEST_P(SerialFlashLayoutTest, ReadsAssembleLowByteFirst) {
  Start({}, GetParam() ? SharedRegisterPins() : SplitRegisterPins());
  flash_->memory()[0x10] = 0x34;
  flash_->memory()[0x11] = 0x12;
  flash_->memory()[0x12] = 0x78;
  flash_->memory()[0x13] = 0x56;
  u16 half = 0;
  EXPECT_EQ(_NalSerialFlashRead16(handle(), 0x10, &half), NAL_SUCCESS);
  EXPECT_EQ(half, 0x1234);
  u32 word = 0;
  EXPECT_EQ(_NalSerialFlashRead32(handle(), 0x10, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x56781234u);
  EXPECT_EQ(FramesOf(0x03).size(), 6u);
  EXPECT_EQ(FramesOf(0x03)[0], (Bytes{0x03, 0x00, 0x00, 0x10}));
  if (GetParam()) {
    EXPECT_EQ(g_before, 6);
    EXPECT_EQ(g_after, 6);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SerialFlashLayoutTest, ::testing::Values(true, false));

TEST_F(SerialFlashTest, HandleRoutinesRefuseBadHandlesAndNullValues) {
  Start();
  int stale = 0;
  u8 byte = 0;
  u16 half = 0;
  u32 word = 0;
  EXPECT_EQ(_NalSerialFlashRead8(&stale, 0, &byte), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashRead16(&stale, 0, &half), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashRead32(&stale, 0, &word), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashWrite32(&stale, 0, 0), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashWriteStatusRegister(&stale, 1), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashEraseEntireFlash(&stale), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashEraseForImage(&stale, 0x1000), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_NalSerialFlashReadBlock(&stale, 1, &byte), NAL_INVALID_ADAPTER_HANDLE);
  // The region erases answer a timeout for a bad handle.
  EXPECT_EQ(_NalSerialFlashEraseFlashRegion(&stale, 0, 0x1000), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalSpiEraseSectors(nullptr, 0, 0x1000), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalSerialFlashRead8(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalSerialFlashRead32(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalSerialFlashReadBlock(handle(), 1, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_TRUE(flash_->frames().empty());
}

// Byte writes run no access hooks: the layout without a request bit.
TEST_F(SerialFlashTest, WritesSendOneByteWriteEachFromTheLowestByte) {
  Start({}, SplitRegisterPins());
  _NalSerialFlashWriteEnable(adapter());
  EXPECT_EQ(_NalSerialFlashWrite8(handle(), 0x123, 0xA5), NAL_SUCCESS);
  EXPECT_EQ(flash_->memory()[0x123], 0xA5);
  flash_->ClearFrames();
  EXPECT_EQ(_NalSerialFlashWrite32(handle(), 0x200, 0x44332211), NAL_SUCCESS);
  EXPECT_EQ(flash_->frames(), (std::vector<Bytes>{{0x02, 0x00, 0x02, 0x00, 0x11},
                                                  {0x02, 0x00, 0x02, 0x01, 0x22},
                                                  {0x02, 0x00, 0x02, 0x02, 0x33},
                                                  {0x02, 0x00, 0x02, 0x03, 0x44}}));
  flash_->ClearFrames();
  EXPECT_EQ(_NalSerialFlashWrite16(handle(), 0x10, 0xBBAA), NAL_SUCCESS);
  EXPECT_EQ(flash_->frames(),
            (std::vector<Bytes>{{0x02, 0x00, 0x00, 0x10, 0xAA}, {0x02, 0x00, 0x00, 0x11, 0xBB}}));
}

TEST_F(SerialFlashTest, StatusRegisterWriteEnablesByStrategy) {
  struct Case {
    u32 strategy;
    u8 unprotect;
    Bytes enable;
    u8 status;
  };
  const Case cases[] = {
      {NAL_FLASH_STRATEGY_AAI_WORD_PROGRAM, 1, {0x50}, 0x02},
      {NAL_FLASH_STRATEGY_PAGE_PROGRAM, 1, {0x06}, 0x02},
      {NAL_FLASH_STRATEGY_PAGE_PROGRAM, 0, {0x06}, 0xBE},
      {NAL_FLASH_STRATEGY_AAI_WORD_PROGRAM, 0, {0x50}, 0xBE},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy * 10 + c.unprotect);
    NalDelayMilliseconds(1);  // the previous status write has completed
    flash_->ClearFrames();
    adapter()->FlashInfo.Part.WriteStrategy = c.strategy;
    EXPECT_EQ(_NalSerialFlashWriteStatusRegister(handle(), c.unprotect), NAL_SUCCESS);
    EXPECT_EQ(flash_->frames(), (std::vector<Bytes>{c.enable, {0x01, c.status}}));
    EXPECT_EQ(flash_->status() & 0xFC, c.status & 0xFC);
  }
}

TEST_F(SerialFlashTest, RegionEraseSendsOneCommandPerStepAndErasesThoseSectors) {
  Start();
  UsePart(0xFDFD, 0x10000);  // 4 KiB sectors, opcode 0x20
  std::fill(flash_->memory().begin(), flash_->memory().end(), 0x00);
  EXPECT_EQ(_NalSerialFlashEraseFlashRegion(handle(), 0x1000, 0x3000), NAL_SUCCESS);
  const auto erases = FramesOf(0x20);
  ASSERT_EQ(erases.size(), 3u);
  EXPECT_EQ(erases[0], (Bytes{0x20, 0x00, 0x10, 0x00}));
  EXPECT_EQ(erases[1], (Bytes{0x20, 0x00, 0x20, 0x00}));
  EXPECT_EQ(erases[2], (Bytes{0x20, 0x00, 0x30, 0x00}));
  for (u32 a : {0x0FFFu, 0x4000u}) EXPECT_EQ(flash_->memory()[a], 0x00) << a;
  for (u32 a : {0x1000u, 0x2ABCu, 0x3FFFu}) EXPECT_EQ(flash_->memory()[a], 0xFF) << a;
  // Every erase is preceded by write enable, sent twice.
  EXPECT_EQ(FramesOf(0x06).size(), 6u);
  // A size that is not a multiple of the step rounds up.
  flash_->ClearFrames();
  EXPECT_EQ(_NalSpiEraseSectors(handle(), 0x8000, 0x1001), NAL_SUCCESS);
  EXPECT_EQ(FramesOf(0x20).size(), 2u);
}

TEST_F(SerialFlashTest, RegionEraseWithoutAStepOrSizeSendsNothing) {
  Start();
  UsePart(0xFDFD, 0x10000);
  EXPECT_EQ(_NalSpiEraseSectors(handle(), 0x1000, 0), NAL_TIMEOUT_ERROR);
  adapter()->FlashInfo.Part.SmallSectorSize = 0;
  adapter()->FlashInfo.Part.LargeBlockSize = 0;
  EXPECT_EQ(_NalSpiEraseSectors(handle(), 0, 0x1000), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(_NalSerialFlashEraseForImage(handle(), 0x1000), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(FramesOf(0x06).size(), 0u);
}

TEST_F(SerialFlashTest, RegionEraseAtTheTopOfTheAddressSpaceEnds) {
  Start();
  UsePart(0xFDFD, 0x10000);
  EXPECT_EQ(_NalSpiEraseSectors(handle(), 0xFFFFF000u, 0x2000), NAL_SUCCESS);
  EXPECT_EQ(FramesOf(0x20).size(), 2u);
}

TEST_F(SerialFlashTest, SectorStillBusyStopsTheRegionErase) {
  Start();
  UsePart(0xFDFD, 0x10000);
  sim::WaitsOnlyScope waits_only;  // the busy time outlasts the polls' own waits
  flash_->HoldBusy(11'000'000'000ull);
  EXPECT_EQ(_NalSpiEraseSectors(handle(), 0, 0x3000), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(FramesOf(0x20).size(), 1u);
  EXPECT_EQ(FramesOf(0x05).size(), 100u);
  EXPECT_EQ(g_before, g_after);
}

struct EraseCase {
  u16 part;
  u32 size;
  u8 opcode;
  std::vector<u32> addresses;
};

void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << std::hex << c.part << " size " << c.size;
}

class SerialFlashImageEraseTest : public SerialFlashTest,
                                  public ::testing::WithParamInterface<EraseCase> {};

TEST_P(SerialFlashImageEraseTest, PicksSectorsOrBlocks) {
  const EraseCase& c = GetParam();
  Start({.erases = {{0x20, 0x1000}, {0xD7, 0x1000}, {0xD8, 0x10000}}});
  UsePart(c.part, 0x10000);
  EXPECT_EQ(_NalSerialFlashEraseForImage(handle(), c.size), NAL_SUCCESS);
  std::vector<u32> sent;
  for (const auto& frame : flash_->frames()) {
    if (frame.size() == 4 && (frame[0] == 0x20 || frame[0] == 0xD7 || frame[0] == 0xD8)) {
      EXPECT_EQ(frame[0], c.opcode);
      sent.push_back(static_cast<u32>(frame[1] << 16 | frame[2] << 8 | frame[3]));
    }
  }
  EXPECT_EQ(sent, c.addresses);
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialFlashImageEraseTest,
                         ::testing::Values(EraseCase{0xFDFD, 0x800, 0x20, {0x0}},
                                           EraseCase{0xFDFD, 0x20000, 0xD8, {0x0, 0x10000}},
                                           // No block opcode: sectors whatever the size.
                                           EraseCase{0x1F66, 0x3000, 0xD7, {0x0, 0x1000, 0x2000}}));

int g_image_erases = 0;
NAL_STATUS CountImageErase(NAL_ADAPTER_HANDLE) {
  g_image_erases++;
  return NAL_SUCCESS;
}

TEST_F(SerialFlashTest, EraseForImageOfAnUnidentifiedPartUsesTheAdapterErase) {
  Start();
  adapter_->slots().EraseFlashImage = CountImageErase;
  EXPECT_EQ(_NalSerialFlashEraseForImage(handle(), 0x1000), NAL_SUCCESS);
  EXPECT_EQ(g_image_erases, 1);
  adapter_->slots().EraseFlashImage = nullptr;
  EXPECT_EQ(_NalSerialFlashEraseForImage(handle(), 0x1000), NAL_NOT_IMPLEMENTED);
  EXPECT_TRUE(flash_->frames().empty());
}

TEST_F(SerialFlashTest, ChipEraseUsesTheChipOpcodeAndWaitsForIdle) {
  Start();
  UsePart(0xFDFD, 0x10000);  // chip erase 0xC7
  std::fill(flash_->memory().begin(), flash_->memory().end(), 0x5A);
  EXPECT_EQ(_NalSerialFlashEraseEntireFlash(handle()), NAL_SUCCESS);
  EXPECT_EQ(FramesOf(0xC7), (std::vector<Bytes>{{0xC7}}));
  for (u8 byte : flash_->memory()) ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(g_before, g_after);
}

TEST_F(SerialFlashTest, ChipStillBusyAfterSixtySecondsIsATimeout) {
  Start();
  UsePart(0xFDFD, 0x10000);
  sim::WaitsOnlyScope waits_only;  // the busy time outlasts the polls' own waits
  flash_->HoldBusy(61'000'000'000ull);
  EXPECT_EQ(_NalSerialFlashEraseEntireFlash(handle()), NAL_TIMEOUT_ERROR);
  EXPECT_EQ(FramesOf(0x05).size(), 600u);
  EXPECT_EQ(g_before, g_after);
}

TEST_F(SerialFlashTest, ChipEraseWithoutChipOpcodeGoesBySectors) {
  Start();
  UsePart(0x9D7B, 0x10000);  // no chip erase opcode; 32 KiB blocks 0xD8
  std::fill(flash_->memory().begin(), flash_->memory().end(), 0x00);
  EXPECT_EQ(_NalSerialFlashEraseEntireFlash(handle()), NAL_SUCCESS);
  EXPECT_EQ(FramesOf(0xD8).size(), 2u);
  for (u8 byte : flash_->memory()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(SerialFlashTest, ChipEraseOfAnUnidentifiedPartWithoutChipOpcodeIsRefused) {
  Start();
  // The adapter's image erase is this very routine: sector erase would
  // come straight back here.
  adapter_->slots().EraseFlashImage = _NalSerialFlashEraseEntireFlash;
  EXPECT_EQ(_NalSerialFlashEraseEntireFlash(handle()), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(_NalSerialFlashEraseForImage(handle(), 0x1000), NAL_FLASH_DOES_NOT_EXIST);
  EXPECT_TRUE(flash_->frames().empty());
}

std::vector<u32> g_progress;
void RecordProgress(u32 percent) {
  g_progress.push_back(percent);
}

TEST_F(SerialFlashTest, BlockReadStreamsBytesAndReportsProgress) {
  Start();
  for (u32 i = 0; i < 0x200; i++) flash_->memory()[0x100 + i] = static_cast<u8>(i * 7 + 1);
  std::vector<u8> buffer(120, 0);
  g_progress.clear();
  EXPECT_EQ(_NalSerialFlashReadBlock(handle(), 120, buffer.data(), 0x100, RecordProgress, 20),
            NAL_SUCCESS);
  for (u32 i = 0; i < 120; i++) ASSERT_EQ(buffer[i], static_cast<u8>(i * 7 + 1)) << i;
  EXPECT_EQ(FramesOf(0x03).size(), 1u);
  EXPECT_EQ(g_progress, (std::vector<u32>{80 * 50 / 120 + 20, 80 * 100 / 120 + 20}));
  // Nothing to read: one frame without data, no progress.
  g_progress.clear();
  EXPECT_EQ(_NalSerialFlashReadBlock(handle(), 0, buffer.data(), 0, RecordProgress, 0),
            NAL_SUCCESS);
  EXPECT_TRUE(g_progress.empty());
  // The short form reads from 0.
  flash_->memory()[0] = 0xC3;
  EXPECT_EQ(_NalSerialFlashReadBlock(handle(), 1, buffer.data()), NAL_SUCCESS);
  EXPECT_EQ(buffer[0], 0xC3);
}

struct JedecCase {
  uint8_t reply[3];
  u16 id;
  u32 size;
  const char* name;
};

void PrintTo(const JedecCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialFlashJedecTest : public SerialFlashTest,
                             public ::testing::WithParamInterface<JedecCase> {};

TEST_P(SerialFlashJedecTest, IdentifiesTheRowAndSize) {
  const JedecCase& c = GetParam();
  sim::SpiFlashConfig config;
  std::copy(std::begin(c.reply), std::end(c.reply), config.jedec);
  Start(config);
  EXPECT_EQ(_NalGenericIdentifyFlash(adapter()), NAL_SUCCESS);
  const NAL_FLASH_INFO& info = adapter()->FlashInfo;
  EXPECT_EQ(info.FlashId, c.id);
  EXPECT_EQ(info.FlashChipSize, c.size);
  EXPECT_EQ(info.Identified, 1);
  EXPECT_STREQ(info.Part.Name, c.name);
  EXPECT_EQ(FramesOf(0x9F).size(), 1u);
  EXPECT_TRUE(FramesOf(0x90).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SerialFlashJedecTest,
    ::testing::Values(JedecCase{{0x20, 0x20, 0x11}, 0x20FD, 0x20000, "Numonyx M25P10"},
                      JedecCase{{0x20, 0x80, 0x15}, 0x20FB, 0x200000, "Numonyx M25PE16"},
                      JedecCase{{0x20, 0x20, 0x18}, 0x2020, 1u << 0x18, "Numonyx M25P Family"},
                      JedecCase{{0xEF, 0x40, 0x16}, 0xEF40, 0x400000, "Winbond W25Q Family"},
                      JedecCase{{0x1F, 0x45, 0x01}, 0x1F45, 0x100000, "Atmel 26DF081"},
                      JedecCase{{0x1F, 0x66, 0x04}, 0x1F66, 0x04u << 17, "Atmel 25FS Family"}));

TEST_F(SerialFlashTest, IdentificationUnprotectsAPartThatAsksForIt) {
  // Atmel 26DF081 asks for unprotection; the chip comes up protected.
  Start({.jedec = {0x1F, 0x45, 0x01}, .status = 0x3C}, SplitRegisterPins());
  adapter_->slots().SerialFlashWriteStatusRegister = reinterpret_cast<NAL_ANY_FUNC>(
      static_cast<NAL_STATUS (*)(NAL_ADAPTER_HANDLE, u8)>(_NalSerialFlashWriteStatusRegister));
  EXPECT_EQ(_NalGenericIdentifyFlash(adapter()), NAL_SUCCESS);
  EXPECT_EQ(flash_->status() & 0x3C, 0);
  _NalSerialFlashWriteEnable(adapter());
  EXPECT_EQ(_NalSerialFlashWrite8(handle(), 0x40, 0x12), NAL_SUCCESS);
  EXPECT_EQ(flash_->memory()[0x40], 0x12);
}

TEST_F(SerialFlashTest, LegacyIdentificationTakesTheFirstKnownId) {
  // No JEDEC answer; 0x90 gives an unknown id, 0xAB a known one.
  Start({.jedec = {0xFF, 0xFF, 0xFF},
         .legacy_id_90 = 0x1234,
         .legacy_id_ab = 0x1F65,
         .legacy_id_15 = 0xEF10});
  EXPECT_EQ(_NalGenericIdentifyFlash(adapter()), NAL_SUCCESS);
  EXPECT_EQ(adapter()->FlashInfo.FlashId, 0x1F65);
  EXPECT_EQ(adapter()->FlashInfo.FlashChipSize, 0x10000u);
  EXPECT_STREQ(adapter()->FlashInfo.Part.Name, "Atmel 25F512");
  // All three commands are sent, in their own frames.
  EXPECT_EQ(
      Commands(4),
      (std::vector<Bytes>{
          {0x9F, 0xFF, 0xFF}, {0x90, 0x00, 0x00, 0x00}, {0xAB, 0x00, 0x00, 0x00}, {0x15, 0xFF}}));
  // Once around the JEDEC read; once before and twice after the legacy reads.
  EXPECT_EQ(g_before, 2);
  EXPECT_EQ(g_after, 3);
}

TEST_F(SerialFlashTest, SilentChipFailsIdentificationAndKeepsThePart) {
  Start({.present = false});
  adapter()->FlashInfo.Part.Name = "kept";
  adapter()->FlashInfo.Part.FlashSize = 0x1234;
  adapter()->FlashInfo.FlashChipSize = 0x5678;
  EXPECT_EQ(_NalGenericIdentifyFlash(adapter()), NAL_FLASH_DOES_NOT_EXIST);
  const NAL_FLASH_INFO& info = adapter()->FlashInfo;
  EXPECT_EQ(info.FlashId, 0xFDFD);
  EXPECT_EQ(info.Part.FlashId, 0xFDFD);
  EXPECT_EQ(info.Identified, 0);
  EXPECT_STREQ(info.Part.Name, "kept");
  EXPECT_EQ(info.Part.FlashSize, 0x1234u);
  EXPECT_EQ(info.FlashChipSize, 0x5678u);
}

TEST_F(SerialFlashTest, IdentificationRefusesNullPointers) {
  Start();
  u32 size = 0;
  u16 id = 0;
  NAL_FLASH_PART* part = nullptr;
  EXPECT_FALSE(_NalSerialFlashReadJedecId(adapter(), nullptr, &id, &part));
  EXPECT_FALSE(_NalSerialFlashReadJedecId(adapter(), &size, nullptr, &part));
  EXPECT_FALSE(_NalSerialFlashReadLegacyId(adapter(), &size, &id, nullptr));
  EXPECT_TRUE(flash_->frames().empty());
}

}  // namespace
}  // namespace serialtest
