// The flash part table: built-in parts, the external part file, lookups by
// JEDEC id and the parallel-flash size list.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "naladapter.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "nalflash.h"
#include "nalos.h"

// Columns: id, size, small sector, large block, name, write strategy, chip
// erase, sector erase, block erase, read and program opcodes, enable pair,
// unprotect. Row 0 is the generic part handed out for an unknown id.
const NAL_FLASH_PART Global_FlashPartTable[NAL_FLASH_PART_COUNT] = {
    {0xFDFD, 0, 0x1000, 0x10000, "Generic JEDEC Flash", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0x1F65, 0x10000, 0, 0x8000, "Atmel 25F512", 0, 0x62, 0, 0x52, 0x03, 0x02, 0x0006, 0},
    {0x1F60, 0x20000, 0, 0x8000, "Atmel 25F1024", 0, 0x62, 0, 0x52, 0x03, 0x02, 0x0006, 0},
    {0x1F63, 0x40000, 0, 0x10000, "Atmel 25F2048", 0, 0x62, 0, 0x52, 0x03, 0x02, 0x0006, 0},
    {0x1F64, 0x80000, 0, 0x10000, "Atmel 25F4096", 0, 0x62, 0, 0x52, 0x03, 0x02, 0x0006, 0},
    {0x1F66, 0, 0x1000, 0, "Atmel 25FS Family", 0, 0xC7, 0xD7, 0, 0x03, 0x02, 0x0006, 0},
    {0x1F43, 0x40000, 0x1000, 0x10000, "Atmel 25DF021", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006, 1},
    {0x1F44, 0x80000, 0x1000, 0x10000, "Atmel 25DF041A", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     1},
    {0x1F45, 0x100000, 0x1000, 0x10000, "Atmel 26DF081", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     1},
    {0x1F46, 0x200000, 0x1000, 0x10000, "Atmel 26DF161", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     1},
    {0x1F47, 0x400000, 0x1000, 0x10000, "Atmel 26DF321", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     1},
    {0x1F27, 0x10000, 0, 0x8000, "Atmel 45DB321", 0, 0xC7, 0x50, 0x81, 0x03, 0x82, 0x0006, 0},
    {0x1F85, 0x100000, 0x1000, 0x10000, "Adesto 25SF081", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     1},
    {0x1F87, 0x400000, 0x1000, 0x10000, "Adesto 25SF321", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     1},
    {0x9D7B, 0x10000, 0x1000, 0x8000, "PMC 25LV512", 0, 0, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x9D7C, 0x20000, 0x1000, 0x8000, "PMC 25LV010", 0, 0, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x9D7D, 0x40000, 0x1000, 0x10000, "PMC 25LV020", 0, 0, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x9D7E, 0x80000, 0x1000, 0x10000, "PMC 25LV040", 0, 0, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x9D13, 0x100000, 0x1000, 0x10000, "PMC 25LV080", 0, 0, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x9D14, 0x200000, 0x1000, 0x10000, "PMC 25LV016", 0, 0, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0xC220, 0, 0x100, 0x10000, "MX 25L Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0xC224, 0x200000, 0x100, 0x10000, "MX 25L1633E", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0xC228, 0x400000, 0x100, 0x10000, "MX 25R3235F", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0xC223, 0, 0x1000, 0x10000, "MX 25V Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0x2020, 0, 0, 0, "Numonyx M25P Family", 0, 0xC7, 0, 0, 0x0B, 0x02, 0x0006, 0},
    {0x20FC, 0x10000, 0, 0x8000, "Numonyx M25P05", 0, 0xC7, 0, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x20FD, 0x20000, 0, 0x8000, "Numonyx M25P10", 0, 0xC7, 0, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x20FE, 0, 0, 0x10000, "Numonyx M25P", 0, 0xC7, 0, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x2040, 0, 0x100, 0x10000, "Numonyx M45PE Family", 0, 0, 0xDB, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x2080, 0, 0x100, 0x10000, "Numonyx M25PE Family", 0, 0, 0xDB, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0x20FB, 0x200000, 0x1000, 0x10000, "Numonyx M25PE16", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     0},
    {0x2071, 0, 0x1000, 0x10000, "Numonyx M25PX Family", 0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006,
     0},
    {0x20BA, 0x400000, 0x1000, 0x10000, "Numonyx N25Q032", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006,
     1},
    {0x20BB, 0x800000, 0x1000, 0x10000, "Numonyx N25Q064A", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006,
     1},
    {0xEF10, 0x20000, 0, 0x10000, "Winbond W25P10", 0, 0xC7, 0, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0xEF11, 0x40000, 0, 0x10000, "Winbond W25P20", 0, 0xC7, 0, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0xEF12, 0x80000, 0, 0x10000, "Winbond W25P40", 0, 0xC7, 0, 0xD8, 0x0B, 0x02, 0x0006, 0},
    {0xEF40, 0, 0x1000, 0x10000, "Winbond W25Q Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0xEF30, 0, 0x1000, 0x10000, "Winbond W25X Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0xEF70, 0, 0x1000, 0x10000, "Winbond W25Q128", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0x0102, 0x400000, 0x1000, 0x10000, "Spansion S25FL032P", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02,
     0x0006, 0},
    {0x0120, 0x1000000, 0x100, 0x10000, "Spansion S25FL128S", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02,
     0x0006, 0},
    {0x0140, 0x800000, 0x1000, 0x10000, "Spansion S25FL208K", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02,
     0x0006, 0},
    {0xBF41, 0x200000, 0x1000, 0x1000A, "SST 25VF016B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x5006, 1},
    {0xBF4A, 0x400000, 0x1000, 0x1000A, "SST 25VF032B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x5006, 1},
    {0xBF8D, 0x80000, 0x1000, 0x1000A, "SST 25VF040B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x5006, 1},
    {0xBF8E, 0x100000, 0x1000, 0x1000A, "SST 25VF080B", 1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x5006, 1},
    {0xBF80, 0x100000, 0x1000, 0x8000, "SST 25VF080", 1, 0x60, 0x20, 0x52, 0, 0xAF, 0x5006, 1},
    {0xBF44, 0x80000, 0x1000, 0x8000, "SST 25VF040", 1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x5006, 1},
    {0xBF43, 0x40000, 0x1000, 0x8000, "SST 25VF020", 1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x5006, 1},
    {0xBF49, 0x20000, 0x1000, 0x8000, "SST 25VF010", 1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x5006, 1},
    {0x1F86, 0, 0, 0x10000, "Protected Atmel Flash", 2, 0x62, 0, 0x52, 0x03, 0x02, 0x0006, 0},
    {0xBF86, 0, 0x1000, 0x8000, "Protected SST Flash", 2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 1},
    {0xC286, 0, 0x1000, 0x10000, "Protected MX Flash", 2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 0},
    {0x9D86, 0, 0x1000, 0x8000, "Protected PMC Flash", 2, 0xC7, 0xD7, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0x2086, 0, 0x100, 0x10000, "Protected Numonyx Flash", 2, 0, 0xDB, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0xBF00, 0, 0x1000, 0x8000, "Protected SST Flash", 2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 1},
    {0x9D00, 0, 0x1000, 0x8000, "Protected PMC Flash", 2, 0xC7, 0xD7, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0x2000, 0, 0x100, 0x10000, "Protected Numonyx Flash", 2, 0, 0xDB, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0x1C30, 0, 0x1000, 0x10000, "EON EN25Q  Family", 2, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0x1C70, 0x200000, 0x1000, 0x10000, "EON EN25QH16 Flash", 2, 0xC7, 0x20, 0xD8, 0x03, 0x02,
     0x0006, 1},
    {0xF832, 0x200000, 0x1000, 0x10000, "Fidelix FM25S16A", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006,
     1},
    {0x3730, 0x80000, 0x1000, 0x10000, "Amic A25L040M", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1},
    {0x8C30, 0x80000, 0x1000, 0x10000, "ESMT F25L04PA", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0},
    {0xFAFA, 0, 0x1000, 0, "Protected Flash", 2, 0xC7, 0x20, 0, 0x03, 0x02, 0x0000, 0},
    {0xFEFE, 0, 0x1000, 0, "40G Protected Flash", 2, 0xC7, 0x20, 0, 0x03, 0x02, 0x0000, 0},
    {0xC840, 0x1000000, 0x1000, 0x10000, "GigaDevice GD25Q127C", 2, 0xC7, 0x20, 0xD8, 0x03, 0x02,
     0x0006, 1},
};

namespace {

// The external part table, loaded by NalEnableExternalFlashTable.
NAL_EXTERNAL_FLASH_PART* Global_ExternalFlashTable = nullptr;
u32 Global_ExternalFlashTableSize = 0;

// The row an external hit is converted into (shared by every hit).
NAL_FLASH_PART Global_ExternalFlashPart;

// Names of external parts handed out by lookups. They stay valid after the
// external table is disabled or replaced, since adapters keep copies of the
// part rows they were identified with.
const char* InternExternalPartName(const char* Name) {
  static std::set<std::string> names;
  return names.insert(Name).first->c_str();
}

BOOLEAN IsNoFlashId(u16 FlashId) {
  return FlashId == 0x0000 || FlashId == 0x9090 || FlashId == 0x9292 || FlashId == 0xE700 ||
         FlashId == 0xFFFF;
}

}  // namespace

BOOLEAN _NalLookupFlashPartById(u16* FlashId, NAL_FLASH_PART** Part) {
  NalDebugPrint(NAL_DEBUG_FLASH, "Trying to find FlashID: 0x%04x\n", *FlashId);
  for (const NAL_FLASH_PART& row : Global_FlashPartTable) {
    if (row.FlashId == *FlashId) {
      *Part = const_cast<NAL_FLASH_PART*>(&row);
      return TRUE;
    }
  }
  for (u32 i = 0; Global_ExternalFlashTable != nullptr && i < Global_ExternalFlashTableSize; i++) {
    const NAL_EXTERNAL_FLASH_PART& row = Global_ExternalFlashTable[i];
    if (row.FlashId != *FlashId) continue;
    NAL_FLASH_PART& out = Global_ExternalFlashPart;
    out.FlashId = row.FlashId;
    out.FlashSize = row.FlashSize;
    out.SmallSectorSize = row.SmallSectorSize;
    out.LargeBlockSize = row.LargeBlockSize;
    out.Name = InternExternalPartName(row.Name);
    out.WriteStrategy = row.WriteStrategy;
    out.ChipEraseOpcode = row.ChipEraseOpcode;
    out.SectorEraseOpcode = row.SectorEraseOpcode;
    out.BlockEraseOpcode = row.BlockEraseOpcode;
    out.ReadOpcode = row.ReadOpcode;
    out.ProgramOpcode = row.ProgramOpcode;
    out.EnablePair = row.EnablePair;
    out.Unprotect = row.Unprotect;
    *Part = &out;
    return TRUE;
  }
  NalDebugPrint(NAL_DEBUG_FLASH, "Flash ID not found, assuming generic flash\n");
  *FlashId = NAL_FLASH_ID_GENERIC;
  *Part = const_cast<NAL_FLASH_PART*>(&Global_FlashPartTable[0]);
  return FALSE;
}

NAL_STATUS NalGetFlashNameFromId(u16 FlashId, const char** Name) {
  if (Name != nullptr) *Name = nullptr;
  if (IsNoFlashId(FlashId)) return NAL_FLASH_DOES_NOT_EXIST;
  NAL_FLASH_PART* part = nullptr;
  _NalLookupFlashPartById(&FlashId, &part);
  if (Name != nullptr) *Name = part->Name;
  return NAL_SUCCESS;
}

NAL_STATUS NalGetFlashSizeFromId(u16 FlashId, const char** Name) {
  return NalGetFlashNameFromId(FlashId, Name);
}

NAL_STATUS NalGetFlashPartSizeFromId(u16 FlashId, u32* Size) {
  if (Size != nullptr) *Size = 0;
  if (IsNoFlashId(FlashId)) return NAL_FLASH_DOES_NOT_EXIST;
  NAL_FLASH_PART* part = nullptr;
  _NalLookupFlashPartById(&FlashId, &part);
  if (Size != nullptr) *Size = part->FlashSize;
  return NAL_SUCCESS;
}

u32 _NalGetParallelFlashSizeFromId(u16 FlashId) {
  switch (FlashId) {
    case 0x1FDC:
    case 0x31B9:
      return 0x8000;
    case 0x1F03:
    case 0x1F3D:
    case 0x2002:
    case 0x2027:
    case 0x31B8:
    case 0xBF3D:
    case 0xBFB4:
    case 0xBFD4:
      return 0x10000;
    case 0x1F05:
    case 0x1F17:
    case 0x1F35:
    case 0x31B4:
    case 0x89B4:
    case 0xBFD5:
      return 0x20000;
    case 0x012A:
    case 0x1F07:
    case 0x1FBA:
    case 0x31BD:
    case 0x89BD:
    case 0xBFD6:
      return 0x40000;
    case 0x1F13:
    case 0xBFD7:
      return 0x80000;
    case 0xEF70:
      return 0xFA0000;
    default:
      NalDebugPrint(NAL_DEBUG_FLASH, "Flash ID 0x%04x not recognized\n", FlashId);
      return 0;
  }
}

// ---- The external part file ----

namespace {

inline constexpr int kExternalFieldCount = 13;

// Reads one line (without its end) into Line; FALSE at the end of the file
// with nothing read.
bool ReadLine(NAL_FILE File, std::string& Line) {
  Line.clear();
  int c = std::fgetc(File);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (c != '\r') Line.push_back(static_cast<char>(c));
    c = std::fgetc(File);
  }
  return true;
}

}  // namespace

NAL_STATUS _NalLoadExternalFlashTable(NAL_EXTERNAL_FLASH_PART* Rows, u32* Count) {
  const u32 capacity = (Count != nullptr) ? *Count : 0;
  if (Count != nullptr) *Count = 0;
  if (Count == nullptr) return NAL_INVALID_PARAMETER;

  // Every number is read 64 bits wide, so that a value too wide for its
  // field is seen and refused rather than cut to the field's width.
  char format[128];
  if (NalPrintStringFormatted(format, sizeof(format), "%s%d%s", "%llx, %llu, %llu, %llu, %", 49,
                              "[^,], %llu, %llx, %llx, %llx, %llx, %llx, %llx, %llu") < 0) {
    NalDebugPrint(NAL_DEBUG_FLASH,
                  "Error: Incorrect status of the NalPrintStringFormatted function\n,");
    return NAL_INCORRECT_FLASH_PART_FILE;
  }

  NAL_FILE file = NalOpenFile(_NalGetExternalFlashTablePathOs(), "rt");
  if (file == nullptr) {
    NalDebugPrint(NAL_DEBUG_FLASH | NAL_DEBUG_ERROR, "The file can not be open\n");
    return NAL_FILE_DOES_NOT_EXIST;
  }

  NAL_STATUS status = NAL_SUCCESS;
  u32 row_index = 0;
  std::string line;
  for (u32 line_number = 1; ReadLine(file, line); line_number++) {
    if (!line.empty() && line[0] == ';') continue;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;

    unsigned long long id = 0, size = 0, sector = 0, block = 0, strategy = 0, chip_erase = 0,
                       sector_erase = 0, block_erase = 0, read = 0, program = 0, enable = 0,
                       unprotect = 0;
    char name[NAL_EXTERNAL_FLASH_NAME_SIZE] = {};
    const int fields = NalScanString(line.c_str() + first, format, &id, &size, &sector, &block,
                                     name, &strategy, &chip_erase, &sector_erase, &block_erase,
                                     &read, &program, &enable, &unprotect);
    if (fields < kExternalFieldCount) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "Error: In line %d of the txt file has been incorrectly read.\nThere are %d "
                    "parameters have been read and should be read %d\n",
                    line_number, fields < 0 ? 0 : fields, kExternalFieldCount);
      status = NAL_INCORRECT_FLASH_PART_FILE;
      break;
    }
    if (strategy > NAL_FLASH_STRATEGY_PROTECTED) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "Error: In line %d in the file the External Flash Table: Strategy.\n%llX "
                    "Aborting table load\n",
                    line_number, strategy);
      status = NAL_INVALID_PARAMETER;
      break;
    }
    if (unprotect > 1) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "Error: In line %d in txt file the External Flash Table:Unprotect is out of "
                    "bounds.\n%llX Aborting table load\n",
                    line_number, unprotect);
      status = NAL_INVALID_PARAMETER;
      break;
    }
    // A value wider than its field would be cut into another part's id or
    // opcode: the line is refused instead.
    if (id > 0xFFFF || size > 0xFFFFFFFF || sector > 0xFFFFFFFF || block > 0xFFFFFFFF ||
        chip_erase > 0xFF || sector_erase > 0xFF || block_erase > 0xFF || read > 0xFF ||
        program > 0xFF || enable > 0xFFFF) {
      NalDebugPrint(NAL_DEBUG_FLASH,
                    "Error: In line %d in txt file the External Flash Table: a value is out of "
                    "bounds. Aborting table load\n",
                    line_number);
      status = NAL_INCORRECT_FLASH_PART_FILE;
      break;
    }
    if (Rows != nullptr) {
      if (row_index >= capacity) {
        NalDebugPrint(NAL_DEBUG_FLASH,
                      "Error: In line %d in txt file the External Flash Table:The second "
                      "function call has a larger number of good lines\n",
                      line_number);
        status = NAL_INCORRECT_FLASH_PART_FILE;
        break;
      }
      NAL_EXTERNAL_FLASH_PART& row = Rows[row_index];
      row.FlashId = static_cast<u16>(id);
      row.FlashSize = static_cast<u32>(size);
      row.SmallSectorSize = static_cast<u32>(sector);
      row.LargeBlockSize = static_cast<u32>(block);
      NalStringCopySafe(row.Name, sizeof(row.Name), name, sizeof(row.Name));
      row.WriteStrategy = static_cast<u32>(strategy);
      row.ChipEraseOpcode = static_cast<u8>(chip_erase);
      row.SectorEraseOpcode = static_cast<u8>(sector_erase);
      row.BlockEraseOpcode = static_cast<u8>(block_erase);
      row.ReadOpcode = static_cast<u8>(read);
      row.ProgramOpcode = static_cast<u8>(program);
      row.EnablePair = static_cast<u16>(enable);
      row.Unprotect = static_cast<u8>(unprotect);
    }
    row_index++;
  }
  *Count = row_index;
  NalCloseFile(file);
  return status;
}

NAL_STATUS NalEnableExternalFlashTable() {
  NalDebugPrint(NAL_DEBUG_FLASH, "Entering NalEnableExternalFlashTable\n");
  // Counted and filled into locals: a load that fails in either pass (the
  // file may change between them) keeps the table loaded before.
  u32 count = 0;
  NAL_STATUS status = _NalLoadExternalFlashTable(nullptr, &count);
  if (status == NAL_SUCCESS) {
    NalDebugPrint(NAL_DEBUG_FLASH, "External Tables size is %d\n", count);
    NAL_EXTERNAL_FLASH_PART* rows = nullptr;
    if (count > 0) {
      rows = static_cast<NAL_EXTERNAL_FLASH_PART*>(
          NalAllocateMemory(count * sizeof(NAL_EXTERNAL_FLASH_PART), __FILE__, __LINE__));
    }
    if (count > 0 && rows == nullptr) {
      status = NAL_NOT_ENOUGH_SPACE;
    } else {
      if (rows != nullptr) status = _NalLoadExternalFlashTable(rows, &count);
      if (status == NAL_SUCCESS) {
        NalDisableExternalFlashTable();
        Global_ExternalFlashTable = rows;
        Global_ExternalFlashTableSize = count;
      } else if (rows != nullptr) {
        NalFreeMemory(rows, __FILE__, __LINE__);
      }
    }
  }
  NalDebugPrint(NAL_DEBUG_FLASH, "Exiting NalEnableExternalFlashTable\n");
  return status;
}

void NalDisableExternalFlashTable() {
  Global_ExternalFlashTableSize = 0;
  if (Global_ExternalFlashTable != nullptr) {
    NalFreeMemory(Global_ExternalFlashTable, __FILE__, __LINE__);
  }
  Global_ExternalFlashTable = nullptr;
}

// ---- Applying a part to an adapter ----

namespace {

// The flash window operations of the adapter's table (empty slots skip).
NAL_ADAPTER_INTERFACE* FlashSlots(NAL_ADAPTER_HANDLE Handle) {
  return _NalIsHandleValid(Handle) ? &_NalHandleToStructurePtr(Handle)->NalInterface : nullptr;
}

void WriteFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset, u8 Value) {
  NAL_ADAPTER_INTERFACE* slots = FlashSlots(Handle);
  if (slots != nullptr && slots->WriteFlash8 != nullptr) slots->WriteFlash8(Handle, Offset, Value);
}

u8 ReadFlash8(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u8 value = 0;
  NAL_ADAPTER_INTERFACE* slots = FlashSlots(Handle);
  if (slots != nullptr && slots->ReadFlash8 != nullptr) slots->ReadFlash8(Handle, Offset, &value);
  return value;
}

void CallFlashHandleSlot(NAL_ADAPTER_HANDLE Handle,
                         NAL_STATUS (*NAL_ADAPTER_INTERFACE::*Member)(NAL_ADAPTER_HANDLE)) {
  NAL_ADAPTER_INTERFACE* slots = FlashSlots(Handle);
  if (slots != nullptr && slots->*Member != nullptr) (slots->*Member)(Handle);
}

typedef NAL_STATUS (*FlashStatusWriteFunc)(NAL_ADAPTER_HANDLE, u8);

void ParallelCommand(NAL_ADAPTER_HANDLE Handle, u8 Command) {
  WriteFlash8(Handle, 0x5555, 0xAA);
  WriteFlash8(Handle, 0x2AAA, 0x55);
  WriteFlash8(Handle, 0x5555, Command);
  NalDelayMicroseconds(10);
}

}  // namespace

NAL_STATUS _NalSetFlashPartInfo(NAL_ADAPTER_STRUCTURE* Adapter, NAL_FLASH_PART* Part, u32 Size) {
  if (Adapter == nullptr || Part == nullptr) return NAL_INVALID_PARAMETER;
  NAL_FLASH_INFO& flash = Adapter->FlashInfo;
  flash.FlashId = Part->FlashId;
  flash.FlashChipSize = Size;
  flash.Part = *Part;
  flash.Part.FlashSize = Size;
  flash.Identified = 1;
  if (Part->Unprotect == 1) _NalSerialFlashUnprotect(Adapter);
  return NAL_SUCCESS;
}

void _NalSerialFlashUnprotect(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || adapter->FlashInfo.Part.Unprotect != 1) return;
  auto write_status =
      reinterpret_cast<FlashStatusWriteFunc>(adapter->NalInterface.SerialFlashWriteStatusRegister);
  if (write_status != nullptr) write_status(Handle, TRUE);
  NalDelayMilliseconds(10);
}

NAL_STATUS _NalGetFlashIdAndSize(NAL_ADAPTER_HANDLE Handle, u32* Size, u16* FlashId) {
  if (Size == nullptr || FlashId == nullptr) return NAL_INVALID_PARAMETER;
  NalDebugPrint(0x10200, "Entering _NalGetFlashIdAndSize - Issuing Parallel Flash ID Command\n");
  CallFlashHandleSlot(Handle, &NAL_ADAPTER_INTERFACE::FlashWriteEnable);
  ParallelCommand(Handle, 0x90);
  const u8 manufacturer = ReadFlash8(Handle, 0);
  const u8 device = ReadFlash8(Handle, 1);
  *FlashId = static_cast<u16>(manufacturer << 8 | device);
  ParallelCommand(Handle, 0xF0);
  CallFlashHandleSlot(Handle, &NAL_ADAPTER_INTERFACE::FlashWriteDisable);
  *Size = _NalGetParallelFlashSizeFromId(*FlashId);
  return NAL_SUCCESS;
}
