// The OTP operations against a fake OTP behind a test adapter's slots: a
// 256-byte array of 64 dwords whose bits can only be set, 32 lock bits of
// 8 bytes each and a protection bit. The family-specific slots are the
// fake's; the size, block and free-space slots are the generic routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "naldebug.h"
#include "nalotp.h"
#include "osl/testing.h"

namespace {

using coretest::TestAdapter;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr u32 kOtpBytes = 256;
constexpr u32 kLockBits = 32;

struct FakeOtp {
  BOOLEAN available = TRUE;
  std::array<u32, kOtpBytes / 4> words{};
  std::array<BOOLEAN, kLockBits> locks{};
  BOOLEAN protection = FALSE;
  int word_writes = 0;
  int lock_sets = 0;
  u32 fail_read_at = 0xFFFFFFFF;  // a dword read here fails
  std::vector<u8> second_stage;
  u32 second_stage_size = 0;
  int second_stage_calls = 0;

  void Program(u32 offset, u32 bytes) {
    for (u32 i = offset; i < offset + bytes; i += 4) words[i / 4] = 0xA5A5A5A5;
  }
  std::vector<u8> Bytes() const {
    std::vector<u8> out(kOtpBytes);
    std::memcpy(out.data(), words.data(), kOtpBytes);
    return out;
  }
};
FakeOtp g;

NAL_STATUS Detect(NAL_ADAPTER_HANDLE h) {
  _NalHandleToStructurePtr(h)->OtpInfo = NAL_OTP_INFO{4, 64, 2, 10};
  return NAL_SUCCESS;
}
NAL_STATUS Available(NAL_ADAPTER_HANDLE, BOOLEAN* available) {
  *available = g.available;
  return NAL_SUCCESS;
}
NAL_STATUS Read32(NAL_ADAPTER_HANDLE, u32 offset, u32* value) {
  if (offset == g.fail_read_at) return NAL_OTP_ACCESS_FAILED;
  *value = g.words.at(offset / 4);
  return NAL_SUCCESS;
}
NAL_STATUS Write32(NAL_ADAPTER_HANDLE, u32 offset, u32 value) {
  g.words.at(offset / 4) |= value;  // programming only sets bits
  g.word_writes++;
  return NAL_SUCCESS;
}
NAL_STATUS GetLock(NAL_ADAPTER_HANDLE, u32 offset, BOOLEAN* locked) {
  *locked = g.locks.at(offset / 8);
  return NAL_SUCCESS;
}
NAL_STATUS SetLock(NAL_ADAPTER_HANDLE, u32 offset, BOOLEAN) {
  g.locks.at(offset / 8) = TRUE;
  g.lock_sets++;
  return NAL_SUCCESS;
}
NAL_STATUS Protection(NAL_ADAPTER_HANDLE, BOOLEAN* on) {
  *on = g.protection;
  return NAL_SUCCESS;
}
NAL_STATUS SecondStage(NAL_ADAPTER_HANDLE, u8* buffer, u32 size) {
  g.second_stage.assign(buffer, buffer + size);
  g.second_stage_size = size;
  g.second_stage_calls++;
  return NAL_SUCCESS;
}

class OtpTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g = FakeOtp{};
    auto& s = adapter_.slots();
    s.DetectOtp = Detect;
    s.IsOtpAvailable = Available;
    s.GetOtpSize = _NalGenericGetOtpSize;
    s.ReadOtp = _NalGenericReadOtp;
    s.WriteOtp = _NalGenericWriteOtp;
    s.WriteOtpSecondStage = SecondStage;
    s.ReadOtp32 = Read32;
    s.WriteOtp32 = Write32;
    s.GetOtpLockBit = GetLock;
    s.SetOtpLockBit = SetLock;
    s.GetOtpProtectionStatus = Protection;
    s.GetAvailableOtpSize = _NalGenericGetAvailableOtpSize;
    ASSERT_EQ(NalDetectOtp(h()), NAL_SUCCESS);
  }
  std::string Debugger() {
    static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
    return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
  }
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
  TestAdapter adapter_;
};

TEST_F(OtpTest, GeometryAndAvailability) {
  NAL_OTP_INFO info{};
  ASSERT_EQ(NalGetOtpInfoStructure(h(), &info), NAL_SUCCESS);
  EXPECT_EQ(info.AccessUnitSizeInBytes, 4);
  EXPECT_EQ(info.SizeInAccessUnits, 64);
  EXPECT_EQ(info.AccessUnitsPerLockBit, 2);
  EXPECT_EQ(info.OneBitWriteTimeoutUs, 10u);
  u32 size = 0;
  EXPECT_EQ(NalGetOtpSize(h(), &size), NAL_SUCCESS);
  EXPECT_EQ(size, kOtpBytes);

  g.available = FALSE;
  BOOLEAN on = TRUE;
  u32 value = 0;
  EXPECT_EQ(NalGetOtpInfoStructure(h(), &info), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalGetOtpSize(h(), &size), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalReadOtp32(h(), 0, &value), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalWriteOtp32(h(), 0, 1), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalGetOtpLockBit(h(), 0, &on), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalGetOtpProtectionStatus(h(), &on), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalGetAvailableOtpSize(h(), &size), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(g.word_writes, 0);
}

TEST_F(OtpTest, BadHandleNullOutputAndEmptySlots) {
  BOOLEAN on = FALSE;
  u32 value = 0;
  u8 buffer[kOtpBytes];
  TestAdapter stale;
  const NAL_ADAPTER_HANDLE gone = stale.handle();
  stale.Release();
  EXPECT_EQ(NalDetectOtp(gone), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalIsOtpAvailable(gone, &on), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetOtpLockBit(gone, 0, TRUE), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalIsOtpAvailable(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetOtpSize(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetOtpInfoStructure(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetOtpLockBit(h(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetOtpProtectionStatus(h(), nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetAvailableOtpSize(h(), nullptr), NAL_INVALID_PARAMETER);

  TestAdapter empty;
  const NAL_ADAPTER_HANDLE e = empty.handle();
  u32 size = sizeof(buffer);
  EXPECT_EQ(NalDetectOtp(e), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalIsOtpAvailable(e, &on), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetOtpSize(e, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadOtp(e, buffer, &size, nullptr, nullptr), NAL_NOT_IMPLEMENTED);

  // Available with the block, dword and lock slots empty.
  empty.slots().IsOtpAvailable = Available;
  empty.slots().GetOtpSize = _NalGenericGetOtpSize;
  empty->OtpInfo = NAL_OTP_INFO{4, 64, 2, 10};
  size = sizeof(buffer);
  EXPECT_EQ(NalReadOtp32(e, 0, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetOtpLockBit(e, 0, &on), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetOtpProtectionStatus(e, &on), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalGetAvailableOtpSize(e, &value), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(NalReadOtp(e, buffer, &size, nullptr, nullptr), NAL_NOT_IMPLEMENTED);
  size = 8;
  EXPECT_EQ(NalWriteOtp(e, buffer, &size, nullptr, nullptr), NAL_NOT_IMPLEMENTED);
}

TEST_F(OtpTest, EntryAndFailureLines) {
  NalSetDebugPrintMask(0x50000);
  Debugger();
  u32 value = 0;
  EXPECT_EQ(NalReadOtp32(h(), 2, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "Enter NalReadOtp32 function\n00000001 - A parameter was invalid\n");
  g.available = FALSE;
  EXPECT_EQ(NalGetAvailableOtpSize(h(), &value), NAL_FEATURE_NOT_ENABLED_IN_HW);
  const std::string lines = Debugger();
  EXPECT_THAT(lines, HasSubstr("Enter NalGetAvailableOtpSize function\n"
                               "Enter NalIsOtpAvailable function\n"
                               "c86a0005 - "));
  // A success prints only the entry line.
  g.available = TRUE;
  EXPECT_EQ(NalReadOtp32(h(), 0, &value), NAL_SUCCESS);
  EXPECT_EQ(Debugger(),
            "Enter NalReadOtp32 function\nEnter NalIsOtpAvailable function\n"
            "Enter NalGetOtpSize function\nEnter _NalGetOtpSize funtion\n"
            "Enter NalIsOtpAvailable function\n");
}

TEST_F(OtpTest, DwordOffsetsAreAlignedAndInside) {
  u32 value = 0;
  g.words[63] = 0x12345678;
  EXPECT_EQ(NalReadOtp32(h(), 2, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadOtp32(h(), kOtpBytes, &value), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalReadOtp32(h(), 0, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteOtp32(h(), 6, 1), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalWriteOtp32(h(), kOtpBytes, 1), NAL_INVALID_PARAMETER);
  ASSERT_EQ(NalReadOtp32(h(), 252, &value), NAL_SUCCESS);
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(g.word_writes, 0);
}

TEST_F(OtpTest, WriteDwordOnlySetsBits) {
  struct Case {
    u32 value;
    NAL_STATUS status;
    int writes;
    u32 after;
  };
  for (const Case& c : {Case{0xF, NAL_SUCCESS, 1, 0xF}, Case{0x1, NAL_OTP_CANT_BE_UPDATED, 0, 0x3},
                        Case{0x3, NAL_SUCCESS, 0, 0x3}}) {
    SCOPED_TRACE(c.value);
    g.words[4] = 0x3;
    g.word_writes = 0;
    EXPECT_EQ(NalWriteOtp32(h(), 16, c.value), c.status);
    EXPECT_EQ(g.word_writes, c.writes);
    EXPECT_EQ(g.words[4], c.after);
  }
}

TEST_F(OtpTest, LockBitsOnlyLock) {
  struct Case {
    BOOLEAN locked;
    BOOLEAN lock;
    NAL_STATUS status;
    int sets;
  };
  for (const Case& c :
       {Case{FALSE, TRUE, NAL_SUCCESS, 1}, Case{TRUE, FALSE, NAL_OTP_CANT_BE_UPDATED, 0},
        Case{TRUE, TRUE, NAL_SUCCESS, 0}, Case{FALSE, FALSE, NAL_SUCCESS, 0},
        Case{FALSE, 2, NAL_SUCCESS, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.locked) << " " << int(c.lock));
    g.locks[3] = c.locked;
    g.lock_sets = 0;
    EXPECT_EQ(NalSetOtpLockBit(h(), 27, c.lock), c.status);
    EXPECT_EQ(g.lock_sets, c.sets);
  }
  g.locks[3] = TRUE;
  BOOLEAN locked = FALSE;
  EXPECT_EQ(NalGetOtpLockBit(h(), 24, &locked), NAL_SUCCESS);
  EXPECT_EQ(locked, TRUE);
  EXPECT_EQ(NalGetOtpLockBit(h(), kOtpBytes, &locked), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetOtpLockBit(h(), kOtpBytes, TRUE), NAL_INVALID_PARAMETER);
  g.protection = TRUE;
  EXPECT_EQ(NalGetOtpProtectionStatus(h(), &locked), NAL_SUCCESS);
  EXPECT_EQ(locked, TRUE);
}

TEST_F(OtpTest, BlockArgumentChecks) {
  std::vector<u8> buffer(kOtpBytes), locks(kLockBits);
  struct Case {
    const char* name;
    u8* buffer;
    u32 size;
    bool size_given;
    u8* locks;
    u32 lock_size;
    bool lock_size_given;
    NAL_STATUS read;
    NAL_STATUS write;
  };
  const Case cases[] = {
      {"null buffer", nullptr, 256, true, nullptr, 0, false, NAL_INVALID_PARAMETER,
       NAL_INVALID_PARAMETER},
      {"null size", buffer.data(), 0, false, nullptr, 0, false, NAL_INVALID_PARAMETER,
       NAL_INVALID_PARAMETER},
      {"locks without size", buffer.data(), 8, true, locks.data(), 0, false, NAL_INVALID_PARAMETER,
       NAL_INVALID_PARAMETER},
      {"size without locks", buffer.data(), 8, true, nullptr, 32, true, NAL_INVALID_PARAMETER,
       NAL_INVALID_PARAMETER},
      {"lock buffer short", buffer.data(), 8, true, locks.data(), 31, true, NAL_NOT_ENOUGH_SPACE,
       NAL_NOT_ENOUGH_SPACE},
      {"249 bytes", buffer.data(), 249, true, nullptr, 0, false, NAL_NOT_ENOUGH_SPACE,
       NAL_NOT_ENOUGH_SPACE},
      {"huge size", buffer.data(), 0xFFFFFFFF, true, nullptr, 0, false, NAL_SUCCESS,
       NAL_NOT_ENOUGH_SPACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 size = c.size, lock_size = c.lock_size;
    EXPECT_EQ(NalReadOtp(h(), c.buffer, c.size_given ? &size : nullptr, c.locks,
                         c.lock_size_given ? &lock_size : nullptr),
              c.read);
    size = c.size;
    lock_size = c.lock_size;
    EXPECT_EQ(NalWriteOtp(h(), c.buffer, c.size_given ? &size : nullptr, c.locks,
                          c.lock_size_given ? &lock_size : nullptr),
              c.write);
  }
  EXPECT_EQ(g.word_writes, 0);
  EXPECT_EQ(g.lock_sets, 0);
}

TEST_F(OtpTest, BlockReadFillsDataAndLockBytes) {
  for (u32 i = 0; i < 64; i++) g.words[i] = 0x01020304u * (i + 1);
  g.locks[0] = TRUE;
  g.locks[31] = TRUE;
  std::vector<u8> buffer(kOtpBytes + 4, 0xEE), locks(kLockBits, 0xEE);
  u32 size = kOtpBytes + 4, lock_size = kLockBits;
  ASSERT_EQ(NalReadOtp(h(), buffer.data(), &size, locks.data(), &lock_size), NAL_SUCCESS);
  EXPECT_EQ(size, kOtpBytes);
  EXPECT_EQ(lock_size, kLockBits);
  buffer.resize(kOtpBytes);
  EXPECT_EQ(buffer, g.Bytes());  // least significant byte first
  std::vector<u8> expected_locks(kLockBits, FALSE);
  expected_locks[0] = expected_locks[31] = TRUE;
  EXPECT_EQ(locks, expected_locks);
}

TEST_F(OtpTest, BlockReadStopsAtAFailedDword) {
  g.fail_read_at = 64;
  std::vector<u8> buffer(kOtpBytes), locks(kLockBits);
  u32 size = kOtpBytes, lock_size = kLockBits;
  EXPECT_EQ(NalReadOtp(h(), buffer.data(), &size, locks.data(), &lock_size), NAL_OTP_ACCESS_FAILED);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(lock_size, 8u);
}

TEST_F(OtpTest, BlockWriteProgramsTheCallersDataOnly) {
  std::vector<u8> data(248);  // exactly the caller's bytes: a read past it is caught
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i + 1);
  u32 size = static_cast<u32>(data.size());
  ASSERT_EQ(NalWriteOtp(h(), data.data(), &size, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(size, 248u);
  std::vector<u8> expected = data;
  expected.resize(kOtpBytes, 0);
  EXPECT_EQ(g.Bytes(), expected);
  EXPECT_EQ(g.word_writes, 62);  // the zero tail is not written
  EXPECT_EQ(g.second_stage_calls, 1);
  EXPECT_EQ(g.second_stage_size, 248u);
  EXPECT_EQ(g.second_stage, data);

  // Again with the same data: nothing to program; an empty second slot is fine.
  adapter_.slots().WriteOtpSecondStage = nullptr;
  g.word_writes = 0;
  EXPECT_EQ(NalWriteOtp(h(), data.data(), &size, nullptr, nullptr), NAL_SUCCESS);
  EXPECT_EQ(g.word_writes, 0);
}

TEST_F(OtpTest, BlockWriteSetsRequestedLockBits) {
  std::vector<u8> data(8, 0x11), locks(kLockBits, FALSE);
  locks[1] = locks[30] = TRUE;
  u32 size = 8, lock_size = kLockBits;
  ASSERT_EQ(NalWriteOtp(h(), data.data(), &size, locks.data(), &lock_size), NAL_SUCCESS);
  EXPECT_EQ(lock_size, kLockBits);
  EXPECT_EQ(g.lock_sets, 2);
  EXPECT_TRUE(g.locks[1]);
  EXPECT_TRUE(g.locks[30]);
  EXPECT_FALSE(g.locks[0]);
}

TEST_F(OtpTest, BlockWriteStopsAtABitItWouldClear) {
  g.words[10] = 0x80;  // offset 40, which the new data leaves 0
  std::vector<u8> image(kOtpBytes, 0);
  for (u32 i = 0; i < 40; i++) image[i] = 0xFF;
  u32 written = 0;
  EXPECT_EQ(_NalGenericWriteOtp(h(), image.data(), &written, nullptr, nullptr),
            NAL_OTP_CANT_BE_UPDATED);
  EXPECT_EQ(written, 43u);
  EXPECT_EQ(g.words[9], 0xFFFFFFFFu);
  EXPECT_EQ(g.words[10], 0x80u);
  EXPECT_EQ(g.words[11], 0u);

  // Through the public write the count never exceeds the caller's data and
  // the second stage is not run.
  u32 size = 44;
  EXPECT_EQ(NalWriteOtp(h(), image.data(), &size, nullptr, nullptr), NAL_OTP_CANT_BE_UPDATED);
  EXPECT_EQ(size, 43u);
  EXPECT_EQ(g.second_stage_calls, 0);
}

TEST_F(OtpTest, UnsupportedGeometry) {
  adapter_->OtpInfo = NAL_OTP_INFO{2, 128, 4, 10};
  std::vector<u8> buffer(kOtpBytes), locks(kLockBits);
  u32 size = kOtpBytes, lock_size = kLockBits, free_bytes = 7;
  EXPECT_EQ(NalReadOtp(h(), buffer.data(), &size, locks.data(), &lock_size),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(size, 0u);
  size = 8;
  EXPECT_EQ(NalWriteOtp(h(), buffer.data(), &size, nullptr, nullptr),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalGetAvailableOtpSize(h(), &free_bytes), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(free_bytes, 0u);
  // No lock bits at all: refused rather than divided by.
  adapter_->OtpInfo = NAL_OTP_INFO{4, 64, 0, 10};
  size = kOtpBytes;
  EXPECT_EQ(NalReadOtp(h(), buffer.data(), &size, locks.data(), &lock_size),
            NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(NalGetAvailableOtpSize(h(), &free_bytes), NAL_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(g.word_writes, 0);
}

TEST_F(OtpTest, FreeSpaceIsTheFirstErasedRun) {
  struct Case {
    const char* name;
    u32 programmed;  // bytes programmed from offset 0
    std::vector<u32> extra_words;
    std::vector<u32> locked;
    u32 free_bytes;
  };
  const Case cases[] = {
      {"40 programmed", 40, {}, {}, 200},
      {"erased", 0, {}, {}, 240},
      {"lock in the run", 40, {}, {15}, 80},
      {"locked first range", 0, {}, {0}, 232},
      {"programmed word in the run", 40, {25}, {}, 60},
      {"up to the reserved tail", 240, {}, {}, 0},
      {"all locked",
       0,
       {},
       {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
        15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g = FakeOtp{};
    g.Program(0, c.programmed);
    for (u32 w : c.extra_words) g.words[w] = 1;
    for (u32 l : c.locked) g.locks[l] = TRUE;
    u32 free_bytes = 0xFFFF;
    ASSERT_EQ(NalGetAvailableOtpSize(h(), &free_bytes), NAL_SUCCESS);
    EXPECT_EQ(free_bytes, c.free_bytes);
  }
  g.fail_read_at = 0;
  u32 free_bytes = 0xFFFF;
  EXPECT_EQ(NalGetAvailableOtpSize(h(), &free_bytes), NAL_OTP_ACCESS_FAILED);
  EXPECT_EQ(free_bytes, 0u);
}

}  // namespace
