// The Dovra module's EEPROM and shadow RAM: the NVM kind and size taken
// from the hardware code or found by trial, word and buffer access with
// range checks, the software checksum and the SPI EEPROM's size word.
#include "dovra_eeprom.h"

#include <initializer_list>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"
#include "naleeprom.h"

namespace {

constexpr NAL_STATUS kPlainFailure = 1;
constexpr s32 kBufferWritePartial = -37;  // the buffer write's "done" with nothing left
constexpr u16 kTrialWord = 0xA5A5;
constexpr u16 kLargestSpiWords = 32768;
constexpr u16 kSmallSpiWords = 256;
constexpr u16 kSizeFieldMask = 0x0F00;

NAL_ADAPTER_STRUCTURE* AdapterOf(NAL_ADAPTER_HANDLE Handle) {
  return _NalHandleToStructurePtr(Handle);
}

// The word count, or the size query's failure.
NAL_STATUS WordCount(NAL_ADAPTER_HANDLE Handle, u32* Words) {
  *Words = 0;
  return NalGetShadowRamSize(Handle, Words);
}

// Word 0 with the SPI EEPROM's size field (bits 11:8, log2(words) - 6).
u16 SizeWordOf(u16 Word0, u32 Words) {
  u32 halvings = 0;
  for (u32 n = Words; n > 1; n >>= 1) halvings++;
  const u32 field = halvings >= 6 ? halvings - 6 : 0;
  return static_cast<u16>((Word0 & ~kSizeFieldMask) | ((field << 8) & kSizeFieldMask));
}

// The size word's value: word 0 of the image (when one with words is
// given) or of the device, with the field for the cached word count.
NAL_STATUS ComputeSizeWord(NAL_ADAPTER_HANDLE Handle, const u16* Image, u32 ImageWords,
                           u16* Word0, u16* Value) {
  u32 words = 0;
  NAL_STATUS status = WordCount(Handle, &words);
  if (status != NAL_SUCCESS) return status;
  if (Image != nullptr && ImageWords != 0) {
    *Word0 = Image[0];
  } else {
    status = NalReadShadowRam16(Handle, NAL_DOVRA_NVM_CONTROL_WORD, Word0);
    if (status != NAL_SUCCESS) return status;
  }
  *Value = SizeWordOf(*Word0, words);
  return NAL_SUCCESS;
}

bool IsSpiEeprom(NAL_ADAPTER_HANDLE Handle) {
  u32 words = 0;
  WordCount(Handle, &words);
  return AdapterOf(Handle)->EepromInfo.Type == NAL_DOVRA_NVM_KIND_SPI;
}

}  // namespace

// ---- Kind, size and detection ----

void _NalDovraFillEepromInfo(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x50200, "Entering _NalDovraFillEepromInfo\n");
  const struct dovra_eeprom_info& eeprom = _NalDovraGetHw(Adapter)->eeprom;
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  if (eeprom.type == dovra_eeprom_spi) {
    info.Type = NAL_DOVRA_NVM_KIND_SPI;
    info.Flags |= NAL_DOVRA_NVM_FLAG_FIRST | NAL_DOVRA_NVM_FLAG_SECOND;
    info.SizeInWords = eeprom.word_size;
    info.WordAddressBits = eeprom.address_bits;
  } else if (eeprom.type == dovra_flash) {
    info.Type = NAL_DOVRA_NVM_KIND_SHADOW_RAM;
    info.Flags |= NAL_DOVRA_NVM_FLAG_FIRST | NAL_DOVRA_NVM_FLAG_SECOND;
    info.SizeInWords = eeprom.word_size;
  } else {
    info.Type = NAL_DOVRA_NVM_KIND_NONE;
    info.Flags &= ~NAL_DOVRA_NVM_FLAG_FIRST;
    info.SizeInWords = 0;
    info.WordAddressBits = eeprom.address_bits;
  }
}

NAL_STATUS _NalDovraSetSharedCodeEepromSettings(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x40000, "Setting shared code EEPROM settings..\n");
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  dovra_init_eeprom_params(hw);
  hw->eeprom.semaphore_delay = 0;
  if (hw->eeprom.type == dovra_eeprom_none) {
    NalDebugPrint(0x40000,
                  "Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n");
    return _NalDovraManuallyDetectEeprom(Adapter);
  }
  NalDebugPrint(0x40000, "Shared code settings seem to work - bypassing manual EEPROM detection.\n");
  _NalDovraFillEepromInfo(Adapter);
  NalDebugPrint(0x40000, "Validating EEPROM settings work\n");
  if (_NalDovraAreStoredSettingsWorkable(Adapter)) {
    hw->eeprom.semaphore_delay = 10;
    return NAL_SUCCESS;
  }
  if (Adapter->MacType < NAL_DOVRAC) {
    NalDebugPrint(0x40000,
                  "Manually detecting EEPROM settings because EEPROM image validation failed.\n");
    return _NalDovraManuallyDetectEeprom(Adapter);
  }
  return NAL_SUCCESS;
}

BOOLEAN _NalDovraAreStoredSettingsWorkable(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x50200, "Entering _NalDovraAreStoredSettingsWorkable\n");
  _NalDovraFillEepromInfo(Adapter);
  if (Adapter->MacType >= NAL_DOVRAD &&
      Adapter->EepromInfo.Type == NAL_DOVRA_NVM_KIND_SHADOW_RAM) {
    return TRUE;
  }
  auto check = [Adapter]() {
    NalDebugPrint(0x40200, "Verifying EEPROM checksum\n");
    u16 checksum = 0;
    const bool valid = _NalDovraCalculateShadowRamSwChecksum(Adapter, &checksum) == NAL_SUCCESS;
    NalDebugPrint(0x40200, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
    return valid;
  };
  if (check()) return TRUE;
  // The other address width; it stays even when this check fails too.
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  hw->eeprom.address_bits = hw->eeprom.address_bits != 8 ? 8 : 16;
  Adapter->EepromInfo.WordAddressBits = hw->eeprom.address_bits;
  return check() ? TRUE : FALSE;
}

void _NalDovraSetEepromMode(NAL_ADAPTER_STRUCTURE* Adapter, u16 AddressBits) {
  NalDebugPrint(0x40000, "Entering _NalDovraSetEepromMode\n");
  NalDebugPrint(0x40000, "Setting SPI %d bit address EEPROM\n", AddressBits);
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  const u16 words = AddressBits == 16 ? kLargestSpiWords : kSmallSpiWords;
  info.Type = NAL_DOVRA_NVM_KIND_SPI;
  hw->eeprom.type = dovra_eeprom_spi;
  hw->eeprom.address_bits = AddressBits;
  info.WordAddressBits = AddressBits;
  hw->eeprom.word_size = words;
  info.SizeInWords = words;
}

// A test word at the last word must read back. The saved word goes back on
// every path, written with the settings of the trial, so that a trial write
// that landed elsewhere under wrong settings is undone where it landed.
BOOLEAN _NalDovraDoesEepromAccessWork(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x40000,
                "Entering _NalDovraDoesEepromAccessWork to test EEPROM settings by trial and "
                "error\n");
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  if (hw->eeprom.word_size == 0) return FALSE;
  const u16 last = static_cast<u16>(hw->eeprom.word_size - 1);
  NalDebugPrint(0x40000, "Reading word 0x%x from EEPROM to save it off.\n", last);
  u16 saved = 0;
  const bool saved_ok = dovra_read_eeprom(hw, last, &saved) == DOVRA_SUCCESS;
  NalDebugPrint(0x40000, "Writing 0x%x to word 0x%x in EEPROM\n", kTrialWord, last);
  dovra_write_eeprom(hw, last, kTrialWord);
  u16 back = 0;
  const bool read_ok = dovra_read_eeprom(hw, last, &back) == DOVRA_SUCCESS;
  NalDebugPrint(0x40000, "Read 0x%x from word 0x%x in EEPROM\n", back, last);
  if (saved_ok) dovra_write_eeprom(hw, last, saved);
  if (read_ok && back == kTrialWord) {
    NalDebugPrint(0x40000, "Current settings work. EEPROM detection succeeded\n");
    return TRUE;
  }
  NalDebugPrint(0x40000, "Current settings do not work. EEPROM detection not yet complete.\n");
  return FALSE;
}

BOOLEAN _NalDovraDetermineEepromType(NAL_ADAPTER_STRUCTURE* Adapter) {
  NalDebugPrint(0x40000, "Entering _NalDovraDetermineEepromType\n");
  struct dovra_hw* hw = _NalDovraGetHw(Adapter);
  NAL_EEPROM_INFO& info = Adapter->EepromInfo;
  if (_NalDovraAreStoredSettingsWorkable(Adapter)) {
    if (hw->eeprom.type == dovra_eeprom_none) _NalDovraSetEepromMode(Adapter, hw->eeprom.address_bits);
    NalDebugPrint(0x40000,
                  "Initial settings for EEPROM addressing works, usiing %d bit addressing.\n",
                  hw->eeprom.address_bits);
    info.Flags |= NAL_DOVRA_NVM_FLAG_DETECTED;
    return TRUE;
  }
  for (const u16 bits : {u16{16}, u16{8}}) {
    _NalDovraSetEepromMode(Adapter, bits);
    if (_NalDovraDoesEepromAccessWork(Adapter)) {
      info.Flags |= NAL_DOVRA_NVM_FLAG_DETECTED;
      NalDebugPrint(0x40000, "Manually detected working %d bit addressing mode.\n", bits);
      return TRUE;
    }
  }
  NalDebugPrint(0x840200,
                "EEPROM addressing mode manual detection not succeeded. No working addressing "
                "mode.\n");
  return FALSE;
}

NAL_STATUS _NalDovraManuallyDetectEeprom(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x50200, "Entering _NalDovraManuallyDetectEeprom\n");
  if (!_NalIsHandleValid(Handle)) return NAL_INVALID_ADAPTER_HANDLE;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  struct dovra_hw* hw = _NalDovraGetHw(adapter);
  hw->eeprom.word_size = kLargestSpiWords;
  NAL_STATUS status = NAL_SUCCESS;
  if (!_NalDovraDetermineEepromType(adapter)) {
    NalDebugPrint(0x40000, "Unable to detect EEPROM\n");
    status = NAL_EEPROM_BAD_IMAGE;
  } else {
    u32 size = 0;
    _NalGenericDetectEepromSize(adapter, &size);
    hw->eeprom.word_size = static_cast<u16>(size > kLargestSpiWords ? kLargestSpiWords : size);
  }
  _NalDovraFillEepromInfo(adapter);
  return status;
}

NAL_STATUS _NalDovraGetShadowRamSize(NAL_ADAPTER_HANDLE Handle, u32* SizeInWords) {
  if (SizeInWords == nullptr) return kPlainFailure;
  NAL_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
  if (!(adapter->InitFlags & NAL_DOVRA_INIT_NVM_ACCESS)) {
    *SizeInWords = 0;
    return NAL_SUCCESS;
  }
  if (!(adapter->EepromInfo.Flags & NAL_DOVRA_NVM_FLAG_DETECTED)) {
    _NalDovraFillEepromInfo(adapter);
    const u32 kind = _NalDovraGetHw(adapter)->eeprom.type;
    if (kind == dovra_eeprom_uninitialized || kind == dovra_eeprom_none) {
      _NalDovraSetSharedCodeEepromSettings(adapter);
    }
  }
  *SizeInWords = adapter->EepromInfo.SizeInWords;
  return NAL_SUCCESS;
}

// ---- Words ----

NAL_STATUS _NalDovraReadShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16* Value) {
  if (Value == nullptr) return kPlainFailure;
  u32 words = 0;
  const NAL_STATUS status = WordCount(Handle, &words);
  if (status != NAL_SUCCESS) return status;
  if (Offset >= words) return NAL_EEPROM_BAD_INDEX;
  return dovra_read_eeprom(_NalDovraGetHw(Handle), static_cast<u16>(Offset), Value) ==
                 DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_READ_FAILED;
}

NAL_STATUS _NalDovraWriteShadowRam16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u16 Value) {
  u32 words = 0;
  const NAL_STATUS status = WordCount(Handle, &words);
  if (status != NAL_SUCCESS) return status;
  if (Offset >= words) return NAL_EEPROM_BAD_INDEX;
  return dovra_write_eeprom(_NalDovraGetHw(Handle), static_cast<u16>(Offset), Value) ==
                 DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_WRITE_FAILED;
}

namespace {

// A run of words must lie inside the NVM; the last word is computed in 64
// bits so that a run that would wrap is refused.
NAL_STATUS CheckRun(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count, const u16* Buffer) {
  u32 words = 0;
  const NAL_STATUS status = WordCount(Handle, &words);
  if (status != NAL_SUCCESS) return status;
  if (Count == 0 || Buffer == nullptr) return kPlainFailure;
  if (static_cast<u64>(Offset) + Count - 1 >= words) return kPlainFailure;
  return NAL_SUCCESS;
}

}  // namespace

NAL_STATUS _NalDovraReadShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                          u16* Buffer) {
  const NAL_STATUS status = CheckRun(Handle, Offset, Count, Buffer);
  if (status != NAL_SUCCESS) return status;
  const s32 result = dovra_read_eeprom_buffer(_NalDovraGetHw(Handle), static_cast<u16>(Offset),
                                              static_cast<u16>(Count), Buffer);
  if (result == DOVRA_SUCCESS) return NAL_SUCCESS;
  return result == DOVRA_NOT_IMPLEMENTED ? NAL_NOT_IMPLEMENTED : NAL_EEPROM_READ_FAILED;
}

NAL_STATUS _NalDovraWriteShadowRamBuffer16(NAL_ADAPTER_HANDLE Handle, u32 Offset, u32 Count,
                                           u16* Buffer) {
  const NAL_STATUS status = CheckRun(Handle, Offset, Count, Buffer);
  if (status != NAL_SUCCESS) return status;
  const s32 result = dovra_write_eeprom_buffer(_NalDovraGetHw(Handle), static_cast<u16>(Offset),
                                               static_cast<u16>(Count), Buffer);
  if (result == DOVRA_SUCCESS || result == kBufferWritePartial) return NAL_SUCCESS;
  return result == DOVRA_NOT_IMPLEMENTED ? NAL_NOT_IMPLEMENTED : NAL_EEPROM_WRITE_FAILED;
}

// ---- Software checksum ----

NAL_STATUS _NalDovraUpdateEepromChecksum(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x50000,
                "Entering _NalDovraUpdateEepromChecksum to update checksum in EEPROM\n");
  return dovra_update_eeprom_checksum(_NalDovraGetHw(Handle)) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_WRITE_FAILED;
}

// The computed checksum is handed out even when the stored one differs.
NAL_STATUS _NalDovraCalculateShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle, u16* Checksum) {
  return dovra_validate_eeprom_checksum(_NalDovraGetHw(Handle), Checksum) == DOVRA_SUCCESS
             ? NAL_SUCCESS
             : NAL_EEPROM_BAD_IMAGE;
}

NAL_STATUS _NalDovraVerifyShadowRamSwChecksum(NAL_ADAPTER_HANDLE Handle) {
  return _NalDovraIsEepromChecksumValid(Handle) ? NAL_SUCCESS : NAL_EEPROM_READ_FAILED;
}

BOOLEAN _NalDovraIsEepromChecksumValid(NAL_ADAPTER_HANDLE Handle) {
  u16 checksum = 0;
  return _NalDovraCalculateShadowRamSwChecksum(Handle, &checksum) == NAL_SUCCESS ? TRUE : FALSE;
}

// ---- Size word (SPI EEPROM only) ----

NAL_STATUS _NalDovraCalculateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* SizeWord) {
  NalDebugPrint(0x50000,
                "Entering _NalDovraCalculateEepromSizeWord to calculate the EEPROM size value to "
                "be written to the EEPROM\n");
  if (SizeWord == nullptr) return kPlainFailure;
  u16 word0 = 0;
  return ComputeSizeWord(Handle, nullptr, 0, &word0, SizeWord);
}

NAL_STATUS _NalDovraUpdateEepromSizeWord(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageWords,
                                         BOOLEAN* Changed) {
  NalDebugPrint(0x50000,
                "Entering _NalDovraUpdateEepromSizeWord to update the EEPROM size in the "
                "EEPROM\n");
  if (Changed != nullptr) *Changed = FALSE;
  if (!IsSpiEeprom(Handle)) return NAL_SUCCESS;
  const bool in_image = Image != nullptr && ImageWords != 0;
  u16 word0 = 0;
  u16 value = 0;
  NAL_STATUS status = ComputeSizeWord(Handle, Image, ImageWords, &word0, &value);
  if (status != NAL_SUCCESS || value == word0) return status;
  if (in_image) {
    Image[0] = value;
  } else {
    status = NalWriteShadowRam16(Handle, NAL_DOVRA_NVM_CONTROL_WORD, value);
    if (status != NAL_SUCCESS) return status;
  }
  if (Changed != nullptr) *Changed = TRUE;
  return NAL_SUCCESS;
}

NAL_STATUS _NalDovraVerifyEepromSizeWord(NAL_ADAPTER_HANDLE Handle) {
  NalDebugPrint(0x50000,
                "Entering _NalDovraVerifyEepromSizeWord to verify the EEPROM size is set "
                "correctly in the EEPROM\n");
  if (!IsSpiEeprom(Handle)) return NAL_SUCCESS;
  u16 word0 = 0;
  u16 value = 0;
  const NAL_STATUS status = ComputeSizeWord(Handle, nullptr, 0, &word0, &value);
  if (status != NAL_SUCCESS) return status;
  return value == word0 ? NAL_SUCCESS : NAL_EEPROM_SIZE_INCORRECT;
}
