// The image write of AmbriK and AmbriL: with the NVM in the flash behind
// the shadow RAM the words that describe the flash part (0x11, 0x12, 0x0F,
// 0x4A) are set from the identified part; with a SPI EEPROM only the size
// field of word 0x0F is.
#include "ambri_nvmimage_fixture.h"
#include "sim/models/ambri_server.h"

namespace ambrimodule {
namespace {

struct FlashWordsCase {
  const char* name;
  ambr_mac_type type;
  nlohmann::json params;
  u32 flop;      // FLOP as the NVM load leaves it: names a protected part
  u16 image12;   // the image's word 0x12
  u16 word0f, word11, word12, word4a;
};

class AmbriImageFlashWordsTest : public AmbriNvmImageTest,
                                 public testing::WithParamInterface<FlashWordsCase> {};

TEST_P(AmbriImageFlashWordsTest, ImageWriteSetsTheWordsOfTheNvmPart) {
  const FlashWordsCase& c = GetParam();
  nlohmann::json params = c.params;
  params["device_id"] = DeviceIdOf(c.type);
  StartMachine(params);
  std::vector<u16> device(model().nvm().words().size(), 0xFFFF);
  device[0x21] = 0;
  model().LoadNvm(device);
  model().server().SetFlop(c.flop);
  ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS | NAL_AMBRI_INIT_FLASH), NAL_SUCCESS);

  std::vector<u16> image(nvm().size());
  for (u32 i = 0; i < image.size(); i++) image[i] = static_cast<u16>(0x4000 + i);
  image[0x21] = 0;
  image[0x0F] = 0xAAAA;  // size field (bits 8-11) 0xA
  image[0x11] = 0x3311;
  image[0x12] = c.image12;
  image[0x4A] = 0x1234;
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), static_cast<u32>(image.size()), TRUE,
                                   nullptr),
            NAL_SUCCESS);
  EXPECT_EQ(Word(0x0F), c.word0f);
  EXPECT_EQ(Word(0x11), c.word11);
  EXPECT_EQ(Word(0x12), c.word12);
  EXPECT_EQ(Word(0x4A), c.word4a);
  EXPECT_EQ(Word(0x13), 0x4013);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

// Word 0x11: the sector erase opcode in the high byte. Word 0x12: bits 0,
// 1, 4 and 6 kept, 0x7E00, bit 2 for 4 KB sectors, bits 4 and 7 on AmbriL
// (AmbriK's images hold bits 0, 1, 3, 4, 6, 7 and 15, AmbriL's the same but
// bit 4).
// Word 0x0F (AmbriL): bits 8-11 the lowest set bit of the part's size in
// 128-byte units (4 KB: 5, 1 MB: 13). Word 0x4A: the chip erase opcode.
const FlashWordsCase kFlashWordsCases[] = {
    {"AmbriKProtectedSst", ambr_AmbriK,
     {{"nvm_flash", true}, {"flash_protected", true}, {"nvm_words", 2048u}}, 0x00012060, 0x80DB,
     0xAAAA, 0x2011, 0x7E57, 0x6000},
    {"AmbriLProtectedSst", ambr_AmbriL,
     {{"nvm_flash", true}, {"flash_protected", true}, {"nvm_words", 2048u}}, 0x00012060, 0x80CB,
     0xA5AA, 0x2011, 0x7ED7, 0x6000},
    // 256-byte sectors and no chip erase opcode.
    {"AmbriLProtectedNumonyx", ambr_AmbriL,
     {{"nvm_flash", true}, {"flash_protected", true}, {"nvm_words", 2048u}}, 0x0004DB00, 0x80CB,
     0xA5AA, 0xDB11, 0x7ED3, 0x0000},
    // Identified on the pins by its JEDEC id.
    {"AmbriLSpiFlashOfOneMegabyte", ambr_AmbriL,
     {{"nvm_flash", true}, {"flash_size", 0x100000u}, {"nvm_words", 2048u}}, 0, 0x80CB,
     0xADAA, 0x2011, 0x7ED7, 0xC700},
    {"AmbriKSpiFlash", ambr_AmbriK, {{"nvm_flash", true}, {"nvm_words", 2048u}}, 0, 0x80DB,
     0xAAAA, 0x2011, 0x7E57, 0xC700},
    // A SPI EEPROM of 512 words: size field 3, the flash words as given.
    {"AmbriKEeprom", ambr_AmbriK, {{"nvm", "spi"}, {"nvm_words", 512u}}, 0, 0x80DB,
     0xA3AA, 0x3311, 0x80DB, 0x1234},
    {"AmbriLEeprom", ambr_AmbriL, {{"nvm", "spi"}, {"nvm_words", 512u}}, 0, 0x80CB,
     0xA3AA, 0x3311, 0x80CB, 0x1234},
};

INSTANTIATE_TEST_SUITE_P(Parts, AmbriImageFlashWordsTest, testing::ValuesIn(kFlashWordsCases),
                         [](const testing::TestParamInfo<FlashWordsCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace ambrimodule
