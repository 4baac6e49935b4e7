// Operating-system information and the small system services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "nal_test_support.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalos.h"
#include "osl/registry.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace {

using naltest::NalTest;
using ::testing::HasSubstr;

class OsSystemTest : public NalTest {};

TEST_F(OsSystemTest, OperatingSystemCheckAndType) {
  struct Case {
    u32 major, minor, platform, architecture;
    NAL_OS_TYPE type;
    BOOLEAN supported;
    const char* message;
  };
  const Case cases[] = {
      {10, 0, 2, 0, NAL_OS_WINXP32, TRUE, "32 bit Windows Detected\n"},  // this stand-in
      {5, 1, 2, 0, NAL_OS_WINXP32, TRUE, "32 bit Windows Detected\n"},
      {6, 1, 2, 6, NAL_OS_WINXP64, FALSE, "64 bit Windows Detected\n"},
      {10, 0, 2, 9, NAL_OS_WINXP64E, FALSE, "x86-64 processor on 64-bit Windows Detected\n"},
      {5, 2, 2, 10, NAL_OS_WINXP64E, FALSE, "x86-64 processor on 64-bit Windows Detected\n"},
      {5, 0, 2, 0, NAL_OS_WIN2K, TRUE, "Platform 2"},
      {3, 51, 2, 0, NAL_OS_WIN2K, TRUE, "Platform 2"},  // any major other than 4
      {4, 0, 2, 0, NAL_OS_WINNT4, FALSE, "OsVersionInfo: 4, Minor: 0, Platform 2, WIN32_NT: 2\n"},
      {4, 10, 1, 0, NAL_OS_WIN9X, FALSE, "Platform 1"},
      {10, 0, 3, 0, NAL_OS_UNKNOWN, FALSE, "Platform 3"},
  };
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " platform " << c.platform
                                      << " arch " << c.architecture);
    osl::testing::SetOsVersion(c.major, c.minor, c.platform);
    osl::testing::SetProcessorArchitecture(c.architecture);
    osl::testing::TakeDebuggerOutput();
    NAL_OS_TYPE type = 99;
    EXPECT_EQ(_NalCheckOperatingSystem(&type), c.supported);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(_NalCheckOperatingSystem(nullptr), c.supported);
    EXPECT_THAT(osl::testing::TakeDebuggerOutput(), HasSubstr(c.message));
  }

  osl::testing::SetOsVersion(10, 0, 2, true);  // the version cannot be read
  NAL_OS_TYPE type = 99;
  EXPECT_FALSE(_NalCheckOperatingSystem(&type));
  EXPECT_EQ(type, 99u);
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(), HasSubstr("Cannot get OS Version. Error code: "));
}

TEST_F(OsSystemTest, OsTypeNames) {
  const std::pair<NAL_OS_TYPE, const char*> cases[] = {
      {0, "Unknown"},          {1, "DOS            "},  {10, "WINXP32        "},
      {15, "FREEBSD64e     "}, {26, "SOLARIS_SPARC32"}, {27, "SOLARIS_SPARC64"},
      {28, "Unknown"},         {0xFFFFFFFF, "Unknown"},
  };
  for (const auto& [type, name] : cases) EXPECT_STREQ(NalGetOsTypeName(type), name) << type;
  for (NAL_OS_TYPE type = 1; type <= 27; type++) EXPECT_EQ(strlen(NalGetOsTypeName(type)), 15u);
}

TEST_F(OsSystemTest, LogicalProcessorsAreCountedOverCores) {
  osl::testing::SetLogicalProcessors({0x3, 0xC, 0x30, 0xC0});  // 4 cores, 2 threads each
  EXPECT_EQ(NalGetLogicalCpuCount(), 8u);
  osl::testing::SetLogicalProcessors({0x1, 0xFFFFFFFE});
  EXPECT_EQ(NalGetLogicalCpuCount(), 32u);

  NalSetDebugPrintMask(NAL_DEBUG_OS);
  osl::testing::TakeDebuggerOutput();
  osl::testing::SetLogicalProcessors({}, true);
  EXPECT_EQ(NalGetLogicalCpuCount(), 1u);
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
              HasSubstr("NalGetLogicalCpuCount: Error, unknown error when execute "
                        "GetLogicalProcessorInformation function: "));
  osl::testing::SetLogicalProcessors({});
  EXPECT_EQ(NalGetLogicalCpuCount(), 1u);
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
              HasSubstr("NalGetLogicalCpuCount: Error, buffer length returned by the function is "
                        "0!\n"));
}

TEST_F(OsSystemTest, NanoServerIsReadFromTheRegistry) {
  EXPECT_FALSE(NalIsNanoServer());
  osl::RegKeyHandle key = 0;
  ASSERT_EQ(
      osl::RegCreateKey(osl::RegRoot::kLocalMachine,
                        "Software\\Microsoft\\Windows NT\\CurrentVersion\\Server\\ServerLevels",
                        osl::kRegAll, &key),
      0u);
  osl::RegSetValue(key, "NanoServer", osl::RegDwordValue(1));
  EXPECT_TRUE(NalIsNanoServer());
  osl::RegSetValue(key, "NanoServer", osl::RegDwordValue(0));
  EXPECT_FALSE(NalIsNanoServer());
  osl::RegCloseKey(key);
}

TEST_F(OsSystemTest, RestartIsRequestedWithTheShutdownPrivilege) {
  EXPECT_NE(NalRebootSystem(), 0u);
  EXPECT_EQ(osl::RestartRequestCount(), 1u);
  EXPECT_GT(NalGetTotalPhysicalMemory(), 0u);
}

TEST_F(OsSystemTest, StringCopyAndConcatenate) {
  struct CopyCase {
    u32 size, count;
    const char* source;
    const char* result;  // null: the call fails
  };
  const CopyCase copies[] = {
      {4, 10, "abcdef", "abc"},  // cut to the destination
      {16, 3, "abcdef", "abc"},  // cut to the count
      {16, 10, "abc", "abc"},   {1, 10, "abc", ""},         {0, 10, "abc", nullptr},
      {16, 0, "abc", nullptr},  {16, 10, nullptr, nullptr},
  };
  for (const CopyCase& c : copies) {
    char buffer[16] = "unchanged";
    char* result = NalStringCopySafe(buffer, c.size, c.source, c.count);
    if (c.result == nullptr) {
      EXPECT_EQ(result, nullptr) << c.size << "/" << c.count;
    } else {
      EXPECT_EQ(result, buffer);
      EXPECT_STREQ(buffer, c.result);
    }
  }
  EXPECT_EQ(NalStringCopySafe(nullptr, 4, "a", 1), nullptr);

  char text[8] = "abc";
  EXPECT_EQ(NalStringConcatenateSafe(text, sizeof(text), "defgh", 2), text);
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(NalStringConcatenateSafe(text, sizeof(text), "fg", 10), text);
  EXPECT_STREQ(text, "abcdefg");
  // No room: the destination becomes empty.
  EXPECT_EQ(NalStringConcatenateSafe(text, sizeof(text), "h", 1), nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(NalStringConcatenateSafe(text, sizeof(text), "x", 0), nullptr);
  EXPECT_EQ(NalStringConcatenateSafe(text, 0, "x", 1), nullptr);
  EXPECT_EQ(NalStringConcatenateSafe(nullptr, 8, "x", 1), nullptr);
}

TEST_F(OsSystemTest, FormattingReportsCutText) {
  char buffer[8];
  EXPECT_EQ(NalPrintStringFormatted(buffer, sizeof(buffer), "%d-%s", 42, "ab"), 5);
  EXPECT_STREQ(buffer, "42-ab");
  EXPECT_EQ(NalPrintStringFormatted(buffer, sizeof(buffer), "%s", "1234567"), 7);  // just fits
  EXPECT_EQ(NalPrintStringFormatted(buffer, sizeof(buffer), "%s", "12345678"), -1);
  EXPECT_STREQ(buffer, "1234567");  // cut and terminated
  EXPECT_EQ(NalPrintStringFormatted(nullptr, 8, "x"), -1);
  EXPECT_EQ(NalPrintStringFormatted(buffer, 0, "x"), -1);
}

TEST_F(OsSystemTest, ScanningAndTokenizing) {
  int a = 0;
  unsigned b = 0;
  char word[8];
  EXPECT_EQ(NalScanString("12 0x1f name", "%d %x %7s", &a, &b, word), 3);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 0x1Fu);
  EXPECT_STREQ(word, "name");
  EXPECT_EQ(NalScanString(nullptr, "%d", &a), -1);
  EXPECT_EQ(NalScanString("1", nullptr), -1);

  EXPECT_EQ(NalStringTokenize(nullptr, ","), nullptr);  // nothing started yet
  char first[] = "a,b,,c";
  EXPECT_STREQ(NalStringTokenize(first, ","), "a");
  EXPECT_STREQ(NalStringTokenize(nullptr, ","), "b");
  char second[] = "x y";  // a new text restarts
  EXPECT_STREQ(NalStringTokenize(second, " "), "x");
  EXPECT_STREQ(NalStringTokenize(nullptr, " "), "y");
  EXPECT_EQ(NalStringTokenize(nullptr, " "), nullptr);
}

TEST_F(OsSystemTest, FilesAreOpenedScannedAndClosed) {
  const std::string path = Path("values.txt");
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs("7 9\n", out);
  std::fclose(out);

  NAL_FILE file = NalOpenFile(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  int x = 0, y = 0;
  EXPECT_EQ(NalScanFile(file, "%d %d", &x, &y), 2);
  EXPECT_EQ(x + y, 16);
  EXPECT_EQ(NalScanFile(file, nullptr), 0);
  NalCloseFile(file);
  EXPECT_EQ(NalScanFile(nullptr, "%d", &x), 0);
  NalCloseFile(nullptr);
  EXPECT_EQ(NalOpenFile(Path("missing.txt").c_str(), "r"), nullptr);
}

TEST_F(OsSystemTest, EnvironmentVariables) {
  osl::UnsetEnv("NAL_TEST_VALUE");
  EXPECT_EQ(NalGetEnvironmentVariable("NAL_TEST_VALUE", nullptr, 0), nullptr);
  osl::SetEnv("NAL_TEST_VALUE", "");
  EXPECT_EQ(NalGetEnvironmentVariable("NAL_TEST_VALUE", nullptr, 0), nullptr);

  osl::SetEnv("NAL_TEST_VALUE", "hello");
  char buffer[8] = "old";
  const char* value = NalGetEnvironmentVariable("NAL_TEST_VALUE", buffer, sizeof(buffer));
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "hello");
  EXPECT_STREQ(buffer, "hello");
  char small[5] = "old";  // no room for the value and its terminator: not copied
  EXPECT_STREQ(NalGetEnvironmentVariable("NAL_TEST_VALUE", small, sizeof(small)), "hello");
  EXPECT_STREQ(small, "old");

  osl::SetEnv("NAL_TEST_VALUE", std::string(32767, 'v'));  // longer than the process buffer
  EXPECT_EQ(NalGetEnvironmentVariable("NAL_TEST_VALUE", nullptr, 0), nullptr);
  osl::SetEnv("NAL_TEST_VALUE", std::string(32766, 'v'));
  EXPECT_NE(NalGetEnvironmentVariable("NAL_TEST_VALUE", nullptr, 0), nullptr);
}

TEST_F(OsSystemTest, SmallHelpers) {
  struct Case {
    u32 value, bits, result;
  };
  const Case cases[] = {
      {0x1, 8, 0x80},        {0x6, 3, 0x3},      {0xF0, 4, 0x0}, {0x1, 32, 0x80000000},
      {0x80000000, 32, 0x1}, {0x12345678, 0, 0}, {0x3, 1, 0x1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NalReverseBits(c.value, c.bits), c.result) << std::hex << c.value << "/" << c.bits;
  }

  const std::string year = NalGetBuildYear();
  EXPECT_EQ(year, std::string(__DATE__).substr(7, 4));
  EXPECT_EQ(_NalGetRsdpAddressOs(), 0u);
  _NalHandleMissingDriverOs();
  _NalResetFlashAccessOs();
}

TEST_F(OsSystemTest, BaseDriverServicesAreNotImplemented) {
  const std::pair<const char*, std::function<NAL_STATUS()>> cases[] = {
      {"NalGetBaseDriverVersionById",
       [] {
         char b[8];
         return NalGetBaseDriverVersionById(0, b, sizeof(b));
       }},
      {"NalGetBaseDriverVersion", [] { return NalGetBaseDriverVersion(nullptr, nullptr, 0); }},
      {"NalGetBaseDriverVersionByLocation",
       [] { return NalGetBaseDriverVersionByLocation(NAL_DEVICE_LOCATION{}, nullptr, 0); }},
      {"NalGetBaseDriverCapabilities",
       [] { return NalGetBaseDriverCapabilities(nullptr, nullptr); }},
      {"_NalConnectToBaseDriver", [] { return _NalConnectToBaseDriver(nullptr); }},
      {"_NalDisconnectFromBaseDriver", [] { return _NalDisconnectFromBaseDriver(nullptr); }},
      {"_NalStartBaseDriver", [] { return _NalStartBaseDriver(nullptr); }},
      {"_NalStopBaseDriver", [] { return _NalStopBaseDriver(nullptr); }},
      {"_NalBaseDriverReadEeprom16",
       [] { return _NalBaseDriverReadEeprom16(nullptr, 0, nullptr); }},
      {"_NalBaseDriverWriteEeprom16", [] { return _NalBaseDriverWriteEeprom16(nullptr, 0, 0, 0); }},
      {"_NalBaseDriverReadFlash",
       [] { return _NalBaseDriverReadFlash(nullptr, 0, 0, nullptr, 0); }},
      {"_NalBaseDriverReadFlashEx",
       [] { return _NalBaseDriverReadFlashEx(nullptr, 0, 0, 0, nullptr, 0); }},
      {"_NalBaseDriverWriteFlash",
       [] { return _NalBaseDriverWriteFlash(nullptr, 0, 0, 0, 0, nullptr, 0); }},
      {"_NalBaseDriverEraseFlashModule",
       [] { return _NalBaseDriverEraseFlashModule(nullptr, 0, 0); }},
      {"_NalBaseDriverSendCommand",
       [] { return _NalBaseDriverSendCommand(nullptr, 0, nullptr, 0); }},
      {"_NalBaseDriverReceiveDescriptor",
       [] { return _NalBaseDriverReceiveDescriptor(nullptr, 0, nullptr, 0); }},
      {"NalInitializeBqDriverMode", [] { return NalInitializeBqDriverMode(); }},
      {"NalInitializeDriverlessMode", [] { return NalInitializeDriverlessMode(); }},
  };
  NalSetDebugPrintMask(NAL_DEBUG_OS);
  for (const auto& [name, call] : cases) {
    osl::testing::TakeDebuggerOutput();
    EXPECT_EQ(call(), NAL_NOT_IMPLEMENTED) << name;
    EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
                HasSubstr(std::string(name) + ": Function not implemented\n"));
  }
  EXPECT_FALSE(_NalIsBaseDriverAvailable(nullptr));
  EXPECT_FALSE(_NalIsBaseDriverStopped(nullptr));
  EXPECT_THAT(osl::testing::TakeDebuggerOutput(),
              HasSubstr("_NalIsBaseDriverStopped: Function not implemented\n"));
}

}  // namespace
