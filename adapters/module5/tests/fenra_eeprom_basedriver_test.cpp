// The Fenra shadow RAM through the OS base driver, with a fake driver that
// this test program puts in place of the OS layer's stubs: it serves word
// reads and writes and flash writes on the model's shadow RAM, answers
// busy when told to, refuses pages that hold protected words (0xC86A2035)
// and reports its state idle.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "fenra_eeprom.h"
#include "fenra_family.h"
#include "nalapi.h"
#include "nalcodes.h"
#include "nalos.h"

namespace {
namespace fenra_eeprom_basedriver_test {

struct Write {
  u32 mode, offset, bytes;
};

struct FakeDriver {
  sim::fenra::Nvm* nvm = nullptr;  // null: the stubs' answer
  u32 busy = 0;                    // calls answered busy before the next is taken
  u32 calls = 0;
  std::set<u32> protected_words;
  std::vector<Write> writes;
  std::vector<std::pair<u32, u32>> word_writes;  // flags, offset
};
FakeDriver g;

}  // namespace fenra_eeprom_basedriver_test
}  // namespace

using fenra_eeprom_basedriver_test::g;

namespace {
bool Busy() {
  g.calls++;
  if (g.busy == 0) return false;
  g.busy--;
  return true;
}
}  // namespace

NAL_STATUS _NalBaseDriverReadEeprom16(NAL_ADAPTER_HANDLE, u32 Offset, u16* Value) {
  if (g.nvm == nullptr) return NAL_NOT_IMPLEMENTED;
  if (Busy()) return NAL_FLASH_BUSY;
  *Value = g.nvm->Word(Offset);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBaseDriverWriteEeprom16(NAL_ADAPTER_HANDLE, u32 Flags, u32 Offset, u16 Value) {
  if (g.nvm == nullptr) return NAL_NOT_IMPLEMENTED;
  if (Busy()) return NAL_FLASH_BUSY;
  g.word_writes.push_back({Flags, Offset});
  if (g.protected_words.count(Offset) != 0) return NAL_FLASH_REGION_PROTECTED;
  g.nvm->SetWord(Offset, Value);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBaseDriverWriteFlash(NAL_ADAPTER_HANDLE, u32 Phase, u32, u8, u32 Offset, u8* Data,
                                    u32 Length) {
  if (g.nvm == nullptr) return NAL_NOT_IMPLEMENTED;
  if (Busy()) return NAL_FLASH_BUSY;
  g.writes.push_back({Phase, Offset, Length});
  if (Phase == 4) {
    g.nvm->FixChecksum();  // the commit computes the checksum
    return NAL_SUCCESS;
  }
  for (u32 w = Offset / 2; w < (Offset + Length) / 2; w++) {
    if (g.protected_words.count(w) != 0) return NAL_FLASH_REGION_PROTECTED;
  }
  for (u32 i = 0; i + 1 < Length; i += 2) {
    g.nvm->SetWord((Offset + i) / 2, static_cast<u16>(Data[i] | Data[i + 1] << 8));
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBaseDriverReadFlashEx(NAL_ADAPTER_HANDLE, u32, u32, u32, u8* Buffer, u32 Length) {
  if (g.nvm == nullptr) return NAL_NOT_IMPLEMENTED;
  std::memset(Buffer, 0, Length);  // state 0: idle
  return NAL_SUCCESS;
}

namespace {
namespace fenra_eeprom_basedriver_test {

constexpr u32 kFlags = 0x10000000 | 0x20000000 | 0x40000000;

class FenraEepromBaseDriverTest : public naltest::FamilyAdapterTest<fenrafamily::Traits> {
 protected:
  void SetUp() override {
    FamilyAdapterTest::SetUp();
    g = FakeDriver{};
    StartMachine(nlohmann::json{{"device_id", fenrafamily::kBoards[2].device_id}});
    ASSERT_EQ(Open(kFlags), NAL_SUCCESS);
    g.nvm = &model().shared().nvm;
  }
  void TearDown() override {
    g = FakeDriver{};
    FamilyAdapterTest::TearDown();
  }
  sim::fenra::Nvm& nvm() { return model().shared().nvm; }
};

TEST_F(FenraEepromBaseDriverTest, WordReadRetriesWhileBusy) {
  nvm().SetWord(0x20, 0xCAFE);
  u16 value = 0;
  g.busy = 5;
  ASSERT_EQ(_NalFenraBaseDriverReadEeprom16(handle(), 0x20, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0xCAFE);
  EXPECT_EQ(g.calls, 6u);
  g.calls = 0;
  g.busy = UINT32_MAX;
  EXPECT_EQ(_NalFenraBaseDriverReadEeprom16(handle(), 0x20, &value), NAL_FLASH_BUSY);
  EXPECT_EQ(g.calls, 1801u) << "the first call and 1800 retries, 100 ms apart";
  g.busy = 0;
  EXPECT_EQ(_NalFenraBaseDriverReadEeprom16(handle(), 0x8000, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(_NalFenraBaseDriverReadEeprom16(handle(), 0, nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(FenraEepromBaseDriverTest, WordWriteWithItsFlags) {
  ASSERT_EQ(_NalFenraBaseDriverWriteEeprom16(handle(), 0x30, 0x1234), NAL_SUCCESS);
  EXPECT_EQ(nvm().Word(0x30), 0x1234);
  ASSERT_EQ(g.word_writes.size(), 1u);
  EXPECT_EQ(g.word_writes[0].first, 3u);
  EXPECT_EQ(_NalFenraBaseDriverWriteEeprom16(handle(), 0x8000, 1), NAL_INVALID_PARAMETER);
}

// Runs above 4 KB go in pages (first/middle 1, last 2); a page with a
// protected word is rewritten word by word, the protected word skipped;
// a run of one page is mode 3.
TEST_F(FenraEepromBaseDriverTest, BufferWritePagesAndProtectedWords) {
  std::vector<u16> data(0x1000 + 8);
  for (u32 i = 0; i < data.size(); i++) data[i] = static_cast<u16>(0x3000 + i);
  const u16 kept = nvm().Word(0x100 + 0x810);
  g.protected_words = {0x100 + 0x810};
  ASSERT_EQ(_NalFenraBaseDriverWriteShadowRamBuffer16(handle(), 0x100, static_cast<u32>(data.size()),
                                                      data.data()),
            NAL_SUCCESS);
  for (u32 i = 0; i < data.size(); i++) {
    ASSERT_EQ(nvm().Word(0x100 + i), i == 0x810 ? kept : data[i]) << i;
  }
  // Page 0 (mode 1), page 1 refused, then its 2048 words one by one (mode
  // 1), then the last piece (mode 2).
  ASSERT_GE(g.writes.size(), 3u);
  EXPECT_EQ(g.writes[0].mode, 1u);
  EXPECT_EQ(g.writes[0].bytes, 4096u);
  EXPECT_EQ(g.writes[1].bytes, 4096u) << "the refused page";
  EXPECT_EQ(g.writes[2].bytes, 2u);
  EXPECT_EQ(g.writes[2].offset, 2u * 0x100 + 4096);
  EXPECT_EQ(g.writes.back().mode, 2u);
  EXPECT_EQ(g.writes.back().bytes, 16u) << "back to pages after the word-by-word page";
  EXPECT_EQ(g.writes.size(), 2u + 2048u + 1u);
  g.writes.clear();
  std::vector<u16> small(8, 0x4242);
  ASSERT_EQ(_NalFenraBaseDriverWriteShadowRamBuffer16(handle(), 0x10, 8, small.data()), NAL_SUCCESS);
  ASSERT_EQ(g.writes.size(), 1u);
  EXPECT_EQ(g.writes[0].mode, 3u);
  EXPECT_EQ(_NalFenraBaseDriverWriteShadowRamBuffer16(handle(), 0x7FFC, 8, small.data()), NAL_EEPROM_BAD_INDEX);
  EXPECT_EQ(_NalFenraBaseDriverWriteShadowRamBuffer16(handle(), 0x10, 0xFFFFFFFF, small.data()),
            NAL_INVALID_PARAMETER);
}

// The checksum commit: word 0x3F with flags 1, then the mode-4 commit;
// verification applies the rule to the driver's words.
TEST_F(FenraEepromBaseDriverTest, ChecksumCommitAndVerify) {
  nvm().SetWord(0x1234, 0x5555);
  EXPECT_EQ(_NalFenraBaseDriverVerifyShadowRamSwChecksum(handle()), NAL_EEPROM_ASF_CRC_CALC_FAILED);
  ASSERT_EQ(_NalFenraBaseDriverUpdateSRChecksum(handle()), NAL_SUCCESS);
  ASSERT_EQ(g.word_writes.size(), 1u);
  EXPECT_EQ(g.word_writes[0].first, 1u);
  EXPECT_EQ(g.word_writes[0].second, 0x3Fu);
  ASSERT_EQ(g.writes.size(), 1u);
  EXPECT_EQ(g.writes[0].mode, 4u);
  EXPECT_EQ(g.writes[0].bytes, 1u);
  EXPECT_EQ(_NalFenraBaseDriverVerifyShadowRamSwChecksum(handle()), NAL_SUCCESS);
}

TEST_F(FenraEepromBaseDriverTest, StubsAnswerNotImplemented) {
  g.nvm = nullptr;
  u16 value = 0;
  std::vector<u16> data(4);
  EXPECT_EQ(_NalFenraBaseDriverReadEeprom16(handle(), 1, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalFenraBaseDriverWriteEeprom16(handle(), 1, 1), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalFenraBaseDriverWriteShadowRamBuffer16(handle(), 1, 4, data.data()), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(_NalFenraBaseDriverUpdateSRChecksum(handle()), NAL_NOT_IMPLEMENTED);
}

}  // namespace fenra_eeprom_basedriver_test
}  // namespace
