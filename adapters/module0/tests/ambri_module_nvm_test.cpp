// The Ambri module's NVM detection, word access, checksum and size word
// against the model's serial EEPROM.
#include <utility>
#include <vector>

#include "ambri_module_fixture.h"

namespace ambrimodule {
namespace {

// The hardware code's first guess, as a group's set-up would give it: an
// SPI part with 8 address bits and 256 words, reached through the generic
// bit-banged routines.
s32 GuessSpiSmall(struct ambr_hw* hw) {
  hw->nvm.type = ambr_nvm_eeprom_spi;
  hw->nvm.address_bits = 8;
  hw->nvm.word_size = 256;
  hw->nvm.page_size = 8;
  hw->nvm.opcode_bits = 8;
  hw->nvm.delay_usec = 1;
  return AMBR_SUCCESS;
}

class AmbriNvmModuleTest : public AmbriModuleTest {
 protected:
  // An AmbriI with an SPI EEPROM of the given size and addressing, opened
  // with NVM access; the image has a bad checksum unless asked, so the
  // stored settings never pass and detection searches.
  void StartWithEeprom(u32 words, u32 address_bits, bool valid_checksum = false,
                       u32 flags = NAL_AMBRI_INIT_NVM_ACCESS) {
    StartMachine(nlohmann::json{{"device_id", DeviceIdOf(ambr_AmbriI)},
                                {"nvm", "spi"},
                                {"nvm_words", words},
                                {"nvm_address_bits", address_bits}});
    std::vector<u16> image(words);
    for (u32 i = 0; i < words; i++) image[i] = static_cast<u16>(0x1000 + i * 7);
    model().LoadNvm(image);
    if (!valid_checksum) model().nvm().words()[0x3F] ^= 1;
    ASSERT_EQ(Open(flags), NAL_SUCCESS);
    struct ambr_hw* record = hw();
    record->nvm.ops.init_params = GuessSpiSmall;
    record->nvm.ops.acquire = ambr_acquire_nvm_generic;
    record->nvm.ops.release = ambr_release_nvm_generic;
    record->nvm.ops.read = ambr_read_nvm_spi;
    record->nvm.ops.write = ambr_write_nvm_spi;
    record->nvm.ops.validate = ambr_validate_nvm_checksum_generic;
    record->nvm.ops.update = ambr_update_nvm_checksum_generic;
    adapter()->EepromInfo = {};
  }
  std::vector<u16>& nvm() { return model().nvm().words(); }
};

struct Part {
  u32 words, address_bits;
};

class AmbriEepromSizeTest : public AmbriNvmModuleTest, public testing::WithParamInterface<Part> {};

TEST_P(AmbriEepromSizeTest, DetectionFindsAddressingAndSizeAndLeavesTheNvmAsItWas) {
  const Part part = GetParam();
  StartWithEeprom(part.words, part.address_bits);
  const std::vector<u16> before = nvm();
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, part.words);
  EXPECT_EQ(adapter()->EepromInfo.Type, 1u);  // SPI
  EXPECT_EQ(adapter()->EepromInfo.WordAddressBits, part.address_bits);
  EXPECT_EQ(hw()->nvm.address_bits, part.address_bits);
  // Every trial write, including those that landed elsewhere under wrong
  // addressing, was undone.
  EXPECT_EQ(nvm(), before);

  // Words read back through the detected settings.
  u16 value = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), part.words - 1, &value), NAL_SUCCESS);
  EXPECT_EQ(value, before[part.words - 1]);
  EXPECT_EQ(NalReadShadowRam16(handle(), part.words, &value), NAL_EEPROM_BAD_INDEX);
  u16 buffer[2] = {};
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), part.words, 2, buffer), NAL_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Parts, AmbriEepromSizeTest,
                         testing::Values(Part{1024, 16}, Part{4096, 16}, Part{16384, 16}),
                         [](const testing::TestParamInfo<Part>& info) {
                           return std::to_string(info.param.words) + "Words" +
                                  std::to_string(info.param.address_bits) + "Bit";
                         });

TEST_F(AmbriNvmModuleTest, StoredSettingsWithAValidChecksumAreKept) {
  StartWithEeprom(256, 8, /*valid_checksum=*/true);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 256u);
  EXPECT_EQ(hw()->nvm.write_delay_ms, 10u);         // marked workable
  EXPECT_FALSE(adapter()->EepromInfo.Flags & 0x4);  // no type search
}

TEST_F(AmbriNvmModuleTest, LastWordHoldingTheTestValueIsTestedWithAnotherAndKept) {
  StartWithEeprom(1024, 16);
  nvm()[1023] = 0xA5A5;
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(nvm()[1023], 0xA5A5);
}

TEST_F(AmbriNvmModuleTest, WithoutNvmAccessTheSizeIsZeroAndNothingIsDetected) {
  StartWithEeprom(1024, 16, false, 0);
  u32 size = 7;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(adapter()->EepromInfo.Flags, 0u);
}

// A chipset model's first size query maps the platform flash that holds
// its NVM, except on the two boards that detect without it.
TEST_F(AmbriModuleTest, ChipsetSizeQueryMapsThePlatformFlashFirst) {
  for (auto [device, maps] : {std::pair{DeviceIdOf(ambr_AmbriO), true},
                              std::pair{nalids::kAmbriUnmappedNvmDeviceIds[1], false}}) {
    StartMachine(nlohmann::json{{"device_id", device}});
    ASSERT_EQ(Open(), NAL_SUCCESS);
    ASSERT_EQ(adapter()->FlashInfo.VirtualAddress, 0u);
    adapter()->InitFlags |= NAL_AMBRI_INIT_NVM_ACCESS | NAL_AMBRI_INIT_FLASH;
    u32 size = 0;
    ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
    EXPECT_EQ(adapter()->FlashInfo.VirtualAddress != 0, maps) << device;
    if (maps) {
      EXPECT_GT(size, 0u);
    }
    CloseMachine();
  }
}

TEST_F(AmbriNvmModuleTest, ReadRegisterGivesTheWordWithinTheNvmAndTimesOutWhenItNeverFinishes) {
  StartWithEeprom(1024, 16);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  ASSERT_EQ(size, 1024u);
  u16 value = 0;
  ASSERT_EQ(_NalAmbriReadShadowRam16Eerd(handle(), 0x3FF, &value), NAL_SUCCESS);
  EXPECT_EQ(value, nvm()[0x3FF]);
  EXPECT_EQ(_NalAmbriReadShadowRam16Eerd(handle(), 1024, &value), NAL_EEPROM_BAD_INDEX);
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(_NalAmbriReadShadowRam16Eerd(handle(), 0x10, &value), NAL_TIMEOUT_ERROR);
}

TEST_F(AmbriNvmModuleTest, WordsWriteAndTheChecksumMakesTheFirst64WordsValid) {
  StartWithEeprom(1024, 16);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x20, 0x1234), NAL_SUCCESS);
  EXPECT_EQ(nvm()[0x20], 0x1234);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 1024, 0), NAL_EEPROM_BAD_INDEX);

  for (u32 i = 0; i < 0x3F; i++) nvm()[i] = 0;
  u16 checksum = 0;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, 0xBABA);
  for (u32 i = 0; i < 0x3F; i++) nvm()[i] = 0xFFFF;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, 0xBAF9);

  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_EEPROM_READ_FAILED);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(nvm()[0x3F], 0xBAF9);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

TEST_F(AmbriNvmModuleTest, SizeWordCarriesTheSizeFieldOfTheModel) {
  StartWithEeprom(1024, 16);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  u16 word = 0;
  ASSERT_EQ(NalCalculateEepromSizeWord(handle(), &word), NAL_SUCCESS);
  EXPECT_EQ((word >> 10) & 0xF, 4u);  // 1024 words = 2^(4 + 6)
  EXPECT_EQ(word & ~0x3C00, nvm()[0x12] & ~0x3C00);

  // AmbriH keeps the field one lower, in bits 10-12, with bit 9 for 16-bit
  // addressing.
  adapter()->MacType = NAL_AMBRIH;
  ASSERT_EQ(_NalAmbriComputeEepromSizeWord(handle(), &word, nullptr, 0), NAL_SUCCESS);
  EXPECT_EQ((word >> 10) & 0x7, 3u);
  EXPECT_EQ(word & 0x200, 0x200u);
}

// An older model tries Microwire addressing first: on an SPI part those
// trials misaddress their test writes, which must be undone as well.
s32 GuessMicrowireSmall(struct ambr_hw* hw) {
  hw->nvm.type = ambr_nvm_eeprom_microwire;
  hw->nvm.address_bits = 6;
  hw->nvm.word_size = 64;
  hw->nvm.opcode_bits = 3;
  hw->nvm.delay_usec = 50;
  return AMBR_SUCCESS;
}

TEST_F(AmbriNvmModuleTest, FailedTrialsUnderWrongAddressingLeaveNoTrace) {
  StartMachine(nlohmann::json{{"device_id", DeviceIdOf(ambr_AmbriG)},
                              {"nvm", "spi"},
                              {"nvm_words", 1024u},
                              {"nvm_address_bits", 16u}});
  std::vector<u16> image(1024);
  for (u32 i = 0; i < 1024; i++) image[i] = static_cast<u16>(0x2000 + i * 5);
  model().LoadNvm(image);
  model().nvm().words()[0x3F] ^= 1;
  ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
  struct ambr_hw* record = hw();
  record->nvm.ops.init_params = GuessMicrowireSmall;
  record->nvm.ops.acquire = ambr_acquire_nvm_generic;
  record->nvm.ops.release = ambr_release_nvm_generic;
  // The generic routines of each interface, as the settings choose.
  record->nvm.ops.read = [](struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
    return hw->nvm.type == ambr_nvm_eeprom_spi ? ambr_read_nvm_spi(hw, offset, words, data)
                                               : ambr_read_nvm_microwire(hw, offset, words, data);
  };
  record->nvm.ops.write = [](struct ambr_hw* hw, u16 offset, u16 words, u16* data) {
    return hw->nvm.type == ambr_nvm_eeprom_spi ? ambr_write_nvm_spi(hw, offset, words, data)
                                               : ambr_write_nvm_microwire(hw, offset, words, data);
  };
  adapter()->EepromInfo = {};
  const std::vector<u16> before = nvm();

  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(adapter()->EepromInfo.Type, 1u);  // SPI
  EXPECT_EQ(hw()->nvm.address_bits, 16u);
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(nvm(), before);
}

TEST_F(AmbriNvmModuleTest, LockedWord12OnASmallPartFailsWithoutTouchingTheNvm) {
  StartWithEeprom(512, 16);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  const std::vector<u16> before = nvm();
  EXPECT_EQ(_NalAmbriWriteWord12(handle(), 0x4C11, size), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(nvm(), before);
}

TEST_F(AmbriNvmModuleTest, Word12PatchGivesBackEveryBorrowedWordEvenOnFirmwareTimeout) {
  StartWithEeprom(1024, 16);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  ASSERT_EQ(size, 1024u);
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  const std::vector<u16> before = nvm();

  // The firmware never releases its semaphore.
  regs().Poke(AMBR_FWSM, 1);
  EXPECT_EQ(_NalAmbriWriteWord12(handle(), 0x4C11, size), NAL_WRITE_EEPROM_SIZE_FAILED);
  EXPECT_EQ(nvm(), before);

  // It does: the borrowed words come back and the checksum stays valid.
  regs().Poke(AMBR_FWSM, 0);
  ASSERT_EQ(_NalAmbriWriteWord12(handle(), 0x4C11, size), NAL_SUCCESS);
  for (u32 i = 512; i < 580; i++) EXPECT_EQ(nvm()[i], before[i]) << i;
  EXPECT_EQ(nvm()[0xF8], before[0xF8]);
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

TEST(AmbriImageBlockTest, ChecksumWordMakesTheBlockSumToTheSignature) {
  u8 block[128] = {};
  for (u32 i = 0; i < 126; i++) block[i] = static_cast<u8>(i * 3);
  ASSERT_EQ(_NalAmbriUpdateImageBlockChecksum(block), NAL_SUCCESS);
  u16 sum = 0;
  for (u32 i = 0; i < 64; i++) sum = static_cast<u16>(sum + (block[2 * i] | block[2 * i + 1] << 8));
  EXPECT_EQ(sum, AMBR_NVM_SUM);
}

}  // namespace
}  // namespace ambrimodule

namespace ambrimodule {
namespace {

// AmbriK's hardware reads and writes the EEPROM through EERD and EEWR with
// the addressing EECD bits 15-16 name (bit 15 8-bit, bit 16 16-bit), which
// every reset takes from the board's strap; the other form reaches the wrong
// bytes. Detection, and the hardware reset after every reset, put EECD to
// the addressing found, so the words read are the part's: after the open
// with the strap the board starts with, and after a reset that loads the
// other form.
class AmbriEecdAddressingTest : public AmbriModuleTest {};

TEST_F(AmbriEecdAddressingTest, EecdTakesThePartsAddressingAndWordsReadRight) {
  struct Case {
    u32 words, address_bits, strap;
  };
  const Case cases[] = {{1024, 16, 8}, {1024, 16, 16}, {256, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.address_bits << "-bit part, " << c.strap << "-bit strap");
    StartMachine(nlohmann::json{{"device_id", DeviceIdOf(ambr_AmbriK)},
                                {"nvm", "spi"},
                                {"nvm_words", c.words},
                                {"nvm_address_bits", c.address_bits},
                                {"nvm_addressing_strap", c.strap}});
    std::vector<u16> image(c.words);
    for (u32 i = 0; i < c.words; i++) image[i] = static_cast<u16>(0x1000 + i * 7);
    model().LoadNvm(image);
    const std::vector<u16> before = model().nvm().words();
    ASSERT_EQ(Open(NAL_AMBRI_INIT_NVM_ACCESS), NAL_SUCCESS);
    const u32 addressing = c.address_bits == 16 ? 1u << 16 : 1u << 15;
    const auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      u32 size = 0;
      ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
      EXPECT_EQ(NalReadMacRegister32Value(handle(), AMBR_EECD) & 0x18000, addressing);
      for (const u32 word : {0x00u, 0x12u, 0x3Fu, 0x80u, c.words - 1}) {
        u16 value = 0;
        ASSERT_EQ(NalReadShadowRam16(handle(), word, &value), NAL_SUCCESS);
        EXPECT_EQ(value, before[word]) << word;
      }
      EXPECT_EQ(model().nvm().words(), before);
    };
    check("after the open");
    model().server().SetAddressingStrap(c.address_bits == 16 ? 8 : 16);
    ASSERT_EQ(NalResetAdapter(handle()), NAL_SUCCESS);
    check("after a reset with the other form strapped");
    CloseMachine();
  }
}

}  // namespace
}  // namespace ambrimodule
