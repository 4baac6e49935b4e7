// The Bexo EEPROM: the Microwire protocol on the control register's SK, CS,
// DI and DO lines, sizing, word access, the checksum word, image writes, the
// section checksum byte, the version text and the MAC address.
#include "bexo_eeprom.h"

#include <cstdio>

#include "bexo_flash.h"
#include "bexo_i.h"
#include "nalapi.h"
#include "nalapi_feat.h"
#include "nalapi_flash.h"
#include "nalflashaccess.h"
#include "nalmodule.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naleeprom.h"
#include "nalos.h"

namespace {

constexpr u32 kHalfClockUs = 5;
constexpr u32 kSelectUs = 10;
constexpr u32 kLargestPart = 256;

// Erase/write enable and disable frames (start bit, opcode 00 and the top
// address bits 11 or 00), by address width.
constexpr u16 kEnable6 = 0x130, kDisable6 = 0x10F;
constexpr u16 kEnable8 = 0x4C0, kDisable8 = 0x43C;

u8 ReadControl(NAL_ADAPTER_HANDLE Handle) {
  u8 value = 0;
  NalReadMacRegister8(Handle, NAL_BEXO_EEPROM_CONTROL, &value);
  return value;
}

void WriteControl(NAL_ADAPTER_HANDLE Handle, u8 Value) {
  NalWriteMacRegister8(Handle, NAL_BEXO_EEPROM_CONTROL, Value);
}

void SetLines(NAL_ADAPTER_HANDLE Handle, u8 Lines) {
  WriteControl(Handle, static_cast<u8>(ReadControl(Handle) | Lines));
}

void ClearLines(NAL_ADAPTER_HANDLE Handle, u8 Lines) {
  WriteControl(Handle, static_cast<u8>(ReadControl(Handle) & ~Lines));
}

void ClockPulse(NAL_ADAPTER_HANDLE Handle) {
  _NalBexoEepromRaiseClock(Handle);
  NalDelayMicroseconds(kHalfClockUs);
}

BOOLEAN DataOut(NAL_ADAPTER_HANDLE Handle) {
  return (ReadControl(Handle) & NAL_BEXO_EEPROM_DO) != 0 ? TRUE : FALSE;
}

u32 AddressBits(u32 Words) {
  return Words == 64 ? 6 : 8;
}

// The sized part's word count; 0 until the part has been sized.
u32 SizedWords(NAL_ADAPTER_STRUCTURE* Adapter) {
  return Adapter->EepromInfo.SizeInWords;
}

// Refuses a word beyond the sized part, and every word before sizing (an
// unsized part would take any word and wrap it onto a low one).
NAL_STATUS CheckWord(NAL_ADAPTER_STRUCTURE* Adapter, u32 Word) {
  const u32 words = SizedWords(Adapter);
  if (words == 0 || Word > words - 1) {
    NalDebugPrint(NAL_DEBUG_EEPROM, "Bexo EEPROM word %u outside the %u-word part\n", Word, words);
    return NAL_EEPROM_BAD_INDEX;
  }
  return NAL_SUCCESS;
}

}  // namespace

void _NalBexoEepromSelect(NAL_ADAPTER_HANDLE Handle) {
  ClearLines(Handle, NAL_BEXO_EEPROM_CS);
  NalDelayMicroseconds(kSelectUs);
  SetLines(Handle, NAL_BEXO_EEPROM_CS);
}

// One clock pulse: SK up for a half clock, then down.
void _NalBexoEepromRaiseClock(NAL_ADAPTER_HANDLE Handle) {
  SetLines(Handle, NAL_BEXO_EEPROM_SK);
  NalDelayMicroseconds(kHalfClockUs);
  ClearLines(Handle, NAL_BEXO_EEPROM_SK);
}

void _NalBexoEepromShiftOut(NAL_ADAPTER_HANDLE Handle, u16 Value, u32 Bits) {
  for (u32 i = Bits; i-- > 0;) {
    if ((Value >> i) & 1) {
      SetLines(Handle, NAL_BEXO_EEPROM_DI);
    } else {
      ClearLines(Handle, NAL_BEXO_EEPROM_DI);
    }
    NalDelayMicroseconds(kHalfClockUs);
    ClockPulse(Handle);
  }
}

u16 _NalBexoEepromShiftIn(NAL_ADAPTER_HANDLE Handle) {
  u16 value = 0;
  for (u32 i = 0; i < 16; i++) {
    SetLines(Handle, NAL_BEXO_EEPROM_SK);
    NalDelayMicroseconds(kHalfClockUs);
    value = static_cast<u16>(value << 1 | (DataOut(Handle) ? 1 : 0));
    NalDelayMicroseconds(kHalfClockUs);
    ClearLines(Handle, NAL_BEXO_EEPROM_SK);
    NalDelayMicroseconds(kHalfClockUs);
  }
  return value;
}

void _NalBexoEepromStandby(NAL_ADAPTER_HANDLE Handle) {
  ClearLines(Handle, NAL_BEXO_EEPROM_CS | NAL_BEXO_EEPROM_DI);
  ClockPulse(Handle);
}

void _NalBexoEepromCleanup(NAL_ADAPTER_HANDLE Handle) {
  ClearLines(Handle, NAL_BEXO_EEPROM_SK | NAL_BEXO_EEPROM_DI | NAL_BEXO_EEPROM_DO);
}

BOOLEAN _NalBexoEepromWaitReady(NAL_ADAPTER_HANDLE Handle) {
  _NalBexoEepromSelect(Handle);
  for (u32 i = 0; i < NAL_BEXO_EEPROM_READY_POLLS; i++) {
    NalDelayMicroseconds(kHalfClockUs);
    if (DataOut(Handle)) return TRUE;
    NalDelayMicroseconds(kHalfClockUs);
  }
  NalDebugPrint(NAL_DEBUG_EEPROM, "Bexo EEPROM never signalled ready\n");
  return FALSE;
}

void _NalBexoEepromClockHigh(NAL_ADAPTER_HANDLE Handle) {
  WriteControl(Handle, NAL_BEXO_EEPROM_SK);
  NalDelayMicroseconds(kHalfClockUs);
}

void _NalBexoEepromClockLow(NAL_ADAPTER_HANDLE Handle) {
  WriteControl(Handle, 0x00);
  NalDelayMicroseconds(kHalfClockUs);
}

NAL_STATUS _NalBexoGetEepromSize(NAL_ADAPTER_HANDLE Handle, u32* Words) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || Words == nullptr) return NAL_INVALID_PARAMETER;
  // Clock zeros after the read opcode until the part drives its dummy 0
  // after the last address bit: one doubling per address bit.
  u32 size = 1;
  _NalBexoEepromCleanup(Handle);
  _NalBexoEepromSelect(Handle);
  _NalBexoEepromShiftOut(Handle, NAL_BEXO_EEPROM_READ_OPCODE, 3);
  for (;;) {
    size *= 2;
    ClearLines(Handle, NAL_BEXO_EEPROM_DI);
    NalDelayMicroseconds(kHalfClockUs);
    ClockPulse(Handle);
    if (!DataOut(Handle)) break;
    if (size > kLargestPart) {
      size = kLargestPart;
      break;
    }
  }
  // The data word that follows is discarded.
  for (u32 i = 0; i < 16; i++) {
    _NalBexoEepromClockHigh(Handle);
    _NalBexoEepromClockLow(Handle);
  }
  _NalBexoEepromStandby(Handle);
  adapter->EepromInfo.SizeInWords = size;
  adapter->EepromInfo.WordAddressBits = AddressBits(size);
  *Words = size;
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoReadEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16* Value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || Value == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = CheckWord(adapter, Word);
  if (status != NAL_SUCCESS) return status;
  _NalBexoEepromCleanup(Handle);
  _NalBexoEepromSelect(Handle);
  _NalBexoEepromShiftOut(Handle, NAL_BEXO_EEPROM_READ_OPCODE, 3);
  _NalBexoEepromShiftOut(Handle, static_cast<u16>(Word), AddressBits(SizedWords(adapter)));
  *Value = _NalBexoEepromShiftIn(Handle);
  _NalBexoEepromStandby(Handle);
  return NAL_SUCCESS;
}

// A part that never signals ready has not taken the word: the write reports
// a time-out (the later waits are skipped once one has run out, the
// disable frame is still sent).
NAL_STATUS _NalBexoWriteEeprom16(NAL_ADAPTER_HANDLE Handle, u32 Word, u16 Value) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_PARAMETER;
  const NAL_STATUS status = CheckWord(adapter, Word);
  if (status != NAL_SUCCESS) return status;
  const u32 bits = AddressBits(SizedWords(adapter));
  BOOLEAN ready = TRUE;
  auto wait = [&]() {
    if (ready) ready = _NalBexoEepromWaitReady(Handle);
  };
  _NalBexoEepromCleanup(Handle);
  _NalBexoEepromSelect(Handle);
  _NalBexoEepromShiftOut(Handle, bits == 6 ? kEnable6 : kEnable8, bits + 3);
  _NalBexoEepromSelect(Handle);
  wait();
  if (ready) {
    _NalBexoEepromShiftOut(Handle, NAL_BEXO_EEPROM_WRITE_OPCODE, 3);
    _NalBexoEepromShiftOut(Handle, static_cast<u16>(Word), bits);
    _NalBexoEepromShiftOut(Handle, Value, 16);
    wait();
  }
  _NalBexoEepromSelect(Handle);
  _NalBexoEepromShiftOut(Handle, bits == 6 ? kDisable6 : kDisable8, bits + 3);
  wait();
  _NalBexoEepromStandby(Handle);
  if (!ready) {
    NalDebugPrint(NAL_DEBUG_EEPROM, "Bexo EEPROM write of word %u timed out\n", Word);
    return NAL_TIMEOUT_ERROR;
  }
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoCalculateEepromChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr || Checksum == nullptr) return NAL_INVALID_PARAMETER;
  // An unsized part has no checksum word: nothing is walked.
  const u32 words = SizedWords(adapter);
  if (words == 0) return NAL_EEPROM_BAD_INDEX;
  u16 sum = 0;
  for (u32 word = 0; word + 1 < words; word++) {
    u16 value = 0;
    const NAL_STATUS status = _NalBexoReadEeprom16(Handle, word, &value);
    if (status != NAL_SUCCESS) return status;
    sum = static_cast<u16>(sum + value);
  }
  *Checksum = static_cast<u16>(NAL_BEXO_EEPROM_CHECKSUM_TARGET - sum);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoUpdateEepromChecksum(NAL_ADAPTER_HANDLE Handle) {
  NAL_ADAPTER_STRUCTURE* adapter = _NalHandleToStructurePtr(Handle);
  if (adapter == nullptr) return NAL_INVALID_PARAMETER;
  u16 checksum = 0;
  NAL_STATUS status = _NalBexoCalculateEepromChecksum(Handle, &checksum);
  if (status != NAL_SUCCESS) return status;
  status = _NalBexoWriteEeprom16(Handle, SizedWords(adapter) - 1, checksum);
  if (status != NAL_SUCCESS) return status;
  u16 first = 0;
  _NalBexoReadEeprom16(Handle, 0, &first);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoWriteEepromImage(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                    BOOLEAN IncludeMac, u16* Current) {
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return NAL_EEPROM_BAD_IMAGE;
  u32 size = 0;
  NAL_STATUS status = NalGetShadowRamSize(Handle, &size);
  if (status != NAL_SUCCESS) return status;
  const u32 count = Words < size ? Words : size;
  for (u32 word = IncludeMac ? 0 : 3; word < count; word++) {
    if (Current != nullptr && Current[word] == Image[word]) continue;
    status = _NalBexoWriteEeprom16(Handle, word, Image[word]);
    if (status != NAL_SUCCESS) return status;
  }
  return NalUpdateEepromChecksums(Handle);
}

u32 _NalBexoGetEepromSectionChecksumType(NAL_ADAPTER_HANDLE Handle, u16*, u32) {
  NAL_BEXO_DEVICE_ROW row = {};
  if (!_NalBexoGetDeviceRow(Handle, &row)) return 0;
  return row.Generation >= 5 ? 1 : 0;
}

NAL_STATUS _NalBexoUpdateEepromImageChecksum(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 Words,
                                             BOOLEAN Update) {
  if (_NalBexoGetEepromSectionChecksumType(Handle, Image, Words) != 1) return NAL_SUCCESS;
  return _NalGenericCheckSectionChecksumByte(Handle, Image, Words,
                                             NAL_BEXO_EEPROM_SECTION_CHECKSUM_WORD,
                                             NAL_BEXO_EEPROM_SECTION_START_BYTE, Update ? 1 : 0);
}

NAL_STATUS _NalBexoGetNvmVersionString(NAL_ADAPTER_HANDLE Handle, char* Text) {
  if (!_NalIsHandleValid(Handle) || Text == nullptr) return NAL_INVALID_PARAMETER;
  NAL_BEXO_DEVICE_ROW row = {};
  if (!_NalBexoGetDeviceRow(Handle, &row)) return NAL_NOT_IMPLEMENTED;
  u16 version = 0;
  u16 second = 0;
  NAL_STATUS status = NalReadShadowRam16(Handle, NAL_BEXO_EEPROM_VERSION_WORD, &version);
  if (status != NAL_SUCCESS) return status;
  status = NalReadShadowRam16(Handle, NAL_BEXO_EEPROM_VERSION_WORD + 1, &second);
  if (status != NAL_SUCCESS) return status;
  if (row.Generation < 6) return NAL_NOT_IMPLEMENTED;
  if (version == 0xFFFF && second == 0xFFFF) return NAL_NOT_IMPLEMENTED;
  std::snprintf(Text, 64, "%d.%d.%d", version >> 12, (version & 0x0FF0) >> 4, version & 0x000F);
  return NAL_SUCCESS;
}

NAL_STATUS _NalBexoReadAdapterMacAddress(NAL_ADAPTER_HANDLE Handle, u8* MacAddress) {
  if (_NalHandleToStructurePtr(Handle) == nullptr || MacAddress == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  for (u32 i = 0; i < 3; i++) {
    u16 word = 0;
    _NalBexoReadEeprom16(Handle, i, &word);
    NalDebugPrint(0x800, "%d) offset = %d, EepromWord = %04X\n", i * 2, i, word);
    MacAddress[2 * i] = static_cast<u8>(word);
    MacAddress[2 * i + 1] = static_cast<u8>(word >> 8);
  }
  NalDebugPrint(0x800, "_NalBexoReadAdapterMacAddress: MacAddress = %02X-%02X-%02X-%02X-%02X-%02X\n",
                MacAddress[0], MacAddress[1], MacAddress[2], MacAddress[3], MacAddress[4],
                MacAddress[5]);
  return NAL_SUCCESS;
}

BOOLEAN _NalBexoIsEepromWordSet(NAL_ADAPTER_HANDLE Handle) {
  u16 word = 0;
  if (_NalBexoReadEeprom16(Handle, 13, &word) != NAL_SUCCESS) return FALSE;
  return (word & 0x8000) != 0 && (word & 0x4000) == 0 ? TRUE : FALSE;
}

u16 _NalBexoGetEepromSize(NAL_ADAPTER_HANDLE Handle) {
  u32 words = 0;
  _NalBexoGetEepromSize(Handle, &words);
  return static_cast<u16>(words);
}

void _NalBexoInstallEepromOperations(NAL_ADAPTER_INTERFACE& Ops) {
  Ops.GetShadowRamSize = _NalBexoGetEepromSize;
  Ops.ReadShadowRam16 = _NalBexoReadEeprom16;
  Ops.WriteShadowRam16 = _NalBexoWriteEeprom16;
  Ops.UpdateShadowRamSwChecksum = _NalBexoUpdateEepromChecksum;
  Ops.CalculateShadowRamSwChecksum = _NalBexoCalculateEepromChecksum;
  Ops.WriteShadowRamImage = _NalBexoWriteEepromImage;
  Ops.UpdateEepromImageChecksum = _NalBexoUpdateEepromImageChecksum;
  // The section checksum type is the image checksum kind.
  Ops.GetEepromImageChecksumKind = _NalBexoGetEepromSectionChecksumType;
  Ops.GetNvmVersionString = _NalBexoGetNvmVersionString;
  Ops.WriteShadowRamImageToBuffer = _NalGenericWriteShadowRamImageToBuffer;
  Ops.ReadAdapterMacAddress = _NalBexoReadAdapterMacAddress;

  Ops.FlashWriteEnable = _NalBexoFlashWriteEnable;
  Ops.FlashWriteDisable = _NalBexoFlashWriteDisable;
  _NalSetFlashAccess(Ops, NAL_FLASH_ACCESS_WINDOW);
  Ops.EraseFlashImage = _NalParallelFlashEraseImage;
  Ops.EraseFlashRegion = _NalParallelFlashEraseRegion;
  Ops.WriteFlashImage = NalGenericWriteFlashImage;
  Ops.VerifyFlash = _NalGenericVerifyFlashImage;
  Ops.SerialFlashWriteStatusRegister = NalAnyFunc(_NalSerialFlashWriteStatusRegister);
}
