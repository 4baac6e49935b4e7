// The Dovra NVM tests: the EEPROM test with its write test on a flash-backed
// shadow RAM, the shadow-RAM commit test and the DovraE NVM autoload check.
#include "dovra_d.h"
#include "dovra_DovraDef_fw.h"
#include "dovra_eeprom.h"
#include "dovra_models.h"
#include "nalapi_feat.h"
#include "naldebug.h"
#include "nalos.h"

namespace {

constexpr u32 kEecPresent = 1u << 8;
constexpr u32 kEecBank = 1u << 25;
constexpr u16 kControlWord = 0x00;
constexpr u16 kControlValidMask = 0x00C0;
constexpr u16 kControlValid = 0x0040;
constexpr u32 kNvmKindShadowRam = 2;
constexpr u16 kPxeWord = 0x30;
constexpr u16 kTestValue = 0xDEAD;
constexpr u32 kFwsmAutoloadMask = 0x0DF88040;
constexpr u32 kFwsmAutoloaded = 0x8000;
constexpr u32 kFwResetCount = 0x15F40;

u32 ReadEec(ADAPTER_NODE* Node) {
  return _ZaroDovraReadRegister(Node, dovra_mval(_ZaroDovraHw(Node), DOVRA_MV_EEC));
}

// Writes a word of the shadow RAM, updates the software checksum, waits for
// the write to settle and reads the word back (false: the read failed).
bool WriteAndReadBack(NAL_ADAPTER_HANDLE Handle, u16 Value, u16* ReadBack) {
  NalWriteShadowRam16(Handle, kPxeWord, Value);
  NalUpdateShadowRamSwChecksum(Handle);
  NalDelayMilliseconds(100);
  *ReadBack = 0;
  return NalReadShadowRam16(Handle, kPxeWord, ReadBack) == NAL_SUCCESS;
}

ZARO_STATUS Commit(struct dovra_hw* Hw, NAL_MAC_TYPE Mac) {
  return Mac == NAL_DOVRAC ? dovra_update_flash_DovraC(Hw) : dovra_update_flash_DovraD(Hw);
}

}  // namespace

// Writes the test value into the PXE word and puts the kept value back.
// The word is only touched once its value is known: a failed first read
// fails the test without writing.
ZARO_STATUS _ZaroDovraTestEepromWrite(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  u16 kept = 0;
  if (NalReadShadowRam16(handle, kPxeWord, &kept) != NAL_SUCCESS) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Eeprom write test failed. Could not read the PXE word 0x%04x\n", kPxeWord);
    return ZARO_DOVRA_EEPROM_TEST_FAILED;
  }
  ZARO_STATUS status = NAL_SUCCESS;
  u16 value = 0;
  if (!WriteAndReadBack(handle, kTestValue, &value) || value != kTestValue) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "Eeprom write test failed. Wrote 0x%04x and read 0x%04x\n",
                  kTestValue, value);
    status = ZARO_DOVRA_EEPROM_TEST_FAILED;
  }
  if (!WriteAndReadBack(handle, kept, &value) || value != kept) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Eeprom write test failed. Wrote 0x%04x and read 0x%04x. Eeprom PXE word 0x%04x "
                  "may be corrupted.\n",
                  kept, value, kPxeWord);
    status = ZARO_DOVRA_EEPROM_TEST_FAILED;
  }
  return status;
}

ZARO_STATUS _ZaroDovraTestEeprom(ADAPTER_NODE* Node) {
  NAL_ADAPTER_HANDLE handle = Node->AdapterHandle;
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Verifying EEPROM Checksum\n");
  if (_NalDovraIsEepromChecksumValid(handle) != TRUE) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "EEPROM Checksum check failed\n");
    return ZARO_DOVRA_EEPROM_TEST_FAILED;
  }
  // The firmware section's own checksums fail the test as the software
  // checksum does; a module without the check passes.
  const NAL_STATUS section = NalVerifyEepromImageChecksum(handle, nullptr, 0);
  if (section != NAL_SUCCESS && section != NAL_NOT_IMPLEMENTED) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "EEPROM firmware section checksum check failed (0x%08x)\n", section);
    return ZARO_DOVRA_EEPROM_TEST_FAILED;
  }
  NalDebugPrint(ZARO_DOVRA_DEBUG, "EEPROM Checksum check passed\n");
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Validating EEPROM size word and signature where applicable\n");

  ZARO_STATUS status = NAL_SUCCESS;
  const NAL_STATUS size_word = NalVerifyEepromSizeWord(handle);
  if (size_word != NAL_SUCCESS && size_word != NAL_NOT_IMPLEMENTED) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "EEPROM configuration check failed (size word failed)\n");
    status = ZARO_DOVRA_EEPROM_UNCONFIGURED;
  }
  if (status == NAL_SUCCESS) {
    u16 control = 0;
    NalReadShadowRam16(handle, kControlWord, &control);
    if ((control & kControlValidMask) != kControlValid) status = ZARO_DOVRA_EEPROM_UNCONFIGURED;
  }
  if (status == NAL_SUCCESS && (ReadEec(Node) & kEecPresent) == 0) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Hardware does not believe EEPROM is present/valid in EEC bit 8.\n");
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Delaying and rereading the EEC register again in case other port is in "
                  "EEPROM autoload.\n");
    NalDelayMicroseconds(100);
    if ((ReadEec(Node) & kEecPresent) == 0) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing "
                    "test\n");
      status = ZARO_DOVRA_EEPROM_TEST_FAILED;
    }
  }
  const NAL_EEPROM_INFO* info = NalGetEepromInfoPointer(handle);
  if (info == nullptr) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "Failed to read EEPROM info\n");
    return ZARO_DOVRA_EEPROM_TEST_FAILED;
  }
  if (status == NAL_SUCCESS && info->Type == kNvmKindShadowRam)
    return _ZaroDovraTestEepromWrite(Node);
  return status;
}

ZARO_STATUS _ZaroDovraTestShadowRam(ADAPTER_NODE* Node) {
  struct dovra_hw* hw = _ZaroDovraHw(Node);
  const NAL_MAC_TYPE mac = _ZaroDovraMacType(Node);
  if (hw == nullptr) return ZARO_DOVRA_FLASH_TEST_FAILED;
  if (mac == NAL_DOVRAC) {
    if (dovra_poll_flash_update_done_DovraC(hw) != DOVRA_SUCCESS) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    "Shadow RAM test failed: Previous ShadowRAM commit failed!\n");
      return ZARO_DOVRA_FLASH_TEST_FAILED;
    }
  } else {
    NalDebugPrint(ZARO_DOVRA_DEBUG, "Shadow RAM test: Verifying firmware status.");
    u32 corrupted = 1;
    if (NalGetFirmwareStatus(Node->AdapterHandle, &corrupted) != NAL_SUCCESS || corrupted != 0) {
      NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                    "Shadow RAM test failed: Flash not present or not valid!\n");
      return ZARO_DOVRA_FLASH_TEST_FAILED;
    }
  }
  const u32 bank = ReadEec(Node) & kEecBank;
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Shadow RAM test: Commiting Shadow RAM for the first time.\n");
  if (Commit(hw, mac) != DOVRA_SUCCESS) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Shadow RAM test failed: First Shadow RAM commit failed!\n");
    return ZARO_DOVRA_FLASH_TEST_FAILED;
  }
  if ((ReadEec(Node) & kEecBank) == bank) {
    NalDebugPrint(ZARO_DOVRA_DEBUG,
                  "Shadow RAM test warning: Shadow RAM bank haven't changed for first commit!\n");
  }
  NalDebugPrint(ZARO_DOVRA_DEBUG, "Shadow RAM test: Commiting Shadow RAM for the second time.\n");
  if (Commit(hw, mac) != DOVRA_SUCCESS) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "Shadow RAM test failed: Second Shadow RAM commit failed!\n");
    return ZARO_DOVRA_FLASH_TEST_FAILED;
  }
  if ((ReadEec(Node) & kEecBank) != bank) {
    NalDebugPrint(ZARO_DOVRA_DEBUG,
                  "Shadow RAM test warning: Shadow RAM bank haven't changed for second commit!\n");
  }
  return NAL_SUCCESS;
}

ZARO_STATUS _ZaroDovraVerifyNvmAutoload(ADAPTER_NODE* Node, ZARO_EVENT*) {
  if (_ZaroDovraMacType(Node) != NAL_DOVRAE) return ZARO_DOVRA_TEST_NOT_SUPPORTED;
  const u32 fwsm = _ZaroDovraReadRegister(Node, dovra_mval(_ZaroDovraHw(Node), DOVRA_MV_FWSM));
  if ((fwsm & kFwsmAutoloadMask) != kFwsmAutoloaded) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR, "FWSM register autoload failed! Read: 0x%08x!\n", fwsm);
    return ZARO_DOVRA_REGISTER_TEST_FAILED;
  }
  const u32 resets = _ZaroDovraReadRegister(Node, kFwResetCount);
  if (resets != 1) {
    NalDebugPrint(ZARO_DOVRA_DEBUG_ERROR,
                  "FWRESETCNT register autoload failed! Expected 1, Read: 0x%08x!\n", resets);
    return ZARO_DOVRA_REGISTER_TEST_FAILED;
  }
  return NAL_SUCCESS;
}
