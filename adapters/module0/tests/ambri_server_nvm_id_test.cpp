// The NVM identity data: the PBA in its number and text forms, its raw
// copy to and from images, and the version record per MAC type.
#include <gmock/gmock.h>

#include <cstring>

#include "ambri_server_fixture.h"

namespace ambri_server_nvm_id_test {
namespace {

using ::testing::HasSubstr;
using namespace ambriservertest;

// Checks how the PBA and the version record are decoded from NVM words, which the tests write
// straight into the model through words(). Word 8 decides the PBA form: the text mark makes word 9
// the offset of a block, and otherwise words 8 and 9 hold the number itself. Text() builds the
// block form, while the raw tests copy blocks between a buffer and either an image or the NVM.
// FwVersionTest reuses the same set-up and changes the MAC type for each case.
class NvmIdTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Start(AMBR_DEV_ID_AMBRII_SERDES_A);
    ASSERT_EQ(InitFuncs(), AMBR_SUCCESS);
  }
  std::vector<u16>& words() { return model().nvm().words(); }
  // The block's first word is its length in words, counting itself, and the characters follow two
  // to a word, high byte first. "G123-0" gives 4, 0x4731, 0x3233, 0x2D30. The text needs an even
  // length, because n / 2 drops an odd last character.
  void Text(const char* text, u16 at = 0x40) {
    const size_t n = std::strlen(text);
    words()[8] = AMBR_NVM_PBA_TEXT_MARK;
    words()[9] = at;
    words()[at] = static_cast<u16>(n / 2 + 1);
    for (size_t i = 0; i < n / 2; i++) {
      words()[at + 1 + i] = static_cast<u16>(text[2 * i] << 8 | text[2 * i + 1]);
    }
  }
};

TEST_F(NvmIdTest, HexFormIsANumberAndATenCharacterString) {
  words()[8] = 0x1234;
  words()[9] = 0x5678;
  u32 number = 0;
  ASSERT_EQ(ambr_read_pba_num(hw(), &number), AMBR_SUCCESS);
  EXPECT_EQ(number, 0x12345678u);
  u32 length = 0;
  ASSERT_EQ(ambr_read_pba_length(hw(), &length), AMBR_SUCCESS);
  EXPECT_EQ(length, 11u);
  u8 text[11];
  // Fills the buffer with non-zero bytes, so the string compare passes only if the routine writes
  // the terminator itself.
  std::memset(text, 0x55, sizeof(text));
  ASSERT_EQ(ambr_read_pba_string(hw(), text, sizeof(text)), AMBR_SUCCESS);
  // The first six digits come before the dash, and a 0 is put in front of the last two: 1234 5678
  // becomes 123456-078. With the terminator that makes the 11 bytes reported above.
  EXPECT_STREQ(reinterpret_cast<char*>(text), "123456-078");
  words()[8] = 0xABCD;
  words()[9] = 0xEF09;
  ASSERT_EQ(ambr_read_pba_string(hw(), text, sizeof(text)), AMBR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ABCDEF-009");
  // Too small: the positive status the adapter module answers with 11.
  EXPECT_EQ(ambr_read_pba_string(hw(), text, 10), AMBR_PBA_BUFFER_TOO_SMALL);
}

TEST_F(NvmIdTest, TextFormIsReadFromItsBlock) {
  Text("G123-0");
  u32 length = 0;
  ASSERT_EQ(ambr_read_pba_length(hw(), &length), AMBR_SUCCESS);
  // Four block words less the length word hold six characters, and the terminator makes seven. A
  // buffer of 6 is refused with an error status, unlike the positive status of the hex form.
  EXPECT_EQ(length, 7u);
  u8 text[7];
  ASSERT_EQ(ambr_read_pba_string(hw(), text, sizeof(text)), AMBR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "G123-0");
  EXPECT_EQ(ambr_read_pba_string(hw(), text, 6), AMBR_ERR_NO_SPACE);
  u32 number = 0;
  EXPECT_EQ(ambr_read_pba_num(hw(), &number), AMBR_ERR_NOT_SUPPORTED);
}

TEST_F(NvmIdTest, BadBlocksAndArgumentsAreRefused) {
  u8 text[32];
  u32 length = 0;
  for (const u16 bad : {u16{0}, u16{0xFFFF}}) {
    Text("G1");
    words()[0x40] = bad;
    EXPECT_EQ(ambr_read_pba_string(hw(), text, sizeof(text)), AMBR_ERR_NVM_PBA_SECTION);
    EXPECT_EQ(ambr_read_pba_length(hw(), &length), AMBR_ERR_NVM_PBA_SECTION);
  }
  // The block length is still 0xFFFF from the loop, so this status shows that the null pointer is
  // caught before the block is judged.
  EXPECT_EQ(ambr_read_pba_string(hw(), nullptr, 32), AMBR_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(ambr_read_pba_length(hw(), nullptr), AMBR_ERR_INVALID_ARGUMENT);
  model().faults().Set("nvm.eerd_never_done");
  CaptureDebug();
  EXPECT_EQ(ambr_read_pba_string(hw(), text, sizeof(text)), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_read_pba_num(hw(), &length), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("NVM Read Error"));
}

TEST_F(NvmIdTest, RawBlockFromAndToAnImage) {
  std::vector<u16> image(0x50, 0xFFFF);
  image[8] = AMBR_NVM_PBA_TEXT_MARK;
  image[9] = 0x40;
  image[0x40] = 3;
  image[0x41] = 0x4731;
  image[0x42] = 0x3233;
  u16 size = 0;
  ASSERT_EQ(ambr_get_pba_block_size(hw(), image.data(), 0x50, &size), AMBR_SUCCESS);
  EXPECT_EQ(size, 3);
  // Nine words end before word 9, and 0x40 words end just before the block's length word at 0x40,
  // so neither image gives a size.
  EXPECT_EQ(ambr_get_pba_block_size(hw(), image.data(), 9, &size), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_get_pba_block_size(hw(), image.data(), 0x40, &size), AMBR_ERR_PARAM);

  u16 block[8] = {};
  struct ambr_pba pba = {{0, 0}, block};
  ASSERT_EQ(ambr_read_pba_raw(hw(), image.data(), 0x50, 8, &pba), AMBR_SUCCESS);
  EXPECT_EQ(pba.word[0], AMBR_NVM_PBA_TEXT_MARK);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[2], 0x3233);
  // The buffer limit of 2 words is below the block length of 3. The image must also be longer than
  // offset plus length: 0x43 words, exactly 0x40 + 3, are refused as well.
  EXPECT_EQ(ambr_read_pba_raw(hw(), image.data(), 0x50, 2, &pba), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_read_pba_raw(hw(), image.data(), 0x43, 8, &pba), AMBR_ERR_PARAM);
  EXPECT_EQ(ambr_read_pba_raw(hw(), image.data(), 0x50, 8, nullptr), AMBR_ERR_PARAM);
  pba.pba_block = nullptr;
  EXPECT_EQ(ambr_read_pba_raw(hw(), image.data(), 0x50, 8, &pba), AMBR_ERR_PARAM);

  // Into another image: words 8 and 9 and the block at its offset.
  std::vector<u16> target(0x50, 0);
  pba.pba_block = block;
  ASSERT_EQ(ambr_write_pba_raw(hw(), target.data(), 0x50, &pba), AMBR_SUCCESS);
  EXPECT_EQ(target[8], AMBR_NVM_PBA_TEXT_MARK);
  EXPECT_EQ(target[0x40], 3);
  EXPECT_EQ(target[0x42], 0x3233);
  EXPECT_EQ(target[0x43], 0);
  EXPECT_EQ(ambr_write_pba_raw(hw(), target.data(), 0x42, &pba), AMBR_ERR_PARAM);
}

TEST_F(NvmIdTest, RawBlockFromAndToTheNvm) {
  Text("AB12");
  u16 block[4] = {};
  struct ambr_pba pba = {{0, 0}, block};
  // A null image selects the adapter's NVM, and the image size of 0 then does not matter.
  ASSERT_EQ(ambr_read_pba_raw(hw(), nullptr, 0, 4, &pba), AMBR_SUCCESS);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[1], 0x4142);

  // Changing word 1 moves the block: the write stores 0x60 in NVM word 9 and puts the block there.
  pba.word[1] = 0x60;
  block[1] = 0x5A5A;
  ASSERT_EQ(ambr_write_pba_raw(hw(), nullptr, 0, &pba), AMBR_SUCCESS);
  EXPECT_EQ(words()[9], 0x60);
  EXPECT_EQ(words()[0x60], 3);
  EXPECT_EQ(words()[0x61], 0x5A5A);

  // The hex form has no block.
  words()[8] = 0x1234;
  pba.pba_block = nullptr;
  // Without a block nothing is copied through pba_block, so null is accepted here, though the text
  // form refuses it.
  ASSERT_EQ(ambr_read_pba_raw(hw(), nullptr, 0, 4, &pba), AMBR_SUCCESS);
  EXPECT_EQ(pba.word[0], 0x1234);
  u16 size = 0xFFFF;
  ASSERT_EQ(ambr_get_pba_block_size(hw(), nullptr, 0, &size), AMBR_SUCCESS);
  EXPECT_EQ(size, 0);
}

struct VersionCase {
  const char* name;
  ambr_mac_type type;
  std::vector<std::pair<u16, u16>> words;
  ambr_nvm_version expected;
};

// GoogleTest finds this overload by its name and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

class FwVersionTest : public NvmIdTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FwVersionTest, Fields) {
  const VersionCase& c = GetParam();
  hw()->mac.type = c.type;
  for (const auto& [word, value] : c.words) words()[word] = value;
  ambr_nvm_version v;
  // Fills the record with 0xAA, so a field that the routine leaves alone cannot pass as an
  // expected 0.
  std::memset(&v, 0xAA, sizeof(v));
  ambr_get_fw_version(hw(), &v);
  const ambr_nvm_version& e = c.expected;
  EXPECT_EQ(v.etrack_id, e.etrack_id);
  EXPECT_EQ(v.image_major, e.image_major);
  EXPECT_EQ(v.image_minor, e.image_minor);
  EXPECT_EQ(v.image_build, e.image_build);
  EXPECT_EQ(v.orom_valid, e.orom_valid);
  // Word 0x3D holds the base of the option ROM version, which lies 0x83 and 0x84 words further on.
  // From base 0x50, words 0xD3 and 0xD4 with 0x0102 and 0x0304 give major 0x01, build 0x0203 and
  // patch 0x04. If one of them is 0xFFFF, orom_valid stays 0.
  EXPECT_EQ(v.orom_major, e.orom_major);
  EXPECT_EQ(v.orom_build, e.orom_build);
  EXPECT_EQ(v.orom_patch, e.orom_patch);
  EXPECT_EQ(v.invm_major, 0);
}

ambr_nvm_version Version(u32 etrack, u16 major, u16 minor, u16 build, u8 orom_valid = 0,
                         u16 orom_major = 0, u16 orom_build = 0, u16 orom_patch = 0) {
  ambr_nvm_version v = {};
  v.etrack_id = etrack;
  v.image_major = major;
  v.image_minor = minor;
  v.image_build = build;
  v.orom_valid = orom_valid;
  v.orom_major = orom_major;
  v.orom_build = orom_build;
  v.orom_patch = orom_patch;
  return v;
}

// Word 5 holds the image version. In the plain AmbriZ case 0x1234 splits into 1, 0x23 and 4, while
// the other decoded cases read the minor digits as decimal, so 0x1234 gives 23 and 0x1034 gives
// 34. The two AmbriZ cases also join words 0x42 and 0x43 in opposite order: 0x1234 in word 0x43
// becomes the low half, 0x8ABC the high half. AmbriI expects zeros although its words are filled.
INSTANTIATE_TEST_SUITE_P(
    Types, FwVersionTest,
    ::testing::Values(
        VersionCase{"AmbriZ_plain",
                    ambr_AmbriZ,
                    {{0x05, 0x1234}, {0x42, 0x00AA}, {0x43, 0x1234}},
                    Version(0x00AA1234, 1, 0x23, 4)},
        VersionCase{"AmbriZ_etrack",
                    ambr_AmbriZ,
                    {{0x05, 0x1234}, {0x42, 0x00AA}, {0x43, 0x8ABC}},
                    Version(0x8ABC00AA, 1, 23, 0)},
        VersionCase{"AmbriAB_minor_low_byte",
                    ambr_AmbriAB,
                    {{0x05, 0x1034}, {0x3D, 0}, {0x42, 1}, {0x43, 0x9000}},
                    Version(0, 1, 34, 0)},
        VersionCase{"AmbriAF_option_rom",
                    ambr_AmbriAF,
                    {{0x05, 0x2010},
                     {0x3D, 0x50},
                     {0xD3, 0x0102},
                     {0xD4, 0x0304},
                     {0x42, 7},
                     {0x43, 0x1234}},
                    Version(0x00071234, 2, 10, 0, 1, 0x01, 0x0203, 0x04)},
        VersionCase{"AmbriAF_option_rom_unwritten",
                    ambr_AmbriAF,
                    {{0x05, 0x2010}, {0x3D, 0x50}, {0xD3, 0x0102}, {0xD4, 0xFFFF}, {0x43, 0x9000}},
                    Version(0, 2, 10, 0)},
        VersionCase{
            "AmbriI_none", ambr_AmbriI, {{0x05, 0x1234}, {0x43, 0x1234}}, Version(0, 0, 0, 0)}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ambri_server_nvm_id_test
