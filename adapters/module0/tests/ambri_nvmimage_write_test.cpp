// Whole-image writes: as is or keeping the device's MAC-address blocks, the
// words equal to a current image left alone, the keep-configuration write
// merging the device's protected blocks, and the image preparation.
#include <algorithm>

#include "ambri_nvmimage_fixture.h"

namespace ambrimodule {
namespace {

using Image = std::vector<u16>;

// One row per NVM layout. A block start missing from the kept list is expected to be overwritten
// by the image.
struct BlockCase {
  const char* name;
  ambr_mac_type type;
  std::vector<u32> kept;  // first words of the blocks kept
};

// Device words read 0xD000 plus their address and image words 0x4000 plus theirs, so a value found
// after a write shows both its source and its place.
class AmbriImageWriteTest : public AmbriNvmImageTest,
                            public testing::WithParamInterface<BlockCase> {
 protected:
  // Marks the first three words of each possible address block. A block beyond the NVM is skipped:
  // with 256 words, the one at 0x100 is left out.
  void OpenDevice(ambr_mac_type type, u32 words = 512) {
    std::vector<std::pair<u32, u16>> kept;
    for (u32 block : {0x00u, 0x80u, 0xC0u, 0x100u}) {
      for (u32 i = 0; i < 3 && block + i < words; i++) {
        kept.push_back({block + i, static_cast<u16>(0xD000 + block + i)});
      }
    }
    OpenWithWords(type, kept, {{"nvm", "spi"}, {"nvm_words", words}});
  }
  // Takes its size from the open device's NVM, so a machine must be open before the call.
  Image NewImage() {
    Image image(nvm().size(), 0);
    for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u16>(0x4000 + i);
    image[0x21] = 0;
    // Word 0x37 points to the alternate blocks; 0xFFFF means there are none, where the fill
    // pattern would have left 0x4037 as a pointer.
    image[0x37] = 0xFFFF;
    return image;
  }
};

TEST_P(AmbriImageWriteTest, KeptWriteKeepsTheModelsBlocksAndAsIsWriteReplacesThem) {
  const BlockCase c = GetParam();
  OpenDevice(c.type);
  Image image = NewImage();
  // FALSE keeps the device's address blocks, TRUE further down writes the image as is.
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), image.size(), FALSE, nullptr),
            NAL_SUCCESS);
  for (u32 block : {0x00u, 0x80u, 0xC0u, 0x100u}) {
    const bool kept = std::find(c.kept.begin(), c.kept.end(), block) != c.kept.end();
    for (u32 i = 0; i < 3; i++) {
      // For block 0x80, AmbriI must still hold 0xD080 while AmbriZ, which keeps only block 0, must
      // hold 0x4080.
      EXPECT_EQ(Word(block + i), kept ? 0xD000 + block + i : 0x4000 + block + i)
          << std::hex << block + i;
    }
  }
  EXPECT_EQ(Word(0x70), 0x4070);
  // NewImage computes no checksum, so the write itself must have stored a matching one.
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);

  // The kept write filled the caller's image with the device's words.
  EXPECT_EQ(image[0], 0xD000);
  // The image is rebuilt because the kept write left device words in it, which an as-is write
  // would put straight back.
  image = NewImage();
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), image.size(), TRUE, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Word(0), 0x4000);
  EXPECT_EQ(Word(2), 0x4002);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AmbriImageWriteTest,
    testing::Values(BlockCase{"TwoBlocksAmbriI", ambr_AmbriI, {0x00, 0x80}},
                    BlockCase{"OneBlockAmbriZ", ambr_AmbriZ, {0x00}},
                    BlockCase{"FourBlocksAmbriN", ambr_AmbriN, {0x00, 0x80, 0xC0, 0x100}},
                    BlockCase{"FourBlocksAmbriAB", ambr_AmbriAB, {0x00, 0x80, 0xC0, 0x100}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// On AmbriAF the firmware update owns the module pointers: an image write
// leaves words 0x10, 0x40, 0x4A, 0x7F0 and 0x7F1 as the device has them.
TEST_F(AmbriImageWriteTest, AmbriAFKeepsTheWordsItsFirmwareUpdateOwns) {
  const std::vector<std::pair<u32, u16>> owned = {
      {0x10, 0xA010}, {0x40, 0xA040}, {0x4A, 0xA04A}, {0x7F0, 0xA7F0}, {0x7F1, 0xA7F1}};
  OpenWithWords(ambr_AmbriAF, owned);
  // Word 0x7F1 must exist for this test. OpenDevice's default of 512 words would be too small, so
  // the machine is opened directly.
  ASSERT_GT(nvm().size(), 0x7F1u);
  Image image = NewImage();
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), image.size(), FALSE, nullptr),
            NAL_SUCCESS);
  for (const auto& [at, value] : owned) EXPECT_EQ(Word(at), value) << std::hex << at;
  EXPECT_EQ(Word(0x70), 0x4070);
}

TEST_F(AmbriImageWriteTest, ServerModelClearsTheAlternateBlocksOfTheImage) {
  OpenDevice(ambr_AmbriAB);
  Image image = NewImage();
  image[0x37] = 0x1C0;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), image.size(), FALSE, nullptr),
            NAL_SUCCESS);
  // The pointer clears 12 words, 0x1C0 to 0x1CB; word 0x1CC already holds the image's 0x41CC.
  for (u32 i = 0x1C0; i < 0x1C0 + 12; i++) EXPECT_EQ(Word(i), 0xFFFF) << std::hex << i;
  EXPECT_EQ(Word(0x1C0 + 12), 0x4000 + 0x1C0 + 12);
  // A pointer near the end clears only what the image holds.
  image = NewImage();
  // Of the 12 words from 0x1FE only two lie inside the 512-word image, so clearing must stop at
  // 0x1FF.
  image[0x37] = 0x1FE;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), image.size(), FALSE, nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Word(0x1FF), 0xFFFF);
}

TEST_F(AmbriImageWriteTest, CurrentImageEqualToTheNewWritesNoWordButTheChecksum) {
  OpenDevice(ambr_AmbriZ, 256);
  Image image = nvm();
  image[0x3F] ^= 0x5555;  // a wrong checksum in both images
  nvm()[0x3F] = image[0x3F];
  const Image before = nvm();
  // The same buffer serves as new and current image, so no word differs and only the checksum is
  // left to correct.
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), image.size(), TRUE, image.data()),
            NAL_SUCCESS);
  for (u32 i = 0; i < before.size(); i++) {
    if (i != 0x3F) {
      EXPECT_EQ(Word(i), before[i]) << std::hex << i;
    }
  }
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

TEST_F(AmbriImageWriteTest, NullImageIsRefused) {
  OpenDevice(ambr_AmbriZ, 256);
  // The length is nonzero, so the null pointer alone causes the refusal. Both write routines are
  // called directly to check each one.
  EXPECT_EQ(_NalAmbriWriteShadowRamImage(handle(), nullptr, 16, TRUE, nullptr),
            NAL_EEPROM_BAD_IMAGE);
  EXPECT_EQ(_NalAmbriWriteShadowRamImageAmbriAA(handle(), nullptr, 16, TRUE, nullptr),
            NAL_EEPROM_BAD_IMAGE);
}

// The AmbriZ table keeps the MAC address, bits 7 and 10 of words 0x14 and
// 0x24, the blocks at 0x30 (7 words) and 0x38 (4 words) and the block
// word 0x3D points to (its length in bytes in the word after it).
class AmbriKeepConfigTest : public AmbriImageWriteTest {
 protected:
  // Protected words hold 0xC000 plus their address. The block at 0xA0 has length 8 in word 0xA1,
  // which is four words, 0xA0 to 0xA3.
  void OpenConfigured() {
    OpenWithWords(ambr_AmbriZ,
                  {{0, 0x1102}, {1, 0x3322}, {2, 0x5544}, {0x14, 0x0480}, {0x30, 0xC030},
                   {0x36, 0xC036}, {0x38, 0xC038}, {0x3D, 0x00A0}, {0xA0, 0xC0A0}, {0xA1, 8},
                   {0xA3, 0xC0A3}},
                  {{"nvm", "spi"}, {"nvm_words", 256u}});
  }
  // The image points to the same block as the device, so only the length passed in decides whether
  // the two blocks match.
  Image Factory(u16 pointed_length) {
    Image image = NewImage();
    // Bits 7 and 10 are clear here, so finding 0x0480 after the merge proves they came from the
    // device.
    image[0x14] = 0x0000;
    image[0x3D] = 0x00A0;
    image[0xA1] = pointed_length;
    return image;
  }
};

TEST_F(AmbriKeepConfigTest, DeviceBlocksSurviveAndTheRestComesFromTheImage) {
  OpenConfigured();
  Image image = Factory(8);
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), image.size(), TRUE, nullptr,
                                             0xFFFFFFFF, nullptr, 0),
            NAL_SUCCESS);
  EXPECT_EQ(Word(0), 0x1102);
  EXPECT_EQ(Word(2), 0x5544);
  EXPECT_EQ(Word(0x14) & 0x0480, 0x0480);
  EXPECT_EQ(Word(0x30), 0xC030);
  EXPECT_EQ(Word(0x36), 0xC036);
  EXPECT_EQ(Word(0x38), 0xC038);
  EXPECT_EQ(Word(0xA0), 0xC0A0);
  EXPECT_EQ(Word(0xA3), 0xC0A3);
  EXPECT_EQ(Word(0x70), 0x4070);
  // The first word past the four-word block comes from the image, which pins the length as bytes,
  // not words.
  EXPECT_EQ(Word(0xA4), 0x40A4);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

// The image says 12 bytes where the device has 8. The whole NVM is compared afterwards, so a merge
// that failed halfway through writing would show.
TEST_F(AmbriKeepConfigTest, BlockOfAnotherLengthRefusesTheMergeAndWritesNothing) {
  OpenConfigured();
  const Image before = nvm();
  Image image = Factory(12);
  EXPECT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), image.size(), TRUE, nullptr,
                                             0xFFFFFFFF, nullptr, 0),
            NAL_EEPROM_MERGE_FAILED);
  EXPECT_EQ(nvm(), before);
}

TEST_F(AmbriKeepConfigTest, WithoutWriteOnlyTheImageTakesTheDeviceBlocks) {
  OpenConfigured();
  const Image before = nvm();
  Image image = Factory(8);
  // With FALSE the merge still happens in the caller's buffer, which then holds what a write would
  // have stored, while the NVM stays untouched.
  ASSERT_EQ(NalWriteShadowRamImageKeepConfig(handle(), image.data(), image.size(), FALSE, nullptr,
                                             0xFFFFFFFF, nullptr, 0),
            NAL_SUCCESS);
  EXPECT_EQ(nvm(), before);
  EXPECT_EQ(image[0], 0x1102);
  EXPECT_EQ(image[0x30], 0xC030);
  EXPECT_EQ(image[0x70], 0x4070);
}

TEST_F(AmbriImageWriteTest, PreparedImageLeavesTheDeviceWordsAndPortBlocksOut) {
  OpenDevice(ambr_AmbriAB);
  Image image = NewImage();
  // The filler matches neither pattern, so a word still reading 0x0BAD was skipped by the
  // preparation.
  Image out(image.size(), 0x0BAD);
  ASSERT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), image.size(), FALSE, out.data(),
                                           out.size()),
            NAL_SUCCESS);
  for (u32 i : {0u, 2u, 0x80u, 0x82u, 0xC1u, 0x102u}) EXPECT_EQ(out[i], 0x0BAD) << std::hex << i;
  // Each skipped block is three words long: 0x80 to 0x82 stay out, and copying resumes at 0x83.
  EXPECT_EQ(out[3], 0x4003);
  EXPECT_EQ(out[0x83], 0x4083);
  // As is, everything is copied, within the output.
  image = NewImage();
  // The output holds 0x90 words against the image's 0x200, so the copy must be bounded by the
  // output and still include word 0x80, which the kept mode leaves out.
  Image small(0x90, 0);
  ASSERT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), image.size(), TRUE,
                                           small.data(), small.size()),
            NAL_SUCCESS);
  EXPECT_EQ(small[0x80], 0x4080);
  EXPECT_EQ(NalWriteShadowRamImageToBuffer(handle(), image.data(), image.size(), TRUE, nullptr, 4),
            NAL_EEPROM_BAD_IMAGE);
}

}  // namespace
}  // namespace ambrimodule
