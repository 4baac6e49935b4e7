// IPsec defaults and the current SA, the default feature parameter, the transmit context and
// derived MAC addresses; and the further generic operations (firmware load, upper-casing).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "core_fixture.h"
#include "nal_test_support.h"
#include "osl/testing.h"

namespace {

using coretest::TestAdapter;

// The stubbed slot is a lambda that captures nothing, so a test sets the SA count it reports
// through this global. SetUp puts it back to 0, which keeps one test's count out of the next.
u32 g_max_sa = 0;

class GenIpSecTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g_max_sa = 0;
    adapter_.slots().GetMaxIpSecSaCount = [](NAL_ADAPTER_HANDLE) { return g_max_sa; };
  }
  void TearDown() override {
    // Sa can still be null here, as in the test without SA slots. The pointer is cleared after the
    // free so that nothing run later in the tear-down finds a dangling array.
    NalFreeMemory(adapter_->IpSecSaTable.Sa, __FILE__, __LINE__);
    adapter_->IpSecSaTable.Sa = nullptr;
    naltest::NalTest::TearDown();
  }
  NAL_ADAPTER_HANDLE h() const { return adapter_.handle(); }
  NAL_IPSEC_SA_TABLE& table() { return adapter_->IpSecSaTable; }
  TestAdapter adapter_;
};

// A device that reports 0 SAs is no error: the routine answers success and leaves the table
// without an array.
TEST_F(GenIpSecTest, NoDefaultTableWithoutSaSlots) {
  EXPECT_EQ(_NalSetDefaultIpSecSaTable(h()), NAL_SUCCESS);
  EXPECT_EQ(table().Sa, nullptr);
  EXPECT_EQ(table().SaCount, 0u);
}

// The maximum of 4 sizes the array, while SaCount tells how many associations are filled in, which
// is 1. Entries 1 to 3 exist and can be read, but hold zeros.
TEST_F(GenIpSecTest, DefaultTableHoldsTheTestAssociationInSaZero) {
  g_max_sa = 4;
  ASSERT_EQ(_NalSetDefaultIpSecSaTable(h()), NAL_SUCCESS);
  ASSERT_NE(table().Sa, nullptr);
  EXPECT_EQ(table().SaCount, 1u);
  EXPECT_EQ(table().CurrentSa, 0u);
  EXPECT_EQ(table().TransmitEnable, 1u);
  EXPECT_EQ(table().ReceiveEnable, 1u);
  EXPECT_EQ(table().ClearTables, 0u);
  EXPECT_EQ(table().DoNotProgram, 0u);

  NAL_IPSEC_SA sa;
  // The 0xEE fill shows up any word that the getter fails to write.
  std::memset(&sa, 0xEE, sizeof(sa));
  // The getter returns the index of the selected SA, not a status, so 0 here means SA 0.
  EXPECT_EQ(NalGetCurrentIpSecSa(h(), &sa), 0u);
  u32 words[14];
  // The association is compared as raw 32-bit words, which pins its layout as well as its values.
  // Words 0 to 3 are the Key array; word 13 is left out of the word checks.
  std::memcpy(words, &sa, sizeof(words));
  EXPECT_NE(words[0] | words[1] | words[2] | words[3], 0u);  // a key
  EXPECT_NE(words[4], 0u);
  for (int w : {5, 6, 7, 10, 11, 12}) EXPECT_EQ(words[w], 0u) << "word " << w;
  EXPECT_EQ(words[8], 0xFFFFFFFFu);
  EXPECT_EQ(words[9], 1u);
  EXPECT_EQ(sa.Remove, 0u);
  EXPECT_EQ(sa.Ipv6, 0u);
  const NAL_IPSEC_SA zero{};
  for (u32 i = 1; i < 4; i++) {
    EXPECT_EQ(std::memcmp(&table().Sa[i], &zero, sizeof(zero)), 0) << "SA " << i;
  }
}

// The setting is read anew on each call, since every row changes it and expects the new result.
// Text that is not exactly 32 hex digits falls back to the default key and the call still
// succeeds. Digits go in most significant first: "00112233" at the front gives Key[0] =
// 0x00112233, and "CCDDEEFF" at the end gives Key[3] = 0xCCDDEEFF.
TEST_F(GenIpSecTest, TestKeyComesFromItsSettingWhenWellFormed) {
  g_max_sa = 1;
  struct Case {
    const char* setting;  // NULL: unset
    u32 first_word;       // 0: the default key
  };
  const Case cases[] = {
      {"00112233445566778899AABBCCDDEEFF", 0x00112233},
      {"00112233445566778899aabbccddeeff", 0x00112233},
      {"0011223344", 0},                          // too short
      {"00112233445566778899AABBCCDDEEFF00", 0},  // too long
      {"0011223344556677889XAABBCCDDEEFF", 0},    // not hex
      {nullptr, 0},
  };
  // The test does not spell out the default key. The first row that falls back records its first
  // word here, and later fallback rows must produce the same one; 0 means not recorded yet.
  u32 default_first_word = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    if (c.setting != nullptr) {
      // The environment belongs to the whole process. The last row unsets the variable, so a
      // completed loop leaves no test key behind.
      setenv("DIAG_IPSEC_TEST_KEY", c.setting, 1);
    } else {
      unsetenv("DIAG_IPSEC_TEST_KEY");
    }
    // The previous row's array is given back first, so each row builds its table from nothing.
    NalFreeMemory(table().Sa, __FILE__, __LINE__);
    table().Sa = nullptr;
    ASSERT_EQ(_NalSetDefaultIpSecSaTable(h()), NAL_SUCCESS);
    ASSERT_NE(table().Sa, nullptr);
    if (c.first_word != 0) {
      EXPECT_EQ(table().Sa[0].Key[0], c.first_word);
      EXPECT_EQ(table().Sa[0].Key[3], 0xCCDDEEFFu);
    } else {
      if (default_first_word == 0) default_first_word = table().Sa[0].Key[0];
      EXPECT_EQ(table().Sa[0].Key[0], default_first_word);
      EXPECT_NE(default_first_word, 0x00112233u);
    }
  }
}

TEST_F(GenIpSecTest, SetCurrentSelectsAndCopiesWithinTheTable) {
  g_max_sa = 4;
  ASSERT_EQ(_NalSetDefaultIpSecSaTable(h()), NAL_SUCCESS);
  // A distinct value in slot 3 tells its copy apart from the other entries.
  table().Sa[3].Spi = 0x333;
  NAL_IPSEC_SA sa{};
  // Index 3 is accepted although SaCount is 1: the limit is the device's maximum of 4, not the
  // number of filled entries.
  EXPECT_EQ(NalSetCurrentIpSecSa(h(), 3, &sa), NAL_SUCCESS);
  EXPECT_EQ(sa.Spi, 0x333u);
  EXPECT_EQ(NalGetCurrentIpSecSa(h(), &sa), 3u);
  // A NULL output leaves the selection as it is.
  EXPECT_EQ(NalSetCurrentIpSecSa(h(), 1, nullptr), NAL_SUCCESS);
  EXPECT_EQ(table().CurrentSa, 3u);
  // Outside the table: refused, nothing read or changed.
  std::memset(&sa, 0xEE, sizeof(sa));
  // With four SAs, 4 is the first index outside the array.
  EXPECT_EQ(NalSetCurrentIpSecSa(h(), 4, &sa), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalSetCurrentIpSecSa(h(), 255, &sa), NAL_INVALID_PARAMETER);
  EXPECT_EQ(table().CurrentSa, 3u);
  EXPECT_EQ(sa.Spi, 0xEEEEEEEEu);
}

// The getter has no status to report an error with, so its two failures differ in the output: a
// bad handle leaves the caller's buffer alone, while a missing or out-of-range SA fills it with
// zeros.
TEST_F(GenIpSecTest, CurrentSaOperationsCheckTheHandleAndTheArray) {
  NAL_IPSEC_SA sa;
  std::memset(&sa, 0xEE, sizeof(sa));
  int not_an_adapter = 0;
  EXPECT_EQ(NalSetCurrentIpSecSa(&not_an_adapter, 0, &sa), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetCurrentIpSecSa(&not_an_adapter, &sa), 0u);
  EXPECT_EQ(sa.Spi, 0xEEEEEEEEu);
  // No SA array yet.
  g_max_sa = 4;
  // The device reports 4 SAs by now, so index 0 is refused only because the array does not exist.
  EXPECT_EQ(NalSetCurrentIpSecSa(h(), 0, &sa), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalGetCurrentIpSecSa(h(), &sa), 0u);
  EXPECT_EQ(sa.Spi, 0u);  // an empty association, not stale caller memory
  // A table installed with a selected index beyond the SA count reads as an empty SA.
  ASSERT_EQ(_NalSetDefaultIpSecSaTable(h()), NAL_SUCCESS);
  table().CurrentSa = 200;
  std::memset(&sa, 0xEE, sizeof(sa));
  // The stored index comes back unchanged even when no SA stands behind it, so a caller cannot
  // take the result as a valid array index.
  EXPECT_EQ(NalGetCurrentIpSecSa(h(), &sa), 200u);
  EXPECT_EQ(sa.Spi, 0u);
  EXPECT_EQ(NalGetCurrentIpSecSa(h(), nullptr), 200u);
}

TEST_F(GenIpSecTest, DefaultFeatureParameterIs560) {
  u32 parameter = 0;
  ASSERT_EQ(_NalSetDefaultFeatureParameter(h()), NAL_SUCCESS);
  ASSERT_EQ(NalGetFeatureParameter(h(), &parameter), NAL_SUCCESS);
  EXPECT_EQ(parameter, 560u);
  // A null adapter counts as a bad parameter here, not as a bad handle.
  EXPECT_EQ(_NalSetDefaultFeatureParameter(nullptr), NAL_INVALID_PARAMETER);
}

TEST_F(GenIpSecTest, TransmitContextIsCopiedOut) {
  adapter_->TransmitContext.Flags = 0x11;
  adapter_->TransmitContext.SegmentSize = 1448;
  adapter_->TransmitContext.TunnelHeaderLength = 8;
  NAL_TRANSMIT_CONTEXT context{};
  EXPECT_EQ(NalGetTransmitContext(h(), &context), NAL_SUCCESS);
  // Comparing the whole structure also covers the fields that the test did not set.
  EXPECT_EQ(std::memcmp(&context, &adapter_->TransmitContext, sizeof(context)), 0);
  EXPECT_EQ(NalGetTransmitContext(nullptr, &context), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalGetTransmitContext(h(), nullptr), NAL_INVALID_PARAMETER);
}

// The sum stays within the third byte and its carry is dropped: 0xFE + 3 = 0x101 gives 0x01, and
// the second byte remains 0x7E. Index 254 is the last one accepted. 0x10000 must be refused before
// any narrowing, because its low byte is 0 and would pass for index 0.
TEST(GenDeriveMacTest, IndexIsAddedToTheThirdByte) {
  const u8 base[6] = {0x02, 0x7E, 0xFE, 0x44, 0x55, 0x66};
  struct Case {
    u32 index;
    NAL_STATUS expected;
    u8 third;
  };
  for (const Case c :
       {Case{0, NAL_SUCCESS, 0xFE}, Case{1, NAL_SUCCESS, 0xFF}, Case{3, NAL_SUCCESS, 0x01},
        Case{254, NAL_SUCCESS, 0xFC}, Case{255, NAL_INVALID_PARAMETER, 0},
        Case{0x10000, NAL_INVALID_PARAMETER, 0}}) {
    SCOPED_TRACE(c.index);
    u8 out[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(NalDeriveMacAddress(base, c.index, out), c.expected);
    if (c.expected == NAL_SUCCESS) {
      const u8 expected[6] = {0x02, 0x7E, c.third, 0x44, 0x55, 0x66};
      EXPECT_EQ(std::memcmp(out, expected, 6), 0);
    } else {
      // A refused index leaves the output as it was.
      EXPECT_EQ(std::memcmp(out, "\0\0\0\0\0\0", 6), 0);
    }
  }
  u8 out[6];
  EXPECT_EQ(NalDeriveMacAddress(base, 1, nullptr), NAL_INVALID_PARAMETER);
  EXPECT_EQ(NalDeriveMacAddress(nullptr, 1, out), NAL_INVALID_PARAMETER);
}

// ---- Further generic operations ----

struct Loader {
  int calls = 0;
  NAL_STATUS answer = NAL_SUCCESS;
  u32 size = 0;
};
Loader g_loader;

class GenMiscTest : public naltest::NalTest {
 protected:
  void SetUp() override {
    naltest::NalTest::SetUp();
    g_loader = Loader{};
    NalSetDebugPrintMask(0x810000);
    // Taking the output also empties it, so this drops whatever the set-up printed.
    Debugger();
  }
  // Each line's prefix of eight hex digits and a decimal number is removed because it varies
  // between runs. "0000ABCD:12: Done" becomes "Done"; $1 puts back the newline that the pattern
  // consumed.
  static std::string Debugger() {
    static const std::regex prefix("(^|\n)[0-9A-Fa-f]{8}:[0-9]+: ");
    return std::regex_replace(osl::testing::TakeDebuggerOutput(), prefix, "$1");
  }
  TestAdapter adapter_;
};

TEST_F(GenMiscTest, LoadFirmwareLogsItsOutcome) {
  u8 image[16] = {};
  EXPECT_EQ(NalLoadFirmware(adapter_.handle(), image, sizeof(image)), NAL_NOT_IMPLEMENTED);
  // The status is printed as a signed decimal: -932577277 is 0xC86A0003 read as a signed 32-bit
  // value.
  EXPECT_EQ(Debugger(), "Firmware load failed with status code -932577277: Not Implemented");
  adapter_.slots().LoadFirmware = [](NAL_ADAPTER_HANDLE, u8*, u32 size) {
    g_loader.calls++;
    g_loader.size = size;
    return g_loader.answer;
  };
  EXPECT_EQ(NalLoadFirmware(adapter_.handle(), image, sizeof(image)), NAL_SUCCESS);
  EXPECT_EQ(g_loader.size, 16u);
  EXPECT_EQ(Debugger(), "Firmware loaded successfully.");
  g_loader.answer = NAL_TIMEOUT_ERROR;
  EXPECT_EQ(NalLoadFirmware(adapter_.handle(), image, sizeof(image)), NAL_TIMEOUT_ERROR);
  EXPECT_THAT(Debugger(), ::testing::StartsWith("Firmware load failed with status code "));
}

// The outcome is logged only for a load that was attempted; refused arguments print nothing.
TEST_F(GenMiscTest, LoadFirmwareRefusesBadHandleAndNullBufferSilently) {
  u8 image[4] = {};
  EXPECT_EQ(NalLoadFirmware(nullptr, image, sizeof(image)), NAL_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(NalLoadFirmware(adapter_.handle(), nullptr, 4), NAL_INVALID_PARAMETER);
  EXPECT_EQ(Debugger(), "");
}

// The samples hold the neighbours of both letter ranges, '`' and '{' around a to z, '@' and '['
// around A to Z, which an off-by-one range check would alter. Bytes above 0x7F must pass through
// unchanged.
TEST(GenToUpperTest, OnlyLowerCaseLettersChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "ABC"},
      {"Flash Id: 1f-aZ09`{@[", "FLASH ID: 1F-AZ09`{@["},
      {"", ""},
      {"\xe9t\xe9", "\xe9T\xe9"}};
  for (const auto& [in, out] : cases) {
    std::string text = in;
    _NalToUpperString(text.data());
    EXPECT_EQ(text, out);
  }
  // There is no result to compare: the call only has to return.
  _NalToUpperString(nullptr);
}

}  // namespace
