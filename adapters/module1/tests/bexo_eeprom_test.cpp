// The Bexo EEPROM through the module on the simulated adapter: sizing by the
// part's dummy bit, word access and its bounds (an unsized part refused),
// the write that never gets ready, the checksum word, image writes with and
// without the MAC words, the section checksum byte, the version text and
// the MAC address.
#include <cstring>
#include <vector>

#include "bexo_eeprom.h"
#include "bexo_family.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalcodes.h"

namespace bexomodule {
namespace bexo_eeprom_test {
namespace {

using bexofamily::BoardParams;

constexpr u32 kSizeEeprom = 0x20000000;

class BexoEeprom : public naltest::FamilyAdapterTest<bexofamily::Traits> {
 protected:
  // A board of the device ID (generation g: BexoDeviceId(g, 0)) with more
  // model parameters, opened with the EEPROM sized.
  void OpenWith(nlohmann::json params, u32 flags = kSizeEeprom) {
    nlohmann::json board = BoardParams(bexofamily::kBoards[0]);
    if (params.is_object()) board.update(params);
    StartMachine(board);
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
  }
  std::vector<uint16_t>& words() { return model().eeprom().words(); }
  static u16 Sum(const std::vector<uint16_t>& w) {
    u16 sum = 0;
    for (u16 x : w) sum = static_cast<u16>(sum + x);
    return sum;
  }
};

TEST_F(BexoEeprom, SizesBothPartsAndBoundsTheirWords) {
  struct Case {
    u32 words;
    u16 device_id;
  };
  for (const Case c : {Case{64, nalids::BexoDeviceId(0, 0)}, Case{256, nalids::BexoDeviceId(5, 0)}}) {
    SCOPED_TRACE(c.words);
    OpenWith({{"device_id", c.device_id}, {"eeprom_words", c.words}});
    EXPECT_EQ(NalBexoRecord(handle())->EepromSize, c.words);
    u32 size = 0;
    ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
    EXPECT_EQ(size, c.words);
    EXPECT_EQ(adapter()->EepromInfo.SizeInWords, c.words);
    // Every address bit reaches the part: distinct words at the top half.
    for (u32 w : {1u, c.words / 2 + 1, c.words - 1}) words()[w] = static_cast<u16>(0x5A00 + w);
    u16 value = 0;
    for (u32 w : {1u, c.words / 2 + 1, c.words - 1}) {
      ASSERT_EQ(NalReadShadowRam16(handle(), w, &value), NAL_SUCCESS);
      EXPECT_EQ(value, 0x5A00 + w);
    }
    EXPECT_EQ(NalReadShadowRam16(handle(), c.words, &value), NAL_EEPROM_BAD_INDEX);
    EXPECT_EQ(NalWriteShadowRam16(handle(), c.words, 1), NAL_EEPROM_BAD_INDEX);
    // The word that would wrap onto word 0 is not written.
    EXPECT_EQ(words()[0], static_cast<u16>(model().config().mac[0] | model().config().mac[1] << 8));

    ASSERT_EQ(NalWriteShadowRam16(handle(), c.words - 2, 0xC0DE), NAL_SUCCESS);
    EXPECT_EQ(words()[c.words - 2], 0xC0DE);
    CloseMachine();
  }
}

TEST_F(BexoEeprom, AnUnsizedPartIsRefused) {
  OpenWith({}, 0);
  u16 value = 0;
  EXPECT_EQ(_NalBexoReadEeprom16(handle(), 0, &value), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(_NalBexoWriteEeprom16(handle(), 0, 0x1111), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(_NalBexoCalculateEepromChecksum(handle(), &value), NAL_EEPROM_BAD_INDEX);
  EXPECT_NE(words()[0], 0x1111);
  // Sizing admits the words.
  EXPECT_EQ(_NalBexoGetEepromSize(handle()), 64);
  EXPECT_EQ(_NalBexoReadEeprom16(handle(), 0, &value), NAL_SUCCESS);
}

TEST_F(BexoEeprom, AWriteThatNeverGetsReadyTimesOut) {
  OpenWith({});
  const u16 before = words()[4];
  model().faults().Set("eeprom.never_ready");
  EXPECT_EQ(NalWriteShadowRam16(handle(), 4, 0x7777), NAL_TIMEOUT_ERROR);
  model().faults().Clear("eeprom.never_ready");
  EXPECT_EQ(words()[4], before);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 4, 0x7777), NAL_SUCCESS);
  EXPECT_EQ(words()[4], 0x7777);
}

TEST_F(BexoEeprom, ChecksumOfTheFactoryImageADamagedWordAndTheUpdate) {
  OpenWith({});
  u16 checksum = 0;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, words()[63]);
  EXPECT_EQ(Sum(words()), NAL_BEXO_EEPROM_CHECKSUM_TARGET);

  model().faults().Set("eeprom.damaged_word");
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_NE(checksum, words()[63]);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(words()[63], checksum);
  EXPECT_EQ(Sum(words()), NAL_BEXO_EEPROM_CHECKSUM_TARGET);
}

TEST_F(BexoEeprom, ImageWritesKeepOrReplaceTheMacWordsAndSkipEqualWords) {
  for (const BOOLEAN include_mac : {FALSE, TRUE}) {
    SCOPED_TRACE(include_mac ? "with MAC" : "without MAC");
    OpenWith({});
    const std::vector<uint16_t> before = words();
    std::vector<u16> image(64);
    for (u32 i = 0; i < 64; i++) image[i] = static_cast<u16>(0x1000 + i);
    // The caller's copy of the contents: words 20 to 29 already hold the
    // image's values there, so they are not written again.
    std::vector<u16> current(before.begin(), before.end());
    for (u32 i = 20; i < 30; i++) {
      words()[i] = image[i];
      current[i] = image[i];
    }
    const uint32_t cycles = model().eeprom_part().slave().write_cycles();
    ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), 64, include_mac, current.data()),
              NAL_SUCCESS);
    const u32 first = include_mac ? 0 : 3;
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(words()[i], include_mac ? image[i] : before[i]) << i;
    for (u32 i = 3; i < 63; i++) EXPECT_EQ(words()[i], image[i]) << i;
    EXPECT_EQ(Sum(words()), NAL_BEXO_EEPROM_CHECKSUM_TARGET);
    // The words written, and the checksum word.
    EXPECT_EQ(model().eeprom_part().slave().write_cycles() - cycles, 64 - first - 10 + 1);
    CloseMachine();
  }
  StartMachine(BoardParams(bexofamily::kBoards[0]));
  ASSERT_EQ(Open(kSizeEeprom), NAL_SUCCESS);
  EXPECT_EQ(NalWriteShadowRamImage(handle(), nullptr, 64, FALSE, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalBexoWriteEepromImage(handle(), nullptr, 64, FALSE, nullptr), NAL_EEPROM_BAD_IMAGE);
}

TEST_F(BexoEeprom, SectionChecksumByteFromGenerationFive) {
  struct Case {
    u32 generation;
    u32 type;
  };
  for (const Case c : {Case{4, 0}, Case{5, 1}, Case{7, 1}}) {
    SCOPED_TRACE(c.generation);
    OpenWith({{"device_id", nalids::BexoDeviceId(c.generation, 0)}, {"eeprom_words", 256u}});
    EXPECT_EQ(NalGetEepromImageChecksumKind(handle(), nullptr, 0), c.type);
    words()[100] ^= 0x0101;  // inside the section
    ASSERT_EQ(NalUpdateEepromChecksums(handle()), NAL_SUCCESS);
    EXPECT_EQ(Sum(words()), NAL_BEXO_EEPROM_CHECKSUM_TARGET);
    if (c.type == 1) {
      EXPECT_EQ(words()[247] >> 8, sim::bexo::SectionChecksumByte(words()));
      EXPECT_EQ(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
      words()[101] ^= 1;
      EXPECT_NE(NalVerifyEepromImageChecksum(handle(), nullptr, 0), NAL_SUCCESS);
    } else {
      EXPECT_EQ(words()[247], 0xFFFF);
    }
    CloseMachine();
  }
}

TEST_F(BexoEeprom, VersionTextFromGenerationSix) {
  struct Case {
    u32 generation;
    u16 version;
    u16 second;
    NAL_STATUS status;
    const char* text;
  };
  const Case cases[] = {
      {6, 0x1234, 0x0000, NAL_SUCCESS, "1.35.4"},
      {7, 0xFFFF, 0x0001, NAL_SUCCESS, "15.255.15"},
      {6, 0xFFFF, 0xFFFF, NAL_NOT_IMPLEMENTED, ""},
      {5, 0x1234, 0x0000, NAL_NOT_IMPLEMENTED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OpenWith({{"device_id", nalids::BexoDeviceId(c.generation, 0)}});
    words()[8] = c.version;
    words()[9] = c.second;
    char text[64] = {};
    EXPECT_EQ(NalGetNvmVersionString(handle(), text), c.status);
    EXPECT_STREQ(text, c.text);
    CloseMachine();
  }
}

TEST_F(BexoEeprom, MacAddressFromTheFirstThreeWords) {
  OpenWith({{"mac_address", "02:7E:57:A1:B2:C3"}});
  u8 mac[6] = {};
  ASSERT_EQ(NalReadAdapterMacAddress(handle(), mac), NAL_SUCCESS);
  const u8 expected[6] = {0x02, 0x7E, 0x57, 0xA1, 0xB2, 0xC3};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
}

// An image longer than the part is written up to the part's size.
TEST_F(BexoEeprom, AnImageLongerThanThePartStopsAtItsSize) {
  OpenWith({});
  std::vector<u16> image(256);
  for (u32 i = 0; i < 256; i++) image[i] = static_cast<u16>(0x2000 + i);
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), 256, TRUE, nullptr), NAL_SUCCESS);
  for (u32 i = 0; i < 63; i++) EXPECT_EQ(words()[i], image[i]) << i;
  EXPECT_EQ(Sum(words()), NAL_BEXO_EEPROM_CHECKSUM_TARGET);
}

}  // namespace
}  // namespace bexo_eeprom_test
}  // namespace bexomodule
