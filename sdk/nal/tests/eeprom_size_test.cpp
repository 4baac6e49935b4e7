// EEPROM size detection on simulated parts that ignore their higher
// address bits.
#include <gtest/gtest.h>

#include <vector>

#include "eeprom_support.h"

namespace {

using eepromtest::EepromAdapter;

std::vector<u16> Contents(u32 words) {
  std::vector<u16> contents(words);
  for (u32 i = 0; i < words; i++) contents[i] = static_cast<u16>(i * 0x6F4Bu + 0x0F0Fu);
  return contents;
}

class EepromSizeDetection : public ::testing::TestWithParam<u32> {};

TEST_P(EepromSizeDetection, FindsThePartSizeAndLeavesItUnchanged) {
  const u32 part_words = GetParam();
  EepromAdapter device(part_words);
  device.words() = Contents(part_words);
  const auto before = device.words();
  u32 size = 0;
  _NalGenericDetectEepromSize(device.adapter().operator->(), &size);
  EXPECT_EQ(size, part_words);
  EXPECT_EQ(device.adapter()->EepromInfo.SizeInWords, part_words);
  EXPECT_EQ(device.words(), before);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EepromSizeDetection,
                         ::testing::Values(64u, 128u, 256u, 1024u, 4096u, 32768u));

// Stored words equal to a marker at the last word of a smaller size must
// neither shorten the size nor be overwritten.
TEST(EepromSizeDetectionWords, MarkerLikeContentsDoNotMisleadIt) {
  EepromAdapter device(1024);
  device.words() = Contents(1024);
  device.words()[511] = 0xA5A5;
  device.words()[255] = 0x5A5A;
  device.words()[127] = 0xA5A5;
  const auto before = device.words();
  u32 size = 0;
  _NalGenericDetectEepromSize(device.adapter().operator->(), &size);
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(device.words(), before);
}

TEST(EepromSizeDetectionWords, AReadOnlyPartIsLeftAlone) {
  EepromAdapter device(1024);
  device.words() = Contents(1024);
  const auto before = device.words();
  device.RefuseWrites();
  u32 size = 0;
  _NalGenericDetectEepromSize(device.adapter().operator->(), &size);
  EXPECT_EQ(device.words(), before);
  EXPECT_EQ(size, device.adapter()->EepromInfo.SizeInWords);
}

// A trial whose last word cannot be read is skipped without writing, so the
// word is not lost and a smaller trial still finds the size.
TEST(EepromSizeDetectionWords, AnUnreadableTrialWordIsNotOverwritten) {
  EepromAdapter device(1024);
  device.words() = Contents(1024);
  const auto before = device.words();
  device.FailReadOf(32767);  // aliases word 1023
  u32 size = 0;
  _NalGenericDetectEepromSize(device.adapter().operator->(), &size);
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(device.words(), before);
}

}  // namespace
