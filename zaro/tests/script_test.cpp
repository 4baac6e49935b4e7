// The register-script entries with real files on the simulated test device,
// the register-table entry, the SA-table and tuple-table set-ups and the
// IEEE entries without their driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core_fixture.h"
#include "nalapi.h"
#include "naldebug.h"
#include "osl/testing.h"
#include "zaroentries.h"

namespace {

constexpr u32 kScratch = 0x0004;

class ScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    node_.AdapterHandle = machine_.handle();
    dir_ = std::filesystem::temp_directory_path() /
           ("zaroscript-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ZaroReleaseAdapter(&node_);
    std::filesystem::remove_all(dir_);
    NalSetDebugPrintMask(0);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
  u32 ScriptLines() {
    u32 count = 0;
    for (auto* l = node_.RegisterScript; l != nullptr; l = l->Next) count++;
    return count;
  }
  coretest::MachineAdapter machine_;
  ADAPTER_NODE node_{};
  std::filesystem::path dir_;
};

TEST_F(ScriptTest, LoadAndRunAScriptFile) {
  std::string path = Write("ok.txt",
                           "# scratch register\n"
                           "write csr 4 12345678\n"
                           "compare csr 4 12345678\n"
                           "compare csr 4 00000078 mask 000000ff\n");
  u32 offset = 0, value = 0, line = 0;
  EXPECT_EQ(ZaroLoadAndRunRegisterScript(&node_, path.data(), &offset, &value, &line), NAL_SUCCESS);
  EXPECT_EQ(ScriptLines(), 3u);
  u32 scratch = 0;
  NalReadMacRegister32(node_.AdapterHandle, kScratch, &scratch);
  EXPECT_EQ(scratch, 0x12345678u);

  // A failing compare reports its register, value and line.
  path = Write("bad.txt", "write csr 4 1\ncompare csr 4 2\n");
  EXPECT_EQ(ZaroLoadAndRunRegisterScript(&node_, path.data(), &offset, &value, &line),
            ZARO_REGISTER_TEST_FAILED);
  EXPECT_EQ(offset, kScratch);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(line, 2u);
  EXPECT_EQ(ScriptLines(), 2u);  // the old script was replaced
}

TEST_F(ScriptTest, MissingFileKeepsTheOldScript) {
  const std::string path = Write("one.txt", "write csr 4 1\n");
  ASSERT_EQ(ZaroLoadRegisterScript(&node_, const_cast<char*>(path.c_str()), nullptr), NAL_SUCCESS);
  NalSetDebugPrintMask(0x900000);
  osl::testing::TakeDebuggerOutput();
  std::string missing = (dir_ / "missing.txt").string();
  EXPECT_EQ(ZaroLoadRegisterScript(&node_, missing.data(), nullptr), ZARO_SCRIPT_SYNTAX_ERROR);
  EXPECT_NE(osl::testing::TakeDebuggerOutput().find("Cannot open script file '" + missing + "'\n"),
            std::string::npos);
  EXPECT_EQ(ScriptLines(), 1u);
  // Nothing to load is refused, not reported as loaded.
  EXPECT_EQ(ZaroLoadRegisterScript(&node_, nullptr, nullptr), 1u);
  EXPECT_EQ(ZaroLoadRegisterScript(nullptr, missing.data(), nullptr), 1u);
  EXPECT_EQ(ZaroRunRegisterScript(nullptr, nullptr, nullptr, nullptr), 1u);
}

TEST_F(ScriptTest, SyntaxErrorReportsItsLine) {
  const std::string path = Write("syntax.txt", "write csr 4 1\nfrobnicate csr 4 1\n");
  NalSetDebugPrintMask(0x100000);
  osl::testing::TakeDebuggerOutput();
  u32 line = 0;
  EXPECT_EQ(ZaroLoadAndRunRegisterScript(&node_, const_cast<char*>(path.c_str()), nullptr, nullptr,
                                         &line),
            ZARO_SCRIPT_SYNTAX_ERROR);
  EXPECT_EQ(line, 2u);
  EXPECT_NE(osl::testing::TakeDebuggerOutput().find("Parsing register script file failed line 2\n"),
            std::string::npos);
}

TEST_F(ScriptTest, RegisterTableThroughTheNode) {
  NalWriteMacRegister32(node_.AdapterHandle, kScratch, 0xAB);
  ZARO_REGISTER_TEST_ENTRY rows[1] = {};
  rows[0].Offset = kScratch;
  rows[0].Mask = 0xFF;
  rows[0].Expected = 0xAB;
  EXPECT_EQ(ZaroCheckRegisterTestTable(&node_, rows, 1, nullptr), NAL_SUCCESS);
  EXPECT_EQ(rows[0].Passed, 1);
  EXPECT_EQ(ZaroCheckRegisterTestTable(&node_, nullptr, 1, nullptr), 1u);
}

class TableTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& slots = adapter_.slots();
    slots.GetMaxIpSecSaCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 8; };
    slots.GetMaxFilterCount = [](NAL_ADAPTER_HANDLE, u32 kind) -> u32 { return kind == 1 ? 6 : 0; };
    slots.GetRxQueueCount = [](NAL_ADAPTER_HANDLE) -> u32 { return 4; };
    node_.AdapterHandle = adapter_.handle();
  }
  // The adapter owns the arrays it was given; a module's release frees them.
  void TearDown() override {
    if (adapter_->IpSecSaTable.Sa != nullptr)
      NalFreeMemory(adapter_->IpSecSaTable.Sa, __FILE__, __LINE__);
    if (adapter_->TupleFilterConfig.Filters != nullptr)
      NalFreeMemory(adapter_->TupleFilterConfig.Filters, __FILE__, __LINE__);
  }
  coretest::TestAdapter adapter_;
  ADAPTER_NODE node_{};
};

TEST_F(TableTest, SaTableFillsNewRowsAndZeroesSurplusOnes) {
  NAL_IPSEC_SA rows[8] = {};
  NAL_IPSEC_SA_TABLE table{};
  table.Sa = rows;
  table.SaCount = 5;
  ASSERT_EQ(ZaroSetupIpSecSaTable(&node_, &table), NAL_SUCCESS);
  for (u32 i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Mode, i % 3);
    EXPECT_EQ(rows[i].TcpSequence, i);
    EXPECT_EQ(rows[i].SequenceCounter, i);
    EXPECT_LE(rows[i].IpAddress[3], 0x7Fu);  // fewer than 256 associations
  }
  NAL_IPSEC_SA_TABLE held{};
  NalGetIpSecSaTable(node_.AdapterHandle, &held);
  EXPECT_EQ(held.SaCount, 5);

  // Asking for fewer rows than the adapter holds zeroes the surplus ones.
  const NAL_IPSEC_SA kept = rows[1];
  rows[3].Spi = 0x1234;
  table.SaCount = 2;
  ASSERT_EQ(ZaroSetupIpSecSaTable(&node_, &table), NAL_SUCCESS);
  EXPECT_EQ(memcmp(&rows[1], &kept, sizeof(kept)), 0);
  EXPECT_EQ(rows[3].Spi, 0u);
  NalGetIpSecSaTable(node_.AdapterHandle, &held);
  EXPECT_EQ(held.SaCount, 2);
  EXPECT_EQ(ZaroSetupIpSecSaTable(&node_, nullptr), 1u);
  table.Sa = nullptr;
  EXPECT_EQ(ZaroSetupIpSecSaTable(&node_, &table), 1u);
}

TEST_F(TableTest, TupleTableGetsAnArrayOrFreshEntries) {
  // No entry array: one of the maximum size, zeroed, is made and installed.
  NAL_TUPLE_FILTER_CONFIG config{};
  config.Reserved1 = 3;  // the entry count asked for
  ASSERT_EQ(ZaroSetupTupleFilterTable(&node_, &config), NAL_SUCCESS);
  ASSERT_NE(config.Filters, nullptr);
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(config.Filters[i].Flags[1], 0);
  NalFreeMemory(config.Filters, __FILE__, __LINE__);

  NAL_TUPLE_FILTER entries[6] = {};
  config.Filters = entries;
  ASSERT_EQ(ZaroSetupTupleFilterTable(&node_, &config), NAL_SUCCESS);
  // The adapter held three entries: the new request fills beyond them only.
  config.Reserved1 = 5;
  ASSERT_EQ(ZaroSetupTupleFilterTable(&node_, &config), NAL_SUCCESS);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(entries[i].Flags[1], 0);
  for (u32 i = 3; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].Protocol, i % 3);
    EXPECT_EQ(entries[i].Queue, i % 4);
    EXPECT_EQ(entries[i].QueueQualifier, i % 31);
    EXPECT_EQ(entries[i].Flags[0], i % 7 + 1);
    EXPECT_EQ(entries[i].Flags[1], 1);
    EXPECT_EQ(entries[i].Flags[2], 0);
  }
  // Fewer than held: the surplus entries are zeroed.
  config.Reserved1 = 4;
  ASSERT_EQ(ZaroSetupTupleFilterTable(&node_, &config), NAL_SUCCESS);
  EXPECT_EQ(entries[4].Flags[1], 0);
  EXPECT_EQ(entries[3].Flags[1], 1);
  EXPECT_EQ(ZaroSetupTupleFilterTable(nullptr, &config), 1u);
}

// An unopened node belongs to no module: nothing is set up, the run ends at
// the stop flag (already set) with the stop's answer, and the serial flags
// are refused with the bytes untouched.
TEST(IeeeEntries, ANodeOfNoModuleIsNotImplemented) {
  ADAPTER_NODE node{};
  ZARO_EVENT stop = 1;
  u8 flags[4] = {7, 7, 7, 7};
  EXPECT_EQ(ZaroRunIeeeTest(&node, 1, &stop), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroRunIeeeTestUntilStopped(&node, 1, 0, 0, &stop), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroGetIeeeTestControl(&node, flags), NAL_NOT_IMPLEMENTED);
  EXPECT_EQ(ZaroSetIeeeTestControl(&node, 1), NAL_NOT_IMPLEMENTED);
  for (u8 f : flags) EXPECT_EQ(f, 7);
  EXPECT_EQ(ZaroRunIeeeTest(&node, 1, nullptr), 1u);
  EXPECT_EQ(ZaroRunIeeeTestUntilStopped(nullptr, 1, 0, 0, &stop), 1u);
  EXPECT_EQ(ZaroGetIeeeTestControl(nullptr, flags), 1u);
  EXPECT_EQ(ZaroSetIeeeTestControl(nullptr, 1), 1u);
}

}  // namespace
