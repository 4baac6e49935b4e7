// Fenra NVM access against the model: set-up and blank mode, both shadow
// RAM read paths (the control register on FenraA, the firmware's read
// command on FenraB) with their bounds, the bounded writes, the NVM lock
// shared by two functions, module data and the checksum.
#include <gtest/gtest.h>

#include <vector>

#include "fenra_family.h"
#include "fenra_nvm.h"
#include "sim/models/fenra_nvm.h"

namespace fenra_nvm_test {
namespace {

using fenrafamily::FenraTest;

struct Case {
  const char* name;
  u16 device_id;
  unsigned functions;
  unsigned size_code;
};
const Case kPaths[] = {
    {"FenraA", nalids::FenraDeviceId(1, 0), 1, 6},
    {"FenraB", nalids::FenraDeviceId(3, 0), 1, 6},
};
const Case kSmall[] = {
    {"FenraA512", nalids::FenraDeviceId(1, 0), 1, 0},
    {"FenraB1024", nalids::FenraDeviceId(3, 0), 1, 1},
};
const Case kTwoFunctions[] = {
    {"FenraA4", nalids::FenraDeviceId(1, 0), 4, 6},
    {"FenraB4", nalids::FenraDeviceId(3, 0), 4, 6},
};

class FenraNvm : public FenraTest, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    FenraTest::SetUp();
    const Case& c = GetParam();
    StartMachine(nlohmann::json{
        {"device_id", c.device_id}, {"functions", c.functions}, {"nvm_size_code", c.size_code}});
    InitFunction(0);
  }
  void InitFunction(unsigned fn) {
    if (hw(fn) == nullptr) OpenFunction(fn);
    // As the module opens an adapter: the shared code (with the NVM
    // information), then the queues.
    ASSERT_EQ(fenra_init_shared_code(hw(fn)), FENRA_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(hw(fn)), FENRA_SUCCESS);
    TakeLog();
  }
  sim::fenra::Nvm& nvm() { return model().shared().nvm; }
  bool aq_path() { return model().is_fenra_b(); }
  // The NVM commands of one opcode in the log since the last call.
  std::vector<sim::aq::LoggedCommand> Taken(u16 opcode) {
    std::vector<sim::aq::LoggedCommand> out;
    for (auto& c : TakeLog()) {
      if (c.desc.opcode() == opcode) out.push_back(c);
    }
    return out;
  }
  u64 NowUs() { return sim::Clock::Get().NowUs(); }
};

class FenraNvmPaths : public FenraNvm {};
class FenraNvmSmall : public FenraNvm {};
class FenraNvmShared : public FenraNvm {};
INSTANTIATE_TEST_SUITE_P(Boards, FenraNvmPaths, testing::ValuesIn(kPaths),
                         naltest::BoardName<Case>);
INSTANTIATE_TEST_SUITE_P(Boards, FenraNvmSmall, testing::ValuesIn(kSmall),
                         naltest::BoardName<Case>);
INSTANTIATE_TEST_SUITE_P(Boards, FenraNvmShared, testing::ValuesIn(kTwoFunctions),
                         naltest::BoardName<Case>);

TEST_P(FenraNvmPaths, SetUpAndBlankMode) {
  EXPECT_EQ(hw()->nvm.sr_size, 32768);
  EXPECT_EQ(hw()->nvm.timeout, 18000u);
  EXPECT_EQ(hw()->nvm.blank_nvm_mode, 0);
  // The version words the queue's initialisation read through this code.
  EXPECT_EQ(hw()->nvm.version, sim::fenra::kNvmVersion);
  EXPECT_EQ(hw()->nvm.eetrack, sim::fenra::kNvmEetrack);
  EXPECT_EQ(hw()->nvm.oem_ver, sim::fenra::kNvmOemVersion);

  model().faults().Set("nvm.blank");
  EXPECT_EQ(fenra_init_nvm(hw()), FENRA_ERR_NVM_BLANK_MODE);
  EXPECT_EQ(hw()->nvm.blank_nvm_mode, 1);
  TakeLog();
  EXPECT_EQ(fenra_acquire_nvm(hw(), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  fenra_release_nvm(hw());
  EXPECT_TRUE(TakeLog().empty()) << "blank mode takes no lock";
}

TEST_P(FenraNvmPaths, ReadsMatchTheShadowRam) {
  for (u16 offset : {0, 0x3F, 0x7FF, 0x800, 32767}) {
    u16 word = 0;
    ASSERT_EQ(fenra_read_nvm_word(hw(), offset, &word), FENRA_SUCCESS) << offset;
    EXPECT_EQ(word, nvm().Word(offset)) << offset;
  }
  std::vector<u16> words(3000);
  u16 count = 3000;
  ASSERT_EQ(fenra_read_nvm_buffer(hw(), 1000, &count, words.data()), FENRA_SUCCESS);
  EXPECT_EQ(count, 3000);
  for (u32 i = 0; i < words.size(); i++) ASSERT_EQ(words[i], nvm().Word(1000 + i)) << i;
  EXPECT_EQ(Taken(FENRA_AQC_OPC_NVM_READ).size(), aq_path() ? 5u + 2u : 0u)
      << "five word reads, then 1048 + 1952 words split at the sector end";

  // Past the end: refused on either path before anything is sent; a buffer
  // read stops at the end with the count of words read.
  u16 word = 0;
  EXPECT_EQ(fenra_read_nvm_word(hw(), 32768, &word),
            aq_path() ? FENRA_ERR_NVM : FENRA_ERR_PARAM);
  EXPECT_TRUE(Taken(FENRA_AQC_OPC_NVM_READ).empty());
  count = 4;
  EXPECT_EQ(fenra_read_nvm_buffer(hw(), 32766, &count, words.data()),
            aq_path() ? FENRA_ERR_NVM : FENRA_ERR_PARAM);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(words[1], nvm().Word(32767));
  EXPECT_EQ(Taken(FENRA_AQC_OPC_NVM_READ).size(), aq_path() ? 1u : 0u);
}

TEST_P(FenraNvmPaths, AqReadSplitsAtTheSectorEnd) {
  std::vector<u16> words(10);
  u16 count = 10;
  ASSERT_EQ(fenra_read_nvm_buffer_aq(hw(), 2044, &count, words.data()), FENRA_SUCCESS);
  EXPECT_EQ(count, 10);
  for (u32 i = 0; i < 10; i++) EXPECT_EQ(words[i], nvm().Word(2044 + i)) << i;
  const auto reads = Taken(FENRA_AQC_OPC_NVM_READ);
  ASSERT_EQ(reads.size(), 2u);
  struct Want {
    u8 last;
    u16 bytes;
    u32 offset;
  };
  const Want want[] = {{0, 8, 4088}, {1, 12, 4096}};
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(reads[i].desc.Get8(16) & 1, want[i].last) << i;
    EXPECT_EQ(reads[i].desc.Get8(17), 0) << "module 0";
    EXPECT_EQ(reads[i].desc.Get16(18), want[i].bytes) << i;
    EXPECT_EQ(reads[i].desc.Get32(20), want[i].offset) << i;
  }
}

TEST_P(FenraNvmPaths, AqWriteBoundsAndRefusals) {
  u16 data[2049] = {};
  struct Bound {
    u32 offset;
    u16 words;
  };
  for (const Bound b : {Bound{2047, 2}, Bound{0, 2049}, Bound{32767, 2}, Bound{0xFFFFFFFF, 2},
                        Bound{0xFFFFFFFE, 2}}) {
    EXPECT_EQ(fenra_write_nvm_aq(hw(), 0, b.offset, b.words, data, true), FENRA_ERR_NVM)
        << b.offset << " " << b.words;
    EXPECT_EQ(fenra_read_nvm_aq(hw(), 0, b.offset, b.words, data, true), FENRA_ERR_NVM)
        << b.offset << " " << b.words;
  }
  EXPECT_TRUE(TakeLog().empty()) << "refused before anything is sent";

  // Without the NVM held for writing the firmware refuses the update.
  const u16 before = nvm().Word(0x1234);
  u16 value = 0x5AA5;
  EXPECT_EQ(__fenra_write_nvm_word(hw(), 0x1234, &value), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(nvm().Word(0x1234), before);
  ASSERT_EQ(fenra_acquire_nvm(hw(), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  ASSERT_EQ(__fenra_write_nvm_word(hw(), 0x1234, &value), FENRA_SUCCESS);
  EXPECT_EQ(nvm().Word(0x1234), 0x5AA5);
  fenra_release_nvm(hw());
}

TEST_P(FenraNvmPaths, ControlRegisterBoundsAndHungController) {
  // A refused offset never reaches the controller: with a hung controller
  // the answer is still the bound's.
  model().faults().Set("nvm.srctl_never_done");
  u16 word = 0;
  EXPECT_EQ(fenra_read_nvm_word_srctl(hw(), 32768, &word), FENRA_ERR_PARAM);
  const u64 start = NowUs();
  EXPECT_EQ(fenra_read_nvm_word_srctl(hw(), 5, &word), FENRA_ERR_TIMEOUT);
  EXPECT_GE(NowUs() - start, 500000u) << "100,000 polls 5 us apart";
  model().faults().Clear("nvm.srctl_never_done");
  u16 words[4] = {};
  u16 count = 4;
  EXPECT_EQ(fenra_read_nvm_buffer_srctl(hw(), 32766, &count, words), FENRA_ERR_PARAM);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(words[1], nvm().Word(32767));
}

TEST_P(FenraNvmPaths, ModuleSections) {
  u16 data[4] = {};
  // Pointer word 0x30: the block at its pointer, its length word, then data.
  const u16 block = sim::fenra::kNvmConfigBlock[0];
  const u16 start = static_cast<u16>(block + nvm().Word(block) + 1);
  ASSERT_EQ(fenra_read_nvm_module_section(hw(), 0x30, 0, 1, 4, data), FENRA_SUCCESS);
  for (u16 i = 0; i < 4; i++) EXPECT_EQ(data[i], nvm().Word(start + i)) << i;
  // Pointer word 0: the shadow RAM from word 0 (the PBA block's size word).
  const u16 pba = sim::fenra::kNvmPbaBlock;
  TakeLog();
  ASSERT_EQ(fenra_read_nvm_module_section(hw(), 0, pba, 0, 4, data), FENRA_SUCCESS);
  for (u16 i = 0; i < 4; i++) EXPECT_EQ(data[i], nvm().Word(pba + nvm().Word(pba) + i)) << i;
  if (aq_path()) {
    // The data is read under the NVM lock: request, the read, release.
    std::vector<u16> opcodes;
    for (auto& c : TakeLog()) opcodes.push_back(c.desc.opcode());
    ASSERT_GE(opcodes.size(), 3u);
    EXPECT_EQ(opcodes[opcodes.size() - 3], FENRA_AQC_OPC_REQUEST_RESOURCE);
    EXPECT_EQ(opcodes[opcodes.size() - 2], FENRA_AQC_OPC_NVM_READ);
    EXPECT_EQ(opcodes.back(), FENRA_AQC_OPC_RELEASE_RESOURCE);
  }

  struct Bad {
    u16 pointer;
    fenra_status status;
  };
  for (const Bad b : {Bad{0xFFFF, FENRA_ERR_BAD_PTR}, Bad{0x7FFF, FENRA_ERR_BAD_PTR},
                      Bad{0x8123, FENRA_ERR_PARAM}}) {
    nvm().SetWord(0x31, b.pointer);
    EXPECT_EQ(fenra_read_nvm_module_section(hw(), 0x31, 0, 0, 4, data), b.status) << b.pointer;
  }
}

TEST_P(FenraNvmPaths, ChecksumComputeStoreAndValidate) {
  u16 checksum = 0;
  ASSERT_EQ(fenra_validate_nvm_checksum(hw(), &checksum), FENRA_SUCCESS);
  EXPECT_EQ(checksum, nvm().Word(sim::fenra::kNvmChecksumWord));
  model().faults().Set("nvm.bad_checksum");
  EXPECT_EQ(fenra_validate_nvm_checksum(hw(), nullptr), FENRA_ERR_NVM_CHECKSUM);
  model().faults().Clear("nvm.bad_checksum");

  // A VPD pointer of 0x1000 skips words 0x1000 to 0x11FF and no others.
  nvm().SetWord(sim::fenra::kNvmVpdPointerWord, 0x1000);
  nvm().FixChecksum();
  nvm().SetWord(0x1000, nvm().Word(0x1000) + 1);
  nvm().SetWord(0x11FF, nvm().Word(0x11FF) + 1);
  EXPECT_EQ(fenra_validate_nvm_checksum(hw(), nullptr), FENRA_SUCCESS);
  nvm().SetWord(0x1200, nvm().Word(0x1200) + 1);
  EXPECT_EQ(fenra_validate_nvm_checksum(hw(), nullptr), FENRA_ERR_NVM_CHECKSUM);

  // Stored again, it validates.
  ASSERT_EQ(fenra_acquire_nvm(hw(), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  ASSERT_EQ(fenra_update_nvm_checksum(hw()), FENRA_SUCCESS);
  fenra_release_nvm(hw());
  EXPECT_EQ(nvm().Word(sim::fenra::kNvmChecksumWord), sim::fenra::NvmChecksum(nvm().Image()));
  EXPECT_EQ(fenra_validate_nvm_checksum(hw(), nullptr), FENRA_SUCCESS);
  const auto updates = Taken(FENRA_AQC_OPC_NVM_UPDATE);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].desc.Get8(16) & 1, 1) << "the store is the last command";
  EXPECT_EQ(updates[0].desc.Get32(20), 2u * sim::fenra::kNvmChecksumWord);

  // A failed read is a checksum failure.
  model().faults().Set("nvm.srctl_never_done");
  if (aq_path()) firmware().AnswerWith(FENRA_AQC_OPC_NVM_READ, 5, 1);
  EXPECT_EQ(fenra_calc_nvm_checksum(hw(), &checksum), FENRA_ERR_NVM_CHECKSUM);
}

// Shadow RAMs smaller than one 2048-word chunk are checksummed over the
// words they have.
TEST_P(FenraNvmSmall, ChecksumOfASmallShadowRam) {
  EXPECT_EQ(hw()->nvm.sr_size, 512u << GetParam().size_code);
  u16 checksum = 0;
  EXPECT_EQ(fenra_validate_nvm_checksum(hw(), &checksum), FENRA_SUCCESS);
  EXPECT_EQ(checksum, nvm().Word(sim::fenra::kNvmChecksumWord));
}

TEST_P(FenraNvmShared, LockSharedByTwoFunctions) {
  InitFunction(1);
  ASSERT_EQ(fenra_acquire_nvm(hw(0), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  EXPECT_NE(hw(0)->nvm.hw_semaphore_timeout, 0u);
  // The second function waits out the first one's hold time.
  const u64 start = NowUs();
  ASSERT_EQ(fenra_acquire_nvm(hw(1), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  EXPECT_GT(NowUs() - start, 10000u) << "granted only once the first hold ran out";
  u16 value = 0x1357;
  EXPECT_EQ(__fenra_write_nvm_word(hw(1), 0x2000, &value), FENRA_SUCCESS);
  EXPECT_EQ(__fenra_write_nvm_word(hw(0), 0x2000, &value), FENRA_ERR_ADMIN_QUEUE_ERROR)
      << "the first function no longer holds it";
  fenra_release_nvm(hw(1));

  // Denied once (return code 10): released, 10 ms later asked again.
  TakeLog();
  firmware().AnswerWith(FENRA_AQC_OPC_REQUEST_RESOURCE, FENRA_AQ_RC_EACCES, 1);
  ASSERT_EQ(fenra_acquire_nvm(hw(0), FENRA_RESOURCE_READ), FENRA_SUCCESS);
  std::vector<u16> opcodes;
  std::vector<u64> times;
  for (auto& c : TakeLog()) {
    opcodes.push_back(c.desc.opcode());
    times.push_back(c.time_ns);
  }
  ASSERT_EQ(opcodes, (std::vector<u16>{FENRA_AQC_OPC_REQUEST_RESOURCE,
                                       FENRA_AQC_OPC_RELEASE_RESOURCE,
                                       FENRA_AQC_OPC_REQUEST_RESOURCE}));
  EXPECT_GE(times[2] - times[1], 10'000'000u);
  fenra_release_nvm(hw(0));
}

}  // namespace
}  // namespace fenra_nvm_test
