// DovraD, DovraE and DovraF: the shadow RAM through the firmware's host
// interface (single and buffered reads across the 512-word commands, a
// refused read, writes, the commit to flash), the checksum of the device
// and of images with the pointer-walked sections, validation, update and
// the protected-block table.
#include <numeric>
#include <vector>

#include "dovra_DovraDef_fw.h"
#include "dovra_fixture.h"
#include "sim/models/dovra_nvm.h"

namespace dovra_DovraD_nvm_test {
namespace {

using dovratest::DovraTest;
namespace ids = nalids::dovra;

constexpr u8 kRead = 0x31, kWrite = 0x33, kCommit = 0x36;

class DovraDNvmTest : public DovraTest {
 protected:
  // A record of the MAC type with the shadow-RAM operations of these
  // models and the DovraC semaphore they share.
  void Start(u16 device_id = ids::kDCopper[0], const nlohmann::json& extra = {}) {
    nlohmann::json params = extra.is_object() ? extra : nlohmann::json::object();
    params["device_id"] = device_id;
    StartMachine(params);
    for (u32 p = 0; p < model().ports(); p++) Install(p);
  }
  void Install(u32 p) {
    InstallGeneric(p);
    struct dovra_hw* h = hw(p);
    h->mac.ops.acquire_swfw_sync = dovra_acquire_swfw_sync_DovraC;
    h->mac.ops.release_swfw_sync = dovra_release_swfw_sync_DovraC;
    struct dovra_eeprom_ops& e = h->eeprom.ops;
    e.init_params = h->mac.type == dovra_mac_DovraD ? dovra_init_eeprom_params_DovraD
                                                    : dovra_init_eeprom_params_DovraC;
    e.read = dovra_read_ee_hostif_DovraD;
    e.read_buffer = dovra_read_ee_hostif_buffer_DovraD;
    e.write = dovra_write_ee_hostif_DovraD;
    e.write_buffer = dovra_write_ee_hostif_buffer_DovraD;
    e.calc_checksum = dovra_calc_device_checksum_DovraD;
    e.validate_checksum = dovra_validate_eeprom_checksum_DovraD;
    e.update_checksum = dovra_update_eeprom_checksum_DovraD;
    e.get_protected_blocks = dovra_get_protected_blocks_DovraD;
    ASSERT_EQ(e.init_params(h), DOVRA_SUCCESS);
  }
  const std::vector<std::vector<uint8_t>>& Commands(u32 p = 0) { return port(p).host_commands(); }
  // The byte count of a recorded read command.
  static u32 ReadBytes(const std::vector<uint8_t>& c) { return c.at(8) << 8 | c.at(9); }
  static u32 ReadAddress(const std::vector<uint8_t>& c) {
    return c.at(4) << 24 | c.at(5) << 16 | c.at(6) << 8 | c.at(7);
  }
  // An NVM of `words` words, word i = pattern(i).
  void LoadPattern() {
    std::vector<u16> w(model().nvm().size_in_words());
    for (size_t i = 0; i < w.size(); i++) w[i] = static_cast<u16>(0x1000 + 7 * i);
    model().LoadNvm(w);
  }
  u16 Pattern(u32 i) { return static_cast<u16>(0x1000 + 7 * i); }
};

TEST_F(DovraDNvmTest, InitParamsTakeTheSizeFromTheEepromControlRegisterOnce) {
  Start(ids::kDCopper[0], {{"nvm_words", 2048u}});
  EXPECT_EQ(hw()->eeprom.type, dovra_flash);
  EXPECT_EQ(hw()->eeprom.word_size, 2048);
  EXPECT_EQ(hw()->eeprom.semaphore_delay, 10u);
  // Set once: a later call keeps what the first found.
  hw()->eeprom.word_size = 99;
  EXPECT_EQ(dovra_init_eeprom_params_DovraD(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(hw()->eeprom.word_size, 99);
}

TEST_F(DovraDNvmTest, ReadsComeFromTheWindowInChunksOf512Words) {
  Start(ids::kDCopper[0], {{"nvm_words", 2048u}});
  LoadPattern();
  u16 word = 0;
  ASSERT_EQ(dovra_read_eeprom(hw(), 0x123, &word), DOVRA_SUCCESS);
  EXPECT_EQ(word, Pattern(0x123));
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0][0], kRead);
  EXPECT_EQ(ReadAddress(Commands()[0]), 0x246u);  // byte address
  EXPECT_EQ(ReadBytes(Commands()[0]), 2u);

  // 0x201 words: a command of 512 words, then one of a single word whose
  // window word gives only its low half; an odd count of 3 the same.
  for (u16 count : {u16{0x201}, u16{3}, u16{0x400}}) {
    SCOPED_TRACE(count);
    const size_t before = Commands().size();
    std::vector<u16> words(count + 1, 0xEEEE);
    ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 5, count, words.data()), DOVRA_SUCCESS);
    for (u32 i = 0; i < count; i++) ASSERT_EQ(words[i], Pattern(5 + i)) << i;
    EXPECT_EQ(words[count], 0xEEEE);  // nothing past the count
    const u32 chunks = (count + 511) / 512;
    ASSERT_EQ(Commands().size(), before + chunks);
    for (u32 c = 0; c < chunks; c++) {
      const auto& command = Commands()[before + c];
      EXPECT_EQ(ReadAddress(command), 2 * (5 + 512 * c));
      EXPECT_EQ(ReadBytes(command), 2 * std::min<u32>(512, count - 512 * c));
    }
  }
  // Every read gives the NVM and host-interface bits back.
  EXPECT_EQ(model().sw_fw_sync() & 0x401, 0u);
}

TEST_F(DovraDNvmTest, AReadTheFirmwareRefusesFailsAndHandsOutNoWords) {
  Start(ids::kDCopper[0], {{"nvm_words", 512u}});
  LoadPattern();
  // Past the shadow RAM's end: the firmware answers with its refusal, the
  // window still holds the earlier words.
  u16 words[4] = {};
  ASSERT_EQ(dovra_read_eeprom_buffer(hw(), 508, 4, words), DOVRA_SUCCESS);
  u16 word = 0x5A5A;
  EXPECT_EQ(dovra_read_eeprom(hw(), 512, &word), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(word, 0x5A5A);
  std::vector<u16> buffer(600, 0x5A5A);
  EXPECT_EQ(dovra_read_eeprom_buffer(hw(), 0, 600, buffer.data()), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  // The first chunk of 512 arrived, the refused one changed nothing.
  EXPECT_EQ(buffer[511], Pattern(511));
  EXPECT_EQ(buffer[512], 0x5A5A);

  // Any other status of the firmware, and no status at all.
  port().SetHostReplyStatus(0x05);
  EXPECT_EQ(dovra_read_eeprom(hw(), 1, &word), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(word, 0x5A5A);
  port().SetHostReplyStatus(1);
  port().faults().Set("hostif.status_invalid");
  EXPECT_EQ(dovra_read_eeprom(hw(), 1, &word), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(word, 0x5A5A);
  EXPECT_EQ(model().sw_fw_sync() & 0x401, 0u);
}

TEST_F(DovraDNvmTest, WritesReachTheShadowRamAndTheCommitTheFlash) {
  Start(ids::kEKr);
  LoadPattern();
  const std::vector<u16> flash = model().flash();
  ASSERT_EQ(dovra_write_eeprom(hw(), 0x30, 0xBEEF), DOVRA_SUCCESS);
  u16 words[3] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(dovra_write_eeprom_buffer(hw(), 0x100, 3, words), DOVRA_SUCCESS);
  EXPECT_EQ(model().nvm().Read(0x30), 0xBEEF);
  EXPECT_EQ(model().nvm().Read(0x100), 0x1111);
  EXPECT_EQ(model().nvm().Read(0x102), 0x3333);
  // One command per word; the flash keeps its words until the commit.
  size_t writes = 0;
  for (const auto& c : Commands()) writes += c[0] == kWrite;
  EXPECT_EQ(writes, 4u);
  EXPECT_EQ(model().flash(), flash);
  EXPECT_EQ(model().sw_fw_sync() & 0x401, 0u);

  ASSERT_EQ(dovra_update_flash_DovraD(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(Commands().back(), (std::vector<uint8_t>{kCommit, 0, 0, 0xFF}));
  NalDelayMilliseconds(10);
  EXPECT_EQ(model().flash_commits(), 1u);
  EXPECT_EQ(model().flash()[0x30], 0xBEEF);
}

TEST_F(DovraDNvmTest, RefusedWritesAndCommitsAreFailures) {
  Start(ids::kFKr, {{"nvm_words", 512u}});
  LoadPattern();
  // A write past the end; a buffered write stops at its first refusal.
  EXPECT_EQ(dovra_write_eeprom(hw(), 512, 1), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  u16 words[4] = {1, 2, 3, 4};
  EXPECT_EQ(dovra_write_eeprom_buffer(hw(), 510, 4, words), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(model().nvm().Read(510), 1);
  EXPECT_EQ(model().nvm().Read(511), 2);
  size_t writes = 0;
  for (const auto& c : Commands()) writes += c[0] == kWrite;
  EXPECT_EQ(writes, 1u + 3u);  // the fourth word was never sent

  // A commit while another runs, or one answered with another status.
  model().StartForeignCommit();
  EXPECT_EQ(dovra_update_flash_DovraD(hw()), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  NalDelayMilliseconds(10);
  port().SetHostReplyStatus(0x07);
  EXPECT_EQ(dovra_update_flash_DovraD(hw()), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(dovra_write_eeprom(hw(), 3, 3), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_NE(model().nvm().Read(3), 3);
  port().SetHostReplyStatus(1);
  EXPECT_EQ(dovra_update_flash_DovraD(hw()), DOVRA_SUCCESS);
  EXPECT_EQ(model().sw_fw_sync() & 0x401, 0u);
}

TEST_F(DovraDNvmTest, TheNvmSemaphoreHeldElsewhereRefusesEveryAccessBeforeAnyCommand) {
  Start(ids::kDCopper[0]);
  constexpr u32 kSwFwSync = 0x10160;
  u16 words[2] = {};
  using Access = s32 (*)(struct dovra_hw*, u16*);
  const Access accesses[] = {
      [](struct dovra_hw* h, u16* w) { return dovra_read_eeprom(h, 0, w); },
      [](struct dovra_hw* h, u16* w) { return dovra_read_eeprom_buffer(h, 0, 2, w); },
      [](struct dovra_hw* h, u16*) { return dovra_write_eeprom(h, 0, 0); },
      [](struct dovra_hw* h, u16* w) { return dovra_write_eeprom_buffer(h, 0, 1, w); },
      [](struct dovra_hw* h, u16*) { return dovra_calc_checksum_DovraD(h, nullptr, 0); },
  };
  for (const Access access : accesses) {
    // The other port's driver holds the NVM bit.
    dovra_write_reg(hw(1), kSwFwSync, DOVRA_GSSR_EEP_SM);
    EXPECT_EQ(access(hw(), words), DOVRA_ERR_SWFW_SYNC);
  }
  // Reads hold the host-interface bit too, across command and window.
  for (const Access access : {accesses[0], accesses[1]}) {
    dovra_write_reg(hw(1), kSwFwSync, DOVRA_GSSR_SW_MNG_SM);
    EXPECT_EQ(access(hw(), words), DOVRA_ERR_SWFW_SYNC);
  }
  EXPECT_TRUE(Commands().empty());
}

// The update reads word 0, computes the checksum, writes it and commits:
// each failure ends it there and is its result.
TEST_F(DovraDNvmTest, AnUpdateStopsAtItsFirstFailure) {
  Start(ids::kDCopper[0], {{"nvm_words", 1024u}});
  // Word 0 not read: nothing else is asked.
  port().SetHostReplyStatus(0x05);
  EXPECT_EQ(dovra_update_eeprom_checksum_DovraD(hw()), DOVRA_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Commands().size(), 1u);
  port().SetHostReplyStatus(1);
  // A checksum that cannot be computed (a fixed section past the end) is
  // neither written nor committed.
  std::vector<u16> w = model().ConfiguredImage();
  w[0x07] = 1020;
  model().LoadNvm(w);
  EXPECT_EQ(dovra_update_eeprom_checksum_DovraD(hw()), DOVRA_ERR_PARAM);
  for (const auto& c : Commands()) EXPECT_EQ(c[0], kRead);
  // The write refused: no commit.
  w[0x07] = 0;
  model().LoadNvm(w);
  hw()->mac.ops.acquire_swfw_sync = [](struct dovra_hw* h, u32 mask) {
    return mask == DOVRA_GSSR_EEP_SM ? DOVRA_ERR_SWFW_SYNC : dovra_acquire_swfw_sync_DovraC(h, mask);
  };
  EXPECT_EQ(dovra_update_eeprom_checksum_DovraD(hw()), DOVRA_ERR_SWFW_SYNC);
  for (const auto& c : Commands()) EXPECT_EQ(c[0], kRead);
}

// A self-sized section longer than one chunk: its last chunk asks for the
// words still to add only, so a section that ends near the shadow RAM's
// end is read without a refused read past it.
TEST_F(DovraDNvmTest, TheLastChunkOfASectionReadsOnlyTheWordsLeft) {
  Start(ids::kDCopper[0], {{"nvm_words", 1024u}});
  std::vector<u16> w(1024, 0);
  w[0x02] = 752;
  w[752] = 260;  // words 753 to 1012
  for (u32 i = 1; i <= 260; i++) w[752 + i] = static_cast<u16>(i);
  w[0x3F] = sim::dovra::NvmChecksumDovraD(w);
  model().LoadNvm(w);
  ASSERT_EQ(dovra_calc_checksum_DovraD(hw(), nullptr, 0), w[0x3F]);
  ASSERT_GE(Commands().size(), 2u);
  const auto& last = Commands().back();
  EXPECT_EQ(ReadAddress(last), 1008u * 2);
  EXPECT_EQ(ReadBytes(last), 5u * 2);
}

// The checksum of the configured image of every model validates, on either
// port, and the update rewrites a damaged checksum and commits it.
TEST_F(DovraDNvmTest, TheConfiguredNvmValidatesAndAnUpdateRepairsItsChecksum) {
  for (u16 id : {ids::kDCopper[0], ids::kEKr, ids::kFKr}) {
    SCOPED_TRACE(id);
    Start(id);
    for (u32 p = 0; p < 2; p++) {
      u16 computed = 0;
      EXPECT_EQ(dovra_validate_eeprom_checksum(hw(p), &computed), DOVRA_SUCCESS);
      EXPECT_EQ(computed, model().nvm().Read(0x3F));
    }
    const u16 good = model().nvm().Read(0x3F);
    model().nvm().Write(0x3F, static_cast<u16>(good + 1));
    u16 computed = 0;
    EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), &computed), DOVRA_ERR_EEPROM_CHECKSUM);
    EXPECT_EQ(computed, good);  // stored also on a mismatch
    ASSERT_EQ(dovra_update_eeprom_checksum(hw()), DOVRA_SUCCESS);
    EXPECT_EQ(model().nvm().Read(0x3F), good);
    EXPECT_EQ(Commands().back()[0], kCommit);
    NalDelayMilliseconds(10);
    EXPECT_EQ(model().flash()[0x3F], good);
    StopMachine();
  }
}

// A device NVM with each kind of section: the sum follows the pointer rule.
TEST_F(DovraDNvmTest, TheDeviceChecksumWalksEachKindOfSection) {
  Start(ids::kDCopper[0], {{"nvm_words", 1024u}});
  std::vector<u16> w(1024, 0);
  for (u32 i = 0; i < 0x42; i++) w[i] = static_cast<u16>(i);
  for (u32 p = 0x02; p <= 0x0E; p++) w[p] = 0;
  u16 expected = 0;
  for (u32 i = 0; i < 0x42; i++) expected = static_cast<u16>(expected + w[i]);
  const auto section = [&](u16 pointer_word, u16 at, u32 words, u32 first_added, u32 added) {
    w[pointer_word] = at;
    expected = static_cast<u16>(expected + at);  // the pointer word is in the header
    for (u32 i = 0; i < words; i++) w[at + i] = static_cast<u16>(0x100 * pointer_word + i + 1);
    for (u32 i = first_added; i < first_added + added; i++)
      expected = static_cast<u16>(expected + w[at + i]);
  };
  section(0x06, 0x100, 0x30, 0, 0x24);  // fixed 36 words
  section(0x07, 0x140, 0x10, 0, 8);     // fixed 8 words
  section(0x08, 0x150, 0x10, 0, 8);
  // Self-sized: a length of 3 adds the three words after it.
  section(0x02, 0x160, 8, 1, 3);
  w[0x160] = 3;  // the length word itself is not added
  // A section longer than one 256-word chunk.
  w[0x03] = 0x200;
  expected = static_cast<u16>(expected + 0x200);
  w[0x200] = 300;
  for (u32 i = 1; i <= 300; i++) {
    w[0x200 + i] = static_cast<u16>(3 * i);
    expected = static_cast<u16>(expected + 3 * i);
  }
  // A good section within 256 words of the end: only what lies inside the
  // shadow RAM is read.
  w[0x09] = 1000;
  expected = static_cast<u16>(expected + 1000);
  w[1000] = 5;
  for (u32 i = 1; i <= 5; i++) {
    w[1000 + i] = static_cast<u16>(0x700 + i);
    expected = static_cast<u16>(expected + w[1000 + i]);
  }
  // Not followed: 0x04 and 0x05 whatever they hold, a pointer at the size,
  // a section reaching the end, a length of 0xFFFF.
  w[0x04] = 0x100;
  w[0x05] = 0x160;
  w[0x0A] = 1024;
  w[0x0B] = 1020;
  w[1020] = 4;
  w[0x0C] = 0x3F0;
  w[0x3F0] = 0xFFFF;
  for (u16 p : {0x04, 0x05, 0x0A, 0x0B, 0x0C}) expected = static_cast<u16>(expected + w[p]);
  expected = static_cast<u16>(expected - w[0x3F]);
  const u16 checksum = static_cast<u16>(0xBABA - expected);
  w[0x3F] = checksum;
  model().LoadNvm(w);

  EXPECT_EQ(dovra_calc_checksum_DovraD(hw(), nullptr, 0), checksum);
  EXPECT_EQ(dovra_validate_eeprom_checksum(hw(), nullptr), DOVRA_SUCCESS);
  // The model's own rule agrees.
  EXPECT_EQ(sim::dovra::NvmChecksumDovraD(w), checksum);
  // A fixed section running past the shadow RAM's end is not in the NVM.
  w[0x07] = 1020;
  model().LoadNvm(w);
  EXPECT_EQ(dovra_calc_checksum_DovraD(hw(), nullptr, 0), DOVRA_ERR_PARAM);
}

TEST_F(DovraDNvmTest, TheChecksumOfAnImageFollowsTheSameRuleWithinTheImage) {
  Start(ids::kDCopper[0], {{"nvm_words", 1024u}});
  const auto header_sum = [](const std::vector<u16>& w) {
    u16 sum = 0;
    for (u32 i = 0; i < 0x42; i++)
      if (i != 0x3F) sum = static_cast<u16>(sum + w[i]);
    return sum;
  };
  struct Case {
    const char* name;
    u32 image_words;
    std::vector<std::pair<u32, u16>> words;  // {index, value}
    s32 expected;                            // -1: by the header sum plus `extra`
    u16 extra;
  };
  const std::vector<Case> cases = {
      {"no pointers (0 and 0xFFFF)", 0x42, {{0x02, 0xFFFF}, {0x0E, 0xFFFF}}, -1, 0},
      {"0x04 and 0x05 never followed", 0x100, {{0x04, 0x80}, {0x05, 0x80}, {0x80, 2}}, -1, 0},
      {"a pointer at the NVM size", 0x42, {{0x09, 1024}}, -1, 0},
      {"a self-sized length of 3",
       0x100,
       {{0x0A, 0x80}, {0x80, 3}, {0x81, 10}, {0x82, 20}, {0x83, 30}, {0x84, 40}},
       -1,
       60},
      {"a self-sized section reaching the NVM size", 1024, {{0x0A, 1000}, {1000, 24}}, -1, 0},
      {"an image shorter than the header", 0x41, {}, DOVRA_ERR_PARAM, 0},
      {"a pointer past the image", 0x80, {{0x0D, 0x90}}, DOVRA_ERR_PARAM, 0},
      {"a pointer at the image's end", 0x80, {{0x0D, 0x80}}, DOVRA_ERR_PARAM, 0},
      {"a section past the image's end, inside the NVM",
       0x84,
       {{0x0E, 0x80}, {0x80, 4}},
       DOVRA_ERR_PARAM,
       0},
      {"a section ending at the image's last word", 0x85, {{0x0E, 0x80}, {0x80, 4}, {0x84, 9}}, -1,
       9},
      {"fixed 8 words past the image", 0x86, {{0x07, 0x80}}, DOVRA_ERR_PARAM, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u16> image(c.image_words, 0);
    for (u32 i = 0; i < c.image_words && i < 0x42; i++) image[i] = static_cast<u16>(0x11 * i);
    for (u32 p = 0x02; p <= 0x0E && p < c.image_words; p++) image[p] = 0;
    for (const auto& [index, value] : c.words) image[index] = value;
    const s32 result = dovra_calc_checksum_DovraD(hw(), image.data(), static_cast<u32>(image.size()));
    if (c.expected == -1) {
      EXPECT_EQ(result, static_cast<u16>(0xBABA - header_sum(image) - c.extra));
    } else {
      EXPECT_EQ(result, c.expected);
    }
  }
  // An image is read from memory only: the device was not asked.
  EXPECT_TRUE(Commands().empty());
}

TEST_F(DovraDNvmTest, TheProtectedBlockTableHas31RowsSelectedByKind) {
  Start(ids::kDCopper[0]);
  // A signed block, so that every row has its block.
  model().nvm().Write(0x20, 0x1F0);
  model().nvm().Write(0x1F0, DOVRA_PROTECTED_SIGNED_MARKER);
  u16 count = 0;
  ASSERT_EQ(dovra_get_protected_blocks(hw(), nullptr, &count, 0xFFFFFFFF, nullptr, 0),
            DOVRA_SUCCESS);
  EXPECT_EQ(count, 31);
  EXPECT_EQ(dovra_get_protected_blocks_DovraD(hw(), nullptr, nullptr, 0xFFFFFFFF, nullptr, 0),
            DOVRA_ERR_INVALID_ARGUMENT);
  // The rows of kind 0x8000, in table order.
  struct dovra_protected_block blocks[4] = {};
  count = 4;
  ASSERT_EQ(dovra_get_protected_blocks(hw(), blocks, &count, 0x8000, nullptr, 0), DOVRA_SUCCESS);
  ASSERT_EQ(count, 4);
  const u32 expected[4][4] = {{0x07, 2, 1, 0x0008}, {0x08, 2, 1, 0x0008}, {0x07, 0, 2, 0xFFFF},
                              {0x08, 0, 2, 0xFFFF}};
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(blocks[i].word_offset, expected[i][0]);
    EXPECT_EQ(blocks[i].offset, expected[i][1]);
    EXPECT_EQ(blocks[i].size, expected[i][2]);
    EXPECT_EQ(blocks[i].mask, expected[i][3]);
    EXPECT_EQ(blocks[i].is_pointer, 1u);
  }
  count = 0;
  ASSERT_EQ(dovra_get_protected_blocks(hw(), nullptr, &count, 0x20, nullptr, 0), DOVRA_SUCCESS);
  EXPECT_EQ(count, 9);
}

}  // namespace
}  // namespace dovra_DovraD_nvm_test
