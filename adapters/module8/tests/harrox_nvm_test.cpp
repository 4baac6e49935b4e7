// The Harrox NVM and shadow RAM on the model: reads in sector chunks, the
// access checks, the checksum, writes with their completion, image writes,
// the ETrack id, the NVM version text, pointer words and the PBA text.
#include <cstring>
#include <string>
#include <tuple>

#include "harrox_family.h"

namespace harrox_nvm_test {

using harroxfamily::Board;
using harroxfamily::HarroxTest;
using harroxfamily::kAdminQ;
using harroxfamily::kEeprom;
namespace hx = sim::harrox;

class HarroxNvmTest : public HarroxTest {
 protected:
  // Size code 3 makes a shadow RAM of 512 << 3 = 4096 words, or 8192 bytes. The fixed word offsets
  // in the tests below count on that size, so a new default would move their boundary cases.
  void OpenNvm(unsigned size_code = 3) {
    OpenBoard(kAdminQ | kEeprom, {{"nvm_size_code", size_code}});
  }
};

// Runs the checksum test once for each board in kBoards, with the size code taken from the board,
// so the expected sizes follow the parameter.
class HarroxBoardTest : public HarroxNvmTest, public testing::WithParamInterface<Board> {};

TEST_P(HarroxBoardTest, ChecksumOverTheWholeShadowRam) {
  OpenNvm(GetParam().nvm_size_code);
  u32 size = 0;
  ASSERT_EQ(NalGetShadowRamSize(handle(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, 512u << GetParam().nvm_size_code);
  u16 checksum = 0;
  ASSERT_EQ(NalCalculateShadowRamSwChecksum(handle(), &checksum), NAL_SUCCESS);
  EXPECT_EQ(checksum, model().ExpectedChecksum());
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
  // The reads never run past the shadow RAM's end.
  for (const sim::aq::LoggedCommand& c : Commands(hx::kOpNvmRead)) {
    // The descriptor holds the byte offset at 20 and the byte length at 18, while size counts
    // words, hence the limit of 2 * size.
    EXPECT_LE(c.desc.Get32(20) + c.desc.Get16(18), 2 * size);
  }
  // Flipping one bit of word 0x30 changes the sum but leaves the stored checksum in word 0x3F as
  // it was, so the two no longer agree.
  model().SetWord(0x30, static_cast<uint16_t>(model().Word(0x30) ^ 1));
  EXPECT_EQ(NalVerifyShadowRamSwChecksum(handle()), NAL_EEPROM_ASF_CRC_CALC_FAILED);
  // The mismatch is reported even when the second argument is null.
  EXPECT_EQ(harrox_validate_sr_checksum(hw(), nullptr), HARROX_ERR_NVM_CHECKSUM);
  EXPECT_EQ(harrox_nvm_validate_checksum(hw()), HARROX_ERR_NVM_CHECKSUM);
  // The update writes the word and waits for its completion event.
  model().firmware().ClearLog();
  ASSERT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_SUCCESS);
  EXPECT_EQ(model().Word(0x3F), model().ExpectedChecksum());
  EXPECT_EQ(harrox_nvm_validate_checksum(hw()), HARROX_SUCCESS);
  const auto updates = Commands(hx::kOpNvmUpdate);
  ASSERT_EQ(updates.size(), 1u);
  // Word 0x3F lies at byte 0x3F * 2 = 0x7E.
  EXPECT_EQ(updates[0].desc.Get32(20), 0x7Eu);
  EXPECT_EQ(updates[0].desc.Get8(16) & 1, 1);  // the last command
}

INSTANTIATE_TEST_SUITE_P(Boards, HarroxBoardTest, testing::ValuesIn(harroxfamily::kBoards),
                         naltest::BoardName<Board>);

// A read is split where it crosses a 4096-byte sector. Word 2000 is byte 4000, so the first piece
// takes the 96 bytes (48 words) up to 4096 and the second the other 52 words, 104 bytes. Bit 0 of
// descriptor byte 16 marks the last piece and must stay clear on the first.
TEST_F(HarroxNvmTest, BufferReadsComeInSectorChunks) {
  OpenNvm();
  model().firmware().ClearLog();
  std::vector<u16> words(100);
  ASSERT_EQ(NalReadShadowRamBuffer16(handle(), 2000, 100, words.data()), NAL_SUCCESS);
  const auto reads = Commands(hx::kOpNvmRead);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].desc.Get32(20), 4000u);
  EXPECT_EQ(reads[0].desc.Get16(18), 96);
  EXPECT_EQ(reads[0].desc.Get8(16) & 1, 0);
  EXPECT_EQ(reads[1].desc.Get32(20), 4096u);
  EXPECT_EQ(reads[1].desc.Get16(18), 104);
  EXPECT_EQ(reads[1].desc.Get8(16) & 1, 1);
  for (u32 i = 0; i < 100; i++) EXPECT_EQ(words[i], model().Word(2000 + i)) << i;

  // 4000 + 97 = 4097 is one word past the end. A count of zero is refused with the same status.
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 4000, 97, words.data()), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadShadowRamBuffer16(handle(), 0, 0, words.data()), NAL_INVALID_PARAMETER);
}

// A failing piece of a buffer read: the count is the words of the pieces
// read before it, and its status is the result.
TEST_F(HarroxNvmTest, FailingPieceCountsTheWordsReadBeforeIt) {
  OpenNvm();
  struct Case {
    u16 offset, words;
    unsigned failing;  // which NVM read fails
    u16 count;
  } cases[] = {{2000, 100, 2, 48}, {2000, 100, 1, 0}, {0, 4096, 2, 2048}, {100, 10, 1, 0}};
  // The counts follow from the sector split: 2000+100 fails on its second piece after 48 words,
  // and 0+4096 on its second after a full sector of 2048. A failure on the first piece gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.words << " read " << c.failing);
    std::vector<u16> data(c.words, 0xEEEE);
    // The count goes in as the words wanted and comes back as the words read, so each case passes
    // a fresh copy.
    u16 words = c.words;
    model().faults().Set("nvm.read_fails", c.failing);
    EXPECT_EQ(harrox_read_sr_buf(hw(), c.offset, &words, data.data()), HARROX_ERR_AQ_ERROR);
    EXPECT_EQ(words, c.count);
    for (u16 i = 0; i < c.count; i++) EXPECT_EQ(data[i], model().Word(c.offset + i)) << i;
    model().faults().Clear("nvm.read_fails");
  }
  // Without the fault the same read is whole.
  std::vector<u16> data(100);
  u16 words = 100;
  EXPECT_EQ(harrox_read_sr_buf(hw(), 2000, &words, data.data()), HARROX_SUCCESS);
  EXPECT_EQ(words, 100);
}

// One refusal per limit: 2049 words are more than a 2048-word sector, 2040 + 16 = 2056 crosses a
// sector boundary, 4090 + 8 = 4098 passes the end, and offset 0x1000000 needs more than 24 bits.
TEST_F(HarroxNvmTest, AccessChecksSendNothing) {
  OpenNvm();
  model().firmware().ClearLog();
  std::vector<u16> words(2049);
  EXPECT_EQ(harrox_read_sr_aq(hw(), 0, 2049, words.data(), true), HARROX_ERR_PARAM);
  EXPECT_EQ(harrox_read_sr_aq(hw(), 2040, 16, words.data(), true), HARROX_ERR_PARAM);
  EXPECT_EQ(harrox_read_sr_aq(hw(), 4090, 8, words.data(), true), HARROX_ERR_PARAM);
  EXPECT_EQ(harrox_aq_read_nvm(hw(), 0, 0x1000000, 2, words.data(), true, nullptr),
            HARROX_ERR_PARAM);
  EXPECT_TRUE(Commands(hx::kOpNvmRead).empty());
  // Words 2048 to 4095 fill the second sector exactly and end on the last word, so a read that
  // just meets all the limits is accepted.
  EXPECT_EQ(harrox_read_sr_aq(hw(), 2048, 2048, words.data(), true), HARROX_SUCCESS);
}

TEST_F(HarroxNvmTest, WordReadsAndWrites) {
  OpenNvm();
  u16 value = 0;
  ASSERT_EQ(NalReadShadowRam16(handle(), 0x2D, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  // Offsets run from 0 to 4095, so 4096 is the first one refused, for reads and writes alike.
  EXPECT_EQ(NalReadShadowRam16(handle(), 4096, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 4096, 1), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalWriteShadowRam16(handle(), 0x700, 0xCAFE), NAL_SUCCESS);
  EXPECT_EQ(model().Word(0x700), 0xCAFE);
  // Word 0x18 is read-only: the write gets a status of its own and the old value stays.
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x18, 0x0000), NAL_WRITE_RO_WORD_FAILED);
  EXPECT_EQ(model().Word(0x18), 0x0105);
  // Each operation gives its ownership back.
  EXPECT_FALSE(adapter()->FlashInfo.ReadOwnership);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
  // The NVM held elsewhere for a while: the read waits for it.
  model().HoldNvmElsewhere(50);
  EXPECT_EQ(NalReadShadowRam16(handle(), 0x2E, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x8000);
}

TEST_F(HarroxNvmTest, UnconfirmedWriteTimesOut) {
  OpenNvm();
  // The firmware still accepts the update command, but its completion event never comes, so the
  // wait has to end by its own limit of 80 s.
  model().faults().Set("nvm.no_completion");
  const u64 start = NowNs();
  EXPECT_EQ(NalUpdateShadowRamSwChecksum(handle()), NAL_AQ_COMMAND_FAILED);
  const u64 ms = (NowNs() - start) / 1'000'000;
  EXPECT_GE(ms, 80'000u);
  EXPECT_LT(ms, 80'500u);
  // The ownership must be given back on the failing path too, or it would stay held after the
  // call.
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
}

// Only the completion of the write itself confirms it: an update event of
// another offset, or of another module, is taken and passed over.
TEST_F(HarroxNvmTest, CompletionMustRepeatTheWritesModuleOffsetAndLength) {
  OpenNvm();
  model().faults().Set("nvm.no_completion");
  // The write below is module 0, byte offset 0x700 * 2 = 0xE00, length 2. Each stray event differs
  // from that in one field: offset, module, then length.
  for (const auto& [module, offset, length] :
       {std::tuple{0, 0x1000u, 2}, std::tuple{1, 0xE00u, 2}, std::tuple{0, 0xE00u, 4}}) {
    sim::aq::Event stray;
    stray.desc.set_opcode(hx::kOpNvmUpdate);
    stray.desc.Set8(17, static_cast<uint8_t>(module));
    stray.desc.Set16(18, static_cast<uint16_t>(length));
    stray.desc.Set32(20, offset);
    model().firmware().PostEvent(0, 0, stray);
  }
  // With its own completion held back, the write can succeed only if a stray event is wrongly
  // taken for it.
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x700, 0x1234), NAL_AQ_COMMAND_FAILED);
  model().faults().Clear("nvm.no_completion");
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x700, 0x1234), NAL_SUCCESS);
}

TEST_F(HarroxNvmTest, ImageWriteSkipsReadOnlyWordsAndIsCutToTheSize) {
  OpenNvm();
  // The buffer is 904 words longer than the shadow RAM. Those words must be dropped, which the
  // 8192-byte limit on the updates checks below.
  std::vector<u16> image(5000);
  for (u32 i = 0; i < 4096; i++) image[i] = model().Word(i);
  image[0x18] = 0x0999;  // read-only
  image[0x100 + 3] = 0x4141;
  image[3000] = 0x5151;
  model().firmware().ClearLog();
  ASSERT_EQ(NalWriteShadowRamImage(handle(), image.data(), 5000, FALSE, nullptr), NAL_SUCCESS);
  // The read-only word keeps its value, yet the image write as a whole reports success.
  EXPECT_EQ(model().Word(0x18), 0x0105);
  EXPECT_EQ(model().Word(0x103), 0x4141);
  EXPECT_EQ(model().Word(3000), 0x5151);
  EXPECT_EQ(model().Word(0x3F), model().ExpectedChecksum());
  for (const auto& [offset, length] : model().Updates()) EXPECT_LE(offset + length, 8192u);
  // The first chunk went word by word after the firmware refused it.
  EXPECT_GT(Commands(hx::kOpNvmUpdate).size(), 2048u);
}

TEST_F(HarroxNvmTest, SharedImageWriteSkipsTheWordsItShares) {
  OpenNvm();
  std::vector<u16> current(4096), image(4096);
  // Both buffers start as copies of the model, so the words changed below are the full difference
  // between them.
  for (u32 i = 0; i < 4096; i++) current[i] = image[i] = model().Word(i);
  image[0x18] = 0x0999;  // read-only: the first chunk goes word by word
  image[0x200] = 0x1111;
  image[0x201] = 0x2222;
  model().firmware().ClearLog();
  ASSERT_EQ(NalWriteSharedShadowRamImage(handle(), image.data(), 4096, FALSE, TRUE, current.data()),
            NAL_SUCCESS);
  EXPECT_EQ(model().Word(0x200), 0x1111);
  EXPECT_EQ(model().Word(0x201), 0x2222);
  // The refused chunk, the three words that differ (one read-only), the
  // second chunk whole, the checksum.
  EXPECT_EQ(Commands(hx::kOpNvmUpdate).size(), 6u);
}

TEST_F(HarroxNvmTest, FailedWordWriteIsAWriteFailure) {
  OpenNvm();
  // The fault value packs the opcode in bits 0-15, the return code from bit 16 and the number of
  // answers from bit 32: here one NVM update is answered with code 2.
  model().faults().Set("aq.answer", u64{hx::kOpNvmUpdate} | u64{2} << 16 | u64{1} << 32);
  EXPECT_EQ(NalWriteShadowRam16(handle(), 0x700, 1), NAL_EEPROM_WRITE_FAILED);
  EXPECT_FALSE(adapter()->FlashInfo.WriteOwnership);
}

TEST_F(HarroxNvmTest, ImageWriteNeedsEepromAccess) {
  OpenBoard(kAdminQ);
  std::vector<u16> image(16);
  // The module's routine is called directly, because an open without EEPROM access does not
  // install the shadow-RAM slots.
  EXPECT_EQ(_NalHarroxWriteSharedShadowRamImage(handle(), image.data(), 16, FALSE, FALSE, nullptr),
            NAL_RESOURCE_NOT_AVAILABLE);
}

TEST_F(HarroxNvmTest, ETrackVersionTextAndPointerWords) {
  OpenNvm();
  u32 etrack = 0;
  ASSERT_EQ(NalReadETrackId(handle(), &etrack), NAL_SUCCESS);
  // Word 0x2D holds the low half, 0x1234, and word 0x2E the high half, 0x8000.
  EXPECT_EQ(etrack, 0x80001234u);
  ASSERT_EQ(NalWriteETrackId(handle(), 0x8001ABCD), NAL_SUCCESS);
  EXPECT_EQ(model().Word(0x2D), 0xABCD);
  EXPECT_EQ(model().Word(0x2E), 0x8001);
  // Writing the id changes two words of the shadow RAM, so the call must bring the checksum up to
  // date as well.
  EXPECT_EQ(model().Word(0x3F), model().ExpectedChecksum());
  char text[64] = {};
  ASSERT_EQ(NalGetNvmVersionString(handle(), text), NAL_SUCCESS);
  EXPECT_STREQ(text, "2.05 MAP1.10");
  EXPECT_TRUE(_NalHarroxIsShadowRamPointerWord(handle(), 0x3E));
  EXPECT_FALSE(_NalHarroxIsShadowRamPointerWord(handle(), 0x3F));
  u32 pointers = 0;
  for (u32 w = 0; w < 0x100; w++) pointers += _NalHarroxIsShadowRamPointerWord(handle(), w) ? 1 : 0;
  EXPECT_EQ(pointers, 37u);
}

TEST_F(HarroxNvmTest, PartNumber) {
  OpenNvm();
  struct Row {
    const char* name;
    std::function<void()> prepare;
    u32 size;
    NAL_STATUS status;
    const char* text;
  };
  // The text has 10 characters, so with its ending 0 it needs 11 bytes: a size of 11 just fits and
  // 10 fails. The rows run in order on one open board, and what a row prepares stays in force for
  // the next. That is why the last row clears the flag fault, which would otherwise fail the read
  // before the zero length counts.
  const Row rows[] = {
      {"valid", [] {}, 11, NAL_SUCCESS, "HX1234-001"},
      {"buffer too small", [] {}, 10, NAL_EEPROM_READ_FAILED, nullptr},
      {"invalid flag", [&] { model().faults().Set("nvm.pba_flag_invalid"); }, 32,
       NAL_EEPROM_READ_FAILED, nullptr},
      {"length 0",
       [&] {
         model().faults().Clear("nvm.pba_flag_invalid");
         model().SetWord(hx::kPbaBlock, 0);
       },
       32, NAL_EEPROM_READ_FAILED, nullptr},
  };
  for (const Row& r : rows) {
    r.prepare();
    u8 buffer[40];
    // The fill byte shows up any write past the size given. The buffer has 40 bytes and the
    // largest size is 32, so buffer[r.size] stays inside it.
    std::memset(buffer, 0x7A, sizeof(buffer));
    u32 size = r.size;
    EXPECT_EQ(NalReadPbaString(handle(), buffer, &size), r.status) << r.name;
    if (r.text != nullptr) {
      EXPECT_STREQ(reinterpret_cast<char*>(buffer), r.text);
    }
    // Nothing is written before the buffer or past the size given.
    EXPECT_EQ(buffer[r.size], 0x7A) << r.name;
  }
}

TEST_F(HarroxNvmTest, NvmInitialisationFailsOnAReadFault) {
  OpenNvm();
  // Set after the open, so the fault meets the read of this second initialisation. The error must
  // come back as it is and not be taken for a blank NVM.
  model().faults().Set("aq.answer", (u64{hx::kOpNvmRead}) | (u64{2} << 16) | (u64{1} << 32));
  EXPECT_EQ(harrox_init_nvm(hw()), HARROX_ERR_AQ_ERROR);
  EXPECT_EQ(hw()->nvm.blank_nvm_mode, 0);
}

}  // namespace harrox_nvm_test
