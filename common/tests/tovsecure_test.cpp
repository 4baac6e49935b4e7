/*
 * Checks the bounded copy and append functions by return code, buffer content and log lines. The
 * fixture opens a level 1 log for each test, and NewLog() cuts out what one step added, so a test
 * can also prove that nothing was logged. Opening the log itself uses these functions, so the
 * handler is normally in place before a test body starts. Tests of the installation message
 * therefore have to clear the handler first.
 */
#include "tovsecure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_registry.h"
#include "tovdebug.h"

namespace {

class BoundedStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_.Load(std::string(kTov2) + "\"InstalledDir\"=\"" + reg_.Root().string() + "\"\n");
    uint32_t tag_max = 64, name_max = 260;
    // The handler's installation message is not in this log: the calls that cause it run while no
    // file is open.
    ASSERT_EQ(g_TovDebug.Configure(L"T::", tag_max, L"log.txt", name_max, 1, 0, 0), 0);
  }
  std::string Log() { return ReadFile(reg_.Root() / "log.txt"); }
  // The log written since the last call.
  std::string NewLog() {
    std::string log = Log();
    // The min() guards against a log that has become shorter, where substr() would throw for a
    // start beyond the end.
    std::string added = log.substr(std::min(seen_, log.size()));
    seen_ = log.size();
    return added;
  }
  TestRegistry reg_;
  size_t seen_ = 0;
};

TEST_F(BoundedStrings, CopyAndAppendCases) {
  // The size passed is smaller than the real 16-character buffer, so the limit under test is the
  // argument. With size 0 nothing may be written, which is why "xx" survives in that row.
  struct Case {
    bool append;
    std::wstring initial;  // destination text before the call
    size_t size;
    const wchar_t* source;
    int code;
    std::wstring result;
    const char* line;  // error line expected, "" for none
  } cases[] = {
      {false, L"xx", 8, L"abc", 0, L"abc", ""},
      {false, L"xx", 4, L"abc", 0, L"abc", ""},  // exactly fits with its terminator
      {false, L"xx", 3, L"abc", 34, L"",
       "caller.cpp (9): TovSafeCopy ERROR: strDestination size 0, or too small"},
      {false, L"xx", 8, nullptr, 22, L"", "caller.cpp (9): TovSafeCopy ERROR: NULL == strSource"},
      {false, L"xx", 0, L"abc", 22, L"xx", "caller.cpp (9): TovSafeCopy ERROR: NULL == strSource"},
      {true, L"ab", 8, L"cde", 0, L"abcde", ""},
      {true, L"ab", 6, L"cde", 0, L"abcde", ""},
      {true, L"ab", 5, L"cde", 34, L"",
       "caller.cpp (9): TovSafeCopy ERROR: strDestination size 0, or too small"},
      {true, L"ab", 8, nullptr, 22, L"", "caller.cpp (9): TovSafeCopy ERROR: NULL == strSource"},
  };
  // Discards what set-up wrote, so the first row sees only its own lines.
  NewLog();
  for (const Case& c : cases) {
    wchar_t buffer[16] = {};
    // copy() adds no terminator; the zeroed buffer supplies it.
    c.initial.copy(buffer, c.initial.size());
    int code = c.append ? TovSafeCat(L"caller.cpp", 9, buffer, c.size, c.source)
                        : TovSafeCopy(L"caller.cpp", 9, buffer, c.size, c.source);
    EXPECT_EQ(code, c.code) << c.size;
    EXPECT_EQ(std::wstring(buffer), c.result) << c.size;
    std::string log = NewLog();
    if (*c.line) {
      EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
      EXPECT_NE(log.find("TovSecureInvalidParameterHandler : ERROR"), std::string::npos) << c.line;
    } else {
      // The forms that take a size are not traced, so success leaves the log untouched.
      EXPECT_EQ(log, "") << c.size;
    }
  }
}

TEST_F(BoundedStrings, NullDestinationAndUnterminatedAppend) {
  NewLog();
  EXPECT_EQ(TovSafeCopy(L"c.cpp", 1, nullptr, 8, L"a"), 22);
  std::string log = NewLog();
  // The line names tovsecure and its fixed number 185 instead of the caller, as the check for
  // c.cpp below confirms.
  EXPECT_NE(log.find("\ttovsecure (185): TovSafeCopy ERROR: NULL == strDestination\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("c.cpp"), std::string::npos);
  wchar_t full[4] = {L'a', L'b', L'c', L'd'};  // no terminator inside
  // The search for the end of the text reaches size 4 without finding one, so the call fails with
  // 22 and empties the buffer.
  EXPECT_EQ(TovSafeCat(L"c.cpp", 2, full, 4, L"e"), 22);
  EXPECT_EQ(full[0], 0);
  EXPECT_NE(NewLog().find("c.cpp (2): TovSafeCopy ERROR: NULL == strSource\n"), std::string::npos);
}

TEST_F(BoundedStrings, FirstCallSetsTheHandlerNamingThisComponent) {
  const std::string setting =
      "Setting invalid parameter handler to: TovSecureInvalidParameterHandler\n";
  wchar_t buffer[8];
  struct Case {
    bool append;
    // Copy and append log different fixed numbers, so each row shows which function did the
    // installing.
    const char* line;
  } cases[] = {{false, "\ttovsecure (94): "}, {true, "\ttovsecure (146): "}};
  for (const Case& c : cases) {
    TovSecureForgetHandlerForTesting();
    // Append reads the destination first, so it must hold a terminated string.
    buffer[0] = 0;
    NewLog();
    EXPECT_EQ(c.append ? TovSafeCat(L"c.cpp", 7, buffer, 8, L"ab")
                       : TovSafeCopy(L"c.cpp", 7, buffer, 8, L"ab"),
              0);
    EXPECT_NE(NewLog().find(c.line + setting), std::string::npos) << c.line;
    // Installed now: the next calls set nothing.
    EXPECT_EQ(TovSafeCopy(L"c.cpp", 8, buffer, 8, L"ab"), 0);
    EXPECT_EQ(TovSafeCat(L"c.cpp", 8, buffer, 8, L"c"), 0);
    EXPECT_EQ(NewLog(), "");
  }
}

TEST_F(BoundedStrings, HandlerIsSetOnlyOnceAndArrayFormsAreTraced) {
  wchar_t path[260];
  std::wstring long_text(260, L'x');
  // 260 letters need 261 places with the terminator, one more than the array has. The size is
  // taken from the array itself.
  EXPECT_EQ(TovSafeCopy(L"c.cpp", 3, path, long_text.c_str()), 34);
  EXPECT_EQ(path[0], 0);
  // Works because the failed copy left an empty, terminated string.
  EXPECT_EQ(TovSafeCat(L"c.cpp", 4, path, L"ok"), 0);
  std::string log = Log();
  // The log's own set-up made the first call; later calls set nothing.
  EXPECT_EQ(log.find("Setting invalid parameter handler"), std::string::npos);
  EXPECT_NE(log.find("EXIT:  TovSafeCopy, nReturn=34"), std::string::npos);
  EXPECT_NE(log.find("EXIT:  TovSafeCat, nReturn=0"), std::string::npos);
}

TEST_F(BoundedStrings, ErrorLevelShowsOnlyErrorLines) {
  reg_.Load(std::string(kTov2) + "\"InstalledDir\"=\"" + reg_.Root().string() +
            "\"\n\"TRACE\"=dword:00000002\n");
  uint32_t tag_max = 64, name_max = 260;
  // Configures a second time so that TRACE = 2 replaces the requested level 1. This also empties
  // the log that SetUp() opened.
  ASSERT_EQ(g_TovDebug.Configure(L"T::", tag_max, L"log.txt", name_max, 1, 0, 0), 0);
  wchar_t small[2];
  EXPECT_EQ(TovSafeCopy(L"c.cpp", 5, small, L"abc"), 34);
  std::string log = Log();
  // The failure produces an error line, a handler line and scope lines; only the first is of the
  // kind that level 2 writes.
  EXPECT_NE(log.find("too small"), std::string::npos);
  EXPECT_EQ(log.find("TovSecureInvalidParameterHandler : ERROR"), std::string::npos);
  EXPECT_EQ(log.find("ENTRY:"), std::string::npos);
}

}  // namespace
