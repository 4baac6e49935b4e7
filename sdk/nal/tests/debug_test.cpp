// The masked debug print, the mask stack and the debug logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kdrv/testing.h"
#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nallibrary.h"
#include "nalos.h"
#include "osl/system.h"
#include "osl/testing.h"
#include "sim/clock.h"

namespace {

using naltest::NalTest;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DebugPrintTest : public NalTest {
 protected:
  std::string Debugger() { return osl::testing::TakeDebuggerOutput(); }
};

TEST_F(DebugPrintTest, PrintsOnlyEnabledCategoriesWithTheirPrefix) {
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  Debugger();
  EXPECT_EQ(NalDebugPrint(NAL_DEBUG_FLASH, "flash %d\n", 1), NAL_SUCCESS);
  EXPECT_EQ(Debugger(), "");
  NalDebugPrint(NAL_DEBUG_ERROR | NAL_DEBUG_OS, "error %s\n", "text");
  EXPECT_EQ(Debugger(), "00804000:00000: error text\n");

  // Categories of the SDK log count too, even with the debug mask off.
  NalSetDebugPrintMask(0);
  NalSetSdkDebugMask(NAL_DEBUG_FLASH);
  NalDebugPrint(NAL_DEBUG_FLASH, "flash\n");
  EXPECT_THAT(Debugger(), MatchesRegex("00080000:[0-9]{5}: flash\n"));
}

// The milliseconds field of a prefixed line "mask:milliseconds: text".
int LineMilliseconds(const std::string& line) {
  EXPECT_THAT(line, MatchesRegex("[0-9a-f]{8}:[0-9]{5}: .*\n"));
  return line.size() > 14 ? std::stoi(line.substr(9, 5)) : -1;
}

TEST_F(DebugPrintTest, MillisecondsCountFromTheFirstLineAndWrap) {
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  Debugger();
  NalDebugPrint(NAL_DEBUG_OS, "first\n");
  EXPECT_EQ(Debugger(), "00004000:00000: first\n");
  // The clock jumps over the sleeps, and only they move it.
  sim::WaitsOnlyScope waits_only;
  sim::Clock::Get().SleepForMs(1500);
  NalDebugPrint(NAL_DEBUG_OS, "later\n");
  EXPECT_EQ(LineMilliseconds(Debugger()), 1500);
  sim::Clock::Get().SleepForMs(70000 - 1500);
  NalDebugPrint(NAL_DEBUG_OS, "70 s on\n");
  EXPECT_EQ(LineMilliseconds(Debugger()), 4464);  // 70,000 mod 65,536
}

TEST_F(DebugPrintTest, LongTextIsCutAtFiveHundredCharacters) {
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  Debugger();
  const std::string text(600, 'x');
  NalDebugPrint(NAL_DEBUG_OS, "%s", text.c_str());
  EXPECT_EQ(Debugger(), "00004000:00000: " + std::string(500, 'x'));

  NalDebugPrintSupport(NAL_DEBUG_OS, "MyFunction", 42, "value %d\n", 7);
  EXPECT_THAT(Debugger(), MatchesRegex("00004000:[0-9]{5}: MyFunction:42: value 7\n"));
}

TEST_F(DebugPrintTest, PlainMessagesNeedCategoryOneAndCarryNoPrefix) {
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  Debugger();
  NalPrintMessage("hidden\n");
  EXPECT_EQ(Debugger(), "");
  NalSetDebugPrintMask(NAL_DEBUG_PLAIN_MESSAGE);
  NalPrintMessage("shown %d\n", 1);
  EXPECT_EQ(Debugger(), "shown 1\n");
}

TEST_F(DebugPrintTest, MaskStackPushesAndPopsStretches) {
  NalSetDebugPrintMask(0x800);
  u32 depth = 99;
  // Category 0x800 is on: admin-queue traces are added for a stretch.
  EXPECT_EQ(NalPushDebugPrintMask(0x800, 0x40, &depth, TRUE), NAL_SUCCESS);
  EXPECT_EQ(depth, 1u);
  EXPECT_EQ(NalGetDebugPrintMask(), 0x840u);
  EXPECT_EQ(NalPushDebugPrintMask(0x800, 0x2, &depth, FALSE), NAL_SUCCESS);
  EXPECT_EQ(depth, 2u);
  EXPECT_EQ(NalGetDebugPrintMask(), 0x2u);

  // The current entry lacks 0x800: nothing happens, depth not written.
  u32 untouched = 77;
  EXPECT_EQ(NalPushDebugPrintMask(0x800, 0x1, &untouched, TRUE), NAL_SUCCESS);
  EXPECT_EQ(untouched, 77u);
  EXPECT_EQ(NalGetDebugPrintMask(), 0x2u);

  EXPECT_EQ(NalPopDebugPrintMask(0x2, 2), 0x2u);  // the mask before the pop
  EXPECT_EQ(NalGetDebugPrintMask(), 0x840u);
  EXPECT_EQ(NalPopDebugPrintMask(0x800, 5), 0u);   // deeper than the stack
  EXPECT_EQ(NalPopDebugPrintMask(0x1000, 1), 0u);  // entry 1 lacks the bits
  EXPECT_EQ(NalPopDebugPrintMask(0x800, 1), 0x840u);
  EXPECT_EQ(NalGetDebugPrintMask(), 0x800u);
  EXPECT_EQ(NalPopDebugPrintMask(0x800, 0), 0x800u);  // never below depth 0
  EXPECT_EQ(NalGetDebugPrintMask(), 0x800u);

  EXPECT_EQ(NalPushDebugPrintMask(0, 0, nullptr, FALSE), NAL_INVALID_PARAMETER);
}

TEST_F(DebugPrintTest, MaskStackHoldsTwoHundredFiftyFiveLevels) {
  NalSetDebugPrintMask(0x1);
  u32 depth = 0;
  for (u32 i = 1; i <= 255; i++) {
    ASSERT_EQ(NalPushDebugPrintMask(0x1, 0x1 | i << 1, &depth, FALSE), NAL_SUCCESS);
    ASSERT_EQ(depth, i);
  }
  EXPECT_EQ(NalPushDebugPrintMask(0x1, 0x1, &depth, FALSE), NAL_DEBUG_STACK_SPACE_FULL);
  EXPECT_EQ(depth, 255u);
  EXPECT_EQ(NalGetDebugPrintMask(), 0x1u | 255u << 1);  // unchanged by the refused push
}

TEST_F(DebugPrintTest, SdkLogTakesLinesBesideTheDebugger) {
  NalSetDebugPrintMask(NAL_DEBUG_PLAIN_MESSAGE);
  NalSetSdkDebugMask(NAL_DEBUG_OS);
  ASSERT_EQ(NalOpenSdkDebugLog(), NAL_SUCCESS);
  EXPECT_EQ(NalOpenSdkDebugLog(), NAL_RESOURCE_NOT_AVAILABLE);  // already open
  Debugger();
  NalDebugPrint(NAL_DEBUG_OS, "to both\n");
  NalPrintMessage("plain only\n");
  EXPECT_THAT(Debugger(), HasSubstr(": to both\n"));
  EXPECT_EQ(NalCloseSdkDebugLog(), NAL_SUCCESS);
  NalDebugPrint(NAL_DEBUG_OS, "after close\n");

  const std::string log = ReadFile(Path("BQSDK.LOG"));
  EXPECT_EQ(log.rfind("-------------Opening debuglog file-------------\n", 0), 0u);
  EXPECT_THAT(log, HasSubstr("=========== ENVIRONMENTAL INFO ===========\n"));
  EXPECT_THAT(log, HasSubstr(": to both\n"));
  EXPECT_THAT(log, Not(HasSubstr("plain only")));
  EXPECT_THAT(log, Not(HasSubstr("after close")));
  EXPECT_THAT(log, HasSubstr("-------------Closing debuglog file-------------\n"));
}

TEST_F(DebugPrintTest, NamedLogTakesOverFromDebuggerAndSdkLog) {
  NalSetSdkDebugMask(NAL_DEBUG_OS);
  NalSetDebugPrintMask(NAL_DEBUG_OS | NAL_DEBUG_PLAIN_MESSAGE);
  ASSERT_EQ(NalOpenSdkDebugLog(), NAL_SUCCESS);

  EXPECT_EQ(NalOpenDebugLogFile(nullptr), NAL_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(NalOpenDebugLogFile(Path("missing/dir/x.log").c_str()), NAL_RESOURCE_NOT_AVAILABLE);
  const std::string named = Path("client.log");
  ASSERT_EQ(NalOpenDebugLogFile(named.c_str()), NAL_SUCCESS);
  EXPECT_TRUE(NalIsDebugLogFileOpen());
  EXPECT_EQ(NalOpenDebugLogFile(named.c_str()), NAL_RESOURCE_NOT_AVAILABLE);
  // The SDK log was closed and its mask cleared: the two never run together.
  EXPECT_THAT(ReadFile(Path("BQSDK.LOG")),
              HasSubstr("-------------Closing debuglog file-------------\n"));

  Debugger();
  NalDebugPrint(NAL_DEBUG_OS, "to the named log\n");
  NalPrintMessage("plain to the named log\n");
  EXPECT_EQ(Debugger(), "");
  EXPECT_EQ(NalCloseDebugLogFile(), NAL_SUCCESS);
  EXPECT_FALSE(NalIsDebugLogFileOpen());
  NalDebugPrint(NAL_DEBUG_OS, "back to the debugger\n");
  EXPECT_THAT(Debugger(), HasSubstr("back to the debugger\n"));

  const std::string log = ReadFile(named);
  EXPECT_EQ(log.rfind("-------------Opening debuglog file-------------\n", 0), 0u);
  EXPECT_THAT(log, HasSubstr("     SDK mask            : 0x00000000                  \n"));
  EXPECT_THAT(log, HasSubstr(": to the named log\n"));
  EXPECT_THAT(log, HasSubstr("\nplain to the named log\n"));
  EXPECT_THAT(log, HasSubstr("-------------Closing debuglog file-------------\n"));
  EXPECT_THAT(ReadFile(Path("BQSDK.LOG")), Not(HasSubstr("to the named log")));
}

TEST_F(DebugPrintTest, EnvironmentDumpDescribesSystemAndDriver) {
  osl::SetEnv("BQ_DEBUG_LOG", "0x00004000");
  ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
  Debugger();
  NalPrintEnvironmentInfo();
  const std::string dump = Debugger();
  EXPECT_THAT(dump, HasSubstr(": =========== ENVIRONMENTAL INFO ===========\n"));
  EXPECT_THAT(dump, HasSubstr(": ==========================================\n"));
  EXPECT_THAT(dump, HasSubstr("     DBG mask            : 0x00004000                  \n"));
  EXPECT_THAT(dump, HasSubstr("     OS Type             : WINXP32         (CORRECT)"));
  EXPECT_THAT(dump, HasSubstr("     BQ Driver           : INSTALLED, LOADED, CONNECTED"));
  EXPECT_THAT(dump, HasSubstr("     BQ driver version : 1.4.0.11 (CORRECT)"));
  EXPECT_THAT(dump, HasSubstr("     FENRA      Version   : Not Implemented"));
  EXPECT_THAT(dump, HasSubstr("     HARRO       Version   : Not Implemented"));
  EXPECT_THAT(dump, HasSubstr("     Legacy drivers not available\n"));
  // Every line is printed with all categories.
  EXPECT_THAT(dump, HasSubstr("ffffffff:"));
  NalExitOs();

  osl::UnsetEnv("BQ_DEBUG_LOG");
  osl::SetSetting("SYSTEM_DIR", Path("Empty"));
  Debugger();
  NalPrintEnvironmentInfo();
  const std::string without = Debugger();
  EXPECT_THAT(without,
              HasSubstr("     BQ Driver           : NOT INSTALLED, LOADED, NOT CONNECTED"));
  EXPECT_THAT(without, HasSubstr("     BQ driver version : Initialization Failed (INCORRECT)"));
  EXPECT_THAT(without, Not(HasSubstr("Legacy drivers")));
}

TEST_F(DebugPrintTest, DriverDebugModeFollowsRequests) {
  EXPECT_EQ(NalEnableBqDriverDebug(), NAL_BQ_DRIVER_NOT_CONNECTED);
  EXPECT_EQ(NalDisableBqDriverDebug(), NAL_BQ_DRIVER_NOT_CONNECTED);
  ASSERT_EQ(NalInitializeOs(), NAL_SUCCESS);
  EXPECT_FALSE(kdrv::testing::DebugMode());
  EXPECT_EQ(NalEnableBqDriverDebug(), NAL_SUCCESS);
  EXPECT_TRUE(kdrv::testing::DebugMode());
  EXPECT_EQ(NalDisableBqDriverDebug(), NAL_SUCCESS);
  EXPECT_FALSE(kdrv::testing::DebugMode());
  // Category 0x20000 switches it on through either mask.
  NalSetDebugPrintMask(NAL_DEBUG_DRIVER_DEBUG_MODE);
  EXPECT_TRUE(kdrv::testing::DebugMode());
  NalDisableBqDriverDebug();
  NalSetSdkDebugMask(NAL_DEBUG_DRIVER_DEBUG_MODE);
  EXPECT_TRUE(kdrv::testing::DebugMode());
  NalExitOs();
}

TEST_F(DebugPrintTest, SyslogCopyIsOnlyForTrue) {
  const std::pair<const char*, BOOLEAN> cases[] = {
      {"TRUE", TRUE}, {"true", TRUE}, {"True", FALSE}, {"1", FALSE}, {"", FALSE}};
  for (const auto& [value, expected] : cases) {
    osl::SetEnv("BQ_DEBUG_SYSLOG", value);
    EXPECT_EQ(NalIsDebugSyslogEnabled(), expected) << value;
  }
  osl::UnsetEnv("BQ_DEBUG_SYSLOG");
  EXPECT_FALSE(NalIsDebugSyslogEnabled());
}

}  // namespace
