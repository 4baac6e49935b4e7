/*
 * Checks the trace log from end to end: where the file is placed, which lines each level lets
 * through, and what scopes write. Most tests load a TOV2 key whose InstalledDir is the test's own
 * folder, configure a log, print to it and read the file back. Reading works while the log is open
 * because each line is flushed. Since g_TovDebug is shared between tests, each one that writes
 * configures it afresh, which closes the earlier file.
 */
#include "tovdebug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "osl/system.h"
#include "test_registry.h"

namespace {

namespace fs = std::filesystem;

// Registry text with the TOV2 key: InstalledDir and an optional TRACE line.
std::string Tov2(const fs::path& dir, const std::string& extra = "") {
  return std::string(kTov2) + "\"InstalledDir\"=\"" + dir.string() + "\"\n" + extra;
}

// The defaults give level 1, overwriting and no size limit. The ".\" in the name is part of the
// path, so the file ends up directly in InstalledDir.
int ConfigureAgentLog(uint32_t level = 1, int append = 0, uint32_t max_size = 0,
                      CTovDebug& log = g_TovDebug) {
  uint32_t tag_max = 64, name_max = 260;
  return log.Configure(L"RaruVEVuvir::", tag_max, L".\\RaruVEVuvir.txt", name_max, level, append,
                       max_size, L"");
}

TEST(TraceLog, WritesLinesInTheInstallFolderAtLevelOne) {
  TestRegistry reg;
  reg.Load(Tov2(reg.Root()));
  ASSERT_EQ(ConfigureAgentLog(), 0);
  EXPECT_TRUE(g_TovDebug.IsConfigured());
  EXPECT_EQ(g_TovDebug.GetCurrentLogLevel(), 1u);
  // The accented letter shows the conversion to UTF-8: the pattern below expects the bytes C3 A9.
  g_TovDebug.Print(L"hello %d %ls", 42, L"w\u00e9rld");
  g_TovDebug.Error(L"agent.cpp", 17, L"failed with %d", 5);
  std::string log = ReadFile(reg.Root() / "RaruVEVuvir.txt");
  std::regex line(
      "RaruVEVuvir::\tPID:[0-9a-f]+\tTID:[0-9a-f]+\t\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t\\([0-9A-F]+\\)"
      "\tTIER 0\t\thello 42 w\xC3\xA9rld\n");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_NE(log.find("\t\tagent.cpp (17): failed with 5\n"), std::string::npos) << log;

  // An error message is cut at 1023 characters; a plain line is not.
  std::wstring long_text(1500, L'x');
  g_TovDebug.Error(L"agent.cpp", 18, L"%ls", long_text.c_str());
  g_TovDebug.Print(L"%ls", long_text.c_str());
  log = ReadFile(reg.Root() / "RaruVEVuvir.txt");
  // The newline right after the 1023 letters proves the cut, and shows that the source name and
  // line number are not counted in it.
  EXPECT_NE(log.find("agent.cpp (18): " + std::string(1023, 'x') + "\n"), std::string::npos);
  EXPECT_NE(log.find("\t\t" + std::string(1500, 'x') + "\n"), std::string::npos);
}

TEST(TraceLog, TraceValueOverridesTheLevel) {
  struct Case {
    const char* trace;  // the TRACE line, "" for none
    int configure;
    bool print_lines, error_lines;
  } cases[] = {
      {"", 0, true, true},
      {"\"TRACE\"=dword:00000000\n", -1, false, false},
      {"\"TRACE\"=dword:00000002\n", 0, false, true},
      {"\"TRACE\"=dword:00000001\n", 0, true, true},
  };
  // Level 1 is asked for in each row, so differences come from TRACE alone. With TRACE = 0 no file
  // is created and ReadFile() returns an empty string.
  for (const Case& c : cases) {
    TestRegistry reg;
    reg.Load(Tov2(reg.Root(), c.trace));
    // A fresh object keeps rows independent. Declared after reg, it is destroyed first and closes
    // its file before the folder is removed.
    CTovDebug trace;
    EXPECT_EQ(ConfigureAgentLog(1, 0, 0, trace), c.configure) << c.trace;
    trace.Print(L"plain line");
    trace.Error(L"f.cpp", 1, L"error line");
    fs::path file = reg.Root() / "RaruVEVuvir.txt";
    EXPECT_EQ(fs::exists(file), c.configure == 0) << c.trace;
    std::string log = ReadFile(file);
    EXPECT_EQ(log.find("plain line") != std::string::npos, c.print_lines) << c.trace;
    EXPECT_EQ(log.find("error line") != std::string::npos, c.error_lines) << c.trace;
  }
}

TEST(TraceLog, RefusesWithoutTheKeyOrWithBadArguments) {
  TestRegistry reg;  // no TOV2 key
  EXPECT_EQ(ConfigureAgentLog(1), -1);
  EXPECT_EQ(ConfigureAgentLog(0), -1);
  EXPECT_FALSE(g_TovDebug.IsConfigured());
  reg.Load(Tov2(reg.Root()));
  uint32_t tag_max = 64, name_max = 260;
  EXPECT_EQ(g_TovDebug.Configure(L"T", tag_max, L"", name_max, 1, 0, 0), -1);
  EXPECT_EQ(g_TovDebug.Configure(nullptr, tag_max, L"x.txt", name_max, 1, 0, 0), -1);
  // One character above the limit of 245, though still within name_max, so the length check is
  // what refuses it.
  std::wstring long_name(246, L'a');
  EXPECT_EQ(g_TovDebug.Configure(L"T", tag_max, long_name.c_str(), name_max, 1, 0, 0), -1);
  g_TovDebug.Print(L"dropped");
  // Refused calls must not leave a file behind in the temp folder either.
  EXPECT_TRUE(fs::is_empty(reg.Root() / "tmp"));
}

TEST(TraceLog, PlantedLinkIsNotFollowed) {
  TestRegistry reg;
  reg.Load(Tov2(reg.Root()));
  fs::path victim = reg.Root() / "victim.txt";
  std::ofstream(victim) << "keep me";
  // The log is opened for overwriting, so following the link would have emptied victim.txt as well
  // as written to it.
  fs::create_symlink(victim, reg.Root() / "RaruVEVuvir.txt");
  ASSERT_EQ(ConfigureAgentLog(), 0);
  g_TovDebug.Print(L"line");
  EXPECT_EQ(ReadFile(victim), "keep me");
  // The log went to the temp folder instead.
  EXPECT_NE(ReadFile(reg.Temp() / "RaruVEVuvir.txt").find("line"), std::string::npos);
}

TEST(TraceLog, UnwritableFolderFallsBackToTemp) {
  TestRegistry reg;
  // Opening can create a file but not its missing folders, so the first attempt fails and the temp
  // folder is used.
  reg.Load(Tov2(reg.Root() / "missing" / "folder"));
  ASSERT_EQ(ConfigureAgentLog(), 0);
  g_TovDebug.Print(L"in temp");
  EXPECT_NE(ReadFile(reg.Temp() / "RaruVEVuvir.txt").find("in temp"), std::string::npos);
}

TEST(TraceLog, NoFolderAndNoFileIsAFailure) {
  TestRegistry reg;
  uint32_t tag_max = 64, name_max = 260;
  // The "DoZevad" tag takes the name as the whole path; with no folder part
  // and a file that cannot be opened there is nowhere to write.
  EXPECT_EQ(g_TovDebug.Configure(L"DoZevad", tag_max, L"no/such/dir.txt", name_max, 3, 0, 0), -1);
  EXPECT_FALSE(g_TovDebug.IsConfigured());
}

TEST(TraceLog, OverwriteEmptiesAndAppendKeeps) {
  TestRegistry reg;
  reg.Load(Tov2(reg.Root()));
  std::ofstream(reg.Root() / "RaruVEVuvir.txt") << "old line\n";
  ASSERT_EQ(ConfigureAgentLog(1, 1), 0);
  g_TovDebug.Print(L"new");
  std::string appended = ReadFile(reg.Root() / "RaruVEVuvir.txt");
  // rfind() with position 0 tests whether the text starts with the old line.
  EXPECT_EQ(appended.rfind("old line\n", 0), 0u);
  // Configuring again closes the first file and so frees its lock; otherwise this open would be
  // refused and the log would move to the temp folder. Overwriting empties the file at once,
  // before a line is printed.
  ASSERT_EQ(ConfigureAgentLog(1, 0), 0);
  EXPECT_EQ(ReadFile(reg.Root() / "RaruVEVuvir.txt"), "");
}

TEST(TraceLog, MaximumSizeDropsLaterLines) {
  TestRegistry reg;
  reg.Load(Tov2(reg.Root()));
  // The first line is written while the size is 0, and its prefix alone is longer than 10 bytes,
  // so the second finds the limit reached.
  ASSERT_EQ(ConfigureAgentLog(1, 0, 10), 0);
  g_TovDebug.Print(L"first");
  g_TovDebug.Print(L"second");
  std::string log = ReadFile(reg.Root() / "RaruVEVuvir.txt");
  EXPECT_NE(log.find("first"), std::string::npos);
  EXPECT_EQ(log.find("second"), std::string::npos);
}

TEST(TraceLog, LevelFourAlsoGoesToTheDebugger) {
  TestRegistry reg;
  reg.Load(Tov2(reg.Root()));
  // Level 4 is not subject to TRACE, and its lines go to the file as well as to the debugger.
  ASSERT_EQ(ConfigureAgentLog(4), 0);
  osl::testing::TakeDebuggerOutput();
  g_TovDebug.Print(L"seen");
  EXPECT_NE(osl::testing::TakeDebuggerOutput().find("seen\n"), std::string::npos);
}

TEST(TraceScope, NestedScopesShowTiersAndResults) {
  TestRegistry reg;
  reg.Load(Tov2(reg.Root()));
  ASSERT_EQ(ConfigureAgentLog(), 0);
  {
    CTovTraceScope outer(L"Outer");
    // Set to false before the scope ends: the EXIT line must show the value at exit, not the one
    // at entry.
    bool ok = true;
    CTovTraceScope middle(L"Middle", &ok);
    {
      TOV_RESULT res{0, 0xFFFFFFFF};
      CTovTraceScope inner(L"Inner", &res);
      res.ulErrCode = 5;
    }
    {
      int n = 0;
      // Inner has already closed, so Number is at tier 3 again and NullResult inside it at tier 4.
      CTovTraceScope number(L"Number", &n);
      n = -3;
      // The cast picks the bool overload, since a bare nullptr would fit several pointer types. A
      // null result gives an EXIT line without a value.
      CTovTraceScope null_result(L"NullResult", static_cast<bool*>(nullptr));
    }
    ok = false;
  }
  std::string log = ReadFile(reg.Root() / "RaruVEVuvir.txt");
  for (const char* expected :
       {"TIER 1\t\tENTRY:  Outer\n", "TIER 2\t\tENTRY:  Middle\n", "TIER 3\t\tENTRY:  Inner\n",
        "TIER 3\t\tEXIT:  Inner, res.ulErrCode=5\n", "TIER 3\t\tEXIT:  Number, nReturn=-3\n",
        "TIER 4\t\tEXIT:  NullResult\n", "TIER 2\t\tEXIT:  Middle, bReturn=false\n",
        "TIER 1\t\tEXIT:  Outer\n"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  // Each scope must have lowered the tier it raised.
  EXPECT_EQ(g_TovDebug.Tier(), 0);
}

}  // namespace
