// Word access and the section, module and firmware checksums, on image
// buffers and on a simulated EEPROM behind the shadow RAM operations.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "eeprom_support.h"

namespace {

using eepromtest::Bytes;
using eepromtest::EepromAdapter;
using eepromtest::ReferenceCrc8;
using eepromtest::WordBytes;

std::vector<u16> Pattern(u32 words) {
  std::vector<u16> image(words);
  for (u32 i = 0; i < words; i++) image[i] = static_cast<u16>(i * 0x9E37u + 0x1234u);
  return image;
}

u16 Swap(u16 w) {
  return static_cast<u16>((w << 8) | (w >> 8));
}

TEST(EepromCrc8, ReferenceMatchesKnownValues) {
  EXPECT_EQ(ReferenceCrc8(Bytes("123456789")), 0xF4);
  EXPECT_EQ(ReferenceCrc8(Bytes("abc")), 0x5F);
}

TEST(EepromWordAccess, ImageBoundsAndShadowRam) {
  coretest::TestAdapter adapter;
  std::vector<u16> image(10, 0x1111);
  u16 value = 0;
  EXPECT_EQ(_NalGenericReadEepromWord(adapter.handle(), 9, image.data(), 10, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1111);
  EXPECT_EQ(_NalGenericReadEepromWord(adapter.handle(), 10, image.data(), 10, &value),
            NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(_NalGenericReadEepromWord(adapter.handle(), 0, image.data(), 10, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGenericWriteEepromWord(adapter.handle(), 10, image.data(), 10, 0x2222),
            NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(_NalGenericWriteEepromWord(adapter.handle(), 3, image.data(), 10, 0x2222), NAL_SUCCESS);
  EXPECT_EQ(image[3], 0x2222);
  // Without an image and without shadow RAM operations, the family's answer.
  EXPECT_EQ(_NalGenericReadEepromWord(adapter.handle(), 0, nullptr, 0, &value),
            NAL_NOT_IMPLEMENTED);

  EepromAdapter device(64);
  EXPECT_EQ(_NalGenericWriteEepromWord(device.handle(), 5, nullptr, 0, 0xBEEF), NAL_SUCCESS);
  EXPECT_EQ(device.words()[5], 0xBEEF);
  EXPECT_EQ(_NalGenericReadEepromWord(device.handle(), 5, nullptr, 0, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
}

// ---- Section CRC byte ----

TEST(EepromSectionCrc, UpdateThenVerifyCoversExactly367Bytes) {
  coretest::TestAdapter adapter;
  auto image = Pattern(512);
  const u32 byte_start = 0x80;
  const u16 checksum_word = 0x20;
  const u16 low = image[checksum_word] & 0xFF;
  ASSERT_EQ(_NalGenericCheckSectionChecksumByte(adapter.handle(), image.data(), 512, checksum_word,
                                                byte_start, 1),
            NAL_SUCCESS);
  auto bytes = WordBytes(image, byte_start / 2, 184);
  bytes.pop_back();  // the last word gives only its low byte
  EXPECT_EQ(image[checksum_word], (ReferenceCrc8(bytes) << 8) | low);
  EXPECT_EQ(_NalGenericCheckSectionChecksumByte(adapter.handle(), image.data(), 512, checksum_word,
                                                byte_start, 0),
            NAL_SUCCESS);

  // The byte just past the section is not covered; the last one is.
  image[(byte_start + 367) / 2] ^= 0xFF00;
  EXPECT_EQ(_NalGenericCheckSectionChecksumByte(adapter.handle(), image.data(), 512, checksum_word,
                                                byte_start, 0),
            NAL_SUCCESS);
  image[(byte_start + 366) / 2] ^= 0x0001;
  EXPECT_EQ(_NalGenericCheckSectionChecksumByte(adapter.handle(), image.data(), 512, checksum_word,
                                                byte_start, 0),
            NAL_EEPROM_ASF1_CRC_FAILED);
}

TEST(EepromSectionCrc, RefusesSmallViewsMissingOutputAndFailedReads) {
  coretest::TestAdapter adapter;
  auto image = Pattern(512);
  u8 crc = 0;
  EXPECT_EQ(_NalGenericCalculateSectionCrc8(adapter.handle(), image.data(), 255, 0, &crc),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGenericCalculateSectionCrc8(adapter.handle(), image.data(), 512, 0, nullptr),
            NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalGenericCheckSectionChecksumByte(adapter.handle(), image.data(), 512, 600, 0, 1),
            NAL_EEPROM_BAD_INDEX);
  // A section running past the view is not checksummed (nor stored).
  const auto before = image;
  EXPECT_NE(_NalGenericCheckSectionChecksumByte(adapter.handle(), image.data(), 256, 0x10, 200, 1),
            NAL_SUCCESS);
  EXPECT_EQ(image, before);

  EepromAdapter device(512);
  device.words() = Pattern(512);
  device.FailReadOf(0x50);
  EXPECT_NE(_NalGenericCheckSectionChecksumByte(device.handle(), nullptr, 0, 0x10, 0x80, 1),
            NAL_SUCCESS);
  EXPECT_EQ(device.writes(), 0);
}

// ---- Section sum word ----

struct SumCase {
  u16 pointer_word;  // as stored (bytes swapped)
  u32 image_words;
  NAL_STATUS update_result;
};

class EepromSectionSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(EepromSectionSum, PointerAndViewSize) {
  coretest::TestAdapter adapter;
  const SumCase c = GetParam();
  auto image = Pattern(c.image_words);
  image[0xF8] = c.pointer_word;
  const auto before = image;
  EXPECT_EQ(
      _NalGenericCheckSectionChecksumWord(adapter.handle(), image.data(), c.image_words, 0, 0, 1),
      c.update_result);
  if (c.update_result != NAL_SUCCESS || c.pointer_word == 0) {
    EXPECT_EQ(image, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EepromSectionSum,
    ::testing::Values(SumCase{0x0000, 0x300, NAL_SUCCESS},             // no section
                      SumCase{0xFFFF, 0x300, NAL_EEPROM_READ_FAILED},  // erased pointer
                      SumCase{0x0002, 0x25B, NAL_EEPROM_BAD_INDEX},    // section at 0x200
                      SumCase{0x0002, 0x25D, NAL_SUCCESS},             // room for its checksum
                      SumCase{0x0001, 0x1EF, NAL_EEPROM_ASF_CRC_CALC_FAILED}));  // < 496 words

TEST(EepromSectionSumWord, StoredChecksumZeroesTheSum) {
  coretest::TestAdapter adapter;
  auto image = Pattern(0x300);
  image[0xF8] = 0x0002;  // section at 0x200
  ASSERT_EQ(_NalGenericCheckSectionChecksumWord(adapter.handle(), image.data(), 0x300, 0, 0, 1),
            NAL_SUCCESS);
  u16 total = Swap(image[0x25C]);
  for (u32 i = 256; i <= 400; i++) total = static_cast<u16>(total + Swap(image[i]));
  for (u32 i = 0x200; i < 0x25C; i++) total = static_cast<u16>(total + Swap(image[i]));
  EXPECT_EQ(total, 0);
  EXPECT_EQ(_NalGenericCheckSectionChecksumWord(adapter.handle(), image.data(), 0x300, 0, 0, 0),
            NAL_SUCCESS);
  image[400] ^= 0x0100;
  EXPECT_EQ(_NalGenericCheckSectionChecksumWord(adapter.handle(), image.data(), 0x300, 0, 0, 0),
            NAL_EEPROM_ASF2_CHECKSUM_FAILED);
  image[400] ^= 0x0100;
  image[401] ^= 0x0100;  // outside both ranges
  EXPECT_EQ(_NalGenericCheckSectionChecksumWord(adapter.handle(), image.data(), 0x300, 0, 0, 0),
            NAL_SUCCESS);
}

// ---- Module checksum byte ----

TEST(EepromModuleByte, WorkedExampleOnTheDevice) {
  EepromAdapter device(1024, 0);
  auto& w = device.words();
  w[0x40] = 0x0100;  // pointer word
  w[0x100] = 0x0003;
  w[0x101] = 0x1111;
  w[0x102] = 0x2222;
  ASSERT_EQ(_NalGenericCheckModuleChecksumByte(device.handle(), nullptr, 0, 0x40, 1), NAL_SUCCESS);
  const u8 crc = ReferenceCrc8({0x03, 0x00, 0x11, 0x11, 0x22, 0x22});
  EXPECT_EQ(w[0x100], (crc << 8) | 0x03);
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(device.handle(), nullptr, 0, 0x40, 0), NAL_SUCCESS);
  w[0x102] = 0x2223;
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(device.handle(), nullptr, 0, 0x40, 0),
            NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
  device.RefuseWrites();
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(device.handle(), nullptr, 0, 0x40, 1),
            NAL_EEPROM_WRITE_FAILED);
}

TEST(EepromModuleByte, PointerValuesAndSmallViews) {
  coretest::TestAdapter adapter;
  auto image = Pattern(512);
  image[0x40] = 0x0000;
  auto before = image;
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(adapter.handle(), image.data(), 512, 0x40, 1),
            NAL_SUCCESS);
  EXPECT_EQ(image, before);
  image[0x40] = 0xFFFF;
  before = image;
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(adapter.handle(), image.data(), 512, 0x40, 1),
            NAL_EEPROM_READ_FAILED);
  EXPECT_EQ(image, before);
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(adapter.handle(), image.data(), 510, 0x40, 1),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
  u8 crc = 0;
  EXPECT_EQ(_NalGenericCalculateModuleChecksumByte(adapter.handle(), image.data(), 512, 0x40, &crc,
                                                   nullptr),
            NAL_INVALID_PARAMETER);
  // A module running past the image is not checksummed.
  image[0x40] = 0x01F8;
  image[0x1F8] = 0x0010;
  EXPECT_EQ(_NalGenericCheckModuleChecksumByte(adapter.handle(), image.data(), 512, 0x40, 1),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
}

// Flash behind the adapter: 64 KiB of words, the pointer at byte 0x1000.
std::vector<u16> g_flash;

void InstallFlash(coretest::TestAdapter& adapter, u16 pointer) {
  g_flash.assign(0x8000, 0xFFFF);
  g_flash[0x800] = pointer;
  adapter.slots().GetFlashSize = [](NAL_ADAPTER_HANDLE, u32* size) {
    *size = static_cast<u32>(g_flash.size() * 2);
    return NAL_SUCCESS;
  };
  typedef NAL_STATUS (*Read16)(NAL_ADAPTER_HANDLE, u32, u16*);
  Read16 read = [](NAL_ADAPTER_HANDLE, u32 offset, u16* value) {
    if (offset % 2 != 0 || offset / 2 >= g_flash.size()) return NAL_INVALID_PARAMETER;
    *value = g_flash[offset / 2];
    return NAL_SUCCESS;
  };
  adapter.slots().ReadFlash16 = read;
}

TEST(EepromModuleByte, PointerBeyondShadowRamComesFromFlash) {
  EepromAdapter device(512, 0);
  auto& w = device.words();
  w[0x100] = 0x0002;
  w[0x101] = 0xABCD;
  InstallFlash(device.adapter(), 0x0100);
  ASSERT_EQ(_NalGenericCheckModuleChecksumByte(device.handle(), nullptr, 0, 0x800, 1), NAL_SUCCESS);
  EXPECT_EQ(w[0x100], (ReferenceCrc8({0x02, 0x00, 0xCD, 0xAB}) << 8) | 0x02);

  // A pointer from flash that is not inside the shadow RAM means no module.
  g_flash[0x800] = 0x0200;
  u8 crc = 0;
  u16 start = 1;
  EXPECT_EQ(
      _NalGenericCalculateModuleChecksumByte(device.handle(), nullptr, 0, 0x800, &crc, &start),
      NAL_SUCCESS);
  EXPECT_EQ(start, 0);
  // A pointer word past the flash end is refused.
  EXPECT_EQ(
      _NalGenericCalculateModuleChecksumByte(device.handle(), nullptr, 0, 0x8000, &crc, &start),
      NAL_INVALID_PARAMETER);
}

// ---- Module checksum word ----

TEST(EepromModuleWord, CrcOfTheDataWordsInTheSecondWord) {
  coretest::TestAdapter adapter;
  std::vector<u16> image(512, 0);
  image[0x30] = 0x0120;  // pointer word
  const auto text = Bytes("12345678");
  image[0x120] = 4;  // length
  for (u32 i = 0; i < 4; i++)
    image[0x122 + i] = static_cast<u16>(text[2 * i] | text[2 * i + 1] << 8);
  image[0x121] = 0xFF00;
  ASSERT_EQ(_NalGenericCheckModuleChecksumWord(adapter.handle(), image.data(), 512, 0x30, 1),
            NAL_SUCCESS);
  EXPECT_EQ(image[0x121], ReferenceCrc8(text));
  EXPECT_EQ(_NalGenericCheckModuleChecksumWord(adapter.handle(), image.data(), 512, 0x30, 0),
            NAL_SUCCESS);
  image[0x121] |= 0x0100;  // a non-zero high byte is a mismatch
  EXPECT_EQ(_NalGenericCheckModuleChecksumWord(adapter.handle(), image.data(), 512, 0x30, 0),
            NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);

  image[0x30] = 0;
  EXPECT_EQ(_NalGenericCheckModuleChecksumWord(adapter.handle(), image.data(), 512, 0x30, 1),
            NAL_SUCCESS);
  image[0x30] = 0xFFFF;
  EXPECT_EQ(_NalGenericCheckModuleChecksumWord(adapter.handle(), image.data(), 512, 0x30, 1),
            NAL_EEPROM_READ_FAILED);
  EXPECT_EQ(_NalGenericCheckModuleChecksumWord(adapter.handle(), image.data(), 400, 0x30, 1),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
}

// ---- Firmware checksum byte ----

TEST(EepromFirmwareByte, CrcOfTheSectionInTheWordAfterIt) {
  EepromAdapter device(256, 0);
  auto& w = device.words();
  w[0x40] = 5;  // length, counting itself
  for (u32 i = 1; i < 5; i++) w[0x40 + i] = static_cast<u16>(0x1000 * i + i);
  w[0x45] = 0x00FF;
  ASSERT_EQ(_NalGenericCheckFirmwareChecksumByte(device.handle(), nullptr, 0, 0x40, 1),
            NAL_SUCCESS);
  EXPECT_EQ(w[0x45], ReferenceCrc8(WordBytes(w, 0x40, 5)) << 8);
  EXPECT_EQ(_NalGenericCheckFirmwareChecksumByte(device.handle(), nullptr, 0, 0x40, 0),
            NAL_SUCCESS);
  w[0x45] |= 0x0001;  // the low byte must be 0
  EXPECT_EQ(_NalGenericCheckFirmwareChecksumByte(device.handle(), nullptr, 0, 0x40, 0),
            NAL_FIRMWARE_CHECKSUM_CALC_FAILED);

  // A failing word inside the section fails the check and stores nothing.
  const int writes = device.writes();
  device.FailReadOf(0x42);
  EXPECT_EQ(_NalGenericCheckFirmwareChecksumByte(device.handle(), nullptr, 0, 0x40, 1),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
  EXPECT_EQ(device.writes(), writes);
  // A start beyond the view.
  EXPECT_EQ(_NalGenericCheckFirmwareChecksumByte(device.handle(), nullptr, 0, 257, 1),
            NAL_EEPROM_ASF_CRC_CALC_FAILED);
}

TEST(EepromFirmwareByte, EmptySectionAtZeroIsNoSection) {
  coretest::TestAdapter adapter;
  std::vector<u16> image(16, 0);
  const auto before = image;
  EXPECT_EQ(_NalGenericCheckFirmwareChecksumByte(adapter.handle(), image.data(), 16, 0, 1),
            NAL_SUCCESS);
  EXPECT_EQ(image, before);
}

}  // namespace
