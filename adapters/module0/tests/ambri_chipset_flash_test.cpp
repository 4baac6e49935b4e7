// The platform flash of AmbriO to AmbriX against the model's flash window:
// reads and writes of each width, the cycle retries and their bounds, the
// faults of the controller, the valid-bank detection, the bank erase, the
// NVM shadow with its commit, the checksum marker, the LED default and the
// software flag.
#include <gmock/gmock.h>

#include <vector>

#include "ambri_chipset_fixture.h"

namespace ambri_chipset_flash_test {
namespace {

using ::testing::HasSubstr;
using namespace ambrichipsettest;
using Cycle = sim::ambri::ChipsetPart::Cycle;

class FlashTest : public ChipsetTest {
 protected:
  // The group's board with its NVM set up (bank size and base from the
  // region).
  void StartNvm(ambr_mac_type type, nlohmann::json params = nlohmann::json::object()) {
    StartChipset(type, std::move(params));
    ASSERT_EQ(ambr_init_nvm_params_AmbriO(hw()), AMBR_SUCCESS);
    reloads_ = 0;
    hw()->nvm.ops.reload = [](struct ambr_hw*) { reloads_++; };
    chipset().TakeCycles();
  }
  std::vector<Cycle> Cycles() { return chipset().TakeCycles(); }
  static int CountKind(const std::vector<Cycle>& cycles, u32 kind) {
    int n = 0;
    for (const Cycle& c : cycles) n += c.kind == kind;
    return n;
  }
  u32 BankBytes() { return chipset().bank_bytes(); }
  static inline int reloads_ = 0;  // the NVM reloads asked for
};

// ---- Cycles of each width ----

TEST_F(FlashTest, ByteWordAndDwordReadsTakeTheirWidthOfTheBank) {
  StartNvm(ambr_AmbriQ);
  chipset().SetBankWord(0, 0x20, 0xBEEF);
  u8 byte = 0;
  ASSERT_EQ(ambr_read_flash_byte_AmbriO(hw(), 0x41, &byte), AMBR_SUCCESS);
  EXPECT_EQ(byte, 0xBE);
  u16 word = 0;
  ASSERT_EQ(ambr_read_flash_word_AmbriO(hw(), 0x20, &word), AMBR_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
  std::vector<Cycle> cycles = Cycles();
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_EQ(cycles[0].bytes, 1u);
  EXPECT_EQ(cycles[1].bytes, 2u);
  // The dword read belongs to AmbriU and later.
  u32 dword = 0;
  EXPECT_EQ(ambr_read_flash_dword_AmbriO(hw(), 0x20, &dword), AMBR_ERR_NVM);
  EXPECT_TRUE(Cycles().empty());
}

// A one-byte cycle fills only the low byte of the data register: the
// byte read is taken alone, not with what an earlier cycle left above it.
TEST_F(FlashTest, AByteReadTakesOnlyTheByteRead) {
  StartNvm(ambr_AmbriQ);
  chipset().SetBankWord(0, 0x20, 0xBEEF);
  chipset().SetBankWord(0, 0x21, 0x0012);
  u16 data = 0;
  ASSERT_EQ(ambr_read_flash_data_AmbriO(hw(), 0x40, 2, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0xBEEF);
  ASSERT_EQ(ambr_read_flash_data_AmbriO(hw(), 0x42, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x0012);
}

TEST_F(FlashTest, AmbriUReadsDwordsAndRefusesNarrowerAccess) {
  StartNvm(ambr_AmbriU);
  EXPECT_EQ(hw()->flash_address, hw()->hw_addr + AMBR_FLASH_WINDOW_IN_REGISTERS);
  chipset().SetBankWord(0, 0x21, 0x1234);
  chipset().SetBankWord(0, 0x22, 0x5678);
  u32 dword = 0;
  // The word offset need not be even.
  ASSERT_EQ(ambr_read_flash_dword_AmbriO(hw(), 0x21, &dword), AMBR_SUCCESS);
  EXPECT_EQ(dword, 0x56781234u);
  // A word read goes through the dword window's 32-bit control writes.
  u16 word = 0;
  ASSERT_EQ(ambr_read_flash_word_AmbriO(hw(), 0x22, &word), AMBR_SUCCESS);
  EXPECT_EQ(word, 0x5678);
  Cycles();
  u8 byte = 0;
  EXPECT_EQ(ambr_read_flash_byte_AmbriO(hw(), 0, &byte), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_write_flash_byte_AmbriO(hw(), 0x100, 0), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_write_flash_word_AmbriO(hw(), 0x100, 0), AMBR_ERR_NVM);
  EXPECT_TRUE(Cycles().empty());
  ASSERT_EQ(ambr_retry_write_flash_dword_AmbriO(hw(), 0x80, 0x00A500A5), AMBR_SUCCESS);
  EXPECT_EQ(chipset().BankWord(0, 0x80), 0x00A5);
  EXPECT_EQ(chipset().BankWord(0, 0x81), 0x00A5);
}

TEST_F(FlashTest, OffsetsBeyondTheLinearMaskAreRefusedBeforeAnyCycle) {
  StartNvm(ambr_AmbriQ);
  u16 data = 0;
  EXPECT_EQ(ambr_read_flash_data_AmbriO(hw(), 0x01000000, 1, &data), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_read_flash_data_AmbriO(hw(), 0, 3, &data), AMBR_ERR_NVM);
  EXPECT_TRUE(Cycles().empty());
  // 0x00FFFFFF is a cycle's address (outside this region: the cycle fails).
  EXPECT_EQ(ambr_read_flash_data_AmbriO(hw(), 0x00FFFFFF, 1, &data), AMBR_ERR_NVM);
  std::vector<Cycle> cycles = Cycles();
  ASSERT_FALSE(cycles.empty());
  EXPECT_EQ(cycles[0].address, 0x00FFFFFFu);
  EXPECT_TRUE(cycles[0].error);
}

TEST_F(FlashTest, CycleErrorsAreRetriedUpToElevenAttempts) {
  StartNvm(ambr_AmbriR);
  chipset().SetBankWord(0, 5, 0x0A0B);
  struct Case {
    u32 failing;
    s32 status;
    size_t cycles;
  };
  for (const Case& c :
       {Case{3, AMBR_SUCCESS, 4}, Case{10, AMBR_SUCCESS, 11}, Case{11, AMBR_ERR_NVM, 11}}) {
    SCOPED_TRACE(c.failing);
    model().faults().Set("chipset.fail_next_cycles", c.failing);
    u16 word = 0;
    EXPECT_EQ(ambr_read_flash_word_AmbriO(hw(), 5, &word), c.status);
    if (c.status == AMBR_SUCCESS) {
      EXPECT_EQ(word, 0x0A0B);
    }
    EXPECT_EQ(Cycles().size(), c.cycles);
    model().faults().Clear("chipset.fail_next_cycles");
  }
}

TEST_F(FlashTest, ByteWriteRetriesAHundredTimesAfterTheFirstWrite) {
  StartNvm(ambr_AmbriQ);
  CaptureDebug();
  model().faults().Set("chipset.fail_next_cycles", 11 * 5);
  EXPECT_EQ(ambr_retry_write_flash_byte_AmbriO(hw(), 0x200, 0x5A), AMBR_SUCCESS);
  EXPECT_EQ(chipset().flash()[chipset().region_base() + 0x200], 0x5A);
  EXPECT_EQ(Cycles().size(), 11u * 5 + 1);
  const std::string log = Debug();
  EXPECT_THAT(log, HasSubstr("Retrying Byte 5A at offset 512"));

  model().faults().Set("chipset.fail_next_cycles", 11 * 101);
  EXPECT_EQ(ambr_retry_write_flash_byte_AmbriO(hw(), 0x201, 0x5A), AMBR_ERR_NVM);
  EXPECT_EQ(Cycles().size(), 11u * 101);
  EXPECT_EQ(chipset().flash()[chipset().region_base() + 0x201], 0xFF);
}

// (A cycle that never completes runs the whole poll bound: its cost is
// measured in the chipset benchmark.)
TEST_F(FlashTest, ControllerFaultsEndTheCycleWithTheirMessage) {
  StartNvm(ambr_AmbriS);
  CaptureDebug();
  chipset().SetDescriptorValid(false);
  u16 word = 0;
  EXPECT_EQ(ambr_read_flash_word_AmbriO(hw(), 0, &word), AMBR_ERR_NVM);
  EXPECT_THAT(Debug(), HasSubstr("Flash descriptor invalid.  SW Sequencing must be used."));
  EXPECT_TRUE(Cycles().empty());
  chipset().SetDescriptorValid(true);
}

// The platform's firmware may be running a cycle of its own: the next
// cycle waits until it has ended (one started meanwhile would collide).
TEST_F(FlashTest, ACycleOfThePlatformIsWaitedFor) {
  StartNvm(ambr_AmbriR);
  chipset().SetBankWord(0, 6, 0x6060);
  const u64 start = NowNs();
  chipset().SetPlatformCycle(50'000'000);
  u16 word = 0;
  ASSERT_EQ(ambr_read_flash_word_AmbriO(hw(), 6, &word), AMBR_SUCCESS);
  EXPECT_EQ(word, 0x6060);
  EXPECT_GE(NowNs() - start, 50'000'000u);
  const std::vector<Cycle> cycles = Cycles();
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_FALSE(cycles[0].error);
}

// Offsets are within the NVM region, wherever it starts in the flash.
TEST_F(FlashTest, OffsetsAreFromTheStartOfTheRegion) {
  StartNvm(ambr_AmbriR, {{"nvm_region_base", 0x10000u}, {"nvm_region_size", 16384u}});
  EXPECT_EQ(hw()->nvm.flash_base_addr, 0x10000u);
  chipset().SetBankWord(0, 0x20, 0xBEEF);
  u16 word = 0;
  ASSERT_EQ(ambr_read_flash_word_AmbriO(hw(), 0x20, &word), AMBR_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
  ASSERT_EQ(ambr_retry_write_flash_byte_AmbriO(hw(), 0x300, 0x5A), AMBR_SUCCESS);
  EXPECT_EQ(chipset().flash()[0x10300], 0x5A);
}

// A region whose limit lies below its base describes no region.
TEST_F(FlashTest, ARegionEndingBeforeItsBaseIsRefused) {
  StartChipset(ambr_AmbriR);
  chipset().window()->Poke(AMBR_FLASH_REGION, 0x00010002);  // limit 1, base 2
  EXPECT_EQ(ambr_init_nvm_params_AmbriO(hw()), AMBR_ERR_CONFIG);
}

// The attempts of a bank erase are shared by its blocks: ten in all.
TEST_F(FlashTest, BankEraseHasTenAttemptsInAll) {
  StartNvm(ambr_AmbriR);
  for (const u32 failing : {9u, 10u}) {
    SCOPED_TRACE(failing);
    model().faults().Set("chipset.fail_next_erases", failing);
    EXPECT_EQ(ambr_erase_flash_bank_AmbriO(hw(), 1), failing < 10 ? AMBR_SUCCESS : AMBR_ERR_NVM);
    model().faults().Clear("chipset.fail_next_cycles");
    Cycles();
  }
}

// A range erase takes whole erase blocks only.
TEST_F(FlashTest, ARangeEraseOfPartOfABlockIsRefused) {
  StartNvm(ambr_AmbriR);
  EXPECT_EQ(ambr_erase_flash_range_AmbriO(hw(), 0x800, 0x1000), AMBR_ERR_NVM);
  EXPECT_EQ(ambr_erase_flash_range_AmbriO(hw(), 0x1000, 0x800), AMBR_ERR_NVM);
  EXPECT_TRUE(Cycles().empty());
  EXPECT_EQ(ambr_erase_flash_range_AmbriO(hw(), 0x1000, 0x1000), AMBR_SUCCESS);
  EXPECT_EQ(Cycles().size(), 1u);
}

// ---- Banks ----

struct BankCase {
  ambr_mac_type type;
  u8 bank0, bank1;
  s32 status;
  u32 bank;
};
class ValidBankTest : public FlashTest, public testing::WithParamInterface<BankCase> {};

TEST_P(ValidBankTest, ValidBankFollowsTheSignatureOfWord13) {
  const BankCase& c = GetParam();
  StartNvm(c.type);
  chipset().SetBankWord(0, 0x13, static_cast<u16>(c.bank0 << 8 | 0x12));
  chipset().SetBankWord(1, 0x13, static_cast<u16>(c.bank1 << 8 | 0x12));
  CaptureDebug();
  u32 bank = 7;
  EXPECT_EQ(ambr_valid_nvm_bank_detect_AmbriO(hw(), &bank), c.status);
  if (c.status == AMBR_SUCCESS) {
    EXPECT_EQ(bank, c.bank);
  }
  if (c.status != AMBR_SUCCESS) {
    EXPECT_THAT(Debug(), HasSubstr("No valid NVM bank present"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signatures, ValidBankTest,
                         testing::Values(BankCase{ambr_AmbriQ, 0xC0, 0x80, AMBR_SUCCESS, 1},
                                         BankCase{ambr_AmbriQ, 0x80, 0x80, AMBR_SUCCESS, 0},
                                         BankCase{ambr_AmbriQ, 0x00, 0x40, AMBR_ERR_NVM, 0},
                                         BankCase{ambr_AmbriV, 0xC0, 0x80, AMBR_SUCCESS, 1},
                                         BankCase{ambr_AmbriV, 0x80, 0x80, AMBR_SUCCESS, 0},
                                         BankCase{ambr_AmbriV, 0x40, 0x00, AMBR_ERR_NVM, 0}));

TEST_F(FlashTest, AmbriOTakesTheBankFromEecdWhenItIsValid) {
  StartNvm(ambr_AmbriO);
  // The model reports bank 0 in EECD (bits 8 and 9 set): the flash
  // signatures are not read.
  chipset().SetBankWord(1, 0x13, 0x8000);
  u32 bank = 7;
  ASSERT_EQ(ambr_valid_nvm_bank_detect_AmbriO(hw(), &bank), AMBR_SUCCESS);
  EXPECT_EQ(bank, 0u);
  EXPECT_TRUE(Cycles().empty());
}

struct EraseCase {
  u32 erase_block;
  u32 region;
  s32 status;
  u32 cycles;
};
class BankEraseTest : public FlashTest, public testing::WithParamInterface<EraseCase> {};

TEST_P(BankEraseTest, BankEraseCoversTheBankInEraseBlocks) {
  const EraseCase& c = GetParam();
  StartNvm(ambr_AmbriR, {{"erase_block", c.erase_block},
                         {"nvm_region_base", 0x10000u},
                         {"nvm_region_size", c.region}});
  const u32 bank1 = chipset().region_base() + BankBytes();
  for (u32 i = 0; i < BankBytes(); i++) chipset().flash()[bank1 + i] = 0x00;
  EXPECT_EQ(ambr_erase_flash_bank_AmbriO(hw(), 1), c.status);
  const std::vector<Cycle> cycles = Cycles();
  ASSERT_EQ(cycles.size(), c.cycles);
  for (u32 j = 0; j < c.cycles; j++) EXPECT_EQ(cycles[j].address, bank1 + j * c.erase_block);
  if (c.status == AMBR_SUCCESS) {
    for (u32 i = 0; i < BankBytes(); i++) ASSERT_EQ(chipset().flash()[bank1 + i], 0xFF) << i;
  }
  EXPECT_EQ(chipset().ValidBank(), 0);
}

// Blocks larger than the bank would wipe the valid bank too: refused.
INSTANTIATE_TEST_SUITE_P(Blocks, BankEraseTest,
                         testing::Values(EraseCase{256, 8192, AMBR_SUCCESS, 16},
                                         EraseCase{4096, 16384, AMBR_SUCCESS, 2},
                                         EraseCase{8192, 16384, AMBR_SUCCESS, 1},
                                         EraseCase{65536, 16384, AMBR_ERR_NVM, 0}));

// ---- NVM shadow and commit ----

TEST_F(FlashTest, NvmRequestsAreBoundedByTheShadow) {
  StartNvm(ambr_AmbriQ);
  ASSERT_EQ(hw()->nvm.word_size, 2048);
  u16 data[2] = {};
  EXPECT_EQ(hw()->nvm.ops.read(hw(), 2046, 2, data), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.ops.read(hw(), 2047, 2, data), AMBR_ERR_NVM);
  EXPECT_EQ(hw()->nvm.ops.read(hw(), 0, 0, data), AMBR_ERR_NVM);
  EXPECT_EQ(hw()->nvm.ops.write(hw(), 2047, 2, data), AMBR_ERR_NVM);
}

TEST_F(FlashTest, SmallBanksBoundTheNvmByTheirSize) {
  // A 4 KiB region holds two banks of 1,024 words.
  StartNvm(ambr_AmbriU, {{"nvm_region_size", 4096u}});
  EXPECT_EQ(hw()->nvm.flash_bank_size, 1024u);
  EXPECT_EQ(hw()->nvm.word_size, 1024);
  u16 data[2] = {};
  EXPECT_EQ(hw()->nvm.ops.read(hw(), 1022, 2, data), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.ops.read(hw(), 1023, 2, data), AMBR_ERR_NVM);
}

TEST_F(FlashTest, AmbriUPairReadsTakeTheRightHalfForAnOddCount) {
  StartNvm(ambr_AmbriW);
  for (u16 n = 0x30; n < 0x36; n++) chipset().SetBankWord(0, n, static_cast<u16>(0x1100 + n));
  u16 data[3] = {};
  ASSERT_EQ(hw()->nvm.ops.read(hw(), 0x31, 3, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 0x1131);
  EXPECT_EQ(data[1], 0x1132);
  EXPECT_EQ(data[2], 0x1133);
  // The last word was a single read of the even-aligned dword at 0x32.
  const std::vector<Cycle> cycles = Cycles();
  ASSERT_EQ(cycles.size(), 3u);  // the bank signature, then two data cycles
  EXPECT_EQ(cycles[2].address, 2u * 0x32);
}

TEST_F(FlashTest, AmbriUPairReadsTakeEachWordFromTheShadowWhenModified) {
  StartNvm(ambr_AmbriW);
  chipset().SetBankWord(0, 0x40, 0x4040);
  chipset().SetBankWord(0, 0x41, 0x4141);
  u16 value = 0x9999;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x41, 1, &value), AMBR_SUCCESS);
  u16 data[2] = {};
  ASSERT_EQ(hw()->nvm.ops.read(hw(), 0x40, 2, data), AMBR_SUCCESS);
  EXPECT_EQ(data[0], 0x4040);
  EXPECT_EQ(data[1], 0x9999);
}

TEST_F(FlashTest, AFullyModifiedShadowIsReadWithoutTheFlash) {
  StartNvm(ambr_AmbriO);
  u16 values[4] = {1, 2, 3, 4};
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x40, 4, values), AMBR_SUCCESS);
  EXPECT_TRUE(Cycles().empty());
  u16 data[4] = {};
  ASSERT_EQ(hw()->nvm.ops.read(hw(), 0x40, 4, data), AMBR_SUCCESS);
  EXPECT_EQ(data[3], 4);
  EXPECT_TRUE(Cycles().empty());  // AmbriO's bank comes from EECD
}

class CommitTest : public FlashTest, public testing::WithParamInterface<ambr_mac_type> {};

TEST_P(CommitTest, CommitMovesTheImageToTheSpareBank) {
  StartNvm(GetParam());
  const u16 before = chipset().BankWord(0, 0x30);
  u16 value = 0x4321;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x50, 1, &value), AMBR_SUCCESS);
  ASSERT_EQ(hw()->nvm.ops.update(hw()), AMBR_SUCCESS);
  EXPECT_EQ(chipset().ValidBank(), 1);
  EXPECT_EQ(chipset().BankWord(1, 0x50), 0x4321);
  EXPECT_EQ(chipset().BankWord(1, 0x30), before);
  EXPECT_EQ(chipset().BankWord(1, 0x13) & 0xC000, 0x8000);
  // The old bank's word 0x13 loses its whole high byte, keeps its low one.
  EXPECT_EQ(chipset().BankWord(0, 0x13), chipset().BankWord(1, 0x13) & 0x00FF);
  EXPECT_EQ(reloads_, 1);
  // The checksum word was updated over the new contents.
  u16 sum = 0;
  for (u16 n = 0; n < 0x40; n++) sum = static_cast<u16>(sum + chipset().BankWord(1, n));
  EXPECT_EQ(sum, 0xBABA);
  for (u32 n = 0; n < AMBR_SHADOW_RAM_WORDS; n++) {
    ASSERT_FALSE(hw()->dev_spec.AmbriO.shadow_ram[n].modified) << n;
  }
  // The next read comes from bank 1.
  u16 data = 0;
  ASSERT_EQ(hw()->nvm.ops.read(hw(), 0x50, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x4321);

  // A second commit moves it back to bank 0.
  value = 0x1111;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x51, 1, &value), AMBR_SUCCESS);
  ASSERT_EQ(hw()->nvm.ops.update(hw()), AMBR_SUCCESS);
  EXPECT_EQ(chipset().ValidBank(), 0);
  EXPECT_EQ(chipset().BankWord(0, 0x50), 0x4321);
  EXPECT_EQ(chipset().BankWord(0, 0x51), 0x1111);
}

TEST_P(CommitTest, ACommitFailingAfterTheEraseKeepsTheOldBankAndTheShadow) {
  StartNvm(GetParam());
  u16 value = 0x4321;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x50, 1, &value), AMBR_SUCCESS);
  // Every write cycle fails: the copy stops at its first word, after the
  // spare bank was erased.
  model().faults().Set("chipset.fail_next_writes", 100000);
  CaptureDebug();
  EXPECT_EQ(hw()->nvm.ops.update(hw()), AMBR_ERR_NVM);
  const std::string log = Debug();
  model().faults().Clear("chipset.fail_next_cycles");
  EXPECT_THAT(log, HasSubstr("Flash commit failed."));
  EXPECT_THAT(log, HasSubstr("NVM update error: -1"));
  EXPECT_EQ(chipset().ValidBank(), 0);
  EXPECT_EQ(chipset().BankWord(1, 0x13), 0xFFFF);
  EXPECT_TRUE(hw()->dev_spec.AmbriO.shadow_ram[0x50].modified);
  EXPECT_EQ(hw()->dev_spec.AmbriO.shadow_ram[0x50].value, 0x4321);
  u16 data = 0;
  ASSERT_EQ(hw()->nvm.ops.read(hw(), 0x50, 1, &data), AMBR_SUCCESS);
  EXPECT_EQ(data, 0x4321);
}

// The new bank carries 11b in word 0x13 while it is filled: a commit that
// fails after that word leaves the old bank the valid one.
TEST_P(CommitTest, ACommitFailingHalfWayLeavesTheNewBankInvalid) {
  StartNvm(GetParam());
  u16 value = 0x4321;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x50, 1, &value), AMBR_SUCCESS);
  ASSERT_EQ(hw()->nvm.ops.update(hw()), AMBR_SUCCESS);
  ASSERT_EQ(chipset().ValidBank(), 1);
  // Bank 0 is filled next: its words from 0x80 on cannot be written.
  const bool dwords = GetParam() >= ambr_AmbriU;
  model().faults().Set("chipset.fail_writes_after", dwords ? 0x40 : 0x100);
  value = 0x1111;
  ASSERT_EQ(hw()->nvm.ops.write(hw(), 0x51, 1, &value), AMBR_SUCCESS);
  EXPECT_EQ(hw()->nvm.ops.update(hw()), AMBR_ERR_NVM);
  model().faults().Clear("chipset.fail_next_cycles");
  EXPECT_EQ(chipset().BankWord(0, 0x13) & 0xC000, 0xC000);
  EXPECT_EQ(chipset().ValidBank(), 1);
  EXPECT_EQ(reloads_, 1);  // the first commit's only
}

INSTANTIATE_TEST_SUITE_P(Paths, CommitTest, testing::Values(ambr_AmbriR, ambr_AmbriV),
                         [](const testing::TestParamInfo<ambr_mac_type>& info) {
                           return info.param == ambr_AmbriR ? std::string("BytePath")
                                                            : std::string("DwordPath");
                         });

struct MarkerCase {
  ambr_mac_type type;
  u16 word, bit;
  bool set;
};
class ValidationTest : public FlashTest, public testing::WithParamInterface<MarkerCase> {};

TEST_P(ValidationTest, ValidationCommitsOnlyWhenTheMarkerBitIsClear) {
  const MarkerCase& c = GetParam();
  StartNvm(c.type);
  const u16 old = chipset().BankWord(0, c.word);
  chipset().SetBankWord(0, c.word, static_cast<u16>(c.set ? old | c.bit : old & ~c.bit));
  // The image's checksum over the word as it stands.
  u16 sum = 0;
  for (u16 n = 0; n < 0x3F; n++) sum = static_cast<u16>(sum + chipset().BankWord(0, n));
  chipset().SetBankWord(0, 0x3F, static_cast<u16>(0xBABA - sum));
  CaptureDebug();
  EXPECT_EQ(hw()->nvm.ops.validate(hw()), AMBR_SUCCESS);
  const std::string log = Debug();
  EXPECT_EQ(chipset().ValidBank(), c.set ? 0 : 1);
  if (!c.set) {
    EXPECT_NE(chipset().BankWord(1, c.word) & c.bit, 0);
    EXPECT_THAT(log, HasSubstr("committing"));
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, ValidationTest,
                         testing::Values(MarkerCase{ambr_AmbriR, 0x19, 0x0040, true},
                                         MarkerCase{ambr_AmbriR, 0x19, 0x0040, false},
                                         MarkerCase{ambr_AmbriT, 0x03, 0x0001, true},
                                         MarkerCase{ambr_AmbriT, 0x03, 0x0001, false},
                                         MarkerCase{ambr_AmbriU, 0x03, 0x0001, false}));

TEST_F(FlashTest, LedDefaultReplacesAnEmptyWord) {
  StartNvm(ambr_AmbriP);
  for (const u16 stored : {u16{0x0000}, u16{0xFFFF}, u16{0x1234}}) {
    chipset().SetBankWord(0, 4, 0xFFFF);
    u16 word = stored;
    ASSERT_EQ(hw()->nvm.ops.write(hw(), 4, 1, &word), AMBR_SUCCESS);
    u16 led = 0;
    EXPECT_EQ(ambr_valid_led_default_AmbriO(hw(), &led), AMBR_SUCCESS);
    EXPECT_EQ(led, stored == 0x1234 ? 0x1234 : 0x1981);
  }
}

// ---- Software flag ----

TEST_F(FlashTest, SoftwareFlagIsTakenAndGivenBack) {
  StartChipset(ambr_AmbriS);
  ASSERT_EQ(ambr_acquire_swflag_AmbriO(hw()), AMBR_SUCCESS);
  EXPECT_NE(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  ambr_release_swflag_AmbriO(hw());
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  CaptureDebug();
  ambr_release_swflag_AmbriO(hw());
  EXPECT_THAT(Debug(), HasSubstr("Semaphore unexpectedly released by sw/fw/hw"));
}

TEST_F(FlashTest, SoftwareFlagHeldOrNotStickingFailsButTheToolVariantsDoNot) {
  StartChipset(ambr_AmbriR);
  chipset().SetSoftwareFlagHeld(true);
  CaptureDebug();
  u64 start = NowNs();
  EXPECT_EQ(ambr_acquire_swflag_AmbriO(hw()), AMBR_ERR_CONFIG);
  EXPECT_GE(NowNs() - start, 100'000'000u);
  EXPECT_THAT(Debug(), HasSubstr("SW has already locked the resource."));
  EXPECT_EQ(ambr_acquire_swflag_AmbriO_bq(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("locked the resource for too long, ignoring"));
  chipset().SetSoftwareFlagHeld(false);
  ambr_release_swflag_AmbriO_bq(hw());

  model().faults().Set("chipset.software_flag_never_sticks");
  EXPECT_EQ(ambr_acquire_swflag_AmbriO(hw()), AMBR_ERR_CONFIG);
  std::string log = Debug();
  EXPECT_THAT(log, HasSubstr("Failed to acquire the semaphore, FW or HW has it: FWSM=0x"));
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  EXPECT_EQ(ambr_acquire_swflag_AmbriO_bq(hw()), AMBR_SUCCESS);
  EXPECT_THAT(Debug(), HasSubstr("Failed to acquire the semaphore. Ignoring anyway"));
  ambr_release_swflag_AmbriO_bq(hw());
  EXPECT_EQ(Reg(AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
}

// A claim granted only after the polls have given up is withdrawn: the
// flag does not turn up set later with nobody holding it.
TEST_F(FlashTest, AClaimTheFlagDidNotTakeInTimeIsWithdrawn) {
  StartChipset(ambr_AmbriR);
  chipset().SetSoftwareFlagGrantDelay(2'000'000'000);
  EXPECT_EQ(ambr_acquire_swflag_AmbriO(hw()), AMBR_ERR_CONFIG);
  NalDelayMilliseconds(2000);
  EXPECT_EQ(ambr_read_reg(hw(), AMBR_EXTCNF_CTRL) & AMBR_EXTCNF_CTRL_SWFLAG, 0u);
  // A claim granted within the polls is taken.
  chipset().SetSoftwareFlagGrantDelay(5'000'000);
  EXPECT_EQ(ambr_acquire_swflag_AmbriO(hw()), AMBR_SUCCESS);
  ambr_release_swflag_AmbriO(hw());
}

}  // namespace
}  // namespace ambri_chipset_flash_test
