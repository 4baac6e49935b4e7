#include "osl/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/testing.h"

namespace osl {
namespace {

using ::testing::HasSubstr;

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
constexpr RegRoot kLm = RegRoot::kLocalMachine;

std::optional<RegValue> Query(RegRoot root, const std::string& path, const std::string& name) {
  RegKeyHandle key;
  if (RegOpenKey(root, path, kRegRead, &key) != kErrSuccess) return std::nullopt;
  RegValue v;
  uint32_t err = RegQueryValue(key, name, &v);
  RegCloseKey(key);
  if (err != kErrSuccess) return std::nullopt;
  return v;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetAll();
    dir_ =
        std::filesystem::temp_directory_path() / ("osl_registry_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ClearSetting("REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// ---- Parsing: every value type, escapes and continuation ----

struct ValueCase {
  const char* line;
  RegType type;
  std::vector<uint8_t> data;
};

TEST_F(RegistryTest, ParsesEveryValueForm) {
  const ValueCase cases[] = {
      {R"("v"="plain text")", kRegString, Bytes("plain text")},
      {R"("v"="back\\slash \"quoted\"")", kRegString, Bytes("back\\slash \"quoted\"")},
      {R"("v"="")", kRegString, {}},
      {R"("v"=dword:0000002a)", kRegDword, {0x2a, 0, 0, 0}},
      {R"("v"=DWORD:FFFFFFFF)", kRegDword, {0xff, 0xff, 0xff, 0xff}},
      {R"("v"=dword:1)", kRegDword, {1, 0, 0, 0}},
      {R"("v"=hex:01,02,ff)", kRegBinary, {1, 2, 0xff}},
      {R"("v"=hex:)", kRegBinary, {}},
      {R"("v"=hex(3):0a, 0b)", kRegBinary, {0x0a, 0x0b}},
      {R"("v"=hex(2):25,00,50,00,25,00,00,00)", kRegExpandString, Bytes("%P%")},
      {R"("v"=hex(1):41,00,0a,00,42,00,00,00)", kRegString, Bytes("A\nB")},
      {R"("v"=hex(2):ac,20,3d,d8,00,de,00,00)", kRegExpandString, Bytes("\u20ac\U0001F600")},
      {R"("v"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00)", kRegMultiString,
       Bytes(std::string("a\0bc\0\0", 6))},
      {R"("v"=hex(7):)", kRegMultiString, {}},
      {R"("v"=hex(b):01,02,03,04,05,06,07,08)", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
      {R"("v"=hex(4):10,00,00,00)", kRegDword, {0x10, 0, 0, 0}},
      {R"("v"=hex(8):01,02)", static_cast<RegType>(8), {1, 2}},
      {"\"v\"=hex:01,02,\\\n  03,04,\\\n  05", kRegBinary, {1, 2, 3, 4, 5}},
      {R"("v" = "spaced")", kRegString, Bytes("spaced")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto problems = RegLoadText(kHeader + "[HKEY_LOCAL_MACHINE\\K]\n" + c.line + "\n");
    EXPECT_TRUE(problems.empty()) << problems[0].reason;
    auto v = Query(kLm, "K", "v");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, c.type);
    EXPECT_EQ(v->data, c.data);
  }
}

TEST_F(RegistryTest, DefaultValueNamesAndRoots) {
  auto problems =
      RegLoadText(kHeader +
                  "[HKEY_LOCAL_MACHINE\\Software\\Velmar\\SDK]\n"
                  "@=\"default\"\n"
                  "\"DebugPrint\"=dword:00004000\n"
                  "[hkey_current_user\\Console]\n"
                  "\"Name\"=\"cu\"\n"
                  "[HKEY_CLASSES_ROOT\\.x]\n[HKEY_USERS\\u]\n[HKEY_CURRENT_CONFIG\\c]\n");
  ASSERT_TRUE(problems.empty());
  std::string s;
  EXPECT_TRUE(RegReadString(kLm, "Software\\Velmar\\SDK", "", &s));
  EXPECT_EQ(s, "default");
  uint32_t d = 0;
  // Key and value names compare without regard to case; a trailing
  // backslash is ignored.
  EXPECT_TRUE(RegReadDword(kLm, "SOFTWARE\\velmar\\sdk\\", "debugprint", &d));
  EXPECT_EQ(d, 0x4000u);
  EXPECT_TRUE(RegReadString(RegRoot::kCurrentUser, "console", "NAME", &s));
  EXPECT_EQ(s, "cu");
  for (RegRoot root : {RegRoot::kClassesRoot, RegRoot::kUsers, RegRoot::kCurrentConfig}) {
    RegKeyHandle key;
    EXPECT_EQ(RegOpenKey(root, "", kRegRead, &key), kErrSuccess);
    std::string name;
    EXPECT_EQ(RegEnumSubKey(key, 0, &name), kErrSuccess);
    RegCloseKey(key);
  }
  // The typed reads refuse other types.
  EXPECT_FALSE(RegReadDword(kLm, "Software\\Velmar\\SDK", "", &d));
  EXPECT_FALSE(RegReadString(kLm, "Software\\Velmar\\SDK", "DebugPrint", &s));
  EXPECT_FALSE(RegReadString(kLm, "Software\\Velmar\\SDK", "missing", &s));
  EXPECT_FALSE(RegReadString(kLm, "Software\\Nowhere", "", &s));
}

TEST_F(RegistryTest, DeletionsApplyInFileOrder) {
  auto problems = RegLoadText(kHeader +
                              "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"v\"=\"1\"\n"
                              "[HKEY_LOCAL_MACHINE\\A\\Keep]\n\"gone\"=\"x\"\n\"kept\"=\"y\"\n"
                              "[-HKEY_LOCAL_MACHINE\\A\\B]\n"
                              "[HKEY_LOCAL_MACHINE\\A\\Keep]\n\"gone\"=-\n\"never\"=-\n"
                              "[-HKEY_LOCAL_MACHINE\\Not\\There]\n");
  ASSERT_TRUE(problems.empty());
  RegKeyHandle key;
  EXPECT_EQ(RegOpenKey(kLm, "A\\B", kRegRead, &key), kErrFileNotFound);
  EXPECT_EQ(RegOpenKey(kLm, "A\\B\\C", kRegRead, &key), kErrFileNotFound);
  EXPECT_FALSE(Query(kLm, "A\\Keep", "gone"));
  EXPECT_TRUE(Query(kLm, "A\\Keep", "kept"));
}

// ---- Bad lines: reported with line number and reason, nothing else lost ----

struct BadCase {
  const char* line;
  const char* reason;
};

TEST_F(RegistryTest, BadLinesAreReportedSkippedAndKept) {
  const BadCase cases[] = {
      {R"("v"=foo:1)", "unknown value type"},
      {R"("v"=)", "missing value"},
      {R"("v"=dword:123456789)", "dword"},
      {R"("v"=dword:xyz)", "dword"},
      {R"("v"=dword:12 34)", "dword"},
      {R"("v"=hex:01,zz)", "bad hex byte"},
      {R"("v"=hex:01,)", "comma"},
      {R"("v"=hex:0102)", "bad hex byte"},
      {R"("v"=hex(zz):01)", "hex(type)"},
      {R"("v"=hex(2):41)", "odd number of bytes"},
      {R"("v"=hex(2):00,d8,41,00)", "unpaired surrogate"},
      {R"("v"="unterminated)", "missing closing quote"},
      {R"("v"="C:\Program Files")", "backslash not followed"},
      {R"("v"="x" tail)", "text after the closing quote"},
      {R"("unterminated=1)", "value name"},
      {R"("v" "w")", "missing '='"},
      {R"(@"x")", "missing '='"},
      {R"([HKEY_NOWHERE\K])", "unknown root key"},
      {R"([HKEY_LOCAL_MACHINE\K)", "missing ']'"},
      {R"([-HKEY_LOCAL_MACHINE])", "root key cannot be deleted"},
      {"[HKEY_LOCAL_MACHINE\\K\\", "missing ']'"},
      {"garbage", "unrecognised line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"before\"=\"1\"\n" + c.line +
                       "\n[HKEY_LOCAL_MACHINE\\K2]\n\"after\"=\"2\"\n";
    auto problems = RegLoadText(text);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 5);
    EXPECT_THAT(problems[0].reason, HasSubstr(c.reason));
    EXPECT_TRUE(Query(kLm, "K", "before"));
    EXPECT_TRUE(Query(kLm, "K2", "after"));
    // Saved as a comment, so the next load reads it as one.
    std::string saved = RegSaveText();
    EXPECT_THAT(saved, HasSubstr("; not loaded (line 5: "));
    EXPECT_THAT(saved, HasSubstr(std::string(";   ") + c.line));
    EXPECT_TRUE(RegLoadText(saved).empty());
  }
}

TEST_F(RegistryTest, LongAndDeepKeyPathsAreRefused) {
  std::string long_name(256, 'n');
  std::string deep;
  for (int i = 0; i < 513; ++i) deep += "\\d";
  auto problems =
      RegLoadText(kHeader + "[HKEY_LOCAL_MACHINE\\" + long_name + "]\n" + "[HKEY_LOCAL_MACHINE" +
                  deep + "]\n" + "[HKEY_LOCAL_MACHINE\\" + std::string(255, 'n') + "]\n");
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_THAT(problems[0].reason, HasSubstr("longer than 255"));
  EXPECT_THAT(problems[1].reason, HasSubstr("deeper than 512"));
  RegKeyHandle key;
  EXPECT_EQ(RegOpenKey(kLm, std::string(255, 'N'), kRegRead, &key), kErrSuccess);
  EXPECT_EQ(RegCreateKey(kLm, long_name, kRegAll, &key), kErrInvalidParameter);
}

TEST_F(RegistryTest, LineNumbersCountPhysicalLines) {
  auto problems = RegLoadText(kHeader +                          // lines 1-2
                              "\"orphan\"=\"x\"\n"               // 3: before any key
                              "[HKEY_LOCAL_MACHINE\\K]\n"        // 4
                              "\"bin\"=hex:01,02,\\\n  zz,04\n"  // 5-6
                              "; comment\n"                      // 7
                              "\"bad\"=dword:\n"                 // 8
                              "[-HKEY_LOCAL_MACHINE\\K]\n"       // 9
                              "\"after_delete\"=\"x\"\n");       // 10
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].line, 3);
  EXPECT_THAT(problems[0].reason, HasSubstr("outside a key"));
  EXPECT_EQ(problems[1].line, 5);
  EXPECT_EQ(problems[2].line, 8);
  EXPECT_EQ(problems[3].line, 10);
  EXPECT_THAT(problems[3].reason, HasSubstr("outside a key"));
}

TEST_F(RegistryTest, HeaderIsChecked) {
  auto problems = RegLoadText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"1\"\n");
  ASSERT_EQ(problems.size(), 2u);  // not the header, and not a line of ours either
  EXPECT_EQ(problems[0].line, 1);
  EXPECT_THAT(problems[0].reason, HasSubstr("Windows Registry Editor Version 5.00"));
  EXPECT_EQ(problems[1].line, 1);
  EXPECT_TRUE(Query(kLm, "K", "v"));

  problems = RegLoadText("[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"1\"\n");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(Query(kLm, "K", "v"));  // the line is still read

  EXPECT_TRUE(RegLoadText("").empty());
  EXPECT_TRUE(RegLoadText("\xEF\xBB\xBF" + kHeader + "[HKEY_LOCAL_MACHINE\\K]\r\n").empty());
}

// ---- Saving: round trip, comments, atomic file writes ----

TEST_F(RegistryTest, SavedTextReloadsToTheSameRegistry) {
  RegLoadText(kHeader + "; top comment\n[HKEY_LOCAL_MACHINE\\K]\n; key comment\n");
  RegKeyHandle key;
  ASSERT_EQ(RegCreateKey(kLm, "K\\Sub", kRegAll, &key), kErrSuccess);
  std::vector<std::pair<std::string, RegValue>> values = {
      {"", RegStringValue("default")},
      {"str", RegStringValue("quote \" and \\ and \r inside")},
      {"lines", RegStringValue("two\nlines")},
      {"nul", RegStringValue(std::string("a\0b", 3))},
      {"dw", RegDwordValue(0xDEADBEEF)},
      {"bin", RegBinaryValue(std::vector<uint8_t>(100, 0xAB))},
      {"empty", RegBinaryValue({})},
      {"multi", RegMultiStringValue({"one", "", "\xC3\xA9t\xC3\xA9"})},
      {"exp", {kRegExpandString, Bytes("%SystemRoot%\\x")}},
      {"qw", {kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"odd", {static_cast<RegType>(0x20), {9}}},
      {"short dword", {kRegDword, {1, 2}}},
      {"name \"with\" quotes\\", RegStringValue("v")},
  };
  for (const auto& [name, v] : values) ASSERT_EQ(RegSetValue(key, name, v), kErrSuccess);
  RegCloseKey(key);

  std::string saved = RegSaveText();
  EXPECT_THAT(saved, HasSubstr("; top comment\n"));
  EXPECT_THAT(saved, HasSubstr("[HKEY_LOCAL_MACHINE\\K]\n; key comment\n"));
  EXPECT_THAT(saved, HasSubstr("\"dw\"=dword:deadbeef\n"));
  EXPECT_THAT(saved, HasSubstr(",\\\n  ab,"));  // long lists continue

  ASSERT_TRUE(RegLoadText(saved).empty());
  for (const auto& [name, v] : values) {
    SCOPED_TRACE(name);
    auto got = Query(kLm, "K\\Sub", name);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, v.type);
    EXPECT_EQ(got->data, v.data);
  }
  EXPECT_EQ(RegSaveText(), saved);
  std::istringstream lines(saved);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(RegistryTest, WritesSaveTheFileAtomicallyKeepingBadLines) {
  auto file = dir_ / "reg.reg";
  WriteFile(file, kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"old\"=\"1\"\n\"broken\"=dword:zz\n");
  chmod(file.c_str(), 0640);
  SetSetting("REGISTRY", file.string());
  auto problems = RegLoad();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 5);

  RegKeyHandle key;
  ASSERT_EQ(RegOpenKey(kLm, "K", kRegAll, &key), kErrSuccess);
  ASSERT_EQ(RegSetValue(key, "new", RegDwordValue(7)), kErrSuccess);
  std::string text = ReadFile(file);
  EXPECT_THAT(text, HasSubstr("\"old\"=\"1\"\n"));
  EXPECT_THAT(text, HasSubstr("\"new\"=dword:00000007\n"));
  EXPECT_THAT(text, HasSubstr(";   \"broken\"=dword:zz\n"));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  // Only the file itself: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);

  // Every kind of change is saved; a fresh process sees them all.
  ASSERT_EQ(RegDeleteValue(key, "old"), kErrSuccess);
  RegKeyHandle sub;
  ASSERT_EQ(RegCreateKey(kLm, "K\\Sub", kRegAll, &sub), kErrSuccess);
  ASSERT_EQ(RegCreateKey(kLm, "Gone\\Deep", kRegAll, &sub), kErrSuccess);
  ASSERT_EQ(RegDeleteKey(kLm, "Gone"), kErrSuccess);
  testing::ResetAll();  // the registry is read again from the file on next use
  EXPECT_FALSE(Query(kLm, "K", "old"));
  EXPECT_TRUE(Query(kLm, "K", "new"));
  EXPECT_EQ(RegOpenKey(kLm, "K\\Sub", kRegRead, &sub), kErrSuccess);
  EXPECT_EQ(RegOpenKey(kLm, "Gone", kRegRead, &sub), kErrFileNotFound);
  EXPECT_THAT(RegSaveText(), HasSubstr(";   \"broken\"=dword:zz\n"));
}

TEST_F(RegistryTest, MissingFileIsCreatedByTheFirstWrite) {
  auto file = dir_ / "new.reg";
  SetSetting("REGISTRY", file.string());
  EXPECT_TRUE(RegLoad().empty());
  RegKeyHandle key;
  ASSERT_EQ(RegCreateKey(kLm, "Created", kRegAll, &key), kErrSuccess);
  EXPECT_EQ(ReadFile(file), kHeader + "[HKEY_LOCAL_MACHINE\\Created]\n\n");
}

TEST_F(RegistryTest, ChangeThatCannotBeSavedIsUndone) {
  SetSetting("REGISTRY", (dir_ / "no-such-dir" / "reg.reg").string());
  EXPECT_TRUE(RegLoad().empty());  // a missing file: an empty registry
  RegKeyHandle key;
  EXPECT_EQ(RegCreateKey(kLm, "K", kRegAll, &key), kErrPathNotFound);
  EXPECT_EQ(RegOpenKey(kLm, "K", kRegRead, &key), kErrFileNotFound);
  // Loaded from text, then saved to that path: the failed changes are undone.
  RegLoadText(kHeader + "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"1\"\n[HKEY_LOCAL_MACHINE\\K\\S]\n",
              (dir_ / "no-such-dir" / "reg.reg").string());
  ASSERT_EQ(RegOpenKey(kLm, "K", kRegAll, &key), kErrSuccess);
  EXPECT_EQ(RegSetValue(key, "v", RegStringValue("2")), kErrPathNotFound);
  EXPECT_EQ(RegSetValue(key, "w", RegStringValue("2")), kErrPathNotFound);
  EXPECT_EQ(RegDeleteValue(key, "v"), kErrPathNotFound);
  EXPECT_EQ(RegDeleteKey(kLm, "K\\S"), kErrPathNotFound);
  std::string s;
  EXPECT_TRUE(RegReadString(kLm, "K", "v", &s));
  EXPECT_EQ(s, "1");
  EXPECT_FALSE(Query(kLm, "K", "w"));
  EXPECT_EQ(RegOpenKey(kLm, "K\\S", kRegRead, &key), kErrSuccess);
}

TEST_F(RegistryTest, UnreadableFileIsReportedAndNeverWrittenOver) {
  SetSetting("REGISTRY", dir_.string());  // a directory
  auto problems = RegLoad();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 0);
  EXPECT_THAT(problems[0].reason, HasSubstr("cannot read"));
  RegKeyHandle key;
  EXPECT_EQ(RegCreateKey(kLm, "InMemory", kRegAll, &key), kErrSuccess);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 0);
}

TEST_F(RegistryTest, LoadsLazilyFromTheSetting) {
  auto file = dir_ / "lazy.reg";
  WriteFile(file, kHeader +
                      "[HKEY_LOCAL_MACHINE\\Software\\Velmar\\SDK]\n"
                      "\"DebugPrint\"=dword:00080000\n"
                      "\"Bad\"=dword:-1\n");
  SetSetting("REGISTRY", file.string());
  uint32_t mask = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(RegReadDword(kLm, "Software\\Velmar\\SDK", "DebugPrint", &mask));
  // Bad lines found by a load on first use go to stderr.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr(file.string() + ": line 5: a dword needs 1 to 8 hex digits"));
  EXPECT_EQ(mask, 0x80000u);
  ClearSetting("REGISTRY");
  testing::ResetAll();
  EXPECT_FALSE(RegReadDword(kLm, "Software\\Velmar\\SDK", "DebugPrint", &mask));
}

// ---- Keys and handles ----

TEST_F(RegistryTest, HandlesOpenEnumerateAndRefuse) {
  RegLoadText(kHeader +
              "[HKEY_LOCAL_MACHINE\\P\\b]\n[HKEY_LOCAL_MACHINE\\P\\A]\n"
              "[HKEY_LOCAL_MACHINE\\P\\c]\n[HKEY_LOCAL_MACHINE\\P]\n"
              "\"z\"=\"1\"\n\"a\"=\"2\"\n");
  RegKeyHandle p, sub;
  ASSERT_EQ(RegOpenKey(kLm, "P", kRegRead, &p), kErrSuccess);
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; RegEnumSubKey(p, i, &name) == kErrSuccess; ++i) names.push_back(name);
  EXPECT_THAT(names, ::testing::ElementsAre("A", "b", "c"));  // sorted without case
  EXPECT_EQ(RegEnumSubKey(p, 3, &name), kErrNoMoreItems);
  names.clear();
  for (uint32_t i = 0; RegEnumValue(p, i, &name) == kErrSuccess; ++i) names.push_back(name);
  EXPECT_THAT(names, ::testing::ElementsAre("z", "a"));  // in the order set
  EXPECT_EQ(RegEnumValue(p, 2, &name), kErrNoMoreItems);

  EXPECT_EQ(RegSetValue(p, "x", RegDwordValue(1)), kErrAccessDenied);  // read-only handle
  EXPECT_EQ(RegDeleteValue(p, "z"), kErrAccessDenied);
  ASSERT_EQ(RegOpenSubKey(p, "b", kRegAll, &sub), kErrSuccess);
  EXPECT_EQ(RegSetValue(sub, "x", RegDwordValue(1)), kErrSuccess);
  EXPECT_TRUE(Query(kLm, "P\\B", "x"));
  EXPECT_EQ(RegOpenSubKey(p, "none", kRegRead, &sub), kErrFileNotFound);
  EXPECT_EQ(RegQueryValue(p, "none", nullptr), kErrFileNotFound);
  EXPECT_EQ(RegQueryValue(p, "z", nullptr), kErrSuccess);

  // A handle whose key was deleted (with its subkeys) finds nothing.
  ASSERT_EQ(RegOpenKey(kLm, "P\\b", kRegAll, &sub), kErrSuccess);
  EXPECT_EQ(RegDeleteKey(kLm, "p"), kErrSuccess);
  EXPECT_EQ(RegQueryValue(sub, "x", nullptr), kErrFileNotFound);
  EXPECT_EQ(RegSetValue(sub, "x", RegDwordValue(1)), kErrFileNotFound);
  EXPECT_EQ(RegEnumSubKey(p, 0, &name), kErrFileNotFound);
  EXPECT_EQ(RegDeleteKey(kLm, "P"), kErrFileNotFound);
  EXPECT_EQ(RegDeleteKey(kLm, ""), kErrAccessDenied);

  EXPECT_EQ(RegCloseKey(p), kErrSuccess);
  EXPECT_EQ(RegCloseKey(p), kErrInvalidHandle);
  EXPECT_EQ(RegQueryValue(p, "z", nullptr), kErrInvalidHandle);
  EXPECT_EQ(RegOpenSubKey(p, "b", kRegRead, &sub), kErrInvalidHandle);
  EXPECT_EQ(RegEnumValue(0, 0, &name), kErrInvalidHandle);
  EXPECT_EQ(RegOpenKey(kLm, "x", kRegRead, nullptr), kErrInvalidParameter);
  ASSERT_EQ(RegCreateKey(kLm, "K", kRegAll, &p), kErrSuccess);
  EXPECT_EQ(RegSetValue(p, "line\nbreak", RegDwordValue(1)), kErrInvalidParameter);
  EXPECT_EQ(RegCreateKey(kLm, "line\nbreak", kRegAll, &sub), kErrInvalidParameter);
}

TEST_F(RegistryTest, ValueNamesKeepTheirFirstSpelling) {
  RegKeyHandle key;
  ASSERT_EQ(RegCreateKey(kLm, "Software\\Mixed", kRegAll, &key), kErrSuccess);
  ASSERT_EQ(RegSetValue(key, "InstalledDir", RegStringValue("/a")), kErrSuccess);
  ASSERT_EQ(RegSetValue(key, "INSTALLEDDIR", RegStringValue("/b")), kErrSuccess);
  std::string name, s;
  EXPECT_EQ(RegEnumValue(key, 0, &name), kErrSuccess);
  EXPECT_EQ(name, "InstalledDir");
  EXPECT_EQ(RegEnumValue(key, 1, &name), kErrNoMoreItems);
  EXPECT_TRUE(RegReadString(kLm, "software\\mixed", "installeddir", &s));
  EXPECT_EQ(s, "/b");
  ASSERT_EQ(RegCreateKey(kLm, "SOFTWARE\\MIXED\\x", kRegAll, &key), kErrSuccess);
  EXPECT_THAT(RegSaveText(), HasSubstr("[HKEY_LOCAL_MACHINE\\Software\\Mixed\\x]"));
}

}  // namespace
}  // namespace osl
