/*
 * Exercises the registry key class against a small registry text file. The fixture writes that
 * file into a fresh temporary directory for each of its tests, points the REGISTRY setting at it
 * and resets the OS layer, so nothing one test writes is seen by the next. The last test sits
 * outside the fixture and loads the build's own registry file instead.
 */
#include "tovcolib/tovregkey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "osl/settings.h"
#include "osl/testing.h"

namespace {

namespace fs = std::filesystem;

class RegKey : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovregkey-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    dir_ = ::mkdtemp(pattern);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // registry can be pointed at the file.
    std::ofstream(dir_ / "r.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMAR\\Network_Services\\TOV2]\n"
           "\"InstalledDir\"=\"/opt/suite/caf\xC3\xA9\"\n"
           "\"TRACE\"=dword:00000002\n";
    osl::SetSetting("REGISTRY", (dir_ / "r.reg").string());
    osl::testing::ResetAll();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

const wchar_t* kTov2 = L"SOFTWARE\\VELMAR\\NETWORK_SERVICES\\TOV2";  // any letter case

TEST_F(RegKey, ReadsValuesOfTheirType) {
  CTovRegKey key;
  ASSERT_TRUE(key.Open(osl::RegRoot::kLocalMachine, kTov2));
  CTovString text;
  EXPECT_TRUE(key.GetValue(L"InstalledDir", text));
  EXPECT_EQ(text, L"/opt/suite/caf\u00e9");
  unsigned long number = 0;
  // Value names match in any letter case: the file spells this one TRACE.
  EXPECT_TRUE(key.GetValue(L"trace", number));
  EXPECT_EQ(number, 2ul);
  // Missing values and values of another type.
  EXPECT_FALSE(key.GetValue(L"TRACE", text));
  // The marker 9 shows that a failed read leaves the output variable as it was.
  number = 9;
  EXPECT_FALSE(key.GetValue(L"InstalledDir", number));
  EXPECT_FALSE(key.GetValue(L"Missing", number));
  EXPECT_EQ(number, 9ul);
  EXPECT_TRUE(key.ValueExists(L"TRACE"));
  EXPECT_FALSE(key.ValueExists(L"Missing"));
  EXPECT_TRUE(key.Close());
  // The first Close gave the handle up, so a second one has nothing to close and reports false.
  EXPECT_FALSE(key.Close());
  EXPECT_FALSE(key.GetValue(L"TRACE", number));
}

TEST_F(RegKey, MissingKeyDoesNotOpen) {
  CTovRegKey key;
  EXPECT_FALSE(key.Open(osl::RegRoot::kLocalMachine, L"SOFTWARE\\VELMAR\\Nothing"));
  EXPECT_FALSE(key.Open(osl::RegRoot::kLocalMachine, nullptr));
  EXPECT_FALSE(key.ValueExists(L"TRACE"));
}

TEST_F(RegKey, WritesReachTheFileAndNeedWriteAccess) {
  {
    // Access belongs to the handle, not the key: the reader is refused while a writer on the same
    // path succeeds. The scope ends before the reset, so both handles are closed by then.
    CTovRegKey reader;
    ASSERT_TRUE(reader.Open(osl::RegRoot::kLocalMachine, kTov2, osl::kRegRead));
    EXPECT_FALSE(reader.SetValue(L"TRACE", 1ul));
    CTovRegKey writer;
    ASSERT_TRUE(writer.Open(osl::RegRoot::kLocalMachine, kTov2, osl::kRegAll));
    EXPECT_TRUE(writer.SetValue(L"TRACE", 4ul));
    EXPECT_TRUE(writer.SetValue(L"Lang", L"\u00e9N"));
  }
  osl::testing::ResetAll();  // read the file again
  CTovRegKey key;
  ASSERT_TRUE(key.Open(osl::RegRoot::kLocalMachine, kTov2));
  unsigned long number = 0;
  EXPECT_TRUE(key.GetValue(L"TRACE", number));
  EXPECT_EQ(number, 4ul);
  CTovString text;
  EXPECT_TRUE(key.GetValue(L"Lang", text));
  EXPECT_EQ(text, L"\u00e9N");
}

TEST_F(RegKey, HandleAssignmentAndSelfCopy) {
  osl::RegKeyHandle raw = 0;
  ASSERT_EQ(osl::RegOpenKey(osl::RegRoot::kLocalMachine, "SOFTWARE\\VELMAR\\Network_Services\\TOV2",
                            osl::kRegRead, &raw),
            0u);
  CTovRegKey key(raw);  // owns the handle now, and closes it
  unsigned long number = 0;
  EXPECT_TRUE(key.GetValue(L"TRACE", number));
  CTovRegKey other;
  // The raw handle stays with key alone, so only one destructor closes it.
  other = key;  // copies nothing
  EXPECT_EQ(other.Handle(), 0u);
}

}  // namespace

namespace {

// The build's installation settings load cleanly and name the build's folder.
TEST(InstallSettings, BuildTreeRegistryLoads) {
  osl::SetSetting("REGISTRY", DIAG_INSTALL_REG);
  osl::testing::ResetAll();
  EXPECT_TRUE(osl::RegLoad().empty());
  CTovRegKey key;
  ASSERT_TRUE(key.Open(osl::RegRoot::kLocalMachine,
                       L"SOFTWARE\\VELMAR\\Network_Services\\TOV2\\Agents\\Hublink"));
  CTovString path;
  ASSERT_TRUE(key.GetValue(L"InstalledDir", path));
  // For this agent InstalledDir holds the full path of the library file, not a folder.
  EXPECT_EQ(path, CTovString::TovMultiByteToWideChar(DIAG_SUITE_DIR "/Hublink.so"));
}

}  // namespace
