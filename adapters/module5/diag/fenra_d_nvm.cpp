// The Fenra shadow-RAM commit test and the NVM autoload check.
//
// Autoload module (shadow RAM words): word P (the pointer word's value) the
// length L, records from P + 1 up to P + L. A record: a 32-bit header (low
// word first; type in bits 0-3, the register address in bits 4-31, that is
// header >> 4), a data word W, then the type's payload. Records of types 3
// and 4 whose size index (W AND 7) falls outside the four-entry size table
// are a malformed module.
#include "fenra_d.h"

namespace {

constexpr u32 kNvmDebug = 0x100000;

constexpr u32 kBankControlWord = 0;
constexpr u16 kBankValidMask = 0xC0;
constexpr u16 kBankZeroValid = 0x40;

constexpr u32 kResetGlobal = 5;
constexpr u32 kResetCore = 6;
constexpr u16 kGlobalModulePointer = 0x3B;
constexpr u16 kCoreModulePointer = 0x3C;

constexpr u32 kSizeTable[4] = {4, 32, 128, 0};
constexpr u32 kMismatchLimit = 24;

enum RecordType : u32 { kSingle = 1, kBlock = 2, kSkipped = 3, kSkippedWithExtra = 4 };

// The active bank the first basic bank control word names: 0 or 1.
bool ReadActiveBank(NAL_ADAPTER_HANDLE Handle, u32* Bank) {
  u16 word = 0;
  if (NalReadFlash16(Handle, kBankControlWord, &word) != NAL_SUCCESS) {
    NalDebugPrint(kNvmDebug, "ERROR - failed to read first basic bank control word\n");
    return false;
  }
  *Bank = (word & kBankValidMask) == kBankZeroValid ? 0 : 1;
  return true;
}

// Commits the shadow RAM and reads the bank it left active.
bool CommitAndReadBank(NAL_ADAPTER_HANDLE Handle, u32* Bank) {
  if (NalUpdateShadowRamSwChecksum(Handle) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Shadow RAM test failed: Update SW XSum failed!\n");
    return false;
  }
  return ReadActiveBank(Handle, Bank);
}

// A later word of the module: a failed read counts as 0 and the check goes
// on (only the pointer read's status is reported).
u16 Word(NAL_ADAPTER_HANDLE Handle, u32 Offset) {
  u16 value = 0;
  if (Offset > 0xFFFF || NalReadShadowRam16(Handle, Offset, &value) != NAL_SUCCESS) return 0;
  return value;
}

}  // namespace

// ---- Shadow RAM test ----

ZARO_STATUS _ZaroFenraTestShadowRam(ADAPTER_NODE* Node) {
  if (Node == nullptr) return ZARO_FENRA_FLASH_TEST_FAILED;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(kNvmDebug, "Shadow RAM test: Verifying firmware status.");
  u32 firmware = 0;
  if (NalGetFirmwareStatus(handle, &firmware) != NAL_SUCCESS || firmware != 0) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR,
                  "Shadow RAM test failed: Flash not present or not valid!\n");
    return ZARO_FENRA_FLASH_TEST_FAILED;
  }
  u32 first = 0;
  if (!ReadActiveBank(handle, &first)) return ZARO_FENRA_FLASH_TEST_FAILED;
  u32 bank = first;
  if (!CommitAndReadBank(handle, &bank)) return ZARO_FENRA_FLASH_TEST_FAILED;
  if (bank == first) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Shadow RAM test failed: ShadowRAM commit failed!\n");
    return ZARO_FENRA_FLASH_TEST_FAILED;
  }
  if (!CommitAndReadBank(handle, &bank)) return ZARO_FENRA_FLASH_TEST_FAILED;
  if (bank != first) {
    NalDebugPrint(ZARO_FENRA_DEBUG_ERROR, "Shadow RAM test failed: ShadowRAM commit failed!\n");
    return ZARO_FENRA_FLASH_TEST_FAILED;
  }
  return NAL_SUCCESS;
}

// ---- NVM autoload ----

ZARO_STATUS _ZaroFenraTestResetAndCheckNvmAutoLoad(ADAPTER_NODE* Node) {
  NalDebugPrint(kNvmDebug, "%s", "_ZaroFenraTestResetAndCheckNvmAutoLoad");
  if (Node == nullptr) return 1;
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  ZARO_STATUS status = NalResetAdapterEx(handle, kResetGlobal);
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmDebug, "ERROR: Reset (0x%X) falied.\n", kResetGlobal);
    return status;
  }
  status = _ZaroFenraVerifyNvmAutoLoad(handle, kResetGlobal);
  if (status != NAL_SUCCESS) NalDebugPrint(kNvmDebug, "ERROR: Autoload verification failed.\n");
  return status;
}

ZARO_STATUS _ZaroFenraVerifyNvmAutoLoad(NAL_ADAPTER_HANDLE Handle, u32 ResetType) {
  NalDebugPrint(kNvmDebug, "%s: for reset type 0x%X\n", "_ZaroFenraVerifyNvmAutoLoad", ResetType);
  switch (ResetType) {
    case kResetGlobal:
      return _ZaroFenraVerifyNvmAutoLoadModule(Handle, kGlobalModulePointer);
    case kResetCore:
      return _ZaroFenraVerifyNvmAutoLoadModule(Handle, kCoreModulePointer);
    default:
      return 1;
  }
}

ZARO_STATUS _ZaroFenraVerifyNvmAutoLoadModule(NAL_ADAPTER_HANDLE Handle, u16 PointerWord) {
  NalDebugPrint(kNvmDebug, "%s: for module offset 0x%X\n", "_ZaroFenraVerifyNvmAutoLoadModule",
                PointerWord);
  u16 pointer = 0;
  ZARO_STATUS status = NalReadShadowRam16(Handle, PointerWord, &pointer);
  u32 position = pointer;
  u32 register_value = 0, nvm_value = 0;
  if (status == NAL_SUCCESS) {
    const u32 end = u32{pointer} + Word(Handle, pointer);
    position = u32{pointer} + 1;
    u32 mismatches = 0;
    while (position < end && status == NAL_SUCCESS) {
      const u32 header = Word(Handle, position) | u32{Word(Handle, position + 1)} << 16;
      const u32 data = Word(Handle, position + 2);
      const u32 type = header & 0xF;
      u32 address = header >> 4;
      position += 3;
      switch (type) {
        case kSingle:
          nvm_value = data | u32{Word(Handle, position)} << 16;
          position += 1;
          NalReadMacRegister32(Handle, address, &register_value);
          if (register_value != nvm_value) ++mismatches;
          break;
        case kBlock: {
          const u32 stride = kSizeTable[(data >> 3) & 3];
          const u32 first = position;
          for (u32 k = 0; k < (data >> 5); ++k) {
            nvm_value = Word(Handle, position) | u32{Word(Handle, position + 1)} << 16;
            position += 2;
            NalReadMacRegister32(Handle, address, &register_value);
            if (register_value != nvm_value) {
              NalDebugPrint(kNvmDebug,
                            "ERROR: auto load (%d) structure offset 0x%X to reg 0x%X. CSR: 0x%X "
                            "!= NVM: 0x%X\n",
                            k * 2, first, address, register_value, nvm_value);
              ++mismatches;
            }
            address += stride;
          }
          break;
        }
        case kSkipped:
        case kSkippedWithExtra: {
          // The size index names one of four entries; anything past them is
          // a malformed record the check cannot step over.
          if ((data & 7) >= 4) {
            status = ZARO_FENRA_AUTOLOAD_FAILED;
            break;
          }
          const u32 count = data >> 5;
          position += 2 * count * kSizeTable[data & 7];
          if (type == kSkippedWithExtra) position += 4 * count;
          break;
        }
        default:
          break;
      }
    }
    if (status == NAL_SUCCESS && mismatches > kMismatchLimit) status = ZARO_FENRA_AUTOLOAD_FAILED;
  }
  if (status != NAL_SUCCESS) {
    NalDebugPrint(kNvmDebug, "ERROR: auto load structure offset 0x%X. CSR: 0x%X != NVM: 0x%X\n",
                  position, register_value, nvm_value);
  }
  return status;
}
