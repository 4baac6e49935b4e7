// Register-script files as outside input: a malformed line gives the syntax
// error with its line number and a message naming it, and loading such a
// file keeps the script loaded before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "naldebug.h"
#include "osl/testing.h"
#include "zaroentries.h"

namespace {

using ::testing::HasSubstr;

// Both lines use offset 4, while the replacement files start with offset 8, so a partly replaced
// script would differ from this one.
constexpr char kEarlier[] = "write csr 4 12345678\ncompare csr 4 78 mask ff\n";

class ScriptInputTest : public testing::Test {
 protected:
  void SetUp() override {
    node_.AdapterHandle = machine_.handle();
    dir_ = osl::testing::ScratchDirectory("zaro_script_input_test");
  }
  // The script lines hang on the node and must be freed here. The print mask is set through a
  // global call, so it is put back to 0 for the tests that follow.
  void TearDown() override {
    _ZaroFreeRegisterScript(&node_);
    NalSetDebugPrintMask(0);
  }
  // Every call overwrites the same file. Binary mode keeps bytes such as \x01 unchanged, and the
  // temporary stream closes at the end of its statement, so the text is on disk before the path is
  // returned.
  std::string Write(const std::string& text) {
    const std::string path = dir_ + "/script.txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A script line without its Next pointer, so that two scripts compare by content and not by
  // where their nodes were allocated.
  struct Line {
    u32 command, memory, offset, value, mask, number;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> Lines() {
    std::vector<Line> lines;
    for (auto* l = node_.RegisterScript; l != nullptr; l = l->Next)
      lines.push_back({l->Command, l->MemoryType, l->Offset, l->Value, l->Mask, l->LineNumber});
    return lines;
  }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
  std::string dir_;
};

TEST_F(ScriptInputTest, MalformedLineIsReportedAndTheEarlierScriptKept) {
  struct Case {
    const char* what;
    std::string line;
    const char* message;  // the message the parser prints, "" for none
  };
  const Case cases[] = {
      {"truncated: three fields", "write csr 4", "General syntax error at line 2: 'write csr 4"},
      {"truncated: five fields", "compare csr 4 1 mask", "General syntax error at line 2"},
      {"missing fields: one word", "write", ""},
      {"oversize offset, 33 bits", "write csr 100000004 1", "General syntax error at line 2"},
      {"oversize value, 64 bits and more", "write csr 4 123456789abcdef012",
       "General syntax error at line 2"},
      {"oversize mask", "write csr 4 1 mask 1ffffffff", "General syntax error at line 2"},
      {"bad number: no digits after 0x", "write csr 0x 1", "General syntax error at line 2"},
      {"bad number: a letter in the offset", "write csr 4x4 1", "General syntax error at line 2"},
      {"bad number: a sign", "write csr 4 -1", "General syntax error at line 2"},
      {"bad delay: not decimal", "delay 1f", "General syntax error at line 2: 'delay 1f"},
      {"bad delay: a sign", "delay -5", "General syntax error at line 2"},
      {"bad delay: words", "delay soon", "General syntax error at line 2"},
      {"stray bytes in a word", "wr\x01te csr 4 1", "Unknown command 'wr\x01te' at line 2"},
      {"stray bytes in a number", "write csr 4\x7f 1", "General syntax error at line 2"},
      {"unknown memory", "write dram 4 1", "Unknown memory type 'dram' at line 2"},
      {"upper case", "WRITE csr 4 1", "Unknown command 'WRITE' at line 2"},
  };
  // The failure messages only, not the lines added before the bad one.
  NalSetDebugPrintMask(0x800000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary string from Write lives until the end of the full expression, so the pointer
    // stays valid throughout the load.
    ASSERT_EQ(ZaroLoadRegisterScript(&node_, const_cast<char*>(Write(kEarlier).c_str()), nullptr),
              NAL_SUCCESS);
    // Copied before the failing load, so the comparison does not depend on nodes which that load
    // might free or change.
    const std::vector<Line> earlier = Lines();
    // Discards whatever the good load printed, leaving only the output of the bad one to be
    // checked.
    osl::testing::TakeDebuggerOutput();
    u32 line = 0;
    const std::string path = Write("write csr 8 1\n" + c.line + "\nwrite csr c 1\n");
    EXPECT_EQ(ZaroLoadRegisterScript(&node_, const_cast<char*>(path.c_str()), &line),
              ZARO_SCRIPT_SYNTAX_ERROR);
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(Lines(), earlier) << "the script loaded before is kept whole";
    const std::string output = osl::testing::TakeDebuggerOutput();
    if (*c.message != 0) {
      EXPECT_THAT(output, HasSubstr(c.message));
    } else {
      // A one-word line still gives the syntax error and its line number, but prints nothing.
      EXPECT_EQ(output, "");
    }
  }
}

// Leading zeros do not count towards the width: the mask has 28 digits, yet its value is
// 0xFFFFFFFF. The delay is read as decimal, unlike the hexadecimal fields, and its line keeps the
// defaults of CSR memory, offset 0 and a full mask.
TEST_F(ScriptInputTest, WidestNumbersEachFieldHoldsAreRead) {
  const std::string path = Write(
      "write pci ffffffff 0xFFFFFFFF mask 00000000000000000000ffffffff\n"
      "delay 99999999\n");
  ASSERT_EQ(ZaroLoadRegisterScript(&node_, const_cast<char*>(path.c_str()), nullptr), NAL_SUCCESS);
  EXPECT_EQ(Lines(),
            (std::vector<Line>{
                {ZARO_SCRIPT_WRITE, ZARO_MEMORY_PCI, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1},
                {ZARO_SCRIPT_DELAY, ZARO_MEMORY_CSR, 0, 99999999, 0xFFFFFFFF, 2}}));
}

// The parser itself, as the family test sets use it, keeps the lines before
// the error: only the public entry replaces the node's script whole.
TEST_F(ScriptInputTest, ParserKeepsTheLinesBeforeAnError) {
  FILE* file = tmpfile();
  fputs("write csr 4 1\nwrite csr 4 100000000\n", file);
  // The file position is at the end after writing, so without this the parser would find nothing
  // to read.
  rewind(file);
  u32 line = 0;
  // The value 100000000 is hexadecimal and needs 33 bits, one more than the field holds.
  EXPECT_EQ(_ZaroParseRegisterScript(&node_, file, &line), ZARO_SCRIPT_SYNTAX_ERROR);
  fclose(file);
  EXPECT_EQ(line, 2u);
  EXPECT_EQ(Lines(),
            (std::vector<Line>{{ZARO_SCRIPT_WRITE, ZARO_MEMORY_CSR, 4, 1, 0xFFFFFFFF, 1}}));
}

}  // namespace
