// The flash part table, the external part file and flash identification.
#pragma once

#include "naltypes.h"

// Progress of the long flash operations: the percentage done.
typedef void (*NAL_FLASH_PROGRESS_CALLBACK)(u32 Percent);

// Write strategies of a flash part.
inline constexpr u32 NAL_FLASH_STRATEGY_PAGE_PROGRAM = 0;
inline constexpr u32 NAL_FLASH_STRATEGY_AAI_WORD_PROGRAM = 1;
inline constexpr u32 NAL_FLASH_STRATEGY_PROTECTED = 2;

// The id of the generic part, handed out for an id in no table.
inline constexpr u16 NAL_FLASH_ID_GENERIC = 0xFDFD;

// One row of the flash part table.
typedef struct _NAL_FLASH_PART {
  u16 FlashId;          // JEDEC id: manufacturer byte high, memory type low
  u32 FlashSize;        // bytes; 0 = derive from the chip's capacity code
  u32 SmallSectorSize;  // bytes erased by the sector erase opcode; 0 = none
  u32 LargeBlockSize;   // bytes erased by the block erase opcode; 0 = none
  const char* Name;
  u32 WriteStrategy;  // NAL_FLASH_STRATEGY_*
  u8 ChipEraseOpcode;
  u8 SectorEraseOpcode;
  u8 BlockEraseOpcode;
  u8 ReadOpcode;
  u8 ProgramOpcode;
  u16 EnablePair;  // low byte write enable, high byte enable-write-status
  u8 Unprotect;    // 1 = clear the chip's block protection after identification
} NAL_FLASH_PART;

inline constexpr u32 NAL_EXTERNAL_FLASH_NAME_SIZE = 50;

// One row of the external part table: the name is held in the row.
typedef struct _NAL_EXTERNAL_FLASH_PART {
  u16 FlashId;
  u32 FlashSize;
  u32 SmallSectorSize;
  u32 LargeBlockSize;
  char Name[NAL_EXTERNAL_FLASH_NAME_SIZE];
  u32 WriteStrategy;
  u8 ChipEraseOpcode;
  u8 SectorEraseOpcode;
  u8 BlockEraseOpcode;
  u8 ReadOpcode;
  u8 ProgramOpcode;
  u16 EnablePair;
  u8 Unprotect;
} NAL_EXTERNAL_FLASH_PART;

// Called around every bit-banged flash transaction (argument: the adapter
// structure).
typedef void (*NAL_FLASH_ACCESS_HOOK)(void* Adapter);

// The adapter's flash description, kept in the adapter structure.
typedef struct _NAL_FLASH_INFO {
  u16 FlashId;    // JEDEC id, manufacturer byte high; 0xFDFD after a failed serial identification
  u32 FlashSize;  // bytes reachable through the flash window
  u32 FlashChipSize;       // bytes of the identified part
  u32 PhysicalAddressLow;  // the flash window's physical address
  u32 PhysicalAddressHigh;
  uintptr_t VirtualAddress;  // mapped flash window, 0 when not mapped
  u32 ModuleWords[3];        // owned by the family module
  u32 ControlRegister;       // MAC register with serial clock and chip select
  u32 ClockMask;
  u32 ChipSelectMask;
  u32 DataRegister;  // MAC register with data out and data in
  u32 DataOutMask;
  u32 DataInMask;
  u8 DataInShift;
  NAL_FLASH_ACCESS_HOOK BeforeAccess;
  NAL_FLASH_ACCESS_HOOK AfterAccess;
  u32 FirmwareControlRegister;  // firmware flash-access registers
  u32 FirmwareDataRegister;
  u32 FirmwareCountRegister;
  NAL_FLASH_PART Part;    // copy of the applied part row
  u8 Identified;          // 1 once a part row has been applied
  BOOLEAN ReadOwnership;  // kept by the flash ownership operations
  BOOLEAN WriteOwnership;
} NAL_FLASH_INFO;

// ---- The part table ----

inline constexpr u32 NAL_FLASH_PART_COUNT = 67;
extern const NAL_FLASH_PART Global_FlashPartTable[NAL_FLASH_PART_COUNT];

// TRUE when found. Not found: *FlashId becomes 0xFDFD and *Part the generic
// row 0. A hit in the external table returns one shared converted row.
BOOLEAN _NalLookupFlashPartById(u16* FlashId, NAL_FLASH_PART** Part);
// 0xC86A200D (name NULL) for the ids that mean no flash answers, else 0 with
// the part's name (the generic name for an unknown id). Name may be NULL.
NAL_STATUS NalGetFlashNameFromId(u16 FlashId, const char** Name);
NAL_STATUS NalGetFlashSizeFromId(u16 FlashId, const char** Name);
// The same id status with the size of the part's row (of the generic row
// for an unknown id; 0 when the row takes its size from the chip). Size
// may be NULL.
NAL_STATUS NalGetFlashPartSizeFromId(u16 FlashId, u32* Size);
// Size of a parallel flash chip by id; 0 when the id is not in the list.
u32 _NalGetParallelFlashSizeFromId(u16 FlashId);

// ---- The external part file ----

// The file's default name, opened relative to the current directory. The
// OS layer may name another file (_NalGetExternalFlashTablePathOs).
inline constexpr const char* NAL_EXTERNAL_FLASH_FILE = "fparts.txt";
const char* _NalGetExternalFlashTablePathOs();

// Counts (Rows NULL) or fills (at most *Count rows) the good lines of the
// file; *Count receives the number of good lines read.
NAL_STATUS _NalLoadExternalFlashTable(NAL_EXTERNAL_FLASH_PART* Rows, u32* Count);
NAL_STATUS NalEnableExternalFlashTable();
void NalDisableExternalFlashTable();

// ---- Applying a part to an adapter ----

struct _NAL_ADAPTER_STRUCTURE;

// Copies the part into the adapter's flash description (chip size Size) and
// unprotects the chip when the part asks for it. 1 for a NULL argument.
NAL_STATUS _NalSetFlashPartInfo(struct _NAL_ADAPTER_STRUCTURE* Adapter, NAL_FLASH_PART* Part,
                                u32 Size);
// Writes the chip's status register through the adapter's slot when the
// applied part asks for unprotection, then waits 10 ms.
void _NalSerialFlashUnprotect(void* Handle);
// Parallel identification through the adapter's flash window operations:
// the JEDEC id and the size from the parallel size list (0 when unknown).
NAL_STATUS _NalGetFlashIdAndSize(void* Handle, u32* Size, u16* FlashId);

// ---- Outside-PHY NVM records, kept in the adapter structure ----

// The flash behind an outside PHY, filled by the family's detection.
typedef struct _NAL_PHY_FLASH_INFO {
  u32 ManufacturerId;  // first byte of the JEDEC reply
  u32 DeviceId;        // second byte << 8 | third byte
  u32 Size;            // bytes
  u32 Reserved;
  u8 Detected;
  u8 OwnershipHeld;  // kept by the PHY flash ownership operations
} NAL_PHY_FLASH_INFO;

// The EEPROM behind an outside PHY, filled by the family's detection.
typedef struct _NAL_PHY_EEPROM_INFO {
  u32 Reserved;
  u32 Size;  // bytes
  u8 Detected;
  u32 PhyAddress;  // the I2C device address or MDIO address the PHY answered at
} NAL_PHY_EEPROM_INFO;
