// The flash part table: lookups by id, names by id, the parallel size list,
// the external part file and applying a part to an adapter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "nal_test_support.h"
#include "naladapter.h"
#include "nalcodes.h"
#include "nalflash.h"
#include "open_support.h"
#include "osl/settings.h"

namespace {

class FlashTableTest : public naltest::NalTest {
 protected:
  void TearDown() override {
    NalDisableExternalFlashTable();
    naltest::NalTest::TearDown();
  }
  void WriteParts(const std::string& text, const std::string& name = "fparts.txt") {
    FILE* file = std::fopen(Path(name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
};

constexpr char kGoodRow1[] =
    "0xA1B2, 1048576, 4096, 65536, Test Part One, 0, C7, 20, D8, 03, 02, 0006, 1\n";
constexpr char kGoodRow2[] =
    "A1B3, 2097152, 4096, 65536, Test Part Two, 1, C7, 20, D8, 0B, AD, 5006, 0\n";

TEST_F(FlashTableTest, NameByIdCoversNoFlashKnownAndGenericIds) {
  struct Case {
    u16 id;
    NAL_STATUS status;
    const char* name;
  } cases[] = {
      {0x0000, NAL_FLASH_DOES_NOT_EXIST, nullptr},   {0x9090, NAL_FLASH_DOES_NOT_EXIST, nullptr},
      {0x9292, NAL_FLASH_DOES_NOT_EXIST, nullptr},   {0xE700, NAL_FLASH_DOES_NOT_EXIST, nullptr},
      {0xFFFF, NAL_FLASH_DOES_NOT_EXIST, nullptr},   {0xBF00, NAL_SUCCESS, "Protected SST Flash"},
      {0xFEFE, NAL_SUCCESS, "40G Protected Flash"},  {0x1F65, NAL_SUCCESS, "Atmel 25F512"},
      {0xC840, NAL_SUCCESS, "GigaDevice GD25Q127C"}, {0x1234, NAL_SUCCESS, "Generic JEDEC Flash"},
  };
  for (const Case& c : cases) {
    const char* name = "stale";
    EXPECT_EQ(NalGetFlashNameFromId(c.id, &name), c.status) << std::hex << c.id;
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << std::hex << c.id;
    } else {
      EXPECT_STREQ(name, c.name) << std::hex << c.id;
    }
    EXPECT_EQ(NalGetFlashNameFromId(c.id, nullptr), c.status);
  }
}

TEST_F(FlashTableTest, LookupReturnsRowsOrTheGenericRowWithItsId) {
  u16 id = 0xBF41;
  NAL_FLASH_PART* part = nullptr;
  ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
  EXPECT_EQ(id, 0xBF41);
  EXPECT_STREQ(part->Name, "SST 25VF016B");
  EXPECT_EQ(part->LargeBlockSize, 0x1000Au);
  EXPECT_EQ(part->WriteStrategy, NAL_FLASH_STRATEGY_AAI_WORD_PROGRAM);
  EXPECT_EQ(part->EnablePair, 0x5006);
  EXPECT_EQ(part->ProgramOpcode, 0xAD);

  id = 0x4242;
  EXPECT_FALSE(_NalLookupFlashPartById(&id, &part));
  EXPECT_EQ(id, NAL_FLASH_ID_GENERIC);
  EXPECT_EQ(part, &Global_FlashPartTable[0]);

  // The first row of an id wins ("Protected SST Flash" appears twice).
  for (u32 i = 0; i < NAL_FLASH_PART_COUNT; i++) {
    id = Global_FlashPartTable[i].FlashId;
    ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
    EXPECT_LE(part, &Global_FlashPartTable[i]);
    EXPECT_EQ(part->FlashId, Global_FlashPartTable[i].FlashId);
  }
}

TEST_F(FlashTableTest, ParallelSizeList) {
  struct Case {
    u16 id;
    u32 size;
  } cases[] = {{0x1FDC, 0x8000},   {0x31B9, 0x8000},  {0xBFD4, 0x10000}, {0x2027, 0x10000},
               {0x89B4, 0x20000},  {0x012A, 0x40000}, {0xBFD6, 0x40000}, {0x1F13, 0x80000},
               {0xEF70, 0xFA0000}, {0x1F65, 0},       {0x0000, 0}};
  for (const Case& c : cases) EXPECT_EQ(_NalGetParallelFlashSizeFromId(c.id), c.size) << c.id;
}

TEST_F(FlashTableTest, ExternalFileExtendsTheTable) {
  WriteParts(std::string("; parts of this installation\n\n   \t\n") + kGoodRow1 + kGoodRow2);
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);

  u16 id = 0xA1B2;
  NAL_FLASH_PART* part = nullptr;
  ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
  EXPECT_STREQ(part->Name, "Test Part One");
  EXPECT_EQ(part->FlashSize, 1048576u);
  EXPECT_EQ(part->SmallSectorSize, 4096u);
  EXPECT_EQ(part->LargeBlockSize, 65536u);
  EXPECT_EQ(part->ChipEraseOpcode, 0xC7);
  EXPECT_EQ(part->EnablePair, 0x0006);
  EXPECT_EQ(part->Unprotect, 1);

  id = 0xA1B3;
  ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
  EXPECT_STREQ(part->Name, "Test Part Two");
  EXPECT_EQ(part->WriteStrategy, 1u);
  EXPECT_EQ(part->ReadOpcode, 0x0B);
  EXPECT_EQ(part->EnablePair, 0x5006);

  const char* name = nullptr;
  EXPECT_EQ(NalGetFlashNameFromId(0xA1B2, &name), NAL_SUCCESS);
  EXPECT_STREQ(name, "Test Part One");
}

TEST_F(FlashTableTest, BuiltInRowsWinOverExternalRows) {
  WriteParts("BF00, 1024, 0, 0, Shadow, 0, 0, 0, 0, 3, 2, 6, 0\n");
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  const char* name = nullptr;
  EXPECT_EQ(NalGetFlashNameFromId(0xBF00, &name), NAL_SUCCESS);
  EXPECT_STREQ(name, "Protected SST Flash");
}

TEST_F(FlashTableTest, CountPassReportsGoodLinesBeforeABadLine) {
  struct Case {
    const char* bad_line;
    NAL_STATUS status;
  } cases[] = {
      // 12 fields.
      {"A1B4, 1, 2, 3, Short, 0, C7, 20, D8, 03, 02, 0006\n", NAL_INCORRECT_FLASH_PART_FILE},
      // A name of 50 characters stops the conversion after the name.
      {"A1B4, 1, 2, 3, 01234567890123456789012345678901234567890123456789, 0, C7, 20, D8, 03, 02, "
       "0006, 0\n",
       NAL_INCORRECT_FLASH_PART_FILE},
      {"A1B4, 1, 2, 3, Strategy, 3, C7, 20, D8, 03, 02, 0006, 0\n", NAL_INVALID_PARAMETER},
      {"A1B4, 1, 2, 3, Unprotect, 0, C7, 20, D8, 03, 02, 0006, 2\n", NAL_INVALID_PARAMETER},
      // Values wider than their fields.
      {"1A1B4, 1, 2, 3, Wide id, 0, C7, 20, D8, 03, 02, 0006, 0\n", NAL_INCORRECT_FLASH_PART_FILE},
      {"A1B4, 1, 2, 3, Wide op, 0, 1C7, 20, D8, 03, 02, 0006, 0\n", NAL_INCORRECT_FLASH_PART_FILE},
      {"A1B4, 1, 2, 3, Wide pair, 0, C7, 20, D8, 03, 02, 10006, 0\n",
       NAL_INCORRECT_FLASH_PART_FILE},
  };
  for (const Case& c : cases) {
    WriteParts(std::string(kGoodRow1) + kGoodRow2 + c.bad_line + kGoodRow1);
    u32 count = 99;
    EXPECT_EQ(_NalLoadExternalFlashTable(nullptr, &count), c.status) << c.bad_line;
    EXPECT_EQ(count, 2u) << c.bad_line;
    // Enabling fails the same way and loads no table.
    EXPECT_EQ(NalEnableExternalFlashTable(), c.status);
    u16 id = 0xA1B2;
    NAL_FLASH_PART* part = nullptr;
    EXPECT_FALSE(_NalLookupFlashPartById(&id, &part));
  }
}

TEST_F(FlashTableTest, FillPassRefusesMoreGoodLinesThanCounted) {
  WriteParts(std::string(kGoodRow1) + kGoodRow2);
  NAL_EXTERNAL_FLASH_PART rows[1] = {};
  u32 count = 1;
  EXPECT_EQ(_NalLoadExternalFlashTable(rows, &count), NAL_INCORRECT_FLASH_PART_FILE);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(rows[0].FlashId, 0xA1B2);
  EXPECT_STREQ(rows[0].Name, "Test Part One");
}

TEST_F(FlashTableTest, MissingFileIsReported) {
  u32 count = 7;
  EXPECT_EQ(_NalLoadExternalFlashTable(nullptr, &count), NAL_FILE_DOES_NOT_EXIST);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(NalEnableExternalFlashTable(), NAL_FILE_DOES_NOT_EXIST);
}

TEST_F(FlashTableTest, SettingNamesTheFileOfAnInstallation) {
  WriteParts(kGoodRow1, "site-parts.txt");
  osl::SetSetting("FLASH_PARTS_FILE", Path("site-parts.txt"));
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  osl::ClearSetting("FLASH_PARTS_FILE");
  const char* name = nullptr;
  EXPECT_EQ(NalGetFlashNameFromId(0xA1B2, &name), NAL_SUCCESS);
  EXPECT_STREQ(name, "Test Part One");
}

TEST_F(FlashTableTest, ReplacingTheTableReloadsTheFile) {
  WriteParts(kGoodRow1);
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  WriteParts(kGoodRow2);
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  u16 id = 0xA1B2;
  NAL_FLASH_PART* part = nullptr;
  EXPECT_FALSE(_NalLookupFlashPartById(&id, &part));
  id = 0xA1B3;
  EXPECT_TRUE(_NalLookupFlashPartById(&id, &part));

  // A file that fails to load keeps the table loaded before.
  WriteParts(std::string(kGoodRow1) + "A1B4, 1, 2\n");
  EXPECT_EQ(NalEnableExternalFlashTable(), NAL_INCORRECT_FLASH_PART_FILE);
  id = 0xA1B3;
  EXPECT_TRUE(_NalLookupFlashPartById(&id, &part));
  id = 0xA1B2;
  EXPECT_FALSE(_NalLookupFlashPartById(&id, &part));
}

TEST_F(FlashTableTest, AppliedExternalPartKeepsItsNameAfterTheTableIsGone) {
  WriteParts(std::string(kGoodRow2));
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  opentest::BareAdapter adapter;
  u16 id = 0xA1B3;
  NAL_FLASH_PART* part = nullptr;
  ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
  ASSERT_EQ(_NalSetFlashPartInfo(adapter.get(), part, 0x200000), NAL_SUCCESS);
  NalDisableExternalFlashTable();
  WriteParts("A1B3, 1, 0, 0, Another name, 0, C7, 20, D8, 03, 02, 0006, 0\n");
  ASSERT_EQ(NalEnableExternalFlashTable(), NAL_SUCCESS);
  id = 0xA1B3;
  ASSERT_TRUE(_NalLookupFlashPartById(&id, &part));
  EXPECT_STREQ(adapter.get()->FlashInfo.Part.Name, "Test Part Two");
  EXPECT_STREQ(part->Name, "Another name");
}

// The status-register slot as a family fills it; counts its calls.
int g_status_writes = 0;
NAL_STATUS CountStatusWrite(NAL_ADAPTER_HANDLE, u8 value) {
  EXPECT_EQ(value, TRUE);
  g_status_writes++;
  return NAL_SUCCESS;
}

TEST_F(FlashTableTest, ApplyingAPartFillsTheFlashDescriptionAndUnprotects) {
  opentest::BareAdapter adapter;
  adapter.slots().SerialFlashWriteStatusRegister = reinterpret_cast<NAL_ANY_FUNC>(CountStatusWrite);
  NAL_FLASH_INFO& flash = adapter.get()->FlashInfo;

  struct Case {
    u16 id;
    int status_writes;
  } cases[] = {{0x1F43, 1}, {0x1F65, 0}, {NAL_FLASH_ID_GENERIC, 1}};
  for (const Case& c : cases) {
    g_status_writes = 0;
    u16 id = c.id;
    NAL_FLASH_PART* part = nullptr;
    _NalLookupFlashPartById(&id, &part);
    ASSERT_EQ(_NalSetFlashPartInfo(adapter.get(), part, 0x123400), NAL_SUCCESS);
    EXPECT_EQ(flash.FlashId, c.id);
    EXPECT_EQ(flash.FlashChipSize, 0x123400u);
    EXPECT_EQ(flash.Part.FlashSize, 0x123400u);
    EXPECT_EQ(flash.Part.SectorEraseOpcode, part->SectorEraseOpcode);
    EXPECT_STREQ(flash.Part.Name, part->Name);
    EXPECT_EQ(flash.Identified, 1);
    EXPECT_EQ(g_status_writes, c.status_writes) << std::hex << c.id;
  }
  EXPECT_EQ(_NalSetFlashPartInfo(nullptr, nullptr, 0), NAL_INVALID_PARAMETER);
}

// A parallel flash chip behind the flash window slots: answers the id
// command sequence with its manufacturer and device bytes.
struct ParallelChip {
  std::vector<std::pair<u32, u8>> writes;
  bool id_mode = false;
  bool write_enabled = false;
} g_chip;

NAL_STATUS ChipWrite(NAL_ADAPTER_HANDLE, u32 offset, u8 value) {
  g_chip.writes.push_back({offset, value});
  size_t n = g_chip.writes.size();
  if (n >= 3 && g_chip.writes[n - 3] == std::pair<u32, u8>{0x5555, 0xAA} &&
      g_chip.writes[n - 2] == std::pair<u32, u8>{0x2AAA, 0x55} && offset == 0x5555) {
    if (value == 0x90) g_chip.id_mode = true;
    if (value == 0xF0) g_chip.id_mode = false;
  }
  return NAL_SUCCESS;
}
NAL_STATUS ChipRead(NAL_ADAPTER_HANDLE, u32 offset, u8* value) {
  *value = g_chip.id_mode ? (offset == 0 ? 0xBF : 0xD6) : 0xFF;
  return NAL_SUCCESS;
}
NAL_STATUS ChipEnable(NAL_ADAPTER_HANDLE) {
  g_chip.write_enabled = true;
  return NAL_SUCCESS;
}
NAL_STATUS ChipDisable(NAL_ADAPTER_HANDLE) {
  g_chip.write_enabled = false;
  return NAL_SUCCESS;
}

TEST_F(FlashTableTest, ParallelIdentificationReadsIdAndSize) {
  opentest::BareAdapter adapter;
  NAL_ADAPTER_INTERFACE& ops = adapter.slots();
  ops.WriteFlash8 = ChipWrite;
  ops.ReadFlash8 = ChipRead;
  ops.FlashWriteEnable = ChipEnable;
  ops.FlashWriteDisable = ChipDisable;

  u32 size = 0;
  u16 id = 0;
  ASSERT_EQ(_NalGetFlashIdAndSize(adapter.handle(), &size, &id), NAL_SUCCESS);
  EXPECT_EQ(id, 0xBFD6);
  EXPECT_EQ(size, 0x40000u);
  EXPECT_FALSE(g_chip.id_mode);  // left read mode again
  EXPECT_FALSE(g_chip.write_enabled);
  EXPECT_EQ(g_chip.writes.size(), 6u);
  EXPECT_EQ(_NalGetFlashIdAndSize(adapter.handle(), nullptr, &id), NAL_INVALID_PARAMETER);
}

}  // namespace
