// The external flash-part file: any text is loaded as the installation's
// part file. A load that succeeds gives rows whose every field is within
// its bounds and which the lookup finds; a load that fails leaves the table
// loaded before exactly as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nalcodes.h"
#include "nalflash.h"
#include "osl/settings.h"
#include "osl/testing.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "flash part file: %s\n", what);
  std::abort();
}

const std::string& PartsPath() {
  static const std::string path =
      osl::testing::ScratchDirectory("nal_flash_parts_fuzz") + "/fparts.txt";
  return path;
}

void WriteFile(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(PartsPath().c_str(), "wb");
  if (file == nullptr) Fail("cannot write the input file");
  if (size != 0 && std::fwrite(data, 1, size, file) != size) Fail("short write");
  std::fclose(file);
}

// What a lookup of one id answers, by value.
struct Answer {
  bool found = false;
  NAL_FLASH_PART part = {};
  std::string name;
  bool operator==(const Answer& o) const {
    return found == o.found && name == o.name && part.FlashId == o.part.FlashId &&
           part.FlashSize == o.part.FlashSize && part.SmallSectorSize == o.part.SmallSectorSize &&
           part.LargeBlockSize == o.part.LargeBlockSize &&
           part.WriteStrategy == o.part.WriteStrategy &&
           part.ChipEraseOpcode == o.part.ChipEraseOpcode &&
           part.SectorEraseOpcode == o.part.SectorEraseOpcode &&
           part.BlockEraseOpcode == o.part.BlockEraseOpcode &&
           part.ReadOpcode == o.part.ReadOpcode && part.ProgramOpcode == o.part.ProgramOpcode &&
           part.EnablePair == o.part.EnablePair && part.Unprotect == o.part.Unprotect;
  }
};

Answer Lookup(u16 id) {
  Answer a;
  NAL_FLASH_PART* part = nullptr;
  a.found = _NalLookupFlashPartById(&id, &part) == TRUE;
  a.part = *part;
  a.name = part->Name;
  return a;
}

// The ids that a built-in row has: those of the external table are never used.
const std::vector<bool>& BuiltIn() {
  static const std::vector<bool> ids = [] {
    std::vector<bool> v(0x10000);
    for (const NAL_FLASH_PART& row : Global_FlashPartTable) v[row.FlashId] = true;
    return v;
  }();
  return ids;
}

// The ids of the table loaded now, with what their lookups answer.
std::vector<std::pair<u16, Answer>> g_loaded;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  osl::SetSetting("FLASH_PARTS_FILE", PartsPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFile(data, size);
  const NAL_STATUS status = NalEnableExternalFlashTable();
  if (status != NAL_SUCCESS) {
    if (status != NAL_INCORRECT_FLASH_PART_FILE && status != NAL_INVALID_PARAMETER)
      Fail("unexpected status");
    for (const auto& [id, before] : g_loaded) {
      if (!(Lookup(id) == before)) Fail("a failed load changed the table loaded before");
    }
    return 0;
  }

  // The rows as the file gives them, read again.
  u32 count = 0;
  if (_NalLoadExternalFlashTable(nullptr, &count) != NAL_SUCCESS) Fail("count pass disagrees");
  std::vector<NAL_EXTERNAL_FLASH_PART> rows(count);
  u32 filled = count;
  if (_NalLoadExternalFlashTable(count != 0 ? rows.data() : nullptr, &filled) != NAL_SUCCESS ||
      filled != count)
    Fail("fill pass disagrees");
  g_loaded.clear();
  for (const NAL_EXTERNAL_FLASH_PART& row : rows) {
    if (row.WriteStrategy > NAL_FLASH_STRATEGY_PROTECTED) Fail("strategy out of bounds");
    if (row.Unprotect > 1) Fail("unprotect out of bounds");
    if (memchr(row.Name, 0, sizeof(row.Name)) == nullptr) Fail("name not terminated");
    if (row.Name[0] == 0) Fail("empty name");
    const Answer a = Lookup(row.FlashId);
    if (!a.found) Fail("a loaded row is not found");
    g_loaded.emplace_back(row.FlashId, a);
  }
  // The first row of an id that no built-in row has is what a lookup of
  // that id gives, field by field.
  for (size_t i = 0; i < rows.size(); i++) {
    const NAL_EXTERNAL_FLASH_PART& row = rows[i];
    bool earlier = BuiltIn()[row.FlashId];
    for (size_t j = 0; j < i && !earlier; j++) earlier = rows[j].FlashId == row.FlashId;
    if (earlier) continue;
    const NAL_FLASH_PART& p = g_loaded[i].second.part;
    if (g_loaded[i].second.name != row.Name || p.FlashSize != row.FlashSize ||
        p.SmallSectorSize != row.SmallSectorSize || p.LargeBlockSize != row.LargeBlockSize ||
        p.WriteStrategy != row.WriteStrategy || p.ChipEraseOpcode != row.ChipEraseOpcode ||
        p.SectorEraseOpcode != row.SectorEraseOpcode ||
        p.BlockEraseOpcode != row.BlockEraseOpcode || p.ReadOpcode != row.ReadOpcode ||
        p.ProgramOpcode != row.ProgramOpcode || p.EnablePair != row.EnablePair ||
        p.Unprotect != row.Unprotect)
      Fail("a looked-up row differs from the file");
  }
  return 0;
}
