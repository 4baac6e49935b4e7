#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <bit>
#include <filesystem>

#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {
namespace {

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetAll(); }
  void TearDown() override {
    ClearSetting("DEBUGGER");
    testing::ResetAll();
  }
};

TEST_F(SystemTest, AnswersAVersion10NtSystemSeenAs32Bit) {
  OsVersion v{};
  ASSERT_TRUE(GetOsVersion(&v));
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.platform, 2u);
  EXPECT_EQ(v.product_type, 1u);
  EXPECT_EQ(GetProcessorArchitecture(), 0u);
#if defined(__x86_64__)
  EXPECT_EQ(GetNativeProcessorArchitecture(), 9u);
#endif
  EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

TEST_F(SystemTest, TestingHooksAnswerOtherSystems) {
  testing::SetOsVersion(4, 0, 2);
  testing::SetProcessorArchitecture(9);
  testing::SetNativeProcessorArchitecture(6);
  OsVersion v{};
  ASSERT_TRUE(GetOsVersion(&v));
  EXPECT_EQ(v.major, 4u);
  EXPECT_EQ(GetProcessorArchitecture(), 9u);
  EXPECT_EQ(GetNativeProcessorArchitecture(), 6u);
  testing::SetOsVersion(6, 1, 2, false, 3);
  ASSERT_TRUE(GetOsVersion(&v));
  EXPECT_EQ(v.product_type, 3u);
  testing::SetOsVersion(10, 0, 2, true);
  EXPECT_FALSE(GetOsVersion(&v));
  EXPECT_NE(LastError(), kErrSuccess);
  testing::ResetAll();
  ASSERT_TRUE(GetOsVersion(&v));
  EXPECT_EQ(v.major, 10u);
}

// The two-call protocol of the processor list, on forced and real lists.
TEST_F(SystemTest, LogicalProcessorListProtocol) {
  testing::SetLogicalProcessors({0x3, 0xC, 0x30, 0xC0});  // 4 cores of 2 threads
  uint32_t length = 0;
  EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
  EXPECT_EQ(LastError(), kErrInsufficientBuffer);
  ASSERT_EQ(length, 4 * sizeof(ProcessorInfo));
  std::vector<ProcessorInfo> info(4);
  uint32_t small = sizeof(ProcessorInfo);
  EXPECT_FALSE(GetLogicalProcessorInformation(info.data(), &small));
  EXPECT_EQ(small, length);
  ASSERT_TRUE(GetLogicalProcessorInformation(info.data(), &length));
  int threads = 0;
  for (const auto& e : info) {
    EXPECT_EQ(e.relationship, 0u);
    threads += std::popcount(e.processor_mask);
  }
  EXPECT_EQ(threads, 8);

  testing::SetLogicalProcessors({});
  length = 99;
  EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
  EXPECT_EQ(length, 0u);
  testing::SetLogicalProcessors({1}, true);
  EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
  EXPECT_NE(LastError(), kErrInsufficientBuffer);
  EXPECT_FALSE(GetLogicalProcessorInformation(info.data(), nullptr));
}

TEST_F(SystemTest, RealProcessorListCoversEveryOnlineProcessorOnce) {
  uint32_t length = 0;
  EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
  ASSERT_GT(length, 0u);
  std::vector<ProcessorInfo> info(length / sizeof(ProcessorInfo));
  ASSERT_TRUE(GetLogicalProcessorInformation(info.data(), &length));
  uint32_t seen = 0;
  for (const auto& e : info) {
    EXPECT_NE(e.processor_mask, 0u);
    EXPECT_EQ(seen & e.processor_mask, 0u);  // no processor in two cores
    seen |= e.processor_mask;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(std::popcount(seen), std::min<long>(online, 32));
}

TEST_F(SystemTest, TotalPhysicalMemoryFromTheKernel) {
  struct sysinfo si;
  ASSERT_EQ(sysinfo(&si), 0);
  EXPECT_EQ(GetTotalPhysicalMemory(), uint64_t{si.totalram} * si.mem_unit);
}

TEST_F(SystemTest, DebuggerOutputIsCapturedAndOptionallyCopied) {
  OutputDebugString("first\n");
  OutputDebugString(nullptr);
  OutputDebugString("second\n");
  EXPECT_EQ(testing::TakeDebuggerOutput(), "first\nsecond\n");
  EXPECT_EQ(testing::TakeDebuggerOutput(), "");

  ::testing::internal::CaptureStderr();
  OutputDebugString("quiet\n");
  SetSetting("DEBUGGER", "stderr");
  OutputDebugString("loud\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud\n");
  EXPECT_EQ(testing::TakeDebuggerOutput(), "quiet\nloud\n");
}

TEST_F(SystemTest, DebuggerCaptureStaysBounded) {
  std::string line(1000, 'x');
  line += "\n";
  for (int i = 0; i < 10000; ++i) OutputDebugString(line.c_str());
  OutputDebugString("last\n");
  std::string got = testing::TakeDebuggerOutput();
  EXPECT_LE(got.size(), 4u << 20);
  EXPECT_GE(got.size(), 1u << 20);
  EXPECT_TRUE(got.ends_with("last\n"));
}

TEST_F(SystemTest, CommandInterpreterKnowsOnlyCls) {
  auto marker = std::filesystem::temp_directory_path() / ("osl_cls_" + std::to_string(getpid()));
  EXPECT_EQ(RunCommandInterpreter("cls"), 0);
  EXPECT_EQ(RunCommandInterpreter("CLS"), 0);
  const std::string commands[] = {"", "dir", "cls & touch " + marker.string(),
                                  "touch " + marker.string(), "cls; ls"};
  for (const std::string& cmd : commands) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(RunCommandInterpreter(cmd), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));  // no shell ran
}

TEST_F(SystemTest, EnvironmentAndSearchRestriction) {
  std::string v;
  UnsetEnv("OSL_TEST_VAR");
  EXPECT_FALSE(GetEnv("OSL_TEST_VAR", &v));
  SetEnv("OSL_TEST_VAR", "0x00004000");
  ASSERT_TRUE(GetEnv("OSL_TEST_VAR", &v));
  EXPECT_EQ(v, "0x00004000");
  SetEnv("OSL_TEST_VAR", "");
  EXPECT_TRUE(GetEnv("OSL_TEST_VAR", &v));  // present, empty
  EXPECT_EQ(v, "");
  UnsetEnv("OSL_TEST_VAR");
  EXPECT_FALSE(GetEnv("OSL_TEST_VAR", nullptr));

  EXPECT_FALSE(IsLibrarySearchRestricted());
  RestrictLibrarySearchToSystem();
  EXPECT_TRUE(IsLibrarySearchRestricted());
}

}  // namespace
}  // namespace osl
