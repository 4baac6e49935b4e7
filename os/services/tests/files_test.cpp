#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "osl/errors.h"
#include "osl/settings.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetAll();
    dir_ = std::filesystem::temp_directory_path() / ("osl_files_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    ClearSetting("SYSTEM_DIR");
    ClearSetting("TEMP_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, DriverImagesRoundTrip) {
  std::string path = (dir_ / "Drivers" / "x.sys").string();  // the directory is created
  ASSERT_TRUE(WriteDriverImage(path, "nal", {1 << 16 | 4, 65535u << 16 | 11}));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "NLKDRV-IMAGE 1\ndriver: nal\nfile-version: 1.4.65535.11\n");

  std::string name;
  FileVersion v{};
  ASSERT_TRUE(ReadDriverImage(path, &name, &v));
  EXPECT_EQ(name, "nal");
  EXPECT_EQ(v.ms, 0x00010004u);
  EXPECT_EQ(v.ls, 0xFFFF000Bu);
  EXPECT_EQ(GetFileVersionInfoSize(path), sizeof(FileVersion));
  FileVersion got{};
  ASSERT_TRUE(GetFileVersion(path, &got));
  EXPECT_EQ(got.ms, v.ms);
  EXPECT_EQ(got.ls, v.ls);
  EXPECT_FALSE(WriteDriverImage(path, "", v));
}

TEST_F(FilesTest, FilesWithoutVersionInformation) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"other file",
       "\x7f"
       "ELF..."},
      {"wrong magic", "NLKDRV-IMAGE 2\ndriver: nal\nfile-version: 1.4.0.11\n"},
      {"no driver", "NLKDRV-IMAGE 1\nfile-version: 1.4.0.11\n"},
      {"no version", "NLKDRV-IMAGE 1\ndriver: nal\n"},
      {"three parts", "NLKDRV-IMAGE 1\ndriver: nal\nfile-version: 1.4.0\n"},
      {"part too big", "NLKDRV-IMAGE 1\ndriver: nal\nfile-version: 1.4.65536.0\n"},
      {"sign", "NLKDRV-IMAGE 1\ndriver: nal\nfile-version: 1.-4.0.11\n"},
      {"trailing text", "NLKDRV-IMAGE 1\ndriver: nal\nfile-version: 1.4.0.11 beta\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Write("f.sys", c.text);
    EXPECT_EQ(GetFileVersionInfoSize(path), 0u);
    EXPECT_EQ(LastError(), kErrResourceTypeNotFound);
    FileVersion v;
    EXPECT_FALSE(GetFileVersion(path, &v));
    EXPECT_FALSE(ReadDriverImage(path, nullptr, nullptr));
  }
  EXPECT_EQ(GetFileVersionInfoSize((dir_ / "missing.sys").string()), 0u);
  EXPECT_EQ(LastError(), kErrFileNotFound);
  // Windows line ends are read too.
  std::string crlf =
      Write("crlf.sys", "NLKDRV-IMAGE 1\r\ndriver: nal\r\nfile-version: 2.0.0.1\r\n");
  EXPECT_NE(GetFileVersionInfoSize(crlf), 0u);
}

TEST_F(FilesTest, DefaultSystemDirectoryHoldsTheDriverFile) {
  std::string dir = GetSystemDirectory();
  EXPECT_EQ(std::filesystem::path(dir).filename(), "System32");
  // The library builds the path with backslashes.
  std::string driver = dir + "\\Drivers\\nlkdrv32.sys";
  std::string name;
  FileVersion v{};
  ASSERT_TRUE(ReadDriverImage(driver, &name, &v));
  EXPECT_EQ(name, "nal");
  EXPECT_EQ(v.ms, 0x00010004u);
  EXPECT_EQ(v.ls, 0x0000000Bu);
  EXPECT_EQ(NativePath(driver), dir + "/Drivers/nlkdrv32.sys");

  SetSetting("SYSTEM_DIR", dir_.string());
  EXPECT_EQ(GetSystemDirectory(), dir_.string());
}

TEST_F(FilesTest, TempDirectoryFromSettingThenEnvironment) {
  const char* saved = std::getenv("TMPDIR");
  std::string saved_value = saved ? saved : "";
  SetSetting("TEMP_DIR", "/from/setting");
  EXPECT_EQ(GetTempDirectory(), "/from/setting");
  ClearSetting("TEMP_DIR");
  setenv("TMPDIR", "/from/env", 1);
  EXPECT_EQ(GetTempDirectory(), "/from/env");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDirectory(), "/tmp");
  if (saved) setenv("TMPDIR", saved_value.c_str(), 1);
}

}  // namespace
}  // namespace osl
