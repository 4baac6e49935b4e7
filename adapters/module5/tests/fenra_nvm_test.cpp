// Fenra NVM access against the model: set-up and blank mode, both shadow
// RAM read paths (the control register on FenraA, the firmware's read
// command on FenraB) with their bounds, the bounded writes, the NVM lock
// shared by two functions, module data and the checksum.
#include <gtest/gtest.h>

#include <vector>

#include "fenra_family.h"
#include "fenra_nvm.h"
#include "nal_test_support.h"
#include "naldebug.h"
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
  // Just granted: the lock's expiry is the hold time the firmware reported
  // (ms) from the adapter's timer now (us).
  void ExpectExpiryFromNow(struct fenra_hw* h) {
    const u64 expiry_us = u64{model().config().nvm_hold_ms} * 1000 + (NowUs() & 0xFFFFFFFF);
    EXPECT_LE(h->nvm.hw_semaphore_timeout, expiry_us);
    EXPECT_GE(h->nvm.hw_semaphore_timeout + 100, expiry_us);
  }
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
  const auto reads = Taken(FENRA_AQC_OPC_NVM_READ);
  EXPECT_EQ(reads.size(), aq_path() ? 5u + 2u : 0u)
      << "five word reads, then 1048 + 1952 words split at the sector end";
  if (aq_path()) {
    EXPECT_EQ(reads[0].desc.Get8(16) & 1, 1) << "a word read is the last command";
  }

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

  // Each refusal of a write names its own bound.
  struct Refusal {
    u32 offset;
    u16 words;
    const char* text;
  };
  NalSetDebugPrintMask(NAL_DEBUG_MESSAGE);
  for (const Refusal r : {Refusal{32767, 2, "offset beyond Shadow RAM limit"},
                          Refusal{0, 2049, "cannot write more than 4KB"},
                          Refusal{2047, 2, "cannot spread over two sectors"}}) {
    naltest::TakeDebugText();
    EXPECT_EQ(fenra_write_nvm_aq(hw(), 0, r.offset, r.words, data, true), FENRA_ERR_NVM);
    EXPECT_NE(naltest::TakeDebugText().find(r.text), std::string::npos) << r.text;
  }
  NalSetDebugPrintMask(0);

  // Without the NVM held for writing the firmware refuses the update.
  const u16 before = nvm().Word(0x1234);
  u16 value = 0x5AA5;
  EXPECT_EQ(__fenra_write_nvm_word(hw(), 0x1234, &value), FENRA_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(nvm().Word(0x1234), before);
  ASSERT_EQ(fenra_acquire_nvm(hw(), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  TakeLog();
  ASSERT_EQ(__fenra_write_nvm_word(hw(), 0x1234, &value), FENRA_SUCCESS);
  EXPECT_EQ(nvm().Word(0x1234), 0x5AA5);
  const auto words = Taken(FENRA_AQC_OPC_NVM_UPDATE);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].desc.Get8(16) & 1, 0) << "a word write is not the last command";
  // A buffer write goes to the module given.
  const u8 bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(__fenra_write_nvm_buffer(hw(), 0x48, 0x10, 2, const_cast<u8*>(bytes)), FENRA_SUCCESS);
  const auto buffers = Taken(FENRA_AQC_OPC_NVM_UPDATE);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].desc.Get8(17), 0x48);
  EXPECT_EQ(buffers[0].desc.Get8(16) & 1, 0);
  EXPECT_EQ(buffers[0].desc.Get32(20), 0x20u);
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
    u16 requests_access = 0;
    for (auto& c : TakeLog()) {
      opcodes.push_back(c.desc.opcode());
      if (c.desc.opcode() == FENRA_AQC_OPC_REQUEST_RESOURCE) requests_access = c.desc.Get16(18);
    }
    ASSERT_GE(opcodes.size(), 3u);
    EXPECT_EQ(opcodes[opcodes.size() - 3], FENRA_AQC_OPC_REQUEST_RESOURCE);
    EXPECT_EQ(requests_access, FENRA_RESOURCE_READ) << "locked for reading";
    EXPECT_EQ(opcodes[opcodes.size() - 2], FENRA_AQC_OPC_NVM_READ);
    EXPECT_EQ(opcodes.back(), FENRA_AQC_OPC_RELEASE_RESOURCE);

    // A failed word read (the pointer, then the area's length word) is -1;
    // a lock not granted is the request's status, nothing read.
    for (u64 n : {1u, 2u}) {
      model().faults().Set("nvm.read_fails_at", n);
      EXPECT_EQ(fenra_read_nvm_module_section(hw(), 0x30, 0, 1, 4, data), FENRA_ERR_NVM) << n;
    }
    model().faults().Set("resource.denied", UINT64_MAX);
    TakeLog();
    EXPECT_EQ(fenra_read_nvm_module_section(hw(), 0x30, 0, 1, 4, data),
              FENRA_ERR_RESOURCE_ACCESS_DENIED);
    EXPECT_EQ(Taken(FENRA_AQC_OPC_NVM_READ).size(), 2u) << "the two words only";
    model().faults().Clear("resource.denied");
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

// A stored checksum word that cannot be read fails the check, even where
// an unread word would compare equal (a computed checksum of 0).
TEST_P(FenraNvmPaths, UnreadableStoredChecksumFails) {
  if (!aq_path()) GTEST_SKIP() << "the read fault is one of the firmware's read command";
  u16 checksum = 1;
  ASSERT_EQ(fenra_calc_nvm_checksum(hw(), &checksum), FENRA_SUCCESS);
  nvm().SetWord(0x3000, static_cast<u16>(nvm().Word(0x3000) + checksum));
  nvm().SetWord(sim::fenra::kNvmChecksumWord, 0);
  TakeLog();
  ASSERT_EQ(fenra_validate_nvm_checksum(hw(), &checksum), FENRA_SUCCESS);
  ASSERT_EQ(checksum, 0);
  // The check's last read is the stored word: fail that one alone.
  const size_t reads = Taken(FENRA_AQC_OPC_NVM_READ).size();
  model().faults().Set("nvm.read_fails_at", reads);
  EXPECT_EQ(fenra_validate_nvm_checksum(hw(), nullptr), FENRA_ERR_NVM_CHECKSUM);
  const auto log = Taken(FENRA_AQC_OPC_NVM_READ);
  ASSERT_EQ(log.size(), reads);
  EXPECT_EQ(log.back().desc.Get32(20), 2u * sim::fenra::kNvmChecksumWord);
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
  ExpectExpiryFromNow(hw(0));
  // The second function waits out the first one's hold time.
  const u64 start = NowUs();
  ASSERT_EQ(fenra_acquire_nvm(hw(1), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  EXPECT_GT(NowUs() - start, 10000u) << "granted only once the first hold ran out";
  ExpectExpiryFromNow(hw(1));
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

  // A release answered with an error is not asked again.
  ASSERT_EQ(fenra_acquire_nvm(hw(0), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  TakeLog();
  model().faults().Set("aq.answer", FENRA_AQC_OPC_RELEASE_RESOURCE | 1ull << 16 | 1ull << 32);
  fenra_release_nvm(hw(0));
  EXPECT_EQ(Taken(FENRA_AQC_OPC_RELEASE_RESOURCE).size(), 1u);
  fenra_release_nvm(hw(0));
  // One that times out is: the queue stays stalled on the model, so each
  // retry times out in turn until the queue is full.
  ASSERT_EQ(fenra_acquire_nvm(hw(0), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  model().faults().Set("aq.no_answer", 1);
  const u64 release = NowUs();
  fenra_release_nvm(hw(0));
  EXPECT_GE(NowUs() - release, 2 * 500000u) << "the time-out, then at least one more";
  // The lock held on, the other function waits its hold time out.
  ASSERT_EQ(fenra_acquire_nvm(hw(1), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
}

// An owner holding on past the longest wait (18 s on the adapter's timer,
// here across the timer's wrap at 2^32 us): the acquire gives up with the
// expiry cleared.
class FenraNvmLongHold : public FenraTest {};
TEST_F(FenraNvmLongHold, AcquireGivesUpAfterTheLongestWait) {
  StartMachine(nlohmann::json{
      {"device_id", nalids::FenraDeviceId(1, 0)}, {"functions", 2u}, {"nvm_hold_ms", 60000u}});
  for (unsigned fn : {0u, 1u}) {
    if (hw(fn) == nullptr) OpenFunction(fn);
    ASSERT_EQ(fenra_init_shared_code(hw(fn)), FENRA_SUCCESS);
    ASSERT_EQ(fenra_init_adminq(hw(fn)), FENRA_SUCCESS);
  }
  sim::Clock& clock = sim::Clock::Get();
  const u64 wrap_us = u64{1} << 32;
  clock.SleepForUs(wrap_us - clock.NowUs() % wrap_us - 5'000'000);
  ASSERT_EQ(fenra_acquire_nvm(hw(1), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  const u64 start = clock.NowUs();
  TakeLog();
  EXPECT_NE(fenra_acquire_nvm(hw(0), FENRA_RESOURCE_WRITE), FENRA_SUCCESS);
  size_t requests = 0;
  for (auto& c : TakeLog()) requests += c.desc.opcode() == FENRA_AQC_OPC_REQUEST_RESOURCE;
  EXPECT_LE(requests, 18000u / 10 + 2) << "asked again every 10 ms";
  EXPECT_GE(clock.NowUs() - start, 18'000'000u);
  EXPECT_LE(clock.NowUs() - start, 18'100'000u);
  EXPECT_EQ(hw(0)->nvm.hw_semaphore_timeout, 0u);
}

}  // namespace
}  // namespace fenra_nvm_test
