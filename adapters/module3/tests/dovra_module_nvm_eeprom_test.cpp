// The Dovra module's EEPROM and shadow RAM through the public operations on
// the Dovra device model: kind and size, manual detection, word and buffer
// ranges, the software checksum and the size word.
#include <vector>

#include "dovra_eeprom.h"
#include "dovra_module_fixture.h"
#include "naleeprom.h"

namespace dovramodule {
namespace dovra_module_nvm_eeprom_test {
namespace {

constexpr u32 kNvm = NAL_DOVRA_INIT_NVM_ACCESS;

class DovraNvmTest : public DovraModuleTest {
 protected:
  std::vector<uint16_t> Words() {
    std::vector<uint16_t> words(model().nvm().size_in_words());
    model().WithNvm([&](sim::Eeprom& nvm) {
      for (uint32_t i = 0; i < words.size(); i++) words[i] = nvm.Read(i);
    });
    return words;
  }
  u32 Size() {
    u32 words = 0xDEAD;
    EXPECT_EQ(NalGetShadowRamSize(handle(), &words), NAL_SUCCESS);
    return words;
  }
};

struct KindCase {
  const char* name;
  u16 device_id;
  u32 nvm_words;
  u32 kind;
  u32 address_bits;  // 0: not checked
};
const KindCase kKindCases[] = {
    {"DovraA16", nalids::dovra::kACopper, 512, NAL_DOVRA_NVM_KIND_SPI, 16},
    {"DovraB8", nalids::dovra::kBBackplane[0], 256, NAL_DOVRA_NVM_KIND_SPI, 8},
    {"DovraB16", nalids::dovra::kBBackplane[0], 2048, NAL_DOVRA_NVM_KIND_SPI, 16},
    {"DovraC", nalids::dovra::kCCopper[0], 1024, NAL_DOVRA_NVM_KIND_SHADOW_RAM, 0},
    {"DovraD", nalids::dovra::kDBackplane, 512, NAL_DOVRA_NVM_KIND_SHADOW_RAM, 0},
    {"DovraE", nalids::dovra::kEKr, 512, NAL_DOVRA_NVM_KIND_SHADOW_RAM, 0},
    {"DovraF", nalids::dovra::kFKr, 2048, NAL_DOVRA_NVM_KIND_SHADOW_RAM, 0},
};

class DovraNvmKindTest : public DovraNvmTest, public testing::WithParamInterface<KindCase> {};

TEST_P(DovraNvmKindTest, SizeQueryNamesKindAndWordsAndLeavesNvmAlone) {
  const KindCase& c = GetParam();
  StartAndOpen(nlohmann::json{{"device_id", c.device_id}, {"nvm_words", c.nvm_words}}, kNvm);
  const std::vector<uint16_t> before = Words();
  EXPECT_EQ(Size(), c.nvm_words);
  const NAL_EEPROM_INFO& info = adapter()->EepromInfo;
  EXPECT_EQ(info.Type, c.kind);
  EXPECT_EQ(info.Flags & (NAL_DOVRA_NVM_FLAG_FIRST | NAL_DOVRA_NVM_FLAG_SECOND),
            NAL_DOVRA_NVM_FLAG_FIRST | NAL_DOVRA_NVM_FLAG_SECOND);
  if (c.address_bits != 0) {
    EXPECT_EQ(info.WordAddressBits, c.address_bits);
  }
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  // Settings that work get the semaphore delay.
  hw()->eeprom.semaphore_delay = 7;
  EXPECT_EQ(_NalDovraSetSharedCodeEepromSettings(adapter()), NAL_SUCCESS);
  EXPECT_EQ(hw()->eeprom.semaphore_delay, 10u);
  EXPECT_EQ(Words(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DovraNvmKindTest, testing::ValuesIn(kKindCases),
                         [](const testing::TestParamInfo<KindCase>& i) { return i.param.name; });

TEST_F(DovraNvmTest, WithoutNvmAccessTheSizeIsZero) {
  StartAndOpen(nalids::dovra::kACopper, 0);
  EXPECT_EQ(Size(), 0u);
  u16 word = 0;
  EXPECT_EQ(NalReadShadowRam16(handle(), 0, &word), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(_NalDovraGetShadowRamSize(handle(), nullptr), NAL_INVALID_PARAMETER);
}

// DovraA and DovraB detect by trial when the EEC says nothing or the
// checksum is bad; each trial leaves the NVM as it found it.
struct DetectCase {
  const char* name;
  u32 nvm_words;
  bool present;
  const char* image;
  u32 address_bits;
};
const DetectCase kDetectCases[] = {
    {"AbsentBit16", 512, false, "configured", 16},
    {"AbsentBit8", 256, false, "configured", 8},
    {"BadChecksum16", 4096, true, "blank", 16},
};

class DovraNvmDetectTest : public DovraNvmTest, public testing::WithParamInterface<DetectCase> {};

TEST_P(DovraNvmDetectTest, DetectionFindsAddressingAndSize) {
  const DetectCase& c = GetParam();
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kACopper},
                              {"nvm_words", c.nvm_words},
                              {"nvm_present", c.present},
                              {"nvm_image", c.image}},
               kNvm);
  const std::vector<uint16_t> before = Words();
  EXPECT_EQ(Size(), c.nvm_words);
  const NAL_EEPROM_INFO& info = adapter()->EepromInfo;
  EXPECT_EQ(info.Type, NAL_DOVRA_NVM_KIND_SPI);
  EXPECT_EQ(info.WordAddressBits, c.address_bits);
  EXPECT_EQ(hw()->eeprom.word_size, c.nvm_words);
  EXPECT_EQ(Words(), before);
  // Once detected, the size is kept.
  EXPECT_EQ(NalManuallyDetectEeprom(handle()), NAL_SUCCESS);
  EXPECT_EQ(Size(), c.nvm_words);
  EXPECT_EQ(Words(), before);
}

INSTANTIATE_TEST_SUITE_P(Detect, DovraNvmDetectTest, testing::ValuesIn(kDetectCases),
                         [](const testing::TestParamInfo<DetectCase>& i) { return i.param.name; });

// A bad checksum: DovraD's shadow RAM is taken as it is; DovraC keeps it
// too, with the other address width it tried.
TEST_F(DovraNvmTest, ABadChecksumOnTheShadowRamModels) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kDBackplane},
                              {"nvm_image", "bad-checksum"}},
               kNvm);
  EXPECT_EQ(Size(), 512u);
  hw()->eeprom.semaphore_delay = 7;
  EXPECT_EQ(_NalDovraSetSharedCodeEepromSettings(adapter()), NAL_SUCCESS);
  EXPECT_EQ(hw()->eeprom.semaphore_delay, 10u);
  CloseMachine();
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kCCopper[0]},
                              {"nvm_image", "bad-checksum"}},
               kNvm);
  EXPECT_EQ(Size(), model().nvm().size_in_words());
  EXPECT_EQ(adapter()->EepromInfo.Type, NAL_DOVRA_NVM_KIND_SHADOW_RAM);
  hw()->eeprom.semaphore_delay = 7;
  hw()->eeprom.address_bits = 16;
  EXPECT_EQ(_NalDovraSetSharedCodeEepromSettings(adapter()), NAL_SUCCESS);
  EXPECT_EQ(hw()->eeprom.semaphore_delay, 0u) << "settings that do not work";
  EXPECT_EQ(hw()->eeprom.address_bits, 8u) << "switched from 16";
  EXPECT_EQ(adapter()->EepromInfo.WordAddressBits, 8u);
}

TEST_F(DovraNvmTest, NoNvmKindHasNoWords) {
  StartAndOpen(nalids::dovra::kACopper, kNvm);
  EXPECT_EQ(Size(), 512u);
  hw()->eeprom.type = dovra_eeprom_none;
  _NalDovraFillEepromInfo(adapter());
  EXPECT_EQ(adapter()->EepromInfo.Type, NAL_DOVRA_NVM_KIND_NONE);
  EXPECT_EQ(adapter()->EepromInfo.SizeInWords, 0u);
  EXPECT_EQ(adapter()->EepromInfo.Flags & NAL_DOVRA_NVM_FLAG_FIRST, 0u);
}

TEST_F(DovraNvmTest, DetectionThatFindsNoWorkingModeLeavesSpi8AndNvmUnchanged) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kACopper},
                              {"nvm_present", false},
                              {"nvm_image", "blank"}},
               kNvm);
  const std::vector<uint16_t> before = Words();
  model().faults().Set("nvm.grant_withheld");  // no access works
  EXPECT_EQ(NalManuallyDetectEeprom(handle()), NAL_EEPROM_BAD_IMAGE);
  const NAL_EEPROM_INFO& info = adapter()->EepromInfo;
  EXPECT_EQ(info.Type, NAL_DOVRA_NVM_KIND_SPI);
  EXPECT_EQ(info.WordAddressBits, 8u);
  EXPECT_EQ(info.SizeInWords, 256u);
  EXPECT_EQ(info.Flags & NAL_DOVRA_NVM_FLAG_DETECTED, 0u);
  model().faults().Clear("nvm.grant_withheld");
  EXPECT_EQ(Words(), before);
}

TEST_F(DovraNvmTest, WordAndBufferRanges) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kBBackplane[0]}, {"nvm_words", 512u}},
               kNvm);
  u16 word = 0;
  EXPECT_EQ(NalReadShadowRam16(handle(), 511, &word), NAL_SUCCESS);
  EXPECT_EQ(NalReadShadowRam16(handle(), 512, &word), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 512, 1), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 300, 0x1234), NAL_SUCCESS);
  EXPECT_EQ(NalReadShadowRam16(handle(), 300, &word), NAL_SUCCESS);
  EXPECT_EQ(word, 0x1234);

  std::vector<u16> buffer(513);
  struct Run {
    u32 first, count;
    NAL_STATUS status;
  };
  const Run runs[] = {
      {0, 512, NAL_SUCCESS},           {0, 513, NAL_INVALID_PARAMETER},
      {511, 1, NAL_SUCCESS},           {512, 1, NAL_INVALID_PARAMETER},
      {0, 0, NAL_INVALID_PARAMETER},   {0xFFFFFFFFu, 2, NAL_INVALID_PARAMETER},  // would wrap
      {2, 0xFFFFFFFFu, NAL_INVALID_PARAMETER},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(testing::Message() << r.first << "+" << r.count);
    EXPECT_EQ(NalReadShadowRamBuffer16(handle(), r.first, r.count, buffer.data()), r.status);
    EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), r.first, r.count, buffer.data()),
              r.status);
  }
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 0, 4, nullptr), NAL_INVALID_PARAMETER);

  // A buffer write lands word for word.
  std::vector<u16> run = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(NalWriteShadowRamBuffer16(handle(), 400, 3, run.data()), NAL_SUCCESS);
  const std::vector<uint16_t> words = Words();
  EXPECT_EQ(words[400], 0x1111);
  EXPECT_EQ(words[402], 0x3333);

  // The family's buffer routines: missing, or a write done with nothing left.
  const struct dovra_eeprom_ops ops = hw()->eeprom.ops;
  hw()->eeprom.ops.read_buffer = nullptr;
  hw()->eeprom.ops.write_buffer = nullptr;
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 400, 3, run.data()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 400, 3, run.data()), NAL_NOT_IMPLEMENTED);
  hw()->eeprom.ops.write_buffer = [](struct dovra_hw*, u16, u16, u16*) -> s32 { return -37; };
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 400, 3, run.data()), NAL_SUCCESS);
  hw()->eeprom.ops = ops;

  // Word access failing in the hardware: no grant, no access.
  model().faults().Set("nvm.grant_withheld");
  EXPECT_EQ(NalWriteShadowRam16(handle(), 300, 1), NAL_EEPROM_WRITE_FAILED);
  EXPECT_EQ(NalWriteShadowRamBuffer16(handle(), 400, 3, run.data()), NAL_EEPROM_WRITE_FAILED);
  model().faults().Clear("nvm.grant_withheld");
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(NalReadShadowRam16(handle(), 300, &word), NAL_EEPROM_READ_FAILED);
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 400, 3, run.data()), NAL_EEPROM_READ_FAILED);
}

TEST_F(DovraNvmTest, ChecksumCalculateVerifyAndUpdate) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    StartAndOpen(m.device_id, kNvm);
    u16 checksum = 0;
    ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
    EXPECT_EQ(checksum, Words()[NAL_DOVRA_NVM_CHECKSUM_WORD]);
    EXPECT_TRUE(_NalDovraIsEepromChecksumValid(handle()));

    // A changed covered word: the computed value is still handed out.
    u16 word = 0;
    ASSERT_EQ(NalReadShadowRam16(handle(), 0x20, &word), NAL_SUCCESS);
    ASSERT_EQ(NalWriteShadowRam16(handle(), 0x20, static_cast<u16>(word + 1)), NAL_SUCCESS);
    EXPECT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_EEPROM_BAD_IMAGE);
    EXPECT_EQ(checksum, static_cast<u16>(Words()[NAL_DOVRA_NVM_CHECKSUM_WORD] - 1));
    EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_EEPROM_READ_FAILED);
    EXPECT_FALSE(_NalDovraIsEepromChecksumValid(handle()));

    ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
    EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
    EXPECT_EQ(Words()[NAL_DOVRA_NVM_CHECKSUM_WORD], checksum);
    CloseMachine();
  }
}

// Bits 11:8 of word 0 hold log2(words) - 6 on a SPI EEPROM.
TEST_F(DovraNvmTest, SizeWordOnSpiEeprom) {
  StartAndOpen(nlohmann::json{{"device_id", nalids::dovra::kACopper}, {"nvm_words", 32768u}},
               kNvm);
  u16 value = 0;
  ASSERT_EQ(NalCalculateEepromSizeWord(handle(), &value), NAL_SUCCESS);
  const u16 word0 = Words()[0];
  EXPECT_EQ(value, static_cast<u16>((word0 & ~0x0F00) | 0x0900));
  if (value != word0) {
    EXPECT_EQ(NalVerifyEepromSizeWord(handle()), NAL_EEPROM_SIZE_INCORRECT);
  }

  // Into an image: only word 0 changes.
  std::vector<u16> image = {0x00F5, 1, 2};
  BOOLEAN changed = FALSE;
  ASSERT_EQ(NalUpdateEepromSizeWord(handle(), image.data(), 3, &changed), NAL_SUCCESS);
  EXPECT_TRUE(changed);
  EXPECT_EQ(image[0], 0x09F5);
  ASSERT_EQ(NalUpdateEepromSizeWord(handle(), image.data(), 3, &changed), NAL_SUCCESS);
  EXPECT_FALSE(changed);

  // On the device.
  ASSERT_EQ(NalUpdateEepromSizeWord(handle(), nullptr, 0, &changed), NAL_SUCCESS);
  EXPECT_EQ(changed, value != word0 ? TRUE : FALSE);
  EXPECT_EQ(Words()[0], value);
  EXPECT_EQ(NalVerifyEepromSizeWord(handle()), NAL_SUCCESS);
  model().WithNvm([value](sim::Eeprom& nvm) { nvm.Write(0, static_cast<u16>(value ^ 0x0100)); });
  EXPECT_EQ(NalVerifyEepromSizeWord(handle()), NAL_EEPROM_SIZE_INCORRECT);

  // A failing write reports no change.
  std::vector<uint16_t> wrong = Words();
  model().WithNvm([](sim::Eeprom& nvm) { nvm.Write(0, 0x0000); });
  model().faults().Set("nvm.grant_withheld");
  EXPECT_NE(NalUpdateEepromSizeWord(handle(), nullptr, 0, &changed), NAL_SUCCESS);
  EXPECT_FALSE(changed);
}

TEST_F(DovraNvmTest, SizeWordIsOnlyForTheOlderModels) {
  StartAndOpen(nalids::dovra::kDBackplane, kNvm);
  EXPECT_EQ(NalUpdateEepromSizeWord(handle(), nullptr, 0, nullptr), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalVerifyEepromSizeWord(handle()), NAL_NOT_IMPLEMENTED);
  // Installed or not, the routine changes nothing on a shadow RAM.
  const std::vector<uint16_t> before = Words();
  BOOLEAN changed = TRUE;
  EXPECT_EQ(_NalDovraUpdateEepromSizeWord(handle(), nullptr, 0, &changed), NAL_SUCCESS);
  EXPECT_FALSE(changed);
  EXPECT_EQ(_NalDovraVerifyEepromSizeWord(handle()), NAL_SUCCESS);
  EXPECT_EQ(Words(), before);
}

}  // namespace
}  // namespace dovra_module_nvm_eeprom_test
}  // namespace dovramodule
