// Register test tables, register scripts and the memory, FIFO and NVM
// checksum checks, on the simulated test device and on fake slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "nalapi.h"
#include "sim/test_device.h"
#include "zarodiag.h"

namespace {

namespace td = sim::testdev;

ZARO_REGISTER_TEST_ENTRY Row(u32 offset, u32 mask, u32 expected, u8 write_first = 0, u32 write_value = 0,
                             u32 write_mask = 0) {
  ZARO_REGISTER_TEST_ENTRY row{};
  row.Offset = offset;
  row.Mask = mask;
  row.Expected = expected;
  row.WriteFirst = write_first;
  row.WriteValue = write_value;
  row.WriteMask = write_mask;
  return row;
}

class RegsTest : public testing::Test {
 protected:
  void SetUp() override { node_.AdapterHandle = machine_.handle(); }
  u32 Read(u32 offset) {
    u32 value = 0;
    NalReadMacRegister32(machine_.handle(), offset, &value);
    return value;
  }
  // Writes Text to a file and parses it into the node.
  ZARO_STATUS Parse(const std::string& text, u32* error_line = nullptr) {
    FILE* file = tmpfile();
    fputs(text.c_str(), file);
    rewind(file);
    ZARO_STATUS status = _ZaroParseRegisterScript(&node_, file, error_line);
    fclose(file);
    return status;
  }
  std::vector<ZARO_REGISTER_SCRIPT_LINE> Lines() {
    std::vector<ZARO_REGISTER_SCRIPT_LINE> lines;
    for (auto* l = node_.RegisterScript; l != nullptr; l = l->Next) lines.push_back(*l);
    return lines;
  }
  void TearDown() override { _ZaroFreeRegisterScript(&node_); }

  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
};

TEST_F(RegsTest, RegisterTableChecksEveryRowAndReportsFailures) {
  ZARO_REGISTER_TEST_ENTRY rows[] = {
      // Written first, WriteMask 0: WriteValue & Mask lands.
      Row(td::kScratch, 0x0000FFFF, 0x5678, 1, 0x12345678),
      // The read-only id register never takes the expected value.
      Row(td::kId, 0xFFFFFFFF, 0x12345678),
      Row(td::kTable, 0xFFFFFFFF, 0xA5A5A5A5, 1, 0xA5A5A5A5, 0xFFFFFFFF),
  };
  EXPECT_EQ(_ZaroCheckRegisterTestTable(&node_.AdapterHandle, rows, 3, nullptr), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(Read(td::kScratch), 0x5678u);
  EXPECT_EQ(rows[0].Passed, 1);
  EXPECT_EQ(rows[1].Passed, 0);
  EXPECT_EQ(rows[1].ReadValue, td::kDefaultIdValue);
  EXPECT_EQ(rows[2].Passed, 1);
  // A stop already requested reads nothing.
  ZARO_EVENT stop = 1;
  ZARO_REGISTER_TEST_ENTRY fresh = Row(td::kId, 1, 0);
  EXPECT_EQ(_ZaroCheckRegisterTestTable(&node_.AdapterHandle, &fresh, 1, &stop), NAL_SUCCESS);
  EXPECT_EQ(fresh.ReadValue, 0u);
}

TEST_F(RegsTest, ScriptParsing) {
  struct Case {
    const char* text;
    ZARO_STATUS status;
    u32 lines;
    u32 error_line;
  };
  const Case cases[] = {
      {"# comment\n\n write csr 4 1\nwrite csr 4 0x12 mask 0xff\ncompare csr 8 0x1 mask 0x1\ndelay 500\n",
       NAL_SUCCESS, 3, 0},  // " write" starts with a space: skipped
      {"read csr 8\n", ZARO_SCRIPT_SYNTAX_ERROR, 0, 1},  // three fields
      {"write csr 4 1\nDelay 500\n", ZARO_SCRIPT_SYNTAX_ERROR, 1, 2},
      {"foo\n", ZARO_SCRIPT_SYNTAX_ERROR, 0, 1},
      {"write nvram 4 1\n", ZARO_SCRIPT_SYNTAX_ERROR, 0, 1},
      {"poke csr 4 1\n", ZARO_SCRIPT_SYNTAX_ERROR, 0, 1},
      // Words longer than 8 characters never overrun their buffers.
      {"compareXXXXXXXXXXXXXXXXXXXXXXXXXXX csr 4 1\n", ZARO_SCRIPT_SYNTAX_ERROR, 0, 1},
      {"", NAL_SUCCESS, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    _ZaroFreeRegisterScript(&node_);
    u32 error_line = 0;
    EXPECT_EQ(Parse(c.text, &error_line), c.status);
    EXPECT_EQ(Lines().size(), c.lines);
    EXPECT_EQ(error_line, c.error_line);
  }
  // A 300-character line is read as two: its continuation is a line of
  // its own (here a one-word line, which ends the parse).
  _ZaroFreeRegisterScript(&node_);
  u32 error_line = 0;
  EXPECT_EQ(Parse("#" + std::string(299, 'x') + "\nwrite csr 4 1\n", &error_line), ZARO_SCRIPT_SYNTAX_ERROR);
  EXPECT_EQ(error_line, 2u);
}

TEST_F(RegsTest, ScriptRunsWritesComparesAndStopsAtTheFirstFailure) {
  ASSERT_EQ(Parse("write csr 4 0xff00ff00\n"
                  "write csr 4 0x00001200 mask 0x0000ff00\n"
                  "compare csr 4 0xff001200\n"
                  "compare csr 4 0xff0012ff mask 0xffffff00\n"
                  "compare csr 0 0 mask 1\n"
                  "write csr 4 0\n"),
            NAL_SUCCESS);
  u32 offset = 0, value = 0, line = 0;
  EXPECT_EQ(_ZaroRunRegisterScript(&node_, &offset, &value, &line), ZARO_REGISTER_TEST_FAILED);
  // The masked write kept the other bytes; the masked compare of line 4
  // ignores the low byte; line 5 fails on bit 0 of the id register; line 6
  // never runs.
  EXPECT_EQ(Read(td::kScratch), 0xFF001200u);
  EXPECT_EQ(line, 5u);
  EXPECT_EQ(offset, td::kId);
  EXPECT_EQ(value, td::kDefaultIdValue);
}

// An msix line reads nothing: it compares the value of the line before at
// that line's width (a 16-bit EEPROM word has no bit 16 to compare).
TEST_F(RegsTest, MsixLineKeepsTheValueAndWidthOfTheLineBefore) {
  ASSERT_EQ(Parse("write csr 4 0x12345678\n"
                  "read csr 4 0\n"
                  "compare msix 0 0x12345678\n"
                  "read eeprom 0 0\n"
                  "compare msix 0 0x10000 mask 0x10000\n"
                  "compare msix 0 0x1 mask 0x1\n"),
            NAL_SUCCESS);
  u16 word = 0;
  NalReadShadowRam16(machine_.handle(), 0, &word);
  ASSERT_EQ(word & 1, 0) << "the fixture's word 0 must have bit 0 clear";
  u32 line = 0;
  EXPECT_EQ(_ZaroRunRegisterScript(&node_, nullptr, nullptr, &line), ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(line, 6u) << "bit 16 is beyond the EEPROM word; bit 0 is compared";
}

TEST(BitsTest, MatchAndMerge) {
  EXPECT_TRUE(_ZaroBitsMatch(0x0F, 0x01, 0x01, 32));
  EXPECT_FALSE(_ZaroBitsMatch(0x0E, 0x01, 0x01, 32));
  // Bits at or above the width are not compared.
  EXPECT_TRUE(_ZaroBitsMatch(0x10000, 0, 0xFFFFFFFF, 16));
  EXPECT_EQ(_ZaroMergeBits(0x1234, 0xAB00, 0xFF00, 16), 0xAB34u);
  EXPECT_EQ(_ZaroMergeBits(0xFFFFFFFF, 0, 0x0F, 8), 0xF0u);
  EXPECT_EQ(_ZaroMergeBits(0x11223344, 0xAABBCCDD, 0x00FF00FF, 32), 0x11BB33DDu);
}

TEST_F(RegsTest, MemoryPatternTest) {
  // The register table takes every pattern; the id register none.
  EXPECT_EQ(_ZaroMemoryPatternTest(&node_.AdapterHandle, td::kTable, 0xFFFFFFFF, 0xFFFFFFFF, td::kTableEntries,
                                   nullptr),
            0u);
  EXPECT_GT(_ZaroMemoryPatternTest(&node_.AdapterHandle, td::kId, 0xFFFFFFFF, 0xFFFFFFFF, 1, nullptr), 0u);
  // Bits outside the read mask are not expected back.
  EXPECT_EQ(_ZaroBlockMemoryTest(&node_.AdapterHandle, td::kScratch, 0xFFFFFFFF, 0xFFFFFFF0, 1, 4, nullptr), 1u);
  ZARO_EVENT stop = 1;
  EXPECT_EQ(_ZaroMemoryPatternTest(&node_.AdapterHandle, td::kId, 0xFFFFFFFF, 0xFFFFFFFF, 1, &stop), 0u);
}

// A FIFO of fake slots; a chosen dword reads wrong a chosen number of times.
struct FakeFifo {
  std::vector<u32> words = std::vector<u32>(64);
  u32 bad_index = 0xFFFFFFFF;
  int bad_reads = 0;
} g_fifo;

NAL_STATUS FifoRead(NAL_ADAPTER_HANDLE, u32 index, u32* value) {
  *value = g_fifo.words[index];
  if (index == g_fifo.bad_index && g_fifo.bad_reads > 0) {
    g_fifo.bad_reads--;
    *value ^= 1;
  }
  return NAL_SUCCESS;
}
NAL_STATUS FifoWrite(NAL_ADAPTER_HANDLE, u32 index, u32 value) {
  g_fifo.words[index] = value;
  return NAL_SUCCESS;
}
u32 FifoSize(NAL_ADAPTER_HANDLE) { return 64 * 4; }

TEST(FifoTest, RereadsOnceThenFails) {
  coretest::TestAdapter adapter;
  adapter.slots().ReadFifo32 = FifoRead;
  adapter.slots().WriteFifo32 = FifoWrite;
  adapter.slots().GetFifoSize = FifoSize;
  NAL_ADAPTER_HANDLE handle = adapter.handle();
  g_fifo = {};
  EXPECT_EQ(_ZaroGenericFifoTest(&handle, nullptr), NAL_SUCCESS);
  g_fifo.bad_index = 10;
  g_fifo.bad_reads = 1;  // wrong once, right on the reread
  EXPECT_EQ(_ZaroFifoPatternTest(&handle, 64, nullptr), NAL_SUCCESS);
  g_fifo.bad_reads = 2;
  EXPECT_EQ(_ZaroFifoPatternTest(&handle, 64, nullptr), ZARO_FIFO_TEST_FAILED);
}

u16 g_stored_checksum = 0;
NAL_STATUS g_size_word = NAL_SUCCESS;

TEST(EepromChecksumTest, ComparesTheStoredWordAndTheSizeWord) {
  coretest::TestAdapter adapter;
  adapter.slots().ReadShadowRam16 = [](NAL_ADAPTER_HANDLE, u32 offset, u16* value) -> NAL_STATUS {
    *value = offset == 0x3F ? g_stored_checksum : 0;
    return NAL_SUCCESS;
  };
  adapter.slots().CalculateShadowRamSwChecksum = [](NAL_ADAPTER_HANDLE, u16* checksum) -> NAL_STATUS {
    *checksum = 0xBABA;
    return NAL_SUCCESS;
  };
  adapter.slots().VerifyEepromSizeWord = [](NAL_ADAPTER_HANDLE) { return g_size_word; };
  NAL_ADAPTER_HANDLE handle = adapter.handle();
  struct Case {
    u16 stored;
    NAL_STATUS size_word;
    ZARO_STATUS expected;
  };
  const Case cases[] = {
      {0xBABA, NAL_SUCCESS, NAL_SUCCESS},
      {0xBABA, NAL_NOT_IMPLEMENTED, NAL_SUCCESS},
      {0xBABA, 0xC86A0001, ZARO_EEPROM_UNCONFIGURED},
      {0x1234, NAL_SUCCESS, ZARO_EEPROM_TEST_FAILED},
  };
  for (const Case& c : cases) {
    g_stored_checksum = c.stored;
    g_size_word = c.size_word;
    EXPECT_EQ(_ZaroTestEepromChecksum(&handle, 0x3F), c.expected);
  }
}

}  // namespace
