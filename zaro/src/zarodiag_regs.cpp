// Register test tables, register scripts, and the memory, FIFO and NVM
// checksum checks the family test sets share.
#include <cstdio>
#include <cstring>

#include "nalapi.h"
#include "naldebug.h"
#include "nalpci.h"
#include "zarodiag.h"

namespace {

constexpr u32 kDebugTest = 0x100000;
constexpr u32 kDebugFailure = 0x900000;
constexpr u32 kAllBits = 0xFFFFFFFF;
constexpr u32 kScriptLineLength = 255;
constexpr u32 kPatternRounds = 10;
constexpr u32 kPatternCount = 5;

const char* MemoryName(u32 type) {
  static const char* const kNames[] = {"CSR", "PHY", "FIFO", "EEPROM", "FLASH", "PCI", "MSIX"};
  return type >= ZARO_MEMORY_CSR && type <= ZARO_MEMORY_MSIX ? kNames[type - 1] : "Unknown";
}

u32 MemoryWidth(u32 type) {
  switch (type) {
    case ZARO_MEMORY_PHY:
    case ZARO_MEMORY_EEPROM:
      return 16;
    case ZARO_MEMORY_FLASH:
      return 8;
    default:
      return 32;
  }
}

// One access of a script line; an msix line touches nothing and keeps the
// value passed in.
u32 ReadMemory(ADAPTER_NODE* node, u32 type, u32 offset, u32 previous) {
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  switch (type) {
    case ZARO_MEMORY_CSR: {
      u32 value = 0;
      NalReadMacRegister32(handle, offset, &value);
      return value;
    }
    case ZARO_MEMORY_PHY: {
      u16 value = 0;
      NalReadPhyRegister16Ex(handle, offset >> 16, offset & 0xFFFF, &value);
      return value;
    }
    case ZARO_MEMORY_FIFO: {
      u32 value = 0;
      NalReadFifo32(handle, offset, &value);
      return value;
    }
    case ZARO_MEMORY_EEPROM: {
      u16 value = 0;
      NalReadShadowRam16(handle, offset, &value);
      return value;
    }
    case ZARO_MEMORY_FLASH: {
      u8 value = 0;
      NalReadFlash8(handle, offset, &value);
      return value;
    }
    case ZARO_MEMORY_PCI: {
      u32 value = 0;
      NalReadPciConfig32(node->DeviceLocation, offset, &value);
      return value;
    }
    default:
      return previous;
  }
}

void WriteMemory(ADAPTER_NODE* node, u32 type, u32 offset, u32 value) {
  NAL_ADAPTER_HANDLE handle = node->AdapterHandle;
  switch (type) {
    case ZARO_MEMORY_CSR:
      NalWriteMacRegister32(handle, offset, value);
      break;
    case ZARO_MEMORY_PHY:
      NalWritePhyRegister16Ex(handle, offset >> 16, offset & 0xFFFF, static_cast<u16>(value));
      break;
    case ZARO_MEMORY_FIFO:
      NalWriteFifo32(handle, offset, value);
      break;
    case ZARO_MEMORY_EEPROM:
      NalWriteShadowRam16(handle, offset, static_cast<u16>(value));
      break;
    case ZARO_MEMORY_FLASH:
      NalWriteFlash8(handle, offset, static_cast<u8>(value));
      break;
    case ZARO_MEMORY_PCI:
      NalWritePciConfig32(node->DeviceLocation, offset, value);
      break;
    default:
      break;
  }
}

bool Stopped(const ZARO_EVENT* stop) {
  return stop != nullptr && *stop == ZARO_STOP_REQUESTED;
}

// The five patterns in order of use; the third is drawn afresh each time.
u32 Pattern(u32 step) {
  static const u32 kFixed[kPatternCount] = {0x5A5A5A5A, 0xA5A5A5A5, 0, 0x00000000, 0xFFFFFFFF};
  if (step % kPatternCount != 2) return kFixed[step % kPatternCount];
  const u32 first = static_cast<u32>(static_cast<float>(_ZaroRandom()) * 65535.0f / 32768.0f);
  const u32 second = static_cast<u32>(static_cast<float>(_ZaroRandom()) * 65535.0f / 32768.0f);
  return first << 16 | second;
}

int CommandOf(const char* word) {
  if (strcmp(word, "read") == 0) return ZARO_SCRIPT_READ;
  if (strcmp(word, "compare") == 0) return ZARO_SCRIPT_COMPARE;
  if (strcmp(word, "write") == 0) return ZARO_SCRIPT_WRITE;
  return 0;
}

int MemoryOf(const char* word) {
  static const char* const kWords[] = {"csr", "phy", "fifo", "eeprom", "flash", "pci", "msix"};
  for (u32 i = 0; i < 7; i++) {
    if (strcmp(word, kWords[i]) == 0) return static_cast<int>(i + 1);
  }
  return 0;
}

}  // namespace

ZARO_STATUS _ZaroCheckRegisterTestTable(NAL_ADAPTER_HANDLE* AdapterHandleHolder,
                                        ZARO_REGISTER_TEST_ENTRY* Rows, u32 Count,
                                        ZARO_EVENT* Stop) {
  if (AdapterHandleHolder == nullptr || Rows == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = *AdapterHandleHolder;
  ZARO_STATUS status = NAL_SUCCESS;
  for (u32 i = 0; i < Count && !Stopped(Stop); i++) {
    ZARO_REGISTER_TEST_ENTRY& row = Rows[i];
    if (row.WriteFirst == 1) {
      NalWriteMacRegister32(handle, row.Offset,
                            row.WriteValue & (row.WriteMask != 0 ? row.WriteMask : row.Mask));
      NalDelayMicroseconds(row.DelayMicroseconds);
    }
    if (row.Passed != 0) continue;
    NalReadMacRegister32(handle, row.Offset, &row.ReadValue);
    if ((row.ReadValue & row.Mask) == row.Expected) {
      row.Passed = 1;
    } else {
      row.Passed = 0;
      NalDebugPrint(
          kDebugFailure,
          "Offset 0x%08x not expected value. Expected/Masked = 0x%08x/0x%08x, Register = 0x%08x\n",
          row.Offset, row.Expected, row.ReadValue & row.Mask, row.ReadValue);
      status = ZARO_REGISTER_TEST_FAILED;
    }
  }
  return status;
}

ZARO_STATUS _ZaroParseRegisterScript(ADAPTER_NODE* Node, NAL_FILE File, u32* ErrorLine) {
  if (Node == nullptr || File == nullptr) return 1;
  ZARO_STATUS status = NAL_SUCCESS;
  u32 line_number = 0;
  char line[kScriptLineLength + 1];
  while (status == NAL_SUCCESS) {
    memset(line, 0, sizeof(line));
    // Bounded words: "%8s" stores at most 8 characters and the terminator.
    char command[9] = {};
    char memory[9] = {};
    char any[9] = {};
    line_number++;
    if (fgets(line, sizeof(line), File) == nullptr) break;
    if (line[0] == '#' || line[0] == ' ' || line[0] == '\r' || line[0] == '\n') continue;
    status = ZARO_SCRIPT_SYNTAX_ERROR;
    u32 offset = 0, value = 0, mask = kAllBits;
    const int fields =
        sscanf(line, "%8s %8s %x %x %8s %x", command, memory, &offset, &value, any, &mask);
    if (fields == 0 || fields == 1) break;
    if (fields == 2) {
      if (strcmp(command, "delay") == 0) {
        u32 microseconds = 0;
        sscanf(memory, "%u", &microseconds);
        status = _ZaroAddRegisterScriptLine(Node, ZARO_SCRIPT_DELAY, ZARO_MEMORY_CSR, 0,
                                            microseconds, kAllBits, line_number);
      } else {
        NalDebugPrint(kDebugFailure, "Unknown command '%s' at line %d\n", command, line_number);
      }
    } else if (fields == 4 || fields == 6) {
      const int kind = CommandOf(command);
      const int type = MemoryOf(memory);
      if (kind == 0) {
        NalDebugPrint(kDebugFailure, "Unknown command '%s' at line %d\n", command, line_number);
      } else if (type == 0) {
        NalDebugPrint(kDebugFailure, "Unknown memory type '%s' at line %d\n", memory, line_number);
      } else {
        if (fields == 4) mask = kAllBits;
        status = _ZaroAddRegisterScriptLine(Node, static_cast<u32>(kind), static_cast<u32>(type),
                                            offset, value, mask, line_number);
      }
    } else {
      NalDebugPrint(kDebugFailure, "General syntax error at line %d: '%s'\n", line_number, line);
    }
  }
  if (status != NAL_SUCCESS && ErrorLine != nullptr) *ErrorLine = line_number;
  return status;
}

ZARO_STATUS _ZaroRunRegisterScript(ADAPTER_NODE* Node, u32* FailOffset, u32* FailValue,
                                   u32* FailLine) {
  if (Node == nullptr) return 1;
  // An msix line touches nothing: it keeps the value and width of the line
  // before.
  u32 value_read = 0;
  u32 width = 32;
  for (ZARO_REGISTER_SCRIPT_LINE* line = Node->RegisterScript; line != nullptr; line = line->Next) {
    const char* name = MemoryName(line->MemoryType);
    if (line->MemoryType != ZARO_MEMORY_MSIX) width = MemoryWidth(line->MemoryType);
    switch (line->Command) {
      case ZARO_SCRIPT_READ:
        value_read = ReadMemory(Node, line->MemoryType, line->Offset, value_read);
        NalDebugPrint(kDebugTest, "Line %d: Read 0x%x from %s register 0x%x", line->LineNumber,
                      value_read, name, line->Offset);
        break;
      case ZARO_SCRIPT_COMPARE: {
        value_read = ReadMemory(Node, line->MemoryType, line->Offset, value_read);
        NalDebugPrint(kDebugTest,
                      "Line %d: Comparing value 0x%x against 0x%x from %s register 0x%x...\n",
                      line->LineNumber, value_read, line->Value & line->Mask, name, line->Offset);
        const bool passed = line->Mask == kAllBits
                                ? value_read == line->Value
                                : _ZaroBitsMatch(value_read, line->Value, line->Mask, width);
        if (!passed) {
          if (FailOffset != nullptr) *FailOffset = line->Offset;
          if (FailValue != nullptr) *FailValue = value_read;
          if (FailLine != nullptr) *FailLine = line->LineNumber;
          NalDebugPrint(kDebugFailure, "Line %d: Compare failed! Read 0x%x. Expected 0x%x\n",
                        line->LineNumber, value_read, line->Value);
          return ZARO_REGISTER_TEST_FAILED;
        }
        NalDebugPrint(kDebugTest, "PASS\n");
        break;
      }
      case ZARO_SCRIPT_WRITE: {
        u32 value = line->Value;
        if (line->Mask != kAllBits) {
          const u32 current = ReadMemory(Node, line->MemoryType, line->Offset, value_read);
          value = _ZaroMergeBits(current, line->Value, line->Mask, width);
        }
        WriteMemory(Node, line->MemoryType, line->Offset, value);
        NalDebugPrint(kDebugTest, "Line %d: Wrote %s offset 0x%x = 0x%x\n", line->LineNumber, name,
                      line->Offset, value);
        break;
      }
      case ZARO_SCRIPT_DELAY:
        NalDebugPrint(kDebugTest, "Line %d: Delay %d microseconds\n", line->LineNumber,
                      line->Value);
        NalDelayMicroseconds(line->Value);
        break;
      default:
        NalDebugPrint(kDebugTest, "Line %d: Unknown operation %d\n", line->LineNumber,
                      line->Command);
        break;
    }
  }
  return NAL_SUCCESS;
}

BOOLEAN _ZaroBitsMatch(u32 Read, u32 Expected, u32 Mask, u32 Width) {
  for (u32 bit = 0; bit < Width && bit < 32; bit++) {
    const u32 m = 1u << bit;
    if ((Mask & m) != 0 && (Read & m) != (Expected & m)) {
      NalDebugPrint(kDebugFailure, "Bit %d mismatch error", bit);
      return FALSE;
    }
  }
  return TRUE;
}

u32 _ZaroMergeBits(u32 Old, u32 New, u32 Mask, u32 Width) {
  const u32 width_mask = Width >= 32 ? kAllBits : (1u << Width) - 1;
  return ((New & Mask) | (Old & ~Mask)) & width_mask;
}

u32 _ZaroMemoryPatternTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u32 StartOffset, u32 ReadMask,
                           u32 WriteMask, u32 Count, ZARO_EVENT* Stop) {
  if (AdapterHandleHolder == nullptr) return 1;
  _ZaroSeedRandomGenerator();
  u32 errors = 0;
  for (u32 step = 0; step < kPatternRounds * kPatternCount && !Stopped(Stop); step++) {
    const u32 pattern = Pattern(step);
    NalDebugPrint(kDebugTest, "Running pattern test with pattern 0x%08x\n", pattern);
    errors += _ZaroBlockMemoryTest(AdapterHandleHolder, StartOffset, pattern & WriteMask, ReadMask,
                                   Count, 4, Stop);
    if (errors != 0) {
      NalDebugPrint(kDebugFailure, "Error count at %d, quitting test\n", errors);
      break;
    }
  }
  return errors;
}

u32 _ZaroBlockMemoryTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u32 StartOffset, u32 Value,
                         u32 ReadMask, u32 Count, u32 Stride, ZARO_EVENT* Stop) {
  if (AdapterHandleHolder == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = *AdapterHandleHolder;
  u32 errors = 0;
  for (u32 index = 0; index < Count && !Stopped(Stop); index++) {
    const u32 address = StartOffset + index * Stride;
    u32 read = 0;
    NalWriteMacRegister32(handle, address, Value);
    NalReadMacRegister32(handle, address, &read);
    if (read != (Value & ReadMask)) {
      errors++;
      NalDebugPrint(kDebugFailure, "_ZaroBlockMemoryTest:\n");
      NalDebugPrint(kDebugFailure, "Error occurred at address: %X\n", address);
      NalDebugPrint(kDebugFailure, "Index:  %d\n", index);
      NalDebugPrint(kDebugFailure, "StartValue:  %X\n", Value);
      NalDebugPrint(kDebugFailure, "PatternMask: %X\n", ReadMask);
      NalDebugPrint(kDebugFailure, "ReadValue:   %X\n", read);
      NalDebugPrint(kDebugFailure, "(StartValue & PatternMask): %X\n", Value & ReadMask);
    }
  }
  return errors;
}

ZARO_STATUS _ZaroFifoPatternTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, u32 DwordCount,
                                 ZARO_EVENT* Stop) {
  if (AdapterHandleHolder == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = *AdapterHandleHolder;
  const NAL_MAC_TYPE mac = NalGetMacType(handle);
  if (mac == 55 || (mac >= 57 && mac <= 60)) {
    const NAL_STATUS status = NalConfigureFifoAccess(handle, FALSE);
    if (status != NAL_SUCCESS) return status;
  }
  _ZaroSeedRandomGenerator();
  ZARO_STATUS result = NAL_SUCCESS;
  for (u32 step = 0; step < kPatternCount && !Stopped(Stop); step++) {
    const u32 pattern = Pattern(step);
    NalDebugPrint(kDebugTest, "Running pattern test with pattern 0x%08x\n", pattern);
    for (u32 index = 0; index < DwordCount; index++) {
      u32 read = 0;
      NalWriteFifo32(handle, index, pattern);
      NalReadFifo32(handle, index, &read);
      if (read == pattern) continue;
      NalDebugPrint(
          kDebugFailure,
          "_ZaroFifoPatternTest: DWORD %d ReadValue 0x%08x but expected 0x%08x. Rereading..\n",
          index, read, pattern);
      NalReadFifo32(handle, index, &read);
      if (read == pattern) continue;
      NalDebugPrint(
          kDebugFailure,
          "_ZaroFifoPatternTest: DWORD %d ReadValue 0x%08x but expected 0x%08x. Failing..\n", index,
          read, pattern);
      result = ZARO_FIFO_TEST_FAILED;
      break;
    }
  }
  return result;
}

ZARO_STATUS _ZaroGenericFifoTest(NAL_ADAPTER_HANDLE* AdapterHandleHolder, ZARO_EVENT* Stop) {
  if (AdapterHandleHolder == nullptr) return 1;
  const u32 dwords = NalGetFifoSize(*AdapterHandleHolder) / 4;
  NalDebugPrint(kDebugTest, "Entering generic FIFO test.\n");
  NalStopAdapter(*AdapterHandleHolder);
  return _ZaroFifoPatternTest(AdapterHandleHolder, dwords, Stop);
}

ZARO_STATUS _ZaroTestEepromChecksum(NAL_ADAPTER_HANDLE* AdapterHandleHolder,
                                    u16 ChecksumWordOffset) {
  if (AdapterHandleHolder == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = *AdapterHandleHolder;
  NalStopAdapter(handle);
  u16 stored = 0, computed = 0;
  NalReadShadowRam16(handle, ChecksumWordOffset, &stored);
  NalCalculateShadowRamSwChecksum(handle, &computed);
  if (stored != computed) return ZARO_EEPROM_TEST_FAILED;
  const NAL_STATUS size_word = NalVerifyEepromSizeWord(handle);
  return size_word == NAL_SUCCESS || size_word == NAL_NOT_IMPLEMENTED ? NAL_SUCCESS
                                                                      : ZARO_EEPROM_UNCONFIGURED;
}
