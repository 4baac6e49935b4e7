// The identity words of the NVM: the PBA number and string in both storage
// forms, from the NVM and from images; device capabilities, WWN prefixes,
// FCoE boot status and the version record; the SAN address per port.
#include <cstring>
#include <string>
#include <vector>

#include "dovra_fixture.h"

namespace dovra_nvm_id_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

// Every test starts the machine first, then shapes the NVM with the two edit helpers, then calls
// the shared code on hw(). Both helpers start from ConfiguredImage() rather than the words now in
// the NVM, and load the result as a whole image. An edit therefore does not build on the one
// before it, and each call must list all the words its case depends on.
class DovraNvmIdTest : public DovraTest {
 protected:
  // The default for extra is a JSON null, which is swapped for an empty object so that it can take
  // keys. device_id is set last and wins over one in extra.
  void Start(u16 device_id = ids::kBBackplane[0], const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    // An ASSERT in a helper returns from the helper only, so after a failed init the test body
    // still runs on.
    for (u32 p = 0; p < model().ports(); p++) ASSERT_EQ(dovra_init_shared_code(hw(p)), 0);
  }
  void EditNvm(const std::vector<std::pair<u32, u16>>& words) {
    std::vector<uint16_t> image = model().ConfiguredImage();
    for (auto [offset, value] : words) image.at(offset) = value;
    model().LoadNvm(image);
  }
  // A PBA section at 0x100 holding `text` (padded with a zero byte).
  void StringPba(const std::string& text, u16 length_override = 0) {
    std::vector<uint16_t> image = model().ConfiguredImage();
    // Rounds up to whole words, and the stored length also counts its own word: 10 characters give
    // 5 text words and length 6. A length_override of 0 means none, so a stored length of 0 has to
    // be written through EditNvm.
    const u16 words = static_cast<u16>((text.size() + 1) / 2);
    image[0x15] = 0xFAFA;
    image[0x16] = 0x100;
    image[0x100] = length_override != 0 ? length_override : static_cast<u16>(words + 1);
    for (u16 i = 0; i < words; i++) {
      // The first character of each pair goes into the high byte, so "AB" becomes 0x4142.
      const u8 hi = static_cast<u8>(text[2 * i]);
      const u8 lo = 2u * i + 1 < text.size() ? static_cast<u8>(text[2 * i + 1]) : 0;
      image[0x101 + i] = static_cast<u16>(hi << 8 | lo);
    }
    model().LoadNvm(image);
  }
};

TEST_F(DovraNvmIdTest, PbaStoredAsANumber) {
  Start();
  u32 number = 0;
  ASSERT_EQ(dovra_read_pba_num(hw(), &number), DOVRA_SUCCESS);
  EXPECT_EQ(number, 0x12345678u);
  char text[11] = {};
  ASSERT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), sizeof text), DOVRA_SUCCESS);
  // The eight hex digits of the two words split as six, a dash, a fixed 0 and the last two. That
  // makes 10 characters plus the terminator, so 11 bytes are the least that works and 10 are
  // refused below.
  EXPECT_STREQ(text, "123456-078");
  EditNvm({{0x15, 0xABCD}, {0x16, 0xEF9A}});
  ASSERT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), sizeof text), DOVRA_SUCCESS);
  EXPECT_STREQ(text, "ABCDEF-09A");
  EXPECT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), 10), DOVRA_ERR_NO_SPACE);
  EXPECT_EQ(dovra_read_pba_string(hw(), nullptr, 11), DOVRA_ERR_INVALID_ARGUMENT);
  // Starts at a value that is not the answer, so the 0 must come from the call: the number form
  // has no section.
  u16 size = 7;
  ASSERT_EQ(dovra_get_pba_block_size(hw(), nullptr, 0, &size), DOVRA_SUCCESS);
  EXPECT_EQ(size, 0);
  model().faults().Set("nvm.eerd_never_done");
  EXPECT_EQ(dovra_read_pba_num(hw(), &number), DOVRA_ERR_EEPROM);
  EXPECT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), sizeof text),
            DOVRA_ERR_EEPROM);
}

TEST_F(DovraNvmIdTest, PbaStoredAsAString) {
  Start();
  StringPba("G12345-0AB");  // 10 characters: 5 words, length 6
  u32 number = 0;
  EXPECT_EQ(dovra_read_pba_num(hw(), &number), DOVRA_NOT_IMPLEMENTED);
  char text[16];
  // Filled with non-zero bytes so that the string compare passes only if the call writes its own
  // terminator.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), 10), DOVRA_ERR_NO_SPACE);
  ASSERT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), 11), DOVRA_SUCCESS);
  EXPECT_STREQ(text, "G12345-0AB");
  u16 size = 0;
  ASSERT_EQ(dovra_get_pba_block_size(hw(), nullptr, 0, &size), DOVRA_SUCCESS);
  EXPECT_EQ(size, 6);

  // A length of 1 holds no text; 0 and 0xFFFF are no section.
  StringPba("", 1);
  // The length word counts itself, so 1 leaves no text words and one byte for the terminator is
  // enough.
  ASSERT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), 1), DOVRA_SUCCESS);
  EXPECT_STREQ(text, "");
  for (u16 bad : {0x0000, 0xFFFF}) {
    EditNvm({{0x15, 0xFAFA}, {0x16, 0x100}, {0x100, bad}});
    EXPECT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), sizeof text),
              DOVRA_ERR_PBA_SECTION);
    EXPECT_EQ(dovra_get_pba_block_size(hw(), nullptr, 0, &size), DOVRA_ERR_PBA_SECTION);
  }
}

TEST_F(DovraNvmIdTest, RawPbaFromAndToImagesAndTheNvm) {
  Start();
  StringPba("ABCDEF");  // length 4
  std::vector<u16> image = model().ConfiguredImage();
  {
    // Copies the live words, since the section StringPba loaded was added to its own copy of the
    // configured image.
    std::vector<uint16_t> nvm(model().nvm().words().begin(), model().nvm().words().end());
    image = nvm;
  }
  u16 block[8] = {};
  // pba only points at block, so each later read through it lands in this array, and the writes
  // further down send out what the last read left there.
  struct dovra_pba pba = {{0, 0}, block};
  // From the image and from the NVM alike.
  for (u16* source : {image.data(), static_cast<u16*>(nullptr)}) {
    // Cleared on each pass so that the NVM read, chosen by the null source, cannot pass on words
    // left by the image read.
    std::memset(block, 0, sizeof block);
    ASSERT_EQ(dovra_read_pba_raw(hw(), source, static_cast<u32>(image.size()), 8, &pba),
              DOVRA_SUCCESS);
    EXPECT_EQ(pba.word[0], 0xFAFA);
    EXPECT_EQ(pba.word[1], 0x100);
    EXPECT_EQ(block[0], 4);
    EXPECT_EQ(block[1], 0x4142);
    EXPECT_EQ(block[3], 0x4546);
  }
  // A section as long as the caller takes is read; an image must hold more
  // than the section's last word.
  ASSERT_EQ(dovra_read_pba_raw(hw(), image.data(), 0x105, 4, &pba), DOVRA_SUCCESS);
  EXPECT_EQ(block[3], 0x4546);
  // The pointer 0x100 plus the length 4 gives 0x104, and the image size must exceed that sum:
  // 0x105 words pass and 0x104 do not.
  EXPECT_EQ(dovra_read_pba_raw(hw(), image.data(), 0x104, 4, &pba), DOVRA_ERR_PARAM);
  // Refusals: a section longer than the caller takes, no block, small images.
  EXPECT_EQ(dovra_read_pba_raw(hw(), image.data(), static_cast<u32>(image.size()), 3, &pba),
            DOVRA_ERR_PARAM);
  struct dovra_pba no_block = {{0, 0}, nullptr};
  EXPECT_EQ(dovra_read_pba_raw(hw(), image.data(), static_cast<u32>(image.size()), 8, &no_block),
            DOVRA_ERR_PARAM);
  // 0x16 words end at index 0x15, so the pointer word is out of reach. The next size, 0x102,
  // reaches the pointer and the length word but not the end of the section.
  EXPECT_EQ(dovra_read_pba_raw(hw(), image.data(), 0x16, 8, &pba), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_read_pba_raw(hw(), image.data(), 0x102, 8, &pba), DOVRA_ERR_PARAM);
  // The length word itself sits at index 0x100, the first one outside an image of 0x100 words.
  EXPECT_EQ(dovra_get_pba_block_size(hw(), image.data(), 0x100, nullptr), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_read_pba_raw(hw(), nullptr, 0, 8, nullptr), DOVRA_ERR_PARAM);

  // Written into a blank image at another offset, then into the NVM.
  std::vector<u16> blank(512, 0xFFFF);
  // A write takes its target from word[1] and its word count from block[0]. With 0x180 and 4 it
  // fills 0x180 to 0x183 and leaves 0x184 as it was; a size of 0x183 is refused because index
  // 0x183 is outside it.
  pba.word[1] = 0x180;
  ASSERT_EQ(dovra_write_pba_raw(hw(), blank.data(), 512, &pba), DOVRA_SUCCESS);
  EXPECT_EQ(blank[0x15], 0xFAFA);
  EXPECT_EQ(blank[0x16], 0x180);
  EXPECT_EQ(blank[0x180], 4);
  EXPECT_EQ(blank[0x183], 0x4546);
  EXPECT_EQ(blank[0x184], 0xFFFF);
  EXPECT_EQ(dovra_write_pba_raw(hw(), blank.data(), 0x183, &pba), DOVRA_ERR_PARAM);
  ASSERT_EQ(dovra_write_pba_raw(hw(), nullptr, 0, &pba), DOVRA_SUCCESS);
  char text[8] = {};
  ASSERT_EQ(dovra_read_pba_string(hw(), reinterpret_cast<u8*>(text), sizeof text), DOVRA_SUCCESS);
  EXPECT_STREQ(text, "ABCDEF");
  // An image must hold word 0x16: 0x16 words are too few, also for a number.
  std::vector<u16> small(0x17, 0);
  small[0x15] = 0x1234;
  small[0x16] = 0x5678;
  // No block is needed here: word 0x15 holds 0x1234 and not 0xFAFA, so there is no section to
  // copy. The same null block was refused above for the string form.
  struct dovra_pba words = {{0, 0}, nullptr};
  EXPECT_EQ(dovra_read_pba_raw(hw(), small.data(), 0x16, 8, &words), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_get_pba_block_size(hw(), small.data(), 0x16, nullptr), DOVRA_ERR_PARAM);
  EXPECT_EQ(dovra_write_pba_raw(hw(), small.data(), 0x16, &words), DOVRA_ERR_PARAM);
  ASSERT_EQ(dovra_read_pba_raw(hw(), small.data(), 0x17, 8, &words), DOVRA_SUCCESS);
  EXPECT_EQ(words.word[1], 0x5678);
  // A number form writes only the two words.
  struct dovra_pba number = {{0x0102, 0x0304}, nullptr};
  // Overwriting 0xFAFA in word 0x15 also ends the string form, which lets dovra_read_pba_num
  // succeed again.
  ASSERT_EQ(dovra_write_pba_raw(hw(), nullptr, 0, &number), DOVRA_SUCCESS);
  u32 value = 0;
  ASSERT_EQ(dovra_read_pba_num(hw(), &value), DOVRA_SUCCESS);
  EXPECT_EQ(value, 0x01020304u);
}

TEST_F(DovraNvmIdTest, IdentityWords) {
  Start(ids::kBBackplane[0], {{"device_caps", 0x0081u}});
  u16 caps = 0;
  ASSERT_EQ(dovra_get_device_caps(hw(), &caps), DOVRA_SUCCESS);
  EXPECT_EQ(caps, 0x0081);

  // WWN prefixes: absent block, block without the bit, block with it.
  u16 wwnn = 0, wwpn = 0;
  ASSERT_EQ(dovra_get_wwn_prefix(hw(), &wwnn, &wwpn), DOVRA_SUCCESS);
  EXPECT_EQ(wwnn, 0xFFFF);
  EXPECT_EQ(wwpn, 0xFFFF);
  // Word 0x27 points to the block, whose first word must have bit 0 set for the prefixes to count.
  // They lie 7 and 8 words in, at 0x117 and 0x118. Without the bit the call still succeeds and
  // reports 0xFFFF.
  EditNvm({{0x27, 0x110}, {0x110, 0x0000}, {0x117, 0x2001}, {0x118, 0x2002}});
  ASSERT_EQ(dovra_get_wwn_prefix(hw(), &wwnn, &wwpn), DOVRA_SUCCESS);
  EXPECT_EQ(wwnn, 0xFFFF);
  EditNvm({{0x27, 0x110}, {0x110, 0x0001}, {0x117, 0x2001}, {0x118, 0x2002}});
  ASSERT_EQ(dovra_get_wwn_prefix(hw(), &wwnn, &wwpn), DOVRA_SUCCESS);
  EXPECT_EQ(wwnn, 0x2001);
  EXPECT_EQ(wwpn, 0x2002);

  // FCoE boot status.
  struct Case {
    // A status needs bit 0x0020 in word 0x33 and a usable pointer in word 0x17; it is then bit 0
    // of the word pointed to. If either is lacking, the result is 0xFFFF with a success code, not
    // an error.
    u16 caps, pointer, flags, status;
  };
  for (const Case& c : {Case{0x0000, 0x120, 1, 0xFFFF}, Case{0x0020, 0x0000, 1, 0xFFFF},
                        Case{0x0020, 0x120, 1, 1}, Case{0x0020, 0x120, 0, 0}}) {
    EditNvm({{0x33, c.caps}, {0x17, c.pointer}, {0x120, c.flags}});
    u16 bs = 7;
    ASSERT_EQ(dovra_get_fcoe_boot_status(hw(), &bs), DOVRA_SUCCESS);
    EXPECT_EQ(bs, c.status) << c.caps << " " << c.pointer;
  }
  model().faults().Set("nvm.eerd_never_done");
  u16 bs = 0;
  EXPECT_EQ(dovra_get_fcoe_boot_status(hw(), &bs), DOVRA_ERR_EEPROM);
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  (void)naltest::TakeDebugText();
  // Unlike the boot status, a failed read here is not returned as an error, so the printed message
  // is the only sign of it. Its offset 39 is word 0x27 in decimal. The earlier TakeDebugText call
  // discards older text.
  EXPECT_EQ(dovra_get_wwn_prefix(hw(), &wwnn, &wwpn), DOVRA_SUCCESS);
  const std::string printed = naltest::TakeDebugText();
  EXPECT_NE(printed.find("dovra_get_wwn_prefix_generic: eeprom read at offset 39 failed\n"),
            std::string::npos)
      << printed;
  // The checks since the mask was set are EXPECTs, which do not leave the test, so a failure there
  // still reaches this reset.
  NalSetDebugPrintMask(0);
  u16 offset = 0;
  EXPECT_EQ(dovra_get_san_mac_addr_offset(hw(), &offset), DOVRA_ERR_EEPROM);
}

TEST_F(DovraNvmIdTest, VersionRecordByMacType) {
  struct Case {
    u16 device_id;
    bool version_words;  // DovraC and later read 0x18 and 0x19
  };
  for (const Case& c : {Case{ids::kBBackplane[0], false}, Case{ids::kACopper, false},
                        Case{ids::kCCopper[0], true}, Case{ids::kDCopper[0], true}}) {
    SCOPED_TRACE(c.device_id);
    Start(c.device_id);
    EditNvm({{0x18, 0x1234},
             {0x19, 0x5678},
             {0x29, 0x9ABC},
             {0x2A, 0x4321},
             {0x2D, 0x1111},
             {0x2E, 0x8222},
             {0x17, 0x130},
             {0x1B3, 0x0102},
             {0x1B4, 0x0304}});
    struct dovra_nvm_version v;
    // A pattern that matches none of the expected values shows up any field the call fails to set,
    // including those expected to be 0.
    std::memset(&v, 0x55, sizeof v);
    dovra_get_nvm_version(hw(), &v);
    // Bit 15 of word 0x2E is set in 0x8222, so that word is the high half and 0x2D the low one.
    EXPECT_EQ(v.etk_id, 0x82221111u);
    EXPECT_EQ(v.ver3_major, 0x9);
    EXPECT_EQ(v.ver3_id, 0xC);
    EXPECT_EQ(v.nvm_word, 0x4321);
    EXPECT_FALSE(v.oem_valid);
    EXPECT_TRUE(v.or_valid);
    // The two words lie 0x83 and 0x84 past the pointer 0x130. The major is the high byte of
    // 0x0102, the build joins its low byte 02 with the high byte 03 of 0x0304, and the patch is
    // the last byte, 04.
    EXPECT_EQ(v.or_major, 1);
    EXPECT_EQ(v.or_build, 0x0203);
    EXPECT_EQ(v.or_patch, 4);
    if (c.version_words) {
      // A version word splits into a top digit, two middle digits and a last digit: 0x1234 gives
      // 1, 0x23 and 4. DovraA's 0x4321 splits the same way below.
      EXPECT_EQ(v.nvm_major, 0x1);
      EXPECT_EQ(v.nvm_minor, 0x23);
      EXPECT_EQ(v.nvm_id, 0x4);
      EXPECT_EQ(v.ver2_major, 0x5);
      EXPECT_EQ(v.ver2_minor, 0x67);
      EXPECT_EQ(v.ver2_id, 0x8);
    } else if (c.device_id == ids::kACopper) {
      // DovraA's version word is 0x2A.
      EXPECT_EQ(v.nvm_major, 0x4);
      EXPECT_EQ(v.nvm_minor, 0x32);
      EXPECT_EQ(v.nvm_id, 0x1);
    } else {
      // Words 0x18 and 0x19 are filled for this board too, yet the fields must stay 0 because it
      // does not use them.
      EXPECT_EQ(v.nvm_major, 0);
      EXPECT_EQ(v.nvm_minor, 0);
      EXPECT_EQ(v.ver2_major, 0);
      // No PHY on the backplane board: its version reads 0xFFFF.
      EXPECT_EQ(v.phy_fw_major, 0xFF);
    }
    // The ETrack halves swap with bit 15 of word 0x2E clear; no option ROM.
    EditNvm({{0x2D, 0x1111}, {0x2E, 0x0222}, {0x17, 0xFFFF}});
    // v is not refilled between calls, so or_valid must be actively turned off here after being
    // true above.
    dovra_get_nvm_version(hw(), &v);
    EXPECT_EQ(v.etk_id, 0x11110222u);
    EXPECT_FALSE(v.or_valid);
    // Either option-ROM word unset: no version; a low word of 0 alone is one.
    for (const auto& [low, high] : {std::pair<u16, u16>{0x0102, 0xFFFF}, {0xFFFF, 0x0304}}) {
      EditNvm({{0x17, 0x130}, {0x1B3, low}, {0x1B4, high}});
      dovra_get_nvm_version(hw(), &v);
      EXPECT_FALSE(v.or_valid) << std::hex << low << " " << high;
    }
    EditNvm({{0x17, 0x130}, {0x1B3, 0x0000}, {0x1B4, 0x0304}});
    dovra_get_nvm_version(hw(), &v);
    EXPECT_TRUE(v.or_valid);
    EXPECT_EQ(v.or_build, 0x0003);
    EXPECT_EQ(v.or_patch, 4);
    // Words that cannot be read count as 0xFFFF.
    model().faults().Set("nvm.eerd_never_done");
    dovra_get_nvm_version(hw(), &v);
    model().faults().Clear("nvm.eerd_never_done");
    // Two words of 0xFFFF join to 0xFFFFFFFF, and the top digit of 0x29 becomes 0xF. Only two of
    // the four boards are held to this.
    if (c.device_id == ids::kBBackplane[0] || c.device_id == ids::kCCopper[0]) {  // EERD
      EXPECT_EQ(v.etk_id, 0xFFFFFFFFu);
      EXPECT_EQ(v.nvm_word, 0xFFFF);
      EXPECT_EQ(v.ver3_major, 0xF);
    }
    // The next pass starts a machine with another device ID, so this one is shut down first.
    StopMachine();
  }
}

TEST_F(DovraNvmIdTest, APhyWithoutAFirmwareVersionReadsAs0xFFFF) {
  // The firmware-run PHY's boards have no firmware-version slot.
  Start(ids::kF1GT);
  struct dovra_nvm_version v;
  dovra_get_nvm_version(hw(), &v);
  // The reading 0xFFFF is split into bytes, which gives 0xFF for both major and minor.
  EXPECT_EQ(v.phy_fw_major, 0xFF);
  EXPECT_EQ(v.phy_fw_minor, 0xFF);
}

TEST_F(DovraNvmIdTest, SanAddressPerPort) {
  Start();
  for (u32 p = 0; p < 2; p++) {
    u8 san[6] = {};
    ASSERT_EQ(dovra_get_san_mac_addr(hw(p), san), DOVRA_SUCCESS);
    // The expected bytes come from the model for the same port, so an address read from the other
    // port's slot fails if the two differ.
    const auto expected = model().SanAddress(p);
    EXPECT_EQ(std::vector<u8>(san, san + 6), std::vector<u8>(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace dovra_nvm_id_test
