// The external flash-part file as outside input: every malformed line is
// refused with its status, and a load that fails, in either of its passes,
// leaves the table loaded before exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "nal_test_support.h"
#include "nalcodes.h"
#include "nalflash.h"
#include "osl/settings.h"

namespace {

constexpr char kEarlier[] =
    "C0DE, 65536, 4096, 65536, Part loaded before, 1, C7, 20, D8, 0B, AD, 5006, 1\n";
constexpr char kGood[] = "A1B2, 1048576, 4096, 65536, Good part, 0, C7, 20, D8, 03, 02, 0006, 0\n";

template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

class FlashPartsFileTest : public naltest::NalTest {
 protected:
  void TearDown() override {
    NalDisableExternalFlashTable();
    osl::ClearSetting("FLASH_PARTS_FILE");
    naltest::NalTest::TearDown();
  }
  void Write(const std::string& text) {
    FILE* file = std::fopen(Path("fparts.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  // The earlier table answers its one part, field by field.
  void ExpectEarlierTable() {
    u16 id = 0xC0DE;
    NAL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
    EXPECT_STREQ(part->Name, "Part loaded before");
    EXPECT_EQ(part->FlashSize, 65536u);
    EXPECT_EQ(part->WriteStrategy, 1u);
    EXPECT_EQ(part->ProgramOpcode, 0xAD);
    EXPECT_EQ(part->EnablePair, 0x5006);
    EXPECT_EQ(part->Unprotect, 1);
    id = 0xA1B2;
    EXPECT_FALSE(_NalLookupFlashPartById(&id, &part)) << "a row of the refused file";
  }
};

TEST_F(FlashPartsFileTest, MalformedLineIsRefusedAndTheEarlierTableKept) {
  struct Case {
    const char* what;
    std::string line;
    NAL_STATUS status;
  };
  const Case cases[] = {
      {"truncated after the name", "A1B4, 1, 2, 3, Cut short", NAL_INCORRECT_FLASH_PART_FILE},
      {"truncated in a number", "A1B4, 1, 2, 3, Cut, 0, C7, 20, D8, 03, 02, 00",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"missing field", "A1B4, 1, 2, 3, , 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"missing comma", "A1B4 1, 2, 3, Name, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"id beyond 64 bits cut to a part's id",
       "1000000000000A1B4, 1, 2, 3, Wide, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      // Read 32 bits wide, these were cut to 0xA1B4 and 1.
      {"id of 36 bits", "10000A1B4, 1, 2, 3, Wide id, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"size of 33 bits", "A1B4, 4294967297, 2, 3, Wide size, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"negative size", "A1B4, -1, 2, 3, Negative, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"sector size of 33 bits", "A1B4, 1, 8589934592, 3, Wide, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"read opcode of 9 bits", "A1B4, 1, 2, 3, Wide op, 0, C7, 20, D8, 103, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"negative strategy", "A1B4, 1, 2, 3, Negative, -1, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INVALID_PARAMETER},
      {"strategy of 33 bits", "A1B4, 1, 2, 3, Wide, 4294967296, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INVALID_PARAMETER},
      {"unprotect of 33 bits", "A1B4, 1, 2, 3, Wide, 0, C7, 20, D8, 03, 02, 0006, 4294967297",
       NAL_INVALID_PARAMETER},
      {"not a number", "A1B4, one, 2, 3, Words, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"stray bytes in a number", "A1B4, 1\x01\xFF, 2, 3, Stray, 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"a zero byte in the line", Bytes("A1B4, 1, 2, 3, Zero\0, 0, C7, 20, D8, 03, 02, 0006, 0"),
       NAL_INCORRECT_FLASH_PART_FILE},
      {"oversize name",
       "A1B4, 1, 2, 3, " + std::string(300, 'n') + ", 0, C7, 20, D8, 03, 02, 0006, 0",
       NAL_INCORRECT_FLASH_PART_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(kEarlier);
    ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
    Write(std::string(kGood) + c.line + "\n" + kGood);
    u32 count = 99;
    EXPECT_EQ(_NalLoadExternalFlashTable(nullptr, &count), c.status);
    EXPECT_EQ(count, 1u) << "the good lines before the bad one";
    EXPECT_EQ(NalEnableExternalFlashTable(), c.status);
    ExpectEarlierTable();
  }
}

TEST_F(FlashPartsFileTest, LargestValuesOfEachFieldLoad) {
  Write("FFFE, 4294967295, 4294967295, 4294967295, " + std::string(49, 'x') +
        ", 2, FF, FF, FF, FF, FF, FFFF, 1 and words after the last field\n");
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  u16 id = 0xFFFE;
  NAL_FLASH_PART* part = nullptr;
  ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
  EXPECT_EQ(part->FlashSize, 0xFFFFFFFFu);
  EXPECT_EQ(part->LargeBlockSize, 0xFFFFFFFFu);
  EXPECT_EQ(std::string(part->Name), std::string(49, 'x'));
  EXPECT_EQ(part->ReadOpcode, 0xFF);
  EXPECT_EQ(part->EnablePair, 0xFFFF);
}

// Writes Text into the pipe once a reader has it open; FALSE when none
// comes within ten seconds.
bool WriteToReader(const std::string& pipe, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  while ((fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// The file names a pipe whose writer gives the count pass one good line and
// the fill pass two, as a file changing between the passes would. The
// second text is written only once the count pass has closed the pipe, so
// each pass reads its own.
TEST_F(FlashPartsFileTest, FileChangingBetweenThePassesKeepsTheEarlierTable) {
  Write(kEarlier);
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  const std::string pipe = Path("parts.pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_CLOSE_NOWRITE), 0);
  osl::SetSetting("FLASH_PARTS_FILE", pipe);
  bool first = false, closed = false, second = false;
  std::thread writer([&] {
    first = WriteToReader(pipe, kGood);
    pollfd event = {watch, POLLIN, 0};
    closed = first && poll(&event, 1, 10000) == 1;
    second = closed && WriteToReader(pipe, std::string(kGood) + kGood);
  });
  EXPECT_EQ(NalEnableExternalFlashTable(), NAL_INCORRECT_FLASH_PART_FILE);
  writer.join();
  close(watch);
  EXPECT_TRUE(first && closed && second) << "each pass read the pipe once";
  ExpectEarlierTable();
}

}  // namespace
