// Packet files as outside input: whatever a file holds, each read gives at
// most the bytes asked for (never more than a packet buffer), writes
// nothing behind the bytes it returns, and reports what it skipped with
// its line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "naldebug.h"
#include "osl/testing.h"
#include "zaropacket.h"
#include "zaropacket_internal.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<u8>;

template <size_t N>
std::string Text(const char (&text)[N]) {
  return std::string(text, N - 1);
}

class PacketFileInputTest : public testing::Test {
 protected:
  void SetUp() override { NalSetDebugPrintMask(ZARO_DEBUG_PACKET); }
  void TearDown() override {
    if (file_ != nullptr) _ZaroClosePacketFile(file_);
    NalSetDebugPrintMask(0);
  }
  void Open(const std::string& text) {
    const std::string path = osl::testing::ScratchDirectory("zaro_packet_file_input") + "/f.txt";
    std::ofstream(path, std::ios::binary) << text;
    if (file_ != nullptr) _ZaroClosePacketFile(file_);
    file_ = _ZaroOpenPacketFile(path.c_str());
    ASSERT_NE(file_, nullptr);
  }
  // One read into a buffer larger than a packet buffer, every byte behind
  // the answer checked.
  Bytes Read(u32 count) {
    Bytes buffer(ZARO_PACKET_BUFFER_SIZE + 64, 0xEE);
    const u16 n = _ZaroReadHexBytes(file_, buffer.data(), count);
    for (size_t i = n; i < buffer.size(); i++) {
      if (buffer[i] != 0xEE) {
        ADD_FAILURE() << "byte " << i << " written behind the " << n << " bytes read";
        break;
      }
    }
    buffer.resize(n);
    return buffer;
  }
  coretest::MachineAdapter machine_;  // the library started, so reports are printed
  ZARO_PACKET_FILE* file_ = nullptr;
};

TEST_F(PacketFileInputTest, MalformedFilesGiveWhatTheyHoldAndReportTheRest) {
  struct Case {
    const char* what;
    std::string text;
    u32 count;
    std::vector<Bytes> reads;
    const char* report;  // "" for none
  };
  const Case cases[] = {
      // The last frame has no ';': the file goes on from its start.
      {"truncated last frame",
       "01 02;03 04",
       3,
       {{1, 2}, {3, 4, 1}},
       "line 1: frame cut at 3 bytes"},
      {"truncated byte", "0a 0;", 4, {{0x0A}}, "line 1: lone hex digit ignored"},
      {"missing frames", ";;0a;", 4, {{}, {}, {0x0A}}, ""},
      {"bad digit", "0g1;", 4, {{0x01}}, "line 1: character 'g' skipped"},
      {"stray bytes",
       Text("\x00\xff"
            "0a\r\n0b;"),
       4,
       {{0x0A, 0x0B}},
       "line 1: character"},
      {"stray bytes on a later line",
       "0a\n0b zz 0c;",
       4,
       {{0x0A, 0x0B, 0x0C}},
       "line 2: character 'z' skipped"},
      {"no digits at all", "zz", 4, {{}, {}}, "line 1: character 'z' skipped"},
      {"oversize frame", "01 02 03\n04;05;", 2, {{1, 2}, {5}}, "line 2: frame cut at 2 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.text);
    osl::testing::TakeDebuggerOutput();
    for (const Bytes& expected : c.reads) EXPECT_EQ(Read(c.count), expected);
    const std::string output = osl::testing::TakeDebuggerOutput();
    if (*c.report != 0) {
      EXPECT_THAT(output, HasSubstr(c.report));
    } else {
      EXPECT_EQ(output, "");
    }
  }
}

TEST_F(PacketFileInputTest, CountAboveThePacketBufferIsCutToIt) {
  std::string text;
  for (u32 i = 0; i < ZARO_PACKET_BUFFER_SIZE + 100; i++) text += "5a";
  Open(text + ";0b;");
  const Bytes first = Read(ZARO_PACKET_BUFFER_SIZE + 9);
  EXPECT_EQ(first.size(), ZARO_PACKET_BUFFER_SIZE);
  EXPECT_EQ(first, Bytes(ZARO_PACKET_BUFFER_SIZE, 0x5A));
  EXPECT_EQ(Read(ZARO_PACKET_BUFFER_SIZE + 9), Bytes{0x0B}) << "the rest of the long frame skipped";
}

}  // namespace
